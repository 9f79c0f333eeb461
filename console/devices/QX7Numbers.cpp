/*
 * Parses number texts into finite doubles; the lenient float form wraps the strict one.
 */
#include "console/devices/QX7Numbers.h"

#include "common/SysUtils.h"
#include "console/link/NormalizeDecimalSeparator.h"

#include <cmath>

namespace QX7Numbers {

bool TryStrictFloat(const QString &text, double &value)
{
    value = 0;
    const QString t = text.trimmed().left(255);
    if (t.isEmpty())
        return false;
    double v = 0;
    // Infinity and NaN are refused even if they parse.
    if (!common::TryStrToFloat(NormalizeDecimalSeparator(t), v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

float StrToFloatSafe(const QString &text)
{
    double v = 0;
    // A failure leaves v at 0, so the result goes unchecked.
    TryStrictFloat(text, v);
    return float(v);
}

} // namespace QX7Numbers
