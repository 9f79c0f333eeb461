#pragma once
#include <QSerialPort>
#include <QString>

namespace common {

// Device behind a logical port name "COM1".."COM60": the [Ports] mapping of the
// given settings file when it has one (COM3=/dev/ttyUSB0), else /dev/ttyS(n-1) on
// Linux and \\.\COMn on Windows. Empty for a name that is not COMn.
QString serialDeviceFor(const QString &comName, const QString &settingsFile);

// Opens port (8 data bits, 1 stop bit, no parity, no flow control, DTR and RTS off)
// on the device of comName at baud. Setting DTR/RTS failing (a pseudo-terminal) does
// not fail the opening. Returns false with port.errorString() set when it cannot open.
bool openSerial(QSerialPort &port, const QString &comName, int baud, const QString &settingsFile);

} // namespace common
