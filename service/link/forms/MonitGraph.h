#pragma once
// Charts of the monitoring window: one TGraph per kind of value on a calculator's
// graph tab, the curves of a cell and the page's date labels.
#include "common/forms/RightDrag.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>

class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

// A chart view whose mouse gestures belong to the monitoring: a rubber band zooms
// the x range, a left click (no drag) goes to the curve under it (the point mark, the
// marker's value labels), a right click undoes the zoom (and hides the point mark), a
// double click switches to the full two days and back.
class TGraphView : public QChartView
{
public:
    explicit TGraphView(QWidget *parent);
    std::function<void()> onUndoZoom;
    std::function<void()> onDoubleClick;
    std::function<void()> onRightClick;

protected:
    // The right button drags the time axis along (the chart's scroll); a right click
    // without a drag undoes the zoom and hides the mark.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    static constexpr int ClickShake = 3;   // a few pixels of shake still count as a click
    TRightDrag m_drag{ClickShake};
    bool m_leftPressed = false;
    QPointF m_leftFrom;
};

// The points of a curve within the present lap, 8 bytes each: x in whole seconds
// since "Запуск" (mod the lap), y as the meter sent it (a single float; t1-t2 is
// worked out in single precision as well, so nothing is narrowed). Kept in blocks,
// so the store neither copies itself nor keeps spare room as it grows.
class TCurvePoints
{
public:
    void append(int x, float y) { m_points.push_back({x, y}); }
    qsizetype size() const { return qsizetype(m_points.size()); }
    bool isEmpty() const { return m_points.empty(); }
    QPointF operator[](qsizetype i) const { return point(m_points[size_t(i)]); }
    // (0, 0) out of range, as QList::value.
    QPointF value(qsizetype i) const { return i >= 0 && i < size() ? (*this)[i] : QPointF(); }
    QPointF last() const { return point(m_points.back()); }
    int x(qsizetype i) const { return m_points[size_t(i)].x; }
    // Index of the first point at or after x, and of the first one after x (x rises).
    qsizetype lowerBound(double x) const;
    qsizetype upperBound(double x) const;
    // Points [from, to) as the series takes them.
    QList<QPointF> slice(qsizetype from, qsizetype to) const;
    void clear() { m_points.clear(); }
    friend bool operator==(const TCurvePoints &a, const QList<QPointF> &b);

private:
    struct Point
    {
        qint32 x;
        float y;
    };
    static QPointF point(const Point &p) { return QPointF(p.x, double(p.y)); }
    std::deque<Point> m_points;
};

// The colour of every point of a curve, kept only where it is not the line's own (the
// point after a missed cycle): the count of points and the marked ones.
class TCurveColours
{
public:
    static constexpr quint32 OwnColour = 0xFFFFFFFF;
    void append(quint32 rgb);
    qsizetype size() const { return m_count; }
    quint32 value(qsizetype i) const;
    // The marked points in [from, to): their indexes and colours.
    QList<QPair<qsizetype, quint32>> marked(qsizetype from, qsizetype to) const;
    void clear();
    friend bool operator==(const TCurveColours &a, const QList<quint32> &b);

private:
    // The first marked point at or after index i.
    QList<QPair<qsizetype, quint32>>::const_iterator firstMarked(qsizetype i) const;
    qsizetype m_count = 0;
    QList<QPair<qsizetype, quint32>> m_marked; // index, RGB; rising indexes
};

// A page's polling cycles of the present lap, one a clock reading of its calculator:
// the hidden date-label series of graph 0 (x, the date text) and the time texts that
// label the points polled in that cycle. Kept as the clock's six bytes; the texts are
// made when asked for.
class TDateLabels
{
public:
    using Clock = std::array<quint8, 6>; // day, month, year, hour, minute, second
    void append(int x, const Clock &clock) { m_cycles.push_back({x, clock}); }
    qsizetype size() const { return qsizetype(m_cycles.size()); }
    bool isEmpty() const { return m_cycles.empty(); }
    int lastX() const { return m_cycles.back().x; }
    // Date text of cycle i ("dd-mm-yy  "); empty out of range.
    QString value(qsizetype i) const;
    // Date text of the first cycle at or after x (empty when there is none).
    QString DateAt(double x) const;
    // Time text of the cycle at x ("hh:mm:ss"; empty when there is none).
    QString TimeAt(int x) const;
    void clear() { m_cycles.clear(); }
    int Lap = -1; // lap of the cycles held

private:
    struct Cycle
    {
        qint32 x;
        Clock clock;
    };
    std::deque<Cycle> m_cycles;
};

// The time labels of a curve's points: the time texts of their cycles.
class TCurveLabels
{
public:
    explicit TCurveLabels(const TCurvePoints &points) : m_points(points) {}
    qsizetype size() const { return m_points.size(); }
    QString value(qsizetype i) const;
    const TDateLabels *Cycles = nullptr; // the page's cycles

private:
    const TCurvePoints &m_points;
};

// One line of a cell and its one-point marker: the first kind (a value, or the
// volume flow) or the second kind (the mass flow). Points carry the time text of
// their cycle and a colour (a segment after a missed cycle is clActiveBorder). The
// points are kept here; the chart's line holds, while its chart is in sight, only
// those around the range shown (TGraph::FeedCurves): a series lays all its points
// out again for every point added, and holds several times the bytes of a point.
struct TCurve
{
    TCurve() = default;
    TCurve(const TCurve &) = delete; // the labels refer to the points
    TCurve &operator=(const TCurve &) = delete;

    QLineSeries *line = nullptr;
    QScatterSeries *marker = nullptr;
    TCurvePoints points;
    TCurveColours colours;   // RGB of every point; OwnColour: the line's own colour
    TCurveLabels labels{points};
    QString name;            // legend title with the last value, put on the line
    bool nameDirty = false;  // when its chart is in sight
    static constexpr quint32 OwnColour = TCurveColours::OwnColour;
    // Points [fedFrom, fedTo) are on the line; the marker took the last of onMarker.
    qsizetype fedFrom = 0, fedTo = 0, onMarker = 0;
    bool lineColoured = false; // the line holds point colours
    void append(int x, float y, quint32 colour);
    // Empties the store and the series (a new lap).
    void clear();
    // Empties the line (its chart is out of sight); the store stays.
    void release();
};

// The chart's legend: one row a line (its colour and title, the last value with it)
// at the right of the chart from its top, rows as high as the text, so four and more
// lines keep whole rows on a chart of 75 pixels; part of the chart's scene, so it is
// printed with it.
class TLegendItem;

class TGraph : public QObject
{
    Q_OBJECT
public:
    // The chart at (left, top) of tabSheet, 620 x 75, titled `title`.
    TGraph(int left, const QString &title, QWidget *tabSheet, int top, int number);

    TGraphView *Graphs;
    QChart *chart;
    QValueAxis *bottomAxis;
    QValueAxis *leftAxis;
    QLabel *MarkLabel;   // value and time of a clicked point
    QLabel *MarkPoint;   // circle on it
    QLabel *LabDate;     // date of the visible range's start
    bool FullScaleOn = false;
    bool Shown = false;  // graph has a ticked cell
    bool RangeSet = false; // the program gave the x axis a range
    int Number;

    // Puts the curve's two series on the chart, the line titled `title` in colour
    // (RGB), the marker black; kept out of the legend.
    void AddCurve(TCurve &curve, const QString &title, quint32 colour);
    // Takes every series off the chart and empties the lines (the points stay with
    // their curves).
    void RemoveCurves();
    // While the chart is in sight (or printed): the lines of its curves hold their
    // points from half the range shown before it to half after it, and one more on
    // either side, so that every segment crossing the plot is drawn; the new points
    // of a cycle are added, and the lines are filled anew when the range shown leaves
    // that stretch or becomes much narrower. Also the markers and legend titles.
    void FeedCurves();
    // Out of sight: the lines are emptied (FeedCurves fills them again).
    void ReleaseCurves();

    // Visible x range, set by the program (no zoom reported).
    void SetRange(double min, double max);
    // The y range follows a value: the maximum grows to 1.1 x a larger value, the
    // minimum to 1.1 x a lower negative one; neither shrinks.
    void FollowValue(double value);
    // The ranges as the program set them; they reach the axes while the chart is in
    // sight (SyncAxes when it comes into sight, or for printing).
    double XMin() const { return m_x0; }
    double XMax() const { return m_x1; }
    double YMin() const { return m_y0; }
    double YMax() const { return m_y1; }
    void SyncAxes(bool always = false);

    // A click on the curve's line near `point`.
    void ClickSeries(const TCurve &curve, const QPointF &point);
    void ClickRight();

    // The date label shows text, in the chart's middle.
    void ShowDate(const QString &text);
    // The chart's title, left-justified at its top.
    void SetTitle(const QString &title);
    // Room of the legend at the chart's right, in pixels.
    static constexpr int LegendWidth = 100;
    // The legend's rows: the titles of the lines on the chart, top first.
    QStringList LegendRows() const;

    // Draws the chart into the rectangle (millimetres) of the painter's device.
    void OutGraph(QPainter &painter, double left, double top, double bottom, double right);
    static int PrinterCoordX(const QPaintDevice &device, double mm);
    static int PrinterCoordY(const QPaintDevice &device, double mm);

Q_SIGNALS:
    // The user zoomed or scrolled this chart's x range.
    void GraphZoom(TGraph *graph, double min, double max);
    void GraphUndoZoom(TGraph *graph);
    void FullScale(TGraph *graph);

private:
    // Places the title, the legend and the date label, and gives the left axis as
    // many labels as its height leaves room for.
    void layoutChart();

    QGraphicsSimpleTextItem *m_title = nullptr;
    TLegendItem *m_legend = nullptr;
    void makeSeries(TCurve &curve);
    void feed(TCurve &curve, bool whole);
    // The user's zoom or scroll left the stretch the lines hold: they are filled
    // again once the chart has taken the new range.
    void feedLater();
    bool feedNeeded() const;

    bool m_programRange = false;
    double m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 1;
    bool m_axesDirty = false;
    QList<TCurve *> m_curves; // on the chart, in the order added
    bool m_fed = false;       // the lines hold the stretch [m_f0, m_f1]
    bool m_feedQueued = false;
    double m_f0 = 0, m_f1 = 0;
};
