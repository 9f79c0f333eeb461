// Answers that come after their request timed out, over the serial, TCP and broker
// links: never taken for the answer of a later request; and what an answer echoes
// (meter address, command) must fit its request.
#include "emulator/EmuArchive.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/PtyPeer.h"
#include "tests/link/SlowMeter.h"

#include <QMutex>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>

using namespace linktest;

namespace {

// The line to the emulator through a peer of the test that makes the meter's answers
// late in an order of events rather than by the clock: every request goes on to the
// meter at once, and while holding the meter's answer to it is kept back. It comes
// when the same request is sent again (a repeat then finds it on the line right after
// it went out), or lateMs after its request when no repeat came (and falls into the
// wait before the next request, which must drop it); with lateMs 0 only a repeat
// brings it, and the answers no repeat asked for never come. The answers come in the
// order the meter made them: one let through brings those held before it first. Over TCP and the broker
// the peer listens on a port of its own; on a serial line it sits between the
// emulator's pseudo-terminal and one whose slave the program opens as COM7. The peer
// runs on a thread of its own, so that the answer is on the program's line while the
// program's own thread waits, however long a busy machine keeps that thread from
// running.
class LateLine : public QObject
{
public:
    LateLine(int requestLen, int answerLen, int lateMs)
        : m_requestLen(requestLen), m_answerLen(answerLen), m_lateMs(lateMs)
    {
        moveToThread(&m_thread);
        m_thread.start();
    }
    ~LateLine() override
    {
        QMetaObject::invokeMethod(this, [this] { shut(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    // The TCP or broker port of the emulator; false when the line cannot be made.
    bool overTcp(quint16 meterPort)
    {
        bool ok = false;
        QMetaObject::invokeMethod(this, [&] { ok = openTcp(meterPort); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    quint16 port() const { return m_port; }
    // The emulator's pseudo-terminal (its slave path), at 9600 baud.
    bool overSerial(const QString &meterSlave)
    {
        bool ok = false;
        QMetaObject::invokeMethod(this, [&] { ok = openSerial(meterSlave); }, Qt::BlockingQueuedConnection);
        return ok;
    }
    // Settings file mapping COM7 to the program's end of the serial line.
    QString settingsFile() const { return m_programPty.settingsFile(); }

    // From now on the answers come late (or in time again: with lateMs 0 the answers
    // still held never come).
    void hold(bool on)
    {
        const QMutexLocker lock(&m_mutex);
        m_holding = on;
        if (!on && m_lateMs <= 0)
            for (const auto &l : std::as_const(m_late))
                l->dropped = !l->out;
    }
    // Every answer held so far has come (or is dropped).
    bool drained() const
    {
        const QMutexLocker lock(&m_mutex);
        for (const auto &l : m_late)
            if (!l->dropped && (!l->out || l->got < m_answerLen))
                return false;
        return true;
    }

private:
    struct Late
    {
        QByteArray request;
        QByteArray held;   // what came of the answer while it was kept back
        int got = 0;       // answer bytes from the meter
        bool out = false;  // let through
        bool dropped = false;
    };

    // ---- on the peer's thread ----
    bool openTcp(quint16 meterPort)
    {
        auto *meter = new QTcpSocket(this);
        auto *server = new QTcpServer(this);
        meter->connectToHost(QHostAddress::LocalHost, meterPort);
        if (!meter->waitForConnected(qxt::scaled(5000)) || !server->listen(QHostAddress::LocalHost))
            return false;
        m_port = server->serverPort();
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            m_programSocket = server->nextPendingConnection();
            connect(m_programSocket, &QTcpSocket::readyRead, this, [this] { fromProgram(m_programSocket->readAll()); });
        });
        connect(meter, &QTcpSocket::readyRead, this, [this, meter] { fromMeter(meter->readAll()); });
        m_toMeter = [meter](const QByteArray &b) { meter->write(b); };
        m_toProgram = [this](const QByteArray &b) {
            if (m_programSocket)
                m_programSocket->write(b);
        };
        return true;
    }

    bool openSerial(const QString &meterSlave)
    {
        if (!m_programPty.ok())
            return false;
        m_meterFd = ::open(QFile::encodeName(meterSlave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (m_meterFd < 0 || tcgetattr(m_meterFd, &t) != 0)
            return false;
        // the emulator answers at its baud only
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        if (tcsetattr(m_meterFd, TCSANOW, &t) != 0)
            return false;
        const auto reader = [this](int fd, void (LateLine::*take)(const QByteArray &)) {
            auto *n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(n, &QSocketNotifier::activated, this, [this, fd, take] {
                char buf[512];
                QByteArray got;
                for (ssize_t k; (k = ::read(fd, buf, sizeof buf)) > 0;)
                    got.append(buf, int(k));
                if (!got.isEmpty())
                    (this->*take)(got);
            });
        };
        reader(m_programPty.masterFd(), &LateLine::fromProgram);
        reader(m_meterFd, &LateLine::fromMeter);
        m_toMeter = [this](const QByteArray &b) { writeAll(m_meterFd, b); };
        m_toProgram = [this](const QByteArray &b) { writeAll(m_programPty.masterFd(), b); };
        return true;
    }

    void shut()
    {
        qDeleteAll(findChildren<QObject *>(Qt::FindDirectChildrenOnly));
        if (m_meterFd >= 0)
            ::close(m_meterFd);
        m_meterFd = -1;
    }

    static void writeAll(int fd, QByteArray b)
    {
        while (!b.isEmpty()) {
            const ssize_t k = ::write(fd, b.constData(), size_t(b.size()));
            if (k > 0)
                b.remove(0, k);
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    // The meter answers in order, and so does the line: what was held before comes first.
    void letThrough(Late &l)
    {
        if (l.out || l.dropped)
            return;
        for (const auto &before : std::as_const(m_late)) {
            if (before.get() == &l)
                break;
            if (!before->out && !before->dropped) {
                before->out = true;
                m_toProgram(before->held);
                before->held.clear();
            }
        }
        l.out = true;
        m_toProgram(l.held);
        l.held.clear();
    }

    void fromProgram(const QByteArray &bytes)
    {
        const QMutexLocker lock(&m_mutex);
        m_request += bytes;
        while (m_request.size() >= m_requestLen) {
            const QByteArray request = m_request.left(m_requestLen);
            m_request.remove(0, m_requestLen);
            if (m_holding) {
                // a repeat: the answer of the attempt before comes now
                for (const auto &l : std::as_const(m_late))
                    if (l->request == request)
                        letThrough(*l);
                auto late = std::make_shared<Late>();
                late->request = request;
                m_late.append(late);
                if (m_lateMs > 0)
                    QTimer::singleShot(m_lateMs, this, [this, late] {
                        const QMutexLocker lock(&m_mutex);
                        letThrough(*late);
                    });
            }
            m_toMeter(request);
        }
    }

    void fromMeter(const QByteArray &answer)
    {
        const QMutexLocker lock(&m_mutex);
        QByteArray bytes = answer;
        for (const auto &l : std::as_const(m_late)) {
            if (bytes.isEmpty())
                return;
            if (l->got >= m_answerLen)
                continue;
            const QByteArray part = bytes.left(m_answerLen - l->got);
            bytes.remove(0, part.size());
            l->got += int(part.size());
            if (l->out)
                m_toProgram(part);
            else if (!l->dropped)
                l->held += part;
        }
        if (!bytes.isEmpty())
            m_toProgram(bytes);   // an answer in time
    }

    const int m_requestLen, m_answerLen, m_lateMs;
    QThread m_thread;
    mutable QMutex m_mutex;
    std::function<void(const QByteArray &)> m_toMeter, m_toProgram;
    QPointer<QTcpSocket> m_programSocket;
    quint16 m_port = 0;
    PtyPeer m_programPty;
    int m_meterFd = -1;
    QByteArray m_request;
    QList<std::shared_ptr<Late>> m_late;   // requests held, oldest first
    bool m_holding = false;
};

QByteArray memoryAt(Rig &rig, int addr, int n)
{
    return rig.emulator->device().memory().mid(addr, n);
}

// The protocol's requests go to the QX-7M at address (its four bytes), each waiting
// timeoutMs for its answer, attempts times at the most.
void askQX7M(const void *address, int timeoutMs, int attempts)
{
    Prot_::DevQX7M = true;
    std::memcpy(Prot_::DevAddr, address, 4);
    Connection::DelAnswer = timeoutMs;
    Connection::NReq = attempts;
}

// A meter's answer of len bytes: its address, the command, fill, then the XOR and the
// sum of the bytes before.
QByteArray answerFrame(const QByteArray &meter, int len, quint8 cmd, char fill)
{
    QByteArray a(len, fill);
    a.replace(0, 4, meter);
    a[4] = char(cmd);
    quint8 x = 0, sum = 0;
    for (int i = 0; i < len - 2; ++i) {
        x ^= quint8(a[i]);
        sum = quint8(sum + quint8(a[i]));
    }
    a[len - 2] = char(x);
    a[len - 1] = char(sum);
    return a;
}

// A peer on loopback TCP that hands every request of 16 bytes, once read, to
// onRequest with the program's socket; the link connected to it.
bool connectToPeer(QTcpServer &peer, const std::function<void(QTcpSocket *)> &onRequest)
{
    if (!peer.listen(QHostAddress::LocalHost))
        return false;
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&peer, onRequest] {
        QTcpSocket *c = peer.nextPendingConnection();
        QObject::connect(c, &QTcpSocket::readyRead, c, [c, onRequest] {
            while (c->bytesAvailable() >= 16) {
                c->read(16);
                onRequest(c);
            }
        });
    });
    Connection::LinkMode = Tcp;
    return Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(peer.serverPort()));
}

} // namespace

class TestLateAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetProgram(); }

    // A meter that answers just too late, every time from some answer on: no answer
    // is ever taken for the answer of a later request. Memory answers do not echo
    // their address, so only the link can keep them apart. With more than one attempt
    // the repeat of a request takes its own late answer and the reads succeed. On TCP
    // and the broker the meter is late in an order of events (LateLine: an answer
    // comes while its repeat waits, else `delay` after its request), so that a busy
    // machine cannot move it out of the 50 ms time-out the program must keep. On the
    // serial line the single attempts' answers are late by the emulator's clock (the
    // 200 ms pause after a failed attempt purges what comes in it); with three
    // attempts through LateLine too, each answer coming in the pause after its attempt
    // or, on a busy machine, with its repeat: the meter answers every request.
    void lateAnswersNeverTakenForTheNext_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("timeout");  // ms
        QTest::addColumn<int>("delay");    // ms
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("byOrder"); // through LateLine, else late by the emulator's clock
        QTest::addColumn<bool>("allRead");   // every block is read
        QTest::newRow("tcp, one attempt") << Tcp << 50 << 80 << 1 << true << false;
        QTest::newRow("tcp, three attempts") << Tcp << 50 << 80 << 3 << true << true;
        QTest::newRow("broker, one attempt") << Broker << 50 << 80 << 1 << true << false;
        QTest::newRow("broker, three attempts") << Broker << 50 << 80 << 3 << true << true;
        // a serial attempt that failed pauses 200 ms, purging what comes meanwhile
        QTest::newRow("serial, just over the time-out") << Serial << 100 << 140 << 1 << false << false;
        QTest::newRow("serial, just over time-out and pause") << Serial << 100 << 340 << 1 << false << false;
        QTest::newRow("serial, three attempts") << Serial << 100 << 150 << 3 << true << true;
    }
    void lateAnswersNeverTakenForTheNext()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, timeout);
        QFETCH(int, delay);
        QFETCH(int, attempts);
        QFETCH(bool, byOrder);
        QFETCH(bool, allRead);
        // on a serial line through LateLine the program opens the line's own end
        Rig rig(byOrder && kind == Serial ? Tcp : kind);
        QVERIFY(rig.ok());
        std::unique_ptr<LateLine> line;
        if (byOrder) {
            const bool broker = kind == Broker;
            line = std::make_unique<LateLine>(broker ? 28 : 16, broker ? 84 : 72, delay);
            if (kind == Serial) {
                QVERIFY(line->overSerial(rig.emulator->openPty()));
                Connection::CloseTCP();
                Connection::LinkMode = Serial;
                Connection::SetSettingsFile(line->settingsFile());
                QVERIFY(Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
            } else {
                QVERIFY(line->overTcp(broker ? rig.emulator->brokerPort() : rig.emulator->tcpPort()));
                QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(line->port())));
            }
        }
        // identified in time (the time-out of the test's own choice), then the reads
        // with the time-out under test
        Connection::DelAnswer = qxt::scaled(1000);
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        Connection::DelAnswer = timeout;
        Connection::NReq = attempts;
        emu::Faults &f = rig.emulator->faults();
        if (line) {
            line->hold(true);
        } else {
            f.delayMs = delay;
            f.delayFrom = 2;
        }
        const QByteArray memory = rig.emulator->device().memory();
        int read = 0;
        for (int block = 0; block < 3; ++block) {
            const quint32 addr = 0x0400 + 0x40 * quint32(block);
            if (!Prot_::ReadMem(16, addr))
                continue;
            ++read;
            QCOMPARE(rxFrame(72).mid(5, 16).toHex(), memory.mid(int(addr), 16).toHex());
        }
        // With one attempt each read fails or succeeds as the lateness the link learned
        // in the identification (the machine's own latency) makes it: only the values
        // count. With three the repeat takes the late answer: every block is read.
        if (allRead)
            QCOMPARE(read, 3);
        // Once the meter answers in time again, nothing late is left over.
        f.delayMs = 0;
        if (line) {
            line->hold(false);
            QTRY_VERIFY_WITH_TIMEOUT(line->drained(), qxt::scaled(5000));
        }
        QVERIFY(rig.answersOut());
        QVERIFY(Prot_::ReadMem(16, 0x0700));
        QCOMPARE(rxFrame(72).mid(5, 16).toHex(), memory.mid(0x0700, 16).toHex());
    }

    // The search's identification of another type does not take the late answer of
    // the type asked before it.
    void lateAnswerOfAnotherType_data() { addLinkKinds(); }
    void lateAnswerOfAnotherType()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = kind == Serial ? 100 : 50;
        rig.emulator->faults().delayMs = kind == Serial ? 340 : 80;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        clearTxFrame();
        Connection::TxFrame[Connection::FrameOffset + Prot_::CmdByte] = Prot_::UpdMark;
        QVERIFY(!Prot_::FindDevice(Prot_::TypeUPD));
        QVERIFY(!Prot_::DevQX7M && !Prot_::DevUPD && !Prot_::DevOldQX7);
    }

    // The search at the next baud after a late answer: on a serial line (and the
    // broker controller's) the late answer comes at the old baud, which the new one
    // reads as noise, so the meter is never found at a baud it does not speak.
    void lateAnswerAtAnotherBaud_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::newRow("serial") << Serial;
        QTest::newRow("broker") << Broker;
    }
    void lateAnswerAtAnotherBaud()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = 50;
        rig.emulator->faults().delayMs = 120;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        if (kind == Serial)
            QVERIFY(rig.reopenSerial(19200));
        else
            setBrokerHead(0, 19200);
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY(!Prot_::DevQX7M);
        QVERIFY(rig.answersWritten());   // the broker drops what comes at the old baud
        QCOMPARE(rig.emulator->device().baud(), 9600);
    }

    // What an answer echoes must fit its request: the meter address (unless "QRST"
    // was asked) and the command, a status code or the data-transfer device's mark.
    // The answers are written out here byte for byte and sent by a peer of the test.
    void answerEchoChecked_data()
    {
        QTest::addColumn<QByteArray>("requestAddr");
        QTest::addColumn<QByteArray>("answerAddr");
        QTest::addColumn<int>("answerCmd");
        QTest::addColumn<bool>("taken");
        const QByteArray meter = QByteArray::fromHex("78563412");
        QTest::newRow("its echo") << meter << meter << 0x04 << true;
        QTest::newRow("another meter") << meter << QByteArray::fromHex("79563412") << 0x04 << false;
        QTest::newRow("another command") << meter << meter << 0x10 << false;
        QTest::newRow("write-protected status") << meter << meter << 0xF0 << true;
        QTest::newRow("absent status") << meter << meter << 0xEF << true;
        QTest::newRow("data-transfer device") << meter << meter << 0x7F << true;
        QTest::newRow("QRST, any meter") << QByteArray("QRST") << meter << 0x04 << true;
        QTest::newRow("QRST, another command") << QByteArray("QRST") << meter << 0x0F << false;
    }
    void answerEchoChecked()
    {
        QFETCH(QByteArray, requestAddr);
        QFETCH(QByteArray, answerAddr);
        QFETCH(int, answerCmd);
        QFETCH(bool, taken);
        QByteArray answer(72, char(0x5A));
        answer.replace(0, 4, answerAddr);
        answer[4] = char(answerCmd);
        quint8 x = 0, sum = 0;
        for (int i = 0; i < 70; ++i) {
            x ^= quint8(answer[i]);
            sum = quint8(sum + quint8(answer[i]));
        }
        answer[70] = char(x);
        answer[71] = char(sum);
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
            QTcpSocket *c = peer.nextPendingConnection();
            QObject::connect(c, &QTcpSocket::readyRead, c, [c, answer] {
                if (c->bytesAvailable() >= 16) {
                    c->readAll();
                    c->write(answer);
                }
            });
        });
        Connection::LinkMode = Tcp;
        QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(peer.serverPort())));
        Prot_::DevQX7M = true;
        std::memcpy(Prot_::DevAddr, requestAddr.constData(), 4);
        QCOMPARE(Prot_::ReadMem(16, 0x0100), taken);
        QCOMPARE(Connection::GoodAnswers, taken ? 1 : 0);
        if (!taken)
            QCOMPARE(rxFrame(72), QByteArray(72, 0)); // nothing of it is left to read
    }

    // ---- the ledger of owed attempts, against a meter that answers every request
    // late by a table of delays (1 to 4 times the time-out), one request at a time,
    // as a slow meter does ----

    // Reads of memory blocks and record parts (answers of one length and command,
    // no sign of their request) one after the other: every answer is the meter's to
    // its own request. The first request on a fresh line repeats until the first
    // answer comes; from then on a repeat listens for the owed answer instead of
    // going out again.
    void readsTakeTheirOwnAnswers_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("attempts");
        for (LinkKind k : {Serial, Tcp, Broker}) {
            QTest::addRow("%s, three attempts", kindName(k)) << k << 3;
            QTest::addRow("%s, record parts, one attempt", kindName(k)) << k << 1;
        }
    }
    void readsTakeTheirOwnAnswers()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, attempts);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = qxt::scaled(1000);
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        const int t = 50;
        Connection::DelAnswer = t;
        Connection::NReq = attempts;
        Connection::Attempts = 0;
        SlowMeter slow(*rig.emulator, lateTable(t));
        if (attempts > 1) {
            for (int block = 0; block < 10; ++block) {
                const int addr = 0x0400 + 0x30 * block;
                QVERIFY2(Prot_::ReadMem(16, quint32(addr)), qPrintable(QStringLiteral("block %1").arg(block)));
                QCOMPARE(rxFrame(72).mid(5, 16).toHex(), memoryAt(rig, addr, 16).toHex());
            }
        } else {
            // a record's parts, each tried ten times by its routine
            const QByteArray record = *rig.emulator->device().archives().entry(0, 5);
            for (int part : {0, 8, 4, 9, 5, 10, 6, 11, 7}) {
                QVERIFY2(Prot_::ReadArchRecord(0, 5, part), qPrintable(QStringLiteral("part %1").arg(part)));
                const int at = part == 0 ? 0 : part >= 8 ? 36 + 119 * (part - 8) : 36 + 119 * (part - 4) + 61;
                const int n = part == 0 ? 36 : part >= 8 ? 61 : 58;
                QCOMPARE(rxFrame(72).mid(5, n).toHex(), record.mid(at, n).toHex());
            }
        }
        QVERIFY(rig.answersOut());
        QCOMPARE(Connection::Attempts, slow.frames().size());
        qInfo("%d frames for %d reads", int(slow.frames().size()), attempts > 1 ? 10 : 9);
    }

    // Requests the meter carries out each time it comes (memory writes, the clock
    // set, a flash buffer write) reach a late meter once, whatever its delay; each is
    // acknowledged by its own answer.
    void writesReachTheMeterOnce_data()
    {
        QTest::addColumn<LinkKind>("kind");
        for (LinkKind k : {Serial, Tcp, Broker})
            QTest::newRow(kindName(k)) << k;
    }
    void writesReachTheMeterOnce()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = qxt::scaled(1000);
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        const int t = 50;
        Connection::DelAnswer = t;
        Connection::NReq = 3;
        Connection::Attempts = 0;
        SlowMeter slow(*rig.emulator, lateTable(t));
        QByteArray written;
        for (int block = 0; block < 8; ++block) {
            QByteArray data(16, char(0x30 + block));
            data[0] = char(block);
            written += data;
            QVERIFY2(Prot_::WriteMem(16, quint32(0x0300 + 16 * block), reinterpret_cast<const quint8 *>(data.constData())),
                     qPrintable(QStringLiteral("block %1").arg(block)));
            QCOMPARE(quint8(Prot_::AnswerFrame()[4]), quint8(0x03));
        }
        const quint8 clock[6] = {4, 5, 21, 6, 7, 8};
        QVERIFY(Prot_::Control(Prot_::CtlSyncClock, clock));
        const QByteArray flash(32, char(0x5A));
        QVERIFY(Prot_::WriteFlashBuf(64, 32, reinterpret_cast<const quint8 *>(flash.constData())));
        // the same write asked for again is a new one: it goes out once more
        QVERIFY(Prot_::WriteFlashBuf(64, 32, reinterpret_cast<const quint8 *>(flash.constData())));
        QVERIFY(rig.answersOut());
        QCOMPARE(memoryAt(rig, 0x0300, 128).toHex(), written.toHex());
        QCOMPARE(slow.countOf(0x03), 8);
        QCOMPARE(slow.mostOf(0x03), 1);
        QCOMPARE(slow.countOf(0x0D, 0x13), 1);
        QCOMPARE(slow.countOf(0x07), 2);
        QCOMPARE(rig.emulator->device().clock().date(), QDate(2021, 5, 4));
        // nothing sent without being owed: every frame got its answer
        QCOMPARE(Connection::Attempts, slow.frames().size());
    }

    // The end of an operation over a meter in time, at the program's default time-out:
    // the settle after the last answer taken lasts the line's quiet time and the
    // meter's pace, not a whole time-out, and finds no surplus.
    void settleAtTheMetersPace_data() { addLinkKinds(); }
    void settleAtTheMetersPace()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = Connection::DefaultDelAnswer;
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        const quint64 doubts = Connection::Doubts();
        for (int block = 0; block < 5; ++block)
            QVERIFY(Prot_::ReadMem(16, quint32(0x0400 + 0x30 * block)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Connection::SettleLine());
        const qint64 ms = clock.elapsed();
        qInfo("settled in %lld ms (time-out %d ms)", ms, Connection::DelAnswer);
        QVERIFY2(ms < Connection::DelAnswer - 100, qPrintable(QString::number(ms)));
        QCOMPARE(Connection::Doubts(), doubts);
    }

    // A meter that never answers: a read's attempts go out at once one after the
    // other (as ever); a request carried out each time it comes goes out once, since
    // its answer may still come however late, and its further attempts listen for it,
    // each its time-out, so that it fails as late as ever. Another request after it
    // goes out at once: an answer that never came holds nothing up.
    void neverAnswered_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("a read") << false;
        QTest::newRow("a write") << true;
    }
    void neverAnswered()
    {
        QFETCH(bool, write);
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        const int t = 100;
        askQX7M(rig.emulator->device().address().data(), t, 3);
        SlowMeter slow(*rig.emulator);
        slow.silence(true);
        const quint8 data[4] = {1, 2, 3, 4};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(write ? !Prot_::WriteMem(4, 0x0300, data) : !Prot_::ReadMem(4, 0x0300));
        const qint64 ms = clock.elapsed();
        QCOMPARE(slow.frames().size(), write ? 1 : 3);
        QCOMPARE(Connection::Attempts, write ? 1 : 3);
        const int least = 3 * t;
        QVERIFY2(ms >= least && ms <= least + qxt::scaled(300), qPrintable(QStringLiteral("%1 ms").arg(ms)));
        clock.restart();
        QVERIFY(!Prot_::ReadMem(4, 0x0310));
        const qint64 next = clock.elapsed();
        QVERIFY2(next >= least && next <= least + qxt::scaled(300), qPrintable(QStringLiteral("%1 ms").arg(next)));
        QCOMPARE(slow.frames().size(), write ? 4 : 6);
    }

    // An answer with a wrong check word is its attempt's, damaged on the way: a read
    // is asked again at once, a write is not sent again (the meter has carried it
    // out) and fails.
    void damagedAnswer_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<bool>("write");
        for (LinkKind k : {Serial, Tcp, Broker}) {
            QTest::addRow("%s read", kindName(k)) << k << false;
            QTest::addRow("%s write", kindName(k)) << k << true;
        }
    }
    void damagedAnswer()
    {
        QFETCH(LinkKind, kind);
        QFETCH(bool, write);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Prot_::DevQX7M = true;
        std::memcpy(Prot_::DevAddr, rig.emulator->device().address().data(), 4);
        Connection::NReq = 3;
        SlowMeter slow(*rig.emulator);
        emu::Faults &f = rig.emulator->faults();
        f.onlyCommand = write ? 0x03 : 0x04;
        f.corruptCount = 1;
        const quint8 data[4] = {9, 8, 7, 6};
        const bool ok = write ? Prot_::WriteMem(4, 0x0310, data) : Prot_::ReadMem(4, 0x0310);
        QCOMPARE(ok, !write);
        QCOMPARE(slow.frames().size(), write ? 1 : 2);
        QCOMPARE(memoryAt(rig, 0x0310, 4).toHex(), write ? QByteArray("09080706") : memoryAt(rig, 0x0310, 4).toHex());
        if (!write)
            QCOMPARE(rxFrame(16).mid(5, 4).toHex(), memoryAt(rig, 0x0310, 4).toHex());
        // nothing is owed: the next request goes out at once and is answered
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Prot_::ReadMem(4, 0x0320));
        QVERIFY2(clock.elapsed() < qxt::scaled(300), qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    }

    // An answer whose check word is right but that echoes another request (here the
    // late answer of one given up, as another device's would) is not this request's:
    // the attempt stays owed and its repeat listens for its own answer, which comes
    // after it.
    void answerOfAnotherRequestRefused()
    {
        const QByteArray meter = QByteArray::fromHex("78563412");
        auto frame = [&](quint8 cmd, char fill) { return answerFrame(meter, 72, cmd, fill); };
        int requests = 0;
        QTcpServer peer;
        QVERIFY(connectToPeer(peer, [&](QTcpSocket *c) {
            ++requests;
            c->write(frame(0x0F, 0x11)); // a record part asked for long before
            QTimer::singleShot(30, c, [&, c] { c->write(frame(0x04, 0x22)); });
        }));
        askQX7M(meter.constData(), 300, 2);
        QVERIFY(Prot_::ReadMem(16, 0x0100));
        QCOMPARE(rxFrame(72), frame(0x04, 0x22));
        QCOMPARE(requests, 1);
        QCOMPARE(Connection::Attempts, 1);
    }

    // On the serial link the pause after a failed attempt lets a late answer come in;
    // once it has come, the pause ends and the next attempt takes it.
    void serialPauseEndsWithTheAnswer()
    {
        Rig rig(Serial);
        QVERIFY(rig.ok());
        askQX7M(rig.emulator->device().address().data(), 50, 2);
        SlowMeter slow(*rig.emulator, {120});
        QElapsedTimer clock;
        clock.start();
        QVERIFY(Prot_::ReadMem(16, 0x0400));
        const qint64 ms = clock.elapsed();
        QCOMPARE(rxFrame(72).mid(5, 16).toHex(), memoryAt(rig, 0x0400, 16).toHex());
        QCOMPARE(slow.frames().size(), 1);
        // the answer at 120 ms, not the pause's end at 250
        QVERIFY2(ms >= 120 && ms < 120 + qxt::scaled(100), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // A meter's status answer of 16 bytes to a request whose answer is longer is that
    // request's whole answer: it ends there, and the answer of the repeat, coming
    // right after it, is taken whole for the repeat.
    void shortStatusAnswerIsWhole()
    {
        const QByteArray meter = QByteArray::fromHex("78563412");
        auto frame = [&](int len, quint8 cmd) { return answerFrame(meter, len, cmd, char(0x33)); };
        int requests = 0;
        QTcpServer peer;
        QVERIFY(connectToPeer(peer, [&](QTcpSocket *c) {
            if (++requests == 1) // busy: "failure", just before the time-out
                QTimer::singleShot(250, c, [&, c] { c->write(frame(16, 0xFF)); });
            else
                c->write(frame(72, 0x04));
        }));
        askQX7M(meter.constData(), 300, 2);
        QVERIFY(Prot_::ReadMem(16, 0x0100));
        QCOMPARE(rxFrame(72).toHex(), frame(72, 0x04).toHex());
        QCOMPARE(requests, 2);
        QCOMPARE(Connection::GoodAnswers, 1); // a status answer cut short counts as none, as ever
    }

    // "Прервать" ends at once a request that listens for its own answer in place of a
    // repeat, or one that listens beyond its time-out to tell whose a late answer is (a
    // read's answer that came after its time-out while the next read of the same kind
    // waited: the meter's late answer, or the next one's if the first request was
    // lost); nothing goes out.
    void abortEndsHoldAndListen_data()
    {
        QTest::addColumn<bool>("listen");
        QTest::newRow("telling whose a late answer is") << false;
        QTest::newRow("listen") << true;
    }
    void abortEndsHoldAndListen()
    {
        QFETCH(bool, listen);
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        const int t = listen ? 1000 : 300;
        askQX7M(rig.emulator->device().address().data(), t, listen ? 2 : 1);
        SlowMeter slow(*rig.emulator, {450, 60000});
        slow.silence(listen);
        if (!listen)
            QVERIFY(!Prot_::ReadMem(4, 0x0300)); // its answer comes 150 ms after its time-out
        const int abortAt = listen ? 1200 : 700;
        QTimer::singleShot(abortAt, [] { Connection::LinkAbort = true; });
        QElapsedTimer clock;
        clock.start();
        const quint8 data[4] = {1, 2, 3, 4};
        QVERIFY(listen ? !Prot_::WriteMem(4, 0x0300, data) : !Prot_::ReadMem(4, 0x0310));
        const qint64 ms = clock.elapsed();
        QVERIFY2(ms >= abortAt - 5 && ms <= abortAt + qxt::scaled(200), qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(slow.frames().size(), listen ? 1 : 2);
    }

    // The wait for an answer ends by the clock: a busy event loop, whose every pass
    // takes long, does not stretch it (counting its slices would: each slice of 50 ms
    // takes two passes).
    void waitEndsByTheClock_data() { addLinkKinds(); }
    void waitEndsByTheClock()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().dropCount = -1;
        Connection::DelAnswer = 600;
        clearTxFrame();
        const int pass = 45;
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, [] { QThread::msleep(pass); });
        busy.start(0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        const qint64 ms = clock.elapsed();
        busy.stop();
        const int least = 600 + (kind == Serial ? 200 : 0);
        QVERIFY2(ms >= least && ms <= least + 4 * pass + qxt::scaled(100), qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(Connection::Attempts, 1);
    }
};

QTEST_MAIN(TestLateAnswers)
#include "test_late_answers.moc"
