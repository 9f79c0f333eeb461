// The time diagram on a database made by the import of an emulated archive file: the
// chart's series hold, per chosen curve, the stored rows of the period; a heat system
// without rows is skipped with one message; a database error shows "Ошибка"; printing;
// Escape keeps the window.
#include "service/link/SeriesColors.h"
#include "service/reports/Report_Graph.h"
#include "service/reports/forms/GraphArch.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/TimeScale.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"
#include "GraphArchWatch.h" // tests/reports/forms

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

using namespace reptest;

namespace {

// Each test imports an emulated archive into a fresh database, sets the period and curve flags,
// lets runGraph start the diagram, and compares what the chart holds with rows read from the table
// by other means. The curve flags and the meter's texts are globals of GraphArch, so they have to
// be set before runGraph is called. Key names the meter's tables, such as "1Часовая345678", while
// the titles use the longer number that prepare sets.
const QString Key = QStringLiteral("345678");
const QDate Day(2016, 3, 4);

// One stored row as text. Its values stand in the order of the columns asked for, so values[n] can
// be compared with the n-th curve.
struct Row { QString date, time; QStringList values; };

// The stored rows of a day as the diagram must show them, read straight from the table.
QList<Row> storedDay(Base &b, const QString &table, const QStringList &cols)
{
    // The whole table is read and the day is picked here rather than in SQL, so the expected rows
    // don't depend on the period condition being tested.
    QList<Row> out;
    QString sql = QStringLiteral("SELECT \"Дата\",\"Время\"");
    for (const QString &c : cols)
        sql += QStringLiteral(",") + b.dm.Quote(c);
    // The order by "Код" matters: a row's place in the result is the x its point must have.
    sql += QStringLiteral(" FROM ") + b.dm.Quote(table) + QStringLiteral(" ORDER BY \"Код\"");
    QSqlQuery q = b.dm.Exec(sql);
    while (q.next()) {
        // The first ten characters are the ISO date, 2016-03-04 for Day, whatever follows them.
        // The 0:00 row is left out because the diagram of a single day has no point for it;
        // keeping it would shift each later row by one.
        if (q.value(0).toString().left(10) != Day.toString(Qt::ISODate) || q.value(1).toString() == QLatin1String("0:00"))
            continue;
        Row r{q.value(0).toString(), q.value(1).toString(), {}};
        // Columns 0 and 1 are the date and time, so the i-th requested column is at 2 + i.
        for (int i = 0; i < cols.size(); ++i)
            r.values << q.value(2 + i).toString();
        out << r;
    }
    return out;
}

// A copy of what the chart held, which stays readable after the window is gone. Names, points and
// colors run in parallel: the same index means the same series.
struct Shown { QString title; QStringList names; QList<QList<QPointF>> points; QList<QColor> colors; };

// Runs "График" and reads the window's chart while it is shown.
Shown runGraph(TestHost &host, QWidget &owner, const std::function<void(TGraphArch *)> &whileShown = {})
{
    Shown s;
    // The chart is copied before whileShown runs, so the returned values show the window as it
    // first appeared; changes made by whileShown must be checked inside it.
    const bool seen = whileGraphShown(owner, [&] { Report_::MakeGraph(host); }, [&](TGraphArch *w) {
        s.title = w->Chart1->title();
        for (QAbstractSeries *a : w->Chart1->series()) {
            auto *l = static_cast<QLineSeries *>(a);
            s.names << l->name();
            s.points << l->points();
            s.colors << l->pen().color();
        }
        if (whileShown)
            whileShown(w);
    });
    // With no window there is no chart to read. The marker title lets a test tell this from a
    // chart without series.
    if (!seen)
        s.title = QStringLiteral("<not shown>");
    return s;
}

} // namespace

// QtTest runs the private slots as tests; prepare stands outside them, so it is only a helper that
// the tests call.
class TestGraphArch : public QObject
{
    Q_OBJECT

    void prepare(Base &b, TestHost &host)
    {
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        // The hourly kind matches the "1Часовая345678" table that the tests read directly. The
        // curve flags are left to each test.
        host.settings.Kind = Report_::TReportKind::Hourly;
        GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
        // The formula texts of the four heat systems come from the imported configuration,
        // formula0 to formula3, so they agree with the data on the chart.
        for (int h = 0; h < 4; ++h)
            GraphArch::Attr.FormulaText[size_t(h)] = b.config(QStringLiteral("formula%1").arg(h)).toString();
        host.settings.Key = Key;
        host.settings.PeriodBeg = host.settings.PeriodEnd = Day;
    }

private slots:
    void curvesShowStoredRows()
    {
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        prepare(b, host);
        // The curves below are taken from heat system 1, so it must have a formula in the imported
        // archive.
        QVERIFY(GraphArch::Attr.FormulaText[0] != QLatin1String("Нет "));
        // heat system 1: Q and t1 (curves 0 and 10); the others nothing
        GraphArch::GraphFlags[0][0] = 1;
        GraphArch::GraphFlags[0][10] = 1;
        QWidget owner;
        InstallGraphArch(&owner);
        const QList<Row> rows = storedDay(b, QStringLiteral("1Часовая345678"), {QStringLiteral("Q"), QStringLiteral("t1")});
        // Without a lower bound, an empty table and an empty chart would agree and the comparison
        // would prove nothing.
        QVERIFY(rows.size() >= 20);
        dlg::Responder r;
        const Shown s = runGraph(host, owner);
        QCOMPARE(s.title, QStringLiteral("График почасового архива QX-7M № 00345678 за 04.03.2016"));
        QCOMPARE(s.names, (QStringList{QStringLiteral("1Q,Гкалл"), QStringLiteral("1") + QStringLiteral("t1,гр.C")}));
        QCOMPARE(s.colors[0], QColor::fromRgb(SeriesColors::SeriesColors[0]));
        // Colors follow the order of the series on the chart, not the curve number: t1 is curve 10
        // but comes second, so it takes color 1.
        QCOMPARE(s.colors[1], QColor::fromRgb(SeriesColors::SeriesColors[1]));
        for (int n = 0; n < 2; ++n) {
            QCOMPARE(s.points[n].size(), rows.size());
            for (int j = 0; j < rows.size(); ++j) {
                const QString v = rows[j].values[n];
                // The dashes stored in place of a value are drawn as 0, so the row keeps its point
                // and the later ones keep their x.
                const double want = v == QLatin1String(" ---- ") ? 0.0 : v.toDouble();
                QCOMPARE(s.points[n][j].x(), double(j));
                // qFuzzyCompare is relative and of no use near zero, so 1.0 is added to both
                // sides; a stored 0 is then compared as 1.0 with 1.0.
                QVERIFY2(qFuzzyCompare(1.0 + s.points[n][j].y(), 1.0 + want), qPrintable(rows[j].date + QLatin1Char(' ') + rows[j].time + QLatin1Char(' ') + v + QStringLiteral(" got ") + QString::number(s.points[n][j].y()) + QStringLiteral(" n") + QString::number(n)));
            }
        }
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));

        // the time axis: the rows' "дата / время" under their points, turned 90°, as
        // many as their lines leave room for
        runGraph(host, owner, [&](TGraphArch *w) {
            // every tool button shows a picture of its own beside its hint
            QList<QImage> pictures;
            for (QToolButton *t : {w->ToolButton1, w->ToolButton2, w->ToolButton3, w->ToolButton5}) {
                const QImage im = t->icon().pixmap(16, 16).toImage();
                QVERIFY2(!t->icon().isNull() && !im.isNull(), qPrintable(t->objectName()));
                QVERIFY2(!pictures.contains(im), qPrintable(t->objectName() + QStringLiteral(" looks like another")));
                pictures << im;
            }
            QCOMPARE(w->ToolButton1->toolTip(), QStringLiteral("Печатать графики"));
            // "Исходный просмотр" belongs to the event diagram
            QVERIFY(w->ToolButton1->isVisible());
            QVERIFY(!w->ToolButton5->isVisible());
            auto *x = qobject_cast<QCategoryAxis *>(w->Chart1->axes(Qt::Horizontal).value(0));
            QVERIFY(x);
            QCOMPARE(x->labelsPosition(), QCategoryAxis::AxisLabelsPositionOnValue);
            // Either direction of the turn is accepted, 90 or -90.
            QCOMPARE(qAbs(x->labelsAngle()), 90);
            const QStringList labels = x->categoriesLabels();
            QVERIFY(labels.size() >= 12);
            // A label turned by 90° takes one line height of the axis width. With a line height of
            // 15, for example, 12 labels need 180 pixels of plot area.
            QVERIFY(labels.size() * QFontMetrics(x->labelsFont()).height() <= w->Chart1->plotArea().width());
            for (const QString &l : labels) {
                // A label sits on its category's end value, which is the row's index; this ties
                // the text to the point above it.
                const int j = int(x->endValue(l));
                QCOMPARE(l, QStringLiteral("04.03.2016 / ") + rows[j].time);
            }
            // a narrower chart takes fewer, still whole rows
            w->resize(300, w->height());
            // The new labels may come only after the resize has been processed, hence the retry.
            // The same axis object is read again, while labels still holds the earlier set.
            QTRY_VERIFY(x->categoriesLabels().size() < labels.size());
            QVERIFY(x->categoriesLabels().size() * QFontMetrics(x->labelsFont()).height() <= w->Chart1->plotArea().width());
            w->ToolButton3Click();
        });

        // Escape on the chart: the window stays with its curves
        const Shown escaped = runGraph(host, owner, [](TGraphArch *w) {
            w->activateWindow();
            // The key is sent to the application's focus widget, which exists only once the window
            // is active and the chart has the focus.
            QVERIFY(QTest::qWaitForWindowActive(w));
            w->Chart1View->setFocus();
            QTRY_VERIFY(w->Chart1View->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(w->isVisible());
            QCOMPARE(w->Chart1->series().size(), 2);
        });
        // These names were copied before Escape was pressed; the check inside the callback covers
        // the state after it.
        QCOMPARE(escaped.names.size(), 2);

        // printing to a file through the print dialog: the axes' labels as texts
        const QString pdf = b.dir.filePath(QStringLiteral("graph.pdf"));
        dlg::Responder p;
        p.expect(QString(), dlg::IDOK, pdf);
        runGraph(host, owner, [](TGraphArch *w) { w->PrintGraph(); });
        QVERIFY2(p.failures().isEmpty(), qPrintable(p.failures().join(QLatin1Char('\n'))));
        // The final "-" sends pdftotext's result to standard output. Labels drawn as a picture
        // would not appear in it.
        const QString text = toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                                      QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("График почасового архива QX-7M № 00345678 за 04.03.2016")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("04.03.2016 / ") + rows[0].time), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("04.03.2016 / ") + rows.last().time), qPrintable(text));
        // A value axis label stands alone on its line with two decimals, such as 12.50. The
        // multiline option lets ^ and $ match at each line, and a date like 04.03.2016 does not
        // fit.
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d\\d$"), QRegularExpression::MultilineOption)),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("1t1,гр.C")));
    }

    // A period of days: at every size the window takes, down to its smallest, the time
    // axis shows whole "дата / время" texts, never the chart's "..." of a label it has
    // no room for, and the title whole, in lines.
    void timeLabelsWholeOverDays_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("first size") << QSize(734, 513);
        QTest::newRow("wide") << QSize(1000, 513);
        QTest::newRow("wider") << QSize(1300, 700);
        QTest::newRow("narrow") << QSize(600, 513);
        QTest::newRow("small") << QSize(480, 380);
        QTest::newRow("low") << QSize(734, 380);
        // Stands for the window's minimum size, which the test works out with expandedTo.
        QTest::newRow("smallest") << QSize(1, 1);
    }
    void timeLabelsWholeOverDays()
    {
        QFETCH(QSize, size);
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        prepare(b, host);
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 5);
        GraphArch::GraphFlags[0][0] = 1;
        QWidget owner;
        InstallGraphArch(&owner);
        dlg::Responder r;
        // Accepts "04.03.2016 / 5:00" with an hour of one or two digits; a text shortened to
        // "04.03.20..." fails.
        const QRegularExpression whole(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} / \\d{1,2}:\\d\\d$"));
        const QString title = QStringLiteral("График почасового архива QX-7M № 00345678 за период с 01.03.2016 по 05.03.2016");
        runGraph(host, owner, [&](TGraphArch *w) {
            w->resize(size);
            // The window can't go below its minimum in either direction, so the expected size is
            // the larger of the two for width and height separately.
            const QSize want = size.expandedTo(w->minimumSize());
            QTRY_COMPARE(w->size(), want);
            // Declared outside the polled check so that the failure message can show what its last
            // pass found.
            QStringList shown, cut, titles;
            QTRY_VERIFY2_WITH_TIMEOUT(([&] {
                // The check runs again until it holds, so each pass must drop what the one before
                // collected.
                shown.clear();
                cut.clear();
                titles.clear();
                for (QGraphicsItem *item : w->Chart1->scene()->items()) {
                    auto *t = dynamic_cast<QGraphicsTextItem *>(item);
                    if (!t || !t->isVisible() || t->toPlainText().isEmpty())
                        continue;
                    // Turned texts are the time labels; the title is found among the level ones by
                    // its first word.
                    if (t->rotation() != 0)
                        (whole.match(t->toPlainText()).hasMatch() ? shown : cut) << t->toPlainText();
                    else if (t->toPlainText().startsWith(QStringLiteral("График")))
                        titles << t->toPlainText();
                }
                // At least four labels are required, since an axis without labels would also have
                // none cut. simplified() turns the title's line breaks into spaces before the
                // comparison.
                return cut.isEmpty() && shown.size() >= 4 && titles.size() == 1 &&
                       titles[0].simplified() == title;
            }()), qPrintable(QStringLiteral("%1 × %2: %3 whole, cut %4, title %5").arg(want.width()).arg(want.height())
                                 .arg(shown.size()).arg(cut.join(QLatin1Char(' ')), titles.join(QLatin1Char('|')))), qxt::scaled(3000));
            w->ToolButton3Click();
        });
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // Printed to a PDF file on a nearly full disk (4 KB free): the older file stays
    // whole and the message names the cause.
    void printToNearlyFullDisk()
    {
        SmallDisk disk;
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        prepare(b, host);
        GraphArch::GraphFlags[0][0] = 1;
        QWidget owner;
        InstallGraphArch(&owner);
        const QString pdf = disk.filePath(QStringLiteral("graph.pdf"));
        QVERIFY(save(pdf, "older diagram"));
        // Space is limited only after the older file is written, so that file is complete and the
        // printing has just 4096 bytes left.
        QVERIFY(disk.leaveFree(4096));
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK, pdf)
            .expect(QStringLiteral("Не удалось записать файл ") + pdf + QStringLiteral("\nНет свободного места на устройстве"));
        runGraph(host, owner, [](TGraphArch *w) { w->PrintGraph(); });
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        // An expected message that never came would still be pending, so this proves that the
        // failure was reported.
        QCOMPARE(r.pending(), 0);
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("older diagram"));
    }

    void emptyPeriodAndErrors()
    {
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        prepare(b, host);
        QWidget owner;
        InstallGraphArch(&owner);
        {
            // nothing chosen
            dlg::Responder r;
            // No curve flag has been set in this test yet, so this block must come before the one
            // that chooses a curve.
            r.expect(QStringLiteral("Не выбраны графики!"));
            QCOMPARE(runGraph(host, owner).title, QStringLiteral("<not shown>"));
            QCOMPARE(r.pending(), 0);
        }
        GraphArch::GraphFlags[0][0] = 1;
        {
            // a period without rows: the message once, the window still shown
            host.settings.PeriodBeg = host.settings.PeriodEnd = QDate(2001, 1, 1);
            dlg::Responder r;
            r.expect(QStringLiteral("Отсутствуют записи!"));
            const Shown s = runGraph(host, owner);
            QVERIFY(s.names.isEmpty());
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        {
            // a key that is not digits reads nothing
            Report_::TGraphData data;
            // The key forms part of the table name, so it can't be handled as an ordinary value.
            // ReadGraphs is called directly here, and it must return false with no series added.
            QVERIFY(!Report_::ReadGraphs(b.dm, QStringLiteral("1 OR 1=1"), Report_::TReportKind::Hourly, data));
            QVERIFY(data.Series.isEmpty());
        }
        {
            host.settings.PeriodBeg = host.settings.PeriodEnd = Day;
            // Dropping the table makes the read fail for a period that does have rows. It comes
            // last because the blocks share one database.
            b.dm.Exec(QStringLiteral("DROP TABLE \"1Часовая345678\""));
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка"));
            QCOMPARE(runGraph(host, owner).title, QStringLiteral("<not shown>"));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
    }
};

// The tests create widgets, so the generated main sets up a QApplication. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestGraphArch)
#include "test_graph_arch.moc"
