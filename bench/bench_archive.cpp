// A whole archive read (the archive read without a window) from the meter emulator
// over loopback TCP: 8760 hourly, 365 daily and 1000 event records. Prints records
// per second and how the time splits between the meter commands (sending a request,
// waiting for and taking its answer) and the program's own work around them (records
// into the file, progress, window messages). The emulator answers from a thread of its own;
// the CPU time of the program's thread is printed too (on loopback it includes the
// kernel's work of carrying both directions).
//
//   bench_archive [--hourly N] [--daily N] [--events N]
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "emulator/EmuArchive.h"
#include "emulator/MeterEmulator.h"
#include "service/link/ArchFile.h"
#include "service/link/ArchRead.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QCoreApplication>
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

// Progress as a window takes it: nothing shown, window messages pumped.
class Pumping : public Arhiv::ReadProgress
{
public:
    void ReadStarted() override {}
    void ReadCaption(const QString &, bool) override {}
    void SetProgress(double) override {}
    void UpdateFormLoad(double, const QString &, const QString &, const QString &) override
    {
        common::ProcessMessages();
    }
    void HeadEnded(const QString &) override {}
    void ShowStatus(const QString &, int) override {}
};

// The archive state table from the meter, as the archive list reads it.
bool readStates()
{
    using namespace Arhiv;
    for (int a = 0; a < ArchFile::ArchiveCount; ++a) {
        ArchStateRow &st = ArchState[a];
        st = ArchStateRow();
        if (!Prot_::ReadArchState(a))
            return false;
        const quint8 *ans = Prot_::AnswerFrame();
        st.flags = ans[5];
        const quint16 newest = ArchFile::GetU16(ans + 6);
        const quint16 top = ArchFile::GetU16(ans + 8);
        if (st.flags & FlagData) {
            const bool wrapped = st.flags & FlagWrapped;
            st.count = wrapped ? quint16(top + 1) : quint16(newest + 1);
            st.newest = newest;
            st.oldest = OldestIndex(a, wrapped, newest, top);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    if (!readStates()) {
        std::fprintf(stderr, "archive state not read\n");
        return 1;
    }

    Pumping progress;
    Arhiv::ArchRead read(progress);
    Arhiv::ReadSource source;
    std::memcpy(source.addr.data(), Prot_::DevAddr, 4);
    source.withConfig = Prot_::DevQX7M;
    const int exchangesBefore = Connection::Attempts;
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    read.ReadWhole(source);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double own = threadCpuSeconds() - cpu0;
    const int exchanges = Connection::Attempts - exchangesBefore;

    ArchFile::Reader file;
    if (!answers.shown().isEmpty() || !file.open(read.fileName())) {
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
    Connection::CloseTCP();
    thread.stop();
    return 0;
}
