#pragma once
// Meter frame of the QX-7 family, the one request routine every command goes
// through, the identification of the device on the link and one routine per meter
// command. All work on Connection::TxFrame / Connection::RxBuf (frame from byte 10),
// run on the UI thread and return a Boolean; none shows a message (callers report).
//
// Frame (16, 32 or 72 bytes): bytes 0..3 meter address (packed BCD, least
// significant pair first, or "QRST" for whichever meter answers), byte 4 command
// (in an answer: the command echoed, a status code, or 0x7F from the data-transfer
// device), data, then XOR and sum (mod 256) of all bytes before them.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace Prot_ {

// Frame byte of the command (in an answer: its echo or a status code).
inline constexpr int CmdByte = 4;

// Commands.
enum Command : quint8 {
    CmdIdentify = 0x00,      // QX-7M identify (data-transfer device: UpdMark, UpdSubIdentify)
    CmdTestStart = 0x01,
    CmdTestRequest = 0x02,
    CmdWriteMem = 0x03,
    CmdReadMem = 0x04,
    CmdReadFlashBuf = 0x06,
    CmdWriteFlashBuf = 0x07,
    CmdFlashPage = 0x08,
    CmdOldIdentify = 0x09,   // older QX-7
    CmdControl = 0x0D,
    CmdArchState = 0x0E,     // QX-7M; on an older QX-7 the parameter read
    CmdArchRecord = 0x0F,
    CmdCurrent = 0x10,
    CmdFindByDate = 0x12,
    CmdEvkReadMem = 0x82,
    CmdEvkWriteMem = 0x83,
};

// Sub-commands of the data-transfer device (frame byte 5, after UpdMark in byte 4).
enum UpdCommand : quint8 {
    UpdSubIdentify = 0x00,
    UpdSubReadMem = 0x02,
    UpdSubWriteMem = 0x03,
    UpdSubClearSector = 0x05,
    UpdSubSelectPage = 0x06,
    UpdSubBufRead = 0x07,
};

// ReadCurrent sub-commands: a value, or the heat system's formula code.
inline constexpr int CurValue = 0x00;
inline constexpr int CurFormula = 0x10;

// ReadArchRecord parts: the record head (an event archive: one event), eight events
// at once, and heat system k's block in two parts (PartFirst + k, PartSecond + k).
inline constexpr int EventArchive = 4;   // archive number of the events
inline constexpr int PartHead = 0;
inline constexpr int PartEvents = 4;
inline constexpr int PartFirst = 8;
inline constexpr int PartSecond = 4;

// Status codes in answer byte 4.
inline constexpr quint8 StWriteProtected = 0xF0; // after a memory write
inline constexpr quint8 StAbsent = 0xEF;         // parameter asked for is absent
inline constexpr quint8 StError = 0xF1;          // error answers, retried by Request:
inline constexpr quint8 StNoData = 0xFE;         //   also "record/archive has no data"
inline constexpr quint8 StFailure = 0xFF;
inline constexpr quint8 UpdMark = 0x7F;          // answer of the data-transfer device

// Type names the search tries, in this order.
inline const QString TypeQX7M = QStringLiteral("QX-7М");
inline const QString TypeUPD = QStringLiteral("УПД");
inline const QString TypeQX7 = QStringLiteral("QX-7");

// ---- identified device ----
extern quint8 DevAddr[4];  // address every command puts in frame bytes 0..3
extern bool DevOldQX7;     // older QX-7 calculator or DR-7 flow meter
extern bool DevUPD;        // data-transfer device
extern bool DevQX7M;       // QX-7M (also its ЭВК variant)
extern bool DevEVK;        // ЭВК variant (memory commands 0x82/0x83)
extern int OldMeterType;   // type byte of an older QX-7 (20 = DR-7 flow meter)
extern int UpdCapacity;    // sectors of the data-transfer device: 64, 32, 16, 8 or 0
extern int AttemptNo;      // attempt Request is making (0 for the first)

// No device identified, as at start-up (tests).
void Reset();

// Sends the frame of Len bytes in TxFrame and takes an answer of Expected bytes:
// up to NReq attempts (Connection::Transact); an answer must fit the request
// (AnswerFits), one with a wrong check word or status 0xF1/0xFE/0xFF is tried again.
// True for a good answer. On a broker link the envelope's length byte and CRC are set
// first. The last answer stays in RxBuf. False at once while another exchange is under
// way, when LinkAbort is set before an attempt, or when the lengths do not fit the
// frame area (72 bytes on a broker link, whose envelope adds 12). Origin
// (Connection::NewOrigin) marks a request the meter carries out each time it comes: it
// goes out once, its further attempts listen for its answer, and one whose answer did
// not come is reported failed. The command routines give every such request (memory
// and flash writes, flash page operations, Control but the clock reading, the
// data-transfer device's page selection and clearing) an origin of its own.
bool Request(int Len, int Expected, quint64 Origin = 0);

// Whether answer (a frame, or its head as far as it came) answers request: the meter
// address (unless "QRST" was asked) and byte 4, the command echoed (or a status code,
// or the data-transfer device's mark, which echo nothing else), and what the answer
// echoes of what the request fixes: a current value's sub-command, heat system and
// parameter (a formula code's sub-command and heat system), a control's sub-command
// (but sub-command 0's, whose answer is the meter's text), a flash buffer read's
// offset and count. Memory, record and archive answers echo nothing further: which of
// those requests they answer only their order tells.
bool AnswerFits(const QByteArray &request, const QByteArray &answer);

// The answer frame (Connection::RxBuf from byte 10): answer byte n is AnswerFrame()[n].
const quint8 *AnswerFrame();

// Check word of the request frame of Len bytes (XOR at Len-2, sum at Len-1).
void SetCheckSum(int Len);
// Check word of the first Count bytes of the answer frame; false when Count <= 2 or
// Count exceeds the frame area.
bool TestCheckSum(int Count);
// CRC-16/MODBUS of Len bytes of Data, appended after them, low byte first.
void CalcCRC16(quint8 *Data, int Len);
// The decimal meter number as four packed-BCD bytes, least significant pair first;
// digits above the eighth are dropped. A text that is not a decimal number throws
// common::EConvertError.
void NumberToBCD(const QString &Text, quint8 Address[4]);

// Identification on the open link. The caller clears the 74 frame bytes of TxFrame
// and puts 0x7F in frame byte 4 when it looks for the data-transfer device.
// FindDevice asks "QRST"; FindDeviceByNumber asks the meter Number (which becomes
// DevAddr). Sets DevAddr and one of DevOldQX7/DevUPD/DevQX7M (with OldMeterType).
bool FindDevice(const QString &TypeName);
bool FindDeviceByNumber(const QString &Number, const QString &TypeName);

// Capacity bits of a data-transfer device's identify answer byte 13.
int UpdCapacityFromBits(quint8 bits);

// ---- command routines (DevAddr in frame bytes 0..3) ----
bool TestStart();                                        // 0x01: [5] flash type in bits 3..5
bool TestRequest();                                      // 0x02 link test
// 0x03 (ЭВК 0x83; data-transfer device 0x7F 0x03). Frame 16 (N <= 5), 32 (N <= 22,
// 21 on the data-transfer device) or 72 (N <= 62, 61). Other N are refused.
bool WriteMem(int N, quint32 Addr, const quint8 *Data);
bool ReadMem(int N, quint32 Addr);                       // 0x04 (ЭВК 0x82; 0x7F 0x02)
bool ReadFlashBuf(int Offset, int Count);                // 0x06: data from byte 9
bool WriteFlashBuf(int Offset, int Count, const quint8 *Data); // 0x07, Count <= 61
bool FlashPage(quint8 Op, quint32 Page);                 // 0x08
bool Control(quint8 Sub, const quint8 Data[6]);          // 0x0D
bool ReadArchState(int Archive);                         // 0x0E (QX-7M only)
bool ReadArchRecord(int Archive, int Index, int Part);   // 0x0F, up to 10 requests
bool ReadCurrent(int Sub, int System, int Param);        // 0x10
bool ReadIdent();                                        // 0x09 / 0x7F 0x00 / 0x00
bool FindArchByDate(int Archive, int Day, int Month, int Year); // 0x12
bool UpdSelectPage(int Sector, int Page);                // 0x7F 0x06
bool UpdBufRead(int Count, int Offset);                  // 0x7F 0x07: data from byte 8
bool UpdClearSector(int Sector);                         // 0x7F 0x05
// Older QX-7 parameter read 0x0E: Len (0..25) bytes from answer byte 5 into Dest.
bool ReadParam(void *Dest, int Num, int Len);

// Control sub-commands the program sends.
inline constexpr quint8 CtlClock = 0x03;     // read (zeros) or set the clock
inline constexpr quint8 CtlRestart = 0x0D;
inline constexpr quint8 CtlBaud = 0x11;      // baud index 0, 1, 2 as 16-bit LE
inline constexpr quint8 CtlSyncClock = 0x13; // set the clock, binary

// Frame length a WriteMem of N bytes uses (0 when N is not allowed).
int WriteMemFrameLen(int N, bool upd);

} // namespace Prot_
