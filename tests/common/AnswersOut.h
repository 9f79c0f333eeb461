#pragma once
// The one wait of the tests until a meter's late answers are out: every answer the
// emulated meter had made at the call (a late one's delay still running) has been
// written out, and the program's link has read every byte the meter wrote by then
// (received: the link's count of bytes read, from the same start as the meter's).
// False when they do not all come within withinMs: once it returns true a late answer
// has reached the link and been judged there, none is still on its way.
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace qxt {

inline bool answersOut(const emu::Stats &s, const std::function<qint64()> &received, int withinMs)
{
    const int made = s.answersSent;
    QElapsedTimer t;
    t.start();
    if (!QTest::qWaitFor([&] { return s.answersWritten >= made; }, withinMs))
        return false;
    const qint64 bytes = s.bytesWritten;
    return QTest::qWaitFor([&] { return received() >= bytes; }, int(qMax<qint64>(1, withinMs - t.elapsed())));
}

} // namespace qxt
