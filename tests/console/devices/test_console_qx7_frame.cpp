// Request frames, command blocks, clock block and answer test of the older QX-7.
#include <QtTest>

#include "console/devices/QX7_Frm_Proto.h"

using namespace QX7_Frm;

// Expected bytes are compared with what the protocol's builders, its answer test and its field
// readers return, with no link and no state kept between tests. Qt Test runs a method once for
// each row that its _data twin adds. The identify rows give their check words as literal bytes,
// while the ЛУФ point row and the made-up answers call CalcCheckWord themselves. Those rows
// therefore rely on the identify rows to pin that function.
class TestConsoleQX7Frame : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestFrame_data()
    {
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("luf");
        QTest::addColumn<QByteArray>("frame");
        // The address travels low byte first, so 0x12345678 leaves as 78 56 34 12. Ten block bytes
        // and a two-byte check word bring the frame to 16 bytes.
        QTest::newRow("identify to QRST") << BroadcastAddress << CommandBlock({cmdIdentify}) << false
                                          << QByteArray::fromHex("51525354" "00000000000000000000" "044A");
        QTest::newRow("identify to 12345678") << 0x12345678u << CommandBlock({cmdIdentify}) << false
                                              << QByteArray::fromHex("78563412" "00000000000000000000" "0814");
        // The byte 31, the character "1", follows the address and pushes the block back by one, so
        // nine block bytes fit before the check word.
        QTest::newRow("identify ЛУФ") << 0x12345678u << CommandBlock({cmdIdentify}) << true
                                      << QByteArray::fromHex("78563412" "31" "000000000000000000" "3945");
        // In ЛУФ mode the tenth byte of the block (here the last byte of Ge) is not sent.
        const QByteArray point = WritePointBlock(3, 1.0f, -2.0f);
        // -2.0f is stored as 00 00 00 C0, so the byte left out here is C0. Being nonzero, it would
        // show up in the frame if it were sent.
        QByteArray luf = QByteArray::fromHex("78563412") + "1" + point.left(9);
        // The check word covers 14 bytes, here 4 of address, the "1" and 9 of the block, and is
        // appended low byte first.
        const quint16 w = CalcCheckWord(luf, 14);
        luf.append(char(w & 0xFF)).append(char(w >> 8));
        QTest::newRow("write point ЛУФ") << 0x12345678u << point << true << luf;
    }
    void requestFrame()
    {
        QFETCH(quint32, address);
        QFETCH(QByteArray, block);
        QFETCH(bool, luf);
        QFETCH(QByteArray, frame);
        QCOMPARE(BuildFrame(address, block, luf).toHex(' '), frame.toHex(' '));
    }

    void commandBlocks()
    {
        // Parameters below 32 are bytes (nearest integer, low 8 bits), from 32 single floats.
        QCOMPARE(WriteParamBlock(28, 258.6).toHex(), QByteArray("0a1c0103000000000000"));
        // The third byte is the value's size, 4 for a float and 1 for a byte parameter. 1.5f is
        // 3FC00000 and goes low byte first as 00 00 C0 3F.
        QCOMPARE(WriteParamBlock(40, 1.5).toHex(), QByteArray("0a28040000c03f000000"));
        QCOMPARE(ReadParamBlock(0).toHex(), QByteArray("0e000100000000000000"));
        QCOMPARE(ReadParamBlock(32).toHex(), QByteArray("0e200400000000000000"));
        // A point block has no size byte: code, point number and two floats fill the ten bytes
        // exactly.
        QCOMPARE(WritePointBlock(1, 1.0f, 2.0f).toHex(), QByteArray("2a010000803f00000040"));
        QCOMPARE(KeyBlock(keyEnter).toHex(), QByteArray("050c0000000000000000"));
        QCOMPARE(ExtVersionBlock().toHex(), QByteArray("7c010000000000000000"));
        // A block is ten bytes whatever it is given: short lists are padded with zeros, and twelve
        // bytes are cut.
        QCOMPARE(CommandBlock(QByteArray(12, '\x01')).size(), 10);
    }

    // The block holds the given time plus one second as decimal digits in hex, in the order day,
    // month, year, hour, minute, second: 23:05:08 becomes 23 05 09.
    void clockBlock_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("second carries into minute")
            << QDateTime(QDate(2024, 3, 15), QTime(10, 20, 59)) << QByteArray::fromHex("26000015032410210000");
        // A carry here would have to change the hour and perhaps the date, so 59:59 is sent
        // unchanged.
        QTest::newRow("end of hour stays")
            << QDateTime(QDate(2024, 3, 15), QTime(10, 59, 59)) << QByteArray::fromHex("26000015032410595900");
        QTest::newRow("plain second")
            << QDateTime(QDate(2009, 12, 31), QTime(23, 5, 8)) << QByteArray::fromHex("26000031120923050900");
    }
    void clockBlock()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, block);
        QCOMPARE(ClockBlock(now).toHex(' '), block.toHex(' '));
    }

    // The answer test; the requests go to "QRST" unless a row names the meter. An
    // answer is whole by its framing alone (so the link can tell where another
    // request's answer ends), and complete when it is also the request's own.
    void answerComplete_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("rxCount");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("complete");
        // The default sender 0x51 is not the "QRST" address, so the accepted rows also show that a
        // broadcast request takes an answer from a different address.
        auto frame = [](int n, quint8 echo, quint32 from = 0x51) {
            QByteArray a(n, '\0');
            for (int i = 0; i < 4; ++i)
                a[i] = char(from >> (8 * i));
            a[4] = char(echo);
            a[5] = '1';
            // This comes after the other bytes are set, since the check word covers them.
            const quint16 w = CalcCheckWord(a, n - 2);
            a[n - 2] = char(w & 0xFF);
            a[n - 1] = char(w >> 8);
            return a;
        };
        const quint32 qrst = BroadcastAddress;
        QTest::newRow("16 bytes") << frame(16, 0x09) << 16 << qrst << true << true;
        QTest::newRow("32 bytes") << frame(32, 0x09) << 32 << qrst << true << true;
        QTest::newRow("72 bytes") << frame(72, 0x09) << 72 << qrst << true << true;
        QTest::newRow("other echo") << frame(16, 0x0A) << 16 << qrst << true << false;
        QTest::newRow("status in place of echo") << frame(16, 0xFF) << 16 << qrst << true << false;
        // The check word is right here; the length alone makes the answer fail.
        QTest::newRow("20 bytes") << frame(20, 0x09) << 20 << qrst << false << false;
        QByteArray bad = frame(16, 0x09);
        bad[7] = 'x';
        QTest::newRow("check word wrong") << bad << 16 << qrst << false << false;
        // Sixteen is an allowed length, so the check word has to reveal that 16 more bytes are
        // due.
        QTest::newRow("first piece only") << frame(32, 0x09).left(16) << 16 << qrst << false << false;
        // A count beyond what is there is never read.
        QTest::newRow("count beyond bytes") << frame(16, 0x09).left(10) << 16 << qrst << false << false;
        // The meter asked answers with its address; another meter's answer is none.
        QTest::newRow("the meter asked") << frame(16, 0x09, 0x12345678) << 16 << 0x12345678u << true << true;
        QTest::newRow("another meter") << frame(16, 0x09, 0x12345679) << 16 << 0x12345678u << true << false;
    }
    void answerComplete()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, rxCount);
        QFETCH(quint32, to);
        QFETCH(bool, whole);
        QFETCH(bool, complete);
        // The request carries code 0x09, the echo that the complete rows answer with.
        const QByteArray request = BuildFrame(to, CommandBlock({cmdVersion}), false);
        QCOMPARE(IsAnswerComplete(answer, rxCount, request), complete);
        QCOMPARE(IsAnswerWhole(answer, rxCount), whole);
    }

    void answerFields()
    {
        const QByteArray a = QByteArray::fromHex("00000000007856341200000000803f");
        QCOMPARE(AnswerU32(a, 5), 0x12345678u);
        QCOMPARE(AnswerU16(a, 5), quint16(0x5678));
        QCOMPARE(AnswerSingle(a, 11), 1.0f);
        // The array has 15 bytes and offset 13 leaves two of the four needed; the result is 0, not
        // a value made of the two.
        QCOMPARE(AnswerU32(a, 13), 0u);   // past the end
    }
};

QTEST_GUILESS_MAIN(TestConsoleQX7Frame)
#include "test_console_qx7_frame.moc"
