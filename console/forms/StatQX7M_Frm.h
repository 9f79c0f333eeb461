#pragma once
// "Внутренние настройки QX7М": the QX-7M's parameter map of four heat systems with
// its trends (table and chart with the value slice at the cursor), the state bytes
// with the four writable mode bits, and the meter's clock. The window never talks to
// the meter: its buttons set request flags that the QX-7M poll serves, and the poll
// fills its state (TStatQX7MData) and tells it what to show.
#include "console/devices/QX7M_Device.h"
#include "console/devices/StatQX7M_Model.h"
#include "console/devices/TrendColumns.h"

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <functional>

class QAction;
class QChartView;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineSeries;
class QListWidget;
class QMenu;
class QPainter;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QDateTimeAxis;
class QValueAxis;
class TLinkPort;
class TMyCheckList;

namespace StatQX7M_Frm {
class TParamModel;
class TTrendModel;
class TTrendChartView;
} // namespace StatQX7M_Frm

class TStatQX7M_Form : public QMainWindow, public TStatQX7MView
{
    Q_OBJECT
public:
    // link: the console's link, whose address names the trend file.
    explicit TStatQX7M_Form(TLinkPort *link = nullptr, QWidget *parent = nullptr);
    ~TStatQX7M_Form() override;

    // ---- tool bar and menu
    QToolBar *ToolBar1 = nullptr;            // the tool bar
    QToolButton *ReadFromQX7Btn = nullptr;   // "Считать"
    QToolButton *RepeatBtn = nullptr;        // down: cyclic reading
    QToolButton *SaveToQX7Btn = nullptr;     // "Записать"
    QMenu *FileMnu = nullptr;                // "Файл"
    QAction *LoadMnu = nullptr;              // "Загрузить..." (disabled)
    QAction *SaveToFlieMnu = nullptr;        // "Сохранить как..."
    QAction *CloseMnu = nullptr;             // "Закрыть"
    QMenu *DeviceMnu = nullptr;              // "Операции с прибором"
    QAction *LoadFromDeviceMnu = nullptr;
    QAction *SaveToDeviceMnu = nullptr;
    // ---- pages
    QTabWidget *PageControl = nullptr;       // 0 parameters, 1 state, 2 clock
    QWidget *TabSheet1 = nullptr;            // "Параметры тепловых систем"
    QWidget *TabSheet2 = nullptr;            // "Состояние"
    QWidget *TabSheet3 = nullptr;            // "Дата и Время"
    QTabWidget *PageControl1 = nullptr;      // map, digital trend, chart trend
    QWidget *TabSheet4 = nullptr;            // "Полная карта параметров"
    QWidget *TabSheet5 = nullptr;            // "Цифровой тренд"
    QWidget *TabSheet6 = nullptr;            // "Графический тренд"
    QTableView *GridView1 = nullptr;         // 4 heat systems × 21 parameters
    QGroupBox *GroupBox1 = nullptr;          // "Настройки трендов"
    QCheckBox *TrendActiveChk = nullptr;
    QSpinBox *TrendLengthEdt = nullptr;      // depth, 1000 (at most 100000)
    QTableView *GridView2 = nullptr;         // "Цифровой тренд"
    QChartView *Chart1 = nullptr;            // "Графический тренд"
    // beside it, the slice: "Срезка значений", the cursor's time and each active
    // series' value
    QFrame *SlicePanel = nullptr;
    QLabel *SliceTitle = nullptr;
    QLabel *SliceTime = nullptr;
    QListWidget *SliceList = nullptr;
    QGroupBox *GroupBox2 = nullptr;          // "Установка режима вычислителя"
    TMyCheckList *WriteStateByte6 = nullptr;
    QGroupBox *GroupBox3 = nullptr;          // "Состояние ВУ"
    TMyCheckList *StateByte6 = nullptr;
    TMyCheckList *StateByte7 = nullptr;
    QGroupBox *GroupBox4 = nullptr;          // "Дата и время"
    QLabel *DateLabel = nullptr;
    QLabel *TimeLabel = nullptr;
    QPushButton *BitBtn2 = nullptr;          // "Установить текущее время"

    // ---- fields
    std::array<float, StatQX7M_Frm::SeriesCount> FSliceValues{};
    int FCursorX = -1;
    int FCursorY = -1;

    // The time (ms since the epoch) a trend point gets; empty: the PC's clock. The
    // benchmark spaces its reads as a meter's are.
    std::function<double()> TrendClock;
    const StatQX7M_Frm::TQX7MTrend &Trend() const { return m_trend; }
    QLineSeries *Series(int k) const { return m_series[size_t(k)]; }
    // The chart's plot area in the chart's pixels.
    QRect PlotRect() const;
    // The time a pixel column of the plot stands for, and a time's pixel column.
    double TimeAtColumn(int x) const;
    int ColumnOfTime(double msecs) const;
    // The GridView2 header section a column belongs to: 0 "Время", 1..4 "ТС1".."ТС4",
    // 5 the extra one.
    static int TrendSection(int column);

    // ---- TStatQX7MView
    StatQX7M_Frm::TStatQX7MData &Data() override { return m_data; }
    bool IsShown() const override { return isVisible(); }
    int ActivePage() const override;
    bool TrendActive() const override;
    void FormulaShown(int s) override;
    void ValuesShown() override;
    void StateShown() override;
    void ClockShown() override;
    void AddTrendPoint() override;
    void SessionShown() override;

    // Shows the parameter states: trend columns and chart series of the read ones.
    void ApplyParamStates();

public Q_SLOTS:
    void ReadFromQX7BtnClick();
    void RepeatBtnClick();
    void SaveToQX7BtnClick();
    void BitBtn2Click();
    void PageControlChange();
    void PageControl1Change();
    void GridView1CellClick(const QModelIndex &index);
    void GridView1HeaderClick(int section);
    void GridView2HeaderClick(int column);
    void TrendActiveChkClick();
    void SaveToFlieMnuClick();
    void Chart1MouseMove(const QPoint &pos);

public:
    // Draws the cursor, the slice box and the slice legend after each paint.
    void Chart1AfterDraw(QPainter &painter);

protected:
    void FormCreate();
    void changeEvent(QEvent *event) override;

private:
    void buildWindow();
    void buildChart();
    void showStateLists();
    void showClock();
    void enableWrite();
    bool chartShown() const;
    void syncChart();
    void writeStateItem(int item, bool checked);
    void showSliceList();

    QPointer<TLinkPort> m_link;
    StatQX7M_Frm::TStatQX7MData m_data;
    StatQX7M_Frm::TQX7MTrend m_trend;
    StatQX7M_Frm::TTrendColumns m_columns;   // what the chart draws of the trend
    StatQX7M_Frm::TParamModel *m_paramModel = nullptr;
    StatQX7M_Frm::TTrendModel *m_trendModel = nullptr;
    StatQX7M_Frm::TTrendChartView *m_chartView = nullptr;
    std::array<QLineSeries *, StatQX7M_Frm::SeriesCount> m_series{};
    QDateTimeAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
    bool m_chartStale = true;
    int m_syncedColumns = 0;   // the plot's width the series were reduced for
    bool m_settingLists = false;
};

extern TStatQX7M_Form *StatQX7M_Form;
