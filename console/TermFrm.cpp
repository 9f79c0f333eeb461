/*
 * Shows the traffic with the device as a log and lets the user send a request by hand. The
 * connection window's signals bring sent and received bytes to LogSent and LogReceived, which
 * format them with LogLine and append them through AddLine, where the log is also kept within its
 * line limit. Other signals refresh the status panels. The auto-poll switch suspends or resumes
 * the connection window's worker thread, and manual sending goes through that window's request
 * buffer. Other windows reach the terminal through the peer entries, set in the constructor and
 * cleared in the destructor.
 */
#include "console/TermFrm.h"

#include "common/CodePages.h"
#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/ConnectFrm.h"
#include "console/KorvexIni.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

TTermForm *TermForm = nullptr;

namespace {

const QString kTerm = QStringLiteral("TERM");

QCheckBox *check(QWidget *parent, const char *name, const QString &caption, bool on)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    c->setChecked(on);
    return c;
}

// Returns -1 for anything but 0-9, A-F and a-f, which hexPair takes as a failure. QChar's own
// digit test is not used, as it would also accept digits of other scripts.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// One or two hexadecimal digits and nothing else (no sign, no prefix).
bool hexPair(const QString &pair, char &byte)
{
    // Each digit moves the earlier one up by 16: "A5" gives 10, then 10 * 16 + 5 = 165. A single
    // digit is its own value, so "7" gives 7.
    int v = 0;
    for (QChar c : pair) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        v = v * 16 + d;
    }
    byte = char(v);
    // An empty text passes through the loop without an error, so it is refused here.
    return !pair.isEmpty();
}

} // namespace

TTermForm::TTermForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TermForm"));
    setWindowTitle(QStringLiteral("Терминал"));

    Memo2 = new QLineEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    SendStrBtn = new QPushButton(QStringLiteral("Отправить"), this);
    SendStrBtn->setObjectName(QStringLiteral("SendStrBtn"));
    SendStrBtn->setEnabled(false);
    GroupBox1 = new QGroupBox(QStringLiteral("Протокол"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    InBuff = new QPlainTextEdit(GroupBox1);
    InBuff->setObjectName(QStringLiteral("InBuff"));
    InBuff->setReadOnly(true);
    InBuff->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InBuff->setLineWrapMode(QPlainTextEdit::NoWrap);
    AutoRequestChk = check(this, "AutoRequestChk", QStringLiteral("Автоопрос"), true);
    ScreenMonitorChk = check(this, "ScreenMonitorChk", QStringLiteral("(экран и клавиатура)"), true);
    ScrollChk = check(this, "ScrollChk", QStringLiteral("Скроллинг"), true);
    cbTimeStamp = check(this, "cbTimeStamp", QStringLiteral("Метка времени"), true);
    cbMillisecond = check(this, "cbMillisecond", QStringLiteral("с миллисекундами"), true);
    cbHex = check(this, "cbHex", QStringLiteral("Hex"), true);
    MaxStrEdt = new QSpinBox(this);
    MaxStrEdt->setObjectName(QStringLiteral("MaxStrEdt"));
    MaxStrEdt->setRange(100, 100000);
    MaxStrEdt->setValue(5000);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panels 0 and 1 show the link's kind and status, 2 and 3 the sent and received counts, and 4
    // the quality. The last one stretches over the remaining width.
    const int widths[5] = {200, 200, 50, 50, 50};
    for (int i = 0; i < 5; ++i) {
        FPanels[i] = new QLabel(StatusBar1);
        FPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        FPanels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(FPanels[i], i == 4 ? 1 : 0);
    }

    auto *input = new QHBoxLayout;
    input->addWidget(Memo2, 1);
    input->addWidget(SendStrBtn);
    auto *log = new QVBoxLayout(GroupBox1);
    log->addWidget(InBuff);
    auto *bottom = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{AutoRequestChk, ScreenMonitorChk, ScrollChk, cbTimeStamp,
                                                       cbMillisecond, cbHex})
        bottom->addWidget(w);
    bottom->addStretch();
    bottom->addWidget(new QLabel(QStringLiteral("Буфер строк"), this));
    bottom->addWidget(MaxStrEdt);
    auto *main = new QVBoxLayout(this);
    main->addLayout(input);
    main->addWidget(GroupBox1, 1);
    main->addLayout(bottom);
    main->addWidget(StatusBar1);
    resize(760, 420);

    // Comes after the widgets are created and given defaults, because those defaults are the
    // fallback for missing keys, and after resize, so that a stored size wins.
    RestoreState();

    connect(SendStrBtn, &QPushButton::clicked, this, &TTermForm::SendStrBtnClick);
    // Return does not depend on the button's enabled state; it asks the link directly whether it
    // is connected.
    connect(Memo2, &QLineEdit::returnPressed, this, [this] {
        if (ConnectForm && ConnectForm->Connected())
            SendStrBtnClick();
    });
    // A change of the switch, by the user or by the connection window, pauses or
    // resumes the poll thread once.
    connect(AutoRequestChk, &QCheckBox::toggled, this, &TTermForm::AutoRequestChkClick);
    connect(ScreenMonitorChk, &QCheckBox::clicked, this, &TTermForm::AutoRequestChkClick);
    // The clicked signal comes from user action and not from setChecked, so changes made in code
    // do not run this handler.
    connect(cbTimeStamp, &QCheckBox::clicked, this, &TTermForm::cbTimeStampClick);

    // The connection window has to exist before this one, since the signals are connected only
    // here. ShowLinkStatus then fills the panels at once instead of waiting for the first change.
    if (ConnectForm) {
        connect(ConnectForm, &TConnectForm::SentLogged, this, &TTermForm::LogSent);
        connect(ConnectForm, &TConnectForm::ReceivedLogged, this, &TTermForm::LogReceived);
        connect(ConnectForm, &TConnectForm::StatusChanged, this, &TTermForm::ShowLinkStatus);
        connect(ConnectForm, &TConnectForm::CountersChanged, this, &TTermForm::ShowCounters);
        connect(ConnectForm, &TConnectForm::TermCaptionChanged, this, &QWidget::setWindowTitle);
        ShowLinkStatus();
    }
    ShowCounters();

    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    peers.TerminalExists = [] { return true; };
    peers.AutoPollOn = [this] { return AutoRequestChk->isChecked(); };
    // Goes through the check box, so its toggled signal runs AutoRequestChkClick, and only when
    // the state really changes.
    peers.SetAutoPoll = [this](bool on) { AutoRequestChk->setChecked(on); };
    peers.ShowTerminal = [this] {
        show();
        raise();
    };
}

TTermForm::~TTermForm()
{
    // The child widgets still exist in the destructor's body, so their values can be read here.
    SaveState();
    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    // The entries capture this window and would otherwise point at a destroyed object.
    peers.TerminalExists = nullptr;
    peers.AutoPollOn = nullptr;
    peers.SetAutoPoll = nullptr;
    peers.ShowTerminal = nullptr;
}

// ---- stored state

void TTermForm::RestoreState()
{
    const TIniFile ini(KorvexIni::FileName());
    cbHex->setChecked(ini.ReadBool(kTerm, QStringLiteral("cbHex"), cbHex->isChecked()));
    MaxStrEdt->setValue(ini.ReadInteger(kTerm, QStringLiteral("MaxStrEdt"), MaxStrEdt->value()));
    const int w = ini.ReadInteger(kTerm, QStringLiteral("Width"), 0);
    const int h = ini.ReadInteger(kTerm, QStringLiteral("Height"), 0);
    // The geometry is used only when both sizes are positive. With no stored size, as on a first
    // run, the window keeps its 760 x 420 and the stored position is not read either.
    if (w > 0 && h > 0) {
        resize(w, h);
        move(ini.ReadInteger(kTerm, QStringLiteral("Left"), x()), ini.ReadInteger(kTerm, QStringLiteral("Top"), y()));
    }
}

void TTermForm::SaveState() const
{
    TIniFile ini(KorvexIni::FileName());
    ini.BeginUpdate();
    ini.WriteInteger(kTerm, QStringLiteral("Left"), x());
    ini.WriteInteger(kTerm, QStringLiteral("Top"), y());
    ini.WriteInteger(kTerm, QStringLiteral("Width"), width());
    ini.WriteInteger(kTerm, QStringLiteral("Height"), height());
    ini.WriteBool(kTerm, QStringLiteral("cbHex"), cbHex->isChecked());
    ini.WriteInteger(kTerm, QStringLiteral("MaxStrEdt"), MaxStrEdt->value());
    ini.EndUpdate();
}

// ---- status bar

QString TTermForm::PanelText(int i) const
{
    // An index outside 0 to 4 gives an empty string; SetPanelText ignores such an index.
    return i >= 0 && i < 5 ? FPanels[i]->text() : QString();
}

void TTermForm::SetPanelText(int i, const QString &text)
{
    if (i >= 0 && i < 5)
        FPanels[i]->setText(text);
}

void TTermForm::SetSentCount(int n)
{
    SetPanelText(2, QString::number(n));
}

void TTermForm::SetReceivedCount(int n)
{
    SetPanelText(3, QString::number(n));
}

void TTermForm::ShowQuality()
{
    // Without a connection window the panel shows zero counts and zero quality.
    if (ConnectForm)
        SetPanelText(4, ConnectForm->QualityText());
    else
        SetPanelText(4, common::Format(QStringLiteral("%d/%d Качество %f%%"), {0, 0, 0.0}));
}

void TTermForm::ShowLinkStatus()
{
    if (!ConnectForm)
        return;
    SetPanelText(0, ConnectForm->StatusKindText());
    SetPanelText(1, ConnectForm->StatusText());
}

void TTermForm::ShowCounters()
{
    if (ConnectForm) {
        SetSentCount(ConnectForm->SentCount());
        SetReceivedCount(ConnectForm->ReceivedCount());
    }
    ShowQuality();
}

// ---- log

QString TTermForm::LogLine(const QString &prefix, const QByteArray &bytes, const QTime &time, bool stamp,
                           bool milliseconds, bool hex)
{
    // For bytes 01 AF sent at 09:05:07.042 with every option on, the result is "<< 09:05:07.042
    // 01AF". Without the stamp the milliseconds are left out too, whatever their switch says.
    QString line = prefix;
    if (stamp) {
        // In this format "nn" stands for minutes. Today's date only completes the QDateTime and
        // does not appear in the text.
        line += common::FormatDateTime(QStringLiteral("hh:nn:ss"), QDateTime(QDate::currentDate(), time));
        // Padded to three digits, so 7 ms reads ".007" and not ".7".
        if (milliseconds)
            line += QStringLiteral(".%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
    }
    line += QStringLiteral("  ");
    if (hex)
        line += QString::fromLatin1(bytes.toHex().toUpper());
    else
        line += common::fromCp1251(bytes);
    return line;
}

void TTermForm::AddLine(const QString &line)
{
    QScrollBar *bar = InBuff->verticalScrollBar();
    if (ScrollChk->isChecked()) {
        InBuff->appendPlainText(line);
        // The maximum is read after the append, when it already counts the new line.
        bar->setValue(bar->maximum());
    } else {
        // Added without moving the view.
        const int keep = bar->value();
        // Painting is held back so that a jump of the view caused by the append is not seen before
        // the old position is restored.
        InBuff->setUpdatesEnabled(false);
        InBuff->appendPlainText(line);
        bar->setValue(keep);
        InBuff->setUpdatesEnabled(true);
    }
    // Trimming follows both branches, so the limit holds whether or not the log scrolls.
    InBuffChange();
}

void TTermForm::LogSent(const QByteArray &Bytes)
{
    AddLine(LogLine(QStringLiteral("<< "), Bytes, QTime::currentTime(), cbTimeStamp->isChecked(),
                    cbMillisecond->isChecked(), cbHex->isChecked()));
}

void TTermForm::LogReceived(const QByteArray &Bytes)
{
    // An empty block leaves both the log and the status untouched.
    if (Bytes.isEmpty())
        return;
    if (ConnectForm)
        ConnectForm->ShowStatus(common::Format(QStringLiteral("Получено %d байт"), {int(Bytes.size())}));
    AddLine(LogLine(QStringLiteral(">> "), Bytes, QTime::currentTime(), cbTimeStamp->isChecked(),
                    cbMillisecond->isChecked(), cbHex->isChecked()));
}

void TTermForm::InBuffChange()
{
    // Over the limit: the oldest 100 lines go at once.
    if (InBuff->blockCount() <= MaxStrEdt->value())
        return;
    QTextCursor cur(InBuff->document());
    cur.movePosition(QTextCursor::Start);
    cur.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 100);
    cur.removeSelectedText();
}

// Reads digits in pairs, with spaces and underscores as separators. A separator after one digit
// completes that byte: "1 2F_A" gives 01 and 2F, and the final "A" is lost.
QByteArray TTermForm::HexToBytes(const QString &Text)
{
    QByteArray out;
    QString pair;
    for (QChar c : Text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('_')) {
            // With nothing collected, a separator is skipped, so repeated ones do no harm.
            if (pair.isEmpty())
                continue;
        } else {
            pair += c;
            if (pair.size() < 2)
                continue;
        }
        char b = 0;
        // The first bad character ends the reading, and the bytes before it are still returned:
        // "01 0G 02" gives just 01.
        if (!hexPair(pair, b))
            return out;
        out.append(b);
        pair.clear();
    }
    return out;   // a pending single character is dropped
}

// ---- handlers

void TTermForm::SendStrBtnClick()
{
    // Guards both callers, the button and the Return key. A request made during a transaction is
    // dropped, not queued.
    if (!ConnectForm || !ConnectForm->Connected() || ConnectForm->InTransaction())
        return;
    // Exchange takes no arguments, so the request must be in FRequest before the call. The Hex
    // switch decides whether the text is read as digits or encoded as Windows-1251.
    ConnectForm->FRequest = cbHex->isChecked() ? HexToBytes(Memo2->text()) : common::toCp1251(Memo2->text());
    ConnectForm->Exchange();
    // Catches data that arrive after the transaction.
    ConnectForm->WaitAnswer(ConnectForm->TimeoutMs());
}

void TTermForm::AutoRequestChkClick()
{
    const bool on = AutoRequestChk->isChecked();
    // There may be no worker thread; then the switch only affects the controls below.
    if (ConnectForm && ConnectForm->FWorkThread) {
        if (on) {
            ConnectForm->FWorkThread->Resume();
        } else {
            ConnectForm->FWorkThread->Suspend();
            ConnectForm->ShowStatus(QStringLiteral("Автоопрос отключен!"));
        }
    }
    // Manual sending is offered while polling is off and the link is up, so that the two do not
    // compete for the link.
    SendStrBtn->setEnabled(!on && ConnectForm && ConnectForm->Connected());
    ScreenMonitorChk->setVisible(on);
}

void TTermForm::cbTimeStampClick()
{
    cbMillisecond->setVisible(cbTimeStamp->isChecked());
}

void TTermForm::FormShow()
{
    Memo2->setFocus();
}

void TTermForm::FormActivate()
{
    if (ConnectForm && ConnectForm->Connected())
        SendStrBtn->setEnabled(true);
}

void TTermForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
    FormActivate();
}

void TTermForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; the second test
    // keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
