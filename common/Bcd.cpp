/*
 * Converts between numbers, decimal text and packed BCD, with the lowest digit pair first in the
 * four-byte forms.
 */
#include "common/Bcd.h"

namespace common {

quint8 toBcd(int value)
{
    // The hundreds are dropped, so 123 gives 0x23.
    return quint8(((value / 10) % 10) << 4 | (value % 10));
}

int fromBcd(quint8 b)
{
    const int hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9)
        return -1;
    return hi * 10 + lo;
}

std::array<quint8, 4> uintToBcd4(quint32 n)
{
    std::array<quint8, 4> out{};
    for (quint8 &b : out) {
        b = toBcd(int(n % 100));
        n /= 100;
    }
    return out;
}

std::optional<std::array<quint8, 4>> numberToBcd4(const QString &text)
{
    const QString t = text.trimmed();
    // Eight digits at most also keep toUInt from overflowing: 99999999 fits 32 bits.
    if (t.isEmpty() || t.size() > 8)
        return std::nullopt;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return uintToBcd4(t.toUInt());
}

QString bcd4ToText(const quint8 *bytes)
{
    // Nibbles print as they are, without fromBcd's digit check: 0x1A shows as 1A.
    return QStringLiteral("%1%2%3%4")
        .arg(bytes[3], 2, 16, QLatin1Char('0'))
        .arg(bytes[2], 2, 16, QLatin1Char('0'))
        .arg(bytes[1], 2, 16, QLatin1Char('0'))
        .arg(bytes[0], 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace common
