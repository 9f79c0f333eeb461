#pragma once
// A folder whose entries can no longer be changed, for a rename that fails after the
// file to be renamed was written: the folder bind-mounted read-only over itself (only
// the superuser can; elsewhere ok() is false and why() says why). A file already open
// for writing there stays writable through its handle; no entry can be made, renamed
// or removed. Thawed when it goes.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

class FrozenFolder
{
public:
    explicit FrozenFolder(const QString &folder) : m_path(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("a read-only mount of a folder needs the superuser");
            return;
        }
        if (::mount(m_path.constData(), m_path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_why = QStringLiteral("bind mount refused: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
        if (::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            m_why = QStringLiteral("read-only remount refused: ") + QString::fromLocal8Bit(std::strerror(errno));
            thaw();
        }
    }
    ~FrozenFolder() { thaw(); }
    FrozenFolder(const FrozenFolder &) = delete;
    FrozenFolder &operator=(const FrozenFolder &) = delete;

    bool ok() const { return m_mounted; }
    QString why() const { return m_why; }

    // The folder's entries can be changed again.
    void thaw()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        m_mounted = false;
    }

private:
    QByteArray m_path;
    QString m_why;
    bool m_mounted = false;
};
