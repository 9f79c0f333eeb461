// Every file the console writes, on a disk with 0, 4, 40 and 60 KB left and on a
// read-only disk: the calibration table (.DAT) and its backups, the QX-7M trend
// table, the parameter file (.EEP) and the monitoring logs. A write either puts its
// whole new file in place and says so, or fails naming the system's cause while the
// older file stays as it was and nothing else is left behind.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Monitor.h"
#include "console/devices/QX7Params.h"
#include "console/devices/StatQX7M_Model.h"
#include "tests/common/WriterTable.h"

using writers::TWriterRow;

namespace {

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

// The tenth backup of meter 1A.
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
    r.allow(QStringLiteral("Ошибка записи файла"), dlg::mrOk);   // when it fails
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

// .da0 .. .da8 of meter 1A are there: the backup rewrites .da9.
void nineBackups(const QString &folder)
{
    for (int k = 0; k <= 8; ++k)
        writers::writeFile(QDir(folder).filePath(QStringLiteral("1A.da%1").arg(k)), "backup");
}

QString named(const char *name)
{
    return QString::fromLatin1(name);
}

const QList<TWriterRow> &table()
{
    static const QList<TWriterRow> rows = {
        {"calibration table", [] { return named("1A.DAT"); }, writeCalibration},
        {"calibration backup", [] { return named("1A.da9"); }, writeBackup, false, nineBackups},
        {"QX-7M trend table", [] { return named("0000001A.txt"); }, writeTrend},
        {"parameter file", [] { return named("1A.EEP"); }, writeParameters},
        {"monitoring log", [] { return named("Monitor_1A.mon"); }, appendMonitorLog, true},
    };
    return rows;
}

} // namespace

class TestConsoleFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void writerKeepsOlderFileOrWritesWhole_data() { writers::addRows(table()); }
    void writerKeepsOlderFileOrWritesWhole()
    {
        QFETCH(int, writer);
        QFETCH(int, freeKb);
        writers::check(table().at(writer), freeKb);
    }
};

QTEST_GUILESS_MAIN(TestConsoleFiles)
#include "test_console_files.moc"
