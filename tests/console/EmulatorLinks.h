#pragma once
// The meter emulator on every link kind the console has, for tests of the link and
// the connection window.
#include "common/BrokerEnvelope.h"
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConnectionSettings.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/AnswersOut.h"
#include "tests/console/ConsoleTestKit.h"

#include <QElapsedTimer>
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

// Where a test's emulator is reached on each link kind.
struct TEmulatorPorts
{
    QString comPort;   // the name the settings file maps to its pseudo-terminal
    quint16 tcpPort = 0;
    quint16 brokerPort = 0;
    QString nodxId;   // the meter's NODX behind the broker
};

// s with the link ("serial", "tcp", otherwise the broker) set to reach the emulator
// at: its serial port at 9600, its TCP port or its broker on 127.0.0.1, the broker's
// NODX on RS485 at 9600. The rest of s stays as it was.
inline ConnectFrm::TConnectionSettings emulatorLink(ConnectFrm::TConnectionSettings s, const QString &link,
                                                    const TEmulatorPorts &at)
{
    if (link == QLatin1String("serial")) {
        s.kind = common::LinkKind::Serial;
        s.comPort = at.comPort;
        s.baud = 3;   // 9600
    } else if (link == QLatin1String("tcp")) {
        s.kind = common::LinkKind::Tcp;
        s.tcpIp = QStringLiteral("127.0.0.1");
        s.tcpPort = at.tcpPort;
    } else {
        s.kind = common::LinkKind::Broker;
        s.brokerIp = QStringLiteral("127.0.0.1");
        s.brokerPort = at.brokerPort;
        s.nodxId = at.nodxId;
        s.nodxPort = broker::PortRS485;
        s.nodxBaud = 2;   // 9600
    }
    return s;
}

// Where emulatorOnEveryLink's emulator m is reached; nodxId the NODX the broker link
// names (the meter's own unless given).
inline TEmulatorPorts everyLinkPorts(const emu::MeterEmulator &m, const QString &nodxId = QStringLiteral("1234"))
{
    return {QStringLiteral("COM5"), m.tcpPort(), m.brokerPort(), nodxId};
}

// The link closed and opened again with s, as the connection window's connect does;
// the pause after a closed link released when it opened.
inline bool reopenLink(TConnectLink &link, const ConnectFrm::TConnectionSettings &s)
{
    link.Close();
    link.SetSettings(s);
    QString error;
    const bool ok = link.Open(&error);
    if (ok)
        link.ReleaseClosedPause();
    return ok;
}

// Returns once m's answers are out and link has read them (tests/common/AnswersOut.h),
// within withinMs.
inline bool answersReceived(const emu::MeterEmulator &m, const TConnectLink &link, int withinMs)
{
    return qxt::answersOut(m.stats(), [&link] { return link.BytesReceived(); }, withinMs);
}

} // namespace ctk
