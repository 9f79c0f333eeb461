#include "common/SysUtils.h"
#include "common/FixedText.h"

#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace common {

namespace {

// Texts of a Russian system, fixed: the programs run as they did there.
constexpr char16_t kThousandSeparator = 0x00A0;
const QString kCurrencyString = QStringLiteral("р.");
constexpr int kCurrencyDecimals = 2;

const char16_t *const kShortMonthNames[12] = {
    u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
    u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
const char16_t *const kLongMonthNames[12] = {
    u"Январь", u"Февраль", u"Март", u"Апрель", u"Май", u"Июнь",
    u"Июль", u"Август", u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
// Sunday first: index 0 is Sunday (Qt's day of the week modulo 7).
const char16_t *const kShortDayNames[7] = {u"Вс", u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб"};
const char16_t *const kLongDayNames[7] = {
    u"воскресенье", u"понедельник", u"вторник", u"среда", u"четверг", u"пятница", u"суббота"};

const QString kLongDateFormat = QStringLiteral("d mmmm yyyy 'г.'");
const QString kShortTimeFormat = QStringLiteral("h:mm");
const QString kLongTimeFormat = QStringLiteral("h:mm:ss");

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

QString exponentText(int e, int minDigits, bool plusSign)
{
    QString s = QString::number(std::abs(e)).rightJustified(minDigits, QLatin1Char('0'));
    if (e < 0)
        s.prepend(QLatin1Char('-'));
    else if (plusSign)
        s.prepend(QLatin1Char('+'));
    return s;
}

// General format: at most `precision` significant digits, no trailing zeros,
// scientific when the exponent is beyond the precision or below 0.0001.
QString generalText(double v, int precision, int expDigits, QChar sep)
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
        s.append(exponentText(d.exp - 1, expDigits, false));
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
QString exponentFormText(double v, int precision, int expDigits, QChar sep)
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
    s.append(exponentText(d.digits.isEmpty() ? 0 : d.exp - 1, expDigits, true));
    return s;
}

// Fixed format with `decimals` decimals; thousands groups the integer part.
QString fixedText(double v, int decimals, QChar sep, bool thousands)
{
    decimals = qBound(0, decimals, 18);
    Decimal d = decompose(v);
    if (d.nan || d.inf)
        return specialText(d);
    if (d.exp > 18) // beyond the 18 digits carried
        return generalText(v, 15, 3, sep);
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

// ---- Format --------------------------------------------------------------------

[[noreturn]] void invalidFormat(const QString &fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

[[noreturn]] void missingArgument(const QString &fmt)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
}

bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isWide(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    case QMetaType::Long:
    case QMetaType::ULong:
        return sizeof(long) == 8;
    default:
        return false;
    }
}

bool isUnsignedType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isStringType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return true;
    default:
        return false;
    }
}

// The bit pattern of an integer argument as its class-library type holds it:
// 32 bits for Integer/Cardinal, 64 for Int64.
quint64 unsignedBits(const QVariant &v)
{
    if (isUnsignedType(v))
        return v.toULongLong();
    const qint64 x = v.toLongLong();
    if (isWide(v))
        return quint64(x);
    return quint64(quint32(qint32(x)));
}

QString padText(const QString &s, int width, bool left)
{
    if (s.size() >= width)
        return s;
    return left ? s.leftJustified(width) : s.rightJustified(width);
}

} // namespace

QChar DecimalSeparator()
{
    return QChar(decimalSeparatorCell().load());
}

void SetDecimalSeparator(QChar c)
{
    decimalSeparatorCell().store(c.unicode());
}

QString Format(const QString &fmt, const QVariantList &args)
{
    // Widths and precisions above this are refused when written and cut to it when
    // taken from the arguments.
    constexpr qint64 kMaxWidth = 100000;
    QString out;
    out.reserve(fmt.size() + 16);
    qsizetype argIndex = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;

    auto takeArg = [&](qsizetype index) -> const QVariant & {
        if (index < 0 || index >= args.size())
            missingArgument(fmt);
        return args.at(index);
    };
    // A number in the specifier, or '*' taking it from the arguments; -1 when absent.
    auto readNumber = [&]() -> int {
        if (i < n && fmt.at(i) == QLatin1Char('*')) {
            ++i;
            const QVariant &a = takeArg(argIndex++);
            if (!isIntegerType(a))
                invalidFormat(fmt);
            // a width or precision from the arguments is bounded like a written one
            const qint64 v = isUnsignedType(a) ? qint64(qMin<quint64>(a.toULongLong(), kMaxWidth)) : a.toLongLong();
            return int(qBound<qint64>(-1, v, kMaxWidth));
        }
        if (i >= n || !fmt.at(i).isDigit())
            return -1;
        qint64 v = 0;
        while (i < n && fmt.at(i).isDigit()) {
            v = v * 10 + fmt.at(i).digitValue();
            if (v > kMaxWidth)
                invalidFormat(fmt);
            ++i;
        }
        return int(v);
    };

    while (i < n) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            invalidFormat(fmt);
        if (fmt.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        // [index:][-][width][.precision]type
        int number = readNumber();
        if (i < n && fmt.at(i) == QLatin1Char(':')) {
            if (number < 0)
                invalidFormat(fmt);
            argIndex = number;
            ++i;
            number = -1;
        }
        bool left = false;
        if (number < 0 && i < n && fmt.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = (number >= 0) ? number : readNumber();
        if (width < 0)
            width = 0;
        int precision = -1;
        if (i < n && fmt.at(i) == QLatin1Char('.')) {
            ++i;
            precision = readNumber();
            if (precision < 0)
                precision = 0;
        }
        if (i >= n)
            invalidFormat(fmt);
        const QChar type = fmt.at(i).toLower();
        ++i;
        const QVariant &a = takeArg(argIndex++);
        const QChar sep = DecimalSeparator();
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!isIntegerType(a))
                invalidFormat(fmt);
            bool negative = false;
            QString digits;
            if (type == QLatin1Char('u') || isUnsignedType(a)) {
                digits = QString::number(unsignedBits(a));
            } else {
                const qint64 x = a.toLongLong();
                negative = x < 0;
                digits = QString::number(x < 0 ? 0 - quint64(x) : quint64(x));
            }
            if (precision > digits.size())
                digits = digits.rightJustified(precision, QLatin1Char('0'));
            text = negative ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x': {
            if (!isIntegerType(a))
                invalidFormat(fmt);
            text = QString::number(unsignedBits(a), 16).toUpper();
            if (precision > text.size())
                text = text.rightJustified(precision, QLatin1Char('0'));
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            if (!isFloatType(a) && !isIntegerType(a))
                invalidFormat(fmt);
            const double v = a.toDouble();
            if (type == QLatin1Char('e'))
                text = exponentFormText(v, precision < 0 ? 15 : precision, 3, sep);
            else if (type == QLatin1Char('g'))
                text = generalText(v, precision < 0 ? 15 : precision, 3, sep);
            else if (type == QLatin1Char('f'))
                text = fixedText(v, precision < 0 ? 2 : precision, sep, false);
            else if (type == QLatin1Char('n'))
                text = fixedText(v, precision < 0 ? 2 : precision, sep, true);
            else {
                const QString body = fixedText(std::fabs(v), precision < 0 ? kCurrencyDecimals : precision, sep, true);
                const bool nonZero = std::any_of(body.cbegin(), body.cend(), [](QChar ch) {
                    return ch >= QLatin1Char('1') && ch <= QLatin1Char('9');
                });
                text = (v < 0 && nonZero ? QStringLiteral("-") : QString()) + body + QLatin1Char(' ') + kCurrencyString;
            }
            break;
        }
        case 's': {
            if (!isStringType(a))
                invalidFormat(fmt);
            text = a.toString();
            if (precision >= 0 && text.size() > precision)
                text.truncate(precision);
            break;
        }
        default:
            invalidFormat(fmt);
        }
        out.append(padText(text, width, left));
    }
    return out;
}

QString FloatToStr(double v)
{
    return generalText(v, 15, 0, DecimalSeparator());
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
    return n >= 0 ? QString::fromUtf8(buf, n) : fixedText(v, decimals, sep, false);
}

QString IntToStr(qint64 v)
{
    return QString::number(v);
}

QString IntToHex(quint64 v, int digits)
{
    return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// ---- FormatDateTime ------------------------------------------------------------

QChar DateSeparator() { return QLatin1Char('.'); }
QChar TimeSeparator() { return QLatin1Char(':'); }
QString ShortDateFormat() { return QStringLiteral("dd.mm.yyyy"); }

namespace {

bool startsWithCi(const QString &s, qsizetype pos, QLatin1StringView what)
{
    return s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// True when an am/pm marker follows pos: the hour before it is on the 12-hour clock.
bool twelveHourAfter(const QString &p, qsizetype pos)
{
    for (qsizetype i = pos; i < p.size(); ++i) {
        const QChar c = p.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = p.indexOf(c, i + 1);
            if (close < 0)
                return false;
            i = close;
            continue;
        }
        if (startsWithCi(p, i, QLatin1StringView("am/pm")) || startsWithCi(p, i, QLatin1StringView("a/p"))
            || startsWithCi(p, i, QLatin1StringView("ampm")))
            return true;
        // The next hour field has its own marker.
        if (c.toLower() == QLatin1Char('h'))
            return false;
    }
    return false;
}

void appendDateTime(QString &out, const QString &p, const QDateTime &dt, int depth)
{
    const QDate date = dt.date();
    const QTime time = dt.time().isValid() ? dt.time() : QTime(0, 0);
    char16_t lastToken = 0;
    const qsizetype n = p.size();
    qsizetype i = 0;
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
    while (i < n) {
        const QChar c = p.at(i);
        char16_t token = c.toUpper().unicode();
        if (token >= u'A' && token <= u'Z') {
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        qsizetype count = 1;
        while (i + count < n && p.at(i + count).toUpper() == c.toUpper()
               && (token != u'"' && token != u'\''))
            ++count;
        switch (token) {
        case u'Y':
            out.append(count <= 2 ? two(date.year() % 100) : QString::number(date.year()).rightJustified(4, QLatin1Char('0')));
            i += count;
            break;
        case u'M':
            if (count == 1)
                out.append(QString::number(date.month()));
            else if (count == 2)
                out.append(two(date.month()));
            else if (count == 3)
                out.append(QString::fromUtf16(kShortMonthNames[qBound(1, date.month(), 12) - 1]));
            else
                out.append(QString::fromUtf16(kLongMonthNames[qBound(1, date.month(), 12) - 1]));
            i += qMin<qsizetype>(count, 4);
            break;
        case u'D': {
            const int dow = date.dayOfWeek() % 7; // Qt: Monday 1 .. Sunday 7
            if (count == 1)
                out.append(QString::number(date.day()));
            else if (count == 2)
                out.append(two(date.day()));
            else if (count == 3)
                out.append(QString::fromUtf16(kShortDayNames[dow]));
            else if (count == 4)
                out.append(QString::fromUtf16(kLongDayNames[dow]));
            else if (depth < 2)
                appendDateTime(out, count == 5 ? ShortDateFormat() : kLongDateFormat, dt, depth + 1);
            i += qMin<qsizetype>(count, 6);
            break;
        }
        case u'H': {
            int h = time.hour();
            if (twelveHourAfter(p, i + count)) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out.append(count == 1 ? QString::number(h) : two(h));
            i += count;
            break;
        }
        case u'N':
            out.append(count == 1 ? QString::number(time.minute()) : two(time.minute()));
            i += count;
            break;
        case u'S':
            out.append(count == 1 ? QString::number(time.second()) : two(time.second()));
            i += count;
            break;
        case u'Z':
            out.append(count < 3 ? QString::number(time.msec()) : QString::number(time.msec()).rightJustified(3, QLatin1Char('0')));
            i += count < 3 ? count : 3;
            break;
        case u'T':
            if (depth < 2)
                appendDateTime(out, count == 1 ? kShortTimeFormat : kLongTimeFormat, dt, depth + 1);
            i += qMin<qsizetype>(count, 2);
            break;
        case u'C':
            if (depth < 2) {
                appendDateTime(out, ShortDateFormat(), dt, depth + 1);
                if (time != QTime(0, 0)) {
                    out.append(QLatin1Char(' '));
                    appendDateTime(out, kLongTimeFormat, dt, depth + 1);
                }
            }
            i += 1;
            break;
        case u'A': {
            const bool pm = time.hour() >= 12;
            if (startsWithCi(p, i, QLatin1StringView("am/pm"))) {
                const QString mark = p.mid(i + (pm ? 3 : 0), 2);
                out.append(mark);
                i += 5;
            } else if (startsWithCi(p, i, QLatin1StringView("a/p"))) {
                out.append(p.at(i + (pm ? 2 : 0)));
                i += 3;
            } else if (startsWithCi(p, i, QLatin1StringView("ampm"))) {
                out.append(pm ? QStringLiteral("PM") : QStringLiteral("AM"));
                i += 4;
            } else {
                out.append(c);
                i += 1;
            }
            break;
        }
        case u'/':
            out.append(DateSeparator());
            i += 1;
            break;
        case u':':
            out.append(TimeSeparator());
            i += 1;
            break;
        case u'"':
        case u'\'': {
            const qsizetype close = p.indexOf(c, i + 1);
            if (close < 0) {
                out.append(p.mid(i + 1));
                i = n;
            } else {
                out.append(p.mid(i + 1, close - i - 1));
                i = close + 1;
            }
            break;
        }
        default:
            out.append(c);
            i += 1;
            break;
        }
    }
}

} // namespace

QString FormatDateTime(const QString &pattern, const QDateTime &dt)
{
    QString out;
    appendDateTime(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, dt, 0);
    return out;
}

// ---- reading numbers -----------------------------------------------------------

bool TryStrToFloat(const QString &s, double &v)
{
    const QStringView t = QStringView(s).trimmed();
    // [sign] digits [sep digits] [E [sign] digits], '.' or ',' as the separator,
    // copied as the C form into a buffer on the stack (a leading '+' left out)
    QVarLengthArray<char, 64> a;
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto digit = [&] { return i < n && t[i] >= QLatin1Char('0') && t[i] <= QLatin1Char('9'); };
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        if (t[i] == QLatin1Char('-'))
            a.append('-');
        ++i;
    }
    int mantissaDigits = 0;
    for (; digit(); ++i, ++mantissaDigits)
        a.append(char(t[i].unicode()));
    if (i < n && (t[i] == QLatin1Char('.') || t[i] == QLatin1Char(','))) {
        a.append('.');
        for (++i; digit(); ++i, ++mantissaDigits)
            a.append(char(t[i].unicode()));
    }
    if (mantissaDigits == 0)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        a.append('e');
        ++i;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
            a.append(char(t[i++].unicode()));
        int expDigits = 0;
        for (; digit(); ++i, ++expDigits)
            a.append(char(t[i].unicode()));
        if (expDigits == 0)
            return false;
    }
    if (i != n)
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

double StrToFloat(const QString &s)
{
    double v = 0;
    if (!TryStrToFloat(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(s));
    return v;
}

int StrToInt(const QString &s)
{
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

double StrToFloatDef(const QString &s, double def)
{
    double v = 0;
    return TryStrToFloat(s, v) ? v : def;
}

int StrToIntDef(const QString &s, int def)
{
    int v = 0;
    return TryStrToInt(s, v) ? v : def;
}

} // namespace common
