// Exchanges per second of Request against the meter emulator over loopback TCP,
// for 16-byte requests with 16- and 72-byte answers.
//
//   bench_request [--count N] [--same-thread]
//
// By default the emulator runs on a thread of its own, as a meter answers on its
// own; --same-thread serves it from the program's event loop.
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Tally of one timed run. done + failed is the number of exchanges really made, which can be below
// the count asked for, so averages must divide by that sum.
struct Result
{
    int done = 0;
    int failed = 0;
    double seconds = 0;
};

// Calls exchange back to back, each starting when the previous one returns, so the time per
// exchange is a round trip and not a share of overlapping requests.
Result run(int count, const std::function<bool()> &exchange)
{
    Result r;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        if (exchange())
            ++r.done;
        else
            ++r.failed;
        // Checked after each exchange, so the last one may overrun the 20 s. If every exchange
        // took 500 ms to fail, the loop would end after about 40 of them instead of 5000.
        if (t.elapsed() > 20000)
            break; // bounded in time whatever happens
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    return r;
}

void print(const char *name, const Result &r)
{
    // Failed exchanges count in the rate too, because their waiting time is part of seconds.
    const double rate = r.seconds > 0 ? double(r.done + r.failed) / r.seconds : 0;
    std::printf("%-8s %7d exchanges  %4d failed  %8.3f s  %9.0f exchanges/s  %7.1f us each\n", name,
                r.done + r.failed, r.failed, r.seconds, rate,
                r.done + r.failed > 0 ? r.seconds * 1e6 / double(r.done + r.failed) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Request against the meter emulator over loopback TCP."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("count"), QStringLiteral("Exchanges per frame size (default 5000)."),
                      QStringLiteral("n"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("same-thread"), QStringLiteral("Serve the emulator on the program's thread.")});
    parser.process(app);
    // toInt gives 0 for text that is not a number, so such input, like zero or a negative count,
    // runs one exchange.
    const int count = qMax(1, parser.value(QStringLiteral("count")).toInt());

    emu::EmulatorThread thread;
    std::unique_ptr<emu::MeterEmulator> local;
    quint16 port = 0;
    if (parser.isSet(QStringLiteral("same-thread"))) {
        local = std::make_unique<emu::MeterEmulator>();
        if (!local->listenTcp())
            return 1;
        port = local->tcpPort();
    } else if (!thread.start(emu::Options(), [&](emu::MeterEmulator &e) {
                   const bool ok = e.listenTcp();
                   port = e.tcpPort();
                   return ok;
               })) {
        std::fprintf(stderr, "bench_request: the emulator cannot listen\n");
        return 1;
    }

    Connection::LinkMode = common::LinkKind::Tcp;
    Connection::DelAnswer = 500;
    // With a single attempt, a lost answer shows up as a failure instead of being hidden in a
    // slower success.
    Connection::NReq = 1;
    if (!Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(port))) {
        std::fprintf(stderr, "bench_request: no connection to the emulator\n");
        return 1;
    }
    std::memset(Connection::TxFrame + Connection::FrameOffset, 0, Connection::FrameRoom);
    // Identification comes before the timed runs, so its cost stays out of the figures and a
    // silent emulator ends the program here.
    if (!Prot_::FindDevice(Prot_::TypeQX7M)) {
        std::fprintf(stderr, "bench_request: the emulator does not answer\n");
        return 1;
    }

    std::printf("Request over loopback TCP, emulator %s\n",
                local ? "on the program's thread" : "on its own thread");
    print("16/16", run(count, [] { return Prot_::ReadIdent(); }));
    // Asks for 64 bytes; the other 8 of the 72-byte answer are overhead.
    print("16/72", run(count, [] { return Prot_::ReadMem(64, 0x0100); }));
    Connection::CloseTCP();
    thread.stop();
    return 0;
}
