#pragma once
// The broker envelope that carries a meter frame to a NODX controller through the
// broker service: 01 41, the controller identifier (32-bit little-endian), the payload
// length (16-bit little-endian), the controller's port index and baud index, the
// payload, then CRC-16/MODBUS of all preceding bytes, low byte first.
#include <QByteArray>
#include <QtGlobal>

namespace broker {

inline constexpr quint8 Start0 = 0x01;
inline constexpr quint8 Start1 = 0x41;
inline constexpr int IdOffset = 2;      // 4 bytes
inline constexpr int LengthOffset = 6;  // 2 bytes
inline constexpr int PortOffset = 8;
inline constexpr int BaudOffset = 9;
inline constexpr int HeadSize = 10;     // payload starts here
inline constexpr int CrcSize = 2;
inline constexpr int Overhead = HeadSize + CrcSize;
// The broker's answer that the addressed controller is not found: 12 bytes, bit 7
// of the second byte set.
inline constexpr int NotFoundSize = 12;

// Controller port indexes.
enum Port : quint8 { PortRS485 = 0, PortRS232 = 1, PortEthernet = 2, PortConsole = 3 };

// Baud indexes 0..7.
inline constexpr int BaudCount = 8;
inline constexpr int BaudRates[BaudCount] = {2400, 4800, 9600, 19200, 38400, 57600, 115200, 256000};
// Index of a baud rate; -1 for a rate that has none.
int baudIndex(int baud);

// Writes the head (HeadSize bytes) into head.
void writeHead(quint8 *head, quint32 nodxId, quint16 payloadLength, quint8 port, quint8 baud);
// Writes the CRC of the first len bytes of buf into buf[len], buf[len + 1].
void writeCrc(quint8 *buf, int len);
// True when the last two of len bytes are the CRC of the bytes before them.
bool crcValid(const quint8 *buf, int len);

// The whole envelope of payload; empty when the payload is longer than maxPayload.
QByteArray build(quint32 nodxId, quint8 port, quint8 baud, const QByteArray &payload, int maxPayload = 0xFFFF);

// Length of the whole envelope at the head of bytes as far as it can be told: 0 while
// fewer than LengthOffset + 2 bytes are in, -1 when the stated payload length exceeds
// maxPayload.
int envelopeLength(const QByteArray &bytes, int maxPayload = 0xFFFF);

// The broker's "controller not found" answer.
bool isNotFound(const QByteArray &bytes);

} // namespace broker
