#pragma once
// Meter emulator: a QX-7M (or its ЭВК variant), an older QX-7 / DR-7 or the
// data-transfer device, served over TCP (bare frames), as a broker (frames inside
// the controller envelope with CRC-16/MODBUS) and on a pseudo-terminal.
//
// MeterEmulator is a QObject that lives on the thread that created it (a test's
// event loop works: the program's exchanges pump that loop while they wait).
// EmulatorThread runs one on a thread of its own instead.
//
// Extending: command handlers are looked up in a table (emulator/EmuDevice.h,
// emu::CommandTable) that other files register into at start-up.
#include "emulator/BusyMeter.h"
#include "emulator/EmuDevice.h"
#include "emulator/EmuListener.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace emu {

// Faults applied to the answers (not to what the device does with a request).
struct Faults
{
    int onlyCommand = -1;      // apply only to requests with this command byte (-1: all)
    quint8 errorStatus = 0;    // status put in answer byte 4 (0: none), e.g. 0xFF, 0xFE
    int errorCount = 0;        // answers that get it (-1: every one)
    int dropCount = 0;         // answers not sent at all (-1: every one)
    int delayMs = 0;           // every answer waits this long before it goes out...
    int delayFrom = 0;         // ...from the n-th answer on (counted from 1; 0 or 1: all)...
    int delayCount = -1;       // ...for this many answers, then in time again (-1: every one)
    // One request at a time (emulator/BusyMeter.h): an answer waits for the one
    // before it to go out, then its delay.
    bool busy = false;
    int splitAt = 0;           // answers go out as splitAt bytes, then the rest...
    int splitGapMs = 20;       // ...after this pause
    int corruptCount = 0;      // answers with a wrong check word (-1: every one)
    int truncateTo = 0;        // answers cut to this many bytes (0: whole)
    QByteArray trailing;       // bytes sent after every answer (garbage)
    bool closeAfterRequest = false; // TCP/broker: close the connection instead of answering
    // What the line between the link and the meter does besides. Each hits the n-th
    // request or answer of this meter (counted from 1; 0: none) and, with its "every",
    // each such later one (0: only the first).
    int copyAt = 0;            // the answer comes a second time, after the next request came
    int copyEvery = 0;         //   (a modem or broker that repeats a frame)
    int loseAt = 0;            // the request is lost on the way: the meter never has it
    int loseEvery = 0;
    int dropAt = 0;            // the answer is lost on the way (the meter made it; counted
    int dropEvery = 0;         //   among the answers made, the lost ones too)
    int strayAt = 0;           // before the answer the line brings strayBytes, or (empty)
    int strayEvery = 0;        //   the same answer of another meter (address byte 0 + 1)
    QByteArray strayBytes;
    int foreignAt = 0;         // the answer comes with another meter's address instead of
    int foreignEvery = 0;      //   this one's (address byte 0 + 1, its check word right)
};

struct Stats
{
    int framesReceived = 0;   // good frames for this meter
    QHash<quint8, int> commands;   // of those, by command byte (byte 4), counted as they came
    int answersSent = 0;
    int answersWritten = 0;   // of those, written out whole (a late one once its delay ran)
    qint64 bytesWritten = 0;  // bytes of those written out so far, as they went on the line
    int badFrames = 0;        // dropped: wrong check word, stray bytes
    QByteArray lastRequest;   // the last good frame on the line (also one for another meter)
    QByteArray lastEnvelope;  // broker: the last whole envelope received, as it came
    QByteArray lastAnswer;    // the last answer as sent (after faults)
    int requestsLost = 0;     // requests for this meter the line lost (not in framesReceived)
    int copiesWritten = 0;    // answers the line delivered a second time
    int straysWritten = 0;    // other meters' answers and noise the line brought
};

class MeterEmulator : public EmuListener
{
    Q_OBJECT
public:
    explicit MeterEmulator(const Options &options = Options(), QObject *parent = nullptr);
    ~MeterEmulator() override;

    // Transports (EmuListener): the pseudo-terminal answers only when its slave is
    // set to the device's baud, the broker only at the envelope's baud.

    Device &device() { return *m_device; }
    Faults &faults() { return m_faults; }
    const Stats &stats() const { return m_stats; }
    void resetStats()
    {
        m_stats = Stats();
        m_requests = 0;
    }

Q_SIGNALS:
    void frameReceived(const QByteArray &frame);
    void answerSent(const QByteArray &answer);

protected:
    void linkBytes(Link &link, const QByteArray &bytes) override;
    void ptyBytes(const QByteArray &bytes) override;
    int ptyStartBaud() const override;

private:
    void feedFrames(QByteArray &buffer, const Send &send, const std::function<void()> &closeLink);
    void handleBroker(Link &link);
    void deliver(const QByteArray &answer, const Send &send, bool faulty);
    // A copy the line still owes: it goes out once the next request came.
    void sendCopy();
    // A busy meter's answers go out in the order it took their requests, each at its
    // moment (timers of equal or near moments alone could swap them).
    void queueOut(int waitMs, std::function<void()> send);
    void pumpOut();
    // Broker: wraps an answer into its envelope before faults split it.
    std::function<QByteArray(const QByteArray &)> m_wrap;

    std::unique_ptr<Device> m_device;
    Faults m_faults;
    BusyMeter m_busy;
    Stats m_stats;
    LineBuffer m_ptyLine;
    int m_requests = 0;        // requests for this meter on the line, lost ones too
    int m_framesSeen = 0;      // good frames on the line, for any meter
    int m_answersMade = 0;     // answers the meter made under the faults, lost ones too
    QByteArray m_copy;         // the copy owed, and where it goes
    Send m_copySend;
    struct Out
    {
        qint64 due = 0;   // on m_outClock
        std::function<void()> send;
    };
    std::deque<Out> m_out;     // a busy meter's answers still to go, in order
    QElapsedTimer m_outClock;
    QTimer *m_outTimer = nullptr;
};

// One emulator on a thread of its own. start() returns once the transports are
// open; setup runs on the emulator's thread before that (open transports there).
class EmulatorThread
{
public:
    EmulatorThread();
    ~EmulatorThread();
    bool start(const Options &options, const std::function<bool(MeterEmulator &)> &setup);
    void stop();
    // Runs fn on the emulator's thread and waits for it.
    void call(const std::function<void(MeterEmulator &)> &fn);
    MeterEmulator *emulator() { return m_emu; }

private:
    QThread m_thread;
    MeterEmulator *m_emu = nullptr;
};

} // namespace emu
