// The settings file without a window: reading with defaults and wrong values,
// writing every key and reading it back.
#include "common/Messages.h"
#include "service/link/Connection.h"
#include "service/link/Unit6_Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace C = Connection;

namespace {

// Globals set to values no read gives, so that a read must set each of them.
void spoilGlobals()
{
    // These three are the opposite of the defaults that readDefaults expects (false, true, true),
    // so a read that skipped one would show.
    Unit6::AutoScan = true;
    Unit6::AutoConnect = false;
    Unit6::AutoSpeed = false;
    for (bool &b : Unit6::ScanCom)
        b = true;
    // 99, like the 1 and 9 below, lies inside the range a read keeps, but no test here expects it.
    // A new row must not expect these values, or it could pass without the read setting anything.
    Unit6::DiscrMonitor = 99;
    for (QString &a : Unit6::AddrList)
        a = QStringLiteral("x");
    C::DelAnswer = 1;
    C::NReq = 9;
    C::LinkMode = common::LinkKind::Tcp;
    C::IP = C::IP_Port = C::IP_Broker = C::Port_Broker = C::ID_NODX = QStringLiteral("?");
}

// Opened without the Text flag, so CR LF stays visible to the checks. A file that can't be opened
// gives an empty array, on which the contains checks fail.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the file or globals of the row before.
    void init();
    void cleanupTestCase();

    void readDefaults();
    void readWrongValues_data();
    void readWrongValues();
    void writeEveryKeyAndReadBack();

private:
    QString ini() const { return m_dir.filePath(QStringLiteral("QX_7M_.INI")); }
    void writeFile(const QByteArray &text)
    {
        // f closes when it goes out of scope, so the text is on disk before ReadIni opens the
        // file.
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Owns the folder and deletes it with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestSettingsFile::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none works with an invalid path.
    QVERIFY(m_dir.isValid());
}

void TestSettingsFile::cleanupTestCase()
{
    C::Reset();
    Unit6::Reset();
}

void TestSettingsFile::init()
{
    C::Reset();
    Unit6::Reset();
    // Set after the resets, so that they can't undo it.
    C::SetSettingsFile(ini());
    // The result is ignored: a missing file is the state wanted here, and readDefaults relies on
    // it.
    QFile::remove(ini());
}

void TestSettingsFile::readDefaults()
{
    spoilGlobals();
    Unit6::ReadIni();
    QCOMPARE(Unit6::AutoScan, false);
    QCOMPARE(Unit6::AutoConnect, true);
    QCOMPARE(Unit6::AutoSpeed, true);
    for (bool b : Unit6::ScanCom)
        QCOMPARE(b, false);
    QCOMPARE(C::DelAnswer, 500);
    QCOMPARE(C::NReq, 1);
    QCOMPARE(common::toInt(C::LinkMode), 0);
    QCOMPARE(C::IP, QStringLiteral("127.0.0.1"));
    QCOMPARE(C::IP_Port, QStringLiteral("10001"));
    QCOMPARE(C::IP_Broker, QStringLiteral("127.0.0.1"));
    QCOMPARE(C::Port_Broker, QStringLiteral("10001"));
    QCOMPARE(C::ID_NODX, QStringLiteral("0"));
    QCOMPARE(Unit6::DiscrMonitor, 10);
    for (const QString &a : Unit6::AddrList)
        QVERIFY(a.isEmpty());
}

void TestSettingsFile::readWrongValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("global");
    QTest::addColumn<int>("expected");
    // Each number at the ends of what the program can use is kept; beyond them, and
    // a text that is no number, it takes the default.
    QTest::newRow("time-out no number") << QByteArray("DelAnswer=abc") << "DelAnswer" << 500;
    // Zero is valid for the time-out, unlike for NReq and DiscrMonitor, whose lowest kept value is
    // 1.
    QTest::newRow("time-out zero kept") << QByteArray("DelAnswer=0") << "DelAnswer" << 0;
    QTest::newRow("time-out negative") << QByteArray("DelAnswer=-1") << "DelAnswer" << 500;
    QTest::newRow("time-out 30000 kept") << QByteArray("DelAnswer=30000") << "DelAnswer" << 30000;
    QTest::newRow("time-out 30001") << QByteArray("DelAnswer=30001") << "DelAnswer" << 500;
    QTest::newRow("time-out beyond an int") << QByteArray("DelAnswer=99999999999") << "DelAnswer" << 500;
    QTest::newRow("attempts zero") << QByteArray("NReq=0") << "NReq" << 1;
    QTest::newRow("attempts negative") << QByteArray("NReq=-3") << "NReq" << 1;
    // Also covers a key in another case and blanks around the equals sign.
    QTest::newRow("attempts three") << QByteArray("nreq = 3") << "NReq" << 3;
    QTest::newRow("attempts 10 kept") << QByteArray("NReq=10") << "NReq" << 10;
    QTest::newRow("attempts 11") << QByteArray("NReq=11") << "NReq" << 1;
    // This still fits an int, so the limit of 10 has to reject it, not a failed conversion.
    QTest::newRow("attempts huge") << QByteArray("NReq=2147483647") << "NReq" << 1;
    QTest::newRow("period zero") << QByteArray("DiscrMonitor=0") << "DiscrMonitor" << 10;
    QTest::newRow("period one kept") << QByteArray("DiscrMonitor=1") << "DiscrMonitor" << 1;
    QTest::newRow("period a day kept") << QByteArray("DiscrMonitor=86400") << "DiscrMonitor" << 86400;
    QTest::newRow("period above a day") << QByteArray("DiscrMonitor=86401") << "DiscrMonitor" << 10;
    QTest::newRow("period text") << QByteArray("DiscrMonitor=ten") << "DiscrMonitor" << 10;
    QTest::newRow("link kind broker") << QByteArray("TCP=2") << "LinkMode" << 2;
    QTest::newRow("link kind unknown: serial") << QByteArray("TCP=7") << "LinkMode" << 0;
    // The 1 is the default, not a reading of "yes"; spoilGlobals has set false before.
    QTest::newRow("boolean text") << QByteArray("AutoSpeed=yes") << "AutoSpeed" << 1;
    QTest::newRow("boolean zero") << QByteArray("AutoSpeed=0") << "AutoSpeed" << 0;
}

void TestSettingsFile::readWrongValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, global);
    QFETCH(int, expected);
    writeFile("[Connect]\r\n" + line + "\r\n");
    spoilGlobals();
    // Must exist before the read, so that a message shown during it is recorded.
    dlg::Responder r;
    Unit6::ReadIni();
    QVERIFY2(r.shown().isEmpty(), "wrong values are no read error");
    // A row names its global by text, and this table turns the name into the value read. A new
    // global needs an entry here: value() gives 0 for an unknown name, which would pass in a row
    // expecting 0.
    const QHash<QString, int> got = {
        {QStringLiteral("DelAnswer"), C::DelAnswer},   {QStringLiteral("NReq"), C::NReq},
        {QStringLiteral("DiscrMonitor"), Unit6::DiscrMonitor}, {QStringLiteral("LinkMode"), common::toInt(C::LinkMode)},
        {QStringLiteral("AutoSpeed"), Unit6::AutoSpeed},
    };
    QCOMPARE(got.value(global), expected);
}

void TestSettingsFile::writeEveryKeyAndReadBack()
{
    // A section the program does not write stays in the file.
    writeFile("[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    // The values set from here on differ from the defaults, apart from the ports left off and the
    // empty addresses, so a read back that fell to defaults would fail.
    Unit6::AutoScan = true;
    Unit6::AutoConnect = false;
    Unit6::AutoSpeed = false;
    // Turns on n = 2, 9, 16 and so on up to 58. Keys count from 1, so n = 2 is ScanCom3=1, and n =
    // 59 (remainder 3) is ScanCom60=0.
    for (int n = 0; n < 60; ++n)
        Unit6::ScanCom[n] = n % 7 == 2;
    C::NReq = 3;
    C::DelAnswer = 250;
    C::LinkMode = common::LinkKind::Broker;
    C::IP = QStringLiteral("10.0.0.5");
    C::IP_Port = QStringLiteral("4001");
    C::IP_Broker = QStringLiteral("192.168.1.9");
    C::Port_Broker = QStringLiteral("5005");
    C::ID_NODX = QStringLiteral("123456");
    Unit6::DiscrMonitor = 30;
    for (int i = 0; i < 10; ++i)
        Unit6::AddrList[i] = i < 3 ? QStringLiteral("0000000%1").arg(i + 1) : QString();
    QVERIFY(Unit6::WriteIni());

    const QByteArray bytes = fileBytes(ini());
    // Matching one run of bytes checks the order of the keys and the CR LF ends as well as the
    // values.
    QVERIFY(bytes.contains("[Connect]\r\nAutoScan=1\r\nAutoConnect=0\r\nAutoSpeed=0\r\nScanCom1=0\r\nScanCom2=0\r\nScanCom3=1\r\n"));
    QVERIFY(bytes.contains("ScanCom60=0\r\nNReq=3\r\nDelAnswer=250\r\nTCP=2\r\nIP=10.0.0.5\r\nIP_Port=4001\r\n"
                           "IP_Broker=192.168.1.9\r\nPort_Broker=5005\r\nID_NODX=123456\r\nDiscrMonitor=30\r\n"));
    // An empty address still gets its key, with nothing after the equals sign.
    QVERIFY(bytes.contains("[Adress]\r\nAddrList1=00000001\r\nAddrList2=00000002\r\nAddrList3=00000003\r\nAddrList4=\r\n"));
    QVERIFY(bytes.contains("COM3=/dev/ttyUSB0"));

    // Without this the globals would still hold what was just written, and the comparisons would
    // prove nothing about the read.
    spoilGlobals();
    Unit6::ReadIni();
    QCOMPARE(Unit6::AutoScan, true);
    QCOMPARE(Unit6::AutoConnect, false);
    QCOMPARE(Unit6::AutoSpeed, false);
    for (int n = 0; n < 60; ++n)
        QCOMPARE(Unit6::ScanCom[n], n % 7 == 2);
    QCOMPARE(C::NReq, 3);
    QCOMPARE(C::DelAnswer, 250);
    QCOMPARE(common::toInt(C::LinkMode), 2);
    QCOMPARE(C::IP, QStringLiteral("10.0.0.5"));
    QCOMPARE(C::IP_Port, QStringLiteral("4001"));
    QCOMPARE(C::IP_Broker, QStringLiteral("192.168.1.9"));
    QCOMPARE(C::Port_Broker, QStringLiteral("5005"));
    QCOMPARE(C::ID_NODX, QStringLiteral("123456"));
    QCOMPARE(Unit6::DiscrMonitor, 30);
    QCOMPARE(Unit6::AddrList[2], QStringLiteral("00000003"));
    // Held "x" before the read, so an empty value in the file must overwrite the global, not leave
    // it alone.
    QVERIFY(Unit6::AddrList[3].isEmpty());
}

// Starts a QCoreApplication, so no display is needed, and code reached from these tests must not
// create widgets.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
