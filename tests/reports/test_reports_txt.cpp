// The event report as a text file from databases made by the import: the bytes of
// the whole file (cp1251, CR LF) against the layout written out here, single event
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

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The event line as the layout gives it: "| %3d" + mark, "%0.2d.%0.2d", the time in
// 8, "%2.0x " + description to 43, the flag column and the object's name.
QString layoutLine(const QDate &d, const QString &time, int c, int o)
{
    const int m = c % 128;
    const bool b = c & 0x80;
    QString desc = QString::asprintf("%2X ", unsigned(o)) + GraphArch::FindEvDescription(c);
    while (desc.size() < 43)
        desc += QLatin1Char(' ');
    QString mark = QStringLiteral("    |");
    if (m == 122 || m == 98)
        mark = QStringLiteral("+++ |") + (b ? (m == 122 ? QStringLiteral(" POR  ") : QStringLiteral(" EXTR ")) : QString());
    else if (m == 11)
        mark = QStringLiteral("--- |");
    return QString::asprintf("| %3d", m) + (b ? QStringLiteral(" н ") : QStringLiteral("  k")) +
           QString::asprintf("  %02d.%02d  ", d.day(), d.month()) + QString::asprintf("%8s", qPrintable(time)) +
           QStringLiteral("   ") + desc + mark + QLatin1Char(' ') + GraphArch::EvComments(c, o, false);
}

struct Span { QDate a, z; };

Span eventSpan(TDM_ &dm)
{
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT MIN(\"Дата\"), MAX(\"Дата\") FROM \"События345678\""));
    q.next();
    return {QDate::fromString(q.value(0).toString().left(10), Qt::ISODate),
            QDate::fromString(q.value(1).toString().left(10), Qt::ISODate)};
}

} // namespace

class TestReportsTxt : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { GraphArch::Reset(); }

    void eventLines_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("want");
        const QString pad = QString(43 - 15, QLatin1Char(' '));   // after " 0 Сбой питания"
        QTest::newRow("power on") << 250 << 0 << QStringLiteral("7:05:00")
                                  << QStringLiteral("| 122 н   04.03   7:05:00    0 Сбой питания") + pad + QStringLiteral("+++ | POR   ");
        QTest::newRow("power off") << 122 << 0 << QStringLiteral("1:00")
                                   << QStringLiteral("| 122  k  04.03      1:00    0 Сбой питания") + pad + QStringLiteral("+++ | ");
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
        GraphArch::IBSerials = {QStringLiteral("A1234567"), QStringLiteral("B2345678")};
        const QString got = Report_::EventTxtLine({QDate(2016, 3, 4), time, code, object, 1});
        QCOMPARE(got, want);
        // a short description puts the flag column's bar under the frame's corner
        QCOMPARE(got.indexOf(QLatin1Char('|'), 1), 75);
    }

    void marksAndObjects_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<QString>("at28");   // the object at the description part's start
        QTest::newRow("extr") << 226 << 10 << QStringLiteral(" A ");
        QTest::newRow("stop") << 11 << 255 << QStringLiteral("FF ");
        QTest::newRow("other") << 3 << 0 << QStringLiteral(" 0 ");
    }
    void marksAndObjects()
    {
        QFETCH(int, code);
        QFETCH(int, object);
        QFETCH(QString, at28);
        const QString got = Report_::EventTxtLine({QDate(2016, 1, 2), QStringLiteral("0:00:01"), code, object, 1});
        QCOMPARE(got, layoutLine(QDate(2016, 1, 2), QStringLiteral("0:00:01"), code, object));
        QCOMPARE(got.mid(28, 3), at28);
        const QString mark = code == 226 ? QStringLiteral("+++ | EXTR ") : code == 11 ? QStringLiteral("--- |") : QStringLiteral("    |");
        QVERIFY2(got.mid(71).startsWith(mark), qPrintable(got));
    }

    void headWithConfiguration()
    {
        GraphArch::Attr.MeterNumber = QStringLiteral("00345678");
        GraphArch::Attr.Version = QStringLiteral("2.1");
        GraphArch::Attr.DateRead = QStringLiteral("05.03.2016");
        GraphArch::IBSerials = {QStringLiteral("A1"), QString(), QString(), QStringLiteral("D4")};
        GraphArch::Contours[0] = {QStringLiteral("1-4"), QStringLiteral("G1"), QStringLiteral("G2"), QString(), QStringLiteral("t1"),
                                  QStringLiteral("t2"), QString(), QString(), QStringLiteral("P1"), QString(), QString()};
        GraphArch::Contours[1][0] = QStringLiteral("не определён");
        GraphArch::IBByNumber = false;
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
        QCOMPARE(upd.mid(0, 4), (QStringList{QStringLiteral("Организация: Орг"), want[1], QStringLiteral(" "),
                                              QStringLiteral("   Отчёт: события/ошибки, период с 01.03.2016 по 04.03.2016")}));
    }

    void wholeFileBytes()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setArchive(4, 12);
        QVERIFY(b.import(golden(d)));
        const Span s = eventSpan(b.dm);
        QVERIFY(s.a.isValid());
        TestHost host(b.dm);
        chooseEventReport(host, s.a, s.z);
        const QString path = b.dir.filePath(QStringLiteral("ev.txt"));
        dlg::Responder r;
        r.expect(QStringLiteral("event345678.txt"), 0, path).expect(path);
        Report_::ExportTXT(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().last().kind, dlg::Shown::Document);
        QVERIFY(QFileInfo(r.shown().last().text).isAbsolute());
        QVERIFY(host.enabled);
        QVERIFY(!host.waiting);

        // the expected file from the stored rows
        QStringList cfg;
        for (int n = 1; n <= 8; ++n)
            cfg << QStringLiteral("\"ИБ%1\"").arg(n);
        for (int k = 1; k <= 4; ++k)
            cfg << QStringLiteral("\"Контур%1\"").arg(k);
        const char *ch[] = {"G1", "G2", "G3", "t1", "t2", "t3", "t4", "P1", "P2", "P3"};
        for (const char *p : ch)
            for (int k = 1; k <= 4; ++k)
                cfg << QStringLiteral("\"Контур%1%2\"").arg(k).arg(QLatin1String(p));
        QSqlQuery c = b.dm.Exec(QStringLiteral("SELECT %1 FROM \"События345678\" ORDER BY \"Код\" LIMIT 1").arg(cfg.join(',')));
        QVERIFY(c.next());
        QStringList want{QStringLiteral(" "), QStringLiteral("Организация: Теплосеть"),
                         QStringLiteral("QX-7М    № 00345678   Версия: 2.1           Дата: 05.03.2016"), QStringLiteral(" ")};
        if (c.value(0).toString() != QLatin1String("UPD")) {
            want << QStringLiteral("Конфигурация ИБ:");
            for (int n = 0; n < 8; ++n)
                if (!c.value(n).toString().isEmpty())
                    want << QString::number(n) + ':' + c.value(n).toString();
            want << QStringLiteral(" ") << QStringLiteral("Конфигурация тепловых контуров:");
            for (int k = 0; k < 4; ++k) {
                QString l = QString::number(k + 1) + QStringLiteral(": ") + c.value(8 + k).toString();
                if (c.value(8 + k).toString() != QStringLiteral("не определён"))
                    for (int j = 1; j <= 10; ++j)
                        l += QString::asprintf(j <= 3 ? "%8s" : "%6s", qPrintable(c.value(8 + k + 4 * j).toString()));
                want << l;
            }
            want << QStringLiteral(" ");
        }
        want << QStringLiteral("   Отчёт: события/ошибки, ") +
                    (s.a == s.z ? s.a.toString(QStringLiteral("dd.MM.yyyy"))
                                : QStringLiteral("период с %1 по %2").arg(s.a.toString(QStringLiteral("dd.MM.yyyy")), s.z.toString(QStringLiteral("dd.MM.yyyy"))));
        const QString frame = QLatin1Char('+') + QString(74, '-') + QLatin1Char('+');
        want << frame << QStringLiteral("| Код     Дата    Время     Описание                                       |") << frame;
        QSqlQuery e = b.dm.Exec(QStringLiteral("SELECT \"Дата\",\"Время\",\"Код_события\",\"Номер_объекта\" FROM \"События345678\" ORDER BY \"Код\""));
        int events = 0;
        while (e.next()) {
            want << layoutLine(QDate::fromString(e.value(0).toString().left(10), Qt::ISODate), e.value(1).toString(),
                               e.value(2).toInt(), e.value(3).toInt());
            ++events;
        }
        QVERIFY(events >= 12);
        want << frame;
        const QByteArray bytes = readAll(path);
        QCOMPARE(common::fromCp1251(bytes).split(QStringLiteral("\r\n")), want + QStringList{QString()});
        QCOMPARE(bytes, common::toCp1251(want.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        QVERIFY(!bytes.contains("\r\n\n") && bytes.count('\n') == bytes.count("\r\n"));
    }

    void replaceQuestionAndEmptyPeriod()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        TestHost host(b.dm);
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
        QCOMPARE(r.shown().size(), 5);
        QCOMPARE(r.shown()[1].caption, QStringLiteral("Сообщение"));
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
            host.afterStart = [] { QTimer::singleShot(0, [] { GraphArch::AbortRequested = true; }); };
            Report_::ExportTXT(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);   // nothing opened
            QVERIFY(Report_::OperationAborted);
            const QStringList lines = common::fromCp1251(readAll(path)).split(QStringLiteral("\r\n"));
            QVERIFY(lines.size() > 3);
            QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("| ")));   // an event line, no closing frame
            QVERIFY(lines[lines.size() - 3].startsWith(QLatin1Char('+')));
            QVERIFY(host.enabled);
        }
        host.afterStart = nullptr;
        {
            dlg::Responder r;
            const QString bad = b.dir.filePath(QStringLiteral("no-such-dir/ev.txt"));
            r.expect(QStringLiteral("event"), 0, bad).expect(QStringLiteral("Ошибка"));
            Report_::ExportTXT(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 2);
            QVERIFY(r.shown()[1].text.contains(bad));
        }
    }
};

QTEST_MAIN(TestReportsTxt)
#include "test_reports_txt.moc"
