// The device search over every type and baud against a meter that never answers,
// on each link kind: the time the identifications take, as the main window's search
// runs them (serial: each type at the current baud, then at 9600, 19200 and 38400,
// the port opened at each; TCP: each type once and again once per baud on the
// unchanged link; broker: the QX-7M at the envelope's baud, then at each baud
// index). The emulator listens on a pseudo-terminal, TCP and as a broker and drops
// every answer.
//
//   bench_search [--del-answer MS] [--attempts N] [--runs N]
#include "common/BrokerEnvelope.h"
#include "common/LinkKind.h"
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace C = Connection;
namespace P = Prot_;

namespace {

const QString Types[3] = {P::TypeQX7M, P::TypeUPD, P::TypeQX7};

// The search's frame for a type and the identification itself.
bool identify(const QString &type)
{
    std::memset(C::TxFrame + C::FrameOffset, 0, C::FrameRoom);
    if (type == P::TypeUPD)
        C::TxFrame[C::FrameOffset + P::CmdByte] = P::UpdMark;
    return P::FindDevice(type);
}

double seconds(const std::function<void()> &search)
{
    QElapsedTimer t;
    t.start();
    search();
    return double(t.nsecsElapsed()) / 1e9;
}

void serialSearch()
{
    for (const QString &type : Types) {
        if (C::OpenPort(QStringLiteral("COM7"), C::CurrentBaud, 0) && identify(type))
            return;
        for (int b : C::BaudList)
            if (C::OpenPort(QStringLiteral("COM7"), b, 0) && identify(type))
                return;
    }
    C::ClosePort();
}

void tcpSearch()
{
    for (const QString &type : Types) {
        if (identify(type))
            return;
        for (int i = 0; i < 3; ++i)
            if (identify(type))
                return;
    }
}

void brokerSearch()
{
    broker::writeHead(C::TxFrame, 0, 0, broker::PortRS485, quint8(broker::baudIndex(C::CurrentBaud)));
    if (identify(P::TypeQX7M))
        return;
    for (int b : C::BaudList) {
        C::TxFrame[broker::BaudOffset] = quint8(broker::baudIndex(b));
        if (identify(P::TypeQX7M))
            return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Device search against a meter that never answers."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("del-answer"), QStringLiteral("Answer time-out, ms (default 500)."), QStringLiteral("ms"), QStringLiteral("500")});
    parser.addOption({QStringLiteral("attempts"), QStringLiteral("Attempts per request (default 1)."), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Searches per link kind; the shortest counts (default 3)."), QStringLiteral("n"), QStringLiteral("3")});
    parser.process(app);
    const int delAnswer = qBound(0, parser.value(QStringLiteral("del-answer")).toInt(), 60000);
    const int attempts = qBound(1, parser.value(QStringLiteral("attempts")).toInt(), 10);
    const int runs = qBound(1, parser.value(QStringLiteral("runs")).toInt(), 20);

    emu::MeterEmulator emulator;
    emulator.faults().dropCount = -1;
    const QString pty = emulator.openPty();
    if (pty.isEmpty() || !emulator.listenTcp() || !emulator.listenBroker()) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("QX_7M_.INI"));
    QFile f(ini);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(QStringLiteral("[Ports]\r\nCOM7=%1\r\n").arg(pty).toLocal8Bit());
    f.close();

    std::printf("time-out %d ms, %d attempt(s); the shortest of %d searches\n", delAnswer, attempts, runs);
    struct Kind { const char *name; common::LinkKind kind; std::function<void()> search; int identifies; };
    const Kind kinds[] = {
        {"serial", common::LinkKind::Serial, serialSearch, 12},
        {"tcp", common::LinkKind::Tcp, tcpSearch, 12},
        {"broker", common::LinkKind::Broker, brokerSearch, 4},
    };
    double total = 0;
    for (const Kind &k : kinds) {
        double best = 1e9;
        for (int r = 0; r < runs; ++r) {
            C::Reset();
            P::Reset();
            C::SetSettingsFile(ini);
            C::DelAnswer = delAnswer;
            C::NReq = attempts;
            C::LinkMode = k.kind;
            if (k.kind == common::LinkKind::Tcp
                && !C::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(emulator.tcpPort())))
                return 1;
            if (k.kind == common::LinkKind::Broker
                && !C::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(emulator.brokerPort())))
                return 1;
            best = std::min(best, seconds(k.search));
        }
        total += best;
        std::printf("%-7s %2d identifications  %7.3f s  %6.1f ms each\n", k.name, k.identifies, best,
                    best * 1000 / k.identifies);
    }
    std::printf("all     %7.3f s\n", total);
    C::Reset();
    return 0;
}
