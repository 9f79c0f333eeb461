/*
 * Accepts TCP and broker connections, opens a pseudo-terminal, and passes the bytes that arrive to
 * the virtual handlers linkBytes and ptyBytes, which a derived class supplies. Each accepted
 * socket gets a heap-allocated Link, held in m_links until the socket disconnects or close() runs.
 * The envelope functions stand apart from the sockets: takeEnvelope cuts requests out of a byte
 * buffer, and wrapEnvelope and controllerNotFound build the replies from a request's head.
 * Everything is driven by Qt signals, so an event loop must run for bytes to be delivered.
 */
#include "emulator/EmuListener.h"

#include "common/Checksums.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

// Indexed by the envelope's baud index byte, so the order is part of the protocol: index 2 means
// 9600.
const int BrokerBauds[8] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};

// 9600 has no case of its own: it shares the default with every rate not listed.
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

// Covers only the first n bytes, so a received envelope can be checked without its own two CRC
// bytes.
quint16 crcOf(const QByteArray &b, qsizetype n)
{
    return common::crc16Modbus(reinterpret_cast<const quint8 *>(b.constData()), size_t(n));
}

QByteArray withCrc(QByteArray b)
{
    const quint16 crc = crcOf(b, b.size());
    b.append(char(crc & 0xFF));
    b.append(char(crc >> 8));
    return b;
}

} // namespace

QByteArray &LineBuffer::take(const QByteArray &bytes)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The age is tested before the new bytes join, and a gap of exactly LineGapMs still keeps the
    // partial request.
    if (!buffer.isEmpty() && now - lastByteMs > LineGapMs)
        buffer.clear();
    buffer += bytes;
    lastByteMs = now;
    return buffer;
}

// ---- PtyEnd

PtyEnd::PtyEnd(QObject *parent) : QObject(parent) {}

PtyEnd::~PtyEnd()
{
    close();
}

// A second call returns the path already open and ignores baud. The members are set only once both
// descriptors are open, so a failed call leaves the object closed and it can be tried again.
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
        // Without raw mode the terminal would echo the meter's answers back to the master,
        // translate line ends and hold input until a newline, which breaks binary frames.
        cfmakeraw(&t);
        cfsetispeed(&t, speedFor(baud));
        cfsetospeed(&t, speedFor(baud));
        tcsetattr(slave, TCSANOW, &t);
    }
    // readAll reads until nothing is left; on a blocking descriptor its last read would stall the
    // event loop.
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
    // The notifier goes first because it watches the master descriptor, which must not be closed
    // under it.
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
    // Line settings belong to the terminal, not to one descriptor, so our own slave descriptor
    // shows what the program set.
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

// ---- envelopes

Send socketSender(QPointer<QTcpSocket> socket)
{
    // The QPointer turns null when the socket is destroyed, so the returned function may outlive
    // the connection and then does nothing.
    return [socket](const QByteArray &b) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(b);
            socket->flush();
        }
    };
}

// With a payload of 8 the envelope is 10 + 8 + 2 = 20 bytes and the CRC covers the first 18. One
// with a wrong CRC is still removed and returned with crcOk false, which leaves the reaction to
// the caller.
std::optional<Envelope> takeEnvelope(QByteArray &buffer, int *skipped)
{
    while (buffer.size() >= 10) {
        const int payload = quint8(buffer[6]) | (quint8(buffer[7]) << 8);
        if (quint8(buffer[0]) != 0x01 || quint8(buffer[1]) != 0x41 || payload > 1024) {
            // Only one byte is dropped at a time, since a true start may lie right behind a false
            // one. The 1024 limit keeps a false start from waiting for up to 65535 payload bytes.
            buffer.remove(0, 1);
            if (skipped)
                ++*skipped;
            continue;
        }
        const int total = 10 + payload + 2;
        if (buffer.size() < total)
            return std::nullopt;
        Envelope e;
        e.bytes = buffer.left(total);
        buffer.remove(0, total);
        const quint16 crc = crcOf(e.bytes, total - 2);
        e.crcOk = quint8(e.bytes[total - 2]) == quint8(crc) && quint8(e.bytes[total - 1]) == quint8(crc >> 8);
        e.controller = quint32(quint8(e.bytes[2])) | quint32(quint8(e.bytes[3])) << 8
                       | quint32(quint8(e.bytes[4])) << 16 | quint32(quint8(e.bytes[5])) << 24;
        e.baudIndex = quint8(e.bytes[9]);
        return e;
    }
    return std::nullopt;
}

// Controller id, port index and baud index are echoed from head, which must be the 10 header
// bytes. An answer of 300 bytes (0x012C) stores 0x2C, then 0x01.
QByteArray wrapEnvelope(const QByteArray &head, const QByteArray &answer)
{
    QByteArray out = head;
    out[6] = char(answer.size() & 0xFF);
    out[7] = char(answer.size() >> 8);
    return withCrc(out + answer);
}

QByteArray controllerNotFound(const QByteArray &head)
{
    QByteArray nf = head;
    nf[1] = char(0x41 | 0x80);
    nf[6] = 0;
    nf[7] = 0;
    return withCrc(nf);
}

int brokerBaud(int index)
{
    return index >= 0 && index < 8 ? BrokerBauds[index] : 0;
}

// ---- EmuListener

EmuListener::EmuListener(QObject *parent) : QObject(parent) {}

EmuListener::~EmuListener()
{
    close();
}

// server is a reference to m_tcp or m_broker. A failed listen sets it back to null so that another
// try is possible, while a transport already open makes the call return false.
bool EmuListener::listenOn(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port)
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

bool EmuListener::listenTcp(const QHostAddress &address, quint16 port)
{
    return listenOn(m_tcp, false, address, port);
}

bool EmuListener::listenBroker(const QHostAddress &address, quint16 port)
{
    return listenOn(m_broker, true, address, port);
}

quint16 EmuListener::tcpPort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

quint16 EmuListener::brokerPort() const
{
    return m_broker ? m_broker->serverPort() : 0;
}

QString EmuListener::ptyPath() const
{
    return m_pty ? m_pty->path() : QString();
}

QString EmuListener::openPty()
{
    if (m_pty)
        return m_pty->path();
    m_pty = new PtyEnd(this);
    const QString path = m_pty->open(ptyStartBaud());
    if (path.isEmpty()) {
        delete m_pty;
        m_pty = nullptr;
        return QString();
    }
    connect(m_pty, &PtyEnd::received, this, [this](const QByteArray &bytes) { ptyBytes(bytes); });
    return path;
}

void EmuListener::close()
{
    for (Link *l : std::as_const(m_links)) {
        if (l->socket) {
            // Disconnected before the abort, which emits disconnected and would otherwise queue a
            // removal for a Link deleted just below.
            l->socket->disconnect(this);
            l->socket->abort();
            l->socket->deleteLater();
        }
        delete l;
    }
    m_links.clear();
    // Accepted sockets are children of their server, so the servers go only after the links have
    // let go of them.
    delete m_tcp;
    m_tcp = nullptr;
    delete m_broker;
    m_broker = nullptr;
    delete m_pty;
    m_pty = nullptr;
}

bool EmuListener::hasLink(const Link *link) const
{
    // Compares pointers without following them, so it may be asked about a Link that was already
    // deleted.
    return std::find(m_links.cbegin(), m_links.cend(), link) != m_links.cend();
}

void EmuListener::onConnection(bool broker)
{
    QTcpServer *server = broker ? m_broker : m_tcp;
    // One newConnection signal can stand for several waiting connections, hence the loop.
    while (server && server->hasPendingConnections()) {
        QTcpSocket *s = server->nextPendingConnection();
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto *l = new Link;
        l->socket = s;
        l->broker = broker;
        m_links.append(l);
        connect(s, &QTcpSocket::readyRead, this, [this, l] {
            if (l->socket)
                linkBytes(*l, l->socket->readAll());
        });
        connect(s, &QTcpSocket::disconnected, this, [this, l] {
            // Later: the connection's handler may still be working on its buffer.
            QTimer::singleShot(0, this, [this, l] {
                // removeOne fails if close() has already deleted this Link in the meantime, which
                // prevents a second delete.
                if (m_links.removeOne(l)) {
                    if (l->socket)
                        l->socket->deleteLater();
                    delete l;
                }
            });
        });
    }
}

bool listenAndShow(EmuListener &listener, bool broker, const char *name, const QHostAddress &address, quint16 port)
{
    if (!(broker ? listener.listenBroker(address, port) : listener.listenTcp(address, port)))
        return false;
    // Prints the port really bound, which matters when port 0 was asked for.
    std::printf("%s: %s:%u\n", name, qPrintable(address.toString()),
                unsigned(broker ? listener.brokerPort() : listener.tcpPort()));
    return true;
}

} // namespace emu
