#include "console/link/AnswerTransaction.h"

bool RunAnswerTransaction(common::AnswerDesk &desk, const common::AnswerDesk::Request &request, TAnswerLine &line)
{
    using Act = common::AnswerDesk::Act;
    line.LineDrain();
    desk.Begin(request, line.LineNow());
    int running = -1;    // the attempt whose answer is waited for
    int timedOut = 0;    // attempts that got no answer they could take
    auto timeOut = [&] {
        running = -1;
        ++timedOut;
        line.LineTimedOut();
    };
    auto attemptEnded = [&] {
        if (running >= 0)
            timeOut();
    };
    auto waiting = [&] {
        running = desk.AttemptNo();
        line.LineWaiting();
    };
    bool result = false;
    for (;;) {
        line.LineDrain();
        const common::AnswerDesk::Step step = desk.Next(line.LineNow());
        if (step.act == Act::Taken) {
            if (line.LineAccept(desk.Answer(), desk.Whole())) {
                result = true;
                break;
            }
            // cut short or damaged: the meter had the request
            desk.Reject(common::AnswerDesk::Rejection::Damaged, line.LineNow());
            timeOut();   // whether its attempt was waited for or not
            continue;
        }
        if (step.act == Act::Failed) {
            attemptEnded();
            break;
        }
        if (step.act == Act::Listen) {
            if (running != desk.AttemptNo()) {
                // the attempt listens for the answer an earlier one of this request owes
                attemptEnded();
                if (timedOut > 0 && line.LineStopAfterTimeout())
                    break;
                waiting();
            }
            if (!line.LineListen(step.until)) {
                attemptEnded();
                break;
            }
            continue;
        }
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
        desk.Sent(line.LineNow());
        waiting();
    }
    desk.End();
    return result;
}
