#pragma once
// The console's own texts that several windows and the link show.
#include <QString>

namespace ConsoleTexts {

// The product title: application title, start-window caption, first line of the about box.
inline QString ProductTitle()
{
    return QStringLiteral("Korvex - консоль телеметрии");
}

// Closing line of the about box and of the "not supported" box.
inline QString SupportLine()
{
    return QStringLiteral("Служба поддержки приборов учёта");
}

inline QString Version()
{
    return QStringLiteral("2.16");
}

inline QString VersionDate()
{
    return QStringLiteral("01.08.2016");
}

} // namespace ConsoleTexts
