#include "service/link/Prot_.h"

#include "common/Bcd.h"
#include "common/BrokerEnvelope.h"
#include "common/Checksums.h"
#include "common/ConvertText.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"

#include <cstring>

using namespace Connection;

namespace Prot_ {

quint8 DevAddr[4] = {};
bool DevOldQX7 = false;
bool DevUPD = false;
bool DevQX7M = false;
bool DevEVK = false;
int OldMeterType = 0;
int UpdCapacity = 0;
int AttemptNo = 0;

namespace {

constexpr quint8 Qrst[4] = {'Q', 'R', 'S', 'T'};

quint8 *tx()
{
    return TxFrame + FrameOffset;
}

const quint8 *rx()
{
    return RxBuf + FrameOffset;
}

bool isErrorStatus(quint8 s)
{
    return s == StError || s == StNoData || s == StFailure;
}

// The answer's status verdict: a right check word over the count received; an error
// status is tried again. A good answer is counted.
Verdict judge(int count)
{
    if (!TestCheckSum(count))
        return Verdict::Damaged;
    ++GoodAnswers;
    return isErrorStatus(rx()[CmdByte]) ? Verdict::Refusal : Verdict::Good;
}

// Whether an answer fits the request of len bytes now in TxFrame (AnswerFits).
common::AnswerDesk::Test fitsRequest(int len)
{
    return [request = QByteArray(reinterpret_cast<const char *>(tx()), len)](const QByteArray &a) {
        return AnswerFits(request, a);
    };
}

// Start of every command routine: refused while an exchange waits (its request
// area must stay as it is for its next attempt); else clears the first n frame
// bytes and puts the device address in bytes 0..3.
bool begin(int clear)
{
    if (ExchangeBusy())
        return false;
    if (clear > 0)
        std::memset(tx(), 0, size_t(clear));
    std::memcpy(tx(), DevAddr, 4);
    return true;
}

// The data-transfer device's request: its mark in the command byte, the command
// after it.
void updCommand(quint8 sub)
{
    tx()[CmdByte] = UpdMark;
    tx()[5] = sub;
}

void putU16(int at, quint32 v)
{
    tx()[at] = quint8(v);
    tx()[at + 1] = quint8(v >> 8);
}

void putU32(int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        tx()[at + i] = quint8(v >> (8 * i));
}

} // namespace

const quint8 *AnswerFrame()
{
    return rx();
}

void Reset()
{
    std::memset(DevAddr, 0, sizeof DevAddr);
    DevOldQX7 = DevUPD = DevQX7M = DevEVK = false;
    OldMeterType = 0;
    UpdCapacity = 0;
    AttemptNo = 0;
}

int UpdCapacityFromBits(quint8 bits)
{
    if (bits & 0x40)
        return 64;
    if (bits & 0x20)
        return 32;
    if (bits & 0x10)
        return 16;
    if (bits & 0x08)
        return 8;
    return 0;
}

void SetCheckSum(int Len)
{
    if (Len < 3 || Len > FrameRoom)
        return;
    const quint16 w = common::qx7CheckWord(tx(), Len - 2);
    tx()[Len - 2] = quint8(w);
    tx()[Len - 1] = quint8(w >> 8);
}

bool TestCheckSum(int Count)
{
    if (Count <= 2 || Count > FrameRoom)
        return false;
    const quint16 w = common::qx7CheckWord(rx(), Count - 2);
    return rx()[Count - 2] == quint8(w) && rx()[Count - 1] == quint8(w >> 8);
}

void CalcCRC16(quint8 *Data, int Len)
{
    const quint16 crc = common::crc16Modbus(Data, Len);
    Data[Len] = quint8(crc);
    Data[Len + 1] = quint8(crc >> 8);
}

void NumberToBCD(const QString &Text, quint8 Address[4])
{
    const QString t = Text.trimmed();
    bool digits = !t.isEmpty();
    for (QChar c : t)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        throw common::EConvertError(ConvertText::NotInteger(t));
    // Digits above the eighth are dropped.
    const QString last8 = t.right(8);
    const std::array<quint8, 4> bcd = common::uintToBcd4(last8.toUInt());
    std::memcpy(Address, bcd.data(), 4);
}

bool AnswerFits(const QByteArray &request, const QByteArray &answer)
{
    if (answer.size() <= CmdByte || request.size() <= 7)
        return false;
    auto at = [](const QByteArray &b, int i) { return quint8(b[i]); };
    if (std::memcmp(request.constData(), Qrst, 4) != 0 && std::memcmp(answer.constData(), request.constData(), 4) != 0)
        return false;
    const quint8 cmd = at(request, CmdByte);
    const quint8 b = at(answer, CmdByte);
    if (b != cmd)
        return b == UpdMark || b >= StAbsent;   // the data-transfer device's mark, a status: nothing echoed
    // what else the answer echoes of what the request fixes (as far as it has come)
    auto echoes = [&](int from, int to) {
        for (int i = from; i <= to && i < answer.size(); ++i)
            if (at(answer, i) != at(request, i))
                return false;
        return true;
    };
    switch (cmd) {
    case CmdCurrent:   // sub-command and heat system; a value's parameter too
        return echoes(5, 6) && (at(request, 5) != CurValue || echoes(7, 7));
    case CmdControl:   // the sub-command (sub-command 0's answer is the meter's text)
        return at(request, 5) == 0 || echoes(5, 5);
    case CmdReadFlashBuf:   // offset and count
        return echoes(5, 8);
    default:
        return true;
    }
}

namespace {

bool request(int Len, int Expected, quint64 Origin, bool eachAsking, int alsoWholeShortBy = 0)
{
    ExchangeLock lock;
    if (!lock.owned())
        return false;
    const bool broker = LinkMode == common::LinkKind::Broker;
    // On a broker link the envelope (head, frame, CRC) must fit the 84-byte areas.
    const int room = broker ? AreaSize - broker::Overhead : FrameRoom;
    if (Len < 3 || Len > room || Expected < 0 || Expected > room)
        return false;
    SetCheckSum(Len);
    if (broker) {
        // the length's high byte stays 0 as the search set it
        TxFrame[broker::LengthOffset] = quint8(Len);
        broker::writeCrc(TxFrame, Len + broker::HeadSize);
    }
    Transaction t;
    t.origin = Origin;
    t.attempts = NReq;
    t.fits = fitsRequest(Len);
    t.judge = [broker] { return judge(broker ? RecvCount - broker::Overhead : RecvCount); };
    t.attemptNo = &AttemptNo;
    t.eachAsking = eachAsking;
    t.alsoWholeShortBy = alsoWholeShortBy;
    AttemptNo = 0;
    const bool got = detail::transact(Len, quint32(Expected), t);
    if (!got)
        AttemptNo = 0;
    else if (LinkMode == common::LinkKind::Serial)
        PurgePort();
    return got;
}

} // namespace

bool Request(int Len, int Expected, quint64 Origin)
{
    return request(Len, Expected, Origin, false);
}

// ---- identification ----

namespace {

bool identify(const QString &TypeName)
{
    // The older meter's identification is the newer one's request too: a newer meter
    // late for its own answers it with its 16 bytes, and the search finds it so.
    const bool older = TypeName == TypeQX7;
    return request(16, older ? 32 : 16, 0, false, older ? 16 : 0);
}

} // namespace

bool FindDevice(const QString &TypeName)
{
    if (ExchangeBusy())
        return false;
    std::memcpy(tx(), Qrst, 4);
    if (!identify(TypeName))
        return false;
    const quint8 *a = rx();
    const bool aIsQrst = std::memcmp(a, Qrst, 4) == 0;
    if (a[CmdByte] == UpdMark && !aIsQrst) {
        std::memcpy(DevAddr, a, 4);
        DevUPD = true;
        return true;
    }
    if (a[CmdByte] != UpdMark && aIsQrst && a[CmdByte] == CmdIdentify) {
        std::memcpy(DevAddr, a + 5, 4);
        OldMeterType = a[9];
        DevOldQX7 = true;
        return true;
    }
    if (a[CmdByte] != UpdMark && !aIsQrst && a[7] == '.') {
        std::memcpy(DevAddr, a, 4);
        DevQX7M = true;
        return true;
    }
    return false;
}

bool FindDeviceByNumber(const QString &Number, const QString &TypeName)
{
    if (ExchangeBusy())
        return false;
    NumberToBCD(Number, DevAddr);
    std::memcpy(tx(), DevAddr, 4);
    tx()[CmdByte] = CmdIdentify;
    if (!identify(TypeName))
        return false;
    const quint8 *a = rx();
    const bool aIsAddr = std::memcmp(a, DevAddr, 4) == 0;
    if (a[CmdByte] == UpdMark && aIsAddr) {
        DevUPD = true;
        return true;
    }
    if (a[CmdByte] != UpdMark && aIsAddr) {
        if (a[7] == '.') {
            DevQX7M = true;
            return true;
        }
        if (std::memcmp(a + 5, DevAddr, 4) == 0) {
            OldMeterType = a[9];
            DevOldQX7 = true;
            return true;
        }
    }
    return false;
}

// ---- command routines ----

bool TestStart()
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdTestStart;
    return Request(16, 16);
}

bool TestRequest()
{
    if (!begin(0))
        return false;
    tx()[CmdByte] = CmdTestRequest;
    if (LinkMode == common::LinkKind::Tcp) {
        // One exchange, judged by the check word and the status alone.
        ExchangeLock lock;
        if (!lock.owned())
            return false;
        SetCheckSum(16);
        Transaction t;
        t.fits = fitsRequest(16);
        t.eachAsking = true;   // the test counts what the line does with each of its requests
        bool good = false;   // the check word right (the answer counted)
        t.judge = [&good] {
            good = judge(RecvCount) != Verdict::Damaged;
            return Verdict::Good;
        };
        std::memset(RxBuf + FrameOffset, 0, FrameRoom);
        const bool got = detail::transact(16, 16, t);
        return got && good && rx()[CmdByte] != StError;
    }
    if (LinkMode != common::LinkKind::Broker && !PurgePort())
        return false;
    return request(16, 16, 0, true);
}

int WriteMemFrameLen(int N, bool upd)
{
    // The data must end before the check word; N of 23 and 24 (22 to 24 on the
    // data-transfer device) fit no frame the meter takes.
    if (N < 0)
        return 0;
    if (N <= 5)
        return 16;
    if (N <= (upd ? 21 : 22))
        return 32;
    if (N <= 24)
        return 0;
    if (N <= (upd ? 61 : 62))
        return 72;
    return 0;
}

bool WriteMem(int N, quint32 Addr, const quint8 *Data)
{
    if (DevOldQX7)
        return false;
    const int len = WriteMemFrameLen(N, DevUPD);
    if (len == 0 || (N > 0 && !Data))
        return false;
    if (!begin(16))
        return false;
    if (DevUPD) {
        updCommand(UpdSubWriteMem);
        tx()[6] = quint8(N);
        putU32(7, Addr);
        std::memcpy(tx() + 9, Data, size_t(N));
    } else {
        tx()[CmdByte] = DevEVK ? CmdEvkWriteMem : CmdWriteMem;
        tx()[5] = quint8(N);
        // The address goes out as four bytes and the data over its two high bytes.
        putU32(6, Addr);
        std::memcpy(tx() + 8, Data, size_t(N));
    }
    return Request(len, 16, NewOrigin());
}

bool ReadMem(int N, quint32 Addr)
{
    if (DevOldQX7)
        return false;
    if (!begin(16))
        return false;
    if (DevUPD) {
        updCommand(UpdSubReadMem);
        tx()[6] = quint8(N);
        putU32(7, Addr);
        return Request(16, 16);
    }
    tx()[CmdByte] = DevEVK ? CmdEvkReadMem : CmdReadMem;
    tx()[5] = quint8(N);
    putU32(6, Addr);
    return Request(16, 72);
}

bool ReadFlashBuf(int Offset, int Count)
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdReadFlashBuf;
    putU16(5, quint32(Offset));
    putU16(7, quint32(Count));
    return Request(16, 72);
}

bool WriteFlashBuf(int Offset, int Count, const quint8 *Data)
{
    // Data from byte 9 must end before the check word of the 72-byte frame.
    if (Count < 0 || Count > 61 || (Count > 0 && !Data))
        return false;
    if (!begin(72))
        return false;
    tx()[CmdByte] = CmdWriteFlashBuf;
    putU16(5, quint32(Offset));
    putU16(7, quint32(Count));
    std::memcpy(tx() + 9, Data, size_t(Count));
    return Request(72, 16, NewOrigin());
}

bool FlashPage(quint8 Op, quint32 Page)
{
    if (!begin(72))
        return false;
    tx()[CmdByte] = CmdFlashPage;
    tx()[5] = Op;
    putU32(6, Page);
    return Request(16, 16, NewOrigin());
}

bool Control(quint8 Sub, const quint8 Data[6])
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdControl;
    tx()[5] = Sub;
    if (Data)
        std::memcpy(tx() + 6, Data, 6);
    // Only the clock reading (0x03 with zero data) may be repeated; a clock set, a
    // restart, a baud change is carried out each time it comes.
    static constexpr quint8 zeros[6] = {};
    const bool reading = Sub == CtlClock && (!Data || std::memcmp(Data, zeros, 6) == 0);
    return Request(16, Sub == 0 ? 32 : 16, reading ? 0 : NewOrigin());
}

bool ReadArchState(int Archive)
{
    if (!DevQX7M)
        return false;
    if (!begin(0))
        return false;
    tx()[CmdByte] = CmdArchState;
    tx()[5] = quint8(Archive);
    return Request(16, 16);
}

bool ReadArchRecord(int Archive, int Index, int Part)
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdArchRecord;
    tx()[5] = quint8(Archive);
    putU16(6, quint32(Index));
    tx()[8] = quint8(Part);
    const int expected = (Archive == EventArchive && Part == PartHead) ? 16 : 72;
    for (int i = 0; i < 10; ++i) {
        if (Request(16, expected))
            return true;
        if (rx()[CmdByte] == StNoData)
            return false; // the record does not exist
    }
    return false;
}

bool ReadCurrent(int Sub, int System, int Param)
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdCurrent;
    tx()[5] = quint8(Sub);
    tx()[6] = quint8(System);
    tx()[7] = quint8(Param);
    return Request(16, (Sub == CurValue && Param <= 6) ? 32 : 16);
}

bool ReadIdent()
{
    if (!begin(16))
        return false;
    if (DevOldQX7) {
        tx()[CmdByte] = CmdOldIdentify;
    } else if (DevUPD) {
        updCommand(UpdSubIdentify);
    } else {
        tx()[CmdByte] = CmdIdentify;
    }
    return Request(16, 16);
}

bool FindArchByDate(int Archive, int Day, int Month, int Year)
{
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdFindByDate;
    tx()[5] = quint8(Archive);
    tx()[6] = quint8(Day);
    tx()[7] = quint8(Month);
    tx()[8] = quint8(Year);
    return Request(16, 16);
}

bool UpdSelectPage(int Sector, int Page)
{
    if (!DevUPD)
        return false;
    if (!begin(16))
        return false;
    updCommand(UpdSubSelectPage);
    tx()[6] = quint8(Sector);
    tx()[7] = quint8(Page);
    return Request(16, 16, NewOrigin());
}

bool UpdBufRead(int Count, int Offset)
{
    if (!DevUPD)
        return false;
    if (!begin(16))
        return false;
    updCommand(UpdSubBufRead);
    tx()[6] = quint8(Count);
    tx()[7] = quint8(Offset);
    const int expected = Count < 6 ? 16 : Count < 22 ? 32 : 72;
    return Request(16, expected);
}

bool UpdClearSector(int Sector)
{
    if (!begin(16))
        return false;
    updCommand(UpdSubClearSector);
    tx()[6] = quint8(Sector);
    return Request(16, 16, NewOrigin());
}

bool ReadParam(void *Dest, int Num, int Len)
{
    // Len bytes from answer byte 5 must lie inside the 32-byte answer.
    if (Len < 0 || Len > 25 || (Len > 0 && !Dest))
        return false;
    if (!begin(16))
        return false;
    tx()[CmdByte] = CmdArchState; // the older QX-7's parameter read
    tx()[5] = quint8(Num);
    tx()[6] = quint8(Len);
    if (!Request(16, 32))
        return false;
    if (Len > 0)
        std::memcpy(Dest, rx() + 5, size_t(Len));
    return true;
}

} // namespace Prot_
