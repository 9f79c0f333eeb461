// Import of an archive file into a fresh archive database: a year of hourly records
// for four heat systems (about 39,000 rows, with gap rows), daily records and events,
// from an emulator-made file (--hourly 43800 --daily 1826 for five years). Prints rows
// per second in the replacing mode ("Удалить и создать новый"), the time of a filling
// import ("Пополнить … отсутствующими записями") of the same file over the stored
// rows, both without a window and through the report window's own path ("Открыть
// файл" clicked, the file dialog answered, the load-mode button pressed, until the
// window is idle again), the time the sqlite3 command-line shell takes to load the
// same rows from a CSV file in one transaction, the ratios to the shell, and the
// process's peak resident memory during each (/proc/self/status); each figure is the
// median of several runs, each run on a fresh database. Without the sqlite3 shell
// (Debian package sqlite3) it says so and gives no ratios.
//
//   bench_import [--hourly N] [--daily N] [--events N] [--runs N]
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

#include <QCommandLineParser>
#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>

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

using bench::resetPeak;
using bench::statusMiB;

// "Открыть файл" in the report window with the file dialog answered; a load-mode
// button pressed once the panel asks. The seconds from the click until the window
// is idle again.
double throughWindow(TReport &w, const QString &file, const char *modeButton)
{
    dlg::Responder r;
    r.expect(QString(), 0, file);
    QTimer press;
    press.setInterval(1);
    QObject::connect(&press, &QTimer::timeout, &w, [&] {
        if (modeButton && w.SelectLoadMode->isVisible()) {
            press.stop();
            w.findChild<QPushButton *>(QLatin1String(modeButton))->click();
        }
    });
    press.start();
    QElapsedTimer t;
    t.start();
    w.Button9->click();
    const double sec = double(t.nsecsElapsed()) / 1e9;
    for (const QString &f : r.failures())
        std::printf("window: %s\n", qPrintable(f));
    return sec;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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
    parser.addOption({QStringLiteral("replace-only"), QStringLiteral("Only the replacing import (for profiling).")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs; the figures are their medians."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.process(app);
    const int hourly = parser.value(QStringLiteral("hourly")).toInt();
    const int daily = parser.value(QStringLiteral("daily")).toInt();
    const int events = parser.value(QStringLiteral("events")).toInt();

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    Report_::Reset();
    GraphArch::Reset();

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
    const QString file = dir.filePath(QStringLiteral("345678.qx7"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(edit.bytes()) < 0)
            return 1;
    }
    Quiet view;
    Report_::ImportFileName = QStringLiteral("345678");
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    const int runs = qMax(1, parser.value(QStringLiteral("runs")).toInt());

    struct Run
    {
        double replace = 0, replaceCpu = 0, shell = -1, shellCpu = -1, fill = 0, fillCpu = 0;
        double replacePeak = 0, fillPeak = 0, winReplace = 0, winFill = 0, winReplacePeak = 0, winFillPeak = 0;
    };
    QList<Run> results;
    qint64 rows = 0;
    bool fillOk = true;
    for (int run = 0; run < runs; ++run) {
        Run x;
        const QString dbPath = dir.filePath(QStringLiteral("ArchQX%1.db").arg(run));
        QFile(dbPath).open(QIODevice::WriteOnly);
        TDM_ dm;
        if (!dm.Open(dbPath)) {
            std::printf("cannot open the database: %s\n", qPrintable(dm.LastError()));
            return 1;
        }

        view.mode = Report_::LoadReplace;
        resetPeak();
        QElapsedTimer t;
        t.start();
        double cpu = cpuSeconds();
        bool ok = false;
        {
            Report_::ArchImport imp(dm, view);
            imp.Init_Base();
            ok = imp.AddToBase(file, QStringLiteral("345678"));
        }
        x.replace = double(t.nsecsElapsed()) / 1e9;
        x.replaceCpu = cpuSeconds() - cpu;
        x.replacePeak = statusMiB("VmHWM:");
        if (!ok) {
            std::printf("import failed\n");
            return 1;
        }
        if (parser.isSet(QStringLiteral("replace-only"))) {
            std::printf("replace: %.3f s (CPU %.3f s)\n", x.replace, x.replaceCpu);
            return 0;
        }

        // the rows as CSV, and the shell loading them into the same tables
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
            const QString csv = dir.filePath(QStringLiteral("t%1.csv").arg(++n));
            QFile out(csv);
            if (!out.open(QIODevice::WriteOnly))
                return 1;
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

        if (!shell.isEmpty()) {
            const QString shellDb = dir.filePath(QStringLiteral("shell%1.db").arg(run));
            QProcess p;
            const double before = childCpuSeconds();
            t.restart();
            p.start(shell, {shellDb});
            p.waitForStarted();
            p.write(script.toUtf8());
            p.closeWriteChannel();
            p.waitForFinished(60000);
            x.shell = double(t.nsecsElapsed()) / 1e9;
            x.shellCpu = childCpuSeconds() - before;
            const QByteArray err = p.readAllStandardError();
            if (p.exitCode() != 0 || !err.isEmpty())
                std::printf("sqlite3: %s\n", err.constData());
        }

        view.mode = Report_::LoadFill;
        resetPeak();
        t.restart();
        cpu = cpuSeconds();
        {
            Report_::ArchImport imp(dm, view);
            imp.Init_Base();
            fillOk = imp.AddToBase(file, QStringLiteral("345678")) && fillOk;
        }
        x.fill = double(t.nsecsElapsed()) / 1e9;
        x.fillCpu = cpuSeconds() - cpu;
        x.fillPeak = statusMiB("VmHWM:");

        // the same two through the report window, on a database of their own
        {
            QTemporaryDir winDir;
            Report_::BasePath = winDir.path() + QLatin1Char('/');
            QFile(winDir.filePath(QStringLiteral("ArchQX.db"))).open(QIODevice::WriteOnly);
            TDM_ winDm;
            auto *w = new TReport(nullptr, &winDm);
            if (!w->OpenBase()) {
                std::printf("the report window did not open its database\n");
                return 1;
            }
            w->show();
            resetPeak();
            x.winReplace = throughWindow(*w, file, "Button17");
            x.winReplacePeak = statusMiB("VmHWM:");
            resetPeak();
            x.winFill = throughWindow(*w, file, "Button15");
            x.winFillPeak = statusMiB("VmHWM:");
            delete w;
            QDir::setCurrent(dir.path());
        }
        results << x;
    }

    auto median = [&](double Run::*field) {
        QList<double> v;
        for (const Run &x : results)
            v << x.*field;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double replaceSec = median(&Run::replace), replaceCpu = median(&Run::replaceCpu);
    const double shellSec = median(&Run::shell), shellCpu = median(&Run::shellCpu);
    const double fillSec = median(&Run::fill), fillCpu = median(&Run::fillCpu);

    std::printf("archive file: %d hourly, %d daily records, %d events, four heat systems; median of %d runs\n", hourly,
                daily, events, runs);
    std::printf("replace: %lld rows in %.3f s (CPU %.3f s), %.0f rows/s\n", rows, replaceSec, replaceCpu,
                double(rows) / replaceSec);
    std::printf("fill with the same file: %.3f s (CPU %.3f s)%s\n", fillSec, fillCpu, fillOk ? "" : " (failed)");
    const double winReplace = median(&Run::winReplace), winFill = median(&Run::winFill);
    std::printf("through the report window: replace (mode 1) %.3f s, fill (mode 2) %.3f s\n", winReplace, winFill);
    std::printf("peak resident memory: replace %.0f MiB, fill %.0f MiB; through the window: replace %.0f MiB, fill "
                "%.0f MiB\n",
                median(&Run::replacePeak), median(&Run::fillPeak), median(&Run::winReplacePeak),
                median(&Run::winFillPeak));
    if (shellSec >= 0) {
        std::printf("sqlite3 shell, same rows from CSV in one transaction: %.3f s (CPU %.3f s)\n", shellSec, shellCpu);
        std::printf("replace / shell = %.2f (CPU %.2f); fill / shell = %.2f (CPU %.2f)\n", replaceSec / shellSec,
                    replaceCpu / shellCpu, fillSec / shellSec, fillCpu / shellCpu);
        std::printf("through the window (aim: at most 2): replace / shell = %.2f; fill / shell = %.2f\n",
                    winReplace / shellSec, winFill / shellSec);
    } else {
        std::printf("sqlite3 shell not found (Debian package sqlite3, in scripts/packages.txt): no comparison\n");
    }
    return 0;
}
