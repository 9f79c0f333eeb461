/*
 * Turns console requests into byte frames for the meter and its answers back into text and
 * numbers. A block function lays out the command bytes, BuildFrame adds the address in front and
 * the check word behind, so byte n of a block is byte n + 4 of the request. The answer tests work
 * from the request that was sent: its bytes tell how long the answer must be and which of them it
 * has to repeat. The decoders then read fixed offsets, so IsAnswerComplete belongs before them.
 * CursorBlinkPhase is carried from one CursorMarks call to the next.
 */
#include "console/devices/QX7M_Frm_Proto.h"

#include "common/CodePages.h"
#include "common/SysUtils.h"


namespace QX7M_Frm {

quint32 MeterAddrBytes = 0;
quint8 CursorBlinkPhase = 0;
QString SavedDisplayText;

void Reset()
{
    MeterAddrBytes = 0;
    CursorBlinkPhase = 0;
    SavedDisplayText.clear();
}

QByteArray CommandBlock(std::initializer_list<quint8> bytes, int size)
{
    QByteArray b;
    for (quint8 v : bytes)
        b.append(char(v));
    // Cutting first keeps size - b.size() from going negative in the fill below; {0D, 01, 04}
    // becomes those three bytes and seven zeros.
    b = b.left(size);
    b.append(size - b.size(), '\0');
    return b;
}

QByteArray IdentifyBlock()
{
    return CommandBlock({cmdIdentify});
}

QByteArray DisplayBlock()
{
    return CommandBlock({cmdControl, ctlDisplay});
}

QByteArray KeyBlock(quint8 key)
{
    return CommandBlock({cmdControl, ctlKey, key});
}

QByteArray TextBlock(const QString &text)
{
    QByteArray b = CommandBlock({cmdControl, ctlText}, TextBlockSize);
    const QByteArray chars = common::toCp866(text.leftJustified(DisplayChars, QLatin1Char(' '), true));
    // The text takes the place of 16 filler zeros at bytes 2 to 17, so the block stays 26 bytes
    // long and bytes 18 to 25 remain zero.
    b.replace(2, DisplayChars, chars.left(DisplayChars));
    return b.left(TextBlockSize);
}

QByteArray ClockReadBlock()
{
    return CommandBlock({cmdControl, ctlClock});
}

QByteArray ClockSetBlock(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    // The year must fit one byte: 2024 is sent as 24, while 1999 gives -1 and wraps to 255.
    return CommandBlock({cmdControl, ctlClock, quint8(d.day()), quint8(d.month()), quint8((d.year() - 2000) & 0xFF),
                         quint8(h.hour()), quint8(h.minute()), quint8(h.second())});
}

QByteArray StateReadBlock()
{
    return CommandBlock({cmdControl, ctlState, StateReadMark});
}

QByteArray ModeWriteBlock(quint8 bits)
{
    // The mask also keeps bit 7 clear, so a mode write cannot turn into the state read that
    // StateReadMark asks for in the same byte.
    return CommandBlock({cmdControl, ctlState, quint8(bits & 0x0F)});
}

QByteArray RestartBlock()
{
    return CommandBlock({cmdControl, ctlRestart});
}

QByteArray ValueBlock(int system, int param)
{
    return CommandBlock({cmdCurrent, curValue, quint8(system), quint8(param)});
}

QByteArray FormulaBlock(int system)
{
    return CommandBlock({cmdCurrent, curFormula, quint8(system)});
}

QByteArray BuildFrame(quint32 address, const QByteArray &block)
{
    QByteArray f;
    // Shifting fixes the byte order whatever the host's own is: 0x12345678 goes out as 78 56 34
    // 12.
    for (int i = 0; i < 4; ++i)
        f.append(char((address >> (8 * i)) & 0xFF));
    f.append(block);
    // Added last, behind address and block: 4 + 10 + 2 bytes make the 16-byte frame, 4 + 26 + 2
    // the 32-byte text frame.
    QX7Frame::AppendCheckWord(f);
    return f;
}

int AnswerLength(const QByteArray &request)
{
    const auto at = [&](int i) { return i < request.size() ? quint8(request[i]) : quint8(0); };
    const quint8 command = at(EchoOffset);
    // A request shorter than 16 bytes counts as unknown too, so a non-zero result also tells
    // callers that request[5] to request[7] exist.
    if (request.size() < FrameShort || (command != cmdIdentify && command != cmdControl && command != cmdCurrent))
        return 0;
    if (command == cmdControl && at(5) == ctlDisplay)
        return FrameLong;
    // Byte 7 is the parameter number: 6 still brings 32 bytes, 7 brings 16.
    if (command == cmdCurrent && at(5) == curValue && at(7) < FirstSingleParam)
        return FrameLong;
    return FrameShort;
}

bool IsAnswerWhole(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    const int length = AnswerLength(request);
    // The length is tested before the check word, so CheckWord is not asked about fewer than 16
    // bytes.
    return (length > 0 ? rxCount == length : rxCount >= FrameShort) && QX7Frame::CheckWord(answer, rxCount);
}

bool AnswerFits(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    if (rxCount <= EchoOffset || answer.size() < rxCount || request.size() <= EchoOffset)
        return false;
    if (answer[EchoOffset] != request[EchoOffset] || !QX7Frame::AddressEchoed(answer, rxCount, request))
        return false;
    const int length = AnswerLength(request);
    if (length == 0)
        return true;   // a command of its own: only its echo is known
    // Shorter is accepted here, because this test also serves an answer still arriving;
    // completeness is left to IsAnswerWhole.
    if (rxCount > length)
        return false;
    const quint8 command = quint8(request[EchoOffset]);
    // what a head of the answer holds of them
    const auto echoes = [&](std::initializer_list<int> offsets) {
        // Offsets not yet received are passed over: with six bytes in, a value answer is compared
        // at byte 5 but not at 6 and 7.
        for (int i : offsets)
            if (i < rxCount && answer[i] != request[i])
                return false;
        return true;
    };
    if (command == cmdControl)
        return quint8(request[5]) == ctlDisplay || echoes({5});
    // A formula answer carries the code itself at byte 7, so that byte cannot be compared with the
    // request.
    if (command == cmdCurrent)
        return quint8(request[5]) == curValue ? echoes({5, 6, 7}) : echoes({5, 6});
    return true;
}

bool IsAnswerComplete(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    return IsAnswerWhole(answer, rxCount, request) && AnswerFits(answer, rxCount, request);
}

QString DisplayText(const QByteArray &answer)
{
    return common::fromCp866(answer.mid(DisplayOffset, DisplayChars));
}

QString CursorMarks(int cursor, int mode)
{
    QString marks = QStringLiteral(" ");
    // This exit leaves the blink phase as it was.
    if (mode == 0 || cursor > DisplayChars)
        return marks;
    // In mode 2 from phase 0, the first call returns two blanks and sets phase 1; the second
    // returns one blank and the 16 marks and goes back to 0. Other non-zero modes take the else
    // branch and leave phase 1 behind.
    if (mode == 2 && CursorBlinkPhase != 0) {
        CursorBlinkPhase = 0;
    } else {
        marks += QLatin1Char(' ');
        CursorBlinkPhase = 1;
    }
    if (CursorBlinkPhase == 0)
        for (int i = 1; i <= DisplayChars; ++i)
            marks += i == cursor ? QLatin1Char('_') : QLatin1Char(' ');
    return marks;
}

std::optional<QDateTime> ClockOf(const QByteArray &answer)
{
    // Six bytes from offset 6 need an answer of at least 12.
    if (answer.size() < ClockOffset + 6)
        return std::nullopt;
    const auto at = [&answer](int i) { return int(quint8(answer[ClockOffset + i])); };
    const QDate date(2000 + at(2), at(1), at(0));
    const QTime time(at(3), at(4), at(5));
    // Catches bytes that are numbers but no moment, such as 31 February or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString ReadErrorText()
{
    return QStringLiteral("ошибка чтения");
}

QString DateCaption(const std::optional<QDateTime> &clock)
{
    if (!clock)
        return QStringLiteral("Дата: ") + ReadErrorText();
    return QStringLiteral("Дата:") + common::FormatDateTime(QStringLiteral("ddddd"), *clock);
}

QString TimeCaption(const std::optional<QDateTime> &clock)
{
    if (!clock)
        return QStringLiteral("Время: ") + ReadErrorText();
    return QStringLiteral("Время:") + common::FormatDateTime(QStringLiteral("tt"), *clock);
}

QString NumberCaption(const QByteArray &answer)
{
    return QStringLiteral("№") + common::IntToHex(AnswerU32(answer, 0), 2);
}

QString VersionCaption(const QByteArray &answer)
{
    return QStringLiteral("v") + common::fromCp1251(answer.mid(VersionOffset, 5));
}

QString FormulaCaption(quint8 code)
{
    // Both halves of the byte count from zero: 0x25 reads "Формула 3-6".
    return QStringLiteral("Формула %1-%2").arg((code >> 4) + 1).arg((code & 0x0F) + 1);
}

QString SystemDesignCaption(int system)
{
    return QStringLiteral("Тепловая система ") + QString::number(system + 1);
}

QString SystemCaption(int system, quint8 code)
{
    return SystemDesignCaption(system) + QStringLiteral("\r\n") + FormulaCaption(code);
}

std::optional<double> ValueOf(const QByteArray &answer, int rxCount, int param)
{
    // Length and parameter must agree, so a short answer to a totals request yields nothing
    // instead of half a total.
    if (rxCount == FrameShort && param >= FirstSingleParam)
        return double(AnswerSingle(answer, ValueOffset));
    // Each Single is widened before the addition: 16777216 + 0.5 keeps its half in double but
    // would lose it in float.
    if (rxCount == FrameLong && param < FirstSingleParam)
        return double(AnswerSingle(answer, ValueOffset)) + double(AnswerSingle(answer, ValueOffset + 4));
    return std::nullopt;
}

} // namespace QX7M_Frm
