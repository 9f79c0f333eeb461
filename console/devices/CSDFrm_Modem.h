#pragma once
// The GSM modem in CSD mode as the console drives it on the serial port: the dial
// with the optional initialisation command, the call's state and time, the
// modem's answer test while its own commands run, and the hang-up (the escape with
// its guard times, then the hang-up command). The modem window shows what it holds.
#include "console/link/DeviceWindow.h"

#include <QString>
#include <functional>

class QTimer;
class TLinkPort;

namespace CSDFrm {

// States: -1 after creation and hanging up, 0/1 call closed, 2/3 dialling,
// 4/5 connected; the two of a pair alternate every second.
constexpr int StateNone = -1;
constexpr int StateClosed = 0;
constexpr int StateDialling = 2;
constexpr int StateConnected = 4;

// The top line of a state: "Соединение закрыто", "Подключение..." or the connected
// time as a time of day; empty for states that leave the line as it is.
QString StateText(int state, quint16 seconds);
// An upper-cased modem answer that ends a command.
bool IsFinalAnswer(const QByteArray &upper);
// The line of a modem answer that ends its command, as the modem wrote it
// ("CONNECT 9600", "BUSY"); empty when there is none.
QString FinalAnswerLine(const QByteArray &answer);

} // namespace CSDFrm

class TCSDModem : public TModemLink
{
public:
    explicit TCSDModem(TLinkPort *link = nullptr);
    ~TCSDModem() override;
    TCSDModem(const TCSDModem &) = delete;
    TCSDModem &operator=(const TCSDModem &) = delete;

    TLinkPort *Link() const { return m_link; }
    void SetLink(TLinkPort *link) { m_link = link; }
    // The serial port the modem sits on (the main block points these at the link's).
    std::function<bool()> PortOpen;
    std::function<bool()> OpenPort;
    // The number to dial (the connection window's edtTelNum).
    std::function<QString()> TelNum;

    int Tag = CSDFrm::StateNone;   // the state
    bool FConnected = false;       // the connected mark
    quint16 FSeconds = 0;          // connected seconds of the whole run
    QTimer *Timer1 = nullptr;      // 1000 ms: blink and count

    // Time-outs and pauses, ms.
    int InitTimeout = 1000;
    int DialTimeout = 60000;
    int EscapeTimeout = 3000;
    int GuardTime = 1000;          // silence before and after "+++", and after "ATH"

    // ---- TModemLink
    bool Dial() override;
    bool IsVisible() const override { return m_visible; }
    int State() const override { return Tag; }
    bool IsAnswerValid() override;
    bool InCommand() const override { return m_inCommand; }
    void ShowTopLine(const QString &text) override;
    QString DialAnswer() const override { return m_dialAnswer; }

    // Ends the call; true when the modem confirmed the hang-up.
    bool HangUp();
    void SetState(int s);
    bool IsConnected() const { return Tag == 4 || Tag == 5; }
    QString TopLine() const { return m_topLine; }
    void Timer1Timer();

protected:
    // The window: shown by the dial, closed by a failed call; the state's text and
    // picture.
    virtual void ShowWindow() { m_visible = true; }
    virtual void CloseWindow() { m_visible = false; }
    virtual void StateShown() {}

private:
    bool exchange(const QByteArray &request, int timeout, QByteArray *upperAnswer);
    void pause(int ms);

    TLinkPort *m_link = nullptr;
    bool m_visible = false;
    bool m_inCommand = false;
    QString m_topLine;
    QString m_dialAnswer;
};
