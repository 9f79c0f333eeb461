#include "common/OwedAnswers.h"

#include <algorithm>

namespace common {

qint64 OwedAnswers::SpanMs(int timeoutMs) const
{
    return std::max<qint64>(2 * qint64(std::max(0, timeoutMs)), 2 * m_latest) + MarginMs;
}

bool OwedAnswers::Owes(const QByteArray &request, quint64 origin) const
{
    return std::any_of(m_owed.cbegin(), m_owed.cend(),
                       [&](const Attempt &a) { return a.request == request && a.origin == origin; });
}

qint64 OwedAnswers::OwedUntil() const
{
    qint64 until = 0;
    for (const Attempt &a : m_owed)
        until = std::max(until, OwedUntil(a));
    return until;
}

void OwedAnswers::giveUpExpired(qint64 now)
{
    // Repeats of one request answer one after the other, and which of them an answer
    // is does not matter; how many are still to come does. So an attempt whose span
    // has passed stays owed while a later attempt of the same request still is: a
    // first answer later than its span then leaves the row one answer short, not one
    // over (which would let the last of the row be taken for the next request).
    for (qsizetype i = m_owed.size() - 1; i >= 0; --i) {
        const Attempt &a = m_owed.at(i);
        if (OwedUntil(a) > now)
            continue;
        bool rowGoesOn = false;
        for (qsizetype j = i + 1; j < m_owed.size() && !rowGoesOn; ++j) {
            const Attempt &b = m_owed.at(j);
            rowGoesOn = b.request == a.request && b.origin == a.origin && OwedUntil(b) > now;
        }
        if (!rowGoesOn) {
            // the oldest of the attempts given up is the one the link learns from
            m_givenUp = m_owed.takeAt(i);
        }
    }
}

OwedAnswers::Next OwedAnswers::NextAttempt(const QByteArray &request, quint64 origin, qint64 now)
{
    giveUpExpired(now);
    if (m_owed.isEmpty())
        return {Step::Send, now};
    // Answers of another request first: until they came, or can no longer come, an
    // answer might be taken for this request's own.
    qint64 other = 0;
    for (const Attempt &a : m_owed) {
        if (a.request != request || a.origin != origin)
            other = std::max(other, OwedUntil(a));
    }
    if (other > 0)
        return {Step::Hold, other};
    // Only attempts of this very request are owed: the next answer is its own, and
    // one may come until the last of them can no longer be answered.
    if (m_late || origin != 0)
        return {Step::Listen, OwedUntil()};
    return {Step::Send, now};
}

void OwedAnswers::Sent(Attempt attempt)
{
    m_owed.append(std::move(attempt));
    while (m_owed.size() > MaxOwed)
        m_givenUp = m_owed.takeFirst();
}

std::optional<OwedAnswers::Attempt> OwedAnswers::Answered(qint64 firstByteAt, qint64 wholeAt)
{
    if (m_owed.isEmpty())
        return std::nullopt;
    Attempt a = m_owed.takeFirst();
    const bool onlyOne = m_owed.isEmpty();
    if (firstByteAt - a.sentAt > a.timeoutMs) {
        m_late = true;
        m_latest = std::max(m_latest, std::max(firstByteAt, wholeAt) - a.sentAt);
    } else if (onlyOne) {
        m_late = false;
    }
    return a;
}

void OwedAnswers::Reinstate(Attempt attempt, qint64 at)
{
    m_owed.prepend(std::move(attempt));
    while (m_owed.size() > MaxOwed)
        m_givenUp = m_owed.takeFirst();
    Stray(at);
}

void OwedAnswers::Stray(qint64 at)
{
    m_late = true;
    if (m_givenUp)
        m_latest = std::max(m_latest, at - m_givenUp->sentAt);
}

void OwedAnswers::Clear()
{
    m_owed.clear();
    m_givenUp.reset();
    m_late = false;
    m_latest = 0;
}

} // namespace common
