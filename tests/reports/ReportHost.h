#pragma once
// Stands in for the report window as the report commands see it: the data module,
// the choices, the busy panel (with "Прервать" pressed at a chosen step), the
// buttons' state and the window's print engine and report project.
#include "service/config/Conf_Formulas.h"
#include "service/config/Rave.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Routines.h"
#include "tests/config/ToolOutput.h"

#include <QDate>
#include <QStringList>
#include <functional>

namespace reptest {

class TestHost : public Report_::TReportHost
{
public:
    explicit TestHost(TDM_ &dm) : m_dm(dm)
    {
        system.TitleSetup = QStringLiteral("Параметры печати");
        system.TitlePreview = QStringLiteral("Предварительный просмотр");
        system.TitleStatus = QStringLiteral("Идёт печать");
        project.Engine = &system;
        // the messages pumped and the step shown at every row, as a test counts them
        Report_::RowPumpInterval = 0;
    }

    TDM_ &Dm() override { return m_dm; }
    Report_::TReportSettings Settings() const override { return settings; }
    void SetWaitStatus(bool w, const QString &text) override
    {
        waiting = w;
        status = w ? text : QString();
    }
    void EnDis_Btn(bool enable) override
    {
        buttons << enable;
        enabled = enable;
    }
    void ShowReportButtons(bool) override {}
    void BringToFront() override { ++fronted; }
    void StartProgress() override
    {
        GraphArch::AbortRequested = false;
        busy = true;
        ++started;
        if (afterStart)
            afterStart();
    }
    void StopProgress() override
    {
        GraphArch::AbortRequested = true;
        busy = false;
        ++stopped;
    }
    void SetStep(const QString &text) override
    {
        steps << text;
        if (abortAt > 0 && steps.size() == abortAt)
            GraphArch::AbortRequested = true;
        if (onStep)
            onStep(text);
    }
    void ShowStepAndAbort(bool step, bool abort) override
    {
        stepShown = step;
        abortShown = abort;
    }
    Rave::TRvSystem &PrintSystem() override { return system; }
    Rave::TRvProject &ReportProject() override { return project; }

    Report_::TReportSettings settings;
    Rave::TRvSystem system;
    Rave::TRvProject project;
    bool waiting = false, enabled = true, busy = false, stepShown = true, abortShown = true;
    QString status;
    QList<bool> buttons;
    int started = 0, stopped = 0, fronted = 0;
    QStringList steps;
    int abortAt = 0;   // "Прервать" at this SetStep call (from 1)
    std::function<void()> afterStart;   // runs once the busy panel is shown
    std::function<void(const QString &)> onStep;   // runs at every step shown

private:
    TDM_ &m_dm;
};

// The event report of the fixture's meter 00345678 for the days a..b, as the report
// window hands it over.
inline void chooseEventReport(TestHost &host, const QDate &a, const QDate &b)
{
    host.settings.Kind = Report_::TReportKind::Events;
    GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
    GraphArch::Attr.Version = QStringLiteral("2.1");
    GraphArch::Attr.DateRead = QStringLiteral("05.03.2016");
    host.settings.Key = QStringLiteral("345678");
    host.settings.Organization = QStringLiteral("Теплосеть");
    host.settings.PeriodBeg = a;
    host.settings.PeriodEnd = b;
}

// The meter's state as the report window leaves it after choosing the fixture's meter
// 00345678 and the columns: heat system 1 with the stored configuration's formula.
inline void chooseArchiveReport(TestHost &host, const QString &formula, Report_::TReportKind kind,
                                const QList<int> &columns)
{
    host.settings.Kind = kind;
    Report_::CurrentHeatSystem = 0;
    GraphArch::Attr.FormulaText[0] = formula;
    GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
    GraphArch::Attr.Version = QStringLiteral("1.0");
    GraphArch::Attr.DateRead = QStringLiteral("05.03.2016");
    const int ps = Conf::FindFormType(formula);
    for (int i = 0; i < Conf::TParams::FlagCount; ++i) {
        Conf::AvailableParams[0].flag(i) = ps >= 0 ? Conf::ParamSets[std::size_t(ps)].flag(i) : 1;
        Conf::ReportColumns[0].flag(i) = columns.contains(i) ? 1 : 0;
    }
    host.settings.Key = QStringLiteral("345678");
    host.settings.DeviceType = QStringLiteral("Теплосчётчик");
    host.settings.Organization = QStringLiteral("Теплосеть");
    host.settings.Abonent[0] = QStringLiteral("Дом 1");
    host.settings.ShiftNo = QStringLiteral("1");
}

// Calls look with the report being run once its pages are laid out and before they
// go to the printer or the file (a printed, written or shown report goes at once).
inline void beforePrint(TestHost &host, std::function<void(const Rave::TRaveReport &)> look)
{
    host.system.OnBeforePrint = [&host, look] {
        if (const Rave::TRaveReport *report = host.project.ActiveReport())
            look(*report);
    };
}

using testtools::toolOutput;

// The text of the PDF's pages in layout order, runs of blanks squeezed to one.
inline QStringList pdfPages(const QString &file)
{
    const QString all = toolOutput(QStringLiteral("pdftotext"),
                                {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    QStringList pages = all.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString &p : pages) {
        QStringList lines = p.split(QLatin1Char('\n'));
        for (QString &l : lines)
            l = l.simplified();
        p = lines.join(QLatin1Char('\n'));
    }
    return pages;
}

} // namespace reptest
