#pragma once
// Shared set-up of the link tests: the emulator in-process and the program's link
// globals back to a known state.
#include "common/BrokerEnvelope.h"
#include "common/LinkKind.h"
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "tests/common/TimeScale.h"
#include "tests/link/SlowMeter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace linktest {

using common::LinkKind;
using enum common::LinkKind;

inline const char *kindName(LinkKind k)
{
    return k == Serial ? "serial" : k == Tcp ? "tcp" : "broker";
}

// Test data: a column "kind" with one row per link kind.
inline void addLinkKinds()
{
    QTest::addColumn<LinkKind>("kind");
    for (LinkKind k : {Serial, Tcp, Broker})
        QTest::newRow(kindName(k)) << k;
}

// Program state before every test: the start-up state (no link, no device, one
// attempt) with a short time-out.
inline void resetProgram()
{
    Connection::Reset();
    Prot_::Reset();
    Connection::DelAnswer = 150;
}

// Settings file whose [Ports] section maps COM7 to path.
inline QString writePortsIni(const QTemporaryDir &dir, const QString &path)
{
    const QString ini = dir.filePath(QStringLiteral("QX_7M_.INI"));
    QFile f(ini);
    if (f.open(QIODevice::WriteOnly))
        f.write(QStringLiteral("[Ports]\r\nCOM7=%1\r\n").arg(path).toLocal8Bit());
    return ini;
}

// Broker envelope head in TxFrame for controller id, its RS-485 port and the baud
// index of baud (9600 for a baud the envelope has no index for).
inline void setBrokerHead(quint32 id, int baud = 9600)
{
    const int b = broker::baudIndex(baud);
    broker::writeHead(Connection::TxFrame, id, 0, broker::PortRS485, quint8(b >= 0 ? b : broker::baudIndex(9600)));
}

// An emulator and the program's link opened to it over the given kind.
class Rig
{
public:
    explicit Rig(LinkKind kind, const emu::Options &options = emu::Options()) : m_kind(kind)
    {
        resetProgram();
        emulator = std::make_unique<emu::MeterEmulator>(options);
        Connection::LinkMode = kind;
        if (kind == Serial) {
            const QString path = emulator->openPty();
            if (path.isEmpty())
                return;
            Connection::SetSettingsFile(writePortsIni(m_dir, path));
            m_ok = Connection::OpenPort(QStringLiteral("COM7"), options.baud, 0);
        } else if (kind == Tcp) {
            m_ok = emulator->listenTcp()
                   && Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(emulator->tcpPort()));
        } else {
            m_ok = emulator->listenBroker()
                   && Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(emulator->brokerPort()));
            setBrokerHead(options.nodxId, options.baud);
        }
    }
    ~Rig()
    {
        resetProgram();
        Connection::SetSettingsFile(QString());
    }
    bool ok() const { return m_ok; }
    LinkKind kind() const { return m_kind; }
    // Returns once the emulator has answered every frame it took, the late ones
    // included, and the program has had its events: whatever comes late has come.
    bool answersOut() { return linktest::answeredAll(*emulator, qxt::scaled(5000)); }
    bool answersWritten() { return linktest::answersWritten(*emulator, qxt::scaled(5000)); }
    // Reopens the serial link at baud (the port box's choice in the program).
    bool reopenSerial(int baud) { return Connection::OpenPort(QStringLiteral("COM7"), baud, 0); }

    std::unique_ptr<emu::MeterEmulator> emulator;

private:
    QTemporaryDir m_dir;
    LinkKind m_kind;
    bool m_ok = false;
};

inline QByteArray txFrame(int len)
{
    return QByteArray(reinterpret_cast<const char *>(Connection::TxFrame + Connection::FrameOffset), len);
}

inline QByteArray rxFrame(int len)
{
    return QByteArray(reinterpret_cast<const char *>(Connection::RxBuf + Connection::FrameOffset), len);
}

// Identify frame as the search leaves it: 74 frame bytes cleared.
inline void clearTxFrame()
{
    std::memset(Connection::TxFrame + Connection::FrameOffset, 0, Connection::FrameRoom);
}

} // namespace linktest
