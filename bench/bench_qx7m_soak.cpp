// Memory of a long cyclic read in the QX-7M settings window: the console's windows
// as the main block makes them (offscreen), an emulated QX-7M with four heat systems
// over loopback TCP, the settings window on "Параметры тепловых систем" with
// "Циклическое чтение" down, the poll at its fastest, for minutes. The trend runs at
// the depth given (0: off); --view shows the parameter map (default), the trend table
// or the trend chart; with --terminal the terminal window is open as well.
//
// Prints the resident memory and the heap in use every --every seconds and at every
// whole minute, the value requests made, and at the end: the reference, what the
// first minute took from the start; after the first minute the growth a minute (the
// slope fitted through the minute samples) and the highest rise over the first
// minute's level, each also as a ratio to the reference; and a verdict. Memory is
// flat when, for the resident size and for the heap, the growth a minute after the
// first minute is at most 5 % of the reference and the highest rise at most 10 % of
// it (a reference under 1 MB counts as 1 MB). A deep trend still filling up grows
// the memory by what its points hold (84 values and a time each): then the figures
// are given with and without those points too, and the verdict is on the latter.
//
//   QT_QPA_PLATFORM=offscreen bench_qx7m_soak [--minutes N] [--depth N] [--every N]
//                                             [--view map|table|chart] [--terminal]
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "common/Messages.h"
#include "console/Korvex.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/TermFrm.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "ProcMemory.h" // bench

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("Minutes of reading (default 5)."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("depth"), QStringLiteral("Trend depth, 0 = trend off (default 1000)."),
                      QStringLiteral("n"), QStringLiteral("1000")});
    parser.addOption({QStringLiteral("every"), QStringLiteral("Report every n seconds as well (default 60)."),
                      QStringLiteral("n"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("terminal"), QStringLiteral("Keep the terminal window open.")});
    parser.addOption({QStringLiteral("view"),
                      QStringLiteral("The parameter page's tab in sight: map, table or chart (default map; table and "
                                     "chart need the trend on)."),
                      QStringLiteral("tab"), QStringLiteral("map")});
    parser.process(app);
    const int minutes = std::max(2, parser.value(QStringLiteral("minutes")).toInt());
    const int depth = std::clamp(parser.value(QStringLiteral("depth")).toInt(), 0, 100000);
    const int every = std::max(1, parser.value(QStringLiteral("every")).toInt());
    const bool terminal = parser.isSet(QStringLiteral("terminal"));
    const QString view = parser.value(QStringLiteral("view"));
    const int tab = view == QLatin1String("chart") ? 2 : view == QLatin1String("table") ? 1 : 0;

    QTemporaryDir dir;
    KorvexIni::SetFileName(dir.filePath(QStringLiteral("Korvex.INI")));
    dlg::Responder answers;   // no box is expected; any would be answered and counted

    emu::Options o;
    o.model = emu::Model::QX7M;
    o.number = QStringLiteral("12345678");
    emu::MeterEmulator meter(o);
    if (!meter.listenTcp()) {
        std::fprintf(stderr, "bench_qx7m_soak: no loopback TCP\n");
        return 1;
    }
    const quint8 codes[4] = {0x11, 0x07, 0x12, 0x13};
    for (int s = 0; s < 4; ++s)
        meter.device().setFormulaCode(s, codes[s]);

    Korvex::CreateForms();
    StartForm->Timer2->stop();
    DopSetForm->PeriodEdt->setValue(10);
    DopSetForm->RepratsEdt->setValue(2);
    TConnectForm &c = *ConnectForm;
    c.SetModelIndex(9);
    c.SetConnectionKind(common::LinkKind::Tcp);
    c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
    c.TCPPort_Number->setValue(meter.tcpPort());
    c.TimeOutEdt->setValue(200);
    c.SetNetAddrValue(0x12345678);
    c.btnConnectClick();
    if (!c.Connected() || !c.Link()->StartDeviceSession(9)) {
        std::fprintf(stderr, "bench_qx7m_soak: no session\n");
        return 1;
    }

    QX7M_Form->menu_Btn->click();
    TStatQX7M_Form *w = StatQX7M_Form;
    w->PageControl->setCurrentIndex(0);
    w->TrendLengthEdt->setValue(std::max(1, depth));
    w->TrendActiveChk->setChecked(depth > 0);
    w->TrendActiveChkClick();
    w->PageControl1->setCurrentIndex(depth > 0 ? tab : 0);
    w->RepeatBtn->click();
    w->ReadFromQX7Btn->click();

    if (terminal)
        TermForm->show();

    int polls = 0;
    QObject::connect(c.Link(), &TLinkPort::SentLogged, [&polls](const QByteArray &f) {
        if (f.size() > 5 && quint8(f.at(4)) == 0x10 && quint8(f.at(5)) == 0x00)
            ++polls;   // value requests
    });

    std::printf("QX-7M settings window, cyclic read of 4 heat systems, trend %s, in sight \"%s\", terminal %s, "
                "%d minutes\n",
                depth > 0 ? qPrintable(QStringLiteral("depth %1").arg(depth)) : "off",
                qPrintable(w->PageControl1->tabText(w->PageControl1->currentIndex())), terminal ? "open" : "hidden",
                minutes);
    struct Sample
    {
        double minute;
        long resident, heap;
        int points;   // trend points of each series
    };
    // What the trend's points themselves hold: 84 values and a time, 8 bytes each.
    constexpr double pointKb = (StatQX7M_Frm::SeriesCount + 1) * 8 / 1024.0;
    std::vector<Sample> minuteSamples;   // at the start and at every whole minute
    QElapsedTimer t;
    t.start();
    minuteSamples.push_back({0.0, bench::residentKb(), bench::heapKb(), w->Trend().Count()});
    int nextPrint = every, nextMinute = 1;
    while (nextMinute <= minutes) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const qint64 ms = t.elapsed();
        const bool minuteDue = ms >= qint64(nextMinute) * 60000;
        const bool printDue = ms >= qint64(nextPrint) * 1000;
        if (!minuteDue && !printDue)
            continue;
        const Sample now{double(ms) / 60000.0, bench::residentKb(), bench::heapKb(), w->Trend().Count()};
        if (minuteDue) {
            minuteSamples.push_back(now);
            ++nextMinute;
        }
        while (nextPrint * 1000 <= ms)
            nextPrint += every;
        std::printf("minute %5.2f  resident %7.1f MB  heap %7.1f MB  value requests %8d  trend points %6d\n",
                    now.minute, now.resident / 1024.0, now.heap / 1024.0, polls, now.points);
        std::fflush(stdout);
    }
    // A trend that filled after the first minute grew the memory by its points: the
    // verdict takes them off.
    const bool filling = minuteSamples.back().points > minuteSamples[1].points;
    std::printf("trend points held: %d of at most %d%s\n", w->Trend().Count(), depth > 0 ? depth + 1 : 0,
                filling ? qPrintable(QStringLiteral(", %1 KB each (%2 KB after the first minute)")
                                         .arg(pointKb, 0, 'f', 2)
                                         .arg((minuteSamples.back().points - minuteSamples[1].points) * pointKb,
                                              0, 'f', 0))
                        : "");

    // The growth after the first minute: the least-squares slope through the minute
    // samples from minute 1 on, and the highest sample above minute 1's.
    struct Trend
    {
        double reference, perMinute, highest;
    };
    const auto trendOf = [&minuteSamples, pointKb](long Sample::*field, bool lessPoints) {
        const auto y = [&](const Sample &v) { return double(v.*field) - (lessPoints ? v.points * pointKb : 0.0); };
        const double first = y(minuteSamples[1]);
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, highest = 0;
        for (size_t i = 1; i < minuteSamples.size(); ++i) {
            const double x = minuteSamples[i].minute, v = y(minuteSamples[i]);
            n += 1;
            sx += x;
            sy += v;
            sxx += x * x;
            sxy += x * v;
            highest = std::max(highest, v - first);
        }
        const double den = n * sxx - sx * sx;
        return Trend{first - y(minuteSamples[0]), den > 0 ? (n * sxy - sx * sy) / den : 0.0, highest};
    };
    const auto flat = [](const Trend &tr) {
        const double ref = std::max(tr.reference, 1024.0);
        return tr.perMinute <= 0.05 * ref && tr.highest <= 0.10 * ref;
    };
    const auto ratio = [](double v, const Trend &tr) { return v / std::max(1.0, tr.reference); };
    const auto row = [&ratio](const char *name, const Trend &tr) {
        std::printf("%-30s %+10.0f KB %+12.0f KB %6.3f %+12.0f KB %6.3f\n", name, tr.reference, tr.perMinute,
                    ratio(tr.perMinute, tr), tr.highest, ratio(tr.highest, tr));
    };
    std::printf("\n%-30s %13s %23s %23s\n", "", "first minute", "after it, a minute", "after it, highest rise");
    const Trend resident = trendOf(&Sample::resident, false), heap = trendOf(&Sample::heap, false);
    row("resident", resident);
    row("heap", heap);
    Trend residentLess = resident, heapLess = heap;
    if (filling) {
        residentLess = trendOf(&Sample::resident, true);
        heapLess = trendOf(&Sample::heap, true);
        row("resident less the trend points", residentLess);
        row("heap less the trend points", heapLess);
    }
    std::printf("(the first minute's growth from the start is the reference; the ratios are against it)\n");
    const bool residentFlat = flat(residentLess), heapFlat = flat(heapLess);
    const char *less = filling ? " (less the points the trend took on)" : "";
    if (residentFlat && heapFlat)
        std::printf("memory is flat after the first minute%s\n", less);
    else
        std::printf("memory is NOT flat after the first minute%s: %s grows\n", less,
                    !residentFlat && !heapFlat ? "the resident size and the heap"
                    : !residentFlat            ? "the resident size"
                                               : "the heap");
    Korvex::FreeForms();
    KorvexIni::Reset();
    return 0;
}
