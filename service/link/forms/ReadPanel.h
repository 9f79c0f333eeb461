#pragma once
// The progress panel and two-panel status bar that the archive windows share: the
// read's caption, stage, time, repeats and percentage, its progress bar and the
// "Пропустить" and stop buttons, and the status texts that can clear themselves.
#include <QString>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

class TArchReadPanel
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
    QStatusBar *StatusBar1 = nullptr;
    QLabel *StatusPanels[2] = {nullptr, nullptr};

    // Text in a status panel (0 or 1); with Seconds other than -1 it stays that long,
    // messages running, and is cleared.
    void TimeTextStatus(const QString &Text, int Seconds, int Panel);
    QString PanelText(int Panel) const;

protected:
    // Builds the hidden panel at its place in window, its bar named barName and the
    // stop button captioned stopText, and the status bar whose panel widePanel
    // stretches, panel 0 at least minWidth wide.
    QProgressBar *buildReadPanel(QWidget *window, const char *barName, const QString &stopText);
    void buildStatusBar(QWidget *window, int widePanel, int minWidth);
    // Bar, "Выполнено: N%", time, stage and repeat texts of a read step.
    void showReadStep(double value, const QString &timeText, const QString &stageText,
                      const QString &repeatText);

private:
    QProgressBar *m_bar = nullptr;
};
