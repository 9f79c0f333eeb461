/*
 * Both waits run a local event loop, the stoppable one in short slices of the plain one, so
 * handlers can run before they return.
 */
#include "common/PumpWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace common {

void PumpWait(int ms)
{
    if (ms <= 0) {
        ProcessMessages();
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void PumpWait(int ms, const std::function<bool()> &stop)
{
    // Calling an empty std::function would throw.
    if (!stop) {
        PumpWait(ms);
        return;
    }
    QElapsedTimer t;
    t.start();
    // Asked before the clock is read, so once even for ms 0, which then returns without handling
    // messages.
    while (!stop()) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return;
        // With 4 ms left the slice is 4, not 10.
        PumpWait(int(qMin<qint64>(left, 10)));
    }
}

void ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace common
