/*
 * Builds the object's connection dialog and owns the link that the settings describe. Edits reach
 * the link through syncLink, which sends the complete set of fields; SetConnectionSettings goes
 * the other way and fills the fields from a device, holding syncLink back until it is done.
 * Connecting, disconnecting and searching for a meter work on that same link, and an address the
 * link reports comes back into the address field. Saving passes through Peers: the item is stored,
 * the list saved and the selected device connected, in that order. Showing the dialog closes the
 * link.
 */
#include "console/forms/ConnectFrm.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "common/forms/WindowPlace.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/forms/Peers.h"
#include "console/link/ConsoleState.h"
#include "console/link/DeviceModels.h"
#include "console/link/UserItem.h"
#include "console/widgets/HexEdits.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

TConnectForm *ConnectForm = nullptr;

using common::LinkKind;
using ConnectFrm::TConnectionSettings;

// The link exists before the window is built, because buildWindow connects to its signals and
// FormCreate hands it the first settings.
TConnectForm::TConnectForm(QWidget *parent)
    : QDialog(parent)
    , m_link(std::make_unique<TConnectLink>())
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(QStringLiteral("Параметры объекта "));
    // Settings typed and not yet saved, and a meter search, stay on Escape: the window
    // closes by "Сохранить", "Отмена" or its close box.
    fk::keepOnEscape(this);
    buildWindow();
    FormCreate();
}

TConnectForm::~TConnectForm()
{
    // The link is a member, so it is destroyed after this body but before QObject drops the
    // connections. Cutting them here keeps a signal sent while the link goes down from reaching a
    // half-destroyed window.
    m_link->disconnect(this);
    // Another window may have taken over the global pointer; then it is left alone.
    if (ConnectForm == this)
        ConnectForm = nullptr;
}

void TConnectForm::buildWindow()
{
    // Default settings give the fields their starting values, so a new window agrees with a
    // default TConnectionSettings.
    const TConnectionSettings design;
    PageControl1 = fk::make<QTabWidget>(this, "PageControl1");
    QTabWidget *tabs = PageControl1;

    // ---- page "Прибор"
    auto *devPage = fk::make<QWidget>(tabs, "TabSheet1");
    auto *devForm = new QFormLayout(devPage);
    cbModelExt = fk::make<QComboBox>(devPage, "cbModelExt");
    cbModelExt->addItems(ConnectFrm::ModelNames());
    cbModel = fk::make<QComboBox>(devPage, "cbModel");
    // The short list is the beginning of the long one, so an index means the same model in both
    // boxes.
    cbModel->addItems(ConnectFrm::ModelNames().mid(0, ConnectFrm::ShortModelCount));
    auto *modelBox = new QHBoxLayout;
    modelBox->addWidget(cbModelExt);
    modelBox->addWidget(cbModel);
    cbModelExt->setVisible(false);
    devForm->addRow(QStringLiteral("Модель"), modelBox);

    NetAddr = fk::make<THexEdit>(devPage, "NetAddr");
    NetAddr->setMaxLength(8);
    NetAddr->SetAllowUnitedBase(false);   // the address stays hexadecimal
    SearchBtn = fk::make<QPushButton>(devPage, "SearchBtn", QStringLiteral("Поиск"));
    auto *addrBox = new QHBoxLayout;
    addrBox->addWidget(NetAddr);
    addrBox->addWidget(SearchBtn);
    devForm->addRow(QStringLiteral("Сетевой адрес"), addrBox);

    cbUseSubNetAddr = fk::make<QCheckBox>(devPage, "cbUseSubNetAddr", QStringLiteral("Система \\ Подадрес"));
    SubNetAddr = fk::make<QSpinBox>(devPage, "SubNetAddr");
    // Negative numbers must be allowed: unticking the box beside it stores -1.
    SubNetAddr->setRange(-2147483647, 2147483647);
    SubNetAddr->setValue(design.subNetAddr);
    auto *subBox = new QHBoxLayout;
    subBox->addWidget(cbUseSubNetAddr);
    subBox->addWidget(SubNetAddr);
    devForm->addRow(subBox);
    // The subaddress row starts hidden, yet its values still travel with the settings.
    cbUseSubNetAddr->setVisible(false);
    SubNetAddr->setVisible(false);

    Memo1 = fk::make<QPlainTextEdit>(devPage, "Memo1");
    devForm->addRow(QStringLiteral("Комментарий"), Memo1);
    tabs->addTab(devPage, QStringLiteral("Прибор"));

    // ---- page "Подключение"
    auto *linkPage = fk::make<QWidget>(tabs, "TabSheet2");
    auto *linkBox = new QVBoxLayout(linkPage);
    rbTypeOfConnection = fk::make<QGroupBox>(linkPage, "rbTypeOfConnection", QStringLiteral("Тип"));
    auto *kindBox = new QHBoxLayout(rbTypeOfConnection);
    m_kindGroup = new QButtonGroup(this);
    const QStringList &kinds = ConnectFrm::LinkKindCaptions();
    for (int i = 0; i < kinds.size(); ++i) {
        const QByteArray name = "rbTypeOfConnection" + QByteArray::number(i);
        auto *rb = fk::make<QRadioButton>(rbTypeOfConnection, name.constData(), kinds.at(i));
        // The button id is the LinkKind number. The pages of pcConnection are added in matching
        // order, serial 0, TCP 1, broker 2, because rbTypeOfConnectionClick uses the id as the
        // page index. A new kind needs its caption and its page at the same position.
        m_kindGroup->addButton(rb, i);
        kindBox->addWidget(rb);
    }
    m_kindGroup->button(common::toInt(design.kind))->setChecked(true);
    linkBox->addWidget(rbTypeOfConnection);

    pcConnection = fk::make<QStackedWidget>(linkPage, "pcConnection");
    // serial
    tsSerial = fk::make<QWidget>(pcConnection, "tsSerial");
    auto *serForm = new QFormLayout(tsSerial);
    ComPort_Number = fk::make<QComboBox>(tsSerial, "ComPort_Number");
    // Editable, so that a port missing from the list can be typed.
    ComPort_Number->setEditable(true);
    tbAutoComList = fk::make<QCheckBox>(tsSerial, "tbAutoComList", QStringLiteral("Номер порта в ОС"));
    auto *portBox = new QHBoxLayout;
    portBox->addWidget(ComPort_Number);
    portBox->addWidget(tbAutoComList);
    serForm->addRow(QStringLiteral("Порт"), portBox);
    cbBaud = fk::make<QComboBox>(tsSerial, "cbBaud");
    cbBaud->addItems(ConnectFrm::SerialRates());
    cbBaud->setCurrentIndex(design.baud);
    serForm->addRow(QStringLiteral("Скорость"), cbBaud);
    cbParity = fk::make<QComboBox>(tsSerial, "cbParity");
    cbParity->addItems(ConnectFrm::ParityCaptions());
    cbParity->setCurrentIndex(design.parity);
    serForm->addRow(QStringLiteral("Четность"), cbParity);
    cbModem = fk::make<QCheckBox>(tsSerial, "cbModem", QStringLiteral("Модем"));
    edtTelNum = fk::make<QLineEdit>(tsSerial, "edtTelNum");
    edtTelNum->setVisible(false);
    auto *modemBox = new QHBoxLayout;
    modemBox->addWidget(cbModem);
    modemBox->addWidget(edtTelNum);
    serForm->addRow(modemBox);
    pcConnection->addWidget(tsSerial);
    // TCP and broker: both pages begin with an IP address and a port
    const auto addressRows = [](QWidget *tab, QFormLayout *form, QLineEdit *&ip, const char *ipName,
                                const QString &ipText, QSpinBox *&port, const char *portName, int portValue) {
        // ip and port are references to the form's own pointers, so these assignments fill
        // TCPPort_IP and the other members, not copies.
        ip = fk::make<QLineEdit>(tab, ipName, ipText);
        form->addRow(QStringLiteral("IP адрес"), ip);
        port = fk::make<QSpinBox>(tab, portName);
        // The range has to be set before the value: a new QSpinBox ends at 99 and would cut a
        // larger port number down to that.
        port->setRange(1, 65535);
        port->setValue(portValue);
        form->addRow(QStringLiteral("Порт"), port);
    };
    tsTCP = fk::make<QWidget>(pcConnection, "tsTCP");
    auto *tcpForm = new QFormLayout(tsTCP);
    addressRows(tsTCP, tcpForm, TCPPort_IP, "TCPPort_IP", design.tcpIp, TCPPort_Number, "TCPPort_Number",
                design.tcpPort);
    pcConnection->addWidget(tsTCP);
    tsBroker = fk::make<QWidget>(pcConnection, "tsBroker");
    auto *brForm = new QFormLayout(tsBroker);
    addressRows(tsBroker, brForm, ZANDORBROKER_IP, "ZANDORBROKER_IP", design.brokerIp, ZANDORBROKER_Port,
                "ZANDORBROKER_Port", design.brokerPort);
    NODX_ID = fk::make<QLineEdit>(tsBroker, "NODX_ID", design.nodxId);
    brForm->addRow(QStringLiteral("ID NODX"), NODX_ID);
    NODX_Port = fk::make<QComboBox>(tsBroker, "NODX_Port");
    NODX_Port->addItems(ConnectFrm::NodxPortCaptions());
    NODX_Port->setCurrentIndex(design.nodxPort);
    brForm->addRow(QStringLiteral("Порт NODX"), NODX_Port);
    NODX_Baud = fk::make<QComboBox>(tsBroker, "NODX_Baud");
    NODX_Baud->addItems(ConnectFrm::NodxRates());
    NODX_Baud->setCurrentIndex(design.nodxBaud);
    brForm->addRow(QStringLiteral("Скорость NODX"), NODX_Baud);
    pcConnection->addWidget(tsBroker);
    linkBox->addWidget(pcConnection);

    auto *toForm = new QFormLayout;
    TimeOutEdt = fk::make<QSpinBox>(linkPage, "TimeOutEdt");
    // Here too the range comes first, or a timeout above 99 ms would be cut to 99.
    TimeOutEdt->setRange(0, 2147483647);
    TimeOutEdt->setValue(design.timeout);
    toForm->addRow(QStringLiteral("Ожидание ответа, мс"), TimeOutEdt);
    linkBox->addLayout(toForm);
    btnConnect = fk::make<QPushButton>(linkPage, "btnConnect", QStringLiteral("Подключить"));
    btnDisconnect = fk::make<QPushButton>(linkPage, "btnDisconnect", QStringLiteral("Отключить"));
    // Both buttons start hidden, but their handlers are also called directly, by the search and
    // when the window is shown.
    btnConnect->setVisible(false);
    btnDisconnect->setVisible(false);
    btnDisconnect->setEnabled(false);
    linkBox->addWidget(btnConnect);
    linkBox->addWidget(btnDisconnect);
    tabs->addTab(linkPage, QStringLiteral("Подключение"));

    // ---- window buttons
    StartBtn = fk::make<QPushButton>(this, "StartBtn", QStringLiteral("Сохранить"));
    StartBtn->setDefault(true);
    BitBtn2 = fk::make<QPushButton>(this, "BitBtn2", QStringLiteral("Отмена"));
    btnShowTerm = fk::make<QPushButton>(this, "btnShowTerm", QStringLiteral("Терминал"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnShowTerm);
    buttons->addStretch();
    buttons->addWidget(StartBtn);
    buttons->addWidget(BitBtn2);

    auto *main = new QVBoxLayout(this);
    main->addWidget(tabs);
    main->addLayout(buttons);

    // The connections come after the fields have been created and given their starting values.
    // syncLink reads fields of both pages, so a signal sent during the building would meet
    // pointers that are still null.
    connect(btnConnect, &QPushButton::clicked, this, &TConnectForm::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TConnectForm::btnDisconnectClick);
    connect(SearchBtn, &QPushButton::clicked, this, &TConnectForm::SearchBtnClick);
    // clicked comes from the user and not from setChecked. Code that sets such a box has to call
    // the handler itself, as SetConnectionSettings does for the modem box.
    connect(tbAutoComList, &QCheckBox::clicked, this, &TConnectForm::tbAutoComListClick);
    // currentIndexChanged also comes when code sets the index, so the search button follows a
    // loaded device too.
    connect(cbModelExt, &QComboBox::currentIndexChanged, this, &TConnectForm::cbModelExtChange);
    connect(cbModel, &QComboBox::currentIndexChanged, this, &TConnectForm::cbModelExtChange);
    // A change made by the user goes into the current item of the device list.
    auto userChange = [this] {
        if (isVisible())
            Peers::Get().StoreItem();
    };
    // activated is sent for the user's choice alone, so filling the boxes from a list item does
    // not write back into the list.
    connect(cbModelExt, &QComboBox::activated, this, userChange);
    connect(cbModel, &QComboBox::activated, this, userChange);
    connect(m_kindGroup, &QButtonGroup::idClicked, this, &TConnectForm::rbTypeOfConnectionClick);
    connect(cbModem, &QCheckBox::clicked, this, &TConnectForm::cbModemClick);
    connect(cbUseSubNetAddr, &QCheckBox::clicked, this, &TConnectForm::cbUseSubNetAddrClick);
    connect(cbBaud, &QComboBox::activated, this, &TConnectForm::cbBaudChange);
    connect(StartBtn, &QPushButton::clicked, this, &TConnectForm::StartBtnClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TConnectForm::BitBtn2Click);
    connect(btnShowTerm, &QPushButton::clicked, this, &TConnectForm::btnShowTermClick);

    // Every change of a setting reaches the link at once.
    for (QComboBox *box : {cbModelExt, cbModel, cbBaud, cbParity, NODX_Port, NODX_Baud})
        connect(box, &QComboBox::currentIndexChanged, this, &TConnectForm::syncLink);
    connect(ComPort_Number, &QComboBox::currentTextChanged, this, &TConnectForm::syncLink);
    connect(ComPort_Number, &QComboBox::editTextChanged, this, &TConnectForm::syncLink);
    for (QSpinBox *spin : {SubNetAddr, TCPPort_Number, ZANDORBROKER_Port, TimeOutEdt})
        connect(spin, &QSpinBox::valueChanged, this, &TConnectForm::syncLink);
    // The cast gives the list one element type; a THexEdit pointer among QLineEdit pointers would
    // not compile in a range-for.
    for (QLineEdit *edit : {static_cast<QLineEdit *>(NetAddr), edtTelNum, TCPPort_IP, ZANDORBROKER_IP, NODX_ID})
        connect(edit, &QLineEdit::textChanged, this, &TConnectForm::syncLink);
    for (QCheckBox *box : {cbUseSubNetAddr, cbModem})
        connect(box, &QCheckBox::toggled, this, &TConnectForm::syncLink);
    // Choosing another kind toggles two buttons, so syncLink can run twice; the last run sends the
    // final choice.
    connect(m_kindGroup, &QButtonGroup::idToggled, this, &TConnectForm::syncLink);
    connect(Memo1, &QPlainTextEdit::textChanged, this, &TConnectForm::syncLink);
    connect(m_link.get(), &TLinkPort::NetAddrChanged, this, &TConnectForm::netAddrFound);
    // Switching the extended mode swaps the model box at once, even while the window is open.
    connect(ConsoleState::Notifier(), &ConsoleState::TNotifier::ExtendedChanged, this, &TConnectForm::ShowModelList);
}

void TConnectForm::FormCreate()
{
    // The port list is filled first, so that the first settings sent to the link already carry a
    // port name.
    tbAutoComListClick();
    ShowModelList(ConsoleState::Extended());
    syncLink();
    ShowStatus(QStringLiteral("Изменение параметров..."));
}

// ---- settings of the window

TConnectionSettings TConnectForm::ConnectionSettings() const
{
    // Fields are read whether or not their page is showing, so the values for the other connection
    // kinds are kept. Both model indexes are stored, because each box has its own selection.
    TConnectionSettings s;
    s.modelExt = cbModelExt->currentIndex();
    s.model = cbModel->currentIndex();
    s.netAddr = NetAddr->Value();
    s.useSubNetAddr = cbUseSubNetAddr->isChecked();
    s.subNetAddr = SubNetAddr->value();
    s.comment = Memo1->toPlainText();
    s.kind = ConnectionKind();
    s.comPort = ComPort_Number->currentText();
    s.baud = cbBaud->currentIndex();
    s.parity = cbParity->currentIndex();
    s.modem = cbModem->isChecked();
    s.telNum = edtTelNum->text();
    s.tcpIp = TCPPort_IP->text();
    s.tcpPort = TCPPort_Number->value();
    s.brokerIp = ZANDORBROKER_IP->text();
    s.brokerPort = ZANDORBROKER_Port->value();
    s.nodxId = NODX_ID->text();
    s.nodxPort = NODX_Port->currentIndex();
    s.nodxBaud = NODX_Baud->currentIndex();
    s.timeout = TimeoutMs();
    return s;
}

void TConnectForm::SetConnectionSettings(const TConnectionSettings &s)
{
    // Writing the same text again would move the cursor to the end and clear the undo history, so
    // equal text is left alone.
    auto setText = [](QLineEdit *edit, const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    };
    // Each setter below sends change signals. Without this flag the link would receive mixtures of
    // the old device and the new one; with it, the link gets one complete set from the syncLink
    // call after loading.
    m_loading = true;
    cbModelExt->setCurrentIndex(s.modelExt);
    cbModel->setCurrentIndex(s.model);
    NetAddr->SetValue(s.netAddr);
    SubNetAddr->setValue(s.subNetAddr);
    cbUseSubNetAddr->setChecked(s.useSubNetAddr);
    m_kindGroup->button(common::toInt(s.kind))->setChecked(true);
    cbModem->setChecked(s.modem);
    setText(edtTelNum, s.telNum);
    TimeOutEdt->setValue(s.timeout);
    if (Memo1->toPlainText() != s.comment)
        Memo1->setPlainText(s.comment);
    // Set as text and not by index, so a port that the list lacks is kept as stored.
    ComPort_Number->setEditText(s.comPort);
    cbBaud->setCurrentIndex(s.baud);
    cbParity->setCurrentIndex(s.parity);
    setText(TCPPort_IP, s.tcpIp);
    TCPPort_Number->setValue(s.tcpPort);
    setText(ZANDORBROKER_IP, s.brokerIp);
    ZANDORBROKER_Port->setValue(s.brokerPort);
    setText(NODX_ID, s.nodxId);
    NODX_Port->setCurrentIndex(s.nodxPort);
    NODX_Baud->setCurrentIndex(s.nodxBaud);
    m_loading = false;
    syncLink();
    // Setting the fields does not send the click signals, so the dependent parts are brought into
    // line by hand: the search button, the telephone field and the connection page.
    cbModelExtChange();
    cbModemClick();
    rbTypeOfConnectionClick();
    // A device given while the window is hidden is shown from its first page.
    if (!isVisible())
        PageControl1->setCurrentIndex(0);
}

LinkKind TConnectForm::ConnectionKind() const
{
    // checkedId is -1 when no button is checked; that counts as kind 0, the first one.
    return common::linkKindFromInt(qMax(0, m_kindGroup->checkedId()));
}

void TConnectForm::SetConnectionKind(LinkKind kind)
{
    // setChecked does not send idClicked, so the page is switched by the call below.
    m_kindGroup->button(common::toInt(kind))->setChecked(true);
    rbTypeOfConnectionClick();
}

qint32 TConnectForm::NetAddrValue() const
{
    return NetAddr->Value();
}

void TConnectForm::SetNetAddrValue(qint32 value)
{
    NetAddr->SetValue(value);
}

// Answers from the box of the current mode; the other keeps a selection of its own that may
// differ.
int TConnectForm::ModelIndex() const
{
    return Extended() ? cbModelExt->currentIndex() : cbModel->currentIndex();
}

void TConnectForm::SetModelIndex(int index)
{
    (Extended() ? cbModelExt : cbModel)->setCurrentIndex(index);
}

bool TConnectForm::Extended() const
{
    return ConsoleState::Extended();
}

void TConnectForm::ShowModelList(bool extended)
{
    cbModelExt->setVisible(extended);
    cbModel->setVisible(!extended);
    // The box now showing may stand on another model, so the search button is decided anew.
    cbModelExtChange();
}

int TConnectForm::TimeoutMs() const
{
    return TimeOutEdt->value();
}

// Sends the complete settings each time, so it does not matter which field changed or whether
// several signals come for one change.
void TConnectForm::syncLink()
{
    if (!m_loading)
        m_link->SetSettings(ConnectionSettings());
}

void TConnectForm::netAddrFound(qint32 value)
{
    // The comparison stops the echo: a new value changes the text, the text change runs syncLink,
    // and an address reported back by the link is then already equal.
    if (NetAddr->Value() != value)
        NetAddr->SetValue(value);
}

// ---- link

bool TConnectForm::Connected() const
{
    return m_link->Connected();
}

void TConnectForm::ToLog(const QString &Text)
{
    m_link->ToLog(Text);
}

void TConnectForm::ShowStatus(const QString &Text)
{
    m_link->ShowStatus(Text);
}

// The message box is modal, so what follows waits for the user. In command-line mode a failed
// connection ends the program; otherwise the user returns to the device list with the connect
// button enabled again.
void TConnectForm::ConnectError(const QString &Text)
{
    ToLog(Text);
    dlg::MessageDlg(Text, dlg::mtError, dlg::mbOK, QApplication::activeWindow());
    if (ConsoleState::CmdLineMode()) {
        Peers::Get().EndProgram();
        close();
    } else {
        btnConnect->setEnabled(true);
        btnDisconnect->setEnabled(false);
        Peers::Get().ShowDeviceList();
    }
}

void TConnectForm::btnConnectClick()
{
    // An earlier connection is closed first, so the link is opened with the present settings. This
    // call also resets both buttons, so their new state has to be set after it.
    btnDisconnectClick();
    btnConnect->setEnabled(false);
    btnDisconnect->setEnabled(true);
    if (Peers::Get().DeviceListVisible())
        ToLog(QStringLiteral("Открываем соединение"));

    QString error;
    const bool ok = m_link->Open(&error);
    // A failure without a text opens no message box and is just logged below.
    if (!ok && !error.isEmpty())
        ConnectError(error);

    // A configured priority outside the permitted range is brought into it before it reaches the
    // poll.
    const int priority = KorvexIni::Priority.clamp(ConsoleState::Settings().priority);
    if (ok) {
        ToLog(QStringLiteral("Подключено"));
        // Automatic polling is switched on only after the link has opened. The pause for a closed
        // link is released here and held in the other branch, so each attempt leaves it in a
        // definite state.
        Peers::Get().SetAutoPoll(true);
        m_link->SetPollPriority(priority);
        m_link->ReleaseClosedPause();
    } else {
        ToLog(QStringLiteral("Ошибка подключения"));
        m_link->SetPollPriority(priority);
        m_link->HoldClosedPause();
    }
}

// Also serves as the common way back to a closed link: connecting and searching call it, and so
// does showing the window.
void TConnectForm::btnDisconnectClick()
{
    if (Peers::Get().DeviceListVisible())
        ToLog(QStringLiteral("Отключение"));
    m_link->Close();
    btnConnect->setEnabled(true);
    btnDisconnect->setEnabled(false);
}

void TConnectForm::SearchBtnClick()
{
    // The search opens the link anew: a click during an exchange searches once it is free.
    RunWhenIdle(m_link.get(), [this] { search(); });
}

// Runs one search from a fresh connection to a closed link: clears the address, connects, lets the
// device's window look for the meter, then disconnects. The kind is read once at the start, so the
// check and the choice of window agree.
void TConnectForm::search()
{
    const int k = m_link->CurrentKind();
    // A model without a search keeps its address.
    if (!ConnectFrm::SearchOffered(k, ConsoleState::Extended()))
        return;
    SearchBtn->setEnabled(false);
    // Clearing the field also clears the address in the link, through textChanged and syncLink,
    // before the connection is opened.
    SetNetAddrValue(0);
    btnConnectClick();
    if (TDeviceWindow *w = m_link->DeviceWindowFor(k))
        w->SearchMeter();
    else
        ConnectFrm::ReportNotSupported(k);
    btnDisconnectClick();
    SearchBtn->setEnabled(true);
}

void TConnectForm::tbAutoComListClick()
{
    // Taken before clear(), which empties the edit text as well.
    const QString current = ComPort_Number->currentText();
    ComPort_Number->clear();
    if (tbAutoComList->isChecked()) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
            // On Windows the short name, such as COM3, is what the port is known by; elsewhere the
            // full device path is listed, such as /dev/ttyUSB0.
            ComPort_Number->addItem(info.portName());
#else
            ComPort_Number->addItem(info.systemLocation());
#endif
        }
    } else {
        for (int i = 1; i <= ConnectFrm::SerialPortListSize; ++i)
            ComPort_Number->addItem(common::Format(QStringLiteral("COM%d"), {i}));
    }
    // The port chosen before survives the change of list even if the new one lacks it: COM5 stays
    // although the system reports just COM3. An empty field takes the first entry, or stays empty
    // when there is none. The syncLink that follows this text corrects what the link was sent
    // while the list was being rebuilt.
    ComPort_Number->setEditText(current.isEmpty() ? ComPort_Number->itemText(0) : current);
}

// Serves both model boxes, since ModelIndex picks the one in use.
void TConnectForm::cbModelExtChange()
{
    SearchBtn->setVisible(ConnectFrm::SearchOffered(ModelIndex(), Extended()));
}

void TConnectForm::rbTypeOfConnectionClick()
{
    pcConnection->setCurrentIndex(common::toInt(ConnectionKind()));
    // The link must have the new kind before it is asked to show it.
    syncLink();
    m_link->ShowLinkKind();
}

void TConnectForm::cbModemClick()
{
    edtTelNum->setVisible(cbModem->isChecked());
}

void TConnectForm::cbUseSubNetAddrClick()
{
    // Unticking puts -1 in the number; ticking leaves the number as it is.
    if (!cbUseSubNetAddr->isChecked())
        SubNetAddr->setValue(-1);
}

void TConnectForm::cbBaudChange()
{
    // Runs when the user picks a rate and passes the number in the caption, while the settings
    // hold the index in the list.
    m_link->SetBaudRate(cbBaud->currentText().toInt());
}

void TConnectForm::StartBtnClick()
{
    // A refused field has been reported: the window stays with the input as typed,
    // and nothing is saved or connected.
    if (!Peers::Get().StoreItem())
        return;
    // Pending events are handled between storing the item and saving the list, so their effects
    // are in place before the file is written.
    common::ProcessMessages();
    // The list is saved before connecting, so the settings are kept even if the connection fails.
    Peers::Get().SaveList();
    Peers::Get().ConnectSelected();
    done(dlg::mrYes);
}

void TConnectForm::BitBtn2Click()
{
    // Closes without taking edits back: syncLink has already passed them to the link, and a model
    // picked in the box has already gone to the list item.
    done(dlg::mrCancel);
}

void TConnectForm::btnShowTermClick()
{
    Peers::Get().ShowTerminal();
}

void TConnectForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TConnectForm::FormShow()
{
    // When the current model has a device window, the dialog opens beside it so that both can be
    // seen; otherwise it keeps its own place.
    if (TDeviceWindow *w = m_link->DeviceWindowFor(m_link->CurrentKind()))
        if (QWidget *win = w->Window())
            PlaceBeside(this, win);
    // Settings are edited with the link closed; saving or a search opens it again.
    btnDisconnectClick();
}
