#pragma once
// The older QX-7 / DR-7 as the telemetry console speaks to it: display and keys,
// ADC codes, state, calibration points, parameter writes, monitor values,
// measurement run, extended version, clock broadcast, and the ЛУФ frame form.
#include "emulator/EmuDevice.h"

#include <QByteArray>
#include <QString>

namespace emu {

// Display codes of a text (16 positions, blanks after the end); characters the
// display cannot show become blanks.
QByteArray qx7DisplayCodes(const QString &text);
// The display text the meter shows now and the screen's number.
QString qx7DisplayText(Device &d);
int qx7Screen(Device &d);
// Counting started (command 29); measurement run prepared (command 0F).
bool qx7Counting(Device &d);
bool qx7RunPrepared(Device &d);

} // namespace emu
