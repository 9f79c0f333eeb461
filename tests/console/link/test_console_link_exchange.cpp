// The console's link against the meter emulator: opening links, the request/answer
// transaction with its attempts and waits, the broker envelope, the no-wait request,
// the poll thread, and the QX-7 device's session and commands over it.
#include <QtTest>

#include "common/BrokerEnvelope.h"
#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/link/ProgramEnd.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/EmulatorLinks.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace QX7_Frm;

namespace {

// The QX-7 window's protocol side, counting the end-of-transaction hook.
struct CountingQX7 : TQX7Device
{
    int finished = 0;
    void AnswerFinished() override { ++finished; }
};

const QByteArray kVersion = CommandBlock({cmdVersion});

} // namespace

class TestConsoleLinkExchange : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::MeterEmulator> m_emu;
    std::unique_ptr<TConnectLink> m_link;
    CountingQX7 m_dev;
    int m_deviceListShown = 0;
    QStringList m_status;

    KorvexIni::TCommonSettings &settings() { return ConsoleState::Settings(); }

    void startEmulator(emu::Model model = emu::Model::OldQX7)
    {
        m_emu = ctk::emulatorOnEveryLink(model);
        QVERIFY(m_emu);
    }

    // The settings of a link to the emulator, as the connection window hands them over.
    ConnectFrm::TConnectionSettings linkSettings(const QString &link, const QString &nodxId = QStringLiteral("1234"))
    {
        return ctk::emulatorLink(m_link->Settings(), link, ctk::everyLinkPorts(*m_emu, nodxId));
    }

    // Closes the link and opens it with settings (the connection window's connect).
    bool open(const ConnectFrm::TConnectionSettings &s)
    {
        const bool ok = ctk::reopenLink(*m_link, s);
        if (!ok)
            m_link->HoldClosedPause();
        return ok && m_link->Connected();
    }

    bool connectLink(const QString &link, const QString &nodxId = QStringLiteral("1234"))
    {
        return open(linkSettings(link, nodxId));
    }

    // Returns once every answer the emulator made has been written out whole (a
    // late one, the rest of a cut one) and the link has had its events.
    bool answersOut() { return ctk::answersReceived(*m_emu, *m_link, qxt::scaled(5000)); }

    void setTimeout(int ms)
    {
        ConnectFrm::TConnectionSettings s = m_link->Settings();
        s.timeout = ms;
        m_link->SetSettings(s);
    }

    bool send(const QByteArray &block)
    {
        MeterAddress = 0x12345678u;
        return m_dev.SendRequest(block);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }

    void init()
    {
        ConsoleState::Reset();
        QX7_Frm::Reset();
        m_deviceListShown = 0;
        m_status.clear();
        m_dev.finished = 0;
        m_dev.SetLufMode(false);
        m_link = std::make_unique<TConnectLink>();
        m_dev.SetLink(m_link.get());
        m_dev.OnDeviceListWanted = [this] { ++m_deviceListShown; };
        m_link->RegisterDeviceWindow(TDeviceFamily::QX7, &m_dev);
        connect(m_link.get(), &TLinkPort::StatusChanged, this, [this] { m_status << m_link->StatusText(); });
        setTimeout(300);
        startEmulator();
    }

    void cleanup()
    {
        m_link.reset();
        m_emu.reset();
        m_dev.SetLink(nullptr);
    }

    // Answers in one piece and in pieces, over every link. A piece that comes
    // later than lastbyte (100 ms) after the one before cuts the answer: a time-out.
    // The rest of a cut answer comes well within the answer's time-out, which only
    // lastbyte can then have cut short, and long enough after lastbyte that a
    // busy machine's stall between the pieces does not bring them together.
    void answerPieces_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("splitAt");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("answered");
        for (const char *link : {"serial", "tcp", "broker"}) {
            QTest::addRow("%s one piece", link) << link << 0 << 0 << 300 << true;
            QTest::addRow("%s pieces within lastbyte", link) << link << 7 << 40 << 300 << true;
            QTest::addRow("%s pieces beyond lastbyte", link)
                << link << 7 << qxt::scaled(1000) << qxt::scaled(5000) << false;
        }
    }
    void answerPieces()
    {
        QFETCH(QString, link);
        QFETCH(int, splitAt);
        QFETCH(int, gapMs);
        QFETCH(int, timeoutMs);
        QFETCH(bool, answered);
        settings().repeats = 1;
        setTimeout(timeoutMs);
        QVERIFY(connectLink(link));
        m_emu->faults().splitAt = splitAt;
        m_emu->faults().splitGapMs = gapMs;
        m_status.clear();
        QCOMPARE(send(kVersion), answered);
        const int writtenAtEnd = m_emu->stats().answersWritten;
        QCOMPARE(m_dev.finished, 1);
        QCOMPARE(m_emu->stats().framesReceived, 1);
        if (answered) {
            QCOMPARE(int(m_link->FRxCount), 16);
            QCOMPARE(m_link->FAnswer.size(), 16);
            QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
            QCOMPARE(m_link->Answers(), 1);
            QCOMPARE(m_link->ReceivedCount(), 16);
            QCOMPARE(m_status, QStringList({QStringLiteral("Запрос..."), QStringLiteral("Ожидание...")}));
        } else {
            // Cut by lastbyte after the first piece, before the rest came.
            QCOMPARE(writtenAtEnd, 0);
            QVERIFY(m_link->FAnswer.isEmpty());
            QCOMPARE(int(m_link->FRxCount), 0);
            QCOMPARE(m_link->Answers(), 0);
            QCOMPARE(m_status.last(), QStringLiteral("Таймаут..."));
            // The rest of the cut answer, come in before the next request goes
            // out, never reaches the next transaction.
            QVERIFY(answersOut());
            const int rest = (link == QLatin1String("broker") ? 16 + broker::Overhead : 16) - splitAt;
            QVERIFY2(QTest::qWaitFor([&] { return int(m_link->FRxCount) == rest; }, qxt::scaled(5000)),
                     qPrintable(QString::number(m_link->FRxCount)));
            m_emu->faults().splitAt = 0;
            QVERIFY(send(kVersion));
            QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
        }
        QCOMPARE(m_link->Requests(), answered ? 1 : 2);
        QCOMPARE(m_link->SentCount(), 16);
    }

    // The envelope both ways: the request wrapped with the window's identifier,
    // port and rate, the answer unpacked to its payload.
    void brokerEnvelope()
    {
        QVERIFY(connectLink(QStringLiteral("broker")));
        QVERIFY(send(kVersion));
        QCOMPARE(m_link->FSendEnvelope.size(), 28);
        QCOMPARE(m_link->FSendEnvelope.left(10).toHex(' '), QByteArray("01 41 d2 04 00 00 10 00 00 02"));
        QCOMPARE(m_link->FSendEnvelope.mid(10, 16), m_emu->stats().lastRequest);
        QCOMPARE(m_link->FRecvEnvelope.size(), 28);
        QCOMPARE(ConnectFrm::CRC16(m_link->FRecvEnvelope, 28), quint16(0));
        QCOMPARE(m_link->FAnswer, m_link->FRecvEnvelope.mid(10, 16));
        QCOMPARE(int(m_link->FRxCount), 16);

        // An envelope whose check fails is dropped; the stated length never
        // reaches past the bytes received.
        QByteArray env = m_link->FRecvEnvelope;
        env[12] = char(env[12] ^ 1);
        QVERIFY(!m_link->UnpackBrokerFrame(env));
        QByteArray shortEnv = broker::build(1234, 0, 2, QByteArray(4, 'x'));
        shortEnv[6] = char(40);
        ConnectFrm::CalcCRC16(shortEnv, 14);
        QVERIFY(m_link->UnpackBrokerFrame(shortEnv));
        QCOMPARE(int(m_link->FRxCount), 4);
        QCOMPARE(m_link->FAnswer, QByteArray(4, 'x'));
    }

    // A broker whose answer comes in TCP segments: the envelope is gathered until
    // the length it states is in, then checked. One that states more than ever
    // comes is not taken.
    void brokerSegments_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        QTest::addColumn<int>("statedExtra");
        QTest::addColumn<bool>("answered");
        QTest::newRow("head split") << QList<int>{3, 9} << 0 << true;
        QTest::newRow("payload split") << QList<int>{14, 20} << 0 << true;
        QTest::newRow("stated length beyond what came") << QList<int>{14} << 24 << false;
    }
    void brokerSegments()
    {
        QFETCH(QList<int>, cuts);
        QFETCH(int, statedExtra);
        QFETCH(bool, answered);
        settings().repeats = 1;
        QTcpServer broker;
        QVERIFY(broker.listen(QHostAddress::LocalHost));
        QPointer<QTcpSocket> peer;
        connect(&broker, &QTcpServer::newConnection, this, [&] {
            peer = broker.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] {
                const QByteArray req = peer->readAll().mid(10, 16);
                QByteArray a(16, '\0');
                a.replace(0, 5, req.left(5));
                a.replace(5, 5, "03.05");
                const quint16 w = CalcCheckWord(a, 14);
                a[14] = char(w & 0xFF);
                a[15] = char(w >> 8);
                QByteArray env = broker::build(1234, 0, 2, a);
                if (statedExtra) {
                    env[6] = char(16 + statedExtra);
                    ConnectFrm::CalcCRC16(env, 26);
                }
                int from = 0;
                int delay = 0;
                for (int cut : cuts + QList<int>{int(env.size())}) {
                    const QByteArray piece = env.mid(from, cut - from);
                    QTimer::singleShot(delay, peer, [p = peer, piece] { p->write(piece); p->flush(); });
                    from = cut;
                    delay += 30;
                }
            });
        });
        ConnectFrm::TConnectionSettings s = linkSettings(QStringLiteral("broker"));
        s.brokerPort = broker.serverPort();
        QVERIFY(open(s));
        QCOMPARE(send(kVersion), answered);
        if (answered) {
            QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
            QCOMPARE(int(m_link->FRxCount), 16);
        } else {
            QVERIFY(m_link->FAnswer.isEmpty());
        }
        m_link->Close();
    }

    // A model whose device window the console does not have (a QX-7M here): no
    // family test applies, so an answer is taken once lastbyte has passed after its
    // last piece, on a broker link once the envelope's stated length is in.
    void answerWithoutFamilyTest_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("splitAt");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("length");   // 0: no answer
        for (const char *link : {"serial", "tcp", "broker"}) {
            QTest::addRow("%s one piece", link) << link << 0 << 0 << 300 << 16;
            QTest::addRow("%s pieces within lastbyte", link) << link << 7 << 40 << 300 << 16;
        }
        // A piece later than lastbyte is no longer part of the answer; it comes well
        // within the time-out and long after lastbyte, as in answerPieces.
        QTest::newRow("tcp pieces beyond lastbyte") << "tcp" << 7 << qxt::scaled(1000) << qxt::scaled(5000) << 7;
        QTest::newRow("tcp silent") << "tcp" << -1 << 0 << 300 << 0;
    }
    void answerWithoutFamilyTest()
    {
        QFETCH(QString, link);
        QFETCH(int, splitAt);
        QFETCH(int, gapMs);
        QFETCH(int, timeoutMs);
        QFETCH(int, length);
        setTimeout(timeoutMs);
        m_emu.reset();
        startEmulator(emu::Model::QX7M);
        m_link->SetKindSource([] { return ConnectFrm::ModelQX7M; });
        QVERIFY(!m_link->DeviceWindowFor(ConnectFrm::ModelQX7M));
        QVERIFY(connectLink(link));
        if (splitAt < 0) {
            m_emu->faults().dropCount = -1;
        } else {
            m_emu->faults().splitAt = splitAt;
            m_emu->faults().splitGapMs = gapMs;
        }
        QList<QByteArray> logged;
        connect(m_link.get(), &TLinkPort::ReceivedLogged, this, [&logged](const QByteArray &b) { logged << b; });
        // Identify, addressed to whichever meter listens: "QRST", command 00, zeros,
        // check word (XOR 04, sum 4A).
        const QByteArray identify = QByteArray::fromHex("5152535400000000000000000000044A");
        QCOMPARE(m_link->Exchange(identify), length > 0);
        QCOMPARE(m_emu->stats().framesReceived, length > 0 ? 1 : 2);   // answered at the first attempt
        QCOMPARE(int(m_link->FRxCount), length);
        QCOMPARE(m_link->FAnswer.size(), length);
        QCOMPARE(m_link->Answers(), length > 0 ? 1 : 0);
        if (length == 16) {
            const QByteArray a = m_link->FAnswer;
            QCOMPARE(a, m_emu->stats().lastAnswer);
            QCOMPARE(quint8(a[4]), quint8(0x00));
            QCOMPARE(quint16(quint8(a[14]) | quint8(a[15]) << 8), CalcCheckWord(a, 14));
        }
        if (length > 0)
            QCOMPARE(logged, QList<QByteArray>{m_link->FAnswer});
        else
            QVERIFY(logged.isEmpty());
        QVERIFY(answersOut());   // the cut answer's rest lands outside the test
        m_link->SetKindSource({});
    }

    // A request that cannot go out still ends its transaction with the hook.
    void failedSendEndsWithHook()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_link->Close();
        QVERIFY(!send(kVersion));
        QCOMPARE(m_dev.finished, 1);
        QCOMPARE(m_link->Requests(), 1);
        QCOMPARE(m_emu->stats().framesReceived, 0);
    }

    void nodxNotFound()
    {
        settings().repeats = 1;
        QVERIFY(connectLink(QStringLiteral("broker"), QStringLiteral("99")));
        QVERIFY(!send(kVersion));
        QCOMPARE(m_dev.DisplayText(), QStringLiteral("НЕ НАЙДЕН NODX5..."));
        QCOMPARE(m_emu->stats().framesReceived, 0);
        QCOMPARE(m_dev.finished, 1);
    }

    // A silent device: repeats sends, each a wait of time-out + 200 ms, then false
    // and the end-of-transaction hook once.
    void silentDevice()
    {
        setTimeout(100);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        m_status.clear();
        QElapsedTimer t;
        t.start();
        QVERIFY(!send(kVersion));
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 560 && ms < 560 + qxt::scaled(340), qPrintable(QString::number(ms)));
        QCOMPARE(m_emu->stats().framesReceived, 2);
        QCOMPARE(int(m_link->FTimeoutCount), 2);
        QCOMPARE(m_dev.finished, 1);
        QCOMPARE(m_status, QStringList({QStringLiteral("Запрос..."), QStringLiteral("Ожидание..."),
                                        QStringLiteral("Таймаут..."), QStringLiteral("Ожидание..."),
                                        QStringLiteral("Таймаут...")}));
    }

    // A wait the program kept from its ticks (a window busy in the same thread) ends
    // when the clock says: a silent meter at 300 ms, the thread held 600 ms 50 ms into
    // the wait of 500 ms, the attempt over as soon as the thread is free again, not
    // the ticks it missed later.
    void waitJudgedByTheClock()
    {
        settings().repeats = 1;
        setTimeout(300);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        QTimer::singleShot(50, [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!send(kVersion));
        const qint64 ms = t.elapsed();
        QVERIFY2(ms >= 600 && ms < 650 + qxt::scaled(250), qPrintable(QString::number(ms)));
        QCOMPARE(int(m_link->FTimeoutCount), 1);
    }

    // The first byte must come within time-out + 200 ms.
    void firstByteWindow_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("answered");
        QTest::newRow("time-out 0, answer after 100 ms") << 0 << 100 << true;
        QTest::newRow("time-out 0, answer after 350 ms") << 0 << 350 << false;
        QTest::newRow("time-out 300, answer after 420 ms") << 300 << 420 << true;
    }
    void firstByteWindow()
    {
        QFETCH(int, timeout);
        QFETCH(int, delayMs);
        QFETCH(bool, answered);
        settings().repeats = 1;
        setTimeout(timeout);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().delayMs = delayMs;
        QCOMPARE(send(kVersion), answered);
        QVERIFY(answersOut());   // a late answer lands outside the test
    }

    // A meter that answers after the time-out (650 ms against 300 + 200 ms), two
    // attempts a request, on every link: each parameter read takes its own answer,
    // never the late one of the read before, whose answer carries no sign of it.
    void lateAnswerNotTakenForTheNext_data()
    {
        QTest::addColumn<QString>("link");
        for (const char *link : {"serial", "tcp", "broker"})
            QTest::newRow(link) << QString::fromLatin1(link);
    }
    void lateAnswerNotTakenForTheNext()
    {
        QFETCH(QString, link);
        settings().repeats = 2;
        QVERIFY(connectLink(link));
        m_emu->faults().delayMs = 650;
        for (int param : {0, 1, 2, 0}) {
            QVERIFY(send(ReadParamBlock(quint8(param))));
            QCOMPARE(m_link->FAnswer.mid(5, 1).toHex(), m_emu->device().oldParam(param).left(1).toHex());
        }
    }

    // A front-panel key, marked as a request the meter carries out each time it
    // comes (its origin), two attempts a request, on every link. Once the link has
    // seen the meter's answers come after their wait (650 ms against 300 + 200 ms),
    // the key reaches the meter once and its late answer is taken. To a meter that
    // answers in time but whose answer to the key is lost, or that never answers,
    // the key is not sent again either (the meter may have taken it): the second
    // attempt listens for the first one's answer, with the wait, the status texts and
    // the attempts' count of a silent meter, and the transaction fails. A damaged
    // answer to the key (a wrong check word) shows the meter had it: the transaction
    // ends there, the key not sent again. The read after it takes its own answer.
    void keySentOnceToALateMeter_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("meter");
        for (const char *link : {"serial", "tcp", "broker"})
            QTest::addRow("%s, late meter", link) << QString::fromLatin1(link) << "late";
        QTest::newRow("tcp, the key's answer lost") << QStringLiteral("tcp") << "lost";
        QTest::newRow("tcp, silent meter") << QStringLiteral("tcp") << "silent";
        QTest::newRow("tcp, the key's answer damaged") << QStringLiteral("tcp") << "damaged";
    }
    void keySentOnceToALateMeter()
    {
        QFETCH(QString, link);
        QFETCH(QString, meter);
        const bool late = meter == QLatin1String("late");
        const bool damaged = meter == QLatin1String("damaged");
        settings().repeats = 2;
        QVERIFY(connectLink(link));
        if (late)
            m_emu->faults().delayMs = 650;
        // a read first: on the late meter its repeat's own answer comes after it
        QVERIFY(send(ReadParamBlock(0)));
        if (damaged)
            m_emu->faults().corruptCount = 1;
        else if (!late)
            m_emu->faults().dropCount = meter == QLatin1String("lost") ? 1 : -1;
        int keys = 0;
        QObject scope;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            keys += f.size() > 4 && quint8(f.at(4)) == cmdKey;
        });
        m_link->SetOrigin(TLinkPort::NewOrigin());
        m_status.clear();
        QElapsedTimer t;
        t.start();
        QCOMPARE(send(KeyBlock(4)), late);
        const qint64 ms = t.elapsed();
        QVERIFY(answersOut());
        QCOMPARE(keys, 1);
        if (damaged) {
            QCOMPARE(int(m_link->FTimeoutCount), 1);
            QVERIFY2(ms < 100 + qxt::scaled(300), qPrintable(QString::number(ms)));   // its answer and lastbyte
        } else if (!late) {
            QCOMPARE(int(m_link->FTimeoutCount), 2);
            QCOMPARE(m_status, QStringList({QStringLiteral("Запрос..."), QStringLiteral("Ожидание..."),
                                            QStringLiteral("Таймаут..."), QStringLiteral("Ожидание..."),
                                            QStringLiteral("Таймаут...")}));
            QVERIFY2(ms >= 2 * 500 && ms < 2 * 500 + qxt::scaled(340), qPrintable(QString::number(ms)));
            m_emu->faults().dropCount = 0;
        }
        QVERIFY(send(ReadParamBlock(1)));
        QCOMPARE(m_link->FAnswer.mid(5, 1).toHex(), m_emu->device().oldParam(1).left(1).toHex());
        QVERIFY(answersOut());
    }

    void repeatsZero()
    {
        settings().repeats = 0;
        QVERIFY(connectLink(QStringLiteral("tcp")));
        QVERIFY(!send(kVersion));
        QCOMPARE(m_dev.finished, 0);
        QCOMPARE(m_link->Requests(), 1);
        QCOMPARE(m_link->Answers(), 0);
        // The next request that may go is answered: its frame is the first the meter got.
        settings().repeats = 1;
        QVERIFY(send(kVersion));
        QCOMPARE(m_emu->stats().framesReceived, 1);
    }

    // The clock broadcast is sent once and counts as answered without a wait; a
    // request that could not be written is not answered.
    void noWaitRequest()
    {
        // A wait for the answer would take the time-out, four times the time allowed.
        const int allowedMs = qxt::scaled(150);
        setTimeout(4 * allowedMs);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        MeterAddress = 0x12345678u;
        QElapsedTimer t;
        t.start();
        m_dev.SyncMeterTime(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 59)));
        QVERIFY2(t.elapsed() < allowedMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(m_link->Answers(), 1);
        QVERIFY(!m_link->FNoWaitAnswer);
        QCOMPARE(m_link->TermCaption(), QStringLiteral("FNoWaitAnswer=False"));
        QCOMPARE(MeterAddress, 0x12345678u);
        QTRY_COMPARE(m_emu->stats().framesReceived, 1);
        QCOMPARE(m_emu->stats().lastRequest.left(14).toHex(' '),
                 QByteArray("51 52 53 54 26 00 00 15 03 24 10 21 00 00"));
        const qint64 drift = m_emu->device().clock().secsTo(QDateTime(QDate(2024, 3, 15), QTime(10, 21, 0)));
        QVERIFY(qAbs(drift) <= 2);

        m_link->Close();
        m_link->SetNoWaitAnswer(true);
        QVERIFY(!send(kVersion));
        QVERIFY(!m_link->FNoWaitAnswer);
        QCOMPARE(m_link->Answers(), 1);
    }

    // One transaction at a time: an Exchange started from a timer handler or a
    // poll step while another waits sends nothing and returns false.
    void nestedExchange()
    {
        settings().repeats = 1;
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        QList<bool> nested;
        QTimer::singleShot(80, this, [&] { nested << m_link->Exchange(); });
        TTimerWorkThread *th = m_link->FWorkThread;
        th->FInterval = 20;
        th->SetOnTimer([&](QObject *) { nested << m_dev.SendRequest(kVersion); });
        while (th->SuspendCount() > 0)
            th->Resume();
        QVERIFY(!send(kVersion));
        const int frames = m_emu->stats().framesReceived;
        th->Suspend();
        th->SetOnTimer({});
        QVERIFY(nested.size() >= 2);
        QVERIFY(!nested.contains(true));
        QCOMPARE(frames, 1);
    }

    // A request refused because another transaction waits neither takes that one's
    // request nor turns its next attempt into a send without an answer.
    void refusedNoWaitIsNotHandedOn()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = 1;
        QTimer::singleShot(80, this, [this] { m_dev.SyncMeterTime(); });
        QVERIFY(send(kVersion));
        QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
        QVERIFY(!m_link->FNoWaitAnswer);
        QCOMPARE(m_emu->stats().framesReceived, 2);
        QCOMPARE(m_emu->stats().lastRequest, m_link->FRequest);
        QCOMPARE(quint8(m_link->FRequest.at(4)), quint8(cmdVersion));

        settings().repeats = 0;   // nothing is sent: the mark goes with the refused request
        m_link->SetNoWaitAnswer(true);
        QVERIFY(!send(kVersion));
        QVERIFY(!m_link->FNoWaitAnswer);
    }

    void disconnectDuringWait()
    {
        setTimeout(qxt::scaled(2000));
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        QTimer::singleShot(150, m_link.get(), &TConnectLink::Close);
        QElapsedTimer t;
        t.start();
        QVERIFY(!send(kVersion));
        QVERIFY2(t.elapsed() < qxt::scaled(600), qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(m_link->FTimeoutCount), 1);
        QCOMPARE(m_link->LastOutcome(), TConnectLink::woTimeout);
        QVERIFY(!m_link->Connected());
    }

    // What the 16-bit countdown cannot hold is cut to 65335 ms.
    void timeoutClamp()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        m_link->SetTimeoutOverride(100000);
        int timeout = 0;
        int countdown = 0;
        QTimer::singleShot(60, this, [&] {
            timeout = m_link->FTimeout;
            countdown = m_link->FCountdown;
            m_link->Close();
        });
        QVERIFY(!send(kVersion));
        QCOMPARE(timeout, 65335);
        QVERIFY2(countdown > 65535 - qxt::scaled(235) && countdown <= 65535, qPrintable(QString::number(countdown)));
    }

    void qualityText()
    {
        QCOMPARE(m_link->QualityText(), QStringLiteral("0/0 Качество 0.00%"));
        settings().repeats = 1;
        setTimeout(50);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        for (int i = 0; i < 3; ++i)
            QVERIFY(send(kVersion));
        m_emu->faults().dropCount = 2;
        QVERIFY(!send(kVersion));
        QVERIFY(!send(kVersion));
        QCOMPARE(m_link->Requests(), 5);
        QCOMPARE(m_link->Answers(), 3);
        QCOMPARE(m_link->QualityText(), QStringLiteral("3/5 Качество 60.00%"));
    }

    // Pausing is counted; the step runs on the UI thread at the thread's pace; a
    // device window's session binds its step and resumes the thread.
    void pollThread()
    {
        TTimerWorkThread *th = m_link->FWorkThread;
        QCOMPARE(th->SuspendCount(), 1);
        int steps = 0;
        bool onUiThread = true;
        th->FInterval = 10;
        th->SetOnTimer([&](QObject *) {
            ++steps;
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        });
        // A thread of its own at the same pace tells when steps would have come.
        TTimerWorkThread pace;
        int paceSteps = 0;
        pace.FInterval = 10;
        pace.SetOnTimer([&](QObject *) { ++paceSteps; });
        pace.start();
        pace.Resume();
        const auto paced = [&](int n) {
            const int from = paceSteps;
            return QTest::qWaitFor([&] { return paceSteps >= from + n; }, qxt::scaled(5000));
        };
        th->Suspend();
        th->Resume();
        QVERIFY(paced(5));
        QCOMPARE(steps, 0);
        th->Resume();
        QTRY_VERIFY(steps >= 3);
        QVERIFY(onUiThread);
        th->Resume();
        QCOMPARE(th->SuspendCount(), 0);
        th->Suspend();
        const int stopped = steps;   // a step asked for before the pause is held back
        QVERIFY(paced(5));
        QCOMPARE(steps, stopped);
        pace.Suspend();

        settings().period = 20;
        m_link->SetNetAddrValue(0x12345678);
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_dev.StartSession();
        QCOMPARE(th->FInterval.load(), 20u);
        QCOMPARE(th->SuspendCount(), 0);
        QCOMPARE(MeterAddress, 0x12345678u);
        th->Suspend();
    }

    // The session's first display text; without a link or an address the device
    // list is shown.
    void sessionDisplayText_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<qint32>("netAddr");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("listShown");
        QTest::newRow("connected") << true << qint32(0x12345678) << QStringLiteral("ПОДКЛЮЧЕНИЕ....") << 0;
        QTest::newRow("no address") << true << qint32(0) << QStringLiteral("ЗАДАЙТЕ НОМЕР QX") << 1;
        QTest::newRow("no link") << false << qint32(0x12345678) << QStringLiteral("НУЖНА НАСТРОЙКА.") << 1;
    }
    void sessionDisplayText()
    {
        QFETCH(bool, open);
        QFETCH(qint32, netAddr);
        QFETCH(QString, text);
        QFETCH(int, listShown);
        if (open)
            QVERIFY(connectLink(QStringLiteral("tcp")));
        m_link->SetNetAddrValue(netAddr);
        m_deviceListShown = 0;
        m_dev.StartSession();
        QCOMPARE(m_dev.DisplayText(), text);
        QCOMPARE(m_deviceListShown, listShown);
        QCOMPARE(m_link->FWorkThread->SuspendCount(), open ? 0 : 1);
        m_link->Close();
    }

    // The ЛУФ frame: "1" after the address, nine block bytes; the answer's first
    // byte is removed so the data sit where they do in the plain frame.
    void lufFrame()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_dev.SetLufMode(true);
        QVERIFY(send(kVersion));
        QCOMPARE(m_emu->stats().lastAnswer.at(4), '1');
        QCOMPARE(m_link->FAnswer.size(), 15);
        QCOMPARE(quint8(m_link->FAnswer.at(4)), quint8(cmdVersion));
        QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
    }

    // The emulator's older QX-7 answers the console's commands with the lengths
    // and fields the console reads.
    void consoleCommandSet()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        // The answer, or (counted as a failure) a filler that fails the checks.
        int failed = 0;
        auto answer = [&](const QByteArray &block, int length) {
            if (send(block) && m_link->FRxCount == length)
                return m_link->FAnswer;
            ++failed;
            return QByteArray(72, '\xEE');
        };
        // Display and keys: the display codes of "ТЕПЛО", then the next screen.
        QByteArray a = answer(CommandBlock({cmdDisplay}), 32);
        QCOMPARE(a.mid(5, 5).toHex(' '), QByteArray("1d 10 1a 16 19"));
        answer(KeyBlock(keyRight), 16);
        QCOMPARE(emu::qx7DisplayText(m_emu->device()).left(5), QStringLiteral("ВРЕМЯ"));
        answer(KeyBlock(keyEnter), 16);
        QCOMPARE(quint8(answer(CommandBlock({cmdDisplay}), 32).at(22)), quint8(9));   // cursor
        // Parameters: a byte and a float written and read back.
        answer(WriteParamBlock(28, 0x15), 16);
        QCOMPARE(quint8(answer(ReadParamBlock(28), 32).at(5)), quint8(0x15));
        answer(WriteParamBlock(40, 2.5), 16);
        QCOMPARE(AnswerSingle(answer(ReadParamBlock(40), 32), 5), 2.5f);
        // Calibration point written and read back.
        answer(WritePointBlock(2, 3.0f, 4.0f), 16);
        answer(WriteShsBlock(2, 0.5f), 16);
        a = answer(ReadPointBlock(2), 32);
        QCOMPARE(AnswerSingle(a, 6), 3.0f);
        QCOMPARE(AnswerSingle(a, 10), 4.0f);
        QCOMPARE(AnswerSingle(a, 14), 0.5f);
        answer(WritePointCountBlock(7), 16);
        QCOMPARE(quint8(answer(CommandBlock({cmdReadPointCount}), 16).at(5)), quint8(7));
        // State, ADC codes, monitor values, extended version.
        answer(CommandBlock({cmdStartCount}), 16);
        QCOMPARE(AnswerU16(answer(CommandBlock({cmdState}), 16), 6), quint16(1));
        answer(CommandBlock({cmdAdcCodes}), 32);
        answer(CommandBlock({cmdMonitor}), 72);
        QCOMPARE(answer(ExtVersionBlock(), 32).mid(27, 3), QByteArray(".07"));
        // Measurement run: nothing counted before it is prepared.
        QCOMPARE(AnswerU16(answer(CommandBlock({cmdResults}), 72), 68), quint16(0));
        answer(CommandBlock({cmdPrepareRun}), 16);
        QCOMPARE(AnswerU16(answer(CommandBlock({cmdResults}), 72), 68), quint16(4));
        QCOMPARE(failed, 0);
    }

    // Model 8 and the NODX controllers go to the other-makers window; while no
    // window serves a model, connecting to it reports the model as not supported.
    void deviceWindowChoice_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("QX-7-1") << 0;
        QTest::newRow("QX-9") << 8;
        QTest::newRow("QX-7M") << 9;
        QTest::newRow("NODX5") << 41;
        QTest::newRow("NODX5.3") << 42;
    }
    void deviceWindowChoice()
    {
        QFETCH(int, model);
        ConsoleState::SetExtended(true);
        TQX7Device plain(m_link.get());   // the QX-7 protocol without its window
        m_link->RegisterDeviceWindow(TDeviceFamily::QX7, &plain);
        dlg::Responder r;
        r.expect(QStringLiteral("На данный момент тип %1 не поддерживается").arg(ConnectFrm::ModelName(model)));
        QVERIFY(!m_link->StartDeviceSession(model));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().first().caption, QStringLiteral("Information"));
        m_link->RegisterDeviceWindow(TDeviceFamily::QX7, &m_dev);
    }

    // Quitting while a transaction waits ends the wait and the program; nested event
    // loops deliver nothing once quit() has run. The program is ending afterwards,
    // so this stays the last test.
    void quitDuringWait()
    {
        setTimeout(qxt::scaled(2000));
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().dropCount = -1;
        std::atomic<bool> done{false};
        std::thread watchdog([&done] {
            for (int i = 0; i < qxt::scaled(100) && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done) {
                std::fprintf(stderr, "quitDuringWait: the wait did not end\n");
                std::_Exit(3);
            }
        });
        bool result = true;
        QElapsedTimer t;
        QTimer::singleShot(0, this, [&] {
            t.start();
            QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            result = send(kVersion);
        });
        QCoreApplication::exec();
        done = true;
        watchdog.join();
        QVERIFY(!result);
        QVERIFY2(t.elapsed() < qxt::scaled(1000), qPrintable(QString::number(t.elapsed())));
        QVERIFY(ConnectFrm::ApplicationTerminated());
        QCOMPARE(m_emu->stats().framesReceived, 1);
    }

};

QTEST_MAIN(TestConsoleLinkExchange)
#include "test_console_link_exchange.moc"
