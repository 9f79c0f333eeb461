// The test window (link test, flash test with its page map) against the emulated
// QX-7M over loopback TCP, and the terminal window on a pseudo-terminal; Escape in
// either while its work runs.
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/link/QX_7M_State.h"
#include "service/link/TermUnit_Term.h"
#include "service/link/forms/TermUnit.h"
#include "service/link/forms/TestLink.h"
#include "tests/common/TimeScale.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/MeterLink.h"
#include "tests/link/PtyPeer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <cstring>

using namespace linktest;

namespace {

// Colour of the page map's cell of page p (its middle).
QColor cell(const TForm5 &f, int p)
{
    const QImage img = f.pagePicture().toImage();
    // Cells are 6 by 4 pixels, 64 to a row. Page 65 is column 1, row 1, so its sample point is (9,
    // 6); the middle keeps clear of the grid lines.
    return img.pixelColor(p % 64 * 6 + 3, p / 64 * 4 + 2);
}

} // namespace

// Each test builds its own peer first and its window after it, so the window is destroyed while
// the peer still exists. Starting a link or flash test by its button blocks until that test ends,
// so anything done during a run is prepared beforehand as a timer or a signal handler.
class TestTestWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode, link settings and terminal state are globals, so they are put back before each
    // test and each data row.
    void init() { resetProgram(); }

    void linkTest()
    {
        MeterLink m;
        QVERIFY(m.rig.ok());
        m.rig.emulator->faults().onlyCommand = 0x02;
        // Three answers to command 0x02 are dropped. Out of 100 requests that makes 3 failures and
        // "3%" below, and the verdict is a failed test.
        m.rig.emulator->faults().dropCount = 3;
        TForm5 f;
        // Set before show(), which lays the window out for the mode: 0 gives the link test, 1 the
        // flash test.
        QX_7M::TestMode = 0;
        f.show();
        QCOMPARE(f.windowTitle(), QStringLiteral("Тест связи"));
        QCOMPARE(f.height(), 125);
        QVERIFY(f.Button1->isVisible() && !f.Button2->isVisible());
        QVERIFY(!f.StatusBar1->isVisible() && !f.SModeTest->isVisible() && !f.Image1->isVisible());
        QCOMPARE((QStringList{f.Label1->text(), f.Label2->text(), f.Label5->text()}),
                 (QStringList{"Всего", "Количество сбоев", "% сбоев"}));
        QCOMPARE(f.Label3->text(), QStringLiteral("0"));

        dlg::Responder r;
        r.expect(QStringLiteral("Тест не прошел!"));
        f.Button1->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f.Label3->text(), QStringLiteral("100"));
        QCOMPARE(f.Label4->text(), QStringLiteral("3"));
        QCOMPARE(f.Label6->text(), QStringLiteral("3%"));
        // The bar stops at 99 after the hundredth request and stays there; closing the window is
        // what sets it back to 0.
        QCOMPARE(f.ProgressBar1->value(), 99);
        QCOMPARE(f.Button1->text(), QStringLiteral("Пуск"));

        // "Стоп" while it runs (every answer late now): "Процесс прерван"
        m.rig.emulator->faults().dropCount = -1;
        r.expect(QStringLiteral("Процесс прерван"));
        // Armed before the click that starts the run, because that click returns only when the
        // test is over. The timer fires from inside the running test and presses the same button,
        // which by then reads "Стоп".
        QTimer::singleShot(120, f.Button1, [&] {
            QCOMPARE(f.Button1->text(), QStringLiteral("Стоп"));
            f.Button1->click();
        });
        f.Button1->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // With no answers each request waits out its time-out, so only a few can have been made
        // before the stop.
        QVERIFY(f.Label3->text().toInt() < 10);
        QCOMPARE(f.Button1->text(), QStringLiteral("Пуск"));
        f.close();
        QCOMPARE(f.ProgressBar1->value(), 0);
    }

    void flashTest()
    {
        MeterLink m; // type 5: 16 sectors, 4096 pages of 528 bytes
        QVERIFY(m.rig.ok());
        // Kept from before the test, to be compared at the end with what the interrupted test left
        // in the page.
        const QByteArray page2 = m.rig.emulator->device().flashPage(2);
        TForm5 f;
        QX_7M::TestMode = 1;
        f.show();
        QCOMPARE(f.windowTitle(), QStringLiteral("Тест Flash"));
        QCOMPARE(f.height(), 400);
        QVERIFY(!f.Button1->isVisible() && f.Button2->isVisible() && f.Button2->isEnabled());
        QCOMPARE((QStringList{f.Label1->text(), f.Label3->text(), f.Label2->text(), f.Label5->text(), f.Label6->text()}),
                 (QStringList{"Всего секторов", "16", "Сектор", "Всего страниц", "4096"}));
        QVERIFY(f.SModeTest->isVisible() && f.FullTest->isChecked() && f.StatusBar1->isVisible());
        QVERIFY(!f.Label7->isVisible() && !f.Label8->isVisible());
        // 64 columns of cells 6 wide and 4 high: the picture is 384 by 256
        QCOMPARE(f.Image1->size(), QSize(384, 256));
        QCOMPARE(cell(f, 0), QColor(Qt::white));
        // The corner pixel belongs to the blue grid, while the middle of the same cell is still
        // white for a page not yet tested.
        QCOMPARE(f.pagePicture().toImage().pixelColor(0, 0), QColor(Qt::blue));

        // the test overwrites the flash: it asks first
        dlg::Responder r;
        r.expect(QStringLiteral("Начать тест?"), dlg::IDNO);
        f.Button2->click();
        QCOMPARE(f.Button2->text(), QStringLiteral("Пуск"));
        QCOMPARE(m.rig.emulator->stats().framesReceived, 1); // TestStart only

        // a quick test stopped during page 2: that page is finished and restored
        f.QuickTest->setChecked(true);
        // The two messages come in this order within one click: the question at the start, the
        // interruption at the end.
        r.expect(QStringLiteral("Начать тест?"), dlg::IDYES).expect(QStringLiteral("Процесс прерван"));
        // Waits for the frame that touches page 2, then posts the press to the window's event loop
        // instead of pressing from inside the emulator's signal.
        QObject::connect(m.rig.emulator.get(), &emu::MeterEmulator::frameReceived, &f, [&](const QByteArray &fr) {
            if (quint8(fr[4]) == 0x08 && quint8(fr[5]) == 0x53 && fr[6] == 2)
                QTimer::singleShot(0, f.Button2, [&] {
                    // More than one frame may match. Once the test has stopped the button reads
                    // "Пуск", and another press would ask to start a new test.
                    if (f.Button2->text() == QStringLiteral("Стоп"))
                        f.Button2->click();
                });
        });
        f.Button2->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f.Button2->text(), QStringLiteral("Пуск"));
        QVERIFY(f.Button2->isEnabled());
        QVERIFY(f.FullTest->isEnabled() && f.QuickTest->isEnabled());
        QCOMPARE(f.ProgressBar1->value(), 0);
        QVERIFY(f.StatusPanels[0]->text().isEmpty() && f.StatusPanels[1]->text().isEmpty());
        // Pages 0 to 2 lie in the first sector, and sectors are shown counting from 1.
        QCOMPARE(f.Label4->text(), QStringLiteral("1"));
        // Page 2 is marked as done although the stop came during it, and page 3 was never begun.
        for (int p : {0, 1, 2})
            QCOMPARE(cell(f, p), QColor(Qt::blue));
        QCOMPARE(cell(f, 3), QColor(Qt::white));
        QVERIFY(m.rig.emulator->device().flashPage(2) == page2);
    }

    void flashTestRefused_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown chip") << 7 << "Тип микросхемы Flash (7) не поддерживается: тест не выполняется.";
        // Type -1 stands for a meter that doesn't answer: the test then drops every answer, so the
        // number itself never reaches the window.
        QTest::newRow("no answer") << -1 << "Сбой при чтении станицы Flash";
    }
    void flashTestRefused()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        emu::Options o;
        o.flashType = type;
        MeterLink m(o);
        if (type < 0)
            m.rig.emulator->faults().dropCount = -1;
        // Set up before show(), since the flash type is asked for and refused while the window
        // opens.
        dlg::Responder r;
        r.expect(message);
        TForm5 f;
        QX_7M::TestMode = 1;
        f.show();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QVERIFY(!f.Button2->isEnabled());
        QVERIFY(!f.SModeTest->isVisible());
        // The handler is called directly because click() does nothing on a disabled button; the
        // handler must refuse by itself too.
        f.Button2Click(); // nothing starts, nothing is asked
        QCOMPARE(r.shown().size(), 1);
    }

    // Escape on the focused "Стоп" while the link test runs: the test goes on to its
    // hundredth request and its verdict, and the window stays.
    void escapeDuringTheLinkTest()
    {
        MeterLink m;
        QVERIFY(m.rig.ok());
        TForm5 f;
        QX_7M::TestMode = 0;
        f.show();
        f.activateWindow();
        // QApplication::focusWidget() is null until the window is active, and the Escape below is
        // sent to it.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        int frames = 0;
        bool pressed = false, running = false;
        QObject::connect(m.rig.emulator.get(), &emu::MeterEmulator::frameReceived, &f, [&](const QByteArray &) {
            // The tenth of a hundred requests is well inside the run. The key press is posted to
            // the window, so it arrives as the running test processes events.
            if (++frames == 10)
                QTimer::singleShot(0, &f, [&] {
                    // The state is stored and checked after the run, since a failing check inside
                    // the lambda would leave only the lambda.
                    running = f.Button1->text() == QStringLiteral("Стоп");
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                    pressed = true;
                });
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Тест прошел успешно."));
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QVERIFY(pressed && running);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f.Label3->text(), QStringLiteral("100"));
        QCOMPARE(f.Label6->text(), QStringLiteral("0%"));
        QVERIFY(f.isVisible());
    }

    // ---- terminal ----

    void terminal()
    {
        PtyPeer peer;
        QVERIFY(peer.ok());
        // The peer's settings file leads the terminal to the pseudo-terminal; it is named before
        // the window opens a port.
        Connection::SetSettingsFile(peer.settingsFile());
        TermUnit::Reset();
        TForm7 f;
        QCOMPARE(f.windowTitle(), QStringLiteral("Терминальный режим"));
        QCOMPARE(f.ComboBox1->count(), 60);
        QCOMPARE(f.ComboBox1->itemText(59), QStringLiteral("COM60"));
        QVERIFY(f.RadioButton1->isChecked());
        f.show();

        dlg::Responder r;
        // no port chosen yet
        r.expect(QStringLiteral("Не выбран порт!"));
        f.Button1->click();
        f.ComboBox1->setCurrentIndex(6);
        // Called by hand after the choice made in code; escapeInTheTerminal() picks the port with
        // the mouse and needs no such call.
        f.ComboBox1Change();

        f.RadioButton2->setChecked(true);
        // Hex input takes either case and a single digit: "3" is sent as 03. No CR is added in
        // this mode, or the "AT" read further down would start with it.
        f.Edit1->setText(QStringLiteral("0a FF 3"));
        f.Button1->click();
        QCOMPARE(peer.read(3).toHex(), QByteArray("0aff03"));
        QCOMPARE(f.Button1->text(), QStringLiteral("Стоп"));
        QVERIFY(!f.Button3->isEnabled());
        QByteArray answer;
        // Gives the bytes 200 to 234, all above 127, so a byte shown as a signed number would be
        // noticed.
        for (int i = 0; i < 35; ++i)
            answer.append(char(200 + i % 50));
        QVERIFY(peer.write(answer));
        QTRY_COMPARE_WITH_TIMEOUT(f.ListBox1->count(), 2, qxt::scaled(3000));
        QString first, second;
        // A line of the list holds 31 bytes in decimal, each followed by a space; the remaining 4
        // go to the second line.
        for (int i = 0; i < 35; ++i)
            (i <= 30 ? first : second) += QString::number(quint8(answer[i])) + QLatin1Char(' ');
        QCOMPARE(f.ListBox1->item(0)->text(), first);
        QCOMPARE(f.ListBox1->item(1)->text(), second);
        f.Button1->click();
        QCOMPARE(f.Button1->text(), QStringLiteral("Пуск"));
        QVERIFY(f.Button3->isEnabled() && !TermUnit::TermActive);

        // Enter sends as "Пуск" does, and stops as "Стоп" does
        f.RadioButton1->setChecked(true);
        f.Edit1->setText(QStringLiteral("AT"));
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        // In text mode a CR is added to what was typed.
        QCOMPARE(peer.read(3), QByteArray("AT\r"));
        QVERIFY(TermUnit::TermActive);
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        QVERIFY(!TermUnit::TermActive);
        QCOMPARE(f.Button1->text(), QStringLiteral("Пуск"));
        QVERIFY(f.Button3->isEnabled());

        f.Button2->click();
        QCOMPARE(f.ListBox1->count(), 0);

        // lines that are none, or longer than a frame
        f.RadioButton2->setChecked(true);
        // "1FF" doesn't fit in one byte, and the second line is 75 valid bytes, more than a frame
        // takes.
        for (const QString &bad : {QStringLiteral("1FF"), QStringLiteral("00 ").repeated(75)}) {
            r.expect(QStringLiteral("Некорректные данные!"));
            f.Edit1->setText(bad);
            f.Button1->click();
            QCOMPARE(f.Button1->text(), QStringLiteral("Пуск"));
        }
        // Neither line was sent, not even its valid beginning.
        QVERIFY(peer.readAll().isEmpty());

        // the modem: "+++", "Отключен", "ATH" and CR
        QByteArray beforeMessage;
        // The handler reads the port while the message is up, which proves that "+++" goes out
        // before it; "ATH" is read after the message is closed.
        r.expect(QStringLiteral("Отключен")).onShow([&](const dlg::Shown &s) {
            if (s.text == QStringLiteral("Отключен"))
                beforeMessage = peer.read(3);
        });
        f.Button3->click();
        QCOMPARE(beforeMessage, QByteArray("+++"));
        QCOMPARE(peer.read(4), QByteArray("ATH\r"));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // All messages other than "Отключен" must carry the caption "Сообщение".
        for (const dlg::Shown &s : r.shown())
            if (s.text != QStringLiteral("Отключен"))
                QCOMPARE(s.caption, QStringLiteral("Сообщение"));
        Connection::SetSettingsFile(QString());
    }

    // Escape in the input line while a line's answers are shown: the window stays and
    // shows what comes after; its close box stops the line.
    void escapeInTheTerminal()
    {
        PtyPeer peer;
        QVERIFY(peer.ok());
        Connection::SetSettingsFile(peer.settingsFile());
        TermUnit::Reset();
        TForm7 f;
        f.show();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.ComboBox1->showPopup();
        QAbstractItemView *ports = f.ComboBox1->view();
        // The popup's rows can be hit with the mouse only once it is on screen; row 6 is COM7, as
        // the list starts at COM1.
        QTRY_VERIFY(ports->isVisible());
        QTest::mouseClick(ports->viewport(), Qt::LeftButton, {}, ports->visualRect(ports->model()->index(6, 0)).center());
        QCOMPARE(f.ComboBox1->currentText(), QStringLiteral("COM7"));
        f.Edit1->setFocus();
        QTest::keyClicks(f.Edit1, QStringLiteral("AT"));
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        QCOMPARE(peer.read(3), QByteArray("AT\r"));
        QVERIFY(TermUnit::TermActive);

        QTest::keyClick(f.Edit1, Qt::Key_Escape);
        QVERIFY(f.isVisible());
        QVERIFY(TermUnit::TermActive);
        QCOMPARE(f.Button1->text(), QStringLiteral("Стоп"));
        // Sent after Escape, so its arrival in the list shows that the line is still being
        // listened to.
        QVERIFY(peer.write("OK"));
        // Joins the items, because the two letters may arrive separately and needn't share one
        // item. The wait below calls it again until the text is complete.
        const auto shown = [&f] {
            QString all;
            for (int i = 0; i < f.ListBox1->count(); ++i)
                all += f.ListBox1->item(i)->text();
            return all;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("OK"), qxt::scaled(3000));
        f.close();
        QVERIFY(!TermUnit::TermActive);
        Connection::SetSettingsFile(QString());
    }
};

QTEST_MAIN(TestTestWindows)
#include "test_test_windows.moc"
