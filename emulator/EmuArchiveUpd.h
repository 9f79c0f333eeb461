#pragma once
// Copies of a QX-7M's archives in the data-transfer device's flash, as the device
// makes them when it reads a calculator: in every sector of the copy a head page 0
// (0xA5 marks, meter number, date and time of the copy, model code, firmware,
// archive descriptors, formula codes, sector list) and the entries on data pages
// 1..255, the copy's linear page p being page (p mod 255) + 1 of the list's sector
// p div 255. Records come oldest first, one per page, hourly, daily, monthly, yearly;
// then the events, 64 per page. The entries are those of a QX-7M emulated with the
// same options (generator and seed), so a conversion can be compared with a whole
// read of that meter.
#include "emulator/EmuDevice.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <functional>
#include <memory>

namespace emu {

class ArchiveStore;

inline constexpr int UpdPageSize = 528;
inline constexpr int UpdDataPages = 255; // data pages per sector

struct UpdCopy
{
    QList<int> sectors{0};  // sectors that hold the copy, first sector first (up to 8)
    Options meter;          // the calculator copied (its model is taken as QX-7M)
    std::function<void(ArchiveStore &)> layout; // its archives; empty: as the meter starts
    quint8 state = 0x01;    // state byte of the copy's sectors (0x00..0x7E, 0x80..0xFD: occupied)
    quint8 modelCode = 7;   // head byte 12: 7 QX-7M, 0..5 an older QX-7, above 5 unknown
    quint8 mark = 0x5A;     // head byte 8: 0x5A in the head of a QX-7M archive
    bool damagedHead = false; // the heads lack the four 0xA5 bytes
    QDateTime copiedAt;     // date and time of the copy; invalid: the calculator's clock
};

// The calculator a copy is taken from, with its archives laid out.
std::unique_ptr<Device> copySource(const UpdCopy &copy);

// Writes the copy into the device's flash and the state bytes of its sectors.
void writeUpdCopy(Device &upd, const UpdCopy &copy);

// A head page in sector s that lacks the 0xA5 marks, and the sector's state byte.
void damageUpdHead(Device &upd, int sector, quint8 state = 0x01);

// Page layouts: a record page of a 512-byte record, an event page of up to 64
// events (8 bytes each, event j of the page at 8 + 8j before the gap at 264).
QByteArray updRecordPage(const QByteArray &record, int linearPage);
QByteArray updEventPage(const QList<QByteArray> &events, int linearPage);

} // namespace emu
