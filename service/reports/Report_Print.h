#pragma once
// The printed archive reports (hourly, daily, shift) and what they share with the
// event report: the pages of the report being built, made and chained as the layout
// reaches them, and the page label whose total is filled in at printing.
#include "service/config/Rave.h"
#include "service/reports/Report_Routines.h"
#include "service/reports/Report_Totals.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <map>
#include <vector>

namespace Report_ {

struct TRavePageTable
{
    std::vector<Rave::TRavePage *> Pages;
    int PageIndex = 0;
    Rave::TRaveReport *RaveReport = nullptr;
    float PageHeight = 0;
    int PageCount = 0;
    float Estimate = 0;

    // Starts on the report's first page.
    void Start(Rave::TRaveReport *report);
    // The page PageIndex, made after the last one and chained to it when the layout
    // first reaches it; it takes the first page's orientation.
    Rave::TRavePage *Page();
};
extern TRavePageTable RavePageTable;
extern bool ReportLandscape;
extern QString ReportDayText;

// "Страница n из " with the printed total after it, on the page PageIndex.
void PageLabel(float x, float y);

// The SQL text and bound values of a report block's query: table of heat system h,
// dates d1 … d2, the shift's hours tb and te ("h"). Identifiers quoted by dm.
struct TArchQuery
{
    QString Sql;
    QVariantList Binds;
};
TArchQuery ArchiveQuery(TDM_ &dm, int kind, int h, const QString &key, const QDate &d1, const QDate &d2,
                        const QString &tb = QString(), const QString &te = QString());

// The rows of a report's blocks, read with one query: a daily or shift report has
// one block, the period's; an hourly report has one per day, read for the whole
// period at once and split by day, each holding the rows (in Код order) that the
// day's own query selects.
class TReportRows
{
public:
    // The rows of heat system h for the settings' key and period; tb and te the
    // shift's hours ("h"). Throws EDatabaseError.
    void Read(TDM_ &dm, int kind, int h, const TReportSettings &s, const QString &tb = QString(),
              const QString &te = QString());
    // The block of day d (hourly), of the period (daily, shift).
    const TReportBlock &Block(const QDate &d) const;

private:
    int m_kind = 0;
    TReportBlock m_period;
    std::map<QString, TReportBlock> m_days;   // by the stored Дата
    TReportBlock m_none;
};

// Right edge of the table of heat system h's chosen columns.
float CountZise(int h);

// The whole report of GraphArch::ReportKind (0, 1, 2) from the host's choices;
// false when nothing was run (no report, aborted, an error shown).
bool BuildAndRunReport(TReportHost &host);

// Every global above as at start-up.
void ResetPrint();

} // namespace Report_
