#pragma once
// The data-transfer device's sectors and the copies of QX-7M archives they hold,
// without widgets: the sector list, a copy's head and archive list, the pages of its
// entries (the copy source the archive read converts into an archive file),
// clearing sectors and the start date. The device-archive window shows them
// (service/link/forms/UPD_ARCH.h).
//
// Device memory: the state of sector s at 4 + s, the start date at 0xF4..0xF7.
// Flash: per sector a head page 0 and data pages 1..255 of 528 bytes; a copy's
// linear page p is page (p mod 255) + 1 of the sector list's entry p div 255.
#include "service/link/ArchRead.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace UPD_ARCH {

inline constexpr int PageSize = 528;
inline constexpr int DataPages = 255;      // data pages per sector
inline constexpr int ListSize = 8;         // entries of a head's sector list
inline constexpr int EventsPerPage = 64;
inline constexpr quint32 StateAddr = 4;    // state of sector s at 4 + s
inline constexpr quint32 StartDateAddr = 0xF4;

// Sector states (any other value: occupied).
inline constexpr quint8 StCleared = 0xFF;
inline constexpr quint8 StFree = 0xFE;
inline constexpr quint8 StDamaged = 0x7F;

// Head of a copy (page 0 of its sectors), the bytes the program uses.
enum HeadField : int {
    HeadNumber = 4,     // meter number, packed BCD, least significant pair first
    HeadMark = 8,       // 0x5A in the head of a QX-7M archive
    HeadDate = 9,       // day, month, year, packed BCD
    HeadModelCode = 12, // 7 QX-7M, 0..5 an older QX-7, above 5 unknown
    HeadTime = 13,      // hour, minute, second, packed BCD
    HeadVersion = 36,   // five characters
    HeadModelChar = 41,
    HeadArchives = 68,  // descriptor of archive a at 68 + 24a: flags, count at 16..19
    HeadFormulas = 188,
    HeadList = 192,     // sector list, 0xFF after the last
};
inline constexpr quint8 QX7MMark = 0x5A;
inline constexpr quint8 QX7MCode = 7;

// List images: of the sectors, then of a copy's archives (as the archive window's).
enum Image : int {
    ImgOccupied = 0,  // a valid occupied sector: it can be read and cleared
    ImgCleared = 1,   // cleared or damaged
    ImgFree = 2,
    ImgNoData = 12,
    ImgWrapped = 13,
    ImgNotWrapped = 14,
    ImgBadHead = 20,  // occupied, but its head is not valid
};

// "Очищен", "Свободен", "Испорчен" or "Занят: " with the value in hexadecimal.
QString StateText(quint8 state);
int StateImage(quint8 state);

// One row of the sector list: the texts of the columns "Статус", "Дата", "Архив".
struct SectorRow
{
    int sector = 0;
    quint8 state = 0;
    int image = ImgCleared;
    QStringList texts;
};
// Reads the state of sector s and, when it is occupied, the start of its head.
// False when a request failed.
bool ReadSectorRow(int s, SectorRow &row);

// Day, month, year - 2000, hour, minute, second as a value: second 60 counts as
// 59, minute 60 as 59:59, hour 24 as 23:59:59. Invalid for a date that is none.
QDateTime ConvertDateTime(const quint8 p[6]);

// Start date in device memory: day, month, year (two digits), packed BCD, then 1;
// erased: four bytes 0xFF. False when the write failed.
bool WriteStartDate(const QDate &date);
bool EraseStartDate();
// UpdClearSector, 100 ms (window messages pumped), then the state byte 0xFF.
bool ClearSector(int s);

// A copy in the device, as the window handles it: its sector list, its head, its
// archives and the page buffer. Indexes that come from the device are checked
// before they address anything: the read of a bad index ends as on a link failure
// (indexFault() tells which), it never reads another sector.
class UpdCopy : public Arhiv::CopySource
{
public:
    enum Outcome { Ok, LinkFailed, BadIndex, NotQX7M, Stopped };

    explicit UpdCopy(int capacity = 0) : m_capacity(capacity) {}
    void setCapacity(int sectors) { m_capacity = sectors; }

    // The sector list from the head of `selected`, again from the head of the first
    // sector it names, and that head's bytes 0..49. Ok only for a QX-7M copy;
    // NotQX7M leaves the list and head readable.
    Outcome ReadHead(int selected);
    const QList<int> &sectors() const { return m_sectors; }
    int firstSector() const { return m_sectors.isEmpty() ? -1 : m_sectors.first(); }
    bool listValid() const { return m_listValid; }
    const quint8 *head() const { return m_head; }
    bool isQX7M() const;
    // The meter number (head bytes 7..4 as digits, leading zeros dropped).
    QString MeterNumber() const;
    // "Архив QX-7М №… Версия ПО: …  Модель: …"
    QString StatusText() const;
    // Presets of the file's header: "QX-7M", model character, meter number, five
    // version characters; every other byte zero.
    void PresetHeader() const;

    // The archive list: fills Arhiv::ArchState and gives each archive's row to
    // `row` once it is read. `step` runs before every descriptor (the window's
    // spinner). Stopped when ReadStop is set before an archive.
    struct ArchiveRow
    {
        int image = ImgNoData;
        QString count = QStringLiteral("0");
        QString first;
        QString last;
    };
    Outcome ReadArchives(const std::function<void()> &step,
                         const std::function<void(int a, const ArchiveRow &row)> &row);

    // The page holding entry `index` of archive a into the page buffer (the event
    // archive's gap at 264 closed). base: the running sum of the counts up to and
    // including archive a. False when a request failed or the index is bad.
    bool GetPageUPD(int index, int count, qint64 base, int a);
    const quint8 *page() const { return m_page; }
    bool indexFault() const { return m_indexFault; }

    // Head bytes 4..11 of the first sector; addr := the meter number. False when a
    // request failed.
    bool ReadNumber(std::array<quint8, 4> &addr);

    // ---- the copy as the archive read takes it ----
    bool ReadFormulaCodes(quint8 codes[4]) override;
    bool ReadCopyDateTime(quint8 dateTime[6]) override;
    QDateTime NewestDate(int a) const override;
    bool ReadRecord(int a, int index, quint8 *record) override;
    bool ReadEvents(int index, int n, quint8 *events) override;
    QDateTime DateTimeOf(const quint8 *p) const override { return ConvertDateTime(p); }

private:
    bool selectHead(int sector);
    bool readList(int sector, quint8 list[ListSize]);
    bool fault();
    Outcome badIndex();

    int m_capacity = 0;
    int m_selected = -1;
    quint8 m_list[ListSize] = {};
    QList<int> m_sectors;
    bool m_listValid = false;
    quint8 m_head[50] = {};
    quint8 m_page[PageSize] = {};
    qint64 m_pageLinear = -1;          // linear page in the buffer (-1: none)
    qint64 m_base[ArchFile::ArchiveCount] = {}; // running sums of the counts
    QDateTime m_newest[ArchFile::ArchiveCount];
    bool m_indexFault = false;
};

} // namespace UPD_ARCH
