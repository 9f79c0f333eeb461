// The main window's "Отчёты": the report window is created on first use and shown
// modally with the database open, "Ждите..." stands in status panel 1 meanwhile, and
// nothing happens while an archive window is open.
#include "service/reports/forms/Report_.h"
#include "service/reports/Report_State.h"
#include "service/link/QX_7M_State.h"
#include "ShellFixture.h" // tests/shell

#include <QLabel>
#include <QStatusBar>
#include <QtTest>

class TestReportShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reportsCommand()
    {
        shelltest::Fixture f;
        Report_::BasePath = f.dir.path() + QLatin1Char('/');
        TForm1 form;
        auto *panel = form.findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->findChild<QLabel *>(QStringLiteral("StatusBar1_1"));
        QVERIFY(panel);
        const QString former = panel->text();

        // no database file: the message, no window
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Отсутствует файл ArchQX.db"));
            form.N22->trigger();
            QVERIFY(r.failures().isEmpty());
        }
        QVERIFY(Report);
        QVERIFY(!Report->isVisible());
        QCOMPARE(panel->text(), former);

        // with the file: shown modally, "Ждите..." meanwhile
        QFile db(f.dir.filePath(QStringLiteral("ArchQX.db")));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.close();
        TReport *first = Report;
        QString during;
        bool modal = false;
        QTimer::singleShot(0, [&] {
            during = panel->text();
            modal = Report->isVisible() && Report->isModal();
            Report->close();
        });
        form.N22->trigger();
        QVERIFY(modal);
        QCOMPARE(during, QStringLiteral("Ждите..."));
        QCOMPARE(Report, first);
        QCOMPARE(panel->text(), former);

        // an archive window open: nothing
        QX_7M::ArchBusy = true;
        dlg::Responder quiet;
        form.N22->trigger();
        QVERIFY(quiet.shown().isEmpty());
        QX_7M::ArchBusy = false;
    }
};

QTEST_MAIN(TestReportShell)
#include "test_report_shell.moc"
