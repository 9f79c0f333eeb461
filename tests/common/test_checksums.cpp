// The frames' checksums (CRC-16/MODBUS, the QX-7 family's check word) and a meter
// number to BCD and back.
#include <QtTest>
#include "common/Bcd.h"
#include "common/Checksums.h"

// Feeds fixed bytes to the two checksums and meter numbers to the BCD converter, comparing each
// result with a value written out by hand. The slots ending in _data fill tables that Qt Test
// passes row by row to the slot of the same name, so a new case is a new row.
class TestChecksums : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void crc16Modbus_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // With no bytes to process, the CRC keeps its starting value.
        QTest::newRow("empty") << QByteArray() << 0xFFFF;
        QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
        QTest::newRow("modbus read") << QByteArray::fromHex("010300000001") << 0x0A84;
    }
    void crc16Modbus()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(common::crc16Modbus(reinterpret_cast<const quint8 *>(data.constData()), data.size())), crc);
    }
    void qx7CheckWord()
    {
        // The sum's low byte goes in the high half and the XOR in the low half: 0x17 and 0x0B give
        // 0x170B.
        const QByteArray f = QByteArray::fromHex("78563412000102");
        // XOR: 78^56^34^12^00^01^02 = 0x0B; sum: 0x78+0x56+0x34+0x12+0+1+2 = 0x117 -> 0x17
        QCOMPARE(int(common::qx7CheckWord(reinterpret_cast<const quint8 *>(f.constData()), f.size())), 0x170B);
    }
    void numberToBcd4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        QTest::newRow("eight digits") << "12345678" << QByteArray::fromHex("78563412");
        // The lowest digit pair comes first, and missing digits become zeros behind it.
        QTest::newRow("short") << "42" << QByteArray::fromHex("42000000");
        QTest::newRow("blanks") << " 1 " << QByteArray::fromHex("01000000");
        QTest::newRow("letter") << "12a" << QByteArray();
        QTest::newRow("nine digits") << "123456789" << QByteArray();
        QTest::newRow("empty") << "" << QByteArray();
    }
    void numberToBcd4()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        const auto r = common::numberToBcd4(text);
        // A refused number has no value, so return before r is dereferenced.
        if (bytes.isEmpty()) {
            QVERIFY(!r.has_value());
            return;
        }
        QVERIFY(r.has_value());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(r->data()), 4), bytes);
        // Reading back always gives eight digits, so "42" returns as "00000042".
        QCOMPARE(common::bcd4ToText(r->data()), text.trimmed().rightJustified(8, QLatin1Char('0')));
    }
};

QTEST_GUILESS_MAIN(TestChecksums)
#include "test_checksums.moc"
