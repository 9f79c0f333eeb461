/*
 * Resolves the settings file's path on each call, so a SetFileName change takes effect from the
 * next FileName call.
 */
#include "console/KorvexIni.h"

#include "common/AppPaths.h"

namespace KorvexIni {

namespace {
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

void SetFileName(const QString &fileName)
{
    overrideName() = fileName;
}

} // namespace KorvexIni
