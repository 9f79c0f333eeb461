// The meter frame, the broker envelope, the identification of each device kind and
// the command routines' frames and refusals, against the emulator.
#include "LinkFixture.h"

#include "common/SysUtils.h"
#include "emulator/EmuArchive.h"

using namespace linktest;
using Connection::RxBuf;
using Connection::TxFrame;

namespace {

// Stands in for a search: it sets the device flag and address directly, so no identify frame goes
// out and the emulator's frame counts start from the test's own first request. Only four bytes are
// copied, lowest digits first: "\x78\x56\x34\x12" is meter 12345678.
void identified(const char *addr)
{
    Prot_::DevQX7M = true;
    std::memcpy(Prot_::DevAddr, addr, 4);
}

} // namespace

// The device flags, address and link settings are globals of Prot_ and Connection, which the tests
// set and read directly; most tests start a Rig of their own with an emulated meter behind it. In
// both buffers the meter frame begins at byte 10, so frame byte i is TxFrame[10 + i] or RxBuf[10 +
// i]. Byte 4, the command in a request and the status in an answer, is therefore index 14.
class TestProtFrames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so flags,
    // time-outs and attempt counts set by one row do not reach the next.
    void init() { resetProgram(); }

    // Two decimal digits go to a byte, the lowest pair first, with zeros above: "1" gives 01 00 00
    // 00. Of nine digits the last eight count, so the leading 9 of 912345678 is lost without an
    // error.
    void numberToBcd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bcd"); // empty: conversion error
        QTest::newRow("12345678") << QStringLiteral("12345678") << QByteArray::fromHex("78563412");
        QTest::newRow("1") << QStringLiteral("1") << QByteArray::fromHex("01000000");
        QTest::newRow("blanks") << QStringLiteral(" 00000042 ") << QByteArray::fromHex("42000000");
        QTest::newRow("ninth digit dropped") << QStringLiteral("912345678") << QByteArray::fromHex("78563412");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("letters") << QStringLiteral("12a4") << QByteArray();
        QTest::newRow("negative") << QStringLiteral("-5") << QByteArray();
    }
    void numberToBcd()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bcd);
        // Filled with 0xAA so that a byte the conversion leaves unwritten shows: the row "1" needs
        // real zeros in the upper three.
        quint8 out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        bool threw = false;
        try {
            Prot_::NumberToBCD(text, out);
        } catch (const common::EConvertError &) {
            threw = true;
        }
        // An empty expected value marks a row that must throw; the output bytes are not looked at
        // then.
        QCOMPARE(threw, bcd.isEmpty());
        if (!threw)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 4), bcd);
    }

    // Unlike the meter number, the id is converted to binary, low byte first: 305419896 is
    // 0x12345678 and gives 78 56 34 12. The range is the full unsigned 32 bits, so 4294967295 must
    // not be refused as a signed overflow. An empty result again means a conversion error.
    void idToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("id");
        QTest::newRow("0") << QStringLiteral("0") << QByteArray::fromHex("00000000");
        QTest::newRow("305419896") << QStringLiteral("305419896") << QByteArray::fromHex("78563412");
        QTest::newRow("above signed range") << QStringLiteral("4294967295") << QByteArray::fromHex("ffffffff");
        QTest::newRow("no number") << QStringLiteral("x1") << QByteArray();
    }
    void idToBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, id);
        quint8 out[4] = {};
        bool threw = false;
        try {
            Connection::IdToBytes(text, out);
        } catch (const common::EConvertError &) {
            threw = true;
        }
        QCOMPARE(threw, id.isEmpty());
        if (!threw)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(out), 4), id);
    }

    // Frames with their check words worked out by hand (XOR, then the sum modulo 256,
    // of every byte before them): the last two bytes of each frame here.
    void checkWordAndCrc_data()
    {
        QTest::addColumn<QByteArray>("frame");
        // Worked through: the fourteen 0x10 parts cancel in the XOR and 0 to 0x0D leave 01; the
        // sum is 14 * 16 + 91 = 315 = 0x13B, so 3B. The XOR byte itself is not part of the sum.
        QTest::newRow("bytes 10..1D") << QByteArray::fromHex("101112131415161718191a1b1c1d" "013b");
        QTest::newRow("identification of 51525354") << QByteArray::fromHex("5152535400000000000000000000" "044a");
        // 14 * 255 = 3570 = 0xDF2, so only F2 is kept, while an even count of equal bytes leaves
        // an XOR of 0.
        QTest::newRow("sum wraps, XOR cancels") << QByteArray::fromHex("ffffffffffffffffffffffffffff" "00f2");
        QTest::newRow("one byte") << QByteArray::fromHex("a5" "a5a5");
        QTest::newRow("31 bytes") << QByteArray::fromHex("7856341203000000000000000000000000000000000000000000000000" "0b17");
    }
    void checkWordAndCrc()
    {
        QFETCH(QByteArray, frame);
        const int n = int(frame.size());
        // The ten bytes in front of the frame are where the broker envelope's head goes;
        // SetCheckSum and TestCheckSum count their length from byte 10, not from the start of the
        // buffer.
        quint8 *f = TxFrame + 10;
        std::memcpy(f, frame.constData(), size_t(n - 2));
        // 0xEE occurs in none of the expected check words, so a byte that SetCheckSum fails to
        // write cannot pass by chance.
        f[n - 2] = f[n - 1] = 0xEE;
        Prot_::SetCheckSum(n);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(f), n).toHex(), frame.toHex());

        std::memcpy(RxBuf + 10, frame.constData(), size_t(n));
        QVERIFY(Prot_::TestCheckSum(n));
        // For the three-byte frame n / 2 is 1, the XOR byte, so that row damages the word; the
        // longer frames have a data byte changed.
        RxBuf[10 + n / 2] ^= 1;   // one bit of the data or of the word itself
        QVERIFY(!Prot_::TestCheckSum(n));
        // A length that is zero, negative or beyond the frame has to give false, even though a
        // good frame was in the buffer a moment ago.
        QVERIFY(!Prot_::TestCheckSum(0));
        QVERIFY(!Prot_::TestCheckSum(-12));
        QVERIFY(!Prot_::TestCheckSum(200));

        // The digits 1 to 9 are the usual check string for CRC-16/MODBUS, whose result is 0x4B37.
        // CalcCRC16 appends it low byte first right behind the data, so the array needs two bytes
        // more than the nine it is given.
        quint8 data[11] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
        Prot_::CalcCRC16(data, 9);
        QCOMPARE(data[9], quint8(0x37));
        QCOMPARE(data[10], quint8(0x4B));
    }

    void brokerEnvelope()
    {
        emu::Options o;
        // Four different bytes make the byte order visible: the id goes out as 04 03 02 01 in
        // bytes 2 to 5 of the envelope.
        o.nodxId = 0x01020304;
        Rig rig(Broker, o);
        QVERIFY(rig.ok());
        // The expected envelope has zeros in frame bytes 4 to 13, and a request can carry bytes
        // left in TxFrame by earlier ones.
        clearTxFrame();
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        // The 28 bytes on the wire: head with length 16, the frame, CRC-16/MODBUS.
        QCOMPARE(rig.emulator->stats().lastEnvelope.toHex(),
                 QByteArray("014104030201100000025152535400000000000000000000044a5fdf"));
        // 10 bytes of head, the 16-byte frame and 2 bytes of CRC; the answer to an identify has
        // the same size.
        QCOMPARE(Connection::WaitCount, 28u);
        QCOMPARE(Connection::RecvCount, 28);
        // The answer envelope lies from byte 0, the frame again from byte 10.
        QCOMPARE(RxBuf[0], quint8(0x01));
        QCOMPARE(RxBuf[6], quint8(16));
        // The request went to the address 51 52 53 54, but the answer begins with the meter's own,
        // which is how its number is learnt.
        QCOMPARE(rxFrame(4), QByteArray::fromHex("78563412"));
    }

    // Each row pairs the device that is really there with the type being searched for. An EVK is
    // found under the QX-7M type, and the older models, whatever their oldType, under QX-7. Pairs
    // that do not match must end as not found.
    void identifiesEachKind_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("oldType");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<bool>("byNumber");
        QTest::addColumn<QString>("expect"); // "qx7m", "old", "upd" or "" (not found)
        const int qx7m = int(emu::Model::QX7M), evk = int(emu::Model::EVK);
        const int old = int(emu::Model::OldQX7), upd = int(emu::Model::UPD);
        QTest::newRow("QX-7M") << qx7m << 0 << Prot_::TypeQX7M << false << "qx7m";
        QTest::newRow("EVK") << evk << 0 << Prot_::TypeQX7M << false << "qx7m";
        QTest::newRow("old as QX-7") << old << 3 << Prot_::TypeQX7 << false << "old";
        QTest::newRow("old by number") << old << 131 << Prot_::TypeQX7 << true << "old";
        QTest::newRow("DR-7") << old << 20 << Prot_::TypeQX7 << false << "old";
        // The older meter's 32-byte answer does not pass as a 16-byte one.
        QTest::newRow("old asked as QX-7M") << old << 3 << Prot_::TypeQX7M << false << "";
        QTest::newRow("QX-7M asked as QX-7") << qx7m << 0 << Prot_::TypeQX7 << false << "";
        QTest::newRow("UPD") << upd << 0 << Prot_::TypeUPD << false << "upd";
        QTest::newRow("UPD by number") << upd << 0 << Prot_::TypeUPD << true << "upd";
    }
    void identifiesEachKind()
    {
        QFETCH(int, model);
        QFETCH(int, oldType);
        QFETCH(QString, typeName);
        QFETCH(bool, byNumber);
        QFETCH(QString, expect);
        emu::Options o;
        o.model = emu::Model(model);
        o.oldType = oldType;
        o.number = QStringLiteral("00001234");
        o.updCapacity = 32;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        // A short time-out, since the rows that find nothing have no acceptable answer to wait
        // for.
        Connection::DelAnswer = 100;
        clearTxFrame();
        // TxFrame[14] is the command byte. The UPD rows leave 0x7F there beforehand, and the
        // search by number must replace it with 0, as the check of lastRequest[4] below demands.
        if (typeName == Prot_::TypeUPD)
            TxFrame[14] = 0x7F;
        const bool found = byNumber ? Prot_::FindDeviceByNumber(QStringLiteral("1234"), typeName)
                                    : Prot_::FindDevice(typeName);
        QCOMPARE(found, !expect.isEmpty());
        // At most one of the three flags may be set, and after a failed search none is. An EVK
        // counts as DevQX7M here.
        QCOMPARE(Prot_::DevQX7M, expect == QLatin1String("qx7m"));
        QCOMPARE(Prot_::DevOldQX7, expect == QLatin1String("old"));
        QCOMPARE(Prot_::DevUPD, expect == QLatin1String("upd"));
        if (!found)
            return;
        // "1234" and "00001234" name the same meter: the missing leading digits become zero bytes
        // at the end of the address.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray::fromHex("34120000"));
        if (byNumber)
            QCOMPARE(rig.emulator->stats().lastRequest[4], char(0)); // the plain identify for every type
        if (expect == QLatin1String("old")) {
            QCOMPARE(Prot_::OldMeterType, oldType);
            QVERIFY(Prot_::ReadIdent());
            QCOMPARE(rig.emulator->stats().lastRequest[4], char(0x09));
            QCOMPARE(rxFrame(16).mid(5, 5), QByteArray("03.05"));
        } else if (expect == QLatin1String("upd")) {
            // The identification answer is still in RxBuf, and its byte 13 holds the capacity
            // bits; for the 32 sectors set above they must decode back to 32. Any other request in
            // between would overwrite them.
            QCOMPARE(Prot_::UpdCapacityFromBits(RxBuf[10 + 13]), 32);
        } else {
            // An EVK and a QX-7M share the flag and the answer length; the character '2' in frame
            // byte 6 tells them apart.
            QCOMPARE(RxBuf[10 + 6] == quint8('2'), model == int(emu::Model::EVK));
        }
    }

    void updCapacityBits_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("sectors");
        QTest::newRow("0x40") << 0x40 << 64;
        QTest::newRow("0x28") << 0x28 << 32;
        QTest::newRow("0x18") << 0x18 << 16;
        QTest::newRow("0x08") << 0x08 << 8;
        // 0x87 sets exactly the bits that no other row uses (those make up 0x78), so they must be
        // ignored and the capacity comes out as 0.
        QTest::newRow("none") << 0x87 << 0;
    }
    void updCapacityBits()
    {
        QFETCH(int, bits);
        QFETCH(int, sectors);
        QCOMPARE(Prot_::UpdCapacityFromBits(quint8(bits)), sectors);
    }

    // The frame is the smallest of 16, 32 and 72 bytes that holds the head, the data and two check
    // bytes. A QX-7M write of 16 bytes needs 8 + 16 + 2 = 26, so 32; one of 62 needs exactly 72. A
    // UPD has its data one byte further on, so 21 bytes fill its 32-byte frame.
    void writeMem_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("frameLen");
        QTest::addColumn<int>("dataAt");
        QTest::addColumn<bool>("protect");
        const int qx7m = int(emu::Model::QX7M), evk = int(emu::Model::EVK), upd = int(emu::Model::UPD);
        QTest::newRow("QX-7M 16 bytes") << qx7m << 16 << 32 << 8 << false;
        QTest::newRow("QX-7M 1 byte") << qx7m << 1 << 16 << 8 << false;
        QTest::newRow("QX-7M 62 bytes") << qx7m << 62 << 72 << 8 << false;
        QTest::newRow("EVK 16 bytes") << evk << 16 << 32 << 8 << false;
        QTest::newRow("UPD 4 bytes") << upd << 4 << 16 << 9 << false;
        QTest::newRow("UPD 21 bytes") << upd << 21 << 32 << 9 << false;
        QTest::newRow("write-protected") << qx7m << 4 << 16 << 8 << true;
    }
    void writeMem()
    {
        QFETCH(int, model);
        QFETCH(int, n);
        QFETCH(int, frameLen);
        QFETCH(int, dataAt);
        QFETCH(bool, protect);
        emu::Options o;
        o.model = emu::Model(model);
        o.writeProtect = protect;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        Prot_::DevEVK = o.model == emu::Model::EVK;
        Prot_::DevUPD = o.model == emu::Model::UPD;
        // identified() has already set DevQX7M, which has to be taken back for a UPD. For an EVK
        // both flags stay set, and DevEVK then selects the other command codes.
        Prot_::DevQX7M = !Prot_::DevUPD;
        QByteArray data;
        for (int i = 0; i < n; ++i)
            data.append(char(0xA0 + i));
        const quint32 addr = 0x0030;
        // WriteMem takes the count first and the address second, while WriteFlashBuf takes the
        // offset first. The result is true for the write-protected meter too: it tells that an
        // answer came, not that the memory changed.
        QVERIFY(Prot_::WriteMem(n, addr, reinterpret_cast<const quint8 *>(data.constData())));
        const QByteArray sent = rig.emulator->stats().lastRequest;
        QCOMPARE(sent.size(), frameLen);
        QCOMPARE(sent.mid(dataAt, n), data);
        QVERIFY(emu::checkWordOk(sent));
        const quint8 cmd = Prot_::DevUPD ? 0x7F : Prot_::DevEVK ? 0x83 : 0x03;
        QCOMPARE(quint8(sent[4]), cmd);
        if (protect) {
            QCOMPARE(RxBuf[14], Prot_::StWriteProtected); // the caller reads the status
            return;
        }
        const QByteArray mem = Prot_::DevUPD ? rig.emulator->device().updMemory() : rig.emulator->device().memory();
        QCOMPARE(mem.mid(int(addr), n), data);
        // Read back through the matching read command.
        if (!Prot_::DevUPD) {
            QVERIFY(Prot_::ReadMem(n, addr));
            QCOMPARE(quint8(rig.emulator->stats().lastRequest[4]), quint8(Prot_::DevEVK ? 0x82 : 0x04));
            // Data read from memory starts at frame byte 5, right behind the status, and not at
            // byte 8 as in the write request.
            QCOMPARE(rxFrame(72).mid(5, n), data);
        }
    }

    // A refused call must return false before anything is sent. That is checked twice: Attempts is
    // still 0 after all of them, and the identify that follows is the first frame the emulator
    // counts.
    void refusals()
    {
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        quint8 buf[64] = {};
        float value = 0;
        // Nothing identified: the QX-7M and data-transfer commands refuse.
        QVERIFY(!Prot_::ReadArchState(0));
        QVERIFY(!Prot_::UpdSelectPage(0, 0));
        QVERIFY(!Prot_::UpdBufRead(16, 0));
        // The memory commands are not for the older meters, so they refuse although a device is
        // marked as identified.
        Prot_::DevOldQX7 = true;
        QVERIFY(!Prot_::WriteMem(4, 0, buf));
        QVERIFY(!Prot_::ReadMem(4, 0));
        Prot_::DevOldQX7 = false;
        Prot_::DevQX7M = true;
        // Lengths that do not fit a frame.
        QVERIFY(!Prot_::WriteMem(23, 0, buf));
        QVERIFY(!Prot_::WriteMem(63, 0, buf));
        QVERIFY(!Prot_::WriteMem(-1, 0, buf));
        // A flash buffer write has one more byte of head than a memory write, so its limit is 61:
        // 9 + 61 + 2 = 72.
        QVERIFY(!Prot_::WriteFlashBuf(0, 62, buf));
        QVERIFY(!Prot_::ReadParam(&value, 103, 30));
        QVERIFY(!Prot_::Request(80, 16));
        QVERIFY(!Prot_::Request(16, 75));
        QCOMPARE(Connection::Attempts, 0);
        // The first request that may go is answered: its frame is the first the meter got.
        QVERIFY(Prot_::FindDevice(Prot_::TypeQX7M));
        QCOMPARE(rig.emulator->stats().framesReceived, 1);
    }

    void brokerFullestFrame()
    {
        // A 72-byte frame makes the 84-byte envelope that fills the request area; a
        // longer one has no room for the envelope's CRC and is refused.
        Rig rig(Broker);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        // The limit holds in both directions: the first argument is the length sent, the second
        // the length expected. The envelope adds 12 bytes, so 72 gives the full 84.
        QVERIFY(!Prot_::Request(73, 16));
        QVERIFY(!Prot_::Request(16, 73));
        const int before = rig.emulator->stats().framesReceived;
        QByteArray data(61, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(0x30 + i);
        QVERIFY(Prot_::WriteFlashBuf(0, 61, reinterpret_cast<const quint8 *>(data.constData())));
        QCOMPARE(rig.emulator->stats().framesReceived, before + 1);   // the refused two never went
        QCOMPARE(rig.emulator->stats().lastEnvelope.size(), 84);
        QCOMPARE(rig.emulator->device().flashBuffer().left(61), data);
    }

    // The rows stand on both sides of each step in the answer's length, which follows from count +
    // 11: 5 gives 16, 6 gives 17 and so takes 32, 21 still gives 32, and 22 gives 33 and so takes
    // 72.
    void updBufReadLengths_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("expected");
        QTest::newRow("5") << 5 << 16;
        QTest::newRow("6") << 6 << 32;
        QTest::newRow("21") << 21 << 32;
        QTest::newRow("22") << 22 << 72;
        QTest::newRow("60") << 60 << 72;
    }
    void updBufReadLengths()
    {
        QFETCH(int, count);
        QFETCH(int, expected);
        emu::Options o;
        o.model = emu::Model::UPD;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        QByteArray page(528, '\0');
        // Steps of 7 modulo 256 repeat only after 256 bytes, so data taken from a slightly wrong
        // offset cannot match.
        for (int i = 0; i < page.size(); ++i)
            page[i] = char(i * 7);
        rig.emulator->device().setUpdPage(3, 9, page);
        Prot_::DevUPD = true;
        std::memcpy(Prot_::DevAddr, "\x78\x56\x34\x12", 4);
        // The read below takes its bytes from the device's buffer, so the page has to be selected
        // first.
        QVERIFY(Prot_::UpdSelectPage(3, 9));
        QVERIFY(Prot_::UpdBufRead(count, 15));
        QCOMPARE(Connection::RecvCount, expected);
        // Position 15 in the call above is byte 60 of the page: it counts in fours, unlike the
        // byte offset of ReadFlashBuf.
        QCOMPARE(rxFrame(expected).mid(8, count), page.mid(60, count));
    }

    void archiveRecordRepeats()
    {
        Rig rig(Tcp);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        Connection::DelAnswer = 100;
        // An index that holds no record: 0xFE ends at once.
        QVERIFY(!Prot_::ReadArchRecord(0, 1000, 0));
        QCOMPARE(rig.emulator->stats().framesReceived, 1);
        QCOMPARE(RxBuf[14], Prot_::StNoData);
        // 0xFF every time: ten requests, then false.
        rig.emulator->resetStats();
        // The count of -1 puts the status into every answer until the faults are reset, so only
        // ReadArchRecord's own limit ends the repeats.
        rig.emulator->faults().errorStatus = 0xFF;
        rig.emulator->faults().errorCount = -1;
        QVERIFY(!Prot_::ReadArchRecord(0, 0, 0));
        QCOMPARE(rig.emulator->stats().framesReceived, 10);
        // A good record head: date bytes first.
        rig.emulator->faults() = emu::Faults();
        QVERIFY(Prot_::ReadArchRecord(0, 0, 0));
        QCOMPARE(rxFrame(72).mid(5, 36), rig.emulator->device().archives().entry(0, 0)->left(36));
        // Archive 4 answers with a 16-byte frame where archive 0 has a 72-byte one, so the
        // expected length depends on the archive asked for.
        QVERIFY(Prot_::ReadArchRecord(4, 0, 0));
        QCOMPARE(Connection::RecvCount, 16);
    }

    void clockAndStatuses()
    {
        emu::Options o;
        o.hasTatm = false;
        o.clockStart = QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58));
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        const quint8 zeros[6] = {};
        QVERIFY(Prot_::Control(Prot_::CtlClock, zeros));
        // Day, month and year since 2000 as plain binary, not BCD: 1d 02 18 is 29, 2, 24.
        QCOMPARE(rxFrame(16).mid(6, 3), QByteArray::fromHex("1d0218"));
        // The same order as in the answer, day, month and year first: 1, 3, 25 is 1 March 2025.
        const quint8 set[6] = {1, 3, 25, 10, 20, 30};
        QVERIFY(Prot_::Control(Prot_::CtlSyncClock, set));
        QCOMPARE(rig.emulator->device().clock().date(), QDate(2025, 3, 1));
        QVERIFY(Prot_::Control(0, zeros));
        QCOMPARE(Connection::RecvCount, 32);
        // An absent parameter is a good answer with status 0xEF for the caller.
        QVERIFY(Prot_::ReadCurrent(0, 0, 21));
        QCOMPARE(RxBuf[14], Prot_::StAbsent);
        // The answer's length depends on the parameter: 32 bytes for 3, 16 for 7.
        QVERIFY(Prot_::ReadCurrent(0, 1, 3));
        QCOMPARE(Connection::RecvCount, 32);
        QVERIFY(Prot_::ReadCurrent(0, 1, 7));
        QCOMPARE(Connection::RecvCount, 16);
    }

    void flashPageRoundTrip()
    {
        emu::Options o;
        o.flashType = 4;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        QVERIFY(Prot_::TestStart());
        // Bits 3 to 5 of frame byte 5 hold the flash type given to the emulator above.
        QCOMPARE((RxBuf[15] >> 3) & 7, 4);
        // Taken before any write, as the reference for what the page held at first.
        const QByteArray page = rig.emulator->device().flashPage(7);
        // 0x53 loads the page into the meter's buffer and 0x83 further down stores the buffer
        // back. The load has to come first: the write changes 32 bytes only, and the rest of the
        // page keeps its content because the buffer already holds it.
        QVERIFY(Prot_::FlashPage(0x53, 7));
        QVERIFY(Prot_::ReadFlashBuf(256, 8));
        // Command 06, the offset 256 as 00 01 with the low byte first, then the count 8. An offset
        // above 255 is needed to show the byte order.
        QCOMPARE(rig.emulator->stats().lastRequest.mid(4, 7), QByteArray::fromHex("0600010800" "0000"));
        QCOMPARE(rxFrame(72).mid(9, 8), page.mid(256, 8));
        QVERIFY(Prot_::ReadFlashBuf(264, 0)); // a request for no bytes is still answered
        QByteArray zeros(32, '\0');
        QVERIFY(Prot_::WriteFlashBuf(32, 32, reinterpret_cast<const quint8 *>(zeros.constData())));
        QCOMPARE(rig.emulator->stats().lastRequest.size(), 72);
        QVERIFY(Prot_::FlashPage(0x83, 7));
        const QByteArray after = rig.emulator->device().flashPage(7);
        QCOMPARE(after.mid(32, 32), zeros);
        QCOMPARE(after.left(32), page.left(32));
    }

    void linkTestRequest_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("frames");
        for (LinkKind k : {Serial, Tcp, Broker})
            QTest::addRow("%s", kindName(k)) << k << 0 << true << 1;
        // On TCP one exchange decides; elsewhere Request tries NReq times.
        QTest::newRow("tcp 0xF1") << Tcp << 0xF1 << false << 1;
        QTest::newRow("tcp 0xFF") << Tcp << 0xFF << true << 1;
        QTest::newRow("serial 0xF1") << Serial << 0xF1 << false << 2;
    }
    void linkTestRequest()
    {
        QFETCH(LinkKind, kind);
        QFETCH(int, status);
        QFETCH(bool, good);
        QFETCH(int, frames);
        Rig rig(kind);
        QVERIFY(rig.ok());
        identified("\x78\x56\x34\x12");
        Connection::NReq = 2;
        rig.emulator->faults().errorStatus = quint8(status);
        rig.emulator->faults().errorCount = -1;
        // Frame bytes 5 to 13 get their own index as value. TestRequest sets the command 02 and
        // must leave them as they are, hence 02 05 06 up to 0d in the last check.
        for (int i = 5; i < 14; ++i)
            TxFrame[10 + i] = quint8(i); // kept from earlier requests
        // An answer with status 0xF1 counts as a failed test, one with 0xFF as a working link;
        // with NReq at 2 the serial row therefore sends two frames.
        QCOMPARE(Prot_::TestRequest(), good);
        QCOMPARE(rig.emulator->stats().framesReceived, frames);
        QCOMPARE(rig.emulator->stats().lastRequest.mid(4, 10).toHex(), QByteArray("0205060708090a0b0c0d"));
    }

    void updSectors()
    {
        emu::Options o;
        o.model = emu::Model::UPD;
        o.updCapacity = 8;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        Prot_::DevUPD = true;
        std::memcpy(Prot_::DevAddr, "\x78\x56\x34\x12", 4);
        rig.emulator->device().updMemory()[4 + 3] = char(0x12);
        QVERIFY(Prot_::ReadMem(1, 4 + 3));
        QCOMPARE(RxBuf[15], quint8(0x12));
        // Filled with 0xA5 first, so that the 0xFF of an erased page can only come from the
        // clearing.
        rig.emulator->device().setUpdPage(3, 0, QByteArray(528, char(0xA5)));
        QVERIFY(Prot_::UpdClearSector(3));
        QCOMPARE(rig.emulator->device().updPage(3, 0), QByteArray(528, char(0xFF)));
        const quint8 cleared = 0xFF;
        // The byte at 4 + 3 is rewritten by a separate call after the sector is cleared; this also
        // takes WriteMem through its UPD form with a single byte.
        QVERIFY(Prot_::WriteMem(1, 4 + 3, &cleared));
        QCOMPARE(rig.emulator->device().updMemory()[4 + 3], char(0xFF));
    }

    void oldMeterParameter()
    {
        emu::Options o;
        o.model = emu::Model::OldQX7;
        o.oldType = 20;
        o.medium = 2;
        Rig rig(Tcp, o);
        QVERIFY(rig.ok());
        Prot_::DevOldQX7 = true;
        std::memcpy(Prot_::DevAddr, "\x78\x56\x34\x12", 4);
        // A start value the meter does not return, so a call that leaves the variable alone is
        // noticed.
        float medium = -1;
        QVERIFY(Prot_::ReadParam(&medium, 103, 4));
        QCOMPARE(medium, 2.0f);
        // Command 0e, then 103 as 0x67 and 04: both numbers go out as single bytes in the order of
        // the call.
        QCOMPARE(rig.emulator->stats().lastRequest.mid(4, 3), QByteArray::fromHex("0e6704"));
    }
};

QTEST_MAIN(TestProtFrames)
#include "test_prot_frames.moc"
