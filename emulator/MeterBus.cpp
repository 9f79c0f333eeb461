/*
 * Emulates several meters that share one line. Bytes from a socket, a broker envelope or the
 * pseudo-terminal end in feed(), which cuts out frames with a good check word and picks the meter
 * by address and baud. answer() then lets that meter's Device make the answer, replaces current
 * values with computed ones, applies the meter's faults and sends at once or by timer. The second
 * half reads the meter options into the shared busConfig(), which runBus() turns into a running
 * bus, so the options must be parsed before it is called.
 */
#include "emulator/MeterBus.h"

#include "emulator/EmuCli.h"
#include "emulator/EmuSeed.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace emu {

namespace {

constexpr quint8 Qrst[4] = {'Q', 'R', 'S', 'T'};

// A byte beyond the end reads as 0, so short answers need no size check of their own.
quint8 at(const QByteArray &f, int i)
{
    return i < f.size() ? quint8(f[i]) : 0;
}

// Meter time from the six clock bytes of a Control 0x03 answer (day, month, year
// since 2000, hour, minute, second).
QDateTime clockOfAnswer(const QByteArray &a)
{
    // An answer too short for the clock gives month 0 and so an invalid time; answer() then falls
    // back on the device's clock.
    return QDateTime(QDate(2000 + at(a, 8), at(a, 7), at(a, 6)), QTime(at(a, 9), at(a, 10), at(a, 11)));
}

} // namespace

// State of one meter. The bus holds it by pointer, so references to its device and faults stay
// good when more meters are added.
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
    int frames = 0;         // of its own address, answered or not
    QDateTime valueTime;
    size_t nextDelay = 0;   // of faults.delays
    // With -1 the first answer's earliest time, max(now, lastOut + 1), is simply now.
    qint64 lastOut = -1;    // when the last answer went (or goes) out, ms of the bus's clock
    int answers = 0;        // answers made
    QByteArray copy;        // the copy the line owes, and where it goes
    Send copySend;
    void sendCopy()
    {
        if (copy.isEmpty() || !copySend)
            return;
        // The stored copy is emptied as it is handed over, so it goes out once.
        copySend(std::exchange(copy, QByteArray()));
        copySend = Send();
    }
};

MeterBus::MeterBus(QObject *parent) : EmuListener(parent)
{
    m_clock.start();
}

MeterBus::~MeterBus()
{
    // Closed here, while the meters and this class's overrides still exist; in the base destructor
    // they would be gone.
    close();
}

int MeterBus::addMeter(const BusMeter &meter)
{
    if (int(m_meters.size()) >= BusMaxMeters)
        return -1;
    // The device is built first because its address, which the duplicate check compares, comes
    // from it; a refused meter is destroyed on return.
    auto m = std::make_unique<Meter>(meter);
    for (const auto &other : m_meters)
        if (other->device.address() == m->device.address())
            return -1;
    m_meters.push_back(std::move(m));
    return int(m_meters.size()) - 1;
}

Device &MeterBus::device(int i)
{
    // at() throws for an index out of range, a negative one included.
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

// A pure function of its arguments, so a test can work out what a poll must have read. The seed
// and the parameter's place pick a base, amplitude, period and phase of a sine over meter time.
float MeterBus::value(quint32 seed, int system, int param, int which, const QDateTime &t)
{
    // Whole seconds since 2000: two readings within one second give equal values.
    const qint64 s = qint64(QDate(2000, 1, 1).daysTo(t.date())) * 86400 + t.time().msecsSinceStartOfDay() / 1000;
    // Each value gets its own key as long as param stays below 128: system 1, param 3, second
    // float gives 256 + 6 + 1 = 263 on top of the constant.
    const quint32 r = mix(seed, 0x40000000u + quint32(system * 256 + param * 2 + which));
    // For system 1, param 3 the base lies from 23.000 to 23.999, so a value read from the wrong
    // place tends to show.
    const double base = (system + 1) * 10.0 + param + (r % 1000) / 1000.0;
    const double amplitude = 1 + (r >> 10) % 5;        // 1..5
    const double period = 120 + double((r >> 14) % 480); // 2 to 10 minutes
    const double phase = double((r >> 23) % 360) * M_PI / 180.0;
    // The time is taken modulo one day, so the wave starts again from its phase at each midnight.
    return float(base + amplitude * std::sin(2 * M_PI * double(s % 86400) / period + phase));
}

void MeterBus::linkBytes(Link &link, const QByteArray &bytes)
{
    QByteArray &buf = link.line.take(bytes);
    const Send send = socketSender(link.socket);
    // A bare TCP link has no baud, which feed() takes as 0, and no envelope around the answer.
    if (!link.broker) {
        feed(buf, 0, send, QByteArray());
        return;
    }
    while (const auto env = takeEnvelope(buf)) {
        if (!env->crcOk)
            continue;
        // An envelope for another controller gets the broker's not-found answer, and no meter sees
        // its frames.
        if (env->controller != nodxId) {
            send(controllerNotFound(env->head()));
            continue;
        }
        const int baud = brokerBaud(env->baudIndex);
        // An unknown baud index gives 0, which feed() would take as "any baud"; -1 matches no
        // meter. The payload is a local buffer, so a frame cut off at the end of one envelope is
        // not continued by the next.
        QByteArray frames = env->payload();
        feed(frames, baud ? baud : -1, send, env->head());
    }
}

void MeterBus::ptyBytes(const QByteArray &bytes)
{
    QByteArray &buf = m_ptyLine.take(bytes);
    const int baud = pty()->slaveBaud();
    // Delayed answers and copies keep this sender, so it must notice that the pseudo-terminal has
    // gone.
    QPointer<PtyEnd> line(pty());
    feed(buf, baud ? baud : -1, [line](const QByteArray &b) {
        if (line)
            line->write(b);
    }, QByteArray());
}

// Leaves an incomplete frame in buffer for the next call. Frames are 16 to 84 bytes long, and the
// first meter's device tells the length for the whole bus.
void MeterBus::feed(QByteArray &buffer, int baud, const Send &send, const QByteArray &envelopeHead)
{
    while (buffer.size() >= 16) {
        const int len = m_meters.empty() ? 16 : m_meters.front()->device.requestLength(buffer.left(16));
        // An impossible length means the buffer is out of step: drop one byte and try again.
        if (len < 16 || len > 84) {
            buffer.remove(0, 1);
            continue;
        }
        if (buffer.size() < len)
            return;
        const QByteArray frame = buffer.left(len);
        // Only one byte goes, not len bytes, since a good frame may begin inside the bad one.
        if (!checkWordOk(frame)) {
            buffer.remove(0, 1);
            continue;
        }
        buffer.remove(0, len);
        const bool qrst = std::memcmp(frame.constData(), Qrst, 4) == 0;
        // Addresses are unique, so the search ends at the first match. QRST matches at index 0; if
        // that meter has another baud, no other meter steps in.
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

// Counts the request, has the device answer it, then applies values, faults and timing in that
// order. Faults come after the device, so a dropped request has still been carried out.
void MeterBus::answer(int i, const QByteArray &frame, const Send &send, const QByteArray &envelopeHead)
{
    Meter &m = *m_meters[size_t(i)];
    ++m.frames;
    m.sendCopy();   // a copy waiting for the next request comes ahead of its answer
    Q_EMIT frameReceived(i, frame);
    const quint8 cmd = at(frame, 4);
    // Six zero bytes after control 0x03 mark a reading; with anything else there the frame starts
    // no cycle. feed() passes at least 16 bytes, so the raw view of bytes 6 to 11 stays inside the
    // frame.
    const bool clockRead = cmd == 0x0D && at(frame, 5) == 0x03
                           && QByteArray::fromRawData(frame.constData() + 6, 6) == QByteArray(6, '\0');
    if (clockRead)
        ++m.cycles;
    std::optional<QByteArray> a = m.device.handle(frame);
    if (!a)
        return;
    // Set even if the answer is dropped below.
    if (clockRead)
        m.valueTime = clockOfAnswer(*a);
    // Byte 4 of the answer must repeat the command; an answer with another code there stays as the
    // device made it.
    if (cmd == 0x10 && at(frame, 5) == 0 && at(*a, 4) == 0x10) {
        // Current values of the moment of the last clock reading.
        const QDateTime t = m.valueTime.isValid() ? m.valueTime : m.device.clock();
        const int system = at(frame, 6), param = at(frame, 7);
        // The floats sit at bytes 8 and 12, and the last two bytes are the check word. A 16-byte
        // answer holds one float (12 <= 14, but 16 > 14), an 18-byte answer both.
        for (int which = 0; 8 + 4 * which + 4 <= a->size() - 2 && which < 2; ++which) {
            const float v = value(m.setup.options.seed, system, param, which, t);
            std::memcpy(a->data() + 8 + 4 * which, &v, 4);
        }
        // The floats changed, so the check word must be made anew.
        setCheckWord(*a);
    }
    const BusFaults &f = m.faults;
    // With dropFrom 3 and dropUntil 6 the meter falls silent at its third clock reading and
    // answers again from the sixth, which is itself answered.
    const bool dropped = f.silent || (f.dropFrom > 0 && m.cycles >= f.dropFrom && (f.dropUntil <= 0 || m.cycles < f.dropUntil));
    if (dropped) {
        m.device.applyPending();
        return;
    }
    QByteArray out = *a;
    if (!envelopeHead.isEmpty())
        out = wrapEnvelope(envelopeHead, out);
    QPointer<MeterBus> self(this);
    const QByteArray shown = *a;
    // Counts answers that are really sent, not dropped ones. The count starts at 1, so copyAt 0
    // never matches.
    const bool copied = ++m.answers == f.copyAt;
    // Lets go() see whether another request came during the delay. If the first answer is to be
    // copied and the second request arrives while it waits, frames is 2 against 1 and the copy
    // follows at once; otherwise sendCopy() waits for the next request.
    const int framesThen = m.frames;
    auto go = [self, i, out, shown, send, copied, framesThen] {
        if (!self || i >= self->meterCount())
            return;
        send(out);
        // Pending changes take effect after the answer was handed over, not before.
        self->device(i).applyPending();
        Q_EMIT self->answerSent(i, shown);
        if (copied) {
            Meter &mm = *self->m_meters[size_t(i)];
            mm.copy = out;
            mm.copySend = send;
            if (mm.frames > framesThen)
                mm.sendCopy();   // the next request came already
        }
    };
    if (!f.delays.empty()) {
        // one request at a time: after its request came and the answer before went
        const qint64 now = m_clock.elapsed();
        // With delays 30 and 100, requests at 0 and 10 ms go out at 30 and at 31 + 100 = 131 ms; a
        // third at 200 ms finds the meter idle and goes out at 230.
        const qint64 out = std::max(now, m.lastOut + 1) + f.delays[m.nextDelay++ % f.delays.size()];
        m.lastOut = out;
        QTimer::singleShot(int(out - now), Qt::PreciseTimer, this, go);
    } else if (f.delayMs > 0) {
        // Timed from its own request, without regard to the answer before it.
        QTimer::singleShot(f.delayMs, this, go);
    } else {
        go();
    }
}

// ---- command line ----

BusConfig &busConfig()
{
    // Made at the first call, so the option parser and runBus() share one object whatever the
    // order of static initialization.
    static BusConfig config;
    return config;
}

namespace {

// "00000001,seed=3,baud=19200,formulas=00/11/07/FF,no-tatm,drop-from=3,drop-until=6,delay=50,copy-at=20"
bool parseMeter(const QString &text, BusMeter &m, BusFaults &f, QString &error)
{
    // Empty parts are skipped, so a doubled or trailing comma does no harm.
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
            // Exactly four hex codes, one per heat system; the loop ends at the first that does
            // not parse.
            ok = codes.size() == 4;
            for (int k = 0; ok && k < 4; ++k)
                m.formulas[size_t(k)] = quint8(codes[k].toUInt(&ok, 16));
        } else if (key == QLatin1String("drop-from")) {
            f.dropFrom = val.toInt(&ok);
        } else if (key == QLatin1String("drop-until")) {
            f.dropUntil = val.toInt(&ok);
        } else if (key == QLatin1String("delay")) {
            f.delayMs = val.toInt(&ok);
        } else if (key == QLatin1String("copy-at")) {
            f.copyAt = val.toInt(&ok);
        } else {
            // An unknown key is refused like a bad value.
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
                                                         "[,drop-until=cycle][,delay=ms][,copy-at=answer]."),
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
                                 // Both lists grow together: runBus() pairs a meter with its
                                 // faults by index.
                                 bus.meters.push_back(m);
                                 bus.faults.push_back(f);
                             }
                             return true;
                         }});
    }
};
const BusCliRegistrar busCliRegistrar;

} // namespace

// Returns 2 for a meter number given twice, 1 if the transports cannot be served, otherwise the
// event loop's code. The application object must exist already.
int runBus(const CliConfig &config)
{
    MeterBus bus;
    bus.nodxId = config.options.nodxId;
    const BusConfig &c = busConfig();
    for (size_t i = 0; i < c.meters.size(); ++i) {
        const int n = bus.addMeter(c.meters[i]);
        // The option parser has limited the count to ten, so a refusal here means a duplicate.
        if (n < 0) {
            std::fprintf(stderr, "meter-emulator: meter %s is there twice\n", qPrintable(c.meters[i].options.number));
            return 2;
        }
        // Faults are set before the transports open, so they hold from the first request.
        bus.faults(n) = c.faults[i];
    }
    if (config.verbose) {
        QObject::connect(&bus, &MeterBus::frameReceived, [](int m, const QByteArray &f) {
            std::printf("%d <- %s\n", m, f.toHex(' ').constData());
            // Flushed line by line, so a reader on a pipe sees the traffic as it happens.
            std::fflush(stdout);
        });
        QObject::connect(&bus, &MeterBus::answerSent, [](int m, const QByteArray &f) {
            std::printf("%d -> %s\n", m, f.toHex(' ').constData());
            std::fflush(stdout);
        });
    }
    if (!serveTransports(bus, config))
        return 1;
    std::printf("bus of %d meters\n", bus.meterCount());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace emu
