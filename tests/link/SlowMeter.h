#pragma once
// An emulated meter that answers every request late by a table of delays, taking one
// request at a time as a slow meter does: answer i goes out at the later of the
// moment request i came and the moment answer i-1 went, plus the i-th delay of the
// table (cycling). Frames are counted as they reach the meter (frameReceived comes
// when a frame's bytes are in), per command and per request, so that a test sees
// every frame the meter got, also those whose answer never counted.
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "tests/common/AnswersOut.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTest>

#include <algorithm>

namespace linktest {

class SlowMeter : public QObject
{
public:
    // delays: ms of the answers in turn; empty: every answer at once.
    SlowMeter(emu::MeterEmulator &meter, QList<int> delays = {}) : m_meter(meter), m_delays(std::move(delays))
    {
        m_clock.start();
        connect(&meter, &emu::MeterEmulator::frameReceived, this, [this](const QByteArray &f) { arrived(f); });
    }
    void setDelays(QList<int> delays)
    {
        m_delays = std::move(delays);
        m_next = 0;
    }
    // The meter answers nothing from now on (an empty table: in time again).
    void silence(bool on) { m_meter.faults().dropCount = on ? -1 : 0; }

    // Frames that reached the meter, in order.
    const QList<QByteArray> &frames() const { return m_frames; }
    // How often the very frame came.
    int timesOf(const QByteArray &frame) const { return m_times.value(frame); }
    // Frames with command code `code` (byte 4) and, with sub >= 0, byte 5 `sub`.
    int countOf(quint8 code, int sub = -1) const
    {
        return int(std::count_if(m_frames.cbegin(), m_frames.cend(), [&](const QByteArray &f) {
            return quint8(f[4]) == code && (sub < 0 || quint8(f[5]) == sub);
        }));
    }
    // The largest number of times any frame of command `code` came.
    int mostOf(quint8 code) const
    {
        int most = 0;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            if (quint8(it.key()[4]) == code)
                most = std::max(most, it.value());
        return most;
    }
    void clearCounts()
    {
        m_frames.clear();
        m_times.clear();
    }

private:
    void arrived(const QByteArray &f)
    {
        m_frames << f;
        ++m_times[f];
        emu::Faults &faults = m_meter.faults();
        faults.delayFrom = 0;
        if (m_delays.isEmpty()) {
            faults.delayMs = 0;
            return;
        }
        const qint64 now = m_clock.elapsed();
        const qint64 out = std::max(now, m_lastOut + 1) + m_delays.at(m_next++ % m_delays.size());
        m_lastOut = out;
        faults.delayMs = int(std::max<qint64>(1, out - now));
    }

    emu::MeterEmulator &m_meter;
    QList<int> m_delays;
    qsizetype m_next = 0;
    QElapsedTimer m_clock;
    qint64 m_lastOut = -1000000;
    QList<QByteArray> m_frames;
    QHash<QByteArray, int> m_times;
};

// A table of delays from 1.0 to 4 times the time-out t, in turn.
inline QList<int> lateTable(int t)
{
    return {t, t * 13 / 10, t * 2, t * 27 / 10, t * 33 / 10, t * 4, t * 17 / 10, t * 11 / 10, t * 3, t * 23 / 10};
}

// Returns once the emulator's answers are out and the service link has read them
// (tests/common/AnswersOut.h), within withinMs.
inline bool answeredAll(emu::MeterEmulator &e, int withinMs)
{
    return qxt::answersOut(e.stats(), [] { return Connection::BytesReceived(); }, withinMs);
}

// Returns once the emulator has written out every answer it made, within withinMs, and
// the program has had its events: for answers the link is not to read (a suspended
// reader, a broker dropping what comes at another baud).
inline bool answersWritten(emu::MeterEmulator &e, int withinMs)
{
    const emu::Stats &s = e.stats();
    const bool out = QTest::qWaitFor([&] { return s.answersWritten >= s.framesReceived; }, withinMs);
    QCoreApplication::processEvents();
    return out;
}

} // namespace linktest
