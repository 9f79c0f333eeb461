#include "service/reports/ExportToQX7_File.h"

#include "common/Bcd.h"
#include "common/CodePages.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Import.h"
#include "service/reports/Report_Meters.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"
#include "service/reports/Tables.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace ExportToQX7_ {

QString ExportMeter;
quint8 ExportDone = 0;
std::array<quint8, 4> ExportFormulaBytes{};

void Reset()
{
    ExportMeter.clear();
    ExportDone = 0;
    ExportFormulaBytes.fill(0);
}

namespace {

// Values of an archive row that the records take, in this order.
enum Value : int {
    vM1, vM2, vM3, vV1, vV2, vQ, vTp, vTe, vTdt, vTgu, vTgd, vM1_M2, vM2_M1,
    vT1, vT2, vT3, vP1, vP2, vP3, vT4, vTatm, vTu, ValueCount
};
const char *const ValueColumns[ValueCount] = {
    "M1", "M2", "M3", "V1", "V2", "Q", "Tp", "Te", "Tdt", "Tgu", "Tgd", "M1-M2", "M2-M1",
    "t1", "t2", "t3", "P1", "P2", "P3", "t4", "tатм", "Tu",
};
// Block offsets of the running sums and of the row's own values.
struct Place { int value; int offset; };
constexpr Place SumPlaces[] = {
    {vM1, ArchFile::FieldM1}, {vM2, ArchFile::FieldM2}, {vM3, ArchFile::FieldM3}, {vV1, ArchFile::FieldV1},
    {vV2, ArchFile::FieldV2}, {vQ, ArchFile::FieldQ}, {vTp, ArchFile::FieldTp}, {vTe, ArchFile::FieldTe},
    {vTdt, ArchFile::FieldTdt}, {vTgu, ArchFile::FieldTgu}, {vTgd, ArchFile::FieldTgd},
    {vM1_M2, ArchFile::FieldM1_M2}, {vM2_M1, ArchFile::FieldM2_M1},
};
constexpr Place OwnPlaces[] = {
    {vT1, ArchFile::FieldT1}, {vT2, ArchFile::FieldT2}, {vT3, ArchFile::FieldT3}, {vP1, ArchFile::FieldP1},
    {vP2, ArchFile::FieldP2}, {vP3, ArchFile::FieldP3}, {vT4, ArchFile::FieldT4},
};
// A value the meter marks as missing (exponent bits all ones).
constexpr quint8 Missing[4] = {0xFF, 0xFF, 0xFF, 0x7F};

int digitAt(const QString &text, int index)
{
    if (index >= text.size() || !text[index].isDigit() || text[index].unicode() > 0x7F)
        throw common::EConvertError(ConvertText::NotInteger(text.mid(index, 1)));
    return text[index].unicode() - '0';
}

quint8 hexPair(const QString &text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (!ok || text.size() != 2)
        throw common::EConvertError(ConvertText::NotInteger(text));
    return quint8(v);
}

// Serial, channel types and factor of one ИБ text into the image.
void parseLuf(const QString &t, int i, ConfigBlock &im)
{
    static const QString TypeMark = QStringLiteral(" Тип:t123="), PMark = QStringLiteral(" P12="),
                         KMark = QStringLiteral(" Ки= ");
    const int typeAt = int(t.indexOf(TypeMark));
    const int pAt = int(t.indexOf(PMark));
    const int kAt = int(t.indexOf(KMark));
    if (typeAt < 0 || pAt < typeAt || kAt < pAt)
        throw common::EConvertError(ConvertText::NotInteger(t));
    // the serial: eight digits of the packed-BCD bytes, most significant first (none
    // for an all-zero serial)
    const QString serial = t.left(typeAt);
    if (!serial.isEmpty()) {
        if (serial.size() != 8)
            throw common::EConvertError(ConvertText::NotInteger(serial));
        for (int b = 0; b < 4; ++b)
            im[size_t(32 + 4 * i + b)] = hexPair(serial.mid(6 - 2 * b, 2));
    }
    const int d = typeAt + int(TypeMark.size());
    const int p = pAt + int(PMark.size());
    const quint16 word = quint16(digitAt(t, d) | (digitAt(t, d + 1) << 3) | (digitAt(t, d + 2) << 6) |
                                 ((digitAt(t, p) & 3) << 9) | ((digitAt(t, p + 1) & 3) << 12));
    ArchFile::PutU16(im.data() + 64 + 2 * i, word);
    const int f = kAt + int(KMark.size());
    int end = int(t.indexOf(QLatin1Char(' '), f));
    if (end < 0)
        end = int(t.size());
    ArchFile::PutFloat(im.data() + 128 + 4 * i, float(common::StrToFloat(t.mid(f, end - f))));
}

// Kind of a G channel text ("G1=3элм"): characters 5 and 6.
quint32 gKind(const QString &t)
{
    const QString k = t.mid(4, 2);
    if (k == QStringLiteral("эл"))
        return 0;
    if (k == QStringLiteral("им"))
        return 1;
    if (k == QStringLiteral("P1"))
        return 2;
    return 3;
}

} // namespace

std::optional<quint8> FormulaByte(const QString &text)
{
    if (text == QStringLiteral("Нет ") || text == QStringLiteral("Нет"))
        return quint8(255);
    const int dash = int(text.indexOf(QLatin1Char('-')));
    if (dash <= 0)
        return std::nullopt;
    QString number = text.mid(dash + 1);
    const int blank = int(number.indexOf(QLatin1Char(' ')));
    if (blank >= 0) {
        if (!number.mid(blank).trimmed().isEmpty())
            return std::nullopt;
        number = number.left(blank);
    }
    bool okG = false, okN = false;
    const int g = text.left(dash).toInt(&okG);
    const int n = number.toInt(&okN);
    if (!okG || !okN || g < 1 || g > 4 || n < 1 || n > 16 || text.left(dash).startsWith(QLatin1Char('+')) ||
        number.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return quint8((g - 1) * 16 + (n - 1));
}

quint8 ConvFormToChar(const QString &text)
{
    const std::optional<quint8> b = FormulaByte(text);
    if (b)
        return *b;
    dlg::ShowMessage(QStringLiteral("Ошибка при конвертировании формул!"));
    return FormulaConvFailed;
}

namespace {

// The mask bits of one character of an "Ошибки" text.
quint8 errBits(uint c)
{
    switch (c) {
    case 'U': return 0x01;
    case 'E': return 0x02;
    case 'D': return 0x04;
    case 'g': return 0x28;
    case 'G': return 0x50;
    case 'c': return 0x80;
    default: return 0;
    }
}

} // namespace

quint8 ConvErrMask(const QString &text)
{
    quint8 m = 0;
    for (QChar c : text)
        m |= errBits(c.unicode());
    return m;
}

QString FNameCreate(const QString &meter, const QDate &first, const QDate &last)
{
    const QString pattern = common::ShortDateFormat();
    const QString zeros(qMax<qsizetype>(0, 8 - meter.size()), QLatin1Char('0'));
    return zeros + meter + QLatin1Char('_') + common::FormatDateTime(pattern, first.startOfDay()) +
           QStringLiteral("_to_") + common::FormatDateTime(pattern, last.startOfDay()) + ArchFile::Extension;
}

void getTimeFull_(const QString &text, quint8 out[3])
{
    const QStringList parts = text.split(QLatin1Char(':'));
    for (int i = 0; i < 3; ++i)
        out[i] = quint8(common::StrToInt(parts.value(i)));
}

ConfigBlock ParseConfigTexts(const std::array<QString, 52> &texts)
{
    ConfigBlock im{};
    quint8 mask = 0;
    for (int i = 0; i < 8; ++i) {
        const QString &t = texts[size_t(i)];
        if (t.isEmpty())
            continue;
        parseLuf(t, i, im);
        mask |= quint8(1u << i);
    }
    im[17] = mask;
    // texts 8..11 Контур1..4, then Контур<k><channel> with the heat system inner
    auto channel = [&](int c, int k) -> const QString & { return texts[size_t(12 + 4 * c + k)]; };
    for (int k = 0; k < 4; ++k) {
        quint8 *d = im.data() + 160 + 9 * k;
        const QString &f = texts[size_t(8 + k)];
        if (f.isEmpty() || f == QStringLiteral("не определён")) {
            d[0] = 0x3F;
        } else {
            const std::optional<quint8> b = FormulaByte(f);
            if (!b || *b == 255)
                throw common::EConvertError(ConvertText::NotInteger(f));
            d[0] = *b;
        }
        quint32 g = 0, p = 0, tw = 0;
        for (int c = 0; c < 3; ++c) {
            const QString &t = channel(c, k);
            if (t.isEmpty())
                continue;
            const quint32 kind = gKind(t);
            g |= (quint32(digitAt(t, 3)) & 7) << (5 * c);
            g |= kind << (5 * c + 3);
            if (c == 2 && kind >= 2)
                g |= 0x8000;
        }
        for (int c = 0; c < 4; ++c) {
            const QString &t = channel(3 + c, k);
            if (t.isEmpty())
                continue;
            tw |= (quint32(digitAt(t, 3)) & 7) << (5 * c);
            tw |= (quint32(digitAt(t, 4)) & 3) << (5 * c + 3);
        }
        for (int c = 0; c < 3; ++c) {
            const QString &t = channel(7 + c, k);
            if (t.isEmpty())
                continue;
            p |= (quint32(digitAt(t, 3)) & 7) << (4 * c);
            p |= (quint32(digitAt(t, 4)) & 1) << (4 * c + 3);
        }
        ArchFile::PutU16(d + 1, quint16(g));
        ArchFile::PutU16(d + 3, quint16(p));
        // three bytes of the t word; the fourth (the mode byte) stays 0
        d[5] = quint8(tw);
        d[6] = quint8(tw >> 8);
        d[7] = quint8(tw >> 16);
    }
    return im;
}

std::optional<ConfigBlock> ConfigFromTable(TDM_ &dm, const QString &key)
{
    const QString table = Tables::EventTable(key);
    if (!dm.TableExists(table))
        return std::nullopt;
    QStringList cols;
    for (int i = 5; i < Tables::EvFieldCount; ++i)
        cols << dm.Quote(Tables::EvFields[size_t(i)].Name);
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = 1")
                              .arg(cols.join(QStringLiteral(", ")), dm.Quote(table), dm.Quote(QStringLiteral("Код"))));
    if (!q.next())
        return std::nullopt;
    std::array<QString, 52> texts;
    bool any = false;
    for (int i = 0; i < 52; ++i) {
        texts[size_t(i)] = q.value(i).isNull() ? QString() : q.value(i).toString();
        any = any || !texts[size_t(i)].isEmpty();
    }
    if (!any || texts[0] == QStringLiteral("UPD"))
        return std::nullopt;
    return ParseConfigTexts(texts);
}

std::optional<TMeterRow> ReadMeterRow(TDM_ &dm, const QString &key)
{
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1, date_read, date_home_day, formula0, formula1, formula2, formula3, "
                                         "version, kod, number_ FROM Config WHERE %1 = ?")
                              .arg(dm.Quote(QStringLiteral("Приборы"))),
                          {key});
    if (!q.next())
        return std::nullopt;
    TMeterRow r;
    r.Key = q.value(0).toString();
    r.DateRead = Report_::StoredDate(q.value(1));
    r.DateHomeDay = Report_::StoredDate(q.value(2));
    for (int k = 0; k < 4; ++k)
        r.Formula[size_t(k)] = q.value(3 + k).toString();
    r.Version = q.value(7).toString();
    r.Kod = q.value(8).toString();
    if (!q.value(9).isNull())
        r.Number = q.value(9).toLongLong();
    return r;
}

QStringList MeterKeys(TDM_ &dm)
{
    QStringList keys;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1, date_read, date_home_day FROM Config")
                              .arg(dm.Quote(QStringLiteral("Приборы"))));
    while (q.next())
        keys << q.value(0).toString();
    return keys;
}

// ---- the file ---------------------------------------------------------------------------

namespace {

// One stored row as the records take it.
struct TExportRow
{
    QDate date;
    int hour = 0;
    std::array<double, ValueCount> v{};
    quint8 errors = 0;
    // date and hour in their order
    qint64 key() const { return qint64(date.toJulianDay()) * 100 + hour; }
};

// A stored value: " ---- " (or nothing) counts as 0; other texts must be numbers.
double storedValue(const TSqlStatement &st, int column)
{
    if (st.IsNull(column))
        return 0;
    const QByteArrayView t = st.Text(column);
    double v = 0;
    if (common::PlainNumber(t, v))
        return v;
    const QString s = QString::fromUtf8(t.data(), t.size());
    if (s == Report_::EmptyValue || s.trimmed().isEmpty())
        return 0;
    return common::StrToFloat(s);
}

// The hour of a stored time text (the number before its ":").
int storedHour(const TSqlStatement &st, int column)
{
    const QByteArrayView t = st.Text(column);
    const qsizetype colon = t.indexOf(':');
    if (colon == 1 || colon == 2) {
        int h = 0;
        bool digits = true;
        for (qsizetype i = 0; i < colon && digits; ++i) {
            digits = t[i] >= '0' && t[i] <= '9';
            h = h * 10 + (t[i] - '0');
        }
        if (digits)
            return h;
    }
    return Report_::getTime_(st.IsNull(column) ? QString() : QString::fromUtf8(t.data(), t.size()));
}

// ConvErrMask of a stored "Ошибки" text, from its UTF-8 bytes (the letters are ASCII;
// the bytes of other characters are not).
quint8 storedErrors(const TSqlStatement &st, int column)
{
    quint8 m = 0;
    for (char c : st.Text(column))
        m |= errBits(uchar(c));
    return m;
}

// The condition of the rows an archive gives: a working time, the period's dates.
QString periodCondition(TDM_ &dm)
{
    return QStringLiteral(" WHERE %1 <> ? AND %2 BETWEEN ? AND ?")
        .arg(dm.Quote(QStringLiteral("Tp")), dm.Quote(QStringLiteral("Дата")));
}

void bindPeriod(TSqlStatement &st, const QDate &first, const QDate &last)
{
    st.BindString(0, Report_::EmptyValue);
    st.BindDate(1, first);
    st.BindDate(2, last);
}

// One archive table's rows of the period in Код order, read forward one at a time:
// nothing of the rows read is kept.
class TArchRows
{
public:
    TArchRows(TDM_ &dm, const QString &table, const QDate &first, const QDate &last)
    {
        QStringList cols{dm.Quote(QStringLiteral("Дата")), dm.Quote(QStringLiteral("Время")),
                         dm.Quote(QStringLiteral("Ошибки"))};
        for (const char *c : ValueColumns)
            cols << dm.Quote(QString::fromUtf8(c));
        m_rows = TSqlStatement(dm, QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4")
                                       .arg(cols.join(QStringLiteral(", ")), dm.Quote(table), periodCondition(dm),
                                            dm.Quote(QStringLiteral("Код"))));
        bindPeriod(m_rows, first, last);
    }
    // The next row into r; false after the last. The first is stepped to aside
    // (ReadAside): SQLite sorts the period's rows before it gives it.
    bool Next(TExportRow &r)
    {
        bool row = false;
        if (m_started)
            row = m_rows.Next();
        else
            Report_::ReadAside([&] { row = m_rows.Next(); });
        m_started = true;
        if (!row)
            return false;
        r.date = Report_::StoredDate(m_rows.Text(0));
        r.hour = storedHour(m_rows, 1);
        r.errors = storedErrors(m_rows, 2);
        for (int i = 0; i < ValueCount; ++i)
            r.v[size_t(i)] = storedValue(m_rows, 3 + i);
        return true;
    }

private:
    TSqlStatement m_rows;
    bool m_started = false;
};

// A heat system's running sums, as the meter keeps them: restarted in a new year.
struct TSums
{
    std::array<float, ValueCount> sum{};
    int prevYear = 0;
    bool rule18 = false;   // formula 1-8: M2, M3 and V2 are speeds, times Tp

    void take(const TExportRow &r)
    {
        if (prevYear != 0 && r.date.year() > prevYear)
            sum.fill(0);   // the meter's sums start again in a new year
        prevYear = r.date.year();
        for (const Place &p : SumPlaces) {
            double v = r.v[size_t(p.value)];
            if (rule18 && (p.value == vM2 || p.value == vM3 || p.value == vV2))
                v *= r.v[vTp];
            if ((p.value == vM1_M2 || p.value == vM2_M1) && v < 0)
                v = 0;
            sum[size_t(p.value)] = float(double(sum[size_t(p.value)]) + v);
        }
        sum[vTu] = float(double(sum[vTu]) + r.v[vTu]);
    }

    // The heat system's block of a record: the sums, and the row's own values when
    // the record's hour has a row (else the meter's missing value).
    void block(quint8 *rec, const TExportRow *match) const
    {
        for (const Place &p : SumPlaces)
            ArchFile::PutFloat(rec + p.offset, sum[size_t(p.value)]);
        if (match) {
            rec[ArchFile::FieldErrors] = match->errors;
            for (const Place &p : OwnPlaces)
                ArchFile::PutFloat(rec + p.offset, float(match->v[size_t(p.value)]));
        } else {
            for (const Place &p : OwnPlaces)
                std::memcpy(rec + p.offset, Missing, 4);
        }
    }
};

} // namespace

TExportFile::TExportFile(TDM_ &dm, ExportView &view) : m_dm(dm), m_view(view) {}

void TExportFile::pump()
{
    common::ProcessMessages();
}

void TExportFile::WritePar_(qint64 offset, int n, const void *source)
{
    m_file.writeAt(offset, source, n);
}

TExportFile::TArchive TExportFile::countRows(bool daily)
{
    TArchive a;
    a.daily = daily;
    const QStringList tables = m_dm.TableNames();
    for (int k = 0; k < 4; ++k) {
        a.has[size_t(k)] = tables.contains(Tables::ArchTable(k, daily, m_key));
        if (a.has[size_t(k)] && a.ref < 0)
            a.ref = k;
    }
    if (a.ref < 0)
        return a;
    // the records are the rows of the first heat system that has a table
    TSqlStatement count(m_dm, QStringLiteral("SELECT COUNT(*) FROM %1%2")
                                  .arg(m_dm.Quote(Tables::ArchTable(a.ref, daily, m_key)), periodCondition(m_dm)));
    bindPeriod(count, m_first, m_last);
    Report_::ReadAside([&] {
        if (count.Next())
            a.count = int(count.Int(0));
    });
    return a;
}

void TExportFile::HourDayToFile(const TArchive &a, qint64 offset)
{
    const int count = a.count;
    m_view.SetProgress(0);
    pump();
    if (count == 0)
        return;
    // The rows of every heat system read side by side, oldest first: the first heat
    // system's rows make the records, the others' rows go into their sums up to each
    // record's date and hour and give it their own values when they have that hour.
    struct TSystem
    {
        std::optional<TArchRows> rows;
        TSums sums;
        TExportRow next;      // the row read ahead (another heat system's)
        bool ahead = false;
    };
    std::array<TSystem, 4> systems;
    for (int k = 0; k < 4; ++k) {
        if (!a.has[size_t(k)])
            continue;
        TSystem &s = systems[size_t(k)];
        s.rows.emplace(m_dm, Tables::ArchTable(k, a.daily, m_key), m_first, m_last);
        s.sums.rule18 = ExportFormulaBytes[size_t(k)] == 7;
        if (k != a.ref)
            s.ahead = s.rows->Next(s.next);
    }
    TSystem &ref = systems[size_t(a.ref)];

    // Record c (0 the oldest) goes into slot count - c (the newest first): the
    // records are made into a piece of slots filled from its end and written a piece
    // at a time, the pieces from the area's end to its start.
    constexpr int PieceSlots = 2048;
    const int pieceSlots = std::min(count, PieceSlots);
    std::vector<quint8> piece(size_t(pieceSlots) * ArchFile::RecordSize);
    int done = 0, inPiece = 0;
    auto write = [&] {
        if (inPiece == 0)
            return;
        const qint64 at = offset + qint64(count - done - inPiece) * ArchFile::RecordSize;
        WritePar_(at, inPiece * ArchFile::RecordSize, piece.data() + size_t(pieceSlots - inPiece) * ArchFile::RecordSize);
        done += inPiece;
        inPiece = 0;
    };
    TExportRow slot;
    while (done + inPiece < count && ref.rows->Next(slot)) {
        quint8 *rec = piece.data() + size_t(pieceSlots - 1 - inPiece) * ArchFile::RecordSize;
        std::memset(rec, 0, ArchFile::RecordSize);
        ref.sums.take(slot);
        ref.sums.block(rec + ArchFile::BlockOffset(a.ref), &slot);
        for (int k = a.ref + 1; k < 4; ++k) {
            TSystem &s = systems[size_t(k)];
            if (!s.rows)
                continue;
            // this heat system's rows up to the record's date and time go into its sums
            std::optional<TExportRow> match;
            while (s.ahead && s.next.key() <= slot.key()) {
                s.sums.take(s.next);
                if (s.next.key() == slot.key())
                    match = s.next;
                s.ahead = s.rows->Next(s.next);
            }
            s.sums.block(rec + ArchFile::BlockOffset(k), match ? &*match : nullptr);
        }
        rec[0] = quint8(slot.date.day());
        rec[1] = quint8(slot.date.month());
        rec[2] = quint8(slot.date.year() % 100);
        rec[3] = quint8(slot.hour);
        ArchFile::PutFloat(rec + ArchFile::HeadTatm, float(slot.v[vTatm]));
        ArchFile::PutFloat(rec + ArchFile::HeadTu, ref.sums.sum[vTu]);
        if (++inPiece == pieceSlots)
            write();
        if (Report_::RowPumpDue()) {
            m_view.SetProgress(int(std::nearbyint(100.0 * (done + inPiece) / count)));
            pump();
        }
    }
    write();
    // records the table no longer held when they were read stay empty
    if (done < count) {
        const QByteArray zeros(qsizetype(count - done) * ArchFile::RecordSize, '\0');
        WritePar_(offset, int(zeros.size()), zeros.constData());
    }
    m_view.SetProgress(0);
    pump();
}

void TExportFile::EvToFile(qint64 offset, quint32 count)
{
    const QString table = Tables::EventTable(m_key);
    if (count == 0 || !m_dm.TableExists(table))
        return;
    TSqlStatement q(m_dm, QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %1 BETWEEN ? AND ? ORDER BY %6")
                              .arg(m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Время")),
                                   m_dm.Quote(QStringLiteral("Номер_объекта")),
                                   m_dm.Quote(QStringLiteral("Код_события")), m_dm.Quote(table),
                                   m_dm.Quote(QStringLiteral("Код"))));
    q.BindDate(0, m_first);
    q.BindDate(1, m_last);
    // the events counted, in one piece (those the table no longer held stay empty)
    QByteArray area(qsizetype(count) * ArchFile::EventSize, '\0');
    bool row = false;
    Report_::ReadAside([&] { row = q.Next(); });
    for (quint32 i = 0; i < count && row; ++i, row = q.Next()) {
        quint8 *e = reinterpret_cast<quint8 *>(area.data()) + qsizetype(i) * ArchFile::EventSize;
        const QDate date = Report_::StoredDate(q.Text(0));
        e[0] = quint8(date.day());
        e[1] = quint8(date.month());
        e[2] = quint8(date.year() % 100);
        getTimeFull_(q.IsNull(1) ? QString() : q.String(1), e + 3);
        e[6] = quint8(q.Int(2));
        e[7] = quint8(q.Int(3));
    }
    WritePar_(offset, int(area.size()), area.constData());
}

ExportResult TExportFile::CreateFile(const TMeterRow &meter, const QDate &first, const QDate &last)
{
    m_key = meter.Key;
    m_first = first;
    m_last = last;
    m_name = FNameCreate(meter.Key, first, last);
    if (!Report_::ValidKey(m_key)) {
        dlg::MessageBox(QStringLiteral("Ошибка создания файла"), QStringLiteral("Сообщение"), dlg::MB_OK);
        return ExportResult::Declined;
    }
    const QString path = QDir::current().filePath(m_name);
    if (QFile::exists(path)) {
        if (dlg::MessageBox(QStringLiteral("Файл ") + m_name + QStringLiteral(" уже создан. Заменить?"),
                            QStringLiteral("Сообщение"), dlg::MB_YESNO) != dlg::IDYES)
            return ExportResult::Declined;
    }

    // the formula bytes first: a text that is no formula code ends the export
    for (int k = 0; k < 4; ++k) {
        const quint8 b = ConvFormToChar(meter.Formula[size_t(k)]);
        if (b == FormulaConvFailed)
            return ExportResult::Declined;
        ExportFormulaBytes[size_t(k)] = b;
    }

    if (!m_file.create(path)) {
        // the writer's text names the file and the system's cause
        dlg::MessageBox(m_file.error(), QStringLiteral("Сообщение"), dlg::MB_OK);
        return ExportResult::Declined;
    }
    m_view.ShowWorking(true);
    pump();
    try {
        const std::optional<ConfigBlock> config = ConfigFromTable(m_dm, m_key);
        const TArchive hourly = countRows(false), daily = countRows(true);
        const quint32 nH = quint32(hourly.count), nD = quint32(daily.count);
        quint32 nE = 0;
        if (m_dm.TableExists(Tables::EventTable(m_key))) {
            QSqlQuery q = m_dm.Exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 BETWEEN ? AND ?")
                                        .arg(m_dm.Quote(Tables::EventTable(m_key)), m_dm.Quote(QStringLiteral("Дата"))),
                                    {m_first, m_last});
            if (q.next())
                nE = q.value(0).toUInt();
        }

        const quint32 first = config ? ArchFile::FirstRecordWithConfig : ArchFile::FirstRecordNoConfig;
        ArchFile::Header h;
        h.setModel(QByteArrayLiteral("QX-7M"));
        // the stored model code stays as it was ("B" when there is none)
        const QByteArray kod = common::toCp1251(meter.Kod.left(1));
        h.setModelChar(kod.isEmpty() || kod[0] == 0 ? quint8('B') : quint8(kod[0]));
        // the meter's own number as the import read it from the file's header; the key
        // is the number of the imported file's name and may be a shortened one
        const quint32 whole = meter.Number > 0 && meter.Number <= 99999999 ? quint32(meter.Number)
                                                                           : m_key.right(8).toUInt();
        const std::array<quint8, 4> number = common::uintToBcd4(whole);
        h.setMeterNumber(number.data());
        for (int k = 0; k < 4; ++k)
            h.setFormula(k, ExportFormulaBytes[size_t(k)]);
        h.setVersion(common::toCp1251(meter.Version.left(6)));
        h.setFirstRecordOffset(quint16(first));
        const quint8 dt[6] = {quint8(last.day()), quint8(last.month()), quint8(last.year() % 100), 24, 0, 0};
        h.setDateTime(dt);
        const quint32 dayAt = first + ArchFile::RecordSize * nH;
        const quint32 rest = dayAt + ArchFile::RecordSize * nD;
        h.setArea(ArchFile::Hourly, first, nH);
        h.setArea(ArchFile::Daily, dayAt, nD);
        h.setArea(ArchFile::Monthly, rest, 0);
        h.setArea(ArchFile::Yearly, rest, 0);
        h.setArea(ArchFile::Events, rest, nE);
        // every byte of the file is written: the header, the configuration block, each
        // record whole (the blocks of heat systems without a table zero), the events
        m_file.writeHeader(h);
        if (config)
            WritePar_(ArchFile::ConfigOffset, ArchFile::ConfigSize, config->data());

        HourDayToFile(hourly, first);
        HourDayToFile(daily, dayAt);
        EvToFile(rest, nE);
        if (m_file.failed() || !m_file.commit()) {
            const QString why = m_file.error();
            m_file.discard();
            m_view.ShowWorking(false);
            dlg::ShowMessage(why);
            return ExportResult::Failed;
        }
    } catch (const EDatabaseError &e) {
        m_file.discard();
        m_view.ShowWorking(false);
        dlg::ShowMessage(DatabaseFailure(e, QStringLiteral("файл ") + m_name + QStringLiteral(" не создан")));
        return ExportResult::Failed;
    } catch (const common::EConvertError &e) {
        m_file.discard();
        m_view.ShowWorking(false);
        dlg::ShowMessage(ConvertText::Of(e));
        return ExportResult::Failed;
    }
    m_view.ShowWorking(false);
    pump();
    dlg::ShowMessage(QStringLiteral("создан файл ") + m_name);
    return ExportResult::Written;
}

} // namespace ExportToQX7_
