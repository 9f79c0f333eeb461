#include "service/reports/Report_State.h"

#include "service/reports/GraphArch_State.h"

#include <QDir>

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
