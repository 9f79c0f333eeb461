/*
 * Writes and reads the texts of two status-bar labels, ignoring panel numbers other than 0 and 1;
 * a timed text holds its caller until it is cleared.
 */
#include "service/link/forms/StatusPanels.h"

#include "common/PumpWait.h"

#include <QLabel>

void TStatusPanels::TimeTextStatus(const QString &Text, int Seconds, int Panel)
{
    if (Panel < 0 || Panel > 1)
        return;
    StatusPanels[Panel]->setText(Text);
    StatusPanels[Panel]->repaint();
    if (Seconds != -1) {
        common::PumpWait(Seconds * 1000);
        StatusPanels[Panel]->clear();
    }
}

QString TStatusPanels::PanelText(int Panel) const
{
    return Panel >= 0 && Panel <= 1 ? StatusPanels[Panel]->text() : QString();
}
