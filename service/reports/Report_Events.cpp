/*
 * Reads the chosen meter's event table and lays its events out as a printed report.
 * MakeEventReport locks the window and passes to BuildAndRunEventReport, which loads the stored
 * configuration, makes a fresh report, fetches the period's events and lets EventReport draw them
 * before the result is run. The layout takes much of its data from shared state in GraphArch, so
 * AnalizConf_ must have run and the period texts in Attr must be set before EventReport starts.
 * The window is unlocked at the end of BuildAndRunEventReport, not in its caller.
 */
#include "service/reports/Report_Events.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Report.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/EvTexts.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Period.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/Tables.h"

#include <cmath>

namespace Report_ {

namespace {

QString dayMonth(const QDate &d)
{
    return QStringLiteral("%1.%2").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
}

} // namespace

void AnalizConf_(TDM_ &dm, const QString &key)
{
    QStringList cols;
    // The first five fields are skipped, so result column 0 is EvFields[5]. The reads below go up
    // to column 8 + 3 + 40 = 51.
    for (int i = 5; i < Tables::EvFieldCount; ++i)
        cols << dm.Quote(Tables::ColumnName(Tables::EvFields[std::size_t(i)]));
    QuerySQLOpen(dm.Query, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(cols.join(QLatin1Char(',')), dm.Quote(Tables::EventTable(key)), dm.Quote(QStringLiteral("Код"))));
    const bool row = dm.Query.next();
    // With an empty table each read gives an empty string, which clears what an earlier meter left
    // in the globals.
    auto text = [&](int i) { return row ? dm.Query.value(i).toString() : QString(); };
    bool allEmpty = true;
    for (int i = 0; i < 8; ++i) {
        GraphArch::IBSerials[std::size_t(i)] = text(i);
        allEmpty = allEmpty && GraphArch::IBSerials[std::size_t(i)].isEmpty();
    }
    // The columns run field by field, four systems to a field: system 2, field 3 is column 8 + 2 +
    // 12 = 22.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j <= 10; ++j)
            GraphArch::Contours[std::size_t(k)][std::size_t(j)] = text(8 + k + 4 * j);
    // True also for a table without rows; EventReport then leaves out both configuration blocks.
    GraphArch::IBByNumber = GraphArch::IBSerials[0] == QLatin1String("UPD") || allEmpty;
    dm.Query.finish();
}

std::vector<TEventRow> CheckEvent_(TDM_ &dm, const QString &key, const QDate &d1, const QDate &d2)
{
    const QString date = dm.Quote(QStringLiteral("Дата"));
    // Both dates are included; they are bound as values, while the table and column names have to
    // be quoted into the text.
    QuerySQLOpen(dm.Query,
                 QStringLiteral("SELECT %1,%2,%3,%4,%5 FROM %6 WHERE %1 >= ? AND %1 <= ? ORDER BY %5")
                     .arg(date, dm.Quote(QStringLiteral("Время")), dm.Quote(QStringLiteral("Код_события")),
                          dm.Quote(QStringLiteral("Номер_объекта")), dm.Quote(QStringLiteral("Код")), dm.Quote(Tables::EventTable(key))),
                 {d1, d2});
    std::vector<TEventRow> out;
    // The values follow the field order of TEventRow, so the SELECT list and the struct must
    // change together.
    while (dm.Query.next())
        out.push_back({StoredDate(dm.Query.value(0)), dm.Query.value(1).toString(), dm.Query.value(2).toInt(),
                       dm.Query.value(3).toInt(), dm.Query.value(4).toInt()});
    dm.Query.finish();
    return out;
}

bool EventReport(const std::vector<TEventRow> &rows, const QString &organization)
{
    using GraphArch::Attr;
    TRavePageTable &pt = RavePageTable;
    auto text = [&](const QString &t, float x, float y, quint8 bold = 0) { Conf::TRepText::Create(t, x, y, pt.Page(), bold); };
    const float n = float(rows.size());
    // Expected height: 0.15 a row plus 3.24 for the rest, so 20 rows give 6.24. A list that fits
    // the page with 1.0 to spare starts lower, at 0.65.
    pt.Estimate = 0.15f * n + 3.24f;
    float Y = pt.PageHeight - 1.0f >= pt.Estimate ? 0.65f : 0.25f;
    // Kept because the first page label is drawn after Y has moved on.
    const float firstY = Y;
    text(QStringLiteral("Организация: ") + organization, 0.7f, Y);
    Y += 0.2f;
    text(QStringLiteral("QX-7М    № ") + Attr.MeterNumber, 0.7f, Y);
    text(QStringLiteral("Версия: ") + Attr.Version, 1.98f, Y);
    text(QStringLiteral("Дата: ") + Attr.DateRead, 4.3f, Y);
    Y += 0.2f;
    if (!GraphArch::IBByNumber) {
        text(QStringLiteral("Конфигурация ИБ:"), 0.7f, Y);
        Y += 0.15f;
        for (int i = 0; i < 8; ++i) {
            // Serials are numbered by position from 0, so skipped empty ones leave gaps; the
            // systems below count from 1.
            const QString &s = GraphArch::IBSerials[std::size_t(i)];
            if (s.isEmpty())
                continue;
            text(QString::number(i) + QLatin1Char(':') + s, 0.7f, Y);
            Y += 0.15f;
        }
        text(QStringLiteral("Конфигурация тепловых контуров:"), 0.7f, Y);
        Y += 0.15f;
        static const float chX[10] = {1.1f, 1.7f, 2.3f, 2.9f, 3.3f, 3.7f, 4.1f, 4.5f, 4.9f, 5.3f};
        for (int k = 0; k < 4; ++k) {
            const auto &c = GraphArch::Contours[std::size_t(k)];
            if (!c[0].isEmpty()) {
                text(QString::number(k + 1) + QStringLiteral(": ") + c[0], 0.7f, Y);
                for (int j = 1; j <= 10; ++j)
                    text(c[std::size_t(j)], chX[j - 1], Y);
            } else {
                text(QString::number(k + 1) + QStringLiteral(": не определён"), 0.7f, Y);
            }
            Y += 0.15f;
        }
    }
    Y += 0.2f;
    text(QStringLiteral("Отчёт: события/ошибки, ") + PeriodText(Attr.PeriodBegText, Attr.PeriodEndText), 0.9f, Y, 1);
    Y += 0.2f;
    pt.PageIndex = 0;
    PageLabel(6.27f, firstY);

    // head, drawn once
    float X = 0.63f;
    Conf::TRepRect::Create(pt.Page(), X, Y, 4.8f, 0.24f);
    text(QStringLiteral("Код"), X + 0.1f, Y + 0.05f);
    text(QStringLiteral("Дата"), X + 0.6f, Y + 0.05f);
    text(QStringLiteral("Время"), X + 1.1f, Y + 0.05f);
    text(QStringLiteral("Описание"), X + 1.85f, Y + 0.05f);
    Y += 0.24f;

    bool done = true;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // the archive report's margin: a row never reaches the paper's edge
        if (Y > pt.PageHeight - 0.6f) {
            // The table head is not repeated: the new page has its label at 0.25 and rows from
            // 0.40.
            ++pt.PageIndex;
            Y = 0.25f;
            PageLabel(6.27f, Y);
            Y = 0.40f;
        }
        const TEventRow &e = rows[r];
        // Code 250 splits into event 122 and the begin bit; 122 alone is its end.
        const int ev = e.Code % 128;
        const bool begins = (e.Code & 0x80) != 0;
        X = 0.63f;
        const float ty = Y + 0.02f;
        // Each row draws its own 0.15 piece of the side lines, equal to the step of Y, so the
        // pieces join into a frame.
        Conf::TRepLine::Create(pt.Page(), X, Y, 0.15f);
        text(common::Format(QStringLiteral("%3d"), {ev}), X + 0.1f, ty);
        if (begins)
            text(QStringLiteral("н"), X + 0.33f, ty);
        else
            text(QStringLiteral("к"), X + 0.43f, ty);
        text(dayMonth(e.Date), X + 0.6f, ty);
        text(e.Time, X + 1.1f, ty);
        // The object number is printed in hexadecimal: 26 shows as 1a.
        text(common::Format(QStringLiteral("%2x "), {e.Object}), X + 1.85f, ty);
        text(GraphArch::FindEvDescription(e.Code), X + 2.03f, ty);
        if (ev == 122 || ev == 98)
            text(QStringLiteral("+++"), X + 4.45f, ty);
        if (ev == 11)
            text(QStringLiteral("---"), X + 4.5f, ty);
        Conf::TRepLine::Create(pt.Page(), X + 4.8f, Y, 0.15f);
        if (begins && ev == 122)
            text(QStringLiteral("POR"), X + 4.95f, ty);
        else if (begins && ev == 98)
            text(QStringLiteral("EXTR"), X + 4.95f, ty);
        text(GraphArch::EvComments(e.Code, e.Object, false), X + 4.95f, ty);
        Y += 0.15f;
        // Rows take the bar to 95 only: the 4th of 20 gives 19. The caller sets 100 once the
        // layout returns.
        GraphArch::ProgressPercent = int(std::nearbyint(double(r + 1) * 95.0 / double(rows.size())));
        common::ProcessMessages();
        if (StopRequested()) {
            done = false;
            break;
        }
    }
    Conf::TRepLineHoris::Create(pt.Page(), 0.63f, Y, 4.8f);
    return done;
}

bool BuildAndRunEventReport(TReportHost &host)
{
    const TReportSettings s = host.Settings();
    Rave::TRvProject &project = host.ReportProject();
    TDM_ &dm = host.Dm();
    bool ran = false;
    try {
        if (project.SelectReport(QStringLiteral("Report"), false)) {
            AnalizConf_(dm, s.Key);
            // the report before this one goes with its pages
            RavePageTable = TRavePageTable();
            // The page table is emptied first, since it was started on one of the reports dropped
            // here.
            project.DropMadeReports();
            GiveBackMemory();
            Rave::TRaveReport *report = project.NewReport();
            RavePageTable.Start(report);
            GraphArch::Attr.PeriodBegText = s.PeriodBeg.toString(QStringLiteral("dd.MM.yyyy"));
            GraphArch::Attr.PeriodEndText = s.PeriodEnd.toString(QStringLiteral("dd.MM.yyyy"));
            host.ShowStepAndAbort(false, false);
            const std::vector<TEventRow> rows = CheckEvent_(dm, s.Key, s.PeriodBeg, s.PeriodEnd);
            if (rows.empty()) {
                dlg::ShowMessage(QStringLiteral("За данный период отсутствуют события!"));
            } else {
                host.StartProgress();
                host.ShowStepAndAbort(false, true);
                // Cleared before the layout, so that a stop left from an earlier operation does
                // not end this one at its first row.
                OperationAborted = false;
                const bool done = EventReport(rows, s.Organization);
                GraphArch::ProgressPercent = 100;
                host.StopProgress();
                if (done) {
                    RunBuiltReport(host, *report);
                    ran = true;
                }
            }
        }
    } catch (const EDatabaseError &e) {
        host.StopProgress();
        dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    }
    // Reached after success, an empty period, a stop and a database error alike, so the window is
    // released on each of them.
    host.BringToFront();
    common::ProcessMessages();
    host.StopProgress();
    host.EnDis_Btn(true);
    host.SetWaitStatus(false);
    common::ProcessMessages();
    return ran;
}

void MakeEventReport(TReportHost &host)
{
    host.SetWaitStatus(true);
    host.EnDis_Btn(false);
    common::ProcessMessages();
    BuildAndRunEventReport(host);
}

} // namespace Report_
