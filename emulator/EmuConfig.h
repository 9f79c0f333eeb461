#pragma once
// Configuration memory of the emulated QX-7M: what it holds at start (a configuration
// a meter in service might hold, made from the seed) and a configuration file (cfg)
// as its source. The file bound to a device, and the command line, are in
// emulator/EmuConfigCli.h.
#include <QByteArray>
#include <QString>

namespace emu {

inline constexpr int ConfMemorySize = 2512;   // memory 0..2511 travels in a configuration file
inline constexpr int ConfImageSize = 640;     // its first 640 bytes: the configuration image
inline constexpr int ConfVersionSize = 6;     // a file read from a meter ends with the firmware text

// The meter's built-in default image (the one a zeroing writes).
QByteArray defaultConfImage();

// Memory 0..2511 as a meter in service holds it: the default image with eight flow
// transducers (serials from the seed) and three heat systems, formula codes 0x00 (1-1),
// 0x11 (2-2) and 0x0F (1-16) at 160 + 9j, the fourth without a formula, with their
// channels, limits, diameters and coefficients; each slot's flow range at 820 + 188i
// and 824 + 188i; the other bytes from the seed.
QByteArray seededConfMemory(quint32 seed);

// A configuration file of 2512 or 2518 bytes: its memory part, and its firmware text
// (empty when the file has none or it starts with 0xFF). False with error otherwise.
bool readConfFile(const QString &path, QByteArray &memory, QByteArray &version, QString &error);

} // namespace emu
