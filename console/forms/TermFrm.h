#pragma once
#include <QByteArray>
#include <QPointer>
#include <QTime>
#include <QWidget>

#include <deque>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class TLinkPort;

// "Терминал": every request and answer of the console's transactions as log
// lines, a typed text or typed hexadecimal bytes sent to the device, the auto-poll
// switch and the link statistics.
class TTermForm : public QWidget
{
    Q_OBJECT
public:
    // link: the console's link, whose transactions the terminal logs and drives.
    explicit TTermForm(TLinkPort *link, QWidget *parent = nullptr);
    ~TTermForm() override;

    QLineEdit *Memo2 = nullptr;         // one-line input
    QPushButton *SendStrBtn = nullptr;  // "Отправить"
    QGroupBox *GroupBox1 = nullptr;     // "Протокол"
    QPlainTextEdit *InBuff = nullptr;   // the log
    QCheckBox *AutoRequestChk = nullptr;
    QCheckBox *ScreenMonitorChk = nullptr;
    QCheckBox *ScrollChk = nullptr;
    QCheckBox *cbTimeStamp = nullptr;
    QCheckBox *cbMillisecond = nullptr;
    QCheckBox *cbHex = nullptr;
    QSpinBox *MaxStrEdt = nullptr;      // most lines the log keeps
    QStatusBar *StatusBar1 = nullptr;   // panels: link kind, status, sent, received, quality

    QString PanelText(int i) const;
    void SetPanelText(int i, const QString &text);

    void LogSent(const QByteArray &Bytes);
    void LogReceived(const QByteArray &Bytes);
    // The log as it is kept, oldest line first, whether the window is shown or not.
    QStringList LogLines() const;
    void SetSentCount(int n);
    void SetReceivedCount(int n);
    void ShowQuality();

    // Bytes of a hexadecimal text: pairs of digits, a blank or "_" ending a pair
    // early; the walk stops at the first pair that is not a number.
    static QByteArray HexToBytes(const QString &Text);
    // One log line: prefix ("<< " or ">> "), the stamp and two blanks, the body.
    static QString LogLine(const QString &prefix, const QByteArray &bytes, const QTime &time, bool stamp,
                           bool milliseconds, bool hex);

    // Window placement, cbHex and MaxStrEdt in section TERM of the settings file.
    void RestoreState();
    void SaveState() const;

public Q_SLOTS:
    void SendStrBtnClick();
    void AutoRequestChkClick();
    void cbTimeStampClick();
    void InBuffChange();
    void ShowLinkStatus();
    void ShowCounters();

protected:
    void FormShow();
    void FormActivate();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void AddLine(const QString &line);
    void appendToMemo(const QString &line);
    void fillMemo();
    bool linkOpen() const;
    void setSendAllowed(bool allowed);
    void updateSendBtn();   // enabled when allowed and no transaction waits

    QPointer<TLinkPort> m_link;
    QLabel *m_panels[5] = {};
    bool m_pollPaused = false;   // the auto-poll switch holds a pause of the poll thread
    bool m_sendAllowed = false;  // SendStrBtn as the switch and the link allow it
    bool m_sending = false;      // a manual send and its extra wait are running
    // The log's lines. InBuff shows them while the window is shown and holds nothing
    // while it is hidden: a text document lays out every line it gets and copies its
    // whole text now and then as old lines go, which a hidden log need not pay for.
    std::deque<QString> m_lines;
    bool m_memoLive = false;     // InBuff holds m_lines
    int m_hiddenAt = 0;          // InBuff's scroll position when the window was hidden
};

extern TTermForm *TermForm;
