#pragma once
// Number texts as the QX-7 windows read them: typed or stored with either decimal
// separator.
#include <QString>

namespace QX7Numbers {

// Trimmed, cut to 255 characters, "," and "." as the decimal separator, converted;
// 0 when it does not convert.
float StrToFloatSafe(const QString &text);
// The same, strict: false when the text is empty or does not convert.
bool TryStrictFloat(const QString &text, double &value);

} // namespace QX7Numbers
