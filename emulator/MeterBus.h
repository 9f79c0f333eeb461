#pragma once
// A bus of up to ten QX-7M meters behind one transport: a TCP port (bare frames), a
// broker (frames in the controller envelope) or a pseudo-terminal (an RS-485 line).
// Each meter answers only frames with its own address, at its own baud (on the
// pseudo-terminal the line's baud, through the broker the envelope's baud index);
// a frame with "QRST" is answered by the first meter alone.
//
// Current values move with the meter's clock: a meter's values are those of the
// moment of its last clock reading (Control 0x03), so the values a poll reads after
// the clock follow from the time that poll read (value()). Faults apply per meter.
#include "emulator/EmuDevice.h"
#include "emulator/EmuListener.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <vector>

namespace emu {

struct CliConfig;

inline constexpr int BusMaxMeters = 10;

// One meter of the bus.
struct BusMeter
{
    Options options;                                  // number, seed, baud, tатм, clock start
    std::array<quint8, 4> formulas = {0x00, 0x11, 0x0F, 0xFF}; // codes of heat systems 1..4
};

// Faults of one meter. A cycle is a clock reading the meter received (answered or
// not): the monitoring reads the clock first in every cycle.
struct BusFaults
{
    bool silent = false;     // no answers at all
    int dropFrom = 0;        // no answers from the n-th clock reading on (0: never)...
    int dropUntil = 0;       // ...up to the one before this (0: for good)
    int delayMs = 0;         // every answer waits this long
    // Or the answers wait these in turn (ms, cycling), and the meter takes one
    // request at a time: an answer goes out that long after the later of its
    // request's coming and the answer before it going out.
    std::vector<int> delays;
    // The line delivers the n-th answer (counted from 1) a second time, once the meter's
    // next request came (0: never).
    int copyAt = 0;
};

class MeterBus : public EmuListener
{
    Q_OBJECT
public:
    explicit MeterBus(QObject *parent = nullptr);
    ~MeterBus() override;

    // Adds a meter; its index, or -1 when the bus is full or the number is taken.
    int addMeter(const BusMeter &meter);
    int meterCount() const { return int(m_meters.size()); }
    Device &device(int i);
    BusFaults &faults(int i);
    // Clock readings meter i received.
    int cycles(int i) const;
    // Requests meter i answered or left unanswered (its own frames only).
    int framesReceived(int i) const;
    // The time meter i's values are taken at now: its last clock reading (invalid
    // before the first one: then every request takes the clock's present second).
    QDateTime valueTime(int i) const;

    // Value `which` (0 the first float, 1 the second) of parameter param of heat
    // system `system` of a meter with this seed at meter time t.
    static float value(quint32 seed, int system, int param, int which, const QDateTime &t);

    // Transports: EmuListener's; the pseudo-terminal's line starts at 9600 baud.
    quint32 nodxId = 0; // broker: controller identifier that is served

Q_SIGNALS:
    void frameReceived(int meter, const QByteArray &frame);
    void answerSent(int meter, const QByteArray &answer);

protected:
    void linkBytes(Link &link, const QByteArray &bytes) override;
    void ptyBytes(const QByteArray &bytes) override;

private:
    struct Meter;
    // Answers the complete frames at the front of buffer; baud: the line's (0: any,
    // -1: none).
    void feed(QByteArray &buffer, int baud, const Send &send, const QByteArray &envelopeHead);
    void answer(int i, const QByteArray &frame, const Send &send, const QByteArray &envelopeHead);

    std::vector<std::unique_ptr<Meter>> m_meters;
    LineBuffer m_ptyLine;
    QElapsedTimer m_clock; // when late answers go out
};

// Options of meter-emulator that describe a bus (--bus and its per-meter options);
// set when the command line asked for one.
struct BusConfig
{
    bool wanted = false;
    std::vector<BusMeter> meters;
    std::vector<BusFaults> faults;
};
BusConfig &busConfig();
// Serves the bus of busConfig() on the transports of config; the program's exit code.
int runBus(const CliConfig &config);

} // namespace emu
