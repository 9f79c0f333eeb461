#include "service/link/Connection.h"

#include "common/AppPaths.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/SerialPorts.h"
#include "common/SysUtils.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>

namespace Connection {

quint8 TxFrame[AreaSize] = {};
quint8 RxBuf[AreaSize] = {};
qint32 RecvCount = 0;
quint32 WaitCount = 0;
qint32 Attempts = 0;
qint32 GoodAnswers = 0;
bool LinkAbort = false;
bool ReadStop = false;
bool ReadSkip = false;

common::LinkKind LinkMode = common::LinkKind::Serial;
int DelAnswer = DefaultDelAnswer;
int NReq = DefaultNReq;
QString IP = DefaultIP;
QString IP_Port = DefaultPort;
QString IP_Broker = DefaultIP;
QString Port_Broker = DefaultPort;
QString ID_NODX = DefaultID_NODX;

int BaudList[3] = {9600, 19200, 38400};
int CurrentBaud = 9600;
QString PortNames[PortCount];
bool PortExists[PortCount] = {};
QString PortName = QStringLiteral("COM1");

qintptr PortHandle = -1;
bool SockLibStarted = false;
bool SockConnected = false;
int ConnectTimeoutMs = 5000;

namespace {

void makePortNames()
{
    for (int i = 0; i < PortCount; ++i)
        PortNames[i] = QStringLiteral("COM%1").arg(i + 1);
}

const bool portNamesMade = (makePortNames(), true);

QString g_settingsFile;
bool g_busy = false;

// Monotonic milliseconds.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The link an exchange goes out on: the serial port and its baud, or the
// connection and, for the broker, the controller, its port and baud index.
struct LinkId
{
    QString port;
    int baud = 0;
    int connection = -1;
    std::array<quint8, 6> controller{};
    bool operator==(const LinkId &) const = default;
};

// The links and the receiving state. Lives on the thread that first used a link
// (the UI thread), as the port and the socket must.
class Links : public QObject
{
public:
    QPointer<QSerialPort> serial;
    QPointer<QTcpSocket> socket;

    bool serialCollect = false;   // serial "reader" running
    bool socketCollect = false;   // TCP/broker "reader" running
    int socketBase = FrameOffset; // where socket bytes land: 10 (TCP) or 0 (broker)
    int limit = 0;                // bytes to take for the current exchange
    bool peerClosed = false;
    bool serialLost = false;      // the serial device failed or went away
    int socketGeneration = 0;     // counts the connections made, to tell them apart
    LinkId serialLink;            // the open serial port and its baud
    qint64 strayAt = -1;          // when bytes last came that no exchange took
    QEventLoop *waitLoop = nullptr;

    bool complete() const { return RecvCount >= qint32(WaitCount); }

    void wake()
    {
        if (waitLoop)
            waitLoop->quit();
    }

    // Appends what device has, up to the bytes the exchange expects, at base.
    void take(QIODevice *device, bool collect, int base)
    {
        if (!device)
            return;
        if (!collect) {
            // bytes stay queued (the next exchange drops them); the line is not quiet
            if (device->bytesAvailable() > 0)
                strayAt = nowMs();
            return;
        }
        const int room = limit - RecvCount;
        if (room > 0) {
            const qint64 n = device->read(reinterpret_cast<char *>(RxBuf + base + RecvCount), room);
            if (n > 0)
                RecvCount += qint32(n);
        }
        if (device->bytesAvailable() > 0)
            strayAt = nowMs(); // more than the answer: the rest of something else
        if (complete())
            wake();
    }

    void takeSerial() { take(serial, serialCollect, FrameOffset); }
    void takeSocket() { take(socket, socketCollect, socketBase); }
};

// Closes and lets go of a port or socket without its signals reaching us again.
template <class Device, class Shut>
void release(QPointer<Device> &held, Shut shut)
{
    if (Device *d = held) {
        held = nullptr;
        d->disconnect();
        (d->*shut)();
        d->deleteLater();
    }
}

Links &links()
{
    static Links *l = new Links;
    return *l;
}

void dropSocket()
{
    Links &l = links();
    l.socketCollect = false;
    release(l.socket, &QTcpSocket::abort);
    SockConnected = false;
}

// Drops what waits in the socket: late answers to earlier requests. Bounded, so that
// a peer that never stops sending cannot hold the exchange here.
void drainSocket(QTcpSocket *s)
{
    s->readAll();
    for (int round = 0; round < 8 && s->waitForReadyRead(0); ++round)
        s->readAll();
}

// ---- late answers ----
//
// A memory or record answer carries no sign of the request it answers, so an answer
// that comes after its request timed out could be taken for the answer of the next
// one. After an attempt without a good answer the link therefore keeps that request
// as "owed" for the answer's guard time: its time-out plus the time-out again plus
// 200 ms after it went out. A later request whose answer could be taken for the owed
// one (same answer length, same meter address or "QRST" on either side) is sent only
// when that time has passed, bytes arriving meanwhile being dropped, and only once the
// line has been quiet for the time an answer takes at the link's speed. A repeat of
// the very request that is owed goes out at once (its late answer would be the right
// one) and is owed itself. Another link (port, baud, connection, the broker's
// controller or baud) ends the owed requests: what is late on the old one cannot come
// on the new one. A meter that answers in time never makes an attempt owed and never
// waits here.

// Answer time-out of one attempt: DelAnswer taken up to the next 50 ms.
qint64 timeoutMs()
{
    return DelAnswer > 0 ? (qint64(DelAnswer) + 49) / 50 * 50 : 0;
}

// How long an owed request's answer is still waited out after the request went out.
qint64 guardSpanMs()
{
    return 2 * timeoutMs() + 200;
}

// An exchange as the guard sees it: its link, the bytes sent, the answer length.
struct Outgoing
{
    LinkId link;
    std::array<quint8, AreaSize> bytes{};
    int len = 0;
    quint32 answerLen = 0;
    int baud = 9600;     // of the line to the meter, for the quiet time
    bool valid = false;

    std::array<quint8, 4> addr{};
    bool sameRequest(const Outgoing &o) const
    {
        return len == o.len && answerLen == o.answerLen && std::equal(bytes.begin(), bytes.begin() + len, o.bytes.begin());
    }
};

struct Owed
{
    Outgoing request;
    qint64 until = 0;
};
QList<Owed> g_owed;

constexpr std::array<quint8, 4> QrstAddr = {'Q', 'R', 'S', 'T'};

Outgoing outgoing(int len, quint32 expected, int base, const LinkId &link, int baud)
{
    Outgoing o;
    o.link = link;
    o.len = len;
    std::memcpy(o.bytes.data(), TxFrame + base, size_t(len));
    std::memcpy(o.addr.data(), TxFrame + FrameOffset, 4);
    o.answerLen = expected;
    o.baud = baud > 0 ? baud : 9600;
    o.valid = true;
    return o;
}

bool confusable(const Outgoing &w, const Outgoing &o)
{
    return w.answerLen == o.answerLen && (w.addr == o.addr || w.addr == QrstAddr || o.addr == QrstAddr);
}

// Waits pumping messages until `until` (monotonic ms); false when "Прервать" came.
bool pumpUntil(qint64 until)
{
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (qint64 now = nowMs(); now < until; now = nowMs()) {
        if (LinkAbort)
            return false;
        slice.start(int(std::min<qint64>(50, until - now)));
        loop.exec();
    }
    return !LinkAbort;
}

// Before a request goes out: waits out the owed answers it could be taken for and
// a line that is not quiet. False when "Прервать" came. *waited tells whether it
// waited (what came meanwhile is to be dropped then).
bool settleLine(const Outgoing &o, bool *repeat, bool *waited)
{
    Links &l = links();
    const qint64 now = nowMs();
    *repeat = false;
    *waited = false;
    qint64 until = 0;
    for (qsizetype i = g_owed.size() - 1; i >= 0; --i) {
        const Owed &w = g_owed.at(i);
        if (w.until <= now || !(w.request.link == o.link)) {
            g_owed.removeAt(i);
            continue;
        }
        if (!confusable(w.request, o))
            continue;
        if (w.request.sameRequest(o))
            *repeat = true;
        else
            until = std::max(until, w.until);
    }
    if (until > now) {
        *waited = true;
        if (!pumpUntil(until))
            return false;
    }
    // An answer on its way when the wait ends: its rest is let in and dropped.
    if (l.strayAt >= 0) {
        const qint64 quiet = qint64(o.answerLen + 12) * 10 * 1000 / o.baud + 20;
        const qint64 cap = nowMs() + timeoutMs() + 200;
        while (nowMs() - l.strayAt < quiet && nowMs() < cap) {
            *waited = true;
            if (!pumpUntil(std::min(cap, l.strayAt + quiet)))
                return false;
        }
        l.strayAt = -1;
    }
    return true;
}

// After an attempt: a request without a complete answer, or a repeat of an owed one,
// is owed.
void afterExchange(const Outgoing &o, qint64 sentAt, bool answered, bool repeat)
{
    if ((answered && !repeat) || !o.valid)
        return;
    g_owed.append(Owed{o, sentAt + guardSpanMs()});
    while (g_owed.size() > 16)
        g_owed.removeFirst();
}

Outgoing g_last;      // the last exchange, for AnswerRefused
qint64 g_lastSentAt = 0;

// Waits for the answer in 50 ms slices, at most DelAnswer taken up to the next
// multiple of 50 ms. Window messages are handled all the time.
void waitAnswer(bool socketLink)
{
    Links &l = links();
    if (l.complete())
        return;
    int remaining = DelAnswer;
    if (remaining <= 0) {
        // No waiting: only what has come already counts.
        if (socketLink) {
            if (l.socket && l.socket->waitForReadyRead(0))
                l.takeSocket();
            l.takeSocket();
        } else {
            l.takeSerial();
        }
        return;
    }
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QEventLoop *outer = l.waitLoop;
    l.waitLoop = &loop;
    while (remaining > 0 && !l.complete()) {
        if (socketLink && (!l.socket || l.peerClosed))
            break; // the peer closed: nothing more can come
        if (!socketLink && (!l.serial || l.serialLost))
            break; // the device is gone: nothing more can come
        slice.start(50);
        loop.exec();
        if (!slice.isActive())
            remaining -= 50;
        else
            slice.stop();
    }
    l.waitLoop = outer;
}

bool lengthsFit(int len, quint32 expected, int base)
{
    return len > 0 && len <= AreaSize - base && expected <= quint32(AreaSize - base);
}

// The frame is out: the answer waited for (the socket's or the port's collecting
// ends with the wait), the exchange recorded for the pacing of the next request.
// True when the whole answer came.
bool answered(bool socketLink, bool &collecting, const Outgoing &o, quint32 expected, bool repeat)
{
    const qint64 sentAt = nowMs();
    ++Attempts;
    waitAnswer(socketLink);
    collecting = false;
    const bool got = RecvCount >= qint32(expected);
    afterExchange(o, sentAt, got, repeat);
    g_last = o;
    g_lastSentAt = sentAt;
    return got;
}

bool socketExchange(int len, quint32 expected, bool broker)
{
    Links &l = links();
    const int base = broker ? 0 : FrameOffset;
    if (!lengthsFit(len, expected, base))
        return false;
    QTcpSocket *s = l.socket;
    if (!s || s->state() != QAbstractSocket::ConnectedState || l.peerClosed)
        return false;
    // The link: the connection; for the broker also the controller, its port and the
    // baud it talks to the meter at.
    LinkId link;
    link.connection = l.socketGeneration;
    int baud = CurrentBaud;
    if (broker) {
        std::memcpy(link.controller.data(), TxFrame + broker::IdOffset, 4);
        link.controller[4] = TxFrame[broker::PortOffset];
        link.controller[5] = TxFrame[broker::BaudOffset];
        const int bi = TxFrame[broker::BaudOffset];
        baud = bi < broker::BaudCount ? broker::BaudRates[bi] : 9600;
    }
    const Outgoing o = outgoing(len, expected, base, link, baud);
    RecvCount = 0;
    drainSocket(s);
    bool repeat = false, waited = false;
    if (!settleLine(o, &repeat, &waited))
        return false;
    if (waited) {
        if (l.socket != s || s->state() != QAbstractSocket::ConnectedState || l.peerClosed)
            return false;
        drainSocket(s);
    }
    WaitCount = expected;
    l.limit = int(expected);
    l.socketBase = base;
    l.socketCollect = true;
    const char *data = reinterpret_cast<const char *>(TxFrame + base);
    if (s->write(data, len) != len) {
        l.socketCollect = false;
        return false;
    }
    s->flush();
    return answered(true, l.socketCollect, o, expected, repeat);
}

} // namespace

QString SettingsFile()
{
    if (g_settingsFile.isEmpty())
        return common::settingsFilePath(QStringLiteral("QX_7M_.INI"));
    return g_settingsFile;
}

void SetSettingsFile(const QString &path)
{
    g_settingsFile = path;
}

bool ExchangeBusy()
{
    return g_busy;
}

ExchangeLock::ExchangeLock() : m_owned(!g_busy)
{
    if (m_owned)
        g_busy = true;
}

ExchangeLock::~ExchangeLock()
{
    if (m_owned)
        g_busy = false;
}

bool OpenPort(const QString &portName, int Baud, quint8 DtrRts)
{
    if (g_busy)
        return false; // never pull the port away from an exchange that waits
    StopReadThreads();
    Links &l = links();
    auto *port = new QSerialPort(&l);
    if (!common::openSerial(*port, portName, Baud, SettingsFile())) {
        delete port;
        PortHandle = -1;
        return false;
    }
    if (DtrRts == 1) {
        // Pseudo-terminals have no modem lines; that is no failure.
        port->setDataTerminalReady(true);
        port->setRequestToSend(true);
        port->clearError();
    }
    l.serial = port;
    l.serialLost = false;
    l.serialLink = LinkId();
    l.serialLink.port = port->portName();
    l.serialLink.baud = Baud;
    PortHandle = port->handle();
    QObject::connect(port, &QSerialPort::readyRead, &l, [&l] { l.takeSerial(); });
    QObject::connect(port, &QSerialPort::errorOccurred, &l, [&l, port](QSerialPort::SerialPortError e) {
        // The device went away or cannot be read: a wait ends at once, and no
        // further exchange is tried on it until the port is opened again.
        if ((e == QSerialPort::ResourceError || e == QSerialPort::ReadError) && l.serial == port) {
            l.serialLost = true;
            l.wake();
        }
    });
    return PurgePort();
}

void ClosePort()
{
    Links &l = links();
    l.serialCollect = false;
    l.serialLost = false;
    release(l.serial, &QSerialPort::close);
    PortHandle = -1;
}

void StopReadThreads()
{
    ClosePort();
    links().socketCollect = false;
}

bool ConnectTCP(const QString &Address, const QString &PortText)
{
    int port = 0;
    bool portOk = true;
    try {
        port = common::StrToInt(PortText);
    } catch (const common::EConvertError &) {
        portOk = false;
    }
    if (!portOk || port < 1 || port > 65535) {
        dlg::ShowMessage(QStringLiteral("Некорректные параметры IP,порт"));
        return false;
    }
    ExchangeLock lock;
    if (!lock.owned())
        return false;
    Links &l = links();
    dropSocket();
    QHostAddress address;
    if (!address.setAddress(Address.trimmed()) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;

    auto *s = new QTcpSocket(&l);
    l.socket = s;
    l.peerClosed = false;
    ++l.socketGeneration;
    SockLibStarted = true;
    QObject::connect(s, &QTcpSocket::readyRead, &l, [&l] { l.takeSocket(); });
    QObject::connect(s, &QTcpSocket::disconnected, &l, [&l, s] {
        if (l.socket == s) {
            l.peerClosed = true;
            l.wake();
        }
    });

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(s, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    s->connectToHost(address, quint16(port));
    if (s->state() != QAbstractSocket::ConnectedState) {
        timeout.start(std::max(1, ConnectTimeoutMs));
        loop.exec();
    }
    if (l.socket != s || s->state() != QAbstractSocket::ConnectedState) {
        if (l.socket == s)
            dropSocket();
        return false;
    }
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    SockConnected = true;
    return true;
}

void CloseTCP()
{
    dropSocket();
    SockLibStarted = false;
}

namespace detail {

bool comRequest(int Len, quint32 Expected)
{
    Links &l = links();
    if (!lengthsFit(Len, Expected, FrameOffset))
        return false;
    RecvCount = 0;
    QSerialPort *p = l.serial;
    Outgoing o;
    bool repeat = false, waited = false;
    if (p) {
        p->readAll(); // what a late answer left in the port's buffer
        o = outgoing(Len, Expected, FrameOffset, l.serialLink, l.serialLink.baud);
        if (!settleLine(o, &repeat, &waited))
            return false;
        if (l.serial != p) {
            p = nullptr;
        } else if (waited) {
            p->clear(QSerialPort::Input);
            p->readAll();
        }
    }
    WaitCount = Expected;
    l.limit = int(Expected);
    l.serialCollect = true;
    if (!p || p->write(reinterpret_cast<const char *>(TxFrame + FrameOffset), Len) != Len) {
        l.serialCollect = false;
        dlg::MessageBox(QStringLiteral("Ошибка при записи в порт"), QStringLiteral("Ошибка"),
                        dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    p->flush();
    return answered(false, l.serialCollect, o, Expected, repeat);
}

bool tcpRequest(int Len, quint32 Expected)
{
    return socketExchange(Len, Expected, false);
}

bool brokerRequest(int EnvLen, quint32 Expected)
{
    return socketExchange(EnvLen, Expected, true);
}

} // namespace detail

void AnswerRefused()
{
    afterExchange(g_last, g_lastSentAt, false, false);
}

bool ComRequest(int Len, quint32 Expected)
{
    ExchangeLock lock;
    return lock.owned() && detail::comRequest(Len, Expected);
}

bool TcpRequest(int Len, quint32 Expected)
{
    ExchangeLock lock;
    return lock.owned() && detail::tcpRequest(Len, Expected);
}

bool BrokerRequest(int EnvLen, quint32 Expected)
{
    ExchangeLock lock;
    return lock.owned() && detail::brokerRequest(EnvLen, Expected);
}

void Reset()
{
    StopReadThreads();
    CloseTCP();
    std::memset(TxFrame, 0, sizeof TxFrame);
    std::memset(RxBuf, 0, sizeof RxBuf);
    RecvCount = 0;
    WaitCount = 0;
    Attempts = 0;
    GoodAnswers = 0;
    LinkAbort = ReadStop = ReadSkip = false;
    LinkMode = common::LinkKind::Serial;
    DelAnswer = DefaultDelAnswer;
    NReq = DefaultNReq;
    IP = IP_Broker = DefaultIP;
    IP_Port = Port_Broker = DefaultPort;
    ID_NODX = DefaultID_NODX;
    BaudList[0] = 9600;
    BaudList[1] = 19200;
    BaudList[2] = 38400;
    CurrentBaud = 9600;
    makePortNames();
    std::fill(std::begin(PortExists), std::end(PortExists), false);
    PortName = QStringLiteral("COM1");
    ConnectTimeoutMs = 5000;
    g_settingsFile.clear();
    g_owed.clear();
    g_last = Outgoing();
    links().strayAt = -1;
}

void IdToBytes(const QString &Text, quint8 Id[4])
{
    qint64 n = 0;
    int v = 0;
    if (common::TryStrToInt(Text, v)) {
        n = v;
    } else {
        // Identifiers above the signed range are still 32-bit numbers.
        bool ok = false;
        const quint32 u = Text.trimmed().toUInt(&ok, 10);
        if (!ok)
            throw common::EConvertError(ConvertText::NotInteger(Text.trimmed()));
        n = u;
    }
    const quint32 u = quint32(n);
    for (int i = 0; i < 4; ++i)
        Id[i] = quint8(u >> (8 * i));
}

bool PurgePort()
{
    Links &l = links();
    if (!l.serial || !l.serial->isOpen() || l.serialLost)
        return false;
    const bool ok = l.serial->clear(QSerialPort::AllDirections);
    l.serial->readAll();
    l.serial->clearError();
    return ok;
}

bool ResumeSerialReader()
{
    if (g_busy)
        return false; // the waiting exchange owns RxBuf and the counts
    Links &l = links();
    l.limit = FrameRoom;
    WaitCount = FrameRoom;
    l.serialCollect = true;
    l.takeSerial();
    return true;
}

void SuspendSerialReader()
{
    links().serialCollect = false;
}

void SuspendTcpReader()
{
    links().socketCollect = false;
}

bool WritePort(int Len)
{
    if (g_busy)
        return false; // never write into an exchange that waits for its answer
    Links &l = links();
    QSerialPort *p = l.serial;
    if (Len < 0 || Len > FrameRoom || !p
        || p->write(reinterpret_cast<const char *>(TxFrame + FrameOffset), Len) != Len) {
        dlg::MessageBox(QStringLiteral("Ошибка при записи в порт"), QStringLiteral("Ошибка"),
                        dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    p->flush();
    return true;
}

} // namespace Connection
