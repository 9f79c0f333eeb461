#pragma once
// A folder whose entries can no longer be changed, for a rename that fails after the
// file to be renamed was written: the folder bind-mounted read-only over itself (only
// the superuser can; elsewhere ok() is false and why() says why). A file already open
// for writing there stays writable through its handle; no entry can be made, renamed
// or removed. Thawed when it goes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <optional>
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

// The two ways a commit's rename is made to fail after every byte was written, as a
// test's data rows: "frozen", the folder's entries frozen (only the superuser can),
// else the file's name taken by a folder meanwhile; "cause", the reason the writer
// gives for it.
inline void AddFailedRenameRows()
{
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<QString>("cause");
    QTest::newRow("the folder's entries frozen") << true << QStringLiteral("Файловая система доступна только для чтения");
    QTest::newRow("the name taken by a folder") << false << QStringLiteral("Это каталог");
}

// From its making, a rename onto path fails in one of those two ways (ok() false
// and why() saying why when the folder cannot be frozen here).
class FailedRename
{
public:
    FailedRename(const QString &path, bool frozen) : m_path(path)
    {
        const QString folder = QFileInfo(path).absolutePath();
        if (frozen)
            m_freeze.emplace(folder);
        else
            m_madeFolder = QDir(folder).mkdir(QFileInfo(path).fileName());
    }
    bool ok() const { return m_freeze ? m_freeze->ok() : m_madeFolder; }
    QString why() const { return m_freeze ? m_freeze->why() : QStringLiteral("the folder of the name not made"); }

    // Renames work again; the name holds what it held before (older, in a frozen
    // folder) or the folder that took it, and no file of the write is left beside it.
    void checkNameKept(const QByteArray &older)
    {
        if (m_freeze) {
            m_freeze.reset();
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), older);
        } else {
            QVERIFY(QFileInfo(m_path).isDir());
            QCOMPARE(QFileInfo(m_path).dir().entryList(QDir::Files | QDir::Hidden), QStringList());
        }
    }

private:
    QString m_path;
    std::optional<FrozenFolder> m_freeze;
    bool m_madeFolder = false;
};
