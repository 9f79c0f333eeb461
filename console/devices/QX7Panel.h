#pragma once
// The QX-7 front panel without its window: the labels and display it shows, the
// pending keys, clock broadcast, count start and operation, the poll step that
// serves them on the poll thread's pacing, the page exchange between the meter and
// the device model, and the link watchdog. The window (TQX7_Form) shows this state
// and forwards its keys and menu commands here.
#include "console/devices/PendingKeys.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/devices/QX7Y.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTimer;
class QWidget;
class TQX7SettingsView;

// A label of the window: its text and its Tag.
struct TLabelState
{
    QString Caption;
    int Tag = 0;
};

// What the panel needs of its window.
class TQX7PanelView
{
public:
    virtual ~TQX7PanelView() = default;
    virtual QWidget *PanelWidget() = 0;
    virtual void ShowPanel() = 0;
    // The labels (VerST, ModelST, NumST, StaticText1, StaticText4) changed.
    virtual void LabelsChanged() = 0;
    // The ЛУФ menu item's tick or enabled state changed.
    virtual void LufMenuChanged() = 0;
    // The model dialog's lists or its "Установить" changed.
    virtual void ModelDialogChanged() = 0;
    virtual void ShowDeviceList() = 0;
};

namespace QX7Panel {

// Pending operations (the picture's Tag).
enum TOperation {
    opIdle = 0, opMonitor = 1, opReadPage = 2, opWritePage = 3, opReadModel = 4, opWriteModel = 5,
    opPrepareRun = 6, opReadResults = 7
};
// Model lists of the change-model dialog: QX-7 calculators and DR-7 flow meters.
const QStringList &ModelList1();
const QStringList &ModelList2();
// List 1 index of a model byte (-1 when none) and the byte of a list 1 index.
int List1IndexOfByte(int b);
int ByteOfList1Index(int i);
// Lower and upper limit parameter numbers of monitor channel k (1..16), 0 = none.
int LowerLimitParam(int k);
int UpperLimitParam(int k);
// Parameters without a place in the settings window; the write of all skips them.
constexpr bool HiddenParam(int n) { return n >= 7 && n <= 25; }
constexpr int LastReadParam = 117;    // Read 3 asks 0..117
constexpr int WriteParamEnd = 117;    // the write of all sends 0..116
// Texts the display shows while the link is being set up or has failed.
QString ConnectingText();   // "ПОДКЛЮЧЕНИЕ...."
QString LinkErrorText();    // " ОШИБКА СВЯЗИ  "
// The moment now as a date-time in days (the charts' time axis), from the clock.
double NowInDays();
// The clock NowInDays reads (the trend's points, its width, the poll's axis test);
// ResetClock returns to the system's.
void SetClock(std::function<QDateTime()> clock);
void ResetClock();

} // namespace QX7Panel

class TQX7Panel : public TQX7Device
{
public:
    explicit TQX7Panel(TLinkPort *link = nullptr, TQX7PanelView *view = nullptr);
    ~TQX7Panel() override;

    TQX7Y *Model() const { return FModel.get(); }
    TQX7SettingsView *SettingsWindow() const { return FModel->SettingsWindow(); }

    // ---- the window's state
    TLabelState VerST;          // "v" + version; Tag: 1 QX-7 calculator, 2 DR-7, 0 not read
    TLabelState ModelST;
    TLabelState NumST;
    TLabelState StaticText1;    // display text or state text
    TLabelState StaticText4;    // cursor line
    TLabelState NStartCounters; // Tag 1: a count start is pending
    bool FSyncPending = false;
    int FPollBusy = 0;
    TPendingKeys FPendingKeys;  // front-panel keys waiting to be sent, in the order pressed
    bool FAbort = false;
    // The ЛУФ frame mode (mnuLUF's tick) and whether the menu offers it.
    bool mnuLUFChecked = false;
    bool mnuLUFEnabled = false;
    // The change-model dialog's lists: selection (-1 none) and whether "Установить"
    // and list 1 take input.
    int List1Index = 0;
    int List2Index = -1;
    bool ModelSetEnabled = false;
    // The parameter page holds this session's parameters (a completed read or a file).
    bool ParamsReadInSession() const;

    // The terminal's "(экран и клавиатура)": the idle step also mirrors display and keys.
    std::function<bool()> ScreenMonitor;

    // ---- link watchdog: 10 s after a session starts
    QTimer *Timer1 = nullptr;   // 10 s: the link watchdog
    void Timer1Timer();

    // ---- the device-window contract
    void StartSession() override;
    bool Serves(int modelIndex) const override;
    QWidget *Window() override;
    void ShowDisplayText(const QString &text) override;
    bool LufMode() const override { return mnuLUFChecked; }

    // ---- display
    void ShowDisplayLine(const QString &text, int n);

    // ---- commands of the window (they only set what the next tick serves)
    // A front-panel key, sent behind the keys pressed before it; only while the
    // link is open.
    bool KeyPressed(int code);
    void SyncTimeCommand();        // "Синхронизация времени"
    void StartCountersCommand();   // "Запуск счета"
    void SetLufChecked(bool on);   // "ЛУФ"
    // A command's pending operation (the picture's Tag of the window): the next
    // tick serves it. An operation that ends sets the next one only when no command
    // set one while it ran. A page exchange of the settings window that is replaced
    // before it ran (the window closed, a new session) ends in the window: its
    // status says the exchange did not take place and its buttons come back.
    void SetOperation(int op);
    int Operation() const { return m_operation; }
    // The change-model dialog: opened (its controls wait for its own read), read the
    // model byte, write list 1's model as it stands now, closed.
    void ModelDialogOpened();
    void ReadModelCommand();
    void WriteModelCommand();
    void CloseModelDialog();

    // ---- poll step and exchange
    void TimerWorkTimer(QObject *Sender) override;
    void QX71ReadWrite(TQX7Y *Sender);

protected:
    void ShowErrLab(bool visible) override;

private:
    void labelsChanged();
    void modelDialogChanged();
    bool linkUsable() const;
    bool sendBlock(std::initializer_list<quint8> bytes) { return SendRequest(QX7_Frm::CommandBlock(bytes)); }
    const QByteArray &answer() const;
    quint8 at(int i) const;
    void readWriteRequested(TQX7Y *model);
    // operations of the tick
    void endOperation(int next);
    // Version and identification (with the shunting flag), each while not known yet.
    void identification();
    void flagsForPages();
    void idle();
    void version();
    void identify();
    void displayAndKey(bool keyOnlyWhenSent);
    void monitoring();
    void readPage(bool write);
    // A page exchange replaced before its tick came: the window hears it did not run.
    void pageNotRun(bool write);
    void readModel();
    void writeModel();
    void prepareRun();
    void readResults();
    // the exchange's parts
    bool readState(TQX7SettingsView *w);
    bool readTable(TQX7SettingsView *w);
    bool readParams(TQX7SettingsView *w);
    bool readLimits(TQX7SettingsView *w);
    bool writeParam(TQX7SettingsView *w, int n);
    bool writeTable(TQX7SettingsView *w);
    bool writeParams(TQX7SettingsView *w);
    void beginProgress(TQX7SettingsView *w, int max, const QString &text);
    void step(TQX7SettingsView *w);
    bool byteParamsInRange(const QList<int> &params);
    // The bytes the write of parameter n carries; empty: nothing to send.
    QByteArray paramBytes(TQX7SettingsView *w, int n);

    TQX7PanelView *m_view;
    std::unique_ptr<TQX7Y> FModel;
    int m_operation = QX7Panel::opIdle;   // the pending operation
    // Parameters confirmed for the one-parameter write and not yet sent, in the order
    // edited; each goes with a tick of its own, before the pending operation.
    QList<int> m_paramWrites;
    int m_paramToWrite = -1;     // the one the running write sends
    bool m_pageRunning = false;  // a page exchange's tick is under way
    int m_opSerial = 0;          // commands that set an operation so far
    quint64 m_opOrigin = 0;      // the pending operation's origin (TLinkPort::SetOrigin)
    int m_tickSerial = 0;        // m_opSerial when the tick under way began
    bool m_answeredIdentify = false;   // this session's meter answered 00
    bool m_flagsRead = false;    // its FLAGS_P (parameter 28) came
    bool m_identified = false;   // version, identification and flags are in
    int m_modelToWrite = -1;     // list 1 index "Установить" was given with
};
