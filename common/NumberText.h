#pragma once
// Number texts as both programs write and read them, in one place: the decimal
// separator, the general routes (FloatToStr, FloatToStrFixed, StrToFloat, the forms
// that Format writes, the integer texts) and, beside them, the quick routes of the
// writers and readers of many values (the archive import, the printed report, the
// report rows), each equal to its general route character for character or bit for
// bit, and each saying where it leaves a value to the general route.
#include <QByteArrayView>
#include <QChar>
#include <QString>
#include <QStringView>

#include <string>

namespace common {

// The conversion error of the number texts and of Format, with the programs'
// conversion message. A text refused as no number carries the text and the kind of
// number asked for, so that a program can word the refusal as its other ones
// (common/ConvertText.h).
class EConvertError
{
public:
    enum TAsked { NoNumber, Integer, Float };
    explicit EConvertError(QString message, TAsked asked = NoNumber, QString text = {})
        : m_message(std::move(message)), m_text(std::move(text)), m_asked(asked)
    {
    }
    const QString &Message() const { return m_message; }
    // The number asked for when the text was no such number (NoNumber otherwise).
    TAsked Asked() const { return m_asked; }
    const QString &Text() const { return m_text; }

private:
    QString m_message;
    QString m_text;
    TAsked m_asked;
};

// Process-wide decimal separator; starts as the user's locale's.
QChar DecimalSeparator();
void SetDecimalSeparator(QChar c);

// ---- writing: the general routes ----------------------------------------------------
// Each works on 18 significant digits and rounds half away from zero from them;
// NaN and the infinities read "NAN", "INF", "-INF".

// FloatToStr: up to 15 significant digits, general format, DecimalSeparator().
QString FloatToStr(double v);
// FloatToStrF-like fixed text with the given decimals (0 … 18), DecimalSeparator().
QString FloatToStrFixed(double v, int decimals);
// The forms Format writes, with sep as the decimal separator:
// at most `precision` significant digits without trailing zeros, scientific
// ("d.ddE-ddd", at least exponentDigits digits) outside 0.0001 <= |v| < 10^precision;
QString GeneralText(double v, int precision, int exponentDigits, QChar sep);
// exactly `precision` significant digits, "E", a sign and at least exponentDigits digits;
QString ExponentText(double v, int precision, int exponentDigits, QChar sep);
// `decimals` decimals, the whole part in groups of three behind a no-break space
// when thousands is set (the general form for 19 integer digits or more).
QString FixedText(double v, int decimals, QChar sep, bool thousands);

QString IntToStr(qint64 v);
// Upper-case hexadecimal with at least `digits` digits.
QString IntToHex(quint64 v, int digits);

// ---- writing: the quick routes --------------------------------------------------------
// Into a buffer of the caller's, as ASCII or UTF-8 bytes; each returns the length
// written, or -1 for a value it leaves to FloatToStrFixed.

// Room each of them needs: a sign, 18 integer digits, a separator of up to four
// bytes and 18 decimals.
inline constexpr int FixedTextRoom = 48;
// FloatToStrFixed's text with sep (up to four UTF-8 bytes) as the decimal separator,
// from the double's 17 digits; -1 for NaN, the infinities, 18 integer digits or more
// and decimals outside 0 … 18.
int FloatToStrFixedUtf8(double v, int decimals, QByteArrayView sep, char *out);
// The same of a single with the ASCII separator sep, made exactly from the single's
// own bits (no digits worked out): for |value| below 10^6 and up to six decimals.
int FixedOfFloat(float value, int decimals, char sep, char *out);
// FloatToStrFixed of the number that text reads as (StrToFloat), made from the
// text's own digits: for a plain decimal text ("-12.5", "0,25", blanks around it) of
// at most 15 significant digits, and 15 up to the last decimal written, that does
// not stand half-way between two results.
int FixedOfText(QStringView text, int decimals, char sep, char *out);
// Appends FloatToStrFixed's text of v to out as UTF-8; sep is DecimalSeparator() as
// UTF-8 (the quick route's separator; the general route takes DecimalSeparator()).
void AppendFixed(std::string &out, double v, int decimals, QByteArrayView sep);

// ---- reading: the general routes ----------------------------------------------------
// Texts typed by users or read from files: [sign] digits [sep digits] [E [sign]
// digits], both '.' and ',' accepted as the decimal separator, blanks around the
// text ignored; the nearest double, as strtod rounds it. The throwing forms raise
// EConvertError ("'abc' is not a valid floating point value", "'abc' is not a valid
// integer value").
double StrToFloat(const QString &s);
bool TryStrToFloat(const QString &s, double &v);
double StrToFloatDef(const QString &s, double def);
// Decimal, or "$1F"/"0x1F" hexadecimal (which fills the 32 bits: "$FFFFFFFF" is -1).
int StrToInt(const QString &s);
bool TryStrToInt(const QString &s, int &v);
int StrToIntDef(const QString &s, int def);

// ---- reading: the quick routes ------------------------------------------------------

// A text of ASCII characters read as TryStrToFloat reads it, bit for bit; false for
// one that is no number, holds other characters or lies beyond a double (the caller
// then reads it the general way).
bool PlainNumber(QByteArrayView text, double &value);
// The number a text of AppendFixed with the same separator stands for (its text of
// the general route read by TryStrToFloat, 0 when that reads none).
double FixedValue(QByteArrayView text, QByteArrayView sep);

} // namespace common
