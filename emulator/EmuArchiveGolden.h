#pragma once
// The archive file (.qx7) that a whole read of the emulated QX-7M must produce,
// built from the device's state on its own, for tests to compare byte for byte.
#include <QByteArray>

namespace emu {

class Device;

// clock: the six date-and-time bytes the read took from the meter's clock (day,
// month, year - 2000, hour, minute, second); the clock runs, so the caller says
// which second the read saw. An archive whose oldest entry is absent is left out,
// as the archive list leaves it out.
QByteArray goldenArchiveFile(Device &device, const QByteArray &clock);

// The 256-byte header of such a file with the given archive offsets and counts
// (five pairs); the other fields as goldenArchiveFile writes them.
QByteArray goldenArchiveHeader(Device &device, const QByteArray &clock, const quint32 offsets[5],
                               const quint32 counts[5]);

} // namespace emu
