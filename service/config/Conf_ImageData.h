#pragma once
// The bytes of the QX-7M configuration image (configuration memory 0..639): the image
// in memory, the factory image and little-endian access to its fields. The codec
// (Conf_Image.h) and the model's snapshots both work on it.
#include <QtGlobal>
#include <array>
#include <bit>

namespace Conf {

constexpr int ConfImageSize = 640;
using TConfImage = std::array<quint8, ConfImageSize>;

extern TConfImage ConfImage;
extern const TConfImage ConfImageDefault;

namespace image {

inline quint16 getU16(const TConfImage &im, int o)
{
    return quint16(im[o] | (im[o + 1] << 8));
}

inline quint32 getU32(const TConfImage &im, int o)
{
    return quint32(im[o]) | (quint32(im[o + 1]) << 8) | (quint32(im[o + 2]) << 16) | (quint32(im[o + 3]) << 24);
}

inline float getF32(const TConfImage &im, int o)
{
    return std::bit_cast<float>(getU32(im, o));
}

inline bool allFF(const TConfImage &im, int o)
{
    return im[o] == 0xFF && im[o + 1] == 0xFF && im[o + 2] == 0xFF && im[o + 3] == 0xFF;
}

inline void putU16(TConfImage &im, int o, quint16 v)
{
    im[o] = quint8(v);
    im[o + 1] = quint8(v >> 8);
}

inline void putU32(TConfImage &im, int o, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        im[o + i] = quint8(v >> (8 * i));
}

inline void putF32(TConfImage &im, int o, float v)
{
    putU32(im, o, std::bit_cast<quint32>(v));
}

} // namespace image

} // namespace Conf
