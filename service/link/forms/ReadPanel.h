#pragma once
// The progress panel and two-panel status bar that the archive windows share: the
// read's caption, stage, time, repeats and percentage, its progress bar and the
// "Пропустить" and stop buttons, and the status texts that can clear themselves.
// The panel shows what an archive read reports (Arhiv::ReadProgress).
#include "service/link/ArchRead.h"
#include "service/link/QX_7M_State.h"
#include "service/link/forms/StatusPanels.h"

#include <QCloseEvent>
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

class TArchReadPanel : public Arhiv::ReadProgress, public TStatusPanels
{
public:
    QFrame *Panel1 = nullptr; // progress panel
    QLabel *Capt = nullptr;
    QLabel *Stage = nullptr;
    QLabel *CurrTime = nullptr;
    QLabel *Repit = nullptr;
    QLabel *Accomplish = nullptr;
    QPushButton *BtSkip = nullptr; // "Пропустить"
    QPushButton *BtStop = nullptr;
    QStatusBar *StatusBar1 = nullptr;   // its panels: StatusPanels

    // ---- what a read shows ----
    void ReadStarted() override;
    void ReadCaption(const QString &caption, bool skipAllowed) override;
    void SetProgress(double value) override;
    void UpdateFormLoad(double Value, const QString &TimeText, const QString &StageText,
                        const QString &RepeatText) override;
    void HeadEnded(const QString &repeatText) override;
    void ShowStatus(const QString &text, int panel) override;

protected:
    // Builds the hidden panel at its place in window, its bar named barName and the
    // stop button captioned stopText, and the status bar whose panel widePanel
    // stretches, panel 0 at least minWidth wide.
    QProgressBar *buildReadPanel(QWidget *window, const char *barName, const QString &stopText);
    void buildStatusBar(QWidget *window, int widePanel, int minWidth);
    // Bar, "Выполнено: N%", time, stage and repeat texts of a read step.
    void showReadStep(double value, const QString &timeText, const QString &stageText,
                      const QString &repeatText);
    // The progress value and the bar.
    void setProgress(double v);
    // A close while the window works: the work stops at its next request and the
    // window closes after it; true when the close is put off.
    bool closeAfterWork();
    // The window's close (its closeEvent): put off while it works, as closeAfterWork;
    // else FormClose: the main window's pointer to the window (mainPointer, when it
    // points at window) and ArchBusy are cleared. True when the window closes now.
    template<class W>
    bool FormClose(QCloseEvent *event, W *window, W *&mainPointer)
    {
        if (closeAfterWork()) {
            event->ignore();
            return false;
        }
        if (mainPointer == window)
            mainPointer = nullptr;
        QX_7M::ArchBusy = false;
        return true;
    }

    bool m_busy = false;
    bool m_closeAfterRead = false;
    double m_progress = 0;

private:
    QProgressBar *m_bar = nullptr;
};
