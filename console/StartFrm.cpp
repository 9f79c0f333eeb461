/*
 * Drives start-up and shutdown from a small progress window. FormCreate builds the window and
 * starts Timer2; its first tick reads the command line, then has the device list load and connect
 * if that is still pending. The command line's values go into the connection window's fields and
 * from there into a one-item list. HideTimer runs while the window is visible and hides it once
 * the progress bar is full. Shutdown goes through ExitTimer, whose tick closes this window and so
 * quits the application.
 */
#include "console/StartFrm.h"

#include "console/CmdLine.h"
#include "console/ConnectFrm.h"
#include "console/HexEdits.h"
#include "console/UserFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

TStartForm *StartForm = nullptr;

namespace {

// A rate missing from the box leaves the present selection alone.
void selectByText(QComboBox *box, int rate)
{
    const int i = box->findText(QString::number(rate));
    if (i >= 0)
        box->setCurrentIndex(i);
}

} // namespace

QString TStartForm::ProductTitle()
{
    return QStringLiteral("Korvex - консоль телеметрии");
}

QString TStartForm::SupportLine()
{
    return QStringLiteral("Служба поддержки приборов учёта");
}

TStartForm::TStartForm(QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("StartForm"));
    FormCreate();
}

void TStartForm::FormCreate()
{
    setWindowTitle(ProductTitle());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedWidth(36);
    Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    pnlInfo = new QLabel(QStringLiteral("Загрузка информации..."), this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(12);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    right->addWidget(pnlInfo);
    right->addWidget(ProgressBar1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(Image1);
    row->addLayout(right, 1);
    setMinimumSize(381, 31);
    resize(381, 31);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    HideTimer = new QTimer(this);
    HideTimer->setObjectName(QStringLiteral("HideTimer"));
    HideTimer->setInterval(10);
    ExitTimer = new QTimer(this);
    ExitTimer->setObjectName(QStringLiteral("ExitTimer"));
    ExitTimer->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TStartForm::Timer2Timer);
    connect(HideTimer, &QTimer::timeout, this, &TStartForm::HideTimerTimer);
    connect(ExitTimer, &QTimer::timeout, this, &TStartForm::ExitTimerTimer);

    FArguments = QCoreApplication::arguments().mid(1);

    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    // These entries capture this window, so they may be called only while it exists.
    peers.ToLog = [this](const QString &text) { ToLog(text); };
    peers.CmdLineMode = [this] { return FCmdLineMode; };
    // Closing is put off to ExitTimer's tick a second later, so the caller returns first; the
    // window takes no input meanwhile.
    peers.EndProgram = [this] {
        setEnabled(false);
        ExitTimer->start();
    };

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // The start-up work waits for the event loop, because ParseCommandLine and Timer2Timer use the
    // connection and list windows, which are created after this one.
    Timer2->start();
    show();
}

void TStartForm::ToLog(const QString &Text)
{
    pnlInfo->setText(Text);
    // Paints the new text during a long load or save that does not return to the event loop. Other
    // handlers can run inside this call, so callers must expect their data to change.
    QCoreApplication::processEvents();
}

void TStartForm::SetExtended(bool Value)
{
    FExtended = Value;
    if (ConnectForm)
        ConnectForm->SetExtended(Value);
}

void TStartForm::ParseCommandLine()
{
    // The mode is worked out again on each call, while FCmdLineRead lets the rest run once.
    FCmdLineMode = !FArguments.isEmpty();
    if (FCmdLineRead)
        return;
    FCmdLineRead = true;
    if (FArguments.isEmpty())
        return;
    SetExtended(true);

    const CmdLine::LinkLine l = CmdLine::Parse(FArguments.first());
    if (l.isLinkLine && ConnectForm) {
        TConnectForm *c = ConnectForm;
        // A missing subnet address becomes -1, which also clears the check box below.
        c->SubNetAddr->setValue(l.subNetAddr.value_or(-1));
        c->cbUseSubNetAddr->setChecked(c->SubNetAddr->value() >= 0);
        if (l.netAddr)
            c->SetNetAddrValue(qint32(*l.netAddr));
        // A model index past the end of the box is ignored and the present choice stays.
        if (l.model && *l.model < c->cbModelExt->count())
            c->cbModelExt->setCurrentIndex(*l.model);
        if (l.brokerPort)
            c->ZANDORBROKER_Port->setValue(*l.brokerPort);
        if (l.comPort)
            c->ComPort_Number->setEditText(*l.comPort);
        if (l.tcpPort)
            c->TCPPort_Number->setValue(*l.tcpPort);
        if (l.kind)
            c->SetConnectionKind(*l.kind);
        // The rate goes to the box of the given kind: 2 uses NODX_Baud, 0 uses cbBaud. Without a
        // kind both comparisons are false and the rate is dropped.
        if (l.rate) {
            if (l.kind == 2)
                selectByText(c->NODX_Baud, *l.rate);
            else if (l.kind == 0)
                selectByText(c->cbBaud, *l.rate);
        }
        if (l.timeout)
            c->TimeOutEdt->setValue(*l.timeout);
        if (l.tcpIp)
            c->TCPPort_IP->setText(*l.tcpIp);
        if (l.brokerIp)
            c->ZANDORBROKER_IP->setText(*l.brokerIp);
        if (l.nodxId)
            c->NODX_ID->setText(*l.nodxId);
        if (l.nodxPort && *l.nodxPort < c->NODX_Port->count())
            c->NODX_Port->setCurrentIndex(*l.nodxPort);
    }

    // Any first parameter: a one-item list from the connection window's settings.
    show();
    SetCmdLineMode(true);
    if (UserForm) {
        // The order matters: SetCount makes one blank item, SetCurrent makes it the target,
        // StoreItem fills it from the connection window, and SelectItem copies it back and enables
        // the connect button that ConnectSelected checks.
        UserForm->SetCount(1);
        UserForm->SetCurrent(0);
        UserForm->StoreItem();
        UserForm->SelectItem(0);
    }
}

void TStartForm::Timer2Timer()
{
    // Stopped first, so the timer acts as a single shot even if loading pumps events for longer
    // than a second.
    Timer2->stop();
    ParseCommandLine();
    if (isVisible() && UserForm && UserForm->NotLoaded())
        UserForm->LoadAndConnect();
    hide();
}

void TStartForm::HideTimerTimer()
{
    // One step per 10 ms tick: an empty bar with a maximum of 100 fills in about a second. A load
    // that has already brought the bar to its maximum lets the next tick hide the window.
    if (ProgressBar1->value() < ProgressBar1->maximum()) {
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    } else {
        HideTimer->stop();
        hide();
    }
}

void TStartForm::ExitTimerTimer()
{
    ExitTimer->stop();
    // Leads to closeEvent, which quits the application.
    close();
}

void TStartForm::FormShow()
{
    HideTimer->start();
}

void TStartForm::FormHide()
{
    HideTimer->stop();
}

void TStartForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TStartForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TStartForm::closeEvent(QCloseEvent *event)
{
    // The main form: its closing ends the program.
    event->accept();
    // Quits explicitly, because Qt does not count a tool window when it decides whether the last
    // window has closed.
    QCoreApplication::quit();
}

QString TStartForm::AboutText() const
{
    const QString crlf = QStringLiteral("\r\n");
    QString t = QString(15, QLatin1Char(' ')) + ProductTitle() + QStringLiteral("  ") + crlf;
    t += QStringLiteral("          Поддерживаются следующие типы приборов:") + crlf;
    if (FExtended)
        t += QStringLiteral(u"QX7,DR7,QX7\u041C,ТСРВ-22,23,31,33,34,ВИСТ-Т(RS232),ВКТ7") + crlf;
    else
        t += QString(27, QLatin1Char(' ')) + QStringLiteral(u"QX7,DR7,QX7\u041C") + crlf;
    t += QStringLiteral("                  Версия ") + QStringLiteral("2.16") + QStringLiteral(" от ")
         + QStringLiteral("01.08.2016") + QString(5, QLatin1Char(' ')) + crlf;
    t += QString(20, QLatin1Char(' ')) + SupportLine() + crlf;
    return t;
}

void TStartForm::ShowAbout()
{
    CenteredMessageDlg(AboutText(), dlg::mtInformation, dlg::mbOK, 0);
}

int CenteredMessageDlg(const QString &Msg, dlg::TMsgDlgType DlgType, unsigned Buttons, int HelpCtx)
{
    // The help context is accepted but has no effect.
    Q_UNUSED(HelpCtx);
    // The dialog layer centres the box on the window given, or on the screen.
    return dlg::MessageDlg(Msg, DlgType, Buttons, QApplication::activeWindow());
}
