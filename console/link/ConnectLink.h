#pragma once
// The console's single link to a device (serial port, TCP, broker), the
// request/answer transaction with its countdown, the broker envelope and the poll
// thread that paces the device windows' poll steps. The connection window owns it,
// hands it its settings after every change and shows its state; everything else
// reaches it as a TLinkPort.
#include "common/AnswerDesk.h"
#include "common/DeskTransaction.h"
#include "console/link/ConnectionSettings.h"
#include "console/link/DeviceWindow.h"
#include "console/link/LinkPort.h"
#include "console/link/WorkThread.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>

class QEventLoop;
class QSerialPort;
class QTcpSocket;
class QTimer;

namespace ConnectFrm {

// CRC-16/MODBUS of the first len bytes.
quint16 CRC16(const QByteArray &text, int len);
// Writes the CRC of the first len bytes of buffer into the two bytes after them, low first.
void CalcCRC16(QByteArray &buffer, int len);

constexpr int EnvelopeSize = 2049;   // the console's envelope buffers
// The longest payload such a buffer holds (2037 bytes).
int MaxPayload();

// Time-outs beyond what the 16-bit countdown holds (time-out + 200 ms) are cut.
constexpr int MaxTimeout = 65335;
constexpr int FirstByteMargin = 200;   // the first piece may come this much after the time-out
int ClampTimeout(int ms);

// Waits while window messages flow; returns early when the program is ending.
void Delay(quint16 Milliseconds);

} // namespace ConnectFrm

class TConnectLink : public TLinkPort, private common::DeskLine
{
    Q_OBJECT
public:
    enum TWaitOutcome { woAnswer, woTimeout };

    // Creates the poll thread paused, with the settings' priority.
    explicit TConnectLink(QObject *parent = nullptr);
    ~TConnectLink() override;

    // ---- the device's settings as the connection window holds them
    const ConnectFrm::TConnectionSettings &Settings() const { return m_settings; }
    // Takes the window's settings; NetAddrChanged is not raised for them.
    void SetSettings(const ConnectFrm::TConnectionSettings &s);
    common::LinkKind ConnectionKind() const { return m_settings.kind; }
    QString ConnectionKindCaption() const { return m_settings.KindCaption(); }
    bool ModemMode() const { return m_settings.modem; }
    // Shows the link kind's caption in the terminal's panel 0.
    void ShowLinkKind();

    // ---- the device the link serves and its windows
    // Model index of the device the transaction serves (the device list's current
    // item); without a source, the model chosen in the settings.
    void SetKindSource(std::function<int()> source) { m_kindSource = std::move(source); }
    int CurrentKind() const;
    // One window a family; a later registration replaces an earlier one, nullptr
    // removes it.
    void RegisterDeviceWindow(TDeviceFamily family, TDeviceWindow *window);
    TDeviceWindow *DeviceWindow(TDeviceFamily family) const { return m_windows.value(family); }
    // The registered windows in the order of their families.
    QList<TDeviceWindow *> DeviceWindows() const { return m_windows.values(); }
    TDeviceWindow *DeviceWindowFor(int modelIndex) const;
    // Opens the session of the device window that serves modelIndex. False, after
    // telling the user that the model is not supported, when no window serves it.
    bool StartDeviceSession(int modelIndex);
    void RegisterModem(TModemLink *modem) { m_modem = modem; }
    TModemLink *Modem() const { return m_modem; }

    // ---- opening and closing
    // Opens the link of the settings (dialling the modem on a modem link). False when
    // it is not open afterwards; errorText then holds what the user is told (empty
    // after a failed dial, which the modem window shows itself).
    bool Open(QString *errorText);
    // Ends a running wait, pauses the poll thread, unbinds its step (a session binds
    // its own once the link is open again) and closes the port and the socket.
    void Close();
    // While the link is closed it holds one pause of the poll thread (the one the
    // thread is created with): taken by Close and a failed opening, given back once
    // the link is open. Repeated closes never add more.
    void HoldClosedPause();
    void ReleaseClosedPause();
    void SetBaudRate(int baud);   // the serial port's rate at once
    // The serial port of the settings alone, without dialling (the modem's hang-up).
    bool SerialPortOpen() const;
    bool OpenSerialPort(QString *errorText = nullptr);

    // ---- TLinkPort
    bool Exchange(const QByteArray &Request) override;
    void WaitAnswer(int Timeout) override;
    bool InTransaction() const override { return m_inExchange || m_inWait; }
    void SetNoWaitAnswer(bool Value) override;
    bool NoWaitAnswer() const override { return FNoWaitAnswer; }
    void SetTimeoutOverride(int Milliseconds) override { FTimeoutOverride = Milliseconds; }
    void SetAttemptsOverride(int Attempts) override { m_attemptsOverride = qMax(0, Attempts); }
    void SetOrigin(quint64 Origin) override { m_nextOrigin = Origin; }
    void WaitQuietLine(int Milliseconds) override;
    // Milliseconds since the last byte crossed the line, either way.
    qint64 QuietFor() const;
    // Every byte that came in from the line since the link was made, whatever became
    // of it: what a device sent has arrived once this counts its bytes.
    qint64 BytesReceived() const { return m_bytesIn; }
    quint64 Doubts() const override { return m_desk.Doubts(); }
    bool OriginSent(quint64 Origin) const override { return m_desk.OriginSent(Origin); }
    bool Settle() override;
    // What the desk knows of the line (how late the meter answers, what is owed).
    const common::AnswerDesk &Desk() const { return m_desk; }
    int TimeoutMs() const override { return m_settings.timeout; }
    void Delay(quint16 Milliseconds) override { ConnectFrm::Delay(Milliseconds); }
    bool Connected() const override;
    qint32 NetAddrValue() const override { return m_settings.netAddr; }
    void SetNetAddrValue(qint32 Value) override;
    void BindPollStep(TNotifyEvent Step) override;
    void SuspendPoll() override { FWorkThread->Suspend(); }
    void ResumePoll() override { FWorkThread->Resume(); }
    int PollSuspendCount() const override { return FWorkThread->SuspendCount(); }
    void SetPollInterval(unsigned Milliseconds) override { FWorkThread->FInterval = Milliseconds; }
    void SetPollPriority(int Priority) override { FWorkThread->SetPriorityIndex(Priority); }
    void RunWhenIdle(std::function<void()> Command) override;
    void OpenWhenOutOfStep(std::function<void()> Open) override;
    bool CommandWaiting() const override { return !m_commands.isEmpty() && m_commandDepth == 0; }

    // ---- transaction
    bool Exchange();   // with FRequest as it stands
    TWaitOutcome LastOutcome() const { return m_lastOutcome; }
    bool SendBrokerFrame(const QByteArray &Payload);
    bool UnpackBrokerFrame(const QByteArray &Text);
    void SetAnswerReady(bool Value);
    void SetRxCount(quint16 n);

    quint16 FCountdown = 0;       // ms left of the current wait, as the clock has it
    bool FAnswerReady = false;
    bool FNoNewData = true;
    int FTimeout = 0;
    int FTimeoutOverride = 0;     // 0 = the settings' time-out
    bool FNoWaitAnswer = false;
    TTimerWorkThread *FWorkThread = nullptr;
    QByteArray FSendEnvelope;
    QByteArray FRecvEnvelope;

    // ---- components
    QTimer *Timer1 = nullptr;     // 10 ms: the countdown shown
    QSerialPort *ComPort1 = nullptr;        // the serial line
    QTcpSocket *ClientSocket1 = nullptr;    // the TCP or broker connection

public Q_SLOTS:
    void ComPort1RxChar();
    void ClientSocket1Read();
    void ClientSocket1Error(QAbstractSocket::SocketError code);
    void Timer1Timer();

private:
    int repeats() const;
    int lastByte() const;
    bool openSerial(QString *errorText);
    bool openSocket(QString *errorText);
    bool sendRequest();
    // ---- the transaction over the answer desk (common/AnswerDesk.h states the rule)
    // Every byte that comes is the desk's, with its moment (on a broker link the
    // envelopes as they come); the desk says whose answer it is and what the
    // transaction does next; opening and closing the link clear it. Two exchanges go
    // past it (sendAndWait), and why:
    // - a modem's AT commands while it dials or hangs up: they are the modem's, not a
    //   meter's; their answers ("OK", "CONNECT ...") are judged by the modem window's own
    //   test, no meter is on the line before the connection stands (the desk is cleared
    //   when it does), so nothing of them is owed or could be taken for a meter's
    //   answer, and their bytes are not fed to the desk;
    // - a request sent without a wait for its answer (a broadcast the meters carry out
    //   silently, the terminal's "send" without an answer): it owes nothing and is not
    //   on the ledger; what comes after it is still fed to the desk, which refuses what
    //   fits no attempt owed.
    // The terminal shows every exchange's bytes as they come (both kinds and the
    // desk's) and pauses after a transaction while its auto-poll is off; it never takes
    // an answer itself.
    bool deskExchange(int timeout);
    bool sendAndWait(int timeout, bool *hook);
    // ---- DeskLine: the desk's transaction on this link, its waits while window
    // messages flow (a settle is not ended by a user command: the operation that
    // settles ends first)
    qint64 LineNow() const override { return now(); }
    void LineDrain() override;
    bool LineSend() override;
    bool LineListen(qint64 until, bool sent) override;
    bool LineHold(qint64 until) override;
    // An answer came, since the transaction began, that the link could not place.
    bool doubted() const { return m_desk.Doubts() != m_doubtsAtStart; }
    Verdict LineJudge(const QByteArray &answer, bool whole) override;
    bool LineStopAfterTimeout() const override;
    void LineWaiting() override;
    void LineTimedOut() override;
    // One slice of waiting while window messages flow, until the monotonic moment
    // until at most or the next bytes; false when it had to end (the link closed, the
    // program ends, with yieldToCommands a user command waits).
    bool holdUntil(qint64 until, bool yieldToCommands = true);
    // Window messages flow for ms at most, or until a byte comes or the link ends a wait.
    void waitSlice(int ms);
    bool modemCommand() const;
    // Reads what the port or the socket holds that no event has brought in yet.
    void drainLine();
    // The request as the desk takes it, with the device window's tests.
    common::AnswerDesk::Request deskRequest(int timeout) const;
    qint64 now() const { return m_trafficClock.elapsed(); }
    void showCountdown();
    bool answerTest();
    // A device window's (or the dialling modem's) test decides when an answer is
    // whole; without one the answer is taken by its time or envelope length.
    bool familyTestApplies() const;
    bool acceptWithoutTest();
    // The answer waited for is taken: logged, and the link answers again.
    void answered();
    // A wait outside the desk (a modem command, the terminal's after a transaction):
    // a whole envelope is the answer.
    void brokerPass();
    // The broker does not reach the controller: the device window says so.
    void showNotFound();
    void received(const QByteArray &bytes);
    // A byte crossed the line now; written bytes take their time on a serial line.
    void noteTraffic(qint64 bytesWritten = 0);
    void wakeWait();
    void setBusy(bool &flag, bool value);   // raises BusyChanged when InTransaction changes
    // A transaction, a poll step or a user command is under way.
    bool linkBusy() const;
    // Runs the waiting commands once the link is free.
    void commandsWhenFree();
    void runCommands();
    void openingsWhenFree();

    ConnectFrm::TConnectionSettings m_settings;
    std::function<int()> m_kindSource;
    QMap<TDeviceFamily, TDeviceWindow *> m_windows;   // by the family they serve
    TModemLink *m_modem = nullptr;
    QEventLoop *m_waitLoop = nullptr;
    QByteArray m_brokerRx;         // envelope bytes a wait outside the desk received (broker link)
    bool m_newBytes = false;       // bytes came since the desk was last asked
    qint64 m_bytesIn = 0;          // every byte received (BytesReceived)
    bool m_inExchange = false;
    bool m_inWait = false;
    bool m_acceptedByTest = false;
    bool m_socketFailed = false;
    bool m_sessionUp = false;      // the socket has been connected since the last opening
    QString m_openCause;           // why the socket did not connect in the running opening
    bool m_errorBoxShown = false;  // this connection's socket error has had its box
    QString m_linkError;           // the last socket error of the session
    bool m_closedPause = true;     // the poll thread's pause of the closed link is held
    TWaitOutcome m_lastOutcome = woTimeout;
    QList<std::function<void()>> m_commands;   // user commands waiting for the link
    QList<std::function<void()>> m_openings;   // windows waiting for the step to end
    bool m_openingsPosted = false;
    int m_commandDepth = 0;                    // commands running
    int m_attemptsOverride = 0;                // 0: the settings' repeats
    QElapsedTimer m_trafficClock;
    qint64 m_lastTrafficMs = -1000000;         // on m_trafficClock
    common::AnswerDesk m_desk;                 // what becomes of the bytes that come, and the attempts
    quint64 m_nextOrigin = 0;                  // for the next transaction (SetOrigin)
    quint64 m_origin = 0;                      // of the transaction under way (or the last one)
    qint64 m_deadline = 0;                     // the running wait ends then, on m_trafficClock
    bool m_answerTaken = false;                // the transaction under way has its answer
    bool m_settling = false;                   // Settle runs
    quint64 m_doubtsAtStart = 0;               // the desk's doubts when the transaction began
};
