#pragma once
// Other makers' meters as the console meets them: a VIST (text commands ending in
// CR, a called session, a display with keys), a VKT-7 (frames behind FF FF with
// CRC-16/MODBUS: session start, service data, clock) and a TSRV on Modbus RTU
// (report slave id, clock registers, value registers). Their framing is not the QX
// family's: each meter cuts requests out of the byte stream itself.
//
// ForeignMeter takes the bytes that arrive and gives back the answers, with the
// faults applied; ForeignEmulator (ForeignLink.h) serves one on TCP, as a broker
// and on a pseudo-terminal, ModemEmulator (ForeignModem.h) behind a modem call.
#include "emulator/BusyMeter.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

namespace emu {

enum class ForeignKind { Vist, Vkt7, Tsrv };

// "vist", "vkt7", "tsrv"; false for another text.
bool parseForeignKind(const QString &text, ForeignKind &kind);

struct ForeignOptions
{
    ForeignKind kind = ForeignKind::Vkt7;
    // VIST: the number "CALL n" names; VKT-7: 0..99; TSRV: 1..247.
    quint32 address = 1;
    // The meter's clock at start (invalid: the PC's clock); it runs on from there.
    QDateTime clockStart;
    // TSRV: data bytes of the answer to the value registers (44 for the 22 registers
    // asked; 56 or more carry the volume flows too).
    int valueBytes = 44;
    QString maker = QStringLiteral("Теплоприбор");    // TSRV identification
    QString version = QStringLiteral("1.07");
    QByteArray serial = "00123456";                    // VKT-7 subscriber id, 8 characters
    quint8 vkt7Version = 0x23;                         // VKT-7 firmware 2.3
    quint32 nodxId = 0;                                // broker: the controller's identifier
    int baud = 9600;                                   // pseudo-terminal and broker rate
};

// Faults of the answers. A count is how many answers get it (-1: every one).
struct ForeignFaults
{
    int dropCount = 0;        // not answered at all
    int delayMs = 0;          // every answer waits this long...
    int delayCount = -1;      // ...this many of them, then in time again (-1: every one)
    // One request at a time (emulator/BusyMeter.h): an answer waits for the one
    // before it to go out, then its delay.
    bool busy = false;
    int badCrcCount = 0;      // the check bytes are wrong (VIST: the length byte)
    int shortCount = 0;       // a well-formed answer with only shortTo data bytes
    int shortTo = 2;
    int exceptionCount = 0;   // a Modbus exception answer instead (VKT-7, TSRV)
    quint8 exceptionCode = 0x02;
};

struct ForeignStats
{
    QList<QByteArray> requests;   // every complete request for this meter, as it came
    QList<QByteArray> answers;    // every answer as sent (after faults)
    int badFrames = 0;            // bytes dropped: bad check, another address, noise
};

class ForeignMeter
{
public:
    explicit ForeignMeter(const ForeignOptions &options = ForeignOptions());

    const ForeignOptions &options() const { return m_options; }
    ForeignFaults &faults() { return m_faults; }
    const ForeignStats &stats() const { return m_stats; }
    void resetStats() { m_stats = ForeignStats(); }

    // Bytes that arrived on a line; buffer is the line's own (partial requests wait
    // there). Returns the answers to the complete requests, in order.
    QList<QByteArray> feed(QByteArray &buffer);

    // The meter's clock now.
    QDateTime clock() const;

    // Milliseconds from now until the answer to a request that came now goes out
    // (the delay fault, behind the answers before it when the meter is busy).
    int answerIn();

    // VIST: the key codes received.
    QList<int> vistKeys() const { return m_keys; }
    // The screen's lines as the meter sends them (1251 text; bytes 2 and 11 are its
    // arrows).
    QList<QByteArray> vistScreenLines(int screen) const;

    // TSRV values as the meter holds them (big-endian singles in its registers).
    struct TsrvValues
    {
        float t1 = 70.5f, t2 = 45.25f, power1 = 1.25f, power2 = 0.75f;
        float mass1 = 12.5f, mass2 = 12.25f, volume1 = 12.75f, volume2 = 12.5f;
    };
    TsrvValues &tsrvValues() { return m_values; }

private:
    QByteArray answerVist(const QByteArray &line);
    QByteArray answerVkt7(const QByteArray &frame);
    QByteArray answerTsrv(const QByteArray &frame);
    QByteArray vistFrame(const QByteArray &head, const QByteArray &text) const;
    QByteArray exception(quint8 address, quint8 function, quint8 code) const;
    QByteArray applyFaults(const QByteArray &answer, bool modbus);
    bool cutVist(QByteArray &buffer, QByteArray &line);
    bool cutVkt7(QByteArray &buffer, QByteArray &frame);
    bool cutTsrv(QByteArray &buffer, QByteArray &frame);

    ForeignOptions m_options;
    ForeignFaults m_faults;
    ForeignStats m_stats;
    QElapsedTimer m_since;
    QDateTime m_clockStart;
    bool m_called = false;
    int m_screen = 0;
    QList<int> m_keys;
    bool m_vktOpen = false;
    TsrvValues m_values;
    BusyMeter m_busy;
};

// CRC-16/MODBUS appended low byte first (the emulator's own, independent of the
// programs' code).
QByteArray withModbusCrc(const QByteArray &frame);
bool modbusCrcOk(const QByteArray &frame);

} // namespace emu
