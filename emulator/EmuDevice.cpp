#include "emulator/EmuDevice.h"

#include "common/Bcd.h"
#include "emulator/EmuArchive.h"
#include "emulator/PanelQX7.h"
#include "emulator/EmuConfig.h"

#include <cstring>

namespace emu {

std::optional<Model> modelFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("qx7m") || n == QLatin1String("qx-7m"))
        return Model::QX7M;
    if (n == QLatin1String("evk"))
        return Model::EVK;
    if (n == QLatin1String("qx7") || n == QLatin1String("qx-7") || n == QLatin1String("dr7")
        || n == QLatin1String("dr-7"))
        return Model::OldQX7;
    if (n == QLatin1String("upd"))
        return Model::UPD;
    return std::nullopt;
}

QString modelName(Model m)
{
    switch (m) {
    case Model::QX7M: return QStringLiteral("qx7m");
    case Model::EVK: return QStringLiteral("evk");
    case Model::OldQX7: return QStringLiteral("qx7");
    case Model::UPD: return QStringLiteral("upd");
    }
    return QString();
}

std::optional<FlashGeometry> flashGeometry(int typeCode)
{
    switch (typeCode) {
    case 4: return FlashGeometry{8, 4096, 264};
    case 5: return FlashGeometry{16, 4096, 528};
    case 6: return FlashGeometry{32, 8192, 528};
    default: return std::nullopt;
    }
}

quint32 Device::mix(quint32 seed, quint32 salt)
{
    // splitmix-style scrambling: the same seed and salt always give the same value.
    quint64 z = (quint64(seed) << 32 | salt) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return quint32(z ^ (z >> 31));
}

Device::Device(const Options &options) : m_options(options)
{
    if (const auto a = common::numberToBcd4(options.number))
        m_address = *a;
    m_baud = options.baud;
    m_clockBase = options.clockStart.isValid()
                      ? options.clockStart
                      : QDateTime(QDate(2016, 8, 5), QTime(12, 0, 0)).addSecs(qint64(options.seed % 1000) * 3600 + 1234);
    m_clockRun.start();

    m_memory.resize(0x10000);
    for (int i = 0; i < m_memory.size(); i += 4) {
        const quint32 v = mix(options.seed, quint32(i));
        for (int k = 0; k < 4; ++k)
            m_memory[i + k] = char(v >> (8 * k));
    }
    m_memory.replace(0, ConfMemorySize, seededConfMemory(options.seed));
    m_flashBuffer = QByteArray(528, char(0xFF));

    m_updMemory = QByteArray(256, char(0xFF));

    const QDateTime now = clock();
    const QDateTime newestHour(now.date(), QTime(now.time().hour(), 0, 0));
    m_archives = std::make_unique<ArchiveStore>(options.seed, newestHour);
    if (options.prepare)
        options.prepare(*this);
}

quint8 Device::formulaCode(int system) const
{
    return (system >= 0 && system < 4) ? quint8(m_memory.at(160 + 9 * system)) : 0xFF;
}

void Device::setFormulaCode(int system, quint8 code)
{
    if (system >= 0 && system < 4)
        m_memory[160 + 9 * system] = char(code);
}

void Device::onMemoryWritten(std::function<void(int addr, int n)> observer)
{
    m_memoryObservers.append(std::move(observer));
}

void Device::memoryWritten(int addr, int n)
{
    for (const auto &o : std::as_const(m_memoryObservers))
        o(addr, n);
}

float Device::currentValue(int system, int param, int which) const
{
    if (auto it = m_currentValues.constFind(system * 256 + param * 2 + which); it != m_currentValues.constEnd())
        return *it;
    const quint32 r = mix(m_options.seed, 0x40000000u + quint32(system * 256 + param * 2 + which));
    return float(system + 1) * 100.0f + float(param) + float(r % 1000) / 1000.0f;
}

void Device::setCurrentValue(int system, int param, int which, float value)
{
    m_currentValues.insert(system * 256 + param * 2 + which, value);
}

QByteArray Device::oldParam(int num) const
{
    auto it = m_oldParams.constFind(num);
    if (it != m_oldParams.constEnd())
        return *it;
    if (num == 0)
        return QByteArray(1, char(m_options.oldType));
    if (QByteArray v = qx7ParamDefault(m_options, num); !v.isEmpty())
        return v;
    if (num < 32)
        return QByteArray(1, char(mix(m_options.seed, 0x60000000u + quint32(num)) & 0xFF));
    float v = num == 103 ? float(m_options.medium)
                         : float(mix(m_options.seed, 0x60000000u + quint32(num)) % 100000) / 100.0f;
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

void Device::setOldParam(int num, const QByteArray &value)
{
    m_oldParams.insert(num, value);
}

Device::~Device() = default;

Model Device::family() const
{
    return m_options.model == Model::EVK ? Model::QX7M : m_options.model;
}

QByteArray Device::version() const
{
    if (!m_options.version.isEmpty())
        return m_options.version;
    switch (m_options.model) {
    case Model::QX7M: return QByteArrayLiteral("01.015");
    case Model::EVK: return QByteArrayLiteral("02.007");
    case Model::OldQX7: return QByteArrayLiteral("03.05");
    case Model::UPD: return QByteArrayLiteral("01.02");
    }
    return QByteArray();
}

void Device::applyPending()
{
    if (m_pendingBaud > 0) {
        m_baud = m_pendingBaud;
        m_pendingBaud = 0;
    }
}

QDateTime Device::clock() const
{
    return m_clockBase.addMSecs(m_clockRun.elapsed());
}

void Device::setClock(const QDateTime &dt)
{
    m_clockBase = dt;
    m_clockRun.restart();
}

FlashGeometry Device::flash() const
{
    return flashGeometry(m_options.flashType).value_or(FlashGeometry{16, 4096, 528});
}

QByteArray Device::flashPage(int page)
{
    auto it = m_flashPages.constFind(page);
    if (it != m_flashPages.constEnd())
        return *it;
    const int size = flash().pageSize;
    QByteArray p(size, '\0');
    for (int i = 0; i < size; ++i)
        p[i] = char(mix(m_options.seed ^ 0x5A5A0000u, quint32(page) * 1024u + quint32(i)));
    return p;
}

void Device::setFlashPage(int page, const QByteArray &data)
{
    m_flashPages.insert(page, data);
}

QByteArray Device::updPage(int sector, int page)
{
    auto it = m_updPages.constFind(sector * 256 + page);
    if (it != m_updPages.constEnd())
        return *it;
    return QByteArray(528, char(0xFF));
}

void Device::setUpdPage(int sector, int page, const QByteArray &data)
{
    QByteArray p = data.left(528);
    if (p.size() < 528)
        p.append(QByteArray(528 - p.size(), char(0xFF)));
    m_updPages.insert(sector * 256 + page, p);
}

void Device::clearUpdSector(int sector)
{
    for (int page = 0; page < 256; ++page)
        m_updPages.remove(sector * 256 + page);
}

int Device::requestLength(const QByteArray &head) const
{
    if (head.size() < 5)
        return 16;
    const quint8 code = quint8(head[4]);
    const int sub = head.size() > 5 ? quint8(head[5]) : -1;
    const Command *c = CommandTable::instance().find(family(), code, sub);
    if (!c && sub >= 0)
        c = CommandTable::instance().find(family(), code, -1);
    if (c && c->length)
        return c->length(head);
    return 16;
}

std::optional<QByteArray> Device::handle(const QByteArray &request)
{
    if (request.size() < 5)
        return std::nullopt;
    const quint8 code = quint8(request[4]);
    const int sub = request.size() > 5 ? quint8(request[5]) : -1;
    const Command *c = CommandTable::instance().find(family(), code, sub);
    if (!c && sub >= 0)
        c = CommandTable::instance().find(family(), code, -1);
    if (!c || !c->handler)
        return std::nullopt; // unknown command: the meter stays silent
    std::optional<Answer> a = c->handler(*this, request);
    if (!a)
        return std::nullopt;
    setCheckWord(a->bytes);
    return a->bytes;
}

void Answer::putU16(int at, quint16 v)
{
    (*this)[at] = quint8(v);
    (*this)[at + 1] = quint8(v >> 8);
}

void Answer::putU32(int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        (*this)[at + i] = quint8(v >> (8 * i));
}

void Answer::putFloat(int at, float v)
{
    quint32 u;
    std::memcpy(&u, &v, 4);
    putU32(at, u);
}

void Answer::put(int at, const QByteArray &data)
{
    const int n = qMin(data.size(), bytes.size() - 2 - at);
    if (n > 0)
        std::memcpy(bytes.data() + at, data.constData(), size_t(n));
}

Answer makeAnswer(const QByteArray &request, int len)
{
    Answer a;
    a.bytes = QByteArray(len, '\0');
    if (request.size() >= 5)
        std::memcpy(a.bytes.data(), request.constData(), 5);
    return a;
}

void setCheckWord(QByteArray &frame)
{
    const int n = frame.size() - 2;
    if (n < 1)
        return;
    quint8 x = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        x ^= quint8(frame[i]);
        s = quint8(s + quint8(frame[i]));
    }
    frame[n] = char(x);
    frame[n + 1] = char(s);
}

bool checkWordOk(const QByteArray &frame)
{
    const int n = frame.size() - 2;
    if (n < 1)
        return false;
    quint8 x = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        x ^= quint8(frame[i]);
        s = quint8(s + quint8(frame[i]));
    }
    return quint8(frame[n]) == x && quint8(frame[n + 1]) == s;
}

CommandTable &CommandTable::instance()
{
    static CommandTable table;
    return table;
}

namespace {
quint32 key(Model family, quint8 code, int sub)
{
    return (quint32(family) << 16) | (quint32(code) << 8) | quint32(sub < 0 ? 0xFF : (sub & 0xFF))
           | (sub < 0 ? 0x01000000u : 0u);
}
} // namespace

void CommandTable::add(Model family, quint8 code, Command command, int sub)
{
    m_commands.insert(key(family, code, sub), std::move(command));
}

const Command *CommandTable::find(Model family, quint8 code, int sub) const
{
    auto it = m_commands.constFind(key(family, code, sub));
    return it == m_commands.constEnd() ? nullptr : &*it;
}

} // namespace emu
