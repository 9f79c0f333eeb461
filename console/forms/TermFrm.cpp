/*
 * Shows the traffic of a link port as a text log and sends typed text or hex bytes to it. The
 * port's signals bring the bytes, LogLine turns them into a line, and m_lines keeps it. The text
 * box is only a copy of m_lines: it is filled when the window is shown and emptied when it is
 * hidden, with m_memoLive telling which holds. The auto-poll switch pauses and resumes the port's
 * polling, and the send button depends on a permission, on a send under way and on the port's
 * transaction. The constructor restores the stored settings and the destructor saves them.
 */
#include "console/forms/TermFrm.h"

#include "common/CodePages.h"
#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/link/KorvexIni.h"
#include "console/link/LinkPort.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHideEvent>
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

#include <algorithm>

// Neither the constructor nor the destructor sets this pointer, so the code that creates and
// deletes the window has to keep it right.
TTermForm *TermForm = nullptr;

namespace {

const QString kTerm = QStringLiteral("TERM");

int hexDigit(QChar c)
{
    // Compares code units, so digits of other scripts are refused; QChar's own digit test would
    // accept them.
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
    int v = 0;
    for (QChar c : pair) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        // "1F" gives 1 * 16 + 15 = 31, and a single "F" gives 15.
        v = v * 16 + d;
    }
    byte = char(v);
    // An empty string passes the loop without an error, so it has to be refused here.
    return !pair.isEmpty();
}

} // namespace

TTermForm::TTermForm(TLinkPort *link, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
{
    setObjectName(QStringLiteral("TermForm"));
    setWindowTitle(QStringLiteral("Терминал"));

    Memo2 = fk::make<QLineEdit>(this, "Memo2");
    SendStrBtn = fk::make<QPushButton>(this, "SendStrBtn", QStringLiteral("Отправить"));
    SendStrBtn->setEnabled(false);
    GroupBox1 = fk::make<QGroupBox>(this, "GroupBox1", QStringLiteral("Протокол"));
    InBuff = fk::make<QPlainTextEdit>(GroupBox1, "InBuff");
    InBuff->setReadOnly(true);
    InBuff->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InBuff->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The log only grows at its end and loses its oldest lines: an undo history would
    // keep every line ever added, and the document's text with it.
    InBuff->setUndoRedoEnabled(false);
    AutoRequestChk = fk::make<QCheckBox>(this, "AutoRequestChk", QStringLiteral("Автоопрос"));
    ScreenMonitorChk = fk::make<QCheckBox>(this, "ScreenMonitorChk", QStringLiteral("(экран и клавиатура)"));
    ScrollChk = fk::make<QCheckBox>(this, "ScrollChk", QStringLiteral("Скроллинг"));
    cbTimeStamp = fk::make<QCheckBox>(this, "cbTimeStamp", QStringLiteral("Метка времени"));
    cbMillisecond = fk::make<QCheckBox>(this, "cbMillisecond", QStringLiteral("с миллисекундами"));
    cbHex = fk::make<QCheckBox>(this, "cbHex", QStringLiteral("Hex"));
    // Set before the signals are connected, so no handler runs. Of these boxes RestoreState later
    // replaces only the state of cbHex.
    for (QCheckBox *box : {AutoRequestChk, ScreenMonitorChk, ScrollChk, cbTimeStamp, cbMillisecond, cbHex})
        box->setChecked(true);
    MaxStrEdt = fk::make<QSpinBox>(this, "MaxStrEdt");
    MaxStrEdt->setRange(100, 100000);
    MaxStrEdt->setValue(5000);
    StatusBar1 = fk::make<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    const int widths[5] = {200, 200, 50, 50, 50};
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "StatusPanel" + QByteArray::number(i);
        m_panels[i] = fk::make<QLabel>(StatusBar1, name.constData());
        m_panels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(m_panels[i], i == 4 ? 1 : 0);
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
    bottom->addWidget(fk::make<QLabel>(this, "Label1", QStringLiteral("Буфер строк")));
    bottom->addWidget(MaxStrEdt);
    auto *main = new QVBoxLayout(this);
    main->addLayout(input);
    main->addWidget(GroupBox1, 1);
    main->addLayout(bottom);
    main->addWidget(StatusBar1);
    resize(760, 420);

    // Has to follow the defaults and resize above, because each setting missing from the file
    // falls back to what the widget shows now.
    RestoreState();

    connect(SendStrBtn, &QPushButton::clicked, this, &TTermForm::SendStrBtnClick);
    // Enter in the input line does what the button does, and only while the button would accept a
    // click.
    connect(Memo2, &QLineEdit::returnPressed, this, [this] {
        if (linkOpen() && SendStrBtn->isEnabled())
            SendStrBtnClick();
    });
    // A change of the switch, by the user or by the connection window, pauses or
    // resumes the poll thread once.
    connect(AutoRequestChk, &QCheckBox::toggled, this, &TTermForm::AutoRequestChkClick);
    // This switch shares the handler, which looks at AutoRequestChk only; a click here therefore
    // applies the unchanged poll state again.
    connect(ScreenMonitorChk, &QCheckBox::clicked, this, &TTermForm::AutoRequestChkClick);
    connect(cbTimeStamp, &QCheckBox::clicked, this, &TTermForm::cbTimeStampClick);

    if (m_link) {
        // The box got its state before its signal was connected, so the port has to be told once
        // directly.
        m_link->SetTerminalAutoPoll(AutoRequestChk->isChecked());
        connect(m_link, &TLinkPort::SentLogged, this, &TTermForm::LogSent);
        connect(m_link, &TLinkPort::ReceivedLogged, this, &TTermForm::LogReceived);
        connect(m_link, &TLinkPort::StatusChanged, this, &TTermForm::ShowLinkStatus);
        connect(m_link, &TLinkPort::CountersChanged, this, &TTermForm::ShowCounters);
        connect(m_link, &TLinkPort::TermCaptionChanged, this, &QWidget::setWindowTitle);
        connect(m_link, &TLinkPort::BusyChanged, this, &TTermForm::updateSendBtn);
        // The port may have been opened before this window existed, and its signals tell only of
        // later changes.
        ShowLinkStatus();
    }
    ShowCounters();
}

TTermForm::~TTermForm()
{
    // The child widgets are still alive in this destructor body; the QWidget base deletes them
    // afterwards, so their values can be read here.
    SaveState();
    // nullopt is neither on nor off: with the window gone the terminal no longer states a wish
    // about polling.
    if (m_link)
        m_link->SetTerminalAutoPoll(std::nullopt);
}

// ---- stored state

void TTermForm::RestoreState()
{
    const TIniFile ini(KorvexIni::FileName());
    cbHex->setChecked(ini.ReadBool(kTerm, QStringLiteral("cbHex"), cbHex->isChecked()));
    // The spin box limits a stored number to its range: 50 in the file becomes 100.
    MaxStrEdt->setValue(ini.ReadInteger(kTerm, QStringLiteral("MaxStrEdt"), MaxStrEdt->value()));
    const int w = ini.ReadInteger(kTerm, QStringLiteral("Width"), 0);
    const int h = ini.ReadInteger(kTerm, QStringLiteral("Height"), 0);
    // On the first run both sizes are 0, and the window keeps the size from the constructor and
    // its default place.
    if (w > 0 && h > 0) {
        resize(w, h);
        // a place kept from another screen comes back whole onto this one
        PlaceWhole(this, QPoint(ini.ReadInteger(kTerm, QStringLiteral("Left"), x()),
                                ini.ReadInteger(kTerm, QStringLiteral("Top"), y())));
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
    // An index outside 0..4 gives an empty text here and is ignored by SetPanelText.
    return i >= 0 && i < 5 ? m_panels[i]->text() : QString();
}

void TTermForm::SetPanelText(int i, const QString &text)
{
    if (i >= 0 && i < 5)
        m_panels[i]->setText(text);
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
    // Without a port the text for zero counts is shown, so the panel is filled in either case.
    SetPanelText(4, m_link ? m_link->QualityText() : TLinkPort::QualityText(0, 0));
}

void TTermForm::ShowLinkStatus()
{
    if (!m_link)
        return;
    SetPanelText(0, m_link->StatusKindText());
    SetPanelText(1, m_link->StatusText());
}

void TTermForm::ShowCounters()
{
    if (m_link) {
        SetSentCount(m_link->SentCount());
        SetReceivedCount(m_link->ReceivedCount());
    }
    // Stands outside the test for a port, unlike the two counters, which keep their text when
    // there is none.
    ShowQuality();
}

bool TTermForm::linkOpen() const
{
    return m_link && m_link->Connected();
}

// ---- log

QString TTermForm::LogLine(const QString &prefix, const QByteArray &bytes, const QTime &time, bool stamp,
                           bool milliseconds, bool hex)
{
    // The bytes 01 AB sent at 09:05:03.007 with all switches on give "<< 09:05:03.007  01AB". The
    // milliseconds are padded to three digits and appear only together with the time.
    QString line = prefix;
    if (stamp) {
        line += common::FormatDateTime(QStringLiteral("hh:nn:ss"), QDateTime(QDate::currentDate(), time));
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
    // m_lines is the log itself and is filled whether or not the window is shown. The limit is
    // checked after the line has gone to both places, so they are shortened together.
    m_lines.push_back(line);
    if (m_memoLive)
        appendToMemo(line);
    InBuffChange();
}

void TTermForm::appendToMemo(const QString &line)
{
    QScrollBar *bar = InBuff->verticalScrollBar();
    if (ScrollChk->isChecked()) {
        InBuff->appendPlainText(line);
        bar->setValue(bar->maximum());
    } else {
        // Added without moving the view.
        const int keep = bar->value();
        // Appending can scroll a view that stands at the end. Painting is off until the old
        // position is restored, so the jump is not seen.
        InBuff->setUpdatesEnabled(false);
        InBuff->appendPlainText(line);
        bar->setValue(keep);
        InBuff->setUpdatesEnabled(true);
    }
}

void TTermForm::fillMemo()
{
    QString text;
    // Adds up the size first, with one line break per line, so the text is built without growing
    // its buffer step by step.
    qsizetype length = 0;
    for (const QString &l : m_lines)
        length += l.size() + 1;
    text.reserve(length);
    for (const QString &l : m_lines) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += l;
    }
    // Replaces the whole content in one call; from here on AddLine appends to the text box again.
    InBuff->setPlainText(text);
    m_memoLive = true;
    QScrollBar *bar = InBuff->verticalScrollBar();
    // With scrolling off the view returns to the position hideEvent stored, otherwise it goes to
    // the newest line.
    bar->setValue(ScrollChk->isChecked() ? bar->maximum() : m_hiddenAt);
}

void TTermForm::LogSent(const QByteArray &Bytes)
{
    // The switches are read as the line is made, so changing them later leaves the lines already
    // logged as they are.
    AddLine(LogLine(QStringLiteral("<< "), Bytes, QTime::currentTime(), cbTimeStamp->isChecked(),
                    cbMillisecond->isChecked(), cbHex->isChecked()));
}

void TTermForm::LogReceived(const QByteArray &Bytes)
{
    // Empty data leaves neither a line nor a status text.
    if (Bytes.isEmpty())
        return;
    if (m_link)
        m_link->ShowStatus(common::Format(QStringLiteral("Получено %d байт"), {int(Bytes.size())}));
    AddLine(LogLine(QStringLiteral(">> "), Bytes, QTime::currentTime(), cbTimeStamp->isChecked(),
                    cbMillisecond->isChecked(), cbHex->isChecked()));
}

QStringList TTermForm::LogLines() const
{
    return QStringList(m_lines.begin(), m_lines.end());
}

void TTermForm::InBuffChange()
{
    // Over the limit: the oldest 100 lines go at once.
    if (qsizetype(m_lines.size()) <= MaxStrEdt->value())
        return;
    // With a limit of 5000 the 5001st line takes out 100 and leaves 4901, so the costly removal
    // comes once in about a hundred lines. After the limit is lowered each new line sheds another
    // 100 until the log fits.
    const auto drop = std::min<std::size_t>(100, m_lines.size());
    m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(drop));
    if (!m_memoLive)
        return;
    // Removes the same number of text blocks from the top, with their line ends. This relies on
    // one block in the text box for each entry of m_lines.
    QTextCursor cur(InBuff->document());
    cur.movePosition(QTextCursor::Start);
    cur.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(drop));
    cur.removeSelectedText();
}

QByteArray TTermForm::HexToBytes(const QString &Text)
{
    QByteArray out;
    QString pair;
    for (QChar c : Text) {
        // A separator ends a pair early, so "1 2F_A" gives the bytes 01 and 2F, and the last "A"
        // is left pending. Separators after a complete pair are skipped.
        if (c == QLatin1Char(' ') || c == QLatin1Char('_')) {
            if (pair.isEmpty())
                continue;
        } else {
            pair += c;
            if (pair.size() < 2)
                continue;
        }
        char b = 0;
        // Reading ends at the first pair that is not hexadecimal, and the bytes before it are
        // returned: "12G4" gives 12 alone, "0x41" gives nothing.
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
    // linkOpen comes first because it also covers a missing port. m_sending spans both calls
    // below, so a click that arrives between them cannot start a second send.
    if (!linkOpen() || m_link->InTransaction() || m_sending)
        return;
    // The button stays disabled until the send and its extra wait are over.
    m_sending = true;
    // updateSendBtn reads m_sending, so the flag has to change before each of the two calls.
    updateSendBtn();
    m_link->Exchange(cbHex->isChecked() ? HexToBytes(Memo2->text()) : common::toCp1251(Memo2->text()));
    // Catches data that arrive after the transaction.
    m_link->WaitAnswer(m_link->TimeoutMs());
    m_sending = false;
    updateSendBtn();
}

void TTermForm::setSendAllowed(bool allowed)
{
    // Only the permission is stored; the button also depends on the port. When a transaction ends,
    // BusyChanged brings the button back without a new call of this method.
    m_sendAllowed = allowed;
    updateSendBtn();
}

void TTermForm::updateSendBtn()
{
    // While a transaction waits a send would be refused: the button says so.
    const bool busy = m_sending || (m_link && m_link->InTransaction());
    SendStrBtn->setEnabled(m_sendAllowed && !busy);
}

void TTermForm::AutoRequestChkClick()
{
    const bool on = AutoRequestChk->isChecked();
    if (m_link) {
        m_link->SetTerminalAutoPoll(on);
        // The switch holds one pause of the poll thread while it is off, however
        // often it (or the screen switch) is clicked.
        if (on) {
            // Switching off, clicking the screen switch and switching on again makes one
            // SuspendPoll and one ResumePoll, so the calls stay paired.
            if (m_pollPaused) {
                m_pollPaused = false;
                m_link->ResumePoll();
            }
        } else {
            if (!m_pollPaused) {
                m_pollPaused = true;
                m_link->SuspendPoll();
            }
            m_link->ShowStatus(QStringLiteral("Автоопрос отключен!"));
        }
    }
    // Switching the poll on withdraws the permission to send; switching it off gives it only when
    // the port is open.
    setSendAllowed(!on && linkOpen());
    ScreenMonitorChk->setVisible(on);
}

void TTermForm::cbTimeStampClick()
{
    // Hides the box without unchecking it, so the choice is still there when the time stamp comes
    // back.
    cbMillisecond->setVisible(cbTimeStamp->isChecked());
}

void TTermForm::FormShow()
{
    Memo2->setFocus();
}

void TTermForm::FormActivate()
{
    // Only ever gives the permission; a closed port leaves it as it was, and SendStrBtnClick
    // checks the port again.
    if (linkOpen())
        setSendAllowed(true);
}

void TTermForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After a plain minimise the text box still holds the log and need not be filled again.
    // Otherwise it is rebuilt from m_lines, with the lines that came in while the window was
    // hidden.
    if (!m_memoLive)
        fillMemo();
    FormShow();
    FormActivate();
}

void TTermForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimised the window keeps its log on screen; closed or hidden it lets it go
    // until it is shown again.
    if (event->spontaneous() || !m_memoLive)
        return;
    // The position has to be read before clear(), which resets the scroll bar. With m_memoLive off
    // new lines go to m_lines only.
    m_hiddenAt = InBuff->verticalScrollBar()->value();
    m_memoLive = false;
    InBuff->clear();
}

void TTermForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event also comes when the window loses its activation, and that case is left out here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}
