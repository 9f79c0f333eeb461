#include "console/devices/CSDFrm_Modem.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/link/ConsoleState.h"
#include "console/link/LinkPort.h"

#include <QTime>
#include <QTimer>

namespace CSDFrm {

QString StateText(int state, quint16 seconds)
{
    switch (state) {
    case 0:
    case 1:
        return QStringLiteral("Соединение закрыто");
    case 2:
    case 3:
        return QStringLiteral("Подключение...");
    case 4:
    case 5:
        return common::FormatDateTime(QStringLiteral("hh:nn:ss"),
                                      QDateTime(QDate(2000, 1, 1), QTime(0, 0).addSecs(seconds)));
    default:
        return QString();
    }
}

namespace {
const char *const kFinalWords[] = {"CONNECT", "ERROR", "OK", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
} // namespace

bool IsFinalAnswer(const QByteArray &upper)
{
    for (const char *word : kFinalWords)
        if (upper.contains(word))
            return true;
    return false;
}

QString FinalAnswerLine(const QByteArray &answer)
{
    const QList<QByteArray> lines = answer.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QByteArray text = line->trimmed();
        if (IsFinalAnswer(text.toUpper()))
            return QString::fromLatin1(text);
    }
    return QString();
}

} // namespace CSDFrm

using namespace CSDFrm;

TCSDModem::TCSDModem(TLinkPort *link)
    : m_link(link)
{
    Timer1 = new QTimer;
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    QObject::connect(Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
}

TCSDModem::~TCSDModem()
{
    delete Timer1;
}

void TCSDModem::ShowTopLine(const QString &text)
{
    m_topLine = text;
    StateShown();
}

void TCSDModem::SetState(int s)
{
    Tag = s;
    const QString text = StateText(s, FSeconds);
    if (!text.isEmpty())
        m_topLine = text;
    StateShown();
    Timer1->start();
    // The picture is repainted now; the blink itself never waits.
    common::ProcessMessages();
}

void TCSDModem::Timer1Timer()
{
    if (FConnected)
        ++FSeconds;
    if (Tag < 0 || Tag > 5) {
        Timer1->stop();
        return;
    }
    // The picture blinks within its pair. The line keeps a text shown over the
    // state's own ("Время истекло"); only the connected time moves on.
    Tag ^= 1;
    if (Tag >= StateConnected)
        m_topLine = StateText(Tag, FSeconds);
    StateShown();
}

bool TCSDModem::IsAnswerValid()
{
    if (!m_link || m_link->FRxCount < 3)
        return false;
    return IsFinalAnswer(m_link->FAnswer.toUpper());
}

bool TCSDModem::exchange(const QByteArray &request, int timeout, QByteArray *upperAnswer)
{
    upperAnswer->clear();
    m_link->SetTimeoutOverride(timeout);
    const bool ok = m_link->Exchange(request);
    if (ok)
        *upperAnswer = m_link->FAnswer.toUpper();
    return ok;
}

void TCSDModem::pause(int ms)
{
    if (m_link)
        m_link->Delay(quint16(qBound(0, ms, 65535)));
    else
        common::PumpWait(ms);
}

bool TCSDModem::Dial()
{
    m_dialAnswer.clear();
    ShowWindow();
    SetState(StateClosed);
    if (!m_link || !PortOpen || !PortOpen())
        return false;
    const QString number = TelNum ? TelNum().trimmed() : QString();
    if (number.isEmpty()) {
        // Nothing to dial: the modem is not asked.
        dlg::MessageDlg(QStringLiteral("Не задан номер телефона для модема"), dlg::mtError, dlg::mbOK);
        CloseWindow();
        return false;
    }
    m_inCommand = true;
    const QString init = ConsoleState::Settings().modeminit;
    QByteArray answer;
    if (!init.isEmpty())
        exchange(init.toLatin1() + '\r', InitTimeout, &answer);
    SetState(StateDialling);
    // Only "CONNECT" puts the call up; a refusal of the modem or the network, and
    // no answer at all, fail the dial.
    bool result = false;
    if (exchange("ATD " + number.toLatin1() + "\r\n", DialTimeout, &answer)) {
        m_dialAnswer = FinalAnswerLine(m_link->FAnswer);
        if (answer.contains("CONNECT")) {
            FConnected = true;
            SetState(StateConnected);
            result = true;
        } else {
            FConnected = false;
            CloseWindow();
        }
    }
    m_link->SetTimeoutOverride(0);
    m_inCommand = false;
    return result;
}

bool TCSDModem::HangUp()
{
    SetState(StateClosed);
    if (!m_link)
        return false;
    // The poll waits while the guard times pass, so no request breaks the escape.
    m_link->SuspendPoll();
    m_inCommand = true;
    if (PortOpen && !PortOpen() && OpenPort) {
        OpenPort();
        pause(300);
    }
    bool hung = false;
    if (PortOpen && PortOpen()) {
        QByteArray answer;
        // The escape: no byte either way for the guard time (an answer late for the
        // last request starts it again), "+++" once, the modem's "OK" after its own
        // guard time, silence again. An escape without its "OK" is tried anew after
        // a guard time of its own, never straight after the first.
        const int attempts = qBound(1, ConsoleState::Settings().repeats, 5);
        bool escaped = false;
        m_link->SetAttemptsOverride(1);
        for (int i = 0; i < attempts && !escaped && PortOpen(); ++i) {
            m_link->WaitQuietLine(GuardTime);
            escaped = exchange("+++", EscapeTimeout, &answer) && answer.contains("OK");
        }
        m_link->SetAttemptsOverride(0);
        m_link->WaitQuietLine(GuardTime);
        hung = exchange("ATH\r\n", EscapeTimeout, &answer) && answer.contains("OK");
        m_link->WaitQuietLine(GuardTime);
        FConnected = false;
        if (!hung)
            dlg::MessageDlg(QStringLiteral("Модем не подтвердил разъединение"), dlg::mtWarning, dlg::mbOK);
    }
    m_link->SetTimeoutOverride(0);
    m_inCommand = false;
    m_link->ResumePoll();
    SetState(StateNone);
    Q_EMIT m_link->CallEnded(hung);
    return hung;
}
