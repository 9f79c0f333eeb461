// Frames of the wait animation, checked pixel by pixel.
#include "common/forms/Mult.h"

#include <QImage>
#include <QLabel>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// Opaque blue, compared for equality, so a blended or antialiased shade does not count as drawn.
const QRgb kBlue = qRgb(0, 0, 255);

// True when an exactly blue pixel lies in the square of side 2 * radius + 1 around (x, y). The
// default radius forgives one pixel of rounding; radius 0 tests that pixel alone, which the checks
// for absent lines need.
bool blueNear(const QImage &img, int x, int y, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            // Points beyond the edge are skipped, so a probe at (W / 2, 0) is valid.
            const QPoint p(x + dx, y + dy);
            if (img.rect().contains(p) && img.pixel(p) == kBlue)
                return true;
        }
    return false;
}

QImage picture(int w, int h)
{
    // A new QImage has undefined pixels; black differs from the white and blue the tests look for.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::black);
    return img;
}

// The expected lists are searched for these values by exact comparison of doubles, so both must
// use the same literals, not computed steps.
const double kArcValues[] = {0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15, 0.1, 0.05, 0};

} // namespace

class TestMult : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handLine_data();
    void handLine();
    void handFrameTwoOnSmallPicture();
    void figureArcs_data();
    void figureArcs();
    void sharedCounter();
    void labelShowsFrame();
};

void TestMult::handLine_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<double>("fx");
    QTest::addColumn<double>("fy");
    // End of the hand as fractions of width and height, clockwise from the top. The upper
    // diagonals end at 0.35 of the height, so they do not mirror the lower ones at 0.85.
    const double points[8][2] = {
        {0.5, 0}, {0.85, 0.35}, {1, 0.5}, {0.85, 0.85}, {0.5, 1}, {0.15, 0.85}, {0, 0.5}, {0.15, 0.35},
    };
    for (int k = 0; k < 8; ++k)
        QTest::addRow("frame %d", k) << k << points[k][0] << points[k][1];
}

void TestMult::handLine()
{
    QFETCH(int, frame);
    QFETCH(double, fx);
    QFETCH(double, fy);
    const int W = 81, H = 61;
    QImage img = picture(W, H);
    TMult::PaintHand(img, frame);
    // White ground, blue face touching the edges.
    QCOMPARE(img.pixel(W / 4, H / 4 + 3) == kBlue || img.pixel(W / 4, H / 4 + 3) == qRgb(255, 255, 255), true);
    QVERIFY(blueNear(img, W / 2, 0));
    QVERIFY(blueNear(img, 0, H / 2));
    // The hand: from the centre towards the frame's point, and no other hand.
    const double ex = std::nearbyint(fx * W), ey = std::nearbyint(fy * H);
    // nearbyint takes halves to even: for frame 0, 0.5 * 81 = 40.5 gives 40, the same column as W
    // / 2, so the hand is vertical.
    for (double t : {0.25, 0.5, 0.75})
        QVERIFY2(blueNear(img, int(W / 2 + t * (ex - W / 2)), int(H / 2 + t * (ey - H / 2))),
                 qPrintable(QStringLiteral("t=%1").arg(t)));
    const int opposite = (frame + 4) % 8;
    QImage other = picture(W, H);
    TMult::PaintHand(other, opposite);
    QVERIFY(img != other);
    // The hand's end mirrored through the centre; halfway there must not be blue. For frame 0 this
    // probes (40, 45).
    const double ox = W - ex, oy = H - ey;
    QVERIFY(!blueNear(img, int(W / 2 + 0.5 * (ox - W / 2)), int(H / 2 + 0.5 * (oy - H / 2)), 0));
}

void TestMult::handFrameTwoOnSmallPicture()
{
    // 12.5 rounds to the even 12: the hand runs along row 12 to the right edge.
    QImage img = picture(25, 25);
    TMult::PaintHand(img, 2);
    // The loop leaves out the centre and the last column, where the face's edge may be blue too.
    for (int x = 13; x < 24; ++x)
        QCOMPARE(img.pixel(x, 12), kBlue);
    QVERIFY(img.pixel(18, 11) != kBlue);
    QVERIFY(img.pixel(18, 13) != kBlue);
}

void TestMult::figureArcs_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QList<double>>("arcs");
    // 0.5, 0.45 and 0 are in every frame. Of the values between, frames 0 to 6 have a run of four
    // that moves one step a frame and wraps round; frame 7 has three.
    QTest::addRow("0") << 0 << QList<double>{0.5, 0.45, 0.4, 0.15, 0.1, 0.05, 0};
    QTest::addRow("1") << 1 << QList<double>{0.5, 0.45, 0.4, 0.35, 0.1, 0.05, 0};
    QTest::addRow("2") << 2 << QList<double>{0.5, 0.45, 0.4, 0.35, 0.3, 0.05, 0};
    QTest::addRow("3") << 3 << QList<double>{0.5, 0.45, 0.4, 0.35, 0.3, 0.25, 0};
    QTest::addRow("4") << 4 << QList<double>{0.5, 0.45, 0.35, 0.3, 0.25, 0.2, 0};
    QTest::addRow("5") << 5 << QList<double>{0.5, 0.45, 0.3, 0.25, 0.2, 0.15, 0};
    QTest::addRow("6") << 6 << QList<double>{0.5, 0.45, 0.25, 0.2, 0.15, 0.1, 0};
    QTest::addRow("7") << 7 << QList<double>{0.5, 0.45, 0.4, 0.1, 0.05, 0};
}

void TestMult::figureArcs()
{
    QFETCH(int, frame);
    QFETCH(QList<double>, arcs);
    const int W = 200, H = 200;
    QImage img = picture(W, H);
    TMult::PaintFigure(img, frame);
    QCOMPARE(img.pixel(150, 190), qRgb(255, 255, 255));
    // Mast and base.
    QVERIFY(blueNear(img, 40, 175, 0));
    QVERIFY(blueNear(img, 20, 190, 0));
    QVERIFY(blueNear(img, 65, 190, 0));
    // Each arc is centred at (0.2, 0.8) with radius 0.8 - v and ends straight above
    // the centre at (0.2, v); look at it near its end and near its middle.
    for (double v : kArcValues) {
        // Neighbouring radii differ by 0.05 * 200 = 10 pixels, so the one-pixel tolerance cannot
        // take one arc for another.
        const double r = (0.8 - v) * W;
        const double cx = 0.2 * W, cy = 0.8 * H;
        // Angle from the centre to the point (1 - v, 0.2), where the arc starts. For v = 0.5 the
        // radius is 60 and the start is atan2(120, 60), about 63 degrees.
        const double start = std::atan2(0.6 * H, (0.8 - v) * W);
        const double mid = (start + M_PI / 2) / 2;
        const bool drawn = arcs.contains(v);
        for (double a : {M_PI / 2 - 0.1, mid}) {
            // The sine is subtracted because image rows grow downwards.
            const int x = int(std::lround(cx + r * std::cos(a))), y = int(std::lround(cy - r * std::sin(a)));
            QVERIFY2(blueNear(img, x, y) == drawn,
                     qPrintable(QStringLiteral("v=%1 at (%2,%3) expected %4").arg(v).arg(x).arg(y).arg(drawn)));
        }
        // Nothing below the start of the arc on its right (the arc runs counter-clockwise).
        const int bx = int(std::lround(cx + r * std::cos(start - 0.3))), by = int(std::lround(cy - r * std::sin(start - 0.3)));
        QVERIFY2(!blueNear(img, bx, by, 0), qPrintable(QStringLiteral("v=%1 below start").arg(v)));
    }
}

void TestMult::sharedCounter()
{
    // One counter for both pictures and every instance; it passes 8 and goes on.
    auto a = std::make_shared<TMult>();
    auto b = std::make_shared<TMult>();
    std::shared_ptr<IWaitFigure> figure = a;
    std::shared_ptr<IWaitHand> hand = b;
    // The counter is static and keeps its value between tests, so it is set before use. The four
    // calls below take 6, 7, 8 and 9, painted as frames 6, 7, 0 and 1.
    TMult::FrameCounter = 6;
    QImage f1 = picture(40, 40), h1 = picture(40, 40), f2 = picture(40, 40), h2 = picture(40, 40);
    figure->NextFrame(f1);
    hand->NextFrame(h1);
    figure->NextFrame(f2);
    hand->NextFrame(h2);
    QCOMPARE(TMult::FrameCounter, 10);
    auto expect = [](bool isFigure, int k) {
        QImage e = picture(40, 40);
        isFigure ? TMult::PaintFigure(e, k) : TMult::PaintHand(e, k);
        return e;
    };
    QCOMPARE(f1, expect(true, 6));
    QCOMPARE(h1, expect(false, 7));
    QCOMPARE(f2, expect(true, 0));
    QCOMPARE(h2, expect(false, 1));
}

void TestMult::labelShowsFrame()
{
    QLabel label;
    label.resize(25, 25);
    TMult::FrameCounter = 3;
    std::shared_ptr<IWaitFigure> anim = std::make_shared<TMult>();
    anim->NextFrame(&label);
    QImage expected(25, 25, QImage::Format_RGB32);
    TMult::PaintFigure(expected, 3);
    // QImage equality also compares the format, and a pixmap may hold another one, hence the
    // conversion.
    QCOMPARE(label.pixmap().toImage().convertToFormat(QImage::Format_RGB32), expected);
    // Only NextFrame advances the counter; the direct PaintFigure call above leaves it alone.
    QCOMPARE(TMult::FrameCounter, 4);
}

QTEST_MAIN(TestMult)
#include "test_mult.moc"
