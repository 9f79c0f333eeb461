#pragma once
// One owner of what becomes of the bytes a link receives, and of the attempts of a
// request, for both programs' links. It sees no socket and no port: the link hands it
// the bytes that came with the moment they came (Feed), the moments it looks at the
// line (Quiet, Next), and the requests it is to make; it tells the link what to do
// next (send, hold, listen, the answer taken, failed) and what each answer was. The
// loop over its steps is common/DeskTransaction.h.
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
// first). The wait is the attempt's time-out, or, once the meter has shown how late it
// answers, the longest lateness among the last LatenessKept answers with a quarter
// more; when the meter answers in time again it comes back down to the time-out.
//
// What the meter teaches. Lateness is learned from every answer whose request is
// known: an answer that fits owed attempts of one request only is that request's,
// whichever attempt it answers, and its lateness counts from the oldest of them, from
// the later of its sending and the answer before it (never "in time" because a repeat
// went out just before it). Where it may instead be a later one's (the older attempts
// having lost their answers), the later ones stay owed, for placing only (they hold
// nothing and are not listened for), until one wait after their answers were
// expected: none coming, or one coming at the pace the newest would have shown right
// after a later asking went out, it was the newest's, and the lateness learned is
// counted from that one instead. An answer that came at the meter's known pace (well
// within the wait) after the running transaction's repeat went out, the repeat sent
// at once after its attempt gave up, is the repeat's; the attempt before it stays
// owed, for placing only (a meter just over the time-out answers it yet): an answer
// that fits it and a later request's attempt is the later one's when it came within
// half a wait of the repeat's answer and at the meter's pace after the later one went
// out, else what comes next tells (below). An answer whose request is not
// known (it fits attempts of several) shows the meter at least as late as the latest
// of those attempts makes it, and that much is learned. A lateness is never taken as
// more than 4/5 of BoundMs of its time-out, so that the wait never passes
// BoundMs(timeout) = 16 × (timeout + 200 ms) of the longest time-out that taught it;
// the console hands the desk its time-out with its 200 ms first-byte margin already
// added (its bound is 16 × (time-out + 400 ms)). Stray bytes, another meter's answer,
// a damaged answer and the time since a lost request teach nothing.
//
// What a loss costs. A request or answer lost, a stray piece, another meter's answer or
// a damaged one costs the attempt's own wait, and the repeat after it goes out at once
// (a read with attempts left); a read asked anew after its answer was lost waits one
// wait more before it goes out again (below). Where the link must then
// wait to tell whose the next answer is, one learned wait (the wait the late answer
// would teach, at most the bound), never the bound itself. A command's lost answer
// costs its attempts' waits (it is not sent again). A loss leaves nothing behind that
// makes the next loss cost more. On a line that has not answered yet a lost answer
// cannot be told from a late meter: there the same request goes out again only once
// its attempts are past the bound (below).
//
// Given up, forgotten, beyond placing. An attempt whose wait has passed is given up
// (its transaction goes on or fails), but it stays owed until BoundMs after its
// expected moment: an answer that fits it is its late answer, taken by a transaction of
// its own request or dropped, and it shows the line behind the meter. Where the late
// answer fits a running transaction's attempt of another request too (answers that
// carry nothing of their request), what comes next tells, within one learned wait:
// another answer, it was the late one's; none, the running one's, a guess: an answer
// that later fits the request whose answer was guessed shows as a surplus. Past the
// bound an attempt is forgotten: it no longer holds or is waited for. Where the meter
// has answered nothing yet, or has shown a lateness of half the bound or more, its
// answer may still come: for another bound (longer as the meter works through what it
// was asked beyond the bound, one answer of the forgotten after another) an answer
// that fits it and an attempt of another request is one the link cannot place. It is
// dropped and counted as a doubt (Doubts), so that the operation fails rather than take
// it. An answer that fits only attempts of one request, forgotten or owed, is that
// request's. A meter whose lateness is known to be well within the bound lost that
// answer: the attempt is dropped. So, too, an answer that comes later than the bound
// even from the newest attempt it may answer (and the answer before it): the meter has
// fallen further behind than the link can follow, and the answer is counted as a doubt
// (it still goes where it fits: what the operation took is not trusted).
//
// What goes out. A request goes out when no answer is coming in and no live attempt of
// another request is owed (a request sent while answers are owed is chained after
// them: it waits for those first). A request the meter carries out each time it comes
// (origin != 0: a key, a write, a command) goes out once: its further attempts listen
// for its answer, a damaged answer ends its transaction, and once it went out on the
// link it is never sent again by itself (OriginSent), also on the link opened again,
// only after the meter refused it. A read's repeat goes out at once on a line the link
// can place answers on; a read asked anew there (the next poll tick's, a page loop's
// retry) while attempts of earlier askings are owed unanswered goes out once the newest
// of them was waited for twice its wait, or as long again as those attempts span and a
// wait (its first attempt listens for them meanwhile; a read of one attempt holds, and
// goes out then): a lost answer costs one wait more, a meter that turned late meanwhile
// gets one more copy at doubling spans until its first late answer is in. On a line that has not
// yet answered, on a line behind the meter and while attempts are forgotten, no request
// goes out more often than its attempts while they are owed or forgotten: a later asking
// listens for those answers instead, as long as a sent attempt takes, so that a late
// meter never has more than one asking of a request queued and a silent meter costs the
// same time as before.
//
// What becomes of an answer (Fate):
// - Taken: the answer of the attempt that a transaction of its request waits for (or
//   of an earlier attempt of that same request: which of a request's attempts it
//   answers does not matter, how many are still to come does).
// - Late: the answer of an attempt given up whose request no transaction waits for:
//   dropped (kept, for one wait, for the next transaction of its request, also while
//   another request's runs), the lateness learned.
// - Refused: it fits no attempt owed (another meter's answer, noise, a copy of an
//   answer that tells its request apart): dropped, nothing learned, nothing struck off.
// - Surplus: it fits no attempt owed but several requests answered before (a line that
//   delivered an answer twice, where answers carry nothing that tells their requests
//   apart: an answer taken before may have been the wrong one), or a request whose
//   answer was a guess, or it is one the link cannot place (above). Dropped, and counted in Doubts(), which the operation that
//   took answers looks at (after SettledAt) before it calls its work done.
//
// Where an answer is whole: the oldest fitting attempt's test (its length, a device's
// test), or, without one, where the line has been quiet QuietMs after its last byte.
// A piece after which the line went quiet is its attempt's answer cut short (Taken with
// Whole() false: the meter had the request) when it fits, else refused noise.
//
// A transaction is one request with its attempts (Begin ... End). Next says what the
// link does at a moment: Send (then Sent), Hold or Listen until a moment (wait until
// then or until bytes come, feed them, ask again), Taken (Answer() holds it) or Failed.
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
        // Every asking of it goes out, whatever earlier askings still owe (a line test
        // counts what the line does with each): none listens in place of going out.
        bool eachAsking = false;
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
    // A request of this origin went out on the link (and the meter did not refuse it):
    // the meter may have carried it out.
    bool OriginSent(quint64 origin) const;

    // ---- what the desk knows
    // Answers the desk still places: attempts owed and forgotten.
    int Owed() const { return int(m_owed.size() + m_forgotten.size()); }
    bool Behind() const { return m_behind; }
    // What an attempt of this time-out waits for its answer now.
    qint64 WaitMs(int timeoutMs) const;
    // The longest wait, and the longest a given-up attempt stays owed after its
    // expected moment: sixteen times the time-out and 200 ms.
    static qint64 BoundMs(int timeoutMs);
    // Surplus answers seen since the desk was made.
    quint64 Doubts() const { return m_doubts; }
    // When no answer of the meter can still come of what it was asked, so that one
    // that would raise Doubts has come: the one settle rule of both links. The chain of
    // owed answers has ended, the line is quiet, and the wait after the last answer has
    // passed: on a line whose meter kept pace (not behind, nothing coming in, no
    // answer's attempt in doubt, nothing forgotten) what the meter's last answers took,
    // a quarter more and QuietMs (a surplus answer that shows an answer taken before was
    // another's comes at the meter's pace), otherwise the learned wait.
    qint64 SettledAt() const;

    // Another link, or the same one opened again: nothing late of the old one comes.
    void Clear();
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    static constexpr int LatenessKept = 8;   // answers whose lateness makes the wait
    static constexpr int MaxOwed = 32;       // attempts kept at most (owed and forgotten)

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
        // An answer struck for an older attempt of the same request may have been this
        // one's: it stays owed only until its answer was expected.
        bool maybeAnswered = false;
        // One given up before a repeat whose answer came at the meter's pace: its answer
        // was most likely lost (it may yet come, a meter just over the time-out).
        bool beforePaced = false;
        qint64 forgetAt = 0;   // forgotten: dropped then
    };
    struct Struck                 // answered not long ago: what a surplus answer may fit
    {
        QByteArray request;
        quint64 origin = 0;
        Test whole;
        Test fits;
        qint64 at = 0;
        int timeoutMs = 0;
        bool guessed = false;     // whose answer it took, a guess decided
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
        bool inLieu = false;      // the running attempt listens in place of going out
        qint64 attemptUntil = 0;  // a listening attempt ends then
        qint64 pauseUntil = 0;
        bool taken = false;
        QByteArray answer;
        bool whole = true;
    };
    // An answer that came for an attempt given up while a later attempt of the running
    // transaction fits it too: it is the late answer of the one given up when another
    // answer follows within the wait it would teach, else the answer of the later one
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
    struct Sample                 // a lateness learned
    {
        qint64 ms = 0;
        quint64 tag = 0;
    };
    // A lateness counted from the oldest of a request's attempts, while the later ones
    // (ids) may have been the one answered: none of them answered, it is `instead`.
    struct Doubtful
    {
        bool valid = false;
        quint64 tag = 0;
        qint64 instead = 0;
        QList<quint64> ids;
    };

    // Whether the owed attempt at index (expected then) is given up at now: its wait
    // passed and no answer is coming in (an answer coming in is let in whole first, up
    // to the bound).
    bool givenUp(qsizetype index, qint64 expected, qint64 now) const;
    bool mine(const Entry &e) const;
    static bool sameRequest(const Entry &a, const Entry &b);
    // The oldest owed attempt from index from on whose answer bytes may be; -1: none.
    qsizetype firstAnswered(qsizetype from, const QByteArray &bytes, bool whole) const;
    void decide(bool followed);
    // Expected moments of the owed attempts, oldest first.
    QList<qint64> chain() const;
    void advance(qint64 now);
    void delimit(bool quiet);
    // Takes n bytes off the front of the line buffer.
    QByteArray takeFront(qsizetype n, qint64 *firstAt, qint64 *lastAt);
    // A whole answer (or one cut short): to the attempt it answers, or refused.
    void place(const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole);
    void attribute(qsizetype index, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole,
                   bool decided = false);
    // The answer is the request of entry e's, struck for it: to its transaction, kept or late.
    void deliver(const Entry &e, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole);
    void unowned(const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole);
    quint64 learn(qint64 lateMs, int timeoutMs);
    void forget(qsizetype index, qint64 at);
    void strike(const Entry &e, qint64 at);
    void emitEvent(Fate fate, const QByteArray &bytes, qint64 firstAt, qint64 lastAt);
    qint64 learned() const;
    // The wait an answer late by lateMs teaches (as WaitMs would with it learned).
    qint64 taught(qint64 lateMs, int timeoutMs) const;

    QList<Entry> m_owed;          // oldest first
    QList<Entry> m_forgotten;     // past the bound, oldest first (all older than m_owed)
    QList<Struck> m_struck;       // newest last
    QByteArray m_rx;              // bytes no answer has taken yet
    QList<QPair<qsizetype, qint64>> m_pieces;   // offset in m_rx and the moment it came
    qint64 m_lastByteAt = 0;
    std::optional<qint64> m_lastAnswerAt;       // last byte of the last answer of ours
    QList<Sample> m_lateness;     // of the last answers, newest last
    Doubtful m_doubtful;
    quint64 m_tags = 0;
    bool m_behind = false;
    bool m_guessing = false;      // the answer being struck is placed by a guess
    int m_quietMs = 100;
    quint64 m_doubts = 0;
    qint64 m_now = 0;
    Txn m_txn;
    Kept m_kept;
    Deferred m_deferred;
    quint64 m_ids = 0;
    QList<quint64> m_sentOrigins; // newest last
    Observer m_observer;
};

} // namespace common
