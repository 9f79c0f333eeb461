#pragma once
// The poll thread of the console's link. It only paces: after each poll step it
// sleeps FInterval ms, then asks the UI thread to run the step and waits until the
// step is over. Pausing is counted: each Suspend adds one, each Resume removes one
// down to zero, and the thread runs only at zero. Created with one pause. A step
// asked for before a pause that the UI thread comes to only after it does not run:
// once Suspend has returned, no new step starts until the thread is resumed.
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>

using TNotifyEvent = std::function<void(QObject *Sender)>;

class TTimerWorkThread : public QThread
{
    Q_OBJECT
public:
    explicit TTimerWorkThread(QObject *parent = nullptr);
    ~TTimerWorkThread() override;   // stops and joins the thread

    void SetOnTimer(TNotifyEvent step);   // UI thread only
    void DoTimer();                       // runs the step once (UI thread), no sender
    // A step this thread asked for is running on the UI thread (UI thread only).
    bool InStep() const { return m_inStep > 0; }
    // Runs on the UI thread after each step this thread asked for has returned.
    std::function<void()> OnStepEnded;
    void Suspend();
    void Resume();
    int SuspendCount() const;
    void SetPriorityIndex(int p);         // 0 idle .. 3 normal .. 5 highest
    int PriorityIndex() const { return m_priority; }

    std::atomic<bool> FStop{false};       // ends the loop; transactions refuse at once
    std::atomic<unsigned> FInterval{1000}; // ms after each poll step

protected:
    void run() override;                  // the thread body (Execute)

private:
    bool ending() const;
    void applyPriority();

    void runStep();   // the UI thread's part of one pass

    TNotifyEvent FOnTimer;
    int m_inStep = 0;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    int m_suspendCount = 1;
    bool m_stepDone = true;
    std::atomic<int> m_priority{3};
};
