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
constexpr qsizetype OriginsKept = 64;  // origins that went out, remembered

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
    for (const Sample &s : m_lateness)
        l = std::max(l, s.ms);
    return l;
}

qint64 AnswerDesk::WaitMs(int timeoutMs) const
{
    const qint64 t = std::max(0, timeoutMs);
    const qint64 l = learned();
    // Only a meter that has come late makes the wait longer than its time-out; a
    // quarter more covers an answer a little later than the latest seen. The bound is
    // kept where the lateness is learned.
    return l > t ? l + l / 4 : t;
}

qint64 AnswerDesk::taught(qint64 lateMs, int timeoutMs) const
{
    const qint64 t = std::max(0, timeoutMs);
    const qint64 l = std::max(learned(), std::clamp<qint64>(lateMs, 0, BoundMs(timeoutMs) * 4 / 5));
    return l > t ? l + l / 4 : t;
}

QList<qint64> AnswerDesk::chain() const
{
    QList<qint64> out;
    out.reserve(m_owed.size());
    qint64 base = m_lastAnswerAt.value_or(Never);
    for (const Entry &e : m_owed) {
        const qint64 expected = std::max(e.sentAt, base) + WaitMs(e.timeoutMs);
        out.append(expected);
        if (!e.beforePaced)   // its answer most likely lost: nothing waits behind it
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
    if (m_lastAnswerAt && !m_struck.isEmpty()) {
        const qint64 wait = WaitMs(m_struck.last().timeoutMs);
        const bool kept = !m_behind && !m_deferred.valid && m_rx.isEmpty() && m_forgotten.isEmpty()
                          && !m_doubtful.valid;
        const qint64 l = learned();
        at = std::max(at, *m_lastAnswerAt + (kept ? std::min(wait, l + l / 4 + m_quietMs) : wait));
    }
    return at;
}

bool AnswerDesk::OriginSent(quint64 origin) const
{
    return origin != 0 && m_sentOrigins.contains(origin);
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
    const quint64 ids = m_ids;
    const QList<quint64> origins = m_sentOrigins;   // the meter may have carried them out
    *this = AnswerDesk();
    m_observer = observer;
    m_quietMs = quiet;
    m_doubts = doubts;
    m_ids = ids;
    m_sentOrigins = origins;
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

bool AnswerDesk::sameRequest(const Entry &a, const Entry &b)
{
    return a.request == b.request && a.origin == b.origin;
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

void AnswerDesk::forget(qsizetype index, qint64 at)
{
    Entry e = m_owed.takeAt(index);
    // Only a meter that may answer beyond the bound leaves it to place: one that has not
    // answered yet, or one as late as half the bound. A meter whose lateness is known to
    // be well within the bound lost that answer.
    if (m_lastAnswerAt && 2 * learned() < BoundMs(e.timeoutMs))
        return;
    e.forgetAt = at + BoundMs(e.timeoutMs);
    m_forgotten.append(e);
    while (!m_forgotten.isEmpty() && m_forgotten.size() + m_owed.size() > MaxOwed)
        m_forgotten.removeFirst();
}

void AnswerDesk::advance(qint64 now)
{
    m_now = std::max(m_now, now);
    now = m_now;
    if (!m_rx.isEmpty() && now - m_lastByteAt >= m_quietMs)
        delimit(true);
    if (m_deferred.valid && now >= m_deferred.decideAt)
        decide(false);
    // An attempt that an answer struck for an older one of its request may have been
    // answered by: none of its own came by one wait after it was expected.
    QList<qint64> c = chain();
    for (qsizetype i = m_owed.size() - 1; i >= 0; --i) {
        const Entry &e = m_owed.at(i);
        if (e.maybeAnswered && givenUp(i, c.at(i) + WaitMs(e.timeoutMs), now)
            && !(m_deferred.valid && m_deferred.givenUpId == e.id))
            m_owed.removeAt(i);
    }
    // A given-up attempt whose answer has not come within the bound after its expected
    // moment is forgotten: it no longer holds or is waited for.
    for (c = chain(); !m_owed.isEmpty() && now >= c.first() + BoundMs(m_owed.first().timeoutMs)
                      && !(m_deferred.valid && m_deferred.givenUpId == m_owed.first().id);
         c = chain())
        forget(0, now);
    while (!m_forgotten.isEmpty() && now >= m_forgotten.first().forgetAt)
        m_forgotten.removeFirst();
    if (m_doubtful.valid) {
        const bool anyOwed = std::any_of(m_owed.cbegin(), m_owed.cend(),
                                         [&](const Entry &e) { return m_doubtful.ids.contains(e.id); });
        if (!anyOwed) {
            // none of the later attempts was answered: the answer was the newest's
            for (Sample &s : m_lateness)
                if (s.tag == m_doubtful.tag)
                    s.ms = std::min(s.ms, std::max<qint64>(0, m_doubtful.instead));
            m_doubtful = Doubtful();
        }
    }
    const bool chainPassed = c.isEmpty() || now >= c.last();
    if (m_rx.isEmpty() && chainPassed && !m_deferred.valid) {
        // every answer still owed has come or its wait has passed: the meter has caught up
        m_behind = false;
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
        // another answer came within the wait it would teach: it was the late one's
        attribute(index, d.bytes, d.firstAt, d.lastAt, d.whole, true);
        return;
    }
    // nothing followed: the one given up lost its answer; the answer is the next one's.
    // Were it the one given up's after all (a meter far later than it has shown), the
    // answer still to come fits both: it is kept among those answered, so that it shows
    // as a surplus.
    strike(*x, d.lastAt);
    m_owed.erase(x);
    m_guessing = true;
    if (const qsizetype next = firstAnswered(index, d.bytes, d.whole); next >= 0)
        attribute(next, d.bytes, d.firstAt, d.lastAt, d.whole, true);
    else
        unowned(d.bytes, d.firstAt, d.lastAt, d.whole);
    m_guessing = false;
}

void AnswerDesk::delimit(bool quiet)
{
    // whose answers the bytes may be: the attempts forgotten, then those owed (oldest first)
    QList<const Entry *> cands;
    for (const Entry &e : std::as_const(m_forgotten))
        cands.append(&e);
    for (const Entry &e : std::as_const(m_owed))
        cands.append(&e);
    while (!m_rx.isEmpty()) {
        // The oldest attempt whose whole answer the bytes begin with, and that it fits.
        qsizetype len = 0;
        for (qsizetype i = 0; i < cands.size() && len == 0; ++i)
            len = wholeHead(*cands.at(i), m_rx);
        qint64 f = 0, l = 0;
        if (len > 0) {
            const QByteArray bytes = takeFront(len, &f, &l);
            place(bytes, f, l, true);
            return delimit(quiet);   // what it struck off is no longer a candidate
        }
        const bool someHead =
            std::any_of(cands.cbegin(), cands.cend(), [&](const Entry *e) { return passes(e->fits, m_rx); });
        // What no owed answer can begin with, whole in the shape the oldest owed
        // attempt (or, with none owed, the request answered last) expects: another's.
        const Test shape = someHead             ? Test()
                           : !cands.isEmpty()   ? cands.first()->whole
                           : m_struck.isEmpty() ? Test()
                                                : m_struck.last().whole;
        const qsizetype another = shortestWhole(shape, m_rx);
        if (!someHead) {
            // Bytes no owed answer begins with, ahead of bytes one does: noise or another
            // meter's answer on the line before it. Where the bytes make another's whole
            // answer, what looks like an owed head inside it is one only when that answer
            // comes whole too, or, for want of the rest, not at all.
            qsizetype skip = 0;
            bool aheadWhole = false;
            for (qsizetype j = 1; j < std::min(m_rx.size(), ScanLimit) && skip == 0; ++j) {
                const QByteArray rest = m_rx.mid(j);
                for (const Entry *e : std::as_const(cands)) {
                    if (!passes(e->fits, rest))
                        continue;
                    skip = j;
                    aheadWhole = aheadWhole || wholeHead(*e, rest) > 0;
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
            const QByteArray bytes = takeFront(another, &f, &l);
            unowned(bytes, f, l, true);
            continue;
        }
        if (!quiet)
            return;   // the rest is on its way
        // The line went quiet after it: all of it is one answer, cut short unless its
        // attempt has no test of its own.
        const QByteArray bytes = takeFront(m_rx.size(), &f, &l);
        for (const Entry *e : std::as_const(cands)) {
            if (passes(e->fits, bytes)) {
                place(bytes, f, l, !e->whole);
                return;
            }
        }
        unowned(bytes, f, l, false);
        return;
    }
}

quint64 AnswerDesk::learn(qint64 lateMs, int timeoutMs)
{
    // never more than the bound allows the wait to grow to
    m_lateness.append({std::clamp<qint64>(lateMs, 0, BoundMs(timeoutMs) * 4 / 5), ++m_tags});
    while (m_lateness.size() > LatenessKept)
        m_lateness.removeFirst();
    return m_tags;
}

void AnswerDesk::strike(const Entry &e, qint64 at)
{
    m_struck.append({e.request, e.origin, e.whole, e.fits, at, e.timeoutMs, m_guessing});
    while (m_struck.size() > StruckKept)
        m_struck.removeFirst();
}

void AnswerDesk::place(const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole)
{
    const auto fi = std::find_if(m_forgotten.cbegin(), m_forgotten.cend(),
                                 [&](const Entry &e) { return answers(e, bytes, whole); });
    if (fi == m_forgotten.cend()) {
        if (const qsizetype index = firstAnswered(0, bytes, whole); index >= 0)
            attribute(index, bytes, firstAt, lastAt, whole);
        else
            unowned(bytes, firstAt, lastAt, whole);
        return;
    }
    // The answer of an attempt forgotten, or of a later one: which, the link can tell
    // only where all of them are of one request.
    const Entry x = *fi;
    const qsizetype upTo = fi - m_forgotten.cbegin() + 1;
    bool one = true;
    for (qsizetype j = upTo; j < m_forgotten.size(); ++j)
        one = one && (!answers(m_forgotten.at(j), bytes, whole) || sameRequest(m_forgotten.at(j), x));
    for (const Entry &o : std::as_const(m_owed))
        one = one && (!answers(o, bytes, whole) || sameRequest(o, x));
    // in order: the forgotten ones before it lost their answers
    m_forgotten.erase(m_forgotten.cbegin(), m_forgotten.cbegin() + upTo);
    m_behind = true;
    // The meter works through what it was asked as late as this: the answers of the
    // attempts forgotten after it come that much later each.
    const qint64 seen = firstAt - std::max(x.sentAt, m_lastAnswerAt.value_or(Never));
    for (Entry &e : m_forgotten)
        e.forgetAt = std::max(e.forgetAt, lastAt + std::max<qint64>(0, seen) + BoundMs(e.timeoutMs));
    if (!one) {
        // beyond what the link can place: nobody's, and the operation must not trust
        // what it took
        ++m_doubts;
        emitEvent(Fate::Surplus, bytes, firstAt, lastAt);
        return;
    }
    learn(firstAt - std::max(x.sentAt, m_lastAnswerAt.value_or(Never)), x.timeoutMs);
    // the later attempts of the request may have been the one answered
    for (Entry &o : m_owed)
        if (sameRequest(o, x) && answers(o, bytes, whole))
            o.maybeAnswered = true;
    m_lastAnswerAt = lastAt;
    strike(x, lastAt);
    deliver(x, bytes, firstAt, lastAt, whole);
}

void AnswerDesk::attribute(qsizetype index, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole,
                           bool decided)
{
    if (m_deferred.valid && !decided) {
        // an answer followed the one whose attempt was not sure: that one was the late
        // one's, and this one is the oldest fitting attempt's after it
        decide(true);
        index = firstAnswered(0, bytes, whole);
        if (index < 0) {
            unowned(bytes, firstAt, lastAt, whole);
            return;
        }
    }
    if (!decided && m_doubtful.valid && m_owed.at(index).maybeAnswered) {
        // The attempts an answer struck for an older one may have been answered by it.
        // Were it the older one's, their own answers come at the lateness it taught;
        // one that comes at the meter's pace after a later attempt of the request went
        // out instead is that one's: the answer before was the newest's, the lateness
        // it taught is set right, and the attempts in doubt were answered.
        const qint64 pace = m_doubtful.instead + m_doubtful.instead / 4 + PaceSlackMs;
        for (qsizetype j = index + 1; j < m_owed.size(); ++j) {
            const Entry &o = m_owed.at(j);
            if (o.maybeAnswered || !sameRequest(o, m_owed.at(index)) || !answers(o, bytes, whole))
                continue;
            const qint64 after = firstAt - std::max(o.sentAt, m_lastAnswerAt.value_or(Never));
            if (after < 0 || after > pace)
                break;
            const quint64 id = o.id;
            for (Sample &smp : m_lateness)
                if (smp.tag == m_doubtful.tag)
                    smp.ms = std::min(smp.ms, std::max<qint64>(0, m_doubtful.instead));
            const QList<quint64> ids = m_doubtful.ids;
            m_doubtful = Doubtful();
            m_owed.removeIf([&](const Entry &e) { return ids.contains(e.id); });
            index = std::find_if(m_owed.cbegin(), m_owed.cend(), [&](const Entry &e) { return e.id == id; })
                    - m_owed.cbegin();
            break;
        }
    }
    if (!decided && m_owed.at(index).beforePaced && m_lastAnswerAt && !m_lateness.isEmpty()) {
        // An attempt whose answer most likely was lost (the repeat's came at the meter's
        // pace), and an answer that fits it and a later attempt: were it the one given
        // up's, the meter would have taken as long again as it did for the repeat's
        // answer; one that comes within half a wait of that answer and at the meter's
        // pace after the later attempt went out is the later one's.
        const qint64 l = learned();
        const qint64 pace = l + l / 4 + PaceSlackMs;
        const qint64 sinceAnswer = firstAt - *m_lastAnswerAt;
        if (const qsizetype j = firstAnswered(index + 1, bytes, whole);
            j >= 0 && sinceAnswer >= 0 && 2 * sinceAnswer < WaitMs(m_owed.at(index).timeoutMs)) {
            const Entry &o = m_owed.at(j);
            const qint64 after = firstAt - std::max(o.sentAt, *m_lastAnswerAt);
            if (after >= 0 && after <= pace) {
                const quint64 id = o.id;
                m_owed.removeIf([&](const Entry &e) { return e.beforePaced && e.id < id; });
                index = std::find_if(m_owed.cbegin(), m_owed.cend(), [&](const Entry &e) { return e.id == id; })
                        - m_owed.cbegin();
            }
        }
    }
    const QList<qint64> c = chain();
    const qint64 since = m_lastAnswerAt.value_or(Never);
    qsizetype guessedOver = -1;   // the repeat's answer by the meter's pace: from this attempt on
    if (!decided && !m_behind && !m_lateness.isEmpty() && firstAt > c.at(index)) {
        // A meter whose pace is known (well within the wait), and an answer for an
        // attempt given up that came at that pace after the running transaction's
        // repeat went out: it is the repeat's, the attempts before it lost their answers
        // (else a read's repeat after a lost answer would teach the time since the first
        // attempt). Only a repeat sent at once after its attempt: an answer after a
        // request asked anew later, or after another request, is the oldest's, the
        // lateness learned from it and set right once the later one's answer does not
        // come.
        const qint64 l = learned();
        const qint64 pace = l + l / 4 + PaceSlackMs;
        if (const qsizetype j = firstAnswered(index + 1, bytes, whole);
            j >= 0 && mine(m_owed.at(j)) && m_txn.firstId && m_owed.at(j).id > m_txn.firstId
            && m_owed.at(index).id >= m_txn.firstId) {
            const Entry &o = m_owed.at(j);
            const qint64 after = firstAt - std::max(o.sentAt, since);
            if (after >= 0 && after <= pace && 2 * pace <= WaitMs(o.timeoutMs)) {
                guessedOver = index;
                index = j;
                m_guessing = true;
            }
        }
    }
    const Entry &x = m_owed.at(index);
    const qint64 lateMs = firstAt - std::max(x.sentAt, since);
    const bool late = firstAt > c.at(index);
    // Later attempts it fits: of its own request (which of them it answers does not
    // matter to the request, it does to what the meter showed), and of others (then
    // it may be theirs, the one given up having lost its answer).
    QList<quint64> same;
    bool other = false;
    bool otherRunning = false;
    qint64 latestFitting = m_owed.at(index).sentAt;   // the latest sending of those it fits
    for (qsizetype j = index + 1; j < m_owed.size(); ++j) {
        const Entry &o = m_owed.at(j);
        if (!answers(o, bytes, whole))
            continue;
        latestFitting = std::max(latestFitting, o.sentAt);
        if (sameRequest(o, x)) {
            same.append(o.id);
        } else {
            other = true;
            otherRunning = otherRunning || mine(o);
        }
    }
    // Later than the longest wait even for the newest attempt it may answer, counted from
    // the answer before it: the meter answers beyond what the link can place, and this
    // answer may be that of an attempt older than the link still holds.
    // (Nothing waits to tell whose it is then: the operation fails.)
    const bool beyond = firstAt - std::max(latestFitting, since) > BoundMs(x.timeoutMs);
    if (!beyond && (late || x.maybeAnswered) && other && otherRunning && !decided) {
        // which of the two it is waits for what comes next: the late one's next answer
        // comes within the wait this answer would teach
        m_deferred.valid = true;
        m_deferred.bytes = bytes;
        m_deferred.firstAt = firstAt;
        m_deferred.lastAt = lastAt;
        m_deferred.whole = whole;
        m_deferred.givenUpId = x.id;
        m_deferred.decideAt = lastAt + std::min(taught(lateMs, x.timeoutMs), BoundMs(x.timeoutMs)) + m_quietMs;
        return;
    }
    // The attempts before it lost their answers (a meter answers in order), and so did
    // every attempt forgotten (older, and this answer is none of theirs).
    // Where the meter's pace made it the repeat's, the attempts of the request given up
    // before it may have been answered by it instead (a meter just over the time-out):
    // they stay owed, for placing only, until one wait after their expected moments.
    QList<Entry> maybe;
    for (qsizetype j = 0; j < index; ++j) {
        Entry o = m_owed.takeFirst();
        if (guessedOver >= 0 && j >= guessedOver && sameRequest(o, m_owed.at(index - j - 1))) {
            o.maybeAnswered = true;
            o.beforePaced = true;
            maybe.append(o);
        }
    }
    const Entry e = m_owed.takeFirst();
    for (qsizetype j = maybe.size() - 1; j >= 0; --j)
        m_owed.prepend(maybe.at(j));
    m_forgotten.clear();
    if (late)
        m_behind = true;
    if (m_doubtful.valid && m_doubtful.ids.contains(e.id)) {
        // an attempt that may have been answered before got its own: the lateness stands,
        // and the attempts after it are owed
        for (Entry &o : m_owed)
            if (m_doubtful.ids.contains(o.id))
                o.maybeAnswered = false;
        m_doubtful = Doubtful();
    }
    if (decided || !other) {
        // its request is known: the lateness counts from this attempt, the oldest it fits
        const quint64 tag = learn(lateMs, e.timeoutMs);
        if (late && !decided && !same.isEmpty()) {
            // it may be the newest's, the older ones having lost theirs: the ones between
            // stay owed until their answers were expected
            qint64 newestSent = e.sentAt;
            for (Entry &o : m_owed) {
                if (!same.contains(o.id))
                    continue;
                o.maybeAnswered = true;
                newestSent = std::max(newestSent, o.sentAt);
            }
            m_doubtful = {true, tag, firstAt - std::max(newestSent, since), same};
        }
    } else {
        // which request's it is, is not known; the meter is at least as late as the
        // latest attempt it fits makes it
        learn(firstAt - std::max(latestFitting, since), e.timeoutMs);
    }
    m_lastAnswerAt = lastAt;
    strike(e, lastAt);
    m_guessing = false;
    if (beyond)
        ++m_doubts;   // the operation must not trust what it took
    deliver(e, bytes, firstAt, lastAt, whole);
}

void AnswerDesk::deliver(const Entry &e, const QByteArray &bytes, qint64 firstAt, qint64 lastAt, bool whole)
{
    if (mine(e) && !m_txn.taken) {
        m_txn.taken = true;
        m_txn.answer = bytes;
        m_txn.whole = whole;
        m_txn.meterHadIt = true;
        emitEvent(Fate::Taken, bytes, firstAt, lastAt);
        return;
    }
    if (!mine(e)) {
        // no transaction of its request waits (none runs, or another request's): the
        // next one of its request takes it, while it is fresh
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
    // So, too, where it fits one that took its answer by a guess (what came next, or
    // did not come, decided whose an answer was): it may be that one's own.
    const Struck *fitted = nullptr;
    bool twoFit = false;
    bool guessed = false;
    for (qsizetype i = m_struck.size() - 1; i >= 0; --i) {
        const Struck &s = m_struck.at(i);
        if (!answers(s, bytes, whole))
            continue;
        guessed = guessed || s.guessed;
        if (!fitted)
            fitted = &s;
        else if (s.request != fitted->request || s.origin != fitted->origin)
            twoFit = true;
    }
    if (fitted && (twoFit || guessed)) {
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
    if (m_owed.size() + m_forgotten.size() > MaxOwed) {
        if (!m_forgotten.isEmpty()) {
            m_forgotten.removeFirst();
        } else {
            // the oldest whose wait has passed is forgotten first
            const QList<qint64> c = chain();
            qsizetype drop = 0;
            for (qsizetype i = 0; i < m_owed.size(); ++i)
                if (givenUp(i, c.at(i), m_now)) {
                    drop = i;
                    break;
                }
            if (drop == 0)
                forget(0, m_now);
            else
                m_owed.removeAt(drop);
        }
    }
    ++m_txn.made;
    if (!m_txn.firstId)
        m_txn.firstId = e.id;
    m_txn.waiting = true;
    m_txn.inLieu = false;
    m_txn.attemptUntil = 0;
    if (m_txn.req.origin != 0) {
        m_txn.sent = true;
        m_sentOrigins.removeAll(m_txn.req.origin);
        m_sentOrigins.append(m_txn.req.origin);
        while (m_sentOrigins.size() > OriginsKept)
            m_sentOrigins.removeFirst();
    }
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
        // refused, not carried out: it may go again
        m_txn.sent = false;
        m_sentOrigins.removeAll(m_txn.req.origin);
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
    int oursOwed = 0;
    int oursOpen = 0;       // of those, the ones no answer may have struck
    bool oursLive = false;
    bool sentHere = false;  // of those, one this transaction sent
    // of those, the ones earlier askings of the request sent and no answer may have
    // struck: how many, the oldest's and the newest's sending
    int earlier = 0;
    qint64 earliestSent = 0, latestSent = 0;
    // Answers of other requests that may still come by their waits (live attempts) hold
    // what would go out until then. Those given up hold nothing: what goes out after
    // them is chained behind them, and their late answers are placed as they come.
    qint64 hold = 0;
    for (qsizetype i = 0; i < m_owed.size(); ++i) {
        const Entry &e = m_owed.at(i);
        const bool live = !givenUp(i, c.at(i), now);
        if (mine(e)) {
            ++oursOwed;
            if (!e.maybeAnswered) {   // those are not listened for
                oursUntil = oursOpen ? std::max(oursUntil, c.at(i)) : c.at(i);
                oursLive = oursLive || live;
                ++oursOpen;
            }
            const bool here = m_txn.firstId && e.id >= m_txn.firstId;
            sentHere = sentHere || here;
            if (!here && !e.maybeAnswered) {
                earliestSent = earlier ? std::min(earliestSent, e.sentAt) : e.sentAt;
                latestSent = earlier ? std::max(latestSent, e.sentAt) : e.sentAt;
                ++earlier;
            }
        } else if (live && !e.maybeAnswered) {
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
        if (m_txn.attemptUntil == 0 || m_txn.inLieu)   // a sent attempt (or one in its place) got no answer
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
    // A request carried out each time it comes goes once (ever, but for a refusal); a
    // repeat on a line behind the meter (or of a request carried out, owed from before)
    // listens for the owed answer. A read's repeat goes out at once on a line whose
    // answers the link can place, and so does a read asked anew, spaced as below; on a
    // line that has not yet answered, behind the meter or with attempts forgotten, no
    // more often than its attempts while they are owed or forgotten.
    const quint64 origin = m_txn.req.origin;
    const bool stale = !m_lastAnswerAt || m_behind || !m_forgotten.isEmpty();
    const int oursForgotten = int(std::count_if(m_forgotten.cbegin(), m_forgotten.cend(), [&](const Entry &e) {
        return e.request == m_txn.req.bytes && e.origin == origin;
    }));
    const qint64 wait = std::max<qint64>(1, WaitMs(m_txn.req.timeoutMs));
    // On a line whose answers the link can place, a read asked anew while earlier askings'
    // attempts are owed unanswered goes out once the newest of them has been waited for
    // twice its wait, or as long again as those attempts span and a wait: a lost answer
    // costs one wait more, a meter that turned late gets a copy at doubling spans. Its
    // first attempt listens for the owed answers meanwhile; a read of one attempt holds
    // (an owed answer that comes is taken) and then goes out.
    const bool asks = origin == 0 && !m_txn.req.eachAsking;
    const bool spaced = asks && !stale && earlier > 0
                        && now < latestSent + std::max(2 * wait, latestSent - earliestSent + wait);
    if (spaced && m_txn.req.attempts <= 1)
        return {Act::Hold, wake(latestSent + std::max(2 * wait, latestSent - earliestSent + wait))};
    const bool inLieu = spaced || (asks && stale && oursOpen + oursForgotten >= std::max(1, m_txn.req.attempts));
    if ((origin && (m_txn.sent || OriginSent(origin))) || (oursOwed && origin) || (sentHere && m_behind) || inLieu) {
        ++m_txn.made;
        m_txn.waiting = true;
        m_txn.inLieu = inLieu;
        m_txn.attemptUntil = std::max(oursUntil, now + wait);
        return {Act::Listen, wake(m_txn.attemptUntil)};
    }
    return {Act::Send, now};
}

} // namespace common
