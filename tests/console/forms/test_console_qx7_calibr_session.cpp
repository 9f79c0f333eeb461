// Calibration by hand on the QX-7 settings window, against the meter emulator over
// loopback TCP, with the keyboard and the mouse: the window opened from the panel
// with its read command ready, the meter's table read, Gi and Ge typed into the
// grid, a point added and one deleted through the table's menu, and the table
// written back (the frames on the wire, byte for byte); a point added with shunting
// control written with the Shs typed for it; the Shs of every point shown and
// written back as the meter sent it when shunting control became known only after
// the table was read; every value of the table and every state caption shown whole
// at the window's size.
#include <QtTest>

#include "common/Messages.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/MyChkLst.h"
#include "console/widgets/MyTable.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstring>

namespace {

using ctk::withCheckWord;

struct TPoint
{
    float gi, ge, shs;
};

// The meter's table: five points with shunting values.
const QList<TPoint> kMeterTable{{0, 0, 0.5f}, {100, 10, 1.25f}, {200, 20, 2.5f}, {300, 30, 3.75f}, {400, 40, 5}};

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The frames of a write of the table: the count, then each point and its Shs.
QList<QByteArray> tableWrite(const QList<TPoint> &points)
{
    QList<QByteArray> out{withCheckWord(QByteArray::fromHex("7856341206") + char(points.size()) + QByteArray(8, '\0'))};
    for (int i = 0; i < points.size(); ++i) {
        const TPoint &p = points.at(i);
        out << withCheckWord(QByteArray::fromHex("785634122A") + char(i) + single(p.gi) + single(p.ge));
        out << withCheckWord(QByteArray::fromHex("7856341216") + char(i) + single(p.shs) + QByteArray(4, '\0'));
    }
    return out;
}

enum class TEditBy { Typing, F2, DoubleClick };

} // namespace

class TestConsoleQX7CalibrSession : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    TStatQX7Form *w() { return QX7_Form->SettingsForm(); }
    TMyTable *grid() { return w()->Calibr_Grid; }

    // The emulated QX-7 holding kMeterTable (reversed: its points in the opposite
    // order), not yet in session.
    emu::Device &startMeter(bool reversed = false)
    {
        emu::Options o;
        o.model = emu::Model::OldQX7;
        o.number = QStringLiteral("12345678");
        o.oldType = 3;
        startEmulator(o, [] { return QX7_Form ? QX7_Form->StaticText1->text() : QString(); });
        emu::Device &d = m_emu->device();
        emu::setQx7PointCount(d, int(kMeterTable.size()));
        for (int i = 0; i < kMeterTable.size(); ++i) {
            const TPoint &p = kMeterTable.at(reversed ? int(kMeterTable.size()) - 1 - i : i);
            emu::setQx7Point(d, i, p.gi, p.ge, p.shs);
        }
        return d;
    }

    // The console in session with the emulated QX-7 holding kMeterTable (reversed:
    // its points in the opposite order); with flagsUnread the meter leaves its mode
    // flags (parameter 28) unanswered while the panel identifies it.
    void start(bool flagsUnread = false, bool reversed = false)
    {
        emu::Device &d = startMeter(reversed);
        if (flagsUnread)
            emu::setQx7SilentParam(d, 28);
        openSession(3, 0x12345678, 2, 200);
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"), qxt::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), qxt::scaled(5000));
        emu::setQx7SilentParam(d, -1);
    }

    // "Меню" on the panel opens the settings window.
    void openSettings()
    {
        QX7_Form->menu_Btn->click();
        QVERIFY(w()->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }

    void showPage(int page)
    {
        QTabBar *tabs = w()->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        QCOMPARE(w()->PageControl1->currentIndex(), page);
    }

    // A toolbar command whose exchange ends with the status line's "Обмен данными завершен".
    bool exchange(QToolButton *button)
    {
        w()->StatusBar1->clearMessage();
        button->click();
        return QTest::qWaitFor(
            [this] { return w()->StatusBar1->currentMessage() == QStringLiteral("Обмен данными завершен"); }, qxt::scaled(15000));
    }

    // The user edits a cell: typing straight into it, or F2 or a double click and
    // the text typed over the cell's, then Enter.
    void editCell(int col, int row, const QString &text, TEditBy how)
    {
        if (how == TEditBy::Typing) {
            ctk::typeIntoCell(grid(), col, row, text);
            return;
        }
        ctk::clickCell(grid(), col, row);
        if (how == TEditBy::F2)
            QTest::keyClick(grid(), Qt::Key_F2);
        else
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, ctk::cellCentre(grid(), col, row));
        QLineEdit *e = ctk::cellEditor(grid());
        QVERIFY2(e, "no editor");
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, text);
        ctk::takeEdit(grid());
    }

    // A command of the calibration table's menu, opened with the right button.
    void tableMenu(QAction *item)
    {
        const QPoint at = ctk::cellCentre(grid(), 1, 1);
        QContextMenuEvent press(QContextMenuEvent::Mouse, at, grid()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid()->viewport(), &press);
        QMenu *menu = w()->PopupMenu1;
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(item->isVisible() && item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(!menu->isVisible());
    }

    QList<QByteArray> writeFrames() const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : m_frames)
            if (QList<quint8>{0x06, 0x2A, 0x16}.contains(quint8(f.at(4))))
                out << f;
        return out;
    }

    void compareFrames(const QList<QByteArray> &sent, const QList<QByteArray> &expected)
    {
        QCOMPARE(sent.size(), expected.size());
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(sent.at(i).toHex(' '), expected.at(i).toHex(' '));
    }

    // Every cell of a grid shows its whole text.
    static void everyCellWhole(const TStringGrid *g)
    {
        for (int r = 0; r < g->RowCount(); ++r)
            for (int c = 0; c < g->ColCount(); ++c)
                QVERIFY2(!g->CellTextCut(c, r), qPrintable(QStringLiteral("%1, %2: %3").arg(c).arg(r).arg(g->Cells(c, r))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // A command of the panel's context menu, opened with the right button.
    void panelMenu(QAction *item)
    {
        QMenu *menu = QX7_Form->PopupMenu1;
        bool chosen = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (!menu->isVisible())
                return;
            user.stop();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            chosen = true;
        });
        user.start(10);
        const QPoint at(170, 250);
        QContextMenuEvent press(QContextMenuEvent::Mouse, at, QX7_Form->mapToGlobal(at));
        QApplication::sendEvent(QX7_Form, &press);
        QTRY_VERIFY(chosen);
    }

    // The window opened from the panel, by its "Меню" key right after the start or by
    // "Внутренние настройки" of its context menu after monitoring ended on "Коды
    // АЦП", starts with its read command ready and its write disabled; the state page
    // reads at once.
    void openedReadyToRead()
    {
        start();
        for (bool fromMenu : {false, true}) {
            if (fromMenu) {
                panelMenu(QX7_Form->NMonitor);
                QTRY_VERIFY(w()->isVisible());
                showPage(TQX7SettingsView::pgADC);
                QVERIFY(!w()->ReadFromQX7YBtn->isEnabled());   // no read on this page
                w()->close();
                panelMenu(QX7_Form->N4);
            } else {
                QX7_Form->menu_Btn->click();
            }
            QTRY_VERIFY(w()->isVisible());
            QCOMPARE(w()->PageControl1->currentIndex(), 0);
            QVERIFY(w()->ReadFromQX7YBtn->isEnabled());
            QVERIFY(w()->LoadFromQXMnu->isEnabled());
            QVERIFY(!w()->SaveToQX7YBtn->isEnabled());
            QCOMPARE(panel()->Operation(), 0);   // nothing pending before the user asks
            for (TMyCheckList *list : {w()->Monitor_StateWord1, w()->Monitor_StateWord2})   // captions whole
                QVERIFY(list->viewport()->width() >= list->sizeHintForColumn(0));
            m_frames.clear();
            QVERIFY(exchange(w()->ReadFromQX7YBtn));
            QCOMPARE(framesOf(0x08).size(), 1);
            w()->close();
        }
    }

    // Read the table, type two Gi and a Ge, add a point (shunting control on), delete
    // a point, write: the frames carry the table as the grid shows it.
    void handCalibration()
    {
        start();
        openSettings();
        showPage(TQX7SettingsView::pgGrade);
        QVERIFY(exchange(w()->ReadFromQX7YBtn));
        QCOMPARE(w()->CountOfPointEdt->value(), 5);
        QCOMPARE(grid()->Cells(3, 0), QStringLiteral("Shs - внутр. зн."));
        for (int r = 1; r <= 5; ++r) {
            const TPoint &p = kMeterTable.at(r - 1);
            QCOMPARE(grid()->Cells(1, r), QX7Calibr::GiText(double(p.gi), true));
            QCOMPARE(grid()->Cells(3, r), QX7Calibr::ShsText(double(p.shs)));
        }

        editCell(1, 2, QStringLiteral("150"), TEditBy::Typing);
        editCell(1, 4, QStringLiteral("350"), TEditBy::F2);
        editCell(2, 3, QStringLiteral("22.5"), TEditBy::DoubleClick);
        QCOMPARE(grid()->Cells(1, 2), QStringLiteral("150"));
        QCOMPARE(grid()->Cells(2, 3), QStringLiteral("22.5"));

        // "Добавить точку" at Ge 45: Gi 425 on the line through the last two points
        w()->CalibrPage()->cbOutlay->click();   // "Проливка" shows the command
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Добавляемое значение Ge"), dlg::mrOk, QStringLiteral("45"));
            r.expect(QStringLiteral("Gi = 4.250000E+002   Добавить точку?"), dlg::mrYes);
            tableMenu(w()->CalibrPage()->InsertCalibrPointMnu);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QCOMPARE(w()->CountOfPointEdt->value(), 6);
        QCOMPARE(QX7Y::StrToFloatSafe(grid()->Cells(1, 6)), 425.0f);
        QVERIFY(grid()->Cells(3, 6).isEmpty());   // no Shs of its own yet
        QVERIFY(w()->SaveToQX7YBtn->isEnabled());

        // "Удалить точку" of the first point (Gi 0)
        ctk::clickCell(grid(), 1, 1);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Удалить текущую точку?"), dlg::mrYes);
            tableMenu(w()->CalibrPage()->DeleteCalibrPointMnu);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QCOMPARE(w()->CountOfPointEdt->value(), 5);

        m_frames.clear();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
            QVERIFY(exchange(w()->SaveToQX7YBtn));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        // the added point goes with the model's Shs (none: 0), shown before the write
        QCOMPARE(grid()->Cells(3, 5), QX7Calibr::ShsText(0));
        compareFrames(writeFrames(), tableWrite({{150, 10, 1.25f}, {200, 22.5f, 2.5f}, {350, 30, 3.75f},
                                                 {400, 40, 5}, {425, 45, 0}}));
    }

    // With shunting control on, a point added by hand can be written, with the Shs
    // the user typed into its row.
    void addedPointWithShs()
    {
        start();
        openSettings();
        showPage(TQX7SettingsView::pgGrade);
        QVERIFY(exchange(w()->ReadFromQX7YBtn));
        w()->CalibrPage()->cbOutlay->click();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Добавляемое значение Ge"), dlg::mrOk, QStringLiteral("45"));
            r.expect(QStringLiteral("Добавить точку?"), dlg::mrYes);
            tableMenu(w()->CalibrPage()->InsertCalibrPointMnu);
        }
        QVERIFY(w()->SaveToQX7YBtn->isEnabled());
        editCell(3, 6, QStringLiteral("6.5"), TEditBy::Typing);
        QCOMPARE(QX7_Form->FModel()->Shs[5], 6.5f);
        m_frames.clear();
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QVERIFY(exchange(w()->SaveToQX7YBtn));
        QList<TPoint> expected = kMeterTable;
        expected << TPoint{450, 45, 6.5f};   // Gi 450 on the line through the last two points
        compareFrames(writeFrames(), tableWrite(expected));
    }

    // The settings window opened within the first second of a session, before the
    // meter was identified (a meter answering in 300 ms; opened while the version,
    // the identification or the shunting flag's request waits, also when the first
    // version request goes unanswered and the first tick ends unidentified): the table's
    // read waits for the session's identification (09, 00, 0E 1C 01 go first), so
    // the meter's shunting flag gives the table its Shs column and the write sends
    // every point's Shs.
    void tableReadAtSessionStart_data()
    {
        QTest::addColumn<int>("framesBefore");
        QTest::addColumn<int>("unreadable");   // first answers with a wrong check word
        QTest::newRow("during the version request") << 1 << 0;
        QTest::newRow("the first version request unanswered") << 1 << 2;
        QTest::newRow("during the identification request") << 2 << 0;
        QTest::newRow("during the shunting flag's request") << 3 << 0;
    }
    void tableReadAtSessionStart()
    {
        QFETCH(int, framesBefore);
        QFETCH(int, unreadable);
        startMeter();
        m_emu->faults().delayMs = 300;
        m_emu->faults().corruptCount = unreadable;
        // The user opens the window and reads the table while the session's request
        // number framesBefore waits for its answer.
        QObject scope;
        int sent = 0;
        bool opened = false;
        const auto openAndRead = [&] {
            if (opened)
                return;
            opened = true;
            QX7_Form->menu_Btn->click();
            QTabBar *tabs = w()->PageControl1->tabBar();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(TQX7SettingsView::pgGrade).center());
            w()->StatusBar1->clearMessage();
            QTest::mouseClick(w()->ReadFromQX7YBtn, Qt::LeftButton);
        };
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &) {
            if (++sent == framesBefore)
                QTimer::singleShot(100, &scope, openAndRead);
        });
        openSession(3, 0x12345678, 2, 1500);
        QVERIFY(QTest::qWaitFor(
            [this] { return w()->StatusBar1->currentMessage() == QStringLiteral("Обмен данными завершен"); }, 20000));
        QVERIFY(opened);
        qsizetype firstTable = -1;
        for (qsizetype i = 0; i < m_frames.size() && firstTable < 0; ++i)
            if (quint8(m_frames.at(i).at(4)) == 0x07)
                firstTable = i;
        QVERIFY(firstTable > 0);
        QList<QByteArray> before;
        for (qsizetype i = 0; i < firstTable; ++i)
            before << m_frames.at(i).mid(4, 3);
        QVERIFY2(std::any_of(before.begin(), before.end(), [](const QByteArray &f) { return f.at(0) == 0x09; }),
                 "no version request before the table");
        QVERIFY2(std::any_of(before.begin(), before.end(), [](const QByteArray &f) { return f.at(0) == 0x00; }),
                 "no identification before the table");
        QVERIFY2(before.contains(QByteArray::fromHex("0e1c01")), "no shunting flag before the table");
        QVERIFY(QX7_Form->FModel()->SHS_Active());
        QCOMPARE(grid()->ColCount(), 5);
        QCOMPARE(grid()->Cells(3, 0), QStringLiteral("Shs - внутр. зн."));
        QCOMPARE(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"));

        m_frames.clear();
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QVERIFY(exchange(w()->SaveToQX7YBtn));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        compareFrames(writeFrames(), tableWrite(kMeterTable));
    }

    // "Считать" and "Записать" of the calibration page pressed while a poll request
    // waits for a meter answering in 300 ms, early and late in the wait: the
    // table read is the meter's whole table, the write sends every point with its
    // Shs, byte for byte.
    void tableCommandDuringPendingAnswer_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("pressMs");   // after a request reached the meter
        QTest::newRow("read, early") << false << 30;
        QTest::newRow("read, late") << false << 260;
        QTest::newRow("write, early") << true << 30;
        QTest::newRow("write, late") << true << 260;
    }
    void tableCommandDuringPendingAnswer()
    {
        QFETCH(bool, write);
        QFETCH(int, pressMs);
        start();
        openSettings();
        showPage(TQX7SettingsView::pgGrade);
        QVERIFY(exchange(w()->ReadFromQX7YBtn));
        m_emu->faults().delayMs = 300;
        dlg::Responder r;
        if (write)
            r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QToolButton *button = write ? w()->SaveToQX7YBtn : w()->ReadFromQX7YBtn;
        QObject scope;
        bool pressed = false, clicked = false, inWait = false;
        w()->StatusBar1->clearMessage();
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &) {
            if (pressed)
                return;
            pressed = true;
            QTimer::singleShot(pressMs, &scope, [&] {
                clicked = true;
                inWait = ConnectForm->Link()->InTransaction();
                m_frames.clear();
                w()->StatusBar1->clearMessage();
                QTest::mouseClick(button, Qt::LeftButton);
            });
        });
        QVERIFY(QTest::qWaitFor(
            [&] { return clicked && w()->StatusBar1->currentMessage() == QStringLiteral("Обмен данными завершен"); },
            20000));
        QVERIFY(inWait);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        if (write) {
            compareFrames(writeFrames(), tableWrite(kMeterTable));
        } else {
            QCOMPARE(w()->CountOfPointEdt->value(), int(kMeterTable.size()));
            QCOMPARE(grid()->ColCount(), 5);
            for (int row = 1; row <= kMeterTable.size(); ++row) {
                const TPoint &p = kMeterTable.at(row - 1);
                QCOMPARE(grid()->Cells(1, row), QX7Calibr::GiText(double(p.gi), true));
                QCOMPARE(grid()->Cells(3, row), QX7Calibr::ShsText(double(p.shs)));
            }
        }
    }

    // The meter's mode flags were not read when the panel identified it: the table
    // is read without its Shs column; shunting control then comes with the read of
    // the parameters, or the user ticks it in FLAGS_P. The Shs column shows the Shs
    // the meter sent for each point, also once the window is activated again and
    // when the read sorted the meter's points, and the write sends them back
    // unchanged.
    void shsKnownAfterTheRead_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("reversed");
        QTest::newRow("parameters read") << false << false;
        QTest::newRow("FLAGS_P bit 7 ticked") << true << false;
        QTest::newRow("the meter's points in reverse") << false << true;
    }
    void shsKnownAfterTheRead()
    {
        QFETCH(bool, byHand);
        QFETCH(bool, reversed);
        start(true, reversed);
        emu::setQx7SilentParam(m_emu->device(), 28);   // nor when the table is read
        openSettings();
        QVERIFY(!QX7_Form->FModel()->SHS_Active());
        showPage(TQX7SettingsView::pgGrade);
        QVERIFY(exchange(w()->ReadFromQX7YBtn));
        QCOMPARE(grid()->ColCount(), 4);
        emu::setQx7SilentParam(m_emu->device(), -1);
        showPage(TQX7SettingsView::pgParam);
        if (byHand) {
            QCheckBox *bit7 = w()->FLAGS_P->findChild<QCheckBox *>(QStringLiteral("Bit7"));
            QVERIFY(bit7 && bit7->isEnabled());
            dlg::Responder r;
            r.expect(QStringLiteral("Вы хотите изменить значение параметра?"), dlg::mrYes);
            m_frames.clear();
            QTest::mouseClick(bit7, Qt::LeftButton);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QTRY_VERIFY(!framesOf(0x0A).isEmpty());   // parameter 28 written
        } else {
            QVERIFY(exchange(w()->ReadFromQX7YBtn));
        }
        QVERIFY(QX7_Form->FModel()->SHS_Active());
        showPage(TQX7SettingsView::pgGrade);
        QX7_Form->activateWindow();   // the user goes to the panel and back
        QVERIFY(QTest::qWaitForWindowActive(QX7_Form));
        w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        QCOMPARE(grid()->ColCount(), 5);
        QCOMPARE(grid()->Cells(3, 0), QStringLiteral("Shs - внутр. зн."));
        for (int r = 1; r <= 5; ++r)
            QCOMPARE(grid()->Cells(3, r), QX7Calibr::ShsText(double(kMeterTable.at(r - 1).shs)));
        QCOMPARE(grid()->Cells(4, 0), QStringLiteral("% отклонения"));
        QCOMPARE(grid()->Cells(4, 2), QStringLiteral("0.00"));   // the deviations in their own column

        editCell(1, 2, QStringLiteral("110"), TEditBy::Typing);   // a command takes the table into the model
        m_frames.clear();
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QVERIFY(exchange(w()->SaveToQX7YBtn));
        QList<TPoint> expected = kMeterTable;
        expected[1].gi = 110;
        compareFrames(writeFrames(), tableWrite(expected));
    }

    // At the window's size every value of the read table is whole and in sight, and
    // the computed table's headers are whole.
    void tableReadable()
    {
        start();
        emu::setQx7Point(m_emu->device(), 4, 10396.0f, 1234.56789f, 103.959f);
        openSettings();
        QCOMPARE(w()->width(), 558);   // the settings window's width, at least 558
        showPage(TQX7SettingsView::pgGrade);
        QVERIFY(exchange(w()->ReadFromQX7YBtn));
        QCOMPARE(grid()->Cells(1, 5), QStringLiteral("1.039600E+004"));
        everyCellWhole(grid());
        everyCellWhole(w()->Result_Grid);
        int width = 0;
        for (int c = 0; c < grid()->ColCount(); ++c)
            width += grid()->ColWidths(c);
        QVERIFY2(width <= grid()->viewport()->width(), qPrintable(QString::number(width)));
    }
};

QTEST_MAIN(TestConsoleQX7CalibrSession)
#include "test_console_qx7_calibr_session.moc"
