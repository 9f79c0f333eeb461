#pragma once
// An emulator and the program's link to it (loopback TCP unless told), with a temporary folder
// as the current directory, for the tests of the archive reads; the archive and main
// window state reset before and after.
#include "emulator/MeterEmulator.h"
#include "service/link/ArchRead.h"
#include "service/link/QX_7M_State.h"
#include "tests/link/LinkFixture.h"

#include <QDir>
#include <QTemporaryDir>

namespace linktest {

class FolderRig
{
public:
    explicit FolderRig(const emu::Options &o, LinkKind kind = linktest::Tcp) : link(kind, o)
    {
        QDir::setCurrent(dir.path());
        Arhiv::Reset();
    }
    ~FolderRig()
    {
        QX_7M::Reset();
        Arhiv::Reset();
    }
    FolderRig(const FolderRig &) = delete;
    FolderRig &operator=(const FolderRig &) = delete;

    // The device is there and identified as the rig expects.
    bool ok() const { return m_ok; }
    emu::MeterEmulator &emulator() { return *link.emulator; }
    emu::Device &device() { return link.emulator->device(); }
    QString path(const QString &name = QStringLiteral("345678.qx7")) const { return dir.filePath(name); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    linktest::Rig link;

protected:
    bool m_ok = false;
};

} // namespace linktest
