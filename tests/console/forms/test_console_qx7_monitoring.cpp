// The QX-7 settings window's monitoring pages and measurement run as the console
// runs them against the meter emulator over loopback TCP: the value table with its
// limits, state rows and colours, the trend with its curves and slice cursor, the
// monitor log and memo, the ADC lines and log, and the measurement run's frames,
// results, edits and copy into the computed table. Expectations are worked out here
// from the device's tables, frames and formats.
#include <QtTest>

#include "common/CodePages.h"
#include "common/LinkKind.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/Korvex.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/StatQX7MonChart.h"
#include "console/forms/StatQX7MonRun.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MStrGrid.h"
#include "console/widgets/MyTable.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "emulator/PanelQX7Mon.h"
#include "tests/common/TimeScale.h"
#include "tests/console/QX7SessionRig.h"
#include "tests/console/ShownWhole.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>

namespace {

QByteArray withCheckWord(QByteArray f)
{
    quint8 x = 0, s = 0;
    for (char c : f) {
        x ^= quint8(c);
        s = quint8(s + quint8(c));
    }
    return f + char(x) + char(s);
}

// A command block of the meter 12345678 with no data: address, command, nine zeros.
QByteArray plainFrame(quint8 command)
{
    return withCheckWord(QByteArray::fromHex("78563412") + char(command) + QByteArray(9, '\0'));
}

QByteArray floatBytes(float v)
{
    return QByteArray(reinterpret_cast<const char *>(&v), 4);
}

QString fmt(const char *f, const QVariantList &args)
{
    return common::Format(QString::fromUtf8(f), args);
}

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = common::fromCp1251(f.readAll());
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

// The ADC line of a sample from the page's formulas, with the flow channel's memory
// (previous half periods, reference code, spread) kept between calls; voltages in
// microvolts, F from UG.
struct TAdcModel
{
    double refCode = 0;
    double e[2] = {0, 0}, v[2] = {0, 0};
    double sum = 0, sumSq = 0;
    int count = 0;

    QString line(int seq, const QList<int> &codes, int flag)
    {
        QString out = QString::number(seq) + QLatin1Char('\t');
        for (int c = 1; c <= 12; ++c) {
            const int code = qint16(codes.at(c - 1));
            double volts = double(code) * 256 / 8388608 * 2500;
            volts = (c == 1 || c == 11 || c == 12) ? volts * 1000 / 870.4 : volts / 4;
            out += fmt("%f\t", {volts});
            if (c == 1) {
                const double ref = refCode > 1000 ? refCode : 1000;
                const double ei = double(float(double(code) / ref / 16));
                const int p = seq & 1;
                const double g = p == 1 ? (ei - e[0]) / 2 : -(ei - e[1]) / 2;
                const double m = p == 1 ? (volts + v[0]) / 2 : (volts + v[1]) / 2;
                e[p] = ei;
                v[p] = double(float(volts));
                const double f = volts > 0 ? volts / 2872.16 * 100 : volts / -2872.24 * 100;
                out += fmt("%7.0f\t%7.0f\t%7.2f\t", {m, g * 1000000, f});
            } else if (c == 2) {
                refCode = double(quint16(codes.at(1)));
                sum += volts;
                ++count;
                const double mean = sum / count;
                sumSq += (mean - volts) * (mean - volts);
                out += fmt("%5.2g\t", {count == 1 ? 0.0 : std::sqrt(sumSq / (count - 1))});
            }
        }
        return out + QString::number(flag) + QLatin1Char('\t');
    }
};

} // namespace

class TestConsoleQX7Monitoring : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    TStatQX7Form *w() { return QX7_Form->SettingsForm(); }
    emu::Device &device() { return m_emu->device(); }

    // The session with the emulated QX-7 calculator, its model read.
    void open()
    {
        TQX7SessionRig::open();
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"), qxt::scaled(5000));
    }

    // "Мониторинг значений", then the limits read on "Таблица значений параметров".
    void monitorWithLimits()
    {
        QX7_Form->NMonitorClick();
        QVERIFY(w()->isVisible());
        QCOMPARE(w()->ActivePage(), int(TQX7SettingsView::pgMon));
        w()->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w()->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(10000));
        QCOMPARE(panel()->Operation(), int(QX7Panel::opMonitor));
    }

    // The poll's clock: each cycle's values request takes the next step, which sets
    // the time and the values G1 and t1 answer with. The first request with no step
    // left finds the cycles before it ended and the next not begun: the axis is taken
    // there.
    struct TStep
    {
        int seconds;   // after m_t0
        float g1, t1;
    };
    struct TAxis
    {
        bool automatic = false;
        qint64 first = -1, last = -1;   // ms after m_t0
    };
    QDateTime m_t0 = QDateTime(QDate(2026, 3, 10), QTime(10, 0, 0));
    QDateTime m_now;
    QList<TStep> m_steps;
    bool m_axisWanted = false;
    TAxis m_axis;

    void runClock()
    {
        m_now = m_t0;
        QX7Panel::SetClock([this] { return m_now; });
    }
    TAxis axisNow()
    {
        auto *axis = qobject_cast<QDateTimeAxis *>(w()->MonChart->chart()->axes(Qt::Horizontal).value(0));
        if (!axis)
            return {};
        return {w()->TrendAxisAutomatic(), m_t0.msecsTo(axis->min()), m_t0.msecsTo(axis->max())};
    }
    void stepClockOnValueRequests()
    {
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, this, [this](const QByteArray &f) {
            if (quint8(f.at(4)) != 0x7B)
                return;
            if (!m_steps.isEmpty()) {
                const TStep s = m_steps.takeFirst();
                m_now = m_t0.addSecs(s.seconds);
                emu::setQx7MonitorValue(device(), 1, s.g1);
                emu::setQx7MonitorValue(device(), 4, s.t1);
            } else if (m_axisWanted) {
                m_axis = axisNow();
                m_axisWanted = false;
            }
        });
    }
    // The steps given run; then the axis as the cycle of the last one left it.
    void runSteps(const QList<TStep> &steps)
    {
        m_steps += steps;
        m_axisWanted = true;
        QTRY_VERIFY_WITH_TIMEOUT(!m_axisWanted, qxt::scaled(10000));
    }
    // The axis is automatic or not and spans first .. last seconds after m_t0.
    static bool axisIs(const TAxis &axis, bool automatic, int first, int last)
    {
        const bool ok = axis.automatic == automatic && qAbs(axis.first - 1000 * first) <= 1
                        && qAbs(axis.last - 1000 * last) <= 1;
        if (!ok)
            qWarning("axis %s %lld .. %lld ms", axis.automatic ? "automatic" : "fixed", axis.first, axis.last);
        return ok;
    }

    QStringList colours(int col, int row)
    {
        QColor font(1, 2, 3), brush(1, 2, 3);
        w()->PGrid->OnGetColorCell(w()->PGrid, col, row, font, brush);
        return {font.name(), brush.name()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
        common::SetDecimalSeparator(QLatin1Char('.'));
    }
    void cleanup()
    {
        QX7Panel::ResetClock();
        m_steps.clear();
        QX7_Frm::ProgramFolder.clear();
        if (StartForm)
            Korvex::FreeForms();
        m_emu.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // t1 within 1.0 .. 160.0, then over it on the next tick; the state words' rows;
    // every cell whole.
    void valueTable()
    {
        open();
        device().setOldParam(56, floatBytes(1.0f));     // t1: lower and upper limit
        device().setOldParam(57, floatBytes(160.0f));
        emu::setQx7MonitorValue(device(), 4, 65.0f);
        // word 1: bit 2 (forward pipe empty), bit 8 (current below), bit 16 (shunting)
        emu::setQx7StateWord1(device(), 0x10104);
        // word 2: bits 0, 5, 12, 20, 23 and 31, beyond what a single float holds whole
        emu::setQx7StateWord2(device(), 0x80901021u);
        monitorWithLimits();
        TStatQX7Form *f = w();
        QCOMPARE(f->PGrid->Cells(2, 4), QStringLiteral("   1.00"));
        QCOMPARE(f->PGrid->Cells(3, 4), QStringLiteral(" 160.00"));
        QCOMPARE(f->PGrid->Cells(2, 3), QString());   // G3 has no lower limit
        QCOMPARE(f->PGrid->Cells(1, 4), QStringLiteral(" 65.0000"));
        QCOMPARE(f->PGrid->Cells(4, 4), QStringLiteral("Норма"));
        QCOMPARE(colours(4, 4), (QStringList{QStringLiteral("#000000"), QStringLiteral("#ffffff")}));
        QCOMPARE(colours(0, 0), (QStringList{QStringLiteral("#800000"), QStringLiteral("#010203")}));
        QCOMPARE(colours(2, 4).first(), QStringLiteral("#000000"));

        emu::setQx7MonitorValue(device(), 4, 170.0f);
        QTRY_COMPARE_WITH_TIMEOUT(f->PGrid->Cells(4, 4), QStringLiteral("> макс"), qxt::scaled(5000));
        QCOMPARE(f->PGrid->Cells(1, 4), QStringLiteral("170.0000"));
        QCOMPARE(colours(1, 4), (QStringList{QStringLiteral("#ffffff"), QStringLiteral("#ff0000")}));
        emu::setQx7MonitorValue(device(), 4, 0.5f);
        QTRY_COMPARE_WITH_TIMEOUT(f->PGrid->Cells(4, 4), QStringLiteral("< мин"), qxt::scaled(5000));
        QCOMPARE(colours(4, 4), (QStringList{QStringLiteral("#ffff00"), QStringLiteral("#ff0000")}));

        // row, its text, alarm (black on yellow) or not (black on white)
        const struct { int row; const char *text; bool alarm; } rows[] = {
            {19, "Пустая", true},      {20, "Заполн", false},   {21, "I < допуст", true}, {22, "Норма", false},
            {23, "Нет", false},        {25, "Исправн", false},  {17, "Нет", false},       {18, "Нет", false},
            {27, "Off", false},        {28, "On", true},        {29, "Ошибка", true},     {30, "Ош.чтения", true},
            {31, "Исправн.", false},   {32, "Ошибка", true},    {33, "Ошибка", true}};
        for (const auto &r : rows) {
            const QString what = QString::number(r.row);
            QVERIFY2(f->PGrid->Cells(1, r.row) == QString::fromUtf8(r.text), qPrintable(what));
            QVERIFY2(f->PGrid->Cells(4, r.row) == QString::fromUtf8(r.text), qPrintable(what));
            const QStringList expected = {QStringLiteral("#000000"),
                                          r.alarm ? QStringLiteral("#ffff00") : QStringLiteral("#ffffff")};
            QVERIFY2(colours(4, r.row) == expected, qPrintable(what));
        }
        // at the window's size (850 wide, or as wide as the screen has room for) every
        // name and value is whole and in sight
        const int frame = f->frameGeometry().width() - f->width();
        QCOMPARE(f->width(), qMin(850, ctk::areaOf(f).width() - frame));
        int width = 0;
        for (int c = 0; c < f->PGrid->ColCount(); ++c) {
            width += f->PGrid->ColWidths(c);
            for (int r = 0; r < f->PGrid->RowCount(); ++r)
                QVERIFY2(!f->PGrid->CellTextCut(c, r), qPrintable(f->PGrid->Cells(c, r)));
        }
        QVERIFY(width <= f->PGrid->viewport()->width());
    }

    // The trend: one curve per channel with its colour, the curves chosen in the
    // check list, the visible width, and the slice cursor, which neither draws the
    // chart again nor touches its series.
    void trendAndSlice()
    {
        open();
        for (int k = 1; k <= 16; ++k)
            emu::setQx7MonitorValue(device(), k, 10.0f * float(k) + 0.125f);
        monitorWithLimits();
        TStatQX7Form *f = w();
        QVERIFY(f->PageControl1->isTabVisible(TQX7SettingsView::pgMonGraph));
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgMonGraph);
        // the axis spans two minutes from the window's start until the time passes
        // its end; then the poll makes it automatic
        QVERIFY(!f->TrendAxisAutomatic());
        // its end, in the poll's date-time of days, is two minutes after the window was made
        const double minute = 1.0 / 1440;
        const double end = f->TrendAxisMaximum() - QX7Panel::NowInDays();
        QVERIFY2(end > minute && end <= 2 * minute, qPrintable(QString::number(end / minute)));
        f->SetTrendAxisAutomatic();
        QTRY_VERIFY_WITH_TIMEOUT(f->Trend().Series[0].Points.size() >= 3, qxt::scaled(10000));
        panel()->SetOperation(QX7Panel::opIdle);   // the trend stands still from here
        QTRY_COMPARE_WITH_TIMEOUT(f->MonSeries(1)->count(), int(f->Trend().Series[0].Points.size()), qxt::scaled(3000));

        QCOMPARE(f->CheckListBox1->count(), 16);
        QCOMPARE(f->CheckListBox1->item(13)->text(), QStringLiteral("tпр"));
        QVERIFY(!f->MonChart->chart()->legend()->isVisible());
        const QList<QColor> colours = {QColor(128, 0, 0), QColor(255, 0, 255), QColor(0, 0, 0), QColor(51, 153, 255),
                                       QColor(255, 0, 0)};
        for (int k = 1; k <= 5; ++k) {
            QCOMPARE(f->MonSeries(k)->pen().color(), colours.at(k - 1));
            QCOMPARE(f->MonSeries(k)->pen().width(), 2);
            QCOMPARE(f->MonSeries(k)->name(), f->CheckListBox1->item(k - 1)->text());
        }
        auto *axis = qobject_cast<QDateTimeAxis *>(f->MonChart->chart()->axes(Qt::Horizontal).value(0));
        QVERIFY(axis);
        QCOMPARE(axis->format(), QStringLiteral("hh:mm:ss"));
        const QList<QPointF> stored = f->Trend().Series[3].Points;
        QCOMPARE(stored.first().y(), double(40.125f));

        // G1 and G2 not ticked: the slice follows G3, the first curve ticked
        f->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
        f->CheckListBox1->item(1)->setCheckState(Qt::Unchecked);
        QVERIFY(!f->MonSeries(1)->isVisible() && f->MonSeries(3)->isVisible());
        QVERIFY(!f->Trend().Series[1].Active);

        QCoreApplication::processEvents();
        f->SliceOverlay()->repaint();
        const int renders = f->SliceOverlay()->Renders;
        QList<QList<QPointF>> before;
        for (int k = 1; k <= 16; ++k)
            before << f->MonSeries(k)->points();
        const QList<QPointF> &g3 = f->Trend().Series[2].Points;
        const QPointF between = f->MonChart->chart()->mapToPosition(f->MonSeries(3)->at(1), f->MonSeries(3));
        const QPointF next = f->MonChart->chart()->mapToPosition(f->MonSeries(3)->at(2), f->MonSeries(3));
        const QPoint at(int((between.x() + next.x()) / 2), int(between.y()));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), f->MonChart->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f->MonChart->viewport(), &move);
        f->SliceOverlay()->repaint();
        QCOMPARE(f->SliceOverlay()->Renders, renders);
        for (int k = 1; k <= 16; ++k)
            QCOMPARE(f->MonSeries(k)->points(), before.at(k - 1));
        const QStringList texts = f->SliceTexts();
        QCOMPARE(texts.size(), 1 + 14);
        QVERIFY(texts.first().contains(QLatin1Char(':')));
        for (int k = 3; k <= 16; ++k) {
            const QList<QPointF> &samples = f->Trend().Series[size_t(k - 1)].Points;
            QCOMPARE(texts.at(k - 2), fmt("%s %9.5f %s", {f->MonSeries(k)->name(), samples.at(1).y(),
                                                          f->Trend().Series[size_t(k - 1)].Unit}));
        }
        QCOMPARE(texts.at(1), QStringLiteral("G3  30.12500 м3/ч"));
        QVERIFY(g3.size() >= 3);

        // "Ширина видимого тренда": the axis fixed from its start to two minutes on
        const QDateTime start = axis->min();
        f->Period->setValue(2);
        QVERIFY(!f->TrendAxisAutomatic());
        QCOMPARE(axis->min(), start);
        QCOMPARE(start.msecsTo(axis->max()), 120000);
        // the poll's time past the end makes it automatic again
        f->SetTrendAxisAutomatic();
        QVERIFY(f->TrendAxisAutomatic());
    }

    // The time axis on the poll's clock: two minutes from the window's making while
    // the time has not passed them, then automatic over the points; a new width fixes
    // it from its start until the poll passes its end, and on the cycle after that
    // the points older than the width go. The slice between two samples shows each
    // curve's value at the cursor's place between them.
    void trendAxisAndSliceOnTheClock()
    {
        runClock();
        open();
        stepClockOnValueRequests();
        TStatQX7Form *f = w();
        m_steps = {{25, 10, 100}, {50, 20, 90}, {75, 40, 70}, {100, 80, 40}};
        monitorWithLimits();
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgMonGraph);
        runSteps({});
        QVERIFY(axisIs(m_axis, false, 0, 120));
        QCOMPARE(f->Trend().Series[0].Points.first().y(), 10.0);

        // past the two minutes: automatic, over the points from the first on
        runSteps({{125, 160, 0}});
        QVERIFY(axisIs(m_axis, true, 25, 125));

        // width 2: fixed from the axis' start; the poll past its end makes it
        // automatic again with nothing trimmed, then each cycle trims
        f->Period->setValue(2);
        QVERIFY(axisIs(axisNow(), false, 25, 145));
        runSteps({});
        QVERIFY(axisIs(m_axis, false, 25, 145));
        runSteps({{150, 1, 1}});
        QVERIFY(axisIs(m_axis, true, 25, 150));
        runSteps({{175, 1, 1}});
        QVERIFY(axisIs(m_axis, true, 75, 175));   // 25 and 50 are not after 175 - 120
        const double minute = 1.0 / 1440;
        for (int k = 1; k <= 16; ++k) {
            const QList<QPointF> &p = f->Trend().Series[size_t(k - 1)].Points;
            QVERIFY(!p.isEmpty());
            QVERIFY2(p.first().x() > QX7Panel::NowInDays() - 2 * minute, qPrintable(QString::number(k)));
        }

        // the slice a quarter of the way from the sample at 100 s to the one at 125 s
        panel()->SetOperation(QX7Panel::opIdle);
        QTRY_COMPARE_WITH_TIMEOUT(f->MonSeries(1)->count(), int(f->Trend().Series[0].Points.size()), qxt::scaled(3000));
        QCoreApplication::processEvents();
        QLineSeries *g1 = f->MonSeries(1);
        // idle cycles between the steps repeat a sample's time: the pair is the last
        // point at 100 s and the first at 125 s
        const auto isAt = [&](int i, int seconds) {
            return qAbs(g1->at(i).x() - double(m_t0.addSecs(seconds).toMSecsSinceEpoch())) <= 1;
        };
        int i1 = 0;
        while (i1 < g1->count() && !isAt(i1, 125))
            ++i1;
        const int i0 = i1 - 1;
        QVERIFY(i0 >= 0 && isAt(i0, 100));
        QChart *chart = f->MonChart->chart();
        const double x0 = chart->mapToPosition(g1->at(i0), g1).x(), x1 = chart->mapToPosition(g1->at(i1), g1).x();
        QVERIFY2(x1 - x0 > 20, qPrintable(QString::number(x1 - x0)));
        const QPoint at(int(std::lround(x0 + (x1 - x0) / 4)), int(chart->plotArea().center().y()));
        const auto moveTo = [&](const QPoint &pos) {
            QMouseEvent move(QEvent::MouseMove, QPointF(pos), f->MonChart->viewport()->mapToGlobal(QPointF(pos)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f->MonChart->viewport(), &move);
            f->SliceOverlay()->repaint();
        };
        moveTo(at);
        const double frac = (at.x() - x0) / (x1 - x0);
        QStringList texts = f->SliceTexts();
        QCOMPARE(texts.size(), 1 + 16);
        // 100 s + a quarter of 25 s: 10:01:46 and a fraction
        QVERIFY2(texts.at(0).endsWith(QStringLiteral(" 10:01:46")), qPrintable(texts.at(0)));
        QCOMPARE(texts.at(1), fmt("%s %9.5f %s", {QStringLiteral("G1"), double(float(80 + frac * 80)), QStringLiteral("м3/ч")}));
        QCOMPARE(texts.at(4), fmt("%s %9.5f %s", {QStringLiteral("t1"), double(float(40 - frac * 40)), QStringLiteral("°C")}));
        // about 100 and 30, a pixel's worth at most from them
        const double pixel = 1 / (x1 - x0);
        QVERIFY(qAbs(double(f->Trend().Slice[0]) - 100) <= 80 * pixel);
        QVERIFY(qAbs(double(f->Trend().Slice[3]) - 30) <= 40 * pixel);
        QCOMPARE(double(f->Trend().Slice[1]), f->Trend().Series[1].Points.first().y());   // G2 stays as sent
        // the cursor left of the plot: no time, the values as they were
        const QStringList before = texts.mid(1);
        moveTo(QPoint(int(chart->plotArea().left()) - 3, at.y()));
        texts = f->SliceTexts();
        QCOMPARE(texts, before);
    }

    // "Мониторинг параметров" logged: the file's header, then the cycle's values.
    void monitorLogAndMemo()
    {
        open();
        const float values[16] = {12.5f, 3.25f, 7, 65.5f, 40.2f, 12, 20, 5.5f, 4.75f, 1, 0.123456f, 0, 0, 95.5f, 0, 0};
        for (int k = 1; k <= 16; ++k)
            emu::setQx7MonitorValue(device(), k, values[k - 1]);
        QX7_Form->NMonitorClick();
        TStatQX7Form *f = w();
        QX7_Frm::ProgramFolder = m_dir.path() + QLatin1Char('/');
        for (int i = 1; i <= 1025; ++i)
            f->AddMonitorLine(QStringLiteral("old %1").arg(i));
        f->RbCheckBox4->setChecked(true);
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgMonTable);
        QCOMPARE(panel()->Operation(), int(QX7Panel::opMonitor));
        const QString log = m_dir.filePath(QStringLiteral("Monitor_12345678.mon"));
        QTRY_VERIFY_WITH_TIMEOUT(fileLines(log).size() >= 3, qxt::scaled(10000));
        f->RbCheckBox4->setChecked(false);
        const QStringList lines = fileLines(log);
        QCOMPARE(lines.first(),
                 QStringLiteral(" Дата       Время        G1,т/ч        G2,т/ч      t1,град.С     t2,град.С     "
                                "tx,град.С      P1,атм        P2,атм       W,ГКал/ч      Tпр,град.С"));
        // G1 "%8.2f", G2 "%8.2f", t1 "        %5.1f", t2 "  %5.1f", tx "        %5.1f\t",
        // P1 "%8.2f", P2 "       %8.2f", W "%9.5f", tпр "        %8.1f", each with a tab
        const QString values0 = QStringLiteral("   12.50\t    3.25\t         65.5\t   40.2\t         12.0\t\t    5.50\t"
                                               "           4.75\t  0.12346\t            95.5\t");
        const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d   \\d\\d:\\d\\d:\\d\\d      $"));
        for (int i = 1; i < lines.size(); ++i) {
            QVERIFY2(lines.at(i).endsWith(values0), qPrintable(lines.at(i)));
            QVERIFY2(stamp.match(lines.at(i).left(lines.at(i).size() - values0.size())).hasMatch(),
                     qPrintable(lines.at(i)));
        }
        // the memo keeps its 1025 lines: the oldest went for the cycle's lines
        QCOMPARE(f->Memo2->blockCount(), 1025);
        QVERIFY(f->Memo2->document()->lastBlock().text().endsWith(values0));
        QVERIFY(!f->Memo2->document()->firstBlock().text().endsWith(QStringLiteral("old 1")));
    }

    // "Со скроллингом" ticked: the memo follows the newest line; clear: the view
    // stays where it is, at the end as well as further up.
    void monitorMemoScrolling()
    {
        open();
        QX7_Form->NMonitorClick();
        TStatQX7Form *f = w();
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgMonTable);
        panel()->SetOperation(QX7Panel::opIdle);   // the lines come from here only
        QScrollBar *bar = f->Memo2->verticalScrollBar();
        const auto add = [f](int from, int to) {
            for (int i = from; i <= to; ++i)
                f->AddMonitorLine(QStringLiteral("line %1").arg(i));
            QCoreApplication::processEvents();
        };
        add(1, 100);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());

        f->RbCheckBox2->setChecked(false);
        const int end = bar->value();
        add(101, 120);
        QVERIFY(bar->maximum() > end);
        QCOMPARE(bar->value(), end);
        bar->setValue(10);
        add(121, 130);
        QCOMPARE(bar->value(), 10);
        QVERIFY(f->Memo2->document()->findBlockByNumber(10).text().endsWith(QStringLiteral("line 11")));

        f->RbCheckBox2->setChecked(true);
        add(131, 131);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(f->Memo2->blockCount(), 131);
    }

    // "Коды АЦП": each sequence byte twice; the first sample only starts the count,
    // a repeated byte makes no line; the log's header and lines.
    void adcPage()
    {
        open();
        emu::setQx7AdcRepeat(device(), 2);
        const QList<int> codes = {0x0200, 0x0500, 0x0100, 0x00AB, 0x1234, 0x0F00, 0x0010, 0x7FFF,
                                  0x8000, 0xFFFF, 0x0001, 0x0300};
        for (int c = 1; c <= 12; ++c)
            emu::setQx7AdcCode(device(), c, quint16(codes.at(c - 1)));
        QX7_Form->NMonitorClick();
        TStatQX7Form *f = w();
        QX7_Frm::ProgramFolder = m_dir.path() + QLatin1Char('/');
        f->RbCheckBox1->setChecked(true);
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgADC);
        QTRY_VERIFY_WITH_TIMEOUT(f->Memo1->blockCount() >= 2 && !f->Memo1->toPlainText().isEmpty(), qxt::scaled(10000));
        f->RbCheckBox1->setChecked(false);
        panel()->SetOperation(QX7Panel::opIdle);
        const QStringList memo = f->Memo1->toPlainText().split(QLatin1Char('\n'));
        TAdcModel model;
        QCOMPARE(memo.at(0), model.line(2, codes, 0));   // sequence 1 started the count
        QCOMPARE(memo.at(1), model.line(3, codes, 0));   // each byte once
        QCOMPARE(memo.at(0).split(QLatin1Char('\t')).size(), 18 + 1);
        QVERIFY(memo.at(0).contains(QStringLiteral("\t4.88\t")));   // tоп 0x0100: 65536 / 8388608 x 2500 / 4
        const QString log = m_dir.filePath(QStringLiteral("ADC_12345678.mon"));
        const QStringList lines = fileLines(log);
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines.at(0), QStringLiteral("№     \tUG  \tUGo  \tGi  \tF,%  \tIG  \ts  \ttоп  \tt1  \tt2  \tt3  \t"
                                             "tпр  \tP1  \tP2  \tta  \tДПТа  \tДПТ  \tПТ"));
        QCOMPARE(lines.at(1), memo.at(0));
        QCOMPARE(lines.at(2), memo.at(1));
        // the voltages in hexadecimal: u and $FFFF00
        f->MMvoltBox->setChecked(false);
        f->SetAdcCode(0, 200);
        f->AddAdcLine();
        const QStringList hex = f->Memo1->document()->lastBlock().text().split(QLatin1Char('\t'));
        QCOMPARE(hex.at(7), QStringLiteral("10000"));   // t-op: 0x0100
        QCOMPARE(hex.at(8), QStringLiteral("AB00"));
        QCOMPARE(hex.at(13), QStringLiteral("800000"));   // P2 0x8000: -8388608
        QCOMPARE(hex.at(14), QStringLiteral("FFFF00"));   // ta 0xFFFF: -256
        QCOMPARE(hex.at(16), QStringLiteral("30000"));
    }

    // "Подготовка", "Чтение накопленных" and "Копирование" with their questions and
    // frames; the memo's lines from the meter's sums; the reference edits.
    void measurementRun()
    {
        open();
        QX7_Form->N4Click();
        TStatQX7Form *f = w();
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgGrade);
        f->CalibrPage()->cbOutlay->click();
        QVERIFY(f->RunPanel->isVisible() && f->ExecBtn->isVisible());
        QCOMPARE(f->OperationBox->currentIndex(), 0);

        dlg::Responder r;
        r.expect(QStringLiteral("Подготовить прибор к измерению?"), dlg::mrNo);
        m_frames.clear();
        f->ExecBtn->click();
        QVERIFY(pollsPassed());
        QVERIFY(framesOf(0x0F).isEmpty());
        r.expect(QStringLiteral("Подготовить прибор к измерению?"), dlg::mrYes);
        f->ExecBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->OperationBox->currentIndex(), 1, qxt::scaled(5000));
        QCOMPARE(framesOf(0x0F).size(), 1);
        QCOMPARE(framesOf(0x0F).first().toHex(), plainFrame(0x0F).toHex());
        QVERIFY(emu::qx7RunPrepared(device()));

        // four samples over an hour
        const float sums[15] = {400, 8, 20, 21, 18, 19, 260, 160, 40, 41, 161, 404, 12, 0, 3600};
        emu::setQx7RunCount(device(), 4);
        for (int j = 0; j < 15; ++j)
            emu::setQx7RunValue(device(), j, sums[j]);
        r.expect(QStringLiteral("Считать результаты измерений?"), dlg::mrYes);
        f->ExecBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(f->OperationBox->currentIndex(), 2, qxt::scaled(5000));
        QCOMPARE(framesOf(0x7E).size(), 1);
        QCOMPARE(framesOf(0x7E).first().toHex(), plainFrame(0x7E).toHex());
        const QStringList memo = f->Result126_Memo->toPlainText().split(QLatin1Char('\n'));
        const QStringList expected = {
            QStringLiteral("Q  = 2.000000 ГКал"),  QStringLiteral("V1 = 5.000000 м3"),   QStringLiteral("M1 = 5.250000 т"),
            QStringLiteral("V2 = 4.500000 м3"),    QStringLiteral("M2 = 4.750000 т"),    QStringLiteral("t1k=  65.00 °C"),
            QStringLiteral("t2k=  40.00 °C"),      QStringLiteral("txk=  10.00 °C"),     QStringLiteral("txп=  10.25 °C"),
            QStringLiteral("t2п=  40.25 °C"),      QStringLiteral("Gi = 100.000000 у.е."),
            QStringLiteral("Giп= 101.000000 у.е."), QStringLiteral("T  = 3600.000000 сек.")};
        QCOMPARE(memo, expected);
        QCOMPARE(common::StrToFloat(f->T_Edt->text()), 3600.0);
        QCOMPARE(common::StrToFloat(f->Gi_Edt->text()), 100.0);
        QCOMPARE(common::StrToFloat(f->Ge_Edt->text()), 5.0);
        QCOMPARE(common::StrToFloat(f->Shs_Edt->text()), 3.0);
        // Ge 5 over 3600 s: V = 5; the reference typed in gives Ve and the error
        QCOMPARE(f->V_edt->Value(), 5.0);
        QSignalSpy volumeChanged(f->Vetalon_Edt, &TRunEdit::Changed);
        QSignalSpy flowChanged(f->Getalon_Edt, &TRunEdit::Changed);
        f->Getalon_Edt->setFocus();
        f->Getalon_Edt->clear();
        QTest::keyClicks(f->Getalon_Edt, QStringLiteral("4"));
        QCOMPARE(f->Vetalon_Edt->Value(), 4.0);
        QCOMPARE(f->Pogr_Edt->Value(), -25.0);   // (4 - 5) / 4 x 100
        QCOMPARE(f->Pogr_Edt->text(), QStringLiteral("-25.0000 %"));
        QCOMPARE(f->Vetalon_Edt->text(), QStringLiteral("4.0000 м3"));
        QCOMPARE(volumeChanged.count(), 0);   // set with its handler blocked
        // a reference volume gives the reference flow back
        flowChanged.clear();
        f->Vetalon_Edt->setFocus();
        f->Vetalon_Edt->clear();
        QTest::keyClicks(f->Vetalon_Edt, QStringLiteral("6.25"));
        QCOMPARE(f->Getalon_Edt->Value(), 6.25);
        QCOMPARE(f->Pogr_Edt->Value(), 20.0);
        QCOMPARE(flowChanged.count(), 0);
        f->ExecBtn->setFocus();
        QCOMPARE(f->Getalon_Edt->text(), QStringLiteral("6.2500 м3/ч"));
        // no reference flow, no error
        f->Getalon_Edt->SetValue(0);
        QVERIFY(f->Pogr_Edt->IsEmpty());
        QVERIFY(f->Pogr_Edt->text().isEmpty());
        // without a run time the reference volume changes nothing
        f->Getalon_Edt->SetValue(6.25);
        f->T_Edt->setText(QStringLiteral("0"));
        f->Vetalon_Edt->SetValue(99);
        QCOMPARE(f->Getalon_Edt->Value(), 6.25);
        f->T_Edt->setText(QStringLiteral("3600"));

        // "Копирование" into the selected computed row, without a question
        f->CalibrPage()->Result_GridSelectCell(1, 3);
        QCOMPARE(f->OperationBox->itemText(2), QStringLiteral("Копируем в Точку 3"));
        const int rows = f->Result_Grid->RowCount();
        f->ExecBtn->click();
        QCOMPARE(f->Result_Grid->Cells(1, 3), fmt("%9.7e", {100.0}));
        QCOMPARE(f->Result_Grid->Cells(2, 3), QStringLiteral("6.25000000"));
        if (f->Model()->SHS_Active())
            QCOMPARE(f->Result_Grid->Cells(3, 3), QStringLiteral("3.00000000"));
        QCOMPARE(f->Result_Grid->RowCount(), rows);
        QCOMPARE(f->OperationBox->currentIndex(), 2);
        // the selected row is gone from a shorter table: the copy adds it
        f->SetResultRowCount(2);
        f->ExecBtn->click();
        QCOMPARE(f->Result_Grid->RowCount(), 4);
        QCOMPARE(f->Result_Grid->Cells(2, 3), QStringLiteral("6.25000000"));
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }
};

QTEST_MAIN(TestConsoleQX7Monitoring)
#include "test_console_qx7_monitoring.moc"
