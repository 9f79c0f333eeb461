// The event diagram of TGraphArch: one step line and one dashed baseline per event
// code and object, their labels at the left, the event list above the chart (two
// columns, or one expanded column over the chart on a double click), the redraw
// after a zoom, the labels following a scroll, and the controls scaled with the
// window's width.
#include "service/reports/forms/GraphArch.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/forms/FormKit.h"
#include "service/link/SeriesColors.h"
#include "service/reports/GraphArch_State.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineSeries>
#include <QListWidget>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Days since 30.12.1899 as the chart's x (milliseconds of the local time).
qreal chartX(double days)
{
    return qreal(Report_::FromDays(days).toMSecsSinceEpoch());
}
double daysOf(const QDateTime &t)
{
    return Report_::ToDays(t);
}

constexpr int ListFontPt = 9;
constexpr int CaptFontPt = 10;
// (a size of 2 points cannot be read on a screen)
constexpr int LabelFontPt = 7;
constexpr int AxisFontPt = 7;
const QString AxisFormat = QStringLiteral("dd.MM.yyyy / hh:mm:ss");

} // namespace

void TGraphArch::buildEventParts()
{
    WaitUpdate_ = fk::make<QLabel>(this, "WaitUpdate_", QStringLiteral("Идёт обработка..."));
    WaitUpdate_->setFrameShape(QFrame::Panel);
    WaitUpdate_->setFrameShadow(QFrame::Raised);
    WaitUpdate_->setAutoFillBackground(true);
    WaitUpdate_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    WaitUpdate_->setGeometry(217, 200, 300, 60);
    ProgressBar1 = fk::place<QProgressBar>(WaitUpdate_, "ProgressBar1", QRect(10, 30, 280, 18));
    ProgressBar1->setRange(0, 100);
    WaitUpdate_->hide();
    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TGraphArch::Timer1Timer);
    // the title follows the window's width, it never holds the window wide
    Capt_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Chart1View->installEventFilter(this);
    m_chartViewport = Chart1View->viewport();
    m_chartViewport->installEventFilter(this);
    m_listStrip->installEventFilter(this);
    EventNameList->installEventFilter(this);
    m_listViewport = EventNameList->viewport();
    m_listViewport->installEventFilter(this);
    EventNameList->setSelectionMode(QAbstractItemView::SingleSelection);
    applyScale();
}

bool TGraphArch::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Chart1View && event->type() == QEvent::Resize) {
        Timer1->start();   // Chart1Resize
    } else if (watched == m_listStrip && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (!ListExpanded)
            placeList();
    } else if (watched == EventNameList && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                                            event->type() == QEvent::FontChange)) {
        updateListGrid();
    } else if (m_chartViewport && watched == m_chartViewport) {
        if (panEvent(event))
            return true;
    } else if (m_listViewport && watched == m_listViewport && event->type() == QEvent::MouseButtonDblClick) {
        EventNameListDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TGraphArch::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    const QSize old = event->oldSize();
    if (!old.isValid() || old == event->size() || old.width() <= 0)
        return;
    const double factor = double(event->size().width()) / old.width();
    m_labelColumn = float((factor - 1) * 16 + m_labelColumn);
    applyScale();
    UpdateGraph_();
    growChartTexts();
}

void TGraphArch::applyScale()
{
    m_scale = m_initial.width() > 0 ? double(width()) / m_initial.width() : 1.0;
    auto scaled = [&](QWidget *w, int pt) {
        QFont f = w->font();
        f.setPointSizeF(pt * m_scale);
        w->setFont(f);
    };
    scaled(Capt_, CaptFontPt);
    // the title's text starts where the event list below it does
    const int margin = int(std::nearbyint(15 * m_scale));
    Capt_->setContentsMargins(margin, 0, margin, 0);
    scaled(EventNameList, ListFontPt);
    for (TEvGraph &g : EvGraphs)
        scaled(g.Label, LabelFontPt);
    fitListStrip();
    if (ListExpanded)
        ResizeExNameLst(true);
    else
        placeList();
}

int TGraphArch::listLeft() const
{
    return int(std::nearbyint(15 * m_scale));
}

int TGraphArch::listWidth() const
{
    return std::max(10, std::min(int(std::nearbyint(697 * m_scale)), width() - 2 * listLeft()));
}

void TGraphArch::fitListStrip()
{
    // the lines in two columns when the widest fits half the list, else in one, and
    // wrapped where even that is too narrow; the strip as high as its rows, but
    // never below its first height, and leaving the chart the room its time labels need
    const QFontMetrics fm(EventNameList->font());
    const int margin = 2 * (EventNameList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, EventNameList) + 1);
    const int inside = listWidth() - 2 * EventNameList->frameWidth();
    int widest = 0;
    for (int i = 0; i < EventNameList->count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(EventNameList->item(i)->text()) + margin);
    m_listColumns = EventNameList->count() > 1 && widest <= inside / 2 - 1 ? 2 : 1;
    const int cell = std::max(1, inside / m_listColumns - 1);
    m_listLines = 1;
    if (widest > cell)
        for (int i = 0; i < EventNameList->count(); ++i) {
            const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, cell - margin), 100000), Qt::TextWordWrap,
                                            EventNameList->item(i)->text());
            m_listLines = std::max(m_listLines, int(std::ceil(double(r.height()) / fm.lineSpacing())));
        }
    const int rows = (int(EventNameList->count()) + m_listColumns - 1) / m_listColumns;
    const int need = rows * listRowHeight() + 2 * EventNameList->frameWidth();
    const int base = int(std::nearbyint(70 * m_scale));
    // the height the strip and the chart share: the window's less the bars, the title
    // and the layout's spacing between its rows
    const QLayout *lay = layout();
    int others = 0, shown = 2;
    for (QWidget *w : {static_cast<QWidget *>(ToolBar1), static_cast<QWidget *>(Capt_), static_cast<QWidget *>(StatusBar1)})
        if (w->isVisibleTo(this)) {
            others += w->sizeHint().height();
            ++shown;
        }
    const QMargins m = lay->contentsMargins();
    const int room = height() - others - m.top() - m.bottom() - lay->spacing() * (shown - 1);
    // the chart keeps the room of its time labels whole at their smallest size
    const int chart = chartRoom(QDateTime(QDate(2000, 10, 28), QTime(20, 0)).toString(AxisFormat));
    const int strip = std::clamp(need, base, std::max(base, room - chart));
    // The event diagram's window is no lower than that list whole above that chart,
    // where its first height holds that much (a longer list scrolls there as well,
    // and then the window may be as low as any).
    if (m_events && m_listStrip->isVisibleTo(this)) {
        const int whole = height() - room + std::max(need, base) + chart;
        const int lowest = whole <= m_initial.height() ? std::max(MinHeight, whole) : MinHeight;
        if (minimumHeight() != lowest)
            setMinimumHeight(lowest);
    }
    m_listFits = need <= strip;
    if (m_listStrip->minimumHeight() != strip || m_listStrip->maximumHeight() != strip)
        m_listStrip->setFixedHeight(strip);
}

int TGraphArch::listRowHeight() const
{
    return m_listLines * QFontMetrics(EventNameList->font()).lineSpacing() + 2;
}

void TGraphArch::placeList()
{
    const QRect strip = m_listStrip->geometry();
    EventNameList->setGeometry(listLeft(), strip.top(), listWidth(), strip.height());
    // two columns: the lines run down and go on in the second column
    EventNameList->setFlow(QListView::TopToBottom);
    EventNameList->setWrapping(m_listColumns > 1);
    EventNameList->setWordWrap(m_listLines > 1);
    // a list laid out down its columns keeps room for a scroll bar across while one may
    // come, which would leave its last row for a column of its own
    EventNameList->setHorizontalScrollBarPolicy(m_listFits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    EventNameList->setResizeMode(QListView::Adjust);
    updateListGrid();
}

void TGraphArch::updateListGrid()
{
    if (ListExpanded)
        return;
    // a column's share of the list's inside, from its geometry: the viewport follows
    // it only once the list is laid out, which a list not yet shown has not been
    int inside = EventNameList->contentsRect().width();
    if (!m_listFits && m_listColumns == 1)
        inside -= EventNameList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, EventNameList->verticalScrollBar());
    const int cell = std::max(1, inside / m_listColumns - 1);
    const QSize grid(cell, listRowHeight());
    if (EventNameList->gridSize() != grid)
        EventNameList->setGridSize(grid);
}

void TGraphArch::ResizeExNameLst(bool expanded)
{
    if (expanded) {
        const int h = std::min(EvGraphCount * 15, 410);
        EventNameList->setGeometry(int(std::nearbyint(230 * m_scale)), int(std::nearbyint(47 * m_scale)),
                                   int(std::nearbyint(470 * m_scale)), int(std::nearbyint(h * m_scale)));
        EventNameList->setWrapping(false);
        EventNameList->setWordWrap(false);
        EventNameList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        EventNameList->setGridSize(QSize());
        EventNameList->raise();
    } else {
        placeList();
    }
}

void TGraphArch::restoreList()
{
    ListExpanded = false;
    EventNameList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ResizeExNameLst(false);
    EventNameList->setVisible(m_events);
}

void TGraphArch::EventNameListDblClick()
{
    ListExpanded = !ListExpanded;
    ResizeExNameLst(ListExpanded);
}

void TGraphArch::clearEventLines()
{
    for (TEvGraph &g : EvGraphs)
        delete g.Label;
    if (!EvGraphs.empty())
        Chart1->removeAllSeries();
    EvGraphs.clear();
    EvGraphCount = 0;
    m_diagram.reset();
    m_evX = nullptr;
    m_evY = nullptr;
}

void TGraphArch::FormClose()
{
    if (m_events)
        clearEventLines();
}

bool TGraphArch::CreateEventGraph(std::shared_ptr<Report_::TEvDiagram> diagram)
{
    using namespace GraphArch;
    clearEventLines();
    m_events = true;
    m_diagram = std::move(diagram);
    ListExpanded = false;
    LabelsReady = false;
    ResizeExNameLst(false);

    // FormShow's part for the event kind
    m_redrawing = true;
    Chart1->zoomReset();
    m_redrawing = false;
    showToolButton5(true);
    ToolButton5->setEnabled(false);

    Capt_->setText(Report_::TEvDiagram::Caption());
    Capt_->show();
    Chart1->setTitle(QString());
    Chart1->legend()->hide();
    Chart1->removeAllSeries();
    dropAxes();
    m_listStrip->show();
    EventNameList->show();
    EventNameList->clear();
    Chart1->setMargins(QMargins(36, 0, 0, 0));
    ProgressPercent = 0;
    EvGraphCount = 0;

    if (!m_diagram->CreateLines())
        return false;
    const std::vector<Report_::TEvLine> &lines = m_diagram->Lines();

    m_evX = new QDateTimeAxis;
    m_evX->setFormat(AxisFormat);
    m_evX->setLabelsAngle(90);
    QFont axisFont = m_evX->labelsFont();
    axisFont.setPointSize(AxisFontPt);
    m_evX->setLabelsFont(axisFont);
    m_evY = new QValueAxis;
    m_evY->setRange(0, double(lines.size()) + 0.5);
    m_homeLo = m_evY->min();
    m_homeHi = m_evY->max();
    m_evY->setVisible(false);   // no left axis for the event kind
    Chart1->addAxis(m_evX, Qt::AlignBottom);
    Chart1->addAxis(m_evY, Qt::AlignLeft);

    EvGraphs.reserve(lines.size());
    for (const Report_::TEvLine &l : lines) {
        TEvGraph g;
        g.Index = l.Index;
        g.Code = l.Code;
        g.Object = l.Object;
        g.Comment = l.Comment;
        g.Label = fk::make<QLabel>(Chart1View->viewport(), QStringLiteral("EvLabel%1").arg(l.Index), l.LabelText);
        g.Label->move(1, 0);
        g.Label->hide();
        g.MainSeries = new QLineSeries;
        QPen pen(QColor::fromRgb(SeriesColors::ColorOf(l.Index % 15)));
        pen.setWidth(2);
        g.MainSeries->setPen(pen);
        g.Baseline = new QLineSeries;
        QPen dash(pen.color());
        dash.setWidth(1);
        dash.setStyle(Qt::DashLine);
        g.Baseline->setPen(dash);
        // chart series 2n and 2n + 1
        Chart1->addSeries(g.MainSeries);
        Chart1->addSeries(g.Baseline);
        for (QLineSeries *s : {g.MainSeries, g.Baseline}) {
            s->attachAxis(m_evX);
            s->attachAxis(m_evY);
        }
        EventNameList->addItem(l.ListText);
        EvGraphs.push_back(g);
        ++EvGraphCount;
    }
    applyScale();
    m_redrawing = true;
    m_evX->setRange(PeriodBeg, PeriodEnd.addDays(1));
    m_redrawing = false;
    // a zoom of the user's redraws the lines over the new span
    connect(m_evX, &QDateTimeAxis::rangeChanged, this, [this] {
        if (m_redrawing || m_zoomPending)
            return;
        m_zoomPending = true;
        QTimer::singleShot(0, this, &TGraphArch::Chart1Zoom);
    });
    connect(m_evY, &QValueAxis::rangeChanged, this, [this] {
        if (!m_redrawing)
            Timer1->start();   // Chart1UndoZoom, Chart1Scroll: the labels follow
    });
    if (DrawEvGraphs_(daysOf(PeriodBeg), daysOf(PeriodEnd.addDays(1))))
        return true;
    // "Прервать": the diagram is not shown, and no half-drawn line waits for the next one
    clearEventLines();
    EventNameList->clear();
    WaitUpdate_->hide();
    ProgressBar1->setValue(0);
    return false;
}

bool TGraphArch::DrawEvGraphs_(double begin, double end)
{
    using namespace GraphArch;
    if (!m_diagram)
        return false;
    WaitUpdate_->move((width() - WaitUpdate_->width()) / 2, (height() - WaitUpdate_->height()) / 2);
    WaitUpdate_->show();
    WaitUpdate_->raise();
    AbortRequested = false;
    common::ProcessMessages();
    const std::vector<Report_::TEvLine> &lines = m_diagram->Lines();
    for (std::size_t i = 0; i < EvGraphs.size(); ++i) {
        const Report_::TEvLine &l = lines[i];
        const Report_::TEvLinePoints p = m_diagram->DrawTimeline(l, m_diagram->FillTimeline(l, begin, end), begin, end);
        QList<QPointF> main, base;
        main.reserve(p.Main.size());
        base.reserve(p.Baseline.size());
        // the axis is linear: one conversion of the span's start, then milliseconds
        const qreal x0 = chartX(begin);
        auto ms = [&](double days) { return x0 + qreal((days - begin) * 86400000.0); };
        for (const QPointF &q : p.Main)
            main << QPointF(ms(q.x()), q.y());
        for (const QPointF &q : p.Baseline)
            base << QPointF(ms(q.x()), q.y());
        m_redrawing = true;
        EvGraphs[i].MainSeries->replace(main);
        EvGraphs[i].Baseline->replace(base);
        m_redrawing = false;
        ProgressPercent = int(std::nearbyint(double(i) * 50.0 / EvGraphCount + 50));
        ProgressBar1->setValue(int(std::nearbyint(double(i) * 100.0 / EvGraphCount)));
        common::ProcessMessages();
        if (AbortRequested)
            return false;   // the busy panel stays shown
    }
    WaitUpdate_->hide();
    ProgressBar1->setValue(0);
    common::ProcessMessages();
    LabelsBusy = false;
    Timer1->start();
    return true;
}

void TGraphArch::Chart1Zoom()
{
    m_zoomPending = false;
    if (!m_events || !m_evX)
        return;
    Chart1View->hide();
    DrawEvGraphs_(daysOf(m_evX->min()), daysOf(m_evX->max()));
    Chart1View->show();
    ToolButton5->setEnabled(true);
}

void TGraphArch::ToolButton5Click()
{
    using namespace GraphArch;
    if (!m_evX)
        return;
    Chart1View->hide();
    m_redrawing = true;
    Chart1->zoomReset();
    m_evX->setRange(PeriodBeg, PeriodEnd.addDays(1));
    m_evY->setRange(0, EvGraphCount + 0.5);
    m_redrawing = false;
    DrawEvGraphs_(daysOf(PeriodBeg), daysOf(PeriodEnd.addDays(1)));
    Chart1View->show();
    ToolButton5->setEnabled(false);
}

void TGraphArch::Timer1Timer()
{
    LabelsReady = true;
    UpdateGraph_();
    Timer1->stop();
}

void TGraphArch::UpdateGraph_()
{
    if (!m_events || !LabelsReady || LabelsBusy || EvGraphs.empty() || !m_evY)
        return;
    LabelsBusy = true;
    common::ProcessMessages();
    // a line scrolled out of the plot shows no label
    const QRect plot = Chart1View->mapFromScene(Chart1->mapToScene(Chart1->plotArea())).boundingRect();
    for (TEvGraph &g : EvGraphs) {
        if (g.Baseline->count() == 0 || g.MainSeries->count() == 0)
            continue;
        const QPoint at = Chart1View->mapFromScene(Chart1->mapToPosition(g.Baseline->at(0), g.Baseline));
        g.Label->adjustSize();
        // the column moves left as the window narrows; a label never starts left of
        // the chart's edge, where its text would be cut
        g.Label->move(std::max(0, int(std::nearbyint(m_labelColumn))), at.y());
        g.Label->setVisible(at.y() > 0 && at.y() >= plot.top() && at.y() <= plot.bottom());
    }
    common::ProcessMessages();
    LabelsBusy = false;
}
