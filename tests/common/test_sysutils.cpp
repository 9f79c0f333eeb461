// The text helpers: Format with its widths, precisions and errors, float and integer
// texts, the process-wide decimal separator, date and time patterns, texts read as
// numbers, and whole numbers kept inside their type.
#include <QtTest>

#include "common/SysUtils.h"

#include <cmath>
#include <limits>

using namespace common;

// Checks the text helpers mostly by tables: a _data slot lists inputs with the exact results, and
// the slot of the same name fetches one row and calls the helper. The decimal separator is state
// shared by the whole process, so it is put back to the point before each test function and row.
// Bad input shows in three ways: Format, StrToFloat and StrToInt throw EConvertError, whose full
// message is compared, the Try functions return false, and the Def functions return the given
// default.
Q_DECLARE_METATYPE(QVariantList)

namespace {
// Thousands are grouped with the no-break space; an ordinary blank in an expected text would look
// the same in the output and still not match.
const QChar nbsp(0x00A0);
}

class TestSysUtils : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A failed QCOMPARE leaves its function at once, so decimalSeparator could end with the comma
    // still set. Setting the point here keeps that from spoiling the tests after it.
    void init() { SetDecimalSeparator(QLatin1Char('.')); }
    void cleanupTestCase() { SetDecimalSeparator(QLatin1Char('.')); }

    void format_data()
    {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        // integers
        QTest::newRow("x upper, no zeros") << "%x" << QVariantList{255} << "FF";
        QTest::newRow("X") << "%X" << QVariantList{0xabc} << "ABC";
        // For integers the precision is a least number of digits, filled with zeros: FF becomes
        // 00FF.
        QTest::newRow("x precision = min digits") << "%.4x" << QVariantList{255} << "00FF";
        // The argument's type decides how many bits are shown: -1 as an int gives 8 digits, while
        // the qint64 in the next row gives 16.
        QTest::newRow("x negative int is 32 bits") << "%x" << QVariantList{-1} << "FFFFFFFF";
        QTest::newRow("x negative int64 is 64 bits") << "%x" << QVariantList{qint64(-2)} << "FFFFFFFFFFFFFFFE";
        // The parts come in a fixed order: argument index and colon, minus for left alignment,
        // width, point and precision. Here argument 0 gets at least two digits, and the width of 2
        // adds nothing.
        QTest::newRow("index, left, width, precision") << "[%0:-2.2x]" << QVariantList{5} << "[05]";
        // Precision is applied before width: 5 becomes 05, then four blanks on the right fill it
        // to 6.
        QTest::newRow("index, left, wider") << "[%0:-6.2x]" << QVariantList{5} << "[05    ]";
        QTest::newRow("d width") << "[%5d]" << QVariantList{42} << "[   42]";
        QTest::newRow("d left") << "[%-5d]" << QVariantList{42} << "[42   ]";
        QTest::newRow("d width never cuts") << "%2d" << QVariantList{12345} << "12345";
        // The zeros count digits only, so -7 gets three digits and the sign comes on top.
        QTest::newRow("d precision after sign") << "%.3d" << QVariantList{-7} << "-007";
        QTest::newRow("d width and precision") << "[%6.3d]" << QVariantList{7} << "[   007]";
        QTest::newRow("d int64") << "%d" << QVariantList{qint64(-9000000000LL)} << "-9000000000";
        // A byte in a QVariant must be taken as the number 200, not as a character.
        QTest::newRow("d byte") << "%d" << QVariantList{QVariant::fromValue<quint8>(200)} << "200";
        // The same 32 bits read without a sign: 2^32 - 1.
        QTest::newRow("u of -1") << "%u" << QVariantList{-1} << "4294967295";
        // A star takes its value from the argument list ahead of the number to print, so 5 is the
        // width and 42 the value.
        QTest::newRow("star width") << "[%*d]" << QVariantList{5, 42} << "[   42]";
        // 2.25 is exact in binary, so this is a true tie, and it goes up to 2.3 where rounding to
        // even would give 2.2.
        QTest::newRow("star precision") << "%.*f" << QVariantList{1, 2.25} << "2.3";
        // A negative width from the arguments means no padding; it does not switch to left
        // alignment as it does in C's printf.
        QTest::newRow("star width negative") << "[%*d]" << QVariantList{-3, 42} << "[42]";
        // widths and precisions from the arguments are cut to 100000 characters
        QTest::newRow("star width huge") << "%*d" << QVariantList{400000000, 1} << QString(99999, QLatin1Char(' ')) + '1';
        // The low 32 bits of 2^40 are all zero, so narrowing to int before the cut would give
        // width 0 and no blanks at all.
        QTest::newRow("star width int64") << "%*d" << QVariantList{qint64(1) << 40, 1} << QString(99999, QLatin1Char(' ')) + '1';
        // As a signed int this would be -1 and pad nothing; it has to be cut as the large unsigned
        // number it is.
        QTest::newRow("star width unsigned") << "%*d" << QVariantList{quint32(0xFFFFFFFFu), 1} << QString(99999, QLatin1Char(' ')) + '1';
        // The cut holds for precision too, which fills with zeros: 99999 of them and the digit
        // make 100000 characters.
        QTest::newRow("star precision huge") << "%.*d" << QVariantList{400000000, 7} << QString(99999, QLatin1Char('0')) + '7';
        // floats
        QTest::newRow("f two decimals") << "%f" << QVariantList{3.14159} << "3.14";
        QTest::newRow("f of integer arg") << "%f" << QVariantList{5} << "5.00";
        // Ties go away from zero; rounding to even would give 2.
        QTest::newRow("f half away from zero") << "%.0f" << QVariantList{2.5} << "3";
        QTest::newRow("f negative half") << "%.1f" << QVariantList{-0.25} << "-0.3";
        QTest::newRow("f width") << "[%8.3f]" << QVariantList{3.14159} << "[   3.142]";
        // Rounding 9.999 to two decimals runs through every nine and adds a digit in front.
        QTest::newRow("f carry into integer part") << "%.2f" << QVariantList{9.999} << "10.00";
        QTest::newRow("f small") << "%.3f" << QVariantList{0.0004} << "0.000";
        QTest::newRow("f float arg") << "%.1f" << QVariantList{QVariant::fromValue(1.5f)} << "1.5";
        // With e the precision counts all significant digits, the one before the point included: 7
        // gives 1.234600. The exponent has a sign and at least three digits, and the text is
        // already longer than the width of 9.
        QTest::newRow("e conventions") << "%9.7e" << QVariantList{0.0012346} << "1.234600E-003";
        QTest::newRow("e default 15 digits") << "%e" << QVariantList{1.0} << "1.00000000000000E+000";
        QTest::newRow("e negative") << "%.3e" << QVariantList{-12345.0} << "-1.23E+004";
        QTest::newRow("e zero") << "%.3e" << QVariantList{0.0} << "0.00E+000";
        QTest::newRow("e big exponent") << "%.2e" << QVariantList{1.5e300} << "1.5E+300";
        QTest::newRow("e width pads") << "[%12.3e]" << QVariantList{1.0} << "[   1.00E+000]";
        // g goes over to the exponent form below 0.0001, which the next row shows still fixed.
        QTest::newRow("g 1E-005") << "%g" << QVariantList{0.00001} << "1E-005";
        QTest::newRow("g 0.0001 fixed") << "%g" << QVariantList{0.0001} << "0.0001";
        QTest::newRow("g trailing zeros dropped") << "%g" << QVariantList{2.50} << "2.5";
        QTest::newRow("g integer") << "%g" << QVariantList{123456.0} << "123456";
        // 1e15 has 16 digits before the point, more than the default precision of 15, so it takes
        // the exponent form. Unlike e, g writes no plus sign.
        QTest::newRow("g beyond precision") << "%g" << QVariantList{1e15} << "1E015";
        QTest::newRow("g 15 digits fixed") << "%g" << QVariantList{123456789012345.0} << "123456789012345";
        QTest::newRow("g precision 3") << "%.3g" << QVariantList{1234.0} << "1.23E003";
        // Rounding comes before the choice of form: 999.5 to three digits is 1000, whose four
        // digits exceed the precision of 3, hence 1E003 and not 1000.
        QTest::newRow("g rounding up a digit") << "%.3g" << QVariantList{999.5} << "1E003";
        QTest::newRow("g negative") << "%g" << QVariantList{-0.5} << "-0.5";
        QTest::newRow("g zero") << "%g" << QVariantList{0.0} << "0";
        QTest::newRow("n thousands") << "%n" << QVariantList{1234567.5}
                                     << QStringLiteral("1 234 567.50").replace(QLatin1Char(' '), nbsp);
        QTest::newRow("m currency") << "%m" << QVariantList{-1234.5}
                                    << QStringLiteral("-1_234.50 р.").replace(QLatin1Char('_'), nbsp);
        QTest::newRow("nan") << "%f" << QVariantList{std::nan("")} << "NAN";
        // The width holds for these words as well: -INF has four characters and gets one blank.
        QTest::newRow("inf") << "[%5g]" << QVariantList{-std::numeric_limits<double>::infinity()} << "[ -INF]";
        // strings and indexes
        QTest::newRow("s") << "<%s>" << QVariantList{QStringLiteral("Прибор")} << "<Прибор>";
        QTest::newRow("s width") << "[%5s]" << QVariantList{"ab"} << "[   ab]";
        QTest::newRow("s left") << "[%-5s]" << QVariantList{"ab"} << "[ab   ]";
        // For strings the precision is a greatest length, the opposite of its meaning for
        // integers.
        QTest::newRow("s precision cuts") << "%.2s" << QVariantList{"abcdef"} << "ab";
        QTest::newRow("index reorders") << "%1:s %0:s" << QVariantList{"a", "b"} << "b a";
        // An index also moves the position for the specifiers that follow: after argument 1 the
        // plain %s takes argument 2, so "a" is never printed.
        QTest::newRow("index then next") << "%1:s %s" << QVariantList{"a", "b", "c"} << "b c";
        QTest::newRow("index reuse") << "%0:d-%0:d" << QVariantList{7} << "7-7";
        QTest::newRow("percent") << "100%% %d" << QVariantList{1} << "100% 1";
        QTest::newRow("no specifiers") << "plain" << QVariantList{} << "plain";
        QTest::newRow("mixed") << "%s=%.2f (%x)" << QVariantList{"T1", 95.456, 26} << "T1=95.46 (1A)";
    }
    void format()
    {
        QFETCH(QString, fmt);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(Format(fmt, args), expected);
    }

    void formatErrors_data()
    {
        QTest::addColumn<QString>("fmt");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("message");
        // The first %d uses up the only argument. The message quotes the whole format text, not
        // just the specifier that failed.
        QTest::newRow("missing argument") << "%d %d" << QVariantList{1} << "No argument for format '%d %d'";
        QTest::newRow("d of string") << "%d" << QVariantList{"abc"} << "Format '%d' invalid or incompatible with argument";
        // A fraction is refused, not cut to 1, though the f specifier does accept an integer.
        QTest::newRow("d of float") << "%d" << QVariantList{1.5} << "Format '%d' invalid or incompatible with argument";
        // Text is not converted even when it reads as a number.
        QTest::newRow("f of string") << "%f" << QVariantList{"1.5"} << "Format '%f' invalid or incompatible with argument";
        QTest::newRow("s of number") << "%s" << QVariantList{1} << "Format '%s' invalid or incompatible with argument";
        QTest::newRow("unknown type") << "%q" << QVariantList{1} << "Format '%q' invalid or incompatible with argument";
        QTest::newRow("percent at end") << "abc%" << QVariantList{} << "Format 'abc%' invalid or incompatible with argument";
        QTest::newRow("index out of range") << "%3:d" << QVariantList{1} << "No argument for format '%3:d'";
    }
    void formatErrors()
    {
        QFETCH(QString, fmt);
        QFETCH(QVariantList, args);
        QFETCH(QString, message);
        try {
            const QString s = Format(fmt, args);
            QFAIL(qPrintable(QStringLiteral("no error, got \"%1\"").arg(s)));
        } catch (const EConvertError &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    void floatToStr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0.1") << 0.1 << "0.1";
        // The exponent has neither a plus sign nor leading zeros here, so 1e-5 is 1E-5 and not the
        // 1E-005 that Format gives for g.
        QTest::newRow("1e20") << 1e20 << "1E20";
        QTest::newRow("1e-5") << 1e-5 << "1E-5";
        QTest::newRow("0.0001") << 0.0001 << "0.0001";
        // Only 15 significant digits are kept, the last one rounded: ...2345678 ends in 2346. The
        // 18 digits before the point call for the exponent form.
        QTest::newRow("18 digits") << 123456789012345678.0 << "1.23456789012346E17";
        // The largest whole number of 15 digits; one more is 1e15 in the next row, which changes
        // to the exponent form.
        QTest::newRow("15 digits stay fixed") << 999999999999999.0 << "999999999999999";
        QTest::newRow("1e15") << 1e15 << "1E15";
        QTest::newRow("third") << 1.0 / 3 << "0.333333333333333";
        QTest::newRow("two thirds rounds up") << 2.0 / 3 << "0.666666666666667";
        QTest::newRow("zero") << 0.0 << "0";
        // The sign of a negative zero is dropped, so no "-0" appears.
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("negative") << -1.5 << "-1.5";
        QTest::newRow("integer") << 100.0 << "100";
        // A float widened to double is already off in its ninth significant digit, so 15 digits
        // still show the difference.
        QTest::newRow("float noise hidden") << double(0.1f) << "0.100000001490116";
        // The sum differs from 0.3 only at the 17th significant digit, which rounding to 15
        // removes.
        QTest::newRow("sum noise hidden") << 0.1 + 0.2 << "0.3";
        QTest::newRow("nan") << std::nan("") << "NAN";
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "INF";
    }
    void floatToStr()
    {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(FloatToStr(value), expected);
    }

    // The process-wide separator reaches every float text, and readers take both.
    void decimalSeparator()
    {
        SetDecimalSeparator(QLatin1Char(','));
        QCOMPARE(DecimalSeparator(), QLatin1Char(','));
        QCOMPARE(FloatToStr(1.5), QStringLiteral("1,5"));
        QCOMPARE(FloatToStr(1.5e-7), QStringLiteral("1,5E-7"));
        QCOMPARE(FloatToStrFixed(2.0, 3), QStringLiteral("2,000"));
        QCOMPARE(Format(QStringLiteral("%.1f|%.3e|%g"), {2.25, 1.5, 0.75}), QStringLiteral("2,3|1,50E+000|0,75"));
        // Reading does not depend on the separator set: with the comma in force the point is still
        // understood.
        QCOMPARE(StrToFloat(QStringLiteral("1.25")), 1.25);
        QCOMPARE(StrToFloat(QStringLiteral("1,25")), 1.25);
        SetDecimalSeparator(QLatin1Char('.'));
        QCOMPARE(FloatToStr(1.5), QStringLiteral("1.5"));
    }

    void intTexts()
    {
        QCOMPARE(IntToStr(-42), QStringLiteral("-42"));
        QCOMPARE(IntToHex(255, 4), QStringLiteral("00FF"));
        // The second argument is a least number of digits; a longer value is never cut.
        QCOMPARE(IntToHex(0x12345, 2), QStringLiteral("12345"));
        QCOMPARE(FloatToStrFixed(-1.005, 1), QStringLiteral("-1.0"));
        QCOMPARE(FloatToStrFixed(1234.5678, 2), QStringLiteral("1234.57"));
    }

    void formatDateTime_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QDateTime>("dt");
        QTest::addColumn<QString>("expected");
        // Tuesday
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 12));
        const QDateTime evening(QDate(2024, 12, 31), QTime(19, 30, 0));
        // A time of exactly zero is what makes the pattern c leave the time out.
        const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
        QTest::newRow("Russian date and time") << "dd.mm.yyyy hh:nn:ss" << t << "05.03.2024 07:08:09";
        QTest::newRow("upper case") << "DD.MM.YYYY HH:NN:SS" << t << "05.03.2024 07:08:09";
        QTest::newRow("separators") << "d/m/yy h:n:s" << t << "5.3.24 7:8:9";
        // mm is ambiguous: right after an hour it means minutes, otherwise the month. The minutes
        // are 08 and the month 03, so the expected text tells them apart.
        QTest::newRow("mm after hh is minutes") << "hh:mm" << t << "07:08";
        // The quoted text between the hour and mm does not break the link, so mm is still minutes.
        QTest::newRow("mm after h and quote") << "h' h 'mm" << t << "7 h 08";
        QTest::newRow("mm alone is month") << "mm" << t << "03";
        // Only an hour that comes before counts; one that follows leaves mm as the month.
        QTest::newRow("mm before hh is month") << "mm hh" << t << "03 07";
        QTest::newRow("iso-like") << "yyyy-mm-dd" << t << "2024-03-05";
        // zzz pads to three digits, z does not: 12 ms gives 012 and 12.
        QTest::newRow("milliseconds") << "ss.zzz|z" << t << "09.012|12";
        QTest::newRow("month names") << "mmm mmmm" << t << "мар Март";
        QTest::newRow("day names") << "ddd dddd" << t << "Вт вторник";
        QTest::newRow("short date") << "ddddd" << t << "05.03.2024";
        // The hour in this form has no leading zero, while minutes and seconds do.
        QTest::newRow("c with time") << "c" << t << "05.03.2024 7:08:09";
        QTest::newRow("c at midnight") << "c" << midnight << "05.03.2024";
        QTest::newRow("t and tt") << "t|tt" << evening << "19:30|19:30:00";
        // The marker stands after the hour yet changes it to the 12-hour clock, 19 to 07, so the
        // pattern has to be looked through before the hour is written.
        QTest::newRow("am/pm") << "hh:nn am/pm" << evening << "07:30 pm";
        QTest::newRow("A/P") << "h A/P" << t << "7 A";
        QTest::newRow("double-quoted literal") << "\"Дата:\" dd" << t << "Дата: 05";
        QTest::newRow("other characters as they are") << "dd-mm (yyyy)" << t << "05-03 (2024)";
    }
    void formatDateTime()
    {
        QFETCH(QString, pattern);
        QFETCH(QDateTime, dt);
        QFETCH(QString, expected);
        QCOMPARE(FormatDateTime(pattern, dt), expected);
    }

    void strToFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "1.5" << true << 1.5;
        QTest::newRow("comma") << "1,5" << true << 1.5;
        QTest::newRow("blanks, sign, exponent") << "  -2.5e3 " << true << -2500.0;
        QTest::newRow("exponent sign") << "1E-3" << true << 0.001;
        QTest::newRow("leading separator") << ",5" << true << 0.5;
        QTest::newRow("trailing separator") << "5." << true << 5.0;
        QTest::newRow("plus") << "+7" << true << 7.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        // The comma is a decimal separator here, never a mark for thousands, so the text has two
        // of them and fails.
        QTest::newRow("two separators") << "1,234.5" << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("trailing garbage") << "12kg" << false << 0.0;
        // Blanks are allowed around the number but not inside it, not even as a thousands mark.
        QTest::newRow("inner blank") << "1 000" << false << 0.0;
        QTest::newRow("sign only") << "-" << false << 0.0;
        // A value beyond the range of double is an error; no infinity is returned.
        QTest::newRow("overflow") << "1e400" << false << 0.0;
    }
    void strToFloat()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // No row holds -99, so finding it afterwards proves that a failed call did not write to v.
        double v = -99;
        QCOMPARE(TryStrToFloat(text, v), ok);
        // The default -1 is told apart from the 0.0 that failing rows carry as a filler.
        QCOMPARE(StrToFloatDef(text, -1), ok ? value : -1.0);
        if (ok) {
            QCOMPARE(v, value);
            QCOMPARE(StrToFloat(text), value);
        } else {
            QCOMPARE(v, -99.0); // left alone
            try {
                StrToFloat(text);
                QFAIL("no error");
            } catch (const EConvertError &e) {
                QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid floating point value").arg(text));
            }
        }
    }

    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "42" << true << 42;
        QTest::newRow("blanks and sign") << " -17 " << true << -17;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x1f" << true << 31;
        // Hex digits are read as a 32-bit pattern, so eight F's give -1 though the unsigned value
        // exceeds the largest int. A ninth digit, as in the hex overflow row, no longer fits and
        // fails.
        QTest::newRow("hex fills 32 bits") << "$FFFFFFFF" << true << -1;
        QTest::newRow("minimum") << "-2147483648" << true << std::numeric_limits<int>::min();
        QTest::newRow("maximum") << "2147483647" << true << std::numeric_limits<int>::max();
        // One above the largest int: decimal text is held to the signed range and does not wrap
        // around as full hex does.
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("hex overflow") << "$100000000" << false << 0;
        QTest::newRow("garbage") << "12a" << false << 0;
        QTest::newRow("float") << "1.0" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("prefix only") << "$" << false << 0;
    }
    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        int v = -99;
        QCOMPARE(TryStrToInt(text, v), ok);
        QCOMPARE(StrToIntDef(text, -5), ok ? value : -5);
        if (ok) {
            QCOMPARE(v, value);
        } else {
            try {
                StrToInt(text);
                QFAIL("no error");
            } catch (const EConvertError &e) {
                QCOMPARE(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    // Whole numbers become integers only inside the type's range, both ends exact.
    void wholeAs()
    {
        const double inf = std::numeric_limits<double>::infinity();
        // -2^63 is a power of two and thus exact as a double, so the lower end itself is accepted.
        QCOMPARE(WholeAs<qint64>(-9223372036854775808.0), std::optional<qint64>(std::numeric_limits<qint64>::min()));
        // The largest qint64, 2^63 - 1, has no double of its own and rounds up to this value. A
        // test against the converted maximum with "less or equal" would therefore let it through
        // and overflow the conversion.
        QCOMPARE(WholeAs<qint64>(9223372036854775808.0), std::nullopt);   // 2^63
        // 2^63 - 1024, the nearest double below the limit and so the largest one that must
        // convert.
        QCOMPARE(WholeAs<qint64>(9223372036854774784.0), std::optional<qint64>(9223372036854774784LL));
        QCOMPARE(WholeAs<qint64>(1e300), std::nullopt);
        QCOMPARE(WholeAs<qint64>(-inf), std::nullopt);
        // Every ordered comparison with NaN is false, so a range test has to be written to refuse
        // it.
        QCOMPARE(WholeAs<qint64>(std::nan("")), std::nullopt);
        QCOMPARE(WholeAs<int>(2147483647.0), std::optional<int>(2147483647));
        QCOMPARE(WholeAs<int>(2147483648.0), std::nullopt);
        QCOMPARE(WholeAs<quint8>(255.0), std::optional<quint8>(255));
        QCOMPARE(WholeAs<quint8>(256.0), std::nullopt);
        // An unsigned type starts at zero; -1 must give nothing instead of wrapping to 255.
        QCOMPARE(WholeAs<quint8>(-1.0), std::nullopt);
        QCOMPARE(WholeAs<quint32>(4294967295.0), std::optional<quint32>(4294967295u));
    }
};

QTEST_GUILESS_MAIN(TestSysUtils)
#include "test_sysutils.moc"
