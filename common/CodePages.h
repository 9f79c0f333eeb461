#pragma once
#include <QByteArray>
#include <QString>

namespace common {

// Code pages at the program's byte boundaries (files, meter displays).
// Characters with no form in the target code page become '?'.
QByteArray toCp1251(const QString &text);
QString fromCp1251(const QByteArray &bytes);
QByteArray toCp866(const QString &text);
QString fromCp866(const QByteArray &bytes);

// True when code page 1251 has a form for every character of text.
bool fitsCp1251(const QString &text);

// True when bytes hold non-ASCII characters and decode as valid UTF-8.
bool looksLikeUtf8(const QByteArray &bytes);

} // namespace common
