#pragma once
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

// Number and date texts as both programs write and read them (Format, FloatToStr…).
namespace common {

// Process-wide decimal separator; starts as the user's locale's.
QChar DecimalSeparator();
void SetDecimalSeparator(QChar c);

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

// FloatToStr: up to 15 significant digits, general format, DecimalSeparator().
QString FloatToStr(double v);
// FloatToStrF-like fixed text with the given decimals.
QString FloatToStrFixed(double v, int decimals);
QString IntToStr(qint64 v);
// Upper-case hexadecimal with at least `digits` digits.
QString IntToHex(quint64 v, int digits);

// FormatDateTime with the patterns d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz am/pm, "/" (date separator) ":" (time separator), quoted literals.
QString FormatDateTime(const QString &pattern, const QDateTime &dt);
QChar DateSeparator();  // '.' on a Russian system
QChar TimeSeparator();  // ':'
QString ShortDateFormat(); // "dd.MM.yyyy"-style pattern of FormatDateTime: "dd.mm.yyyy"

// Conversions of texts typed by users or read from files: both '.' and ',' are
// accepted as the decimal separator; blanks around the text are ignored.
// The throwing forms raise EConvertError with the programs' conversion message
// ("'abc' is not a valid floating point value", "'abc' is not a valid integer value").
double StrToFloat(const QString &s);
int StrToInt(const QString &s);         // decimal, or "$1F"/"0x1F" hexadecimal
bool TryStrToFloat(const QString &s, double &v);
bool TryStrToInt(const QString &s, int &v);
double StrToFloatDef(const QString &s, double def);
int StrToIntDef(const QString &s, int def);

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

class EConvertError
{
public:
    explicit EConvertError(QString message) : m_message(std::move(message)) {}
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};

} // namespace common
