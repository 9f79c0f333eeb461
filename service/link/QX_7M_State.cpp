/*
 * Keeps the state shared by the windows in plain globals without locking, and derives the paths
 * and texts the windows need from it. Both path functions go through ProgramDir, so one
 * SetProgramDir call moves the console program and the user guide together. Reset also drops that
 * folder override.
 */
#include "service/link/QX_7M_State.h"

#include "common/AppPaths.h"
#include "common/Bcd.h"
#include "service/link/Prot_.h"

#include <QDir>

namespace QX_7M {

QStringList TypeNames;
QString SelectedType;
QString DevTypeName;
QString DevModel;
QString ArchDir;
bool ArchBusy = false;
int TestMode = 0;
QStringList CurrentValueNames;

namespace {
QString g_programDir;
} // namespace

QStringList StandardValueNames()
{
    return {
        QStringLiteral("Q"), QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("M3"),
        QStringLiteral("V1"), QStringLiteral("V2"), QStringLiteral("Tраб."), QStringLiteral("G1v"),
        QStringLiteral("G2v"), QStringLiteral("G3v"), QStringLiteral("W"), QStringLiteral("t1"),
        QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("P1"), QStringLiteral("P2"),
        QStringLiteral("P3"), QStringLiteral("G1m"), QStringLiteral("G2m"), QStringLiteral("G3m"),
        QStringLiteral("t4"),
    };
}

QString ProgramDir()
{
    // An empty override counts as none, so SetProgramDir with an empty string goes back to
    // common::programDir().
    return g_programDir.isEmpty() ? common::programDir() : g_programDir;
}

void SetProgramDir(const QString &dir)
{
    g_programDir = dir;
}

QString KorvexFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Korvex.exe");
#else
    return QStringLiteral("Korvex");
#endif
}

QString KorvexPath()
{
    return QDir(ProgramDir()).absoluteFilePath(KorvexFileName());
}

QString UserGuidePath()
{
    return QDir(ProgramDir()).absoluteFilePath(QStringLiteral("DOC/INDEX.HTM"));
}

QString DevAddrText()
{
    return common::bcd4ToText(Prot_::DevAddr);
}

bool NumberTextValid(const QString &text)
{
    // Only the local copy is trimmed: " 123 " passes here, but the caller still holds the blanks.
    const QString t = text.trimmed();
    if (t.size() > 8)
        return false;
    // An empty text skips the loop and is valid. The range check admits ASCII digits only, where
    // QChar::isDigit would accept other scripts' digits too.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

void Reset()
{
    TypeNames.clear();
    SelectedType.clear();
    DevTypeName.clear();
    DevModel.clear();
    ArchDir.clear();
    ArchBusy = false;
    TestMode = 0;
    CurrentValueNames.clear();
    g_programDir.clear();
}

} // namespace QX_7M
