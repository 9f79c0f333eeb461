#pragma once
// The process's resident memory as the benchmarks report it (Linux /proc/self).
#include <QByteArray>
#include <QFile>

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

// Starts the peak again from the current resident size ("5" to clear_refs).
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace bench
