#pragma once
// Report columns and curves of the chosen meter: which of them a heat system's
// formula provides (Conf::AvailableParams, GraphArch::ParamFlags), which the user
// chose (Conf::ReportColumns, GraphArch::GraphFlags) and how the choice is kept in
// the meter's Config row. The curve flags are kept by position: curve i of heat
// system k in the (i + 1)-th graph column of k in schema order, so t1-t2 lives in
// t3_graph<k>, t3 in t4_graph<k> and t4 in t1_t2_graph<k>, as stored databases hold
// them.
#include "service/reports/DM.h"

#include <QString>
#include <array>

namespace Report_ {

inline constexpr int ChoiceCount = 19;   // Q … P3, the order of both choice panels
using TChoice = std::array<bool, ChoiceCount>;

// Provided columns and curves of heat system k (0..3) from Attr.FormulaText[k] and
// MeterKod, Attr.FormulaTitle[k], and the stored choices of the meter's Config row
// (none: no choice). Throws EDatabaseError.
void SetParamFlags(TDM_ &dm, int k, const QString &key);

// The column choice of heat system h into ReportColumns[h] and the meter's
// Q_param<h+1> … P3_param<h+1> (Tp_param is left as stored); no row: neither is
// written. Throws EDatabaseError.
void StoreReportColumns(TDM_ &dm, const QString &key, int h, const TChoice &checked);
// The curve choice of the four heat systems into GraphFlags and the 76 graph columns,
// by position; no row: nothing is written. Throws EDatabaseError.
void StoreGraphFlags(TDM_ &dm, const QString &key, const std::array<TChoice, 4> &checked);

// Some curve of some heat system is chosen.
bool CheckGraphs_();

// Captions of the boxes of parameter i: the column panel's under the heat system's
// formula and the meter's code, a curve group's under its heat system's formula.
QString ColumnBoxCaption(int i, const QString &formulaText, const QString &meterKod);
QString GraphBoxCaption(int i, const QString &formulaText);

} // namespace Report_
