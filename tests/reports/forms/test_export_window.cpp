// The export window: its controls, the database file missing, the stored meters and
// the chosen meter's range, the period panel with its wait (an export run to its end,
// typed dates, dates in the wrong order, closing the window while it waits), Escape
// while it waits, writes or is idle, and the main window's "Экспорт в файл xq7",
// which shows it modally.
#include "common/forms/Dialogs.h"
#include "service/link/QX_7M_State.h"
#include "service/reports/forms/ExportToQX7_.h"
#include "service/shell/QX_7M.h"
#include "tests/common/forms/NextDialog.h"
#include "tests/reports/ReportsFixture.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <sqlite3.h>

using namespace reptest;

namespace {

QString failures(const dlg::Responder &r)
{
    return r.failures().join(QLatin1Char('\n'));
}

// Types the date into a picker as a user does: a click into its day, then the keys.
void typeDate(QDateEdit *e, const QDate &d)
{
    QLineEdit *line = e->findChild<QLineEdit *>();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
    QTest::keyClicks(e, d.toString(QStringLiteral("dd.MM.yyyy")));
}

// Escape pressed as a user does: on the control that has the focus.
void escapeOn(QWidget *target)
{
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

// The program's dialog layer, so that a box is shown for real, while it lives.
struct RealBoxes
{
    RealBoxes() { dlg::InstallDialogLayer(); }
    ~RealBoxes()
    {
        dlg::SetPresenters({}, {}, {});
        dlg::SetPrintPresenters({}, {}, {});
        dlg::SetPrintPresenter({});
    }
};

// The window on the fixture's folder (closed connection: it opens its own).
struct Window
{
    explicit Window(Base &b)
    {
        b.dm.Close();
        QX_7M::ArchDir = b.dir.path();
        w = new TExportToQX7(nullptr, &dm);
    }
    ~Window() { delete w; }
    TDM_ dm;
    TExportToQX7 *w = nullptr;
};

} // namespace

class TestExportWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        ExportToQX7_::Reset();
    }

    void frame()
    {
        Base b;
        QVERIFY(b.ok);
        Window x(b);
        TExportToQX7 *w = x.w;
        QCOMPARE(w->objectName(), QStringLiteral("ExportToQX7"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Экспорт в файл *.qx7"));
        const QList<QPair<const char *, QString>> texts = {
            {"Label1", "Список приборов"}, {"Label2", "Дата начала"}, {"Label3", "Дата окончания"},
            {"Label4", "Выберите период"}, {"Label7", "Идёт обработка. Ждите..."}};
        for (const auto &[name, text] : texts) {
            auto *l = w->findChild<QLabel *>(QLatin1String(name));
            QVERIFY2(l, name);
            QCOMPARE(l->text(), text);
        }
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("Export_"))->text(), QStringLiteral("Экспорт "));
        QCOMPARE(w->findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Ok"));
        for (const char *n : {"DateBeg_", "DateEnd_", "Export_DBeg", "Export_DEnd"})
            QVERIFY2(w->findChild<QDateEdit *>(QLatin1String(n)), n);
        for (const char *n : {"ListQX", "ListTables_"})
            QVERIFY2(w->findChild<QListWidget *>(QLatin1String(n)), n);
        QVERIFY(w->findChild<QFrame *>(QStringLiteral("Export_Panel_")));
        QVERIFY(w->findChild<QProgressBar *>(QStringLiteral("ProgressBar1")));
        QVERIFY(w->DateBeg_->isReadOnly());

        w->show();
        QVERIFY(!w->Export_->isEnabled());
        QVERIFY(w->DateBeg_->isHidden());
        QVERIFY(w->Export_Panel_->isHidden());
        QCOMPARE(w->ListQX->count(), 0);
        w->close();

        // no database file: the message, the list as it was
        QFile::remove(b.dir.filePath(QStringLiteral("ArchQX.db")));
        dlg::Responder r;
        r.expect(QStringLiteral("Отсутствует файл ArchQX.db"));
        w->show();
        QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(failures(r)));
        w->close();
    }

    void exportFromThePanel()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(3));
        QVERIFY(b.import(golden(d)));
        Window x(b);
        TExportToQX7 *w = x.w;
        w->show();
        QCOMPARE(w->ListQX->count(), 1);
        QCOMPARE(w->ListQX->item(0)->text(), QStringLiteral("345678"));
        w->ListQX->setCurrentRow(0);
        QTest::mouseClick(w->ListQX->viewport(), Qt::LeftButton, {},
                          w->ListQX->visualItemRect(w->ListQX->item(0)).center());
        QCOMPARE(ExportToQX7_::ExportMeter, QStringLiteral("345678"));
        QVERIFY(w->Export_->isEnabled());
        QVERIFY(w->DateBeg_->isVisible());
        const QDate first = w->DateBeg_->date(), last = w->DateEnd_->date();
        QCOMPARE(last, QDate(2016, 3, 5));
        QVERIFY(first < last);

        const QString name = ExportToQX7_::FNameCreate(QStringLiteral("345678"), first.addDays(1), last);
        bool panelShown = false, waited = false;
        QDate min, max;
        QTimer::singleShot(0, w, [&] {
            panelShown = w->Export_Panel_->isVisible();
            waited = w->Waiting();
            min = w->Export_DBeg->minimumDate();
            max = w->Export_DEnd->maximumDate();
            {
                // dates in the wrong order: nothing is written, the panel stays
                typeDate(w->Export_DBeg, last);
                typeDate(w->Export_DEnd, first);
                QCOMPARE(w->Export_DBeg->date(), last);
                QCOMPARE(w->Export_DEnd->date(), first);
                dlg::Responder r;
                r.expect(QStringLiteral("Дата начала больше даты окончания"));
                w->Button1->click();
                QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(failures(r)));
                QVERIFY(w->Waiting());
            }
            typeDate(w->Export_DBeg, first.addDays(1));
            typeDate(w->Export_DEnd, last);
            QCOMPARE(w->Export_DBeg->date(), first.addDays(1));
            dlg::Responder r;
            r.expect(QStringLiteral("создан файл ") + name);
            w->Button1->click();
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(failures(r)));
        });
        w->Export_->click();
        QVERIFY(panelShown);
        QVERIFY(waited);
        QCOMPARE(min, first);
        QCOMPARE(max, last);
        QVERIFY(!w->Waiting());
        QVERIFY(w->Export_Panel_->isHidden());
        QCOMPARE(int(ExportToQX7_::ExportDone), 1);
        ArchFile::Reader rd;
        QVERIFY2(rd.open(b.dir.filePath(name)), qPrintable(rd.error()));
        QVERIFY(rd.count(ArchFile::Daily) > 0);

        // closing the window while the panel waits counts as cancel
        QTimer::singleShot(0, w, [&] { w->close(); });
        w->Export_->click();
        QVERIFY(!w->Waiting());
        QVERIFY(!w->isVisible());
        QCOMPARE(int(ExportToQX7_::ExportDone), 0);
        QVERIFY(!x.dm.IsOpen());
    }

    // The export on a database read slowly (a millisecond every twenty steps of its
    // statements, as on a slow disk): from "Ok" on, the window is served while the
    // rows are counted and read (never more than a few such milliseconds without a
    // pass of its messages), the bar moving with the records, another meter clicked
    // in the list meanwhile is not taken, and the file is the one a quick read writes.
    void slowReadKeepsTheWindowAlive()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(3));
        QVERIFY(b.import(golden(d)));
        QVERIFY(b.import(golden(d), QStringLiteral("345679.qx7")));
        const std::optional<ExportToQX7_::TMeterRow> meter = ExportToQX7_::ReadMeterRow(b.dm, QStringLiteral("345678"));
        QVERIFY(meter);
        const QString name = ExportToQX7_::FNameCreate(QStringLiteral("345678"), meter->DateHomeDay, meter->DateRead);
        QVERIFY(save(b.dir.filePath(name), "older"));
        Window x(b);
        TExportToQX7 *w = x.w;
        // the passes of the window's messages, and the slow steps since the last one
        static std::atomic<int> steps{0}, mostSteps{0};
        int passes = 0;
        bool clicked = false;
        QList<int> bar;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++passes;
            steps = 0;
            if (w->Label7->isVisible() && (bar.isEmpty() || bar.last() != w->ProgressBar1->value()))
                bar << w->ProgressBar1->value();
            if (!clicked && bar.size() >= 3) {
                clicked = true;
                // at the item's left end, which the period panel leaves in sight
                const QRect other = w->ListQX->visualItemRect(w->ListQX->item(1));
                QTest::mouseClick(w->ListQX->viewport(), Qt::LeftButton, {}, QPoint(3, other.center().y()));
            }
        });
        auto exportAll = [&](bool slowly) {
            w->show();
            w->ListQX->setCurrentRow(0);
            QTest::mouseClick(w->ListQX->viewport(), Qt::LeftButton, {}, w->ListQX->visualItemRect(w->ListQX->item(0)).center());
            QTimer::singleShot(0, w, [&] {
                dlg::Responder r;
                r.expect(QStringLiteral("Файл ") + name + QStringLiteral(" уже создан. Заменить?"), dlg::IDYES);
                r.expect(QStringLiteral("создан файл ") + name);
                if (slowly) {
                    steps = mostSteps = 0;
                    tick.start(0);
                    sqlite3_progress_handler(
                        x.dm.Handle(), 20,
                        [](void *) {
                            QThread::msleep(1);
                            mostSteps = std::max(mostSteps.load(), ++steps);
                            return 0;
                        },
                        nullptr);
                }
                w->Button1->click();
                if (slowly) {
                    sqlite3_progress_handler(x.dm.Handle(), 0, nullptr, nullptr);
                    tick.stop();
                }
                QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(failures(r)));
            });
            w->Export_->click();
            w->close();
            QFile f(b.dir.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray quick = exportAll(false);
        QVERIFY(quick.size() > 896);
        const QByteArray slow = exportAll(true);
        QVERIFY(clicked);
        QCOMPARE(ExportToQX7_::ExportMeter, QStringLiteral("345678"));
        QCOMPARE(w->ListQX->currentRow(), 0);
        QVERIFY2(passes >= 20, qPrintable(QString::number(passes)));
        QVERIFY2(mostSteps <= 100, qPrintable(QStringLiteral("%1 slow steps without a pass").arg(mostSteps.load())));
        // the bar went through the records
        QVERIFY2(bar.size() >= 10, qPrintable(QString::number(bar.size())));
        QCOMPARE(slow, quick);
    }

    // Escape in the meter list, in the period panel's date field and its open
    // calendar, and while the export writes: the window stays, the panel waits on,
    // and the export runs to its file. A box the window shows (the dates in the wrong
    // order) closes on Escape, and only the box does. The close box still closes the
    // window.
    void escapeKeepsTheWindow()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(3));
        QVERIFY(b.import(golden(d)));
        Window x(b);
        TExportToQX7 *w = x.w;
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QTest::mouseClick(w->ListQX->viewport(), Qt::LeftButton, {},
                          w->ListQX->visualItemRect(w->ListQX->item(0)).center());
        escapeOn(w->ListQX);
        QVERIFY(w->isVisible());
        QCOMPARE(ExportToQX7_::ExportMeter, QStringLiteral("345678"));
        QVERIFY(w->Export_->isEnabled() && w->DateBeg_->isVisible());
        const QDate first = w->DateBeg_->date(), last = w->DateEnd_->date();
        const QString name = ExportToQX7_::FNameCreate(QStringLiteral("345678"), first, last);

        bool waited = false, boxClosed = false, waitedAfterBox = false, pressedWhileWriting = false;
        QString boxText;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, w, [&] {
            if (pressedWhileWriting || !w->Label7->isVisible())
                return;
            pressedWhileWriting = true;
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Escape);
        });
        QTimer::singleShot(0, w, [&] {
            // a check that fails ends the wait, as closing the window does
            bool reachedTheEnd = false;
            const auto end = qScopeGuard([&] {
                if (!reachedTheEnd)
                    w->close();
            });
            escapeOn(w->Export_DBeg);
            QTest::mouseClick(w->Export_DEnd, Qt::LeftButton, {},
                              QPoint(w->Export_DEnd->width() - 6, w->Export_DEnd->height() / 2));
            QCalendarWidget *calendar = w->Export_DEnd->calendarWidget();
            QTRY_VERIFY(calendar->isVisible());
            calendar->setFocus();
            QTest::keyClick(calendar, Qt::Key_Escape);
            QTRY_VERIFY(!calendar->isVisible());
            waited = w->isVisible() && w->Waiting() && w->Export_Panel_->isVisible();
            w->activateWindow();   // the closed calendar leaves no window active here
            QVERIFY(QTest::qWaitForWindowActive(w));

            typeDate(w->Export_DBeg, last);
            typeDate(w->Export_DEnd, first);
            {
                RealBoxes layer;
                testkit::onNextDialog([&](QWidget *box) {
                    auto *m = qobject_cast<QMessageBox *>(box);
                    boxText = m ? m->text() : QString();
                    QWidget *f = QApplication::focusWidget();
                    QTest::keyClick(f && box->isAncestorOf(f) ? f : box, Qt::Key_Escape);
                    boxClosed = m && !box->isVisible();
                    if (box->isVisible())
                        box->close();
                });
                QTest::mouseClick(w->Button1, Qt::LeftButton);   // back when the box has closed
            }
            waitedAfterBox = w->isVisible() && w->Waiting();

            typeDate(w->Export_DBeg, first);
            typeDate(w->Export_DEnd, last);
            dlg::Responder r;
            r.expect(QStringLiteral("создан файл ") + name);
            tick.start(0);
            QTest::mouseClick(w->Button1, Qt::LeftButton);
            tick.stop();
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(failures(r)));
            reachedTheEnd = true;
        });
        QTest::mouseClick(w->Export_, Qt::LeftButton);
        QVERIFY(waited);
        QVERIFY(boxClosed);
        QCOMPARE(boxText, QStringLiteral("Дата начала больше даты окончания"));
        QVERIFY(waitedAfterBox);
        QVERIFY(pressedWhileWriting);
        QCOMPARE(int(ExportToQX7_::ExportDone), 1);
        QVERIFY(!w->Waiting());
        QVERIFY(w->isVisible());
        ArchFile::Reader rd;
        QVERIFY2(rd.open(b.dir.filePath(name)), qPrintable(rd.error()));
        QVERIFY(rd.count(ArchFile::Daily) > 0);

        w->close();
        QVERIFY(!w->isVisible());
        QVERIFY(!x.dm.IsOpen());
    }

    void mainWindowShowsItModally()
    {
        Base b;
        QVERIFY(b.ok);
        Window x(b);
        TForm1 form;
        form.AttachExportWindow(x.w);
        bool modal = false;
        QTimer::singleShot(0, x.w, [&] {
            modal = x.w->isVisible() && x.w->isModal();
            x.w->close();
        });
        form.xq71->trigger();
        QVERIFY(modal);

        // an archive window open: nothing
        QX_7M::ArchBusy = true;
        dlg::Responder quiet;
        form.xq71->trigger();
        QVERIFY(quiet.shown().isEmpty());
        QVERIFY(!x.w->isVisible());
        QX_7M::ArchBusy = false;
    }
};

QTEST_MAIN(TestExportWindow)
#include "test_export_window.moc"
