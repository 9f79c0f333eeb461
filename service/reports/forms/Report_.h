#pragma once
// The report window ("Отчёт"): the chosen meter's fields and attributes, the stored
// meters' list with "Удалить", the report kinds with their period and heat system,
// the column and curve panels, the import of an archive file ("Открыть файл") with its
// load-mode panel, and the busy panel that every long operation of the window shows.
// The database work and the rules are service/reports' (the data module, the import,
// the chosen meter, the period, the report commands); the window shows them.
#include "service/config/Rave.h"
#include "service/reports/DM.h"
#include "service/reports/Report_Import.h"
#include "service/reports/Report_Routines.h"

#include <QDialog>
#include <QPalette>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class IWaitHand;
class QCheckBox;
class QComboBox;
class QDateEdit;
namespace fk {
class DateRefusals;
}
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimeEdit;
class QTimer;
class TMult;
namespace Report_ {
struct TMeterChoice;
}

// One report kind of the report window: its kind button, what the report panel shows
// for it and its commands. The window's rows are TReport::KindRows() (Report_.cpp);
// the window builds the kind buttons from them, side by side in the rows' order left
// of "Открыть файл", and every place that deals with a kind (its button's click, which
// buttons a meter offers, the buttons locked while work runs, "Отчёт", "График" and
// Button14) walks them.
struct TReportKindRow
{
    Report_::TReportKind Kind{};
    const char *Button = nullptr;       // objectName of its kind button
    const char *Caption = nullptr;      // the button's text
    // its button can be pressed for the chosen meter
    bool (*Offered)(const Report_::TMeterChoice &) = nullptr;
    // The report panel. HeatSystems: one heat system's report, with TSys_, Label1,
    // FormulSys_, Label2 and AbonSys_; its title, heat systems and period come from
    // GetHeadReport (an archive kind, titled from HeadArch). Otherwise NArch shows
    // Title and the period is the kind's table's (GetDateDiap).
    bool HeatSystems = false;
    const char *Title = nullptr;
    // The period pickers HBeg and HEnd with their captions; a kind without them starts
    // its commands with no look at the dates.
    bool Period = false;
    // TimeCaption_, TBeg and TEnd (the shift's own hours and its number, SessionLabel
    // and SessionEdit, come with the shift kind's period: GetDateDiap)
    bool ShiftTimes = false;
    bool ColumnChoice = false;          // "Параметры отчёта" (Button3)
    bool CurveChoice = false;           // "Параметры графика" (Button4)
    // "Отчёт" (Button6), "График" (Button7) and Button14; a kind without a diagram or an
    // export leaves them null, and their buttons are hidden and off.
    void (*Report)(Report_::TReportHost &) = nullptr;
    void (*Graph)(Report_::TReportHost &) = nullptr;
    void (*Export)(Report_::TReportHost &) = nullptr;
    const char *ExportCaption = nullptr; // Button14's text
};

class TReport : public QDialog, public Report_::ImportView, public Report_::TReportHost
{
    Q_OBJECT
public:
    // kinds: the window's report kinds, one row each (tests give it others).
    explicit TReport(QWidget *parent = nullptr, TDM_ *dm = nullptr, std::span<const TReportKindRow> kinds = KindRows());
    ~TReport() override;

    // The report kinds of the window, one row per kind, in the order of their buttons.
    static std::span<const TReportKindRow> KindRows();

    // The main window's "Отчёты": creates the window on first use, then StartReport.
    static void StartFromMainWindow(QWidget *parent);
    // Opens the database BasePath + DbFileName and shows the window modally;
    // "Отсутствует файл ArchQX.db" (and no window) when the file is missing.
    void StartReport();
    // The database connection for a window shown without StartReport (tests).
    bool OpenBase();

    // ---- the meter ----
    QLabel *NPrCaption;
    QLineEdit *NPr;            // key of the chosen meter, read-only
    QPushButton *Button2;      // "..."
    QListWidget *ListBox1;     // stored meters
    QPushButton *Button10;     // "Удалить"
    QLabel *TypePrCaption;
    QComboBox *TypePr;         // "Теплосчётчик", "Счётчик-расходомер"
    QLabel *VersCaption;
    QLineEdit *Vers;
    QLabel *DtReadCaption;
    QLineEdit *DtRead;
    QLabel *DtBegCaption;
    QLineEdit *DtBeg;
    QLabel *DtEndCaption;
    QLineEdit *DtEnd;
    QLabel *OrganizationCaption;
    QLineEdit *Organization;
    // per heat system 1..4
    QLineEdit *Formul1, *Formul2, *Formul3, *Formul4;
    QLineEdit *Abonent, *Abonent2, *Abonent3, *Abonent4;
    QLabel *D1_1_L, *D1_2_L, *D1_3_L, *D1_4_L;
    QLineEdit *D1_1, *D1_2, *D1_3, *D1_4;
    QLabel *G1maxmin_1_L, *G1maxmin_2_L, *G1maxmin_3_L, *G1maxmin_4_L;
    QLineEdit *Gmax_1, *Gmax_2, *Gmax_3, *Gmax_4;
    QLineEdit *Gmin_1, *Gmin_2, *Gmin_3, *Gmin_4;
    QLabel *D2_1_L, *D2_2_L, *D2_3_L, *D2_4_L;
    QLineEdit *D2_1, *D2_2, *D2_3, *D2_4;
    QLabel *G2maxmin_1_L, *G2maxmin_2_L, *G2maxmin_3_L, *G2maxmin_4_L;
    QLineEdit *G2max_1, *G2max_2, *G2max_3, *G2max_4;
    QLineEdit *G2min_1, *G2min_2, *G2min_3, *G2min_4;

    // ---- report kinds (built from KindRows()) and "Открыть файл" ----
    QPushButton *HReport = nullptr; // "Почасовой отчёт"
    QPushButton *DReport = nullptr; // "Посуточный отчёт"
    QPushButton *Session = nullptr; // "Посменный отчёт"
    QPushButton *Events_ = nullptr; // "События"
    QPushButton *Button9;      // "Открыть файл"
    QListWidget *List;         // hidden scratch list of table names

    // ---- report panel ----
    QFrame *Hour_report;
    QLabel *NArch;
    QLabel *HBegCaption;       // "Начало:"
    QDateEdit *HBeg;
    QLabel *HEndCaption;       // "Окончание:"
    QDateEdit *HEnd;
    QLabel *TimeCaption_;      // "Время"
    QTimeEdit *TBeg;
    QTimeEdit *TEnd;
    QLabel *SessionLabel;      // "Смена:"
    QLineEdit *SessionEdit;
    QLabel *Label1;            // "Тепловая система №:"
    QComboBox *TSys_;
    QLineEdit *FormulSys_;
    QLabel *Label2;            // "Абонент:"
    QLineEdit *AbonSys_;
    QPushButton *Button6;      // "Отчёт"
    QPushButton *Button3;      // "Параметры отчёта"
    QPushButton *Button7;      // "График"
    QPushButton *Button4;      // "Параметры графика"
    QPushButton *Button14;     // "Экспорт в Excel"
    QPushButton *Button8;      // "Выход"

    // ---- column panel ----
    QFrame *ParamPanel;
    QLabel *Label3;            // "Параметры отчёта:"
    QLabel *Label9;            // no text, beside Label3
    QLabel *Form;
    // Q_, M1_, M2_, M3_, M1_M2_, M2_M1_, V1_, V2_, V1_V2_, V2_V1_, t1_, t2_, t1_t2_, t3_,
    // t4_, Tatm_, P1_, P2_, P3_
    std::array<QCheckBox *, 19> ParamBoxes{};
    QPushButton *Button1;      // "Запись"
    QPushButton *Button5;      // "Отмена"

    // ---- curve panel ----
    QFrame *GraphPanel;
    QLabel *Label10;           // "Выбор графиков"
    QGroupBox *Graph1, *Graph2, *Graph3, *Graph4;
    // group k: Q_g<k>, M1_g<k>, … tatm_g<k>, P1_g<k>, P2_g<k>, P3_g<k>
    std::array<std::array<QCheckBox *, 19>, 4> GraphBoxes{};
    QPushButton *Button12;     // "Запись"
    QPushButton *Button13;     // "Отмена"

    // ---- busy panel ----
    QFrame *WCreate;
    QLabel *Image1;            // wait animation
    QLabel *Label49;           // "Идёт обработка. Ждите..."
    QLabel *W_Current;
    QProgressBar *WProgress;
    QPushButton *Button11;     // "Прервать"
    QTimer *Timer1;            // 50 ms

    // ---- load-mode panel ----
    QFrame *SelectLoadMode;
    QLabel *SelectText;
    QPushButton *Button17;     // "Удалить и создать новый"
    QPushButton *Button15;     // "Пополнить архив отсутствующими записями (длительный процесс)"
    QPushButton *Button16;     // "Пополнить архив более поздними записями"
    QPushButton *Button18;     // "Отмена"

    QStatusBar *StatusBar1;    // the status line
    QLabel *StatusPanel0;
    QLabel *StatusPanel1;

    // The wait animation of the busy panel: the object, alive while its interface is
    // held.
    TMult *WaitAnim = nullptr;
    std::shared_ptr<IWaitHand> WaitAnimIntf;

    // The print engine of the window's reports and their project.
    Rave::TRvSystem RvSystem1;
    Rave::TRvProject RvProject1;

    // ---- routines ----
    bool OpenQX();
    void ClearArchPar();
    void GetAttrQX(const QString &Number);
    void DelQX(const QString &Number);
    void SaveAttr();
    bool GetHeadReport();
    void GetDateDiap();
    bool CheckExistsArch(int Kind, int SysNo);
    void ChangeTimePeriod(int Which);
    // A long operation of the window runs (an import or a report command).
    bool Busy() const { return m_busy; }

    // ---- ImportView ----
    int AskLoadMode(const QString &selectText) override;
    void StartProgress() override;
    void StopProgress() override;
    void ShowAbortAndStep() override;
    void ShowProgressBar(bool shown) override;
    void SetStep(const QString &text) override;
    QString Step() const override;
    void SetAbortEnabled(bool enabled) override;

    // ---- TReportHost ----
    TDM_ &Dm() override { return *m_dm; }
    Report_::TReportSettings Settings() const override;
    void SetWaitStatus(bool waiting, const QString &text = QStringLiteral("Ждите...")) override;
    void EnDis_Btn(bool Enable) override;
    void ShowReportButtons(bool shown) override;
    void BringToFront() override;
    void ShowStepAndAbort(bool step, bool abort) override;
    Rave::TRvSystem &PrintSystem() override { return RvSystem1; }
    Rave::TRvProject &ReportProject() override { return RvProject1; }

public Q_SLOTS:
    void Button9Click();
    void Button2Click();
    void ListBox1Click();
    void ListBox1DblClick();
    void Button10Click();
    void FormClick();
    void Button11Click();
    void Timer1Timer();
    void Button17Click();
    void Button15Click();
    void Button16Click();
    void Button18Click();
    void TSys_Select(int index);
    void HBegCloseUp();
    void HEndCloseUp();
    void Button6Click();
    void Button7Click();
    void Button14Click();
    void Button8Click();
    void Button3Click();
    void Button1Click();
    void Button5Click();
    void Button4Click();
    void Button12Click();
    void Button13Click();
    void RvSystem1BeforePrint();
    void RvSystem1AfterPrint();
    void RvSystem1PreviewShow();
    void done(int r) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMeterRows();
    void buildKindButtons();
    void buildReportPanel();
    void buildChoicePanels();
    void buildBusyPanels();
    void setBusy(bool busy);
    // The busy panel hidden, its timer stopped and the animation dropped.
    void hideBusyPanel();
    // Takes a choice of the load-mode panel while it waits for one.
    void chooseLoadMode(int mode);
    // A close asked for while the panel waits or work runs: cancels the one, stops the
    // other, and closes once it ends; true when the close is put off.
    bool deferClose();
    // Runs a report command with the window locked; closes the window afterwards
    // when the user closed it meanwhile.
    void runCommand(const std::function<void(Report_::TReportHost &)> &command);
    // The period may be read: no date typed outside the stored period (else it is
    // told) and its first day not after its last (else the message); no report.
    // Always for a kind without the period pickers.
    bool periodInOrder();
    // A kind button: the kind chosen and the report panel shown as its row says.
    void kindClick(Report_::TReportKind kind);
    // The row of a kind (one without a row: a row with nothing shown).
    const TReportKindRow &rowOf(Report_::TReportKind kind) const;
    // "Отчёт", "График" and Button14, each with whether the chosen kind has its command.
    std::array<std::pair<QPushButton *, bool>, 3> commandButtons() const;
    void statusBarBack();
    void FormClose();

    std::unique_ptr<TDM_> m_ownDm;
    TDM_ *m_dm;
    // the kind button pressed last; it stays from one meter to the next
    Report_::TReportKind m_kind = Report_::TReportKind::Hourly;
    std::span<const TReportKindRow> m_kinds;
    std::vector<QPushButton *> m_kindButtons; // the rows' buttons, in their order
    bool m_busy = false;
    bool m_waitingLoadMode = false;
    bool m_closeWhenIdle = false;
    std::array<QLineEdit *, 4> m_formul{}, m_abonent{}, m_d1{}, m_gmax{}, m_gmin{}, m_d2{}, m_g2max{}, m_g2min{};
    std::array<QLabel *, 4> m_d1L{}, m_g1L{}, m_d2L{}, m_g2L{}, m_systemCaption{};
    QList<QPair<QWidget *, bool>> m_lockedWidgets;
    QPalette m_statusPalette;
    // the period pickers' calendars while they are open
    QWidget *m_begCalendar = nullptr;
    QWidget *m_endCalendar = nullptr;
    bool m_begCalendarOpen = false, m_endCalendarOpen = false;
    // dates typed into HBeg or HEnd outside the stored period
    fk::DateRefusals *m_refusals = nullptr;
};

extern TReport *Report;
