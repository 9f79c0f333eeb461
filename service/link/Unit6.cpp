/*
 * Loads the link, search and monitoring settings from the settings file into the globals of Unit6
 * and Connection, and lets the user edit them in a modal window. Values go from file to globals in
 * ReadIni, from globals to controls in FormShow each time the window is shown, and back through
 * Button1Click and ListSave to the file. WriteIni saves whatever the globals hold, so ReadIni has
 * to run before a write, or the file receives the start-up values. The port panel and the two link
 * panels share one area of the first page; visibility and stacking order decide which is seen.
 */
#include "service/link/Unit6.h"

#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"
#include "service/shell/QX_7M.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace Unit6 {

// These start-up values repeat the defaults that ReadIni passes for the same keys, so both places
// have to change together.
bool AutoScan = false;
bool AutoConnect = true;
bool AutoSpeed = true;
// Element n stands for COM port n + 1, in the keys as well as in the check boxes.
bool ScanCom[60] = {};
int DiscrMonitor = 10;
QString AddrList[AddrCount];

// Text that is no integer throws inside StrToInt; a number such as "0" or "-3" converts and is
// then refused here with the same exception type, so callers need one handler for both.
int StrToCount(const QString &text)
{
    const int n = common::StrToInt(text);
    if (n < 1)
        throw common::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return n;
}

} // namespace Unit6

// Null until a window is stored here; the destructor resets it.
TForm6 *Form6 = nullptr;

namespace {

// Section names shared by ReadIni and WriteIni. The spelling "Adress" is part of the file format:
// changing it would leave the address list of existing files unread.
const QString kConnect = QStringLiteral("Connect");
const QString kAdress = QStringLiteral("Adress");
const QString kLoopback = QStringLiteral("127.0.0.1");

// A count read from the file: a value below 1 would stop every request or make the
// monitoring spin, so it takes the default.
int readCount(const TIniFile &ini, const QString &key, int def)
{
    // NReq=0 in the file gives 1 and DiscrMonitor=-5 gives 10, while 3 is kept as it is.
    const int v = ini.ReadInteger(kConnect, key, def);
    return v < 1 ? def : v;
}

// Button1Click calls this and then returns, so the window stays open with the typed text for
// correction.
void conversionError(const common::EConvertError &e)
{
    dlg::MessageBox(e.Message(), QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
}

} // namespace

void TForm6::ReadIni()
{
    using namespace Unit6;
    namespace C = Connection;
    TIniFile ini(C::SettingsFile());
    AutoScan = ini.ReadBool(kConnect, QStringLiteral("AutoScan"), false);
    AutoConnect = ini.ReadBool(kConnect, QStringLiteral("AutoConnect"), true);
    AutoSpeed = ini.ReadBool(kConnect, QStringLiteral("AutoSpeed"), true);
    // Keys count from 1 and the array from 0: ScanCom[0] comes from ScanCom1, ScanCom[59] from
    // ScanCom60.
    for (int n = 0; n < 60; ++n)
        ScanCom[n] = ini.ReadBool(kConnect, QStringLiteral("ScanCom%1").arg(n + 1), false);
    C::DelAnswer = ini.ReadInteger(kConnect, QStringLiteral("DelAnswer"), 500);
    C::NReq = readCount(ini, QStringLiteral("NReq"), 1);
    // 1 is TCP and 2 the broker; FormShow presents any other value as RS-232, which Button1Click
    // stores as 0.
    C::LinkMode = static_cast<quint8>(ini.ReadInteger(kConnect, QStringLiteral("TCP"), 0));
    C::IP = ini.ReadString(kConnect, QStringLiteral("IP"), kLoopback);
    C::IP_Port = ini.ReadString(kConnect, QStringLiteral("IP_Port"), QStringLiteral("10001"));
    C::IP_Broker = ini.ReadString(kConnect, QStringLiteral("IP_Broker"), kLoopback);
    C::Port_Broker = ini.ReadString(kConnect, QStringLiteral("Port_Broker"), QStringLiteral("10001"));
    C::ID_NODX = ini.ReadString(kConnect, QStringLiteral("ID_NODX"), QStringLiteral("0"));
    DiscrMonitor = readCount(ini, QStringLiteral("DiscrMonitor"), 10);
    for (int i = 0; i < AddrCount; ++i)
        AddrList[i] = ini.ReadString(kAdress, QStringLiteral("AddrList%1").arg(i + 1), QString());
    // Tested after the reads, when the globals are already assigned: a failure shows a message but
    // does not stop the caller.
    if (!ini.lastError().isEmpty())
        dlg::ShowMessage(QStringLiteral("Ошибка чтения INI файла") + ini.lastError());
}

// The keys are written between BeginUpdate and EndUpdate, and the outcome is taken from EndUpdate
// alone. A key added here needs its counterpart in ReadIni with the same section and name, or the
// value is lost at the next start.
bool TForm6::WriteIni(QString *error)
{
    using namespace Unit6;
    namespace C = Connection;
    TIniFile ini(C::SettingsFile());
    ini.BeginUpdate();
    ini.WriteBool(kConnect, QStringLiteral("AutoScan"), AutoScan);
    // No control edits this value; writing it back keeps what ReadIni found.
    ini.WriteBool(kConnect, QStringLiteral("AutoConnect"), AutoConnect);
    ini.WriteBool(kConnect, QStringLiteral("AutoSpeed"), AutoSpeed);
    for (int n = 0; n < 60; ++n)
        ini.WriteBool(kConnect, QStringLiteral("ScanCom%1").arg(n + 1), ScanCom[n]);
    ini.WriteInteger(kConnect, QStringLiteral("NReq"), C::NReq);
    ini.WriteInteger(kConnect, QStringLiteral("DelAnswer"), C::DelAnswer);
    ini.WriteInteger(kConnect, QStringLiteral("TCP"), C::LinkMode);
    ini.WriteString(kConnect, QStringLiteral("IP"), C::IP);
    ini.WriteString(kConnect, QStringLiteral("IP_Port"), C::IP_Port);
    ini.WriteString(kConnect, QStringLiteral("IP_Broker"), C::IP_Broker);
    ini.WriteString(kConnect, QStringLiteral("Port_Broker"), C::Port_Broker);
    ini.WriteString(kConnect, QStringLiteral("ID_NODX"), C::ID_NODX);
    ini.WriteInteger(kConnect, QStringLiteral("DiscrMonitor"), DiscrMonitor);
    for (int i = 0; i < AddrCount; ++i)
        ini.WriteString(kAdress, QStringLiteral("AddrList%1").arg(i + 1), AddrList[i]);
    const bool ok = ini.EndUpdate();
    // The text is filled in on failure only, and a caller that does not want it may pass null.
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

bool TForm6::ListSave()
{
    QString error;
    if (WriteIni(&error))
        return true;
    dlg::ShowMessage(QStringLiteral("Ошибка записи в INI файл") + error);
    return false;
}

// ---- window ----

TForm6::TForm6(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Настройка параметров"));
    // CustomizeWindowHint switches off the default title bar buttons, so just the title and the
    // close button named here remain.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // Returns the widget as a plain QWidget, which lets setGeometry be chained, but a button or
    // label pointer has to be assigned before the call.
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    PageControl1 = new QTabWidget(this);
    named(PageControl1, "PageControl1");

    // ---- page "Связь" (fixed geometry: the port list expands over the page) ----
    TabSheet1 = named(new QWidget, "TabSheet1");
    // Large enough for the expanded port panel of 377 by 384, which the layout would otherwise be
    // free to cut off.
    TabSheet1->setMinimumSize(380, 388);
    PageControl1->addTab(TabSheet1, QStringLiteral("Связь"));

    RadioGroup1 = new QGroupBox(QStringLiteral("Тип подключения"), TabSheet1);
    named(RadioGroup1, "RadioGroup1");
    RadioGroup1->setGeometry(0, 0, 377, 46);
    // The three buttons share RadioGroup1 as parent, which makes them mutually exclusive without a
    // button group.
    RS232_ = new QRadioButton(QStringLiteral("RS-232"), RadioGroup1);
    named(RS232_, "RS232_")->setGeometry(12, 18, 100, 22);
    TCP_ = new QRadioButton(QStringLiteral("TCP"), RadioGroup1);
    named(TCP_, "TCP_")->setGeometry(130, 18, 100, 22);
    BROKER_ = new QRadioButton(QStringLiteral("Zandor Брокер"), RadioGroup1);
    named(BROKER_, "BROKER_")->setGeometry(240, 18, 130, 22);
    // Hidden from the user, yet FormShow still checks it when LinkMode is 2, so a broker setting
    // from the file survives saving.
    BROKER_->hide();
    // A change of choice emits toggled twice, once for the button going off and once for the one
    // going on; the test lets just the latter switch panels.
    connect(RS232_, &QRadioButton::toggled, this, [this](bool on) { if (on) RS232_Click(); });
    connect(TCP_, &QRadioButton::toggled, this, [this](bool on) { if (on) TCP_Click(); });
    connect(BROKER_, &QRadioButton::toggled, this, [this](bool on) { if (on) BROKER_Click(); });

    Panel1 = new QFrame(TabSheet1);
    named(Panel1, "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    // Without a filled background the controls underneath would show through when the panel
    // expands over them.
    Panel1->setAutoFillBackground(true);
    Label2 = new QLabel(QStringLiteral("Опрашиваемые порты:"), Panel1);
    named(Label2, "Label2")->setGeometry(6, 0, 200, 16);
    GroupBox2 = new QGroupBox(Panel1);
    named(GroupBox2, "GroupBox2");
    for (int n = 0; n < 60; ++n) {
        Com[n] = new QCheckBox(QStringLiteral("COM%1").arg(n + 1), GroupBox2);
        Com[n]->setObjectName(QStringLiteral("Com%1_").arg(n + 1));
        // Six columns and ten rows. COM8 has n = 7, so column 1 and row 1, at x 8 + 60 = 68 and y
        // 18 + 34 = 52; COM60 ends up at x 308, y 324. The first two rows fit whole into the
        // collapsed box.
        Com[n]->setGeometry(8 + (n % 6) * 60, 18 + (n / 6) * 34, 58, 20);
        Com[n]->setChecked(true);
    }
    Panel2 = new QPushButton(QStringLiteral("Показать все COM >>"), Panel1);
    named(Panel2, "Panel2");
    Panel2->setFlat(true);
    connect(Panel2, &QPushButton::clicked, this, &TForm6::Panel2Click);

    // The TCP and broker panels lie over the port panel, hidden until chosen.
    auto linkPanel = [this, &named](const char *name) {
        auto *p = new QFrame(TabSheet1);
        named(p, name);
        p->setFrameShape(QFrame::StyledPanel);
        p->setAutoFillBackground(true);
        // The same rectangle that collapse gives Panel1, so a shown link panel covers the
        // collapsed port panel exactly.
        p->setGeometry(0, 50, 377, 169);
        p->hide();
        return p;
    };
    // A caption and its edit on row `row` of a link panel.
    auto field = [&named](QFrame *panel, QLabel *&label, const char *labelName, const QString &caption,
                          QLineEdit *&edit, const char *editName, int row, int width) {
        // The pointers are taken by reference, so the window's members themselves are set. Row 2
        // puts the caption at y 84 and the edit at y 82.
        label = new QLabel(caption, panel);
        named(label, labelName)->setGeometry(12, 16 + 34 * row, 150, 20);
        edit = new QLineEdit(panel);
        named(edit, editName)->setGeometry(170, 14 + 34 * row, width, 22);
    };
    TCP_Panel_ = linkPanel("TCP_Panel_");
    field(TCP_Panel_, Label5, "Label5", QStringLiteral("IP-адрес"), IP_Addr, "IP_Addr", 0, 190);
    field(TCP_Panel_, Label7, "Label7", QStringLiteral("Порт"), IP_Port_, "IP_Port_", 1, 90);
    BROKER_Panel_ = linkPanel("BROKER_Panel_");
    field(BROKER_Panel_, Label1, "Label1", QStringLiteral("IP Zandor Брокера"), IP_Broker, "IP_Broker", 0, 190);
    field(BROKER_Panel_, Label8, "Label8", QStringLiteral("Порт Zandor Брокера"), Port_Broker, "Port_Broker", 1, 90);
    field(BROKER_Panel_, Label9, "Label9", QStringLiteral("ID NODX"), ID_NODX, "ID_NODX", 2, 120);

    CheckBox1 = new QCheckBox(QStringLiteral("Автоматический поиск прибора при запуске"), TabSheet1);
    named(CheckBox1, "CheckBox1")->setGeometry(8, 224, 368, 22);
    CheckBox2 = new QCheckBox(QStringLiteral("Подбор скорости при неудачном соединении"), TabSheet1);
    named(CheckBox2, "CheckBox2")->setGeometry(8, 248, 368, 22);
    Label6 = new QLabel(QStringLiteral("Время ожидания ответа, мс"), TabSheet1);
    named(Label6, "Label6")->setGeometry(8, 284, 270, 20);
    Edit1 = new QLineEdit(TabSheet1);
    named(Edit1, "Edit1")->setGeometry(290, 282, 80, 22);
    Label4 = new QLabel(QStringLiteral("Количество попыток запросов, шт."), TabSheet1);
    named(Label4, "Label4")->setGeometry(8, 316, 270, 20);
    Edit3 = new QLineEdit(TabSheet1);
    named(Edit3, "Edit3")->setGeometry(290, 314, 80, 22);

    // ---- page "Мониторинг" ----
    TabSheet3 = named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("Мониторинг"));
    Label3 = new QLabel(QStringLiteral("Дискретность мониторинга, сек"), TabSheet3);
    named(Label3, "Label3");
    Edit2 = new QLineEdit(TabSheet3);
    named(Edit2, "Edit2");
    Edit2->setMaximumWidth(80);
    auto *mon = new QHBoxLayout;
    mon->addWidget(Label3);
    mon->addWidget(Edit2);
    mon->addStretch();
    auto *monPage = new QVBoxLayout(TabSheet3);
    monPage->addLayout(mon);
    monPage->addStretch();

    Button1 = new QPushButton(QStringLiteral("Запись"), this);
    named(Button1, "Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Отмена"), this);
    named(Button2, "Button2");
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *all = new QVBoxLayout(this);
    all->addWidget(PageControl1);
    all->addLayout(buttons);

    // Gives Panel1, GroupBox2 and Panel2 their first geometry and raises CheckBox2, so it has to
    // run after all of these exist.
    collapse();
}

TForm6::~TForm6()
{
    // The comparison keeps the destruction of another instance from clearing a pointer to a living
    // window.
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::showEvent(QShowEvent *event)
{
    // Runs before the base handler so that the controls hold the current globals when the window
    // appears. Edits left from a cancelled session are overwritten here.
    FormShow();
    QDialog::showEvent(event);
}

void TForm6::FormShow()
{
    using namespace Unit6;
    namespace C = Connection;
    CheckBox1->setChecked(AutoScan);
    CheckBox2->setChecked(AutoSpeed);
    for (int n = 0; n < 60; ++n)
        Com[n]->setChecked(ScanCom[n]);
    Edit1->setText(QString::number(C::DelAnswer));
    Edit3->setText(QString::number(C::NReq));
    // Checking a button shows its panel; make sure that runs even when it was checked.
    QRadioButton *link = C::LinkMode == 1 ? TCP_ : C::LinkMode == 2 ? BROKER_ : RS232_;
    // setChecked emits no toggled signal when the state does not change, so the panel switch is
    // called directly in that case.
    if (link->isChecked()) {
        if (link == TCP_)
            TCP_Click();
        else if (link == BROKER_)
            BROKER_Click();
        else
            RS232_Click();
    }
    // Qt ignores unchecking the checked button of an exclusive set. With RS232_ checked and
    // LinkMode 1, this line has no effect; checking TCP_ next then unchecks RS232_ and shows the
    // TCP panel through the signal.
    RS232_->setChecked(C::LinkMode != 1 && C::LinkMode != 2);
    TCP_->setChecked(C::LinkMode == 1);
    BROKER_->setChecked(C::LinkMode == 2);
    IP_Addr->setText(C::IP);
    IP_Port_->setText(C::IP_Port);
    IP_Broker->setText(C::IP_Broker);
    Port_Broker->setText(C::Port_Broker);
    ID_NODX->setText(C::ID_NODX);
    Edit2->setText(QString::number(DiscrMonitor));
}

// Panel1 is never hidden; it comes into view once both panels over it are gone.
void TForm6::RS232_Click()
{
    TCP_Panel_->hide();
    BROKER_Panel_->hide();
}

void TForm6::TCP_Click()
{
    BROKER_Panel_->hide();
    // ViewCom may have raised Panel1 above its siblings, so the link panel has to be brought back
    // to the top to be visible.
    TCP_Panel_->raise();
    TCP_Panel_->show();
}

void TForm6::BROKER_Click()
{
    TCP_Panel_->hide();
    BROKER_Panel_->raise();
    BROKER_Panel_->show();
}

void TForm6::Panel2Click()
{
    ViewCom();
}

void TForm6::ViewCom()
{
    // The width of GroupBox2 serves as the state flag: 368 means collapsed. It has to equal the
    // width set in collapse and differ from the 375 set below, or the button would stop toggling.
    if (GroupBox2->width() == 368) {
        GroupBox2->setGeometry(0, GroupBox2->y(), 375, 382);
        Panel1->setGeometry(0, 0, 377, 384);
        // The expanded panel starts at the top of the page and must lie over the connection type
        // box and the controls below it.
        Panel1->raise();
        Panel2->setText(QStringLiteral("<< Свернуть"));
        // Placed from the new panel size, hence after its setGeometry: x 377 - 170 = 207, y 384 -
        // 24 = 360. The last row of check boxes ends at 16 + 324 + 20 = 360, just above the
        // button.
        Panel2->setGeometry(Panel1->width() - 170, Panel1->height() - 24, 165, 22);
        Panel2->raise();
    } else {
        collapse();
    }
}

void TForm6::collapse()
{
    GroupBox2->setGeometry(3, 16, 368, 92);
    Panel1->setGeometry(0, 50, 377, 169);
    CheckBox2->raise();
    Panel2->setText(QStringLiteral("Показать все COM >>"));
    // With the panel 169 high again, the button goes to x 207, y 145, below the group box that
    // ends at 108.
    Panel2->setGeometry(Panel1->width() - 170, Panel1->height() - 24, 165, 22);
    Panel2->raise();
}

// Moves the controls into the globals, then saves. Text that does not convert ends the method
// before ListSave, so the file stays untouched and the window open.
void TForm6::Button1Click()
{
    using namespace Unit6;
    namespace C = Connection;
    AutoScan = CheckBox1->isChecked();
    AutoSpeed = CheckBox2->isChecked();
    for (int n = 0; n < 60; ++n)
        ScanCom[n] = Com[n]->isChecked();
    try {
        C::DelAnswer = common::StrToInt(Edit1->text());
        C::NReq = StrToCount(Edit3->text());
    } catch (const common::EConvertError &e) {
        conversionError(e);
        return;
    }
    // Switching into or out of the direct TCP link: the number box no longer applies.
    if (TCP_->isChecked() != (C::LinkMode == 1) && Form1)
        Form1->Adr->setEditText(QString());
    // Assigned after the comparison above, which needs the old mode. Going from 0 to 1 or from 1
    // to 2 clears the number box; going from 0 to 2 leaves it.
    C::LinkMode = RS232_->isChecked() ? 0 : TCP_->isChecked() ? 1 : BROKER_->isChecked() ? 2 : 0;
    C::IP = IP_Addr->text();
    C::IP_Port = IP_Port_->text();
    C::IP_Broker = IP_Broker->text();
    C::Port_Broker = Port_Broker->text();
    C::ID_NODX = ID_NODX->text();
    try {
        DiscrMonitor = StrToCount(Edit2->text());
    } catch (const common::EConvertError &e) {
        conversionError(e);
        return;
    }
    // The result is not needed: ListSave has shown its own message on failure, and the window
    // closes with the new values in the globals either way.
    ListSave();
    accept();
}

void TForm6::Button2Click()
{
    // The globals were not touched by editing, so nothing has to be restored.
    reject();
}
