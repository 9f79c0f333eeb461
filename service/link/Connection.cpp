#include "service/link/Connection.h"

#include "common/AppPaths.h"
#include "common/Checksums.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/AnswerDesk.h"
#include "common/DeskTransaction.h"
#include "common/SerialPorts.h"
#include "common/SysUtils.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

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

// ---- the answers ----
//
// What comes on the link is the desk's (common::AnswerDesk): it is fed every byte with
// the moment it came, keeps the attempts whose answers may still come, tells whose
// answer each is and what the exchange does next. The exchange only sends, waits and
// hands the bytes over. Bytes of a link the desk is not of (nothing was sent on it
// yet) are no answer of ours.

// The meters on the link have a desk each: a meter answers its own requests in order
// and at its pace, but meters on one line (the monitoring's bus) each at theirs, and an
// answer of one tells nothing of what another still owes or how late it is. Every desk
// is fed every byte (another meter's answer is no answer of its). A request to any
// meter ("QRST", the search) is the desk's in use; the first request to a meter's
// address after it takes that desk over when no desk is that meter's yet (the search
// found it: what the search learned and still owes is the meter's).
class MeterDesks
{
public:
    MeterDesks() { use(QByteArray()); }
    // The desk of the meter the frame is for, in use from now on.
    common::AnswerDesk &use(const QByteArray &frame)
    {
        const bool any = frame.size() < 4 || frame.startsWith("QRST");
        const QByteArray meter = any ? QByteArray() : frame.left(4);
        ++m_uses;
        if (any && m_inUse) {
            m_inUse->usedAt = m_uses;
            return *m_inUse->desk;
        }
        for (Slot &s : m_slots)
            if (!meter.isEmpty() && s.meter == meter)
                return take(s);
        if (m_inUse && m_inUse->meter.isEmpty()) {
            m_inUse->meter = meter;
            return take(*m_inUse);
        }
        if (m_slots.size() >= MaxMeters) {
            // the one used longest ago goes (what it counted in doubts stays counted)
            auto oldest = std::min_element(m_slots.begin(), m_slots.end(),
                                           [](const Slot &a, const Slot &b) { return a.usedAt < b.usedAt; });
            m_dropped += oldest->desk->Doubts();
            m_slots.erase(oldest);
        }
        Slot s;
        s.meter = meter;
        s.desk = std::make_unique<common::AnswerDesk>();
        s.desk->SetQuietMs(m_quietMs);
        m_slots.push_back(std::move(s));
        return take(m_slots.back());
    }
    common::AnswerDesk &inUse() { return *m_inUse->desk; }
    void feed(const QByteArray &bytes, qint64 at)
    {
        for (Slot &s : m_slots)
            s.desk->Feed(bytes, at);
    }
    // Another link: nothing late of the old one comes (each desk keeps what it must of
    // the meter: the commands that went out, the doubts counted).
    void clear()
    {
        for (Slot &s : m_slots)
            s.desk->Clear();
    }
    void setQuietMs(int ms)
    {
        m_quietMs = ms;
        for (Slot &s : m_slots)
            s.desk->SetQuietMs(ms);
    }
    quint64 doubts() const
    {
        quint64 n = m_dropped;
        for (const Slot &s : m_slots)
            n += s.desk->Doubts();
        return n;
    }

private:
    static constexpr std::size_t MaxMeters = 16;
    struct Slot
    {
        QByteArray meter;   // its address; empty: none yet (the search's)
        std::unique_ptr<common::AnswerDesk> desk;
        quint64 usedAt = 0;
    };
    common::AnswerDesk &take(Slot &s)
    {
        s.usedAt = m_uses;
        m_inUse = &s;
        return *s.desk;
    }
    // m_slots never reallocates under m_inUse: it is reserved
    std::vector<Slot> m_slots = [] {
        std::vector<Slot> v;
        v.reserve(MaxMeters + 1);
        return v;
    }();
    Slot *m_inUse = nullptr;
    quint64 m_uses = 0;
    quint64 m_dropped = 0;
    int m_quietMs = 100;
};

MeterDesks g_desks;
LinkId g_deskLink;    // the link the desks are of
quint64 g_fed = 0;    // pieces fed, to wake a wait
qint64 g_bytesIn = 0;  // every byte read off a link, taken or dropped (BytesReceived)

// What waits in device, dropped (counted as received).
void dropWaiting(QIODevice *device)
{
    if (device)
        g_bytesIn += device->readAll().size();
}

quint64 g_origins = 0;
bool g_pauseDue = false;   // the last exchange's attempts ran out without the meter's answer

// Answer time-out of one attempt: DelAnswer taken up to the next 50 ms.
qint64 timeoutMs()
{
    return DelAnswer > 0 ? (qint64(DelAnswer) + 49) / 50 * 50 : 0;
}

// The line quiet this long after a piece of an answer: all of it has come. An answer's
// time on the line at its baud and then some; the one quiet-line margin of the link.
int quietMs(int baud)
{
    const int b = baud > 0 ? baud : 9600;
    return int(std::max<qint64>(100, qint64(AreaSize) * 10 * 1000 / b + 20));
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

common::AnswerDesk::Test wholeTest(quint32 expected, bool broker)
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
    QEventLoop *waitLoop = nullptr;

    void wake()
    {
        if (waitLoop)
            waitLoop->quit();
    }

    bool deskOf(LinkSide side) const
    {
        if (g_deskLink.side != side)
            return false;
        return side == LinkSide::Serial ? g_deskLink.generation == serialGeneration
                                        : g_deskLink.generation == socketGeneration;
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
                if (n > 0) {
                    RecvCount += qint32(n);
                    g_bytesIn += n;
                }
            }
            return;
        }
        if (side == LinkSide::Serial && serialTerminal)
            return;   // they wait for the terminal's next reading
        const QByteArray bytes = device->readAll();
        g_bytesIn += bytes.size();
        if (bytes.isEmpty() || !deskOf(side))
            return;   // nothing was sent on this link yet: no answer of ours
        g_desks.feed(bytes, nowMs());
        ++g_fed;
        wake();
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
    if (g_deskLink.side == side) {
        g_desks.clear();
        g_deskLink = LinkId();
    }
}

// The program's wait sign, the hourglass, from afterMs after its making until it goes,
// looked at by the wait it marks.
class WaitSign
{
public:
    explicit WaitSign(int afterMs) : m_after(afterMs) { m_clock.start(); }
    ~WaitSign()
    {
        if (m_shown)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitSign(const WaitSign &) = delete;
    WaitSign &operator=(const WaitSign &) = delete;

    void Look()
    {
        if (m_shown || m_clock.elapsed() < m_after || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_shown = true;
    }

private:
    QElapsedTimer m_clock;
    int m_after;
    bool m_shown = false;
};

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

// The exchange's link is the desk's; another link (or the same one opened again)
// owes nothing: what is late on the old one cannot come on it. What waits from before
// is no answer of its.
void useLink(const LinkId &link, QIODevice *device, int baud)
{
    if (!(link == g_deskLink)) {
        g_desks.clear();
        g_deskLink = link;
        if (device && device->bytesAvailable() > 0)
            dropWaiting(device);
    }
    g_desks.setQuietMs(quietMs(baud));
}

enum class WaitEnd { Done, Deadline, Aborted, Gone };

// Waits, window messages flowing, until bytes are fed or the clock passes `until`. An
// abortable wait also ends on "Прервать". Gone: the peer closed or the serial device
// went away.
WaitEnd waitUntil(qint64 until, bool socketLink, bool abortable)
{
    Links &l = links();
    const QPointer<QIODevice> device = socketLink ? static_cast<QIODevice *>(l.socket.data()) : l.serial.data();
    const LinkSide side = socketLink ? LinkSide::Socket : LinkSide::Serial;
    auto gone = [&] {
        return socketLink ? (!l.socket || l.peerClosed) : (!l.serial || l.serialLost);
    };
    const quint64 fed = g_fed;
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QEventLoop *outer = l.waitLoop;
    l.waitLoop = &loop;
    WaitEnd end = WaitEnd::Deadline;
    for (;;) {
        if (g_fed != fed) {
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
        // the clock counts whole milliseconds: the moment has passed once it moved beyond
        const qint64 now = nowMs();
        if (now > until) {
            // What has come by now counts, whether or not its event was handled: the
            // events due are handled once more and the device is asked.
            QCoreApplication::processEvents();
            pull(device.data(), side);
            end = g_fed != fed ? WaitEnd::Done : WaitEnd::Deadline;
            break;
        }
        slice.start(int(std::clamp<qint64>(until + 1 - now, 1, 50)));
        loop.exec();
        slice.stop();
    }
    l.waitLoop = outer;
    return end;
}

bool lengthsFit(int len, quint32 expected, int base)
{
    return len > 0 && len <= AreaSize - base && expected <= quint32(AreaSize - base);
}

// The service link as the desk's line (common/DeskTransaction.h): the exchange sends,
// waits and checks what the desk hands it with judge. A sent attempt waits out its
// time-out; holding, listening instead of sending and listening beyond the time-out
// end on "Прервать". A serial attempt's pause and the last attempt's are the desk's
// (Request::pauseMs) and the exchange's (g_pauseDue).
class ServiceLine : public common::DeskLine
{
public:
    ServiceLine(bool socketLink, QIODevice *device, int base, quint32 expected, const Transaction &t,
                const std::function<bool()> &write)
        : m_socketLink(socketLink), m_device(device), m_side(socketLink ? LinkSide::Socket : LinkSide::Serial),
          m_base(base), m_expected(expected), m_t(t), m_write(write)
    {
    }
    // a time-out that DelAnswer sets; the desk's waits may be longer
    int timeout = 0;

    // the bytes into the answer area after the frame's offset, as many as it holds
    void takeIn(const QByteArray &bytes) const
    {
        std::memset(RxBuf + m_base, 0, size_t(AreaSize - m_base));
        const int n = int(std::min<qsizetype>(bytes.size(), AreaSize - m_base));
        std::memcpy(RxBuf + m_base, bytes.constData(), size_t(n));
        RecvCount = n;
    }
    bool gone() const
    {
        Links &l = links();
        if (m_socketLink)
            return !l.socket || l.socket != m_device || l.peerClosed;
        return !l.serial || l.serial != m_device || l.serialLost;
    }

    qint64 LineNow() const override { return nowMs(); }
    void LineDrain() override
    {
        // what came before now is the desk's before it is asked
        pull(m_device, m_side);
    }
    bool LineSend() override
    {
        progress();
        common::ProcessMessages();
        if (LinkAbort || gone())
            return false;
        if (!m_socketLink && !links().serial->clear(QSerialPort::Output))
            return false;
        if (!m_write())
            return false;
        ++Attempts;
        m_sentAt = nowMs();
        return true;
    }
    bool LineListen(qint64 until, bool sent) override
    {
        progress();
        const bool ownWait = sent && nowMs() < m_sentAt + timeout;
        if (!ownWait && LinkAbort)
            return false;
        return wait(ownWait ? std::min(until, m_sentAt + timeout) : until, !ownWait);
    }
    bool LineHold(qint64 until) override
    {
        progress();
        if (LinkAbort)
            return false;
        return wait(until, true);
    }
    Verdict LineJudge(const QByteArray &answer, bool whole) override
    {
        takeIn(answer);
        const bool shortWhole =
            m_t.alsoWholeShortBy > 0 && whole && RecvCount == qint32(m_expected) - m_t.alsoWholeShortBy;
        if (RecvCount < qint32(m_expected) && !shortWhole)
            return Verdict::Damaged;
        const Connection::Verdict v = m_t.judge ? m_t.judge() : Connection::Verdict::Good;
        return v == Connection::Verdict::Good      ? Verdict::Good
               : v == Connection::Verdict::Refusal ? Verdict::Refusal
                                                   : Verdict::Damaged;
    }
    void LineFailed() override
    {
        if (!g_desks.inUse().Answer().isEmpty())
            takeIn(g_desks.inUse().Answer());   // the piece that came for it
        pauseDue = m_t.origin == 0 || !g_desks.inUse().MeterHadIt();
    }

    bool pauseDue = false;   // the attempts ran out without the meter's answer

private:
    // the attempt under way, for the progress shown
    void progress() const
    {
        if (m_t.attemptNo)
            *m_t.attemptNo = g_desks.inUse().AttemptNo();
    }
    bool wait(qint64 until, bool abortable) const
    {
        const WaitEnd e = waitUntil(until, m_socketLink, abortable);
        return e != WaitEnd::Aborted && e != WaitEnd::Gone && !gone();
    }

    bool m_socketLink;
    QIODevice *m_device;
    LinkSide m_side;
    int m_base;
    quint32 m_expected;
    const Transaction &m_t;
    const std::function<bool()> &m_write;
    qint64 m_sentAt = 0;
};

// One request with its attempts, on the desk's rule (RunDeskTransaction): it says when
// the request goes out (again), when to wait for the answers owed to other requests,
// when to listen for this one's, which answer is this request's and when the attempts
// are used up. True when a whole answer that judge calls good came (RecvCount >=
// expected); what came of the last answer stays in RxBuf.
bool exchange(bool socketLink, int len, quint32 expected, int base, const LinkId &link, int baud,
              const Transaction &t, const std::function<bool()> &write)
{
    Links &l = links();
    QIODevice *device = socketLink ? static_cast<QIODevice *>(l.socket.data()) : l.serial.data();
    const LinkSide side = socketLink ? LinkSide::Socket : LinkSide::Serial;
    const bool broker = socketLink && base == 0;
    const int frameLen = broker ? len - broker::Overhead : len;
    RecvCount = 0;
    WaitCount = expected;
    std::memset(RxBuf + base, 0, size_t(AreaSize - base));
    if (t.attemptNo)
        *t.attemptNo = 0;

    useLink(link, device, baud);
    pull(device, side);

    ServiceLine line(socketLink, device, base, expected, t, write);
    if (expected == 0) {
        // a request without an answer is neither held nor owed
        if (line.gone() || !write())
            return false;
        ++Attempts;
        return true;
    }

    common::AnswerDesk::Request r;
    r.bytes = QByteArray(reinterpret_cast<const char *>(TxFrame + FrameOffset), frameLen);
    r.origin = t.origin;
    r.timeoutMs = int(timeoutMs());
    r.attempts = t.attempts;
    r.pauseMs = socketLink ? 0 : SerialPauseMs;   // after a failed serial attempt
    r.eachAsking = t.eachAsking;
    r.whole = wholeTest(expected, broker);
    // A frame of the caller's without a test of its own: its answer carries the meter's
    // address, unless the frame asked any meter ("QRST").
    const QByteArray frame = r.bytes;
    const common::AnswerDesk::Test fits =
        t.fits ? t.fits : common::AnswerDesk::Test([frame](const QByteArray &a) {
            return frame.size() < 4 || frame.startsWith("QRST")
                   || (a.size() >= 4 && std::memcmp(a.constData(), frame.constData(), 4) == 0);
        });
    // on a broker link the frame is inside the envelope
    r.fits = broker ? common::AnswerDesk::Test([fits](const QByteArray &env) {
        return env.size() > broker::HeadSize && fits(env.mid(broker::HeadSize));
    })
                    : fits;
    line.timeout = r.timeoutMs;
    const bool got = common::RunDeskTransaction(g_desks.use(r.bytes), r, line);
    if (t.attemptNo && !got)
        *t.attemptNo = 0;
    g_pauseDue = !got && r.pauseMs > 0 && line.pauseDue;
    return got;
}

bool socketExchange(int len, quint32 expected, bool broker, const Transaction &t)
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
    return exchange(true, len, expected, base, link, baud, t, [&] {
        if (l.socket != s || s->state() != QAbstractSocket::ConnectedState || l.peerClosed)
            return false;
        const char *data = reinterpret_cast<const char *>(TxFrame + base);
        if (s->write(data, len) != len)
            return false;
        s->flush();
        return true;
    });
}

bool serialExchange(int len, quint32 expected, const Transaction &t)
{
    Links &l = links();
    if (!lengthsFit(len, expected, FrameOffset))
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
        if (p->bytesAvailable() > 0)
            dropWaiting(p);
    }
    return exchange(false, len, expected, FrameOffset, l.serialLink, l.serialLink.baud, t, [&] {
        if (l.serial != p || p->write(reinterpret_cast<const char *>(TxFrame + FrameOffset), len) != len)
            return writeFailed();
        p->flush();
        return true;
    });
}

Transaction once(quint64 origin)
{
    Transaction t;
    t.origin = origin;
    return t;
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

    const QPointer<QTcpSocket> held(s);
    s->connectToHost(address, quint16(port));
    {
        // the window alive while the connection is made; past a second the hourglass
        WaitSign sign(ConnectSignMs);
        common::PumpWait(std::max(1, ConnectTimeoutMs), [&] {
            sign.Look();
            return !held || l.socket != held || held->state() == QAbstractSocket::ConnectedState
                || held->state() == QAbstractSocket::UnconnectedState;
        });
    }
    if (!held || l.socket != s || s->state() != QAbstractSocket::ConnectedState) {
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

bool transact(int Len, quint32 Expected, const Transaction &t)
{
    if (LinkMode == common::LinkKind::Broker)
        return socketExchange(Len + broker::Overhead, Expected + broker::Overhead, true, t);
    if (LinkMode == common::LinkKind::Tcp)
        return socketExchange(Len, Expected, false, t);
    // the serial port purged first; a port that cannot be purged gets nothing
    g_pauseDue = false;
    if (PurgePort() && serialExchange(Len, Expected, t))
        return true;
    if (std::exchange(g_pauseDue, false)) {
        // The pause after the last attempt too: a late answer coming in it is kept for
        // the next exchange of the request, and ends it.
        const quint64 fed = g_fed;
        common::PumpWait(SerialPauseMs, [fed] { return g_fed != fed || LinkAbort; });
    }
    return false;
}

} // namespace detail

bool ComRequest(int Len, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && serialExchange(Len, Expected, once(Origin));
}

bool TcpRequest(int Len, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && socketExchange(Len, Expected, false, once(Origin));
}

bool BrokerRequest(int EnvLen, quint32 Expected, quint64 Origin)
{
    ExchangeLock lock;
    return lock.owned() && socketExchange(EnvLen, Expected, true, once(Origin));
}

qint64 BytesReceived()
{
    return g_bytesIn;
}

quint64 Doubts()
{
    return g_desks.doubts();
}

bool SettleLine()
{
    ExchangeLock lock;
    if (!lock.owned())
        return false;
    Links &l = links();
    const bool socketLink = g_deskLink.side == LinkSide::Socket;
    QIODevice *device = socketLink ? static_cast<QIODevice *>(l.socket.data()) : l.serial.data();
    if (g_deskLink.side == LinkSide::None || !device)
        return true;
    // the desk's one settle rule, waiting on the link; a link that went away brings
    // nothing more
    class SettleWait : public common::DeskLine
    {
    public:
        SettleWait(bool socketLink, QIODevice *device) : m_socketLink(socketLink), m_device(device) {}
        bool aborted = false;
        qint64 LineNow() const override { return nowMs(); }
        void LineDrain() override { pull(m_device, m_socketLink ? LinkSide::Socket : LinkSide::Serial); }
        bool LineSend() override { return false; }
        bool LineListen(qint64 until, bool) override { return LineHold(until); }
        bool LineHold(qint64 until) override
        {
            const WaitEnd e = waitUntil(until, m_socketLink, true);
            aborted = e == WaitEnd::Aborted;
            return e != WaitEnd::Aborted && e != WaitEnd::Gone;
        }
        Verdict LineJudge(const QByteArray &, bool) override { return Verdict::Damaged; }

    private:
        bool m_socketLink;
        QIODevice *m_device;
    } line(socketLink, device);
    common::SettleDesk(g_desks.inUse(), line);
    return !line.aborted;
}

bool AnswersSure(quint64 doubtsAtStart)
{
    return SettleLine() && Doubts() == doubtsAtStart;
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
    g_desks.clear();
    g_deskLink = LinkId();
    g_bytesIn = 0;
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
    if (!l.serialRaw && !l.serialTerminal && l.deskOf(LinkSide::Serial)) {
        // What waits in the port may be owed answers: the desk takes them (an answer
        // dropped here would leave its attempt owed and the next answer taken for it).
        pull(l.serial, LinkSide::Serial);
        ok = l.serial->clear(QSerialPort::Output);
    } else {
        dropWaiting(l.serial);
        ok = l.serial->clear(QSerialPort::AllDirections);
        dropWaiting(l.serial);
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
    // The socket's bytes always go to the desk of answers; nothing to stop.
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
