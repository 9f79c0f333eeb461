/*
 * Runs a modal window that polls meters over a link and shows their values as digits and charts,
 * one page per meter. Monitoring opens it on the address panel; accepting the list starts the
 * search, which builds the pages, and "Запуск" then starts polling. Timer1 drives Poll.Tick, Poll
 * holds the meters' state, and the display methods copy that state into the page with the same
 * index. Points are collected for pages out of sight too, but lines are fed to a chart just while
 * it is visible or printed. Closing by any route passes through done, which stops the timer and
 * the poll.
 */
#include "service/link/forms/MonitMeas.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/DateTyping.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "common/forms/Mult.h"
#include "service/link/Connection.h"
#include "service/link/QX_7M_State.h"
#include "service/link/SeriesColors.h"
#include "service/link/Unit6_Settings.h"
#include "service/link/forms/ListPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QValueAxis>

#include <cmath>

namespace M = Monitoring;
namespace C = Connection;

// The window now open, or null. Monitoring sets it; each place that clears it first checks that it
// still points to the window in question, so one window cannot wipe the pointer to another.
TMonitMeas *TMonitMeas::MonitMeas = nullptr;

namespace {

// Size in pixels of the unscaled window. The coordinates in the constructor and in makePage are
// laid out for it, and scaleContents scales up or down from it.
constexpr int BaseWidth = 670;
constexpr int BaseHeight = 590;
// Key of the dynamic property in which based() saves a widget's rectangle and from which
// scaleContents reads it. A widget without the property is not scaled.
const char *const BaseGeometry = "qxBaseGeometry";

QFont arial(int points, bool bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

// Remembers where w was placed at the window's first size, for scaling.
template<class W>
W *based(W *w)
{
    // Takes the geometry as it stands at the call, so the widget must be placed first. A second
    // call replaces the saved rectangle, which makePage uses after moving a caption.
    w->setProperty(BaseGeometry, w->geometry());
    return w;
}

void setBoxColour(QLineEdit *box, quint32 rgb)
{
    // fromRgb ignores the top byte and yields an opaque colour, so plain 0xRRGGBB constants
    // compare equal to a colour set here earlier, and the palette is left alone.
    if (box->palette().color(QPalette::Base) == QColor::fromRgb(rgb))
        return;
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(rgb));
    box->setPalette(p);
}

void setTextColour(QLineEdit *box, quint32 rgb)
{
    if (box->palette().color(QPalette::Text) == QColor::fromRgb(rgb))
        return; // a new palette costs the box a restyle
    QPalette p = box->palette();
    p.setColor(QPalette::Text, QColor::fromRgb(rgb));
    box->setPalette(p);
}

constexpr quint32 White = 0xFFFFFF;
constexpr quint32 Silver = 0xC0C0C0;

} // namespace

// Shows or hides caption, box and tick box together. The tick itself is not touched, so a hidden
// cell may still be ticked; CheckGraphs therefore tests for hidden cells as well as for the tick.
void TDigit::setVisible(bool visible)
{
    Value->setVisible(visible);
    Name->setVisible(visible);
    Check->setVisible(visible);
}

// Builds the window at its base size with the panels hidden, then FormCreate opens the address
// panel. Poll receives a reference to this window before the body has made a single widget, so
// nothing may be shown through it during Poll's own construction.
TMonitMeas::TMonitMeas(QWidget *parent) : QDialog(parent), Poll(*this)
{
    setObjectName(QStringLiteral("MonitMeas"));
    setWindowTitle(QStringLiteral("Мониторинг"));
    resize(BaseWidth, BaseHeight);
    // Escape on a page tab or in a panel's field would end the monitoring: the window
    // closes by its close box, or by the address panel's "Отменить".
    fk::keepOnEscape(this);

    ToolBar1 = fk::make<QToolBar>(this, "ToolBar1");
    ToolBar1->setGeometry(0, 0, BaseWidth, 28);
    QStyle *st = style();
    ToolButton1 = fk::tool(ToolBar1, "ToolButton1", QStringLiteral("Запуск"), st->standardIcon(QStyle::SP_MediaPlay),
                           this, &TMonitMeas::ToolButton1Click);
    ToolButton2 = fk::tool(ToolBar1, "ToolButton2", QStringLiteral("Редактировать список просматриваемых величин"),
                           st->standardIcon(QStyle::SP_FileDialogDetailedView), this, &TMonitMeas::ToolButton2Click);
    ToolButton6 = fk::tool(ToolBar1, "ToolButton6", QStringLiteral("Редактировать список адресов"),
                           st->standardIcon(QStyle::SP_FileDialogListView), this, &TMonitMeas::ToolButton6Click);
    ToolButton5 = fk::tool(ToolBar1, "ToolButton5", QStringLiteral("Корректировка дата/время"),
                           st->standardIcon(QStyle::SP_BrowserReload), this, &TMonitMeas::ToolButton5Click);
    ToolButton3 = fk::tool(ToolBar1, "ToolButton3", QStringLiteral("Исходный размер окна"),
                           st->standardIcon(QStyle::SP_TitleBarNormalButton), this, &TMonitMeas::ToolButton3Click);
    ToolButton4 = fk::tool(ToolBar1, "ToolButton4", QStringLiteral("Печать графиков"),
                           st->standardIcon(QStyle::SP_DialogSaveButton), this, &TMonitMeas::ToolButton4Click);
    // Nothing can be started, edited or printed before meters are found. CreatePagesMonitor
    // enables the start and clock buttons, MeterPolled the print button, and resizeEvent the one
    // that restores the size.
    for (QToolButton *b : {ToolButton1, ToolButton2, ToolButton6, ToolButton5, ToolButton3, ToolButton4})
        b->setEnabled(false);

    PageControl1 = fk::place<QTabWidget>(this, "PageControl1", QRect(5, 30, BaseWidth - 10, BaseHeight - 102));
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { sightChanged(); });
    PageControl1->setFont(arial(10, true));
    Link_Error = fk::place<QLabel>(this, "Link_Error", QRect(10, BaseHeight - 66, 300, 20));
    Link_Error->setFont(arial(10, true));
    QPalette red = Link_Error->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Link_Error->setPalette(red);
    Link_Error->hide();
    ProgressMonitor = fk::place<QProgressBar>(this, "ProgressMonitor", QRect(10, BaseHeight - 40, BaseWidth - 20, 16));
    ProgressMonitor->setRange(0, 100);
    ProgressMonitor->setValue(0);

    Wait_Lnk = fk::place<QFrame>(this, "Wait_Lnk", QRect(190, 180, 300, 110));
    Wait_Lnk->setFrameShape(QFrame::Panel);
    // The panels lie over the page control as sibling widgets; without a filled background the
    // pages would show through them.
    Wait_Lnk->setAutoFillBackground(true);
    Image1 = fk::place<QLabel>(Wait_Lnk, "Image1", QRect(10, 10, 25, 25));
    WaitLabel = fk::place<QLabel>(Wait_Lnk, "WaitLabel", QRect(45, 12, 250, 20), QStringLiteral("Ждите..."));
    Button4 = fk::place<QPushButton>(Wait_Lnk, "Button4", QRect(105, 70, 90, 25), QStringLiteral("Прервать"));
    connect(Button4, &QPushButton::clicked, this, &TMonitMeas::Button4Click);
    Wait_Lnk->hide();
    Panel2 = fk::place<QFrame>(this, "Panel2", QRect(190, 300, 300, 40));
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setAutoFillBackground(true);
    fk::place<QLabel>(Panel2, "Label6", QRect(10, 10, 280, 20), QStringLiteral("Проверка IP. Ждтие..."));
    Panel2->hide();

    TimeOut_Monit = fk::place<QFrame>(this, "TimeOut_Monit", QRect(190, 200, 300, 100));
    TimeOut_Monit->setFrameShape(QFrame::Panel);
    TimeOut_Monit->setAutoFillBackground(true);
    QPalette yellow = TimeOut_Monit->palette();
    yellow.setColor(QPalette::Window, QColor::fromRgb(0xFFFF00));
    TimeOut_Monit->setPalette(yellow);
    fk::place<QLabel>(TimeOut_Monit, "Label1", QRect(10, 10, 280, 20), QStringLiteral("Период записи необходимо увеличить"));
    Diskr_Correct = fk::place<QLineEdit>(TimeOut_Monit, "Diskr_Correct", QRect(10, 45, 60, 22));
    Button3 = fk::place<QPushButton>(TimeOut_Monit, "Button3", QRect(190, 45, 90, 25), QStringLiteral("Ok"));
    connect(Button3, &QPushButton::clicked, this, &TMonitMeas::Button3Click);
    TimeOut_Monit->hide();

    InputDT_ = fk::place<QFrame>(this, "InputDT_", QRect(190, 160, 300, 130));
    InputDT_->setFrameShape(QFrame::Panel);
    InputDT_->setAutoFillBackground(true);
    DatePicker = fk::place<QDateEdit>(InputDT_, "DatePicker", QRect(10, 10, 130, 24));
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    TimePicker = fk::place<QTimeEdit>(InputDT_, "TimePicker", QRect(160, 10, 130, 24));
    TimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    fk::typeable(DatePicker);
    fk::typeable(TimePicker);
    Label4 = fk::place<QLabel>(InputDT_, "Label4", QRect(10, 45, 130, 20));
    Label5 = fk::place<QLabel>(InputDT_, "Label5", QRect(160, 45, 130, 20));
    Button1 = fk::place<QPushButton>(InputDT_, "Button1", QRect(10, 90, 90, 25), QStringLiteral("Ввод"));
    Button2 = fk::place<QPushButton>(InputDT_, "Button2", QRect(200, 90, 90, 25), QStringLiteral("Отмена"));
    connect(Button1, &QPushButton::clicked, this, &TMonitMeas::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMonitMeas::Button2Click);
    InputDT_->hide();

    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(1000);
    Timer1->setTimerType(Qt::PreciseTimer); // never ahead of its second
    // A tick may run a cycle, which waits for the meters with window messages flowing.
    // Qt gives a timer no tick while its handler of the last one still runs, so the
    // tick is handled from a posted call: the timer then ticks on through the cycle,
    // and a tick that finds the period come round with the cycle in progress shows the
    // period panel. A tick posted before the timer was stopped or started again is
    // dropped.
    connect(Timer1, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this, run = m_timerRun] {
                // run is the value of m_timerRun when the tick fired, and SetTimer raises the
                // counter. A tick posted in run 3 is dropped once the counter is 4, even if the
                // timer is active again. The isActive test covers the places that stop Timer1
                // directly and leave the counter as it was.
                if (run == m_timerRun && Timer1->isActive())
                    Timer1Timer();
            },
            Qt::QueuedConnection);
    });
    Timer2 = fk::named(new QTimer(this), "Timer2");
    Timer2->setInterval(500);
    connect(Timer2, &QTimer::timeout, this, &TMonitMeas::Timer2Timer);

    // Must come last: it records the base size and opens the address panel over the finished
    // widgets.
    FormCreate();
}

TMonitMeas::~TMonitMeas()
{
    // Timer and poll are stopped before the pages go, so that no tick or cycle reaches for a page
    // being deleted.
    Timer1->stop();
    Poll.Stop();
    dropPages();
    if (MonitMeas == this)
        MonitMeas = nullptr;
}

// Opens the window and blocks in exec until it is closed. While QX_7M::ArchBusy is set it returns
// at once, without opening anything and without calling addressesSaved.
void TMonitMeas::Monitoring(const QString &portName, QWidget *parent,
                            std::function<void(const QStringList &)> addressesSaved)
{
    if (QX_7M::ArchBusy)
        return;
    if (!MonitMeas)
        MonitMeas = new TMonitMeas(parent);
    TMonitMeas *w = MonitMeas;
    w->Poll.TickedOnly = false;
    w->Poll.PortName = portName;
    w->AddressesSaved = std::move(addressesSaved);
    w->exec();
    // Closed: the next monitoring makes a new window.
    if (MonitMeas == w)
        MonitMeas = nullptr;
    // Deletion is left to the event loop, so that calls of this window still on the stack can
    // return before the object goes.
    w->deleteLater();
}

void TMonitMeas::FormCreate()
{
    // Runs from the constructor after resize, so the base size is 670 by 590. Until this
    // assignment resizeEvent and scaleContents find no valid base size and do no scaling.
    m_baseSize = size();
    m_basePos = pos();
    Poll.LogDir = QDir::currentPath() + QLatin1Char('/');
    EditListEquip();
}

void TMonitMeas::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The position is taken again here because the one read in FormCreate dates from before the
    // window was shown. ToolButton3Click moves the window back to this point.
    m_basePos = pos();
    if (ListPanel && ListPanel->isVisible())
        ListPanel->Entry->setFocus();
}

// Used for the first list and again by ToolButton6Click. The panel and its connections are made
// once, or a click would be handled several times; later calls just refresh it.
void TMonitMeas::EditListEquip()
{
    if (!ListPanel) {
        ListPanel = new TListPanel(this, 10, 5);
        ListPanel->WriteButton->setText(QStringLiteral("Запустить"));
        ListPanel->CancelButton->setText(QStringLiteral("Отменить"));
        connect(ListPanel->WriteButton, &QPushButton::clicked, this, &TMonitMeas::WriteClickMonitor);
        connect(ListPanel->CancelButton, &QPushButton::clicked, this, &TMonitMeas::CloseClickMonitor);
        // After the panel's own handler has taken the number.
        connect(ListPanel->AddButton, &QPushButton::clicked, this, &TMonitMeas::AddClickMonitor);
    }
    // The settings are read before Reload, so that the panel is refilled after the stored values
    // have been loaded.
    Unit6::ReadIni();
    ListPanel->Reload();
    // With numbers in the list the monitoring can start as it is.
    ListPanel->WriteButton->setEnabled(ListPanel->List->count() > 0);
    ListPanel->show();
    ListPanel->raise();
    ListPanel->Entry->setFocus();
}

void TMonitMeas::AddClickMonitor()
{
    ListPanel->WriteButton->setEnabled(ListPanel->List->count() > 0);
}

// Takes the edited list over and starts the search. A refused period brings the panel back with
// the window still open; an empty list or a search that fails or is aborted closes the window.
void TMonitMeas::WriteClickMonitor()
{
    ListPanel->hide();
    if (!ListPanel->TakeOver()) {
        ListPanel->show(); // a period that is no count: the old one stays
        return;
    }
    const QStringList numbers = ListPanel->Numbers();
    // Calling an empty std::function throws, hence the test. The callback runs before the check
    // for an empty list, so clearing the list is reported to the caller too.
    if (AddressesSaved)
        AddressesSaved(numbers);
    if (numbers.isEmpty()) {
        dlg::ShowMessage(QStringLiteral("Список адресов пуст"));
        close();
        return;
    }
    if (!CreatePagesMonitor())
        close();
}

void TMonitMeas::CloseClickMonitor()
{
    ListPanel->hide();
    close();
}

void TMonitMeas::showWait(bool on)
{
    if (on) {
        // Each wait gets a new animation and draws its first frame at once; otherwise Image1 would
        // stay without one until Timer2 fires 500 ms later. Timer2Timer draws the following
        // frames.
        m_anim = std::make_shared<TMult>();
        m_anim->NextFrame(Image1);
        Wait_Lnk->show();
        Wait_Lnk->raise();
        Timer2->start();
    } else {
        // The timer stops before the animation is released. Panel2 is hidden here as well, since
        // the search may end before WaitText has done so.
        Timer2->stop();
        Wait_Lnk->hide();
        Panel2->hide();
        m_anim.reset();
    }
}

// Searches for the listed meters and leaves the window ready for "Запуск". Returns false if the
// search fails or the window is closed meanwhile; WriteClickMonitor answers false by closing the
// window.
bool TMonitMeas::CreatePagesMonitor()
{
    showWait(true);
    common::ProcessMessages();
    common::PumpWait(500);
    // Messages were handled during the pause, so the user may have closed the window already; the
    // search must not begin then.
    if (m_closed) {
        showWait(false);
        return false;
    }
    if (C::LinkMode == common::LinkKind::Broker) {
        Panel2->show();
        Panel2->raise();
    }
    ToolButton4->setEnabled(false);
    QStringList numbers;
    // Empty entries of the address list are skipped, so the search gets filled-in numbers only.
    for (const QString &a : Unit6::AddrList)
        if (!a.isEmpty())
            numbers << a;
    // Tells FormClose that a search is in progress. Closing the window then raises LinkAbort,
    // which is how the search learns that it should end.
    m_searching = true;
    const bool ok = Poll.CreatePagesMonitor(numbers);
    m_searching = false;
    // Button4Click and FormClose raise this flag but do not lower it. Left up, it would still be
    // set when the next search begins.
    C::LinkAbort = false;
    showWait(false);
    // m_closed is tested again because the window can be closed during the search, whatever the
    // search itself returned.
    if (!ok || m_closed)
        return false;
    for (TWinPage *p : std::as_const(WinPages)) {
        p->Pages->setTabVisible(0, true);
        p->Pages->setCurrentIndex(0);
    }
    ProgressMonitor->setValue(0);
    ToolButton1->setEnabled(true);
    // the clock correction until "Запуск"
    ToolButton5->setEnabled(true);
    PageControl1->setCurrentIndex(0);
    setHighlight(0, true);
    return true;
}

// Places one quantity: caption, read-only box and tick box. left is the x of the box. With left 40
// the caption runs from 4 to 38, the box from 40 to 97, and the tick box starts at 107.
void TMonitMeas::makeCell(TDigit &d, QWidget *parent, const QString &name, int left, int top, int graph)
{
    d.Name = based(fk::place<QLabel>(parent, name + QStringLiteral("_Name"), QRect(4, top + 4, left - 6, 16), name));
    d.Name->setFont(arial(8, true));
    d.Value = based(fk::place<QLineEdit>(parent, name, QRect(left, top, 57, 24)));
    d.Value->setFont(arial(8, true));
    d.Value->setReadOnly(true);
    d.Check = based(fk::place<QCheckBox>(parent, name + QStringLiteral("_Check"), QRect(left + 67, top + 4, 16, 16)));
    d.Graph = graph;
    setBoxColour(d.Value, Silver);
}

// Builds the page of one meter and appends it to WinPages. Page and meter are matched by index
// alone, so pages must be made in the order of Poll.Meters, with none left out.
TWinPage *TMonitMeas::makePage(int meter)
{
    auto *p = new TWinPage;
    const M::Meter &m = Poll.Meters[meter];
    // Built whole before it goes on the page control, so that its controls show with it.
    p->Tab = fk::make<QWidget>(static_cast<QWidget *>(nullptr), QStringLiteral("TWinPage%1").arg(meter + 1));
    p->Pages = based(fk::place<QTabWidget>(p->Tab, "Pages", QRect(0, 0, BaseWidth - 16, BaseHeight - 130)));
    p->Pages->setFont(arial(10, true));
    p->Digital = fk::make<QWidget>(p->Pages, "Digital");
    p->GraphTab = fk::make<QWidget>(p->Pages, "GraphTab");
    p->Pages->addTab(p->Digital, QStringLiteral("Цифровой вид"));
    p->Pages->addTab(p->GraphTab, QStringLiteral("Графический вид"));
    // The chart tab stays hidden until ToolButton1Click finds a ticked quantity on the page.
    p->Pages->setTabVisible(1, false);

    p->RadioGroup = based(fk::place<QGroupBox>(p->Digital, "RadioGroup1", QRect(4, 0, 250, 38), QStringLiteral("Расход")));
    p->Mass = based(fk::place<QRadioButton>(p->RadioGroup, "Mass", QRect(8, 16, 120, 18), QStringLiteral("Массовый(Gm)")));
    p->Volume = based(fk::place<QRadioButton>(p->RadioGroup, "Volume", QRect(128, 16, 120, 18), QStringLiteral("Объемный(Gv)")));
    p->Volume->setChecked(true);
    QWidget *tabs[2] = {p->Digital, p->GraphTab};
    for (int t = 0; t < 2; ++t) {
        const int top = t == 0 ? 4 : 4;
        const int left = t == 0 ? 260 : 5;
        p->ClockCaption[t] = based(fk::place<QLabel>(tabs[t], QStringLiteral("ClockCaption%1").arg(t + 1),
                                                     QRect(left, top, 180, 16), QStringLiteral("Текущая дата/время ВУ:  ")));
        p->Clock[t] = based(fk::place<QLabel>(tabs[t], QStringLiteral("Clock%1").arg(t + 1), QRect(left + 180, top, 150, 16)));
    }
    makeCell(p->Tatm, p->Digital, QStringLiteral("Tатм"), 500, 20, 2);
    // With left 500 makeCell gives this caption x 4 and width 494, right across the page. It is
    // moved next to its box and its geometry saved again, or the first resize would bring the wide
    // one back.
    p->Tatm.Name->setGeometry(460, 24, 38, 16);
    based(p->Tatm.Name);

    static const int lefts[4] = {4, 168, 332, 496};
    for (int k = 0; k < M::SystemCount; ++k) {
        TTCont &b = p->Blocks[size_t(k)];
        const QString name = QStringLiteral("ТК%1").arg(k + 1);
        b.Box = based(fk::place<QGroupBox>(p->Digital, name, QRect(lefts[k], 40, 152, 370)));
        b.Box->setFont(arial(10, true));
        b.Label = based(fk::place<QLabel>(b.Box, QStringLiteral("Label"), QRect(124, 352, 28, 16), name + QLatin1Char(' ')));
        // Rows are 30 pixels apart: cell 0 at 14, cell 10 at 314. From cell 11 on the top stays at
        // 344. The chart index is worked out for code 0 here and set again by MeterRead once the
        // real code is known.
        for (int c = 0; c < M::CellCount; ++c)
            makeCell(b.Cells[size_t(c)], b.Box, M::CellNames[size_t(c)], 40, c < 11 ? 14 + 30 * c : 344,
                     M::GraphOfCell(c, 0));
    }
    // Each curve gets a pointer to the page's own date list, so x positions turn into the same
    // dates throughout the page. The pointer stays valid because the page is a heap object that is
    // never copied and holds the curves itself.
    auto labelled = [p](TDigit &d) {
        for (TCurve &c : d.Curves)
            c.labels.Cycles = &p->DateLabels;
    };
    labelled(p->Tatm);
    for (TTCont &b : p->Blocks)
        for (TDigit &d : b.Cells)
            labelled(d);
    for (int g = 0; g < M::GraphCount; ++g) {
        p->Graphs[size_t(g)] = std::make_unique<TGraph>(5, M::GraphTitles[size_t(g)], p->GraphTab, 30 + 75 * g, g);
        TGraph *graph = p->Graphs[size_t(g)].get();
        based(graph->Graphs);
        connect(graph, &TGraph::GraphZoom, this, [this, meter](TGraph *from, double min, double max) {
            // All five charts of the page follow the one the user zoomed or scrolled.
            TWinPage *page = WinPages.value(meter);
            // The page is looked up when the signal arrives, not captured. A signal sent while the
            // page is being built, before it is in WinPages, finds null here and is ignored.
            if (!page)
                return;
            for (auto &other : page->Graphs)
                if (other.get() != from)
                    other->SetRange(min, max);
            // Points lie at x from 0 up, so a left edge below 0 has no date and the old label
            // stays. Otherwise the edge is rounded to a whole x before the lookup.
            if (min >= 0)
                for (auto &other : page->Graphs)
                    other->ShowDate(DateLabelAt(meter, std::nearbyint(min)));
            // While this is set, MeterPolled leaves the range alone, so the next cycle does not
            // undo the user's zoom.
            Zoomed = true;
        });
        connect(graph, &TGraph::GraphUndoZoom, this, [this, meter](TGraph *) {
            // Goes back to the range of the latest cycle, as kept by CycleStarted.
            applyRange(meter, m_range.min, m_range.max);
            Zoomed = false;
        });
        connect(graph, &TGraph::FullScale, this, [this, meter](TGraph *) {
            TWinPage *page = WinPages.value(meter);
            if (!page)
                return;
            // The first chart's flag stands for the page, because the loop below gives every chart
            // the same value.
            const bool on = !page->Graphs[0]->FullScaleOn;
            for (auto &other : page->Graphs)
                other->FullScaleOn = on;
            if (on) {
                for (auto &other : page->Graphs)
                    other->SetRange(0, M::Lap);
                Zoomed = true;
            } else {
                Zoomed = false; // the next cycle restores the visible range
            }
        });
    }
    connect(p->Pages, &QTabWidget::currentChanged, this, [this] { sightChanged(); });
    connect(p->Mass, &QRadioButton::toggled, this, [p] {
        p->Graphs[0]->SetTitle(QStringLiteral("Расход") + (p->Mass->isChecked() ? QStringLiteral(", m") : QStringLiteral(", v")));
    });
    // Adding the first tab fires currentChanged before the page is in WinPages. sightChanged then
    // has no page to walk, so a page not yet registered is not touched.
    PageControl1->addTab(p->Tab, m.number);
    WinPages.append(p);
    m_highlight.append(false);
    return p;
}

// Takes the pages off the tab control and frees them. Used by the destructor and before a new
// address list is entered.
void TMonitMeas::dropPages()
{
    // Tabs go first: removing one may fire currentChanged, and sightChanged then walks WinPages,
    // whose pages must still exist. removeTab does not delete the widget, so that is done below.
    while (PageControl1->count() > 0)
        PageControl1->removeTab(0);
    for (TWinPage *p : std::as_const(WinPages)) {
        // The charts are released while GraphTab, the parent they were built on, still exists;
        // deleting Tab afterwards takes the remaining widgets with it.
        for (auto &g : p->Graphs)
            g.reset();
        delete p->Tab;
        delete p;
    }
    WinPages.clear();
    m_highlight.clear();
}

// Colours a tab's text and remembers the state for TabHighlighted. An index out of range is
// ignored, which covers the -1 that currentIndex returns when there are no tabs.
void TMonitMeas::setHighlight(int i, bool on)
{
    if (i < 0 || i >= m_highlight.size())
        return;
    m_highlight[i] = on;
    PageControl1->tabBar()->setTabTextColor(i, on ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText));
}

bool TMonitMeas::TabHighlighted(int i) const
{
    return m_highlight.value(i);
}

QString TMonitMeas::DateLabelAt(int page, double x) const
{
    const TWinPage *p = WinPages.value(page);
    return p ? p->DateLabels.DateAt(x) : QString();
}

// ---- what the cycle shows ----

void TMonitMeas::WaitText(const QString &text)
{
    Panel2->hide(); // the link is open once the search runs
    WaitLabel->setText(text);
}

// Adds the page for the meter just found. Start and edit stay off for the rest of the search;
// CreatePagesMonitor enables start at its end.
void TMonitMeas::MeterFound(int meter)
{
    makePage(meter);
    ToolButton1->setEnabled(false);
    ToolButton2->setEnabled(false);
}

// Writes the clock text on both tabs of the page. Returns the page, or null if there is none, so
// that callers need one lookup and one test.
TWinPage *TMonitMeas::showClockText(int meter)
{
    TWinPage *p = WinPages.value(meter);
    if (p) {
        for (QLabel *l : p->Clock)
            l->setText(Poll.Meters[meter].clockText);
    }
    return p;
}

// Fits the page to the meter's codes: captions, chart assignment, and which systems and cells are
// visible. The code is kept in the block because CheckGraphs decides from it which ticks count.
void TMonitMeas::MeterRead(int meter)
{
    TWinPage *p = showClockText(meter);
    if (!p)
        return;
    const M::Meter &m = Poll.Meters[meter];
    p->Tatm.setVisible(m.hasTatm);
    for (int k = 0; k < M::SystemCount; ++k) {
        TTCont &b = p->Blocks[size_t(k)];
        b.Code = m.codes[size_t(k)];
        b.Box->setTitle(M::FormulaCaption(b.Code));
        b.Box->setVisible(!M::SystemAbsent(b.Code));
        for (int c = 0; c < M::CellCount; ++c) {
            TDigit &d = b.Cells[size_t(c)];
            d.Name->setText(M::CellCaption(c, b.Code));
            d.Graph = M::GraphOfCell(c, b.Code);
            d.setVisible(!M::CellHidden(c, b.Code));
        }
    }
}

void TMonitMeas::ShowProgress(int percent)
{
    ProgressMonitor->setValue(percent);
}

// Shows the meter's clock and records its time for the current x, which is where the charts' date
// labels come from.
void TMonitMeas::ShowClock(int meter)
{
    TWinPage *p = showClockText(meter);
    if (!p)
        return;
    const int lap = M::PointLap(Poll.SecondCounter);
    const int x = M::PointX(Poll.SecondCounter);
    // x rises within a lap; a counter set back starts the lap again as well
    if (p->DateLabels.Lap != lap || (!p->DateLabels.isEmpty() && p->DateLabels.lastX() >= x))
        startLap(*p, lap);
    p->DateLabels.append(x, Poll.Meters[meter].clock);
}

// Empties the dates and all curves of the page together. x starts over with a lap, so points kept
// from the last one would mix with the new ones and carry wrong dates.
void TMonitMeas::startLap(TWinPage &p, int lap)
{
    p.DateLabels.clear();
    p.DateLabels.Lap = lap;
    auto clear = [](TDigit &d) {
        for (TCurve &c : d.Curves)
            c.clear();
    };
    clear(p.Tatm);
    for (TTCont &b : p.Blocks)
        for (TDigit &d : b.Cells)
            clear(d);
}

// Adds one point to a curve of the cell and puts the latest value into the curve's name. kind
// picks the curve: 1 is the mass curve of a flow cell, 0 is used for everything else.
void TMonitMeas::plot(int page, TDigit &cell, int kind, double value, const QString &title)
{
    TWinPage *p = WinPages.value(page);
    if (!p)
        return;
    TGraph &g = *p->Graphs[size_t(cell.Graph)];
    // A chart that has no range yet gets the default span, so the point has axes to fall on before
    // the first range is applied.
    if (!g.RangeSet)
        g.SetRange(0, M::VisibleSpan);
    // A value may arrive before ShowClock has been called in a new lap; whichever comes first
    // starts the lap.
    if (p->DateLabels.Lap != M::PointLap(Poll.SecondCounter))
        startLap(*p, M::PointLap(Poll.SecondCounter));
    g.FollowValue(value);
    TCurve &curve = cell.Curves[kind];
    const M::Meter &m = Poll.Meters[page];
    // Rounded number of periods since the meter last answered. With a period of 10, a counter of
    // 120 and a last good of 110 give 1, and the point keeps the curve's colour; a counter of 130
    // gives 2, and the point gets the system border colour.
    const double cycles = std::nearbyint(double(Poll.SecondCounter - m.lastGood) / M::Poll::Period());
    // the values are the meter's single floats: kept as they came
    curve.append(M::PointX(Poll.SecondCounter), float(value),
                 cycles < 2 ? TCurve::OwnColour : SeriesColors::SystemColorRgb(SeriesColors::clActiveBorder));
    curve.name = title + QStringLiteral(" =  ") + common::Format(QStringLiteral("%f"), {value});
    curve.nameDirty = true;
}

void TMonitMeas::RefreshMeas(int page, int system, int cell, int kind, double value)
{
    TWinPage *p = WinPages.value(page);
    if (!p)
        return;
    TTCont &b = p->Blocks[size_t(system)];
    TDigit &d = b.Cells[size_t(cell)];
    plot(page, d, kind, value, b.Label->text() + d.Name->text() + (kind == 1 ? QStringLiteral("m") : QString()));
}

// Shows value j of a system. DisplayOf says which cell it belongs to and which box, if one, takes
// a text colour; the two are independent, so a value without a cell can still colour a box.
void TMonitMeas::ShowValue(int meter, int system, int j)
{
    TWinPage *p = WinPages.value(meter);
    if (!p)
        return;
    const M::Meter &m = Poll.Meters[meter];
    const quint8 code = m.codes[size_t(system)];
    const M::Display d = M::DisplayOf(code, j);
    TTCont &b = p->Blocks[size_t(system)];
    if (d.colourCell >= 0)
        setTextColour(b.Cells[size_t(d.colourCell)].Value, d.colour);
    // A negative cell means the value has no box of its own; nothing is written or plotted for it.
    if (d.cell < 0)
        return;
    TDigit &cell = b.Cells[size_t(d.cell)];
    const double v = m.values[system][j];
    // For a flow pair j is the mass value, and its volume partner lies G1m places lower: j = G1m +
    // 1 goes with index 1. For other values both variables hold the same number.
    const double first = d.flowPair ? m.values[system][j - M::G1m] : v;
    try {
        // Infinity and NaN are sent down the same path as a failed conversion. The test comes
        // before the first write, so the box keeps its old text and neither curve gets a point.
        if (!std::isfinite(v) || !std::isfinite(first))
            throw common::EConvertError(QString());
        // The box follows the Mass radio button, but both curves of a pair are plotted below
        // whichever is chosen, so CheckGraphs can show either one with its earlier points.
        const double boxValue = d.flowPair && p->Mass->isChecked() ? v : first;
        cell.Value->setText(common::Format(QStringLiteral("%8.2f"), {boxValue}));
        RefreshMeas(meter, system, d.cell, 0, first);
        if (d.flowPair)
            RefreshMeas(meter, system, d.cell, 1, v);
    } catch (const common::EConvertError &) {
        dlg::ShowMessage(QStringLiteral("I = %1 J = %2 ").arg(system).arg(d.cell));
    }
}

void TMonitMeas::RefreshMeasTa(int page, double value)
{
    TWinPage *p = WinPages.value(page);
    if (!p)
        return;
    try {
        // Same rule as in ShowValue: a value that is not finite ends in the message, with box and
        // curve unchanged.
        if (!std::isfinite(value))
            throw common::EConvertError(QString());
        p->Tatm.Value->setText(common::Format(QStringLiteral("%8.2f"), {value}));
        plot(page, p->Tatm, 0, value, QStringLiteral("Tатм"));
    } catch (const common::EConvertError &) {
        dlg::ShowMessage(QStringLiteral("Tатм"));
    }
}

void TMonitMeas::ShowTatm(int meter)
{
    RefreshMeasTa(meter, double(Poll.Meters[meter].tatm));
}

void TMonitMeas::TatmAbsent(int meter)
{
    if (TWinPage *p = WinPages.value(meter))
        p->Tatm.setVisible(false);
}

// Keeps the visible range for the rest of the cycle and locks both mode buttons, so the user
// cannot switch between polling and editing half way through.
void TMonitMeas::CycleStarted(const M::Range &range)
{
    m_range = range;
    ToolButton1->setEnabled(false);
    ToolButton2->setEnabled(false);
}

// Enables just the button that fits the mode: start while the tick boxes are being edited, edit
// otherwise.
void TMonitMeas::CycleEnded()
{
    if (Poll.Editing)
        ToolButton1->setEnabled(true);
    else
        ToolButton2->setEnabled(true);
}

void TMonitMeas::applyRange(int page, double min, double max)
{
    TWinPage *p = WinPages.value(page);
    if (!p)
        return;
    for (auto &g : p->Graphs) {
        g->SetRange(min, max);
        g->ShowDate(DateLabelAt(page, min));
    }
}

// A page is in sight when its own tab is selected and, inside it, the chart tab, which has index
// 1.
bool TMonitMeas::inSight(int page) const
{
    const TWinPage *p = WinPages.value(page);
    return p && PageControl1->currentIndex() == page && p->Pages->currentIndex() == 1;
}

// Hands the collected points to the charts. Pages out of sight are skipped unless always is set,
// which printing needs; their points stay in the curves until sightChanged feeds them.
void TMonitMeas::applyCurves(int page, bool always)
{
    TWinPage *p = WinPages.value(page);
    if (!p || (!always && !inSight(page)))
        return;
    for (auto &g : p->Graphs) {
        g->SyncAxes(true); // in sight, or printed
        g->FeedCurves();
    }
}

// Runs on each tab change at either level: the page now in sight gets its lines, the others
// release theirs. The points themselves stay in the cells' curves.
void TMonitMeas::sightChanged()
{
    for (int i = 0; i < WinPages.size(); ++i) {
        if (inSight(i))
            applyCurves(i);
        else
            for (auto &g : WinPages[i]->Graphs)
                g->ReleaseCurves();
    }
}

// Refreshes the charts after a meter's turn. The range moves with the cycle unless the user has
// zoomed, and printing becomes possible after the first successful poll.
void TMonitMeas::MeterPolled(int meter, bool ok)
{
    applyCurves(meter);
    if (!Zoomed)
        applyRange(meter, m_range.min, m_range.max);
    if (ok)
        ToolButton4->setEnabled(true);
}

void TMonitMeas::ShowLinkError(bool visible)
{
    Link_Error->setVisible(visible);
}

void TMonitMeas::SetTimer(bool running)
{
    // Raised on stop as well as on start, so a tick posted before either one no longer matches and
    // is dropped.
    ++m_timerRun;
    if (running)
        Timer1->start();
    else
        Timer1->stop();
}

// Offers the given period for correction. The panel stays until Button3Click has a period accepted
// by Poll.
void TMonitMeas::PeriodOverrun(int period)
{
    Diskr_Correct->setText(QString::number(period));
    TimeOut_Monit->show();
    TimeOut_Monit->raise();
}

// ---- polling ----

void TMonitMeas::Timer1Timer()
{
    // This call may take a whole cycle with messages flowing, so the page shown can have changed
    // by the time the next line reads its index.
    Poll.Tick();
    // Lights the shown tab before Blink, which leaves it alone unless its meter has failed.
    setHighlight(PageControl1->currentIndex(), true);
    Blink();
    common::ProcessMessages();
}

// Makes the error text and the tabs of failed meters flash in step with the counter: at 7 they are
// lit, at 8 they are not. Whether the error label is visible at all is decided by ShowLinkError.
void TMonitMeas::Blink()
{
    const bool odd = Poll.SecondCounter % 2 == 1;
    Link_Error->setText(odd ? QStringLiteral("Сбой по связи!!!") : QString(32, QLatin1Char(' ')));
    // Bounded by both lists, so a page without a meter, or a meter without a page, is not looked
    // up.
    for (int i = 0; i < WinPages.size() && i < Poll.Meters.size(); ++i) {
        if (Poll.Meters[i].failed)
            setHighlight(i, odd);
        else if (i != PageControl1->currentIndex())
            setHighlight(i, false);
    }
}

// Turns the tick boxes of a page into charts: locks the boxes, records the ticks in the meter,
// attaches the ticked curves and lays the charts out. Returns whether at least one quantity is
// ticked.
bool TMonitMeas::CheckGraphs(int page)
{
    TWinPage *p = WinPages.value(page);
    if (!p)
        return false;
    M::Meter &m = Poll.Meters[page];
    p->Mass->setEnabled(false);
    p->Volume->setEnabled(false);
    int added[M::GraphCount] = {};
    // The charts are emptied first, because this runs again after each edit and curves from the
    // last selection would otherwise stay attached.
    for (auto &g : p->Graphs) {
        g->Shown = false;
        g->RemoveCurves();
        g->Graphs->hide();
    }
    const bool mass = p->Mass->isChecked();
    p->Graphs[0]->SetTitle(QStringLiteral("Расход") + (mass ? QStringLiteral(", m") : QStringLiteral(", v")));
    bool any = false;
    auto apply = [&](TDigit &d, bool ticked, const QString &title) {
        setBoxColour(d.Value, ticked ? White : Silver);
        d.Check->setEnabled(false);
        if (!ticked)
            return;
        any = true;
        TGraph &g = *p->Graphs[size_t(d.Graph)];
        g.Shown = true;
        // Colours are counted per chart, so the third curve on a chart takes colour 2 whatever the
        // other charts hold.
        const quint32 colour = SeriesColors::ColorOf(added[d.Graph]++);
        // Chart 0 is the flow chart: its cells hold volume in curve 0 and mass in curve 1, and the
        // radio button picks the one shown.
        if (d.Graph == 0)
            g.AddCurve(d.Curves[mass ? 1 : 0], title + (mass ? QStringLiteral("m") : QStringLiteral("v")), colour);
        else
            g.AddCurve(d.Curves[0], title, colour);
    };
    m.tatmTicked = m.hasTatm && p->Tatm.Check->isChecked();
    if (m.hasTatm)
        apply(p->Tatm, m.tatmTicked, QStringLiteral("Tатм"));
    for (int k = 0; k < M::SystemCount; ++k) {
        TTCont &b = p->Blocks[size_t(k)];
        for (int c = 0; c < M::CellCount; ++c) {
            TDigit &d = b.Cells[size_t(c)];
            // A tick left on a cell that is hidden, or in a system that is absent, does not count.
            const bool usable = !M::SystemAbsent(b.Code) && !M::CellHidden(c, b.Code);
            const bool ticked = usable && d.Check->isChecked();
            m.ticked[size_t(k)][size_t(c)] = ticked;
            apply(d, ticked, b.Label->text() + d.Name->text());
        }
    }
    // Layout of the shown charts.
    int shown = 0;
    for (auto &g : p->Graphs)
        shown += g->Shown ? 1 : 0;
    p->ShownGraphs = shown;
    if (shown > 0) {
        // The shown charts share 375 pixels. Two of them get 187.5 each, rounded to 188, with tops
        // at 30 and 218.
        const int h = int(std::nearbyint(375.0 / shown));
        p->GraphHeight = h;
        const double f = double(width()) / m_baseSize.width();
        int e = 0;
        for (auto &g : p->Graphs) {
            if (!g->Shown)
                continue;
            const QRect base(5, e * h + 30, 620, h);
            // The unscaled place is saved along with the scaled one being set, so later resizes
            // start from it and not from the current window size.
            g->Graphs->setProperty(BaseGeometry, base);
            g->Graphs->setGeometry(int(base.x() * f), int(base.y() * f), int(base.width() * f), int(base.height() * f));
            g->Graphs->show();
            ++e;
        }
    }
    applyCurves(page); // the points so far, when the page is in sight
    return any;
}

void TMonitMeas::ToolButton1Click()
{
    bool lastTicked = false;
    for (int i = 0; i < WinPages.size(); ++i) {
        const bool ticked = CheckGraphs(i);
        // A page with nothing ticked has no charts to show, so its chart tab is hidden again.
        WinPages[i]->Pages->setTabVisible(1, ticked);
        if (!ticked)
            Poll.TickedOnly = false;
        lastTicked = ticked;
    }
    if (lastTicked)
        Poll.TickedOnly = dlg::MessageBox(QStringLiteral("Выполнять опрос только отмеченных величин?"),
                                          QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION)
                          == dlg::IDYES;
    Link_Error->hide();
    InputDT_->hide();
    ToolButton1->setEnabled(false);
    ToolButton6->setEnabled(false);
    ToolButton5->setEnabled(false);
    ToolButton2->setEnabled(true);
    Zoomed = false;
    // Set before polling starts, because CycleEnded reads it to choose the button to enable.
    Poll.Editing = false;
    // Editing the ticks leaves polling on, so a second "Запуск" changes the selection without
    // starting the poll again.
    if (!Poll.Running)
        Poll.Start();
}

void TMonitMeas::ToolButton2Click()
{
    Stop_Monitoring();
}

void TMonitMeas::Stop_Monitoring()
{
    // Polling goes on; only the tick boxes may change.
    ToolButton1->setEnabled(true);
    for (TWinPage *p : std::as_const(WinPages)) {
        p->Mass->setEnabled(true);
        p->Volume->setEnabled(true);
        p->Tatm.Check->setEnabled(true);
        for (TTCont &b : p->Blocks)
            for (TDigit &d : b.Cells)
                d.Check->setEnabled(true);
    }
    // From now on CycleEnded gives the start button back after each cycle, so the user can apply
    // the new ticks.
    Poll.Editing = true;
    ToolButton6->setEnabled(true);
}

// Drops the meters and pages and returns to the address panel. Refused during a cycle, which is
// still working with both.
void TMonitMeas::ToolButton6Click()
{
    if (Poll.CycleBusy)
        return;
    // Stopped before the meters are dropped; a tick already posted then finds the timer inactive
    // and does nothing.
    Timer1->stop();
    Poll.DropMeters();
    dropPages();
    Link_Error->hide();
    for (QToolButton *b : {ToolButton1, ToolButton2, ToolButton6, ToolButton5, ToolButton4})
        b->setEnabled(false);
    EditListEquip();
}

void TMonitMeas::ToolButton5Click()
{
    // Read once, so date and time come from the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    DatePicker->setDate(now.date());
    TimePicker->setTime(now.time());
    InputDT_->show();
    InputDT_->raise();
}

void TMonitMeas::Button1Click()
{
    // Both fields are read once, so the labels echo the very numbers that are sent. The time is
    // rebuilt from hour, minute and second, which leaves milliseconds at 0. The panel stays open
    // until cancelled or until monitoring starts.
    const QDate d = DatePicker->date();
    const QTime t = TimePicker->time();
    Label4->setText(QStringLiteral("%1 %2 %3").arg(d.year()).arg(d.month()).arg(d.day()));
    Label5->setText(QStringLiteral("%1 %2 %3").arg(t.hour()).arg(t.minute()).arg(t.second()));
    // The calculator whose page is shown.
    Poll.SetClock(PageControl1->currentIndex(), QDateTime(d, QTime(t.hour(), t.minute(), t.second())));
}

void TMonitMeas::Button2Click()
{
    InputDT_->hide();
}

void TMonitMeas::Button3Click()
{
    // A refused entry leaves the panel up, so the user can correct the number.
    if (Poll.TakePeriod(Diskr_Correct->text()))
        TimeOut_Monit->hide();
}

void TMonitMeas::Button4Click()
{
    // Just raises the flag; the wait panel goes when the search has returned to
    // CreatePagesMonitor.
    C::LinkAbort = true;
}

void TMonitMeas::Timer2Timer()
{
    if (m_anim)
        m_anim->NextFrame(Image1);
}

void TMonitMeas::ToolButton3Click()
{
    // Keeps resizeEvent from enabling the button again during the resizes made here.
    m_restoring = true;
    showNormal();
    resize(m_baseSize);
    move(m_basePos);
    m_restoring = false;
    // Needed explicitly: resizeEvent skips scaling when the window has its base size, so the
    // contents would keep their enlarged geometry.
    scaleContents();
    ToolButton3->setEnabled(false);
}

void TMonitMeas::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    ToolBar1->setGeometry(0, 0, w, 28);
    PageControl1->setGeometry(5, 30, w - 10, h - 102);
    Link_Error->move(10, h - 66);
    ProgressMonitor->setGeometry(10, h - 40, w - 20, 16);
    if (m_baseSize.isValid() && size() != m_baseSize) {
        if (!m_restoring)
            ToolButton3->setEnabled(true);
        scaleContents();
    }
}

// Scales the saved rectangles by the width ratio alone, on both axes. At width 1340 the factor is
// 2, and (40, 44, 57, 24) becomes (80, 88, 114, 48). Starting from the saved rectangle each time
// keeps rounding from adding up over many resizes.
void TMonitMeas::scaleContents()
{
    if (!m_baseSize.isValid() || m_baseSize.width() <= 0)
        return;
    const double f = double(width()) / m_baseSize.width();
    const QList<QWidget *> all = PageControl1->findChildren<QWidget *>();
    for (QWidget *w : all) {
        const QVariant base = w->property(BaseGeometry);
        if (!base.isValid())
            continue;
        const QRect r = base.toRect();
        w->setGeometry(int(std::lround(r.x() * f)), int(std::lround(r.y() * f)), int(std::lround(r.width() * f)),
                       int(std::lround(r.height() * f)));
    }
}

void TMonitMeas::ToolButton4Click()
{
    PrintGraph();
}

void TMonitMeas::PrintGraph()
{
    // Polling is paused for the dialog and the printing, and each way out calls restart, which
    // turns the timer on again only if it was running.
    const bool wasRunning = Timer1->isActive();
    Poll.SetTimer(false);
    auto restart = [&] {
        if (wasRunning)
            Poll.SetTimer(true);
    };
    const int page = PageControl1->currentIndex();
    TWinPage *p = WinPages.value(page);
    if (!p || p->ShownGraphs == 0) {
        dlg::ShowMessage(QStringLiteral("Отсутствуют графики. Выберите графическое отображение хотя бы одной величины"));
        restart();
        return;
    }
    dlg::PrintRequest request;
    request.parent = this;
    request.landscape = true;
    const dlg::PrintChoice choice = dlg::PrintDialog(request);
    if (!choice.accepted) {
        restart();
        return;
    }
    dlg::PrintJob job(choice, QPageLayout::Landscape);
    QPagedPaintDevice &printer = job.Device();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString status = windowTitle();
    setWindowTitle(QStringLiteral("Идет печать..."));
    QPainter painter;
    if (painter.begin(&printer)) {
        QFont f(QStringLiteral("Arial"));
        f.setPointSize(16);
        f.setBold(true);
        painter.setFont(f);
        // the heading whole at the page's top, the charts below it: the charts' places
        // of the layout (millimetres from 5 down) move down by the heading's height and
        // shrink when they would then leave the page
        const QFontMetrics fm = painter.fontMetrics();
        // Converts device pixels to millimetres, the unit of the chart layout below; an inch is
        // 25.4 mm.
        const double mmPerPixel = 25.4 / printer.logicalDpiY();
        const double headingMm = fm.height() * mmPerPixel;
        painter.drawText(QPoint(TGraph::PrinterCoordX(printer, 110), fm.ascent()),
                         QStringLiteral("Прибор №") + Poll.Meters[page].number);
        // The page may be showing its digits, with its chart lines released, so they are fed here
        // regardless of sight.
        applyCurves(page, true);
        // Half the height in pixels serves as the chart's step in millimetres: 188 pixels give 94.
        const double fh = std::nearbyint(p->GraphHeight / 2.0);
        const double pageMm = printer.height() * mmPerPixel;
        const double natural = (fh + 3) * (p->ShownGraphs - 1) + fh - 5;   // from the first top to the last bottom
        const double first = headingMm + 1;
        // Shrinks the layout to fit but never enlarges it. Two charts with a step of 94 need 186
        // mm. On a 210 mm page with a 10 mm heading 198 are free, so k is 1 and the charts run
        // from 11 to 100 and from 108 to 197. On a 190 mm page k is about 0.96.
        const double k = natural > 0 ? std::min(1.0, (pageMm - first - 1) / natural) : 1.0;
        int e = 0;
        for (auto &g : p->Graphs) {
            if (!g->Shown)
                continue;
            const double top = first + (fh + 3) * e * k, bottom = top + (fh - 5) * k;
            g->OutGraph(painter, 5, top, bottom, 295);
            ++e;
        }
        painter.end();
        job.Finish();
    } else {
        dlg::ShowMessage(QStringLiteral("Ошибка печати"));
    }
    sightChanged(); // a page printed out of sight gives its lines up again
    setWindowTitle(status);
    QApplication::restoreOverrideCursor();
    restart();
}

// ---- closing ----

void TMonitMeas::done(int result)
{
    // QDialog routes close, accept and reject through done, so the cleanup here covers them all
    // and is finished before exec returns.
    FormClose();
    QDialog::done(result);
}

void TMonitMeas::FormClose()
{
    // Tells CreatePagesMonitor, which may be waiting further up the stack, to give up once it gets
    // control back.
    m_closed = true;
    Timer1->stop();
    if (m_searching)
        C::LinkAbort = true; // the search ends at its next step
    Poll.Stop();
    if (ListPanel) {
        // Closing can start from a click on the panel's own button, so the panel must outlive that
        // handler; it is deleted later and the pointer cleared now.
        ListPanel->deleteLater();
        ListPanel = nullptr;
    }
    if (MonitMeas == this)
        MonitMeas = nullptr;
}
