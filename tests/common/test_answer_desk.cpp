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

struct Fates
{
    QList<Fate> seen;
    void watch(AnswerDesk &d)
    {
        d.SetObserver([this](const AnswerDesk::Event &e) { seen << e.fate; });
    }
    int count(Fate f) const { return int(seen.count(f)); }
};

// A page as an operation runs it: reads, and a command now and then, one after the
// other; a read that got no answer is asked again at once (a page loop), up to
// maxTries; a command is not (what it did is the meter's). Then the link settles as
// the links do (SettledAt) and the page counts as read when every read took an
// answer and no surplus came by then; after it the line brings everything still on
// it and the desk may still see a surplus.
struct PageRun
{
    bool read = false;       // every read answered, no surplus by the link's settle
    int wrong = 0;           // reads that took another request's answer
    int unread = 0;          // reads never answered
    int commandsFailed = 0;
    qint64 ms = 0;           // from the first request to the link's settle
    qint64 longestWait = 0;  // the longest wait the desk learned
    qint64 longestStep = 0;
    bool fellBehind = false;
    bool surplusAfter = false;   // a surplus came after the link settled
    int mostSends = 0;       // the most one read went out before its answer was taken
    bool commandTwice = false;
};
PageRun runPage(AnswerDesk &desk, World &w, int pages, int attempts, bool echoes, bool byLength,
                       int maxTries = 60)
{
    PageRun p;
    const qint64 start = w.now;
    const quint64 doubts = desk.Doubts();
    for (int i = 0; i < pages; ++i) {
        const bool isCommand = i % 9 == 4;
        AnswerDesk::Request r = isCommand ? command(quint8(i), quint16(i), quint64(1000 + i), attempts)
                                          : read(quint8(i), quint16(i), attempts, echoes);
        if (byLength)
            r.whole = lengthTest();   // the check word judged by the link after
        int sends = 0;
        for (int k = 0; k < (isCommand ? 1 : maxTries); ++k) {
            const Outcome o = transact(desk, w, r);
            sends += o.sends;
            p.fellBehind = p.fellBehind || o.fellBehind;
            p.longestStep = std::max(p.longestStep, o.longestStep);
            p.longestWait = std::max(p.longestWait, desk.WaitMs(T));
            if (o.taken) {
                if (servedSerial(o.answer) != i)
                    ++p.wrong;
                break;
            }
            if (isCommand)
                ++p.commandsFailed;
            else if (k + 1 == maxTries)
                ++p.unread;
        }
        p.mostSends = std::max(p.mostSends, isCommand ? 0 : sends);
        if (isCommand)
            QTest::qVerify(w.sendsOfOrigin.value(quint64(1000 + i)) <= 1, "a command went out twice", "",
                           __FILE__, __LINE__);
    }
    for (int guard = 0; guard < 100000; ++guard) {   // the link's settle
        const qint64 until = desk.SettledAt();
        if (until <= w.now)
            break;
        w.runTo(until, desk);
    }
    p.ms = w.now - start;
    p.read = p.unread == 0 && desk.Doubts() == doubts;
    const quint64 settled = desk.Doubts();
    settle(desk, w);
    p.surplusAfter = desk.Doubts() > settled;
    return p;
}

// The meter's own pace for n requests: each answered its delay after the one before.
qint64 paceOf(const World &w, int n)
{
    qint64 ms = 0;
    for (int i = 0; i < n; ++i)
        ms += w.delay(i);
    return ms;
}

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
        // sent at 1.5T (the repeat may have been the one answered: it holds nothing),
        // answered at 4.5T, after the repeat's answer
        const Outcome b = transact(desk, w, read(2, 2, 2, false));
        QVERIFY(b.taken);
        QCOMPARE(b.sends, 1);
        QCOMPARE(servedSerial(b.answer), 2);
        QCOMPARE(b.end, qint64(9 * T / 2));
        QCOMPARE(fates.seen, (QList<Fate>{Fate::Taken, Fate::Late, Fate::Taken}));
        QCOMPARE(desk.WaitMs(T), qint64(3 * T / 2 + 3 * T / 8));
    }

    // A transaction the link ended while its attempt was still waited for (an abort, a
    // wait the link closed): the next request holds until that answer came or its wait
    // passed, so that an answer still coming, on a line whose answers are alike, is not
    // taken for the next one's. Where the answer comes, the next request goes out after
    // it; where it was lost, the next request's own answer is taken once one learned
    // wait has shown that nothing follows it.
    void nextRequestHoldsForAnAttemptLeftLive_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("its answer comes") << false;
        QTest::newRow("its answer lost") << true;
    }
    void nextRequestHoldsForAnAttemptLeftLive()
    {
        QFETCH(bool, lost);
        AnswerDesk desk;
        World w;
        if (lost)
            w.loseAnswers = {0};
        const AnswerDesk::Request a = read(1, 1, 1, false);
        desk.Begin(a, w.now);
        QCOMPARE(int(desk.Next(w.now).act), int(Act::Send));
        w.send(a.bytes, a.origin);
        desk.Sent(w.now);
        desk.End();
        w.runTo(5, desk);
        const Outcome b = transact(desk, w, read(2, 2, 1, false));
        QVERIFY(b.taken);
        QCOMPARE(servedSerial(b.answer), 2);
        QCOMPARE(b.firstSendAt, qint64(lost ? T : 20));
        // the loss costs the attempt's wait and the wait an answer that late teaches
        const qint64 budget = lost ? T + 20 + (T + 20) * 5 / 4 + desk.QuietMs() : 40;
        QVERIFY2(b.end <= budget, qPrintable(QString::number(b.end)));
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

    // The same read asked again and again (a link test, an idle poll), each asking one
    // attempt, none taking longer than its time-out and an answer. On a line that has
    // answered, a lost answer costs the asking that lost it; the next one holds one wait
    // for the owed answer, goes out and is taken: a loss costs one wait more, and the
    // next loss no more than the first. On a line that has not answered yet a lost
    // answer cannot be told from a late meter: the askings listen for it and nothing
    // more goes out while it is owed (a late meter gets no pile of requests).
    void repeatedReadAfterLostAnswers_data()
    {
        QTest::addColumn<QList<int>>("lose");
        QTest::addColumn<int>("sends");
        QTest::addColumn<int>("failed");
        QTest::newRow("answer 3 lost") << QList<int>{3} << 12 << 1;
        QTest::newRow("answers 3 and 7 lost") << QList<int>{3, 7} << 12 << 2;
        QTest::newRow("first answer lost, fresh line") << QList<int>{0} << 1 << 12;
    }
    void repeatedReadAfterLostAnswers()
    {
        QFETCH(QList<int>, lose);
        QFETCH(int, sends);
        QFETCH(int, failed);
        AnswerDesk desk;
        World w;
        w.loseAnswers = lose;
        int sent = 0, missed = 0;
        QList<int> fails;
        const qint64 start = w.now;
        for (int i = 0; i < 12; ++i) {
            const Outcome o = transact(desk, w, read(7, 7, 1, false));
            QVERIFY2(o.end - o.start <= T + 20 + 1, qPrintable(QString::number(o.end - o.start)));
            sent += o.sends;
            if (!o.taken)
                fails << i;
            missed += o.taken ? 0 : 1;
        }
        QCOMPARE(sent, sends);
        QVERIFY2(missed == failed, qPrintable(QStringLiteral("failed: %1").arg(QString::number(fails.size()))));
        QCOMPARE(desk.WaitMs(T), qint64(T));
        // each loss: its own wait and one wait more (on a fresh line every asking its wait)
        const qint64 answered = 12 - failed;
        if (sends == 12)
            QVERIFY2(w.now - start <= answered * 20 + failed * 2 * T + 12, qPrintable(QString::number(w.now - start)));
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

    // A poll of three requests, over and over, whose answers tell only which of the
    // three they answer (each asking is a request of its own); the meter turns late. An
    // answer that fits attempts of several requests still shows that the meter is at
    // least as late as the latest of them makes it: the link learns that, and once the
    // meter's first late answers are in, the polls are taken again (the ones that fail
    // are those already queued at the meter when it turned).
    void pollCatchesUpWithAnswersAlikeInPart_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("late");
        for (int n = 1; n <= 3; ++n)
            for (int late : {3, 5, 12})
                QTest::addRow("%d attempts, %dx late", n, late) << n << late;
    }
    void pollCatchesUpWithAnswersAlikeInPart()
    {
        QFETCH(int, attempts);
        QFETCH(int, late);
        AnswerDesk desk;
        World w;
        w.delay = [late](int i) { return i < 10 ? 20 : late * T; };
        int failed = 0, lastFailed = -1;
        for (int i = 0; i < 60; ++i) {
            const Outcome o = transact(desk, w, read(quint8(i % 3), quint16(i), attempts, true));
            QVERIFY(!o.taken || servedSerial(o.answer) == i);
            if (!o.taken) {
                ++failed;
                lastFailed = i;
            }
        }
        QVERIFY2(failed <= late, qPrintable(QString::number(failed)));
        QVERIFY2(lastFailed < 10 + late + 2, qPrintable(QString::number(lastFailed)));
    }

    // What the meter carries out each time it comes never goes out again by itself: not
    // after a damaged answer (the meter had it: the transaction ends there), not on the
    // link opened again while its transaction runs, not when it is asked again after its
    // attempts' answers are past the bound (a key pressed once, its transaction failed).
    void commandNeverSentAgain_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("damaged answer") << 0;
        QTest::newRow("link opened again") << 1;
        QTest::newRow("asked again past the bound") << 2;
    }
    void commandNeverSentAgain()
    {
        QFETCH(int, how);
        AnswerDesk desk;
        World w;
        const AnswerDesk::Request c = command(3, 1, 77, 3);
        if (how == 0) {
            w.answer = [](const QByteArray &req) {
                QByteArray a = echoAnswer(req);
                a[12] = char(a[12] ^ 0x40);   // the check word no longer fits
                return std::optional<QByteArray>(a);
            };
            const Outcome o = transact(desk, w, c);
            QVERIFY(!o.taken);
            QCOMPARE(o.sends, 1);
            QVERIFY2(o.end - o.start <= 20 + desk.QuietMs() + 1, qPrintable(QString::number(o.end - o.start)));
        } else if (how == 1) {
            w.loseRequests = {0, 1, 2};
            desk.Begin(c, w.now);
            int sends = 0;
            for (int guard = 0; guard < 1000; ++guard) {
                const AnswerDesk::Step st = desk.Next(w.now);
                if (st.act == Act::Send) {
                    w.send(c.bytes, c.origin);
                    desk.Sent(w.now);
                    ++sends;
                    desk.Clear();   // the link is opened again: nothing of the old one is owed
                    continue;
                }
                if (st.act == Act::Failed || st.act == Act::Taken)
                    break;
                w.runTo(st.until, desk);
            }
            desk.End();
            QCOMPARE(sends, 1);
            QCOMPARE(w.now, qint64(2 * T));   // the attempt under way ended with its link; two listen
        } else {
            w.loseRequests = {0};
            QCOMPARE(transact(desk, w, c).sends, 1);
            w.runTo(w.now + 3 * AnswerDesk::BoundMs(T), desk);
            const Outcome again = transact(desk, w, c);
            QCOMPARE(again.sends, 0);
            QCOMPARE(again.end - again.start, qint64(3 * T));   // its attempts' waits, as any request
        }
        QCOMPARE(w.sendsOfOrigin.value(77), 1);
    }

    // Late from the first exchange on or from mid-page, in time again mid-page, random
    // lateness, lost requests and answers, a copied answer, another meter's answer,
    // noise, 1 to 3 attempts, answers that tell their requests apart or alike, whole by
    // their check word or by their length. Every row: a page counted as read took no
    // answer of another request (where answers are alike, one taken wrongly shows as a
    // surplus before the page counts as read), a command reaches the meter once, no
    // wait is longer than the bound; and where the meter answers, the page is read
    // within 1.3 times the meter's own pace for its requests, plus for each loss the
    // attempt's wait and one learned wait (a command's lost answer: its attempts' waits,
    // as it never goes again by itself). A meter late beyond the bound (40x): a page
    // counted as read is right, and no read goes out more often than its attempts
    // before its answer came.
    void meterSweep_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("echoes");
        QTest::addColumn<int>("seed");
        const char *names[] = {"late 1-10x", "first answers late", "late from mid-page", "in time from mid-page",
                               "random 0.2-3x", "random 0.2-10x", "lost request", "lost answer",
                               "copied answer", "other meter", "noise", "noise ahead of answers",
                               "late 3x, lost answer", "late 3x, lost request", "beyond the bound"};
        for (int s = 0; s < 15; ++s)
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
        int losses = 0;
        switch (scenario) {
        case 0: w.delay = [=](int) { return T * factor10 / 10; }; break;
        case 1: w.delay = [=](int i) { return i < 3 ? T * factor10 / 10 + 400 : 20; }; break;
        case 2: w.delay = [=](int i) { return i < turn ? 20 : T * factor10 / 10; }; break;
        case 3: w.delay = [=](int i) { return i < turn ? T * factor10 / 10 : 20; }; break;
        case 4:
        case 5: {
            QList<int> d;
            const double spread = scenario == 4 ? 2.8 : 9.8;
            for (int i = 0; i < 400; ++i)
                d << int(T * (0.2 + spread * rnd.generateDouble()));
            w.delay = [d](int i) { return d.at(i % d.size()); };
            break;
        }
        case 6: w.loseRequests = {turn}; w.delay = [](int) { return 25; }; losses = 1; break;
        case 7: w.loseAnswers = {turn}; w.delay = [](int) { return 25; }; losses = 1; break;
        case 8: w.copyAnswers = {turn, turn + 7}; w.delay = [](int) { return 25; }; break;
        case 12: w.loseAnswers = {turn}; w.delay = [](int) { return 3 * T; }; losses = 1; break;
        case 13: w.loseRequests = {turn}; w.delay = [](int) { return 3 * T; }; losses = 1; break;
        case 14: w.delay = [](int) { return 40 * T; }; break;
        default: w.delay = [](int) { return 25; }; break;
        }
        if (scenario == 11)
            for (int k = 0; k < 3; ++k)
                w.ahead.insert(turn + 9 * k, QByteArray(int(1 + rnd.bounded(6)), char(0xA5 + k)));
        if (scenario == 9 || scenario == 10) {
            for (int k = 0; k < 3; ++k) {
                const qint64 at = qint64(rnd.bounded(pages * 40)) + 3;
                if (scenario == 9)
                    w.strays.insert({at, answerTo(request(0x10, quint8(k), 999), true)});
                else
                    w.strays.insert({at, QByteArray(int(1 + rnd.bounded(6)), char(0xA5 + k))});
            }
            losses = 3;   // each may fall into a wait
        }
        const bool random = scenario == 4 || scenario == 5;
        const PageRun p = runPage(desk, w, scenario == 14 ? 8 : pages, attempts, echoes, seed % 2 == 0);
        const QByteArray row = QStringLiteral("%1 ms, pace %2, longest wait %3, %4 wrong, %5 unread, %6 commands failed, "
                                              "%7 sends of one read")
                                   .arg(p.ms).arg(paceOf(w, pages)).arg(p.longestWait).arg(p.wrong).arg(p.unread)
                                   .arg(p.commandsFailed).arg(p.mostSends).toLatin1();
        if (qEnvironmentVariableIsSet("SWEEP_ROWS"))
            qInfo("%s", row.constData());
        // right: a page counted as read took nobody else's answer; where answers are
        // alike one taken wrongly shows as a surplus (a copy may come after the settle:
        // the link cannot wait for a line fault)
        if (p.read)
            QVERIFY2(p.wrong == 0 || (scenario == 8 && !echoes && p.surplusAfter), row.constData());
        if (echoes)
            QVERIFY2(p.wrong == 0, row.constData());
        else if (p.wrong > 0)
            QVERIFY2(!p.read || p.surplusAfter, row.constData());
        QVERIFY2(!p.commandTwice, "a command went out twice");
        QVERIFY(p.longestStep <= (AnswerDesk::MaxOwed + 1) * AnswerDesk::BoundMs(T));
        QVERIFY(p.longestWait <= AnswerDesk::BoundMs(T));
        // the desk keeps every answer on its way owed while the meter keeps to a pace it
        // can learn (a meter whose every answer is 0.2-10x late cannot be followed
        // without waiting the bound for each: there a wrong guess shows as a surplus)
        if (!random && scenario != 14 && !(scenario == 8 && !echoes))
            QVERIFY2(!p.fellBehind, row.constData());
        if (scenario == 14)
            QVERIFY2(p.mostSends <= attempts, row.constData());
        if (random || scenario == 8 || scenario == 14)
            return;
        // complete, at the meter's pace
        QVERIFY2(p.read, row.constData());
        QVERIFY2(p.commandsFailed <= losses, row.constData());
        // a lost command listens out its attempts (it never goes again by itself)
        const qint64 lossCost = (losses - p.commandsFailed) * 2 * p.longestWait
                                + p.commandsFailed * std::max(2, attempts) * p.longestWait;
        const qint64 budget = paceOf(w, pages) * 13 / 10 + lossCost;
        if (qEnvironmentVariableIsSet("SWEEP_ROWS"))
            qInfo("budget %lld, used %.2f", budget, double(p.ms) / double(budget));
        QVERIFY2(p.ms <= budget, qPrintable(QStringLiteral("%1: budget %2").arg(QLatin1String(row)).arg(budget)));
    }
};

QTEST_GUILESS_MAIN(TestAnswerDesk)
#include "test_answer_desk.moc"
