// The QX-7M device over a scripted link port: its frames and answer test, the
// display and its cursor marks, the clock texts, and the poll step: display and
// keys, identification, the one-shot commands and the work of each settings page.
#include <QtTest>

#include "common/SysUtils.h"
#include "console/devices/QX7M_Device.h"
#include "console/link/ConsoleState.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/link/FakeLinkPort.h"

#include <map>

using namespace QX7M_Frm;
using StatQX7M_Frm::Index;
using StatQX7M_Frm::TStatQX7MData;

namespace {

// XOR byte, then sum byte, of all bytes.
const auto checked = ctk::withCheckWord;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// An answer of n bytes to request: the address and the echo of the command and of
// what follows it (sub-command, heat system, parameter), fields at offsets.
QByteArray answer(const QByteArray &request, int n, const std::map<int, QByteArray> &fields = {})
{
    QByteArray a(n - 2, '\0');
    a.replace(0, qMin(8, n - 2), request.left(qMin(8, n - 2)));
    for (const auto &[at, bytes] : fields)
        a.replace(at, bytes.size(), bytes);
    return checked(a);
}

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The settings window as the poll sees it, recording what it was asked to show.
struct ProbeStat : TStatQX7MView
{
    TStatQX7MData data;
    bool shown = true;
    int page = 0;
    bool trend = false;
    int trendPoints = 0;
    QStringList events;
    TStatQX7MData &Data() override { return data; }
    bool IsShown() const override { return shown; }
    int ActivePage() const override { return page; }
    bool TrendActive() const override { return trend; }
    void FormulaShown(int s) override { events << QStringLiteral("formula %1").arg(s); }
    void ValuesShown() override { events << QStringLiteral("values"); }
    void StateShown() override { events << QStringLiteral("state"); }
    void ClockShown() override { events << QStringLiteral("clock"); }
    void AddTrendPoint() override { ++trendPoints; }
    void SessionShown() override { events << QStringLiteral("session"); }
};

struct ProbeQX7M : TQX7MDevice
{
    using TQX7MDevice::TQX7MDevice;
    int keysAccepted = 0;
    void KeyAccepted() override { ++keysAccepted; }
    void Pump() override {}
};

// The parts of a request: command block bytes 4.. without the check word.
QByteArray blockOf(const QByteArray &frame)
{
    return frame.mid(4, frame.size() - 6);
}

} // namespace

class TestConsoleQX7MDevice : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFakeLinkPort> m_link;
    std::unique_ptr<ProbeQX7M> m_dev;
    ProbeStat m_stat;
    int m_connectionWanted = 0;

    // The requests of the last tick as hexadecimal command blocks.
    QStringList sentBlocks(int from = 0) const
    {
        QStringList out;
        for (int i = from; i < m_link->sent.size(); ++i)
            out << QString::fromLatin1(blockOf(m_link->sent[i]).toHex(' '));
        return out;
    }

    // Starts a session for meter 12345678 and clears what it sent.
    void startSession()
    {
        m_link->SetNetAddrValue(0x12345678);
        m_dev->StartSession();
        m_link->sent.clear();
        m_stat.events.clear();
    }

    bool tick()
    {
        return m_link->RunPollStep();
    }

private Q_SLOTS:
    void init()
    {
        ConsoleState::Reset();
        QX7M_Frm::Reset();
        common::SetDecimalSeparator(QLatin1Char(','));
        m_link = std::make_unique<TFakeLinkPort>();
        m_link->attempts = 1;
        m_dev = std::make_unique<ProbeQX7M>(m_link.get());
        m_link->SetDevice(m_dev.get());
        m_stat = ProbeStat();
        m_dev->SetSettingsView(&m_stat);
        m_dev->OnConnectionWanted = [this] { ++m_connectionWanted; };
        m_connectionWanted = 0;
    }

    void cleanup()
    {
        m_dev.reset();
        m_link.reset();
    }

    // The request frames, byte for byte.
    void frames_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QByteArray>("expected");   // without the check word
        const QByteArray addr = hex("78 56 34 12");
        QTest::newRow("identify") << IdentifyBlock() << addr + hex("00 00 00 00 00 00 00 00 00 00");
        QTest::newRow("display") << DisplayBlock() << addr + hex("0D 00 00 00 00 00 00 00 00 00");
        QTest::newRow("key Enter") << KeyBlock(keyEnter) << addr + hex("0D 01 0C 00 00 00 00 00 00 00");
        QTest::newRow("service key") << KeyBlock(keyService) << addr + hex("0D 01 0E 00 00 00 00 00 00 00");
        QTest::newRow("clock read") << ClockReadBlock() << addr + hex("0D 03 00 00 00 00 00 00 00 00");
        QTest::newRow("clock set") << ClockSetBlock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
                                   << addr + hex("0D 03 05 03 18 0E 07 09 00 00");
        QTest::newRow("state read") << StateReadBlock() << addr + hex("0D 04 80 00 00 00 00 00 00 00");
        QTest::newRow("mode write") << ModeWriteBlock(0x09) << addr + hex("0D 04 09 00 00 00 00 00 00 00");
        QTest::newRow("restart") << RestartBlock() << addr + hex("0D 0D 00 00 00 00 00 00 00 00");
        QTest::newRow("value 2/17") << ValueBlock(2, 17) << addr + hex("10 00 02 11 00 00 00 00 00 00");
        QTest::newRow("formula 3") << FormulaBlock(3) << addr + hex("10 0A 03 00 00 00 00 00 00 00");
        // The display text: 16 characters in code page 866, blanks after a short
        // text, '?' for a character the code page has not; 32 bytes in all.
        QTest::newRow("display text")
            << TextBlock(QStringLiteral("Тепло €"))
            << addr + hex("0D 02 92 A5 AF AB AE 20 3F 20 20 20 20 20 20 20 20 20 00 00 00 00 00 00 00 00");
    }
    void frames()
    {
        QFETCH(QByteArray, block);
        QFETCH(QByteArray, expected);
        const QByteArray frame = BuildFrame(0x12345678u, block);
        QCOMPARE(frame.toHex(' '), checked(expected).toHex(' '));
    }

    // The answer-complete test as the wait calls it: whole (the length asked, its check
    // word) and the request's own (the meter asked, the command echoed and, to the
    // console's own requests, the sub-command, heat system and parameter).
    // The requests go to meter 12345678 unless a row sends one to "QRST".
    void answerTest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("complete");
        const quint32 meter = 0x12345678u;
        const QByteArray display = BuildFrame(meter, DisplayBlock());
        const QByteArray good32 = answer(display, 32);
        QTest::newRow("display, 32 bytes") << display << good32 << true;
        QTest::newRow("display, 16 bytes") << display << answer(display, 16) << false;
        QTest::newRow("15 bytes, check word right") << display << answer(display, 15) << false;
        QTest::newRow("first half of 32") << display << good32.left(16) << false;
        QByteArray status = display.left(4) + hex("F1");
        status.append(9, '\0');
        QTest::newRow("error status in place of the echo") << display << checked(status) << false;
        QByteArray bad = good32;
        bad[31] = char(bad[31] ^ 1);
        QTest::newRow("check word wrong") << display << bad << false;
        // Only the meter asked answers; any meter answers "QRST".
        const QByteArray other = answer(BuildFrame(0x12345679u, DisplayBlock()), 32);
        QTest::newRow("another meter's answer") << display << other << false;
        QTest::newRow("any meter answers QRST") << BuildFrame(BroadcastAddress, DisplayBlock()) << other << true;
        // What else a request fixes: the sub-command, the heat system, the parameter.
        const auto echoing = [](const QByteArray &request, int n, int echoed) {
            QByteArray a = answer(request, n);
            a = a.left(n - 2);
            a.replace(5 + echoed, 3 - echoed, QByteArray(3 - echoed, '\0'));
            return checked(a);
        };
        const QByteArray total = BuildFrame(meter, ValueBlock(1, 3));
        const QByteArray value = BuildFrame(meter, ValueBlock(1, 11));
        const QByteArray formula = BuildFrame(meter, FormulaBlock(2));
        const QByteArray clock = BuildFrame(meter, ClockReadBlock());
        QTest::newRow("total, 32 bytes") << total << echoing(total, 32, 3) << true;
        QTest::newRow("total, 16 bytes") << total << echoing(total, 16, 3) << false;
        QTest::newRow("value, 16 bytes") << value << echoing(value, 16, 3) << true;
        QTest::newRow("value, 32 bytes") << value << echoing(value, 32, 3) << false;
        QTest::newRow("another parameter's value") << value << echoing(BuildFrame(meter, ValueBlock(1, 12)), 16, 3) << false;
        QTest::newRow("another system's value") << value << echoing(BuildFrame(meter, ValueBlock(2, 11)), 16, 3) << false;
        QTest::newRow("formula code") << formula << echoing(formula, 16, 2) << true;
        QTest::newRow("another system's formula code") << formula << echoing(BuildFrame(meter, FormulaBlock(1)), 16, 2) << false;
        QTest::newRow("a value for the formula code") << formula << echoing(BuildFrame(meter, ValueBlock(2, 10)), 16, 3) << false;
        QTest::newRow("clock") << clock << echoing(clock, 16, 1) << true;
        QTest::newRow("the state for the clock") << clock << echoing(BuildFrame(meter, StateReadBlock()), 16, 1) << false;
        QTest::newRow("identification") << BuildFrame(meter, IdentifyBlock()) << answer(BuildFrame(meter, IdentifyBlock()), 16) << true;
        // A command the console does not send itself (the terminal's): its echo alone.
        const QByteArray own = BuildFrame(meter, CommandBlock({0x82, 0x01}));
        QTest::newRow("a command of the terminal, 72 bytes") << own << answer(own, 72) << true;
    }
    void answerTest()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(bool, complete);
        m_link->FRequest = request;
        m_link->FAnswer = answer;
        m_link->FRxCount = quint16(answer.size());
        QCOMPARE(m_dev->IsAnswerValid(), complete);
        // the link's two tests say the same of the answer as it came
        const auto fits = m_dev->AnswerFitsFor(request);
        QCOMPARE(m_dev->AnswerTestFor(request)(answer) && fits(answer), complete);
        // a head of the request's own answer fits once it holds the echo, none before
        if (complete)
            for (qsizetype k = 0; k < answer.size(); ++k)
                QVERIFY2(fits(answer.left(k)) == (k > EchoOffset), qPrintable(QString::number(k)));
        // A count beyond what arrived is never read.
        m_link->FRxCount = quint16(answer.size() + 16);
        QVERIFY(!m_dev->IsAnswerValid());
    }

    // Cursor marks of successive display updates.
    void cursorMarks_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("marks");
        const QString none2 = QStringLiteral("  ");
        const QString mark3 = QStringLiteral(" ") + QStringLiteral("  _").leftJustified(16);
        QTest::newRow("mode 2 blinks") << 3 << 2 << QStringList{none2, mark3, none2, mark3};
        QTest::newRow("mode 1 never marks") << 3 << 1 << QStringList{none2, none2, none2};
        QTest::newRow("mode 0: one blank") << 3 << 0 << QStringList{QStringLiteral(" "), QStringLiteral(" ")};
        QTest::newRow("cursor 0: no underline")
            << 0 << 2 << QStringList{none2, QStringLiteral(" ") + QString(16, QLatin1Char(' '))};
        QTest::newRow("cursor 16: last position")
            << 16 << 2 << QStringList{none2, QStringLiteral(" ") + QString(15, QLatin1Char(' ')) + QLatin1Char('_')};
        QTest::newRow("cursor 17: nothing") << 17 << 2 << QStringList{QStringLiteral(" "), QStringLiteral(" ")};
    }
    void cursorMarks()
    {
        QFETCH(int, cursor);
        QFETCH(int, mode);
        QFETCH(QStringList, marks);
        QStringList got;
        for (int i = 0; i < marks.size(); ++i) {
            m_dev->ShowDisplay(QStringLiteral("ТЕПЛО"), cursor, mode);
            got << m_dev->CursorLine();
        }
        QCOMPARE(got, marks);
    }

    void clockTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");   // day, month, year - 2000, hour, minute, second
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::newRow("valid") << hex("05 03 18 0E 07 09") << QStringLiteral("Дата:05.03.2024")
                               << QStringLiteral("Время:14:07:09");
        QTest::newRow("month 13") << hex("05 0D 18 0E 07 09") << QStringLiteral("Дата: ошибка чтения")
                                  << QStringLiteral("Время: ошибка чтения");
        QTest::newRow("hour 24") << hex("05 03 18 18 07 09") << QStringLiteral("Дата: ошибка чтения")
                                 << QStringLiteral("Время: ошибка чтения");
    }
    void clockTexts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, date);
        QFETCH(QString, time);
        m_stat.page = StatQX7M_Frm::pgClock;
        m_link->SetScript([&](const QByteArray &r) {
            return blockOf(r).startsWith(hex("0D 03")) ? answer(r, 16, {{6, bytes}}) : QByteArray();
        });
        startSession();
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());
        QCOMPARE(m_stat.data.DateLabel, date);
        QCOMPARE(m_stat.data.TimeLabel, time);
        QCOMPARE(m_stat.data.ReadTag, 0);
    }

    // A session: the poll thread's binding, the display's first line, the address.
    void session_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("wantsConnection");
        QTest::newRow("connected") << true << 0x12345678 << QStringLiteral("ПОДКЛЮЧЕНИЕ....") << false;
        QTest::newRow("address 0") << true << 0 << QStringLiteral("ЗАДАЙТЕ НОМЕР QX") << true;
        QTest::newRow("no link") << false << 0x12345678 << QStringLiteral("НУЖНА НАСТРОЙКА.") << true;
    }
    void session()
    {
        QFETCH(bool, connected);
        QFETCH(int, address);
        QFETCH(QString, line);
        QFETCH(bool, wantsConnection);
        ConsoleState::Settings().period = 250;
        m_link->SetConnected(connected);
        m_link->SetNetAddrValue(address);
        m_dev->StartSession();
        QCOMPARE(m_dev->DisplayLine(), line);
        QCOMPARE(m_connectionWanted, wantsConnection ? 1 : 0);
        QCOMPARE(m_link->pollInterval, 250u);
        QCOMPARE(m_link->PollSuspendCount(), 0);
        QCOMPARE(m_dev->Timer1Active(), connected);
        QCOMPARE(MeterAddrBytes, connected ? quint32(address) : 0u);
        QVERIFY(m_link->sent.isEmpty());
        // No answer within the check's time: the line tells of the link's failure;
        // the next finished transaction clears it.
        m_dev->Timer1Timer();
        if (line == QStringLiteral("ПОДКЛЮЧЕНИЕ....")) {
            QCOMPARE(m_dev->DisplayLine(), QStringLiteral(" ОШИБКА СВЯЗИ  "));
            m_dev->AnswerFinished();
            QCOMPARE(m_dev->DisplayLine(), QString());
        } else {
            QCOMPARE(m_dev->DisplayLine(), line);
        }
    }

    // The display read shows the line in code page 866 with its cursor; a key waits
    // for the next tick and then goes alone; nothing of display or keys goes out
    // while the terminal's display monitoring is off.
    void displayAndKeys()
    {
        m_link->SetScript([](const QByteArray &r) {
            const QByteArray b = blockOf(r);
            if (b.startsWith(hex("0D 00")))
                return answer(r, 32, {{5, hex("92 85 8F 8B 8E 20 20 20 20 20 20 31 32 2C 35 20")},
                                      {22, hex("03 02")}});
            if (b.startsWith(hex("0D 01")))
                return answer(r, 16);
            if (b.startsWith(hex("00")))
                return answer(r, 16, {{5, QByteArray("01.01")}});
            return QByteArray();
        });
        startSession();
        bool monitor = true;
        m_dev->ScreenMonitor = [&monitor] { return monitor; };
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), (QStringList{QStringLiteral("0d 00 00 00 00 00 00 00 00 00"),
                                            QStringLiteral("00 00 00 00 00 00 00 00 00 00")}));
        QCOMPARE(m_dev->DisplayLine(), QStringLiteral("ТЕПЛО      12,5 "));
        QCOMPARE(m_dev->CursorLine(), QStringLiteral("  "));
        QCOMPARE(m_dev->NumberText(), QStringLiteral("№12345678"));
        QCOMPARE(m_dev->VersionText(), QStringLiteral("v01.01"));
        QCOMPARE(m_dev->ModelText(), QStringLiteral("QX-7M"));

        // A key and a settings read requested together: the key alone goes first.
        m_link->sent.clear();
        QVERIFY(m_dev->PressKey(keyLeft));
        m_stat.data.ReadTag = 1;
        m_stat.page = StatQX7M_Frm::pgClock;
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), QStringList{QStringLiteral("0d 01 01 00 00 00 00 00 00 00")});
        QCOMPARE(m_dev->FPendingKeys.First(), 0);
        QCOMPARE(m_dev->keysAccepted, 1);
        QCOMPARE(m_stat.data.ReadTag, 1);
        m_stat.data.ReadTag = 0;

        // Monitoring off: the pending key waits, identification is done already.
        monitor = false;
        m_link->sent.clear();
        QVERIFY(m_dev->PressKey(keyEnter));
        QVERIFY(tick());
        QVERIFY(m_link->sent.isEmpty());
        QCOMPARE(m_dev->FPendingKeys.First(), int(keyEnter));

        // A key the meter does not take stays pending; keys are dropped without a link.
        monitor = true;
        m_link->SetScript([](const QByteArray &) { return QByteArray(); });
        QVERIFY(tick());
        QCOMPARE(m_dev->FPendingKeys.First(), int(keyEnter));
        m_link->SetConnected(false);
        QVERIFY(!m_dev->PressKey(keyDown));
        QCOMPARE(m_dev->FPendingKeys.First(), int(keyEnter));
    }

    // The one-shot commands of the service menu go once, answered or not.
    void oneShotCommands_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("delay");
        QTest::newRow("restart") << 2 << true << QStringLiteral("0d 0d 00 00 00 00 00 00 00 00") << 5000;
        QTest::newRow("restart, no answer") << 2 << false << QStringLiteral("0d 0d 00 00 00 00 00 00 00 00") << 0;
        QTest::newRow("service mode") << 3 << true << QStringLiteral("0d 01 0e 00 00 00 00 00 00 00") << 0;
        QTest::newRow("service mode, no answer") << 3 << false << QStringLiteral("0d 01 0e 00 00 00 00 00 00 00") << 0;
    }
    void oneShotCommands()
    {
        QFETCH(int, tag);
        QFETCH(bool, answered);
        QFETCH(QString, block);
        QFETCH(int, delay);
        m_dev->ScreenMonitor = [] { return false; };
        m_link->SetScript([answered](const QByteArray &r) { return answered ? answer(r, 16) : QByteArray(); });
        startSession();
        m_dev->FCommandTag = tag;
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), QStringList{block});
        QCOMPARE(m_link->delayed, delay);
        QCOMPARE(m_dev->FCommandTag, 0);
        // The link failure line stays while a one-shot command is pending.
        m_dev->ShowDisplayText(QStringLiteral(" ОШИБКА СВЯЗИ  "));
        m_dev->FCommandTag = tag;
        m_dev->AnswerFinished();
        QCOMPARE(m_dev->DisplayLine(), QStringLiteral(" ОШИБКА СВЯЗИ  "));
    }

    void search()
    {
        m_link->SetScript([](const QByteArray &r) { return answer(hex("78 56 34 12") + r.mid(4), 16); });
        m_dev->SearchMeter();
        QCOMPARE(m_link->sent.size(), 1);
        QCOMPARE(m_link->sent.first().left(14).toHex(' '), hex("51 52 53 54 00 00 00 00 00 00 00 00 00 00").toHex(' '));
        QCOMPARE(m_link->NetAddrValue(), 0x12345678);
        // No answer: the address stays 0.
        m_link->SetNetAddrValue(0);
        m_link->SetScript([](const QByteArray &) { return QByteArray(); });
        m_dev->SearchMeter();
        QCOMPARE(m_link->NetAddrValue(), 0);
    }

    // Page 0: formula codes first, then the values of the systems present; a code
    // that was not read is asked again; lengths that do not fit the parameter change
    // nothing.
    void parameterPage()
    {
        m_dev->ScreenMonitor = [] { return false; };
        bool code1Answers = false;
        m_link->SetScript([&](const QByteArray &r) {
            const QByteArray b = blockOf(r);
            if (b.startsWith(hex("00")))
                return answer(r, 16);
            if (b.startsWith(hex("10 0A"))) {
                const int s = quint8(b[2]);
                if (s == 1 && !code1Answers)
                    return QByteArray();
                static const quint8 codes[4] = {0x00, 0x07, 0x3F, 0x11};
                return answer(r, 16, {{7, QByteArray(1, char(codes[s]))}});
            }
            if (b.startsWith(hex("10 00"))) {
                const int s = quint8(b[2]);
                const int p = quint8(b[3]);
                if (s == 0 && p == 3)   // a 16-byte answer for a total
                    return answer(r, 16, {{8, single(99.0f)}});
                if (s == 0 && p == 8)   // a 32-byte answer for a single value
                    return answer(r, 32, {{8, single(99.0f)}});
                if (p < 7)
                    return answer(r, 32, {{8, single(float(s * 100 + p)) + single(0.5f)}});
                return answer(r, 16, {{8, single(float(s * 100 + p))}});
            }
            return QByteArray();
        });
        startSession();
        m_stat.data.FParamValue[size_t(Index(0, 3))] = 7.0;   // kept when the answer does not fit
        m_stat.data.FParamValue[size_t(Index(0, 8))] = 8.0;
        m_stat.trend = true;
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());

        QStringList codeReads;
        for (int s = 0; s < 4; ++s)
            codeReads << QStringLiteral("10 0a 0%1 00 00 00 00 00 00 00").arg(s);
        QStringList expected = QStringList{QStringLiteral("00 00 00 00 00 00 00 00 00 00")} + codeReads;
        // System 1's code did not come (0, asked again next time; read as formula 1-1),
        // system 2 is not in use (3F): values of systems 0, 1 and 3.
        for (int s : {0, 1, 3})
            for (int p = 0; p < 21; ++p)
                expected << QStringLiteral("10 00 0%1 %2 00 00 00 00 00 00").arg(s).arg(p, 2, 16, QLatin1Char('0'));
        QCOMPARE(sentBlocks(), expected);
        const TStatQX7MData &d = m_stat.data;
        QCOMPARE(d.FFormulaCode, (std::array<quint8, 4>{0x00, 0x00, 0x3F, 0x11}));
        QCOMPARE(d.ColumnVisible, (std::array<bool, 4>{true, true, false, true}));
        QCOMPARE(d.Headers[0], QStringLiteral("Тепловая система 1\r\nФормула 1-1"));
        QCOMPARE(d.Headers[1], QStringLiteral("Тепловая система 2\r\nошибка чтения"));
        QCOMPARE(d.Headers[3], QStringLiteral("Тепловая система 4\r\nФормула 2-2"));
        QCOMPARE(d.FParamState[size_t(Index(2, 0))], quint8(StatQX7M_Frm::psAbsent));
        QCOMPARE(d.FParamValue[size_t(Index(0, 0))], 0.5);
        QCOMPARE(d.FParamValue[size_t(Index(3, 6))], 306.5);
        QCOMPARE(d.FParamValue[size_t(Index(3, 20))], 320.0);
        QCOMPARE(d.FParamValue[size_t(Index(0, 3))], 7.0);
        QCOMPARE(d.FParamValue[size_t(Index(0, 8))], 8.0);
        QCOMPARE(d.CellText(3, 7), QStringLiteral("G1 =307,0000 м3/ч"));
        // the two answers whose length does not fit are not taken: their cells say so
        QCOMPARE(d.CellText(0, 3), QStringLiteral("M3 = ошибка чтения"));
        QCOMPARE(d.CellText(0, 8), QStringLiteral("G2 = ошибка чтения"));
        QCOMPARE(m_stat.trendPoints, 1);
        QCOMPARE(d.ReadTag, 0);
        QCOMPARE(m_stat.events.count(QStringLiteral("values")), 63);

        // The next read asks again for the codes that read as 0 (the one that did
        // not come and formula 1-1); a switched-off parameter is not read.
        code1Answers = true;
        m_link->sent.clear();
        m_stat.data.ToggleParam(3, 5);
        m_stat.data.RepeatDown = true;
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());
        const QStringList second = sentBlocks();
        QCOMPARE(second.mid(0, 2), (QStringList{QStringLiteral("10 0a 00 00 00 00 00 00 00 00"),
                                                QStringLiteral("10 0a 01 00 00 00 00 00 00 00")}));
        QVERIFY(!second.contains(QStringLiteral("10 00 03 05 00 00 00 00 00 00")));
        QCOMPARE(second.size(), 2 + 21 + 21 + 20);
        QCOMPARE(m_stat.data.FFormulaCode[1], quint8(0x07));
        QCOMPARE(m_stat.data.Headers[1], QStringLiteral("Тепловая система 2\r\nФормула 1-8"));
        QCOMPARE(m_stat.data.SubHeaders[size_t(Index(1, 2))], QStringLiteral("Инт. v2 "));
        QCOMPARE(m_stat.data.SeriesTitles[size_t(Index(1, 2))], QStringLiteral("TC2 Инт. v2 "));
        QCOMPARE(m_stat.data.ReadTag, 1);   // cyclic reading keeps it
    }

    // Page 1: the state bytes tick their boxes; the mode bits are written only
    // from boxes that a state read of this session filled, then read back.
    void statePage()
    {
        m_dev->ScreenMonitor = [] { return false; };
        quint8 b6 = 0x13, b7 = 0x81;
        bool stateAnswers = true;
        m_link->SetScript([&](const QByteArray &r) {
            const QByteArray b = blockOf(r);
            if (b.startsWith(hex("00")))
                return answer(r, 16);
            if (b.startsWith(hex("0D 04 80")))
                return stateAnswers ? answer(r, 16, {{6, QByteArray(1, char(b6)) + QByteArray(1, char(b7))}})
                                    : QByteArray();
            if (b.startsWith(hex("0D 04"))) {
                const quint8 bits = quint8(b[2]);
                b6 = quint8((b6 & ~7) | (bits & 7));
                b7 = quint8((b7 & ~1) | ((bits >> 3) & 1));
                return answer(r, 16);
            }
            return QByteArray();
        });
        startSession();
        m_stat.page = StatQX7M_Frm::pgState;
        TStatQX7MData &d = m_stat.data;

        // "Записать" before any read of this session: nothing is written.
        d.WriteStateByte6 = {false, false, false, false};
        d.SaveTag = 1;
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), QStringList{QStringLiteral("00 00 00 00 00 00 00 00 00 00")});
        QCOMPARE(d.SaveTag, 0);

        // A failed read keeps the request.
        stateAnswers = false;
        m_link->sent.clear();
        d.ReadTag = 1;
        QVERIFY(tick());
        QCOMPARE(d.ReadTag, 1);
        QVERIFY(!d.StateReadInSession);

        stateAnswers = true;
        m_link->sent.clear();
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), QStringList{QStringLiteral("0d 04 80 00 00 00 00 00 00 00")});
        QCOMPARE(d.StateByte6, (std::array<bool, 4>{true, true, false, true}));
        QCOMPARE(d.WriteStateByte6, (std::array<bool, 4>{true, true, false, true}));
        QCOMPARE(d.StateByte7, (std::array<bool, 8>{true, false, false, false, false, false, false, true}));
        QCOMPARE(d.ReadTag, 0);

        // The user switches monitoring off and calibration on, then "Записать".
        d.WriteStateByte6 = {true, false, true, true};
        d.SaveTag = 1;
        m_link->sent.clear();
        QVERIFY(tick());
        QCOMPARE(sentBlocks(), QStringList{QStringLiteral("0d 04 0d 00 00 00 00 00 00 00")});
        QCOMPARE(d.SaveTag, 0);
        QCOMPARE(d.ReadTag, 1);
        m_link->sent.clear();
        QVERIFY(tick());
        QCOMPARE(d.StateByte6, (std::array<bool, 4>{true, false, true, true}));
        QCOMPARE(d.StateByte7[0], true);

        // A new session clears the boxes and forgets the read.
        m_dev->StartSession();
        QCOMPARE(d.WriteStateByte6, (std::array<bool, 4>{}));
        QVERIFY(!d.StateReadInSession);
    }

    // Page 2: the clock is read, and set to the PC's time to the second.
    void clockPage()
    {
        m_dev->ScreenMonitor = [] { return false; };
        QByteArray lastSet;
        m_link->SetScript([&](const QByteArray &r) {
            const QByteArray b = blockOf(r);
            if (b.startsWith(hex("0D 03"))) {
                if (b.mid(2) != QByteArray(8, '\0'))
                    lastSet = b;
                return answer(r, 16, {{6, lastSet.isEmpty() ? hex("01 01 18 00 00 00") : lastSet.mid(2, 6)}});
            }
            return QByteArray();
        });
        startSession();
        m_stat.page = StatQX7M_Frm::pgClock;
        m_stat.data.SaveTag = 1;
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(tick());
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(lastSet.size(), 10);
        const QDateTime sent(QDate(2000 + quint8(lastSet[4]), quint8(lastSet[3]), quint8(lastSet[2])),
                             QTime(quint8(lastSet[5]), quint8(lastSet[6]), quint8(lastSet[7])));
        QVERIFY(sent >= before.addMSecs(-before.time().msec()) && sent <= after);
        QCOMPARE(lastSet.right(2), hex("00 00"));
        QCOMPARE(m_dev->FMeterClock, sent);
        QCOMPARE(m_stat.data.TimeLabel, QStringLiteral("Время:") + common::FormatDateTime(QStringLiteral("tt"), sent));
        QCOMPARE(m_stat.data.SaveTag, 0);

        // A read that gets no answer says so; the clock last known stays, the read is
        // asked again.
        m_link->SetScript([](const QByteArray &) { return QByteArray(); });
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());
        QCOMPARE(m_stat.data.DateLabel, QStringLiteral("Дата: ошибка чтения"));
        QCOMPARE(m_stat.data.TimeLabel, QStringLiteral("Время: ошибка чтения"));
        QCOMPARE(m_dev->FMeterClock, sent);
        QCOMPARE(m_stat.data.ReadTag, 1);
    }

    // A hidden settings window or one without a request gets no work.
    void noSettingsWork()
    {
        m_dev->ScreenMonitor = [] { return false; };
        m_link->SetScript([](const QByteArray &r) { return answer(r, 16); });
        startSession();
        m_stat.shown = false;
        m_stat.data.ReadTag = 1;
        QVERIFY(tick());
        QCOMPARE(m_link->sent.size(), 1);   // identification only
        m_stat.shown = true;
        m_stat.data.ReadTag = 0;
        m_link->sent.clear();
        QVERIFY(tick());
        QVERIFY(m_link->sent.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleQX7MDevice)
#include "test_console_qx7m_device.moc"
