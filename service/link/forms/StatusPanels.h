#pragma once
// The two text panels of a window's status bar, whose texts can clear themselves
// after a while (the main window's and the archive windows').
#include <QString>

class QLabel;

class TStatusPanels
{
public:
    QLabel *StatusPanels[2] = {nullptr, nullptr};

    // Text in a status panel (0 or 1); with Seconds other than -1 it stays that long,
    // messages running, and is cleared.
    void TimeTextStatus(const QString &Text, int Seconds, int Panel);
    QString PanelText(int Panel) const;
};
