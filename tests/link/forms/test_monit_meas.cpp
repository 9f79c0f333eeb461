// The monitoring window against a bus of emulated meters: the address panel, the
// pages and their cells, blinking on a link failure, the gap mark of the curves, the
// period panel, the period kept on a slow meter, the clock panel, printing the charts,
// Escape, and closing.
#include "tests/link/MonitRig.h"

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "service/link/SeriesColors.h"
#include "service/link/forms/ListPanel.h"
#include "service/link/forms/MonitMeas.h"
#include "tests/common/TimeScale.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QChart>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>

#include <tuple>

using namespace monittest;
namespace M = Monitoring;

namespace {

// A window whose address panel took the numbers 1..count and found their meters.
std::unique_ptr<TMonitMeas> openWindow(BusRig &rig, dlg::Responder &r, int count, int period = 10)
{
    Unit6::DiscrMonitor = period;
    Unit6::ListSave();
    auto w = std::make_unique<TMonitMeas>();
    w->Poll.LogDir = rig.dir.path() + QLatin1Char('/');
    w->Poll.PortName = QStringLiteral("COM7");
    w->show();
    for (int n = 1; n <= count; ++n) {
        r.expect(QStringLiteral("Monit%1.txt").arg(numberOf(n)), 0, rig.logPath(n));
        w->ListPanel->Entry->setText(QString::number(n));
        w->ListPanel->AddClick();
    }
    w->ListPanel->WriteButton->click();
    return w;
}

QString f82(double v)
{
    return common::Format(QStringLiteral("%8.2f"), {v});
}

QLineEdit *cell(TMonitMeas &w, int page, int system, int c)
{
    return w.WinPages[page]->Blocks[size_t(system)].Cells[size_t(c)].Value;
}

// Seconds of Timer1, one at a time (the real timer stopped).
void ticks(TMonitMeas &w, int n)
{
    w.Timer1->stop();
    for (int i = 0; i < n; ++i)
        w.Timer1Timer();
    w.Timer1->stop();
}

// A cycle at second s of the counter (a multiple of the period).
void cycleAt(TMonitMeas &w, int s)
{
    w.Poll.SecondCounter = s - 1;
    ticks(w, 1);
}

// What the chart's line of a curve holds, against the curve's points: a run of them in
// order, with their colours, that covers the range [x0, x1] shown and reaches one
// point beyond it on either side (the segments that cross the plot's edges).
QString lineAgainstPoints(const TCurve &c, double x0, double x1)
{
    const QList<QPointF> line = c.line->points();
    if (line.isEmpty())
        return c.points.isEmpty() ? QString() : QStringLiteral("an empty line");
    qsizetype k = 0;
    while (k < c.points.size() && !(c.points[k] == line[0]))
        ++k;
    if (k + line.size() > c.points.size())
        return QStringLiteral("line not a run of the points (from %1)").arg(k);
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!(line[i] == c.points[k + i]))
            return QStringLiteral("point %1 of the line is not point %2").arg(i).arg(k + i);
        const QVariant colour = c.line->pointConfiguration(int(i)).value(QXYSeries::PointConfiguration::Color);
        const quint32 shown = colour.isValid() ? quint32(colour.value<QColor>().rgb() & 0xFFFFFF) : TCurve::OwnColour;
        if (shown != c.colours.value(k + i))
            return QStringLiteral("colour of point %1 of the line").arg(i);
    }
    if (k > 0 && line.first().x() >= x0)
        return QStringLiteral("no point before %1").arg(x0);
    if (k + line.size() < c.points.size() && line.last().x() <= x1)
        return QStringLiteral("no point after %1").arg(x1);
    return QString();
}

// The fields of a log line ("\tdd-mm-yy\thh:mm:ss\t<values>\t<tатм>") that are not the
// meter's values of the line's moment (or of the second after it: the meter's values
// follow its clock reading, which a repeat may have brought a second on).
QStringList wrongFields(const QString &line, quint32 seed)
{
    const QStringList f = line.split(QLatin1Char('\t'));
    const QDate d = QDate::fromString(f.value(2).trimmed(), QStringLiteral("dd-MM-yy")).addYears(100);
    const QDateTime at(d, QTime::fromString(f.value(3), QStringLiteral("hh:mm:ss")));
    QStringList wrong;
    auto meters = [&](int param, int later) {
        return common::FloatToStr(double(emu::MeterBus::value(seed, 0, param, 0, at.addSecs(later))));
    };
    for (int j = 0; j < M::ValueCount; ++j) {
        const int param = M::ParamNumbers[size_t(j)];
        if (param >= 0 && f.value(4 + j) != meters(param, 0) && f.value(4 + j) != meters(param, 1))
            wrong << QStringLiteral("value %1: %2").arg(j).arg(f.value(4 + j));
    }
    const QString tatm = f.value(4 + 4 * M::ValueCount);
    if (tatm != meters(M::TatmParam, 0) && tatm != meters(M::TatmParam, 1))
        wrong << QStringLiteral("tатм: ") + tatm;
    return wrong;
}

} // namespace

class TestMonitMeas : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void addressPanel();
    void pagesAndCells();
    void blinkAndGap();
    void scrollAndUndo();
    void chartsHoldTheirStretch();
    void periodPanel();
    void clockPanel();
    void printing();
    void escapeKeepsTheMonitoring();
    void closing();
    void meterTurningLate_data();
    void meterTurningLate();
    void periodOnSlowMeter_data();
    void periodOnSlowMeter();
};

void TestMonitMeas::init()
{
    common::SetDecimalSeparator(QLatin1Char(','));
}

void TestMonitMeas::addressPanel()
{
    BusRig rig(LinkKind::Tcp);
    Unit6::DiscrMonitor = 10;
    dlg::Responder r;
    TMonitMeas w;
    w.show();
    TListPanel *p = w.ListPanel;
    QVERIFY(p && p->isVisible());
    // at its place, grown where the font needs more room than the 230 x 215 it is given
    QCOMPARE(p->pos(), QPoint(10, 5));
    QVERIFY(p->width() >= 230 && p->height() >= 215);
    QCOMPARE(p->WriteButton->text(), QStringLiteral("Запустить"));
    QCOMPARE(p->CancelButton->text(), QStringLiteral("Отменить"));
    QVERIFY(!p->WriteButton->isEnabled());

    // Clicked, "<< Добавить" leaves "Запустить" on only with numbers in the list,
    // also when "Удалить >>" has just switched it on for an empty list.
    p->Entry->setText(QStringLiteral("7"));
    QTest::mouseClick(p->AddButton, Qt::LeftButton);
    QCOMPARE(p->Numbers(), QStringList{QStringLiteral("00000007")});
    QVERIFY(p->WriteButton->isEnabled());
    QTest::mouseClick(p->List->viewport(), Qt::LeftButton, {}, p->List->visualItemRect(p->List->item(0)).center());
    QTest::mouseClick(p->DelButton, Qt::LeftButton);
    QVERIFY(p->Numbers().isEmpty());
    QVERIFY(p->WriteButton->isEnabled());
    QTest::mouseClick(p->AddButton, Qt::LeftButton);
    QVERIFY(!p->WriteButton->isEnabled());

    r.expect(QStringLiteral("Неправильный код"));
    r.expect(QStringLiteral("Неправильный код"));
    r.expect(QStringLiteral("Номер: 123 уже введён!"));
    // Enter in the entry box adds as the button does (and, in the window, presses
    // its default button): with the list still empty after a refused number
    // "Запустить" stays off.
    for (const char *entry : {"abc", "123", "abc", "123"}) {
        p->Entry->clear();
        QTest::keyClicks(p->Entry, QString::fromLatin1(entry));
        QTest::keyClick(p->Entry, Qt::Key_Return);
        QVERIFY(p->Entry->text().isEmpty());
        QCOMPARE(p->WriteButton->isEnabled(), p->List->count() > 0);
    }
    QCOMPARE(p->Numbers(), QStringList{QStringLiteral("00000123")});
    QVERIFY(p->WriteButton->isEnabled());
    for (int n = 2; n <= 10; ++n) {
        QTest::keyClicks(p->Entry, QString::number(n));
        QTest::mouseClick(p->AddButton, Qt::LeftButton);
    }
    r.expect(QStringLiteral("Список адресов переполнен!"));
    QTest::keyClicks(p->Entry, QStringLiteral("11"));
    QTest::mouseClick(p->AddButton, Qt::LeftButton);
    QCOMPARE(p->Numbers().size(), 10);

    // A period of 0 is refused; the old one stays and the panel with it.
    p->Period->setText(QStringLiteral("0"));
    r.expect(QStringLiteral("Значение '0' недопустимо: число должно быть не меньше 1"));
    p->WriteButton->click();
    QCOMPARE(Unit6::DiscrMonitor, 10);
    QVERIFY(p->isVisible());
    QVERIFY(w.isVisible());

    // An empty list: "Список адресов пуст" and the window closes.
    p->List->clear();
    p->Period->setText(QStringLiteral("10"));
    r.expect(QStringLiteral("Список адресов пуст"));
    p->WriteButton->click();
    QVERIFY(!w.isVisible());
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::pagesAndCells()
{
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0x11, 0x07, 0xFF}, true);
    rig.add(2, {0x00, 0x11, 0x07, 0xFF}, false);
    QVERIFY(rig.listen());
    dlg::Responder r;
    auto w = openWindow(rig, r, 2);
    QVERIFY(!w->Wait_Lnk->isVisible());
    QCOMPARE(w->PageControl1->count(), 2);
    QCOMPARE(w->PageControl1->tabText(0), numberOf(1));
    QCOMPARE(w->PageControl1->tabText(1), numberOf(2));
    QVERIFY(w->ToolButton1->isEnabled());
    QVERIFY(w->TabHighlighted(0));

    TWinPage *p = w->WinPages[0];
    QCOMPARE(p->Pages->tabText(0), QStringLiteral("Цифровой вид"));
    QCOMPARE(p->Pages->tabText(1), QStringLiteral("Графический вид"));
    QVERIFY(p->Volume->isChecked());
    QCOMPARE(p->Blocks[0].Box->title(), QStringLiteral("1-1"));
    QCOMPARE(p->Blocks[1].Box->title(), QStringLiteral("2-2"));
    QCOMPARE(p->Blocks[2].Box->title(), QStringLiteral("1-8"));
    QVERIFY(p->Blocks[2].Box->isVisible());
    QVERIFY(!p->Blocks[3].Box->isVisible()); // code 0xFF
    QCOMPARE(p->Blocks[0].Box->geometry(), QRect(4, 40, 152, 370));
    QCOMPARE(p->Blocks[2].Label->text(), QStringLiteral("ТК3 "));
    // The code-7 block: G2 "v1", G3 "v2", t1 "v3", t2 "t1"; t1-t2, t3, t4, P2, P3 hidden.
    const TTCont &b7 = p->Blocks[2];
    QCOMPARE(b7.Cells[1].Name->text(), QStringLiteral("v1"));
    QCOMPARE(b7.Cells[2].Name->text(), QStringLiteral("v2"));
    QCOMPARE(b7.Cells[3].Name->text(), QStringLiteral("v3"));
    QCOMPARE(b7.Cells[4].Name->text(), QStringLiteral("t1"));
    for (int c : {5, 6, 7, 9, 10})
        QVERIFY2(!b7.Cells[size_t(c)].Value->isVisible(), qPrintable(M::CellNames[size_t(c)]));
    for (int c : {0, 1, 2, 3, 4, 8, 11})
        QVERIFY(b7.Cells[size_t(c)].Value->isVisible());
    QVERIFY(p->Tatm.Value->isVisible());
    QCOMPARE(p->Tatm.Name->text(), QStringLiteral("Tатм"));
    QVERIFY(!w->WinPages[1]->Tatm.Value->isVisible()); // no tатм

    w->ToolButton1->click(); // no ticks: no question, the first cycle at once
    ticks(*w, 19);
    QCOMPARE(logLines(rig.logPath(1)).size(), 4);
    QCOMPARE(logLines(rig.logPath(2)).size(), 4);

    // The cells show the emulator's values of the last clock reading as "%8.2f".
    const QDateTime t = rig.bus.valueTime(0);
    auto value = [&](int system, int param) { return double(emu::MeterBus::value(1, system, param, 0, t)); };
    QCOMPARE(cell(*w, 0, 0, 0)->text(), f82(value(0, 7)));  // G1: volume flow
    QCOMPARE(cell(*w, 0, 0, 3)->text(), f82(value(0, 11))); // t1
    QCOMPARE(cell(*w, 0, 0, 5)->text(), f82(double(emu::MeterBus::value(1, 0, 11, 0, t) - emu::MeterBus::value(1, 0, 12, 0, t))));
    QCOMPARE(cell(*w, 0, 0, 8)->text(), f82(value(0, 14)));  // P1
    QCOMPARE(cell(*w, 0, 0, 11)->text(), f82(value(0, 10))); // W
    QCOMPARE(cell(*w, 0, 2, 2)->text(), f82(value(2, 8)));   // code 7: "v2" shows G2v
    QCOMPARE(cell(*w, 0, 2, 3)->text(), f82(value(2, 9)));   // "v3" shows G3v
    QCOMPARE(cell(*w, 0, 2, 4)->text(), f82(value(2, 11)));  // "t1" shows t1
    QCOMPARE(cell(*w, 0, 2, 1)->text(), f82(value(2, 12)));  // "v1" shows t2
    QCOMPARE(p->Tatm.Value->text(), f82(value(0, 21)));
    QCOMPARE(cell(*w, 0, 0, 3)->palette().color(QPalette::Text), QColor::fromRgb(0x800000));
    QCOMPARE(cell(*w, 0, 2, 2)->palette().color(QPalette::Text), QColor::fromRgb(0x008000));
    QCOMPARE(p->Clock[0]->text(), rig.bus.valueTime(0).toString(QStringLiteral("dd-MM-yy hh:mm:ss")));
    // "Массовый(Gm)": the flow cell shows the mass flow from the next value on.
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::blinkAndGap()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(2, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 2);
    QCOMPARE(w->WinPages.size(), 2);
    // t1 of meter 2 drawn; ticks on the last page ask about polling them only.
    w->WinPages[1]->Blocks[0].Cells[3].Check->setChecked(true);
    r.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDNO);
    w->ToolButton1->click();
    QVERIFY(!w->Poll.TickedOnly);
    QVERIFY(w->WinPages[1]->Pages->isTabVisible(1));
    QVERIFY(!w->WinPages[0]->Pages->isTabVisible(1));
    TGraph &g2 = *w->WinPages[1]->Graphs[2];
    QVERIFY(g2.Shown);
    QCOMPARE(g2.XMin(), 0.0);
    QCOMPARE(g2.XMax(), 3600.0);
    const TCurve &t1 = w->WinPages[1]->Blocks[0].Cells[3].Curves[0];
    QCOMPARE(t1.line->color(), QColor::fromRgb(SeriesColors::SeriesColors[0]));
    QCOMPARE(t1.points.size(), 1);

    rig.bus.faults(1).silent = true;
    ticks(*w, 9); // the cycle at 10
    QVERIFY(w->Link_Error->isVisible());
    QVERIFY(w->Poll.Meters[1].failed);
    QCOMPARE(w->Link_Error->text(), QString(32, QLatin1Char(' '))); // 10: even
    QVERIFY(!w->TabHighlighted(1));
    ticks(*w, 1);
    QCOMPARE(w->Link_Error->text(), QStringLiteral("Сбой по связи!!!"));
    QVERIFY(w->TabHighlighted(1));
    QVERIFY(w->TabHighlighted(0)); // the current page
    ticks(*w, 1);
    QVERIFY(!w->TabHighlighted(1));
    QCOMPARE(logLines(rig.logPath(1)).size(), 3);
    QCOMPARE(logLines(rig.logPath(2)).size(), 2);

    rig.bus.faults(1).silent = false;
    ticks(*w, 8); // the cycle at 20
    QVERIFY(!w->Link_Error->isVisible());
    QVERIFY(!w->Poll.Meters[1].failed);
    ticks(*w, 1);
    QVERIFY(!w->TabHighlighted(1));
    // The point after the missed cycle marks the gap; x counts seconds.
    QCOMPARE(t1.points, (QList<QPointF>{QPointF(1, t1.points[0].y()), QPointF(20, t1.points[1].y())}));
    QCOMPARE(t1.colours, (QList<quint32>{TCurve::OwnColour, SeriesColors::SystemColorRgb(SeriesColors::clActiveBorder)}));
    QCOMPARE(t1.labels.size(), 2);
    QVERIFY(t1.name.startsWith(QStringLiteral("ТК1 t1 =  ")));
    // On the chart once it is in sight: points, the gap's colour, the legend title.
    QCOMPARE(t1.line->count(), 0);
    w->PageControl1->setCurrentIndex(1);
    w->WinPages[1]->Pages->setCurrentIndex(1);
    QCOMPARE(t1.line->points(), t1.points);
    QCOMPARE(t1.line->pointConfiguration(1).value(QXYSeries::PointConfiguration::Color).value<QColor>(),
             QColor::fromRgb(0xB4B4B4));
    QCOMPARE(t1.marker->points(), QList<QPointF>{t1.points.last()});
    QCOMPARE(t1.line->name(), t1.name);
    QCOMPARE(g2.bottomAxis->max(), 3600.0);
    QCOMPARE(g2.leftAxis->max(), g2.YMax());
    // The axis follows every value of its graph, drawn or not.
    QVERIFY(g2.YMax() >= 1.1 * std::max(t1.points[0].y(), t1.points[1].y()) - 1e-9);
    // The date label of the visible range's start: the first cycle's date.
    QCOMPARE(g2.LabDate->text(), w->WinPages[1]->DateLabels.value(0));
    QVERIFY(!g2.LabDate->text().isEmpty());

    // After two days the x axis starts again: both kinds of curve and the date labels.
    const TCurve &g1mass = w->WinPages[1]->Blocks[0].Cells[0].Curves[1];
    QCOMPARE(g1mass.points.size(), 2);
    w->Poll.SecondCounter = M::Lap - 1;
    ticks(*w, 1);
    QCOMPARE(t1.points, QList<QPointF>{QPointF(0, t1.points.value(0).y())});
    QCOMPARE(g1mass.points.size(), 1);
    QCOMPARE(w->WinPages[1]->DateLabels.size(), 1);
    QCOMPARE(t1.line->count(), 1); // in sight: the chart too
    QCOMPARE(r.failures(), QStringList());
}

// The right button drags one chart's time axis; the page's other charts follow and
// keep that range over the next cycles; a right click without a drag undoes it.
void TestMonitMeas::scrollAndUndo()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 1);
    w->WinPages[0]->Blocks[0].Cells[3].Check->setChecked(true);   // t1 drawn
    r.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDNO);
    w->ToolButton1->click();
    w->PageControl1->setCurrentIndex(0);
    w->WinPages[0]->Pages->setCurrentIndex(1);
    TWinPage &p = *w->WinPages[0];
    TGraph &g = *p.Graphs[2];
    QVERIFY(g.Graphs->isVisible());
    QCOMPARE(g.bottomAxis->min(), 0.0);
    QCOMPARE(g.bottomAxis->max(), 3600.0);

    QWidget *vp = g.Graphs->viewport();
    const QPointF from(400, 40);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, vp->mapToGlobal(at), Qt::RightButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::RightButton);
    send(QEvent::MouseMove, from + QPointF(-50, 0), Qt::RightButton);
    send(QEvent::MouseMove, from + QPointF(-100, 0), Qt::RightButton);
    send(QEvent::MouseButtonRelease, from + QPointF(-100, 0), Qt::NoButton);
    const double min = g.bottomAxis->min(), max = g.bottomAxis->max();
    QVERIFY2(min > 0.0, qPrintable(QString::number(min)));   // dragged left: later times
    QVERIFY(qFuzzyCompare(max - min, 3600.0));
    QVERIFY(w->Zoomed);
    for (auto &other : p.Graphs) {   // the hidden ones take it when shown
        QVERIFY(qFuzzyCompare(other->XMin() + 1, min + 1));
        QVERIFY(qFuzzyCompare(other->XMax(), max));
    }
    ticks(*w, 10);   // the next cycle, a new value drawn: the user's range stays
    QCOMPARE(w->WinPages[0]->Blocks[0].Cells[3].Curves[0].points.size(), 2);
    QVERIFY(qFuzzyCompare(g.bottomAxis->min() + 1, min + 1));
    QVERIFY(qFuzzyCompare(g.bottomAxis->max(), max));

    // A shake of a pixel or two is a click: the zoom is undone.
    send(QEvent::MouseButtonPress, from, Qt::RightButton);
    send(QEvent::MouseMove, from + QPointF(1, 0), Qt::RightButton);
    send(QEvent::MouseButtonRelease, from + QPointF(1, 0), Qt::NoButton);
    QVERIFY(!w->Zoomed);
    for (auto &other : p.Graphs) {
        QCOMPARE(other->XMin(), 0.0);
        QCOMPARE(other->XMax(), 3600.0);
    }
    QCOMPARE(g.bottomAxis->min(), 0.0);
    QCOMPARE(g.bottomAxis->max(), 3600.0);
    QCOMPARE(r.failures(), QStringList());
}

// Each page's lines hold the points around the range shown while the page is in
// sight and none out of sight; what they hold is always the curve's own points, at
// their places and in their colours, whichever page was shown, however far the range
// moved, scrolled or went to the whole two days.
void TestMonitMeas::chartsHoldTheirStretch()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(2, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 2, 100);
    for (TWinPage *p : std::as_const(w->WinPages))
        p->Blocks[0].Cells[3].Check->setChecked(true);   // t1 on both pages
    r.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDYES);
    w->ToolButton1->click();   // the cycle at 1
    auto clickTab = [](QTabWidget *tabs, int i) {
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        QCOMPARE(tabs->currentIndex(), i);
    };
    clickTab(w->WinPages[0]->Pages, 1);
    const TCurve &a = w->WinPages[0]->Blocks[0].Cells[3].Curves[0];
    const TCurve &b = w->WinPages[1]->Blocks[0].Cells[3].Curves[0];
    // the time text of every cycle of the first meter, by x; its clock set a second
    // of the meter's time for every second of the counter
    QMap<int, QString> times;
    const QDateTime start(QDate(2016, 8, 5), QTime(0, 0));
    auto cycle = [&](int s) {
        rig.bus.device(0).setClock(start.addSecs(s));
        cycleAt(*w, s);
        if (w->Poll.Meters[0].lastGood == s)
            times[s] = w->Poll.Meters[0].timeText;
    };
    const quint32 gap = SeriesColors::SystemColorRgb(SeriesColors::clActiveBorder);

    // The second meter misses a cycle while its page is out of sight.
    cycle(100);
    rig.bus.faults(1).silent = true;
    cycle(200);
    rig.bus.faults(1).silent = false;
    cycle(300);
    QCOMPARE(b.colours, (QList<quint32>{TCurve::OwnColour, TCurve::OwnColour, gap}));
    QCOMPARE(b.line->count(), 0);
    QCOMPARE(a.line->points(), a.points);
    clickTab(w->PageControl1, 1);
    QCOMPARE(a.line->count(), 0);   // the graph tab of the first page is out of sight too
    QCOMPARE(b.line->count(), 0);   // the second page shows its numbers
    clickTab(w->WinPages[1]->Pages, 1);
    QCOMPARE(b.line->points(), b.points);
    QCOMPARE(lineAgainstPoints(b, 0, 3600), QString());
    clickTab(w->PageControl1, 0);
    QCOMPARE(b.line->count(), 0);
    QCOMPARE(a.line->points(), a.points);

    // Over three hours with a missed cycle of the first meter an hour before the end:
    // its line holds a stretch around the hour shown, far from all of its points.
    for (int s = 400; s <= 12000; s += 100) {
        rig.bus.faults(0).silent = s == 11000;
        cycle(s);
    }
    rig.bus.faults(0).silent = false;
    TGraph &g = *w->WinPages[0]->Graphs[2];
    QCOMPARE(g.bottomAxis->min(), 8400.0);
    QCOMPARE(g.bottomAxis->max(), 12000.0);
    QCOMPARE(a.colours.value(a.points.lowerBound(11100)), gap);
    QCOMPARE(lineAgainstPoints(a, 8400, 12000), QString());
    QVERIFY2(a.line->count() <= 80 && a.points.size() == 120, qPrintable(QString::number(a.line->count())));
    QCOMPARE(a.marker->points(), QList<QPointF>{a.points.last()});

    // A click on a point of the line: its value and the time of its cycle.
    QTRY_VERIFY(g.Graphs->isVisible());
    for (const int x : {11100, 9000}) {
        const QPointF at = a.points[a.points.lowerBound(x)];
        const QPoint onView = g.Graphs->mapFromScene(g.chart->mapToScene(g.chart->mapToPosition(at, a.line)));
        QTest::mouseClick(g.Graphs->viewport(), Qt::LeftButton, {}, onView);
        QVERIFY(g.MarkLabel->isVisible());
        QCOMPARE(g.MarkLabel->text(), common::Format(QStringLiteral("%10.4f"), {at.y()}) + QStringLiteral("\n\r") + times.value(x));
    }

    // Dragged two thousand seconds back: once the chart took the range, the line
    // holds the points around it.
    QWidget *vp = g.Graphs->viewport();
    auto drag = [&](Qt::MouseButton button, double dx) {
        const QPointF from(200, 40);
        for (const auto &[type, at, buttons] : {std::tuple{QEvent::MouseButtonPress, from, button},
                                                std::tuple{QEvent::MouseMove, from + QPointF(dx / 2, 0), button},
                                                std::tuple{QEvent::MouseMove, from + QPointF(dx, 0), button},
                                                std::tuple{QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::NoButton}}) {
            QMouseEvent e(type, at, vp->mapToGlobal(at), button, Qt::MouseButtons(buttons), Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        }
    };
    drag(Qt::RightButton, 340);
    QVERIFY2(g.bottomAxis->min() < 7000, qPrintable(QString::number(g.bottomAxis->min())));
    QCoreApplication::processEvents();
    QCOMPARE(lineAgainstPoints(a, g.bottomAxis->min(), g.bottomAxis->max()), QString());

    // The whole two days on a double click: every point; back, the stretch again.
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(300, 40));
    QCOMPARE(g.bottomAxis->max(), double(M::Lap));
    QCOMPARE(a.line->points(), a.points);
    QCOMPARE(lineAgainstPoints(a, 0, M::Lap), QString());
    QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(300, 40));
    cycle(12100);
    QCOMPARE(g.bottomAxis->min(), 8500.0);
    QCOMPARE(lineAgainstPoints(a, 8500, 12100), QString());
    QVERIFY(a.line->count() <= 80);

    // A drag with the left button zooms in; the line holds the points around it.
    drag(Qt::LeftButton, 60);
    QVERIFY(w->Zoomed);
    const double span = g.bottomAxis->max() - g.bottomAxis->min();
    QVERIFY2(span < 1000, qPrintable(QString::number(span)));
    QCoreApplication::processEvents();
    QCOMPARE(lineAgainstPoints(a, g.bottomAxis->min(), g.bottomAxis->max()), QString());
    QVERIFY2(a.line->count() <= 2 * span / 100 + 3, qPrintable(QString::number(a.line->count())));
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::periodPanel()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(10, {0xFF, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 10, 1);
    QCOMPARE(w->WinPages.size(), 10);
    for (int i = 0; i < 10; ++i)
        rig.bus.faults(i).delayMs = 60; // a cycle of 20 answers takes over a second
    w->ToolButton1->click();
    QVERIFY(w->TimeOut_Monit->isVisible());
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(w->Diskr_Correct->text(), QStringLiteral("1"));
    for (int i = 0; i < 10; ++i)
        rig.bus.faults(i).delayMs = 0;

    w->Diskr_Correct->setText(QStringLiteral("0"));
    r.expect(QStringLiteral("Значение '0' недопустимо: число должно быть не меньше 1"));
    w->Button3->click();
    QVERIFY(w->TimeOut_Monit->isVisible());
    QCOMPARE(Unit6::DiscrMonitor, 1);
    w->Diskr_Correct->setText(QStringLiteral("5"));
    w->Button3->click();
    QVERIFY(!w->TimeOut_Monit->isVisible());
    QVERIFY(w->Timer1->isActive());
    QCOMPARE(Unit6::DiscrMonitor, 5);
    w->Timer1->stop();
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::clockPanel()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(2, {0xFF, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 2);
    // usable from the built pages until "Запуск"
    QVERIFY(w->ToolButton5->isEnabled());
    QTest::mouseClick(w->ToolButton5, Qt::LeftButton);
    QVERIFY(w->InputDT_->isVisible());
    w->PageControl1->setCurrentIndex(0); // meter 2 was addressed last
    // the date and time typed over what the panel proposes, each clicked into first
    const QList<QPair<QDateTimeEdit *, QString>> typed = {{w->DatePicker, QStringLiteral("04.03.2021")},
                                                          {w->TimePicker, QStringLiteral("05:06:07")}};
    for (const auto &[e, keys] : typed) {
        QLineEdit *line = e->findChild<QLineEdit *>();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
        QTest::keyClicks(e, keys);
    }
    QCOMPARE(w->DatePicker->date(), QDate(2021, 3, 4));
    QCOMPARE(w->TimePicker->time(), QTime(5, 6, 7));
    w->Button1->click();
    QCOMPARE(w->Label4->text(), QStringLiteral("2021 3 4"));
    QCOMPARE(w->Label5->text(), QStringLiteral("5 6 7"));
    QVERIFY(qAbs(rig.bus.device(0).clock().secsTo(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)))) <= 1);
    QVERIFY(w->InputDT_->isVisible());
    w->Button2->click();
    QVERIFY(!w->InputDT_->isVisible());
    w->ToolButton1->click();
    QVERIFY(!w->ToolButton5->isEnabled());
    w->Timer1->stop();
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::printing()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 1);
    // No chart on the page: the message, no print dialog.
    w->ToolButton1->click();
    r.expect(QStringLiteral("Отсутствуют графики. Выберите графическое отображение хотя бы одной величины"));
    w->PrintGraph();
    QCOMPARE(r.failures(), QStringList());

    w->ToolButton2->click();
    TWinPage *p = w->WinPages[0];
    for (int c : {3, 4, 5, 6})                        // t1, t2, t1-t2, t3: graph 2
        p->Blocks[0].Cells[size_t(c)].Check->setChecked(true);
    p->Blocks[0].Cells[8].Check->setChecked(true);  // P1: graph 3
    p->Blocks[0].Cells[0].Check->setChecked(true);  // G1: graph 0
    p->Blocks[0].Cells[11].Check->setChecked(true); // W: graph 4
    r.expect(QStringLiteral("Выполнять опрос только отмеченных величин?"), dlg::IDYES);
    w->ToolButton1->click();
    QVERIFY(w->Poll.TickedOnly);
    QCOMPARE(p->ShownGraphs, 4);
    QCOMPARE(p->Graphs[2]->Graphs->geometry(), QRect(5, 30 + 94, 620, 94)); // 375 / 4
    ticks(*w, 9);
    p->Pages->setCurrentIndex(1);

    // readable on the screen: a value scale across with room for each label, every
    // legend row whole, the date in the chart's middle
    for (const auto &g : p->Graphs) {
        if (!g->Shown)
            continue;
        QTRY_VERIFY(g->Graphs->isVisible());
        const int text = QFontMetrics(g->leftAxis->labelsFont()).height();
        QCOMPARE(g->leftAxis->labelsAngle(), 0);
        QVERIFY(g->leftAxis->tickCount() >= 2);
        QVERIFY2((g->leftAxis->tickCount() - 1) * 2 * text <= g->chart->plotArea().height() + 1,
                 qPrintable(QStringLiteral("%1 labels in %2").arg(g->leftAxis->tickCount()).arg(g->chart->plotArea().height())));
        QStringList lines;
        for (QAbstractSeries *s : g->chart->series())
            if (s->type() == QAbstractSeries::SeriesTypeLine)
                lines << s->name();
        QCOMPARE(g->LegendRows(), lines);
        QVERIFY(lines.size() * QFontMetrics(g->leftAxis->labelsFont()).height() + 2 <= g->Graphs->height());
        QVERIFY(!g->LabDate->text().isEmpty());
        QVERIFY(qAbs(g->LabDate->geometry().center().x() - g->Graphs->width() / 2) <= 1);
    }
    QCOMPARE(p->Graphs[2]->LegendRows().size(), 4);

    const QString pdf = rig.dir.filePath(QStringLiteral("graphs.pdf"));
    r.expect(QString(), 0, pdf);
    w->ToolButton4->click();
    QCOMPARE(r.failures(), QStringList());
    // printed: the heading whole above the first chart's title, the value scales
    // and the time axes as numbers
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(20000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    auto wordBox = [&](const QString &word) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">%1<").arg(word))
                .match(words);
        return m.hasMatch() ? QPair<double, double>(m.captured(1).toDouble(), m.captured(2).toDouble())
                            : QPair<double, double>(-1, -1);
    };
    const auto heading = wordBox(QStringLiteral("Прибор")), title = wordBox(QStringLiteral("Расход,"));
    QVERIFY2(heading.first >= 0 && title.first > 0, qPrintable(words.left(2000)));
    QVERIFY2(heading.second <= title.first, qPrintable(QStringLiteral("%1 over %2").arg(heading.second).arg(title.first)));
    for (const QString &t : {QStringLiteral("3600"), QStringLiteral("1800"), QStringLiteral("Температура,")})
        QVERIFY2(words.contains(QLatin1Char('>') + t + QLatin1Char('<')), qPrintable(t));
    QVERIFY2(words.contains(QRegularExpression(QStringLiteral(">-?\\d+\\.\\d+<"))), qPrintable(words.left(3000)));
    QVERIFY(!words.contains(QStringLiteral(">...<")));
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("%PDF"));
    QCOMPARE(bytes.count("/Type /Page\n"), 1);
    // Landscape A4: wider than high.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(bytes));
    QVERIFY(box.hasMatch());
    QVERIFY2(box.captured(1).toDouble() > box.captured(2).toDouble(), qPrintable(box.captured(0)));
}

// Escape pressed as a user does, on the control that has the focus: in the clock
// panel's date field and in its open calendar with the pages built, then on the
// page tab while the polling runs at a 2 s period. The window stays, the calendar
// closes, the polling goes on and the log keeps growing; the close box ends it all.
void TestMonitMeas::escapeKeepsTheMonitoring()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 1, 2);
    QCOMPARE(w->WinPages.size(), 1);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    const auto escapeOn = [&](QWidget *target) {
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };

    QTest::mouseClick(w->ToolButton5, Qt::LeftButton);
    QVERIFY(w->InputDT_->isVisible());
    escapeOn(w->DatePicker);
    QVERIFY(w->isVisible());
    QVERIFY(w->InputDT_->isVisible());
    QTest::mouseClick(w->DatePicker, Qt::LeftButton, {}, QPoint(w->DatePicker->width() - 6, w->DatePicker->height() / 2));
    QCalendarWidget *calendar = w->DatePicker->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    calendar->setFocus();
    QTest::keyClick(calendar, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
    QVERIFY(w->isVisible());
    QVERIFY(w->InputDT_->isVisible());
    QCOMPARE(w->WinPages.size(), 1);
    w->activateWindow();   // the closed calendar leaves no window active here
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    QTest::mouseClick(w->ToolButton1, Qt::LeftButton);
    QVERIFY(w->Poll.Running && w->Timer1->isActive());
    const qsizetype lines = logLines(rig.logPath(1)).size();
    QVERIFY(lines >= 1);
    for (int i = 0; i < 2; ++i) {
        escapeOn(w->PageControl1->tabBar());
        QVERIFY(w->isVisible());
        QVERIFY(w->Poll.Running && w->Timer1->isActive());
    }
    // two more cycles written
    QTRY_VERIFY_WITH_TIMEOUT(logLines(rig.logPath(1)).size() >= lines + 2, qxt::scaled(8000));
    QVERIFY(w->isVisible());

    w->close();
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Poll.Running && !w->Timer1->isActive());
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitMeas::closing()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    auto w = openWindow(rig, r, 1);
    w->ToolButton1->click();
    QVERIFY(w->Timer1->isActive());
    QVERIFY(Connection::SockConnected);
    w->close();
    QVERIFY(!w->Timer1->isActive());
    QVERIFY(!Connection::SockConnected);
    QVERIFY(!w->Poll.Running);
    QCOMPARE(r.failures(), QStringList());
}

// At the default time-out, a meter that turns late in the middle of a cycle (two
// answers well beyond the time-out, then in time again), one request at a time, or a
// line that delivers a value's answer a second time: every value logged is the meter's
// own; a cycle that could not be read shows the link error and logs nothing; with
// three attempts the late answers are taken by the repeats of their own requests; the
// copy, echoing another parameter, is nobody's; the link is not left behind.
void TestMonitMeas::meterTurningLate_data()
{
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<bool>("copy");
    QTest::newRow("1 attempt, 2.6 times the time-out") << 1 << 1300 << false;
    QTest::newRow("3 attempts, 2.8 times the time-out") << 3 << 1400 << false;
    QTest::newRow("a value's answer twice") << 1 << 0 << true;
}

void TestMonitMeas::meterTurningLate()
{
    QFETCH(int, attempts);
    QFETCH(int, lateMs);
    QFETCH(bool, copy);
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF}, true);
    QVERIFY(rig.listen());
    Connection::DelAnswer = Connection::DefaultDelAnswer;
    Connection::NReq = attempts;
    dlg::Responder r;
    auto w = openWindow(rig, r, 1);
    QCOMPARE(w->WinPages.size(), 1);
    // a cycle asks 16 values (clock, tатм, 14 of the heat system): late from the second
    // cycle's sixth answer on
    std::vector<int> delays(200, 0);
    delays[16 + 5] = delays[16 + 6] = lateMs;
    rig.bus.faults(0).delays = delays;
    if (copy)
        rig.bus.faults(0).copyAt = rig.bus.framesReceived(0) + 16 + 5;
    w->ToolButton1->click(); // the first cycle at once
    QVERIFY(!w->Poll.Meters[0].failed);
    int failed = 0;
    for (int c = 1; c < 5; ++c) {
        ticks(*w, 10);
        if (w->Poll.Meters[0].failed) {
            ++failed;
            QVERIFY(w->Link_Error->isVisible());
        }
    }
    QVERIFY(!w->Poll.Meters[0].failed);   // in time again: the link has caught up
    QVERIFY(!w->Link_Error->isVisible());
    QVERIFY(failed <= (attempts == 1 && !copy ? 2 : 0));
    const QStringList lines = logLines(rig.logPath(1));
    QCOMPARE(lines.size(), 1 + 5 - failed);
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList wrong = wrongFields(lines[i], 1);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("line %1: ").arg(i) + wrong.join(QStringLiteral(", "))));
    }
    QCOMPARE(r.failures(), QStringList());
}

// The window and its running Timer1 against a meter slow to answer (each answer a set
// time after its request, within the time-out), scaled down from a 150 s period and
// cycles of 87 s: "Запуск" runs a quick first cycle, then the meter slows down. The
// cycles the timer starts keep to the period (cycle k when the counter reaches k ×
// period, k × period - 1 s after the first, within 0.6 s) and the progress bar moves
// while they run; a cycle that outlasts the period brings up the period panel while it
// is still in progress, runs to its end, and no cycle starts until "Ok" takes a new
// period, whose first cycle then starts on it.
void TestMonitMeas::periodOnSlowMeter_data()
{
    QTest::addColumn<int>("period");   // s
    QTest::addColumn<int>("delayMs");  // of every answer after the first cycle
    QTest::addColumn<bool>("overrun");
    QTest::newRow("period 4 s, cycles of 2.4 s") << 4 << 150 << false;
    QTest::newRow("period 3 s, cycles of 4 s") << 3 << 250 << true;
}

void TestMonitMeas::periodOnSlowMeter()
{
    QFETCH(int, period);
    QFETCH(int, delayMs);
    QFETCH(bool, overrun);
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF}, true);
    QVERIFY(rig.listen());
    Connection::DelAnswer = Connection::DefaultDelAnswer;
    Connection::NReq = 1;
    dlg::Responder r;
    auto w = openWindow(rig, r, 1, period);
    QCOMPARE(w->WinPages.size(), 1);

    // Cycle starts: the meter's clock readings; the progress bar and the panel watched
    // by a timer of the test's own, which ticks inside the cycle's waits.
    QElapsedTimer clock;
    QList<qint64> starts;
    connect(&rig.bus, &emu::MeterBus::frameReceived, this, [&](int, const QByteArray &f) {
        if (quint8(f[4]) == 0x0D && quint8(f[5]) == 0x03)
            starts << clock.elapsed();
    });
    QMap<int, QSet<int>> progressInCycle; // cycle -> bar values seen while it ran
    qint64 panelAt = -1;
    bool panelInCycle = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        if (w->Poll.CycleBusy)
            progressInCycle[int(starts.size())] << w->ProgressMonitor->value();
        if (panelAt < 0 && w->TimeOut_Monit->isVisible()) {
            panelAt = clock.elapsed();
            panelInCycle = w->Poll.CycleBusy;
        }
    });
    const auto near = [&](qint64 at, qint64 due) {
        return QStringLiteral("%1 ms, due at %2").arg(at).arg(due).toUtf8();
    };
    const auto onTime = [](qint64 at, qint64 due) { return at >= due - 100 && at <= due + 600; };

    clock.start();
    QTest::mouseClick(w->ToolButton1, Qt::LeftButton); // the first cycle, at once
    QCOMPARE(starts.size(), 1);
    rig.bus.faults(0).delayMs = delayMs;
    watch.start();
    const qint64 first = starts[0];

    if (!overrun) {
        // Three cycles of the timer, at 3, 7 and 11 s.
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 4, 20000);
        for (int k = 1; k <= 3; ++k) {
            const qint64 due = first + qint64(k * period - 1) * 1000;
            QVERIFY2(onTime(starts[k], due), near(starts[k], due).constData());
            QVERIFY2(progressInCycle.value(k + 1).size() >= 2, qPrintable(QString::number(k)));
        }
        QVERIFY(!w->TimeOut_Monit->isVisible());
        QVERIFY(!w->Poll.Meters[0].failed);
        qInfo("cycles of the timer %lld, %lld, %lld ms late", starts[1] - first - (period - 1) * 1000,
              starts[2] - first - (2 * period - 1) * 1000, starts[3] - first - (3 * period - 1) * 1000);
    } else {
        // The timer's cycle at 2 s is still in progress when the counter reaches 6 (5 s).
        QTRY_VERIFY_WITH_TIMEOUT(panelAt >= 0, 15000);
        QVERIFY(panelInCycle);
        QVERIFY2(onTime(panelAt, first + qint64(2 * period - 1) * 1000),
                 near(panelAt, first + qint64(2 * period - 1) * 1000).constData());
        QCOMPARE(w->TimeOut_Monit->findChild<QLabel *>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("Период записи необходимо увеличить"));
        QCOMPARE(w->Diskr_Correct->text(), QString::number(period));
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(progressInCycle.value(2).size() >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(!w->Poll.CycleBusy, 10000);
        QVERIFY(!w->Poll.Meters[0].failed); // it ran to its end
        QCOMPARE(logLines(rig.logPath(1)).size(), 1 + 2);
        QTest::qWait((period + 1) * 1000);
        QCOMPARE(starts.size(), 2);
        QVERIFY(w->TimeOut_Monit->isVisible());

        // "Ok" with a period of 4 s: from the counter's 6, the next cycle at 8.
        rig.bus.faults(0).delayMs = 0;
        w->Diskr_Correct->selectAll();
        QTest::keyClicks(w->Diskr_Correct, QStringLiteral("4"));
        const qint64 ok = clock.elapsed();
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        QVERIFY(!w->TimeOut_Monit->isVisible());
        QVERIFY(w->Timer1->isActive());
        QCOMPARE(Unit6::DiscrMonitor, 4);
        QTRY_VERIFY_WITH_TIMEOUT(starts.size() >= 3, 10000);
        QVERIFY2(onTime(starts[2], ok + 2000), near(starts[2], ok + 2000).constData());
        qInfo("panel %lld ms late, the cycle after \"Ok\" %lld ms", panelAt - first - (2 * period - 1) * 1000,
              starts[2] - ok - 2000);
    }
    watch.stop();
    w->close();
    QCOMPARE(r.failures(), QStringList());
}

QTEST_MAIN(TestMonitMeas)
#include "test_monit_meas.moc"
