/*
 * Reads archive copies that lie in numbered sectors of a device, and clears sectors or sets the
 * start date there. For a copy, ReadHead comes first: it finds the copy's sectors and loads its
 * head. ReadArchives then fills Arhiv::ArchState and the page bases, on which ReadRecord and
 * ReadEvents depend. Both get their pages through GetPageUPD, which turns an entry's index into a
 * sector and a page. A false result with the index fault set means inconsistent data; without it,
 * a request failed.
 */
#include "service/link/UPD_ARCH_Copy.h"

#include "common/Bcd.h"
#include "common/PumpWait.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <cstring>

using namespace ArchFile;

namespace UPD_ARCH {

namespace {

// Answer byte n (of the meter frame); UpdBufRead's data start at byte 8.
const quint8 *ans(int n)
{
    // Gives a pointer into the shared answer frame, not a copy.
    return Prot_::AnswerFrame() + n;
}
constexpr int BufData = 8;

// A page is read as eight pieces of 60 bytes and one of 48.
constexpr int Piece = 60;
// Together 8 x 60 + 48 = 528 bytes, one page. Piece must stay a multiple of 4, because UpdBufRead
// is given its offset in units of four bytes.
constexpr int LastPiece = 48;

int bcd(quint8 b)
{
    // 0x59 gives 59. The digits are not checked, so 0xFF gives 165.
    return (b >> 4) * 10 + (b & 0x0F);
}

// Record assembly from a record page.
void recordFromPage(const quint8 *page, quint8 *rec)
{
    std::memcpy(rec, page + 8, 24);        // head bytes 0..23
    std::memcpy(rec + 24, page + 272, 12); // head bytes 24..35
    // Each block lies on the page in two separate parts, the second part at the lower address;
    // here they are joined in record order.
    for (int k = 0; k < HeatSystems; ++k) {
        quint8 *block = rec + BlockOffset(k);
        std::memcpy(block, page + 284 + BlockFirstPart * k, BlockFirstPart);
        std::memcpy(block + BlockFirstPart, page + 32 + BlockSecondPart * k, BlockSecondPart);
    }
}

} // namespace

QString StateText(quint8 state)
{
    switch (state) {
    case StCleared: return QStringLiteral("Очищен");
    case StFree: return QStringLiteral("Свободен");
    case StDamaged: return QStringLiteral("Испорчен");
    default: return QStringLiteral("Занят: ") + QString::asprintf("%.2X", state);
    }
}

int StateImage(quint8 state)
{
    switch (state) {
    case StCleared:
    case StDamaged: return ImgCleared;
    case StFree: return ImgFree;
    default: return ImgOccupied;
    }
}

// Fills the row step by step, so after a false result it may hold the state without the rest. A
// sector that is not occupied gets one text, and its head is not read.
bool ReadSectorRow(int s, SectorRow &row)
{
    row = SectorRow();
    row.sector = s;
    if (!Prot_::ReadMem(1, StateAddr + quint32(s)))
        return false;
    row.state = *ans(5);
    row.image = StateImage(row.state);
    row.texts << StateText(row.state);
    if (row.image != ImgOccupied)
        return true;
    if (!Prot_::UpdSelectPage(s, 0) || !Prot_::UpdBufRead(16, 0))
        return false;
    const quint8 *h = ans(BufData);
    if (h[0] != 0xA5 || h[1] != 0xA5 || h[2] != 0xA5 || h[3] != 0xA5) {
        // what follows in a head that is not valid means nothing
        row.image = ImgBadHead;
        row.texts << QStringLiteral("Испорчен");
        return true;
    }
    row.texts << QString::asprintf("%.2X-%.2X-%.2X", h[HeadDate], h[HeadDate + 1], h[HeadDate + 2]);
    QString kind;
    // The QX-7M needs both the mark and the model code; without the mark the code alone decides
    // between the other two captions.
    if (h[HeadMark] == QX7MMark && h[HeadModelCode] == QX7MCode)
        kind = QStringLiteral("QX-7M №");
    else if (h[HeadModelCode] > 5)
        kind = QStringLiteral("???? №");
    else
        kind = QStringLiteral("QX-7 №");
    // The number is stored as BCD, so printing it in hexadecimal shows its decimal digits, without
    // leading zeros.
    row.texts << kind + QString::asprintf("%X", GetU32(h + HeadNumber));
    return true;
}

// Takes plain binary values in the order day, month, year, hour, minute, second. A value one past
// the end is pulled back within the same day: 24:00:00 becomes 23:59:59 and 10:60:00 becomes
// 10:59:59. Anything else out of range, such as hour 25, gives a null QDateTime.
QDateTime ConvertDateTime(const quint8 p[6])
{
    const QDate d(2000 + p[2], p[1], p[0]);
    int h = p[3], m = p[4], s = p[5];
    if (h == 24) {
        h = 23;
        m = 59;
        s = 59;
    } else if (m == 60) {
        m = 59;
        s = 59;
    } else if (s == 60) {
        s = 59;
    }
    const QTime t(h, m, s);
    if (!d.isValid() || !t.isValid())
        return QDateTime();
    return QDateTime(d, t);
}

bool WriteStartDate(const QDate &date)
{
    // 5 March 2024 is written as the bytes 05 03 24 01 in hexadecimal; the century is dropped.
    const quint8 data[4] = {common::toBcd(date.day()), common::toBcd(date.month()), common::toBcd(date.year() % 100), 1};
    return Prot_::WriteMem(4, StartDateAddr, data);
}

bool EraseStartDate()
{
    const quint8 data[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return Prot_::WriteMem(4, StartDateAddr, data);
}

bool ClearSector(int s)
{
    // The state byte is written only after the clear request succeeded, so a failed request does
    // not get the sector marked as cleared.
    if (!Prot_::UpdClearSector(s))
        return false;
    common::PumpWait(100);
    const quint8 cleared = StCleared;
    return Prot_::WriteMem(1, StateAddr + quint32(s), &cleared);
}

// ---- a copy ---------------------------------------------------------------------

bool UpdCopy::fault()
{
    // Marks a false result as an inconsistent copy, so that ReadArchives can return BadIndex
    // instead of LinkFailed. ReadHead clears the mark.
    m_indexFault = true;
    return false;
}

UpdCopy::Outcome UpdCopy::badIndex()
{
    m_indexFault = true;
    return BadIndex;
}

bool UpdCopy::selectHead(int sector)
{
    return Prot_::UpdSelectPage(sector, 0);
}

bool UpdCopy::readList(int sector, quint8 list[ListSize])
{
    if (!selectHead(sector) || !Prot_::UpdBufRead(ListSize, HeadList / 4))
        return false;
    std::memcpy(list, ans(BufData), ListSize);
    return true;
}

// Any sector of a copy may be selected. Its list is used only to find the first sector, and that
// sector's own list then decides. Selected 7 with a list starting with 5 leads to sector 5; if its
// list is 5, 6, 7, 0xFF, the copy has these three sectors.
UpdCopy::Outcome UpdCopy::ReadHead(int selected)
{
    m_selected = selected;
    m_sectors.clear();
    m_listValid = false;
    m_indexFault = false;
    m_pageLinear = -1;
    std::memset(m_head, 0, sizeof m_head);
    for (QDateTime &d : m_newest)
        d = QDateTime();

    quint8 named[ListSize];
    if (!readList(selected, named))
        return LinkFailed;
    // the first sector the list names must be one of the device's
    if (named[0] == 0xFF || named[0] >= m_capacity)
        return badIndex();
    if (!readList(named[0], m_list))
        return LinkFailed;
    // the copy's sectors: up to the first 0xFF, each a sector of the device, each
    // once, the first one first and the selected one among them
    QList<int> list;
    for (int i = 0; i < ListSize && m_list[i] != 0xFF; ++i) {
        const int s = m_list[i];
        // A sector listed twice would make two ranges of linear pages read the same data.
        if (s >= m_capacity || list.contains(s))
            return badIndex();
        list << s;
    }
    if (list.isEmpty() || list.first() != named[0] || !list.contains(selected))
        return badIndex();
    m_sectors = list;
    m_listValid = true;
    // No page is selected here: the last readList left the first sector's head page selected, and
    // this read relies on it.
    if (!Prot_::UpdBufRead(50, 0))
        return LinkFailed;
    std::memcpy(m_head, ans(BufData), sizeof m_head);
    // With NotQX7M the sector list and the head stay loaded.
    return isQX7M() ? Ok : NotQX7M;
}

bool UpdCopy::isQX7M() const
{
    return m_head[HeadMark] == QX7MMark && m_head[HeadModelCode] == QX7MCode;
}

QString UpdCopy::MeterNumber() const
{
    const QString digits = common::bcd4ToText(m_head + HeadNumber);
    bool ok = false;
    // The conversion drops leading zeros, 00012345 becoming 12345. If the text is not a decimal
    // number it is returned as it is.
    const qulonglong n = digits.toULongLong(&ok, 10);
    return ok ? QString::number(n) : digits;
}

QString UpdCopy::StatusText() const
{
    QByteArray version(reinterpret_cast<const char *>(m_head + HeadVersion), 5);
    const qsizetype nul = version.indexOf('\0');
    if (nul >= 0)
        version.truncate(nul);
    return QStringLiteral("Архив QX-7М №") + MeterNumber() + QStringLiteral(" Версия ПО: ") + QString::fromLatin1(version)
           + QStringLiteral("  Модель: ") + QString(QLatin1Char(char(m_head[HeadModelChar])));
}

void UpdCopy::PresetHeader() const
{
    Header &h = Arhiv::ArchHeader;
    h = Header();
    h.setModel("QX-7M");
    h.setModelChar(m_head[HeadModelChar]);
    h.setMeterNumber(m_head + HeadNumber);
    // five characters and a 0 byte
    h.setVersion(QByteArray(reinterpret_cast<const char *>(m_head + HeadVersion), 5));
    h.data()[21] = 0;
}

UpdCopy::Outcome UpdCopy::ReadArchives(const std::function<void()> &step,
                                       const std::function<void(int a, const ArchiveRow &row)> &rowDone)
{
    qint64 base = 0;
    for (int a = 0; a < ArchiveCount; ++a) {
        // All rows are cleared before the first request, so after an early return the archives not
        // reached have count 0 and ReadRecord refuses them.
        Arhiv::ArchState[a] = Arhiv::ArchStateRow();
        m_base[a] = 0;
    }
    for (int a = 0; a < ArchiveCount; ++a) {
        ArchiveRow row;
        if (Connection::ReadStop)
            return Stopped;
        if (step)
            step();
        // The head has to be selected again in each round, because GetPageUPD leaves a data page
        // selected. Each archive has 24 bytes in the head, which is six units of four.
        if (!selectHead(firstSector()) || !Prot_::UpdBufRead(24, HeadArchives / 4 + 6 * a))
            return LinkFailed;
        const quint8 flags = *ans(BufData);
        const quint32 count = GetU32(ans(BufData + 16));
        // The sum is the linear page just past this archive, as record archives take one page per
        // entry. Counts of 100 and 50 give bases 100 and 150. It is added before the check for
        // data, so that a skipped archive still shifts the ones after it.
        base += count;
        m_base[a] = base;
        if (!(flags & Arhiv::FlagData) || count == 0) {
            if (rowDone)
                rowDone(a, row); // no data: no entry is asked for
            continue;
        }
        // the archive read counts entries in 16 bits, as the calculators do
        if (count > 0xFFFF)
            return badIndex();
        Arhiv::ArchStateRow &st = Arhiv::ArchState[a];
        st.flags = flags;
        st.oldest = 0;
        // This cannot wrap, since a count of 0 has been skipped above.
        st.newest = quint16(count - 1);
        st.count = quint16(count);
        row.image = (flags & Arhiv::FlagWrapped) ? ImgWrapped : ImgNotWrapped;
        row.count = QString::number(count);
        if (!GetPageUPD(0, int(count), base, a))
            return indexFault() ? BadIndex : LinkFailed;
        row.first = Arhiv::DateTimeText(m_page + 8, " ");
        if (!GetPageUPD(int(count - 1), int(count), base, a))
            return indexFault() ? BadIndex : LinkFailed;
        // A record page has its date at byte 8. The newest event is somewhere on its page, so its
        // position there is added.
        const quint8 *last = m_page + 8 + (a == Events ? EventSize * int((count - 1) % EventsPerPage) : 0);
        row.last = Arhiv::DateTimeText(last, " ");
        m_newest[a] = ConvertDateTime(last);
        if (rowDone)
            rowDone(a, row);
    }
    return Ok;
}

bool UpdCopy::GetPageUPD(int index, int count, qint64 base, int a)
{
    if (index < 0 || index >= count)
        return fault();
    const int e = a == Events ? index / EventsPerPage : index;
    // With base 150 and count 50, entry 0 lies on page 100. For events the count cancels out of
    // the base in the same way, and e is a page number within the archive.
    const qint64 p = base + e - count;
    const qint64 slot = p / DataPages;
    if (p < 0 || slot >= m_sectors.size())
        return fault(); // past the copy's sectors
    // Page 0 of a sector is its head, hence the + 1: linear page DataPages is page 1 of the second
    // sector.
    if (!Prot_::UpdSelectPage(m_sectors[int(slot)], int(p % DataPages) + 1))
        return false;
    // The number is forgotten before m_page is overwritten; otherwise a failure halfway would let
    // ReadEvents take a mixed page for a loaded one.
    m_pageLinear = -1;
    for (int k = 0; k < 9; ++k) {
        const int n = k < 8 ? Piece : LastPiece;
        if (!Prot_::UpdBufRead(n, (Piece / 4) * k))
            return false;
        std::memcpy(m_page + Piece * k, ans(BufData), size_t(n));
    }
    // Closes the gap of eight bytes at 264 so that the events lie in one row. The ranges overlap,
    // so memcpy would not do.
    if (a == Events)
        std::memmove(m_page + 264, m_page + 272, PageSize - 272); // event j at 8 + 8j
    m_pageLinear = p;
    return true;
}

bool UpdCopy::ReadNumber(std::array<quint8, 4> &addr)
{
    if (!selectHead(firstSector()) || !Prot_::UpdBufRead(8, 1))
        return false;
    std::memcpy(addr.data(), ans(BufData), 4);
    return true;
}

bool UpdCopy::ReadFormulaCodes(quint8 codes[4])
{
    m_pageLinear = -1; // a conversion reads its pages anew
    if (!selectHead(firstSector()) || !Prot_::UpdBufRead(4, HeadFormulas / 4))
        return false;
    std::memcpy(codes, ans(BufData), 4);
    return true;
}

bool UpdCopy::ReadCopyDateTime(quint8 dateTime[6])
{
    // Selects nothing itself: a head page must still be selected, as it is after ReadFormulaCodes
    // or ReadNumber.
    if (!Prot_::UpdBufRead(16, 0))
        return false;
    const quint8 *h = ans(BufData);
    for (int i = 0; i < 3; ++i) {
        dateTime[i] = quint8(bcd(h[HeadDate + i]));
        dateTime[3 + i] = quint8(bcd(h[HeadTime + i]));
    }
    return true;
}

QDateTime UpdCopy::NewestDate(int a) const
{
    return a >= 0 && a < ArchiveCount ? m_newest[a] : QDateTime();
}

bool UpdCopy::ReadRecord(int a, int index, quint8 *record)
{
    // Event pages are laid out differently and go through ReadEvents. The index is checked in
    // GetPageUPD.
    if (a < 0 || a >= Events)
        return fault();
    if (!GetPageUPD(index, Arhiv::ArchState[a].count, m_base[a], a))
        return false;
    recordFromPage(m_page, record);
    return true;
}

bool UpdCopy::ReadEvents(int index, int n, quint8 *events)
{
    const int count = Arhiv::ArchState[Events].count;
    // All n events must lie on one page; a caller has to split a range that crosses a page border.
    if (index < 0 || n < 1 || index + n > count || index / EventsPerPage != (index + n - 1) / EventsPerPage)
        return fault();
    // The same page formula as in GetPageUPD. When the page is already loaded, neighbouring events
    // are taken from m_page without a request.
    const qint64 p = m_base[Events] + index / EventsPerPage - count;
    if (p != m_pageLinear && !GetPageUPD(index, count, m_base[Events], Events))
        return false;
    std::memcpy(events, m_page + 8 + EventSize * (index % EventsPerPage), size_t(EventSize) * size_t(n));
    return true;
}

} // namespace UPD_ARCH
