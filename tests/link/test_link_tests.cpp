// The link test and the flash test against the emulated QX-7M over loopback TCP,
// and the terminal's exchange on a pseudo-terminal, without windows.
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "service/link/TermUnit_Term.h"
#include "service/link/TestLink_Tests.h"
#include "tests/common/TimeScale.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/MeterLink.h"
#include "tests/link/PtyPeer.h"

#include <QtTest>

#include <cstring>

using namespace linktest;

namespace {

// The buffer transfer for a size: blocks of 32, then the rest (also 0).
QStringList transfer(const char *cmd, int size)
{
    QStringList out;
    // The count of full blocks is rounded, not cut. For 264 bytes 263 / 32 = 8.2 gives 8 blocks,
    // and the last line asks for 8 bytes at 256. For 32 bytes 31 / 32 = 0.97 gives 1 block, and
    // the last line is then "32 0", a transfer of no bytes that is still expected on the wire.
    const int n = int(std::nearbyint((size - 1) / 32.0));
    for (int k = 0; k < n; ++k)
        out << QStringLiteral("%1 %2 32").arg(QLatin1String(cmd)).arg(32 * k);
    // The rest goes out even when size % 32 is 0, so a transfer has at least one command and a
    // quick comparison of 32 bytes takes two.
    out << QStringLiteral("%1 %2 %3").arg(QLatin1String(cmd)).arg(size / 32 * 32).arg(size % 32);
    return out;
}

// One page test in the meter's command order.
QStringList pageCommands(int p, int pageSize, int compared)
{
    // In "08 53 p" the page goes from the flash into the buffer, in "08 83 p" from the buffer into
    // the flash. Commands 06 and 07 read and write that buffer, so neither of them touches the
    // page by itself.
    const QString read = QStringLiteral("08 53 %1").arg(p), write = QStringLiteral("08 83 %1").arg(p);
    QStringList out{read};
    // The former content is fetched over its whole length even when fewer bytes are compared,
    // because programming replaces the whole page and the content has to be put back at the end.
    out << transfer("06", pageSize);
    // For both patterns the page is programmed and then read into the buffer again before the
    // comparison. Without that second read the buffer would still hold what was just sent, and the
    // comparison would say nothing about the flash.
    for (int pattern = 0; pattern < 2; ++pattern)
        out << transfer("07", compared) << write << read << transfer("06", compared);
    out << transfer("07", pageSize) << write;
    return out;
}

// Records what RunFlashTest reports, for comparison after the run. PagePassed is reported for
// passed pages, so the number of percents is the number of pages that passed.
class Progress : public TestLink::FlashProgress
{
public:
    QList<int> sectors;
    QStringList statuses;
    QList<int> percents;
    // Runs inside PagePassed, after the page has been recorded. A test uses it to act in the
    // middle of a run, such as setting the stop flag at a chosen page.
    std::function<void(int p)> onPage;
    void SectorReached(int sector) override { sectors << sector; }
    void PagePassed(int p, int percent, const QString &status) override
    {
        percents << percent;
        statuses << status;
        if (onPage)
            onPage(p);
    }
};

} // namespace

// The units under test keep their state in static members (Connection, TestLink, TermUnit), so the
// tests are tied together by that state and not by members of this class. A test that changes such
// a static must do it after the call that sets it, as runPasses does with the geometry.
class TestLinkTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and again for every data row, so a stop flag
    // or a link from one row does not carry over into the next.
    void init() { resetProgram(); }

    // ---- link test ----

    void linkTest_data()
    {
        QTest::addColumn<int>("drops");
        QTest::addColumn<int>("stopAfter"); // 0: no stop
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("message");
        QTest::newRow("all answered") << 0 << 0 << 100 << "0%" << "Тест прошел успешно.";
        QTest::newRow("three answers dropped") << 3 << 0 << 100 << "3%" << "Тест не прошел!";
        QTest::newRow("stopped after 50") << 0 << 50 << 50 << "0%" << "Процесс прерван";
        // Request 99 is the boundary. A stop set after it no longer gives the message of an
        // interrupted run, and the result is judged on 99 requests: one lost answer is 1 / 99 =
        // 1.01, shown as 1%.
        QTest::newRow("stopped after 99: a whole run") << 1 << 99 << 99 << "1%" << "Тест не прошел!";
    }
    void linkTest()
    {
        QFETCH(int, drops);
        QFETCH(int, stopAfter);
        QFETCH(int, requests);
        QFETCH(QString, percent);
        QFETCH(QString, message);
        MeterLink m;
        QVERIFY(m.rig.ok());
        // The fault is limited to command 0x02, so dropped answers are taken from the link test's
        // own requests and not from any other command.
        m.rig.emulator->faults().onlyCommand = 0x02;
        m.rig.emulator->faults().dropCount = drops;
        dlg::Responder r;
        r.expect(message);
        int made = 0, good = 0;
        // The callback gets the requests made so far and the good ones among them. The last call
        // leaves the final figures in made and good, and raising ReadStop here ends the run after
        // the request just counted.
        TestLink::RunLinkTest([&](int i, int g) {
            made = i;
            good = g;
            if (i == stopAfter)
                Connection::ReadStop = true;
        });
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(made, requests);
        QCOMPARE(made - good, drops);
        QCOMPARE(TestLink::FailurePercent(made, good), percent);
        // The emulator counts a request whose answer it drops. With three drops it must still have
        // seen exactly 100 frames, so a lost answer is counted as bad and not asked for again.
        QCOMPARE(m.rig.emulator->stats().framesReceived, requests);
    }

    // ---- flash test ----

    void flashStart_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("sectors");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("pageSize");
        // The selection is the type code less 3. Pages per sector follow from the two counts: 4096
        // / 8 = 512 for type 4, 4096 / 16 = 256 for type 5 and 8192 / 32 = 256 for type 6.
        QTest::newRow("type 4") << 4 << 1 << 8 << 4096 << 264;
        QTest::newRow("type 5") << 5 << 2 << 16 << 4096 << 528;
        QTest::newRow("type 6") << 6 << 3 << 32 << 8192 << 528;
    }
    void flashStart()
    {
        QFETCH(int, type);
        QFETCH(int, selection);
        QFETCH(int, sectors);
        QFETCH(int, pages);
        QFETCH(int, pageSize);
        emu::Options o;
        o.flashType = type;
        MeterLink m(o);
        // The start value is no type code, so the comparison below holds only if StartFlashTest
        // has written the code.
        int code = -1;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        QCOMPARE(code, type);
        QCOMPARE(TestLink::Selection, selection);
        QCOMPARE(TestLink::Geometry.sectors, sectors);
        QCOMPARE(TestLink::Geometry.pages, pages);
        QCOMPARE(TestLink::PageSizeInUse, pageSize);
    }

    // Another type code keeps the selection of the earlier test (the window does not
    // start a test on it).
    void unknownFlashType()
    {
        emu::Options o;
        o.flashType = 7;
        MeterLink m(o);
        // The state of an earlier type 5 test is set by hand. The start with type 7 must leave
        // both values alone while still handing the new code back to the caller.
        TestLink::Selection = 2;
        TestLink::Geometry = *TestLink::GeometryOfType(5);
        int code = -1;
        dlg::Responder r;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::UnknownType);
        QCOMPARE(code, 7);
        QCOMPARE(TestLink::Selection, 2);
        QCOMPARE(TestLink::Geometry.pages, 4096);
        // An unknown type is reported by the return value alone. A dialog shown here would be the
        // start's own, since nothing else has run since the responder was made.
        QVERIFY(r.shown().isEmpty());
        // a failed start says so
        m.rig.emulator->faults().dropCount = -1;
        r.expect(QStringLiteral("Сбой при чтении станицы Flash"));
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::LinkFailed);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }

    // The page commands on the wire in the meter's order; every page's content as
    // it was, quick or full.
    void pageTest_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("quick");
        QTest::newRow("quick, 528-byte pages") << 5 << true;
        QTest::newRow("full, 264-byte pages (8 blocks and one of 8)") << 4 << false;
    }
    void pageTest()
    {
        QFETCH(int, type);
        QFETCH(bool, quick);
        emu::Options o;
        o.flashType = type;
        MeterLink m(o);
        int code = 0;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        const int size = TestLink::Geometry.pageSize;
        const QByteArray before0 = m.device().flashPage(0), before1 = m.device().flashPage(1);
        // The start has already sent commands of its own. They are cleared so that the list
        // compared below begins with the first page's read.
        m.frames.clear();
        dlg::Responder r;
        QVERIFY(TestLink::TestPage(0, quick));
        QVERIFY(TestLink::TestPage(1, quick));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // The full sequence is compared, so an extra, missing or swapped command fails. A quick
        // test of a 528-byte page takes 48 commands: 1 read, 17 to save, 2 x 6 for the patterns,
        // 17 to restore and 1 write. A full test of a 264-byte page takes 1 + 9 + 2 x 20 + 9 + 1 =
        // 60.
        QCOMPARE(m.flashCommands(), pageCommands(0, size, quick ? 32 : size) + pageCommands(1, size, quick ? 32 : size));
        QVERIFY(m.device().flashPage(0) == before0);
        QVERIFY(m.device().flashPage(1) == before1);
    }

    // A page that reads back otherwise than written fails with its number; the test
    // still writes its former content back and goes no further.
    void readBackFault()
    {
        emu::Options o;
        o.flashFaultPage = 2;
        MeterLink m(o);
        int code = 0;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        dlg::Responder r;
        r.expect(QStringLiteral("Тест страницы 2 не прошел!"));
        Progress show;
        QCOMPARE(TestLink::RunFlashTest(true, show), TestLink::FlashResult::Failed);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // Pages 0 and 1 pass and are reported. Page 2 fails and is not, so the count stays at two.
        QCOMPARE(show.percents.size(), 2);
        const QStringList sent = m.flashCommands();
        // The last command being the write of page 2 shows that the restore ran after the failure,
        // and the missing read of page 3 shows that the loop ended there.
        QCOMPARE(sent.last(), QStringLiteral("08 83 2"));
        QVERIFY(!sent.contains(QStringLiteral("08 53 3")));
    }

    // The whole loop: the sector shown every pages/sectors pages, the progress and
    // the status; a stop ends it after the page in hand.
    void runAndStop()
    {
        MeterLink m; // type 5: 16 sectors of 256 pages
        int code = 0;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        Progress show;
        show.onPage = [](int p) {
            // Page 256 is the first of the second sector, so the run stops just after crossing a
            // sector boundary. The page is already finished when the flag is raised, which makes
            // 257 pages in all.
            if (p == 256)
                TestLink::FlashStop = true;
        };
        dlg::Responder r;
        r.expect(QStringLiteral("Процесс прерван"));
        QCOMPARE(TestLink::RunFlashTest(true, show), TestLink::FlashResult::Stopped);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // Sectors are numbered from 1 and reported on entry: page 0 opens sector 1 and page 256
        // opens sector 2.
        QCOMPARE(show.sectors, (QList<int>{1, 2}));
        QCOMPARE(show.percents.size(), 257);
        QCOMPARE(show.percents[205], 5); // 205 * 100 / 4096 = 5.005
        QCOMPARE(show.statuses[0], QStringLiteral("Сектор 1     Всего 16     Страница 1     Всего 4096"));
        // The status counts from 1, while the page number given to the callback counts from 0:
        // page 256 is shown as 257.
        QCOMPARE(show.statuses[256], QStringLiteral("Сектор 2     Всего 16     Страница 257     Всего 4096"));
    }

    void runPasses()
    {
        MeterLink m;
        int code = 0;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        // The geometry is shortened after the start, since the start sets it from the type code.
        // RunFlashTest takes its page and sector counts from this static, which keeps a full
        // comparison short.
        TestLink::Geometry.pages = 3; // a chip of three pages in one sector
        TestLink::Geometry.sectors = 1;
        Progress show;
        dlg::Responder r;
        r.expect(QStringLiteral("Тест прошел успешно!"));
        QCOMPARE(TestLink::RunFlashTest(false, show), TestLink::FlashResult::Passed);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // The percentage is that of the page's index and is rounded to nearest: 0 / 3 = 0, 100 / 3
        // = 33.3 gives 33 and 200 / 3 = 66.7 gives 67. The last page therefore does not report
        // 100.
        QCOMPARE(show.percents, (QList<int>{0, 33, 67}));
    }

    // A link failure during a page: its message, and the page written back as far
    // as the link allows.
    void flashLinkFailure()
    {
        MeterLink m;
        int code = 0;
        QCOMPARE(TestLink::StartFlashTest(code), TestLink::StartResult::Ok);
        // Set after the start and limited to buffer writes, so the page's former content is still
        // read without trouble. The single drop is used up by the first pattern's first block,
        // which leaves the link working for the write-back.
        m.rig.emulator->faults().onlyCommand = 0x07;
        m.rig.emulator->faults().dropCount = 1;
        const QByteArray before = m.device().flashPage(0);
        dlg::Responder r;
        r.expect(QStringLiteral("Сбой при записи буфера!"));
        QVERIFY(!TestLink::TestPage(0, false));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // the first write of zeros failed: the chip's page was never programmed, and
        // the former content went back anyway
        QCOMPARE(m.flashCommands().last(), QStringLiteral("08 83 0"));
        QVERIFY(m.device().flashPage(0) == before);
    }

    // ---- terminal ----

    void lineBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QByteArray>("bytes"); // "-": incorrect
        QTest::newRow("ASCII AT") << "AT" << false << QByteArray::fromHex("41540d");
        QTest::newRow("ASCII Cyrillic in 1251") << "Я" << false << QByteArray::fromHex("df0d");
        QTest::newRow("ASCII empty") << "" << false << QByteArray::fromHex("0d");
        QTest::newRow("hex tokens") << "0a FF 3" << true << QByteArray::fromHex("0aff03");
        // An empty token ends the line without an error: FF after the second blank is dropped and
        // the line is accepted with one byte. A tab is no separator and makes the line incorrect.
        QTest::newRow("hex two blanks end the line") << "0a  FF" << true << QByteArray::fromHex("0a");
        QTest::newRow("hex leading blank") << " 0a" << true << QByteArray::fromHex("0a");
        QTest::newRow("hex trailing blank") << "0a " << true << QByteArray::fromHex("0a");
        QTest::newRow("hex three digits") << "1FF" << true << QByteArray("-");
        QTest::newRow("hex other character") << "0g" << true << QByteArray("-");
        QTest::newRow("hex tab") << "0a\t1" << true << QByteArray("-");
        // The limit is 74 bytes sent. In ASCII the closing carriage return counts too, so 73
        // characters pass and 74 do not.
        QTest::newRow("hex 74 bytes") << QString("00 ").repeated(74) << true << QByteArray(74, '\0');
        QTest::newRow("hex 75 bytes") << QString("00 ").repeated(75) << true << QByteArray("-");
        QTest::newRow("ASCII 73 characters") << QString(73, 'a') << false << QByteArray(73, 'a') + '\r';
        QTest::newRow("ASCII 74 characters") << QString(74, 'a') << false << QByteArray("-");
    }
    void lineBytes()
    {
        QFETCH(QString, text);
        QFETCH(bool, hex);
        QFETCH(QByteArray, bytes);
        const std::optional<QByteArray> got = TermUnit::LineBytes(text, hex);
        // The dash stands for a refused line. No accepted row can be mistaken for it: the ASCII
        // rows end in a carriage return and no hex row gives the byte 2d alone.
        if (bytes == "-") {
            QVERIFY(!got);
            QVERIFY(!TermUnit::ReadTerm(text, hex));
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->toHex(), bytes.toHex());
        // ReadTerm must agree with LineBytes and leave the same bytes in the transmit frame, with
        // their number in TermLen. WriteTerm sends from there.
        QVERIFY(TermUnit::ReadTerm(text, hex));
        QCOMPARE(TermUnit::TermLen, int(bytes.size()));
        QCOMPARE(txFrame(int(bytes.size())), bytes);
    }

    // The line on a pseudo-terminal and the answer split into list lines.
    void exchange()
    {
        PtyPeer peer;
        QVERIFY(peer.ok());
        // The settings have to name the pseudo-terminal before the port is opened, because
        // OpenPort is given just the name COM7.
        Connection::SetSettingsFile(peer.settingsFile());
        QVERIFY(Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
        TermUnit::Reset();
        QVERIFY(TermUnit::ReadTerm(QStringLiteral("0a FF 3"), true));
        QVERIFY(TermUnit::WriteTerm());
        QCOMPARE(peer.read(3).toHex(), QByteArray("0aff03"));

        // Sends n consecutive byte values and waits until the receiver has counted them. The
        // target is the count before the write plus n, so the helper works for a first part of an
        // answer and for a further one.
        auto answer = [&](int from, int n) {
            QByteArray b;
            for (int i = 0; i < n; ++i)
                b.append(char(from + i));
            const int want = Connection::RecvCount + n;
            QVERIFY(peer.write(b));
            QTRY_COMPARE_WITH_TIMEOUT(int(Connection::RecvCount), want, qxt::scaled(2000));
        };
        // The hex display as decimal numbers, with a blank after each one including the last.
        auto numbers = [](int from, int to) {
            QString s;
            for (int i = from; i <= to; ++i)
                s += QString::number(i) + QLatin1Char(' ');
            return s;
        };
        // 35 bytes in one tick: bytes 0..30, then 31..34
        answer(0, 35);
        QCOMPARE(TermUnit::TakeAnswer(true), (QStringList{numbers(0, 30), numbers(31, 34)}));
        QVERIFY(TermUnit::TakeAnswer(true).isEmpty());

        // a new line: 31 bytes give the full first line and an empty last one
        QVERIFY(TermUnit::WriteTerm());
        // WriteTerm sends the frame left by the last ReadTerm once more. Its three bytes are taken
        // off the peer here, or the later read of the AT line would find them first.
        peer.read(3);
        answer(0, 31);
        QCOMPARE(TermUnit::TakeAnswer(true), (QStringList{numbers(0, 30), QString()}));

        // two ticks: the lines follow the byte's index in the whole answer
        QVERIFY(TermUnit::WriteTerm());
        peer.read(3);
        answer(100, 20);
        QCOMPARE(TermUnit::TakeAnswer(true), (QStringList{numbers(100, 119)}));
        answer(120, 15);
        // The first part filled indexes 0 to 19. Of the 15 new bytes 11 take indexes 20 to 30 and
        // end the first line, and 4 begin the next. Values above 127 must appear as 128 to 134, so
        // the bytes are shown unsigned.
        QCOMPARE(TermUnit::TakeAnswer(true), (QStringList{numbers(120, 130), numbers(131, 134)}));

        // ASCII: the characters as they came
        QVERIFY(TermUnit::ReadTerm(QStringLiteral("AT"), false));
        QVERIFY(TermUnit::WriteTerm());
        QCOMPARE(peer.read(3), QByteArray("AT\r"));
        QVERIFY(peer.write(QByteArray("OK\r\n")));
        // The count is compared with 4 itself, so WriteTerm must have started it again from zero
        // after the 35 bytes of the previous answer.
        QTRY_COMPARE_WITH_TIMEOUT(int(Connection::RecvCount), 4, qxt::scaled(2000));
        QCOMPARE(TermUnit::TakeAnswer(false), QStringList{QStringLiteral("OK\r\n")});

        // the modem's hang-up: the escape, what the window shows between, the command
        int between = 0;
        // The escape is read inside the callback, which proves that it is on the line before the
        // callback runs. The command is read after HangUp returns, so it cannot have been mixed
        // with the escape.
        QVERIFY(TermUnit::HangUp([&] {
            QCOMPARE(peer.read(3), QByteArray("+++"));
            ++between;
        }));
        QCOMPARE(between, 1);
        QCOMPARE(peer.read(4), QByteArray("ATH\r"));
        Connection::SetSettingsFile(QString());
    }

    // Building the frame needs no port, so ReadTerm succeeds and the failure comes from WriteTerm
    // alone.
    void writeWithoutPort()
    {
        dlg::Responder r;
        QVERIFY(TermUnit::ReadTerm(QStringLiteral("AT"), false));
        QVERIFY(!TermUnit::WriteTerm()); // no port to purge: no message either
        QVERIFY(r.shown().isEmpty());
    }
};

// The moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_MAIN(TestLinkTests)
#include "test_link_tests.moc"
