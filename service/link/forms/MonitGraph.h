#pragma once
// Charts of the monitoring window: one TGraph per kind of value on a calculator's
// graph tab, the curves of a cell and the page's date labels.
#include "common/forms/RightDrag.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>

class QGraphicsSimpleTextItem;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
class QXYSeries;

// A chart view whose mouse gestures belong to the monitoring: a rubber band zooms
// the x range, a right click undoes the zoom (and hides the point mark), a double
// click switches to the full two days and back.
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
    TRightDrag m_drag{3};   // a few pixels of shake still count as a click
};

// One line of a cell and its one-point marker: the first kind (a value, or the
// volume flow) or the second kind (the mass flow). Points carry the time text of
// their cycle and a colour (a segment after a missed cycle is clActiveBorder). The
// points are kept here and go onto the chart's series when the chart is in sight
// (Sync): a series redraws all its points for every point added.
struct TCurve
{
    QLineSeries *line = nullptr;
    QScatterSeries *marker = nullptr;
    QList<QPointF> points;
    int synced = 0;          // points already on the line
    QStringList labels;
    QList<quint32> colours;  // RGB of every point; 0xFFFFFFFF: the line's own colour
    int lap = -1;            // lap of the points held (cleared when a new one begins)
    QString name;            // legend title with the last value, put on the line
    bool nameDirty = false;  // when its chart is in sight
    static constexpr quint32 OwnColour = 0xFFFFFFFF;
    void clear();
    // Puts the points not yet on the line there, the last one on the marker and the
    // legend title on the line.
    void Sync();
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
    // Makes the curve's series (off the chart) when it has none yet.
    void EnsureCurve(TCurve &curve);
    // Takes every series off the chart (their points stay with their curves).
    void RemoveCurves();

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

    void ClickSeries(QXYSeries *series, const QPointF &point, const QStringList &labels);
    void ClickRight();
    void MouseUpSeries() {}

    // The date label shows text, in the chart's middle.
    void ShowDate(const QString &text);
    // The chart's title, left-justified at its top.
    void SetTitle(const QString &title);
    QString Title() const;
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
    bool m_programRange = false;
    double m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 1;
    bool m_axesDirty = false;
};
