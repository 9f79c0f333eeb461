#pragma once
// What several parts of the console read at any moment: the settings as the settings
// window holds them, the extended mode and the command-line mode. The settings window
// and the start window change them; the link, the devices and the other windows read
// them here.
#include "console/link/KorvexIni.h"

#include <QObject>

namespace ConsoleState {

// The values of the settings window's controls (its FormCreate fills them from the
// settings file, every change of a control goes here).
KorvexIni::TCommonSettings &Settings();

// Extended mode: the full model list and the other makers' meters. Every call of
// SetExtended is announced (the connection window shows the list that goes with it).
bool Extended();
void SetExtended(bool on);

// Started with a first parameter: the device list is neither read nor written, and a
// failed connection ends the program.
bool CmdLineMode();
void SetCmdLineMode(bool on);

// Tells of the mode changes.
class TNotifier : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ExtendedChanged(bool on);
};
TNotifier *Notifier();

// Start-up values: the settings' defaults, both modes off.
void Reset();

} // namespace ConsoleState
