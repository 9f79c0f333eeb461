#include "service/reports/ExportToQX7_File.h"

#include "common/Bcd.h"
#include "common/CodePages.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Import.h"
#include "service/reports/Report_Meters.h"
#include "service/reports/Tables.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>
#include <cmath>
#include <cstring>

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

// A stored value: " ---- " (or nothing) counts as 0; other texts must be numbers.
double storedValue(const QVariant &v)
{
    if (v.isNull())
        return 0;
    const QString s = v.toString();
    if (s == Report_::EmptyValue || s.trimmed().isEmpty())
        return 0;
    return common::StrToFloat(s);
}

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

quint8 ConvErrMask(const QString &text)
{
    quint8 m = 0;
    for (QChar c : text) {
        switch (c.unicode()) {
        case 'U': m |= 0x01; break;
        case 'E': m |= 0x02; break;
        case 'D': m |= 0x04; break;
        case 'g': m |= 0x28; break;
        case 'G': m |= 0x50; break;
        case 'c': m |= 0x80; break;
        default: break;
        }
    }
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

// The rows of one archive (hourly or daily) of every heat system in the period.
struct TExportFile::Rows
{
    struct Row
    {
        QDate date;
        int hour = 0;
        std::array<double, ValueCount> v{};
        std::array<bool, ValueCount> given{};
        QString errors;
    };
    std::array<std::optional<QList<Row>>, 4> systems;   // none: the heat system has no table
    int ref = -1;                                        // heat system whose rows make the slots
    int count() const { return ref < 0 ? 0 : int(systems[size_t(ref)]->size()); }
};

TExportFile::TExportFile(TDM_ &dm, ExportView &view) : m_dm(dm), m_view(view) {}

void TExportFile::pump()
{
    common::ProcessMessages();
}

void TExportFile::WritePar_(qint64 offset, int n, const void *source)
{
    m_file.writeAt(offset, source, n);
}

void TExportFile::loadRows(Rows &rows, bool daily)
{
    const QStringList tables = m_dm.TableNames();
    QStringList cols{m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Время")),
                     m_dm.Quote(QStringLiteral("Ошибки"))};
    for (const char *c : ValueColumns)
        cols << m_dm.Quote(QString::fromUtf8(c));
    for (int k = 0; k < 4; ++k) {
        const QString t = Tables::ArchTable(k, daily, m_key);
        if (!tables.contains(t))
            continue;
        QSqlQuery q = m_dm.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 <> ? AND %4 BETWEEN ? AND ? ORDER BY %5")
                                    .arg(cols.join(QStringLiteral(", ")), m_dm.Quote(t), m_dm.Quote(QStringLiteral("Tp")),
                                         m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Код"))),
                                {Report_::EmptyValue, m_first, m_last});
        QList<Rows::Row> list;
        while (q.next()) {
            Rows::Row r;
            r.date = Report_::StoredDate(q.value(0));
            r.hour = Report_::getTime_(q.value(1).toString());
            r.errors = q.value(2).toString();
            for (int i = 0; i < ValueCount; ++i) {
                const QVariant v = q.value(3 + i);
                r.given[size_t(i)] = !v.isNull() && v.toString() != Report_::EmptyValue;
                r.v[size_t(i)] = storedValue(v);
            }
            list << r;
        }
        rows.systems[size_t(k)] = list;
        if (rows.ref < 0)
            rows.ref = k;
    }
}

void TExportFile::HourDayToFile(const Rows &rows, qint64 offset)
{
    const int count = rows.count();
    m_view.SetProgress(0);
    pump();
    if (count == 0)
        return;
    const QList<Rows::Row> &refRows = *rows.systems[size_t(rows.ref)];
    auto key = [](const Rows::Row &r) { return qint64(r.date.toJulianDay()) * 100 + r.hour; };

    for (int k = 0; k < 4; ++k) {
        if (!rows.systems[size_t(k)])
            continue;
        const QList<Rows::Row> &own = *rows.systems[size_t(k)];
        const bool rule18 = ExportFormulaBytes[size_t(k)] == 7;
        std::array<float, ValueCount> sum{};
        int prevYear = 0;
        qsizetype next = 0;
        const int block = ArchFile::BlockOffset(k);
        for (int c = 0; c < count; ++c) {
            const Rows::Row &slot = refRows[c];
            const qint64 base = offset + qint64(count - 1 - c) * ArchFile::RecordSize;
            // the rows of this heat system up to the slot's date and time go into the sums
            const Rows::Row *match = nullptr;
            auto take = [&](const Rows::Row &r) {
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
            };
            if (k == rows.ref) {
                take(slot);
                match = &slot;
                next = c + 1;
            } else {
                while (next < own.size() && key(own[next]) <= key(slot)) {
                    take(own[next]);
                    if (key(own[next]) == key(slot))
                        match = &own[next];
                    ++next;
                }
            }
            quint8 rec[ArchFile::BlockSize] = {};
            for (const Place &p : SumPlaces)
                ArchFile::PutFloat(rec + p.offset, sum[size_t(p.value)]);
            if (match) {
                rec[ArchFile::FieldErrors] = ConvErrMask(match->errors);
                for (const Place &p : OwnPlaces)
                    ArchFile::PutFloat(rec + p.offset, float(match->v[size_t(p.value)]));
            } else {
                for (const Place &p : OwnPlaces)
                    std::memcpy(rec + p.offset, Missing, 4);
            }
            if (k == rows.ref) {
                quint8 head[ArchFile::RecordHeadSize] = {};
                head[0] = quint8(slot.date.day());
                head[1] = quint8(slot.date.month());
                head[2] = quint8(slot.date.year() % 100);
                head[3] = quint8(slot.hour);
                ArchFile::PutFloat(head + ArchFile::HeadTatm, float(slot.v[vTatm]));
                ArchFile::PutFloat(head + ArchFile::HeadTu, sum[vTu]);
                WritePar_(base, ArchFile::RecordHeadSize, head);
            }
            WritePar_(base + block, ArchFile::BlockSize, rec);
            m_view.SetProgress(int(std::nearbyint(25.0 / count * c + 25.0 * k)));
            pump();
        }
    }
    m_view.SetProgress(0);
    pump();
}

void TExportFile::EvToFile(qint64 offset)
{
    const QString table = Tables::EventTable(m_key);
    if (!m_dm.TableExists(table))
        return;
    QSqlQuery q = m_dm.Exec(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %1 BETWEEN ? AND ? ORDER BY %6")
                                .arg(m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Время")),
                                     m_dm.Quote(QStringLiteral("Номер_объекта")),
                                     m_dm.Quote(QStringLiteral("Код_события")), m_dm.Quote(table),
                                     m_dm.Quote(QStringLiteral("Код"))),
                            {m_first, m_last});
    qint64 at = offset;
    while (q.next()) {
        quint8 e[ArchFile::EventSize] = {};
        const QDate date = Report_::StoredDate(q.value(0));
        e[0] = quint8(date.day());
        e[1] = quint8(date.month());
        e[2] = quint8(date.year() % 100);
        getTimeFull_(q.value(1).toString(), e + 3);
        e[6] = quint8(q.value(2).toInt());
        e[7] = quint8(q.value(3).toInt());
        WritePar_(at, ArchFile::EventSize, e);
        at += ArchFile::EventSize;
    }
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
        Rows hourly, daily;
        loadRows(hourly, false);
        loadRows(daily, true);
        const quint32 nH = quint32(hourly.count()), nD = quint32(daily.count());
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
        m_file.writeHeader(h);
        // every byte of the areas is there, also those of heat systems without a table
        const qint64 end = qint64(rest) + qint64(ArchFile::EventSize) * nE;
        if (end > ArchFile::HeaderSize)
            m_file.writeAt(ArchFile::HeaderSize, QByteArray(end - ArchFile::HeaderSize, '\0').constData(),
                           end - ArchFile::HeaderSize);
        if (config)
            WritePar_(ArchFile::ConfigOffset, ArchFile::ConfigSize, config->data());

        HourDayToFile(hourly, first);
        HourDayToFile(daily, dayAt);
        EvToFile(rest);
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
