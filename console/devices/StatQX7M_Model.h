#pragma once
// What the QX-7M settings window shows and the QX-7M poll fills, without widgets:
// the parameter map of the four heat systems (formula codes, values, states), the
// request flags of its tool buttons, the state bytes and mode bits, the clock
// labels, the trend of all 84 values with its table texts, the value slice at the
// chart cursor and the trend table file.
#include "console/devices/QX7M_Frm_Proto.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <deque>
#include <functional>

namespace StatQX7M_Frm {

constexpr int SystemCount = QX7M_Frm::SystemCount;
constexpr int ParamCount = QX7M_Frm::ParamCount;
constexpr int SeriesCount = SystemCount * ParamCount;   // 84

// Index of parameter p of heat system s in the value, state and series arrays.
constexpr int Index(int s, int p) { return s * ParamCount + p; }

// Parameter states.
enum : quint8 { psRead = 0, psOff = 1, psAbsent = 2 };

// Pages of the window, in the order the poll serves them.
enum TPage { pgParams = 0, pgState = 1, pgClock = 2 };

// Names (with their trailing blank) and units of the parameters; a heat system with
// formula code 7 uses the second set.
extern const std::array<QString, ParamCount> ParamNames;
extern const std::array<QString, ParamCount> ParamUnits;
extern const std::array<QString, ParamCount> ParamNames7;
extern const std::array<QString, ParamCount> ParamUnits7;
QString ParamName(quint8 formulaCode, int p);
QString ParamUnit(quint8 formulaCode, int p);

// Colours of the trend series, as (red, green, blue); series k takes entry k mod 21.
struct TRgb
{
    quint8 r, g, b;
};
extern const std::array<TRgb, ParamCount> TrendColors;
TRgb TrendColor(int series);

// Check list captions.
extern const std::array<QString, 4> WriteStateCaptions;   // WriteStateByte6
extern const std::array<QString, 4> State6Captions;       // StateByte6
extern const std::array<QString, 8> State7Captions;       // StateByte7

// "%s=%8.4f %s": the name with its blank, the value, a blank and the unit.
QString CellText(const QString &name, double value, const QString &unit);
// "TC%d %s" of heat system s (0-based) and a parameter name.
QString SeriesTitle(int s, const QString &name);
// The trend table's texts of a time (the PC's time format) and of a value ("%8.4f").
QString TrendTimeText(double msecs);
QString TrendValueText(double value);
// The date and time of a moment in the PC's formats.
QString DateTimeText(const QDateTime &t);
// A series title in the trend file's header: its first blank becomes "_".
QString FileTitle(const QString &title);

// The settings window's state as the poll and the window share it.
struct TStatQX7MData
{
    std::array<quint8, SystemCount> FFormulaCode{};   // 0 = not read yet
    std::array<double, SeriesCount> FParamValue{};
    std::array<quint8, SeriesCount> FParamState{};
    // The last read of a value got no answer of its own: its cell says so instead of
    // showing the value it had.
    std::array<bool, SeriesCount> ReadFailed{};

    // Request flags of the tool buttons.
    int ReadTag = 0;            // ReadFromQX7Btn.Tag: a read of the page shown
    int SaveTag = 0;            // SaveToQX7Btn.Tag: a write on the page shown
    bool RepeatDown = false;    // RepeatBtn down: cyclic reading
    // Counts of the reads and writes asked for: a step that ends clears its flag only
    // when no press came in during its exchanges, so a press then is carried out.
    unsigned ReadsAsked = 0;
    unsigned SavesAsked = 0;
    void AskRead() { ReadTag = 1; ++ReadsAsked; }
    void AskSave() { SaveTag = 1; ++SavesAsked; }

    // The three check lists.
    std::array<bool, 4> WriteStateByte6{};
    std::array<bool, 4> StateByte6{};
    std::array<bool, 8> StateByte7{};
    // The state bytes were read from the meter of this session: only then are the
    // mode bits written (they carry "Счет").
    bool StateReadInSession = false;

    QString DateLabel = QStringLiteral("Дата:");
    QString TimeLabel = QStringLiteral("Время:");

    // GridView1's header sections and columns, GridView2's sub-section captions and
    // the chart series' titles.
    std::array<QString, SystemCount> Headers = designHeaders();
    std::array<bool, SystemCount> ColumnVisible{true, true, true, true};
    std::array<QString, SeriesCount> SubHeaders{};
    std::array<QString, SeriesCount> SeriesTitles = designTitles();

    // A new session: the previous meter's codes, values, states, state bits and
    // clock are dropped; the headers and columns are as designed.
    void StartSession();

    // The poll read formula code c of heat system s: columns, headers, captions
    // and states of its 21 parameters.
    void FormulaRead(int s, quint8 c);
    // The read of heat system s's formula code got no answer of its own: its header
    // says so (its values are read as those of a system in use, and its code asked
    // again at the next read).
    void FormulaFailed(int s);
    // The poll read the state bytes.
    void StateRead(quint8 b6, quint8 b7);
    // The mode bits of WriteStateByte6 (bit i = item i).
    quint8 ModeBits() const;

    // GridView1's cell of heat system s, parameter p: empty for a parameter without
    // a name; the name and "ошибка чтения" for a value whose last read failed.
    QString CellText(int s, int p) const;
    QString Name(int k) const { return ParamName(FFormulaCode[size_t(k / ParamCount)], k % ParamCount); }
    QString Unit(int k) const { return ParamUnit(FFormulaCode[size_t(k / ParamCount)], k % ParamCount); }
    // A click on a cell: read and switched off swap, absent stays.
    void ToggleParam(int s, int p);
    // A click on header section i: each of the heat system's 21 states toggles on its
    // own; a section that is no heat system (above 3, or negative) does nothing.
    void ToggleSystem(int i);
    // Series k is charted (active) and its trend column shown.
    bool SeriesActive(int k) const { return FParamState[size_t(k)] == psRead; }
    bool TrendColumnVisible(int k) const { return SeriesActive(k) && !Name(k).isEmpty(); }
    // The first active series, else the last one.
    int ReferenceSeries() const;

    // A page change: a pending write is dropped, so it never lands on the page
    // opened next.
    void PageChanged() { SaveTag = 0; }

private:
    static std::array<QString, SystemCount> designHeaders();
    static std::array<QString, SeriesCount> designTitles();
};

// The trend of the 84 values: one point per completed parameter read while the
// trend is on, at most depth + 1 points per series; the table's rows grow until
// the depth is reached and are never removed.
class TQX7MTrend
{
public:
    int Count() const { return int(m_times.size()); }   // points of each series
    int Rows() const { return m_rows; }                  // rows of GridView2
    double Time(int i) const { return m_times[size_t(i)]; }   // ms since the epoch
    double Value(int series, int i) const { return m_values[size_t(series)][size_t(i)]; }
    const std::deque<double> &Times() const { return m_times; }
    const std::deque<double> &Values(int series) const { return m_values[size_t(series)]; }

    // AddTrendPoint: every series gets the point (time, values[k]); a series that
    // holds more than depth points first loses its oldest. True when one was dropped.
    bool Add(double msecs, const std::array<double, SeriesCount> &values, int depth);

    // GridView2's text of column c, row r.
    QString CellText(int c, int r) const;

private:
    std::deque<double> m_times;
    std::array<std::deque<double>, SeriesCount> m_values;
    int m_rows = 0;
};

// The value slice at the chart cursor. x is the cursor's pixel column; plotLeft and
// plotRight the plot's edges; xAt maps a pixel column to its time (ms), colOf a time
// to its pixel column. Outside plotLeft < x < plotRight - 1 nothing is done and the
// time text stays empty; a time before the first or after the last point of the
// reference series leaves values as they are.
struct TSlice
{
    bool lineDrawn = false;
    QString timeText;
};
TSlice SliceAtCursor(const TQX7MTrend &trend, int reference, int x, int plotLeft, int plotRight,
                     const std::function<double(int)> &xAt, const std::function<int(double)> &colOf,
                     std::array<float, SeriesCount> &values);

// The trend table as a text file (code page 1251, CR LF): the title line, the header
// of the active series when there are points, one line per point. False with the
// error's text when the file cannot be written.
bool SaveTrendTable(const QString &fileName, const TStatQX7MData &data, const TQX7MTrend &trend,
                    const QDateTime &now, QString *error);

} // namespace StatQX7M_Frm
