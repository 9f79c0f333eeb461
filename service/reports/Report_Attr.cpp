/*
 * Reads a meter's Config row and probes its archive and event tables, fills the report state in
 * GraphArch from them, and writes edited attribute texts back. GetAttrQX is the main path: it
 * reads the attribute texts, sets the address, then takes the header fields and formulas, and
 * after that checks which tables exist. The order of attrColumns ties storedTexts and SaveAttr
 * together, since both go by position. Archive and event table names come from ArchTableName and
 * EventTableName, which give an empty name for a key they refuse.
 */
#include "service/reports/Report_Attr.h"

#include "common/Bcd.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/link/Prot_.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Columns.h"
#include "service/reports/Report_Meters.h"
#include "service/reports/Report_State.h"
#include "service/reports/Tables.h"

#include <algorithm>

namespace Report_ {

namespace {

const QString KeyColumn = QStringLiteral("Приборы");

// The Config columns of the 30 attribute texts, in the order of TAttrTexts.
QStringList attrColumns()
{
    // Positions matter: 0 and 1 are the single texts, 2 to 5 the subscribers, then come six groups
    // of four from 6 to 29. storedTexts reads by these numbers and SaveAttr binds in the same
    // order, so a moved column would land in another field.
    QStringList c = {QStringLiteral("Тип"), QStringLiteral("Организация"), QStringLiteral("Абонент"),
                     QStringLiteral("Абонент2"), QStringLiteral("Абонент3"), QStringLiteral("Абонент4")};
    for (const char *g : {"D", "Gmax", "Gmin", "D2_", "G2max", "G2min"})
        for (int k = 1; k <= 4; ++k)
            c << QLatin1String(g) + QString::number(k);
    return c;
}

QString quotedList(TDM_ &dm, const QStringList &names)
{
    QStringList q;
    for (const QString &n : names)
        q << dm.Quote(n);
    return q.join(QStringLiteral(", "));
}

QString text(const QSqlQuery &q, int i)
{
    return q.value(i).isNull() ? QString() : q.value(i).toString();
}

// The attribute texts of the meter's Config row; none without a row.
std::optional<TAttrTexts> storedTexts(TDM_ &dm, const QString &key)
{
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM Config WHERE %2 = ?").arg(quotedList(dm, attrColumns()), dm.Quote(KeyColumn)),
                          {key});
    if (!q.next())
        return std::nullopt;
    TAttrTexts t;
    t.DeviceType = text(q, 0);
    t.Organization = text(q, 1);
    for (int k = 0; k < 4; ++k) {
        t.Abonent[size_t(k)] = text(q, 2 + k);
        t.D1[size_t(k)] = text(q, 6 + k);
        t.Gmax[size_t(k)] = text(q, 10 + k);
        t.Gmin[size_t(k)] = text(q, 14 + k);
        t.D2[size_t(k)] = text(q, 18 + k);
        t.G2max[size_t(k)] = text(q, 22 + k);
        t.G2min[size_t(k)] = text(q, 26 + k);
    }
    return t;
}

// The texts as the window shows them: a heat system without a subscriber of its own
// shows the first one's.
TAttrTexts shownTexts(TAttrTexts t)
{
    for (size_t k = 1; k < 4; ++k)
        if (t.Abonent[k].isEmpty())
            t.Abonent[k] = t.Abonent[0];
    return t;
}

// The texts into Attr.
void setAttr(const TAttrTexts &t)
{
    using GraphArch::Attr;
    Attr.DeviceType = t.DeviceType;
    Attr.Organization = t.Organization;
    Attr.Abonent = t.Abonent;
    Attr.D1 = t.D1;
    Attr.Gmax = t.Gmax;
    Attr.Gmin = t.Gmin;
    Attr.D2 = t.D2;
    Attr.G2max = t.G2max;
    Attr.G2min = t.G2min;
}

} // namespace

// Only kind 1 picks the daily table; kinds 0 and 2 both give the hourly one. CheckExistsArch takes
// an empty name as no table.
QString ArchTableName(int kind, int heatSystem, const QString &key)
{
    if (kind < 0 || kind > 2 || heatSystem < 0 || heatSystem > 3 || !ValidKey(key))
        return QString();
    return Tables::ArchTable(heatSystem, kind == 1, key);
}

QString EventTableName(const QString &key)
{
    return ValidKey(key) ? Tables::EventTable(key) : QString();
}

namespace {

QDate isoDate(const QString &text)
{
    return QDate::fromString(text.left(10), Qt::ISODate);
}

} // namespace

QDate StoredDate(const QVariant &v)
{
    if (v.isNull())
        return QDate();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return isoDate(v.toString());
}

// Plain dates are read without building a QString: 2024-03-05 gives 2024, 3 and 5 digit by digit.
// The length is tested first, which keeps the indexes inside the view. Other forms, and year 0, go
// to isoDate; an impossible day such as 2024-02-30 gives an invalid QDate.
QDate StoredDate(QByteArrayView t)
{
    auto digits = [&](int from, int count, int &out) {
        out = 0;
        for (int i = from; i < from + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (t.size() == 10 && t[4] == '-' && t[7] == '-' && digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d) &&
        y > 0)
        return QDate(y, m, d);
    return isoDate(QString::fromUtf8(t.data(), t.size()));
}

QString DateText(const QDate &d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

int Search_FType(const QString &codeText)
{
    return Conf::FindFormType(codeText);
}

bool HasSecondChannel(const QString &formulaText)
{
    const int set = Search_FType(formulaText);
    // The -1 of an unknown code must be ruled out before it becomes an array index.
    return set >= 0 && set != 11 && Conf::ParamSets[size_t(set)].M2.Flag != 0;
}

// With the texts "1-4 ", "Нет ", "1-10" and "Нет " the list is 1 and 3; the comparison needs the
// trailing space.
QStringList HeatSystemItems()
{
    QStringList items;
    for (int k = 0; k < 4; ++k)
        if (GraphArch::Attr.FormulaText[size_t(k)] != NoFormula)
            items << QString::number(k + 1);
    return items;
}

TMeterChoice GetAttrQX(TDM_ &dm, const QString &key)
{
    using GraphArch::Attr;
    TMeterChoice c;
    PeriodPicked = false;

    // the attributes
    const TAttrTexts t = shownTexts(storedTexts(dm, key).value_or(TAttrTexts{}));

    // the main window's commands address this meter: its stored number, which the
    // six-digit file name may have cut
    const qint64 number = StoredNumber(dm, key);
    // Converted into a local buffer first, so that DevAddr takes only a complete address; when the
    // conversion throws, the shown number is emptied.
    quint8 addr[4] = {};
    try {
        Prot_::NumberToBCD(number >= 0 ? QString::number(number) : key, addr);
        std::copy(addr, addr + 4, Prot_::DevAddr);
        Attr.MeterNumber = common::bcd4ToText(addr);
    } catch (const common::EConvertError &) {
        Attr.MeterNumber.clear();
    }

    setAttr(t);

    // the meter's header fields and formulas
    std::array<QString, 4> formulas;
    {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT version, date_read, date_home_day, date_end_day, formula0, formula1, "
                                             "formula2, formula3, kod FROM Config WHERE %1 = ?")
                                  .arg(dm.Quote(KeyColumn)),
                              {key});
        const bool row = q.next();
        c.Version = row ? text(q, 0) : QString();
        c.DateRead = row ? DateText(StoredDate(q.value(1))) : QString();
        c.DateHome = row ? DateText(StoredDate(q.value(2))) : QString();
        c.DateEnd = row ? DateText(StoredDate(q.value(3))) : QString();
        // Without a row each formula counts as none, so no heat system is marked as having one.
        for (int k = 0; k < 4; ++k)
            formulas[size_t(k)] = row ? text(q, 4 + k) : NoFormula;
        GraphArch::MeterKod = row ? text(q, 8) : QString();
    }
    Attr.Version = c.Version;
    Attr.DateRead = c.DateRead;
    for (int k = 0; k < 4; ++k) {
        const auto i = size_t(k);
        Attr.FormulaText[i] = formulas[i];
        c.HasFormula[i] = formulas[i] != NoFormula;
        c.SecondChannel[i] = c.HasFormula[i] && HasSecondChannel(formulas[i]);
    }

    // the report kinds the stored tables allow
    for (int s = 1; s <= 4; ++s) {
        // CheckExistsArch stands left of || so that it runs for each heat system even when the
        // flag is already true: it also writes the kind's dates to HeadArch, where a later table
        // replaces the dates of an earlier one.
        c.Hourly = CheckExistsArch(dm, 0, s, key) || c.Hourly;
        c.Daily = CheckExistsArch(dm, 1, s, key) || c.Daily;
        c.Shift = CheckExistsArch(dm, 2, s, key) || c.Shift;
    }
    c.Events = CheckExistsEvents(dm, key);

    for (int k = 0; k < 4; ++k)
        SetParamFlags(dm, k, key);
    return c;
}

// The query itself is the test: a missing table makes it throw, which gives false. MIN and MAX
// over an empty table still return one row, of nulls, so such a table counts as existing and its
// dates become null.
bool CheckExistsArch(TDM_ &dm, int kind, int sysNo, const QString &key)
{
    const QString table = ArchTableName(kind, sysNo - 1, key);
    if (table.isEmpty())
        return false;
    try {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2").arg(dm.Quote(QStringLiteral("Дата")), dm.Quote(table)));
        GraphArch::THeadArch &h = GraphArch::HeadArch[size_t(kind)];
        if (q.next()) {
            const QDate first = StoredDate(q.value(0)), last = StoredDate(q.value(1));
            h.FirstDate = first.isValid() ? first.startOfDay() : QDateTime();
            h.LastDate = last.isValid() ? last.startOfDay() : QDateTime();
        }
        return true;
    } catch (const EDatabaseError &) {
        return false;
    }
}

bool CheckExistsEvents(TDM_ &dm, const QString &key)
{
    const QString table = EventTableName(key);
    if (table.isEmpty())
        return false;
    try {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(dm.Quote(table)));
        // Unlike an archive table, an event table without rows counts as absent.
        return q.next() && q.value(0).toLongLong() > 0;
    } catch (const EDatabaseError &) {
        return false;
    }
}

void SaveAttr(TDM_ &dm, const QString &key, const TAttrTexts &t)
{
    if (key.isEmpty())
        return;
    QVariantList values = {t.DeviceType, t.Organization};
    // The groups must follow attrColumns: after the two single texts come seven arrays of four, 30
    // values in all. The key is appended last, for the WHERE.
    for (const auto *a : {&t.Abonent, &t.D1, &t.Gmax, &t.Gmin, &t.D2, &t.G2max, &t.G2min})
        for (const QString &s : *a)
            values << s;
    QStringList assigns;
    for (const QString &c : attrColumns())
        assigns << dm.Quote(c) + QStringLiteral(" = ?");
    values << key;
    try {
        dm.Exec(QStringLiteral("UPDATE Config SET %1 WHERE %2 = ?").arg(assigns.join(QStringLiteral(", ")), dm.Quote(KeyColumn)),
                values);
    } catch (const EDatabaseError &) {
        // Not written (a database that takes no writes): lost only when the row, shown
        // again, would differ from the texts (a row that cannot be read may).
        bool kept = false;
        try {
            const std::optional<TAttrTexts> stored = storedTexts(dm, key);
            // Compared as shown, not as stored: an empty Абонент2 equals a text that repeats
            // Абонент. With no row the update had nothing to change, so nothing is lost.
            kept = !stored || shownTexts(*stored) == t;
        } catch (const EDatabaseError &) {
        }
        // The inner handler has ended by now, so this passes on the error of the UPDATE, not that
        // of the reading.
        if (!kept)
            throw;
    }

    // Reached only when the update went through or nothing was lost, so Attr does not take texts
    // the database refused.
    setAttr(t);
}

} // namespace Report_
