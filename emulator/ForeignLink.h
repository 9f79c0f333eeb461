#pragma once
// Transports of the other makers' meters: TCP with bare frames, a broker with the
// controller envelope and CRC, and a pseudo-terminal that answers only at the
// meter's baud. Answers wait for the delay fault; a partial request older than
// 300 ms is taken as noise.
#include "emulator/ForeignMeters.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace emu {

// The master side of a pseudo-terminal pair; the slave stays open on our side too,
// so the settings the program gives it can be read and the master never sees its end.
class PtyEnd : public QObject
{
    Q_OBJECT
public:
    explicit PtyEnd(QObject *parent = nullptr);
    ~PtyEnd() override;
    // Opens the pair; the slave's path, empty on failure.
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

class ForeignEmulator : public QObject
{
    Q_OBJECT
public:
    explicit ForeignEmulator(const ForeignOptions &options = ForeignOptions(), QObject *parent = nullptr);
    ~ForeignEmulator() override;

    bool listenTcp(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    bool listenBroker(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    QString openPty();
    void close();

    quint16 tcpPort() const;
    quint16 brokerPort() const;
    QString ptyPath() const;

    ForeignMeter &meter() { return m_meter; }
    ForeignFaults &faults() { return m_meter.faults(); }
    const ForeignStats &stats() const { return m_meter.stats(); }

    // Sends answers through send after the delay fault.
    void deliver(const QList<QByteArray> &answers, const std::function<void(const QByteArray &)> &send);

Q_SIGNALS:
    void answerSent(const QByteArray &answer);

private:
    struct Line
    {
        QByteArray buffer;
        qint64 lastByteMs = 0;
    };
    bool listenOn(QTcpServer *&server, bool broker, const QHostAddress &address, quint16 port);
    void onConnection(bool broker);
    void onBytes(Line &line, const QByteArray &bytes, const std::function<void(const QByteArray &)> &send);
    void onBrokerBytes(Line &line, const QByteArray &bytes, QPointer<QTcpSocket> socket);

    ForeignMeter m_meter;
    QTcpServer *m_tcp = nullptr;
    QTcpServer *m_broker = nullptr;
    PtyEnd *m_pty = nullptr;
    Line m_ptyLine;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace emu
