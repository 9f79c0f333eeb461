// The QX-7 front panel's poll step and page exchange over a scripted link port: what
// each tick sends, in which order, and what the window, the model and the settings
// window show afterwards. Frames are written out from the command table; the check
// word is computed here (XOR low byte, sum high byte).
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Panel.h"
#include "console/link/ConsoleState.h"
#include "tests/console/devices/ProbeSettingsView.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/link/FakeLinkPort.h"

#include <cstring>
#include <memory>
#include <set>

using namespace QX7_Frm;

namespace {

using ctk::withCheckWord;

// The frame to meter 12345678 with the block given (zero-filled to ten bytes).
QByteArray frame(const QByteArray &block)
{
    // The address goes low byte first, so meter 12345678 becomes 78 56 34 12 and the command lands
    // at index 4, its first argument at index 5. A block of "0E1C01" gets seven zero bytes. A
    // ten-byte block, such as command, point number and two floats, gets none. A longer block
    // would not be cut, only the filling would vanish.
    return withCheckWord(QByteArray::fromHex("78563412") + block + QByteArray(10 - block.size(), '\0'));
}

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// An older QX-7 as the console's commands see it.
struct TMeter
{
    // The version answer puts five echoed bytes, the five characters "03.05" and a zero before
    // this byte, which is how it comes to index 11. The identification test expects VerST.Tag 1
    // for 0x4B and 2 for 0x44.
    quint8 kind = 0x4B;       // answer byte 11 of 09: a QX-7 calculator
    quint8 model = 3;
    quint32 number = 0x12345678;
    // Overrides by parameter number. A number not listed here is still answered, with the default
    // that param() makes up.
    QMap<int, QByteArray> params;
    // Silences single parameters, and only for reads. A write to such a parameter is still
    // acknowledged unless its whole command is silenced.
    std::set<int> silentParams;
    std::set<int> silentCommands;
    int points = 10;
    // Sent low byte first as answer bytes 9 to 12. state13 follows as byte 13, where its bit 0
    // extends the other state word to 17 bits.
    quint32 state2 = 0;
    quint8 state13 = 0;
    quint16 runCount = 4;
    // Three character codes which the panel is expected to show as "АБВ". The answer fills the
    // rest of the 16 places with code 0x0A, expected as a blank.
    QByteArray display = QByteArray("\x0B\x0C\x0D", 3);
    QByteArray extVersion;

    // Builds an answer of n bytes in all: the first five bytes of the request echoed (address and
    // command), the data from index 5, then zeros up to the check word. Data longer than n - 7
    // bytes is cut, so a block that is too long loses its tail and does not lengthen the answer.
    QByteArray answer(const QByteArray &req, int n, const QByteArray &data = {}) const
    {
        QByteArray a = req.left(5);
        a += data;
        a = a.leftJustified(n - 2, '\0', true);
        return withCheckWord(a);
    }
    QByteArray param(int i) const
    {
        if (params.contains(i))
            return params.value(i);
        // The default value tells which parameter was read. Below 32 a parameter is one byte
        // holding its own number; from 32 on it is a float of the number plus a half, so 39 reads
        // as 39.5 and 68 as 68.5.
        return i < 32 ? QByteArray(1, char(i)) : single(float(i) + 0.5f);
    }
    QByteArray operator()(const QByteArray &r) const
    {
        const quint8 cmd = quint8(r.at(4));
        // An empty answer stands for a meter that stays silent. This comes before the switch, so
        // it holds for any command, including those that only the default branch handles.
        if (silentCommands.count(cmd))
            return {};
        QByteArray d;
        switch (cmd) {
        case cmdIdentify: {
            d = QByteArray(4, '\0');
            // Low byte first, like the address in a frame: 0x12345678 goes out as 78 56 34 12 in
            // answer bytes 5 to 8, and the model byte follows at 9.
            for (int i = 0; i < 4; ++i)
                d[i] = char(number >> (8 * i));
            d += char(model);
            return answer(r, 32, d);
        }
        case cmdVersion: return answer(r, 16, QByteArray("03.05") + '\0' + char(kind));
        // The 22 filler bytes after the five echoed ones put the first extension character at
        // answer byte 27, so the third one is at 29.
        case cmdExtVersion: return answer(r, 32, QByteArray(22, '\0') + extVersion);
        case cmdReadParam:
            if (silentParams.count(quint8(r.at(5))))
                return {};
            return answer(r, 16, param(quint8(r.at(5))));
        // The 16 character codes take answer bytes 5 to 20, a zero follows, and byte 22 carries
        // the cursor position, fixed at 3 here.
        case cmdDisplay: return answer(r, 32, display.leftJustified(16, '\x0A') + QByteArray(1, '\0') + char(3));
        case cmdReadPointCount: return answer(r, 16, QByteArray(1, char(points)));
        // Echoes the point number and derives the floats from it, so a value shows which point it
        // came from. Point 5 gives 0.5, 10.0 and 1.0, and readTable looks for that 10.0 in Ge[5].
        case cmdReadPoint: return answer(r, 32, QByteArray(1, r.at(5)) + single(quint8(r.at(5)) * 0.1f)
                                                   + single(quint8(r.at(5)) * 2.0f) + single(1.0f));
        case cmdState: {
            // Fixed first half of the state: 02 is the calculation mode, 01 80 is word 1 low byte
            // first (0x8001), and 03 is the current mode. The four zeros are places that the loop
            // below overwrites with state2.
            d = QByteArray::fromHex("0201800300000000");
            for (int i = 0; i < 4; ++i)
                d[4 + i] = char(state2 >> (8 * i));
            d += char(state13);
            return answer(r, 16, d);
        }
        case cmdMonitor: {
            // Value k equals its own position, 1.0 to 16.0, so a shifted or swapped value shows up
            // at once in the settings window.
            for (int k = 1; k <= 16; ++k)
                d += single(float(k));
            return answer(r, 72, d);
        }
        case cmdResults: {
            // Fourteen floats of 8 and a last one of 3600. With the three zero bytes they put the
            // 16-bit run count at answer bytes 68 and 69, the last two before the check word of
            // the 72-byte answer.
            for (int j = 0; j < 15; ++j)
                d += single(j == 14 ? 3600.0f : 8.0f);
            d += QByteArray(3, '\0');
            d += char(runCount & 0xFF);
            d += char(runCount >> 8);
            return answer(r, 72, d);
        }
        // The clock command gets no answer by design, so a sender that waited and repeated would
        // show as extra frames in the link's sent list.
        case cmdSetClock: return {};
        // Bare acknowledgement for the commands without data of their own: key presses, the count
        // start and the writes. What is written is not stored, so a later read still returns the
        // old value.
        default: return answer(r, 16);
        }
    }
};

// The window as the panel sees it.
struct TProbeView : TQX7PanelView
{
    // Counts of the calls made by the panel. init() replaces the whole view, so they start from
    // zero in each test and each data row.
    int deviceList = 0, shown = 0, labels = 0;
    // There is no widget to give, as the program runs without a GUI application.
    QWidget *PanelWidget() override { return nullptr; }
    void ShowPanel() override { ++shown; }
    void LabelsChanged() override { ++labels; }
    void LufMenuChanged() override {}
    void ModelDialogChanged() override {}
    void ShowDeviceList() override { ++deviceList; }
};

} // namespace

// Each test sets up m_meter, drives the panel through tick() and then compares the frames in
// m_link->sent with what the view, the model and the settings window hold. No event loop is
// needed, because the timer handlers are called directly.
class TestConsoleQX7Panel : public QObject
{
    Q_OBJECT

    TMeter m_meter;
    // Declared before m_panel, which is built with a raw pointer to it. Members are destroyed in
    // reverse order, so the panel goes first.
    std::unique_ptr<TFakeLinkPort> m_link;
    TProbeView m_view;
    std::unique_ptr<TQX7Panel> m_panel;
    TProbeSettingsView m_settings;
    // What the panel's ScreenMonitor callback returns. While it is false, a tick neither sends
    // keys nor reads the display, which keeps those frames out of tests that compare the whole
    // list.
    bool m_screen = true;

    TQX7Y &model() { return *m_panel->Model(); }
    void tick() { m_panel->TimerWorkTimer(nullptr); }
    // Reduces the sent frames to their command bytes. Repeated attempts of a request appear once
    // per attempt.
    QList<quint8> commands() const
    {
        QList<quint8> c;
        for (const QByteArray &f : std::as_const(m_link->sent))
            c << quint8(f.at(4));
        return c;
    }
    // Runs a page exchange of the settings window's page as the poll step does.
    // The page operations wait for the meter's identification: a tick makes it first.
    void exchange(int op, int tag)
    {
        // An empty model caption is how the panel shows that the meter is not identified yet.
        // StartSession and a successful model write bring that state back, so the check is made at
        // each exchange and not once in init().
        if (m_panel->ModelST.Caption.isEmpty())
            identified();
        // The tag chooses the page, and it means different things for the two operations. For a
        // read, 0 is the state, 1 the table, 2 the parameters and 3 the limits; for a write, 2 is
        // the table and 3 the parameters.
        m_settings.Tag = tag;
        m_panel->SetOperation(op);
        m_link->sent.clear();
        tick();
    }
    void identified()
    {
        // With the screen off this tick carries the identification frames alone. Afterwards the
        // screen is turned on again and the frames are dropped, so the caller starts with an empty
        // list.
        m_screen = false;
        tick();
        QVERIFY(!m_panel->ModelST.Caption.isEmpty());
        m_screen = true;
        m_link->sent.clear();
    }

private Q_SLOTS:
    // Runs before each test and each data row. The process-wide states are reset first, then the
    // link is made before the panel that takes its pointer, and the settings window is attached
    // last, as model() works through the panel.
    void init()
    {
        ConsoleState::Reset();
        QX7_Frm::Reset();
        // Fixes the separator, so that "2.5" is the expected text whatever the locale of the
        // machine.
        common::SetDecimalSeparator(QLatin1Char('.'));
        m_meter = TMeter();
        m_settings = TProbeSettingsView();
        m_view = TProbeView();
        m_screen = true;
        m_link = std::make_unique<TFakeLinkPort>();
        m_panel = std::make_unique<TQX7Panel>(m_link.get(), &m_view);
        m_link->SetDevice(m_panel.get());
        // The script reads m_meter at the moment of each request. A test can therefore change a
        // parameter or silence a command between two ticks, and the next frame already meets the
        // new meter.
        m_link->SetScript([this](const QByteArray &r) { return m_meter(r); });
        m_link->SetNetAddrValue(0x12345678);
        m_panel->ScreenMonitor = [this] { return m_screen; };
        model().AttachSettingsWindow(&m_settings);
        m_settings.shown = true;
        MeterAddress = 0x12345678;
    }
    void cleanup()
    {
        // Must come before the panel is released, since model() dereferences m_panel. The panel in
        // turn goes before the link it points to.
        model().AttachSettingsWindow(nullptr);
        m_panel.reset();
        m_link.reset();
    }

    void session()
    {
        // With an address set, the start shows the panel, arms the ten-second watchdog and leaves
        // polling unsuspended. The watchdog handler is then called by hand, so the test does not
        // wait.
        m_panel->StartSession();
        QCOMPARE(m_view.shown, 1);
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QVERIFY(m_panel->Timer1->isActive());
        QCOMPARE(m_panel->Timer1->interval(), 10000);
        QCOMPARE(m_link->PollSuspendCount(), 0);
        // no answer within the watchdog's time: the error text and the device list
        m_panel->Timer1Timer();
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral(" ОШИБКА СВЯЗИ  "));
        QCOMPARE(m_view.deviceList, 1);
        // without an address the list comes at once
        m_link->SetNetAddrValue(0);
        m_panel->StartSession();
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral("ЗАДАЙТЕ НОМЕР QX"));
        QCOMPARE(m_view.deviceList, 2);
    }

    // A count start goes first, the clock at the next tick, the operation after.
    void tickPrecedence()
    {
        // Both requests are made before the first tick to show that one tick serves one of them.
        // The count start wins whatever else waits, and the clock stays pending until the second
        // tick.
        m_panel->StartCountersCommand();
        m_panel->SyncTimeCommand();
        tick();
        QCOMPARE(m_link->sent, QList<QByteArray>{frame(QByteArray::fromHex("29"))});
        QCOMPARE(m_panel->NStartCounters.Tag, 0);
        tick();
        QCOMPARE(m_link->sent.size(), 2);
        // The clock frame carries the bytes 51 52 53 54 in place of the meter's number. The check
        // after it makes sure that this address does not stay behind in MeterAddress, where the
        // later requests would use it.
        QCOMPARE(m_link->sent.at(1).left(5).toHex(), QByteArray("5152535426"));   // "QRST", sent once
        QCOMPARE(MeterAddress, 0x12345678u);
        QVERIFY(!m_panel->FSyncPending);
        tick();
        QCOMPARE(quint8(m_link->sent.at(2).at(4)), quint8(cmdVersion));
        // a second tick while one runs returns at once
        m_panel->FPollBusy = 1;
        const qsizetype before = m_link->sent.size();
        tick();
        QCOMPARE(m_link->sent.size(), before);
    }

    void identification_data()
    {
        // The same model byte can mean different models for the two kinds. The number is shown in
        // hexadecimal with at least two digits: 0x5 gives "№05" and 0x100 gives "№100". Byte 200
        // belongs to no model, so its caption stays empty.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("modelByte");
        QTest::addColumn<quint32>("number");
        QTest::addColumn<QString>("modelText");
        QTest::addColumn<bool>("luf");
        QTest::addColumn<QString>("num");
        QTest::newRow("ЛУФ-5-2 from 129") << 0x4B << 129 << 0x12345678u << "ЛУФ-5-2" << true << "№12345678";
        QTest::newRow("QX-7-1 from 0") << 0x4B << 0 << 0x5u << "QX-7-1" << false << "№05";
        QTest::newRow("QX-7-6 from 128") << 0x4B << 128 << 0x100u << "QX-7-6" << true << "№100";
        QTest::newRow("DR-7-П from 3") << 0x44 << 3 << 0x12345678u << "DR-7-П" << false << "№12345678";
        QTest::newRow("no such model") << 0x4B << 200 << 0x12345678u << "" << false << "№12345678";
    }
    void identification()
    {
        QFETCH(int, kind);
        QFETCH(int, modelByte);
        QFETCH(quint32, number);
        QFETCH(QString, modelText);
        QFETCH(bool, luf);
        QFETCH(QString, num);
        m_meter.kind = quint8(kind);
        m_meter.model = quint8(modelByte);
        m_meter.number = number;
        // Parameter 28 is the one-byte flag word that identification reads last. A value other
        // than the default 28 proves that FLAG_P came from the meter.
        m_meter.params[28] = QByteArray(1, char(0x80));
        m_screen = false;
        tick();
        QCOMPARE(commands(), (QList<quint8>{cmdVersion, cmdIdentify, cmdReadParam}));
        // 0E reads a parameter, 1C is number 28 and 01 its length in bytes.
        QCOMPARE(m_link->sent.last(), frame(QByteArray::fromHex("0E1C01")));
        QCOMPARE(m_panel->VerST.Caption, QStringLiteral("v03.05"));
        QCOMPARE(m_panel->VerST.Tag, kind == 0x4B ? 1 : 2);
        QCOMPARE(m_panel->ModelST.Caption, modelText);
        QCOMPARE(m_panel->NumST.Caption, num);
        QCOMPARE(m_panel->mnuLUFEnabled, luf);
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral("ПОДКЛЮЧЕНИЕ.."));
        QCOMPARE(model().FLAG_P(), quint8(0x80));
        // identified: the next tick asks for neither; unidentified: it asks again
        m_link->sent.clear();
        tick();
        // The version is kept even when the model byte is unknown, so the repeated identification
        // starts with cmdIdentify and leaves out cmdVersion.
        QCOMPARE(commands(), modelText.isEmpty() ? (QList<quint8>{cmdIdentify, cmdReadParam}) : QList<quint8>{});
    }

    // Identification waits for the version, which decides the model list.
    void identificationWaitsForVersion()
    {
        m_meter.silentCommands = {cmdVersion};
        m_screen = false;
        tick();
        // The parentheses matter: they make a list of as many copies of cmdVersion as the link has
        // attempts, where braces would make a list of two elements. No identify frame may follow
        // the failed version in the same tick.
        QCOMPARE(commands(), QList<quint8>(m_link->attempts, cmdVersion));
        QVERIFY(m_panel->ModelST.Caption.isEmpty());
    }

    void extendedVersion_data()
    {
        // The characters start at answer byte 27. In "1.2x5" the digits and the point are taken up
        // to byte 29, giving "v03.05" plus "1.2"; in "7a9" the letter stops the reading after the
        // 7.
        QTest::addColumn<QByteArray>("chars");
        QTest::addColumn<QString>("version");
        QTest::newRow("the 2 at 29 ends it") << QByteArray("1.2x5") << "v03.051.2";
        QTest::newRow("a letter ends it") << QByteArray("7a9") << "v03.057";
        QTest::newRow("no digit") << QByteArray("x12") << "v03.05";
    }
    void extendedVersion()
    {
        QFETCH(QByteArray, chars);
        QFETCH(QString, version);
        // The extra request is made only with this option on. It follows the plain version
        // request, which is why the test looks at the second frame.
        ConsoleState::Settings().extendver = true;
        m_meter.extVersion = chars;
        m_screen = false;
        tick();
        QCOMPARE(m_link->sent.at(1), frame(QByteArray::fromHex("7C01")));
        QCOMPARE(m_panel->VerST.Caption, version);
    }

    void displayAndKeys()
    {
        identified();
        // The key is only queued here and goes out at the next tick. It is sent ahead of the
        // display request, so the text read in that tick already follows the key press.
        QVERIFY(m_panel->KeyPressed(keyRight));
        tick();
        QCOMPARE(m_link->sent, (QList<QByteArray>{frame(QByteArray::fromHex("0504")), frame(QByteArray::fromHex("04"))}));
        // First() gives 0 for an empty queue, so 0 means here that the key has left it.
        QCOMPARE(m_panel->FPendingKeys.First(), 0);
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral("АБВ").leftJustified(16));
        QCOMPARE(model().DisplayCursorPos, 3);
        QCOMPARE(m_panel->StaticText4.Caption, QStringLiteral("   _").leftJustified(17));
        // a key whose request fails is dropped after one attempt
        m_meter.silentCommands = {cmdKey};
        m_panel->KeyPressed(keyEnter);
        tick();
        QCOMPARE(m_panel->FPendingKeys.First(), 0);
        // without the terminal's screen option: neither keys nor display, the key waits
        m_screen = false;
        m_link->sent.clear();
        m_panel->KeyPressed(keyLeft);
        tick();
        QVERIFY(m_link->sent.isEmpty());
        QCOMPARE(m_panel->FPendingKeys.First(), int(keyLeft));
        // no key is taken while the link is closed
        m_link->SetConnected(false);
        QVERIFY(!m_panel->KeyPressed(keyDown));
    }

    void cursorMark_data()
    {
        // The position is the number of blanks before the underscore. Position 16 needs a 17th
        // place, hence the width of 17. Position 17 lies outside and gives a single blank, while 0
        // gives a full line of blanks.
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("mark");
        QTest::newRow("0: none") << 0 << QString(17, QLatin1Char(' '));
        QTest::newRow("1") << 1 << QStringLiteral(" _").leftJustified(17);
        QTest::newRow("16: after the last") << 16 << QString(16, QLatin1Char(' ')) + QLatin1Char('_');
        QTest::newRow("17: none") << 17 << QStringLiteral(" ");
    }
    void cursorMark()
    {
        QFETCH(int, n);
        QFETCH(QString, mark);
        m_panel->ShowDisplayLine(QStringLiteral("ТЕПЛО"), n);
        QCOMPARE(m_panel->StaticText4.Caption, mark);
        QCOMPARE(m_panel->StaticText1.Caption, QStringLiteral("ТЕПЛО"));
    }

    // The model read shows the model and says nothing; the write says the model changed.
    void modelDialog()
    {
        dlg::Responder r;
        // Model byte 131 is entry 8 of the list, while entry 2 is byte 2, so the list index is not
        // the byte itself. The writes below go the other way: entry 8 is sent as 83 hex and entry
        // 2 as 02.
        m_meter.params[0] = QByteArray(1, char(131));
        m_panel->ReadModelCommand();
        QVERIFY(!m_panel->ModelSetEnabled);
        tick();
        QCOMPARE(m_link->sent.last(), frame(QByteArray::fromHex("0E0001")));
        QCOMPARE(m_panel->List1Index, 8);
        QVERIFY(m_panel->ModelSetEnabled);
        QCOMPARE(m_panel->Operation(), 0);
        QVERIFY(r.shown().isEmpty());

        r.expect(QStringLiteral("Модель была изменена!"), dlg::mrOk);
        // Set by hand because no identification ran before. Without a text here the check that the
        // write clears the caption would prove nothing.
        m_panel->ModelST.Caption = QStringLiteral("QX-7-4");
        m_panel->WriteModelCommand();
        tick();
        QCOMPARE(m_link->sent.last(), frame(QByteArray::fromHex("0A000183")));
        QVERIFY(m_panel->ModelST.Caption.isEmpty());   // identified again at the next idle tick
        QCOMPARE(m_panel->Operation(), 0);

        r.expect(QStringLiteral("Модель не удалось изменить!"), dlg::mrOk);
        // Only the write is silenced. A failed write still ends the operation, unlike a failed
        // model read, which stays set and is tried again until the dialog is closed.
        m_meter.silentCommands = {cmdWriteParam};
        m_panel->List1Index = 2;
        m_panel->WriteModelCommand();
        tick();
        QCOMPARE(m_link->sent.last(), frame(QByteArray::fromHex("0A000102")));
        QCOMPARE(m_panel->Operation(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        // closing the dialog ends a read that the meter does not answer
        m_meter.silentCommands = {cmdReadParam};
        m_panel->ReadModelCommand();
        tick();
        QCOMPARE(m_panel->Operation(), int(QX7Panel::opReadModel));
        m_panel->CloseModelDialog();
        QCOMPARE(m_panel->Operation(), 0);
    }

    void measurementResults_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("four") << 4;
    }
    void measurementResults()
    {
        QFETCH(int, count);
        dlg::Responder r;
        // With no runs there is nothing to average, so a message is expected in place of results.
        // The exchange itself still counts as successful, and the window is still told that it
        // ended.
        if (count == 0)
            r.expect(QStringLiteral("Измерения не производились!"), dlg::mrOk);
        m_meter.runCount = quint16(count);
        m_panel->SetOperation(QX7Panel::opReadResults);
        tick();
        QCOMPARE(m_link->sent.last(), frame(QByteArray::fromHex("7E")));
        QCOMPARE(m_panel->Operation(), 0);
        QVERIFY(model().IO_Ok());
        QCOMPARE(m_settings.endWrites, 1);
        if (count) {
            // The last float of the answer is taken as it stands, while the others are divided by
            // the run count: 8 over 4 runs gives 2.
            QCOMPARE(m_settings.runValues[0], 3600.0);
            QCOMPARE(m_settings.runValues[1], 2.0);   // 8 / 4
            QCOMPARE(m_settings.operation, 2);
            QCOMPARE(m_settings.results.size(), 13);
            QCOMPARE(m_settings.results.first(), QStringLiteral("Q  = 2.000000 ГКал"));   // 8 / 4 x 3600 / 3600
            QCOMPARE(m_settings.results.last(), QStringLiteral("T  = 3600.000000 сек."));
        } else {
            QVERIFY(m_settings.results.isEmpty());
        }
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // ---- page exchanges

    void readAllParameters()
    {
        m_meter.params[40] = single(2.5f);
        exchange(QX7Panel::opReadPage, 2);
        QCOMPARE(m_link->sent.size(), 118);
        for (int i = 0; i <= 117; ++i) {
            // The request names the length it wants: one byte for parameters 0 to 31 and four
            // bytes from 32 on, the same border that the scripted meter uses.
            const QByteArray block = QByteArray::fromHex("0E") + char(i) + char(i < 32 ? 1 : 4);
            QCOMPARE(m_link->sent.at(i).toHex(), frame(block).toHex());
        }
        QCOMPARE(m_settings.params.value(40), QStringLiteral("2.5"));
        // Parameters 7 to 25 are read from the meter like the others, but the window has no place
        // for them.
        QVERIFY(!m_settings.params.contains(10));
        QVERIFY(model().IO_Ok());
        QVERIFY(m_panel->ParamsReadInSession());
        QCOMPARE(m_settings.status, QStringLiteral("Обмен данными завершен"));
        QCOMPARE(m_settings.lamp, TExchangeLamp::Green);
        QCOMPARE(m_settings.information, QStringLiteral("Считывание параметров"));
        QCOMPARE(m_settings.endReads, 1);
        QCOMPARE(m_panel->Operation(), 0);
        QVERIFY(!m_settings.progressVisible);
    }

    // A parameter the meter never answers is asked again until the user stops; what
    // was read stays, and the stopped read is a failed exchange.
    void readStoppedAtSilentParameter()
    {
        m_meter.silentParams = {40};
        // The window's cancel is what ends this tick, as the read would otherwise go on asking for
        // parameter 40.
        m_settings.cancelAt = 60;
        exchange(QX7Panel::opReadPage, 2);
        const qsizetype asks40 = std::count(m_link->sent.cbegin(), m_link->sent.cend(), frame(QByteArray::fromHex("0E2804")));
        // More frames than one request's own attempts shows that the request as a whole was
        // started again. The next check, for parameter 41 (29 hex), shows that the silent one was
        // not skipped.
        QVERIFY(asks40 > 1 * m_link->attempts);
        QVERIFY(!m_link->sent.contains(frame(QByteArray::fromHex("0E2904"))));
        QCOMPARE(m_settings.params.value(39), QStringLiteral("39.5"));
        QVERIFY(!model().IO_Ok());
        QVERIFY(!m_panel->ParamsReadInSession());
        QCOMPARE(m_settings.lamp, TExchangeLamp::Red);
        QCOMPARE(m_settings.status, QStringLiteral("Ошибка обмена данных! Повторите операцию."));
    }

    void writeAllParameters()
    {
        // nothing goes out before all parameters were read
        exchange(QX7Panel::opWritePage, 3);
        QVERIFY(m_link->sent.isEmpty());
        QVERIFY(!model().IO_Ok());
        // nor after a new session, which forgets the meter read before
        exchange(QX7Panel::opReadPage, 2);
        QVERIFY(m_panel->ParamsReadInSession());
        m_panel->StartSession();
        QCOMPARE(m_settings.pageClears, 1);
        QVERIFY(m_settings.params.isEmpty());
        QVERIFY(!m_panel->ParamsReadInSession());
        exchange(QX7Panel::opWritePage, 3);
        QVERIFY(m_link->sent.isEmpty());

        exchange(QX7Panel::opReadPage, 2);
        QVERIFY(m_panel->ParamsReadInSession());
        // Parameters 5 and 26 are single bytes, so their fractions must be rounded. The halves go
        // to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Parameter 50 is a float and
        // keeps its fraction; its comma is accepted although the separator set is a point.
        m_settings.params[5] = QStringLiteral("2.5");
        m_settings.params[26] = QStringLiteral("3.5");
        m_settings.params[50] = QStringLiteral("1,25");
        m_settings.params[60].clear();   // a parameter without a value is not sent
        exchange(QX7Panel::opWritePage, 3);
        QList<int> written;
        for (const QByteArray &f : std::as_const(m_link->sent))
            written << quint8(f.at(5));
        // The write ends at 116, one short of the read, which goes to 117. Leaving out 7 to 25 and
        // the emptied 60 makes 97 frames.
        QList<int> expected;
        for (int i = 0; i < 117; ++i)
            if ((i < 7 || i > 25) && i != 60)
                expected << i;
        QCOMPARE(written, expected);   // 0..116 without the parameters the window does not show
        QCOMPARE(m_link->sent.at(5), frame(QByteArray::fromHex("0A050102")));      // 2.5 to even: 2
        // Parameters 0 to 6 take frames 0 to 6, so 26 is frame 7 and 50 is frame 7 + 50 - 26 = 31.
        // The gap at 60 comes later and does not shift them.
        QCOMPARE(m_link->sent.at(7), frame(QByteArray::fromHex("0A1A0104")));      // 3.5 to even: 4
        QCOMPARE(m_link->sent.at(7 + 50 - 26), frame(QByteArray::fromHex("0A3204") + single(1.25f)));
        QVERIFY(model().IO_Ok());
        QCOMPARE(m_settings.information, QStringLiteral("Загрузка параметров"));
    }

    void byteParameterOutOfRange_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("one parameter") << false;
        QTest::newRow("all parameters") << true;
    }
    void byteParameterOutOfRange()
    {
        QFETCH(bool, all);
        exchange(QX7Panel::opReadPage, 2);
        // Parameter 27 is a single byte and cannot hold 300. In the row for all parameters, 0 to 6
        // and 26 are valid and come first, yet not even they may be sent: the values are checked
        // before the first frame.
        m_settings.params[27] = QStringLiteral("300");
        dlg::Responder r;
        r.expect(QStringLiteral("вне пределов 0..255"), dlg::mrOk);
        m_link->sent.clear();
        if (all) {
            exchange(QX7Panel::opWritePage, 3);
        } else {
            m_settings.FWriteParamNo = 27;
            model().DoWriteParameter(&m_settings);
            tick();
        }
        QVERIFY(m_link->sent.isEmpty());
        QVERIFY(!model().IO_Ok());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    void writeOneParameter()
    {
        m_settings.params[40] = QStringLiteral("7.5");
        m_settings.FWriteParamNo = 40;
        // the write waits for the next tick, which serves it under its guard and nothing else
        model().DoWriteParameter(&m_settings);
        QVERIFY(m_link->sent.isEmpty());
        // Set while the single write is waiting. The tick must send the write alone and leave this
        // operation in place for a later one, although the meter has not been identified either.
        m_panel->SetOperation(QX7Panel::opMonitor);
        tick();
        QCOMPARE(m_link->sent, QList<QByteArray>{frame(QByteArray::fromHex("0A2804") + single(7.5f))});
        QVERIFY(model().IO_Ok());
        QCOMPARE(m_panel->Operation(), QX7Panel::opMonitor);   // the monitoring waiting meanwhile goes on
        // unanswered: a failed exchange
        m_meter.silentCommands = {cmdWriteParam};
        model().DoWriteParameter(&m_settings);
        tick();
        QVERIFY(!model().IO_Ok());
        m_meter.silentCommands.clear();
        // a tick already running does not serve it in between
        m_link->sent.clear();
        m_panel->FPollBusy = 1;
        model().DoWriteParameter(&m_settings);
        tick();
        // The busy tick must leave the request pending and not lose it. The tick after the guard
        // is released sends it.
        QVERIFY(m_link->sent.isEmpty());
        m_panel->FPollBusy = 0;
        tick();
        QCOMPARE(m_link->sent, QList<QByteArray>{frame(QByteArray::fromHex("0A2804") + single(7.5f))});
        // an empty parameter and a text that is no number are never sent
        for (const QString &text : {QString(), QStringLiteral("abc")}) {
            m_settings.params[41] = text;
            m_settings.FWriteParamNo = 41;
            m_link->sent.clear();
            model().DoWriteParameter(&m_settings);
            tick();
            QVERIFY(m_link->sent.isEmpty());
            QVERIFY(!model().IO_Ok());
        }
    }

    void writeTable_data()
    {
        QTest::addColumn<bool>("shunting");
        QTest::newRow("shunting off") << false;
        QTest::newRow("shunting on") << true;
    }
    void writeTable()
    {
        QFETCH(bool, shunting);
        // The shunting bit 80 hex is set both in the meter and in the window, so the two agree
        // whichever of them the write consults.
        m_meter.params[28] = QByteArray(1, char(shunting ? 0x80 : 0));   // the meter's FLAGS_P
        m_settings.flagsP = shunting ? 0x80 : 0;
        m_settings.pointCount = 3;
        for (int i = 0; i < 3; ++i) {
            model().Gi[size_t(i)] = float(i);
            model().Ge[size_t(i)] = float(10 * i);
            model().Shs[size_t(i)] = 0.5f;
        }
        exchange(QX7Panel::opWritePage, 2);
        // The point count goes first, and each point follows as number, Gi and Ge, which fill the
        // ten-byte block exactly. Shs therefore needs a frame of its own, sent only with shunting
        // on.
        QList<QByteArray> expected{frame(QByteArray::fromHex("0603"))};
        for (int i = 0; i < 3; ++i) {
            expected << frame(QByteArray::fromHex("2A") + char(i) + single(float(i)) + single(float(10 * i)));
            if (shunting)
                expected << frame(QByteArray::fromHex("16") + char(i) + single(0.5f));
        }
        QCOMPARE(m_link->sent, expected);
        QVERIFY(model().IO_Ok());
        QCOMPARE(m_settings.information, QStringLiteral("Запись градуировочной таблицы"));
    }

    // The table as the calibration page leaves it after an edit: the meter gets it in
    // Gi order, each point's floats byte for byte, Shs after each point.
    void writeEditedTable()
    {
        m_meter.params[28] = QByteArray(1, char(0x80));
        m_settings.flagsP = 0x80;
        QX7Calibr::TCalibrPage page;
        page.Shs = true;
        page.Calibr = QX7Calibr::TCells(5, 4);
        page.Calibr.SetRow(1, {"", "0.5", "5", "7"});
        page.Calibr.SetRow(2, {"", "0.1", "1", "8"});
        page.Calibr.SetRow(3, {"", "0.3", "3", "9"});
        // Changes the Gi of row 2 from 0.1 to 0.05, entered with a comma. The rows began as 0.5,
        // 0.1, 0.3 and must arrive as 0.05, 0.3, 0.5, each with its own Ge and Shs: the 8 travels
        // with 0.05 and the 7 with 0.5.
        page.EditCalibrCell(1, 2, QStringLiteral("0,05"));
        QX7Calibr::TableToModel(page.Calibr, true, model());
        // Row 0 is the heading, so four rows make three points.
        m_settings.pointCount = page.Calibr.RowCount() - 1;
        exchange(QX7Panel::opWritePage, 2);
        const QList<QByteArray> expected{
            frame(QByteArray::fromHex("0603")),
            frame(QByteArray::fromHex("2A00") + single(0.05f) + single(1.0f)),
            frame(QByteArray::fromHex("1600") + single(8.0f)),
            frame(QByteArray::fromHex("2A01") + single(0.3f) + single(3.0f)),
            frame(QByteArray::fromHex("1601") + single(9.0f)),
            frame(QByteArray::fromHex("2A02") + single(0.5f) + single(5.0f)),
            frame(QByteArray::fromHex("1602") + single(7.0f)),
        };
        QCOMPARE(m_link->sent, expected);
        QVERIFY(model().IO_Ok());
    }

    void writeTableCountFails()
    {
        m_meter.silentCommands = {cmdWritePointCount};
        exchange(QX7Panel::opWritePage, 2);
        // The attempts at the count are all that is sent. Points without an accepted count would
        // leave the meter with a table of unknown length.
        QCOMPARE(commands(), QList<quint8>(m_link->attempts, cmdWritePointCount));
        QVERIFY(!model().IO_Ok());
    }

    void readTable()
    {
        m_meter.points = 20;   // refused: the model keeps its 14 points
        exchange(QX7Panel::opReadPage, 1);
        QCOMPARE(model().CountOfTable(), 14);
        QCOMPARE(commands().count(cmdReadPoint), 14);
        QCOMPARE(m_link->sent.at(1), frame(QByteArray::fromHex("2B00")));
        QCOMPARE(model().Ge[5], 10.0f);
        QVERIFY(model().IO_Ok());
        // Point 5 stands in row 6, as the heading takes row 0, and column 2 holds Ge.
        QCOMPARE(m_settings.calibr.value({2, 6}), QStringLiteral("    10.0000000000"));
        // a failed point count: a failed exchange, no points asked
        m_meter.silentCommands = {cmdReadPointCount};
        exchange(QX7Panel::opReadPage, 1);
        QCOMPARE(commands().count(cmdReadPoint), 0);
        QVERIFY(!model().IO_Ok());
    }

    void readState()
    {
        // Word 1 comes from the fixed bytes 01 80, that is 0x8001; bit 0 of byte 13 adds 0x10000
        // and gives 0x18001. Word 2 is this value unchanged, and the lock and summation checks
        // below rest on it.
        m_meter.state2 = 0x20043;
        m_meter.state13 = 1;
        exchange(QX7Panel::opReadPage, 0);
        QCOMPARE(m_settings.calcMode, 2);
        QCOMPARE(m_settings.word1, 0x18001u);   // 17 bits: byte 13's bit 0 is bit 16
        QCOMPARE(m_settings.curMode, 0x03);
        QCOMPARE(m_settings.word2, 0x20043u);
        QVERIFY(model().Locked() && model().LockedPlatforma());
        QCOMPARE(model().Summation(), ksSummation);
        QVERIFY(model().IO_Ok());
        // a failed state read changes nothing and is not reported as done
        m_meter.state2 = 0;
        m_meter.silentCommands = {cmdState};
        exchange(QX7Panel::opReadPage, 0);
        QCOMPARE(m_settings.word2, 0x20043u);
        QVERIFY(!model().IO_Ok());
        QCOMPARE(m_settings.lamp, TExchangeLamp::Red);
    }

    void readLimits()
    {
        m_meter.params[89] = single(50.0f);
        exchange(QX7Panel::opReadPage, 3);
        QList<int> asked;
        for (const QByteArray &f : std::as_const(m_link->sent))
            if (quint8(f.at(4)) == cmdReadParam) {
                asked << quint8(f.at(5));
                QCOMPARE(quint8(f.at(6)), quint8(4));
            }
        // The order of the requests is part of the check. Parameter 68 fills the lower limit of
        // row 1 (68.50 by default) and 89 the upper limit of row 3. A missing limit has no request
        // and leaves its cell empty, with -1e10 as the lower bound in use.
        QCOMPARE(asked, (QList<int>{68, 70, 73, 75, 89, 56, 57, 60, 61, 64, 65, 35, 36, 42, 43, 49, 50}));
        QVERIFY(!m_settings.monitorCells.contains({2, 3}));   // G3 has no lower limit
        QCOMPARE(m_settings.monitorCells.value({3, 3}), QStringLiteral("  50.00"));
        QCOMPARE(m_settings.lowerLimits.value(3), -1e10f);
        QVERIFY(!m_settings.monitorCells.contains({3, 7}));   // ta has none
        QCOMPARE(m_settings.monitorCells.value({2, 1}), QStringLiteral("  68.50"));
        QCOMPARE(m_settings.monitorValues.value(16), 16.0);
        QVERIFY(m_settings.monGraphTab);
        // Once the limits are read, the operation turns into monitoring within the same tick, so
        // the last two frames are already the first monitoring request and the state.
        QCOMPARE(m_panel->Operation(), int(QX7Panel::opMonitor));
        QCOMPARE(commands().mid(commands().size() - 2), (QList<quint8>{cmdMonitor, cmdState}));
    }

    // Monitoring passes state word 1 with its 17th bit, "Шунтирование электродов".
    void monitoringStateWord1()
    {
        m_settings.page = TQX7SettingsView::pgMon;
        // With the limits marked as read, the tick goes straight to the two monitoring frames. The
        // identification made beforehand keeps its frames out of the list as well.
        m_settings.needReadLimits = false;
        m_meter.state13 = 1;
        identified();
        m_panel->SetOperation(QX7Panel::opMonitor);
        tick();
        QCOMPARE(commands(), (QList<quint8>{cmdMonitor, cmdState}));
        // The state word follows the 16 measured values as number 17 and is passed as a double:
        // 0x18001 is 98305, which a double holds exactly. Cutting it to 16 bits would leave 0x8001
        // and lose the shunting bit.
        QCOMPARE(m_settings.monitorValues.value(17), double(0x18001));
        QCOMPARE(m_settings.monitorValues.value(1), 1.0);
    }
};

// Starts the tests with a core application and no GUI, so neither the panel nor the probes may
// create a widget.
QTEST_GUILESS_MAIN(TestConsoleQX7Panel)
#include "test_console_qx7_panel.moc"
