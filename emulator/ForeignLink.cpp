#include "emulator/ForeignLink.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

constexpr qint64 GapResetMs = 300;

const int BrokerBauds[8] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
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

} // namespace

// ---- PtyEnd

PtyEnd::PtyEnd(QObject *parent)
    : QObject(parent)
{
}

PtyEnd::~PtyEnd()
{
    close();
}

QString PtyEnd::open(int baud)
{
    if (m_master >= 0)
        return m_path;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return QString();
    char name[128] = {};
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return QString();
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return QString();
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, speedFor(baud));
        cfsetospeed(&t, speedFor(baud));
        tcsetattr(slave, TCSANOW, &t);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slave = slave;
    m_path = QString::fromLocal8Bit(name);
    m_notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyEnd::readAll);
    return m_path;
}

void PtyEnd::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    m_slave = m_master = -1;
    m_path.clear();
}

int PtyEnd::slaveBaud() const
{
    termios t{};
    return m_slave >= 0 && tcgetattr(m_slave, &t) == 0 ? speedOf(cfgetospeed(&t)) : 0;
}

void PtyEnd::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (m_master >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
}

void PtyEnd::readAll()
{
    char tmp[512];
    QByteArray got;
    for (;;) {
        const ssize_t n = ::read(m_master, tmp, sizeof tmp);
        if (n > 0) {
            got.append(tmp, int(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (!got.isEmpty())
        Q_EMIT received(got);
}

// ---- ForeignEmulator

ForeignEmulator::ForeignEmulator(const ForeignOptions &options, QObject *parent)
    : QObject(parent), m_meter(options)
{
}

ForeignEmulator::~ForeignEmulator()
{
    close();
}

bool ForeignEmulator::listenOn(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port)
{
    if (server)
        return false;
    server = new QTcpServer(this);
    connect(server, &QTcpServer::newConnection, this, [this, broker] { onConnection(broker); });
    if (!server->listen(address, port)) {
        delete server;
        server = nullptr;
        return false;
    }
    return true;
}

bool ForeignEmulator::listenTcp(const QHostAddress &address, quint16 port)
{
    return listenOn(m_tcp, false, address, port);
}

bool ForeignEmulator::listenBroker(const QHostAddress &address, quint16 port)
{
    return listenOn(m_broker, true, address, port);
}

quint16 ForeignEmulator::tcpPort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

quint16 ForeignEmulator::brokerPort() const
{
    return m_broker ? m_broker->serverPort() : 0;
}

QString ForeignEmulator::ptyPath() const
{
    return m_pty ? m_pty->path() : QString();
}

QString ForeignEmulator::openPty()
{
    if (m_pty)
        return m_pty->path();
    m_pty = new PtyEnd(this);
    const QString path = m_pty->open(m_meter.options().baud);
    if (path.isEmpty()) {
        delete m_pty;
        m_pty = nullptr;
        return QString();
    }
    connect(m_pty, &PtyEnd::received, this, [this](const QByteArray &bytes) {
        // Bytes sent at another baud reach the meter as noise.
        if (m_pty->slaveBaud() != m_meter.options().baud) {
            m_ptyLine.buffer.clear();
            return;
        }
        QPointer<PtyEnd> pty(m_pty);
        onBytes(m_ptyLine, bytes, [pty](const QByteArray &b) {
            if (pty)
                pty->write(b);
        });
    });
    return path;
}

void ForeignEmulator::close()
{
    for (const QPointer<QTcpSocket> &s : std::as_const(m_sockets))
        if (s) {
            s->disconnect(this);
            s->abort();
            s->deleteLater();
        }
    m_sockets.clear();
    delete m_tcp;
    m_tcp = nullptr;
    delete m_broker;
    m_broker = nullptr;
    delete m_pty;
    m_pty = nullptr;
}

void ForeignEmulator::onConnection(bool broker)
{
    QTcpServer *server = broker ? m_broker : m_tcp;
    while (server && server->hasPendingConnections()) {
        QTcpSocket *s = server->nextPendingConnection();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QPointer<QTcpSocket> socket(s);
        m_sockets.append(socket);
        auto line = std::make_shared<Line>();
        connect(s, &QTcpSocket::readyRead, this, [this, socket, line, broker] {
            if (!socket)
                return;
            const QByteArray bytes = socket->readAll();
            if (broker) {
                onBrokerBytes(*line, bytes, socket);
                return;
            }
            onBytes(*line, bytes, [socket](const QByteArray &b) {
                if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write(b);
                    socket->flush();
                }
            });
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
}

void ForeignEmulator::deliver(const QList<QByteArray> &answers, const std::function<void(const QByteArray &)> &send)
{
    for (const QByteArray &a : answers) {
        QPointer<ForeignEmulator> self(this);
        auto go = [self, a, send] {
            if (!self)
                return;
            Q_EMIT self->answerSent(a);
            send(a);
        };
        if (m_meter.faults().delayMs > 0)
            QTimer::singleShot(m_meter.faults().delayMs, this, go);
        else
            go();
    }
}

void ForeignEmulator::onBytes(Line &line, const QByteArray &bytes, const std::function<void(const QByteArray &)> &send)
{
    const qint64 now = nowMs();
    if (!line.buffer.isEmpty() && now - line.lastByteMs > GapResetMs)
        line.buffer.clear();
    line.buffer += bytes;
    line.lastByteMs = now;
    deliver(m_meter.feed(line.buffer), send);
}

// Broker envelope: 01 41, controller id (LE 32), payload length (LE 16), port index,
// baud index, payload, CRC-16/MODBUS low byte first. Parsed here, not with the
// programs' code.
void ForeignEmulator::onBrokerBytes(Line &line, const QByteArray &bytes, QPointer<QTcpSocket> socket)
{
    auto send = [socket](const QByteArray &b) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(b);
            socket->flush();
        }
    };
    QByteArray &buf = line.buffer;
    buf += bytes;
    while (buf.size() >= 10) {
        if (quint8(buf[0]) != 0x01 || quint8(buf[1]) != 0x41) {
            buf.remove(0, 1);
            continue;
        }
        const int payload = quint8(buf[6]) | (quint8(buf[7]) << 8);
        const int total = 12 + payload;
        if (payload > 1024) {
            buf.remove(0, 1);
            continue;
        }
        if (buf.size() < total)
            return;
        const QByteArray env = buf.left(total);
        buf.remove(0, total);
        if (!modbusCrcOk(env))
            continue;
        const quint32 id = quint32(quint8(env[2])) | quint32(quint8(env[3])) << 8 | quint32(quint8(env[4])) << 16
                           | quint32(quint8(env[5])) << 24;
        const QByteArray head = env.left(10);
        if (id != m_meter.options().nodxId) {
            QByteArray nf = head;
            nf[1] = char(0x41 | 0x80);
            nf[6] = 0;
            nf[7] = 0;
            send(withModbusCrc(nf));
            continue;
        }
        const int baudIndex = quint8(env[9]);
        if (baudIndex > 7 || BrokerBauds[baudIndex] != m_meter.options().baud)
            continue;   // the controller talks at another rate: nothing comes back
        QByteArray frames = env.mid(10, payload);
        // Each payload is the meter's whole line content for that moment.
        const QList<QByteArray> answers = m_meter.feed(frames);
        QList<QByteArray> wrapped;
        for (const QByteArray &a : answers) {
            QByteArray out = head;
            out[6] = char(a.size() & 0xFF);
            out[7] = char(a.size() >> 8);
            out += a;
            wrapped.append(withModbusCrc(out));
        }
        deliver(wrapped, send);
    }
}

} // namespace emu
