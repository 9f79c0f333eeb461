// Import of an archive file through the report window, in each of its load modes,
// against the sqlite3 command-line shell loading the same rows from CSV files in one
// transaction. The file is an emulator-made whole read: a year of hourly records for
// four heat systems (about 39,000 rows with gap rows), daily records and events
// (--hourly 43800 --daily 1826 for five years), with a power failure now and then.
// The modes:
//   fresh    "Открыть файл" on a database without the meter (load mode 1, no panel);
//   replace  the same file over the stored meter, "Удалить и создать новый";
//   fill     the same file over the stored meter, "Пополнить архив отсутствующими
//            записями" (which finds every record stored and writes no row);
//   later    the file over the meter's first month stored, "Пополнить архив более
//            поздними записями" (which appends everything after it);
//   holes    the file over the meter's read without every hundredth record,
//            "Пополнить архив отсутствующими записями" (which inserts the records
//            missing and numbers the rows after them anew).
// Each is timed from the click on "Открыть файл" (the file dialog answered, the
// load-mode button pressed once the panel asks) until the window is idle again, on a
// database prepared for it beforehand; each is paired with a run of the shell just
// before or after it (the order alternating), and the ratio of the pair is taken, so
// that the load of a shared machine weighs on both. Each figure is the median of
// --runs rounds; the CPU times (the program's own, the shell's as a child process)
// beside the wall times. Without the sqlite3 shell (Debian package sqlite3) it says
// so and gives no ratios.
//
//   bench_import [--hourly N] [--daily N] [--events N] [--runs N]
//                [--only fresh|replace|fill|later|holes] [--no-shell] [--keep DIR]
//
// --only runs one mode (for a profiler; with --no-shell the shell is left out);
// --keep writes each mode's database of the first round into DIR (fresh.db,
// replace.db, fill.db, later.db, holes.db), to compare imports of two builds with the shell's
// .dump.
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/forms/Dialogs.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveCases.h"
#include "emulator/EmuArchiveGolden.h"
#include "emulator/EmuDevice.h"
#include "service/reports/DM.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Import.h"
#include "service/reports/Report_State.h"
#include "service/reports/forms/Report_.h"

#include "ProcMemory.h" // bench

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

// What the report window does for an import, without showing anything.
class Quiet : public Report_::ImportView
{
public:
    int mode = Report_::LoadReplace;
    int AskLoadMode(const QString &) override { return mode; }
    void StartProgress() override { GraphArch::AbortRequested = false; }
    void StopProgress() override { GraphArch::AbortRequested = true; }
    void ShowAbortAndStep() override {}
    void ShowProgressBar(bool) override {}
    void SetStep(const QString &text) override { m_step = text; }
    QString Step() const override { return m_step; }
    void SetAbortEnabled(bool) override {}

private:
    QString m_step;
};

QString csvField(const QVariant &v)
{
    if (v.isNull())
        return QString();
    QString s = v.toString();
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) || s.startsWith(QLatin1Char(' ')))
        s = QLatin1Char('"') + s.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    return s;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using bench::resetPeak;
using bench::statusMiB;

struct Figure
{
    double wall = 0, cpu = 0;
};

// Imports file into the database without a window (the preparation of a mode).
bool importQuietly(const QString &db, const QString &file)
{
    TDM_ dm;
    if (!dm.Open(db))
        return false;
    Quiet view;
    Report_::ArchImport imp(dm, view);
    imp.Init_Base();
    return imp.AddToBase(file, QStringLiteral("345678"));
}

// "Открыть файл" in a report window on the database ArchQX.db of folder, with the
// file dialog answered and the load-mode button pressed once the panel asks.
Figure throughWindow(const QString &folder, const QString &file, const char *modeButton, bool &ok)
{
    Report_::BasePath = folder + QLatin1Char('/');
    TDM_ dm;
    auto *w = new TReport(nullptr, &dm);
    Figure f;
    ok = w->OpenBase();
    if (!ok) {
        std::printf("the report window did not open its database\n");
        delete w;
        return f;
    }
    w->show();
    common::ProcessMessages();
    dlg::Responder r;
    r.expect(QString(), 0, file);
    QTimer press;
    press.setInterval(1);
    bool pressed = false;
    QObject::connect(&press, &QTimer::timeout, w, [&] {
        if (modeButton && w->SelectLoadMode->isVisible()) {
            press.stop();
            pressed = true;
            w->findChild<QPushButton *>(QLatin1String(modeButton))->click();
        }
    });
    if (modeButton)
        press.start();
    QElapsedTimer t;
    t.start();
    const double cpu = cpuSeconds();
    w->Button9->click();
    f.wall = double(t.nsecsElapsed()) / 1e9;
    f.cpu = cpuSeconds() - cpu;
    for (const QString &failure : r.failures()) {
        std::printf("window: %s\n", qPrintable(failure));
        ok = false;
    }
    if (modeButton && !pressed) {
        std::printf("window: the load-mode panel did not ask\n");
        ok = false;
    }
    if (w->NPr->text() != QLatin1String("345678")) {
        std::printf("window: the meter is not shown after the import\n");
        ok = false;
    }
    delete w;
    return f;
}

// The shell loading the rows of script into a fresh database file.
Figure throughShell(const QString &shell, const QString &db, const QByteArray &script)
{
    QFile::remove(db);
    QProcess p;
    const double before = childCpuSeconds();
    QElapsedTimer t;
    t.start();
    p.start(shell, {db});
    p.waitForStarted();
    p.write(script);
    p.closeWriteChannel();
    p.waitForFinished(600000);
    Figure f;
    f.wall = double(t.nsecsElapsed()) / 1e9;
    f.cpu = childCpuSeconds() - before;
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.isEmpty())
        std::printf("sqlite3: %s\n", err.constData());
    QFile::remove(db);
    return f;
}

// The shell's script that loads every table of db (rows of CSV files written into
// folder) in one transaction; rows: the archive rows of it (Config's left out).
QByteArray shellScript(const QString &db, const QString &folder, qint64 &rows)
{
    TDM_ dm;
    if (!dm.Open(db))
        return {};
    rows = 0;
    QString script = QStringLiteral(".mode csv\nBEGIN;\n");
    QSqlQuery schema = dm.Exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table'"));
    QList<QPair<QString, QString>> tables;
    while (schema.next())
        tables.append({schema.value(0).toString(), schema.value(1).toString()});
    schema = QSqlQuery();
    int n = 0;
    for (const auto &[name, sql] : tables) {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT * FROM %1").arg(dm.Quote(name)));
        const QString csv = QDir(folder).filePath(QStringLiteral("t%1.csv").arg(++n));
        QFile out(csv);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        qint64 tableRows = 0;
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << csvField(q.value(i));
            out.write((cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
            ++tableRows;
        }
        if (name != QLatin1String("Config"))
            rows += tableRows;
        script += sql + QStringLiteral(";\n.import '") + csv + QStringLiteral("' ") + dm.Quote(name) + QLatin1Char('\n');
    }
    script += QStringLiteral("COMMIT;\n");
    return script.toUtf8();
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dlg::InstallDialogLayer();
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("hourly"), QStringLiteral("Hourly records."), QStringLiteral("n"), QStringLiteral("8760")});
    parser.addOption({QStringLiteral("daily"), QStringLiteral("Daily records."), QStringLiteral("n"), QStringLiteral("365")});
    parser.addOption({QStringLiteral("events"), QStringLiteral("Events."), QStringLiteral("n"), QStringLiteral("1000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Rounds; the figures are their medians."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("only"), QStringLiteral("One mode: fresh, replace, fill, later or holes."), QStringLiteral("mode")});
    parser.addOption({QStringLiteral("no-shell"), QStringLiteral("Leave the shell out (for a profiler).")});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Keep each mode's database of the first round here."),
                      QStringLiteral("dir")});
    parser.process(app);
    const int hourly = parser.value(QStringLiteral("hourly")).toInt();
    const int daily = parser.value(QStringLiteral("daily")).toInt();
    const int events = parser.value(QStringLiteral("events")).toInt();
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    Report_::Reset();
    GraphArch::Reset();
    Report_::ImportFileName = QStringLiteral("345678");

    // the file, and the meter's first month of it (what the appending mode finds stored)
    emu::Options o;
    o.clockStart = QDateTime(QDate(2016, 3, 5), QTime(13, 0));
    emu::Device device(o);
    for (int k = 0; k < 4; ++k)
        device.setFormulaCode(k, quint8(k == 3 ? 0x01 : device.formulaCode(k)));
    const int counts[3] = {hourly, daily, events};
    const int archives[3] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        device.archives().setCapacity(archives[i], qMax(counts[i], 1));
        device.archives().setArchive(archives[i], counts[i]);
    }
    QByteArray clock(6, '\0');
    clock[0] = 5, clock[1] = 3, clock[2] = 16, clock[3] = 13;
    emu::ArchiveFileEdit edit(emu::goldenArchiveFile(device, clock));
    edit.writeMeterValues(0);
    edit.writeMeterValues(1);
    // power failures now and then: half an hour in every 240th hour and every tenth day
    for (int a : {0, 1}) {
        const int n = edit.count(a), every = a == 0 ? 240 : 10;
        float tu = 0;
        for (int slot = n; slot >= 1; --slot) {
            if ((n - slot) % every == every - 1) {
                tu += 0.5f;
                for (int k = 0; k < 4; ++k)
                    edit.setByte(a, slot, emu::ArchiveFileEdit::blockField(k, 20), 0x01);
            }
            edit.setFloat(a, slot, 24, tu);
        }
    }
    const QByteArray whole = edit.bytes();
    // the read the holes mode finds stored: every hundredth record missing
    emu::ArchiveFileEdit holey(whole);
    for (int a : {0, 1}) {
        QList<int> holes;
        for (int slot = 50; slot <= holey.count(a); slot += 100)
            holes << slot;
        holey.removeSlots(a, holes);
    }
    const QByteArray withHoles = holey.bytes();
    edit.dropNewest(0, qMax(0, hourly - 720));
    edit.dropNewest(1, qMax(0, daily - 30));
    edit.dropNewest(4, qMax(0, events - 30));
    const QByteArray firstMonth = edit.bytes();
    const QString file = dir.filePath(QStringLiteral("345678.qx7"));
    const QString firstMonthFile = dir.filePath(QStringLiteral("older/345678.qx7"));
    const QString holesFile = dir.filePath(QStringLiteral("holes/345678.qx7"));
    QDir(dir.path()).mkpath(QStringLiteral("older"));
    QDir(dir.path()).mkpath(QStringLiteral("holes"));
    for (const auto &[path, bytes] :
         {std::pair{file, whole}, std::pair{firstMonthFile, firstMonth}, std::pair{holesFile, withHoles}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
    }

    // the databases each mode starts from
    const QString empty = dir.filePath(QStringLiteral("empty.db")), stored = dir.filePath(QStringLiteral("stored.db")),
                  older = dir.filePath(QStringLiteral("older.db")), holes = dir.filePath(QStringLiteral("holes.db"));
    for (const QString &db : {empty, stored, older, holes})
        QFile(db).open(QIODevice::WriteOnly);
    if (!importQuietly(stored, file) || !importQuietly(older, firstMonthFile) || !importQuietly(holes, holesFile)) {
        std::printf("the databases to start from are not made\n");
        return 1;
    }
    {
        // the base tables, as the first import leaves them
        TDM_ dm;
        dm.Open(empty);
        Quiet view;
        Report_::ArchImport(dm, view).Init_Base();
    }

    const QString shell = parser.isSet(QStringLiteral("no-shell")) ? QString()
                                                                     : QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    qint64 rows = 0;
    const QByteArray script = shell.isEmpty() ? QByteArray() : shellScript(stored, dir.path(), rows);

    struct Mode
    {
        const char *name;
        const char *caption;
        QString start;
        const char *button;
        QList<double> wall, cpu, ratio, cpuRatio, shellWall, shellCpu, peak;
    };
    QList<Mode> modes = {
        {"fresh", "fresh (load mode 1, no meter stored)", empty, nullptr, {}, {}, {}, {}, {}, {}, {}},
        {"replace", "replace (1, \"Удалить и создать новый\")", stored, "Button17", {}, {}, {}, {}, {}, {}, {}},
        {"fill", "fill (2, \"Пополнить архив отсутствующими записями\")", stored, "Button15", {}, {}, {}, {}, {}, {}, {}},
        {"later", "later (3, \"Пополнить архив более поздними записями\")", older, "Button16", {}, {}, {}, {}, {}, {}, {}},
        {"holes", "holes (2 over the read without every 100th record)", holes, "Button15", {}, {}, {}, {}, {}, {}, {}},
    };
    const QString only = parser.value(QStringLiteral("only"));
    if (!only.isEmpty()) {
        modes.removeIf([&](const Mode &m) { return only != QLatin1String(m.name); });
        if (modes.isEmpty()) {
            std::printf("no mode %s\n", qPrintable(only));
            return 1;
        }
    }
    const QString keep = parser.value(QStringLiteral("keep"));
    if (!keep.isEmpty())
        QDir().mkpath(keep);

    for (int run = 0; run < runs; ++run) {
        for (Mode &m : modes) {
            QTemporaryDir winDir;
            const QString db = winDir.filePath(QStringLiteral("ArchQX.db"));
            if (!copyFile(m.start, db))
                return 1;
            Figure sh{-1, -1};
            const bool shellFirst = run % 2 == 0;
            if (!shell.isEmpty() && shellFirst)
                sh = throughShell(shell, dir.filePath(QStringLiteral("shell.db")), script);
            bool ok = false;
            resetPeak();
            const Figure f = throughWindow(winDir.path(), file, m.button, ok);
            m.peak << statusMiB("VmHWM:");
            QDir::setCurrent(dir.path());
            if (!ok) {
                std::printf("%s: the import through the window failed\n", m.name);
                return 1;
            }
            if (!shell.isEmpty() && !shellFirst)
                sh = throughShell(shell, dir.filePath(QStringLiteral("shell.db")), script);
            m.wall << f.wall;
            m.cpu << f.cpu;
            if (sh.wall > 0) {
                m.shellWall << sh.wall;
                m.shellCpu << sh.cpu;
                m.ratio << f.wall / sh.wall;
                m.cpuRatio << f.cpu / sh.cpu;
            }
            if (run == 0 && !keep.isEmpty())
                copyFile(db, QDir(keep).filePath(QLatin1String(m.name) + QStringLiteral(".db")));
        }
    }

    std::printf("archive file: %d hourly, %d daily records, %d events, four heat systems; median of %d rounds\n", hourly,
                daily, events, runs);
    if (!shell.isEmpty())
        std::printf("the shell loads %lld archive rows from CSV in one transaction, beside each import (aim: at most "
                    "1.5 times the shell)\n",
                    rows);
    for (const Mode &m : modes) {
        std::printf("%-60s window %.3f s (CPU %.3f s), peak %.0f MiB", m.caption, median(m.wall), median(m.cpu),
                    median(m.peak));
        if (!m.ratio.isEmpty())
            std::printf("; shell %.3f s (CPU %.3f s); ratio %.2f (CPU %.2f)", median(m.shellWall), median(m.shellCpu),
                        median(m.ratio), median(m.cpuRatio));
        std::printf("\n");
    }
    if (shell.isEmpty() && !parser.isSet(QStringLiteral("no-shell")))
        std::printf("sqlite3 shell not found (Debian package sqlite3, in scripts/packages.txt): no comparison\n");
    return 0;
}
