#include "common/FileWrite.h"

#include <QFile>
#include <QFileDevice>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace common {

namespace {

// The cause of a failed call: the system's, by the error number the call left,
// in the words Qt uses for it (its own translation where one is loaded); the
// device's text only when the call left no error number. A write cut short part-way
// leaves the device a text of its own that names no cause at all ("Unknown error",
// in whatever language is loaded), so the text is never what decides.
QString reason(const QFileDevice &file, int err)
{
    if (err != 0)
        return qt_error_string(err);
    return file.errorString();
}

// Why a file could not be opened for writing. An existing file that may not be
// replaced is refused with a text of the device's own ("... is not writable"); the
// system's cause (a read-only file system, no permission) is named instead.
QString openFailure(const QFileDevice &file, const QString &fileName, int err)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(fileName);
    errno = 0;
    if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0 && errno != 0)
        return qt_error_string(errno);
#else
    Q_UNUSED(fileName);
#endif
    return reason(file, err);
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

bool OpenSaveFile(QSaveFile &file, QString *why)
{
    errno = 0;
    if (file.open(QIODevice::WriteOnly))
        return true;
    put(why, openFailure(file, file.fileName(), errno));
    return false;
}

bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *why)
{
    QSaveFile file(fileName);
    if (!OpenSaveFile(file, why))
        return false;
    if (WriteAll(file, bytes.constData(), bytes.size(), why) && CommitFile(file, why))
        return true;
    file.cancelWriting();
    return false;
}

bool AppendWhole(const QString &fileName, const QByteArray &bytes, QString *why)
{
    QFile file(fileName);
    const bool existed = file.exists();
    // Unbuffered: what a failed write left is all on the disk, so it can be cut off,
    // and no buffer is written out after that when the file closes.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        put(why, openFailure(file, fileName, errno));
        return false;
    }
    const qint64 before = file.size();
    if (WriteAll(file, bytes.constData(), bytes.size(), why))
        return true;
    file.close();
    if (existed)
        QFile::resize(fileName, before);
    else
        QFile::remove(fileName);
    return false;
}

} // namespace common
