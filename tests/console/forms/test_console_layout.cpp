// The console's windows as a user sees them on a 1280 x 1024 screen with a second,
// smaller one to its right: every window that places itself is whole on the screen
// it opens on (also once its mode has made it wider), the calibration graph and the
// table beside it show their numbers and rows at the window's default and smallest
// size, and the device list's captions are whole.
#include <QtTest>

#include "common/SysUtils.h"
#include "console/Korvex.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MyTable.h"
#include "tests/common/OffscreenScreens.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ShownWhole.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

const QRect kScreen0(0, 0, 1280, 1024);
const QRect kScreen1(1280, 0, 1024, 768);

QRect screenArea(int screen)
{
    return screen == 0 ? kScreen0 : kScreen1;
}

// Chooses item from the window's context menu, opened with the right button.
void chooseFromMenu(QWidget *window, QMenu *menu, QAction *item)
{
    bool chosen = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, &user, [&] {
        if (!menu->isVisible())
            return;
        user.stop();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        chosen = true;
    });
    user.start(10);
    const QPoint at(170, 250);
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
    QApplication::sendEvent(window, &press);
    QTRY_VERIFY(chosen);
    QTRY_VERIFY(!menu->isVisible());
}

// The panel at one of its places on a screen.
QPoint panelPlace(const QString &place, const QRect &area, const QSize &panel)
{
    if (place == QLatin1String("right edge"))
        return QPoint(area.left() + area.width() - panel.width(), area.top() + 200);
    if (place == QLatin1String("left edge"))
        return QPoint(area.left(), area.top() + 200);
    return area.center() - QPoint(panel.width() / 2, panel.height() / 2);
}

// Whether the window lies beside the panel without covering it, when the screen has
// the room for that on either side.
void checkBeside(const QWidget *window, const QWidget *panel)
{
    const QRect area = ctk::areaOf(panel);
    const QRect p = panel->frameGeometry(), w = window->frameGeometry();
    const bool roomRight = area.left() + area.width() - (p.left() + p.width()) >= w.width();
    const bool roomLeft = p.left() - area.left() >= w.width();
    if (roomRight)
        QCOMPARE(w.left(), p.left() + p.width());
    else if (roomLeft)
        QCOMPARE(w.left() + w.width(), p.left());
    if (roomRight || roomLeft)
        QVERIFY2(!w.intersects(p), qPrintable(ctk::describeFrame(window)));
}

void shot(QWidget *w, const QString &name)
{
    ctk::shot(w, name);
}

// The case's name and its data row's, for the picture's file.
QString caseName(const char *what)
{
    const char *row = QTest::currentDataTag();
    return QString::fromLatin1(what) + (row ? QStringLiteral("-") + QString::fromLatin1(row) : QString());
}

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestConsoleLayout : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TFakeLinkPort> m_link;
    std::unique_ptr<TQX7_Form> m_form;

    TStatQX7Form *w() { return m_form->SettingsForm(); }

    // The QX-7 panel over a link that is open, shown at the place on the screen.
    void openPanel(int screen, const QString &place)
    {
        ConsoleState::Reset();
        StatQX7Frm::Reset();
        common::SetDecimalSeparator(QLatin1Char('.'));
        m_link = std::make_unique<TFakeLinkPort>();
        m_form = std::make_unique<TQX7_Form>(m_link.get());
        m_link->SetDevice(m_form->Panel());
        m_link->SetNetAddrValue(0x12345678);
        m_link->SetConnected(true);
        m_form->move(panelPlace(place, screenArea(screen), m_form->size()));
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY2(ctk::frameWhole(m_form.get()), qPrintable(ctk::describeFrame(m_form.get())));
    }

    void openSettings(bool monitoring)
    {
        chooseFromMenu(m_form.get(), m_form->PopupMenu1, monitoring ? m_form->NMonitor : m_form->N4);
        QVERIFY(w()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }

    // The calibration page by its tab; "Проливка" and "График" as asked, by the mouse.
    void calibrationPage(bool flowTest, bool graph)
    {
        QTabBar *tabs = w()->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(TStatQX7Form::pgGrade).center());
        QCOMPARE(w()->PageControl1->currentIndex(), int(TStatQX7Form::pgGrade));
        TQX7CalibrPage *page = w()->CalibrPage();
        if (flowTest != page->cbOutlay->isChecked())
            QTest::mouseClick(page->cbOutlay, Qt::LeftButton);
        QCOMPARE(page->cbOutlay->isChecked(), flowTest);
        if (graph != page->GraphMnu->isChecked())
            QTest::mouseClick(page->SpeedButton1, Qt::LeftButton);
        QCOMPARE(page->Chart1->isVisible(), graph);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }
    void cleanup()
    {
        m_form.reset();
        m_link.reset();
        if (StartForm)
            Korvex::FreeForms();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // The QX-7 settings window opens beside the panel and whole on the panel's
    // screen, in either mode, and stays whole when "Проливка" makes it wider.
    void settingsWindowWhole_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("mode");
        for (int screen : {0, 1})
            for (const char *place : {"centre", "right edge", "left edge"})
                for (const char *mode : {"settings", "flow test", "flow test with graph", "monitoring"})
                    QTest::addRow("screen %d, panel at the %s, %s", screen, place, mode)
                        << screen << QString::fromLatin1(place) << QString::fromLatin1(mode);
    }

    void settingsWindowWhole()
    {
        QFETCH(int, screen);
        QFETCH(QString, place);
        QFETCH(QString, mode);
        openPanel(screen, place);
        openSettings(mode == QLatin1String("monitoring"));
        shot(w(), caseName("settings"));
        QVERIFY2(ctk::frameWhole(w()), qPrintable(ctk::describeFrame(w())));
        QCOMPARE(ctk::areaOf(w()), screenArea(screen));
        checkBeside(w(), m_form.get());
        if (mode.startsWith(QLatin1String("flow test"))) {
            calibrationPage(true, mode.endsWith(QLatin1String("graph")));
            settle();
            shot(w(), caseName("grown"));
            QCOMPARE(w()->width(), 702);
            QVERIFY2(ctk::frameWhole(w()), qPrintable(ctk::describeFrame(w())));
            QCOMPARE(ctk::areaOf(w()), screenArea(screen));
            checkBeside(w(), m_form.get());
        }
    }

    // Dragging the panel takes the settings window along, beside it and whole.
    void dragKeepsSettingsWhole()
    {
        openPanel(0, QStringLiteral("centre"));
        openSettings(false);
        calibrationPage(true, false);
        const QRect area = screenArea(0);
        // to the screen's right edge: the panel snaps to it
        QTest::mousePress(m_form->imgQX7, Qt::LeftButton, {}, QPoint(100, 100));
        const int dx = area.left() + area.width() - (m_form->x() + m_form->width());
        QMouseEvent move(QEvent::MouseMove, QPointF(100 + dx, 100), m_form->imgQX7->mapToGlobal(QPointF(100 + dx, 100)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(m_form->imgQX7, &move);
        QTest::mouseRelease(m_form->imgQX7, Qt::LeftButton, {}, QPoint(100 + dx, 100));
        QCOMPARE(m_form->x() + m_form->width(), area.left() + area.width());
        QVERIFY2(ctk::frameWhole(w()), qPrintable(ctk::describeFrame(w())));
        checkBeside(w(), m_form.get());
    }

    // The graph in flow-test mode and the table above it: the axes' numbers and
    // titles whole, every row of the table in sight, at the window's size as it
    // opens and at the smallest it can be made.
    void calibrationGraphReadable_data()
    {
        QTest::addColumn<bool>("flowTest");
        QTest::addColumn<bool>("smallest");
        QTest::newRow("flow test, default size") << true << false;
        QTest::newRow("flow test, smallest size") << true << true;
        QTest::newRow("default size") << false << false;
        QTest::newRow("smallest size") << false << true;
    }

    void calibrationGraphReadable()
    {
        QFETCH(bool, flowTest);
        QFETCH(bool, smallest);
        openPanel(0, QStringLiteral("left edge"));
        openSettings(false);
        // the table as a read leaves it: eight points
        const double ge[] = {0.0, 0.5, 1.2, 3.0, 7.5, 15.0, 30.0, 60.0};
        w()->SetPointCount(8);
        for (int r = 1; r <= 8; ++r) {
            w()->SetCalibrCell(1, r, common::Format(QStringLiteral("%9.7e"), {ge[r - 1] * 1.013e-3 + 2e-6 * r}));
            w()->SetCalibrCell(2, r, common::Format(QStringLiteral("%8.8f"), {ge[r - 1]}));
        }
        calibrationPage(flowTest, true);
        TQX7CalibrPage *page = w()->CalibrPage();
        page->RecomputeDeviations();
        if (smallest)
            w()->resize(1, 1);
        settle();
        shot(w(), caseName("calibration"));
        QVERIFY2(ctk::frameWhole(w()), qPrintable(ctk::describeFrame(w())));

        const TMyTable *table = w()->Calibr_Grid;
        QCOMPARE(ctk::rowsInSight(table), table->rowCount());
        // a text the chart has no room for ends in "..." (or "…")
        const auto cut = [page] {
            const QString all = ctk::chartTexts(page->Chart1).join(QLatin1Char('|'));
            return all.contains(QChar(0x2026)) || all.contains(QLatin1String("..."));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!cut(), qPrintable(ctk::chartTexts(page->Chart1).join(QLatin1Char('|'))), qxt::scaled(3000));
        const QStringList texts = ctk::chartTexts(page->Chart1);
        QVERIFY2(texts.contains(QStringLiteral("Ge, м3/ч")), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY2(texts.contains(QStringLiteral("%")), qPrintable(texts.join(QLatin1Char('|'))));
        int numbers = 0;
        for (const QString &t : texts) {
            bool ok = false;
            t.toDouble(&ok);
            numbers += ok ? 1 : 0;
        }
        QVERIFY2(numbers >= 4, qPrintable(texts.join(QLatin1Char('|'))));
    }

    // The connection window that "Добавить" opens, the device windows and the QX-7M
    // settings window: each whole on its screen.
    void consoleWindowsWhole()
    {
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        UserForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(UserForm));
        // the connection window goes beside the device window of the list's model,
        // here the QX-7 panel, left at the screen's right edge
        const QRect area = screenArea(0);
        QX7_Form->move(area.left() + area.width() - QX7_Form->width(), area.top() + 349);
        bool checked = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!(ConnectForm->isVisible() && QApplication::activeModalWidget() == ConnectForm))
                return;
            user.stop();
            QVERIFY2(ctk::frameWhole(ConnectForm), qPrintable(ctk::describeFrame(ConnectForm)));
            checkBeside(ConnectForm, QX7_Form);
            shot(ConnectForm, QStringLiteral("ConnectForm"));
            checked = true;
            QTest::mouseClick(ConnectForm->BitBtn2, Qt::LeftButton);
        });
        user.start(5);
        QTest::mouseClick(UserForm->btnAdd, Qt::LeftButton);
        QTRY_VERIFY(checked);

        for (QWidget *panel : std::initializer_list<QWidget *>{QX7_Form, QX7M_Form, Another_Form}) {
            panel->show();
            QVERIFY(QTest::qWaitForWindowExposed(panel));
            QVERIFY2(ctk::frameWhole(panel), qPrintable(ctk::describeFrame(panel)));
            shot(panel, panel->objectName());
            panel->hide();
        }

        // the QX-7M panel dragged to the screen's right edge takes its settings window
        // and the connection window along, both whole
        QX7M_Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(QX7M_Form));
        StatQX7M_Form->show();
        ConnectForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(StatQX7M_Form));
        QWidget *picture = QX7M_Form->findChild<QWidget *>(QStringLiteral("imgQX_7M"));
        QVERIFY(picture);
        const int dx = area.left() + area.width() - (QX7M_Form->x() + QX7M_Form->width());
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(60, 60));
        QMouseEvent move(QEvent::MouseMove, QPointF(60 + dx, 60), picture->mapToGlobal(QPointF(60 + dx, 60)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(picture, &move);
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(60 + dx, 60));
        for (QWidget *beside : std::initializer_list<QWidget *>{StatQX7M_Form, ConnectForm}) {
            QVERIFY2(ctk::frameWhole(beside), qPrintable(ctk::describeFrame(beside)));
            checkBeside(beside, QX7M_Form);
        }
        ConnectForm->hide();
    }

    // The device list's captions are whole: each column at least as wide as its
    // caption in the header's font.
    void deviceListCaptionsWhole()
    {
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        UserForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(UserForm));
        shot(UserForm, QStringLiteral("device-list"));
        const QHeaderView *head = UserForm->GridView1->horizontalHeader();
        const QFontMetrics fm(head->font());
        const int margins = 2 * head->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, head);
        for (int c = 0; c < UserForm->GridView1->columnCount(); ++c) {
            const QString caption = UserForm->GridView1->horizontalHeaderItem(c)->text();
            QVERIFY2(fm.horizontalAdvance(caption) + margins <= head->sectionSize(c),
                     qPrintable(QStringLiteral("\"%1\" needs %2 px, its column has %3")
                                    .arg(caption).arg(fm.horizontalAdvance(caption) + margins)
                                    .arg(head->sectionSize(c))));
        }
        // the same at the list's smallest size: the columns scroll, they do not shrink
        UserForm->resize(1, 1);
        settle();
        shot(UserForm, QStringLiteral("device-list-smallest"));
        for (int c = 0; c < UserForm->GridView1->columnCount(); ++c) {
            const QString caption = UserForm->GridView1->horizontalHeaderItem(c)->text();
            QVERIFY(fm.horizontalAdvance(caption) + margins <= head->sectionSize(c));
        }
        // the widths given stay where the captions need no more
        QCOMPARE(head->sectionSize(0), 50);
        QCOMPARE(head->sectionSize(3), 350);
        QCOMPARE(head->sectionSize(5), 150);
    }
};

// The screens: the offscreen platform configured before the application exists.
int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!qxt::UseScreens(dir, {{"left", kScreen0}, {"right", kScreen1}}))
        return 1;
    QApplication app(argc, argv);
    TestConsoleLayout test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_console_layout.moc"
