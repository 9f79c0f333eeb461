// The console's command line of a link ("-l:..."): parsed into its fields, built from
// a link's settings, a rate that is no number refused, and built lines read back the
// same.
#include <QtTest>

#include "common/SysUtils.h"
#include "console/link/CmdLine.h"

using CmdLine::LinkLine;
using CmdLine::LinkSettings;
using common::LinkKind;

namespace {

// The fields a line sets, in a fixed order; unset fields are left out.
QString describe(const LinkLine &l)
{
    // Checked first, so a refused line gives this one text whatever its other fields hold; the
    // rows "file name" and "empty" expect it.
    if (!l.isLinkLine)
        return QStringLiteral("not a link line");
    QStringList f;
    // Tests whether the field is set, not its value, so a model of 0 still prints as "model=0".
    // The parameter is auto because numbers and strings both pass through here.
    auto add = [&f](const char *name, const auto &v) {
        if (v)
            f << QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(*v);
    };
    add("model", l.model);
    // Kept out of add, which would print the number in decimal: 0x12345 must read "12345", not
    // "74565".
    if (l.netAddr)
        f << QStringLiteral("addr=") + QString::number(*l.netAddr, 16).toUpper();
    add("sub", l.subNetAddr);
    if (l.kind) {
        // The kind's number is the index, so the names must stay in the order of LinkKind's
        // values, and a new kind needs its name added here.
        static const char *const names[] = {"serial", "tcp", "broker"};
        f << QStringLiteral("kind=") + QLatin1String(names[common::toInt(*l.kind)]);
    }
    add("com", l.comPort);
    add("tport", l.tcpPort);
    add("bport", l.brokerPort);
    add("rate", l.rate);
    add("to", l.timeout);
    add("tip", l.tcpIp);
    add("bip", l.brokerIp);
    add("id", l.nodxId);
    add("nport", l.nodxPort);
    return f.join(QLatin1Char(' '));
}

// Valid settings that the build tests start from and then change. Unchanged, they build
// "-l:00012345:C:3:96:15": the address padded to eight hexadecimal digits, COM3 as 3, rate and
// time-out in hundreds.
LinkSettings serial()
{
    LinkSettings s;
    s.netAddr = 0x12345;
    s.kind = LinkKind::Serial;
    s.portText = QStringLiteral("COM3");
    s.baudText = QStringLiteral("9600");
    s.timeout = 1500;
    return s;
}

} // namespace

class TestConsoleCmdLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void build_data();
    void build();
    void buildRefusesRateThatIsNoNumber();
    void writtenLinesReadBack();
};

void TestConsoleCmdLine::parse_data()
{
    // A row's second column is the whole text describe() must return, so a field set by mistake
    // fails the row just as a missing one does.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("fields");

    // The forms the console and the device list's writer use.
    QTest::newRow("serial") << "-l:00012345:C:3:96:15"
                            << "model=0 addr=12345 sub=-1 kind=serial com=COM3 rate=9600 to=1500";
    // The model stands between "t" and the slash. For a broker "s" means port 10002, for TCP
    // 10001. The address loses its leading zeros only in describe()'s output.
    QTest::newRow("broker with model") << "-l:t25/0001A2B3:B:s:96:15:10.0.0.5:1234:2"
                                       << "model=25 addr=1A2B3 sub=-1 kind=broker bport=10002 rate=9600 to=1500 "
                                          "bip=10.0.0.5 id=1234 nport=2";
    // The second slash brings the sub-address; without it the field is set to -1. The rate between
    // the two colons is empty, so no rate is listed.
    QTest::newRow("TCP with sub-address") << "-l:t9/00012345/2:E:s::15:127.0.0.1"
                                          << "model=9 addr=12345 sub=2 kind=tcp tport=10001 to=1500 tip=127.0.0.1";
    QTest::newRow("TCP 15-character address") << "-l:00000001:E:s::15:192.168.100.200"
                                              << "model=0 addr=1 sub=-1 kind=tcp tport=10001 to=1500 tip=192.168.100.200";
    // The address here has 16 characters; the 15 that are kept end in ".200", which is still a
    // well-formed address.
    QTest::newRow("TCP address cut at 15") << "-l:00000001:E:4001::15:192.168.100.2001"
                                           << "model=0 addr=1 sub=-1 kind=tcp tport=4001 to=1500 tip=192.168.100.200";
    QTest::newRow("broker own port") << "-l:00012345:B:2000:1152:3:host:7:3"
                                     << "model=0 addr=12345 sub=-1 kind=broker bport=2000 rate=115200 to=300 bip=host "
                                        "id=7 nport=3";
    // The rate is only multiplied, 13 to 1300, and not compared with a list of usual rates.
    QTest::newRow("rate not in the list is still read") << "-l:00012345:C:3:13:15"
                                                        << "model=0 addr=12345 sub=-1 kind=serial com=COM3 rate=1300 to=1500";

    // Lines that end early: what is missing stays as the window holds it.
    QTest::newRow("head only") << "-l" << "model=0 sub=-1";
    // Fewer than eight digits are enough for an address. Model 0 and sub-address -1 are set even
    // though the line names neither.
    QTest::newRow("address only") << "-l:0001" << "model=0 addr=1 sub=-1";
    QTest::newRow("kind letter only") << "-l:00012345:C" << "model=0 addr=12345 sub=-1 kind=serial";
    QTest::newRow("kind and its colon") << "-l:00012345:C:" << "model=0 addr=12345 sub=-1 kind=serial";
    QTest::newRow("port only") << "-l:00012345:C:3" << "model=0 addr=12345 sub=-1 kind=serial com=COM3";
    QTest::newRow("empty rate and time-out") << "-l:00012345:C:3::" << "model=0 addr=12345 sub=-1 kind=serial com=COM3";
    // An empty field is passed over without ending the reading: the rate stays unset, yet 20 still
    // becomes 2000 ms.
    QTest::newRow("empty rate, time-out given") << "-l:00012345:C:3::20"
                                                << "model=0 addr=12345 sub=-1 kind=serial com=COM3 to=2000";
    QTest::newRow("broker ends before id") << "-l:00012345:B:s:96:15:10.0.0.5"
                                           << "model=0 addr=12345 sub=-1 kind=broker bport=10002 rate=9600 to=1500 "
                                              "bip=10.0.0.5";
    QTest::newRow("TCP ends before address") << "-l:00012345:E:s::15:"
                                             << "model=0 addr=12345 sub=-1 kind=tcp tport=10001 to=1500";
    // With no slash after the model, not even the default model 0 is set; only the sub-address has
    // its value.
    QTest::newRow("model part cut") << "-l:t9" << "sub=-1";

    // Malformed fields.
    QTest::newRow("port 0 ends the reading") << "-l:00012345:C:0:96:15" << "model=0 addr=12345 sub=-1 kind=serial";
    // An unknown letter sets the kind to serial but stops there, so the 3, 96 and 15 behind it are
    // not read.
    QTest::newRow("other letter: serial, nothing more") << "-l:00012345:X:3:96:15"
                                                        << "model=0 addr=12345 sub=-1 kind=serial";
    QTest::newRow("port not a number") << "-l:00012345:C:x3:96:15" << "model=0 addr=12345 sub=-1 kind=serial";
    // A port out of its range is refused, the fields after it still count.
    QTest::newRow("broker port out of range") << "-l:00012345:B:70000:96:15:10.0.0.5:77:1"
                                              << "model=0 addr=12345 sub=-1 kind=broker rate=9600 to=1500 bip=10.0.0.5 "
                                                 "id=77 nport=1";
    // 65536 is one more than a 16-bit port can hold. Only the port is dropped; the time-out and
    // the address behind it are still taken.
    QTest::newRow("TCP port out of range") << "-l:00012345:E:65536::20:10.0.0.9"
                                           << "model=0 addr=12345 sub=-1 kind=tcp to=2000 tip=10.0.0.9";
    // Differs from port 0 and "x3", which end the reading: a number that is merely too large
    // leaves the port unset, and rate and time-out follow.
    QTest::newRow("COM port out of range") << "-l:00012345:C:256:96:15"
                                           << "model=0 addr=12345 sub=-1 kind=serial rate=9600 to=1500";
    // Counted in hundreds: a value whose hundredfold does not fit is refused, not wrapped.
    QTest::newRow("time-out of nine digits") << "-l:00012345:C:1:96:99999999"
                                             << "model=0 addr=12345 sub=-1 kind=serial com=COM1 rate=9600";
    QTest::newRow("rate of nine digits") << "-l:00012345:C:1:999999999:15"
                                         << "model=0 addr=12345 sub=-1 kind=serial com=COM1 to=1500";
    // 21474836 hundreds are 2147483600, just under the signed 32-bit limit of 2147483647; the next
    // row's 21474837 would make 2147483700.
    QTest::newRow("largest time-out that fits") << "-l:00012345:B:s:96:21474836"
                                                << "model=0 addr=12345 sub=-1 kind=broker bport=10002 rate=9600 "
                                                   "to=2147483600";
    QTest::newRow("first time-out that does not fit") << "-l:00012345:B:s:96:21474837"
                                                      << "model=0 addr=12345 sub=-1 kind=broker bport=10002 rate=9600";
    QTest::newRow("model beyond the list is still read") << "-l:t99/00012345:C:3"
                                                         << "model=99 addr=12345 sub=-1 kind=serial com=COM3";
    // A bad address costs only itself: model, kind, port, rate and time-out are still set.
    QTest::newRow("address not hexadecimal") << "-l:ZZZZ:C:3:96:15" << "model=0 sub=-1 kind=serial com=COM3 rate=9600 to=1500";
    // Nine hexadecimal digits do not fit in 32 bits, so the address is left unset and not cut to
    // eight.
    QTest::newRow("address of nine digits") << "-l:123456789:C:3" << "model=0 sub=-1 kind=serial com=COM3";
    // Stricter than a bad address: a model that is no number ends the reading, so the address,
    // kind and port behind it stay unset.
    QTest::newRow("model not a digit") << "-l:tx/00012345:C:3" << "sub=-1";
    QTest::newRow("NODX port above 3") << "-l:00012345:B:s:96:15:h:1:7"
                                       << "model=0 addr=12345 sub=-1 kind=broker bport=10002 rate=9600 to=1500 bip=h id=1";
    // "1x" is refused as a whole; its leading 1 is not taken as 100 ms.
    QTest::newRow("time-out not a number") << "-l:00012345:C:3:96:1x"
                                           << "model=0 addr=12345 sub=-1 kind=serial com=COM3 rate=9600";

    QTest::newRow("file name") << "report.qx7" << "not a link line";
    QTest::newRow("empty") << "" << "not a link line";
}

void TestConsoleCmdLine::parse()
{
    QFETCH(QString, line);
    QFETCH(QString, fields);
    QCOMPARE(describe(CmdLine::Parse(line)), fields);
}

void TestConsoleCmdLine::build_data()
{
    QTest::addColumn<LinkKind>("kind");
    QTest::addColumn<qint32>("netAddr");
    QTest::addColumn<double>("timeout");
    // Given to both the TCP and the broker port in build(); the serial rows pass 0, as their line
    // has no such field.
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("line");

    QTest::newRow("serial") << LinkKind::Serial << qint32(0x12345) << 1500.0 << 0 << "-l:00012345:C:3:96:15";
    // 1250 ms are 12.5 hundreds and round to the even 12; in the next row 1350 ms are 13.5 and
    // round to the even 14.
    QTest::newRow("serial half goes to even") << LinkKind::Serial << qint32(0x12345) << 1250.0 << 0 << "-l:00012345:C:3:96:12";
    QTest::newRow("serial half goes to even up") << LinkKind::Serial << qint32(0x12345) << 1350.0 << 0 << "-l:00012345:C:3:96:14";
    // A negative address is written as its unsigned 32-bit pattern, and a time-out of zero as "0",
    // not as an empty field.
    QTest::newRow("serial address -1") << LinkKind::Serial << qint32(-1) << 0.0 << 0 << "-l:FFFFFFFF:C:3:96:0";
    // The standard port is written as "s", the short form Parse() reads back as 10001. The rate
    // field stays empty but keeps its colon, so the later fields hold their places.
    QTest::newRow("TCP standard port") << LinkKind::Tcp << qint32(0x12345) << 1500.0 << 10001 << "-l:00012345:E:s::15:127.0.0.1";
    QTest::newRow("TCP own port") << LinkKind::Tcp << qint32(0x12345) << 1500.0 << 4001 << "-l:00012345:E:4001::15:127.0.0.1";
    QTest::newRow("broker standard port") << LinkKind::Broker << qint32(0x12345) << 1500.0 << 10002
                                          << "-l:00012345:B:s:96:15:10.0.0.5:1234:2";
    QTest::newRow("broker own port") << LinkKind::Broker << qint32(0x12345) << 1500.0 << 2000
                                     << "-l:00012345:B:2000:96:15:10.0.0.5:1234:2";
}

void TestConsoleCmdLine::build()
{
    QFETCH(LinkKind, kind);
    QFETCH(qint32, netAddr);
    QFETCH(double, timeout);
    QFETCH(int, port);
    QFETCH(QString, line);

    LinkSettings s = serial();
    s.kind = kind;
    s.netAddr = netAddr;
    s.timeout = timeout;
    s.tcpPort = port;
    // The blanks here and in the broker address are deliberate: the expected lines have none, so
    // Build() must trim both.
    s.tcpIp = QStringLiteral(" 127.0.0.1 ");
    s.brokerPort = port;
    s.brokerIp = QStringLiteral("10.0.0.5 ");
    s.nodxBaudText = QStringLiteral("9600");
    s.nodxId = QStringLiteral("1234");
    s.nodxPort = 2;
    QCOMPARE(CmdLine::Build(s), line);
}

void TestConsoleCmdLine::buildRefusesRateThatIsNoNumber()
{
    LinkSettings s = serial();
    s.baudText = QStringLiteral("fast");
    QVERIFY_THROWS_EXCEPTION(common::EConvertError, CmdLine::Build(s));
    // Starts afresh so that "fast" is gone: baudText is a valid 9600 again, and only the empty
    // NODX rate can cause the second exception.
    s = serial();
    s.kind = LinkKind::Broker;
    s.nodxBaudText = QString();   // no NODX rate chosen
    QVERIFY_THROWS_EXCEPTION(common::EConvertError, CmdLine::Build(s));
}

void TestConsoleCmdLine::writtenLinesReadBack()
{
    LinkSettings s = serial();
    s.kind = LinkKind::Broker;
    // The top bit is set, so this is negative as a qint32; it must come back as the same eight
    // digits.
    s.netAddr = qint32(0xFEDCBA98);
    s.brokerPort = 2001;
    // baudText is still 9600 from serial(), so the 38400 read back shows that a broker line takes
    // its rate from this field.
    s.nodxBaudText = QStringLiteral("38400");
    s.brokerIp = QStringLiteral("192.168.1.77");
    s.nodxId = QStringLiteral("65535");
    s.nodxPort = 3;
    // A whole number of hundreds, written as 653. Other values would be rounded by Build() and not
    // read back the same.
    s.timeout = 65300;
    const LinkLine l = CmdLine::Parse(CmdLine::Build(s));
    QCOMPARE(describe(l), QStringLiteral("model=0 addr=FEDCBA98 sub=-1 kind=broker bport=2001 rate=38400 to=65300 "
                                         "bip=192.168.1.77 id=65535 nport=3"));
}

QTEST_GUILESS_MAIN(TestConsoleCmdLine)
#include "test_console_cmdline.moc"
