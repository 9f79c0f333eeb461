#pragma once
// Totals, time balance and integrator readings of an archive report block (one day of
// an hourly report, the period of a daily or shift report). The block's rows are read
// once from the report query; the whole archive table of the heat system is read once
// per report (TArchTable: the rows from the last 1 January before the period to the
// period's end) and gives every block its readings through running values.
// Stored rows are only read.
#include "service/config/Conf_Formulas.h"
#include "service/reports/DM.h"
#include "service/reports/Report_Kind.h"

#include <QDate>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace Report_ {

// Columns of a report row, as the report query names them.
enum TRowColumn : int {
    rcQ, rcM1, rcM2, rcM3, rcM1_M2, rcM2_M1, rcV1, rcV2, rcV1_V2, rcV2_V1,
    rct1, rct2, rct1_t2, rct3, rct4, rctatm, rcP1, rcP2, rcP3, rcTp,
    rcErrors, rcTu, rcTe, rcTgd, rcTgu, rcTdt, RowColumnCount
};
// The column's name in the archive table ("M1-M2", "tатм", "Ошибки").
QString RowColumnName(int column);

// The text of a stored missing value.
inline const QString NoValue = QStringLiteral(" ---- ");

struct TReportRow
{
    int Code = 0;
    QDate Date;
    QString Time;
    std::array<QString, RowColumnCount> Text;
    // The texts that were plain numbers when the row was read, as numbers: bit c of
    // Numbers set when Number[c] is the value of Text[c].
    std::array<double, RowColumnCount> Number{};
    quint32 Numbers = 0;
};

// The rows of one report block in Код order, with the columns the query had.
struct TReportBlock
{
    std::vector<TReportRow> Rows;
    std::array<bool, RowColumnCount> Has{};

    // The row's text of a column; EDatabaseError naming the field when the query had
    // no such column.
    const QString &text(int row, int column) const;
    // The text as a number; EDatabaseError for a text that is none.
    double value(int row, int column) const;
    bool present(int row, int column) const { return text(row, column) != NoValue; }
};

// The rows of a statement as report rows: its columns matched by name without regard
// to case, each value read as a query would read it (Дата as a date from its text,
// the others as their texts).
class TStatementRows
{
public:
    // Throws EDatabaseError when the statement has no Код, Дата or Время.
    explicit TStatementRows(TSqlStatement &rows);
    const std::array<bool, RowColumnCount> &Has() const { return m_has; }
    // Steps to the next row: false after the last.
    bool Next();
    bool Valid() const { return m_valid; }
    // Дата of the current row as stored (UTF-8), and whether it is stored as a text.
    QByteArrayView StoredDate() const;
    bool DateIsText() const;
    // The current row.
    void Read(TReportRow &row) const;

private:
    TSqlStatement &m_rows;
    bool m_valid = false;
    int m_code = -1, m_date = -1, m_time = -1;
    std::array<int, RowColumnCount> m_at{};
    std::array<bool, RowColumnCount> m_has{};
};

// A query read once, first row to last: forward only while this lives, so the driver
// keeps no copy of the rows already read; finished and given back as it was after.
class TForwardRead
{
public:
    explicit TForwardRead(QSqlQuery &query) : m_query(query), m_was(query.isForwardOnly())
    {
        m_query.finish();
        m_query.setForwardOnly(true);
    }
    ~TForwardRead()
    {
        m_query.finish();
        m_query.setForwardOnly(m_was);
    }
    TForwardRead(const TForwardRead &) = delete;
    TForwardRead &operator=(const TForwardRead &) = delete;

private:
    QSqlQuery &m_query;
    bool m_was;
};

// Runs read (statements prepared on the calling thread, stepped and read in read) on a
// thread of its own while the window's messages are served: a long read of the
// archive (SQLite sorting a period's rows before the first is given) keeps the window
// alive. Nothing else uses the connection meanwhile: the report window is locked
// while its commands run. What read throws is thrown here.
void ReadAside(const std::function<void()> &read);

struct TTimeBalance
{
    float ReportHours = 0, Tp = 0, Tu = 0, Te = 0, Tgd = 0, Tgu = 0, Tdt = 0, Idle = 0;
};

struct TTotal
{
    float Q = 0, M1 = 0, M2 = 0, M3 = 0, M1_M2 = 0, M2_M1 = 0, V1 = 0, V2 = 0, V1_V2 = 0, V2_V1 = 0;
    float t1 = 0, t2 = 0, t1_t2 = 0, t3 = 0, t4 = 0, tatm = 0, P1 = 0, P2 = 0, P3 = 0;
    QString StartDate, StartTime, NewYearDate, NewYearTime, YearEndDate, YearEndTime, EndDate, EndTime;
};

extern TTimeBalance TimeBalance;
extern TTotal Total;
extern int FirstCode, LastCode, YearEndCode, NewYearCode;

// The archive table of a heat system (Код order), read once per report: per
// integrating column its running value, restarted at every 1 January row (the daily
// table's, the hourly table's "1:00").
class TArchTable
{
public:
    // Reads the whole table; throws EDatabaseError.
    void Load(TDM_ &dm, const QString &table, bool daily);
    // Reads what the running values of the rows with codes firstCode … lastCode need:
    // from the last 1 January row with a code below firstCode (the table's first row
    // when there is none) up to lastCode. Running and IndexOf then give, for those
    // rows and the row before firstCode, what they give after Load. The rows are read
    // aside (ReadAside). Throws EDatabaseError.
    void LoadRange(TDM_ &dm, const QString &table, bool daily, int firstCode, int lastCode);
    // From rows already in memory (Код, Дата, Время and the seven columns' texts in
    // the order Q, M1, M2, M3, V1, V2, Tp).
    void Assign(std::vector<int> codes, std::vector<QDate> dates, std::vector<QString> times,
                const std::array<std::vector<QString>, 7> &texts, bool daily);

    int RowCount() const { return int(m_codes.size()); }
    // Index of the row with this Код, -1 when none.
    int IndexOf(int code) const;
    // Whether the row restarts the running values (Restarts).
    bool Restart(int index) const;
    // Whether a row of this Дата restarts the running values: a 1 January row, in
    // the hourly table only the one whose Время is "1:00" (timeOne).
    static bool Restarts(const QDate &date, bool timeOne, bool daily);
    // Running value of integrating column m (0 Q … 6 Tp) after row index; 0 before
    // the first row.
    float Running(int m, int index) const;
    // The same by walking the rows from the first, as a check of the running values.
    float Walk(int m, int index) const;

private:
    void start(bool daily);
    // One row: the seven columns' values, and whether each has one.
    void add(int code, const QDate &date, bool timeOne, const std::array<double, 7> &values,
             const std::array<bool, 7> &present);
    // Rows of the statement (Код, Дата, Время and the seven columns) appended.
    void read(TSqlStatement &rows);

    std::vector<int> m_codes;        // ascending
    std::vector<QDate> m_dates;
    std::vector<bool> m_timeOne;     // Время "1:00"
    std::array<std::vector<double>, 7> m_values;
    std::array<std::vector<bool>, 7> m_present;
    std::array<std::vector<float>, 7> m_running;
    bool m_daily = false;
};

// What a block's computation is told of the report.
struct TBlockContext
{
    TReportKind Kind = TReportKind::Hourly;   // an archive kind
    int HeatSystem = 0;     // 0..3
    QDate PeriodBeg, PeriodEnd;
    QString FormulaText;    // Attr.FormulaText[h]
};

// First row (index) of the trailing run of consecutive codes and its length; a block
// without rows gives (0, 0).
struct TRun { int First = 0; int Count = 0; };
TRun CheckRecords(const TReportBlock &block);

// The time balance of every row of the block.
TTimeBalance Podgon(const TReportBlock &block, TReportKind kind);

// Totals of the run over the chosen columns of ReportColumns[h]. Polls the abort flag
// before each row, messages pumped; false (OperationAborted set) when stopped.
bool Total_Calc(const TReportBlock &block, const TBlockContext &ctx, const Conf::TParams &chosen, TTotal &total);

// Codes, date texts and the readings of the seven integrating entries of params
// (those with a flag) from the archive table.
void Integrators(const TReportBlock &block, const TBlockContext &ctx, const TArchTable &table, TTotal &total,
                 Conf::TParams &params);

// The totals, balance and readings of one block into TimeBalance, Total, the codes
// and Conf::AvailableParams[h]; false when aborted.
bool ComputeBlock(const TReportBlock &block, const TBlockContext &ctx, const TArchTable &table);

// A number in 10 characters with 6 to 0 decimals by magnitude.
QString PrintMeas(float value);
// The same text into out (common::FixedTextRoom bytes) with the ASCII decimal
// separator sep; its length, or -1 where PrintMeas takes the general route.
int PrintMeasInto(float value, char sep, char *out);

// Every global above as at start-up.
void ResetTotals();

} // namespace Report_
