#pragma once
// The slice cursor of the trend chart MonChart: a widget over the chart view's
// viewport that paints a picture of the chart, taken again only when the chart's
// scene changed, and over it the cursor line and the slice box (OnAfterDraw). A
// mouse move repaints only this widget: the series are neither laid out nor drawn
// again, and their points are not touched.
#include <QPixmap>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <functional>

class QChartView;
class QPainter;

class TSliceOverlay : public QWidget
{
public:
    explicit TSliceOverlay(QChartView *view);

    // Paints the slice box over the picture (the chart's OnAfterDraw).
    std::function<void(QPainter &)> OnAfterDraw;
    // The mouse moved over the chart (its OnMouseMove).
    std::function<void(const QPoint &)> OnMouseMove;
    // The chart view was resized or shown.
    std::function<void()> OnResize;
    // The chart changed: its picture is taken again at the next paint.
    void Invalidate();
    // How often the chart itself was drawn into the picture.
    int Renders = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QChartView *m_view;
    QPixmap m_picture;
    bool m_dirty = true;
};
