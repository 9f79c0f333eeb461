#pragma once
// The QX-7M heat calculator as the console speaks to it: the request frame, the
// answer-complete test and the command blocks of display, keys, display text,
// clock, state and mode, restart, current values and formula codes; and the
// decoding of their answers.
#include "console/devices/QX7Frame.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <initializer_list>
#include <optional>

namespace QX7M_Frm {

// ---- unit state
// The four address bytes put in front of every request (set by StartSession).
extern quint32 MeterAddrBytes;
// Blink phase of the mode-2 cursor mark (0: the next update draws it).
extern quint8 CursorBlinkPhase;
// What the display line becomes when " ОШИБКА СВЯЗИ  " is cleared: never assigned.
extern QString SavedDisplayText;
// Start-up values of the unit state.
void Reset();

using QX7Frame::BroadcastAddress;   // "QRST"

enum TCommand : quint8 {
    cmdIdentify = 0x00,
    cmdControl = 0x0D,
    cmdCurrent = 0x10,
};
// Sub-commands of the control command 0D.
enum TControl : quint8 {
    ctlDisplay = 0x00,
    ctlKey = 0x01,
    ctlText = 0x02,
    ctlClock = 0x03,
    ctlState = 0x04,
    ctlRestart = 0x0D,
};
// Sub-commands of the current-values command 10.
enum TCurrent : quint8 { curValue = 0x00, curFormula = 0x0A };

// Front-panel keys (sub-command 01); the panel has no up key.
enum TKey : quint8 {
    keyLeft = 1, keyDown = 2, keyRight = 4, keyEsc = 9, keySys = 10, keyEnter = 12, keyService = 0x0E,
};

constexpr quint8 StateReadMark = 0x80;   // 0D 04 80 reads the state bytes
constexpr int BlockSize = 10;            // command block of an ordinary request
constexpr int TextBlockSize = 26;        // 0D 02, 16 characters, eight zeros
constexpr int DisplayChars = 16;
constexpr int FrameShort = 16;
constexpr int FrameLong = 32;
constexpr int EchoOffset = 4;
constexpr int SystemCount = 4;
constexpr int ParamCount = 21;           // parameters of one heat system
constexpr int FirstSingleParam = 7;      // 0..6 are totals read as two Singles

// Answer offsets.
constexpr int DisplayOffset = 5;         // 16 characters of the display (CP866)
constexpr int CursorOffset = 22;
constexpr int ModeOffset = 23;
constexpr int VersionOffset = 5;         // identify: five characters
constexpr int ClockOffset = 6;           // day, month, year - 2000, hour, minute, second
constexpr int StateOffset = 6;           // state byte 6, state byte 7
constexpr int FormulaOffset = 7;
constexpr int ValueOffset = 8;

using QX7Frame::CalcCheckWord;
// The bytes given, zero-filled to size (longer input is cut).
QByteArray CommandBlock(std::initializer_list<quint8> bytes, int size = BlockSize);

QByteArray IdentifyBlock();
QByteArray DisplayBlock();
QByteArray KeyBlock(quint8 key);
// 0D 02 and the text: fitted to 16 characters (blanks after a shorter text), in
// CP866 with '?' for characters it has not; then eight zeros. Sent as 32 bytes.
QByteArray TextBlock(const QString &text);
QByteArray ClockReadBlock();
// Sets the clock to t: day, month, year - 2000 (modulo 256), hour, minute, second.
QByteArray ClockSetBlock(const QDateTime &t);
QByteArray StateReadBlock();
// The four mode bits: bit 0..2 state byte 6 bits 0..2, bit 3 state byte 7 bit 0.
QByteArray ModeWriteBlock(quint8 bits);
QByteArray RestartBlock();
QByteArray ValueBlock(int system, int param);
QByteArray FormulaBlock(int system);

// The whole request: the four address bytes (least significant first), the block,
// the check word (XOR byte, then sum byte).
QByteArray BuildFrame(quint32 address, const QByteArray &block);

// The length of the answer to a request of the console's command set: 32 bytes for
// the display read and the totals (parameters 0..6) of a value read, 16 for the
// others; 0 for a command the console does not send itself (a terminal's).
int AnswerLength(const QByteArray &request);
// A whole answer to request: as long as its answer is (at least 16 bytes for a
// command of its own) and the check word at rxCount - 2 right. Never reads past what
// was received.
bool IsAnswerWhole(const QByteArray &answer, int rxCount, const QByteArray &request);
// An answer is request's own: it comes from the meter asked (any meter for "QRST")
// and echoes the command byte; to the console's command set it also echoes, but for
// the display read, whose characters stand there, the sub-command of 0D and 10, a
// value or formula code the heat system asked, a value its parameter, and it is no
// longer than the request's answer. A head of it fits when what it holds of those
// agrees. An answer with a status code in place of the echo is no request's.
bool AnswerFits(const QByteArray &answer, int rxCount, const QByteArray &request);
// Complete, correct answer to request: whole, and request's own.
bool IsAnswerComplete(const QByteArray &answer, int rxCount, const QByteArray &request);

using QX7Frame::AnswerSingle;
using QX7Frame::AnswerU32;

// The display line of a display answer, CP866 to text.
QString DisplayText(const QByteArray &answer);
// The cursor overlay for a display update (ShowDisplay): one blank; with a mode
// other than 0 and a cursor up to 16 a second blank, then in mode 2 on every second
// update the 16 marks with "_" at the cursor's position. Advances CursorBlinkPhase.
QString CursorMarks(int cursor, int mode);

// The meter's clock in a clock answer; nothing when the bytes are no date and time.
std::optional<QDateTime> ClockOf(const QByteArray &answer);
// "ошибка чтения": what the settings window shows in place of what it could not read.
QString ReadErrorText();
// "Дата:" and "Время:" labels of a clock (the error texts for none).
QString DateCaption(const std::optional<QDateTime> &clock);
QString TimeCaption(const std::optional<QDateTime> &clock);

// Identify answer: "№" and the address in upper-case hexadecimal (at least two
// digits); "v" and the five firmware characters.
QString NumberCaption(const QByteArray &answer);
QString VersionCaption(const QByteArray &answer);

// Formula codes (answer of 10 0A): (code and 3F) = 3F is a heat system not in use;
// 7 selects the second parameter set.
constexpr bool SystemInUse(quint8 code) { return (code & 0x3F) != 0x3F; }
constexpr quint8 SecondSetCode = 7;
// "Формула " + ((code shr 4) + 1) + "-" + ((code and 0F) + 1).
QString FormulaCaption(quint8 code);
// "Тепловая система " + (s + 1) + CR LF + the formula caption.
QString SystemCaption(int system, quint8 code);
// The header before a code is read: "Тепловая система " + (s + 1).
QString SystemDesignCaption(int system);

// The value of parameter param in a value answer of rxCount bytes: the sum of two
// Singles (in double precision) for 0..6 in 32 bytes, one Single for 7..20 in 16
// bytes; nothing for any other length.
std::optional<double> ValueOf(const QByteArray &answer, int rxCount, int param);

} // namespace QX7M_Frm
