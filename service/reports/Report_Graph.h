#pragma once
// The time diagram of the hourly, daily and shift archive: the chosen curves of every
// heat system read from the database as series of points, and "График" that shows them
// in the diagram window the report window installs.
#include "service/reports/Report_Routines.h"

#include <QString>
#include <QVector>
#include <functional>

namespace Report_ {

struct TGraphPoint
{
    double X = 0;        // row number from 0
    double Y = 0;
    QString Label;       // "дата / время"
    quint32 Color = 0;   // RGB
};

struct TGraphSeries
{
    QString Title;
    quint32 Color = 0;   // RGB, the series' own colour
    QVector<TGraphPoint> Points;
};

struct TGraphData
{
    QString Title;
    QVector<TGraphSeries> Series;
};

// The meter key as it names the archive tables (digits, no leading zeros); empty for
// a key that is not digits only.
QString TableKey(const QString &key);

// The diagram's period PeriodBeg … PeriodEnd as PeriodText words it; one date also
// for a shift that ends at midnight of the next day.
QString GraphPeriodText(TReportKind kind);
// The chart's title of an archive kind.
QString GraphTitle(TReportKind kind);
// The legend title of curve i of heat system h.
QString CurveTitle(int h, int i);

// Reads the chosen curves of every heat system with a formula and a chosen curve for
// the meter key (digits) from the archive kind's table over PeriodBeg … PeriodEnd
// (and the shift's hours). A heat
// system with no row in the period is skipped with "Отсутствуют записи!" shown once.
// Throws EDatabaseError; false (nothing read) for a key that is not digits.
bool ReadGraphs(TDM_ &dm, const QString &key, TReportKind kind, TGraphData &out);

// Shows the diagram window (installed by the report window); returns the previous one.
using GraphPresenter = std::function<void(const TGraphData &)>;
GraphPresenter SetGraphPresenter(GraphPresenter presenter);

} // namespace Report_
