#pragma once
// The report window's long commands and what they get of the window. "Отчёт",
// "График" and Button14 run the commands that the window's row of the chosen kind
// names (TReportKindRow, service/reports/forms/Report_.h: MakeReport or
// MakeEventReport, MakeGraph or MakeEvGraph, ExportExcell or ExportTXT), each with the
// window as its TReportHost. The window calls them with its meter list, kind buttons
// and import locked and waits for their end before it closes.
#include "service/config/Rave.h"
#include "service/reports/DM.h"
#include "service/reports/Report_Kind.h"

#include <QDate>
#include <QString>
#include <QTime>
#include <array>

namespace Report_ {

// The report window's choices as a routine reads them when it starts.
struct TReportSettings
{
    TReportKind Kind = TReportKind::Hourly;   // the kind button pressed last
    QString Key;                      // NPr: the meter key (digits)
    QDate PeriodBeg, PeriodEnd;       // HBeg, HEnd
    QTime ShiftBeg, ShiftEnd;         // TBeg, TEnd
    QString ShiftNo;                  // SessionEdit
    QString DeviceType;               // TypePr
    QString Organization;
    // per heat system 0..3: Abonent … Abonent4, D1_1 …, Gmax_1 …, Gmin_1 …, D2_1 …,
    // G2max_1 …, G2min_1 …
    std::array<QString, 4> Abonent, D1, Gmax, Gmin, D2, G2max, G2min;
};

// What a report routine uses of the report window.
class TReportHost
{
public:
    virtual ~TReportHost() = default;

    virtual TDM_ &Dm() = 0;
    virtual TReportSettings Settings() const = 0;

    // The status bar red with bold text and text in its first panel ("Ждите...");
    // false gives it its usual colour back and empties the panel.
    virtual void SetWaitStatus(bool waiting, const QString &text = QStringLiteral("Ждите...")) = 0;
    // Enables or disables "Параметры отчёта", "Параметры графика", "Отчёт", "График",
    // "Выход" and Button14, then lets pending messages run; a command button whose
    // command the chosen kind lacks stays off.
    virtual void EnDis_Btn(bool enable) = 0;
    // "Отчёт", "Выход" and Button14 shown or hidden (the text export hides them); a
    // command button whose command the chosen kind lacks stays hidden.
    virtual void ShowReportButtons(bool shown) = 0;
    // The window brought to the front and given the focus.
    virtual void BringToFront() = 0;

    // The busy panel: shown with its progress bar and "Прервать" (AbortRequested
    // cleared), hidden (AbortRequested set); the step text under its title, and
    // whether that text and "Прервать" are shown.
    virtual void StartProgress() = 0;
    virtual void StopProgress() = 0;
    virtual void SetStep(const QString &text) = 0;
    virtual void ShowStepAndAbort(bool step, bool abort) = 0;

    // The window's print engine RvSystem1 (titles "Параметры печати", "Предварительный
    // просмотр", "Идёт печать"; its events give the status bar back) and the report
    // project RvProject1 that runs on it.
    virtual Rave::TRvSystem &PrintSystem() = 0;
    virtual Rave::TRvProject &ReportProject() = 0;
};

// ---- the commands ----
// Printed archive report of the settings' archive kind (hourly, daily, shift).
void MakeReport(TReportHost &host);
// Printed event report (the event kind).
void MakeEventReport(TReportHost &host);
// Time diagram of the chosen curves (the archive kinds).
void MakeGraph(TReportHost &host);
// Event diagram (the event kind).
void MakeEvGraph(TReportHost &host);
// Excel workbook of the archive report (the archive kinds).
void ExportExcell(TReportHost &host);
// Text file of the event report (the event kind).
void ExportTXT(TReportHost &host);

} // namespace Report_
