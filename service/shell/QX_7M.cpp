// Main window of the service program (unit QX_7M).
#include "service/shell/QX_7M.h"

#include "common/Bcd.h"
#include "common/BrokerEnvelope.h"
#include "common/ConvertText.h"
#include "common/PumpWait.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/Mult.h"
#include "common/SerialPorts.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Model.h"
#include "service/config/forms/Conf.h"
#include "service/config/forms/Conf_ParamQX7.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/forms/Arhiv.h"
#include "service/link/forms/MonitMeas.h"
#include "service/link/forms/TermUnit.h"
#include "service/link/forms/TestLink.h"
#include "service/link/forms/UPD_ARCH.h"
#include "service/link/forms/Unit6.h"
#include "service/link/forms/Version.h"
#include "service/link/forms/ListPanel.h"
#include "service/reports/forms/ExportToQX7_.h"
#include "service/reports/forms/Report_.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtEndian>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

// The constructor points this at the window, and the destructor clears it only if it still points
// at the window being destroyed.
TForm1 *Form1 = nullptr;

using namespace QX_7M;
namespace C = Connection;
namespace P = Prot_;
using Conf::FirmwareVersion;
using common::LinkKind;

namespace {

const QString kHint = QStringLiteral(
    "Подключите прибор и нажмите кнопку \"Найти прибор\", либо клавишу Enter\"");
const QString kNoConnection = QStringLiteral("Отсутствует соединение");
const QString kMessage = QStringLiteral("Сообщение");
const QString kAdrHint =
    QStringLiteral("Войдите в поле <№>. Если подключено более одного прибора, задайте номер прибора. Нажмите Enter.");

// Lets waiting window events run during a blocking search, so that the panel is drawn and a click
// on "Прервать" gets through. Other handlers can run inside this call too, which is why searches
// are guarded by m_busy.
void pump()
{
    common::ProcessMessages();
}

// Frame bytes of the answer as text, up to the first zero byte.
QString answerText(int from, int count)
{
    // The byte array is a copy, so cutting it at the zero byte leaves the receive buffer as it
    // was. Each byte becomes one character.
    QByteArray b(reinterpret_cast<const char *>(C::RxBuf + C::FrameOffset + from), count);
    const qsizetype nul = b.indexOf('\0');
    if (nul >= 0)
        b.truncate(nul);
    return QString::fromLatin1(b);
}

// Clears only the part from FrameOffset on. ScanNODX relies on this: it writes the broker envelope
// into the same buffer first, and the envelope must survive the clearing.
void clearFrame()
{
    std::memset(C::TxFrame + C::FrameOffset, 0, C::FrameRoom);
}

// Broker envelope baud index of one of the program's bauds (9600, 19200, 38400);
// -1 for any other baud.
int brokerBaudIndex(int baud)
{
    // The baud is checked against the program's own list first, so 57600, for example, gives -1
    // without asking the broker table.
    const bool listed = std::find(std::begin(C::BaudList), std::end(C::BaudList), baud) != std::end(C::BaudList);
    return listed ? broker::baudIndex(baud) : -1;
}

// Tells the broker the baud of the program's baud list item i.
void setBrokerBaud(int i)
{
    // The index is not checked here. Callers pass 0 to 2, the entries FormCreate fills.
    C::TxFrame[broker::BaudOffset] = quint8(broker::baudIndex(C::BaudList[i]));
}

void setMenuEnabled(QMenu *m, bool on)
{
    m->menuAction()->setEnabled(on);
}

// Runs a callable when it goes out of scope, also on an exception.
template <class F>
struct Finally
{
    F f;
    // A destructor is noexcept by default, so an exception leaving the callable would end the
    // program. The callable runs at the end of the enclosing scope, after the return value has
    // been worked out.
    ~Finally() { f(); }
};
// Lets the type be deduced from a lambda, whose type cannot be written out.
template <class F>
Finally(F) -> Finally<F>;

} // namespace

// ---- construction ----

TForm1::TForm1(QWidget *parent)
    : QMainWindow(parent)
{
    // The order matters: all widgets are made first, then FormCreate fills them, and Timer1 starts
    // last. The first automatic search therefore runs from the event loop and not inside the
    // constructor.
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Сервисная программа работы с QX-7М Версия 05.08.16"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    // ---- menu ----
    MainMenu1 = fk::named(menuBar(), "MainMenu1");
    N3 = fk::menu(MainMenu1, "N3", QStringLiteral("Работа с прибором"));
    N4 = fk::action(N3, "N4", QStringLiteral("Поиск прибора"), this, &TForm1::ToolButton2Click);
    N6 = fk::action(N3, "N6", QStringLiteral("База данных"), this, &TForm1::ToolButton1Click);
    N15 = fk::action(N3, "N15", QStringLiteral("Конфигурация"), this, &TForm1::N15Click);
    N9 = fk::action(N3, "N9", QStringLiteral("Терминал"), this, &TForm1::ToolButton3Click);
    N16 = fk::action(N3, "N16", QStringLiteral("Пульт"), this, &TForm1::N16Click);
    N21 = fk::action(N3, "N21", QStringLiteral("Синхронизация Даты/Времени с ПК"), this, &TForm1::N21Click);
    N10 = fk::action(N3, "N10", QStringLiteral("Перезапуск вычислителя"), this, &TForm1::N10Click);
    N3->addSeparator();
    N13 = fk::action(N3, "N13", QStringLiteral("Выход"), this, &TForm1::N13Click);
    N14 = fk::menu(MainMenu1, "N14", QStringLiteral("Мониторинг"));
    N17 = fk::action(N14, "N17", QStringLiteral("Режим мониторинга"), this, &TForm1::N17Click);
    N18 = fk::action(N14, "N18", QStringLiteral("Работа с архивами мониторинга"));
    N18->setEnabled(false);
    N1 = fk::menu(MainMenu1, "N1", QStringLiteral("Тесты"));
    N7 = fk::action(N1, "N7", QStringLiteral("Тест связи"), this, &TForm1::N7Click);
    Flash1 = fk::action(N1, "Flash1", QStringLiteral("Тест Flash"), this, &TForm1::Flash1Click);
    N20 = fk::menu(MainMenu1, "N20", QStringLiteral("Работа с архивами"));
    N22 = fk::action(N20, "N22", QStringLiteral("Отчёты"), this, &TForm1::N22Click);
    xq71 = fk::action(N20, "xq71", QStringLiteral("Экспорт в файл xq7"), this, &TForm1::xq71Click);
    N5 = fk::menu(MainMenu1, "N5", QStringLiteral("Настройка"));
    N8 = fk::action(N5, "N8", QStringLiteral("Параметры"), this, &TForm1::N8Click);
    N19 = fk::action(N5, "N19", QStringLiteral("Список приборов в сети"), this, &TForm1::N19Click);
    N2 = fk::menu(MainMenu1, "N2", QStringLiteral("Справка"));
    N11 = fk::action(N2, "N11", QStringLiteral("Руководство пользователя"), this, &TForm1::N11Click);
    N12 = fk::action(N2, "N12", QStringLiteral("О программе"), this, &TForm1::N12Click);

    // ---- tool bar ----
    ToolBar1 = fk::named(addToolBar(QStringLiteral("ToolBar1")), "ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QStyle *st = style();
    ToolButton2 = fk::tool(ToolBar1, "ToolButton2", QStringLiteral("Найти прибор"),
                           st->standardIcon(QStyle::SP_FileDialogContentsView), this, &TForm1::ToolButton2Click);
    ToolButton1 = fk::tool(ToolBar1, "ToolButton1", QStringLiteral("База данных"), st->standardIcon(QStyle::SP_DriveHDIcon),
                           this, &TForm1::ToolButton1Click);
    ToolButton4 = fk::tool(ToolBar1, "ToolButton4", QStringLiteral("Мониторинг"), st->standardIcon(QStyle::SP_ComputerIcon),
                           this, &TForm1::N17Click);
    ToolButton3 = fk::tool(ToolBar1, "ToolButton3", QStringLiteral("Терминал"),
                           st->standardIcon(QStyle::SP_FileDialogDetailedView), this, &TForm1::ToolButton3Click);
    ToolButton5 = fk::tool(ToolBar1, "ToolButton5", QStringLiteral("Настройка конфигурации"),
                           st->standardIcon(QStyle::SP_FileDialogListView), this, &TForm1::ToolButton5Click);
    ToolButton6 = fk::tool(ToolBar1, "ToolButton6", QStringLiteral("Пульт"), st->standardIcon(QStyle::SP_DesktopIcon),
                           this, &TForm1::ToolButton6Click);
    // the caption under the picture is the hint
    for (QToolButton *b : {ToolButton2, ToolButton1, ToolButton4, ToolButton3, ToolButton5, ToolButton6}) {
        b->setText(b->toolTip());
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    ToolButton1->setEnabled(false);

    // ---- choices ----
    auto *central = fk::make<QWidget>(this, "Central");
    setCentralWidget(central);
    Label1 = fk::make<QLabel>(central, "Label1", QStringLiteral("Прибор"));
    ComboBox1 = fk::make<QComboBox>(central, "ComboBox1");
    Label2 = fk::make<QLabel>(central, "Label2", QStringLiteral("№"));
    Adr = fk::make<QComboBox>(central, "Adr");
    Label3 = fk::make<QLabel>(central, "Label3", QStringLiteral("Порт"));
    Port = fk::make<QComboBox>(central, "Port");
    Label4 = fk::make<QLabel>(central, "Label4", QStringLiteral("Скорость"));
    Baud = fk::make<QComboBox>(central, "Baud");
    for (QComboBox *c : {ComboBox1, Adr, Port, Baud}) {
        // The boxes accept free text, because an empty or typed value steers the search. NoInsert
        // keeps Enter from adding typed text to the list; Insert_Adress adds numbers deliberately.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMinimumWidth(c == ComboBox1 || c == Adr ? 110 : 90);
    }
    Button1 = fk::make<QPushButton>(central, "Button1", QStringLiteral("Приборы в сети"));
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    // Keys reach the number box itself (its line edit hands the focus to it); a
    // double click lands on the line edit.
    Adr->installEventFilter(this);
    Adr->lineEdit()->installEventFilter(this);
    // The activated signal comes from a choice by the user and not from setCurrentIndex or
    // setEditText. The code can therefore fill the boxes freely without starting, for instance, a
    // baud change through BaudChange.
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
    connect(Port, &QComboBox::activated, this, &TForm1::PortChange);
    connect(Baud, &QComboBox::activated, this, &TForm1::BaudChange);

    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 1);
    grid->addWidget(Label3, 0, 2);
    grid->addWidget(Label4, 0, 3);
    grid->addWidget(ComboBox1, 1, 0);
    grid->addWidget(Adr, 1, 1);
    grid->addWidget(Port, 1, 2);
    grid->addWidget(Baud, 1, 3);
    grid->addWidget(Button1, 1, 4);
    grid->setColumnStretch(5, 1);

    // ---- search panel ----
    Panel1 = fk::make<QFrame>(central, "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Connect_ = fk::make<QLabel>(Panel1, "Connect_");
    Image1 = fk::make<QLabel>(Panel1, "Image1");
    Image1->setFixedSize(25, 25);
    Label5 = fk::make<QLabel>(Panel1, "Label5", QStringLiteral("Ждите..."));
    Attempt = fk::make<QLabel>(Panel1, "Attempt");
    DisConnect = fk::make<QPushButton>(Panel1, "DisConnect", QStringLiteral("Прервать"));
    connect(DisConnect, &QPushButton::clicked, this, &TForm1::DisConnectClick);
    auto *p1 = new QGridLayout(Panel1);
    p1->addWidget(Connect_, 0, 0, 1, 3);
    p1->addWidget(Image1, 1, 0);
    p1->addWidget(Label5, 1, 1);
    p1->addWidget(Attempt, 1, 2);
    p1->addWidget(DisConnect, 2, 0, 1, 3, Qt::AlignHCenter);
    Panel1->hide();

    Panel2 = fk::make<QFrame>(central, "Panel2");
    Panel2->setFrameShape(QFrame::StyledPanel);
    Label6 = fk::make<QLabel>(Panel2, "Label6", QStringLiteral("Проверка IP. Ждите..."));
    auto *p2 = new QHBoxLayout(Panel2);
    p2->addWidget(Label6);
    Panel2->hide();

    auto *page = new QVBoxLayout(central);
    page->addLayout(grid);
    page->addWidget(Panel1);
    page->addWidget(Panel2);
    page->addStretch();

    // ---- status bar ----
    StatusBar1 = fk::named(statusBar(), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusPanels[0] = fk::make<QLabel>(StatusBar1, "StatusBar1_0");
    StatusPanels[1] = fk::make<QLabel>(StatusBar1, "StatusBar1_1");
    // Panel 0 is 280 wide and grows with a longer device text.
    StatusPanels[0]->setMinimumWidth(280);
    StatusPanels[1]->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanels[0]);
    StatusBar1->addWidget(StatusPanels[1], 1);

    // ---- timers ----
    Timer1 = fk::named(new QTimer(this), "Timer1");
    // Timer1 fires once, since its handler stops it. Timer2 runs only between StartSearchPanel and
    // StopSearchPanel.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer2 = fk::named(new QTimer(this), "Timer2");
    Timer2->setInterval(100);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    resize(720, 300);
    Form1 = this;
    FormCreate();
    Timer1->start();
}

TForm1::~TForm1()
{
    // The parameter panel holds callbacks into this window, so it is destroyed while the window's
    // members still exist.
    ParamQX7.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate()
{
    // Read before anything below uses the Unit6 values: AddrList fills the number box and ScanCom
    // decides which port is offered.
    TForm6::ReadIni();

    // The order is also the search order when no type is chosen: ScanPort tries these names from
    // first to last.
    TypeNames = {P::TypeQX7M, P::TypeUPD, P::TypeQX7};
    ComboBox1->clear();
    ComboBox1->addItems(TypeNames);
    // Index n stands for COM(n+1), so index 0 is COM1. PortNames, PortExists and ScanCom are all
    // read with this same index.
    for (int n = 0; n < C::PortCount; ++n)
        C::PortNames[n] = QStringLiteral("COM%1").arg(n + 1);
    // The position in this list is shared: the items of the Baud box, setBrokerBaud and the index
    // sent by ChSpeed all count in this order, so the entries must not be reordered on their own.
    C::BaudList[0] = 9600;
    C::BaudList[1] = 19200;
    C::BaudList[2] = 38400;
    C::PortName = QStringLiteral("COM1");
    Baud->clear();
    for (int b : C::BaudList)
        Baud->addItem(QString::number(b));
    Adr->clear();
    for (const QString &a : Unit6::AddrList) {
        if (a.isEmpty())
            break;
        Adr->addItem(a);
    }

    // Filling an empty combo box selects its first item, so the selection is removed again. Empty
    // boxes have a meaning for the search: no type means every type, no port means every usable
    // port, no number means whichever device answers, and no baud means 9600.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    Port->setEditText(QString());
    Baud->setCurrentIndex(-1);
    Baud->setEditText(QString());
    Adr->setCurrentIndex(-1);
    Adr->setEditText(QString());
    CurrentValueNames = StandardValueNames();

    for (QAction *a : {N6, N7, Flash1, N10, N21})
        a->setEnabled(false);
    N9->setEnabled(true);
    StatusPanels[1]->setText(kNoConnection);
    SetHints(true);

    // The configuration model starts empty (the configuration window adds its own
    // set-up here when it exists).
    Conf::InitConfig();

    // Must come before the port is preselected, because Check_Ports fills PortExists and also
    // empties the port box.
    Check_Ports();
    for (int n = 0; n < C::PortCount; ++n) {
        // The first port that is both ticked for scanning and present is offered. If COM1 is
        // ticked but cannot be opened and COM3 passes both tests, the box shows COM3.
        if (Unit6::ScanCom[n] && C::PortExists[n]) {
            Port->setEditText(C::PortNames[n]);
            ToolButton4->setEnabled(true);
            N17->setEnabled(true);
            break;
        }
    }
    ArchDir = QDir::currentPath();
}

// Finds out which ports are usable by opening each one briefly at 9600 baud. A port that cannot be
// opened, for example because another program holds it, counts as absent and is not listed.
void TForm1::Check_Ports()
{
    Port->clear();
    for (int n = 0; n < C::PortCount; ++n) {
        C::PortExists[n] = false;
        QSerialPort probe;
        if (common::openSerial(probe, C::PortNames[n], 9600, C::SettingsFile())) {
            C::PortExists[n] = true;
            Port->addItem(C::PortNames[n]);
            probe.close();
        }
    }
    // Adding the first item to the empty box selected it; an untouched box has to read as "no port
    // chosen".
    Port->setCurrentIndex(-1);
    Port->setEditText(QString());
}

// ---- the search ----

bool TForm1::AdrTextValid()
{
    // The number is checked before a search starts, because Identify turns a conversion error into
    // a plain "not found" and the user would not learn that the number was wrong.
    if (NumberTextValid(Adr->currentText()))
        return true;
    dlg::MessageBox(QStringLiteral("Номер прибора \"%1\" задан неверно: введите число не более чем из восьми цифр.")
                        .arg(Adr->currentText().trimmed()),
                    QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    Adr->setFocus();
    return false;
}

bool TForm1::InitPort()
{
    // A search pumps window events, so Enter or a button can call this again while one is running.
    // Such a nested call returns at once.
    if (m_busy)
        return false;
    const QString baudText = Baud->currentText().trimmed();
    if (baudText.isEmpty()) {
        C::CurrentBaud = 9600;
    } else {
        try {
            // Any whole number is taken here, also one outside the baud list. Text that is not a
            // number is reported and no search begins.
            C::CurrentBaud = common::StrToInt(baudText);
        } catch (const common::EConvertError &e) {
            dlg::MessageBox(ConvertText::Of(e), QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
            return false;
        }
    }
    // ToolButton1Click sets this flag when it goes to the archive windows; while it is set no
    // search is started.
    if (ArchBusy)
        return false;
    if (!AdrTextValid())
        return false;

    // Raised before the first pump below, since an event handled in there could otherwise start a
    // second search on the same link.
    m_busy = true;
    P::DevOldQX7 = P::DevUPD = P::DevQX7M = P::DevEVK = false;
    // Runs before the search, because ScanPort works from SelectedType and the port text that this
    // call tidies up.
    ChkTypeAndPort();
    C::LinkAbort = false;
    SetCommandsEnabled(false);
    // Whatever happens below, the commands come back.
    Finally restore{[this] {
        // Runs on every way out from here on, after the form has been filled. The flag drops
        // before the last pump, so input handled there is accepted again.
        SetCommandsEnabled(true);
        m_busy = false;
        pump();
    }};
    pump();
    for (QAction *a : {Flash1, N10, N21})
        a->setEnabled(false);

    bool found = false;
    // An exception is shown to the user and then counts as "not found", so the window still passes
    // through FillInitForm and does not keep the details of an earlier device.
    try {
        found = ScanPort();
    } catch (const common::EConvertError &e) {
        dlg::ShowMessage(ConvertText::Of(e));
        found = false;
    } catch (const std::exception &e) {
        dlg::ShowMessage(QString::fromLocal8Bit(e.what()));
        found = false;
    }
    if (found) {
        FillChildForm();
        SetHints(false);
    } else {
        // After "Прервать" the user knows why nothing was found, so the message is left out.
        if (!C::LinkAbort)
            dlg::MessageBox(QStringLiteral("Устройство не обнаружено!"), kMessage,
                            dlg::MB_OK | dlg::MB_ICONINFORMATION);
        FillInitForm();
    }
    return found;
}

void TForm1::ChkTypeAndPort()
{
    // Text that is not one of the searchable types is wiped, which widens the search to all types.
    // This can also hit a device name that FillChildForm wrote into the box.
    if (!TypeNames.contains(ComboBox1->currentText()))
        ComboBox1->setEditText(QString());
    SelectedType = ComboBox1->currentText();
    bool known = false;
    // Only names from PortNames are accepted, whether or not that port could be opened. Anything
    // else is emptied and counts as no choice.
    for (const QString &n : C::PortNames)
        known = known || n == Port->currentText();
    if (!known)
        Port->setEditText(QString());
}

// Chooses the way to search by link mode. TCP and broker links are connected anew first; the
// broker then goes to ScanNODX, TCP to ScanTCP and a serial link to Scan. A chosen type is tried
// alone, otherwise each type is tried until one answers or the user stops the search.
bool TForm1::ScanPort()
{
    P::DevOldQX7 = P::DevUPD = P::DevQX7M = P::DevEVK = false;

    if (C::LinkMode != LinkKind::Serial) {
        const bool broker = C::LinkMode == LinkKind::Broker;
        // The reading threads are stopped before the connection they read from is closed and
        // replaced.
        C::StopReadThreads();
        C::CloseTCP();
        // Shown and pumped before connecting, so that the notice is on screen while ConnectTCP
        // runs.
        Panel2->show();
        pump();
        const bool connected = broker ? C::ConnectTCP(C::IP_Broker, C::Port_Broker)
                                      : C::ConnectTCP(C::IP, C::IP_Port);
        Panel2->hide();
        pump();
        if (!connected) {
            dlg::ShowMessage(QStringLiteral("Связь по TCP/IP не установилась!"));
            return false;
        }
        if (broker) {
            // Over the broker the type and port boxes play no part: ScanNODX looks for P::TypeQX7M
            // alone.
            StartSearchPanel(QString());
            Finally stop{[this] { StopSearchPanel(); }};
            return ScanNODX();
        }
    }

    const bool tcp = C::LinkMode == LinkKind::Tcp;
    StartSearchPanel(QString());
    // Takes the search panel away at every return below and also when an exception passes through.
    Finally stop{[this] { StopSearchPanel(); }};
    bool found = false;
    if (!SelectedType.isEmpty()) {
        if (tcp) {
            DisConnect->setFocus();
            found = ScanTCP(SelectedType);
        } else if (Port->currentText().isEmpty()) {
            // A chosen type needs a chosen port. Only without a type does an empty port box lead
            // to a walk over several ports.
            dlg::ShowMessage(QStringLiteral("Выберите COM порт"));
            return false;
        } else {
            DisConnect->setFocus();
            found = Scan(SelectedType, Port->currentText());
        }
    } else if (tcp) {
        for (const QString &type : TypeNames) {
            if (C::LinkAbort)
                break;
            DisConnect->setFocus();
            if ((found = ScanTCP(type)))
                break;
        }
    } else {
        // With no port chosen, those that are both present and ticked in the settings are
        // searched, in COM order.
        QStringList ports;
        if (!Port->currentText().isEmpty()) {
            ports << Port->currentText();
        } else {
            for (int n = 0; n < C::PortCount; ++n)
                if (C::PortExists[n] && Unit6::ScanCom[n])
                    ports << C::PortNames[n];
        }
        // Each port is tried with all types before the next port. Two ports and three types give
        // at most six Scan calls.
        for (const QString &port : ports) {
            for (const QString &type : TypeNames) {
                if (C::LinkAbort)
                    break;
                DisConnect->setFocus();
                if ((found = Scan(type, port)))
                    break;
            }
            // The breaks inside leave only the loop over types, so the same conditions are tested
            // again to leave the loop over ports.
            if (found || C::LinkAbort)
                break;
        }
    }
    // After a success the port stays open, because the commands that follow talk to the device
    // through it.
    if (!found)
        C::ClosePort();
    return found;
}

// Asks once for a device, by number if one is given. A conversion error counts as no answer, so
// that a search over several types or bauds can go on.
bool TForm1::Identify(const QString &Number, const QString &TypeName)
{
    try {
        return Number.isEmpty() ? P::FindDevice(TypeName) : P::FindDeviceByNumber(Number, TypeName);
    } catch (const common::EConvertError &) {
        return false;
    }
}

// Prepares the transmit frame and the captions for one type. The frame is cleared each time
// because the mark set for TypeUPD would otherwise still be there when the next type is tried.
// Returns false if the user has stopped the search.
bool TForm1::BeginIdentify(const QString &TypeName, const QString &text)
{
    clearFrame();
    if (TypeName == P::TypeUPD)
        C::TxFrame[C::FrameOffset + P::CmdByte] = P::UpdMark;
    Connect_->setText(text);
    Attempt->clear();
    pump();
    return !C::LinkAbort;
}

// Shared loop for the searches by baud. The caller supplies the caption and the way to ask; the
// first baud that gets an answer becomes CurrentBaud. The pump before each pass is what lets
// "Прервать" end the loop.
bool TForm1::TryEveryBaud(const std::function<QString(const QString &item)> &text,
                          const std::function<bool(int i, const QString &item)> &identify)
{
    // The limit of three matches the entries of BaudList set in FormCreate, as i indexes both the
    // box and that list.
    for (int i = 0; i < Baud->count() && i < 3; ++i) {
        pump();
        if (C::LinkAbort)
            return false;
        const QString item = Baud->itemText(i);
        Connect_->setText(text(item));
        if (identify(i, item)) {
            C::CurrentBaud = C::BaudList[i];
            return true;
        }
    }
    return false;
}

// Tries the current baud first and goes through the list only if AutoSpeed is on. With 9600 in the
// box and no answer, the passes are 9600, then 9600, 19200 and 38400.
bool TForm1::Scan(const QString &TypeName, const QString &PortName)
{
    const QString Number = Adr->currentText().trimmed();
    const QString head = QStringLiteral("Поиск ") + TypeName + QStringLiteral(" порт ") + PortName;
    if (!BeginIdentify(TypeName, head + QStringLiteral(". Ждите.")))
        return false;
    // If the port does not open, the device is not asked at all.
    bool found = C::OpenPort(PortName, C::CurrentBaud, 0) && Identify(Number, TypeName);
    if (!found) {
        pump();
        if (C::LinkAbort || !Unit6::AutoSpeed)
            return false;
        found = TryEveryBaud([&](const QString &item) { return head + QLatin1Char(' ') + item + QStringLiteral(". Ждите."); },
                             [&](int, const QString &item) {
                                 return C::OpenPort(PortName, common::StrToIntDef(item, 9600), 0)
                                     && Identify(Number, TypeName);
                             });
    }
    // The name is kept only after an answer; FillChildForm then shows it in the port box.
    if (found)
        C::PortName = PortName;
    return found;
}

bool TForm1::ScanTCP(const QString &TypeName)
{
    const QString Number = Adr->currentText().trimmed();
    if (!BeginIdentify(TypeName, QStringLiteral("Поиск . Ждите.")))
        return false;
    // ScanPort has already made the connection, so the device is asked directly, without opening
    // anything here.
    if (Identify(Number, TypeName))
        return true;
    pump();
    if (C::LinkAbort || !Unit6::AutoSpeed)
        return false;
    // Nothing on the link changes: the meter is asked again once per baud.
    return TryEveryBaud(
        [&](const QString &item) { return QStringLiteral("Поиск ") + TypeName + QLatin1Char(' ') + item + QStringLiteral(". Ждите."); },
        [&](int, const QString &) { return Identify(Number, TypeName); });
}

bool TForm1::ScanNODX()
{
    const QString Number = Adr->currentText().trimmed();
    // The identifier is turned into four bytes, which are read below with the lowest byte first:
    // 1, 2, 0, 0 would give 1 + 2 * 256 = 513.
    quint8 id[4];
    try {
        C::IdToBytes(C::ID_NODX, id);
    } catch (const common::EConvertError &) {
        dlg::ShowMessage(QStringLiteral("Error!!!"));
        return false;
    }
    // Controller port "RS485"; a baud the broker has no index for leaves the index as
    // it was. Request puts in the length.
    const int b = brokerBaudIndex(C::CurrentBaud);
    // Written before BeginIdentify, which clears the frame but leaves the envelope alone.
    broker::writeHead(C::TxFrame, qFromLittleEndian<quint32>(id), 0, broker::PortRS485,
                      b >= 0 ? quint8(b) : C::TxFrame[broker::BaudOffset]);
    if (!BeginIdentify(P::TypeQX7M, QStringLiteral("Поиск . Ждите.")))
        return false;
    if (Identify(Number, P::TypeQX7M))
        return true;
    if (!Unit6::AutoSpeed)
        return false;
    // The controller talks to the meter at the envelope's baud index.
    return TryEveryBaud([](const QString &item) { return QStringLiteral("Поиск ") + item + QStringLiteral(". Ждите."); },
                        [&](int i, const QString &) {
                            // The index has to be in the envelope before the request is sent,
                            // because the envelope goes out with it.
                            setBrokerBaud(i);
                            return Identify(Number, P::TypeQX7M);
                        });
}

// Begins a search display and drops an abort left over from an earlier search, which would
// otherwise end the new one at its first check. Each call needs a matching StopSearchPanel; the
// callers do this through Finally.
void TForm1::StartSearchPanel(const QString &text)
{
    C::LinkAbort = false;
    SearchAnim = std::make_shared<TMult>();
    SearchAnim->NextFrame(Image1);
    Connect_->setText(text);
    Attempt->clear();
    Timer2->start();
    Panel1->show();
    // SetCommandsEnabled does not cover this button, so it is switched here and in
    // StopSearchPanel.
    ToolButton2->setEnabled(false);
}

void TForm1::StopSearchPanel()
{
    SearchAnim.reset();
    Panel1->hide();
    Timer2->stop();
    ToolButton2->setEnabled(true);
}

// Keeps the search panel moving. The repeat count appears only once AttemptNo is above zero, so
// nothing is shown during a first attempt.
void TForm1::Timer2Timer()
{
    pump();
    if (P::AttemptNo > 0)
        Attempt->setText(QStringLiteral("Повтор ") + QString::number(P::AttemptNo));
    // Keep the picture alive while it pumps messages.
    if (std::shared_ptr<IWaitFigure> anim = SearchAnim)
        anim->NextFrame(Image1);
}

void TForm1::DisConnectClick()
{
    // Only raises the flag. The search stops when it next looks at it, so a request already under
    // way may still finish first.
    C::LinkAbort = true;
}

// Shows the device just found and enables the commands that suit it. It reads the details from the
// receive buffer, so for UPD and QX7M no other request may run between the identification and this
// call.
void TForm1::FillChildForm()
{
    Adr->setEditText(QString());
    Port->setEditText(C::PortName);
    Port->setEnabled(C::LinkMode == LinkKind::Serial);
    Baud->setEditText(QString::number(C::CurrentBaud));
    // A baud outside the list, such as 57600, is shown as text only, and the list index is left
    // alone.
    const int bi = Baud->findText(QString::number(C::CurrentBaud));
    if (bi >= 0)
        Baud->setCurrentIndex(bi);

    N6->setEnabled(true);
    ToolButton1->setEnabled(true);
    // These commands belong to this device kind alone; the one exception is the link test N7,
    // which is also enabled for a UPD further down.
    if (P::DevQX7M) {
        ToolButton5->setEnabled(true);
        for (QAction *a : {N10, N21, N7, Flash1, N17})
            a->setEnabled(true);
    }

    const quint8 *answer = C::RxBuf + C::FrameOffset;
    if (P::DevOldQX7) {
        // This kind needs a request of its own for the version. Its answer lands in the same
        // buffer, where answerText picks it up; if it fails the version stays empty.
        FirmwareVersion = P::ReadIdent() ? answerText(5, 5) : QString();
        const int b = P::OldMeterType;
        DevTypeName = b == 20 ? QStringLiteral("DR-7-ПГ") : P::TypeQX7;
        // The model follows from the type number: 3 gives QX-4, 130 gives ЛУФ-3, and 20 takes its
        // model from a parameter read from the device. Other values leave the model empty.
        if (b <= 5) {
            DevModel = QStringLiteral("QX-") + QString::number(b + 1);
        } else if (b >= 129) {
            DevModel = QStringLiteral("ЛУФ-") + QString::number(b - 127);
        } else if (b == 20) {
            DevModel.clear();
            float medium = 0;
            // Converting NaN or infinity to int is undefined, so such a value is kept out. A value
            // of 0.9999 is rounded to 1 and gives "Газ"; a number outside 0 to 2 leaves the model
            // empty.
            if (P::ReadParam(&medium, 103, 4) && std::isfinite(medium)) {
                switch (static_cast<int>(std::nearbyint(medium))) {
                case 0: DevModel = QStringLiteral("Воздух"); break;
                case 1: DevModel = QStringLiteral("Газ"); break;
                case 2: DevModel = QStringLiteral("Пар"); break;
                default: break;
                }
            }
        } else {
            DevModel.clear();
        }
    } else if (P::DevUPD) {
        // Set first, because the device name on the next line is built from it.
        P::UpdCapacity = P::UpdCapacityFromBits(answer[13]);
        DevTypeName = QStringLiteral("УПД-") + QString::number(P::UpdCapacity);
        DevModel = DevTypeName;
        FirmwareVersion = answerText(5, 5);
        N7->setEnabled(true);
    } else if (P::DevQX7M) {
        // Byte 6 is the second character of the version text read from byte 5 on. The ЭВК flag is
        // set in addition to DevQX7M, so the commands tied to DevQX7M also apply to it.
        if (answer[6] == '2') {
            P::DevEVK = true;
            DevTypeName = QStringLiteral("ЭВК");
        } else {
            DevTypeName = P::TypeQX7M;
        }
        DevModel = QString(QLatin1Char(static_cast<char>(answer[11])));
        FirmwareVersion = answerText(5, 6);
        // The archive file's header: model, model character, number and version (the
        // ЭВК's too, so that its files name their meter).
        Arhiv::SetHeaderIdent(P::DevAddr, answer[11],
                              QByteArray(reinterpret_cast<const char *>(answer + 5), 6));
    }

    // A copy of the identity, separate from the protocol's own variables. The configuration window
    // gets it through the IdentifiedMeter callback until FillInitForm withdraws it.
    m_identified = true;
    std::memcpy(m_identAddr, P::DevAddr, 4);
    m_identVersion = FirmwareVersion;

    Adr->setEditText(DevAddrText());
    StatusPanels[0]->setText(QStringLiteral("Прибор: ") + DevTypeName.trimmed() + QStringLiteral("  Версия ПО: ")
                             + FirmwareVersion + QStringLiteral("  Модель: ") + DevModel);
    StatusPanels[1]->setText(QStringLiteral("Соединение установлено"));
    ComboBox1->setEditText(DevTypeName);
    // Comes after the number has been put into the box, because it takes the number from there.
    Insert_Adress();
}

// Puts the window back into the state without a device and makes the stored identity invalid. It
// does not close the link; callers such as RunKorvex do that themselves.
void TForm1::FillInitForm()
{
    m_identified = false;
    for (QAction *a : {N6, N7, Flash1, N10, N21})
        a->setEnabled(false);
    ToolButton1->setEnabled(false);
    ToolButton5->setEnabled(false);
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QString());
    Port->setEditText(QString());
    Adr->setEditText(QString());
    Baud->setCurrentIndex(-1);
    Baud->setEditText(QString());
    StatusPanels[0]->clear();
    StatusPanels[1]->setText(kNoConnection);
    SetHints(true);
}

void TForm1::Insert_Adress()
{
    const QString a = Adr->currentText();
    // A new number is added to the box only, not to the saved list in Unit6. The text is set again
    // afterwards, since adding to an empty box can select the item.
    if (Adr->findText(a, Qt::MatchExactly) < 0)
        Adr->addItem(a);
    Adr->setEditText(a);
}

// Locks the commands during a search or baud change and releases them afterwards. The help menu is
// not in the list, so it stays usable throughout.
void TForm1::SetCommandsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{ToolButton1, ToolButton3, ToolButton4, ToolButton5, Button1})
        w->setEnabled(enabled);
    if (!enabled) {
        // These two are only switched off here. Whether they may come back depends on the device,
        // which FillChildForm decides.
        N6->setEnabled(false);
        N7->setEnabled(false);
    }
    for (QMenu *m : {N3, N14, N1, N20, N5})
        setMenuEnabled(m, enabled);
}

void TForm1::SetHints(bool on)
{
    centralWidget()->setToolTip(on ? kHint : QString());
}

// ---- hints ----

void TForm1::ComboBox1Change()
{
    // Without a port the focus just moves to the number box. The hint is shown only when a port is
    // given and the number is still missing.
    if (Port->currentText().isEmpty()) {
        Adr->setFocus();
        return;
    }
    if (Adr->currentText().isEmpty()) {
        dlg::MessageBox(kAdrHint, kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
        Adr->setFocus();
    }
}

void TForm1::PortChange()
{
    // Monitoring needs just a port name here, so choosing one is enough to enable it, even before
    // a device has been found.
    ToolButton4->setEnabled(true);
    N17->setEnabled(true);
    if (Adr->currentText().isEmpty()) {
        dlg::MessageBox(kAdrHint, kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
        Adr->setFocus();
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Adr || watched == Adr->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                AdrKeyPress();
                // The key is consumed, so the combo box does not act on the same Enter and a
                // second search is not set off through the other watched object.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            AdrDblClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- commands ----

void TForm1::Timer1Timer()
{
    C::LinkAbort = false;
    // Stopped before InitPort, because the search pumps events and a timer still running would
    // fire again inside it.
    Timer1->stop();
    if (Unit6::AutoScan)
        InitPort();
}

void TForm1::ToolButton2Click()
{
    InitPort();
}

void TForm1::AdrKeyPress()
{
    InitPort();
}

void TForm1::ToolButton1Click()
{
    if (P::DevOldQX7) {
        dlg::MessageBox(QStringLiteral("Не реализовано c QX-7!"), kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
        return;
    }
    StatusPanels[1]->clear();
    ArchBusy = true;
    if (P::DevUPD) {
        TForm8 *f = TForm8::OpenFromMainWindow();
        // Used for both failure cases: when the window cannot be opened and when it later reports
        // listLost. Each time the main window is made usable again and the text goes to the status
        // bar.
        auto back = [this](const QString &text) {
            setEnabled(true);
            activateWindow();
            StatusPanels[1]->setText(text);
        };
        if (!f) {
            back(QStringLiteral("Сбой связи с прибором"));
            return;
        }
        // one connection however often the window is raised
        disconnect(f, &TForm8::listLost, this, nullptr);
        connect(f, &TForm8::listLost, this, back);
        return;
    }
    TForm4::OpenFromMainWindow(Adr->currentText());
}

void TForm1::N15Click()
{
    // The window only announces the request. AttachConfigWindow links the signal to the
    // configuration form; without that link nothing happens.
    Q_EMIT configurationRequested();
}

void TForm1::ToolButton5Click()
{
    N15Click();
}

void TForm1::ToolButton3Click()
{
    Terminal();
}

void TForm1::Terminal()
{
    // The form is handed over by AttachTestWindows, so the command has to cope with its absence.
    if (ArchBusy || !m_terminal)
        return;
    if (P::DevUPD
        && dlg::MessageBox(QStringLiteral("Подключено устройство УПД! Работать с терминалом?"), kMessage,
                           dlg::MB_YESNO | dlg::MB_ICONQUESTION)
               != dlg::IDYES)
        return;
    m_terminal->ShowFromMainWindow(Port->currentText());
}

void TForm1::N16Click()
{
    RunKorvex();
}

void TForm1::ToolButton6Click()
{
    RunKorvex();
}

void TForm1::N17Click()
{
    // The callback receives the changed number list. The typed number is saved first, since
    // clearing the box also wipes its text.
    TMonitMeas::Monitoring(Port->currentText(), this, [this](const QStringList &numbers) {
        const QString current = Adr->currentText();
        Adr->clear();
        Adr->addItems(numbers);
        Adr->setEditText(current);
    });
}

void TForm1::N7Click()
{
    if (ArchBusy || !m_tests)
        return;
    // One form serves both tests, so the mode has to be set before it opens: 0 here, 1 in
    // Flash1Click.
    TestMode = 0;
    m_tests->Button1->setText(QStringLiteral("Пуск"));
    m_tests->exec();
}

void TForm1::Flash1Click()
{
    if (ArchBusy || !m_tests)
        return;
    TestMode = 1;
    m_tests->exec();
}

void TForm1::N22Click()
{
    if (ArchBusy)
        return;
    const QString former = StatusPanels[1]->text();
    StatusPanels[1]->setText(QStringLiteral("Ждите..."));
    // Draws the notice at once, because the event loop does not get control before
    // StartFromMainWindow returns. The former text is put back afterwards.
    StatusPanels[1]->repaint();
    TReport::StartFromMainWindow(this);
    StatusPanels[1]->setText(former);
}

void TForm1::xq71Click()
{
    if (ArchBusy || !m_export)
        return;
    m_export->exec();
}

void TForm1::AttachExportWindow(TExportToQX7 *form)
{
    m_export = form;
}

void TForm1::N8Click()
{
    if (ArchBusy || !m_settings)
        return;
    m_settings->exec();
}

void TForm1::AttachSettingsWindow(TForm6 *form)
{
    m_settings = form;
    // A unique connection keeps the slot from running twice if the same form is attached again.
    connect(form, &TForm6::directTcpSwitched, this, &TForm1::ClearNumberBox, Qt::UniqueConnection);
}

void TForm1::AttachTestWindows(TForm5 *tests, TForm7 *terminal)
{
    m_tests = tests;
    m_terminal = terminal;
}

void TForm1::AttachConfigWindow(TConfig *form)
{
    connect(this, &TForm1::configurationRequested, form, &TConfig::SetupConf, Qt::UniqueConnection);
    // The configuration form reaches this window only through these three callbacks. They capture
    // this window, so the form must not call them after the window is gone.
    TConfig::THost host;
    host.IdentifiedMeter = [this](quint8 addr[4], QString &version) {
        // When no device is identified, the caller's address and version are left unchanged.
        if (!m_identified)
            return false;
        std::memcpy(addr, m_identAddr, 4);
        version = m_identVersion;
        return true;
    };
    host.RestartTail = [this] { RestartTail(); };
    host.OpenParamPanel = [this] { OpenParamPanel(); };
    form->SetHost(std::move(host));
}

void TForm1::OpenParamPanel()
{
    // The panel is made at the first request and kept after that; Create is called on every
    // opening. Its two callbacks let it read and write the status bar of this window.
    if (!ParamQX7)
        ParamQX7 = std::make_unique<TParamQX7>(
            centralWidget(), TParamQX7::TStatusBar{[this](int panel) { return PanelText(panel); },
                                                   [this](const QString &text, int seconds, int panel) {
                                                       TimeTextStatus(text, seconds, panel);
                                                   }});
    ParamQX7->Create();
}

void TForm1::ClearNumberBox()
{
    Adr->setEditText(QString());
}

void TForm1::N19Click()
{
    EditListEquip();
}

void TForm1::Button1Click()
{
    EditListEquip();
}

void TForm1::AdrDblClick()
{
    EditListEquip();
}

void TForm1::N11Click()
{
    const QString guide = UserGuidePath();
    if (!QFileInfo::exists(guide)) {
        dlg::MessageBox(QStringLiteral("Файл <") + QDir::toNativeSeparators(guide) + QStringLiteral("> не найден"),
                        QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return;
    }
    dlg::OpenDocument(guide);
}

void TForm1::N12Click()
{
    if (!m_about)
        return;
    m_about->show();
    m_about->raise();
}

void TForm1::AttachAboutBox(TForm9 *form)
{
    m_about = form;
}

void TForm1::N13Click()
{
    close();
}

void TForm1::BaudChange()
{
    // With a QX7M connected, choosing a baud switches the device itself. Otherwise the choice only
    // matters at the next search, when InitPort reads the box.
    if (P::DevQX7M)
        ChSpeed();
}

void TForm1::EditListEquip()
{
    // The panel is built once, and its buttons are connected only then, so opening it repeatedly
    // does not stack up connections.
    if (!ListPanel) {
        ListPanel = new TListPanel(centralWidget(), 130, 5);
        connect(ListPanel->WriteButton, &QPushButton::clicked, this, [this] {
            // A refused period leaves the panel open, so that the user can correct it.
            if (!ListPanel->TakeOver())
                return;
            const QString current = Adr->currentText();
            Adr->clear();
            Adr->addItems(ListPanel->Numbers());
            Adr->setEditText(current);
            ListPanel->hide();
        });
        connect(ListPanel->CancelButton, &QPushButton::clicked, ListPanel, &QWidget::hide);
    }
    ListPanel->show();
    ListPanel->raise();
    showWhole(ListPanel);
    ListPanel->List->clear();
    // The settings are read again on every opening, so changes dropped with "Отмена" do not
    // reappear.
    TForm6::ReadIni();
    ListPanel->Reload();
    ListPanel->WriteButton->setEnabled(false);
    ListPanel->Entry->setFocus();
}

void TForm1::showWhole(QWidget *panel)
{
    // A panel placed on the window: the window grows until it shows the panel whole,
    // clear of the status bar.
    QWidget *c = centralWidget();
    // Five pixels of margin are added on the right and below. The list panel at (130, 5), 230 by
    // 215 in size, needs a central area of 365 by 225: with a height of 180 the window grows by
    // 45. It is never made smaller.
    const QRect need = panel->geometry().adjusted(0, 0, 5, 5);
    const int dw = std::max(0, need.right() + 1 - c->width());
    const int dh = std::max(0, need.bottom() + 1 - c->height());
    if (dw > 0 || dh > 0)
        resize(width() + dw, height() + dh);
}

// Tells the device to change its baud and then looks for it again, because only an answer shows at
// which baud it now works. The outcome is either the baud confirmed in the box and status bar, or
// the state without a device.
void TForm1::ChSpeed()
{
    const int i0 = Baud->currentIndex();
    // Only the three listed bauds can be sent, and a change must not start while a search or
    // another change is running.
    if (i0 < 0 || i0 > 2 || m_busy)
        return;
    if (!AdrTextValid())
        return;
    m_busy = true;
    SetCommandsEnabled(false);
    Finally restore{[this] {
        // Covers all the returns below: answered, stopped by the user, or not found.
        StopSearchPanel();
        Adr->setFocus();
        SetCommandsEnabled(true);
        m_busy = false;
        pump();
    }};
    pump();
    StartSearchPanel(QStringLiteral("Подбор скорости"));
    StatusPanels[1]->clear();

    const bool serial = C::LinkMode == LinkKind::Serial;
    // The list index travels as two bytes, low byte first: 38400 has index 2 and gives 2, 0, 0, 0,
    // 0, 0.
    const quint8 data[6] = {static_cast<quint8>(i0 & 0xFF), static_cast<quint8>(i0 >> 8), 0, 0, 0, 0};
    P::Control(P::CtlBaud, data);
    // Gives the device time to change over before it is asked again.
    common::PumpWait(500);

    C::CurrentBaud = C::BaudList[i0];
    // Done after the command, which still had to reach the device at the old baud.
    if (C::LinkMode == LinkKind::Broker)
        setBrokerBaud(i0);
    clearFrame();

    const QString number = Adr->currentText().trimmed();
    // On a serial port each baud is really tried. After choosing 19200, the first pass opens 9600
    // and succeeds only if the device did not change over; the second opens 19200. On other links
    // the same connection is simply asked up to three times.
    for (int i = 0; i < Baud->count() && i < 3; ++i) {
        Connect_->setText(QStringLiteral("Подбор скорости ") + QString::number(C::BaudList[i]) + QStringLiteral(" бод"));
        pump();
        // The port is closed before each pass so that it can be opened again at the next baud.
        if (serial)
            C::ClosePort();
        pump();
        if (C::LinkAbort) {
            FillInitForm();
            return;
        }
        bool found = false;
        if (!serial || C::OpenPort(Port->currentText(), common::StrToIntDef(Baud->itemText(i), 9600), 0))
            found = Identify(number, P::TypeQX7M);
        if (found) {
            C::PortName = Port->currentText();
            // Keep the baud at which the meter really answered: on a serial port the
            // one just opened; the broker reaches it at the envelope's baud; behind a
            // TCP link only the baud it was told is known.
            const int answered = serial ? i : i0;
            C::CurrentBaud = C::BaudList[answered];
            Baud->setCurrentIndex(answered);
            StatusPanels[1]->setText(QStringLiteral("Прибор настроен на скорость ") + Baud->itemText(answered)
                                     + QStringLiteral(" бод"));
            // If the box was empty, whichever device answered is accepted and its number is filled
            // in.
            if (number.isEmpty())
                Adr->setEditText(DevAddrText());
            return;
        }
        common::PumpWait(100);
    }
    if (serial)
        C::ClosePort();
    // "Прервать" during the last pass: no connection, and no message either.
    if (C::LinkAbort) {
        FillInitForm();
        return;
    }
    dlg::MessageBox(QStringLiteral("Устройство не обнаружено! Повторите попытку, нажав Enter при активном поле <№>."),
                    kMessage, dlg::MB_OK | dlg::MB_ICONINFORMATION);
    // Must come before the status text below, as it writes its own "no connection" text into the
    // same panel.
    FillInitForm();
    pump();
    StatusPanels[1]->setText(QStringLiteral("Настройка на скорость не прошла"));
}

void TForm1::N21Click()
{
    if (dlg::MessageBox(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), kMessage,
                        dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        != dlg::IDYES)
        return;
    // The clock is read once, so the date and the time belong to the same moment even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Sent as day, month, year, hour, minute, second in plain binary, the year without its
    // century: 2016 goes out as 16.
    const quint8 data[6] = {
        static_cast<quint8>(d.day()), static_cast<quint8>(d.month()), static_cast<quint8>(d.year() % 100),
        static_cast<quint8>(t.hour()), static_cast<quint8>(t.minute()), static_cast<quint8>(t.second()),
    };
    if (P::Control(P::CtlSyncClock, data))
        dlg::ShowMessage(QStringLiteral("Дата/Время изменены"));
    else
        dlg::ShowMessage(QStringLiteral("Сбой при смене Даты/Времи"));
}

void TForm1::N10Click()
{
    QX7MRest();
}

void TForm1::QX7MRest()
{
    if (dlg::MessageBox(QStringLiteral("Выполнить перезагрузку вычислителя?"), kMessage,
                        dlg::MB_YESNO | dlg::MB_ICONQUESTION)
        != dlg::IDYES)
        return;
    const quint8 zeros[6] = {};
    P::Control(P::CtlRestart, zeros);
    // Also handed to the configuration form as a callback, so a restart from there ends in the
    // same way.
    RestartTail();
}

void TForm1::RestartTail()
{
    // The calculator comes back at 9600 baud. A serial port is reopened at it; a TCP or
    // broker link stays connected (the broker is told the new baud).
    if (C::LinkMode == LinkKind::Tcp) {
        // nothing to reopen
    } else if (C::LinkMode == LinkKind::Broker) {
        setBrokerBaud(0);
    } else {
        C::OpenPort(Port->currentText(), 9600, 0);
    }
    C::CurrentBaud = 9600;
    // Setting the index in code does not raise activated, so this does not start a baud change
    // through BaudChange.
    Baud->setCurrentIndex(0);
}

void TForm1::RunKorvex()
{
    // The outside program is started only after a device has been found.
    if (!InitPort())
        return;
    // The link is given up first, because a port still held here would not be free for the program
    // being started.
    C::ClosePort();
    C::CloseTCP();
    FillInitForm();
    pump();
    const QString path = KorvexPath();
    const QFileInfo fi(path);
    // The checks run from left to right, so a start is tried only on an executable file. A
    // detached process keeps running after this window is closed.
    if (!fi.isFile() || !fi.isExecutable() || !QProcess::startDetached(path, QStringList()))
        dlg::MessageBox(QStringLiteral("Файл <") + KorvexFileName() + QStringLiteral("> не подключён"),
                        QStringLiteral("Ошибка"), dlg::MB_OK);
}

// ---- closing ----

void TForm1::closeEvent(QCloseEvent *event)
{
    // A search or baud change still waiting inside ends at its next look at the
    // abort flag, without a message over a closed window.
    if (m_busy)
        C::LinkAbort = true;
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormClose()
{
    // A second close event must not shut the link down and hang up again.
    if (m_closed)
        return;
    m_closed = true;
    // The reader is suspended before the connection it reads from is closed.
    C::SuspendTcpReader();
    C::CloseTCP();
    Timer1->stop();
    // the terminal's timer stops; with a port chosen there, the modem is offered a
    // hang-up
    if (m_terminal)
        m_terminal->HangUpAtClose();
}
