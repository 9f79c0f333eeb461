/*
 * Finds the executable's folder and, from it, where a settings file goes: beside the program or in
 * a per-user folder.
 */
#include "common/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace common {

namespace {

QString placeFile(const QString &fileName, QStandardPaths::StandardLocation fallback)
{
    const QDir dir(programDir());
    const QString local = dir.filePath(fileName);
    // Writability matters only while the file is missing, so an existing read-only copy still
    // wins.
    if (QFileInfo::exists(local) || QFileInfo(dir.absolutePath()).isWritable())
        return local;
    const QString userDir = QStandardPaths::writableLocation(fallback);
    if (userDir.isEmpty())
        return local;
    QDir().mkpath(userDir);
    return QDir(userDir).filePath(fileName);
}

} // namespace

QString programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists: the executable's own link.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.canonicalFilePath()).absolutePath();
    // Without that link the working directory stands in, and the result depends on where the
    // program was started.
    return QDir::currentPath();
}

QString settingsFilePath(const QString &fileName)
{
    return placeFile(fileName, QStandardPaths::AppConfigLocation);
}

} // namespace common
