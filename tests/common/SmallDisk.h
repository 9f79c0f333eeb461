#pragma once
// A small file system of a test's own, for writes on a full disk: a tmpfs mounted on
// a temporary folder (only the superuser can; elsewhere ok() is false and why() says
// why, for the test's QSKIP), filled by a filler file until only as much room is left
// as the test asks, or made read-only. Unmounted when it goes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(int sizeKb = 1024)
    {
        if (!m_dir.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        if (::geteuid() != 0) {
            m_why = QStringLiteral("a tmpfs of the test's own needs the superuser to mount it");
            return;
        }
        m_options = "size=" + QByteArray::number(sizeKb) + "k,mode=0755";
        if (::mount("tmpfs", root().constData(), "tmpfs", 0, m_options.constData()) != 0) {
            m_why = QStringLiteral("mount of a tmpfs refused: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(root().constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Bytes a file may still take.
    qint64 freeBytes() const
    {
        struct statvfs s{};
        if (::statvfs(root().constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Fills the disk with the filler file, then gives back `bytes` of it (whole
    // pages): what the test writes next finds that much room and no more.
    bool leaveFree(qint64 bytes)
    {
        const QByteArray filler = QFile::encodeName(filePath(QStringLiteral(".filler")));
        ::unlink(filler.constData());
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        static const QByteArray chunk(64 * 1024, 'f');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.constData(), size_t(chunk.size()));
            if (n <= 0)
                break;
            size += n;
        }
        const qint64 page = 4096;
        const qint64 keep = std::max<qint64>(0, (size / page - (bytes + page - 1) / page) * page);
        const bool ok = ::ftruncate(fd, keep) == 0;
        ::close(fd);
        return ok && freeBytes() >= bytes;
    }

    // Takes the filler away again.
    void makeRoom() { ::unlink(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData()); }

    // The whole file system read-only (or writable again): permissions do not stop
    // the superuser, a read-only mount does.
    bool setReadOnly(bool on)
    {
        const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
        return ::mount("tmpfs", root().constData(), "tmpfs", flags, m_options.constData()) == 0;
    }

    // The files a test left, the filler not counted.
    QStringList files() const
    {
        QStringList out = QDir(path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        out.removeAll(QStringLiteral(".filler"));
        return out;
    }

private:
    QByteArray root() const { return QFile::encodeName(m_dir.path()); }

    QTemporaryDir m_dir;
    QByteArray m_options;
    QString m_why;
    bool m_mounted = false;
};
