#pragma once
// The meter emulator on every link kind the console has, for tests of the link and
// the connection window.
#include "common/IniFile.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"

#include <memory>

namespace ctk {

// The emulated meter (number 12345678, NODX 1234) on loopback TCP, as a broker and
// on a pseudo-terminal that the settings file maps to "COM5"; null when one of them
// cannot be opened.
inline std::unique_ptr<emu::MeterEmulator> emulatorOnEveryLink(emu::Model model)
{
    emu::Options o;
    o.model = model;
    o.number = QStringLiteral("12345678");
    o.nodxId = 1234;
    auto m = std::make_unique<emu::MeterEmulator>(o);
    if (!m->listenTcp() || !m->listenBroker())
        return nullptr;
    const QString pty = m->openPty();
    if (pty.isEmpty()
        || !TIniFile(KorvexIni::FileName()).WriteString(QStringLiteral("Ports"), QStringLiteral("COM5"), pty))
        return nullptr;
    return m;
}

} // namespace ctk
