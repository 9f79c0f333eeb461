#include "common/FileWrite.h"

#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace common {

namespace {

// Why a file could not be opened for writing. An existing file that may not be
// replaced is refused with a text of the device's own ("... is not writable"); the
// system's cause (a read-only file system, no permission) is named instead.
QString openFailure(const QFileDevice &file, const QString &fileName, int err)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(fileName);
    errno = 0;
    if (::access(path.constData(), F_OK) == 0 && ::access(path.constData(), W_OK) != 0 && errno != 0)
        return SystemCause(errno);
#else
    Q_UNUSED(fileName);
#endif
    return FileCause(file, err);
}

void put(QString *why, const QString &text)
{
    if (why)
        *why = text;
}

} // namespace

QString SystemCause(int err)
{
    // the causes Qt's Russian texts name (as its own dialogs do) in their words
    switch (err) {
    case EPERM: return QStringLiteral("Операция не позволена");
    case ENOENT: return QStringLiteral("Файл или каталог не существует");
    case EINTR: return QStringLiteral("Прерван системный вызов");
    case EIO: return QStringLiteral("Ошибка ввода/вывода");
    case ENXIO: return QStringLiteral("Нет такого устройства или адреса");
    case EBADF: return QStringLiteral("Неправильный дескриптор файла");
    case EAGAIN: return QStringLiteral("Ресурс временно недоступен");
    case ENOMEM: return QStringLiteral("Невозможно выделить память");
    case EACCES: return QStringLiteral("Доступ запрещён");
    case EBUSY: return QStringLiteral("Устройство или ресурс занято");
    case EEXIST: return QStringLiteral("Файл существует");
    case EXDEV: return QStringLiteral("Неверная ссылка между устройствами");
    case ENODEV: return QStringLiteral("Нет такого устройства");
    case ENOTDIR: return QStringLiteral("Это не каталог");
    case EISDIR: return QStringLiteral("Это каталог");
    case EINVAL: return QStringLiteral("Недопустимый аргумент");
    case ENFILE: return QStringLiteral("Слишком много открытых файлов в системе");
    case EMFILE: return QStringLiteral("Слишком много открытых файлов");
    case ETXTBSY: return QStringLiteral("Текстовый файл занят");
    case EFBIG: return QStringLiteral("Файл слишком велик");
    case ENOSPC: return QStringLiteral("Нет свободного места на устройстве");
    case ESPIPE: return QStringLiteral("Недопустимая операция позиционирования");
    case EROFS: return QStringLiteral("Файловая система доступна только для чтения");
    case EMLINK: return QStringLiteral("Слишком много ссылок");
    case ENAMETOOLONG: return QStringLiteral("Слишком длинное имя файла");
    case ENOTEMPTY: return QStringLiteral("Каталог не пуст");
    case ELOOP: return QStringLiteral("Слишком много уровней символьных ссылок");
    case EOVERFLOW: return QStringLiteral("Значение слишком велико для типа данных");
    case ENOTSUP: return QStringLiteral("Операция не поддерживается");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("Превышена дисковая квота");
#endif
#ifdef ESTALE
    case ESTALE: return QStringLiteral("Устаревший дескриптор файла");
#endif
    default: return QStringLiteral("Системная ошибка %1").arg(err);
    }
}

// A write cut short part-way leaves the device a text of its own that names no cause
// at all ("Unknown error"), so the error number decides and the device's text is
// never what is shown.
QString FileCause(const QFileDevice &file, int err)
{
    if (err != 0)
        return SystemCause(err);
    // a folder of the file's name is refused with a text of the device's own
    // ("Filename refers to a directory")
    if (!file.fileName().isEmpty() && QFileInfo(file.fileName()).isDir())
        return SystemCause(EISDIR);
    switch (file.error()) {
    case QFileDevice::ReadError: return QStringLiteral("Ошибка чтения");
    case QFileDevice::WriteError: return QStringLiteral("Ошибка записи");
    case QFileDevice::FatalError: return QStringLiteral("Неустранимая ошибка");
    case QFileDevice::ResourceError: return QStringLiteral("Не хватает ресурсов системы");
    case QFileDevice::OpenError: return QStringLiteral("Файл не открывается");
    case QFileDevice::AbortError: return QStringLiteral("Запись файла отменена");
    case QFileDevice::TimeOutError: return QStringLiteral("Время ожидания истекло");
    case QFileDevice::RemoveError: return QStringLiteral("Файл не удаляется");
    case QFileDevice::RenameError: return QStringLiteral("Файл не переименовывается");
    case QFileDevice::PositionError: return QStringLiteral("Ошибка позиционирования в файле");
    case QFileDevice::ResizeError: return QStringLiteral("Размер файла не изменяется");
    case QFileDevice::PermissionsError: return QStringLiteral("Права доступа к файлу не изменяются");
    case QFileDevice::CopyError: return QStringLiteral("Файл не копируется");
    default: return QStringLiteral("Неизвестная ошибка");
    }
}

bool WriteAll(QFileDevice &file, const char *data, qint64 len, QString *why, int *err)
{
    qint64 done = 0;
    while (done < len) {
        errno = 0;
        const qint64 n = file.write(data + done, len - done);
        if (n <= 0) {
            const int cause = errno;
            put(why, FileCause(file, cause));
            if (err)
                *err = cause;
            return false;
        }
        done += n;
    }
    if (err)
        *err = 0;
    return true;
}

bool FlushFile(QFileDevice &file, QString *why, int *err)
{
    errno = 0;
    const bool ok = file.flush();
    const int cause = ok ? 0 : errno;
    if (err)
        *err = cause;
    if (!ok)
        put(why, FileCause(file, cause));
    return ok;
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
    put(why, FileCause(file, errno));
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
