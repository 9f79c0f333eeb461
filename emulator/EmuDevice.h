#pragma once
// The emulated device itself, independent of the transport: its options, its state
// (configuration memory, flash chip, clock, baud, archives, data-transfer device
// memory) and the table of command handlers that answer a request frame.
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace emu {

enum class Model { QX7M, EVK, OldQX7, UPD };

// "qx7m", "evk", "qx7" (also "dr7"), "upd"; empty optional for another text.
std::optional<Model> modelFromName(const QString &name);
QString modelName(Model m);

struct Options
{
    Model model = Model::QX7M;
    QString number = QStringLiteral("12345678"); // meter number, up to 8 digits
    quint32 seed = 1;          // configuration memory, archive values, clock start
    int baud = 9600;           // serial and broker: answers only at this baud
    bool writeProtect = false; // memory writes answer 0xF0
    int oldType = 3;           // older QX-7: type byte (20 = DR-7 flow meter)
    int medium = 0;            // DR-7 (type 20): parameter 103, 0 air, 1 gas, 2 steam
    int updCapacity = 32;      // data-transfer device: 64, 32, 16, 8 (0: no capacity bit)
    QByteArray version;        // firmware text; empty: the model's default
    char modelChar = 'B';      // QX-7M model character (identify answer byte 11), a letter as meters report
    quint32 nodxId = 0;        // broker: controller identifier that is served
    int flashType = 5;         // QX-7M flash chip type code 4, 5 or 6
    bool hasTatm = true;       // QX-7M: parameter 21 (atmospheric temperature) present
    QDateTime clockStart;      // meter clock at start; invalid: from the seed
    int flashFaultPage = -1;   // QX-7M: page whose read-back differs from what was programmed
    // Runs at the end of the device's construction (command-line options of other
    // files use it to fill the device).
    std::function<void(class Device &)> prepare;
};

// Geometry of the flash chip by its type code.
struct FlashGeometry { int sectors; int pages; int pageSize; };
std::optional<FlashGeometry> flashGeometry(int typeCode);

class ArchiveStore; // emulator/EmuArchive.h

class Device
{
public:
    explicit Device(const Options &options);
    ~Device();

    const Options &options() const { return m_options; }
    Model model() const { return m_options.model; }
    // Family whose command table serves this device (ЭВК shares the QX-7M's).
    Model family() const;
    const std::array<quint8, 4> &address() const { return m_address; }
    QByteArray version() const;

    // Baud the device listens at now; a baud change or restart takes effect after
    // the answer that acknowledges it.
    int baud() const { return m_baud; }
    void setBaud(int baud) { m_baud = baud; }
    void setBaudAfterAnswer(int baud) { m_pendingBaud = baud; }
    void applyPending();

    // Clock (runs from the emulator's start).
    QDateTime clock() const;
    void setClock(const QDateTime &dt);

    // Configuration memory (QX-7M), 64 KiB, deterministic from the seed; 0..2511 a
    // configuration (emulator/EmuConfig.h).
    QByteArray &memory() { return m_memory; }
    // Observers of the memory write commands: called with the bytes a write changed.
    void onMemoryWritten(std::function<void(int addr, int n)> observer);
    void memoryWritten(int addr, int n);
    // Flash chip (QX-7M): page content, the chip's buffer.
    QByteArray flashPage(int page);
    void setFlashPage(int page, const QByteArray &data);
    QByteArray &flashBuffer() { return m_flashBuffer; }
    FlashGeometry flash() const;

    // Data-transfer device: 256 bytes of memory, pages of 528 bytes per sector.
    QByteArray &updMemory() { return m_updMemory; }
    QByteArray updPage(int sector, int page);
    void setUpdPage(int sector, int page, const QByteArray &data);
    void clearUpdSector(int sector);
    int &updSelectedSector() { return m_updSector; }
    int &updSelectedPage() { return m_updPage; }

    ArchiveStore &archives() { return *m_archives; }

    // QX-7M current values: formula code of heat system 0..3 (0xFF: none), the first
    // byte of its descriptor at memory 160 + 9j, and the value of a parameter (which 0:
    // first float, 1: second float).
    quint8 formulaCode(int system) const;
    void setFormulaCode(int system, quint8 code);
    float currentValue(int system, int param, int which) const;
    // Replaces a value made from the seed.
    void setCurrentValue(int system, int param, int which, float value);

    // Older QX-7 parameters: index 0..31 one byte, 32 and up a 4-byte float.
    QByteArray oldParam(int num) const;
    void setOldParam(int num, const QByteArray &value);

    // Free state for handlers registered from other files.
    QHash<QString, QVariant> &extra() { return m_extra; }

    // Answers one request frame (check word already checked, address already
    // matched). Returns the answer frame with its check word, or nothing (silence).
    std::optional<QByteArray> handle(const QByteArray &request);
    // Length of the request frame that begins with head (at least 5 bytes).
    int requestLength(const QByteArray &head) const;

private:
    Options m_options;
    std::array<quint8, 4> m_address{};
    int m_baud = 9600;
    int m_pendingBaud = 0;
    QDateTime m_clockBase;
    QElapsedTimer m_clockRun;
    QByteArray m_memory;
    QHash<int, QByteArray> m_flashPages;
    QByteArray m_flashBuffer;
    QByteArray m_updMemory;
    QHash<int, QByteArray> m_updPages;
    int m_updSector = 0;
    int m_updPage = 0;
    std::unique_ptr<ArchiveStore> m_archives;
    QList<std::function<void(int, int)>> m_memoryObservers;
    QHash<int, QByteArray> m_oldParams;
    QHash<int, float> m_currentValues;   // system * 256 + param * 2 + which
    QHash<QString, QVariant> m_extra;
};

// Answer under construction: len bytes, address and command echo filled in.
struct Answer
{
    QByteArray bytes;
    quint8 &operator[](int i) { return reinterpret_cast<quint8 &>(bytes[i]); }
    void putU16(int at, quint16 v);
    void putU32(int at, quint32 v);
    void putFloat(int at, float v);
    void put(int at, const QByteArray &data);
};
// A zeroed answer of len bytes with the request's address and command byte.
Answer makeAnswer(const QByteArray &request, int len);
// Check word (XOR, sum) over all bytes but the last two, stored in them.
void setCheckWord(QByteArray &frame);
bool checkWordOk(const QByteArray &frame);

// ---- command table ----
// A handler answers a request (returns the answer without its check word, which
// the device adds), or returns nothing to stay silent.
using Handler = std::function<std::optional<Answer>(Device &, const QByteArray &request)>;
// Length of the request frame from its first bytes (at least 5; 16 when absent).
using LengthFn = std::function<int(const QByteArray &head)>;

struct Command
{
    Handler handler;
    LengthFn length;
};

class CommandTable
{
public:
    static CommandTable &instance();
    // Key: the device family and the command byte, and for a handler of one
    // sub-command (byte 5: the data-transfer device's 0x7F commands, the QX-7M's
    // control sub-commands) that sub-command; it goes before the command's own.
    void add(Model family, quint8 code, Command command, int sub = -1);
    const Command *find(Model family, quint8 code, int sub = -1) const;

private:
    QHash<quint32, Command> m_commands;
};

// Registers handlers at start-up from any file of the emulator library:
//   QX_EMU_REGISTER(myCommands) { CommandTable::instance().add(...); }
#define QX_EMU_REGISTER(name)                                                   \
    static void qx_emu_register_##name();                                       \
    namespace {                                                                 \
    struct QxEmuRegistrar_##name { QxEmuRegistrar_##name() { qx_emu_register_##name(); } }; \
    const QxEmuRegistrar_##name qx_emu_registrar_##name;                        \
    }                                                                           \
    static void qx_emu_register_##name()

} // namespace emu
