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
#include <memory>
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
TArchQuery ArchiveQuery(TDM_ &dm, TReportKind kind, int h, const QString &key, const QDate &d1, const QDate &d2,
                        const QString &tb = QString(), const QString &te = QString());

// The rows of a report's blocks, read with one query: a daily or shift report has
// one block, the period's, read whole; an hourly report has one per day, each holding
// the rows (in Код order) that the day's own query selects, read day by day as the
// layout reaches it (the query ordered by Дата, then Код), so that a few days' rows
// at most are in memory whatever the period.
class TReportRows
{
public:
    TReportRows();
    ~TReportRows();
    TReportRows(TReportRows &&) noexcept;
    TReportRows &operator=(TReportRows &&) noexcept;

    // The rows of heat system h for the settings' kind, key and period (a shift report's
    // within its hours). Throws EDatabaseError.
    void Read(TDM_ &dm, int h, const TReportSettings &s);
    // Hourly, set before Read: while the caller lays out a day's block, the day after
    // it is read on a thread of its own, so that the next Block only takes it. For a
    // caller that leaves the connection alone between its Block calls, as the report
    // and the workbook do while the report window is locked.
    void SetReadAhead(bool on) { m_readAhead = on; }
    // Whether reading ahead pays here: with a single core to run on (the process's
    // affinity counted) the thread would only take turns with the layout, some 5 %
    // slower for five years' first page; with two 20 % faster.
    static bool ReadAheadPays();
    // The block of day d (hourly: the days asked for one after another, each later
    // than the one before; a block stays valid until the next is asked for), of the
    // period (daily, shift). Throws EDatabaseError (a read ahead's too).
    const TReportBlock &Block(const QDate &d);
    // The lowest and highest Код of the period's rows; false when it has none.
    bool Codes(int &first, int &last) const;
    // The running values the blocks' readings come from: the archive table from the
    // last 1 January before the period's first row up to its last (nothing read when
    // it has no row). Throws EDatabaseError.
    void LoadTable(TDM_ &dm, const QString &table, TArchTable &out) const;

private:
    struct TDays;
    TReportKind m_kind = TReportKind::Hourly;
    TReportBlock m_period;     // daily and shift: the period's; hourly: the day's
    QByteArray m_day;          // hourly: Дата of the day in m_period, as stored
    std::unique_ptr<TDays> m_days;   // hourly: the period's rows read on, day by day
    bool m_readAhead = false;
    bool m_any = false;
    int m_first = 0, m_last = 0;
};

// The title line of an archive report's page (of its sheet in the workbook): the
// kind's ledger of heat or water use over the settings' period, or over day
// ("dd.mm.yyyy"), the page's day, for an hourly page and a shift to 0:00 of the next day.
QString ArchReportTitle(const TReportSettings &s, const QString &day);

// Right edge of the table of heat system h's chosen columns.
float CountZise(int h);

// The whole archive report of the host's choices (its kind hourly, daily or shift);
// false when nothing was run (no report, aborted, an error shown).
bool BuildAndRunReport(TReportHost &host);

// Runs the report just built on the host's print engine. While a PDF file is
// written (on a thread of its own, the window's messages served meanwhile) the busy
// panel shows the page being written ("Страница n из N") and how far the writing is,
// and "Прервать" stops it (no file is written, OperationAborted set). Once it has
// been shown, printed or written, or the set-up dialog was cancelled, the report goes
// at once (ReleaseReport).
void RunBuiltReport(TReportHost &host, const Rave::TRaveReport &report);

// The report made last and its pages go (RavePageTable keeps only the page count),
// the memory given back.
void ReleaseReport(Rave::TRvProject &project);
// Memory freed by the program given back to the system (where the allocator can).
void GiveBackMemory();

// Every global above as at start-up.
void ResetPrint();

} // namespace Report_
