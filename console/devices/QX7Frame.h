#pragma once
// What the QX-7 and QX-7M frames share: the check word (XOR byte, then sum byte),
// the answer's check word and echoed address, and little-endian answer fields.
#include <QByteArray>

namespace QX7Frame {

// "QRST" in place of the address reaches whichever meter listens.
constexpr quint32 BroadcastAddress = 0x54535251;
constexpr int AddressSize = 4;

// Low byte: XOR of the first length bytes; high byte: their sum modulo 256.
quint16 CalcCheckWord(const QByteArray &data, int length);
// Appends the check word of the whole frame, low byte first.
void AppendCheckWord(QByteArray &frame);
// The first rxCount bytes of answer end in their check word. Never reads past what
// was received.
bool CheckWord(const QByteArray &answer, int rxCount);
// The answer's first four bytes are the address the request went to: the meter
// that answers is the one asked. Any meter answers a request to "QRST".
bool AddressEchoed(const QByteArray &answer, int rxCount, const QByteArray &request);

// Little-endian fields of an answer (0 when the answer is too short).
quint16 AnswerU16(const QByteArray &answer, int offset);
quint32 AnswerU32(const QByteArray &answer, int offset);
float AnswerSingle(const QByteArray &answer, int offset);

} // namespace QX7Frame
