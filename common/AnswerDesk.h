#pragma once
// One owner of what becomes of the bytes a link receives, and of the attempts of a
// request, for both programs' links. It sees no socket and no port: the link hands it
// the bytes that came with the moment they came (Feed), the moments it looks at the
// line (Quiet, Next), and the requests it is to make; it tells the link what to do
// next (send, hold, listen, the answer taken, failed) and what each answer was.
//
// The meter. A meter answers the requests it receives in the order they came, one
// answer each, however late, and takes one request at a time: its answer to a request
// comes some time after the later of that request's coming and its answer before.
// So every answer is the answer of the oldest attempt still owed whose request it fits
// (the attempts before that one lost their answers), never simply that of the request
// waiting when it comes.
//
// The ledger. Every attempt that went out is owed until its answer came. Its answer
// is expected its wait after the later of its sending and the answer before it (the
// answers chain: a request sent while three answers are still to come waits for those
// first). The wait is the attempt's time-out, or longer once the meter has shown how
// late it answers: the longest lateness among the last answers, with a quarter more,
// never more than BoundMs of the time-out. Lateness is measured only from answers that
// fit their own request, from the later of its sending and the answer before it; stray
// bytes, another meter's answer and the time since a lost request teach nothing. When
// the meter answers in time again the wait comes back down to the time-out.
//
// An attempt whose wait has passed is given up (its request is told it failed), but it
// stays owed until BoundMs after its expected moment: an answer that fits it is its
// late answer, taken by a transaction of its own request or dropped. Such an answer
// shows the line behind the meter: from then on nothing but the request owed goes out
// until every answer still owed has come or its wait (now the longer one) has passed.
// Where the late answer fits a later attempt too (answers that carry nothing of their
// request), it may be that one's, the one given up having lost its answer: then what
// comes next tells. Another answer within the bound: it was the late one's. None: the
// later attempt's. Nothing is asked again meanwhile; where a request was lost on the
// way, that wait of up to the bound is what it costs, once.
//
// What becomes of an answer (Fate):
// - Taken: the answer of the attempt that a transaction of its request waits for (or
//   of an earlier attempt of that same request: which of a request's attempts it
//   answers does not matter, how many are still to come does).
// - Late: the answer of an attempt given up whose request no transaction waits for:
//   dropped (kept for the next transaction of its request when none runs), the
//   lateness learned.
// - Refused: it fits no attempt owed (another meter's answer, noise, a copy of an
//   answer that tells its request apart): dropped, nothing learned, nothing struck off.
// - Surplus: it fits no attempt owed but several requests answered before: where
//   answers carry nothing that tells their requests apart, an answer taken before may
//   have been the wrong one (a line that delivered an answer twice). Dropped, and
//   counted in Doubts(), which the operation that took answers looks at (after
//   SettledAt) before it calls its work done.
//
// Where an answer is whole: the oldest fitting attempt's test (its length, a device's
// test), or, without one, where the line has been quiet QuietMs after its last byte.
// A piece after which the line went quiet is its attempt's answer cut short (Taken with
// Whole() false: the meter had the request) when it fits, else refused noise.
//
// A transaction is one request with its attempts (Begin ... End). Next says what the
// link does at a moment: Send (then Sent), Hold or Listen until a moment (wait until
// then or until bytes come, feed them, ask again), Taken (Answer() holds it) or Failed.
// A request the meter carries out each time it comes (origin != 0: a key, a write, a
// command) goes out once a transaction; its further attempts listen for its answer. A
// read's repeat goes out at once on a line not behind (as to a meter that lost the
// request), and listens for the owed answer on a line behind.
//
// Everything is judged by the moments handed in (milliseconds of one monotonic clock),
// never by how often the link asked: what came before a moment is fed before the desk
// is asked at that moment.
#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace common {

class AnswerDesk
{
public:
    // A test of the bytes received: whether they are a whole answer, or whether they
    // fit a request (what the answer echoes of what the request fixes: address,
    // command, sub-command, system, parameter...). A fits test must answer for the head
    // of an answer too (a piece cut short): false when it cannot tell.
    using Test = std::function<bool(const QByteArray &bytes)>;

    struct Request
    {
        QByteArray bytes;     // as it goes out (the meter frame, without a broker envelope)
        // What the user asked for, when the meter carries the request out each time it
        // comes: the link's own number for it, the same for every attempt and retry of
        // it. 0: a request that may be repeated (a read).
        quint64 origin = 0;
        int timeoutMs = 0;    // its answer's first byte is waited for this long at least
        int attempts = 1;     // at most, sent or listening
        int pauseMs = 0;      // after an attempt that got no answer, before the next goes out
        Test whole;           // none: the answer ends where the line goes quiet
        Test fits;            // none: any answer fits
    };

    enum class Act {
        Send,     // the request goes out now; then Sent
        Hold,     // wait until `until` (or bytes): answers of other requests are still owed
        Listen,   // wait until `until` (or bytes): this request's answer is awaited
        Taken,    // Answer() is the transaction's answer
        Failed,   // no answer: the attempts are used up
    };
    struct Step
    {
        Act act = Act::Failed;
        qint64 until = 0;     // Hold, Listen: ask again then at the latest
    };

    enum class Fate { Taken, Late, Refused, Surplus };
    struct Event
    {
        Fate fate = Fate::Refused;
        QByteArray bytes;     // the answer as it came
        qint64 firstAt = 0;
        qint64 lastAt = 0;
    };
    using Observer = std::function<void(const Event &)>;

    // Why a taken answer does not end its transaction (the link's own check of it).
    enum class Rejection {
        Damaged,   // a wrong check word, cut short: the meter had the request
        Refusal,   // an error status: the meter did not carry it out; it may go again
    };

    AnswerDesk();

    // ---- the line
    // Bytes came at `at`.
    void Feed(const QByteArray &bytes, qint64 at);
    // The line has been looked at until now: waits that passed, pieces gone quiet.
    void Quiet(qint64 now);
    // How long the line is quiet after an answer's last byte before what came is
    // taken as all of it (the time a frame takes at the line's speed and then some).
    void SetQuietMs(int ms);
    int QuietMs() const { return m_quietMs; }

    // ---- one transaction at a time
    void Begin(const Request &request, qint64 now);
    Step Next(qint64 now);
    // The attempt Next said to send went out at now.
    void Sent(qint64 now);
    // After Taken: the answer does not end the transaction; its next attempt follows.
    void Reject(Rejection why, qint64 now);
    // The transaction is over (taken, failed or given up by the link). What it sent stays
    // owed.
    void End();
    bool InTransaction() const { return m_txn.active; }
    // The taken answer (after Taken; after Failed the last piece that came for it).
    const QByteArray &Answer() const { return m_txn.answer; }
    bool Whole() const { return m_txn.whole; }
    // The attempt the transaction makes now (0 for the first).
    int AttemptNo() const { return std::max(0, m_txn.made - 1); }
    // The transaction's attempts got an answer (even a damaged one): the meter had it.
    bool MeterHadIt() const { return m_txn.meterHadIt; }

    // ---- what the desk knows
    int Owed() const { return int(m_owed.size()); }
    bool Behind() const { return m_behind; }
    // What an attempt of this time-out waits for its answer now.
    qint64 WaitMs(int timeoutMs) const;
    // The longest wait ever learned, and the longest a given-up attempt stays owed
    // after its expected moment: sixteen times the time-out and 200 ms.
    static qint64 BoundMs(int timeoutMs);
    // Surplus answers seen since the desk was made.
    quint64 Doubts() const { return m_doubts; }
    // When an answer of the meter can no longer come, of what it was asked: the chain
    // of owed answers ended and the wait after the last answer passed.
    qint64 SettledAt() const;
    // The same for a meter that has kept pace (the line not behind, nothing coming in,
    // no answer's attempt in doubt): the wait after the last answer is what the meter's
    // last answers took, a quarter more and QuietMs, not the time-out, since a surplus
    // answer that shows an answer taken before was another's comes at the meter's pace.
    // Otherwise SettledAt.
    qint64 SettledSoonAt() const;

    // Another link, or the same one opened again: nothing late of the old one comes.
    void Clear();
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    static constexpr int LatenessKept = 8;   // answers whose lateness makes the wait
    static constexpr int MaxOwed = 32;       // attempts kept at most

private:
    struct Entry
    {
        QByteArray request;
        quint64 origin = 0;
        qint64 sentAt = 0;
        int timeoutMs = 0;
        Test whole;
        Test fits;
        quint64 id = 0;
    };
    struct Struck                 // answered not long ago: what a surplus answer may fit
    {
        QByteArray request;
        quint64 origin = 0;
        Test whole;
        Test fits;
        qint64 at = 0;
        int timeoutMs = 0;
    };
    struct Txn
    {
        bool active = false;
        Request req;
        int made = 0;             // attempts begun
        quint64 firstId = 0;      // the first attempt it sent (older ones of its request
                                  // are earlier transactions')
        bool sent = false;        // a request with an origin went out
        bool meterHadIt = false;
        bool waiting = false;     // an attempt runs (sent or listening)
        qint64 attemptUntil = 0;  // a listening attempt ends then
        qint64 pauseUntil = 0;
        bool taken = false;
        QByteArray answer;
        bool whole = true;
    };
    // An answer that came for an attempt given up while a later attempt of the running
    // transaction fits it too: it is the late answer of the one given up when another
    // answer follows within the lateness it showed, else the answer of the later one
    // (the one given up lost its answer).
    struct Deferred
    {
        bool valid = false;
        QByteArray bytes;
        qint64 firstAt = 0;
        qint64 lastAt = 0;
        bool whole = true;
        quint64 givenUpId = 0;
        qint64 decideAt = 0;
    };
    struct Kept                   // an answer that came while no transaction of its request ran
    {
        bool valid = false;
        QByteArray request;
        quint64 origin = 0;
        QByteArray answer;
        bool whole = true;
        qint64 until = 0;
    };

    // Whether the owed attempt at index (expected then) is given up at now: its wait
    // passed and no answer is coming in (an answer coming in is let in whole first, up
    // to the bound).
    bool givenUp(qsizetype index, qint64 expected, qint64 now) const;
    bool mine(const Entry &e) const;
    // The oldest owed attempt from index from on whose answer bytes may be; -1: none.
    qsizetype firstAnswered(qsizetype from, const QByteArray &bytes, bool whole) const;
    void decide(bool followed);
    // Expected moments of the owed attempts, oldest first.
    QList<qint64> chain() const;
    void advance(qint64 now);
    void delimit(bool quiet);
    // Takes n bytes off the front of the line buffer.
    QByteArray takeFront(qsizetype n, qint64 *firstAt, qint64 *lastAt);
    void attribute(qsizetype index, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole,
                   bool mayDefer = true);
    void unowned(const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole);
    void learn(qint64 lateMs, int timeoutMs);
    void strike(const Entry &e, qint64 at);
    void emitEvent(Fate fate, const QByteArray &bytes, qint64 firstAt, qint64 lastAt);
    qint64 learned() const;

    QList<Entry> m_owed;          // oldest first
    QList<Struck> m_struck;       // newest last
    QByteArray m_rx;              // bytes no answer has taken yet
    QList<QPair<qsizetype, qint64>> m_pieces;   // offset in m_rx and the moment it came
    qint64 m_lastByteAt = 0;
    std::optional<qint64> m_lastAnswerAt;       // last byte of the last answer of ours
    QList<qint64> m_lateness;     // of the last answers, newest last
    qint64 m_chainWait = 0;       // an answer whose attempt is not sure: the wait it showed
    bool m_behind = false;
    int m_quietMs = 100;
    quint64 m_doubts = 0;
    qint64 m_now = 0;
    Txn m_txn;
    Kept m_kept;
    Deferred m_deferred;
    quint64 m_ids = 0;
    Observer m_observer;
};

} // namespace common
