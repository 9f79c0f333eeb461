// Memory of a long monitoring run: ten emulated QX-7M meters with four heat systems
// each over loopback TCP, through the monitoring window (offscreen) with every value
// ticked, polled every second. The second counter is the window's clock: within each
// of three laps it is set to shortly before the end of the charts' two-day lap, so
// the run reaches the wrap (where the curves start again) in minutes instead of two
// days. Then the graphs of a page are printed to PDF files, one print after another.
//
// Prints the resident memory and the heap in use over time, the points the curves
// hold and those on the charts' series (the page in sight), what one point costs,
// the resident memory at the end of the first lap, what a whole two-day lap at the
// default period of 10 s would take at that cost, the heap at the end of the second
// and third lap against the first (the reference of the same run) and what each
// print leaves. The lap is squeezed (a stretch after "Запуск" and one before the
// wrap), so the page in sight holds half of its points on its charts, where a real
// lap holds the hour or two around the range shown out of two days: the heap per
// point held is split into the curves' store (measured with the page's charts out of
// sight for a moment) and the charts' share, and the whole lap is worked out from the
// store's cost and the charts' share as measured.
//
//   QT_QPA_PLATFORM=offscreen bench_monitoring_soak [--cycles N] [--prints N] [--every N]
#include "MonitoringBench.h" // bench
#include "ProcMemory.h"     // bench

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QLineSeries>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

namespace {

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

// Points on the charts' line series.
long pointsOnCharts(const TMonitMeas &w)
{
    long n = 0;
    for (const TWinPage *p : w.WinPages) {
        auto add = [&n](const TDigit &d) {
            for (const TCurve &c : d.Curves)
                n += c.line ? long(c.line->count()) : 0;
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
    std::printf("%-8s second %6d  resident %7.1f MB  heap %7.1f MB  points %8ld  on the charts %7ld\n", phase,
                second, bench::residentKb() / 1024.0, bench::heapKb() / 1024.0, pointsHeld(w), pointsOnCharts(w));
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
    const long heapStart = bench::heapKb();

    // Each lap: `cycles` cycles from its start, the clock set to `cycles` seconds
    // before its end, `cycles` more to the wrap. The curves then hold 2 x cycles
    // points each, as many in every lap.
    long charted = 0, storeOnly = 0;
    auto lap = [&](int n, long &peak, long &points, long &resident) {
        for (int c = 1; c <= cycles; ++c) {
            cycle();
            if (c % every == 0)
                report(qPrintable(QStringLiteral("lap %1").arg(n)), w.Poll.SecondCounter, w);
        }
        w.Poll.SecondCounter = n * Monitoring::Lap - cycles;
        for (int c = 1; c <= cycles; ++c) {
            if (c == cycles) {
                peak = bench::heapKb();   // the last cycle before the wrap
                points = pointsHeld(w);
                resident = bench::residentKb();
                if (n == 1) {
                    // the same with the page's charts out of sight: the store alone
                    charted = pointsOnCharts(w);
                    w.WinPages[0]->Pages->setCurrentIndex(0);
                    QCoreApplication::processEvents();
                    storeOnly = bench::heapKb();
                    w.WinPages[0]->Pages->setCurrentIndex(1);
                    QCoreApplication::processEvents();
                }
            }
            cycle();
            if (c % every == 0 || c == cycles)
                report(qPrintable(QStringLiteral("lap %1").arg(n)), w.Poll.SecondCounter, w);
        }
    };
    const long residentStart = bench::residentKb();
    long peak1 = 0, peak2 = 0, peak3 = 0, pointsPeak = 0, resident1 = 0, unused = 0;
    lap(1, peak1, pointsPeak, resident1);
    lap(2, peak2, unused, unused);
    lap(3, peak3, unused, unused);

    const double perPoint = double(peak1 - heapStart) * 1024.0 / double(std::max(1L, pointsPeak));
    std::printf("\nheap per point held: %.1f bytes (%ld points at the end of a lap)\n", perPoint, pointsPeak);
    const double perStored = double(storeOnly - heapStart) * 1024.0 / double(std::max(1L, pointsPeak));
    std::printf("  of it the curves' own store: %.1f bytes a point; the charts in sight: %.0f bytes for each of "
                "their %ld points\n",
                perStored, double(peak1 - storeOnly) * 1024.0 / double(std::max(1L, charted)), charted);
    std::printf("resident at the end of lap 1: %.1f MB (%.1f MB at the start)\n", resident1 / 1024.0,
                residentStart / 1024.0);
    // Every cycle adds one point to each curve of every page.
    const double perCycle = double(pointsPeak) / double(2 * cycles);
    const double fullLap = perCycle * (Monitoring::Lap / 10.0);
    std::printf("a two-day lap at a period of 10 s: %.1f million points, about %.0f MB in the store and "
                "%.0f MB for the charts in sight\n",
                fullLap / 1e6, fullLap * perStored / (1024.0 * 1024.0), (peak1 - storeOnly) / 1024.0);
    std::printf("heap at the end of laps 2 and 3 against lap 1 (the reference): %.3f and %.3f\n",
                double(peak2) / double(peak1), double(peak3) / double(peak1));

    long before = bench::heapKb();
    for (int i = 0; i < prints; ++i) {
        w.PrintGraph();
        QCoreApplication::processEvents();
        const long after = bench::heapKb();
        std::printf("print %d: heap %+.1f MB, resident %.1f MB\n", i + 1, (after - before) / 1024.0,
                    bench::residentKb() / 1024.0);
        before = after;
    }

    w.close();
    return 0;
}
