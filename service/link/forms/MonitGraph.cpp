#include "service/link/forms/MonitGraph.h"

#include "common/SysUtils.h"
#include "common/forms/FormKit.h"

#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <cmath>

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

class TLegendItem : public QGraphicsItem
{
public:
    explicit TLegendItem(QChart *chart) : QGraphicsItem(chart), m_chart(chart)
    {
        m_font = sized(7);
        m_font.setPixelSize(QFontInfo(m_font).pixelSize());
    }
    void setWidth(qreal w, qreal h)
    {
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
    if (m_drag.Press(*event)) {
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TGraphView::mouseMoveEvent(QMouseEvent *event)
{
    qreal dx = 0;
    if (m_drag.Move(*event, Qt::Horizontal, dx)) {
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
    QChartView::mouseReleaseEvent(event);
}

void TGraphView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (onDoubleClick)
        onDoubleClick();
    event->accept();
}

void TCurve::clear()
{
    if (line)
        line->clear();
    if (marker)
        marker->clear();
    points.clear();
    synced = 0;
    labels.clear();
    colours.clear();
    if (line)
        line->clearPointsConfiguration();
}

void TCurve::Sync()
{
    if (!line)
        return;
    if (synced < points.size()) {
        line->append(points.mid(synced));
        for (int i = synced; i < points.size(); ++i)
            if (colours.value(i, OwnColour) != OwnColour)
                line->setPointConfiguration(i, QXYSeries::PointConfiguration::Color, QColor::fromRgb(colours[i]));
        synced = int(points.size());
        marker->replace(QList<QPointF>{points.last()});
    }
    if (nameDirty) {
        line->setName(name);
        nameDirty = false;
        if (line->chart())
            line->chart()->update();   // the legend shows the new title
    }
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
    chart->setMargins(QMargins(2, TitleHeight, LegendWidth, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setBackgroundRoundness(0);
    chart->legend()->hide();
    m_legend = new TLegendItem(chart);
    bottomAxis = new QValueAxis(chart);
    bottomAxis->setLabelsFont(sized(7));
    bottomAxis->setLineVisible(false);
    bottomAxis->setLabelFormat(QStringLiteral("%.0f"));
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
    connect(chart, &QChart::plotAreaChanged, this, [this] { layoutChart(); });
    layoutChart();

    connect(bottomAxis, &QValueAxis::rangeChanged, this, [this](qreal min, qreal max) {
        if (m_programRange)
            return;
        // The user's zoom or scroll is the range shown from now on: a later axis
        // update keeps it, and undoing it sets the program's range again.
        m_x0 = min;
        m_x1 = max;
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

QString TGraph::Title() const
{
    return m_title->text();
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
    const int ticks = std::clamp(int(plot / (2 * text)) + 1, 2, 5);
    if (leftAxis->tickCount() != ticks)
        leftAxis->setTickCount(ticks);
}

void TGraph::EnsureCurve(TCurve &curve)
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
        connect(curve.line, &QXYSeries::clicked, this, [this, c](const QPointF &p) { ClickSeries(c->line, p, c->labels); });
    }
}

void TGraph::AddCurve(TCurve &curve, const QString &title, quint32 colour)
{
    EnsureCurve(curve);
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
    const double x0 = bottomAxis->min(), x1 = bottomAxis->max(), y0 = leftAxis->min(), y1 = leftAxis->max();
    m_programRange = true;
    const QList<QAbstractSeries *> all = chart->series();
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
    if (min == m_x0 && max == m_x1 && !m_axesDirty)
        return;
    m_x0 = min;
    m_x1 = max;
    m_axesDirty = true;
    SyncAxes();
}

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

void TGraph::ClickSeries(QXYSeries *series, const QPointF &point, const QStringList &labels)
{
    // The point of the series nearest to the click.
    const QList<QPointF> pts = series->points();
    if (pts.isEmpty())
        return;
    int best = 0;
    for (int i = 1; i < pts.size(); ++i)
        if (std::abs(pts[i].x() - point.x()) < std::abs(pts[best].x() - point.x()))
            best = i;
    const QPointF at = chart->mapToPosition(pts[best], series);
    const QPoint onView = Graphs->mapFromScene(chart->mapToScene(at));
    MarkPoint->move(onView.x() - 3, onView.y() - 3);
    MarkPoint->show();
    MarkLabel->setText(common::Format(QStringLiteral("%10.4f"), {pts[best].y()}) + QStringLiteral("\n\r")
                       + labels.value(best));
    MarkLabel->adjustSize();
    MarkLabel->move(onView.x(), onView.y() - 10 - MarkLabel->height());
    MarkLabel->show();
}

void TGraph::ClickRight()
{
    MarkPoint->hide();
    MarkLabel->hide();
}

int TGraph::PrinterCoordX(const QPaintDevice &device, double mm)
{
    return int(std::nearbyint(device.logicalDpiX() / 25.4 * mm));
}

int TGraph::PrinterCoordY(const QPaintDevice &device, double mm)
{
    return int(std::nearbyint(device.logicalDpiY() / 25.4 * mm));
}

void TGraph::OutGraph(QPainter &painter, double left, double top, double bottom, double right)
{
    const QPaintDevice &d = *painter.device();
    const QRect target(QPoint(PrinterCoordX(d, left), PrinterCoordY(d, top)),
                       QPoint(PrinterCoordX(d, right), PrinterCoordY(d, bottom)));
    Graphs->render(&painter, target, Graphs->rect(), Qt::IgnoreAspectRatio);
}
