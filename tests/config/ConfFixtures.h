#pragma once
// Images for the configuration tests: a realistic one with transducers on slots
// 1, 4 and 6 and formulas on heat systems 1 and 3, and helpers to edit images.
#include "service/config/Conf_Image.h"

#include <QByteArray>
#include <bit>

namespace fx {

using Conf::TConfImage;

inline void put16(TConfImage &im, int o, quint16 v)
{
    im[o] = quint8(v);
    im[o + 1] = quint8(v >> 8);
}

inline void put32(TConfImage &im, int o, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        im[o + i] = quint8(v >> (8 * i));
}

inline void putF(TConfImage &im, int o, float f)
{
    put32(im, o, std::bit_cast<quint32>(f));
}

inline quint32 get32(const TConfImage &im, int o)
{
    return quint32(im[o]) | quint32(im[o + 1]) << 8 | quint32(im[o + 2]) << 16 | quint32(im[o + 3]) << 24;
}

// Fields of the descriptor words.
inline int gField(int c, int slot, int kind) { return ((slot & 7) | kind << 3) << (5 * c); }
inline quint32 tField(int c, int slot, int channel) { return quint32((slot & 7) | channel << 3) << (5 * c); }
inline int pField(int c, int slot, int channel) { return ((slot & 7) | channel << 3) << (4 * c); }

inline void putDesc(TConfImage &im, int j, quint8 code, quint16 g, quint16 p, quint32 t)
{
    const int o = 160 + 9 * j;
    im[o] = code;
    put16(im, o + 1, g);
    put16(im, o + 3, p);
    put32(im, o + 5, t);
}

// Every field holds a value that the codec carries unchanged.
inline TConfImage realImage()
{
    TConfImage im = Conf::ConfImageDefault;
    for (int i = 0; i < 16; ++i)
        im[i] = quint8(0xA0 + i);
    im[1] = 0x04 | 0x10 | 0x02;         // bit 2 kept, hourly archive off, LON
    im[16] = 7;
    im[17] = 0x52;                      // slots 1, 4, 6
    im[18] = 0xFF;                      // Ta built in
    im[19] = 1;
    putF(im, 20, 0.9982f);
    im[24] = 0xA9;                      // T3 indication on, immersion sensors, bits 2..7 kept
    im[25] = 0x11;
    im[26] = 0x22;
    im[27] = 0x33;
    put32(im, 28, 0x00012345);          // print adapter 00012345
    put32(im, 32 + 4 * 1, 0x11111111);
    put32(im, 32 + 4 * 4, 0x12345678);
    put32(im, 32 + 4 * 6, 0x00000001);
    put16(im, 64 + 2 * 1, 0x3408);      // types 0,1,0 ranges 2,3
    put16(im, 64 + 2 * 6, 0x0241);
    putF(im, 80, 0.0f);
    putF(im, 84, 1.6f);
    putF(im, 88, 0.0f);
    putF(im, 128 + 4 * 4, 2.5f);

    putDesc(im, 0, 0 /* 1-1 */, quint16(gField(0, 1, 0) | gField(1, 4, 0) | gField(2, 6, 0)),
            quint16(pField(0, 1, 0) | pField(1, 4, 1) | pField(2, 6, 0) | 1 << 14),
            tField(0, 1, 0) | tField(1, 4, 1) | tField(2, 6, 2) | tField(3, 1, 1) | 1u << 23 | 2u << 24);
    putDesc(im, 1, 0xFF, 0x3412, 0x7856, 0xF0DEBC9A);       // no formula, bytes as they are
    putDesc(im, 2, 37 /* 3-6 */, quint16(gField(0, 4, 0) | gField(1, 1, 1) | gField(2, 3, 2) | 0x8000),
            quint16(pField(0, 6, 1) | 1 << 13 | 1 << 15), tField(0, 6, 0) | tField(1, 6, 1) | 4u << 24);
    putDesc(im, 3, 0x3F, 0x0102, 0x0304, 0x05060708);       // heat system not in use

    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 3; ++k) {
            putF(im, 196 + 16 * k + 4 * j, 1.5f + k + j);
            putF(im, 416 + 16 * k + 4 * j, 10.25f * (k + 1) + j);
            putF(im, 464 + 16 * k + 4 * j, 0.125f * (k + 1) + j);
            putF(im, 528 + 16 * k + 4 * j, 52.4f - k);
            putF(im, 576 + 16 * k + 4 * j, 0.5f + j);
            im[256 + 4 * k + j] = quint8(2 + k);
            im[268 + 4 * k + j] = quint8(0xF0 + k);      // negative as a signed byte
            im[280 + 4 * k + j] = quint8(7 + j);
            im[292 + 4 * k + j] = quint8(20 + k);
            put16(im, 304 + 8 * k + 2 * j, quint16(-5 - k));
            put16(im, 328 + 8 * k + 2 * j, quint16(140 + j));
            put16(im, 352 + 8 * k + 2 * j, quint16(-40));
            put16(im, 376 + 8 * k + 2 * j, quint16(130 + k));
        }
        im[244 + j] = quint8(3 + j);
        put16(im, 248 + 2 * j, quint16(-10 + j));
        put16(im, 400 + 2 * j, 2);
        put16(im, 408 + 2 * j, quint16(1 + j));
    }
    // D and G0 of the heat systems with a formula; the others keep 0xFF.
    putF(im, 512 + 4 * 0, 50.0f);
    putF(im, 624 + 4 * 0, 0.75f);
    putF(im, 512 + 4 * 2, 80.0f);
    putF(im, 624 + 4 * 2, 0.0f);
    return im;
}

// A configuration that differs everywhere from the others: all eight slots in
// use, a formula on every heat system. Decoded first, it shows what a later
// decoding or a new configuration fails to replace.
inline TConfImage busyImage()
{
    TConfImage im = realImage();
    im[16] = 8;
    im[17] = 0xFF;
    for (int i = 0; i < 8; ++i) {
        put32(im, 32 + 4 * i, 0x90000000u + quint32(i));
        put16(im, 64 + 2 * i, 0x7FFF);
    }
    im[18] = 0xE5;
    for (int j = 0; j < 4; ++j)
        putDesc(im, j, quint8(5 + j), 0x7FFF, 0x0FFF, 0x070FFFFF);
    return im;
}

inline QByteArray bytes(const TConfImage &im)
{
    return QByteArray(reinterpret_cast<const char *>(im.data()), int(im.size()));
}

} // namespace fx
