// Memory of a long monitoring run: ten emulated QX-7M meters with four heat systems
// each over loopback TCP, through the monitoring window (offscreen) with every value
// ticked, polled every second. The second counter is the window's clock: within each
// of three laps it is set to shortly before the end of the charts' two-day lap, so
// the run reaches the wrap (where the curves start again) in minutes instead of two
// days. Then the graphs of a page are printed to PDF files, one print after another.
//
// Prints the resident memory and the heap in use over time, the points the curves
// hold, what one point costs, the heap at the end of the second and third lap
// against the first (the reference of the same run) and what each print leaves.
//
//   QT_QPA_PLATFORM=offscreen bench_monitoring_soak [--cycles N] [--prints N] [--every N]
#include "MonitoringBench.h" // bench

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

// Resident memory of the process, KB.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Heap bytes in use (every arena and the mapped blocks), KB.
long heapKb()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.uordblks + m.hblkhd) / 1024);
}

// Points the curves of every page hold.
long pointsHeld(const TMonitMeas &w)
{
    long n = 0;
    for (const TWinPage *p : w.WinPages) {
        auto add = [&n](const TDigit &d) {
            for (const TCurve &c : d.Curves)
                n += long(c.points.size());
        };
        add(p->Tatm);
        for (const TTCont &b : p->Blocks)
            for (const TDigit &d : b.Cells)
                add(d);
    }
    return n;
}

void report(const char *phase, int second, const TMonitMeas &w)
{
    std::printf("%-8s second %6d  resident %7.1f MB  heap %7.1f MB  points %8ld\n", phase, second,
                residentKb() / 1024.0, heapKb() / 1024.0, pointsHeld(w));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("cycles"), QStringLiteral("Cycles before and after the wrap (default 600)."),
                      QStringLiteral("n"), QStringLiteral("600")});
    parser.addOption({QStringLiteral("every"), QStringLiteral("Report every n cycles (default 100)."),
                      QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("prints"), QStringLiteral("Prints of the graphs (default 5)."),
                      QStringLiteral("n"), QStringLiteral("5")});
    parser.process(app);
    const int cycles = std::max(2, parser.value(QStringLiteral("cycles")).toInt());
    const int every = std::max(1, parser.value(QStringLiteral("every")).toInt());
    const int prints = std::max(0, parser.value(QStringLiteral("prints")).toInt());
    constexpr int Meters = 10;

    MonitoringBench rig(Meters);
    dlg::Responder answers;
    rig.expectLogs(answers);
    answers.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDNO);
    for (int i = 0; i < prints; ++i)
        answers.expect(QString(), dlg::IDOK, rig.dir.filePath(QStringLiteral("graphs%1.pdf").arg(i)));

    TMonitMeas w;
    if (!rig.makePages(w, true)) {
        std::fprintf(stderr, "bench_monitoring_soak: %d meters found\n", int(w.WinPages.size()));
        return 1;
    }

    auto cycle = [&w] {
        w.Timer1Timer();   // period 1: every second is a cycle
        w.Timer1->stop();
        QCoreApplication::processEvents();
    };
    w.ToolButton1->click();   // the first cycle, with the charts made
    w.WinPages[0]->Pages->setCurrentIndex(1);   // one page's charts in sight
    w.Timer1->stop();
    QCoreApplication::processEvents();
    std::printf("meters: %d, heat systems: 4, every value ticked, period 1 s, lap %d s\n", Meters, Monitoring::Lap);
    report("start", w.Poll.SecondCounter, w);
    const long heapStart = heapKb();

    // Each lap: `cycles` cycles from its start, the clock set to `cycles` seconds
    // before its end, `cycles` more to the wrap. The curves then hold 2 x cycles
    // points each, as many in every lap.
    auto lap = [&](int n, long &peak, long &points) {
        for (int c = 1; c <= cycles; ++c) {
            cycle();
            if (c % every == 0)
                report(qPrintable(QStringLiteral("lap %1").arg(n)), w.Poll.SecondCounter, w);
        }
        w.Poll.SecondCounter = n * Monitoring::Lap - cycles;
        for (int c = 1; c <= cycles; ++c) {
            if (c == cycles) {
                peak = heapKb();   // the last cycle before the wrap
                points = pointsHeld(w);
            }
            cycle();
            if (c % every == 0 || c == cycles)
                report(qPrintable(QStringLiteral("lap %1").arg(n)), w.Poll.SecondCounter, w);
        }
    };
    long peak1 = 0, peak2 = 0, peak3 = 0, pointsPeak = 0, unused = 0;
    lap(1, peak1, pointsPeak);
    lap(2, peak2, unused);
    lap(3, peak3, unused);

    std::printf("\nheap per point held: %.0f bytes (%ld points at the end of a lap)\n",
                double(peak1 - heapStart) * 1024.0 / double(std::max(1L, pointsPeak)), pointsPeak);
    std::printf("heap at the end of laps 2 and 3 against lap 1 (the reference): %.3f and %.3f\n",
                double(peak2) / double(peak1), double(peak3) / double(peak1));

    long before = heapKb();
    for (int i = 0; i < prints; ++i) {
        w.PrintGraph();
        QCoreApplication::processEvents();
        const long after = heapKb();
        std::printf("print %d: heap %+.1f MB, resident %.1f MB\n", i + 1, (after - before) / 1024.0,
                    residentKb() / 1024.0);
        before = after;
    }

    w.close();
    return 0;
}
