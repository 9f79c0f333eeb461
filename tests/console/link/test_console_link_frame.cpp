// The broker envelope as the console sends it, the time-out limit, the model list and
// the device window of each family.
#include <QtTest>

#include "common/BrokerEnvelope.h"
#include "console/link/ConnectLink.h"
#include "console/link/DeviceModels.h"

namespace {

struct StubWindow : TDeviceWindow
{
    void StartSession() override {}
    bool IsAnswerValid() override { return false; }
    void AnswerFinished() override {}
    void SearchMeter() override {}
    void ShowDisplayText(const QString &) override {}
};

} // namespace

class TestConsoleLinkFrame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The console's envelopes: 28 bytes for a 16-byte frame, at most 2049 bytes.
    void brokerEnvelope()
    {
        const QByteArray payload = QByteArray::fromHex("78563412" "00000000000000000000" "0814");
        const int max = ConnectFrm::MaxPayload();
        QCOMPARE(max, 2037);
        const QByteArray env = broker::build(1234, broker::PortRS485, 2, payload, max);
        QCOMPARE(env.size(), 28);
        QCOMPARE(env.left(10).toHex(' '), QByteArray("01 41 d2 04 00 00 10 00 00 02"));
        QCOMPARE(env.mid(10, 16), payload);
        QCOMPARE(ConnectFrm::CRC16(env, int(env.size())), quint16(0));
        QCOMPARE(broker::envelopeLength(env.left(7), max), 0);
        QCOMPARE(broker::envelopeLength(env.left(8), max), 28);
        // A stated length that no envelope buffer holds.
        QByteArray huge = env;
        huge[6] = char(0xF6);
        huge[7] = char(0x07);   // 2038
        QCOMPARE(broker::envelopeLength(huge, max), -1);
        QVERIFY(broker::build(1, 0, 0, QByteArray(2038, 'x'), max).isEmpty());
        QCOMPARE(broker::build(1, 0, 0xFF, QByteArray(2037, 'x'), max).size(), ConnectFrm::EnvelopeSize);
        QByteArray notFound = broker::build(1234, 0, 2, QByteArray(), max);
        notFound[1] = char(0xC1);
        QVERIFY(broker::isNotFound(notFound));
        QVERIFY(!broker::isNotFound(env));
        // CalcCRC16 writes what CRC16 computes, low byte first.
        QByteArray copy = env.left(26);
        ConnectFrm::CalcCRC16(copy, 26);
        QCOMPARE(copy, env);
    }

    void timeoutClamp()
    {
        QCOMPARE(ConnectFrm::ClampTimeout(1500), 1500);
        QCOMPARE(ConnectFrm::ClampTimeout(65335), 65335);
        QCOMPARE(ConnectFrm::ClampTimeout(100000), 65335);
        QCOMPARE(ConnectFrm::ClampTimeout(-5), 0);
    }

    void modelChoice_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("family");
        QTest::newRow("QX-7-1") << 0 << int(TDeviceFamily::QX7);
        QTest::newRow("DR-7") << 7 << int(TDeviceFamily::QX7);
        QTest::newRow("QX-9") << 8 << int(TDeviceFamily::Another);
        QTest::newRow("QX-7M") << 9 << int(TDeviceFamily::QX7M);
        QTest::newRow("QX-7M(погр)") << 25 << int(TDeviceFamily::QX7M);
        QTest::newRow("NODX5") << 41 << int(TDeviceFamily::Another);
        QTest::newRow("NODX5.3") << 42 << int(TDeviceFamily::Another);
        QTest::newRow("negative") << -1 << int(TDeviceFamily::Another);
    }
    void modelChoice()
    {
        QFETCH(int, model);
        QFETCH(int, family);
        QCOMPARE(int(ConnectFrm::DeviceFamilyOf(model)), family);
    }

    // One window a family, found by the model it serves; the windows in the order
    // of their families, whatever the order they were registered in.
    void deviceWindowRegistry()
    {
        StubWindow qx7, qx7m, other, later;
        TConnectLink link;
        link.RegisterDeviceWindow(TDeviceFamily::Another, &other);
        link.RegisterDeviceWindow(TDeviceFamily::QX7M, &qx7m);
        link.RegisterDeviceWindow(TDeviceFamily::QX7, &qx7);
        QCOMPARE(link.DeviceWindows(), (QList<TDeviceWindow *>{&qx7, &qx7m, &other}));
        QCOMPARE(link.DeviceWindowFor(ConnectFrm::ModelQX7MLoss), static_cast<TDeviceWindow *>(&qx7m));
        QCOMPARE(link.DeviceWindowFor(ConnectFrm::ModelVist), static_cast<TDeviceWindow *>(&other));
        // nullptr takes a family's window away; a later window replaces the earlier one
        link.RegisterDeviceWindow(TDeviceFamily::QX7M, nullptr);
        link.RegisterDeviceWindow(TDeviceFamily::Another, &later);
        QCOMPARE(link.DeviceWindowFor(ConnectFrm::ModelQX7M), static_cast<TDeviceWindow *>(nullptr));
        QCOMPARE(link.DeviceWindows(), (QList<TDeviceWindow *>{&qx7, &later}));
    }

    // ModelCount names; none outside the list.
    void modelNames()
    {
        QCOMPARE(ConnectFrm::ModelNames().size(), ConnectFrm::ModelCount);
        QCOMPARE(ConnectFrm::ModelName(6), QStringLiteral("QX-7-6И"));
        QCOMPARE(ConnectFrm::ModelName(25), QStringLiteral("QX-7M(погр)"));
        QCOMPARE(ConnectFrm::ModelName(42), QStringLiteral("NODX5.3"));
        QCOMPARE(ConnectFrm::ModelName(ConnectFrm::ModelCount), QString());
        QCOMPARE(ConnectFrm::ModelName(-1), QString());
    }
};

QTEST_GUILESS_MAIN(TestConsoleLinkFrame)
#include "test_console_link_frame.moc"
