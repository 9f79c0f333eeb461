#pragma once
#include <QtGlobal>

namespace common {

// CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001.
quint16 crc16Modbus(const quint8 *data, qsizetype len);

// Check word of a QX-7 family frame: low byte the XOR of all bytes, high byte
// their sum modulo 256. Sent low byte first.
quint16 qx7CheckWord(const quint8 *data, qsizetype len);

} // namespace common
