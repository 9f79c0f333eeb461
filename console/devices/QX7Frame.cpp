/*
 * Stateless helpers that close a frame with its check word, test that word and the address in an
 * answer, and assemble answer fields from single bytes.
 */
#include "console/devices/QX7Frame.h"

#include "common/Checksums.h"

#include <cstring>

namespace QX7Frame {

quint16 CalcCheckWord(const QByteArray &data, int length)
{
    // A negative length becomes 0 and an excessive one the data's size, keeping the read in
    // bounds.
    length = qBound(0, length, int(data.size()));
    return common::qx7CheckWord(reinterpret_cast<const quint8 *>(data.constData()), length);
}

void AppendCheckWord(QByteArray &frame)
{
    // Computed before either append, so the word covers only the earlier bytes; 0x1234 goes out as
    // 34 12.
    const quint16 w = CalcCheckWord(frame, int(frame.size()));
    frame.append(char(w & 0xFF));
    frame.append(char(w >> 8));
}

bool CheckWord(const QByteArray &answer, int rxCount)
{
    const int n = rxCount;
    if (n < 2 || answer.size() < n)
        return false;
    const quint16 word = quint16(quint8(answer[n - 2]) | (quint8(answer[n - 1]) << 8));
    // With rxCount 10, bytes 0 to 7 are checked against bytes 8 and 9, even if the buffer is
    // longer.
    return word == CalcCheckWord(answer, n - 2);
}

bool AddressEchoed(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    if (rxCount < AddressSize || answer.size() < AddressSize || request.size() < AddressSize)
        return false;
    const quint32 to = quint32(quint8(request[0])) | quint32(quint8(request[1])) << 8
                       | quint32(quint8(request[2])) << 16 | quint32(quint8(request[3])) << 24;
    return to == BroadcastAddress || std::memcmp(answer.constData(), request.constData(), AddressSize) == 0;
}

quint16 AnswerU16(const QByteArray &answer, int offset)
{
    if (offset < 0 || answer.size() < offset + 2)
        return 0;
    return quint16(quint8(answer[offset]) | (quint8(answer[offset + 1]) << 8));
}

quint32 AnswerU32(const QByteArray &answer, int offset)
{
    if (offset < 0 || answer.size() < offset + 4)
        return 0;
    quint32 v = 0;
    // Highest byte first: 78 56 34 12 gives 0x12345678.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(answer[offset + i]);
    return v;
}

float AnswerSingle(const QByteArray &answer, int offset)
{
    const quint32 bits = AnswerU32(answer, offset);
    float v;
    // Copies the bit pattern; a cast would convert the integer's value.
    std::memcpy(&v, &bits, 4);
    return v;
}

} // namespace QX7Frame
