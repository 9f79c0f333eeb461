#pragma once
// The quick route of common::FloatToStrFixed, for writers that build UTF-8 text
// themselves (the archive import writes its many values this way).
#include <QByteArrayView>

namespace common {

// Room FloatToStrFixedUtf8 needs: a sign, 18 integer digits, a separator of up to
// four bytes and 18 decimals.
inline constexpr int FixedTextRoom = 48;
// The text of FloatToStrFixed as UTF-8 with sep (up to four bytes) as the decimal
// separator, into out (FixedTextRoom bytes); its length, or -1 where FloatToStrFixed
// takes its general route (NaN, infinities, 18 integer digits or more, decimals
// outside 0…18).
int FloatToStrFixedUtf8(double v, int decimals, QByteArrayView sep, char *out);

} // namespace common
