/*
 * Builds the progress panel and status bar of a window that reads an archive, and shows there what
 * the read reports. The two build routines must run first, because the display routines write
 * through the widget pointers they fill. Reports then arrive through the overrides and end in the
 * labels, the bar and m_progress. A step report also runs waiting messages, so a button press or a
 * close can come in the middle of a read; such a close only leaves flags behind for the work to
 * end on.
 */
#include "service/link/forms/ReadPanel.h"

#include "common/PumpWait.h"
#include "common/forms/FormKit.h"
#include "service/link/Connection.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

QProgressBar *TArchReadPanel::buildReadPanel(QWidget *window, const char *barName, const QString &stopText)
{
    Panel1 = fk::place<QFrame>(window, "Panel1", QRect(8, 288, 544, 150));
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setAutoFillBackground(true);
    Capt = fk::place<QLabel>(Panel1, "Capt", QRect(8, 4, 528, 18));
    QFont bold = Capt->font();
    bold.setBold(true);
    Capt->setFont(bold);
    Stage = fk::place<QLabel>(Panel1, "Stage", QRect(8, 24, 528, 18));
    CurrTime = fk::place<QLabel>(Panel1, "CurrTime", QRect(8, 44, 528, 18));
    Repit = fk::place<QLabel>(Panel1, "Repit", QRect(8, 64, 280, 18));
    Accomplish = fk::place<QLabel>(Panel1, "Accomplish", QRect(300, 64, 236, 18));
    m_bar = fk::place<QProgressBar>(Panel1, barName, QRect(8, 88, 528, 18));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    BtSkip = fk::place<QPushButton>(Panel1, "BtSkip", QRect(300, 114, 114, 28), QStringLiteral("Пропустить"));
    BtStop = fk::place<QPushButton>(Panel1, "BtStop", QRect(422, 114, 114, 28), stopText);
    Panel1->setVisible(false);
    return m_bar;
}

void TArchReadPanel::buildStatusBar(QWidget *window, int widePanel, int minWidth)
{
    StatusBar1 = fk::place<QStatusBar>(window, "StatusBar1", QRect(0, 448, 560, 22));
    StatusBar1->setSizeGripEnabled(false);
    StatusPanels[0] = fk::make<QLabel>(StatusBar1, "StatusPanel0");
    StatusPanels[1] = fk::make<QLabel>(StatusBar1, "StatusPanel1");
    // Stretch 1 goes only to the panel numbered widePanel; a number other than 0 or 1 leaves both
    // at their own width.
    StatusBar1->addWidget(StatusPanels[0], widePanel == 0 ? 1 : 0);
    StatusBar1->addWidget(StatusPanels[1], widePanel == 1 ? 1 : 0);
    StatusPanels[0]->setMinimumWidth(minWidth);
}

void TArchReadPanel::showReadStep(double value, const QString &timeText, const QString &stageText,
                                  const QString &repeatText)
{
    // The fraction is cut off and the result held within 0 to 100: 57.9 shows as 57, 104.2 as 100.
    // The text below takes its number back from the bar, so the two agree.
    m_bar->setValue(qBound(0, int(value), 100));
    Accomplish->setText(QStringLiteral("Выполнено: %1%").arg(m_bar->value()));
    CurrTime->setText(timeText);
    Stage->setText(stageText);
    Repit->setText(repeatText);
    common::ProcessMessages();
}

void TArchReadPanel::setProgress(double v)
{
    // m_progress keeps the fraction and any excess over 100; only the bar gets the limited whole
    // number.
    m_progress = v;
    m_bar->setValue(qBound(0, int(v), 100));
}

bool TArchReadPanel::closeAfterWork()
{
    if (!m_busy)
        return false;
    Connection::ReadStop = true;
    m_closeAfterRead = true;
    return true;
}

// ---- what a read shows ----------------------------------------------------------

void TArchReadPanel::ReadStarted()
{
    Panel1->setVisible(true);
}

void TArchReadPanel::ReadCaption(const QString &caption, bool skipAllowed)
{
    Capt->setText(caption);
    BtSkip->setEnabled(skipAllowed);
}

void TArchReadPanel::SetProgress(double value)
{
    setProgress(value);
}

void TArchReadPanel::UpdateFormLoad(double Value, const QString &TimeText, const QString &StageText,
                                    const QString &RepeatText)
{
    // showReadStep leaves m_progress alone, so it is stored here to match the bar.
    m_progress = Value;
    showReadStep(Value, TimeText, StageText, RepeatText);
}

void TArchReadPanel::HeadEnded(const QString &repeatText)
{
    Repit->setText(repeatText);
    // This resets the value and the bar but not the percentage text, which is therefore set
    // separately.
    setProgress(0);
    Accomplish->setText(QStringLiteral("0%"));
}

void TArchReadPanel::ShowStatus(const QString &text, int panel)
{
    // With -1 the text stays and the call does not wait, so the read is not held up.
    TimeTextStatus(text, -1, panel);
}
