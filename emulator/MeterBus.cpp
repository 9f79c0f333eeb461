#include "emulator/MeterBus.h"

#include "common/Checksums.h"
#include "emulator/EmuCli.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace emu {

namespace {

// A partial frame older than this is line noise.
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

quint8 at(const QByteArray &f, int i)
{
    return i < f.size() ? quint8(f[i]) : 0;
}

// Meter time from the six clock bytes of a Control 0x03 answer (day, month, year
// since 2000, hour, minute, second).
QDateTime clockOfAnswer(const QByteArray &a)
{
    return QDateTime(QDate(2000 + at(a, 8), at(a, 7), at(a, 6)), QTime(at(a, 9), at(a, 10), at(a, 11)));
}

} // namespace

struct MeterBus::Meter
{
    explicit Meter(const BusMeter &m) : device(m.options), setup(m)
    {
        for (int k = 0; k < 4; ++k)
            device.setFormulaCode(k, m.formulas[size_t(k)]);
    }
    Device device;
    BusMeter setup;
    BusFaults faults;
    int cycles = 0;
    int frames = 0;
    QDateTime valueTime;
};

struct MeterBus::Conn
{
    QPointer<QTcpSocket> socket;
    bool broker = false;
    QByteArray buffer;
    qint64 lastByteMs = 0;
};

MeterBus::MeterBus(QObject *parent) : QObject(parent) {}

MeterBus::~MeterBus()
{
    close();
}

int MeterBus::addMeter(const BusMeter &meter)
{
    if (int(m_meters.size()) >= BusMaxMeters)
        return -1;
    auto m = std::make_unique<Meter>(meter);
    for (const auto &other : m_meters)
        if (other->device.address() == m->device.address())
            return -1;
    m_meters.push_back(std::move(m));
    return int(m_meters.size()) - 1;
}

Device &MeterBus::device(int i)
{
    return m_meters.at(size_t(i))->device;
}

BusFaults &MeterBus::faults(int i)
{
    return m_meters.at(size_t(i))->faults;
}

int MeterBus::cycles(int i) const
{
    return m_meters.at(size_t(i))->cycles;
}

int MeterBus::framesReceived(int i) const
{
    return m_meters.at(size_t(i))->frames;
}

QDateTime MeterBus::valueTime(int i) const
{
    return m_meters.at(size_t(i))->valueTime;
}

float MeterBus::value(quint32 seed, int system, int param, int which, const QDateTime &t)
{
    const qint64 s = qint64(QDate(2000, 1, 1).daysTo(t.date())) * 86400 + t.time().msecsSinceStartOfDay() / 1000;
    const quint32 r = Device::mix(seed, 0x40000000u + quint32(system * 256 + param * 2 + which));
    const double base = (system + 1) * 10.0 + param + (r % 1000) / 1000.0;
    const double amplitude = 1 + (r >> 10) % 5;        // 1..5
    const double period = 120 + double((r >> 14) % 480); // 2 to 10 minutes
    const double phase = double((r >> 23) % 360) * M_PI / 180.0;
    return float(base + amplitude * std::sin(2 * M_PI * double(s % 86400) / period + phase));
}

bool MeterBus::listen(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port)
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

bool MeterBus::listenTcp(const QHostAddress &address, quint16 port)
{
    return listen(m_tcp, false, address, port);
}

bool MeterBus::listenBroker(const QHostAddress &address, quint16 port)
{
    return listen(m_broker, true, address, port);
}

quint16 MeterBus::tcpPort() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

quint16 MeterBus::brokerPort() const
{
    return m_broker ? m_broker->serverPort() : 0;
}

QString MeterBus::openPty()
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
    // The slave stays open here: the line's baud is read from it.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        ::close(master);
        return QString();
    }
    termios t{};
    if (tcgetattr(slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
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

void MeterBus::close()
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
    for (QTcpServer **s : {&m_tcp, &m_broker}) {
        delete *s;
        *s = nullptr;
    }
    delete m_ptyNotifier;
    m_ptyNotifier = nullptr;
    if (m_ptySlave >= 0)
        ::close(m_ptySlave);
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    m_ptySlave = m_ptyMaster = -1;
    m_ptyPath.clear();
}

void MeterBus::onConnection(bool broker)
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

void MeterBus::onConnData(Conn *c)
{
    if (!c->socket)
        return;
    const qint64 now = nowMs();
    if (!c->buffer.isEmpty() && now - c->lastByteMs > GapResetMs)
        c->buffer.clear();
    c->buffer += c->socket->readAll();
    c->lastByteMs = now;
    QPointer<QTcpSocket> s = c->socket;
    const Send send = [s](const QByteArray &b) {
        if (s && s->state() == QAbstractSocket::ConnectedState) {
            s->write(b);
            s->flush();
        }
    };
    if (!c->broker) {
        feed(c->buffer, 0, send, QByteArray());
        return;
    }
    // Envelope: 0x01 0x41, controller id (32-bit LE), payload length (16-bit LE), port
    // index, baud index, payload, CRC-16/MODBUS low byte first.
    QByteArray &buf = c->buffer;
    while (buf.size() >= 10) {
        if (at(buf, 0) != 0x01 || at(buf, 1) != 0x41) {
            buf.remove(0, 1);
            continue;
        }
        const int payload = at(buf, 6) | (at(buf, 7) << 8);
        const int total = 10 + payload + 2;
        if (payload > 1024) {
            buf.remove(0, 1);
            continue;
        }
        if (buf.size() < total)
            return;
        const QByteArray env = buf.left(total);
        buf.remove(0, total);
        const quint16 crc = common::crc16Modbus(reinterpret_cast<const quint8 *>(env.constData()), total - 2);
        if (at(env, total - 2) != quint8(crc) || at(env, total - 1) != quint8(crc >> 8))
            continue;
        const quint32 id = quint32(at(env, 2)) | quint32(at(env, 3)) << 8 | quint32(at(env, 4)) << 16
                           | quint32(at(env, 5)) << 24;
        if (id != nodxId) {
            // Controller not known to the broker: the 12-byte short answer.
            QByteArray nf = env.left(10);
            nf[1] = char(0x41 | 0x80);
            nf[6] = nf[7] = 0;
            const quint16 c2 = common::crc16Modbus(reinterpret_cast<const quint8 *>(nf.constData()), 10);
            nf.append(char(c2 & 0xFF));
            nf.append(char(c2 >> 8));
            send(nf);
            continue;
        }
        const int baudIndex = at(env, 9);
        QByteArray frames = env.mid(10, payload);
        feed(frames, baudIndex < 8 ? BrokerBauds[baudIndex] : -1, send, env.left(10));
    }
}

void MeterBus::onPtyData()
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
    const qint64 now = nowMs();
    if (!m_ptyBuffer.isEmpty() && now - m_ptyLastByteMs > GapResetMs)
        m_ptyBuffer.clear();
    m_ptyBuffer += got;
    m_ptyLastByteMs = now;
    termios t{};
    const int line = tcgetattr(m_ptySlave, &t) == 0 ? speedOf(cfgetospeed(&t)) : -1;
    const int fd = m_ptyMaster;
    QPointer<MeterBus> self(this);
    feed(m_ptyBuffer, line, [self, fd](const QByteArray &b) {
        if (!self || self->m_ptyMaster != fd)
            return;
        qsizetype done = 0;
        while (done < b.size()) {
            const ssize_t n = ::write(fd, b.constData() + done, size_t(b.size() - done));
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break;
        }
    }, QByteArray());
}

void MeterBus::feed(QByteArray &buffer, int baud, const Send &send, const QByteArray &envelopeHead)
{
    while (buffer.size() >= 16) {
        const int len = m_meters.empty() ? 16 : m_meters.front()->device.requestLength(buffer.left(16));
        if (len < 16 || len > 84) {
            buffer.remove(0, 1);
            continue;
        }
        if (buffer.size() < len)
            return;
        const QByteArray frame = buffer.left(len);
        if (!checkWordOk(frame)) {
            buffer.remove(0, 1);
            continue;
        }
        buffer.remove(0, len);
        const bool qrst = std::memcmp(frame.constData(), Qrst, 4) == 0;
        for (int i = 0; i < meterCount(); ++i) {
            Meter &m = *m_meters[size_t(i)];
            if (!qrst && std::memcmp(frame.constData(), m.device.address().data(), 4) != 0)
                continue;
            // A meter hears only what is sent at its baud (the TCP link has none).
            if (baud != 0 && baud != m.device.baud())
                break;
            answer(i, frame, send, envelopeHead);
            break;
        }
    }
}

void MeterBus::answer(int i, const QByteArray &frame, const Send &send, const QByteArray &envelopeHead)
{
    Meter &m = *m_meters[size_t(i)];
    ++m.frames;
    Q_EMIT frameReceived(i, frame);
    const quint8 cmd = at(frame, 4);
    const bool clockRead = cmd == 0x0D && at(frame, 5) == 0x03
                           && QByteArray::fromRawData(frame.constData() + 6, 6) == QByteArray(6, '\0');
    if (clockRead)
        ++m.cycles;
    std::optional<QByteArray> a = m.device.handle(frame);
    if (!a)
        return;
    if (clockRead)
        m.valueTime = clockOfAnswer(*a);
    if (cmd == 0x10 && at(frame, 5) == 0 && at(*a, 4) == 0x10) {
        // Current values of the moment of the last clock reading.
        const QDateTime t = m.valueTime.isValid() ? m.valueTime : m.device.clock();
        const int system = at(frame, 6), param = at(frame, 7);
        for (int which = 0; 8 + 4 * which + 4 <= a->size() - 2 && which < 2; ++which) {
            const float v = value(m.setup.options.seed, system, param, which, t);
            std::memcpy(a->data() + 8 + 4 * which, &v, 4);
        }
        setCheckWord(*a);
    }
    const BusFaults &f = m.faults;
    const bool dropped = f.silent || (f.dropFrom > 0 && m.cycles >= f.dropFrom && (f.dropUntil <= 0 || m.cycles < f.dropUntil));
    if (dropped) {
        m.device.applyPending();
        return;
    }
    QByteArray out = *a;
    if (!envelopeHead.isEmpty()) {
        QByteArray env = envelopeHead;
        env[6] = char(out.size() & 0xFF);
        env[7] = char(out.size() >> 8);
        env += out;
        const quint16 crc = common::crc16Modbus(reinterpret_cast<const quint8 *>(env.constData()), env.size());
        env.append(char(crc & 0xFF));
        env.append(char(crc >> 8));
        out = env;
    }
    QPointer<MeterBus> self(this);
    const QByteArray shown = *a;
    auto go = [self, i, out, shown, send] {
        if (!self || i >= self->meterCount())
            return;
        send(out);
        self->device(i).applyPending();
        Q_EMIT self->answerSent(i, shown);
    };
    if (f.delayMs > 0)
        QTimer::singleShot(f.delayMs, this, go);
    else
        go();
}

// ---- command line ----

BusConfig &busConfig()
{
    static BusConfig config;
    return config;
}

namespace {

// "00000001,seed=3,baud=19200,formulas=00/11/07/FF,no-tatm,drop-from=3,drop-until=6,delay=50"
bool parseMeter(const QString &text, BusMeter &m, BusFaults &f, QString &error)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        error = QStringLiteral("--meter: a meter number is needed");
        return false;
    }
    m.options.number = parts.front().trimmed();
    for (int i = 1; i < parts.size(); ++i) {
        const QString key = parts[i].section(QLatin1Char('='), 0, 0).trimmed();
        const QString val = parts[i].section(QLatin1Char('='), 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("no-tatm")) {
            m.options.hasTatm = false;
        } else if (key == QLatin1String("seed")) {
            m.options.seed = val.toUInt(&ok);
        } else if (key == QLatin1String("baud")) {
            m.options.baud = val.toInt(&ok);
        } else if (key == QLatin1String("formulas")) {
            const QStringList codes = val.split(QLatin1Char('/'));
            ok = codes.size() == 4;
            for (int k = 0; ok && k < 4; ++k)
                m.formulas[size_t(k)] = quint8(codes[k].toUInt(&ok, 16));
        } else if (key == QLatin1String("drop-from")) {
            f.dropFrom = val.toInt(&ok);
        } else if (key == QLatin1String("drop-until")) {
            f.dropUntil = val.toInt(&ok);
        } else if (key == QLatin1String("delay")) {
            f.delayMs = val.toInt(&ok);
        } else {
            ok = false;
        }
        if (!ok) {
            error = QStringLiteral("--meter: cannot use \"%1\"").arg(parts[i]);
            return false;
        }
    }
    return true;
}

struct BusCliRegistrar
{
    BusCliRegistrar()
    {
        addCliExtension({[](QCommandLineParser &p) {
                             p.addOption({QStringLiteral("meter"),
                                          QStringLiteral("A QX-7M of a bus (repeat for up to ten): number[,seed=n]"
                                                         "[,baud=n][,formulas=00/11/07/FF][,no-tatm][,drop-from=cycle]"
                                                         "[,drop-until=cycle][,delay=ms]."),
                                          QStringLiteral("meter")});
                         },
                         [](const QCommandLineParser &p, CliConfig &, QString &error) {
                             BusConfig &bus = busConfig();
                             const QStringList meters = p.values(QStringLiteral("meter"));
                             bus.wanted = !meters.isEmpty();
                             if (meters.size() > BusMaxMeters) {
                                 error = QStringLiteral("--meter: at most ten meters");
                                 return false;
                             }
                             for (const QString &s : meters) {
                                 BusMeter m;
                                 BusFaults f;
                                 if (!parseMeter(s, m, f, error))
                                     return false;
                                 bus.meters.push_back(m);
                                 bus.faults.push_back(f);
                             }
                             return true;
                         }});
    }
};
const BusCliRegistrar busCliRegistrar;

} // namespace

int runBus(const CliConfig &config)
{
    MeterBus bus;
    bus.nodxId = config.options.nodxId;
    const BusConfig &c = busConfig();
    for (size_t i = 0; i < c.meters.size(); ++i) {
        const int n = bus.addMeter(c.meters[i]);
        if (n < 0) {
            std::fprintf(stderr, "meter-emulator: meter %s is there twice\n", qPrintable(c.meters[i].options.number));
            return 2;
        }
        bus.faults(n) = c.faults[i];
    }
    if (config.verbose) {
        QObject::connect(&bus, &MeterBus::frameReceived, [](int m, const QByteArray &f) {
            std::printf("%d <- %s\n", m, f.toHex(' ').constData());
            std::fflush(stdout);
        });
        QObject::connect(&bus, &MeterBus::answerSent, [](int m, const QByteArray &f) {
            std::printf("%d -> %s\n", m, f.toHex(' ').constData());
            std::fflush(stdout);
        });
    }
    if (config.tcp) {
        if (!bus.listenTcp(config.tcpAddress, config.tcpPort)) {
            std::fprintf(stderr, "meter-emulator: cannot listen on port %u\n", unsigned(config.tcpPort));
            return 1;
        }
        std::printf("tcp: %s:%u\n", qPrintable(config.tcpAddress.toString()), unsigned(bus.tcpPort()));
    }
    if (config.broker) {
        if (!bus.listenBroker(config.brokerAddress, config.brokerPort)) {
            std::fprintf(stderr, "meter-emulator: cannot listen on port %u\n", unsigned(config.brokerPort));
            return 1;
        }
        std::printf("broker: %s:%u\n", qPrintable(config.brokerAddress.toString()), unsigned(bus.brokerPort()));
    }
    if (config.pty) {
        const QString path = bus.openPty();
        if (path.isEmpty()) {
            std::fprintf(stderr, "meter-emulator: cannot open a pseudo-terminal\n");
            return 1;
        }
        if (!config.ptyLink.isEmpty()) {
            QFile::remove(config.ptyLink);
            QFile::link(path, config.ptyLink);
        }
        std::printf("pty: %s\n", qPrintable(path));
    }
    std::printf("bus of %d meters\n", bus.meterCount());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace emu
