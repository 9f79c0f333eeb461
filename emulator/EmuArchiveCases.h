#pragma once
// Archive files of the emulated QX-7M as a meter writes them in less common
// situations, made from a whole read's file (goldenArchiveFile): records with
// accumulating values, holes, a clock set back, records written at 23:59, missing
// values, an older read of the same meter, a file without a configuration block
// (as the data-transfer device writes it).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <array>

namespace emu {

class ArchiveFileEdit
{
public:
    explicit ArchiveFileEdit(const QByteArray &file);

    // The file with the edits: areas laid out one after the other from the first
    // record, in archive order, the header's offsets and counts set to match.
    QByteArray bytes() const;

    int count(int archive) const;
    // Entry `slot` (1 = newest) of an archive.
    QByteArray &entry(int archive, int slot);

    // Values a meter accumulates: every heat-system block of every record of the
    // hourly (0) or daily (1) archive gets running totals that grow by a constant
    // amount per interval from the oldest record on, temperatures and pressures that
    // vary a little, no error flags; Tu and the failure counters stay 0.
    void writeMeterValues(int archive);

    // The six date-and-time bytes of an entry.
    void setTime(int archive, int slot, const QDateTime &t);
    void setTimeBytes(int archive, int slot, const QByteArray &six);
    // A float or a byte at an offset of a 512-byte record (head or block).
    void setFloat(int archive, int slot, int offset, float v);
    float getFloat(int archive, int slot, int offset) const;
    void setByte(int archive, int slot, int offset, quint8 b);
    // A value the meter marks as missing (exponent bits all ones).
    void setMissing(int archive, int slot, int offset);

    // An older read: the newest n entries are not there yet.
    void dropNewest(int archive, int n);
    // Holes: the given slots (as numbered before the call) are left out.
    void removeSlots(int archive, QList<int> which);
    // No configuration block; the first record follows the header.
    void dropConfig();
    void setFormula(int system, quint8 code);
    // Record offset of field `field` of heat system k's block.
    static int blockField(int k, int field) { return 36 + 119 * k + field; }

private:
    QByteArray m_header;
    QByteArray m_config;
    std::array<QList<QByteArray>, 5> m_areas;
};

} // namespace emu
