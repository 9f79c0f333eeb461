#pragma once
// Search and monitoring settings of the settings window's unit (the link settings
// live in Connection), and the reading and writing of the settings file for both.
#include "service/link/Connection.h"

#include <QString>

namespace Unit6 {

inline constexpr int AddrCount = 10;

// Values before the settings file is read, and of keys it does not have.
inline constexpr bool DefaultAutoScan = false;
inline constexpr bool DefaultAutoConnect = true;
inline constexpr bool DefaultAutoSpeed = true;
inline constexpr int DefaultDiscrMonitor = 10;

extern bool AutoScan;          // [Connect] AutoScan: search 100 ms after start-up (false)
extern bool AutoConnect;       // [Connect] AutoConnect: kept and written back (true)
extern bool AutoSpeed;         // [Connect] AutoSpeed: try every baud when identify fails (true)
extern bool ScanCom[Connection::PortCount]; // [Connect] ScanCom1..60: port takes part in the search (false)
extern int DiscrMonitor;       // [Connect] DiscrMonitor: monitoring period, s (10)
extern QString AddrList[AddrCount]; // [Adress] AddrList1..10: meter numbers on a network

// What the program can use of the numbers of the settings: the answer time-out
// (ms; 0 waits for nothing), the attempts of one request and the monitoring period
// (s). A value of the file outside its range takes the key's default; a value typed
// outside it is refused.
struct TRange
{
    int lo;
    int hi;
    constexpr bool contains(int v) const { return v >= lo && v <= hi; }
};
inline constexpr TRange DelAnswerRange{0, 30000};
inline constexpr TRange NReqRange{1, 10};
inline constexpr TRange DiscrMonitorRange{1, 86400};

// Numbers typed in the settings window and the address list. Throws
// common::EConvertError with "Значение 'abc' недопустимо: это не целое число" for a
// text that is no whole number, "Значение '0' недопустимо: число должно быть не
// меньше 1" for a number below the range and "... не больше <hi>" for one above it
// (also one of more digits than an integer holds).
int StrToRange(const QString &text, TRange range);

// Reads the settings file (Connection::SettingsFile) into these globals and the link
// settings of Connection; a failure shows "Ошибка чтения INI файла" and, on the next
// line, its reason.
void ReadIni();
// Writes every key of the settings file from the globals; false with the reason in
// *error when the file cannot be written.
bool WriteIni(QString *error = nullptr);
// WriteIni with "Ошибка записи в INI файл" and, on the next line, the reason on failure.
bool ListSave();

// Back to the start-up values (tests).
void Reset();

} // namespace Unit6
