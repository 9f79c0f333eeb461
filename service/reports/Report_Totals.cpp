/*
 * Turns the rows of a report block into the figures printed with it: a time balance, sums and
 * means of the chosen columns, and integrator readings at the start, year change and end.
 * ComputeBlock runs Podgon, Total_Calc and Integrators in turn and leaves the results in the
 * globals here and in Conf::AvailableParams. The readings come from a TArchTable, which must be
 * loaded beforehand and reach back to the last restart of the running values. Sums are rounded to
 * single after each addition, so the order of the rows can change the last digits.
 */
#include "service/reports/Report_Totals.h"

#include "common/ConvertText.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Attr.h"
#include "service/config/Rave.h"
#include "service/reports/Report_State.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>

namespace Report_ {

// ComputeBlock overwrites these for each block, so a caller must print or copy them before it
// computes the next one.
TTimeBalance TimeBalance;
TTotal Total;
int FirstCode = 0, LastCode = 0, YearEndCode = 0, NewYearCode = 0;

void ResetTotals()
{
    TimeBalance = TTimeBalance();
    Total = TTotal();
    FirstCode = LastCode = YearEndCode = NewYearCode = 0;
}

namespace {

// RowColumnName indexes this list with the rc constants, so its order must match theirs. The names
// are also those of the database columns that rowColumns selects and findColumns looks for.
const std::array<const char16_t *, RowColumnCount> columnNames = {
    u"Q", u"M1", u"M2", u"M3", u"M1-M2", u"M2-M1", u"V1", u"V2", u"V1-V2", u"V2-V1",
    u"t1", u"t2", u"t1-t2", u"t3", u"t4", u"tатм", u"P1", u"P2", u"P3", u"Tp",
    u"Ошибки", u"Tu", u"Te", u"Tgd", u"Tgu", u"Tdt",
};

// The integrating columns in the order of the readings.
const std::array<int, 7> measColumns = {rcQ, rcM1, rcM2, rcM3, rcV1, rcV2, rcTp};

// The Время of the hourly row that may restart the running values.
constexpr char RestartTime[] = "1:00";

// A text that is no number reaches the callers as EDatabaseError, the exception type the readers
// here also use for a missing column.
double toNumber(const QString &text)
{
    try {
        return common::StrToFloat(text);
    } catch (const common::EConvertError &e) {
        throw EDatabaseError(ConvertText::Of(e));
    }
}

// t := a stored text (null for NULL) as QString::fromUtf8 makes it, in t's own
// buffer when the text is ASCII and the buffer has room.
void assignText(QString &t, QByteArrayView bytes, bool null)
{
    if (null) {
        t = QString();
        return;
    }
    const qsizetype n = bytes.size();
    // An empty text starts as not ASCII, so fromUtf8 handles it too.
    bool ascii = n > 0;
    for (qsizetype i = 0; i < n && ascii; ++i)
        ascii = uchar(bytes[i]) < 0x80;
    if (!ascii) {
        t = QString::fromUtf8(bytes.data(), n);
        return;
    }
    // When the same row object is filled again and again, resize can keep its buffer. If the text
    // is shared with a copy, Qt detaches it first, so the copy does not change.
    t.resize(n);
    QChar *d = t.data();
    for (qsizetype i = 0; i < n; ++i)
        d[i] = QChar(ushort(uchar(bytes[i])));
}

// Single += a number, rounded to single after the addition.
inline void addTo(float &sum, double v) { sum = float(double(sum) + v); }

// 5 March gives "05.03"; the year is left out.
QString dayMonth(const QDate &d)
{
    return QStringLiteral("%1.%2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
}

// The match is exact, trailing blank included: "1-4" without its blank does not match "1-4 ".
bool oneOf(const QString &code, std::initializer_list<const char *> codes)
{
    for (const char *c : codes)
        if (code == QLatin1String(c))
            return true;
    return false;
}

} // namespace

void ReadAside(const std::function<void()> &read)
{
    Rave::RunAside(read);
}

QString RowColumnName(int column)
{
    return QString::fromUtf16(columnNames[std::size_t(column)]);
}

// ---- the block ----

namespace {

// Where a result's columns hold Код, Дата, Время and each row column (-1: not
// selected); nameOf(i) is the name of column i of count. Names match without case.
template <class NameOf>
void findColumns(int count, NameOf nameOf, int &code, int &date, int &time, std::array<int, RowColumnCount> &at,
                 std::array<bool, RowColumnCount> &has)
{
    auto indexOf = [&](const QString &name) {
        for (int i = 0; i < count; ++i) {
            const QString f = nameOf(i);
            if (f.compare(name, Qt::CaseInsensitive) == 0 || f.toLower() == name.toLower())
                return i;
        }
        return -1;
    };
    code = indexOf(QStringLiteral("Код"));
    date = indexOf(QStringLiteral("Дата"));
    time = indexOf(QStringLiteral("Время"));
    if (code < 0 || date < 0 || time < 0)
        throw EDatabaseError(QStringLiteral("Поле 'Код' не найдено"));
    // A row column the query did not select is no error here: its position stays -1 and its has
    // flag false. TReportBlock::text throws only when such a column is asked for.
    for (int c = 0; c < RowColumnCount; ++c) {
        at[std::size_t(c)] = indexOf(RowColumnName(c));
        has[std::size_t(c)] = at[std::size_t(c)] >= 0;
    }
}

} // namespace

TStatementRows::TStatementRows(TSqlStatement &rows) : m_rows(rows)
{
    findColumns(rows.ColumnCount(), [&](int i) { return rows.ColumnName(i); }, m_code, m_date, m_time, m_at, m_has);
}

bool TStatementRows::Next()
{
    m_valid = m_rows.Next();
    return m_valid;
}

QByteArrayView TStatementRows::StoredDate() const
{
    return m_rows.Text(m_date);
}

bool TStatementRows::DateIsText() const
{
    return m_rows.IsText(m_date);
}

void TStatementRows::Read(TReportRow &r) const
{
    r.Code = int(m_rows.Int(m_code));
    r.Date = Report_::StoredDate(m_rows.Text(m_date));
    assignText(r.Time, m_rows.Text(m_time), m_rows.IsNull(m_time));
    // Number[c] counts only while bit c of Numbers is set. A column that is absent, NULL or not a
    // plain number leaves its bit clear, and Number[c] may still hold the value of the row read
    // before.
    r.Numbers = 0;
    for (int c = 0; c < RowColumnCount; ++c) {
        QString &t = r.Text[std::size_t(c)];
        const int at = m_at[std::size_t(c)];
        if (at < 0 || m_rows.IsNull(at)) {
            t = QString();
            continue;
        }
        const QByteArrayView bytes = m_rows.Text(at);
        assignText(t, bytes, false);
        // The mask is a 32-bit one, so RowColumnCount must not grow past 32. Column 1, M1, sets
        // the value 2.
        if (common::PlainNumber(bytes, r.Number[std::size_t(c)]))
            r.Numbers |= 1u << c;
    }
}

// Only the column is checked; row must be an index within Rows.
const QString &TReportBlock::text(int row, int column) const
{
    if (!Has[std::size_t(column)])
        throw EDatabaseError(QStringLiteral("Поле '%1' не найдено").arg(RowColumnName(column)));
    return Rows[std::size_t(row)].Text[std::size_t(column)];
}

double TReportBlock::value(int row, int column) const
{
    const TReportRow &r = Rows[std::size_t(row)];
    // The number parsed while reading is taken when there is one. Otherwise the text is converted
    // now, which throws EDatabaseError for a missing column or a text that is no number, so
    // callers test for a value first.
    if (Has[std::size_t(column)] && (r.Numbers >> column & 1u))
        return r.Number[std::size_t(column)];
    return toNumber(text(row, column));
}

// ---- the archive table ----

namespace {

// TArchTable::read relies on this order: Код is column 0, Дата 1, Время 2 and reading m column 3 +
// m, so Tp, the last with m = 6, is column 9.
QString rowColumns(TDM_ &dm)
{
    QStringList cols;
    cols << dm.Quote(QStringLiteral("Код")) << dm.Quote(QStringLiteral("Дата")) << dm.Quote(QStringLiteral("Время"));
    for (int c : measColumns)
        cols << dm.Quote(RowColumnName(c));
    return cols.join(QLatin1Char(','));
}

} // namespace

// Expects the columns of rowColumns and the rows in time order, because add builds each running
// value on the row before it.
void TArchTable::read(TSqlStatement &rows)
{
    std::array<double, 7> values;
    std::array<bool, 7> present;
    const QByteArrayView noValue(" ---- ");
    while (rows.Next()) {
        // a NULL value and " ---- " read as no value, any other as its text (an empty
        // one too, which is no number)
        for (std::size_t m = 0; m < 7; ++m) {
            values[m] = 0;
            present[m] = false;
            if (rows.IsNull(3 + int(m)))
                continue;
            const QByteArrayView v = rows.Text(3 + int(m));
            if (v == noValue)
                continue;
            present[m] = true;
            // Only a text that PlainNumber refuses is converted to QString for toNumber. If that
            // throws, the load ends with the earlier rows already in the table.
            if (!common::PlainNumber(v, values[m]))
                values[m] = toNumber(v.isEmpty() ? QStringLiteral("") : QString::fromUtf8(v));
        }
        // The time must be exactly "1:00"; "01:00" would not count as the restarting row.
        add(int(rows.Int(0)), StoredDate(rows.Text(1)), rows.Text(2) == QByteArrayView(RestartTime), values, present);
    }
}

void TArchTable::Load(TDM_ &dm, const QString &table, bool daily)
{
    // The statement is built before start clears the table, so if building it throws, the old
    // contents stay.
    TSqlStatement rows(dm, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(rowColumns(dm), dm.Quote(table), dm.Quote(QStringLiteral("Код"))));
    start(daily);
    read(rows);
}

// A running value depends only on the rows since the last restart, so reading from that restart
// gives the same readings as Load without the older rows. For codes 500 to 600 with a restart at
// 300, rows 300 to 600 are read.
void TArchTable::LoadRange(TDM_ &dm, const QString &table, bool daily, int firstCode, int lastCode)
{
    const QString code = dm.Quote(QStringLiteral("Код")), date = dm.Quote(QStringLiteral("Дата")),
                  time = dm.Quote(QStringLiteral("Время"));
    // the rows that may restart the running values: a 1 January date text; each is
    // then judged as the running values judge it
    TSqlStatement restarts(dm, QStringLiteral("SELECT %1,%2,%3 FROM %4 WHERE %1 < ? AND substr(%2, 6, 5) = '01-01' "
                                              "ORDER BY %1 DESC")
                                   .arg(code, date, time, dm.Quote(table)));
    // The comparison is strict on purpose: when firstCode itself restarts, Integrators still asks
    // for the reading of the row before it, which needs the restart before that.
    restarts.BindInt(0, firstCode);
    // from the last restart before firstCode on, else from the table's first row
    TSqlStatement rows(dm, QStringLiteral("SELECT %1 FROM %2 WHERE %3 <= ? AND %3 >= ? ORDER BY %3")
                               .arg(rowColumns(dm), dm.Quote(table), code));
    rows.BindInt(0, lastCode);
    // The lambda uses the locals by reference, so ReadAside must not return before it has ended.
    ReadAside([&] {
        // Without a restart before firstCode this lowest value lets through all rows up to
        // lastCode.
        qint64 fromCode = std::numeric_limits<qint64>::min();
        bool from = false;
        // The candidates come newest first, so the first one that qualifies is the latest restart.
        // In an hourly table the other rows of 1 January, such as 2:00, are passed over.
        while (!from && restarts.Next()) {
            if (Restarts(StoredDate(restarts.Text(1)), restarts.Text(2) == QByteArrayView(RestartTime), daily)) {
                from = true;
                fromCode = restarts.Int(0);
            }
        }
        // Ends the first query, which may have rows left, before the second one runs.
        restarts.Reset();
        rows.BindInt(1, fromCode);
        start(daily);
        read(rows);
    });
}

// Fills the table from lists in memory. The dates, times and all seven text lists must be at least
// as long as codes, and the rows must already be in time order.
void TArchTable::Assign(std::vector<int> codes, std::vector<QDate> dates, std::vector<QString> times,
                        const std::array<std::vector<QString>, 7> &texts, bool daily)
{
    start(daily);
    std::array<double, 7> values;
    std::array<bool, 7> present;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t m = 0; m < 7; ++m) {
            const QString &t = texts[m][i];
            present[m] = t != NoValue && !t.isNull();
            values[m] = present[m] ? toNumber(t) : 0.0;
        }
        add(codes[i], dates[i], times[i] == QLatin1String(RestartTime), values, present);
    }
}

void TArchTable::start(bool daily)
{
    // Must be set before the first add, which asks at once whether its row restarts the sums.
    m_daily = daily;
    m_codes.clear();
    m_dates.clear();
    m_timeOne.clear();
    for (std::size_t m = 0; m < 7; ++m) {
        m_values[m].clear();
        m_present[m].clear();
        m_running[m].clear();
    }
}

void TArchTable::add(int code, const QDate &date, bool timeOne, const std::array<double, 7> &values,
                     const std::array<bool, 7> &presents)
{
    m_codes.push_back(code);
    m_dates.push_back(date);
    m_timeOne.push_back(timeOne);
    const int i = int(m_codes.size()) - 1;
    // Restart looks up the date and the time flag at i, so both must have been pushed before this.
    const bool restart = Restart(i);
    for (std::size_t m = 0; m < 7; ++m) {
        const bool present = presents[m];
        const double v = values[m];
        m_values[m].push_back(v);
        m_present[m].push_back(present);
        // the running value, restarted at every 1 January row
        float run = restart || i == 0 ? 0.0f : m_running[m].back();
        // A row without a value repeats the sum before it, and a restarting row begins with its
        // own value: 5, none, 7 and then 2 on a restarting row run 5, 5, 12, 2.
        if (present)
            addTo(run, v);
        m_running[m].push_back(run);
    }
}

int TArchTable::IndexOf(int code) const
{
    // lower_bound needs ascending codes and can land anywhere on unordered ones, so its answer
    // counts only if the code found there is equal. A code that is absent costs a full search and
    // gives -1.
    const auto it = std::lower_bound(m_codes.begin(), m_codes.end(), code);
    if (it != m_codes.end() && *it == code)
        return int(it - m_codes.begin());
    // codes out of order: look through all of them
    const auto lin = std::find(m_codes.begin(), m_codes.end(), code);
    return lin == m_codes.end() ? -1 : int(lin - m_codes.begin());
}

// A daily row restarts on its date alone, but an hourly 1 January has many rows and only the 1:00
// one may restart, or the sum would begin again each hour. An invalid date has month 0 and never
// restarts.
bool TArchTable::Restarts(const QDate &date, bool timeOne, bool daily)
{
    return date.month() == 1 && date.day() == 1 && (daily || timeOne);
}

bool TArchTable::Restart(int i) const
{
    return Restarts(m_dates[std::size_t(i)], m_timeOne[std::size_t(i)], m_daily);
}

// An index outside the table reads as 0. Integrators relies on this when a block begins at the
// table's first row and it asks for index -1.
float TArchTable::Running(int m, int index) const
{
    if (index < 0 || index >= RowCount())
        return 0;
    return m_running[std::size_t(m)][std::size_t(index)];
}

// Adds up again from the first row with the same restarts and rounding as add, so within the table
// it equals Running, at a cost that grows with index. Past the last row it gives the last reading,
// where Running gives 0.
float TArchTable::Walk(int m, int index) const
{
    float v = 0;
    for (int i = 0; i <= index && i < RowCount(); ++i) {
        if (Restart(i))
            v = 0;
        if (m_present[std::size_t(m)][std::size_t(i)])
            addTo(v, m_values[std::size_t(m)][std::size_t(i)]);
    }
    return v;
}

// ---- the block's computations ----

TRun CheckRecords(const TReportBlock &block)
{
    const int n = int(block.Rows.size());
    if (n == 0)
        return {};
    // Walks back from the last row while neighbouring codes differ by at most 1, so the run is the
    // last unbroken stretch of the block. Codes 1, 2, 5, 6, 7 give First 2 and Count 3; equal
    // codes do not break a run.
    int first = n - 1;
    while (first > 0 && std::abs(block.Rows[std::size_t(first)].Code - block.Rows[std::size_t(first - 1)].Code) <= 1)
        --first;
    return {first, n - first};
}

TTimeBalance Podgon(const TReportBlock &block, TReportKind kind)
{
    // Adds up the time counters over all rows, not just the run of CheckRecords, then puts the
    // difference from the report's hours on one counter so that the printed times add up. Tp
    // itself is not adjusted.
    TTimeBalance b;
    b.ReportHours = float(block.Rows.size());
    if (kind == TReportKind::Daily)
        b.ReportHours = b.ReportHours * 24.0f;
    for (int r = 0; r < int(block.Rows.size()); ++r) {
        // The skipped row still counts in ReportHours, so its time turns up in the difference
        // shared out below.
        if (block.text(r, rcTp) == NoValue)
            continue;
        // a time counter without a value adds no time; so does the text of a NaN that
        // earlier imports stored for an erased counter
        auto time = [&](int column) {
            const QString &t = block.text(r, column);
            if (t == NoValue || t.trimmed().compare(QLatin1String("NAN"), Qt::CaseInsensitive) == 0)
                return 0.0f;
            return float(block.value(r, column));
        };
        const float tp = float(block.value(r, rcTp)), tu = time(rcTu), te = time(rcTe), tgd = time(rcTgd),
                    tgu = time(rcTgu), tdt = time(rcTdt);
        b.Tp = b.Tp + tp;
        // In a row with the time 1:00, Tu and Te stay out of the sums; any hours they hold show up
        // in the difference instead.
        if (block.Rows[std::size_t(r)].Time != QLatin1String("1:00")) {
            b.Tu = b.Tu + tu;
            b.Te = b.Te + te;
        }
        b.Tgd = b.Tgd + tgd;
        b.Tgu = b.Tgu + tgu;
        b.Tdt = b.Tdt + tdt;
    }
    const float sum = b.Tp + b.Tu + b.Te + b.Tgd + b.Tgu + b.Tdt;
    // For 24 hourly rows with Tp 20 and Te 3 the sum is 23, d is 1 and Te becomes 4.
    const float d = b.ReportHours - sum;
    const float a = std::fabs(d);
    if (a > 0.005f) {
        if (d >= 0) {
            // Missing hours go whole to one counter, so the order of these tests decides which.
            // With Te 0, Tdt 2, Tgd 5 and Tgu 1, Tdt fails against Tgd and Tgd takes them; if all
            // are zero, Te does.
            if (b.Te > 0)
                b.Te += a;
            else if (b.Tdt > b.Tgd)
                b.Tdt += a;
            else if (b.Tgd > b.Tgu)
                b.Tgd += a;
            else if (b.Tgu > 0)
                b.Tgu += a;
            else if (b.Tu > 0)
                b.Tu += a;
            else
                b.Te += a;
        } else {
            // Surplus hours come off the first counter in this order that covers them to within
            // 0.005. A surplus of 1 with Te 0.5 and Tdt 2 leaves Te alone and makes Tdt 1; if none
            // covers it, nothing is taken off.
            for (float *v : {&b.Te, &b.Tdt, &b.Tgd, &b.Tgu, &b.Tu})
                if (*v >= a || std::fabs(*v - a) < 0.005f) {
                    *v -= a;
                    break;
                }
            for (float *v : {&b.Te, &b.Tu, &b.Tdt, &b.Tgd, &b.Tgu}) {
                if (std::fabs(*v) < 0.001f)
                    *v = 0;
                // a value a little below zero would print as "-0.00"
                if (*v < 0 && *v > -0.005f)
                    *v = 0;
            }
        }
    }
    // Summed after the adjustment, so that Tp and Idle together give ReportHours, up to rounding,
    // once a counter has taken the difference.
    b.Idle = b.Tu + b.Te + b.Tgd + b.Tgu + b.Tdt;
    return b;
}

bool Total_Calc(const TReportBlock &block, const TBlockContext &ctx, const Conf::TParams &chosen, TTotal &total)
{
    const QString f = ctx.FormulaText;
    const bool speeds = f == QLatin1String("1-8 ");
    // The row loop writes through these pointers without a null test, so each column from rcQ to
    // rcP3 except rct1_t2 needs its field here.
    float *sums[RowColumnCount] = {};
    sums[rcQ] = &total.Q; sums[rcM1] = &total.M1; sums[rcM2] = &total.M2; sums[rcM3] = &total.M3;
    sums[rcM1_M2] = &total.M1_M2; sums[rcM2_M1] = &total.M2_M1; sums[rcV1] = &total.V1; sums[rcV2] = &total.V2;
    sums[rcV1_V2] = &total.V1_V2; sums[rcV2_V1] = &total.V2_V1; sums[rct1] = &total.t1; sums[rct2] = &total.t2;
    sums[rct3] = &total.t3; sums[rct4] = &total.t4; sums[rctatm] = &total.tatm; sums[rcP1] = &total.P1;
    sums[rcP2] = &total.P2; sums[rcP3] = &total.P3;
    for (float *s : sums)
        if (s)
            *s = 0;
    total.t1_t2 = 0;
    std::array<int, RowColumnCount> count{};
    float tw[3] = {0, 0, 0}, w[3] = {0, 0, 0};

    // The weight of t1, t2, t3 as masses: +M1, +M2, -M2 …; none for t3's plain mean.
    enum { wM1, wM1pM2, wM1mM2, wM2, wM3, wNone };
    // A formula in none of the lists gets the last choice: M1 as the weight of t1 and t2, the
    // plain mean for t3. For "1-4 " the weights are M1+M2, M1-M2 and M2.
    const int w1 = oneOf(f, {"1-4 ", "1-13", "2-5 "}) ? wM1pM2 : wM1;
    const int w2 = oneOf(f, {"1-4 ", "1-9 ", "2-4 "}) ? wM1mM2
                   : oneOf(f, {"1-1 ", "1-2 ", "3-2 ", "3-6 ", "4-7 ", "1-10", "1-11", "4-1 "}) ? wM2
                                                                                              : wM1;
    const int w3 = oneOf(f, {"1-1 ", "2-6 ", "3-4 ", "3-5 "}) ? wM3
                   : oneOf(f, {"1-3 ", "1-4 ", "1-9 ", "1-13", "2-4 ", "2-5 ", "3-3 "}) ? wM2
                   : oneOf(f, {"1-2 ", "3-2 ", "3-6 ", "4-7 ", "1-10", "1-11", "4-1 "}) ? wM1mM2
                   : f == QLatin1String("1-16")                                          ? wM1
                                                                                         : wNone;
    const std::array<int, 3> weightOf = {w1, w2, w3};

    // The column of a weight need not be in the block even if the temperature is. The weight is
    // then refused, and with no weights at all the temperature ends as a plain mean.
    auto has = [&](int r, int c) { return block.Has[std::size_t(c)] && block.present(r, c); };
    auto weight = [&](int r, int kind, double &out) {
        switch (kind) {
        case wM1:
            if (!has(r, rcM1)) return false;
            out = block.value(r, rcM1);
            return true;
        case wM2:
            if (!has(r, rcM2)) return false;
            out = block.value(r, rcM2);
            return true;
        case wM3:
            if (!has(r, rcM3)) return false;
            out = block.value(r, rcM3);
            return true;
        case wM1pM2:
        case wM1mM2:
            if (!has(r, rcM1) || !has(r, rcM2)) return false;
            out = kind == wM1pM2 ? block.value(r, rcM1) + block.value(r, rcM2) : block.value(r, rcM1) - block.value(r, rcM2);
            return true;
        default:
            return false;
        }
    };

    const TRun run = CheckRecords(block);
    for (int r = run.First; r < run.First + run.Count; ++r) {
        PumpRows();
        // After a stop, total holds partial sums where means belong, so a caller must not print
        // it.
        if (StopRequested())
            return false;
        for (int c = rcQ; c <= rcP3; ++c) {
            if (c == rct1_t2 || !chosen.flag(c))
                continue;
            if (!block.present(r, c))
                continue;
            const double v = block.value(r, c);
            addTo(*sums[c], v);
            ++count[std::size_t(c)];
            const int ti = c == rct1 ? 0 : c == rct2 ? 1 : c == rct3 ? 2 : -1;
            double wv = 0;
            if (ti >= 0 && weight(r, weightOf[std::size_t(ti)], wv)) {
                tw[ti] = float(static_cast<long double>(tw[ti]) + static_cast<long double>(v) * wv);
                addTo(w[ti], wv);
            }
        }
    }
    // Replaces the sum in the field by the mean, so it must run just once per column; a column
    // without values gives 0.
    auto mean = [&](int c) {
        *sums[c] = count[std::size_t(c)] > 0 ? float(double(*sums[c]) / count[std::size_t(c)]) : 0.0f;
    };
    // With this formula M2, M3 and V2 are reported as means instead of sums.
    if (speeds) {
        mean(rcM2);
        mean(rcM3);
        mean(rcV2);
    }
    for (int i = 0; i < 3; ++i) {
        const int c = i == 0 ? rct1 : i == 1 ? rct2 : rct3;
        // t1 of 80 at weight 1 and 60 at weight 3 gives 260 / 4 = 65, where the plain mean is 70.
        // A weight sum of zero or less, which M1-M2 can produce, falls back to the plain mean.
        if (w[i] > 0)
            *sums[c] = float(double(tw[i]) / double(w[i]));
        else
            mean(c);
    }
    for (int c : {rct4, rctatm, rcP1, rcP2, rcP3})
        mean(c);
    // This is the difference of the two final means, not a mean of the row differences, which is
    // why the loop skips the column.
    total.t1_t2 = total.t1 - total.t2;
    return true;
}

void Integrators(const TReportBlock &block, const TBlockContext &ctx, const TArchTable &table, TTotal &total,
                 Conf::TParams &params)
{
    total.NewYearDate.clear();
    total.YearEndDate.clear();
    total.NewYearTime.clear();
    total.YearEndTime.clear();
    // Zero stands for no year change in the tests below, so codes are expected to be above 0.
    YearEndCode = NewYearCode = 0;
    // Same order as measColumns, since m picks both the parameter here and the reading in the
    // table.
    std::array<Conf::TMeas *, 7> meas = {&params.Q, &params.M1, &params.M2, &params.M3,
                                         &params.V1, &params.V2, &params.Tp};
    const int n = int(block.Rows.size());
    if (n == 0) {
        // nothing of a previous block is shown for an empty one
        FirstCode = LastCode = 0;
        total.StartDate.clear();
        total.StartTime.clear();
        total.EndDate.clear();
        total.EndTime.clear();
        for (Conf::TMeas *m : meas)
            m->StartValue = m->EndValue = m->NewYearValue = m->YearEndValue = 0;
        return;
    }
    const TRun run = CheckRecords(block);
    const auto &rows = block.Rows;
    FirstCode = rows[std::size_t(run.First)].Code;
    LastCode = rows[std::size_t(n - 1)].Code;
    const int years = ctx.PeriodEnd.year() - ctx.PeriodBeg.year();
    const bool beginsNewYear = ctx.PeriodBeg.month() == 1 && ctx.PeriodBeg.day() == 1;
    int ye = -1, ny = -1;
    if (years > 0 || beginsNewYear) {
        // Over several years only the last change of year is looked for.
        const QDate newYear(ctx.PeriodEnd.year(), 1, 1);
        // Starts at the run's second row so that there is a row before it to close the old year;
        // the limit covers a run of one row.
        int i = std::min(run.First + 1, n - 1);
        while (i < n - 1 && rows[std::size_t(i)].Date < newYear)
            ++i;
        // a run with no row in the new year has no year change
        if (!(rows[std::size_t(i)].Date < newYear)) {
            // Daily rows of 30 and 31 December and 1 and 2 January stop i at 2, so ye is 1 (31
            // December) and ny is 2 (1 January).
            ye = std::max(i - 1, 0);
            ny = std::min(ye + 1, n - 1);
            // When the period begins on 1 January and ends in the same year, the run's first row
            // serves as both sides of the change, and the year-end date stays empty because years
            // is 0.
            if (beginsNewYear && years == 0)
                ny = ye;
            YearEndCode = rows[std::size_t(ye)].Code;
            NewYearCode = rows[std::size_t(ny)].Code;
        }
    }
    total.StartDate = dayMonth(rows[std::size_t(run.First)].Date);
    total.StartTime = rows[std::size_t(run.First)].Time;
    if (ye >= 0 && years > 0) {
        total.YearEndDate = dayMonth(rows[std::size_t(ye)].Date);
        total.YearEndTime = rows[std::size_t(ye)].Time;
    }
    if (ny >= 0) {
        total.NewYearDate = dayMonth(rows[std::size_t(ny)].Date);
        if (ctx.Kind == TReportKind::Daily)
            total.NewYearTime = QStringLiteral("00:00");
    }
    total.EndDate = dayMonth(rows[std::size_t(n - 1)].Date);
    total.EndTime = rows[std::size_t(n - 1)].Time;
    if (ctx.Kind == TReportKind::Daily)
        total.StartTime = QStringLiteral("00:00");

    const int fi = table.IndexOf(FirstCode), li = table.IndexOf(LastCode);
    const int yi = YearEndCode > 0 ? table.IndexOf(YearEndCode) : -1;
    for (int m = 0; m < 7; ++m) {
        Conf::TMeas &e = *meas[std::size_t(m)];
        if (m == 0)
            e.NewYearValue = e.YearEndValue = 0;
        if (!e.Flag)
            continue;
        e.StartValue = e.EndValue = e.NewYearValue = e.YearEndValue = 0;
        // The readings were zeroed just above, so a code the table lacks shows zeros, not the
        // values of the block before.
        if (fi < 0 || li < 0)
            continue;
        // The start is the reading of the row before the first one. With readings 5, 12, 15 and a
        // block of the last two rows, it is 5 and the end 15, so the block added 10.
        e.StartValue = table.Running(m, fi - 1);
        if (YearEndCode > 0 && NewYearCode > 0 && yi >= 0) {
            e.YearEndValue = table.Running(m, yi);
            // When an hourly block's first row is also the year-end row, as with a period from 1
            // January, the row before it can still carry the old year's sum, so the start is set
            // to 0.
            if (YearEndCode == FirstCode && ctx.Kind == TReportKind::Hourly)
                e.StartValue = 0;
        }
        e.EndValue = table.Running(m, li);
    }
}

bool ComputeBlock(const TReportBlock &block, const TBlockContext &ctx, const TArchTable &table)
{
    TimeBalance = Podgon(block, ctx.Kind);
    // On a stop TimeBalance already belongs to this block, while the codes and readings are still
    // those of the block before.
    if (!Total_Calc(block, ctx, Conf::ReportColumns[std::size_t(ctx.HeatSystem)], Total))
        return false;
    Integrators(block, ctx, table, Total, Conf::AvailableParams[std::size_t(ctx.HeatSystem)]);
    return true;
}

namespace {

// Keeps a value from 0 up to a million at eight characters: 12.5 gets five decimals, "12.50000",
// and 123456.7 gets one.
int measDecimals(double v)
{
    if (v < 0 || v < 10)
        return 6;
    if (v < 100)
        return 5;
    if (v < 1000)
        return 4;
    if (v < 10000)
        return 3;
    if (v < 100000)
        return 2;
    if (v < 1000000)
        return 1;
    return 2;   // "%10f": two decimals
}

} // namespace

// Writes no closing zero byte and returns the length, or -1 if neither routine could format the
// value. The buffer needs room for the formatted text and for at least ten characters.
int PrintMeasInto(float value, char sep, char *out)
{
    char digits[common::FixedTextRoom];
    const int decimals = measDecimals(double(value));
    int n = common::FixedOfFloat(value, decimals, sep, digits);
    if (n < 0)
        n = common::FloatToStrFixedUtf8(double(value), decimals, QByteArrayView(&sep, 1), digits);
    if (n < 0)
        return -1;
    // Pads on the left to ten characters, so "12.50000" gets two blanks; a longer number is kept
    // whole.
    const int pad = std::max(0, 10 - n);
    std::memset(out, ' ', std::size_t(pad));
    std::memcpy(out + pad, digits, std::size_t(n));
    return pad + n;
}

QString PrintMeas(float value)
{
    // Format's "%10.<dec>f": the quick route where the separator is ASCII
    const QChar sep = common::DecimalSeparator();
    if (sep.unicode() < 0x80) {
        char out[common::FixedTextRoom + 10];
        const int n = PrintMeasInto(value, char(sep.unicode()), out);
        if (n >= 0)
            return QString::fromLatin1(out, n);
    }
    // Reached when the separator does not fit one ASCII byte or the quick route returned -1; the
    // width and decimals are the same.
    const double v = value;
    return common::FloatToStrFixed(v, measDecimals(v)).rightJustified(10);
}

} // namespace Report_
