/*
 * Draws the monitoring charts and keeps the points behind them, with zoom, scroll and clicks by
 * mouse. Points and colours are appended to a TCurve and stay there; TGraph copies only a stretch
 * around the shown range onto the chart's line, when FeedCurves runs. Ranges go first into m_x0 to
 * m_y1 and reach the axes through SyncAxes, with m_programRange telling the program's changes from
 * the user's. The view turns gestures into callbacks and axis changes, which TGraph passes on as
 * signals. A curve has to go through AddCurve before it can be fed.
 */
#include "service/link/forms/MonitGraph.h"

#include "common/SysUtils.h"
#include "common/forms/FormKit.h"
#include "service/link/Monitoring.h"

#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QRubberBand>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

QFont sized(int points, bool bold = false)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

constexpr int TitleHeight = 16;   // the title's row above the plot

} // namespace

// Reads the chart's series anew at each paint and keeps no list of its own, so after a change of
// title, colour or set of lines a repaint is enough.
class TLegendItem : public QGraphicsItem
{
public:
    explicit TLegendItem(QChart *chart) : QGraphicsItem(chart), m_chart(chart)
    {
        m_font = sized(7);
        // A size in pixels does not depend on the device's resolution. With a size in points, text
        // painted on a printer would no longer fit the rows, which are measured for the screen.
        m_font.setPixelSize(QFontInfo(m_font).pixelSize());
    }
    void setWidth(qreal w, qreal h)
    {
        // Has to come before the size changes, because the scene still needs the old bounding
        // rectangle to keep its index right.
        prepareGeometryChange();
        m_w = w;
        m_h = h;
    }
    QRectF boundingRect() const override { return QRectF(0, 0, m_w, m_h); }
    QStringList rows() const
    {
        QStringList out;
        for (const QLineSeries *l : lines())
            out << l->name();
        return out;
    }
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QFontMetrics fm(m_font);
        const int row = fm.height();
        const int box = std::max(4, row - 5);
        p->setFont(m_font);
        // Rows start one pixel down. In a legend 73 high with text 11 high they begin at 1, 12,
        // 23, 34, 45 and 56; a seventh would end at 78 and is dropped.
        int y = 1;
        for (const QLineSeries *l : lines()) {
            if (y + row > m_h)
                break;   // a row that would be cut is left out
            const QRect square(1, y + (row - box) / 2, box, box);
            p->fillRect(square, l->pen().color());
            p->setPen(Qt::black);
            p->drawRect(square);
            p->drawText(QRect(box + 4, y, int(m_w) - box - 4, row), Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(l->name(), Qt::ElideRight, int(m_w) - box - 5));
            y += row;
        }
    }

private:
    // The one-point markers are scatter series and are passed over here, so a curve takes one row.
    // The type check is also what makes the static cast valid.
    QList<const QLineSeries *> lines() const
    {
        QList<const QLineSeries *> out;
        for (QAbstractSeries *s : m_chart->series())
            if (s->type() == QAbstractSeries::SeriesTypeLine)
                out << static_cast<const QLineSeries *>(s);
        return out;
    }
    QChart *m_chart;
    QFont m_font;
    qreal m_w = 0, m_h = 0;
};

TGraphView::TGraphView(QWidget *parent) : QChartView(parent)
{
    setRubberBand(QChartView::HorizontalRubberBand);
}

void TGraphView::mousePressEvent(QMouseEvent *event)
{
    // The right-button drag is asked first; a press it takes does not reach the chart view.
    if (m_drag.Press(*event)) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        // the start of a zoom, or a click on a curve: the release tells
        m_leftPressed = true;
        m_leftFrom = event->position();
    }
    QChartView::mousePressEvent(event);
}

void TGraphView::mouseMoveEvent(QMouseEvent *event)
{
    qreal dx = 0;
    if (m_drag.Move(*event, Qt::Horizontal, dx)) {
        // The sign is turned because scrolling by a positive amount moves the range to later x,
        // which shifts the curves left. The scroll changes the bottom axis, so it reaches TGraph
        // through rangeChanged just as a zoom does.
        if (chart() && dx != 0)
            chart()->scroll(-dx, 0);   // the curves follow the pointer
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void TGraphView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        if (m_drag.Release(*event)) {
            event->accept();
            return;
        }
        // Not the view's own zoom-out: the zoom is undone, the mark hidden.
        if (onRightClick)
            onRightClick();
        if (onUndoZoom)
            onUndoZoom();
        event->accept();
        return;
    }
    // The flag is cleared as it is read, so a left release without a press of its own goes
    // straight to the base class. A release 3 pixels off on either axis is still a click; at 4
    // pixels the chart view gets it as a zoom.
    if (event->button() == Qt::LeftButton && std::exchange(m_leftPressed, false)) {
        const QPointF d = event->position() - m_leftFrom;
        if (std::abs(d.x()) <= ClickShake && std::abs(d.y()) <= ClickShake) {
            // No zoom: the band goes, and the click goes to the item under it, which
            // the band's press kept from it.
            for (QRubberBand *band : findChildren<QRubberBand *>())
                band->hide();
            // A series reports a click only after both a press and a release, so the press is made
            // up again at its first position. Both go to QGraphicsView directly, past QChartView
            // and its rubber band.
            QMouseEvent press(QEvent::MouseButtonPress, m_leftFrom, mapToGlobal(m_leftFrom), Qt::LeftButton,
                              Qt::LeftButton, event->modifiers());
            QGraphicsView::mousePressEvent(&press);
            QGraphicsView::mouseReleaseEvent(event);
            event->accept();
            return;
        }
    }
    QChartView::mouseReleaseEvent(event);
}

// Qt sends press, release, double click, release. The first pair has therefore already acted as a
// click, and the last release finds m_leftPressed false and goes to the base class.
void TGraphView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onDoubleClick)
        onDoubleClick();
    event->accept();
}

// Binary search, valid only while x never falls from one point to the next. With points at 0, 10
// and 20, lowerBound(10) is 1, upperBound(10) is 2, and lowerBound(25) is 3, the size.
qsizetype TCurvePoints::lowerBound(double x) const
{
    return qsizetype(std::lower_bound(m_points.cbegin(), m_points.cend(), x,
                                      [](const Point &p, double v) { return p.x < v; })
                     - m_points.cbegin());
}

qsizetype TCurvePoints::upperBound(double x) const
{
    return qsizetype(std::upper_bound(m_points.cbegin(), m_points.cend(), x,
                                      [](double v, const Point &p) { return v < p.x; })
                     - m_points.cbegin());
}

// Only an empty or reversed range is caught here; the caller keeps both ends within 0 and size().
QList<QPointF> TCurvePoints::slice(qsizetype from, qsizetype to) const
{
    QList<QPointF> out;
    if (to <= from)
        return out;
    out.reserve(to - from);
    for (auto it = m_points.cbegin() + from, end = m_points.cbegin() + to; it != end; ++it)
        out << point(*it);
    return out;
}

bool operator==(const TCurvePoints &a, const QList<QPointF> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// The count before the increment is the point's index, so the marked indexes rise, as the binary
// search in firstMarked needs. Three points of which only the second is marked give a count of 3
// and one entry with index 1.
void TCurveColours::append(quint32 rgb)
{
    if (rgb != OwnColour)
        m_marked.append({m_count, rgb});
    ++m_count;
}

QList<QPair<qsizetype, quint32>>::const_iterator TCurveColours::firstMarked(qsizetype i) const
{
    return std::lower_bound(m_marked.cbegin(), m_marked.cend(), i,
                            [](const QPair<qsizetype, quint32> &m, qsizetype v) { return m.first < v; });
}

// An index that is not marked gives OwnColour, and so does one out of range.
quint32 TCurveColours::value(qsizetype i) const
{
    const auto it = firstMarked(i);
    return it != m_marked.cend() && it->first == i ? it->second : OwnColour;
}

QList<QPair<qsizetype, quint32>> TCurveColours::marked(qsizetype from, qsizetype to) const
{
    QList<QPair<qsizetype, quint32>> out;
    for (auto it = firstMarked(from); it != m_marked.cend() && it->first < to; ++it)
        out << *it;
    return out;
}

void TCurveColours::clear()
{
    m_count = 0;
    m_marked.clear();
}

bool operator==(const TCurveColours &a, const QList<quint32> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < b.size(); ++i)
        if (a.value(i) != b[i])
            return false;
    return true;
}

QString TDateLabels::value(qsizetype i) const
{
    return i >= 0 && i < size() ? Monitoring::DateText(m_cycles[size_t(i)].clock.data()) : QString();
}

// Takes the next cycle when none lies at x, whereas TimeAt wants an exact match. With cycles at 0,
// 5 and 10, DateAt(6) gives the date of 10, TimeAt(6) is empty, and DateAt(11) is empty too.
QString TDateLabels::DateAt(double x) const
{
    const auto it = std::lower_bound(m_cycles.cbegin(), m_cycles.cend(), x,
                                     [](const Cycle &c, double v) { return c.x < v; });
    return it != m_cycles.cend() ? Monitoring::DateText(it->clock.data()) : QString();
}

QString TDateLabels::TimeAt(int x) const
{
    const auto it = std::lower_bound(m_cycles.cbegin(), m_cycles.cend(), x,
                                     [](const Cycle &c, int v) { return c.x < v; });
    return it != m_cycles.cend() && it->x == x ? Monitoring::TimeText(it->clock.data()) : QString();
}

// A point finds its time by its x alone, so it must be appended with the very x of its cycle.
// Without Cycles set, the label is empty.
QString TCurveLabels::value(qsizetype i) const
{
    return Cycles && i >= 0 && i < m_points.size() ? Cycles->TimeAt(m_points.x(i)) : QString();
}

// Both stores grow together, so index i means the same point in each; feed relies on that when it
// colours the line.
void TCurve::append(int x, float y, quint32 colour)
{
    points.append(x, y);
    colours.append(colour);
}

void TCurve::clear()
{
    points.clear();
    colours.clear();
    release();
    if (marker)
        marker->clear();
    // feed renews the marker only when the count differs from onMarker. If the old count stayed, a
    // new lap that had reached the same number of points would be shown without its marker.
    onMarker = 0;
}

namespace {

// Empties a line and what its chart keeps of it: clear() keeps the list's room, and
// an empty line keeps the outline of the last points it was laid out with, so it
// goes through a single point.
void emptyLine(QLineSeries *line)
{
    if (line->count() == 0)
        return;
    line->replace(QList<QPointF>{line->at(0)});
    line->replace(QList<QPointF>());
}

} // namespace

// Does nothing until makeSeries has created the line. The marker and onMarker are left alone, as
// one point costs little and the next feed renews it if points have come in.
void TCurve::release()
{
    if (!line)
        return;
    // Point colours are kept by index on the line, so left in place they would fall on other
    // points at the next fill.
    if (lineColoured)
        line->clearPointsConfiguration();
    lineColoured = false;
    emptyLine(line);
    fedFrom = fedTo = 0;
}

TGraph::TGraph(int left, const QString &title, QWidget *tabSheet, int top, int number) : QObject(tabSheet), Number(number)
{
    Graphs = fk::place<TGraphView>(tabSheet, QStringLiteral("Graph%1").arg(number), QRect(left, top, 620, 75));
    chart = new QChart;
    chart->setObjectName(QStringLiteral("Chart%1").arg(number));
    // the title left-justified at the top, the legend in a column of its own at the
    // right: neither takes the plot's height
    m_title = new QGraphicsSimpleTextItem(chart);
    m_title->setFont(sized(10, true));
    m_title->setText(title);
    m_title->setPos(4, 0);
    // The margins keep the plot clear of the title row at the top and the legend column at the
    // right, both of which are drawn as free items over the chart.
    chart->setMargins(QMargins(2, TitleHeight, LegendWidth, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->legend()->hide();
    m_legend = new TLegendItem(chart);
    bottomAxis = new QValueAxis(chart);
    bottomAxis->setLabelsFont(sized(7));
    bottomAxis->setLineVisible(false);
    bottomAxis->setLabelFormat(QStringLiteral("%.0f"));
    // Both axes start with the same ranges as m_x0, m_x1, m_y0 and m_y1, so nothing is waiting for
    // SyncAxes yet.
    bottomAxis->setRange(0, 0);
    leftAxis = new QValueAxis(chart);
    leftAxis->setLabelsFont(sized(7));
    // the values across, as many as the chart's height leaves room for (turned 90°
    // on a chart 75 pixels high, no label had room for its digits)
    leftAxis->setLabelFormat(QStringLiteral("%.4g"));
    leftAxis->setRange(0, 1);
    chart->addAxis(bottomAxis, Qt::AlignBottom);
    chart->addAxis(leftAxis, Qt::AlignLeft);
    // The view made a chart of its own and releases it, without freeing it.
    QChart *own = Graphs->chart();
    Graphs->setChart(chart);
    delete own;
    Graphs->setRenderHint(QPainter::Antialiasing, false);
    Graphs->hide();

    MarkLabel = fk::make<QLabel>(Graphs, QStringLiteral("MarkLabel%1").arg(number));
    QPalette p = MarkLabel->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgb(0x008000));
    MarkLabel->setPalette(p);
    MarkLabel->hide();
    MarkPoint = fk::make<QLabel>(Graphs, QStringLiteral("MarkPoint%1").arg(number));
    MarkPoint->setFixedSize(6, 6);
    MarkPoint->setStyleSheet(QStringLiteral("background: #0000ff; border-radius: 3px;"));
    MarkPoint->hide();
    LabDate = fk::make<QLabel>(Graphs, QStringLiteral("LabDate%1").arg(number));
    LabDate->setFont(sized(10));
    // Runs again whenever the plot area changes, for instance on a resize, since the legend, the
    // date label and the tick count depend on the size.
    connect(chart, &QChart::plotAreaChanged, this, [this] { layoutChart(); });
    layoutChart();

    // Zooming and scrolling both arrive here. Changes made under m_programRange are ignored,
    // otherwise the program's own ranges would be reported as the user's. m_axesDirty stays as it
    // is, because the axis already holds this range.
    connect(bottomAxis, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
        if (m_programRange)
            return;
        // The user's zoom or scroll is the range shown from now on: a later axis
        // update keeps it, and undoing it sets the program's range again.
        m_x0 = min;
        m_x1 = max;
        feedLater();
        Q_EMIT GraphZoom(this, min, max);
    });
    Graphs->onUndoZoom = [this] { Q_EMIT GraphUndoZoom(this); };
    Graphs->onRightClick = [this] { ClickRight(); };
    Graphs->onDoubleClick = [this] { Q_EMIT FullScale(this); };
}

void TGraph::SetTitle(const QString &title)
{
    m_title->setText(title);
}

void TGraph::ShowDate(const QString &text)
{
    LabDate->setText(text);
    LabDate->adjustSize();
    LabDate->move((Graphs->width() - LabDate->width()) / 2, 0);
}

QStringList TGraph::LegendRows() const
{
    return m_legend->rows();
}

void TGraph::layoutChart()
{
    // The chart has no rectangle before its first layout, so the view's size stands in. At 620 x
    // 75 the legend lands at x 524, 94 wide and 73 high.
    const QRectF all = chart->rect().isEmpty() ? QRectF(QPointF(0, 0), QSizeF(Graphs->size())) : chart->rect();
    m_legend->setPos(all.right() - LegendWidth + 4, 1);
    m_legend->setWidth(LegendWidth - 6, all.height() - 2);
    m_legend->update();
    // the date label in the chart's middle, above the plot
    LabDate->adjustSize();
    LabDate->move(int(all.width() - LabDate->width()) / 2, 0);
    // a label every two text heights at least, two at least (the range's ends)
    const qreal plot = chart->plotArea().height();
    const int text = QFontMetrics(leftAxis->labelsFont()).height();
    // With text 11 high, a plot of 50 gives int(50 / 22) + 1 = 3 labels; a very low plot still
    // gets 2 and a high one no more than 5.
    const int ticks = std::clamp(int(plot / (2 * text)) + 1, 2, 5);
    // Set only when different: a new tick count can change the plot area, which calls this method
    // again.
    if (leftAxis->tickCount() != ticks)
        leftAxis->setTickCount(ticks);
}

// Creates the two series once; later calls keep them. The click handler holds the curve's address,
// so the curve must stay where it is for as long as its line can be clicked.
void TGraph::makeSeries(TCurve &curve)
{
    if (!curve.line) {
        curve.line = new QLineSeries(this);
        curve.marker = new QScatterSeries(this);
        curve.marker->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        curve.marker->setMarkerSize(5);
        curve.marker->setPointLabelsFont(sized(7));
        curve.marker->setPointLabelsFormat(QStringLiteral("@yPoint"));
        TCurve *c = &curve;
        QScatterSeries *m = curve.marker;
        // A click on the marker shows or hides the value labels of the cell's markers.
        connect(m, &QXYSeries::clicked, this, [m] { m->setPointLabelsVisible(!m->pointLabelsVisible()); });
        connect(curve.line, &QXYSeries::clicked, this, [this, c](const QPointF &p) { ClickSeries(*c, p); });
    }
}

// May be called again for a curve already on the chart: it then takes the new title and colour,
// and neither the curve nor its series is added twice.
void TGraph::AddCurve(TCurve &curve, const QString &title, quint32 colour)
{
    makeSeries(curve);
    if (!m_curves.contains(&curve))
        m_curves << &curve;
    // The other lines are already filled, so the newcomer gets the same stretch at once.
    if (m_fed)
        feed(curve, true);
    QPen pen(QColor::fromRgb(colour));
    pen.setWidth(1);
    curve.line->setPen(pen);
    curve.line->setName(title);
    curve.marker->setColor(Qt::black);
    curve.marker->setBorderColor(Qt::black);
    // Attaching a series rescales the axes: the ranges stay the program's.
    const double x0 = bottomAxis->min(), x1 = bottomAxis->max(), y0 = leftAxis->min(), y1 = leftAxis->max();
    m_programRange = true;
    for (QXYSeries *s : {static_cast<QXYSeries *>(curve.line), static_cast<QXYSeries *>(curve.marker)}) {
        if (!chart->series().contains(s)) {
            chart->addSeries(s);
            s->attachAxis(bottomAxis);
            s->attachAxis(leftAxis);
        }
    }
    bottomAxis->setRange(x0, x1);
    leftAxis->setRange(y0, y1);
    m_programRange = false;
    SyncAxes();
    m_legend->update();
}

void TGraph::RemoveCurves()
{
    // Has to come before m_curves is cleared, because it finds the lines to empty through that
    // list.
    ReleaseCurves();
    m_curves.clear();
    const double x0 = bottomAxis->min(), x1 = bottomAxis->max(), y0 = leftAxis->min(), y1 = leftAxis->max();
    m_programRange = true;
    const QList<QAbstractSeries *> all = chart->series();
    // The chart gives up the series without deleting them, so the curve's pointers stay valid and
    // AddCurve can put the same series back.
    for (QAbstractSeries *s : all)
        chart->removeSeries(s);
    bottomAxis->setRange(x0, x1);
    leftAxis->setRange(y0, y1);
    m_programRange = false;
    SyncAxes();
    m_legend->update();
}

void TGraph::SetRange(double min, double max)
{
    RangeSet = true;
    // An unchanged range is skipped only if it has reached the axes; while m_axesDirty is set,
    // SyncAxes gets another try.
    if (min == m_x0 && max == m_x1 && !m_axesDirty)
        return;
    m_x0 = min;
    m_x1 = max;
    m_axesDirty = true;
    SyncAxes();
    if (m_fed && feedNeeded())
        FeedCurves();
}

// Leaves slack so that small moves cost no refill. For a range of 100 to 200 the lines hold 50 to
// 250: moving to 140 to 240 needs nothing, 160 to 260 does. Zooming to 100 to 170 keeps the
// stretch (200 against 210), while 130 to 190 refills it (200 against 180).
bool TGraph::feedNeeded() const
{
    const double span = std::max(m_x1 - m_x0, 1.0);
    return m_x0 < m_f0 || m_x1 > m_f1 || m_f1 - m_f0 > 3 * span;
}

void TGraph::FeedCurves()
{
    const bool whole = !m_fed || feedNeeded();
    if (whole) {
        // The stretch is at most twice the span, below the limit of three in feedNeeded, so a
        // fresh fill does not ask for another. The floor of 1 gives an empty range some width as
        // well.
        const double half = std::max(m_x1 - m_x0, 1.0) / 2;
        m_f0 = m_x0 - half;
        m_f1 = m_x1 + half;
    }
    m_fed = true;
    for (TCurve *c : std::as_const(m_curves))
        feed(*c, whole);
}

void TGraph::ReleaseCurves()
{
    if (!m_fed)
        return;
    for (TCurve *c : std::as_const(m_curves))
        c->release();
    m_fed = false;
}

// Called from within the axis's own range signal, so the refill waits for the event loop.
// m_feedQueued folds a burst of scroll steps into a single refill.
void TGraph::feedLater()
{
    if (!m_fed || m_feedQueued || !feedNeeded())
        return;
    m_feedQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_feedQueued = false;
            // The curves may have been released while the call was queued; filling them then would
            // undo that.
            if (m_fed)
                FeedCurves();
        },
        Qt::QueuedConnection);
}

// With whole, the line is replaced by the points around the stretch; otherwise only points after
// fedTo are added. fedFrom and fedTo record which part of the store the line holds.
void TGraph::feed(TCurve &c, bool whole)
{
    const qsizetype n = c.points.size();
    auto colour = [&c](qsizetype from, qsizetype to) {
        for (const auto &[i, rgb] : c.colours.marked(from, to)) {
            // The line counts from its own first point: with fedFrom 40, stored point 45 is point
            // 5 on the line. fedFrom must therefore be set before colour() is called.
            c.line->setPointConfiguration(i - c.fedFrom, QXYSeries::PointConfiguration::Color, QColor::fromRgb(rgb));
            c.lineColoured = true;
        }
    };
    if (whole) {
        // One point beyond either end is taken too. With points every 10 and a stretch of 45 to
        // 95, the line runs from 40 to 100, so the segments crossing the edges are complete.
        const qsizetype from = std::max<qsizetype>(0, c.points.lowerBound(m_f0) - 1);
        const qsizetype to = std::min(n, c.points.upperBound(m_f1) + 1);
        if (c.lineColoured)
            c.line->clearPointsConfiguration();
        c.lineColoured = false;
        if (to > from)
            c.line->replace(c.points.slice(from, to));
        else
            emptyLine(c.line);
        c.fedFrom = from;
        c.fedTo = std::max(from, to);
        colour(from, to);
    } else {
        // The new points of the lap, up to the first one after the stretch.
        qsizetype to = c.fedTo;
        // A point is taken while the one before it is still inside the stretch. With m_f1 at 95
        // and 90 fed last, 100 is added but 110 is not. The test for 0 keeps x() from being asked
        // for index -1.
        while (to < n && (to == 0 || c.points.x(to - 1) <= m_f1))
            ++to;
        if (to > c.fedTo) {
            c.line->append(c.points.slice(c.fedTo, to));
            colour(c.fedTo, to);
            c.fedTo = to;
        }
    }
    // The count serves as the sign of change, since points are only appended or cleared. The
    // marker takes the curve's last point even when it lies outside the stretch.
    if (c.onMarker != n) {
        if (n > 0)
            c.marker->replace(QList<QPointF>{c.points.last()});
        else
            c.marker->clear();
        c.onMarker = n;
    }
    if (c.nameDirty) {
        c.line->setName(c.name);
        c.nameDirty = false;
        chart->update(); // the legend shows the new title
    }
}

// From the starting range of 0 to 1, a value of 0.9 changes nothing (0.99), 10 raises the top to
// 11, and -2 lowers the bottom to -2.2. A NaN fails both comparisons and leaves the range alone.
void TGraph::FollowValue(double value)
{
    bool changed = false;
    if (1.1 * value > m_y1) {
        m_y1 = 1.1 * value;
        changed = true;
    }
    if (value < 0 && 1.1 * value < m_y0) {
        m_y0 = 1.1 * value;
        changed = true;
    }
    if (changed) {
        m_axesDirty = true;
        SyncAxes();
    }
}

void TGraph::SyncAxes(bool always)
{
    // A chart out of sight would lay its axes out again for nothing.
    if (!m_axesDirty || (!always && !Graphs->isVisible()))
        return;
    m_programRange = true;
    bottomAxis->setRange(m_x0, m_x1);
    leftAxis->setRange(m_y0, m_y1);
    m_programRange = false;
    m_axesDirty = false;
}

// Nearest is judged by x alone, and of two equally near points the earlier one wins. Only the
// points now on the line are searched, not the whole store.
void TGraph::ClickSeries(const TCurve &curve, const QPointF &point)
{
    // The point of the line nearest to the click.
    QXYSeries *series = curve.line;
    const QList<QPointF> pts = series->points();
    if (pts.isEmpty())
        return;
    int best = 0;
    for (int i = 1; i < pts.size(); ++i)
        if (std::abs(pts[i].x() - point.x()) < std::abs(pts[best].x() - point.x()))
            best = i;
    // The position goes from chart to scene to view coordinates, because the mark and its label
    // are child widgets of the view and not items of the scene.
    const QPointF at = chart->mapToPosition(pts[best], series);
    const QPoint onView = Graphs->mapFromScene(chart->mapToScene(at));
    // Half of the mark's 6 pixels, so that its centre sits on the point.
    MarkPoint->move(onView.x() - 3, onView.y() - 3);
    MarkPoint->show();
    // The labels are indexed by the store and best by the line, hence fedFrom is added: with
    // fedFrom 40, best 5 reads the time of point 45.
    MarkLabel->setText(common::Format(QStringLiteral("%10.4f"), {pts[best].y()}) + QStringLiteral("\n\r")
                       + curve.labels.value(curve.fedFrom + best));
    MarkLabel->adjustSize();
    MarkLabel->move(onView.x(), onView.y() - 10 - MarkLabel->height());
    MarkLabel->show();
}

void TGraph::ClickRight()
{
    MarkPoint->hide();
    MarkLabel->hide();
}

// Millimetres to device dots at 25.4 mm an inch: 10 mm at 600 dpi is 236.2, rounded to 236. The
// two directions are separate because a printer's resolution may differ between them.
int TGraph::PrinterCoordX(const QPaintDevice &device, double mm)
{
    return int(std::nearbyint(device.logicalDpiX() / 25.4 * mm));
}

int TGraph::PrinterCoordY(const QPaintDevice &device, double mm)
{
    return int(std::nearbyint(device.logicalDpiY() / 25.4 * mm));
}

// Note the parameter order, with bottom before right. It draws what the axes and lines hold at
// that moment, so a chart out of sight needs SyncAxes(true) and FeedCurves first. The painter must
// already be active on its device, whose resolution sets the scale.
void TGraph::OutGraph(QPainter &painter, double left, double top, double bottom, double right)
{
    const QPaintDevice &d = *painter.device();
    const QRect target(QPoint(PrinterCoordX(d, left), PrinterCoordY(d, top)),
                       QPoint(PrinterCoordX(d, right), PrinterCoordY(d, bottom)));
    // The view is stretched to fill the rectangle exactly, whatever its proportions.
    Graphs->render(&painter, target, Graphs->rect(), Qt::IgnoreAspectRatio);
}
