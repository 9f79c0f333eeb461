#pragma once
// The printed event report of the chosen meter and period, and the two routines it
// shares with the event diagram: the configuration stored with the events and the
// events of the period.
#include "service/reports/DM.h"
#include "service/reports/Report_Routines.h"

#include <QDate>
#include <QString>
#include <vector>

namespace Report_ {

struct TEventRow
{
    QDate Date;
    QString Time;
    int Code = 0;       // Код_события: bit 7 set when the event begins
    int Object = 0;     // Номер_объекта
    int RecCode = 0;    // Код, 1 the newest
};

// IBSerials, Contours and IBByNumber from the first row (lowest Код) of the meter's
// event table. Throws EDatabaseError.
void AnalizConf_(TDM_ &dm, const QString &key);

// The events whose Дата lies in d1 … d2 in Код order (newest first), read through
// the data module's Query. Throws EDatabaseError.
std::vector<TEventRow> CheckEvent_(TDM_ &dm, const QString &key, const QDate &d1, const QDate &d2);

// Lays out the event report of the rows on RavePageTable's report; false when
// "Прервать" stopped it (OperationAborted set).
bool EventReport(const std::vector<TEventRow> &rows, const QString &organization);

// The whole event report; false when nothing was run.
bool BuildAndRunEventReport(TReportHost &host);

} // namespace Report_
