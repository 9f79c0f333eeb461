#include "service/link/forms/Unit6.h"

#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"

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

TForm6 *Form6 = nullptr;

using common::LinkKind;

namespace {

void conversionError(const common::EConvertError &e)
{
    dlg::MessageBox(e.Message(), QApplication::applicationDisplayName(), dlg::MB_OK | dlg::MB_ICONERROR);
}

} // namespace

// ---- window ----

TForm6::TForm6(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Настройка параметров"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    PageControl1 = new QTabWidget(this);
    named(PageControl1, "PageControl1");

    // ---- page "Связь" (fixed geometry: the port list expands over the page) ----
    TabSheet1 = named(new QWidget, "TabSheet1");
    TabSheet1->setMinimumSize(380, 388);
    PageControl1->addTab(TabSheet1, QStringLiteral("Связь"));

    RadioGroup1 = new QGroupBox(QStringLiteral("Тип подключения"), TabSheet1);
    named(RadioGroup1, "RadioGroup1");
    RadioGroup1->setGeometry(0, 0, 377, 46);
    RS232_ = new QRadioButton(QStringLiteral("RS-232"), RadioGroup1);
    named(RS232_, "RS232_")->setGeometry(12, 18, 100, 22);
    TCP_ = new QRadioButton(QStringLiteral("TCP"), RadioGroup1);
    named(TCP_, "TCP_")->setGeometry(130, 18, 100, 22);
    BROKER_ = new QRadioButton(QStringLiteral("Zandor Брокер"), RadioGroup1);
    named(BROKER_, "BROKER_")->setGeometry(240, 18, 130, 22);
    BROKER_->hide();
    connect(RS232_, &QRadioButton::toggled, this, [this](bool on) { if (on) RS232_Click(); });
    connect(TCP_, &QRadioButton::toggled, this, [this](bool on) { if (on) TCP_Click(); });
    connect(BROKER_, &QRadioButton::toggled, this, [this](bool on) { if (on) BROKER_Click(); });

    Panel1 = new QFrame(TabSheet1);
    named(Panel1, "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setAutoFillBackground(true);
    Label2 = new QLabel(QStringLiteral("Опрашиваемые порты:"), Panel1);
    named(Label2, "Label2")->setGeometry(6, 0, 200, 16);
    GroupBox2 = new QGroupBox(Panel1);
    named(GroupBox2, "GroupBox2");
    for (int n = 0; n < Connection::PortCount; ++n) {
        Com[n] = new QCheckBox(QStringLiteral("COM%1").arg(n + 1), GroupBox2);
        Com[n]->setObjectName(QStringLiteral("Com%1_").arg(n + 1));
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
        p->setGeometry(0, 50, 377, 169);
        p->hide();
        return p;
    };
    // A caption and its edit on row `row` of a link panel.
    auto field = [&named](QFrame *panel, QLabel *&label, const char *labelName, const QString &caption,
                          QLineEdit *&edit, const char *editName, int row, int width) {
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

    collapse();
}

TForm6::~TForm6()
{
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm6::FormShow()
{
    using namespace Unit6;
    namespace C = Connection;
    CheckBox1->setChecked(AutoScan);
    CheckBox2->setChecked(AutoSpeed);
    for (int n = 0; n < C::PortCount; ++n)
        Com[n]->setChecked(ScanCom[n]);
    Edit1->setText(QString::number(C::DelAnswer));
    Edit3->setText(QString::number(C::NReq));
    // Checking a button shows its panel; make sure that runs even when it was checked.
    QRadioButton *link = C::LinkMode == LinkKind::Tcp ? TCP_ : C::LinkMode == LinkKind::Broker ? BROKER_ : RS232_;
    if (link->isChecked()) {
        if (link == TCP_)
            TCP_Click();
        else if (link == BROKER_)
            BROKER_Click();
        else
            RS232_Click();
    }
    RS232_->setChecked(C::LinkMode == LinkKind::Serial);
    TCP_->setChecked(C::LinkMode == LinkKind::Tcp);
    BROKER_->setChecked(C::LinkMode == LinkKind::Broker);
    IP_Addr->setText(C::IP);
    IP_Port_->setText(C::IP_Port);
    IP_Broker->setText(C::IP_Broker);
    Port_Broker->setText(C::Port_Broker);
    ID_NODX->setText(C::ID_NODX);
    Edit2->setText(QString::number(DiscrMonitor));
}

void TForm6::RS232_Click()
{
    TCP_Panel_->hide();
    BROKER_Panel_->hide();
}

void TForm6::TCP_Click()
{
    BROKER_Panel_->hide();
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
    if (GroupBox2->width() == 368) {
        GroupBox2->setGeometry(0, GroupBox2->y(), 375, 382);
        Panel1->setGeometry(0, 0, 377, 384);
        Panel1->raise();
        Panel2->setText(QStringLiteral("<< Свернуть"));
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
    Panel2->setGeometry(Panel1->width() - 170, Panel1->height() - 24, 165, 22);
    Panel2->raise();
}

void TForm6::Button1Click()
{
    using namespace Unit6;
    namespace C = Connection;
    AutoScan = CheckBox1->isChecked();
    AutoSpeed = CheckBox2->isChecked();
    for (int n = 0; n < C::PortCount; ++n)
        ScanCom[n] = Com[n]->isChecked();
    try {
        C::DelAnswer = common::StrToInt(Edit1->text());
        C::NReq = StrToCount(Edit3->text());
    } catch (const common::EConvertError &e) {
        conversionError(e);
        return;
    }
    // Switching into or out of the direct TCP link: the number box no longer applies.
    if (TCP_->isChecked() != (C::LinkMode == LinkKind::Tcp))
        Q_EMIT directTcpSwitched();
    C::LinkMode = RS232_->isChecked() ? LinkKind::Serial
                : TCP_->isChecked()   ? LinkKind::Tcp
                : BROKER_->isChecked() ? LinkKind::Broker
                                       : LinkKind::Serial;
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
    ListSave();
    accept();
}

void TForm6::Button2Click()
{
    reject();
}
