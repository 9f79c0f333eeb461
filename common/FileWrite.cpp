#include "common/FileWrite.h"

#include <QFileDevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace common {

namespace {

// The device's own text when it has one; else the system's for the error number
// the failed call left.
QString reason(const QFileDevice &file, int err)
{
    const QString own = file.errorString();
    const bool generic = file.error() == QFileDevice::NoError || own.isEmpty()
                         || own == QLatin1String("Unknown error");
    if (generic && err != 0)
        return QString::fromLocal8Bit(std::strerror(err));
    return own;
}

void put(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

bool WriteAll(QFileDevice &file, const char *data, qint64 len, QString *why)
{
    qint64 done = 0;
    while (done < len) {
        errno = 0;
        const qint64 n = file.write(data + done, len - done);
        if (n <= 0) {
            put(why, reason(file, errno));
            return false;
        }
        done += n;
    }
    return true;
}

bool FlushFile(QFileDevice &file, QString *why)
{
    errno = 0;
    if (file.flush())
        return true;
    put(why, reason(file, errno));
    return false;
}

bool CommitFile(QSaveFile &file, QString *why)
{
    // commit() does not see a write that its own flush cut short: flush first, so a
    // cut file never replaces the older one.
    if (!FlushFile(file, why))
        return false;
    errno = 0;
    if (file.commit())
        return true;
    put(why, reason(file, errno));
    return false;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *why)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        put(why, reason(file, errno));
        return false;
    }
    return WriteAll(file, bytes.constData(), bytes.size(), why) && CommitFile(file, why);
}

} // namespace common
