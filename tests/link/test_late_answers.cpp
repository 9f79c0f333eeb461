// Answers that come after their request timed out, over the serial, TCP and broker
// links: never taken for the answer of a later request; and what an answer echoes
// (meter address, command) must fit its request.
#include "LinkFixture.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace linktest;

namespace {

// The TCP or broker line to the emulator, through a peer of the test that makes the
// meter's answers late in an order of events rather than by the clock: every request
// goes on to the meter at once, and while holding the meter's answer to it is kept
// back. It comes when the same request is sent again (a repeat then finds it on the
// line right after it went out, inside its time-out however busy the machine is),
// or lateMs after its request when no repeat came (and falls into the wait before the
// next request, which must drop it).
class LateLine : public QObject
{
public:
    LateLine(quint16 meterPort, int requestLen, int answerLen, int lateMs)
        : m_requestLen(requestLen), m_answerLen(answerLen), m_lateMs(lateMs)
    {
        m_meter.connectToHost(QHostAddress::LocalHost, meterPort);
        if (!m_meter.waitForConnected(qxt::scaled(5000)) || !m_server.listen(QHostAddress::LocalHost))
            return;
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_program = m_server.nextPendingConnection();
            connect(m_program, &QTcpSocket::readyRead, this, &LateLine::fromProgram);
        });
        connect(&m_meter, &QTcpSocket::readyRead, this, &LateLine::fromMeter);
        m_ok = true;
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_server.serverPort(); }
    // From now on the answers come late (or in time again).
    void hold(bool on) { m_holding = on; }
    // Every answer held so far has come.
    bool drained() const
    {
        for (const auto &l : m_late)
            if (!l->out || l->got < m_answerLen)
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
    };

    void letThrough(Late &l)
    {
        if (l.out || !m_program)
            return;
        l.out = true;
        m_program->write(l.held);
        l.held.clear();
    }

    void fromProgram()
    {
        m_request += m_program->readAll();
        while (m_request.size() >= m_requestLen) {
            const QByteArray request = m_request.left(m_requestLen);
            m_request.remove(0, m_requestLen);
            if (m_holding) {
                // a repeat: the answer of the attempt before comes now
                for (const auto &l : m_late)
                    if (l->request == request)
                        letThrough(*l);
                auto late = std::make_shared<Late>();
                late->request = request;
                m_late.append(late);
                QTimer::singleShot(m_lateMs, this, [this, late] { letThrough(*late); });
            }
            m_meter.write(request);
        }
    }

    void fromMeter()
    {
        QByteArray bytes = m_meter.readAll();
        for (const auto &l : m_late) {
            if (bytes.isEmpty())
                return;
            if (l->got >= m_answerLen)
                continue;
            const QByteArray part = bytes.left(m_answerLen - l->got);
            bytes.remove(0, part.size());
            l->got += int(part.size());
            if (l->out)
                m_program->write(part);
            else
                l->held += part;
        }
        if (!bytes.isEmpty() && m_program)
            m_program->write(bytes);   // an answer in time
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_program;
    QTcpSocket m_meter;
    QByteArray m_request;
    QList<std::shared_ptr<Late>> m_late;   // requests held, oldest first
    int m_requestLen, m_answerLen, m_lateMs;
    bool m_holding = false;
    bool m_ok = false;
};

} // namespace

class TestLateAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetProgram(); }

    // A meter that answers just too late, every time from some answer on: no answer
    // is ever taken for the answer of a later request. Memory answers do not echo
    // their address, so only the link can keep them apart. With more than one attempt
    // the repeat of a request takes its own late answer and the reads succeed. On the
    // serial line the meter is late by the clock; on TCP and the broker each answer
    // comes while its repeat waits, or `delay` after its request when none comes.
    void lateAnswersNeverTakenForTheNext_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("timeout");  // ms
        QTest::addColumn<int>("delay");    // ms
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("allRead");
        QTest::newRow("tcp, one attempt") << Tcp << 50 << 80 << 1 << false;
        QTest::newRow("tcp, three attempts") << Tcp << 50 << 80 << 3 << true;
        QTest::newRow("broker, one attempt") << Broker << 50 << 80 << 1 << false;
        QTest::newRow("broker, three attempts") << Broker << 50 << 80 << 3 << true;
        // a serial attempt that failed pauses 200 ms, purging what comes meanwhile
        QTest::newRow("serial, just over the time-out") << Serial << 100 << 140 << 1 << false;
        QTest::newRow("serial, just over time-out and pause") << Serial << 100 << 340 << 1 << false;
        QTest::newRow("serial, three attempts") << Serial << 100 << 340 << 3 << true;
    }
    void lateAnswersNeverTakenForTheNext()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, timeout);
        QFETCH(int, delay);
        QFETCH(int, attempts);
        QFETCH(bool, allRead);
        Rig rig(kind);
        QVERIFY(rig.ok());
        std::unique_ptr<LateLine> line;
        if (kind != Serial) {
            const bool broker = kind == Broker;
            line = std::make_unique<LateLine>(broker ? rig.emulator->brokerPort() : rig.emulator->tcpPort(),
                                              broker ? 28 : 16, broker ? 84 : 72, delay);
            QVERIFY(line->ok());
            QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(line->port())));
        }
        Connection::DelAnswer = timeout;
        Connection::NReq = attempts;
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M)); // in time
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
        QCOMPARE(read == 3, allRead);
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
        QVERIFY(rig.answersOut());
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
};

QTEST_MAIN(TestLateAnswers)
#include "test_late_answers.moc"
