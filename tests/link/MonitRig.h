#pragma once
// Shared set-up of the monitoring tests: a bus of emulated QX-7M meters on one
// transport, the program's link settings pointing at it, a settings file and a log
// folder in a temporary folder.
#include "common/Checksums.h"
#include "common/CodePages.h"
#include "common/LinkKind.h"
#include "emulator/MeterBus.h"
#include "service/link/Connection.h"
#include "service/link/Monitoring.h"
#include "service/link/Prot_.h"
#include "service/link/Unit6_Settings.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

namespace monittest {

using common::LinkKind;

// A view of the monitoring's cycles that shows nothing (a test looks at the log, or
// records the few calls it overrides).
class QuietMonitView : public Monitoring::MonitView
{
public:
    void WaitText(const QString &) override {}
    void MeterFound(int) override {}
    void MeterRead(int) override {}
    void ShowProgress(int) override {}
    void ShowClock(int) override {}
    void ShowValue(int, int, int) override {}
    void ShowTatm(int) override {}
    void TatmAbsent(int) override {}
    void CycleStarted(const Monitoring::Range &) override {}
    void CycleEnded() override {}
    void MeterPolled(int, bool) override {}
    void ShowLinkError(bool) override {}
    void SetTimer(bool) override {}
    void PeriodOverrun(int) override {}
};

// Meter numbers of the rigs: 00000001, 00000002...
inline QString numberOf(int n)
{
    return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0'));
}

class BusRig
{
public:
    explicit BusRig(LinkKind kind) : kind(kind)
    {
        Connection::Reset();
        Prot_::Reset();
        Unit6::Reset();
        Connection::DelAnswer = 150;
        Connection::SetSettingsFile(dir.filePath(QStringLiteral("QX_7M_.INI")));
        Connection::LinkMode = kind;
    }
    ~BusRig()
    {
        bus.close();
        Connection::Reset();
        Prot_::Reset();
        Unit6::Reset();
    }

    // Adds meter number n with seed n.
    int add(int n, std::array<quint8, 4> formulas = {0x00, 0x11, 0x07, 0xFF}, bool tatm = true, int baud = 9600)
    {
        emu::BusMeter m;
        m.options.number = numberOf(n);
        m.options.seed = quint32(n);
        m.options.hasTatm = tatm;
        m.options.baud = baud;
        m.options.clockStart = QDateTime(QDate(2016, 8, 5), QTime(10, 0, 0)).addSecs(n * 3600);
        m.formulas = formulas;
        return bus.addMeter(m);
    }

    // Opens the transport and points the link settings at it; the monitoring port is
    // COM7 on a serial link.
    bool listen()
    {
        bool ok = false;
        if (kind == LinkKind::Tcp) {
            ok = bus.listenTcp();
            Connection::IP_Port = QString::number(bus.tcpPort());
        } else if (kind == LinkKind::Broker) {
            bus.nodxId = 77;
            ok = bus.listenBroker();
            Connection::Port_Broker = QString::number(bus.brokerPort());
            Connection::ID_NODX = QStringLiteral("77");
        } else {
            const QString path = bus.openPty();
            ok = !path.isEmpty();
            QFile f(Connection::SettingsFile());
            ok = ok && f.open(QIODevice::WriteOnly);
            f.write(QStringLiteral("[Ports]\r\nCOM7=%1\r\n").arg(path).toLocal8Bit());
        }
        return ok;
    }

    // Meters 1..count with the same formulas, then listen().
    bool listenTo(int count, std::array<quint8, 4> formulas = {0x00, 0x11, 0x07, 0xFF})
    {
        for (int n = 1; n <= count; ++n)
            add(n, formulas);
        return listen();
    }

    QString logPath(int n) const { return dir.filePath(QStringLiteral("Monit%1.txt").arg(numberOf(n))); }

    // Frames meter i received, in order.
    QList<QByteArray> frames;
    void record()
    {
        QObject::connect(&bus, &emu::MeterBus::frameReceived, &bus,
                         [this](int, const QByteArray &f) { frames << f; });
    }

    QTemporaryDir dir;
    emu::MeterBus bus;
    LinkKind kind;
};

// Lines of a log file as written (CP1251, each line begins with CR LF), decoded;
// the text before the first CR LF (nothing) dropped.
inline QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QStringList lines;
    const QList<QByteArray> parts = bytes.split('\n');
    for (int i = 1; i < parts.size(); ++i) {
        QByteArray p = parts[i];
        if (p.endsWith('\r'))
            p.chop(1);
        lines << common::fromCp1251(p);
    }
    // The part before the first line feed must be empty or a bare CR of the first line.
    if (!(parts.value(0) == QByteArray("\r") || parts.value(0).isEmpty()))
        lines.prepend(QStringLiteral("<text before the first CR LF>"));
    return lines;
}

// A request frame as the meter frame table writes it: the bytes, then their XOR and
// their sum modulo 256.
inline QByteArray withCheckWord(QByteArray f)
{
    quint8 x = 0, s = 0;
    for (char c : f) {
        x ^= quint8(c);
        s = quint8(s + quint8(c));
    }
    f.append(char(x));
    f.append(char(s));
    return f;
}

} // namespace monittest
