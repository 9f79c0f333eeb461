// The archive read without a window, against the in-process emulator over loopback
// TCP: whole, merged and range reads compared with the file the emulator says a read
// must produce, the order of the requests, and what a stop, a link failure, a skip
// and a write error leave behind.
#include "common/AnswerDesk.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveGolden.h"
#include "service/link/ArchRead.h"
#include "tests/common/LateScale.h"
#include "tests/common/FrozenFolder.h"
#include "tests/link/ArchRig.h"
#include "tests/link/SlowMeter.h"

#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace ArchFile;
using namespace archtest;

namespace {

// What the read showed, as the archive window shows it.
class Shown : public Arhiv::ReadProgress
{
public:
    int started = 0;
    QString caption;
    bool skipAllowed = false;
    double progress = 0;
    QString time;
    QString stage;
    QString repeats;
    int headEnded = 0;
    QString status[2];

    void ReadStarted() override { ++started; }
    void ReadCaption(const QString &text, bool skip) override
    {
        caption = text;
        skipAllowed = skip;
    }
    void SetProgress(double value) override { progress = value; }
    void UpdateFormLoad(double value, const QString &timeText, const QString &stageText,
                        const QString &repeatText) override
    {
        progress = value;
        time = timeText;
        stage = stageText;
        repeats = repeatText;
        common::ProcessMessages();
    }
    void HeadEnded(const QString &repeatText) override
    {
        repeats = repeatText;
        progress = 0;
        ++headEnded;
    }
    void ShowStatus(const QString &text, int panel) override { status[panel] = text; }
};

// A short archive to read whole: two hourly records, one daily, no monthly or yearly.
void shortArchive(emu::ArchiveStore &s)
{
    s.setArchive(Hourly, 2);
    s.setArchive(Daily, 1);
    s.setArchive(Monthly, 0);
    s.setArchive(Yearly, 0);
}

} // namespace

// The identified meter, its archive state table as the archive list fills it, and a
// read that shows its progress in `shown`.
class Rig : public MeterRig
{
public:
    explicit Rig(const emu::Options &o = options(), linktest::LinkKind kind = linktest::Tcp) : MeterRig(o, kind) {}

    bool whole()
    {
        fillState();
        return read.ReadWhole(source());
    }
    bool range(const QDate &beg, const QDate &end)
    {
        fillState();
        return read.ReadRange(source(), beg, end);
    }

    // Where the file read differs from the meter's archive file: empty when it is
    // the meter's.
    QString unlikeTheMeters()
    {
        const QByteArray file = load(path());
        const QByteArray golden = emu::goldenArchiveFile(device(), clockOf(file, device()));
        if (file.size() != golden.size())
            return QStringLiteral("%1 bytes, the meter's %2").arg(file.size()).arg(golden.size());
        for (int at = 0; at < file.size(); at += 16)
            if (file.mid(at, 16) != golden.mid(at, 16))
                return QStringLiteral("from byte %1").arg(at);
        return {};
    }
    // Three records of each short archive and three events, asked with three
    // attempts of 50 ms.
    void shortReadOf50ms()
    {
        shortArchive(device().archives());
        device().archives().setArchive(Events, 3);
        Connection::DelAnswer = 50;
        Connection::NReq = 3;
    }

    Shown shown;
    Arhiv::ArchRead read{shown};

private:
    static Arhiv::ReadSource source()
    {
        Arhiv::ReadSource s;
        std::memcpy(s.addr.data(), Prot_::DevAddr, 4);
        s.withConfig = Prot_::DevQX7M;
        return s;
    }
    // From the meter's archives: a listed archive whose oldest record is absent has
    // count 0.
    void fillState()
    {
        const emu::ArchiveStore &s = device().archives();
        for (int a = 0; a < ArchiveCount; ++a) {
            const emu::ArchiveState st = s.state(a);
            Arhiv::ArchStateRow &row = Arhiv::ArchState[a];
            row = Arhiv::ArchStateRow();
            row.flags = st.flags;
            if (!(st.flags & Arhiv::FlagData))
                continue;
            const bool wrapped = st.flags & Arhiv::FlagWrapped;
            row.count = wrapped ? quint16(st.top + 1) : quint16(st.newest + 1);
            row.newest = st.newest;
            row.oldest = Arhiv::OldestIndex(a, wrapped, st.newest, st.top);
            if (!s.entry(a, row.oldest))
                row.count = 0;
        }
    }
};

class TestArchRead : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void repeatsAndOldest()
    {
        Connection::Attempts = 0;
        Connection::GoodAnswers = 0;
        QCOMPARE(Arhiv::RepeatText(), QStringLiteral("Повторов: 0    0%"));
        Connection::Attempts = 8;
        Connection::GoodAnswers = 6;
        QCOMPARE(Arhiv::RepeatText(), QStringLiteral("Повторов: 2    25%"));
        // wrapped archives: events restart at the block of 32 after the newest
        QCOMPARE(Arhiv::OldestIndex(Events, true, 100, 2047), quint16(128));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 0, 2047), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 32, 2047), quint16(32));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 2040, 2047), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Hourly, true, 100, 1535), quint16(101));
        QCOMPARE(Arhiv::OldestIndex(Hourly, true, 1535, 1535), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Daily, false, 9, 9), quint16(0));
    }

    // ---- whole read ----

    void wholeRead_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("layout");
        QTest::newRow("QX-7M") << int(emu::Model::QX7M) << 0;
        QTest::newRow("ЭВК") << int(emu::Model::EVK) << 0;
        QTest::newRow("monthly and yearly empty") << int(emu::Model::QX7M) << 1;
        QTest::newRow("wrapped hourly and events") << int(emu::Model::QX7M) << 2;
        QTest::newRow("oldest yearly record absent") << int(emu::Model::QX7M) << 3;
    }
    void wholeRead()
    {
        QFETCH(int, model);
        QFETCH(int, layout);
        Rig rig(options(emu::Model(model)));
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        if (layout == 1) {
            s.setArchive(Monthly, 0);
            s.setArchive(Yearly, 0);
        } else if (layout == 2) {
            s.setCapacity(Hourly, 40);
            s.setArchive(Hourly, 0, true, 5);
            s.setCapacity(Events, 64);
            s.setArchive(Events, 0, true, 19); // oldest 32: 20..31 erased
        } else if (layout == 3) {
            s.setMissing(Yearly, 0); // not listed, so not read
        }
        dlg::Responder r;
        QString stage, when;
        rig.onHead(Hourly, [&](int n) {
            if (n == 2) {
                stage = rig.shown.stage;
                when = rig.shown.time;
            }
        });
        QVERIFY(rig.whole());
        QCOMPARE(rig.shown.started, 1);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        QCOMPARE(stage, QStringLiteral("Архив - Часовой %1 зап. осталось.").arg(layout == 2 ? 40 : 48));
        QCOMPARE(when, QStringLiteral("05-03-16    13:00:00"));
        QVERIFY(rig.shown.repeats.startsWith(QStringLiteral("Повторов: 0    0%")));
        QCOMPARE(rig.shown.caption, QStringLiteral("Загрузка архива"));
        QVERIFY(rig.shown.skipAllowed);
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});

        const QByteArray file = load(rig.path());
        const QByteArray golden = emu::goldenArchiveFile(rig.device(), Rig::clockOf(file, rig.device()));
        QCOMPARE(file.size(), golden.size());
        QCOMPARE(file.left(HeaderSize).toHex(), golden.left(HeaderSize).toHex());
        QVERIFY(file == golden);
        if (layout == 1) // the event area follows the daily one directly
            QCOMPARE(file.size(), 896 + (48 + 10) * 512 + 20 * 8);
        if (layout == 3) {
            QCOMPARE(file.mid(32 + 8 * Yearly, 8), QByteArray(8, 0));
            QCOMPARE(file.size(), 896 + (48 + 10 + 3) * 512 + 20 * 8);
        }
        if (layout == 2) { // the erased part of the event block is carried as read
            Reader rd;
            QVERIFY(rd.open(rig.path()));
            QCOMPARE(rd.count(Events), 64u);
            // slots 1..20 hold indexes 19..0, then 63 down to 20; 31..20 were erased
            QCOMPARE(rd.entry(Events, 52), s.entry(Events, 32).value());
            QCOMPARE(rd.entry(Events, 53), QByteArray(8, char(0xFF)));
            QCOMPARE(rd.entry(Events, 64), QByteArray(8, char(0xFF)));
        }
    }

    // A meter that answers at once while the header is read and then four times the
    // time-out late, as over a link that slows down (far from the time-out and from the
    // bound, so that the machine's load moves nothing across an edge): the link learns
    // the lateness from the late answers and the file is still the meter's, record by
    // record.
    void lateAnswersDuringTheRead()
    {
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        s.setArchive(Hourly, 3);
        for (int a : {Daily, Monthly, Yearly, Events})
            s.setArchive(a, 0);
        Connection::DelAnswer = 50;
        Connection::NReq = 1;
        // answers: 1 the identification, 2..90 the header, then nine per record; late
        // from the third heat system of the last record on
        rig.emulator().faults().delayMs = 200;
        rig.emulator().faults().delayFrom = 90 + 18 + 5;
        dlg::Responder r;
        QVERIFY(rig.whole());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 0);
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        const QByteArray file = load(rig.path());
        const QByteArray golden = emu::goldenArchiveFile(rig.device(), Rig::clockOf(file, rig.device()));
        QCOMPARE(file.size(), golden.size());
        QVERIFY(file == golden);
    }

    // A whole read (header, configuration block, records and events) from a meter
    // that answers every request late, 1 to 4 times the time-out by a table of
    // delays, one request at a time, on each link kind; and from the same meter in
    // time and silent, as they always were. The file is the meter's, or the read
    // fails with its message; never another file.
    void slowMeterWholeRead_data()
    {
        QTest::addColumn<linktest::LinkKind>("kind");
        QTest::addColumn<QString>("meter");
        for (linktest::LinkKind k : {linktest::Serial, linktest::Tcp, linktest::Broker}) {
            QTest::addRow("%s, in time", linktest::kindName(k)) << k << "in time";
            QTest::addRow("%s, 1.0 to 4 times the time-out", linktest::kindName(k)) << k << "late";
            QTest::addRow("%s, silent", linktest::kindName(k)) << k << "silent";
        }
    }
    void slowMeterWholeRead()
    {
        QFETCH(linktest::LinkKind, kind);
        QFETCH(QString, meter);
        Rig rig(options(), kind);
        QVERIFY(rig.ok());
        rig.shortReadOf50ms();
        const int t = Connection::DelAnswer;
        linktest::SlowMeter slow(rig.emulator(), meter == QLatin1String("late") ? linktest::lateTable(t) : QList<int>{});
        slow.silence(meter == QLatin1String("silent"));
        dlg::Responder r;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.whole());
        const qint64 ms = clock.elapsed();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        if (meter == QLatin1String("silent")) {
            // the first request of the header: three attempts, each its time-out (and
            // on the serial link the pause after it), then the failure
            QCOMPARE(rig.shown.status[1], QStringLiteral("Сбой по связи."));
            QCOMPARE(r.shown().size(), 0);
            QVERIFY(!QFileInfo::exists(rig.path()));
            QCOMPARE(Connection::Attempts, 3);
            QCOMPARE(slow.frames().size(), 3);
            const int least = 3 * t + (kind == linktest::Serial ? 3 * 200 : 0);
            QVERIFY2(ms >= least && ms <= least + qxt::scaled(400), qPrintable(QStringLiteral("%1 ms").arg(ms)));
            return;
        }
        QVERIFY(rig.link.answersOut());
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        const QString unlike = rig.unlikeTheMeters();
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        // the requests of the read: 89 of the header, 9 per record, one per event
        const int requests = 89 + 3 * 9 + 3;
        if (meter == QLatin1String("in time")) {
            QCOMPARE(slow.frames().size(), requests);
            QCOMPARE(Connection::Attempts, requests);
            QCOMPARE(Connection::GoodAnswers, requests);
            QVERIFY(rig.shown.repeats.startsWith(QStringLiteral("Повторов: 0    0%")));
        } else {
            QVERIFY(slow.frames().size() >= requests);
        }
        qInfo("%d frames, %lld ms", int(slow.frames().size()), ms);
    }

    // A whole read over a line that delivers answers twice (the copy after the next
    // request went out), loses a request, or brings another meter's answers or noise.
    // Record answers carry nothing of the record asked for, so a copy is taken for the
    // next request's and only the surplus answer after it shows it: the read fails
    // with its message and nothing of it is kept. Everything else is told apart: the
    // file is the meter's; a lost request of a record costs its attempt's wait and the
    // repeat's at the most, the others nothing to speak of (answers 2 to 90 are the
    // header's, the records' follow).
    void lineFaultsWholeRead_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("every");
        QTest::addColumn<bool>("fails");
        QTest::newRow("a record's answer twice") << "copy" << 100 << 0 << true;
        QTest::newRow("every 7th answer twice") << "copy" << 7 << 7 << true;
        QTest::newRow("a header value's answer twice") << "copy" << 5 << 0 << false;
        QTest::newRow("a request lost") << "lose" << 95 << 0 << false;
        QTest::newRow("another meter's answer, every 10th") << "foreign" << 10 << 10 << false;
        QTest::newRow("noise, every 10th") << "noise" << 10 << 10 << false;
    }
    void lineFaultsWholeRead()
    {
        QFETCH(QString, fault);
        QFETCH(int, at);
        QFETCH(int, every);
        QFETCH(bool, fails);
        Rig rig;
        QVERIFY(rig.ok());
        rig.shortReadOf50ms();
        const int t = Connection::DelAnswer;
        emu::Faults &f = rig.emulator().faults();
        if (fault == QLatin1String("copy")) {
            f.copyAt = at;
            f.copyEvery = every;
        } else if (fault == QLatin1String("lose")) {
            f.loseAt = at;
        } else {
            f.strayAt = at;
            f.strayEvery = every;
            if (fault == QLatin1String("noise"))
                f.strayBytes = QByteArray::fromHex("00ff7f5153");
        }
        dlg::Responder r;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.whole());
        const qint64 ms = clock.elapsed();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 0);
        if (fails) {
            QVERIFY(rig.emulator().stats().copiesWritten > 0);
            QCOMPARE(rig.shown.status[1], QStringLiteral("Сбой по связи."));
            QVERIFY(!QFileInfo::exists(rig.path()));
            return;
        }
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        const QString unlike = rig.unlikeTheMeters();
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        // 119 requests in time, 60 ms
        const qint64 most = (fault == QLatin1String("lose") ? 2 * t : 0) + qxt::scaled(1000);
        QVERIFY2(ms < most, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // A whole read at the program's own time-out and attempts where every 7th answer
    // comes with another meter's address instead of this one's (its check word right):
    // each such answer costs its attempt's wait, the repeat taking its own answer at
    // once, never the bound: within 1.3 times the undisturbed read and one time-out for
    // each answer replaced.
    void anotherMetersAnswerInPlaceOfItsOwn()
    {
        // the read, undisturbed and then with the fault, each of its own meter
        constexpr int timeout = 300;
        qint64 took[2] = {0, 0};
        int replaced = 0;
        for (const bool foreign : {false, true}) {
            Rig rig;
            QVERIFY(rig.ok());
            shortArchive(rig.device().archives());
            rig.device().archives().setArchive(Events, 3);
            Connection::DelAnswer = timeout;
            Connection::NReq = 3;
            if (foreign) {
                rig.emulator().faults().foreignAt = 7;
                rig.emulator().faults().foreignEvery = 7;
                rig.emulator().resetStats();
            }
            dlg::Responder r;
            QElapsedTimer clock;
            clock.start();
            QVERIFY(rig.whole());
            took[foreign] = clock.elapsed();
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
            QCOMPARE(r.shown().size(), 0);
            QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
            const QString unlike = rig.unlikeTheMeters();
            QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
            if (foreign)
                replaced = rig.emulator().stats().answersSent / 7;
        }
        const qint64 most = took[0] * 13 / 10 + replaced * (timeout + 10) + qxt::scaled(500);
        qInfo("undisturbed %lld ms, %d answers another meter's: %lld ms (at most %lld)", took[0], replaced, took[1],
              most);
        QVERIFY2(took[1] <= most, qPrintable(QStringLiteral("%1 ms").arg(took[1])));
    }

    // A meter that answers every request one at a time 5 or 8.3 times the time-out
    // late from the search on (the program's 300 ms against 1.5 s and 2.5 s, scaled
    // down as tests/common/LateScale.h says; the 8.3x row with QX_LATE_ALL), three
    // attempts: the search's identifications (each type in turn, as the program's
    // search asks) teach the link the meter's pace, and the whole read completes right
    // at that pace: within 1.3 times the meter's own time for its requests and the
    // search's repeats it still works off.
    void lateFromTheSearchOn_data()
    {
        QTest::addColumn<int>("late10");   // tenths of the time-out
        QTest::newRow("5x") << 50;
        if (qxt::lateAll())
            QTest::newRow("8.3x") << 83;
    }
    void lateFromTheSearchOn()
    {
        QFETCH(int, late10);
        Rig rig;
        QVERIFY(rig.ok());
        shortArchive(rig.device().archives());
        const int t = qxt::lateScaled(300);
        const int delay = t * late10 / 10;
        Connection::DelAnswer = t;
        Connection::NReq = 3;
        emu::Faults &f = rig.emulator().faults();
        f.busy = true;
        f.delayMs = delay;
        // a line of its own, late from its first exchange: the search
        Connection::CloseTCP();
        QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(rig.emulator().tcpPort())));
        bool found = false;
        for (const QString &type : {Prot_::TypeQX7M, Prot_::TypeUPD, Prot_::TypeQX7})
            if ((found = Prot_::FindDevice(type)))
                break;
        QVERIFY(found && Prot_::DevQX7M);
        dlg::Responder r;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.whole());
        const qint64 ms = clock.elapsed();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 0);
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        const QString unlike = rig.unlikeTheMeters();
        QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
        const int requests = 89 + 3 * 9;
        const qint64 pace = qint64(requests + 3) * delay;   // and the search's repeats
        qInfo("time-out %d ms, meter %d ms late: %d requests, %lld ms (the meter's pace %lld ms)", t, delay, requests,
              ms, pace);
        QVERIFY2(ms <= pace * 13 / 10 + qxt::scaled(1000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    }

    // The requests of a whole read, in order (frame bytes 4 to 9).
    void wholeReadOrder()
    {
        Rig rig;
        QVERIFY(rig.ok());
        shortArchive(rig.device().archives());
        dlg::Responder r;
        QStringList sent;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(),
                         [&](const QByteArray &fr) { sent << fr.mid(4, 6).toHex(); });
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));

        auto req = [](std::initializer_list<int> b) {
            QByteArray x(6, 0);
            int i = 0;
            for (int v : b)
                x[i++] = char(v);
            return QString::fromLatin1(x.toHex());
        };
        QStringList want;
        for (int k = 0; k < 4; ++k) {
            want << req({0x10, 0x10, k, 0});
            for (int i = 0; i < 11; ++i)
                want << req({0x10, 0, k, i});
        }
        want << req({0x0D, 3});
        for (int addr = 0; addr < 640; addr += 16)
            want << req({0x04, 16, addr & 0xFF, addr >> 8});
        auto record = [&](int a, int w) {
            want << req({0x0F, a, w, 0, 0});
            for (int k = 0; k < 4; ++k)
                want << req({0x0F, a, w, 0, 8 + k}) << req({0x0F, a, w, 0, 4 + k});
        };
        record(Hourly, 1);
        record(Hourly, 0);
        record(Daily, 0);
        // events 19 to 16 one at a time, then 8 to 15 and 0 to 7 at once
        for (int w : {19, 18, 17, 16})
            want << req({0x0F, Events, w, 0, 0});
        want << req({0x0F, Events, 8, 0, 4}) << req({0x0F, Events, 0, 0, 4});
        QCOMPARE(sent, want);
    }

    // ---- merge ----

    void merge_data()
    {
        QTest::addColumn<bool>("meterEvents");
        QTest::newRow("events: the meter's only") << true;
        QTest::newRow("the meter has no events: the older ones stay") << false;
    }
    void merge()
    {
        QFETCH(bool, meterEvents);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        s.setArchive(Monthly, 0); // the meter has no monthly records: the older ones stay
        if (!meterEvents)
            s.setArchive(Events, 0);
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        const QList<QByteArray> daily = s.entriesNewestFirst(Daily);

        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(hourly[2].left(6), char(0xA1)), olderRecord(hourly[3].left(6), char(0xA2)),
                         olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA3))};
        older[Daily] = {olderRecord(QByteArray::fromHex("010163000000"), char(0xB1))};
        older[Monthly] = {olderRecord(QByteArray::fromHex("010110000000"), char(0xC1)),
                          olderRecord(QByteArray::fromHex("010210000000"), char(0xC2))};
        older[Events] = {QByteArray(8, char(0xE1))};
        save(rig.path(), makeFile(Prot_::DevAddr, older));
        save(rig.path(ParkedName), "parked by an earlier run"); // never touched

        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует! \rДа - дополнить новыми записями. Нет - удалить и создать новый"), dlg::IDYES);
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        QCOMPARE(rig.files(), (QStringList{"345678.qx7", ParkedName}));
        QCOMPARE(load(rig.path(ParkedName)), QByteArray("parked by an earlier run"));

        // hourly: the two newest, then the older file from its newest (the match) on;
        // daily: nothing matches, so all of the meter's, then the older ones
        const QList<QByteArray> areas[ArchiveCount] = {
            QList<QByteArray>{hourly[0], hourly[1]} + older[Hourly], daily + older[Daily], older[Monthly],
            s.entriesNewestFirst(Yearly), meterEvents ? s.entriesNewestFirst(Events) : older[Events]};
        quint32 offs[ArchiveCount], counts[ArchiveCount];
        QByteArray body;
        for (int a = 0; a < ArchiveCount; ++a) {
            offs[a] = areas[a].isEmpty() ? 0 : quint32(896 + body.size());
            counts[a] = quint32(areas[a].size());
            body += join(areas[a]);
        }
        const QByteArray file = load(rig.path());
        const QByteArray clock = Rig::clockOf(file, rig.device());
        const QByteArray expected = emu::goldenArchiveHeader(rig.device(), clock, offs, counts)
                                    + rig.device().memory().left(640) + body;
        QCOMPARE(file.left(HeaderSize).toHex(), expected.left(HeaderSize).toHex());
        QVERIFY(file == expected);
    }

    // An ЭВК's file as the identification presets it: no model text, model character
    // or number, only the version; it is extended like any file of its meter.
    void mergeEvkFile()
    {
        Rig rig(options(emu::Model::EVK));
        QVERIFY(rig.ok());
        QVERIFY(Prot_::DevEVK);
        emu::ArchiveStore &s = rig.device().archives();
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(hourly[1].left(6), char(0xA1)), olderRecord(hourly[2].left(6), char(0xA2))};
        QByteArray bytes = makeFile(Prot_::DevAddr, older);
        bytes.replace(0, 12, QByteArray(12, 0));
        bytes.replace(16, 6, rig.device().version());
        save(rig.path(), bytes);

        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES);
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        Reader rd;
        QVERIFY(rd.open(rig.path()));
        QCOMPARE(rd.count(Hourly), 3u); // the meter's newest, then the older file's two
        QCOMPARE(rd.entry(Hourly, 1), hourly[0]);
        QCOMPARE(rd.entry(Hourly, 2), older[Hourly][0]);
        QCOMPARE(rd.entry(Hourly, 3), older[Hourly][1]);
    }

    void mergeRefused_data()
    {
        QTest::addColumn<int>("kind"); // 0 another meter, 1 cut file, 2 no number but another model
        QTest::addColumn<QString>("message");
        QTest::newRow("another meter's file") << 0 << QStringLiteral("содержит архив другого прибора (№12345679)");
        QTest::newRow("header past the file end") << 1 << QStringLiteral("не умещается в файле");
        // no number, and an ЭВК's version where the meter is a QX-7M
        QTest::newRow("no number, an ЭВК's file") << 2 << QStringLiteral("содержит архив другого прибора (№00000000)");
        QTest::newRow("no number, another model text") << 3 << QStringLiteral("содержит архив другого прибора (№00000000)");
    }
    void mergeRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.ok());
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray(6, 1), 'x')};
        quint8 addr[4];
        std::memcpy(addr, Prot_::DevAddr, 4);
        if (kind == 0)
            addr[0] = 0x79;
        QByteArray bytes = makeFile(addr, older);
        if (kind == 1)
            bytes.chop(1);
        if (kind == 2) {
            bytes.replace(0, 12, QByteArray(12, 0));
            bytes.replace(16, 6, "02.007");
        }
        if (kind == 3) {
            bytes.replace(0, 12, QByteArray(12, 0));
            bytes.replace(0, 5, "DR-7x");
        }
        save(rig.path(), bytes);

        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES).expect(message);
        const int before = rig.emulator().stats().framesReceived;
        QVERIFY(!rig.whole());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(rig.emulator().stats().framesReceived, before);
        QCOMPARE(load(rig.path()), bytes);
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    void existingFileCancel()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDCANCEL);
        QVERIFY(!rig.whole());
        QCOMPARE(rig.shown.started, 0);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    // ---- range read ----

    void rangeRead_data()
    {
        QTest::addColumn<QDate>("end");
        QTest::addColumn<int>("hourlyFrom");  // first (newest) hourly slot written, -1: none
        QTest::addColumn<int>("hourlyCount");
        QTest::newRow("one day") << QDate(2016, 3, 4) << 14 << 24;
        QTest::newRow("end before the start") << QDate(2016, 3, 3) << -1 << 0;
    }
    void rangeRead()
    {
        QFETCH(QDate, end);
        QFETCH(int, hourlyFrom);
        QFETCH(int, hourlyCount);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        dlg::Responder r;
        QStringList finds;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(), [&](const QByteArray &fr) {
            if (quint8(fr[4]) == 0x12)
                finds << QString::asprintf("%d %d.%d.%d", fr[5], fr[6], fr[7], fr[8]);
        });
        // the monthly and yearly archives hold nothing from 4 March on
        r.expect(QStringLiteral("Не найдена запись начала диапазона."))
            .expect(QStringLiteral("Не найдена запись начала диапазона."));
        QVERIFY(rig.range(QDate(2016, 3, 4), end));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        // start and end of each archive with data (the hourly end a day later); the
        // monthly and yearly find no start; the events are asked too and read whole
        const QString e = QStringLiteral("%1.3.16").arg(end.day());
        const QString e1 = QStringLiteral("%1.3.16").arg(end.day() + 1);
        QCOMPARE(finds, (QStringList{"0 4.3.16", "0 " + e1, "1 4.3.16", "1 " + e, "2 4.3.16", "3 4.3.16",
                                     "4 4.3.16", "4 " + e}));
        const QString name = QStringLiteral("345678_ 4_ 3_2016.qx7");
        QCOMPARE(rig.files(), QStringList{name});

        Reader rd;
        QVERIFY(rd.open(rig.path(name)));
        QVERIFY(rd.hasConfig());
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        QCOMPARE(rd.count(Hourly), quint32(hourlyCount));
        for (int i = 0; i < hourlyCount; ++i)
            QCOMPARE(rd.entry(Hourly, quint32(i + 1)), hourly[hourlyFrom + i]);
        if (hourlyCount) {
            QCOMPARE(dt(rd.entry(Hourly, 1)), QStringLiteral("04-03-16 23:00:00"));
            QCOMPARE(dt(rd.entry(Hourly, 24)), QStringLiteral("04-03-16 00:00:00"));
            // the daily record of 4 March, which the meter stamps 23:59 of that day
            QCOMPARE(rd.count(Daily), 1u);
            QCOMPARE(dt(rd.entry(Daily, 1)), QStringLiteral("04-03-16 23:59:00"));
            QCOMPARE(rd.entry(Daily, 1), s.entriesNewestFirst(Daily)[0]);
        } else {
            QCOMPARE(rd.count(Daily), 0u);
        }
        QCOMPARE(rd.count(Monthly) + rd.count(Yearly), 0u);
        QCOMPARE(rd.count(Events), 20u);
        QCOMPARE(rd.entry(Events, 1), s.entriesNewestFirst(Events)[0]);
    }

    // ---- stop, link failure, skip ----

    void interruptedRead_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("merge");
        QTest::newRow("stop, not kept") << true << false << false;
        QTest::newRow("stop, kept") << true << true << false;
        QTest::newRow("link failure, not kept") << false << false << false;
        QTest::newRow("link failure, kept") << false << true << false;
        QTest::newRow("merge stopped, kept") << true << true << true;
        QTest::newRow("merge stopped, not kept") << true << false << true;
    }
    void interruptedRead()
    {
        QFETCH(bool, stop);
        QFETCH(bool, keep);
        QFETCH(bool, merge);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA1))};
        older[Daily] = {olderRecord(QByteArray::fromHex("010110000000"), char(0xB1)),
                        olderRecord(QByteArray::fromHex("311215000000"), char(0xB2))};
        older[Events] = {QByteArray(8, char(0xE1))};
        const QByteArray olderFile = makeFile(Prot_::DevAddr, older);
        save(rig.path(), olderFile);
        save(rig.path(ParkedName), "parked by an earlier run"); // never touched

        dlg::Responder r;
        rig.onHead(Hourly, [&](int n) {
            if (n == 4) { // three hourly records are in the file
                if (stop)
                    Connection::ReadStop = true;
                else
                    rig.emulator().faults().dropCount = -1;
            }
        });
        const QString text = stop ? QStringLiteral("Загрузка архива прервана.") : QStringLiteral("Сбой по связи.");
        r.expect(QStringLiteral("уже сущесвует"), merge ? dlg::IDYES : dlg::IDNO)
            .expect(text + QStringLiteral(" Записи архива считаны не полностью. Сохранить?"), keep ? dlg::IDYES : dlg::IDNO);
        // a kept merge: the older hourly records follow the meter's three newest
        if (merge && keep)
            r.expect(QStringLiteral("пропущены записи (архив: Часовой)."));
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(rig.shown.status[1], text);
        QCOMPARE(rig.files(), (QStringList{"345678.qx7", ParkedName}));
        QCOMPARE(load(rig.path(ParkedName)), QByteArray("parked by an earlier run"));
        const QByteArray file = load(rig.path());
        if (!keep) {
            QVERIFY(file == olderFile);
            return;
        }
        Reader rd;
        QVERIFY2(rd.open(rig.path()), qPrintable(rd.error()));
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        const QList<QByteArray> wantHourly = QList<QByteArray>{hourly[0], hourly[1], hourly[2]}
                                             + (merge ? older[Hourly] : QList<QByteArray>());
        QCOMPARE(rd.count(Hourly), quint32(wantHourly.size()));
        for (int i = 0; i < wantHourly.size(); ++i)
            QCOMPARE(rd.entry(Hourly, quint32(i + 1)), wantHourly[i]);
        // archives the read did not come to: empty, or the older file's in a merge
        QCOMPARE(rd.count(Daily), merge ? 2u : 0u);
        if (merge)
            QCOMPARE(rd.entry(Daily, 2), older[Daily][1]);
        for (int a : {Monthly, Yearly}) {
            QCOMPARE(rd.count(a), 0u);
            QCOMPARE(rd.offset(a), 0u);
        }
        // no event of the meter was read: in a merge the older file's stand in
        QCOMPARE(rd.count(Events), merge ? 1u : 0u);
        if (merge)
            QCOMPARE(rd.entry(Events, 1), older[Events][0]);
        QCOMPARE(file.size(), 896 + (wantHourly.size() + (merge ? 2 : 0)) * 512 + (merge ? 8 : 0));
    }

    void stopInHeader()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(), [](const QByteArray &fr) {
            if (fr[4] == 0x04 && fr[7] == 0x01) // configuration memory at 256
                Connection::ReadStop = true;
        });
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO);
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Загрузка архива прервана."));
        QCOMPARE(rig.shown.headEnded, 1);
        QCOMPARE(rig.shown.caption, QStringLiteral("Загрузка заголовка архива"));
        QVERIFY(!rig.shown.skipAllowed);
        QCOMPARE(rig.shown.progress, 0.0);
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    void skipHourly_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("new file") << false;
        QTest::newRow("merge: the older hourly records follow") << true;
    }
    void skipHourly()
    {
        QFETCH(bool, merge);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA1)),
                         olderRecord(QByteArray::fromHex("0101100b0000"), char(0xA2))};
        if (merge)
            save(rig.path(), makeFile(Prot_::DevAddr, older));
        dlg::Responder r;
        if (merge)
            r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES);
        rig.onHead(Hourly, [&](int n) {
            if (n == 3)
                Connection::ReadSkip = true;
        });
        // the older hourly records follow the meter's two newest: the user is told
        if (merge)
            r.expect(QStringLiteral("В файле архива между записями, считанными из прибора, и записями прежнего файла "
                                    "пропущены записи (архив: Часовой)."));
        rig.whole();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(r.shown().size(), merge ? 2 : 0);
        if (merge)
            QCOMPARE(r.shown().last().caption, QStringLiteral("Сообщение"));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Данные архива считаны"));
        Reader rd;
        QVERIFY(rd.open(rig.path()));
        const quint32 hourly = merge ? 4 : 2;
        QCOMPARE(rd.count(Hourly), hourly);
        QCOMPARE(rd.entry(Hourly, 2), s.entriesNewestFirst(Hourly)[1]);
        if (merge)
            QCOMPARE(rd.entry(Hourly, 4), older[Hourly][1]);
        QCOMPARE(rd.offset(Daily), 896u + hourly * 512);
        QCOMPARE(rd.count(Daily), 10u);
        QCOMPARE(rd.count(Events), 20u);
    }

    // ---- write error ----

    void writeFailure()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO).expect(QStringLiteral("Ошибка записи в файл"));
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 896 + 5 * 512; // the disk is full after five records
        setrlimit(RLIMIT_FSIZE, &small);
        rig.whole();
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().last().caption, QStringLiteral("Ошибка"));
        // the message names the cause as the system gives it
        QVERIFY2(r.shown().last().text.contains(QStringLiteral("Файл слишком велик")), qPrintable(r.shown().last().text));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Ошибка записи файла архива."));
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    // The whole file read and written, and only its rename into place fails (the
    // folder's entries frozen while the events were read): the user is told, with the
    // cause, and the file that was there stays.
    void commitFailure()
    {
        {
            QTemporaryDir probe;
            const FrozenFolder can(probe.path());
            if (!can.ok())
                QSKIP(qPrintable(can.why()));
        }
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO)
            .expect(QStringLiteral("Ошибка записи в файл ") + rig.path() + QStringLiteral(": Файловая система доступна только для чтения"));
        std::unique_ptr<FrozenFolder> frozen;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(), [&](const QByteArray &f) {
            if (!frozen && quint8(f[4]) == 0x0F && f[5] == Events)
                frozen = std::make_unique<FrozenFolder>(rig.dir.path());
        });
        rig.whole();
        QVERIFY(frozen && frozen->ok());
        frozen.reset();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(r.shown().last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(rig.shown.status[1], QStringLiteral("Ошибка записи файла архива."));
        QCOMPARE(load(rig.path()), QByteArray("older"));
    }
};

QTEST_GUILESS_MAIN(TestArchRead)
#include "test_arch_read.moc"
