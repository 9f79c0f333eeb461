#pragma once
// "Временные диаграммы": the chosen curves of the hourly, daily or shift archive, or
// the event diagram, on one chart, with printing, saving the picture, zoom, the
// vertical scroll of the left axis and the window's initial size.
#include "service/reports/Report_EvGraph.h"
#include "service/reports/Report_Graph.h"

#include "common/forms/RightDrag.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QListWidget;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QValueAxis;

class TGraphArch : public QDialog
{
public:
    explicit TGraphArch(QWidget *parent = nullptr);

    // Rebuilds the chart from the series read (FormShow).
    void ShowData(const Report_::TGraphData &data);
    void PrintGraph();
    void ToolButton2Click();
    void ToolButton3Click();
    // Panning vertical only: the left axis moved by `by` of its units (a drag with the
    // right button, the wheel: one line of the event diagram a notch), kept within the
    // full view; Chart1Scroll follows.
    void ScrollLeftAxis(double by);
    // The labels follow the lines after a scroll.
    void Chart1Scroll();

    // ---- the event diagram (GraphArch_Ev.cpp) ----
    // One line of the diagram on the chart.
    struct TEvGraph
    {
        int Index = 0;
        int Code = 0;
        int Object = 0;
        QString Comment;
        QLineSeries *MainSeries = nullptr;
        QLineSeries *Baseline = nullptr;   // dashed
        QLabel *Label = nullptr;
    };
    // Builds the diagram of the period's events; false when "Прервать" stopped it.
    bool CreateEventGraph(std::shared_ptr<Report_::TEvDiagram> diagram);
    // Redraws every line over begin … end (days); false when stopped.
    bool DrawEvGraphs_(double begin, double end);
    // Places the lines' labels at their baselines.
    void UpdateGraph_();
    void ResizeExNameLst(bool expanded);
    void EventNameListDblClick();
    void ToolButton5Click();
    void Chart1Zoom();
    void Timer1Timer();
    void FormClose();

    QChart *Chart1 = nullptr;             // the diagram
    QChartView *Chart1View = nullptr;
    // The viewports watched by eventFilter, kept: they send events while their
    // views are being destroyed, when the views can no longer be asked.
    QWidget *m_chartViewport = nullptr;
    QWidget *m_listViewport = nullptr;
    QToolBar *ToolBar1 = nullptr;         // the tool bar
    QToolButton *ToolButton1 = nullptr;   // "Печатать графики"
    QToolButton *ToolButton2 = nullptr;   // "Сохранить в файл"
    QToolButton *ToolButton3 = nullptr;   // "Исходный размер окна"
    QToolButton *ToolButton5 = nullptr;   // "Исходный просмотр"
    QLabel *Capt_ = nullptr;
    QListWidget *EventNameList = nullptr;
    QStatusBar *StatusBar1 = nullptr;     // the status line
    QLabel *WaitUpdate_ = nullptr;        // "Идёт обработка..." over the chart
    QProgressBar *ProgressBar1 = nullptr; // the drawing's progress, in WaitUpdate_
    QTimer *Timer1 = nullptr;             // 100 ms: the labels once the chart settled

    std::vector<TEvGraph> EvGraphs;
    int EvGraphCount = 0;
    bool ListExpanded = false;
    bool LabelsReady = false;
    bool LabelsBusy = false;

protected:
    // FormCanResize: the controls scaled with the window's width.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEventParts();
    void applyScale();
    // "Исходный просмотр" shown or hidden: a button on a tool bar is shown through its
    // action, the bar's layout does not follow the button's own visibility
    void showToolButton5(bool visible);
    void placeList();
    // The strip's height and the list's columns and lines a text for its texts.
    void fitListStrip();
    int listLeft() const;
    int listWidth() const;
    int listRowHeight() const;
    // The columns' width: their share of the list's inside.
    void updateListGrid();
    // The event list back in its two-column strip (shown for the event diagram).
    void restoreList();
    void clearEventLines();
    // The right-button drag and the wheel on the chart; true when the event is used.
    bool panEvent(QEvent *event);
    // Removes and deletes the chart's axes, their texts out of sight at once.
    void dropAxes();
    // The chart's left axis (the curves' or the event lines'), or none.
    QValueAxis *leftAxis() const;
    // The event list expanded for a picture of all its lines: at least height high and
    // as high as its rows; restoreList puts it back.
    void expandListWhole(int height);
    // The window's picture with the event list hidden.
    QImage windowPicture();
    // The time diagram's bottom labels: the rows' "дата / время" that fit the plot's
    // width, on whole rows of the range shown (again after a zoom or a resize).
    void placeTimeLabels();
    // The texts the chart would cut kept whole: the time diagram's title broken into
    // lines, the bottom axis's labels smaller while cut.
    void fitChartTexts();
    // After a resize: the labels back to their size, then fitted again.
    void growChartTexts();
    // The height the chart needs for its bottom labels (their text as long as text)
    // whole at pt points; at their smallest size when pt is 0.
    int chartRoom(const QString &text, double pt = 0) const;

    // The smallest size the window takes (the event diagram's may be higher).
    static constexpr int MinWidth = 480, MinHeight = 380;
    QRect m_initial;
    bool m_events = false;                // the event diagram shown, else the time diagram
    std::shared_ptr<Report_::TEvDiagram> m_diagram;
    QWidget *m_listStrip = nullptr;       // the room of the list above the chart
    int m_listColumns = 2;                // its columns
    int m_listLines = 1;                  // lines a text takes there
    bool m_listFits = true;               // all its rows in the strip
    QDateTimeAxis *m_evX = nullptr;
    QPointer<QCategoryAxis> m_timeX;      // the time diagram's bottom axis
    QStringList m_timeLabels;             // "дата / время" of row j
    QString m_title;                      // the time diagram's title, in one line
    bool m_placingTimeLabels = false;
    QValueAxis *m_evY = nullptr;
    float m_labelColumn = 0;
    double m_scale = 1;                   // width against the initial width
    bool m_redrawing = false;             // axis changes of our own
    bool m_zoomPending = false;
    double m_homeLo = 0, m_homeHi = 0;    // the left axis's full view
    TRightDrag m_pan{qreal(QApplication::startDragDistance())};
    int m_wheelRest = 0;                  // wheel angle short of a whole notch
};

// Installs the window as the report commands' diagram presenter; the window is made on
// the first "График" and shown modally each time.
void InstallGraphArch(QWidget *parent);
