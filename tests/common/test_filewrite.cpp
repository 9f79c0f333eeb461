// Whole-file writes and appends on a disk that fills up or is read-only: a write
// either puts every byte in place or names the system's cause and leaves the older
// file as it was, with nothing else behind.
#include "common/FileWrite.h"
#include "common/IniFile.h"
#include "tests/common/FrozenFolder.h"
#include "tests/common/WriterTable.h"

#include <QSaveFile>
#include <QtTest>

#include <optional>

namespace {

using writers::Page;
using writers::pages;
using writers::readFile;
using writers::writeFile;

QByteArray bytesOf(qint64 size, char fill)
{
    QByteArray b(size, fill);
    for (qint64 i = 0; i < size; i += 97)
        b[i] = '\n';
    return b;
}

} // namespace

class TestFileWrite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wholeFile_data();
    void wholeFile();
    void append_data();
    void append();
    void readOnlyDisk();
    void commitFails_data();
    void commitFails();
};

// free < 0: the disk is read-only.
void TestFileWrite::wholeFile_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("newSize");
    for (qint64 free : {0, 4, 40, 60})
        for (qint64 size : {300, 4096, 10000, 50000, 173000})
            QTest::addRow("%lld KB free, %lld bytes", free, size) << free * 1024 << size;
}

void TestFileWrite::wholeFile()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, newSize);
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(QStringLiteral("table.txt"));
    const QByteArray old = bytesOf(20000, 'o');
    const QByteArray fresh = bytesOf(newSize, 'n');
    QVERIFY(writeFile(path, old));
    QVERIFY(disk.leaveFree(freeBytes));

    QString why;
    const bool ok = common::WriteWholeFile(path, fresh, &why);
    // The new file is written beside the old one: it needs its own pages.
    const bool fits = pages(newSize) * Page <= freeBytes;
    QCOMPARE(ok, fits);
    if (ok) {
        QCOMPARE(readFile(path), fresh);
    } else {
        QCOMPARE(why, QStringLiteral("Нет свободного места на устройстве"));
        QCOMPARE(readFile(path), old);
    }
    QCOMPARE(disk.files(), QStringList{QStringLiteral("table.txt")});
}

void TestFileWrite::append_data()
{
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<qint64>("oldSize");
    QTest::addColumn<qint64>("lineSize");
    QTest::addColumn<bool>("fits");
    QTest::newRow("the line fits the last page") << qint64(0) << qint64(1000) << qint64(200) << true;
    QTest::newRow("a page more, none free") << qint64(0) << qint64(4000) << qint64(200) << false;
    QTest::newRow("a page more, one free") << qint64(4096) << qint64(4000) << qint64(200) << true;
    QTest::newRow("long line, one page free") << qint64(4096) << qint64(1000) << qint64(9000) << false;
    QTest::newRow("new file, none free") << qint64(0) << qint64(-1) << qint64(200) << false;
    QTest::newRow("new file, room") << qint64(40 * 1024) << qint64(-1) << qint64(9000) << true;
}

void TestFileWrite::append()
{
    QFETCH(qint64, freeBytes);
    QFETCH(qint64, oldSize);
    QFETCH(qint64, lineSize);
    QFETCH(bool, fits);
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(QStringLiteral("Monitor_1A.mon"));
    const QByteArray old = bytesOf(std::max<qint64>(oldSize, 0), 'o');
    if (oldSize >= 0)
        QVERIFY(writeFile(path, old));
    QVERIFY(disk.leaveFree(freeBytes));

    const QByteArray line = bytesOf(lineSize, 'l');
    QString why;
    QCOMPARE(common::AppendWhole(path, line, &why), fits);
    if (fits) {
        QCOMPARE(readFile(path), old + line);
    } else {
        QCOMPARE(why, QStringLiteral("Нет свободного места на устройстве"));
        // no cut line: the file holds what it held, a file made for the line went
        QCOMPARE(readFile(path), oldSize >= 0 ? old : QByteArray("<missing>"));
    }
}

// A read-only disk refuses every writer: the settings file, a whole file, a log.
void TestFileWrite::readOnlyDisk()
{
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString settings = disk.filePath(QStringLiteral("Korvex.INI"));
    const QString table = disk.filePath(QStringLiteral("1A.DAT"));
    QVERIFY(writeFile(settings, "[COMMON]\r\nperiod=10\r\n"));
    QVERIFY(writeFile(table, "old table"));
    QVERIFY(disk.setReadOnly(true));
    const auto writable = qScopeGuard([&] { disk.setReadOnly(false); });

    QString why;
    QVERIFY(!common::WriteWholeFile(table, "new table", &why));
    QVERIFY2(why.contains(QStringLiteral("Файловая система доступна только для чтения")), qPrintable(why));
    QVERIFY(!common::WriteWholeFile(disk.filePath(QStringLiteral("new.DAT")), "new table", &why));
    QVERIFY2(why.contains(QStringLiteral("Файловая система доступна только для чтения")), qPrintable(why));
    QVERIFY(!common::AppendWhole(table, "a line", &why));
    QVERIFY2(why.contains(QStringLiteral("Файловая система доступна только для чтения")), qPrintable(why));
    TIniFile ini(settings);
    QVERIFY(!ini.WriteInteger(QStringLiteral("COMMON"), QStringLiteral("period"), 20));
    QVERIFY2(ini.lastError().contains(QStringLiteral("только для чтения")), qPrintable(ini.lastError()));

    QCOMPARE(readFile(table), QByteArray("old table"));
    QCOMPARE(readFile(settings), QByteArray("[COMMON]\r\nperiod=10\r\n"));
    QCOMPARE(disk.files(), (QStringList{QStringLiteral("1A.DAT"), QStringLiteral("Korvex.INI")}));
}

// Every byte is written and flushed, and only the rename that puts the file in place
// fails: the commit says so with the system's cause, and what holds the name stays.
void TestFileWrite::commitFails_data()
{
    AddFailedRenameRows();
}

void TestFileWrite::commitFails()
{
    QFETCH(bool, frozen);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("table.txt"));
    const QByteArray old = bytesOf(20000, 'o');
    if (frozen)
        QVERIFY(writeFile(path, old));
    QSaveFile file(path);
    QString why;
    QVERIFY(common::OpenSaveFile(file, &why));
    QVERIFY(common::WriteAll(file, bytesOf(50000, 'n').constData(), 50000, &why));
    QVERIFY(common::FlushFile(file, &why));
    FailedRename rename(path, frozen);
    if (!rename.ok())
        QSKIP(qPrintable(rename.why()));

    QVERIFY(!common::CommitFile(file, &why));
    QCOMPARE(why, cause);
    rename.checkNameKept(old);
}

QTEST_GUILESS_MAIN(TestFileWrite)
#include "test_filewrite.moc"
