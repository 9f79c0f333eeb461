#pragma once
#include "common/forms/Dialogs.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

// The console's main window: a small tool window with an information line and a
// progress bar. One second after start it reads the command line and connects the
// current device; its exit timer ends the program.
class TStartForm : public QWidget
{
    Q_OBJECT
public:
    explicit TStartForm(QWidget *parent = nullptr);

    QLabel *Image1 = nullptr;              // the picture at the left edge, 36 wide
    QLabel *pnlInfo = nullptr;             // the information line, "Загрузка информации..."
    QProgressBar *ProgressBar1 = nullptr;  // below it, 0 to 100
    QTimer *Timer2 = nullptr;     // start sequence, 1000 ms, once
    QTimer *HideTimer = nullptr;  // 10 ms while shown
    QTimer *ExitTimer = nullptr;  // 1000 ms, then the program ends

    // The product title: application title, window caption, first line of the about box.
    static QString ProductTitle();
    // Closing line of the about box and of the "not supported" box.
    static QString SupportLine();

    void ToLog(const QString &Text);
    // The console's modes (ConsoleState holds them).
    bool CmdLineMode() const;
    void SetCmdLineMode(bool Value);
    bool Extended() const;
    void SetExtended(bool Value);

    // The program's parameters (without the program name); tests set them.
    void SetArguments(const QStringList &args) { m_arguments = args; }
    void ParseCommandLine();

    QString AboutText() const;
    void ShowAbout();
    // A failed connection in command-line mode: no more input, the program ends.
    void EndProgram();

public Q_SLOTS:
    void Timer2Timer();
    void HideTimerTimer();
    void ExitTimerTimer();

protected:
    void FormCreate();
    void FormShow();
    void FormHide();
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_cmdLineRead = false;
    bool m_startSequenceRun = false;   // Timer2 has fired
    QStringList m_arguments;
};

// The message dialog (dlg::MessageDlg), centred on the active window (on the screen
// when none is active); returns the modal result. The help context is not used.
int CenteredMessageDlg(const QString &Msg, dlg::TMsgDlgType DlgType, unsigned Buttons, int HelpCtx);

extern TStartForm *StartForm;
