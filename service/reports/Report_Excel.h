#pragma once
// The archive report (hourly, daily, shift) as an Excel workbook "Report.xlsx" in the
// current directory: per block (one day of an hourly report, the period of a daily or
// shift report) the header lines and title, the three-row table head, one row per
// record and the table bottom with the totals, readings, error legend, time and heat
// balance and the signatures; three empty rows between blocks. The numbers come from
// the printed report's totals (Report_Totals) on the printed report's query.
#include "service/reports/Report_Routines.h"
#include "service/reports/Report_Xlsx.h"

#include <QString>

namespace Report_ {

inline const QString ExcelFileName = QStringLiteral("Report.xlsx");
inline const QString ExcelSheetName = QStringLiteral("Лист1");

// Stored value to cell text: what follows the last blank, its first comma a point;
// an empty result is " ---- ".
QString ConvFloat(const QString &text);

// The sheet of the archive report that the host's choices (their kind among them) give,
// written into book row by row as the rows are finished (the book is then completed
// and put in place by the caller). false when "Прервать" stopped it (OperationAborted
// set) or the book took no more rows (book.Error() says why); EDatabaseError and
// common::EConvertError pass through.
bool BuildExcelSheet(TReportHost &host, TXlsxBook &book);

} // namespace Report_
