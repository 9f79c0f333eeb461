#pragma once
// The stored meters of the archive database: their list, a meter's number, and the
// deletion of a meter with its tables.
#include "service/reports/DM.h"

#include <QString>
#include <QStringList>

namespace Report_ {

// True when key is a meter key as tables are named by it: decimal digits only.
bool ValidKey(const QString &key);

// The Приборы texts of Config in stored order; throws EDatabaseError (no Config:
// its MissingTable() is "Config").
QStringList MeterKeys(TDM_ &dm);

// The meter number (Config.number_) stored for key; -1 when there is none.
qint64 StoredNumber(TDM_ &dm, const QString &key);

// Deletes the meter's Config row and drops those of its tables that exist (exactly
// named: the hourly and daily tables of heat systems 1 to 4, the event table), in
// one transaction: on an error nothing is deleted and EDatabaseError is thrown, its
// text the cause and the meter not deleted.
void DelQX(TDM_ &dm, const QString &key);

} // namespace Report_
