#pragma once
// The terminal's exchange on the serial port, without widgets: the typed line in
// the request area (as text with a carriage return, or as hexadecimal bytes), its
// writing through the serial "reader" of Connection, and the answer bytes as lines
// of the answer list. The terminal window (service/link/forms/TermUnit.h) shows it.
#include "service/link/Connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace TermUnit {

inline constexpr int LineRoom = Connection::FrameRoom; // bytes a line may have
inline constexpr int AnswerLineBytes = 30;             // a new list line after every 30th byte

extern int TermLen;      // bytes of the line in TxFrame from byte 10
extern bool TermActive;  // a line was sent and answers are shown
extern int TermShown;    // answer bytes already shown
// Back to the start-up state (tests).
void Reset();

// The bytes of a typed line. ASCII: its characters (code page 1251) and 0x0D. Hex:
// tokens of one or two hexadecimal digits separated by one blank; a second blank in
// a row ends the line. Nothing for a token of three or more digits, another
// character, or a line longer than the frame area.
std::optional<QByteArray> LineBytes(const QString &text, bool hex);
// The line into TxFrame from byte 10 and TermLen; false when it is incorrect.
bool ReadTerm(const QString &text, bool hex);
// Bytes as the line (the modem's commands); false when they do not fit.
bool SetLine(const QByteArray &bytes);
// Clears the answer area, purges the port (false without a message when it
// cannot), lets the serial reader take the answer and writes the line
// ("Ошибка при записи в порт" when the write fails).
bool WriteTerm();
// The answer bytes from TermShown on as list lines: characters, or in hex mode
// decimal numbers each followed by a blank; a line ends after every byte whose index
// is a positive multiple of 30; the last line is given also when it is empty.
// TermShown then follows RecvCount. Nothing when no new byte came.
QStringList TakeAnswer(bool hex);
// The modem's escape "+++" and, after `between` (the window's "Отключен"), "ATH"
// and a carriage return. False when a write failed.
bool HangUp(const std::function<void()> &between);

} // namespace TermUnit
