/*
 * Drawing calls are encoded straight away as little-endian 16-bit words in m_records, so call
 * order is playback order. Nearly every method packs its arguments and hands them to record(),
 * which also tracks the longest record. The create methods mirror the player's object table in
 * m_slots, because the file itself carries no slot numbers for new objects. finish() puts the
 * headers in front last, since they need the final size, the object count and the longest record.
 */
#include "tools/WmfWriter.h"

#include "common/CodePages.h"

namespace wmfgen {

namespace {

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, quint16(v & 0xFFFF));
    put16(out, quint16(v >> 16));
}

// Red lands in the low byte and alpha is dropped: (0x10, 0x38, 0x90) gives 0x00903810. Callers
// store it low word first, 0x3810 and then 0x0090.
quint32 colorRef(const QColor &c)
{
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

} // namespace

WmfWriter::WmfWriter(const QRect &frame, int unitsPerInch) : m_frame(frame), m_inch(unitsPerInch) {}

// The length counts itself (two words) and the function word, so lineTo with two parameters makes
// a record of 5 words. Creating an object directly through here would bypass m_slots and shift the
// slots of later objects.
void WmfWriter::record(quint16 function, const QList<quint16> &params)
{
    const quint32 words = quint32(3 + params.size());
    put32(m_records, words);
    put16(m_records, function);
    for (quint16 p : params)
        put16(m_records, p);
    m_maxRecord = std::max(m_maxRecord, words);
}

void WmfWriter::setMapMode(int mode) { record(0x0103, {word(mode)}); }
// The format wants these parameters last argument first, so y precedes x here and in the calls
// below that take a point or rectangle.
void WmfWriter::setWindowOrg(int x, int y) { record(0x020B, {word(y), word(x)}); }
void WmfWriter::setWindowExt(int width, int height) { record(0x020C, {word(height), word(width)}); }
void WmfWriter::setBkMode(int mode) { record(0x0102, {word(mode)}); }
void WmfWriter::setTextAlign(int align) { record(0x012E, {word(align)}); }
void WmfWriter::setPolyFillMode(int mode) { record(0x0106, {word(mode)}); }
void WmfWriter::saveDC() { record(0x001E, {}); }
void WmfWriter::restoreDC(int which) { record(0x0127, {word(which)}); }

void WmfWriter::setBkColor(const QColor &c)
{
    const quint32 v = colorRef(c);
    record(0x0201, {quint16(v & 0xFFFF), quint16(v >> 16)});
}

void WmfWriter::setTextColor(const QColor &c)
{
    const quint32 v = colorRef(c);
    record(0x0209, {quint16(v & 0xFFFF), quint16(v >> 16)});
}

namespace {

// Reuses the lowest free slot before growing the table. With 0, 1 and 2 taken and 1 deleted, the
// next object gets 1 and maxObjects stays 3. The table never shrinks, so maxObjects is the peak
// that the header has to announce.
int takeSlot(std::vector<bool> &table, int &maxObjects)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) {
            table[i] = true;
            return int(i);
        }
    table.push_back(true);
    maxObjects = std::max(maxObjects, int(table.size()));
    return int(table.size()) - 1;
}

} // namespace

int WmfWriter::createPen(int style, int width, const QColor &c)
{
    const quint32 v = colorRef(c);
    record(0x02FA, {word(style), word(width), 0, quint16(v & 0xFFFF), quint16(v >> 16)});
    return takeSlot(m_slots, m_maxObjects);
}

int WmfWriter::createBrush(int style, const QColor &c, int hatch)
{
    const quint32 v = colorRef(c);
    record(0x02FC, {word(style), quint16(v & 0xFFFF), quint16(v >> 16), word(hatch)});
    return takeSlot(m_slots, m_maxObjects);
}

// Fills the fixed 18-byte part of the font structure by byte offset, then appends the face name.
// Bytes left at zero select defaults, among them a width of 0, which follows the height.
int WmfWriter::createFont(int height, int weight, const QString &face, int escapement, bool italic)
{
    QByteArray bytes(18, '\0');
    const auto set16 = [&bytes](int at, int v) {
        bytes[at] = char(v & 0xFF);
        bytes[at + 1] = char((v >> 8) & 0xFF);
    };
    set16(0, height);
    set16(2, 0);
    set16(4, escapement);
    // The orientation repeats the escapement, so the letters turn together with their baseline.
    set16(6, escapement);
    set16(8, weight);
    bytes[10] = italic ? 1 : 0;
    bytes[13] = char(204);   // Cyrillic character set
    bytes[17] = char(0x22);  // variable pitch, Swiss family
    // 31 bytes plus the terminator fit the 32-byte face name field. An even length lets the bytes
    // pack into whole words.
    QByteArray name = common::toCp1251(face).left(31);
    name.append('\0');
    if (name.size() % 2)
        name.append('\0');
    bytes.append(name);
    record(0x02FB, textWords(bytes));
    return takeSlot(m_slots, m_maxObjects);
}

void WmfWriter::select(int slot) { record(0x012D, {word(slot)}); }

// The slot becomes free at once, so the next create call may return the same number.
void WmfWriter::deleteObject(int slot)
{
    record(0x01F0, {word(slot)});
    if (slot >= 0 && size_t(slot) < m_slots.size())
        m_slots[size_t(slot)] = false;
}

void WmfWriter::moveTo(int x, int y) { record(0x0214, {word(y), word(x)}); }
void WmfWriter::lineTo(int x, int y) { record(0x0213, {word(y), word(x)}); }

// Points are the exception to the reversed order: the count comes first, then x before y for each
// point.
void WmfWriter::polyline(const QList<QPoint> &points)
{
    QList<quint16> p{word(int(points.size()))};
    for (const QPoint &pt : points)
        p << word(pt.x()) << word(pt.y());
    record(0x0325, p);
}

void WmfWriter::polygon(const QList<QPoint> &points)
{
    QList<quint16> p{word(int(points.size()))};
    for (const QPoint &pt : points)
        p << word(pt.x()) << word(pt.y());
    record(0x0324, p);
}

// QRect's right() and bottom() lie inside the rectangle, while the record takes the edges just
// past it. QRect(10, 20, 30, 40) is written with right 40 and bottom 60.
void WmfWriter::rectangle(const QRect &r)
{
    record(0x041B, {word(r.bottom() + 1), word(r.right() + 1), word(r.top()), word(r.left())});
}

void WmfWriter::roundRect(const QRect &r, int cornerWidth, int cornerHeight)
{
    record(0x061C, {word(cornerHeight), word(cornerWidth), word(r.bottom() + 1), word(r.right() + 1), word(r.top()),
                    word(r.left())});
}

void WmfWriter::ellipse(const QRect &r)
{
    record(0x0418, {word(r.bottom() + 1), word(r.right() + 1), word(r.top()), word(r.left())});
}

void WmfWriter::arc(const QRect &r, const QPoint &start, const QPoint &end)
{
    record(0x0817, {word(end.y()), word(end.x()), word(start.y()), word(start.x()), word(r.bottom() + 1),
                    word(r.right() + 1), word(r.top()), word(r.left())});
}

void WmfWriter::pie(const QRect &r, const QPoint &start, const QPoint &end)
{
    record(0x081A, {word(end.y()), word(end.x()), word(start.y()), word(start.x()), word(r.bottom() + 1),
                    word(r.right() + 1), word(r.top()), word(r.left())});
}

// Packs two bytes per word, first byte low, and pads an odd tail with zero.
QList<quint16> WmfWriter::textWords(const QByteArray &bytes) const
{
    QList<quint16> out;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const quint16 lo = quint8(bytes[i]);
        const quint16 hi = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0;
        out.append(quint16(lo | (hi << 8)));
    }
    return out;
}

void WmfWriter::textOut(int x, int y, const QString &text)
{
    const QByteArray bytes = common::toCp1251(text);
    // The count is the unpadded byte length: "abc" is stored as 3, followed by two words of text.
    QList<quint16> p{word(int(bytes.size()))};
    p << textWords(bytes) << word(y) << word(x);
    record(0x0521, p);
}

void WmfWriter::extTextOut(int x, int y, const QString &text)
{
    const QByteArray bytes = common::toCp1251(text);
    // Here the position comes before the text, unlike textOut. The 0 is the options word; without
    // options no clipping rectangle follows.
    QList<quint16> p{word(y), word(x), word(int(bytes.size())), 0};
    p << textWords(bytes);
    record(0x0A32, p);
}

// Works on copies and leaves the recorded state alone, so it can be called repeatedly or before
// further drawing.
QByteArray WmfWriter::finish() const
{
    QByteArray out;
    // Placeable header: key, handle, bounding box, units per inch, reserved, checksum.
    QByteArray head;
    put32(head, 0x9AC6CDD7u);
    put16(head, 0);
    put16(head, word(m_frame.left()));
    put16(head, word(m_frame.top()));
    put16(head, word(m_frame.left() + m_frame.width()));
    put16(head, word(m_frame.top() + m_frame.height()));
    put16(head, word(m_inch));
    put32(head, 0);
    quint16 sum = 0;
    // The checksum is the XOR of the ten words before it, so it must follow all the other header
    // fields.
    for (int i = 0; i < 20; i += 2)
        sum ^= quint16(quint8(head[i]) | (quint8(head[i + 1]) << 8));
    put16(head, sum);
    out.append(head);
    // Metafile header: memory metafile, 9 words, version 3, size in words.
    const quint32 totalWords = quint32(9 + m_records.size() / 2 + 3);
    put16(out, 1);
    put16(out, 9);
    put16(out, 0x0300);
    put32(out, totalWords);
    put16(out, quint16(m_maxObjects));
    put32(out, m_maxRecord);
    put16(out, 0);
    out.append(m_records);
    put32(out, 3);   // end record
    put16(out, 0);
    return out;
}

} // namespace wmfgen
