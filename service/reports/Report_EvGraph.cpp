/*
 * Turns a period's events into the lines of a diagram and runs the diagram's window. MakeEvGraph
 * reads the rows, hands them to a TEvDiagram and lets the installed presenter create and show it.
 * CreateLines has to run before points are drawn, because a line's height depends on how many
 * lines there are. For a span FillTimeline marks the active slots and DrawTimeline turns those
 * marks into points; both must get the same begin and end, in days.
 */
#include "service/reports/Report_EvGraph.h"

#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/reports/EvTexts.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Graph.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <exception>

namespace Report_ {

namespace {

EvGraphPresenter g_presenter;

const QDateTime &dayZero()
{
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

int slotOf(double t, double begin, float w)
{
    // Rounds to the nearest slot; the clamp is needed because t equal to end gives 1024, one past
    // the last slot.
    const double s = std::nearbyint((t - begin) / double(w));
    return int(std::clamp(s, 0.0, double(EvSlots - 1)));
}

} // namespace

double ToDays(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    return double(dayZero().date().daysTo(d)) + double(tm.msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime FromDays(double days)
{
    // floor, not truncation, keeps the day's fraction positive before the base date: -0.25 becomes
    // day -1 plus 18 hours, 29.12.1899 18:00.
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    return QDateTime(dayZero().date().addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

double EventTime(const TEventRow &row)
{
    const QStringList p = row.Time.trimmed().split(QLatin1Char(':'));
    // Missing parts read as 0, so "8:30" gives 30600 / 86400 of a day.
    const double h = p.value(0).toDouble(), m = p.value(1).toDouble(), s = p.value(2).toDouble();
    return ToDays(QDateTime(row.Date, QTime(0, 0))) + (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

QString TEvDiagram::Caption()
{
    return QStringLiteral("График событий/ошибок QX-7M № ") + GraphArch::Attr.MeterNumber + QStringLiteral(" за ") +
           GraphPeriodText(TReportKind::Events);
}

bool TEvDiagram::CreateLines()
{
    m_lines.clear();
    GraphArch::ProgressPercent = 0;
    const std::size_t rows = m_rows.size();
    // per description the objects in the order of first appearance
    std::vector<std::vector<int>> objects(Tables::EvDescriptionCount);
    for (int j = 0; j < Tables::EvDescriptionCount; ++j) {
        const int code = Tables::EvDescriptions[std::size_t(j)].Code;
        for (std::size_t r = 0; r < rows; ++r) {
            const TEventRow &e = m_rows[r];
            // The remainder drops bit 7, so a begin (250) and its end (122) fall under the same
            // code 122.
            if (e.Code % 128 == code) {
                std::vector<int> &known = objects[std::size_t(j)];
                if (std::find(known.begin(), known.end(), e.Object) == known.end())
                    known.push_back(e.Object);
            }
            GraphArch::ProgressPercent =
                int(std::nearbyint(double(rows * std::size_t(j) + r) * 50.0 / double(rows * Tables::EvDescriptionCount)));
            // Messages run before the flag is tested, since a press of the button is only noticed
            // while they are pumped. Leaving here keeps m_lines empty, as lines are added in the
            // second pass.
            common::ProcessMessages();
            if (GraphArch::AbortRequested)
                return false;
        }
    }
    for (int j = 0; j < Tables::EvDescriptionCount; ++j) {
        const int code = Tables::EvDescriptions[std::size_t(j)].Code;
        const std::vector<int> &known = objects[std::size_t(j)];
        for (std::size_t k = 0; k < known.size(); ++k) {
            TEvLine l;
            l.Index = int(m_lines.size());
            l.Code = code;
            l.Object = known[k];
            // The second object of code 11 gets "  11.2".
            l.LabelText = common::Format(QStringLiteral("%4d.%d"), {code, int(k + 1)});
            l.Comment = GraphArch::EvComments(code, l.Object, true);
            l.ListText = common::Format(QStringLiteral("%s: %s %s"), {l.LabelText, GraphArch::FindEvDescription(code), l.Comment});
            m_lines.push_back(l);
        }
    }
    return true;
}

TEvTimeline TEvDiagram::FillTimeline(const TEvLine &line, double begin, double end) const
{
    TEvTimeline marks{};
    const float w = float((end - begin) / EvSlots);
    // The negated test also refuses NaN; slotOf would otherwise divide by a zero width.
    if (!(w > 0))
        return marks;
    // Both start at the span's left edge: an end with no begin before it then fills from slot 0,
    // and with no events at all the tail test below stays false.
    double lastBegin = begin, lastEnd = begin;
    // oldest event first
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->Code % 128 != line.Code || it->Object != line.Object)
            continue;
        const double t = EventTime(*it);
        if (t < begin || t > end)
            continue;
        if (it->Code & 0x80) {
            lastBegin = t;
        } else {
            lastEnd = t;
            const int from = slotOf(lastBegin, begin, w), to = slotOf(t, begin, w);
            for (int i = from; i <= to; ++i)
                marks[std::size_t(i)] = 1;
        }
    }
    // The latest begin lies after the latest end, so the line stays active to the end of the span:
    // a begin in slot 1000 fills 1000 to 1023.
    if (lastEnd < lastBegin)
        for (int i = slotOf(lastBegin, begin, w); i < EvSlots; ++i)
            marks[std::size_t(i)] = 1;
    return marks;
}

TEvLinePoints TEvDiagram::DrawTimeline(const TEvLine &line, const TEvTimeline &marks, double begin, double end) const
{
    TEvLinePoints p;
    const float w = float((end - begin) / EvSlots);
    const double count = EvGraphCount();
    // With 3 lines, index 0 runs at 3 when active and 2.5 when idle, index 2 at 1 and 0.5.
    auto level = [&](quint8 active) { return active ? count - line.Index : count - (line.Index + 0.5); };
    // 1024 slot points plus at most 1023 step points.
    p.Main.reserve(2 * EvSlots);
    p.Baseline.reserve(EvSlots);
    double x = begin;
    for (int i = 0; i < EvSlots; ++i) {
        if (i > 0 && marks[std::size_t(i)] != marks[std::size_t(i - 1)])
            p.Main << QPointF(x, level(marks[std::size_t(i - 1)]));   // the vertical step
        p.Main << QPointF(x, level(marks[std::size_t(i)]));
        p.Baseline << QPointF(x, count - (line.Index + 0.5));
        x += double(w);
    }
    return p;
}

EvGraphPresenter SetEvGraphPresenter(EvGraphPresenter presenter)
{
    EvGraphPresenter old = std::move(g_presenter);
    g_presenter = std::move(presenter);
    return old;
}

void MakeEvGraph(TReportHost &host)
{
    using namespace GraphArch;
    const TReportSettings s = host.Settings();
    std::vector<TEventRow> rows;
    try {
        // the key names tables: digits only
        const QString key = TableKey(s.Key);
        if (!key.isEmpty()) {
            AnalizConf_(host.Dm(), key);
            rows = CheckEvent_(host.Dm(), key, s.PeriodBeg, s.PeriodEnd);
        }
    } catch (const EDatabaseError &e) {
        host.SetWaitStatus(false);
        host.EnDis_Btn(true);
        dlg::MessageBox(e.Message(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return;
    }
    if (rows.empty()) {
        dlg::ShowMessage(QStringLiteral("За данный период отсутствуют события!"));
        return;
    }
    common::ProcessMessages();
    PeriodBeg = QDateTime(s.PeriodBeg, QTime(0, 0));
    PeriodEnd = QDateTime(s.PeriodEnd, QTime(0, 0));
    auto diagram = std::make_shared<TEvDiagram>(std::move(rows));
    host.ShowStepAndAbort(false, true);
    host.StartProgress();
    bool drawn = false;
    try {
        // With no presenter installed the lines are still built, but nothing is shown.
        drawn = g_presenter.Create ? g_presenter.Create(diagram) : diagram->CreateLines();
    } catch (const std::exception &e) {
        dlg::ShowMessage(QString::fromLocal8Bit(e.what()));
        drawn = false;
    }
    // The controls are released before Show, which is modal and would otherwise hold the window in
    // its busy state until it is closed.
    host.SetWaitStatus(false);
    host.EnDis_Btn(true);
    host.StopProgress();
    if (drawn && g_presenter.Show)
        g_presenter.Show();
}

} // namespace Report_
