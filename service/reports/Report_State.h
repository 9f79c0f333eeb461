#pragma once
// State of the report window's unit that the import and the reports share: where the
// database lives, the file being imported, the load-mode answer and the abort outcome.
#include "service/config/Conf_Image.h"

#include <QString>
#include <QtGlobal>
#include <array>

namespace Report_ {

// The directory current at program start, with a trailing separator.
extern QString BasePath;
// The database file in BasePath.
extern QString DbFileName;
inline const QString DefaultDbFileName = QStringLiteral("ArchQX.db");

// The chosen file's name without folder, extension and anything from the first "_"
// on: the meter number as the file name writes it.
extern QString ImportFileName;
// Load-mode answer: 0 none yet, 1 replace, 2 fill missing records, 3 append later
// records, 4 cancel.
enum : int { LoadWaiting = 0, LoadReplace = 1, LoadFill = 2, LoadAppend = 3, LoadCancel = 4 };
extern int LoadMode;
// The last long operation stopped on "Прервать".
extern bool OperationAborted;
// True, with OperationAborted set, once "Прервать" has been pressed.
bool StopRequested();
// The window's messages pumped while a report goes through its rows: at the first
// row, then once RowPumpInterval ms have passed since the last time (0: every row).
void PumpRows();
// True when PumpRows would pump now (the time counted from now on as pumped).
bool RowPumpDue();
extern int RowPumpInterval;
// Heat system 0..3 chosen for the reports.
extern int CurrentHeatSystem;
// The user closed a period picker's calendar since the last choice of a meter.
extern bool PeriodPicked;

// The configuration block of the last imported file, decoded on a copy of its own (the
// configuration window's image and model are left alone).
struct TImportedConf
{
    bool Present = false;
    Conf::TConfImage Image{};
    quint8 LufMask = 0;
    std::array<quint16, 8> LufTypeWords{};
    std::array<std::array<quint8, 9>, 4> HeatSysDesc{};
};
extern TImportedConf ImportedConf;

// Every global above as at start-up; BasePath from the current directory.
void Reset();

} // namespace Report_
