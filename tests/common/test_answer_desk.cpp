// The one owner of a link's answers (common::AnswerDesk) under a clock the test drives:
// its rules one by one, then a meter that answers in order, one answer each, queueing
// behind its own answers, swept over lateness, faults of the line and attempts.
#include <QtTest>

#include "tests/common/AnswerWorld.h"

#include <QRandomGenerator>

using namespace answerworld;
using Act = AnswerDesk::Act;
using Fate = AnswerDesk::Fate;

namespace {

constexpr int T = 300;   // time-out of the tests' requests

AnswerDesk::Request read(quint8 tag, quint16 serial, int attempts = 1, bool echoes = true, int pause = 0)
{
    AnswerDesk::Request r;
    r.bytes = request(0x10, tag, serial);
    r.timeoutMs = T;
    r.attempts = attempts;
    r.pauseMs = pause;
    r.whole = wholeTest();
    r.fits = fitsTest(r.bytes, echoes);
    return r;
}

AnswerDesk::Request command(quint8 tag, quint16 serial, quint64 origin, int attempts)
{
    AnswerDesk::Request r = read(tag, serial, attempts);
    r.bytes = request(0x0D, tag, serial);
    r.fits = fitsTest(r.bytes, true);
    r.origin = origin;
    return r;
}

// An answer of the meter to req, as the emulated meter makes it (another meter's with
// another address).
QByteArray answerTo(const QByteArray &req, bool otherMeter = false)
{
    QByteArray a = echoAnswer(req);
    if (otherMeter) {
        a[0] = char(0x11);
        setCheckWord(a);
    }
    return a;
}

const char *overBudget(qint64 took, qint64 budget)
{
    static QByteArray text;
    text = QStringLiteral("%1 ms for the page, more than %2").arg(took).arg(budget).toLatin1();
    return text.constData();
}

struct Fates
{
    QList<Fate> seen;
    void watch(AnswerDesk &d)
    {
        d.SetObserver([this](const AnswerDesk::Event &e) { seen << e.fate; });
    }
    int count(Fate f) const { return int(seen.count(f)); }
};

} // namespace

class TestAnswerDesk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A meter that never answers: every attempt goes out and waits its time-out, the
    // pause between attempts is kept, and the next request goes out at once after the
    // last attempt (nothing holds it: no answer has ever come late).
    void silentMeterKeepsItsTimes_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("pause");
        QTest::newRow("1 attempt") << 1 << 0;
        QTest::newRow("2 attempts, serial pause") << 2 << 200;
        QTest::newRow("3 attempts, socket") << 3 << 0;
        QTest::newRow("3 attempts, serial pause") << 3 << 200;
    }
    void silentMeterKeepsItsTimes()
    {
        QFETCH(int, attempts);
        QFETCH(int, pause);
        AnswerDesk desk;
        World w;
        w.loseRequests = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        const Outcome a = transact(desk, w, read(1, 1, attempts, true, pause));
        QVERIFY(!a.taken);
        QCOMPARE(a.sends, attempts);
        QCOMPARE(a.end - a.start, qint64(attempts * T + (attempts - 1) * pause));
        const Outcome b = transact(desk, w, read(2, 2, attempts, true, pause));
        QCOMPARE(b.sends, attempts);
        QCOMPARE(b.end - b.start, qint64(attempts * T + (attempts - 1) * pause));
        QCOMPARE(desk.WaitMs(T), qint64(T));
    }

    // A meter in time costs nothing: each transaction ends when its answer is in.
    void meterInTimeCostsNothing()
    {
        AnswerDesk desk;
        World w;
        w.delay = [](int i) { return 10 + i % 7; };
        for (int i = 0; i < 20; ++i) {
            const qint64 before = w.now;
            const Outcome o = transact(desk, w, read(quint8(i), quint16(i), 2));
            QVERIFY(o.taken);
            QCOMPARE(o.sends, 1);
            QCOMPARE(o.end - before, qint64(10 + i % 7));
            QCOMPARE(servedSerial(o.answer), i);
        }
        QVERIFY(!desk.Behind());
    }

    // The answer of an attempt given up comes while the next request waits: it is that
    // attempt's (the oldest owed), never the newest's, whether or not it echoes what the
    // new request fixes; the new request takes its own answer, which the meter sends
    // after the late one.
    void answerOfAttemptGivenUpIsNotTheNewest_data()
    {
        QTest::addColumn<bool>("echoes");
        QTest::newRow("answers tell their requests apart") << true;
        QTest::newRow("answers alike") << false;
    }
    void answerOfAttemptGivenUpIsNotTheNewest()
    {
        QFETCH(bool, echoes);
        AnswerDesk desk;
        Fates fates;
        fates.watch(desk);
        World w;
        w.delay = [](int) { return 2 * T; };
        const Outcome a = transact(desk, w, read(1, 1, 1, echoes));
        QVERIFY(!a.taken);
        const Outcome b = transact(desk, w, read(2, 2, 1, echoes));
        QVERIFY(b.taken);
        QCOMPARE(servedSerial(b.answer), 2);
        QCOMPARE(fates.seen, (QList<Fate>{Fate::Late, Fate::Taken}));
        QVERIFY(desk.Behind() || desk.Owed() == 0);
    }

    // Waits end by the clock, not by how often the link looks: a link woken late still
    // takes an answer whose bytes came within the wait, and the give-up moment is the
    // same whether the link asks every millisecond or once.
    void waitsJudgedByTheClock()
    {
        for (const int step : {1, 7, 50, 299, 1000}) {
            AnswerDesk desk;
            desk.Begin(read(1, 1), 0);
            QCOMPARE(int(desk.Next(0).act), int(Act::Send));
            desk.Sent(0);
            qint64 t = 0;
            AnswerDesk::Step s = desk.Next(t);
            while (s.act == Act::Listen && t < 5000) {
                t += step;
                s = desk.Next(t);
            }
            QCOMPARE(int(s.act), int(Act::Failed));
            QVERIFY2(t >= T && t < T + step + 1, qPrintable(QString::number(t)));
            desk.End();
        }
        // the link woken only after the wait: the bytes' own moment counts
        AnswerDesk desk;
        const AnswerDesk::Request r = read(1, 1);
        desk.Begin(r, 0);
        desk.Next(0);
        desk.Sent(0);
        desk.Feed(answerTo(r.bytes), T - 5);
        QCOMPARE(int(desk.Next(T + 400).act), int(Act::Taken));
        QVERIFY(!desk.Behind());
        QCOMPARE(desk.WaitMs(T), qint64(T));
    }

    // What the meter carries out each time it comes goes out once a transaction: the
    // further attempts listen for its answer, taken when it comes late; to a silent
    // meter the command is reported failed after its attempts' waits.
    void commandGoesOnce_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("taken");
        QTest::newRow("silent, 3 attempts") << 3 << -1 << false;
        QTest::newRow("late 1.5x, 2 attempts") << 2 << T * 3 / 2 << true;
        QTest::newRow("late 2.5x, 3 attempts") << 3 << T * 5 / 2 << true;
        QTest::newRow("late 2.5x, 2 attempts") << 2 << T * 5 / 2 << false;
    }
    void commandGoesOnce()
    {
        QFETCH(int, attempts);
        QFETCH(int, delay);
        QFETCH(bool, taken);
        AnswerDesk desk;
        World w;
        if (delay < 0)
            w.loseRequests = {0};
        else
            w.delay = [delay](int) { return delay; };
        const Outcome o = transact(desk, w, command(3, 1, 77, attempts));
        QCOMPARE(o.sends, 1);
        QCOMPARE(o.taken, taken);
        if (!taken)
            QCOMPARE(o.end - o.start, qint64(attempts * T));
        // the answer that comes after the command gave up is no other request's
        const Outcome next = transact(desk, w, read(9, 2, 1));
        QVERIFY(next.taken || delay < 0);
        if (next.taken)
            QCOMPARE(servedSerial(next.answer), 2);
        QCOMPARE(w.sendsOfOrigin.value(77), 1);
    }

    // The meter queues: its answer to a request comes after its answer before it. A
    // request's first attempt given up, its repeat sent, the first attempt's answer comes
    // late and is taken; the next request waits for the repeat's answer (expected its
    // wait after the answer before it, not after its own sending), and the lateness
    // learned from it is the meter's, measured from that answer, not the 2T since the
    // repeat went out.
    void answersChain()
    {
        AnswerDesk desk;
        World w;
        w.delay = [](int) { return 3 * T / 2; };
        Fates fates;
        fates.watch(desk);
        const Outcome a = transact(desk, w, read(1, 1, 2, false));   // sent at 0 and T, answered at 1.5T and 3T
        QVERIFY(a.taken);
        QCOMPARE(a.sends, 2);
        QCOMPARE(a.end, qint64(3 * T / 2));
        QVERIFY(desk.Behind());
        const Outcome b = transact(desk, w, read(2, 2, 2, false));   // waits until 3T, sent, answered at 4.5T
        QVERIFY(b.taken);
        QCOMPARE(b.sends, 1);
        QCOMPARE(servedSerial(b.answer), 2);
        QCOMPARE(b.end, qint64(9 * T / 2));
        QCOMPARE(fates.seen, (QList<Fate>{Fate::Taken, Fate::Late, Fate::Taken}));
        QCOMPARE(desk.WaitMs(T), qint64(3 * T / 2 + 3 * T / 8));
    }

    // Stray bytes, another meter's answer and a lost answer teach nothing: the wait stays
    // the time-out. Answers late for their own request make it longer, never beyond the
    // bound, and answers in time bring it back down.
    void learnedWait()
    {
        AnswerDesk desk;
        Fates fates;
        fates.watch(desk);
        World w;
        w.loseAnswers = {2};
        w.strays.insert({T / 2, QByteArrayLiteral("\x13\x37\x42")});
        for (int i = 0; i < 6; ++i) {
            const AnswerDesk::Request r = read(quint8(i), quint16(i), 1, i % 2 == 0);
            if (i == 4)
                w.strays.insert({w.now + 5, answerTo(r.bytes, true)});
            transact(desk, w, r);
            QCOMPARE(desk.WaitMs(T), qint64(T));
        }
        QCOMPARE(fates.count(Fate::Refused), 2);
        QCOMPARE(fates.count(Fate::Late), 0);
        // late by 25 times the time-out: the wait stops at the bound
        w.delay = [](int) { return 25 * T; };
        for (int i = 0; i < 4; ++i)
            transact(desk, w, read(quint8(10 + i), quint16(10 + i), 1));
        settle(desk, w);
        QCOMPARE(desk.WaitMs(T), AnswerDesk::BoundMs(T));
        // in time again: after a few answers the wait is the time-out again
        w.delay = [](int) { return 20; };
        int inTime = 0;
        for (int i = 0; i < 40 && desk.WaitMs(T) > T; ++i)
            inTime += transact(desk, w, read(quint8(20 + i), quint16(20 + i), 1)).taken ? 1 : 0;
        QCOMPARE(desk.WaitMs(T), qint64(T));
        QVERIFY(inTime <= AnswerDesk::LatenessKept + 2);
    }

    // The same read asked again and again (a link test, an idle poll) on a line that
    // lost a few answers: each asking goes out once, only the reads whose answers were
    // lost fail, and none waits beyond its time-out for the answers the earlier ones
    // still owe.
    void repeatedReadAfterLostAnswers()
    {
        AnswerDesk desk;
        World w;
        w.loseAnswers = {0, 1, 2};
        int failed = 0;
        for (int i = 0; i < 12; ++i) {
            const Outcome o = transact(desk, w, read(7, 7, 1, false));
            QCOMPARE(o.sends, 1);
            QVERIFY2(o.end - o.start <= T + 1, qPrintable(QString::number(o.end - o.start)));
            failed += o.taken ? 0 : 1;
        }
        QCOMPARE(failed, 3);
    }

    // A line that delivers an answer twice, the copy after the next request went out.
    // Where answers tell their requests apart the copy is refused; where they are alike
    // it is taken for the next request's, and the answer that then comes with nothing
    // owed is a surplus: counted, so that the operation can fail.
    void copiedAnswer_data()
    {
        QTest::addColumn<bool>("echoes");
        QTest::newRow("answers tell their requests apart") << true;
        QTest::newRow("answers alike") << false;
    }
    void copiedAnswer()
    {
        QFETCH(bool, echoes);
        AnswerDesk desk;
        World w;
        w.copyAnswers = {0};
        const quint64 doubts = desk.Doubts();
        bool wrong = false;
        for (int i = 0; i < 4; ++i) {
            const Outcome o = transact(desk, w, read(quint8(i), quint16(i), 1, echoes));
            wrong = wrong || (o.taken && servedSerial(o.answer) != i);
        }
        settle(desk, w);
        QCOMPARE(wrong, !echoes);
        QCOMPARE(desk.Doubts() > doubts, !echoes);
    }

    // A piece after which the line goes quiet is its attempt's answer cut short: the
    // attempt is answered (a command is not sent again), a read goes again; the piece's
    // rest, coming later, is noise.
    void pieceCutShort()
    {
        AnswerDesk desk;
        desk.SetQuietMs(50);
        Fates fates;
        fates.watch(desk);
        const AnswerDesk::Request r = read(1, 1, 2);
        const QByteArray a = answerTo(r.bytes);
        desk.Begin(r, 0);
        QCOMPARE(int(desk.Next(0).act), int(Act::Send));
        desk.Sent(0);
        desk.Feed(a.left(9), 40);
        QCOMPARE(int(desk.Next(60).act), int(Act::Listen));
        QCOMPARE(int(desk.Next(90).act), int(Act::Taken));
        QVERIFY(!desk.Whole());
        QVERIFY(desk.MeterHadIt());
        desk.Reject(AnswerDesk::Rejection::Damaged, 90);
        desk.Feed(a.mid(9), 120);   // the rest: noise
        QCOMPARE(int(desk.Next(200).act), int(Act::Send));
        desk.Sent(200);
        desk.Feed(a, 230);
        QCOMPARE(int(desk.Next(230).act), int(Act::Taken));
        QVERIFY(desk.Whole());
        QCOMPARE(fates.seen, (QList<Fate>{Fate::Taken, Fate::Refused, Fate::Taken}));
    }

    // Bytes that no owed answer begins with but that hold something like an owed
    // answer's head: noise ahead of the answer (the answer coming whole after it), or
    // another meter's whole answer whose end looks like a head, for a request that any
    // meter may answer. The noise is dropped and the answer taken, also where noise and
    // the answer's first part make a whole answer by length; another's answer is refused
    // whole and nothing of it is the attempt's.
    void headInsideOtherBytes_data()
    {
        QTest::addColumn<bool>("byLength");
        QTest::addColumn<bool>("noise");
        QTest::newRow("noise, answers whole by check word") << false << true;
        QTest::newRow("noise, answers whole by length") << true << true;
        QTest::newRow("another's answer, whole by check word") << false << false;
        QTest::newRow("another's answer, whole by length") << true << false;
    }
    void headInsideOtherBytes()
    {
        QFETCH(bool, byLength);
        QFETCH(bool, noise);
        AnswerDesk desk;
        desk.SetQuietMs(50);
        Fates fates;
        fates.watch(desk);
        AnswerDesk::Request r = read(1, 1);
        r.whole = byLength ? lengthTest() : wholeTest();
        const char cmd = r.bytes[4];
        r.fits = [cmd](const QByteArray &a) { return a.size() >= 5 && a[4] == cmd; };   // any meter's
        QByteArray other = request(0x0F, 0, 0);
        other[0] = char(0x11);
        other[13] = cmd;   // bytes 9 on look like a head
        setCheckWord(other);
        const QByteArray a = answerTo(r.bytes);
        desk.Begin(r, 0);
        QCOMPARE(int(desk.Next(0).act), int(Act::Send));
        desk.Sent(0);
        if (noise) {
            desk.Feed(QByteArray::fromHex("00ff7f5153") + a.left(11), 40);
            desk.Feed(a.mid(11), 45);
        } else {
            desk.Feed(other, 40);
        }
        AnswerDesk::Step st = desk.Next(45);
        for (qint64 now = 45; st.act == Act::Listen; st = desk.Next(now))
            now = st.until;
        QCOMPARE(int(st.act), int(noise ? Act::Taken : Act::Failed));
        if (noise) {
            QCOMPARE(desk.Answer(), a);
            QVERIFY(desk.Whole());
        } else {
            QVERIFY(desk.Answer().isEmpty());
        }
        const QList<Fate> fated = noise ? QList<Fate>{Fate::Refused, Fate::Taken} : QList<Fate>{Fate::Refused};
        QCOMPARE(fates.seen, fated);
    }

    // Noise, another meter's answer, a lost request or answer, answers alike, late from
    // the first exchange on, lateness that starts and ends within a page, random
    // lateness, 1 to 3 attempts, answers whole by their check word or by their length: every answer taken is its own request's (or, where an
    // answer taken may be another's, a surplus says so before the page counts as read),
    // the desk never owes fewer answers than are still to come, a command reaches the
    // meter once a transaction, and no wait is longer than the bound.
    void meterSweep_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("echoes");
        QTest::addColumn<int>("seed");
        const char *names[] = {"late 1-10x", "first answers late", "late from mid-page", "in time from mid-page",
                               "random 0.2-3x", "random 0.2-10x", "lost request", "lost answer",
                               "copied answer", "other meter", "noise", "noise ahead of answers"};
        for (int s = 0; s < 12; ++s)
            for (int n = 1; n <= 3; ++n)
                for (const bool echoes : {true, false})
                    for (int seed = 1; seed <= 6; ++seed)
                        QTest::addRow("%s, %d attempts, %s, seed %d", names[s], n, echoes ? "echoed" : "alike", seed)
                            << s << n << echoes << seed;
    }
    void meterSweep()
    {
        QFETCH(int, scenario);
        QFETCH(int, attempts);
        QFETCH(bool, echoes);
        QFETCH(int, seed);
        QRandomGenerator rnd(quint32(seed * 7919 + scenario * 31 + attempts));
        AnswerDesk desk;
        World w;
        const int pages = 40;
        const int factor10 = 10 + (seed * 17) % 91;   // 1.0x to 10x, in tenths
        const int turn = 5 + int(rnd.bounded(25));
        switch (scenario) {
        case 0: w.delay = [=](int) { return T * factor10 / 10; }; break;
        case 1: w.delay = [=](int i) { return i < 3 ? T * factor10 / 10 + 400 : 20; }; break;
        case 2: w.delay = [=](int i) { return i < turn ? 20 : T * factor10 / 10; }; break;
        case 3: w.delay = [=](int i) { return i < turn ? T * factor10 / 10 : 20; }; break;
        case 4: {
            QList<int> d;
            for (int i = 0; i < 400; ++i)
                d << int(T * (0.2 + 2.8 * rnd.generateDouble()));
            w.delay = [d](int i) { return d.at(i % d.size()); };
            break;
        }
        case 5: {
            QList<int> d;
            for (int i = 0; i < 400; ++i)
                d << int(T * (0.2 + 9.8 * rnd.generateDouble()));
            w.delay = [d](int i) { return d.at(i % d.size()); };
            break;
        }
        case 6: w.loseRequests = {turn}; w.delay = [](int) { return 25; }; break;
        case 7: w.loseAnswers = {turn}; w.delay = [](int) { return 25; }; break;
        case 8: w.copyAnswers = {turn, turn + 7}; w.delay = [](int) { return 25; }; break;
        default: break;
        }
        if (scenario == 11) {
            w.delay = [](int) { return 25; };
            for (int k = 0; k < 3; ++k)
                w.ahead.insert(turn + 9 * k, QByteArray(int(1 + rnd.bounded(6)), char(0xA5 + k)));
        }
        if (scenario == 9 || scenario == 10) {
            w.delay = [](int) { return 25; };
            for (int k = 0; k < 3; ++k) {
                const qint64 at = qint64(rnd.bounded(pages * 40)) + 3;
                if (scenario == 9)
                    w.strays.insert({at, answerTo(request(0x10, quint8(k), 999), true)});
                else
                    w.strays.insert({at, QByteArray(int(1 + rnd.bounded(6)), char(0xA5 + k))});
            }
        }
        const quint64 doubts = desk.Doubts();
        int wrong = 0, taken = 0, lastFailed = -1;
        for (int i = 0; i < pages; ++i) {
            const bool isCommand = i % 9 == 4;
            AnswerDesk::Request r = isCommand ? command(quint8(i), quint16(i), quint64(1000 + i), attempts)
                                              : read(quint8(i), quint16(i), attempts, echoes);
            if (seed % 2 == 0)
                r.whole = lengthTest();   // the check word judged by the link after

            const Outcome o = transact(desk, w, r);
            // a copy of an answer alike the others' is taken for the next one's (a surplus tells)
            if (scenario != 8 || echoes)
                QVERIFY2(!o.fellBehind, qPrintable(QStringLiteral("request %1").arg(i)));
            QVERIFY(o.longestStep <= (AnswerDesk::MaxOwed + 1) * AnswerDesk::BoundMs(T));
            QVERIFY(desk.WaitMs(T) <= AnswerDesk::BoundMs(T));
            if (o.taken) {
                ++taken;
                if (servedSerial(o.answer) != i)
                    ++wrong;
            } else {
                lastFailed = i;
            }
            if (isCommand)
                QVERIFY2(w.sendsOfOrigin.value(quint64(1000 + i)) <= 1, "a command went out twice");
        }
        settle(desk, w);
        if (wrong > 0)
            QVERIFY2(!echoes && desk.Doubts() > doubts, qPrintable(QStringLiteral("%1 answers taken for others").arg(wrong)));
        // the link does not stay behind: once the meter is in time, or steady, reads succeed
        if (scenario == 0 || scenario == 1 || scenario == 3)
            QVERIFY2(lastFailed < pages - 10, qPrintable(QStringLiteral("failed at %1").arg(lastFailed)));
        // another meter's answer and noise cost no read
        if (scenario >= 9)
            QCOMPARE(taken, pages);
        if (scenario >= 6) {
            QVERIFY2(taken >= pages - 3, qPrintable(QStringLiteral("%1 taken").arg(taken)));
            // a fault of the line costs the reads near it, at most a wait of the bound
            // each (telling whose an answer is), never every read after it
            const qint64 budget = pages * (attempts + 1) * T + 3 * (AnswerDesk::BoundMs(T) + 2 * T);
            QVERIFY2(w.now <= budget, overBudget(w.now, budget));
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerDesk)
#include "test_answer_desk.moc"
