/*
 * Builds the factory image range by range and provides it twice, as the constant default and as
 * the first content of the working image.
 */
#include "service/config/Conf_ImageData.h"

namespace Conf {

namespace {

using namespace image;

TConfImage makeDefaultImage()
{
    TConfImage im{};
    auto fill = [&im](int from, int to, quint8 v) {
        for (int i = from; i <= to; ++i)
            im[i] = v;
    };
    fill(0, 15, 0xFF);
    im[16] = 0;
    im[17] = 0;
    im[18] = 0xFF;
    im[19] = 2;
    fill(20, 31, 0xFF);
    fill(32, 63, 0);
    // 1 | 1 << 3 | 1 << 6: the first three channel types of a slot are 1, the last two 0.
    for (int i = 0; i < 8; ++i)
        putU16(im, 64 + 2 * i, 0x0049);
    fill(80, 127, 0xFF);
    for (int i = 0; i < 8; ++i)
        putF32(im, 128 + 4 * i, 1.0f);
    // The leading 0xFF is the code for no formula.
    const quint8 desc[9] = {0xFF, 0x00, 0x00, 0x80, 0x40, 0x00, 0x01, 0x04, 0xFF};
    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < 9; ++b)
            im[160 + 9 * j + b] = desc[b];   // heat system j's descriptor
    }
    fill(196, 243, 0xFF);
    fill(244, 247, 1);
    for (int j = 0; j < 4; ++j)
        putU16(im, 248 + 2 * j, 10);
    fill(256, 267, 0xFF);
    fill(268, 279, 16);
    fill(280, 283, 9);
    fill(284, 291, 5);
    fill(292, 303, 16);
    for (int w = 0; w < 12; ++w) {
        putU16(im, 304 + 2 * w, 1);
        putU16(im, 328 + 2 * w, 150);
    }
    fill(352, 399, 0xFF);
    for (int j = 0; j < 4; ++j)
        putU16(im, 400 + 2 * j, 2);
    fill(408, 415, 0xFF);
    // Twelve upper and twelve lower flow limits, three channels for four heat systems each, up to
    // byte 511.
    for (int f = 0; f < 24; ++f)
        putF32(im, 416 + 4 * f, -1.0f);
    fill(512, 639, 0xFF);
    return im;
}

} // namespace

const TConfImage ConfImageDefault = makeDefaultImage();
TConfImage ConfImage = makeDefaultImage();

} // namespace Conf
