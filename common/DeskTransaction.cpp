/*
 * Carries one request through the answer desk until an answer is judged good, the attempts run out
 * or the line ends it, and can hold the line until the desk has settled. Each turn drains the line
 * first, so the desk decides its next step with all received bytes in hand; the line then does the
 * sending, waiting and judging.
 */
#include "common/DeskTransaction.h"

namespace common {

bool RunDeskTransaction(AnswerDesk &desk, const AnswerDesk::Request &request, DeskLine &line)
{
    using Act = AnswerDesk::Act;
    using Verdict = DeskLine::Verdict;
    line.LineDrain();
    desk.Begin(request, line.LineNow());
    int running = -1;     // the attempt whose answer is waited for
    bool runningSent = false;
    int timedOut = 0;     // attempts that got no answer they could take
    // Clears running, so attemptEnded cannot count the same attempt again.
    auto timeOut = [&] {
        running = -1;
        ++timedOut;
        line.LineTimedOut();
    };
    auto attemptEnded = [&] {
        if (running >= 0)
            timeOut();
    };
    auto waiting = [&](bool sent) {
        running = desk.AttemptNo();
        runningSent = sent;
        line.LineWaiting();
    };
    bool result = false;
    for (;;) {
        line.LineDrain();
        const AnswerDesk::Step step = desk.Next(line.LineNow());
        if (step.act == Act::Taken) {
            const Verdict v = line.LineJudge(desk.Answer(), desk.Whole());
            if (v == Verdict::Good) {
                result = true;
                break;
            }
            desk.Reject(v == Verdict::Refusal ? AnswerDesk::Rejection::Refusal : AnswerDesk::Rejection::Damaged,
                        line.LineNow());
            timeOut();   // whether its attempt was waited for or not
            continue;
        }
        if (step.act == Act::Failed) {
            attemptEnded();
            line.LineFailed();
            break;
        }
        if (step.act == Act::Listen) {
            // Later Listen steps of the same attempt skip this block, so its wait is announced
            // once.
            if (running != desk.AttemptNo()) {
                // the attempt listens for the answer an earlier one of this request owes
                attemptEnded();
                if (timedOut > 0 && line.LineStopAfterTimeout())
                    break;
                waiting(false);
            }
            if (!line.LineListen(step.until, runningSent)) {
                attemptEnded();
                break;
            }
            continue;
        }
        // Only Hold and the sending step get here, and both mean that the attempt waited for is
        // over.
        attemptEnded();
        if (timedOut > 0 && line.LineStopAfterTimeout())
            break;
        if (step.act == Act::Hold) {
            if (!line.LineHold(step.until))
                break;
            continue;
        }
        if (!line.LineSend())
            break;
        // The desk must know of the send before waiting() reads AttemptNo().
        desk.Sent(line.LineNow());
        waiting(true);
    }
    desk.End();
    return result;
}

bool SettleDesk(AnswerDesk &desk, DeskLine &line)
{
    for (;;) {
        line.LineDrain();
        desk.Quiet(line.LineNow());
        // Asked for again each turn, since LineHold may return early when bytes come.
        const qint64 at = desk.SettledAt();
        if (line.LineNow() >= at)
            return true;
        if (!line.LineHold(at))
            return false;
    }
}

} // namespace common
