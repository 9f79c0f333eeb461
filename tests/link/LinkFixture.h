#pragma once
// Shared set-up of the link tests: the emulator in-process and the program's link
// globals back to a known state.
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace linktest {

enum Kind { Serial = 0, Tcp = 1, Broker = 2 };

inline const char *kindName(int k)
{
    return k == Serial ? "serial" : k == Tcp ? "tcp" : "broker";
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

// Broker envelope head in TxFrame for controller id and the baud index of baud.
inline void setBrokerHead(quint32 id, int baud = 9600)
{
    quint8 *t = Connection::TxFrame;
    t[0] = 0x01;
    t[1] = 0x41;
    for (int i = 0; i < 4; ++i)
        t[2 + i] = quint8(id >> (8 * i));
    t[6] = 0;
    t[7] = 0;
    t[8] = 0;
    t[9] = baud == 19200 ? 3 : baud == 38400 ? 4 : 2;
}

// An emulator and the program's link opened to it over the given kind.
class Rig
{
public:
    explicit Rig(int kind, const emu::Options &options = emu::Options()) : m_kind(kind)
    {
        resetProgram();
        emulator = std::make_unique<emu::MeterEmulator>(options);
        Connection::LinkMode = quint8(kind);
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
    int kind() const { return m_kind; }
    // Reopens the serial link at baud (the port box's choice in the program).
    bool reopenSerial(int baud) { return Connection::OpenPort(QStringLiteral("COM7"), baud, 0); }

    std::unique_ptr<emu::MeterEmulator> emulator;

private:
    QTemporaryDir m_dir;
    int m_kind;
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
