// Totals, time balance and integrator readings of a report block, from rows made
// here: the run of consecutive codes, the fitting of the balance, weighted means,
// the 1 January restarts and the running values against a walk from the first row.
#include "service/config/Conf_Model.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"
#include "common/SysUtils.h"

#include <QtTest>
#include <cmath>

using namespace Report_;

namespace {

struct R
{
    int code;
    QDate date;
    QString time;
    QMap<int, QString> v;   // column → text; time columns default to "0"
};

TReportBlock block(const QList<R> &rows)
{
    TReportBlock b;
    b.Has.fill(true);
    for (const R &r : rows) {
        TReportRow row;
        row.Code = r.code;
        row.Date = r.date;
        row.Time = r.time;
        for (int c = 0; c < RowColumnCount; ++c)
            row.Text[std::size_t(c)] = r.v.value(c, c >= rcTp ? QStringLiteral("0") : NoValue);
        b.Rows.push_back(row);
    }
    return b;
}

// A daily table: one row a day from `from`, Q = 1 + day index, codes from 1.
struct Table
{
    QList<R> rows;
    TArchTable t;
    void build(bool daily)
    {
        std::vector<int> codes;
        std::vector<QDate> dates;
        std::vector<QString> times;
        std::array<std::vector<QString>, 7> texts;
        for (const R &r : rows) {
            codes.push_back(r.code);
            dates.push_back(r.date);
            times.push_back(r.time);
            const int cols[7] = {rcQ, rcM1, rcM2, rcM3, rcV1, rcV2, rcTp};
            for (int m = 0; m < 7; ++m)
                texts[std::size_t(m)].push_back(r.v.value(cols[m], NoValue));
        }
        t.Assign(codes, dates, times, texts, daily);
    }
};

Table dailyTable(const QDate &from, int days)
{
    Table t;
    for (int i = 0; i < days; ++i)
        t.rows << R{i + 1, from.addDays(i), QStringLiteral("24:00"), {{rcQ, QString::number(1 + i)}, {rcTp, QStringLiteral("24")}}};
    t.build(true);
    return t;
}

QList<R> between(const Table &t, const QDate &a, const QDate &b)
{
    QList<R> out;
    for (const R &r : t.rows)
        if (r.date >= a && r.date <= b)
            out << r;
    return out;
}

// The readings of Q by the rules themselves: the sum of Q from the last 1 January
// row up to and including the row (or before it).
float qSince(const Table &t, int index)
{
    float v = 0;
    for (int i = 0; i <= index; ++i) {
        if (t.rows[i].date.day() == 1 && t.rows[i].date.month() == 1)
            v = 0;
        v = float(double(v) + t.rows[i].v.value(rcQ).toDouble());
    }
    return v;
}

} // namespace

class TestReportsTotals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        GraphArch::Reset();
        Report_::Reset();
        ResetTotals();
        Conf::Reset();
    }

    void runOfConsecutiveCodes_data()
    {
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::newRow("gap") << QList<int>{1, 2, 5, 6} << 2 << 2;
        QTest::newRow("whole") << QList<int>{1, 2, 3} << 0 << 3;
        QTest::newRow("equal codes continue") << QList<int>{4, 7, 7, 8} << 1 << 3;
        QTest::newRow("one") << QList<int>{9} << 0 << 1;
        QTest::newRow("empty") << QList<int>{} << 0 << 0;
    }
    void runOfConsecutiveCodes()
    {
        QFETCH(QList<int>, codes);
        QList<R> rows;
        for (int c : codes)
            rows << R{c, QDate(2016, 3, 1), QStringLiteral("1:00"), {}};
        QFETCH(int, first);
        QFETCH(int, count);
        const TRun run = CheckRecords(block(rows));
        QCOMPARE(run.First, first);
        QCOMPARE(run.Count, count);
    }

    // Rows of (Время, Tp, Tu, Te, Tgd, Tgu, Tdt) and the balance expected.
    void timeBalance_data()
    {
        QTest::addColumn<bool>("daily");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<float>>("want");   // ReportHours, Tp, Tu, Te, Tgd, Tgu, Tdt, Idle
        auto hours = [](int n, const QStringList &times) {
            QList<QStringList> out;
            for (int i = 0; i < n; ++i)
                out << QStringList{QStringLiteral("%1:00").arg(i + 1)} + times;
            return out;
        };
        // 24 hours of 23.5/24 h work: the half hour missing goes to Te
        QList<QStringList> day = hours(24, {"0.979166", "0", "0", "0", "0", "0"});
        day[23][1] = QString::number(23.5 - 23 * 0.979166, 'f', 6);
        QTest::newRow("missing half hour") << false << day << QList<float>{24, 23.5f, 0, 0.5f, 0, 0, 0, 0.5f};
        QTest::newRow("daily hours") << true << hours(3, {"24", "0", "0", "0", "0", "0"})
                                     << QList<float>{72, 72, 0, 0, 0, 0, 0, 0};
        // too much time: Te 0.2 cannot take 0.3, Tdt 0.4 can
        QTest::newRow("too much") << false << QList<QStringList>{{"2:00", "0.7", "0", "0.2", "0", "0", "0.4"}}
                                  << QList<float>{1, 0.7f, 0, 0.2f, 0, 0, 0.4f - 0.3f, 0.2f + 0.1f};
        QTest::newRow("within tolerance") << false << QList<QStringList>{{"2:00", "0.996", "0", "0", "0", "0", "0"}}
                                          << QList<float>{1, 0.996f, 0, 0, 0, 0, 0, 0};
        QTest::newRow("missing to Tdt over Tgd")
            << false << QList<QStringList>{{"2:00", "0.5", "0", "0", "0.1", "0", "0.2"}}
            << QList<float>{1, 0.5f, 0, 0, 0.1f, 0, 0.2f + 0.2f, 0.5f};
        QTest::newRow("missing, nothing above 0 but Tu") << false << QList<QStringList>{{"2:00", "0.5", "0.25", "0", "0", "0", "0"}}
                                                         << QList<float>{1, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f};
        // the 1:00 row's Tu and Te stay out, its Tgd counts
        QTest::newRow("1:00 row") << false << QList<QStringList>{{"1:00", "0", "0.5", "0.5", "1", "0", "0"}}
                                  << QList<float>{1, 0, 0, 0, 1, 0, 0, 1};
        // a row without Tp is passed over
        QTest::newRow("no Tp") << false << QList<QStringList>{{"2:00", " ---- ", "1", "1", "1", "1", "1"}, {"3:00", "1", "0", "0", "0", "0", "0"}}
                               << QList<float>{2, 1, 0, 1, 0, 0, 0, 1};
        // the subtraction leaves a tiny negative, which is cleared rather than "-0.00"
        QTest::newRow("no negative zero") << false << QList<QStringList>{{"2:00", "1", "0", "0.098", "0", "0", "0"}}
                                          << QList<float>{1, 1, 0, 0, 0, 0, 0, 0};
        QTest::newRow("empty") << false << QList<QStringList>{} << QList<float>{0, 0, 0, 0, 0, 0, 0, 0};
    }
    void timeBalance()
    {
        QFETCH(bool, daily);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<float>, want);
        QList<R> rs;
        int code = 1;
        for (const QStringList &r : rows)
            rs << R{code++, QDate(2016, 3, 1), r[0],
                    {{rcTp, r[1]}, {rcTu, r[2]}, {rcTe, r[3]}, {rcTgd, r[4]}, {rcTgu, r[5]}, {rcTdt, r[6]}}};
        const TTimeBalance b = Podgon(block(rs), daily ? TReportKind::Daily : TReportKind::Hourly);
        const QList<float> got{b.ReportHours, b.Tp, b.Tu, b.Te, b.Tgd, b.Tgu, b.Tdt, b.Idle};
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(qAbs(got[i] - want[i]) < 1e-4f, qPrintable(QStringLiteral("field %1: %2, expected %3").arg(i).arg(got[i]).arg(want[i])));
        for (float v : got)
            QVERIFY(!(v < 0));
    }

    void totalsOfTheRun()
    {
        // codes 1, 2, 5, 6: totals of 5 and 6 only
        QList<R> rows;
        const QList<int> codes{1, 2, 5, 6};
        for (int i = 0; i < 4; ++i)
            rows << R{codes[i], QDate(2016, 3, 1), QStringLiteral("%1:00").arg(i + 1),
                      {{rcQ, QString::number(i + 1)}, {rcM1, QStringLiteral("10")}, {rcM2, QString::number(10 * (i + 1))},
                       {rct1, QString::number(60 + i)}, {rct2, QString::number(40 + i)}, {rct3, QStringLiteral("5")},
                       {rcP1, QString::number(i)}}};
        rows[3].v[rct3] = NoValue;
        Conf::TParams chosen;
        for (int c : {rcQ, rcM2, rct1, rct2, rct3, rcP1})
            chosen.flag(c) = 1;
        TBlockContext ctx;
        ctx.FormulaText = QStringLiteral("1-1 ");
        TTotal t;
        QVERIFY(Total_Calc(block(rows), ctx, chosen, t));
        QCOMPARE(t.Q, 7.0f);
        QCOMPARE(t.M2, 70.0f);   // a sum under this formula
        QCOMPARE(t.M1, 0.0f);    // not chosen
        // t1 by M1 (weights 10, 10): 62.5; t2 by M2 (30, 40): (42·30 + 43·40) / 70
        QCOMPARE(t.t1, 62.5f);
        QCOMPARE(t.t2, float((42.0 * 30 + 43.0 * 40) / 70));
        QCOMPARE(t.t1_t2, t.t1 - t.t2);
        // t3 by M3, which is missing: the plain mean of the one present value
        QCOMPARE(t.t3, 5.0f);
        QCOMPARE(t.P1, 2.5f);

        // under "1-8 " M2 is a speed: its mean
        ctx.FormulaText = QStringLiteral("1-8 ");
        QVERIFY(Total_Calc(block(rows), ctx, chosen, t));
        QCOMPARE(t.M2, 35.0f);
        // "1-4 ": t2 by M1 - M2, all negative here: the plain mean
        ctx.FormulaText = QStringLiteral("1-4 ");
        QVERIFY(Total_Calc(block(rows), ctx, chosen, t));
        QCOMPARE(t.t2, 42.5f);
        // t1 by M1 + M2
        QCOMPARE(t.t1, float((62.0 * 40 + 63.0 * 50) / 90));
    }

    void abortStopsTheTotals()
    {
        QList<R> rows{{1, QDate(2016, 3, 1), QStringLiteral("1:00"), {{rcQ, QStringLiteral("1")}}}};
        Conf::TParams chosen;
        chosen.flag(rcQ) = 1;
        GraphArch::AbortRequested = true;
        TTotal t;
        QVERIFY(!Total_Calc(block(rows), TBlockContext(), chosen, t));
        QVERIFY(Report_::OperationAborted);
    }

    // Period, kind, the dates expected and the readings of Q from the rules.
    void readings_data()
    {
        QTest::addColumn<QDate>("beg");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("yearEndDate");
        QTest::addColumn<QString>("newYearDate");
        QTest::newRow("inside a year") << QDate(2015, 3, 2) << QDate(2015, 3, 20) << QString() << QString();
        QTest::newRow("across 1 January") << QDate(2015, 12, 20) << QDate(2016, 1, 10) << "31.12" << "01.01";
        QTest::newRow("starts on 1 January") << QDate(2016, 1, 1) << QDate(2016, 1, 10) << QString() << "01.01";
        QTest::newRow("two Januaries") << QDate(2014, 12, 20) << QDate(2016, 1, 10) << "31.12" << "01.01";
    }
    void readings()
    {
        QFETCH(QDate, beg);
        QFETCH(QDate, end);
        QFETCH(QString, yearEndDate);
        QFETCH(QString, newYearDate);
        Table t = dailyTable(QDate(2014, 6, 1), 700);
        const TReportBlock b = block(between(t, beg, end));
        TBlockContext ctx;
        ctx.Kind = TReportKind::Daily;
        ctx.PeriodBeg = beg;
        ctx.PeriodEnd = end;
        Conf::TParams p;
        p.Q.Flag = 1;
        TTotal total;
        Integrators(b, ctx, t.t, total, p);
        QCOMPARE(total.YearEndDate, yearEndDate);
        QCOMPARE(total.NewYearDate, newYearDate);
        QCOMPARE(total.NewYearTime, newYearDate.isEmpty() ? QString() : QStringLiteral("00:00"));
        QCOMPARE(total.StartTime, QStringLiteral("00:00"));
        QCOMPARE(total.StartDate, beg.toString(QStringLiteral("dd.MM")));
        QCOMPARE(total.EndDate, end.toString(QStringLiteral("dd.MM")));
        const int fi = int(QDate(2014, 6, 1).daysTo(beg)), li = int(QDate(2014, 6, 1).daysTo(end));
        // the start: what the integrator held before the run (no restart for a run
        // that begins on 1 January itself)
        QCOMPARE(p.Q.StartValue, fi > 0 ? qSince(t, fi - 1) : 0.0f);
        QCOMPARE(p.Q.EndValue, qSince(t, li));
        QCOMPARE(p.Q.NewYearValue, 0.0f);
        if (!yearEndDate.isEmpty())
            QCOMPARE(p.Q.YearEndValue, qSince(t, int(QDate(2014, 6, 1).daysTo(QDate(end.year() - 1, 12, 31)))));
        // the running values agree with a walk from the first row, bit for bit
        for (int i = 0; i < t.t.RowCount(); i += 7)
            QCOMPARE(t.t.Running(0, i), t.t.Walk(0, i));
    }

    void hourlyNewYearsDay()
    {
        Table t;
        int code = 1;
        for (QDate d(2015, 12, 31); d <= QDate(2016, 1, 2); d = d.addDays(1))
            for (int h = 1; h <= 24; ++h)
                t.rows << R{code++, d, QStringLiteral("%1:00").arg(h), {{rcQ, QStringLiteral("0.5")}}};
        t.build(false);
        TBlockContext ctx;
        ctx.PeriodBeg = ctx.PeriodEnd = QDate(2016, 1, 1);
        Conf::TParams p;
        p.Q.Flag = 1;
        TTotal total;
        Integrators(block(between(t, ctx.PeriodBeg, ctx.PeriodEnd)), ctx, t.t, total, p);
        QCOMPARE(YearEndCode, FirstCode);
        QCOMPARE(NewYearCode, FirstCode);
        QVERIFY(total.YearEndDate.isEmpty());
        QCOMPARE(total.NewYearDate, QStringLiteral("01.01"));
        QVERIFY(total.NewYearTime.isEmpty());
        QCOMPARE(total.StartTime, QStringLiteral("1:00"));
        QCOMPARE(p.Q.StartValue, 0.0f);
        QCOMPARE(p.Q.EndValue, 12.0f);
        // the next day starts where the first day ended
        ctx.PeriodBeg = ctx.PeriodEnd = QDate(2016, 1, 2);
        Integrators(block(between(t, ctx.PeriodBeg, ctx.PeriodEnd)), ctx, t.t, total, p);
        QCOMPARE(p.Q.StartValue, 12.0f);
        QCOMPARE(p.Q.EndValue, 24.0f);
        QVERIFY(total.NewYearDate.isEmpty());
    }

    void emptyBlockClearsTheReadings()
    {
        Table t = dailyTable(QDate(2015, 3, 1), 10);
        TBlockContext ctx;
        ctx.Kind = TReportKind::Daily;
        ctx.PeriodBeg = QDate(2015, 3, 2);
        ctx.PeriodEnd = QDate(2015, 3, 5);
        Conf::TParams p;
        p.Q.Flag = 1;
        TTotal total;
        Integrators(block(between(t, ctx.PeriodBeg, ctx.PeriodEnd)), ctx, t.t, total, p);
        QVERIFY(p.Q.EndValue > 0);
        QVERIFY(!total.EndDate.isEmpty());
        Integrators(block({}), ctx, t.t, total, p);
        QCOMPARE(p.Q.EndValue, 0.0f);
        QCOMPARE(p.Q.StartValue, 0.0f);
        QVERIFY(total.StartDate.isEmpty());
        QVERIFY(total.EndDate.isEmpty());
    }

    void printMeas_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.5") << 0.5f << "  0.500000";
        QTest::newRow("12.25") << 12.25f << "  12.25000";
        QTest::newRow("999.5") << 999.5f << "  999.5000";
        QTest::newRow("1234.5") << 1234.5f << "  1234.500";
        QTest::newRow("12345.5") << 12345.5f << "  12345.50";
        QTest::newRow("123456.5") << 123456.5f << "  123456.5";
        QTest::newRow("2000000") << 2000000.0f << "2000000.00";
        QTest::newRow("negative") << -1.5f << " -1.500000";
    }
    void printMeas()
    {
        QFETCH(float, v);
        QFETCH(QString, text);
        QCOMPARE(PrintMeas(v), text);
        // and its quick text, with either ASCII separator
        const QChar was = common::DecimalSeparator();
        for (const char sep : {'.', ','}) {
            common::SetDecimalSeparator(QLatin1Char(sep));
            char out[common::FixedTextRoom];
            const int n = PrintMeasInto(v, sep, out);
            QCOMPARE(QString::fromLatin1(out, n), PrintMeas(v));
        }
        common::SetDecimalSeparator(was);
    }
};

QTEST_GUILESS_MAIN(TestReportsTotals)
#include "test_reports_totals.moc"
