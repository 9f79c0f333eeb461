// The report window's frame and its housekeeping: the controls with their names and
// texts, opening with and without the database file, "Открыть файл" with the file
// dialog, the busy panel and "Прервать", the load-mode panel with its four buttons,
// closing the window while it waits or imports, the meter list with "Удалить", and
// the main window's "Отчёты".
#include "common/forms/Dialogs.h"
#include "service/link/Prot_.h"
#include "service/reports/forms/Report_.h"
#include "ReportWindowFixture.h" // tests/reports/forms
#include "tests/common/TimeScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <sqlite3.h>

#include <functional>

using namespace reptest;

// Drives the report window through its widgets and checks three things afterwards: the controls,
// the database tables, and the process-wide state such as Report_::LoadMode. Opening a file or
// starting the window blocks until it is finished, so whatever has to happen in between is queued
// beforehand, as a single-shot timer or as a Watch. A Watch runs its lambda repeatedly until that
// returns true, and done() then tells that it did.
class TestReportWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The separator and the Prot_
    // state belong to the process, and importing a file changes Prot_::DevAddr, so without the
    // reset one test's meter would carry over into the next.
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        Prot_::Reset();
    }

    // Controls are looked up by object name, so renaming one in the form fails here even when the
    // window looks the same. The tests below reach some buttons by these same names.
    void controls()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        QCOMPARE(w->objectName(), QStringLiteral("Report"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Отчёт"));
        const QList<QPair<const char *, QString>> texts = {
            {"Button2", QStringLiteral("...")},
            {"Button10", QStringLiteral("Удалить")},
            {"HReport", QStringLiteral("Почасовой отчёт")},
            {"DReport", QStringLiteral("Посуточный отчёт")},
            {"Session", QStringLiteral("Посменный отчёт")},
            {"Events_", QStringLiteral("События")},
            {"Button9", QStringLiteral("Открыть файл")},
            {"Button6", QStringLiteral("Отчёт")},
            {"Button3", QStringLiteral("Параметры отчёта")},
            {"Button7", QStringLiteral("График")},
            {"Button4", QStringLiteral("Параметры графика")},
            {"Button14", QStringLiteral("Экспорт в Excel")},
            {"Button8", QStringLiteral("Выход")},
            {"Button1", QStringLiteral("Запись")},
            {"Button5", QStringLiteral("Отмена")},
            {"Button12", QStringLiteral("Запись")},
            {"Button13", QStringLiteral("Отмена")},
            {"Button11", QStringLiteral("Прервать")},
            {"Button17", QStringLiteral("Удалить и создать новый")},
            {"Button15", QStringLiteral("Пополнить архив отсутствующими записями (длительный процесс)")},
            {"Button16", QStringLiteral("Пополнить архив более поздними записями")},
            {"Button18", QStringLiteral("Отмена")},
        };
        for (const auto &[name, text] : texts) {
            auto *b = w->findChild<QPushButton *>(QLatin1String(name));
            // The name is passed as the failure message, because inside a loop the line number
            // alone would not tell which control was not found.
            QVERIFY2(b, name);
            QCOMPARE(b->text(), text);
        }
        const QList<QPair<const char *, QString>> labels = {
            {"Label49", QStringLiteral("Идёт обработка. Ждите...")},
            {"Label1", QStringLiteral("Тепловая система №:")},
            {"Label2", QStringLiteral("Абонент:")},
            {"Label3", QStringLiteral("Параметры отчёта:")},
            {"Label10", QStringLiteral("Выбор графиков")},
            {"TimeCaption_", QStringLiteral("Время")},
            {"SessionLabel", QStringLiteral("Смена:")},
            {"HBegCaption", QStringLiteral("Начало:")},
            {"HEndCaption", QStringLiteral("Окончание:")},
        };
        for (const auto &[name, text] : labels) {
            auto *l = w->findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(l, name);
            QCOMPARE(l->text(), text);
        }
        QCOMPARE(w->SessionEdit->text(), QStringLiteral("1"));
        QCOMPARE(w->TypePr->count(), 2);
        QCOMPARE(w->TypePr->itemText(0), QStringLiteral("Теплосчётчик"));
        QCOMPARE(w->TypePr->itemText(1), QStringLiteral("Счётчик-расходомер"));
        QVERIFY(w->NPr->isReadOnly());
        QCOMPARE(w->Timer1->objectName(), QStringLiteral("Timer1"));
        QCOMPARE(w->Timer1->interval(), 50);
        QVERIFY(!w->Timer1->isActive());

        // every named control of the meter rows and panels is there
        QStringList names = {QStringLiteral("NPr"), QStringLiteral("TypePr"), QStringLiteral("Vers"),
                             QStringLiteral("DtRead"), QStringLiteral("DtBeg"), QStringLiteral("DtEnd"),
                             QStringLiteral("Organization"), QStringLiteral("ListBox1"), QStringLiteral("List"),
                             QStringLiteral("Hour_report"), QStringLiteral("NArch"), QStringLiteral("HBeg"),
                             QStringLiteral("HEnd"), QStringLiteral("TBeg"), QStringLiteral("TEnd"),
                             QStringLiteral("TSys_"), QStringLiteral("FormulSys_"), QStringLiteral("AbonSys_"),
                             QStringLiteral("ParamPanel"), QStringLiteral("Label9"), QStringLiteral("Form"),
                             QStringLiteral("GraphPanel"), QStringLiteral("WCreate"), QStringLiteral("Image1"),
                             QStringLiteral("W_Current"), QStringLiteral("WProgress"), QStringLiteral("SelectLoadMode"),
                             QStringLiteral("SelectText"), QStringLiteral("StatusBar1")};
        // Builds the names of the four numbered sets. For k = 2 this gives Formul2, Abonent2,
        // D1_2_L, Gmax_2, Graph2 and so on. The first subscriber field breaks the pattern: it is
        // plain Abonent, without a digit.
        for (int k = 1; k <= 4; ++k) {
            const QString n = QString::number(k);
            names << QStringLiteral("Formul") + n << (k == 1 ? QStringLiteral("Abonent") : QStringLiteral("Abonent") + n)
                  << QStringLiteral("D1_%1_L").arg(k) << QStringLiteral("D1_%1").arg(k)
                  << QStringLiteral("G1maxmin_%1_L").arg(k) << QStringLiteral("Gmax_%1").arg(k)
                  << QStringLiteral("Gmin_%1").arg(k) << QStringLiteral("D2_%1_L").arg(k) << QStringLiteral("D2_%1").arg(k)
                  << QStringLiteral("G2maxmin_%1_L").arg(k) << QStringLiteral("G2max_%1").arg(k)
                  << QStringLiteral("G2min_%1").arg(k) << QStringLiteral("Graph") + n;
            // These 19 prefixes take the set number at the end, so t1_g becomes t1_g1 to t1_g4,
            // which makes 19 * 4 = 76 names.
            for (const char *p : {"Q_g", "M1_g", "M2_g", "M3_g", "M1_M2_g", "M2_M1_g", "V1_g", "V2_g", "V1_V2_g",
                                  "V2_V1_g", "t1_g", "t2_g", "t1_t2_g", "t3_g", "t4_g", "tatm_g", "P1_g", "P2_g", "P3_g"})
                names << QLatin1String(p) + n;
        }
        // The same 19 quantities without a set number. Object names are compared with letter case,
        // and the spelling does differ here: Tatm_ in this list, tatm_g in the numbered one.
        for (const char *p : {"Q_", "M1_", "M2_", "M3_", "M1_M2_", "M2_M1_", "V1_", "V2_", "V1_V2_", "V2_V1_", "t1_",
                              "t2_", "t1_t2_", "t3_", "t4_", "Tatm_", "P1_", "P2_", "P3_"})
            names << QLatin1String(p);
        for (const QString &n : names)
            QVERIFY2(w->findChild<QWidget *>(n), qPrintable(n));
        // The loop above proves that the listed names exist; this total of 95 also catches a check
        // box that was added without being listed.
        QCOMPARE(w->findChildren<QCheckBox *>().size(), 19 + 76);

        // hidden at start
        for (QWidget *x : std::initializer_list<QWidget *>{w->ListBox1, w->Button10, w->List, w->Hour_report, w->ParamPanel,
                                                          w->GraphPanel, w->WCreate, w->SelectLoadMode})
            QVERIFY2(!x->isVisible(), qPrintable(x->objectName()));
        // The report buttons stay disabled until a meter is chosen; meterListOfADatabaseThatFails
        // checks that choosing one enables HReport.
        for (QWidget *x : std::initializer_list<QWidget *>{w->HReport, w->DReport, w->Session, w->Events_})
            QVERIFY(!x->isEnabled());
    }

    // If StartReport went on to show the window here, the call would not return, since nothing in
    // this test closes it. Reaching the checks after the call is therefore part of the result.
    void startWithoutDatabaseFile()
    {
        Base b;
        // BasePath is a prefix that ends in a slash. The directory named here is not created by
        // the test, so no ArchQX.db can be found under it.
        Report_::BasePath = b.dir.path() + QStringLiteral("/nothing/");
        TDM_ dm;
        TReport w(nullptr, &dm);
        dlg::Responder r;
        r.expect(QStringLiteral("Отсутствует файл ArchQX.db"));
        w.StartReport(); // returns at once: no modal window
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.shown().value(0).kind, dlg::Shown::Message);
        QVERIFY(!w.isVisible());
        QVERIFY(!dm.IsOpen());
    }

    void startShowsModallyAndClosesTheConnection()
    {
        Base b;
        Report_::BasePath = b.dir.path() + QLatin1Char('/');
        TDM_ dm;
        TReport w(nullptr, &dm);
        bool openWhileShown = false;
        // Has to be queued before StartReport, which blocks in the modal loop; the timer fires
        // inside that loop. The state is recorded there because it is gone once the call returns,
        // and without the close() the call would not return.
        QTimer::singleShot(0, &w, [&] {
            openWhileShown = w.isVisible() && w.isModal() && dm.IsOpen();
            w.close();
        });
        w.StartReport();
        QVERIFY(openWhileShown);
        QVERIFY(!dm.IsOpen());
        QVERIFY(!w.isVisible());
    }

    // "Открыть файл": the tables, the busy panel while it runs, the meter chosen after.
    void importThroughTheWindow()
    {
        Base b;
        Window win(b);
        QVERIFY(win.ok);
        TReport *w = win.w;
        // The two flags work as a pair. listLocked starts true and one sighting of an enabled
        // control turns it false for good; busySeen proves that there was a sighting, since
        // otherwise listLocked would pass without having been tested.
        bool busySeen = false, listLocked = true;
        QString step;
        Watch watch([&] {
            if (w->WCreate->isVisible()) {
                busySeen = true;
                listLocked = listLocked && !w->Button2->isEnabled() && !w->ListBox1->isEnabled();
                // Keeps the last text that was not empty, because the label is cleared when the
                // panel stops. The check after the import can then accept whichever step was seen
                // last.
                if (!w->W_Current->text().isEmpty())
                    step = w->W_Current->text();
            }
            // Returning false keeps the watch running for the whole import, so the locking is
            // sampled throughout and not just once.
            return false;
        });
        emu::Device d(options());
        win.open(bigFile());
        QVERIFY(busySeen);
        QVERIFY(listLocked);
        QVERIFY2(step.endsWith(QStringLiteral(" часовой")) || step.endsWith(QStringLiteral(" суточный")) ||
                     step.startsWith(QStringLiteral("События")),
                 qPrintable(step));
        QVERIFY(!w->WCreate->isVisible());
        QVERIFY(w->Button9->isEnabled());
        QVERIFY(w->Button2->isEnabled());
        QVERIFY(!w->Busy());
        QCOMPARE(w->NPr->text(), QStringLiteral("345678"));
        // the main window's commands now address the stored meter number
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray("\x78\x56\x34\x12", 4));
        // Twelve tables after one import. The 6 and the 1 agree with the six hourly and daily
        // tables and the one events table that deleteMeter expects to go with a meter.
        QCOMPARE(win.dm.TableNames().size(), 5 + 6 + 1);
    }

    // An import while another program holds a write lock on the database: the box
    // names the cause, the meter and the table the import was at, never a statement;
    // nothing is stored, and once the lock is gone the same file goes in.
    void importIntoALockedDatabase()
    {
        Base b;
        Window win(b);
        QVERIFY(win.ok);
        emu::Device d(options());
        // A second connection, opened directly through SQLite, plays the other program. The lock
        // has to come from another connection, because a connection does not block itself.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(win.dm.FileName()).constData(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. Other
        // connections can still read, so the import gets as far as its first write and is refused
        // there.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QList<dlg::Shown> shown =
            win.open(golden(d), QStringLiteral("345678.qx7"),
                     {QStringLiteral("База данных занята другой программой: архив прибора №345678 не загружен (таблица Config)")});
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // The first entry is the file dialog and the second is the message box, which is why the
        // box is read at index 1 here and in the tests below.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].caption, QStringLiteral("Ошибка"));
        QVERIFY(win.w->NPr->text().isEmpty());
        QVERIFY(win.w->Button9->isEnabled());
        // Not even an empty table may remain, so a refused import leaves the database as it found
        // it.
        QVERIFY(win.dm.TableNames().isEmpty());
        // The same bytes go in once the lock is released, which shows that the refusal came from
        // the lock and that the window recovered from it.
        win.open(golden(d));
        QCOMPARE(win.w->NPr->text(), QStringLiteral("345678"));
    }

    void loadModePanel_data()
    {
        QTest::addColumn<QString>("button");
        // The numbers are the values of Report_::LoadMode that the buttons leave behind. 4 stands
        // for cancelling, and closeWhileAskingCancels expects the same value from closing the
        // window.
        QTest::addColumn<int>("mode");
        QTest::newRow("Удалить и создать новый") << "Button17" << 1;
        QTest::newRow("Пополнить отсутствующими") << "Button15" << 2;
        QTest::newRow("Пополнить более поздними") << "Button16" << 3;
        QTest::newRow("Отмена") << "Button18" << 4;
    }
    void loadModePanel()
    {
        QFETCH(QString, button);
        QFETCH(int, mode);
        Base b;
        Window win(b);
        emu::Device d(options());
        emu::ArchiveFileEdit older(golden(d));
        // The first import goes in five records short of the whole file, so that the two modes
        // that add to the archive have something to add when the whole file follows.
        older.dropNewest(0, 5);
        win.open(older.bytes());
        // the meter's Config row stands in for the tables: a cancel leaves everything
        const QStringList before = b.dump();
        QString shownText;
        bool othersLocked = true;
        Watch watch([&] {
            // The second import stops at the panel and waits for an answer. Until the panel is up
            // the lambda asks to be called again; then it reads the state, presses the button of
            // this data row and ends the watch.
            if (!win.w->SelectLoadMode->isVisible())
                return false;
            shownText = win.w->SelectText->text();
            othersLocked = !win.w->Button2->isEnabled() && !win.w->HReport->isEnabled();
            win.w->findChild<QPushButton *>(button)->click();
            return true;
        });
        win.open(golden(d));
        // shownText and othersLocked mean something only if the lambda got as far as the panel.
        // othersLocked starts true and would otherwise pass untouched.
        QVERIFY(watch.done());
        QCOMPARE(shownText, QStringLiteral("В базе данных имеется архив прибора №345678"));
        QVERIFY(othersLocked);
        QVERIFY(!win.w->SelectLoadMode->isVisible());
        QCOMPARE(Report_::LoadMode, mode);
        // A cancel must leave the dump identical and no meter chosen, even though the meter is
        // already stored.
        if (mode == 4) {
            QCOMPARE(b.dump(), before);
            QVERIFY(win.w->NPr->text().isEmpty());
        } else {
            // The three other modes have to meet at the same result: 48 + 13 + 2 = 63 rows,
            // whether the table was rebuilt or added to.
            QCOMPARE(win.w->NPr->text(), QStringLiteral("345678"));
            // every mode ends with the whole file's rows: 48 records, the gap rows for 1:00 to
            // 13:00 before the first (14:00) and the two days' 24:00
            QCOMPARE(b.rows(table(0, 0)).size(), 63);
        }
    }

    // Closing while the panel waits counts as "Отмена"; the window closes afterwards.
    void closeWhileAskingCancels()
    {
        Base b;
        Window win(b);
        emu::Device d(options());
        win.open(golden(d));
        // Counted after the first import, before the second one asks. The final check compares
        // against it to show that the cancelled import neither added nor removed hourly rows.
        const int hourly = int(b.rows(table(0, 0)).size());
        Watch watch([&] {
            if (!win.w->SelectLoadMode->isVisible())
                return false;
            // close() is called while the import is still waiting for its answer further up the
            // stack, so the window can go only after that call has unwound.
            win.w->close();
            return true;
        });
        win.open(golden(d));
        QVERIFY(watch.done());
        QCOMPARE(Report_::LoadMode, 4);
        QVERIFY(!win.w->isVisible());
        QVERIFY(!win.dm.IsOpen());
        // The window's own connection is closed by now, so the rows are read through the fixture.
        QCOMPARE(b.rows(table(0, 0)).size(), hourly);
    }

    // Closing during an import stops it and closes once the walk has ended.
    void closeWhileImportingAborts()
    {
        Base b;
        Window win(b);
        bool stillOpen = false;
        Watch watch([&] {
            // Waits for the first hourly step, so the close arrives while the archive is being
            // walked and not while the file is still being chosen.
            if (!win.w->WCreate->isVisible() || win.w->W_Current->text() != QStringLiteral("1 часовой"))
                return false;
            win.w->close();
            // Sampled directly after close(): the window and its connection must still be there,
            // because the import below on the stack is using them. The checks after win.open then
            // see both gone.
            stillOpen = win.w->isVisible() && win.dm.IsOpen();
            return true;
        });
        win.open(bigFile(), QStringLiteral("345678.qx7"), {QStringLiteral("неполный")});
        QVERIFY(watch.done());
        QVERIFY(stillOpen);
        QVERIFY(Report_::OperationAborted);
        QVERIFY(!win.w->isVisible());
        QVERIFY(!win.dm.IsOpen());
        QVERIFY(win.w->NPr->text().isEmpty());
    }

    // "Прервать" during an import: the import stops, the meter is not chosen, and the
    // closing message says that the rows written so far are not the whole archive.
    void abortButton()
    {
        Base b;
        Window win(b);
        bool pressed = false;
        Watch watch([&] {
            if (win.w->WCreate->isVisible() && win.w->W_Current->text() == QStringLiteral("1 часовой")) {
                win.w->Button11->click();
                pressed = true;
                return true;
            }
            return false;
        });
        const QList<dlg::Shown> shown = win.open(bigFile(), QStringLiteral("345678.qx7"), {QStringLiteral("неполный")});
        QVERIFY(pressed);
        QCOMPARE(shown.size(), 2);
        // An abort that the user asked for is reported as a message, whereas the refused imports
        // use the error caption.
        QCOMPARE(shown[1].caption, QStringLiteral("Сообщение"));
        QCOMPARE(shown[1].text,
                 QStringLiteral("Загрузка прервана. Архив прибора №345678 в базе данных неполный: загрузите файл ещё раз."));
        // what the walk wrote stays, as the meter's Config row
        QVERIFY(!b.rows(table(0, 0)).isEmpty());
        // Rows and the Config row both stay after an abort, unlike after a locked database or a
        // damaged file. The meter is therefore in the list, and loading the file again is what
        // completes it.
        QVERIFY(!b.config(QStringLiteral("model")).isNull());
        QVERIFY(Report_::OperationAborted);
        QVERIFY(win.w->NPr->text().isEmpty());
        QVERIFY(!win.w->WCreate->isVisible());
        QVERIFY(!win.w->Timer1->isActive());
        // The animation exists only while the panel is busy: busyPanelTimer sees it set after
        // StartProgress, and it must be null again once the panel has stopped.
        QVERIFY(win.w->WaitAnimIntf == nullptr);
        QVERIFY(win.w->Button9->isEnabled());
    }

    // The busy panel's timer hides it at its next tick after "Прервать", before the
    // operation has looked at the flag; meanwhile it animates and shows the progress.
    void busyPanelTimer()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        // Starts the panel without an operation behind it, so what follows is the work of the
        // timer alone.
        w->StartProgress();
        QVERIFY(w->WCreate->isVisible());
        QVERIFY(w->Timer1->isActive());
        QVERIFY(w->WaitAnimIntf);
        // abortButton has already pressed the same button in this process. A flag left standing
        // would end the next operation as soon as it began.
        QVERIFY(!GraphArch::AbortRequested);
        // Set by hand in place of a running operation. The timer's tick copies it to the progress
        // bar, and the waiting macro below runs the event loop so that ticks can arrive.
        GraphArch::ProgressPercent = 37;
        QTRY_COMPARE_WITH_TIMEOUT(w->WProgress->value(), 37, qxt::scaled(1000));
        QVERIFY(!w->Image1->pixmap().isNull());
        QElapsedTimer t;
        t.start();
        w->Button11->click();
        // The click raises the flag at once, while hiding the panel is left to the next tick,
        // hence the wait that follows.
        QVERIFY(GraphArch::AbortRequested);
        QTRY_VERIFY_WITH_TIMEOUT(!w->WCreate->isVisible(), qxt::scaled(1000));
        // With a 50 ms interval the limit of 400 ms, before scaling, leaves room for about eight
        // ticks. That tolerates a slow machine but not a panel that waits for something other than
        // the timer.
        QVERIFY2(t.elapsed() < qxt::scaled(400), qPrintable(QString::number(t.elapsed())));
        QVERIFY(!w->Timer1->isActive());
        QVERIFY(!w->WaitAnimIntf);
        w->StopProgress(); // harmless once hidden
        QVERIFY(w->W_Current->text().isEmpty());
    }

    // A damaged archive file (its records' bytes overwritten) under another meter's
    // name: the box names the file, the busy panel goes, nothing of the meter is
    // stored and the meter shown stays unchosen; the window takes the next file.
    void damagedFileRefused()
    {
        Base b;
        Window win(b);
        QVERIFY(win.ok);
        const QByteArray whole = monthsOfAMeter();
        const QString name = QStringLiteral("222222.qx7");
        const QList<dlg::Shown> shown = win.open(everyNthByteFF(whole, 7), name, {QStringLiteral("такой даты нет")});
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].caption, QStringLiteral("Ошибка"));
        QVERIFY2(shown[1].text.contains(b.dir.filePath(name)), qPrintable(shown[1].text));
        QVERIFY(!win.w->WCreate->isVisible());
        QVERIFY(win.w->Button9->isEnabled());
        QVERIFY(win.w->NPr->text().isEmpty());
        // Table names end in the meter number, so searching for the number finds a leftover of any
        // kind, hourly, daily or events.
        for (const QString &t : win.dm.TableNames())
            QVERIFY2(!t.contains(QStringLiteral("222222")), qPrintable(t));
        // Config must exist and be empty: if the table were not there, the query would give no row
        // and the check on next() would fail.
        QSqlQuery q = win.dm.Exec(QStringLiteral("SELECT count(*) FROM Config"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // The undamaged bytes under the same name are accepted, so the refusal was due to the
        // damage and not to the file name.
        win.open(whole, name);
        QCOMPARE(win.w->NPr->text(), QStringLiteral("222222"));
    }

    // The part of the file name before the extension is taken as the meter number. The content is
    // a good archive, so the name is the one thing that can be refused, and this happens before a
    // table is created.
    void stemThatIsNoNumber()
    {
        Base b;
        Window win(b);
        emu::Device d(options());
        const QString path = b.dir.filePath(QStringLiteral("meter.qx7"));
        QVERIFY(save(path, golden(d)));
        dlg::Responder r;
        // The expectations are met in order: the first hands the path to the file dialog, the
        // second is the message box.
        r.expect(QString(), 0, path);
        r.expect(QStringLiteral("Значение 'meter' недопустимо: это не целое число"));
        win.w->Button9->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(win.dm.TableNames().isEmpty());
        QVERIFY(win.w->Button9->isEnabled());
    }

    // The list of stored meters and "Удалить": the meter's Config row and all its
    // tables go, exactly named; other meters stay.
    void deleteMeter()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        emu::Device d1(options());
        win.open(golden(d1));
        emu::Options o = options(2);
        o.number = QStringLiteral("00000777");
        emu::Device d2(o);
        // Leading zeros are dropped: the file 000777 is shown as 777, and its tables carry the
        // suffix 777 too.
        win.open(golden(d2), QStringLiteral("000777.qx7"));
        QCOMPARE(w->NPr->text(), QStringLiteral("777"));
        // a table whose name differs in letter case is not the meter's
        win.dm.Exec(QStringLiteral("CREATE TABLE \"1часовая777\" (x)"));
        // Taken after the extra table was created, so a delete that ignored letter case would show
        // up in the list of removed tables. SQLite folds case for ASCII letters only, which is why
        // the two Cyrillic spellings can exist side by side.
        const QStringList before = win.dm.TableNames();

        w->Button2->click();
        QVERIFY(w->ListBox1->isVisible());
        QVERIFY(!w->Button2->isEnabled());
        QCOMPARE(w->ListBox1->count(), 2);
        QVERIFY(!w->Button10->isVisible());
        QListWidgetItem *item = w->ListBox1->findItems(QStringLiteral("777"), Qt::MatchExactly).value(0);
        QVERIFY(item);
        w->ListBox1->setCurrentItem(item);
        // Setting the current item does not produce a click, so the handler is called directly. It
        // is what brings up the delete button.
        w->ListBox1Click();
        QVERIFY(w->Button10->isVisible());
        w->Button10->click();
        QVERIFY(!w->Button10->isVisible());
        QCOMPARE(w->ListBox1->count(), 1);
        QVERIFY(w->NPr->text().isEmpty());

        QStringList gone;
        for (const QString &t : before)
            if (!win.dm.TableNames().contains(t))
                gone << t;
        // Sorted so that the comparison does not depend on the order in which the database lists
        // its tables. Digits sort before Cyrillic letters, which puts the events table last.
        gone.sort();
        QCOMPARE(gone, (QStringList{QStringLiteral("1Суточная777"), QStringLiteral("1Часовая777"),
                                    QStringLiteral("2Суточная777"), QStringLiteral("2Часовая777"),
                                    QStringLiteral("3Суточная777"), QStringLiteral("3Часовая777"),
                                    QStringLiteral("События777")}));
        QVERIFY(win.dm.TableExists(QStringLiteral("1часовая777")));
        QVERIFY(b.config(QStringLiteral("model"), QStringLiteral("777")).isNull());
        // Without a second argument the fixture looks at the first meter, 345678, whose row must
        // have survived.
        QCOMPARE(b.config(QStringLiteral("model")).toString(), QStringLiteral("QX-7M"));
        QVERIFY(win.dm.TableExists(QStringLiteral("1Часовая345678")));
        QCOMPARE(w->List->count(), win.dm.TableNames().size());

        // a click on the free area hides the list
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(600, 80));
        // Hiding the list also gives back the button that opens it, which was disabled while the
        // list was up.
        QVERIFY(!w->ListBox1->isVisible());
        QVERIFY(w->Button2->isEnabled());
    }

    // In a database without a Config table the button reports a cleared database and must not
    // leave itself disabled, as it is while the list is open. The next test covers the cases that
    // must not be mistaken for this one.
    void meterListWithoutConfigTable()
    {
        Base b;
        Window win(b);
        dlg::Responder r;
        r.expect(QStringLiteral("База очищена!"));
        win.w->Button2->click();
        QVERIFY(r.failures().isEmpty());
        QVERIFY(!win.w->ListBox1->isVisible());
        QVERIFY(win.w->Button2->isEnabled());
    }

    // A database that answers with an error when Config is read is not taken for a
    // cleared one: another program's lock that keeps readers out, and a file whose
    // Config pages are damaged, are said with their cause. A write lock that leaves
    // reading free lists the meters, and one of them is chosen. Once the lock is gone,
    // the list is there.
    void meterListOfADatabaseThatFails_data()
    {
        QTest::addColumn<QString>("fault");   // "exclusive", "immediate", "damaged"
        QTest::addColumn<QString>("told");    // the box, empty: the list is shown
        QTest::newRow("another program's exclusive lock")
            << "exclusive" << "База данных занята другой программой: список приборов не прочитан";
        QTest::newRow("another program's write lock, reading free") << "immediate" << QString();
        QTest::newRow("Config's pages damaged") << "damaged" << "Файл базы данных повреждён: список приборов не прочитан";
    }
    void meterListOfADatabaseThatFails()
    {
        QFETCH(QString, fault);
        QFETCH(QString, told);
        Base b;
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        const QString path = b.dm.FileName();
        if (fault == QLatin1String("damaged")) {
            // sqlite_master names the page where a table's tree begins. Damaging just that page
            // leaves the schema readable, so the database still opens and the error appears only
            // when Config is read.
            QSqlQuery q = b.dm.Exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'Config'"));
            QVERIFY(q.next());
            const qint64 root = q.value(0).toLongLong();
            q = b.dm.Exec(QStringLiteral("PRAGMA page_size"));
            QVERIFY(q.next());
            const qint64 page = q.value(0).toLongLong();
            // Drops the statement before the connection closes; a query still alive would keep the
            // database in use while the file is overwritten.
            q = QSqlQuery();
            b.dm.Close();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // SQLite numbers pages from 1, so page n starts at (n - 1) * size. With a root page of
            // 3 and 4096-byte pages, for example, the offset is 8192.
            QVERIFY(f.seek((root - 1) * page));
            QCOMPARE(f.write(QByteArray(int(page), '\xA5')), page);
        }
        Window win(b);
        // Opening succeeds even for the damaged file, so the error has to be caught and named
        // where the list is read.
        QVERIFY(win.ok);
        TReport *w = win.w;
        sqlite3 *other = nullptr;
        if (fault != QLatin1String("damaged")) {
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
            // In rollback-journal mode EXCLUSIVE keeps readers out as well, while IMMEDIATE blocks
            // writers only. That difference decides whether the list can be shown.
            const QByteArray begin = fault == QLatin1String("exclusive") ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE";
            QCOMPARE(sqlite3_exec(other, begin.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        {
            dlg::Responder r;
            if (!told.isEmpty())
                r.expect(told, dlg::IDOK);
            w->Button2->click();
            // Both conditions are needed: failures() covers what went wrong with the boxes that
            // appeared, pending() an expected box that never did.
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            if (told.isEmpty()) {
                QVERIFY(r.shown().isEmpty());
                QVERIFY(w->ListBox1->isVisible());
                QCOMPARE(w->ListBox1->count(), 1);
                // The item's rectangle and the mouse events rely on a window that is laid out and
                // on screen.
                QVERIFY(QTest::qWaitForWindowExposed(w));
                const QPoint at = w->ListBox1->visualItemRect(w->ListBox1->item(0)).center();
                QTest::mouseClick(w->ListBox1->viewport(), Qt::LeftButton, {}, at);
                // The click comes first, as it does with a real double click, and both go to the
                // viewport because the rectangle is in its coordinates. Choosing the meter must
                // work although the other program still holds its write lock.
                QTest::mouseDClick(w->ListBox1->viewport(), Qt::LeftButton, {}, at);
                QVERIFY2(r.shown().isEmpty(), qPrintable(r.shown().value(0).text));
                QCOMPARE(w->NPr->text(), QStringLiteral("345678"));
                QVERIFY(w->HReport->isEnabled());
            } else {
                QCOMPARE(r.shown().size(), 1);
                QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
                QVERIFY(!w->ListBox1->isVisible());
                QVERIFY(w->Button2->isEnabled());
            }
        }
        if (other) {
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            // Only the refused case is tried again. With the write lock the list was already
            // shown, so there is nothing left to prove.
            if (!told.isEmpty()) {
                dlg::Responder r;
                w->Button2->click();
                QVERIFY(r.shown().isEmpty());
                QCOMPARE(w->ListBox1->count(), 1);
            }
        }
    }

    // "Удалить" that the database refuses says why and which meter stays; its rows
    // and the list stay as they were.
    void deleteRefused()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        emu::Device d(options());
        win.open(golden(d));
        // The tables, the list and the chosen number are all compared after the refusal, so a
        // delete that got halfway would be noticed.
        const QStringList tables = win.dm.TableNames();
        w->Button2->click();
        w->ListBox1->setCurrentRow(0);
        w->ListBox1Click();
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(win.dm.FileName()).constData(), &other), SQLITE_OK);
        // The lock is taken after the list has been opened and the row selected, so it meets the
        // delete itself. Being a write lock, it does not hinder reading.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("База данных занята другой программой: архив прибора №345678 не удалён"), dlg::IDOK);
            w->Button10->click();
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        // The row and the number may leave the window only after the database has accepted the
        // delete. Removing them first would hide a meter that is still stored.
        QCOMPARE(w->ListBox1->count(), 1);
        QCOMPARE(w->NPr->text(), QStringLiteral("345678"));
        QCOMPARE(win.dm.TableNames(), tables);
        QVERIFY(!b.config(QStringLiteral("model")).isNull());
    }
};

// Creates the application object that the widgets need and runs the slots in the order of their
// declaration.
QTEST_MAIN(TestReportWindow)
#include "test_report_window.moc"
