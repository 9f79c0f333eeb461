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
    for (qsizetype i = 0; i < m_owed.size();) {
        if (OwedUntil(m_owed.at(i)) <= now) {
            m_givenUp = m_owed.takeAt(i);
            continue;
        }
        ++i;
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
    // Only attempts of this very request are owed: the next answer is its own.
    const qint64 oldest = OwedUntil(m_owed.first());
    if (m_late || origin != 0)
        return {Step::Listen, oldest};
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
