#pragma once
// What the QX-7 and QX-7M frames share: the check word (XOR byte, then sum byte),
// the answer's check with the echoed command byte, and little-endian answer fields.
#include <QByteArray>

namespace QX7Frame {

// Low byte: XOR of the first length bytes; high byte: their sum modulo 256.
quint16 CalcCheckWord(const QByteArray &data, int length);
// Appends the check word of the whole frame, low byte first.
void AppendCheckWord(QByteArray &frame);
// The first rxCount bytes of answer end in their check word, and byte echoOffset
// repeats the request's. Never reads past what was received.
bool CheckWordAndEcho(const QByteArray &answer, int rxCount, const QByteArray &request, int echoOffset);

// Little-endian fields of an answer (0 when the answer is too short).
quint16 AnswerU16(const QByteArray &answer, int offset);
quint32 AnswerU32(const QByteArray &answer, int offset);
float AnswerSingle(const QByteArray &answer, int offset);

} // namespace QX7Frame
