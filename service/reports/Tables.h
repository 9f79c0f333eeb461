#pragma once
// Schema of the archive database: the column descriptions from which every table of
// the database is defined (Config, Config2, the templates, the per-meter hourly, daily
// and event tables), the curves of the time diagram and the running record code of
// an import. Filled once before any window exists.
#include <QString>
#include <QtGlobal>
#include <array>

namespace Tables {

// One column: its name as written into the table definition (a bracketed name such as
// [M1-M2] makes the column M1-M2), its type text as the definition takes it, and where
// an archive record holds the value.
struct TField
{
    quint8 Enabled = 0;
    QString Name;
    QString SQLType;
    // Byte of the value in a 512-byte record, heat system 1 (ArchFile::RecordByte; a
    // head value: its place in the record head), or one of the marks below.
    qint32 Offset = -1;
};

// TField::Offset of a column not taken from the record, of one computed from other
// columns of the row, and of Дата and Время (the head's date and time).
inline constexpr qint32 NotInRecord = -1, Computed = 0, DateMark = 1, TimeMark = 3;

struct TGraphsName
{
    QString Name;     // the column as a query names it ("[M1-M2]")
    QString Caption;  // with its unit ("M1-M2,тонн")
};

inline constexpr int ConfigFieldCount = 280;   // Config 0..227, Config2 228..279
inline constexpr int ConfigColumns = 228;
inline constexpr int ArchFieldMax = 36;
inline constexpr int EvFieldCount = 57;
inline constexpr int GraphCount = 19;

extern const std::array<TField, ConfigFieldCount> ConfigFields;
extern const std::array<TField, ArchFieldMax> ArchFieldsDef;
extern const std::array<TGraphsName, GraphCount> GraphsNames;
extern const std::array<TField, EvFieldCount> EvFields;

// Working column set of the walk in hand (rebuilt at the start of every walk).
extern std::array<TField, ArchFieldMax> ArchFields;
extern int ArchFieldCount;
// Last record code (Код) written by an import.
extern int RecCounter;

// The column set of one heat system's hourly or daily table, in table order.
const std::array<TField, ArchFieldMax> &ArchiveColumnSet();

// Indexes of the column set.
enum ArchColumn : int {
    acDate, acTime, acQ, acM1, acM2, acM3, acM1_M2, acM2_M1, acV1, acV2, acV1_V2, acV2_V1,
    acT1, acT2, acT1_T2, acT3, acT4, acTatm, acP1, acP2, acP3, acTp, acErrors, acCode,
    acTu, acTe, acTdt, acTgd, acTgu, acTsum, acTupodg, acTepodg, acTdtpodg, acTgdpodg,
    acTgupodg, acTrep,
};

// The twenty parameter names of the report-column flags (Q_param1 …) and the nineteen
// of the graph flags (Q_graph1 …), in schema order.
extern const std::array<const char *, 20> ParamFlagNames;
extern const std::array<const char *, 19> GraphFlagNames;

// The names of a meter's tables: "<heat system 1..4>Часовая<key>" (daily:
// "Суточная"), and "События<key>"; the key as given (checking it is the caller's).
inline const QString HourWord = QStringLiteral("Часовая");
inline const QString DayWord = QStringLiteral("Суточная");
inline const QString EventsWord = QStringLiteral("События");
inline QString ArchTable(int heatSystem, bool daily, const QString &key)
{
    return QString::number(heatSystem + 1) + (daily ? DayWord : HourWord) + key;
}
inline QString EventTable(const QString &key) { return EventsWord + key; }

// A column name without the brackets of the definition ("[M1-M2]" gives "M1-M2").
QString ColumnName(const TField &f);

// ArchFields, ArchFieldCount and RecCounter as at start-up (tests).
void Reset();

} // namespace Tables
