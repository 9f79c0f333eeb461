#include "emulator/EmuConfig.h"

#include "emulator/EmuCli.h"
#include "emulator/EmuDevice.h"

#include <QFile>
#include <QStringList>

#include <cstring>

namespace emu {

namespace {

class Image
{
public:
    explicit Image(QByteArray &bytes) : m_b(bytes) {}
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
    void f32(int at, float f)
    {
        quint32 v;
        std::memcpy(&v, &f, 4);
        u32(at, v);
    }
    // Packed BCD, lowest digit pair first.
    void bcd(int at, quint32 number)
    {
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

float gMax(float d) { return float(0.002826 * d * d * 5); }
float gMin(float d) { return float(0.002826 * d * d * 0.2); }

// The file a device's memory is written back into (Device::extra).
const QString kConfFile = QStringLiteral("conf.file");

void writeBack(Device &d)
{
    const QString path = d.extra().value(kConfFile).toString();
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadWrite))
        return;
    f.write(d.memory().left(ConfMemorySize));
}

} // namespace

QByteArray defaultConfImage()
{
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
        const quint32 v = Device::mix(seed, 0x70000000u + quint32(i));
        for (int k = 0; k < 4; ++k)
            b[i + k] = char(v >> (8 * k));
    }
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
        const float d = Diameters[Device::mix(seed, 0x71000000u + quint32(j)) % std::size(Diameters)];
        for (int s : Systems[j].flow)
            if (s >= 0)
                slotD[s] = d;
    }
    for (int i = 0; i < 8; ++i) {
        m.bcd(32 + 4 * i, 10000000 + Device::mix(seed, 0x72000000u + quint32(i)) % 89999999);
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
        m.u32(at + 5, t);       // heat mode 0 in byte 8

        const float d = slotD[sys.flow[0]];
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
    const QByteArray all = f.read(ConfMemorySize + ConfVersionSize + 1);
    if (all.size() != ConfMemorySize && all.size() != ConfMemorySize + ConfVersionSize) {
        error = QStringLiteral("%1: a configuration file has %2 or %3 bytes")
                    .arg(path)
                    .arg(ConfMemorySize)
                    .arg(ConfMemorySize + ConfVersionSize);
        return false;
    }
    memory = all.left(ConfMemorySize);
    version = all.mid(ConfMemorySize);
    if (!version.isEmpty() && quint8(version.at(0)) == 0xFF)
        version.clear();
    return true;
}

bool useConfFile(Device &d, const QString &path, QString &error)
{
    QByteArray memory, version;
    if (!readConfFile(path, memory, version, error))
        return false;
    d.memory().replace(0, ConfMemorySize, memory);
    const bool first = !d.extra().contains(kConfFile);
    d.extra().insert(kConfFile, path);
    if (first) {
        Device *self = &d; // the observer lives as long as the device
        d.onMemoryWritten([self](int, int) { writeBack(*self); });
    }
    return true;
}

namespace {

void addConfOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("conf-file"),
                      QStringLiteral("QX-7M configuration memory 0..2511 from a configuration file (2512 or 2518 "
                                     "bytes), written back into it after every memory write; its firmware text, "
                                     "unless --firmware is given, becomes the meter's."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("old-param"),
                      QStringLiteral("Older QX-7 parameters with chosen values, e.g. 5=7,68=12.5 (0..31 one byte, "
                                     "32 and up a float)."),
                      QStringLiteral("list")});
}

bool applyConfOptions(const QCommandLineParser &parser, CliConfig &config, QString &error)
{
    Options &o = config.options;
    if (parser.isSet(QStringLiteral("conf-file"))) {
        const QString path = parser.value(QStringLiteral("conf-file"));
        QByteArray memory, version;
        if (!readConfFile(path, memory, version, error)) {
            error = QStringLiteral("--conf-file: ") + error;
            return false;
        }
        if (!parser.isSet(QStringLiteral("firmware")) && !version.isEmpty())
            o.version = version;
        const std::function<void(Device &)> before = o.prepare;
        o.prepare = [before, path](Device &d) {
            if (before)
                before(d);
            QString ignored;
            useConfFile(d, path, ignored);
        };
    }
    if (parser.isSet(QStringLiteral("old-param"))) {
        QList<QPair<int, QByteArray>> values;
        for (const QString &part : parser.value(QStringLiteral("old-param")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList nv = part.split(QLatin1Char('='));
            bool okN = false, okV = false;
            const int n = nv.size() == 2 ? nv[0].trimmed().toInt(&okN) : -1;
            QByteArray bytes;
            if (okN && n >= 0 && n < 32) {
                const int v = nv[1].trimmed().toInt(&okV);
                okV = okV && v >= 0 && v <= 255;
                bytes = QByteArray(1, char(v));
            } else if (okN && n >= 32 && n <= 255) {
                const float v = nv[1].trimmed().toFloat(&okV);
                bytes = QByteArray(4, '\0');
                std::memcpy(bytes.data(), &v, 4);
            }
            if (!okN || !okV) {
                error = QStringLiteral("--old-param: expected number=value (a byte for 0..31, a float from 32), not %1")
                            .arg(part);
                return false;
            }
            values.append({n, bytes});
        }
        const std::function<void(Device &)> before = o.prepare;
        o.prepare = [before, values](Device &d) {
            if (before)
                before(d);
            for (const auto &[n, bytes] : values)
                d.setOldParam(n, bytes);
        };
    }
    return true;
}

struct ConfCliRegistrar
{
    ConfCliRegistrar() { addCliExtension({addConfOptions, applyConfOptions}); }
};
const ConfCliRegistrar confCliRegistrar;

} // namespace

} // namespace emu
