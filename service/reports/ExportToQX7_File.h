#pragma once
// Export of a meter's stored records to an archive file (.qx7): the header, the
// configuration block parsed back from the configuration texts of the event table,
// the hourly and daily records rebuilt as the meter keeps them (running sums from
// the stored increments) and the event records. The file is written through
// ArchFile::Writer, so a failed export leaves no half-written file and the file that
// had the name stays. No widgets: the export window implements ExportView.
#include "service/link/ArchFile.h"
#include "service/reports/DM.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <optional>

namespace ExportToQX7_ {

// Key of the chosen meter (Config column Приборы).
extern QString ExportMeter;
// 1 once an export has run to its end (also when it was declined); the period
// panel waits for it.
extern quint8 ExportDone;
// Formula byte of heat systems 1..4, as written into the header.
extern std::array<quint8, 4> ExportFormulaBytes;
// The globals above as at start-up.
void Reset();

// What ConvFormToChar returns for a text it cannot convert.
inline constexpr quint8 FormulaConvFailed = 70;
// Formula byte of a formula code text: "Нет " 255, "g-n" or "g-n " (g − 1) × 16 +
// (n − 1) in 8 bits. Shows "Ошибка при конвертировании формул!" and returns 70 for
// any other text.
quint8 ConvFormToChar(const QString &text);
// The same without the message; empty when the text is no formula code.
std::optional<quint8> FormulaByte(const QString &text);
// Error mask of an "Ошибки" text: U 0x01, E 0x02, D 0x04, g 0x28, G 0x50, c 0x80.
quint8 ConvErrMask(const QString &text);
// The file name: the key with leading zeros to eight digits, "_", the first date,
// "_to_", the last date (short date format), ".qx7".
QString FNameCreate(const QString &meter, const QDate &first, const QDate &last);
// Hour, minute and second of an "h:mm:ss" text; throws common::EConvertError.
void getTimeFull_(const QString &text, quint8 out[3]);

// The configuration block parsed from the configuration texts (ИБ1..ИБ8, Контур1..4
// and their channel columns, in the order of the event table); throws
// common::EConvertError for a text that does not have the form the import writes.
using ConfigBlock = std::array<quint8, ArchFile::ConfigSize>;
ConfigBlock ParseConfigTexts(const std::array<QString, 52> &texts);
// The configuration block of the meter from the first row (Код 1) of its event table;
// empty when the table or the row is missing, when the meter came from a file without
// configuration block ("UPD") or when every text is empty. Throws EDatabaseError and
// common::EConvertError.
std::optional<ConfigBlock> ConfigFromTable(TDM_ &dm, const QString &key);

// The meter's Config row as the export reads it.
struct TMeterRow
{
    QString Key;
    QDate DateRead, DateHomeDay;
    std::array<QString, 4> Formula;   // formula0..formula3
    QString Version;
    QString Kod;                      // model code ("B", "P"…)
    qint64 Number = -1;               // number_: the meter's whole number; -1 when not stored
};
// Reads the Config row of key; empty when there is none. Throws EDatabaseError.
std::optional<TMeterRow> ReadMeterRow(TDM_ &dm, const QString &key);
// The stored meters' keys, in table order. Throws EDatabaseError.
QStringList MeterKeys(TDM_ &dm);

// What the export shows while it writes.
class ExportView
{
public:
    virtual ~ExportView() = default;
    virtual void ShowWorking(bool shown) = 0;   // "Идёт обработка. Ждите..."
    virtual void SetProgress(int value) = 0;    // ProgressBar1, 0..100
};

enum class ExportResult {
    Written,    // the file is in place ("создан файл …")
    Declined,   // nothing written and the period panel closes: the answer No, the file
                // could not be created, a formula text not converted
    Failed,     // a database or conversion error was shown; nothing written, the
                // period panel stays open
};

class TExportFile
{
public:
    TExportFile(TDM_ &dm, ExportView &view);

    // Writes the file of meter for first..last into the current directory.
    ExportResult CreateFile(const TMeterRow &meter, const QDate &first, const QDate &last);
    QString FileName() const { return m_name; }

private:
    // One archive of the period (hourly or daily): the heat systems that have a table,
    // the first of them (whose rows make the records, -1 when none) and its rows.
    struct TArchive
    {
        bool daily = false;
        std::array<bool, 4> has{};
        int ref = -1;
        int count = 0;
    };
    TArchive countRows(bool daily);
    // The records of the archive at offset, read from the tables as they are written.
    void HourDayToFile(const TArchive &archive, qint64 offset);
    // The count events of the period at offset.
    void EvToFile(qint64 offset, quint32 count);
    void WritePar_(qint64 offset, int n, const void *source);
    void pump();

    TDM_ &m_dm;
    ExportView &m_view;
    ArchFile::Writer m_file;
    QString m_name;
    QString m_key;
    QDate m_first, m_last;
};

} // namespace ExportToQX7_
