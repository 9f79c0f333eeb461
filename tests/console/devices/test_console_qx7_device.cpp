// The QX-7 device over a scripted link port: request framing in both frame modes,
// the answer test as the transaction uses it, the meter search, the clock broadcast
// and a session's binding to the poll thread, without a socket.
#include <QtTest>

#include "console/devices/QX7_Frm_Proto.h"
#include "console/link/ConsoleState.h"
#include "tests/console/link/FakeLinkPort.h"

using namespace QX7_Frm;

namespace {

// An answer of n bytes to request: its address and echo byte, data from offset 5,
// the check word at the end.
QByteArray answerTo(const QByteArray &request, int n, const QByteArray &data = QByteArray())
{
    QByteArray a(n, '\0');
    a.replace(0, 5, request.left(5));
    a.replace(5, qMin<qsizetype>(data.size(), n - 7), data.left(n - 7));
    const quint16 w = CalcCheckWord(a, n - 2);
    a[n - 2] = char(w & 0xFF);
    a[n - 1] = char(w >> 8);
    return a;
}

// The device as the QX-7 window uses it, with its error label and poll step seen.
struct ProbeQX7 : TQX7Device
{
    using TQX7Device::TQX7Device;
    QList<bool> errLab;
    int steps = 0;
    void ShowErrLab(bool visible) override { errLab << visible; }
    void TimerWorkTimer(QObject *) override { ++steps; }
};

} // namespace

class TestConsoleQX7Device : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFakeLinkPort> m_link;
    std::unique_ptr<ProbeQX7> m_dev;

private Q_SLOTS:
    void init()
    {
        ConsoleState::Reset();
        QX7_Frm::Reset();
        m_link = std::make_unique<TFakeLinkPort>();
        m_dev = std::make_unique<ProbeQX7>(m_link.get());
        m_link->SetDevice(m_dev.get());
    }

    void cleanup()
    {
        m_dev.reset();
        m_link.reset();
    }

    // Each frame mode: what goes out, and what the caller finds in FAnswer.
    void framing_data()
    {
        QTest::addColumn<bool>("luf");
        QTest::addColumn<QByteArray>("sentHead");   // address and the byte after it
        QTest::addColumn<int>("answerSize");
        QTest::newRow("plain") << false << QByteArray::fromHex("7856341209") << 16;
        QTest::newRow("ЛУФ") << true << QByteArray::fromHex("7856341231") << 15;
    }
    void framing()
    {
        QFETCH(bool, luf);
        QFETCH(QByteArray, sentHead);
        QFETCH(int, answerSize);
        m_dev->SetLufMode(luf);
        // A ЛУФ transducer answers its "1" echo, then the command code and the data.
        m_link->SetScript([luf](const QByteArray &r) {
            return answerTo(r, 16, luf ? r.mid(5, 1) + "03.05" : QByteArray("03.05"));
        });
        MeterAddress = 0x12345678u;
        QVERIFY(m_dev->SendRequest(CommandBlock({cmdVersion})));
        QCOMPARE(m_link->sent.size(), 1);
        const QByteArray frame = m_link->sent.first();
        QCOMPARE(frame.size(), FrameSize);
        QCOMPARE(frame.left(5).toHex(), sentHead.toHex());
        QCOMPARE(CalcCheckWord(frame, 14), quint16(quint8(frame[14]) | quint8(frame[15]) << 8));
        // The data sit where they do in the plain frame.
        QCOMPARE(m_link->FAnswer.size(), answerSize);
        QCOMPARE(quint8(m_link->FAnswer.at(EchoOffset)), quint8(cmdVersion));
        QCOMPARE(m_link->FAnswer.mid(5, 5), QByteArray("03.05"));
        QCOMPARE(m_dev->errLab, QList<bool>{false});
    }

    // The transaction takes only what the answer test accepts; every refused attempt
    // shows the error label, an accepted one hides it again.
    void answerTestInTransaction_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("echoRight");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("16 bytes") << 16 << true << true;
        QTest::newRow("72 bytes") << 72 << true << true;
        QTest::newRow("status in place of the echo") << 16 << false << false;
        QTest::newRow("20 bytes") << 20 << true << false;
    }
    void answerTestInTransaction()
    {
        QFETCH(int, length);
        QFETCH(bool, echoRight);
        QFETCH(bool, accepted);
        m_link->SetScript([&](const QByteArray &r) {
            QByteArray request = r;
            if (!echoRight)
                request[EchoOffset] = char(0xFF);
            return answerTo(request, length);
        });
        QCOMPARE(m_dev->SendRequest(CommandBlock({cmdState})), accepted);
        QCOMPARE(m_link->sent.size(), accepted ? 1 : m_link->attempts);
        QCOMPARE(m_link->finished, 1);
        QCOMPARE(m_dev->errLab, QList<bool>{!accepted});
        if (!accepted) {
            QVERIFY(m_link->FAnswer.isEmpty());
            m_link->SetScript([](const QByteArray &r) { return answerTo(r, 16); });
            QVERIFY(m_dev->SendRequest(CommandBlock({cmdState})));
            QCOMPARE(m_dev->errLab.last(), false);
        }
    }

    // The search asks "QRST"; only a 32-byte identification sets the address.
    void search_data()
    {
        QTest::addColumn<int>("length");   // 0: no answer
        QTest::addColumn<qint32>("netAddr");
        QTest::newRow("32 bytes") << 32 << qint32(0x12345678);
        QTest::newRow("16 bytes") << 16 << qint32(0x777);
        QTest::newRow("silent") << 0 << qint32(0x777);
    }
    void search()
    {
        QFETCH(int, length);
        QFETCH(qint32, netAddr);
        m_link->SetNetAddrValue(0x777);
        m_link->SetScript([length](const QByteArray &r) {
            return length ? answerTo(r, length, QByteArray::fromHex("78563412")) : QByteArray();
        });
        m_dev->SearchMeter();
        QCOMPARE(m_link->sent.first().toHex(), QByteArray("51525354" "00000000000000000000" "044a"));
        QCOMPARE(m_link->NetAddrValue(), netAddr);
        QCOMPARE(MeterAddress, BroadcastAddress);
    }

    // The clock goes once to "QRST" without a wait; the address comes back.
    void clockBroadcast()
    {
        MeterAddress = 0x12345678u;
        QVERIFY(m_dev->Link()->Connected());
        m_dev->SyncMeterTime(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 59)));
        QCOMPARE(m_link->sent.size(), 1);
        QCOMPARE(m_link->sent.first().left(14).toHex(' '), QByteArray("51 52 53 54 26 00 00 15 03 24 10 21 00 00"));
        QVERIFY(!m_link->NoWaitAnswer());
        QCOMPARE(m_link->Answers(), 1);
        QCOMPARE(m_link->finished, 0);
        QCOMPARE(MeterAddress, 0x12345678u);
    }

    // A session binds the poll step with the settings' period and priority and leaves
    // the pause count where the link's connect left it (0 when open); without a link
    // or an address it asks for the device list.
    void sessionBinding_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<qint32>("netAddr");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("listWanted");
        QTest::addColumn<int>("pauses");
        QTest::newRow("connected") << true << qint32(0x12345678) << QStringLiteral("ПОДКЛЮЧЕНИЕ....") << false << 0;
        QTest::newRow("no address") << true << qint32(0) << QStringLiteral("ЗАДАЙТЕ НОМЕР QX") << true << 0;
        QTest::newRow("no link") << false << qint32(0x12345678) << QStringLiteral("НУЖНА НАСТРОЙКА.") << true << 1;
    }
    void sessionBinding()
    {
        QFETCH(bool, open);
        QFETCH(qint32, netAddr);
        QFETCH(QString, text);
        QFETCH(bool, listWanted);
        QFETCH(int, pauses);
        ConsoleState::Settings().period = 250;
        ConsoleState::Settings().priority = 5;
        m_link->SetConnected(open);
        m_link->SetNetAddrValue(netAddr);
        bool wanted = false;
        m_dev->OnDeviceListWanted = [&wanted] { wanted = true; };
        m_dev->StartSession();
        QCOMPARE(m_dev->DisplayText(), text);
        QCOMPARE(wanted, listWanted);
        QCOMPARE(m_link->PollSuspendCount(), pauses);
        QCOMPARE(m_link->pollInterval, 250u);
        QCOMPARE(m_link->pollPriority, 5);
        QCOMPARE(m_link->RunPollStep(), open);
        QCOMPARE(m_dev->steps, open ? 1 : 0);
        if (open)
            QCOMPARE(MeterAddress, quint32(netAddr));
    }
};

QTEST_GUILESS_MAIN(TestConsoleQX7Device)
#include "test_console_qx7_device.moc"
