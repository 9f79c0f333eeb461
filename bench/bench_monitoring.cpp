// Live monitoring of ten emulated QX-7M meters with four heat systems each over
// loopback TCP, through the monitoring window (offscreen) with every value ticked,
// so that every cell and chart is updated. The bus answers from a thread of its own.
// Prints the cycle time, the share of it spent in the program's own work (not in
// meter commands) and the longest stretch without window messages being handled.
// Also prints the wire time a cycle needs at 9600 baud.
//
//   QT_QPA_PLATFORM=offscreen bench_monitoring [--cycles N] [--no-ticks]
#include "MonitoringBench.h" // bench

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("cycles"), QStringLiteral("Polling cycles (default 10)."), QStringLiteral("n"), QStringLiteral("10")});
    parser.addOption({QStringLiteral("no-ticks"), QStringLiteral("Tick nothing: the cells only, no charts.")});
    parser.addOption({QStringLiteral("picture"), QStringLiteral("Save the window as a picture at the end."), QStringLiteral("file")});
    parser.process(app);
    const bool ticks = !parser.isSet(QStringLiteral("no-ticks"));
    const int cycles = std::max(1, parser.value(QStringLiteral("cycles")).toInt());
    constexpr int Meters = 10;

    MonitoringBench rig(Meters);
    dlg::Responder answers;
    rig.expectLogs(answers);
    if (ticks)
        answers.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDNO);

    TMonitMeas w;
    if (!rig.makePages(w, ticks)) {
        std::fprintf(stderr, "bench_monitoring: %d meters found\n", int(w.WinPages.size()));
        return 1;
    }

    // Window messages: a 10 ms timer notes the longest gap between its runs.
    QElapsedTimer sinceLast;
    qint64 longestGap = 0;
    bool measuring = false;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (measuring)
            longestGap = std::max(longestGap, sinceLast.elapsed());
        sinceLast.restart();
    });
    probe.start(10);

    w.ToolButton1->click(); // the first cycle, with the charts made
    if (ticks)
        w.WinPages[0]->Pages->setCurrentIndex(1); // one page's charts in sight
    w.Timer1->stop();
    w.Poll.LinkNanos = 0;
    QElapsedTimer total;
    total.start();
    sinceLast.start();
    measuring = true;
    qint64 cycleMax = 0;
    for (int c = 0; c < cycles; ++c) {
        QElapsedTimer one;
        one.start();
        w.Timer1Timer(); // period 1: every second is a cycle
        w.Timer1->stop();
        cycleMax = std::max(cycleMax, one.elapsed());
    }
    measuring = false;
    const double wallMs = double(total.nsecsElapsed()) / 1e6;
    const double linkMs = double(w.Poll.LinkNanos) / 1e6;
    const int exchanges = Meters * (2 + 4 * 14);

    std::printf("meters: %d, heat systems: 4, exchanges per cycle: %d, cycles: %d\n", Meters, exchanges, cycles);
    std::printf("cycle time: %.1f ms on average, %lld ms at most\n", wallMs / cycles, cycleMax);
    std::printf("meter commands: %.1f ms per cycle; own work: %.1f ms per cycle (%.1f %%)\n", linkMs / cycles,
                (wallMs - linkMs) / cycles, 100.0 * (wallMs - linkMs) / wallMs);
    std::printf("longest stretch without window messages: %lld ms\n", longestGap);
    // 8 data bits, a start and a stop bit: 960 bytes a second at 9600 baud.
    const double wireS = exchanges * (16 + 16) / 960.0;
    std::printf("wire time of a cycle at 9600 baud: %.1f s (16 + 16 bytes per exchange)\n", wireS);

    if (parser.isSet(QStringLiteral("picture"))) {
        // The page's charts, then its digital tab beside them.
        const QString file = parser.value(QStringLiteral("picture"));
        w.grab().save(file);
        w.WinPages[0]->Pages->setCurrentIndex(0);
        w.grab().save(QFileInfo(file).path() + QStringLiteral("/digital-") + QFileInfo(file).fileName());
    }
    w.close();
    return 0;
}
