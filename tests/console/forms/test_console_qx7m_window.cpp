// The QX-7M front panel and its settings window as the console runs them, against
// the meter emulator over loopback TCP: identification, the display in code page
// 866 and its cursor, keys and the service menu on the wire, the window's shape and
// picture and its dragging; the parameter map with its formula headers and the
// requests of a read; the clock set and a clock that reads nonsense; the state bytes
// and the mode write; the trend with its depth, table and file, and a deep trend on
// the chart. Frames are written out from the command table.
#include <QtTest>

#include "common/CodePages.h"
#include "common/LinkKind.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/Korvex.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/TermFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MyChkLst.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7M.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/SessionRig.h"
#include "tests/console/ShownWhole.h"

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using ctk::withCheckWord;

// A request to meter 12345678: the address, the command block given, zeros to 10 bytes.
QByteArray request(const char *blockHex)
{
    QByteArray b = QByteArray::fromHex(blockHex);
    b.append(10 - b.size(), '\0');
    return withCheckWord(QByteArray::fromHex("78563412") + b);
}

} // namespace

class TestConsoleQX7MWindow : public ctk::TSessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The console with an emulated QX-7M (number 12345678, formula codes 00, 07,
    // 3F, 11) on the list's link, its panel in session.
    void open()
    {
        emu::Options o;
        o.model = emu::Model::QX7M;
        o.number = QStringLiteral("12345678");
        startEmulator(o, [] { return QX7M_Form ? QX7M_Form->StaticText1->text() : QString(); });
        const quint8 codes[4] = {0x00, 0x07, 0x3F, 0x11};
        for (int s = 0; s < 4; ++s)
            m_emu->device().setFormulaCode(s, codes[s]);
        openSession(9, 0x12345678, 2, 200);
        QVERIFY(QX7M_Form->isVisible());
    }

    void identified()
    {
        QTRY_COMPARE_WITH_TIMEOUT(QX7M_Form->ModelST->text(), QStringLiteral("QX-7M"), qxt::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QX7M_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), qxt::scaled(5000));
    }

    QList<QByteArray> framesOf(const QByteArray &head) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : m_frames)
            if (f.mid(4).startsWith(head))
                out << f;
        return out;
    }

    // The settings window opened by the menu key on one of its pages.
    TStatQX7M_Form *settings(int page)
    {
        QX7M_Form->menu_Btn->click();
        TStatQX7M_Form *w = StatQX7M_Form;
        w->PageControl->setCurrentIndex(page);
        return w;
    }

    // The user clicks the header of a view's column, scrolled into sight.
    static void clickHeader(QTableView *view, int col)
    {
        QHeaderView *h = view->horizontalHeader();
        QScrollBar *bar = view->horizontalScrollBar();
        while (h->sectionViewportPosition(col) + h->sectionSize(col) > h->viewport()->width()
               && bar->value() < bar->maximum())
            bar->setValue(bar->value() + 1);
        QVERIFY(h->sectionViewportPosition(col) >= 0);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() * 3 / 4));
    }

    // Waits until a read asked for on the page shown has been served.
    bool readServed(TStatQX7M_Form *w)
    {
        w->ReadFromQX7Btn->click();
        return QTest::qWaitFor([w] { return w->Data().ReadTag == 0; }, qxt::scaled(10000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir, QLatin1Char(','));
    }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // Identification, the display in code page 866, keys on the wire, the cursor.
    void identificationDisplayAndKeys()
    {
        open();
        identified();
        QCOMPARE(m_displayAtFirstFrame, QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QCOMPARE(QX7M_Form->NumST->text(), QStringLiteral("№12345678"));
        QCOMPARE(QX7M_Form->VerST->text(), QStringLiteral("v01.01"));
        QCOMPARE(framesOf(QByteArray::fromHex("00")).first(), request("00"));
        QCOMPARE(framesOf(QByteArray::fromHex("0D00")).first(), request("0D00"));
        QCOMPARE(QX7M_Form->StaticText1->text().size(), 16);
        QCOMPARE(QX7M_Form->StaticText1->text(), emu::qx7mDisplayText(m_emu->device()));

        // → goes out as 0D 01 04; the next screen follows.
        m_frames.clear();
        QX7M_Form->RightBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(QByteArray::fromHex("0D01")).isEmpty(), qxt::scaled(3000));
        QCOMPARE(framesOf(QByteArray::fromHex("0D01")).first(), request("0D0104"));
        QTRY_VERIFY_WITH_TIMEOUT(QX7M_Form->StaticText1->text().startsWith(QStringLiteral("ВРЕМЯ")), qxt::scaled(3000));

        // Enter edits: the meter reports cursor 9 in mode 2, the mark shows (every
        // second update: the blinking itself is the device test's).
        QTest::keyRelease(QX7M_Form, Qt::Key_Return);
        const QString mark = QStringLiteral(" ") + QString(8, QLatin1Char(' ')) + QLatin1Char('_') + QString(7, QLatin1Char(' '));
        QTRY_COMPARE_WITH_TIMEOUT(QX7M_Form->StaticText4->text(), mark, qxt::scaled(3000));

        // Keys are ignored while the window menu is open, the Up arrow always.
        QX7M_Form->FMenuOpen = true;
        QTest::keyRelease(QX7M_Form, Qt::Key_Escape);
        QCOMPARE(QX7M_Form->FPendingKeys.First(), 0);
        QX7M_Form->PopupMenu1Change();
        QTest::keyRelease(QX7M_Form, Qt::Key_Up);
        QCOMPARE(QX7M_Form->FPendingKeys.First(), 0);

        // Terminal's display monitoring off: no display read goes out. The service key
        // goes with the next tick, after where the tick's display read would be.
        TermForm->ScreenMonitorChk->setChecked(false);
        m_frames.clear();
        QX7M_Form->Master1->trigger();
        QVERIFY(framesPassed([](const QByteArray &f) { return f.mid(4).startsWith(QByteArray::fromHex("0D010E")); }, 1));
        QX7M_Form->Master1->trigger();
        QVERIFY(framesPassed([](const QByteArray &f) { return f.mid(4).startsWith(QByteArray::fromHex("0D010E")); }, 1));
        QVERIFY(framesOf(QByteArray::fromHex("0D00")).isEmpty());
    }

    // The service spot takes a middle click; "Сервисный режим" sends key 0E once.
    void serviceMenu()
    {
        open();
        identified();
        QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::RightButton, {}, QPoint(70, 45));
        QVERIFY(!QX7M_Form->PopupMenu2->isVisible());
        QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::MiddleButton, {}, QPoint(81, 45));
        QVERIFY(!QX7M_Form->PopupMenu2->isVisible());
        QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::MiddleButton, {}, QPoint(70, 45));
        QVERIFY(QX7M_Form->PopupMenu2->isVisible());
        m_frames.clear();
        QX7M_Form->Master1->trigger();
        QX7M_Form->PopupMenu2->hide();
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(QByteArray::fromHex("0D010E")).size(), 1, qxt::scaled(3000));
        QCOMPARE(framesOf(QByteArray::fromHex("0D010E")).first(), request("0D010E"));
        QTRY_COMPARE_WITH_TIMEOUT(QX7M_Form->StaticText1->text(), QStringLiteral("СЕРВИСНЫЙ РЕЖИМ "), qxt::scaled(3000));
        QVERIFY(framesPassed([](const QByteArray &f) { return f.mid(4).startsWith(QByteArray::fromHex("0D00")); }));
        QCOMPARE(framesOf(QByteArray::fromHex("0D010E")).size(), 1);
    }

    // The display text (bound to no control): 32 bytes in code page 866.
    void displayText()
    {
        open();
        identified();
        dlg::Responder r;
        r.expect(QStringLiteral("На дисплей"), dlg::IDOK, QStringLiteral("Привет"));
        m_frames.clear();
        QX7M_Form->StaticText1DblClick();
        QCOMPARE(QX7M_Form->FMessageText, QStringLiteral("Привет"));
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(QByteArray::fromHex("0D02")).isEmpty(), qxt::scaled(3000));
        QByteArray block = QByteArray::fromHex("785634120D02") + common::toCp866(QStringLiteral("Привет          "));
        block.append(8, '\0');
        QCOMPARE(framesOf(QByteArray::fromHex("0D02")).first(), withCheckWord(block));
        QTRY_COMPARE_WITH_TIMEOUT(QX7M_Form->StaticText1->text(), QStringLiteral("Привет          "), qxt::scaled(3000));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // The region holds the outline's columns, first and last included; the picture
    // is the panel with its yellow display; dragging near the top snaps.
    void shapePictureAndDragging()
    {
        open();
        const QRegion mask = QX7M_Form->mask();
        const struct { int y, first, last; } rows[] = {
            {0, 3, 411}, {1, 2, 412}, {3, 1, 413}, {4, 0, 414}, {269, 0, 414},
            {270, 1, 413}, {272, 2, 412}, {273, 3, 411}, {274, 5, 409},
        };
        for (const auto &r : rows) {
            QVERIFY2(mask.contains(QPoint(r.first, r.y)) && mask.contains(QPoint(r.last, r.y)), qPrintable(QString::number(r.y)));
            QVERIFY2(!mask.contains(QPoint(r.first - 1, r.y)) && !mask.contains(QPoint(r.last + 1, r.y)),
                     qPrintable(QString::number(r.y)));
        }
        QVERIFY(!mask.contains(QPoint(200, 275)));
        const QImage picture = QX7M_Form->imgQX_7M->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(416, 275));
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
        QVERIFY(qAlpha(picture.pixel(200, 5)) == 255);
        const QImage face = QX7M_Form->grab().toImage();
        const QColor display = face.pixelColor(QX7M_Form->DisplayPnl->geometry().topLeft() + QPoint(3, 3));
        QVERIFY(display.red() > 200 && display.green() > 200 && display.blue() < 100);

        // A drag that brings the top within 9 pixels of the work area's top snaps it
        // there; the settings window follows beside it, whole on the screen.
        QX7M_Form->menu_Btn->click();
        const QRect area = QX7M_Form->screen()->availableGeometry();
        QX7M_Form->move(area.left() + 100, area.top() + 100);
        QTest::mousePress(QX7M_Form->imgQX_7M, Qt::LeftButton, {}, QPoint(200, 150));
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 150 - 92), QX7M_Form->imgQX_7M->mapToGlobal(QPointF(200, 58)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(QX7M_Form->imgQX_7M, &move);
        QCOMPARE(QX7M_Form->y(), area.top());
        const QString problem = ctk::besideProblem(StatQX7M_Form, QX7M_Form);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::LeftButton, {}, QPoint(200, 58));
        QCOMPARE(QX7M_Form->FDrag.FMoving, quint8(0));
    }

    // "Считать" on the map: the formula codes, then the values of the systems in use.
    void parameterMap()
    {
        open();
        identified();
        TStatQX7M_Form *w = settings(0);
        QVERIFY(!w->SaveToQX7Btn->isEnabled());   // nothing to write on this page
        m_frames.clear();
        QVERIFY(readServed(w));
        QList<QByteArray> expected;
        for (const char *code : {"100A00", "100A01", "100A02", "100A03"})
            expected << request(code);
        for (int s : {0, 1, 3})
            for (int p = 0; p < 21; ++p)
                expected << withCheckWord(QByteArray::fromHex("785634121000") + char(s) + char(p) + QByteArray(6, '\0'));
        QList<QByteArray> pageFrames;
        for (const QByteArray &f : std::as_const(m_frames))
            if (quint8(f.at(4)) == 0x10)
                pageFrames << f;
        QCOMPARE(pageFrames.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(pageFrames.at(i).toHex(' '), expected.at(i).toHex(' '));

        QAbstractItemModel *map = w->GridView1->model();
        QCOMPARE(map->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Тепловая система 1\r\nФормула 1-1"));
        QCOMPARE(map->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Тепловая система 2\r\nФормула 1-8"));
        QCOMPARE(map->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Тепловая система 4\r\nФормула 2-2"));
        QVERIFY(w->GridView1->isColumnHidden(2));
        QVERIFY(!w->GridView1->isColumnHidden(3));
        const double g1 = double(m_emu->device().currentValue(3, 7, 0));
        QCOMPARE(map->index(7, 3).data().toString(),
                 QStringLiteral("G1 =") + common::Format(QStringLiteral("%8.4f"), {g1}) + QStringLiteral(" м3/ч"));
        const double q = double(m_emu->device().currentValue(0, 0, 0)) + double(m_emu->device().currentValue(0, 0, 1));
        QCOMPARE(map->index(0, 0).data().toString(),
                 QStringLiteral("Q =") + common::Format(QStringLiteral("%8.4f"), {q}) + QStringLiteral(" Гкал"));
        QCOMPARE(map->index(0, 1).data().toString(), QString());   // code 7 has no row 0
        QVERIFY(w->GridView2->isColumnHidden(1 + 21 + 0));
        QVERIFY(w->GridView2->isColumnHidden(1 + 2 * 21 + 5));
        QCOMPARE(w->Series(21 + 2)->name(), QStringLiteral("TC2 Инт. v2 "));

        // A header click on a GridView2 band toggles its system; "Время" does nothing.
        w->PageControl1->setCurrentWidget(w->GridView2->parentWidget());
        const auto states = w->Data().FParamState;
        clickHeader(w->GridView2, 0);
        QCOMPARE(w->Data().FParamState, states);
        clickHeader(w->GridView2, 1 + 3 * 21 + 4);   // a column of ТС4
        QCOMPARE(w->Data().FParamState[size_t(3 * 21 + 4)], quint8(1));
        QCOMPARE(w->Data().FParamState[size_t(3 * 21 + 20)], quint8(1));   // the whole system
        QCOMPARE(w->Data().FParamState[0], quint8(0));
        QVERIFY(w->GridView2->isColumnHidden(1 + 3 * 21 + 4));
        QVERIFY(!w->Series(3 * 21 + 4)->isVisible());

        // The next read asks again only for the code that read as 0 (formula 1-1), and
        // for the values of ТС1 and ТС2 only.
        m_frames.clear();
        QVERIFY(readServed(w));
        QCOMPARE(framesOf(QByteArray::fromHex("100A")), QList<QByteArray>{request("100A00")});
        QCOMPARE(framesOf(QByteArray::fromHex("1000")).size(), 21 + 21);
        QVERIFY(framesOf(QByteArray::fromHex("100003")).isEmpty());
    }

    // "Установить текущее время" sets the PC's time; a month 13 shows the error texts.
    void clock()
    {
        open();
        identified();
        TStatQX7M_Form *w = settings(2);
        QVERIFY(w->SaveToQX7Btn->isEnabled());
        m_frames.clear();
        const QDateTime before = QDateTime::currentDateTime();
        w->BitBtn2->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->Data().SaveTag == 0, qxt::scaled(5000));
        const QDateTime after = QDateTime::currentDateTime();
        const QList<QByteArray> sets = framesOf(QByteArray::fromHex("0D03"));
        QCOMPARE(sets.size(), 1);
        const auto frameOf = [](const QDateTime &t) {
            QByteArray b = QByteArray::fromHex("785634120D03");
            for (int v : {t.date().day(), t.date().month(), t.date().year() - 2000, t.time().hour(), t.time().minute(),
                          t.time().second()})
                b += char(v);
            return withCheckWord(b + QByteArray(2, '\0'));
        };
        QVERIFY2(sets.first() == frameOf(before) || sets.first() == frameOf(after), sets.first().toHex().constData());
        QVERIFY(qAbs(m_emu->device().clock().secsTo(QDateTime::currentDateTime())) <= 1);
        QVERIFY(w->DateLabel->text().startsWith(QStringLiteral("Дата:")));
        QVERIFY(w->DateLabel->text() != QStringLiteral("Дата:"));

        emu::setQx7mClockMonth(m_emu->device(), 13);
        QVERIFY(readServed(w));
        QCOMPARE(w->DateLabel->text(), QStringLiteral("Дата: ошибка чтения"));
        QCOMPARE(w->TimeLabel->text(), QStringLiteral("Время: ошибка чтения"));

        // A write asked for here is dropped when another page opens.
        w->Data().SaveTag = 1;
        w->PageControl->setCurrentIndex(1);
        QCOMPARE(w->Data().SaveTag, 0);
    }

    // State bytes 13/81 tick exactly their boxes; "Записать" writes the four mode
    // boxes and the read that follows shows them.
    void stateAndMode()
    {
        open();
        identified();
        emu::setQx7mState(m_emu->device(), 0x13, 0x81);
        TStatQX7M_Form *w = settings(1);
        QVERIFY(!w->SaveToQX7Btn->isEnabled());   // no state read yet in this session
        QVERIFY(readServed(w));
        const auto ticks = [](TMyCheckList *list) { return list->LongMask(); };
        QCOMPARE(ticks(w->StateByte6), 0x0Bu);          // bits 0, 1, 4 → items 0, 1, 3
        QCOMPARE(ticks(w->StateByte7), 0x81u);
        QCOMPARE(ticks(w->WriteStateByte6), 0x0Bu);     // bits 0, 1 and "Счет"
        QVERIFY(w->SaveToQX7Btn->isEnabled());

        w->WriteStateByte6->item(1)->setCheckState(Qt::Unchecked);
        w->WriteStateByte6->item(2)->setCheckState(Qt::Checked);
        m_frames.clear();
        w->SaveToQX7Btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(QByteArray::fromHex("0D0480")).size() >= 1, qxt::scaled(5000));
        QCOMPARE(framesOf(QByteArray::fromHex("0D04")).first(), request("0D040D"));
        QTRY_COMPARE_WITH_TIMEOUT(ticks(w->StateByte6), 0x0Du, qxt::scaled(3000));   // monitoring off, calibration on
        QCOMPARE(ticks(w->StateByte7), 0x81u);
        QCOMPARE(emu::qx7mStateByte(m_emu->device(), 6), quint8(0x15));
    }

    // A command given while a request waits for a slow meter's answer (300 ms), or
    // just after the answer came, is carried out as given: the end of the exchange
    // under way neither drops it nor puts the previous command in its place. Each
    // case gives a first command, then, the given time after that command's frame
    // reached the meter, a second one, and looks for the second one's frame on the
    // wire.
    void commandDuringPendingAnswer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("afterMs");
        const char *commands[] = {"key after key", "service key after restart", "mode write again",
                                  "clock set again", "state read again"};
        for (const char *c : commands)
            for (int ms : {40, 150, 260, 330})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms").arg(QLatin1String(c)).arg(ms)))
                    << QString::fromLatin1(c) << ms;
    }
    void commandDuringPendingAnswer()
    {
        QFETCH(QString, command);
        QFETCH(int, afterMs);
        open();
        identified();
        using Match = std::function<bool(const QByteArray &)>;
        const auto head = [](const char *hex) -> Match {
            const QByteArray h = QByteArray::fromHex(hex);
            return [h](const QByteArray &f) { return f.mid(4).startsWith(h); };
        };
        const Match modeWrite = [](const QByteArray &f) {
            return f.mid(4, 2) == QByteArray::fromHex("0D04") && quint8(f.at(6)) != 0x80;
        };
        const Match clockSet = [](const QByteArray &f) {
            return f.mid(4, 2) == QByteArray::fromHex("0D03") && f.at(6) != 0;
        };
        const auto openServiceMenu = [] {
            QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::MiddleButton, {}, QPoint(70, 45));
            QVERIFY(QX7M_Form->PopupMenu2->isVisible());
        };
        const auto choose = [](QAction *a) {
            QMenu *menu = QX7M_Form->PopupMenu2;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        };
        TStatQX7M_Form *w = nullptr;
        Match first, second;
        std::function<void()> giveFirst, giveSecond;
        if (command == QLatin1String("key after key")) {
            first = head("0D0104");
            second = head("0D0102");
            giveFirst = [] { QTest::mouseClick(QX7M_Form->RightBtn, Qt::LeftButton); };
            giveSecond = [] { QTest::mouseClick(QX7M_Form->DownBtn, Qt::LeftButton); };
        } else if (command == QLatin1String("service key after restart")) {
            // the service key goes out after the restart's pause
            first = head("0D0D");
            second = head("0D010E");
            giveFirst = [&] {
                openServiceMenu();
                choose(QX7M_Form->Reset1);
                openServiceMenu();   // open for the second choice
            };
            giveSecond = [&] { choose(QX7M_Form->Master1); };
        } else if (command == QLatin1String("mode write again")) {
            emu::setQx7mState(m_emu->device(), 0x13, 0x81);
            w = settings(1);
            QVERIFY(readServed(w));
            first = modeWrite;
            // the read that follows a write shows the meter's bits: the second write
            // sends the boxes as that read left them
            second = modeWrite;
            giveFirst = [w] { QTest::mouseClick(w->SaveToQX7Btn, Qt::LeftButton); };
            giveSecond = giveFirst;
        } else if (command == QLatin1String("clock set again")) {
            w = settings(2);
            first = clockSet;
            second = clockSet;
            giveFirst = [w] { QTest::mouseClick(w->BitBtn2, Qt::LeftButton); };
            giveSecond = giveFirst;
        } else {
            w = settings(1);
            QVERIFY(readServed(w));
            first = head("0D0480");
            second = first;
            giveFirst = [w] { QTest::mouseClick(w->ReadFromQX7Btn, Qt::LeftButton); };
            giveSecond = giveFirst;
        }
        if (QTest::currentTestFailed())
            return;
        ConnectForm->TimeOutEdt->setValue(1500);
        m_emu->faults().delayMs = 300;
        QObject scope;
        qsizetype firstAt = -1;
        bool given = false;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (firstAt >= 0 || !first(f))
                return;
            firstAt = m_frames.size() - 1;   // the rig's own slot has appended it
            QTimer::singleShot(afterMs, &scope, [&] {
                if (afterMs < 300)   // the answer is still awaited
                    QVERIFY(ConnectForm->Link()->InTransaction());
                giveSecond();
                given = true;
            });
        });
        giveFirst();
        if (QTest::currentTestFailed())
            return;
        // Waits by the clock: every pass of a QTRY loop here runs a poll step with
        // its slow exchanges.
        QVERIFY2(ctk::waitUntil([&] { return given; }, qxt::scaled(5000)), "the first command's frame did not go out");
        const auto secondCame = [&] {
            for (qsizetype i = firstAt + 1; i < m_frames.size(); ++i)
                if (second(m_frames.at(i)))
                    return true;
            return false;
        };
        // The rest of the answer under way, the tick's display read and what the
        // second command waits for (the read after a mode write, the restart's pause).
        const int pauseMs = command == QLatin1String("service key after restart") ? 5000 : 0;
        const bool came = ctk::waitUntil(secondCame, pauseMs + qxt::scaled(3000));
        QStringList sent;
        for (qsizetype i = firstAt; i < m_frames.size(); ++i)
            sent << QString::fromLatin1(m_frames.at(i).mid(4, 4).toHex(' '));
        QVERIFY2(came, qPrintable(QStringLiteral("the second command's frame did not go out; from the first on: %1")
                               .arg(sent.join(QStringLiteral(" | ")))));
    }

    // Depth 3 with cyclic reading: after five reads four rows and four points each;
    // "Сохранить как..." writes the title, the header and the rows.
    void trend()
    {
        open();
        identified();
        TStatQX7M_Form *w = settings(0);
        QVERIFY(!w->PageControl1->isTabVisible(1));
        w->TrendActiveChk->click();
        QVERIFY(w->PageControl1->isTabVisible(1) && w->PageControl1->isTabVisible(2));
        w->TrendLengthEdt->setValue(3);
        m_frames.clear();
        w->RepeatBtn->click();
        QVERIFY(w->RepeatBtn->isChecked());
        // Formula 1-1 reads as 0, so every read asks for it first.
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(QByteArray::fromHex("100A00")).size() >= 6, qxt::scaled(15000));
        w->RepeatBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(w->Data().ReadTag == 0, qxt::scaled(5000));
        QCOMPARE(w->Trend().Count(), 4);
        QCOMPARE(w->GridView2->model()->rowCount(), 4);
        w->PageControl1->setCurrentIndex(2);
        for (int k : {0, 21, 83})
            QVERIFY(w->Series(k)->count() >= 1 && w->Series(k)->count() <= 4);
        QVERIFY(w->Series(2 * 21)->count() == 0);   // system 3 is absent

        QVERIFY(!w->SaveToFlieMnu->isEnabled());
        w->PageControl1->setCurrentIndex(1);
        QVERIFY(w->SaveToFlieMnu->isEnabled());
        const QString file = m_dir.filePath(QStringLiteral("trend.txt"));
        dlg::Responder r;
        r.expect(QStringLiteral("12345678.txt"), dlg::IDOK, file);
        w->SaveToFlieMnu->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = common::fromCp1251(f.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 1 + 1 + 4 + 1);   // title, header, rows, the end after the last CR LF
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Таблица ") + file + QStringLiteral(" сохранена ")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("Дата и время \tTC1_Q \tTC1_M1 ")));
        QCOMPARE(lines.at(1).count(QLatin1Char('\t')), 3 * 21);   // the active series
        QCOMPARE(lines.at(2).count(QLatin1Char('\t')), 3 * 21);
        QVERIFY(lines.at(6).isEmpty());
    }

    // A trend far longer than the plot is wide: the series get a few points a
    // column, the spike of one read among them while it is in the trend and gone
    // once it left it; a switched-off parameter's series stays empty.
    void deepTrendChart()
    {
        TStatQX7M_Form w;
        double clock = 1.7e12;
        w.TrendClock = [&clock] { return clock += 1000.0; };
        w.resize(1000, 700);
        w.show();
        for (int s = 0; s < 4; ++s) {
            w.Data().FormulaRead(s, quint8(0x01));
            w.FormulaShown(s);
        }
        w.ApplyParamStates();
        w.TrendActiveChk->click();
        w.TrendLengthEdt->setValue(3000);
        const auto read = [&w](int i) {
            auto &v = w.Data().FParamValue;
            for (int k = 0; k < int(v.size()); ++k)
                v[size_t(k)] = 10.0 * k + std::sin(0.05 * i);
            if (i == 1500)
                v[0] = 900.0;
            w.AddTrendPoint();
        };
        const auto hasSpike = [&w] {
            const QList<QPointF> p = w.Series(0)->points();
            return std::any_of(p.begin(), p.end(), [](const QPointF &q) { return q.y() == 900.0; });
        };
        w.PageControl1->setCurrentIndex(1);
        for (int i = 0; i <= 3000; ++i)
            read(i);
        w.PageControl1->setCurrentIndex(2);
        QApplication::processEvents();
        QCOMPARE(w.Trend().Count(), 3001);
        QVERIFY(w.Series(0)->count() > 10 && w.Series(0)->count() < 3001);
        QVERIFY(hasSpike());

        w.Data().ToggleParam(0, 1);
        w.ApplyParamStates();
        QCOMPARE(w.Series(1)->count(), 0);
        // The spike leaves the trend, partly while the table is shown.
        w.PageControl1->setCurrentIndex(1);
        for (int i = 3001; i < 4400; ++i)
            read(i);
        w.PageControl1->setCurrentIndex(2);
        QApplication::processEvents();
        QVERIFY(hasSpike());
        for (int i = 4400; i < 4600; ++i)
            read(i);
        QVERIFY(!hasSpike());
        QCOMPARE(w.Series(0)->points().first().x(), w.Trend().Time(0));
        QCOMPARE(w.Series(0)->points().last().x(), w.Trend().Time(w.Trend().Count() - 1));
        QCOMPARE(w.Series(1)->count(), 0);
        w.Data().ToggleParam(0, 1);
        w.ApplyParamStates();
        QVERIFY(w.Series(1)->count() > 0);
    }

    // At the window's size: the slice beside the chart holds every active series'
    // value (84 of them, scrolling), none over the chart; the state page's captions
    // are whole.
    void sliceAndStateReadable()
    {
        TStatQX7M_Form w;
        double clock = 1.7e12;
        w.TrendClock = [&clock] { return clock += 1000.0; };
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int s = 0; s < 4; ++s) {
            w.Data().FormulaRead(s, quint8(0x01));
            w.FormulaShown(s);
        }
        w.ApplyParamStates();
        w.TrendActiveChk->click();
        for (int i = 0; i < 3; ++i) {
            auto &v = w.Data().FParamValue;
            for (int k = 0; k < int(v.size()); ++k)
                v[size_t(k)] = 10.0 * k + i;
            w.AddTrendPoint();
        }
        w.PageControl1->setCurrentIndex(2);
        QApplication::processEvents();
        const QRect plot = w.PlotRect();
        QTest::mouseMove(w.Chart1->viewport(), QPoint(plot.left() + plot.width() / 2, plot.center().y()));
        QTRY_VERIFY(!w.SliceTime->text().isEmpty());
        QTRY_COMPARE(w.SliceList->count(), 84);
        for (int k = 0; k < 84; ++k) {
            const QString line = common::Format(QStringLiteral("%s %8.3f %s"),
                                                {w.Data().SeriesTitles[size_t(k)], double(w.FSliceValues[size_t(k)]),
                                                 w.Data().Unit(k)});
            QCOMPARE(w.SliceList->item(k)->text(), line);
        }
        QVERIFY(w.FSliceValues[83] >= 830.0f && w.FSliceValues[83] <= 832.0f);   // the series at the cursor
        QVERIFY(w.SliceList->viewport()->width() >= w.SliceList->sizeHintForColumn(0));
        w.SliceList->scrollToItem(w.SliceList->item(83));
        QVERIFY(w.SliceList->viewport()->rect().contains(w.SliceList->visualItemRect(w.SliceList->item(83))));
        QVERIFY(!w.SlicePanel->geometry().intersects(w.Chart1->geometry()));

        w.PageControl->setCurrentIndex(1);
        QApplication::processEvents();
        for (TMyCheckList *list : {w.WriteStateByte6, w.StateByte6, w.StateByte7})
            QVERIFY2(list->viewport()->width() >= list->sizeHintForColumn(0), qPrintable(list->objectName()));
    }
};

QTEST_MAIN(TestConsoleQX7MWindow)
#include "test_console_qx7m_window.moc"
