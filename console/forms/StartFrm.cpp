/*
 * Drives the console's start and end from one small window with three timers. The constructor
 * builds the window, keeps the program's parameters and starts Timer2, whose single tick reads
 * those parameters, has the peers load the list and connect, and hides the window. HideTimer fills
 * the bar alongside while the window is shown, and m_startSequenceRun keeps it from hiding the
 * window before Timer2 has fired. EndProgram leads through ExitTimer to close(), and closing the
 * window quits the application.
 */
#include "console/forms/StartFrm.h"

#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "common/PumpWait.h"
#include "console/forms/Peers.h"
#include "console/link/CmdLine.h"
#include "console/link/ConnectionSettings.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

TStartForm *StartForm = nullptr;

QString TStartForm::ProductTitle()
{
    return ConsoleTexts::ProductTitle();
}

QString TStartForm::SupportLine()
{
    return ConsoleTexts::SupportLine();
}

TStartForm::TStartForm(QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("StartForm"));
    FormCreate();
}

// HideTimer must exist before the show() at the end, because the show event goes through FormShow,
// which starts it. Timer2 ticks from the event loop, after the constructor has returned, so
// SetArguments can still replace the parameters before they are read.
void TStartForm::FormCreate()
{
    setWindowTitle(ProductTitle());

    Image1 = fk::make<QLabel>(this, "Image1");
    Image1->setFixedWidth(36);
    Image1->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    pnlInfo = fk::make<QLabel>(this, "pnlInfo", QStringLiteral("Загрузка информации..."));
    ProgressBar1 = fk::make<QProgressBar>(this, "ProgressBar1");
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

    Timer2 = fk::named(new QTimer(this), "Timer2");
    Timer2->setInterval(1000);
    HideTimer = fk::named(new QTimer(this), "HideTimer");
    HideTimer->setInterval(10);
    ExitTimer = fk::named(new QTimer(this), "ExitTimer");
    ExitTimer->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, &TStartForm::Timer2Timer);
    connect(HideTimer, &QTimer::timeout, this, &TStartForm::HideTimerTimer);
    connect(ExitTimer, &QTimer::timeout, this, &TStartForm::ExitTimerTimer);

    m_arguments = QCoreApplication::arguments().mid(1);

    PlaceCentred(this, QGuiApplication::primaryScreen());
    Timer2->start();
    show();
}

// Handling the pending messages here lets the new text appear while the caller is still busy.
// Other handlers can therefore run before this returns.
void TStartForm::ToLog(const QString &Text)
{
    pnlInfo->setText(Text);
    common::ProcessMessages();
}

bool TStartForm::CmdLineMode() const
{
    return ConsoleState::CmdLineMode();
}

void TStartForm::SetCmdLineMode(bool Value)
{
    ConsoleState::SetCmdLineMode(Value);
}

bool TStartForm::Extended() const
{
    return ConsoleState::Extended();
}

void TStartForm::SetExtended(bool Value)
{
    ConsoleState::SetExtended(Value);   // the connection window follows
}

// The mode follows the parameters on each call, while the rest runs once, guarded by
// m_cmdLineRead. The guard is set even without parameters, so a list set after the first call
// changes the mode but no link settings.
void TStartForm::ParseCommandLine()
{
    SetCmdLineMode(!m_arguments.isEmpty());
    if (m_cmdLineRead)
        return;
    m_cmdLineRead = true;
    if (m_arguments.isEmpty())
        return;
    SetExtended(true);

    const CmdLine::LinkLine l = CmdLine::Parse(m_arguments.first());
    if (l.isLinkLine) {
        // A copy of the present settings is changed and handed back whole, so fields that
        // ApplyLinkLine leaves alone survive.
        ConnectFrm::TConnectionSettings s = Peers::Get().ConnectionSettings();
        ConnectFrm::ApplyLinkLine(l, s);
        Peers::Get().SetConnectionSettings(s);
    }

    // Any first parameter: a one-item list from the connection window's settings.
    show();
    SetCmdLineMode(true);
    Peers::Get().TakeCommandLineItem();
}

void TStartForm::EndProgram()
{
    // Returns at once: the window takes no more input and closes when ExitTimer fires a second
    // later.
    setEnabled(false);
    ExitTimer->start();
}

void TStartForm::Timer2Timer()
{
    Timer2->stop();
    ParseCommandLine();
    m_startSequenceRun = true;
    // A start with parameters passes this test because ParseCommandLine shows the window; one
    // without them loads only if the window has not been hidden meanwhile.
    if (isVisible())
        Peers::Get().LoadAndConnect();   // once: it does nothing when the list is loaded
    hide();
}

void TStartForm::HideTimerTimer()
{
    // One step per 10 ms tick takes the bar from 0 to 100 in about a second, and the tick after
    // that stops the timer. The value is not set back, so a window shown again with a full bar is
    // hidden at its first tick.
    if (ProgressBar1->value() < ProgressBar1->maximum()) {
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    } else {
        HideTimer->stop();
        // The bar fills in about the time the start sequence waits: until that has
        // run, the window stays, so the device list is always loaded first and the
        // start sequence hides the window itself.
        if (m_startSequenceRun)
            hide();
    }
}

void TStartForm::ExitTimerTimer()
{
    ExitTimer->stop();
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
    QCoreApplication::quit();
}

QString TStartForm::AboutText() const
{
    const QString crlf = QStringLiteral("\r\n");
    QString t = QString(15, QLatin1Char(' ')) + ProductTitle() + QStringLiteral("  ") + crlf;
    t += QStringLiteral("          Поддерживаются следующие типы приборов:") + crlf;
    if (Extended())
        t += QStringLiteral(u"QX7,DR7,QX7\u041C,ТСРВ-22,23,31,33,34,ВИСТ-Т(RS232),ВКТ7") + crlf;
    else
        t += QString(27, QLatin1Char(' ')) + QStringLiteral(u"QX7,DR7,QX7\u041C") + crlf;
    t += QStringLiteral("                  Версия ") + ConsoleTexts::Version() + QStringLiteral(" от ")
         + ConsoleTexts::VersionDate() + QString(5, QLatin1Char(' ')) + crlf;
    t += QString(20, QLatin1Char(' ')) + SupportLine() + crlf;
    return t;
}

void TStartForm::ShowAbout()
{
    CenteredMessageDlg(AboutText(), dlg::mtInformation, dlg::mbOK, 0);
}

int CenteredMessageDlg(const QString &Msg, dlg::TMsgDlgType DlgType, unsigned Buttons, int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    // The dialog layer centres the box on the window given, or on the screen.
    return dlg::MessageDlg(Msg, DlgType, Buttons, QApplication::activeWindow());
}
