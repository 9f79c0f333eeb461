#pragma once
// "Внутренние настройки QX-7": the QX-7's settings, calibration and monitoring
// window. The frame (menus, tool bar, pages, progress panel, the page change, the
// page read and write commands, the file commands by page, the two page modes) is
// in StatQX7Frm.cpp; each page builds, sets up, clears, loads and saves itself in
// its own file: the state page with the frame, "Градуировка" in StatQX7Grade.cpp,
// "Параметры расчета" in StatQX7Param.cpp, the monitoring pages in StatQX7Mon.cpp.
#include "console/devices/QX7Monitor.h"
#include "console/devices/QX7SettingsView.h"
#include "console/widgets/StrGrid.h"

#include <QColor>
#include <QMainWindow>
#include <array>
#include <functional>

class QAction;
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QListWidget;
class QPainter;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QValueAxis;
class QCheckBox;
class TBitMask;
class TCheckLED;
class TMStrGrid;
class TMyCheckList;
class TMyTable;
class TQX7CalibrPage;
struct TQX7CalibrPageHost;
class TQX7Panel;
class TRunEdit;
class TSliceOverlay;

// The parameter table EEPROM_Grid: its cells painted and its keys handled by the
// settings window.
class TEepromGrid : public TStringGrid
{
    Q_OBJECT
public:
    using TStringGrid::TStringGrid;
    // Brush of a cell that is neither fixed nor selected.
    std::function<QColor(int, int)> OnCellColor;
    std::function<void(int)> OnKeyDown;
    void DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

class TStatQX7Form : public QMainWindow, public TQX7SettingsView
{
    Q_OBJECT
public:
    // panel: the front panel that opens this window and serves its exchanges.
    explicit TStatQX7Form(TQX7Panel *panel, QWidget *parent = nullptr);
    ~TStatQX7Form() override;

    // The front panel's window gets its context menu back when this one closes.
    std::function<void()> OnRestorePanelMenu;

    // ---- menus, tool bar, status
    QMenuBar *MainMenu1 = nullptr;       // the menu bar
    QAction *LoadFromFileMnu = nullptr;
    QAction *SaveToFlieMnu = nullptr;
    QAction *CloseMnu = nullptr;
    QAction *LoadFromQXMnu = nullptr;
    QAction *SaveToQXMnu = nullptr;
    QAction *aTranslate = nullptr;
    QMenu *N20 = nullptr;                // "Операции с таблицами"
    QAction *Table1PopUpMnu = nullptr;
    QAction *Table2PopUpMnu = nullptr;
    QToolBar *ToolBar1 = nullptr;        // the tool bar
    QToolButton *LoadFromFile = nullptr;
    QToolButton *SaveToFileBtn = nullptr;
    QToolButton *ReadFromQX7YBtn = nullptr;
    QToolButton *SaveToQX7YBtn = nullptr;
    TCheckLED *CheckLED1 = nullptr;      // the exchange lamp
    QToolButton *btnLUF = nullptr;
    QStatusBar *StatusBar1 = nullptr;    // the status line
    QTabWidget *PageControl1 = nullptr;  // the pages
    QTimer *Timer1 = nullptr;            // 500 ms, the calibration graph's drag ticks
    // ---- pages
    QWidget *tsState = nullptr;
    QWidget *tsGrade = nullptr;
    QWidget *tsParam = nullptr;
    QWidget *tsMon = nullptr;
    QWidget *tsMonGraph = nullptr;
    QWidget *tsADC = nullptr;
    QWidget *tsMonTable = nullptr;
    // "Состояние"
    QWidget *PanelState = nullptr;
    QComboBox *ComboBox1 = nullptr;  // "Режим ГВС - расчетный"
    QComboBox *ComboBox2 = nullptr;  // "Режим ГВС - заданный"
    TMyCheckList *Monitor_StateWord1 = nullptr;
    TMyCheckList *Monitor_StateWord2 = nullptr;
    // "Градуировка"
    TMyTable *Calibr_Grid = nullptr;
    TMyTable *Result_Grid = nullptr;
    QSpinBox *CountOfPointEdt = nullptr;
    QComboBox *OperationBox = nullptr;
    QLineEdit *T_Edt = nullptr;
    QLineEdit *Gi_Edt = nullptr;
    QLineEdit *Ge_Edt = nullptr;
    QLabel *Shs_Lab = nullptr;
    QLineEdit *Shs_Edt = nullptr;
    QPlainTextEdit *Result126_Memo = nullptr;
    // the measurement run (shown in flow-test mode)
    QWidget *RunPanel = nullptr;
    QPushButton *ExecBtn = nullptr;
    TRunEdit *Getalon_Edt = nullptr;   // reference flow, m3/h
    TRunEdit *Vetalon_Edt = nullptr;   // reference volume, m3
    TRunEdit *V_edt = nullptr;         // the meter's volume, m3
    TRunEdit *Pogr_Edt = nullptr;      // error, %
    QMenu *PopupMenu1 = nullptr;    // the calibration table's menu
    QMenu *PopupMenu2 = nullptr;    // the computed table's menu
    QAction *MenuItem2 = nullptr;   // "Добавить точку"
    QAction *N14 = nullptr;         // "Загрузить таблицу из файла..."
    // "Параметры расчета"
    QWidget *PanelParam = nullptr;
    std::array<TBitMask *, 5> FE_ON{};   // FE_ON1 .. FE_ON5
    TBitMask *FLAGS_P = nullptr;
    TBitMask *FLAGS_N = nullptr;
    TBitMask *FLAGS_G = nullptr;
    TEepromGrid *EEPROM_Grid = nullptr;
    QProgressBar *Gauge1 = nullptr;  // "Процесс обработки параметров", hidden
    // monitoring pages
    TMStrGrid *PGrid = nullptr;
    QChartView *MonChart = nullptr;
    QListWidget *CheckListBox1 = nullptr;   // the trend's curves
    QSpinBox *Period = nullptr;             // visible width of the trend, minutes
    QPlainTextEdit *Memo1 = nullptr;   // ADC codes
    QPlainTextEdit *Memo2 = nullptr;   // monitor lines
    QCheckBox *RbCheckBox2 = nullptr;  // "Со скроллингом"
    QCheckBox *RbCheckBox4 = nullptr;  // "Записывать в файл"
    QCheckBox *CheckBox1 = nullptr;    // ADC: "Со скроллингом"
    QCheckBox *MMvoltBox = nullptr;    // "В микро вольтах"
    QCheckBox *RbCheckBox1 = nullptr;  // ADC: "Записывать в файл"
    QCheckBox *chkTypeF = nullptr;     // "F,%(Gi)"
    // progress panel
    QFrame *Panel8 = nullptr;              // the progress panel
    QLabel *InformationLab = nullptr;
    QProgressBar *ProgressBar1 = nullptr;  // its progress, 0 to 100
    QLabel *ErrLab = nullptr;
    QPushButton *CancelBtn = nullptr;

    int FParamRow = 0;   // row of the last selected cell of EEPROM_Grid

    bool FNeedReadState = true;
    bool FNeedReadTable = true;
    bool FNeedReadParams = true;
    bool FNeedReadLimits = true;
    bool FCompatFormats = true;
    bool FResetOnShow = false;
    QString FSaveFileName;
    QString FSaveFolder;
    // OpenDialog1 and SaveDialog1 keep their last filter (from 1) and default
    // extension: the calibration and parameter pages set them, the others reuse them.
    struct TFileDialogSettings
    {
        int filter = 1;
        QString ext = QStringLiteral("DAT");
    };
    TFileDialogSettings m_openDialog;
    TFileDialogSettings m_saveDialog;
    static void PointDialogAtPage(TFileDialogSettings &d, int page);
    static const QString OpenFilter;
    static const QString SaveFilter;

    // ---- commands
    void SetPagesMode(bool monitoring);
    // Beside the front panel, whole on the screen (the window's place when it opens).
    void PlaceBesidePanel();
    // After the window has changed its size: back beside the panel when part of it
    // is now off the screen or over the panel.
    void KeepWholeBesidePanel();
    void LoadSettingsFile(int kind, const QString &file);
    void SaveSettingsFile(int kind, const QString &file);
    void CheckCalibrationTable(bool warn);
    void LoadComputedTable(const QString &file);
    // The parameter page: row n of the table, the write of parameter n at once.
    void SetParameterRow(int number, int row, const QString &name, const QString &factory);
    void RequestParameterWrite(int n);
    // Brush of a parameter table cell (EEPROM_GridDrawCell's rule).
    QColor ParameterCellColor(int col, int row) const;

    // ---- TQX7SettingsView
    void ClearPages() override;
    void ClearPage(int p) override;
    void SetModel(TQX7Y *model) override { m_model = model; }
    TQX7Y *Model() const { return m_model; }
    int WriteImageIndex() const { return m_writeImage; }
    bool IsShown() const override { return isVisible(); }
    void SetShown(bool on) override { setVisible(on); }
    void SetSaveFolder(const QString &folder) override { FSaveFolder = folder; }
    void SetSaveFileName(const QString &name) override { FSaveFileName = name; }
    int ActivePage() const override;
    bool NeedReadLimits() const override { return FNeedReadLimits; }
    void EndRead() override;
    void EndWrite() override;
    void SetLufButton(bool down, bool enabled) override;
    quint32 StateWord1Mask() const override;
    void SetStateWord1Mask(quint32 mask) override;
    void SetStateWord2Mask(quint32 mask) override;
    void SetCalcModeIndex(int i) override;
    int CurModeIndex() const override;
    void SetCurModeIndex(int i) override;
    void SetPanelStateVisible(bool on) override;
    void SetPanelParamVisible(bool on) override;
    QString GetParameterText(int n) const override;
    void SetParameterValue(int n, double value) override;
    quint8 FlagsPValue() const override;
    void SetFlagsPValue(quint8 v) override;
    void SetFlagMasksEnabled(bool on) override;
    void RepaintParameters() override;
    void SetGaugeProgress(int v) override;
    int GaugeMaxValue() const override;
    int PointCount() const override;
    void SetPointCount(int n) override;
    QString CalibrCell(int col, int row) const override;
    void SetCalibrCell(int col, int row, const QString &text) override;
    void SortCalibr() override;
    int ResultRowCount() const override;
    void SetResultRowCount(int n) override;
    QString ResultCell(int col, int row) const override;
    void SetResultCell(int col, int row, const QString &text) override;
    void UpdateWriteButton() override;
    void UpdateShsColumns() override;
    void SetCompatibleFormats(bool on) override { FCompatFormats = on; }
    void RecomputeDeviations() override;
    void SetLamp(TExchangeLamp lamp) override;
    void SetStatusText(const QString &text) override;
    bool ProgressVisible() const override;
    void SetProgressVisible(bool on) override;
    int Progress() const override;
    void SetProgress(int pos) override;
    void SetProgressMax(int max) override;
    void SetInformationText(const QString &text) override;
    void SetErrLabVisible(bool on) override;
    void ResetMonitoring() override;
    void SetChannelRow(int k, int row) override;
    void SetChannelLimit(int k, bool upper, float value) override;
    void SetMonitorCell(int col, int row, const QString &text) override;
    void UpdateMonitorValue(int k, double value) override;
    void AddMonitorLine(const QString &text) override;
    void TrimTrend() override;
    bool TrendAxisAutomatic() const override { return m_axisAutomatic; }
    double TrendAxisMaximum() const override;
    void SetTrendAxisAutomatic() override;
    void SetMonGraphTabVisible(bool on) override;
    int AdcCode(int i) const override;
    void SetAdcCode(int i, int v) override;
    void AddAdcLine() override;
    void SelectOperation(int item) override;
    void ClearResults() override;
    void AddResultLine(const QString &line) override;
    void SetRunValues(double t, double gi, double ge, double shs) override;

    // A channel record of the monitoring pages.
    using TChannel = QX7Monitor::TChannel;
    const TChannel &Channel(int k) const { return m_rows.Channel(k); }
    // A line to the monitoring log and to the ADC log.
    void LogMonitorLine(const QString &text);
    void LogAdcLine(const QString &line);
    // The page "Градуировка": its menus, commands, graph and files.
    TQX7CalibrPage *CalibrPage() const { return m_calibrPage; }
    // The trend: its samples, the chart's series k (1..16, none before the first
    // limit read), the slice cursor and what the slice box showed last.
    const QX7Monitor::TTrend &Trend() const { return m_trend; }
    QLineSeries *MonSeries(int k) const;
    TSliceOverlay *SliceOverlay() const { return m_sliceOverlay; }
    const QStringList &SliceTexts() const { return m_sliceTexts; }

public Q_SLOTS:
    void PageControl1Change();
    void LoadFromFileClick();
    void SaveToFileBtnClick();
    void ReadFromQX7YBtnClick();
    void SaveToQX7YBtnClick();
    void CancelBtnClick();
    void btnLUFClick();
    void aTranslateExecute();
    void CloseMnuClick();
    void CountOfPointEdtChange(QObject *Sender);
    void MenuItem2Click();
    void N14Click();
    void Table1PopUpMnuClick();
    void Table2PopUpMnuClick();
    // monitoring pages and the measurement run
    void PeriodChange();
    void CheckListBox1ClickCheck();
    void MonChartMouseMove(const QPoint &pos);
    void MonChartAfterDraw(QPainter &p);
    void FormResize();
    void ExecBtnClick();
    void Getalon_EdtChange();
    void Vetalon_EdtChange();
    // parameter page
    void EEPROM_GridSelectCell(int ACol, int ARow);
    void EEPROM_GridKeyDown(int key);
    void EEPROM_GridDblClick();
    void FE_ON1Change();
    void FLAGS_PChange();
    void FLAGS_NChange();
    void FLAGS_GChange();

protected:
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormClose();
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildPages();
    void SetupTables();
    void syncMenus();
    void fitProgressPanel();
    void updateToolImages();
    // Each page: built once, its tables set up, cleared for a new session, and its
    // file loaded or saved (the frame's LoadSettingsFile / SaveSettingsFile).
    void clearStatePage();
    void buildGradePage();
    // What the calibration page works with of this window.
    TQX7CalibrPageHost calibrPageHost();
    void setupGradeTables();
    void clearGradePage();
    void loadCalibrationFile(const QString &file);
    void saveCalibrationFile(const QString &file);
    void buildParamPage();
    void setupParamTable();
    void clearParamPage();
    void loadParameterFile(const QString &file);
    void saveParameterFile(const QString &file);
    TBitMask *parameterMask(int n) const;
    void buildMonitorPages();
    void setupMonitorTables();
    void clearMonitorPages();
    void resetMonitorPages();
    void buildRunControls();
    void startRunOperation(int op);
    // The chart's series and axes from the trend's samples (when the chart is in sight).
    void refreshTrend();
    void fitTrendAxes(bool values);
    void setTrendTimeRange(double first, double last);

    TQX7Panel *m_panel;
    TQX7Y *m_model = nullptr;
    TQX7CalibrPage *m_calibrPage = nullptr;
    QChart *m_chart = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    std::array<QLineSeries *, QX7Monitor::ChannelCount> m_series{};
    TSliceOverlay *m_sliceOverlay = nullptr;
    QTimer *m_trendTimer = nullptr;   // the chart takes the new samples once per cycle
    QX7Monitor::TTrend m_trend;
    bool m_trendDirty = false;
    QPoint m_mouse{-1, -1};            // the last mouse position over the chart
    QStringList m_sliceTexts;          // the slice box's time and lines as drawn last
    bool m_axisAutomatic = false;
    bool m_settingCount = false;
    int m_writeImage = 0;   // the write button's picture: 0 write, 8 locked
    QX7Monitor::TMonitorRows m_rows;
    QX7Monitor::TAdcCodes m_adc;
};

// Unit variables: enabled states saved when a page exchange starts.
namespace StatQX7Frm {
extern bool SavedLoadEnabled;
extern bool SavedSaveEnabled;
extern bool SavedOtherEnabled;
void Reset();
} // namespace StatQX7Frm
