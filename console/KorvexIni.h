#pragma once
#include <QString>

// The console's settings file "Korvex.INI": next to the program (or in the
// per-user folder when the program's folder is not writable). Every window
// opens it afresh for each read or write, so no two writers overwrite each other.
namespace KorvexIni {

QString FileName();
// Points the console at another file (tests); an empty name restores the default.
void SetFileName(const QString &fileName);

} // namespace KorvexIni
