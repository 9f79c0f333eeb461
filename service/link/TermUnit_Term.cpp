/*
 * Sends one line over the serial port and hands the answer over piece by piece. ReadTerm turns the
 * typed text into bytes and puts them into TxFrame with TermLen, WriteTerm sends that many bytes,
 * and repeated TakeAnswer calls return what arrived between TermShown and RecvCount. HangUp uses
 * the same frame and counters, so it replaces the current line and answer.
 */
#include "service/link/TermUnit_Term.h"

#include "common/CodePages.h"

#include <cstring>

namespace TermUnit {

int TermLen = 0;
bool TermActive = false;
int TermShown = 0;

void Reset()
{
    TermLen = 0;
    TermActive = false;
    TermShown = 0;
}

namespace {

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

std::optional<QByteArray> hexBytes(const QString &text)
{
    QByteArray out;
    int digits = 0;
    int value = 0;
    bool blank = false; // the character before was a blank
    for (QChar c : text) {
        // A blank closes the token before it, so "4 1F" gives 0x04 and 0x1F. After two blanks the
        // rest is not even checked: "41  zz" gives the single byte 0x41.
        if (c == QLatin1Char(' ')) {
            if (blank)
                return out; // a second blank in a row ends the line
            blank = true;
            if (digits > 0)
                out.append(char(value));
            digits = 0;
            value = 0;
            continue;
        }
        blank = false;
        const int d = hexDigit(c);
        if (d < 0 || ++digits > 2)
            return std::nullopt;
        value = value * 16 + d;
    }
    if (digits > 0)
        out.append(char(value));
    return out;
}

} // namespace

std::optional<QByteArray> LineBytes(const QString &text, bool hex)
{
    std::optional<QByteArray> bytes;
    if (hex)
        bytes = hexBytes(text);
    else
        bytes = common::toCp1251(text) + '\r';
    if (bytes && bytes->size() > LineRoom)
        return std::nullopt;
    return bytes;
}

bool SetLine(const QByteArray &bytes)
{
    // The size is checked before the frame is touched, so a refused line leaves the former one and
    // TermLen intact.
    if (bytes.size() > LineRoom)
        return false;
    std::memset(Connection::TxFrame + Connection::FrameOffset, 0, LineRoom);
    std::memcpy(Connection::TxFrame + Connection::FrameOffset, bytes.constData(), size_t(bytes.size()));
    TermLen = int(bytes.size());
    return true;
}

bool ReadTerm(const QString &text, bool hex)
{
    const std::optional<QByteArray> bytes = LineBytes(text, hex);
    return bytes && SetLine(*bytes);
}

bool WriteTerm()
{
    std::memset(Connection::RxBuf + Connection::FrameOffset, 0, Connection::FrameRoom);
    if (!Connection::PurgePort())
        return false;
    if (!Connection::ResumeSerialReader())
        return false;
    // Both counters go back together; with an old TermShown, TakeAnswer would miss the start of
    // the new answer.
    Connection::RecvCount = 0;
    TermShown = 0;
    return Connection::WritePort(TermLen);
}

QStringList TakeAnswer(bool hex)
{
    QStringList lines;
    const int upTo = qBound(0, int(Connection::RecvCount), Connection::FrameRoom);
    if (upTo == TermShown)
        return lines;
    QString line;
    for (int i = TermShown; i < upTo; ++i) {
        const quint8 b = Connection::RxBuf[Connection::FrameOffset + i];
        if (hex)
            line += QString::number(b) + QLatin1Char(' ');
        else
            line += common::fromCp1251(QByteArray(1, char(b)));
        // The index counts from the start of the answer, not of this call, so the breaks do not
        // depend on how often it is polled. The first full line has 31 bytes (0 to 30), later ones
        // 30.
        if (i > 0 && i % AnswerLineBytes == 0) {
            lines << line;
            line.clear();
        }
    }
    lines << line;
    TermShown = upTo;
    return lines;
}

bool HangUp(const std::function<void()> &between)
{
    SetLine(QByteArrayLiteral("+++"));
    const bool escaped = WriteTerm();
    if (between)
        between();
    SetLine(QByteArrayLiteral("ATH\r"));
    // WriteTerm stands first so that ATH is sent even when the escape failed.
    return WriteTerm() && escaped;
}

} // namespace TermUnit
