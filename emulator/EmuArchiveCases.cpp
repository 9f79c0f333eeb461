/*
 * Takes an archive file apart into header, optional configuration block and five lists of entries,
 * lets the caller edit these in memory, and joins them again in bytes(). The lists keep the file's
 * order, newest first, so slot 1 is list position 0. Offsets and counts are worked out anew in
 * bytes(), so edits may add up to any number of entries without touching the header.
 */
#include "emulator/EmuArchiveCases.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

constexpr int HeaderSize = 256;
constexpr int ConfigSize = 640;
constexpr int EntrySizes[5] = {512, 512, 512, 512, 8};

quint32 u32(const QByteArray &b, int at)
{
    quint32 v = 0;
    // Lowest byte first in the file, so the loop starts at the highest. The quint8 cast keeps
    // bytes from 0x80 up from being sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

void putU32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}

void putFloat(QByteArray &b, int at, float v)
{
    // Copied bytewise because many fields lie at offsets that are not multiples of four.
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

ArchiveFileEdit::ArchiveFileEdit(const QByteArray &file) : m_header(file.left(HeaderSize))
{
    // Start of the first record: 256 means that records follow the header directly, another value
    // that the configuration block lies between. The file has to hold at least the whole header.
    const int first = quint8(file[22]) | quint8(file[23]) << 8;
    if (first != HeaderSize)
        m_config = file.mid(HeaderSize, ConfigSize);
    for (int a = 0; a < 5; ++a) {
        // Each archive has an offset and a count in the header, 8 bytes per pair: the daily
        // archive's are at 40 and 44.
        const quint32 off = u32(file, 32 + 8 * a), n = u32(file, 36 + 8 * a);
        for (quint32 i = 0; i < n; ++i)
            m_areas[size_t(a)] << file.mid(int(off + i * quint32(EntrySizes[a])), EntrySizes[a]);
    }
}

QByteArray ArchiveFileEdit::bytes() const
{
    QByteArray h = m_header;
    const int first = m_config.isEmpty() ? HeaderSize : HeaderSize + ConfigSize;
    h[22] = char(first & 0xFF);
    h[23] = char(first >> 8);
    QByteArray body;
    for (int a = 0; a < 5; ++a) {
        const QList<QByteArray> &l = m_areas[size_t(a)];
        // The body's size before appending gives the start: after 3 hourly records and with a
        // configuration block, the daily archive starts at 896 + 1536 = 2432. An empty archive
        // gets offset 0.
        putU32(h, 32 + 8 * a, l.isEmpty() ? 0 : quint32(first + body.size()));
        putU32(h, 36 + 8 * a, quint32(l.size()));
        for (const QByteArray &e : l)
            body += e;
    }
    return h + m_config + body;
}

int ArchiveFileEdit::count(int archive) const
{
    return int(m_areas[size_t(archive)].size());
}

// The slot has to be in 1 to count(archive). The reference points into the list, so don't keep it
// across dropNewest or removeSlots.
QByteArray &ArchiveFileEdit::entry(int archive, int slot)
{
    return m_areas[size_t(archive)][slot - 1];
}

// For archives of 512-byte records; an 8-byte event is too short for these offsets.
void ArchiveFileEdit::writeMeterValues(int archive)
{
    QList<QByteArray> &l = m_areas[size_t(archive)];
    const float hours = archive == 0 ? 1.0f : 24.0f;
    const int n = int(l.size());
    // The oldest record is in the last slot and gets age 0, so totals rise towards slot 1: M1 is
    // 1.25, 2.5, 3.75 in the hourly archive and 30, 60, 90 in the daily one.
    for (int slot = n; slot >= 1; --slot) {
        const int age = n - slot;
        QByteArray &r = l[slot - 1];
        putFloat(r, 6, -5.0f + float(age % 10) * 0.5f); // tатм
        putFloat(r, 24, 0.0f);                          // Tu
        for (int k = 0; k < 4; ++k) {
            const int b = 36 + 119 * k;
            const float t = float(age + 1) * hours;      // totals since the oldest record
            putFloat(r, b + 0, 1.25f * t);              // M1
            putFloat(r, b + 4, 1.0f * t);               // M2
            putFloat(r, b + 8, 0.25f * t);              // M3
            putFloat(r, b + 12, 1.5f * t);              // V1
            putFloat(r, b + 16, 1.125f * t);            // V2
            // A single byte, which puts the floats after it at odd distances from the block's
            // start. Bytes 89 to 118 of the block keep what the file had.
            r[b + 20] = 0;                              // error flags
            putFloat(r, b + 21, 0.0625f * t);           // Q
            putFloat(r, b + 25, 0.0f);
            putFloat(r, b + 29, t);                     // Tp
            putFloat(r, b + 33, 0.0f);                  // Te
            putFloat(r, b + 37, 0.0f);                  // Tdt
            putFloat(r, b + 41, 0.0f);                  // Tgu
            putFloat(r, b + 45, 0.0f);                  // Tgd
            putFloat(r, b + 49, 0.25f * t);             // M1-M2
            putFloat(r, b + 53, 0.0f);                  // M2-M1
            putFloat(r, b + 57, 0.0f);
            putFloat(r, b + 61, 70.0f + float(k) + float(age % 7) * 0.5f);  // t1
            putFloat(r, b + 65, 50.0f + float(k) + float(age % 5) * 0.25f); // t2
            putFloat(r, b + 69, 10.0f);                 // t3
            putFloat(r, b + 73, 6.25f);                 // P1
            putFloat(r, b + 77, 4.5f);                  // P2
            putFloat(r, b + 81, 0.0f);                  // P3
            putFloat(r, b + 85, 5.0f);                  // t4
        }
    }
}

void ArchiveFileEdit::setTime(int archive, int slot, const QDateTime &t)
{
    QByteArray six(6, '\0');
    six[0] = char(t.date().day());
    six[1] = char(t.date().month());
    six[2] = char(t.date().year() - 2000);
    six[3] = char(t.time().hour());
    six[4] = char(t.time().minute());
    six[5] = char(t.time().second());
    setTimeBytes(archive, slot, six);
}

void ArchiveFileEdit::setTimeBytes(int archive, int slot, const QByteArray &six)
{
    // Needs all six bytes: a shorter array would shrink the record and move everything after the
    // time.
    entry(archive, slot).replace(0, 6, six.left(6));
}

void ArchiveFileEdit::setFloat(int archive, int slot, int offset, float v)
{
    putFloat(entry(archive, slot), offset, v);
}

float ArchiveFileEdit::getFloat(int archive, int slot, int offset) const
{
    float v = 0;
    std::memcpy(&v, m_areas[size_t(archive)][slot - 1].constData() + offset, 4);
    return v;
}

void ArchiveFileEdit::setByte(int archive, int slot, int offset, quint8 b)
{
    entry(archive, slot)[offset] = char(b);
}

void ArchiveFileEdit::setMissing(int archive, int slot, int offset)
{
    QByteArray &r = entry(archive, slot);
    // Read lowest byte first this is 0x7FFFFFFF, a NaN, so compare it with isnan and not with ==.
    r[offset] = char(0xFF);
    r[offset + 1] = char(0xFF);
    r[offset + 2] = char(0xFF);
    r[offset + 3] = char(0x7F);
}

void ArchiveFileEdit::dropNewest(int archive, int n)
{
    QList<QByteArray> &l = m_areas[size_t(archive)];
    // The newest entries are at the front; an n above the count empties the archive.
    l.remove(0, qMin<qsizetype>(n, l.size()));
}

void ArchiveFileEdit::removeSlots(int archive, QList<int> which)
{
    // Highest slot first, so a removal does not renumber those still to come: for 2 and 5, slot 5
    // goes before 2. A slot may be listed just once, or its neighbour goes too. Slots out of range
    // are passed over.
    std::sort(which.begin(), which.end(), std::greater<int>());
    QList<QByteArray> &l = m_areas[size_t(archive)];
    for (int s : which)
        if (s >= 1 && s <= l.size())
            l.remove(s - 1);
}

void ArchiveFileEdit::dropConfig()
{
    // bytes() sees the empty block and puts the first record at 256.
    m_config.clear();
}

void ArchiveFileEdit::setFormula(int system, quint8 code)
{
    // One byte per heat system, 0 to 3, at header offsets 12 to 15.
    m_header[12 + system] = char(code);
}

} // namespace emu
