#pragma once
#include <QString>

namespace common {

// Folder of the running executable.
QString programDir();

// Path of a settings file named after the executable ("QX_7M_.INI", "Korvex.INI"):
// next to the executable when that folder is writable, otherwise in the per-user
// configuration folder (created when missing). An existing file next to the
// executable is always used.
QString settingsFilePath(const QString &fileName);

} // namespace common
