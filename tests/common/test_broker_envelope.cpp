// The broker's envelope: built byte for byte with its head and CRC, refused over the
// payload limit or with a broken CRC, the not-found answer, and the rate indexes.
#include <QtTest>

#include "common/BrokerEnvelope.h"

// Envelopes written out by hand: head, payload, CRC-16/MODBUS low byte first.
class TestBrokerEnvelope : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void build_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("meter frame, RS485 at 9600")
            << quint32(0x12345678) << 0 << 2 << QByteArray::fromHex("0102030405")
            << QByteArray::fromHex("014178563412050000020102030405d228");
        QTest::newRow("empty payload, console port, no baud")
            << quint32(0) << 3 << 0xFF << QByteArray() << QByteArray::fromHex("014100000000000003ff5d21");
        QTest::newRow("16 bytes, highest id")
            << quint32(0xFFFFFFFF) << 1 << 4 << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
            << QByteArray::fromHex("0141ffffffff10000104000102030405060708090a0b0c0d0e0f6270");
    }
    void build()
    {
        QFETCH(quint32, id);
        QFETCH(int, port);
        QFETCH(int, baud);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, wire);
        const QByteArray env = broker::build(id, quint8(port), quint8(baud), payload);
        QCOMPARE(env.toHex(), wire.toHex());
        QCOMPARE(broker::envelopeLength(env), int(wire.size()));
        QVERIFY(broker::crcValid(reinterpret_cast<const quint8 *>(env.constData()), int(env.size())));
        QVERIFY(!broker::isNotFound(env));

        // The head and CRC written into a frame area give the same bytes.
        QByteArray area(wire.size(), '\0');
        auto *p = reinterpret_cast<quint8 *>(area.data());
        broker::writeHead(p, id, quint16(payload.size()), quint8(port), quint8(baud));
        std::copy(payload.cbegin(), payload.cend(), area.begin() + broker::HeadSize);
        broker::writeCrc(p, broker::HeadSize + int(payload.size()));
        QCOMPARE(area.toHex(), wire.toHex());
    }

    void refusals()
    {
        // A payload over the limit gives no envelope.
        QVERIFY(broker::build(1, 0, 2, QByteArray(73, 'x'), 72).isEmpty());
        QVERIFY(!broker::build(1, 0, 2, QByteArray(72, 'x'), 72).isEmpty());
        // Length: unknown until the length field is in; a stated length over the limit.
        QCOMPARE(broker::envelopeLength(QByteArray::fromHex("01410000000005")), 0);
        QCOMPARE(broker::envelopeLength(QByteArray::fromHex("0141000000004900"), 72), -1);
        QCOMPARE(broker::envelopeLength(QByteArray::fromHex("0141000000004800"), 72), 84);
        // A changed byte breaks the CRC; two bytes are no envelope.
        QByteArray env = QByteArray::fromHex("014178563412050000020102030405d228");
        env[11] = 0x22;
        QVERIFY(!broker::crcValid(reinterpret_cast<const quint8 *>(env.constData()), int(env.size())));
        QVERIFY(!broker::crcValid(reinterpret_cast<const quint8 *>(env.constData()), 1));
    }

    void notFoundAnswer()
    {
        QVERIFY(broker::isNotFound(QByteArray::fromHex("01c1000000000000000000ff")));
        QVERIFY(!broker::isNotFound(QByteArray::fromHex("01c10000000000000000ff")));  // 11 bytes
        QVERIFY(!broker::isNotFound(QByteArray::fromHex("0141000000000000000000ff")));
    }

    void baudIndexes()
    {
        const int rates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(broker::baudIndex(rates[i]), i);
        QCOMPARE(broker::baudIndex(1200), -1);
    }
};

QTEST_APPLESS_MAIN(TestBrokerEnvelope)
#include "test_broker_envelope.moc"
