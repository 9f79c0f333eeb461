// The QX-7 settings window's calibration page: its menus and "Проливка", the table
// and the model kept in step through the commands, cells edited with the keyboard
// and the mouse, re-activation and reads, the graph's points and their drag, the
// calibration files, the write button's point count and the translation panel.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/ConsoleState.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/MyTable.h"
#include "tests/console/GridEditing.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QAction>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

// Drives the calibration page with no meter: each case gets a new TQX7_Form over a TFakeLinkPort
// and reaches the settings window, page, model and table through that form. Points mostly enter
// through the model and are pushed to the table. The case then types, clicks or calls a page
// handler directly, and reads both table and model back, since the two have to agree. The short
// accessors go through m_form, so they work only between init() and cleanup().
class TestConsoleQX7CalibrPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFakeLinkPort> m_link;
    // Built on the raw pointer of m_link, so it is declared after it: members are destroyed in
    // reverse order and the form goes before its link.
    std::unique_ptr<TQX7_Form> m_form;
    // One directory serves all cases, so init() empties it before each.
    QTemporaryDir m_dir;

    TStatQX7Form *w() { return m_form->SettingsForm(); }
    TQX7CalibrPage *page() { return w()->CalibrPage(); }
    TQX7Y *model() { return m_form->FModel(); }
    TMyTable *grid() { return w()->Calibr_Grid; }

    // The calibration table of (Gi, Ge) pairs, as the model shows it.
    void setTable(const QList<QPair<float, float>> &points)
    {
        // Sets the count first, then the slots, then shows them: writing Gi and Ge directly does
        // not by itself refresh the table. Slots count from 0 and table rows from 1, so
        // points.at(0) appears in row 1.
        model()->SetCountOfTable(int(points.size()));
        for (int i = 0; i < points.size(); ++i) {
            model()->Gi[size_t(i)] = points.at(i).first;
            model()->Ge[size_t(i)] = points.at(i).second;
        }
        model()->ShowTables();
    }
    QList<float> column(int col)
    {
        // Row 0 holds the headers, so the values start at row 1 and v.at(0) belongs to model slot
        // 0.
        QList<float> v;
        for (int r = 1; r < grid()->RowCount(); ++r)
            v << QX7Y::StrToFloatSafe(grid()->Cells(col, r));
        return v;
    }
    void showWindow()
    {
        // Needed by the cases that send real keys and clicks; the others call handlers directly
        // and leave the window hidden. A failed QVERIFY in a helper returns from the helper alone,
        // so the calling case goes on although it is already marked failed.
        w()->show();
        QVERIFY(QTest::qWaitForWindowExposed(w()));
    }
    QPoint cellCentre(int col, int row) { return ctk::cellCentre(grid(), col, row); }
    QLineEdit *editor() { return ctk::cellEditor(grid()); }
    QList<float> modelGi()
    {
        // Stops at the model's own count, so comparing the list checks the number of points as
        // well as their values.
        QList<float> v;
        for (int i = 0; i < model()->CountOfTable(); ++i)
            v << model()->Gi[size_t(i)];
        return v;
    }

private Q_SLOTS:
    void init()
    {
        // The static state is reset before the form is built, so that a case does not start with
        // what the previous one left. The separator is fixed because the cases write and read
        // numbers such as "1.5" whatever the system's locale.
        ConsoleState::Reset();
        StatQX7Frm::Reset();
        common::SetDecimalSeparator(QLatin1Char('.'));
        // tableAndModelInStep() expects exactly one file matching "*.da?". QDir's name filters
        // ignore case by default, so a leftover t.DAT would match too.
        for (const QString &f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
        m_link = std::make_unique<TFakeLinkPort>();
        m_form = std::make_unique<TQX7_Form>(m_link.get());
        // The panel comes from the form and the form needs the link, so the two can be joined only
        // once both exist.
        m_link->SetDevice(panel());
        m_link->SetNetAddrValue(0x12345678);
        // Keeps the page's backup files inside the temporary directory, where a case can list
        // them.
        page()->BackupFolder = m_dir.path();
        w()->SetPagesMode(false);
        w()->PageControl1->setCurrentIndex(TQX7SettingsView::pgGrade);
    }
    void cleanup()
    {
        m_form.reset();
        m_link.reset();
    }
    // Although it stands among the slots, Qt Test does not run it as a case: it runs only private
    // slots that return void and take no arguments.
    TQX7Panel *panel() { return m_form->Panel(); }

    void controls()
    {
        // Looked up as QObject because the list mixes widgets with menus and actions. The name is
        // also the failure message, so a missing one is identified at once.
        for (const char *name : {"PopupMenu1", "PopupMenu2", "SortMnu", "InsertCalibrPointMnu", "DeleteCalibrPointMnu",
                                 "ReverseTableMnu", "CopyRGridWClearMnu", "GraphMnu", "CorrectPointByGiMnu",
                                 "CorrectAllByGiMnu", "Correct2AllByGiMnu", "N11", "N6", "Ge1", "MenuItem1",
                                 "MenuItem2", "Panel3", "cbOutlay", "SpeedButton1", "OldGraphModeChk", "cbGraphMode",
                                 "Chart1", "TestPanel", "ceTestGi", "ceTestGv", "labPoint"})
            QVERIFY2(w()->findChild<QObject *>(QString::fromLatin1(name)), name);
        QCOMPARE(page()->cbGraphMode->currentText(), QStringLiteral(">= 0"));
        QVERIFY(page()->OldGraphModeChk->isChecked());
        QVERIFY(!page()->SortMnu->isVisible());
        QCOMPARE(page()->InsertCalibrPointMnu->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Ins")));
        QCOMPARE(page()->Series2->name(), QStringLiteral("Градуировочная Gi\\Ge"));
        QCOMPARE(page()->Series2->objectName(), QStringLiteral("Series2"));
        QCOMPARE(page()->Series1->objectName(), QStringLiteral("Series1"));
    }

    void flowTestMode()
    {
        QList<QAction *> items{page()->Correct2AllByGiMnu, page()->CorrectPointByGiMnu, page()->CorrectAllByGiMnu,
                               page()->ReverseTableMnu,    page()->CopyRGridWClearMnu,  page()->DeleteCalibrPointMnu,
                               page()->InsertCalibrPointMnu};
        // On comes first, so that the second pass proves that everything really goes back: width
        // 702 to 563, panel height 100 to 26.
        for (bool on : {true, false}) {
            // setChecked() does not emit clicked(), so the click handler is called by hand.
            page()->cbOutlay->setChecked(on);
            page()->cbOutlayClick();
            for (QAction *a : items)
                QCOMPARE(a->isVisible(), on);
            // The window is not shown in this case, and isVisible() would be false for each child;
            // isVisibleTo() asks whether it would be seen if the window were.
            QCOMPARE(w()->Result126_Memo->isVisibleTo(w()), on);
            QCOMPARE(w()->width(), on ? 702 : 563);
            QCOMPARE(page()->Panel3->height(), on ? 100 : 26);
        }
    }

    // A copied point stays in the table and in the model when the window is
    // activated again and when another page is read.
    void tableAndModelInStep()
    {
        // The address gives the backup file its name, checked at the end as 12345678.da0.
        model()->SetNetAddr(0x12345678);
        setTable({{0.0f, 0.0f}, {1.0f, 10.0f}, {2.0f, 20.0f}});
        w()->Result_Grid->SetCells(1, 1, QStringLiteral("1.5"));
        w()->Result_Grid->SetCells(2, 1, QStringLiteral("15"));
        page()->Result_GridSelectCell(1, 1);
        QCOMPARE(w()->OperationBox->itemText(2), QStringLiteral("Копируем в Точку 1"));
        // The result row (1.5, 15) is added, not written over a point: the count goes from 3 to 4
        // and Gi 1.5 lands between 1 and 2.
        page()->Ge1Click();
        QCOMPARE(column(1), (QList<float>{0, 1, 1.5f, 2}));
        QCOMPARE(w()->CountOfPointEdt->value(), 4);
        QCOMPARE(modelGi(), (QList<float>{0, 1, 1.5f, 2}));
        QCOMPARE(grid()->Cells(0, 4), QStringLiteral("Точка 4"));
        // From here on the point must survive two refreshes. Had it reached the table alone,
        // showing the model again would drop it.
        w()->UpdateShsColumns();   // as on activation
        model()->SetReadIndex(1);
        model()->SetIO_Ok(true);   // a state read ends
        QCOMPARE(column(1), (QList<float>{0, 1, 1.5f, 2}));
        QCOMPARE(QDir(m_dir.path()).entryList({"*.da?"}, QDir::Files), QStringList{"12345678.da0"});
    }

    // Gi, Ge and Shs are edited by typing, F2 or a double click: the model follows
    // every change of the editor's text, the table is sorted once Enter takes it.
    void editByHand_data()
    {
        QTest::addColumn<int>("how");   // 0 typing into the cell, 1 F2, 2 a double click
        QTest::addColumn<int>("col");
        QTest::newRow("Gi by typing") << 0 << 1;
        QTest::newRow("Ge by F2") << 1 << 2;
        QTest::newRow("Shs by a double click") << 2 << 3;
    }
    void editByHand()
    {
        QFETCH(int, how);
        QFETCH(int, col);
        // With shunting control on, column 3 is Shs and the deviation moves to column 4; with it
        // off, column 3 would take no editor.
        model()->SetSHS_Active(true);
        setTable({{1.0f, 10.0f}, {2.0f, 20.0f}, {3.0f, 30.0f}});
        showWindow();
        const QString before = grid()->Cells(col, 1);
        // Makes the cell current first, since typing and F2 act on the current cell.
        ctk::clickCell(grid(), col, 1);
        if (how == 0)
            QTest::keyClick(grid(), '2');
        else if (how == 1)
            QTest::keyClick(grid(), Qt::Key_F2);
        else
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(col, 1));
        QLineEdit *e = editor();
        QVERIFY(e);
        QCOMPARE(e->text(), how == 0 ? QStringLiteral("2") : before);   // a key starts it, F2 and the mouse keep the text
        // The old text is selected and replaced, so all three ways go on from the same "2".
        if (how != 0) {
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(e, '2');
        }
        // Reads slot 0, which is row 1 only until a sort moves the point; after a Gi edit it would
        // be a different point.
        const auto modelValue = [&] {
            const size_t i = 0;
            return col == 1 ? model()->Gi[i] : col == 2 ? model()->Ge[i] : model()->Shs[i];
        };
        QCOMPARE(modelValue(), 2.0f);
        QTest::keyClick(e, '5');
        QCOMPARE(modelValue(), 25.0f);
        QCOMPARE(grid()->Cells(col, 1), before);   // the cell takes it at Enter
        ctk::takeEdit(grid());
        if (col == 1) {
            // Gi 1 became 25, so its row goes from first to last and takes its Ge of 10 along.
            QCOMPARE(column(1), (QList<float>{2, 3, 25}));
            QCOMPARE(column(2), (QList<float>{20, 30, 10}));
            QCOMPARE(modelGi(), (QList<float>{2, 3, 25}));
            // At Ge 10 the line through the point (3, 30) gives Gi 1, so the deviation is (25 - 1)
            // / 1 * 100 = 2400 %.
            QCOMPARE(grid()->Cells(4, 3), QStringLiteral("2400.00"));   // mode A: 25 against 3 * 10 / 30
        } else {
            // The table is ordered by Gi, so a new Ge or Shs leaves the row first, even with Ge 25
            // above the next row's 20.
            QCOMPARE(column(col).at(0), 25.0f);
            QCOMPARE(modelValue(), 25.0f);
        }
    }

    // Esc gives the cell and the model their value back, a text that is no number
    // reads 0 while typed; labels, headers and the deviation column take no editor,
    // nor does the third column without shunting control (it is the deviation's).
    void editRules()
    {
        setTable({{1.0f, 10.0f}, {2.0f, 20.0f}});
        showWindow();
        ctk::clickCell(grid(), 1, 2);
        QTest::keyClick(grid(), '9');
        QCOMPARE(model()->Gi[1], 9.0f);
        // The text is now "9x", and the model follows it to 0 at once, before anything is
        // confirmed.
        QTest::keyClick(editor(), 'x');
        QCOMPARE(model()->Gi[1], 0.0f);
        QTest::keyClick(editor(), Qt::Key_Escape);
        // Waits, because a closed editor may be deleted only when the event loop runs.
        QTRY_VERIFY(!editor());
        QCOMPARE(model()->Gi[1], 2.0f);
        QCOMPARE(column(1), (QList<float>{1, 2}));
        for (bool shs : {false, true}) {
            model()->SetSHS_Active(shs);
            const int deviation = shs ? 4 : 3;
            QCOMPARE(grid()->ColCount(), deviation + 1);
            // These are (column, row) pairs: the deviation, a row label and a header.
            // setCurrentCell() takes the row first, hence the swap below.
            for (const QPoint cell : {QPoint(deviation, 1), QPoint(0, 1), QPoint(1, 0)}) {
                grid()->setCurrentCell(cell.y(), cell.x());
                QTest::keyClick(grid(), '7');
                QTest::keyClick(grid(), Qt::Key_F2);
                QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(cell.x(), cell.y()));
                QVERIFY2(!editor(), qPrintable(QStringLiteral("%1, %2").arg(cell.x()).arg(cell.y())));
            }
        }
    }

    // The graph follows Ge; dragging a point changes the Gi of its own row.
    void graphAndDrag()
    {
        setTable({{1.0f, 30.0f}, {2.0f, 10.0f}, {3.0f, 20.0f}});
        page()->GraphMnu->setChecked(true);
        page()->GraphMnuClick();
        QVERIFY(page()->Chart1->isVisibleTo(w()));
        QCOMPARE(page()->Series2->count(), 3);
        // The series runs by rising Ge while the table keeps its order. Ge 10, 20, 30 stand in
        // rows 2, 3, 1, and this list leads from a point's index back to its row.
        QCOMPARE(page()->CalibrPointRows, (QList<int>{2, 3, 1}));
        QCOMPARE(page()->Series2->at(0).x(), 10.0);
        const double y = page()->Series2->at(1).y();
        // Point 1 of the series is row 3 (Gi 3, Ge 20); 200 is the height at which the mouse goes
        // down.
        page()->Chart1ClickSeries(0, 1, 200);
        QVERIFY(page()->FDragging);
        page()->Chart1MouseMove(190);   // before the first tick: still
        QCOMPARE(page()->Series2->at(1).y(), y);
        // Called by hand in place of the running timer, so the case does not depend on real time.
        page()->Timer1Timer();
        page()->Chart1MouseMove(180);   // 10 px up after one tick: +0.1 %
        QVERIFY(qAbs(page()->Series2->at(1).y() - (y + 0.1)) < 1e-4);
        // A higher point means a lower Gi: 3 * (1 - 0.1 / 100) = 2.997. Rows 1 and 2 must not
        // change, which shows that the series index was not taken for a row.
        QVERIFY(qAbs(QX7Y::StrToFloatSafe(grid()->Cells(1, 3)) - 3.0f * float(1 - 0.1 / 100)) < 1e-5);
        QCOMPARE(column(1).at(0), 1.0f);
        QCOMPARE(column(1).at(1), 2.0f);
        page()->Chart1MouseUp();
        QVERIFY(!page()->FDragging);
        // Compared with the cell's text read back, so the rounding of the shown number does not
        // matter.
        QCOMPARE(model()->Gi[2], QX7Y::StrToFloatSafe(grid()->Cells(1, 3)));
        // the lowest-Ge point stays
        page()->Chart1ClickSeries(0, 0, 200);
        QVERIFY(!page()->FDragging);
        page()->Chart1MouseUp();
    }

    void filesAndShsHeader()
    {
        setTable({{0.001f, 0.0f}, {0.0025f, 1.5f}});
        const QString name = m_dir.filePath(QStringLiteral("t.DAT"));
        w()->SaveSettingsFile(TQX7SettingsView::pgGrade, name);
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte, line ends included; the file is opened without QIODevice::Text
        // so that "\r\n" is not converted. Points are numbered from 0 here, and Shs is absent
        // while shunting control is off.
        QCOMPARE(f.readAll(), QX7Calibr::FileTitle() + "\r\n N       Gi            Ge\r\n"
                                  "  0   1.000000e-03    0.000000e+00\r\n"
                                  "  1   2.500000e-03    1.500000e+00\r\n");
        // a file with Shs turns shunting control on and fills three columns
        QFile s(m_dir.filePath(QStringLiteral("s.DAT")));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write(QX7Calibr::FileTitle() + "\r\n N       Gi            Ge            Shs\r\n"
                                         "  0   3.000000e-03    2.000000e+00    5.000000e-01\r\n"
                                         "  1   1.000000e-03    1.000000e+00    2.500000e-01\r\n"
                                         "  2   2.000000e-03    3.000000e+00    7.500000e-01\r\n");
        // Closing flushes the buffered text to disk before the window opens the same file.
        s.close();
        w()->LoadSettingsFile(TQX7SettingsView::pgGrade, s.fileName());
        QVERIFY(model()->SHS_Active());
        // Label, Gi, Ge, Shs and deviation.
        QCOMPARE(grid()->ColCount(), 5);
        QCOMPARE(w()->CountOfPointEdt->value(), 3);
        // The file has Gi in the order 3, 1, 2 (thousandths). Sorting puts its rows in the order
        // 2, 3, 1, so Shs 0.5, 0.25, 0.75 becomes 0.25, 0.75, 0.5.
        QCOMPARE(column(1), (QList<float>{0.001f, 0.002f, 0.003f}));
        QCOMPARE(column(3), (QList<float>{0.25f, 0.75f, 0.5f}));   // each Shs with its point
        QCOMPARE(model()->Shs[2], 0.5f);
        QCOMPARE(model()->CountOfTable(), 3);
        // a failed write is reported
        dlg::Responder r;
        // The answer is queued before the save that raises the message. The folder "none" does not
        // exist and QFile does not create folders, so the file cannot be opened.
        r.expect(QStringLiteral("Ошибка записи файла"), dlg::mrOk);
        w()->SaveSettingsFile(TQX7SettingsView::pgGrade, m_dir.filePath(QStringLiteral("none/x.DAT")));
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    void writeButtonByPointCount_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("enabled");
        // Both limits and their nearest neighbours outside: 2 to 15 points can be written, 1 and
        // 16 cannot.
        QTest::newRow("1") << 1 << false;
        QTest::newRow("2") << 2 << true;
        QTest::newRow("15") << 15 << true;
        QTest::newRow("16") << 16 << false;
    }
    void writeButtonByPointCount()
    {
        QFETCH(int, points);
        QFETCH(bool, enabled);
        w()->SetPageFilled(TQX7SettingsView::pgGrade, true);   // as after a read
        w()->CountOfPointEdt->setValue(points);
        for (int r = 1; r <= points; ++r) {
            // Gi and Ge rise by 1 from row to row, so no case differs from another in anything but
            // its number of points.
            grid()->SetCells(1, r, QString::number(r));
            grid()->SetCells(2, r, QString::number(r));
        }
        w()->UpdateWriteButton();
        QCOMPARE(w()->SaveToQX7YBtn->isEnabled(), enabled);
        // a click all the same asks nothing and sends nothing for a count the meter refuses
        dlg::Responder r;
        if (enabled)
            r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrNo);
        // Calling the handler bypasses the disabled button, so it has to refuse the count itself.
        // With 2 or 15 points it asks and gets "no"; either way no operation starts.
        w()->SaveToQX7YBtnClick();
        QCOMPARE(panel()->Operation(), 0);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    void translation()
    {
        setTable({{0.0f, 0.0f}, {0.1f, 1.0f}, {0.3f, 3.0f}});
        w()->aTranslate->trigger();
        QVERIFY(page()->TestPanel->isVisibleTo(w()));
        page()->ceTestGi->setText(QStringLiteral("0.2"));
        // Interpolated between neighbours: Gi 0.2 lies halfway from 0.1 to 0.3, so Ge is halfway
        // from 1 to 3. The label names the lower point of the pair, counted from 0, unlike the
        // table's row labels.
        QCOMPARE(QX7Y::StrToFloatSafe(page()->ceTestGv->text()), 2.0f);
        QCOMPARE(page()->labPoint->text(), QStringLiteral("Точка 1"));
        page()->ceTestGv->setText(QStringLiteral("0.5"));
        // The fields work in both directions: Ge 0.5 is halfway from 0 to 1, so Gi is half of 0.1
        // and the lower point is 0.
        QCOMPARE(QX7Y::StrToFloatSafe(page()->ceTestGi->text()), 0.05f);
        QCOMPARE(page()->labPoint->text(), QStringLiteral("Точка 0"));
        // The same action closes the panel again.
        w()->aTranslate->trigger();
        QVERIFY(!page()->TestPanel->isVisibleTo(w()));
    }
};

// Creates the QApplication before the test object, as widgets need one. The .moc file is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestConsoleQX7CalibrPage)
#include "test_console_qx7_calibr_page.moc"
