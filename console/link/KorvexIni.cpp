/*
 * Names the console's settings file and moves its values between the file and TCommonSettings. The
 * functions work on a TIniFile the caller supplies and keep no copy of the values. The only state
 * here is the replacement file name, which FileName() consults on every call, so a change counts
 * from the next call on.
 */
#include "console/link/KorvexIni.h"

#include "common/AppPaths.h"
#include "common/IniFile.h"

namespace KorvexIni {

namespace {

const QString kCommon = QStringLiteral("COMMON");
const QString kUsers = QStringLiteral("Users");

QString &overrideName()
{
    static QString name;
    return name;
}

} // namespace

QString FileName()
{
    if (!overrideName().isEmpty())
        return overrideName();
    return common::settingsFilePath(QStringLiteral("Korvex.INI"));
}

// The name is kept as given, and an empty one has the same effect as Reset().
void SetFileName(const QString &fileName)
{
    overrideName() = fileName;
}

void Reset()
{
    overrideName().clear();
}

// The default stands in for a missing key, and the clamp then corrects a stored number: repeats=50
// is read as 10, period=0 as 10.
TCommonSettings ReadCommon(const TIniFile &ini)
{
    TCommonSettings s;
    s.repeats = Repeats.clamp(ini.ReadInteger(kCommon, QStringLiteral("repeats"), Repeats.def));
    s.period = Period.clamp(ini.ReadInteger(kCommon, QStringLiteral("period"), Period.def));
    s.lastbyte = LastByte.clamp(ini.ReadInteger(kCommon, QStringLiteral("lastbyte"), LastByte.def));
    s.modeminit = ini.ReadString(kCommon, QStringLiteral("modeminit"), QString());
    s.autoread = ini.ReadBool(kCommon, QStringLiteral("autoread"), false);
    s.autoident = ini.ReadBool(kCommon, QStringLiteral("autoident"), false);
    s.debug = ini.ReadBool(kCommon, QStringLiteral("debug"), false);
    s.priority = Priority.clamp(ini.ReadInteger(kCommon, QStringLiteral("priority"), Priority.def));
    s.extendver = ini.ReadBool(kCommon, QStringLiteral("extendver"), false);
    return s;
}

// Numbers are written as they stand in s, without a clamp; the range is applied when ReadCommon
// reads them back. A new setting needs its line in both functions under the same key.
void WriteCommon(TIniFile &ini, const TCommonSettings &s)
{
    ini.WriteInteger(kCommon, QStringLiteral("repeats"), s.repeats);
    ini.WriteInteger(kCommon, QStringLiteral("period"), s.period);
    ini.WriteInteger(kCommon, QStringLiteral("lastbyte"), s.lastbyte);
    ini.WriteString(kCommon, QStringLiteral("modeminit"), s.modeminit);
    ini.WriteBool(kCommon, QStringLiteral("extendver"), s.extendver);
    ini.WriteBool(kCommon, QStringLiteral("autoread"), s.autoread);
    ini.WriteBool(kCommon, QStringLiteral("autoident"), s.autoident);
    ini.WriteBool(kCommon, QStringLiteral("debug"), s.debug);
    ini.WriteInteger(kCommon, QStringLiteral("priority"), s.priority);
}

// This flag is separate from extendver in section COMMON, and neither ReadCommon nor WriteCommon
// touches it.
bool ReadExtended(const TIniFile &ini)
{
    return ini.ReadBool(kUsers, QStringLiteral("Extended"), false);
}

void WriteExtended(TIniFile &ini, bool on)
{
    ini.WriteBool(kUsers, QStringLiteral("Extended"), on);
}

} // namespace KorvexIni
