#pragma once
// The page "Градуировка" of the QX-7 settings window: the two tables' menus and
// commands, "Проливка", the deviation graph with its dragged points, the
// translation panel and the calibration files and backups. The commands run on
// the page's tables without widgets (QX7Calibr); the grids are copied in before a
// command and back after it, and the table goes into the model after every command.
#include "console/devices/QX7Calibr.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QAction;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QLogValueAxis;
class QMenu;
class QPlainTextEdit;
class QScatterSeries;
class QSpinBox;
class QTimer;
class QToolButton;
class QValueAxis;
class QWidget;
class TMyTable;
class TQX7Y;

// What the page works with of the settings window that holds it (TStatQX7Form):
// the window, its page "Градуировка", the two tables and the controls beside them,
// and the window's operations the page's commands call.
struct TQX7CalibrPageHost
{
    QWidget *Window = nullptr;          // parent of the page's messages; resized with the memo
    QWidget *tsGrade = nullptr;
    TMyTable *Calibr_Grid = nullptr;
    TMyTable *Result_Grid = nullptr;
    QSpinBox *CountOfPointEdt = nullptr;
    QComboBox *OperationBox = nullptr;
    QLabel *Shs_Lab = nullptr;
    QLineEdit *Shs_Edt = nullptr;
    QPlainTextEdit *Result126_Memo = nullptr;
    QMenu *PopupMenu1 = nullptr;        // the calibration table's menu
    QMenu *PopupMenu2 = nullptr;        // the computed table's menu
    QAction *MenuItem2 = nullptr;       // "Добавить точку"
    QAction *aTranslate = nullptr;
    QTimer *Timer1 = nullptr;           // counts the ticks of a drag on the chart
    const bool *FCompatFormats = nullptr;
    std::function<TQX7Y *()> Model;
    std::function<void(bool warn)> CheckCalibrationTable;
    std::function<void(QObject *Sender)> CountOfPointEdtChange;
    std::function<void()> WindowResized;   // the window was made wider or narrower
};

class TQX7CalibrPage : public QObject
{
    Q_OBJECT
public:
    explicit TQX7CalibrPage(const TQX7CalibrPageHost &host);

    QX7Calibr::TCalibrPage Page;   // tables and selections between commands
    // The program's folder, where the backups go.
    QString BackupFolder;

    // ---- controls
    QMenu *PopupMenu1 = nullptr;          // the calibration table's menu
    QAction *SortMnu = nullptr;
    QAction *InsertCalibrPointMnu = nullptr;
    QAction *DeleteCalibrPointMnu = nullptr;
    QAction *ReverseTableMnu = nullptr;
    QAction *CopyRGridWClearMnu = nullptr;
    QAction *GraphMnu = nullptr;
    QAction *CorrectPointByGiMnu = nullptr;
    QAction *CorrectAllByGiMnu = nullptr;
    QAction *Correct2AllByGiMnu = nullptr;
    QMenu *PopupMenu2 = nullptr;          // the computed table's menu
    QAction *N11 = nullptr;               // "Копировать расчетные данные в  градуировочные (с пред очисткой)"
    QAction *N6 = nullptr;                // "Копировать все данные"
    QAction *Ge1 = nullptr;               // "Копировать выбранную строку (по Ge)"
    QAction *MenuItem1 = nullptr;         // "Удалить точку"
    QAction *MenuItem2 = nullptr;         // "Добавить точку"
    QWidget *Panel3 = nullptr;            // the top panel: flow-test mode and the graph's controls
    QCheckBox *cbOutlay = nullptr;
    QToolButton *SpeedButton1 = nullptr;  // "График"
    QCheckBox *OldGraphModeChk = nullptr;
    QComboBox *cbGraphMode = nullptr;
    QChartView *Chart1 = nullptr;         // the graph of both tables
    QScatterSeries *Series2 = nullptr;   // series 0: the calibration table
    QScatterSeries *Series1 = nullptr;   // series 1: the computed table
    QFrame *TestPanel = nullptr;
    QLineEdit *ceTestGi = nullptr;
    QLineEdit *ceTestGv = nullptr;
    QLabel *labPoint = nullptr;

    // ---- state
    QX7Calibr::TPassMaximum FMax;   // FMaxGe, FGiAtMaxGe, FMaxGeRow
    int FDragIndex = -1;
    bool FDragging = false;
    int FDragLastY = 0;
    int FDragTicks = 0;
    QX7Calibr::TTranslation FTest;   // FTestGi, FTestGv, FTestSegment
    // Table rows of the graph's points, by series and point index.
    QList<int> CalibrPointRows, ResultPointRows;

    // ---- what the window asks of the page
    // The calibration table as it stands.
    QX7Calibr::TCells CalibrCells() const;
    // An edit still open or not yet taken goes into the table now.
    void CommitEdit();
    // Empty Shs cells of the points show the model's Shs, the value a write sends.
    void ShowModelShs();
    void RecomputeDeviations();
    void UpdateShsColumns();
    // The calibration table into a file; false (reported) when it cannot be written.
    bool SaveCalibrationFile(const QString &fileName);
    // A calibration file into the table and the model; false when it does not exist.
    bool LoadCalibrationFile(const QString &fileName);

    // ---- handlers
    void Calibr_GridSelectCell(int col, int row);
    void Result_GridSelectCell(int col, int row);
    // The editor of a calibration cell changed its text: the model follows.
    void Calibr_GridSetEditText(int col, int row, const QString &text);
    // The edit was taken into the cell: the table is sorted, renumbered and checked.
    void Calibr_GridEditCommitted(int col, int row, const QString &text);
    void SortMnuClick();
    void InsertCalibrPointMnuClick();
    void DeleteCalibrPointMnuClick();
    void ReverseTableMnuClick();
    void CopyRGridWClearMnuClick();
    void N6Click();
    void Ge1Click();
    void MenuItem1Click();
    void cbOutlayClick();
    void GraphMnuClick();
    void CorrectPointByGiMnuClick();
    void CorrectAllByGiMnuClick();
    void Correct2AllByGiMnuClick();
    void aTranslateExecute();
    void ceTestGiChange();
    void ceTestGvChange();
    // The graph: a click on point `index` of series 0 or 1 at mouse height y, the
    // mouse moved to y, the button released, the timer's tick.
    void Chart1ClickSeries(int series, int index, int y);
    void Chart1MouseMove(int y);
    void Chart1MouseUp();
    void Timer1Timer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Rows of the calibration table that the page always has room for (the header
    // row and this many points); a longer table scrolls.
    static constexpr int RowsInSight = 8;
    // The graph's least height: its axes' numbers and titles whole.
    static constexpr int ChartMinHeight = 170;
    // Lines of the flow test's memo.
    static constexpr int MemoLines = 3;

private:
    void build();
    // The calibration table's least height: its header row and up to RowsInSight
    // points whole.
    void fitTableHeight();
    // The window takes the height its page now needs and stays whole on the screen.
    void windowRelaid();
    void copyIn();
    void copyOut();
    // Copies the grids in, runs the command and, when it changed the tables,
    // shows them and hands the table to the model.
    template<class F>
    void run(F command);
    void afterCommand();
    void applyColumnSamples();
    void flushEdit();
    void fillSeries(QScatterSeries *s, const QList<QX7Calibr::TGraphPoint> &points, QList<int> &rows);
    void showTestResult();
    void seriesPressed(int series, const QPointF &p);

    TQX7CalibrPageHost m_host;
    struct TPendingEdit
    {
        int col = 0, row = 0;
        QString text;
    };
    std::optional<TPendingEdit> m_pendingEdit;
    QChart *m_chart = nullptr;
    QLogValueAxis *m_geAxis = nullptr;
    QValueAxis *m_devAxis = nullptr;
    int m_pressY = 0;
    QWidget *m_chartViewport = nullptr;   // Chart1's viewport, watched for the drag
    QWidget *m_tableScrollBar = nullptr;  // the calibration table's horizontal one, watched
};
