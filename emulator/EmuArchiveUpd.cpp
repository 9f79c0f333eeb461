// Copies of QX-7M archives in the data-transfer device, and the command-line options
// that put them there:
//
//   meter-emulator --model upd --capacity 8 --upd-copy 2,5,6:12345678:1 --hourly 520
//   meter-emulator --model upd --upd-copy 3:87654321:7:3 --upd-damaged-head 4 --upd-state 1:0x7f
//   meter-emulator --flash-fault 17      (a QX-7M whose flash page 17 reads back wrong)
#include "emulator/EmuArchiveUpd.h"

#include "common/Bcd.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuCli.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

// Head of the copy (page 0 of each of its sectors).
enum HeadField : int {
    HeadMarks = 0,      // 0xA5 four times
    HeadNumber = 4,     // packed BCD, least significant pair first
    HeadMark = 8,       // 0x5A: a QX-7M archive
    HeadDate = 9,       // day, month, year, packed BCD
    HeadModel = 12,     // model code
    HeadTime = 13,      // hour, minute, second, packed BCD
    HeadVersion = 36,   // five characters
    HeadModelChar = 41,
    // Five descriptors of 24 bytes fill 68..187, so the formula codes start right behind them at
    // 188; their four bytes end at 191, where the sector list begins. A sixth descriptor would run
    // into both.
    HeadArchives = 68,  // 24-byte descriptor per archive: flags, ..., count at 16
    HeadFormulas = 188,
    HeadList = 192,     // eight sector numbers, 0xFF after the last
};
constexpr int DescriptorSize = 24;
constexpr int DescriptorCount = 16;
// A page of 528 bytes less two 8-byte page headers leaves 512, which is 64 events of 8 bytes, 32
// in each half.
constexpr int EventsPerPage = 64;

// Goes in at offset 0 and again at 264, so each half of a page has its own 8 bytes. The page must
// already reach at + 8, since nothing here grows it.
void pageHeader(QByteArray &page, int at, int linearPage)
{
    // what the device keeps in a page header is its own; the program passes over it
    const char h[8] = {'U', 'P', char(linearPage), char(linearPage >> 8), 0, 0, 0, 0};
    std::memcpy(page.data() + at, h, 8);
}

void putBcd3(QByteArray &b, int at, int x, int y, int z)
{
    b[at] = char(common::toBcd(x));
    b[at + 1] = char(common::toBcd(y));
    b[at + 2] = char(common::toBcd(z));
}

} // namespace

// The 512-byte record is split so that no field crosses the second page header. The first half
// takes 8 + 24 + 4 * 58 = 264 bytes, the second 8 + 12 + 4 * 61 = 264. The lengths are fixed and
// unchecked, so the caller must pass a full record.
QByteArray updRecordPage(const QByteArray &record, int linearPage)
{
    QByteArray page(UpdPageSize, char(0xFF));
    const char *r = record.constData();
    char *p = page.data();
    pageHeader(page, 0, linearPage);
    std::memcpy(p + 8, r, 24);                       // head bytes 0..23
    for (int k = 0; k < 4; ++k)                      // blocks' bytes 61..118
        std::memcpy(p + 32 + 58 * k, r + RecordHeadSize + SystemBlockSize * k + 61, 58);
    pageHeader(page, 264, linearPage);
    std::memcpy(p + 272, r + 24, 12);                // head bytes 24..35
    for (int k = 0; k < 4; ++k)                      // blocks' bytes 0..60
        std::memcpy(p + 284 + 61 * k, r + RecordHeadSize + SystemBlockSize * k, 61);
    return page;
}

// Events past the 64th are ignored, so the caller has to cut the list into groups first. Slots
// without an event keep the 0xFF fill.
QByteArray updEventPage(const QList<QByteArray> &events, int linearPage)
{
    QByteArray page(UpdPageSize, char(0xFF));
    pageHeader(page, 0, linearPage);
    pageHeader(page, 264, linearPage);
    for (int j = 0; j < events.size() && j < EventsPerPage; ++j) {
        // Event 31 ends at byte 263, just before the second page header; event 32 starts behind it
        // at 272, and event 63 ends at 527, the last byte of the page.
        const int at = j < 32 ? 8 + EventSize * j : 272 + EventSize * (j - 32);
        std::memcpy(page.data() + at, events[j].constData(), EventSize);
    }
    return page;
}

// The copied options are forced to the QX-7M model and lose their prepare hook, so the source's
// contents come only from its other options and the layout. An empty layout leaves the archives as
// the Device constructor made them.
std::unique_ptr<Device> copySource(const UpdCopy &copy)
{
    Options o = copy.meter;
    o.model = Model::QX7M;
    o.prepare = {};
    auto d = std::make_unique<Device>(o);
    if (copy.layout)
        copy.layout(d->archives());
    return d;
}

// Builds the head in memory while the entries go to the data pages, and writes it last, because
// the flags and counts in its descriptors are known only after each archive has been walked.
void writeUpdCopy(Device &upd, const UpdCopy &copy)
{
    const std::unique_ptr<Device> src = copySource(copy);
    const QDateTime at = copy.copiedAt.isValid() ? copy.copiedAt : src->clock();
    ArchiveStore &store = src->archives();

    QByteArray head(UpdPageSize, '\0');
    if (!copy.damagedHead)
        head.replace(HeadMarks, 4, QByteArray(4, char(0xA5)));
    head.replace(HeadNumber, 4, QByteArray(reinterpret_cast<const char *>(src->address().data()), 4));
    head[HeadMark] = char(copy.mark);
    putBcd3(head, HeadDate, at.date().day(), at.date().month(), at.date().year() % 100);
    head[HeadModel] = char(copy.modelCode);
    putBcd3(head, HeadTime, at.time().hour(), at.time().minute(), at.time().second());
    // Cutting and padding to exactly five bytes matters: replacing five bytes with fewer would
    // shift every later field of the head.
    head.replace(HeadVersion, 5, src->version().left(5).leftJustified(5, '\0'));
    head[HeadModelChar] = src->options().modelChar;
    for (int k = 0; k < 4; ++k)
        head[HeadFormulas + k] = char(src->formulaCode(k));
    // Sectors 2, 5 and 6 give the list 02 05 06 FF FF FF FF FF. Entries after the eighth sector
    // are not listed, and put() does not write to them either.
    head.replace(HeadList, 8, QByteArray(8, char(0xFF)));
    for (int i = 0; i < copy.sectors.size() && i < 8; ++i)
        head[HeadList + i] = char(copy.sectors[i]);

    // the entries, oldest first, on the copy's linear pages
    int linear = 0;
    // Maps the running linear page to a sector and page, leaving page 0 free for the head. Linear
    // page 254 is page 255 of the first sector, 255 is page 1 of the second, and 300 is page 46 of
    // the second. A page that falls beyond the listed sectors is not written.
    auto put = [&](const QByteArray &page) {
        const int slot = linear / UpdDataPages;
        if (slot < copy.sectors.size() && slot < 8)
            upd.setUpdPage(copy.sectors[slot], linear % UpdDataPages + 1, page);
        ++linear;
    };
    // The linear page number runs on from one archive to the next without a gap, so an archive's
    // start follows from the counts before it: with 520 hourly records on pages 0..519, the daily
    // ones begin at page 520.
    for (int a = 0; a < ArchiveCount; ++a) {
        QList<QByteArray> entries = store.entriesNewestFirst(a);
        std::reverse(entries.begin(), entries.end());
        const int d = HeadArchives + DescriptorSize * a;
        quint8 flags = 0;
        // Bit 0x20 marks an archive that has entries, and only bit 0x80 is taken over from the
        // store: stored flags 0x83 become 0xA0. An empty archive gets 0.
        if (!entries.isEmpty())
            flags = quint8(0x20 | (store.state(a).flags & 0x80));
        head[d] = char(flags);
        const quint32 n = quint32(entries.size());
        // The count is stored least significant byte first: 520 becomes 08 02 00 00.
        for (int i = 0; i < 4; ++i)
            head[d + DescriptorCount + i] = char(n >> (8 * i));
        if (a < 4) {
            for (const QByteArray &r : std::as_const(entries))
                put(updRecordPage(r, linear));
        } else {
            // The last group may be short: 100 events take one page of 64 and one of 36.
            for (int i = 0; i < entries.size(); i += EventsPerPage)
                put(updEventPage(entries.mid(i, EventsPerPage), linear));
        }
    }
    // Every sector of the copy gets the same head. The state byte of sector s lies at 4 + s, and
    // the limit of 252 keeps that index within 256 bytes.
    for (int s : copy.sectors) {
        upd.setUpdPage(s, 0, head);
        if (s >= 0 && s < 252)
            upd.updMemory()[4 + s] = char(copy.state);
    }
}

// Replaces only page 0 and the state byte; data pages written earlier stay, so a copy can be
// damaged after it has been made.
void damageUpdHead(Device &upd, int sector, quint8 state)
{
    QByteArray head(UpdPageSize, '\0');
    // Bytes 0 and 2 still equal 0xA5, so a reader that checks only the first mark would not notice
    // the damage.
    head.replace(HeadMarks, 4, QByteArray::fromHex("a55aa5ff"));
    upd.setUpdPage(sector, 0, head);
    if (sector >= 0 && sector < 252)
        upd.updMemory()[4 + sector] = char(state);
}

// ---- command line ------------------------------------------------------------------

namespace {

// On failure v is overwritten too, so callers must go by the result. A minus sign is accepted in
// decimal, which is why each caller checks the range itself.
bool toNumber(const QString &text, int &v)
{
    bool ok = false;
    const QString t = text.trimmed();
    v = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toInt(&ok, 16) : t.toInt(&ok, 10);
    return ok;
}

void addUpdOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("upd-copy"),
                      QStringLiteral("Data-transfer device: a copy of a QX-7M's archives in the sectors given, "
                                     "SECTORS:NUMBER[:SEED[:CODE]], e.g. 2,5,6:12345678:1 (archives as --hourly etc.)."),
                      QStringLiteral("copy")});
    parser.addOption({QStringLiteral("upd-damaged-head"),
                      QStringLiteral("Data-transfer device: sectors whose head lacks the 0xA5 marks, e.g. 4,7."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("upd-state"),
                      QStringLiteral("Data-transfer device: state bytes of sectors, e.g. 3:0x12,1:0x7f."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("flash-fault"),
                      QStringLiteral("QX-7M: the flash page whose read-back differs from what was programmed."),
                      QStringLiteral("n")});
}

// No device is touched here: the sector options are parsed into lists, and a prepare hook carries
// them to the device later. The first bad value ends the parsing with error set.
bool applyUpdOptions(const QCommandLineParser &parser, CliConfig &config, QString &error)
{
    Options &o = config.options;
    if (parser.isSet(QStringLiteral("flash-fault"))) {
        int page = -1;
        if (!toNumber(parser.value(QStringLiteral("flash-fault")), page) || page < 0) {
            error = QStringLiteral("--flash-fault: expected a page number");
            return false;
        }
        o.flashFaultPage = page;
    }

    QList<UpdCopy> copies;
    for (const QString &copy : parser.values(QStringLiteral("upd-copy"))) {
        const QStringList f = copy.split(QLatin1Char(':'));
        UpdCopy c;
        // A fresh UpdCopy already lists sector 0, which would otherwise come before the sectors
        // given.
        c.sectors.clear();
        bool good = f.size() >= 2 && f.size() <= 4;
        for (const QString &s : good ? f[0].split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList()) {
            int n = -1;
            good = good && toNumber(s, n) && n >= 0 && n < 64;
            c.sectors << n;
        }
        good = good && !c.sectors.isEmpty() && c.sectors.size() <= 8;
        // The second field is read only while good holds, since a text without a colon has no
        // f[1].
        const auto number = good ? common::numberToBcd4(f[1]) : std::nullopt;
        good = good && number.has_value();
        // The seed defaults to the one already in the options, so --seed applies to copies that
        // name none.
        int seed = int(o.seed), code = 7;
        if (good && f.size() >= 3)
            good = toNumber(f[2], seed) && seed >= 0;
        if (good && f.size() >= 4)
            good = toNumber(f[3], code) && code >= 0 && code <= 255;
        if (!good) {
            error = QStringLiteral("--upd-copy: expected SECTORS:NUMBER[:SEED[:CODE]], not %1").arg(copy);
            return false;
        }
        c.meter.number = f[1].trimmed();
        c.meter.seed = quint32(seed);
        c.meter.clockStart = o.clockStart;
        c.modelCode = quint8(code);
        copies << c;
    }
    QList<int> damaged;
    for (const QString &s : parser.value(QStringLiteral("upd-damaged-head")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        int n = -1;
        if (!toNumber(s, n) || n < 0 || n >= 64) {
            error = QStringLiteral("--upd-damaged-head: expected sector numbers, not %1").arg(s);
            return false;
        }
        damaged << n;
    }
    QList<QPair<int, int>> states;
    for (const QString &s : parser.value(QStringLiteral("upd-state")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList p = s.split(QLatin1Char(':'));
        int n = -1, v = -1;
        // The size test has to come first: without a colon there is no p[1] to read.
        if (p.size() != 2 || !toNumber(p[0], n) || !toNumber(p[1], v) || n < 0 || n >= 64 || v < 0 || v > 255) {
            error = QStringLiteral("--upd-state: expected sector:byte, not %1").arg(s);
            return false;
        }
        states.append({n, v});
    }
    if (copies.isEmpty() && damaged.isEmpty() && states.isEmpty())
        return true;

    // The hook set earlier is kept and called first, so several users of prepare can be chained.
    // The lists are captured by value because the lambda outlives this function.
    const std::function<void(Device &)> before = o.prepare;
    o.prepare = [before, copies, damaged, states](Device &d) {
        if (before)
            before(d);
        if (d.model() != Model::UPD)
            return;
        // The order decides who wins on a shared sector: damage overwrites the head and state of a
        // copy, and an explicit --upd-state overrides both.
        for (const UpdCopy &c : copies)
            writeUpdCopy(d, c);
        for (int s : damaged)
            damageUpdHead(d, s);
        for (const auto &[s, v] : states)
            d.updMemory()[4 + s] = char(v);
    };
    return true;
}

// Exists only for its constructor, which registers the options during static initialization,
// before main() can parse the command line.
struct UpdCliRegistrar
{
    UpdCliRegistrar() { addCliExtension({addUpdOptions, applyUpdOptions}); }
};
const UpdCliRegistrar updCliRegistrar;

} // namespace

} // namespace emu
