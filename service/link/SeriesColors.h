#pragma once
// Chart colours of the monitoring graphs and the time diagrams, as RGB values
// (0xRRGGBB, for QColor::fromRgb). The colours are Windows colour words: BGR, or
// 0xFF0000nn for system colour nn, which takes its Windows default value.
#include <QtGlobal>

#include <array>

namespace SeriesColors {

inline constexpr int Count = 16;

// System colours the charts use.
inline constexpr int clActiveBorder = 0x0A; // a curve's segment after a missed cycle
inline constexpr int clAppWorkSpace = 0x0C;
inline constexpr int clInfoText = 0x17;
inline constexpr int clGradientActiveCaption = 0x1B;
inline constexpr int clMenuHighlight = 0x1D;

// RGB of Windows system colour index (its default value; grey for one not listed).
constexpr quint32 SystemColorRgb(int index)
{
    switch (index) {
    case clActiveBorder: return 0xB4B4B4;
    case clAppWorkSpace: return 0xABABAB;
    case clInfoText: return 0x000000;
    case clGradientActiveCaption: return 0xB9D1EA;
    case clMenuHighlight: return 0x3399FF;
    default: return 0xB4B4B4;
    }
}

// A Windows colour word as RGB.
constexpr quint32 BgrToRgb(quint32 word)
{
    if ((word & 0xFF000000u) == 0xFF000000u)
        return SystemColorRgb(int(word & 0xFF));
    return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
}

// The table as Windows colour words: maroon, fuchsia, clInfoText, clMenuHighlight,
// red, olive, green, purple, clAppWorkSpace, navy, lime, clGradientActiveCaption,
// teal, blue, aqua, yellow.
inline constexpr std::array<quint32, Count> WindowsWords = {
    0x000080, 0xFF00FF, 0xFF000017, 0xFF00001D, 0x0000FF, 0x008080, 0x008000, 0x800080,
    0xFF00000C, 0x800000, 0x00FF00, 0xFF00001B, 0x808000, 0xFF0000, 0xFFFF00, 0x00FFFF,
};

// The same colours as RGB.
inline constexpr std::array<quint32, Count> SeriesColors = [] {
    std::array<quint32, Count> out{};
    for (int i = 0; i < Count; ++i)
        out[size_t(i)] = BgrToRgb(WindowsWords[size_t(i)]);
    return out;
}();

// The colour of curve n of a chart (the table repeats after sixteen).
constexpr quint32 ColorOf(int n)
{
    return SeriesColors[size_t(((n % Count) + Count) % Count)];
}

} // namespace SeriesColors
