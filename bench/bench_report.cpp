// Printed hourly report of a month (30 days) from a three-year hourly table of one
// heat system, without a window: the time from the first query to the laid-out
// pages (the print set-up is cancelled), and a check that the running values the
// readings come from equal a walk from the table's first row, bit for bit.
#include "service/config/Conf_Model.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class Host : public Report_::TReportHost
{
public:
    explicit Host(TDM_ &dm) : m_dm(dm) { project.Engine = &system; }
    TDM_ &Dm() override { return m_dm; }
    Report_::TReportSettings Settings() const override { return settings; }
    void SetWaitStatus(bool, const QString &) override {}
    void EnDis_Btn(bool) override {}
    void ShowReportButtons(bool) override {}
    void BringToFront() override {}
    void StartProgress() override { GraphArch::AbortRequested = false; }
    void StopProgress() override { GraphArch::AbortRequested = true; }
    void SetStep(const QString &) override {}
    void ShowStepAndAbort(bool, bool) override {}
    Rave::TRvSystem &PrintSystem() override { return system; }
    Rave::TRvProject &ReportProject() override { return project; }
    Report_::TReportSettings settings;
    Rave::TRvSystem system;
    Rave::TRvProject project;

private:
    TDM_ &m_dm;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("ArchQX.db"));
    QFile(db).open(QIODevice::WriteOnly);
    TDM_ dm;
    if (!dm.Open(db)) {
        std::printf("cannot open %s\n", qPrintable(db));
        return 1;
    }
    const QString table = QStringLiteral("1Часовая345678");
    QStringList cols{QStringLiteral("Код"), QStringLiteral("Дата"), QStringLiteral("Время")};
    for (int c = 0; c < Report_::RowColumnCount; ++c)
        cols << Report_::RowColumnName(c);
    QStringList defs;
    for (const QString &c : cols)
        defs << dm.Quote(c) + (c == QLatin1String("Код") ? QStringLiteral(" INTEGER") : QStringLiteral(" TEXT"));
    dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(dm.Quote(table), defs.join(QLatin1Char(','))));
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    QElapsedTimer fill;
    fill.start();
    dm.Begin();
    QSqlQuery ins = dm.Prepare(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(dm.Quote(table), marks.join(QLatin1Char(','))));
    int code = 0;
    for (QDate d(2014, 1, 1); d <= QDate(2016, 12, 31); d = d.addDays(1))
        for (int h = 1; h <= 24; ++h) {
            QVariantList row{++code, d, QStringLiteral("%1:00").arg(h)};
            for (int c = 0; c < Report_::RowColumnCount; ++c)
                row << (c == Report_::rcErrors ? QString()
                        : c == Report_::rcTp   ? QStringLiteral("1")
                        : c >= Report_::rcTu   ? QStringLiteral("0")
                                               : QString::number(0.01 * (code % 97) + 0.5, 'f', 6));
            TDM_::Run(ins, row);
        }
    dm.Commit();
    std::printf("table: %d hourly rows written in %lld ms\n", code, fill.elapsed());

    GraphArch::ReportKind = 0;
    Report_::CurrentHeatSystem = 0;
    GraphArch::Attr.FormulaText[0] = QStringLiteral("1-1 ");
    for (int i = 0; i < Conf::TParams::FlagCount; ++i)
        Conf::AvailableParams[0].flag(i) = Conf::ReportColumns[0].flag(i) = 1;
    Host host(dm);
    host.settings.Key = QStringLiteral("345678");
    host.settings.PeriodBeg = QDate(2016, 12, 2);
    host.settings.PeriodEnd = QDate(2016, 12, 31);
    host.settings.DeviceType = QStringLiteral("Теплосчётчик");
    // straight to the preview, which without a dialog layer is not shown
    host.system.AllowSetup = false;
    host.system.DefaultDest = dlg::pdPreview;

    QElapsedTimer t;
    t.start();
    Report_::BuildAndRunReport(host);
    const qint64 ms = t.elapsed();
    const int pages = int(Report_::RavePageTable.Pages.size());
    std::printf("month of hours (30 blocks, all columns): %lld ms to %d laid-out pages (aim: under 500 ms)\n", ms, pages);

    Report_::TArchTable arch;
    arch.Load(dm, table, false);
    bool same = true;
    for (int m = 0; m < 7; ++m)
        for (int i = 0; i < arch.RowCount(); i += 997)
            same = same && arch.Running(m, i) == arch.Walk(m, i);
    std::printf("running values equal a walk from the first row: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
