#include "service/reports/forms/Report_.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "service/link/Prot_.h"
#include "service/link/forms/Mult.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Meters.h"
#include "service/reports/Report_State.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>

TReport *Report = nullptr;

using namespace Report_;

namespace {

// The report parameters in the order of both choice panels; the curve boxes of a
// group take the same names with "g<k>" ("tatm" for tатм).
const char *const ParamBoxNames[19] = {"Q_", "M1_", "M2_", "M3_", "M1_M2_", "M2_M1_", "V1_", "V2_", "V1_V2_",
                                       "V2_V1_", "t1_", "t2_", "t1_t2_", "t3_", "t4_", "Tatm_", "P1_", "P2_", "P3_"};
const char *const ParamCaptions[19] = {"Q", "M1", "M2", "M3", "M1-M2", "M2-M1", "V1", "V2", "V1-V2", "V2-V1",
                                       "t1", "t2", "t1-t2", "t3", "t4", "tатм", "P1", "P2", "P3"};

QString graphBoxName(int i, int k)
{
    const QString base = i == 15 ? QStringLiteral("tatm_") : QString::fromLatin1(ParamBoxNames[i]);
    return base + QLatin1Char('g') + QString::number(k);
}

// The class library's error box: the program's title, the error's own text.
void errorBox(const QString &text)
{
    dlg::MessageBox(text, QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
}

QPushButton *button(QWidget *parent, const char *name, const QRect &geo, const QString &text)
{
    return fk::place<QPushButton>(parent, name, geo, text);
}

QLineEdit *edit(QWidget *parent, const char *name, const QRect &geo)
{
    return fk::place<QLineEdit>(parent, name, geo);
}

} // namespace

// ---- window ---------------------------------------------------------------------------

TReport::TReport(QWidget *parent, TDM_ *dm) : QDialog(parent), m_dm(dm ? dm : DM_)
{
    if (!m_dm) {
        m_ownDm = std::make_unique<TDM_>();
        m_dm = m_ownDm.get();
    }
    setObjectName(QStringLiteral("Report"));
    setWindowTitle(QStringLiteral("Отчёт"));
    setFixedSize(820, 600);

    buildMeterRows();
    buildReportPanel();
    buildChoicePanels();
    buildBusyPanels();

    StatusBar1 = fk::place<QStatusBar>(this, "StatusBar1", QRect(0, 578, 820, 22));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = fk::make<QLabel>(StatusBar1, "StatusPanel0");
    StatusPanel1 = fk::make<QLabel>(StatusBar1, "StatusPanel1");
    StatusPanel0->setMinimumWidth(200);
    StatusBar1->addWidget(StatusPanel0, 0);
    StatusBar1->addWidget(StatusPanel1, 1);

    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TReport::Timer1Timer);
}

TReport::~TReport()
{
    if (Report == this)
        Report = nullptr;
}

void TReport::buildMeterRows()
{
    NPrCaption = fk::place<QLabel>(this, "NPrCaption", QRect(8, 10, 70, 20), QStringLiteral("Прибор №"));
    NPr = edit(this, "NPr", QRect(80, 8, 90, 22));
    NPr->setReadOnly(true);
    Button2 = button(this, "Button2", QRect(172, 8, 26, 22), QStringLiteral("..."));
    connect(Button2, &QPushButton::clicked, this, &TReport::Button2Click);
    TypePrCaption = fk::place<QLabel>(this, "TypePrCaption", QRect(212, 10, 30, 20), QStringLiteral("Тип"));
    TypePr = fk::place<QComboBox>(this, "TypePr", QRect(244, 8, 170, 22));
    TypePr->addItems({QStringLiteral("Теплосчётчик"), QStringLiteral("Счётчик-расходомер")});
    TypePr->setCurrentIndex(-1);
    VersCaption = fk::place<QLabel>(this, "VersCaption", QRect(428, 10, 50, 20), QStringLiteral("Версия"));
    Vers = edit(this, "Vers", QRect(480, 8, 80, 22));
    Vers->setReadOnly(true);
    DtReadCaption = fk::place<QLabel>(this, "DtReadCaption", QRect(572, 10, 130, 20), QStringLiteral("Дата считывания"));
    DtRead = edit(this, "DtRead", QRect(704, 8, 108, 22));
    DtRead->setReadOnly(true);
    OrganizationCaption =
        fk::place<QLabel>(this, "OrganizationCaption", QRect(212, 38, 90, 20), QStringLiteral("Организация"));
    Organization = edit(this, "Organization", QRect(304, 36, 508, 22));
    DtBegCaption = fk::place<QLabel>(this, "DtBegCaption", QRect(212, 66, 110, 20), QStringLiteral("Архив с"));
    DtBeg = edit(this, "DtBeg", QRect(304, 64, 100, 22));
    DtBeg->setReadOnly(true);
    DtEndCaption = fk::place<QLabel>(this, "DtEndCaption", QRect(416, 66, 30, 20), QStringLiteral("по"));
    DtEnd = edit(this, "DtEnd", QRect(448, 64, 100, 22));
    DtEnd->setReadOnly(true);

    // one column per heat system
    static const char *const formul[4] = {"Formul1", "Formul2", "Formul3", "Formul4"};
    static const char *const abonent[4] = {"Abonent", "Abonent2", "Abonent3", "Abonent4"};
    static const char *const d1L[4] = {"D1_1_L", "D1_2_L", "D1_3_L", "D1_4_L"};
    static const char *const d1[4] = {"D1_1", "D1_2", "D1_3", "D1_4"};
    static const char *const g1L[4] = {"G1maxmin_1_L", "G1maxmin_2_L", "G1maxmin_3_L", "G1maxmin_4_L"};
    static const char *const gmax[4] = {"Gmax_1", "Gmax_2", "Gmax_3", "Gmax_4"};
    static const char *const gmin[4] = {"Gmin_1", "Gmin_2", "Gmin_3", "Gmin_4"};
    static const char *const d2L[4] = {"D2_1_L", "D2_2_L", "D2_3_L", "D2_4_L"};
    static const char *const d2[4] = {"D2_1", "D2_2", "D2_3", "D2_4"};
    static const char *const g2L[4] = {"G2maxmin_1_L", "G2maxmin_2_L", "G2maxmin_3_L", "G2maxmin_4_L"};
    static const char *const g2max[4] = {"G2max_1", "G2max_2", "G2max_3", "G2max_4"};
    static const char *const g2min[4] = {"G2min_1", "G2min_2", "G2min_3", "G2min_4"};
    for (int k = 0; k < 4; ++k) {
        const int x = 8 + 201 * k;
        fk::place<QLabel>(this, QStringLiteral("HeatSystemCaption%1").arg(k + 1), QRect(x, 96, 190, 18),
                          QStringLiteral("Тепловая система %1").arg(k + 1));
        m_formul[k] = edit(this, formul[k], QRect(x, 116, 190, 22));
        m_formul[k]->setReadOnly(true);
        m_abonent[k] = edit(this, abonent[k], QRect(x, 142, 190, 22));
        m_d1L[k] = fk::place<QLabel>(this, d1L[k], QRect(x, 170, 70, 20), QStringLiteral("Ду1"));
        m_d1[k] = edit(this, d1[k], QRect(x + 72, 168, 118, 22));
        m_g1L[k] = fk::place<QLabel>(this, g1L[k], QRect(x, 196, 70, 20), QStringLiteral("G1max/min"));
        m_gmax[k] = edit(this, gmax[k], QRect(x + 72, 194, 58, 22));
        m_gmin[k] = edit(this, gmin[k], QRect(x + 132, 194, 58, 22));
        m_d2L[k] = fk::place<QLabel>(this, d2L[k], QRect(x, 222, 70, 20), QStringLiteral("Ду2"));
        m_d2[k] = edit(this, d2[k], QRect(x + 72, 220, 118, 22));
        m_g2L[k] = fk::place<QLabel>(this, g2L[k], QRect(x, 248, 70, 20), QStringLiteral("G2max/min"));
        m_g2max[k] = edit(this, g2max[k], QRect(x + 72, 246, 58, 22));
        m_g2min[k] = edit(this, g2min[k], QRect(x + 132, 246, 58, 22));
    }
    Formul1 = m_formul[0], Formul2 = m_formul[1], Formul3 = m_formul[2], Formul4 = m_formul[3];
    Abonent = m_abonent[0], Abonent2 = m_abonent[1], Abonent3 = m_abonent[2], Abonent4 = m_abonent[3];
    D1_1_L = m_d1L[0], D1_2_L = m_d1L[1], D1_3_L = m_d1L[2], D1_4_L = m_d1L[3];
    D1_1 = m_d1[0], D1_2 = m_d1[1], D1_3 = m_d1[2], D1_4 = m_d1[3];
    G1maxmin_1_L = m_g1L[0], G1maxmin_2_L = m_g1L[1], G1maxmin_3_L = m_g1L[2], G1maxmin_4_L = m_g1L[3];
    Gmax_1 = m_gmax[0], Gmax_2 = m_gmax[1], Gmax_3 = m_gmax[2], Gmax_4 = m_gmax[3];
    Gmin_1 = m_gmin[0], Gmin_2 = m_gmin[1], Gmin_3 = m_gmin[2], Gmin_4 = m_gmin[3];
    D2_1_L = m_d2L[0], D2_2_L = m_d2L[1], D2_3_L = m_d2L[2], D2_4_L = m_d2L[3];
    D2_1 = m_d2[0], D2_2 = m_d2[1], D2_3 = m_d2[2], D2_4 = m_d2[3];
    G2maxmin_1_L = m_g2L[0], G2maxmin_2_L = m_g2L[1], G2maxmin_3_L = m_g2L[2], G2maxmin_4_L = m_g2L[3];
    G2max_1 = m_g2max[0], G2max_2 = m_g2max[1], G2max_3 = m_g2max[2], G2max_4 = m_g2max[3];
    G2min_1 = m_g2min[0], G2min_2 = m_g2min[1], G2min_3 = m_g2min[2], G2min_4 = m_g2min[3];

    HReport = button(this, "HReport", QRect(8, 278, 150, 26), QStringLiteral("Почасовой отчёт"));
    DReport = button(this, "DReport", QRect(164, 278, 150, 26), QStringLiteral("Посуточный отчёт"));
    Session = button(this, "Session", QRect(320, 278, 150, 26), QStringLiteral("Посменный отчёт"));
    Events_ = button(this, "Events_", QRect(476, 278, 150, 26), QStringLiteral("События"));
    Button9 = button(this, "Button9", QRect(662, 278, 150, 26), QStringLiteral("Открыть файл"));
    connect(Button9, &QPushButton::clicked, this, &TReport::Button9Click);
    for (QPushButton *b : {HReport, DReport, Session, Events_})
        b->setEnabled(false);

    List = fk::place<QListWidget>(this, "List", QRect(0, 0, 10, 10));
    List->hide();

    // the stored meters drop down under the number
    ListBox1 = fk::place<QListWidget>(this, "ListBox1", QRect(80, 32, 118, 200));
    ListBox1->hide();
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { ListBox1DblClick(); });
    Button10 = button(this, "Button10", QRect(80, 234, 118, 24), QStringLiteral("Удалить"));
    Button10->hide();
    connect(Button10, &QPushButton::clicked, this, &TReport::Button10Click);
}

void TReport::buildReportPanel()
{
    Hour_report = fk::place<QFrame>(this, "Hour_report", QRect(8, 312, 804, 260));
    Hour_report->setFrameShape(QFrame::StyledPanel);
    NArch = fk::place<QLabel>(Hour_report, "NArch", QRect(8, 6, 600, 20));
    QFont bold = NArch->font();
    bold.setBold(true);
    NArch->setFont(bold);
    HBegCaption = fk::place<QLabel>(Hour_report, "HBegCaption", QRect(8, 38, 60, 20), QStringLiteral("Начало:"));
    HBeg = fk::place<QDateEdit>(Hour_report, "HBeg", QRect(70, 36, 120, 24));
    HBeg->setCalendarPopup(true);
    HEndCaption = fk::place<QLabel>(Hour_report, "HEndCaption", QRect(200, 38, 80, 20), QStringLiteral("Окончание:"));
    HEnd = fk::place<QDateEdit>(Hour_report, "HEnd", QRect(282, 36, 120, 24));
    HEnd->setCalendarPopup(true);
    TimeCaption_ = fk::place<QLabel>(Hour_report, "TimeCaption_", QRect(414, 38, 50, 20), QStringLiteral("Время"));
    TBeg = fk::place<QTimeEdit>(Hour_report, "TBeg", QRect(466, 36, 80, 24));
    TEnd = fk::place<QTimeEdit>(Hour_report, "TEnd", QRect(550, 36, 80, 24));
    SessionLabel = fk::place<QLabel>(Hour_report, "SessionLabel", QRect(642, 38, 50, 20), QStringLiteral("Смена:"));
    SessionEdit = edit(Hour_report, "SessionEdit", QRect(694, 36, 40, 24));
    SessionEdit->setText(QStringLiteral("1"));
    Label1 = fk::place<QLabel>(Hour_report, "Label1", QRect(8, 76, 140, 20), QStringLiteral("Тепловая система №:"));
    TSys_ = fk::place<QComboBox>(Hour_report, "TSys_", QRect(150, 74, 60, 24));
    FormulSys_ = edit(Hour_report, "FormulSys_", QRect(216, 74, 60, 24));
    FormulSys_->setReadOnly(true);
    Label2 = fk::place<QLabel>(Hour_report, "Label2", QRect(290, 76, 70, 20), QStringLiteral("Абонент:"));
    AbonSys_ = edit(Hour_report, "AbonSys_", QRect(362, 74, 372, 24));
    AbonSys_->setReadOnly(true);
    Button6 = button(Hour_report, "Button6", QRect(8, 120, 150, 28), QStringLiteral("Отчёт"));
    Button3 = button(Hour_report, "Button3", QRect(164, 120, 150, 28), QStringLiteral("Параметры отчёта"));
    Button7 = button(Hour_report, "Button7", QRect(320, 120, 150, 28), QStringLiteral("График"));
    Button4 = button(Hour_report, "Button4", QRect(476, 120, 150, 28), QStringLiteral("Параметры графика"));
    Button14 = button(Hour_report, "Button14", QRect(632, 120, 164, 28), QStringLiteral("Экспорт в Excel"));
    Button8 = button(Hour_report, "Button8", QRect(632, 222, 164, 28), QStringLiteral("Выход"));
    Hour_report->hide();
}

void TReport::buildChoicePanels()
{
    ParamPanel = fk::place<QFrame>(this, "ParamPanel", QRect(200, 96, 420, 330));
    ParamPanel->setFrameShape(QFrame::Panel);
    ParamPanel->setAutoFillBackground(true);
    Label3 = fk::place<QLabel>(ParamPanel, "Label3", QRect(10, 6, 200, 20), QStringLiteral("Параметры отчёта:"));
    Label9 = fk::place<QLabel>(ParamPanel, "Label9", QRect(220, 6, 80, 20));
    Form = fk::place<QLabel>(ParamPanel, "Form", QRect(300, 6, 110, 20));
    for (int i = 0; i < 19; ++i) {
        const int col = i / 10, row = i % 10;
        ParamBoxes[size_t(i)] = fk::place<QCheckBox>(ParamPanel, ParamBoxNames[i],
                                                     QRect(14 + 200 * col, 34 + 24 * row, 180, 22),
                                                     QString::fromUtf8(ParamCaptions[i]));
    }
    Button1 = button(ParamPanel, "Button1", QRect(100, 290, 100, 28), QStringLiteral("Запись"));
    Button5 = button(ParamPanel, "Button5", QRect(220, 290, 100, 28), QStringLiteral("Отмена"));
    ParamPanel->hide();

    GraphPanel = fk::place<QFrame>(this, "GraphPanel", QRect(8, 96, 804, 476));
    GraphPanel->setFrameShape(QFrame::Panel);
    GraphPanel->setAutoFillBackground(true);
    Label10 = fk::place<QLabel>(GraphPanel, "Label10", QRect(10, 6, 300, 20), QStringLiteral("Выбор графиков"));
    QGroupBox *groups[4];
    for (int k = 0; k < 4; ++k) {
        groups[k] = fk::place<QGroupBox>(GraphPanel, QStringLiteral("Graph%1").arg(k + 1),
                                         QRect(8 + 198 * k, 30, 192, 400));
        for (int i = 0; i < 19; ++i)
            GraphBoxes[size_t(k)][size_t(i)] = fk::place<QCheckBox>(
                groups[k], graphBoxName(i, k + 1), QRect(10, 20 + 19 * i, 170, 18), QString::fromUtf8(ParamCaptions[i]));
    }
    Graph1 = groups[0], Graph2 = groups[1], Graph3 = groups[2], Graph4 = groups[3];
    Button12 = button(GraphPanel, "Button12", QRect(290, 438, 100, 28), QStringLiteral("Запись"));
    Button13 = button(GraphPanel, "Button13", QRect(410, 438, 100, 28), QStringLiteral("Отмена"));
    GraphPanel->hide();
}

void TReport::buildBusyPanels()
{
    WCreate = fk::place<QFrame>(this, "WCreate", QRect(250, 220, 320, 150));
    WCreate->setFrameShape(QFrame::Panel);
    WCreate->setFrameShadow(QFrame::Raised);
    WCreate->setAutoFillBackground(true);
    Image1 = fk::place<QLabel>(WCreate, "Image1", QRect(12, 12, 48, 48));
    Label49 = fk::place<QLabel>(WCreate, "Label49", QRect(72, 14, 240, 20), QStringLiteral("Идёт обработка. Ждите..."));
    W_Current = fk::place<QLabel>(WCreate, "W_Current", QRect(72, 40, 240, 20), QStringLiteral("1"));
    WProgress = fk::place<QProgressBar>(WCreate, "WProgress", QRect(12, 72, 296, 18));
    WProgress->setRange(0, 100);
    WProgress->setTextVisible(false);
    Button11 = button(WCreate, "Button11", QRect(110, 106, 100, 28), QStringLiteral("Прервать"));
    connect(Button11, &QPushButton::clicked, this, &TReport::Button11Click);
    WCreate->hide();

    SelectLoadMode = fk::place<QFrame>(this, "SelectLoadMode", QRect(130, 150, 560, 190));
    SelectLoadMode->setFrameShape(QFrame::Panel);
    SelectLoadMode->setFrameShadow(QFrame::Raised);
    SelectLoadMode->setAutoFillBackground(true);
    SelectText = fk::place<QLabel>(SelectLoadMode, "SelectText", QRect(12, 10, 536, 22));
    Button17 = button(SelectLoadMode, "Button17", QRect(12, 40, 536, 28), QStringLiteral("Удалить и создать новый"));
    Button15 = button(SelectLoadMode, "Button15", QRect(12, 72, 536, 28),
                      QStringLiteral("Пополнить архив отсутствующими записями (длительный процесс)"));
    Button16 = button(SelectLoadMode, "Button16", QRect(12, 104, 536, 28),
                      QStringLiteral("Пополнить архив более поздними записями"));
    Button18 = button(SelectLoadMode, "Button18", QRect(224, 146, 112, 28), QStringLiteral("Отмена"));
    connect(Button17, &QPushButton::clicked, this, &TReport::Button17Click);
    connect(Button15, &QPushButton::clicked, this, &TReport::Button15Click);
    connect(Button16, &QPushButton::clicked, this, &TReport::Button16Click);
    connect(Button18, &QPushButton::clicked, this, &TReport::Button18Click);
    SelectLoadMode->hide();
}

// ---- opening and closing ------------------------------------------------------------------

void TReport::StartFromMainWindow(QWidget *parent)
{
    if (!Report)
        Report = new TReport(parent, DM_);
    Report->StartReport();
}

bool TReport::OpenBase()
{
    DbFileName = DefaultDbFileName;
    const QString path = BasePath + DbFileName;
    if (!QFileInfo(path).isFile()) {
        dlg::ShowMessage(QStringLiteral("Отсутствует файл ") + DbFileName);
        return false;
    }
    if (!m_dm->Open(path)) {
        dlg::ShowMessage(m_dm->LastError());
        return false;
    }
    return true;
}

void TReport::StartReport()
{
    if (OpenBase())
        exec();
}

void TReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_busy)
        ClearArchPar();
}

void TReport::closeEvent(QCloseEvent *event)
{
    if (m_waitingLoadMode || m_busy) {
        // the panel's "Отмена", or "Прервать"; the window closes once the work ends
        if (m_waitingLoadMode)
            LoadMode = LoadCancel;
        else
            GraphArch::AbortRequested = true;
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TReport::done(int r)
{
    if (m_waitingLoadMode || m_busy) {
        if (m_waitingLoadMode)
            LoadMode = LoadCancel;
        else
            GraphArch::AbortRequested = true;
        m_closeWhenIdle = true;
        return;
    }
    FormClose();
    QDialog::done(r);
}

void TReport::FormClose()
{
    m_dm->Close();
    ListBox1->hide();
    Button2->setEnabled(true);
}

void TReport::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    FormClick();
}

// ---- the meter list -------------------------------------------------------------------------

void TReport::ClearArchPar()
{
    NPr->clear();
    TypePr->setCurrentIndex(-1);
    for (QLineEdit *e : {Organization, Vers, DtRead, DtBeg, DtEnd})
        e->clear();
    for (int k = 0; k < 4; ++k) {
        for (QLineEdit *e : {m_abonent[k], m_formul[k], m_d1[k], m_gmax[k], m_gmin[k], m_d2[k], m_g2max[k], m_g2min[k]}) {
            e->clear();
            e->show();
        }
        for (QLabel *l : {m_d1L[k], m_g1L[k], m_d2L[k], m_g2L[k]})
            l->show();
    }
    for (QPushButton *b : {HReport, DReport, Session, Events_})
        b->setEnabled(false);
    Hour_report->hide();
    GraphPanel->hide();
}

void TReport::Button2Click()
{
    if (m_busy)
        return;
    Button2->setEnabled(false);
    ListBox1->show();
    ListBox1->raise();
    try {
        const QStringList keys = MeterKeys(*m_dm);
        ListBox1->clear();
        ListBox1->addItems(keys);
        if (!keys.isEmpty())
            Button10->setEnabled(true);
    } catch (const EDatabaseError &) {
        ListBox1->hide();
        Button2->setEnabled(true);
        Button10->hide();
        dlg::ShowMessage(QStringLiteral("База очищена!"));
    }
}

void TReport::ListBox1Click()
{
    if (m_busy)
        return;
    Button10->show();
    Button10->raise();
}

void TReport::ListBox1DblClick()
{
    if (m_busy || !ListBox1->currentItem())
        return;
    Button10->hide();
    ListBox1->hide();
    ParamPanel->hide();
    GetAttrQX(ListBox1->currentItem()->text());
}

void TReport::FormClick()
{
    ListBox1->hide();
    Button2->setEnabled(true);
    Button10->hide();
}

void TReport::GetAttrQX(const QString &Number)
{
    PeriodPicked = false;
    ClearArchPar();
    NPr->setText(Number);
    // the main window's meter commands address the stored meter number
    qint64 number = -1;
    try {
        number = StoredNumber(*m_dm, Number);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
    }
    quint8 addr[4] = {};
    try {
        Prot_::NumberToBCD(number >= 0 ? QString::number(number) : Number, addr);
        std::copy(addr, addr + 4, Prot_::DevAddr);
    } catch (const common::EConvertError &) {
    }
    GraphArch::Attr.MeterNumber = QString::asprintf("%02X%02X%02X%02X", addr[3], addr[2], addr[1], addr[0]);
    Button2->setEnabled(true);
}

void TReport::DelQX(const QString &Number)
{
    Report_::DelQX(*m_dm, Number);
    List->clear();
    List->addItems(m_dm->TableNames());
}

void TReport::Button10Click()
{
    if (m_busy)
        return;
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    const QString n = item->text();
    try {
        DelQX(n);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
        return;
    }
    if (n == NPr->text())
        NPr->clear();
    delete item;
    Button10->hide();
}

// ---- the import ---------------------------------------------------------------------------

void TReport::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_lockedWidgets.clear();
        for (QWidget *w : std::initializer_list<QWidget *>{ListBox1, Button2, Button10, HReport, DReport, Session, Events_}) {
            m_lockedWidgets.append({w, w->isEnabled()});
            w->setEnabled(false);
        }
    } else {
        for (const auto &[w, enabled] : m_lockedWidgets)
            w->setEnabled(enabled);
        m_lockedWidgets.clear();
    }
}

void TReport::Button9Click()
{
    if (m_busy)
        return;
    Button9->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{Button10, ListBox1, Hour_report, GraphPanel, ParamPanel})
        w->hide();
    ClearArchPar();
    GraphArch::AbortRequested = false;
    OperationAborted = false;
    OpenQX();
}

bool TReport::OpenQX()
{
    setBusy(true);
    QString key;
    bool imported = false;
    const QString fileName =
        dlg::OpenFileName(this, QStringLiteral("Открыть"), QDir::currentPath(), QStringLiteral("qx7|*.qx7"),
                          QStringLiteral("qx7"));
    if (!fileName.isEmpty()) {
        QString stem, error;
        if (!ImportKey(fileName, stem, key, error)) {
            errorBox(error);
        } else {
            ImportFileName = stem;
            try {
                ArchImport import(*m_dm, *this);
                import.Init_Base();
                imported = import.AddToBase(fileName, key) && !OperationAborted;
            } catch (const EDatabaseError &e) {
                dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
            }
        }
    }
    setBusy(false);
    Button9->setEnabled(true);
    if (m_closeWhenIdle) {
        m_closeWhenIdle = false;
        close();
        return false;
    }
    if (imported)
        GetAttrQX(key);
    return imported;
}

int TReport::AskLoadMode(const QString &selectText)
{
    LoadMode = LoadWaiting;
    SelectText->setText(selectText);
    SelectLoadMode->show();
    SelectLoadMode->raise();
    m_waitingLoadMode = true;
    while (LoadMode == LoadWaiting)
        common::PumpWait(50, [] { return LoadMode != LoadWaiting; });
    m_waitingLoadMode = false;
    SelectLoadMode->hide();
    common::ProcessMessages();
    return LoadMode;
}

void TReport::Button17Click()
{
    if (m_waitingLoadMode)
        LoadMode = LoadReplace;
}

void TReport::Button15Click()
{
    if (m_waitingLoadMode)
        LoadMode = LoadFill;
}

void TReport::Button16Click()
{
    if (m_waitingLoadMode)
        LoadMode = LoadAppend;
}

void TReport::Button18Click()
{
    if (m_waitingLoadMode)
        LoadMode = LoadCancel;
}

// ---- busy panel -------------------------------------------------------------------------------

void TReport::StartProgress()
{
    auto anim = std::make_shared<TMult>();
    WaitAnim = anim.get();
    WaitAnimIntf = anim;
    WaitAnimIntf->NextFrame(Image1);
    WProgress->setValue(0);
    WCreate->raise();
    WCreate->show();
    WProgress->show();
    Button11->show();
    GraphArch::AbortRequested = false;
    Timer1->start();
    common::ProcessMessages();
}

void TReport::StopProgress()
{
    GraphArch::AbortRequested = true;
    WCreate->hide();
    W_Current->clear();
    Timer1->stop();
    WaitAnimIntf.reset();
    WaitAnim = nullptr;
    common::ProcessMessages();
}

void TReport::Timer1Timer()
{
    if (GraphArch::AbortRequested) {
        WCreate->hide();
        Timer1->stop();
        WaitAnimIntf.reset();
        WaitAnim = nullptr;
        return;
    }
    if (WaitAnimIntf)
        WaitAnimIntf->NextFrame(Image1);
    WProgress->setValue(qBound(0, GraphArch::ProgressPercent, 100));
}

void TReport::Button11Click()
{
    GraphArch::AbortRequested = true;
}

void TReport::ShowAbortAndStep()
{
    Button11->show();
    W_Current->show();
}

void TReport::ShowProgressBar(bool shown)
{
    if (shown)
        WProgress->setValue(0);
    WProgress->setVisible(shown);
}

void TReport::SetStep(const QString &text)
{
    if (W_Current->text() != text)
        W_Current->setText(text);
}

QString TReport::Step() const
{
    return W_Current->text();
}

void TReport::SetAbortEnabled(bool enabled)
{
    Button11->setEnabled(enabled);
}
