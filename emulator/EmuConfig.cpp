/*
 * Builds the bytes of a meter's configuration memory and reads such memory from disk. A small
 * writer puts numbers, floats and BCD digits at fixed offsets of a byte array. The default image
 * uses it for the first 640 bytes; the seeded memory starts from words drawn from the seed, lays
 * that image over its beginning and then overwrites fields for eight slots and three heat systems.
 * The order matters, because a later write replaces an earlier one at the same offset.
 */
#include "emulator/EmuConfig.h"

#include "emulator/EmuSeed.h"

#include <QFile>

#include <cstring>

namespace emu {

namespace {

// Writes in place through a reference, so the array must outlive the writer and already have its
// full size.
class Image
{
public:
    explicit Image(QByteArray &bytes) : m_b(bytes) {}
    // Both ends are included: fill(16, 17, 0) writes two bytes.
    void fill(int from, int to, quint8 v)
    {
        for (int i = from; i <= to; ++i)
            m_b[i] = char(v);
    }
    void u8(int at, quint8 v) { m_b[at] = char(v); }
    void u16(int at, quint16 v)
    {
        m_b[at] = char(v);
        m_b[at + 1] = char(v >> 8);
    }
    void u32(int at, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_b[at + i] = char(v >> (8 * i));
    }
    // The bits go through an integer so that u32 stores them low byte first on any host: 1.0f is
    // 0x3F800000 and becomes 00 00 80 3F.
    void f32(int at, float f)
    {
        quint32 v;
        std::memcpy(&v, &f, 4);
        u32(at, v);
    }
    // Packed BCD, lowest digit pair first.
    void bcd(int at, quint32 number)
    {
        // Holds eight digits and drops higher ones: 12345678 is stored as 78 56 34 12.
        for (int i = 0; i < 4; ++i) {
            const quint32 r = number % 100;
            m_b[at + i] = char((r / 10) * 16 + r % 10);
            number /= 100;
        }
    }

private:
    QByteArray &m_b;
};

// The heat systems of the seeded configuration.
struct System
{
    quint8 code;
    int flow[3];       // flow channels G1..G3 (kind 0); -1 none
    int tSlots[4];     // temperature channels t1..t4 on channel 0 of these slots; -1 none
    int pSlots[3];     // pressure channels P1..P3
};
const System Systems[3] = {
    {0x00, {0, 1, 2}, {0, 1, 2, -1}, {0, 1, 2}},   // 1-1: supply, return, make-up
    {0x11, {3, 4, -1}, {3, 4, -1, -1}, {3, 4, -1}}, // 2-2: supply and return of a consumer
    {0x0F, {5, 6, 7}, {5, -1, -1, -1}, {5, -1, -1}}, // 1-16: three-channel flow meter
};

const float Diameters[] = {25, 32, 40, 50, 65, 80, 100};

// Both limits grow with the square of the diameter: 50 gives 35.325 here and 1.413 in gMin.
float gMax(float d) { return float(0.002826 * d * d * 5); }
float gMin(float d) { return float(0.002826 * d * d * 0.2); }

} // namespace

QByteArray defaultConfImage()
{
    // Offsets that no line below writes keep 0xFF.
    QByteArray b(ConfImageSize, char(0xFF));
    Image m(b);
    m.fill(16, 17, 0);
    m.u8(19, 2);
    m.fill(32, 63, 0);
    for (int i = 0; i < 8; ++i) {
        m.u16(64 + 2 * i, 0x0049);
        m.f32(128 + 4 * i, 1.0f);
    }
    static const quint8 desc[9] = {0xFF, 0x00, 0x00, 0x80, 0x40, 0x00, 0x01, 0x04, 0xFF};
    // Four 9-byte records at 160..195, one per system; the leading 0xFF means no formula.
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 9; ++k)
            m.u8(160 + 9 * j + k, desc[k]);
    m.fill(244, 247, 1);
    for (int j = 0; j < 4; ++j)
        m.u16(248 + 2 * j, 10);
    m.fill(268, 279, 16);
    m.fill(280, 283, 9);
    m.fill(284, 291, 5);
    m.fill(292, 303, 16);
    // Twelve entries are three channels by four systems, the grid seededConfMemory addresses as 8
    // * k + 2 * j.
    for (int i = 0; i < 12; ++i) {
        m.u16(304 + 2 * i, 1);
        m.u16(328 + 2 * i, 150);
    }
    for (int j = 0; j < 4; ++j)
        m.u16(400 + 2 * j, 2);
    for (int i = 0; i < 24; ++i)
        m.f32(416 + 4 * i, -1.0f);
    return b;
}

QByteArray seededConfMemory(quint32 seed)
{
    QByteArray b(ConfMemorySize, '\0');
    for (int i = 0; i < ConfMemorySize; i += 4) {
        // Each use of mix adds its own high constant to the index, which keeps the draws for
        // filler, diameters and serials on separate inputs.
        const quint32 v = mix(seed, 0x70000000u + quint32(i));
        for (int k = 0; k < 4; ++k)
            b[i + k] = char(v >> (8 * k));
    }
    // Has to come before the single writes below, which it would otherwise overwrite.
    b.replace(0, ConfImageSize, defaultConfImage());
    Image m(b);

    m.u8(1, 0x00);              // hourly and event archives on, no periphery
    m.u8(16, 8);                // highest slot in use + 1
    m.u8(17, 0xFF);             // slots 0..7 in use
    m.u8(18, 0xFF);             // Ta sensor built in
    m.u8(19, 1);                // 19200 baud to the data-transfer device
    m.f32(20, 1.0f);
    m.u8(24, 0x01);             // immersion sensors, "Индикация T3" on
    m.fill(25, 27, 0);
    m.bcd(28, 1);               // print adapter 00000001
    float slotD[8] = {};
    for (int j = 0; j < 3; ++j) {
        // One draw per system, so its flow channels share a diameter. The three flow lists
        // together cover slots 0..7, so no slot keeps 0.
        const float d = Diameters[mix(seed, 0x71000000u + quint32(j)) % std::size(Diameters)];
        for (int s : Systems[j].flow)
            if (s >= 0)
                slotD[s] = d;
    }
    for (int i = 0; i < 8; ++i) {
        // The sum lies in 10000000..99999998, so a serial has eight digits and fits the four BCD
        // bytes.
        m.bcd(32 + 4 * i, 10000000 + mix(seed, 0x72000000u + quint32(i)) % 89999999);
        m.u16(64 + 2 * i, 0x0049);
        m.f32(128 + 4 * i, 1.0f);
        // the slot's flow range in its record beyond the image
        m.f32(820 + 188 * i, gMin(slotD[i]));
        m.f32(824 + 188 * i, gMax(slotD[i]));
    }
    for (int j = 0; j < 3; ++j) {
        const System &sys = Systems[j];
        const int at = 160 + 9 * j;
        quint16 g = 0, p = 0;
        quint32 t = 0;
        for (int c = 0; c < 3; ++c) {
            // Five bits per flow channel and four per pressure channel; -1 leaves its bits zero.
            // System 1-1 gives g = 0 + (1 << 5) + (2 << 10) = 0x0820 and p = 0x0210.
            if (sys.flow[c] >= 0)
                g |= quint16(sys.flow[c] << (5 * c));
            if (sys.pSlots[c] >= 0)
                p |= quint16(sys.pSlots[c] << (4 * c));
        }
        for (int c = 0; c < 4; ++c)
            if (sys.tSlots[c] >= 0)
                t |= quint32(sys.tSlots[c]) << (5 * c);
        m.u8(at, sys.code);
        m.u16(at + 1, g);
        m.u16(at + 3, p);
        // Four channels of five bits fill bits 0..19, so the top byte stays zero.
        m.u32(at + 5, t);       // heat mode 0 in byte 8

        // Each system needs a first flow channel, because -1 would index outside slotD.
        const float d = slotD[sys.flow[0]];
        // Tables are laid out by channel k, then system j, with room for four systems per row: a
        // row is 16 bytes of floats, 8 of words or 4 of bytes. Column 3 keeps the default image's
        // values.
        for (int k = 0; k < 3; ++k) {
            const bool used = sys.flow[k] >= 0;
            m.f32(196 + 16 * k + 4 * j, k == 0 ? 1.0f : 0.0f);
            m.u8(256 + 4 * k + j, 0);
            m.u8(268 + 4 * k + j, 16);
            m.u8(280 + 4 * k + j, 1);
            m.u8(292 + 4 * k + j, 14);
            m.u16(304 + 8 * k + 2 * j, 1);
            m.u16(328 + 8 * k + 2 * j, 150);
            m.u16(352 + 8 * k + 2 * j, 5);
            m.u16(376 + 8 * k + 2 * j, 140);
            m.f32(416 + 16 * k + 4 * j, used ? gMax(d) : -1.0f);
            m.f32(464 + 16 * k + 4 * j, used ? gMin(d) : -1.0f);
            m.f32(528 + 16 * k + 4 * j, 52.4f);
            m.f32(576 + 16 * k + 4 * j, -1.0f);
        }
        m.u8(244 + j, 6);
        m.u16(248 + 2 * j, 5);
        m.u16(400 + 2 * j, 3);
        m.u16(408 + 2 * j, 0);
        m.f32(512 + 4 * j, d);
        m.f32(624 + 4 * j, 0.0f);
    }
    return b;
}

bool readConfFile(const QString &path, QByteArray &memory, QByteArray &version, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    // Asks for one byte more than the longest valid file, so a longer one fails the size test
    // without being read whole.
    const QByteArray all = f.read(ConfMemorySize + ConfVersionSize + 1);
    if (all.size() != ConfMemorySize && all.size() != ConfMemorySize + ConfVersionSize) {
        error = QStringLiteral("%1: a configuration file has %2 or %3 bytes")
                    .arg(path)
                    .arg(ConfMemorySize)
                    .arg(ConfMemorySize + ConfVersionSize);
        return false;
    }
    // Reached only after the size test, so a failed call leaves memory and version as they were.
    memory = all.left(ConfMemorySize);
    version = all.mid(ConfMemorySize);
    if (!version.isEmpty() && quint8(version.at(0)) == 0xFF)
        version.clear();
    return true;
}

} // namespace emu
