#pragma once
// State of the main window's unit that holds no widgets: the device types, the
// identified device's texts, the archive folder and busy flag, the current-value
// names and the program's own paths. The main window, the archive window and the
// archive read share it.
#include <QString>
#include <QStringList>

namespace QX_7M {

extern QStringList TypeNames;       // device types the search tries, in this order
extern QString SelectedType;        // type chosen before a search; empty: all types
extern QString DevTypeName;         // type text of the identified device
extern QString DevModel;            // model text of the identified device
extern QString ArchDir;             // archive folder: the current directory at start-up
extern bool ArchBusy;               // an archive window is open
extern int TestMode;                // the test window's test: 0 link test, 1 flash test
extern QStringList CurrentValueNames; // row captions of the current values (21)

// The 21 current-value names the main window puts in CurrentValueNames at start-up.
QStringList StandardValueNames();

// Folder of this program (tests may point it elsewhere).
QString ProgramDir();
void SetProgramDir(const QString &dir);

// The console program next to this program ("Korvex", "Korvex.exe" on Windows).
QString KorvexFileName();
QString KorvexPath();
// The user guide DOC/INDEX.HTM under the program's folder.
QString UserGuidePath();

// A meter number box text the program can use: empty, or one to eight digits.
bool NumberTextValid(const QString &text);

// The device number of DevAddr as eight digits.
QString DevAddrText();

// Back to the start-up state (tests).
void Reset();

} // namespace QX_7M
