/*
 * Plays a modem on a pseudo-terminal with a meter at the far end of the call. m_dataMode decides
 * whether console bytes are commands or data: ATD starts the dial timer, dialDone reports the
 * result and on Connect turns to data, and a quiet "+++" or a lost carrier turns back. m_callUp is
 * kept apart from it, so a call can stay up while commands are given and ATO can resume it. Data
 * goes to the meter, whose answers return through the same terminal.
 */
#include "emulator/ForeignModem.h"

#include "emulator/EmuListener.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace emu {

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Case and outer spaces don't matter. result is left alone when no name matches.
bool parseDialResult(const QString &text, ModemOptions::DialResult &result)
{
    static const struct
    {
        const char *name;
        ModemOptions::DialResult result;
    } names[] = {
        {"connect", ModemOptions::Connect},     {"no-carrier", ModemOptions::NoCarrier},
        {"busy", ModemOptions::Busy},           {"no-answer", ModemOptions::NoAnswer},
        {"no-dialtone", ModemOptions::NoDialtone}, {"error", ModemOptions::Error},
        {"silence", ModemOptions::Silence},
    };
    const QString t = text.trimmed().toLower();
    for (const auto &n : names)
        if (t == QLatin1String(n.name)) {
            result = n.result;
            return true;
        }
    return false;
}

ModemEmulator::ModemEmulator(const ModemOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    m_escapeTimer = new QTimer(this);
    m_escapeTimer->setSingleShot(true);
    connect(m_escapeTimer, &QTimer::timeout, this, &ModemEmulator::escapeTimeout);
    m_dialTimer = new QTimer(this);
    m_dialTimer->setSingleShot(true);
    connect(m_dialTimer, &QTimer::timeout, this, &ModemEmulator::dialDone);
    m_dropTimer = new QTimer(this);
    m_dropTimer->setSingleShot(true);
    connect(m_dropTimer, &QTimer::timeout, this, &ModemEmulator::dropCarrier);
}

ModemEmulator::~ModemEmulator()
{
    close();
}

// A second call returns the path already open. After a failure nothing is kept, so the call can be
// tried again.
QString ModemEmulator::openPty()
{
    if (m_pty)
        return m_pty->path();
    m_pty = new PtyEnd(this);
    const QString path = m_pty->open(9600);
    if (path.isEmpty()) {
        delete m_pty;
        m_pty = nullptr;
        return QString();
    }
    connect(m_pty, &PtyEnd::received, this, &ModemEmulator::onBytes);
    return path;
}

void ModemEmulator::close()
{
    // The timers are only stopped, not deleted, so the terminal can be opened again later.
    m_escapeTimer->stop();
    m_dialTimer->stop();
    m_dropTimer->stop();
    delete m_pty;
    m_pty = nullptr;
}

void ModemEmulator::reply(const QByteArray &text)
{
    if (m_pty)
        m_pty->write("\r\n" + text + "\r\n");
}

void ModemEmulator::onBytes(const QByteArray &bytes)
{
    if (!m_dataMode) {
        onCommandBytes(bytes);
        return;
    }
    const qint64 now = nowMs();
    QByteArray pass;
    for (char c : bytes) {
        // The escape needs the line quiet both ways: no byte from the console and
        // none from the meter for the guard time before the first "+".
        const bool quiet = now - qMax(m_lastDataMs, m_lastRemoteMs) >= m_options.guardMs;
        // Pluses are held back and counted, not sent. One that follows data in the same chunk is
        // plain data, so "a+++" passes whole. After "++a" the held pluses are put back in front of
        // the "a", and a fourth plus releases the first three in the same way.
        if (c == '+' && m_plusCount < 3 && (m_plusCount > 0 || quiet) && pass.isEmpty()) {
            // The second guard time starts at the third plus; any byte that comes before it ends
            // cancels the escape.
            if (++m_plusCount == 3)
                m_escapeTimer->start(m_options.guardMs);
            continue;
        }
        if (m_plusCount > 0) {
            // Not an escape after all: the pluses were data.
            m_escapeTimer->stop();
            pass.append(m_plusCount, '+');
            m_plusCount = 0;
        }
        pass.append(c);
    }
    if (!pass.isEmpty()) {
        m_lastDataMs = now;
        toMeter(pass);
    }
}

void ModemEmulator::escapeTimeout()
{
    if (m_plusCount != 3 || !m_dataMode)
        return;
    // Only the mode changes here. m_callUp stays set, which is what lets ATO return to the call.
    m_plusCount = 0;
    m_dataMode = false;
    m_transcript.append(QStringLiteral("+++"));
    Q_EMIT commandReceived(QStringLiteral("+++"));
    reply("OK");
}

void ModemEmulator::toMeter(const QByteArray &bytes)
{
    m_data += bytes;
    if (!m_meter)
        return;
    // Unfinished requests wait in this buffer, so a request may arrive in several pieces.
    m_meterLine += bytes;
    const QList<QByteArray> answers = m_meter->feed(m_meterLine);
    for (const QByteArray &a : answers) {
        QPointer<ModemEmulator> self(this);
        auto send = [self, a] {
            // Tested when the answer is due, not when it is made: after a delay the call may have
            // ended or gone to command mode, and the answer is then lost.
            if (self && self->m_dataMode && self->m_pty) {
                self->m_pty->write(a);
                // Counts as line traffic, so an escape needs guard time after the meter's last
                // answer as well.
                self->m_lastRemoteMs = nowMs();
            }
        };
        const int wait = m_meter->answerIn();
        if (wait > 0)
            QTimer::singleShot(wait, this, send);
        else
            send();
    }
}

void ModemEmulator::onCommandBytes(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (c == '\r') {
            // The echo is sent as a whole line once the CR arrives, and so comes before the
            // command's reply.
            if (m_options.echo && m_pty)
                m_pty->write(m_line + "\r");
            const QByteArray line = m_line;
            m_line.clear();
            onCommand(line);
        } else if (c != '\n') {
            m_line.append(c);
            if (m_line.size() > 512)
                m_line.clear();   // no command is that long: noise
        }
    }
}

void ModemEmulator::onCommand(const QByteArray &raw)
{
    const QByteArray line = raw.trimmed();
    if (line.isEmpty())
        return;
    const QString text = QString::fromLatin1(line);
    m_transcript.append(text);
    Q_EMIT commandReceived(text);
    const QByteArray upper = line.toUpper();
    if (!upper.startsWith("AT"))
        return;   // not a command
    // Checked before the known commands, so even ATD can be made to fail. Empty prefixes are
    // skipped because every line starts with an empty text.
    for (const QString &p : std::as_const(m_options.errorPrefixes))
        if (!p.isEmpty() && upper.startsWith(p.toUpper().toLatin1())) {
            reply("ERROR");
            return;
        }
    if (upper.startsWith("ATD")) {
        m_dialling = true;
        // Nothing is answered yet; the result comes from dialDone, through the event loop even
        // when the delay is 0.
        m_dialTimer->start(qMax(0, m_options.dialDelayMs));
        return;
    }
    if (upper == "ATH" || upper == "ATH0") {
        m_callUp = false;
        // Otherwise the ended call's timer could still be running when a later call is up.
        m_dropTimer->stop();
        reply("OK");
        return;
    }
    if (upper == "ATO" || upper == "ATO0") {
        if (m_callUp) {
            m_dataMode = true;
            // Restarts the quiet time, so a new "+++" needs the full guard time after resuming.
            m_lastDataMs = nowMs();
            reply(m_options.connectText);
        } else {
            reply("NO CARRIER");
        }
        return;
    }
    // Any other AT command is accepted without effect.
    reply("OK");
}

void ModemEmulator::dialDone()
{
    m_dialling = false;
    switch (m_options.dial) {
    case ModemOptions::Connect:
        reply(m_options.connectText);
        m_callUp = true;
        m_dataMode = true;
        m_plusCount = 0;
        // Half a request left from an earlier call must not run into the first one of this call.
        m_meterLine.clear();
        m_lastDataMs = nowMs();
        if (m_options.dropCarrierMs > 0)
            m_dropTimer->start(m_options.dropCarrierMs);
        break;
    case ModemOptions::NoCarrier: reply("NO CARRIER"); break;
    case ModemOptions::Busy: reply("BUSY"); break;
    case ModemOptions::NoAnswer: reply("NO ANSWER"); break;
    case ModemOptions::NoDialtone: reply("NO DIALTONE"); break;
    case ModemOptions::Error: reply("ERROR"); break;
    // The console gets no result at all and has to rely on its own timeout.
    case ModemOptions::Silence: break;
    }
}

void ModemEmulator::dropCarrier()
{
    // Tests the call, not the mode: the carrier can also be lost while the console is giving
    // commands after "+++", and ATO then gets NO CARRIER.
    if (!m_callUp)
        return;
    m_callUp = false;
    m_dataMode = false;
    m_escapeTimer->stop();
    m_plusCount = 0;
    reply("NO CARRIER");
}

} // namespace emu
