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

// State word 1 that command 08 reports (17 bits); the command line's --qx7-state1,
// or -1 until set: then bit 0 is the counting state and bit 16 the shunting control.
qint64 qx7StateWord1(Device &d);
void setQx7StateWord1(Device &d, qint64 word);
// State word 2 that command 08 reports (bit 0 and 1 the lock switches, bit 6 and 17
// the summation state); the command line's --qx7-state2 or 0 until set.
quint32 qx7StateWord2(Device &d);
void setQx7StateWord2(Device &d, quint32 word);
// Calibration point index as the meter holds it (Gi, Ge, Shs) and the number of
// points it reports (10 until set or written).
void setQx7Point(Device &d, int index, float gi, float ge, float shs);
void setQx7PointCount(Device &d, int count);
int qx7PointCount(Device &d);
// A parameter whose reads (0E) the meter never answers; -1: none.
int qx7SilentParam(Device &d);
void setQx7SilentParam(Device &d, int num);

} // namespace emu
