#pragma once
// Windows metafiles (.wmf) drawn on a QPainter: the placeable header, window
// origin and extent with the map mode, pens, brushes and fonts (select, delete),
// lines, polylines, polygons, rectangles, ellipses, arcs, pies and chords, text in
// code page 1251 with its colour, background mode and alignment, clipping
// rectangles, and saving and restoring the drawing state. Records of other kinds
// are skipped. Every length and count is checked against the record and the
// data, so a damaged or cut file draws what it can and nothing is read past its
// end.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

class QPainter;

namespace Wmf {

// Record functions the player knows (the low byte names the call, the high byte
// is the parameter word count of the simple ones).
enum Function : quint16 {
    META_EOF = 0x0000,
    META_SAVEDC = 0x001E,
    META_REALIZEPALETTE = 0x0035,
    META_SETPALENTRIES = 0x0037,
    META_CREATEPALETTE = 0x00F7,
    META_SETBKMODE = 0x0102,
    META_SETMAPMODE = 0x0103,
    META_SETROP2 = 0x0104,
    META_SETRELABS = 0x0105,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETSTRETCHBLTMODE = 0x0107,
    META_SETTEXTCHAREXTRA = 0x0108,
    META_RESTOREDC = 0x0127,
    META_SELECTOBJECT = 0x012D,
    META_SETTEXTALIGN = 0x012E,
    META_DIBCREATEPATTERNBRUSH = 0x0142,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPATTERNBRUSH = 0x01F9,
    META_SETBKCOLOR = 0x0201,
    META_SETTEXTCOLOR = 0x0209,
    META_SETTEXTJUSTIFICATION = 0x020A,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_SETVIEWPORTORG = 0x020D,
    META_SETVIEWPORTEXT = 0x020E,
    META_OFFSETWINDOWORG = 0x020F,
    META_OFFSETVIEWPORTORG = 0x0211,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_OFFSETCLIPRGN = 0x0220,
    META_SELECTPALETTE = 0x0234,
    META_SETMAPPERFLAGS = 0x0231,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_SCALEWINDOWEXT = 0x0410,
    META_SCALEVIEWPORTEXT = 0x0412,
    META_EXCLUDECLIPRECT = 0x0415,
    META_INTERSECTCLIPRECT = 0x0416,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_SETPIXEL = 0x041F,
    META_TEXTOUT = 0x0521,
    META_POLYPOLYGON = 0x0538,
    META_ROUNDRECT = 0x061C,
    META_ESCAPE = 0x0626,
    META_CREATEREGION = 0x06FF,
    META_ARC = 0x0817,
    META_PIE = 0x081A,
    META_CHORD = 0x0830,
    META_EXTTEXTOUT = 0x0A32,
};

// What one playing did.
struct PlayStats
{
    int records = 0;          // records read, the end record included
    int skipped = 0;          // records of kinds that are not drawn
    int damaged = 0;          // records whose contents did not fit their length or made no sense
    bool truncated = false;   // the data ended before the end record
    QList<quint16> skippedFunctions;
    bool clean() const { return skipped == 0 && damaged == 0 && !truncated; }
};

class Metafile
{
public:
    Metafile() = default;
    // The file's bytes, read whole; an invalid metafile when unreadable.
    static Metafile fromFile(const QString &path);
    // data is used as given, without a copy (QByteArray::fromRawData works).
    static Metafile fromData(const QByteArray &data);

    // A metafile header was found.
    bool isValid() const { return m_valid; }
    bool isPlaceable() const { return m_placeable; }
    // The picture's frame in its logical units: the placeable bounding box, else
    // the first window origin and extent of the records.
    QRect frame() const { return m_frame; }
    int unitsPerInch() const { return m_inch; }

    // Draws the picture stretched into target (painter coordinates), clipped to it.
    PlayStats play(QPainter &painter, const QRectF &target) const;
    // The picture drawn on a transparent image of that size.
    QImage render(const QSize &size, PlayStats *stats = nullptr) const;

private:
    QByteArray m_data;
    bool m_valid = false;
    bool m_placeable = false;
    QRect m_frame;
    int m_inch = 1440;
    int m_recordsStart = 0;
    int m_objectCount = 0;
};

} // namespace Wmf
