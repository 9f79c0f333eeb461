#pragma once
// What the bottom of an archive report holds, whoever draws it (the printed table,
// the Excel sheet): the totals row's values, the integrators' reading columns and
// lines, the legend of the error letters. Only lists; the drawing is the writer's.
#include "service/config/Conf_Formulas.h"
#include "service/reports/Report_Totals.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace Report_ {

// Heat system h has formula "1-8 ": its M2, M3 and V2 columns hold speeds.
bool IsSpeeds(int h);
// The chosen meter is a P one (V1н, tk, t1-tk, Pk in the captions).
bool IsMeterP();

// The total of a column in the totals row; 0 for Tp and the columns without one.
float TotalOf(const TTotal &total, int column);
// M1-M2, M2-M1, V1-V2 and V2-V1: their total is written only when above 0.
bool IsDifference(int column);

// One reading column of the integrators: its caption, its readings (an entry of
// Conf::AvailableParams[h]) and its total.
struct TReadingColumn
{
    int Col;
    QString Caption;
    const Conf::TMeas *Meas;
    float Total;
};
// The reading columns of heat system h among the shown ones, in the report's order.
std::vector<TReadingColumn> ReadingColumns(int h, const Conf::TParams &shown, const TTotal &total,
                                           const TTimeBalance &balance);

// One line of readings: its date and time and the TMeas field it reads.
struct TReadingLine
{
    QString Date, Time;
    float Conf::TMeas::*Field;
};
// The end, then the new year and the year end when the period holds them, then the start.
std::vector<TReadingLine> ReadingLines(const TTotal &total);

// The legend of the error letters, its caption first.
const QStringList &ErrorLegend();

} // namespace Report_
