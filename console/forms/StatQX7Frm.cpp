#include "console/forms/StatQX7Frm.h"

#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Panel.h"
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

bool SavedLoadEnabled = false;
bool SavedSaveEnabled = false;
bool SavedOtherEnabled = false;

void Reset()
{
    SavedLoadEnabled = SavedSaveEnabled = SavedOtherEnabled = false;
}

} // namespace StatQX7Frm

using namespace StatQX7Frm;

namespace {

const QStringList kPGridRows = {
    QStringLiteral("G1 т/ч"), QStringLiteral("G2 т/ч"), QStringLiteral("G3 т/ч"), QStringLiteral("t1"),
    QStringLiteral("t2"), QStringLiteral("tx"), QStringLiteral("ta"), QStringLiteral("P1 атм"),
    QStringLiteral("P2 атм"), QStringLiteral("P3 атм"), QStringLiteral("W ГКал/ч"), QStringLiteral("t2ЛУФ"),
    QStringLiteral("txЛУФ"), QStringLiteral("tпр"), QStringLiteral("W2 ГКал/ч"), QStringLiteral("tгвс"),
    QStringLiteral("Останов счета"), QStringLiteral("Остан.накопл.Q"), QStringLiteral("Прямая труба"),
    QStringLiteral("Обратн.труба"), QStringLiteral("Ток в кат.QX-7"), QStringLiteral("Ток в кат.ЛУФ"),
    QStringLiteral("Переполн.АЦП G1"), QStringLiteral("Переполн.АЦП G2"), QStringLiteral("Цепь терм.QX-7"),
    QStringLiteral("Цепь терм.ЛУФ"), QStringLiteral("Перекл.нал.(внутр)"), QStringLiteral("Перекл.нал.(платф)"),
    QStringLiteral("Связь с ЛУФ"), QStringLiteral("EEPROM1"), QStringLiteral("RTC"), QStringLiteral("ОЗУ"),
    QStringLiteral("ПЗУ")};

QString pointLabel(int row)
{
    return QStringLiteral("Точка ") + QString::number(row);
}

// FormatFloat("0", x) and FormatFloat("0.0####", x): halves away from zero.
QString formatWhole(double x)
{
    return QString::number(qint64(std::round(x)));
}

QString formatDecimals(double x)
{
    QString s = QString::number(std::round(x * 1e5) / 1e5, 'f', 5);
    while (s.endsWith(QLatin1Char('0')) && s.indexOf(QLatin1Char('.')) < s.size() - 2)
        s.chop(1);
    s.replace(QLatin1Char('.'), common::DecimalSeparator());
    return s;
}

TBitMask *bitMask(QWidget *parent, const char *name, int tag, quint32 value)
{
    auto *m = fk::make<TBitMask>(parent, name);
    m->SetSize(8);
    m->SetValue(value);
    m->setProperty("Tag", tag);
    return m;
}

} // namespace

TStatQX7Form::TStatQX7Form(TQX7Panel *panel, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_panel(panel)
{
    setObjectName(QStringLiteral("StatQX7Form"));
    FormCreate();
}

TStatQX7Form::~TStatQX7Form() = default;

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
    N20->setEnabled(false);
    N20->menuAction()->setEnabled(false);
    Table1PopUpMnu = fk::action(N20, "Table1PopUpMnu", QStringLiteral("Градуировочная таблица"));
    Table2PopUpMnu = fk::action(N20, "Table2PopUpMnu", QStringLiteral("Расчетная таблица"));

    ToolBar1 = fk::named(new QToolBar(this), "ToolBar1");
    addToolBar(ToolBar1);
    LoadFromFile = fk::tool(ToolBar1, "LoadFromFile", QStringLiteral("Загрузить данные из файла"), QIcon(), this,
                            &TStatQX7Form::LoadFromFileClick);
    LoadFromFile->setText(QStringLiteral("Загрузить"));
    SaveToFileBtn = fk::tool(ToolBar1, "SaveToFileBtn", QStringLiteral("Сохранить данные в файл"), QIcon(), this,
                             &TStatQX7Form::SaveToFileBtnClick);
    SaveToFileBtn->setText(QStringLiteral("Сохранить"));
    ToolBar1->addSeparator();
    ReadFromQX7YBtn = fk::tool(ToolBar1, "ReadFromQX7YBtn", QStringLiteral("Считать данные с прибора"), QIcon(), this,
                               &TStatQX7Form::ReadFromQX7YBtnClick);
    ReadFromQX7YBtn->setText(QStringLiteral("Считать"));
    SaveToQX7YBtn = fk::tool(ToolBar1, "SaveToQX7YBtn", QStringLiteral("Записать данные в прибор"), QIcon(), this,
                             &TStatQX7Form::SaveToQX7YBtnClick);
    SaveToQX7YBtn->setText(QStringLiteral("Записать"));
    SaveToQX7YBtn->setEnabled(false);
    for (QToolButton *b : {LoadFromFile, SaveToFileBtn, ReadFromQX7YBtn, SaveToQX7YBtn})
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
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
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, false);
    SetupTables();
    syncMenus();
}

void TStatQX7Form::buildPages()
{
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

    // "Градуировка"
    auto *gl = new QGridLayout(tsGrade);
    Calibr_Grid = fk::make<TMyTable>(tsGrade, "Calibr_Grid");
    Calibr_Grid->SetColCount(4);
    Calibr_Grid->SetRowCount(9);
    gl->addWidget(Calibr_Grid, 0, 0, 1, 4);
    gl->addWidget(fk::make<QLabel>(tsGrade, "CountOfPointLab", QStringLiteral("Число точек")), 1, 0);
    CountOfPointEdt = fk::make<QSpinBox>(tsGrade, "CountOfPointEdt");
    CountOfPointEdt->setRange(1, 25);
    gl->addWidget(CountOfPointEdt, 1, 1);
    connect(CountOfPointEdt, &QSpinBox::valueChanged, this, [this] { CountOfPointEdtChange(CountOfPointEdt); });
    Result_Grid = fk::make<TMyTable>(tsGrade, "Result_Grid");
    Result_Grid->SetColCount(5);
    gl->addWidget(Result_Grid, 2, 0, 1, 4);
    OperationBox = fk::make<QComboBox>(tsGrade, "OperationBox");
    OperationBox->addItems({QStringLiteral("Подготовка"), QStringLiteral("Чтение накопленных"),
                            QStringLiteral("Копирование")});
    gl->addWidget(OperationBox, 3, 0);
    T_Edt = fk::make<QLineEdit>(tsGrade, "T_Edt");
    Gi_Edt = fk::make<QLineEdit>(tsGrade, "Gi_Edt");
    Ge_Edt = fk::make<QLineEdit>(tsGrade, "Ge_Edt");
    Shs_Lab = fk::make<QLabel>(tsGrade, "Shs_Lab", QStringLiteral("Shs"));
    Shs_Edt = fk::make<QLineEdit>(tsGrade, "Shs_Edt");
    gl->addWidget(T_Edt, 3, 1);
    gl->addWidget(Gi_Edt, 3, 2);
    gl->addWidget(Ge_Edt, 3, 3);
    gl->addWidget(Shs_Lab, 4, 2);
    gl->addWidget(Shs_Edt, 4, 3);
    Result126_Memo = fk::make<QPlainTextEdit>(tsGrade, "Result126_Memo");
    gl->addWidget(Result126_Memo, 5, 0, 1, 4);

    // "Параметры расчета"
    auto *pl = new QVBoxLayout(tsParam);
    PanelParam = fk::make<QWidget>(tsParam, "PanelParam");
    pl->addWidget(PanelParam);
    auto *pg = new QGridLayout(PanelParam);
    pg->addWidget(fk::make<QLabel>(PanelParam, "Label3", QStringLiteral("Флаги включения ошибок:")), 0, 0);
    static const char *const feNames[] = {"FE_ON1", "FE_ON2", "FE_ON3", "FE_ON4", "FE_ON5"};
    static const quint32 feValues[] = {192, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        FE_ON[size_t(i)] = bitMask(PanelParam, feNames[i], i + 2, feValues[i]);
        FE_ON[size_t(i)]->SetEnabled(false);
        pg->addWidget(FE_ON[size_t(i)], i + 1, 0);
    }
    pg->addWidget(fk::make<QLabel>(PanelParam, "Label4", QStringLiteral("Флаги режима работы прибора:  ")), 0, 1);
    FLAGS_P = bitMask(PanelParam, "FLAGS_P", 28, 0);
    FLAGS_N = bitMask(PanelParam, "FLAGS_N", 29, 0);
    FLAGS_G = bitMask(PanelParam, "FLAGS_G", 30, 0);
    pg->addWidget(FLAGS_P, 1, 1);
    pg->addWidget(FLAGS_N, 2, 1);
    pg->addWidget(FLAGS_G, 3, 1);
    pg->addWidget(fk::make<QLabel>(PanelParam, "Label5", QStringLiteral("Таблица параметров:")), 6, 0);
    EEPROM_Grid = fk::make<TStringGrid>(PanelParam, "EEPROM_Grid");
    pg->addWidget(EEPROM_Grid, 7, 0, 1, 2);
    Gauge1 = fk::make<QProgressBar>(PanelParam, "Gauge1");
    Gauge1->setRange(0, 115);
    Gauge1->hide();
    pg->addWidget(Gauge1, 8, 0, 1, 2);

    // monitoring pages
    auto *ml = new QVBoxLayout(tsMon);
    PGrid = fk::make<TMStrGrid>(tsMon, "PGrid");
    ml->addWidget(PGrid);
    auto *cl = new QVBoxLayout(tsMonGraph);
    m_chart = new QChart;
    m_timeAxis = new QValueAxis;
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    MonChart = fk::named(new QChartView(m_chart, tsMonGraph), "MonChart");
    cl->addWidget(MonChart);
    auto *al = new QVBoxLayout(tsADC);
    Memo1 = fk::make<QPlainTextEdit>(tsADC, "Memo1");
    Memo1->setReadOnly(true);
    al->addWidget(Memo1);
    auto *tl = new QVBoxLayout(tsMonTable);
    Memo2 = fk::make<QPlainTextEdit>(tsMonTable, "Memo2");
    Memo2->setReadOnly(true);
    RbCheckBox2 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox2", QStringLiteral("Со скроллингом"));
    RbCheckBox2->setChecked(true);
    RbCheckBox4 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox4", QStringLiteral("Записывать в файл"));
    tl->addWidget(Memo2);
    tl->addWidget(RbCheckBox2);
    tl->addWidget(RbCheckBox4);
}

void TStatQX7Form::SetupTables()
{
    FNeedReadState = FNeedReadTable = FNeedReadParams = FNeedReadLimits = true;
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(pgState);
    }
    Calibr_Grid->SetRowCount(9);
    SetPointCount(8);
    for (int r = 1; r <= 8; ++r)
        Calibr_Grid->SetCells(0, r, pointLabel(r));
    Calibr_Grid->SetCells(1, 0, QStringLiteral("Gi - внутр. зн."));
    Calibr_Grid->SetCells(2, 0, QStringLiteral("Ge - эт. расход"));
    Calibr_Grid->SetCells(3, 0, QStringLiteral("Shs - внутр. зн."));
    Calibr_Grid->SetCells(4, 0, QStringLiteral("% отклонения"));

    // parameter table: rows of parameters 0, 1, 26, 27 and 31..117
    EEPROM_Grid->SetColCount(4);
    EEPROM_Grid->SetRowCount(92);
    EEPROM_Grid->SetFixedCols(2);
    for (int n = 0; n <= QX7Panel::LastReadParam; ++n)
        if (const int r = parameterRow(n))
            EEPROM_Grid->SetCells(0, r, QString::number(n));

    Result_Grid->SetColCount(6);
    Result_Grid->SetRowCount(9);
    Result_Grid->SetFixedRows(1);
    for (int r = 1; r <= 8; ++r) {
        Result_Grid->SetCells(0, r, pointLabel(r));
        for (int c = 1; c <= 3; ++c)
            Result_Grid->SetCells(c, r, QString());
    }
    const QStringList resultHeads = {QStringLiteral("Gi - средн. зн."), QStringLiteral("Ge - средн. эт. расход"),
                                     QStringLiteral("Shs - средн. зн."), QStringLiteral("Расч. погр. %"),
                                     QStringLiteral("% отклонения")};
    for (int c = 1; c <= 5; ++c)
        Result_Grid->SetCells(c, 0, resultHeads.at(c - 1));
    SetCompatibleFormats(true);

    const double now = QX7Panel::NowInDays();
    m_timeAxis->setRange(now, now + 2.0 / 1440);
    m_axisAutomatic = false;

    PGrid->SetColCount(5);
    PGrid->SetRowCount(34);
    const QStringList heads = {QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Мин."),
                               QStringLiteral("Макс."), QStringLiteral("Состояние")};
    for (int c = 0; c < 5; ++c)
        PGrid->SetCells(c, 0, heads.at(c));
    for (int r = 1; r <= 33; ++r)
        PGrid->SetCells(0, r, kPGridRows.at(r - 1));
}

// ---- showing, activating, closing

void TStatQX7Form::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

void TStatQX7Form::FormShow()
{
    if (QWidget *front = m_panel ? m_panel->Window() : nullptr)
        move(front->x() + front->width(), front->y());
    if (m_model && m_model->OnChangeVisibleForm)
        m_model->OnChangeVisibleForm(m_model, true);
    if (FResetOnShow) {
        FResetOnShow = false;
        ResetMonitoring();
        Memo1->clear();
        Memo2->clear();
        FNeedReadState = FNeedReadTable = FNeedReadParams = FNeedReadLimits = true;
        PageControl1Change();
    }
}

void TStatQX7Form::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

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

void TStatQX7Form::FormClose()
{
    if (OnRestorePanelMenu)
        OnRestorePanelMenu();
    if (m_panel) {
        m_panel->FAbort = true;
        m_panel->imgQX7.Tag = QX7Panel::opIdle;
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
    LoadFromFile->setEnabled(!monitoring);
    SaveToFileBtn->setEnabled(!monitoring);
    for (int p : {pgState, pgGrade, pgParam})
        PageControl1->setTabVisible(p, !monitoring);
    for (int p : {pgMon, pgADC, pgMonTable})
        PageControl1->setTabVisible(p, monitoring);
    {
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(monitoring ? pgMon : pgState);
    }
    syncMenus();
}

int TStatQX7Form::ActivePage() const
{
    return PageControl1->currentIndex();
}

void TStatQX7Form::PageControl1Change()
{
    const int p = ActivePage();
    if (p <= pgParam) {
        if (m_panel)
            m_panel->imgQX7.Tag = QX7Panel::opIdle;
        ReadFromQX7YBtn->setEnabled(true);
        LoadFromFile->setEnabled(p != pgState);
        UpdateWriteButton();
        if (p == pgGrade)
            CheckCalibrationTable(true);
        if (m_model && m_model->OnChangeViewState)
            m_model->OnChangeViewState(m_model);
        N20->setEnabled(p == pgGrade);
        N20->menuAction()->setEnabled(p == pgGrade);
    } else {
        ReadFromQX7YBtn->setEnabled(p == pgMon);
        FAdcCodes[13] = 2;
        if (m_panel) {
            if (p == pgADC || p == pgMonTable)
                m_panel->imgQX7.Tag = QX7Panel::opMonitor;
            else if (FNeedReadLimits)
                m_panel->imgQX7.Tag = QX7Panel::opIdle;
        }
    }
    syncMenus();
    if (ConsoleState::Settings().autoread) {
        const bool need = (p == pgState && FNeedReadState) || (p == pgGrade && FNeedReadTable)
                          || (p == pgParam && FNeedReadParams) || (p == pgMon && FNeedReadLimits);
        if (need)
            ReadFromQX7YBtnClick();
    }
}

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
    ReadFromQX7YBtn->setEnabled(false);
    SavedLoadEnabled = LoadFromFile->isEnabled();
    SavedSaveEnabled = SaveToFileBtn->isEnabled();
    SavedOtherEnabled = SaveToQX7YBtn->isEnabled();
    LoadFromFile->setEnabled(false);
    SaveToFileBtn->setEnabled(false);
    SaveToQX7YBtn->setEnabled(false);
    syncMenus();
    PageControl1->setEnabled(false);
    if (ActivePage() < pgMonGraph)
        Tag = ActivePage();
    switch (Tag) {
    case pgState: FNeedReadState = false; break;
    case pgGrade: FNeedReadTable = false; break;
    case pgParam: FNeedReadParams = false; break;
    case pgMon: FNeedReadLimits = false; break;
    default: break;
    }
    if (m_panel)
        m_panel->imgQX7.Tag = QX7Panel::opReadPage;
}

void TStatQX7Form::EndRead()
{
    ReadFromQX7YBtn->setEnabled(true);
    LoadFromFile->setEnabled(SavedLoadEnabled);
    SaveToFileBtn->setEnabled(SavedSaveEnabled);
    SaveToQX7YBtn->setEnabled(SavedOtherEnabled);
    if (ActivePage() == pgParam)
        UpdateWriteButton();   // a completed read of all parameters allows their write
    syncMenus();
    PageControl1->setEnabled(true);
}

void TStatQX7Form::SaveToQX7YBtnClick()
{
    const int p = ActivePage();
    SaveToQX7YBtn->setEnabled(false);
    SavedLoadEnabled = LoadFromFile->isEnabled();
    SavedSaveEnabled = SaveToFileBtn->isEnabled();
    SavedOtherEnabled = ReadFromQX7YBtn->isEnabled();
    LoadFromFile->setEnabled(false);
    SaveToFileBtn->setEnabled(false);
    ReadFromQX7YBtn->setEnabled(false);
    syncMenus();
    const bool locked = m_model && ((p <= pgGrade && m_model->Locked()) || (p == pgParam && m_model->LockedPlatforma()));
    // The parameters go to the meter only after all of them were read from it.
    const bool unread = p == pgParam && !(m_panel && m_panel->ParamsReadInSession());
    if (p > pgParam || locked || unread) {
        EndWrite();
        return;
    }
    if (dlg::MessageDlg(QStringLiteral("Записать данные в прибор?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        == dlg::mrYes) {
        Tag = p + 1;
        if (m_panel)
            m_panel->imgQX7.Tag = QX7Panel::opWritePage;
    } else {
        EndWrite();
    }
}

void TStatQX7Form::EndWrite()
{
    SaveToQX7YBtn->setEnabled(true);
    LoadFromFile->setEnabled(SavedLoadEnabled);
    SaveToFileBtn->setEnabled(SavedSaveEnabled);
    ReadFromQX7YBtn->setEnabled(SavedOtherEnabled);
    if (ActivePage() == pgParam)
        UpdateWriteButton();
    syncMenus();
}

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

void TStatQX7Form::UpdateWriteButton()
{
    bool enabled = false;
    switch (ActivePage()) {
    case pgGrade: enabled = m_model && !m_model->Locked() && CountOfPointEdt->value() > 2; break;
    case pgParam:
        enabled = m_model && !(m_model->Locked() && m_model->LockedPlatforma()) && m_panel
                  && m_panel->ParamsReadInSession();
        break;
    default: break;
    }
    SaveToQX7YBtn->setEnabled(enabled);
    syncMenus();
}

void TStatQX7Form::CheckCalibrationTable(bool warn)
{
    if (ActivePage() != pgGrade)
        return;
    if (warn && Calibr_Grid->RowCount() > 16)
        dlg::ShowMessage(QStringLiteral("Внимание: Калибровочная таблица содержит некорректное количество точек\r\n"
                                        "Скорректируйте состав таблицы"));
    if (SaveToQX7YBtn->isEnabled()) {
        const int cols = m_model && m_model->SHS_Active() ? 3 : 2;
        for (int r = 1; r < Calibr_Grid->RowCount(); ++r)
            for (int c = 1; c <= cols; ++c)
                if (Calibr_Grid->Cells(c, r).trimmed().isEmpty()) {
                    SaveToQX7YBtn->setEnabled(false);
                    syncMenus();
                    return;
                }
    }
}

void TStatQX7Form::UpdateShsColumns()
{
    const bool shs = m_model && m_model->SHS_Active();
    Shs_Lab->setVisible(shs);
    Shs_Edt->setVisible(shs);
    Calibr_Grid->SetColCount(shs ? 5 : 4);
    const QStringList calibr = shs ? QStringList{QStringLiteral("Gi - внутр. зн."), QStringLiteral("Ge - эт. расход"),
                                                 QStringLiteral("Shs - внутр. зн."), QStringLiteral("% отклонения")}
                                   : QStringList{QStringLiteral("Gi - внутр. зн."), QStringLiteral("Ge - эт. расход"),
                                                 QStringLiteral("% отклонения")};
    for (int c = 1; c <= calibr.size(); ++c)
        Calibr_Grid->SetCells(c, 0, calibr.at(c - 1));
    Result_Grid->SetColCount(shs ? 6 : 5);
    const QStringList result =
        shs ? QStringList{QStringLiteral("Gi - средн. зн."), QStringLiteral("Ge - средн. эт. расход"),
                          QStringLiteral("Shs - средн. зн."), QStringLiteral("Расч. погр. %"),
                          QStringLiteral("% отклонения")}
            : QStringList{QStringLiteral("Gi - средн. зн."), QStringLiteral("Ge - средн. эт. расход"),
                          QStringLiteral("Расч. погр. %"), QStringLiteral("% отклонения")};
    for (int c = 1; c <= result.size(); ++c)
        Result_Grid->SetCells(c, 0, result.at(c - 1));
    if (m_model)
        m_model->ShowTables();
}

// ---- point count

int TStatQX7Form::PointCount() const
{
    return CountOfPointEdt->value();
}

void TStatQX7Form::SetPointCount(int n)
{
    m_settingCount = true;
    if (CountOfPointEdt->value() == n)
        CountOfPointEdtChange(CountOfPointEdt);
    else
        CountOfPointEdt->setValue(n);
    m_settingCount = false;
}

void TStatQX7Form::CountOfPointEdtChange(QObject *Sender)
{
    const int n = CountOfPointEdt->value();
    if (Sender) {
        Calibr_Grid->SetRowCount(n + 1);
        Calibr_Grid->SetFixedRows(1);
        // The user's count is the model's too, so a later refresh keeps the points.
        if (!m_settingCount && m_model)
            m_model->SetCountOfTable(n);
    }
    for (int r = 1; r <= n; ++r)
        Calibr_Grid->SetCells(0, r, pointLabel(r));
    RecomputeDeviations();
    CheckCalibrationTable(false);
}

void TStatQX7Form::MenuItem2Click()
{
    Result_Grid->SetRowCount(Result_Grid->RowCount() + 1);
}

QString TStatQX7Form::CalibrCell(int col, int row) const
{
    return Calibr_Grid->Cells(col, row);
}

void TStatQX7Form::SetCalibrCell(int col, int row, const QString &text)
{
    Calibr_Grid->SetCells(col, row, text);
}

void TStatQX7Form::SortCalibr()
{
    Calibr_Grid->Sort();
}

int TStatQX7Form::ResultRowCount() const
{
    return Result_Grid->RowCount();
}

void TStatQX7Form::SetResultRowCount(int n)
{
    Result_Grid->SetRowCount(qMax(n, 2));
    Result_Grid->SetFixedRows(1);
    for (int r = 1; r <= 8 && r < Result_Grid->RowCount(); ++r)
        Result_Grid->SetCells(0, r, pointLabel(r));
    Result_Grid->SetCells(1, 0, QStringLiteral("Gi - средн. зн."));
    Result_Grid->SetCells(2, 0, QStringLiteral("Ge - средн. эт. расход"));
    Result_Grid->SetCells(3, 0, QStringLiteral("Shs - средн. зн."));
}

QString TStatQX7Form::ResultCell(int col, int row) const
{
    return Result_Grid->Cells(col, row);
}

void TStatQX7Form::SetResultCell(int col, int row, const QString &text)
{
    Result_Grid->SetCells(col, row, text);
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

quint32 TStatQX7Form::StateWord2Mask() const
{
    return Monitor_StateWord2->LongMask();
}

void TStatQX7Form::SetStateWord2Mask(quint32 mask)
{
    Monitor_StateWord2->SetLongMask(mask);
}

int TStatQX7Form::CalcModeIndex() const
{
    return ComboBox1->currentIndex();
}

void TStatQX7Form::SetCalcModeIndex(int i)
{
    ComboBox1->setCurrentIndex(i < ComboBox1->count() ? i : -1);
}

int TStatQX7Form::CurModeIndex() const
{
    return ComboBox2->currentIndex();
}

void TStatQX7Form::SetCurModeIndex(int i)
{
    ComboBox2->setCurrentIndex(i < ComboBox2->count() ? i : -1);
}

void TStatQX7Form::SetPanelStateVisible(bool on)
{
    PanelState->setVisible(on);
}

void TStatQX7Form::SetPanelParamVisible(bool on)
{
    PanelParam->setVisible(on);
}

// ---- parameters: the page is their store

int TStatQX7Form::parameterRow(int n) const
{
    if (n == 0 || n == 1)
        return n + 1;
    if (n == 26 || n == 27)
        return n - 23;
    if (n >= 31 && n <= 117)
        return n - 26;
    return 0;
}

TBitMask *TStatQX7Form::parameterMask(int n) const
{
    if (n >= 2 && n <= 6)
        return FE_ON.at(size_t(n - 2));
    switch (n) {
    case 28: return FLAGS_P;
    case 29: return FLAGS_N;
    case 30: return FLAGS_G;
    default: return nullptr;
    }
}

QString TStatQX7Form::GetParameterText(int n) const
{
    if (TBitMask *m = parameterMask(n))
        return QString::number(m->Value());
    if (const int r = parameterRow(n))
        return EEPROM_Grid->Cells(3, r);
    return QString();
}

void TStatQX7Form::SetParameterValue(int n, double value)
{
    if (TBitMask *m = parameterMask(n)) {
        m->SetValue(quint32(qint64(std::round(value))) & 0xFFu);
        return;
    }
    const int r = parameterRow(n);
    if (!r)
        return;
    QString text;
    if (n <= 27)
        text = formatWhole(value);
    else if (n == 117)
        text = (FLAGS_P->Value() & 0x80u) ? formatDecimals(value) : QStringLiteral("0");
    else
        text = formatDecimals(value);
    EEPROM_Grid->SetCells(3, r, text);
}

quint8 TStatQX7Form::FlagsPValue() const
{
    return quint8(FLAGS_P->Value());
}

void TStatQX7Form::SetFlagsPValue(quint8 v)
{
    FLAGS_P->SetValue(v);
}

void TStatQX7Form::SetFlagMasksEnabled(bool on)
{
    FLAGS_P->SetEnabled(on);
    FLAGS_N->SetEnabled(on);
    FLAGS_G->SetEnabled(on);
}

void TStatQX7Form::RepaintParameters()
{
    EEPROM_Grid->viewport()->update();
}

void TStatQX7Form::SetGaugeProgress(int v)
{
    Gauge1->setValue(qBound(Gauge1->minimum(), v, Gauge1->maximum()));
}

int TStatQX7Form::GaugeMaxValue() const
{
    return Gauge1->maximum();
}

// ---- exchange indication

void TStatQX7Form::SetLamp(TExchangeLamp lamp)
{
    CheckLED1->SetLEDColor(lamp == TExchangeLamp::Green ? LedGreen : lamp == TExchangeLamp::Red ? LedRed : LedYellow);
    CheckLED1->SetLighted(true);
}

void TStatQX7Form::SetStatusText(const QString &text)
{
    StatusBar1->showMessage(text);
}

bool TStatQX7Form::ProgressVisible() const
{
    return !Panel8->isHidden();
}

void TStatQX7Form::SetProgressVisible(bool on)
{
    Panel8->setVisible(on);
    if (on)
        Panel8->raise();
}

int TStatQX7Form::Progress() const
{
    return ProgressBar1->value();
}

void TStatQX7Form::SetProgress(int pos)
{
    if (pos > ProgressBar1->maximum())
        ProgressBar1->setMaximum(pos);
    ProgressBar1->setValue(pos);
}

int TStatQX7Form::ProgressMax() const
{
    return ProgressBar1->maximum();
}

void TStatQX7Form::SetProgressMax(int max)
{
    ProgressBar1->setMaximum(max);
}

void TStatQX7Form::SetInformationText(const QString &text)
{
    InformationLab->setText(text);
}

void TStatQX7Form::SetErrLabVisible(bool on)
{
    ErrLab->setVisible(on);
}

// ---- monitoring pages

void TStatQX7Form::ResetMonitoring()
{
    for (TChannel &c : m_channels)
        c = TChannel();
    for (int r = 1; r <= 33; ++r)
        for (int c = 1; c <= 4; ++c)
            PGrid->SetCells(c, r, QString());
}

void TStatQX7Form::SetChannelRow(int k, int row)
{
    if (k >= 1 && k <= 33)
        m_channels[size_t(k)].Row = row;
}

void TStatQX7Form::SetChannelLimit(int k, bool upper, float value)
{
    if (k < 1 || k > 33)
        return;
    (upper ? m_channels[size_t(k)].MaxLimit : m_channels[size_t(k)].MinLimit) = value;
}

void TStatQX7Form::SetMonitorCell(int col, int row, const QString &text)
{
    PGrid->SetCells(col, row, text);
}

void TStatQX7Form::UpdateMonitorValue(int k, double value)
{
    if (Tag == 1 || k < 1)
        return;
    if (k <= 16) {
        m_channels[size_t(k)].Value = float(value);
        PGrid->SetCells(1, k, common::Format(QStringLiteral("%8.4f"), {value}));
    }
}

void TStatQX7Form::AddMonitorLine(const QString &text)
{
    if (Memo2->blockCount() > 1024) {
        QTextCursor c(Memo2->document()->firstBlock());
        c.select(QTextCursor::BlockUnderCursor);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    Memo2->appendPlainText(common::FormatDateTime(QStringLiteral("dd/mm/yy   hh:nn:ss      "),
                                                  QDateTime::currentDateTime())
                           + text);
    if (RbCheckBox2->isChecked())
        Memo2->verticalScrollBar()->setValue(Memo2->verticalScrollBar()->maximum());
}

void TStatQX7Form::TrimTrend()
{
    m_axisAutomatic = true;
}

double TStatQX7Form::TrendAxisMaximum() const
{
    return m_timeAxis->max();
}

void TStatQX7Form::SetTrendAxisAutomatic()
{
    m_axisAutomatic = true;
}

void TStatQX7Form::SetMonGraphTabVisible(bool on)
{
    PageControl1->setTabVisible(pgMonGraph, on);
}

int TStatQX7Form::AdcCode(int i) const
{
    return i >= 0 && i < AdcEntries ? FAdcCodes.at(size_t(i)) : 0;
}

void TStatQX7Form::SetAdcCode(int i, int v)
{
    if (i >= 0 && i < AdcEntries)
        FAdcCodes[size_t(i)] = v;
}

// ---- measurement run

void TStatQX7Form::SelectOperation(int item)
{
    OperationBox->setCurrentIndex(item);
}

void TStatQX7Form::ClearResults()
{
    Result126_Memo->clear();
}

void TStatQX7Form::AddResultLine(const QString &line)
{
    Result126_Memo->appendPlainText(line);
}

void TStatQX7Form::SetRunValues(double t, double gi, double ge, double shs)
{
    T_Edt->setText(common::FloatToStr(t));
    Gi_Edt->setText(common::FloatToStr(gi));
    Ge_Edt->setText(common::FloatToStr(ge));
    Shs_Edt->setText(common::FloatToStr(shs));
}

// ---- files

void TStatQX7Form::LoadFromFileClick()
{
    if (dlg::MessageDlg(QStringLiteral("Заполнить таблицу из файла?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        != dlg::mrYes)
        return;
    const int p = ActivePage();
    const QString filter = QStringLiteral("Формат Zandor (*.DAT)|*.DA*|ЕЕПРОМ (*.EEP)|*.EEP");
    const QString ext = p == pgParam ? QStringLiteral("EEP") : QStringLiteral("DAT");
    const QString file = dlg::OpenFileName(this, QStringLiteral("Загрузка параметров"), FSaveFolder, filter, ext);
    if (!file.isEmpty())
        LoadSettingsFile(p, file);
}

void TStatQX7Form::SaveToFileBtnClick()
{
    const int p = ActivePage();
    const QString filter = QStringLiteral("Формат Zandor (*.DAT)|*.DAT|ЕЕПРОМ (*.EEP)|*.EEP");
    const QString ext = p == pgParam ? QStringLiteral("EEP") : QStringLiteral("DAT");
    const QString start = FSaveFolder.isEmpty() ? FSaveFileName : FSaveFolder + QLatin1Char('/') + FSaveFileName;
    QString name = dlg::SaveFileName(this, QStringLiteral("Сохранение параметров"), start, filter, ext);
    if (name.isEmpty())
        return;
    const QFileInfo fi(name);
    name = fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + ext;
    SaveSettingsFile(p, name);
}

void TStatQX7Form::LoadSettingsFile(int kind, const QString &file)
{
    if (!QFileInfo::exists(file)) {
        dlg::ShowMessage(QStringLiteral("Файл ") + file + QStringLiteral("\r\nне найден"));
        return;
    }
    Q_UNUSED(kind);   // the calibration and parameter files are read by their pages
}

void TStatQX7Form::SaveSettingsFile(int kind, const QString &file)
{
    Q_UNUSED(kind);   // the calibration and parameter files are written by their pages
    Q_UNUSED(file);
}
