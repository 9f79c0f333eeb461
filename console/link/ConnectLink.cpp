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
    m_desk.SetObserver([this](const common::AnswerDesk::Event &e) {
        // the broker does not reach the controller: no answer comes for the attempt
        if (e.fate == common::AnswerDesk::Fate::Refused && m_settings.kind == LinkKind::Broker
            && broker::isNotFound(e.bytes))
            showNotFound();
    });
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
    if (window)
        m_windows.insert(family, window);
    else
        m_windows.remove(family);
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
    m_desk.Clear();   // nothing late of an earlier link comes on this one
    m_brokerRx.clear();
    return m_settings.kind == LinkKind::Serial ? openSerial(&error) : openSocket(&error);
}

void TConnectLink::Close()
{
    SetAnswerReady(true);   // a running wait ends
    m_desk.Clear();         // nothing late of this link comes on the next one
    m_brokerRx.clear();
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
        const qint64 written = ComPort1->write(FRequest);
        ComPort1->flush();
        noteTraffic(qMax<qint64>(0, written));
        return written == FRequest.size();
    }
    case LinkKind::Tcp: {
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        const qint64 written = ClientSocket1->write(FRequest);
        ClientSocket1->flush();
        noteTraffic();
        return written == FRequest.size();
    }
    case LinkKind::Broker:
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        const bool sent = SendBrokerFrame(FRequest);
        noteTraffic();
        return sent;
    }
    return false;
}

// ---- the answer desk

bool TConnectLink::modemCommand() const
{
    const TModemLink *modem = Modem();
    return m_settings.kind == LinkKind::Serial && modem && modem->InCommand();
}

common::AnswerDesk::Request TConnectLink::deskRequest(int timeout) const
{
    common::AnswerDesk::Request r;
    r.bytes = FRequest;
    r.origin = m_origin;
    // the first byte is waited for the time-out and 200 ms
    r.timeoutMs = ClampTimeout(timeout) + FirstByteMargin;
    r.attempts = repeats();
    if (const TDeviceWindow *w = DeviceWindowFor(CurrentKind())) {
        r.whole = w->AnswerTestFor(FRequest);
        r.fits = w->AnswerFitsFor(FRequest);
    }
    if (m_settings.kind != LinkKind::Broker)
        return r;
    // On a broker link the answer is the envelope the broker sends back: whole when
    // the length it states is in and its check holds (and the device's test, if any,
    // calls its payload whole); it fits when its head is the controller's and its
    // payload fits.
    const quint32 id = quint32(m_settings.NodxIdValue());
    const int maxPayload = MaxPayload();
    auto payloadOf = [](const QByteArray &env) { return env.mid(broker::HeadSize, env.size() - broker::Overhead); };
    r.whole = [whole = r.whole, maxPayload, payloadOf](const QByteArray &env) {
        const int len = broker::envelopeLength(env, maxPayload);
        return len > 0 && env.size() == len && CRC16(env, len) == 0 && (!whole || whole(payloadOf(env)));
    };
    r.fits = [fits = r.fits, id, maxPayload, payloadOf](const QByteArray &env) {
        QByteArray head(broker::HeadSize, '\0');
        broker::writeHead(reinterpret_cast<quint8 *>(head.data()), id, 0, 0, 0);
        const qsizetype known = qMin<qsizetype>(env.size(), broker::LengthOffset);
        if (env.size() < 2 || env.left(known) != head.left(known))
            return false;
        const int len = broker::envelopeLength(env, maxPayload);
        if (len < 0 || (len > 0 && env.size() > len))
            return false;
        // the payload is judged once the envelope is in
        return len == 0 || env.size() < len || !fits || fits(payloadOf(env));
    };
    return r;
}

void TConnectLink::drainLine()
{
    if (m_settings.kind == LinkKind::Serial) {
        if (ComPort1->isOpen() && ComPort1->bytesAvailable() > 0)
            received(ComPort1->readAll());
    } else if (ClientSocket1->state() == QAbstractSocket::ConnectedState && ClientSocket1->bytesAvailable() > 0) {
        received(ClientSocket1->readAll());
    }
}

bool TConnectLink::holdUntil(qint64 until, bool yieldToCommands)
{
    // a hold ends with the link, the program, the poll or a command that waits
    auto mayHold = [this, yieldToCommands] {
        return Connected() && !ApplicationTerminated() && FWorkThread && !FWorkThread->FStop
               && !(yieldToCommands && CommandWaiting());
    };
    if (!mayHold())
        return false;
    const qint64 left = until - now();
    if (left <= 0)
        return true;
    waitSlice(int(qMin<qint64>(left, 50)));
    return mayHold();
}

void TConnectLink::waitSlice(int ms)
{
    QEventLoop loop;
    QEventLoop *outer = m_waitLoop;
    m_waitLoop = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    m_waitLoop = outer;
}

bool TConnectLink::LineHold(qint64 until)
{
    // a transaction ends once an answer came that the link could not place (below); a
    // settle runs on
    if (!m_settling && doubted())
        return false;
    return holdUntil(until, !m_settling);
}

bool TConnectLink::LineListen(qint64 until, bool)
{
    m_deadline = until;
    showCountdown();
    Timer1->start();
    bool open = true;
    while (!m_newBytes && now() <= until) {
        waitSlice(int(qBound(qint64(1), until - now(), qint64(10))));
        if (FAnswerReady || !Connected() || ApplicationTerminated()) {
            open = false;   // the link closed under the wait, or the program ends
            break;
        }
        if (doubted()) {
            // an answer came that the link could not place: what this transaction would
            // take next is not sure, and the operation it serves fails
            open = false;
            break;
        }
        showCountdown();
    }
    Timer1->stop();
    showCountdown();
    return open;
}

bool TConnectLink::Settle()
{
    // the desk's one settle rule (common::SettleDesk), the same as the service link's
    QScopedValueRollback<bool> settling(m_settling, true);
    return common::SettleDesk(m_desk, *this) && Connected();
}

bool TConnectLink::deskExchange(int timeout)
{
    FTimeout = ClampTimeout(timeout);
    FAnswerReady = false;
    m_desk.SetQuietMs(lastByte());
    m_doubtsAtStart = m_desk.Doubts();
    return common::RunDeskTransaction(m_desk, deskRequest(timeout), *this);
}

void TConnectLink::LineDrain()
{
    drainLine();
    m_newBytes = false;
}

bool TConnectLink::LineSend()
{
    Q_EMIT SentLogged(FRequest);
    FAnswer.clear();
    SetRxCount(0);
    m_sentCount = int(FRequest.size());
    Q_EMIT CountersChanged();
    return sendRequest();
}

common::DeskLine::Verdict TConnectLink::LineJudge(const QByteArray &answer, bool whole)
{
    m_acceptedByTest = false;
    if (m_settings.kind == LinkKind::Broker) {
        whole = whole && UnpackBrokerFrame(answer);
    } else {
        FAnswer = answer;
        SetRxCount(quint16(qMin<qsizetype>(FAnswer.size(), 65535)));
    }
    // cut short or failing the device's test: damaged, the meter had the request (a
    // device's error answer never fits its request and is not taken)
    if (!whole || !(familyTestApplies() ? answerTest() : acceptWithoutTest()))
        return Verdict::Damaged;
    m_answerTaken = true;
    FAnswerReady = true;
    answered();
    return Verdict::Good;
}

void TConnectLink::answered()
{
    Q_EMIT ReceivedLogged(FAnswer);
    FTimeoutCount = 0;
    m_lastOutcome = woAnswer;
    m_linkError.clear();   // the link answers again
}

bool TConnectLink::LineStopAfterTimeout() const
{
    return CommandWaiting() || ApplicationTerminated();
}

void TConnectLink::LineWaiting()
{
    ShowStatus(QStringLiteral("Ожидание..."));
}

void TConnectLink::LineTimedOut()
{
    ShowStatus(QStringLiteral("Таймаут..."));
    FAnswer.clear();
    FRxCount = 0;
    m_lastOutcome = woTimeout;
    ++FTimeoutCount;
}

bool TConnectLink::sendAndWait(int timeout, bool *hook)
{
    while (repeats() > FTimeoutCount) {
        m_brokerRx.clear();
        if (!LineSend()) {
            // a request that needs no answer has not been answered either
            if (FNoWaitAnswer)
                SetNoWaitAnswer(false);
            return false;
        }
        common::ProcessMessages();
        if (FNoWaitAnswer) {
            SetNoWaitAnswer(false);
            SetAnswerReady(true);
            m_answerTaken = true;
            *hook = false;
            return true;
        }
        WaitAnswer(timeout);
        if (m_lastOutcome == woAnswer)
            return FAnswerReady;
        if (ApplicationTerminated() || CommandWaiting())
            return false;
    }
    return false;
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

void TConnectLink::showNotFound()
{
    if (TDeviceWindow *w = DeviceWindowFor(CurrentKind()))
        w->ShowDisplayText(QStringLiteral("НЕ НАЙДЕН NODX5..."));
}

void TConnectLink::brokerPass()
{
    if (broker::isNotFound(m_brokerRx)) {
        showNotFound();
        FAnswer = m_brokerRx.left(broker::NotFoundSize);
        FRxCount = broker::NotFoundSize;
        m_brokerRx.remove(0, broker::NotFoundSize);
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

void TConnectLink::showCountdown()
{
    FCountdown = quint16(qBound(qint64(0), m_deadline - now(), qint64(65535)));
}

void TConnectLink::WaitAnswer(int Timeout)
{
    if (m_inWait)
        return;   // one wait at a time
    setBusy(m_inWait, true);
    const int t = ClampTimeout(Timeout);
    const bool broker = m_settings.kind == LinkKind::Broker;
    FNoNewData = true;
    FAnswerReady = false;
    m_acceptedByTest = false;
    FTimeout = t;
    // The first byte must come within the time-out plus 200 ms, each further piece
    // within lastbyte of the one before. Judged by the clock.
    m_deadline = now() + t + FirstByteMargin;
    showCountdown();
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
        if (!Timer1->isActive())
            Timer1->start();
        if (!FNoNewData) {
            if (broker) {
                brokerPass();
            } else if (modemCommand()) {
                FAnswerReady = Modem()->IsAnswerValid();
                m_acceptedByTest = m_acceptedByTest || FAnswerReady;
            } else {
                FAnswerReady = answerTest();
            }
            if (FAnswerReady) {
                Timer1->stop();
                break;
            }
        }
        showCountdown();
        if (now() >= m_deadline) {
            // Without a family test an answer is whole when lastbyte has passed
            // after its last piece.
            if (!broker && !FNoNewData && !FAnswer.isEmpty() && !familyTestApplies())
                FAnswerReady = acceptWithoutTest();
            if (!FNoNewData)
                m_brokerRx.clear();   // a cut envelope's rest is noise
            break;
        }
    }
    Timer1->stop();
    showCountdown();
    const bool accepted = !FAnswer.isEmpty() && m_acceptedByTest && FAnswerReady;
    if (accepted) {
        m_answerTaken = m_inExchange;
        answered();
    } else {
        FAnswerReady = false;
        LineTimedOut();
    }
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
    // The origin mark, like the no-wait mark, belongs to the transaction it was set
    // for, refused or not.
    const quint64 origin = std::exchange(m_nextOrigin, 0);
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
    m_origin = origin;
    m_answerTaken = false;
    setBusy(m_inExchange, true);
    ShowStatus(QStringLiteral("Запрос..."));
    bool result = false;
    FTimeoutCount = 0;
    ++m_requests;
    Q_EMIT CountersChanged();
    const int k = CurrentKind();
    if (repeats() > 0) {
        const int timeout = FTimeoutOverride != 0 ? FTimeoutOverride : TimeoutMs();
        // the device window hears that its transaction is over, but for a request sent
        // without a wait for its answer
        bool hook = true;
        result = FNoWaitAnswer || modemCommand() ? sendAndWait(timeout, &hook) : deskExchange(timeout);
        if (hook)
            if (TDeviceWindow *w = DeviceWindowFor(k))
                w->AnswerFinished();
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
    m_bytesIn += bytes.size();
    const qint64 at = now();
    const bool broker = m_settings.kind == LinkKind::Broker;
    noteTraffic();
    // A wait outside the desk (a modem's command, the terminal's) takes what comes
    // itself; the desk has every byte but a modem's.
    const bool modem = modemCommand();
    if (!modem)
        m_desk.Feed(bytes, at);
    if (broker && m_inWait)
        m_brokerRx.append(bytes);
    // What came is shown as it comes; the answer a transaction took stays as it is
    // until the transaction has ended.
    if (!(m_inExchange && m_answerTaken)) {
        FNoNewData = false;
        if (broker && m_inWait) {
            SetRxCount(quint16(qMin<qsizetype>(m_brokerRx.size(), 65535)));
        } else {
            FAnswer.append(bytes);
            SetRxCount(quint16(qMin<qsizetype>(FAnswer.size(), 65535)));
        }
    }
    m_newBytes = true;
    if (m_inWait) {
        // a wait outside the desk: a modem's command is not cut short by the device's
        // bytes that come first
        const qint64 next = at + lastByte();
        m_deadline = modem ? qMax(m_deadline, next) : next;
        showCountdown();
    }
    wakeWait();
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
    // The wait's end is judged by the clock; the tick only shows what is left.
    showCountdown();
    if (FCountdown == 0) {
        Timer1->stop();
        wakeWait();
    }
}
