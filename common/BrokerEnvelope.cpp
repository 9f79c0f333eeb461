/*
 * Wraps a payload in a broker envelope: a fixed head, the payload, then a CRC-16 over both, with
 * multi-byte fields low byte first. build fills one through writeHead and writeCrc, while
 * envelopeLength and crcValid measure and check received bytes.
 */
#include "common/BrokerEnvelope.h"

#include "common/Checksums.h"

namespace broker {

int baudIndex(int baud)
{
    for (int i = 0; i < BaudCount; ++i)
        if (BaudRates[i] == baud)
            return i;
    return -1;
}

void writeHead(quint8 *head, quint32 nodxId, quint16 payloadLength, quint8 port, quint8 baud)
{
    head[0] = Start0;
    head[1] = Start1;
    for (int i = 0; i < 4; ++i)
        head[IdOffset + i] = quint8(nodxId >> (8 * i));
    head[LengthOffset] = quint8(payloadLength);
    head[LengthOffset + 1] = quint8(payloadLength >> 8);
    head[PortOffset] = port;
    head[BaudOffset] = baud;
}

// buf needs room for two bytes past len.
void writeCrc(quint8 *buf, int len)
{
    const quint16 crc = common::crc16Modbus(buf, len);
    buf[len] = quint8(crc);
    buf[len + 1] = quint8(crc >> 8);
}

bool crcValid(const quint8 *buf, int len)
{
    if (len < CrcSize)
        return false;
    const quint16 crc = common::crc16Modbus(buf, len - CrcSize);
    return buf[len - 2] == quint8(crc) && buf[len - 1] == quint8(crc >> 8);
}

QByteArray build(quint32 nodxId, quint8 port, quint8 baud, const QByteArray &payload, int maxPayload)
{
    // The length field has 16 bits, hence the 0xFFFF cap; a longer payload yields an empty array.
    if (payload.size() > qMin(maxPayload, 0xFFFF))
        return QByteArray();
    const int n = int(payload.size());
    QByteArray env(HeadSize + n + CrcSize, '\0');
    auto *p = reinterpret_cast<quint8 *>(env.data());
    writeHead(p, nodxId, quint16(n), port, baud);
    std::copy(payload.cbegin(), payload.cend(), env.begin() + HeadSize);
    writeCrc(p, HeadSize + n);
    return env;
}

int envelopeLength(const QByteArray &bytes, int maxPayload)
{
    // 0 means the length field is not in yet, -1 a length above the limit.
    if (bytes.size() < LengthOffset + 2)
        return 0;
    // The casts prevent sign extension: bytes 2C 01 give 300.
    const int n = quint8(bytes[LengthOffset]) | (quint8(bytes[LengthOffset + 1]) << 8);
    if (n > maxPayload)
        return -1;
    return n + Overhead;
}

bool isNotFound(const QByteArray &bytes)
{
    // The second byte's top bit decides: 0x83 counts, 0x03 does not.
    return bytes.size() >= NotFoundSize && (quint8(bytes[1]) & 0x80) != 0;
}

} // namespace broker
