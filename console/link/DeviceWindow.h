#pragma once
// What the link needs of a device window (QX-7, QX-7M, other makers) and of the
// modem window. The windows implement these; the main block registers them with the
// link, which picks one by the model index of the device it serves.
#include "common/AnswerDesk.h"
#include "console/link/DeviceModels.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QObject;
class QWidget;
class TLinkPort;

class TDeviceWindow
{
public:
    virtual ~TDeviceWindow() = default;
    // Opens the window for the connected device and binds its poll step.
    virtual void StartSession() = 0;
    // Answer-complete test: FAnswer holds a complete, correct answer to FRequest.
    virtual bool IsAnswerValid() = 0;
    // Whether the bytes received are a whole answer, for request as it goes out (bound
    // to the request and to what the window's test depends on at this moment): the
    // link tells with it where that request's answer ends, also when it comes while
    // another request waits. It looks at the framing (the length the request's answer
    // has, check bytes), not at whose answer it is. None: an answer ends where the
    // line goes quiet.
    virtual common::AnswerDesk::Test AnswerTestFor(const QByteArray &request) const
    {
        Q_UNUSED(request);
        return {};
    }
    // Whether an answer is request's own: everything the request fixes (the meter's
    // address, the echoed command, sub-command, heat system, parameter, the function...)
    // is in it. Asked of the head of an answer too: true when the bytes so far agree,
    // false when they are too few to tell. An answer that does not fit is another
    // request's, or another meter's. None: every answer fits. IsAnswerValid holds
    // exactly when the answer is whole and fits.
    virtual common::AnswerDesk::Test AnswerFitsFor(const QByteArray &request) const
    {
        Q_UNUSED(request);
        return {};
    }
    // Called when a transaction ends with an answer or with its last time-out.
    virtual void AnswerFinished() = 0;
    // Finds the single device on the open link and writes its address into NetAddr.
    virtual void SearchMeter() = 0;
    // Text on the window's display (the broker's "controller not found").
    virtual void ShowDisplayText(const QString &text) = 0;
    // True when StartSession can serve the model; ReportNotServed tells the user.
    virtual bool Serves(int modelIndex) const { Q_UNUSED(modelIndex); return true; }
    virtual void ReportNotServed(int modelIndex);
    // The window itself, when there is one (the connection window is placed beside it).
    virtual QWidget *Window() { return nullptr; }

protected:
    // Binds step to link's poll at the settings' period and priority: the poll is
    // suspended, set and bound, then resumed once; messages are pumped after the
    // suspension and after the resumption.
    static void BindPoll(TLinkPort *link, std::function<void(QObject *Sender)> step);
};

// The modem window (GSM CSD), as the link uses it.
class TModemLink
{
public:
    virtual ~TModemLink() = default;
    virtual bool Dial() = 0;                 // true when the call is up
    virtual bool IsVisible() const = 0;
    virtual int State() const = 0;           // below ConnectedState: not yet connected
    virtual bool IsAnswerValid() = 0;        // modem answer test of its own commands
    // The modem's own command (dial, escape, hang-up) is running: its answer test
    // judges the answers, never those of a device.
    virtual bool InCommand() const = 0;
    virtual void ShowTopLine(const QString &text) = 0;
    // What the modem answered the last dial ("CONNECT 9600", "BUSY", "NO CARRIER"...);
    // empty when it gave no complete answer.
    virtual QString DialAnswer() const { return QString(); }

    static constexpr int ConnectedState = 4;
};

namespace ConnectFrm {

// Tells the user that no window serves the model (yet), in the wording of the mode.
void ReportNotSupported(int modelIndex);

} // namespace ConnectFrm
