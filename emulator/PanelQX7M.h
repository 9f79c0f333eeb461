#pragma once
// The QX-7M as the telemetry console's front panel speaks to it: the display read
// in code page 866 with its cursor and mode bytes, the keys (service mode
// included), the display text, the state bytes and the mode write. Clock, restart,
// current values and formula codes are the service program's commands
// (EmuCommands.cpp).
#include "emulator/EmuDevice.h"

#include <QString>

namespace emu {

// The 16 characters the display shows now, and its cursor column and mode
// (0 none, 2 blinking underline while a value is edited).
QString qx7mDisplayText(Device &d);
int qx7mCursor(Device &d);
int qx7mCursorMode(Device &d);
bool qx7mServiceMode(Device &d);
// State bytes 6 and 7 (answer of 0D 04 80); the mode write changes byte 6 bits
// 0..2 and byte 7 bit 0.
quint8 qx7mStateByte(Device &d, int which);
void setQx7mState(Device &d, quint8 byte6, quint8 byte7);
// Clock answers carry this month byte in place of the clock's own (-1: the clock's).
void setQx7mClockMonth(Device &d, int month);

} // namespace emu
