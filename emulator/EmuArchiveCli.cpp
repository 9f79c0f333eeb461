// Command-line options of meter-emulator for the QX-7M's archives: how many entries
// each archive holds, which have wrapped and which entries the meter reports absent.
//
//   meter-emulator --hourly 8760 --daily 365 --events 1000 --wrapped events
//   meter-emulator --monthly 0 --absent yearly:0 --seed 7
#include "emulator/EmuArchive.h"
#include "emulator/EmuCli.h"

#include <QList>
#include <QPair>

namespace emu {

namespace {

// The position is the archive's number in ArchiveStore; the text serves both as option name and as
// archive name inside the lists.
const char *const ArchiveOptionNames[ArchiveCount] = {"hourly", "daily", "monthly", "yearly", "events"};

// "hourly" ... "events" or 0..4; -1 for another text.
int archiveOf(const QString &text)
{
    // Spaces and case don't matter: " Events" and "4" both give 4.
    const QString t = text.trimmed().toLower();
    for (int a = 0; a < ArchiveCount; ++a)
        if (t == QLatin1String(ArchiveOptionNames[a]) || t == QString::number(a))
            return a;
    return -1;
}

void addArchiveOptions(QCommandLineParser &parser)
{
    for (int a = 0; a < ArchiveCount; ++a) {
        const QString name = QString::fromLatin1(ArchiveOptionNames[a]);
        parser.addOption({name,
                          QStringLiteral("Entries of the %1 archive (0: it holds no data); of a wrapped one, its room.")
                              .arg(name),
                          QStringLiteral("n")});
    }
    parser.addOption({QStringLiteral("wrapped"),
                      QStringLiteral("Archives that have wrapped, e.g. hourly,events (full; newest a third in)."),
                      QStringLiteral("list")});
    parser.addOption({QStringLiteral("absent"),
                      QStringLiteral("Entries the meter reports absent (0xFE), e.g. yearly:0,hourly:5."),
                      QStringLiteral("list")});
}

// Checks the options completely before it sets a start layout, so a wrong value returns false with
// a message and leaves the earlier layout in place.
bool applyArchiveOptions(const QCommandLineParser &parser, CliConfig &, QString &error)
{
    struct Layout
    {
        // -1 stands for an option not given, since 0 is a valid request for an empty archive.
        int count[ArchiveCount] = {-1, -1, -1, -1, -1};
        bool wrapped[ArchiveCount] = {};
        QList<QPair<int, int>> absent;
    } layout;
    bool any = false;

    for (int a = 0; a < ArchiveCount; ++a) {
        const QString name = QString::fromLatin1(ArchiveOptionNames[a]);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const int n = parser.value(name).trimmed().toInt(&ok);
        // The upper limit is the largest room setCapacity takes.
        if (!ok || n < 0 || n > 0x10000) {
            error = QStringLiteral("--%1: expected 0 to 65536 entries").arg(name);
            return false;
        }
        layout.count[a] = n;
        any = true;
    }
    if (parser.isSet(QStringLiteral("wrapped"))) {
        for (const QString &part : parser.value(QStringLiteral("wrapped")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int a = archiveOf(part);
            if (a < 0) {
                error = QStringLiteral("--wrapped: unknown archive %1").arg(part);
                return false;
            }
            layout.wrapped[a] = true;
        }
        any = true;
    }
    if (parser.isSet(QStringLiteral("absent"))) {
        for (const QString &part : parser.value(QStringLiteral("absent")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList ai = part.split(QLatin1Char(':'));
            bool ok = false;
            // "yearly:0" gives archive 3 and index 0. With no colon or more than one, the archive
            // stays -1 and the part is refused below.
            const int a = ai.size() == 2 ? archiveOf(ai[0]) : -1;
            const int index = ai.size() == 2 ? ai[1].trimmed().toInt(&ok) : -1;
            if (a < 0 || !ok || index < 0 || index > 0xFFFF) {
                error = QStringLiteral("--absent: expected archive:index, not %1").arg(part);
                return false;
            }
            layout.absent.append({a, index});
        }
        any = true;
    }
    // Without these options the stores keep their default counts.
    if (!any)
        return true;

    // The lambda holds its own copy of the options, as it runs later, in the constructor of each
    // store made from then on. Stores that already exist don't change.
    ArchiveStore::setStartLayout([layout](ArchiveStore &s) {
        for (int a = 0; a < ArchiveCount; ++a) {
            const int n = layout.count[a];
            // A count of 0 wins over --wrapped for the same archive.
            if (n == 0) {
                s.setArchive(a, 0);
                continue;
            }
            // The room has to be set before setArchive, which copies it. 8760 hourly entries
            // exceed the default 1536, so the room grows; 1000 wrapped events shrink it from 2048
            // to 1000, with the newest at 333.
            if (n > 0 && (layout.wrapped[a] || n > s.capacity(a)))
                s.setCapacity(a, n);
            // Wrapped without a number keeps the default room, and the count passed is ignored. An
            // archive with neither option is left alone.
            if (n > 0 || layout.wrapped[a])
                s.setArchive(a, n > 0 ? n : s.count(a), layout.wrapped[a]);
        }
        for (const auto &[a, index] : layout.absent)
            s.setMissing(a, index);
    });
    return true;
}

struct ArchiveCliRegistrar
{
    ArchiveCliRegistrar() { addCliExtension({addArchiveOptions, applyArchiveOptions}); }
};
// Its constructor adds the options during static initialization, before main() parses the command
// line.
const ArchiveCliRegistrar archiveCliRegistrar;

} // namespace

} // namespace emu
