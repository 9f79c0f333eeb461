#pragma once
// Monitoring window (unit Monitoring): the address panel, one page per calculator
// with its values and charts, the tool buttons and the period panel. The cycle is
// service/link/Monitoring.h; this window shows it and drives it with Timer1.
#include "service/link/Monitoring.h"
#include "service/link/forms/MonitGraph.h"

#include <QDialog>
#include <QList>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;
class QPushButton;
class IWaitFigure;
class TListPanel;

// A cell: value box, name, tick box and the curves of its graph.
struct TDigit
{
    QLineEdit *Value = nullptr;
    QLabel *Name = nullptr;
    QCheckBox *Check = nullptr;
    int Graph = 0;
    TCurve Curves[2]; // first kind, second kind (mass flow)
    void setVisible(bool visible);
};

// A heat-system block.
struct TTCont
{
    QGroupBox *Box = nullptr;
    QLabel *Label = nullptr;  // "ТК1 " ...
    std::array<TDigit, Monitoring::CellCount> Cells;
    quint8 Code = 0xFF;
};

// A calculator's page.
struct TWinPage
{
    QWidget *Tab = nullptr;          // tab of the window's page control
    QTabWidget *Pages = nullptr;     // "Цифровой вид", "Графический вид"
    QWidget *Digital = nullptr;
    QWidget *GraphTab = nullptr;
    QGroupBox *RadioGroup = nullptr; // "Расход"
    QRadioButton *Mass = nullptr;    // "Массовый(Gm)"
    QRadioButton *Volume = nullptr;  // "Объемный(Gv)"
    QLabel *ClockCaption[2] = {};    // "Текущая дата/время ВУ:  " on both tabs
    QLabel *Clock[2] = {};
    TDigit Tatm;
    std::array<TTCont, Monitoring::SystemCount> Blocks;
    std::array<std::unique_ptr<TGraph>, Monitoring::GraphCount> Graphs;
    // The date-label series of graph 0: one point per cycle of the present lap; the
    // time labels of the curves' points are those of their cycles.
    TDateLabels DateLabels;
    int ShownGraphs = 0;
    int GraphHeight = 75;
};

class TMonitMeas : public QDialog, private Monitoring::MonitView
{
    Q_OBJECT
public:
    explicit TMonitMeas(QWidget *parent = nullptr);
    ~TMonitMeas() override;

    // Entry from the main window: nothing while an archive window is open; makes the
    // window when there is none and shows it modally; the window is forgotten when it
    // closes. portName: the main window's port box.
    // addressesSaved: told the numbers "Запустить" saved (the main window's number box).
    static void Monitoring(const QString &portName, QWidget *parent = nullptr,
                           std::function<void(const QStringList &)> addressesSaved = {});
    static TMonitMeas *MonitMeas; // the window while it exists

    Monitoring::Poll Poll;
    std::function<void(const QStringList &)> AddressesSaved;

    // ---- controls ----
    QToolBar *ToolBar1;       // the tool bar
    QToolButton *ToolButton1; // "Запуск"
    QToolButton *ToolButton2; // "Редактировать список просматриваемых величин"
    QToolButton *ToolButton6; // "Редактировать список адресов"
    QToolButton *ToolButton5; // "Корректировка дата/время"
    QToolButton *ToolButton3; // "Исходный размер окна"
    QToolButton *ToolButton4; // "Печать графиков"
    QTabWidget *PageControl1; // one page per meter
    QLabel *Link_Error;
    QProgressBar *ProgressMonitor;
    QFrame *Wait_Lnk;
    QLabel *Image1;           // wait animation
    QLabel *WaitLabel;        // the search's text
    QPushButton *Button4;     // "Прервать"
    QFrame *Panel2;           // "Проверка IP. Ждтие..."
    QFrame *TimeOut_Monit;    // "Период записи необходимо увеличить"
    QLineEdit *Diskr_Correct;
    QPushButton *Button3;     // "Ok"
    QFrame *InputDT_;
    QDateEdit *DatePicker;
    QTimeEdit *TimePicker;
    QLabel *Label4;           // the date put in, year month day
    QLabel *Label5;           // the time put in, hour minute second
    QPushButton *Button1;     // "Ввод"
    QPushButton *Button2;     // "Отмена"
    QTimer *Timer1;           // 1 s: the polling
    QTimer *Timer2;           // 500 ms: the wait animation
    TListPanel *ListPanel = nullptr;

    QList<TWinPage *> WinPages;
    bool Zoomed = false;

    // ---- routines ----
    void FormCreate();
    void EditListEquip();
    bool CreatePagesMonitor();
    bool CheckGraphs(int page);
    void RefreshMeas(int page, int system, int cell, int kind, double value);
    void RefreshMeasTa(int page, double value);
    void PrintGraph();
    void Blink();
    // Whether page i's tab is highlighted now.
    bool TabHighlighted(int i) const;
    // The label of the date-label series at x (the first point at or after it).
    QString DateLabelAt(int page, double x) const;

public Q_SLOTS:
    void WriteClickMonitor();
    void CloseClickMonitor();
    // "<< Добавить", after the panel has taken the number: "Запустить" only with
    // numbers in the list.
    void AddClickMonitor();
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton6Click();
    void ToolButton5Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Timer1Timer();
    void Timer2Timer();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override; // every way of closing ends here
    void resizeEvent(QResizeEvent *event) override;

private:
    // MonitView
    void WaitText(const QString &text) override;
    void MeterFound(int meter) override;
    void MeterRead(int meter) override;
    void ShowProgress(int percent) override;
    void ShowClock(int meter) override;
    void ShowValue(int meter, int system, int j) override;
    void ShowTatm(int meter) override;
    void TatmAbsent(int meter) override;
    void CycleStarted(const Monitoring::Range &range) override;
    void CycleEnded() override;
    void MeterPolled(int meter, bool ok) override;
    void ShowLinkError(bool visible) override;
    void SetTimer(bool running) override;
    void PeriodOverrun(int period) override;

    void FormClose();
    TWinPage *makePage(int meter);
    // The meter's clock on its page; the page, null when the meter has none.
    TWinPage *showClockText(int meter);
    void makeCell(TDigit &d, QWidget *parent, const QString &name, int left, int top, int graph);
    void dropPages();
    void setHighlight(int i, bool on);
    void plot(int page, TDigit &cell, int kind, double value, const QString &title);
    void applyRange(int page, double min, double max);
    // The page's curves onto their charts when those are in sight (or always): the
    // values change every cycle on every page, and each point added or legend title
    // changed costs the chart a new layout.
    void applyCurves(int page, bool always = false);
    // Whether the page's charts are in sight (its page and its graph tab shown).
    bool inSight(int page) const;
    // After a page or tab change: the page in sight has its curves on its charts, the
    // others' charts hold none (their points stay with the curves).
    void sightChanged();
    // A new lap of the x axis on the page: its date labels and every curve start
    // again.
    void startLap(TWinPage &p, int lap);
    void scaleContents();
    void showWait(bool on);
    void Stop_Monitoring();

    Monitoring::Range m_range;
    QList<bool> m_highlight;
    std::shared_ptr<IWaitFigure> m_anim;
    QSize m_baseSize;
    QPoint m_basePos;
    bool m_restoring = false;
    bool m_closed = false;
    bool m_searching = false;
    int m_timerRun = 0; // counts the starts and stops of Timer1
};
