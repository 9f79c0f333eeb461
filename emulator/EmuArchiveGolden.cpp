/*
 * Builds the file expected from a whole read of the emulated device: a 256-byte header, 640 bytes
 * of the device's memory, then the archives in order, newest entry first. The entries are
 * collected before the header is made, because it lists their offsets and counts.
 */
#include "emulator/EmuArchiveGolden.h"

#include "emulator/EmuArchive.h"
#include "emulator/EmuDevice.h"

#include <cstring>

namespace emu {

namespace {
void putU32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}
} // namespace

QByteArray goldenArchiveHeader(Device &device, const QByteArray &clock, const quint32 offsets[5],
                               const quint32 counts[5])
{
    QByteArray h(256, '\0');
    h.replace(0, 5, "QX-7M");
    h[6] = device.options().modelChar;
    for (int i = 0; i < 4; ++i)
        h[8 + i] = char(device.address()[size_t(i)]);
    for (int k = 0; k < 4; ++k)
        h[12 + k] = char(device.formulaCode(k));
    // A shorter version leaves zero bytes behind it; replacing just its own length keeps the
    // header at 256 bytes.
    const QByteArray version = device.version().left(6);
    h.replace(16, version.size(), version);
    h[22] = char(896 & 0xFF);
    h[23] = char(896 >> 8);
    // The clock has to supply six bytes, or the fields behind it would move.
    h.replace(24, 6, clock.left(6));
    for (int a = 0; a < ArchiveCount; ++a) {
        putU32(h, 32 + 8 * a, offsets[a]);
        putU32(h, 36 + 8 * a, counts[a]);
    }
    // current values: the first float of every parameter 0..10 of each heat system
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 11; ++i) {
            const float v = device.currentValue(k, i, 0);
            // 44 floats from offset 80 fill the header exactly: the last one, system 3 and
            // parameter 10, is at 252.
            std::memcpy(h.data() + 80 + 4 * (11 * k + i), &v, 4);
        }
    return h;
}

QByteArray goldenArchiveFile(Device &device, const QByteArray &clock)
{
    quint32 offsets[ArchiveCount] = {};
    quint32 counts[ArchiveCount] = {};
    QByteArray body;
    quint32 at = 896;
    for (int a = 0; a < ArchiveCount; ++a) {
        // an archive whose oldest entry the meter reports absent is not listed, so
        // not read
        const ArchiveStore &store = device.archives();
        if (!store.entry(a, store.oldestIndex(a)))
            continue;
        const QList<QByteArray> entries = store.entriesNewestFirst(a);
        if (entries.isEmpty())
            continue;
        // Skipped archives keep offset 0 and count 0.
        offsets[a] = at;
        counts[a] = quint32(entries.size());
        for (const QByteArray &e : entries)
            body += e;
        at = 896 + quint32(body.size());
    }
    return goldenArchiveHeader(device, clock, offsets, counts) + device.memory().left(640) + body;
}

} // namespace emu
