// A write that a full disk cuts off names its cause also with Qt's Russian texts
// loaded, as both programs load them: Qt then calls a write cut short part-way
// "Неизвестная ошибка", so the cause has to come from the failing call itself. Each
// way the programs write (a file made in memory, a file written record by record
// as the archive read writes it, a line appended to a log) on a small disk with
// 0, 4, 8 and 40 KB left.
#include "common/FileWrite.h"
#include "common/forms/Translations.h"
#include "tests/common/SmallDisk.h"

#include <QSaveFile>
#include <QtTest>

namespace {

enum TWay { wayWhole, wayRecords, wayAppend };

QByteArray bytesOf(qint64 size, char fill)
{
    QByteArray b(size, fill);
    for (qint64 i = 0; i < size; i += 97)
        b[i] = '\n';
    return b;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// As the archive file is written: a header, 512-byte records, the header again.
bool writeRecords(const QString &path, const QByteArray &bytes, QString *why)
{
    QSaveFile file(path);
    if (!common::OpenSaveFile(file, why))
        return false;
    const qint64 record = 512;
    bool ok = true;
    for (qint64 at = 0; ok && at < bytes.size(); at += record)
        ok = common::WriteAll(file, bytes.constData() + at, qMin(record, bytes.size() - at), why);
    ok = ok && common::FlushFile(file, why) && file.seek(0)
         && common::WriteAll(file, bytes.constData(), qMin<qint64>(256, bytes.size()), why)
         && common::CommitFile(file, why);
    if (!ok)
        file.cancelWriting();
    return ok;
}

} // namespace

class TestFileCauses : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(dlg::InstallQtTranslations(), qPrintable(dlg::QtTranslationsFile()));
        // what Qt itself says for a disk with no room left, in the language loaded
        QCOMPARE(qt_error_string(ENOSPC), QStringLiteral("Нет свободного места на устройстве"));
    }

    void fullDisk_data()
    {
        QTest::addColumn<int>("way");
        QTest::addColumn<int>("freeKb");
        QTest::addColumn<qint64>("size");
        const struct
        {
            const char *name;
            TWay way;
        } ways[] = {{"file made in memory", wayWhole}, {"records", wayRecords}, {"appended line", wayAppend}};
        for (const auto &w : ways)
            for (int free : {0, 4, 8, 40})
                for (qint64 size : {qint64(free * 1024 + 3000), qint64(60000)})
                    QTest::addRow("%s, %d KB free, %lld bytes", w.name, free, size) << int(w.way) << free << size;
    }

    void fullDisk()
    {
        QFETCH(int, way);
        QFETCH(int, freeKb);
        QFETCH(qint64, size);
        SmallDisk disk;
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        const QString path = disk.filePath(QStringLiteral("00012345.qx7"));
        const QByteArray old = bytesOf(6000, 'o');
        QVERIFY(writeFile(path, old));
        QVERIFY(disk.leaveFree(qint64(freeKb) * 1024));

        const QByteArray fresh = bytesOf(size, 'n');
        QString why;
        bool ok = false;
        switch (way) {
        case wayWhole: ok = common::WriteWholeFile(path, fresh, &why); break;
        case wayRecords: ok = writeRecords(path, fresh, &why); break;
        case wayAppend: ok = common::AppendWhole(path, fresh, &why); break;
        }
        QVERIFY2(!ok, "every size asked for is more than the disk has left");
        QCOMPARE(why, QStringLiteral("Нет свободного места на устройстве"));
        QCOMPARE(readFile(path), old);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("00012345.qx7")});
    }
};

QTEST_GUILESS_MAIN(TestFileCauses)
#include "test_file_causes.moc"
