#include "emulator/MeterEmulator.h"

#include "common/Checksums.h"

#include <QDateTime>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

// A partial frame older than this is taken as line noise and dropped.
constexpr qint64 GapResetMs = 300;

constexpr quint8 Qrst[4] = {'Q', 'R', 'S', 'T'};

const int BrokerBauds[8] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

int speedOf(speed_t s)
{
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
    }
}

speed_t speedFor(int baud)
{
    switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

// Writes answers to a connection while it is up.
std::function<void(const QByteArray &)> socketSender(QPointer<QTcpSocket> s)
{
    return [s](const QByteArray &b) {
        if (s && s->state() == QAbstractSocket::ConnectedState) {
            s->write(b);
            s->flush();
        }
    };
}

std::function<void()> socketCloser(QPointer<QTcpSocket> s)
{
    return [s] {
        if (s)
            s->disconnectFromHost();
    };
}

} // namespace

struct MeterEmulator::Conn
{
    QPointer<QTcpSocket> socket;
    bool broker = false;
    QByteArray buffer;
    qint64 lastByteMs = 0;
    int lineBaud = 0;     // broker: the baud the controller's line was last set to
};

MeterEmulator::MeterEmulator(const Options &options, QObject *parent)
    : QObject(parent), m_device(std::make_unique<Device>(options))
{
}

MeterEmulator::~MeterEmulator()
{
    close();
}

bool MeterEmulator::listenOn(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port)
{
    if (server)
        return false;
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, [this, broker] { onTcpConnection(broker); });
    if (!server->listen(address, port)) {
        delete server;
        server = nullptr;
        return false;
    }
    return true;
}

bool MeterEmulator::listenTcp(const QHostAddress &address, quint16 port)
{
    return listenOn(m_tcp, false, address, port);
}

bool MeterEmulator::listenBroker(const QHostAddress &address, quint16 port)
{
    return listenOn(m_broker, true, address, port);
}

quint16 MeterEmulator::tcpPort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

quint16 MeterEmulator::brokerPort() const
{
    return m_broker ? m_broker->serverPort() : 0;
}

QString MeterEmulator::ptyPath() const
{
    return m_ptyPath;
}

QString MeterEmulator::openPty()
{
    if (m_ptyMaster >= 0)
        return m_ptyPath;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return QString();
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return QString();
    }
    // Keep the slave open: its settings (the baud the program set) are read from it,
    // and the master never sees end-of-file while the program has the port closed.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return QString();
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, speedFor(m_device->baud()));
        cfsetospeed(&t, speedFor(m_device->baud()));
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_ptyMaster = master;
    m_ptySlave = slave;
    m_ptyPath = QString::fromLocal8Bit(name);
    m_ptyNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_ptyNotifier, &QSocketNotifier::activated, this, [this] { onPtyData(); });
    return m_ptyPath;
}

void MeterEmulator::close()
{
    for (Conn *c : std::as_const(m_conns)) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
        delete c;
    }
    m_conns.clear();
    if (m_tcp) {
        m_tcp->close();
        delete m_tcp;
        m_tcp = nullptr;
    }
    if (m_broker) {
        m_broker->close();
        delete m_broker;
        m_broker = nullptr;
    }
    if (m_ptyNotifier) {
        delete m_ptyNotifier;
        m_ptyNotifier = nullptr;
    }
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    m_ptySlave = m_ptyMaster = -1;
    m_ptyPath.clear();
}

void MeterEmulator::onTcpConnection(bool broker)
{
    QTcpServer *server = broker ? m_broker : m_tcp;
    while (server && server->hasPendingConnections()) {
        QTcpSocket *s = server->nextPendingConnection();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *c = new Conn;
        c->socket = s;
        c->broker = broker;
        m_conns.append(c);
        connect(s, &QTcpSocket::readyRead, this, [this, c] { onConnData(c); });
        connect(s, &QTcpSocket::disconnected, this, [this, c] {
            // Later: the connection's handler may still be working on its buffer.
            QTimer::singleShot(0, this, [this, c] {
                if (m_conns.removeOne(c)) {
                    if (c->socket)
                        c->socket->deleteLater();
                    delete c;
                }
            });
        });
    }
}

bool MeterEmulator::countFault(int &count)
{
    if (count < 0)
        return true;
    if (count > 0) {
        --count;
        return true;
    }
    return false;
}

void MeterEmulator::deliver(const QByteArray &answer, const std::function<void(const QByteArray &)> &send,
                            bool faulty)
{
    static const Faults none;
    const Faults &f = faulty ? m_faults : none;
    if (faulty && countFault(m_faults.dropCount)) {
        m_device->applyPending();
        return;
    }
    QByteArray bytes = answer;
    if (f.truncateTo > 0 && f.truncateTo < bytes.size())
        bytes.truncate(f.truncateTo);
    bytes += f.trailing;
    m_stats.lastAnswer = bytes;
    ++m_stats.answersSent;
    const bool late = f.delayMs > 0 && m_stats.answersSent >= f.delayFrom;
    Q_EMIT answerSent(bytes);
    if (m_wrap)
        bytes = m_wrap(bytes);

    const int split = f.splitAt;
    const int gap = f.splitGapMs;
    QPointer<MeterEmulator> self(this);
    auto sendAll = [self, bytes, split, gap, send] {
        if (!self)
            return;
        if (split > 0 && split < bytes.size()) {
            send(bytes.left(split));
            const QByteArray rest = bytes.mid(split);
            QTimer::singleShot(gap, self, [self, rest, send] {
                send(rest);
                if (self)
                    self->m_device->applyPending();
            });
        } else {
            send(bytes);
            self->m_device->applyPending();
        }
    };
    if (late)
        QTimer::singleShot(f.delayMs, this, sendAll);
    else
        sendAll();
}

// Takes complete frames from the front of buffer and answers those for this meter.
void MeterEmulator::feedFrames(QByteArray &buffer, const std::function<void(const QByteArray &)> &send,
                               const std::function<void()> &closeLink, Conn *conn, bool isSerial)
{
    Q_UNUSED(conn);
    Q_UNUSED(isSerial);
    while (buffer.size() >= 16) {
        const int len = m_device->requestLength(buffer.left(16));
        if (len < 16 || len > 84) {
            buffer.remove(0, 1);
            ++m_stats.badFrames;
            continue;
        }
        if (buffer.size() < len)
            return;
        const QByteArray frame = buffer.left(len);
        if (!checkWordOk(frame)) {
            buffer.remove(0, 1); // out of step: look for a frame one byte on
            ++m_stats.badFrames;
            continue;
        }
        buffer.remove(0, len);
        m_stats.lastRequest = frame;
        const bool forUs = std::memcmp(frame.constData(), m_device->address().data(), 4) == 0
                           || std::memcmp(frame.constData(), Qrst, 4) == 0;
        if (!forUs)
            continue;
        ++m_stats.framesReceived;
        Q_EMIT frameReceived(frame);
        if (m_faults.closeAfterRequest && closeLink) {
            closeLink();
            return;
        }
        std::optional<QByteArray> answer = m_device->handle(frame);
        if (!answer)
            continue;
        const bool applies = m_faults.onlyCommand < 0 || m_faults.onlyCommand == quint8(frame[4]);
        if (applies) {
            if (m_faults.errorStatus != 0 && countFault(m_faults.errorCount)) {
                (*answer)[4] = char(m_faults.errorStatus);
                setCheckWord(*answer);
            }
            if (countFault(m_faults.corruptCount))
                (*answer)[answer->size() - 1] = char(quint8((*answer)[answer->size() - 1]) ^ 0x5A);
        }
        deliver(*answer, send, applies);
    }
}

void MeterEmulator::onConnData(Conn *c)
{
    if (!c->socket)
        return;
    const qint64 now = nowMs();
    if (!c->buffer.isEmpty() && now - c->lastByteMs > GapResetMs)
        c->buffer.clear();
    c->buffer += c->socket->readAll();
    c->lastByteMs = now;
    if (c->broker) {
        handleBroker(c);
        return;
    }
    feedFrames(c->buffer, socketSender(c->socket), socketCloser(c->socket), c, false);
}

// Broker envelope: 0x01 0x41, controller id (32-bit LE), payload length (16-bit LE),
// port index, baud index, payload, CRC-16/MODBUS (low byte first).
// Parsed here on purpose without common/BrokerEnvelope.h: the emulator is the
// programs' independent peer, so a fault in the shared envelope code cannot hide
// behind the same fault on this side.
void MeterEmulator::handleBroker(Conn *c)
{
    QByteArray &buf = c->buffer;
    // A late answer that the meter sends after the controller's line went to another
    // baud reaches the controller as noise: nothing is relayed.
    const auto toSocket = socketSender(c->socket);
    QPointer<QTcpSocket> socket = c->socket;
    QPointer<MeterEmulator> self(this);
    const auto send = [self, c, socket, toSocket](const QByteArray &b) {
        if (!self || !socket || !self->m_conns.contains(c))
            return;
        if (c->lineBaud == self->m_device->baud())
            toSocket(b);
    };
    while (buf.size() >= 10) {
        if (quint8(buf[0]) != 0x01 || quint8(buf[1]) != 0x41) {
            buf.remove(0, 1);
            ++m_stats.badFrames;
            continue;
        }
        const int payload = quint8(buf[6]) | (quint8(buf[7]) << 8);
        if (payload > 1024) {
            buf.remove(0, 1);
            ++m_stats.badFrames;
            continue;
        }
        const int total = 10 + payload + 2;
        if (buf.size() < total)
            return;
        const QByteArray env = buf.left(total);
        buf.remove(0, total);
        m_stats.lastEnvelope = env;
        const quint16 crc = common::crc16Modbus(reinterpret_cast<const quint8 *>(env.constData()), total - 2);
        if (quint8(env[total - 2]) != quint8(crc) || quint8(env[total - 1]) != quint8(crc >> 8)) {
            ++m_stats.badFrames;
            continue;
        }
        const quint32 id = quint32(quint8(env[2])) | quint32(quint8(env[3])) << 8 | quint32(quint8(env[4])) << 16
                           | quint32(quint8(env[5])) << 24;
        if (id != m_device->options().nodxId) {
            // The controller is not known to the broker: the 12-byte short answer.
            QByteArray nf = env.left(10);
            nf[1] = char(0x41 | 0x80);
            nf[6] = 0;
            nf[7] = 0;
            const quint16 c2 = common::crc16Modbus(reinterpret_cast<const quint8 *>(nf.constData()), 10);
            nf.append(char(c2 & 0xFF));
            nf.append(char(c2 >> 8));
            m_stats.lastAnswer = nf;
            ++m_stats.answersSent;
            Q_EMIT answerSent(nf);
            toSocket(nf);
            continue;
        }
        // The controller talks to the meter at the baud the envelope names.
        const int baudIndex = quint8(env[9]);
        c->lineBaud = baudIndex > 7 ? 0 : BrokerBauds[baudIndex];
        if (c->lineBaud != m_device->baud()) {
            ++m_stats.badFrames;
            continue;
        }
        QByteArray frames = env.mid(10, payload);
        const QByteArray head = env.left(10);
        m_wrap = [head](const QByteArray &answerBytes) {
            // Wrapped whole: faults split the envelope, not the frame inside.
            QByteArray out = head;
            out[6] = char(answerBytes.size() & 0xFF);
            out[7] = char(answerBytes.size() >> 8);
            out += answerBytes;
            const quint16 c3 = common::crc16Modbus(reinterpret_cast<const quint8 *>(out.constData()), out.size());
            out.append(char(c3 & 0xFF));
            out.append(char(c3 >> 8));
            return out;
        };
        feedFrames(frames, send, socketCloser(c->socket), c, false);
        m_wrap = nullptr;
    }
}

void MeterEmulator::onPtyData()
{
    char tmp[512];
    QByteArray got;
    for (;;) {
        const ssize_t n = ::read(m_ptyMaster, tmp, sizeof tmp);
        if (n > 0) {
            got.append(tmp, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (got.isEmpty())
        return;
    // Bytes sent at another baud reach the meter as noise.
    termios t{};
    const int line = tcgetattr(m_ptySlave, &t) == 0 ? speedOf(cfgetospeed(&t)) : 0;
    if (line != m_device->baud()) {
        m_ptyBuffer.clear();
        ++m_stats.badFrames;
        return;
    }
    const qint64 now = nowMs();
    if (!m_ptyBuffer.isEmpty() && now - m_ptyLastByteMs > GapResetMs)
        m_ptyBuffer.clear();
    m_ptyBuffer += got;
    m_ptyLastByteMs = now;
    const int fd = m_ptyMaster;
    QPointer<MeterEmulator> self(this);
    feedFrames(
        m_ptyBuffer,
        [self, fd](const QByteArray &answer) {
            if (!self || self->m_ptyMaster != fd)
                return;
            // Sent after the line went to another baud (a late answer): noise there.
            QByteArray b = answer;
            termios now{};
            if (tcgetattr(self->m_ptySlave, &now) == 0 && speedOf(cfgetospeed(&now)) != self->m_device->baud())
                for (char &ch : b)
                    ch = char(~quint8(ch));
            qsizetype done = 0;
            while (done < b.size()) {
                const ssize_t n = ::write(fd, b.constData() + done, size_t(b.size() - done));
                if (n > 0)
                    done += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
        },
        {}, nullptr, true);
}

// ---- EmulatorThread ----

EmulatorThread::EmulatorThread() = default;

EmulatorThread::~EmulatorThread()
{
    stop();
}

bool EmulatorThread::start(const Options &options, const std::function<bool(MeterEmulator &)> &setup)
{
    if (m_emu)
        return false;
    m_emu = new MeterEmulator(options);
    m_emu->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_emu, &QObject::deleteLater);
    m_thread.start();
    bool ok = true;
    if (setup)
        QMetaObject::invokeMethod(m_emu, [&] { ok = setup(*m_emu); }, Qt::BlockingQueuedConnection);
    return ok;
}

void EmulatorThread::stop()
{
    if (!m_emu)
        return;
    QMetaObject::invokeMethod(m_emu, [this] { m_emu->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_emu = nullptr;
}

void EmulatorThread::call(const std::function<void(MeterEmulator &)> &fn)
{
    if (m_emu)
        QMetaObject::invokeMethod(m_emu, [&] { fn(*m_emu); }, Qt::BlockingQueuedConnection);
}

} // namespace emu
