#pragma once
// A meter that takes one request at a time: it answers a request only once it has
// answered the one before, so the answer to request i goes out at
// max(request i came, answer i-1 went) + its delay. A repeat sent while the meter is
// still busy is answered later still. Without the busy fault every answer waits its
// delay alone.
#include <QElapsedTimer>
#include <QtGlobal>

#include <algorithm>

namespace emu {

class BusyMeter
{
public:
    BusyMeter() { m_clock.start(); }

    // Milliseconds from now until the answer to a request that came now goes out,
    // after delayMs of work, and its last byte extraMs later (an answer in pieces).
    // A busy meter is occupied until then.
    int answerIn(int delayMs, bool busy, int extraMs = 0)
    {
        const qint64 now = m_clock.elapsed();
        if (!busy)
            return std::max(0, delayMs);
        const qint64 start = std::max(now, m_freeAt);
        const qint64 due = start + std::max(0, delayMs);
        m_freeAt = due + std::max(0, extraMs);
        return int(due - now);
    }
    // Nothing is queued any more (a new connection, stats reset).
    void reset() { m_freeAt = 0; }

private:
    QElapsedTimer m_clock;
    qint64 m_freeAt = 0;
};

} // namespace emu
