/*
 * Edits the connection settings of a metering device and carries its requests over a serial port,
 * a TCP socket or a broker socket, one transaction at a time. Exchange sends FRequest and calls
 * WaitAnswer, which runs short event loops while received() gathers bytes, until the device window
 * accepts the answer or the countdown runs out. A poll thread does no work of its own: it posts
 * each step to the thread the window lives in and waits for it. Device windows, the modem and the
 * hooks in Peers() are registered from outside, and a hook that is not set is passed over or
 * replaced by a default.
 */
#include "console/ConnectFrm.h"

#include "common/Checksums.h"
#include "common/forms/Dialogs.h"
#include "common/SerialPorts.h"
#include "common/SysUtils.h"
#include "console/HexEdits.h"
#include "console/KorvexIni.h"
#include "console/QX7_Frm_Proto.h"
#include "console/StartFrm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

TConnectForm *ConnectForm = nullptr;

namespace ConnectFrm {

namespace {

// Atomic because the poll thread reads it while the application's thread sets it.
std::atomic<bool> g_terminated{false};
// Indexed by familySlot(). The pointers are not owned: whoever registers a window takes it out
// again before deleting it, as ~TConnectForm does with its default one.
TDeviceWindow *g_windows[3] = {nullptr, nullptr, nullptr};
TModemLink *g_modem = nullptr;

const QStringList kSerialRates = {
    QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
    QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("56000"),
    QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("256000")};
// The position in this list, not the text, goes to the broker as the rate byte (9600 is sent as
// 2), so the order is part of the protocol.
const QStringList kNodxRates = {
    QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200"),
    QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("256000")};

// Marks the program as ending as soon as it is asked to quit. Once quit() has run,
// nested event loops return at once without delivering events or timer ticks, so a
// wait that only watched its countdown would spin for ever.
class QuitWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event is only noted; returning false below lets the application handle it as usual.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            g_terminated = true;
        return false;
    }
};

void watchQuit()
{
    // The watch is a child of the application and dies with it. QPointer then turns null, so a
    // later application object gets a watch of its own, while repeated calls under one application
    // add nothing.
    static QPointer<QuitWatch> watch;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || watch)
        return;
    watch = new QuitWatch(app);
    app->installEventFilter(watch);
    QObject::connect(app, &QCoreApplication::aboutToQuit, watch, [] { g_terminated = true; });
}

int familySlot(TDeviceFamily f)
{
    switch (f) {
    case TDeviceFamily::QX7: return 0;
    case TDeviceFamily::QX7M: return 1;
    case TDeviceFamily::Another: return 2;
    }
    return 2;
}

} // namespace

// The position in the list is the model index used throughout: DeviceFamilyOf and cbModelExtChange
// test bare numbers (9 is QX-7M, 25 is QX-7M(погр)), and the short combo box takes the first
// ShortModelCount names. A name put in the middle would shift the models after it into other
// families.
const QStringList &ModelNames()
{
    static const QStringList names = {
        QStringLiteral("QX-7-1"), QStringLiteral("QX-7-2"), QStringLiteral("QX-7-3"),
        QStringLiteral("QX-7-4"), QStringLiteral("QX-7-5"), QStringLiteral("QX-7-6"),
        QStringLiteral("QX-7-6И"), QStringLiteral("DR-7"), QStringLiteral("QX-9"),
        QStringLiteral("QX-7M"), QStringLiteral("ВИСТ"), QStringLiteral("ТСК7"),
        QStringLiteral("SA-94/3"), QStringLiteral("ТЭМ-106"), QStringLiteral("Практика"),
        QStringLiteral("УВП-280"), QStringLiteral("ТСРВ-22"), QStringLiteral("ТСРВ-23"),
        QStringLiteral("Меркурий 200"), QStringLiteral("Меркурий 230"), QStringLiteral("ВКГ-3"),
        QStringLiteral("SA-94/1"), QStringLiteral("SA-94/2"), QStringLiteral("SA-94/2M"),
        QStringLiteral("ВЖ-4"), QStringLiteral("QX-7M(погр)"), QStringLiteral("NP542.24T"),
        QStringLiteral("NP545.24T"), QStringLiteral("NP515.23D"), QStringLiteral("EK270"),
        QStringLiteral("ИМ2300"), QStringLiteral("ТЭМ104"), QStringLiteral("ВИСТм"),
        QStringLiteral("СЕ303"), QStringLiteral("МКТС"), QStringLiteral("ТСРВ-031"),
        QStringLiteral("ТСРВ-033"), QStringLiteral("ТСРВ-034"), QStringLiteral("СПТ-943"),
        QStringLiteral("РТ2"), QStringLiteral("РТ2М"), QStringLiteral("NODX5"),
        QStringLiteral("NODX5.3")};
    return names;
}

QString ModelName(int modelIndex)
{
    return (modelIndex >= 0 && modelIndex < ModelNames().size()) ? ModelNames().at(modelIndex) : QString();
}

// Whatever is not listed here, an unselected combo's -1 included, falls to Another.
TDeviceFamily DeviceFamilyOf(int modelIndex)
{
    if (modelIndex >= 0 && modelIndex <= 7)
        return TDeviceFamily::QX7;
    if (modelIndex == 9 || modelIndex == 25)
        return TDeviceFamily::QX7M;
    return TDeviceFamily::Another;
}

// A later registration replaces the earlier one, and null empties the slot.
void RegisterDeviceWindow(TDeviceFamily family, TDeviceWindow *window)
{
    g_windows[familySlot(family)] = window;
}

TDeviceWindow *DeviceWindow(TDeviceFamily family)
{
    return g_windows[familySlot(family)];
}

TDeviceWindow *DeviceWindowFor(int modelIndex)
{
    return DeviceWindow(DeviceFamilyOf(modelIndex));
}

// Tells the user that no window serves the model (yet).
static void reportNotSupported(int modelIndex)
{
    // ConnectForm may be null here, since a session can be asked for without the connection
    // window; the short wording is then used.
    const bool extended = ConnectForm && ConnectForm->Extended();
    const QString name = ModelName(modelIndex);
    QString text = extended ? common::Format(QStringLiteral("На данный момент тип %s не поддерживается "), {name})
                            : common::Format(QStringLiteral("Тип %s не поддерживается "), {name});
    text += QStringLiteral("\r\n      Версия 2.16 от 01.08.2016     \r\n")
            + TStartForm::SupportLine() + QStringLiteral("\r\n");
    dlg::MessageDlg(text, dlg::mtInformation, 0, QApplication::activeWindow());
}

// Two refusals are kept apart: no window for the model's family gives the general message, while a
// window that does not serve this very model words its own. True means only that StartSession was
// called.
bool StartDeviceSession(int modelIndex)
{
    TDeviceWindow *w = DeviceWindowFor(modelIndex);
    if (!w) {
        reportNotSupported(modelIndex);
        return false;
    }
    if (!w->Serves(modelIndex)) {
        w->ReportNotServed(modelIndex);
        return false;
    }
    w->StartSession();
    return true;
}

void RegisterModem(TModemLink *modem)
{
    g_modem = modem;
}

TModemLink *Modem()
{
    return g_modem;
}

// Made at the first call, so hooks can be set during start-up in any order. Callers test a hook
// before calling it.
TPeers &Peers()
{
    static TPeers peers;
    return peers;
}

bool ApplicationTerminated()
{
    return g_terminated.load() || QCoreApplication::closingDown();
}

// The same, for the poll thread (reads only the flag it may share).
static bool terminatedForThread()
{
    return g_terminated.load();
}

quint16 CRC16(const QByteArray &text, int len)
{
    // A length beyond the text is cut to it and a negative one counts as zero, so the checksum
    // never reads outside the buffer.
    len = qBound(0, len, int(text.size()));
    return common::crc16Modbus(reinterpret_cast<const quint8 *>(text.constData()), len);
}

// Writes the checksum of the first len bytes right after them, low byte first, growing the buffer
// when needed: with len = 10 it lands in bytes 10 and 11. With this byte order the checksum over
// data and checksum together is zero, which UnpackBrokerFrame relies on.
void CalcCRC16(QByteArray &buffer, int len)
{
    len = qMax(0, len);
    if (buffer.size() < len + 2)
        buffer.resize(len + 2);
    const quint16 crc = CRC16(buffer, len);
    buffer[len] = char(crc & 0xFF);
    buffer[len + 1] = char(crc >> 8);
}

// Layout: two fixed bytes, the id in four bytes and the payload length in two, both low byte
// first, then port, rate, payload and checksum. An id of 258 is written 02 01 00 00. A payload
// over MaxBrokerPayload gives an empty array, which SendBrokerFrame takes as a failure.
QByteArray BuildBrokerEnvelope(qint32 nodxId, quint8 portIndex, quint8 rateIndex, const QByteArray &payload)
{
    if (payload.size() > MaxBrokerPayload)
        return QByteArray();
    const int n = int(payload.size());
    QByteArray env(EnvelopeHead, '\0');
    env[0] = char(0x01);
    env[1] = char(0x41);
    const quint32 id = quint32(nodxId);
    for (int i = 0; i < 4; ++i)
        env[2 + i] = char((id >> (8 * i)) & 0xFF);
    env[6] = char(n & 0xFF);
    env[7] = char((n >> 8) & 0xFF);
    env[8] = char(portIndex);
    env[9] = char(rateIndex);
    env.append(payload);
    CalcCRC16(env, EnvelopeHead + n);
    return env;
}

// Tells from the length field how many bytes the whole envelope takes: 0 while the field has not
// fully arrived, -1 when it states more than an envelope may hold. Length bytes 08 00 give 20: ten
// of head, eight of payload, two of checksum.
int BrokerEnvelopeLength(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return 0;
    const int n = quint8(bytes[6]) | (quint8(bytes[7]) << 8);
    if (n > MaxBrokerPayload)
        return -1;
    return n + 12;
}

bool IsNodxNotFound(const QByteArray &bytes)
{
    // The high bit of the second byte marks the refusal: 0x41 has it clear, 0xC1 has it set.
    // Twelve bytes is an envelope with an empty payload, so a shorter piece is not judged yet.
    return bytes.size() >= 12 && (quint8(bytes[1]) & 0x80) != 0;
}

// WaitAnswer adds 200 to the result and stores it in 16 bits, so MaxTimeout must not exceed 65335.
int ClampTimeout(int ms)
{
    return qBound(0, ms, MaxTimeout);
}

} // namespace ConnectFrm

using namespace ConnectFrm;

void TDeviceWindow::ReportNotServed(int modelIndex)
{
    // The default for windows without wording of their own: the same text as for a model with no
    // window.
    reportNotSupported(modelIndex);
}

// ---------------------------------------------------------------------------
// Poll thread

TTimerWorkThread::TTimerWorkThread(QObject *parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("FWorkThread"));
}

TTimerWorkThread::~TTimerWorkThread()
{
    // The flag is set before the wake-up, so the woken loop in run() sees it and leaves. wait()
    // then holds the destructor until the thread is over, because run() uses this object's members
    // to its end.
    FStop = true;
    {
        QMutexLocker l(&FLock);
        FWake.wakeAll();
    }
    wait();
}

void TTimerWorkThread::SetOnTimer(TNotifyEvent step)
{
    FOnTimer = std::move(step);
}

void TTimerWorkThread::DoTimer()
{
    if (FOnTimer) {
        const TNotifyEvent step = FOnTimer;   // the step may register another one
        step(nullptr);
    }
}

// Pauses are counted, so independent callers can each hold the polling. A step already posted or
// running is not called back; the pause holds from the next turn of run().
void TTimerWorkThread::Suspend()
{
    QMutexLocker l(&FLock);
    ++FSuspendCount;
    FWake.wakeAll();
}

void TTimerWorkThread::Resume()
{
    QMutexLocker l(&FLock);
    // The count stops at zero, so a Resume too many does not cancel a later Suspend.
    if (FSuspendCount > 0)
        --FSuspendCount;
    FWake.wakeAll();
}

int TTimerWorkThread::SuspendCount() const
{
    QMutexLocker l(&FLock);
    return FSuspendCount;
}

void TTimerWorkThread::SetPriorityIndex(int p)
{
    // The index is stored as well as applied, since setPriority does nothing on a thread that is
    // not running; run() applies the stored one when it starts. Index 3 is the normal priority.
    FPriority = qBound(0, p, 5);
    applyPriority();
}

void TTimerWorkThread::applyPriority()
{
    static const QThread::Priority map[6] = {QThread::IdlePriority, QThread::LowestPriority,
                                             QThread::LowPriority, QThread::NormalPriority,
                                             QThread::HighPriority, QThread::HighestPriority};
    if (isRunning())
        setPriority(map[FPriority.load()]);
}

// Holds FLock except while waiting on FWake. The next step is posted only after the last one
// reported its end, so steps do not pile up behind a slow transaction. Waits are cut to 50 ms
// because the program's end sets a flag without waking this thread.
void TTimerWorkThread::run()
{
    applyPriority();
    QMutexLocker l(&FLock);
    while (!FStop && !terminatedForThread()) {
        if (FSuspendCount > 0) {
            FWake.wait(&FLock, 50);
            continue;
        }
        // The step runs on the UI thread; this thread waits until it is over.
        FStepDone = false;
        // The thread object lives in the thread that created it, so the queued call runs there, in
        // its event loop. FLock is taken only after DoTimer: a step may call Suspend or Resume,
        // which lock the same mutex and would block for ever.
        QMetaObject::invokeMethod(this, [this] {
            DoTimer();
            QMutexLocker done(&FLock);
            FStepDone = true;
            FWake.wakeAll();
        }, Qt::QueuedConnection);
        // FStop has to end this wait too: a destructor called in the window's thread blocks that
        // thread, and the posted step could then never run.
        while (!FStepDone && !FStop && !terminatedForThread())
            FWake.wait(&FLock, 50);
        // The interval counts from the end of the step, so a step of 300 ms with an interval of
        // 1000 ms repeats about every 1300 ms.
        QDeadlineTimer pause(qint64(FInterval.load()));
        while (!FStop && !terminatedForThread() && !pause.hasExpired())
            FWake.wait(&FLock, QDeadlineTimer(qMin<qint64>(pause.remainingTime(), 50)));
    }
}

// ---------------------------------------------------------------------------
// Connection window

TConnectForm::TConnectForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(QStringLiteral("Параметры объекта "));
    // Before anything that waits: the waiting loops of this window stop on the flag it sets.
    watchQuit();
    buildWindow();
    // The first window made becomes the global one; a second does not displace it, and the
    // destructor clears the pointer only for the window it names.
    if (!ConnectForm)
        ConnectForm = this;
    FormCreate();
}

TConnectForm::~TConnectForm()
{
    Timer1->stop();
    // FWaitLoop points to a loop on WaitAnswer's stack and is set only while that loop runs.
    if (FWaitLoop)
        FWaitLoop->quit();
    // Deleting the thread joins it, so no step is posted while the rest of the window is taken
    // down.
    delete FWorkThread;
    FWorkThread = nullptr;
    // Only the window's own default device is taken out, as it is deleted with this object; a
    // device registered by others keeps its slot.
    if (DeviceWindow(TDeviceFamily::QX7) == FDefaultQX7.get())
        RegisterDeviceWindow(TDeviceFamily::QX7, nullptr);
    if (ComPort1->isOpen())
        ComPort1->close();
    ClientSocket1->abort();
    if (ConnectForm == this)
        ConnectForm = nullptr;
}

// Makes the controls, then the timer and the two links, and connects signals last, so filling the
// lists here calls no handler. Values whose position carries a meaning (connection kind, parity,
// broker port and rate) must keep their order.
void TConnectForm::buildWindow()
{
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("PageControl1"));

    // ---- page "Прибор"
    auto *devPage = new QWidget;
    devPage->setObjectName(QStringLiteral("TabSheet1"));
    auto *devForm = new QFormLayout(devPage);
    cbModelExt = new QComboBox;
    named(cbModelExt, "cbModelExt");
    cbModelExt->addItems(ModelNames());
    cbModel = new QComboBox;
    named(cbModel, "cbModel");
    // The short list is the beginning of the full one, so an index means the same model in both
    // combo boxes.
    cbModel->addItems(ModelNames().mid(0, ShortModelCount));
    auto *modelBox = new QHBoxLayout;
    modelBox->addWidget(cbModelExt);
    modelBox->addWidget(cbModel);
    cbModelExt->setVisible(false);
    devForm->addRow(QStringLiteral("Модель"), modelBox);

    NetAddr = new THexEdit;
    named(NetAddr, "NetAddr");
    NetAddr->setMaxLength(8);
    NetAddr->SetAllowUnitedBase(false);   // the address stays hexadecimal
    SearchBtn = new QPushButton(QStringLiteral("Поиск"));
    named(SearchBtn, "SearchBtn");
    auto *addrBox = new QHBoxLayout;
    addrBox->addWidget(NetAddr);
    addrBox->addWidget(SearchBtn);
    devForm->addRow(QStringLiteral("Сетевой адрес"), addrBox);

    cbUseSubNetAddr = new QCheckBox(QStringLiteral("Система \\ Подадрес"));
    named(cbUseSubNetAddr, "cbUseSubNetAddr");
    SubNetAddr = new QSpinBox;
    named(SubNetAddr, "SubNetAddr");
    SubNetAddr->setRange(-2147483647, 2147483647);
    // -1 stands for no subaddress; cbUseSubNetAddrClick puts it back when the box is unticked.
    SubNetAddr->setValue(-1);
    auto *subBox = new QHBoxLayout;
    subBox->addWidget(cbUseSubNetAddr);
    subBox->addWidget(SubNetAddr);
    devForm->addRow(subBox);
    cbUseSubNetAddr->setVisible(false);
    SubNetAddr->setVisible(false);

    Memo1 = new QPlainTextEdit;
    named(Memo1, "Memo1");
    devForm->addRow(QStringLiteral("Комментарий"), Memo1);
    tabs->addTab(devPage, QStringLiteral("Прибор"));

    // ---- page "Подключение"
    auto *linkPage = new QWidget;
    linkPage->setObjectName(QStringLiteral("TabSheet2"));
    auto *linkBox = new QVBoxLayout(linkPage);
    rbTypeOfConnection = new QGroupBox(QStringLiteral("Тип"));
    named(rbTypeOfConnection, "rbTypeOfConnection");
    auto *kindBox = new QHBoxLayout(rbTypeOfConnection);
    FKindGroup = new QButtonGroup(this);
    const QStringList kinds = {QStringLiteral("Последовательный"), QStringLiteral("TCP/IP"),
                               QStringLiteral("Zandor Брокер")};
    // The button id is the connection kind and also the page number in pcConnection, so buttons,
    // pages and the lk constants must stay in one order: serial, TCP, broker.
    for (int i = 0; i < kinds.size(); ++i) {
        auto *rb = new QRadioButton(kinds.at(i));
        rb->setObjectName(QStringLiteral("rbTypeOfConnection%1").arg(i));
        FKindGroup->addButton(rb, i);
        kindBox->addWidget(rb);
    }
    FKindGroup->button(0)->setChecked(true);
    linkBox->addWidget(rbTypeOfConnection);

    pcConnection = new QStackedWidget;
    named(pcConnection, "pcConnection");
    // serial
    tsSerial = new QWidget;
    named(tsSerial, "tsSerial");
    auto *serForm = new QFormLayout(tsSerial);
    ComPort_Number = new QComboBox;
    named(ComPort_Number, "ComPort_Number");
    // Editable, so a port name missing from the list can be typed in.
    ComPort_Number->setEditable(true);
    tbAutoComList = new QCheckBox(QStringLiteral("Номер порта в ОС"));
    named(tbAutoComList, "tbAutoComList");
    auto *portBox = new QHBoxLayout;
    portBox->addWidget(ComPort_Number);
    portBox->addWidget(tbAutoComList);
    serForm->addRow(QStringLiteral("Порт"), portBox);
    cbBaud = new QComboBox;
    named(cbBaud, "cbBaud");
    cbBaud->addItems(kSerialRates);
    // Index 3 of kSerialRates is 9600.
    cbBaud->setCurrentIndex(3);
    serForm->addRow(QStringLiteral("Скорость"), cbBaud);
    cbParity = new QComboBox;
    named(cbParity, "cbParity");
    // The order matches the parities array in btnConnectClick.
    cbParity->addItems({QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")});
    serForm->addRow(QStringLiteral("Четность"), cbParity);
    cbModem = new QCheckBox(QStringLiteral("Модем"));
    named(cbModem, "cbModem");
    edtTelNum = new QLineEdit;
    named(edtTelNum, "edtTelNum");
    edtTelNum->setVisible(false);
    auto *modemBox = new QHBoxLayout;
    modemBox->addWidget(cbModem);
    modemBox->addWidget(edtTelNum);
    serForm->addRow(modemBox);
    pcConnection->addWidget(tsSerial);
    // TCP
    tsTCP = new QWidget;
    named(tsTCP, "tsTCP");
    auto *tcpForm = new QFormLayout(tsTCP);
    TCPPort_IP = new QLineEdit(QStringLiteral("127.0.0.1"));
    named(TCPPort_IP, "TCPPort_IP");
    tcpForm->addRow(QStringLiteral("IP адрес"), TCPPort_IP);
    TCPPort_Number = new QSpinBox;
    named(TCPPort_Number, "TCPPort_Number");
    TCPPort_Number->setRange(1, 65535);
    TCPPort_Number->setValue(10001);
    tcpForm->addRow(QStringLiteral("Порт"), TCPPort_Number);
    pcConnection->addWidget(tsTCP);
    // broker
    tsBroker = new QWidget;
    named(tsBroker, "tsBroker");
    auto *brForm = new QFormLayout(tsBroker);
    ZANDORBROKER_IP = new QLineEdit(QStringLiteral("127.0.0.1"));
    named(ZANDORBROKER_IP, "ZANDORBROKER_IP");
    brForm->addRow(QStringLiteral("IP адрес"), ZANDORBROKER_IP);
    ZANDORBROKER_Port = new QSpinBox;
    named(ZANDORBROKER_Port, "ZANDORBROKER_Port");
    ZANDORBROKER_Port->setRange(1, 65535);
    ZANDORBROKER_Port->setValue(10002);
    brForm->addRow(QStringLiteral("Порт"), ZANDORBROKER_Port);
    NODX_ID = new QLineEdit(QStringLiteral("0"));
    named(NODX_ID, "NODX_ID");
    brForm->addRow(QStringLiteral("ID NODX"), NODX_ID);
    NODX_Port = new QComboBox;
    named(NODX_Port, "NODX_Port");
    // The position is sent as the port byte of the broker envelope: RS485 is 0, CONSOLE is 3.
    NODX_Port->addItems({QStringLiteral("RS485"), QStringLiteral("RS232"), QStringLiteral("Ethernet"),
                         QStringLiteral("CONSOLE")});
    brForm->addRow(QStringLiteral("Порт NODX"), NODX_Port);
    NODX_Baud = new QComboBox;
    named(NODX_Baud, "NODX_Baud");
    NODX_Baud->addItems(kNodxRates);
    // No rate chosen; SendBrokerFrame then sends 0xFF in place of an index.
    NODX_Baud->setCurrentIndex(-1);
    brForm->addRow(QStringLiteral("Скорость NODX"), NODX_Baud);
    pcConnection->addWidget(tsBroker);
    linkBox->addWidget(pcConnection);

    auto *toForm = new QFormLayout;
    TimeOutEdt = new QSpinBox;
    named(TimeOutEdt, "TimeOutEdt");
    // The field accepts more than a wait may last; WaitAnswer cuts the value with ClampTimeout.
    TimeOutEdt->setRange(0, 2147483647);
    TimeOutEdt->setValue(1500);
    toForm->addRow(QStringLiteral("Ожидание ответа, мс"), TimeOutEdt);
    linkBox->addLayout(toForm);
    btnConnect = new QPushButton(QStringLiteral("Подключить"));
    named(btnConnect, "btnConnect");
    btnDisconnect = new QPushButton(QStringLiteral("Отключить"));
    named(btnDisconnect, "btnDisconnect");
    btnConnect->setVisible(false);
    btnDisconnect->setVisible(false);
    btnDisconnect->setEnabled(false);
    linkBox->addWidget(btnConnect);
    linkBox->addWidget(btnDisconnect);
    tabs->addTab(linkPage, QStringLiteral("Подключение"));

    // ---- window buttons
    StartBtn = new QPushButton(QStringLiteral("Сохранить"));
    named(StartBtn, "StartBtn");
    StartBtn->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"));
    named(BitBtn2, "BitBtn2");
    btnShowTerm = new QPushButton(QStringLiteral("Терминал"));
    named(btnShowTerm, "btnShowTerm");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnShowTerm);
    buttons->addStretch();
    buttons->addWidget(StartBtn);
    buttons->addWidget(BitBtn2);

    auto *main = new QVBoxLayout(this);
    main->addWidget(tabs);
    main->addLayout(buttons);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1Timer takes 10 off the countdown at each tick, so this interval and that step must
    // change together for the countdown to stay in milliseconds.
    Timer1->setInterval(10);
    Timer1->setTimerType(Qt::PreciseTimer);
    ComPort1 = new QSerialPort(this);
    ComPort1->setObjectName(QStringLiteral("ComPort1"));
    ClientSocket1 = new QTcpSocket(this);
    ClientSocket1->setObjectName(QStringLiteral("ClientSocket1"));

    connect(btnConnect, &QPushButton::clicked, this, &TConnectForm::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TConnectForm::btnDisconnectClick);
    connect(SearchBtn, &QPushButton::clicked, this, &TConnectForm::SearchBtnClick);
    // clicked comes only from the user, so code that ticks a box must call the handler itself.
    // currentIndexChanged below also fires when code selects a model, which keeps the search
    // button in step.
    connect(tbAutoComList, &QCheckBox::clicked, this, &TConnectForm::tbAutoComListClick);
    connect(cbModelExt, &QComboBox::currentIndexChanged, this, &TConnectForm::cbModelExtChange);
    connect(cbModel, &QComboBox::currentIndexChanged, this, &TConnectForm::cbModelExtChange);
    // A change made by the user goes into the current item of the device list.
    auto userChange = [this] {
        if (isVisible() && Peers().StoreItem)
            Peers().StoreItem();
    };
    connect(cbModelExt, &QComboBox::activated, this, userChange);
    connect(cbModel, &QComboBox::activated, this, userChange);
    connect(FKindGroup, &QButtonGroup::idClicked, this, &TConnectForm::rbTypeOfConnectionClick);
    connect(cbModem, &QCheckBox::clicked, this, &TConnectForm::cbModemClick);
    connect(cbUseSubNetAddr, &QCheckBox::clicked, this, &TConnectForm::cbUseSubNetAddrClick);
    connect(cbBaud, &QComboBox::activated, this, &TConnectForm::cbBaudChange);
    connect(StartBtn, &QPushButton::clicked, this, &TConnectForm::StartBtnClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TConnectForm::BitBtn2Click);
    connect(btnShowTerm, &QPushButton::clicked, this, &TConnectForm::btnShowTermClick);
    connect(ComPort1, &QSerialPort::readyRead, this, &TConnectForm::ComPort1RxChar);
    connect(ClientSocket1, &QTcpSocket::readyRead, this, &TConnectForm::ClientSocket1Read);
    connect(ClientSocket1, &QTcpSocket::errorOccurred, this, &TConnectForm::ClientSocket1Error);
    connect(Timer1, &QTimer::timeout, this, &TConnectForm::Timer1Timer);
}

// Starts the poll thread first and registers the default device last. The thread's initial pause
// keeps it from posting steps before the rest is ready.
void TConnectForm::FormCreate()
{
    FTimeoutOverride = 0;
    FNoWaitAnswer = false;
    FWorkThread = new TTimerWorkThread;   // created with one pause
    FWorkThread->FStop = false;
    FWorkThread->start();
    FWorkThread->SetPriorityIndex(priority());
    FTimeout = TimeoutMs();
    tbAutoComListClick();
    // Owned by the window whether or not it is used; it takes the QX7 slot only when no other
    // device holds it.
    FDefaultQX7 = std::make_unique<TQX7Device>();
    if (!DeviceWindow(TDeviceFamily::QX7))
        RegisterDeviceWindow(TDeviceFamily::QX7, FDefaultQX7.get());
    ShowStatus(QStringLiteral("Изменение параметров..."));
}

// ---- settings of the window

int TConnectForm::ConnectionKind() const
{
    // checkedId() is -1 when no button is checked; that counts as serial.
    return qMax(0, FKindGroup->checkedId());
}

void TConnectForm::SetConnectionKind(int kind)
{
    if (kind < 0 || kind > 2)
        kind = 0;
    FKindGroup->button(kind)->setChecked(true);
    // Called by hand, because checking a button from code does not emit idClicked.
    rbTypeOfConnectionClick();
}

QString TConnectForm::ConnectionKindCaption() const
{
    return FKindGroup->button(ConnectionKind())->text();
}

qint32 TConnectForm::NetAddrValue() const
{
    return NetAddr->Value();
}

void TConnectForm::SetNetAddrValue(qint32 value)
{
    NetAddr->SetValue(value);
}

int TConnectForm::ModelIndex() const
{
    return FExtended ? cbModelExt->currentIndex() : cbModel->currentIndex();
}

// Sets only the combo box in use; the other keeps its own selection.
void TConnectForm::SetModelIndex(int index)
{
    (FExtended ? cbModelExt : cbModel)->setCurrentIndex(index);
}

// Switches which combo box ModelIndex() reads. The selection is not carried over, so the model may
// change with the switch, and the search button is worked out again for it.
void TConnectForm::SetExtended(bool on)
{
    FExtended = on;
    cbModelExt->setVisible(on);
    cbModel->setVisible(!on);
    cbModelExtChange();
}

int TConnectForm::TimeoutMs() const
{
    return TimeOutEdt->value();
}

qint32 TConnectForm::NodxIdValue() const
{
    bool ok = false;
    // Decimal only; a text that is no number, or one that does not fit 32 bits, gives 0.
    const qint32 v = NODX_ID->text().trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

// The number of attempts in all, not of extra ones: the default 2 is one sending and one repeat.
// With 0 Exchange sends nothing.
int TConnectForm::repeats() const
{
    return Peers().Repeats ? qBound(0, Peers().Repeats(), 10) : 2;
}

// Milliseconds of silence after which an answer counts as ended. At least 1, because a countdown
// of 0 means the wait is over.
int TConnectForm::lastByte() const
{
    return Peers().LastByte ? qBound(1, Peers().LastByte(), 1500) : 100;
}

int TConnectForm::priority() const
{
    return Peers().Priority ? qBound(0, Peers().Priority(), 5) : 3;
}

// ---- link

bool TConnectForm::Connected() const
{
    // Looks at both links whatever kind is selected, so a change of kind in the window does not
    // hide an open one.
    return ComPort1->isOpen() || ClientSocket1->state() == QAbstractSocket::ConnectedState;
}

bool TConnectForm::ModemMode() const
{
    return cbModem->isChecked();
}

void TConnectForm::ToLog(const QString &Text)
{
    if (Peers().ToLog)
        Peers().ToLog(Text);
}

// Both texts are stored before the signal, so a listener can read them from the window.
void TConnectForm::ShowStatus(const QString &Text)
{
    FStatusText = Text;
    FStatusKindText = ConnectionKindCaption();
    Q_EMIT StatusChanged();
}

// With the CmdLineMode hook reporting true the error ends the program and closes the window.
// Otherwise the buttons go back to the disconnected state and the device list is shown for another
// choice.
void TConnectForm::ConnectError(const QString &Text)
{
    ToLog(Text);
    dlg::MessageDlg(Text, dlg::mtError, dlg::mbOK, QApplication::activeWindow());
    if (Peers().CmdLineMode && Peers().CmdLineMode()) {
        if (Peers().EndProgram)
            Peers().EndProgram();
        close();
    } else {
        btnConnect->setEnabled(true);
        btnDisconnect->setEnabled(false);
        if (Peers().ShowDeviceList)
            Peers().ShowDeviceList();
    }
}

// Drops the present link, opens the one of the selected kind and then lets the polling go on or
// holds it. It processes events while it waits, so other handlers can run before it returns.
void TConnectForm::btnConnectClick()
{
    btnDisconnectClick();
    btnConnect->setEnabled(false);
    btnDisconnect->setEnabled(true);
    bool ok = false;
    if (Peers().DeviceListVisible && Peers().DeviceListVisible())
        ToLog(QStringLiteral("Открываем соединение"));

    const int kind = ConnectionKind();
    if (kind == lkSerial) {
        const QString name = ComPort_Number->currentText().trimmed();
        if (!ComPort1->isOpen()) {
            const int baud = cbBaud->currentText().toInt();
            if (common::openSerial(*ComPort1, name, baud, KorvexIni::FileName())) {
                static const QSerialPort::Parity parities[3] = {QSerialPort::NoParity, QSerialPort::EvenParity,
                                                                QSerialPort::OddParity};
                // Set once the port is open. qBound turns an empty selection (-1) into no parity.
                ComPort1->setParity(parities[qBound(0, cbParity->currentIndex(), 2)]);
                ComPort1->clearError();
            }
            ok = ComPort1->isOpen();
            if (!ok) {
                QString text = QStringLiteral("Ошибка открытия порта ") + name;
                if (!ComPort1->errorString().isEmpty())
                    text += QStringLiteral("\r\n") + ComPort1->errorString();
                ConnectError(text);
            }
        } else {
            ok = true;
        }
        if (ok && cbModem->isChecked()) {
            TModemLink *modem = Modem();
            if (!modem) {
                // No modem window to dial with: say so instead of failing unseen.
                ComPort1->close();
                ok = false;
                ConnectError(QStringLiteral("Ошибка открытия порта ") + name + QStringLiteral("\r\n")
                             + QStringLiteral("Связь через модем недоступна"));
            } else if (!modem->Dial()) {
                // Processing events paints the line and the delay leaves it readable for half a
                // second before the port closes. This failure brings no message box, unlike the
                // others.
                modem->ShowTopLine(QStringLiteral("Время истекло"));
                QCoreApplication::processEvents();
                Delay(500);
                ComPort1->close();
                ok = false;
            }
        }
    } else {
        const bool broker = kind == lkBroker;
        const QString host = (broker ? ZANDORBROKER_IP : TCPPort_IP)->text().trimmed();
        const int port = (broker ? ZANDORBROKER_Port : TCPPort_Number)->value();
        const QString where = host + QStringLiteral(":") + QString::number(port);
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState) {
            // Cleared before connecting, because ClientSocket1Error sets it to end the loop below
            // early: a refused connection is reported at once, not after three seconds.
            FSocketFailed = false;
            ClientSocket1->connectToHost(host, quint16(port));
            Delay(50);
            QElapsedTimer t;
            t.start();
            // The socket changes state only as its events are processed, so the loop pumps them,
            // with a 10 ms sleep to spare the processor.
            while (t.elapsed() < 3000 && ClientSocket1->state() != QAbstractSocket::ConnectedState
                   && !FSocketFailed && !ApplicationTerminated()) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
        }
        ok = ClientSocket1->state() == QAbstractSocket::ConnectedState;
        if (!ok) {
            ClientSocket1->abort();
            ConnectError(QStringLiteral("Ошибка открытия порта ") + where);
        }
    }

    if (ok) {
        ToLog(QStringLiteral("Подключено"));
        if (Peers().SetAutoPoll)
            Peers().SetAutoPoll(true);
        // The priority is read anew, so a changed setting takes effect at the next connection.
        // Resume takes back the pause btnDisconnectClick added above; steps go on only if no other
        // pause is held.
        FWorkThread->SetPriorityIndex(priority());
        FWorkThread->Resume();
    } else {
        ToLog(QStringLiteral("Ошибка подключения"));
        FWorkThread->SetPriorityIndex(priority());
        FWorkThread->Suspend();
    }
}

void TConnectForm::btnDisconnectClick()
{
    if (Peers().DeviceListVisible && Peers().DeviceListVisible())
        ToLog(QStringLiteral("Отключение"));
    // If a wait is running, this handler was called from inside it, so the wait ends only after
    // the handler returns. No test accepted the answer, so the attempt counts as a timeout, and
    // the next one finds the link closed and Exchange gives up.
    SetAnswerReady(true);   // a running wait ends
    QCoreApplication::processEvents();
    FWorkThread->Suspend();
    btnConnect->setEnabled(true);
    btnDisconnect->setEnabled(false);
    if (ComPort1->isOpen())
        ComPort1->close();
    ClientSocket1->abort();
}

// The button stays disabled throughout, since connecting processes events and a second click could
// otherwise start a search inside the first. The address is zeroed beforehand and the link is
// closed at the end.
void TConnectForm::SearchBtnClick()
{
    SearchBtn->setEnabled(false);
    SetNetAddrValue(0);
    btnConnectClick();
    // The kind comes from the CurrentKind hook when it is set, and from this window's combo box
    // otherwise; the transaction code chooses the same way.
    const int k = Peers().CurrentKind ? Peers().CurrentKind() : ModelIndex();
    if (TDeviceWindow *w = DeviceWindowFor(k))
        w->SearchMeter();
    else
        reportNotSupported(k);
    btnDisconnectClick();
    SearchBtn->setEnabled(true);
}

void TConnectForm::tbAutoComListClick()
{
    const QString current = ComPort_Number->currentText();
    ComPort_Number->clear();
    if (tbAutoComList->isChecked()) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
            ComPort_Number->addItem(info.portName());
#else
            ComPort_Number->addItem(info.systemLocation());
#endif
        }
    } else {
        for (int i = 1; i <= 30; ++i)
            ComPort_Number->addItem(common::Format(QStringLiteral("COM%d"), {i}));
    }
    // The text survives the refill even when the new list lacks it; an empty one becomes the first
    // entry, or stays empty when no port was found.
    ComPort_Number->setEditText(current.isEmpty() ? ComPort_Number->itemText(0) : current);
}

void TConnectForm::cbModelExtChange()
{
    const int k = ModelIndex();
    // Searching is offered for indexes 0 to 7 and 9, and in the extended list also for 10 and 25;
    // index 8, for one, hides the button.
    bool visible = (k >= 0 && k <= 7) || k == 9;
    if (FExtended)
        visible = visible || k == 10 || k == 25;
    SearchBtn->setVisible(visible);
}

void TConnectForm::rbTypeOfConnectionClick()
{
    pcConnection->setCurrentIndex(ConnectionKind());
    FStatusKindText = ConnectionKindCaption();
    Q_EMIT StatusChanged();
}

void TConnectForm::cbModemClick()
{
    edtTelNum->setVisible(cbModem->isChecked());
}

void TConnectForm::cbUseSubNetAddrClick()
{
    if (!cbUseSubNetAddr->isChecked())
        SubNetAddr->setValue(-1);
}

void TConnectForm::cbBaudChange()
{
    // Reaches an open port at once; at the next connection the rate is read from the combo box
    // again.
    ComPort1->setBaudRate(cbBaud->currentText().toInt());
}

// The order matters: the fields go into the current item first, so that SaveList and
// ConnectSelected work with the new values.
void TConnectForm::StartBtnClick()
{
    if (Peers().StoreItem)
        Peers().StoreItem();
    QCoreApplication::processEvents();
    if (Peers().SaveList)
        Peers().SaveList();
    if (Peers().ConnectSelected)
        Peers().ConnectSelected();
    done(dlg::mrYes);
}

void TConnectForm::BitBtn2Click()
{
    // Nothing is undone here: a model change already stored by the combo boxes' user handler stays
    // in the item.
    done(dlg::mrCancel);
}

void TConnectForm::btnShowTermClick()
{
    if (Peers().ShowTerminal)
        Peers().ShowTerminal();
}

void TConnectForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TConnectForm::FormShow()
{
    const int k = Peers().CurrentKind ? Peers().CurrentKind() : ModelIndex();
    // right() is the last column inside the frame, so one more puts this window directly beside
    // the device window: a frame at 100 and 400 wide gives 500.
    if (TDeviceWindow *w = DeviceWindowFor(k))
        if (QWidget *win = w->Window())
            move(win->frameGeometry().right() + 1, win->frameGeometry().top());
    // Each showing closes the link, so the settings are edited while disconnected.
    btnDisconnectClick();
}

// ---- transaction

void TConnectForm::SetNoWaitAnswer(bool Value)
{
    // A mark for one transaction: Exchange clears it whether the request was sent, refused or
    // failed.
    FNoWaitAnswer = Value;
    FTermCaption = Value ? QStringLiteral("FNoWaitAnswer=True") : QStringLiteral("FNoWaitAnswer=False");
    Q_EMIT TermCaptionChanged(FTermCaption);
}

void TConnectForm::SetTimeoutOverride(int Milliseconds)
{
    // 0 means the time from TimeOutEdt. Unlike the no-wait mark it holds for later transactions
    // too, until it is set again.
    FTimeoutOverride = Milliseconds;
}

void TConnectForm::SetAnswerReady(bool Value)
{
    // Setting true from outside ends a wait but does not make it a success, since WaitAnswer also
    // asks for FAcceptedByTest.
    FAnswerReady = Value;
    wakeWait();
}

void TConnectForm::SetRxCount(quint16 n)
{
    // FRxCount is zeroed by a timeout, while FReceivedCount keeps the number of bytes last
    // received.
    FRxCount = n;
    FReceivedCount = n;
    Q_EMIT CountersChanged();
}

QString TConnectForm::QualityText() const
{
    // Three answers to four requests give 75; with no requests yet the result is 0, without
    // dividing.
    const double x = FRequests > 0 ? double(FAnswers) / double(FRequests) * 100.0 : 0.0;
    return common::Format(QStringLiteral("%d/%d Качество %f%%"), {FAnswers, FRequests, x});
}

// Keeps the window alive while it waits, so timers, sockets and clicks are served inside the call.
// It returns early when the program ends.
void TConnectForm::Delay(quint16 Milliseconds)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Milliseconds) {
        if (ApplicationTerminated())
            return;
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

void TConnectForm::wakeWait()
{
    if (FWaitLoop)
        FWaitLoop->quit();
}

// True only when the link took the whole request. Each branch empties the input first, so a late
// answer to an earlier request is not taken for the answer to this one.
bool TConnectForm::sendRequest()
{
    switch (ConnectionKind()) {
    case lkSerial: {
        if (!ComPort1->isOpen())
            return false;
        ComPort1->readAll();   // bytes late for an earlier request
        const qint64 written = ComPort1->write(FRequest);
        ComPort1->flush();
        return written == FRequest.size();
    }
    case lkTCP: {
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        ClientSocket1->readAll();
        const qint64 written = ClientSocket1->write(FRequest);
        ClientSocket1->flush();
        return written == FRequest.size();
    }
    default:
        if (ClientSocket1->state() != QAbstractSocket::ConnectedState)
            return false;
        ClientSocket1->readAll();
        return SendBrokerFrame(FRequest);
    }
}

bool TConnectForm::SendBrokerFrame(const QByteArray &Payload)
{
    const int rate = NODX_Baud->currentIndex();
    FSendEnvelope = BuildBrokerEnvelope(NodxIdValue(), quint8(qMax(0, NODX_Port->currentIndex())),
                                        rate < 0 ? quint8(0xFF) : quint8(rate), Payload);
    if (FSendEnvelope.isEmpty())
        return false;   // does not fit the envelope
    const qint64 written = ClientSocket1->write(FSendEnvelope);
    ClientSocket1->flush();
    return written == FSendEnvelope.size();
}

// A checksum over the whole envelope, its own two bytes included, is zero when the envelope is
// intact. The payload is what lies between head and checksum, 8 bytes of a 20-byte envelope, and
// the count is the smaller of the stated and the real length.
bool TConnectForm::UnpackBrokerFrame(const QByteArray &Text)
{
    if (Text.size() < 12 || CRC16(Text, int(Text.size())) != 0)
        return false;
    FRecvEnvelope = Text;
    FAnswer = Text.mid(EnvelopeHead, Text.size() - 12);
    const int stated = quint8(Text[6]) | (quint8(Text[7]) << 8);
    SetRxCount(quint16(qMin<qsizetype>(stated, FAnswer.size())));
    return true;
}

// The device window decides whether the bytes so far make a full answer. FAcceptedByTest records
// that a test, and not an outside SetAnswerReady, ended the wait. With no window for the kind
// nothing is accepted and the request times out.
bool TConnectForm::answerTest()
{
    const int k = Peers().CurrentKind ? Peers().CurrentKind() : ModelIndex();
    TDeviceWindow *w = DeviceWindowFor(k);
    const bool ok = w && w->IsAnswerValid();
    if (ok)
        FAcceptedByTest = true;
    return ok;
}

// Handles at most one envelope from FBrokerRx per call; WaitAnswer calls it on each pass, so bytes
// behind the first envelope wait for the next one.
void TConnectForm::brokerPass()
{
    if (IsNodxNotFound(FBrokerRx)) {
        const int k = Peers().CurrentKind ? Peers().CurrentKind() : ModelIndex();
        if (TDeviceWindow *w = DeviceWindowFor(k))
            w->ShowDisplayText(QStringLiteral("НЕ НАЙДЕН NODX5..."));
        // The refusal is handed over as the answer itself and must pass the same test as a normal
        // one.
        FAnswer = FBrokerRx.left(12);
        FRxCount = 12;
        FAnswerReady = answerTest();
        return;
    }
    const int len = BrokerEnvelopeLength(FBrokerRx);
    if (len < 0) {   // no envelope can be that long: drop what came
        FBrokerRx.clear();
        FAnswer.clear();
        return;
    }
    if (len == 0 || FBrokerRx.size() < len)
        return;      // the rest is still on its way
    const QByteArray env = FBrokerRx.left(len);
    FBrokerRx.remove(0, len);
    if (UnpackBrokerFrame(env)) {
        FAnswerReady = answerTest();
    } else {
        // After a bad checksum the start of the next envelope is unknown, so the rest of the
        // buffer goes too.
        FAnswer.clear();
        FBrokerRx.clear();
    }
}

// Waits for the answer to a request already sent and leaves the result in FLastOutcome, FAnswer
// and FTimeoutCount. The bytes are tested about every 10 ms, so a complete answer ends the wait
// without the closing silence; the countdown only bounds how long an incomplete one is waited for.
void TConnectForm::WaitAnswer(int Timeout)
{
    if (FInWait)
        return;   // one wait at a time
    FInWait = true;
    const int t = ClampTimeout(Timeout);
    const bool broker = ConnectionKind() == lkBroker;
    // Bytes may have come between the sending and this call, while Exchange processed events; they
    // are tested at the first pass.
    FNoNewData = !FRxSinceSend;
    FAnswerReady = false;
    FAcceptedByTest = false;
    FTimeout = t;
    // The first byte is given 200 ms beyond the timeout: 1500 starts the countdown at 1700. Once
    // bytes arrive, received() sets it to lastByte().
    FCountdown = quint16(t + 200);
    ShowStatus(QStringLiteral("Ожидание..."));
    Timer1->start();
    QCoreApplication::processEvents();
    for (;;) {
        {
            QEventLoop loop;
            FWaitLoop = &loop;
            // The loop ends after 10 ms or sooner through wakeWait(). FWaitLoop is cleared before
            // the loop object goes out of scope, so nobody can quit a dead loop.
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
            FWaitLoop = nullptr;
        }
        if (FAnswerReady) {
            Timer1->stop();
            break;
        }
        if (ApplicationTerminated() || FCountdown == 0)
            break;
        if (!Timer1->isActive())
            Timer1->start();
        if (!FNoNewData) {
            if (broker) {
                brokerPass();
            } else {
                TModemLink *modem = Modem();
                // While the modem window is visible and its state is below 4, the modem judges the
                // bytes instead of the device window.
                if (modem && modem->IsVisible() && modem->State() < 4) {
                    FAnswerReady = modem->IsAnswerValid();
                    FAcceptedByTest = FAcceptedByTest || FAnswerReady;
                } else
                    FAnswerReady = answerTest();
            }
            if (FAnswerReady) {
                Timer1->stop();
                break;
            }
        }
    }
    Timer1->stop();
    // All three are needed: SetAnswerReady(true) from a disconnect sets the ready flag with no
    // accepted bytes, and that has to end as a timeout.
    if (!FAnswer.isEmpty() && FAcceptedByTest && FAnswerReady) {
        Q_EMIT ReceivedLogged(FAnswer);
        FTimeoutCount = 0;
        FLastOutcome = woAnswer;
    } else {
        FAnswerReady = false;
        ShowStatus(QStringLiteral("Таймаут..."));
        FAnswer.clear();
        FBrokerRx.clear();
        FRxCount = 0;
        FLastOutcome = woTimeout;
        // Exchange repeats the request by this count; an accepted answer sets it back to 0.
        ++FTimeoutCount;
    }
    FRxSinceSend = false;
    FInWait = false;
}

bool TConnectForm::Exchange(const QByteArray &Request)
{
    if (FInExchange || FInWait)
        return Exchange();   // refused; FRequest stays the waiting transaction's
    FRequest = Request;
    return Exchange();
}

bool TConnectForm::Exchange()
{
    // A no-wait mark belongs to the transaction it was set for: one that is refused
    // must not hand it on to a waiting transaction's next attempt.
    auto refuse = [this] {
        if (FNoWaitAnswer)
            SetNoWaitAnswer(false);
        return false;
    };
    if (!FWorkThread || FWorkThread->FStop || ApplicationTerminated())
        return refuse();
    if (FInExchange || FInWait)
        return refuse();   // one transaction at a time: a nested one sends nothing
    FInExchange = true;
    ShowStatus(QStringLiteral("Запрос..."));
    bool result = false;
    FTimeoutCount = 0;
    // Counted once per transaction and not per attempt, so an answer to the second attempt still
    // makes one of one in QualityText().
    ++FRequests;
    Q_EMIT CountersChanged();
    // The kind is fixed at the start, so AnswerFinished goes to the window that asked even if the
    // selection changes during the wait. FInExchange is still set then, so an Exchange called from
    // there is refused.
    const int k = Peers().CurrentKind ? Peers().CurrentKind() : ModelIndex();
    auto finished = [k] {
        if (TDeviceWindow *w = DeviceWindowFor(k))
            w->AnswerFinished();
    };
    // FTimeoutCount grows by one with each failed wait. With two repeats, the second timeout
    // leaves through the check at the end of the loop, which also reports the failure to the
    // device window.
    while (repeats() > FTimeoutCount) {
        Q_EMIT SentLogged(FRequest);
        FAnswer.clear();
        FBrokerRx.clear();
        FRxSinceSend = false;
        SetRxCount(0);
        FSentCount = int(FRequest.size());
        Q_EMIT CountersChanged();
        if (!sendRequest()) {
            // Closed link or a failed write: nothing more is tried, and a request
            // that needs no answer has not been answered either.
            if (FNoWaitAnswer)
                SetNoWaitAnswer(false);
            break;
        }
        QCoreApplication::processEvents();
        QThread::msleep(1);
        // A request without an answer succeeds as soon as it is written; AnswerFinished is not
        // called for it.
        if (FNoWaitAnswer) {
            SetNoWaitAnswer(false);
            SetAnswerReady(true);
            result = true;
            break;
        }
        WaitAnswer(FTimeoutOverride != 0 ? FTimeoutOverride : TimeoutMs());
        if (FLastOutcome == woAnswer) {
            result = FAnswerReady;
            finished();
            break;
        }
        if (FTimeoutCount >= repeats() || ApplicationTerminated()) {
            result = false;
            finished();
            break;
        }
    }
    if (FNoWaitAnswer)
        SetNoWaitAnswer(false);   // nothing was sent (repeats 0)
    // The pause comes before FInExchange is cleared, so requests made during it are refused.
    if (Peers().TerminalExists && Peers().TerminalExists() && Peers().AutoPollOn && !Peers().AutoPollOn()) {
        QCoreApplication::processEvents();
        Delay(500);
        ShowStatus(QStringLiteral("Автоопрос отключен!"));
    }
    if (result)
        ++FAnswers;
    Q_EMIT CountersChanged();
    FInExchange = false;
    return result;
}

// Broker bytes are gathered apart, since they hold envelopes that brokerPass must unpack before
// FAnswer is filled; on the other links the bytes are the answer itself. An answer may come in
// several pieces, so they are appended.
void TConnectForm::received(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    FNoNewData = false;
    FRxSinceSend = true;
    if (ConnectionKind() == lkBroker) {
        FBrokerRx.append(bytes);
        SetRxCount(quint16(qMin<qsizetype>(FBrokerRx.size(), 65535)));
    } else {
        FAnswer.append(bytes);
        SetRxCount(quint16(qMin<qsizetype>(FAnswer.size(), 65535)));
    }
    // Each piece restarts the silence count: at the default of 100 the wait gives up about 100 ms
    // after the last byte, however much of the first countdown was left.
    FCountdown = quint16(lastByte());
    wakeWait();
}

void TConnectForm::ComPort1RxChar()
{
    received(ComPort1->readAll());
}

void TConnectForm::ClientSocket1Read()
{
    received(ClientSocket1->readAll());
}

void TConnectForm::ClientSocket1Error()
{
    switch (ClientSocket1->error()) {
    case QAbstractSocket::ConnectionRefusedError:   // 10061
    case QAbstractSocket::SocketTimeoutError:       // 10060
        // Ends the connecting loop in btnConnectClick, which then shows the error itself.
        FSocketFailed = true;
        ClientSocket1->abort();
        break;
    case QAbstractSocket::RemoteHostClosedError:    // 10053
        break;
    default:
        // An error that leaves the socket connected is only logged and does not end a connection
        // attempt.
        FSocketFailed = ClientSocket1->state() != QAbstractSocket::ConnectedState;
        ToLog(ClientSocket1->errorString());
        break;
    }
}

void TConnectForm::Timer1Timer()
{
    if (FCountdown == 0) {
        Timer1->stop();
    } else if (FCountdown <= 10) {
        // The countdown is unsigned, so the last step goes straight to 0 instead of wrapping: 25
        // runs 15, 5, 0. The wait is woken at once rather than at the end of its 10 ms loop.
        FCountdown = 0;
        Timer1->stop();
        wakeWait();
    } else {
        FCountdown -= 10;
    }
}
