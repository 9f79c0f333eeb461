/*
 * Builds the column lists of the report tables: for each column a name, an SQL type and an offset
 * telling where its value sits in an archive record. The lists for the configuration, the events
 * and the hourly and daily templates are made once, while the program's static objects are
 * initialized, and stay constant. The event list borrows its tail from the configuration list, and
 * the template list is derived from the archive column set, so a change in a source list carries
 * over. Beside them stands one changeable list with two counters, which Reset empties.
 */
#include "service/reports/Tables.h"

#include "service/link/ArchFile.h"

namespace Tables {

namespace {

// Without an offset the column gets -1, as all configuration and event columns do; only the
// archive column set passes offsets.
TField field(const QString &name, const char *type, qint32 offset = -1)
{
    TField f;
    f.Name = name;
    f.SQLType = QLatin1String(type);
    f.Offset = offset;
    return f;
}

// Endings of the last 40 configuration columns: ten channels, each for Контур1 to Контур4.
const char *const ChannelStrings[10] = {"G1", "G2", "G3", "t1", "t2", "t3", "t4", "P1", "P2", "P3"};

// A column's index is simply its place in the order of the add calls, so a column inserted in the
// middle shifts all later ones, including those makeEvFields picks by index.
std::array<TField, ConfigFieldCount> makeConfigFields()
{
    std::array<TField, ConfigFieldCount> c;
    int i = 0;
    // Writes at i and then advances it, with no bounds check: the calls must come to exactly
    // ConfigFieldCount.
    auto add = [&](const QString &name, const char *type) { c[size_t(i++)] = field(name, type); };
    add(QStringLiteral("Приборы"), "TEXT(50)");
    add(QStringLiteral("model"), "TEXT(5)");
    add(QStringLiteral("Kod"), "TEXT(1)");
    add(QStringLiteral("number_"), "INTEGER");
    for (int k = 0; k < 4; ++k)
        add(QStringLiteral("formula%1").arg(k), "TEXT(4)");
    add(QStringLiteral("version"), "TEXT(6)");
    add(QStringLiteral("offsize"), "TEXT(2)");
    add(QStringLiteral("date_time"), "TEXT(6)");
    for (const char *a : {"hour", "day", "month", "year", "mess"}) {
        add(QStringLiteral("offsize_") + QLatin1String(a), "Number");
        add(QStringLiteral("kz_") + QLatin1String(a), "Number");
    }
    // The flags run parameter by parameter: all 20 names for _param1, then all 20 for _param2.
    // With 21 columns before them, Q_param1 has index 21 and M1_param2 index 21 + 20 + 1 = 42.
    for (int k = 1; k <= 4; ++k)
        for (const char *p : ParamFlagNames)
            add(QLatin1String(p) + QStringLiteral("_param") + QString::number(k), "BIT");
    // Same layout with 19 names, so the group takes 76 columns, from index 101 to 176.
    for (int k = 1; k <= 4; ++k)
        for (const char *p : GraphFlagNames)
            add(QLatin1String(p) + QStringLiteral("_graph") + QString::number(k), "BIT");
    for (const char *a : {"hour", "day", "month", "year", "mess"}) {
        add(QStringLiteral("date_home_") + QLatin1String(a), "DATETIME");
        add(QStringLiteral("date_end_") + QLatin1String(a), "DATETIME");
    }
    add(QStringLiteral("err_date"), "DATETIME");
    add(QStringLiteral("err_time"), "INTEGER");
    add(QStringLiteral("date_read"), "DATETIME");
    add(QStringLiteral("nameheadform"), "TEXT(13)");
    add(QStringLiteral("namediagram"), "TEXT(13)");
    add(QStringLiteral("new_year"), "BIT");
    add(QStringLiteral("dimension"), "TEXT(4)");
    for (const QString &n : {QStringLiteral("Тип"), QStringLiteral("Организация"), QStringLiteral("Абонент"),
                             QStringLiteral("Абонент2"), QStringLiteral("Абонент3"), QStringLiteral("Абонент4")})
        add(n, "TEXT(50)");
    add(QStringLiteral("date_home_event"), "DATETIME");
    add(QStringLiteral("date_end_event"), "DATETIME");
    add(QStringLiteral("offsize_event"), "Number");
    add(QStringLiteral("kz_event"), "Number");
    for (const char *g : {"D", "Gmax", "Gmin"})
        for (int k = 1; k <= 4; ++k)
            add(QLatin1String(g) + QString::number(k), "TEXT(50)");
    // The underscore in the prefix gives D2_1 to D2_4; plain D2 is already the second column of
    // the group above.
    for (const char *g : {"D2_", "G2max", "G2min"})
        for (int k = 1; k <= 4; ++k)
            add(QLatin1String(g) + QString::number(k), "TEXT(50)");
    for (int n = 1; n <= 8; ++n)
        add(QStringLiteral("ИБ%1").arg(n), "TEXT(60)");
    for (int k = 1; k <= 4; ++k)
        add(QStringLiteral("Контур%1").arg(k), "TEXT(15)");
    // The channel is the outer loop: Контур1G1, Контур2G1, Контур3G1, Контур4G1, then Контур1G2,
    // and Контур4P3 comes last.
    for (const char *s : ChannelStrings)
        for (int k = 1; k <= 4; ++k)
            add(QStringLiteral("Контур%1").arg(k) + QLatin1String(s), "TEXT(10)");
    // The calls above add up to 280 columns; the check exists only in builds with assertions on.
    Q_ASSERT(i == ConfigFieldCount);
    return c;
}

// Reads ConfigFields, which must therefore be initialized before this runs.
std::array<TField, EvFieldCount> makeEvFields()
{
    std::array<TField, EvFieldCount> e;
    e[0] = field(QStringLiteral("Дата"), "DATETIME");
    e[1] = field(QStringLiteral("Время"), "TEXT(20)");
    e[2] = field(QStringLiteral("Код_события"), "INTEGER");
    e[3] = field(QStringLiteral("Номер_объекта"), "INTEGER");
    e[4] = field(QStringLiteral("Код"), "INTEGER");
    // ИБ1 … Контур4P3: Config2's columns after Приборы
    for (int i = 5; i < EvFieldCount; ++i)
        e[size_t(i)] = ConfigFields[size_t(ConfigColumns + i - 5)];
    return e;
}

// The offset is either a byte position in the record or one of the marks DateMark, TimeMark,
// Computed and NotInRecord. The mass differences have record bytes of their own, while those of V
// and t are marked Computed.
std::array<TField, ArchFieldMax> makeArchiveColumnSet()
{
    using namespace ArchFile;
    const char *text = "TEXT(255)";
    // Order matters: makeArchFieldsDef finds Дата and Код by the indexes acDate and acCode, not by
    // name.
    return {{
        field(QStringLiteral("Дата"), "DATETIME", DateMark),
        field(QStringLiteral("Время"), text, TimeMark),
        field(QStringLiteral("Q"), text, RecordByte(FieldQ)),
        field(QStringLiteral("M1"), text, RecordByte(FieldM1)),
        field(QStringLiteral("M2"), text, RecordByte(FieldM2)),
        field(QStringLiteral("M3"), text, RecordByte(FieldM3)),
        field(QStringLiteral("[M1-M2]"), text, RecordByte(FieldM1_M2)),
        field(QStringLiteral("[M2-M1]"), text, RecordByte(FieldM2_M1)),
        field(QStringLiteral("V1"), text, RecordByte(FieldV1)),
        field(QStringLiteral("V2"), text, RecordByte(FieldV2)),
        field(QStringLiteral("[V1-V2]"), text, Computed),
        field(QStringLiteral("[V2-V1]"), text, Computed),
        field(QStringLiteral("t1"), text, RecordByte(FieldT1)),
        field(QStringLiteral("t2"), text, RecordByte(FieldT2)),
        field(QStringLiteral("[t1-t2]"), text, Computed),
        field(QStringLiteral("t3"), text, RecordByte(FieldT3)),
        field(QStringLiteral("t4"), text, RecordByte(FieldT4)),
        field(QStringLiteral("tатм"), text, RecordByte(HeadTatm)),
        field(QStringLiteral("P1"), text, RecordByte(FieldP1)),
        field(QStringLiteral("P2"), text, RecordByte(FieldP2)),
        field(QStringLiteral("P3"), text, RecordByte(FieldP3)),
        field(QStringLiteral("Tp"), text, RecordByte(FieldTp)),
        field(QStringLiteral("Ошибки"), text, RecordByte(FieldErrors)),
        field(QStringLiteral("Код"), "INTEGER", NotInRecord),
        field(QStringLiteral("Tu"), text, RecordByte(HeadTu)),
        field(QStringLiteral("Te"), text, RecordByte(FieldTe)),
        field(QStringLiteral("Tdt"), text, RecordByte(FieldTdt)),
        field(QStringLiteral("Tgd"), text, RecordByte(FieldTgd)),
        field(QStringLiteral("Tgu"), text, RecordByte(FieldTgu)),
        field(QStringLiteral("Tsum"), text, NotInRecord),
        field(QStringLiteral("Tupodg"), text, NotInRecord),
        field(QStringLiteral("Tepodg"), text, NotInRecord),
        field(QStringLiteral("Tdtpodg"), text, NotInRecord),
        field(QStringLiteral("Tgdpodg"), text, NotInRecord),
        field(QStringLiteral("Tgupodg"), text, NotInRecord),
        field(QStringLiteral("Trep"), text, NotInRecord),
    }};
}

// The templates Часовой and Суточный (whose columns repeat once per heat system): the
// meter's key Приборы, then the column set without Код under plain names (M1_M2 for
// [M1-M2]), every column TEXT(20) but Дата.
std::array<TField, ArchFieldMax> makeArchFieldsDef()
{
    std::array<TField, ArchFieldMax> d;
    d[0] = field(QStringLiteral("Приборы"), "TEXT(50)");
    // Приборы takes the place freed by Код, so the count stays that of the set. Columns before Код
    // move up by one (Q from 2 to 3), those after it keep their index.
    size_t n = 1;
    const auto &set = ArchiveColumnSet();
    for (size_t i = 0; i < set.size(); ++i) {
        if (i == acCode)
            continue;
        // A copy, so the shared set keeps its bracketed names; the offset is carried over
        // unchanged.
        TField f = set[i];
        // "[M1-M2]" loses its brackets in ColumnName and then becomes "M1_M2".
        f.Name = ColumnName(f).replace(QLatin1Char('-'), QLatin1Char('_'));
        if (i != acDate)
            f.SQLType = QStringLiteral("TEXT(20)");
        d[n++] = f;
    }
    Q_ASSERT(n == d.size());
    return d;
}

} // namespace

// Plain pointers to literals need no code at startup, so these names are ready when
// makeConfigFields runs, although they are defined below it.
const std::array<const char *, 20> ParamFlagNames = {
    "Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
    "t1", "t2", "t1_t2", "t3", "t4", "Tatm", "P1", "P2", "P3", "Tp",
};
// t3 and t4 stand before t1_t2 here
const std::array<const char *, 19> GraphFlagNames = {
    "Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
    "t1", "t2", "t3", "t4", "t1_t2", "Tatm", "P1", "P2", "P3",
};

// Built on the first call, so it can be used during static initialization whatever the order of
// definitions; makeArchFieldsDef relies on this.
const std::array<TField, ArchFieldMax> &ArchiveColumnSet()
{
    static const std::array<TField, ArchFieldMax> set = makeArchiveColumnSet();
    return set;
}

// Keep ConfigFields above EvFields: objects of one source file are initialized in order of
// definition, and makeEvFields copies from it.
const std::array<TField, ConfigFieldCount> ConfigFields = makeConfigFields();
const std::array<TField, ArchFieldMax> ArchFieldsDef = makeArchFieldsDef();
const std::array<TField, EvFieldCount> EvFields = makeEvFields();

// Pairs a column name, spelled as in the archive column set, with its caption and unit. [t1-t2]
// stands at index 12, before t3, whereas GraphFlagNames has t3 there and t1_t2 at 14, so one index
// does not serve both lists.
const std::array<TGraphsName, GraphCount> GraphsNames = {{
    {QStringLiteral("Q"), QStringLiteral("Q,Гкалл")},
    {QStringLiteral("M1"), QStringLiteral("M1,тонн")},
    {QStringLiteral("M2"), QStringLiteral("M2,тонн")},
    {QStringLiteral("M3"), QStringLiteral("M3,тонн")},
    {QStringLiteral("[M1-M2]"), QStringLiteral("M1-M2,тонн")},
    {QStringLiteral("[M2-M1]"), QStringLiteral("M2-M1,тонн")},
    {QStringLiteral("V1"), QStringLiteral("V1,м3")},
    {QStringLiteral("V2"), QStringLiteral("V2,м3")},
    {QStringLiteral("[V1-V2]"), QStringLiteral("V1-V2,м3")},
    {QStringLiteral("[V2-V1]"), QStringLiteral("V2-V1,м3")},
    {QStringLiteral("t1"), QStringLiteral("t1,гр.C")},
    {QStringLiteral("t2"), QStringLiteral("t2,гр.C")},
    {QStringLiteral("[t1-t2]"), QStringLiteral("t1-t2,гр.C")},
    {QStringLiteral("t3"), QStringLiteral("t3,гр.C")},
    {QStringLiteral("t4"), QStringLiteral("t4,гр.C")},
    {QStringLiteral("tатм"), QStringLiteral("tатм,гр.C")},
    {QStringLiteral("P1"), QStringLiteral("P1,атм.")},
    {QStringLiteral("P2"), QStringLiteral("P2,атм.")},
    {QStringLiteral("P3"), QStringLiteral("P3,атм.")},
}};

// Unlike the constant lists above, these three are changeable state shared by the whole program,
// with no locking here.
std::array<TField, ArchFieldMax> ArchFields{};
int ArchFieldCount = 0;
int RecCounter = 0;

// Brackets come off only as a pair: "[t1-t2]" gives "t1-t2", while a name with just one of them,
// or none, is returned as it is.
QString ColumnName(const TField &f)
{
    if (f.Name.startsWith(QLatin1Char('[')) && f.Name.endsWith(QLatin1Char(']')))
        return f.Name.mid(1, f.Name.size() - 2);
    return f.Name;
}

// Clears the list together with its counters, so that no count outlives the entries; the constant
// lists are not touched.
void Reset()
{
    ArchFields = {};
    ArchFieldCount = 0;
    RecCounter = 0;
}

} // namespace Tables
