#pragma once
// One request's transaction over the answer desk (common/AnswerDesk.h): its attempts
// go out, listen or hold as the desk says, an answer the desk took is checked by the
// link, and the time-outs are counted. The line it runs on is an interface, so that the
// console's link runs it on its port or socket and a test on a clock of its own.
#include "common/AnswerDesk.h"

#include <QByteArray>
#include <QtGlobal>

class TAnswerLine
{
public:
    virtual ~TAnswerLine() = default;
    // The moment, in milliseconds of the clock the desk is fed by.
    virtual qint64 LineNow() const = 0;
    // Bytes the line holds that no event has brought in go to the desk now.
    virtual void LineDrain() {}
    // The attempt goes out now; false when it could not (a closed link, a failed write).
    virtual bool LineSend() = 0;
    // Waits for the running attempt's answer until the moment, or until bytes come;
    // false when the link ended under the wait.
    virtual bool LineListen(qint64 until) = 0;
    // Waits while answers of other requests may still come (or a pause runs) until the
    // moment, or until bytes come; false when the transaction is to end (the link
    // ended, the program ends, a user command waits).
    virtual bool LineHold(qint64 until) = 0;
    // The link's own check of an answer the desk took (whole false: cut short); true:
    // the transaction's answer.
    virtual bool LineAccept(const QByteArray &answer, bool whole) = 0;
    // After an attempt's time-out: whether no further attempt is made (a user command
    // waits, the program ends).
    virtual bool LineStopAfterTimeout() const { return false; }
    // An attempt's wait begins (sent, or listening for an earlier attempt's answer).
    virtual void LineWaiting() {}
    // The attempt waited for got no answer it could take: a time-out.
    virtual void LineTimedOut() {}
};

// Runs the transaction of request on desk over line. True with the answer taken and
// accepted.
bool RunAnswerTransaction(common::AnswerDesk &desk, const common::AnswerDesk::Request &request, TAnswerLine &line);
