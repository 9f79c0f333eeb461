/*
 * Reduces long time series to the few points a plot of limited pixel width needs. Added takes a
 * new read into the newest bucket and corrects the oldest one when a point has dropped out;
 * Prepare finds the visible range, fits the bucket width to it and groups the buckets by pixel
 * column; Extent and Points then read that prepared state. Points carry absolute numbers, with
 * m_base as the number of the trend's index 0, so bucket bounds survive a drop at the front.
 * m_visible points into m_buckets and m_edges, so Prepare has to run again after Added or Rebuild.
 */
#include "console/devices/TrendColumns.h"

#include <algorithm>
#include <cmath>

namespace StatQX7M_Frm {

// Needs a positive m_width. Floor, not truncation, keeps the times around zero apart: at width 8,
// time 7 gives key 0 and time -1 gives key -1, while a plain cast would put both in bucket 0.
qint64 TTrendColumns::keyOf(double t) const
{
    return qint64(std::floor(t / m_width));
}

// The trend must already hold the point, since its values are read back at index point - m_base.
void TTrendColumns::append(const TQX7MTrend &trend, qint64 point)
{
    const int i = int(point - m_base);
    // Times that step back (a clock set) stay in the newest bucket.
    const qint64 key = keyOf(trend.Time(i));
    // Keys rise strictly from bucket to bucket, though they may skip numbers where no point fell.
    // coarsen relies on this order when it compares neighbours only.
    if (m_buckets.empty() || key > m_buckets.back().key) {
        TBucket &b = m_buckets.emplace_back();
        b.key = key;
        b.first = b.last = point;
        for (int k = 0; k < SeriesCount; ++k) {
            const double v = trend.Value(k, i);
            b.series[size_t(k)] = TExtent{0, 0, v, v, v, v};
        }
        return;
    }
    TBucket &b = m_buckets.back();
    b.last = point;
    // Extremes are stored as offsets from b.first, not as trend indexes, so a drop at the front
    // changes the offsets of the oldest bucket only.
    const qint32 offset = qint32(point - b.first);
    for (int k = 0; k < SeriesCount; ++k)
        b.series[size_t(k)].Take(offset, trend.Value(k, i));
}

// Reads every point of the bucket for one series, so b.first and b.last must both still lie in the
// trend.
void TTrendColumns::rescan(const TQX7MTrend &trend, TBucket &b, int k) const
{
    const int first = int(b.first - m_base);
    const int last = int(b.last - m_base);
    const std::deque<double> &y = trend.Values(k);
    TExtent e;
    e.loV = e.hiV = e.firstV = y[size_t(first)];
    e.lastV = e.firstV;
    for (int i = first + 1; i <= last; ++i)
        e.Take(i - first, y[size_t(i)]);
    b.series[size_t(k)] = e;
}

void TTrendColumns::Added(const TQX7MTrend &trend, bool dropped)
{
    m_visible.clear();
    m_groups.clear();
    // With no buckets built there is nothing to follow. m_base may lag here because rebuild starts
    // it at 0 again.
    if (m_width <= 0.0)
        return;
    // The drop is settled before the append, which needs the new m_base. Point 100 at index 100
    // sits at index 99 after one drop; with m_base going from 0 to 1 its number stays 100.
    if (dropped) {
        ++m_base;
        // The oldest bucket loses its first point.
        if (!m_buckets.empty() && m_buckets.front().first < m_base) {
            TBucket &b = m_buckets.front();
            // The dropped point was the only one in this bucket.
            if (b.last < m_base) {
                m_buckets.pop_front();
            } else {
                b.first = m_base;
                for (int k = 0; k < SeriesCount; ++k) {
                    TExtent &e = b.series[size_t(k)];
                    // Offset 0 was the dropped point, so an extreme there is lost and only a
                    // rescan finds its successor. Otherwise the same points stay extreme and sit
                    // one place nearer the start: offset 3 becomes 2.
                    if (e.lo == 0 || e.hi == 0) {
                        rescan(trend, b, k);
                    } else {
                        --e.lo;
                        --e.hi;
                        e.firstV = trend.Value(k, 0);
                    }
                }
            }
        }
    }
    if (trend.Count() > 0)
        append(trend, m_base + trend.Count() - 1);
}

void TTrendColumns::rebuild(const TQX7MTrend &trend, double width)
{
    m_width = width;
    m_base = 0;
    m_buckets.clear();
    // The buckets' points first, then each series in one pass along its values.
    const std::deque<double> &times = trend.Times();
    qint64 i = 0;
    for (auto t = times.begin(); t != times.end(); ++t, ++i) {
        const qint64 key = keyOf(*t);
        // Same rule as in append, so buckets built here match those grown read by read.
        if (m_buckets.empty() || key > m_buckets.back().key) {
            TBucket &b = m_buckets.emplace_back();
            b.key = key;
            b.first = b.last = i;
        } else {
            m_buckets.back().last = i;
        }
    }
    for (int k = 0; k < SeriesCount; ++k) {
        // The buckets cover the trend without gaps, so one iterator runs on from bucket to bucket
        // and is never repositioned.
        auto y = trend.Values(k).begin();
        for (TBucket &b : m_buckets) {
            TExtent e;
            e.loV = e.hiV = e.firstV = e.lastV = *y++;
            for (qint32 offset = 1; offset <= qint32(b.last - b.first); ++offset, ++y)
                e.Take(offset, *y);
            b.series[size_t(k)] = e;
        }
    }
}

void TTrendColumns::Rebuild(const TQX7MTrend &trend)
{
    m_visible.clear();
    m_groups.clear();
    if (m_width > 0.0)
        rebuild(trend, m_width);
}

// Doubles the width from the buckets alone, without reading the trend. Keys 6 and 7 both become 3
// and merge; -3 becomes -2, as floor asks.
void TTrendColumns::coarsen()
{
    m_width *= 2.0;
    std::deque<TBucket> merged;
    for (TBucket &b : m_buckets) {
        b.key >>= 1;   // floor(key / 2), also below zero
        if (merged.empty() || merged.back().key != b.key) {
            merged.push_back(b);
            continue;
        }
        TBucket &m = merged.back();
        // Offsets of the later bucket must count from the merged one's first point: with first
        // points 40 and 47 the shift is 7, and a low at offset 2 moves to 9.
        const qint32 shift = qint32(b.first - m.first);
        for (size_t k = 0; k < size_t(SeriesCount); ++k)
            m.series[k].Merge(b.series[k], shift);
        m.last = b.last;
    }
    m_buckets.swap(merged);
}

// Returns a clipped copy and leaves the stored bucket whole for later ranges. Bucket 40..55 with
// range 50..200 gives 50..55, and its extremes are searched anew because the old ones may lie
// outside.
TTrendColumns::TBucket TTrendColumns::cut(const TQX7MTrend &trend, const TBucket &b, qint64 first, qint64 last) const
{
    TBucket c;
    c.key = b.key;
    c.first = std::max(first, b.first);
    c.last = std::min(last, b.last);
    for (int k = 0; k < SeriesCount; ++k)
        rescan(trend, c, k);
    return c;
}

void TTrendColumns::Prepare(const TQX7MTrend &trend, double xMin, double xMax, int columns)
{
    m_visible.clear();
    m_groups.clear();
    columns = std::max(1, columns);
    const std::deque<double> &times = trend.Times();
    const int i0 = int(std::lower_bound(times.begin(), times.end(), xMin) - times.begin());
    const int i1 = int(std::upper_bound(times.begin(), times.end(), xMax) - times.begin()) - 1;
    const double span = xMax - xMin;
    // An empty range has i1 = i0 - 1, a count of 0, and ends here too. The negated test also
    // catches a NaN span.
    if (!(span > 0.0) || i1 - i0 + 1 <= RawPerColumn * columns) {
        m_raw = true;
        m_rawFirst = i0;
        m_rawLast = i1;
        return;
    }
    m_raw = false;

    // Buckets about half a column wide: built anew at most half a column wide when
    // they grew wider than three quarters (a span that wavers around a power of two
    // never builds them anew read by read), merged when a quarter or less.
    const double limit = span / (2.0 * columns);
    // Example: 60000 ms on 500 columns gives a limit of 60, so a new build takes width 32. An
    // existing width of 64 stays, being under 90, while 128 is built anew.
    if (m_width <= 0.0 || m_width > 1.5 * limit)
        rebuild(trend, std::exp2(std::floor(std::log2(limit))));
    // Width 16 with limit 60 doubles once to 32 and stops, since 64 would exceed the limit.
    while (2.0 * m_width <= limit)
        coarsen();

    // The buckets in the range; the ones its ends cut hold only their share.
    const qint64 a0 = m_base + i0;
    const qint64 a1 = m_base + i1;
    auto it = std::lower_bound(m_buckets.begin(), m_buckets.end(), a0,
                               [](const TBucket &b, qint64 p) { return b.last < p; });
    size_t edge = 0;
    for (; it != m_buckets.end() && it->first <= a1; ++it) {
        // Whole buckets are taken by address, so m_buckets must not change while m_visible is in
        // use.
        if (it->first >= a0 && it->last <= a1) {
            m_visible.push_back(&*it);
        } else {
            // Buckets do not overlap, so at most two are cut, the one holding a0 and the one
            // holding a1; a bucket holding both takes one slot.
            m_edges[edge] = cut(trend, *it, a0, a1);
            m_visible.push_back(&m_edges[edge]);
            edge = std::min<size_t>(edge + 1, m_edges.size() - 1);
        }
    }

    // A bucket belongs to the column of its first point.
    const double scale = double(columns) / span;
    int col = -1;
    for (int j = 0; j < int(m_visible.size()); ++j) {
        const double t = trend.Time(int(m_visible[size_t(j)]->first - m_base));
        // A point exactly at xMax would land in column number columns, one past the last, hence
        // the clamp.
        const int c = std::clamp(int(std::floor((t - xMin) * scale)), 0, columns - 1);
        if (c != col || m_groups.empty())
            m_groups.push_back(TGroup{j, j + 1});
        else
            m_groups.back().end = j + 1;
        col = c;
    }
}

// Both bounds only widen, so a caller can run several series through the same pair. An unknown k
// leaves them as they are.
void TTrendColumns::Extent(const TQX7MTrend &trend, int k, double &yMin, double &yMax) const
{
    if (k < 0 || k >= SeriesCount)
        return;
    const std::deque<double> &y = trend.Values(k);
    if (m_raw) {
        const int last = int(std::min(m_rawLast, qint64(trend.Count()) - 1));
        for (int i = int(m_rawFirst); i <= last; ++i) {
            yMin = std::min(yMin, y[size_t(i)]);
            yMax = std::max(yMax, y[size_t(i)]);
        }
        return;
    }
    for (const TBucket *b : m_visible) {
        const TExtent &e = b->series[size_t(k)];
        yMin = std::min(yMin, e.loV);
        yMax = std::max(yMax, e.hiV);
    }
}

void TTrendColumns::Simplify(QList<QPointF> &points, double yTolerance)
{
    const qsizetype n = points.size();
    if (n < 3 || !(yTolerance > 0.0))
        return;
    // A line from the anchor a may end at the pending point p while its slope stays
    // in [lo, hi], the slopes that pass every point since a within the tolerance.
    qsizetype kept = 1;
    QPointF a = points[0];
    qsizetype pending = -1;
    double lo = -INFINITY, hi = INFINITY;
    // Callers pass only points right of the anchor, so dx is positive. With tolerance 1 and anchor
    // (0,0), point (1,0) leaves slopes [-1, 1] and (2,1) then leaves [0, 1].
    const auto narrow = [&](const QPointF &q) {
        const double dx = q.x() - a.x();
        lo = std::max(lo, (q.y() - yTolerance - a.y()) / dx);
        hi = std::min(hi, (q.y() + yTolerance - a.y()) / dx);
    };
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF q = points[i];
        if (q.x() > a.x()) {
            const double slope = (q.y() - a.y()) / (q.x() - a.x());
            if (slope >= lo && slope <= hi) {
                narrow(q);
                pending = i;
                continue;
            }
        }
        // The pending point is the farthest one a single line could reach, so it is kept and
        // becomes the anchor for the next line. Writing in place is possible because kept does not
        // pass the index being read.
        if (pending >= 0) {
            a = points[pending];
            points[kept++] = a;
            pending = -1;
            lo = -INFINITY;
            hi = INFINITY;
            if (q.x() > a.x()) {
                narrow(q);
                pending = i;
                continue;
            }
        }
        // A point at the anchor's time stays.
        a = q;
        // This point becomes the anchor itself, which keeps narrow from dividing by a zero time
        // step.
        points[kept++] = a;
        lo = -INFINITY;
        hi = INFINITY;
    }
    if (pending >= 0)
        points[kept++] = points[pending];
    points.resize(kept);
}

QList<QPointF> TTrendColumns::Points(const TQX7MTrend &trend, int k, double &yMin, double &yMax,
                                     double yTolerance) const
{
    QList<QPointF> out;
    if (k < 0 || k >= SeriesCount)
        return out;
    const std::deque<double> &y = trend.Values(k);
    const std::deque<double> &t = trend.Times();
    if (m_raw) {
        const int last = std::min(m_rawLast, qint64(trend.Count()) - 1);
        if (last < m_rawFirst)
            return out;
        out.reserve(int(last - m_rawFirst + 1));
        for (int i = int(m_rawFirst); i <= last; ++i) {
            const double v = y[size_t(i)];
            yMin = std::min(yMin, v);
            yMax = std::max(yMax, v);
            out.append(QPointF(t[size_t(i)], v));
        }
        return out;
    }
    out.reserve(4 * int(m_groups.size()));
    const size_t kk = size_t(k);
    const auto time = [&](qint64 p) { return t[size_t(p - m_base)]; };
    for (const TGroup &g : m_groups) {
        const TBucket &fb = *m_visible[size_t(g.begin)];
        const TBucket &lb = *m_visible[size_t(g.end - 1)];
        const qint64 first = fb.first;
        const qint64 last = lb.last;
        // Both extremes start at the column's first point and move only on a strictly lower or
        // higher value, so a flat column yields just its first and last point.
        qint64 lo = first, hi = first;
        double loV = fb.series[kk].firstV, hiV = loV;
        for (int j = g.begin; j < g.end; ++j) {
            const TBucket &b = *m_visible[size_t(j)];
            const TExtent &e = b.series[kk];
            if (e.loV < loV) {
                lo = b.first + e.lo;
                loV = e.loV;
            }
            if (e.hiV > hiV) {
                hi = b.first + e.hi;
                hiV = e.hiV;
            }
        }
        yMin = std::min(yMin, loV);
        yMax = std::max(yMax, hiV);
        // The column's first point, its extremes in their order, its last point.
        out.append(QPointF(time(first), fb.series[kk].firstV));
        const bool loFirst = lo <= hi;
        const qint64 a = loFirst ? lo : hi;
        const qint64 b = loFirst ? hi : lo;
        // An extreme that is also an end of the column is not added twice. With first 40, last 55,
        // high at 44 and low at 52, the line gets 40, 44, 52, 55.
        if (a != first && a != last)
            out.append(QPointF(time(a), loFirst ? loV : hiV));
        if (b != first && b != last && b != a)
            out.append(QPointF(time(b), loFirst ? hiV : loV));
        if (last != first)
            out.append(QPointF(time(last), lb.series[kk].lastV));
    }
    Simplify(out, yTolerance);
    return out;
}

} // namespace StatQX7M_Frm
