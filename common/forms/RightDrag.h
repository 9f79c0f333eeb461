#pragma once
// A drag with the right button over a chart: the press arms it, moves past a start
// distance along one axis scroll the chart, and the release tells a drag from a
// plain right click (which keeps its own meaning).
#include <QMouseEvent>
#include <QPointF>

#include <cmath>

class TRightDrag
{
public:
    explicit TRightDrag(qreal startDistance) : m_startDistance(startDistance) {}

    // A press of the right button arms the drag; false for the other buttons.
    bool Press(const QMouseEvent &e)
    {
        if (e.button() != Qt::RightButton)
            return false;
        m_armed = true;
        m_moved = false;
        m_from = e.position();
        return true;
    }

    // While the right button drags: true, and by := the pointer's move along the
    // axis since the last step once it went the start distance (0 until then, so a
    // shake of a few pixels stays a click).
    bool Move(const QMouseEvent &e, Qt::Orientation along, qreal &by)
    {
        by = 0;
        if (!m_armed || !(e.buttons() & Qt::RightButton))
            return false;
        const QPointF d = e.position() - m_from;
        const qreal step = along == Qt::Horizontal ? d.x() : d.y();
        if (!m_moved && std::abs(step) < m_startDistance)
            return true;
        m_moved = true;
        m_from = e.position();
        by = step;
        return true;
    }

    // The release of the right button: true when it ended a drag; it disarms.
    bool Release(const QMouseEvent &e)
    {
        if (e.button() != Qt::RightButton || !m_armed)
            return false;
        m_armed = false;
        const bool dragged = m_moved;
        m_moved = false;
        return dragged;
    }

private:
    qreal m_startDistance;
    bool m_armed = false;
    bool m_moved = false;
    QPointF m_from;
};
