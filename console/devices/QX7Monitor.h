#pragma once
// The QX-7 settings window's monitoring without widgets: the value table PGrid
// (values, limits, state rows with their texts and colours), the trend of the 16
// channels with its trimming and slice, the monitor and ADC log files, the ADC code
// lines, and the measurement run's edit arithmetic and its copy into the computed
// table.
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class TQX7SettingsView;

namespace QX7Monitor {

inline constexpr int RowCount = 33;       // PGrid rows 1..33
inline constexpr int ChannelCount = 16;   // measured channels, rows 1..16
inline constexpr int MemoLines = 1025;    // Memo1 and Memo2 keep at most this many lines

// Column 0 of PGrid, rows 1..33.
const QStringList &RowNames();
// Title and unit text of trend series k (1..16).
QString SeriesTitle(int k);
QString SeriesUnit(int k);

// ---- PGrid

enum TState { stNormal = 0, stBelow = 1, stAbove = 2, stAlarm = 3 };

struct TRgb
{
    int r = 0, g = 0, b = 0;
    bool operator==(const TRgb &) const = default;
};
inline constexpr TRgb clBlack{0, 0, 0}, clWhite{255, 255, 255}, clRed{255, 0, 0}, clYellow{255, 255, 0},
    clMaroon{128, 0, 0};

// Colours of a cell; a colour not set keeps the grid's own.
struct TCellColors
{
    std::optional<TRgb> Font;
    std::optional<TRgb> Brush;
};

// A row's record: its number, the value (-1 after a reset), the limits and the state.
struct TChannel
{
    int Row = 0;
    float Value = -1;
    float MinLimit = 0;
    float MaxLimit = 0;
    int State = stNormal;
};

class TMonitorRows
{
public:
    TMonitorRows();
    // Columns 1..4 emptied, states 0, values -1; the limits keep their values.
    void Reset();
    void SetRow(int k, int row);
    void SetLimit(int k, bool upper, float value);
    // Text of a cell (row 0 the headers, column 0 the row names).
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);
    const TChannel &Channel(int row) const { return m_rows.at(size_t(qBound(0, row, RowCount))); }
    // A value of channel k: 1..16 measured, 17 state word 1 (17 bits), 18 state word 2.
    // True when the grid is to be repainted.
    bool Update(int k, double value);
    // PGrid's OnGetColorCell.
    TCellColors Colors(int col, int row) const;

private:
    void setBitRow(int row, int bit, const QString &text);
    void setPairRow(int row, int value, const QString &t0, const QString &t1, const QString &t2);
    std::array<TChannel, RowCount + 1> m_rows{};
    std::array<std::array<QString, 5>, RowCount + 1> m_cells{};
};

// ---- trend

// Colour of trend series k (1..16): the charts' sixteen colours, given as Windows
// colour words (BGR; 0xFF0000nn a system colour at its default value), as RGB.
TRgb SeriesColor(int k);
// The trend chart's right margin in percent of its width, which leaves room for the
// slice box: trunc(14800 / width) + 1.
int RightMarginPercent(int chartWidth);
inline constexpr int MinFormWidth = 558;   // the settings window is never narrower

struct TTrendSeries
{
    QString Title;
    QString Unit;
    QList<QPointF> Points;   // x: date-time in days
    bool Active = true;
};

class TTrend
{
public:
    TTrend();
    std::array<TTrendSeries, ChannelCount> Series;
    std::array<float, ChannelCount> Slice{};   // slice values, one per series
    int Period = 10;                           // visible width in minutes, 1..999

    // Every series emptied and active again, the slice values 0.
    void Reset();
    void Add(int k, double time, double value);
    // The leading points not after now - Period minutes removed from every series;
    // the count removed from each. A series may end up empty: it stays with its title.
    std::array<int, ChannelCount> Trim(double now);
    // The series the slice follows: the first active one, else the last.
    int SliceSeries() const;
    // The slice at time t (mouse X in pixels); pixelX maps a time to its X on the
    // chart. True when the slice values were taken anew.
    bool TakeSlice(double t, double mouseX, const std::function<double(double)> &pixelX);
    // "title value unit" of series i for the slice box.
    QString SliceText(int i) const;
    // The first and last time over all series, and the least and greatest value of the
    // active ones; false when there is nothing to span.
    bool TimeSpan(double &first, double &last) const;
    bool ValueSpan(double &low, double &high) const;
};

// ---- monitor text table and logs

// A line of Memo2: the moment and the cycle's values.
QString MonitorLine(const QDateTime &now, const QString &text);
QString MonitorLogHeader();
QString AdcLogHeader();
// folder (with its separator) + prefix + the number editor's text + ".mon".
QString LogFileName(const QString &folder, const QString &prefix, const QString &numberText);
// Appends a line (code page 1251, CR LF); a new file starts with the header. The
// line goes in whole or not at all; false, with the reason in *why, when the file
// could not be written (the caller skips the line).
bool AppendLog(const QString &fileName, const QString &header, const QString &line, QString *why = nullptr);

// ---- ADC codes

class TAdcCodes
{
public:
    std::array<int, 14> FAdcCodes{};   // 0 sequence, 1..12 channels, 13 flag (2: not known)
    quint8 FLastSeq = 0;
    int FFirstSeq = -9999;
    float FRefCode = 0;
    std::array<float, 2> E{}, V{};
    double FSum = 0;
    int FCount = 0;
    double FSumSq = 0;
    bool Microvolts = true;   // "В микро вольтах"
    bool TypeF = false;       // "F,%(Gi)"

    TAdcCodes() { Reset(); }
    // A new session: no sample seen, the half-period memory and the spread cleared.
    void Reset();
    QString FormatAdcChannel(qint16 code, int c);
    // The line of the sample in FAdcCodes, or none (the same sequence byte, the
    // first sample, a calibration read pending: tag 1).
    std::optional<QString> AddAdcLine(int tag);
};

// ---- measurement run

struct TRunEdits
{
    double Getalon = 0;   // Getalon_Edt, reference flow m3/h
    double Vetalon = 0;   // Vetalon_Edt, reference volume m3
    double Ge = 0;        // Ge_Edt, the meter's average flow
    double V = 0;         // V_edt
    double T = 0;         // T_Edt, seconds
    std::optional<double> Pogr;   // Pogr_Edt, %; none: emptied
};
// A change of Getalon_Edt, Ge_Edt, Shs_Edt or V_edt.
void FlowChanged(TRunEdits &e);
// A change of Vetalon_Edt; nothing when T is 0 or below.
void VolumeChanged(TRunEdits &e);

// "Копирование": the run's Gi, the reference flow and Shs into computed row `row`
// (row 1 when none is selected); the table grows to hold the row. The row written.
int CopyToComputed(TQX7SettingsView &w, int row, double gi, double getalon, double shs, bool shsActive);

} // namespace QX7Monitor
