/*
 * Turns a Windows metafile held in memory into drawing calls on a QPainter. Metafile checks the
 * headers and settles a frame, then each playing makes a Player that walks the records in file
 * order and offers each to the record families in turn until one takes it. The families share one
 * drawing state and one object table, so a record's effect depends on those before it. Coordinates
 * stay logical in the state and pass through map() to the target when something is drawn. Damaged,
 * skipped and truncated input is counted in PlayStats, not thrown.
 */
#include "service/config/WmfPlayer.h"

#include "common/CodePages.h"
#include "service/config/FontFaces.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Wmf {

namespace {

// The first four bytes of a placeable header, read as a little-endian number; the bytes in the
// data are D7 CD C6 9A.
constexpr quint32 PlaceableKey = 0x9AC6CDD7u;
constexpr int PlaceableSize = 22;
// Nine 16-bit words, the same minimum that fromData asks of the header's own size field.
constexpr int HeaderSize = 18;
// Each saved state carries a clip path, so data that saves without restoring must not grow the
// stack freely; a save beyond this is counted as damaged.
constexpr int MaxSavedStates = 1024;

// The records store these numbers, so the order counts: starting at 1, MM_ANISOTROPIC comes out as
// 8, the upper bound playMapping checks against.
enum MapMode { MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC };
enum { TRANSPARENT = 1, OPAQUE = 2 };
enum { ALTERNATE = 1, WINDING = 2 };
// The alignments overlap in their bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
// contains TA_BOTTOM (8). Compare the value under TA_HMASK or TA_VMASK as a whole; testing single
// bits would take centred text for right-aligned.
enum { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_HMASK = 6, TA_BOTTOM = 8, TA_BASELINE = 24, TA_VMASK = 24 };
enum { ETO_OPAQUE = 2, ETO_CLIPPED = 4 };
// Counted from 0 and compared with the low four bits of a pen's style. PS_INSIDEFRAME has no case
// of its own in applyPen and draws as a solid line.
enum { PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME };
enum { BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN };

// Little-endian reads inside a bounded span; reading outside it gives 0 and marks
// the span bad.
class Span
{
public:
    Span(const uchar *data, qsizetype size) : m_data(data), m_size(size) {}
    qsizetype size() const { return m_size; }
    bool bad() const { return m_bad; }
    // Offset and count may end exactly at the span's end, and a count of 0 there is accepted.
    bool has(qsizetype offset, qsizetype count) const { return offset >= 0 && count >= 0 && offset + count <= m_size; }
    // Built byte by byte, so neither the alignment of the data nor the byte order of the machine
    // matters.
    quint16 u16(qsizetype offset)
    {
        if (!has(offset, 2)) {
            m_bad = true;
            return 0;
        }
        return quint16(m_data[offset] | (m_data[offset + 1] << 8));
    }
    qint16 s16(qsizetype offset) { return qint16(u16(offset)); }
    // The upper half is widened to unsigned before the shift, so a set top bit does not run into
    // the sign of an int.
    quint32 u32(qsizetype offset) { return quint32(u16(offset)) | (quint32(u16(offset + 2)) << 16); }
    quint8 u8(qsizetype offset)
    {
        if (!has(offset, 1)) {
            m_bad = true;
            return 0;
        }
        return m_data[offset];
    }
    // All or nothing: a range that runs past the span gives an empty array, not the part that
    // would fit.
    QByteArray bytes(qsizetype offset, qsizetype count)
    {
        if (!has(offset, count)) {
            m_bad = true;
            return QByteArray();
        }
        return QByteArray(reinterpret_cast<const char *>(m_data + offset), count);
    }

private:
    const uchar *m_data;
    qsizetype m_size;
    bool m_bad = false;
};

// Red is the lowest byte: 0x000000FF is pure red and 0x00FF0000 pure blue. The top byte is
// ignored.
QColor colorRef(quint32 c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

struct PenRecord
{
    int style = PS_SOLID;
    double width = 0;   // logical units; 0 is one dot
    QColor color = Qt::black;
};

struct BrushRecord
{
    int style = BS_SOLID;
    // Index in the pattern table of applyBrush; used when style is BS_HATCHED.
    int hatch = 0;
    QColor color = Qt::white;
};

struct FontRecord
{
    int height = 0;     // logical units; negative: character height, positive: cell height
    int escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    QString face = QStringLiteral("Arial");
};

// A slot of the object table. kind tells which of the three records counts; a default-made Object
// is a free slot, which is how deletion empties one.
struct Object
{
    enum Kind { Free, Pen, Brush, Font, Other } kind = Free;
    PenRecord pen;
    BrushRecord brush;
    FontRecord font;
};

// Everything a save record keeps and a restore brings back. The selected pen, brush and font are
// copies, so deleting or replacing a table slot does not change what is being drawn with.
struct DcState
{
    int mapMode = MM_TEXT;
    QPointF windowOrg, windowExt, viewportOrg, viewportExt;
    PenRecord pen;
    BrushRecord brush;
    FontRecord font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = OPAQUE;
    int textAlign = 0;
    int polyFill = ALTERNATE;
    QPointF position;   // current position, logical
    bool clipped = false;
    // Already mapped when stored, so a later change of window, viewport or map mode leaves the
    // region where it is.
    QPainterPath clip;  // painter coordinates
};

// The frame and object table a playing starts from.
struct Setup
{
    QRect frame;
    int inch = 1440;
    int objects = 0;
    int start = 0;
};

// One playing of one metafile. It keeps a bare pointer into the data and a reference to the
// painter, so both must outlive it and the data must not change until run() returns.
class Player
{
public:
    Player(const QByteArray &data, const Setup &setup, QPainter &painter, const QRectF &target)
        : m_base(reinterpret_cast<const uchar *>(data.constData())), m_size(data.size()), m_span(m_base, 0),
          m_painter(painter),
          m_target(target), m_frame(setup.frame), m_inch(setup.inch), m_start(setup.start)
    {
        const QPointF org(m_frame.left(), m_frame.top());
        const QPointF ext(m_frame.width(), m_frame.height());
        // Window and viewport both start as the frame, so before any mapping record the logical
        // units are the frame's units and the frame fills the target. It also keeps the window
        // extent away from zero, which map() divides by.
        m_state.windowOrg = m_state.viewportOrg = org;
        m_state.windowExt = m_state.viewportExt = ext;
        // The table keeps the size the header gives; it does not grow when more objects are
        // created.
        m_objects.resize(size_t(std::max(0, setup.objects)));
        const QPaintDevice *dev = painter.device();
        m_dpiY = dev && dev->logicalDpiY() > 0 ? dev->logicalDpiY() : 96;
        // An upper bound for font sizes and pen widths, so that a wild value in a record cannot
        // ask for enormous glyphs or strokes. A target of 100 by 50 gives 416.
        m_maxFontPixels = 4 * std::max(std::abs(target.width()), std::abs(target.height())) + 16;
    }

    PlayStats run();

private:
    // Plays one record, its parameters from offset at, by the family it belongs to; a
    // record no family takes is counted as skipped. Each family plays its own
    // functions and answers false for any other.
    void play(quint16 function, qsizetype at);
    bool playSavedStates(quint16 function, qsizetype at);
    bool playMapping(quint16 function, qsizetype at);
    bool playModes(quint16 function, qsizetype at);
    bool playObjects(quint16 function, qsizetype at);
    bool playLines(quint16 function, qsizetype at);
    bool playShapes(quint16 function, qsizetype at);
    bool playClipping(quint16 function, qsizetype at);
    bool playText(quint16 function, qsizetype at);
    // Whether the record has n parameter words; one with fewer is damaged.
    bool need(qsizetype n);

    QPointF map(double x, double y) const;
    // A point stored as y, x (the order of the records' parameters).
    QPointF mapYX(qsizetype at) { return map(m_span.s16(at + 2), m_span.s16(at)); }
    // The difference of two mapped points cancels the origins and leaves the painter units of one
    // logical unit; the absolute value drops any mirroring.
    double scaleX() const { return std::abs(map(1, 0).x() - map(0, 0).x()); }
    double scaleY() const { return std::abs(map(0, 1).y() - map(0, 0).y()); }
    // A rectangle stored as bottom, right, top, left.
    QRectF mapBRTL(qsizetype at);
    QPolygonF points(qsizetype at, int count);
    void applyPen();
    void applyBrush();
    QFont makeFont() const;
    void applyClip();
    void setClip(const QPainterPath &path);

    void createObject(const Object &o);
    void text(const QByteArray &bytes, double x, double y, int options, const QRectF &rect,
              const std::vector<double> &dx);
    // kind is 0 for an open arc, 1 for a pie and 2 for a chord.
    void arc(qsizetype at, int kind);

    void damaged() { ++m_stats.damaged; }
    void skipped(quint16 function)
    {
        ++m_stats.skipped;
        if (!m_stats.skippedFunctions.contains(function))
            m_stats.skippedFunctions.append(function);
    }

    const uchar *m_base;
    qsizetype m_size;
    Span m_span;   // the record being played
    // The three words of the record's head (size and function) are not counted, so need() can be
    // asked in the record's own parameters.
    qsizetype m_words = 0;   // its parameter words
    QPainter &m_painter;
    QRectF m_target;
    QRect m_frame;
    int m_inch;
    int m_start;
    double m_dpiY = 96;
    double m_maxFontPixels = 1000;
    // The limit that records cannot widen: the target, cut by the clip the painter had when run()
    // started.
    QPainterPath m_outerClip;
    DcState m_state;
    std::vector<DcState> m_saved;
    std::vector<Object> m_objects;
    // No slot below this index is free. createObject moves it up, a deletion moves it back down;
    // without the latter a freed low slot would not be found again.
    size_t m_freeHint = 0;
    PlayStats m_stats;
};

// ---- coordinates -------------------------------------------------------------------

double unitInches(int mapMode)
{
    // The modes without a fixed unit give 0; map() handles those itself and does not ask here.
    switch (mapMode) {
    case MM_LOMETRIC: return 0.1 / 25.4;
    case MM_HIMETRIC: return 0.01 / 25.4;
    case MM_LOENGLISH: return 0.01;
    case MM_HIENGLISH: return 0.001;
    case MM_TWIPS: return 1.0 / 1440;
    default: return 0;
    }
}

// Logical units go to the frame's units through the window and viewport of the
// map mode; the frame fills the target.
QPointF Player::map(double x, double y) const
{
    const DcState &s = m_state;
    const double rx = x - s.windowOrg.x(), ry = y - s.windowOrg.y();
    double kx = 1, ky = 1;
    switch (s.mapMode) {
    case MM_ANISOTROPIC:
    case MM_ISOTROPIC:
        // The window extent is not zero here: it starts as the frame's size, and playMapping
        // refuses records that would make either side 0.
        kx = s.viewportExt.x() / s.windowExt.x();
        ky = s.viewportExt.y() / s.windowExt.y();
        if (s.mapMode == MM_ISOTROPIC) {
            // Both axes take the smaller scale but keep their own direction: 2 and -3 become 2 and
            // -2, so circles stay round and a flipped axis stays flipped.
            const double k = std::min(std::abs(kx), std::abs(ky));
            kx = std::copysign(k, kx);
            ky = std::copysign(k, ky);
        }
        break;
    case MM_TEXT:
        break;
    default: {
        // Fixed units with y up, sized by the frame's units per inch.
        const double k = unitInches(s.mapMode) * m_inch;
        // In MM_TWIPS with 1440 frame units an inch, k is 1440 / 1440 = 1: one logical unit is one
        // frame unit, to the right and upwards.
        kx = k;
        ky = -k;
        break;
    }
    }
    // For example, a frame of 1000 by 500 at the origin, played into a target of 200 by 100 at
    // (10, 20), takes frame point (500, 250) to (110, 70).
    const double fx = s.viewportOrg.x() + rx * kx, fy = s.viewportOrg.y() + ry * ky;
    return QPointF(m_target.left() + (fx - m_frame.left()) * m_target.width() / m_frame.width(),
                   m_target.top() + (fy - m_frame.top()) * m_target.height() / m_frame.height());
}

QRectF Player::mapBRTL(qsizetype at)
{
    // Normalised because a map mode with y up, a negative extent or a rectangle stored the wrong
    // way round would give a negative width or height, and arc() would take that for an empty
    // shape.
    const QPointF a = map(m_span.s16(at + 6), m_span.s16(at + 4));
    const QPointF b = map(m_span.s16(at + 2), m_span.s16(at));
    return QRectF(a, b).normalized();
}

QPolygonF Player::points(qsizetype at, int count)
{
    // Point lists are stored x first, unlike the single points that mapYX reads. The caller has
    // checked with need() that count points are in the record.
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
        poly.append(map(m_span.s16(at + 4 * i), m_span.s16(at + 4 * i + 2)));
    return poly;
}

// ---- drawing state -------------------------------------------------------------------

void Player::applyPen()
{
    const PenRecord &p = m_state.pen;
    // The style word packs three things: the line pattern in the low four bits, the cap in 0x0F00
    // and the join in 0xF000.
    const int style = p.style & 0x0F;
    if (style == PS_NULL) {
        m_painter.setPen(Qt::NoPen);
        return;
    }
    QPen pen(p.color);
    const double w = p.width * scaleX();
    // Below one painter unit the width becomes 0, which Qt draws as a line one dot wide at any
    // scale, so thin lines do not fade or vanish in a small target.
    pen.setWidthF(w < 1.0 ? 0.0 : std::min(w, m_maxFontPixels));
    switch (style) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    // Wide pens end and join round unless their style says otherwise.
    switch (p.style & 0x0F00) {
    case 0x0100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x0200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(w < 1.0 ? Qt::FlatCap : Qt::RoundCap); break;
    }
    switch (p.style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    m_painter.setPen(pen);
}

void Player::applyBrush()
{
    const BrushRecord &b = m_state.brush;
    switch (b.style) {
    case BS_SOLID: m_painter.setBrush(b.color); break;
    case BS_HATCHED: {
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // A hatch number outside the table falls back to the cross pattern instead of reading past
        // its end.
        m_painter.setBrush(QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hatches[b.hatch] : Qt::CrossPattern));
        break;
    }
    case BS_PATTERN: m_painter.setBrush(QBrush(Qt::gray, Qt::Dense4Pattern)); break;
    default: m_painter.setBrush(Qt::NoBrush); break;
    }
    // The background shows in the gaps of a hatch: opaque mode fills them with the background
    // colour, transparent mode leaves what was drawn before.
    m_painter.setBackgroundMode(m_state.bkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    m_painter.setBackground(m_state.bkColor);
}

QFont Player::makeFont() const
{
    const FontRecord &f = m_state.font;
    QFont font(Fonts::localFace(f.face.isEmpty() ? QStringLiteral("Arial") : f.face));
    // The sign of the height says how it was measured, not its direction, so the size comes from
    // the absolute value.
    double px = std::abs(double(f.height)) * scaleY();
    if (f.height == 0)
        px = 12.0 * m_dpiY / 72.0;   // the default size
    else if (f.height > 0) {
        // A cell height: the character height is the cell less the leading.
        QFont probe(font);
        // The ratio of cell to character height is measured at 100 pixels, where rounding matters
        // little. If ascent and descent add up to 115 there, a cell of 23 pixels gives a character
        // height of 20.
        probe.setPixelSize(100);
        const QFontMetricsF fm(probe);
        const double cell = fm.ascent() + fm.descent();
        if (cell > 0)
            px = px * 100.0 / cell;
    }
    // The lower bound keeps the size above zero, which Qt does not accept for a font.
    px = std::clamp(px, 0.5, m_maxFontPixels);
    // Points follow from the device's own resolution, so the painter arrives back at px: 20 pixels
    // at 96 dots per inch are 15 points.
    font.setPointSizeF(px * 72.0 / m_dpiY);
    font.setWeight(QFont::Weight(std::clamp(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    return font;
}

// The region goes into the drawing state and not just to the painter, so that saving and restoring
// the state carries it along.
void Player::setClip(const QPainterPath &path)
{
    m_state.clipped = true;
    m_state.clip = path;
    applyClip();
}

void Player::applyClip()
{
    // Built anew from the outer clip each time: the painter's clip is replaced, so a restored
    // state can also widen it again, though not beyond the outer clip.
    QPainterPath area = m_outerClip;
    if (m_state.clipped)
        area = area.intersected(m_state.clip);
    m_painter.setClipPath(area);
}

void Player::createObject(const Object &o)
{
    // An object takes the lowest free slot, and later records name it by that index. Taking any
    // other slot would make them select the wrong object.
    for (size_t i = m_freeHint; i < m_objects.size(); ++i)
        if (m_objects[i].kind == Object::Free) {
            m_objects[i] = o;
            m_freeHint = i + 1;
            return;
        }
    // A full table: the object is not made, as the system would refuse it.
    damaged();
}

// ---- text ----------------------------------------------------------------------------

void Player::text(const QByteArray &bytes, double x, double y, int options, const QRectF &rect,
                  const std::vector<double> &dx)
{
    const QString str = common::fromCp1251(bytes);
    const bool updateCp = m_state.textAlign & TA_UPDATECP;
    // With TA_UPDATECP the text starts at the current position and the record's own point is
    // ignored.
    const QPointF at = updateCp ? map(m_state.position.x(), m_state.position.y()) : map(x, y);
    const QFont font = makeFont();
    // The clip, translation, rotation, font and pen set below belong to this one text; the restore
    // at the end keeps them from reaching the next record.
    m_painter.save();
    // The rectangle is in painter coordinates, so it must be filled before the painter is moved
    // and turned to the text's origin.
    if (options & ETO_OPAQUE)
        m_painter.fillRect(rect, m_state.bkColor);
    if (options & ETO_CLIPPED)
        m_painter.setClipRect(rect, Qt::IntersectClip);
    m_painter.setFont(font);
    // Measured with the painter's font on its device, so that widths and ascent match what
    // drawText will produce there.
    const QFontMetricsF fm(m_painter.font(), m_painter.device());
    // Glyph advances: the record's, when it gives one per character.
    std::vector<double> advance;
    // The record's advances are used when they cover the whole string; with fewer, the font's
    // natural widths are used throughout.
    const bool ownAdvance = !dx.empty() && dx.size() >= size_t(str.size());
    double width = 0;
    if (ownAdvance) {
        for (qsizetype i = 0; i < str.size(); ++i) {
            advance.push_back(dx[size_t(i)] * scaleX());
            width += advance.back();
        }
    } else {
        width = fm.horizontalAdvance(str);
    }
    double ox = 0, oy = 0;
    switch (m_state.textAlign & TA_HMASK) {
    case TA_CENTER: ox = -width / 2; break;
    case TA_RIGHT: ox = -width; break;
    default: break;
    }
    // drawText takes the baseline, so the other alignments shift it: text aligned by its top has
    // its baseline one ascent below the point, text aligned by its bottom one descent above.
    switch (m_state.textAlign & TA_VMASK) {
    case TA_BASELINE: break;
    case TA_BOTTOM: oy = -fm.descent(); break;
    default: oy = fm.ascent(); break;
    }
    // Moving first and turning second makes the text turn about its reference point. Qt turns
    // clockwise for positive angles, hence the minus sign: an escapement of 900 turns by -90
    // degrees, and the text runs upwards.
    m_painter.translate(at);
    if (m_state.font.escapement != 0)
        m_painter.rotate(-m_state.font.escapement / 10.0);
    // Without an opaque rectangle, opaque mode fills just the box behind the text. It is drawn
    // after the rotation, so it turns with the text.
    if (m_state.bkMode == OPAQUE && !(options & ETO_OPAQUE))
        m_painter.fillRect(QRectF(ox, oy - fm.ascent(), width, fm.ascent() + fm.descent()), m_state.bkColor);
    m_painter.setPen(m_state.textColor);
    // The background is already painted; left opaque, the painter would fill behind each drawn
    // piece again and could cover part of the glyph before it.
    m_painter.setBackgroundMode(Qt::TransparentMode);
    if (ownAdvance) {
        double cx = ox;
        for (qsizetype i = 0; i < str.size(); ++i) {
            m_painter.drawText(QPointF(cx, oy), QString(str.at(i)));
            cx += advance[size_t(i)];
        }
    } else {
        m_painter.drawText(QPointF(ox, oy), str);
    }
    m_painter.restore();
    if (updateCp) {
        // The current position moves on by the text's width, in logical units.
        const double sx = scaleX();
        if (sx > 0)
            m_state.position.rx() += width / sx * ((m_state.textAlign & TA_HMASK) == TA_RIGHT ? -1 : 1);
    }
}

// ---- arcs ----------------------------------------------------------------------------

// Arc, pie or chord: the ellipse of the rectangle, from the radial through the start
// point counter-clockwise to the radial through the end point.
void Player::arc(qsizetype at, int kind)
{
    // The end point is stored before the start point, and the rectangle after both.
    const QPointF end = mapYX(at);
    const QPointF start = mapYX(at + 4);
    const QRectF r = mapBRTL(at + 8);
    // An ellipse without width or height has nothing to draw, and angle() would divide by zero.
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const QPointF c = r.center();
    // Offsets are divided by the half axes because Qt counts arc angles on the circle before it is
    // stretched to the ellipse, and y is negated because angles count with y up. In a rectangle of
    // 200 by 100 the middle of the top edge is at 90 degrees.
    const auto angle = [&](const QPointF &p) {
        const double a = std::atan2(-(p.y() - c.y()) / (r.height() / 2), (p.x() - c.x()) / (r.width() / 2));
        return a * 180.0 / std::numbers::pi;
    };
    const double a0 = angle(start);
    double span = angle(end) - a0;
    // Qt sweeps counter-clockwise for a positive span, so it is brought above 0: from 90 to 0
    // degrees the difference of -90 becomes 270. Equal start and end give 360, the whole ellipse.
    while (span <= 0)
        span += 360;
    while (span > 360)
        span -= 360;
    QPainterPath path;
    // A pie starts at the centre, so arcTo adds the first radial and closing the path the second.
    // The other kinds start on the ellipse, where closing draws the chord.
    if (kind == 1)
        path.moveTo(c);
    else
        path.arcMoveTo(r, a0);
    path.arcTo(r, a0, span);
    applyPen();
    if (kind == 0) {
        m_painter.setBrush(Qt::NoBrush);
    } else {
        path.closeSubpath();
        applyBrush();
    }
    m_painter.drawPath(path);
}

// ---- records -------------------------------------------------------------------------

PlayStats Player::run()
{
    // Paired with the restore after the loop, which each way out of the loop reaches, so the
    // caller's painter comes back with its pen, clip and hints unchanged.
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setRenderHint(QPainter::TextAntialiasing);
    // The picture stays inside the target and any clip the painter came with.
    m_outerClip.addRect(m_target);
    if (m_painter.hasClipping())
        m_outerClip = m_outerClip.intersected(m_painter.clipPath());
    applyClip();
    Span file(m_base, m_size);
    qsizetype at = m_start;
    while (true) {
        // Six bytes are a record's head. Running out of data here means that no end record was
        // met, so the playing counts as truncated.
        if (!file.has(at, 6)) {
            m_stats.truncated = true;
            break;
        }
        // Sizes count 16-bit words and include the head, so 3 is the smallest that makes sense.
        // Refusing less also keeps the loop moving: a size of 0 would read the same record for
        // ever.
        const quint32 words = file.u32(at);
        const quint16 function = file.u16(at + 4);
        // A record shorter than its own head, or longer than the data, ends playing.
        if (words < 3 || quint64(words) * 2 > quint64(m_size - at)) {
            m_stats.truncated = true;
            break;
        }
        ++m_stats.records;
        if (function == META_EOF)
            break;
        // Parameters are read from this record's bytes alone.
        m_span = Span(m_base + at, qsizetype(words) * 2);
        m_words = qsizetype(words) - 3;
        play(function, 6);
        // Counts a record whose reads ran past its end; one that need() refused was counted there
        // and not read further.
        if (m_span.bad())
            damaged();
        // The step comes from the record's stated size, not from what was read, so a damaged or
        // unknown record does not put the following ones out of step.
        at += qsizetype(words) * 2;
    }
    m_painter.restore();
    return m_stats;
}

void Player::play(quint16 function, qsizetype at)
{
    // The chain stops at the first family that answers true. Families also answer true for a
    // damaged record of their own, so it is not counted as skipped as well.
    const bool played = playSavedStates(function, at) || playMapping(function, at) || playModes(function, at) ||
                        playObjects(function, at) || playLines(function, at) || playShapes(function, at) ||
                        playClipping(function, at) || playText(function, at);
    if (!played)
        skipped(function);
}

bool Player::need(qsizetype n)
{
    if (m_words >= n)
        return true;
    damaged();
    return false;
}

// The drawing state saved, and a saved one restored: counted back from the newest
// (-1) or on from the oldest (1).
bool Player::playSavedStates(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_SAVEDC:
        if (m_saved.size() < MaxSavedStates)
            m_saved.push_back(s);
        else
            damaged();
        return true;
    case META_RESTOREDC: {
        if (!need(1))
            return true;
        // With three states saved, -1 restores the third and keeps two, while 1 restores the first
        // and keeps none. The restored state and those saved after it are dropped.
        const int n = m_span.s16(at);
        qsizetype keep = -1;   // saved states left after restoring
        if (n < 0 && -qsizetype(n) <= qsizetype(m_saved.size()))
            keep = qsizetype(m_saved.size()) + n;
        else if (n > 0 && qsizetype(n) <= qsizetype(m_saved.size()))
            keep = n - 1;
        if (keep < 0) {
            damaged();
            return true;
        }
        // The state is copied out before the stack is cut, because the cut destroys it. The
        // painter knows nothing of the change, so its clip is set again afterwards.
        s = m_saved[size_t(keep)];
        m_saved.resize(size_t(keep));
        applyClip();
        return true;
    }
    default:
        return false;
    }
}

// The map mode, and the window and viewport that take logical units to the frame's.
bool Player::playMapping(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_SETMAPMODE:
        if (need(1)) {
            const int mode = m_span.u16(at);
            if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
                s.mapMode = mode;
            else
                damaged();
        }
        return true;
    case META_SETWINDOWORG:
        if (need(2))
            s.windowOrg = QPointF(m_span.s16(at + 2), m_span.s16(at));
        return true;
    case META_SETWINDOWEXT:
        if (need(2)) {
            // A side of 0 is refused because map() divides by the window extent; the former extent
            // stays in force.
            const int y = m_span.s16(at), x = m_span.s16(at + 2);
            if (x != 0 && y != 0)
                s.windowExt = QPointF(x, y);
            else
                damaged();
        }
        return true;
    case META_SETVIEWPORTORG:
        if (need(2))
            s.viewportOrg = QPointF(m_span.s16(at + 2), m_span.s16(at));
        return true;
    case META_SETVIEWPORTEXT:
        if (need(2)) {
            const int y = m_span.s16(at), x = m_span.s16(at + 2);
            if (x != 0 && y != 0)
                s.viewportExt = QPointF(x, y);
            else
                damaged();
        }
        return true;
    case META_OFFSETWINDOWORG:
        if (need(2))
            s.windowOrg += QPointF(m_span.s16(at + 2), m_span.s16(at));
        return true;
    case META_OFFSETVIEWPORTORG:
        if (need(2))
            s.viewportOrg += QPointF(m_span.s16(at + 2), m_span.s16(at));
        return true;
    case META_SCALEWINDOWEXT:
    case META_SCALEVIEWPORTEXT:
        if (need(4)) {
            // yDenom, yNum, xDenom, xNum
            const int yd = m_span.s16(at), yn = m_span.s16(at + 2), xd = m_span.s16(at + 4), xn = m_span.s16(at + 6);
            QPointF &ext = function == META_SCALEWINDOWEXT ? s.windowExt : s.viewportExt;
            // A zero denominator is replaced by 1 just to get through the division; the test below
            // then rejects the result. A width of 1000 with numerator 1 and denominator 2 becomes
            // 500.
            const QPointF scaled(ext.x() * xn / (xd ? xd : 1), ext.y() * yn / (yd ? yd : 1));
            if (xd != 0 && yd != 0 && scaled.x() != 0 && scaled.y() != 0)
                ext = scaled;
            else
                damaged();
        }
        return true;
    default:
        return false;
    }
}

// The background, the text's colour and alignment, the polygon fill mode; the other
// modes, palettes and escapes change nothing on the picture as drawn here and pass
// without counting as skipped.
bool Player::playModes(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_SETBKMODE:
        if (need(1))
            s.bkMode = m_span.u16(at) == TRANSPARENT ? TRANSPARENT : OPAQUE;
        return true;
    case META_SETBKCOLOR:
        if (need(2))
            s.bkColor = colorRef(m_span.u32(at));
        return true;
    case META_SETTEXTCOLOR:
        if (need(2))
            s.textColor = colorRef(m_span.u32(at));
        return true;
    case META_SETTEXTALIGN:
        // Kept as stored; text() picks out the horizontal, vertical and position bits with its
        // masks.
        if (need(1))
            s.textAlign = m_span.u16(at);
        return true;
    case META_SETPOLYFILLMODE:
        if (need(1))
            s.polyFill = m_span.u16(at) == WINDING ? WINDING : ALTERNATE;
        return true;
    // Modes that change nothing on the picture as drawn here.
    case META_SETROP2:
    case META_SETRELABS:
    case META_SETSTRETCHBLTMODE:
    case META_SETTEXTCHAREXTRA:
    case META_SETTEXTJUSTIFICATION:
    case META_SETMAPPERFLAGS:
    case META_REALIZEPALETTE:
    case META_SELECTPALETTE:
    case META_SETPALENTRIES:
    case META_ESCAPE:
        return true;
    default:
        return false;
    }
}

// Pens, brushes and fonts made, selected and deleted; palettes and regions only hold
// their place in the object table, pattern brushes stand in grey.
bool Player::playObjects(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_CREATEPENINDIRECT:
        if (need(5)) {
            Object o;
            o.kind = Object::Pen;
            // The whole word is kept, because applyPen also takes the cap and join from it.
            o.pen.style = m_span.u16(at);
            // The width is stored as a point; its y, at offset 4, is not used, which is why the
            // colour starts at offset 6.
            o.pen.width = std::abs(m_span.s16(at + 2));
            o.pen.color = colorRef(m_span.u32(at + 6));
            createObject(o);
        }
        return true;
    case META_CREATEBRUSHINDIRECT:
        if (need(4)) {
            Object o;
            o.kind = Object::Brush;
            o.brush.style = m_span.u16(at);
            o.brush.color = colorRef(m_span.u32(at + 2));
            o.brush.hatch = m_span.u16(at + 6);
            createObject(o);
        }
        return true;
    case META_CREATEFONTINDIRECT:
        // Nine words are the fixed part alone; the face name after them may be missing, and
        // makeFont then uses Arial.
        if (need(9)) {
            Object o;
            o.kind = Object::Font;
            o.font.height = m_span.s16(at);
            o.font.escapement = m_span.s16(at + 4);
            o.font.weight = m_span.s16(at + 8);
            o.font.italic = m_span.u8(at + 10) != 0;
            o.font.underline = m_span.u8(at + 11) != 0;
            o.font.strikeOut = m_span.u8(at + 12) != 0;
            // The face name: up to 32 bytes, ended by a zero or by the record.
            const qsizetype faceAt = at + 18;
            // The fixed part takes 18 bytes, so a record of 14 parameter words leaves 10 for the
            // name. The need(9) above keeps this from going negative.
            const qsizetype room = std::min<qsizetype>(32, m_words * 2 - 18);
            QByteArray face;
            for (qsizetype i = 0; i < room; ++i) {
                const quint8 ch = m_span.u8(faceAt + i);
                if (ch == 0)
                    break;
                face.append(char(ch));
            }
            o.font.face = common::fromCp1251(face);
            createObject(o);
        }
        return true;
    case META_CREATEPALETTE:
    case META_CREATEREGION:
        // Nothing is drawn with it, but without its slot all objects made later would get a lower
        // index than the records expect.
        createObject(Object{Object::Other, {}, {}, {}});
        return true;
    case META_CREATEPATTERNBRUSH:
    case META_DIBCREATEPATTERNBRUSH: {
        // The pattern is not drawn; a grey pattern stands in.
        Object o;
        o.kind = Object::Brush;
        o.brush.style = BS_PATTERN;
        createObject(o);
        // Counted as skipped here because the picture differs from the original, while the true
        // returned below keeps play() from counting it a second time.
        skipped(function);
        return true;
    }
    case META_SELECTOBJECT:
    case META_DELETEOBJECT: {
        if (!need(1))
            return true;
        const quint16 index = m_span.u16(at);
        // Selecting or deleting a free or missing slot leaves the state as it is, so drawing goes
        // on with the pen, brush or font chosen before.
        if (index >= m_objects.size() || m_objects[index].kind == Object::Free) {
            damaged();
            return true;
        }
        Object &o = m_objects[index];
        if (function == META_DELETEOBJECT) {
            o = Object();
            // Keeps the promise that no free slot lies below the hint, so the next object made can
            // reuse this one.
            m_freeHint = std::min<size_t>(m_freeHint, index);
            return true;
        }
        // The record is copied into the state, so the slot may be deleted while its pen, brush or
        // font is still in use.
        switch (o.kind) {
        case Object::Pen: s.pen = o.pen; break;
        case Object::Brush: s.brush = o.brush; break;
        case Object::Font: s.font = o.font; break;
        default: break;
        }
        return true;
    }
    default:
        return false;
    }
}

// Lines and polygons: the current position, lines to it, point lists.
bool Player::playLines(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_MOVETO:
        if (need(2))
            s.position = QPointF(m_span.s16(at + 2), m_span.s16(at));
        return true;
    case META_LINETO:
        if (need(2)) {
            const QPointF to(m_span.s16(at + 2), m_span.s16(at));
            applyPen();
            // The current position is kept in logical units and mapped at this moment, so a change
            // of mapping since the last move also shifts the start of the line.
            m_painter.drawLine(map(s.position.x(), s.position.y()), map(to.x(), to.y()));
            s.position = to;
        }
        return true;
    case META_POLYLINE:
    case META_POLYGON: {
        if (!need(1))
            return true;
        const int n = m_span.u16(at);
        // The count itself can be wrong, so the size is tested again with it before any point is
        // read: 3 points need 1 + 6 = 7 words.
        if (!need(1 + 2 * qsizetype(n)))
            return true;
        const QPolygonF poly = points(at + 2, n);
        applyPen();
        if (function == META_POLYLINE) {
            m_painter.drawPolyline(poly);
        } else {
            applyBrush();
            m_painter.drawPolygon(poly, s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        }
        return true;
    }
    case META_POLYPOLYGON: {
        if (!need(1))
            return true;
        const int polygons = m_span.u16(at);
        if (!need(1 + qsizetype(polygons)))
            return true;
        // The counts are added up first, so that one test covers all the points before anything is
        // drawn. Two polygons of 3 and 4 points need 1 + 2 + 14 = 17 words.
        qsizetype total = 0;
        for (int i = 0; i < polygons; ++i)
            total += m_span.u16(at + 2 + 2 * i);
        if (!need(1 + qsizetype(polygons) + 2 * total))
            return true;
        // All polygons go into one path, because the fill rule must see them together: drawn one
        // by one, an inner polygon would be filled instead of leaving a hole.
        QPainterPath path;
        path.setFillRule(s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        qsizetype p = at + 2 + 2 * qsizetype(polygons);
        for (int i = 0; i < polygons; ++i) {
            const int n = m_span.u16(at + 2 + 2 * i);
            QPolygonF poly = points(p, n);
            if (!poly.isEmpty()) {
                // addPolygon leaves the outline open, and without the first point repeated the pen
                // would miss the closing edge.
                poly.append(poly.first());
                path.addPolygon(poly);
            }
            p += 4 * qsizetype(n);
        }
        applyPen();
        applyBrush();
        m_painter.drawPath(path);
        return true;
    }
    default:
        return false;
    }
}

// Shapes in a bounding rectangle (rectangles, ellipses, rounded rectangles, arcs,
// pies and chords) and single pixels.
bool Player::playShapes(quint16 function, qsizetype at)
{
    switch (function) {
    case META_RECTANGLE:
    case META_ELLIPSE:
        if (need(4)) {
            const QRectF r = mapBRTL(at);
            applyPen();
            applyBrush();
            if (function == META_RECTANGLE)
                m_painter.drawRect(r);
            else
                m_painter.drawEllipse(r);
        }
        return true;
    case META_ROUNDRECT:
        if (need(6)) {
            // height, width of the corner ellipse, then bottom, right, top, left
            const double h = std::abs(m_span.s16(at)) * scaleY(), w = std::abs(m_span.s16(at + 2)) * scaleX();
            const QRectF r = mapBRTL(at + 4);
            applyPen();
            applyBrush();
            // The record gives the full width and height of the corner ellipse and Qt wants radii,
            // hence the halves; they are limited so that opposite corners do not overlap.
            m_painter.drawRoundedRect(r, std::min(w / 2, r.width() / 2), std::min(h / 2, r.height() / 2));
        }
        return true;
    case META_ARC:
    case META_PIE:
    case META_CHORD:
        if (need(8))
            arc(at, function == META_ARC ? 0 : function == META_PIE ? 1 : 2);
        return true;
    case META_SETPIXEL:
        if (need(4)) {
            const QPointF p = mapYX(at + 4);
            // At least one painter unit each way, so that a pixel stays visible when the picture
            // is scaled down.
            m_painter.fillRect(QRectF(p, QSizeF(std::max(1.0, scaleX()), std::max(1.0, scaleY()))),
                               colorRef(m_span.u32(at)));
        }
        return true;
    default:
        return false;
    }
}

// The clipping region: a rectangle taken in or out, the region moved.
bool Player::playClipping(quint16 function, qsizetype at)
{
    DcState &s = m_state;
    switch (function) {
    case META_INTERSECTCLIPRECT:
    case META_EXCLUDECLIPRECT:
        if (need(4)) {
            QPainterPath rect;
            rect.addRect(mapBRTL(at));
            // Without a region so far, the outer clip is the starting area; excluding needs
            // something to cut the rectangle from.
            QPainterPath current = s.clipped ? s.clip : m_outerClip;
            setClip(function == META_INTERSECTCLIPRECT ? current.intersected(rect) : current.subtracted(rect));
        }
        return true;
    case META_OFFSETCLIPRGN:
        // need() comes first so that a short record is counted as damaged even when there is no
        // region to move.
        if (need(2) && s.clipped) {
            // An offset is a distance, not a place, so the mapped origin is taken off again.
            const QPointF d = map(m_span.s16(at + 2), m_span.s16(at)) - map(0, 0);
            setClip(s.clip.translated(d));
        }
        return true;
    default:
        return false;
    }
}

// Text at a point, and text with its options, clipping rectangle and advances.
bool Player::playText(quint16 function, qsizetype at)
{
    switch (function) {
    case META_TEXTOUT: {
        if (!need(1))
            return true;
        const int len = m_span.u16(at);
        // The string is padded to a whole word: 5 characters take 3 words, and y and x follow
        // after the padding.
        const qsizetype strWords = (qsizetype(len) + 1) / 2;
        if (!need(3 + strWords))
            return true;
        const QByteArray bytes = m_span.bytes(at + 2, len);
        const qsizetype after = at + 2 + 2 * strWords;
        text(bytes, m_span.s16(after + 2), m_span.s16(after), 0, QRectF(), {});
        return true;
    }
    case META_EXTTEXTOUT: {
        if (!need(4))
            return true;
        const int y = m_span.s16(at), x = m_span.s16(at + 2);
        const int len = m_span.u16(at + 4);
        const int options = m_span.u16(at + 6);
        qsizetype p = at + 8;
        qsizetype used = 4;
        QRectF rect;
        // The rectangle is in the record only when one of these options is set; otherwise the
        // string follows at once, so p and used move on just in this case.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            if (!need(used + 4))
                return true;
            // left, top, right, bottom
            rect = QRectF(map(m_span.s16(p), m_span.s16(p + 2)), map(m_span.s16(p + 4), m_span.s16(p + 6))).normalized();
            p += 8;
            used += 4;
        }
        const qsizetype strWords = (qsizetype(len) + 1) / 2;
        if (!need(used + strWords))
            return true;
        const QByteArray bytes = m_span.bytes(p, len);
        p += 2 * strWords;
        used += strWords;
        std::vector<double> dx;
        // The advances are optional. They are read when one word for each character is left after
        // the string; otherwise dx stays empty and text() uses the font's widths.
        if (m_words - used >= len) {
            for (int i = 0; i < len; ++i)
                dx.push_back(m_span.s16(p + 2 * i));
        }
        text(bytes, x, y, options, rect, dx);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// ---- the metafile -------------------------------------------------------------------

Metafile Metafile::fromFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives a default-made Metafile, with no error of its own.
    if (!f.open(QIODevice::ReadOnly))
        return Metafile();
    return fromData(f.readAll());
}

// m_valid is set once the standard header has passed its checks, so each earlier return hands back
// a metafile that play() refuses. The records themselves are not checked here.
Metafile Metafile::fromData(const QByteArray &data)
{
    Metafile mf;
    // Kept with the metafile, since each playing reads the records again from these bytes.
    mf.m_data = data;
    Span span(reinterpret_cast<const uchar *>(data.constData()), data.size());
    qsizetype at = 0;
    if (span.has(0, PlaceableSize) && span.u32(0) == PlaceableKey) {
        const int left = span.s16(6), top = span.s16(8), right = span.s16(10), bottom = span.s16(12);
        const int inch = span.u16(14);
        mf.m_inch = inch > 0 ? inch : 1440;
        // The corners may be stored in either order: left 500 and right 100 give a box that starts
        // at 100 and is 400 wide.
        const QRect box(QPoint(std::min(left, right), std::min(top, bottom)),
                        QSize(std::abs(right - left), std::abs(bottom - top)));
        if (box.width() > 0 && box.height() > 0) {
            mf.m_frame = box;
            mf.m_placeable = true;
        }
        // The header is stepped over even when its box was empty and gave no frame, because the
        // standard header follows it in either case.
        at = PlaceableSize;
    }
    if (!span.has(at, HeaderSize))
        return mf;
    const quint16 type = span.u16(at);
    const quint16 headerWords = span.u16(at + 2);
    // The header's size is in words and may be more than the usual nine; the records start after
    // whatever it states.
    if ((type != 1 && type != 2) || headerWords < 9 || !span.has(at, qsizetype(headerWords) * 2))
        return mf;
    mf.m_objectCount = span.u16(at + 10);
    mf.m_recordsStart = int(at + qsizetype(headerWords) * 2);
    mf.m_valid = true;
    if (!mf.m_frame.isValid() || mf.m_frame.isEmpty()) {
        // No placeable frame: the first window origin and extent of the records.
        QPoint org;
        QSize ext;
        // A look ahead that draws nothing. It stops where run() would stop on a bad size or the
        // end record, so it cannot loop or read outside the data.
        qsizetype r = mf.m_recordsStart;
        while (span.has(r, 6)) {
            const quint32 words = span.u32(r);
            const quint16 function = span.u16(r + 4);
            if (words < 3 || quint64(words) * 2 > quint64(data.size() - r) || function == META_EOF)
                break;
            if (function == META_SETWINDOWORG && words >= 5)
                org = QPoint(span.s16(r + 8), span.s16(r + 6));
            if (function == META_SETWINDOWEXT && words >= 5) {
                // A negative extent just turns an axis round, and a frame needs a positive size.
                // The search ends here, so an origin set after the extent is not taken up.
                ext = QSize(std::abs(span.s16(r + 8)), std::abs(span.s16(r + 6)));
                break;
            }
            r += qsizetype(words) * 2;
        }
        // Also used when either side of the extent is 0, so that the frame is not empty: map()
        // divides by its width and height.
        mf.m_frame = ext.isEmpty() ? QRect(0, 0, 1000, 1000) : QRect(org, ext);
    }
    return mf;
}

PlayStats Metafile::play(QPainter &painter, const QRectF &target) const
{
    // Only an unusable metafile is reported as truncated; a good one played into an empty target
    // returns plain zero counts.
    if (!m_valid || target.isEmpty()) {
        PlayStats none;
        none.truncated = !m_valid;
        return none;
    }
    Setup setup;
    setup.frame = m_frame;
    setup.inch = m_inch;
    setup.objects = m_objectCount;
    setup.start = m_recordsStart;
    // The player points into m_data, which belongs to this object and so stays in place for the
    // whole run.
    Player player(m_data, setup, painter, target);
    return player.run();
}

QImage Metafile::render(const QSize &size, PlayStats *stats) const
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and what the records leave unpainted must come out
    // transparent.
    img.fill(Qt::transparent);
    QPainter painter(&img);
    const PlayStats s = play(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    // The painter must let go of the image before it is handed back.
    painter.end();
    if (stats)
        *stats = s;
    return img;
}

} // namespace Wmf
