#pragma once
// A link port without a socket, for testing device protocols and poll state
// machines: each request is answered at once with the bytes the test scripted for
// it, and the device under test judges them with its own answer test, as on the
// real link. Pauses of the poll thread are counted; its step runs when the test says.
#include "console/link/DeviceWindow.h"
#include "console/link/LinkPort.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <functional>

class TFakeLinkPort : public TLinkPort
{
    Q_OBJECT
public:
    // The answer to a request; empty: the meter stays silent.
    using TScript = std::function<QByteArray(const QByteArray &request)>;

    explicit TFakeLinkPort(QObject *parent = nullptr);

    // Answers every request with script (replaces the fixed answers).
    void SetScript(TScript script) { m_script = std::move(script); }
    // Answers exactly this request with answer.
    void Answer(const QByteArray &request, const QByteArray &answer) { m_fixedAnswers.insert(request, answer); }
    // The answer test and end-of-transaction hook of the transactions.
    void SetDevice(TDeviceWindow *device) { m_device = device; }
    void SetConnected(bool on) { m_connected = on; }
    int attempts = 2;                     // attempts per transaction

    QList<QByteArray> sent;               // every request sent, attempts included
    int finished = 0;                     // end-of-transaction hooks called
    int delayed = 0;                      // ms of Delay asked for
    int waits = 0;                        // extra WaitAnswer calls
    unsigned pollInterval = 0;
    int pollPriority = -1;
    // Runs the bound poll step once, as the poll thread would when not paused.
    bool RunPollStep();

    bool Exchange(const QByteArray &Request) override;
    void WaitAnswer(int Timeout) override;
    bool InTransaction() const override { return m_busy; }
    void SetNoWaitAnswer(bool Value) override { m_noWait = Value; }
    bool NoWaitAnswer() const override { return m_noWait; }
    void SetTimeoutOverride(int Milliseconds) override { m_timeoutOverride = Milliseconds; }
    int TimeoutMs() const override { return m_timeoutOverride ? m_timeoutOverride : 1500; }
    void Delay(quint16 Milliseconds) override { delayed += Milliseconds; }
    bool Connected() const override { return m_connected; }
    qint32 NetAddrValue() const override { return m_netAddr; }
    void SetNetAddrValue(qint32 Value) override;
    void BindPollStep(TNotifyEvent Step) override { m_step = std::move(Step); }
    void SuspendPoll() override { ++m_pauses; }
    void ResumePoll() override;
    int PollSuspendCount() const override { return m_pauses; }
    void SetPollInterval(unsigned Milliseconds) override { pollInterval = Milliseconds; }
    void SetPollPriority(int Priority) override { pollPriority = Priority; }

private:
    QByteArray answerTo(const QByteArray &request) const;

    TScript m_script;
    QHash<QByteArray, QByteArray> m_fixedAnswers;
    TDeviceWindow *m_device = nullptr;
    TNotifyEvent m_step;
    bool m_connected = true;
    bool m_busy = false;
    bool m_noWait = false;
    int m_timeoutOverride = 0;
    int m_pauses = 1;                     // created paused, as the real thread
    qint32 m_netAddr = 0;
};
