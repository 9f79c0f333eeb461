#pragma once
// The event report as a text file (cp1251, CR LF): the header with the stored
// configuration, a framed list with one line per event.
#include "service/reports/Report_Events.h"

#include <QString>
#include <QStringList>

namespace Report_ {

// The lines before the first event: organisation, meter, configuration (unless the
// archive came from the data-transfer device) and the period, then the framed column
// header. Reads GraphArch::Attr, IBSerials, Contours and IBByNumber.
QStringList EventTxtHead(const QString &organization, const QString &dateBeg, const QString &dateEnd);

// One event's line of the list.
QString EventTxtLine(const TEventRow &e);

// The frame line above and below the list.
QString EventTxtFrame();

} // namespace Report_
