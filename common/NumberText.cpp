#include "common/NumberText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// The no-break space of a Russian system between groups of three digits.
constexpr char16_t kThousandSeparator = 0x00A0;

std::atomic<char16_t> &decimalSeparatorCell()
{
    static std::atomic<char16_t> cell{QLocale::system().decimalPoint().isEmpty()
                                          ? u'.'
                                          : QLocale::system().decimalPoint().at(0).unicode()};
    return cell;
}

// ---- decimal digits of a double ------------------------------------------------

// value = 0.d1 d2 d3 ... * 10^exp, up to 18 significant digits (the number texts
// work on 18 digits and round half away from zero from them).
struct Decimal
{
    bool negative = false;
    bool nan = false;
    bool inf = false;
    QByteArray digits; // no leading zeros; empty for zero
    int exp = 0;
};

Decimal decompose(double v)
{
    Decimal d;
    if (std::isnan(v)) {
        d.nan = true;
        return d;
    }
    d.negative = std::signbit(v);
    if (std::isinf(v)) {
        d.inf = true;
        return d;
    }
    if (v == 0.0) {
        d.negative = false;
        return d;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
    // buf: d.ddddddddddddddddde[+-]xx
    const char *p = buf;
    while (*p && *p != 'e') {
        if (*p >= '0' && *p <= '9')
            d.digits.append(*p);
        ++p;
    }
    d.exp = (*p == 'e') ? std::atoi(p + 1) + 1 : 1;
    while (d.digits.endsWith('0'))
        d.digits.chop(1);
    return d;
}

// Keeps n significant digits, rounding half away from zero.
void roundTo(Decimal &d, int n)
{
    if (d.digits.size() <= n)
        return;
    if (n < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits.at(n) >= '5';
    d.digits.truncate(n);
    if (up) {
        int i = n - 1;
        while (i >= 0 && d.digits.at(i) == '9') {
            d.digits[i] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.prepend('1');
            d.digits.truncate(qMax(n, 1));
            ++d.exp;
        } else {
            d.digits[i] = char(d.digits.at(i) + 1);
        }
    }
    while (d.digits.endsWith('0'))
        d.digits.chop(1);
}

char digitAt(const Decimal &d, int i)
{
    return (i >= 0 && i < d.digits.size()) ? d.digits.at(i) : '0';
}

QString specialText(const Decimal &d)
{
    if (d.nan)
        return QStringLiteral("NAN");
    return d.negative ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString exponentDigits(int e, int minDigits, bool plusSign)
{
    QString s = QString::number(std::abs(e)).rightJustified(minDigits, QLatin1Char('0'));
    if (e < 0)
        s.prepend(QLatin1Char('-'));
    else if (plusSign)
        s.prepend(QLatin1Char('+'));
    return s;
}

} // namespace

// General format: at most `precision` significant digits, no trailing zeros,
// scientific when the exponent is beyond the precision or below 0.0001.
QString GeneralText(double v, int precision, int expDigits, QChar sep)
{
    precision = qBound(1, precision, 18);
    Decimal d = decompose(v);
    if (d.nan || d.inf)
        return specialText(d);
    roundTo(d, precision);
    if (d.digits.isEmpty())
        return QStringLiteral("0");
    QString s;
    if (d.negative)
        s.append(QLatin1Char('-'));
    if (d.exp > precision || d.exp < -3) {
        s.append(QLatin1Char(d.digits.at(0)));
        if (d.digits.size() > 1) {
            s.append(sep);
            s.append(QLatin1String(d.digits.mid(1)));
        }
        s.append(QLatin1Char('E'));
        s.append(exponentDigits(d.exp - 1, expDigits, false));
        return s;
    }
    if (d.exp <= 0) {
        s.append(QLatin1Char('0'));
        s.append(sep);
        s.append(QString(-d.exp, QLatin1Char('0')));
        s.append(QLatin1String(d.digits));
        return s;
    }
    for (int i = 0; i < d.exp; ++i)
        s.append(QLatin1Char(digitAt(d, i)));
    if (d.digits.size() > d.exp) {
        s.append(sep);
        s.append(QLatin1String(d.digits.mid(d.exp)));
    }
    return s;
}

// Exponent format: exactly `precision` significant digits, "E", sign, at least
// expDigits exponent digits.
QString ExponentText(double v, int precision, int expDigits, QChar sep)
{
    precision = qBound(1, precision, 18);
    Decimal d = decompose(v);
    if (d.nan || d.inf)
        return specialText(d);
    roundTo(d, precision);
    QString s;
    if (d.negative && !d.digits.isEmpty())
        s.append(QLatin1Char('-'));
    s.append(QLatin1Char(digitAt(d, 0)));
    if (precision > 1) {
        s.append(sep);
        for (int i = 1; i < precision; ++i)
            s.append(QLatin1Char(digitAt(d, i)));
    }
    s.append(QLatin1Char('E'));
    s.append(exponentDigits(d.digits.isEmpty() ? 0 : d.exp - 1, expDigits, true));
    return s;
}

// Fixed format with `decimals` decimals; thousands groups the integer part.
QString FixedText(double v, int decimals, QChar sep, bool thousands)
{
    decimals = qBound(0, decimals, 18);
    Decimal d = decompose(v);
    if (d.nan || d.inf)
        return specialText(d);
    if (d.exp > 18) // beyond the 18 digits carried
        return GeneralText(v, 15, 3, sep);
    roundTo(d, d.exp + decimals);
    QString intPart;
    if (d.digits.isEmpty() || d.exp <= 0) {
        intPart = QStringLiteral("0");
    } else {
        for (int i = 0; i < d.exp; ++i)
            intPart.append(QLatin1Char(digitAt(d, i)));
    }
    if (thousands)
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, QChar(kThousandSeparator));
    QString s;
    if (d.negative && !d.digits.isEmpty())
        s.append(QLatin1Char('-'));
    s.append(intPart);
    if (decimals > 0) {
        s.append(sep);
        for (int i = 0; i < decimals; ++i)
            s.append(QLatin1Char(digitAt(d, d.exp + i)));
    }
    return s;
}

QChar DecimalSeparator()
{
    return QChar(decimalSeparatorCell().load());
}

void SetDecimalSeparator(QChar c)
{
    decimalSeparatorCell().store(c.unicode());
}

// ---- writing -------------------------------------------------------------------

QString FloatToStr(double v)
{
    return GeneralText(v, 15, 0, DecimalSeparator());
}

int FloatToStrFixedUtf8(double v, int decimals, QByteArrayView sep, char *out)
{
    if (!std::isfinite(v) || decimals < 0 || decimals > 18 || std::fabs(v) >= 1e18 || sep.size() > 4)
        return -1;
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 17);
    // sci: d.ddddddddddddddddde[+-]xx
    char digits[24];
    int nd = 0;
    const char *p = sci;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    int exp = 1;
    if (p < res.ptr && *p == 'e') {
        int e = 0;
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
        exp = e + 1;
    }
    while (nd > 0 && digits[nd - 1] == '0')
        --nd;
    if (v == 0.0)
        nd = 0;
    bool negative = std::signbit(v) && nd > 0;
    // keep exp + decimals significant digits
    const int keep = exp + decimals;
    if (nd > keep) {
        if (keep < 0) {
            nd = 0;
        } else {
            const bool up = digits[keep] >= '5';
            nd = keep;
            if (up) {
                int i = nd - 1;
                while (i >= 0 && digits[i] == '9') {
                    digits[i] = '0';
                    --i;
                }
                if (i < 0) {
                    std::memmove(digits + 1, digits, size_t(nd));
                    digits[0] = '1';
                    ++nd;
                    ++exp;
                    if (nd > qMax(keep, 1))
                        nd = qMax(keep, 1);
                } else {
                    ++digits[i];
                }
            }
            while (nd > 0 && digits[nd - 1] == '0')
                --nd;
        }
    }
    if (nd == 0)
        negative = false;
    auto at = [&](int i) { return (i >= 0 && i < nd) ? digits[i] : '0'; };
    int n = 0;
    if (negative)
        out[n++] = '-';
    if (nd == 0 || exp <= 0)
        out[n++] = '0';
    else
        for (int i = 0; i < exp; ++i)
            out[n++] = at(i);
    if (decimals > 0) {
        for (qsizetype i = 0; i < sep.size(); ++i)
            out[n++] = sep[i];
        for (int i = 0; i < decimals; ++i)
            out[n++] = at(exp + i);
    }
    return n;
}

QString FloatToStrFixed(double v, int decimals)
{
    const QChar sep = DecimalSeparator();
    char buf[FixedTextRoom];
    int n = -1;
    if (sep.unicode() < 0x80) {
        const char ascii = char(sep.unicode());
        n = FloatToStrFixedUtf8(v, decimals, QByteArrayView(&ascii, 1), buf);
    } else {
        const QByteArray utf8 = QString(sep).toUtf8();
        n = FloatToStrFixedUtf8(v, decimals, utf8, buf);
    }
    return n >= 0 ? QString::fromUtf8(buf, n) : FixedText(v, decimals, sep, false);
}

namespace {

// n (a whole number of units of 10^-decimals) as FloatToStrFixed writes it: a minus
// when negative and not zero, the whole part ("0" for none), sep and the decimals.
int writeFixed(quint64 n, int decimals, bool negative, char sep, char *out)
{
    char rev[24];
    int k = 0;
    for (int i = 0; i < decimals; ++i, n /= 10)
        rev[k++] = char('0' + n % 10);
    const int fraction = k;
    do {
        rev[k++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    int len = 0;
    bool zero = true;
    for (int i = 0; i < k; ++i)
        zero = zero && rev[i] == '0';
    if (negative && !zero)
        out[len++] = '-';
    for (int i = k - 1; i >= fraction; --i)
        out[len++] = rev[i];
    if (decimals > 0)
        out[len++] = sep;
    for (int i = fraction - 1; i >= 0; --i)
        out[len++] = rev[i];
    return len;
}

} // namespace

int FixedOfFloat(float value, int decimals, char sep, char *out)
{
    // value is m / 2^s with a whole m of 24 bits: value × 10^decimals rounded half away
    // from zero, exactly. FloatToStrFixed rounds the value's 17 digits instead; for
    // a float below 10^6 and up to six decimals the two agree, as no float comes
    // nearer to a half-way point than 10^-15 of itself without lying on it.
    const double a = std::fabs(double(value));
    if (!(a < 1e6) || decimals < 0 || decimals > 6)
        return -1;
    quint64 n = 0;
    if (a != 0) {
        int e = 0;
        const double fraction = std::frexp(a, &e);
        const auto m = quint64(std::ldexp(fraction, 24));
        const int s = 24 - e;
        quint64 scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        const quint64 units = m * scale;
        // s ≥ 64: units (below 2^45) is less than half of 2^s, and rounds to 0
        if (s < 64) {
            const quint64 q = units >> s, r = units - (q << s);
            n = q + (r >= (quint64(1) << (s - 1)) ? 1 : 0);
        }
    }
    return writeFixed(n, decimals, std::signbit(value), sep, out);
}

int FixedOfText(QStringView text, int decimals, char sep, char *out)
{
    if (decimals < 0 || decimals > 6)
        return -1;
    auto blank = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    qsizetype i = 0, n = text.size();
    while (i < n && blank(text[i].unicode()))
        ++i;
    while (n > i && blank(text[n - 1].unicode()))
        --n;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    // the digits without the leading zeros of the whole part
    char digits[40];
    int count = 0, whole = 0, significant = 0, lastNonZero = -1;
    bool point = false, any = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if ((c == u'.' || c == u',') && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return -1;
        any = true;
        if (!point && count == 0 && c == u'0')
            continue;
        if (count >= int(sizeof digits))
            return -1;
        digits[count] = char(c);
        if (!point)
            ++whole;
        if (c != u'0')
            lastNonZero = count;
        ++count;
    }
    if (!any)
        return -1;
    int first = 0;
    while (first < count && digits[first] == '0')
        ++first;
    significant = lastNonZero < 0 ? 0 : lastNonZero - first + 1;
    // at most 15 digits, and at most 15 up to the last decimal written: the number
    // read (and its 17 digits that FloatToStrFixed rounds) then lies nearer to the
    // text than any half-way point of the result that the text is not on
    if (significant > 15 || whole + decimals > 15)
        return -1;
    const int keep = whole + decimals;
    quint64 units = 0;
    for (int k = 0; k < keep; ++k)
        units = units * 10 + quint64(k < count ? digits[k] - '0' : 0);
    if (keep < count) {
        const char next = digits[keep];
        bool beyond = false;
        for (int k = keep + 1; k < count; ++k)
            beyond = beyond || digits[k] != '0';
        if (next == '5' && !beyond)
            return -1;   // half-way: the number read decides
        if (next > '5' || (next == '5' && beyond))
            ++units;
    }
    return writeFixed(units, decimals, negative, sep, out);
}

void AppendFixed(std::string &out, double v, int decimals, QByteArrayView sep)
{
    char buf[FixedTextRoom];
    const int n = FloatToStrFixedUtf8(v, decimals, sep, buf);
    if (n >= 0) {
        out.append(buf, size_t(n));
    } else {
        const QByteArray t = FloatToStrFixed(v, decimals).toUtf8();
        out.append(t.constData(), size_t(t.size()));
    }
}

QString IntToStr(qint64 v)
{
    return QString::number(v);
}

QString IntToHex(quint64 v, int digits)
{
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// ---- reading -------------------------------------------------------------------

namespace {

char16_t code(QChar c) { return c.unicode(); }
char16_t code(char c) { return uchar(c); }

// The number text t (blanks already trimmed) in its C form through put (false: no
// room): [sign] digits [sep digits] [E [sign] digits], '.' or ',' as the separator,
// a leading '+' left out; the mantissa's digits counted. False for any other text.
template <class Text, class Put>
bool cForm(const Text &t, Put &&put, int &mantissa)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digit = [&] { return i < n && code(t[i]) >= u'0' && code(t[i]) <= u'9'; };
    auto is = [&](char16_t c) { return i < n && code(t[i]) == c; };
    if (is(u'+') || is(u'-')) {
        if (is(u'-') && !put('-'))
            return false;
        ++i;
    }
    mantissa = 0;
    for (; digit(); ++i, ++mantissa)
        if (!put(char(code(t[i]))))
            return false;
    if (is(u'.') || is(u',')) {
        if (!put('.'))
            return false;
        for (++i; digit(); ++i, ++mantissa)
            if (!put(char(code(t[i]))))
                return false;
    }
    if (mantissa == 0)
        return false;
    if (is(u'e') || is(u'E')) {
        if (!put('e'))
            return false;
        ++i;
        if ((is(u'+') || is(u'-')) && !put(char(code(t[i++]))))
            return false;
        int exponent = 0;
        for (; digit(); ++i, ++exponent)
            if (!put(char(code(t[i]))))
                return false;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

// Powers of ten that a double holds exactly.
constexpr double ExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

} // namespace

bool TryStrToFloat(const QString &s, double &v)
{
    // copied as the C form into a buffer on the stack
    QVarLengthArray<char, 64> a;
    int mantissa = 0;
    if (!cForm(QStringView(s).trimmed(), [&](char c) { a.append(c); return true; }, mantissa))
        return false;
    // the nearest double, rounded as strtod rounds it
    double x = 0;
    const auto r = std::from_chars(a.data(), a.data() + a.size(), x);
    if (r.ec == std::errc::result_out_of_range) {
        // out of range: strtod's answer (the nearest small value, or infinity)
        a.append('\0');
        x = std::strtod(a.data(), nullptr);
    } else if (r.ec != std::errc() || r.ptr != a.data() + a.size()) {
        return false;
    }
    if (std::isinf(x))
        return false;
    v = x;
    return true;
}

double StrToFloat(const QString &s)
{
    double v = 0;
    if (!TryStrToFloat(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s), EConvertError::Float, s);
    return v;
}

double StrToFloatDef(const QString &s, double def)
{
    double v = 0;
    return TryStrToFloat(s, v) ? v : def;
}

bool PlainNumber(QByteArrayView t, double &value)
{
    // The usual text at once: [-]digits[sep digits], at most 15 digits. The digits as
    // a whole number and the power of ten are both exact doubles, and their quotient,
    // rounded once, is the double nearest to the text, as from_chars gives it.
    {
        const qsizetype n = t.size();
        qsizetype k = n > 0 && t[0] == '-' ? 1 : 0;
        quint64 whole = 0;
        int digits = 0, decimals = -1;
        for (; k < n; ++k) {
            const char c = t[k];
            if (c >= '0' && c <= '9') {
                whole = whole * 10 + quint64(c - '0');
                ++digits;
                if (decimals >= 0)
                    ++decimals;
            } else if ((c == '.' || c == ',') && decimals < 0) {
                decimals = 0;
            } else {
                break;
            }
        }
        if (k == n && digits > 0 && digits <= 15) {
            const double x = double(whole) / ExactPowers[std::max(decimals, 0)];
            value = t[0] == '-' ? -x : x;
            return true;
        }
    }
    // trimmed as QString::trimmed trims ASCII: blanks and \t … \r
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    qsizetype i = 0, n = t.size();
    for (qsizetype k = 0; k < n; ++k)
        if (uchar(t[k]) >= 0x80)
            return false;
    while (i < n && blank(t[i]))
        ++i;
    while (n > i && blank(t[n - 1]))
        --n;
    char a[64];
    int len = 0;
    auto put = [&](char c) {
        if (len >= int(sizeof a))
            return false;
        a[len++] = c;
        return true;
    };
    int mantissa = 0;
    if (!cForm(t.sliced(i, n - i), put, mantissa))
        return false;
    // with blanks or a '+', the same for up to 15 digits and no exponent
    if (mantissa <= 15 && std::memchr(a, 'e', std::size_t(len)) == nullptr) {
        quint64 whole = 0;
        int decimals = -1;
        for (int k = 0; k < len; ++k) {
            if (a[k] == '.')
                decimals = 0;
            else if (a[k] != '-') {
                whole = whole * 10 + quint64(a[k] - '0');
                if (decimals >= 0)
                    ++decimals;
            }
        }
        decimals = std::max(decimals, 0);
        if (decimals <= 22) {
            const double x = double(whole) / ExactPowers[decimals];
            value = a[0] == '-' ? -x : x;
            return true;
        }
    }
    double x = 0;
    const auto r = std::from_chars(a, a + len, x);
    if (r.ec != std::errc() || r.ptr != a + len || std::isinf(x))
        return false;
    value = x;
    return true;
}

double FixedValue(QByteArrayView text, QByteArrayView sep)
{
    const char *p = text.data();
    const int len = int(text.size());
    char buf[FixedTextRoom];
    int n = 0;
    for (int i = 0; i < len && n < FixedTextRoom; ++i) {
        if (!sep.isEmpty() && len - i >= sep.size() && std::memcmp(p + i, sep.data(), size_t(sep.size())) == 0) {
            buf[n++] = '.';
            i += int(sep.size()) - 1;
        } else {
            buf[n++] = p[i];
        }
    }
    double v = 0;
    if (n < FixedTextRoom) {
        const auto res = std::from_chars(buf, buf + n, v);
        if (res.ec == std::errc() && res.ptr == buf + n)
            return v;
    }
    // a text of the general route
    v = 0;
    TryStrToFloat(QString::fromUtf8(p, len), v);
    return v;
}

bool TryStrToInt(const QString &s, int &v)
{
    QString t = s.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.at(0) == QLatin1Char('-') || t.at(0) == QLatin1Char('+'))) {
        negative = t.at(0) == QLatin1Char('-');
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return false;
    quint64 x = 0;
    for (QChar c : t) {
        const int d = c.isDigit() && c.unicode() < 0x80 ? c.digitValue()
                      : (base == 16 && c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
                          ? c.toLower().unicode() - 'a' + 10
                          : -1;
        if (d < 0)
            return false;
        x = x * quint64(base) + quint64(d);
        if (x > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16) {
        // Hexadecimal fills the 32 bits: $FFFFFFFF is -1.
        const quint32 bits = quint32(x);
        v = qint32(negative ? 0u - bits : bits);
        return true;
    }
    if (negative ? x > 0x80000000ull : x > 0x7FFFFFFFull)
        return false;
    v = negative ? int(-qint64(x)) : int(x);
    return true;
}

int StrToInt(const QString &s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s), EConvertError::Integer, s);
    return v;
}

int StrToIntDef(const QString &s, int def)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

} // namespace common
