#pragma once
// The transports every emulated meter is served on: a TCP port with bare frames, a
// broker port (frames inside the controller envelope) and a pseudo-terminal. The
// listener accepts the connections and reads the bytes; what a meter makes of them
// is its own (EmuListener's two handlers).
//
// The broker envelope: 0x01 0x41, controller id (32-bit LE), payload length (16-bit
// LE), port index, baud index, payload, CRC-16/MODBUS (low byte first). It is parsed
// here on purpose without common/BrokerEnvelope.h: the emulator is the programs'
// independent peer, so a fault in the shared envelope code cannot hide behind the
// same fault on this side.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace emu {

// A partial request older than this is taken as line noise.
inline constexpr qint64 LineGapMs = 300;

// Bytes of one line as they arrive: a partial request left longer than LineGapMs
// is dropped when the next bytes come.
struct LineBuffer
{
    QByteArray buffer;
    qint64 lastByteMs = 0;
    // Appends bytes after the gap rule; the buffer to take requests from.
    QByteArray &take(const QByteArray &bytes);
};

// The master side of a pseudo-terminal pair; the slave stays open on our side too,
// so the settings the program gives it can be read and the master never sees its end.
class PtyEnd : public QObject
{
    Q_OBJECT
public:
    explicit PtyEnd(QObject *parent = nullptr);
    ~PtyEnd() override;
    // Opens the pair, the slave raw at this baud; the slave's path, empty on failure.
    QString open(int baud);
    void close();
    QString path() const { return m_path; }
    bool isOpen() const { return m_master >= 0; }
    // The baud the program set on the slave (0 when unknown).
    int slaveBaud() const;
    void write(const QByteArray &bytes);

Q_SIGNALS:
    void received(const QByteArray &bytes);

private:
    void readAll();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
};

using Send = std::function<void(const QByteArray &)>;

// Writes to a connection while it is up.
Send socketSender(QPointer<QTcpSocket> socket);

// One envelope taken from the front of a broker stream.
struct Envelope
{
    QByteArray bytes;        // the whole envelope as it came
    bool crcOk = false;
    quint32 controller = 0;  // the controller id
    int baudIndex = 0;
    QByteArray head() const { return bytes.left(10); }
    QByteArray payload() const { return bytes.mid(10, bytes.size() - 12); }
};
// The next whole envelope at the front of buffer (removed from it); nothing while
// it is incomplete. Bytes that start no envelope are dropped and counted in skipped.
std::optional<Envelope> takeEnvelope(QByteArray &buffer, int *skipped = nullptr);
// The envelope of head around an answer, with its length and CRC.
QByteArray wrapEnvelope(const QByteArray &head, const QByteArray &answer);
// The 12-byte answer of a broker that does not know the controller of head.
QByteArray controllerNotFound(const QByteArray &head);
// The baud of an envelope's baud index; 0 for an index with none.
int brokerBaud(int index);

class EmuListener : public QObject
{
    Q_OBJECT
public:
    explicit EmuListener(QObject *parent = nullptr);
    ~EmuListener() override;

    // Transports; each may be opened once. port 0 picks a free port.
    bool listenTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    bool listenBroker(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    // Opens a pseudo-terminal pair; returns the slave's path (empty on failure).
    QString openPty();
    // Closes every transport and connection.
    void close();

    quint16 tcpPort() const;
    quint16 brokerPort() const;
    QString ptyPath() const;

protected:
    // One accepted TCP or broker connection.
    struct Link
    {
        QPointer<QTcpSocket> socket;
        bool broker = false;
        LineBuffer line;
        int lineBaud = 0; // broker: the baud the controller's line was last set to
    };
    // Bytes that came on a connection (TCP: bare frames; broker: envelopes).
    virtual void linkBytes(Link &link, const QByteArray &bytes) = 0;
    // Bytes that came on the pseudo-terminal.
    virtual void ptyBytes(const QByteArray &bytes) = 0;
    // The baud the pseudo-terminal's slave is set to when it opens.
    virtual int ptyStartBaud() const { return 9600; }

    // True while the connection is open (its Link is deleted once it closes).
    bool hasLink(const Link *link) const;
    // The pseudo-terminal while it is open.
    PtyEnd *pty() const { return m_pty; }

private:
    bool listenOn(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port);
    void onConnection(bool broker);

    QTcpServer *m_tcp = nullptr;
    QTcpServer *m_broker = nullptr;
    QList<Link *> m_links;
    PtyEnd *m_pty = nullptr;
};

// Listens on TCP (or as the broker) and prints "name: host:port"; false when the
// port cannot be had (nothing printed then).
bool listenAndShow(EmuListener &listener, bool broker, const char *name, const QHostAddress &address, quint16 port);

} // namespace emu
