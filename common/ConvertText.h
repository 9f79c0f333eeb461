#pragma once
// The words of the programs' refusals of a value typed or read that they cannot
// take: "Значение '<text>' недопустимо: <why>", as the service program's settings
// window refuses a number outside its range.
#include "common/NumberText.h"

#include <QString>

namespace ConvertText {

// The text as it stands (a caller that reads it trimmed shows it trimmed).
inline QString Refused(const QString &text, const QString &why)
{
    return QStringLiteral("Значение '%1' недопустимо: %2").arg(text, why);
}

// A text that is no whole number.
inline QString NotInteger(const QString &text)
{
    return Refused(text, QStringLiteral("это не целое число"));
}

// A text that is no number at all.
inline QString NotNumber(const QString &text)
{
    return Refused(text, QStringLiteral("это не число"));
}

// A date that does not exist (31 February, month 13), as its text.
inline QString NoSuchDate(const QString &text)
{
    return Refused(text, QStringLiteral("такой даты нет"));
}

// A conversion error in these words: a text that is no number of the kind asked for
// as above, any other with its own message.
inline QString Of(const common::EConvertError &e)
{
    switch (e.Asked()) {
    case common::EConvertError::Integer: return NotInteger(e.Text());
    case common::EConvertError::Float: return NotNumber(e.Text());
    default: return e.Message();
    }
}

} // namespace ConvertText
