/*
 * Keeps the data behind the meter's monitoring displays, apart from the widgets. Readings go
 * through TMonitorRows::Update, which fills the parameter table and its alarm states, and TTrend
 * holds timed points of the same sixteen channels for the chart. TAdcCodes turns raw converter
 * codes into log lines and carries values from one line to the next, so its lines must be handled
 * in order. The remaining functions build log text and files and recompute the fields of a
 * measurement run. Channels, rows and series numbers count from 1, while the arrays behind the
 * series count from 0.
 */
#include "console/devices/QX7Monitor.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/SysUtils.h"
#include "console/devices/QX7SettingsView.h"

#include <QFileInfo>
#include <cmath>

namespace QX7Monitor {

namespace {

QString fmt(const char *f, const QVariantList &args)
{
    return common::Format(QString::fromUtf8(f), args);
}

struct TSeriesName
{
    const char *title;
    const char *unit;
};
const TSeriesName kSeries[ChannelCount] = {
    {"G1", "м3/ч"},   {"G2", "м3/ч"},    {"G3", "м3/ч"},    {"t1", "°C"},     {"t2", "°C"},    {"tx", "°C"},
    {"ta", "°C"},     {"P1", "Атм."},    {"P2", "Атм."},    {"P3", "Атм."},   {"W", "Гкал/ч"}, {"t2ЛУФ", "°C"},
    {"txЛУФ", "°C"}, {"tпр", "°C"},     {"W2", "Гкал/ч"},  {"tгвс", "°C"}};

// Bit rows of state word 1 and 2: row, bit, texts for 0 and 1.
struct TBitRow
{
    int row;
    int bit;
    const char *t0;
    const char *t1;
};
// Rows 21 and 22 also come from word 1 but need two bits each, so Update sets them through
// setPairRow.
const TBitRow kWord1[] = {{19, 2, "Заполн", "Пустая"}, {20, 3, "Заполн", "Пустая"}, {23, 10, "Нет", "Да"},
                          {24, 14, "Нет", "Да"},       {25, 11, "Исправн", "Неиспр"}, {26, 15, "Исправн", "Неиспр"}};
// Word 2 fills rows 17 and 18, although Update receives the words themselves as k = 17 and 18; for
// the words, k is no row number.
const TBitRow kWord2[] = {{17, 2, "Нет", "Да"},         {18, 3, "Нет", "Да"},          {27, 0, "Off", "On"},
                          {28, 1, "Off", "On"},         {29, 5, "Исправн", "Ошибка"}, {32, 20, "Исправн", "Ошибка"},
                          {33, 23, "Исправн", "Ошибка"}};

// The first bit wins when both are set: with bits 8 and 9, 0x200 gives 2 but 0x300 gives 1.
int pair(quint32 word, int first, int second)
{
    if ((word >> first) & 1)
        return 1;
    return (word >> second) & 1 ? 2 : 0;
}

} // namespace

// Row r stands at index r - 1. The row numbers in the bit tables and in Update rely on this order,
// and the TMonitorRows constructor needs RowCount entries.
const QStringList &RowNames()
{
    static const QStringList names = {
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
    return names;
}

QString SeriesTitle(int k)
{
    return k >= 1 && k <= ChannelCount ? QString::fromUtf8(kSeries[k - 1].title) : QString();
}

QString SeriesUnit(int k)
{
    return k >= 1 && k <= ChannelCount ? QString::fromUtf8(kSeries[k - 1].unit) : QString();
}

// ---- PGrid

TMonitorRows::TMonitorRows()
{
    const QStringList heads = {QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Мин."),
                               QStringLiteral("Макс."), QStringLiteral("Состояние")};
    for (int c = 0; c < 5; ++c)
        m_cells[0][size_t(c)] = heads.at(c);
    // Names are written once, since Reset clears columns 1 to 4 and leaves column 0 alone.
    for (int r = 1; r <= RowCount; ++r)
        m_cells[size_t(r)][0] = RowNames().at(r - 1);
    Reset();
}

void TMonitorRows::Reset()
{
    for (int r = 1; r <= RowCount; ++r) {
        TChannel &c = m_rows[size_t(r)];
        c.Row = r;
        // -1 is no bit or pair value, so the first state word after a reset differs from it and
        // its texts get written even when the bits are 0. The limits survive a reset.
        c.Value = -1;
        c.State = stNormal;
        for (int col = 1; col <= 4; ++col)
            m_cells[size_t(r)][size_t(col)].clear();
    }
}

void TMonitorRows::SetRow(int k, int row)
{
    if (k >= 1 && k <= RowCount)
        m_rows[size_t(k)].Row = row;
}

void TMonitorRows::SetLimit(int k, bool upper, float value)
{
    // Equal lower and upper limits switch the limit check off in Update.
    if (k >= 1 && k <= RowCount)
        (upper ? m_rows[size_t(k)].MaxLimit : m_rows[size_t(k)].MinLimit) = value;
}

QString TMonitorRows::Cell(int col, int row) const
{
    if (col < 0 || col > 4 || row < 0 || row > RowCount)
        return QString();
    return m_cells[size_t(row)][size_t(col)];
}

void TMonitorRows::SetCell(int col, int row, const QString &text)
{
    // Row 0 can be read through Cell but not written here, which protects the column heads.
    if (col >= 0 && col <= 4 && row >= 1 && row <= RowCount)
        m_cells[size_t(row)][size_t(col)] = text;
}

// Writes without comparing, and sets the state by number: 0 for a clear bit, 3 for a set one.
void TMonitorRows::setBitRow(int row, int bit, const QString &text)
{
    TChannel &c = m_rows[size_t(row)];
    m_cells[size_t(row)][1] = text;
    m_cells[size_t(row)][4] = text;
    c.Value = float(bit);
    c.State = 3 * bit;
}

void TMonitorRows::setPairRow(int row, int value, const QString &t0, const QString &t1, const QString &t2)
{
    TChannel &c = m_rows[size_t(row)];
    // An unchanged value leaves the cells untouched, including any text put there by SetCell.
    if (c.Value == float(value))
        return;
    const QString &text = value == 0 ? t0 : value == 1 ? t1 : t2;
    m_cells[size_t(row)][1] = text;
    m_cells[size_t(row)][4] = text;
    c.Value = float(value);
    c.State = value != 0 ? stAlarm : stNormal;
}

// For a channel the result tells whether the reading changed; a state word returns true whether or
// not a bit moved, and any other k returns false.
bool TMonitorRows::Update(int k, double value)
{
    if (k >= 1 && k <= ChannelCount) {
        TChannel &c = m_rows[size_t(k)];
        // Narrowed before comparing: the stored value is a float, and a double such as 0.1 would
        // differ from its own stored copy each time.
        const float v = float(value);
        const bool changed = v != c.Value;
        c.Value = v;
        m_cells[size_t(k)][1] = fmt("%8.4f", {double(v)});
        QString state;
        // The comparison is strict, so with limits 10 and 90 a reading of exactly 10 is normal and
        // 9.9 is below. With both limits at 0 no reading raises a state.
        if (v < c.MinLimit && c.MinLimit != c.MaxLimit) {
            state = QStringLiteral("< мин");
            c.State = stBelow;
        } else if (v > c.MaxLimit && c.MinLimit != c.MaxLimit) {
            state = QStringLiteral("> макс");
            c.State = stAbove;
        } else {
            state = QStringLiteral("Норма");
            c.State = stNormal;
        }
        m_cells[size_t(k)][4] = state;
        return changed;
    }
    // The state words come whole (a double holds all 32 bits).
    const quint32 word = value <= 0 ? 0u : quint32(std::llround(value));
    if (k == 17) {
        // These rows are rewritten on each word, without the change test that word 2 has.
        for (const TBitRow &b : kWord1) {
            const int bit = int((word >> b.bit) & 1);
            setBitRow(b.row, bit, QString::fromUtf8(bit ? b.t1 : b.t0));
        }
        const QString n = QStringLiteral("Норма"), lo = QStringLiteral("I < допуст"), hi = QStringLiteral("I > допуст");
        // Word 0x200 has bit 9 alone, so pair gives 2 and row 21 shows "I > допуст".
        setPairRow(21, pair(word, 8, 9), n, lo, hi);
        setPairRow(22, pair(word, 12, 13), n, lo, hi);
        return true;
    }
    if (k == 18) {
        for (const TBitRow &b : kWord2) {
            int bit = int((word >> b.bit) & 1);
            // These two bits work inverted: a clear bit shows "On" and gets state 3, a set bit
            // shows "Off".
            if (b.row == 27 || b.row == 28)
                bit ^= 1;
            if (float(bit) != m_rows[size_t(b.row)].Value)
                setBitRow(b.row, bit, QString::fromUtf8(bit ? b.t1 : b.t0));
        }
        const QString ok = QStringLiteral("Исправн."), rd = QStringLiteral("Ош.чтения"), wr = QStringLiteral("Ош.записи");
        setPairRow(30, pair(word, 12, 13), ok, rd, wr);
        setPairRow(31, pair(word, 14, 15), ok, rd, wr);
        return true;
    }
    return false;
}

TCellColors TMonitorRows::Colors(int col, int row) const
{
    TCellColors c;
    // Answered first, because the heads have no channel state to look up.
    if (row == 0) {
        c.Font = clMaroon;
        return c;
    }
    if (row < 0 || row > RowCount)
        return c;
    // Only columns 1 and 4 follow the row's state; columns 0 and 3 keep the default colours.
    if (col == 2) {
        c.Font = clBlack;
    } else if (col == 1 || col == 4) {
        switch (m_rows[size_t(row)].State) {
        case stBelow: c.Font = clYellow; c.Brush = clRed; break;
        case stAbove: c.Font = clWhite; c.Brush = clRed; break;
        case stAlarm: c.Font = clBlack; c.Brush = clYellow; break;
        default: c.Font = clBlack; c.Brush = clWhite; break;
        }
    }
    return c;
}

// ---- trend

TRgb SeriesColor(int k)
{
    // maroon, fuchsia, clInfoText, clMenuHighlight, red, olive, green, purple,
    // clAppWorkSpace, navy, lime, clGradientActiveCaption, teal, blue, aqua, yellow
    static constexpr quint32 words[ChannelCount] = {0x000080, 0xFF00FF, 0xFF000017, 0xFF00001D, 0x0000FF, 0x008080,
                                                    0x008000, 0x800080, 0xFF00000C, 0x800000, 0x00FF00, 0xFF00001B,
                                                    0x808000, 0xFF0000, 0xFFFF00, 0x00FFFF};
    // The second modulo brings zero and negative numbers into range: k = 17 gives index 0 like k =
    // 1, and k = 0 gives 15.
    const quint32 w = words[((k - 1) % ChannelCount + ChannelCount) % ChannelCount];
    // A top byte of FF marks a system colour index rather than a colour; fixed values stand in for
    // those, so the lines look alike on any desktop.
    if ((w & 0xFF000000u) == 0xFF000000u) {
        switch (w & 0xFF) {
        case 0x17: return {0, 0, 0};         // clInfoText
        case 0x1D: return {51, 153, 255};    // clMenuHighlight
        case 0x0C: return {171, 171, 171};   // clAppWorkSpace
        case 0x1B: return {185, 209, 234};   // clGradientActiveCaption
        default: return {180, 180, 180};
        }
    }
    // Red sits in the lowest byte: 0x000080 becomes {128, 0, 0}, maroon.
    return {int(w & 0xFF), int((w >> 8) & 0xFF), int((w >> 16) & 0xFF)};
}

int RightMarginPercent(int chartWidth)
{
    // Room for 148 pixels as a percentage of the width, raised by one because the division drops
    // the fraction: 1000 pixels give 15, which is 150 pixels. A width of zero would divide by
    // zero, hence the 1.
    return chartWidth > 0 ? 14800 / chartWidth + 1 : 1;
}

TTrend::TTrend()
{
    Reset();
}

void TTrend::Reset()
{
    for (int k = 1; k <= ChannelCount; ++k) {
        TTrendSeries &s = Series[size_t(k - 1)];
        s.Title = SeriesTitle(k);
        s.Unit = SeriesUnit(k);
        s.Points.clear();
        // A reset also switches hidden series back on.
        s.Active = true;
    }
    Slice.fill(0);
}

void TTrend::Add(int k, double time, double value)
{
    // Points must arrive in time order, since Trim stops at the first one new enough and TimeSpan
    // looks just at both ends.
    if (k >= 1 && k <= ChannelCount)
        Series[size_t(k - 1)].Points.append(QPointF(time, value));
}

std::array<int, ChannelCount> TTrend::Trim(double now)
{
    // Times are in days and Period in minutes: 36 minutes are 0.025 of a day.
    const double cutoff = now - double(Period) / 1440;
    std::array<int, ChannelCount> removed{};
    for (int i = 0; i < ChannelCount; ++i) {
        QList<QPointF> &p = Series[size_t(i)].Points;
        int n = 0;
        // A point exactly on the cutoff goes too. The count removed from each series is returned,
        // so a caller can drop the same number from a copy of its own.
        while (n < p.size() && !(p.at(n).x() > cutoff))
            ++n;
        p.remove(0, n);
        removed[size_t(i)] = n;
    }
    return removed;
}

int TTrend::SliceSeries() const
{
    for (int i = 0; i < ChannelCount; ++i)
        if (Series[size_t(i)].Active)
            return i;
    // With no series active the last one serves, so TakeSlice has a valid index in any case.
    return ChannelCount - 1;
}

// Interpolates all series at the mouse position. The point index and fraction are found once, on
// the series SliceSeries picks, and then applied to the others by index, which assumes that the
// series receive their points together.
bool TTrend::TakeSlice(double t, double mouseX, const std::function<double(double)> &pixelX)
{
    const QList<QPointF> &p = Series[size_t(SliceSeries())].Points;
    double f = 0;
    int i = -1;
    for (int j = 0; j < p.size(); ++j) {
        if (j > 0) {
            const double x0 = pixelX(p.at(j - 1).x()), x1 = pixelX(p.at(j).x());
            // Points less than a pixel apart would divide by almost nothing, so f keeps its
            // earlier value for them.
            if (std::abs(x1 - x0) >= 1)
                f = (mouseX - x0) / (x1 - x0);
        }
        if (p.at(j).x() > t) {
            i = j;
            break;
        }
    }
    // Here t lies before the first point, or no point is later than t; there is no pair to
    // interpolate between, and Slice keeps its old values.
    if (i <= 0)
        return false;
    for (int k = 0; k < ChannelCount; ++k) {
        const QList<QPointF> &q = Series[size_t(k)].Points;
        // Between 10 and 20 with f = 0.25 the slice is 12.5. A series too short to have point i
        // gives its first value, an empty one 0.
        if (q.size() > i)
            Slice[size_t(k)] = float(q.at(i - 1).y() + f * (q.at(i).y() - q.at(i - 1).y()));
        else if (q.isEmpty())
            Slice[size_t(k)] = 0;
        else
            Slice[size_t(k)] = float(q.first().y());
    }
    return true;
}

// Covers hidden series as well, unlike ValueSpan. When no series has points it returns false and
// leaves first and last unset.
bool TTrend::TimeSpan(double &first, double &last) const
{
    bool any = false;
    for (const TTrendSeries &s : Series) {
        if (s.Points.isEmpty())
            continue;
        const double a = s.Points.first().x(), b = s.Points.last().x();
        first = any ? qMin(first, a) : a;
        last = any ? qMax(last, b) : b;
        any = true;
    }
    return any;
}

bool TTrend::ValueSpan(double &low, double &high) const
{
    bool any = false;
    for (const TTrendSeries &s : Series) {
        if (!s.Active)
            continue;
        // Values have no order, so each point is looked at, where TimeSpan can do with the ends.
        for (const QPointF &p : s.Points) {
            low = any ? qMin(low, p.y()) : p.y();
            high = any ? qMax(high, p.y()) : p.y();
            any = true;
        }
    }
    return any;
}

QString TTrend::SliceText(int i) const
{
    // i counts from 0 and is not checked here, unlike the number SeriesTitle takes.
    const TTrendSeries &s = Series[size_t(i)];
    return fmt("%s %9.5f %s", {s.Title, double(Slice[size_t(i)]), s.Unit});
}

// ---- monitor text table and logs

QString MonitorLine(const QDateTime &now, const QString &text)
{
    return common::FormatDateTime(QStringLiteral("dd/mm/yy   hh:nn:ss      "), now) + text;
}

QString MonitorLogHeader()
{
    return QStringLiteral(" Дата       Время        G1,т/ч        G2,т/ч      t1,град.С     t2,град.С     tx,град.С      "
                          "P1,атм        P2,атм       W,ГКал/ч      Tпр,град.С");
}

// The 18 columns must match AddAdcLine: the sequence number, four fields from channel 1 (UG to
// F,%), two from channel 2 (IG and s), then one for each of channels 3 to 13.
QString AdcLogHeader()
{
    const QStringList names = {QStringLiteral("UG"),  QStringLiteral("UGo"), QStringLiteral("Gi"),
                               QStringLiteral("F,%"), QStringLiteral("IG"),  QStringLiteral("s"),
                               QStringLiteral("tоп"), QStringLiteral("t1"),  QStringLiteral("t2"),
                               QStringLiteral("t3"),  QStringLiteral("tпр"), QStringLiteral("P1"),
                               QStringLiteral("P2"),  QStringLiteral("ta"),  QStringLiteral("ДПТа"),
                               QStringLiteral("ДПТ")};
    QString h = QStringLiteral("№     \t");
    for (const QString &n : names)
        h += n + QStringLiteral("  \t");
    return h + QStringLiteral("ПТ");
}

QString LogFileName(const QString &folder, const QString &prefix, const QString &numberText)
{
    // The number editor shows digits only; anything else would leave the folder.
    QString number = numberText;
    number.remove(QLatin1Char('/')).remove(QLatin1Char('\\'));
    // No separator is put in, so folder has to end with one.
    return folder + prefix + number + QStringLiteral(".mon");
}

bool AppendLog(const QString &fileName, const QString &header, const QString &line, QString *why)
{
    QByteArray bytes;
    // The header goes in one append with the first line. A file that exists, even an empty one,
    // gets no header.
    if (!QFileInfo::exists(fileName))
        bytes = common::toCp1251(header) + "\r\n";
    bytes += common::toCp1251(line) + "\r\n";
    // whole lines only: a full disk never leaves a cut line behind
    return common::AppendWhole(fileName, bytes, why);
}

// ---- ADC codes

void TAdcCodes::Reset()
{
    FAdcCodes.fill(0);
    FAdcCodes[13] = 2;
    FLastSeq = 0;
    // Outside the 0 to 255 of a sequence byte, so it can mean that no line has been seen yet.
    FFirstSeq = -9999;
    FRefCode = 0;
    E.fill(0);
    V.fill(0);
    FSum = 0;
    FCount = 0;
    FSumSq = 0;
}

QString TAdcCodes::FormatAdcChannel(qint16 code, int c)
{
    // Channel 13 is printed as a plain unsigned number, without scaling.
    if (c == 13)
        return fmt("%d\t", {int(quint16(code))});
    // Moves the signed 16-bit code to a 24-bit scale whose full range is 2500: code 16384 gives
    // 0.5 of it, 1250, which the steps below turn into 1436.12 for channels 1, 11 and 12 and into
    // 312.5 for the others.
    const qint32 u = qint32(code) * 256;
    double v = double(u) / 8388608.0 * 2500.0;
    if (c == 1 || c == 11 || c == 12)
        v = v * 1000.0 / 870.4;
    else
        v = v / 4.0;
    // The mask drops the sign extension above 24 bits: code -1 prints as ffff00.
    QString text = Microvolts ? fmt("%f\t", {v}) : fmt("%x\t", {int(u & 0xFFFF00)});
    if (c == 1) {
        // FRefCode is set by channel 2, which comes after channel 1, so this is the reference of
        // the line before. 1000 or less, as after Reset, is replaced by 1000.
        const double ref = FRefCode > 1000 ? double(FRefCode) : 1000.0;
        const float e = float(double(code) / ref / 16.0);
        // Odd and even lines are paired: each is set against the latest line of the other parity,
        // and the sign is turned for even ones, so g is half of odd minus even either way. With
        // 0.003 on the odd line and 0.001 on the even one, both orders give 0.001. After Reset the
        // missing partner counts as 0.
        const int p = FLastSeq & 1;
        double g, m;
        if (p == 1) {
            g = double(e - E[0]) / 2;
            m = (v + double(V[0])) / 2;
        } else {
            g = -double(e - E[1]) / 2;
            m = (v + double(V[1])) / 2;
        }
        E[size_t(p)] = e;
        V[size_t(p)] = float(v);
        double f;
        if (TypeF)
            f = std::abs(g * 1000000) / 267708 * 100;
        else
            f = v > 0 ? v / 2872.16 * 100 : v / -2872.24 * 100;
        text += fmt("%7.0f\t%7.0f\t%7.2f\t", {m, g * 1000000, f});
    } else if (c == 2) {
        FRefCode = float(quint16(code));
        FSum += v;
        FCount += 1;
        const double mean = FSum / FCount;
        // Each deviation is taken from the mean as it stands at that line, and earlier terms are
        // not reworked: 10 and then 14 give mean 12, sum 4 and a spread of 2.
        FSumSq += (mean - v) * (mean - v);
        // The first value has no spread, and FCount - 1 would be zero.
        const double s = FCount == 1 ? 0.0 : std::sqrt(FSumSq / (FCount - 1));
        text += fmt("%5.2g\t", {s});
    }
    return text;
}

// Gives a log line for new codes, or nothing when there is none to write. The first line after
// Reset just records its number in FFirstSeq.
std::optional<QString> TAdcCodes::AddAdcLine(int tag)
{
    const quint8 seq = quint8(FAdcCodes[0] & 0xFF);
    // The same number as last time means the same codes are still in the buffer; using them again
    // would distort the running sums. After Reset this also drops a line numbered 0.
    if (seq == FLastSeq)
        return std::nullopt;
    // Stored before the exits below, so a skipped line is not taken up again, and before
    // formatting, which reads the parity from it.
    FLastSeq = seq;
    if (tag == 1 || int(seq) == FFirstSeq)
        return std::nullopt;
    if (FFirstSeq == -9999) {
        FFirstSeq = seq;
        return std::nullopt;
    }
    QString line = QString::number(seq) + QLatin1Char('\t');
    // The order matters: channel 1 has to run before channel 2 replaces the reference code.
    for (int c = 1; c <= 12; ++c)
        line += FormatAdcChannel(qint16(FAdcCodes[size_t(c)]), c);
    line += FormatAdcChannel(qint16(FAdcCodes[13]), 13);
    return line;
}

// ---- measurement run

namespace {

void error(TRunEdits &e)
{
    // Without a reference flow there is no error to show.
    if (e.Getalon > 0)
        e.Pogr = (e.Getalon - e.Ge) / e.Getalon * 100;
    else
        e.Pogr.reset();
}

} // namespace

void FlowChanged(TRunEdits &e)
{
    // Flow is per hour and T in seconds: 3.6 over 100 seconds is 0.1.
    e.V = e.Ge * e.T / 3600;
    e.Vetalon = e.Getalon * e.T / 3600;
    error(e);
}

void VolumeChanged(TRunEdits &e)
{
    // Without a positive time no flow can be worked out, so all fields stay as they are, the error
    // included.
    if (!(e.T > 0))
        return;
    // The reverse of FlowChanged for the reference: 0.5 in 600 seconds is a flow of 3.
    e.Getalon = e.Vetalon / e.T * 3600;
    error(e);
}

// Writes one result row and returns the row really used, which is 1 for any smaller number. The
// table grows when needed, as row n takes n + 1 rows.
int CopyToComputed(TQX7SettingsView &w, int row, double gi, double getalon, double shs, bool shsActive)
{
    if (row < 1)
        row = 1;
    if (w.ResultRowCount() <= row)
        w.SetResultRowCount(row + 1);
    w.SetResultCell(1, row, fmt("%9.7e", {gi}));
    w.SetResultCell(2, row, fmt("%8.8f", {getalon}));
    // When inactive, column 3 keeps whatever text it had.
    if (shsActive)
        w.SetResultCell(3, row, fmt("%8.8f", {shs}));
    return row;
}

} // namespace QX7Monitor
