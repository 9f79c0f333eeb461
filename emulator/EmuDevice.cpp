/*
 * Holds the state of one emulated device and answers its requests. Construction fills the memory
 * from the seed, lays the configuration over its start, sets up clock and archives, and runs the
 * prepare hook last. Parameters, current values and flash pages are looked up among written values
 * first and otherwise computed from the seed, so unwritten data is repeatable without being
 * stored. A request is matched to a command by family, code and sub-code; its handler builds an
 * answer, and handle adds the check bytes at the end.
 */
#include "emulator/EmuDevice.h"

#include "common/Bcd.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuConfig.h"
#include "emulator/EmuSeed.h"

#include <cstring>

namespace emu {

namespace {

QByteArray singleBytes(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The console's parameters of an older QX-7 calculator at start: near the factory
// values (parameter 115 is 1.9e-5), parameter 28 with the shunting bit, the monitor
// limits; empty for a parameter without one and for a DR-7 flow meter (type 20).
QByteArray qx7ParamDefault(const Options &o, int num)
{
    if (o.model != Model::OldQX7)
        return QByteArray();
    // Tested ahead of the type check, so type 20 gets this byte too.
    if (num == 28)
        return QByteArray(1, char(0x80));   // shunting control on
    if (o.oldType == 20)
        return QByteArray();   // a DR-7 flow meter keeps the seeded values
    // monitor limits: P1..P3 in atm, t1, t2, tx in °C, G1..G3 in t/h
    static const struct { int num; float value; } limits[] = {
        {35, 0.5f},  {36, 16.0f}, {42, 0.5f},  {43, 16.0f}, {49, 0.5f},  {50, 16.0f},
        {56, 5.0f},  {57, 150.0f}, {60, 5.0f}, {61, 150.0f}, {64, 0.0f}, {65, 40.0f},
        {68, 0.25f}, {70, 50.0f}, {73, 0.25f}, {75, 50.0f}, {89, 50.0f}};
    for (const auto &l : limits)
        if (l.num == num)
            return singleBytes(l.value);
    // a calculator set up near its factory values, a few of them changed
    static const struct { int num; quint8 value; } bytes[] = {
        {1, 0}, {2, 192}, {3, 255}, {4, 255}, {5, 255}, {6, 255}, {26, 2}, {27, 2}, {29, 0}, {30, 30}, {31, 6}};
    for (const auto &b : bytes)
        if (b.num == num)
            return QByteArray(1, char(b.value));
    static const struct { int num; float value; } floats[] = {
        {32, 3.0f}, {33, 6.0f}, {34, 12.0f}, {35, -0.9f}, {36, 20.0f}, {37, 0.0f}, {38, 50.9858f},
        {39, -4.07886f}, {40, 9.0f}, {41, 9.0f}, {42, -0.9f}, {43, 20.0f}, {44, 0.0f}, {45, 50.9858f},
        {46, -4.07886f}, {47, 9.0f}, {48, 9.0f}, {49, -0.9f}, {50, 20.0f}, {51, 0.0f}, {52, 50.9858f},
        {53, -4.07886f}, {54, 20.0f}, {55, 150.0f}, {56, 1.0f}, {57, 160.0f}, {58, 1.0f}, {59, 150.0f},
        {60, 1.0f}, {61, 150.0f}, {62, 5.0f}, {63, 160.0f}, {64, 1.0f}, {65, 160.0f}, {66, 0.0f}, {67, 0.0f},
        {68, 0.1f}, {69, 0.2f}, {70, 60.0f}, {71, 0.0f}, {72, 0.0f}, {73, 0.1f}, {74, 0.2f}, {75, 60.0f},
        {76, 1.0f}, {77, 149.87f}, {78, 0.0125f}, {79, 0.0f}, {80, 0.0f}, {81, 10.0f}, {82, 1.02f},
        {83, 13.58f}, {84, 150.0f}, {85, 1.0f}, {86, 150.0f}, {87, 1.0f}, {88, 150.0f}, {89, 60.0f},
        {90, 60.0f}, {91, 735.57f}, {92, 735.57f}, {93, 630.0f}, {94, 800.0f}, {95, 0.0f}, {96, 3125.0f},
        {97, -250.0f}, {98, 5.0f}, {99, 0.0f}, {100, 0.0f}, {101, 0.0f}, {102, 0.0f}, {104, 1000.0f},
        {105, 300.0f}, {106, 40.0f}, {107, 1.0f}, {108, 38.0f}, {109, 38.8f}, {110, 735.57f}, {111, 1.0f},
        {112, 0.5f}, {113, 0.000003f}, {114, 50.0f}, {115, 0.000019f}, {116, 1.0f}, {117, 10.0f}
    };
    for (const auto &f : floats)
        if (f.num == num)
            return singleBytes(f.value);
    // Empty tells oldParam to go on to its own values, as for 7..25 and 103.
    return QByteArray();
}

} // namespace

// Case and outer spaces do not matter. The QX-7 and DR-7 names give the same model; the type
// number in the options tells them apart.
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

// Each name is one modelFromName accepts, though "dr7" comes back as "qx7".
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

Device::Device(const Options &options) : m_options(options)
{
    // A number that cannot be converted leaves the address at its initial value.
    if (const auto a = common::numberToBcd4(options.number))
        m_address = *a;
    m_baud = options.baud;
    // Without a given start the clock depends on the seed: seed 5 adds 5 hours and 1234 seconds to
    // noon, giving 17:20:34.
    m_clockBase = options.clockStart.isValid()
                      ? options.clockStart
                      : QDateTime(QDate(2016, 8, 5), QTime(12, 0, 0)).addSecs(qint64(options.seed % 1000) * 3600 + 1234);
    // Must be running before clock() is used below.
    m_clockRun.start();

    m_memory.resize(0x10000);
    for (int i = 0; i < m_memory.size(); i += 4) {
        const quint32 v = mix(options.seed, quint32(i));
        for (int k = 0; k < 4; ++k)
            m_memory[i + k] = char(v >> (8 * k));
    }
    // Replaces equal lengths, so the memory stays 0x10000 bytes.
    m_memory.replace(0, ConfMemorySize, seededConfMemory(options.seed));
    m_flashBuffer = QByteArray(528, char(0xFF));

    m_updMemory = QByteArray(256, char(0xFF));

    const QDateTime now = clock();
    // Cut to the full hour, the time the archive store gets as its newest hour.
    const QDateTime newestHour(now.date(), QTime(now.time().hour(), 0, 0));
    m_archives = std::make_unique<ArchiveStore>(options.seed, newestHour);
    // Last, so the hook meets a complete device and its changes override the seeded content.
    if (options.prepare)
        options.prepare(*this);
}

quint8 Device::formulaCode(int system) const
{
    // The first byte of the 9-byte system record that seededConfMemory writes. A system outside
    // 0..3 reads as 0xFF, the code for no formula.
    return (system >= 0 && system < 4) ? quint8(m_memory.at(160 + 9 * system)) : 0xFF;
}

// Changes the byte only; observers hear of a change through memoryWritten.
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
    // Calls observers in the order they were added. An observer must not add another one here, as
    // that would change the list during the loop.
    for (const auto &o : std::as_const(m_memoryObservers))
        o(addr, n);
}

float Device::currentValue(int system, int param, int which) const
{
    // The key must match setCurrentValue. It is unique while which is 0 or 1 and param is below
    // 128.
    if (auto it = m_currentValues.constFind(system * 256 + param * 2 + which); it != m_currentValues.constEnd())
        return *it;
    const quint32 r = mix(m_options.seed, 0x40000000u + quint32(system * 256 + param * 2 + which));
    // The value shows where it came from: system 1, parameter 3 gives 203 plus a fraction below 1.
    return float(system + 1) * 100.0f + float(param) + float(r % 1000) / 1000.0f;
}

void Device::setCurrentValue(int system, int param, int which, float value)
{
    m_currentValues.insert(system * 256 + param * 2 + which, value);
}

// The first source that has a value wins: a written value, the type number for parameter 0, the
// default table, then the seed. Numbers below 32 are one byte, the others a four-byte float.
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
    // Seeded floats lie in 0.00..999.99; 103 is the medium from the options.
    return singleBytes(num == 103 ? float(m_options.medium)
                                  : float(mix(m_options.seed, 0x60000000u + quint32(num)) % 100000) / 100.0f);
}

// Stored as given, so the caller supplies one byte below 32 and four bytes from 32 up.
void Device::setOldParam(int num, const QByteArray &value)
{
    m_oldParams.insert(num, value);
}

// Defined here because the unique_ptr needs the full ArchiveStore type to delete it.
Device::~Device() = default;

// An EVK uses the QX7M commands; version() still tells the two apart.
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
    // Zero means nothing is pending, so a repeated call changes nothing.
    if (m_pendingBaud > 0) {
        m_baud = m_pendingBaud;
        m_pendingBaud = 0;
    }
}

QDateTime Device::clock() const
{
    // Start time plus elapsed time, so the clock advances without a timer.
    return m_clockBase.addMSecs(m_clockRun.elapsed());
}

void Device::setClock(const QDateTime &dt)
{
    m_clockBase = dt;
    // Without the restart, the time already elapsed would be added to the new base.
    m_clockRun.restart();
}

FlashGeometry Device::flash() const
{
    // An unknown type code falls back to the geometry of code 5.
    return flashGeometry(m_options.flashType).value_or(FlashGeometry{16, 4096, 528});
}

QByteArray Device::flashPage(int page)
{
    auto it = m_flashPages.constFind(page);
    if (it != m_flashPages.constEnd())
        return *it;
    const int size = flash().pageSize;
    QByteArray p(size, '\0');
    // Each page has 1024 index values to itself, more than the largest page of 528 bytes, so pages
    // do not share inputs. The changed seed keeps them apart from the memory fill.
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
    // A page never written, or cleared with its sector, reads as erased flash.
    return QByteArray(528, char(0xFF));
}

void Device::setUpdPage(int sector, int page, const QByteArray &data)
{
    // Stored pages are exactly 528 bytes: longer data is cut, shorter data padded with 0xFF.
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

// Bytes 0..3 are the address, byte 4 the code and byte 5 a possible sub-code. With fewer than five
// bytes, or no length rule for the command, the answer is 16.
int Device::requestLength(const QByteArray &head) const
{
    if (head.size() < 5)
        return 16;
    const quint8 code = quint8(head[4]);
    const int sub = head.size() > 5 ? quint8(head[5]) : -1;
    const Command *c = CommandTable::instance().find(family(), code, sub);
    // A command registered for the exact sub-code goes first; one registered without a sub-code
    // catches the rest. handle() uses the same order, so both pick the same command.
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
    // A handler can also choose silence by returning nothing.
    std::optional<Answer> a = c->handler(*this, request);
    if (!a)
        return std::nullopt;
    // Has to be the last change, since the check bytes cover everything before them.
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
    // The last two bytes are kept for the check word: in a 20-byte answer, data put at 16 is cut
    // to two bytes. A position past the room gives n <= 0 and copies nothing.
    const int n = qMin(data.size(), bytes.size() - 2 - at);
    if (n > 0)
        std::memcpy(bytes.data() + at, data.constData(), size_t(n));
}

// Starts the answer with the request's address and code, the rest zero. len counts the two check
// bytes and must be at least 5 for the copy.
Answer makeAnswer(const QByteArray &request, int len)
{
    Answer a;
    a.bytes = QByteArray(len, '\0');
    if (request.size() >= 5)
        std::memcpy(a.bytes.data(), request.constData(), 5);
    return a;
}

// The last two bytes become the XOR and the sum modulo 256 of all bytes before them: 01 02 03
// gives 00 and 06. A frame under three bytes is left alone.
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

// Must compute exactly as setCheckWord does; a frame under three bytes fails.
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
    // Built on first use, so static initialisers in other files can add commands in any order.
    static CommandTable table;
    return table;
}

namespace {
quint32 key(Model family, quint8 code, int sub)
{
    // Bit 24 marks "no sub-code" and keeps it apart from sub-code 0xFF: for family 0 and code 3
    // the keys are 0x010003FF and 0x000003FF.
    return (quint32(family) << 16) | (quint32(code) << 8) | quint32(sub < 0 ? 0xFF : (sub & 0xFF))
           | (sub < 0 ? 0x01000000u : 0u);
}
} // namespace

void CommandTable::add(Model family, quint8 code, Command command, int sub)
{
    // A second command under the same key replaces the first.
    m_commands.insert(key(family, code, sub), std::move(command));
}

const Command *CommandTable::find(Model family, quint8 code, int sub) const
{
    auto it = m_commands.constFind(key(family, code, sub));
    // Points into the table, so the result is to be used only while no command is being added.
    return it == m_commands.constEnd() ? nullptr : &*it;
}

} // namespace emu
