// The printed event report from databases made by the import: the configuration
// block read from the first event row, one line per event of the period in Код
// order with its code, mark, date, time, object and texts, every line inside the
// printable area, "из N" against the real page count, an empty period and "Прервать".
#include "service/reports/EvTexts.h"
#include "service/reports/Report_Events.h"
#include "service/reports/Report_Print.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

using namespace reptest;

namespace {

// Checks the printed event report from two sides. Some tests import an emulated archive, run
// MakeEventReport with scripted dialog answers and compare the resulting PDF text with the rows
// queried back from the same database. Others hand rows straight to EventReport and inspect the
// page components by position. A last one changes the first stored row and reads it through
// AnalizConf_. The report code keeps its state in GraphArch and Report_ globals, so print state is
// reset before each test, and the tests that skip the import also reset GraphArch.
constexpr int Events = 4;
const QString Key = QStringLiteral("345678");

// Takes the number after the "Pages:" label, which is six characters long. Without such a line the
// result is -1, which the caller's minimum of three pages rejects.
int pdfPageCount(const QString &file)
{
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {file});
    for (const QString &l : info.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("Pages:")))
            return l.mid(6).trimmed().toInt();
    return -1;
}

// The code keeps its begin flag (bit 7), and the time stays the stored text, so both can be
// compared with the printed line.
struct Ev { QDate date; QString time; int code; int object; };

// Filters by date here rather than in SQL, with both a and b included. Ordering by "Код" gives the
// sequence the printed lines are matched against.
QList<Ev> storedEvents(TDM_ &dm, const QDate &a, const QDate &b)
{
    QList<Ev> out;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT \"Дата\",\"Время\",\"Код_события\",\"Номер_объекта\" FROM \"События345678\" ORDER BY \"Код\""));
    while (q.next()) {
        const QDate d = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
        if (d >= a && d <= b)
            out << Ev{d, q.value(1).toString(), q.value(2).toInt(), q.value(3).toInt()};
    }
    return out;
}

} // namespace

class TestReportsEvents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Report_::ResetPrint(); }

    void eventsOverSeveralPages()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setArchive(Events, 300);
        QVERIFY(b.import(golden(d)));
        // The period is the oldest to the newest stored date, so none of the 300 events may be
        // filtered out; the size check on evs relies on this.
        QSqlQuery span = b.dm.Exec(QStringLiteral("SELECT MIN(\"Дата\"), MAX(\"Дата\") FROM \"События345678\""));
        QVERIFY(span.next());
        const QDate a = QDate::fromString(span.value(0).toString().left(10), Qt::ISODate);
        const QDate z = QDate::fromString(span.value(1).toString().left(10), Qt::ISODate);
        QVERIFY(a.isValid() && z.isValid());
        TestHost host(b.dm);
        chooseEventReport(host, a, z);
        const QString pdf = b.dir.filePath(QStringLiteral("events.pdf"));
        // every element on the paper and above the bottom margin
        int laidOut = 0, below = 0;
        // The counters are filled while the report runs. A hook that never ran would leave below
        // at 0 and look like a pass, so laidOut is also compared with the PDF's page count at the
        // end.
        beforePrint(host, [&](const Rave::TRaveReport &rep) {
            const QList<Rave::TRavePage *> order = rep.PrintOrder();
            laidOut = int(order.size());
            // Top grows downwards, so Top + Height is an element's lower edge. Each comparison
            // adds 1 for an element that reaches into the last 0.4 of the page.
            for (Rave::TRavePage *p : order)
                for (int i = 0; i < p->ComponentCount(); ++i)
                    below += p->Component(i)->Top + p->Component(i)->Height > p->PageHeight - 0.4;
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        Report_::MakeEventReport(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(!host.waiting);
        QCOMPARE(host.buttons, (QList<bool>{false, true}));

        // the configuration block from the first stored row
        QSqlQuery first = b.dm.Exec(QStringLiteral("SELECT \"ИБ1\",\"Контур1\" FROM \"События345678\" ORDER BY \"Код\" LIMIT 1"));
        QVERIFY(first.next());
        const QString ib1 = first.value(0).toString(), c1 = first.value(1).toString();

        const QList<Ev> evs = storedEvents(b.dm, a, z);
        QCOMPARE(evs.size(), 300);
        const int n = pdfPageCount(pdf);
        QVERIFY(n >= 3);
        const QStringList pages = pdfPages(pdf);
        QCOMPARE(pages.size(), n);
        for (int i = 0; i < n; ++i)
            QVERIFY2(pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(n)), qPrintable(pages[i].left(200)));
        const QString text = pages.join(QLatin1Char('\n'));
        QVERIFY(text.contains(QStringLiteral("Организация: Теплосеть")));
        QVERIFY(text.contains(QStringLiteral("QX-7М № 00345678 Версия: 2.1 Дата: 05.03.2016")));
        QVERIFY(text.contains(QStringLiteral("Отчёт: события/ошибки, период с %1 по %2")
                                  .arg(a.toString(QStringLiteral("dd.MM.yyyy")), z.toString(QStringLiteral("dd.MM.yyyy")))));
        // "UPD" stands in the serial's column when transducers go by number, so the serial block
        // is expected only for a real, non-empty value. Serials are labelled from 0, circuits from
        // 1.
        if (ib1 != QLatin1String("UPD") && !ib1.isEmpty()) {
            QVERIFY(text.contains(QStringLiteral("Конфигурация ИБ:")));
            QVERIFY(text.contains(QStringLiteral("0:") + ib1));
        }
        if (!c1.isEmpty() && !GraphArch::IBByNumber)
            QVERIFY(text.contains(QStringLiteral("1: ") + c1));
        QVERIFY(text.contains(QStringLiteral("Код Дата Время Описание")));

        // every event in order: code, mark, date, time, object, description
        int at = 0;
        // Each search starts where the previous match ended, so the lines must follow the stored
        // order and two identical events need two printed lines.
        for (const Ev &e : evs) {
            // The low seven bits are the event, bit 7 marks its beginning: 250 % 128 = 122 with
            // the bit set gives "122 н", while a plain 122 gives "122 к".
            const int ev = e.code % 128;
            const QString mark = e.code & 0x80 ? QStringLiteral("н") : QStringLiteral("к");
            // The object is printed in upper-case hexadecimal, so 255 appears as FF and 10 as A.
            QString line = QStringLiteral("%1 %2 %3 %4 %5").arg(ev).arg(mark, e.date.toString(QStringLiteral("dd.MM")), e.time,
                                                               QString::number(e.object, 16).toUpper());
            // A code without a description adds no separating blank either; otherwise the search
            // would demand a trailing blank.
            const QString desc = GraphArch::FindEvDescription(e.code);
            if (!desc.isEmpty())
                line += QLatin1Char(' ') + desc;
            const int pos = text.indexOf(line, at);
            QVERIFY2(pos >= 0, qPrintable(line + QStringLiteral(" after ") + QString::number(at)));
            at = pos + line.size();
        }
        QCOMPARE(laidOut, n);
        QCOMPARE(below, 0);
    }

    void emptyPeriodSaysSo()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        TestHost host(b.dm);
        chooseEventReport(host, QDate(2001, 1, 1), QDate(2001, 1, 2));
        dlg::Responder r;
        r.expect(QStringLiteral("За данный период отсутствуют события!"));
        Report_::MakeEventReport(host);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.shown().size(), 1);
        // The message must come before any work begins: the host was not started and its buttons
        // are still enabled.
        QCOMPARE(host.started, 0);
        QVERIFY(host.enabled);
    }

    void abortPrintsNothing()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        TestHost host(b.dm);
        chooseEventReport(host, QDate(2000, 1, 1), QDate(2030, 1, 1));
        // Nothing is expected of the responder, so even the print settings dialog would show up in
        // r.shown() and fail the test.
        dlg::Responder r;
        // "Прервать" pressed while the rows are laid out
        host.afterStart = [] { QTimer::singleShot(0, [] { GraphArch::AbortRequested = true; }); };
        Report_::MakeEventReport(host);
        QVERIFY(r.shown().isEmpty());
        QVERIFY(Report_::OperationAborted);
        QVERIFY(host.enabled);
    }

    // One row's texts by their place in the row (x from the table's left edge).
    void rowTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<QStringList>("want");   // "offset=text"
        // Codes are padded to three places and objects to two hexadecimal digits plus a blank. The
        // mark's offset depends on its kind, 0.33 for "н" and 0.43 for "к". Two texts share offset
        // 4.95 here, the restart cause and an empty object comment, and both are looked for.
        QTest::newRow("power on") << 250 << 0
                                  << QStringList{"0.10=122", "0.33=н", "1.85= 0 ", "2.03=Сбой питания", "4.45=+++", "4.95=POR", "4.95="};
        QTest::newRow("power off") << 122 << 0 << QStringList{"0.10=122", "0.43=к", "4.45=+++", "4.95="};
        QTest::newRow("count stop") << 139 << 255 << QStringList{"0.10= 11", "0.33=н", "1.85=FF ", "4.50=---", "4.95=Оператор"};
        QTest::newRow("restart") << 98 + 128 << 10 << QStringList{"1.85= A ", "4.45=+++", "4.95=EXTR"};
        // Object 1 picks the second serial set in rowTexts(), because serials are indexed from 0.
        // Object 9 in the next row lies beyond the eight serials and falls back to its number.
        QTest::newRow("transducer serial") << 16 << 1 << QStringList{"0.10= 16", "2.03=Пустая труба", "4.95=ЛУФ(B2345678)"};
        QTest::newRow("transducer past the serials") << 16 + 128 << 9 << QStringList{"1.85= 9 ", "4.95=ЛУФ9"};
        QTest::newRow("heat system") << 96 << 2 << QStringList{"4.95=ТК3"};
        QTest::newRow("unknown") << 1 << 0 << QStringList{"0.10=  1", "2.03="};
    }
    void rowTexts()
    {
        QFETCH(int, code);
        QFETCH(int, object);
        QFETCH(QStringList, want);
        GraphArch::Reset();
        GraphArch::IBSerials = {QStringLiteral("A1234567"), QStringLiteral("B2345678")};
        Rave::TRvProject project;
        // EventReport places its pages in RavePageTable, so the table needs a report before the
        // call.
        Report_::RavePageTable.Start(project.NewReport());
        QVERIFY(Report_::EventReport({{QDate(2016, 3, 4), QStringLiteral("7:05:00"), code, object, 1}}, QStringLiteral("Орг")));
        Rave::TRavePage *p = Report_::RavePageTable.Pages[0];
        // the row is the last texts placed, all on one line
        const auto texts = p->componentsOf<Rave::TRaveText>();
        // The last text placed belongs to the only event row, so its Top identifies that row among
        // the header's texts; the small tolerance absorbs rounding.
        const double rowTop = texts.back()->Top;
        QStringList got;
        for (const auto &t : texts)
            if (qAbs(t->Top - rowTop) < 1e-4)
                got << QStringLiteral("%1=%2").arg(t->Left - 0.63, 0, 'f', 2).arg(t->Text);
        for (const QString &w : want)
            QVERIFY2(got.contains(w), qPrintable(w + QStringLiteral(" in ") + got.join(QLatin1Char('|'))));
        QVERIFY(got.contains(QStringLiteral("0.60=04.03")));
        QVERIFY(got.contains(QStringLiteral("1.10=7:05:00")));
    }

    // 100 events under a header with eight serials and four circuits: the rows of
    // the first page stop before the bottom margin, the rest go on to the next.
    void firstPageRows()
    {
        GraphArch::Reset();
        for (int i = 0; i < 8; ++i)
            GraphArch::IBSerials[std::size_t(i)] = QStringLiteral("S%1").arg(i);
        for (int k = 0; k < 4; ++k)
            GraphArch::Contours[std::size_t(k)][0] = QStringLiteral("1-1");
        Rave::TRvProject project;
        Report_::RavePageTable.Start(project.NewReport());
        std::vector<Report_::TEventRow> rows;
        for (int i = 0; i < 100; ++i)
            rows.push_back({QDate(2016, 3, 4), QStringLiteral("1:00:00"), 122, 0, i + 1});
        QVERIFY(Report_::EventReport(rows, QString()));
        QCOMPARE(int(Report_::RavePageTable.Pages.size()), 2);
        const auto head = Report_::RavePageTable.Pages[0]->componentsOf<Rave::TRaveRectangle>();
        QCOMPARE(int(head.size()), 1);
        QVERIFY(qAbs(head[0]->Top - 3.15) < 1e-4);
        int firstPage = 0;
        double lastTop = 0;
        // A row is counted by its vertical line at the table's left edge, x = 0.63. The height
        // test leaves out horizontal lines that start at the same place.
        for (const auto &l : Report_::RavePageTable.Pages[0]->componentsOf<Rave::TRaveLine>())
            if (l->Height > 0 && qAbs(l->Left - 0.63) < 1e-4) {
                ++firstPage;
                lastTop = l->Top;
            }
        QCOMPARE(firstPage, 52);
        // The limit is 11.69 - 0.6 = 11.09. The last row may start no lower than that, and one
        // more step of 0.15 must pass it, so the page is neither overfilled nor broken off early.
        QVERIFY(lastTop <= 11.69 - 0.6 + 1e-4);
        QVERIFY(lastTop + 0.15 > 11.69 - 0.6);
    }

    // A transducer's event names its serial, or its number past the eighth; the
    // configuration texts come from the first row.
    void configurationOfTheFirstRow()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        b.dm.Exec(QStringLiteral("UPDATE \"События345678\" SET \"ИБ1\" = ?, \"ИБ2\" = '', \"ИБ3\" = ?, \"Контур2\" = '' WHERE \"Код\" = 1"),
                  {QStringLiteral("AB123456"), QStringLiteral("CD654321")});
        Report_::AnalizConf_(b.dm, Key);
        QCOMPARE(GraphArch::IBSerials[0], QStringLiteral("AB123456"));
        // The emptied "ИБ2" does not close the gap: the third serial stays at index 2, so an
        // object number still finds its own serial.
        QCOMPARE(GraphArch::IBSerials[2], QStringLiteral("CD654321"));
        QVERIFY(!GraphArch::IBByNumber);
        b.dm.Exec(QStringLiteral("UPDATE \"События345678\" SET \"ИБ1\" = 'UPD' WHERE \"Код\" = 1"));
        // The configuration is held in GraphArch, so a changed row takes effect only after it is
        // read again.
        Report_::AnalizConf_(b.dm, Key);
        QVERIFY(GraphArch::IBByNumber);
    }
};

QTEST_MAIN(TestReportsEvents)
#include "test_reports_events.moc"
