#include "console/devices/QX7Panel.h"

#include "console/devices/QX7Params.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/devices/QX7SettingsView.h"
#include "console/link/ConsoleState.h"
#include "console/link/DeviceModels.h"
#include "console/link/LinkPort.h"
#include "console/link/ProgramEnd.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

using namespace QX7_Frm;

namespace QX7Panel {

const QStringList &ModelList1()
{
    static const QStringList l = {QStringLiteral("QX-7-1"),  QStringLiteral("QX-7-2"),  QStringLiteral("QX-7-3"),
                                  QStringLiteral("QX-7-4"),  QStringLiteral("QX-7-5"),  QStringLiteral("QX-7-6"),
                                  QStringLiteral("ЛУФ-5-2"), QStringLiteral("ЛУФ-5-3"), QStringLiteral("ЛУФ-5-4"),
                                  QStringLiteral("ЛУФ-5-5"), QStringLiteral("ЛУФ-5-6")};
    return l;
}

const QStringList &ModelList2()
{
    static const QStringList l = {QStringLiteral("DR-7-Т"), QStringLiteral("DR-7-Б1"), QStringLiteral("DR-7-Б3"),
                                  QStringLiteral("DR-7-П"), QStringLiteral("DR-7-Э"),  QStringLiteral("DR-7-ПГ")};
    return l;
}

int List1IndexOfByte(int b)
{
    const int i = b >= 128 ? b - 123 : b;
    return i >= 0 && i < ModelList1().size() ? i : -1;
}

int ByteOfList1Index(int i)
{
    return i <= 5 ? i : i + 123;
}

namespace {
struct TLimits { int lower, upper; };
constexpr TLimits kLimits[17] = {{0, 0},   {68, 70}, {73, 75}, {0, 89}, {56, 57}, {60, 61}, {64, 65}, {0, 0}, {35, 36},
                                 {42, 43}, {49, 50}, {0, 0},   {0, 0},  {0, 0},   {0, 0},   {0, 0},   {0, 0}};
} // namespace

int LowerLimitParam(int k)
{
    return k >= 1 && k <= 16 ? kLimits[k].lower : 0;
}

int UpperLimitParam(int k)
{
    return k >= 1 && k <= 16 ? kLimits[k].upper : 0;
}

QString ConnectingText()
{
    return QStringLiteral("ПОДКЛЮЧЕНИЕ....");
}

QString LinkErrorText()
{
    return QStringLiteral(" ОШИБКА СВЯЗИ  ");
}

namespace {
std::function<QDateTime()> g_clock;
} // namespace

void SetClock(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

void ResetClock()
{
    g_clock = nullptr;
}

double NowInDays()
{
    const QDateTime now = g_clock ? g_clock() : QDateTime::currentDateTime();
    const qint64 local = now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
    return double(local) / 86400000.0 + 25569.0;
}

} // namespace QX7Panel

using namespace QX7Panel;

namespace {

constexpr int kWatchdogMs = 10000;

// Sets a flag for as long as it lives.
struct TBusy
{
    explicit TBusy(int &flag) : m_flag(flag) { m_flag = 1; }
    ~TBusy() { m_flag = 0; }
    int &m_flag;
};

QString fmt(const char *pattern, double v)
{
    return common::Format(QString::fromUtf8(pattern), {v});
}

} // namespace

TQX7Panel::TQX7Panel(TLinkPort *link, TQX7PanelView *view)
    : TQX7Device(link)
    , m_view(view)
    , FModel(std::make_unique<TQX7Y>())
{
    FModel->OnReadWrite = [this](TQX7Y *m) { readWriteRequested(m); };
    Timer1 = new QTimer;
    Timer1->setSingleShot(true);
    Timer1->setInterval(kWatchdogMs);
    QObject::connect(Timer1, &QTimer::timeout, [this] { Timer1Timer(); });
}

TQX7Panel::~TQX7Panel()
{
    delete Timer1;
    FModel->OnReadWrite = nullptr;
}

void TQX7Panel::labelsChanged()
{
    if (m_view)
        m_view->LabelsChanged();
}

void TQX7Panel::modelDialogChanged()
{
    if (m_view)
        m_view->ModelDialogChanged();
}

const QByteArray &TQX7Panel::answer() const
{
    static const QByteArray none;
    return Link() ? Link()->FAnswer : none;
}

quint8 TQX7Panel::at(int i) const
{
    const QByteArray &a = answer();
    return i >= 0 && i < a.size() ? quint8(a.at(i)) : 0;
}

QWidget *TQX7Panel::Window()
{
    return m_view ? m_view->PanelWidget() : nullptr;
}

bool TQX7Panel::Serves(int modelIndex) const
{
    return ConnectFrm::IsQX7Model(modelIndex);
}

void TQX7Panel::ShowDisplayText(const QString &text)
{
    TQX7Device::ShowDisplayText(text);
    StaticText1.Caption = text;
    labelsChanged();
}

void TQX7Panel::ShowErrLab(bool visible)
{
    if (TQX7SettingsView *w = SettingsWindow())
        w->SetErrLabVisible(visible);
}

// ---- session and watchdog

bool TQX7Panel::linkUsable() const
{
    // A closed link or a user command waiting for it ends a page exchange: its
    // requests would be refused one after another without end.
    return LinkOpen() && !Link()->CommandWaiting();
}

bool TQX7Panel::ParamsReadInSession() const
{
    const TQX7SettingsView *w = SettingsWindow();
    return w && w->PageFilled(TQX7SettingsView::pgParam);
}

void TQX7Panel::StartSession()
{
    // No tick runs while the session is set up: the first one finds the meter's
    // address, the cleared labels, the display text and the watchdog in place.
    TLinkPort *link = Link();
    if (link)
        link->SuspendPoll();
    const bool open = LinkOpen();
    if (open)
        MeterAddress = quint32(link->NetAddrValue());
    if (m_view)
        m_view->ShowPanel();
    VerST = {};
    ModelST = {};
    NumST = {};
    StaticText4 = {};
    // What the previous meter was asked for is not sent to this one.
    SetOperation(opIdle);
    m_identified = false;
    m_answeredIdentify = false;
    m_flagsRead = false;
    FPendingKeys.Clear();
    FSyncPending = false;
    NStartCounters.Tag = 0;
    m_paramWrites.clear();
    if (TQX7SettingsView *w = SettingsWindow())
        w->ClearPages();   // nothing of the previous meter goes to this one
    bool needList = !open;
    if (!open) {
        StaticText1.Caption = QStringLiteral("НУЖНА НАСТРОЙКА.");
    } else if (link->NetAddrValue() != 0) {
        StaticText1.Caption = ConnectingText();
    } else {
        StaticText1.Caption = QStringLiteral("ЗАДАЙТЕ НОМЕР QX");
        needList = true;
    }
    labelsChanged();
    if (open)
        Timer1->start();
    BindPollThread();
    if (link)
        link->ResumePoll();
    if (needList) {
        if (m_view)
            m_view->ShowDeviceList();
        else if (OnDeviceListWanted)
            OnDeviceListWanted();
    }
    if (open)
        ResumeForSession();
}

void TQX7Panel::Timer1Timer()
{
    Timer1->stop();
    if (StaticText1.Caption != ConnectingText())
        return;
    StaticText1.Caption = LinkErrorText();
    labelsChanged();
    common::ProcessMessages();
    if (m_view)
        m_view->ShowDeviceList();
    else if (OnDeviceListWanted)
        OnDeviceListWanted();
}

// ---- display and commands

void TQX7Panel::ShowDisplayLine(const QString &text, int n)
{
    StaticText1.Caption = text;
    QString mark = QStringLiteral(" ");
    if (n <= 16)
        for (int i = 1; i <= 16; ++i)
            mark += i == n ? QLatin1Char('_') : QLatin1Char(' ');
    StaticText4.Caption = mark;
    labelsChanged();
    common::ProcessMessages();
}

bool TQX7Panel::KeyPressed(int code)
{
    if (!LinkOpen())
        return false;
    FPendingKeys.Press(code);
    return true;
}

void TQX7Panel::SyncTimeCommand()
{
    if (LinkOpen())
        FSyncPending = true;
}

void TQX7Panel::StartCountersCommand()
{
    NStartCounters.Tag = 1;
}

void TQX7Panel::SetLufChecked(bool on)
{
    mnuLUFChecked = on;
    if (TQX7SettingsView *w = SettingsWindow())
        w->SetLufButton(on, mnuLUFEnabled);
    if (m_view)
        m_view->LufMenuChanged();
}

void TQX7Panel::SetOperation(int op)
{
    const int replaced = m_operation;
    m_operation = op;
    ++m_opSerial;
    // the tick's retries of this command are the same request to the meter
    m_opOrigin = TLinkPort::NewOrigin();
    // A page exchange that runs ends in its own tick; one still waiting for its tick
    // never runs now, and the window waits for it with its buttons off.
    if (op != replaced && (replaced == opReadPage || replaced == opWritePage) && !m_pageRunning)
        pageNotRun(replaced == opWritePage);
}

void TQX7Panel::pageNotRun(bool write)
{
    TQX7SettingsView *w = SettingsWindow();
    if (!w)
        return;
    w->SetLamp(TExchangeLamp::Red);
    w->SetStatusText(QStringLiteral("Ошибка обмена данных! Повторите операцию."));
    if (write)
        w->EndWrite();
    else
        w->EndRead();
}

void TQX7Panel::endOperation(int next)
{
    // A command given while the operation's exchanges ran stays pending: the end of
    // an older operation never replaces it.
    if (m_opSerial == m_tickSerial)
        m_operation = next;
}

void TQX7Panel::ModelDialogOpened()
{
    // This opening's controls wait for this opening's read: an answer to a read of
    // an earlier opening, still on its way, does not enable them.
    ModelSetEnabled = false;
    ++m_opSerial;
    modelDialogChanged();
}

void TQX7Panel::ReadModelCommand()
{
    ModelSetEnabled = false;
    modelDialogChanged();
    SetOperation(opReadModel);
}

void TQX7Panel::WriteModelCommand()
{
    m_modelToWrite = List1Index;
    SetOperation(opWriteModel);
}

void TQX7Panel::CloseModelDialog()
{
    SetOperation(opIdle);
}

// ---- the poll step

void TQX7Panel::TimerWorkTimer(QObject *Sender)
{
    Q_UNUSED(Sender);
    if (FPollBusy)
        return;
    const TBusy busy(FPollBusy);
    if (!LinkOpen())
        return;
    if (NStartCounters.Tag == 1) {
        // cleared before it goes: a count start chosen while this one is on its way
        // goes out with the next tick
        NStartCounters.Tag = 0;
        SendCommand(CommandBlock({cmdStartCount}), TLinkPort::NewOrigin());
        return;
    }
    if (FSyncPending) {
        FSyncPending = false;
        SyncMeterTime();
        return;
    }
    if (!m_paramWrites.isEmpty()) {
        // A one-parameter write asked for since the last tick. It is no pending
        // operation: the command waiting in the slot is served by the next tick.
        m_paramToWrite = m_paramWrites.takeFirst();
        FModel->WriteIndex = 2;
        QX71ReadWrite(FModel.get());
        m_paramToWrite = -1;
        return;
    }
    // The settings window's and the model dialog's operations need the meter
    // identified (its kind, model and shunting flag decide what they read and
    // write): a session's first ticks identify it before they serve them.
    if (m_operation != opIdle) {
        if (!m_identified) {
            common::ProcessMessages();
            identification();
            if (!m_identified)
                return;   // the operation waits for the next tick
        }
        if (m_operation == opReadPage || m_operation == opWritePage)
            flagsForPages();
    }
    // The tick serves the operation pending now (a command given while the meter was
    // identified included); one given from here on outlives the operation's end.
    m_tickSerial = m_opSerial;
    switch (m_operation) {
    case opIdle: idle(); break;
    case opMonitor: monitoring(); break;
    case opReadPage: readPage(false); break;
    case opWritePage: readPage(true); break;
    case opReadModel: readModel(); break;
    case opWriteModel: writeModel(); break;
    case opPrepareRun: prepareRun(); break;
    case opReadResults: readResults(); break;
    default: break;
    }
}

void TQX7Panel::identification()
{
    if (VerST.Caption.isEmpty())
        version();
    // The model list depends on the meter kind, so the meter is identified once
    // its version is known.
    if (ModelST.Caption.isEmpty() && !VerST.Caption.isEmpty())
        identify();
    m_identified = !VerST.Caption.isEmpty() && m_answeredIdentify;
}

void TQX7Panel::flagsForPages()
{
    // The shunting flag decides the calibration table's Shs values: a page
    // operation asks for it once more when the identification did not get it.
    if (!m_flagsRead && linkUsable() && sendBlock({cmdReadParam, 28, 1})) {
        FModel->SetFLAG_P(at(5));
        m_flagsRead = true;
    }
}

void TQX7Panel::idle()
{
    common::ProcessMessages();
    identification();
    common::ProcessMessages();
    if (ScreenMonitor && ScreenMonitor())
        displayAndKey(false);
}

void TQX7Panel::version()
{
    if (!sendBlock({cmdVersion}) || at(EchoOffset) != cmdVersion)
        return;
    QString v = QString::fromLatin1(answer().mid(5, 5));
    VerST.Tag = at(11) == 0x4B ? 1 : 2;
    if (ConsoleState::Settings().extendver && SendRequest(ExtVersionBlock())) {
        for (int pos = 27; pos <= 31; ++pos) {
            const char c = char(at(pos));
            if (!((c >= '0' && c <= '9') || c == '.'))
                break;
            v += QLatin1Char(c);
            if (pos == 29 && c == '2')
                break;
        }
    }
    FModel->SetVersion(v);
    VerST.Caption = QStringLiteral("v") + FModel->Version();
    labelsChanged();
}

void TQX7Panel::identify()
{
    if (!sendBlock({cmdIdentify}))
        return;
    m_answeredIdentify = true;
    StaticText1.Caption = QStringLiteral("ПОДКЛЮЧЕНИЕ..");
    NumST.Caption = QStringLiteral("№") + common::Format(QStringLiteral("%.2x"), {qint64(AnswerU32(answer(), NumberOffset))});
    const int b = at(9);
    if (VerST.Tag == 1) {
        List1Index = List1IndexOfByte(b);
        mnuLUFEnabled = List1Index > 0;
        ModelST.Caption = List1Index >= 0 ? ModelList1().at(List1Index) : QString();
    } else {
        List2Index = b < ModelList2().size() ? b : -1;
        mnuLUFEnabled = false;
        ModelST.Caption = List2Index >= 0 ? ModelList2().at(List2Index) : QString();
    }
    labelsChanged();
    modelDialogChanged();
    if (m_view)
        m_view->LufMenuChanged();
    m_flagsRead = false;
    if (sendBlock({cmdReadParam, 28, 1})) {
        FModel->SetFLAG_P(at(5));
        m_flagsRead = true;
    }
}

void TQX7Panel::displayAndKey(bool keyOnlyWhenSent)
{
    common::ProcessMessages();
    // One key a tick, the first pressed first; the display waits behind the keys.
    if (!FPendingKeys.IsEmpty()) {
        // the meter takes a key each time it comes: a retry of the press is the same request;
        // one that went out and got no answer is not pressed again
        const quint64 origin = FPendingKeys.FirstOrigin();
        const bool sent = SendCommand(KeyBlock(quint8(FPendingKeys.First())), origin);
        if (sent || !keyOnlyWhenSent || (Link() && Link()->OriginSent(origin)))
            FPendingKeys.TakeFirst();
        if (!FPendingKeys.IsEmpty())
            return;
    }
    common::ProcessMessages();
    if (sendBlock({cmdDisplay})) {
        FModel->DisplayCursorPos = at(22);
        FModel->SetDisplay(answer().mid(5, 16));
        ShowDisplayLine(FModel->Display(), FModel->DisplayCursorPos);
    }
}

void TQX7Panel::monitoring()
{
    TQX7SettingsView *w = SettingsWindow();
    if (!w)
        return;
    const int page = w->ActivePage();
    if (page == TQX7SettingsView::pgMonTable) {
        if (sendBlock({cmdMonitor})) {
            static const struct { int k; const char *format; } columns[] = {
                {1, "%8.2f"}, {2, "%8.2f"}, {4, "        %5.1f"}, {5, "  %5.1f"}, {6, "        %5.1f\t"},
                {8, "%8.2f"}, {9, "       %8.2f"}, {11, "%9.5f"}, {14, "        %8.1f"}};
            QString line;
            for (int k = 1; k <= 16; ++k)
                w->SetChannelRow(k, k);
            for (const auto &c : columns)
                line += fmt(c.format, double(AnswerSingle(answer(), 5 + 4 * (c.k - 1)))) + QLatin1Char('\t');
            w->AddMonitorLine(line);
        }
    } else if (page != TQX7SettingsView::pgADC) {
        if (w->NeedReadLimits()) {
            displayAndKey(true);
        } else {
            if (sendBlock({cmdMonitor}))
                for (int k = 1; k <= 16; ++k) {
                    w->SetChannelRow(k, k);
                    w->UpdateMonitorValue(k, double(AnswerSingle(answer(), 5 + 4 * (k - 1))));
                }
            if (sendBlock({cmdState})) {
                // state word 1 with its bit 16 from byte 13
                w->UpdateMonitorValue(17, double(AnswerU16(answer(), 6) | (quint32(at(13) & 1) << 16)));
                w->UpdateMonitorValue(18, double(AnswerU32(answer(), 9)));
            }
            if (w->TrendAxisAutomatic())
                w->TrimTrend();
            else if (NowInDays() > w->TrendAxisMaximum())
                w->SetTrendAxisAutomatic();
        }
    }
    if (page == TQX7SettingsView::pgADC) {
        if (w->AdcCode(13) == 2 && sendBlock({cmdState}))
            w->SetAdcCode(13, (AnswerU16(answer(), 6) >> 13) & 1);
        if (sendBlock({cmdAdcCodes})) {
            for (int i = 1; i <= 12; ++i)
                w->SetAdcCode(i, (at(5 + 2 * (i - 1)) << 8) | at(6 + 2 * (i - 1)));
            w->SetAdcCode(0, at(29));
            w->AddAdcLine();
        }
    }
}

void TQX7Panel::readPage(bool write)
{
    TQX7SettingsView *w = SettingsWindow();
    const int op = m_operation;
    m_pageRunning = true;
    if (w && (write ? bool(w->OnWriteRequest) : bool(w->OnReadRequest))) {
        w->SetLamp(TExchangeLamp::Yellow);
        w->SetStatusText(write ? QStringLiteral("Идет запись данных в прибор")
                               : QStringLiteral("Идет чтение данных из прибора"));
        if (write)
            w->OnWriteRequest(w);
        else
            w->OnReadRequest(w);
    }
    // The exchange sets the next operation; one that did not run leaves none pending.
    if (m_operation == op)
        endOperation(opIdle);
    m_pageRunning = false;
    if (w) {
        // A window closed while its exchange ran says how it ended when it opens again.
        if (!w->IsShown()) {
            w->SetLamp(FModel->IO_Ok() ? TExchangeLamp::Green : TExchangeLamp::Red);
            w->SetStatusText(FModel->IO_Ok() ? QStringLiteral("Обмен данными завершен")
                                             : QStringLiteral("Ошибка обмена данных! Повторите операцию."));
        }
        if (write)
            w->EndWrite();
        else
            w->EndRead();
    }
}

void TQX7Panel::readModel()
{
    const TSureAnswers sure(Link());
    // a model byte that may be another parameter's is asked again at the next tick
    if (!sendBlock({cmdReadParam, 0, 1}) || !sure.Sure())
        return;
    if (m_opSerial != m_tickSerial)
        return;   // the dialog was closed or opened again meanwhile: its own read follows
    List1Index = List1IndexOfByte(at(5));
    ModelSetEnabled = true;
    modelDialogChanged();
    endOperation(opIdle);
}

void TQX7Panel::writeModel()
{
    endOperation(opIdle);
    const int pick = m_modelToWrite;
    const TSureAnswers sure(Link());
    const bool sent =
        pick >= 0 && SendCommand(CommandBlock({cmdWriteParam, 0, 1, quint8(ByteOfList1Index(pick))}), m_opOrigin)
        && sure.Sure();
    if (sent) {
        dlg::MessageDlg(QStringLiteral("Модель была изменена!"), dlg::mtInformation, dlg::mbOK);
        ModelST.Caption.clear();
        labelsChanged();
    } else {
        dlg::MessageDlg(QStringLiteral("Модель не удалось изменить!"), dlg::mtError, dlg::mbOK);
    }
}

void TQX7Panel::prepareRun()
{
    TQX7SettingsView *w = SettingsWindow();
    if (!w)
        return;
    w->SetLamp(TExchangeLamp::Yellow);
    w->SetStatusText(QStringLiteral("Подготавливаем прибор к измерению"));
    if (SendCommand(CommandBlock({cmdPrepareRun}), m_opOrigin)) {
        w->SelectOperation(1);
        endOperation(opIdle);
        FModel->SetIO_Ok(true);
    }
    w->EndWrite();
}

void TQX7Panel::readResults()
{
    TQX7SettingsView *w = SettingsWindow();
    if (!w)
        return;
    w->SetLamp(TExchangeLamp::Yellow);
    w->SetStatusText(QStringLiteral("Чтение накопленных значений"));
    if (sendBlock({cmdResults})) {
        const int c = AnswerU16(answer(), 68);
        double v[15];
        for (int j = 0; j < 15; ++j)
            v[j] = double(AnswerSingle(answer(), 5 + 4 * j));
        if (c > 0) {
            const double h = v[14] / 3600;
            w->ClearResults();
            w->SetRunValues(v[14], v[0] / c, v[2] / c, v[12] / c);
            w->SelectOperation(2);
            const struct { const char *format; double value; } lines[] = {
                {"Q  = %8.6f ГКал", v[1] / c * h}, {"V1 = %8.6f м3", v[2] / c * h}, {"M1 = %8.6f т", v[3] / c * h},
                {"V2 = %8.6f м3", v[4] / c * h},   {"M2 = %8.6f т", v[5] / c * h},  {"t1k= %6.2f °C", v[6] / c},
                {"t2k= %6.2f °C", v[7] / c},       {"txk= %6.2f °C", v[8] / c},     {"txп= %6.2f °C", v[9] / c},
                {"t2п= %6.2f °C", v[10] / c},      {"Gi = %8.6f у.е.", v[0] / c},  {"Giп= %8.6f у.е.", v[11] / c},
                {"T  = %8.6f сек.", v[14]}};
            for (const auto &l : lines)
                w->AddResultLine(fmt(l.format, l.value));
        } else {
            dlg::MessageDlg(QStringLiteral("Измерения не производились!"), dlg::mtError, dlg::mbOK);
        }
        endOperation(opIdle);
        FModel->SetIO_Ok(true);
    }
    w->EndWrite();
}

// ---- the page exchange

void TQX7Panel::readWriteRequested(TQX7Y *model)
{
    const bool oneParameter = model->WriteIndex == 2 && model->ReadIndex() == 0;
    if (!oneParameter) {
        QX71ReadWrite(model);   // a page exchange, inside the tick that asked for it
        return;
    }
    // The one-parameter write comes from the settings window, outside any tick: the
    // next tick serves it under its guard, so it never runs into another exchange.
    // Each parameter confirmed meanwhile goes once, with the text it shows then.
    TQX7SettingsView *w = model->SettingsWindow();
    if (w && !m_paramWrites.contains(w->FWriteParamNo))
        m_paramWrites << w->FWriteParamNo;
}

void TQX7Panel::beginProgress(TQX7SettingsView *w, int max, const QString &text)
{
    w->SetProgress(0);
    w->SetProgressVisible(true);
    w->SetProgressMax(max);
    w->SetInformationText(text);
}

void TQX7Panel::step(TQX7SettingsView *w)
{
    w->SetProgress(w->Progress() + 1);
}

void TQX7Panel::QX71ReadWrite(TQX7Y *Sender)
{
    TQX7Y *m = Sender ? Sender : FModel.get();
    FAbort = false;
    TQX7SettingsView *w = m->SettingsWindow();
    if (w) {
        switch (m->ReadIndex()) {
        case 1: readState(w); break;
        case TQX7Y::ReadTableIndex: readTable(w); break;
        case 3: readParams(w); break;
        case 4: readLimits(w); break;
        default: break;
        }
        switch (m->WriteIndex) {
        case 2: writeParam(w, m_paramToWrite); break;
        case 3: writeTable(w); break;
        case 4: writeParams(w); break;
        default: break;
        }
        w->SetProgressVisible(false);
    }
    m->SetReadIndex(0);
    m->WriteIndex = 0;
}

bool TQX7Panel::readState(TQX7SettingsView *)
{
    const TSureAnswers sure(Link());
    const bool ok = sendBlock({cmdState}) && sure.Sure();
    if (ok) {
        const QByteArray a = answer();
        FModel->SetIO_Ok(true);
        FModel->SetCalcMode(at(5));
        FModel->SetStateWord1((quint32(at(13) & 1) << 16) | AnswerU16(a, 6));
        FModel->SetCurMode(at(8));
        FModel->SetStateWord2(AnswerU32(a, 9));
    } else {
        FModel->SetIO_Ok(false);
    }
    endOperation(opIdle);
    return ok;
}

bool TQX7Panel::readTable(TQX7SettingsView *w)
{
    const TSureAnswers sure(Link());
    beginProgress(w, FModel->CountOfTable() + 1, QStringLiteral("Чтение градуировочной таблицы"));
    bool ok = sendBlock({cmdReadPointCount});
    if (ok)
        FModel->SetCountOfTable(at(5));
    step(w);
    int i = 0;
    if (ok) {
        while (i < FModel->CountOfTable() && w->ProgressVisible() && linkUsable() && !sure.Doubted()) {
            step(w);
            if (SendRequest(ReadPointBlock(quint8(i))) && !sure.Doubted()) {
                const QByteArray &a = answer();
                FModel->SetIndexOfTable(i);
                FModel->SetCurValue(AnswerSingle(a, 6));
                FModel->SetAbsValue(AnswerSingle(a, 10));
                FModel->SetShsValue(AnswerSingle(a, 14));
                ++i;
            }
            if (FAbort)
                break;
        }
        ok = i >= FModel->CountOfTable();
    }
    if ((ok && !sure.Sure()) || sure.Doubted()) {
        ok = false;
        w->ClearPage(TQX7SettingsView::pgGrade);
    }
    if (ok) {
        FModel->ShowTables();
        w->SetPageFilled(TQX7SettingsView::pgGrade, true);
    }
    FModel->SetIO_Ok(ok);
    endOperation(opIdle);
    return ok;
}

bool TQX7Panel::readParams(TQX7SettingsView *w)
{
    const TSureAnswers sure(Link());
    beginProgress(w, w->GaugeMaxValue(), QStringLiteral("Считывание параметров"));
    int i = 0;
    // A parameter whose read failed is asked again, but not once an answer came that the
    // link could not place (a meter later than it can follow): the page fails, cleared.
    while (w->ProgressVisible() && !ConnectFrm::ApplicationTerminated() && linkUsable() && !sure.Doubted()) {
        step(w);
        if (SendRequest(ReadParamBlock(quint8(i))) && !sure.Doubted()) {
            const QByteArray raw = answer().mid(5, QX7Params::IsByte(i) ? 1 : 4);
            FModel->SetEEPR_Index(i);
            FModel->SetEEPR_Value(QX7Params::ValueOfRaw(i, raw));
            w->Params.SetRead(i, raw, w->GetParameterText(i));
            ++i;
        }
        if (FAbort || i > LastReadParam)
            break;
    }
    bool ok = i > LastReadParam;
    if ((ok && !sure.Sure()) || sure.Doubted()) {
        ok = false;
        w->ClearPage(TQX7SettingsView::pgParam);
    }
    w->RepaintParameters();
    if (ok)
        w->SetPageFilled(TQX7SettingsView::pgParam, true);
    FModel->SetIO_Ok(ok);
    w->UpdateWriteButton();
    endOperation(opIdle);
    return ok;
}

bool TQX7Panel::readLimits(TQX7SettingsView *w)
{
    constexpr int kMax = 18;
    const TSureAnswers sure(Link());
    beginProgress(w, kMax, QStringLiteral("Идет считывание уставок с прибора..."));
    w->ResetMonitoring();
    for (int k = 1; k <= 16 && w->ProgressVisible(); ++k) {
        if (UpperLimitParam(k) == 0)
            continue;
        float limits[2] = {QX7Y::NoLimit, QX7Y::NoLimit};
        bool have[2] = {false, false};
        for (int which = 0; which < 2; ++which) {
            const int p = which == 0 ? LowerLimitParam(k) : UpperLimitParam(k);
            if (p != 0) {
                if (!SendRequest(ReadParamBlock(quint8(p))))
                    break;   // the channel's other limit is not asked
                limits[which] = AnswerSingle(answer(), 5);
            }
            have[which] = true;
            w->SetChannelLimit(k, which == 1, limits[which]);
            step(w);
        }
        if (have[0] && limits[0] != QX7Y::NoLimit)
            w->SetMonitorCell(2, k, fmt("%7.2f", double(limits[0])));
        if (have[1])
            w->SetMonitorCell(3, k, fmt("%7.2f", double(limits[1])));
        if (FAbort)
            break;
    }
    if (sendBlock({cmdMonitor})) {
        for (int k = 1; k <= 16; ++k) {
            w->SetChannelRow(k, k);
            w->UpdateMonitorValue(k, double(AnswerSingle(answer(), 5 + 4 * (k - 1))));
        }
        step(w);
    }
    if (sendBlock({cmdState})) {
        w->UpdateMonitorValue(17, double(AnswerU16(answer(), 6) | (quint32(at(13) & 1) << 16)));
        w->UpdateMonitorValue(18, double(AnswerU32(answer(), 9)));
        step(w);
    }
    if (!sure.Sure()) {
        // limits that may be other parameters' are not shown or watched
        w->ResetMonitoring();
        FModel->SetIO_Ok(false);
        endOperation(opIdle);
        return false;
    }
    w->SetProgress(kMax);
    w->SetMonGraphTabVisible(true);
    FModel->SetIO_Ok(true);
    endOperation(FAbort ? opIdle : opMonitor);
    return true;
}

bool TQX7Panel::byteParamsInRange(const QList<int> &params)
{
    for (int n : params) {
        FModel->SetEEPR_Index(n);
        const double v = double(float(FModel->EEPR_Value()));
        const double r = std::nearbyint(v);
        if (r < 0 || r > 255) {
            dlg::MessageDlg(common::Format(QStringLiteral("Значение параметра %d (%s) вне пределов 0..255.\r\n"
                                                          "Параметр не записан."),
                                           {n, common::FloatToStr(v)}),
                            dlg::mtError, dlg::mbOK);
            return false;
        }
    }
    return true;
}

QByteArray TQX7Panel::paramBytes(TQX7SettingsView *w, int n)
{
    // A parameter the user left alone goes back with the bytes the meter gave, never
    // through its rounded text.
    const QString text = w->GetParameterText(n);
    if (text.isEmpty())
        return QByteArray();
    const QByteArray raw = w->Params.RawFor(n, text);
    if (!raw.isEmpty())
        return raw;
    double v = 0;
    if (QX7Params::CheckEdit(n, text, &v) != QX7Params::TEditCheck::Ok)
        return QByteArray();
    return QX7Params::RawOfValue(n, v);
}

bool TQX7Panel::writeParam(TQX7SettingsView *w, int n)
{
    FModel->SetEEPR_Index(n);
    bool ok = n >= 0 && n <= QX7Params::LastParam && (n >= 32 || byteParamsInRange({n}));
    if (ok) {
        FModel->SetEEPR_Index(n);
        const QByteArray raw = paramBytes(w, n);
        const TSureAnswers sure(Link());
        ok = !raw.isEmpty() && SendCommand(WriteParamRawBlock(quint8(n), raw), TLinkPort::NewOrigin())
             && sure.Sure();
    }
    // the operation pending meanwhile is no part of this write: it stays for its tick
    FModel->SetIO_Ok(ok);
    return ok;
}

bool TQX7Panel::writeTable(TQX7SettingsView *w)
{
    FModel->SetCountOfTable(w->PointCount());
    const TSureAnswers sure(Link());
    beginProgress(w, FModel->CountOfTable() + 1, QStringLiteral("Запись градуировочной таблицы"));
    bool ok = SendCommand(WritePointCountBlock(quint8(FModel->CountOfTable())), TLinkPort::NewOrigin());
    if (ok)
        step(w);
    int i = 0;
    int originFor = -1;   // the point the origin is of
    quint64 origin = 0;
    if (ok) {
        bool shsOk = true;
        while (i < FModel->CountOfTable() && w->ProgressVisible() && !ConnectFrm::ApplicationTerminated()
               && linkUsable()) {
            FModel->SetIndexOfTable(i);
            step(w);
            // a point asked again is the same write to the meter
            if (originFor != i) {
                originFor = i;
                origin = TLinkPort::NewOrigin();
            }
            if (SendCommand(WritePointBlock(quint8(i), FModel->CurValue(), FModel->AbsValue()), origin)) {
                if (FModel->SHS_Active()
                    && !SendCommand(WriteShsBlock(quint8(i), FModel->ShsValue()), TLinkPort::NewOrigin()))
                    shsOk = false;
                ++i;
            }
            if (FAbort)
                break;
        }
        ok = i >= FModel->CountOfTable() && shsOk && sure.Sure();
    }
    FModel->SetIO_Ok(ok);
    endOperation(opIdle);
    return ok;
}

bool TQX7Panel::writeParams(TQX7SettingsView *w)
{
    // Only what this session read from the meter or loaded from a file goes back.
    bool ok = w->PageFilled(TQX7SettingsView::pgParam);
    if (ok) {
        QList<int> bytes;
        for (int n = 0; n < 32; ++n)
            if (!HiddenParam(n))
                bytes << n;
        ok = byteParamsInRange(bytes);
    }
    int i = 0;
    const TSureAnswers sure(Link());
    if (ok) {
        beginProgress(w, w->GaugeMaxValue(), QStringLiteral("Загрузка параметров"));
        int originFor = -1;   // the parameter the origin is of
        quint64 origin = 0;
        while (w->ProgressVisible() && !ConnectFrm::ApplicationTerminated() && linkUsable()) {
            common::ProcessMessages();
            if (HiddenParam(i))
                i = 26;   // no place in the window: nothing to send
            step(w);
            FModel->SetEEPR_Index(i);
            const bool single = i >= 32;   // the stop request counts from the floats on
            const QByteArray raw = paramBytes(w, i);
            // a parameter asked again is the same write to the meter
            if (originFor != i) {
                originFor = i;
                origin = TLinkPort::NewOrigin();
            }
            if (raw.isEmpty() || SendCommand(WriteParamRawBlock(quint8(i), raw), origin))
                ++i;   // a parameter without a value is never sent
            if (single && FAbort)
                break;
            if (i >= WriteParamEnd)
                break;
        }
        ok = i >= WriteParamEnd && sure.Sure();
    }
    FModel->SetIO_Ok(ok);
    endOperation(opIdle);
    return ok;
}
