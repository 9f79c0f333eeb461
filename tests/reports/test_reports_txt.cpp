// The event report as a text file from databases made by the import: the bytes of
// the whole file (cp1251, CR LF) against its lines written out here, single event
// lines, the replace question, an empty period that leaves the old file alone,
// "Прервать" and a file that cannot be written.
#include "common/CodePages.h"
#include "service/reports/EvTexts.h"
#include "service/reports/Report_Txt.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

using namespace reptest;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. The callers
// compare with text that is not empty or count lines, so a missing file still fails their checks.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// First and last event dates, both included in the report period. Both are invalid dates when the
// table has no events.
struct Span { QDate a, z; };

// Takes the period from the imported events, so the tests that use it select every row whatever
// dates the import produced.
Span eventSpan(TDM_ &dm)
{
    // MIN and MAX without GROUP BY give exactly one row even for an empty table, so next() has a
    // row to stand on; the values are then NULL and end as invalid dates. The digits in the table
    // name are those of the meter number, without its leading zeros.
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT MIN(\"Дата\"), MAX(\"Дата\") FROM \"События345678\""));
    q.next();
    // Only the first ten characters, yyyy-MM-dd, are parsed, so a time part after the date does no
    // harm.
    return {QDate::fromString(q.value(0).toString().left(10), Qt::ISODate),
            QDate::fromString(q.value(1).toString().left(10), Qt::ISODate)};
}

} // namespace

// The line and head tests call the formatting functions directly, after filling the GraphArch
// globals these read. The last three run the whole ExportTXT on an imported base, where a
// dlg::Responder answers the dialogs in the order of its expect() calls and records what was
// shown.
class TestReportsTxt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The tests leave serials,
    // contours and the abort flag set in GraphArch, which would otherwise leak into the next one.
    void init() { GraphArch::Reset(); }

    void eventLines_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("want");
        // The object and description take 43 characters: space, digit, space and a description of
        // 40. "Сбой питания" has 12 letters and spaces, 3 + 12 = 15, so 28 blanks remain. "Пустая
        // труба" is also 12 long, so the same pad serves the last row.
        const QString pad = QString(43 - 15, QLatin1Char(' '));   // after " 0 Сбой питания"
        // A code of 128 or more is printed less 128 and marked "н" instead of "k": 250 - 128 =
        // 122. It shares its description with code 122 below, but only 250 carries the POR mark.
        QTest::newRow("power on") << 250 << 0 << QStringLiteral("7:05:00")
                                  << QStringLiteral("| 122 н   04.03   7:05:00    0 Сбой питания") + pad + QStringLiteral("+++ | POR   ");
        // The time is right-aligned in its column, so "1:00" without seconds gets three more
        // blanks than "7:05:00".
        QTest::newRow("power off") << 122 << 0 << QStringLiteral("1:00")
                                   << QStringLiteral("| 122  k  04.03      1:00    0 Сбой питания") + pad + QStringLiteral("+++ | ");
        // The object number indexes IBSerials from 0, so object 1 gives the second serial,
        // B2345678. This code has no flag, and four blanks hold the flag's place.
        QTest::newRow("transducer") << 16 << 1 << QStringLiteral("23:59:59")
                                    << QStringLiteral("|  16  k  04.03  23:59:59    1 Пустая труба") + pad +
                                           QStringLiteral("    | ЛУФ(B2345678)");
    }
    void eventLines()
    {
        QFETCH(int, code);
        QFETCH(int, object);
        QFETCH(QString, time);
        QFETCH(QString, want);
        // Must be set before the line is made, since the transducer row takes its serial from
        // here.
        GraphArch::IBSerials = {QStringLiteral("A1234567"), QStringLiteral("B2345678")};
        const QString got = Report_::EventTxtLine({QDate(2016, 3, 4), time, code, object, 1});
        QCOMPARE(got, want);
        // a short description puts the flag column's bar under the frame's corner
        QCOMPARE(got.indexOf(QLatin1Char('|'), 1), 75);
    }

    // Each mark and object, the whole line written out: "Перезапуск программы" is 20
    // characters, "Останов счёта" 13, code 3 has no description.
    void marksAndObjects_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<QString>("want");
        // Same rule for the code, 226 - 128 = 98. The object is printed in hexadecimal, so 10
        // becomes A and, in the next row, 255 becomes FF.
        QTest::newRow("extr") << 226 << 10
                              << QStringLiteral("|  98 н   02.01   0:00:01    A Перезапуск программы") + QString(20, QLatin1Char(' '))
                                     + QStringLiteral("+++ | EXTR  ");
        // Object 255 names the operator as the source of the stop; a heat system's number gives
        // "ТК" instead, as in the next row.
        QTest::newRow("stop") << 11 << 255
                              << QStringLiteral("|  11  k  02.01   0:00:01   FF Останов счёта") + QString(27, QLatin1Char(' '))
                                     + QStringLiteral("--- | Оператор");
        // Heat systems are counted from 0 in the event and from 1 in the text: object 1 is printed
        // as 1 in its column but as ТК2 at the end.
        QTest::newRow("stop of heat system 2") << 11 << 1
                                               << QStringLiteral("|  11  k  02.01   0:00:01    1 Останов счёта")
                                                      + QString(27, QLatin1Char(' ')) + QStringLiteral("--- | ТК2");
        // Without a description its 40 columns stay blank, so the bar keeps its place: 25
        // characters up to the time, 6 for the object, 40 and 4 for the flag make 75.
        QTest::newRow("other") << 3 << 0
                               << QStringLiteral("|   3  k  02.01   0:00:01    0 ") + QString(40, QLatin1Char(' '))
                                      + QStringLiteral("    | ");
    }
    void marksAndObjects()
    {
        QFETCH(int, code);
        QFETCH(int, object);
        QFETCH(QString, want);
        const QString got = Report_::EventTxtLine({QDate(2016, 1, 2), QStringLiteral("0:00:01"), code, object, 1});
        QCOMPARE(got, want);
        QCOMPARE(got.indexOf(QLatin1Char('|'), 1), 75);   // under the frame's corner
    }

    void headWithConfiguration()
    {
        GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
        GraphArch::Attr.Version = QStringLiteral("2.1");
        GraphArch::Attr.DateRead = QStringLiteral("05.03.2016");
        // Empty serials are left out of the head, but the others keep their own index: the lines
        // expected are 0 and 3, not 0 and 1.
        GraphArch::IBSerials = {QStringLiteral("A1"), QString(), QString(), QStringLiteral("D4")};
        // Eleven fields: the scheme, three G, four t and three P. Each G is right-aligned in 8
        // characters and each t and P in 6, so an empty channel leaves a gap and the later ones
        // stay in their columns.
        GraphArch::Contours[0] = {QStringLiteral("1-4"), QStringLiteral("G1"), QStringLiteral("G2"), QString(), QStringLiteral("t1"),
                                  QStringLiteral("t2"), QString(), QString(), QStringLiteral("P1"), QString(), QString()};
        // With this text as the scheme the line ends right after it, without the channels' blanks.
        // Contours 3 and 4 are wholly empty and do get them: 3·8 + 4·6 + 3·6 = 66.
        GraphArch::Contours[1][0] = QStringLiteral("не определён");
        GraphArch::IBByNumber = false;
        // Equal first and last dates give a title with the single date; the call below, with
        // different dates, gives "период с … по …".
        const QStringList head = Report_::EventTxtHead(QString(), QStringLiteral("04.03.2016"), QStringLiteral("04.03.2016"));
        const QStringList want{
            QStringLiteral("Организация:                   "),
            QStringLiteral("QX-7М    № 00345678   Версия: 2.1           Дата: 05.03.2016"),
            QStringLiteral(" "),
            QStringLiteral("Конфигурация ИБ:"),
            QStringLiteral("0:A1"),
            QStringLiteral("3:D4"),
            QStringLiteral(" "),
            QStringLiteral("Конфигурация тепловых контуров:"),
            QStringLiteral("1: 1-4      G1      G2            t1    t2                P1            "),
            QStringLiteral("2: не определён"),
            QStringLiteral("3: ") + QString(66, QLatin1Char(' ')),   // the channels' places stay
            QStringLiteral("4: ") + QString(66, QLatin1Char(' ')),
            QStringLiteral(" "),
            QStringLiteral("   Отчёт: события/ошибки, 04.03.2016"),
            QStringLiteral("+--------------------------------------------------------------------------+"),
            QStringLiteral("| Код     Дата    Время     Описание                                       |"),
            QStringLiteral("+--------------------------------------------------------------------------+"),
        };
        QCOMPARE(head, want);
        // the data-transfer device's archive has no configuration block
        GraphArch::IBByNumber = true;
        const QStringList upd = Report_::EventTxtHead(QStringLiteral("Орг"), QStringLiteral("01.03.2016"), QStringLiteral("04.03.2016"));
        // Only the first four lines are compared: the title has to follow the meter line and one
        // blank line directly. want[1] is reused because the meter attributes have not changed.
        QCOMPARE(upd.mid(0, 4), (QStringList{QStringLiteral("Организация: Орг"), want[1], QStringLiteral(" "),
                                              QStringLiteral("   Отчёт: события/ошибки, период с 01.03.2016 по 04.03.2016")}));
    }

    void wholeFileBytes()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        // The archive has to be filled before the import reads the device.
        d.archives().setArchive(4, 12);
        QVERIFY(b.import(golden(d)));
        const Span s = eventSpan(b.dm);
        QVERIFY(s.a.isValid());
        TestHost host(b.dm);
        chooseEventReport(host, s.a, s.z);
        const QString path = b.dir.filePath(QStringLiteral("ev.txt"));
        dlg::Responder r;
        // The first expectation checks the proposed file name and answers with a path in the
        // test's own directory; the second is the finished report being opened.
        r.expect(QStringLiteral("event345678.txt"), 0, path).expect(path);
        Report_::ExportTXT(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().last().kind, dlg::Shown::Document);
        QVERIFY(QFileInfo(r.shown().last().text).isAbsolute());
        QVERIFY(host.enabled);
        QVERIFY(!host.waiting);

        // the whole file, written out: the emulated meter's configuration and its
        // twelve events, newest first
        auto blanks = [](int n) { return QString(n, QLatin1Char(' ')); };
        // The file puts a blank line before the head and a closing frame after the events, neither
        // of which EventTxtHead returns. The events are five hours apart, so twelve of them span
        // 55 hours, from 03.03 5:43 to 05.03 12:43.
        const QStringList want = QStringList()
            << QStringLiteral(" ")
            << QStringLiteral("Организация: Теплосеть")
            << QStringLiteral("QX-7М    № 00345678   Версия: 2.1") + blanks(11) + QStringLiteral("Дата: 05.03.2016")
            << QStringLiteral(" ")
            << QStringLiteral("Конфигурация ИБ:")
            << QStringLiteral("0:21514532 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("1:57596322 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("2:97728129 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("3:91725764 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("4:95474220 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("5:44426114 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("6:38717217 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral("7:21184929 Тип:t123=111 P12=00 Ки= 1.00000 (л/имп)")
            << QStringLiteral(" ")
            << QStringLiteral("Конфигурация тепловых контуров:")
            << QStringLiteral("1: 1-1  G1=0элм G2=1элм G3=2элм t1=00 t2=10 t3=20 t4=00 P1=00 P2=10 P3=20")
            << QStringLiteral("2: 2-2  G1=3элм") + blanks(17) + QStringLiteral("t1=30 t2=40") + blanks(13) + QStringLiteral("P1=30 P2=40") + blanks(6)
            << QStringLiteral("3: 1-16 G1=5элм G2=6элм G3=7элм t1=50 t2=00 t3=00 t4=00 P1=50 P2=00 P3=00")
            << QStringLiteral("4: не определён")
            << QStringLiteral(" ")
            << QStringLiteral("   Отчёт: события/ошибки, период с 03.03.2016 по 05.03.2016")
            << QStringLiteral("+--------------------------------------------------------------------------+")
            << QStringLiteral("| Код     Дата    Время     Описание") + blanks(39) + QStringLiteral("|")
            << QStringLiteral("+--------------------------------------------------------------------------+")
            << QStringLiteral("|  23  k  05.03  12:43:00    A") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("| 118  k  05.03   7:43:00    3 Неисправность канала P1") + blanks(21) + QStringLiteral("| ЛУФ(91725764)")
            << QStringLiteral("|  96  k  05.03   2:43:00    3 t1-t2<минимума") + blanks(30) + QStringLiteral("| ТК4")
            << QStringLiteral("| 102 н   04.03  21:43:00    3 Обнуление интеграторов за час") + blanks(15) + QStringLiteral("| ")
            << QStringLiteral("|  14 н   04.03  16:43:00    1 Неисправность канала t2") + blanks(21) + QStringLiteral("| ЛУФ(57596322)")
            << QStringLiteral("|  63  k  04.03  11:43:00    4") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("|  26 н   04.03   6:43:00    4") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("|  89 н   04.03   1:43:00    7") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("|  89 н   03.03  20:43:00    8") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("|  88  k  03.03  15:43:00    5 t2>максимума") + blanks(32) + QStringLiteral("| ТК6")
            << QStringLiteral("| 122  k  03.03  10:43:00    A Сбой питания") + blanks(28) + QStringLiteral("+++ | ")
            << QStringLiteral("|  23  k  03.03   5:43:00    6") + blanks(45) + QStringLiteral("| ")
            << QStringLiteral("+--------------------------------------------------------------------------+");
        QCOMPARE(s.a, QDate(2016, 3, 3));
        QCOMPARE(s.z, QDate(2016, 3, 5));
        const QByteArray bytes = readAll(path);
        // The last line also ends in CR LF, so the split yields one empty string more. Comparing
        // lists first makes a failure name the line that differs; the byte comparison after it
        // also covers the encoding.
        QCOMPARE(common::fromCp1251(bytes).split(QStringLiteral("\r\n")), want + QStringList{QString()});
        QCOMPARE(bytes, common::toCp1251(want.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        // Equal counts mean that each LF has its CR, so no line end was translated twice or left
        // bare.
        QVERIFY(!bytes.contains("\r\n\n") && bytes.count('\n') == bytes.count("\r\n"));
    }

    void replaceQuestionAndEmptyPeriod()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        TestHost host(b.dm);
        // A period years before the emulated events, so the query finds no rows.
        chooseEventReport(host, QDate(2001, 1, 1), QDate(2001, 1, 2));
        const QString path = b.dir.filePath(QStringLiteral("old.txt"));
        QVERIFY(save(path, QByteArrayLiteral("previous")));
        dlg::Responder r;
        // No: the dialog again; Yes: on; no events: the old file is kept
        r.expect(QStringLiteral("event345678.txt"), 0, path)
            .expect(QStringLiteral("уже существует. Заменить?"), dlg::IDNO)
            .expect(path, 0, path)
            .expect(QStringLiteral("Файл ") + path + QStringLiteral(" уже существует. Заменить?"), dlg::IDYES)
            .expect(QStringLiteral("Отсутствуют записи!"));
        Report_::ExportTXT(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        // Save dialog, question answered No, save dialog again, question answered Yes, and the
        // message about missing records.
        QCOMPARE(r.shown().size(), 5);
        QCOMPARE(r.shown()[1].caption, QStringLiteral("Сообщение"));
        // The Yes alone must not truncate the file: it may be opened for writing only once there
        // are events to write.
        QCOMPARE(readAll(path), QByteArrayLiteral("previous"));
        QVERIFY(host.enabled);
    }

    void abortAndWriteFailure()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setArchive(4, 10);
        QVERIFY(b.import(golden(d)));
        const Span s = eventSpan(b.dm);
        TestHost host(b.dm);
        chooseEventReport(host, s.a, s.z);
        const QString path = b.dir.filePath(QStringLiteral("ab.txt"));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("event"), 0, path);
            // The zero timer fires when events are next processed, not inside the hook, so the
            // abort reaches an export already under way, as a button press would.
            host.afterStart = [] { QTimer::singleShot(0, [] { GraphArch::AbortRequested = true; }); };
            Report_::ExportTXT(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);   // nothing opened
            QVERIFY(Report_::OperationAborted);
            // The text ends in CR LF, so the last element is empty: size - 2 is the last line
            // written and size - 3 the one before it. An event line straight after the frame means
            // that the export stopped after its first event.
            const QStringList lines = common::fromCp1251(readAll(path)).split(QStringLiteral("\r\n"));
            QVERIFY(lines.size() > 3);
            QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("| ")));   // an event line, no closing frame
            QVERIFY(lines[lines.size() - 3].startsWith(QLatin1Char('+')));
            QVERIFY(host.enabled);
        }
        // Without this the hook would request an abort in the second export too.
        host.afterStart = nullptr;
        {
            dlg::Responder r;
            // The directory does not exist, so opening the file for writing fails. The error
            // message has to name the path, and no document is opened after it.
            const QString bad = b.dir.filePath(QStringLiteral("no-such-dir/ev.txt"));
            r.expect(QStringLiteral("event"), 0, bad).expect(QStringLiteral("Ошибка"));
            Report_::ExportTXT(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 2);
            QVERIFY(r.shown()[1].text.contains(bad));
        }
    }
};

// The full main, not the guiless one, gives the tests an application object, which the zero timer
// above and the dialogs rely on.
QTEST_MAIN(TestReportsTxt)
#include "test_reports_txt.moc"
