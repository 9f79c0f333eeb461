#pragma once
// One of the other makers' meters on the emulator's transports (EmuListener): TCP
// with bare frames, a broker with the controller envelope and CRC, and a
// pseudo-terminal that answers only at the meter's baud. Answers wait for the delay
// fault; a partial request older than 300 ms is taken as noise (not through the
// broker, where each envelope's payload is the line's whole content).
#include "emulator/EmuListener.h"
#include "emulator/ForeignMeters.h"

#include <QObject>

namespace emu {

class ForeignEmulator : public EmuListener
{
    Q_OBJECT
public:
    explicit ForeignEmulator(const ForeignOptions &options = ForeignOptions(), QObject *parent = nullptr);
    ~ForeignEmulator() override;

    // Transports: EmuListener's; the pseudo-terminal's line starts at the meter's baud.

    ForeignMeter &meter() { return m_meter; }
    ForeignFaults &faults() { return m_meter.faults(); }
    const ForeignStats &stats() const { return m_meter.stats(); }

    // Sends answers through send after the delay fault.
    void deliver(const QList<QByteArray> &answers, const Send &send);

Q_SIGNALS:
    // A complete request for this meter came in (as in stats().requests), before its
    // answer is sent.
    void requestReceived(const QByteArray &request);
    void answerSent(const QByteArray &answer);

protected:
    void linkBytes(Link &link, const QByteArray &bytes) override;
    void ptyBytes(const QByteArray &bytes) override;
    int ptyStartBaud() const override { return m_meter.options().baud; }

private:
    void onBytes(LineBuffer &line, const QByteArray &bytes, const Send &send);
    void onBrokerBytes(Link &link, const QByteArray &bytes);
    // Feeds the meter and reports the requests it took.
    QList<QByteArray> feed(QByteArray &buffer);

    ForeignMeter m_meter;
    LineBuffer m_ptyLine;
};

} // namespace emu
