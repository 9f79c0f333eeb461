#pragma once
// The attempts of one link whose answers may still come, and what the next attempt
// may do because of them. Both programs' links keep one.
//
// A meter answers the requests it receives in the order they came, one answer each,
// however late. An answer that comes is therefore the answer of the oldest attempt
// still owed, never simply that of the request waiting when it comes. A request other
// than the one owed goes out only once nothing is owed, so that no answer of another
// request can be taken for its own; a repeat of the request owed listens for the owed
// answer instead of sending again once the link has seen answers come late (and, for
// a request the meter carries out each time it comes, always while the attempt before
// may still be answered).
//
// An attempt stops being owed by its answer, or once its answer can no longer be
// expected: its span after it went out, twice its time-out plus 200 ms, or twice the
// latest answer this link has seen plus 200 ms when that is longer. Of a row of
// attempts of one request (its repeats) none is given up while a later one is still
// owed: their answers come one after the other, and only how many are still to come
// matters. So a meter stays right while each of its answers comes within that span:
// up to twice the time-out plus 200 ms until the link has seen one come late, and up
// to twice the latest seen plus 200 ms from then on. An answer later still is taken
// for lost, and the next answer after it may then be taken for the wrong request.
//
// Everything is judged by the clock the link hands in (milliseconds of one monotonic
// clock): when the bytes came against when the request went out. The bytes stay with
// the link, which tells when an owed answer is whole (by its length, its test, or the
// line gone quiet).
#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace common {

class OwedAnswers
{
public:
    // Whether the bytes received for an attempt are its whole answer.
    using AnswerTest = std::function<bool(const QByteArray &answer)>;

    struct Attempt
    {
        QByteArray request;   // as it went out (the meter frame, without a broker envelope)
        // What the user asked for, when the meter carries the request out each time it
        // comes (a key press, a write, a command): the link's own number for it, the same
        // for every attempt and every retry of it. 0: a request that may be repeated
        // (a read), whose attempts are told apart by their bytes alone.
        quint64 origin = 0;
        qint64 sentAt = 0;    // when it went out, on the link's clock
        int timeoutMs = 0;    // the time-out its first byte was waited for
        AnswerTest whole;     // none: its answer ends where the line goes quiet
    };

    enum class Step {
        Send,     // nothing stands in the way: the request goes out
        Hold,     // answers of another request may still come: wait for them, then ask again
        Listen,   // an attempt of this very request is owed: wait for its answer instead of sending
    };
    struct Next
    {
        Step step = Step::Send;
        qint64 until = 0;     // Hold, Listen: the moment the owed answer can no longer come
    };

    // The next attempt of request (of origin, as in Attempt) at now. Attempts whose span
    // has passed are given up first. An attempt of another origin, even with the same
    // bytes (the same key pressed again), is another request. A request carried out each
    // time it comes is sent again only once the attempt before can no longer be
    // answered; a repeat of any other request goes out at once on a line that has not
    // shown late answers, as a repeat does to a meter that lost the request.
    Next NextAttempt(const QByteArray &request, quint64 origin, qint64 now);

    // An attempt went out: its answer is owed from now on.
    void Sent(Attempt attempt);

    bool IsEmpty() const { return m_owed.isEmpty(); }
    int Count() const { return int(m_owed.size()); }
    // The attempt whose answer the next bytes are; null when nothing is owed.
    const Attempt *Oldest() const { return m_owed.isEmpty() ? nullptr : &m_owed.first(); }
    // Whether an attempt of request (of origin) is owed.
    bool Owes(const QByteArray &request, quint64 origin = 0) const;
    // When the last owed answer can no longer come; 0 when nothing is owed.
    qint64 OwedUntil() const;
    qint64 OwedUntil(const Attempt &attempt) const { return attempt.sentAt + SpanMs(attempt.timeoutMs); }

    // The oldest attempt's answer came: its first byte at firstByteAt, its last at
    // wholeAt. It is no longer owed; the link learns how late it was. An answer within
    // its time-out with nothing owed before it shows the line answering in time again.
    // Returns the attempt answered; none when nothing was owed.
    std::optional<Attempt> Answered(qint64 firstByteAt, qint64 wholeAt);

    // The answer Answered took for attempt was not its own after all (what it echoes
    // does not fit the request: the answer of an attempt given up, or of another
    // device): attempt is owed again, as the oldest, since its own answer may still
    // come. The link learns from the attempt last given up, as from stray bytes at at.
    void Reinstate(Attempt attempt, qint64 at);

    // Bytes came that no owed attempt waits for at at: the answer of an attempt given
    // up, later than its span. The link learns from the attempt last given up.
    void Stray(qint64 at);

    // How long an attempt with this time-out is owed after it went out.
    qint64 SpanMs(int timeoutMs) const;
    // Answers have come after their time-out, and none in time since.
    bool LineLate() const { return m_late; }
    // The latest answer seen, from its request to its last byte; 0 before any came late.
    qint64 LatestMs() const { return m_latest; }

    // Another link, or the same one opened again: nothing late of the old one comes.
    void Clear();

    static constexpr int MarginMs = 200;   // beyond twice the time-out or the latest answer
    static constexpr int MaxOwed = 16;     // attempts kept at most

private:
    void giveUpExpired(qint64 now);

    QList<Attempt> m_owed;                 // oldest first
    std::optional<Attempt> m_givenUp;      // the attempt last given up unanswered
    bool m_late = false;
    qint64 m_latest = 0;
};

} // namespace common
