// What the QX-7M trend chart draws of a deep trend: few points stay as they are, a
// spike inside a pixel column survives, the ends of the visible range hold, and the
// buckets kept read by read give what buckets built anew give.
#include <QtTest>

#include "console/devices/TrendColumns.h"

#include <cmath>

using namespace StatQX7M_Frm;

namespace {

constexpr double kStart = 1.7e12;   // ms, one read per second

// Series k at read i: a slow wave of its own, with the given points overwritten.
std::array<double, SeriesCount> valuesAt(int i, const QMap<int, double> &spikes = {})
{
    std::array<double, SeriesCount> v{};
    for (int k = 0; k < SeriesCount; ++k)
        v[size_t(k)] = 10.0 * k + std::sin(0.05 * i + k);
    if (spikes.contains(i))
        v[0] = spikes.value(i);
    return v;
}

void fill(TQX7MTrend &t, TTrendColumns *c, int from, int to, int depth, const QMap<int, double> &spikes = {})
{
    for (int i = from; i < to; ++i) {
        const bool dropped = t.Add(kStart + 1000.0 * i, valuesAt(i, spikes), depth);
        if (c)
            c->Added(t, dropped);
    }
}

QList<QPointF> pointsOf(const TQX7MTrend &t, int from, int to, int k)
{
    QList<QPointF> out;
    for (int i = from; i <= to; ++i)
        out.append(QPointF(t.Time(i), t.Value(k, i)));
    return out;
}

} // namespace

class TestConsoleTrendColumns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Ranges holding no more points than columns are drawn point by point; one
    // point more and they are reduced.
    void fewPointsStay_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("columns");
        QTest::newRow("depth 3") << 4 << 600;
        QTest::newRow("fewer points than columns") << 500 << 600;
        QTest::newRow("as many points as columns") << 600 << 600;
        QTest::newRow("one point") << 1 << 600;
    }
    void fewPointsStay()
    {
        QFETCH(int, points);
        QFETCH(int, columns);
        TQX7MTrend t;
        TTrendColumns c;
        fill(t, &c, 0, points, 100000);
        c.Prepare(t, t.Time(0), t.Time(t.Count() - 1), columns);
        QVERIFY(c.Raw());
        TTrendColumns more;
        more.Prepare(t, t.Time(0), t.Time(t.Count() - 1), points - 1);
        QCOMPARE(more.Raw(), points == 1);   // one point is one point on any plot
        for (int k : {0, 83}) {
            double lo = INFINITY, hi = -INFINITY;
            QCOMPARE(c.Points(t, k, lo, hi), pointsOf(t, 0, points - 1, k));
            const auto [mn, mx] = std::minmax_element(t.Values(k).begin(), t.Values(k).end());
            QCOMPARE(lo, *mn);
            QCOMPARE(hi, *mx);
        }
    }

    // 20 000 points on 100 columns: a one-point spike and dip are drawn where they
    // are, the axis takes them in, and no column gets more than four points.
    void spikeKept()
    {
        TQX7MTrend t;
        TTrendColumns c;
        const QMap<int, double> spikes{{7777, 500.0}, {12345, -300.0}};
        fill(t, &c, 0, 20000, 100000, spikes);
        c.Prepare(t, t.Time(0), t.Time(t.Count() - 1), 100);
        QVERIFY(!c.Raw());
        double lo = INFINITY, hi = -INFINITY;
        const QList<QPointF> p = c.Points(t, 0, lo, hi);
        QVERIFY(p.size() <= 4 * 100);
        QVERIFY(p.contains(QPointF(t.Time(7777), 500.0)));
        QVERIFY(p.contains(QPointF(t.Time(12345), -300.0)));
        QCOMPARE(hi, 500.0);
        QCOMPARE(lo, -300.0);
        // Every point drawn is a point of the trend, in time order, the first and the
        // last included.
        QCOMPARE(p.first(), QPointF(t.Time(0), t.Value(0, 0)));
        QCOMPARE(p.last(), QPointF(t.Time(19999), t.Value(0, 19999)));
        for (int j = 0; j < p.size(); ++j) {
            const int i = int((p[j].x() - kStart) / 1000.0);
            QCOMPARE(p[j].y(), t.Value(0, i));
            if (j > 0)
                QVERIFY(p[j].x() > p[j - 1].x());
        }
        // Leaving out what lies within a tolerance (the wave is ±1) keeps them too.
        const QList<QPointF> fewer = c.Points(t, 0, lo, hi, 2.0);
        QVERIFY(fewer.size() < p.size() / 2);
        QVERIFY(fewer.contains(QPointF(t.Time(7777), 500.0)));
        QVERIFY(fewer.contains(QPointF(t.Time(12345), -300.0)));
    }

    // A range that cuts buckets: nothing outside it is drawn, an extreme just inside
    // either end is, and one just outside is not.
    void rangeEnds()
    {
        TQX7MTrend t;
        TTrendColumns c;
        const QMap<int, double> spikes{{4999, 900.0}, {5001, 800.0}, {14999, -700.0}, {15001, -600.0}};
        fill(t, &c, 0, 20000, 100000, spikes);
        c.Prepare(t, t.Time(0), t.Time(19999), 100);   // the buckets, for the whole trend
        const double xMin = t.Time(5000) + 0.5, xMax = t.Time(15000) + 0.5;   // 5001..15000
        c.Prepare(t, xMin, xMax, 100);
        QVERIFY(!c.Raw());
        double lo = INFINITY, hi = -INFINITY;
        const QList<QPointF> p = c.Points(t, 0, lo, hi);
        QCOMPARE(p.first(), QPointF(t.Time(5001), 800.0));
        QCOMPARE(p.last().x(), t.Time(15000));
        for (const QPointF &q : p)
            QVERIFY(q.x() >= xMin && q.x() <= xMax);
        QCOMPARE(hi, 800.0);
        QCOMPARE(lo, -700.0);
        QVERIFY(p.contains(QPointF(t.Time(14999), -700.0)));

        // Zoomed in to a few points, every one of them is drawn again.
        c.Prepare(t, t.Time(5001), t.Time(5100), 100);
        QVERIFY(c.Raw());
        lo = INFINITY, hi = -INFINITY;
        QCOMPARE(c.Points(t, 0, lo, hi), pointsOf(t, 5001, 5100, 0));
    }

    // Points within the tolerance of the line drawn go; the others, the ends and
    // points at one time stay.
    void simplify_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QList<QPointF>>("kept");
        using P = QList<QPointF>;
        QTest::newRow("a straight ramp") << P{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}} << P{{0, 0}, {4, 4}};
        QTest::newRow("flat with ripples under the tolerance")
            << P{{0, 5}, {1, 5.2}, {2, 4.8}, {3, 5.2}, {4, 5}} << P{{0, 5}, {4, 5}};
        QTest::newRow("a ripple over it") << P{{0, 5}, {1, 5.4}, {2, 4.6}, {3, 5}} << P{{0, 5}, {1, 5.4}, {2, 4.6}, {3, 5}};
        QTest::newRow("a spike over it") << P{{0, 0}, {1, 0}, {2, 3}, {3, 0}, {4, 0}}
                                         << P{{0, 0}, {1, 0}, {2, 3}, {3, 0}, {4, 0}};
        QTest::newRow("a slow drift is not let run away")
            << P{{0, 0}, {1, 0.3}, {2, 0.6}, {3, 0.9}, {4, 1.5}, {5, 2.4}}
            << P{{0, 0}, {4, 1.5}, {5, 2.4}};
        QTest::newRow("a step at one time") << P{{0, 0}, {1, 0}, {1, 4}, {2, 4}, {3, 4}}
                                            << P{{0, 0}, {1, 0}, {1, 4}, {3, 4}};
        QTest::newRow("two points") << P{{0, 0}, {1, 0.1}} << P{{0, 0}, {1, 0.1}};
    }
    void simplify()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QList<QPointF>, kept);
        QList<QPointF> p = points;
        TTrendColumns::Simplify(p, 0.5);
        QCOMPARE(p, kept);
    }

    // On a long wavy line every point left out lies within the tolerance of the
    // line through the points kept.
    void simplifyKeepsTheLine()
    {
        QList<QPointF> points;
        for (int i = 0; i < 5000; ++i)
            points.append(QPointF(i * 10.0, 40.0 * std::sin(0.002 * i) + 3.0 * std::sin(0.7 * i * i)));
        QList<QPointF> kept = points;
        const double tolerance = 0.5;
        TTrendColumns::Simplify(kept, tolerance);
        QVERIFY(kept.size() > 2 && kept.size() < points.size());
        QCOMPARE(kept.first(), points.first());
        QCOMPARE(kept.last(), points.last());
        int j = 0;
        for (const QPointF &q : points) {
            while (kept[j + 1].x() < q.x())
                ++j;
            const QPointF a = kept[j], b = kept[j + 1];
            const double y = a.y() + (b.y() - a.y()) * (q.x() - a.x()) / (b.x() - a.x());
            QVERIFY2(std::abs(y - q.y()) <= tolerance + 1e-9, qPrintable(QString::number(q.x())));
        }
    }

    // Buckets kept read by read (growing, then sliding at the depth with spikes
    // leaving the window, then the range widening and narrowing again) give exactly
    // what buckets built anew from the same trend at their width give.
    void keptAsBuiltAnew_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("columns");
        QTest::newRow("growing") << 100000 << 30000 << 200;
        QTest::newRow("sliding") << 6000 << 30000 << 200;
        QTest::newRow("sliding, narrow plot") << 6000 << 20000 << 7;
    }
    void keptAsBuiltAnew()
    {
        QFETCH(int, depth);
        QFETCH(int, reads);
        QFETCH(int, columns);
        QMap<int, double> spikes;
        for (int i = 0; i < reads; i += 997)
            spikes.insert(i, (i % 2 ? 1000.0 : -1000.0) + i);
        TQX7MTrend t;
        TTrendColumns kept;
        fill(t, &kept, 0, 2000, depth, spikes);
        for (int step = 2000; step < reads; step += 3001) {
            fill(t, &kept, step, qMin(reads, step + 3001), depth, spikes);
            const double xMin = t.Time(0), xMax = t.Time(t.Count() - 1);
            kept.Prepare(t, xMin, xMax, columns);
            QVERIFY(!kept.Raw());
            QVERIFY(kept.BucketWidth() <= 1.5 * (xMax - xMin) / (2.0 * columns));
            std::array<QList<QPointF>, 3> before;
            std::array<double, 3> lo1{}, hi1{};
            const int series[3] = {0, 1, 83};
            const int buckets = kept.Buckets();
            for (size_t j = 0; j < 3; ++j) {
                lo1[j] = INFINITY, hi1[j] = -INFINITY;
                before[j] = kept.Points(t, series[j], lo1[j], hi1[j]);
            }
            kept.Rebuild(t);
            kept.Prepare(t, xMin, xMax, columns);
            QCOMPARE(kept.Buckets(), buckets);
            for (size_t j = 0; j < 3; ++j) {
                double lo2 = INFINITY, hi2 = -INFINITY;
                QCOMPARE(kept.Points(t, series[j], lo2, hi2), before[j]);
                QCOMPARE(lo2, lo1[j]);
                QCOMPARE(hi2, hi1[j]);
            }
            // A narrower range in between refines the buckets; the next wide one
            // coarsens them again.
            kept.Prepare(t, xMin, xMin + (xMax - xMin) / 3.0, columns);
        }
    }
};

QTEST_GUILESS_MAIN(TestConsoleTrendColumns)
#include "test_console_trend_columns.moc"
