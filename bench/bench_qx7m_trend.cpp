// The QX-7M settings window's trend at its deepest (100 000 points) with all four
// heat systems in use, offscreen: the trend is filled, then the chart is shown and
// more reads are added, each painted; then the cursor is moved over the chart, each
// move painted. Prints the time per read (table and chart updated) and per cursor
// move (cursor line and the value slice box).
//
// With --spread the reads are a second apart, so the points fill the whole plot;
// with --noisy the values jump at every read.
//
//   QT_QPA_PLATFORM=offscreen bench_qx7m_trend [--depth N] [--reads N] [--moves N] [--spread] [--noisy]
#include "console/forms/StatQX7M_Frm.h"

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

bool g_noisy = false;

// Slow waves a hundred apart; with --noisy every series jumps over a quarter of
// the axis at each read, the chart's worst case.
void fillValues(TStatQX7M_Form &w, int i)
{
    auto &v = w.Data().FParamValue;
    for (int k = 0; k < int(v.size()); ++k)
        v[size_t(k)] = g_noisy ? 100.0 * k + 3000.0 * double((i * 7919 + k * 104729) % 1000) / 1000.0
                               : 100.0 * k + 10.0 * std::sin(0.01 * i + k);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("depth"), QStringLiteral("Trend depth (default 100000)."), QStringLiteral("n"),
                      QStringLiteral("100000")});
    parser.addOption({QStringLiteral("reads"), QStringLiteral("Reads timed with the chart shown (default 50)."),
                      QStringLiteral("n"), QStringLiteral("50")});
    parser.addOption({QStringLiteral("moves"), QStringLiteral("Cursor moves timed (default 200)."), QStringLiteral("n"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("spread"),
                      QStringLiteral("One read a second, as a meter is read, instead of as fast as they come.")});
    parser.addOption({QStringLiteral("noisy"), QStringLiteral("Values that jump over a quarter of the axis.")});
    parser.process(app);
    g_noisy = parser.isSet(QStringLiteral("noisy"));
    const int depth = std::clamp(parser.value(QStringLiteral("depth")).toInt(), 1, 100000);
    const int reads = std::max(1, parser.value(QStringLiteral("reads")).toInt());
    const int moves = std::max(1, parser.value(QStringLiteral("moves")).toInt());

    TStatQX7M_Form w;
    if (parser.isSet(QStringLiteral("spread"))) {
        auto clock = std::make_shared<double>(double(QDateTime::currentMSecsSinceEpoch()) - 1000.0 * depth);
        w.TrendClock = [clock] { return *clock += 1000.0; };
    }
    w.resize(1000, 700);
    w.show();
    // Formula codes 01, 07, 11, 21: all four systems in use.
    const quint8 codes[4] = {0x01, 0x07, 0x11, 0x21};
    for (int s = 0; s < 4; ++s) {
        w.Data().FormulaRead(s, codes[s]);
        w.FormulaShown(s);
    }
    w.ApplyParamStates();
    w.TrendActiveChk->click();
    w.TrendLengthEdt->setValue(depth);

    // Fill on the table page, the chart not shown.
    w.PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    QElapsedTimer fill;
    fill.start();
    for (int i = 0; i <= depth; ++i) {
        fillValues(w, i);
        w.AddTrendPoint();
        if (i % 1000 == 0)
            QApplication::processEvents();
    }
    QApplication::processEvents();
    std::printf("fill: %d points of 84 series in %.0f ms (table page shown)\n", w.Trend().Count(),
                double(fill.elapsed()));

    // Reads with the table shown.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < reads; ++i) {
        fillValues(w, depth + i);
        w.AddTrendPoint();
        w.GridView2->viewport()->repaint();
    }
    std::printf("read, table shown: %.2f ms\n", double(t.nsecsElapsed()) / 1e6 / reads);

    // Reads with the chart shown.
    t.restart();
    w.PageControl1->setCurrentIndex(2);
    QApplication::processEvents();
    w.Chart1->viewport()->repaint();
    std::printf("chart page opened: %.0f ms\n", double(t.nsecsElapsed()) / 1e6);
    qint64 update = 0;
    t.restart();
    for (int i = 0; i < reads; ++i) {
        fillValues(w, depth + reads + i);
        QElapsedTimer u;
        u.start();
        w.AddTrendPoint();
        update += u.nsecsElapsed();
        w.Chart1->viewport()->repaint();
    }
    const double total = double(t.nsecsElapsed()) / 1e6 / reads;
    std::printf("read, chart shown: %.2f ms (series updated %.2f ms, chart painted %.2f ms)\n", total,
                double(update) / 1e6 / reads, total - double(update) / 1e6 / reads);

    // Cursor moves over the plot.
    const QRect plot = w.PlotRect();
    t.restart();
    for (int i = 0; i < moves; ++i) {
        const int x = plot.left() + 2 + (i * 7) % std::max(1, plot.width() - 4);
        w.Chart1MouseMove(QPoint(x, plot.center().y()));
        w.Chart1->viewport()->repaint();
    }
    std::printf("cursor move: %.2f ms (plot %dx%d)\n", double(t.nsecsElapsed()) / 1e6 / moves, plot.width(),
                plot.height());
    return 0;
}
