/*
 * Emulates one meter on a socket, a broker link or a pseudo-terminal and spoils its traffic on
 * request. Incoming bytes go to feedFrames(), which finds frames, applies request faults and asks
 * the Device for the answer; deliver() then applies answer faults, adds strays and copies, and
 * sends now, later or in two parts. Sending may outlast the call, so the callbacks hold guarded
 * pointers and check them. EmulatorThread runs such an emulator on its own thread, and callers
 * reach it through blocking calls.
 */
#include "emulator/MeterEmulator.h"

#include "emulator/FaultCount.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>
#include <utility>

namespace emu {

namespace {

constexpr quint8 Qrst[4] = {'Q', 'R', 'S', 'T'};

std::function<void()> socketCloser(QPointer<QTcpSocket> s)
{
    return [s] {
        if (s)
            s->disconnectFromHost();
    };
}

} // namespace

MeterEmulator::MeterEmulator(const Options &options, QObject *parent)
    : EmuListener(parent), m_device(std::make_unique<Device>(options)), m_outTimer(new QTimer(this))
{
    m_outClock.start();
    m_outTimer->setSingleShot(true);
    m_outTimer->setTimerType(Qt::PreciseTimer);
    connect(m_outTimer, &QTimer::timeout, this, [this] { pumpOut(); });
}

// Used while the busy fault is on: answers leave in the order they were queued. One due at 40 ms
// behind one due at 100 waits until 100.
void MeterEmulator::queueOut(int waitMs, std::function<void()> send)
{
    // With entries already waiting, the timer is set for the front one and needs no change.
    const bool first = m_out.empty();
    m_out.push_back({m_outClock.elapsed() + std::max(0, waitMs), std::move(send)});
    if (first)
        pumpOut();
}

void MeterEmulator::pumpOut()
{
    while (!m_out.empty() && m_out.front().due <= m_outClock.elapsed()) {
        // Taken off the queue before it runs, since sending may lead back into queueOut().
        const std::function<void()> send = std::move(m_out.front().send);
        m_out.pop_front();
        send();
    }
    // At least 1 ms ahead, for the front entry; later ones are reached in turn.
    if (!m_out.empty())
        m_outTimer->start(int(std::max<qint64>(1, m_out.front().due - m_outClock.elapsed())));
}

MeterEmulator::~MeterEmulator()
{
    // Closed while the device and the queue still exist.
    close();
}

int MeterEmulator::ptyStartBaud() const
{
    return m_device->baud();
}

// The flag faulty tells whether the command filter lets faults touch this answer. Loss,
// truncation, trailing bytes, delay and split obey it; foreign address, stray, copy and busy are
// read from m_faults regardless.
void MeterEmulator::deliver(const QByteArray &answer, const Send &send, bool faulty)
{
    static const Faults none;
    const Faults &f = faulty ? m_faults : none;
    const bool busy = m_faults.busy;
    // Numbers the answers open to faults, lost ones included, whereas answersSent skips the lost
    // ones.
    const int made = faulty ? ++m_answersMade : 0;
    if (faulty && (takeFault(m_faults.dropCount) || hitsNth(made, m_faults.dropAt, m_faults.dropEvery))) {
        // a lost answer: the meter made it all the same
        m_busy.answerIn(f.delayMs, busy);
        m_device->applyPending();
        return;
    }
    QByteArray bytes = answer;
    // answersSent rises further down, so + 1 is this answer's number. Changing the first address
    // byte and renewing the check word makes a valid frame from another meter.
    if (hitsNth(m_stats.answersSent + 1, m_faults.foreignAt, m_faults.foreignEvery) && bytes.size() > 2) {
        bytes[0] = char(quint8(bytes[0]) + 1);
        setCheckWord(bytes);
    }
    // Cut after the check word was made, and trailing bytes come after the cut: 18 bytes with
    // truncateTo 10 and two trailing bytes leave 12.
    if (f.truncateTo > 0 && f.truncateTo < bytes.size())
        bytes.truncate(f.truncateTo);
    bytes += f.trailing;
    m_stats.lastAnswer = bytes;
    ++m_stats.answersSent;
    // takeFault() stands last, so a delay is used up only by an answer that the other conditions
    // let through.
    const bool late = f.delayMs > 0 && m_stats.answersSent >= f.delayFrom && takeFault(m_faults.delayCount);
    Q_EMIT answerSent(bytes);
    // Wrapped now, not when sending: handleBroker() clears m_wrap as soon as feedFrames() returns,
    // before a delayed answer goes out.
    if (m_wrap)
        bytes = m_wrap(bytes);

    // What the line adds: another meter's answer or noise before it, a copy after it.
    const int n = m_stats.answersSent;
    QByteArray stray;
    if (hitsNth(n, m_faults.strayAt, m_faults.strayEvery)) {
        stray = m_faults.strayBytes;
        if (stray.isEmpty()) {
            // Made from the device's answer, without the truncation or trailing bytes of the real
            // one.
            stray = answer;
            stray[0] = char(quint8(stray[0]) + 1);
            setCheckWord(stray);
        }
        if (m_wrap)
            stray = m_wrap(stray);
    }
    // The copy repeats the answer as spoiled and wrapped above.
    const QByteArray copy = hitsNth(n, m_faults.copyAt, m_faults.copyEvery) ? bytes : QByteArray();
    const int seen = m_framesSeen;

    const int split = f.splitAt;
    const int gap = f.splitGapMs;
    QPointer<MeterEmulator> self(this);
    // Runs after the last byte of the answer went out, so pending changes wait for the second part
    // of a split answer too.
    auto written = [self, copy, seen, send] {
        if (!self)
            return;
        ++self->m_stats.answersWritten;
        self->m_device->applyPending();
        if (copy.isEmpty())
            return;
        // An older copy still owed goes out before the new one takes its place.
        self->sendCopy();
        self->m_copy = copy;
        self->m_copySend = send;
        // If the answer was delayed and another frame has come since, there may be no further one
        // to release the copy.
        if (self->m_framesSeen > seen)
            self->sendCopy();   // the next request came already
    };
    auto sendAll = [self, bytes, split, gap, send, stray, written] {
        if (!self)
            return;
        if (!stray.isEmpty()) {
            send(stray);
            ++self->m_stats.straysWritten;
            self->m_stats.bytesWritten += stray.size();
        }
        // A split at or beyond the end sends the answer whole. With splitAt 5, bytes 0 to 4 go now
        // and the rest after the gap.
        if (split > 0 && split < bytes.size()) {
            send(bytes.left(split));
            self->m_stats.bytesWritten += split;
            const QByteArray rest = bytes.mid(split);
            QTimer::singleShot(gap, Qt::PreciseTimer, self, [self, rest, send, written] {
                send(rest);
                if (self)
                    self->m_stats.bytesWritten += rest.size();
                written();
            });
        } else {
            send(bytes);
            self->m_stats.bytesWritten += bytes.size();
            written();
        }
    };
    const int wait = m_busy.answerIn(late ? f.delayMs : 0, busy, split > 0 && split < bytes.size() ? gap : 0);
    // Busy answers use the queue even without a wait, so they cannot overtake each other;
    // otherwise each has its own timer or goes at once.
    if (busy)
        queueOut(wait, sendAll);
    else if (wait > 0)
        QTimer::singleShot(wait, Qt::PreciseTimer, this, sendAll);
    else
        sendAll();
}

void MeterEmulator::sendCopy()
{
    if (m_copy.isEmpty())
        return;
    // Copy and sender are taken out before sending, so a nested call finds nothing to send twice.
    const QByteArray copy = std::exchange(m_copy, QByteArray());
    const Send send = std::exchange(m_copySend, Send());
    if (send) {
        send(copy);
        ++m_stats.copiesWritten;
        m_stats.bytesWritten += copy.size();
    }
}

// Takes complete frames from the front of buffer and answers those for this meter.
void MeterEmulator::feedFrames(QByteArray &buffer, const Send &send, const std::function<void()> &closeLink)
{
    while (buffer.size() >= 16) {
        const int len = m_device->requestLength(buffer.left(16));
        if (len < 16 || len > 84) {
            buffer.remove(0, 1);
            // Counts each byte skipped, not each spoiled frame.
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
        // Frames for other meters count as well: any valid frame on the line releases the copy
        // owed.
        ++m_framesSeen;
        sendCopy();
        const bool forUs = std::memcmp(frame.constData(), m_device->address().data(), 4) == 0
                           || std::memcmp(frame.constData(), Qrst, 4) == 0;
        if (!forUs)
            continue;
        // Only this meter's requests are numbered. A lost one never reaches the device or
        // framesReceived.
        if (hitsNth(++m_requests, m_faults.loseAt, m_faults.loseEvery)) {
            ++m_stats.requestsLost;
            continue;
        }
        ++m_stats.framesReceived;
        ++m_stats.commands[quint8(frame[4])];
        Q_EMIT frameReceived(frame);
        // The link closes before the device sees the request. The pseudo-terminal passes no
        // closeLink, so there the request is answered as usual.
        if (m_faults.closeAfterRequest && closeLink) {
            closeLink();
            return;
        }
        std::optional<QByteArray> answer = m_device->handle(frame);
        if (!answer)
            continue;
        // A negative onlyCommand opens all commands to the faults.
        const bool applies = m_faults.onlyCommand < 0 || m_faults.onlyCommand == quint8(frame[4]);
        if (applies) {
            // The check word is renewed, so the answer is a valid frame that reports an error.
            if (m_faults.errorStatus != 0 && takeFault(m_faults.errorCount)) {
                (*answer)[4] = char(m_faults.errorStatus);
                setCheckWord(*answer);
            }
            // Comes after the check word was made and leaves it alone: the XOR changes its last
            // byte, so the check fails.
            if (takeFault(m_faults.corruptCount))
                (*answer)[answer->size() - 1] = char(quint8((*answer)[answer->size() - 1]) ^ 0x5A);
        }
        deliver(*answer, send, applies);
    }
}

void MeterEmulator::linkBytes(Link &link, const QByteArray &bytes)
{
    QByteArray &buffer = link.line.take(bytes);
    if (link.broker)
        handleBroker(link);
    else
        feedFrames(buffer, socketSender(link.socket), socketCloser(link.socket));
}

void MeterEmulator::handleBroker(Link &link)
{
    // A late answer that the meter sends after the controller's line went to another
    // baud reaches the controller as noise: nothing is relayed.
    const Send toSocket = socketSender(link.socket);
    QPointer<MeterEmulator> self(this);
    Link *c = &link;
    // hasLink() must come before c is used: a delayed answer may outlive the link, and c is a
    // plain pointer.
    const Send send = [self, c, toSocket](const QByteArray &b) {
        if (self && self->hasLink(c) && c->socket && c->lineBaud == self->m_device->baud())
            toSocket(b);
    };
    while (const auto env = takeEnvelope(link.line.buffer, &m_stats.badFrames)) {
        m_stats.lastEnvelope = env->bytes;
        if (!env->crcOk) {
            ++m_stats.badFrames;
            continue;
        }
        if (env->controller != m_device->options().nodxId) {
            // The controller is not known to the broker: the 12-byte short answer.
            const QByteArray nf = controllerNotFound(env->head());
            m_stats.lastAnswer = nf;
            // Not-found answers count too and shift the numbering in deliver(): after one of them,
            // strayAt 2 hits the meter's first answer.
            ++m_stats.answersSent;
            Q_EMIT answerSent(nf);
            toSocket(nf);
            continue;
        }
        // The controller talks to the meter at the baud the envelope names.
        link.lineBaud = brokerBaud(env->baudIndex);
        if (link.lineBaud != m_device->baud()) {
            ++m_stats.badFrames;
            continue;
        }
        // Lives for this envelope alone, so a partial frame at its end is dropped.
        QByteArray frames = env->payload();
        const QByteArray head = env->head();
        // Wrapped whole: faults split the envelope, not the frame inside.
        m_wrap = [head](const QByteArray &answerBytes) { return wrapEnvelope(head, answerBytes); };
        feedFrames(frames, send, socketCloser(link.socket));
        // Reset so that answers on other transports go out bare.
        m_wrap = nullptr;
    }
}

void MeterEmulator::ptyBytes(const QByteArray &bytes)
{
    QPointer<PtyEnd> line(pty());
    // Bytes sent at another baud reach the meter as noise.
    if (line->slaveBaud() != m_device->baud()) {
        // A partial frame from before goes too, or later bytes would be joined to it.
        m_ptyLine.buffer.clear();
        ++m_stats.badFrames;
        return;
    }
    QPointer<MeterEmulator> self(this);
    feedFrames(
        m_ptyLine.take(bytes),
        [self, line](const QByteArray &answer) {
            if (!self || !line)
                return;
            // Sent after the line went to another baud (a late answer): noise there.
            QByteArray b = answer;
            if (line->slaveBaud() != self->m_device->baud())
                for (char &ch : b)
                    ch = char(~quint8(ch));
            line->write(b);
        },
        {});
}

// ---- EmulatorThread ----

EmulatorThread::EmulatorThread() = default;

EmulatorThread::~EmulatorThread()
{
    // A QThread must not be destroyed while it runs.
    stop();
}

// Returns false if already started, otherwise what setup returned. After a failed setup the thread
// still runs until stop(). Setup runs on the emulator's thread while the caller waits, which keeps
// the captured references good.
bool EmulatorThread::start(const Options &options, const std::function<bool(MeterEmulator &)> &setup)
{
    if (m_emu)
        return false;
    // Made without a parent, since an object with one cannot move to another thread.
    m_emu = new MeterEmulator(options);
    m_emu->moveToThread(&m_thread);
    // The emulator is deleted on its own thread as that thread ends.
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
    // Sockets and timers must be closed on the thread they belong to. Called from that thread
    // itself, the blocking call would deadlock.
    QMetaObject::invokeMethod(m_emu, [this] { m_emu->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Cleared after wait(), so start() can be used again.
    m_emu = nullptr;
}

// Returns after fn has run on the emulator's thread, and does nothing when not started. Calling it
// from inside fn would deadlock.
void EmulatorThread::call(const std::function<void(MeterEmulator &)> &fn)
{
    if (m_emu)
        QMetaObject::invokeMethod(m_emu, [&] { fn(*m_emu); }, Qt::BlockingQueuedConnection);
}

} // namespace emu
