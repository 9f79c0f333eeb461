#pragma once
// The one loop over the answer desk's steps (common/AnswerDesk.h), for both programs'
// links: a transaction's attempts go out, listen or hold as the desk says, an answer
// the desk took is judged by the link, time-outs are told as they happen; and the
// settle after an operation, by the desk's one rule. The line it runs on is an
// interface: each program's link runs it on its port or socket, a test on a clock of
// its own. What differs between the programs is what the line does and answers:
// the service program's refusal status (an error answer the meter did not carry out,
// so that a command may go again) is a verdict, the console's user command that
// pre-empts a poll ends the transaction after a time-out (LineStopAfterTimeout).
#include "common/AnswerDesk.h"

#include <QByteArray>
#include <QtGlobal>

namespace common {

class DeskLine
{
public:
    virtual ~DeskLine() = default;

    // What the link makes of an answer the desk took for the request.
    enum class Verdict {
        Good,      // the transaction's answer
        Damaged,   // cut short or a wrong check word: the meter had the request
        Refusal,   // an error status: the meter did not carry it out; it may go again
    };

    // The moment, in milliseconds of the clock the desk is fed by.
    virtual qint64 LineNow() const = 0;
    // Bytes the line holds that no event has brought in go to the desk now.
    virtual void LineDrain() {}
    // The attempt goes out now; false when it could not (a closed link, a failed write,
    // an abort): the transaction ends.
    virtual bool LineSend() = 0;
    // Waits for the running attempt's answer until the moment, or until bytes come.
    // sent: the attempt went out (else it listens for an answer an earlier attempt
    // owes). False: the transaction ends (the link ended, an abort).
    virtual bool LineListen(qint64 until, bool sent) = 0;
    // Waits while answers of other requests may still come (or a pause runs) until the
    // moment, or until bytes come; false when the transaction is to end.
    virtual bool LineHold(qint64 until) = 0;
    // The link's own check of an answer the desk took (whole false: cut short).
    virtual Verdict LineJudge(const QByteArray &answer, bool whole) = 0;
    // After an attempt's time-out: whether no further attempt is made (a user command
    // waits, the program ends).
    virtual bool LineStopAfterTimeout() const { return false; }
    // An attempt's wait begins (sent, or listening for an earlier attempt's answer).
    virtual void LineWaiting() {}
    // The attempt waited for got no answer it could take: a time-out.
    virtual void LineTimedOut() {}
    // The attempts are used up (the desk's Answer() is the last piece that came, if
    // any); called before the transaction ends.
    virtual void LineFailed() {}
};

// Runs the transaction of request on desk over line. True with the answer taken and
// judged good (the line's judge has seen it).
bool RunDeskTransaction(AnswerDesk &desk, const AnswerDesk::Request &request, DeskLine &line);

// Returns once no answer the meter was asked for can still come (AnswerDesk::SettledAt,
// the one settle rule of both links), holding on line meanwhile; false when the hold
// ended early (the link closed, an abort, the program ends).
bool SettleDesk(AnswerDesk &desk, DeskLine &line);

} // namespace common
