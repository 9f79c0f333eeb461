// The ledger of owed answers that both programs' links keep: what the next attempt
// does (send, hold, listen), whose answer the next bytes are, and how long an
// unanswered attempt stays owed, as learned from the answers seen late.
#include <QtTest>

#include "common/OwedAnswers.h"

using common::OwedAnswers;
using Step = OwedAnswers::Step;

namespace {

const QByteArray kA = QByteArrayLiteral("read 1");
const QByteArray kB = QByteArrayLiteral("read 2");

OwedAnswers::Attempt attempt(const QByteArray &request, qint64 sentAt, int timeout = 300, quint64 origin = 0)
{
    OwedAnswers::Attempt a;
    a.request = request;
    a.origin = origin;
    a.sentAt = sentAt;
    a.timeoutMs = timeout;
    return a;
}

} // namespace

class TestOwedAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A fresh line: nothing owed, the request goes out; an unanswered attempt holds
    // every other request for twice its time-out plus 200 ms, and a repeat of the
    // same request goes at once unless the meter carries it out each time it comes.
    void freshLine_data()
    {
        QTest::addColumn<QByteArray>("next");
        QTest::addColumn<quint64>("origin");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("step");
        QTest::addColumn<qint64>("until");
        QTest::newRow("another request, just after") << kB << quint64(0) << qint64(310) << int(Step::Hold) << qint64(800);
        QTest::newRow("another request, at the span's end") << kB << quint64(0) << qint64(800) << int(Step::Send) << qint64(800);
        QTest::newRow("a repeat") << kA << quint64(0) << qint64(310) << int(Step::Send) << qint64(310);
        QTest::newRow("a repeated key") << kA << quint64(7) << qint64(310) << int(Step::Listen) << qint64(800);
        QTest::newRow("a repeated key after the span") << kA << quint64(7) << qint64(801) << int(Step::Send) << qint64(801);
    }
    void freshLine()
    {
        QFETCH(QByteArray, next);
        QFETCH(quint64, origin);
        QFETCH(qint64, at);
        QFETCH(int, step);
        QFETCH(qint64, until);
        OwedAnswers owed;
        QCOMPARE(int(owed.NextAttempt(kA, origin, 0).step), int(Step::Send));
        owed.Sent(attempt(kA, 0, 300, origin));
        const OwedAnswers::Next n = owed.NextAttempt(next, origin, at);
        QCOMPARE(int(n.step), step);
        QCOMPARE(n.until, until);
    }

    // The same key pressed again is another request: it waits for the answer owed to
    // the first press (which would be taken for its own) and then goes out; the
    // panel's retry of the first press listens for that answer instead of sending.
    void sameKeyPressedAgain()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0, 300, 1));
        OwedAnswers::Next n = owed.NextAttempt(kA, 2, 310);
        QCOMPARE(int(n.step), int(Step::Hold));
        QCOMPARE(n.until, qint64(800));
        n = owed.NextAttempt(kA, 1, 310);
        QCOMPARE(int(n.step), int(Step::Listen));
        QVERIFY(owed.Owes(kA, 1));
        QVERIFY(!owed.Owes(kA, 2));
        QVERIFY(!owed.Owes(kA));
        QVERIFY(owed.Answered(650, 660));
        QCOMPARE(int(owed.NextAttempt(kA, 2, 670).step), int(Step::Send));
    }

    // Answers are taken oldest first: two attempts of one request in flight, the
    // first answer is the first attempt's, the second still owed, and another request
    // waits for it.
    void answersOldestFirst()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        owed.Sent(attempt(kA, 500));
        const std::optional<OwedAnswers::Attempt> first = owed.Answered(650, 660);
        QVERIFY(first);
        QCOMPARE(first->sentAt, qint64(0));
        QVERIFY(owed.LineLate());
        QCOMPARE(owed.LatestMs(), qint64(660));
        QCOMPARE(owed.Count(), 1);
        QCOMPARE(owed.Oldest()->sentAt, qint64(500));
        // learned: owed for twice 660 plus 200 ms after it went out
        const OwedAnswers::Next n = owed.NextAttempt(kB, 0, 700);
        QCOMPARE(int(n.step), int(Step::Hold));
        QCOMPARE(n.until, qint64(500 + 2 * 660 + 200));
        QVERIFY(owed.Answered(1150, 1160));
        QVERIFY(owed.IsEmpty());
        QCOMPARE(int(owed.NextAttempt(kB, 0, 1170).step), int(Step::Send));
        QVERIFY(!owed.Answered(1200, 1200));
    }

    // Once the line has shown late answers, a repeat of any request listens for the
    // owed answer until it can no longer come; after that it goes out again.
    void lateLineRepeatListens()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        QVERIFY(owed.Answered(900, 910));   // late: 910 learned
        owed.Sent(attempt(kB, 1000));
        OwedAnswers::Next n = owed.NextAttempt(kB, 0, 1310);
        QCOMPARE(int(n.step), int(Step::Listen));
        QCOMPARE(n.until, qint64(1000 + 2 * 910 + 200));
        n = owed.NextAttempt(kB, 0, n.until);
        QCOMPARE(int(n.step), int(Step::Send));
        QVERIFY(owed.IsEmpty());
    }

    // A first attempt answered within its time-out with nothing else owed: the line
    // answers in time again (repeats go out at once), but what was learned of its
    // lateness stays for the spans.
    void inTimeAgain()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        QVERIFY(owed.Answered(700, 720));
        QVERIFY(owed.LineLate());
        owed.Sent(attempt(kB, 1000));
        QVERIFY(owed.Answered(1100, 1110));
        QVERIFY(!owed.LineLate());
        owed.Sent(attempt(kA, 2000));
        QCOMPARE(int(owed.NextAttempt(kA, 0, 2310).step), int(Step::Send));
        const OwedAnswers::Next n = owed.NextAttempt(kB, 0, 2310);
        QCOMPARE(int(n.step), int(Step::Hold));
        QCOMPARE(n.until, qint64(2000 + 2 * 720 + 200));
    }

    // Bytes that no attempt waits for: the answer of one given up. The line is late,
    // and the span grows to cover what that answer took.
    void strayAnswerLearns()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        QCOMPARE(int(owed.NextAttempt(kB, 0, 800).step), int(Step::Send));   // given up
        owed.Stray(1200);
        QVERIFY(owed.LineLate());
        QCOMPARE(owed.LatestMs(), qint64(1200));
        QCOMPARE(owed.SpanMs(300), qint64(2600));
    }

    // A row of repeats of one request on a fresh line, its first answer later than
    // its span: the row stays owed whole while its last attempt is, so each answer is
    // one of the row and another request waits for all of them; once the last one's
    // span has passed the whole row is given up.
    void rowOfRepeatsKeptWhole()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        QCOMPARE(int(owed.NextAttempt(kA, 0, 300).step), int(Step::Send));
        owed.Sent(attempt(kA, 300));
        QCOMPARE(int(owed.NextAttempt(kA, 0, 900).step), int(Step::Send)); // the first's span has passed
        QCOMPARE(owed.Count(), 2);
        owed.Sent(attempt(kA, 900));
        const std::optional<OwedAnswers::Attempt> first = owed.Answered(975, 985);
        QVERIFY(first);
        QCOMPARE(first->sentAt, qint64(0));
        QCOMPARE(owed.LatestMs(), qint64(985));
        // another request waits for the two answers still to come
        OwedAnswers::Next n = owed.NextAttempt(kB, 0, 1000);
        QCOMPARE(int(n.step), int(Step::Hold));
        QCOMPARE(n.until, qint64(900 + 2 * 985 + 200));
        QVERIFY(owed.Answered(1950, 1960));
        QCOMPARE(owed.Count(), 1);
        n = owed.NextAttempt(kB, 0, 1970);
        QCOMPARE(int(n.step), int(Step::Hold));
        // a repeat listens until the last of the row can no longer be answered
        n = owed.NextAttempt(kA, 0, 1970);
        QCOMPARE(int(n.step), int(Step::Listen));
        QCOMPARE(n.until, owed.OwedUntil());
        QCOMPARE(int(owed.NextAttempt(kB, 0, n.until).step), int(Step::Send));
        QVERIFY(owed.IsEmpty());
        // a row whose every span has passed goes whole
        owed.Sent(attempt(kA, 10000));
        owed.Sent(attempt(kA, 10300));
        QCOMPARE(int(owed.NextAttempt(kB, 0, 10300 + owed.SpanMs(300)).step), int(Step::Send));
        QVERIFY(owed.IsEmpty());
    }

    // An answer taken for the oldest attempt that turns out not to be its own (it
    // echoes another request): the attempt is owed again ahead of the later ones, the
    // line is late, and the span covers the answer of the attempt given up before.
    void reinstatedAttempt()
    {
        OwedAnswers owed;
        owed.Sent(attempt(kA, 0));
        QCOMPARE(int(owed.NextAttempt(kB, 0, 800).step), int(Step::Send)); // kA given up
        owed.Sent(attempt(kB, 800));
        owed.Sent(attempt(kB, 1110));
        const std::optional<OwedAnswers::Attempt> a = owed.Answered(1250, 1260);
        QVERIFY(a);
        QCOMPARE(a->sentAt, qint64(800));
        owed.Reinstate(*a, 1250);
        QCOMPARE(owed.Count(), 2);
        QCOMPARE(owed.Oldest()->sentAt, qint64(800));
        QVERIFY(owed.LineLate());
        QCOMPARE(owed.LatestMs(), qint64(1250));
        const OwedAnswers::Next n = owed.NextAttempt(kB, 0, 1300);
        QCOMPARE(int(n.step), int(Step::Listen));
        QCOMPARE(n.until, qint64(1110 + 2 * 1250 + 200)); // the last of the row
    }

    // The span of an attempt grows while it is owed, as later answers are learned;
    // the owed are kept to a bound, and another link owes nothing.
    void spansBoundsAndClear()
    {
        OwedAnswers owed;
        QCOMPARE(owed.SpanMs(1500), qint64(3200));
        QCOMPARE(owed.SpanMs(0), qint64(200));
        owed.Sent(attempt(kA, 0));
        owed.Sent(attempt(kA, 310));
        QCOMPARE(owed.OwedUntil(), qint64(310 + 800));
        QVERIFY(owed.Answered(1500, 1500));
        QCOMPARE(owed.OwedUntil(), qint64(310 + 3200));
        for (int i = 0; i < OwedAnswers::MaxOwed + 4; ++i)
            owed.Sent(attempt(kA, 4000 + i));
        QCOMPARE(owed.Count(), OwedAnswers::MaxOwed);
        QVERIFY(owed.Owes(kA));
        QVERIFY(!owed.Owes(kB));
        owed.Clear();
        QVERIFY(owed.IsEmpty());
        QVERIFY(!owed.LineLate());
        QCOMPARE(owed.LatestMs(), qint64(0));
        QCOMPARE(int(owed.NextAttempt(kB, 0, 4001).step), int(Step::Send));
    }
};

QTEST_GUILESS_MAIN(TestOwedAnswers)
#include "test_owed_answers.moc"
