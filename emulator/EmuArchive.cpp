/*
 * Computes archive entries on demand instead of storing them: a store keeps the layout of each
 * ring, the indexes marked absent and the seed. A read goes from index to age (ageOf), from age to
 * time (timeOfAge), and entry() then fills the bytes from seed, archive and age, so the same seed
 * and layout give the same bytes. setArchive copies the capacity into the layout, so setCapacity
 * has to come before it.
 */
#include "emulator/EmuArchive.h"

#include "emulator/EmuSeed.h"

#include <cstring>

namespace emu {

namespace {

// Capacity of each archive in the meter (indexes 0..capacity - 1).
constexpr int Capacity[ArchiveCount] = {1536, 384, 64, 16, 2048};

// Time of the entry that lies `steps` entries before the newest one; 0 steps is the newest entry
// itself.
QDateTime stepBack(int archive, const QDateTime &newest, int steps)
{
    switch (archive) {
    case 0: return newest.addSecs(-3600LL * steps);
    // a daily record closes its day and carries 23:59 of it
    case 1: return QDateTime(newest.date().addDays(-1 - steps), QTime(23, 59));
    // Months are counted from the first of the month, so a newest time of 31 March with 1 step
    // gives 1 February 00:00 less nothing for the shorter month: the day stays 1.
    case 2: {
        const QDate d(newest.date().year(), newest.date().month(), 1);
        return QDateTime(d.addMonths(-steps), QTime(0, 0));
    }
    case 3: return QDateTime(QDate(newest.date().year() - steps, 1, 1), QTime(0, 0));
    // Events lie 5 hours apart, the newest 17 minutes before the newest time: with 12:00, they
    // fall at 11:43, 06:43 and so on.
    default: return newest.addSecs(-5LL * 3600 * steps - 17LL * 60);
    }
}

void putTime(QByteArray &b, int at, const QDateTime &t)
{
    b[at + 0] = char(t.date().day());
    b[at + 1] = char(t.date().month());
    b[at + 2] = char(t.date().year() - 2000);
    b[at + 3] = char(t.time().hour());
    b[at + 4] = char(t.time().minute());
    b[at + 5] = char(t.time().second());
}

std::function<void(ArchiveStore &)> &startLayout()
{
    // A local static is built at the first call, so a layout can be set even while other static
    // objects are still being constructed.
    static std::function<void(ArchiveStore &)> layout;
    return layout;
}

} // namespace

ArchiveStore::ArchiveStore(quint32 seed, const QDateTime &newestTime) : m_seed(seed), m_newest(newestTime)
{
    // Capacities first: setArchive below limits the counts by them.
    for (int a = 0; a < ArchiveCount; ++a)
        m_capacity[size_t(a)] = Capacity[a];
    const int counts[ArchiveCount] = {48, 10, 3, 1, 20};
    for (int a = 0; a < ArchiveCount; ++a)
        setArchive(a, counts[a]);
    // Runs last so that it can override the default counts.
    if (startLayout())
        startLayout()(*this);
}

void ArchiveStore::setStartLayout(std::function<void(ArchiveStore &)> layout)
{
    startLayout() = std::move(layout);
}

// A wrapped archive is full, so count is ignored; an unwrapped one fills indexes 0 to count - 1.
// An empty one gets newest -1, which state() does not pass on because it returns early for a count
// of 0.
void ArchiveStore::setArchive(int archive, int count, bool wrapped, int newest)
{
    if (archive < 0 || archive >= ArchiveCount)
        return;
    Layout &l = m_layout[size_t(archive)];
    l.capacity = m_capacity[size_t(archive)];
    l.wrapped = wrapped;
    if (wrapped) {
        l.count = l.capacity;
        // Without a usable newest index it lies a third in: 1536 / 3 = 512 for the hourly archive.
        l.newest = (newest >= 0 && newest < l.capacity) ? newest : l.capacity / 3;
    } else {
        l.count = qBound(0, count, l.capacity);
        l.newest = l.count - 1;
    }
}

ArchiveState ArchiveStore::state(int archive) const
{
    ArchiveState s;
    if (archive < 0 || archive >= ArchiveCount)
        return s;
    const Layout &l = m_layout[size_t(archive)];
    if (l.count == 0)
        return s;
    s.flags = 0x20 | (l.wrapped ? 0x80 : 0x00);
    s.newest = quint16(l.newest);
    s.top = quint16(l.wrapped ? l.capacity - 1 : l.count - 1);
    return s;
}

void ArchiveStore::setCapacity(int archive, int capacity)
{
    // Indexes are reported in 16 bits, so 0x10000 entries, with 65535 as the highest index, is the
    // limit.
    if (archive >= 0 && archive < ArchiveCount && capacity > 0 && capacity <= 0x10000)
        m_capacity[size_t(archive)] = capacity;
}

int ArchiveStore::capacity(int archive) const
{
    return (archive >= 0 && archive < ArchiveCount) ? m_capacity[size_t(archive)] : 0;
}

void ArchiveStore::setMissing(int archive, int index, bool missing)
{
    if (archive < 0 || archive >= ArchiveCount)
        return;
    // The marks are kept apart from the layout, so they survive a later setArchive.
    if (missing)
        m_missing[size_t(archive)].insert(index);
    else
        m_missing[size_t(archive)].remove(index);
}

QList<QByteArray> ArchiveStore::entriesNewestFirst(int archive) const
{
    QList<QByteArray> out;
    const ArchiveState s = state(archive);
    if (!(s.flags & 0x20))
        return out;
    const int n = (s.flags & 0x80) ? s.top + 1 : s.newest + 1;
    // Steps down and wraps from 0 to the end: newest 2 in a ring of 5 gives 2, 1, 0, 4, 3.
    for (int i = 0, w = s.newest; i < n; ++i, w = w == 0 ? n - 1 : w - 1)
        if (const auto e = entry(archive, w))
            out << *e;
    return out;
}

int ArchiveStore::count(int archive) const
{
    return (archive >= 0 && archive < ArchiveCount) ? m_layout[size_t(archive)].count : 0;
}

// Example for wrapped events: newest 682 gives (682 + 31) & 0xFFE0 = 704, so 683 to 703 are the
// erased rest of the block. For a wrapped hourly archive with newest 512 it is 513.
int ArchiveStore::oldestIndex(int archive) const
{
    if (archive < 0 || archive >= ArchiveCount)
        return 0;
    const Layout &l = m_layout[size_t(archive)];
    if (!l.wrapped || l.capacity == 0)
        return 0;
    // events are overwritten in blocks of 32
    const int oldest = archive == 4 ? (l.newest + 31) & 0xFFE0 : l.newest + 1;
    return oldest >= l.capacity ? 0 : oldest;
}

std::optional<int> ArchiveStore::ageOf(int archive, int index) const
{
    if (archive < 0 || archive >= ArchiveCount)
        return std::nullopt;
    const Layout &l = m_layout[size_t(archive)];
    if (index < 0 || index >= l.capacity || l.count == 0)
        return std::nullopt;
    if (!l.wrapped)
        return index < l.count ? std::optional<int>(index) : std::nullopt;
    const int oldest = oldestIndex(archive);
    if (archive == 4 && oldest != (l.newest + 1) % l.capacity) {
        // The block being overwritten holds no events beyond the newest.
        const bool inGap = oldest > l.newest ? (index > l.newest && index < oldest)
                                             : (index > l.newest || index < oldest);
        if (inGap)
            return std::nullopt;
    }
    // Distance from the oldest round the ring: with capacity 1536 and oldest 513, index 513 has
    // age 0, index 0 has 1023 and index 512 has 1535.
    return (index - oldest + l.capacity) % l.capacity;
}

QDateTime ArchiveStore::timeOfAge(int archive, int age) const
{
    const Layout &l = m_layout[size_t(archive)];
    int entries = l.count;
    if (archive == 4 && l.wrapped) {
        const int oldest = oldestIndex(archive);
        // The erased gap does not count as entries: newest 682 and oldest 704 of 2048 leave 2027,
        // so the newest, of age 2026, is 0 steps back.
        entries = (l.newest - oldest + l.capacity) % l.capacity + 1;
    }
    return stepBack(archive, m_newest, entries - 1 - age);
}

std::optional<QByteArray> ArchiveStore::entry(int archive, int index) const
{
    if (archive < 0 || archive >= ArchiveCount || m_missing[size_t(archive)].contains(index))
        return std::nullopt;
    const auto age = ageOf(archive, index);
    if (!age) {
        const Layout &l = m_layout[size_t(archive)];
        if (archive == 4 && l.wrapped && index >= 0 && index < l.capacity)
            return QByteArray(EventSize, char(0xFF)); // erased part of the block
        return std::nullopt;
    }
    const QDateTime t = timeOfAge(archive, *age);
    if (archive == 4) {
        QByteArray e(EventSize, '\0');
        putTime(e, 0, t);
        e[6] = char(1 + mix(m_seed, 0x70000000u + quint32(*age)) % 12);
        e[7] = char(mix(m_seed, 0x71000000u + quint32(*age)) & 0xFF);
        return e;
    }
    QByteArray r(RecordSize, '\0');
    putTime(r, 0, t);
    // Fills the head first; the two floats below then overwrite their four bytes each. Ages stay
    // below 65536, so archive, age and byte number do not overlap in the mixed value: archive 1,
    // age 2, byte 6 gives 0x01000206.
    for (int i = 6; i < RecordHeadSize; ++i)
        r[i] = char(mix(m_seed, quint32(archive) << 24 | quint32(*age) << 8 | quint32(i)) & 0xFF);
    // tатм and the running Tu (hours) are floats like the blocks' values
    const float tatm = 15.0f + float(*age % 10);
    const float tu = float(archive + 1) * 10.0f + float(*age) * 0.5f;
    std::memcpy(r.data() + 6, &tatm, 4);
    std::memcpy(r.data() + 24, &tu, 4);
    for (int k = 0; k < 4; ++k) {
        const int base = RecordHeadSize + SystemBlockSize * k;
        for (int f = 0; f + 4 <= SystemBlockSize; f += 4) {
            // The value tells where it came from: daily archive, age 9, system 2, offset 8 gives
            // 2000 + 9 + 0.5 + 0.008. The last three bytes of a 119-byte block hold no whole float
            // and stay 0.
            const float v = float(archive + 1) * 1000.0f + float(*age) + float(k) * 0.25f + float(f) / 1000.0f;
            std::memcpy(r.data() + base + f, &v, 4);
        }
    }
    return r;
}

std::optional<int> ArchiveStore::findByDate(int archive, const QDate &date) const
{
    if (archive < 0 || archive >= ArchiveCount || !date.isValid())
        return std::nullopt;
    const Layout &l = m_layout[size_t(archive)];
    // Walk from the oldest entry to the newest.
    std::optional<int> best;
    int bestAge = 0;
    // Index order is not age order once the ring has wrapped, so all indexes are tried and the
    // lowest matching age wins. Absent marks are not looked at here, so entry() may return nothing
    // for the index found.
    for (int index = 0; index < l.capacity; ++index) {
        const auto age = ageOf(archive, index);
        if (!age)
            continue;
        if (timeOfAge(archive, *age).date() >= date && (!best || *age < bestAge)) {
            best = index;
            bestAge = *age;
        }
    }
    return best;
}

} // namespace emu
