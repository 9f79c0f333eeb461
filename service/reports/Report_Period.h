#pragma once
// The period of a report: the dates a heat system's table (or the event table)
// holds, the pickers' dates inside them, and the shift's start and end hours of a
// day. An archive row stamped "24:00" ends its day: as a point in time it is 0:00 of
// the next day.
#include "service/reports/DM.h"
#include "service/reports/Report_Kind.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

namespace Report_ {

// First and last Дата of a table; LastEnd is the day its last row (by Код) ends on,
// the day after Last when that row is "24:00".
struct TDateRange
{
    QDate First, Last, LastEnd;
};
// The range of the kind's table (the event table for the event kind) of heat system
// 0..3; none when the table is missing or empty. Throws nothing.
std::optional<TDateRange> DateRange(TDM_ &dm, TReportKind kind, int heatSystem, const QString &key);

// The pickers' dates for a range: its first and last day, or, once the user picked,
// the picked dates moved inside it.
struct TPeriod
{
    QDate Beg, End;
};
TPeriod PickPeriod(const TPeriod &shown, bool picked, const QDate &first, const QDate &last);

// A date and time of day of a shift's start or end.
struct TShiftPoint
{
    QDate Date;
    QTime Time;
    friend bool operator==(const TShiftPoint &, const TShiftPoint &) = default;
};
// The time of an archive row ("h:mm"; "24:00" is 0:00 of the next day); none for a
// text that is no such time.
std::optional<TShiftPoint> ArchTimePoint(const QDate &day, const QString &time);

// The Время texts of one day of the archive kind's table of heat system 0..3, in Код
// order. Throws EDatabaseError (the event kind has no such table).
QStringList DayTimes(TDM_ &dm, TReportKind kind, int heatSystem, const QString &key, const QDate &day);

// A shift over the whole day: from its first row to its last.
struct TShift
{
    TShiftPoint Beg, End;
};
std::optional<TShift> WholeDayShift(const QDate &day, const QStringList &times);

// The shift hour of a day picked with the calendar: the start is the day's first
// row, the end its last row before "24:00" (a day whose only row is "24:00" ends at
// 0:00 of the next day); 1:00 of the day when it has no rows; none for a row whose
// time cannot be read.
std::optional<TShiftPoint> ShiftStartOfDay(const QDate &day, const QStringList &times);
std::optional<TShiftPoint> ShiftEndOfDay(const QDate &day, const QStringList &times);

// The words a report names its period with: "период с " + beg + " по " + end, or beg
// alone when the two are the same day (texts "dd.mm.yyyy").
QString PeriodText(const QString &beg, const QString &end);
// A shift from one day to 0:00 of the next: its reports name the one day.
bool ShiftOfOneDay(const QDate &beg, const QDate &end, const QTime &shiftEnd);

} // namespace Report_
