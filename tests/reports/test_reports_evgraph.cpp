// The event diagram's data on a database made by the import: the period's events as
// stored, one line per code and object in description order (nine objects of one code
// all shown), labels and list lines, each line's active slots and points against the
// stored begin and end events; no events, a key that is not digits, a broken
// database and "Прервать".
#include "service/reports/EvTexts.h"
#include "service/reports/Report_EvGraph.h"
#include "tests/reports/EvGraphFixture.h"

#include <QtTest>

#include <functional>
#include <utility>

using namespace reptest;

namespace {

struct Capture
{
    std::shared_ptr<Report_::TEvDiagram> diagram;
    int shown = 0;
    bool created = false;
};

void install(Capture &c)
{
    Report_::SetEvGraphPresenter({[&c](std::shared_ptr<Report_::TEvDiagram> d) {
                                      c.diagram = d;
                                      c.created = d->CreateLines();
                                      return c.created;
                                  },
                                  [&c] { ++c.shown; }});
}

// The active stretches of (code, object) in the fixture, begin … end of the span.
QList<QPair<QDateTime, QDateTime>> activeOf(int code, int object, const QDateTime &begin, const QDateTime &end)
{
    QList<QPair<QDateTime, QDateTime>> out;
    QDateTime from = begin;
    bool open = false;
    for (const EvSpec &s : evSpecs()) {
        const QDateTime t(s.date, s.time);
        if (s.code % 128 != code || s.object != object || t < begin || t > end)
            continue;
        if (s.code & 128) {
            from = t;
            open = true;
        } else {
            out << qMakePair(from, t);
            open = false;
        }
    }
    if (open)
        out << qMakePair(from, end);
    return out;
}

} // namespace

class TestReportsEvGraph : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Report_::SetEvGraphPresenter({}); }

    void linesAndTimelines()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(evFile(evSpecs())));
        TestHost host(b.dm);
        evSetUp(host);
        Capture c;
        install(c);
        dlg::Responder r;
        Report_::MakeEvGraph(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(c.created);
        QCOMPARE(c.shown, 1);
        QCOMPARE(host.started, 1);
        QVERIFY(!host.busy);
        QVERIFY(!host.waiting);
        QVERIFY(host.enabled);
        QVERIFY(!host.stepShown);
        QVERIFY(host.abortShown);
        QCOMPARE(Report_::TEvDiagram::Caption(), QStringLiteral("График событий/ошибок QX-7M № 00345678 за 04.03.2016"));

        // the period's rows as stored, newest first
        const Report_::TEvDiagram &d = *c.diagram;
        QList<StoredEv> stored;
        for (const StoredEv &e : storedEvents(b.dm))
            if (e.at.date() == EvDay)
                stored << e;
        QCOMPARE(int(d.Rows().size()), int(evSpecs().size()) - 1);
        QCOMPARE(int(d.Rows().size()), stored.size());
        for (int i = 0; i < stored.size(); ++i) {
            const Report_::TEventRow &row = d.Rows()[size_t(i)];
            QCOMPARE(Report_::FromDays(Report_::EventTime(row)), stored[i].at);
            QCOMPARE(row.Code, stored[i].code);
            QCOMPARE(row.Object, stored[i].object);
        }

        // lines: code 122 (first in the table), then code 10 with all nine objects;
        // objects in the order the newest-first rows name them; code 1 has no line
        struct Want { int code, object; QString label, list; };
        QList<Want> want{{122, 2, QStringLiteral(" 122.1"), QStringLiteral(" 122.1: Сбой питания ")},
                         {122, 1, QStringLiteral(" 122.2"), QStringLiteral(" 122.2: Сбой питания ")},
                         {122, 0, QStringLiteral(" 122.3"), QStringLiteral(" 122.3: Сбой питания ")}};
        for (int k = 0; k < 9; ++k)
            want << Want{10, 8 - k, QStringLiteral("  10.%1").arg(k + 1),
                         QStringLiteral("  10.%1: Функциональный отказ ТК%2").arg(k + 1).arg(9 - k)};
        QCOMPARE(d.EvGraphCount(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            const Report_::TEvLine &l = d.Lines()[size_t(i)];
            QCOMPARE(l.Index, i);
            QCOMPARE(l.Code, want[i].code);
            QCOMPARE(l.Object, want[i].object);
            QCOMPARE(l.LabelText, want[i].label);
            QCOMPARE(l.ListText, want[i].list);
        }

        // the whole period and a zoomed span (02:00 … 04:00: the pair of 122.3 began
        // before it, so its line is raised from the first slot)
        const QList<QPair<QDateTime, QDateTime>> spans{
            {QDateTime(EvDay, QTime(0, 0)), QDateTime(EvDay.addDays(1), QTime(0, 0))},
            {QDateTime(EvDay, QTime(2, 0)), QDateTime(EvDay, QTime(4, 0))}};
        for (const auto &span : spans) {
            const double b0 = Report_::ToDays(span.first), e0 = Report_::ToDays(span.second);
            for (const Report_::TEvLine &l : d.Lines()) {
                Report_::TEvTimeline expect{};
                for (const auto &a : activeOf(l.Code, l.Object, span.first, span.second))
                    for (int s = evSlot(a.first, span.first, span.second); s <= evSlot(a.second, span.first, span.second); ++s)
                        expect[size_t(s)] = 1;
                const Report_::TEvTimeline got = d.FillTimeline(l, b0, e0);
                const QString where = l.LabelText + QStringLiteral(" from ") + span.first.toString();
                QVERIFY2(got == expect, qPrintable(where));

                // points: each slot at its level, a vertical step where it changes
                const Report_::TEvLinePoints p = d.DrawTimeline(l, got, b0, e0);
                const double up = d.EvGraphCount() - l.Index, down = up - 0.5;
                QCOMPARE(p.Baseline.size(), Report_::EvSlots);
                int steps = 0;
                for (int s = 1; s < Report_::EvSlots; ++s)
                    steps += got[size_t(s)] != got[size_t(s - 1)];
                QCOMPARE(p.Main.size(), Report_::EvSlots + steps);
                int at = 0;
                for (int s = 0; s < Report_::EvSlots; ++s) {
                    const double x = b0 + s * (e0 - b0) / 1024.0;
                    QVERIFY(qAbs(p.Baseline[s].x() - x) < 1e-6);
                    QCOMPARE(p.Baseline[s].y(), down);
                    if (s > 0 && got[size_t(s)] != got[size_t(s - 1)]) {
                        QCOMPARE(p.Main[at].y(), got[size_t(s - 1)] ? up : down);
                        ++at;
                    }
                    QVERIFY(qAbs(p.Main[at].x() - x) < 1e-6);
                    QVERIFY2(p.Main[at].y() == (got[size_t(s)] ? up : down), qPrintable(where));
                    ++at;
                }
            }
        }
    }

    void noEventsAndErrors()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(evFile(evSpecs())));
        TestHost host(b.dm);
        Capture c;
        install(c);
        // nothing to show: the message, no diagram
        const std::pair<QString, std::function<void()>> nothing[] = {
            {QStringLiteral("a period without events"), [&] { evSetUp(host, QDate(2016, 3, 1), QDate(2016, 3, 2)); }},
            {QStringLiteral("a key that is not digits reads nothing"),
             [&] {
                 evSetUp(host);
                 host.settings.Key = QStringLiteral("345678\" OR 1=1 --");
             }},
        };
        for (const auto &[what, setUp] : nothing) {
            setUp();
            dlg::Responder r;
            r.expect(QStringLiteral("За данный период отсутствуют события!"));
            Report_::MakeEvGraph(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(what + QLatin1Char('\n') + r.failures().join(QLatin1Char('\n'))));
            QVERIFY2(!c.diagram, qPrintable(what));
        }
        {
            // "Прервать" while the lines are found: nothing shown
            evSetUp(host);
            host.afterStart = [] { GraphArch::AbortRequested = true; };
            dlg::Responder r;
            Report_::MakeEvGraph(host);
            host.afterStart = nullptr;
            QVERIFY(r.failures().isEmpty());
            QVERIFY(c.diagram);
            QVERIFY(!c.created);
            QCOMPARE(c.diagram->EvGraphCount(), 0);
            QCOMPARE(c.shown, 0);
            QVERIFY(host.enabled);
        }
        {
            // a broken database: "Ошибка", the buttons back
            c.diagram.reset();
            b.dm.Exec(QStringLiteral("DROP TABLE \"События345678\""));
            evSetUp(host);
            host.EnDis_Btn(false);
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка"));
            Report_::MakeEvGraph(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);
            QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
            QVERIFY(!c.diagram);
            QVERIFY(host.enabled);
            QVERIFY(!host.waiting);
        }
    }
};

QTEST_MAIN(TestReportsEvGraph)
#include "test_reports_evgraph.moc"
