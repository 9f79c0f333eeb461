// Import of the emulated meter's archive files into the archive database without a
// window: every table cell by cell against the rows worked out from the file's bytes
// (tests/reports/ImportModel.h), the Config row from the header bytes, the
// configuration texts of the event table, the three load modes, cancelling, "Прервать",
// errors, a full disk and a killed program (the database as before the import), and
// the meter key taken from the file name.
#include "common/Messages.h"
#include "service/config/Conf_Formulas.h"
#include "tests/common/FrozenFolder.h"
#include "tests/common/SmallDisk.h"
#include "tests/reports/ReportsFixture.h"

#include <QProcess>
#include <QSqlDriver>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>

using namespace reptest;
using emu::ArchiveFileEdit;

namespace {

enum : int { Hourly = 0, Daily = 1, Events = 4 };

// Record offsets of heat system k's fields.
int blk(int k, int field)
{
    return ArchiveFileEdit::blockField(k, field);
}

QString eventsTable()
{
    return QStringLiteral("События345678");
}

// The first five columns of the event table in Код order: Код, Дата, Время,
// Номер_объекта, Код_события.
QList<QStringList> storedEvents(Base &b)
{
    return b.columns(eventsTable(),
                     {QStringLiteral("Код"), QStringLiteral("Дата"), QStringLiteral("Время"),
                      QStringLiteral("Номер_объекта"), QStringLiteral("Код_события")},
                     b.dm.Quote(QStringLiteral("Код")));
}

// Compares every table of a replacing import with the model.
void compareAll(Base &b, const QByteArray &file)
{
    const Expected e = expected(file);
    for (int k = 0; k < 4; ++k)
        for (int kind = 0; kind < 2; ++kind) {
            const QString t = table(k, kind);
            if (e.tables[k][kind].isEmpty()) {
                QVERIFY2(!b.dm.TableExists(t), qPrintable(t));
                continue;
            }
            const QList<QStringList> got = b.rows(t, b.dm.Quote(QStringLiteral("Код")));
            const QString d = diff(got, e.tables[k][kind]);
            QVERIFY2(d.isEmpty(), qPrintable(t + QStringLiteral(": ") + d));
        }
    const QString d = diff(storedEvents(b), e.events);
    QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("events: ") + d));
}

// A meter whose hourly and daily records hold accumulating values.
QByteArray meterFile(emu::Device &d, const std::function<void(ArchiveFileEdit &)> &edit = {})
{
    ArchiveFileEdit f(golden(d));
    f.writeMeterValues(Hourly);
    f.writeMeterValues(Daily);
    if (edit)
        edit(f);
    return f.bytes();
}

// Stores the meter's file with the hourly slots `hourly` and the daily slots `daily`
// taken out and sets the next import to fill; the whole file, empty when the store
// failed.
QByteArray storeWithHoles(Base &b, emu::Device &d, const QList<int> &hourly, const QList<int> &daily = {})
{
    const QByteArray whole = meterFile(d);
    ArchiveFileEdit holey(whole);
    holey.removeSlots(Hourly, hourly);
    if (!daily.isEmpty())
        holey.removeSlots(Daily, daily);
    if (!b.import(holey.bytes()))
        return {};
    b.view.modes = {Report_::LoadFill};
    return whole;
}

// The same with the newest `missing` events of the meter's plain file taken out.
QByteArray storeWithoutNewestEvents(Base &b, emu::Device &d, int missing)
{
    const QByteArray later = golden(d);
    ArchiveFileEdit older(later);
    older.dropNewest(Events, missing);
    if (!b.import(older.bytes()))
        return {};
    b.view.modes = {Report_::LoadFill};
    return later;
}

// Another meter, stored before the import under test: key 111111.
QByteArray otherMeterFile()
{
    emu::Options o = options(5);
    o.number = QStringLiteral("12111111");
    emu::Device d(o);
    return meterFile(d);
}

// A file of the meter under test larger than SQLite's page cache, so that its rows
// reach the database file before the end of the import.
QByteArray largeFile()
{
    emu::Device d(options());
    d.archives().setCapacity(Hourly, 3000);
    d.archives().setArchive(Hourly, 3000);
    return meterFile(d);
}

QString integrity(Base &b)
{
    QSqlQuery q = b.dm.Exec(QStringLiteral("PRAGMA integrity_check"));
    return q.next() ? q.value(0).toString() : QStringLiteral("no answer");
}

// Tables and Config rows of a meter (345678 unless named).
QStringList tracesOfTheMeter(Base &b, const QString &key = QStringLiteral("345678"))
{
    QStringList out;
    for (const QString &t : b.dm.TableNames())
        if (t.contains(key))
            out << t;
    if (b.dm.TableExists(QStringLiteral("Config")) && b.config(QStringLiteral("Приборы"), key).isValid())
        out << QStringLiteral("Config ") + key;
    return out;
}

// Whether the damage reached the date of one of the archive's end entries (the newest
// and the oldest hourly, daily and event entry), as the header places them.
bool endDateDamaged(const QByteArray &file, const QByteArray &damaged)
{
    const model::HeaderInfo h = model::header(file);
    for (int a : {int(Hourly), int(Daily), int(Events)}) {
        if (h.count[a] == 0)
            continue;
        const qint64 size = a == Events ? 8 : 512;
        for (qint64 at : {h.offset[a], h.offset[a] + size * (h.count[a] - 1)})
            if (file.mid(at, 3) != damaged.mid(at, 3))
                return true;
    }
    return false;
}

// ---- the import in a child process that is killed ----

// Arguments of the child: the database, the archive file, the load mode, and where it
// kills itself: "step:N" at the N-th step text the import shows, "commit" when the
// import's transaction is about to be committed.
constexpr char ChildSwitch[] = "--import-and-die";

int importAndDie(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 6)
        return 2;
    common::SetDecimalSeparator(QLatin1Char('.'));
    TDM_ dm;
    if (!dm.Open(a[2]))
        return 2;
    QString stem, key, error;
    if (!Report_::ImportKey(a[3], stem, key, error))
        return 2;
    Report_::ImportFileName = stem;
    ScriptedView view;
    view.modes = {a[4].toInt()};
    const QString point = a[5];
    int steps = 0;
    const int killAt = point.startsWith(QStringLiteral("step:")) ? point.mid(5).toInt() : -1;
    view.onStep = [&](const QString &) {
        if (++steps == killAt)
            std::raise(SIGKILL);
    };
    Report_::ArchImport imp(dm, view);
    imp.Init_Base();
    if (point == QStringLiteral("commit")) {
        const QVariant h = dm.Connection().driver()->handle();
        sqlite3 *db = h.isValid() ? *static_cast<sqlite3 *const *>(h.constData()) : nullptr;
        if (!db)
            return 2;
        sqlite3_commit_hook(db, [](void *) { std::raise(SIGKILL); return 0; }, nullptr);
    }
    imp.AddToBase(a[3], key);
    return 3; // not killed
}
} // namespace

class TestReportsImport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
    }

    // ---- replacing import, cell by cell ----

    void replace_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("whole read, the generator's values") << 0;
        QTest::newRow("accumulating values") << 1;
        QTest::newRow("holes in the hourly and daily archives") << 2;
        QTest::newRow("hours running backwards") << 3;
        QTest::newRow("missing values") << 4;
        QTest::newRow("heat system 1 without formula, 2 and 4 in use") << 5;
        QTest::newRow("no configuration block") << 6;
        QTest::newRow("records at 23:59, 0:00 and 31 February") << 7;
        QTest::newRow("error flags and time balance") << 8;
        QTest::newRow("formula 1-8 and a comma separator") << 9;
        QTest::newRow("hour bytes above 24") << 10;
    }
    void replace()
    {
        QFETCH(int, which);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(which));
        QByteArray file;
        switch (which) {
        case 0:
            file = golden(d);
            break;
        case 1:
            file = meterFile(d);
            break;
        case 2:
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.removeSlots(Hourly, {5, 6, 7, 20, 47});
                f.removeSlots(Daily, {4, 5});
            });
            break;
        case 3:
            // 4 March: 19:00, then 17:00 and 18:00 (the clock set back), then 22:00, 23:00
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.setTime(Hourly, 18, QDateTime(QDate(2016, 3, 4), QTime(17, 0)));
                f.setTime(Hourly, 17, QDateTime(QDate(2016, 3, 4), QTime(18, 0)));
                // and on 5 March an hour repeats
                f.setTime(Hourly, 5, QDateTime(QDate(2016, 3, 5), QTime(8, 0)));
            });
            break;
        case 4:
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.setMissing(Hourly, 30, blk(0, 0));   // M1
                f.setMissing(Hourly, 31, blk(0, 61));  // t1
                f.setMissing(Hourly, 32, blk(0, 12));  // V1
                f.setMissing(Hourly, 33, blk(0, 29));  // Tp
                f.setMissing(Hourly, 34, 6);           // tатм
                f.setMissing(Hourly, 35, blk(0, 49));  // M1-M2
                f.setMissing(Daily, 5, blk(1, 21));    // Q
                // time counters left as erased flash: Tu of an hour, Te of a day
                for (int i = 0; i < 4; ++i) {
                    f.setByte(Hourly, 36, 24 + i, 0xFF);
                    f.setByte(Daily, 6, blk(0, 33) + i, 0xFF);
                }
            });
            break;
        case 5:
            d.setFormulaCode(0, 0xFF);
            d.setFormulaCode(1, 0x11);
            d.setFormulaCode(2, 0x3F);
            d.setFormulaCode(3, 0x01);
            file = meterFile(d);
            break;
        case 6:
            file = meterFile(d, [](ArchiveFileEdit &f) { f.dropConfig(); });
            break;
        case 7:
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.setTime(Hourly, 14, QDateTime(QDate(2016, 3, 4), QTime(23, 59)));
                f.setTime(Hourly, 39, QDateTime(QDate(2016, 3, 3), QTime(23, 59)));
                f.setTimeBytes(Hourly, 25, QByteArray("\x1F\x02\x10\x0C\x00\x00", 6));
                f.setTimeBytes(Daily, 6, QByteArray("\x1F\x02\x10\x00\x00\x00", 6));
                f.setTimeBytes(Events, 4, QByteArray("\x1F\x02\x10\x01\x02\x03", 6));
                f.setTimeBytes(Events, 5, QByteArray("\x00\x02\x10\x01\x02\x03", 6));
            });
            break;
        case 8:
            file = meterFile(d, [](ArchiveFileEdit &f) {
                // Tp grows by 0.75 at slot 40 with "E" and "c", then by 1.25
                f.setFloat(Hourly, 40, blk(0, 29), f.getFloat(Hourly, 41, blk(0, 29)) + 0.75f);
                f.setByte(Hourly, 40, blk(0, 20), 0x82);
                // "g" from bits 3 and 4; "G" from bit 6; bits 4 and 5 give "G"
                f.setByte(Hourly, 38, blk(0, 20), 0x18);
                f.setByte(Hourly, 37, blk(0, 20), 0x40);
                f.setByte(Hourly, 36, blk(0, 20), 0x30);
                f.setByte(Hourly, 35, blk(0, 20), 0x24);
                // Tu 0.005 h with bit 0: no "U"; later half an hour of power failure
                f.setFloat(Hourly, 34, 24, 0.005f);
                f.setByte(Hourly, 34, blk(0, 20), 0x01);
                for (int s = 30; s >= 1; --s)
                    f.setFloat(Hourly, s, 24, 0.505f);
                f.setByte(Hourly, 30, blk(0, 20), 0x01);
                f.setFloat(Hourly, 30, blk(0, 29), f.getFloat(Hourly, 31, blk(0, 29)) + 0.5f);
                // daily power failures: on 3 March (no "U" hourly) and 4 March ("U" at 8:00)
                f.setFloat(Daily, 3, 24, 2.0f);
                f.setFloat(Daily, 2, 24, 3.0f);
                f.setFloat(Daily, 1, 24, 3.0f);
                f.setByte(Daily, 2, blk(0, 20), 0x01);
                // a new year within the hourly archive; its first row's Te is the
                // counter's total itself
                f.setTime(Hourly, 48, QDateTime(QDate(2015, 12, 31), QTime(22, 0)));
                f.setFloat(Hourly, 48, blk(0, 33), 0.25f);
                f.setFloat(Hourly, 47, blk(0, 33), 0.5f);
            });
            break;
        case 9:
            common::SetDecimalSeparator(QLatin1Char(','));
            d.setFormulaCode(0, 0x07);
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.setFloat(Hourly, 20, blk(0, 29), f.getFloat(Hourly, 21, blk(0, 29)) + 0.5f); // Tp +0.5
                f.setMissing(Hourly, 22, blk(0, 29));
                f.setMissing(Daily, 3, blk(0, 29));
            });
            break;
        case 10:
            file = meterFile(d, [](ArchiveFileEdit &f) {
                f.setByte(Hourly, 10, 3, 30);
                f.setByte(Hourly, 11, 3, 25);
                f.setByte(Daily, 4, 3, 99);
            });
            break;
        }
        QVERIFY(b.import(file));
        QVERIFY(b.view.asked.isEmpty());
        QVERIFY(!Report_::OperationAborted);
        compareAll(b, file);
        if (QTest::currentTestFailed())
            return;

        switch (which) {
        case 2: {
            // gap rows continue the Код sequence, Ошибки empty, " ---- " elsewhere
            const QList<QStringList> rows = b.rows(table(0, Daily), b.dm.Quote(QStringLiteral("Код")));
            QVERIFY(rows.size() == 10);
            break;
        }
        case 5:
            QVERIFY(!b.dm.TableExists(table(0, Hourly)));
            QVERIFY(!b.dm.TableExists(table(2, Hourly)));
            QVERIFY(b.dm.TableExists(table(1, Hourly)));
            QCOMPARE(b.config(QStringLiteral("formula0")).toString(), QStringLiteral("Нет "));
            QCOMPARE(b.config(QStringLiteral("formula1")).toString(), QStringLiteral("2-2 "));
            QCOMPARE(b.config(QStringLiteral("formula2")).toString(), QStringLiteral("Нет "));
            QCOMPARE(b.config(QStringLiteral("formula3")).toString(), QStringLiteral("1-2 "));
            break;
        case 7: {
            // 23:59 is its own day's "24:00"; 0:00 stays on its new date
            const QList<QStringList> rows = b.columns(table(0, Hourly), {QStringLiteral("Дата"), QStringLiteral("Время")},
                                                      b.dm.Quote(QStringLiteral("Код")));
            QVERIFY(rows.contains(QStringList{QStringLiteral("2016-03-03"), QStringLiteral("24:00")}));
            QVERIFY(rows.contains(QStringList{QStringLiteral("2016-03-04"), QStringLiteral("24:00")}));
            QVERIFY(rows.contains(QStringList{QStringLiteral("2016-03-04"), QStringLiteral("0:00")}));
            break;
        }
        case 8: {
            const QList<QStringList> rows = b.rows(table(0, Hourly), b.dm.Quote(QStringLiteral("Код")));
            QStringList letters;
            for (const QStringList &r : rows)
                if (r[model::cErr] != model::Null && !r[model::cErr].isEmpty())
                    letters << r[model::cErr];
            QCOMPARE(letters, (QStringList{QStringLiteral("Ec"), QStringLiteral("g"), QStringLiteral("G"),
                                           QStringLiteral("G"), QStringLiteral("Dg"), QStringLiteral("U")}));
            break;
        }
        case 4: {
            // an erased counter is no value in its own row only (gap rows aside)
            auto dashes = [&](int kind, int column) {
                int n = 0;
                for (const QStringList &r : b.rows(table(0, kind), b.dm.Quote(QStringLiteral("Код"))))
                    n += r[column] == model::Dash && r[model::cQ] != model::Dash ? 1 : 0;
                return n;
            };
            QCOMPARE(dashes(Hourly, model::cTu), 1);
            QCOMPARE(dashes(Daily, model::cTe), 1);
            QCOMPARE(dashes(Daily, model::cTu), 0);
            break;
        }
        case 9: {
            // the locale's separator
            const QList<QStringList> rows = b.rows(table(0, Hourly), b.dm.Quote(QStringLiteral("Код")));
            QVERIFY(rows.size() > 30);
            QCOMPARE(rows[30][model::cM1], QStringLiteral("1,2500000000"));
            break;
        }
        default:
            break;
        }
    }

    // Increments are the exact difference of the stored singles.
    void incrementsInDouble()
    {
        Base b;
        QVERIFY(b.ok);
        common::SetDecimalSeparator(QLatin1Char(','));
        emu::Device d(options());
        const QByteArray file = meterFile(d, [](ArchiveFileEdit &f) {
            f.setFloat(Hourly, 41, blk(0, 0), 0.3f);
            f.setFloat(Hourly, 40, blk(0, 0), 16777216.0f);
        });
        QVERIFY(b.import(file));
        const QList<QStringList> rows = b.columns(table(0, Hourly), {QStringLiteral("Время"), QStringLiteral("M1")},
                                                  b.dm.Quote(QStringLiteral("Код")));
        // slot 40 is 22:00 of 3 March: the start search put gap rows 1..13 first
        bool found = false;
        for (const QStringList &r : rows)
            found = found || r[1] == QStringLiteral("16777215,6999999881");
        QVERIFY2(found, "16777216 - 0.3f written as the double difference");
    }

    // Daily power failures against the hourly rows of the same import: a day whose
    // hours carry "U" keeps its Tu and "U", one whose hours carry none has them
    // cleared, one without hourly rows keeps them.
    void dailyPowerFailuresAgainstTheHours()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray file = meterFile(d, [](ArchiveFileEdit &f) {
            // hourly slot 30, 8:00 of 4 March: half an hour
            for (int s = 30; s >= 1; --s)
                f.setFloat(Hourly, s, 24, 0.5f);
            f.setByte(Hourly, 30, blk(0, 20), 0x01);
            // an hour on each of 2, 3 and 4 March (daily slots 3, 2, 1)
            for (int s : {1, 2, 3}) {
                f.setFloat(Daily, s, 24, float(4 - s));
                f.setByte(Daily, s, blk(0, 20), 0x01);
            }
        });
        QVERIFY(b.import(file));
        compareAll(b, file);
        QList<QStringList> days;
        for (const QStringList &r : b.columns(table(0, Daily), {QStringLiteral("Дата"), QStringLiteral("Ошибки"), QStringLiteral("Tu")},
                                             b.dm.Quote(QStringLiteral("Код"))))
            if (r[0] >= QStringLiteral("2016-03-02"))
                days << r;
        QCOMPARE(days, (QList<QStringList>{{"2016-03-02", "U", "1.0000000000"},
                                           {"2016-03-03", "", "0.0000000000"},
                                           {"2016-03-04", "U", "1.0000000000"}}));
    }

    // The fixed texts the import and the reports write (FloatToStrFixed's quick
    // route) are what the general common::Format "%0.Nf" writes, over halves,
    // carries, tiny and huge values, NaN and infinities, with either decimal
    // separator.
    void fixedTexts()
    {
        QList<double> values = {0.0, -0.0, 0.5, 0.00048828125, 0.00000000005, -0.00000000004, 9.99999999995,
                                99.995, 0.125, -0.125, 1.0 / 3.0, 16777216.0 - double(0.3f), 123456789012345678.0,
                                1e18, -1e20, 3.4e38, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                0.995, 0.005, 0.015, 999999999.999999999};
        quint32 x = 12345;
        for (int i = 0; i < 20000; ++i) {
            x = x * 1664525u + 1013904223u;
            float f;
            std::memcpy(&f, &x, 4);
            if (std::isfinite(f))
                values << double(f) << double(f) - double(float(i) * 0.37f) << double(x % 100000) / 1000.0;
        }
        for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
            common::SetDecimalSeparator(sep);
            for (int d : {0, 1, 2, 3, 4, 5, 6, 10, 18})
                for (double v : values)
                    QCOMPARE(common::FloatToStrFixed(v, d), common::Format(QStringLiteral("%0.") + QString::number(d) + QLatin1Char('f'), {v}));
        }
    }

    // The import's texts of ten decimals (its own quick route) are FloatToStrFixed's,
    // character for character: over singles and their differences as records hold
    // them, exact halves of the last decimal (m / 2^11), values a hair below them and
    // the ties of the 18 significant digits the general route keeps first (m / 2^12,
    // m / 2^13), whose rounding may reach the half, tiny and large values past the
    // quick route's range, NaN and infinities, with either decimal separator.
    void importFixedTexts()
    {
        QList<double> values = {0.0, -0.0, 5e-11, 4.9999999999e-11, 1e-10, 1e-12, -4e-11, 1e-30, 5e-324, 9999999.0,
                                9999999.99999999995, 1e7, -1e7 + 0.25, 1e17, 1e19,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
        quint32 x = 2024;
        auto next = [&x] { return x = x * 1664525u + 1013904223u; };
        for (int i = 0; i < 40000; ++i) {
            float f, g;
            const quint32 a = next(), b = next();
            std::memcpy(&f, &a, 4);
            g = f + float(int(b % 2001) - 1000) * 0.001f;
            if (std::isfinite(f))
                values << double(f) << double(f) - double(g) << double(f) * 1e-3;
            for (int q : {11, 12, 13, 16, 20}) {
                // magnitudes of 1 to 7 integer digits and below 1
                const double scale = std::ldexp(1.0, -q);
                const double m = double(next() % 100000000u) * double(1u << (next() % 8));
                const double v = std::fmod(m, std::ldexp(1.0, 23 + q)) * scale;
                values << v << -v << std::nextafter(v, 0.0) << std::nextafter(v, 1e9);
            }
        }
        for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
            common::SetDecimalSeparator(sep);
            const QByteArray utf8 = QString(sep).toUtf8();
            for (double v : values) {
                std::string out = "x";
                Report_::AppendFixed10(out, v, utf8);
                const QString want = QLatin1Char('x') + common::FloatToStrFixed(v, 10);
                if (QString::fromStdString(out) != want)
                    QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3").arg(v, 0, 'g', 17).arg(QString::fromStdString(out), want)));
            }
        }
    }

    // ---- the Config row and the event table's configuration texts ----

    void configRow()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray file = golden(d);
        QVERIFY(b.import(file));
        const model::HeaderInfo h = model::header(file);
        QCOMPARE(b.config(QStringLiteral("model")).toString(), QStringLiteral("QX-7M"));
        QCOMPARE(b.config(QStringLiteral("kod")).toString(), QStringLiteral("B"));
        QCOMPARE(b.config(QStringLiteral("number_")).toInt(), 12345678);
        QCOMPARE(b.config(QStringLiteral("formula0")).toString(), QStringLiteral("1-1 "));
        QCOMPARE(b.config(QStringLiteral("formula1")).toString(), QStringLiteral("2-2 "));
        QCOMPARE(b.config(QStringLiteral("formula2")).toString(), QStringLiteral("1-16"));
        QCOMPARE(b.config(QStringLiteral("formula3")).toString(), QStringLiteral("Нет "));
        QCOMPARE(b.config(QStringLiteral("version")).toString(), QString::fromLatin1(d.version().left(6)));
        QCOMPARE(b.config(QStringLiteral("offsize_hour")).toLongLong(), h.offset[0]);
        QCOMPARE(b.config(QStringLiteral("kz_hour")).toLongLong(), qint64(h.count[0]));
        QCOMPARE(b.config(QStringLiteral("kz_day")).toLongLong(), qint64(h.count[1]));
        QCOMPARE(b.config(QStringLiteral("kz_event")).toLongLong(), qint64(h.count[4]));
        QCOMPARE(b.config(QStringLiteral("date_read")).toString(), QStringLiteral("2016-03-05"));
        // hourly: 48 records up to 13:00 of 5 March; daily: 10 up to 4 March, each
        // stamped 23:59 of its own day
        QCOMPARE(b.config(QStringLiteral("date_end_hour")).toString(), QStringLiteral("2016-03-05"));
        QCOMPARE(b.config(QStringLiteral("date_home_hour")).toString(), QStringLiteral("2016-03-03"));
        QCOMPARE(b.config(QStringLiteral("date_end_day")).toString(), QStringLiteral("2016-03-04"));
        QCOMPARE(b.config(QStringLiteral("date_home_day")).toString(), QStringLiteral("2016-02-24"));
        QCOMPARE(b.config(QStringLiteral("Тип")).toString(), QStringLiteral("Теплосчётчик"));
        // events: newest first
        const QList<QStringList> ev = model::events(file);
        QCOMPARE(b.config(QStringLiteral("date_end_event")).toString(), ev.first()[1]);
        QCOMPARE(b.config(QStringLiteral("date_home_event")).toString(), ev.last()[1]);
        // the graph flags are cleared, the report flags follow the formula
        QCOMPARE(b.config(QStringLiteral("Q_graph1")).toInt(), 0);
        QCOMPARE(b.config(QStringLiteral("P3_graph4")).toInt(), 0);
    }

    // The report-column flags of Config and the parameters the heat system provides.
    void parameterFlags_data()
    {
        QTest::addColumn<quint8>("code");
        QTest::addColumn<QString>("configFlags");  // Q … Tp of Config, as 0/1
        QTest::addColumn<QString>("available");    // Q … Tp provided
        // 1-1: set 6, everything but V1/V2 (only set 11 stores them) and the differences
        QTest::newRow("1-1") << quint8(0x00) << QStringLiteral("11111100001111111111") << QStringLiteral("11111111111111111111");
        // 1-5: set 2; t3 for indication is provided, not stored
        QTest::newRow("1-5") << quint8(0x04) << QStringLiteral("11000000001110011101") << QStringLiteral("11000010001111011101");
        // 1-8: set 11: no M1 column, V1 and V2 stored
        QTest::newRow("1-8") << quint8(0x07) << QStringLiteral("00110011001000011001") << QStringLiteral("01110011001000011001");
        // 1-14: no parameter set
        QTest::newRow("1-14") << quint8(0x0D) << QStringLiteral("00000000000000000000") << QStringLiteral("00000000000000000000");
    }
    void parameterFlags()
    {
        QFETCH(quint8, code);
        QFETCH(QString, configFlags);
        QFETCH(QString, available);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.setFormulaCode(0, code);
        QVERIFY(b.import(golden(d)));
        QString got, avail, paramFlags;
        const char *names[20] = {"Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
                                 "t1", "t2", "t1_t2", "t3", "t4", "Tatm", "P1", "P2", "P3", "Tp"};
        for (int p = 0; p < 20; ++p) {
            got += QString::number(b.config(QLatin1String(names[p]) + QStringLiteral("_param1")).toInt());
            avail += QString::number(Conf::AvailableParams[0].flag(p));
            if (p < 19)
                paramFlags += QString::number(GraphArch::ParamFlags[0][size_t(p)]);
        }
        QCOMPARE(got, configFlags);
        QCOMPARE(avail, available);
        QCOMPARE(paramFlags, available.left(19));
    }

    void configurationTexts()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        // a configuration: transducers 1 and 3, heat systems 1-1, not defined, 2-1, 1-14
        QByteArray &m = d.memory();
        m[17] = char(0x05);
        const quint8 serial[4] = {0x78, 0x56, 0x34, 0x12};
        for (int i = 0; i < 4; ++i)
            m[32 + i] = char(serial[i]);
        m[64] = char(0x4B); // t1 3, t2 1, t3 1 ...
        m[65] = char(0x12); // ... P1 1, P2 1
        const float ki = 2.5f;
        std::memcpy(m.data() + 128, &ki, 4);
        for (int i = 0; i < 4; ++i)
            m[32 + 8 + i] = 0;
        m[128 + 8] = char(0xFF);
        m[64 + 4] = 0;
        m[65 + 4] = 0;
        const quint8 desc[4][9] = {{0x00, 0x6A, 0x01, 0x19, 0x00, 0x21, 0x10, 0x04, 0x00},
                                   {0x3F, 0, 0, 0, 0, 0, 0, 0, 0},
                                   {0x10, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00},
                                   {0x0D, 0, 0, 0, 0, 0, 0, 0, 0}};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 9; ++i)
                m[160 + 9 * j + i] = char(desc[j][i]);
        QVERIFY(b.import(golden(d)));

        QStringList cols;
        for (int i = 5; i < Tables::EvFieldCount; ++i)
            cols << Tables::EvFields[size_t(i)].Name;
        const QList<QStringList> rows = b.columns(eventsTable(), cols, b.dm.Quote(QStringLiteral("Код")));
        QVERIFY(rows.size() > 1);
        QHash<QString, QString> first;
        for (int i = 0; i < cols.size(); ++i)
            first[cols[i]] = rows[0][i];
        // w = 0x124B: t123 = 3, 1, 1; P12 = 1, 1
        QCOMPARE(first[QStringLiteral("ИБ1")], QStringLiteral("12345678 Тип:t123=311 P12=11 Ки= 2.50000 (л/имп)"));
        QCOMPARE(first[QStringLiteral("ИБ2")], model::Null);
        QCOMPARE(first[QStringLiteral("ИБ3")], QStringLiteral(" Тип:t123=000 P12=00 Ки= 1.00000 (л/имп)"));
        // heat system 1, 1-1 (set 6, every channel): G 0x016A, P 0x0019, t 0x00041021
        QCOMPARE(first[QStringLiteral("Контур1")], QStringLiteral("1-1 "));
        QCOMPARE(first[QStringLiteral("Контур1G1")], QStringLiteral("G1=2имп"));
        QCOMPARE(first[QStringLiteral("Контур1G2")], QStringLiteral("G2=3имп"));
        QCOMPARE(first[QStringLiteral("Контур1G3")], QStringLiteral("G3=0элм"));
        QCOMPARE(first[QStringLiteral("Контур1t1")], QStringLiteral("t1=10"));
        QCOMPARE(first[QStringLiteral("Контур1t2")], QStringLiteral("t2=10"));
        QCOMPARE(first[QStringLiteral("Контур1t3")], QStringLiteral("t3=40"));
        QCOMPARE(first[QStringLiteral("Контур1t4")], QStringLiteral("t4=01"));
        QCOMPARE(first[QStringLiteral("Контур1P1")], QStringLiteral("P1=11"));
        QCOMPARE(first[QStringLiteral("Контур1P2")], QStringLiteral("P2=10"));
        QCOMPARE(first[QStringLiteral("Контур1P3")], QStringLiteral("P3=00"));
        QCOMPARE(first[QStringLiteral("Контур2")], QStringLiteral("не определён"));
        QCOMPARE(first[QStringLiteral("Контур2G1")], model::Null);
        // 2-1 (set 2): G1, t1, t2, P1, P2 only
        QCOMPARE(first[QStringLiteral("Контур3")], QStringLiteral("2-1 "));
        QCOMPARE(first[QStringLiteral("Контур3G1")], QStringLiteral("G1=2элм"));
        QCOMPARE(first[QStringLiteral("Контур3G2")], model::Null);
        QCOMPARE(first[QStringLiteral("Контур3t1")], QStringLiteral("t1=21"));
        QCOMPARE(first[QStringLiteral("Контур3t3")], model::Null);
        QCOMPARE(first[QStringLiteral("Контур3P1")], QStringLiteral("P1=00"));
        QCOMPARE(first[QStringLiteral("Контур3P3")], model::Null);
        // 1-14: a formula without a parameter set has no channel texts
        QCOMPARE(first[QStringLiteral("Контур4")], QStringLiteral("1-14"));
        QCOMPARE(first[QStringLiteral("Контур4G1")], model::Null);
        // only the first row carries them
        for (const QString &v : rows[1])
            QCOMPARE(v, model::Null);
        // the configuration window's model is left alone
        QCOMPARE(Conf::LufMask, quint8(0));
    }

    void fileWithoutConfigurationBlock()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        ArchiveFileEdit f(golden(d));
        f.dropConfig();
        QVERIFY(b.import(f.bytes()));
        const QList<QStringList> rows =
            b.columns(eventsTable(), {QStringLiteral("ИБ1"), QStringLiteral("ИБ2"), QStringLiteral("Контур1")},
                      b.dm.Quote(QStringLiteral("Код")));
        QCOMPARE(rows[0], (QStringList{QStringLiteral("UPD"), model::Null, model::Null}));
        QCOMPARE(rows[1], (QStringList{model::Null, model::Null, model::Null}));
    }

    void moreThan16384Events()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setCapacity(Events, 20000);
        d.archives().setArchive(Events, 20000);
        const QByteArray file = golden(d);
        QCOMPARE(model::header(file).count[4], 20000u);
        QVERIFY(b.import(file));
        QCOMPARE(b.config(QStringLiteral("kz_event")).toInt(), 16384);
        const QList<QStringList> ev = storedEvents(b);
        QCOMPARE(ev.size(), 16384);
        QVERIFY(diff(ev, model::events(file)).isEmpty());
    }

    // ---- load modes ----

    // "Удалить и создать новый" over the stored meter (another read of it): every table
    // as a replacing import of the new file alone makes it, and no other table left
    // behind; stopped in the second heat system, the tables it came to hold the new
    // file's rows and the later ones stay as stored. A failure leaves all of it as
    // before (failingStatementIsReported, killedImport).
    void replaceOverTheStoredMeter()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(otherMeterFile(), QStringLiteral("111111.qx7")));
        emu::Device older(options(2));
        QVERIFY(b.import(meterFile(older)));
        auto tables = [&b] {
            QStringList names = b.dm.TableNames();
            names.sort();
            return names;
        };
        const QStringList stored = tables();
        emu::Device d(options(4));
        const QByteArray file = meterFile(d, [](ArchiveFileEdit &f) { f.removeSlots(Hourly, {3, 4}); });
        b.view.modes = {Report_::LoadReplace};
        QVERIFY(b.import(file));
        compareAll(b, file);
        QCOMPARE(tables(), stored);

        // stopped at the second heat system's hourly walk
        b.view.modes = {Report_::LoadReplace};
        QVERIFY(b.import(meterFile(older)));
        const QList<QStringList> secondDaily = b.rows(table(1, Daily));
        b.view.modes = {Report_::LoadReplace};
        b.view.onStep = [](const QString &step) {
            if (step == QStringLiteral("2 часовой"))
                GraphArch::AbortRequested = true;
        };
        QVERIFY(!b.import(file));
        QVERIFY(Report_::OperationAborted);
        const Expected e = expected(file);
        QVERIFY(diff(b.rows(table(0, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[0][0]).isEmpty());
        QVERIFY(diff(b.rows(table(0, Daily), b.dm.Quote(QStringLiteral("Код"))), e.tables[0][1]).isEmpty());
        QCOMPARE(b.rows(table(1, Daily)), secondDaily);
        QCOMPARE(tables(), stored);
    }

    void fillWithTheSameFileChangesNothing()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray file = meterFile(d, [](ArchiveFileEdit &f) { f.removeSlots(Hourly, {9, 10}); });
        QVERIFY(b.import(file));
        const QStringList before = b.dump();
        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(file));
        QCOMPARE(b.view.asked, QStringList{QStringLiteral("В базе данных имеется архив прибора №345678")});
        QCOMPARE(b.dump(), before);
    }

    // A file with holes, then the whole file: the holes are filled, the rows after
    // them take the whole file's increments, Код runs in date and hour order.
    void fillHoles()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray whole = storeWithHoles(b, d, {10, 11, 12, 30}, {3});
        QVERIFY(!whole.isEmpty());
        QVERIFY(b.import(whole));

        // slots 10..12 are 4:00..2:00 of 5 March, slot 30 is 8:00 of 4 March, daily slot 3
        // is 2 March: the tables are those of a replacing import of the whole file, cell
        // by cell, the filled rows' Tp in the same form as the stored rows'
        const Expected e = expected(whole);
        for (int k : {0, 1, 2}) {
            const QString d1 = diff(b.rows(table(k, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][0]);
            QVERIFY2(d1.isEmpty(), qPrintable(d1));
        }
        const QString d2 = diff(b.rows(table(0, Daily), b.dm.Quote(QStringLiteral("Код"))), e.tables[0][1]);
        QVERIFY2(d2.isEmpty(), qPrintable(d2));
    }

    // Holes near the oldest end of a large table, then the whole read: most rows take a
    // new Код, which the fill writes by making the table anew. Every table as a
    // replacing import of the whole read makes it, each table's definition as it was,
    // none left over; filling again changes nothing.
    void fillHolesEarlyInALargeTable()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setCapacity(Hourly, 3000);
        d.archives().setArchive(Hourly, 3000);
        auto definitions = [&b] {
            QStringList out;
            QSqlQuery q = b.dm.Exec(QStringLiteral("SELECT name, sql FROM sqlite_master ORDER BY name"));
            while (q.next())
                out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
            return out;
        };
        const QByteArray whole = storeWithHoles(b, d, {2990, 2991, 2500, 120});
        QVERIFY(!whole.isEmpty());
        const QStringList stored = definitions();
        QVERIFY(b.import(whole));
        const Expected e = expected(whole);
        for (int k : {0, 1, 2}) {
            const QString dt = diff(b.rows(table(k, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][0]);
            QVERIFY2(dt.isEmpty(), qPrintable(table(k, Hourly) + QStringLiteral(": ") + dt));
        }
        QCOMPARE(definitions(), stored);
        const QStringList mended = b.dump();
        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(whole));
        QCOMPARE(b.dump(), mended);
    }

    // A read without the hourly records of 4 March, then the whole read: every table as
    // a replacing import of the whole read stores it. The daily row of that day was
    // stored with its power failure (no hourly rows to say otherwise) and takes the
    // whole read's row, whose Tu the hourly rows clear; the hourly row of 0:00 on
    // 5 March, stored with the increments of the missing day, takes the whole read's
    // row of one hour (after the 24:00 gap row of 4 March, whose midnight reads 0:00).
    void fillRecomputesADayFromItsHours()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray whole = meterFile(d, [](ArchiveFileEdit &f) {
            // daily slot 1 is 4 March: 0.0484 h of power failure, with "U"
            f.setFloat(Daily, 1, 24, f.getFloat(Daily, 2, 24) + 0.0484f);
            f.setByte(Daily, 1, blk(0, 20), 0x01);
        });
        ArchiveFileEdit holey(whole);
        QList<int> march4;
        for (int slot = 1; slot <= holey.count(Hourly); ++slot) {
            const QByteArray &e = holey.entry(Hourly, slot);
            if (e[0] == 4 && e[1] == 3)
                march4 << slot;
        }
        QVERIFY(march4.size() >= 24);
        holey.removeSlots(Hourly, march4);
        QVERIFY(b.import(holey.bytes()));
        auto tuOfMarch4 = [&] {
            for (const QStringList &r : b.rows(table(0, Daily), b.dm.Quote(QStringLiteral("Код"))))
                if (r[model::cDate] == QStringLiteral("2016-03-04"))
                    return r[model::cTu] + QLatin1Char('|') + r[model::cErr];
            return QString();
        };
        QCOMPARE(tuOfMarch4(), QStringLiteral("0.0483999997|U"));

        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(whole));
        const Expected e = expected(whole);
        QCOMPARE(tuOfMarch4(), QStringLiteral("0.0000000000|"));
        for (int k : {0, 1, 2})
            for (int kind : {Hourly, Daily}) {
                const QString dt = diff(b.rows(table(k, kind), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][kind]);
                QVERIFY2(dt.isEmpty(), qPrintable(table(k, kind) + QStringLiteral(": ") + dt));
            }
    }

    // A stored year, then a read of its last month and the month after it: the rows of
    // the overlap stay as stored (the read's first row, whose increments are its
    // totals, included), holes and rows without Tp in the stored month take the read's
    // rows, the month after follows, Код runs in date and hour order: every table as a
    // replacing import of the year and the month together stores it. Filling with the
    // same read again changes nothing.
    void fillOverlap_data()
    {
        QTest::addColumn<QList<int>>("holes");      // hourly slots of the year and month the stored year lacks
        QTest::addColumn<QList<int>>("dayHoles");   // daily ones
        QTest::addColumn<QList<int>>("noTp");       // hourly slots stored without Tp
        QTest::addColumn<QList<int>>("dayNoTp");    // daily ones
        QList<int> hours;
        for (int s = 1000; s < 1030; ++s)
            hours << s;
        hours << 900 << 901 << 902 << 1439;
        QTest::newRow("whole year") << QList<int>{} << QList<int>{} << QList<int>{} << QList<int>{};
        QTest::newRow("holes in the stored last month") << hours << QList<int>{40, 41, 42, 59} << QList<int>{}
                                                        << QList<int>{};
        QTest::newRow("stored rows without Tp") << QList<int>{} << QList<int>{} << QList<int>{721, 800, 801, 1200}
                                                << QList<int>{31, 45};
    }
    void fillOverlap()
    {
        QFETCH(QList<int>, holes);
        QFETCH(QList<int>, dayHoles);
        QFETCH(QList<int>, noTp);
        QFETCH(QList<int>, dayNoTp);
        constexpr int Month = 30, Hours = 24 * Month;
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(1, QDateTime(QDate(2017, 3, 5), QTime(13, 0))));
        d.archives().setCapacity(Hourly, 24 * 365 + Hours);
        d.archives().setArchive(Hourly, 24 * 365 + Hours);
        d.archives().setCapacity(Daily, 365 + Month);
        d.archives().setArchive(Daily, 365 + Month);
        const QByteArray all = meterFile(d);

        ArchiveFileEdit year(all);
        for (int s : noTp)
            year.setMissing(Hourly, s, blk(0, 29));
        for (int s : dayNoTp)
            year.setMissing(Daily, s, blk(0, 29));
        year.removeSlots(Hourly, holes);
        year.removeSlots(Daily, dayHoles);
        year.dropNewest(Hourly, Hours);
        year.dropNewest(Daily, Month);
        QVERIFY(b.import(year.bytes()));

        ArchiveFileEdit months(all);
        QList<int> older;
        for (int s = 2 * Hours + 1; s <= months.count(Hourly); ++s)
            older << s;
        months.removeSlots(Hourly, older);
        older.clear();
        for (int s = 2 * Month + 1; s <= months.count(Daily); ++s)
            older << s;
        months.removeSlots(Daily, older);
        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(months.bytes()));

        const Expected e = expected(all);
        for (int k : {0, 1, 2})
            for (int kind : {Hourly, Daily}) {
                const QString dt = diff(b.rows(table(k, kind), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][kind]);
                QVERIFY2(dt.isEmpty(), qPrintable(table(k, kind) + QStringLiteral(": ") + dt));
            }

        const QStringList mended = b.dump();
        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(months.bytes()));
        QCOMPARE(b.dump(), mended);
    }

    // Append: later records follow the stored ones; the first appended row takes its
    // increments from the record before it; date_home_day stays.
    void appendLaterRecords_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("plain") << 0;
        QTest::newRow("stored day ends at 23:00, the file goes on at 23:59") << 1;
        QTest::newRow("a hole between the stored rows and the file's") << 2;
    }
    void appendLaterRecords()
    {
        QFETCH(int, which);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray later = meterFile(d, [&](ArchiveFileEdit &f) {
            if (which == 1)
                f.setTime(Hourly, 14, QDateTime(QDate(2016, 3, 4), QTime(23, 59)));
            if (which == 2)
                f.removeSlots(Hourly, {13, 12, 11});
        });
        ArchiveFileEdit older(meterFile(d));
        older.dropNewest(Hourly, 14);   // up to 23:00 of 4 March
        older.dropNewest(Daily, 2);
        older.dropNewest(Events, 3);
        QVERIFY(b.import(older.bytes()));
        b.dm.Exec(QStringLiteral("UPDATE Config SET date_home_day = ?"), {QDate(2015, 1, 1)});
        b.view.modes = {Report_::LoadAppend};
        QVERIFY(b.import(later));

        // the stored rows and the appended ones as a replacing import of the later file
        // stores them, Tp in one form
        const Expected e = expected(later);
        for (int k : {0, 1, 2}) {
            const QString d1 = diff(b.rows(table(k, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][0]);
            QVERIFY2(d1.isEmpty(), qPrintable(QString::number(k) + QLatin1Char(' ') + d1));
        }
        const QString d2 = diff(b.rows(table(0, Daily), b.dm.Quote(QStringLiteral("Код"))), e.tables[0][1]);
        QVERIFY2(d2.isEmpty(), qPrintable(d2));
        QCOMPARE(b.config(QStringLiteral("date_home_day")).toString(), QStringLiteral("2015-01-01"));
        QCOMPARE(b.config(QStringLiteral("date_end_day")).toString(), QStringLiteral("2016-03-04"));
        QVERIFY(diff(storedEvents(b), e.events).isEmpty());
        QVERIFY(!b.dm.TableExists(eventsTable() + QStringLiteral("_n")));
    }

    // Append with a later read that overlaps the stored rows by hours and days: the
    // records up to the last stored hour (day), that one included, are passed over, and
    // every table is, row for row, what a replacing import of the whole read stores
    // (the rows worked out from the file's bytes): the last stored hour and day come
    // once, and each increment column adds up to the newest record's total once.
    void appendOverlapping_data()
    {
        QTest::addColumn<int>("storedHours");   // newest hourly slots the stored read lacks
        QTest::addColumn<int>("storedDays");    // newest daily ones
        QTest::addColumn<int>("readHours");     // newest hourly slots the later read holds
        QTest::addColumn<int>("readDays");      // newest daily ones
        QTest::addColumn<int>("lastAt");        // hour of the stored read's newest hourly slot, -1 as made
        // 48 hourly records to 05.03.2016 13:00 and 10 daily ones to 04.03.2016
        QTest::newRow("stored to 13:00, the read from the day before") << 24 << 2 << 40 << 6 << -1;
        QTest::newRow("stored to 23:00, the read of its last hour on") << 14 << 1 << 15 << 2 << -1;
        QTest::newRow("stored to the midnight record") << 13 << 1 << 20 << 3 << -1;
        QTest::newRow("stored to the day's 24:00 (a record at 23:59)") << 13 << 1 << 20 << 3 << 2359;
        QTest::newRow("the read a little wider than the new records") << 5 << 1 << 7 << 2 << -1;
    }
    void appendOverlapping()
    {
        QFETCH(int, storedHours);
        QFETCH(int, storedDays);
        QFETCH(int, readHours);
        QFETCH(int, readDays);
        QFETCH(int, lastAt);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray whole = meterFile(d, [&](ArchiveFileEdit &f) {
            if (lastAt == 2359) {
                // the midnight record written at 23:59 of the day before
                const QByteArray six = f.entry(Hourly, storedHours + 1).left(6);
                QCOMPARE(int(six[3]), 0);
                f.setTime(Hourly, storedHours + 1,
                          QDateTime(QDate(2000 + six[2], six[1], six[0]).addDays(-1), QTime(23, 59)));
            }
        });
        ArchiveFileEdit stored(whole);
        stored.dropNewest(Hourly, storedHours);
        stored.dropNewest(Daily, storedDays);
        QVERIFY(b.import(stored.bytes()));
        const QList<QStringList> lastStored = b.columns(table(0, Hourly), {QStringLiteral("Дата"), QStringLiteral("Время")},
                                                        b.dm.Quote(QStringLiteral("Код")) + QStringLiteral(" DESC LIMIT 1"));
        const QList<QStringList> lastStoredDay = b.columns(table(0, Daily), {QStringLiteral("Дата")},
                                                           b.dm.Quote(QStringLiteral("Код")) + QStringLiteral(" DESC LIMIT 1"));

        ArchiveFileEdit read(whole);
        QList<int> older;
        for (int s = readHours + 1; s <= read.count(Hourly); ++s)
            older << s;
        read.removeSlots(Hourly, older);
        older.clear();
        for (int s = readDays + 1; s <= read.count(Daily); ++s)
            older << s;
        read.removeSlots(Daily, older);
        b.view.modes = {Report_::LoadAppend};
        QVERIFY(b.import(read.bytes()));

        const Expected e = expected(whole);
        for (int k : {0, 1, 2})
            for (int kind : {Hourly, Daily}) {
                const QList<QStringList> got = b.rows(table(k, kind), b.dm.Quote(QStringLiteral("Код")));
                const QString dt = diff(got, e.tables[k][kind]);
                QVERIFY2(dt.isEmpty(), qPrintable(table(k, kind) + QStringLiteral(": ") + dt));
            }
        // the last stored hour and day once
        const QList<QStringList> hours = b.columns(table(0, Hourly), {QStringLiteral("Дата"), QStringLiteral("Время")},
                                                   b.dm.Quote(QStringLiteral("Код")));
        QCOMPARE(hours.count(lastStored.value(0)), 1);
        const QList<QStringList> days = b.columns(table(0, Daily), {QStringLiteral("Дата")}, b.dm.Quote(QStringLiteral("Код")));
        QCOMPARE(days.count(lastStoredDay.value(0)), 1);
        // Q's increments add up to the newest record's total
        for (int kind : {Hourly, Daily}) {
            double sum = 0;
            for (const QStringList &q : b.columns(table(0, kind), {QStringLiteral("Q")}, b.dm.Quote(QStringLiteral("Код"))))
                if (q[0] != model::Dash && q[0] != model::Null)
                    sum += q[0].toDouble();
            const float total = ArchiveFileEdit(whole).getFloat(kind, 1, blk(0, 21));
            QVERIFY2(std::abs(sum - total) < 1e-3 * std::max(1.0, double(total)),
                     qPrintable(QStringLiteral("%1: %2 against %3").arg(kind).arg(sum).arg(total)));
        }
    }

    // Append with a read whose clock was set back: after the new records the meter
    // wrote part of a day again (the repeated day, passed over) and then a record
    // stamped with an hour already stored. That record is passed over too: the table
    // is, row for row, what a replacing import of the stored records followed by the
    // new ones alone stores, the last stored hour once.
    void appendAcrossAClockSetBack_data()
    {
        QTest::addColumn<QDateTime>("stamp");   // the record after the repeated day
        // stored to 04.03.2016 23:00
        QTest::newRow("the last stored hour") << QDateTime(QDate(2016, 3, 4), QTime(23, 0));
        QTest::newRow("an hour stored before it") << QDateTime(QDate(2016, 3, 4), QTime(20, 0));
    }
    void appendAcrossAClockSetBack()
    {
        QFETCH(QDateTime, stamp);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        // hourly slots: 48 at 03.03.2016 14:00 … 15 at 04.03.2016 23:00 (stored), 14 at
        // 05.03.2016 0:00 … 9 at 5:00, then the clock set back: 8 at 2:00 of the same
        // day, 7 stamped with an hour stored, 6 … 1 at 06.03.2016 1:00 … 6:00
        auto retimed = [&](ArchiveFileEdit &f) {
            f.setTime(Hourly, 8, QDateTime(QDate(2016, 3, 5), QTime(2, 0)));
            f.setTime(Hourly, 7, stamp);
            for (int s = 6; s >= 1; --s)
                f.setTime(Hourly, s, QDateTime(QDate(2016, 3, 6), QTime(7 - s, 0)));
        };
        const QByteArray read = meterFile(d, retimed);
        ArchiveFileEdit stored(read);
        stored.dropNewest(Hourly, 14);
        QVERIFY(b.import(stored.bytes()));
        b.view.modes = {Report_::LoadAppend};
        QVERIFY(b.import(read));

        // the stored records and the new ones without the one of a stored hour
        ArchiveFileEdit alone(read);
        alone.removeSlots(Hourly, {7});
        const Expected e = expected(alone.bytes());
        for (int k : {0, 1, 2}) {
            const QString dt = diff(b.rows(table(k, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[k][0]);
            QVERIFY2(dt.isEmpty(), qPrintable(table(k, Hourly) + QStringLiteral(": ") + dt));
        }
        const QList<QStringList> hours = b.columns(table(0, Hourly), {QStringLiteral("Дата"), QStringLiteral("Время")},
                                                   b.dm.Quote(QStringLiteral("Код")));
        QCOMPARE(hours.count(QStringList{QStringLiteral("2016-03-04"), QStringLiteral("23:00")}), 1);
        QCOMPARE(hours.count(QStringList{QStringLiteral("2016-03-04"), stamp.time().toString(QStringLiteral("H:mm"))}), 1);
    }

    void eventMerge()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray later = storeWithoutNewestEvents(b, d, 3);
        QVERIFY(!later.isEmpty());
        const QList<QStringList> before = storedEvents(b);
        QVERIFY(b.import(later));
        const QList<QStringList> after = storedEvents(b);
        const QList<QStringList> all = model::events(later);
        QCOMPARE(after.size(), before.size() + 3);
        QVERIFY(diff(after, all).isEmpty());
        // the configuration texts are on the new first row
        const QList<QStringList> ib = b.columns(eventsTable(), {QStringLiteral("Контур1")}, b.dm.Quote(QStringLiteral("Код")));
        QVERIFY(ib[0][0] != model::Null);
        QCOMPARE(ib[1][0], model::Null);
        QVERIFY(ib[3][0] != model::Null); // the first row of the older file keeps its texts
        QVERIFY(!b.dm.TableExists(eventsTable() + QStringLiteral("_n")));
        // the same file once more: no row changes
        b.view.modes = {Report_::LoadAppend};
        QVERIFY(b.import(later));
        QCOMPARE(storedEvents(b), after);
    }

    void cancelChangesNothing()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        const QStringList before = b.dump();
        b.view.started = 0;
        b.view.modes = {Report_::LoadCancel};
        emu::Device d2(options(7));
        QVERIFY(!b.import(meterFile(d2)));
        QCOMPARE(b.view.asked.size(), 1);
        QCOMPARE(b.view.started, 0);
        QCOMPARE(b.dump(), before);
    }

    // Another meter whose number ends in the same six digits: refused, nothing asked.
    void sameSixDigitsOfAnotherMeter()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        const QStringList before = b.dump();
        emu::Options o = options();
        o.number = QStringLiteral("22345678");
        emu::Device other(o);
        dlg::Responder r;
        r.expect(QStringLiteral("12345678"), dlg::IDOK);
        QVERIFY(!b.import(golden(other)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(r.shown().value(0).text.contains(QStringLiteral("22345678")));
        QVERIFY(b.view.asked.isEmpty());
        QCOMPARE(b.dump(), before);
    }

    // ---- "Прервать" ----

    void abortReplaceKeepsWrittenRows()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        b.view.abortAt = 20;
        QVERIFY(!b.import(meterFile(d)));
        QVERIFY(Report_::OperationAborted);
        const int n = int(b.rows(table(0, Hourly)).size());
        QVERIFY(n > 0 && n < 48);
        QVERIFY(!b.dm.TableExists(table(0, Daily)));
        QVERIFY(!b.dm.TableExists(table(1, Hourly)));
    }

    void abortFillLeavesTheTable()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray whole = storeWithHoles(b, d, {10, 11, 12});
        QVERIFY(!whole.isEmpty());
        const QList<QStringList> before = b.rows(table(0, Hourly));
        b.view.abortAt = b.view.stepCount + 30;
        QVERIFY(!b.import(whole));
        QVERIFY(Report_::OperationAborted);
        QCOMPARE(b.rows(table(0, Hourly)), before);
    }

    void abortMergeLeavesTheEvents()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray later = storeWithoutNewestEvents(b, d, 5);
        QVERIFY(!later.isEmpty());
        const QList<QStringList> before = storedEvents(b);
        b.view.onStep = [&](const QString &step) {
            if (step.startsWith(QStringLiteral("События")))
                GraphArch::AbortRequested = true;
        };
        QVERIFY(b.import(later));
        QVERIFY(Report_::OperationAborted);
        QCOMPARE(storedEvents(b), before);
        QVERIFY(!b.dm.TableExists(eventsTable() + QStringLiteral("_n")));
    }

    // ---- errors ----

    // A statement that fails is reported and its walk leaves the table as it was.
    void failingStatementIsReported()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(golden(d)));
        const QList<QStringList> before = b.rows(table(0, Daily));
        // the daily table's name is taken by a view: it cannot be replaced
        b.dm.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO keep").arg(b.dm.Quote(table(0, Daily))));
        b.dm.Exec(QStringLiteral("CREATE VIEW %1 AS SELECT * FROM keep").arg(b.dm.Quote(table(0, Daily))));
        b.view.modes = {Report_::LoadReplace};
        b.view.stopped = 0;
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK);
        QVERIFY(!b.import(golden(d)));
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
        QVERIFY2(r.shown()[0].text.contains(QStringLiteral("уже занято")), qPrintable(r.shown()[0].text));
        QCOMPARE(b.rows(QStringLiteral("keep")), before);
        QCOMPARE(b.view.stopped, 1);
    }

    // ---- damaged files ----

    // One damaged date byte of an end entry of the archive (its newest or oldest
    // hourly, daily or event entry): the date does not convert, the import ends with
    // the conversion's error in a box that names the file, and nothing of the meter
    // is stored. The oldest event's date is taken only while its day and month lie in
    // range (the newest event's otherwise); a record inside the archive whose date
    // does not convert gives no row.
    void damagedEndDate_data()
    {
        QTest::addColumn<int>("archive");
        QTest::addColumn<int>("slot");      // 0: the oldest
        QTest::addColumn<int>("byte");      // 0 day, 1 month, 2 year
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("date");  // the date the box names; empty: imported
        // hourly: 5 March 13:00 back to 3 March; daily: 4 March back to 24 February;
        // events: set to 5 March 2016 and 30 April 2015 below
        QTest::newRow("newest hourly, day") << int(Hourly) << 1 << 0 << 0xFF << "255. 3.16";
        QTest::newRow("newest hourly, month") << int(Hourly) << 1 << 1 << 0xFF << " 5.255.16";
        QTest::newRow("newest hourly, year") << int(Hourly) << 1 << 2 << 0xFF << " 5. 3.255";
        QTest::newRow("oldest hourly, day") << int(Hourly) << 0 << 0 << 0xFF << "255. 3.16";
        QTest::newRow("oldest hourly, month") << int(Hourly) << 0 << 1 << 0xFF << " 3.255.16";
        QTest::newRow("oldest hourly, year") << int(Hourly) << 0 << 2 << 0xFF << " 3. 3.255";
        QTest::newRow("newest daily, day") << int(Daily) << 1 << 0 << 0xFF << "255. 3.16";
        QTest::newRow("newest daily, month") << int(Daily) << 1 << 1 << 0xFF << " 4.255.16";
        QTest::newRow("newest daily, year") << int(Daily) << 1 << 2 << 0xFF << " 4. 3.255";
        QTest::newRow("oldest daily, day") << int(Daily) << 0 << 0 << 0xFF << "255. 2.16";
        QTest::newRow("oldest daily, month") << int(Daily) << 0 << 1 << 0xFF << "24.255.16";
        QTest::newRow("oldest daily, year") << int(Daily) << 0 << 2 << 0xFF << "24. 2.255";
        QTest::newRow("newest event, day") << int(Events) << 1 << 0 << 0xFF << "255. 3.16";
        QTest::newRow("newest event, month") << int(Events) << 1 << 1 << 0xFF << " 5.255.16";
        QTest::newRow("newest event, year") << int(Events) << 1 << 2 << 0xFF << " 5. 3.255";
        QTest::newRow("oldest event, year") << int(Events) << 0 << 2 << 0xFF << "30. 4.255";
        QTest::newRow("oldest event, day 31 of April") << int(Events) << 0 << 0 << 31 << "31. 4.15";
        QTest::newRow("oldest event, month of 30 February") << int(Events) << 0 << 1 << 2 << "30. 2.15";
        QTest::newRow("oldest event, day out of range: imported") << int(Events) << 0 << 0 << 0xFF << "";
        QTest::newRow("oldest event, month out of range: imported") << int(Events) << 0 << 1 << 0 << "";
        QTest::newRow("hourly record inside, year: imported") << int(Hourly) << 20 << 2 << 0xFF << "";
        QTest::newRow("daily record inside, month: imported") << int(Daily) << 5 << 1 << 13 << "";
    }
    void damagedEndDate()
    {
        QFETCH(int, archive);
        QFETCH(int, slot);
        QFETCH(int, byte);
        QFETCH(int, value);
        QFETCH(QString, date);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QString name = QStringLiteral("222222.qx7"), key = QStringLiteral("222222");
        QByteArray whole;
        const QByteArray file = meterFile(d, [&](ArchiveFileEdit &f) {
            f.setTimeBytes(Events, 1, QByteArray("\x05\x03\x10\x0C\x00\x00", 6));
            f.setTimeBytes(Events, f.count(Events), QByteArray("\x1E\x04\x0F\x0C\x00\x00", 6));
            whole = f.bytes();
            f.setByte(archive, slot == 0 ? f.count(archive) : slot, byte, quint8(value));
        });
        const bool refused = !date.isEmpty();
        dlg::Responder r;
        if (!date.isEmpty())
            r.expect(QStringLiteral("'%1' недопустимо: такой даты нет").arg(date), dlg::IDOK);
        const bool took = b.import(file, name);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        if (refused) {
            QVERIFY(!took);
            QCOMPARE(r.shown().size(), 1);
            QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
            QVERIFY2(r.shown()[0].text.contains(b.dir.filePath(name)), qPrintable(r.shown()[0].text));
            QVERIFY2(r.shown()[0].text.contains(QStringLiteral("архив прибора №222222")), qPrintable(r.shown()[0].text));
            QCOMPARE(tracesOfTheMeter(b, key), QStringList());
            QCOMPARE(b.view.stopped, 1);
            // the same file whole goes in
            QVERIFY(b.import(whole, name));
            return;
        }
        QVERIFY(took);
        QVERIFY(r.shown().isEmpty());
        if (archive == Events) {
            QCOMPARE(b.config(QStringLiteral("date_home_event"), key).toString(), QStringLiteral("2016-03-05"));
            return;
        }
        // the record gives no row, and no row lies after the read
        const QString t = QString::number(1) + (archive == Hourly ? QStringLiteral("Часовая") : QStringLiteral("Суточная")) + key;
        for (const QStringList &row : b.columns(t, {QStringLiteral("Дата")}, b.dm.Quote(QStringLiteral("Код"))))
            QVERIFY2(row[0] <= QStringLiteral("2016-03-05"), qPrintable(row[0]));
    }

    // Archive files whose body a fault damaged (the header and the configuration
    // block whole, every 7th or 11th byte from offset 2000 on set to FF), under the
    // name 222222.qx7: refused with the box that names the file, nothing of it stored,
    // on an empty database and over the meter's stored archive in every load mode.
    void damagedBody_data()
    {
        QTest::addColumn<int>("step");
        QTest::newRow("every 7th byte") << 7;
        QTest::newRow("every 11th byte") << 11;
    }
    void damagedBody()
    {
        QFETCH(int, step);
        const QString name = QStringLiteral("222222.qx7"), key = QStringLiteral("222222");
        const QByteArray whole = monthsOfAMeter();
        const QByteArray damaged = everyNthByteFF(whole, step);
        QVERIFY(endDateDamaged(whole, damaged));
        Base b;
        QVERIFY(b.ok);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("такой даты нет"), dlg::IDOK);
            QVERIFY(!b.import(damaged, name));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY2(r.shown().value(0).text.contains(b.dir.filePath(name)), qPrintable(r.shown().value(0).text));
            QCOMPARE(tracesOfTheMeter(b, key), QStringList());
        }
        QVERIFY(b.import(whole, name));
        const QStringList before = b.dump();
        for (int mode : {Report_::LoadReplace, Report_::LoadFill, Report_::LoadAppend}) {
            dlg::Responder r;
            r.expect(QStringLiteral("такой даты нет"), dlg::IDOK);
            b.view.modes = {mode};
            QVERIFY(!b.import(damaged, name));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY(b.view.modes.isEmpty());
            QCOMPARE(b.dump(), before);
        }
    }

    // A failure part-way leaves the database as it was before the import, the other
    // meter's rows included: a disk full before the import or filled while it runs (a
    // small tmpfs, as root), and a database that may not grow (max_page_count: the
    // same "База данных или диск переполнены", raised by the statement that needs one page
    // more, where a real disk may also fail at the COMMIT). The box names the cause,
    // the meter and the table the import was at (none at the COMMIT), never a
    // statement. With room again the same file goes in whole.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("disk");     // "tmpfs" or "pages"
        QTest::addColumn<int>("roomKb");       // room left before the import, -1 all
        QTest::addColumn<QString>("fullAt");   // step at which the disk fills up
        QTest::addColumn<bool>("large");       // a file larger than the page cache
        QTest::addColumn<QString>("table");    // the table the box names, "*" one of the meter's or none, "" none
        QTest::newRow("0 KB free") << "tmpfs" << 0 << "" << false << "*";
        QTest::newRow("40 KB free") << "tmpfs" << 40 << "" << false << "*";
        QTest::newRow("60 KB free") << "tmpfs" << 60 << "" << false << "*";
        QTest::newRow("full at the last event: the commit fails") << "tmpfs" << -1 << "События 0" << false << "";
        QTest::newRow("full in a large file's third walk") << "tmpfs" << -1 << "2 часовой" << true << "2Часовая345678";
        QTest::newRow("no page more") << "pages" << 0 << "" << false << "*";
        QTest::newRow("200 KB more, a large file") << "pages" << 200 << "" << true << "*";
    }
    void fullDisk()
    {
        QFETCH(QString, disk);
        QFETCH(int, roomKb);
        QFETCH(QString, fullAt);
        QFETCH(bool, large);
        QFETCH(QString, table);
        Base b;
        QVERIFY(b.ok);
        std::unique_ptr<SmallDisk> small;
        if (disk == QStringLiteral("tmpfs")) {
            small = std::make_unique<SmallDisk>(8192);
            if (!small->ok())
                QSKIP(qPrintable(small->why()));
            b.dm.Close();
            QVERIFY(save(small->filePath(QStringLiteral("ArchQX.db")), QByteArray()));
            QVERIFY(b.dm.Open(small->filePath(QStringLiteral("ArchQX.db"))));
        }
        QVERIFY(b.import(otherMeterFile(), QStringLiteral("111111.qx7")));
        const QStringList before = b.dump();
        emu::Device d(options());
        const QByteArray file = large ? largeFile() : meterFile(d);

        if (small) {
            if (roomKb >= 0)
                QVERIFY(small->leaveFree(qint64(roomKb) * 1024));
            b.view.onStep = [&](const QString &step) {
                if (!fullAt.isEmpty() && step == fullAt)
                    small->leaveFree(0);
            };
        } else {
            QSqlQuery q = b.dm.Exec(QStringLiteral("PRAGMA page_count"));
            QVERIFY(q.next());
            const int pages = q.value(0).toInt();
            q = b.dm.Exec(QStringLiteral("PRAGMA page_size"));
            QVERIFY(q.next());
            const int more = roomKb * 1024 / q.value(0).toInt();
            q = QSqlQuery();
            b.dm.Exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + more));
        }
        {
            dlg::Responder r;
            r.expect(QStringLiteral("База данных или диск переполнены: архив прибора №345678 не загружен"), dlg::IDOK);
            QVERIFY(!b.import(file));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);
            QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
            const QString text = r.shown()[0].text;
            const QString named = table == QLatin1String("*") ? QStringLiteral("(Config|[1-4](Часовая|Суточная)345678|События345678)")
                                                             : QRegularExpression::escape(table);
            const QString at = QStringLiteral(" \\(таблица ") + named + QStringLiteral("\\)");
            QString tail;
            if (table == QLatin1String("*"))
                tail = QStringLiteral("(") + at + QStringLiteral(")?");
            else if (!table.isEmpty())
                tail = at;
            const QRegularExpression form(QStringLiteral("^База данных или диск переполнены: архив прибора №345678 не загружен") +
                                          tail + QStringLiteral("$"));
            QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
        }
        QCOMPARE(integrity(b), QStringLiteral("ok"));
        QCOMPARE(tracesOfTheMeter(b), QStringList());
        QCOMPARE(b.dump(), before);

        b.view.onStep = {};
        if (small)
            small->makeRoom();
        else
            b.dm.Exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        QVERIFY(b.import(file));
        compareAll(b, file);
        b.dm.Close();
    }

    // A fill that the database refuses part-way (a database that may not grow by a
    // page): the box names the cause, the meter and the table the fill was at, and the
    // stored rows are as they were; with room again the same fill goes in.
    void fillRefusedPartWay()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray whole = storeWithHoles(b, d, {10, 11, 12, 30}, {3});
        QVERIFY(!whole.isEmpty());
        const QStringList before = b.dump();
        QSqlQuery q = b.dm.Exec(QStringLiteral("PRAGMA page_count"));
        QVERIFY(q.next());
        const int pages = q.value(0).toInt();
        q = QSqlQuery();
        b.dm.Exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("База данных или диск переполнены: архив прибора №345678 не загружен (таблица "),
                     dlg::IDOK);
            QVERIFY(!b.import(whole));
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);
            const QRegularExpression form(QStringLiteral("^База данных или диск переполнены: архив прибора №345678 не "
                                                         "загружен \\(таблица ([1-4](Часовая|Суточная)|События)345678\\)$"));
            QVERIFY2(form.match(r.shown()[0].text).hasMatch(), qPrintable(r.shown()[0].text));
        }
        QCOMPARE(b.dump(), before);
        b.dm.Exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        b.view.modes = {Report_::LoadFill};
        QVERIFY(b.import(whole));
        const Expected e = expected(whole);
        const QString dt = diff(b.rows(table(0, Hourly), b.dm.Quote(QStringLiteral("Код"))), e.tables[0][0]);
        QVERIFY2(dt.isEmpty(), qPrintable(dt));
    }

    // The database's folder made read-only while the database is open (no journal can
    // be made beside it): the import says so, names the meter and Config, the table it
    // was at, and leaves the database as it was; with the folder writable again the
    // file goes in whole.
    void readOnlyFolder()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(otherMeterFile(), QStringLiteral("111111.qx7")));
        const QStringList before = b.dump();
        emu::Device d(options());
        const QByteArray file = meterFile(d);
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(QStringLiteral("345678.qx7"));
        QVERIFY(save(path, file));
        auto importFile = [&] {
            QString stem, key, error;
            if (!Report_::ImportKey(path, stem, key, error))
                return false;
            Report_::ImportFileName = stem;
            Report_::ArchImport imp(b.dm, b.view);
            imp.Init_Base();
            return imp.AddToBase(path, key);
        };
        {
            FrozenFolder frozen(b.dir.path());
            if (!frozen.ok())
                QSKIP(qPrintable(frozen.why()));
            dlg::Responder r;
            r.expect(QStringLiteral("Папка базы данных недоступна для записи: архив прибора №345678 не загружен (таблица Config)"),
                     dlg::IDOK);
            QVERIFY(!importFile());
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 1);
            QCOMPARE(r.shown()[0].caption, QStringLiteral("Ошибка"));
        }
        QCOMPARE(b.dump(), before);
        QVERIFY(importFile());
        compareAll(b, file);
    }

    // kill -9 at points of an import (a child process of this test that kills itself
    // there): the database is as it was before the import, whole (integrity_check),
    // with no trace of a new meter, and a stored meter's rows as they were.
    void killedImport_data()
    {
        QTest::addColumn<bool>("stored");   // the meter is in the database
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("point"); // the first step starting so, or "commit"
        QTest::newRow("new meter, first walk") << false << int(Report_::LoadReplace) << "1 часовой";
        QTest::newRow("new meter, a daily walk") << false << int(Report_::LoadReplace) << "2 суточный";
        QTest::newRow("new meter, events") << false << int(Report_::LoadReplace) << "События";
        QTest::newRow("new meter, at the commit") << false << int(Report_::LoadReplace) << "commit";
        QTest::newRow("stored meter replaced, second heat system") << true << int(Report_::LoadReplace) << "2 часовой";
        QTest::newRow("stored meter filled, duplicates") << true << int(Report_::LoadFill) << "1 часовой обработка";
        QTest::newRow("stored meter filled, event merge") << true << int(Report_::LoadFill) << "События";
        QTest::newRow("stored meter filled, at the commit") << true << int(Report_::LoadFill) << "commit";
    }
    void killedImport()
    {
        QFETCH(bool, stored);
        QFETCH(int, mode);
        QFETCH(QString, point);
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(otherMeterFile(), QStringLiteral("111111.qx7")));
        emu::Device d(options());
        const QByteArray whole = meterFile(d);
        if (stored) {
            ArchiveFileEdit holey(whole);
            holey.removeSlots(Hourly, {10, 11, 30});
            holey.dropNewest(Events, 4);
            QVERIFY(b.import(holey.bytes()));
        }
        const QStringList before = b.dump();
        const QString db = b.dm.FileName(), path = b.dir.filePath(QStringLiteral("345678.qx7"));
        QVERIFY(save(path, whole));
        b.dm.Close();

        // the step to die at, from the same import of a copy
        QString how = point;
        if (point != QStringLiteral("commit")) {
            const QString copy = b.dir.filePath(QStringLiteral("copy.db"));
            QVERIFY(QFile::copy(db, copy));
            QStringList steps;
            {
                TDM_ dm;
                QVERIFY(dm.Open(copy));
                ScriptedView view;
                view.modes = {mode};
                Report_::ImportFileName = QStringLiteral("345678");
                Report_::ArchImport imp(dm, view);
                imp.Init_Base();
                QVERIFY(imp.AddToBase(path, QStringLiteral("345678")));
                steps = view.steps;
            }
            qsizetype at = 0;
            while (at < steps.size() && !steps[at].startsWith(point))
                ++at;
            QVERIFY2(at < steps.size(), qPrintable(point));
            how = QStringLiteral("step:%1").arg(at + 1);
        }

        QProcess child;
        child.setWorkingDirectory(b.dir.path());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(ChildSwitch), db, path, QString::number(mode), how});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QVERIFY(b.dm.Open(db));
        QCOMPARE(integrity(b), QStringLiteral("ok"));
        if (!stored)
            QCOMPARE(tracesOfTheMeter(b), QStringList());
        QCOMPARE(b.dump(), before);
    }

    void damagedFileIsRefused()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        const QByteArray file = golden(d);
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK);
        QVERIFY(!b.import(file.left(file.size() - 100)));
        QCOMPARE(r.shown().size(), 1);
        QVERIFY(!b.dm.TableExists(table(0, Hourly)));
        QVERIFY(b.config(QStringLiteral("model")).isNull());
    }

    void checkErrUp()
    {
        Base b;
        QVERIFY(b.ok);
        Report_::ArchImport imp(b.dm, b.view);
        // a failing query answers false
        QVERIFY(!imp.CheckErrUp(QStringLiteral("1Часовая999"), QDate(2016, 3, 4)));
        imp.CreateTable(QStringLiteral("1Часовая1"), Tables::ArchiveColumnSet().data(), Tables::ArchFieldMax);
        auto add = [&](const QDate &day, const QString &err) {
            b.dm.Exec(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                          .arg(b.dm.Quote(QStringLiteral("1Часовая1")), b.dm.Quote(QStringLiteral("Дата")),
                               b.dm.Quote(QStringLiteral("Ошибки"))),
                      {day, err});
        };
        add(QDate(2016, 3, 4), QStringLiteral("E"));
        add(QDate(2016, 3, 4), QString());
        add(QDate(2016, 3, 5), QStringLiteral("EU"));
        Report_::ArchImport fresh(b.dm, b.view);
        QVERIFY(fresh.CheckErrUp(QStringLiteral("1Часовая1"), QDate(2016, 3, 4)));
        QVERIFY(!fresh.CheckErrUp(QStringLiteral("1Часовая1"), QDate(2016, 3, 5)));
        QVERIFY(!fresh.CheckErrUp(QStringLiteral("1Часовая1"), QDate(2016, 3, 6)));
    }

    // ---- the key from the file name ----

    void importKey_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << "/x/345678.qx7" << "345678" << "345678";
        QTest::newRow("leading zeros") << "/x/000123.qx7" << "000123" << "123";
        QTest::newRow("range read") << "/x/345678_ 5_ 3_2016.qx7" << "345678" << "345678";
        QTest::newRow("upper case") << "/x/345678.QX7" << "345678" << "345678";
        QTest::newRow("letters") << "/x/abc.qx7" << "abc" << "";
        QTest::newRow("hexadecimal") << "/x/0x12.qx7" << "0x12" << "";
        QTest::newRow("blank") << "/x/ 12.qx7" << " 12" << "";
        QTest::newRow("quote") << "/x/1'2.qx7" << "1'2" << "";
        QTest::newRow("too large") << "/x/99999999999.qx7" << "99999999999" << "";
    }
    void importKey()
    {
        QFETCH(QString, name);
        QFETCH(QString, stem);
        QFETCH(QString, key);
        QString s, k, error;
        const bool ok = Report_::ImportKey(name, s, k, error);
        QCOMPARE(s, stem);
        QCOMPARE(ok, !key.isEmpty());
        if (ok)
            QCOMPARE(k, key);
        else
            QCOMPARE(error, QStringLiteral("Значение '%1' недопустимо: это не целое число").arg(stem));
    }

    // ---- a file's BCD numbers: the serials' text and the meter number ----

    void bcdNumbers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("digits") << QByteArray("\x78\x56\x34\x12", 4) << "12345678" << 12345678;
        QTest::newRow("leading zeros") << QByteArray("\x23\x01\x00\x00", 4) << "00000123" << 123;
        QTest::newRow("none") << QByteArray(4, '\0') << "" << 0;
        // bytes that are no BCD: hexadecimal digits, upper case; the number weighs the
        // nibbles as decimal digits
        QTest::newRow("nibbles A-F") << QByteArray("\x0a\xbc\xd0\xef", 4) << "EFD0BC0A" << 156312210;
        QTest::newRow("erased") << QByteArray(4, '\xff') << "FFFFFFFF" << 166666665;
    }
    void bcdNumbers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, number);
        const auto *b = reinterpret_cast<const quint8 *>(bytes.constData());
        QCOMPARE(Report_::ByteToStr(b), text);
        ArchFile::Header h;
        h.setMeterNumber(b);
        QCOMPARE(Report_::MeterNumber(h), number);
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], ChildSwitch) == 0)
        return importAndDie(argc, argv);
    QCoreApplication app(argc, argv);
    TestReportsImport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_reports_import.moc"
