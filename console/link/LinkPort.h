#pragma once
// The console's way to its one link, as the devices, the terminal and the device
// windows use it: the request/answer transaction with its fields and counters, waits,
// no-wait requests, the time-out override, the network address, the poll thread, the
// link's status and the log. The main block hands it to whoever needs it;
// TConnectLink is the link itself.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

using TNotifyEvent = std::function<void(QObject *Sender)>;

class TLinkPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // ---- the transaction's fields, as the device windows read them
    QByteArray FRequest;        // request of the transaction
    QByteArray FAnswer;         // answer of the current attempt (broker: the payload)
    quint16 FRxCount = 0;       // bytes received for it (broker: the envelope's length field)
    quint16 FTimeoutCount = 0;  // time-outs in the current transaction

    // ---- transaction
    // One transaction with Request: true when an answer was accepted, or a no-wait
    // request was sent. While another one runs it is refused before FRequest is
    // touched, and nothing is sent.
    virtual bool Exchange(const QByteArray &Request) = 0;
    // One more wait for an answer to the request last sent (the terminal catches late data).
    virtual void WaitAnswer(int Timeout) = 0;
    virtual bool InTransaction() const = 0;
    // The next transaction only sends and counts as answered once it is sent.
    virtual void SetNoWaitAnswer(bool Value) = 0;
    virtual bool NoWaitAnswer() const = 0;
    // Time-out of the following requests; 0: the device's own time-out.
    virtual void SetTimeoutOverride(int Milliseconds) = 0;
    // Attempts of the following requests; 0: the settings' number. A modem's escape
    // goes out once: a second "+++" inside the guard time would undo the first.
    virtual void SetAttemptsOverride(int Attempts) { Q_UNUSED(Attempts); }
    // The next transaction's request is one the device carries out each time it
    // arrives (a key, a write, a command): Origin names what the user asked for, the
    // same for every retry of it, another one (NewOrigin) for each new press, write
    // or command. The link never sends it again while an attempt of it may still be
    // answered (a repeat listens for that answer instead), and never takes another
    // request's answer for its own. 0: a request that may be repeated (a read).
    virtual void SetOrigin(quint64 Origin) { Q_UNUSED(Origin); }
    // A request of this origin went out on the link (and the meter did not refuse it):
    // the meter may have carried it out, and it never goes again by itself. A press
    // whose transaction failed after it went out is dealt with: it costs its attempts'
    // waits, as any request, and is not pressed again for the user.
    virtual bool OriginSent(quint64 Origin) const
    {
        Q_UNUSED(Origin);
        return false;
    }
    // A number no other press, write or command of this run has had.
    static quint64 NewOrigin();
    // Answers that came with nothing owed but fit a request answered before. Where
    // answers carry nothing that tells their requests apart (two parameter reads of a
    // QX-7), one taken before may then have been another request's: a line that
    // delivered an answer twice. Counted since the link was made: an operation that
    // took such answers compares the count at its start and at its end and fails when
    // it grew, whatever it got.
    virtual quint64 Doubts() const { return 0; }
    // Returns once no answer the meter was asked for can still come (each came, or its
    // wait after the answer before it has passed), so that one that would raise
    // Doubts has come; on a line whose meter kept pace, as long after the last answer
    // as its answers take. False when the link closed or the program is ending.
    virtual bool Settle() { return Connected(); }
    // Returns once no byte has crossed the line, either way, for Milliseconds (or the
    // link closed, or the program is ending): the guard time a modem's escape needs.
    virtual void WaitQuietLine(int Milliseconds) { Delay(quint16(qBound(0, Milliseconds, 65535))); }
    // The device's own time-out (the connection window's TimeOutEdt), ms.
    virtual int TimeoutMs() const = 0;
    // Waits while window messages flow; ends early when the program is ending.
    virtual void Delay(quint16 Milliseconds) = 0;

    // ---- user commands that need the link (a hang-up, a connection, a search, a
    // request sent from a window's handler). A handler may run inside a transaction's
    // wait or a poll step, since both handle window messages: the command then waits
    // for the link instead of being refused. The running attempt waits for its answer
    // or its time-out as always (an answer still on its way would otherwise come
    // into the command's own exchanges); then the transaction ends without another
    // attempt, the poll step that made it sends nothing more, and the command runs
    // once the step has returned (or the transaction ended, outside a step).
    // Commands run one after another, in the order given; a link without a running
    // transaction, step or command runs one at once.
    virtual void RunWhenIdle(std::function<void()> Command)
    {
        if (Command)
            Command();
    }
    // A command waits for the link: a poll step stops sending and ends.
    virtual bool CommandWaiting() const { return false; }

    // ---- windows with a loop of their own (a message box) that a handler opens. A
    // handler may run inside a poll step's wait, and such a loop opened there would hold
    // the step, and with it the poll, until the window closed. Given here, the window
    // opens once the step (or a transaction or a command under way) has ended, and the
    // poll goes on under it. With the link free it opens at once.
    virtual void OpenWhenOutOfStep(std::function<void()> Open)
    {
        if (Open)
            Open();
    }

    // ---- link
    virtual bool Connected() const = 0;
    // The device's network address (the connection window's NetAddr).
    virtual qint32 NetAddrValue() const = 0;
    virtual void SetNetAddrValue(qint32 Value) = 0;

    // ---- poll thread: paused by count, runs the bound step on the UI thread
    virtual void BindPollStep(TNotifyEvent Step) = 0;
    virtual void SuspendPoll() = 0;
    virtual void ResumePoll() = 0;
    virtual int PollSuspendCount() const = 0;
    virtual void SetPollInterval(unsigned Milliseconds) = 0;
    virtual void SetPollPriority(int Priority) = 0;
    // Unbinds the poll step and lets a transaction under way end (a second at most):
    // what a device window does before it goes.
    void ReleasePollStep();

    // ---- status: the terminal's panels 0 and 1
    void ShowStatus(const QString &Text);
    QString StatusText() const { return m_statusText; }
    QString StatusKindText() const { return m_statusKindText; }
    // A line for the start window's information line.
    void ToLog(const QString &Text) { Q_EMIT Logged(Text); }

    // ---- counters the terminal shows (never reset)
    int Requests() const { return m_requests; }
    int Answers() const { return m_answers; }
    int SentCount() const { return m_sentCount; }
    int ReceivedCount() const { return m_receivedCount; }
    QString QualityText() const { return QualityText(m_answers, m_requests); }
    // "3/5 Качество 60.00%"
    static QString QualityText(int answers, int requests);
    // The terminal's caption as the no-wait mark sets it.
    QString TermCaption() const { return m_termCaption; }

    // The terminal's auto-poll switch; none while there is no terminal. While it is
    // off every transaction ends with a pause.
    void SetTerminalAutoPoll(std::optional<bool> on) { m_terminalAutoPoll = on; }
    std::optional<bool> TerminalAutoPoll() const { return m_terminalAutoPoll; }

Q_SIGNALS:
    void SentLogged(const QByteArray &bytes);      // every attempt's request
    void ReceivedLogged(const QByteArray &bytes);  // every accepted answer (never empty)
    void StatusChanged();                          // StatusText, StatusKindText
    void CountersChanged();
    void TermCaptionChanged(const QString &caption);
    void Logged(const QString &text);
    void NetAddrChanged(qint32 value);             // set by a search, not by the window
    void BusyChanged(bool inTransaction);          // a transaction or a wait began or ended
    // A modem dial ended: the modem's answer (empty: none came) and whether the call is up.
    void DialEnded(const QString &answer, bool callUp);
    // A modem's hang-up ended: confirmed, the modem answered "OK" to "ATH".
    void CallEnded(bool confirmed);

protected:
    void setStatusKindText(const QString &text) { m_statusKindText = text; }
    void setTermCaption(const QString &caption);

    int m_requests = 0;
    int m_answers = 0;
    int m_sentCount = 0;
    int m_receivedCount = 0;

private:
    QString m_statusText;
    QString m_statusKindText;
    QString m_termCaption;
    std::optional<bool> m_terminalAutoPoll;
};

// Whether the answers an operation took from the moment this was made on were its
// requests' own: no answer came, up to Sure(), that shows one of them may have been
// another request's (TLinkPort::Doubts). Where answers look alike but for their
// values (a QX-7's parameters, points, model byte), an operation ends with it.
class TSureAnswers
{
public:
    explicit TSureAnswers(TLinkPort *link) : m_link(link), m_doubts(link ? link->Doubts() : 0) {}
    // Waits until no answer that would show otherwise can still come.
    bool Sure() const { return m_link && m_link->Settle() && m_link->Doubts() == m_doubts; }
    // An answer came that the link could not place: what is taken from now on is not sure.
    bool Doubted() const { return m_link && m_link->Doubts() != m_doubts; }

private:
    TLinkPort *m_link;
    quint64 m_doubts;
};

// A window through link's OpenWhenOutOfStep; without a link it opens at once.
inline void OpenWhenOutOfStep(TLinkPort *link, std::function<void()> open)
{
    if (link)
        link->OpenWhenOutOfStep(std::move(open));
    else if (open)
        open();
}

// A user command through link's RunWhenIdle; without a link it runs at once.
inline void RunWhenIdle(TLinkPort *link, std::function<void()> command)
{
    if (link)
        link->RunWhenIdle(std::move(command));
    else if (command)
        command();
}
