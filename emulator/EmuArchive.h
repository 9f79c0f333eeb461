#pragma once
// Archives of the emulated QX-7M: hourly (0), daily (1), monthly (2), yearly (3)
// and events (4), with deterministic content from the seed.
//
// A record is 512 bytes: a 36-byte head (day, month, year - 2000, hour, minute,
// second, then values) and four 119-byte heat-system blocks of 32-bit floats. An
// event is 8 bytes (day, month, year - 2000, hour, minute, second, code, value).
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QtGlobal>
#include <array>
#include <functional>
#include <optional>

namespace emu {

inline constexpr int RecordSize = 512;
inline constexpr int RecordHeadSize = 36;
inline constexpr int SystemBlockSize = 119;
inline constexpr int EventSize = 8;
inline constexpr int ArchiveCount = 5;

struct ArchiveState
{
    quint8 flags = 0;     // 0x20 holds data, 0x80 wrapped
    quint16 newest = 0;   // index of the newest entry
    quint16 top = 0;      // highest index in use (count - 1 once wrapped)
};

class ArchiveStore
{
public:
    // count: entries per archive (hourly, daily, monthly, yearly, events) ending at
    // newestTime (the hourly archive's newest record).
    ArchiveStore(quint32 seed, const QDateTime &newestTime);

    // Applied by every store made after this call, once its defaults are set (the
    // command line's archive options).
    static void setStartLayout(std::function<void(ArchiveStore &)> layout);

    // Layout: entries, wrapping and which entries are missing.
    void setArchive(int archive, int count, bool wrapped = false, int newest = -1);
    // Indexes the archive has room for (takes effect at the next setArchive).
    void setCapacity(int archive, int capacity);
    int capacity(int archive) const;
    // An entry the meter reports as absent (status 0xFE).
    void setMissing(int archive, int index, bool missing = true);
    ArchiveState state(int archive) const;
    int count(int archive) const;

    // Entry at the meter's index (512-byte record or 8-byte event); nothing when the
    // index holds no entry. In a wrapped event archive the rest of the block being
    // overwritten reads as erased flash (0xFF bytes).
    std::optional<QByteArray> entry(int archive, int index) const;
    // The entries in the order a whole read stores them: from the newest index down,
    // round the ring, count entries (absent ones left out).
    QList<QByteArray> entriesNewestFirst(int archive) const;
    // Index of the first entry on or after the date (records) or on that day
    // (events); nothing when none.
    std::optional<int> findByDate(int archive, const QDate &date) const;

    // Index of the oldest entry (where a wrapped archive goes on after its newest;
    // a wrapped event archive at the start of the next block of 32).
    int oldestIndex(int archive) const;
    // Order of an index among the entries: 0 for the oldest.
    std::optional<int> ageOf(int archive, int index) const;
    QDateTime timeOfAge(int archive, int age) const;

private:
    quint32 m_seed;
    QDateTime m_newest;
    struct Layout { int count = 0; bool wrapped = false; int newest = 0; int capacity = 0; };
    std::array<Layout, ArchiveCount> m_layout{};
    std::array<int, ArchiveCount> m_capacity{};
    std::array<QSet<int>, ArchiveCount> m_missing{};
};

} // namespace emu
