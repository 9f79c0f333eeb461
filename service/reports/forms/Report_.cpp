/*
 * Runs the modal report window: it opens the meter database, loads a chosen meter's data into the
 * fields, takes a report kind, heat system and period, and passes them to that kind's report,
 * diagram or export function. The kinds come as a table of rows, and the kind buttons, the shown
 * controls and the commands follow the row of m_kind. An import or a command runs inside a
 * button's handler while events are still pumped, so m_busy turns other handlers away and
 * m_closeWhenIdle puts off a close until the work has ended. The window is also the host those
 * functions call for settings, progress and abort. StartReport opens the database before the
 * dialog runs, and FormClose saves the fields before it closes the database.
 */
#include "service/reports/forms/Report_.h"
#include "service/reports/forms/GraphArch.h"

#include "common/ConvertText.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/DateTyping.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "common/forms/Mult.h"
#include "service/link/Prot_.h"
#include "service/config/Conf_Formulas.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Columns.h"
#include "service/reports/Report_Meters.h"
#include "service/reports/Report_Period.h"
#include "service/reports/Report_State.h"

#include <QApplication>
#include <QCalendarWidget>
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

#include <algorithm>
#include <string_view>

// StartFromMainWindow fills this on its first call and reuses the window afterwards; the
// destructor sets it back to null, so that the next call builds a new window.
TReport *Report = nullptr;

using namespace Report_;

namespace {

// The report parameters in the order of both choice panels; the curve boxes of a
// group take the same names with "g<k>" ("tatm" for tатм).
const char *const ParamBoxNames[19] = {"Q_", "M1_", "M2_", "M3_", "M1_M2_", "M2_M1_", "V1_", "V2_", "V1_V2_",
                                       "V2_V1_", "t1_", "t2_", "t1_t2_", "t3_", "t4_", "Tatm_", "P1_", "P2_", "P3_"};

QString graphBoxName(int i, int k)
{
    // Index 15 is "Tatm_" in the table, but its curve boxes begin with a small letter: i = 15 with
    // k = 2 gives "tatm_g2", while i = 0 with k = 2 gives "Q_g2".
    const QString base = i == 15 ? QStringLiteral("tatm_") : QString::fromLatin1(ParamBoxNames[i]);
    return base + QLatin1Char('g') + QString::number(k);
}

// The error box: the program's title, the error's own text.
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

// ---- the report kinds ----
// One row per kind, in the order of their buttons; a new kind is a new row.
constexpr TReportKindRow KindRowsOfTheWindow[] = {
    {.Kind = TReportKind::Hourly, .Button = "HReport", .Caption = "Почасовой отчёт",
     .Offered = [](const TMeterChoice &c) { return c.Hourly; },
     .HeatSystems = true, .Title = nullptr, .Period = true, .ShiftTimes = false, .ColumnChoice = true, .CurveChoice = true,
     .Report = &MakeReport, .Graph = &MakeGraph, .Export = &ExportExcell, .ExportCaption = "Экспорт в Excel"},
    {.Kind = TReportKind::Daily, .Button = "DReport", .Caption = "Посуточный отчёт",
     .Offered = [](const TMeterChoice &c) { return c.Daily; },
     .HeatSystems = true, .Title = nullptr, .Period = true, .ShiftTimes = false, .ColumnChoice = true, .CurveChoice = true,
     .Report = &MakeReport, .Graph = &MakeGraph, .Export = &ExportExcell, .ExportCaption = "Экспорт в Excel"},
    {.Kind = TReportKind::Shift, .Button = "Session", .Caption = "Посменный отчёт",
     .Offered = [](const TMeterChoice &c) { return c.Shift; },
     .HeatSystems = true, .Title = nullptr, .Period = true, .ShiftTimes = true, .ColumnChoice = true, .CurveChoice = true,
     .Report = &MakeReport, .Graph = &MakeGraph, .Export = &ExportExcell, .ExportCaption = "Экспорт в Excel"},
    {.Kind = TReportKind::Events, .Button = "Events_", .Caption = "События",
     .Offered = [](const TMeterChoice &c) { return c.Events; },
     .HeatSystems = false, .Title = "События", .Period = true, .ShiftTimes = false, .ColumnChoice = false, .CurveChoice = false,
     .Report = &MakeEventReport, .Graph = &MakeEvGraph, .Export = &ExportTXT, .ExportCaption = "Экспорт в файл TXT"},
};

constexpr int rowsOfKind(std::span<const TReportKindRow> rows, TReportKind kind)
{
    // Counting instead of stopping at the first match lets the caller tell a kind with two rows
    // (2) from a proper one (1), as well as a kind with none (0).
    int n = 0;
    for (const TReportKindRow &r : rows)
        n += r.Kind == kind ? 1 : 0;
    return n;
}

// Every kind has one row.
constexpr bool everyKindHasOneRow(std::span<const TReportKindRow> rows)
{
    // The loop goes over the kinds and not over the rows, because a kind that has no row could not
    // be noticed from the rows.
    for (TReportKind kind : ReportKinds)
        if (rowsOfKind(rows, kind) != 1)
            return false;
    return true;
}

// Every row names what the window shows of it: a button of a name of its own and its
// text; a title from HeadArch (an archive kind) or its own.
constexpr bool everyRowNamed(std::span<const TReportKindRow> rows)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TReportKindRow &r = rows[i];
        // The null test has to come before the name comparison below, since a string_view cannot
        // be built from a null pointer. The earlier rows j have already passed this test when row
        // i is compared with them.
        if (!r.Button || !r.Caption)
            return false;
        // A kind with heat systems gets its title in GetHeadReport, which writes one for archive
        // kinds. A kind without them gets it in kindClick straight from Title, so there Title must
        // not be null.
        if (r.HeatSystems ? !IsArchiveKind(r.Kind) : !r.Title)
            return false;
        // Comparing each row with the earlier ones is enough, as every pair then meets once.
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(rows[j].Button) == std::string_view(r.Button))
                return false;
    }
    return true;
}

static_assert(everyKindHasOneRow(KindRowsOfTheWindow),
              "every report kind needs one row in the report window's KindRowsOfTheWindow");
static_assert(everyRowNamed(KindRowsOfTheWindow),
              "a kind's row needs a button of its own name, its caption, and a title when it has no heat "
              "systems (a kind with heat systems is an archive kind)");

// Every row has its commands: its offer and its report, and Button14's text with its
// export. These are function addresses, and whether one defined in another file is null
// is no constant in every build (under -fsanitize=null GCC lets any such address be
// null), so no static_assert can ask it; test_report_kinds asks it of every kind.
bool everyRowHasItsCommands(std::span<const TReportKindRow> rows)
{
    return std::ranges::all_of(rows, [](const TReportKindRow &r) {
        // Graph may be null, which hides Button7 for the kind. Export may be null too, and
        // ExportCaption is needed just when it is not, because kindClick reads the caption only
        // then.
        return r.Offered && r.Report && (!r.Export || r.ExportCaption);
    });
}

// What is shown for a kind without a row: nothing to press.
constexpr TReportKindRow NoRow{};

} // namespace

// ---- window ---------------------------------------------------------------------------

std::span<const TReportKindRow> TReport::KindRows()
{
    // The table has static storage, so the span stays valid for as long as the program runs.
    return KindRowsOfTheWindow;
}

// Builds the widgets but does not open the database, which StartReport does. The order of the
// build steps matters: Qt stacks a later sibling above an earlier one, and the choice and busy
// panels have to cover the meter rows and the report panel.
TReport::TReport(QWidget *parent, TDM_ *dm, std::span<const TReportKindRow> kinds)
    : QDialog(parent), m_dm(dm ? dm : DM_), m_kinds(kinds)
{
    // Rows handed in by a caller have not gone through the static_asserts above, so they are
    // checked here, in builds where Q_ASSERT is active.
    Q_ASSERT(everyKindHasOneRow(kinds) && everyRowNamed(kinds) && everyRowHasItsCommands(kinds));
    // With neither an argument nor DM_ to use, the window creates a data module of its own.
    // m_ownDm holds the ownership and m_dm just points at the module in use, whichever of the
    // three it is.
    if (!m_dm) {
        m_ownDm = std::make_unique<TDM_>();
        m_dm = m_ownDm.get();
    }
    InstallGraphArch(this);
    setObjectName(QStringLiteral("Report"));
    setWindowTitle(QStringLiteral("Отчёт"));
    setFixedSize(820, 600);
    // The window closes by its close button, and "Выход" leaves the report panel;
    // Escape does neither, so the chosen meter, report kind and period stay.
    fk::keepOnEscape(this);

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

    // The palette is kept before SetWaitStatus can turn the bar red; statusBarBack puts this one
    // back.
    m_statusPalette = StatusBar1->palette();

    Timer1 = fk::named(new QTimer(this), "Timer1");
    // About twenty ticks a second, used for the waiting picture and the progress bar. The timer
    // runs only between StartProgress and hideBusyPanel.
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TReport::Timer1Timer);

    RvSystem1.TitleSetup = QStringLiteral("Параметры печати");
    RvSystem1.TitlePreview = QStringLiteral("Предварительный просмотр");
    RvSystem1.TitleStatus = QStringLiteral("Идёт печать");
    // These three callbacks all end in statusBarBack, so the red waiting bar goes as soon as
    // printing or the preview takes over. They capture the window itself, which is sound because
    // RvSystem1 is its member.
    RvSystem1.OnBeforePrint = [this] { RvSystem1BeforePrint(); };
    RvSystem1.OnAfterPrint = [this] { RvSystem1AfterPrint(); };
    RvSystem1.OnPreviewShow = [this] { RvSystem1PreviewShow(); };
    RvProject1.Engine = &RvSystem1;
}

TReport::~TReport()
{
    // The calendars are destroyed after this body, along with the other child widgets. With the
    // filters removed, their last events no longer go through a window that is half torn down.
    m_begCalendar->removeEventFilter(this);
    m_endCalendar->removeEventFilter(this);
    // The global may point at another window or at none, so it is cleared only when it is this
    // one.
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
    // No type is selected until a meter is loaded. SaveAttr takes index -1 as "keep the stored
    // type".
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
    // The object names do not follow one pattern (the first column is "Abonent", the second
    // "Abonent2", others end in "_1"), so they are listed here and not put together from k.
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
        // Columns are 190 pixels wide with 11 between them: x is 8, 209, 410 and 611, so the last
        // one ends at 801 in a window of 820.
        const int x = 8 + 201 * k;
        m_systemCaption[k] = fk::place<QLabel>(this, QStringLiteral("HeatSystemCaption%1").arg(k + 1),
                                               QRect(x, 96, 190, 18), QStringLiteral("Тепловая система %1").arg(k + 1));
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
    // The single names are second pointers to the same widgets as the arrays. Loops over the heat
    // systems use the arrays, so an array element must not be replaced without its named twin.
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

    buildKindButtons();
    Button9 = button(this, "Button9", QRect(662, 278, 150, 26), QStringLiteral("Открыть файл"));
    connect(Button9, &QPushButton::clicked, this, &TReport::Button9Click);

    // Hidden from the start; DelQX fills it with the table names that the database holds after a
    // meter has been deleted.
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

void TReport::buildKindButtons()
{
    // The i-th button belongs to the i-th row of m_kinds. GetAttrQX and the lookup below index
    // both lists with one counter, so the two must stay the same length and order.
    for (const TReportKindRow &row : m_kinds) {
        QPushButton *b = button(this, row.Button, QRect(), QString::fromUtf8(row.Caption));
        // Disabled until GetAttrQX has loaded a meter and the row's Offered says that the meter
        // has such data.
        b->setEnabled(false);
        // The kind is captured by value, because the handler runs long after the loop variable row
        // has gone.
        connect(b, &QPushButton::clicked, this, [this, kind = row.Kind] { kindClick(kind); });
        m_kindButtons.push_back(b);
    }
    // The kind buttons share the strip left of "Открыть файл", each followed by 6
    // pixels: all as wide when every caption fits so, else each as wide as its caption
    // asks, the rest of the strip shared out.
    const QRect strip(8, 278, 624, 26);
    // The gap is taken off once per button, also after the last: four buttons leave 624 - 24 = 600
    // pixels of room. The lower bound of 1 keeps n usable as a divisor for an empty table.
    const int n = std::max(1, int(m_kindButtons.size())), gap = 6, room = strip.width() - gap * n;
    int widest = 0, asked = 0;
    for (QPushButton *b : m_kindButtons) {
        widest = std::max(widest, b->sizeHint().width());
        asked += b->sizeHint().width();
    }
    // With room for 600 and four buttons, a widest caption of 150 still gives equal buttons of
    // 150. At 170 (680 in all) each button starts from its own width instead.
    const bool even = widest * n <= room;
    // In the uneven case just the remainder is shared: captions asking for 560 of 600 leave 40, so
    // each of four buttons gains 10. When they ask for more than the room, spare stays 0 and does
    // not turn negative.
    const int spare = even ? room : std::max(0, room - asked);
    int x = strip.left();
    for (std::size_t i = 0; i < m_kindButtons.size(); ++i) {
        QPushButton *b = m_kindButtons[i];
        // Taking the difference of two running totals spreads the rounding, so that the shares add
        // up to spare exactly. For spare = 10 and n = 4 the totals are 2, 5, 7, 10 and the shares
        // 2, 3, 2, 3; a plain 10 / 4 would lose two pixels.
        const int share = spare * (int(i) + 1) / n - spare * int(i) / n;
        const int width = (even ? 0 : b->sizeHint().width()) + share;
        b->setGeometry(x, strip.top(), width, strip.height());
        x += width + gap;
    }
    // The named pointers are found by kind and not by position, so the order of the rows can
    // change freely.
    auto buttonOf = [this](TReportKind kind) -> QPushButton * {
        for (std::size_t i = 0; i < m_kinds.size(); ++i)
            if (m_kinds[i].Kind == kind)
                return m_kindButtons[i];
        return nullptr;
    };
    HReport = buttonOf(TReportKind::Hourly);
    DReport = buttonOf(TReportKind::Daily);
    Session = buttonOf(TReportKind::Shift);
    Events_ = buttonOf(TReportKind::Events);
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
    HBeg->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    HBeg->setCalendarPopup(true);
    HEndCaption = fk::place<QLabel>(Hour_report, "HEndCaption", QRect(200, 38, 80, 20), QStringLiteral("Окончание:"));
    HEnd = fk::place<QDateEdit>(Hour_report, "HEnd", QRect(282, 36, 120, 24));
    HEnd->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    HEnd->setCalendarPopup(true);
    // a calendar closing is the user's pick
    m_begCalendar = HBeg->calendarWidget();
    m_endCalendar = HEnd->calendarWidget();
    // QDateEdit has no signal for its popup closing, so eventFilter watches the calendars' show
    // and hide events. calendarWidget() gives a calendar only while the popup is switched on,
    // hence the setCalendarPopup(true) calls above come first.
    m_begCalendar->installEventFilter(this);
    m_endCalendar->installEventFilter(this);
    TimeCaption_ = fk::place<QLabel>(Hour_report, "TimeCaption_", QRect(414, 38, 50, 20), QStringLiteral("Время"));
    TBeg = fk::place<QTimeEdit>(Hour_report, "TBeg", QRect(466, 36, 80, 24));
    TEnd = fk::place<QTimeEdit>(Hour_report, "TEnd", QRect(550, 36, 80, 24));
    TBeg->setDisplayFormat(QStringLiteral("HH:mm"));
    TEnd->setDisplayFormat(QStringLiteral("HH:mm"));
    // a date typed outside the stored period is not taken: the user hears why
    m_refusals = new fk::DateRefusals(this);
    for (QDateEdit *e : {HBeg, HEnd})
        m_refusals->Watch(e);
    for (QTimeEdit *e : {TBeg, TEnd})
        fk::typeable(e);
    SessionLabel = fk::place<QLabel>(Hour_report, "SessionLabel", QRect(642, 38, 50, 20), QStringLiteral("Смена:"));
    SessionEdit = edit(Hour_report, "SessionEdit", QRect(694, 36, 40, 24));
    SessionEdit->setText(QStringLiteral("1"));
    Label1 = fk::place<QLabel>(Hour_report, "Label1", QRect(8, 76, 140, 20), QStringLiteral("Тепловая система №:"));
    TSys_ = fk::place<QComboBox>(Hour_report, "TSys_", QRect(150, 74, 60, 24));
    // The activated signal comes from a user's choice and not from setCurrentIndex, so refilling
    // the list in GetHeadReport does not run TSys_Select.
    connect(TSys_, &QComboBox::activated, this, &TReport::TSys_Select);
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
    connect(Button6, &QPushButton::clicked, this, &TReport::Button6Click);
    connect(Button3, &QPushButton::clicked, this, &TReport::Button3Click);
    connect(Button7, &QPushButton::clicked, this, &TReport::Button7Click);
    connect(Button4, &QPushButton::clicked, this, &TReport::Button4Click);
    connect(Button14, &QPushButton::clicked, this, &TReport::Button14Click);
    connect(Button8, &QPushButton::clicked, this, &TReport::Button8Click);
    // kindClick shows the panel once it has set it up for a kind.
    Hour_report->hide();
}

void TReport::buildChoicePanels()
{
    ParamPanel = fk::place<QFrame>(this, "ParamPanel", QRect(200, 96, 420, 330));
    ParamPanel->setFrameShape(QFrame::Panel);
    // The panel lies over other widgets of the window; without a filled background they would show
    // through it.
    ParamPanel->setAutoFillBackground(true);
    Label3 = fk::place<QLabel>(ParamPanel, "Label3", QRect(10, 6, 200, 20), QStringLiteral("Параметры отчёта:"));
    Label9 = fk::place<QLabel>(ParamPanel, "Label9", QRect(220, 6, 80, 20));
    Form = fk::place<QLabel>(ParamPanel, "Form", QRect(300, 6, 110, 20));
    for (int i = 0; i < 19; ++i) {
        // Ten boxes go in the first column and nine in the second: i = 12 gives column 1, row 2,
        // which is x = 214 and y = 82.
        const int col = i / 10, row = i % 10;
        ParamBoxes[size_t(i)] = fk::place<QCheckBox>(ParamPanel, ParamBoxNames[i],
                                                     QRect(14 + 200 * col, 34 + 24 * row, 180, 22),
                                                     ColumnBoxCaption(i, QString(), QString()));
    }
    Button1 = button(ParamPanel, "Button1", QRect(100, 290, 100, 28), QStringLiteral("Запись"));
    Button5 = button(ParamPanel, "Button5", QRect(220, 290, 100, 28), QStringLiteral("Отмена"));
    connect(Button1, &QPushButton::clicked, this, &TReport::Button1Click);
    connect(Button5, &QPushButton::clicked, this, &TReport::Button5Click);
    ParamPanel->hide();

    GraphPanel = fk::place<QFrame>(this, "GraphPanel", QRect(8, 96, 804, 476));
    GraphPanel->setFrameShape(QFrame::Panel);
    GraphPanel->setAutoFillBackground(true);
    Label10 = fk::place<QLabel>(GraphPanel, "Label10", QRect(10, 6, 300, 20), QStringLiteral("Выбор графиков"));
    QGroupBox *groups[4];
    for (int k = 0; k < 4; ++k) {
        groups[k] = fk::place<QGroupBox>(GraphPanel, QStringLiteral("Graph%1").arg(k + 1),
                                         QRect(8 + 198 * k, 30, 192, 400));
        // At 19 pixels a row the last box starts at 20 + 19 * 18 = 362 and ends at 380, inside the
        // group's height of 400. Another parameter would need a taller group or closer rows.
        for (int i = 0; i < 19; ++i)
            GraphBoxes[size_t(k)][size_t(i)] = fk::place<QCheckBox>(
                groups[k], graphBoxName(i, k + 1), QRect(10, 20 + 19 * i, 170, 18), GraphBoxCaption(i, QString()));
    }
    Graph1 = groups[0], Graph2 = groups[1], Graph3 = groups[2], Graph4 = groups[3];
    Button12 = button(GraphPanel, "Button12", QRect(290, 438, 100, 28), QStringLiteral("Запись"));
    Button13 = button(GraphPanel, "Button13", QRect(410, 438, 100, 28), QStringLiteral("Отмена"));
    connect(Button12, &QPushButton::clicked, this, &TReport::Button12Click);
    connect(Button13, &QPushButton::clicked, this, &TReport::Button13Click);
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
    // The same scale as the percentage that Timer1Timer writes into the bar.
    WProgress->setRange(0, 100);
    WProgress->setTextVisible(false);
    Button11 = button(WCreate, "Button11", QRect(110, 106, 100, 28), QStringLiteral("Прервать"));
    connect(Button11, &QPushButton::clicked, this, &TReport::Button11Click);
    WCreate->hide();

    // This is a plain panel without an event loop of its own. Its buttons store a LoadMode, and
    // AskLoadMode waits for that value.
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
    // The window is created once and kept, so a parent passed in a later call has no effect.
    if (!Report)
        Report = new TReport(parent, DM_);
    Report->StartReport();
}

bool TReport::OpenBase()
{
    DbFileName = DefaultDbFileName;
    // The two parts are joined as they are, with no separator put in between, so BasePath has to
    // end with one.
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
    // When the database does not open, OpenBase has already told the user and the dialog is not
    // run. Otherwise exec() comes back after done(), where FormClose has closed the database
    // again.
    if (OpenBase())
        exec();
}

void TReport::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The fields stay as they are during work, because a running command reads them through
    // Settings.
    if (!m_busy)
        ClearArchPar();
    // what the first report of a session would wait for, done while the window is idle
    QTimer::singleShot(0, this, [] {
        Rave::PrepareFonts();
        dlg::PreparePreview();
    });
}

bool TReport::deferClose()
{
    // False means that nothing is running and the window may close now. Otherwise the work is
    // asked to stop and the close is left to OpenQX or runCommand: their frames are still on the
    // stack, and closing here would shut the database they are using.
    if (!m_waitingLoadMode && !m_busy)
        return false;
    // the panel's "Отмена", or "Прервать"; the window closes once the work ends
    if (m_waitingLoadMode)
        LoadMode = LoadCancel;
    else
        GraphArch::AbortRequested = true;
    m_closeWhenIdle = true;
    return true;
}

void TReport::closeEvent(QCloseEvent *event)
{
    if (deferClose()) {
        // An accepted close event would hide the window in the middle of the work.
        event->ignore();
        return;
    }
    // QDialog answers a close event with reject(), which leads to done(), so FormClose also runs
    // when the window is closed by its close button.
    QDialog::closeEvent(event);
}

void TReport::done(int r)
{
    // Each way of ending the dialog passes through here, including those that send no close event,
    // so the check is repeated.
    if (deferClose())
        return;
    FormClose();
    QDialog::done(r);
}

void TReport::FormClose()
{
    try {
        // This needs the open database and so precedes Close(). A failure is shown, and the
        // closing goes on regardless.
        SaveAttr();
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
    }
    m_dm->Close();
    // The same window object is shown again next time, so it must not come back with the list down
    // and Button2 disabled.
    ListBox1->hide();
    Button2->setEnabled(true);
}

void TReport::mousePressEvent(QMouseEvent *event)
{
    QDialog::mousePressEvent(event);
    // Mouse presses arrive here when no child widget took them, so a click on a free part of the
    // window folds the meter list away.
    FormClick();
}

// ---- the meter list -------------------------------------------------------------------------

void TReport::ClearArchPar()
{
    // NPr is emptied too, which is why GetAttrQX writes the new number after calling this method
    // and not before.
    NPr->clear();
    TypePr->setCurrentIndex(-1);
    for (QLineEdit *e : {Organization, Vers, DtRead, DtBeg, DtEnd})
        e->clear();
    for (int k = 0; k < 4; ++k) {
        for (QLineEdit *e : {m_abonent[k], m_formul[k], m_d1[k], m_gmax[k], m_gmin[k], m_d2[k], m_g2max[k], m_g2min[k]}) {
            e->clear();
            // GetAttrQX hides the fields of heat systems that the meter lacks; an empty window
            // shows all four columns again.
            e->show();
        }
        for (QLabel *l : {m_systemCaption[k], m_d1L[k], m_g1L[k], m_d2L[k], m_g2L[k]})
            l->show();
    }
    for (QPushButton *b : m_kindButtons)
        b->setEnabled(false);
    Hour_report->hide();
    GraphPanel->hide();
}

void TReport::Button2Click()
{
    if (m_busy)
        return;
    // The button stays disabled while the list is down. FormClick, GetAttrQX or the error branch
    // below enables it again.
    Button2->setEnabled(false);
    ListBox1->show();
    ListBox1->raise();
    try {
        // The keys are read before the old items are cleared, so the list is refilled only after a
        // successful read.
        const QStringList keys = MeterKeys(*m_dm);
        ListBox1->clear();
        ListBox1->addItems(keys);
        if (!keys.isEmpty())
            Button10->setEnabled(true);
    } catch (const EDatabaseError &e) {
        ListBox1->hide();
        Button2->setEnabled(true);
        Button10->hide();
        // a database without Config has been cleared; one that cannot be read says why
        if (e.MissingTable() == QLatin1String("Config"))
            dlg::ShowMessage(QStringLiteral("База очищена!"));
        else
            dlg::MessageBox(DatabaseFailure(e, QStringLiteral("список приборов не прочитан")), QStringLiteral("Ошибка"),
                            dlg::MB_OK | dlg::MB_ICONERROR);
    }
}

void TReport::ListBox1Click()
{
    if (m_busy)
        return;
    // Deleting is offered once an entry has been clicked, which also makes that entry the current
    // item Button10Click works on.
    Button10->show();
    Button10->raise();
}

void TReport::ListBox1DblClick()
{
    if (m_busy || !ListBox1->currentItem())
        return;
    // A double click first arrives as a single one, so ListBox1Click has just shown this button.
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
    using GraphArch::Attr;
    TypePr->setEnabled(false);
    for (QLineEdit *e : m_abonent)
        e->setEnabled(false);
    // Clears the previous meter first, so that nothing of it is left beside the new number.
    ClearArchPar();
    NPr->setText(Number);
    TMeterChoice c;
    try {
        c = Report_::GetAttrQX(*m_dm, Number);
    } catch (const EDatabaseError &e) {
        errorBox(DatabaseFailure(e, QStringLiteral("данные прибора №") + Number + QStringLiteral(" не прочитаны")));
    }
    // findText gives -1 for a type that the list does not hold; the box is then empty, and
    // SaveAttr keeps the type from Attr.
    TypePr->setCurrentIndex(TypePr->findText(Attr.DeviceType));
    Organization->setText(Attr.Organization);
    Vers->setText(c.Version);
    DtRead->setText(c.DateRead);
    DtBeg->setText(c.DateHome);
    DtEnd->setText(c.DateEnd);
    for (int k = 0; k < 4; ++k) {
        const auto i = size_t(k);
        m_abonent[i]->setText(Attr.Abonent[i]);
        m_d1[i]->setText(Attr.D1[i]);
        m_gmax[i]->setText(Attr.Gmax[i]);
        m_gmin[i]->setText(Attr.Gmin[i]);
        m_d2[i]->setText(Attr.D2[i]);
        m_g2max[i]->setText(Attr.G2max[i]);
        m_g2min[i]->setText(Attr.G2min[i]);
        m_formul[i]->setText(Attr.FormulaText[i]);
        // The second channel counts only together with a formula. A heat system with a formula but
        // no second channel shows its first diameter and flow limits and hides the D2 and G2
        // fields; one without a formula shows nothing.
        const bool first = c.HasFormula[i], second = first && c.SecondChannel[i];
        for (QWidget *w : std::initializer_list<QWidget *>{m_systemCaption[i], m_formul[i], m_abonent[i], m_d1L[i], m_d1[i],
                                                          m_g1L[i], m_gmax[i], m_gmin[i]})
            w->setVisible(first);
        for (QWidget *w : std::initializer_list<QWidget *>{m_d2L[i], m_d2[i], m_g2L[i], m_g2max[i], m_g2min[i]})
            w->setVisible(second);
    }
    Button2->setEnabled(true);
    // Each row decides from this meter's data whether its button can be pressed.
    for (std::size_t i = 0; i < m_kinds.size(); ++i)
        m_kindButtons[i]->setEnabled(m_kinds[i].Offered(c));
    TypePr->setEnabled(true);
    for (QLineEdit *e : m_abonent)
        e->setEnabled(true);
    GetHeadReport();
    // GetHeadReport returns before it sets a period when the meter has no formulas; this call
    // refreshes the pickers in that case as well.
    GetDateDiap();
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
    // The number is copied, because the item it comes from is deleted further down.
    const QString n = item->text();
    try {
        DelQX(n);
    } catch (const EDatabaseError &e) {
        // After a failed deletion the entry stays in the list, so the user can try again.
        errorBox(e.Message());
        return;
    }
    // NPr is the key that Settings and SaveAttr work with, so it must not go on naming a meter
    // that has been deleted.
    if (n == NPr->text())
        NPr->clear();
    // Deleting a QListWidgetItem also takes it out of its list.
    delete item;
    Button10->hide();
}

// ---- the import ---------------------------------------------------------------------------

void TReport::setBusy(bool busy)
{
    // A repeated call must change nothing: a second setBusy(true) would record the widgets as
    // already disabled, and setBusy(false) would then leave them that way.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_lockedWidgets.clear();
        QList<QWidget *> locked{ListBox1, Button2, Button10};
        for (QPushButton *b : m_kindButtons)
            locked << b;
        locked << QList<QWidget *>{Button9, TSys_, HBeg, HEnd, TBeg, TEnd, Button1, Button12};
        for (QWidget *w : locked) {
            // The state is kept for each widget, since some are disabled for reasons of their own.
            // A kind button that the meter does not offer has to be disabled again afterwards.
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
    // The flag may still be set from earlier work, as StopProgress leaves it true, and the new
    // import must not start out aborted.
    GraphArch::AbortRequested = false;
    OperationAborted = false;
    OpenQX();
}

bool TReport::OpenQX()
{
    // The lock already covers the file dialog, during which events of this window are still
    // handled.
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
            bool incomplete = false;
            ArchImport import(*m_dm, *this);
            try {
                import.Init_Base();
                // An import that the user broke off does not count as done, even if AddToBase
                // returns true. In that case the meter is not loaded below.
                imported = import.AddToBase(fileName, key) && !OperationAborted;
                // Reached only when no exception was thrown. After a database error incomplete
                // stays false, so the user gets the failure text and not a second message.
                incomplete = import.Incomplete();
            } catch (const EDatabaseError &e) {
                dlg::MessageBox(import.FailureText(e, key), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
            }
            // "Прервать" keeps what was written: the user is told what that leaves
            if (incomplete)
                dlg::MessageBox(QStringLiteral("Загрузка прервана. Архив прибора №") + ImportFileName +
                                    QStringLiteral(" в базе данных неполный: загрузите файл ещё раз."),
                                QStringLiteral("Сообщение"), dlg::MB_OK | dlg::MB_ICONWARNING);
        }
    }
    setBusy(false);
    // Button9Click disabled this button before setBusy(true) noted its state, so setBusy(false)
    // has just restored it as disabled. It has to be enabled by hand.
    Button9->setEnabled(true);
    // Carries out a close that deferClose put off. The flag is reset first, or the reused window
    // would close by itself after its next job. The new meter is not loaded, because closing the
    // window also closes the database.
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
    // Set before the panel appears, so that an answer left from an earlier import cannot end the
    // wait at once.
    LoadMode = LoadWaiting;
    SelectText->setText(selectText);
    SelectLoadMode->show();
    SelectLoadMode->raise();
    m_waitingLoadMode = true;
    // The import stands still here while events go on being handled, which is how the click on the
    // panel arrives. PumpWait may come back without an answer, hence the loop around it.
    while (LoadMode == LoadWaiting)
        common::PumpWait(50, [] { return LoadMode != LoadWaiting; });
    // From here on chooseLoadMode takes no more clicks, so the returned mode cannot change behind
    // the import. It also sends a later close request to the abort flag and no longer to this
    // panel.
    m_waitingLoadMode = false;
    SelectLoadMode->hide();
    common::ProcessMessages();
    return LoadMode;
}

void TReport::chooseLoadMode(int mode)
{
    // A click counts only while AskLoadMode is waiting. The value stored here is what ends its
    // loop.
    if (m_waitingLoadMode)
        LoadMode = mode;
}

void TReport::Button17Click()
{
    chooseLoadMode(LoadReplace);
}

void TReport::Button15Click()
{
    chooseLoadMode(LoadFill);
}

void TReport::Button16Click()
{
    chooseLoadMode(LoadAppend);
}

void TReport::Button18Click()
{
    chooseLoadMode(LoadCancel);
}

// ---- busy panel -------------------------------------------------------------------------------

void TReport::StartProgress()
{
    auto anim = std::make_shared<TMult>();
    // WaitAnim is a bare pointer to the object that WaitAnimIntf owns, so it is valid just as long
    // as that one is set; hideBusyPanel drops both together.
    WaitAnim = anim.get();
    WaitAnimIntf = anim;
    WaitAnimIntf->NextFrame(Image1);
    WProgress->setValue(0);
    WCreate->raise();
    WCreate->show();
    WProgress->show();
    Button11->show();
    // Has to come before the timer starts, because Timer1Timer hides the panel on its first tick
    // if the flag is still set.
    GraphArch::AbortRequested = false;
    Timer1->start();
    // The work that follows may not return to the event loop for a while, so the panel is drawn
    // now.
    common::ProcessMessages();
}

void TReport::hideBusyPanel()
{
    WCreate->hide();
    Timer1->stop();
    WaitAnimIntf.reset();
    WaitAnim = nullptr;
}

void TReport::StopProgress()
{
    // The flag also marks the normal end of the work, and it stays true afterwards. Whatever
    // starts next has to clear it first, as StartProgress and Button9Click do.
    GraphArch::AbortRequested = true;
    hideBusyPanel();
    W_Current->clear();
    common::ProcessMessages();
}

void TReport::Timer1Timer()
{
    // Covers "Прервать" as well: the panel goes at the next tick, while the work itself may still
    // be on its way to stopping.
    if (GraphArch::AbortRequested) {
        hideBusyPanel();
        return;
    }
    if (WaitAnimIntf)
        WaitAnimIntf->NextFrame(Image1);
    // QProgressBar ignores a value outside its range, so 104 would leave the bar where it was;
    // clamped, it shows 100.
    WProgress->setValue(qBound(0, GraphArch::ProgressPercent, 100));
}

void TReport::Button11Click()
{
    // This just sets a request. The running work ends in its own time, and setBusy(false) follows
    // after that.
    GraphArch::AbortRequested = true;
}

void TReport::ShowAbortAndStep()
{
    Button11->show();
    W_Current->show();
}

void TReport::ShowProgressBar(bool shown)
{
    // Starts at zero again, so the bar does not appear with the value of the previous step.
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

// ---- attributes ---------------------------------------------------------------------------------

void TReport::SaveAttr()
{
    // The fields are collected first and written in one call. The database has to be open, so
    // FormClose calls this before it closes it.
    TAttrTexts t;
    // a type the list does not hold stays as stored
    t.DeviceType = TypePr->currentIndex() >= 0 ? TypePr->currentText() : GraphArch::Attr.DeviceType;
    t.Organization = Organization->text();
    for (int k = 0; k < 4; ++k) {
        const auto i = size_t(k);
        t.Abonent[i] = m_abonent[i]->text();
        t.D1[i] = m_d1[i]->text();
        t.Gmax[i] = m_gmax[i]->text();
        t.Gmin[i] = m_gmin[i]->text();
        t.D2[i] = m_d2[i]->text();
        t.G2max[i] = m_g2max[i]->text();
        t.G2min[i] = m_g2min[i]->text();
    }
    try {
        Report_::SaveAttr(*m_dm, NPr->text(), t);
    } catch (const EDatabaseError &e) {
        // The error is thrown again with a text that names the meter, and its code and missing
        // table go along unchanged. Callers can therefore show Message() as it is.
        throw EDatabaseError(
            DatabaseFailure(e, QStringLiteral("данные прибора №") + NPr->text() + QStringLiteral(" не сохранены")),
            e.Code(), e.MissingTable());
    }
}

bool TReport::CheckExistsArch(int Kind, int SysNo)
{
    return Report_::CheckExistsArch(*m_dm, Kind, SysNo, NPr->text());
}

// ---- report kinds, heat system and period ------------------------------------------------------

const TReportKindRow &TReport::rowOf(TReportKind kind) const
{
    for (const TReportKindRow &row : m_kinds)
        if (row.Kind == kind)
            return row;
    // NoRow has static storage, so the reference stays valid. Its commands are null, which hides
    // the command buttons and makes their handlers return.
    return NoRow;
}

std::array<std::pair<QPushButton *, bool>, 3> TReport::commandButtons() const
{
    // The one place that says which command buttons the current kind has. kindClick, EnDis_Btn and
    // ShowReportButtons all go by it, so a button without a command is not brought back by any of
    // them.
    const TReportKindRow &row = rowOf(m_kind);
    return {{{Button6, row.Report != nullptr}, {Button7, row.Graph != nullptr}, {Button14, row.Export != nullptr}}};
}

void TReport::kindClick(TReportKind kind)
{
    if (m_busy)
        return;
    const TReportKindRow &row = rowOf(kind);
    // Set before the calls below, because GetHeadReport and GetDateDiap read m_kind to choose the
    // title and the period.
    m_kind = kind;
    try {
        // Edits in the meter's fields are stored before the panel is set up. If that fails the
        // user is told, and the panel still opens.
        SaveAttr();
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
    }
    if (row.HeatSystems) {
        GetHeadReport();
    } else {
        // GetHeadReport does these steps for the kinds with heat systems; the others need them
        // here.
        SessionLabel->hide();
        SessionEdit->hide();
        NArch->setText(QString::fromUtf8(row.Title));
        GetDateDiap();
    }
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, TSys_, FormulSys_, Label2, AbonSys_})
        w->setVisible(row.HeatSystems);
    for (QWidget *w : std::initializer_list<QWidget *>{HBegCaption, HBeg, HEndCaption, HEnd})
        w->setVisible(row.Period);
    for (QWidget *w : std::initializer_list<QWidget *>{TimeCaption_, TBeg, TEnd})
        w->setVisible(row.ShiftTimes);
    Button3->setVisible(row.ColumnChoice);
    Button4->setVisible(row.CurveChoice);
    for (const auto &[b, present] : commandButtons()) {
        b->setVisible(present);
        b->setEnabled(present);
    }
    if (row.Export)
        Button14->setText(QString::fromUtf8(row.ExportCaption));
    // Shown last, when the title, the period and the buttons already fit the chosen kind.
    Hour_report->show();
}

bool TReport::GetHeadReport()
{
    // Hidden for every kind at first; GetDateDiap shows both again when the kind is the shift
    // report.
    SessionLabel->hide();
    SessionEdit->hide();
    if (IsArchiveKind(m_kind))
        NArch->setText(GraphArch::HeadArch[HeadIndex(m_kind)].Title + QStringLiteral(" ведомость"));
    TSys_->clear();
    TSys_->addItems(HeatSystemItems());
    if (TSys_->count() == 0) {
        dlg::ShowMessage(QStringLiteral("Отсутствуют формулы"));
        return false;
    }
    TSys_->setCurrentIndex(0);
    // The list shows numbers from 1 and CurrentHeatSystem counts from 0, so the entry "2" becomes
    // 1. Reading the text and not the index also works when the list skips a number.
    CurrentHeatSystem = TSys_->itemText(0).toInt() - 1;
    GetDateDiap();
    return true;
}

void TReport::TSys_Select(int index)
{
    if (m_busy || index < 0)
        return;
    const int number = TSys_->itemText(index).toInt();
    // toInt gives 0 for a text that is no number, so such an entry is turned away here too. The
    // upper bound keeps the index within the arrays of four below.
    if (number < 1 || number > 4 || !IsArchiveKind(m_kind))
        return;
    // Takes the number counted from 1, as the list shows it, whereas GetDateDiap works with the
    // index counted from 0. Nothing has been changed yet, so a refusal has only the list to set
    // back.
    if (!CheckExistsArch(int(HeadIndex(m_kind)), number)) {
        dlg::ShowMessage(GraphArch::HeadArch[HeadIndex(m_kind)].TableWord + QStringLiteral(" база отсутствует"));
        // the list goes back to the heat system whose period is shown
        TSys_->setCurrentIndex(TSys_->findText(QString::number(CurrentHeatSystem + 1)));
        return;
    }
    CurrentHeatSystem = number - 1;
    FormulSys_->setText(GraphArch::Attr.FormulaText[size_t(CurrentHeatSystem)]);
    AbonSys_->setText(GraphArch::Attr.Abonent[size_t(CurrentHeatSystem)]);
    GetDateDiap();
}

void TReport::GetDateDiap()
{
    using GraphArch::Attr;
    const TReportKind kind = m_kind;
    // Keeps the index inside the arrays of four heat systems.
    const int h = qBound(0, CurrentHeatSystem, 3);
    const QString key = NPr->text();
    // The limits of the previous meter or kind go first. If no range is found below, the pickers
    // are left unlimited and not bound to data that is no longer shown.
    for (QDateEdit *p : {HBeg, HEnd}) {
        p->clearMinimumDate();
        p->clearMaximumDate();
    }
    if (IsArchiveKind(kind)) {
        FormulSys_->setText(Attr.FormulaText[size_t(h)]);
        AbonSys_->setText(Attr.Abonent[size_t(h)]);
    }
    const std::optional<TDateRange> range = DateRange(*m_dm, kind, h, key);
    if (!range)
        return;
    // The dates now shown are read here, before setDateRange, which would move a date lying
    // outside the new limits. PeriodPicked tells PickPeriod whether the user chose those dates.
    const TPeriod p = PickPeriod({HBeg->date(), HEnd->date()}, PeriodPicked, range->First, range->Last);
    // a shift may end at 0:00 after the last day that ends with "24:00"
    const QDate last = kind == TReportKind::Shift ? range->LastEnd : range->Last;
    for (QDateEdit *e : {HBeg, HEnd})
        e->setDateRange(range->First, last);
    HBeg->setDate(p.Beg);
    HEnd->setDate(p.End);
    if (kind != TReportKind::Shift)
        return;
    SessionLabel->show();
    SessionEdit->show();
    QStringList times;
    try {
        times = DayTimes(*m_dm, kind, h, key, HEnd->date());
    } catch (const EDatabaseError &) {
        // The period is already set by now; if the day's times cannot be read, the time fields
        // just keep what they show.
        return;
    }
    // by default the shift is the whole day of the period's end
    if (const std::optional<TShift> s = WholeDayShift(HEnd->date(), times)) {
        HBeg->setDate(s->Beg.Date);
        TBeg->setTime(s->Beg.Time);
        TEnd->setTime(s->End.Time);
        HEnd->setDate(s->End.Date);
    }
}

void TReport::HBegCloseUp()
{
    // Remembered for GetDateDiap, which passes it on when the heat system, the kind or the meter
    // changes.
    PeriodPicked = true;
    if (m_kind == TReportKind::Shift)
        ChangeTimePeriod(1);
}

void TReport::HEndCloseUp()
{
    PeriodPicked = true;
    if (m_kind == TReportKind::Shift)
        ChangeTimePeriod(2);
}

// Which is 1 for the start of the period and 2 for its end. The time beside the picked date is set
// from the times stored for that day; without a suitable one it stays as it is.
void TReport::ChangeTimePeriod(int Which)
{
    QDateEdit *date = Which == 1 ? HBeg : HEnd;
    QTimeEdit *time = Which == 1 ? TBeg : TEnd;
    const QDate day = date->date();
    QStringList times;
    try {
        times = DayTimes(*m_dm, m_kind, qBound(0, CurrentHeatSystem, 3), NPr->text(), day);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
        return;
    }
    const std::optional<TShiftPoint> p = Which == 1 ? ShiftStartOfDay(day, times) : ShiftEndOfDay(day, times);
    if (!p)
        return;
    time->setTime(p->Time);
    // The point can lie on another date than the picked one: a day whose last time is "24:00" ends
    // at 0:00 of the next, so picking the 5th as the end moves the picker to the 6th.
    if (p->Date != day)
        date->setDate(p->Date);
}

bool TReport::eventFilter(QObject *watched, QEvent *event)
{
    const bool beg = watched == m_begCalendar, end = watched == m_endCalendar;
    if (beg || end) {
        // A reference, so that the lines below update the flag of the calendar the event came
        // from.
        bool &open = beg ? m_begCalendarOpen : m_endCalendarOpen;
        if (event->type() == QEvent::Show) {
            open = true;
        } else if (event->type() == QEvent::Hide && open) {
            // A hide counts only after a show has been seen, so one without an opened calendar
            // does not mark the period as picked.
            open = false;
            // after the calendar's date went into the picker
            QTimer::singleShot(0, this, beg ? &TReport::HBegCloseUp : &TReport::HEndCloseUp);
        }
    }
    // The calendar events are only observed here; they go on to their usual handling.
    return QDialog::eventFilter(watched, event);
}

// ---- column and curve panels -------------------------------------------------------------------

void TReport::Button3Click()
{
    // The boxes are filled anew from the stored choice at each opening. That is why Button5Click
    // can drop the user's ticks by just hiding the panel.
    const auto h = size_t(qBound(0, CurrentHeatSystem, 3));
    for (int i = 0; i < ChoiceCount; ++i) {
        QCheckBox *b = ParamBoxes[size_t(i)];
        b->setEnabled(Conf::AvailableParams[h].flag(i) != 0);
        b->setText(ColumnBoxCaption(i, GraphArch::Attr.FormulaText[h], GraphArch::MeterKod));
        b->setChecked(Conf::ReportColumns[h].flag(i) != 0);
    }
    ParamPanel->raise();
    ParamPanel->show();
}

void TReport::Button1Click()
{
    if (m_busy)
        return;
    TChoice checked{};
    for (int i = 0; i < ChoiceCount; ++i)
        checked[size_t(i)] = ParamBoxes[size_t(i)]->isChecked();
    try {
        StoreReportColumns(*m_dm, NPr->text(), qBound(0, CurrentHeatSystem, 3), checked);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
        // The panel stays open after a failed write, so the ticks are not lost and can be stored
        // again.
        return;
    }
    ParamPanel->hide();
}

void TReport::Button5Click()
{
    ParamPanel->hide();
}

void TReport::Button4Click()
{
    QGroupBox *groups[4] = {Graph1, Graph2, Graph3, Graph4};
    // Unlike the column panel, this one shows all four heat systems together, and Button12Click
    // stores them in one call.
    for (int k = 0; k < 4; ++k) {
        const auto h = size_t(k);
        groups[k]->setTitle(GraphArch::Attr.FormulaText[h]);
        for (int i = 0; i < ChoiceCount; ++i) {
            QCheckBox *b = GraphBoxes[h][size_t(i)];
            b->setEnabled(GraphArch::ParamFlags[h][size_t(i)] != 0);
            b->setChecked(GraphArch::GraphFlags[h][size_t(i)] != 0);
            b->setText(GraphBoxCaption(i, GraphArch::Attr.FormulaText[h]));
        }
    }
    GraphPanel->raise();
    GraphPanel->show();
}

void TReport::Button12Click()
{
    if (m_busy)
        return;
    std::array<TChoice, 4> checked{};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < ChoiceCount; ++i)
            checked[size_t(k)][size_t(i)] = GraphBoxes[size_t(k)][size_t(i)]->isChecked();
    ParamPanel->hide();
    try {
        StoreGraphFlags(*m_dm, NPr->text(), checked);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
        // As with the columns, a failed write leaves the panel and its ticks on the screen.
        return;
    }
    GraphPanel->hide();
}

void TReport::Button13Click()
{
    GraphPanel->hide();
}

// ---- report commands ----------------------------------------------------------------------------

void TReport::runCommand(const std::function<void(TReportHost &)> &command)
{
    if (m_busy)
        return;
    // From here the handlers that could change the meter, kind or period are locked, because the
    // command may let events through while it runs.
    setBusy(true);
    try {
        // Database and conversion errors end here as a message, so the unlocking and the put-off
        // close below still take place.
        command(*this);
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
    } catch (const common::EConvertError &e) {
        errorBox(ConvertText::Of(e));
    }
    // Has to precede close(): while m_busy is set, deferClose would only put the close off once
    // more.
    setBusy(false);
    if (m_closeWhenIdle) {
        m_closeWhenIdle = false;
        close();
    }
}

bool TReport::periodInOrder()
{
    // a kind without the pickers reads no period
    if (!rowOf(m_kind).Period)
        return true;
    // A refused date is not in the picker, so the command would run for another period than the
    // one typed. The user is told and the command does not start.
    if (m_refusals->Tell())
        return false;
    // Equal dates are in order and make a period of one day.
    if (HEnd->date() >= HBeg->date())
        return true;
    dlg::ShowMessage(QStringLiteral("Дата начала больше даты окончания"));
    return false;
}

void TReport::Button6Click()
{
    const auto report = rowOf(m_kind).Report;
    // periodInOrder comes last because it can open a message; a kind without the command or a busy
    // window is passed over silently.
    if (!report || m_busy || !periodInOrder())
        return;
    runCommand(report);
}

void TReport::Button14Click()
{
    const auto exportTo = rowOf(m_kind).Export;
    if (!exportTo || m_busy || !periodInOrder())
        return;
    runCommand(exportTo);
}

void TReport::Button7Click()
{
    const auto graph = rowOf(m_kind).Graph;
    if (!graph || m_busy || !periodInOrder())
        return;
    runCommand([this, graph](TReportHost &host) {
        SetWaitStatus(true);
        // setBusy does not lock the command, parameter and "Выход" buttons, so they are disabled
        // separately while the diagram is up.
        EnDis_Btn(false);
        common::ProcessMessages();
        // the status bar and the buttons come back whatever the diagram did
        struct Restore
        {
            TReport *w;
            ~Restore()
            {
                w->SetWaitStatus(false);
                w->EnDis_Btn(true);
            }
        } restore{this};
        // If this throws, Restore runs before runCommand catches the error, so the message appears
        // over a window that is already back to normal.
        graph(host);
    });
}

void TReport::Button8Click()
{
    if (m_busy)
        return;
    // Only the panel is left: the meter stays loaded and the window open, with its fields stored
    // as when the window closes.
    Hour_report->hide();
    try {
        SaveAttr();
    } catch (const EDatabaseError &e) {
        errorBox(e.Message());
    }
}

void TReport::statusBarBack()
{
    StatusBar1->setPalette(m_statusPalette);
    StatusBar1->setAutoFillBackground(false);
    StatusPanel0->clear();
    common::ProcessMessages();
}

void TReport::RvSystem1BeforePrint()
{
    statusBarBack();
}

void TReport::RvSystem1AfterPrint()
{
    statusBarBack();
}

void TReport::RvSystem1PreviewShow()
{
    statusBarBack();
}

// ---- what the report commands use of the window --------------------------------------------------

TReportSettings TReport::Settings() const
{
    // A snapshot taken at the moment of the call; later changes in the fields do not reach a
    // command that already holds it.
    TReportSettings s;
    s.Kind = m_kind;
    s.Key = NPr->text();
    s.PeriodBeg = HBeg->date();
    s.PeriodEnd = HEnd->date();
    s.ShiftBeg = TBeg->time();
    s.ShiftEnd = TEnd->time();
    s.ShiftNo = SessionEdit->text();
    s.DeviceType = TypePr->currentText();
    s.Organization = Organization->text();
    for (int k = 0; k < 4; ++k) {
        const auto i = size_t(k);
        s.Abonent[i] = m_abonent[i]->text();
        s.D1[i] = m_d1[i]->text();
        s.Gmax[i] = m_gmax[i]->text();
        s.Gmin[i] = m_gmin[i]->text();
        s.D2[i] = m_d2[i]->text();
        s.G2max[i] = m_g2max[i]->text();
        s.G2min[i] = m_g2min[i]->text();
    }
    return s;
}

void TReport::SetWaitStatus(bool waiting, const QString &text)
{
    if (!waiting) {
        statusBarBack();
        return;
    }
    // Starts from the palette kept by the constructor and not from the bar's current one, so
    // repeated calls do not build on each other.
    QPalette p = m_statusPalette;
    p.setColor(QPalette::Window, QColor(255, 0, 0));
    StatusBar1->setPalette(p);
    // Without it the bar would not paint its Window colour and the red would not be seen.
    StatusBar1->setAutoFillBackground(true);
    QFont f = StatusBar1->font();
    f.setBold(true);
    StatusBar1->setFont(f);
    StatusPanel0->setText(text);
}

void TReport::EnDis_Btn(bool Enable)
{
    for (QPushButton *b : {Button3, Button4, Button8})
        b->setEnabled(Enable);
    // Enabling must not bring in a command that the kind lacks: for a kind without an export
    // Button14 stays disabled even when Enable is true.
    for (const auto &[b, present] : commandButtons())
        b->setEnabled(Enable && present);
    common::ProcessMessages();
}

void TReport::ShowReportButtons(bool shown)
{
    Button8->setVisible(shown);
    // Button7 is passed over, so the diagram button keeps the visibility kindClick gave it. The
    // others come back only if the kind has their command.
    for (const auto &[b, present] : commandButtons())
        if (b != Button7)
            b->setVisible(shown && present);
}

void TReport::BringToFront()
{
    // raise() only changes the stacking order; activateWindow() also asks for the keyboard focus.
    raise();
    activateWindow();
}

void TReport::ShowStepAndAbort(bool step, bool abort)
{
    W_Current->setVisible(step);
    Button11->setVisible(abort);
}
