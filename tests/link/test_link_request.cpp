// Exchanges with the emulator over the serial, TCP and broker links: attempts, time-outs,
// late bytes, the one-exchange guard, bad answers and a peer that closes.
#include "LinkFixture.h"

#include "common/Messages.h"
#include "tests/common/TimeScale.h"

#include <QSerialPort>
#include <QTcpServer>
#include <QTimer>

using namespace linktest;
using Connection::RxBuf;

// Each test builds a Rig, an emulated meter with one kind of link to it, sets the emulator's
// faults, sets the wait (DelAnswer) and the number of attempts (NReq), and then runs a search or a
// read. Results are judged from two sides: the program's globals (Attempts, GoodAnswers, RxBuf,
// DevAddr) and the emulator's own count of frames. Timers set before a blocking call fire inside
// it, because the exchange serves events while it waits.
class TestLinkRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test and each data row. The program's state is global, and
    // tests compare counters with exact values, such as Attempts with 1, so a leftover from the
    // row before would fail them.
    void init() { resetProgram(); }

    // The number goes out as digit pairs in reverse order: 12345678 gives the bytes 78 56 34 12,
    // the same four that DevAddr must hold after the search.
    void identifies_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QByteArray>("request");
        const QByteArray qrst = QByteArray::fromHex("5152535400000000000000000000044a");
        const QByteArray byNumber = QByteArray::fromHex("78563412000000000000000000000814");
        for (LinkKind k : {Serial, Tcp, Broker}) {
            QTest::addRow("%s any meter", kindName(k)) << k << QString() << qrst;
            QTest::addRow("%s by number", kindName(k)) << k << QStringLiteral("12345678") << byNumber;
        }
    }
    void identifies()
    {
        QFETCH(LinkKind, kind);
        QFETCH(QString, number);
        QFETCH(QByteArray, request);
        Rig rig(kind);
        QVERIFY(rig.ok());
        clearTxFrame();
        // An empty number picks the search for any meter. Both searches must end in the same
        // state, so the checks below serve both.
        const bool found = number.isEmpty() ? Prot_::FindDevice(Prot_::TypeQX7M)
                                            : Prot_::FindDeviceByNumber(number, Prot_::TypeQX7M);
        QVERIFY(found);
        QVERIFY(Prot_::DevQX7M);
        QVERIFY(!Prot_::DevOldQX7 && !Prot_::DevUPD);
        // Holds for the search without a number too: the address of the meter found is kept, and
        // later commands go to it.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray::fromHex("78563412"));
        // The frame on the wire, byte for byte, and the version in the answer.
        QCOMPARE(rig.emulator->stats().lastRequest.toHex(), request.toHex());
        // The version is six characters of text from byte 5 of the 16-byte answer.
        QCOMPARE(rxFrame(16).mid(5, 6), QByteArray("01.015"));
        QCOMPARE(Connection::Attempts, 1);
        QCOMPARE(Connection::GoodAnswers, 1);
    }

    // With no attempts allowed the search fails without touching the link. The emulator's count
    // proves it: after the second search it stands at 1, not 2.
    void nReqZeroSendsNothing()
    {
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        Connection::NReq = 0;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(Connection::Attempts, 0);
        // The next search that may send is answered: its frame is the first the meter got.
        Connection::NReq = 1;
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(rig.emulator->stats().framesReceived, 1);
    }

    // An answer with an error status is still a well-formed answer, so with NReq = 3 the program
    // sends three times and counts three good answers, yet the search fails.
    void errorStatusOnEveryAttempt_data() { addLinkKinds(); }
    void errorStatusOnEveryAttempt()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().errorStatus = 0xFF;
        // Here -1 makes the fault last for as many answers as are sent; a positive count, as in
        // errorStatusThenGood, wears off.
        rig.emulator->faults().errorCount = -1;
        Connection::NReq = 3;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(rig.emulator->stats().framesReceived, 3);
        QCOMPARE(Connection::GoodAnswers, 3);
        // The attempts are used up, so AttemptNo stands at 0 when the search gives up.
        QCOMPARE(Prot_::AttemptNo, 0);
        // The last answer stays for the caller to read.
        QCOMPARE(RxBuf[14], quint8(0xFF));
        QVERIFY(Prot_::TestCheckSum(16));
    }

    // "Прервать" while an attempt waits: no further attempt goes out.
    void abortStopsTheAttempts_data() { addLinkKinds(); }
    // The answers are dropped, so without the abort all five attempts would go out. The timer can
    // set LinkAbort only because the wait serves events.
    void abortStopsTheAttempts()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().dropCount = -1;
        Connection::NReq = 5;
        clearTxFrame();
        QTimer::singleShot(40, [] { Connection::LinkAbort = true; });
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(rig.emulator->stats().framesReceived, 1);
        QCOMPARE(Connection::Attempts, 1);
    }

    // Two answers carry the error and the third is good, so the last of the three allowed attempts
    // succeeds; the frame count of 3 shows that none was skipped.
    void errorStatusThenGood()
    {
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        rig.emulator->faults().errorStatus = 0xF1;
        rig.emulator->faults().errorCount = 2;
        Connection::NReq = 3;
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(rig.emulator->stats().framesReceived, 3);
    }

    // Bounds for a whole search with no answer, in ms. The wait runs in 50 ms slices, so 120
    // becomes 150, and the lower bound of 145 allows for a timer that fires slightly early.
    void waitBounds_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("delAnswer");
        QTest::addColumn<int>("nReq");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        // 120 ms is taken up to three 50 ms slices.
        QTest::newRow("tcp 120") << Tcp << 120 << 1 << 145 << 400;
        QTest::newRow("broker 120") << Broker << 120 << 1 << 145 << 400;
        // The upper bound is higher than for the other links because of the pause after a failed
        // serial attempt: 150 + 200 = 350 ms before any delay of the machine.
        QTest::newRow("serial 120") << Serial << 120 << 1 << 145 << 600;
        QTest::newRow("tcp 0") << Tcp << 0 << 1 << 0 << 100;
        // A time-out of zero or less means no wait, but the attempts are still made and counted:
        // both of them here.
        QTest::newRow("tcp negative") << Tcp << -5 << 2 << 0 << 100;
        // Serial attempts pause 200 ms after each failed one; TCP goes on at once.
        QTest::newRow("serial 2 attempts") << Serial << 100 << 2 << 2 * 100 + 2 * 200 << 1200;
        // Two waits of 100 ms and no pause give 200 ms; the serial row above needs 600, since the
        // pause follows the last attempt as well.
        QTest::newRow("tcp 2 attempts") << Tcp << 100 << 2 << 200 << 500;
    }
    void waitBounds()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, delAnswer);
        QFETCH(int, nReq);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        Rig rig(kind);
        QVERIFY(rig.ok());
        // The emulator takes the requests but drops its answers, so each attempt lasts its full
        // time-out.
        rig.emulator->faults().dropCount = -1;
        Connection::DelAnswer = delAnswer;
        Connection::NReq = nReq;
        clearTxFrame();
        QElapsedTimer t;
        t.start();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        const qint64 ms = t.elapsed();
        // the least is the program's own; a slow build only adds to the most
        QVERIFY2(ms >= minMs && ms <= minMs + qxt::scaled(maxMs - minMs),
                 qPrintable(QStringLiteral("waited %1 ms").arg(ms)));
        QCOMPARE(Connection::Attempts, nReq);
    }

    // The exchange itself: a time-out of 120 ms is three 50 ms slices, never more.
    void waitOf120IsThreeSlices_data() { addLinkKinds(); }
    // Calls the link's own exchange instead of a search, so neither repeated attempts nor the
    // serial pause of 200 ms are in the time measured.
    void waitOf120IsThreeSlices()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().dropCount = -1;
        Connection::DelAnswer = 120;
        clearTxFrame();
        // No search fills in the frame here, so it is built by hand: it starts at offset 10 of
        // TxFrame, and the check word is set last because it covers the bytes before it.
        std::memcpy(Connection::TxFrame + 10, "QRST", 4);
        Prot_::SetCheckSum(16);
        // Three 50 ms slices, less than a fourth on top. A busy machine can only make
        // a wait longer, so one late run is measured again before it counts as a
        // fourth slice, with the slack the machine's slowness measured then gives.
        qint64 ms = 0;
        // With a scale of 1 the limit is 150 + 40 = 190 ms, just under the 200 that a fourth slice
        // would take.
        int slack = qxt::scaled(40);
        for (int run = 0; run < 2; ++run) {
            QElapsedTimer t;
            t.start();
            // The counts are the bytes to send and the bytes to wait for; over the broker the
            // answer expected is 12 bytes longer.
            const bool got = kind == Serial ? Connection::ComRequest(16, 16)
                             : kind == Tcp  ? Connection::TcpRequest(16, 16)
                                            : Connection::BrokerRequest(16, 28);
            ms = t.elapsed();
            QVERIFY(!got);
            // Checked on both runs without any slack: a slow machine cannot make a wait shorter.
            QVERIFY2(ms >= 145, qPrintable(QStringLiteral("waited %1 ms").arg(ms)));
            if (ms <= 150 + slack)
                break;
            // The slack can only grow. A slowness of 1.5 at build scale 1 gives 60, so 210 ms are
            // allowed. After a second late run it is measured once more, and the check below
            // judges that run.
            slack = qMax(slack, int(std::ceil(40 * qxt::buildScale() * qxt::measureSlowness())));
        }
        QVERIFY2(ms <= 150 + slack, qPrintable(QStringLiteral("waited %1 ms, %2 allowed").arg(ms).arg(150 + slack)));
    }

    void lateBytesAreDropped_data() { addLinkKinds(); }
    // An answer delayed by 250 ms misses the 100 ms time-out and arrives when nobody waits. The
    // next exchange must discard it, or the read would take the identify answer for its own.
    void lateBytesAreDropped()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        Connection::DelAnswer = 100;
        rig.emulator->faults().delayMs = 250;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        // Without this wait the late bytes might not be out yet when the read starts, and the test
        // would not show that they are dropped.
        QVERIFY(rig.answersOut()); // the identify answer comes in after the time-out
        rig.emulator->faults().delayMs = 0;
        // The search failed and found no meter, so the type and the address that ReadMem needs are
        // set by hand.
        Prot_::DevQX7M = true;
        std::memcpy(Prot_::DevAddr, "\x78\x56\x34\x12", 4);
        QVERIFY(Prot_::ReadMem(16, 0x0100));
        QCOMPARE(RxBuf[14], quint8(0x04));
        // The data of a read starts at byte 5 of the answer; it is compared with the emulator's
        // memory from the same address, 0x100.
        QCOMPARE(rxFrame(72).mid(5, 16), rig.emulator->device().memory().mid(0x100, 16));
    }

    void secondExchangeIsRefused_data() { addLinkKinds(); }
    // One exchange at a time: the timer's code runs inside the wait of the outer search, after 30
    // ms of the 100 the answer takes. Whatever it tries must be refused without a message and
    // without disturbing the frame or the answer being awaited.
    void secondExchangeIsRefused()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().delayMs = 100;
        Connection::DelAnswer = 300;
        clearTxFrame();
        // They start as true so that the test fails if the timer's code does not run during the
        // search.
        bool innerRequest = true, innerCommand = true, innerOpen = true, innerTerminal = true;
        QByteArray during;
        dlg::Responder responder;
        QTimer::singleShot(30, [&] {
            innerRequest = Prot_::Request(16, 16);
            innerCommand = Prot_::ReadMem(16, 0);
            // Opening a port would replace the link under the waiting exchange, so it is refused
            // on the TCP and broker links too.
            innerOpen = Connection::OpenPort(QStringLiteral("COM7"), 9600, 0);
            // The terminal's own writing and reading.
            innerTerminal = Connection::ResumeSerialReader() || Connection::WritePort(16);
            during = txFrame(4);
        });
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY(!innerRequest);
        QVERIFY(!innerCommand);
        QVERIFY(!innerOpen);
        QVERIFY(!innerTerminal);
        QVERIFY(responder.shown().isEmpty());
        QCOMPARE(during, QByteArray("QRST")); // the waiting request kept its frame
        QCOMPARE(rig.emulator->stats().framesReceived, 1);
        QVERIFY(Prot_::DevQX7M);
        // Free again afterwards.
        QVERIFY(Prot_::ReadMem(16, 0));
    }

    // A short answer or a wrong check word fails the search, even with two attempts. An answer in
    // two pieces must be joined, and bytes after a complete answer must be ignored.
    void badAnswers_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("truncate");
        QTest::addColumn<int>("corrupt");
        QTest::addColumn<int>("split");
        QTest::addColumn<QByteArray>("trailing");
        QTest::addColumn<bool>("good");
        for (LinkKind k : {Serial, Tcp, Broker}) {
            // The answer is cut to 10 of its 16 bytes, so the wait for the rest runs to the
            // time-out.
            QTest::addRow("%s short", kindName(k)) << k << 10 << 0 << 0 << QByteArray() << false;
            QTest::addRow("%s bad check word", kindName(k)) << k << 0 << -1 << 0 << QByteArray() << false;
            QTest::addRow("%s in two pieces", kindName(k)) << k << 0 << 0 << 10 << QByteArray() << true;
            QTest::addRow("%s trailing garbage", kindName(k))
                << k << 0 << 0 << 0 << QByteArray::fromHex("deadbeef01020304050607") << true;
        }
    }
    void badAnswers()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, truncate);
        QFETCH(int, corrupt);
        QFETCH(int, split);
        QFETCH(QByteArray, trailing);
        QFETCH(bool, good);
        Rig rig(kind);
        QVERIFY(rig.ok());
        emu::Faults &f = rig.emulator->faults();
        f.truncateTo = truncate;
        f.corruptCount = corrupt;
        f.splitAt = split;
        f.trailing = trailing;
        Connection::NReq = 2;
        clearTxFrame();
        QCOMPARE(Prot_::FindDevice(Prot_::TypeQX7M), good);
        // A good exchange after it: nothing of the bad answer is left over.
        rig.emulator->faults() = emu::Faults();
        // In the rows where the search fails no meter is known, so it is set by hand; the same
        // read then serves good and bad rows.
        Prot_::DevQX7M = true;
        std::memcpy(Prot_::DevAddr, "\x78\x56\x34\x12", 4);
        QVERIFY(Prot_::ReadMem(8, 0x0200));
        QCOMPARE(rxFrame(72).mid(5, 8), rig.emulator->device().memory().mid(0x200, 8));
    }

    void strayBytesOnTheLine()
    {
        // Stray bytes before a request do not keep the meter from answering it.
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        const QByteArray junk = QByteArray::fromHex("00ff7f5153");
        std::memcpy(Connection::TxFrame + 10, junk.constData(), size_t(junk.size()));
        // Sends only the five junk bytes, which bring no answer. The read after it must work
        // although the meter got those bytes ahead of its frame.
        QVERIFY(Connection::TcpRequest(5, 16) == false);
        QVERIFY(Prot_::ReadMem(8, 0));
    }

    void peerCloses_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::newRow("tcp") << Tcp;
        QTest::newRow("broker") << Broker;
    }
    // When the peer closes, the wait must end at once, and the attempts left must fail at once as
    // well. A single full wait would take 2000 ms, twice the limit below.
    void peerCloses()
    {
        QFETCH(LinkKind, kind);
        Rig rig(kind);
        QVERIFY(rig.ok());
        rig.emulator->faults().closeAfterRequest = true;
        Connection::DelAnswer = qxt::scaled(2000);
        Connection::NReq = 3;
        clearTxFrame();
        QElapsedTimer t;
        t.start();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY2(t.elapsed() < qxt::scaled(1000), "a closed connection ends the wait");
        QVERIFY(!Prot_::ReadMem(8, 0));
        // A new connection works again.
        rig.emulator->faults().closeAfterRequest = false;
        // The program does not reconnect by itself within a search; ConnectTCP makes the new
        // connection, for the broker as for plain TCP, on the port of that kind.
        const quint16 port = kind == Tcp ? rig.emulator->tcpPort() : rig.emulator->brokerPort();
        QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(port)));
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
    }

    void serialDeviceGoesAway()
    {
        // The other end of the serial line disappears: the exchanges end, none hangs.
        Rig rig(Serial);
        QVERIFY(rig.ok());
        rig.emulator->close();
        // Two searches of two attempts, each with a full wait and the serial pause, would take 4 x
        // (300 + 200) = 2000 ms, still within the limit of 3000.
        Connection::DelAnswer = 300;
        Connection::NReq = 2;
        dlg::Responder responder;
        clearTxFrame();
        QElapsedTimer t;
        t.start();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY2(t.elapsed() < qxt::scaled(3000), qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        QVERIFY(responder.shown().isEmpty()); // the purge fails before anything is written
    }

    void serialDeviceLostDuringTheWait()
    {
        // The line goes away while an answer is awaited: the wait ends then, not
        // after the time-out, and the next request fails at once.
        Rig rig(Serial);
        QVERIFY(rig.ok());
        rig.emulator->faults().dropCount = -1;
        // Far longer than the limit of 1000 ms, so the test passes only if the loss of the line
        // ends the wait.
        Connection::DelAnswer = qxt::scaled(3000);
        Connection::NReq = 1;
        dlg::Responder responder;
        clearTxFrame();
        // The emulator is the timer's context object, so the call is dropped if the emulator is
        // destroyed first.
        QTimer::singleShot(100, rig.emulator.get(), [&] { rig.emulator->close(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY2(t.elapsed() < qxt::scaled(1000), qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        t.restart();
        // Three pauses of 200 ms fit under the limit, but one wait of 3000 ms does not: each
        // attempt has to fail before it waits.
        Connection::NReq = 3;
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY2(t.elapsed() < qxt::scaled(1000), qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        QVERIFY(responder.shown().isEmpty());
    }

    // A bad port is refused with a message, while a failed connection only returns false. An empty
    // port stands for one chosen at run time.
    void connectFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << QStringLiteral("127.0.0.1") << QString() << QString();
        QTest::newRow("bad address") << QStringLiteral("no.such") << QStringLiteral("10001") << QString();
        QTest::newRow("port no number") << QStringLiteral("127.0.0.1") << QStringLiteral("abc")
                                        << QStringLiteral("Некорректные параметры IP,порт");
        QTest::newRow("port out of range") << QStringLiteral("127.0.0.1") << QStringLiteral("70000")
                                           << QStringLiteral("Некорректные параметры IP,порт");
    }
    void connectFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, message);
        if (port.isEmpty()) {
            // A port nobody listens on: take a free one and let it go.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = QString::number(probe.serverPort());
        }
        dlg::Responder responder;
        // Must come before ConnectTCP, as the message is shown during that call.
        if (!message.isEmpty())
            responder.expect(message);
        QVERIFY(!Connection::ConnectTCP(address, port));
        QVERIFY2(responder.failures().isEmpty(), qPrintable(responder.failures().join(QLatin1Char('\n'))));
        QCOMPARE(responder.shown().size(), message.isEmpty() ? 0 : 1);
        // A failed connection must leave nothing behind that a request could be sent on.
        Connection::LinkMode = Tcp;
        QVERIFY(!Connection::TcpRequest(16, 16));
    }

    // The emulator has the id 7 and the request names 8. The search must take the broker's refusal
    // for a failure, and must work once the head names 7.
    void unknownController()
    {
        emu::Options o;
        o.nodxId = 7;
        Rig rig(Broker, o);
        QVERIFY(rig.ok());
        setBrokerHead(8);
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        const QByteArray a = rig.emulator->stats().lastAnswer;
        // Shows that the search failed on an answer and not on silence: the refusal is 12 bytes
        // with the top bit of its second byte set.
        QCOMPARE(a.size(), 12);
        QVERIFY(quint8(a[1]) & 0x80);
        setBrokerHead(7);
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
    }

    void answersOnlyAtItsBaud_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::newRow("serial") << Serial;
        QTest::newRow("broker") << Broker;
    }
    void answersOnlyAtItsBaud()
    {
        QFETCH(LinkKind, kind);
        emu::Options o;
        o.baud = 19200;
        Rig rig(kind, o);
        QVERIFY(rig.ok());
        // Serial changes the speed by reopening the port; the broker link keeps its connection and
        // names the speed in the head of each request.
        auto at = [&](int baud) {
            if (kind == Serial)
                return rig.reopenSerial(baud);
            setBrokerHead(0, baud);
            return true;
        };
        clearTxFrame();
        QVERIFY(at(9600));
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M));
        QVERIFY(at(19200));
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
    }

    // The order matters: the search gives the address, each command must go out at the speed the
    // meter listens at just then, and the port follows only after the acknowledgement.
    void baudChangeAndRestart()
    {
        Rig rig(Serial);
        QVERIFY(rig.ok());
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        // The meter acknowledges at the old baud and listens at the new one after.
        const quint8 to38400[6] = {2, 0, 0, 0, 0, 0};
        QVERIFY(Prot_::Control(Prot_::CtlBaud, to38400));
        QCOMPARE(rig.emulator->device().baud(), 38400);
        // The meter is at 38400 already and the port is not, so this read must go unanswered.
        QVERIFY(!Prot_::ReadMem(4, 0));
        QVERIFY(rig.reopenSerial(38400));
        QVERIFY(Prot_::ReadMem(4, 0));
        const quint8 zeros[6] = {};
        QVERIFY(Prot_::Control(Prot_::CtlRestart, zeros));
        // The restart puts the meter back to 9600, so the port must go back too.
        QVERIFY(rig.reopenSerial(9600));
        QVERIFY(Prot_::ReadMem(4, 0));
    }

    // COM7 is mapped to a path that does not exist. The opening fails quietly, and PortHandle
    // stays at -1, the value for no open port.
    void portThatCannotOpen()
    {
        QTemporaryDir dir;
        Connection::SetSettingsFile(writePortsIni(dir, dir.filePath(QStringLiteral("none"))));
        dlg::Responder responder;
        QVERIFY(!Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
        QCOMPARE(Connection::PortHandle, qintptr(-1));
        QVERIFY(!Connection::PurgePort());
        Connection::LinkMode = Serial;
        clearTxFrame();
        QVERIFY(!Prot_::FindDevice(Prot_::TypeQX7M)); // the purge fails: nothing is sent
        QVERIFY(responder.shown().isEmpty());
        // The link test's own exchange on a port that is not open: the write fails.
        responder.expect(QStringLiteral("Ошибка при записи в порт"));
        // Called directly, the exchange does not purge first as the search does, so it gets as far
        // as the write, and that failure shows a message. It does not count as an attempt.
        QVERIFY(!Connection::ComRequest(16, 16));
        QVERIFY2(responder.failures().isEmpty(), qPrintable(responder.failures().join(QLatin1Char('\n'))));
        QCOMPARE(responder.shown().size(), 1);
        QCOMPARE(responder.shown().at(0).caption, QStringLiteral("Ошибка"));
        QCOMPARE(Connection::Attempts, 0);
        Connection::SetSettingsFile(QString());
    }

    // The same OpenPort call is made twice, while the other holder has the port and after it
    // closes; only the holder differs, so the refusal comes from it.
    void portHeldByAnother()
    {
        // Another program holds the port: no opening, no message.
        emu::MeterEmulator emulator;
        const QString path = emulator.openPty();
        QVERIFY(!path.isEmpty());
        QTemporaryDir dir;
        Connection::SetSettingsFile(writePortsIni(dir, path));
        QSerialPort other(path);
        QVERIFY(other.open(QIODevice::ReadWrite));
        dlg::Responder responder;
        QVERIFY(!Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
        QCOMPARE(Connection::PortHandle, qintptr(-1));
        QVERIFY(responder.shown().isEmpty());
        other.close();
        QVERIFY(Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
        Connection::SetSettingsFile(QString());
    }

    void terminalReader()
    {
        // The terminal's way: bytes collect in RxBuf while the serial reader runs.
        Rig rig(Serial);
        QVERIFY(rig.ok());
        clearTxFrame();
        std::memcpy(Connection::TxFrame + 10, "QRST", 4);
        Prot_::SetCheckSum(16);
        QVERIFY(Connection::PurgePort());
        QVERIFY(Connection::ResumeSerialReader());
        // Set to zero before the write, so that the count covers this answer alone.
        Connection::RecvCount = 0;
        QVERIFY(Connection::WritePort(16));
        QTRY_COMPARE_WITH_TIMEOUT(Connection::RecvCount, 16, qxt::scaled(1000));
        Connection::SuspendSerialReader();
        QVERIFY(Prot_::TestCheckSum(16));
        // Suspended: what comes now waits in the port until the reader runs again.
        QVERIFY(Connection::WritePort(16));
        QTRY_COMPARE_WITH_TIMEOUT(rig.emulator->stats().answersSent, 2, qxt::scaled(1000));
        // Waits until the second answer is really written; otherwise the count of 16 below could
        // hold only because the bytes had not come yet.
        QVERIFY(rig.answersWritten());
        QCOMPARE(Connection::RecvCount, 16);
        QVERIFY(Connection::ResumeSerialReader());
        // The reader adds to what is there and does not start over: 16 from the first answer and
        // 16 that waited in the port.
        QTRY_COMPARE_WITH_TIMEOUT(Connection::RecvCount, 16 + 16, qxt::scaled(1000));
        Connection::SuspendSerialReader();
    }

    // The emulator lives in another thread, so its objects are reached only through functions
    // handed to that thread, by start() for the port and by call() for the frame count.
    void emulatorOnItsOwnThread()
    {
        emu::EmulatorThread thread;
        quint16 port = 0;
        QVERIFY(thread.start(emu::Options(), [&](emu::MeterEmulator &e) {
            const bool ok = e.listenTcp();
            port = e.tcpPort();
            return ok;
        }));
        Connection::LinkMode = Tcp;
        QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(port)));
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        int frames = 0;
        thread.call([&](emu::MeterEmulator &e) { frames = e.stats().framesReceived; });
        QCOMPARE(frames, 1);
        // The program closes its end while the emulator still runs, and the thread is stopped
        // after that.
        Connection::CloseTCP();
        thread.stop();
    }
};

QTEST_MAIN(TestLinkRequest)
#include "test_link_request.moc"
