/*
 * Paints the 16 by 16 pixel pictures for the window's commands with QPainter and wraps them as
 * icons, so no image files are loaded. Image passes the requested kind to draw, which clears a
 * pixmap and paints one case into it. The read and write pictures share the helpers meter and
 * arrow, and each helper sets its own pen and brush, so it does not depend on what was painted
 * before.
 */
#include "console/forms/StatQX7Images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace StatQX7Images {

namespace {

constexpr int kSize = 16;

// The meter: a small grey box with a display on the right of the picture.
void meter(QPainter &p)
{
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(9, 2, 6, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE0, 0xE0, 0x40));
    p.drawRect(10, 3, 4, 3);
}

// The shaft at y = 9 stops at x = 8, so the head's tip at x = 9 touches the meter's left edge.
// Pointing the other way, the tip is at x = 0 and the head's base at x = 4.
void arrow(QPainter &p, bool intoMeter, const QColor &c)
{
    p.setPen(QPen(c, 2));
    p.drawLine(1, 9, 8, 9);
    QPainterPath head;
    if (intoMeter) {
        head.moveTo(9, 9);
        head.lineTo(5, 5);
        head.lineTo(5, 13);
    } else {
        head.moveTo(0, 9);
        head.lineTo(4, 5);
        head.lineTo(4, 13);
    }
    head.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(head);
}

QPixmap draw(TImage which)
{
    QPixmap pm(kSize, kSize);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    switch (which) {
    case imgLoad: {
        p.setPen(QColor(0x80, 0x60, 0x00));
        p.setBrush(QColor(0xF0, 0xD0, 0x60));
        p.drawRect(1, 4, 12, 9);
        p.drawRect(1, 3, 5, 2);
        QPainterPath flap;
        flap.moveTo(3, 7);
        flap.lineTo(15, 7);
        flap.lineTo(13, 13);
        flap.lineTo(1, 13);
        flap.closeSubpath();
        p.setBrush(QColor(0xFF, 0xE8, 0x90));
        p.drawPath(flap);
        break;
    }
    case imgSave:
        p.setPen(QColor(0x10, 0x10, 0x50));
        p.setBrush(QColor(0x30, 0x50, 0xA0));
        p.drawRect(1, 1, 13, 13);
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 9, 5);
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(4, 9, 7, 5);
        break;
    case imgRead:
        meter(p);
        arrow(p, false, QColor(0x00, 0x80, 0x00));
        break;
    case imgWrite:
        meter(p);
        arrow(p, true, QColor(0xC0, 0x00, 0x00));
        break;
    case imgWriteLocked:
        meter(p);
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.5));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: 180 * 16 is the upper half of the
        // ellipse, which ends at y = 6, where the lock's body begins.
        p.drawArc(2, 2, 6, 8, 0, 180 * 16);
        p.setPen(QColor(0x60, 0x40, 0x00));
        p.setBrush(QColor(0xE0, 0xB0, 0x20));
        p.drawRect(1, 6, 8, 7);
        break;
    case imgGraph:
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(2, 1, 2, 14);
        p.drawLine(2, 14, 15, 14);
        p.setPen(QPen(QColor(0x00, 0x00, 0xC0), 1.5));
        {
            QPainterPath curve;
            curve.moveTo(3, 12);
            curve.cubicTo(6, 2, 9, 14, 14, 3);
            p.drawPath(curve);
        }
        break;
    }
    return pm;
}

} // namespace

QIcon Image(TImage which)
{
    return QIcon(draw(which));
}

} // namespace StatQX7Images
