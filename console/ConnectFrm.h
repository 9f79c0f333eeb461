#pragma once
// Connection window of the console: one device's settings and the console's single
// link to it (serial port, TCP, broker), the request/answer transaction, the broker
// envelope and the poll thread that paces the device windows' poll steps.
#include <QByteArray>
#include <QDialog>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSerialPort;
class QSpinBox;
class QStackedWidget;
class QTcpSocket;
class QTimer;
class QWidget;
class THexEdit;
class TQX7Device;

using TNotifyEvent = std::function<void(QObject *Sender)>;

// ---------------------------------------------------------------------------
// Poll thread. It only paces: after each poll step it sleeps FInterval ms, then asks
// the UI thread to run the step and waits until the step is over. Pausing is
// counted: each Suspend adds one, each Resume removes one down to zero, and the
// thread runs only at zero. Created with one pause.
class TTimerWorkThread : public QThread
{
    Q_OBJECT
public:
    explicit TTimerWorkThread(QObject *parent = nullptr);
    ~TTimerWorkThread() override;   // stops and joins the thread

    void SetOnTimer(TNotifyEvent step);   // UI thread only
    void DoTimer();                       // runs the step once (UI thread), no sender
    void Suspend();
    void Resume();
    int SuspendCount() const;
    bool Suspended() const { return SuspendCount() > 0; }
    void SetPriorityIndex(int p);         // 0 idle .. 3 normal .. 5 highest
    int PriorityIndex() const { return FPriority; }

    std::atomic<bool> FStop{false};       // ends the loop; transactions refuse at once
    std::atomic<unsigned> FInterval{1000}; // ms after each poll step

protected:
    void run() override;                  // the thread body (Execute)

private:
    void applyPriority();
    TNotifyEvent FOnTimer;
    mutable QMutex FLock;
    QWaitCondition FWake;
    int FSuspendCount = 1;
    bool FStepDone = true;
    std::atomic<int> FPriority{3};
};

// ---------------------------------------------------------------------------
// What the connection window needs of a device window (QX-7, QX-7M, other makers).
class TDeviceWindow
{
public:
    virtual ~TDeviceWindow() = default;
    // Opens the window for the connected device and binds its poll step.
    virtual void StartSession() = 0;
    // Answer-complete test: FAnswer holds a complete, correct answer to FRequest.
    virtual bool IsAnswerValid() = 0;
    // Called when a transaction ends with an answer or with its last time-out.
    virtual void AnswerFinished() = 0;
    // Finds the single device on the open link and writes its address into NetAddr.
    virtual void SearchMeter() = 0;
    // Text on the window's display (the broker's "controller not found").
    virtual void ShowDisplayText(const QString &text) = 0;
    // True when StartSession can serve the model; ReportNotServed tells the user.
    virtual bool Serves(int modelIndex) const { Q_UNUSED(modelIndex); return true; }
    virtual void ReportNotServed(int modelIndex);
    // The window itself, when there is one (the connection window is placed beside it).
    virtual QWidget *Window() { return nullptr; }
};

// The modem window (GSM CSD), as the link uses it.
class TModemLink
{
public:
    virtual ~TModemLink() = default;
    virtual bool Dial() = 0;                 // true when the call is up
    virtual bool IsVisible() const = 0;
    virtual int State() const = 0;           // below 4: not yet connected
    virtual bool IsAnswerValid() = 0;        // modem answer test while dialling
    virtual void ShowTopLine(const QString &text) = 0;
};

// Which family of device window serves a model index.
enum class TDeviceFamily { QX7, QX7M, Another };

namespace ConnectFrm {

constexpr int ModelCount = 43;
constexpr int ShortModelCount = 10;
// The 43 model names, index = model index.
const QStringList &ModelNames();
// Model name of an index; empty when the index is not in the list.
QString ModelName(int modelIndex);
// 0..7 QX-7 window, 9 and 25 QX-7M window, every other index the other-makers window.
TDeviceFamily DeviceFamilyOf(int modelIndex);

// Registration point of the device windows: each window registers itself when it is
// created (a later registration replaces an earlier one; nullptr removes it).
void RegisterDeviceWindow(TDeviceFamily family, TDeviceWindow *window);
TDeviceWindow *DeviceWindow(TDeviceFamily family);
TDeviceWindow *DeviceWindowFor(int modelIndex);
// Opens the session of the device window that serves modelIndex. False, after telling
// the user that the model is not supported, when no window serves it.
bool StartDeviceSession(int modelIndex);
void RegisterModem(TModemLink *modem);
TModemLink *Modem();

// The other windows of the console as the connection window uses them. Each window
// fills its entries when it is created; an entry left empty gives the default shown.
struct TPeers
{
    std::function<int()> CurrentKind;            // TUserForm::CurrentKind; default: the model list's index
    std::function<void(const QString &)> ToLog;  // TStartForm::ToLog; default: nothing
    std::function<bool()> DeviceListVisible;     // default false
    std::function<void()> ShowDeviceList;
    std::function<void()> StoreItem;             // TUserForm::StoreItem
    std::function<void()> SaveList;              // TUserForm::SaveList
    std::function<void()> ConnectSelected;       // TUserForm::btnConnectClick
    std::function<bool()> CmdLineMode;           // default false
    std::function<void()> EndProgram;            // disable the start window, switch its exit timer on
    // Settings window values, read afresh at each use.
    std::function<int()> Repeats;                // default 2 (0..10)
    std::function<int()> LastByte;               // default 100 ms (1..1500)
    std::function<int()> Priority;               // default 3 (0..5)
    std::function<double()> Period;              // default 1000 ms
    // Terminal window.
    std::function<bool()> TerminalExists;        // default false
    std::function<bool()> AutoPollOn;            // AutoRequestChk; default true
    std::function<void(bool)> SetAutoPoll;       // check or clear AutoRequestChk
    std::function<void()> ShowTerminal;
};
TPeers &Peers();

// True once the program is ending.
bool ApplicationTerminated();

// CRC-16/MODBUS of the first len bytes.
quint16 CRC16(const QByteArray &text, int len);
// Writes the CRC of the first len bytes of buffer into the two bytes after them, low first.
void CalcCRC16(QByteArray &buffer, int len);

constexpr int EnvelopeSize = 2049;                     // the console's envelope buffers
constexpr int EnvelopeHead = 10;
constexpr int MaxBrokerPayload = EnvelopeSize - 12;    // 2037
// Broker envelope: 01 41, NODX id (int32), payload length (uint16), port index,
// rate index (0xFF none), payload, CRC-16/MODBUS low first. Empty when the payload
// does not fit the envelope.
QByteArray BuildBrokerEnvelope(qint32 nodxId, quint8 portIndex, quint8 rateIndex, const QByteArray &payload);
// Length of the whole envelope at the head of bytes, as far as it can be told:
// 0 while fewer than 8 bytes are in, -1 when the stated length cannot be an envelope.
int BrokerEnvelopeLength(const QByteArray &bytes);
// The broker's 12-byte answer that the addressed controller is not found.
bool IsNodxNotFound(const QByteArray &bytes);

// Time-outs beyond what the 16-bit countdown holds (time-out + 200 ms) are cut.
constexpr int MaxTimeout = 65335;
int ClampTimeout(int ms);

} // namespace ConnectFrm

// ---------------------------------------------------------------------------
class TConnectForm : public QDialog
{
    Q_OBJECT
public:
    enum TLinkKind { lkSerial = 0, lkTCP = 1, lkBroker = 2 };
    enum TWaitOutcome { woAnswer, woTimeout };

    explicit TConnectForm(QWidget *parent = nullptr);
    ~TConnectForm() override;

    // ---- page "Прибор"
    QComboBox *cbModelExt = nullptr;       // 43 models (extended mode)
    QComboBox *cbModel = nullptr;          // the first 10 models
    THexEdit *NetAddr = nullptr;           // network address, 8 hex digits
    QCheckBox *cbUseSubNetAddr = nullptr;  // hidden
    QSpinBox *SubNetAddr = nullptr;        // hidden, -1 = none
    QPlainTextEdit *Memo1 = nullptr;       // comment
    QPushButton *SearchBtn = nullptr;
    // ---- page "Подключение"
    QGroupBox *rbTypeOfConnection = nullptr;   // "Тип": ConnectionKind()/SetConnectionKind()
    QStackedWidget *pcConnection = nullptr;    // one page per link kind, no tabs
    QWidget *tsSerial = nullptr;
    QWidget *tsTCP = nullptr;
    QWidget *tsBroker = nullptr;
    QComboBox *ComPort_Number = nullptr;
    QComboBox *cbBaud = nullptr;
    QComboBox *cbParity = nullptr;
    QCheckBox *tbAutoComList = nullptr;
    QCheckBox *cbModem = nullptr;
    QLineEdit *edtTelNum = nullptr;
    QLineEdit *TCPPort_IP = nullptr;
    QSpinBox *TCPPort_Number = nullptr;
    QLineEdit *ZANDORBROKER_IP = nullptr;
    QSpinBox *ZANDORBROKER_Port = nullptr;
    QLineEdit *NODX_ID = nullptr;
    QComboBox *NODX_Port = nullptr;
    QComboBox *NODX_Baud = nullptr;
    QSpinBox *TimeOutEdt = nullptr;            // ms
    QPushButton *btnConnect = nullptr;         // hidden
    QPushButton *btnDisconnect = nullptr;      // hidden
    // ---- window buttons
    QPushButton *StartBtn = nullptr;           // "Сохранить", result Yes
    QPushButton *BitBtn2 = nullptr;            // "Отмена"
    QPushButton *btnShowTerm = nullptr;        // "Терминал"
    // ---- components
    QTimer *Timer1 = nullptr;                  // 10 ms answer countdown
    QSerialPort *ComPort1 = nullptr;
    QTcpSocket *ClientSocket1 = nullptr;

    // ---- settings of the window
    int ConnectionKind() const;                // rbTypeOfConnection's item index
    void SetConnectionKind(int kind);
    QString ConnectionKindCaption() const;     // "Последовательный", "TCP/IP", "Zandor Брокер"
    qint32 NetAddrValue() const;
    void SetNetAddrValue(qint32 value);
    int ModelIndex() const;                    // chosen in the list shown
    void SetModelIndex(int index);             // in the list shown
    void SetExtended(bool on);                 // shows cbModelExt or cbModel
    bool Extended() const { return FExtended; }
    int TimeoutMs() const;                     // TimeOutEdt in whole ms
    qint32 NodxIdValue() const;                // NODX_ID as a decimal number, 0 when not one

    // ---- link
    bool Connected() const;
    bool ModemMode() const;
    void ConnectError(const QString &Text);
    void ToLog(const QString &Text);
    void ShowStatus(const QString &Text);
    QString StatusText() const { return FStatusText; }         // terminal panel 1
    QString StatusKindText() const { return FStatusKindText; } // terminal panel 0

    // ---- transaction
    QByteArray FRequest;          // request to send
    QByteArray FAnswer;           // answer of the current attempt (broker: the payload)
    quint16 FRxCount = 0;         // bytes received (broker: the envelope's length field)
    quint16 FCountdown = 0;       // ms left of the current wait
    quint16 FTimeoutCount = 0;    // time-outs in the current transaction
    bool FAnswerReady = false;
    bool FNoNewData = true;
    int FTimeout = 0;
    int FTimeoutOverride = 0;     // 0 = TimeOutEdt
    bool FNoWaitAnswer = false;
    TTimerWorkThread *FWorkThread = nullptr;
    QByteArray FSendEnvelope;
    QByteArray FRecvEnvelope;

    bool Exchange();
    // The same with the request given: while another transaction runs, it is refused
    // before FRequest is touched, so the waiting one keeps its request.
    bool Exchange(const QByteArray &Request);
    void WaitAnswer(int Timeout);
    TWaitOutcome LastOutcome() const { return FLastOutcome; }
    bool InTransaction() const { return FInExchange || FInWait; }
    bool SendBrokerFrame(const QByteArray &Payload);
    bool UnpackBrokerFrame(const QByteArray &Text);
    static void Delay(quint16 Milliseconds);
    void SetNoWaitAnswer(bool Value);
    void SetTimeoutOverride(int Milliseconds);
    void SetAnswerReady(bool Value);
    bool AnswerReady() const { return FAnswerReady; }
    void SetRxCount(quint16 n);

    // ---- link statistics the terminal shows (never reset)
    int Requests() const { return FRequests; }
    int Answers() const { return FAnswers; }
    int SentCount() const { return FSentCount; }
    int ReceivedCount() const { return FReceivedCount; }
    QString QualityText() const;  // "3/5 Качество 60.00%"
    QString TermCaption() const { return FTermCaption; }

Q_SIGNALS:
    void SentLogged(const QByteArray &bytes);      // TTermForm::LogSent
    void ReceivedLogged(const QByteArray &bytes);  // TTermForm::LogReceived (never empty)
    void StatusChanged();                          // panels 0 and 1
    void CountersChanged();                        // panels 2, 3 and 4
    void TermCaptionChanged(const QString &caption);

public Q_SLOTS:
    void btnConnectClick();
    void btnDisconnectClick();
    void SearchBtnClick();
    void tbAutoComListClick();
    void cbModelExtChange();
    void rbTypeOfConnectionClick();
    void cbModemClick();
    void cbUseSubNetAddrClick();
    void cbBaudChange();
    void StartBtnClick();
    void BitBtn2Click();
    void btnShowTermClick();
    void ComPort1RxChar();
    void ClientSocket1Read();
    void ClientSocket1Error();
    void Timer1Timer();

protected:
    void FormCreate();
    void FormShow();
    void showEvent(QShowEvent *e) override;

private:
    void buildWindow();
    int repeats() const;
    int lastByte() const;
    int priority() const;
    bool sendRequest();
    bool answerTest();
    void brokerPass();
    void received(const QByteArray &bytes);
    void wakeWait();

    QButtonGroup *FKindGroup = nullptr;
    QEventLoop *FWaitLoop = nullptr;
    QByteArray FBrokerRx;          // envelope bytes received so far (broker link)
    std::unique_ptr<TQX7Device> FDefaultQX7;   // QX-7 requests and search until the QX-7 window exists
    bool FRxSinceSend = false;     // bytes came in since the attempt's request went out
    bool FExtended = false;
    bool FInExchange = false;
    bool FInWait = false;
    bool FAcceptedByTest = false;
    bool FSocketFailed = false;
    bool FLoadingModel = false;
    TWaitOutcome FLastOutcome = woTimeout;
    int FRequests = 0;
    int FAnswers = 0;
    int FSentCount = 0;
    int FReceivedCount = 0;
    QString FStatusText;
    QString FStatusKindText;
    QString FTermCaption;
};

extern TConnectForm *ConnectForm;
