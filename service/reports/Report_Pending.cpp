// Commands of the report window that this build does not have yet: each says so.
// A command's own unit replaces its line here.
#include "common/Messages.h"
#include "service/reports/Report_Routines.h"

namespace Report_ {

void NotBuiltYet(const QString &what)
{
    dlg::ShowMessage(QStringLiteral("Эта функция ещё не реализована: ") + what);
}

void ExportExcell(TReportHost &) { NotBuiltYet(QStringLiteral("экспорт в Excel")); }

} // namespace Report_
