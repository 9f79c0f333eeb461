#include "console/link/ConnectLink.h"

#include "common/BrokerEnvelope.h"
#include "common/Checksums.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SerialPorts.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"
#include "console/link/KorvexIni.h"
#include "console/link/LinkErrorText.h"
#include "console/link/ProgramEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <utility>

namespace ConnectFrm {

quint16 CRC16(const QByteArray &text, int len)
{
    len = qBound(0, len, int(text.size()));
    return common::crc16Modbus(reinterpret_cast<const quint8 *>(text.constData()), len);
}

void CalcCRC16(QByteArray &buffer, int len)
{
    len = qMax(0, len);
    if (buffer.size() < len + broker::CrcSize)
        buffer.resize(len + broker::CrcSize);
    broker::writeCrc(reinterpret_cast<quint8 *>(buffer.data()), len);
}

int MaxPayload()
{
    return EnvelopeSize - broker::Overhead;
}

int ClampTimeout(int ms)
{
    return qBound(0, ms, MaxTimeout);
}

void Delay(quint16 Milliseconds)
{
    common::PumpWait(Milliseconds, [] { return ApplicationTerminated(); });
}

} // namespace ConnectFrm

using namespace ConnectFrm;
using common::LinkKind;

namespace {

int familySlot(TDeviceFamily f)
{
    switch (f) {
    case TDeviceFamily::QX7: return 0;
    case TDeviceFamily::QX7M: return 1;
    case TDeviceFamily::Another: return 2;
    }
    return 2;
}

const QSerialPort::Parity kParities[3] = {QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity};

} // namespace

TConnectLink::TConnectLink(QObject *parent)
    : TLinkPort(parent)
{
    setObjectName(QStringLiteral("ConnectLink"));
    WatchQuit();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer1->setTimerType(Qt::PreciseTimer);
    ComPort1 = new QSerialPort(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));
    connect(ComPort1, &QSerialPort::readyRead, this, &TConnectLink::ComPort1RxChar);
    connect(ClientSocket1, &QTcpSocket::readyRead, this, &TConnectLink::ClientSocket1Read);
    connect(ClientSocket1, &QTcpSocket::errorOccurred, this, &TConnectLink::ClientSocket1Error);
    connect(Timer1, &QTimer::timeout, this, &TConnectLink::Timer1Timer);

    FTimeoutOverride = 0;
    FNoWaitAnswer = false;
    FWorkThread = new TTimerWorkThread;   // created with one pause
    FWorkThread->FStop = false;
    FWorkThread->OnStepEnded = [this] { commandsWhenFree(); };
    FWorkThread->start();
    FWorkThread->SetPriorityIndex(ConsoleState::Settings().priority);
    FTimeout = TimeoutMs();
    setStatusKindText(ConnectionKindCaption());
    m_trafficClock.start();
}

TConnectLink::~TConnectLink()
{
    Timer1->stop();
    if (m_waitLoop)
        m_waitLoop->quit();
    delete FWorkThread;
    FWorkThread = nullptr;
    if (ComPort1->isOpen())
        ComPort1->close();
    ClientSocket1->abort();
}

// ---- settings

void TConnectLink::SetSettings(const TConnectionSettings &s)
{
    m_settings = s;
    setStatusKindText(ConnectionKindCaption());
}

void TConnectLink::ShowLinkKind()
{
    setStatusKindText(ConnectionKindCaption());
    Q_EMIT StatusChanged();
}

void TConnectLink::SetNetAddrValue(qint32 Value)
{
    m_settings.netAddr = Value;
    Q_EMIT NetAddrChanged(Value);
}

int TConnectLink::repeats() const
{
    if (m_attemptsOverride > 0)
        return m_attemptsOverride;
    return KorvexIni::Repeats.clamp(ConsoleState::Settings().repeats);
}

int TConnectLink::lastByte() const
{
    return KorvexIni::LastByte.clamp(ConsoleState::Settings().lastbyte);
}

// ---- device windows

int TConnectLink::CurrentKind() const
{
    return m_kindSource ? m_kindSource() : m_settings.ModelIndex(ConsoleState::Extended());
}

void TConnectLink::RegisterDeviceWindow(TDeviceFamily family, TDeviceWindow *window)
{
    m_windows[familySlot(family)] = window;
}

TDeviceWindow *TConnectLink::DeviceWindow(TDeviceFamily family) const
{
    return m_windows[familySlot(family)];
}

TDeviceWindow *TConnectLink::DeviceWindowFor(int modelIndex) const
{
    return DeviceWindow(DeviceFamilyOf(modelIndex));
}

bool TConnectLink::StartDeviceSession(int modelIndex)
{
    TDeviceWindow *w = DeviceWindowFor(modelIndex);
    if (!w) {
        ReportNotSupported(modelIndex);
        return false;
    }
    if (!w->Serves(modelIndex)) {
        w->ReportNotServed(modelIndex);
        return false;
    }
    w->StartSession();
    return true;
}

// ---- opening and closing

bool TConnectLink::Connected() const
{
    return ComPort1->isOpen() || ClientSocket1->state() == QAbstractSocket::ConnectedState;
}

bool TConnectLink::SerialPortOpen() const
{
    return ComPort1->isOpen();
}

bool TConnectLink::OpenSerialPort(QString *errorText)
{
    QString ignored;
    QString &error = errorText ? *errorText : ignored;
    const QString name = m_settings.comPort.trimmed();
    if (!ComPort1->isOpen()) {
        const int baud = m_settings.BaudText().toInt();
        if (common::openSerial(*ComPort1, name, baud, KorvexIni::FileName())) {
            ComPort1->setParity(kParities[qBound(0, m_settings.parity, 2)]);
            ComPort1->clearError();
        }
        if (!ComPort1->isOpen()) {
            // The box says what the user knows the port by; the system's cause goes
            // to the terminal's status line.
            error = QStringLiteral("Ошибка открытия порта ") + name;
            const QString cause = LinkErrorText::SerialCause(ComPort1->error(), ComPort1->errorString());
            if (!cause.isEmpty())
                ShowStatus(cause);
            return false;
        }
    }
    return true;
}

bool TConnectLink::openSerial(QString *errorText)
{
    const QString name = m_settings.comPort.trimmed();
    if (!OpenSerialPort(errorText))
        return false;
    if (m_settings.modem) {
        if (!m_modem) {
            // No modem window to dial with: say so instead of failing unseen.
            ComPort1->close();
            *errorText = QStringLiteral("Ошибка открытия порта ") + name + QStringLiteral("\r\n")
                         + QStringLiteral("Связь через модем недоступна");
            return false;
        }
        const bool callUp = m_modem->Dial();
        Q_EMIT DialEnded(m_modem->DialAnswer(), callUp);
        if (!callUp) {
            m_modem->ShowTopLine(QStringLiteral("Время истекло"));
            common::ProcessMessages();
            ConnectFrm::Delay(500);
            ComPort1->close();
            return false;
        }
    }
    return true;
}

bool TConnectLink::openSocket(QString *errorText)
{
    const bool broker = m_settings.kind == LinkKind::Broker;
    const QString host = (broker ? m_settings.brokerIp : m_settings.tcpIp).trimmed();
    const int port = broker ? m_settings.brokerPort : m_settings.tcpPort;
    if (ClientSocket1->state() != QAbstractSocket::ConnectedState) {
        m_socketFailed = false;
        m_sessionUp = false;
        m_openCause.clear();
        ClientSocket1->connectToHost(host, quint16(port));
        ConnectFrm::Delay(50);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 3000 && ClientSocket1->state() != QAbstractSocket::ConnectedState
               && !m_socketFailed && !ApplicationTerminated()) {
            common::ProcessMessages();
            QThread::msleep(10);
        }
    }
    if (ClientSocket1->state() == QAbstractSocket::ConnectedState) {
        if (!m_sessionUp) {
            m_sessionUp = true;
            m_linkError.clear();
            m_errorBoxShown = false;
        }
        return true;
    }
    ClientSocket1->abort();
    *errorText = QStringLiteral("Ошибка открытия порта ") + host + QStringLiteral(":") + QString::number(port);
    // As for a serial port: the box names the address, the cause goes to the
    // terminal's status line (no cause yet: the connection did not come up in time).
    ShowStatus(m_openCause.isEmpty() ? LinkErrorText::SocketCause(QAbstractSocket::SocketTimeoutError, QString())
                                     : m_openCause);
    return false;
}

bool TConnectLink::Open(QString *errorText)
{
    QString ignored;
    QString &error = errorText ? *errorText : ignored;
    error.clear();
    m_owed.clear();
    m_answersLate = false;
    return m_settings.kind == LinkKind::Serial ? openSerial(&error) : openSocket(&error);
}

void TConnectLink::Close()
{
    SetAnswerReady(true);   // a running wait ends
    m_owed.clear();         // nothing late of this link comes on the next one
    m_answersLate = false;
    common::ProcessMessages();
    HoldClosedPause();
    // No step of the session that used the link runs on the next one.
    BindPollStep({});
    m_sessionUp = false;
    m_linkError.clear();
    if (ComPort1->isOpen())
        ComPort1->close();
    ClientSocket1->abort();
}

void TConnectLink::HoldClosedPause()
{
    // Taken again when another party's resumes have used it up.
    if (!m_closedPause || FWorkThread->SuspendCount() == 0) {
        FWorkThread->Suspend();
        m_closedPause = true;
    }
}

void TConnectLink::ReleaseClosedPause()
{
    if (m_closedPause) {
        m_closedPause = false;
        FWorkThread->Resume();
    }
}

void TConnectLink::SetBaudRate(int baud)
{
    ComPort1->setBaudRate(baud);
}

// ---- poll thread

void TConnectLink::BindPollStep(TNotifyEvent Step)
{
    FWorkThread->SetOnTimer(std::move(Step));
}

// ---- user commands

bool TConnectLink::linkBusy() const
{
    return InTransaction() || FWorkThread->InStep() || m_commandDepth > 0;
}

void TConnectLink::RunWhenIdle(std::function<void()> Command)
{
    if (!Command)
        return;
    m_commands.append(std::move(Command));
    // A transaction under way still waits for its answer or its time-out; it makes
    // no further attempt, and the step that made it sends nothing more.
    if (linkBusy())
        return;
    runCommands();
}

void TConnectLink::commandsWhenFree()
{
    if (!m_commands.isEmpty() && !linkBusy())
        runCommands();
    openingsWhenFree();
}

void TConnectLink::OpenWhenOutOfStep(std::function<void()> Open)
{
    if (!Open)
        return;
    if (!linkBusy() && m_openings.isEmpty()) {
        Open();
        return;
    }
    m_openings.append(std::move(Open));
    openingsWhenFree();
}

void TConnectLink::openingsWhenFree()
{
    // Opened from the loop that ran the step, once the step has returned into it: a
    // window's loop then runs the next steps itself. A step begun in between puts the
    // windows back until it ends.
    if (m_openings.isEmpty() || linkBusy() || m_openingsPosted)
        return;
    m_openingsPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_openingsPosted = false;
        while (!m_openings.isEmpty() && !linkBusy()) {
            const std::function<void()> open = m_openings.takeFirst();
            open();
        }
    });
}

void TConnectLink::runCommands()
{
    // The poll waits while the commands run: the step of a session a command ends
    // (or leaves for another device) never runs between its parts. A session the
    // command opens resumes the poll for its own step.
    FWorkThread->Suspend();
    ++m_commandDepth;
    while (!m_commands.isEmpty()) {
        const std::function<void()> command = m_commands.takeFirst();
        command();
    }
    --m_commandDepth;
    FWorkThread->Resume();
    openingsWhenFree();
}

// ---- transaction

void TConnectLink::SetNoWaitAnswer(bool Value)
{
    FNoWaitAnswer = Value;
    setTermCaption(Value ? QStringLiteral("FNoWaitAnswer=True") : QStringLiteral("FNoWaitAnswer=False"));
}

void TConnectLink::SetAnswerReady(bool Value)
{
    FAnswerReady = Value;
    wakeWait();
}

void TConnectLink::SetRxCount(quint16 n)
{
    FRxCount = n;
    m_receivedCount = n;
    Q_EMIT CountersChanged();
}

void TConnectLink::setBusy(bool &flag, bool value)
{
    const bool before = InTransaction();
    flag = value;
    if (InTransaction() != before)
        Q_EMIT BusyChanged(!before);
}

void TConnectLink::wakeWait()
{
    if (m_waitLoop)
        m_waitLoop->quit();
}

bool TConnectLink::sendRequest()
{
    switch (m_settings.kind) {
    case LinkKind::Serial: {
        if (!ComPort1->isOpen())
            return false;
        if (!ComPort1->readAll().isEmpty())   // bytes late for an earlier request
            noteLateBytes();
        const qint64 written = ComPort1->write(FRequest);
        ComPort1->flush();
        noteTraffic(qMax<qint64>(0, written));
        return written == FRequest.size();
    }
    case LinkKind::Tcp: {
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        if (!ClientSocket1->readAll().isEmpty())
            noteLateBytes();
        const qint64 written = ClientSocket1->write(FRequest);
        ClientSocket1->flush();
        noteTraffic();
        return written == FRequest.size();
    }
    case LinkKind::Broker:
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        if (!ClientSocket1->readAll().isEmpty())
            noteLateBytes();
        const bool sent = SendBrokerFrame(FRequest);
        noteTraffic();
        return sent;
    }
    return false;
}

// ---- late answers

bool TConnectLink::modemCommand() const
{
    const TModemLink *modem = Modem();
    return m_settings.kind == LinkKind::Serial && modem && modem->InCommand();
}

bool TConnectLink::holdUntil(qint64 until)
{
    const QScopedValueRollback<bool> holding(m_holding, true);
    for (;;) {
        if (!Connected() || ApplicationTerminated() || !FWorkThread || FWorkThread->FStop || CommandWaiting())
            return false;
        const qint64 left = until - m_trafficClock.elapsed();
        if (left <= 0)
            return true;
        QEventLoop loop;
        QEventLoop *outer = m_waitLoop;
        m_waitLoop = &loop;
        QTimer::singleShot(int(qMin<qint64>(left, 50)), &loop, &QEventLoop::quit);
        loop.exec();
        m_waitLoop = outer;
    }
}

bool TConnectLink::settleLine(int timeout)
{
    bool held = false;
    for (;;) {
        m_attemptRepeat = false;
        const qint64 now = m_trafficClock.elapsed();
        qint64 until = 0;
        for (qsizetype i = m_owed.size() - 1; i >= 0; --i) {
            const TOwed &o = m_owed.at(i);
            if (o.until <= now)
                m_owed.removeAt(i);
            else if (o.request == FRequest)
                m_attemptRepeat = true;
            else
                until = qMax(until, o.until);
        }
        if (FNoWaitAnswer || modemCommand() || until <= now)
            break;
        held = true;
        if (!holdUntil(until))
            return false;
    }
    if (!held)
        return true;
    // An answer on its way when the guard time ends: its rest is let in (and dropped
    // with the attempt's fresh start) before the request goes out.
    const qint64 cap = m_trafficClock.elapsed() + ClampTimeout(timeout) + FirstByteMargin;
    for (;;) {
        const qint64 quiet = QuietFor();
        const qint64 now = m_trafficClock.elapsed();
        if (quiet >= lastByte() || now >= cap)
            break;
        if (!holdUntil(qMin(cap, now + lastByte() - quiet)))
            return false;
    }
    return true;
}

void TConnectLink::noteAttempt(qint64 sentAt, int timeout, bool answered, bool listened)
{
    if (modemCommand())
        return;
    if (listened) {
        // Nothing went out: the late answer taken was the last one owed.
        if (answered) {
            m_owed.clear();
            m_answersLate = true;
        }
        return;
    }
    if (answered) {
        // A meter answers in the order of the requests: no answer of an earlier
        // request follows the one just taken. A repeat may have taken its
        // predecessor's late answer, though, and its own may still come.
        m_owed.clear();
        if (!m_attemptRepeat) {
            // a first attempt answered within the time-out by the clock (a busy
            // machine may count the wait down late)
            if (m_lastTrafficMs - sentAt <= ClampTimeout(timeout))
                m_answersLate = false;
            return;
        }
    }
    m_owed.append(TOwed{FRequest, sentAt + 2 * qint64(ClampTimeout(timeout)) + FirstByteMargin});
    while (m_owed.size() > 16)
        m_owed.removeFirst();
}

bool TConnectLink::SendBrokerFrame(const QByteArray &Payload)
{
    const int rate = m_settings.nodxBaud;
    FSendEnvelope = broker::build(quint32(m_settings.NodxIdValue()), quint8(qMax(0, m_settings.nodxPort)),
                                  rate < 0 ? quint8(0xFF) : quint8(rate), Payload, MaxPayload());
    if (FSendEnvelope.isEmpty())
        return false;   // does not fit the envelope
    const qint64 written = ClientSocket1->write(FSendEnvelope);
    ClientSocket1->flush();
    return written == FSendEnvelope.size();
}

bool TConnectLink::UnpackBrokerFrame(const QByteArray &Text)
{
    if (Text.size() < broker::Overhead || CRC16(Text, int(Text.size())) != 0)
        return false;
    FRecvEnvelope = Text;
    FAnswer = Text.mid(broker::HeadSize, Text.size() - broker::Overhead);
    const int stated = quint8(Text[broker::LengthOffset]) | (quint8(Text[broker::LengthOffset + 1]) << 8);
    SetRxCount(quint16(qMin<qsizetype>(stated, FAnswer.size())));
    return true;
}

bool TConnectLink::answerTest()
{
    TDeviceWindow *w = DeviceWindowFor(CurrentKind());
    const bool ok = w && w->IsAnswerValid();
    if (ok)
        m_acceptedByTest = true;
    return ok;
}

bool TConnectLink::familyTestApplies() const
{
    const TModemLink *modem = Modem();
    if (m_settings.kind == LinkKind::Serial && modem && modem->InCommand())
        return true;
    return DeviceWindowFor(CurrentKind()) != nullptr;
}

bool TConnectLink::acceptWithoutTest()
{
    m_acceptedByTest = true;
    return true;
}

void TConnectLink::brokerPass()
{
    if (broker::isNotFound(m_brokerRx)) {
        if (TDeviceWindow *w = DeviceWindowFor(CurrentKind()))
            w->ShowDisplayText(QStringLiteral("НЕ НАЙДЕН NODX5..."));
        FAnswer = m_brokerRx.left(broker::NotFoundSize);
        FRxCount = broker::NotFoundSize;
        FAnswerReady = answerTest();
        return;
    }
    const int len = broker::envelopeLength(m_brokerRx, MaxPayload());
    if (len < 0) {   // no envelope can be that long: drop what came
        m_brokerRx.clear();
        FAnswer.clear();
        return;
    }
    if (len == 0 || m_brokerRx.size() < len)
        return;      // the rest is still on its way
    const QByteArray env = m_brokerRx.left(len);
    m_brokerRx.remove(0, len);
    if (UnpackBrokerFrame(env)) {
        // Without a family test the envelope's stated length makes the answer whole.
        FAnswerReady = familyTestApplies() ? answerTest() : acceptWithoutTest();
    } else {
        FAnswer.clear();
        m_brokerRx.clear();
    }
}

void TConnectLink::WaitAnswer(int Timeout)
{
    if (m_inWait)
        return;   // one wait at a time
    setBusy(m_inWait, true);
    const int t = ClampTimeout(Timeout);
    const bool broker = m_settings.kind == LinkKind::Broker;
    FNoNewData = !m_rxSinceSend;
    FAnswerReady = false;
    m_acceptedByTest = false;
    FTimeout = t;
    FCountdown = quint16(t + FirstByteMargin);
    ShowStatus(QStringLiteral("Ожидание..."));
    Timer1->start();
    common::ProcessMessages();
    for (;;) {
        {
            QEventLoop loop;
            m_waitLoop = &loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            m_waitLoop = nullptr;
        }
        if (FAnswerReady) {
            Timer1->stop();
            break;
        }
        if (ApplicationTerminated())
            break;
        if (FCountdown == 0) {
            // Without a family test an answer is whole when lastbyte has passed
            // after its last piece.
            if (!broker && !FNoNewData && !FAnswer.isEmpty() && !familyTestApplies())
                FAnswerReady = acceptWithoutTest();
            break;
        }
        if (!Timer1->isActive())
            Timer1->start();
        if (!FNoNewData) {
            if (broker) {
                brokerPass();
            } else {
                TModemLink *modem = Modem();
                if (m_settings.kind == LinkKind::Serial && modem && modem->InCommand()) {
                    FAnswerReady = modem->IsAnswerValid();
                    m_acceptedByTest = m_acceptedByTest || FAnswerReady;
                } else
                    FAnswerReady = answerTest();
            }
            if (FAnswerReady) {
                Timer1->stop();
                break;
            }
        }
    }
    Timer1->stop();
    if (!FAnswer.isEmpty() && m_acceptedByTest && FAnswerReady) {
        Q_EMIT ReceivedLogged(FAnswer);
        FTimeoutCount = 0;
        m_lastOutcome = woAnswer;
        m_linkError.clear();   // the link answers again
    } else {
        FAnswerReady = false;
        ShowStatus(QStringLiteral("Таймаут..."));
        FAnswer.clear();
        m_brokerRx.clear();
        FRxCount = 0;
        m_lastOutcome = woTimeout;
        ++FTimeoutCount;
    }
    m_rxSinceSend = false;
    setBusy(m_inWait, false);
    if (!m_inExchange)
        commandsWhenFree();
}

bool TConnectLink::Exchange(const QByteArray &Request)
{
    if (m_inExchange || m_inWait)
        return Exchange();   // refused; FRequest stays the waiting transaction's
    FRequest = Request;
    return Exchange();
}

bool TConnectLink::Exchange()
{
    // The once-only mark, like the no-wait mark, belongs to the transaction it was
    // set for, refused or not.
    const bool sentOnce = std::exchange(m_sentOnce, false);
    // A no-wait mark belongs to the transaction it was set for: one that is refused
    // must not hand it on to a waiting transaction's next attempt.
    auto refuse = [this] {
        if (FNoWaitAnswer)
            SetNoWaitAnswer(false);
        return false;
    };
    if (!FWorkThread || FWorkThread->FStop || ApplicationTerminated())
        return refuse();
    if (m_inExchange || m_inWait)
        return refuse();   // one transaction at a time: a nested one sends nothing
    if (CommandWaiting())
        return refuse();   // the poll step that asks ends; the command goes first
    setBusy(m_inExchange, true);
    ShowStatus(QStringLiteral("Запрос..."));
    bool result = false;
    FTimeoutCount = 0;
    ++m_requests;
    Q_EMIT CountersChanged();
    const int k = CurrentKind();
    auto finished = [this, k] {
        if (TDeviceWindow *w = DeviceWindowFor(k))
            w->AnswerFinished();
    };
    while (repeats() > FTimeoutCount) {
        const int timeout = FTimeoutOverride != 0 ? FTimeoutOverride : TimeoutMs();
        if (!settleLine(timeout)) {
            // The link closed, the program ends or a user command waits while an
            // earlier answer was waited out: nothing goes out.
            if (FNoWaitAnswer)
                SetNoWaitAnswer(false);
            finished();
            break;
        }
        // A request the device carries out each time it arrives is not sent again
        // to a device that answers late while the answer of the attempt before may
        // still come: this attempt listens for that answer (what came of it since
        // that attempt's wait ended is kept).
        const bool listen = sentOnce && FTimeoutCount > 0 && m_attemptRepeat && m_answersLate;
        qint64 sentAt = 0;
        if (!listen) {
            Q_EMIT SentLogged(FRequest);
            FAnswer.clear();
            m_brokerRx.clear();
            m_rxSinceSend = false;
            SetRxCount(0);
            m_sentCount = int(FRequest.size());
            Q_EMIT CountersChanged();
            if (!sendRequest()) {
                // Closed link or a failed write: nothing more is tried, and a request
                // that needs no answer has not been answered either. The device
                // window still hears that its transaction is over.
                if (FNoWaitAnswer)
                    SetNoWaitAnswer(false);
                finished();
                break;
            }
            sentAt = m_trafficClock.elapsed();
        }
        common::ProcessMessages();
        QThread::msleep(1);
        if (FNoWaitAnswer) {
            SetNoWaitAnswer(false);
            SetAnswerReady(true);
            result = true;
            break;
        }
        WaitAnswer(timeout);
        noteAttempt(sentAt, timeout, m_lastOutcome == woAnswer, listen);
        if (m_lastOutcome == woAnswer) {
            result = FAnswerReady;
            finished();
            break;
        }
        if (FTimeoutCount >= repeats() || ApplicationTerminated() || CommandWaiting()) {
            result = false;
            finished();
            break;
        }
    }
    if (FNoWaitAnswer)
        SetNoWaitAnswer(false);   // nothing was sent (repeats 0)
    if (TerminalAutoPoll() == false) {
        common::ProcessMessages();
        ConnectFrm::Delay(500);
        ShowStatus(QStringLiteral("Автоопрос отключен!"));
    }
    if (!m_linkError.isEmpty())
        ShowStatus(m_linkError);   // the session's socket error stays in sight
    if (result)
        ++m_answers;
    Q_EMIT CountersChanged();
    setBusy(m_inExchange, false);
    commandsWhenFree();
    return result;
}

// ---- receiving

void TConnectLink::received(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    FNoNewData = false;
    m_rxSinceSend = true;
    // Bytes while owed answers are waited out, or with no transaction under way,
    // are late for their request.
    if (m_holding || (!m_inExchange && !m_inWait))
        m_answersLate = true;
    if (m_settings.kind == LinkKind::Broker) {
        m_brokerRx.append(bytes);
        SetRxCount(quint16(qMin<qsizetype>(m_brokerRx.size(), 65535)));
    } else {
        FAnswer.append(bytes);
        SetRxCount(quint16(qMin<qsizetype>(FAnswer.size(), 65535)));
    }
    noteTraffic();
    // A modem's command waits for the modem's own answer: bytes of the device that
    // come first (late for a request before the command) do not cut the wait short.
    const TModemLink *modem = Modem();
    if (m_settings.kind == LinkKind::Serial && modem && modem->InCommand())
        FCountdown = qMax(FCountdown, quint16(lastByte()));
    else
        FCountdown = quint16(lastByte());
    wakeWait();
}

void TConnectLink::noteLateBytes()
{
    m_answersLate = true;
    noteTraffic();
}

void TConnectLink::noteTraffic(qint64 bytesWritten)
{
    qint64 lineMs = 0;
    if (bytesWritten > 0 && m_settings.kind == LinkKind::Serial) {
        // ten bits a byte at the port's rate
        const qint64 baud = qMax<qint64>(1, ComPort1->baudRate());
        lineMs = (bytesWritten * 10 * 1000 + baud - 1) / baud;
    }
    m_lastTrafficMs = m_trafficClock.elapsed() + lineMs;
}

qint64 TConnectLink::QuietFor() const
{
    return m_trafficClock.elapsed() - m_lastTrafficMs;
}

void TConnectLink::WaitQuietLine(int Milliseconds)
{
    // Bytes that come meanwhile (an answer late for its request) start the guard
    // time again.
    for (;;) {
        if (ComPort1->isOpen() && ComPort1->bytesAvailable() > 0)
            received(ComPort1->readAll());
        const qint64 left = qint64(Milliseconds) - QuietFor();
        if (left <= 0 || !Connected() || ApplicationTerminated())
            return;
        ConnectFrm::Delay(quint16(qMin<qint64>(left, 1000)));
    }
}

void TConnectLink::ComPort1RxChar()
{
    received(ComPort1->readAll());
}

void TConnectLink::ClientSocket1Read()
{
    received(ClientSocket1->readAll());
}

void TConnectLink::ClientSocket1Error(QAbstractSocket::SocketError code)
{
    bool ownReport = false;   // an error the socket would report in a box of its own
    switch (code) {
    case QAbstractSocket::ConnectionRefusedError:   // 10061
    case QAbstractSocket::SocketTimeoutError:       // 10060
        m_socketFailed = true;
        ClientSocket1->abort();
        break;
    case QAbstractSocket::RemoteHostClosedError:    // 10053
        break;
    default:
        m_socketFailed = ClientSocket1->state() != QAbstractSocket::ConnectedState;
        ownReport = true;
        break;
    }
    const QString cause = LinkErrorText::SocketCause(code, ClientSocket1->errorString());
    if (!m_sessionUp) {
        m_openCause = cause;
        if (ownReport)
            ToLog(cause);
        return;   // opening reports its own failure
    }
    // During a session the user sees it: in the status line, which keeps it while
    // requests cannot go out, and once per connection in a box.
    m_linkError = cause;
    ToLog(m_linkError);
    ShowStatus(m_linkError);
    if (ownReport && !m_errorBoxShown) {
        m_errorBoxShown = true;
        dlg::MessageBox(m_linkError, ConsoleTexts::ProductTitle(), dlg::MB_OK | dlg::MB_ICONERROR);
    }
}

void TConnectLink::Timer1Timer()
{
    if (FCountdown == 0) {
        Timer1->stop();
    } else if (FCountdown <= 10) {
        FCountdown = 0;
        Timer1->stop();
        wakeWait();
    } else {
        FCountdown -= 10;
    }
}
