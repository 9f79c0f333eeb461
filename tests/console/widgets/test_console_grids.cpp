// The console's grids, lamp, virtual unit panel, window dragging and JPEG pictures:
// TMyTable's cursor, typed reads and numeric sort, TMStrGrid's multi-line fixed cells
// and cell colours, TCheckLED's toggling and its lamp as drawn, snapping a dragged
// window to the work area, and libjpeg decoding.
#include <QtTest>

#include "common/SysUtils.h"
#include "console/widgets/CheckLed.h"
#include "console/widgets/JpegImage.h"
#include "console/widgets/MStrGrid.h"
#include "console/widgets/MyTable.h"
#include "console/widgets/PanelShape.h"
#include "console/widgets/VUnit.h"

#include <QBuffer>
#include <QPainter>
#include <QImageWriter>

#include <functional>
#include <memory>

// Drives the console's widgets directly, without a main window, as the slots of one Qt Test class.
// A slot with a _data partner runs once per table row and fetches its columns by name; the others
// build their own input. The decimal separator is shared by the whole process and sorting changes
// it, so init sets it again before each run. Drawing is checked by rendering a widget or a single
// cell into an image and looking at its pixels, so sizes and contents are set before the picture
// is taken.
Q_DECLARE_METATYPE(TLEDColor)

namespace {

// A one-column table holding texts in rows 1..n (row 0 fixed).
void fillColumn(TMyTable &t, const QStringList &cells)
{
    // Column 0 stays empty here. sort() puts a label there to see whether it travels with its row.
    t.SetColCount(2);
    t.SetRowCount(int(cells.size()) + 1);
    for (int r = 0; r < cells.size(); ++r)
        t.SetCells(1, r + 1, cells.at(r));
}

QStringList column(const TMyTable &t)
{
    QStringList out;
    for (int r = 1; r < t.RowCount(); ++r)
        out << t.Cells(1, r);
    return out;
}

// Renders the widget anew on each call, which needs no visible window. The point is in widget
// coordinates and matches the image pixel only at a device pixel ratio of 1.
QColor pixel(QWidget &w, const QPoint &p)
{
    return w.grab().toImage().pixelColor(p);
}

} // namespace

class TestConsoleGrids : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without this, the '.' left behind by sort() would reach cursorAndTypedAccess(), which
    // expects "2,500" with a comma.
    void init() { common::SetDecimalSeparator(QLatin1Char(',')); }

    void sort_data()
    {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("3 1 2") << QStringList{"3", "1", "2"} << QStringList{"1", "2", "3"};
        QTest::newRow("an empty cell stops it") << QStringList{"3", "", "1"} << QStringList{"3", "", "1"};
        // 1.234600E-003 is 0.0012346 and so falls between -1 and 2.25. Only the order changes:
        // "2,5" is read as 2.5 but keeps its comma.
        QTest::newRow("both separators, exponents")
            << QStringList{"2,5", "1.234600E-003", "-1", "2.25"} << QStringList{"-1", "1.234600E-003", "2.25", "2,5"};
        QTest::newRow("one data row") << QStringList{"x"} << QStringList{"x"};
        // The 5 and 4 ahead of "abc" are still swapped, while the 1 behind it stays last although
        // it is the smallest.
        QTest::newRow("text stops the pass") << QStringList{"5", "4", "abc", "1"} << QStringList{"4", "5", "abc", "1"};
    }
    void sort()
    {
        QFETCH(QStringList, cells);
        QFETCH(QStringList, sorted);
        TMyTable t;
        fillColumn(t, cells);
        t.SetCells(0, 1, QStringLiteral("Точка 1"));
        t.Sort();
        QCOMPARE(column(t), sorted);
        QCOMPARE(common::DecimalSeparator(), QLatin1Char('.'));   // the sort sets it
        // In "3 1 2" the label starts beside the 3 and leaves row 1 with it, so the cell beside
        // the 1 is empty. Where the order does not change the label rightly stays, hence the
        // condition.
        if (cells.size() > 1 && sorted != cells)
            QCOMPARE(t.Cells(0, 1), QString());   // whole rows move
    }

    void positionalValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pos");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("count");
        // Positions count from 1, and either separator is read: element 2 of "1.5 2,5 3" is 2.5.
        QTest::newRow("second of three") << "1.5 2,5 3" << 2 << 2.5f << 3;
        QTest::newRow("beyond: the last") << "1.5 2,5 3" << 5 << 3.0f << 3;
        QTest::newRow("two blanks: an empty element") << "4 5" << 1 << 4.0f << 2;
        QTest::newRow("empty element") << "4  5" << 2 << 0.0f << 3;
        // Position 0 lies before the first element and gives 0, unlike a position past the end,
        // which gives the last one. The count does not depend on the position.
        QTest::newRow("position 0") << "4 5" << 0 << 0.0f << 2;
        QTest::newRow("not a number") << "a b" << 1 << 0.0f << 2;
    }
    void positionalValues()
    {
        QFETCH(QString, text);
        QFETCH(int, pos);
        QFETCH(float, value);
        QFETCH(int, count);
        TMyTable t;
        t.SetS_Col(2);
        t.SetS_Row(3);
        t.SetCells(2, 3, text);
        t.SetRW_Pos(pos);
        QCOMPARE(t.RW_PosValue(), value);
        QCOMPARE(t.RW_PosCount(), count);
        QCOMPARE(t.RW_Col(), 2);   // the cursor followed the selection
        QCOMPARE(t.RW_Row(), 3);
    }

    void cursorAndTypedAccess()
    {
        TMyTable t;   // 5 x 5
        // Indexes of a new table run from 0 to 4, so 7 and -1 both miss it and the selection stays
        // at 0.
        t.SetS_Row(7);
        t.SetS_Col(-1);
        QCOMPARE(t.S_Row(), 0);   // outside the table: refused
        QCOMPARE(t.S_Col(), 0);
        t.SetRW_Row(3);
        QCOMPARE(t.S_Row(), 3);   // the cursor row is the highlighted row
        t.SetS_Col(1);
        t.SetRW_Digits(3);
        // Three digits turn 2.5 into "2,500", and three leading blanks pad it to eight characters.
        t.SetRW_Value(2.5f);
        QCOMPARE(t.Cells(1, 3), QStringLiteral("   2,500"));   // written with the process's separator
        QCOMPARE(t.RW_Value(), 2.5f);
        t.SetCells(1, 3, QStringLiteral("x"));
        QCOMPARE(t.RW_Value(), 0.0f);
        // colours: cursor cell, its row and column, other cells; all plain when inactive
        QCOMPARE(t.CellColor(1, 3), t.Color());
        // The cursor is at column 1, row 3. Cell (4, 3) shares its row, (1, 1) its column, and (4,
        // 1) neither.
        t.SetActive(true);
        QCOMPARE(t.CellColor(1, 3), t.ColorCell());
        QCOMPARE(t.CellColor(4, 3), t.ColorSelected());
        QCOMPARE(t.CellColor(1, 1), t.ColorSelected());
        QCOMPARE(t.CellColor(4, 1), t.Color());
        t.resize(400, 200);
        // Qt's own selection and current cell are moved away, so the grey found below must come
        // from the table's cursor colouring.
        t.clearSelection();
        t.setCurrentCell(0, 0);
        // The model's index() takes the row first, while Cells() and CellColor() take the column
        // first.
        QCOMPARE(pixel(t, t.visualRect(t.model()->index(3, 1)).center() + QPoint(12, 0)), QColor(192, 192, 192));
    }

    // Two words joined by '|' in a fixed cell: two centred bold lines, the row two lines high.
    void multiLineFixedCell()
    {
        TMStrGrid g;
        g.SetColCount(2);
        g.SetRowCount(2);
        g.SetCells(0, 0, QStringLiteral(" Мин. | т/ч "));
        // Pieces() splits at '|' and trims the blanks around each part. A leading '|' gives an
        // empty first piece instead of being dropped.
        QCOMPARE(g.Pieces(g.Cells(0, 0)), (QStringList{QStringLiteral("Мин."), QStringLiteral("т/ч")}));
        QCOMPARE(g.Pieces(QStringLiteral("|a")).first(), QString());
        // Five pixels cannot hold even one line. The row grows while it is drawn, so the grab must
        // come before the height is read.
        g.SetRowHeights(0, 5);
        g.resize(300, 200);
        g.grab();
        QFont bold = g.font();
        bold.setBold(true);
        QVERIFY(g.RowHeights(0) >= 2 * (QFontInfo(bold).pixelSize() + 2));
        // both lines are drawn, the second below the first
        const QImage img = g.grab().toImage();
        const QRect cell = g.visualRect(g.model()->index(0, 0));
        // Collects the pixel rows of the cell that hold at least one dark pixel, from top to
        // bottom. The distance from first to last then tells two stacked lines from two drawn over
        // each other.
        QList<int> inked;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (qGray(img.pixel(x, y)) < 100) {
                    inked << y;
                    break;
                }
        QVERIFY(!inked.isEmpty());
        QVERIFY(inked.last() - inked.first() > QFontInfo(bold).pixelSize());
    }

    void cellColoursAndWidth()
    {
        TMStrGrid g;
        g.SetColCount(2);
        g.SetRowCount(2);
        g.SetColWidths(1, 40);
        g.SetCells(1, 1, QStringLiteral("a rather long cell text"));
        // The colours come in by reference; cells this handler does not touch keep what the grid
        // passed in.
        g.OnGetColorCell = [](TMStrGrid *, int col, int row, QColor &font, QColor &brush) {
            if (col == 1 && row == 1) {
                font = Qt::white;
                brush = QColor(255, 0, 0);
            }
        };
        g.resize(400, 100);
        // Widths are adjusted during drawing, so each width check needs a grab first, both with
        // AutoWidth off and after it is turned on.
        g.grab();
        QCOMPARE(g.ColWidths(1), 40);   // no widening without AutoWidth
        g.SetAutoWidth(true);
        g.grab();
        QVERIFY(g.ColWidths(1) >= QFontMetrics(g.font()).horizontalAdvance(g.Cells(1, 1)) + 10);
        const QRect cell = g.visualRect(g.model()->index(1, 1));
        QCOMPARE(pixel(g, cell.bottomRight() - QPoint(2, 2)), QColor(255, 0, 0));
    }

    // Columns follow their widest text and sample; a column made narrower than its
    // text draws the text's start and an ellipsis, never a silently shortened value.
    void fittedAndCutCells_data()
    {
        QTest::addColumn<bool>("mstr");
        QTest::newRow("TMyTable") << false;
        QTest::newRow("TMStrGrid") << true;
    }
    void fittedAndCutCells()
    {
        QFETCH(bool, mstr);
        // The cast gives both branches of the conditional a common pointer type, so the same
        // checks run on either grid through the base class.
        std::unique_ptr<TStringGrid> g(mstr ? static_cast<TStringGrid *>(new TMStrGrid) : new TMyTable);
        g->SetColCount(3);
        g->SetRowCount(3);
        g->resize(500, 120);
        g->SetFitColumns(true);
        // Column 2 never gets a cell text, so its width can come only from this sample.
        g->SetColumnSample(2, QStringLiteral("-1.234567E-015"));
        const QString value = QStringLiteral("1.039600E+004");
        g->SetCells(1, 1, QStringLiteral("1.0"));
        g->SetCells(1, 2, value);   // a wider text widens its column
        const QFontMetrics fm(g->font());
        QCOMPARE(g->ColWidths(1), fm.horizontalAdvance(value) + TStringGrid::CellPadding);
        QCOMPARE(g->ColWidths(2), fm.horizontalAdvance(QStringLiteral("-1.234567E-015")) + TStringGrid::CellPadding);
        QVERIFY(!g->CellTextCut(1, 2));

        // A width set by hand holds even with FitColumns on, until FitAllColumns() fits the column
        // again.
        g->SetColWidths(1, fm.horizontalAdvance(value) / 2);   // the user narrows it
        QVERIFY(g->CellTextCut(1, 2));
        const QRect cell = g->visualRect(g->model()->index(2, 1));
        // The 2 taken off is the left margin at which both grids start their text.
        const QString shown = TStringGrid::FittedText(fm, value, cell.width() - 2);
        // The cut point depends on the font, so only the form is checked: an ellipsis at the end,
        // and before it an unchanged start of the value.
        QVERIFY2(shown.endsWith(QChar(0x2026)) && value.startsWith(shown.chopped(1)), qPrintable(shown));
        // the cell as drawn is that text
        const auto drawn = [&](const std::function<void(QPainter &, const QRect &)> &paint) {
            // Both pictures share size, format, background and font, so they can differ only in
            // what the paint function draws.
            QImage img(cell.size(), QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.setFont(g->font());
            paint(p, QRect(QPoint(0, 0), cell.size()));
            return img;
        };
        const QImage grid = drawn([&](QPainter &p, const QRect &r) { g->DrawCell(p, 1, 2, r, {}); });
        const QImage expected = drawn([&](QPainter &p, const QRect &r) {
            // The two grids draw differently: TMStrGrid fills with the palette's base colour and
            // places text by its baseline, TMyTable fills with white and aligns text to the top
            // with a margin of 2.
            p.fillRect(r, mstr ? g->palette().color(QPalette::Base) : Qt::white);
            p.setPen(g->palette().color(QPalette::Text));
            if (mstr)
                p.drawText(r.left() + 2, r.top() + fm.ascent(), shown);
            else
                p.drawText(r.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, shown);
        });
        QCOMPARE(grid, expected);

        g->FitAllColumns();
        QVERIFY(!g->CellTextCut(1, 2));
    }

    void lampToggle_data()
    {
        QTest::addColumn<TToggleSet>("set");
        QTest::addColumn<TLEDColor>("start");
        QTest::addColumn<QList<int>>("states");   // after each click: colour, or -1 dark
        QTest::newRow("red, off") << TToggleSet{LedRed, LedOff} << LedRed << QList<int>{-1, LedRed, -1};
        // With an empty set a click only switches the light; the colour is kept, so the second
        // click brings green back.
        QTest::newRow("empty set inverts") << TToggleSet{} << LedGreen << QList<int>{-1, LedGreen, -1};
        // Yellow is the last member of the set, so the first click goes on to blue without a dark
        // step.
        QTest::newRow("wraps round") << TToggleSet{LedBlue, LedYellow} << LedYellow << QList<int>{LedBlue, LedYellow};
    }
    void lampToggle()
    {
        QFETCH(TToggleSet, set);
        QFETCH(TLEDColor, start);
        QFETCH(QList<int>, states);
        TCheckLED led;
        led.SetToggleSet(set);
        led.SetLEDColor(start);
        int clicks = 0;
        connect(&led, &TCheckLED::OnClick, [&] { ++clicks; });
        for (int i = 0; i < states.size(); ++i) {
            // Odd steps use the space bar and even ones the mouse; both must toggle and emit
            // OnClick.
            if (i % 2)
                QTest::keyClick(&led, Qt::Key_Space);
            else
                QTest::mouseClick(&led, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(led.Lighted() ? int(led.LEDColor()) : -1, states.at(i));
        }
        QCOMPARE(clicks, int(states.size()));
        QTest::mouseClick(&led, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, int(states.size()));   // only the left button toggles
    }

    // The lamp as drawn: fill at the centre, rim at the edge of the ellipse.
    void lampColours_data()
    {
        QTest::addColumn<TLEDColor>("colour");
        QTest::addColumn<bool>("lighted");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("rim");
        QTest::newRow("dark") << LedRed << false << QColor(128, 128, 128) << QColor(0, 0, 0);
        QTest::newRow("blue") << LedBlue << true << QColor(0, 0, 255) << QColor(0, 0, 128);
        QTest::newRow("cyan") << LedCyan << true << QColor(0, 255, 255) << QColor(0, 0, 255);
        QTest::newRow("green") << LedGreen << true << QColor(0, 255, 0) << QColor(0, 128, 0);
        QTest::newRow("magenta") << LedMagenta << true << QColor(255, 0, 255) << QColor(128, 0, 128);
        QTest::newRow("red") << LedRed << true << QColor(255, 0, 0) << QColor(128, 0, 0);
        QTest::newRow("yellow") << LedYellow << true << QColor(255, 255, 0) << QColor(128, 128, 0);
        // A lit LedOff is black without gloss, whereas an unlit lamp is grey and keeps its gloss.
        QTest::newRow("off while lit") << LedOff << true << QColor(0, 0, 0) << QColor(0, 0, 0);
    }
    void lampColours()
    {
        QFETCH(TLEDColor, colour);
        QFETCH(bool, lighted);
        QFETCH(QColor, fill);
        QFETCH(QColor, rim);
        TCheckLED led;
        // The sampled points depend on this size: (1, 20) is the left tip of the ellipse at half
        // height.
        led.resize(40, 40);
        led.SetLEDColor(colour);
        led.SetLighted(lighted);
        const QImage img = led.grab().toImage();
        QCOMPARE(img.pixelColor(24, 24), fill);   // right of and below the gloss
        QCOMPARE(img.pixelColor(1, 20), rim);
        // the gloss: white arcs in the upper left quarter only
        const auto whiteIn = [&](int x0, int y0) {
            for (int y = y0; y < y0 + 18; ++y)
                for (int x = x0; x < x0 + 18; ++x)
                    if (img.pixelColor(x, y) == QColor(255, 255, 255))
                        return true;
            return false;
        };
        QCOMPARE(whiteIn(2, 2), colour != LedOff);
        QVERIFY(!whiteIn(21, 21));
    }

    void lampSize()
    {
        TCheckLED led;
        QCOMPARE(led.size(), QSize(120, 20));
        led.setObjectName(QStringLiteral("CheckLED1"));
        QCOMPARE(led.Caption(), QStringLiteral("CheckLED1"));
        QCOMPARE(led.size(), QSize(120, 20));   // renaming does not resize
        led.SetCaption(QStringLiteral("Обмен"));
        const QFontMetrics fm(led.font());
        // Setting the caption fits the widget to it: the width is the text, a square as high as
        // the widget, and 2 pixels more.
        QCOMPARE(led.height(), fm.height() + 2);
        QCOMPARE(led.width(), fm.horizontalAdvance(QStringLiteral("Обмен")) + led.height() + 2);
        led.SetAlignment(TCheckLED::taRightJustify);
        QCOMPARE(led.LampRect().right(), led.width() - 1);
    }

    // A dragged window snaps to the work area within 10 pixels and stays until the
    // mouse is more than 10 pixels from where the drag began.
    void dragSnapping_data()
    {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("mouse");   // in the picture; the drag began at (100, 100)
        QTest::addColumn<QPoint>("placed");
        QTest::addColumn<bool>("followsY");
        QTest::newRow("5 below the top") << QPoint(300, 105) << QPoint(100, 100) << QPoint(300, 100) << false;
        // The mouse has moved by (20, -10) since the drag began, which takes (300, 300) to (320,
        // 290).
        QTest::newRow("moved on") << QPoint(300, 300) << QPoint(120, 90) << QPoint(320, 290) << true;
        QTest::newRow("left edge") << QPoint(8, 300) << QPoint(100, 100) << QPoint(0, 300) << true;
        // The window is 342 wide, so its right side is 9 pixels short of 1920 and x goes from 1569
        // to 1578. Snapping sideways leaves vertical following on.
        QTest::newRow("right edge") << QPoint(1920 - 342 - 9, 300) << QPoint(100, 100) << QPoint(1920 - 342, 300) << true;
        // The limit is exclusive: a distance of exactly 10 does not snap.
        QTest::newRow("10 away: no snap") << QPoint(300, 110) << QPoint(100, 100) << QPoint(300, 110) << true;
    }
    void dragSnapping()
    {
        QFETCH(QPoint, start);
        QFETCH(QPoint, mouse);
        QFETCH(QPoint, placed);
        QFETCH(bool, followsY);
        TPanelDrag d;
        d.FWorkArea = QRect(0, 100, 1920, 980);
        d.MouseDown(Qt::RightButton, QPoint(100, 100));
        QCOMPARE(d.FMoving, quint8(1));
        QCOMPARE(d.MouseMove(start, 342, mouse), placed);
        QCOMPARE(bool(d.FMoveY), followsY);
        d.MouseUp();
        QCOMPARE(d.MouseMove(start, 342, mouse), start);   // no drag: nothing moves
    }

    void dragResumes()
    {
        TPanelDrag d;
        d.FWorkArea = QRect(0, 100, 1920, 980);
        d.MouseDown(Qt::LeftButton, QPoint(100, 100));
        QPoint at = d.MouseMove(QPoint(300, 105), 342, QPoint(100, 100));
        QCOMPARE(at, QPoint(300, 100));
        at = d.MouseMove(at, 342, QPoint(100, 108));   // within 10 pixels: stays
        QCOMPARE(at, QPoint(300, 100));
        // 15 pixels from the start of the drag only turns vertical following back on. The next
        // move applies the 15, and 115 is too far from the edge at 100 to snap again.
        at = d.MouseMove(at, 342, QPoint(100, 115));   // further: follows from the next move
        QCOMPARE(at, QPoint(300, 100));
        QVERIFY(d.FMoveY);
        at = d.MouseMove(at, 342, QPoint(100, 115));
        QCOMPARE(at, QPoint(300, 115));
        d.MouseUp();
        // An override cursor applies to the whole application, so one left behind would outlive
        // the drag.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void region()
    {
        // Each row is y, first x and the x just past the last, so row 3 covers 43 to 297.
        const TRegionRow rows[] = {{3, 43, 298}, {4, 42, 299}};
        const QRegion r = MakeRegion(rows, 2);
        QVERIFY(r.contains(QPoint(43, 3)) && r.contains(QPoint(297, 3)));
        QVERIFY(!r.contains(QPoint(298, 3)) && !r.contains(QPoint(42, 3)));
        QVERIFY(r.contains(QPoint(42, 4)) && !r.contains(QPoint(42, 5)));
    }

    void jpeg()
    {
        QImage src(40, 30, QImage::Format_RGB32);
        src.fill(QColor(200, 30, 40));
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "jpeg");
        QVERIFY2(w.write(src), qPrintable(w.errorString()));
        const QImage img = DecodeJpeg(buf.data());
        QCOMPARE(img.size(), QSize(40, 30));
        const QColor c = img.pixelColor(20, 15);
        // JPEG is lossy, so each channel may differ by up to 7.
        QVERIFY(qAbs(c.red() - 200) < 8 && qAbs(c.green() - 30) < 8 && qAbs(c.blue() - 40) < 8);
        QVERIFY(DecodeJpeg(QByteArray("not a picture")).isNull());
        // A file cut short may give no picture or a partly decoded one, but a returned picture
        // must have the full width.
        QVERIFY(DecodeJpeg(buf.data().left(100)).isNull() || DecodeJpeg(buf.data().left(100)).width() == 40);
        QVERIFY(DecodeJpeg(QByteArray()).isNull());
    }

    // The unit panel: drawn only on a parent; a click switches the view.
    void unitPanel()
    {
        QWidget form;
        // The form owns the panel and deletes it when the test ends.
        auto *u = new TVirtualUnit(&form);
        u->SetWithScroll(true);
        form.resize(300, 200);
        u->move(20, 30);
        QCOMPARE(u->UnitTop(), 30);
        QTest::mouseClick(u, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(u->ViewState(), vuMaximized);
        QCOMPARE(u->height(), u->HeightMax());
        QVERIFY(u->Framed());
        u->grab();
        QVERIFY(u->toolTip().startsWith(QStringLiteral("№")));
    }
};

// Supplies main() with the application object that widgets need before they are created.
QTEST_MAIN(TestConsoleGrids)
#include "test_console_grids.moc"
