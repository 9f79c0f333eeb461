#pragma once
// A database whose event table, made by the import of an archive file, holds a
// chosen list of events: on 04.03.2016 code 122 for three objects (a closed pair, an
// end without a begin, a begin without an end), code 10 for nine objects, a code
// outside the description table, and one event of 03.03.2016 outside the period.
#include "emulator/EmuArchiveCases.h"
#include "service/reports/Report_EvGraph.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"

#include <QSqlQuery>

namespace reptest {

inline const QDate EvDay(2016, 3, 4);

struct EvSpec
{
    QTime time;
    int code;     // with the begin flag 128
    int object;
    QDate date = EvDay;
};

// Chronological: oldest first.
inline QList<EvSpec> evSpecs()
{
    QList<EvSpec> e;
    e << EvSpec{QTime(12, 0), 128 + 122, 5, QDate(2016, 3, 3)};   // outside the period
    e << EvSpec{QTime(1, 0), 128 + 122, 0} << EvSpec{QTime(3, 0), 122, 0};
    for (int k = 0; k < 9; ++k)
        e << EvSpec{QTime(2 + k, 0), 128 + 10, k} << EvSpec{QTime(2 + k, 30), 10, k};
    e << EvSpec{QTime(5, 0), 122, 1};            // an end whose begin is not in the period
    e << EvSpec{QTime(6, 0), 128 + 1, 0};        // a code the table does not know
    e << EvSpec{QTime(20, 0), 128 + 122, 2};     // still active at the end
    return e;
}

// The archive file of the emulated meter with exactly these events, newest first.
inline QByteArray evFile(const QList<EvSpec> &specs)
{
    emu::Device d(options());
    d.archives().setArchive(4, int(specs.size()));
    emu::ArchiveFileEdit edit(golden(d));
    for (int i = 0; i < specs.size(); ++i) {
        const EvSpec &s = specs[specs.size() - 1 - i];
        const int slot = i + 1;
        edit.setTime(4, slot, QDateTime(s.date, s.time));
        edit.entry(4, slot)[6] = char(s.object);   // the file's object byte, then the code byte
        edit.entry(4, slot)[7] = char(s.code);
    }
    return edit.bytes();
}

// One stored event row, straight from the table.
struct StoredEv
{
    QDateTime at;
    int code;
    int object;
};
inline QList<StoredEv> storedEvents(TDM_ &dm, const QString &key = QStringLiteral("345678"))
{
    QList<StoredEv> out;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT \"Дата\",\"Время\",\"Код_события\",\"Номер_объекта\" FROM %1 ORDER BY \"Код\"")
                              .arg(dm.Quote(QStringLiteral("События") + key)));
    while (q.next()) {
        const QDate d = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
        const QTime t = QTime::fromString(q.value(1).toString(), QStringLiteral("H:mm:ss"));
        out << StoredEv{QDateTime(d, t), q.value(2).toInt(), q.value(3).toInt()};
    }
    return out;
}

inline void evSetUp(TestHost &host, const QDate &a = EvDay, const QDate &b = EvDay)
{
    host.settings.Kind = Report_::TReportKind::Events;
    GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
    host.settings.Key = QStringLiteral("345678");
    host.settings.PeriodBeg = a;
    host.settings.PeriodEnd = b;
}

// Slot of a moment in a span cut into 1024 slots (nearest slot, kept inside).
inline int evSlot(const QDateTime &t, const QDateTime &begin, const QDateTime &end)
{
    const double span = double(begin.msecsTo(end));
    const double s = std::nearbyint(double(begin.msecsTo(t)) / (span / 1024.0));
    return int(std::clamp(s, 0.0, 1023.0));
}

} // namespace reptest
