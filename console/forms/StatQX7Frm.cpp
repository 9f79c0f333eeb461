/*
 * Runs the meter's settings and monitoring window: its pages, the commands that read and write
 * them, and their files. A read or write command does not talk to the meter here; it locks the
 * tabs and buttons, notes the page in Tag and sets an operation on the panel, and EndRead or
 * EndWrite later releases the controls. The tool buttons hold the enabled states, which syncMenus
 * copies to the menu. PageFilled and the model's locks decide whether a page may be written. The
 * setup code changes pages with the tab signals blocked, so that it starts no read.
 */
#include "console/forms/StatQX7Frm.h"

#include "console/forms/QX7CalibrPage.h"

#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/StatQX7Images.h"
#include "console/devices/QX7Y.h"
#include "console/link/ConsoleState.h"
#include "console/link/LinkPort.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/CheckLed.h"
#include "console/widgets/MStrGrid.h"
#include "console/widgets/MyChkLst.h"
#include "console/widgets/MyTable.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace StatQX7Frm {

// The button states from before an exchange, shared by reads and writes: a second exchange begun
// before EndRead or EndWrite would overwrite them with the disabled states. The third one holds
// the write button during a read and the read button during a write.
bool SavedLoadEnabled = false;
bool SavedSaveEnabled = false;
bool SavedOtherEnabled = false;

void Reset()
{
    SavedLoadEnabled = SavedSaveEnabled = SavedOtherEnabled = false;
}

} // namespace StatQX7Frm

using namespace StatQX7Frm;


// The panel may be null; the methods here test it before each use, and the window then works
// without sending operations.
TStatQX7Form::TStatQX7Form(TQX7Panel *panel, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_panel(panel)
{
    setObjectName(QStringLiteral("StatQX7Form"));
    FormCreate();
}

TStatQX7Form::~TStatQX7Form() = default;

// The order at the end matters. The pages must stand before the calibration page, which is built
// into its host, and the tab signal is connected after the tabs are added, so that adding them
// does not run PageControl1Change.
void TStatQX7Form::FormCreate()
{
    setWindowTitle(QStringLiteral("Внутренние настройки QX7 №XXXX"));
    resize(500, 600);

    MainMenu1 = fk::named(new QMenuBar(this), "MainMenu1");
    setMenuBar(MainMenu1);
    QMenu *file = fk::menu(MainMenu1, "FileMnu", QStringLiteral("Файл"));
    LoadFromFileMnu = fk::action(file, "LoadFromFileMnu", QStringLiteral("Загрузить..."), this,
                                 &TStatQX7Form::LoadFromFileClick);
    SaveToFlieMnu = fk::action(file, "SaveToFlieMnu", QStringLiteral("Сохранить как..."), this,
                               &TStatQX7Form::SaveToFileBtnClick);
    file->addSeparator();
    CloseMnu = fk::action(file, "CloseMnu", QStringLiteral("Закрыть"), this, &TStatQX7Form::CloseMnuClick);
    QMenu *device = fk::menu(MainMenu1, "DeviceMnu", QStringLiteral("Операции с прибором"));
    LoadFromQXMnu = fk::action(device, "LoadFromQXMnu", QStringLiteral("Загрузить данные с прибора"));
    SaveToQXMnu = fk::action(device, "SaveToQXMnu", QStringLiteral("Сохранить данные в прибор"));
    aTranslate = fk::action(device, "aTranslate", QStringLiteral("Трансляция"), this,
                            &TStatQX7Form::aTranslateExecute);
    aTranslate->setCheckable(true);
    aTranslate->setShortcut(QKeySequence(Qt::Key_F1));
    N20 = fk::menu(MainMenu1, "N20", QStringLiteral("Операции с таблицами"));
    // Disabled both as a menu and as its entry in the menu bar; PageControl1Change switches the
    // two together and enables them on the calibration page alone.
    N20->setEnabled(false);
    N20->menuAction()->setEnabled(false);
    Table1PopUpMnu = fk::action(N20, "Table1PopUpMnu", QStringLiteral("Градуировочная таблица"), this,
                                &TStatQX7Form::Table1PopUpMnuClick);
    Table2PopUpMnu = fk::action(N20, "Table2PopUpMnu", QStringLiteral("Расчетная таблица"), this,
                                &TStatQX7Form::Table2PopUpMnuClick);

    ToolBar1 = fk::named(new QToolBar(this), "ToolBar1");
    addToolBar(ToolBar1);
    using namespace StatQX7Images;
    LoadFromFile = fk::tool(ToolBar1, "LoadFromFile", QStringLiteral("Загрузить данные из файла"), Image(imgLoad), this,
                            &TStatQX7Form::LoadFromFileClick);
    LoadFromFile->setText(QStringLiteral("Загрузить"));
    SaveToFileBtn = fk::tool(ToolBar1, "SaveToFileBtn", QStringLiteral("Сохранить данные в файл"), Image(imgSave), this,
                             &TStatQX7Form::SaveToFileBtnClick);
    SaveToFileBtn->setText(QStringLiteral("Сохранить"));
    ToolBar1->addSeparator();
    ReadFromQX7YBtn = fk::tool(ToolBar1, "ReadFromQX7YBtn", QStringLiteral("Считать данные с прибора"), Image(imgRead), this,
                               &TStatQX7Form::ReadFromQX7YBtnClick);
    ReadFromQX7YBtn->setText(QStringLiteral("Считать"));
    SaveToQX7YBtn = fk::tool(ToolBar1, "SaveToQX7YBtn", QStringLiteral("Записать данные в прибор"), Image(imgWrite), this,
                             &TStatQX7Form::SaveToQX7YBtnClick);
    SaveToQX7YBtn->setText(QStringLiteral("Записать"));
    // Nothing has been read yet, so there is nothing to write; UpdateWriteButton opens the button
    // later.
    SaveToQX7YBtn->setEnabled(false);
    for (QToolButton *b : {LoadFromFile, SaveToFileBtn, ReadFromQX7YBtn, SaveToQX7YBtn})
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->addSeparator();
    CheckLED1 = fk::make<TCheckLED>(ToolBar1, "CheckLED1");
    CheckLED1->SetCaption(QString());
    CheckLED1->SetLEDColor(LedGreen);
    ToolBar1->addWidget(CheckLED1);
    ToolBar1->addSeparator();
    btnLUF = fk::tool(ToolBar1, "btnLUF", QStringLiteral("ЛУФ"), QIcon(), this, &TStatQX7Form::btnLUFClick);
    btnLUF->setText(QStringLiteral("ЛУФ"));
    btnLUF->setCheckable(true);
    btnLUF->setToolButtonStyle(Qt::ToolButtonTextOnly);

    StatusBar1 = fk::named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setStyleSheet(QStringLiteral("color: green; font-family: Tahoma;"));
    setStatusBar(StatusBar1);

    auto *central = fk::named(new QWidget(this), "ClientArea");
    setCentralWidget(central);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    PageControl1 = fk::make<QTabWidget>(central, "PageControl1");
    layout->addWidget(PageControl1);

    Panel8 = fk::make<QFrame>(central, "Panel8");
    Panel8->setFrameShape(QFrame::Panel);
    Panel8->setAutoFillBackground(true);
    // The progress panel is a child of the central widget but not part of its layout, so it floats
    // over the tabs. This place and size hold until fitProgressPanel adjusts them.
    Panel8->setGeometry(40, 120, 420, 150);
    auto *p8 = new QVBoxLayout(Panel8);
    InformationLab = fk::make<QLabel>(Panel8, "InformationLab", QStringLiteral("Чтение данных"));
    ProgressBar1 = fk::make<QProgressBar>(Panel8, "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(true);
    ErrLab = fk::make<QLabel>(Panel8, "ErrLab",
                              QStringLiteral("Ошибка чтения данных! При длительном состоянии предлагется \r\n"
                                             "прервать операцию и проверить канал связи"));
    ErrLab->setStyleSheet(QStringLiteral("color: red;"));
    ErrLab->hide();
    CancelBtn = fk::make<QPushButton>(Panel8, "CancelBtn", QStringLiteral("Прервать операцию"));
    connect(CancelBtn, &QPushButton::clicked, this, &TStatQX7Form::CancelBtnClick);
    for (QWidget *w : std::initializer_list<QWidget *>{InformationLab, ProgressBar1, ErrLab, CancelBtn})
        p8->addWidget(w);
    Panel8->hide();

    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(500);

    buildPages();
    m_calibrPage = new TQX7CalibrPage(calibrPageHost());
    buildRunControls();
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    {
        // Hiding the current tab moves the page control to another one; the page
        // change is the user's, never the program's.
        const QSignalBlocker block(PageControl1);
        for (int i = 0; i < PageControl1->count(); ++i)
            PageControl1->setTabVisible(i, false);
    }
    SetupTables();
    syncMenus();
}

// The order of the tabs is part of the logic: ActivePage returns the tab's index and the code
// compares it with the pg constants, also by range, as in p <= pgParam. A page added or moved here
// needs the constants changed with it.
void TStatQX7Form::buildPages()
{
    // The page is made without a parent; addTab hands it to the tab widget, which owns it from
    // then on.
    const auto page = [this](const char *name, const QString &caption) {
        QWidget *w = fk::named(new QWidget, name);
        PageControl1->addTab(w, caption);
        return w;
    };
    tsState = page("tsState", QStringLiteral("Состояние"));
    tsGrade = page("tsGrade", QStringLiteral("Градуировка"));
    tsParam = page("tsParam", QStringLiteral("Параметры расчета"));
    tsMon = page("tsMon", QStringLiteral("Таблица значений параметров"));
    tsMonGraph = page("tsMonGraph", QStringLiteral("Осциллограмма текущих параметров"));
    tsADC = page("tsADC", QStringLiteral("Коды АЦП"));
    tsMonTable = page("tsMonTable", QStringLiteral("Мониторинг параметров"));

    // "Состояние"
    auto *stateLayout = new QVBoxLayout(tsState);
    PanelState = fk::make<QWidget>(tsState, "PanelState");
    stateLayout->addWidget(PanelState);
    auto *sl = new QGridLayout(PanelState);
    sl->addWidget(fk::make<QLabel>(PanelState, "Label1", QStringLiteral("Режим ГВС - расчетный")), 0, 0);
    ComboBox1 = fk::make<QComboBox>(PanelState, "ComboBox1");
    ComboBox1->addItems({QStringLiteral("ЗИМА"), QStringLiteral("ЛЕТО1"), QStringLiteral("ЛЕТО2"),
                         QStringLiteral("ЛЕТО3"), QStringLiteral("НЕТ ПОТОКА"),
                         QStringLiteral("ОСТАНОВ ИНТЕГРАТОРОВ")});
    ComboBox1->setEnabled(false);
    sl->addWidget(ComboBox1, 0, 1);
    sl->addWidget(fk::make<QLabel>(PanelState, "Label2", QStringLiteral("Режим ГВС - заданный")), 1, 0);
    ComboBox2 = fk::make<QComboBox>(PanelState, "ComboBox2");
    // The index is the mode number, so the repeated caption is intended: modes 4, 5 and 6 all show
    // as automatic, and CurModeIndex still tells them apart.
    ComboBox2->addItems({QStringLiteral("ЗИМА"), QStringLiteral("ЛЕТО1"), QStringLiteral("ЛЕТО2"),
                         QStringLiteral("ЛЕТО3"), QStringLiteral("АВТОМАТ"), QStringLiteral("АВТОМАТ"),
                         QStringLiteral("АВТОМАТ")});
    ComboBox2->setEnabled(false);
    sl->addWidget(ComboBox2, 1, 1);
    Monitor_StateWord1 = fk::make<TMyCheckList>(PanelState, "Monitor_StateWord1");
    for (const QString &c : QX7Y::StateWord1Captions())
        Monitor_StateWord1->AddItem(c);
    Monitor_StateWord1->setEnabled(false);
    Monitor_StateWord2 = fk::make<TMyCheckList>(PanelState, "Monitor_StateWord2");
    for (const QString &c : QX7Y::StateWord2Captions())
        Monitor_StateWord2->AddItem(c);
    Monitor_StateWord2->setEnabled(false);
    sl->addWidget(Monitor_StateWord1, 2, 0);
    sl->addWidget(Monitor_StateWord2, 2, 1);

    buildGradePage();
    buildParamPage();
    buildMonitorPages();
}

void TStatQX7Form::SetupTables()
{
    // Each flag says that its page has not been read in this session; autoread looks at them when
    // the page is opened.
    FNeedReadState = FNeedReadTable = FNeedReadParams = FNeedReadLimits = true;
    {
        // Without the block, choosing the state page here could start an automatic read before the
        // tables are set up.
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(pgState);
    }
    setupGradeTables();
    setupParamTable();
    setupMonitorTables();
}

// ---- a new session

void TStatQX7Form::ClearPages()
{
    // The fill marks go before the final UpdateWriteButton, which then finds no filled page and
    // keeps the previous meter's values from being written to the next one.
    clearFillMarks();
    Tag = 0;
    clearStatePage();
    clearGradePage();
    clearParamPage();
    clearMonitorPages();
    FNeedReadState = FNeedReadTable = FNeedReadParams = FNeedReadLimits = true;
    UpdateWriteButton();
}

// Clears one settings page and takes back its fill mark; other page numbers change nothing. The
// write button is then worked out for the page in view, which need not be the page cleared.
void TStatQX7Form::ClearPage(int p)
{
    switch (p) {
    case pgState: clearStatePage(); break;
    case pgGrade: clearGradePage(); break;
    case pgParam:
        clearParamPage();
        Params.Clear();
        break;
    default: return;
    }
    SetPageFilled(p, false);
    UpdateWriteButton();
}

void TStatQX7Form::clearStatePage()
{
    Monitor_StateWord1->SetLongMask(0);
    Monitor_StateWord2->SetLongMask(0);
    // Index -1 leaves the box empty, so no mode is shown until one has been read.
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
}

// ---- showing, activating, closing

void TStatQX7Form::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

// Runs at each show. The window is placed again and the model's listener is told, while the
// monitoring data and logs are cleared only when FResetOnShow was set, and once for each time it
// was set.
void TStatQX7Form::FormShow()
{
    PlaceBesidePanel();
    if (m_model && m_model->OnChangeVisibleForm)
        m_model->OnChangeVisibleForm(m_model, true);
    if (FResetOnShow) {
        FResetOnShow = false;
        ResetMonitoring();
        Memo1->clear();
        Memo2->clear();
        FNeedReadState = FNeedReadTable = FNeedReadParams = FNeedReadLimits = true;
        // Called directly because no tab has changed: it sets the buttons for the page in view
        // and, with autoread on, reads that page, whose flag was raised just above.
        PageControl1Change();
    }
}

void TStatQX7Form::PlaceBesidePanel()
{
    // beside the front panel, whole on its screen (on the panel's left when the
    // right has no room for it)
    if (QWidget *front = m_panel ? m_panel->Window() : nullptr)
        PlaceBeside(this, front);
    else
        KeepWhole(this);
}

// Moves the window only when part of it is off the screen or it covers the front panel, so a place
// the user chose elsewhere is kept.
void TStatQX7Form::KeepWholeBesidePanel()
{
    if (!isVisible())
        return;
    const QWidget *front = m_panel ? m_panel->Window() : nullptr;
    const bool covers = front && front->isVisible() && frameGeometry().intersects(front->frameGeometry());
    if (!IsWhole(this) || covers)
        PlaceBesidePanel();
}

// The activation event comes both when the window gains and when it loses the focus; the test lets
// through the gain.
void TStatQX7Form::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// The address is taken from the link at each activation, since it can change while another window
// is in front.
void TStatQX7Form::FormActivate()
{
    if (m_model && m_panel && m_panel->Link())
        m_model->SetNetAddr(m_panel->Link()->NetAddrValue());
    UpdateShsColumns();
}

void TStatQX7Form::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

// A close may come in the middle of an exchange, so the abort flag is raised and the panel's
// operation set to idle before the listener hears that the window is gone.
void TStatQX7Form::FormClose()
{
    if (OnRestorePanelMenu)
        OnRestorePanelMenu();
    if (m_panel) {
        m_panel->FAbort = true;
        m_panel->SetOperation(QX7Panel::opIdle);
    }
    if (m_model && m_model->OnChangeVisibleForm)
        m_model->OnChangeVisibleForm(m_model, false);
}

void TStatQX7Form::CloseMnuClick()
{
    close();
}

// ---- modes and pages

void TStatQX7Form::SetPagesMode(bool monitoring)
{
    // PageControl1Change does not run for the page chosen below, because the signals are blocked,
    // so the buttons are set here by hand.
    LoadFromFile->setEnabled(!monitoring);
    SaveToFileBtn->setEnabled(false);   // the settings open on the state page, which has nothing to save
    {
        // neither the tabs shown or hidden nor the page chosen here is a page change
        const QSignalBlocker block(PageControl1);
        for (int p : {pgState, pgGrade, pgParam})
            PageControl1->setTabVisible(p, !monitoring);
        // The graph page is in neither list, so it stays hidden in both modes, as FormCreate left
        // it.
        for (int p : {pgMon, pgADC, pgMonTable})
            PageControl1->setTabVisible(p, monitoring);
        PageControl1->setCurrentIndex(monitoring ? pgMon : pgState);
    }
    // Both modes open on a page that reads: the read command is ready unless an
    // exchange still runs (a page left last time may have disabled it).
    if (PageControl1->isEnabled())
        ReadFromQX7YBtn->setEnabled(true);
    syncMenus();
}

int TStatQX7Form::ActivePage() const
{
    return PageControl1->currentIndex();
}

// Pages up to pgParam are settings: arriving there ends whatever operation was set and works out
// the buttons anew. The others are monitoring pages, where the read command is offered on pgMon
// alone.
void TStatQX7Form::PageControl1Change()
{
    const int p = ActivePage();
    if (p <= pgParam) {
        if (m_panel)
            m_panel->SetOperation(QX7Panel::opIdle);
        ReadFromQX7YBtn->setEnabled(true);
        LoadFromFile->setEnabled(p != pgState);
        SaveToFileBtn->setEnabled(p != pgState);   // the state page has nothing to save
        UpdateWriteButton();
        if (p == pgGrade)
            CheckCalibrationTable(true);
        if (m_model && m_model->OnChangeViewState)
            m_model->OnChangeViewState(m_model);
        N20->setEnabled(p == pgGrade);
        N20->menuAction()->setEnabled(p == pgGrade);
    } else {
        ReadFromQX7YBtn->setEnabled(p == pgMon);
        m_adc.FAdcCodes[13] = 2;
        if (m_panel) {
            // The two polled pages start monitoring at once. On pgMon the panel goes idle only
            // while the limits are still to be read; once they have been, the running operation
            // goes on.
            if (p == pgADC || p == pgMonTable)
                m_panel->SetOperation(QX7Panel::opMonitor);
            else if (FNeedReadLimits)
                m_panel->SetOperation(QX7Panel::opIdle);
        }
    }
    syncMenus();
    // The automatic read comes last because it saves the button states set above. On the state
    // page both file buttons are already off, so EndRead restores them as off. The ADC and
    // monitoring table pages have no flag and are never read this way.
    if (ConsoleState::Settings().autoread) {
        const bool need = (p == pgState && FNeedReadState) || (p == pgGrade && FNeedReadTable)
                          || (p == pgParam && FNeedReadParams) || (p == pgMon && FNeedReadLimits);
        if (need)
            ReadFromQX7YBtnClick();
    }
}

// The copy goes one way, from tool buttons to menu items, so it must be called after a tool button
// has been enabled or disabled, or the menu would offer a different set of commands.
void TStatQX7Form::syncMenus()
{
    LoadFromFileMnu->setEnabled(LoadFromFile->isEnabled());
    SaveToFlieMnu->setEnabled(SaveToFileBtn->isEnabled());
    LoadFromQXMnu->setEnabled(ReadFromQX7YBtn->isEnabled());
    SaveToQXMnu->setEnabled(SaveToQX7YBtn->isEnabled());
}

// ---- page read and write

void TStatQX7Form::ReadFromQX7YBtnClick()
{
    // an edit in hand is taken before the meter's table replaces it
    if (ActivePage() == pgGrade && m_calibrPage)
        m_calibrPage->CommitEdit();
    ReadFromQX7YBtn->setEnabled(false);
    // The states are saved before the buttons are disabled; the other way round EndRead would
    // restore everything as disabled.
    SavedLoadEnabled = LoadFromFile->isEnabled();
    SavedSaveEnabled = SaveToFileBtn->isEnabled();
    SavedOtherEnabled = SaveToQX7YBtn->isEnabled();
    LoadFromFile->setEnabled(false);
    SaveToFileBtn->setEnabled(false);
    SaveToQX7YBtn->setEnabled(false);
    syncMenus();
    // The tabs are locked so that the page in view is still the one being read when the data
    // arrive.
    PageControl1->setEnabled(false);
    // For a read Tag is the page number itself. From pgMonGraph on it is left as it was.
    if (ActivePage() < pgMonGraph)
        Tag = ActivePage();
    switch (Tag) {
    // The flag drops when the read starts, not when it succeeds, so returning to the page does not
    // start another automatic read until the flag is raised again, as ClearPages does.
    case pgState: FNeedReadState = false; break;
    case pgGrade: FNeedReadTable = false; break;
    case pgParam: FNeedReadParams = false; break;
    case pgMon: FNeedReadLimits = false; break;
    default: break;
    }
    // This only sets the operation; the controls stay locked until EndRead is called.
    if (m_panel)
        m_panel->SetOperation(QX7Panel::opReadPage);
}

// Undoes the lock of ReadFromQX7YBtnClick. The saved write state is put back first and then worked
// out again on the calibration and parameter pages: before a first read it was off, and the page
// now filled may turn it on.
void TStatQX7Form::EndRead()
{
    ReadFromQX7YBtn->setEnabled(true);
    LoadFromFile->setEnabled(SavedLoadEnabled);
    SaveToFileBtn->setEnabled(SavedSaveEnabled);
    SaveToQX7YBtn->setEnabled(SavedOtherEnabled);
    Tag = 0;
    if (ActivePage() == pgGrade || ActivePage() == pgParam)
        UpdateWriteButton();   // a completed read allows the page's write
    syncMenus();
    PageControl1->setEnabled(true);
}

void TStatQX7Form::SaveToQX7YBtnClick()
{
    const int p = ActivePage();
    // the table goes as it is shown: an edit in hand is taken first
    if (p == pgGrade && m_calibrPage)
        m_calibrPage->CommitEdit();
    SaveToQX7YBtn->setEnabled(false);
    SavedLoadEnabled = LoadFromFile->isEnabled();
    SavedSaveEnabled = SaveToFileBtn->isEnabled();
    // During a write this variable keeps the read button, the write button being the one pressed;
    // EndWrite restores it accordingly.
    SavedOtherEnabled = ReadFromQX7YBtn->isEnabled();
    LoadFromFile->setEnabled(false);
    SaveToFileBtn->setEnabled(false);
    ReadFromQX7YBtn->setEnabled(false);
    syncMenus();
    // The two pages have separate locks: the parameters ask LockedPlatforma, the calibration table
    // asks Locked.
    const bool locked = m_model && ((p <= pgGrade && m_model->Locked()) || (p == pgParam && m_model->LockedPlatforma()));
    // A page goes to the meter only with what this session read or loaded: never
    // the previous meter's values; the meter takes 2 to 15 calibration points.
    const bool badCount = p == pgGrade && !QX7Calibr::CanWriteToMeter(PointCount());
    // A refusal gives no message. It goes through EndWrite, since the buttons are already disabled
    // by now and would otherwise stay so. On the calibration page 1 point or 16 points end here, 2
    // or 15 go on.
    if (p > pgParam || locked || !PageFilled(p) || badCount) {
        EndWrite();
        return;
    }
    // a point without its Shs shows the model's, which the write sends
    if (p == pgGrade && m_calibrPage)
        m_calibrPage->ShowModelShs();
    if (dlg::MessageDlg(QStringLiteral("Записать данные в прибор?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        == dlg::mrYes) {
        // For a write Tag is the page number plus one, so the calibration page, tab 1, gives 2.
        // Whoever reads Tag must therefore know whether opReadPage or opWritePage is set.
        Tag = p + 1;
        PageControl1->setEnabled(false);   // the page stays until the write has ended
        if (m_panel)
            m_panel->SetOperation(QX7Panel::opWritePage);
    } else {
        EndWrite();
    }
}

// Ends a write that was carried out, refused or declined. The write button is enabled first and
// then corrected by UpdateWriteButton on the pages that have conditions.
void TStatQX7Form::EndWrite()
{
    SaveToQX7YBtn->setEnabled(true);
    LoadFromFile->setEnabled(SavedLoadEnabled);
    SaveToFileBtn->setEnabled(SavedSaveEnabled);
    ReadFromQX7YBtn->setEnabled(SavedOtherEnabled);
    Tag = 0;
    if (ActivePage() == pgGrade || ActivePage() == pgParam)
        UpdateWriteButton();
    syncMenus();
    PageControl1->setEnabled(true);
}

// The button itself just hides the panel, after which ProgressVisible returns false.
void TStatQX7Form::CancelBtnClick()
{
    Panel8->hide();
}

void TStatQX7Form::btnLUFClick()
{
    if (m_panel)
        m_panel->SetLufChecked(btnLUF->isChecked());
}

void TStatQX7Form::SetLufButton(bool down, bool enabled)
{
    btnLUF->setChecked(down);
    btnLUF->setEnabled(enabled);
}

// Decides from the page in view whether it may be written. The state page never may; the
// calibration page needs a model, no lock, an allowed point count and a fill mark; the parameter
// page needs the same without the count. Monitoring pages keep the button as it is. For example, a
// filled, unlocked table with 1 point leaves it disabled, and a second point enables it.
void TStatQX7Form::UpdateWriteButton()
{
    bool enabled = SaveToQX7YBtn->isEnabled();
    bool locked = false;
    switch (ActivePage()) {
    case pgState: enabled = false; break;
    case pgGrade:
        locked = m_model && m_model->Locked();
        enabled = m_model && !locked && QX7Calibr::CanWriteToMeter(CountOfPointEdt->value()) && PageFilled(pgGrade);
        break;
    case pgParam:
        // a locked platform keeps the parameters from being written at all
        locked = m_model && m_model->LockedPlatforma();
        enabled = m_model && !locked && PageFilled(pgParam);
        break;
    default: break;
    }
    SaveToQX7YBtn->setEnabled(enabled);
    // The icon shows the lock alone, so a button disabled for a missing read or a wrong count
    // keeps the plain write picture.
    m_writeImage = StatQX7Images::WriteImageIndex(locked);
    updateToolImages();
    syncMenus();
}

void TStatQX7Form::updateToolImages()
{
    SaveToQX7YBtn->setIcon(StatQX7Images::Image(m_writeImage == StatQX7Images::WriteImageIndex(true)
                                                    ? StatQX7Images::imgWriteLocked
                                                    : StatQX7Images::imgWrite));
}

void TStatQX7Form::RecomputeDeviations()
{
    if (m_calibrPage)
        m_calibrPage->RecomputeDeviations();
}

void TStatQX7Form::aTranslateExecute()
{
    if (m_calibrPage)
        m_calibrPage->aTranslateExecute();
}














// ---- state page

quint32 TStatQX7Form::StateWord1Mask() const
{
    return Monitor_StateWord1->LongMask();
}

void TStatQX7Form::SetStateWord1Mask(quint32 mask)
{
    Monitor_StateWord1->SetLongMask(mask);
}

void TStatQX7Form::SetStateWord2Mask(quint32 mask)
{
    Monitor_StateWord2->SetLongMask(mask);
}

void TStatQX7Form::SetCalcModeIndex(int i)
{
    // An index past the list empties the box instead of showing a wrong mode: with six items, 5 is
    // the last one shown and 6 becomes -1.
    ComboBox1->setCurrentIndex(i < ComboBox1->count() ? i : -1);
}

int TStatQX7Form::CurModeIndex() const
{
    return ComboBox2->currentIndex();
}

void TStatQX7Form::SetCurModeIndex(int i)
{
    // The same rule with seven items: 6 is shown, 7 empties the box.
    ComboBox2->setCurrentIndex(i < ComboBox2->count() ? i : -1);
}

void TStatQX7Form::SetPanelStateVisible(bool on)
{
    PanelState->setVisible(on);
}













// ---- exchange indication

void TStatQX7Form::SetLamp(TExchangeLamp lamp)
{
    // A lamp that is neither green nor red shows yellow.
    CheckLED1->SetLEDColor(lamp == TExchangeLamp::Green ? LedGreen : lamp == TExchangeLamp::Red ? LedRed : LedYellow);
    CheckLED1->SetLighted(true);
}

void TStatQX7Form::SetStatusText(const QString &text)
{
    // Without a timeout the text stays until the next message replaces it.
    StatusBar1->showMessage(text);
}

bool TStatQX7Form::ProgressVisible() const
{
    // Asks for the panel's own hidden state, not isVisible, which would also be false whenever the
    // whole window is hidden.
    return !Panel8->isHidden();
}

void TStatQX7Form::SetProgressVisible(bool on)
{
    Panel8->setVisible(on);
    if (on) {
        // The texts may have changed while the panel was hidden, so it is fitted at each show,
        // then raised above the tabs it overlaps.
        fitProgressPanel();
        Panel8->raise();
    }
}

void TStatQX7Form::fitProgressPanel()
{
    // as large as its texts need, at least its design size, centred over the pages
    Panel8->adjustSize();
    // A panel whose texts need 300 by 180 becomes 420 by 180: each side is widened on its own.
    // FormResize then places it for the new size.
    Panel8->resize(qMax(420, Panel8->width()), qMax(150, Panel8->height()));
    FormResize();
}

int TStatQX7Form::Progress() const
{
    return ProgressBar1->value();
}

void TStatQX7Form::SetProgress(int pos)
{
    // QProgressBar ignores a value above its maximum, so the maximum grows first: position 120 on
    // a bar of 100 makes it 120 and shows it full instead of leaving it standing.
    if (pos > ProgressBar1->maximum())
        ProgressBar1->setMaximum(pos);
    ProgressBar1->setValue(pos);
}

void TStatQX7Form::SetProgressMax(int max)
{
    // A maximum of 0 turns the bar into Qt's busy indicator, as its minimum is 0 as well.
    ProgressBar1->setMaximum(max);
}

void TStatQX7Form::SetInformationText(const QString &text)
{
    InformationLab->setText(text);
}

void TStatQX7Form::SetErrLabVisible(bool on)
{
    // Compares the label's state within the panel, which holds even while the panel is hidden.
    // Repeated calls with the same value return here, so the panel is not fitted and moved each
    // time.
    if (ErrLab->isVisibleTo(Panel8) == on)
        return;
    ErrLab->setVisible(on);
    fitProgressPanel();
}



















// ---- files

const QString TStatQX7Form::OpenFilter = QStringLiteral("Формат Zandor (*.DAT)|*.DA*|ЕЕПРОМ (*.EEP)|*.EEP");
// Saving offers the exact DAT mask, while opening also accepts other extensions that begin with
// DA. Both lists keep the same order, on which the filter numbers in PointDialogAtPage depend.
const QString TStatQX7Form::SaveFilter = QStringLiteral("Формат Zandor (*.DAT)|*.DAT|ЕЕПРОМ (*.EEP)|*.EEP");

// Filter numbers count from 1: the calibration table uses the DAT entry, the parameters the EEP
// entry. Other pages leave the settings as they were.
void TStatQX7Form::PointDialogAtPage(TFileDialogSettings &d, int page)
{
    if (page == pgGrade)
        d = {1, QStringLiteral("DAT")};
    else if (page == pgParam)
        d = {2, QStringLiteral("EEP")};
}

void TStatQX7Form::LoadFromFileClick()
{
    // Asked before the file is chosen, because loading replaces what the page shows.
    if (dlg::MessageDlg(QStringLiteral("Заполнить таблицу из файла?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        != dlg::mrYes)
        return;
    const int p = ActivePage();
    PointDialogAtPage(m_openDialog, p);
    const QString file = dlg::OpenFileName(this, QStringLiteral("Загрузка параметров"), FSaveFolder, OpenFilter,
                                           m_openDialog.ext, m_openDialog.filter);
    if (!file.isEmpty())
        LoadSettingsFile(p, file);
}

void TStatQX7Form::SaveToFileBtnClick()
{
    const int p = ActivePage();
    PointDialogAtPage(m_saveDialog, p);
    // Without a folder the bare file name is suggested, so that the path does not begin with a
    // slash.
    const QString start = FSaveFolder.isEmpty() ? FSaveFileName : FSaveFolder + QLatin1Char('/') + FSaveFileName;
    QString name = dlg::SaveFileName(this, QStringLiteral("Сохранение параметров"), start, SaveFilter,
                                     m_saveDialog.ext, m_saveDialog.filter);
    if (name.isEmpty())
        return;
    const QFileInfo fi(name);
    // The page's extension replaces the last one typed and is added when there is none: with DAT,
    // both "meter" and "meter.txt" become "meter.DAT", and "a.b.txt" becomes "a.b.DAT".
    name = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + m_saveDialog.ext;
    SaveSettingsFile(p, name);
}

// The file is tested here as well as chosen in the dialog, so a caller that passes a path directly
// gets the same message when it is missing. A kind other than the calibration table or the
// parameters loads nothing.
void TStatQX7Form::LoadSettingsFile(int kind, const QString &file)
{
    if (!QFileInfo::exists(file)) {
        dlg::ShowMessage(QStringLiteral("Файл ") + file + QStringLiteral("\r\nне найден"));
        return;
    }
    switch (kind) {
    case pgGrade: loadCalibrationFile(file); break;
    case pgParam: loadParameterFile(file); break;
    default: break;
    }
}

// The page number picks the format, not the extension of the file name; for pages without a file
// format nothing is written.
void TStatQX7Form::SaveSettingsFile(int kind, const QString &file)
{
    switch (kind) {
    case pgGrade: saveCalibrationFile(file); break;
    case pgParam: saveParameterFile(file); break;
    default: break;
    }
}
