// A whole archive read by the archive window from the meter emulator over loopback
// TCP: 8760 hourly, 365 daily and 1000 event records. Prints records per second and
// how the time splits between the meter commands (sending a request, waiting for and
// taking its answer) and the program's own work around them (records into the file,
// progress texts, window messages). The emulator answers from a thread of its own;
// the CPU time of the program's thread is printed too (on loopback it includes the
// kernel's work of carrying both directions).
//
//   bench_archive [--hourly N] [--daily N] [--events N]
#include "common/forms/Dialogs.h"
#include "emulator/EmuArchive.h"
#include "emulator/MeterEmulator.h"
#include "service/link/ArchFile.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"
#include "service/link/forms/Arhiv.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Whole archive read from the meter emulator over loopback TCP."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hourly"), QStringLiteral("Hourly records (default 8760)."), QStringLiteral("n"), QStringLiteral("8760")});
    parser.addOption({QStringLiteral("daily"), QStringLiteral("Daily records (default 365)."), QStringLiteral("n"), QStringLiteral("365")});
    parser.addOption({QStringLiteral("events"), QStringLiteral("Events (default 1000)."), QStringLiteral("n"), QStringLiteral("1000")});
    parser.process(app);
    const int hourly = qBound(1, parser.value(QStringLiteral("hourly")).toInt(), 65536);
    const int daily = qBound(1, parser.value(QStringLiteral("daily")).toInt(), 65536);
    const int events = qBound(1, parser.value(QStringLiteral("events")).toInt(), 65536);

    emu::Options options;
    options.clockStart = QDateTime(QDate(2016, 3, 5), QTime(13, 30));
    emu::EmulatorThread thread;
    quint16 port = 0;
    if (!thread.start(options, [&](emu::MeterEmulator &e) {
            emu::ArchiveStore &s = e.device().archives();
            s.setCapacity(0, hourly);
            s.setArchive(0, hourly);
            s.setCapacity(1, daily);
            s.setArchive(1, daily);
            s.setArchive(2, 0);
            s.setArchive(3, 0);
            s.setCapacity(4, qMax(events, 8));
            s.setArchive(4, events);
            const bool ok = e.listenTcp();
            port = e.tcpPort();
            return ok;
        })) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }

    Connection::LinkMode = common::LinkKind::Tcp;
    Connection::DelAnswer = 500;
    Connection::NReq = 3;
    if (!Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(port))) {
        std::fprintf(stderr, "no connection to the emulator\n");
        return 1;
    }
    std::memset(Connection::TxFrame + Connection::FrameOffset, 0, Connection::FrameRoom);
    if (!Prot_::FindDevice(Prot_::TypeQX7M)) {
        std::fprintf(stderr, "meter not identified\n");
        return 1;
    }
    const quint8 *a = Connection::RxBuf + Connection::FrameOffset;
    Arhiv::SetHeaderIdent(Prot_::DevAddr, a[11], QByteArray(reinterpret_cast<const char *>(a + 5), 6));

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    dlg::Responder answers; // a question would mean the read went wrong: answered No
    QX_7M::ArchBusy = true;
    if (!TForm4::OpenFromMainWindow(QStringLiteral("12345678"))) {
        std::fprintf(stderr, "archive list not read\n");
        return 1;
    }

    const int exchangesBefore = Connection::Attempts;
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    Form4->GetBdClick();
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double own = threadCpuSeconds() - cpu0;
    const int exchanges = Connection::Attempts - exchangesBefore;

    ArchFile::Reader file;
    if (!answers.shown().isEmpty() || !file.open(Form4->archFileName())) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(answers.shown().isEmpty() ? file.error() : answers.shown().first().text));
        return 1;
    }
    const quint64 records = quint64(file.count(0)) + file.count(1) + file.count(4);
    const double link = double(Arhiv::LinkNanos) / 1e9;
    const double work = qMax(0.0, seconds - link);
    std::printf("whole read over loopback TCP: %u hourly, %u daily, %u events, %d exchanges, %lld bytes\n",
                file.count(0), file.count(1), file.count(4), exchanges, file.size());
    std::printf("%8.3f s  %9.0f records/s  %8.0f exchanges/s\n", seconds, double(records) / seconds,
                double(exchanges) / seconds);
    std::printf("meter commands (waiting) %8.3f s (%5.1f%%)   own work %8.3f s (%5.1f%%)\n", link,
                100.0 * link / seconds, work, 100.0 * work / seconds);
    std::printf("CPU time of the program's thread %8.3f s (%5.1f%% of the total)\n", own, 100.0 * own / seconds);
    Form4->close();
    QX_7M::ArchBusy = false;
    Connection::CloseTCP();
    thread.stop();
    return 0;
}
