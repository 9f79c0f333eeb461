/*
 * Works out which dates a report can cover and where a shift starts and ends. DateRange asks the
 * table for its span, PickPeriod keeps the pickers' dates inside such a span, and DayTimes reads
 * one day's time texts, which WholeDayShift, ShiftStartOfDay and ShiftEndOfDay turn into points.
 * Stored times are parsed in one place, ArchTimePoint, so "24:00" is moved to the next day the
 * same way for each of them.
 */
#include "service/reports/Report_Period.h"

#include "service/reports/Report_Attr.h"

#include <algorithm>

namespace Report_ {

namespace {

// An empty name stands for no table: DateRange then answers none, and DayTimes throws.
QString tableOf(TReportKind kind, int heatSystem, const QString &key)
{
    switch (kind) {
    case TReportKind::Hourly:
    case TReportKind::Daily:
    case TReportKind::Shift:
        return ArchTableName(int(HeadIndex(kind)), heatSystem, key);
    case TReportKind::Events:
        return EventTableName(key);
    }
    return QString();
}

QDate within(const QDate &d, const QDate &first, const QDate &last)
{
    // std::clamp needs its low bound not above its high one, so a last before first is raised to
    // first.
    return std::clamp(d, first, std::max(first, last));
}

} // namespace

std::optional<TDateRange> DateRange(TDM_ &dm, TReportKind kind, int heatSystem, const QString &key)
{
    const QString table = tableOf(kind, heatSystem, key);
    if (table.isEmpty())
        return std::nullopt;
    const QString date = dm.Quote(QStringLiteral("Дата"));
    try {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT MIN(%1), MAX(%1) FROM %2").arg(date, dm.Quote(table)));
        if (!q.next())
            return std::nullopt;
        TDateRange r{StoredDate(q.value(0)), StoredDate(q.value(1)), QDate()};
        if (!r.First.isValid() || !r.Last.isValid())
            return std::nullopt;
        r.LastEnd = r.Last;
        if (IsArchiveKind(kind)) {
            // The row with the highest Код may end a day later than the highest Дата: Last 05.03
            // with a final "24:00" gives LastEnd 06.03. The std::max below keeps LastEnd from
            // falling before Last when that row carries an earlier date or cannot be read as
            // later.
            QSqlQuery last = dm.Exec(QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %4 DESC LIMIT 1")
                                         .arg(date, dm.Quote(QStringLiteral("Время")), dm.Quote(table),
                                              dm.Quote(QStringLiteral("Код"))));
            if (last.next())
                if (const auto p = ArchTimePoint(StoredDate(last.value(0)), last.value(1).toString()))
                    r.LastEnd = std::max(r.Last, p->Date);
        }
        return r;
    } catch (const EDatabaseError &) {
        return std::nullopt;
    }
}

TPeriod PickPeriod(const TPeriod &shown, bool picked, const QDate &first, const QDate &last)
{
    TPeriod p{first, last};
    // Each end is moved by itself: with a range of 01.03 to 10.03, picked dates 25.02 and 05.03
    // become 01.03 and 05.03. An invalid date leaves the range's own end in place.
    if (picked && shown.Beg.isValid())
        p.Beg = within(shown.Beg, first, last);
    if (picked && shown.End.isValid())
        p.End = within(shown.End, first, last);
    return p;
}

std::optional<TShiftPoint> ArchTimePoint(const QDate &day, const QString &time)
{
    const QStringList parts = time.trimmed().split(QLatin1Char(':'));
    if (!day.isValid() || parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    // Seconds are optional, and stay 0 when the text has two parts.
    int hms[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        hms[i] = parts[i].toInt(&ok);
        if (!ok || parts[i].isEmpty() || hms[i] < 0)
            return std::nullopt;
    }
    // Only the exact end of day is moved on; "24:30" reaches QTime, which finds it invalid, and
    // gives none.
    if (hms[0] == 24 && hms[1] == 0 && hms[2] == 0)
        return TShiftPoint{day.addDays(1), QTime(0, 0)};
    const QTime t(hms[0], hms[1], hms[2]);
    if (!t.isValid())
        return std::nullopt;
    return TShiftPoint{day, t};
}

QStringList DayTimes(TDM_ &dm, TReportKind kind, int heatSystem, const QString &key, const QDate &day)
{
    const QString table = IsArchiveKind(kind) ? tableOf(kind, heatSystem, key) : QString();
    if (table.isEmpty())
        throw EDatabaseError(QStringLiteral("No archive table for the meter key \"%1\"").arg(key));
    // Sorted by Код because the times are texts: as such "10:00" would come before "2:00".
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                              .arg(dm.Quote(QStringLiteral("Время")), dm.Quote(table), dm.Quote(QStringLiteral("Дата")),
                                   dm.Quote(QStringLiteral("Код"))),
                          {day});
    QStringList times;
    while (q.next())
        times << q.value(0).toString();
    return times;
}

std::optional<TShift> WholeDayShift(const QDate &day, const QStringList &times)
{
    if (times.isEmpty())
        return std::nullopt;
    const auto beg = ArchTimePoint(day, times.first());
    const auto end = ArchTimePoint(day, times.last());
    if (!beg || !end)
        return std::nullopt;
    // A day with a single row gives a shift whose two points are equal.
    return TShift{*beg, *end};
}

std::optional<TShiftPoint> ShiftStartOfDay(const QDate &day, const QStringList &times)
{
    if (times.isEmpty())
        return TShiftPoint{day, QTime(1, 0)};
    return ArchTimePoint(day, times.first());
}

std::optional<TShiftPoint> ShiftEndOfDay(const QDate &day, const QStringList &times)
{
    if (times.isEmpty())
        return TShiftPoint{day, QTime(1, 0)};
    // With "22:00", "23:00", "24:00" the last point falls on the next day, so the answer is 23:00
    // of this one.
    const auto last = ArchTimePoint(day, times.last());
    // the day's end ("24:00") gives the hour before it, when the day has one
    if (last && last->Date != day && times.size() > 1)
        return ArchTimePoint(day, times.at(times.size() - 2));
    return last;
}

QString PeriodText(const QString &beg, const QString &end)
{
    if (beg == end)
        return beg;
    return QStringLiteral("период с ") + beg + QStringLiteral(" по ") + end;
}

bool ShiftOfOneDay(const QDate &beg, const QDate &end, const QTime &shiftEnd)
{
    // 01.03 to 02.03 ending at 0:00 is one day; ending at 1:00 it is a period.
    return beg.daysTo(end) == 1 && shiftEnd == QTime(0, 0);
}

} // namespace Report_
