// Commands of the QX-7M (and ЭВК), the older QX-7 / DR-7 and the data-transfer
// device as the service program speaks them.
#include "emulator/EmuArchive.h"
#include "emulator/EmuDevice.h"
#include "emulator/PanelQX7.h"

#include <cstring>

namespace emu {

namespace {

// Reads past the end give 0, so the handlers can decode a short request without checking its
// length first; missing fields then count as zero. The index must not be negative.
quint8 byteAt(const QByteArray &f, int i)
{
    return i < f.size() ? quint8(f[i]) : 0;
}

// Least significant byte first: 08 02 reads as 520.
quint16 u16At(const QByteArray &f, int i)
{
    return quint16(byteAt(f, i) | (byteAt(f, i + 1) << 8));
}

// The upper half is widened to 32 unsigned bits before the shift, so values from 0x80000000 up do
// not pass through a signed int.
quint32 u32At(const QByteArray &f, int i)
{
    return quint32(u16At(f, i)) | (quint32(u16At(f, i + 2)) << 16);
}

// Frame length of a memory write of n data bytes.
int writeLength(int n)
{
    return n <= 5 ? 16 : n <= 24 ? 32 : 72;
}

// Puts the device's own address in bytes 0..3, whatever address the request carried. Most handlers
// start their answers here.
Answer withAddress(Device &d, const QByteArray &req, int len)
{
    Answer a = makeAnswer(req, len);
    std::memcpy(a.bytes.data(), d.address().data(), 4);
    return a;
}

// The error code goes into byte 4. The caller passes the length so that a refusal can be as long
// as the regular answer to the same request.
Answer status(Device &d, const QByteArray &req, int len, quint8 st)
{
    Answer a = withAddress(d, req, len);
    a[4] = st;
    return a;
}

// The six bytes are plain binary, not BCD, and the year counts from 2000: 2024 is stored as 24.
void putTime(Answer &a, int at, const QDateTime &t)
{
    a[at + 0] = quint8(t.date().day());
    a[at + 1] = quint8(t.date().month());
    a[at + 2] = quint8(t.date().year() - 2000);
    a[at + 3] = quint8(t.time().hour());
    a[at + 4] = quint8(t.time().minute());
    a[at + 5] = quint8(t.time().second());
}

// The inverse of putTime(), but it refuses impossible values such as 31 February or hour 24. Six
// zero bytes are refused as well, because month 0 is no date.
std::optional<QDateTime> timeFrom(const QByteArray &f, int at)
{
    const QDate d(2000 + byteAt(f, at + 2), byteAt(f, at + 1), byteAt(f, at));
    const QTime t(byteAt(f, at + 3), byteAt(f, at + 4), byteAt(f, at + 5));
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

// 0 means that the index names no speed; index 1 gives 19200.
int baudOfIndex(int i)
{
    static const int bauds[3] = {9600, 19200, 38400};
    return (i >= 0 && i < 3) ? bauds[i] : 0;
}

// ---- QX-7M and ЭВК ----

std::optional<Answer> qx7mIdentify(Device &d, const QByteArray &req)
{
    Answer a = withAddress(d, req, 16);
    a[4] = 0x00;
    a.put(5, d.version().left(6));
    a[11] = quint8(d.options().modelChar);
    return a;
}

// The chip type sits in bits 3..5 of byte 5: type 5 is sent as 0x28.
std::optional<Answer> qx7mTestStart(Device &d, const QByteArray &req)
{
    Answer a = withAddress(d, req, 16);
    a[5] = quint8((d.options().flashType & 7) << 3);
    return a;
}

// Echoes bytes 5..13, which is all a 16-byte frame can carry between the status byte and the two
// check bytes.
std::optional<Answer> qx7mLinkTest(Device &d, const QByteArray &req)
{
    Answer a = withAddress(d, req, 16);
    a.put(5, req.mid(5, 9));
    return a;
}

// Read and write have two pairs of codes, 0x82 and 0x83 for the ЭВК and 0x04 and 0x03 otherwise.
// The table registers both pairs with the same handlers, so this test is what makes a model ignore
// the other's codes.
bool memoryCommandFits(Device &d, quint8 code)
{
    const bool evk = d.model() == Model::EVK;
    return evk ? (code == 0x82 || code == 0x83) : (code == 0x03 || code == 0x04);
}

std::optional<Answer> qx7mWriteMem(Device &d, const QByteArray &req)
{
    // No value means no answer at all, unlike the refusals below, which send a status.
    if (!memoryCommandFits(d, byteAt(req, 4)))
        return std::nullopt;
    if (d.options().writeProtect)
        return status(d, req, 16, 0xF0);
    const int n = byteAt(req, 5);
    const int addr = u16At(req, 6);
    // The data lies between an 8-byte head and the 2-byte check word, so a 72-byte frame has room
    // for 62 bytes. A larger count is refused before anything is written.
    const int room = req.size() - 2 - 8;
    if (n > room)
        return status(d, req, 16, 0xF1);
    // Addresses wrap at 64 KB: two bytes written at 0xFFFF land at 0xFFFF and 0x0000.
    for (int i = 0; i < n; ++i)
        d.memory()[(addr + i) & 0xFFFF] = req[8 + i];
    // Called after the bytes are in place, so that the device can act on the new contents.
    d.memoryWritten(addr, n);
    return withAddress(d, req, 16);
}

std::optional<Answer> qx7mReadMem(Device &d, const QByteArray &req)
{
    if (!memoryCommandFits(d, byteAt(req, 4)))
        return std::nullopt;
    // At most 65 bytes fit between byte 5 and the check word of a 72-byte answer; larger counts
    // are cut, not refused.
    const int n = qMin<int>(byteAt(req, 5), 72 - 2 - 5);
    const quint32 addr = u32At(req, 6);
    Answer a = withAddress(d, req, 72);
    a[5] = byteAt(req, 5);
    for (int i = 0; i < n; ++i)
        a[5 + i] = quint8(d.memory()[int((addr + quint32(i)) & 0xFFFF)]);
    return a;
}

std::optional<Answer> qx7mReadFlashBuf(Device &d, const QByteArray &req)
{
    const int offset = u16At(req, 5);
    const int count = u16At(req, 7);
    Answer a = withAddress(d, req, 72);
    a.put(5, req.mid(5, 4));
    const QByteArray &buf = d.flashBuffer();
    // Bytes 5..8 repeat the offset and count asked, so data starts at 9 and an answer holds at
    // most 61 bytes. Positions past the end of the buffer read as 0xFF.
    for (int i = 0; i < count && 9 + i < 70; ++i)
        a[9 + i] = (offset + i < buf.size()) ? quint8(buf[offset + i]) : 0xFF;
    return a;
}

std::optional<Answer> qx7mWriteFlashBuf(Device &d, const QByteArray &req)
{
    const int offset = u16At(req, 5);
    const int count = u16At(req, 7);
    QByteArray &buf = d.flashBuffer();
    // Stops at the check word even when the count says more, and drops bytes that would fall
    // behind the end of the buffer, which never grows here.
    for (int i = 0; i < count && 9 + i < req.size() - 2; ++i)
        if (offset + i < buf.size())
            buf[offset + i] = req[9 + i];
    return withAddress(d, req, 16);
}

// Pages are not sent directly: 0x53 loads a page into the flash buffer and 0x83 programs the
// buffer into a page. The buffer commands move the bytes, so a read loads the page first and a
// write fills the buffer first.
std::optional<Answer> qx7mFlashPage(Device &d, const QByteArray &req)
{
    const quint8 op = byteAt(req, 5);
    // A page number of 0x80000000 or more turns negative here, which is why the check below tests
    // both ends.
    const int page = int(u32At(req, 6));
    const FlashGeometry g = d.flash();
    if (page < 0 || page >= g.pages)
        return status(d, req, 16, 0xF1);
    if (op == 0x53) {
        QByteArray p = d.flashPage(page);
        // Padded or cut to exactly 528 bytes, so the buffer keeps one size whatever the chip's
        // page size is.
        d.flashBuffer() = p.leftJustified(528, char(0xFF), true);
    } else if (op == 0x83) {
        QByteArray programmed = d.flashBuffer().left(g.pageSize);
        // Only the stored page gets the inverted first byte; the buffer keeps the right one. The
        // difference therefore shows only once the page is read back.
        if (page == d.options().flashFaultPage)
            programmed[0] = char(~programmed[0]); // a cell that does not take what was written
        d.setFlashPage(page, programmed);
    } else {
        return status(d, req, 16, 0xF1);
    }
    return withAddress(d, req, 16);
}

std::optional<Answer> qx7mControl(Device &d, const QByteArray &req)
{
    const quint8 sub = byteAt(req, 5);
    // Only subcommand 0 has a 32-byte answer. Byte 5 repeats the subcommand, and those without a
    // case of their own get just this acknowledgement.
    Answer a = withAddress(d, req, sub == 0 ? 32 : 16);
    a[5] = sub;
    switch (sub) {
    case 0x03: {
        // Six zero bytes ask for the clock without setting it. They must be recognised before
        // timeFrom(), which would refuse them as an invalid date.
        bool zero = true;
        for (int i = 6; i < 12; ++i)
            zero = zero && byteAt(req, i) == 0;
        if (!zero) {
            const auto t = timeFrom(req, 6);
            if (!t)
                return status(d, req, 16, 0xF1);
            d.setClock(*t);
        }
        // Read after the clock has been set, so the answer carries the new time.
        putTime(a, 6, d.clock());
        break;
    }
    case 0x13: {
        const auto t = timeFrom(req, 6);
        if (!t)
            return status(d, req, 16, 0xF1);
        d.setClock(*t);
        break;
    }
    case 0x11: {
        const int baud = baudOfIndex(u16At(req, 6));
        if (baud == 0)
            return status(d, req, 16, 0xF1);
        d.setBaudAfterAnswer(baud);
        break;
    }
    case 0x0D:
        d.setBaudAfterAnswer(9600); // a restart comes back at 9600 baud
        break;
    default:
        break;
    }
    return a;
}

std::optional<Answer> qx7mArchState(Device &d, const QByteArray &req)
{
    const int archive = byteAt(req, 5);
    if (archive >= ArchiveCount)
        return status(d, req, 16, 0xF1);
    const ArchiveState s = d.archives().state(archive);
    Answer a = withAddress(d, req, 16);
    a[5] = s.flags;
    a.putU16(6, s.newest);
    a.putU16(8, s.top);
    return a;
}

// A 512-byte record does not fit one answer and is fetched in nine parts: part 0 is the 36-byte
// head, parts 8..11 the first 61 bytes of system blocks 0..3, and parts 4..7 their remaining 58.
// That makes 36 + 244 + 232 = 512. Archive 4 holds events and knows only part 0, one event, and
// part 4, eight of them.
std::optional<Answer> qx7mArchRecord(Device &d, const QByteArray &req)
{
    const int archive = byteAt(req, 5);
    const int index = u16At(req, 6);
    const int part = byteAt(req, 8);
    // One 8-byte event ends at byte 12 and fits 16 bytes; eight end at byte 68 and need 72.
    // Refusals below use the same length.
    const int len = (archive == 4 && part == 0) ? 16 : 72;
    if (archive >= ArchiveCount)
        return status(d, req, len, 0xF1);
    Answer a = withAddress(d, req, len);
    if (archive == 4) {
        if (part == 0) {
            const auto e = d.archives().entry(4, index);
            if (!e)
                return status(d, req, len, 0xFE);
            a.put(5, *e);
        } else if (part == 4) {
            // Gaps among the eight events are tolerated, each event keeping its place by index.
            // Only when none exists is 0xFE returned.
            bool any = false;
            for (int j = 0; j < 8; ++j) {
                if (const auto e = d.archives().entry(4, index + j)) {
                    a.put(5 + EventSize * j, *e);
                    any = true;
                }
            }
            if (!any)
                return status(d, req, len, 0xFE);
        } else {
            return status(d, req, len, 0xF1);
        }
        return a;
    }
    const auto r = d.archives().entry(archive, index);
    if (!r)
        return status(d, req, len, 0xFE);
    if (part == 0) {
        a.put(5, r->left(RecordHeadSize));
    } else if (part >= 8 && part <= 11) {
        const int k = part - 8;
        a.put(5, r->mid(RecordHeadSize + SystemBlockSize * k, 61));
    } else if (part >= 4 && part <= 7) {
        const int k = part - 4;
        a.put(5, r->mid(RecordHeadSize + SystemBlockSize * k + 61, 58));
    } else {
        return status(d, req, len, 0xF1);
    }
    return a;
}

std::optional<Answer> qx7mCurrent(Device &d, const QByteArray &req)
{
    const int sub = byteAt(req, 5);
    const int system = byteAt(req, 6);
    const int param = byteAt(req, 7);
    // Parameters 0..6 return two floats, at 8 and 12. The second would run into the check word of
    // a 16-byte frame, so they get 32 bytes.
    const int len = (sub == 0 && param <= 6) ? 32 : 16;
    Answer a = withAddress(d, req, len);
    a[5] = quint8(sub);
    a[6] = quint8(system);
    if (sub == 10 || sub == 0x10) {
        a[7] = d.formulaCode(system);
        return a;
    }
    // An unknown subcommand or a system above 3 gives 0xF1, while a parameter that the meter does
    // not have gives 0xEF.
    if (sub != 0 || system > 3)
        return status(d, req, len, 0xF1);
    a[7] = quint8(param);
    if (param == 21 && !d.options().hasTatm)
        return status(d, req, len, 0xEF);
    if (param > 21)
        return status(d, req, len, 0xEF);
    a.putFloat(8, d.currentValue(system, param, 0));
    if (len == 32)
        a.putFloat(12, d.currentValue(system, param, 1));
    return a;
}

std::optional<Answer> qx7mFindByDate(Device &d, const QByteArray &req)
{
    const int archive = byteAt(req, 5);
    const QDate date(2000 + byteAt(req, 8), byteAt(req, 7), byteAt(req, 6));
    Answer a = withAddress(d, req, 16);
    const auto index = d.archives().findByDate(archive, date);
    // Not found is no error status here: byte 5 is 1 for not found and 0 for found. When found,
    // the index follows at 6 and the first three bytes of the entry at 8..10.
    if (!index) {
        a[5] = 1;
        return a;
    }
    a[5] = 0;
    a.putU16(6, quint16(*index));
    const auto e = d.archives().entry(archive, *index);
    if (e) {
        a[8] = quint8((*e)[0]);
        a[9] = quint8((*e)[1]);
        a[10] = quint8((*e)[2]);
    }
    return a;
}

// ---- older QX-7 / DR-7 ----

std::optional<Answer> oldIdentify(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 32); // the address asked ("QRST" or the meter's) comes back
    a[4] = 0x00;
    a.put(5, QByteArray(reinterpret_cast<const char *>(d.address().data()), 4));
    const QByteArray model = d.oldParam(0);   // the model byte is parameter 0
    a[9] = model.isEmpty() ? 0 : quint8(model.at(0));
    return a;
}

std::optional<Answer> oldVersion(Device &d, const QByteArray &req)
{
    Answer a = withAddress(d, req, 16);
    a.put(5, d.version().left(5));
    // Types 0..5 answer 'K' and higher ones 'D', so the default type 3 gives 'K' and type 20 gives
    // 'D'.
    a[11] = d.options().oldType <= 5 ? 0x4B : 0x44; // 'K' marks a calculator
    return a;
}

std::optional<Answer> oldReadParam(Device &d, const QByteArray &req)
{
    const int num = byteAt(req, 5);
    // One parameter number can be set to stay unanswered, which the asking program sees as a
    // timeout and not as an error status.
    if (num == qx7SilentParam(d))
        return std::nullopt;
    // At most 25 bytes fit a 32-byte answer behind the five head bytes and before the check word.
    const int len = qMin<int>(byteAt(req, 6), 32 - 2 - 5);
    Answer a = withAddress(d, req, 32);
    QByteArray v = d.oldParam(num);
    a.put(5, v.left(len));
    return a;
}

// ---- data-transfer device ----

std::optional<Answer> updIdentify(Device &d, const QByteArray &req)
{
    Answer a = withAddress(d, req, 16);
    a[4] = 0x7F;
    a[5] = 0x00;
    a.put(5, d.version().left(5));
    const int cap = d.options().updCapacity;
    // The code equals the number of sectors, and a capacity outside the four sizes is reported as
    // 0.
    a[13] = cap == 64 ? 0x40 : cap == 32 ? 0x20 : cap == 16 ? 0x10 : cap == 8 ? 0x08 : 0x00;
    return a;
}

std::optional<Answer> updReadMem(Device &d, const QByteArray &req)
{
    // A 16-byte answer carries nine bytes at most, so longer stretches need several requests.
    // Addresses wrap at 256.
    const int n = qMin<int>(byteAt(req, 6), 16 - 2 - 5);
    const quint32 addr = u32At(req, 7);
    Answer a = withAddress(d, req, 16);
    for (int i = 0; i < n; ++i)
        a[5 + i] = quint8(d.updMemory()[int((addr + quint32(i)) & 0xFF)]);
    return a;
}

std::optional<Answer> updWriteMem(Device &d, const QByteArray &req)
{
    const int n = byteAt(req, 6);
    const int addr = u16At(req, 7);
    // The head here is nine bytes, one more than in the QX-7M write, because byte 5 holds the
    // subcommand and pushes count and address back by one.
    if (n > req.size() - 2 - 9)
        return status(d, req, 16, 0xF1);
    for (int i = 0; i < n; ++i)
        d.updMemory()[(addr + i) & 0xFF] = req[9 + i];
    Answer a = withAddress(d, req, 16);
    a[5] = 0x03;
    return a;
}

// A device that reports capacity 0 still accepts sectors 0..7.
int sectors(Device &d)
{
    const int cap = d.options().updCapacity;
    return cap > 0 ? cap : 8;
}

std::optional<Answer> updClearSector(Device &d, const QByteArray &req)
{
    const int s = byteAt(req, 6);
    if (s >= sectors(d))
        return status(d, req, 16, 0xF1);
    d.clearUpdSector(s);
    Answer a = withAddress(d, req, 16);
    a[5] = 0x05;
    return a;
}

// The choice is stored in the device and used by the later buffer reads, so a page must be
// selected before it is read. Any page byte is valid, as 0..255 covers the head page and the 255
// data pages.
std::optional<Answer> updSelectPage(Device &d, const QByteArray &req)
{
    const int s = byteAt(req, 6);
    if (s >= sectors(d))
        return status(d, req, 16, 0xF1);
    d.updSelectedSector() = s;
    d.updSelectedPage() = byteAt(req, 7);
    Answer a = withAddress(d, req, 16);
    a[5] = 0x06;
    return a;
}

std::optional<Answer> updBufRead(Device &d, const QByteArray &req)
{
    const int count = byteAt(req, 6);
    // The offset comes in units of four bytes, because a single byte could not reach the end of a
    // 528-byte page: 131 stands for 524.
    const int offset = 4 * byteAt(req, 7);
    const int len = count < 6 ? 16 : count < 22 ? 32 : 72;
    Answer a = withAddress(d, req, len);
    a[5] = 0x07;
    a[6] = quint8(count);
    a[7] = byteAt(req, 7);
    const QByteArray page = d.updPage(d.updSelectedSector(), d.updSelectedPage());
    // Data starts at byte 8, so one answer holds up to 62 bytes, and positions past the page read
    // as 0xFF. A whole page takes several reads with rising offsets.
    for (int i = 0; i < count && 8 + i < len - 2; ++i)
        a[8 + i] = offset + i < page.size() ? quint8(page[offset + i]) : 0xFF;
    return a;
}

QX_EMU_REGISTER(coreCommands)
{
    CommandTable &t = CommandTable::instance();
    // Write requests vary in length, so the table gets a function that works it out from the first
    // bytes. The count is in byte 5 for the QX-7M and in byte 6 for the data-transfer device.
    const LengthFn memWrite = [](const QByteArray &h) { return writeLength(byteAt(h, 5)); };
    const LengthFn flashWrite = [](const QByteArray &) { return 72; };

    t.add(Model::QX7M, 0x00, {qx7mIdentify, {}});
    t.add(Model::QX7M, 0x01, {qx7mTestStart, {}});
    t.add(Model::QX7M, 0x02, {qx7mLinkTest, {}});
    t.add(Model::QX7M, 0x03, {qx7mWriteMem, memWrite});
    t.add(Model::QX7M, 0x83, {qx7mWriteMem, memWrite});
    t.add(Model::QX7M, 0x04, {qx7mReadMem, {}});
    t.add(Model::QX7M, 0x82, {qx7mReadMem, {}});
    t.add(Model::QX7M, 0x06, {qx7mReadFlashBuf, {}});
    t.add(Model::QX7M, 0x07, {qx7mWriteFlashBuf, flashWrite});
    t.add(Model::QX7M, 0x08, {qx7mFlashPage, {}});
    t.add(Model::QX7M, 0x0D, {qx7mControl, {}});
    t.add(Model::QX7M, 0x0E, {qx7mArchState, {}});
    t.add(Model::QX7M, 0x0F, {qx7mArchRecord, {}});
    t.add(Model::QX7M, 0x10, {qx7mCurrent, {}});
    t.add(Model::QX7M, 0x12, {qx7mFindByDate, {}});

    t.add(Model::OldQX7, 0x00, {oldIdentify, {}});
    t.add(Model::OldQX7, 0x09, {oldVersion, {}});
    t.add(Model::OldQX7, 0x0E, {oldReadParam, {}});

    t.add(Model::UPD, 0x00, {updIdentify, {}});
    // Command 0x7F is shared, and the last argument tells its entries apart. It is the subcommand
    // that most of these handlers repeat in byte 5 of their answers, so the two have to agree.
    t.add(Model::UPD, 0x7F, {updIdentify, {}}, 0x00);
    t.add(Model::UPD, 0x7F, {updReadMem, {}}, 0x02);
    t.add(Model::UPD, 0x7F, {updWriteMem, [](const QByteArray &h) { return writeLength(byteAt(h, 6)); }}, 0x03);
    t.add(Model::UPD, 0x7F, {updClearSector, {}}, 0x05);
    t.add(Model::UPD, 0x7F, {updSelectPage, {}}, 0x06);
    t.add(Model::UPD, 0x7F, {updBufRead, {}}, 0x07);
}

} // namespace

} // namespace emu
