// The metafile player: the scheme pictures played clean and legible, coordinates by
// map mode, fills, objects and saved states, text placement and options, arcs, and
// damaged, cut and fuzzed files drawing what they can without a read past the end.
#include "GuardedBytes.h"
#include "PaintRecorder.h"

#include "service/config/WmfPlayer.h"
#include "tools/SchemePictures.h"
#include "tools/WmfWriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using Wmf::Metafile;
using Wmf::PlayStats;
using wmfgen::WmfWriter;

namespace {

enum { MM_TEXT = 1, MM_LOENGLISH = 4, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8 };
enum { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, PS_NULL = 5 };

// A picture of 1000 × 1000 logical units, one inch, drawn at 100 × 100 pixels.
WmfWriter picture(int mapMode = MM_ANISOTROPIC)
{
    WmfWriter w(QRect(0, 0, 1000, 1000), 1000);
    w.setMapMode(mapMode);
    if (mapMode == MM_ANISOTROPIC || mapMode == MM_ISOTROPIC) {
        w.setWindowOrg(0, 0);
        w.setWindowExt(1000, 1000);
    }
    return w;
}

// Solid fill in c without an outline.
void fill(WmfWriter &w, const QColor &c)
{
    w.select(w.createPen(PS_NULL, 0, Qt::black));
    w.select(w.createBrush(BS_SOLID, c));
}

QImage draw(const QByteArray &wmf, PlayStats *stats = nullptr, QSize size = QSize(100, 100))
{
    return Metafile::fromData(wmf).render(size, stats);
}

// Plays the metafile onto the recorder, over `area`; what the player counted.
PlayStats recordPlay(PaintRecorder &rec, const Metafile &mf, const QRectF &area)
{
    QPainter p(&rec);
    return mf.play(p, area);
}

QColor at(const QImage &img, int x, int y)
{
    return img.pixelColor(x, y);
}

bool isColor(const QColor &c, const QColor &want)
{
    return c.alpha() == 255 && qAbs(c.red() - want.red()) < 8 && qAbs(c.green() - want.green()) < 8 &&
           qAbs(c.blue() - want.blue()) < 8;
}

// The raw record of a text out, from its code page 1251 bytes.
QList<quint16> textOutWords(const QByteArray &bytes, int x, int y)
{
    QList<quint16> p{quint16(bytes.size())};
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        p << quint16(quint8(bytes[i]) | (i + 1 < bytes.size() ? quint8(bytes[i + 1]) << 8 : 0));
    p << quint16(y) << quint16(x);
    return p;
}

QString binDir()
{
    return qEnvironmentVariable("QX_BIN_DIR");
}

// Where each record starts (offsets into the file), end record included.
QList<qsizetype> recordOffsets(const QByteArray &wmf)
{
    QList<qsizetype> out;
    qsizetype at = 22 + 18;
    while (at + 6 <= wmf.size()) {
        out.append(at);
        const quint32 words = quint8(wmf[at]) | (quint8(wmf[at + 1]) << 8) | (quint8(wmf[at + 2]) << 16) |
                              (quint32(quint8(wmf[at + 3])) << 24);
        if (words < 3)
            break;
        at += qsizetype(words) * 2;
    }
    return out;
}

} // namespace

class TestWmfPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The five pictures lie beside the program under their exact names, equal the
    // generator's, play without a skipped or damaged record, show the labels of
    // their scheme, and keep every text legible and apart at 535 × 330.
    void schemePicturesPlayClean_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const QStringList common{QStringLiteral("Источник"), QStringLiteral("Подача"), QStringLiteral("t1"),
                                 QStringLiteral("P1")};
        QTest::newRow("TSch0 two pipes, three probes")
            << 0
            << common + QStringList{"Обратка", "t2", "P2", "v1", "v2", "v3", "ЛУФ"}
            << QStringList{"t3", "P3", "Подпитка"};
        QTest::newRow("TSch8 single channel")
            << 8 << common + QStringList{"v1", "v2", "v3", "ЛУФ"} << QStringList{"Обратка", "t2", "P2"};
        QTest::newRow("TSch2 supply, return, make-up")
            << 2 << common + QStringList{"Обратка", "Подпитка", "ЛУФ (M1)", "ЛУФ (M2)", "ЛУФ (Mп)", "t2", "t3", "t4", "P2", "P3"}
            << QStringList{"v1"};
        QTest::newRow("TSch4 supply and make-up")
            << 4 << common + QStringList{"Обратка", "Подпитка", "ЛУФ (M1)", "ЛУФ (Mп)", "t2", "t3", "t4", "P2", "P3"}
            << QStringList{"ЛУФ (M2)", "v1"};
        QTest::newRow("TSch6 supply and return")
            << 6 << common + QStringList{"Обратка", "ЛУФ (M1)", "ЛУФ (M2)", "Холодная вода", "t2", "t3", "t4", "P2", "P3"}
            << QStringList{"Подпитка", "ЛУФ (Mп)"};
    }
    void schemePicturesPlayClean()
    {
        QFETCH(int, scheme);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString path = binDir() + QStringLiteral("/Images/TSch%1.wmf").arg(scheme);
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes, wmfgen::schemePicture(scheme));

        const Metafile mf = Metafile::fromData(bytes);
        QVERIFY(mf.isValid());
        QVERIFY(mf.isPlaceable());
        QCOMPARE(mf.frame(), QRect(0, 0, 5350, 3300));
        PaintRecorder rec(QSize(535, 330));
        const PlayStats stats = recordPlay(rec, mf, QRectF(0, 0, 535, 330));
        QVERIFY2(stats.clean(), qPrintable(QStringLiteral("skipped %1 damaged %2 truncated %3")
                                               .arg(stats.skipped).arg(stats.damaged).arg(stats.truncated)));
        QVERIFY(stats.records > 100);

        const auto texts = rec.texts();
        QStringList shown;
        QList<QRectF> boxes;
        QList<qreal> blanks;
        for (const PaintRecord &t : texts) {
            shown << t.text;
            const QFontMetricsF fm(t.font, &rec);
            // Legible: characters at least 11 pixels high.
            QVERIFY2(fm.ascent() + fm.descent() >= 11, qPrintable(t.text));
            const QRectF box(t.at.x(), t.at.y() - fm.ascent(), fm.horizontalAdvance(t.text), fm.ascent() + fm.descent());
            QVERIFY2(QRectF(0, 0, 535, 330).contains(box), qPrintable(t.text));
            // apart: texts side by side on one line keep at least a blank of the wider
            // font between them, as words do, so that they never read as one word
            const qreal blank = fm.horizontalAdvance(QLatin1Char(' '));
            for (qsizetype i = 0; i < boxes.size(); ++i) {
                const qreal apart = std::max(blank, blanks[i]);
                QVERIFY2(!boxes[i].adjusted(1, 1, -1, -1).intersects(box.adjusted(1, 1, -1, -1)),
                         qPrintable(shown[i] + QStringLiteral(" overlaps ") + t.text));
                const bool sameLine = boxes[i].top() < box.bottom() - 1 && box.top() < boxes[i].bottom() - 1;
                const qreal gap = std::max(boxes[i].left() - box.right(), box.left() - boxes[i].right());
                QVERIFY2(!sameLine || gap >= apart,
                         qPrintable(shown[i] + QStringLiteral(" and ") + t.text
                                    + QStringLiteral(" %1 pixels apart, a blank is %2").arg(gap).arg(apart)));
            }
            boxes << box;
            blanks << blank;
        }
        for (const QString &s : present)
            QVERIFY2(shown.contains(s), qPrintable(s));
        for (const QString &s : absent)
            QVERIFY2(!shown.contains(s), qPrintable(s));

        // Drawn on an image: the supply pipe's red is there.
        const QImage img = mf.render(QSize(535, 330));
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                red += isColor(img.pixelColor(x, y), QColor(200, 40, 40));
        QVERIFY(red > 1500);
        if (qEnvironmentVariableIsSet("QX_WMF_PNG_DIR"))
            img.save(qEnvironmentVariable("QX_WMF_PNG_DIR") + QStringLiteral("/TSch%1.png").arg(scheme));
    }

    // Window origin and extent, map modes and the frame of the placeable header
    // decide where a filled rectangle lands on a 100 × 100 target.
    // The transducers' names stand clear of their symbols: in the columns of a name,
    // empty rows between its lowest ink and the tops of the transducer's flanges.
    void schemeNamesClearOfSymbols_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("cx");      // the transducer's middle, pixels
        QTest::addColumn<int>("pipe");    // its pipe's row
        QTest::newRow("TSch2 ЛУФ (M1)") << 2 << 215 << 85;
        QTest::newRow("TSch2 ЛУФ (M2)") << 2 << 215 << 185;
        QTest::newRow("TSch2 ЛУФ (Mп)") << 2 << 245 << 275;
        QTest::newRow("TSch4 ЛУФ (M1)") << 4 << 215 << 85;
        QTest::newRow("TSch6 ЛУФ (M2)") << 6 << 215 << 185;
    }
    void schemeNamesClearOfSymbols()
    {
        QFETCH(int, scheme);
        QFETCH(int, cx);
        QFETCH(int, pipe);
        const QImage im = Metafile::fromData(wmfgen::schemePicture(scheme)).render(QSize(535, 330));
        auto inked = [&](int row) {
            for (int x = cx - 34; x <= cx + 34; ++x)
                if (qAlpha(im.pixel(x, row)) > 60)
                    return true;
            return false;
        };
        // up from the body's top: the flanges, then the gap, then the name
        int row = pipe - 15;
        while (row > 0 && inked(row))
            --row;
        int gap = 0;
        while (row > 0 && !inked(row)) {
            --row;
            ++gap;
        }
        QVERIFY2(row > pipe - 60, "the name runs into the transducer's symbol");
        QVERIFY2(gap >= 3, qPrintable(QStringLiteral("%1 empty rows").arg(gap)));
    }

    void coordinatesFollowMapMode_data()
    {
        QTest::addColumn<QByteArray>("wmf");
        QTest::addColumn<QPoint>("inside");
        QTest::addColumn<QPoint>("outside");

        {
            WmfWriter w = picture();
            w.setWindowOrg(100, 100);
            w.setWindowExt(200, 100);
            fill(w, Qt::red);
            w.rectangle(QRect(100, 100, 100, 50));   // the left half of the top half
            QTest::newRow("anisotropic window") << w.finish() << QPoint(25, 25) << QPoint(75, 25);
        }
        {
            WmfWriter w = picture();
            w.setWindowOrg(0, 100);
            w.setWindowExt(100, -100);   // y up
            fill(w, Qt::red);
            w.rectangle(QRect(0, 0, 50, 50));
            QTest::newRow("window with y up") << w.finish() << QPoint(25, 75) << QPoint(25, 25);
        }
        {
            WmfWriter w = picture(MM_ISOTROPIC);
            w.setWindowExt(200, 100);   // the same scale both ways: the width sets it
            fill(w, Qt::red);
            w.rectangle(QRect(0, 0, 200, 100));
            QTest::newRow("isotropic") << w.finish() << QPoint(50, 25) << QPoint(50, 75);
        }
        {
            WmfWriter w = picture(MM_TEXT);
            w.setWindowOrg(250, 0);   // logical units of the frame, shifted
            fill(w, Qt::red);
            w.rectangle(QRect(250, 0, 250, 500));
            QTest::newRow("text mode") << w.finish() << QPoint(12, 25) << QPoint(37, 25);
        }
        {
            WmfWriter w = picture(MM_LOENGLISH);   // 0.01 in, y up, on a one-inch frame
            fill(w, Qt::red);
            w.rectangle(QRect(50, -50, 50, 50));
            QTest::newRow("hundredths of an inch") << w.finish() << QPoint(75, 25) << QPoint(25, 25);
        }
        {
            WmfWriter w = picture();
            fill(w, Qt::red);
            w.ellipse(QRect(0, 0, 1000, 1000));
            QTest::newRow("ellipse") << w.finish() << QPoint(50, 50) << QPoint(5, 5);
        }
        {
            WmfWriter w = picture();
            fill(w, Qt::red);
            w.polygon({{0, 0}, {1000, 0}, {0, 1000}});
            QTest::newRow("polygon") << w.finish() << QPoint(20, 20) << QPoint(80, 80);
        }
        {
            WmfWriter w = picture();
            w.select(w.createPen(0, 100, Qt::red));
            w.moveTo(0, 500);
            w.lineTo(1000, 500);
            QTest::newRow("wide pen") << w.finish() << QPoint(50, 47) << QPoint(50, 40);
        }
    }
    void coordinatesFollowMapMode()
    {
        QFETCH(QByteArray, wmf);
        QFETCH(QPoint, inside);
        QFETCH(QPoint, outside);
        PlayStats stats;
        const QImage img = draw(wmf, &stats);
        QVERIFY(stats.clean());
        QVERIFY2(isColor(at(img, inside.x(), inside.y()), Qt::red), "inside");
        QCOMPARE(at(img, outside.x(), outside.y()).alpha(), 0);
    }

    // Fill modes of polygon sets, hatched brushes and the background behind them.
    void fillsAndBackground()
    {
        const auto rings = [](int mode) {
            WmfWriter w = picture();
            w.setPolyFillMode(mode);
            fill(w, Qt::blue);
            // Two squares, one inside the other, as one polygon set.
            QList<quint16> p{2, 4, 4};
            for (const QPoint &pt : QList<QPoint>{{100, 100}, {900, 100}, {900, 900}, {100, 900},
                                                  {300, 300}, {700, 300}, {700, 700}, {300, 700}})
                p << quint16(pt.x()) << quint16(pt.y());
            w.record(0x0538, p);
            return draw(w.finish());
        };
        QVERIFY(isColor(at(rings(1), 20, 20), Qt::blue));
        QCOMPARE(at(rings(1), 50, 50).alpha(), 0);          // alternate: a hole
        QVERIFY(isColor(at(rings(2), 50, 50), Qt::blue));  // winding: filled

        const auto hatched = [](int bkMode) {
            WmfWriter w = picture();
            w.setBkMode(bkMode);
            w.setBkColor(Qt::yellow);
            w.select(w.createPen(PS_NULL, 0, Qt::black));
            w.select(w.createBrush(BS_HATCHED, Qt::blue, 0));   // horizontal lines
            w.rectangle(QRect(0, 0, 1000, 1000));
            return draw(w.finish());
        };
        const QImage transparent = hatched(1), opaque = hatched(2);
        int blue = 0, clear = 0, yellow = 0;
        for (int y = 10; y < 90; ++y) {
            blue += isColor(at(transparent, 50, y), Qt::blue);
            clear += at(transparent, 50, y).alpha() == 0;
            yellow += isColor(at(opaque, 50, y), Qt::yellow);
        }
        QVERIFY(blue > 0 && clear > 0);
        QVERIFY(yellow > 0);
    }

    // Objects take the lowest free slot; a deleted slot cannot be selected; the
    // drawing state comes back with restoring, by relative and absolute number.
    void objectsAndSavedStates()
    {
        {
            WmfWriter w = picture();
            w.select(w.createPen(PS_NULL, 0, Qt::black));     // slot 0
            w.createBrush(BS_SOLID, Qt::red);                 // slot 1
            w.createBrush(BS_SOLID, Qt::green);               // slot 2
            w.record(0x01F0, {1});                            // delete slot 1
            w.createBrush(BS_SOLID, Qt::blue);                // the player must give it slot 1
            w.record(0x012D, {1});
            w.rectangle(QRect(0, 0, 1000, 500));
            w.record(0x01F0, {2});
            w.record(0x012D, {2});                               // deleted: the blue stays
            w.rectangle(QRect(0, 500, 1000, 500));
            PlayStats stats;
            const QImage img = draw(w.finish(), &stats);
            QVERIFY(isColor(at(img, 50, 25), Qt::blue));
            QVERIFY(isColor(at(img, 50, 75), Qt::blue));
            QCOMPARE(stats.damaged, 1);
        }
        {
            WmfWriter w = picture();
            fill(w, Qt::red);
            w.saveDC();                                   // 1: red
            w.select(w.createBrush(BS_SOLID, Qt::green));
            w.saveDC();                                   // 2: green
            w.select(w.createBrush(BS_SOLID, Qt::blue));
            w.setWindowExt(2000, 2000);
            w.restoreDC(-1);                              // green, window back
            w.rectangle(QRect(0, 0, 500, 500));
            w.restoreDC(1);                               // red
            w.rectangle(QRect(500, 0, 500, 500));
            w.restoreDC(-1);                              // nothing saved any more
            w.rectangle(QRect(0, 500, 500, 500));
            PlayStats stats;
            const QImage img = draw(w.finish(), &stats);
            QVERIFY(isColor(at(img, 25, 25), Qt::green));
            QVERIFY(isColor(at(img, 75, 25), Qt::red));
            QVERIFY(isColor(at(img, 25, 75), Qt::red));
            QCOMPARE(stats.damaged, 1);
        }
    }

    // Text: code page 1251, the font's size, weight and face, the text colour, and
    // where the alignment puts the text against its reference point.
    void textPlacement_data()
    {
        QTest::addColumn<int>("align");
        QTest::addColumn<double>("dx");   // in text widths
        QTest::addColumn<int>("dy");      // 0 top, 1 baseline, 2 bottom
        QTest::newRow("left top") << 0 << 0.0 << 0;
        QTest::newRow("centre baseline") << (6 | 24) << -0.5 << 1;
        QTest::newRow("right bottom") << (2 | 8) << -1.0 << 2;
    }
    void textPlacement()
    {
        QFETCH(int, align);
        QFETCH(double, dx);
        QFETCH(int, dy);
        WmfWriter w = picture();
        w.select(w.createFont(-200, 700, QStringLiteral("Arial")));
        w.setTextColor(QColor(10, 120, 30));
        w.setBkMode(1);
        w.setTextAlign(align);
        // "Подача" in code page 1251.
        w.record(0x0521, textOutWords(QByteArray("\xCF\xEE\xE4\xE0\xF7\xE0"), 500, 400));
        PaintRecorder rec(QSize(100, 100));
        const PlayStats stats = recordPlay(rec, Metafile::fromData(w.finish()), QRectF(0, 0, 100, 100));
        QVERIFY(stats.clean());
        const auto texts = rec.texts();
        QCOMPARE(int(texts.size()), 1);
        const PaintRecord &t = texts.front();
        QCOMPARE(t.text, QStringLiteral("Подача"));
        QCOMPARE(t.font.family(), QStringLiteral("Liberation Sans"));
        QVERIFY(t.font.bold());
        QVERIFY(qAbs(t.font.pointSizeF() * 96 / 72 - 20.0) < 0.1);   // 200 of 1000 units on 100 pixels
        QCOMPARE(t.pen.color(), QColor(10, 120, 30));
        const QFontMetricsF fm(t.font, &rec);
        QVERIFY(qAbs(t.at.x() - (50 + dx * fm.horizontalAdvance(t.text))) < 0.5);
        const double baseline = dy == 0 ? 40 + fm.ascent() : dy == 1 ? 40 : 40 - fm.descent();
        QVERIFY(qAbs(t.at.y() - baseline) < 0.5);
    }

    // An opaque background fills behind the text; extended text places each
    // character by its own advance and fills its rectangle; the current position
    // carries one text on from the end of the last.
    void textOptions()
    {
        WmfWriter w = picture();
        w.select(w.createFont(-100, 400, QStringLiteral("Arial")));
        w.setBkMode(2);
        w.setBkColor(Qt::yellow);
        w.setTextAlign(24);
        w.textOut(100, 200, QStringLiteral("A"));
        w.setBkMode(1);
        // ExtTextOut "AB" at (100, 500), opaque rectangle, advances of 300 units.
        w.record(0x0A32, {500, 100, 2, 2, 100, 420, 900, 520, quint16('A' | ('B' << 8)), 300, 300});
        w.setTextAlign(24 | 1);
        w.moveTo(100, 800);
        w.textOut(0, 0, QStringLiteral("W"));
        w.textOut(0, 0, QStringLiteral("W"));
        PaintRecorder rec(QSize(100, 100));
        const PlayStats stats = recordPlay(rec, Metafile::fromData(w.finish()), QRectF(0, 0, 100, 100));
        QVERIFY(stats.clean());
        const auto texts = rec.texts();
        QCOMPARE(int(texts.size()), 5);
        const auto filled = [&](const QColor &c, const QPointF &p) {
            for (const PaintRecord &r : rec.shapes())
                if (r.brush.style() == Qt::SolidPattern && r.brush.color() == c && r.path.boundingRect().contains(p))
                    return true;
            return false;
        };
        QVERIFY(filled(Qt::yellow, QPointF(texts[0].at.x() + 1, texts[0].at.y() - 2)));
        QCOMPARE(texts[1].text, QStringLiteral("A"));
        QCOMPARE(texts[2].text, QStringLiteral("B"));
        QVERIFY(qAbs(texts[1].at.x() - 10) < 0.01);
        QVERIFY(qAbs(texts[2].at.x() - 40) < 0.01);
        QVERIFY(filled(Qt::yellow, QPointF(80, 46)));   // the opaque rectangle 10..90 × 42..52
        const QFontMetricsF fm(texts[3].font, &rec);
        QVERIFY(qAbs(texts[3].at.x() - 10) < 0.01);
        QVERIFY(qAbs(texts[4].at.x() - (10 + fm.horizontalAdvance(QStringLiteral("W")))) < 0.05);
    }

    // Arcs run counter-clockwise from the start radial to the end radial; a pie
    // closes through the centre.
    void arcsRunCounterClockwise()
    {
        const auto bounds = [](quint16 function, QPoint start, QPoint end) {
            WmfWriter w = picture();
            w.select(w.createPen(0, 0, Qt::black));
            w.select(w.createBrush(BS_NULL, Qt::black));
            w.record(function, {quint16(end.y()), quint16(end.x()), quint16(start.y()), quint16(start.x()), 1000, 1000, 0, 0});
            PaintRecorder rec(QSize(100, 100));
            QPainter p(&rec);
            Metafile::fromData(w.finish()).play(p, QRectF(0, 0, 100, 100));
            p.end();
            QRectF all;
            for (const PaintRecord &r : rec.shapes())
                all |= r.path.boundingRect();
            return all;
        };
        const QRectF upper = bounds(0x0817, {1000, 500}, {0, 500});   // right, over the top, to the left
        QVERIFY(upper.bottom() < 51 && upper.top() < 1 && upper.width() > 99);
        const QRectF lower = bounds(0x0817, {0, 500}, {1000, 500});
        QVERIFY(lower.top() > 49 && lower.bottom() > 99);
        const QRectF quarter = bounds(0x081A, {1000, 500}, {500, 0});   // pie: right to top
        QVERIFY(quarter.left() > 49 && quarter.bottom() < 51 && quarter.top() < 1);
    }

    // Damaged and cut files draw what comes before the damage; records of kinds
    // not drawn are skipped and named; a bad header draws nothing.
    void damagedFilesDrawWhatTheyCan()
    {
        const auto base = [] {
            WmfWriter w = picture();
            fill(w, Qt::red);
            w.rectangle(QRect(0, 0, 500, 500));
            return w;
        };
        struct Case
        {
            const char *name;
            QByteArray wmf;
            bool secondDrawn;   // the rectangle after the damage
            int skipped, damaged;
            bool truncated;
        };
        QList<Case> cases;
        {
            WmfWriter w = base();
            w.record(0x0999, {1, 2, 3});
            w.record(0x0F43, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});   // a bitmap
            w.rectangle(QRect(500, 500, 500, 500));
            cases.append({"unknown records", w.finish(), true, 2, 0, false});
        }
        {
            WmfWriter w = base();
            w.record(0x0324, {50, 0, 0, 100, 100});   // 50 points announced, 2 given
            w.record(0x0521, {40, 0x4141});           // 40 characters announced
            w.record(0x02FB, {quint16(-100)});        // a font record cut short
            w.record(0x012D, {77});                   // no such object
            w.record(0x0127, {0});                    // restore of nothing
            w.rectangle(QRect(500, 500, 500, 500));
            cases.append({"bad counts inside records", w.finish(), true, 0, 5, false});
        }
        {
            WmfWriter w = base();
            w.rectangle(QRect(500, 500, 500, 500));
            QByteArray wmf = w.finish();
            const qsizetype last = recordOffsets(wmf).at(recordOffsets(wmf).size() - 2);
            cases.append({"cut inside the last drawing", wmf.left(last + 9), false, 0, 0, true});
            QByteArray bigger = wmf;
            bigger[last] = char(0xFF);   // a length past the end of the file
            bigger[last + 1] = char(0x7F);
            cases.append({"length past the end", bigger, false, 0, 0, true});
            QByteArray zero = wmf;
            zero[last] = 0;
            cases.append({"zero length", zero, false, 0, 0, true});
        }
        for (const Case &c : cases) {
            PlayStats stats;
            const QImage img = draw(c.wmf, &stats);
            QVERIFY2(isColor(at(img, 25, 25), Qt::red), c.name);
            QCOMPARE(isColor(at(img, 75, 75), Qt::red), c.secondDrawn);
            QCOMPARE(stats.skipped, c.skipped);
            QCOMPARE(stats.damaged, c.damaged);
            QCOMPARE(stats.truncated, c.truncated);
        }
        {
            WmfWriter w = base();
            PlayStats unknown;
            draw(([&] { w.record(0x0999, {}); return w.finish(); })(), &unknown);
            QCOMPARE(unknown.skippedFunctions, QList<quint16>{0x0999});
        }
        {
            QByteArray wmf = base().finish();
            wmf[22] = 7;   // no metafile type
            const Metafile mf = Metafile::fromData(wmf);
            QVERIFY(!mf.isValid());
            QCOMPARE(at(mf.render(QSize(100, 100)), 25, 25).alpha(), 0);
        }
        {
            // Without the placeable header the window gives the frame.
            const QByteArray wmf = base().finish().mid(22);
            const Metafile mf = Metafile::fromData(wmf);
            QVERIFY(mf.isValid());
            QVERIFY(!mf.isPlaceable());
            QCOMPARE(mf.frame(), QRect(0, 0, 1000, 1000));
            QVERIFY(isColor(at(mf.render(QSize(100, 100)), 25, 25), Qt::red));
        }
    }

    // Every cut of every picture is played from memory that ends where the cut
    // does: a read past the end would fault.
    void cutPicturesNeverReadPastTheEnd()
    {
        GuardedBytes guard(1 << 16);
        int plays = 0;
        for (int scheme : wmfgen::schemeNumbers()) {
            const QByteArray whole = wmfgen::schemePicture(scheme);
            QVERIFY(whole.size() < guard.capacity());
            QList<qsizetype> cuts;
            for (qsizetype at : recordOffsets(whole))
                cuts << at - 1 << at << at + 1 << at + 5 << at + 7;
            for (qsizetype n = 0; n < whole.size(); n += 37)
                cuts << n;
            for (qsizetype n : cuts) {
                if (n < 0 || n > whole.size())
                    continue;
                const Metafile mf = Metafile::fromData(guard.place(whole.left(n)));
                PlayStats stats;
                mf.render(QSize(54, 33), &stats);
                if (n < whole.size() && mf.isValid())
                    QVERIFY(stats.truncated);
                ++plays;
            }
        }
        QVERIFY(plays > 500);
    }

    // Randomly damaged copies, played from guarded memory for a bounded time.
    void fuzzedCopiesStayInside()
    {
        GuardedBytes guard(1 << 16);
        QRandomGenerator rng(20240613);
        QList<QByteArray> pictures;
        for (int scheme : wmfgen::schemeNumbers())
            pictures << wmfgen::schemePicture(scheme);
        QElapsedTimer clock;
        clock.start();
        int rounds = 0;
        while (rounds < 4000 && clock.elapsed() < 1500) {
            QByteArray b = pictures.at(rng.bounded(int(pictures.size())));
            const int edits = 1 + rng.bounded(8);
            for (int e = 0; e < edits && !b.isEmpty(); ++e) {
                const qsizetype at = rng.bounded(int(b.size()));
                switch (rng.bounded(5)) {
                case 0: b[at] = char(rng.bounded(256)); break;
                case 1: b[at] = char(0xFF); if (at + 1 < b.size()) b[at + 1] = char(0x7F); break;
                case 2: b[at] = 0; break;
                case 3: b.truncate(at); break;
                default: b.insert(at, b.mid(rng.bounded(int(b.size())), rng.bounded(64))); break;
                }
            }
            if (b.size() > guard.capacity())
                b.truncate(guard.capacity());
            const Metafile mf = Metafile::fromData(guard.place(b));
            PlayStats stats;
            mf.render(QSize(107, 66), &stats);
            QVERIFY(stats.records <= b.size() / 6 + 1);
            ++rounds;
        }
        qInfo("%d damaged copies played in %lld ms", rounds, qint64(clock.elapsed()));
        QVERIFY(rounds > 100);
    }
};

QTEST_MAIN(TestWmfPlayer)
#include "test_wmf_player.moc"
