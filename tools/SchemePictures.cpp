/*
 * Draws the heating schemes as Windows metafiles and returns their bytes by scheme number.
 * schemePicture() picks a scheme function, which makes a Canvas, places boxes, pipes and
 * instruments on it, and returns what finish() gives. Canvas turns these parts into WmfWriter
 * calls and keeps the fonts and the null pen and brush for the life of the picture. Later shapes
 * cover earlier ones, so the order of calls in a scheme is part of the drawing. Coordinates are
 * logical units, with y growing downwards.
 */
#include "tools/SchemePictures.h"

#include "tools/WmfWriter.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <cmath>
#include <functional>
#include <numbers>

namespace wmfgen {

namespace {

// The picture is shown 535 × 330 pixels: ten logical units to a pixel.
constexpr int Width = 5350;
constexpr int Height = 3300;
// At ten units to a pixel this is 96 pixels to the inch.
constexpr int UnitsPerInch = 960;

// These are the numeric values of the GDI constants of the same names; they are passed to the
// writer as plain numbers, so they must not be renumbered.
enum { MM_ANISOTROPIC = 8, TRANSPARENT = 1, WINDING = 2 };
enum { TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_BASELINE = 24 };
enum { PS_SOLID = 0, PS_NULL = 5, BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, HS_BDIAGONAL = 3 };

const QColor Ink(40, 40, 40);
const QColor SupplyColor(200, 40, 40);
const QColor ReturnColor(40, 80, 200);
const QColor MakeUpColor(30, 140, 70);
const QColor ColdColor(0, 140, 190);
const QColor Paper(255, 255, 255);

class Canvas
{
public:
    Canvas() : m_w(QRect(0, 0, Width, Height), UnitsPerInch)
    {
        // In this mode a viewer can stretch the 5350 × 3300 window to its own frame, each axis by
        // itself.
        m_w.setMapMode(MM_ANISOTROPIC);
        m_w.setWindowOrg(0, 0);
        m_w.setWindowExt(Width, Height);
        // Keeps text from painting a background block over the pipes and boxes behind it, and
        // leaves the gaps of the hatched fins clear.
        m_w.setBkMode(TRANSPARENT);
        m_w.setPolyFillMode(WINDING);
        // Kept for the whole picture: a pen and a brush that draw nothing, to hold
        // the selection while drawing objects are deleted, and the fonts.
        m_nullPen = m_w.createPen(PS_NULL, 0, Ink);
        m_nullBrush = m_w.createBrush(BS_NULL, Ink);
        // A negative height asks GDI for the height of the characters, not of the cell: 140 units
        // are 14 pixels. 400 is normal weight, 700 bold.
        m_label = m_w.createFont(-140, 400, QStringLiteral("Arial"));
        m_small = m_w.createFont(-120, 400, QStringLiteral("Arial"));
        m_bold = m_w.createFont(-140, 700, QStringLiteral("Arial"));
    }

    // Draws with a pen and a brush of their own, deleted afterwards.
    void with(int penWidth, const QColor &pen, int brushStyle, const QColor &brush, const std::function<void()> &draw)
    {
        // The null pen and brush are selected on return, not the previous ones, so a draw function
        // that called with() again would lose its own pen for the shapes after it.
        const int p = m_w.createPen(PS_SOLID, penWidth, pen);
        // The hatch matters for BS_HATCHED; solid and null brushes ignore it.
        const int b = m_w.createBrush(brushStyle, brush, HS_BDIAGONAL);
        m_w.select(p);
        m_w.select(b);
        draw();
        // GDI does not delete an object properly while it is selected, so both are swapped out
        // before the deletes.
        m_w.select(m_nullPen);
        m_w.select(m_nullBrush);
        m_w.deleteObject(b);
        m_w.deleteObject(p);
    }

    enum Font { Label, Small, Bold };
    void text(int x, int y, const QString &s, Font font = Label, int align = TA_LEFT, const QColor &c = Ink)
    {
        m_w.select(font == Label ? m_label : font == Small ? m_small : m_bold);
        // y is the baseline of the letters, which is why callers add about 50 to centre a caption
        // on a line.
        m_w.setTextAlign(align | TA_BASELINE);
        m_w.setTextColor(c);
        if (font == Bold)
            m_w.extTextOut(x, y, s);
        else
            m_w.textOut(x, y, s);
    }

    // A pipe along points, with the flow arrows at the given points (direction of
    // the segment the arrow sits on).
    void pipe(const QList<QPoint> &points, const QColor &c)
    {
        with(60, c, BS_NULL, c, [&] { m_w.polyline(points); });
    }
    void arrow(const QPoint &tip, int dx, int dy, const QColor &c)
    {
        // dx and dy must be a unit step along one axis. For the tip (1600, 1150) and direction (1,
        // 0), back is (1400, 1150) and side is (0, 85), so the base corners are (1400, 1235) and
        // (1400, 1065).
        const int len = 200, half = 85;
        const QPoint back(tip.x() - dx * len, tip.y() - dy * len);
        const QPoint side(-dy * half, dx * half);
        with(10, c, BS_SOLID, c, [&] { m_w.polygon({tip, back + side, back - side}); });
    }

    // A box with its caption lines centred; the consumer gets a radiator drawn in.
    void box(const QRect &r, const QStringList &lines, const QColor &fill, bool radiator)
    {
        with(20, Ink, BS_SOLID, fill, [&] { m_w.roundRect(r, 120, 120); });
        const int lineHeight = 190;
        // Centres the block of lines, moved up by 250 when a radiator follows. A source box from
        // 700 to 2800 with two lines starts at 700 + 1050 - 95 = 1655, so the baselines are 1705
        // and 1895.
        int y = r.top() + r.height() / 2 - (int(lines.size()) - 1) * lineHeight / 2 - (radiator ? 250 : 0);
        for (const QString &l : lines) {
            text(r.center().x(), y + 50, l, Bold, TA_CENTER);
            y += lineHeight;
        }
        if (radiator) {
            // Fins of a heating radiator under the caption.
            const int finW = 90, gap = 45, fins = 5;
            // Five fins of 90 and four gaps of 45 make 630, so the row starts 315 to the left of
            // the centre.
            const int total = fins * finW + (fins - 1) * gap;
            const int left = r.center().x() - total / 2, top = y + 40;
            with(16, Ink, BS_HATCHED, QColor(190, 90, 60), [&] {
                for (int i = 0; i < fins; ++i)
                    m_w.roundRect(QRect(left + i * (finW + gap), top, finW, 420), 40, 40);
            });
            // The two rails cross the fins near top and bottom and stick out 40 units on both
            // sides.
            with(24, Ink, BS_NULL, Ink, [&] {
                m_w.moveTo(left - 40, top + 60);
                m_w.lineTo(left + total + 40, top + 60);
                m_w.moveTo(left - 40, top + 360);
                m_w.lineTo(left + total + 40, top + 360);
            });
        }
    }

    // A flow transducer (ЛУФ) on the pipe at (cx, y): a flanged section with its
    // probes, the probes' names beside them and its name above (or below).
    void luf(int cx, int y, bool labelsAbove, const QStringList &probes, const QString &name)
    {
        const int half = 280, bodyH = 300;
        const QRect body(cx - half, y - bodyH / 2, 2 * half, bodyH);
        m_w.saveDC();
        with(20, Ink, BS_SOLID, Paper, [&] { m_w.rectangle(body); });
        // Flanges.
        with(40, Ink, BS_NULL, Ink, [&] {
            // left() + width() is the true edge; QRect::right() is one unit less.
            for (int x : {body.left(), body.left() + body.width()}) {
                m_w.moveTo(x, y - 200);
                m_w.lineTo(x, y + 200);
            }
        });
        // Probes from the top wall to their depths: near the wall, the axis, the far wall.
        const int count = probes.isEmpty() ? 1 : int(probes.size());
        const int spacing = 170;
        // Spreads the probes evenly about cx: three at 2150 stand at 1980, 2150 and 2320. An empty
        // list still draws one probe, at cx.
        const int first = cx - (count - 1) * spacing / 2;
        const int depths[] = {90, 150, 210};
        for (int i = 0; i < count; ++i) {
            const int x = first + i * spacing;
            // A single probe goes 150 deep, half of the 300 unit body, which is the pipe's axis.
            const int depth = count == 1 ? 150 : depths[i % 3];
            with(24, Ink, BS_SOLID, Ink, [&] {
                m_w.moveTo(x, body.top());
                m_w.lineTo(x, body.top() + depth);
                m_w.ellipse(QRect(x - 28, body.top() + depth - 28, 56, 56));
            });
        }
        // Returns to the state of the saveDC() above. The pens and brushes made since then are
        // already deleted, and the saved selection is the null pair, because the schemes draw
        // pipes before transducers.
        m_w.restoreDC(-1);
        // On a pipe at 1150 the body's top is 1000, so probe names stand at 940 and the name at
        // 780. Without probe names the name drops to 860, still above the flange tops at 950.
        const int probeY = labelsAbove ? body.top() - 60 : body.top() + body.height() + 150;
        for (int i = 0; i < int(probes.size()); ++i)
            text(first + i * spacing, probeY, probes[i], Small, TA_CENTER);
        // a name above stands clear of the flanges (their tops 50 units over the body)
        const int nameY = labelsAbove ? (probes.isEmpty() ? body.top() - 140 : probeY - 160)
                                      : (probes.isEmpty() ? body.top() + body.height() + 170 : probeY + 170);
        text(cx, nameY, name, Label, TA_CENTER);
    }

    // A thermometer in a well on the pipe at (x, y), pointing up or down.
    void thermometer(int x, int y, bool up, const QString &label)
    {
        // Sign of the way out from the pipe: up is negative, as y grows downwards.
        const int s = up ? -1 : 1;
        with(24, Ink, BS_SOLID, Ink, [&] {
            m_w.moveTo(x, y);
            m_w.lineTo(x, y + s * 150);
            m_w.ellipse(QRect(x - 38, y - 38, 76, 76));
        });
        const int a = y + s * 150, b = y + s * 340;
        // QRect needs the upper edge, which is b when pointing up and a when pointing down. Up
        // from 1150, the tube spans 810 to 1000.
        with(18, Ink, BS_SOLID, Paper, [&] { m_w.roundRect(QRect(x - 55, std::min(a, b), 110, 190), 60, 60); });
        with(26, SupplyColor, BS_NULL, Ink, [&] {
            m_w.moveTo(x, a + s * 30);
            m_w.lineTo(x, a + s * 110);
        });
        text(x + 90, (a + b) / 2 + 55, label, Bold);
    }

    // A pressure gauge on the pipe at (x, y), pointing up or down.
    void gauge(int x, int y, bool up, const QString &label)
    {
        const int s = up ? -1 : 1;
        const int r = 115;
        // The dial touches the end of the 120 unit stem: up from 1150, its centre is at 1150 - 235
        // = 915.
        const int cy = y + s * (120 + r);
        with(24, Ink, BS_NULL, Ink, [&] {
            m_w.moveTo(x, y);
            m_w.lineTo(x, y + s * 120);
        });
        with(18, Ink, BS_SOLID, Paper, [&] { m_w.ellipse(QRect(x - r, cy - r, 2 * r, 2 * r)); });
        // The scale, counter-clockwise from lower right over the top to lower left.
        const int rs = 80;
        // The scale's ends lie 45 degrees below the horizontal: 80 × √2 / 2 = 56.57, rounded to
        // 57. Swapping the two points of the arc would leave just the short piece at the bottom.
        const int d = int(std::lround(rs * std::numbers::sqrt2 / 2));
        with(12, Ink, BS_NULL, Ink, [&] {
            m_w.arc(QRect(x - rs, cy - rs, 2 * rs, 2 * rs), QPoint(x + d, cy + d), QPoint(x - d, cy + d));
        });
        with(18, SupplyColor, BS_SOLID, SupplyColor, [&] {
            m_w.moveTo(x, cy);
            m_w.lineTo(x + 40, cy - 62);
            // Start and end radials coincide, which makes GDI draw the full disc, here the hub of
            // the pointer.
            m_w.pie(QRect(x - 22, cy - 22, 44, 44), QPoint(x + 22, cy), QPoint(x + 22, cy));
        });
        text(x + r + 40, cy + 55, label, Bold);
    }

    // Must be the last call on a Canvas, since text() needs the fonts deleted here. The null pen
    // and brush are left alone, being still selected.
    QByteArray finish()
    {
        m_w.deleteObject(m_bold);
        m_w.deleteObject(m_small);
        m_w.deleteObject(m_label);
        return m_w.finish();
    }

private:
    WmfWriter m_w;
    int m_nullPen, m_nullBrush, m_label, m_small, m_bold;
};

// Both pipe ends are box edges as well: the source box spans 80 to 1080 and the consumer 4270 to
// 5270, which leaves a margin of 80 on both sides.
constexpr int PipeLeft = 1080;
constexpr int PipeRight = 4270;

QRect sourceBox(int top, int bottom)
{
    return QRect(80, top, PipeLeft - 80, bottom - top);
}
QRect consumerBox(int top, int bottom)
{
    return QRect(PipeRight, top, 1000, bottom - top);
}

// Both boxes share top and bottom, so the supply and return heights of a scheme must lie between
// them for the pipes to meet the walls.
void boxes(Canvas &c, int top, int bottom)
{
    c.box(sourceBox(top, bottom), {QStringLiteral("Источник"), QStringLiteral("тепла")}, QColor(255, 244, 214), false);
    c.box(consumerBox(top, bottom), {QStringLiteral("Потребитель")}, QColor(226, 236, 252), true);
}

void supply(Canvas &c, int y)
{
    c.pipe({{PipeLeft, y}, {PipeRight, y}}, SupplyColor);
    // The arrows cover 1400 to 1600 and 3920 to 4120, clear of a transducer at 2150 ± 280 and of a
    // gauge dial that ends at 3765.
    c.arrow({1600, y}, 1, 0, SupplyColor);
    c.arrow({4120, y}, 1, 0, SupplyColor);
    c.text(1170, y - 90, QStringLiteral("Подача"), Canvas::Label, TA_LEFT, SupplyColor);
}

void returnPipe(Canvas &c, int y)
{
    // Listed from consumer to source, the way the water flows; the line is the same either way,
    // and the arrows carry the direction.
    c.pipe({{PipeRight, y}, {PipeLeft, y}}, ReturnColor);
    c.arrow({4070, y}, -1, 0, ReturnColor);
    c.arrow({1230, y}, -1, 0, ReturnColor);
    c.text(1170, y - 90, QStringLiteral("Обратка"), Canvas::Label, TA_LEFT, ReturnColor);
}

// Make-up water from the cold-water inlet on the right into the return pipe.
void makeUp(Canvas &c, int returnY, int y)
{
    // Lies between the source's wall at 1080 and the return transducer's left flange at 1870. As
    // the return flows leftwards, make-up water joins after that transducer.
    const int joinX = 1400;
    c.pipe({{4200, y}, {joinX, y}, {joinX, returnY}}, MakeUpColor);
    c.arrow({1900, y}, -1, 0, MakeUpColor);
    c.arrow({joinX, returnY + 380}, 0, -1, MakeUpColor);
    // left of the rising pipe, away from the names over the make-up pipe's transducers
    c.text(joinX - 110, returnY + 560, QStringLiteral("Подпитка"), Canvas::Label, TA_RIGHT, MakeUpColor);
    c.text(4270, y + 50, QStringLiteral("Холодная вода"), Canvas::Label, TA_LEFT, ColdColor);
}

// A cold-water pipe of its own, measured only.
void coldWater(Canvas &c, int y)
{
    // Stops at 2500 and joins no other pipe, so no return height is needed here.
    c.pipe({{4200, y}, {2500, y}}, ColdColor);
    c.arrow({2800, y}, -1, 0, ColdColor);
    c.text(4270, y + 50, QStringLiteral("Холодная вода"), Canvas::Label, TA_LEFT, ColdColor);
}

const QStringList threeProbes{QStringLiteral("v1"), QStringLiteral("v2"), QStringLiteral("v3")};

QByteArray scheme0()
{
    Canvas c;
    c.text(150, 320, QStringLiteral("ЛУФ: трёхзондовый преобразователь расхода, зонды v1, v2, v3"), Canvas::Small);
    const int s = 1150, r = 2400;
    boxes(c, 700, 2800);
    supply(c, s);
    returnPipe(c, r);
    // Instruments come after the pipes because their paper-filled bodies have to cover the line
    // beneath.
    c.luf(2150, s, true, threeProbes, QStringLiteral("ЛУФ"));
    c.thermometer(3100, s, true, QStringLiteral("t1"));
    c.gauge(3650, s, true, QStringLiteral("P1"));
    c.luf(2150, r, true, threeProbes, QStringLiteral("ЛУФ"));
    // Return instruments point down, away from the supply pipe above.
    c.thermometer(3100, r, false, QStringLiteral("t2"));
    c.gauge(3650, r, false, QStringLiteral("P2"));
    return c.finish();
}

QByteArray scheme8()
{
    Canvas c;
    c.text(150, 320, QStringLiteral("ЛУФ: трёхзондовый преобразователь расхода, зонды v1, v2, v3"), Canvas::Small);
    // One pipe, so the boxes are 1200 high, still enough for the radiator: its fins end at 1900,
    // above the wall at 2100.
    const int s = 1450;
    boxes(c, 900, 2100);
    supply(c, s);
    c.luf(2150, s, true, threeProbes, QStringLiteral("ЛУФ"));
    c.thermometer(3100, s, true, QStringLiteral("t1"));
    c.gauge(3650, s, true, QStringLiteral("P1"));
    // 2675 is the middle of the 5350 unit width.
    c.text(2675, 2700, QStringLiteral("Одноканальный расходомер: только подающий трубопровод"), Canvas::Label, TA_CENTER);
    return c.finish();
}

// Supply, return and make-up; withReturnFlow puts a transducer on the return pipe.
QByteArray threePipes(bool withReturnFlow)
{
    Canvas c;
    // The boxes end at 2150, so the make-up pipe at 2750 runs below them and its inlet caption
    // stays clear of the consumer.
    const int s = 850, r = 1850, m = 2750;
    boxes(c, 450, 2150);
    supply(c, s);
    returnPipe(c, r);
    makeUp(c, r, m);
    c.luf(2150, s, true, {}, QStringLiteral("ЛУФ (M1)"));
    c.thermometer(3100, s, true, QStringLiteral("t1"));
    c.gauge(3600, s, true, QStringLiteral("P1"));
    if (withReturnFlow)
        c.luf(2150, r, true, {}, QStringLiteral("ЛУФ (M2)"));
    c.thermometer(3100, r, false, QStringLiteral("t2"));
    c.gauge(3600, r, false, QStringLiteral("P2"));
    // Stands at 2450, not 2150 as on the other pipes: its body would otherwise begin at 1870 and
    // cover the flow arrow between 1900 and 2100.
    c.luf(2450, m, true, {}, QStringLiteral("ЛУФ (Mп)"));
    c.thermometer(3100, m, false, QStringLiteral("t3"));
    c.gauge(3600, m, false, QStringLiteral("P3"));
    c.thermometer(4050, m, false, QStringLiteral("t4"));
    return c.finish();
}

// Differs from threePipes(true) in the lowest pipe, which is separate cold water with two
// thermometers and a gauge but no transducer.
QByteArray scheme6()
{
    Canvas c;
    const int s = 850, r = 1850, w = 2750;
    boxes(c, 450, 2150);
    supply(c, s);
    returnPipe(c, r);
    coldWater(c, w);
    c.luf(2150, s, true, {}, QStringLiteral("ЛУФ (M1)"));
    c.thermometer(3100, s, true, QStringLiteral("t1"));
    c.gauge(3600, s, true, QStringLiteral("P1"));
    c.luf(2150, r, true, {}, QStringLiteral("ЛУФ (M2)"));
    c.thermometer(3100, r, false, QStringLiteral("t2"));
    c.gauge(3600, r, false, QStringLiteral("P2"));
    c.thermometer(3100, w, false, QStringLiteral("t3"));
    c.gauge(3600, w, false, QStringLiteral("P3"));
    c.thermometer(4050, w, false, QStringLiteral("t4"));
    return c.finish();
}

} // namespace

// Keep in step with the cases of schemePicture(): a number listed here without a case there would
// give an empty picture.
QList<int> schemeNumbers()
{
    return {0, 2, 4, 6, 8};
}

// Scheme 2 gives TSch2.wmf. The number is not checked against schemeNumbers().
QString schemeFileName(int scheme)
{
    return QStringLiteral("TSch%1.wmf").arg(scheme);
}

QByteArray schemePicture(int scheme)
{
    switch (scheme) {
    case 0: return scheme0();
    // Schemes 2 and 4 share one drawing; 4 leaves out the return transducer M2.
    case 2: return threePipes(true);
    case 4: return threePipes(false);
    case 6: return scheme6();
    case 8: return scheme8();
    // An unknown number gives an empty array, which callers can tell from a picture with
    // isEmpty().
    default: return QByteArray();
    }
}

} // namespace wmfgen
