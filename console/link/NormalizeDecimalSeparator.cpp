/*
 * Swaps characters one for one in a copy: with separator "." the text "1,5" gives "1.5".
 */
#include "console/link/NormalizeDecimalSeparator.h"

#include "common/SysUtils.h"

QString NormalizeDecimalSeparator(const QString &s)
{
    const QChar sep = common::DecimalSeparator();
    QString r = s;
    for (QChar &c : r)
        if (c == QLatin1Char(',') || c == QLatin1Char('.'))
            c = sep;
    return r;
}
