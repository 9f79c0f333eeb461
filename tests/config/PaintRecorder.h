/*
 * A QPainter opened on the recorder draws through the nested engine, which keeps a copy of the
 * painter's pen, brush, font, transform and background mode as updateState reports changes. The
 * drawing calls stamp that state on a record, pass its position or path through the current
 * transform and append it to the owner's list. Records stay in drawing order until clear is
 * called, while texts and shapes pick out copies by kind.
 */
#pragma once
// A paint device that records what is drawn on it instead of drawing: texts with
// their position, font and colour, and the outlines of shapes with the pen and
// brush they were drawn with, all in device coordinates.
#include <QFontMetricsF>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextItem>
#include <QTransform>

#include <QList>

#include <vector>

struct PaintRecord
{
    // Shape is the default because base() leaves the kind alone; drawTextItem is the one place
    // that changes it.
    enum Kind { Text, Shape } kind = Shape;
    QString text;
    QPointF at;                 // text baseline start
    QFont font;
    QPainterPath path;          // shapes, device coordinates
    QPen pen;
    QBrush brush;
    Qt::BGMode bgMode = Qt::TransparentMode;
};

class PaintRecorder : public QPaintDevice
{
public:
    explicit PaintRecorder(QSize size = QSize(535, 330), int dpi = 96) : m_size(size), m_dpi(dpi), m_engine(this) {}
    ~PaintRecorder() override = default;

    // QPaintDevice declares this const but hands out a non-const engine, hence the cast; the
    // engine is a member and lives as long as the recorder.
    QPaintEngine *paintEngine() const override { return const_cast<Engine *>(&m_engine); }
    const std::vector<PaintRecord> &records() const { return m_records; }
    std::vector<PaintRecord> texts() const
    {
        std::vector<PaintRecord> out;
        for (const PaintRecord &r : m_records)
            if (r.kind == PaintRecord::Text)
                out.push_back(r);
        return out;
    }
    std::vector<PaintRecord> shapes() const
    {
        std::vector<PaintRecord> out;
        for (const PaintRecord &r : m_records)
            if (r.kind == PaintRecord::Shape)
                out.push_back(r);
        return out;
    }
    void clear() { m_records.clear(); }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres follow from pixels and dpi: the default 535 pixels at 96 dpi give 141.55,
        // reported as 142.
        case PdmWidthMM: return qRound(m_size.width() * 25.4 / m_dpi);
        case PdmHeightMM: return qRound(m_size.height() * 25.4 / m_dpi);
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return m_dpi;
        case PdmDevicePixelRatio: return 1;
        // The scaled ratio is a fixed-point number, so a ratio of 1 is the scale factor itself.
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming every feature keeps QPainter from emulating missing ones, so shapes arrive
        // untransformed and the transform comes as state.
        explicit Engine(PaintRecorder *owner) : QPaintEngine(AllFeatures), m_owner(owner) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return User; }
        void updateState(const QPaintEngineState &s) override
        {
            // A change of state between two text items means a new text, so the run ends here even
            // if the next item starts where the last one stopped.
            m_textRun = false;
            const QPaintEngine::DirtyFlags f = s.state();
            if (f & DirtyPen)
                m_pen = s.pen();
            if (f & DirtyBrush)
                m_brush = s.brush();
            if (f & DirtyFont)
                m_font = s.font();
            if (f & DirtyTransform)
                m_transform = s.transform();
            if (f & DirtyBackgroundMode)
                m_bgMode = s.backgroundMode();
        }
        void drawPath(const QPainterPath &path) override
        {
            m_textRun = false;
            shape(path);
        }
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
        {
            m_textRun = false;
            QPainterPath p;
            p.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
            if (mode != PolylineMode)
                p.closeSubpath();
            PaintRecord r = base();
            r.path = m_transform.map(p);
            // An open polyline is not filled, so the current brush is dropped from its record.
            if (mode == PolylineMode)
                r.brush = Qt::NoBrush;
            m_owner->m_records.push_back(r);
        }
        // A pixmap leaves just its target rectangle, with the pen and brush current at the time;
        // its content is not kept.
        void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
        {
            QPainterPath p;
            p.addRect(r);
            shape(p);
        }
        void drawTextItem(const QPointF &p, const QTextItem &ti) override
        {
            // One text is handed over in runs of one script each: a run that
            // follows the last one without a change of state continues it.
            if (m_textRun && !m_owner->m_records.empty() && m_owner->m_records.back().kind == PaintRecord::Text) {
                // The emptiness test above matters after clear(), which drops the records but
                // leaves the run flag set.
                PaintRecord &last = m_owner->m_records.back();
                const QPointF end = last.at + QPointF(QFontMetricsF(last.font, m_owner).horizontalAdvance(last.text), 0);
                // A run joins when it starts within half a pixel of the last text's end: a text at
                // x 10 with an advance of 30 is continued at 40.3 but not at 41. The joined record
                // keeps the font and start of its first run.
                if (QLineF(end, m_transform.map(p)).length() < 0.5) {
                    last.text += ti.text();
                    return;
                }
            }
            m_textRun = true;
            PaintRecord r = base();
            r.kind = PaintRecord::Text;
            r.text = ti.text();
            r.at = m_transform.map(p);
            r.font = ti.font();
            m_owner->m_records.push_back(r);
        }

    private:
        PaintRecord base() const
        {
            PaintRecord r;
            r.pen = m_pen;
            r.brush = m_brush;
            r.font = m_font;
            r.bgMode = m_bgMode;
            return r;
        }
        void shape(const QPainterPath &path)
        {
            PaintRecord r = base();
            r.path = m_transform.map(path);
            m_owner->m_records.push_back(r);
        }
        PaintRecorder *m_owner;
        QPen m_pen;
        QBrush m_brush;
        QFont m_font;
        QTransform m_transform;
        Qt::BGMode m_bgMode = Qt::TransparentMode;
        bool m_textRun = false;
    };

    QSize m_size;
    int m_dpi;
    Engine m_engine;
    std::vector<PaintRecord> m_records;
};
