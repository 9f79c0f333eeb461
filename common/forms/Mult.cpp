/*
 * Draws two busy pictures of eight frames each, a clock face with a turning hand and a mast with
 * arcs. NextFrame on a label makes a white image of the label's size, has the virtual draw method
 * fill it and shows it as the label's pixmap. DrawHand and DrawFigure take the frame from the
 * shared counter and advance it, while PaintHand and PaintFigure draw the frame they are given.
 */
#include "common/forms/Mult.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <numbers>

int TMult::FrameCounter = 0;

namespace {

// Fractions of the picture rounded to whole pixels, halves to the even neighbour.
int px(double fraction, int size)
{
    // nearbyint follows the current rounding mode, by default to even: 0.5 of 5 pixels gives 2 and
    // 0.5 of 7 gives 4.
    return static_cast<int>(std::nearbyint(fraction * size));
}

void beginFrame(QPainter &p, QImage &img)
{
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::white);
    p.fillRect(img.rect(), Qt::white);
    QPen pen(QColor(0, 0, 255));
    pen.setWidth(1);
    p.setPen(pen);
}

// An arc of the ellipse in the box (x1, y1)-(x2, y2), counter-clockwise from the
// direction of (sx, sy) to the direction of (ex, ey), as the window system draws it.
void arc(QPainter &p, int x1, int y1, int x2, int y2, int sx, int sy, int ex, int ey)
{
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0;
    const double rx = std::abs(x2 - x1) / 2.0, ry = std::abs(y2 - y1) / 2.0;
    // A flat box has no arc, and the radius formula below would divide by zero for it.
    if (rx <= 0 || ry <= 0)
        return;
    // y is negated because it grows downwards in the image, while the angles run
    // counter-clockwise.
    const double a0 = std::atan2(-(sy - cy), sx - cx);
    const double a1 = std::atan2(-(ey - cy), ex - cx);
    double span = a1 - a0;
    // From 170 to -170 degrees the difference is -340, which becomes a span of 20. Equal
    // directions give the full ellipse.
    while (span <= 0)
        span += 2 * std::numbers::pi;
    // About two points per pixel of arc length, so the straight pieces do not show.
    const int steps = std::max(8, static_cast<int>(std::ceil(span * std::max(rx, ry) * 2)));
    QPolygonF line;
    for (int i = 0; i <= steps; ++i) {
        const double t = a0 + span * i / steps;
        const double c = std::cos(t), s = std::sin(t);
        // The distance from the centre to the ellipse in the true direction t, so the arc's ends
        // lie exactly towards the two given points. With radii 20 and 10 it is 20 at 0 degrees and
        // 10 at 90.
        const double r = rx * ry / std::sqrt(ry * c * ry * c + rx * s * rx * s);
        line << QPointF(cx + r * c, cy - r * s);
    }
    p.drawPolyline(line);
}

const double handPoints[8][2] = {
    {0.5, 0}, {0.85, 0.35}, {1, 0.5}, {0.85, 0.85}, {0.5, 1}, {0.15, 0.85}, {0, 0.5}, {0.15, 0.35},
};

// Arc values per frame; the last frame has six arcs.
const double figureArcs[8][7] = {
    {0.5, 0.45, 0.4, 0.15, 0.1, 0.05, 0},
    {0.5, 0.45, 0.4, 0.35, 0.1, 0.05, 0},
    {0.5, 0.45, 0.4, 0.35, 0.3, 0.05, 0},
    {0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0},
    {0.5, 0.45, 0.35, 0.3, 0.25, 0.2, 0},
    {0.5, 0.45, 0.3, 0.25, 0.2, 0.15, 0},
    {0.5, 0.45, 0.25, 0.2, 0.15, 0.1, 0},
    {0.5, 0.45, 0.4, 0.1, 0.05, 0, -1},
};

QImage labelPicture(QLabel *label)
{
    QImage img(label->size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

} // namespace

void TMult::PaintHand(QImage &Image, int k)
{
    const int W = Image.width(), H = Image.height();
    QPainter p(&Image);
    beginFrame(p, Image);
    p.drawEllipse(QRectF(0, 0, W - 1, H - 1));
    // In C++ the remainder keeps the sign, so -3 needs the added 8 to become frame 5.
    k = ((k % 8) + 8) % 8;
    p.drawLine(W / 2, H / 2, px(handPoints[k][0], W), px(handPoints[k][1], H));
}

void TMult::PaintFigure(QImage &Image, int k)
{
    const int W = Image.width(), H = Image.height();
    QPainter p(&Image);
    beginFrame(p, Image);
    k = ((k % 8) + 8) % 8;
    for (double v : figureArcs[k]) {
        // The -1 fills up the row that has one arc fewer.
        if (v < 0)
            break;
        // Each box is centred on (0.2, 0.8), the top of the mast, with a radius of 0.8 - v: 0.3
        // for v = 0.5 and 0.8 for v = 0. A smaller v is thus a wider arc, drawn from the upper
        // right round to straight up.
        arc(p, px(v - 0.6, W), px(v, H), px(1 - v, W), px(1.6 - v, H),
            px(1 - v, W), px(0.2, H), px(0.2, W), px(v, H));
    }
    p.drawLine(px(0.2, W), px(0.95, H), px(0.2, W), px(0.8, H));
    p.drawLine(px(0.05, W), px(0.95, H), px(0.35, W), px(0.95, H));
}

void TMult::DrawHand(QImage &Image)
{
    PaintHand(Image, FrameCounter % 8);
    ++FrameCounter;
}

void TMult::DrawFigure(QImage &Image, QLabel *Shown)
{
    PaintFigure(Image, FrameCounter % 8);
    if (Shown)
        Shown->setPixmap(QPixmap::fromImage(Image));
    // Lets the label repaint while the caller is busy. Other handlers run here too and may draw
    // another frame before the counter advances.
    QCoreApplication::processEvents();
    ++FrameCounter;
}

void IWaitHand::NextFrame(QLabel *Image)
{
    if (!Image)
        return;
    QImage img = labelPicture(Image);
    DrawHand(img);
    Image->setPixmap(QPixmap::fromImage(img));
}

void IWaitFigure::NextFrame(QLabel *Image)
{
    if (!Image)
        return;
    // DrawFigure sets the pixmap itself, because the label must have it before the events are
    // pumped.
    QImage img = labelPicture(Image);
    DrawFigure(img, Image);
}
