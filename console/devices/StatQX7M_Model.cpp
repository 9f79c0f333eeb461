/*
 * Holds the data behind the QX-7M settings window: caption tables, one session's parameter and
 * state values, the trend and its text export. StartSession puts the session data back to its
 * start; FormulaRead and StateRead then turn codes and bytes read from the meter into names,
 * states and check lists. Values, states and titles sit in flat arrays addressed by Index(s, p),
 * and TQX7MTrend uses the same series numbers, so a series means one parameter of one heat system
 * throughout. SliceAtCursor interpolates the trend at a pixel, and SaveTrendTable joins it with
 * the titles and active states.
 */
#include "console/devices/StatQX7M_Model.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/SysUtils.h"


#include <algorithm>

namespace StatQX7M_Frm {

// Position is the parameter number p, so the name and unit tables must stay in step. The trailing
// blank is part of the text: CellText puts "=" straight after it.
const std::array<QString, ParamCount> ParamNames = {
    QStringLiteral("Q "),   QStringLiteral("M1 "),  QStringLiteral("M2 "),   QStringLiteral("M3 "),
    QStringLiteral("V1 "),  QStringLiteral("V2 "),  QStringLiteral("Траб "), QStringLiteral("G1 "),
    QStringLiteral("G2 "),  QStringLiteral("G3 "),  QStringLiteral("W "),    QStringLiteral("t1 "),
    QStringLiteral("t2 "),  QStringLiteral("t3 "),  QStringLiteral("P1 "),   QStringLiteral("P2 "),
    QStringLiteral("P3 "),  QStringLiteral("G1m "), QStringLiteral("G2m "),  QStringLiteral("G3m "),
    QStringLiteral("t4 "),
};
const std::array<QString, ParamCount> ParamUnits = {
    QStringLiteral("Гкал"), QStringLiteral("т"),    QStringLiteral("т"),      QStringLiteral("т"),
    QStringLiteral("м3"),   QStringLiteral("м3"),   QStringLiteral("час"),    QStringLiteral("м3/ч"),
    QStringLiteral("м3/ч"), QStringLiteral("м3/ч"), QStringLiteral("Гкал/ч"), QStringLiteral("°C"),
    QStringLiteral("°C"),   QStringLiteral("°C"),   QStringLiteral("атм"),    QStringLiteral("атм"),
    QStringLiteral("атм"),  QStringLiteral("т/ч"),  QStringLiteral("т/ч"),    QStringLiteral("т/ч"),
    QStringLiteral("°C"),
};
// Empty entries (0, 10, 15, 16 and 20) mark parameters this set lacks: their cells stay blank and
// their trend columns hidden, so the units at those places are not shown.
const std::array<QString, ParamCount> ParamNames7 = {
    QString(),              QStringLiteral("M1 "),  QStringLiteral("Инт. v2 "), QStringLiteral("Инт. v3 "),
    QStringLiteral("V1 "),  QStringLiteral("Инт. v1 "), QStringLiteral("Траб "), QStringLiteral("G1 "),
    QStringLiteral("v2 "),  QStringLiteral("v3 "),  QString(),                QStringLiteral("t1 "),
    QStringLiteral("v1 "),  QStringLiteral("u1 "),  QStringLiteral("P1 "),    QString(),
    QString(),              QStringLiteral("G1m "), QStringLiteral("u2 "),    QStringLiteral("u3 "),
    QString(),
};
// "м/c" of v2 is written with a Latin c: the unit keeps that spelling on screen.
const std::array<QString, ParamCount> ParamUnits7 = {
    QStringLiteral("Гкал"), QStringLiteral("т"),    QStringLiteral("м"),      QStringLiteral("м"),
    QStringLiteral("м3"),   QStringLiteral("м"),    QStringLiteral("час"),    QStringLiteral("м3/ч"),
    QStringLiteral("м/c"),  QStringLiteral("м/с"),  QStringLiteral("Гкал/ч"), QStringLiteral("°C"),
    QStringLiteral("м/с"),  QStringLiteral("м/с"),  QStringLiteral("атм"),    QStringLiteral("атм"),
    QStringLiteral("атм"),  QStringLiteral("т/ч"),  QStringLiteral("м/с"),    QStringLiteral("м/с"),
    QStringLiteral("°C"),
};

// There is one colour per parameter, so series 0, 21, 42 and 63, the same parameter in the four
// heat systems, share a colour.
const std::array<TRgb, ParamCount> TrendColors = {{
    {128, 0, 0},     {160, 160, 164}, {128, 128, 128}, {128, 128, 128}, {192, 192, 192}, {0, 0, 0},
    {0, 128, 0},     {128, 128, 0},   {0, 0, 128},     {128, 0, 128},   {0, 128, 128},   {255, 0, 0},
    {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {192, 220, 192},
    {166, 202, 240}, {255, 251, 240}, {128, 128, 255},
}};

// Item order is fixed by StateRead and ModeBits. The first three items come from bits 0 to 2 of
// state byte 6, the fourth from bit 0 of state byte 7.
const std::array<QString, 4> WriteStateCaptions = {
    QStringLiteral("Запрет транзита с ПК на ЭВК в режиме мониторинга"),
    QStringLiteral("Режим мониторинга"),
    QStringLiteral("Режим градуировки"),
    QStringLiteral("Счет"),
};
// Differs from the write list in its last item, which StateRead fills from bit 4 of byte 6, not
// bit 3.
const std::array<QString, 4> State6Captions = {
    QStringLiteral("Запрет транзита с ПК на ЭВК в режиме мониторинга"),
    QStringLiteral("Режим мониторинга"),
    QStringLiteral("Режим градуировки"),
    QStringLiteral("Режим цикла градуировки (между старт/стопом)"),
};
// Item i describes bit i of state byte 7, so reordering the captions would mislabel the bits.
const std::array<QString, 8> State7Captions = {
    QStringLiteral("Счет"),
    QStringLiteral("1- режим пакетов LonWorks 0-режим АТЧВ"),
    QStringLiteral("Режим отсевов плохих замеров одного из 3х погружников"),
    QStringLiteral("Разрешение записи архива событий в УПД"),
    QStringLiteral("Разрешение записи часового архива в УПД"),
    QStringLiteral("1-Обьемный 0-Массовый расход в АТЧВ"),
    QStringLiteral("Подсветка дисплея"),
    QStringLiteral("Отображение расхода и массы в тоннах"),
};

QString ParamName(quint8 formulaCode, int p)
{
    if (p < 0 || p >= ParamCount)
        return QString();
    // Code 0, a formula not read yet, also falls to the first set, so captions exist before the
    // meter has answered.
    return formulaCode == QX7M_Frm::SecondSetCode ? ParamNames7[size_t(p)] : ParamNames[size_t(p)];
}

QString ParamUnit(quint8 formulaCode, int p)
{
    if (p < 0 || p >= ParamCount)
        return QString();
    return formulaCode == QX7M_Frm::SecondSetCode ? ParamUnits7[size_t(p)] : ParamUnits[size_t(p)];
}

TRgb TrendColor(int series)
{
    // In C++ the remainder keeps the sign of the dividend, so adding ParamCount and reducing again
    // keeps the index in 0..20: series 22 gives 1, series -1 gives 20.
    return TrendColors[size_t(((series % ParamCount) + ParamCount) % ParamCount)];
}

QString CellText(const QString &name, double value, const QString &unit)
{
    // The width is a minimum: 12.5 becomes seven characters and gets one leading blank, while
    // longer numbers widen the text.
    return common::Format(QStringLiteral("%s=%8.4f %s"), {name, value, unit});
}

QString SeriesTitle(int s, const QString &name)
{
    return common::Format(QStringLiteral("TC%d %s"), {s + 1, name});
}

QString TrendTimeText(double msecs)
{
    return common::FormatDateTime(QStringLiteral("tt"), QDateTime::fromMSecsSinceEpoch(qint64(msecs)));
}

QString TrendValueText(double value)
{
    return common::Format(QStringLiteral("%8.4f"), {value});
}

QString DateTimeText(const QDateTime &t)
{
    return common::FormatDateTime(QStringLiteral("c"), t);
}

QString FileTitle(const QString &title)
{
    // Works on a copy and changes one blank only: "TC1 M1 " becomes "TC1_M1 ", with the trailing
    // blank kept.
    QString t = title;
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        t[blank] = QLatin1Char('_');
    return t;
}

// ---- TStatQX7MData

std::array<QString, SystemCount> TStatQX7MData::designHeaders()
{
    std::array<QString, SystemCount> h;
    for (int s = 0; s < SystemCount; ++s)
        h[size_t(s)] = QX7M_Frm::SystemDesignCaption(s);
    return h;
}

std::array<QString, SeriesCount> TStatQX7MData::designTitles()
{
    std::array<QString, SeriesCount> t;
    // The quotient is the heat system and the remainder the parameter: k = 25 gives system 1,
    // parameter 4, hence "TC2 V1 ".
    for (int k = 0; k < SeriesCount; ++k)
        t[size_t(k)] = SeriesTitle(k / ParamCount, ParamNames[size_t(k % ParamCount)]);
    return t;
}

void TStatQX7MData::StartSession()
{
    FFormulaCode.fill(0);
    FParamValue.fill(0.0);
    FParamState.fill(psRead);
    ReadFailed.fill(false);
    // A write asked for with the previous meter must not reach the next one. ReadTag, RepeatDown
    // and the two request counters are not touched here.
    SaveTag = 0;
    WriteStateByte6.fill(false);
    StateByte6.fill(false);
    StateByte7.fill(false);
    StateReadInSession = false;
    DateLabel = QStringLiteral("Дата:");
    TimeLabel = QStringLiteral("Время:");
    Headers = designHeaders();
    ColumnVisible.fill(true);
    // SubHeaders has no designed default in the struct, so these captions are empty until this
    // loop or FormulaRead fills them.
    for (int k = 0; k < SeriesCount; ++k)
        SubHeaders[size_t(k)] = ParamNames[size_t(k % ParamCount)];
    SeriesTitles = designTitles();
}

void TStatQX7MData::FormulaRead(int s, quint8 c)
{
    if (s < 0 || s >= SystemCount)
        return;
    FFormulaCode[size_t(s)] = c;
    const bool inUse = QX7M_Frm::SystemInUse(c);
    ColumnVisible[size_t(s)] = inUse;
    for (int p = 0; p < ParamCount; ++p) {
        const QString name = ParamName(c, p);
        SubHeaders[size_t(Index(s, p))] = name;
        SeriesTitles[size_t(Index(s, p))] = SeriesTitle(s, name);
        // The state is set afresh on every formula read, so a parameter the user had switched off
        // becomes active again if the system is in use.
        FParamState[size_t(Index(s, p))] = inUse ? psRead : psAbsent;
    }
    // Also replaces the error text that FormulaFailed may have left in this header.
    Headers[size_t(s)] = QX7M_Frm::SystemCaption(s, c);
}

void TStatQX7MData::StateRead(quint8 b6, quint8 b7)
{
    const auto bit = [](quint8 b, int i) { return ((b >> i) & 1) != 0; };
    StateByte6 = {bit(b6, 0), bit(b6, 1), bit(b6, 2), bit(b6, 4)};
    // Overwrites ticks in the write list with the meter's state. For b6 = 0x12 and b7 = 0 the read
    // list becomes {0,1,0,1}, but this one {0,1,0,0}, because its last item follows b7.
    WriteStateByte6 = {bit(b6, 0), bit(b6, 1), bit(b6, 2), bit(b7, 0)};
    for (int i = 0; i < 8; ++i)
        StateByte7[size_t(i)] = bit(b7, i);
    StateReadInSession = true;
}

quint8 TStatQX7MData::ModeBits() const
{
    quint8 b = 0;
    // Items are packed by list position, not by the bit they were read from: "Счет", read from bit
    // 0 of byte 7, goes out as bit 3. Ticks on items 1 and 3 give 0x0A.
    for (int i = 0; i < 4; ++i)
        if (WriteStateByte6[size_t(i)])
            b |= quint8(1u << i);
    return b;
}

QString TStatQX7MData::CellText(int s, int p) const
{
    // s must be a valid heat system, as it is used unchecked. A p out of range is harmless: its
    // name is empty and the method returns before indexing the values.
    const quint8 code = FFormulaCode[size_t(s)];
    const QString name = ParamName(code, p);
    if (name.isEmpty())
        return QString();
    if (ReadFailed[size_t(Index(s, p))])
        return name + QStringLiteral("= ") + QX7M_Frm::ReadErrorText();
    // The namespace is needed because the member CellText hides the free function of the same
    // name.
    return StatQX7M_Frm::CellText(name, FParamValue[size_t(Index(s, p))], ParamUnit(code, p));
}

void TStatQX7MData::FormulaFailed(int s)
{
    // Only the header changes; the formula code, names and states from the last successful read
    // stay in force.
    if (s >= 0 && s < SystemCount)
        Headers[size_t(s)] = QX7M_Frm::SystemDesignCaption(s) + QStringLiteral("\r\n") + QX7M_Frm::ReadErrorText();
}

void TStatQX7MData::ToggleParam(int s, int p)
{
    if (s < 0 || s >= SystemCount || p < 0 || p >= ParamCount)
        return;
    quint8 &st = FParamState[size_t(Index(s, p))];
    // psAbsent matches neither branch, so a click cannot activate a parameter of a system that is
    // not in use.
    if (st == psRead)
        st = psOff;
    else if (st == psOff)
        st = psRead;
}

void TStatQX7MData::ToggleSystem(int i)
{
    if (i < 0 || i >= SystemCount)
        return;
    for (int p = 0; p < ParamCount; ++p)
        ToggleParam(i, p);
}

int TStatQX7MData::ReferenceSeries() const
{
    for (int k = 0; k < SeriesCount; ++k)
        if (SeriesActive(k))
            return k;
    // With nothing active the result is still a valid series number, so SliceAtCursor can take it
    // as its reference.
    return SeriesCount - 1;
}

// ---- TQX7MTrend

bool TQX7MTrend::Add(double msecs, const std::array<double, SeriesCount> &values, int depth)
{
    // Tested before the new point goes in, hence depth + 1 points: with depth 3 the fifth call is
    // the first to drop one. A call drops at most one point, so lowering the depth later does not
    // shorten the trend. depth must not be negative, or the first call would pop empty deques.
    const bool full = Count() > depth;
    if (full) {
        m_times.pop_front();
        // Times and all series lose their oldest point together, which keeps index i the same
        // moment everywhere.
        for (auto &v : m_values)
            v.pop_front();
    }
    m_times.push_back(msecs);
    for (int k = 0; k < SeriesCount; ++k)
        m_values[size_t(k)].push_back(values[size_t(k)]);
    if (!full)
        ++m_rows;
    return full;
}

QString TQX7MTrend::CellText(int c, int r) const
{
    const int n = Count();
    if (r < 0 || r >= n)
        return QString();
    if (c == 0)
        return TrendTimeText(Time(r));
    // Column 0 holds the time, so series k stands in column k + 1.
    if (c >= 1 && c <= SeriesCount)
        return TrendValueText(Value(c - 1, r));
    return QString();
}

// ---- slice

TSlice SliceAtCursor(const TQX7MTrend &trend, int reference, int x, int plotLeft, int plotRight,
                     const std::function<double(int)> &xAt, const std::function<int(double)> &colOf,
                     std::array<float, SeriesCount> &values)
{
    TSlice out;
    // Both edges are excluded: with a plot from 50 to 450, x may be 51 to 448.
    if (!(plotLeft < x && x < plotRight - 1))
        return out;
    out.lineDrawn = true;
    const double t = xAt(x);
    out.timeText = DateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(t)));
    // By now the cursor line and its time are reported; leaving here or below keeps them and only
    // skips the values.
    if (reference < 0 || reference >= SeriesCount)
        return out;
    // The first point later than t (the times ascend).
    const std::deque<double> &times = trend.Times();
    const int n = trend.Count();
    // i is the number of points not later than t, so points i - 1 and i enclose the cursor. i = 0
    // means before the first point; i = n means at or after the last, so a cursor exactly on the
    // last point also leaves the values alone.
    const int i = int(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    if (i >= n || i == 0)
        return out;
    // The fraction of the last pair up to it whose columns differ.
    double frac = 0.0;
    int right = colOf(times[size_t(i)]);
    // Close points can share a pixel column, which would make the divisor zero, so the search
    // steps left to a pair of different columns. With columns 100 and 110 and x = 104 the fraction
    // is 0.4. If no pair differs it stays 0 and the earlier point's value is taken.
    for (int j = i; j >= 1; --j) {
        const int left = colOf(times[size_t(j - 1)]);
        if (right > left) {
            frac = double(x - left) / double(right - left);
            break;
        }
        right = left;
    }
    for (int k = 0; k < SeriesCount; ++k) {
        const std::deque<double> &y = trend.Values(k);
        const int count = int(y.size());
        if (count > i) {
            const float diff = float(y[size_t(i)] - y[size_t(i - 1)]);
            // Linear interpolation: values 20 and 25 with fraction 0.4 give 22. Inactive series
            // are computed too.
            values[size_t(k)] = float(y[size_t(i - 1)] + double(diff) * frac);
        } else if (count > 0) {
            values[size_t(k)] = float(y.front());
        } else {
            values[size_t(k)] = 0.0f;
        }
    }
    return out;
}

// ---- the table file

bool SaveTrendTable(const QString &fileName, const TStatQX7MData &data, const TQX7MTrend &trend,
                    const QDateTime &now, QString *error)
{
    const QString eol = QStringLiteral("\r\n");
    QString text = QStringLiteral("Таблица ") + fileName + QStringLiteral(" сохранена ") + DateTimeText(now) + eol;
    const int n = trend.Count();
    if (n > 0) {
        text += QStringLiteral("Дата и время ");
        // Header and rows must filter by the same test, or the columns would shift. It is
        // SeriesActive, not TrendColumnVisible, so an active parameter without a name still gets a
        // column.
        for (int k = 0; k < SeriesCount; ++k)
            if (data.SeriesActive(k))
                text += QLatin1Char('\t') + FileTitle(data.SeriesTitles[size_t(k)]);
        text += eol;
    }
    for (int r = 0; r < n; ++r) {
        text += DateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(trend.Time(r)))) + QLatin1Char(' ');
        // The trend records inactive series as well, so the states at the moment of saving decide
        // the columns for the whole history.
        for (int k = 0; k < SeriesCount; ++k)
            if (data.SeriesActive(k))
                text += QLatin1Char('\t') + common::Format(QStringLiteral(" %8.4f"), {trend.Value(k, r)});
        text += eol;
    }
    // The text is complete before the file is touched, and the write's result is passed straight
    // to the caller.
    return common::WriteWholeFile(fileName, common::toCp1251(text), error);
}

} // namespace StatQX7M_Frm
