/*
 * Simulates a link for tests: Exchange takes answers from a script or fixed table, retries up to
 * the attempt limit and records the traffic. WaitAnswer only counts calls, so no time passes. Poll
 * steps run when RunPollStep is called.
 */
#include "tests/console/link/FakeLinkPort.h"

TFakeLinkPort::TFakeLinkPort(QObject *parent)
    : TLinkPort(parent)
{
}

QByteArray TFakeLinkPort::answerTo(const QByteArray &request) const
{
    // A script replaces the table entirely; an unlisted request yields an empty array, which
    // Exchange counts as a timeout.
    if (m_script)
        return m_script(request);
    return m_fixedAnswers.value(request);
}

bool TFakeLinkPort::Exchange(const QByteArray &Request)
{
    // Slots and device callbacks can re-enter here; a nested call must not overwrite the current
    // request.
    if (m_busy) {
        m_noWait = false;
        return false;
    }
    m_busy = true;
    FRequest = Request;
    FTimeoutCount = 0;
    ++m_requests;
    bool result = false;
    while (attempts > FTimeoutCount) {
        sent << FRequest;
        Q_EMIT SentLogged(FRequest);
        m_sentCount = int(FRequest.size());
        if (!m_connected) {
            m_noWait = false;
            break;
        }
        if (m_noWait) {
            m_noWait = false;
            result = true;
            break;
        }
        FAnswer = answerTo(FRequest);
        FRxCount = quint16(FAnswer.size());
        m_receivedCount = FRxCount;
        if (!FAnswer.isEmpty() && m_device && m_device->IsAnswerValid()) {
            Q_EMIT ReceivedLogged(FAnswer);
            result = true;
        } else {
            FAnswer.clear();
            FRxCount = 0;
            ++FTimeoutCount;
        }
        // With attempts at 3 and no valid answer, three sends end in one AnswerFinished call.
        if (result || FTimeoutCount >= attempts) {
            ++finished;
            if (m_device)
                m_device->AnswerFinished();
            break;
        }
    }
    if (result)
        ++m_answers;
    Q_EMIT CountersChanged();
    m_busy = false;
    return result;
}

void TFakeLinkPort::WaitAnswer(int Timeout)
{
    Q_UNUSED(Timeout);
    ++waits;
}

void TFakeLinkPort::SetNetAddrValue(qint32 Value)
{
    m_netAddr = Value;
    Q_EMIT NetAddrChanged(Value);
}

void TFakeLinkPort::ResumePoll()
{
    // Pauses nest: a count of 2 needs two resumes.
    if (m_pauses > 0)
        --m_pauses;
}

bool TFakeLinkPort::RunPollStep()
{
    if (m_pauses > 0 || !m_step)
        return false;
    m_step(nullptr);
    return true;
}
