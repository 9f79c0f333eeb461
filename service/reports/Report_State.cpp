/*
 * Holds the state that the import and the reports share and paces the message pump during long row
 * loops. A loop calls PumpRows before StopRequested, since a press of "Прервать" can only be seen
 * once the window's messages have run.
 */
#include "service/reports/Report_State.h"

#include "common/PumpWait.h"
#include "service/reports/GraphArch_State.h"

#include <QDir>
#include <QElapsedTimer>

namespace Report_ {

namespace {
QString startDir()
{
    QString p = QDir::currentPath();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}
} // namespace

QString BasePath = startDir();
QString DbFileName = DefaultDbFileName;
QString ImportFileName;
int LoadMode = LoadWaiting;
bool OperationAborted = false;
int CurrentHeatSystem = 0;
bool PeriodPicked = false;
TImportedConf ImportedConf;

int RowPumpInterval = 10;

bool RowPumpDue()
{
    // One timer serves all callers; being static it is not valid until the first call, which is
    // therefore due at once.
    static QElapsedTimer pumped;
    if (pumped.isValid() && pumped.elapsed() < RowPumpInterval)
        return false;
    pumped.restart();
    return true;
}

void PumpRows()
{
    if (RowPumpDue())
        common::ProcessMessages();
}

bool StopRequested()
{
    if (GraphArch::AbortRequested)
        OperationAborted = true;
    return GraphArch::AbortRequested;
}

void Reset()
{
    BasePath = startDir();
    DbFileName = DefaultDbFileName;
    ImportFileName.clear();
    LoadMode = LoadWaiting;
    OperationAborted = false;
    CurrentHeatSystem = 0;
    PeriodPicked = false;
    ImportedConf = TImportedConf();
}

} // namespace Report_
