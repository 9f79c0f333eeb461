#pragma once
// What the trend chart draws of a deep trend: per pixel column of the visible range
// the first, lowest, highest and last point of a series, in their order, so the line
// through them looks as the line through every point. The extremes are kept in time
// buckets a fraction of a column wide that follow the trend's reads (a read touches
// the newest bucket and the oldest one), so a chart update costs O(columns) per
// series, not O(points). A range holding few points gets them all, unchanged.
#include "console/devices/StatQX7M_Model.h"

#include <QList>
#include <QPointF>
#include <array>
#include <deque>
#include <vector>

namespace StatQX7M_Frm {

class TTrendColumns
{
public:
    // A visible range with at most one point per column is drawn point by point.
    static constexpr int RawPerColumn = 1;

    // The trend got its newest point; dropped: it lost its oldest one before.
    void Added(const TQX7MTrend &trend, bool dropped);

    // Once per chart update: the range xMin..xMax (ms, both ends included) on a plot
    // of columns pixel columns. Builds or coarsens the buckets when the range changed.
    void Prepare(const TQX7MTrend &trend, double xMin, double xMax, int columns);
    // The lowest and highest value of series k in the prepared range widen yMin and
    // yMax.
    void Extent(const TQX7MTrend &trend, int k, double &yMin, double &yMax) const;
    // The points of series k for the prepared range; yMin and yMax widen to take
    // them in. When the range is reduced to columns, a point that lies within
    // yTolerance of the line through its neighbours drawn is left out too (half a
    // pixel row says the line looks the same).
    QList<QPointF> Points(const TQX7MTrend &trend, int k, double &yMin, double &yMax, double yTolerance = 0.0) const;
    // Leaves out, in place, the points of a line (times ascending) that lie within
    // yTolerance, up or down, of the line through the points kept; the first and
    // the last point stay, and so do points at one time.
    static void Simplify(QList<QPointF> &points, double yTolerance);

    // Builds the buckets anew from the trend at their present width (tests check the
    // buckets kept read by read against it).
    void Rebuild(const TQX7MTrend &trend);

    // For tests and the benchmark: true when the prepared range is drawn point by point.
    bool Raw() const { return m_raw; }
    int Buckets() const { return int(m_buckets.size()); }
    double BucketWidth() const { return m_width; }

private:
    // One series in a bucket: its lowest and highest point (offsets from the
    // bucket's first point) and the values there and at the bucket's ends, so a
    // chart update reads the buckets only.
    struct TExtent
    {
        qint32 lo = 0, hi = 0;
        double loV = 0.0, hiV = 0.0, firstV = 0.0, lastV = 0.0;
        // Takes the value v of the bucket's point at offset (after its first point).
        void Take(qint32 offset, double v)
        {
            lastV = v;
            if (v < loV) {
                lo = offset;
                loV = v;
            }
            if (v > hiV) {
                hi = offset;
                hiV = v;
            }
        }
        // Takes the extent of the bucket that follows, whose first point is shift
        // points after this one's.
        void Merge(const TExtent &next, qint32 shift)
        {
            if (next.loV < loV) {
                lo = next.lo + shift;
                loV = next.loV;
            }
            if (next.hiV > hiV) {
                hi = next.hi + shift;
                hiV = next.hiV;
            }
            lastV = next.lastV;
        }
    };
    struct TBucket
    {
        qint64 key = 0;     // floor(time / width)
        qint64 first = 0;   // absolute point numbers, inclusive
        qint64 last = 0;
        std::array<TExtent, SeriesCount> series{};
    };
    // The buckets of one column: [begin, end) of m_visible.
    struct TGroup
    {
        int begin = 0, end = 0;
    };

    void rebuild(const TQX7MTrend &trend, double width);
    void coarsen();
    void append(const TQX7MTrend &trend, qint64 point);
    void rescan(const TQX7MTrend &trend, TBucket &b, int k) const;
    TBucket cut(const TQX7MTrend &trend, const TBucket &b, qint64 first, qint64 last) const;
    qint64 keyOf(double t) const;

    double m_width = 0.0;   // bucket width in ms, a power of two; 0 = not built
    qint64 m_base = 0;      // absolute number of the trend's point 0
    std::deque<TBucket> m_buckets;

    bool m_raw = true;
    qint64 m_rawFirst = 0, m_rawLast = -1;   // the raw range (absolute numbers)
    std::array<TBucket, 2> m_edges;            // the buckets cut by the range's ends
    std::vector<const TBucket *> m_visible;    // the buckets in the range, in order
    std::vector<TGroup> m_groups;
};

} // namespace StatQX7M_Frm
