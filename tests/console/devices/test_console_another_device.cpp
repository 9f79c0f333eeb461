// Other makers' meters over a scripted link port: the frames of the three protocols,
// their answer tests, the VIST display and search, the keys' steps, the VKT-7 and
// TSRV steps with their answer checks, and the session's start, without a socket;
// which device serves each model of the list.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/Another_Frm_Proto.h"
#include "console/devices/QX7M_Device.h"
#include "console/devices/QX7Panel.h"
#include "console/link/DeviceModels.h"
#include "console/link/ConsoleState.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QRegularExpression>
#include <cstring>

using namespace Another_Frm;

namespace {

// CRC-16/MODBUS written out here, apart from the code under test.
QByteArray crcd(const QByteArray &body)
{
    // The register starts at FFFF and takes each byte into its low half, then shifts right eight
    // times, applying A001 when a one falls out. For the bytes FF 11 the first byte leaves 00FF
    // and the second 4C80.
    quint16 c = 0xFFFF;
    for (char ch : body) {
        c ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            c = (c & 1) ? quint16((c >> 1) ^ 0xA001) : quint16(c >> 1);
    }
    // The low byte goes first, as Modbus RTU sends it: 4C80 is appended as 80 4C, which gives the
    // frame FF 11 80 4C used in the rows below.
    return body + char(c & 0xFF) + char(c >> 8);
}

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

QByteArray beSingle(float v)
{
    // The shifts take the highest byte first whatever the machine's byte order: 70.5 has the bits
    // 428D0000 and becomes 42 8D 00 00. This is not ctk::single, which copies the bytes as they
    // lie in memory.
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((bits >> (24 - 8 * i)) & 0xFF);
    return b;
}

// A Modbus answer: address, function, byte count, data, CRC.
QByteArray modbus(quint8 address, quint8 function, const QByteArray &data)
{
    // The count is one byte, so data must not exceed 255 bytes. Four data bytes give a frame of
    // nine: three of header, four of data, two of CRC.
    QByteArray f;
    f.append(char(address));
    f.append(char(function));
    f.append(char(data.size()));
    return crcd(f + data);
}

// The values of a read of the input registers: data bytes 0.. are answer bytes 3..
QByteArray valueData(int size)
{
    QByteArray d(size, '\0');
    // Offsets are written as positions in the whole answer, and the three header bytes are taken
    // off here. A value that does not fit whole is left out: the one at 43 needs 44 data bytes,
    // the one at 51 needs 52, the one at 55 needs 56. The size a row asks for thus decides which
    // values the meter gives.
    auto put = [&](int answerOffset, float v) {
        if (answerOffset - 3 + 4 <= size)
            d.replace(answerOffset - 3, 4, beSingle(v));
    };
    put(3, 70.5f);
    put(7, 45.25f);
    // The powers are multiples of 4.1868, so that the pages show round numbers: 4.1868 is expected
    // as 1.0000 Гкал/ч and 2.0934 as 0.5000.
    put(27, 4.1868f);
    put(31, 2.0934f);
    put(39, 12.5f);
    put(43, 12.25f);
    put(51, 3.5f);
    put(55, 3.25f);
    return d;
}

// The device as the window uses it, with the window's steps counted.
struct ProbeAnother : TAnotherDevice
{
    using TAnotherDevice::TAnotherDevice;
    // Each override only counts, so no window, list or timer comes up and a test can tell which
    // way StartSession went.
    int deviceList = 0, shown = 0, connection = 0, timer = 0, displays = 0;
    void ShowDeviceList() override { ++deviceList; }
    void ShowWindow() override { ++shown; }
    void ShowConnection() override { ++connection; }
    void StartConnectTimer() override { ++timer; }
    void DisplayChanged() override { ++displays; }
};

} // namespace

// Each test row gets a fresh link and device from init, since QtTest runs init and cleanup around
// every row. The link's script plays the meter: it is given the request as sent and returns the
// answer, and the link keeps the requests in sent. Tests either call the frame and answer
// functions directly or set a kind and step and run one poll at a time, then look at the display,
// the step and the requests.
class TestConsoleAnotherDevice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFakeLinkPort> m_link;
    // Declared after the link it points to, so it is destroyed first even if cleanup did not run.
    std::unique_ptr<ProbeAnother> m_dev;

    void useKind(quint8 kind, qint32 address = 1)
    {
        // Puts the device straight into a kind without StartSession, so no session text, pause or
        // timer is involved. Step 0 is the first step of every protocol tested here; a test for a
        // later step sets FStep after this call.
        m_dev->FKind = kind;
        m_dev->FStep = 0;
        m_link->SetNetAddrValue(address);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts are written with a point, as in t1=70.5000; another separator left in
        // force would make them differ.
        common::SetDecimalSeparator(QLatin1Char('.'));
    }

    void init()
    {
        // The console state is shared by all tests, and some switch the extended mode off or
        // change the period; the reset keeps that from reaching the next row. Extended mode must
        // be put back after it, because no kind is supported in normal mode.
        ConsoleState::Reset();
        ConsoleState::SetExtended(true);
        // The device takes the link's pointer when it is made, and the link is told of the device
        // afterwards, so the two are tied in this order.
        m_link = std::make_unique<TFakeLinkPort>();
        m_dev = std::make_unique<ProbeAnother>(m_link.get());
        m_link->SetDevice(m_dev.get());
    }

    void cleanup()
    {
        // The device goes before the link it was given.
        m_dev.reset();
        m_link.reset();
    }

    // What goes on the wire for each kind; the CRCs are the ones CRC-16/MODBUS gives.
    void requestFrames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint32>("address");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("wire");
        // Address 123 goes out as 23, which is 17 hex, behind two FF bytes. The CRC 2A E0 closes
        // the frame.
        QTest::newRow("VKT-7 123 is 23") << 11 << 123 << hex("103FFF0000CC80000000")
                                         << hex("FFFF17103FFF0000CC800000002AE0");
        QTest::newRow("VKT-7 service data") << 11 << 5 << hex("033FF90000") << hex("FFFF05033FF90000986B");
        // Only the low byte of the address fits the frame, so 1FF hex becomes FF. TSRV frames have
        // no leading FF pair of their own; the FF here is the address.
        QTest::newRow("TSRV 0x1FF is 0xFF") << 16 << 0x1FF << hex("11") << hex("FF11804C");
        // The two literals are joined before decoding, so the split inside a byte does no harm:
        // the bytes are 01 03 80 10 00 02 EC 0E.
        QTest::newRow("TSRV-03x clock") << 35 << 1 << hex("0380100002") << hex("01038010000" "2EC0E");
        QTest::newRow("TSRV-22 clock") << 16 << 1 << hex("0380020020") << hex("010380020020CC12");
        QTest::newRow("TSRV values") << 37 << 1 << hex("04C0000016") << hex("0104C00000164DC4");
        // VIST requests are text closed by a carriage return, with no address byte and no CRC.
        QTest::newRow("VIST") << 10 << 17 << QByteArray("CALL 17") << QByteArray("CALL 17\r");
        QTest::newRow("not served") << 12 << 1 << hex("11") << QByteArray();
    }
    void requestFrames()
    {
        QFETCH(int, kind);
        QFETCH(qint32, address);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, wire);
        // The frame is checked twice, first from the function alone and then as the device puts it
        // on the link. The hex form makes a difference readable in the test's output.
        QCOMPARE(BuildRequest(kind, address, command).toHex(' '), wire.toHex(' '));
        useKind(quint8(kind), address);
        m_dev->SendRequest(command);
        // value(0) gives an empty array when nothing was sent, which is what the row for a kind
        // that is not served expects. Without a script the link gives no answer, so a served
        // request goes out once per attempt.
        QCOMPARE(m_link->sent.value(0).toHex(' '), wire.toHex(' '));
        QCOMPARE(m_link->sent.size(), wire.isEmpty() ? 0 : m_link->attempts);   // silent: both attempts
    }

    void checkCrc_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("one byte") << hex("FF") << false;
        // With no bytes before it, the CRC is its starting value FFFF, so two FF bytes check as a
        // frame with an empty body. An answer must therefore pass more than the CRC before its
        // contents are read.
        QTest::newRow("CRC of nothing") << hex("FFFF") << true;
        QTest::newRow("good") << hex("FF11804C") << true;
        // Differs from the good row by one in the last byte.
        QTest::newRow("bad") << hex("FF11804D") << false;
    }
    void checkCrc()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QCOMPARE(CheckCRC(answer), ok);
    }

    // The VIST answer test by step; the others by CRC, the meter's address and the
    // function of the request they answer.
    void answerTest_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("complete");
        const QByteArray vist = "/DU A\r";
        // At step 0 whatever arrives ends the wait, even a single byte that is no proper reply.
        QTest::newRow("END: any data") << 10 << 0 << QByteArray("END\r") << QByteArray("x") << true;
        QTest::newRow("CALL waits for }>") << 10 << 1 << vist << QByteArray("HL0[017]") << false;
        QTest::newRow("CALL done") << 10 << 1 << vist << QByteArray("HL0[017]}>") << true;
        // Byte 3 counts the bytes after itself: the 6 matches the six characters of "DU A X", so
        // the answer is whole at ten bytes.
        QTest::newRow("HPT whole") << 10 << 2 << vist << (QByteArray("HPT") + char(6) + "DU A X") << true;
        // The count promises seven bytes and six are there, so the answer is still incomplete.
        QTest::newRow("HPT short") << 10 << 2 << vist << (QByteArray("HPT") + char(7) + "DU A X") << false;
        QTest::newRow("HPT key") << 10 << 3 << vist << (QByteArray("HPT") + char(5) + "DU K ") << true;
        QTest::newRow("no HPT") << 10 << 2 << vist << (QByteArray("HPX") + char(6) + "DU A X") << false;
        // The request begins with two FF bytes, so its address is at byte 2 and its function at
        // byte 3, while the answer has them at 0 and 1. The request's CRC is left zero; the
        // answers are accepted all the same.
        const QByteArray vkt7 = hex("FFFF05033FF90000") + QByteArray(2, '\0');
        QTest::newRow("VKT-7 CRC") << 11 << 1 << vkt7 << crcd(hex("050300")) << true;
        QTest::newRow("VKT-7 bad CRC") << 11 << 1 << vkt7 << hex("0503000000") << false;
        // An exception carries the requested function with the top bit set, 83 hex for 03. It
        // counts as complete, so the wait ends; that it brings no data is for the step to handle.
        QTest::newRow("VKT-7 exception") << 11 << 1 << vkt7 << crcd(hex("058305")) << true;
        QTest::newRow("VKT-7 another meter") << 11 << 1 << vkt7 << crcd(hex("060300")) << false;
        // The CRC and the address are right here and only the function is wrong, 10 hex against
        // the 03 asked for.
        QTest::newRow("VKT-7 another function") << 11 << 1 << vkt7 << crcd(hex("051000")) << false;
        // A TSRV request has no FF pair, so address and function stand at bytes 0 and 1, as in its
        // answer.
        const QByteArray tsrv = crcd(hex("0104C0000016"));
        QTest::newRow("TSRV CRC") << 36 << 3 << tsrv << crcd(hex("010402")) << true;
        QTest::newRow("TSRV exception") << 36 << 3 << tsrv << crcd(hex("018402")) << true;
        QTest::newRow("TSRV another meter") << 36 << 3 << tsrv << crcd(hex("020402")) << false;
        // A sound answer to function 03 is refused while 04 is awaited. Otherwise a late clock
        // answer could be read as values.
        QTest::newRow("TSRV clock for values") << 36 << 3 << tsrv << crcd(hex("0103040000")) << false;
        // A kind without a protocol has no complete answer, even when the CRC holds.
        QTest::newRow("other kind") << 8 << 0 << tsrv << crcd(hex("0102")) << false;
    }
    void answerTest()
    {
        QFETCH(int, kind);
        QFETCH(int, step);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(bool, complete);
        QCOMPARE(IsAnswerComplete(kind, step, answer, int(answer.size()), request), complete);
    }

    // The display from "/DU A": bytes 9 .. byte 3 - 5 of them, 0 and 10 end lines.
    void vistDisplay_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("lengthAdjust");   // added to byte 3
        QTest::addColumn<QStringList>("lines");
        // The length is given because the text holds a zero byte that would otherwise end it.
        // Bytes 02 and 0B are shown as the arrows < and >.
        QTest::newRow("arrows") << QByteArray("\x02 1 \x0b\nQ=5\0", 10) << 0 << QStringList{"< 1 >", "Q=5"};
        QTest::newRow("empty lines dropped") << QByteArray("\n\nA\0\0B\n", 7) << 0 << QStringList{"A", "B"};
        // A line counts only once a 0 or 10 has closed it, so the unfinished B is dropped.
        QTest::newRow("last line lost") << QByteArray("A\nB") << 0 << QStringList{"A"};
        QTest::newRow("1251 text") << QByteArray("\xc2\xc8\xd1\xd2\n") << 0 << QStringList{QStringLiteral("ВИСТ")};
        // The count is 19 and asks for fourteen bytes of text where four are present; reading
        // stops at the answer's end.
        QTest::newRow("count beyond the end") << QByteArray("A\nB\n") << 10 << QStringList{"A", "B"};
        // Four bytes of text and the adjustment of -2 make the count 7. Less the five bytes of "DU
        // A " that leaves two, "A" and its line end, so B is never reached.
        QTest::newRow("count cuts") << QByteArray("A\nB\n") << -2 << QStringList{"A"};
    }
    void vistDisplay()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, lengthAdjust);
        QFETCH(QStringList, lines);
        // "HPT", the count byte and "DU A " take nine bytes, so the text starts at byte 9. The
        // count covers everything after itself, hence 5 plus the text's size.
        QByteArray a = QByteArray("HPT") + char(5 + text.size() + lengthAdjust) + "DU A " + text;
        QCOMPARE(VistDisplayLines(a), lines);
    }
    void vistDisplayEmptyForSmallCount()
    {
        // Less five, these counts leave -5, -2 and 0 bytes of text: a negative length must give an
        // empty display just as zero does, although two closed lines follow in the answer.
        for (int n : {0, 3, 5}) {
            const QByteArray a = QByteArray("HPT") + char(n) + "DU A A\nB\n";
            QVERIFY2(VistDisplayLines(a).isEmpty(), qPrintable(QString::number(n)));
        }
    }

    // The search: END, CALL 255, END; the digits after "HL0[" are the address.
    void vistSearch_data()
    {
        QTest::addColumn<QByteArray>("callAnswer");
        QTest::addColumn<qint32>("address");
        // The leading zero does not make the number octal: 017 is address 17.
        QTest::newRow("017") << QByteArray("HL0[017]}>") << 17;
        // When nothing usable follows the mark, the address keeps the 5 that the test set
        // beforehand.
        QTest::newRow("not a digit") << QByteArray("HL0[x17]}>") << 5;
        QTest::newRow("no mark") << QByteArray("HL1[017]}>") << 5;
        // Digits that do not fit the number give 0 rather than leaving the old address.
        QTest::newRow("too long for a number") << QByteArray("HL0[99999999999]}>") << 0;
    }
    void vistSearch()
    {
        QFETCH(QByteArray, callAnswer);
        QFETCH(qint32, address);
        useKind(ConnectFrm::ModelVist, 5);
        m_dev->ModelSource = [] { return ConnectFrm::ModelVist; };
        // Every request beginning with CALL gets the row's answer, and END gets the bare prompt,
        // so the search passes through all three of its requests.
        m_link->SetScript([&](const QByteArray &r) { return r.startsWith("CALL") ? callAnswer : QByteArray("}>"); });
        m_dev->SearchMeter();
        // The closing END goes out in every row, also when the answer named no address.
        QCOMPARE(m_link->sent, (QList<QByteArray>{"END\r", "CALL 255\r", "END\r"}));
        QCOMPARE(m_link->NetAddrValue(), address);
        QCOMPARE(m_dev->FStep, 0);
    }
    void searchOfOtherKindsSendsNothing()
    {
        useKind(ConnectFrm::ModelVkt7, 0x42);
        m_dev->ModelSource = [] { return ConnectFrm::ModelVkt7; };
        m_dev->SearchMeter();
        QVERIFY(m_link->sent.isEmpty());
        QCOMPARE(m_link->NetAddrValue(), 0x42);
        // The window still on a VKT-7 while the connection window names a VIST.
        m_dev->ModelSource = [] { return ConnectFrm::ModelVist; };
        m_link->SetScript([](const QByteArray &r) { return r.startsWith("CALL") ? QByteArray("HL0[3]}>") : "}>"; });
        m_dev->SearchMeter();
        QCOMPARE(m_link->NetAddrValue(), 3);
        QCOMPARE(m_dev->FKind, quint8(ConnectFrm::ModelVkt7));
    }

    // A key's step (and VIST key code) by kind.
    void keySteps_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("tag");
        QTest::addColumn<int>("newStep");
        QTest::addColumn<int>("vistKey");   // 99: the previous code stays
        // Any key takes a VIST to step 3, where the code is sent; the tag only chooses the code.
        for (auto [tag, code] : {std::pair{1, 75}, {2, 80}, {4, 77}, {9, 15}, {10, 72}, {12, 28}})
            QTest::addRow("VIST tag %d", tag) << 10 << 2 << tag << 3 << code;
        // A tag without a code still moves to step 3, but the key code is left as it was.
        QTest::newRow("VIST other tag") << 10 << 2 << 7 << 3 << 99;
        QTest::newRow("VKT-7") << 11 << 2 << 12 << 1 << 99;
        // On these models Esc and Enter lead to the identification at step 0, and any other key to
        // the clock at step 1.
        QTest::newRow("TSRV-22 Esc") << 16 << 1 << 9 << 0 << 99;
        QTest::newRow("TSRV-23 Enter") << 17 << 1 << 12 << 0 << 99;
        QTest::newRow("TSRV-22 other key reads the clock") << 16 << 0 << 1 << 1 << 99;
        // The TSRV-03x pages run in a ring from 1 to 5. Tags 2 and 4 go forward, 1 and 10 back: 5
        // goes on to 1, and both 1 and 0 go back to 5. Step 0, the identification, is outside the
        // ring and is reached with Esc.
        QTest::newRow("TSRV-03x next of 5") << 35 << 5 << 4 << 1 << 99;
        QTest::newRow("TSRV-03x next of 4") << 35 << 4 << 2 << 5 << 99;
        QTest::newRow("TSRV-03x previous of 1") << 36 << 1 << 1 << 5 << 99;
        QTest::newRow("TSRV-03x previous of 0") << 36 << 0 << 10 << 5 << 99;
        QTest::newRow("TSRV-03x previous of 2") << 37 << 2 << 1 << 1 << 99;
        QTest::newRow("TSRV-03x Esc") << 37 << 3 << 9 << 0 << 99;
        QTest::newRow("TSRV-03x other tag") << 37 << 3 << 7 << 1 << 99;
        // For a kind without a protocol both the step and the key code stay unchanged.
        QTest::newRow("not served") << 8 << 4 << 1 << 4 << 99;
    }
    void keySteps()
    {
        QFETCH(int, kind);
        QFETCH(int, step);
        QFETCH(int, tag);
        QFETCH(int, newStep);
        QFETCH(int, vistKey);
        // None of the codes in the rows is 99, so finding it afterwards proves that KeyStep did
        // not write the key.
        quint8 key = 99;
        QCOMPARE(KeyStep(kind, step, tag, key), newStep);
        QCOMPARE(int(key), vistKey);
    }
    void keysOnlyWhileConnected()
    {
        useKind(ConnectFrm::ModelVkt7);
        m_dev->FStep = 2;
        // Without a connection the key must not move the step; the same key on an open link then
        // takes it from 2 to 1.
        m_link->SetConnected(false);
        m_dev->KeyPressed(tagEnter);
        QCOMPARE(m_dev->FStep, 2);
        m_link->SetConnected(true);
        m_dev->KeyPressed(tagEnter);
        QCOMPARE(m_dev->FStep, 1);
    }

    void supported_data()
    {
        QTest::addColumn<bool>("extended");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("supported");
        for (int k : {10, 11, 16, 17, 35, 36, 37})
            QTest::addRow("%d", k) << true << k << true;
        for (int k : {8, 24, 41, 42, 0, 9})
            QTest::addRow("%d not served", k) << true << k << false;
        // The kind is judged as a signed byte, in which 128 reads as -128.
        QTest::newRow("128 is negative") << true << 128 << false;
        QTest::newRow("10 + 256 as a byte") << true << 266 << true;   // the byte is 10
        QTest::newRow("normal mode") << false << 10 << false;
    }
    void supported()
    {
        QFETCH(bool, extended);
        QFETCH(int, kind);
        QFETCH(bool, supported);
        ConsoleState::SetExtended(extended);
        // The cast keeps the low byte: 266 less 256 is 10, the VIST, so that row expects true.
        m_dev->FKind = quint8(kind);
        QCOMPARE(m_dev->Supported(), supported);
    }

    // Every model the list names with a constant of its own is served, by exactly one
    // device and that of the family the link picks for it; no index is served twice
    // or by another family's device, and the other makers' ones each have their
    // protocol in the table. A model given a constant but no row stays unserved and
    // fails here. The constants are read from the model list's header, so that one
    // added there is walked without an edit here.
    void everyNamedModelServed()
    {
        // The path comes from a macro set by the build. If the header cannot be opened the test
        // fails rather than passing with nothing to check.
        QFile header(QString::fromUtf8(QX_DEVICE_MODELS_HEADER));
        QVERIFY2(header.open(QIODevice::ReadOnly), qPrintable(header.fileName()));
        const QString text = QString::fromUtf8(header.readAll());
        QMap<QString, int> named;
        // Matches only a constant written on one line with a plain decimal value. One given as an
        // expression or in hex would not be found, and so not be checked by the last loop.
        static const QRegularExpression constant(QStringLiteral(R"(constexpr int (Model\w+) = (\d+);)"));
        for (const QRegularExpressionMatch &m : constant.globalMatch(text))
            if (m.captured(1) != QLatin1String("ModelCount"))
                named.insert(m.captured(1), m.captured(2).toInt());
        // the reading sees the constants the compiler sees
        QCOMPARE(named.value(QStringLiteral("ModelVist"), -1), ConnectFrm::ModelVist);
        // If the pattern stopped matching, named would be empty and the last loop would pass
        // without testing anything. These comparisons catch that, since a missing name gives -1.
        QCOMPARE(named.value(QStringLiteral("ModelQX7MLoss"), -1), ConnectFrm::ModelQX7MLoss);
        QCOMPARE(named.value(QStringLiteral("ModelTsrv034"), -1), ConnectFrm::ModelTsrv034);

        TQX7Panel qx7;
        TQX7MDevice qx7m;
        // The pointers only borrow the devices, which live to the end of the test; each is asked
        // nothing but which models it serves.
        const std::pair<TDeviceFamily, const TDeviceWindow *> devices[] = {
            {TDeviceFamily::QX7, &qx7}, {TDeviceFamily::QX7M, &qx7m}, {TDeviceFamily::Another, m_dev.get()}};
        const auto servers = [&](int model) {
            QList<TDeviceFamily> out;
            for (const auto &[family, device] : devices)
                if (device->Serves(model))
                    out << family;
            return out;
        };
        // Runs one index below the list and one past its end, so the rules also hold for numbers
        // that name no model.
        for (int model = -1; model <= ConnectFrm::ModelCount; ++model) {
            const QList<TDeviceFamily> by = servers(model);
            const TDeviceFamily family = ConnectFrm::DeviceFamilyOf(model);
            const QByteArray what = QByteArray::number(model) + ' ' + ConnectFrm::ModelName(model).toUtf8();
            // Two devices claiming one model would make the choice ambiguous; none at all is
            // accepted here, as the list may hold models that are not served.
            QVERIFY2(by.size() <= 1, what.constData());
            QVERIFY2(by.isEmpty() || by.first() == family, what.constData());
            // the QX-7 family's and the QX-7M's windows serve every model picked for them
            if (family != TDeviceFamily::Another)
                QVERIFY2(by.size() == 1, what.constData());
            if (!by.isEmpty() && family == TDeviceFamily::Another)
                QVERIFY2(ProtocolOf(model) != TProtocol::None, what.constData());
        }
        // This is the stricter check, for the named models only: each must lie within the list and
        // have exactly one device.
        for (auto it = named.cbegin(); it != named.cend(); ++it) {
            QVERIFY2(it.value() < ConnectFrm::ModelCount, qPrintable(it.key()));
            QVERIFY2(servers(it.value()).size() == 1, qPrintable(it.key() + QStringLiteral(" is served by no device")));
        }
    }

    // VKT-7: session, service data, then the clock on every tick; answers too short
    // for a step change nothing.
    void vkt7Steps()
    {
        useKind(ConnectFrm::ModelVkt7, 123);
        QByteArray service(18, '\0');
        // Byte 0 holds the version in its two hex digits, so 23 hex is shown as 2.3. Bytes 5 to 12
        // are the eight characters of the ID, byte 14 the report day and byte 15 the model.
        service[0] = char(0x23);
        service.replace(5, 8, "00123456");
        service[14] = char(25);
        service[15] = char(2);
        QByteArray clock(9, '\0');
        // Day, month, year less 2000 and hour, in this order: 15, 3, 24, 9 is shown as 15/3/2024
        // and 9:XX:XX.
        clock[4] = char(15);
        clock[5] = char(3);
        clock[6] = char(24);
        clock[7] = char(9);
        bool shortAnswers = false;
        m_link->SetScript([&](const QByteArray &r) -> QByteArray {
            // Takes off the two leading FF bytes and the CRC, so that body begins with the address
            // and the function at index 1.
            const QByteArray body = r.mid(2, r.size() - 4);
            // A Modbus write of registers (function 10 hex) is answered with the first six bytes
            // of the request, which carry the address, the function, the start and the count.
            if (body.at(1) == 0x10)
                return crcd(body.left(6));
            const QByteArray &data = body.at(3) == char(0xF9) ? service : clock;
            // The answer comes from 23, the address that 123 goes out as. A shortened answer has a
            // matching count and a good CRC, so only its length can give it away: 3 + 15 + 2 is 20
            // bytes for the service data and 3 + 6 + 2 is 11 for the clock.
            return modbus(23, 3, shortAnswers ? data.left(body.at(3) == char(0xF9) ? 15 : 6) : data);
        });
        m_dev->PollVkt7();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Прибор ВКТ7"), QStringLiteral("Связь установлена.")}));
        QCOMPARE(m_dev->FStep, 1);

        shortAnswers = true;   // 20 bytes: not the service data
        // The short answer leaves the step at 1 and the session's text in place, so the next tick
        // asks for the service data again.
        m_dev->PollVkt7();
        QCOMPARE(m_dev->FStep, 1);
        QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("Прибор ВКТ7"));
        QVERIFY(m_dev->VerText().isEmpty());

        shortAnswers = false;
        m_dev->PollVkt7();
        QCOMPARE(m_dev->VerText(), QStringLiteral("номер версии ПО:2.3"));
        QCOMPARE(m_dev->NumText(), QStringLiteral("ID аб.:00123456"));
        QCOMPARE(m_dev->DisplayLines(),
                 (QStringList{QStringLiteral("номер версии ПО:2.3"), QStringLiteral("ID аб.:00123456"),
                              QStringLiteral(" отчет 25 числа"), QStringLiteral("модель исполнения: 2")}));
        QCOMPARE(m_dev->FStep, 2);

        m_dev->PollVkt7();
        const QStringList clockLines{QStringLiteral("Хронометраж:"), QStringLiteral("Дата  15/3/2024"),
                                     QStringLiteral("Время 9:XX:XX")};
        QCOMPARE(m_dev->DisplayLines(), clockLines);
        shortAnswers = true;   // 11 bytes: not a clock
        // A text no page writes, so a display left alone can be told from one written anew.
        m_dev->SetDisplay({QStringLiteral("before")});
        m_dev->PollVkt7();
        QCOMPARE(m_dev->DisplayLines(), QStringList{QStringLiteral("before")});
        QCOMPARE(m_dev->FStep, 2);
        // Five polls made five requests: an answer that is too short is not asked for again within
        // the same tick.
        QCOMPARE(m_link->sent.size(), 5);
    }

    // TSRV identification: the maker up to its blank, the version up to the zero byte,
    // from the data bytes only.
    void tsrvIdentification_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("ver");
        QTest::addColumn<QStringList>("lines");
        // The length 14 keeps the bytes after the zero in the answer, to show that "junk" is not
        // read. The display keeps the blank on both sides of the split, while the number and
        // version texts do without it.
        QTest::newRow("maker and version") << QByteArray("ACME 1.07\0junk", 14) << QStringLiteral("Производитель ACME")
                                           << QStringLiteral("Версия ПО 1.07")
                                           << QStringList{"Общая информация:", "Производитель ACME ", " 1.07"};
        // The version ends with the data here; the two CRC bytes behind it must not become part of
        // the text.
        QTest::newRow("no zero byte") << QByteArray("ACME 2.0") << QStringLiteral("Производитель ACME")
                                      << QStringLiteral("Версия ПО 2.0")
                                      << QStringList{"Общая информация:", "Производитель ACME ", " 2.0"};
        // The zero comes before any blank and ends everything, so the maker is found and the
        // version stays empty.
        QTest::newRow("zero before a blank") << QByteArray("ACME\0 2.0", 9) << QStringLiteral("Производитель ACME")
                                             << QStringLiteral("Версия ПО ")
                                             << QStringList{"Общая информация:", "Производитель ACME", ""};
    }
    void tsrvIdentification()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, num);
        QFETCH(QString, ver);
        QFETCH(QStringList, lines);
        useKind(ConnectFrm::ModelTsrv22);
        m_link->SetScript([&](const QByteArray &) { return modbus(1, 0x11, data); });
        m_dev->PollTsrv();
        QCOMPARE(m_dev->NumText(), num);
        QCOMPARE(m_dev->VerText(), ver);
        QCOMPARE(m_dev->DisplayLines(), lines);
        QCOMPARE(m_dev->FStep, 1);
    }

    // Answers that do not check are failed steps: nothing of them is read, the step is
    // repeated and the panel turns silver. A page (the clock, the values) is still
    // added below what the display held, with what is known: nothing yet here.
    void tsrvBadAnswers_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("added");
        const QByteArray clockData = hex("65F1B000");
        const QStringList clock{"Хронометраж:", "Дата: нет данных", "Время: нет данных"};
        // 91 hex is function 11 with the top bit set. The identification is not a page, so nothing
        // is added to the display.
        QTest::newRow("exception to the identification") << 0 << crcd(hex("019102")) << QStringList();
        QTest::newRow("exception to the clock") << 1 << crcd(hex("018302")) << clock;
        QTest::newRow("another function") << 1 << modbus(1, 4, clockData) << clock;
        QTest::newRow("another meter") << 1 << modbus(2, 3, clockData) << clock;
        // The answer holds four data bytes while its count says six, and in the next row two. Both
        // have a good CRC, so only comparing the count with the length refuses them.
        QTest::newRow("count beyond the answer") << 1 << crcd(hex("010306") + clockData) << clock;
        QTest::newRow("count short of the answer") << 1 << crcd(hex("010302") + clockData) << clock;
        QTest::newRow("clock too short") << 1 << modbus(1, 3, hex("65F1")) << clock;
        // Forty bytes do hold both powers, at data bytes 24 to 31, yet the page shows no data: an
        // answer shorter than the 44 bytes asked for is refused whole.
        QTest::newRow("values too short") << 3 << modbus(1, 4, valueData(40))
                                          << QStringList{"Мощности:", "w =нет данных", "w2=нет данных"};
        QTest::newRow("exception to the values") << 4 << crcd(hex("018402"))
                                                 << QStringList{"Массовые расходы:", "Gm1=нет данных", "Gm2=нет данных"};
    }
    void tsrvBadAnswers()
    {
        QFETCH(int, step);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, added);
        useKind(ConnectFrm::ModelTsrv031);
        m_dev->FStep = step;
        m_dev->SetDisplay({QStringLiteral("old")});
        m_link->SetScript([&](const QByteArray &) { return answer; });
        m_dev->PollTsrv();
        // The old line stays on top and the page is added below it. The step is unchanged, so the
        // next tick repeats the same request.
        QCOMPARE(m_dev->DisplayLines(), QStringList{QStringLiteral("old")} + added);
        QCOMPARE(m_dev->FStep, step);
        QVERIFY(!m_dev->DisplayGood());
        QVERIFY(m_dev->NumText().isEmpty());
        QVERIFY(!m_dev->FDeviceClock.isValid());
    }

    // A page the meter fails to answer is still shown, with the values of the last
    // good answer, so the display says which page the keys are on: the TSRV-03x add
    // it below what they showed, the TSRV-22/23 show their clock page alone.
    void tsrvFailedPageKeepsValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("goodStep");
        QTest::addColumn<int>("failedStep");
        QTest::addColumn<QStringList>("lines");
        const QStringList clock{"Хронометраж:", "Дата: %date", "Время: 09:23:45"};
        // One read of the registers brings the values of several pages. The good answer at step 2
        // therefore supplies the powers that step 3 shows after its own request fails.
        QTest::newRow("TSRV-034 values, next page")
            << ConnectFrm::ModelTsrv034 << 2 << 3
            << QStringList{"Температуры:", "t1=70.5000°С", "t2=45.2500°С", "Мощности:", "w =1.0000 Гкал/ч",
                           "w2=0.5000 Гкал/ч"};
        // The TSRV-031 adds the failed page below the good one, so the clock appears twice; the
        // TSRV-22 in the next row shows it once.
        QTest::newRow("TSRV-031 clock again") << ConnectFrm::ModelTsrv031 << 1 << 1 << clock + clock;
        QTest::newRow("TSRV-22 clock again") << ConnectFrm::ModelTsrv22 << 1 << 1 << clock;
    }
    void tsrvFailedPageKeepsValues()
    {
        QFETCH(int, kind);
        QFETCH(int, goodStep);
        QFETCH(int, failedStep);
        QFETCH(QStringList, lines);
        const QDateTime at(QDate(2024, 3, 15), QTime(9, 23, 45));
        // The date's form depends on the console's short date format, so it is filled in by the
        // same function the expectation relies on and not written into the row.
        lines.replaceInStrings(QStringLiteral("%date"), common::FormatDateTime(common::ShortDateFormat(), at));
        useKind(quint8(kind));
        const quint32 secs = 1710494625;   // 2024-03-15 09:23:45
        QByteArray clockData;
        // The highest byte goes first: 1710494625 is 65F413A1 hex and is sent as 65 F4 13 A1.
        for (int i = 0; i < 4; ++i)
            clockData.append(char((secs >> (24 - 8 * i)) & 0xFF));
        bool answers = true;
        m_link->SetScript([&](const QByteArray &r) {
            if (!answers)
                return QByteArray();
            // Byte 1 of a TSRV request is its function: 04 asks for the values, anything else gets
            // the clock.
            return quint8(r.at(1)) == 4 ? modbus(1, 4, valueData(44)) : modbus(1, 3, clockData);
        });
        m_dev->FStep = goodStep;
        m_dev->PollTsrv();
        answers = false;
        // Set by hand where a user would press a key; the values of the good answer must survive
        // the change of step.
        m_dev->FStep = failedStep;
        m_dev->PollTsrv();
        QVERIFY(!m_dev->DisplayGood());
        QCOMPARE(m_dev->DisplayLines(), lines);
    }

    // The clock every tick; it is the seconds since 1970 without a time zone.
    void tsrvClock()
    {
        useKind(ConnectFrm::ModelTsrv033);
        m_dev->FStep = 1;
        const quint32 secs = 1710494625;   // 2024-03-15 09:23:45
        QByteArray data;
        for (int i = 0; i < 4; ++i)
            data.append(char((secs >> (24 - 8 * i)) & 0xFF));
        m_link->SetScript([&](const QByteArray &r) {
            // Only a request for function 03 at register 8010 hex is answered, so a wrong request
            // would leave the clock invalid and fail the test.
            return r.mid(1, 3) == hex("038010") ? modbus(1, 3, data) : QByteArray();
        });
        m_dev->PollTsrv();
        // The second good answer replaces the page instead of adding to it: three lines are
        // expected, not six.
        m_dev->PollTsrv();
        // The expected time is the same in any time zone; a conversion to local time would shift
        // the hour wherever the PC is not on UTC.
        QCOMPARE(m_dev->FDeviceClock, QDateTime(QDate(2024, 3, 15), QTime(9, 23, 45)));
        const QString date = common::FormatDateTime(common::ShortDateFormat(), m_dev->FDeviceClock);
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Хронометраж:"), QStringLiteral("Дата: ") + date,
                                                     QStringLiteral("Время: 09:23:45")}));
        QCOMPARE(m_dev->FStep, 1);
        QCOMPARE(m_link->sent.size(), 2);
        QCOMPARE(m_link->sent.at(1).toHex(), hex("0103801000" "02EC0E").toHex());
    }

    // A value page; fields beyond the answer read "нет данных".
    void tsrvPages_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<QStringList>("lines");
        // The 44 data bytes are the 22 registers the request asks for, 16 hex in its count.
        QTest::newRow("temperatures") << 2 << 44
                                      << QStringList{"Температуры:", QStringLiteral("t1=70.5000°С"),
                                                     QStringLiteral("t2=45.2500°С")};
        QTest::newRow("powers") << 3 << 44
                                << QStringList{"Мощности:", QStringLiteral("w =1.0000 Гкал/ч"),
                                               QStringLiteral("w2=0.5000 Гкал/ч")};
        QTest::newRow("mass flows") << 4 << 44
                                    << QStringList{"Массовые расходы:", QStringLiteral("Gm1=12.5000 т/ч"),
                                                   QStringLiteral("Gm2=12.2500 т/ч")};
        QTest::newRow("volume flows beyond 22 registers")
            << 5 << 44
            << QStringList{"Объемные расходы:", QStringLiteral("Gv1=нет данных"), QStringLiteral("Gv2=нет данных")};
        // The first flow takes data bytes 48 to 51 and just fits into 52; the second would need
        // 56.
        QTest::newRow("one volume flow") << 5 << 52
                                         << QStringList{"Объемные расходы:", QStringLiteral("Gv1=3.5000 м3/ч"),
                                                        QStringLiteral("Gv2=нет данных")};
        QTest::newRow("both volume flows") << 5 << 56
                                           << QStringList{"Объемные расходы:", QStringLiteral("Gv1=3.5000 м3/ч"),
                                                          QStringLiteral("Gv2=3.2500 м3/ч")};
    }
    void tsrvPages()
    {
        QFETCH(int, step);
        QFETCH(int, dataBytes);
        QFETCH(QStringList, lines);
        useKind(ConnectFrm::ModelTsrv034);
        m_dev->FStep = step;
        m_link->SetScript([&](const QByteArray &) { return modbus(1, 4, valueData(dataBytes)); });
        m_dev->PollTsrv();
        QCOMPARE(m_dev->DisplayLines(), lines);
        QCOMPARE(m_dev->FStep, step);
        // Every value page sends the same request; the step only chooses which values of the
        // answer are shown.
        QCOMPARE(m_link->sent.value(0).toHex(), hex("0104C00000164DC4").toHex());
    }

    // A finished transaction empties a display that shows the link error, except while
    // the session starts; an unsupported kind shows its two lines.
    void answerFinished()
    {
        useKind(ConnectFrm::ModelVkt7);
        // The text must match with its blanks, and it gives way to a single empty line; the other
        // text below is left alone.
        m_dev->SetDisplay({QStringLiteral(" ОШИБКА СВЯЗИ  ")});
        m_dev->AnswerFinished();
        QCOMPARE(m_dev->DisplayLines(), QStringList{QString()});
        m_dev->SetDisplay({QStringLiteral("Прибор ВКТ7")});
        m_dev->AnswerFinished();
        QCOMPARE(m_dev->DisplayLines(), QStringList{QStringLiteral("Прибор ВКТ7")});
        // In normal mode no kind is supported, so the same call now writes the two lines. No
        // session has set a model name, hence nothing follows "МОДЕЛЬ ".
        ConsoleState::SetExtended(false);
        m_dev->AnswerFinished();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("МОДЕЛЬ "), QStringLiteral("не поддерживается")}));
    }

    // The session: the poll step bound with one pause and one resume, the texts of a
    // connected and of a closed link, the 10 s mark.
    void session_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("connection");
        QTest::addColumn<int>("timer");
        QTest::newRow("connected") << 36 << true << QStringLiteral("ПОДКЛЮЧЕНИЕ....") << 0 << 1;
        QTest::newRow("closed") << 11 << false << QStringLiteral("НУЖНА НАСТРОЙКА") << 1 << 0;
    }
    void session()
    {
        QFETCH(int, model);
        QFETCH(bool, connected);
        QFETCH(QString, display);
        QFETCH(int, connection);
        QFETCH(int, timer);
        dlg::Responder responder;
        ConsoleState::Settings().period = 250;
        m_link->SetConnected(connected);
        m_link->ResumePoll();   // the open link's count
        m_dev->ModelSource = [model] { return model; };
        // A leftover step from an earlier session, which StartSession must set back to 0.
        m_dev->FStep = 4;
        m_dev->StartSession();
        QCOMPARE(m_dev->shown, 1);
        QCOMPARE(m_dev->FKind, quint8(model));
        QCOMPARE(m_dev->FStep, 0);
        QCOMPARE(m_dev->ModelText(), ConnectFrm::ModelName(model));
        QCOMPARE(m_dev->DisplayLines(), QStringList{display});
        QCOMPARE(m_dev->connection, connection);
        QCOMPARE(m_dev->timer, timer);
        // Zero means no pause is left over; one too many would keep the poll from running.
        QCOMPARE(m_link->PollSuspendCount(), 0);
        QCOMPARE(m_link->pollInterval, 250u);
        QVERIFY(!m_dev->Starting());
        // Neither start may bring up a message box, not even the one on a closed link, which asks
        // for the connection window instead.
        QCOMPARE(responder.shown().size(), 0);

        // Ten seconds on: a display still connecting shows the link error.
        m_dev->ConnectTimeout();
        QCOMPARE(m_dev->DisplayText(), connected ? QStringLiteral(" ОШИБКА СВЯЗИ  ") : display);
    }
    void sessionOfAKindNotServed()
    {
        m_dev->ModelSource = [] { return 41; };
        m_dev->StartSession();
        // A model that is not served leads back to the device list, and the device's own window is
        // never shown.
        QCOMPARE(m_dev->deviceList, 1);
        QCOMPARE(m_dev->shown, 0);
        QCOMPARE(m_link->PollSuspendCount(), 1);
        // Told by the device list: the box names the model.
        dlg::Responder responder;
        // The expectation has to be in place before the report, whose message box it answers.
        responder.expect(QStringLiteral("NODX5"));
        m_dev->ReportNotServed(41);
        QCOMPARE(responder.shown().size(), 1);
        QVERIFY(responder.shown().at(0).text.startsWith(QStringLiteral("На данный момент тип NODX5 не поддерживается ")));
        m_dev->ShowUnsupported();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("МОДЕЛЬ NODX5"), QStringLiteral("не поддерживается")}));
    }

    // The poll routine runs one step by kind, only on an open link, never twice at once.
    void pollRoutine()
    {
        useKind(ConnectFrm::ModelVist, 17);
        m_link->SetScript([&](const QByteArray &r) {
            if (r == "CALL 17\r") {
                // Runs while the outer poll is still waiting for its answer. Without the guard it
                // would send a request of its own, and sent would hold more than the two expected.
                m_dev->TimerWorkTimer(nullptr);   // a tick while the exchange waits
                return QByteArray("HL0[017]}>");
            }
            return QByteArray("}>");
        });
        m_dev->TimerWorkTimer(nullptr);
        m_dev->TimerWorkTimer(nullptr);
        QCOMPARE(m_link->sent, (QList<QByteArray>{"END\r", "CALL 17\r"}));
        // The first tick sends END at step 0, the second CALL at step 1, so the step stands at 2;
        // the tick inside the exchange added nothing.
        QCOMPARE(m_dev->FStep, 2);
        // The guard must be released at the end of a tick, or no later one would do any work.
        QCOMPARE(m_dev->FPollBusy, 0);
        m_link->SetConnected(false);
        m_dev->TimerWorkTimer(nullptr);
        QCOMPARE(m_link->sent.size(), 2);
    }
};

// Runs on a QCoreApplication, so the test needs no display and nothing in it may create a widget.
QTEST_GUILESS_MAIN(TestConsoleAnotherDevice)
#include "test_console_another_device.moc"
