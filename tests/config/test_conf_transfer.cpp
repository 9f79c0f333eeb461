// Configuration transfer with the meter without the window: the file name, the memory
// read into a file and the image written back against the emulator, the older meters'
// parameter table and dump lines, and the emulator's configuration memory.
#include "common/SysUtils.h"
#include "emulator/EmuCli.h"
#include "emulator/EmuConfig.h"
#include "emulator/EmuConfigCli.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"
#include "service/config/Conf_ParamQX7.h"
#include "service/config/Conf_Transfer.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/SlowMeter.h"
#include "tests/link/SpyFrames.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include "tests/link/TestFiles.h"

#include <QtTest>

#include <bit>
#include <cstring>

using namespace linktest;
using namespace testfiles;

namespace {

// The program's device record for the emulated meter.
void identifyAs(const emu::Options &o)
{
    // Prot_ holds the address and model flags as state shared by all requests, so a test sets them
    // after building its rig and before the first request.
    Prot_::NumberToBCD(o.number, Prot_::DevAddr);
    // An EVK sets both flags, so code that tests DevQX7M takes it for a QX-7M too; any other model
    // clears both, whatever the previous test left.
    Prot_::DevQX7M = o.model == emu::Model::QX7M || o.model == emu::Model::EVK;
    Prot_::DevEVK = o.model == emu::Model::EVK;
}

// Files of dir other than the names given (what a read left behind).
QStringList othersIn(const QString &dir, const QStringList &names)
{
    // An empty result means that nothing but the named files is in the directory. A name that is
    // missing there is not reported, so callers check the expected file themselves.
    QStringList out = QDir(dir).entryList(QDir::Files);
    for (const QString &n : names)
        out.removeAll(n);
    return out;
}

} // namespace

// Each slot with a _data partner runs once per row of it. Tests that need a meter build a Rig, set
// the device record with identifyAs, call the Conf functions, and then compare three things: the
// result code, the emulator's memory and the frames it received. Conf, Prot_ and Connection keep
// state outside the tests, so nothing may rely on what an earlier slot left there.
class TestConfTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and each data row, not once for the class.
    void init();
    void fileNameFromAddress_data();
    void fileNameFromAddress();
    void readGivesMemoryAndTrailer_data();
    void readGivesMemoryAndTrailer();
    void failedReadKeepsOlderFile_data();
    void failedReadKeepsOlderFile();
    void writeSendsFortyBlocks();
    void writeProtectedStopsAtFirstBlock();
    void clockStepSetsMeterClock();
    void oldMeterParamNumbers();
    void oldParamLines_data();
    void oldParamLines();
    void seededMemoryIsAConfiguration();
    void formulaCodesFollowTheImage();
    void confFileLoadedAndWrittenBack();
    void commandLineOptions();
    void slowMeterTransfer_data();
    void slowMeterTransfer();
};

void TestConfTransfer::init()
{
    // seededMemoryIsAConfiguration unpacks an image into Conf's shared tables; the reset keeps
    // that from reaching other tests.
    Conf::Reset();
    // oldParamLines sets the separator from its row, in one case to a comma, and the setting is
    // not local to the test.
    common::SetDecimalSeparator(QLatin1Char('.'));
}

void TestConfTransfer::fileNameFromAddress_data()
{
    QTest::addColumn<QByteArray>("addr");
    QTest::addColumn<QString>("name");
    // The address is stored lowest byte first, so 78 56 34 12 gives 12345678. The explicit length
    // 4 matters in the next rows, where a zero byte would otherwise end the array.
    QTest::newRow("12345678") << QByteArray("\x78\x56\x34\x12", 4) << "12345678.cfg";
    QTest::newRow("00000001") << QByteArray("\x01\x00\x00\x00", 4) << "00000001.cfg";
    // Read from the last byte: F0, 00, 0C, AB. Each byte gives two digits, so the zero of 0C is
    // kept.
    QTest::newRow("hex digits upper case") << QByteArray("\xab\x0c\x00\xf0", 4) << "F0000CAB.cfg";
}

void TestConfTransfer::fileNameFromAddress()
{
    QFETCH(QByteArray, addr);
    QFETCH(QString, name);
    // Only a pointer is passed, without a length, so the array must hold the full four address
    // bytes.
    QCOMPARE(Conf::MeterConfFileName(reinterpret_cast<const quint8 *>(addr.constData())), name);
}

void TestConfTransfer::readGivesMemoryAndTrailer_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("command");
    // The command byte of a memory read depends on the model; a read sent with the other command
    // would leave the filtered list in the test empty.
    QTest::newRow("QX-7M") << int(emu::Model::QX7M) << 0x04;
    QTest::newRow("ЭВК") << int(emu::Model::EVK) << 0x82;
}

void TestConfTransfer::readGivesMemoryAndTrailer()
{
    QFETCH(int, model);
    QFETCH(int, command);
    emu::Options o;
    o.model = emu::Model(model);
    o.seed = 7;
    Rig rig(Tcp, o);
    QVERIFY(rig.ok());
    identifyAs(o);
    // The spy is attached before the read, since it records only signals emitted after its
    // creation.
    QSignalSpy frames(rig.emulator.get(), &emu::MeterEmulator::frameReceived);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345678.cfg"));
    QList<int> progress;

    // The braces hold two callbacks: progress in percent, and a question whether to abort. The
    // second is empty here, so nothing interrupts the read.
    const auto r = Conf::ReadConfMemory(path, Conf::VersionTrailer(QStringLiteral("1.2")),
                                        {[&](int p) { progress << p; }, {}});
    QCOMPARE(r, Conf::TReadResult::Read);
    const QByteArray file = readAll(path);
    // 2512 bytes of memory and a trailer of 6.
    QCOMPARE(file.size(), 2518);
    QCOMPARE(file.left(2512), rig.emulator->device().memory().left(2512));
    // The three characters of the version are filled up with three blanks to the fixed six.
    QCOMPARE(file.mid(2512), QByteArray("1.2   "));

    const QList<QByteArray> reads = spyframes::withCommand(spyframes::framesOf(frames), quint8(command));
    // 2512 / 16 = 157 blocks. Comparing the unfiltered count as well shows that no other command
    // was sent and no block was asked for twice.
    QCOMPARE(reads.size(), 157);
    QCOMPARE(frames.size(), 157);
    for (int k = 0; k < reads.size(); ++k) {
        const QByteArray &f = reads[k];
        QCOMPARE(f.size(), 16);
        QCOMPARE(quint8(f[5]), quint8(16));
        // The block address takes four bytes, lowest first: block 17 is at 272 = 0x0110, so f[6]
        // is 0x10 and f[7] is 0x01. The top byte is widened to quint32 before its shift, as a
        // shift by 24 could reach the sign bit of an int.
        const quint32 addr = quint8(f[6]) | quint8(f[7]) << 8 | quint8(f[8]) << 16 | quint32(quint8(f[9])) << 24;
        QCOMPARE(addr, quint32(16 * k));
    }
    // One report for each block. The expected values below hold only with rounding to the nearest
    // percent; cutting off the fraction would give 99 and 49.
    QCOMPARE(progress.size(), 157);
    QCOMPARE(progress.first(), 0);
    QCOMPARE(progress.last(), 100);     // 2496 × 100 / 2503 = 99.72
    QCOMPARE(progress[78], 50);         // 1248 × 100 / 2503 = 49.86
    // A temporary file used during the read must be gone by now.
    QCOMPARE(othersIn(dir.path(), {QStringLiteral("12345678.cfg")}), QStringList());
}

void TestConfTransfer::failedReadKeepsOlderFile_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("link fails at block 60") << false;
    QTest::newRow("aborted at block 60") << true;
}

void TestConfTransfer::failedReadKeepsOlderFile()
{
    QFETCH(bool, abort);
    Rig rig(Tcp);
    QVERIFY(rig.ok());
    identifyAs(emu::Options());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345678.cfg"));
    // The older file has the size of a good one, so its content, not its length, shows whether it
    // was touched.
    const QByteArray older(2518, 'x');
    QVERIFY(writeAll(path, older));
    int frames = 0;
    // The counter serves both rows. In the link row the 60th request must already go unanswered;
    // in the abort row the meter keeps answering and only the callback below ends the read.
    connect(rig.emulator.get(), &emu::MeterEmulator::frameReceived, this, [&] {
        if (++frames == 60 && !abort)
            rig.emulator->faults().dropCount = -1;
    });
    // Sixty blocks cover 960 of the 2512 bytes, so the read ends with an incomplete image that
    // must not replace the file.
    const auto r = Conf::ReadConfMemory(path, "01.015", {{}, [&] { return abort && frames == 60; }});
    QCOMPARE(r, abort ? Conf::TReadResult::Aborted : Conf::TReadResult::LinkFailed);
    QCOMPARE(frames, 60);               // an abort stops before the next request
    QCOMPARE(readAll(path), older);
    QCOMPARE(othersIn(dir.path(), {QStringLiteral("12345678.cfg")}), QStringList());
}

void TestConfTransfer::writeSendsFortyBlocks()
{
    for (LinkKind kind : {Tcp, Broker}) {
        Rig rig(kind);
        QVERIFY(rig.ok());
        identifyAs(emu::Options());
        QSignalSpy frames(rig.emulator.get(), &emu::MeterEmulator::frameReceived);
        const QByteArray before = rig.emulator->device().memory();
        Conf::TConfImage image;
        // Neighbouring bytes differ, so shifted or exchanged neighbouring blocks show up: byte 20
        // is 265, stored as 9. The pattern repeats every 256 bytes, that is every 16 blocks, and
        // the address check below tells such blocks apart.
        for (int i = 0; i < 640; ++i)
            image[size_t(i)] = quint8(i * 13 + 5);
        QCOMPARE(Conf::WriteConfImage(image, {}), Conf::TWriteResult::Written);
        const QByteArray mem = rig.emulator->device().memory();
        QCOMPARE(mem.left(640), QByteArray(reinterpret_cast<const char *>(image.data()), 640));
        // The image covers the first 640 bytes of the memory; the rest must stay as it was.
        QCOMPARE(mem.mid(640), before.mid(640));
        // 640 / 16 = 40, with no repeats and no other requests.
        QCOMPARE(frames.size(), 40);
        for (int k = 0; k < 40; ++k) {
            const QByteArray f = frames[k].at(0).toByteArray();
            // 16 bytes more than a read request: the block's data travels in the frame.
            QCOMPARE(f.size(), 32);
            QCOMPARE(quint8(f[4]), quint8(0x03));
            QCOMPARE(quint8(f[5]), quint8(16));
            // Two address bytes are enough to compare, as the last block is at 624 = 0x0270.
            QCOMPARE(quint8(f[6]) | quint8(f[7]) << 8, 16 * k);
        }
    }
}

void TestConfTransfer::writeProtectedStopsAtFirstBlock()
{
    emu::Options o;
    o.writeProtect = true;
    Rig rig(Tcp, o);
    QVERIFY(rig.ok());
    identifyAs(o);
    QSignalSpy frames(rig.emulator.get(), &emu::MeterEmulator::frameReceived);
    const QByteArray before = rig.emulator->device().memory();
    QCOMPARE(Conf::WriteConfImage(Conf::ConfImageDefault, {}), Conf::TWriteResult::WriteProtected);
    // A refusal is final: the block is not sent again and the next one is not tried.
    QCOMPARE(frames.size(), 1);
    QCOMPARE(rig.emulator->device().memory(), before);

    // a request without an answer
    rig.emulator->faults().dropCount = -1;
    // Silence must be told apart from a refusal, even though the meter is still write-protected.
    QCOMPARE(Conf::WriteConfImage(Conf::ConfImageDefault, {}), Conf::TWriteResult::LinkFailed);
}

void TestConfTransfer::clockStepSetsMeterClock()
{
    Rig rig(Tcp);
    QVERIFY(rig.ok());
    identifyAs(emu::Options());
    QSignalSpy frames(rig.emulator.get(), &emu::MeterEmulator::frameReceived);
    const QDateTime t(QDate(2031, 12, 30), QTime(23, 58, 7));
    QVERIFY(Conf::SetMeterClock(t));
    const QByteArray f = frames.at(0).at(0).toByteArray();
    // From the command byte on: 0D 03, then day 30, month 12, year 31, hour 23, minute 58, second
    // 7, in plain binary and not BCD (30 is 0x1E). The six values all differ, so two exchanged
    // fields would be noticed.
    QCOMPARE(f.mid(4, 8), QByteArray("\x0d\x03\x1e\x0c\x1f\x17\x3a\x07", 8));
    // The comparison leaves two seconds either way for the time that passes between the set and
    // the check.
    QVERIFY(qAbs(rig.emulator->device().clock().secsTo(t)) <= 2);
    QVERIFY(Conf::RestartMeter());
    // The restart shares command 0D with the clock set and differs in the second byte. The
    // explicit length keeps the zeros in the expected array. Index 1 also shows that the clock set
    // took a single frame.
    QCOMPARE(frames.at(1).at(0).toByteArray().mid(4, 8), QByteArray("\x0d\x0d\0\0\0\0\0\0", 8));
    rig.emulator->faults().dropCount = -1;
    QVERIFY(!Conf::SetMeterClock(t));
}

void TestConfTransfer::oldMeterParamNumbers()
{
    // Type 20 has its own list: 5 single numbers and 101 to 150, 55 in all. The other types tested
    // share the second list: 0 to 6 and 26 to 116, 7 + 91 = 98.
    QList<int> dr7{0, 29, 30, 68, 70};
    for (int n = 101; n <= 150; ++n)
        dr7 << n;
    QList<int> others{0, 1, 2, 3, 4, 5, 6};
    for (int n = 26; n <= 116; ++n)
        others << n;
    for (int type : {20, 3}) {
        const QList<Conf::TOldParam> ps = Conf::OldMeterParams(type);
        QList<int> nums;
        for (const auto &p : ps) {
            nums << p.Num;
            // The number alone decides the length: below 32 the parameter is one byte, from 32 on
            // a four-byte float. The second list crosses this limit at 31 and 32.
            QCOMPARE(p.Len, p.Num < 32 ? 1 : 4);
        }
        // The order counts too, since the lists are compared element by element.
        QCOMPARE(nums, type == 20 ? dr7 : others);
    }
    QCOMPARE(Conf::OldMeterParams(20).size(), 55);
    QCOMPARE(Conf::OldMeterParams(0).size(), 98);
}

void TestConfTransfer::oldParamLines_data()
{
    QTest::addColumn<int>("num");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("bytes");
    // the digit 5, three blanks, the digit 7, thirteen blanks
    QTest::newRow("byte 5 = 7") << 5 << QByteArray(1, 7) << QChar('.') << QByteArray("5   7             \n\r") << "7"
                                << "7 ";
    // The byte is taken as unsigned, 255 and not -1. Number, three blanks and value are filled up
    // to 18 characters: 2 + 3 + 3 + 10.
    QTest::newRow("byte 255") << 29 << QByteArray(1, char(255)) << QChar('.') << QByteArray("29   255") + QByteArray(10, ' ') + "\n\r"
                              << "255" << "255 ";
    // 12.5f is 0x41480000; the bytes are shown in decimal, lowest first: 0 0 72 65.
    QTest::newRow("float 68") << 68 << floatBytes(12.5f) << QChar('.') << QByteArray("68   12.50") + QByteArray(8, ' ') + "\n\r"
                              << "12.50" << "0 0 72 65 ";
    // The separator changes the line and the value text, but not the bytes.
    QTest::newRow("float 116, comma") << 116 << floatBytes(-3.25f) << QChar(',')
                                      << QByteArray("116   -3,25") + QByteArray(7, ' ') + "\n\r" << "-3,25" << "0 0 80 192 ";
    // From 117 on the line is filled up to 13 characters instead of 18: 3 + 3 + 5 + 2.
    QTest::newRow("float 117: 13 characters") << 117 << floatBytes(12.5f) << QChar('.')
                                              << QByteArray("117   12.50  \n\r") << "12.50" << "0 0 72 65 ";
    // 15 characters against a width of 13: the line grows, and the value is neither cut nor
    // padded.
    QTest::newRow("float 150 longer than its column") << 150 << floatBytes(123456.78f) << QChar('.')
                                                      << QByteArray("150   123456.78\n\r") << "123456.78"
                                                      << "100 32 241 71 ";
    // The nearest float to 1e12 is 999999995904, and its digits are written out in full rather
    // than with an exponent.
    QTest::newRow("float 101 longer than 18") << 101 << floatBytes(1e12f) << QChar('.')
                                              << QByteArray("101   999999995904.00\n\r") << "999999995904.00"
                                              << "165 212 104 83 ";
}

void TestConfTransfer::oldParamLines()
{
    QFETCH(int, num);
    QFETCH(QByteArray, data);
    QFETCH(QChar, separator);
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    QFETCH(QString, bytes);
    common::SetDecimalSeparator(separator);
    const Conf::TOldParam p{num, num < 32 ? 1 : 4};
    QCOMPARE(Conf::OldParamLine(p, data), line);
    QCOMPARE(Conf::OldParamValueText(p, data), value);
    QCOMPARE(Conf::OldParamBytesText(p, data), bytes);
}

void TestConfTransfer::seededMemoryIsAConfiguration()
{
    for (quint32 seed : {1u, 2u, 99u}) {
        const QByteArray mem = emu::seededConfMemory(seed);
        QCOMPARE(mem.size(), 2512);
        // Unpacking fills the shared ConfQ, LufSlots and FirmwareVersion that the checks below
        // look at, so it has to come first in each pass.
        QVERIFY(Conf::UnPackFileConf(mem, QStringLiteral("seeded.cfg")));
        QCOMPARE(Conf::ConfQ[0].FormulaNo, 1);      // 1-1
        // Formulas are numbered through in groups of 16, so 2-2 is 16 + 2 = 18, while 1-16 is
        // still 16.
        QCOMPARE(Conf::ConfQ[1].FormulaNo, 18);     // 2-2
        QCOMPARE(Conf::ConfQ[2].FormulaNo, 16);     // 1-16
        QCOMPARE(Conf::ConfQ[3].FormulaNo, 0);
        for (int i = 0; i < 8; ++i) {
            QVERIFY(Conf::LufPresent(i));
            QCOMPARE(Conf::LufSlots[size_t(i)].SerialText.size(), 8);
            QVERIFY(Conf::LufSlots[size_t(i)].GMax > Conf::LufSlots[size_t(i)].GMin);
        }
        // supply, return and make-up of heat system 1 on slots 0, 1, 2
        QCOMPARE(Conf::ConfQ[0].GWord, 0x0820);
        QVERIFY(Conf::ConfQ[0].D > 0);
        // The memory comes without the six-byte trailer, so there is no version text to take and a
        // single blank stands in its place.
        QCOMPARE(Conf::FirmwareVersion, QStringLiteral(" "));
        // the seeds differ in the transducers' serials
        if (seed != 1)
            QVERIFY(mem.mid(32, 32) != emu::seededConfMemory(1).mid(32, 32));
    }
    // the emulator's default image is the program's built-in one
    const QByteArray d = emu::defaultConfImage();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(Conf::ConfImageDefault.data()), 640), d);
}

void TestConfTransfer::formulaCodesFollowTheImage()
{
    Rig rig(Tcp);
    QVERIFY(rig.ok());
    identifyAs(emu::Options());
    emu::Device &d = rig.emulator->device();
    // The formula codes lie 9 bytes apart from offset 160, so heat system index 3 has its code at
    // 187. It is changed directly in the memory, before the first request.
    d.memory()[160 + 9 * 3] = char(0x07);
    // The first three codes are one less than the formula numbers 1, 18 and 16 of the seeded
    // memory; the last is the byte set above.
    const quint8 expected[4] = {0x00, 0x11, 0x0F, 0x07};
    for (int j = 0; j < 4; ++j) {
        QVERIFY(Prot_::ReadCurrent(Prot_::CurFormula, j, 0));
        QCOMPARE(Prot_::AnswerFrame()[7], expected[j]);
    }
    // a write of the image changes what the meter answers
    Conf::TConfImage image = Conf::ConfImageDefault;
    QCOMPARE(Conf::WriteConfImage(image, {}), Conf::TWriteResult::Written);
    QVERIFY(Prot_::ReadCurrent(Prot_::CurFormula, 1, 0));
    // Index 1 answered 0x11 before the write. The new code shows that the answer is taken from the
    // current memory and not from a copy made at the start.
    QCOMPARE(Prot_::AnswerFrame()[7], quint8(0xFF));
}

void TestConfTransfer::confFileLoadedAndWrittenBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("meter.cfg"));
    QByteArray file(2512, '\0');
    for (int i = 0; i < file.size(); ++i)
        file[i] = char(i * 31 + 1);
    file.append("XY-1.0", 6);
    QVERIFY(writeAll(path, file));

    Rig rig(Tcp);
    QVERIFY(rig.ok());
    identifyAs(emu::Options());
    QString error;
    // This ties the device to the file: the memory is loaded from it, and later writes to the
    // meter go back into it.
    QVERIFY(emu::useConfFile(rig.emulator->device(), path, error));
    QCOMPARE(rig.emulator->device().memory().left(2512), file.left(2512));

    Conf::TConfImage image = Conf::ConfImageDefault;
    // The file holds 100 × 31 + 1 = 3101, that is 0x1D, at this place, so 0x42 can only come from
    // the write.
    image[100] = 0x42;
    QCOMPARE(Conf::WriteConfImage(image, {}), Conf::TWriteResult::Written);
    const QByteArray after = readAll(path);
    QCOMPARE(after.size(), 2518);
    QCOMPARE(after.left(2512), rig.emulator->device().memory().left(2512));
    QCOMPARE(quint8(after[100]), quint8(0x42));
    // Compared from 640 to the end, 1872 bytes of memory and the 6 of the trailer.
    QCOMPARE(after.mid(640), file.mid(640));    // the rest and the trailer as they were

    // files of another size are refused
    QVERIFY(writeAll(path, QByteArray(2000, '\0')));
    QVERIFY(!emu::useConfFile(rig.emulator->device(), path, error));
    // The message names the expected size.
    QVERIFY(error.contains(QStringLiteral("2512")));
}

void TestConfTransfer::commandLineOptions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.cfg"));
    QByteArray file(2512, char(0x5A));
    file.append("AB.123", 6);
    QVERIFY(writeAll(path, file));

    QCommandLineParser parser;
    emu::addOptions(parser);
    // One option value carries several parameters separated by commas. Number 5 is a byte and 117
    // a float, so both ways of storing a value are covered.
    QVERIFY(parser.parse({QStringLiteral("meter-emulator"), QStringLiteral("--conf-file"), path,
                          QStringLiteral("--old-param"), QStringLiteral("5=7,117=12.5")}));
    emu::CliConfig config;
    QString error;
    QVERIFY2(emu::applyOptions(parser, config, error), qPrintable(error));
    QCOMPARE(config.options.version, QByteArray("AB.123"));     // the file's firmware text
    // The device is built from the options alone, so applyOptions must already have put the file's
    // memory and the parameters into them.
    emu::Device d(config.options);
    QCOMPARE(d.memory().left(2512), file.left(2512));
    QCOMPARE(d.oldParam(5), QByteArray(1, 7));
    QCOMPARE(d.oldParam(117), floatBytes(12.5f));

    // One case for each kind of mistake: 300 does not fit the single byte of parameter 5, x is not
    // a number, and 40 has no value.
    for (const QString &bad : {QStringLiteral("5=300"), QStringLiteral("x=1"), QStringLiteral("40")}) {
        // A new parser for each case, as QCommandLineParser does not accept an option name a
        // second time.
        QCommandLineParser p;
        emu::addOptions(p);
        QVERIFY(p.parse({QStringLiteral("meter-emulator"), QStringLiteral("--old-param"), bad}));
        emu::CliConfig c;
        QVERIFY(!emu::applyOptions(p, c, error));
        QVERIFY(error.startsWith(QStringLiteral("--old-param")));
    }
}

// The configuration read and write, the clock step and the restart with a meter
// that answers every request late, 1 to 4 times the time-out by a table of delays,
// one request at a time, on each link kind; and with the same meter in time and
// silent, as they always were. The file holds the meter's memory, or the read fails;
// every block of the write, the clock set and the restart reach the meter once.
void TestConfTransfer::slowMeterTransfer_data()
{
    QTest::addColumn<LinkKind>("kind");
    QTest::addColumn<QString>("meter");
    for (LinkKind k : {Serial, Tcp, Broker}) {
        QTest::addRow("%s, in time", kindName(k)) << k << "in time";
        QTest::addRow("%s, silent", kindName(k)) << k << "silent";
    }
    // the late meter on the serial and broker links: through the configuration
    // window (test_shell_conf_transfer)
    QTest::newRow("tcp, 1.0 to 4 times the time-out") << Tcp << "late";
}

void TestConfTransfer::slowMeterTransfer()
{
    QFETCH(LinkKind, kind);
    QFETCH(QString, meter);
    emu::Options o;
    o.seed = 9;
    Rig rig(kind, o);
    QVERIFY(rig.ok());
    identifyAs(o);
    // The delays of the late meter are derived from the same number, so they keep their ratio to
    // the time-out if it is changed.
    const int t = 50;
    Connection::DelAnswer = t;
    Connection::NReq = 3;
    // An empty table of delays means answers in time; the silent meter gets one too and is muted
    // separately below.
    SlowMeter slow(*rig.emulator, meter == QLatin1String("late") ? lateTable(t) : QList<int>{});
    const bool silent = meter == QLatin1String("silent");
    slow.silence(silent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("12345678.cfg"));

    const auto read = Conf::ReadConfMemory(path, "01.015", {});
    if (silent) {
        QCOMPARE(read, Conf::TReadResult::LinkFailed);
        // With no older file present, a failed read must not create one.
        QVERIFY(!QFile::exists(path));
        // A read is repeated up to Connection::NReq times, here 3, and the next block is not tried
        // after that.
        QCOMPARE(slow.frames().size(), 3); // the attempts of the first block
    } else {
        QCOMPARE(read, Conf::TReadResult::Read);
        const QByteArray file = readAll(path);
        QCOMPARE(file.size(), 2518);
        // Compared block by block, so a failure names the place. A late answer to one request must
        // not be stored as the data of another.
        for (int at = 0; at < 2512; at += 16)
            QVERIFY2(file.mid(at, 16) == rig.emulator->device().memory().mid(at, 16),
                     qPrintable(QStringLiteral("block at %1").arg(at)));
        // Only the meter in time has a fixed count of one request per block; the late one may be
        // asked again, as reading twice changes nothing in it.
        if (meter == QLatin1String("in time"))
            QCOMPARE(slow.frames().size(), 157);
    }

    // Drops the frames of the read, so the counts below belong to the write, the clock set and the
    // restart.
    slow.clearCounts();
    const QByteArray before = rig.emulator->device().memory();
    Conf::TConfImage image;
    for (int i = 0; i < 640; ++i)
        image[size_t(i)] = quint8(i * 29 + 3);
    int sent = 0;
    const auto written = Conf::WriteConfImage(image, {}, &sent);
    if (silent) {
        // the first block, once: its answer may still come, its further attempts listen
        QCOMPARE(written, Conf::TWriteResult::LinkFailed);
        // Unlike the read with its 3 attempts, a write request goes out once. The count on the
        // sending side and the one at the meter must agree.
        QCOMPARE(sent, 1);
        QCOMPARE(slow.countOf(0x03), 1);
        return;
    }
    QCOMPARE(written, Conf::TWriteResult::Written);
    QVERIFY(Conf::SetMeterClock(QDateTime(QDate(2031, 8, 7), QTime(9, 10, 11))));
    QVERIFY(Conf::RestartMeter());
    QVERIFY(rig.answersOut());
    const QByteArray mem = rig.emulator->device().memory();
    QCOMPARE(mem.left(640).toHex(), QByteArray(reinterpret_cast<const char *>(image.data()), 640).toHex());
    QCOMPARE(mem.mid(640), before.mid(640));
    QCOMPARE(slow.countOf(0x03), 40);
    // The total of 40 alone would also come out with one block lost and another sent twice.
    QCOMPARE(slow.mostOf(0x03), 1);
    // Clock set and restart share command 0x0D, so they are counted by their second byte, 0x03 and
    // 0x0D.
    QCOMPARE(slow.countOf(0x0D, 0x03), 1);
    QCOMPARE(slow.countOf(0x0D, 0x0D), 1);
    // 40 blocks + clock + restart = 42, so nothing else was sent.
    QCOMPARE(slow.frames().size(), 42);
}

// Runs the tests under a QCoreApplication, which gives the links an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestConfTransfer)
#include "test_conf_transfer.moc"
