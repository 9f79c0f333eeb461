#pragma once
// A nearly full disk of the test's own: a small tmpfs mounted over a temporary folder
// while this lives, then filled until only `free` bytes are left (a few pages). ok()
// is false where no tmpfs can be mounted (the test does not run as root); the test
// then skips.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallDisk
{
public:
    explicit SmallDisk(int kib = 512) : m_root(QFile::encodeName(m_dir.path()))
    {
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        m_ok = m_dir.isValid() && ::mount("tmpfs", m_root.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_ok)
            ::umount2(m_root.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Fills the disk with the file ".filler" until no more than `free` bytes stay free.
    bool fill(qint64 free = 4096)
    {
        const QByteArray name = QFile::encodeName(filePath(QStringLiteral(".filler")));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), std::size_t(block.size()));
            if (n <= 0)
                break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const bool ok = full && ::ftruncate(fd, off_t(size > free ? size - free : 0)) == 0;
        ::close(fd);
        return ok;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_root;
    bool m_ok = false;
};
