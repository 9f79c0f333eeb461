// The archive database's tables as the schema defines them: the five base tables that
// an empty database receives before the first import, their columns and types, and the
// table routines (create replaces, open keeps, existing base tables issue nothing).
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

using namespace reptest;

namespace {

// name|type of every column, in table order.
QStringList columnsOf(TDM_ &dm, const QString &table)
{
    QStringList out;
    QSqlQuery q = dm.Exec(QStringLiteral("PRAGMA table_info(%1)").arg(dm.Quote(table)));
    while (q.next())
        out << q.value(1).toString() + QLatin1Char('|') + q.value(2).toString();
    return out;
}

} // namespace

// Each slot builds its own database object, so the tests share no state and can run singly or in
// any order. A failed QVERIFY or QCOMPARE leaves the current slot at once, so later checks may
// rely on earlier ones.
class TestReportsSchema : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyDatabaseGetsTheBaseTables()
    {
        Base b;
        QVERIFY(b.ok);
        // Proves that opening alone creates no table, so whatever is listed below comes from
        // Init_Base.
        QVERIFY(b.dm.TableNames().isEmpty());
        Report_::ArchImport imp(b.dm, b.view);
        imp.Init_Base();
        QStringList names = b.dm.TableNames();
        // Both lists are sorted because only the set of names matters, not the order TableNames
        // returns. A missing, extra or repeated table still fails the comparison.
        names.sort();
        QStringList want{QStringLiteral("Config"), QStringLiteral("Config2"), QStringLiteral("События"),
                         QStringLiteral("Суточный"), QStringLiteral("Часовой")};
        want.sort();
        QCOMPARE(names, want);

        // Config: 228 columns; spot checks at the ends of each block
        const QStringList config = columnsOf(b.dm, QStringLiteral("Config"));
        QCOMPARE(config.size(), 228);
        // The indices follow from the block sizes. The param block has 20 columns per heat system
        // from 21, so system 2 starts at 41 and system 4 ends at 21 + 4 * 20 - 1 = 100. The graph
        // block has 19 per system from 101 and ends at 101 + 4 * 19 - 1 = 176.
        const QList<QPair<int, QString>> configAt = {
            {0, QStringLiteral("Приборы|TEXT(50)")}, {1, QStringLiteral("model|TEXT(5)")},
            {2, QStringLiteral("Kod|TEXT(1)")}, {3, QStringLiteral("number_|INTEGER")},
            {7, QStringLiteral("formula3|TEXT(4)")}, {10, QStringLiteral("date_time|TEXT(6)")},
            {11, QStringLiteral("offsize_hour|Number")}, {20, QStringLiteral("kz_mess|Number")},
            {21, QStringLiteral("Q_param1|BIT")}, {33, QStringLiteral("t1_t2_param1|BIT")},
            {40, QStringLiteral("Tp_param1|BIT")}, {41, QStringLiteral("Q_param2|BIT")},
            {100, QStringLiteral("Tp_param4|BIT")}, {101, QStringLiteral("Q_graph1|BIT")},
            {113, QStringLiteral("t3_graph1|BIT")}, {114, QStringLiteral("t4_graph1|BIT")},
            {115, QStringLiteral("t1_t2_graph1|BIT")}, {176, QStringLiteral("P3_graph4|BIT")},
            {177, QStringLiteral("date_home_hour|DATETIME")}, {186, QStringLiteral("date_end_mess|DATETIME")},
            {187, QStringLiteral("err_date|DATETIME")}, {188, QStringLiteral("err_time|INTEGER")},
            {189, QStringLiteral("date_read|DATETIME")}, {191, QStringLiteral("namediagram|TEXT(13)")},
            {192, QStringLiteral("new_year|BIT")}, {193, QStringLiteral("dimension|TEXT(4)")},
            {194, QStringLiteral("Тип|TEXT(50)")}, {199, QStringLiteral("Абонент4|TEXT(50)")},
            {200, QStringLiteral("date_home_event|DATETIME")}, {203, QStringLiteral("kz_event|Number")},
            {204, QStringLiteral("D1|TEXT(50)")}, {211, QStringLiteral("Gmax4|TEXT(50)")},
            {216, QStringLiteral("D2_1|TEXT(50)")}, {227, QStringLiteral("G2min4|TEXT(50)")},
        };
        // value(i) returns an empty string for an index out of range, so a short list gives a
        // failed comparison instead of an assertion.
        for (const auto &[i, text] : configAt)
            QCOMPARE(config.value(i), text);

        // Config2: Приборы, then ИБ1 … Контур4P3 (heat system inner)
        const QStringList config2 = columnsOf(b.dm, QStringLiteral("Config2"));
        QCOMPARE(config2.size(), 53);
        // The heat system number changes fastest: Контур1G1 is 13, Контур2G1 is 14, and G2 starts
        // four columns on at 17. Ten quantities for four systems fill 13 to 52.
        const QList<QPair<int, QString>> config2At = {
            {0, QStringLiteral("Приборы|TEXT(50)")},    {1, QStringLiteral("ИБ1|TEXT(60)")},
            {9, QStringLiteral("Контур1|TEXT(15)")},    {13, QStringLiteral("Контур1G1|TEXT(10)")},
            {14, QStringLiteral("Контур2G1|TEXT(10)")}, {17, QStringLiteral("Контур1G2|TEXT(10)")},
            {52, QStringLiteral("Контур4P3|TEXT(10)")},
        };
        for (const auto &[i, text] : config2At)
            QCOMPARE(config2.value(i), text);

        // the templates: Приборы, Дата, Время, then 33 columns per heat system
        const QList<QPair<int, QString>> templateAt = {
            {0, QStringLiteral("Приборы|TEXT(50)")}, {1, QStringLiteral("Дата|DATETIME")},
            {2, QStringLiteral("Время|TEXT(20)")},   {3, QStringLiteral("1Q|TEXT(20)")},
            {7, QStringLiteral("1M1_M2|TEXT(20)")},  {18, QStringLiteral("1tатм|TEXT(20)")},
            {35, QStringLiteral("1Trep|TEXT(20)")},  {36, QStringLiteral("2Q|TEXT(20)")},
            {134, QStringLiteral("4Trep|TEXT(20)")},
        };
        for (const QString &t : {QStringLiteral("Часовой"), QStringLiteral("Суточный")}) {
            const QStringList c = columnsOf(b.dm, t);
            QCOMPARE(c.size(), 135);
            for (const auto &[i, text] : templateAt)
                QCOMPARE(c.value(i), text);
        }

        // События: Дата, Время, Код_события, Номер_объекта, Код, then Config2's columns
        const QStringList ev = columnsOf(b.dm, QStringLiteral("События"));
        QCOMPARE(ev.size(), 57);
        QCOMPARE(ev.mid(0, 6), (QStringList{QStringLiteral("Дата|DATETIME"), QStringLiteral("Время|TEXT(20)"),
                                           QStringLiteral("Код_события|INTEGER"), QStringLiteral("Номер_объекта|INTEGER"),
                                           QStringLiteral("Код|INTEGER"), QStringLiteral("ИБ1|TEXT(60)")}));
        // Config2 without Приборы leaves 52 columns, which must match in name, type and order;
        // with the five leading ones that makes 57. A column added to one table therefore has to
        // be added to the other.
        QCOMPARE(ev.mid(5), config2.mid(1));
    }

    // With the five base tables present nothing is created: the schema is unchanged.
    void existingBaseTablesIssueNothing()
    {
        Base b;
        QVERIFY(b.ok);
        Report_::ArchImport imp(b.dm, b.view);
        imp.Init_Base();
        // SQLite raises schema_version with every schema change, so an equal number proves that no
        // table was created or dropped, even one recreated identically. The -1 for a missing row
        // is caught by the check that the starting value is above zero.
        auto version = [&] {
            QSqlQuery q = b.dm.Exec(QStringLiteral("PRAGMA schema_version"));
            return q.next() ? q.value(0).toInt() : -1;
        };
        const int before = version();
        QVERIFY(before > 0);
        imp.Init_Base();
        QCOMPARE(version(), before);
        // one missing table is created alone
        b.dm.Exec(QStringLiteral("DROP TABLE Config2"));
        imp.Init_Base();
        // The DROP counts one and the single CREATE counts one; recreating any further table would
        // push the number higher.
        QCOMPARE(version(), before + 2);
        QVERIFY(b.dm.TableExists(QStringLiteral("Config2")));
    }

    void createReplacesOpenKeeps()
    {
        Base b;
        QVERIFY(b.ok);
        Report_::ArchImport imp(b.dm, b.view);
        const QString t = QStringLiteral("События1");
        imp.CreateTable(t, Tables::EvFields.data(), Tables::EvFieldCount);
        // The one row is a marker: it must survive OpenTable and vanish with CreateTable, which
        // tells keeping from replacing. The two-argument arg() substitutes both names in one pass.
        b.dm.Exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (7)").arg(b.dm.Quote(t), b.dm.Quote(QStringLiteral("Код"))));
        imp.OpenTable(t, Tables::EvFields.data(), Tables::EvFieldCount);
        QCOMPARE(b.rows(t).size(), 1);
        imp.CreateTable(t, Tables::EvFields.data(), Tables::EvFieldCount);
        QCOMPARE(b.rows(t).size(), 0);
        // bracketed names make the columns without brackets
        imp.CreateTable(QStringLiteral("1Часовая1"), Tables::ArchiveColumnSet().data(), Tables::ArchFieldMax);
        const QStringList c = columnsOf(b.dm, QStringLiteral("1Часовая1"));
        QCOMPARE(c.size(), 36);
        // A name with a hyphen works as a column only when quoted, so this also checks that the
        // quoting survives the removal of the brackets.
        QCOMPARE(c.value(6), QStringLiteral("M1-M2|TEXT(255)"));
        QCOMPARE(c.value(14), QStringLiteral("t1-t2|TEXT(255)"));
        QCOMPARE(c.value(23), QStringLiteral("Код|INTEGER"));
    }

    // A missing file is not created by opening; a file that is no database is refused.
    void openingTheFile()
    {
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed first, before the temporary directory is removed.
        TDM_ dm;
        QVERIFY(!dm.Open(dir.filePath(QStringLiteral("ArchQX.db"))));
        QCOMPARE(dm.LastError(), QStringLiteral("Отсутствует файл ArchQX.db"));
        // SQLite by default creates a missing file when opening it, so the refusal must leave
        // nothing behind on disk.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("ArchQX.db"))));
        // 4096 bytes of 'x' lack the SQLite header. SQLite reads the header only on first access,
        // so Open can refuse this file only by actually reading from it.
        QVERIFY(save(dir.filePath(QStringLiteral("ArchQX.db")), QByteArray(4096, 'x')));
        QVERIFY(!dm.Open(dir.filePath(QStringLiteral("ArchQX.db"))));
        QVERIFY(!dm.LastError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReportsSchema)
#include "test_reports_schema.moc"
