#pragma once
// What a program on the path (pdftotext, pdfinfo, unzip) writes to its standard
// output for the arguments given; a note instead when it is not installed.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace testtools {

inline QString toolOutput(const QString &tool, const QStringList &args)
{
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty())
        return QStringLiteral("<%1 is not installed>").arg(tool);
    QProcess p;
    p.start(exe, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace testtools
