#pragma once
#include <QString>
#include <QtGlobal>

class TIniFile;

// The console's settings file "Korvex.INI": next to the program (or in the
// per-user folder when the program's folder is not writable). Every window
// opens it afresh for each read or write, so no two writers overwrite each other.
//
// The console-wide settings of section COMMON live here with their defaults and
// ranges, in one place: the settings window reads and writes them, the link and the
// devices take them from ConsoleState.
namespace KorvexIni {

QString FileName();
// Points the console at another file (tests); an empty name restores the default.
void SetFileName(const QString &fileName);
// Restores the default file name.
void Reset();

// A setting's range and default; a value outside the range comes to its nearer end.
struct TRange
{
    int lo;
    int hi;
    int def;
    constexpr int clamp(int v) const { return v < lo ? lo : v > hi ? hi : v; }
};
inline constexpr TRange Repeats{0, 10, 2};        // attempts of one transaction
inline constexpr TRange Period{10, 100000, 1000}; // ms between two poll steps
inline constexpr TRange LastByte{1, 1500, 100};   // ms to wait for the next piece
inline constexpr TRange Priority{0, 5, 3};        // poll thread: 0 idle .. 3 normal .. 5 highest

// Section COMMON.
struct TCommonSettings
{
    int repeats = Repeats.def;
    int period = Period.def;
    int lastbyte = LastByte.def;
    QString modeminit;
    bool autoread = false;
    bool autoident = false;   // stored only
    bool debug = false;       // stored only
    int priority = Priority.def;
    bool extendver = false;
};

// Missing keys give the defaults; numbers come into their ranges.
TCommonSettings ReadCommon(const TIniFile &ini);
// Writes the section in the file's key order.
void WriteCommon(TIniFile &ini, const TCommonSettings &s);

// Extended mode, key Extended of section Users (default off).
bool ReadExtended(const TIniFile &ini);
void WriteExtended(TIniFile &ini, bool on);

} // namespace KorvexIni
