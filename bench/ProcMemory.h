#pragma once
// The process's resident memory as the benchmarks report it (Linux /proc/self).
#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace bench {

// Resident memory in MiB from /proc/self/status: field "VmRSS:" now, "VmHWM:" its peak.
inline double statusMiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith(field))
            return l.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Resident memory of the process now, KB.
inline long residentKb()
{
    return long(statusMiB("VmRSS:") * 1024.0);
}

// Heap bytes in use (every arena and the mapped blocks), KB.
inline long heapKb()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// Starts the peak again from the current resident size ("5" to clear_refs).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace bench
