/*
 * Edits the link and monitoring settings in a modal dialog. Each show loads the controls from the
 * variables of Unit6 and Connection through FormShow; Button1Click writes them back, calls
 * ListSave and accepts. "Отмена" writes nothing, so its edits are replaced at the next show. The
 * radio buttons choose which of three panels in the same place is seen. The port panel is either
 * collapsed or spread over the page, and ViewCom switches between the two.
 */
#include "service/link/forms/Unit6.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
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

#include <algorithm>

TForm6 *Form6 = nullptr;

using common::LinkKind;

namespace {

// Width of a port box: six a row in the collapsed group.
constexpr int PortPitchX = 60;

// Shows the text of a failed conversion; the caller then returns without accepting, so the dialog
// stays open for a correction.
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
    // Escape would drop the changes as "Отмена" does: the window leaves that to
    // "Отмена" and its close box.
    fk::keepOnEscape(this);

    PageControl1 = fk::make<QTabWidget>(this, "PageControl1");

    // ---- page "Связь" (fixed geometry: the port list expands over the page) ----
    TabSheet1 = fk::make<QWidget>(nullptr, "TabSheet1");
    TabSheet1->setMinimumSize(380, 388);
    PageControl1->addTab(TabSheet1, QStringLiteral("Связь"));

    RadioGroup1 = fk::place<QGroupBox>(TabSheet1, "RadioGroup1", QRect(0, 0, 377, 46), QStringLiteral("Тип подключения"));
    RS232_ = fk::place<QRadioButton>(RadioGroup1, "RS232_", QRect(12, 18, 100, 22), QStringLiteral("RS-232"));
    TCP_ = fk::place<QRadioButton>(RadioGroup1, "TCP_", QRect(130, 18, 100, 22), QStringLiteral("TCP"));
    BROKER_ = fk::place<QRadioButton>(RadioGroup1, "BROKER_", QRect(240, 18, 130, 22), QStringLiteral("Zandor Брокер"));
    // The user cannot pick the broker, but the button still works: FormShow checks it when
    // LinkMode is Broker, and Button1Click then keeps that mode.
    BROKER_->hide();
    // toggled also fires for the button that loses its check; only the one switched on may choose
    // the panel. No button is checked in the constructor, so these handlers do not run before the
    // panels exist.
    connect(RS232_, &QRadioButton::toggled, this, [this](bool on) { if (on) RS232_Click(); });
    connect(TCP_, &QRadioButton::toggled, this, [this](bool on) { if (on) TCP_Click(); });
    connect(BROKER_, &QRadioButton::toggled, this, [this](bool on) { if (on) BROKER_Click(); });

    Panel1 = fk::make<QFrame>(TabSheet1, "Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setAutoFillBackground(true);
    Label2 = fk::place<QLabel>(Panel1, "Label2", QRect(6, 0, 200, 16), QStringLiteral("Опрашиваемые порты:"));
    GroupBox2 = fk::make<QGroupBox>(Panel1, "GroupBox2");
    for (int n = 0; n < Connection::PortCount; ++n) {
        Com[n] = fk::make<QCheckBox>(GroupBox2, QStringLiteral("Com%1_").arg(n + 1), QStringLiteral("COM%1").arg(n + 1));
        Com[n]->setChecked(true);
    }
    // Measured after all boxes exist, as one font has to suit the widest caption. The positions
    // are set later by collapse.
    fitPortBoxes();
    Panel2 = fk::make<QPushButton>(Panel1, "Panel2", QStringLiteral("Показать все COM >>"));
    Panel2->setFlat(true);
    connect(Panel2, &QPushButton::clicked, this, &TForm6::Panel2Click);

    // The TCP and broker panels lie over the port panel, hidden until chosen; a
    // caption and its edit on each row.
    TCP_Panel_ = fk::place<QFrame>(TabSheet1, "TCP_Panel_", QRect(0, 50, 377, 169));
    Label5 = fk::place<QLabel>(TCP_Panel_, "Label5", QRect(12, 16, 150, 20), QStringLiteral("IP-адрес"));
    IP_Addr = fk::place<QLineEdit>(TCP_Panel_, "IP_Addr", QRect(170, 14, 190, 22));
    Label7 = fk::place<QLabel>(TCP_Panel_, "Label7", QRect(12, 50, 150, 20), QStringLiteral("Порт"));
    IP_Port_ = fk::place<QLineEdit>(TCP_Panel_, "IP_Port_", QRect(170, 48, 90, 22));
    BROKER_Panel_ = fk::place<QFrame>(TabSheet1, "BROKER_Panel_", QRect(0, 50, 377, 169));
    Label1 = fk::place<QLabel>(BROKER_Panel_, "Label1", QRect(12, 16, 150, 20), QStringLiteral("IP Zandor Брокера"));
    IP_Broker = fk::place<QLineEdit>(BROKER_Panel_, "IP_Broker", QRect(170, 14, 190, 22));
    Label8 = fk::place<QLabel>(BROKER_Panel_, "Label8", QRect(12, 50, 150, 20), QStringLiteral("Порт Zandor Брокера"));
    Port_Broker = fk::place<QLineEdit>(BROKER_Panel_, "Port_Broker", QRect(170, 48, 90, 22));
    Label9 = fk::place<QLabel>(BROKER_Panel_, "Label9", QRect(12, 84, 150, 20), QStringLiteral("ID NODX"));
    ID_NODX = fk::place<QLineEdit>(BROKER_Panel_, "ID_NODX", QRect(170, 82, 120, 22));
    for (QFrame *p : {TCP_Panel_, BROKER_Panel_}) {
        p->setFrameShape(QFrame::StyledPanel);
        p->setAutoFillBackground(true);
        p->hide();
    }

    CheckBox1 = fk::place<QCheckBox>(TabSheet1, "CheckBox1", QRect(8, 224, 368, 22),
                                     QStringLiteral("Автоматический поиск прибора при запуске"));
    CheckBox2 = fk::place<QCheckBox>(TabSheet1, "CheckBox2", QRect(8, 248, 368, 22),
                                     QStringLiteral("Подбор скорости при неудачном соединении"));
    Label6 = fk::place<QLabel>(TabSheet1, "Label6", QRect(8, 284, 270, 20), QStringLiteral("Время ожидания ответа, мс"));
    Edit1 = fk::place<QLineEdit>(TabSheet1, "Edit1", QRect(290, 282, 80, 22));
    Label4 = fk::place<QLabel>(TabSheet1, "Label4", QRect(8, 316, 270, 20),
                               QStringLiteral("Количество попыток запросов, шт."));
    Edit3 = fk::place<QLineEdit>(TabSheet1, "Edit3", QRect(290, 314, 80, 22));

    // ---- page "Мониторинг" ----
    TabSheet3 = fk::make<QWidget>(nullptr, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("Мониторинг"));
    Label3 = fk::make<QLabel>(TabSheet3, "Label3", QStringLiteral("Дискретность мониторинга, сек"));
    Edit2 = fk::make<QLineEdit>(TabSheet3, "Edit2");
    Edit2->setMaximumWidth(80);
    auto *mon = new QHBoxLayout;
    mon->addWidget(Label3);
    mon->addWidget(Edit2);
    mon->addStretch();
    auto *monPage = new QVBoxLayout(TabSheet3);
    monPage->addLayout(mon);
    monPage->addStretch();

    Button1 = fk::make<QPushButton>(this, "Button1", QStringLiteral("Запись"));
    Button1->setDefault(true);
    Button2 = fk::make<QPushButton>(this, "Button2", QStringLiteral("Отмена"));
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm6::Button2Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *all = new QVBoxLayout(this);
    all->addWidget(PageControl1);
    all->addLayout(buttons);

    // Comes last because it places the port group, its boxes, Panel1, Panel2 and CheckBox2, which
    // must all exist by then.
    collapse();
}

TForm6::~TForm6()
{
    // Clears the global pointer only if it names this dialog, so deleting another instance leaves
    // it alone.
    if (Form6 == this)
        Form6 = nullptr;
}

void TForm6::showEvent(QShowEvent *event)
{
    // Filled before the base class handles the event, so the dialog does not appear with the
    // values of its previous use.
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
    // setChecked on a button already checked emits no toggled, so its handler is called by hand.
    if (link->isChecked()) {
        if (link == TCP_)
            TCP_Click();
        else if (link == BROKER_)
            BROKER_Click();
        else
            RS232_Click();
    }
    // The order does not matter: Qt ignores unchecking the checked button of an exclusive group,
    // so the one call with true does the switch. From serial to TCP, the first call does nothing
    // and the second unchecks RS232_ itself.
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
    // The port panel is never hidden; it comes into view when the two panels over it go.
    TCP_Panel_->hide();
    BROKER_Panel_->hide();
}

void TForm6::TCP_Click()
{
    BROKER_Panel_->hide();
    // Expanding the port list raises Panel1 above its siblings, and collapsing does not lower it
    // again, so the chosen panel has to be raised before it can be seen.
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

void TForm6::fitPortBoxes()
{
    // Six boxes a row in the group's 368 pixels: a font whose widest caption fits.
    QFont f = GroupBox2->font();
    auto widest = [this] {
        int w = 0;
        for (QCheckBox *b : Com)
            w = std::max(w, b->sizeHint().width());
        return w;
    };
    // Goes down by half a point until the widest box fits 60 pixels or the size reaches 6. From 9
    // points that is six steps at most. A font set in pixels reports -1 and is left as it is.
    while (widest() > PortPitchX && f.pointSizeF() > 6) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        for (QCheckBox *b : Com)
            b->setFont(f);
    }
}

// Places box n in column n % 6 and row n / 6. Collapsed, box 7 is in column 1 of row 1, at x = 5 +
// 60 = 65 and y = 16 + 24 = 40. Three such rows end at 16 + 48 + 22 = 86, inside the group's
// height of 92.
void TForm6::placePortBoxes(bool expanded)
{
    // Collapsed: the first three rows, whole; expanded: all ten.
    const int pitch = expanded ? 34 : 24;
    const int rows = expanded ? Connection::PortCount / 6 : 3;
    for (int n = 0; n < Connection::PortCount; ++n) {
        QCheckBox *b = Com[n];
        b->setGeometry(5 + (n % 6) * PortPitchX, 16 + (n / 6) * pitch, PortPitchX, std::min(22, pitch - 2));
        // Boxes of further rows are only hidden: they keep their checks, and Button1Click stores
        // them as well.
        b->setVisible(n / 6 < rows);
    }
}

void TForm6::ViewCom()
{
    // The group's width is the only record of the state: 368 means collapsed. The same number
    // stands in collapse, and changing just one of them would stop the button from switching.
    if (GroupBox2->width() == 368) {
        GroupBox2->setGeometry(0, GroupBox2->y(), 375, 382);
        placePortBoxes(true);
        Panel1->setGeometry(0, 0, 377, 384);
        // Controls created after Panel1 lie above it, so it is raised to cover the whole page. It
        // then covers the connection type too, which can be changed again after collapsing.
        Panel1->raise();
        Panel2->setText(QStringLiteral("<< Свернуть"));
        Panel2->setGeometry(Panel1->width() - 170, Panel1->height() - 24, 165, 22);
        // The expanded group reaches under the button, so the button has to be on top to stay
        // visible and take clicks.
        Panel2->raise();
    } else {
        collapse();
    }
}

// Gives the port panel its small size; used at construction and by ViewCom. The group ends at 16 +
// 92 = 108 and the button starts at 169 - 24 = 145, so they do not overlap here.
void TForm6::collapse()
{
    GroupBox2->setGeometry(3, 16, 368, 92);
    placePortBoxes(false);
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
    // An entry StrToRange rejects by throwing ends the routine here, before the link mode and
    // addresses are stored and before ListSave.
    try {
        C::DelAnswer = StrToRange(Edit1->text(), DelAnswerRange);
        C::NReq = StrToRange(Edit3->text(), NReqRange);
    } catch (const common::EConvertError &e) {
        conversionError(e);
        return;
    }
    // Switching into or out of the direct TCP link: the number box no longer applies.
    if (TCP_->isChecked() != (C::LinkMode == LinkKind::Tcp))
        Q_EMIT directTcpSwitched();
    // Assigned after the comparison above, which needs the old mode: TCP to serial sends the
    // signal, serial to broker does not. A slot called directly by the signal still sees the old
    // LinkMode. With no button checked the mode becomes serial.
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
        DiscrMonitor = StrToRange(Edit2->text(), DiscrMonitorRange);
    } catch (const common::EConvertError &e) {
        conversionError(e);
        return;
    }
    // Reached only when all three numbers were converted, so a rejected entry is never followed by
    // a save.
    ListSave();
    accept();
}

void TForm6::Button2Click()
{
    // Only closes the dialog; the variables have not been touched, as the controls are read in
    // Button1Click alone.
    reject();
}
