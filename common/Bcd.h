#pragma once
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace common {

// One packed-BCD byte: two decimal digits, the high one in the high nibble.
quint8 toBcd(int value);              // value 0..99
int fromBcd(quint8 b);                // -1 when a nibble is not a decimal digit

// The eight lowest decimal digits of n as four packed-BCD bytes, least
// significant first (12345678 gives 78 56 34 12).
std::array<quint8, 4> uintToBcd4(quint32 n);

// A decimal meter number of up to eight digits to four packed-BCD bytes, least
// significant first ("12345678" gives 78 56 34 12). Empty optional for a text
// that is not a number of 1..8 digits.
std::optional<std::array<quint8, 4>> numberToBcd4(const QString &text);

// Four packed-BCD bytes, least significant first, as the eight-digit number text
// (most significant byte first, each byte as two hexadecimal digits).
QString bcd4ToText(const quint8 *bytes);

} // namespace common
