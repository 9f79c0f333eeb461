#pragma once
// Screens of a test's own on the offscreen platform, set up in main() before the
// application exists: each screen at its place and size at 96 dpi, and windows with
// frame margins, so that a window's frame and the screen it lies on are as on a
// desktop with several screens.
#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace qxt {

// Writes the platform's configuration of these screens (a name and a geometry each)
// into dir and points QT_QPA_PLATFORM at it; false when it cannot be written. dir
// must outlive the application.
inline bool UseScreens(const QTemporaryDir &dir, const std::vector<std::pair<const char *, QRect>> &screens)
{
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QStringList list;
        for (const auto &[name, r] : screens)
            list << QStringLiteral(R"({"name": "%1", "x": %2, "y": %3, "width": %4, "height": %5, )"
                                   R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})")
                        .arg(QLatin1String(name))
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height());
        f.write(QStringLiteral(R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true, )"
                               R"("screens": [%1]})")
                    .arg(list.join(QStringLiteral(", ")))
                    .toUtf8());
        if (!f.flush())
            return false;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return true;
}

} // namespace qxt
