/*
 * Computes two frame checksums byte by byte, without tables or shared state.
 */
#include "common/Checksums.h"

namespace common {

quint16 crc16Modbus(const quint8 *data, qsizetype len)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < len; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint16 qx7CheckWord(const quint8 *data, qsizetype len)
{
    quint8 x = 0, sum = 0;
    for (qsizetype i = 0; i < len; ++i) {
        x ^= data[i];
        sum = quint8(sum + data[i]);
    }
    // Bytes 01 03 give XOR 02 and sum 04, so 0x0402, sent as 02 04.
    return quint16(x | (sum << 8));
}

} // namespace common
