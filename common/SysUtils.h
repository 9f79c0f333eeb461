#pragma once
#include "common/NumberText.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// Format, the date and time texts and the whole numbers taken from outside, as both
// programs write and read them; the number texts (FloatToStr, StrToFloat, the
// decimal separator…) are common/NumberText.h's.
namespace common {

// Format(fmt, args): %d %u %x %X %f %e %g %n %m %s with
// [index:][-][width][.precision] specifiers ("%0:-2.2x", "%9.7e", "%.4x", "%*d").
// %x and %X write upper-case digits; %f without a precision writes two decimals;
// %e writes d.ddd…E±ddd (at least three exponent digits); %g at most the precision's
// significant digits (15 by default) without trailing zeros, scientific outside
// 0.0001 <= |v| < 10^precision. A width pads on the left (right with '-') and never
// cuts. Floats use DecimalSeparator() and round half away from zero; the float
// conversions also take integer arguments, %d/%u/%x never take floats. Bad formats,
// missing arguments or argument kinds throw EConvertError.
QString Format(const QString &fmt, const QVariantList &args);

// FormatDateTime with the patterns d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz am/pm, "/" (date separator) ":" (time separator), quoted literals.
QString FormatDateTime(const QString &pattern, const QDateTime &dt);
QChar DateSeparator();  // '.' on a Russian system
QChar TimeSeparator();  // ':'
QString ShortDateFormat(); // "dd.MM.yyyy"-style pattern of FormatDateTime: "dd.mm.yyyy"

// A whole number held in a double (as std::round or std::nearbyint give it) as an
// integer of the given type, when it lies within that type's range; nullopt for
// NaN, the infinities and whatever lies beyond, whose conversion would be
// undefined. Every value from outside (a file, a meter, a typed text) goes through
// here before it becomes an integer.
template <typename Int>
std::optional<Int> WholeAs(double whole)
{
    static_assert(std::is_integral_v<Int>);
    // Both bounds are exact in a double: [min, max + 1), max + 1 a power of two.
    const double lo = double(std::numeric_limits<Int>::min());
    const double hi = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    if (!(whole >= lo && whole < hi))
        return std::nullopt;
    return Int(whole);
}

} // namespace common
