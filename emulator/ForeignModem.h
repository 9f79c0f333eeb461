#pragma once
// A GSM modem in CSD mode on a pseudo-terminal, as the console's modem window meets
// it: AT commands answered "OK" (or "ERROR" for the prefixes given), the dial
// answered after a delay with "CONNECT 9600", "NO CARRIER", "BUSY", "NO ANSWER",
// "NO DIALTONE" or nothing at all; in data mode the bytes pass to an emulated meter
// and its answers back; "+++" between two guard times of silence (before it, none
// either way) returns to command
// mode; "ATH" ends the call; the carrier may drop by option. Every command line (and
// every escape) goes into the transcript.
#include "emulator/ForeignMeters.h"

#include <QObject>
#include <QStringList>

class QTimer;

namespace emu {

class PtyEnd;

struct ModemOptions
{
    enum DialResult { Connect, NoCarrier, Busy, NoAnswer, NoDialtone, Error, Silence };
    DialResult dial = Connect;
    int dialDelayMs = 200;                 // the network's time to answer the dial
    QByteArray connectText = "CONNECT 9600";
    int guardMs = 1000;                    // silence around "+++"
    int dropCarrierMs = 0;                 // the carrier drops this long after CONNECT (0: never)
    QStringList errorPrefixes;             // commands starting so are answered "ERROR"
    bool echo = false;                     // commands echoed in command mode
};

// "connect", "no-carrier", "busy", "no-answer", "no-dialtone", "error", "silence".
bool parseDialResult(const QString &text, ModemOptions::DialResult &result);

class ModemEmulator : public QObject
{
    Q_OBJECT
public:
    explicit ModemEmulator(const ModemOptions &options = ModemOptions(), QObject *parent = nullptr);
    ~ModemEmulator() override;

    ModemOptions &options() { return m_options; }
    // The meter behind the call (not owned; none: data goes nowhere).
    void attachMeter(ForeignMeter *meter) { m_meter = meter; }

    QString openPty();
    void close();

    bool inDataMode() const { return m_dataMode; }
    bool callUp() const { return m_callUp; }
    QStringList transcript() const { return m_transcript; }
    void clearTranscript() { m_transcript.clear(); }
    // Bytes passed to the meter in data mode.
    QByteArray dataReceived() const { return m_data; }
    // The carrier drops now (the network ended the call).
    void dropCarrier();

Q_SIGNALS:
    void commandReceived(const QString &command);

private:
    void onBytes(const QByteArray &bytes);
    void onCommandBytes(const QByteArray &bytes);
    void onCommand(const QByteArray &line);
    void toMeter(const QByteArray &bytes);
    void reply(const QByteArray &text);
    void escapeTimeout();
    void dialDone();

    ModemOptions m_options;
    ForeignMeter *m_meter = nullptr;
    PtyEnd *m_pty = nullptr;
    QByteArray m_line;
    QByteArray m_meterLine;      // the meter's partial request
    QByteArray m_data;
    QStringList m_transcript;
    bool m_dataMode = false;
    bool m_callUp = false;
    bool m_dialling = false;
    qint64 m_lastDataMs = 0;     // last byte in data mode
    qint64 m_lastRemoteMs = 0;   // last byte of the meter's passed to the console
    int m_plusCount = 0;         // pluses of an escape under way
    QTimer *m_escapeTimer = nullptr;
    QTimer *m_dialTimer = nullptr;
    QTimer *m_dropTimer = nullptr;
};

} // namespace emu
