/*
 * Feeds every transport into one meter and carries its answers back. A plain socket and the
 * pseudo-terminal go through onBytes, while a broker link is first unwrapped envelope by envelope.
 * Both ways meet in feed, where the meter cuts and answers requests, and in deliver, which sends
 * each answer at once or by timer. Meter state such as an open session is thus common to all
 * links, but unfinished requests stay in each line's own buffer.
 */
#include "emulator/ForeignLink.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace emu {

ForeignEmulator::ForeignEmulator(const ForeignOptions &options, QObject *parent)
    : EmuListener(parent), m_meter(options)
{
}

ForeignEmulator::~ForeignEmulator()
{
    close();
}

void ForeignEmulator::linkBytes(Link &link, const QByteArray &bytes)
{
    if (link.broker)
        onBrokerBytes(link, bytes);
    else
        onBytes(link.line, bytes, socketSender(link.socket));
}

void ForeignEmulator::ptyBytes(const QByteArray &bytes)
{
    QPointer<PtyEnd> line(pty());
    // Bytes sent at another baud reach the meter as noise.
    if (line->slaveBaud() != m_meter.options().baud) {
        // Drops the unfinished request too, so its start can't join bytes that arrive later at the
        // right baud.
        m_ptyLine.buffer.clear();
        return;
    }
    onBytes(m_ptyLine, bytes, [line](const QByteArray &b) {
        if (line)
            line->write(b);
    });
}

void ForeignEmulator::deliver(const QList<QByteArray> &answers, const Send &send)
{
    for (const QByteArray &a : answers) {
        QPointer<ForeignEmulator> self(this);
        auto go = [self, a, send] {
            if (!self)
                return;
            Q_EMIT self->answerSent(a);
            send(a);
        };
        // Asked once for each answer, because a call can use up one of the counted delays.
        const int wait = m_meter.answerIn();
        if (wait > 0)
            QTimer::singleShot(wait, this, go);
        else
            go();
    }
}

QList<QByteArray> ForeignEmulator::feed(QByteArray &buffer)
{
    // The meter only appends to this list while feeding, so the entries past the old size are this
    // call's requests.
    const qsizetype before = m_meter.stats().requests.size();
    const QList<QByteArray> answers = m_meter.feed(buffer);
    const QList<QByteArray> taken = m_meter.stats().requests.mid(before);
    for (const QByteArray &r : taken)
        Q_EMIT requestReceived(r);
    return answers;
}

void ForeignEmulator::onBytes(LineBuffer &line, const QByteArray &bytes, const Send &send)
{
    deliver(feed(line.take(bytes)), send);
}

void ForeignEmulator::onBrokerBytes(Link &link, const QByteArray &bytes)
{
    const Send send = socketSender(link.socket);
    QByteArray &buf = link.line.buffer;
    buf += bytes;
    while (const auto env = takeEnvelope(buf)) {
        if (!env->crcOk)
            continue;
        if (env->controller != m_meter.options().nodxId) {
            send(controllerNotFound(env->head()));
            continue;
        }
        if (brokerBaud(env->baudIndex) != m_meter.options().baud)
            continue; // the controller talks at another rate: nothing comes back
        // A local copy, discarded after this pass: half a request never carries over into the next
        // envelope.
        QByteArray frames = env->payload();
        // Each payload is the meter's whole line content for that moment.
        QList<QByteArray> wrapped;
        for (const QByteArray &a : feed(frames))
            wrapped.append(wrapEnvelope(env->head(), a));
        deliver(wrapped, send);
    }
}

} // namespace emu
