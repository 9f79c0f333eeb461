#include "console/link/WorkThread.h"

#include "console/link/KorvexIni.h"
#include "console/link/ProgramEnd.h"

#include <QDeadlineTimer>

TTimerWorkThread::TTimerWorkThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("FWorkThread"));
}

TTimerWorkThread::~TTimerWorkThread()
{
    FStop = true;
    {
        QMutexLocker l(&m_lock);
        m_wake.wakeAll();
    }
    wait();
}

void TTimerWorkThread::SetOnTimer(TNotifyEvent step)
{
    FOnTimer = std::move(step);
}

void TTimerWorkThread::DoTimer()
{
    if (FOnTimer) {
        const TNotifyEvent step = FOnTimer;   // the step may register another one
        step(nullptr);
    }
}

void TTimerWorkThread::Suspend()
{
    QMutexLocker l(&m_lock);
    ++m_suspendCount;
    m_wake.wakeAll();
}

void TTimerWorkThread::Resume()
{
    QMutexLocker l(&m_lock);
    if (m_suspendCount > 0)
        --m_suspendCount;
    m_wake.wakeAll();
}

int TTimerWorkThread::SuspendCount() const
{
    QMutexLocker l(&m_lock);
    return m_suspendCount;
}

void TTimerWorkThread::SetPriorityIndex(int p)
{
    m_priority = KorvexIni::Priority.clamp(p);
    applyPriority();
}

void TTimerWorkThread::applyPriority()
{
    static const QThread::Priority map[6] = {QThread::IdlePriority, QThread::LowestPriority,
                                             QThread::LowPriority, QThread::NormalPriority,
                                             QThread::HighPriority, QThread::HighestPriority};
    if (isRunning())
        setPriority(map[m_priority.load()]);
}

void TTimerWorkThread::runStep()
{
    // A pause taken after the step was asked for holds it back: whoever paused the
    // poll (a session being set up, the modem's escape) meets no step of the old one.
    if (SuspendCount() == 0 && !ending()) {
        ++m_inStep;
        DoTimer();
        --m_inStep;
    }
    {
        QMutexLocker done(&m_lock);
        m_stepDone = true;
        m_wake.wakeAll();
    }
    if (OnStepEnded)
        OnStepEnded();
}

bool TTimerWorkThread::ending() const
{
    return FStop || ConnectFrm::TerminatedForThread();
}

void TTimerWorkThread::run()
{
    applyPriority();
    QMutexLocker l(&m_lock);
    while (!ending()) {
        if (m_suspendCount > 0) {
            m_wake.wait(&m_lock, 50);
            continue;
        }
        // The step runs on the UI thread; this thread waits until it is over.
        m_stepDone = false;
        QMetaObject::invokeMethod(this, [this] { runStep(); }, Qt::QueuedConnection);
        while (!m_stepDone && !ending())
            m_wake.wait(&m_lock, 50);
        QDeadlineTimer pause(qint64(FInterval.load()));
        while (!ending() && !pause.hasExpired())
            m_wake.wait(&m_lock, QDeadlineTimer(qMin<qint64>(pause.remainingTime(), 50)));
    }
}
