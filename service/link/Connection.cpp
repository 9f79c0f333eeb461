#include "service/link/Connection.h"

#include "common/AppPaths.h"
#include "common/Checksums.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/OwedAnswers.h"
#include "common/SerialPorts.h"
#include "common/SysUtils.h"

#include <QCoreApplication>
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
#include <functional>
#include <optional>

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

// Monotonic milliseconds: the one clock the waits and the lateness of answers are
// judged by.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

enum class LinkSide { None, Serial, Socket };

// The link an exchange goes out on: the serial port as opened (each opening counts)
// and its baud, or the connection and, for the broker, the controller, its port and
// baud index.
struct LinkId
{
    LinkSide side = LinkSide::None;
    QString port;
    int baud = 0;
    int generation = -1;
    std::array<quint8, 6> controller{};
    bool operator==(const LinkId &) const = default;
};

// ---- late answers ----
//
// A meter answers the requests it receives in order, one answer each, however late,
// and a memory or record answer carries no sign of the request it answers. The link
// keeps the attempts whose answers may still come (common::OwedAnswers) and takes
// every answer that comes whole for the oldest of them, delimiting it by the length
// the attempt expects (on a broker link also a shorter stated length of the
// envelope; a short status frame of 16 bytes is whole too) or, for a piece that
// stops short, by the line gone quiet. Whose answer it is decides what becomes of
// it: the waiting exchange's own (an attempt of the same request and origin), the
// answer of another request waited out and dropped, or, when no exchange waits, kept
// for the next attempt of its own request, which then takes it without sending. The
// waits end by the clock.

common::OwedAnswers g_ledger;
LinkId g_ledgerLink; // the link the ledger is of

// The bytes of the oldest owed attempt's answer so far.
struct Incoming
{
    QByteArray bytes;
    qint64 firstAt = 0;
    qint64 lastAt = 0;
    qint64 sentAt = -1; // of the attempt they are collected for
    QByteArray request;
    quint64 origin = 0;
};
Incoming g_in;

// An answer that came whole while no attempt of its request waited.
struct Kept
{
    bool valid = false;
    common::OwedAnswers::Attempt attempt;
    QByteArray answer;
    qint64 firstAt = 0;
    qint64 lastAt = 0;
    qint64 until = 0;   // taken only within a span of its attempt after it came
};
Kept g_kept;

// The exchange waiting now, and the answer taken for it.
struct Waiting
{
    bool active = false;
    QByteArray request;
    quint64 origin = 0;
    bool delivered = false;
    QByteArray answer;
    common::OwedAnswers::Attempt attempt;
    qint64 firstAt = 0;
};
Waiting g_wait;

// What became of the last exchange's attempt: the answer it took (for AnswerRefused).
std::optional<common::OwedAnswers::Attempt> g_taken;
qint64 g_takenAt = 0;
bool g_answered = false;

quint64 g_origins = 0;
QByteArray g_lastRequest; // the request of the last exchange and its origin
quint64 g_lastOrigin = 0;

// Answer time-out of one attempt: DelAnswer taken up to the next 50 ms.
qint64 timeoutMs()
{
    return DelAnswer > 0 ? (qint64(DelAnswer) + 49) / 50 * 50 : 0;
}

// A piece of an answer is taken as the whole (short) answer once the line has been
// quiet this long after it: an answer's time on the line at its baud and then some.
qint64 shortQuietMs(int baud)
{
    const int b = baud > 0 ? baud : 9600;
    return std::max<qint64>(100, qint64(AreaSize) * 10 * 1000 / b + 20);
}

bool sameRequest(const common::OwedAnswers::Attempt &a, const QByteArray &request, quint64 origin)
{
    return a.request == request && a.origin == origin;
}

// The meter's status answer in a frame of 16 bytes (also for a request whose answer
// is longer): a right check word and an error or state code in byte 4.
bool statusFrame(const QByteArray &a)
{
    if (a.size() != 16)
        return false;
    const auto *p = reinterpret_cast<const quint8 *>(a.constData());
    const quint16 w = common::qx7CheckWord(p, 14);
    return p[14] == quint8(w) && p[15] == quint8(w >> 8) && p[4] >= 0xEF;
}

common::OwedAnswers::AnswerTest wholeTest(quint32 expected, bool broker)
{
    if (broker) {
        // an envelope shorter than expected (the controller not found, a short
        // frame) ends at its stated length; a longer one is taken up to the length
        // expected, as on the other links
        return [expected](const QByteArray &a) {
            const int n = broker::envelopeLength(a, FrameRoom);
            return a.size() >= (n > 0 && n < qsizetype(expected) ? n : qsizetype(expected));
        };
    }
    return [expected](const QByteArray &a) {
        return a.size() >= qsizetype(expected) || (expected > 16 && statusFrame(a));
    };
}

void clearOwed()
{
    g_ledger.Clear();
    g_in = Incoming();
    g_kept = Kept();
}

// The link and the receiving state. Lives on the thread that first used a link
// (the UI thread), as the port and the socket must.
class Links : public QObject
{
public:
    QPointer<QSerialPort> serial;
    QPointer<QTcpSocket> socket;

    bool serialRaw = false;       // the terminal's reading: bytes go into RxBuf as they come
    bool serialTerminal = false;  // the terminal has the line: its bytes wait in the port
    int rawLimit = 0;             // bytes the terminal's reading takes
    bool peerClosed = false;
    bool serialLost = false;      // the serial device failed or went away
    int socketGeneration = 0;     // counts the connections made, to tell them apart
    int serialGeneration = 0;     // counts the openings of the serial port
    LinkId serialLink;            // the open serial port and its baud
    int owedBaud = 9600;          // baud of the line the ledger is of
    qint64 strayAt = -1;          // when bytes last came that no exchange took
    QEventLoop *waitLoop = nullptr;

    void wake()
    {
        if (waitLoop)
            waitLoop->quit();
    }

    bool ledgerOf(LinkSide side) const
    {
        if (g_ledgerLink.side != side)
            return false;
        return side == LinkSide::Serial ? g_ledgerLink.generation == serialGeneration
                                        : g_ledgerLink.generation == socketGeneration;
    }

    // The bytes of the oldest owed attempt are collected for it; a piece collected
    // for an attempt no longer owed is the late answer of one given up: dropped.
    void alignIncoming(const common::OwedAnswers::Attempt *o)
    {
        const bool owner = o && g_in.sentAt == o->sentAt && g_in.request == o->request && g_in.origin == o->origin;
        if (owner)
            return;
        if (!g_in.bytes.isEmpty())
            strayAt = std::max(strayAt, g_in.lastAt);
        g_in = Incoming();
        if (o) {
            g_in.sentAt = o->sentAt;
            g_in.request = o->request;
            g_in.origin = o->origin;
        }
    }

    // The oldest owed attempt's answer is whole (or cut short): whose it is decides
    // what becomes of it.
    void completeIncoming()
    {
        const Incoming in = g_in;
        g_in = Incoming();
        const std::optional<common::OwedAnswers::Attempt> a = g_ledger.Answered(in.firstAt, in.lastAt);
        if (!a)
            return;
        if (g_wait.active) {
            if (sameRequest(*a, g_wait.request, g_wait.origin)) {
                g_wait.delivered = true;
                g_wait.answer = in.bytes;
                g_wait.attempt = *a;
                g_wait.firstAt = in.firstAt;
                wake();
            } else {
                strayAt = std::max(strayAt, in.lastAt); // another request's, waited out
            }
            return;
        }
        if (g_kept.valid)
            strayAt = std::max(strayAt, g_kept.lastAt);
        g_kept.valid = true;
        g_kept.attempt = *a;
        g_kept.answer = in.bytes;
        g_kept.firstAt = in.firstAt;
        g_kept.lastAt = in.lastAt;
        g_kept.until = in.lastAt + g_ledger.SpanMs(a->timeoutMs);
    }

    // Bytes of the line the ledger is of, come at `at`.
    void feed(const QByteArray &bytes, qint64 at)
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const common::OwedAnswers::Attempt *o = g_ledger.Oldest();
            if (!o) {
                // no attempt waits for them: the answer of one given up
                g_ledger.Stray(at);
                strayAt = at;
                return;
            }
            alignIncoming(o);
            if (g_in.bytes.isEmpty())
                g_in.firstAt = at;
            g_in.bytes.append(bytes.at(i));
            g_in.lastAt = at;
            if (g_wait.active && !sameRequest(*o, g_wait.request, g_wait.origin))
                strayAt = at;
            if (o->whole && o->whole(g_in.bytes))
                completeIncoming();
        }
    }

    // A piece of the oldest owed answer after which the line has been quiet is that
    // answer, cut short.
    void settlePiece(qint64 now)
    {
        const common::OwedAnswers::Attempt *o = g_ledger.Oldest();
        alignIncoming(o);
        if (o && !g_in.bytes.isEmpty() && now - g_in.lastAt >= shortQuietMs(owedBaud))
            completeIncoming();
    }

    // What device has for the side it is of.
    void take(QIODevice *device, LinkSide side)
    {
        if (!device)
            return;
        if (side == LinkSide::Serial && serialRaw) {
            // the terminal's reading
            const int room = rawLimit - RecvCount;
            if (room > 0) {
                const qint64 n = device->read(reinterpret_cast<char *>(RxBuf + FrameOffset + RecvCount), room);
                if (n > 0)
                    RecvCount += qint32(n);
            }
            if (device->bytesAvailable() > 0)
                strayAt = nowMs();
            return;
        }
        if (side == LinkSide::Serial && serialTerminal) {
            // they wait for the terminal's next reading
            if (device->bytesAvailable() > 0)
                strayAt = nowMs();
            return;
        }
        const QByteArray bytes = device->readAll();
        if (bytes.isEmpty())
            return;
        if (!ledgerOf(side)) {
            strayAt = nowMs(); // nothing was sent on this link yet: no answer of ours
            return;
        }
        feed(bytes, nowMs());
    }

    void takeSerial() { take(serial, LinkSide::Serial); }
    void takeSocket() { take(socket, LinkSide::Socket); }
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

void forgetLink(LinkSide side)
{
    if (g_ledgerLink.side == side) {
        clearOwed();
        g_ledgerLink = LinkId();
    }
}

void dropSocket()
{
    Links &l = links();
    release(l.socket, &QTcpSocket::abort);
    SockConnected = false;
    forgetLink(LinkSide::Socket);
}

// Takes in what the device has now, also what the event loop has not delivered yet.
void pull(QIODevice *device, LinkSide side)
{
    if (!device)
        return;
    device->waitForReadyRead(0); // emits readyRead for what waits in the system
    links().take(device, side);
}

// The exchange's link is the ledger's; another link (or the same one opened again)
// owes nothing: what is late on the old one cannot come on it. What waits from before
// is no answer of its.
void useLink(const LinkId &link, QIODevice *device, int baud)
{
    Links &l = links();
    if (!(link == g_ledgerLink)) {
        clearOwed();
        g_ledgerLink = link;
        if (device && device->bytesAvailable() > 0) {
            device->readAll();
            l.strayAt = nowMs();
        }
    }
    l.owedBaud = baud > 0 ? baud : 9600;
}

enum class WaitEnd { Done, Deadline, Aborted, Gone };

// Waits, window messages flowing, until done() holds or the clock passes `until`. A
// hold or listen (abortable) also ends on "Прервать" and takes a piece gone quiet
// as a short answer. Gone: the peer closed or the serial device went away.
WaitEnd waitUntil(qint64 until, bool socketLink, bool abortable, const std::function<bool()> &done)
{
    Links &l = links();
    const QPointer<QIODevice> device = socketLink ? static_cast<QIODevice *>(l.socket.data()) : l.serial.data();
    const LinkSide side = socketLink ? LinkSide::Socket : LinkSide::Serial;
    auto gone = [&] {
        return socketLink ? (!l.socket || l.peerClosed) : (!l.serial || l.serialLost);
    };
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QEventLoop *outer = l.waitLoop;
    l.waitLoop = &loop;
    WaitEnd end = WaitEnd::Deadline;
    for (;;) {
        if (done()) {
            end = WaitEnd::Done;
            break;
        }
        if (abortable && LinkAbort) {
            end = WaitEnd::Aborted;
            break;
        }
        if (gone()) {
            end = WaitEnd::Gone;
            break;
        }
        const qint64 now = nowMs();
        if (now >= until) {
            // What has come by now counts, whether or not its event was handled: the
            // events due are handled once more and the device is asked.
            QCoreApplication::processEvents();
            pull(device.data(), side);
            end = done() ? WaitEnd::Done : WaitEnd::Deadline;
            break;
        }
        slice.start(int(std::min<qint64>(50, until - now)));
        loop.exec();
        slice.stop();
        if (abortable)
            l.settlePiece(nowMs());
    }
    l.waitLoop = outer;
    return end;
}

// Before a request goes out after bytes no exchange took: the line quiet for the time
// an answer takes at its speed (at most the time-out plus 200 ms). False when
// "Прервать" came.
bool quietLine(quint32 answerLen, int baud, bool socketLink)
{
    Links &l = links();
    if (l.strayAt < 0)
        return true;
    const qint64 quiet = qint64(answerLen + 12) * 10 * 1000 / (baud > 0 ? baud : 9600) + 20;
    const qint64 cap = nowMs() + timeoutMs() + 200;
    while (nowMs() - l.strayAt < quiet && nowMs() < cap) {
        const qint64 until = std::min(cap, l.strayAt + quiet);
        if (waitUntil(until, socketLink, true, [] { return false; }) == WaitEnd::Aborted)
            return false;
    }
    l.strayAt = -1;
    return true;
}

bool lengthsFit(int len, quint32 expected, int base)
{
    return len > 0 && len <= AreaSize - base && expected <= quint32(AreaSize - base);
}

// One attempt of an exchange on the ledger's rule. Before anything goes out, the
// answers owed to other requests are waited out (hold), and an owed attempt of this
// very request is listened for instead of sending (listen); an answer of it that
// came while no attempt waited is taken at once. Then the request goes out and its
// answer is waited for until the time-out by the clock. True when the whole answer
// came (RecvCount >= expected); what came of a piece stays in RxBuf.
bool exchange(bool socketLink, int len, quint32 expected, int base, const LinkId &link, int baud, quint64 origin,
              const std::function<bool()> &write)
{
    Links &l = links();
    QIODevice *device = socketLink ? static_cast<QIODevice *>(l.socket.data()) : l.serial.data();
    const LinkSide side = socketLink ? LinkSide::Socket : LinkSide::Serial;
    const bool broker = socketLink && base == 0;
    const int frameLen = broker ? len - broker::Overhead : len;
    const QByteArray request(reinterpret_cast<const char *>(TxFrame + FrameOffset), frameLen);
    RecvCount = 0;
    WaitCount = expected;
    g_taken.reset();
    g_answered = false;
    g_lastRequest = request;
    g_lastOrigin = origin;

    useLink(link, device, baud);
    pull(device, side);
    l.settlePiece(nowMs());

    g_wait = Waiting();
    g_wait.active = true;
    g_wait.request = request;
    g_wait.origin = origin;
    struct EndWait
    {
        ~EndWait() { g_wait = Waiting(); }
    } endWait;

    auto gone = [&] {
        if (socketLink)
            return !l.socket || l.socket != device || l.peerClosed;
        return !l.serial || l.serial != device || l.serialLost;
    };
    // the bytes into the answer area after the frame's offset, as many as it holds
    auto takeIn = [&](const QByteArray &bytes) {
        const int n = int(std::min<qsizetype>(bytes.size(), AreaSize - base));
        std::memcpy(RxBuf + base, bytes.constData(), size_t(n));
        RecvCount = n;
    };
    auto deliver = [&] {
        takeIn(g_wait.answer);
        g_taken = g_wait.attempt;
        g_takenAt = g_wait.firstAt;
        g_answered = true;
        return RecvCount >= qint32(expected);
    };

    if (expected == 0) {
        // a request without an answer is neither held nor owed
        if (gone() || !write())
            return false;
        ++Attempts;
        return true;
    }

    // An answer of this very request that came while none of its attempts waited.
    if (g_kept.valid) {
        const Kept k = g_kept;
        g_kept = Kept();
        if (sameRequest(k.attempt, request, origin) && nowMs() < k.until) {
            g_wait.delivered = true;
            g_wait.answer = k.answer;
            g_wait.attempt = k.attempt;
            g_wait.firstAt = k.firstAt;
            return deliver();
        }
        l.strayAt = std::max(l.strayAt, k.lastAt);
    }

    for (;;) {
        const common::OwedAnswers::Next next = g_ledger.NextAttempt(request, origin, nowMs());
        l.alignIncoming(g_ledger.Oldest());
        if (next.step == common::OwedAnswers::Step::Send)
            break;
        // Hold: the answers owed to another request come first. Listen: the answer
        // owed to an attempt of this request is this one's.
        const int owed = g_ledger.Count();
        const WaitEnd e = waitUntil(next.until, socketLink, true,
                                    [&] { return g_wait.delivered || g_ledger.Count() != owed; });
        if (g_wait.delivered)
            return deliver();
        if (e == WaitEnd::Aborted || e == WaitEnd::Gone || gone())
            return false;
    }
    if (!quietLine(expected, baud, socketLink) || gone())
        return false;
    if (g_wait.delivered) // the answer of an earlier attempt of this request came meanwhile
        return deliver();
    if (!write())
        return false;
    const qint64 sentAt = nowMs();
    ++Attempts;
    g_ledger.Sent({request, origin, sentAt, int(timeoutMs()), wholeTest(expected, broker)});
    // the clock counts whole milliseconds: one more makes the wait the whole time-out
    const qint64 deadline = timeoutMs() > 0 ? sentAt + timeoutMs() + 1 : sentAt;
    if (waitUntil(deadline, socketLink, false, [] { return g_wait.delivered; }) == WaitEnd::Done || g_wait.delivered)
        return deliver();
    // The time-out: a piece after which the line went quiet is the whole (short)
    // answer; one still coming is owed with the attempt.
    l.settlePiece(nowMs());
    if (g_wait.delivered)
        return deliver();
    const common::OwedAnswers::Attempt *o = g_ledger.Oldest();
    if (o && sameRequest(*o, request, origin) && !g_in.bytes.isEmpty())
        takeIn(g_in.bytes);
    return false;
}

bool socketExchange(int len, quint32 expected, bool broker, quint64 origin)
{
    Links &l = links();
    const int base = broker ? 0 : FrameOffset;
    if (!lengthsFit(len, expected, base) || (broker && len <= broker::Overhead))
        return false;
    QTcpSocket *s = l.socket;
    if (!s || s->state() != QAbstractSocket::ConnectedState || l.peerClosed)
        return false;
    // The link: the connection; for the broker also the controller, its port and the
    // baud it talks to the meter at.
    LinkId link;
    link.side = LinkSide::Socket;
    link.generation = l.socketGeneration;
    int baud = CurrentBaud;
    if (broker) {
        std::memcpy(link.controller.data(), TxFrame + broker::IdOffset, 4);
        link.controller[4] = TxFrame[broker::PortOffset];
        link.controller[5] = TxFrame[broker::BaudOffset];
        const int bi = TxFrame[broker::BaudOffset];
        baud = bi < broker::BaudCount ? broker::BaudRates[bi] : 9600;
    }
    return exchange(true, len, expected, base, link, baud, origin, [&] {
        if (l.socket != s || s->state() != QAbstractSocket::ConnectedState || l.peerClosed)
            return false;
        const char *data = reinterpret_cast<const char *>(TxFrame + base);
        if (s->write(data, len) != len)
            return false;
        s->flush();
        return true;
    });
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
    l.serialRaw = false;
    l.serialTerminal = false;
    l.serialLink = LinkId();
    l.serialLink.side = LinkSide::Serial;
    l.serialLink.port = port->portName();
    l.serialLink.baud = Baud;
    l.serialLink.generation = ++l.serialGeneration;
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
    l.serialRaw = false;
    l.serialTerminal = false;
    l.serialLost = false;
    release(l.serial, &QSerialPort::close);
    PortHandle = -1;
    forgetLink(LinkSide::Serial);
}

void StopReadThreads()
{
    ClosePort();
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

quint64 NewOrigin()
{
    return ++g_origins;
}

namespace detail {

bool comRequest(int Len, quint32 Expected, quint64 Origin)
{
    Links &l = links();
    if (!lengthsFit(Len, Expected, FrameOffset))
        return false;
    RecvCount = 0;
    QSerialPort *p = l.serial;
    auto writeFailed = [] {
        dlg::MessageBox(QStringLiteral("Ошибка при записи в порт"), QStringLiteral("Ошибка"),
                        dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    };
    if (!p)
        return writeFailed();
    l.serialRaw = false;
    if (l.serialTerminal) {
        // what waits for the terminal is no answer of an exchange
        l.serialTerminal = false;
        if (p->bytesAvailable() > 0) {
            p->readAll();
            l.strayAt = nowMs();
        }
    }
    return exchange(false, Len, Expected, FrameOffset, l.serialLink, l.serialLink.baud, Origin, [&] {
        if (l.serial != p || p->write(reinterpret_cast<const char *>(TxFrame + FrameOffset), Len) != Len)
            return writeFailed();
        p->flush();
        return true;
    });
}

bool tcpRequest(int Len, quint32 Expected, quint64 Origin)
{
    return socketExchange(Len, Expected, false, Origin);
}

bool brokerRequest(int EnvLen, quint32 Expected, quint64 Origin)
{
    return socketExchange(EnvLen, Expected, true, Origin);
}

} // namespace detail

void AnswerRefused()
{
    if (!g_taken)
        return;
    g_ledger.Reinstate(*g_taken, g_takenAt);
    g_taken.reset();
    g_answered = false;
}

bool LastAnswered()
{
    return g_answered;
}

bool AnswerCame()
{
    return g_kept.valid && g_kept.attempt.request == g_lastRequest && g_kept.attempt.origin == g_lastOrigin;
}

bool ComRequest(int Len, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && detail::comRequest(Len, Expected, Origin);
}

bool TcpRequest(int Len, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && detail::tcpRequest(Len, Expected, Origin);
}

bool BrokerRequest(int EnvLen, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && detail::brokerRequest(EnvLen, Expected, Origin);
}

const common::OwedAnswers &Owed()
{
    return g_ledger;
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
    clearOwed();
    g_ledgerLink = LinkId();
    g_taken.reset();
    g_answered = false;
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
    bool ok = false;
    if (!l.serialRaw && !l.serialTerminal && l.ledgerOf(LinkSide::Serial)) {
        // What waits in the port may be owed answers: the ledger takes them (an answer
        // dropped here would leave its attempt owed and the next answer taken for it).
        pull(l.serial, LinkSide::Serial);
        ok = l.serial->clear(QSerialPort::Output);
    } else {
        ok = l.serial->clear(QSerialPort::AllDirections);
        l.serial->readAll();
    }
    l.serial->clearError();
    return ok;
}

bool ResumeSerialReader()
{
    if (g_busy)
        return false; // the waiting exchange owns RxBuf and the counts
    Links &l = links();
    // the terminal takes the line: what comes is its, not the answer of an attempt
    forgetLink(LinkSide::Serial);
    l.rawLimit = FrameRoom;
    WaitCount = FrameRoom;
    l.serialTerminal = true;
    l.serialRaw = true;
    l.takeSerial();
    return true;
}

void SuspendSerialReader()
{
    links().serialRaw = false;
}

void SuspendTcpReader()
{
    // The socket's bytes always go to the ledger of owed answers; nothing to stop.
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
