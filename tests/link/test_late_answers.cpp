// Answers that come after their request timed out, over the serial, TCP and broker
// links: never taken for the answer of a later request; and what an answer echoes
// (meter address, command) must fit its request.
#include "LinkFixture.h"


#include <QTcpServer>
#include <QTcpSocket>

using namespace linktest;

class TestLateAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetProgram(); }

    // A meter that answers just too late, every time from some answer on: no answer
    // is ever taken for the answer of a later request. Memory answers do not echo
    // their address, so only the link can keep them apart. With more than one attempt
    // the repeat of a request takes its own late answer and the reads succeed.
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
        Connection::DelAnswer = timeout;
        Connection::NReq = attempts;
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M)); // in time
        emu::Faults &f = rig.emulator->faults();
        f.delayMs = delay;
        f.delayFrom = 2;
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
