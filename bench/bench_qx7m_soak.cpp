// Memory of a long cyclic read in the QX-7M settings window: the console's windows
// as the main block makes them (offscreen), an emulated QX-7M with four heat systems
// over loopback TCP, the settings window on "Параметры тепловых систем" with
// "Циклическое чтение" down, the poll at its fastest, for minutes. The trend runs at
// the depth given (0: off).
//
// Prints the resident memory and the heap in use every --every seconds, the polls
// made, and at the end the growth after the first minute (the reference: the memory
// the first minute took, from the start) in KB a minute and as a ratio to that
// first minute's growth. A flat run prints a ratio near 0.
//
//   QT_QPA_PLATFORM=offscreen bench_qx7m_soak [--minutes N] [--depth N] [--every N]
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "common/Messages.h"
#include "console/Korvex.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7M_Frm.h"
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

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("minutes"), QStringLiteral("Minutes of reading (default 5)."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("depth"), QStringLiteral("Trend depth, 0 = trend off (default 1000)."),
                      QStringLiteral("n"), QStringLiteral("1000")});
    parser.addOption({QStringLiteral("every"), QStringLiteral("Report every n seconds (default 30)."),
                      QStringLiteral("n"), QStringLiteral("30")});
    parser.process(app);
    const int minutes = std::max(2, parser.value(QStringLiteral("minutes")).toInt());
    const int depth = std::clamp(parser.value(QStringLiteral("depth")).toInt(), 0, 100000);
    const int every = std::max(1, parser.value(QStringLiteral("every")).toInt());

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
    w->RepeatBtn->click();
    w->ReadFromQX7Btn->click();

    int polls = 0;
    QObject::connect(c.Link(), &TLinkPort::SentLogged, [&polls](const QByteArray &f) {
        if (f.size() > 5 && quint8(f.at(4)) == 0x10 && quint8(f.at(5)) == 0x00)
            ++polls;   // value requests
    });

    std::printf("QX-7M settings window, cyclic read of 4 heat systems, trend %s, %d minutes\n",
                depth > 0 ? qPrintable(QStringLiteral("depth %1").arg(depth)) : "off", minutes);
    QElapsedTimer t;
    t.start();
    const long residentStart = bench::residentKb(), heapStart = bench::heapKb();
    long residentMinute = -1, heapMinute = -1;
    int next = every;
    while (t.elapsed() < qint64(minutes) * 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const int second = int(t.elapsed() / 1000);
        if (residentMinute < 0 && second >= 60) {
            residentMinute = bench::residentKb();
            heapMinute = bench::heapKb();
        }
        if (second >= next) {
            next += every;
            std::printf("second %5d  resident %7.1f MB  heap %7.1f MB  value requests %8d\n", second,
                        bench::residentKb() / 1024.0, bench::heapKb() / 1024.0, polls);
            std::fflush(stdout);
        }
    }
    const long residentEnd = bench::residentKb(), heapEnd = bench::heapKb();
    const double rest = minutes - 1;
    const double firstMinute = double(std::max(1L, heapMinute - heapStart));
    const double perMinute = double(heapEnd - heapMinute) / rest;
    std::printf("\nfirst minute: resident %+.0f KB, heap %+.0f KB (the reference)\n",
                double(residentMinute - residentStart), double(heapMinute - heapStart));
    std::printf("after it: resident %+.0f KB a minute, heap %+.0f KB a minute\n",
                double(residentEnd - residentMinute) / rest, perMinute);
    std::printf("heap growth a minute after the first minute against the first minute's: %.3f\n",
                perMinute / firstMinute);
    Korvex::FreeForms();
    KorvexIni::Reset();
    return 0;
}
