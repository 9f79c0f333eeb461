#pragma once
// The words of the service program's refusals of a value typed or read that it
// cannot take: "Значение '<text>' недопустимо: <why>", as the settings window
// refuses a number outside its range.
#include <QString>

namespace ConvertText {

inline QString Refused(const QString &text, const QString &why)
{
    return QStringLiteral("Значение '%1' недопустимо: %2").arg(text.trimmed(), why);
}

// A text that is no whole number.
inline QString NotInteger(const QString &text)
{
    return Refused(text, QStringLiteral("это не целое число"));
}

// A date that does not exist (31 February, month 13), as its text.
inline QString NoSuchDate(const QString &text)
{
    return Refused(text, QStringLiteral("такой даты нет"));
}

} // namespace ConvertText
