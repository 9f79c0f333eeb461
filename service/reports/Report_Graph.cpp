/*
 * Turns the archive rows of one meter into coloured point series and hands them to a diagram
 * window. MakeGraph copies the report window's settings into the shared GraphArch state,
 * ReadGraphs queries each heat system's table from that state, and the installed presenter shows
 * the result. The period, shift and titles are read from GraphArch and not passed as arguments, so
 * that state must be set before ReadGraphs or GraphTitle runs.
 */
#include "service/reports/Report_Graph.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "service/link/SeriesColors.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Columns.h"
#include "service/reports/Report_Period.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Tables.h"

#include <QSqlQuery>

namespace Report_ {

namespace {
GraphPresenter g_presenter;

// A stored Дата as the user's short date ("dd.mm.yyyy")
QString dateText(const QVariant &v)
{
    // A value that does not parse as a date is shown as stored, so the point still gets a label.
    const QDate d = StoredDate(v);
    return d.isValid() ? DateText(d) : v.toString();
}

// "[M1-M2]" as the column's name
QString bare(const QString &name)
{
    // Only the opening bracket is tested; the last character goes with it, so a bracketed name
    // must also end in its bracket.
    return name.startsWith(QLatin1Char('[')) ? name.mid(1).chopped(1) : name;
}
} // namespace

QString TableKey(const QString &key)
{
    if (key.isEmpty())
        return QString();
    // Digits are checked first because toULongLong gives 0 for text it cannot convert, which would
    // name the table of key 0. "00123" becomes "123".
    for (QChar c : key)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    return QString::number(key.toULongLong());
}

GraphPresenter SetGraphPresenter(GraphPresenter presenter)
{
    // The old presenter is moved out before the slot is overwritten, so a caller can put it back
    // later.
    GraphPresenter old = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return old;
}

QString GraphPeriodText(TReportKind kind)
{
    using namespace GraphArch;
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    const QDate b = PeriodBeg.date(), e = PeriodEnd.date();
    if (kind == TReportKind::Shift && ShiftOfOneDay(b, e, ShiftTimeEnd.time()))
        return b.toString(fmt);
    return PeriodText(b.toString(fmt), e.toString(fmt));
}

QString GraphTitle(TReportKind kind)
{
    using namespace GraphArch;
    const QString tail = Attr.MeterNumber + QStringLiteral(" за ") + GraphPeriodText(kind);
    switch (kind) {
    case TReportKind::Shift:
        return QStringLiteral("Смена ") + ShiftNo + QStringLiteral(":  график почасового архива QX-7M № ") + tail;
    case TReportKind::Daily:
        return QStringLiteral("График посуточного архива QX-7M № ") + tail;
    case TReportKind::Hourly:
    case TReportKind::Events:
        break;
    }
    return QStringLiteral("График почасового архива QX-7M № ") + tail;
}

QString CurveTitle(int h, int i)
{
    // Formula texts with a one-digit number end in a space, and the comparisons below need it:
    // FormulaCodeText turns byte 7 into "1-8 ".
    const QString f = GraphArch::Attr.FormulaText[size_t(h)];
    const QString digit = QString::number(h + 1);
    if (i == 7 && GraphArch::MeterKod == QLatin1String("P") && f == QLatin1String("1-7 "))
        return digit + QStringLiteral("V1н,м3");
    if (f == QLatin1String("1-8 ")) {
        if (i == 2) return digit + QStringLiteral("v2,м/с");
        if (i == 3) return digit + QStringLiteral("v3,м/с");
        if (i == 7) return digit + QStringLiteral("v1,м/с");
    }
    return digit + Tables::GraphsNames[size_t(i)].Caption;
}

bool ReadGraphs(TDM_ &dm, const QString &keyText, TReportKind kind, TGraphData &out)
{
    using namespace GraphArch;
    // Reset and titled before the key check, so a false return still leaves a title and no series.
    out = TGraphData();
    out.Title = GraphTitle(kind);
    const QString key = TableKey(keyText);
    if (key.isEmpty())
        return false;
    QString tb, te;
    if (kind == TReportKind::Shift) {
        tb = QString::number(ShiftTimeBeg.time().hour());
        te = QString::number(ShiftTimeEnd.time().hour());
    }
    // Running colour index over all heat systems; the ten colours repeat from the eleventh curve.
    int q = 0;
    bool told = false;
    for (int h = 0; h < 4; ++h) {
        if (Attr.FormulaText[size_t(h)] == QLatin1String("Нет "))
            continue;
        QVector<int> curves;
        for (int i = 0; i < Tables::GraphCount; ++i)
            if (GraphFlags[size_t(h)][size_t(i)] == 1)
                curves << i;
        if (curves.isEmpty())
            continue;   // nothing chosen: the table is not read
        // the report's own period and shift condition, with the curves as columns
        const TArchQuery aq = ArchiveQuery(dm, kind, h, key, PeriodBeg.date(), PeriodEnd.date(), tb, te);
        QString sql = QStringLiteral("SELECT %1,%2,%3").arg(dm.Quote(QStringLiteral("Код")), dm.Quote(QStringLiteral("Дата")),
                                                             dm.Quote(QStringLiteral("Время")));
        for (int i : curves)
            sql += QLatin1Char(',') + dm.Quote(bare(Tables::GraphsNames[size_t(i)].Name));
        // Only the select list is replaced. The new list has no placeholders, so the binds still
        // match the rest of the statement.
        sql += aq.Sql.mid(aq.Sql.indexOf(QStringLiteral(" FROM ")));
        QSqlQuery rows = dm.Exec(sql, aq.Binds);
        QVector<TGraphSeries> series(curves.size());
        for (int n = 0; n < curves.size(); ++n) {
            series[n].Title = CurveTitle(h, curves[n]);
            series[n].Color = SeriesColors::ColorOf(q % 10);
            ++q;
        }
        const quint32 gap = SeriesColors::SystemColorRgb(SeriesColors::clActiveBorder);
        std::vector<bool> inGap(size_t(curves.size()), false);
        int j = 0;
        for (; rows.next(); ++j) {
            const QString label = dateText(rows.value(1)) + QStringLiteral(" / ") + rows.value(2).toString();
            for (int n = 0; n < curves.size(); ++n) {
                // Columns 0 to 2 are Код, Дата and Время, so curve n is column n + 3.
                const QVariant v = rows.value(n + 3);
                TGraphPoint p;
                p.X = j;
                p.Label = label;
                if (v.isNull() || v.toString() == QLatin1String(" ---- ")) {
                    p.Color = gap;
                    inGap[size_t(n)] = true;
                } else {
                    p.Y = v.toDouble();
                    // The first value after a gap keeps the gap colour too. Values 5, none, 6, 7
                    // give Y 5, 0, 6, 7 coloured series, gap, gap, series.
                    p.Color = inGap[size_t(n)] ? gap : series[n].Color;
                    inGap[size_t(n)] = false;
                }
                series[n].Points << p;
            }
        }
        if (j == 0) {
            // the other heat systems are still drawn; the message comes once
            if (!told)
                dlg::ShowMessage(QStringLiteral("Отсутствуют записи!"));
            told = true;
            // Gives the unused colours back: three curves without rows return q from 3 to 0, and
            // the next heat system starts at the first colour.
            q -= int(curves.size());
            continue;
        }
        out.Series += series;
    }
    return true;
}

void MakeGraph(TReportHost &host)
{
    using namespace GraphArch;
    if (!CheckGraphs_()) {
        dlg::ShowMessage(QStringLiteral("Не выбраны графики!"));
        return;
    }
    common::ProcessMessages();
    const TReportSettings s = host.Settings();
    ShiftNo = s.ShiftNo;
    PeriodBeg = QDateTime(s.PeriodBeg, QTime(0, 0));
    PeriodEnd = QDateTime(s.PeriodEnd, QTime(0, 0));
    // The date is only a carrier; the code here reads just the time of day from both shift values.
    ShiftTimeBeg = QDateTime(QDate(1899, 12, 30), s.ShiftBeg);
    ShiftTimeEnd = QDateTime(QDate(1899, 12, 30), s.ShiftEnd);
    TGraphData data;
    try {
        ReadGraphs(host.Dm(), s.Key, s.Kind, data);
    } catch (const EDatabaseError &e) {
        // The window is released before the error box opens, and the return keeps a partly read
        // diagram from being shown.
        host.SetWaitStatus(false);
        host.EnDis_Btn(true);
        dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return;
    }
    host.SetWaitStatus(false);
    host.EnDis_Btn(true);
    common::ProcessMessages();
    // Calling an empty std::function throws, so nothing is shown until a presenter is installed.
    if (g_presenter)
        g_presenter(data);
}

} // namespace Report_
