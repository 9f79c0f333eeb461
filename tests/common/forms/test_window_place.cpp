// Where the windows that place themselves go, on a 1280 x 1024 screen with a second,
// smaller one to its right: centred over a window or on a screen, and whole on the
// screen that holds the place in any case (made smaller first when larger than it);
// a window already whole stays where it is; the print preview centred over the
// window it was opened from.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "common/forms/PreviewWindow.h"
#include "common/forms/WindowPlace.h"
#include "tests/common/OffscreenScreens.h"
#include "tests/common/TimeScale.h"
#include "tests/common/forms/NextDialog.h"

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

const QRect kLeft(0, 0, 1280, 1024);
const QRect kRight(1280, 0, 1024, 768);

// The screen area that holds the point.
QRect areaAt(const QPoint &p)
{
    return kRight.contains(p) ? kRight : kLeft;
}

// How far a frame's centre may lie from where it was wanted: the frame's margins
// (the window is centred by its own rectangle) and a pixel of rounding.
int slack(const QWidget *w)
{
    const QRect f = w->frameGeometry(), g = w->geometry();
    return std::max(f.width() - g.width(), f.height() - g.height()) + 1;
}

QString describe(const QRect &f)
{
    return QStringLiteral("frame %1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

QString describe(const QWidget *w)
{
    return describe(w->frameGeometry());
}

// A plain top-level window of the given size, placed by place either before it is
// shown or from its show handler, as the program's windows place themselves.
class Placed : public QWidget
{
public:
    Placed(const QSize &size, const QSize &minimum, bool fromShow, std::function<void(QWidget *)> place)
        : m_fromShow(fromShow), m_place(std::move(place))
    {
        if (minimum.isValid())
            setMinimumSize(minimum);
        resize(size);
        if (!m_fromShow)
            m_place(this);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (m_fromShow)
            m_place(this);
    }

private:
    bool m_fromShow;
    std::function<void(QWidget *)> m_place;
};

bool shown(QWidget *w)
{
    w->show();
    return QTest::qWaitForWindowExposed(w, qxt::scaled(5000));
}

} // namespace

class TestWindowPlace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Centred over a window's frame: on the frame's centre where the screen that
    // holds it has the room, else as near as keeps the window whole on that screen;
    // one larger than that screen is made smaller to fit, down to its minimum size.
    // Placed from its show handler; where there is the room, before it is shown too
    // (its frame's margins are known only once it is shown).
    void centredOverAWindow_data()
    {
        QTest::addColumn<QRect>("over");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("centred");   // room to be centred
        QTest::addColumn<bool>("fromShow");
        struct Row
        {
            const char *name;
            QRect over;
            QSize size, minimum;
            bool centred;
        };
        const Row rows[] = {
            {"in the middle of the left screen", QRect(440, 312, 400, 400), QSize(300, 200), QSize(), true},
            {"at the left screen's right edge", QRect(1080, 400, 200, 200), QSize(500, 300), QSize(), false},
            {"at the left screen's top", QRect(100, 0, 300, 60), QSize(400, 400), QSize(), false},
            {"on the right screen", QRect(1580, 200, 400, 300), QSize(300, 200), QSize(), true},
            {"at the right screen's bottom right", QRect(2104, 568, 200, 200), QSize(450, 350), QSize(), false},
            {"larger than the right screen", QRect(1580, 200, 400, 300), QSize(1500, 1000), QSize(400, 300), false},
        };
        for (const Row &r : rows)
            for (bool fromShow : {false, true})
                if (fromShow || r.centred)
                    QTest::addRow("%s, %s", r.name, fromShow ? "from its show handler" : "before it is shown")
                        << r.over << r.size << r.minimum << r.centred << fromShow;
    }
    void centredOverAWindow()
    {
        QFETCH(QRect, over);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, centred);
        QFETCH(bool, fromShow);
        Placed w(size, minimum, fromShow, [over](QWidget *self) { PlaceCentred(self, over); });
        QVERIFY(shown(&w));
        const QRect area = areaAt(over.center());
        QVERIFY2(area.contains(w.frameGeometry()), qPrintable(describe(&w)));
        if (centred) {
            const QPoint off = w.frameGeometry().center() - over.center();
            QVERIFY2(std::abs(off.x()) <= slack(&w) && std::abs(off.y()) <= slack(&w), qPrintable(describe(&w)));
            QCOMPARE(w.size(), size);
        } else if (size.width() > area.width() || size.height() > area.height()) {
            QVERIFY2(w.width() >= minimum.width() && w.height() >= minimum.height(), qPrintable(describe(&w)));
        } else {
            QCOMPARE(w.size(), size);
            // as near to centred as it stays whole: touching the edge it would cross
            const QRect f = w.frameGeometry();
            const bool atEdge = f.left() == area.left() || f.top() == area.top() ||
                                f.right() == area.right() || f.bottom() == area.bottom();
            QVERIFY2(atEdge, qPrintable(describe(&w)));
        }
    }

    // Centred on a screen: on that screen's area, whole on it.
    void centredOnAScreen_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QSize>("size");
        QTest::newRow("the left screen") << 0 << QSize(381, 31);
        QTest::newRow("the right screen") << 1 << QSize(342, 325);
        QTest::newRow("the right screen, a wide window") << 1 << QSize(1000, 300);
    }
    void centredOnAScreen()
    {
        QFETCH(int, screen);
        QFETCH(QSize, size);
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QScreen *s = screens.at(screen);
        Placed w(size, QSize(), false, [s](QWidget *self) { PlaceCentred(self, s); });
        QVERIFY(shown(&w));
        const QRect area = s->availableGeometry();
        QCOMPARE(area, screen == 0 ? kLeft : kRight);
        QVERIFY2(area.contains(w.frameGeometry()), qPrintable(describe(&w)));
        const QPoint off = w.frameGeometry().center() - area.center();
        QVERIFY2(std::abs(off.x()) <= slack(&w) && std::abs(off.y()) <= slack(&w), qPrintable(describe(&w)));
    }

    // A window whole on its screen stays where it is; one that crosses an edge is
    // moved in as far as it crosses, and no further; one placed where it is whole
    // lands there.
    void keptWhole_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::newRow("whole on the left screen") << QPoint(100, 100);
        QTest::newRow("whole on the right screen") << QPoint(1300, 400);
        QTest::newRow("across the right screen's right edge") << QPoint(2200, 100);
        QTest::newRow("across the right screen's bottom") << QPoint(1500, 700);
        QTest::newRow("across the left screen's bottom") << QPoint(200, 900);
    }
    void keptWhole()
    {
        QFETCH(QPoint, at);
        QWidget w;
        w.resize(280, 180);
        QVERIFY(shown(&w));
        w.move(at);
        QTRY_COMPARE(w.frameGeometry().topLeft(), at);
        const QSize frame = w.frameGeometry().size();
        const QRect area = areaAt(at);
        const QPoint expected(std::min(at.x(), area.left() + area.width() - frame.width()),
                              std::min(at.y(), area.top() + area.height() - frame.height()));
        KeepWhole(&w);
        QCOMPARE(w.frameGeometry().topLeft(), expected);
        QVERIFY2(area.contains(w.frameGeometry()), qPrintable(describe(&w)));
        QVERIFY(IsWhole(&w));
        PlaceWhole(&w, QPoint(area.left() + 20, area.top() + 30));
        QCOMPARE(w.frameGeometry().topLeft(), QPoint(area.left() + 20, area.top() + 30));
    }

    // The print preview opens centred over the window it is opened from, whole on
    // that window's screen; its size follows that screen (at most 900 wide, nine
    // tenths of its height).
    void previewCentredOverItsWindow_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::addColumn<bool>("centred");
        QTest::newRow("a window in the middle of the left screen") << QRect(340, 262, 600, 500) << true;
        QTest::newRow("a window at the left screen's right edge") << QRect(1000, 300, 280, 200) << false;
        QTest::newRow("a window in the middle of the right screen") << QRect(1592, 234, 400, 300) << true;
        QTest::newRow("a window at the right screen's left edge") << QRect(1280, 400, 300, 200) << false;
    }
    void previewCentredOverItsWindow()
    {
        QFETCH(QRect, owner);
        QFETCH(bool, centred);
        dlg::InstallDialogLayer();
        QWidget window;
        window.resize(owner.size());
        QVERIFY(shown(&window));
        window.move(owner.topLeft());
        QTRY_COMPARE(window.frameGeometry().topLeft(), owner.topLeft());
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, qxt::scaled(5000)));
        const QRect over = window.frameGeometry();
        const QRect area = areaAt(over.center());

        dlg::PrintDocument doc;
        doc.title = QStringLiteral("Отчёт");
        doc.pageCount = 1;
        doc.pageSize = [](int) { return QSizeF(8.27, 11.69); };
        doc.paintPage = [](QPainter &p, int) { p.drawText(QPointF(50, 50), QStringLiteral("Страница 1")); };
        QRect frame;
        QSize size;
        bool seen = false;
        testkit::onNextDialog([&](QWidget *w) {
            if (auto *preview = dynamic_cast<dlg::PreviewWindow *>(w)) {
                seen = true;
                frame = preview->frameGeometry();
                size = preview->size();
                preview->reject();
            } else {
                static_cast<QDialog *>(w)->reject();
            }
        });
        dlg::PrintPreview(QStringLiteral("Предварительный просмотр"), doc, false);
        QVERIFY(seen);
        const QString what = QStringLiteral("preview ") + describe(frame);
        QVERIFY2(area.contains(frame), qPrintable(what));
        QCOMPARE(size, QSize(std::min(900, area.width()), std::max(400, area.height() * 9 / 10)));
        if (centred) {
            const QPoint off = frame.center() - over.center();
            const int s = std::max(frame.width() - size.width(), frame.height() - size.height()) + 1;
            QVERIFY2(std::abs(off.x()) <= s && std::abs(off.y()) <= s, qPrintable(what));
        } else {
            // as near to centred as it stays whole: at the edge it would cross
            QVERIFY2(frame.left() == area.left() || frame.right() == area.right(), qPrintable(what));
        }
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!qxt::UseScreens(dir, {{"left", kLeft}, {"right", kRight}}))
        return 1;
    QApplication app(argc, argv);
    TestWindowPlace test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_window_place.moc"
