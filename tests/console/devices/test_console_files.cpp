// Every file the console writes, on a disk with 0, 4, 40 and 60 KB left and on a
// read-only disk: the calibration table (.DAT) and its backups, the QX-7M trend
// table, the parameter file (.EEP) and the monitoring logs. A write either puts its
// whole new file in place and says so, or fails naming the system's cause while the
// older file stays as it was and nothing else is left behind.
#include <QtTest>

#include "common/CodePages.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Monitor.h"
#include "console/devices/QX7Params.h"
#include "console/devices/StatQX7M_Model.h"
#include "tests/common/SmallDisk.h"

#include <QTemporaryDir>

#include <functional>

namespace {

constexpr qint64 Page = 4096;

qint64 pages(qint64 bytes)
{
    return (bytes + Page - 1) / Page;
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

// Two pages all but 100 bytes: what a log adds needs a page more.
QByteArray oldContents()
{
    QByteArray b;
    while (b.size() < 2 * Page - 100)
        b += "an older file that must stay whole\r\n";
    return b.left(2 * Page - 100);
}

// A writer of the console: writes its file at path, true when it says it did; the
// reason of a failure in *why.
using TWriter = std::function<bool(const QString &path, QString *why)>;

QX7Calibr::TCells calibrationTable()
{
    QX7Calibr::TCells t(QX7Calibr::CalibrColumns(true), 16);
    for (int r = 1; r < 16; ++r)
        t.SetRow(r, {QString(), QString::number(0.001 * r), QString::number(1.5 * r), QString::number(r % 3)});
    return t;
}

bool writeCalibration(const QString &path, QString *why)
{
    return QX7Calibr::SaveCalibrationFile(path, calibrationTable(), true, why);
}

// The tenth backup of meter 1A: .da0 .. .da8 are there, .da9 is rewritten.
bool writeBackup(const QString &path, QString *why)
{
    const QString folder = QFileInfo(path).absolutePath();
    QX7Calibr::TCalibrPage page;
    page.BackupFolder = folder;
    page.NetAddr = 0x1A;
    page.Calibr = calibrationTable();
    page.Shs = true;
    if (QX7Calibr::BackupFileName(folder, 0x1A) != path)
        return false;
    dlg::Responder r;
    r.expect(QStringLiteral("Ошибка записи файла"), dlg::mrOk);
    const bool ok = page.BackupCalibrationTable();
    if (!r.shown().isEmpty())
        *why = r.shown().last().text;
    return ok;
}

bool writeTrend(const QString &path, QString *why)
{
    using namespace StatQX7M_Frm;
    TStatQX7MData d;
    d.StartSession();
    for (int s = 0; s < 4; ++s)
        d.FormulaRead(s, 0x11);
    for (int s = 0; s < 4; ++s)
        for (int p = 2; p < ParamCount; ++p)
            d.ToggleParam(s, p);
    TQX7MTrend t;
    const QDateTime t0(QDate(2024, 3, 5), QTime(9, 0, 0));
    for (int i = 0; i < 40; ++i) {
        std::array<double, SeriesCount> v{};
        for (int k = 0; k < SeriesCount; ++k)
            v[size_t(k)] = i * 0.25 + k;
        t.Add(double(t0.addSecs(i).toMSecsSinceEpoch()), v, 1000);
    }
    return SaveTrendTable(path, d, t, QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)), why);
}

bool writeParameters(const QString &path, QString *why)
{
    return QX7Params::WriteEepFile(path, [](int n) { return n % 3 ? QStringLiteral("%1.25").arg(n) : QString(); },
                                   why);
}

// A monitoring log line; the older log gets it at its end.
bool appendMonitorLog(const QString &path, QString *why)
{
    QString line;
    for (int i = 0; i < 40; ++i)
        line += QStringLiteral("  %1,125  ").arg(i);
    return QX7Monitor::AppendLog(path, QStringLiteral(" Дата       Время"), line, why);
}

struct TWriterRow
{
    const char *name;
    const char *file;
    TWriter write;
    bool appends = false;
};

const QList<TWriterRow> &writers()
{
    static const QList<TWriterRow> rows = {
        {"calibration table", "1A.DAT", writeCalibration},
        {"calibration backup", "1A.da9", writeBackup},
        {"QX-7M trend table", "0000001A.txt", writeTrend},
        {"parameter file", "1A.EEP", writeParameters},
        {"monitoring log", "Monitor_1A.mon", appendMonitorLog, true},
    };
    return rows;
}

// What a writer puts at its path on a roomy disk, the older file there first; a
// file that names itself (the trend table's title) is given the name of `like`.
QByteArray reference(const TWriterRow &w, const QString &like)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(w.file));
    for (int k = 0; k <= 8; ++k)
        writeFile(dir.filePath(QStringLiteral("1A.da%1").arg(k)), "backup");
    writeFile(path, oldContents());
    QString why;
    if (!w.write(path, &why))
        return QByteArray();
    return readFile(path).replace(QFile::encodeName(QDir::toNativeSeparators(path)),
                                  QFile::encodeName(QDir::toNativeSeparators(like)));
}

} // namespace

class TestConsoleFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void writerKeepsOlderFileOrWritesWhole_data();
    void writerKeepsOlderFileOrWritesWhole();
};

// freeKb < 0: the disk is read-only.
void TestConsoleFiles::writerKeepsOlderFileOrWritesWhole_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("freeKb");
    for (int i = 0; i < writers().size(); ++i)
        for (int free : {0, 4, 40, 60, -1})
            QTest::addRow("%s, %s", writers().at(i).name,
                          free < 0 ? "read-only" : qPrintable(QStringLiteral("%1 KB free").arg(free)))
                << i << free;
}

void TestConsoleFiles::writerKeepsOlderFileOrWritesWhole()
{
    QFETCH(int, writer);
    QFETCH(int, freeKb);
    const TWriterRow &w = writers().at(writer);
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(QString::fromLatin1(w.file));
    const QByteArray whole = reference(w, path);
    QVERIFY2(!whole.isEmpty() && whole != oldContents(), "the writer writes nothing on a roomy disk");
    for (int k = 0; k <= 8; ++k)
        QVERIFY(writeFile(disk.filePath(QStringLiteral("1A.da%1").arg(k)), "backup"));
    QVERIFY(writeFile(path, oldContents()));
    const QStringList before = disk.files();
    const qint64 free = qint64(std::max(freeKb, 0)) * 1024;
    QVERIFY(disk.leaveFree(free));
    if (freeKb < 0)
        QVERIFY(disk.setReadOnly(true));
    const auto writable = qScopeGuard([&] { disk.setReadOnly(false); });

    QString why;
    const bool ok = w.write(path, &why);
    // A new file is written beside the older one and needs pages of its own; a log
    // line only the pages it adds.
    const qint64 needs = w.appends ? (pages(whole.size()) - pages(oldContents().size())) * Page
                                   : pages(whole.size()) * Page;
    const bool fits = freeKb >= 0 && needs <= free;
    QVERIFY2(ok == fits, qPrintable(QStringLiteral("written: %1, needs %2 bytes, %3 free; %4")
                                        .arg(ok).arg(needs).arg(free).arg(why)));
    if (ok) {
        QCOMPARE(readFile(path), whole);
    } else {
        QVERIFY2(why.contains(freeKb < 0 ? QStringLiteral("Read-only file system")
                                         : QStringLiteral("No space left on device")),
                 qPrintable(why));
        QCOMPARE(readFile(path), oldContents());
    }
    QCOMPARE(disk.files(), before);
}

QTEST_GUILESS_MAIN(TestConsoleFiles)
#include "test_console_files.moc"
