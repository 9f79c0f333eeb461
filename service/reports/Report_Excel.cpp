/*
 * Writes the archive report of the current heat system into an Excel workbook and opens it.
 * ExportExcell owns the run: it locks the window, has BuildExcelSheet fill the sheet, completes
 * the file and puts it in place. BuildExcelSheet works page by page, one page a day for an hourly
 * report and a single page otherwise, computing the totals into shared globals before a
 * TExcelLayout draws the bottom of the page from them. A row cursor passed by reference carries
 * the position from step to step and moves downwards, because finished rows are handed to the
 * workbook on the way.
 */
#include "service/reports/Report_Excel.h"

#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/reports/Report_Bottom.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"
#include "service/reports/Tables.h"

#include <QDir>
#include <QFileInfo>

namespace Report_ {

// Keeps what follows the last blank and turns the first comma into a point: "   12,50" becomes
// "12.50". Nothing left, as for empty text or text that ends in a blank, gives NoValue.
QString ConvFloat(const QString &text)
{
    const int blank = text.lastIndexOf(QLatin1Char(' '));
    QString t = blank >= 0 ? text.mid(blank + 1) : text;
    const int comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0)
        t[comma] = QLatin1Char('.');
    return t.isEmpty() ? NoValue : t;
}

namespace {

using common::Format;

// Neighbouring columns with the same group share one caption in the table head; xgNone never joins
// its neighbours.
enum TXGroup { xgNone, xgMass, xgVolume, xgSpeed, xgTemp, xgPress };
enum : int { xcTime = -1 };

// One sheet column. The list that excelColumns builds from these is walked by the head, the body
// and the totals row, which is what keeps them in line with each other.
struct TXColumn
{
    int Col;          // TRowColumn, or xcTime
    TXGroup Group;
    double Width;     // 0: the width is left as it is
    QString Sub;      // sub-caption under the group caption
    QString Full;     // caption over three rows (a lone member's)
};

const QString TextFormat = QStringLiteral("@");

// The chosen columns that the report query provides: M1, M2 and M3 come with the
// meter's parameters, the others with the choice.
Conf::TParams shownFlags(int h)
{
    // A copy, so clearing a flag here does not touch the user's choice.
    Conf::TParams shown = Conf::ReportColumns[std::size_t(h)];
    const Conf::TParams &avail = Conf::AvailableParams[std::size_t(h)];
    for (int c : {rcM1, rcM2, rcM3})
        if (!avail.flag(c))
            shown.flag(c) = 0;
    return shown;
}

std::vector<TXColumn> excelColumns(int h, TReportKind kind, const Conf::TParams &shown)
{
    // With speeds, M2, M3 and V2 leave the mass and volume groups and come back as the speed
    // columns; p changes captions only.
    const bool sp = IsSpeeds(h), p = IsMeterP();
    std::vector<TXColumn> out;
    out.push_back({xcTime, xgNone, 6, QString(),
                   kind == TReportKind::Daily ? QStringLiteral("Дата") : QStringLiteral("Время")});
    // The column number serves both as identity and as index into the shown flags. The order of
    // the calls is the order of the columns on the sheet, and members of a group must stay
    // adjacent, or the head would write the group's caption twice.
    auto add = [&](int col, bool when, TXGroup g, double w, const QString &sub, const QString &full) {
        if (when && shown.flag(col))
            out.push_back({col, g, w, sub, full});
    };
    const QString mass = QStringLiteral("Масса, Тонн "), vol = QStringLiteral("Объём, м3"),
                  temp = QStringLiteral("Темпер.,гр.C "), press = QStringLiteral("Давление,атм. ");
    add(rcQ, true, xgNone, 12, QString(), QStringLiteral("Тепло, Гкал Q"));
    add(rcM1, true, xgMass, 12, QStringLiteral("M1"), mass + QStringLiteral("M1"));
    add(rcM2, !sp, xgMass, 12, QStringLiteral("M2"), mass + QStringLiteral("M2"));
    add(rcM3, !sp, xgMass, 12, QStringLiteral("M3"), mass + QStringLiteral("M3"));
    add(rcV1, true, xgVolume, 12, QStringLiteral("V1"), vol);
    add(rcV2, !sp, xgVolume, 12, p ? QStringLiteral("V1н") : QStringLiteral("V2"), vol);
    add(rcM1_M2, true, xgNone, 12, QString(), QStringLiteral("Подпитка,Тонн M1-M2"));
    add(rcM2_M1, true, xgNone, 12, QString(), QStringLiteral("Подмес,Тонн M2-M1"));
    add(rcV1_V2, true, xgNone, 12, QString(), QStringLiteral("Подпитка,м3 V1-V2"));
    add(rcV2_V1, true, xgNone, 12, QString(), QStringLiteral("Подмес,м3   V2-V1"));
    // No full caption is given: the head keeps the group caption for speeds even when a single one
    // is shown.
    add(rcV2, sp, xgSpeed, 12, QStringLiteral("v_1"), QString());
    add(rcM2, sp, xgSpeed, 12, QStringLiteral("v_2"), QString());
    add(rcM3, sp, xgSpeed, 12, QStringLiteral("v_3"), QString());
    add(rct1, true, xgTemp, 7, QStringLiteral("t1"), temp + QStringLiteral("t1"));
    add(rct2, true, xgTemp, 7, p ? QStringLiteral("tk") : QStringLiteral("t2"), temp + QStringLiteral("t2"));
    add(rct1_t2, true, xgTemp, 7, p ? QStringLiteral("t1-tk") : QStringLiteral("t1-t2"), temp + QStringLiteral("t1-t2"));
    add(rct3, true, xgTemp, 7, QStringLiteral("t3"), temp + QStringLiteral("t3"));
    add(rct4, true, xgTemp, 7, QStringLiteral("t4"), temp + QStringLiteral("t4"));
    add(rctatm, true, xgTemp, 7, QStringLiteral("tатм"), temp + QStringLiteral("tатм"));
    add(rcP1, true, xgPress, 7, QStringLiteral("P1"), press + QStringLiteral("P1"));
    add(rcP2, true, xgPress, 7, p ? QStringLiteral("Pk") : QStringLiteral("P2"), press + QStringLiteral("P2"));
    add(rcP3, true, xgPress, 7, QStringLiteral("P3"), press + QStringLiteral("P3"));
    // width 6 goes to the column after the pressures: Tp when shown, else the errors'
    const bool tp = shown.flag(rcTp) != 0;
    add(rcTp, true, xgNone, 6, QString(), QStringLiteral("Нараб.,час Tp"));
    // Added whatever was chosen, so the list has at least the time and the error column.
    // TableBottomExcell counts on the errors being last.
    out.push_back({rcErrors, xgNone, tp ? 0.0 : 6.0, QString(), QStringLiteral("Классификация ошибок")});
    return out;
}

QString groupCaption(TXGroup g)
{
    switch (g) {
    case xgMass: return QStringLiteral("Масса, Тонн");
    case xgVolume: return QStringLiteral("Объём, м3");
    case xgSpeed: return QStringLiteral("Скор.,м/с");
    case xgTemp: return QStringLiteral("Темпер.,гр.C");
    case xgPress: return QStringLiteral("Давление,атм.");
    default: return QString();
    }
}

QString twoDigits(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// A value's cell text: the fixed-width text of PrintMeas, then ConvFloat.
QString numberText(float v) { return ConvFloat(PrintMeas(v)); }

// ---- one report's sheet ----

class TExcelLayout
{
public:
    // The settings are held by reference and have to outlive the layout. m_cols is computed from
    // m_shown, which works because m_shown is declared first; members are initialized in order of
    // declaration.
    TExcelLayout(TXlsxBook &book, const TReportSettings &s, int h)
        : m_book(book), m_sheet(book.Sheet()), m_s(s), m_h(h), m_shown(shownFlags(h)), m_cols(excelColumns(h, s.Kind, m_shown))
    {
    }

    const Conf::TParams &Shown() const { return m_shown; }
    void Header(int &Row, const QString &D, int pageIndex, int pageCount);
    void TableHeadExcell(int &Row);
    // The rows of the block, the day'th of days (an hourly block is one day).
    bool TableBodyExcell(int &Row, const TReportBlock &block, TReportHost &host, int day, int days);
    void TableBodyStringExcell(int &Row, const TReportBlock &block, int row);
    void TableBottomExcell(int &Row);

private:
    static TXlsxRange one(int r, int c) { return {r, c, r, c}; }
    // the bottom's cell styles
    void framed(int r, int c, const QString &text, const QString &format = QString())
    {
        m_sheet.Merge(one(r, c));
        m_sheet.SetWrap(one(r, c));
        m_sheet.SetNumberFormat(one(r, c), format);
        m_sheet.SetText(r, c, text);
        m_sheet.SetBorders(one(r, c), bwMedium);
    }
    void reading(int r, int c, const QString &text, bool first, bool asText)
    {
        m_sheet.Merge(one(r, c));
        m_sheet.SetWrap(one(r, c));
        m_sheet.SetNumberFormat(one(r, c), asText ? TextFormat : QString());
        // The lines of readings get side edges only, without rules between them; the first cell
        // adds the left one.
        if (first)
            m_sheet.SetEdge(r, c, edLeft, bwMedium);
        m_sheet.SetText(r, c, text);
        m_sheet.SetEdge(r, c, edRight, bwMedium);
    }
    void plain(int r, const QString &text) { m_sheet.SetText(r, 1, text); }

    TXlsxBook &m_book;
    TXlsxSheet &m_sheet;
    const TReportSettings &m_s;
    int m_h;
    Conf::TParams m_shown;
    std::vector<TXColumn> m_cols;
};

void TExcelLayout::Header(int &Row, const QString &D, int pageIndex, int pageCount)
{
    using GraphArch::Attr;
    const std::size_t h = std::size_t(m_h);
    const QString O = m_s.Organization.isEmpty() ? QString(18, QLatin1Char(' ')) : m_s.Organization;
    const QString A = m_s.Abonent[h].isEmpty() ? QString(20, QLatin1Char(' ')) : m_s.Abonent[h];
    m_sheet.SetText(Row, 1, QStringLiteral("Организация: ") + O + QStringLiteral(" Абонент: ") + A +
                                QStringLiteral("     Дата: ") + Attr.DateRead + QStringLiteral("     Страница ") +
                                QString::number(pageIndex + 1) + QStringLiteral(" из ") + QString::number(pageCount));
    m_sheet.SetText(Row + 1, 1, QStringLiteral("QX-7М    № ") + Attr.MeterNumber + QStringLiteral("   Версия: ") + Attr.Version +
                                    QStringLiteral("   Тепловая система №: ") + QString::number(m_h + 1) +
                                    QStringLiteral("     Формула: ") + Attr.FormulaText[h] + QStringLiteral("   ") +
                                    Attr.FormulaTitle[h]);
    // The title moves down when the G2 line needs its row. From Row = 1 it stands in row 4, or in
    // row 5 with G2 in row 4, and the table starts right below it.
    int title = Row + 3;
    if (!Attr.Gmin[h].isEmpty() && !Attr.Gmax[h].isEmpty() && !Attr.D1[h].isEmpty()) {
        m_sheet.SetText(Row + 2, 6, Format(QStringLiteral("G1: %s - %s м3/ч  Ду= %s мм"), {Attr.Gmin[h], Attr.Gmax[h], Attr.D1[h]}));
        const int ps = Conf::FindFormType(Attr.FormulaText[h]);
        // The range tests come before ParamSets is indexed, as the formula may not be found.
        if (ps >= 0 && ps != 11 && ps < int(Conf::ParamSets.size()) && Conf::ParamSets[std::size_t(ps)].M2.Flag &&
            !Attr.G2min[h].isEmpty() && !Attr.G2max[h].isEmpty() && !Attr.D2[h].isEmpty()) {
            m_sheet.SetText(Row + 3, 6,
                            Format(QStringLiteral("G2: %s - %s м3/ч  Ду= %s мм"), {Attr.G2min[h], Attr.G2max[h], Attr.D2[h]}));
            title = Row + 4;
        }
    }
    m_sheet.SetBold(title, 1);
    m_sheet.SetText(title, 1, ArchReportTitle(m_s, D));
    Row = title + 1;
}

// Lays out three rows and walks the columns in runs of one group. With M1 and M2 shown, the mass
// caption is merged over two rows and two columns and M1, M2 stand in the third row; a column
// without a group, or alone in one other than speeds, is merged over the three rows.
void TExcelLayout::TableHeadExcell(int &Row)
{
    const int r = Row;
    int c = 1;
    auto full = [&](const QString &caption) {
        const TXlsxRange range{r, c, r + 2, c};
        m_sheet.SetBorders(range, bwMedium);
        m_sheet.Merge(range);
        m_sheet.SetWrap(range);
        m_sheet.SetText(r, c, caption);
    };
    auto width = [&](const TXColumn &col) {
        if (col.Width > 0)
            m_sheet.SetColumnWidth(c, col.Width);
    };
    std::size_t i = 0;
    while (i < m_cols.size()) {
        const TXColumn &first = m_cols[i];
        std::size_t j = i + 1;
        if (first.Group != xgNone)
            while (j < m_cols.size() && m_cols[j].Group == first.Group)
                ++j;
        const int n = int(j - i);
        if (first.Group == xgNone || (n == 1 && first.Group != xgSpeed)) {
            width(first);
            full(first.Full);
            ++c;
        } else {
            const TXlsxRange range{r, c, r + 1, c + n - 1};
            m_sheet.SetBorders(range, bwMedium);
            m_sheet.Merge(range);
            m_sheet.SetWrap(range);
            m_sheet.SetText(r, c, groupCaption(first.Group));
            for (std::size_t k = i; k < j; ++k) {
                width(m_cols[k]);
                m_sheet.SetBorders(one(r + 2, c), bwMedium);
                m_sheet.SetWrap(one(r + 2, c));
                m_sheet.SetText(r + 2, c, m_cols[k].Sub);
                ++c;
            }
        }
        i = j;
    }
    Row = r + 3;
}

void TExcelLayout::TableBodyStringExcell(int &Row, const TReportBlock &block, int row)
{
    const int r = Row;
    const TReportRow &rec = block.Rows[std::size_t(row)];
    int c = 1;
    for (const TXColumn &col : m_cols) {
        // each cell wrapped and framed on the right; the time a text framed on the left
        TXlsxCell &cell = m_sheet.Cell(r, c);
        cell.Style.Wrap = true;
        cell.Style.Right = bwMedium;
        if (col.Col == xcTime) {
            cell.Style.Left = bwMedium;
            cell.Style.NumberFormat = TextFormat;
            // A daily row shows day and month, an hourly one its time padded to two digits: "7:5"
            // becomes 07:05, and "7" becomes 07:00.
            if (m_s.Kind == TReportKind::Daily) {
                cell.Text = twoDigits(rec.Date.day()) + QLatin1Char('.') + twoDigits(rec.Date.month());
            } else {
                const QStringList parts = rec.Time.split(QLatin1Char(':'));
                cell.Text = twoDigits(common::StrToInt(parts.value(0).trimmed())) + QLatin1Char(':') +
                            twoDigits(common::StrToInt(parts.value(1, QStringLiteral("0")).trimmed()));
            }
        } else {
            cell.Style.NumberFormat = QString();
            // Error letters go in unchanged; ConvFloat would cut them at the last blank.
            cell.Text = col.Col == rcErrors ? block.text(row, rcErrors) : ConvFloat(block.text(row, col.Col));
        }
        ++c;
    }
    Row = r + 1;
}

// Writes the run of records that CheckRecords picks, not necessarily the whole block. The progress
// counts finished days plus the share of this one: on day 1 of 4, counted from 0, the 12th of 24
// rows gives (24 + 12) * 100 / 96 = 37. False means that the workbook refused rows or the user
// stopped.
bool TExcelLayout::TableBodyExcell(int &Row, const TReportBlock &block, TReportHost &host, int day, int days)
{
    const TRun run = CheckRecords(block);
    const int total = int(block.Rows.size());
    for (int i = 0; i < run.Count; ++i) {
        const int row = run.First + i;
        TableBodyStringExcell(Row, block, row);
        // the rows up to this one are finished; a workbook that took no more stops here
        if (!m_book.WriteRowsBefore(Row))
            return false;
        // the share of the period's days written
        GraphArch::ProgressPercent = int((qint64(day) * total + i + 1) * 100 / (qint64(days) * total));
        // the record now current (the next one, or the last at the end) shown each
        // time the messages are pumped, and with the last row
        if (RowPumpDue() || i + 1 == run.Count) {
            // The index is held at the block's last record, so the step after the final row does
            // not read past the end.
            const QDate d = block.Rows[std::size_t(std::min(row + 1, total - 1))].Date;
            host.SetStep(QStringLiteral("%1.%2.%3")
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.year(), 4, 10, QLatin1Char('0')));
            common::ProcessMessages();
        }
        if (StopRequested())
            return false;
    }
    return true;
}

// Draws the totals, the integrator readings, the legend, the balances and the signatures from
// Total and TimeBalance, which must hold the values of the page just written. Rows are addressed
// as offsets from R, with k added below the readings because their number varies.
void TExcelLayout::TableBottomExcell(int &Row)
{
    const TTotal &T = Total;
    const TTimeBalance &B = TimeBalance;
    const int R = Row;

    // 1. totals
    framed(R, 1, QStringLiteral("Итого"));
    // Column 1 holds the row's caption in place of the time. The errors column is skipped in the
    // loop and gets the idle hours afterwards; c already stands there because errors come last.
    int c = 2;
    for (const TXColumn &col : m_cols) {
        if (col.Col == xcTime || col.Col == rcErrors)
            continue;
        QString t;
        if (col.Col == rcTp) {
            t = ConvFloat(Format(QStringLiteral("%5.2f"), {double(B.Tp)}));
        } else {
            const float v = TotalOf(T, col.Col);   // M2 and M3 with formula 1-8: means
            // A difference of zero or less is shown as NoValue; written as a negated comparison,
            // the test catches NaN too.
            t = IsDifference(col.Col) && !(v > 0) ? NoValue : numberText(v);
        }
        framed(R, c++, t);
    }
    framed(R, c, ConvFloat(Format(QStringLiteral("%5.2f"), {double(B.Idle)})));

    // 2.–5. the integrators
    plain(R + 2, QStringLiteral("Показания интеграторов"));
    const std::vector<TReadingColumn> rc = ReadingColumns(m_h, m_shown, T, B);
    framed(R + 3, 1, QStringLiteral("Дата"));
    framed(R + 3, 2, QStringLiteral("Время"));
    c = 3;
    for (const TReadingColumn &col : rc)
        framed(R + 3, c++, col.Caption);
    int r = R + 4;
    for (const TReadingLine &line : ReadingLines(T)) {
        reading(r, 1, line.Date, true, true);
        reading(r, 2, line.Time, false, true);
        int k = 3;
        for (const TReadingColumn &col : rc) {
            // The line selects the field and the column selects the TMeas, so one loop serves the
            // start, end and year-change readings.
            const float v = col.Meas->*line.Field;
            reading(r, k++, col.Col == rcTp ? ConvFloat(Format(QStringLiteral("%13.2f"), {double(v)})) : numberText(v), false,
                    false);
        }
        ++r;
    }
    // With just the end and the start, r is R + 6 and k is 0. With the two year lines as well, k
    // is 2 and what follows moves down by two rows: the total goes to R + 8.
    const int k = r - (R + 6);   // optional reading lines written

    m_sheet.SetEdge(R + 6 + k, 1, edLeft, bwMedium);
    framed(R + 6 + k, 1, QStringLiteral("Итого"), TextFormat);
    c = 3;
    for (const TReadingColumn &col : rc)
        framed(R + 6 + k, c++,
               col.Col == rcTp ? ConvFloat(Format(QStringLiteral("%13.3f"), {double(B.Tp)}))
                               : ConvFloat(Format(QStringLiteral("%13s"), {PrintMeas(col.Total)})));

    // 6. the legend
    for (int i = 0; i < int(ErrorLegend().size()); ++i)
        plain(R + 8 + k + i, ErrorLegend()[i]);

    // 7.–9. the balances and the signatures
    plain(R + 14 + k, QStringLiteral("Tотч.    = Tнараб. +    Tсб.пит. +  Tф.отк. +      Tdt<min + TG<min +  TG>max"));
    // The balance lines stand at fixed offsets, so the legend, which starts at R + 8 + k, has room
    // for six lines before the row at R + 14 + k.
    plain(R + 15 + k, Format(QStringLiteral("%7.2f = %9.2f + %11.2f + %9.2f + %10.2f + %10.2f + %10.2f"),
                             {double(B.ReportHours), double(B.Tp), double(B.Tu), double(B.Te), double(B.Tdt), double(B.Tgd),
                              double(B.Tgu)}));
    int sign = R + 17 + k;
    // The heat balance takes two more rows, R + 16 + k and R + 17 + k, so the signatures move from
    // R + 17 + k to R + 19 + k. Only T.Q has a value here; the other terms are printed as dots.
    if (m_shown.flag(rcQ)) {
        plain(R + 16 + k, QStringLiteral("Qпотр. = Qнараб. +    Qсб.пит. + Qф.отк. +      Qdt<min + QG<min + GG>max"));
        plain(R + 17 + k, Format(QStringLiteral(" . . .     = %9.3f +   . . .        +   . . .       +     . . .        +    . . .      +   .  .  .  "),
                                 {double(T.Q)}));
        sign = R + 19 + k;
    }
    plain(sign, QStringLiteral("Представитель абонента:________________           Предствитель теплоснабжающей организации:______________"));
    Row = sign + 3;
}

} // namespace

// Computes and draws the pages into the book; the file itself is the caller's. False comes back
// when the user stops, when Total_Calc gives up or when the workbook takes no more rows, and the
// sheet is then incomplete.
bool BuildExcelSheet(TReportHost &host, TXlsxBook &book)
{
    using GraphArch::Attr;
    const TReportSettings s = host.Settings();
    const TReportKind kind = s.Kind;
    const int h = CurrentHeatSystem;
    TDM_ &dm = host.Dm();
    Attr.Organization = s.Organization;
    Attr.Abonent = s.Abonent;
    Attr.DeviceType = s.DeviceType;
    // Header takes these limits and diameters from Attr and not from the settings, so they have to
    // be copied before the first page is drawn.
    for (std::size_t i = 0; i < 4; ++i) {
        Attr.Gmin[i] = s.Gmin[i];
        Attr.Gmax[i] = s.Gmax[i];
        Attr.D1[i] = s.D1[i];
        Attr.G2min[i] = s.G2min[i];
        Attr.G2max[i] = s.G2max[i];
        Attr.D2[i] = s.D2[i];
    }
    // the hourly kind has a page per day
    const bool byDay = kind == TReportKind::Hourly;
    // Both ends count: 1 to 3 May gives 3 pages. A reversed period still counts as one, which
    // keeps the divisions by pageCount valid.
    const int pageCount = byDay ? std::max<qint64>(1, s.PeriodBeg.daysTo(s.PeriodEnd) + 1) : 1;
    int pageIndex = 0;

    TExcelLayout layout(book, s, h);
    TReportRows rows;
    // the window is locked: nothing else reads meanwhile
    rows.SetReadAhead(TReportRows::ReadAheadPays());
    rows.Read(dm, h, s);
    TArchTable table;
    // The archive table is loaded once, outside the loop, and serves Integrators on every page.
    rows.LoadTable(dm, Tables::ArchTable(h, kind == TReportKind::Daily, s.Key), table);
    int Row = 1;
    QDate d = s.PeriodBeg;
    for (;;) {
        const QDate d1 = byDay ? d : s.PeriodBeg, d2 = byDay ? d : s.PeriodEnd;
        const TReportBlock &block = rows.Block(d);
        // An empty day is reported but not skipped: unless stopped, the loop still draws its page.
        if (block.Rows.empty()) {
            dlg::ShowMessage(QStringLiteral("Отсутствуют записи за ") + d.toString(QStringLiteral("dd-MM-yyyy")));
            common::ProcessMessages();
            // "Прервать" (or closing the window) while the message was up
            if (StopRequested())
                return false;
        }
        TBlockContext ctx;
        ctx.Kind = kind;
        ctx.HeatSystem = h;
        // an hourly block's year change is that of its own day
        ctx.PeriodBeg = d1;
        ctx.PeriodEnd = d2;
        ctx.FormulaText = Attr.FormulaText[std::size_t(h)];
        // Order matters: Podgon and Total_Calc fill the globals, Integrators then works on the
        // same Total, and TableBottomExcell reads both.
        TimeBalance = Podgon(block, kind);
        if (!Total_Calc(block, ctx, layout.Shown(), Total))
            return false;
        Integrators(block, ctx, table, Total, Conf::AvailableParams[std::size_t(h)]);
        const QString D = d.toString(QStringLiteral("dd.MM.yyyy"));
        if (!byDay)
            pageIndex = 0;
        layout.Header(Row, D, pageIndex, pageCount);
        layout.TableHeadExcell(Row);
        if (!layout.TableBodyExcell(Row, block, host, byDay ? pageIndex : 0, pageCount))
            return false;
        layout.TableBottomExcell(Row);
        if (!book.WriteRowsBefore(Row))
            return false;
        GraphArch::ProgressPercent = int(qint64(pageIndex + 1) * 100 / pageCount);
        ++pageIndex;
        d = d.addDays(1);
        ++Row;
        if (!byDay || d > s.PeriodEnd)
            break;
    }
    return true;
}

// Runs the whole export, from locking the window to unlocking it. The book lives inside the try
// block, so it is destroyed before GiveBackMemory is called, on the caught error paths too.
void ExportExcell(TReportHost &host)
{
    host.SetWaitStatus(true, QStringLiteral("Ждите ..."));
    host.BringToFront();
    host.EnDis_Btn(false);
    common::ProcessMessages();
    host.ShowStepAndAbort(true, true);
    // no day written yet (the busy panel's bar takes what the last operation left)
    GraphArch::ProgressPercent = 0;
    host.StartProgress();
    // Reset before the first stop test, or a stop left by the previous operation would end this
    // one at once.
    OperationAborted = false;
    try {
        const QString path = QDir::current().absoluteFilePath(ExcelFileName);
        // the workbook takes each row once it is finished, so its memory stays as it
        // is however many rows the period has; the rows wait in the target's folder
        TXlsxBook book(ExcelSheetName, QFileInfo(path).absolutePath());
        // Ok is tested first, so a workbook that failed to start is not filled; built is then
        // false and the error is reported below.
        const bool built = book.Ok() && BuildExcelSheet(host, book);
        // "Прервать" while the rows were written: nothing is written, nothing said
        if (built || !book.Ok()) {
            // Starts with the book's own error; Complete and PutInPlace get it to fill in theirs.
            QString why = book.Error();
            bool completed = false;
            if (built) {
                // completing the workbook takes a while: the busy panel stays meanwhile
                GraphArch::ProgressPercent = 100;
                host.SetStep(ExcelFileName);
                completed = book.Complete(path, &why);
            }
            // "Прервать" while it was completed: nothing is written
            if (!StopRequested()) {
                host.StopProgress();
                host.SetWaitStatus(true, QString());
                common::ProcessMessages();
                if (!completed || !book.PutInPlace(&why)) {
                    // the cause as the other writers name it
                    dlg::ShowMessage(QStringLiteral("Отчёт не сохранён\nОшибка записи в файл %1: %2").arg(path, why));
                } else if (!dlg::OpenDocument(path)) {
                    // the file is there; only the desktop could not show it
                    dlg::ShowMessage(QStringLiteral("Отчёт сохранён в файле ") + path);
                }
            }
        }
    } catch (const EDatabaseError &e) {
        dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    } catch (const common::EConvertError &e) {
        dlg::MessageBox(ConvertText::Of(e), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    }
    // what the workbook and the rows took goes back to the system
    GiveBackMemory();
    host.SetWaitStatus(false);
    host.EnDis_Btn(true);
    host.StopProgress();
}

} // namespace Report_
