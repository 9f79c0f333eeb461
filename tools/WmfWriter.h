#pragma once
// Writes Windows metafiles: a placeable header, the metafile header and records
// in the order they are called. Objects take the lowest free slot of the object
// table, as the system gives them out on playing.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace wmfgen {

class WmfWriter
{
public:
    // frame: the picture's bounding box in logical units, unitsPerInch its scale.
    WmfWriter(const QRect &frame, int unitsPerInch);

    // Any record: function and its parameter words.
    void record(quint16 function, const QList<quint16> &params);

    void setMapMode(int mode);
    void setWindowOrg(int x, int y);
    void setWindowExt(int width, int height);
    void setBkMode(int mode);              // 1 transparent, 2 opaque
    void setBkColor(const QColor &c);
    void setTextColor(const QColor &c);
    void setTextAlign(int align);
    void setPolyFillMode(int mode);
    void saveDC();
    void restoreDC(int which);             // -1: the last saved state

    // Object slots; select and delete take the slot.
    int createPen(int style, int width, const QColor &c);
    int createBrush(int style, const QColor &c, int hatch = 0);
    int createFont(int height, int weight, const QString &face, int escapement = 0, bool italic = false);
    void select(int slot);
    void deleteObject(int slot);

    void moveTo(int x, int y);
    void lineTo(int x, int y);
    void polyline(const QList<QPoint> &points);
    void polygon(const QList<QPoint> &points);
    void rectangle(const QRect &r);
    void roundRect(const QRect &r, int cornerWidth, int cornerHeight);
    void ellipse(const QRect &r);
    void arc(const QRect &r, const QPoint &start, const QPoint &end);
    void pie(const QRect &r, const QPoint &start, const QPoint &end);
    // Text in code page 1251 at (x, y) under the current alignment.
    void textOut(int x, int y, const QString &text);
    void extTextOut(int x, int y, const QString &text);

    // The whole file, end record included.
    QByteArray finish() const;

private:
    static quint16 word(int v) { return quint16(qint16(v)); }
    QList<quint16> textWords(const QByteArray &bytes) const;

    QRect m_frame;
    int m_inch;
    QByteArray m_records;
    quint32 m_maxRecord = 3;
    std::vector<bool> m_slots;
    int m_maxObjects = 0;
};

} // namespace wmfgen
