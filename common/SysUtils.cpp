/*
 * Turns a format string with arguments, and a date pattern with a QDateTime, into text, with fixed
 * Russian month, day and currency names. Format walks its string once: plain characters are
 * copied, and each specifier reads its index, width and precision, takes an argument, checks its
 * kind and converts it. A mismatch throws EConvertError, so no partial text comes back.
 * FormatDateTime hands its pattern to a recursive scanner that appends to one output string;
 * tokens standing for a whole date or time run the same scanner on a fixed pattern one level
 * deeper. The tables and patterns here are constant, so no call leaves state for the next.
 */
#include "common/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace common {

namespace {

// Texts of a Russian system, fixed: the programs run as they did there.
const QString kCurrencyString = QStringLiteral("р.");
// Applies only when %m is written without a precision; "%.0m" writes no decimals.
constexpr int kCurrencyDecimals = 2;

// Indexed by month - 1 after clamping the month to 1..12, so month 0 of an invalid date reads the
// first entry, not memory before the table.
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

// 5 March 2024 comes out as "5 Март 2024 г.": the month name is copied from the table as it
// stands, and the quoted part is literal text.
const QString kLongDateFormat = QStringLiteral("d mmmm yyyy 'г.'");
// The mm here means minutes, because appendDateTime reads an m that follows an hour as n.
const QString kShortTimeFormat = QStringLiteral("h:mm");
const QString kLongTimeFormat = QStringLiteral("h:mm:ss");

// ---- Format --------------------------------------------------------------------

[[noreturn]] void invalidFormat(const QString &fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt));
}

// Being noreturn, it lets takeArg go on to args.at(index) with no further guard.
[[noreturn]] void missingArgument(const QString &fmt)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt));
}

// Bool and strings are not in the list, so %d refuses them even where QVariant could convert them
// to a number.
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

// long has 8 bytes on 64-bit Linux and 4 on Windows, so its size decides, not its type id.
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

// Numbers are not turned into text for %s; passing one there throws.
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
    // The cast through 32 bits cuts off the sign extension: an int -1 gives FFFFFFFF with %x and
    // 4294967295 with %u, while a 64-bit -1 gives sixteen F digits.
    return quint64(quint32(qint32(x)));
}

QString padText(const QString &s, int width, bool left)
{
    if (s.size() >= width)
        return s;
    return left ? s.leftJustified(width) : s.rightJustified(width);
}

} // namespace

// argIndex moves on with every argument taken, '*' values included, and an explicit index moves it
// for the specifiers that follow too: "%1:d %d" writes argument 1 and then argument 2.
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
            // The star's argument comes before the value: "%*d" with 5 and 42 takes 5 as the width
            // and then writes 42 after three spaces.
            const QVariant &a = takeArg(argIndex++);
            if (!isIntegerType(a))
                invalidFormat(fmt);
            // a width or precision from the arguments is bounded like a written one
            const qint64 v = isUnsignedType(a) ? qint64(qMin<quint64>(a.toULongLong(), kMaxWidth)) : a.toLongLong();
            // Any negative value becomes -1, the mark for an absent number. A star width of -5
            // therefore pads nothing and does not switch to left alignment, and a negative star
            // precision ends up as 0.
            return int(qBound<qint64>(-1, v, kMaxWidth));
        }
        if (i >= n || !fmt.at(i).isDigit())
            return -1;
        qint64 v = 0;
        while (i < n && fmt.at(i).isDigit()) {
            v = v * 10 + fmt.at(i).digitValue();
            // Tested after each digit, so v never passes 1000009 and a long run of digits cannot
            // overflow it.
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
        // The number just read is an index only if a colon follows; otherwise it is already the
        // width. "%2:d" picks argument 2, "%2d" pads to two places.
        if (i < n && fmt.at(i) == QLatin1Char(':')) {
            if (number < 0)
                invalidFormat(fmt);
            argIndex = number;
            ++i;
            number = -1;
        }
        bool left = false;
        // A minus sign is looked for only while no width has been read: in "%-5d" the first
        // readNumber stops at the sign and gives -1, then 5 is read as the width.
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
            // A point without digits means precision 0, while the -1 kept when there is no point
            // lets each conversion choose its own default.
            precision = readNumber();
            if (precision < 0)
                precision = 0;
        }
        if (i >= n)
            invalidFormat(fmt);
        const QChar type = fmt.at(i).toLower();
        ++i;
        // Taken after the star width and precision, so the arguments must stand in the order
        // width, precision, value.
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
            // An unsigned argument goes this way for %d as well, so a value above the signed
            // 64-bit range does not turn negative.
            if (type == QLatin1Char('u') || isUnsignedType(a)) {
                digits = QString::number(unsignedBits(a));
            } else {
                const qint64 x = a.toLongLong();
                negative = x < 0;
                // Subtracting in unsigned arithmetic gives the right magnitude even for the
                // smallest qint64, whose plain negation would overflow.
                digits = QString::number(x < 0 ? 0 - quint64(x) : quint64(x));
            }
            // For integers the precision is a minimum count of digits and the sign is not counted:
            // "%.4d" with -7 gives -0007.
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
            // 64-bit integers beyond 2^53 may lose their lowest digits here.
            const double v = a.toDouble();
            if (type == QLatin1Char('e'))
                text = ExponentText(v, precision < 0 ? 15 : precision, 3, sep);
            else if (type == QLatin1Char('g'))
                text = GeneralText(v, precision < 0 ? 15 : precision, 3, sep);
            else if (type == QLatin1Char('f'))
                text = FixedText(v, precision < 0 ? 2 : precision, sep, false);
            else if (type == QLatin1Char('n'))
                text = FixedText(v, precision < 0 ? 2 : precision, sep, true);
            else {
                // The magnitude is rounded first and the sign decided from the digits left: -0.001
                // with two decimals has only zeros, so it gets no minus sign.
                const QString body = FixedText(std::fabs(v), precision < 0 ? kCurrencyDecimals : precision, sep, true);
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
            // For strings the precision is a maximum length: "%.3s" with "abcdef" gives "abc".
            if (precision >= 0 && text.size() > precision)
                text.truncate(precision);
            break;
        }
        default:
            invalidFormat(fmt);
        }
        // Padding comes last, so the width counts the sign, the leading zeros and the currency
        // text.
        out.append(padText(text, width, left));
    }
    return out;
}

// ---- FormatDateTime ------------------------------------------------------------

QChar DateSeparator() { return QLatin1Char('.'); }
QChar TimeSeparator() { return QLatin1Char(':'); }
QString ShortDateFormat() { return QStringLiteral("dd.mm.yyyy"); }

namespace {

// mid() past the end returns a shorter text, so a marker cut off by the end of the pattern simply
// does not match.
bool startsWithCi(const QString &s, qsizetype pos, QLatin1StringView what)
{
    return s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// True when an am/pm marker follows pos: the hour before it is on the 12-hour clock.
bool twelveHourAfter(const QString &p, qsizetype pos)
{
    for (qsizetype i = pos; i < p.size(); ++i) {
        const QChar c = p.at(i);
        // Quoted text is jumped over, so an a/p inside a literal does not change the clock; an
        // unclosed quote swallows the rest of the pattern.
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

// depth is 0 for the caller's pattern and grows with each nested one; at 2 the composite tokens
// write nothing, which bounds the recursion. lastToken is local, so a nested pattern starts with
// no hour before it.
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
            // Only letters update lastToken, so the hour is remembered across ":" or a literal. In
            // "dd.mm hh:mm" the first mm is the month and the second the minutes; the minutes are
            // stored as N, so an m after them is a month again.
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        qsizetype count = 1;
        // Quotes are not gathered into a run, because the second of two may close an empty
        // literal.
        while (i + count < n && p.at(i + count).toUpper() == c.toUpper()
               && (token != u'"' && token != u'\''))
            ++count;
        switch (token) {
        case u'Y':
            // One or two letters give the year's last two digits, 2024 as 24; three or more give
            // at least four digits.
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
            // At most four letters are used up; the rest start a new token, so mmmmm writes the
            // long name and then the month number.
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
            // The marker may stand well after the hour, hence the look ahead: "h:mm am/pm" gives
            // 1:05 pm for 13:05 and 12:05 am for 0:05.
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
            // 7 ms is written as 7 by z or zz and as 007 by zzz.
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
                // Only exact midnight drops the time; one millisecond later c adds 0:00:00.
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
                // The marker is cut from the pattern itself, which keeps its letter case: AM/PM
                // gives PM, am/pm gives pm. The ampm form has fixed capitals.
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
            // An unclosed quote makes everything after it literal and ends the scan.
            if (close < 0) {
                out.append(p.mid(i + 1));
                i = n;
            } else {
                out.append(p.mid(i + 1, close - i - 1));
                i = close + 1;
            }
            break;
        }
        // Letters with no meaning, Cyrillic text and punctuation are copied one character at a
        // time.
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
    // An empty pattern is read as c: the short date, with the time unless it is midnight.
    appendDateTime(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, dt, 0);
    return out;
}

} // namespace common
