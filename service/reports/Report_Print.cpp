/*
 * Reads an archive period, lays it out on pages and runs the finished report. MakeReport locks the
 * window's buttons and calls BuildAndRunReport, which takes rows from TReportRows, passes each
 * block through ComputeBlock and then lets a TArchLayout draw head, rows and totals. An hourly
 * report repeats this for each day on a fresh page; daily and shift reports are one block. The
 * layout draws through the global RavePageTable and prints the globals Total, TimeBalance and
 * GraphArch::Attr, so these must be filled before it starts. RunBuiltReport executes the result
 * and then releases it.
 */
#include "service/reports/Report_Print.h"

#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Report.h"
#include "service/reports/Report_Bottom.h"
#include "service/reports/Report_Period.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_State.h"
#include "service/reports/Tables.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Report_ {

// The page being drawn and those before it, shared by PageLabel and the layout. It holds pointers
// into the project's report, so it is reset before DropMadeReports wherever that is called here.
TRavePageTable RavePageTable;
bool ReportLandscape = false;
QString ReportDayText;

void GiveBackMemory()
{
#ifdef __GLIBC__
    // the pages of a long report are many small blocks: freed, they stay with the
    // allocator unless given back
    malloc_trim(0);
#endif
}

void ReleaseReport(Rave::TRvProject &project)
{
    // The count is a plain number and outlives the report; Pages and RaveReport point to what
    // DropMadeReports is about to drop, so they must not be kept.
    const int pages = RavePageTable.PageCount;
    RavePageTable = TRavePageTable();
    RavePageTable.PageCount = pages;
    project.DropMadeReports();
    GiveBackMemory();
}

// Executes a report whose pages are all laid out, showing progress while they are written, then
// releases it. The report must not be used after this call.
void RunBuiltReport(TReportHost &host, const Rave::TRaveReport &report)
{
    Rave::TRvSystem &engine = host.PrintSystem();
    bool panel = false;
    // The progress panel is opened by the first call, not before Execute, so a run that writes no
    // page never shows it. Returning false asks the engine to stop.
    engine.OnPageWritten = [&](int written, int pages) {
        if (!panel) {
            panel = true;
            host.StartProgress();
            host.ShowStepAndAbort(true, true);
        }
        // once every page is painted the file is put in place: too late to stop
        if (written < pages && StopRequested())
            return false;
        // With 3 of 12 pages written this is 25 percent and the text names page 4; with 12 of 12,
        // std::min keeps the text at 12. A count of 0 would divide by zero, hence the fixed 100.
        GraphArch::ProgressPercent = pages > 0 ? written * 100 / pages : 100;
        // the page now being written (the last one once all are)
        host.SetStep(QStringLiteral("Страница %1 из %2").arg(std::min(written + 1, pages)).arg(pages));
        return true;
    };
    // The callback refers to this function's locals by reference, so it must not stay in the
    // engine after the return. A destructor removes it on an exception from Execute too.
    struct Unhook
    {
        Rave::TRvSystem &engine;
        ~Unhook() { engine.OnPageWritten = nullptr; }
    } unhook{engine};
    engine.Execute(report);
    if (panel)
        host.StopProgress();
    // shown, printed, written (the PDF made whole in memory, on the writing thread's
    // own heap) or not run at all: the report and what it took go back to the system
    ReleaseReport(host.ReportProject());
}

void ResetPrint()
{
    RavePageTable = TRavePageTable();
    ReportLandscape = false;
    ReportDayText.clear();
}

void TRavePageTable::Start(Rave::TRaveReport *report)
{
    RaveReport = report;
    // The table begins with the page the report already has; the others are made by Page() when
    // the layout reaches them.
    Pages.assign(1, report->FirstPage());
    PageIndex = 0;
    PageCount = 1;
    PageHeight = float(report->FirstPage()->PageHeight);
}

// Gives the page at PageIndex, making pages until there is one. Moving on is therefore just a step
// of PageIndex: the next element drawn creates the page. Start must have run, since the loop reads
// Pages.back().
Rave::TRavePage *TRavePageTable::Page()
{
    while (int(Pages.size()) <= PageIndex) {
        // the layout never returns to a page it left: the last one is complete
        Pages.back()->Pack();
        Rave::TRavePage *p = RaveReport->CreatePage();
        p->ReserveLike(*Pages.back());
        // The orientation comes from the first page, so a switch to landscape has to be made
        // before a second page exists.
        p->setOrientation(Pages.front()->Orientation());
        // Links the pages in order, each one to the page made after it.
        Pages.back()->GotoPage = p;
        Pages.push_back(p);
    }
    // PageCount only grows here, and ReleaseReport keeps it when the pages themselves are gone.
    PageCount = std::max(PageCount, int(Pages.size()));
    return Pages[std::size_t(PageIndex)];
}

void PageLabel(float x, float y)
{
    // the text of Conf::TRepText, its total of pages added when printed
    RavePageTable.Page()->AddText(QStringLiteral("Страница %1 из ").arg(RavePageTable.PageIndex + 1), x, y, 8, false,
                                  true);
}

namespace {

using common::Format;

// ---- columns ----

enum TGroup { gNone, gMass, gVolume, gSpeed, gTemp, gPress };
// Negative because the TRowColumn values serve as array indexes and bit numbers: Col must be
// compared with ccTime before it is used as either.
enum : int { ccTime = -1 };

// One printed column. Neighbours with the same Group share a heading box in TableHead. Width and
// SymbolX are in the page's own units, SymbolX being measured from the column's left edge.
struct TColumn
{
    int Col;            // TRowColumn, or ccTime
    float Width;
    TGroup Group;
    QString Symbol;
    float SymbolX;
    QStringList Captions;   // own captions (no group), or a lone member's
};

// The columns of heat system h in print order, which is the order of the add calls. TableHead
// joins only neighbours, so members of a group must be added next to each other. CountZise, the
// head, the rows and the totals all walk this list, which is what keeps them aligned. The time and
// error columns are there whatever was chosen.
std::vector<TColumn> shownColumns(int h, TReportKind kind)
{
    const Conf::TParams &c = Conf::ReportColumns[std::size_t(h)];
    const bool sp = IsSpeeds(h), p = IsMeterP();
    const QString tempCap = QStringLiteral("Темпер"), tempCapP = QStringLiteral("Темпеp"), deg = QStringLiteral(",гр.C");
    std::vector<TColumn> out;
    const bool daily = kind == TReportKind::Daily;
    out.push_back({ccTime, 0.44f, gNone, QString(), 0, {daily ? QStringLiteral("Дата") : QStringLiteral("Время")}});
    auto add = [&](int col, bool when, float w, TGroup g, const QString &sym, float sx, const QStringList &caps) {
        // A column needs both its own condition, when, and the user's choice for this heat system.
        if (when && c.flag(col))
            out.push_back({col, w, g, sym, sx, caps});
    };
    const QStringList mass{QStringLiteral("Масса,"), QStringLiteral("Тонн")};
    const QStringList vol{QStringLiteral("Объём,"), QStringLiteral("м3")};
    add(rcQ, true, 0.73f, gNone, QStringLiteral("Q"), 0.36f, {QStringLiteral("Тепло, Гкал")});
    add(rcM1, true, 0.73f, gMass, QStringLiteral("M1"), 0.2f, mass);
    add(rcM2, !sp, 0.73f, gMass, QStringLiteral("M2"), 0.2f, mass);
    add(rcM3, !sp, 0.73f, gMass, QStringLiteral("M3"), 0.2f, mass);
    add(rcV1, true, 0.73f, gVolume, QStringLiteral("V1"), 0.2f, vol);
    add(rcV2, !sp, 0.73f, gVolume, p ? QStringLiteral("V1н") : QStringLiteral("V2"), 0.2f, vol);
    add(rcM1_M2, true, 0.73f, gNone, QStringLiteral("M1-M2"), 0.2f, {QStringLiteral("Подпитка,"), QStringLiteral("Тонн")});
    add(rcM2_M1, true, 0.73f, gNone, QStringLiteral("M2-M1"), 0.2f, {QStringLiteral("Подмес,"), QStringLiteral("Тонн")});
    add(rcV1_V2, true, 0.73f, gNone, QStringLiteral("V1-V2"), 0.2f, {QStringLiteral("Подпитка,"), QStringLiteral("м3")});
    add(rcV2_V1, true, 0.73f, gNone, QStringLiteral("V2-V1"), 0.2f, {QStringLiteral("Подмес,"), QStringLiteral("м3")});
    // On a system with speeds the fields V2, M2 and M3 are shown as v_1, v_2 and v_3, in a group
    // of their own. The earlier lines for the same fields are switched off by !sp, so a field is
    // never listed twice.
    add(rcV2, sp, 0.71f, gSpeed, QStringLiteral("v_1"), 0.2f, {});
    add(rcM2, sp, 0.71f, gSpeed, QStringLiteral("v_2"), 0.2f, {});
    add(rcM3, sp, 0.71f, gSpeed, QStringLiteral("v_3"), 0.2f, {});
    add(rct1, true, 0.41f, gTemp, QStringLiteral("t1"), 0.2f, {tempCap, deg});
    add(rct2, true, 0.41f, gTemp, p ? QStringLiteral("tk") : QStringLiteral("t2"), 0.2f, {tempCapP, deg});
    add(rct1_t2, true, 0.41f, gTemp, p ? QStringLiteral("t1-tk") : QStringLiteral("t1-t2"), 0.1f, {tempCapP, deg});
    add(rct3, true, 0.41f, gTemp, QStringLiteral("t3"), 0.2f, {tempCap, deg});
    add(rct4, true, 0.41f, gTemp, QStringLiteral("t4"), 0.2f, {tempCap, deg});
    add(rctatm, true, 0.41f, gTemp, QStringLiteral("tатм"), 0.1f, {tempCap, deg});
    add(rcP1, true, 0.41f, gPress, QStringLiteral("P1"), 0.15f, {QStringLiteral("Давл.,"), QStringLiteral("атм")});
    add(rcP2, true, 0.41f, gPress, p ? QStringLiteral("Pk") : QStringLiteral("P2"), 0.15f, {QStringLiteral("Давл.,"), QStringLiteral("атм.")});
    add(rcP3, true, 0.41f, gPress, QStringLiteral("P3"), 0.15f, {QStringLiteral("Давл.,"), QStringLiteral("атм.")});
    add(rcTp, true, 0.44f, gNone, QStringLiteral("Tp"), 0.15f, {QStringLiteral("Нараб.,"), QStringLiteral("час")});
    out.push_back({rcErrors, 0.56f, gNone, QString(), 0, {QStringLiteral("Класси-"), QStringLiteral("фикация"), QStringLiteral("ошибок")}});
    return out;
}

bool isMeter(int col)   // a column written through PrintMeas
{
    // Counts on the TRowColumn values from rcQ to rcV2_V1 standing together; a column inserted
    // between them would be formatted by PrintMeas.
    return col >= rcQ && col <= rcV2_V1;
}

// A value cell's width: Format's "%13s", "%10s", "%12s" and "%5s", padded on the
// left, never cut; a stored " ---- " takes the column's width, a number the width
// of its kind (Tp always 5).
int cellWidth(const TColumn &c, bool speed)
{
    return c.Col == rcQ ? 13 : speed ? 10 : isMeter(c.Col) ? 12 : 5;
}
int numberWidth(const TColumn &c, bool speed)
{
    return c.Col == rcTp ? 5 : cellWidth(c, speed);
}
// Format's "%0.Nf" of a column not written through PrintMeas.
int cellDecimals(const TColumn &c)
{
    // Working time and pressures get two decimals, the others that come here one: in a width of 5
    // a pressure of 5.1 is " 5.10" and a temperature of 65 is " 65.0".
    return c.Col == rcTp || (c.Col >= rcP1 && c.Col <= rcP3) ? 2 : 1;
}

// The general route to a cell's text. quickCell must give the same characters for the cells it
// takes on, so a change of width or decimals has to reach both; they share cellWidth, numberWidth
// and cellDecimals for that.
QString cellText(const TColumn &c, const QString &stored, bool speed)
{
    if (c.Col == rcErrors)
        return stored;
    if (stored == NoValue)
        return stored.rightJustified(cellWidth(c, speed));
    const double v = common::StrToFloat(stored);
    const QString t = isMeter(c.Col) ? PrintMeas(float(v)) : common::FloatToStrFixed(v, cellDecimals(c));
    return t.rightJustified(numberWidth(c, speed));
}

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// ---- one report's layout ----

class TArchLayout
{
public:
    TArchLayout(const TReportBlock &block, const TReportSettings &settings, int h)
        : m_block(block), m_settings(settings), m_h(h), m_cols(shownColumns(h, settings.Kind))
    {
        const QChar sep = common::DecimalSeparator();
        // The quick routes write Latin-1 bytes with a one-byte separator; 0 switches them off, and
        // the texts are then made by Format and cellText.
        m_sep = sep.unicode() < 0x80 ? char(sep.unicode()) : 0;
    }

    void Report(Rave::TRvProject &project);
    bool Aborted() const { return m_aborted; }

private:
    Rave::TRavePage *page() { return RavePageTable.Page(); }
    // the elements of Conf::TRepText, TRepRect and TRepLine, placed as values
    void text(const QString &t, float x, float y, quint8 bold = 0) { page()->AddText(t, x, y, 8, bold == 1); }
    void rect(float x, float y, float w, float hgt) { page()->AddRectangle(x, y, w, hgt); }
    void vline(float x, float y, float hgt) { page()->AddLine(x, y, 0, hgt); }
    void breakPage(float &Y)
    {
        // Only the index moves here; the page itself is made by the Page() call inside PageLabel.
        // The new page starts with its number at 0.25, and rows go on from 0.4 without a repeated
        // table head.
        ++RavePageTable.PageIndex;
        Y = 0.25f;
        PageLabel(6.27f, Y);
        Y += 0.15f;
    }
    bool speed(const TColumn &c) const { return c.Group == gSpeed; }
    // Format's "%<width>.<decimals>f" of a single, followed by tail.
    QString fixed(float v, int width, int decimals, QLatin1StringView tail = {}) const
    {
        char digits[common::FixedTextRoom];
        // A negative length means the quick conversion did not take the value, and Format makes
        // the text instead. Padding is applied before tail is added, so tail comes on top of
        // width: 3.5 with width 5, two decimals and " +" is " 3.50 +".
        const int n = m_sep ? common::FixedOfFloat(v, decimals, m_sep, digits) : -1;
        if (n < 0)
            return Format(QStringLiteral("%%1.%2f").arg(width).arg(decimals) + tail, {double(v)});
        return QString::fromLatin1(digits, n).rightJustified(width) + tail;
    }

    void TableHead(float &Y, float &X);
    void TableBody(float &Y, float &X);
    void TableBodyString(int row, float &Y, float &X);
    // A value cell's text as cellText makes it, in Latin-1 into out; its length, or
    // -1 where cellText makes it (error letters, a text read no number when the row
    // was read, a separator outside ASCII, a value beyond FloatToStrFixed's quick
    // route).
    int quickCell(const TColumn &c, const TReportRow &r, const QString &stored, char *out) const;
    void TableBottom(float &Y, float &X);

    // Both are references: the block and the settings must outlive the layout. The block is
    // refilled by the next TReportRows::Block call, so a layout serves one day only.
    const TReportBlock &m_block;
    const TReportSettings &m_settings;
    int m_h;
    std::vector<TColumn> m_cols;
    char m_sep = 0;   // the decimal separator when it is ASCII
    bool m_aborted = false;
};

// Draws the head from left to right, one column or one group at a time. X ends at the table's
// right edge and Y just below the head.
void TArchLayout::TableHead(float &Y, float &X)
{
    X = 0.63f;
    std::size_t i = 0;
    while (i < m_cols.size()) {
        const TColumn &c = m_cols[i];
        if (c.Group == gNone) {
            rect(X, Y, c.Width, 0.47f);
            // Wide columns get a larger left inset, narrow ones need the room for their text.
            const float cx = c.Width > 0.7f ? 0.1f : 0.03f;
            if (c.Col == ccTime) {
                text(c.Captions.value(0), X + 0.03f, Y + 0.3f);
            } else {
                for (int l = 0; l < c.Captions.size(); ++l)
                    text(c.Captions[l], X + cx, Y + 0.05f + 0.14f * float(l));
                if (!c.Symbol.isEmpty())
                    text(c.Symbol, X + c.SymbolX, Y + (c.Col == rcTp ? 0.33f : 0.31f));
            }
            X += c.Width;
            ++i;
            continue;
        }
        // j runs to the first column of another group, so i up to j is one run of neighbours and w
        // their joint width.
        std::size_t j = i;
        float w = 0;
        while (j < m_cols.size() && m_cols[j].Group == c.Group)
            w += m_cols[j++].Width;
        const int n = int(j - i);
        // A lone mass, volume, temperature or pressure column is drawn as one box with its own
        // captions. Speeds take the group heading even when alone, because their Captions are
        // empty.
        if (n >= 2 || c.Group == gSpeed) {
            // The heading box of 0.26 and the symbol boxes of 0.21 add up to 0.47, the height of
            // an ungrouped column, so the bottom edges meet.
            rect(X, Y, w, 0.26f);
            QString cap;
            float cx = 0;
            switch (c.Group) {
            case gMass: cap = QStringLiteral("Масса, Тонн"); cx = 0.38f; break;
            case gVolume: cap = QStringLiteral("Объём, м3"); cx = 0.38f; break;
            case gSpeed: cap = QStringLiteral("Скор.,м/с"); cx = float(n) * 0.15f; break;
            case gTemp:
                cap = n == 2 ? QStringLiteral("Темпер.,гр.C") : QStringLiteral("Температура,гр.C");
                // The inset grows with the number of columns to keep the caption near the middle:
                // two temperatures give 0.04 with the short caption, four give 0.2 with the long
                // one.
                cx = float(n) * (n == 2 ? 0.02f : 0.05f);
                break;
            case gPress: cap = QStringLiteral("Давление,атм."); cx = float(n) * 0.01f; break;
            default: break;
            }
            text(cap, X + cx, Y + 0.05f);
            for (std::size_t k = i; k < j; ++k) {
                rect(X, Y + 0.26f, m_cols[k].Width, 0.21f);
                text(m_cols[k].Symbol, X + m_cols[k].SymbolX, Y + 0.31f);
                X += m_cols[k].Width;
            }
        } else {
            rect(X, Y, c.Width, 0.47f);
            const float cx = c.Width > 0.7f ? 0.1f : 0.03f;
            text(c.Captions.value(0), X + cx, Y + 0.05f);
            text(c.Captions.value(1), X + cx, Y + 0.19f);
            text(c.Symbol, X + c.SymbolX, Y + 0.31f);
            X += c.Width;
        }
        i = j;
    }
    Y += 0.47f;
}

namespace {

// src right-justified in width characters (never cut) into out; its length.
int justify(const char *src, int n, int width, char *out)
{
    // Text longer than width gets no padding and is kept whole, so out must have room for the
    // larger of n and width.
    const int pad = std::max(0, width - n);
    std::memset(out, ' ', std::size_t(pad));
    std::memcpy(out + pad, src, std::size_t(n));
    return pad + n;
}

// v (0 … 99) in two digits.
void twoDigitsInto(int v, char *out)
{
    out[0] = char('0' + v / 10);
    out[1] = char('0' + v % 10);
}

// A stored time "h:mm" or "hh:m": hours and minutes; false for any other text.
bool plainTime(const QString &t, int &h, int &m)
{
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // One or two characters are needed on each side of the colon. "7:5" passes and is printed
    // "07:05"; "7:00:00" fails and is split by the slower route in TableBodyString. The limit of
    // two digits also keeps the values within what twoDigitsInto can write.
    if (colon < 1 || colon > 2 || t.size() - colon - 1 < 1 || t.size() - colon - 1 > 2)
        return false;
    int parts[2] = {0, 0};
    for (qsizetype i = 0, p = 0; i < t.size(); ++i) {
        if (i == colon) {
            p = 1;
            continue;
        }
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        parts[p] = parts[p] * 10 + (c - u'0');
    }
    h = parts[0];
    m = parts[1];
    return true;
}

} // namespace

// Handles the usual cell without building a QString. A return of -1 is no error: TableBodyString
// then asks cellText for the same cell.
int TArchLayout::quickCell(const TColumn &c, const TReportRow &r, const QString &stored, char *out) const
{
    if (m_sep == 0 || c.Col == rcErrors)
        return -1;
    // The literal has to remain the Latin-1 form of NoValue, since cellText pads the stored text
    // itself. Its 6 characters exceed the width of 5 of the narrow columns and are then kept
    // whole.
    if (stored == NoValue)
        return justify(" ---- ", 6, cellWidth(c, speed(c)), out);
    // The shift binds tighter than &, so this tests bit c.Col of Numbers, set for the columns
    // whose text was read as a number. Without it Number must not be used.
    if (!(r.Numbers >> c.Col & 1u))
        return -1;
    const double v = r.Number[std::size_t(c.Col)];
    char digits[common::FixedTextRoom];
    const QByteArrayView sep(&m_sep, 1);
    int n;
    if (isMeter(c.Col)) {
        n = PrintMeasInto(float(v), m_sep, digits);
    } else {
        const int decimals = cellDecimals(c);
        // The stored digits are tried first; when that route declines, the value already read into
        // Number is formatted instead.
        n = common::FixedOfText(stored, decimals, m_sep, digits);
        if (n < 0)
            n = common::FloatToStrFixedUtf8(v, decimals, sep, digits);
    }
    return n < 0 ? -1 : justify(digits, n, numberWidth(c, speed(c)), out);
}

// Draws one row and moves Y down by its height of 0.15. Each cell is tried in Latin-1 first, and n
// stays negative when the QString route has to make the text.
void TArchLayout::TableBodyString(int row, float &Y, float &X)
{
    X = 0.63f;
    const TReportRow &r = m_block.Rows[std::size_t(row)];
    // Holds a full digits buffer or a padded cell, whichever is longer; the widest column is 13
    // characters, so the extra 16 cover the padding.
    char cell[common::FixedTextRoom + 16];
    // a row stays on its page
    Rave::TRavePage *const p = page();
    const bool daily = m_settings.Kind == TReportKind::Daily;
    for (const TColumn &c : m_cols) {
        p->AddLine(X, Y, 0, 0.15f);
        int n = -1;
        if (c.Col == ccTime) {
            int a = 0, b = 0;
            if (daily) {
                a = r.Date.day();
                b = r.Date.month();
                // QDate gives 0 for the day and month of an invalid date, so such a row is printed
                // "00.00" by this route.
                n = a >= 0 && b >= 0 ? 5 : -1;
            } else {
                n = plainTime(r.Time, a, b) ? 5 : -1;
            }
            if (n > 0) {
                twoDigitsInto(a, cell);
                cell[2] = daily ? '.' : ':';
                twoDigitsInto(b, cell + 3);
            }
        } else {
            n = quickCell(c, r, m_block.text(row, c.Col), cell);
        }
        if (n >= 0) {
            p->AddText(QLatin1StringView(cell, n), X + 0.1f, Y + 0.02f, 8, false);
        } else {
            QString t;
            if (c.Col == ccTime) {
                if (daily) {
                    t = twoDigits(r.Date.day()) + QLatin1Char('.') + twoDigits(r.Date.month());
                } else {
                    // Only the first two parts count, and a text without a colon gets the minutes
                    // "0": "7:00:00" and "7" both become "07:00".
                    const QStringList parts = r.Time.split(QLatin1Char(':'));
                    t = twoDigits(common::StrToInt(parts.value(0))) + QLatin1Char(':') +
                        twoDigits(common::StrToInt(parts.value(1, QStringLiteral("0"))));
                }
            } else {
                t = cellText(c, m_block.text(row, c.Col), speed(c));
            }
            p->AddText(t, X + 0.1f, Y + 0.02f, 8, false);
        }
        X += c.Width;
    }
    // Each cell draws only its left border; this line closes the row on the right.
    p->AddLine(X, Y, 0, 0.15f);
    Y += 0.15f;
}

// Draws the run of rows that CheckRecords picks from the block, which need not be the whole block.
void TArchLayout::TableBody(float &Y, float &X)
{
    const TRun run = CheckRecords(m_block);
    for (int r = run.First; r < run.First + run.Count; ++r) {
        // Tested before each row, so that a row is never split: on a page 11 high, a row that
        // would start below 10.4 goes to the next page.
        if (Y > RavePageTable.PageHeight - 0.6f)
            breakPage(Y);
        TableBodyString(r, Y, X);
        PumpRows();
        if (GraphArch::AbortRequested) {
            // Report still goes on to the totals after this return; the caller must ask Aborted()
            // and drop the result.
            m_aborted = true;
            return;
        }
    }
}

// Draws what follows the rows: the totals under the table's columns, the integrator readings with
// the error legend beside them, the time balance and the signature line. Total and TimeBalance are
// globals, so ComputeBlock has to have run for this same block.
void TArchLayout::TableBottom(float &Y, float &X)
{
    const TTotal &T = Total;
    const TTimeBalance &B = TimeBalance;
    if (Y > RavePageTable.PageHeight - 0.6f)
        breakPage(Y);
    // totals row
    X = 0.63f;
    // The word takes the place of the time column, which the loop skips; its 0.44 must equal that
    // column's width in shownColumns, or the totals shift against the rows.
    rect(X, Y, 0.44f, 0.15f);
    text(QStringLiteral("Итого"), X + 0.05f, Y + 0.02f);
    X += 0.44f;
    for (const TColumn &c : m_cols) {
        if (c.Col == ccTime)
            continue;
        rect(X, Y, c.Width, 0.15f);
        QString t;
        float tx = 0.1f;
        const float v = TotalOf(T, c.Col);
        // The order of the tests matters. Differences are asked for before isMeter, whose range
        // ends with the difference rcV2_V1; otherwise a total that is not positive would be
        // printed as a number instead of dashes.
        if (c.Col == rcQ)
            t = PrintMeas(v).rightJustified(13);
        else if (speed(c))
            t = PrintMeas(v).rightJustified(10);
        else if (IsDifference(c.Col))
            t = v > 0 ? PrintMeas(v).rightJustified(12) : QStringLiteral("        ---- ");
        else if (isMeter(c.Col))
            t = PrintMeas(v).rightJustified(12);
        else if (c.Col >= rct1 && c.Col <= rctatm)
            t = fixed(v, 5, 1);
        else if (c.Col >= rcP1 && c.Col <= rcP3)
            t = fixed(v, 5, 2);
        else if (c.Col == rcTp) {
            // Working time comes from the time balance, not from Total, as does Idle, which the
            // final branch prints under the error column.
            t = fixed(B.Tp, 5, 2);
            tx = 0.05f;
        } else
            t = fixed(B.Idle, 5, 2);
        text(t, X + tx, Y + 0.02f);
        X += c.Width;
    }
    Y += 0.2f;

    // The rest is drawn without another page break, so the room for all of it is checked once
    // here.
    if (Y > RavePageTable.PageHeight - 2.29f)
        breakPage(Y);
    // Kept for the error legend, which is drawn later but starts level with this heading, to the
    // right of the table.
    const float Yb = Y;
    text(QStringLiteral("Показания интеграторов"), 1.06f, Y, 1);
    Y += 0.15f;

    // the readings' columns
    const Conf::TParams &chosen = Conf::ReportColumns[std::size_t(m_h)];
    // One list serves the captions, the readings and the totals below, so their columns line up.
    const std::vector<TReadingColumn> rc = ReadingColumns(m_h, chosen, T, B);

    X = 0.63f;
    rect(X, Y, 0.365f, 0.15f);
    text(QStringLiteral("Дата"), X + 0.05f, Y + 0.01f, 1);
    X += 0.365f;
    rect(X, Y, 0.408f, 0.15f);
    text(QStringLiteral("Время"), X + 0.05f, Y + 0.01f, 1);
    X += 0.408f;
    for (const TReadingColumn &c : rc) {
        rect(X, Y, 0.73f, 0.15f);
        text(c.Caption, X + 0.1f, Y + 0.02f, 1);
        X += 0.73f;
    }
    Y += 0.15f;

    // a reading's or a total's text
    auto valueText = [this](const TReadingColumn &c, float v) {
        // Heat and working time are padded to 13 characters, the rest to 11; unlike in the rows
        // above, the working time is as wide as heat here.
        return c.Col == rcQ    ? PrintMeas(v).rightJustified(13)
               : c.Col == rcTp ? fixed(v, 13, 2)
                               : PrintMeas(v).rightJustified(11);
    };
    for (const TReadingLine &line : ReadingLines(T)) {
        // A line without a date is left out and takes no height, so the totals row moves up.
        if (line.Date.isEmpty())
            continue;
        X = 0.63f;
        vline(X, Y, 0.15f);
        text(line.Date, X + 0.05f, Y + 0.01f, 1);
        X += 0.365f;
        vline(X, Y, 0.15f);
        text(line.Time.rightJustified(7), X + 0.05f, Y + 0.01f, 1);
        X += 0.408f;
        for (const TReadingColumn &c : rc) {
            vline(X, Y, 0.15f);
            // The column says which measurement to read and the line which of its fields: the
            // pointer to member joins the two, and one loop fills the whole grid.
            text(valueText(c, c.Meas->*line.Field), X + 0.1f, Y + 0.02f);
            X += 0.73f;
        }
        vline(X, Y, 0.15f);
        Y += 0.15f;
    }

    X = 0.63f;
    // 0.773 is the date cell's 0.365 plus the time cell's 0.408, so the totals start under the
    // first reading.
    rect(X, Y, 0.773f, 0.15f);
    text(QStringLiteral("Итого"), X + 0.16f, Y + 0.01f, 1);
    X += 0.773f;
    for (const TReadingColumn &c : rc) {
        rect(X, Y, 0.73f, 0.15f);
        text(valueText(c, c.Total), X + 0.1f, Y + 0.02f);
        X += 0.73f;
    }
    Y += 0.2f;
    const float Xr = X;

    // One offset for each legend line, counted from Yb. The array has five entries, so a longer
    // ErrorLegend needs more of them here.
    const float legendY[] = {0, 0.2f, 0.35f, 0.5f, 0.65f};
    for (int i = 0; i < int(ErrorLegend().size()); ++i)
        text(ErrorLegend()[i], Xr + 0.2f, Yb + legendY[i]);

    auto line7 = [&](const QStringList &t) {
        // Reads exactly seven entries, so a list passed in must have at least that many. The fixed
        // step of 0.71 puts captions and figures under each other.
        for (int i = 0; i < 7; ++i)
            text(t[i], 1.03f + float(i) * 0.71f, Y);
        Y += 0.13f;
    };
    line7({QStringLiteral("  Tотч. ="), QStringLiteral("Tнараб. +"), QStringLiteral("Tсб.пит. +"),
           QStringLiteral("Tф.отк. +"), QStringLiteral("Tdt<min +"), QStringLiteral("TG<min +"), QStringLiteral("TG>max")});
    const QLatin1StringView plus(" +");
    // Printed as a sum under the captions above: the report's hours, "=", then six parts joined by
    // "+". The signs are tails, outside the padded width.
    line7({fixed(B.ReportHours, 7, 2, QLatin1StringView(" =")), fixed(B.Tp, 9, 2, plus), fixed(B.Tu, 11, 2, plus),
           fixed(B.Te, 9, 2, plus), fixed(B.Tdt, 10, 2, plus), fixed(B.Tgd, 10, 2, plus), fixed(B.Tgu, 10, 2)});
    // The heat balance appears only when the heat column was chosen. Of its terms only the one
    // under "Qнараб." has a figure, T.Q; the others are printed as dots.
    if (chosen.flag(rcQ)) {
        line7({QStringLiteral("Qпотр. ="), QStringLiteral("Qнараб. +"), QStringLiteral("Qсб.пит. +"),
               QStringLiteral("Qф.отк. +"), QStringLiteral("Qdt<min +"), QStringLiteral("QG<min +"), QStringLiteral("GG>max")});
        line7({QStringLiteral("  . . .     ="), fixed(T.Q, 9, 3, plus),
               QStringLiteral("   . . .       +"), QStringLiteral("   . . .      +"), QStringLiteral("   . . .      +"),
               QStringLiteral("   . . .      +"), QStringLiteral("   . . .    ")});
    }
    Y += 0.2f;
    text(QStringLiteral("Представитель абонента:________________           Предствитель теплоснабжающей организации:______________"),
         0.68f, Y);
}

// Draws one block from the heading to the signatures, starting on the page RavePageTable now
// points to. PageHeight and ReportDayText must be set before the call.
void TArchLayout::Report(Rave::TRvProject &project)
{
    using GraphArch::Attr;
    const int k = m_h;
    // The expected height of the whole block: 24 rows give 24 * 0.15 + 3.24 = 6.84. On a page 11
    // high this is within 10, so the heading starts at 0.5; a longer block starts at 0.15 to gain
    // room.
    RavePageTable.Estimate = float(m_block.Rows.size()) * 0.15f + 3.24f;
    float Y = RavePageTable.PageHeight - 1 >= RavePageTable.Estimate ? 0.5f : 0.15f;
    float X = 0.63f;
    for (std::size_t i = 0; i < 4; ++i) {
        // The limits of all four heat systems are copied to the shared Attr, from which the
        // heading lines below read them.
        Attr.Gmin[i] = m_settings.Gmin[i];
        Attr.Gmax[i] = m_settings.Gmax[i];
        Attr.D1[i] = m_settings.D1[i];
        Attr.G2min[i] = m_settings.G2min[i];
        Attr.G2max[i] = m_settings.G2max[i];
        Attr.D2[i] = m_settings.D2[i];
    }
    const std::size_t ks = std::size_t(k);
    text(QStringLiteral("Организация: ") + m_settings.Organization, 0.7f, Y);
    text(QStringLiteral("Абонент: ") + m_settings.Abonent[ks], 3.3f, Y);
    text(QStringLiteral("Дата: ") + Attr.DateRead, 5.06f, Y);
    PageLabel(6.27f, Y);
    Y += 0.15f;
    text(QStringLiteral("QX-7М    № ") + Attr.MeterNumber, 0.7f, Y);
    text(QStringLiteral("Версия: ") + Attr.Version, 1.98f, Y);
    text(QStringLiteral("Тепловая система №: ") + QString::number(k + 1), 3.05f, Y);
    text(QStringLiteral("Формула: ") + Attr.FormulaText[ks] + QStringLiteral("   ") + Attr.FormulaTitle[ks], 4.95f, Y);
    Y += 0.13f;
    // The line is printed only when both limits and the diameter are known; an incomplete set
    // leaves a gap of 0.2 instead.
    if (!Attr.Gmin[ks].isEmpty() && !Attr.Gmax[ks].isEmpty() && !Attr.D1[ks].isEmpty()) {
        text(Format(QStringLiteral("G1: %s - %s м3/ч  Ду= %s мм"), {Attr.Gmin[ks], Attr.Gmax[ks], Attr.D1[ks]}), 5.1f, Y);
        Y += 0.13f;
        const int ps = Conf::FindFormType(Attr.FormulaText[ks]);
        // The checks on ps come first because it is then used as an index into ParamSets, and -1
        // or a value past the end would read outside it. The second flow line also needs the
        // formula's M2 flag and all three of its own texts.
        if (ps != -1 && ps != 11 && ps < int(Conf::ParamSets.size()) && Conf::ParamSets[std::size_t(ps)].M2.Flag &&
            !Attr.G2min[ks].isEmpty() && !Attr.G2max[ks].isEmpty() && !Attr.D2[ks].isEmpty()) {
            text(Format(QStringLiteral("G2: %s - %s м3/ч  Ду= %s мм"), {Attr.G2min[ks], Attr.G2max[ks], Attr.D2[ks]}), 5.1f, Y);
            Y += 0.15f;
        }
    } else {
        Y += 0.2f;
    }
    text(ArchReportTitle(m_settings, ReportDayText), 0.7f, Y, 1);
    Y += 0.15f;
    TableHead(Y, X);
    TableBody(Y, X);
    TableBottom(Y, X);
    // The project's parameters are set again for each block, with the values of the system just
    // drawn.
    project.SetParam(QStringLiteral("Organization"), Attr.Organization);
    project.SetParam(QStringLiteral("Abonent"), Attr.Abonent[ks]);
    project.SetParam(QStringLiteral("NPr"), Attr.MeterNumber);
    project.SetParam(QStringLiteral("Vers"), Attr.Version);
    project.SetParam(QStringLiteral("NSys"), QString::number(k + 1));
}

} // namespace

// The title by kind: an hourly report names the day passed in, a daily one its period, a shift one
// or the other. Events have no title here and give an empty text.
QString ArchReportTitle(const TReportSettings &s, const QString &day)
{
    // Any device type other than this exact text is titled as water consumption.
    const QString object = s.DeviceType == QStringLiteral("Теплосчётчик") ? QStringLiteral("теплопотребления")
                                                                         : QStringLiteral("водопотребления");
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    const QString period = PeriodText(s.PeriodBeg.toString(fmt), s.PeriodEnd.toString(fmt));
    const QString tail = QStringLiteral(" ведомость учёта параметров ") + object + QStringLiteral(" за ");
    switch (s.Kind) {
    case TReportKind::Hourly:
        return GraphArch::HeadArch[HeadIndex(s.Kind)].Title + tail + day;
    case TReportKind::Daily:
        return GraphArch::HeadArch[HeadIndex(s.Kind)].Title + tail + period;
    case TReportKind::Shift:
        // A shift from 01.03 to 0:00 of 02.03 is titled with the day alone; one that ends at 8:00
        // of 02.03 gets the whole period.
        return QStringLiteral("Смена ") + s.ShiftNo + QStringLiteral(": Почасовая") + tail +
               (ShiftOfOneDay(s.PeriodBeg, s.PeriodEnd, s.ShiftEnd) ? day : period);
    case TReportKind::Events:
        break;
    }
    return QString();
}

// The x of the table's right edge, from the same left margin of 0.63 that the layout uses.
// BuildAndRunReport compares it with the page width to choose the orientation.
float CountZise(int h)
{
    float x = 0.63f;
    // the time column is as wide in every kind
    for (const TColumn &c : shownColumns(h, TReportKind::Hourly))
        x += c.Width;
    return x;
}

// Builds the statement and its values together. Binds are matched to the question marks by
// position, so each one appended to the text needs its value appended at the same moment.
TArchQuery ArchiveQuery(TDM_ &dm, TReportKind kind, int h, const QString &key, const QDate &d1, const QDate &d2,
                        const QString &tb, const QString &te)
{
    // c holds the columns the user chose, a those available for the heat system. M1, M2 and M3 are
    // read when available, even if they are not shown; the other measured columns only when
    // chosen.
    const Conf::TParams &c = Conf::ReportColumns[std::size_t(h)];
    const Conf::TParams &a = Conf::AvailableParams[std::size_t(h)];
    const bool sp = IsSpeeds(h);
    auto q = [&](int col) { return QLatin1Char(',') + dm.Quote(RowColumnName(col)); };
    QString sql = QStringLiteral("SELECT %1,%2,%3").arg(dm.Quote(QStringLiteral("Код")), dm.Quote(QStringLiteral("Дата")),
                                                         dm.Quote(QStringLiteral("Время")));
    if (c.flag(rcQ)) sql += q(rcQ);
    if (a.flag(rcM1)) sql += q(rcM1);
    if (sp && c.flag(rcV2)) sql += q(rcV2);
    if (a.flag(rcM2)) sql += q(rcM2);
    if (a.flag(rcM3)) sql += q(rcM3);
    for (int col : {rcM1_M2, rcM2_M1, rcV1})
        if (c.flag(col)) sql += q(col);
    if (!sp && c.flag(rcV2)) sql += q(rcV2);
    for (int col : {rcV1_V2, rcV2_V1, rct1, rct2, rct1_t2, rct3, rct4, rctatm, rcP1, rcP2, rcP3})
        if (c.flag(col)) sql += q(col);
    // Read in every report, whatever was chosen.
    for (int col : {rcErrors, rcTp, rcTu, rcTe, rcTgd, rcTgu, rcTdt})
        sql += q(col);
    const QString table = Tables::ArchTable(h, kind == TReportKind::Daily, key);
    sql += QStringLiteral(" FROM ") + dm.Quote(table);
    const QString date = dm.Quote(QStringLiteral("Дата")), time = dm.Quote(QStringLiteral("Время"));
    TArchQuery out;
    // Adds a condition to the end of the text. AND binds tighter than OR in SQL, so it narrows
    // only the last alternative written so far; this is why the order of the steps in the shift
    // branch matters.
    auto exclude = [&](int hour) {
        sql += QStringLiteral(" AND ") + time + QStringLiteral(" <> ?");
        out.Binds << QStringLiteral("%1:00").arg(hour);
    };
    if (kind != TReportKind::Shift) {
        sql += QStringLiteral(" WHERE ") + date + QStringLiteral(" >= ? AND ") + date + QStringLiteral(" <= ?");
        out.Binds << d1 << d2;
        // Times are compared as texts, so rows stamped "0:00" are left out while "24:00" rows
        // stay.
        exclude(0);
    } else {
        // Three alternatives are built: the days strictly between, the first day less its early
        // hours, and, added further down, the last day less its late ones. The exclusions that
        // follow now belong to the first day.
        sql += QStringLiteral(" WHERE ") + date + QStringLiteral(" > ? AND ") + date + QStringLiteral(" < ? OR ") + date +
               QStringLiteral(" = ?");
        out.Binds << d1 << d2 << d1;
        // n carries over between the steps. With tb "8" the next loop excludes 1:00 to 8:00 and
        // leaves n at 9, from where a shift within one day goes on looking for its end.
        int n = 1;
        // records are stamped at the end of their hour: the start day's record of
        // hour tb is the hour before the shift, and goes with the earlier hours; a
        // shift from midnight keeps every hour of its first day
        if (tb != QLatin1String("0"))
            while (n <= 24) {
                exclude(n);
                if (QString::number(n++) == tb)
                    break;
            }
        // From here the exclusions belong to the last day, and n starts again from hour 1. A shift
        // that ends at hour 0 takes nothing from the last day, so no alternative is added for it.
        if (d2 > d1 && te != QLatin1String("0")) {
            sql += QStringLiteral(" OR ") + date + QStringLiteral(" = ?");
            out.Binds << d2;
            n = 1;
        }
        // Steps to the end hour, which is itself kept. With te "20" the loop stops at 20 and the
        // next one excludes 21:00 to 24:00. With te "0" no n matches, n passes 24 and nothing more
        // is excluded but "0:00".
        while (n <= 24 && QString::number(n) != te)
            ++n;
        for (++n; n <= 24; ++n)
            exclude(n);
        exclude(0);
    }
    // TReportRows::Read looks for exactly this ending and replaces it for hourly reports, so the
    // two spellings have to stay the same.
    sql += QStringLiteral(" ORDER BY ") + dm.Quote(QStringLiteral("Код"));
    out.Sql = sql;
    return out;
}

// The hourly report's period, day by day: its statement (ordered by Дата, then Код)
// stepped on, a day's rows filled into rows kept from the days before, and, when
// asked, the day after the one in use read on a thread of its own meanwhile.
struct TReportRows::TDays
{
    std::unique_ptr<TSqlStatement> statement;
    // Reads through the statement above, so it is declared after it and is destroyed first.
    std::unique_ptr<TStatementRows> rows;
    std::vector<TReportRow> spare;   // rows of an earlier day, to be filled again
    // the day read ahead (its stored Дата) and its rows
    QByteArray aheadDay;
    std::vector<TReportRow> ahead;

    ~TDays()
    {
        {
            // Set under the mutex, so that the thread cannot miss it between testing its condition
            // and going to sleep.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        // a read under way ends first: the statement goes after it
        if (m_thread.joinable())
            m_thread.join();
    }

    // The rows whose stored Дата is day, from where the statement stands on, into out
    // (its rows filled again, those left over kept as spare); the statement is left
    // on the first row of a later day.
    void Fill(const QByteArray &day, std::vector<TReportRow> &out)
    {
        // Counts the rows filled so far; those of out beyond it still hold an earlier day.
        std::size_t used = 0;
        // SQLite's order: numbers before texts, texts byte by byte, blobs after them
        auto compare = [&](QByteArrayView stored) {
            // Equal beginnings are decided by length, the shorter text first. ISO dates compared
            // this way stand in calendar order.
            const int c = std::memcmp(stored.data(), day.constData(), std::size_t(std::min(stored.size(), day.size())));
            return c != 0 ? c : stored.size() < day.size() ? -1 : stored.size() > day.size() ? 1 : 0;
        };
        for (; rows->Valid(); rows->Next()) {
            if (!rows->DateIsText())
                continue;
            const int c = compare(rows->StoredDate());
            if (c < 0)
                continue;
            // Leaves without stepping on, so the first row of the later day is still there for the
            // next call. As the statement is never rewound here, days have to be asked for in
            // rising order.
            if (c > 0)
                break;
            if (used == out.size()) {
                if (spare.empty()) {
                    out.emplace_back();
                } else {
                    out.push_back(std::move(spare.back()));
                    spare.pop_back();
                }
            }
            rows->Read(out[used++]);
        }
        // After 24 rows a day with 20 moves 4 to spare, where a longer day finds them again; out
        // ends up with exactly the day's rows.
        while (out.size() > used) {
            spare.push_back(std::move(out.back()));
            out.pop_back();
        }
    }

    // Day's rows read into ahead on the thread, which alone touches the statement,
    // ahead and spare until WaitAhead.
    void StartAhead(const QByteArray &day)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The request is written under the mutex and before the thread is started or woken, so
            // it is seen either way. WaitAhead must have returned before, or a read under way
            // would be overtaken.
            aheadDay = day;
            m_asked = true;
        }
        if (m_thread.joinable())
            m_wake.notify_all();
        else
            m_thread = std::thread([this] { run(); });
    }
    // Until the day asked for is read; what its read threw is thrown here (nothing is
    // read ahead then).
    void WaitAhead()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Returns at once when nothing was asked for, as on the first day. After it the caller may
        // touch the statement, ahead and spare again.
        m_wake.wait(lock, [&] { return !m_asked; });
        if (m_failure) {
            aheadDay.clear();
            // The exchange empties m_failure, so one failed read is reported once.
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_asked || m_quit; });
            // Quitting is looked at first, so a request not yet begun is dropped when the object
            // is destroyed.
            if (m_quit)
                return;
            const QByteArray day = aheadDay;
            // The read runs without the lock, so the destructor can set m_quit meanwhile. The day
            // was copied before, under the lock.
            lock.unlock();
            std::exception_ptr failure;
            try {
                Fill(day, ahead);
            } catch (...) {
                // An exception leaving a std::thread function would end the program, so it is
                // carried over to WaitAhead.
                failure = std::current_exception();
            }
            lock.lock();
            m_failure = failure;
            // Cleared only after the failure is stored, both under the lock: whoever sees the
            // request done also sees how it ended.
            m_asked = false;
            m_wake.notify_all();
        }
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_asked = false, m_quit = false;
    std::exception_ptr m_failure;
};

// These are defined here because destroying or replacing m_days needs the complete TDays, which
// only this unit has.
TReportRows::TReportRows() = default;
TReportRows::~TReportRows() = default;
TReportRows::TReportRows(TReportRows &&) noexcept = default;
TReportRows &TReportRows::operator=(TReportRows &&) noexcept = default;

namespace {

void bindAll(TSqlStatement &st, const QVariantList &binds)
{
    // Positions count from 0, in the order of the question marks. Dates have a binding of their
    // own; everything else goes in as text.
    for (int i = 0; i < int(binds.size()); ++i) {
        const QVariant &v = binds[i];
        if (v.typeId() == QMetaType::QDate)
            st.BindDate(i, v.toDate());
        else
            st.BindString(i, v.toString());
    }
}

} // namespace

// Prepares the statement for the period and resets what an earlier call left. A daily or shift
// report is read whole into m_period; an hourly one only steps to its first row and keeps the
// statement in m_days, for Block to read from day by day.
void TReportRows::Read(TDM_ &dm, int h, const TReportSettings &s)
{
    const TReportKind kind = s.Kind;
    // a shift report reads the rows of its hours
    QString tb, te;
    if (kind == TReportKind::Shift) {
        // Only the hour counts: 8:00 gives "8", the form in which ArchiveQuery compares it.
        tb = QString::number(s.ShiftBeg.hour());
        te = QString::number(s.ShiftEnd.hour());
    }
    m_kind = kind;
    m_period = TReportBlock();
    m_day.clear();
    m_days.reset();
    m_any = false;
    // the days an hourly report lays out: the first, then each up to the last
    const QDate last = kind == TReportKind::Hourly ? std::max(s.PeriodBeg, s.PeriodEnd) : s.PeriodEnd;
    TArchQuery aq = ArchiveQuery(dm, kind, h, s.Key, s.PeriodBeg, last, tb, te);
    const QString byCode = QStringLiteral(" ORDER BY ") + dm.Quote(QStringLiteral("Код"));
    std::optional<TSqlStatement> codes;
    if (kind == TReportKind::Hourly) {
        // the codes first, for the running values: the same rows counted straight
        // from the table, so that SQLite neither sorts them nor carries their values
        const qsizetype from = aq.Sql.indexOf(QStringLiteral(" FROM "));
        QString where = aq.Sql.mid(from);
        if (where.endsWith(byCode))
            where.chop(byCode.size());
        // Such a query returns a row even when nothing matches, with min and max null; the count
        // is what tells an empty period, and m_any stays false then.
        codes.emplace(dm, QStringLiteral("SELECT min(%1), max(%1), count(*)%2").arg(dm.Quote(QStringLiteral("Код")), where));
        bindAll(*codes, aq.Binds);
        // a day's own condition (Дата >= day AND Дата <= day) holds the rows whose
        // stored Дата is the day's text: in Дата order each day's rows come together
        if (aq.Sql.endsWith(byCode))
            aq.Sql.chop(byCode.size());
        // Sorting by day first lets Fill take a day's rows in one pass and stop at the next day's;
        // Код keeps the order within the day.
        aq.Sql += QStringLiteral(" ORDER BY ") + dm.Quote(QStringLiteral("Дата")) + QLatin1Char(',') +
                  dm.Quote(QStringLiteral("Код"));
    }
    auto days = std::make_unique<TDays>();
    days->statement = std::make_unique<TSqlStatement>(dm, aq.Sql);
    bindAll(*days->statement, aq.Binds);
    // Statement and rows are held by pointers, so what rows refers to stays in place when days is
    // handed to m_days.
    days->rows = std::make_unique<TStatementRows>(*days->statement);
    TStatementRows &rows = *days->rows;
    m_period.Has = rows.Has();
    // the count, SQLite's sort of the period's rows before it gives the first, and a
    // daily or shift report's rows are read while the window's messages are served
    ReadAside([&] {
        if (codes) {
            if (codes->Next() && codes->Int(2) > 0) {
                m_any = true;
                m_first = int(codes->Int(0));
                m_last = int(codes->Int(1));
            }
            codes->Reset();
        }
        rows.Next();
        if (m_kind != TReportKind::Hourly) {
            // one block: every row, in Код order
            for (; rows.Valid(); rows.Next()) {
                TReportRow r;
                rows.Read(r);
                // The other kinds have no count query, so the lowest and highest Код are gathered
                // from the rows; the first row sets both.
                m_first = m_any ? std::min(m_first, r.Code) : r.Code;
                m_last = m_any ? std::max(m_last, r.Code) : r.Code;
                m_any = true;
                m_period.Rows.push_back(std::move(r));
            }
        }
    });
    // For the other kinds the statement is done with and goes when days leaves scope.
    if (m_kind == TReportKind::Hourly)
        m_days = std::move(days);
}

// The rows of day d, or for a daily or shift report the whole block whatever d is. The result
// refers to m_period, which the next call for another day fills anew, so earlier references then
// show the new rows. Hourly days must be asked for in rising order.
const TReportBlock &TReportRows::Block(const QDate &d)
{
    if (m_kind != TReportKind::Hourly || !m_days)
        return m_period;

    const QByteArray day = d.toString(Qt::ISODate).toUtf8();
    if (day == m_day)
        return m_period;
    m_day = day;
    TDays &days = *m_days;
    // nothing is read any more: the statement and the rows are this thread's again
    days.WaitAhead();
    // On a match the two vectors are swapped, not copied: the day read becomes the block, and the
    // previous day's rows are left in ahead for the thread to refill.
    if (!days.aheadDay.isEmpty() && days.aheadDay == day) {
        // read ahead: the rows of the day before go to be filled again
        std::swap(m_period.Rows, days.ahead);
    } else {
        // (what was read ahead is of an earlier day) the rows of the day before are
        // filled again, their texts' buffers kept
        for (TReportRow &r : days.ahead)
            days.spare.push_back(std::move(r));
        days.ahead.clear();
        days.Fill(day, m_period.Rows);
    }
    days.aheadDay.clear();
    // Started after the block is in place, since the thread works on ahead and spare but not on
    // m_period. On the last day it asks for a day beyond the period, which the statement's own
    // bounds leave empty.
    if (m_readAhead)
        days.StartAhead(d.addDays(1).toString(Qt::ISODate).toUtf8());
    return m_period;
}

bool TReportRows::ReadAheadPays()
{
    // With a single hardware thread, reading ahead would only take time from the layout.
    return QThread::idealThreadCount() > 1;
}

bool TReportRows::Codes(int &first, int &last) const
{
    first = m_first;
    last = m_last;
    return m_any;
}

void TReportRows::LoadTable(TDM_ &dm, const QString &table, TArchTable &out) const
{
    // The table is loaded for the span of codes that Read found; with no rows it is assigned
    // empty, so out never keeps what it held before.
    int first = 0, last = 0;
    if (Codes(first, last))
        out.LoadRange(dm, table, m_kind == TReportKind::Daily, first, last);
    else
        out.Assign({}, {}, {}, {}, m_kind == TReportKind::Daily);
}

// Builds the whole report, then runs it. True means that it was handed to RunBuiltReport; false
// that it could not be selected, was stopped, or failed with an error shown to the user.
// MakeReport depends on this to know who resets the status bar.
bool BuildAndRunReport(TReportHost &host)
{
    const TReportSettings s = host.Settings();
    const TReportKind kind = s.Kind;
    const int h = CurrentHeatSystem;
    Rave::TRvProject &project = host.ReportProject();
    TDM_ &dm = host.Dm();
    // The layout and its parameters read these from the shared Attr, so they are set before any
    // drawing.
    GraphArch::Attr.Organization = s.Organization;
    GraphArch::Attr.Abonent = s.Abonent;
    GraphArch::Attr.DeviceType = s.DeviceType;

    if (!project.SelectReport(QStringLiteral("Report"), true))
        return false;
    host.StartProgress();
    OperationAborted = false;
    try {
        // the report before this one goes with its pages
        RavePageTable = TRavePageTable();
        project.DropMadeReports();
        GiveBackMemory();
        Rave::TRaveReport *report = project.NewReport();
        RavePageTable.Start(report);
        ReportLandscape = false;
        // A table too wide for the page turns it to landscape. This must come before the first
        // block, because later pages copy the first one's orientation.
        if (CountZise(h) > float(report->FirstPage()->PageWidth) - 1) {
            ReportLandscape = true;
            report->FirstPage()->setOrientation(Rave::poLandscape);
        }
        // Taken again because Start read the height before a possible turn, and the page breaks
        // depend on it.
        RavePageTable.PageHeight = float(report->FirstPage()->PageHeight);
        TReportRows rows;
        // the window is locked: nothing else reads meanwhile
        rows.SetReadAhead(TReportRows::ReadAheadPays());
        rows.Read(dm, h, s);
        TArchTable table;
        // Loaded once for the whole period, as Read knows the first and last code by now;
        // ComputeBlock gets the same table for each day.
        rows.LoadTable(dm, Tables::ArchTable(h, kind == TReportKind::Daily, s.Key), table);

        QDate day = s.PeriodBeg;
        for (;;) {
            const bool byDay = kind == TReportKind::Hourly;
            // An hourly block covers its one day, the other kinds the whole period in a single
            // pass.
            const QDate d1 = byDay ? day : s.PeriodBeg, d2 = byDay ? day : s.PeriodEnd;
            // Valid until the next turn of the loop, which refills it; the layout below is gone by
            // then.
            const TReportBlock &block = rows.Block(day);
            // The message does not end the report: an empty block is still computed and laid out.
            if (block.Rows.empty())
                dlg::ShowMessage(QStringLiteral("Отсутствуют записи за ") + day.toString(QStringLiteral("dd-MM-yyyy")));
            TBlockContext ctx;
            ctx.Kind = kind;
            ctx.HeatSystem = h;
            // an hourly block's year change is that of its own day
            ctx.PeriodBeg = d1;
            ctx.PeriodEnd = d2;
            ctx.FormulaText = GraphArch::Attr.FormulaText[std::size_t(h)];
            const bool done = ComputeBlock(block, ctx, table);
            GraphArch::ProgressPercent = 0;
            host.SetStep(day.toString(QStringLiteral("dd-MM-yyyy")));
            common::ProcessMessages();
            if (!done || GraphArch::AbortRequested) {
                OperationAborted = true;
                host.StopProgress();
                return false;
            }
            // Has to be set before the layout, which takes the day in an hourly title from it.
            ReportDayText = day.toString(QStringLiteral("dd.MM.yyyy"));
            TArchLayout layout(block, s, h);
            layout.Report(project);
            // A stop leaves the pages made so far in place; the next report built, or ResetPrint,
            // clears the page table.
            if (layout.Aborted() || GraphArch::AbortRequested) {
                OperationAborted = true;
                host.StopProgress();
                return false;
            }
            day = day.addDays(1);
            GraphArch::ProgressPercent = 50;
            common::ProcessMessages();
            if (kind != TReportKind::Hourly || day > s.PeriodEnd)
                break;
            // The next day starts on a page of its own, which Page() makes when Report draws its
            // first text.
            ++RavePageTable.PageIndex;
        }
        host.StopProgress();
        // what the layout read goes before the report is shown; the pages wait as
        // values while the print set-up dialog is up
        rows = TReportRows();
        table = TArchTable();
        // Page() packs a page when it leaves it, so the last one has to be packed here.
        RavePageTable.Pages.back()->Pack();
        GiveBackMemory();
        RunBuiltReport(host, *report);
        common::ProcessMessages();
        return true;
    } catch (const EDatabaseError &e) {
        // The panel opened at the start must be closed on this path as well. A failed read ahead
        // also ends up here, thrown on by WaitAhead.
        host.StopProgress();
        dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    } catch (const common::EConvertError &e) {
        host.StopProgress();
        dlg::MessageBox(ConvertText::Of(e), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    }
    return false;
}

// Runs the report command with the window's buttons off, and switches them on again whether or not
// the report was made.
void MakeReport(TReportHost &host)
{
    host.SetWaitStatus(true);
    host.EnDis_Btn(false);
    common::ProcessMessages();
    // a run report's print events give the status bar back
    if (!BuildAndRunReport(host))
        host.SetWaitStatus(false);
    host.BringToFront();
    host.EnDis_Btn(true);
}

} // namespace Report_
