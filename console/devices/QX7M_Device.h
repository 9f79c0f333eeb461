#pragma once
// The QX-7M window's side of the request/answer contract and its poll step, without
// widgets: the session, the requests, the answer test, the search, the display and
// keys, the identification, the one-shot commands of the service menu and the work
// the settings window asks for on its current page. The front-panel window builds
// on TQX7MDevice and shows what it holds.
#include "console/devices/PendingKeys.h"
#include "console/devices/QX7M_Frm_Proto.h"
#include "console/devices/StatQX7M_Model.h"
#include "console/link/DeviceWindow.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class QObject;
class QTimer;
class TLinkPort;

// What the poll needs of the settings window: its shared state, whether it is shown,
// its page and trend switch, and the moments it must show what changed.
class TStatQX7MView
{
public:
    virtual ~TStatQX7MView() = default;
    virtual StatQX7M_Frm::TStatQX7MData &Data() = 0;
    virtual bool IsShown() const = 0;
    virtual int ActivePage() const = 0;
    virtual bool TrendActive() const = 0;
    // A formula code of heat system s was read: columns, headers, titles.
    virtual void FormulaShown(int s) = 0;
    // A value was read: GridView1 is refreshed.
    virtual void ValuesShown() = 0;
    // The state bytes were read: the check lists.
    virtual void StateShown() = 0;
    // The clock labels changed.
    virtual void ClockShown() = 0;
    // A completed parameter read with the trend on.
    virtual void AddTrendPoint() = 0;
    // A new session cleared the data.
    virtual void SessionShown() = 0;
};

class TQX7MDevice : public TDeviceWindow
{
public:
    explicit TQX7MDevice(TLinkPort *link = nullptr);
    ~TQX7MDevice() override;

    TLinkPort *Link() const { return m_link; }
    void SetSettingsView(TStatQX7MView *view) { m_stat = view; }

    // The terminal's ScreenMonitorChk: display and keys are polled while it holds.
    std::function<bool()> ScreenMonitor = [] { return true; };
    // Asked for when a session needs the connection window (no link, no address).
    std::function<void()> OnConnectionWanted;

    // ---- TDeviceWindow
    void StartSession() override;
    bool IsAnswerValid() override;
    common::AnswerDesk::Test AnswerTestFor(const QByteArray &request) const override;
    common::AnswerDesk::Test AnswerFitsFor(const QByteArray &request) const override;
    void AnswerFinished() override;
    void SearchMeter() override;
    void ShowDisplayText(const QString &text) override { SetDisplayLine(text); }
    bool Serves(int modelIndex) const override;

    // Frames the block behind MeterAddrBytes and runs one transaction; true when a
    // valid answer is in the link's FAnswer (FRxCount bytes).
    bool SendRequest(const QByteArray &block);
    bool SendFrame(const QByteArray &frame);
    // A request the meter carries out each time it comes (a key, a write, a
    // command): origin names what the user asked for (TLinkPort::SetOrigin), the same
    // for every retry of it.
    bool SendCommand(const QByteArray &block, quint64 origin);
    // The poll step (TimerWorkTimer).
    void TimerWorkTimer(QObject *Sender);
    // Draws a display update: the line and its cursor marks.
    void ShowDisplay(const QString &Text, int Cursor, int Mode);
    // Sends a text to the meter's display (the input box's OK, once the link is free;
    // bound to no control).
    bool SendDisplayText(const QString &text);
    // The 10 s check after StartSession (Timer1Timer).
    void Timer1Timer();
    bool Timer1Active() const;

    // A key press: pending, behind the keys pressed before it, until the poll sends
    // it; dropped while disconnected.
    bool PressKey(int key);
    // A service-menu command (restart, service-mode key): pending until the poll
    // sends it.
    void AskCommand(int tag);

    // ---- window state (form fields and label texts)
    TPendingKeys FPendingKeys;   // keys waiting to be sent, in the order pressed
    int FPollBusy = 0;
    int FCommandTag = 0;       // imgQX_7M.Tag: 0 none, 2 restart, 3 service-mode key
    QString FDisplayText;      // last display line, decoded
    QDateTime FMeterClock;     // last clock read from or set into the meter
    QString FMessageText;      // text last entered for the meter display

    QString DisplayLine() const { return m_staticText1; }   // StaticText1
    QString CursorLine() const { return m_staticText4; }    // StaticText4
    QString NumberText() const { return m_numST; }          // NumST
    QString VersionText() const { return m_verST; }         // VerST
    QString ModelText() const { return m_modelST; }         // ModelST

    static constexpr int CommandRestart = 2;
    static constexpr int CommandService = 3;
    static constexpr int RestartPauseMs = 5000;
    static constexpr int ConnectCheckMs = 10000;

protected:
    void SetDisplayLine(const QString &text);
    void SetCursorLine(const QString &text);
    void SetLabels(const QString &num, const QString &ver, const QString &model);
    // The window shows itself for a session; it redraws its display and labels.
    virtual void ShowForSession() {}
    virtual void DisplayChanged() {}
    virtual void LabelsChanged() {}
    // A key the meter accepted (an empty hook of the window).
    virtual void KeyAccepted() {}
    // Handles pending window messages (tests may count them).
    virtual void Pump();

private:
    // A front-panel key of the press origin.
    bool sendKey(quint8 key, quint64 origin);
    void pollDisplay();
    void pollIdentify();
    void pollPage();
    void pollParams(StatQX7M_Frm::TStatQX7MData &d);
    void pollState(StatQX7M_Frm::TStatQX7MData &d);
    void pollClock(StatQX7M_Frm::TStatQX7MData &d);
    void showClock(StatQX7M_Frm::TStatQX7MData &d, const QByteArray &answer);

    TLinkPort *m_link = nullptr;
    TStatQX7MView *m_stat = nullptr;
    // Commands counted: the end of an exchange clears what it sent only when
    // nothing was asked for during it.
    unsigned m_commandsAsked = 0;
    // The settings window's write (mode, clock) under way: the press it answers
    // (its SavesAsked), its origin and, for the clock, the block it sends, so that a
    // retry of the same press is the same request.
    unsigned m_saveAsked = 0;
    quint64 m_saveOrigin = 0;
    QByteArray m_saveBlock;
    std::unique_ptr<QTimer> m_timer1;
    QString m_staticText1;
    QString m_staticText4;
    QString m_numST;
    QString m_verST;
    QString m_modelST;
};
