#include "common/AnswerDesk.h"

#include <algorithm>
#include <limits>

namespace common {

namespace {

constexpr qint64 Never = std::numeric_limits<qint64>::min() / 4;
constexpr qsizetype RxLimit = 4096;   // bytes no answer took, at most
constexpr int StruckKept = 16;
constexpr qsizetype ScanLimit = 256;   // bytes searched for an answer behind noise
constexpr qint64 PaceSlackMs = 20;     // an answer at the meter's pace may come this much later

bool passes(const AnswerDesk::Test &t, const QByteArray &bytes)
{
    return !t || t(bytes);
}

// The shortest head of bytes that test calls whole; 0: none.
qsizetype shortestWhole(const AnswerDesk::Test &test, const QByteArray &bytes)
{
    if (!test)
        return 0;
    for (qsizetype k = 1; k <= bytes.size(); ++k)
        if (test(bytes.left(k)))
            return k;
    return 0;
}

// Whether bytes may be the answer of an owed attempt (or of a request answered before):
// they fit it and, taken as whole, are whole by its test.
template <class Of>
bool answers(const Of &of, const QByteArray &bytes, bool whole)
{
    return passes(of.fits, bytes) && (!whole || passes(of.whole, bytes));
}

// The length of the whole answer of an owed attempt that bytes begin with; 0: none.
template <class Of>
qsizetype wholeHead(const Of &of, const QByteArray &bytes)
{
    const qsizetype k = shortestWhole(of.whole, bytes);
    return k > 0 && passes(of.fits, bytes.left(k)) ? k : 0;
}

} // namespace

AnswerDesk::AnswerDesk() = default;

qint64 AnswerDesk::BoundMs(int timeoutMs)
{
    return 16 * (qint64(std::max(0, timeoutMs)) + 200);
}

qint64 AnswerDesk::learned() const
{
    qint64 l = 0;
    for (qint64 v : m_lateness)
        l = std::max(l, v);
    return l;
}

qint64 AnswerDesk::WaitMs(int timeoutMs) const
{
    const qint64 t = std::max(0, timeoutMs);
    const qint64 l = std::max(learned(), m_chainWait);
    // Only a meter that has come late makes the wait longer than its time-out; a
    // quarter more covers an answer a little later than the latest seen.
    const qint64 w = l > t ? l + l / 4 : t;
    return std::min(w, BoundMs(timeoutMs));
}

QList<qint64> AnswerDesk::chain() const
{
    QList<qint64> out;
    out.reserve(m_owed.size());
    qint64 base = m_lastAnswerAt.value_or(Never);
    for (const Entry &e : m_owed) {
        const qint64 expected = std::max(e.sentAt, base) + WaitMs(e.timeoutMs);
        out.append(expected);
        base = expected;
    }
    return out;
}

qint64 AnswerDesk::SettledAt() const
{
    qint64 at = m_rx.isEmpty() ? m_lastByteAt : m_lastByteAt + m_quietMs;
    const QList<qint64> c = chain();
    if (!c.isEmpty())
        at = std::max(at, c.last());
    if (m_lastAnswerAt && !m_struck.isEmpty())
        at = std::max(at, *m_lastAnswerAt + WaitMs(m_struck.last().timeoutMs));
    return at;
}

qint64 AnswerDesk::SettledSoonAt() const
{
    const qint64 at = SettledAt();
    if (m_behind || m_deferred.valid || !m_rx.isEmpty() || !m_lastAnswerAt || m_struck.isEmpty())
        return at;
    const QList<qint64> c = chain();
    const qint64 l = learned();
    const qint64 paced = std::max(c.isEmpty() ? m_lastByteAt : std::max(m_lastByteAt, c.last()),
                                  *m_lastAnswerAt + l + l / 4 + m_quietMs);
    return std::min(at, paced);
}

void AnswerDesk::emitEvent(Fate fate, const QByteArray &bytes, qint64 firstAt, qint64 lastAt)
{
    if (m_observer)
        m_observer({fate, bytes, firstAt, lastAt});
}

void AnswerDesk::SetQuietMs(int ms)
{
    m_quietMs = std::max(1, ms);
}

void AnswerDesk::Clear()
{
    const Observer observer = m_observer;
    const int quiet = m_quietMs;
    const quint64 doubts = m_doubts;
    const Txn txn = m_txn;
    *this = AnswerDesk();
    m_observer = observer;
    m_quietMs = quiet;
    m_doubts = doubts;
    // a transaction under way goes on, on the new line, with nothing owed
    m_txn = txn;
    m_txn.waiting = false;
}

// ---- the line

QByteArray AnswerDesk::takeFront(qsizetype n, qint64 *firstAt, qint64 *lastAt)
{
    n = std::clamp<qsizetype>(n, 0, m_rx.size());
    // the moment the byte at i came: that of the piece it belongs to
    auto momentOf = [this](qsizetype i) {
        qint64 m = m_pieces.isEmpty() ? m_lastByteAt : m_pieces.first().second;
        for (const auto &p : std::as_const(m_pieces))
            if (p.first <= i)
                m = p.second;
        return m;
    };
    *firstAt = momentOf(0);
    *lastAt = momentOf(std::max<qsizetype>(0, n - 1));
    QList<QPair<qsizetype, qint64>> rest;
    if (n < m_rx.size()) {
        rest.append({0, momentOf(n)});
        for (const auto &p : std::as_const(m_pieces))
            if (p.first > n)
                rest.append({p.first - n, p.second});
    }
    const QByteArray bytes = m_rx.left(n);
    m_rx.remove(0, n);
    m_pieces = rest;
    return bytes;
}

void AnswerDesk::Feed(const QByteArray &bytes, qint64 at)
{
    if (bytes.isEmpty())
        return;
    at = std::max(at, m_lastByteAt);   // what came is taken in the order it came
    advance(at);
    m_pieces.append({m_rx.size(), at});
    m_rx.append(bytes);
    m_lastByteAt = at;
    if (m_rx.size() > RxLimit) {
        // no answer is that long: the front is noise
        qint64 f = 0, l = 0;
        const QByteArray noise = takeFront(m_rx.size() - RxLimit, &f, &l);
        emitEvent(Fate::Refused, noise, f, l);
    }
    delimit(false);
}

void AnswerDesk::Quiet(qint64 now)
{
    advance(now);
}

bool AnswerDesk::mine(const Entry &e) const
{
    return m_txn.active && e.request == m_txn.req.bytes && e.origin == m_txn.req.origin;
}

qsizetype AnswerDesk::firstAnswered(qsizetype from, const QByteArray &bytes, bool whole) const
{
    for (qsizetype i = std::max<qsizetype>(0, from); i < m_owed.size(); ++i)
        if (answers(m_owed.at(i), bytes, whole))
            return i;
    return -1;
}

bool AnswerDesk::givenUp(qsizetype index, qint64 expected, qint64 now) const
{
    if (now < expected)
        return false;
    const bool coming = !m_rx.isEmpty() && now < expected + BoundMs(m_owed.at(index).timeoutMs);
    return !coming;
}

void AnswerDesk::advance(qint64 now)
{
    m_now = std::max(m_now, now);
    now = m_now;
    if (!m_rx.isEmpty() && now - m_lastByteAt >= m_quietMs)
        delimit(true);
    if (m_deferred.valid && now >= m_deferred.decideAt)
        decide(false);
    // A given-up attempt whose answer has not come within the bound after its
    // expected moment lost it.
    QList<qint64> c = chain();
    for (qsizetype i = m_owed.size() - 1; i >= 0; --i) {
        const Entry &e = m_owed.at(i);
        if (now >= c.at(i) + BoundMs(e.timeoutMs) && !(m_deferred.valid && m_deferred.givenUpId == e.id))
            m_owed.removeAt(i);
    }
    c = chain();
    const bool chainPassed = c.isEmpty() || now >= c.last();
    if (m_rx.isEmpty() && chainPassed && !m_deferred.valid) {
        // every answer still owed has come or its wait has passed: the meter has caught up
        m_behind = false;
        m_chainWait = 0;
    }
    if (m_kept.valid && now >= m_kept.until)
        m_kept = Kept();
    while (!m_struck.isEmpty() && now - m_struck.first().at > BoundMs(m_struck.first().timeoutMs))
        m_struck.removeFirst();
}

void AnswerDesk::decide(bool followed)
{
    const Deferred d = m_deferred;
    m_deferred = Deferred();
    const auto x = std::find_if(m_owed.begin(), m_owed.end(), [&](const Entry &e) { return e.id == d.givenUpId; });
    if (x == m_owed.end())
        return;
    const qsizetype index = x - m_owed.begin();
    if (followed) {
        // another answer came within the lateness it showed: it was the late one's
        attribute(index, d.bytes, d.firstAt, d.lastAt, d.whole, false);
        return;
    }
    // nothing followed: the one given up lost its answer; the answer is the next one's
    m_owed.erase(x);
    if (const qsizetype next = firstAnswered(index, d.bytes, d.whole); next >= 0)
        attribute(next, d.bytes, d.firstAt, d.lastAt, d.whole, false);
    else
        unowned(d.bytes, d.firstAt, d.lastAt, d.whole);
}

void AnswerDesk::delimit(bool quiet)
{
    while (!m_rx.isEmpty()) {
        // The oldest owed attempt whose whole answer the bytes begin with, and that it fits.
        qsizetype who = -1, len = 0;
        for (qsizetype i = 0; i < m_owed.size() && who < 0; ++i) {
            if (const qsizetype k = wholeHead(m_owed.at(i), m_rx); k > 0) {
                who = i;
                len = k;
            }
        }
        if (who >= 0) {
            qint64 f = 0, l = 0;
            const QByteArray bytes = takeFront(len, &f, &l);
            attribute(who, bytes, f, l, true);
            continue;
        }
        const bool someHead = std::any_of(m_owed.cbegin(), m_owed.cend(),
                                          [&](const Entry &e) { return passes(e.fits, m_rx); });
        // What no owed attempt's answer can begin with, whole in the shape the oldest
        // owed attempt (or, with none owed, the request answered last) expects: another's.
        const Test shape = someHead             ? Test()
                           : !m_owed.isEmpty()  ? m_owed.first().whole
                           : m_struck.isEmpty() ? Test()
                                                : m_struck.last().whole;
        const qsizetype another = shortestWhole(shape, m_rx);
        qint64 f = 0, l = 0;
        if (!someHead) {
            // Bytes no owed answer begins with, ahead of bytes one does: noise or another
            // meter's answer on the line before it. Where the bytes make another's whole
            // answer, what looks like an owed head inside it is one only when that answer
            // comes whole too, or, for want of the rest, not at all.
            qsizetype skip = 0;
            bool aheadWhole = false;
            for (qsizetype j = 1; j < std::min(m_rx.size(), ScanLimit) && skip == 0; ++j) {
                const QByteArray rest = m_rx.mid(j);
                for (const Entry &e : std::as_const(m_owed)) {
                    if (!passes(e.fits, rest))
                        continue;
                    skip = j;
                    aheadWhole = aheadWhole || wholeHead(e, rest) > 0;
                }
            }
            if (skip > 0 && (aheadWhole || another == 0)) {
                const QByteArray noise = takeFront(skip, &f, &l);
                emitEvent(Fate::Refused, noise, f, l);
                continue;
            }
            if (skip > 0 && !quiet)
                return;   // the rest of the answer inside, if it is one, is on its way
        }
        if (another > 0) {
            const qsizetype k = another;
            const QByteArray bytes = takeFront(k, &f, &l);
            unowned(bytes, f, l, true);
            continue;
        }
        if (!quiet)
            return;   // the rest is on its way
        // The line went quiet after it: all of it is one answer, cut short unless its
        // attempt has no test of its own.
        const QByteArray bytes = takeFront(m_rx.size(), &f, &l);
        for (qsizetype i = 0; i < m_owed.size(); ++i) {
            const Entry &e = m_owed.at(i);
            if (passes(e.fits, bytes)) {
                attribute(i, bytes, f, l, !e.whole);
                return;
            }
        }
        unowned(bytes, f, l, false);
        return;
    }
}

void AnswerDesk::learn(qint64 lateMs, int timeoutMs)
{
    m_lateness.append(std::clamp<qint64>(lateMs, 0, BoundMs(timeoutMs)));
    while (m_lateness.size() > LatenessKept)
        m_lateness.removeFirst();
}

void AnswerDesk::strike(const Entry &e, qint64 at)
{
    m_struck.append({e.request, e.origin, e.whole, e.fits, at, e.timeoutMs});
    while (m_struck.size() > StruckKept)
        m_struck.removeFirst();
}

void AnswerDesk::attribute(qsizetype index, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole,
                           bool mayDefer)
{
    if (m_deferred.valid) {
        // an answer followed the one whose attempt was not sure: that one was the late
        // one's, and this one is the oldest fitting attempt's after it
        decide(true);
        index = firstAnswered(0, bytes, whole);
        if (index < 0) {
            unowned(bytes, firstAt, lastAt, whole);
            return;
        }
    }
    const QList<qint64> c = chain();
    if (!m_behind && !m_lateness.isEmpty() && firstAt > c.at(index)) {
        // A meter that has kept pace, well within the wait, and an answer for an
        // attempt given up that came at that pace after a later attempt it fits went
        // out: it is that one's, the attempts before it lost their answers (else every
        // answer after a lost one would be taken for the attempt before its own, and
        // the line would never catch up).
        const qint64 l = learned();
        const qint64 pace = l + l / 4 + PaceSlackMs;
        if (const qsizetype j = firstAnswered(index + 1, bytes, whole); j >= 0) {
            const Entry &o = m_owed.at(j);
            const qint64 since = firstAt - std::max(o.sentAt, m_lastAnswerAt.value_or(Never));
            if (since >= 0 && since <= pace && 4 * pace <= WaitMs(o.timeoutMs))
                index = j;
        }
    }
    const qint64 expected = c.at(index);
    const Entry &x = m_owed.at(index);
    const qint64 lateMs = firstAt - std::max(x.sentAt, m_lastAnswerAt.value_or(Never));
    const bool late = firstAt > expected;
    // The answer of an attempt whose wait had passed. When a later attempt fits it too,
    // it may instead be that one's (the one given up having lost its answer): its
    // lateness is not learned, only waited for while the answers now owed come; and when
    // the later one is the running transaction's of another request, which of the two it
    // is waits for what comes next.
    bool sure = true;
    bool deferFor = false;
    if (late) {
        for (qsizetype j = index + 1; j < m_owed.size(); ++j) {
            const Entry &o = m_owed.at(j);
            if (!answers(o, bytes, whole))
                continue;
            sure = false;
            if (mine(o) && (o.request != x.request || o.origin != x.origin))
                deferFor = true;
        }
    }
    if (deferFor && mayDefer) {
        m_deferred.valid = true;
        m_deferred.bytes = bytes;
        m_deferred.firstAt = firstAt;
        m_deferred.lastAt = lastAt;
        m_deferred.whole = whole;
        m_deferred.givenUpId = x.id;
        // the late one's next answer comes within the bound, if it was the late one
        m_deferred.decideAt = lastAt + BoundMs(x.timeoutMs) + m_quietMs;
        return;
    }
    // The attempts before it lost their answers (a meter answers in order).
    for (qsizetype j = 0; j < index; ++j)
        m_owed.removeFirst();
    const Entry e = m_owed.takeFirst();
    if (late)
        m_behind = true;
    if (sure)
        learn(lateMs, e.timeoutMs);
    else
        m_chainWait = std::max(m_chainWait, std::min(std::max<qint64>(lateMs, 0), BoundMs(e.timeoutMs)));
    m_lastAnswerAt = lastAt;
    strike(e, lastAt);
    if (mine(e) && !m_txn.taken) {
        m_txn.taken = true;
        m_txn.answer = bytes;
        m_txn.whole = whole;
        m_txn.meterHadIt = true;
        emitEvent(Fate::Taken, bytes, firstAt, lastAt);
        return;
    }
    if (!m_txn.active) {
        // no transaction waits: the next one of its request takes it
        m_kept.valid = true;
        m_kept.request = e.request;
        m_kept.origin = e.origin;
        m_kept.answer = bytes;
        m_kept.whole = whole;
        m_kept.until = lastAt + WaitMs(e.timeoutMs);
    }
    emitEvent(Fate::Late, bytes, firstAt, lastAt);
}

void AnswerDesk::unowned(const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole)
{
    // An answer fitting requests answered before: where it fits more than one of them,
    // an answer taken for one of those may have been it.
    const Struck *fitted = nullptr;
    bool twoFit = false;
    for (qsizetype i = m_struck.size() - 1; i >= 0; --i) {
        const Struck &s = m_struck.at(i);
        if (!answers(s, bytes, whole))
            continue;
        if (!fitted)
            fitted = &s;
        else if (s.request != fitted->request || s.origin != fitted->origin)
            twoFit = true;
    }
    if (fitted && twoFit) {
        ++m_doubts;
        emitEvent(Fate::Surplus, bytes, firstAt, lastAt);
        return;
    }
    emitEvent(Fate::Refused, bytes, firstAt, lastAt);
}

// ---- the transaction

void AnswerDesk::Begin(const Request &request, qint64 now)
{
    m_txn = Txn();
    m_txn.active = true;
    m_txn.req = request;
    advance(now);
    if (m_kept.valid && m_kept.request == request.bytes && m_kept.origin == request.origin) {
        // its answer came while none of its attempts waited
        m_txn.taken = true;
        m_txn.answer = m_kept.answer;
        m_txn.whole = m_kept.whole;
        m_txn.meterHadIt = true;
        m_txn.made = 1;
    }
    m_kept = Kept();
}

void AnswerDesk::End()
{
    m_txn = Txn();
}

void AnswerDesk::Sent(qint64 now)
{
    if (!m_txn.active)
        return;
    advance(now);
    Entry e;
    e.request = m_txn.req.bytes;
    e.origin = m_txn.req.origin;
    e.sentAt = m_now;
    e.timeoutMs = m_txn.req.timeoutMs;
    e.whole = m_txn.req.whole;
    e.fits = m_txn.req.fits;
    e.id = ++m_ids;
    m_owed.append(e);
    if (m_owed.size() > MaxOwed) {
        // the oldest whose wait has passed goes first
        const QList<qint64> c = chain();
        qsizetype drop = 0;
        for (qsizetype i = 0; i < m_owed.size(); ++i)
            if (givenUp(i, c.at(i), m_now)) {
                drop = i;
                break;
            }
        m_owed.removeAt(drop);
    }
    ++m_txn.made;
    if (!m_txn.firstId)
        m_txn.firstId = e.id;
    m_txn.waiting = true;
    m_txn.attemptUntil = 0;
    if (m_txn.req.origin != 0)
        m_txn.sent = true;
}

void AnswerDesk::Reject(Rejection why, qint64 now)
{
    if (!m_txn.active || !m_txn.taken)
        return;
    m_txn.taken = false;
    m_txn.waiting = false;
    if (why == Rejection::Damaged) {
        m_txn.pauseUntil = now + std::max(0, m_txn.req.pauseMs);
        if (m_txn.req.origin != 0)
            m_txn.made = std::max(m_txn.made, m_txn.req.attempts);   // the meter had it: never again
    } else {
        m_txn.sent = false;   // refused, not carried out: it may go again
    }
}

AnswerDesk::Step AnswerDesk::Next(qint64 now)
{
    advance(now);
    now = m_now;
    if (!m_txn.active)
        return {Act::Failed, now};
    if (m_txn.taken)
        return {Act::Taken, now};
    const qint64 pieceEnd = m_rx.isEmpty() ? 0 : m_lastByteAt + m_quietMs;
    // a wait ends at its moment, or sooner when a piece coming in is to be judged
    auto wake = [&](qint64 until) {
        if (pieceEnd > now)
            until = until > now ? std::min(until, pieceEnd) : pieceEnd;
        return std::max(until, now + 1);
    };
    if (m_deferred.valid) {
        // An answer waits for what comes next to tell whose it is. Nothing is asked again
        // meanwhile: a repeat would leave an attempt owed whose answer may never come
        // (when the one given up lost its answer), and every later request would wait on it.
        return {m_txn.waiting ? Act::Listen : Act::Hold, wake(m_deferred.decideAt)};
    }
    const QList<qint64> c = chain();
    qint64 oursUntil = 0;   // the last owed answer of this request can come until then
    bool oursOwed = false;
    bool oursLive = false;
    bool sentHere = false;  // of those, one this transaction sent
    // Answers of other requests that may still come hold what would go out until then:
    // live attempts, and on a line behind the meter also those given up.
    qint64 hold = 0;
    for (qsizetype i = 0; i < m_owed.size(); ++i) {
        const Entry &e = m_owed.at(i);
        const bool live = !givenUp(i, c.at(i), now);
        if (mine(e)) {
            oursUntil = oursOwed ? std::max(oursUntil, c.at(i)) : c.at(i);
            oursOwed = true;
            oursLive = oursLive || live;
            sentHere = sentHere || (m_txn.firstId && e.id >= m_txn.firstId);
        } else if (live || m_behind) {
            hold = std::max(hold, c.at(i));
        }
    }
    if (m_txn.waiting) {
        // the attempt runs while its answer may come by its wait
        if (oursLive)
            return {Act::Listen, wake(oursUntil)};
        if (m_txn.attemptUntil > now)
            return {Act::Listen, wake(std::max(m_txn.attemptUntil, pieceEnd))};
        if (pieceEnd > now)
            return {Act::Listen, wake(pieceEnd)};   // an answer is coming in: it may be this one's
        m_txn.waiting = false;
        if (m_txn.attemptUntil == 0)   // a sent attempt got no answer
            m_txn.pauseUntil = now + std::max(0, m_txn.req.pauseMs);
    }
    if (m_txn.made >= m_txn.req.attempts)
        return {Act::Failed, now};
    if (m_txn.pauseUntil > now)
        return {Act::Hold, wake(m_txn.pauseUntil)};
    // Nothing goes out while an answer is coming in, or while answers of other requests
    // are owed that may still come.
    if (pieceEnd > now)
        return {Act::Hold, wake(pieceEnd)};
    if (hold > now)
        return {Act::Hold, wake(hold)};
    // A request carried out each time it comes goes once; a repeat on a line behind the
    // meter (or of a request carried out, owed from before) listens for the owed answer.
    // A read asked anew goes out, whatever earlier reads of it still owe.
    const bool origin = m_txn.req.origin != 0;
    if ((origin && m_txn.sent) || (oursOwed && origin) || (sentHere && m_behind)) {
        ++m_txn.made;
        m_txn.waiting = true;
        m_txn.attemptUntil = std::max(oursUntil, now + std::max<qint64>(1, WaitMs(m_txn.req.timeoutMs)));
        return {Act::Listen, wake(m_txn.attemptUntil)};
    }
    return {Act::Send, now};
}

} // namespace common
