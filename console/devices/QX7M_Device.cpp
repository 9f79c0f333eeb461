#include "console/devices/QX7M_Device.h"

#include "common/PumpWait.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/link/LinkPort.h"

#include <QTimer>

using namespace QX7M_Frm;
using StatQX7M_Frm::TStatQX7MData;
using StatQX7M_Frm::Index;
using StatQX7M_Frm::psRead;

namespace {

const QString kConnecting = QStringLiteral("ПОДКЛЮЧЕНИЕ....");
const QString kLinkError = QStringLiteral(" ОШИБКА СВЯЗИ  ");

quint8 byteAt(const QByteArray &a, int i)
{
    return i >= 0 && i < a.size() ? quint8(a[i]) : 0;
}

} // namespace

TQX7MDevice::TQX7MDevice(TLinkPort *link)
    : m_link(link)
    , m_timer1(std::make_unique<QTimer>())
{
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(ConnectCheckMs);
    QObject::connect(m_timer1.get(), &QTimer::timeout, m_timer1.get(), [this] { Timer1Timer(); });
}

TQX7MDevice::~TQX7MDevice() = default;

bool TQX7MDevice::Serves(int modelIndex) const
{
    return modelIndex == ConnectFrm::ModelQX7M || modelIndex == ConnectFrm::ModelQX7MLoss;
}

void TQX7MDevice::Pump()
{
    common::ProcessMessages();
}

void TQX7MDevice::SetDisplayLine(const QString &text)
{
    m_staticText1 = text;
    DisplayChanged();
}

void TQX7MDevice::SetCursorLine(const QString &text)
{
    m_staticText4 = text;
    DisplayChanged();
}

void TQX7MDevice::SetLabels(const QString &num, const QString &ver, const QString &model)
{
    m_numST = num;
    m_verST = ver;
    m_modelST = model;
    LabelsChanged();
}

// ---- session

void TQX7MDevice::StartSession()
{
    // No tick runs while the session is set up: the first one finds the meter's
    // address, the cleared labels, the display text and the watchdog in place.
    if (m_link)
        m_link->SuspendPoll();
    const bool connected = m_link && m_link->Connected();
    if (connected)
        MeterAddrBytes = quint32(m_link->NetAddrValue());
    ShowForSession();
    FCommandTag = 0;
    FPendingKeys.Clear();   // keys meant for the previous meter
    m_saveOrigin = 0;
    m_saveBlock.clear();
    if (m_stat) {
        m_stat->Data().StartSession();
        m_stat->SessionShown();
    }
    SetLabels(QString(), QString(), QString());
    SetCursorLine(QString());
    const bool addressed = connected && m_link->NetAddrValue() != 0;
    if (addressed)
        SetDisplayLine(kConnecting);
    else
        SetDisplayLine(connected ? QStringLiteral("ЗАДАЙТЕ НОМЕР QX") : QStringLiteral("НУЖНА НАСТРОЙКА."));
    if (connected)
        m_timer1->start();
    if (m_link) {
        m_link->SuspendPoll();
        m_link->SetPollInterval(unsigned(KorvexIni::Period.clamp(ConsoleState::Settings().period)));
        m_link->BindPollStep([this](QObject *Sender) { TimerWorkTimer(Sender); });
        m_link->ResumePoll();   // the pause taken above
        for (int i = 0; i < 4; ++i) {
            m_link->ResumePoll();
            if (i < 3)
                Pump();
        }
    }
    if (!addressed && OnConnectionWanted)
        OnConnectionWanted();
    if (connected) {
        for (int i = 0; i < 3; ++i) {
            m_link->ResumePoll();
            Pump();
        }
    }
}

void TQX7MDevice::Timer1Timer()
{
    Pump();
    m_timer1->stop();
    if (m_staticText1 == kConnecting)
        SetDisplayLine(kLinkError);
}

bool TQX7MDevice::Timer1Active() const
{
    return m_timer1->isActive();
}

// ---- the request/answer contract

bool TQX7MDevice::SendFrame(const QByteArray &frame)
{
    return m_link && m_link->Exchange(frame);
}

bool TQX7MDevice::SendRequest(const QByteArray &block)
{
    return SendFrame(BuildFrame(MeterAddrBytes, block));
}

bool TQX7MDevice::SendCommand(const QByteArray &block, quint64 origin)
{
    if (m_link)
        m_link->SetOrigin(origin);
    return SendRequest(block);
}

bool TQX7MDevice::sendKey(quint8 key, quint64 origin)
{
    // the meter takes a key each time it comes
    return SendCommand(KeyBlock(key), origin);
}

bool TQX7MDevice::IsAnswerValid()
{
    return m_link && IsAnswerComplete(m_link->FAnswer, m_link->FRxCount, m_link->FRequest);
}

common::AnswerDesk::Test TQX7MDevice::AnswerTestFor(const QByteArray &request) const
{
    return [request](const QByteArray &answer) { return IsAnswerWhole(answer, int(answer.size()), request); };
}

common::AnswerDesk::Test TQX7MDevice::AnswerFitsFor(const QByteArray &request) const
{
    return [request](const QByteArray &answer) { return AnswerFits(answer, int(answer.size()), request); };
}

void TQX7MDevice::AnswerFinished()
{
    if (FCommandTag == 0 && m_staticText1 == kLinkError)
        SetDisplayLine(SavedDisplayText);
}

void TQX7MDevice::SearchMeter()
{
    if (SendFrame(BuildFrame(BroadcastAddress, IdentifyBlock())) && m_link->FRxCount == FrameShort)
        m_link->SetNetAddrValue(qint32(AnswerU32(m_link->FAnswer, 0)));
}

bool TQX7MDevice::SendDisplayText(const QString &text)
{
    if (m_link)
        m_link->SetOrigin(TLinkPort::NewOrigin());
    return SendFrame(BuildFrame(MeterAddrBytes, TextBlock(text)));
}

bool TQX7MDevice::PressKey(int key)
{
    if (!m_link || !m_link->Connected())
        return false;
    FPendingKeys.Press(key);
    return true;
}

void TQX7MDevice::AskCommand(int tag)
{
    FCommandTag = tag;
    ++m_commandsAsked;
}

void TQX7MDevice::ShowDisplay(const QString &Text, int Cursor, int Mode)
{
    SetDisplayLine(Text);
    SetCursorLine(CursorMarks(Cursor, Mode));
}

// ---- the poll step

void TQX7MDevice::TimerWorkTimer(QObject *Sender)
{
    Q_UNUSED(Sender);
    Pump();
    if (FPollBusy != 0)
        return;
    FPollBusy = 1;
    struct Release
    {
        int &busy;
        ~Release() { busy = 0; }
    } release{FPollBusy};

    if (ScreenMonitor && ScreenMonitor()) {
        Pump();
        // One key a tick, the first pressed first; the display and the rest of the
        // poll wait behind the keys. A key that did not go out (the link busy or
        // closed) is sent at the next tick; one that went out and got no answer (a
        // meter that stopped answering) cost its attempts' waits and is not sent again.
        if (!FPendingKeys.IsEmpty()) {
            const quint64 origin = FPendingKeys.FirstOrigin();
            if (sendKey(quint8(FPendingKeys.First()), origin)) {
                KeyAccepted();
                FPendingKeys.TakeFirst();
            } else if (m_link && m_link->OriginSent(origin)) {
                FPendingKeys.TakeFirst();
            }
            return;
        }
        pollDisplay();
    }
    if (!m_link || !m_link->Connected())
        return;
    const unsigned asked = m_commandsAsked;
    switch (FCommandTag) {
    case 0:
        pollIdentify();
        pollPage();
        break;
    case CommandRestart:
        Pump();
        if (SendCommand(RestartBlock(), TLinkPort::NewOrigin()))
            m_link->Delay(RestartPauseMs);
        if (m_commandsAsked == asked)
            FCommandTag = 0;
        break;
    case CommandService:
        Pump();
        sendKey(keyService, TLinkPort::NewOrigin());
        if (m_commandsAsked == asked)
            FCommandTag = 0;
        break;
    default:
        break;
    }
}

void TQX7MDevice::pollDisplay()
{
    Pump();
    if (!SendRequest(DisplayBlock()) || m_link->FRxCount != FrameLong)
        return;
    const QByteArray &a = m_link->FAnswer;
    FDisplayText = DisplayText(a);
    ShowDisplay(FDisplayText, byteAt(a, CursorOffset), byteAt(a, ModeOffset));
}

void TQX7MDevice::pollIdentify()
{
    if (!m_modelST.isEmpty())
        return;
    if (!SendRequest(IdentifyBlock()))
        return;
    const QByteArray &a = m_link->FAnswer;
    SetLabels(NumberCaption(a), VersionCaption(a), QStringLiteral("QX-7M"));
}

void TQX7MDevice::pollPage()
{
    if (!m_stat || !m_stat->IsShown())
        return;
    TStatQX7MData &d = m_stat->Data();
    switch (m_stat->ActivePage()) {
    case StatQX7M_Frm::pgParams: pollParams(d); break;
    case StatQX7M_Frm::pgState: pollState(d); break;
    case StatQX7M_Frm::pgClock: pollClock(d); break;
    default: break;
    }
}

void TQX7MDevice::pollParams(TStatQX7MData &d)
{
    if (d.ReadTag != 1)
        return;
    const unsigned asked = d.ReadsAsked;
    for (int s = 0; s < SystemCount; ++s) {
        if (d.FFormulaCode[size_t(s)] != 0)
            continue;
        if (SendRequest(FormulaBlock(s)) && m_link->FRxCount == FrameShort)
            d.FormulaRead(s, byteAt(m_link->FAnswer, FormulaOffset));
        else
            d.FormulaFailed(s);
        m_stat->FormulaShown(s);
    }
    for (int s = 0; s < SystemCount; ++s) {
        if (!SystemInUse(d.FFormulaCode[size_t(s)]))
            continue;
        for (int p = 0; p < ParamCount; ++p) {
            const int k = Index(s, p);
            if (d.FParamState[size_t(k)] != psRead)
                continue;
            // a value whose read failed keeps what it had, and its cell says so
            const std::optional<double> v =
                SendRequest(ValueBlock(s, p)) ? ValueOf(m_link->FAnswer, m_link->FRxCount, p) : std::nullopt;
            if (v)
                d.FParamValue[size_t(k)] = *v;
            d.ReadFailed[size_t(k)] = !v;
            m_stat->ValuesShown();
            Pump();
        }
    }
    if (m_stat->TrendActive())
        m_stat->AddTrendPoint();
    // a read pressed while this one ran reads the page again
    if (!d.RepeatDown && d.ReadsAsked == asked)
        d.ReadTag = 0;
}

void TQX7MDevice::pollState(TStatQX7MData &d)
{
    const unsigned readsAsked = d.ReadsAsked;
    // the answer to a mode write looks like the state's
    const TSureAnswers sure(m_link);
    if (d.ReadTag == 1 && SendRequest(StateReadBlock()) && m_link->FRxCount == FrameShort && sure.Sure()) {
        d.StateRead(byteAt(m_link->FAnswer, StateOffset), byteAt(m_link->FAnswer, StateOffset + 1));
        m_stat->StateShown();
        if (!d.RepeatDown && d.ReadsAsked == readsAsked)
            d.ReadTag = 0;
    }
    if (d.SaveTag != 1)
        return;
    const unsigned savesAsked = d.SavesAsked;
    if (!d.StateReadInSession) {
        // Boxes that did not come from this meter are never written.
        d.SaveTag = 0;
        return;
    }
    // a retry of the same press is the same request; a new press is another
    if (m_saveOrigin == 0 || m_saveAsked != savesAsked || !m_saveBlock.isEmpty()) {
        m_saveAsked = savesAsked;
        m_saveOrigin = TLinkPort::NewOrigin();
        m_saveBlock.clear();
    }
    if (SendCommand(ModeWriteBlock(d.ModeBits()), m_saveOrigin)) {
        m_saveOrigin = 0;
        // a write pressed while this one was on its way sends the boxes as they are now
        if (d.SavesAsked == savesAsked)
            d.SaveTag = 0;
        d.ReadTag = 1;
    }
}

void TQX7MDevice::pollClock(TStatQX7MData &d)
{
    const unsigned readsAsked = d.ReadsAsked;
    if (d.ReadTag == 1) {
        // the answer to a clock setting looks like the clock's
        const TSureAnswers sure(m_link);
        if (SendRequest(ClockReadBlock()) && m_link->FRxCount == FrameShort && sure.Sure()) {
            showClock(d, m_link->FAnswer);
            if (!d.RepeatDown && d.ReadsAsked == readsAsked)
                d.ReadTag = 0;
        } else {
            showClock(d, QByteArray());   // the clock it showed is not known to be the meter's now
        }
    }
    if (d.SaveTag != 1)
        return;
    const unsigned savesAsked = d.SavesAsked;
    // A retry of the same press sends what its first attempt did: the link listens
    // for that one's answer instead of setting the clock again.
    if (m_saveOrigin == 0 || m_saveAsked != savesAsked || m_saveBlock.isEmpty()) {
        m_saveAsked = savesAsked;
        m_saveOrigin = TLinkPort::NewOrigin();
        m_saveBlock = ClockSetBlock(QDateTime::currentDateTime());
    }
    const TSureAnswers sure(m_link);
    if (SendCommand(m_saveBlock, m_saveOrigin) && m_link->FRxCount == FrameShort && sure.Sure()) {
        m_saveOrigin = 0;
        m_saveBlock.clear();
        showClock(d, m_link->FAnswer);
        if (d.SavesAsked == savesAsked)
            d.SaveTag = 0;
    } else {
        showClock(d, QByteArray());
    }
}

void TQX7MDevice::showClock(TStatQX7MData &d, const QByteArray &answer)
{
    const std::optional<QDateTime> clock = ClockOf(answer);
    if (clock)
        FMeterClock = *clock;
    d.DateLabel = DateCaption(clock);
    d.TimeLabel = TimeCaption(clock);
    m_stat->ClockShown();
}
