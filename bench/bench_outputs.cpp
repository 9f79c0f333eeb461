// The long outputs of a meter with ten years of hourly and daily rows in four heat
// systems, as the user waits for them (offscreen, the dialog layer installed, a
// timer ticking every 5 ms beside them as the window's other events would):
//  - the export of the meter's records to an archive file (TExportFile, as the
//    export window's "Ok" runs it) of one, five and ten years: its time and its
//    longest stretch without events, beside the sqlite3 shell reading the same rows
//    (the eight tables' rows of the period in Код order and the events), and the
//    ratio;
//  - ten years of hours in one report, from "Отчёт" to the first page shown in the
//    preview, to the written PDF, and "Экспорт в Excel" to the written workbook: the
//    time and the longest stretch without events, beside the plain read of the
//    period's rows;
//  - "Экспорт в Excel" of one and of ten years: the room the workbook's folder held
//    for it at its most (the rows, the library's files of parts, the workbook beside
//    its place) as sampled every millisecond, and the room the workbook needs as a
//    refusal names it, against the workbook's size;
//  - the resident memory before and after a PDF of one, five and ten years is
//    written, one after the other in one session (in a process of its own).
// "--only exportN|preview10|pdf10|xlsx1|xlsx10|pdfmemory" runs one figure alone ("--out
// FILE" keeps the exported file), "--db FILE" on a database written before (a file not
// there yet is written and kept).
#include "common/Messages.h"
#include "common/forms/Dialogs.h"
#include "service/config/Conf_Model.h"
#include "service/reports/ExportToQX7_File.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Excel.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"
#include "service/reports/Tables.h"

#include "ProcMemory.h" // bench

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString Key = QStringLiteral("345610");
const QDate FirstDay(2007, 1, 1), LastDay(2016, 12, 31);
const QString PreviewTitle = QStringLiteral("Предварительный просмотр");

using bench::statusMiB;
double rssMiB() { return statusMiB("VmRSS:"); }

class Host : public Report_::TReportHost
{
public:
    explicit Host(TDM_ &dm) : m_dm(dm)
    {
        system.TitleSetup = QStringLiteral("Параметры печати");
        system.TitlePreview = PreviewTitle;
        system.TitleStatus = QStringLiteral("Идёт печать");
        system.AllowSetup = false;
        project.Engine = &system;
    }
    TDM_ &Dm() override { return m_dm; }
    Report_::TReportSettings Settings() const override { return settings; }
    void SetWaitStatus(bool, const QString &) override {}
    void EnDis_Btn(bool) override {}
    void ShowReportButtons(bool) override {}
    void BringToFront() override {}
    void StartProgress() override { GraphArch::AbortRequested = false; }
    void StopProgress() override { GraphArch::AbortRequested = true; }
    void SetStep(const QString &) override {}
    void ShowStepAndAbort(bool, bool) override {}
    Rave::TRvSystem &PrintSystem() override { return system; }
    Rave::TRvProject &ReportProject() override { return project; }
    Report_::TReportSettings settings;
    Rave::TRvSystem system;
    Rave::TRvProject project;

private:
    TDM_ &m_dm;
};

class View : public ExportToQX7_::ExportView
{
public:
    void ShowWorking(bool) override {}
    void SetProgress(int) override {}
};

// The events of the window's thread: a timer ticking every 5 ms; the longest stretch
// between two of its ticks (from Start to now) is the longest stretch without events.
class EventWatch
{
public:
    EventWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_ticks.push_back(double(m_clock.nsecsElapsed()) / 1e6); });
    }
    void Start()
    {
        m_ticks.clear();
        m_clock.start();
        m_timer.start(5);
    }
    // ms since Start
    double Now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    double LongestGap(double until = -1) const
    {
        const double end = until >= 0 ? until : Now();
        double last = 0, gap = 0;
        for (double t : m_ticks) {
            if (t > end)
                break;
            gap = std::max(gap, t - last);
            last = t;
        }
        return std::max(gap, end - last);
    }
    void Stop() { m_timer.stop(); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::vector<double> m_ticks;
};

// Ten years of hourly and daily rows of four heat systems as a meter's import leaves
// them (error codes, gap rows, hours never recorded, " ---- " cells) and a thousand
// events a year; a Config row for the meter.
void fillTables(TDM_ &dm)
{
    QStringList cols{QStringLiteral("Код"), QStringLiteral("Дата"), QStringLiteral("Время")};
    for (int c = 0; c < Report_::RowColumnCount; ++c)
        cols << Report_::RowColumnName(c);
    QStringList defs;
    for (const QString &c : cols)
        defs << dm.Quote(c) + (c == u"Код"    ? QStringLiteral(" INTEGER")
                               : c == u"Дата" ? QStringLiteral(" DATETIME")
                                              : QStringLiteral(" TEXT(255)"));
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    dm.Begin();
    for (bool daily : {false, true}) {
        const QString table = Tables::ArchTable(0, daily, Key);
        dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(dm.Quote(table), defs.join(QLatin1Char(','))));
        TSqlStatement ins(dm, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(dm.Quote(table), marks.join(QLatin1Char(','))));
        int code = 0;
        for (QDate d = FirstDay; d <= LastDay; d = d.addDays(1)) {
            const int day = int(FirstDay.daysTo(d));
            for (int h = daily ? 0 : 1; h <= (daily ? 0 : 24); ++h) {
                ++code;
                if (!daily && day % 97 == 5 && h >= 10 && h <= 13)
                    continue;
                const bool gap = !daily && day % 61 == 7 && h >= 3 && h <= 6;
                ins.BindInt(0, code);
                ins.BindDate(1, d);
                ins.BindString(2, daily ? QStringLiteral("24:00") : QStringLiteral("%1:00").arg(h));
                for (int c = 0; c < Report_::RowColumnCount; ++c) {
                    QString v;
                    if (c == Report_::rcErrors)
                        v = code % 50 == 0 ? QStringLiteral("E%1 ").arg(code % 7 + 1) : QString();
                    else if (gap || (c != Report_::rcTp && (code + c) % 613 == 0))
                        v = Report_::NoValue;
                    else if (c == Report_::rcTp)
                        v = daily ? QStringLiteral("24") : code % 50 == 0 ? QStringLiteral("0.5") : QStringLiteral("1");
                    else if (c >= Report_::rcTu)
                        v = code % 50 == 0 && c == Report_::rcTe ? QStringLiteral("0.5") : QStringLiteral("0");
                    else
                        v = QString::number(0.01 * ((code + 7 * c) % 97) + 0.5 + 0.1 * c, 'f', 10);
                    ins.BindString(3 + c, v);
                }
                ins.Exec();
            }
        }
        for (int k = 1; k < 4; ++k)
            dm.Exec(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2")
                        .arg(dm.Quote(Tables::ArchTable(k, daily, Key)), dm.Quote(table)));
    }
    QStringList evDefs;
    for (int i = 0; i < Tables::EvFieldCount; ++i)
        evDefs << dm.Quote(Tables::EvFields[size_t(i)].Name) + QLatin1Char(' ') + Tables::EvFields[size_t(i)].SQLType;
    const QString events = Tables::EventTable(Key);
    dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(dm.Quote(events), evDefs.join(QLatin1Char(','))));
    TSqlStatement ev(dm, QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
                             .arg(dm.Quote(events), dm.Quote(QStringLiteral("Дата")), dm.Quote(QStringLiteral("Время")),
                                  dm.Quote(QStringLiteral("Код_события")), dm.Quote(QStringLiteral("Номер_объекта")),
                                  dm.Quote(QStringLiteral("Код"))));
    int code = 0;
    const int days = int(FirstDay.daysTo(LastDay)) + 1;
    for (int i = 0; i < 10000; ++i) {
        // the newest first, as the import numbers them
        const QDate d = LastDay.addDays(-(qint64(i) * days / 10000));
        ev.BindDate(0, d);
        ev.BindString(1, QStringLiteral("%1:%2:%3").arg(i % 24).arg(i % 60, 2, 10, QLatin1Char('0')).arg(i % 59, 2, 10, QLatin1Char('0')));
        ev.BindInt(2, (i % 53) | (i % 2 ? 0x80 : 0));
        ev.BindInt(3, i % 4);
        ev.BindInt(4, ++code);
        ev.Exec();
    }
    dm.Commit();
}

ExportToQX7_::TMeterRow meterRow()
{
    ExportToQX7_::TMeterRow m;
    m.Key = Key;
    m.DateRead = LastDay;
    m.DateHomeDay = FirstDay;
    m.Formula = {QStringLiteral("1-1 "), QStringLiteral("1-1 "), QStringLiteral("1-8 "), QStringLiteral("1-3 ")};
    m.Version = QStringLiteral("1.0");
    m.Kod = QStringLiteral("B");
    m.Number = Key.toLongLong();
    return m;
}

QDate firstOf(int years) { return LastDay.addYears(-years).addDays(1); }

struct Figure
{
    double ms = -1, gapMs = -1;
};

// The export of the last `years` years, as "Ok" of the export window runs it.
Figure exportYears(TDM_ &dm, int years, QString *file = nullptr)
{
    const ExportToQX7_::TMeterRow m = meterRow();
    const QDate a = firstOf(years);
    const QString name = ExportToQX7_::FNameCreate(Key, a, LastDay);
    QFile::remove(name);
    View view;
    EventWatch watch;
    watch.Start();
    ExportToQX7_::TExportFile x(dm, view);
    const ExportToQX7_::ExportResult r = x.CreateFile(m, a, LastDay);
    Figure f;
    f.ms = watch.Now();
    f.gapMs = watch.LongestGap();
    if (r != ExportToQX7_::ExportResult::Written)
        f.ms = -1;
    if (file)
        *file = QDir::current().absoluteFilePath(name);
    return f;
}

// The sqlite3 shell reading the rows the export reads: the eight tables' rows of the
// period in Код order and the period's events, every value as text.
double shellRead(const QString &db, int years)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return -1;
    const QString a = firstOf(years).toString(Qt::ISODate), b = LastDay.toString(Qt::ISODate);
    QStringList cols{QStringLiteral("\"Дата\""), QStringLiteral("\"Время\""), QStringLiteral("\"Ошибки\"")};
    for (const char *c : {"M1", "M2", "M3", "V1", "V2", "Q", "Tp", "Te", "Tdt", "Tgu", "Tgd", "M1-M2", "M2-M1", "t1", "t2",
                          "t3", "P1", "P2", "P3", "t4", "tатм", "Tu"})
        cols << QStringLiteral("\"%1\"").arg(QString::fromUtf8(c));
    QString sql;
    for (bool daily : {false, true})
        for (int k = 0; k < 4; ++k)
            sql += QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"Tp\" <> ' ---- ' AND \"Дата\" BETWEEN '%3' AND '%4' "
                                  "ORDER BY \"Код\";\n")
                       .arg(cols.join(QLatin1Char(',')), Tables::ArchTable(k, daily, Key), a, b);
    sql += QStringLiteral("SELECT \"Дата\",\"Время\",\"Номер_объекта\",\"Код_события\" FROM \"%1\" WHERE \"Дата\" BETWEEN "
                          "'%2' AND '%3' ORDER BY \"Код\";\n")
               .arg(Tables::EventTable(Key), a, b);
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(shell, {db});
    p.waitForStarted();
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(600000);
    return double(t.nsecsElapsed()) / 1e6;
}

// One query over the period, every value read as text.
double readPeriod(TDM_ &dm, const QDate &a, const QDate &b)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? AND %2 <= ? ORDER BY %3")
                              .arg(dm.Quote(Tables::ArchTable(0, false, Key)), dm.Quote(QStringLiteral("Дата")),
                                   dm.Quote(QStringLiteral("Код"))),
                          {a, b});
    qint64 chars = 0;
    const int n = q.record().count();
    while (q.next())
        for (int i = 0; i < n; ++i)
            chars += q.value(i).toString().size();
    return chars > 0 ? double(t.nsecsElapsed()) / 1e6 : -1;
}

void choose(Host &host, const QDate &a, const QDate &b)
{
    host.settings.Kind = Report_::TReportKind::Hourly;
    host.settings.PeriodBeg = a;
    host.settings.PeriodEnd = b;
}

// "Отчёт" to the first page painted in the preview (then closed).
Figure toPreview(Host &host, const QDate &a, const QDate &b)
{
    choose(host, a, b);
    host.system.DefaultDest = dlg::pdPreview;
    struct Catch : QObject
    {
        EventWatch *watch = nullptr;
        double shown = -1;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (shown >= 0 || e->type() != QEvent::Paint || !o->isWidgetType() ||
                !o->objectName().startsWith(QLatin1String("PreviewPage")))
                return false;
            auto *d = qobject_cast<QDialog *>(static_cast<QWidget *>(o)->window());
            if (!d)
                return false;
            shown = watch->Now();
            QTimer::singleShot(0, d, &QDialog::reject);
            return false;
        }
    } watchPaint;
    EventWatch watch;
    watchPaint.watch = &watch;
    qApp->installEventFilter(&watchPaint);
    watch.Start();
    Report_::MakeReport(host);
    qApp->removeEventFilter(&watchPaint);
    Figure f;
    f.ms = watchPaint.shown;
    f.gapMs = watch.LongestGap(watchPaint.shown);
    return f;
}

// "Отчёт" to the written PDF; the resident memory just before the file is written
// (the report's pages made) into *before.
Figure toPdf(Host &host, const QDate &a, const QDate &b, const QString &file, double *before = nullptr)
{
    choose(host, a, b);
    QFile::remove(file);
    host.system.DefaultDest = dlg::pdFile;
    host.system.OutputFileName = file;
    host.system.OnBeforePrint = [before] {
        if (before)
            *before = rssMiB();
    };
    EventWatch watch;
    watch.Start();
    Report_::MakeReport(host);
    host.system.OnBeforePrint = nullptr;
    Figure f;
    f.ms = QFileInfo::exists(file) ? watch.Now() : -1;
    f.gapMs = watch.LongestGap();
    return f;
}

// The room a folder holds for the program at its most, sampled every millisecond on a
// thread of its own: the blocks of the files in it and of the files the process holds
// open there (those without a name, which the folder's listing does not show, among
// them), less what it held at the start.
class FolderUse
{
public:
    explicit FolderUse(const QString &folder) : m_folder(QFile::encodeName(QDir(folder).absolutePath()) + '/') {}
    void Start()
    {
        m_base = sample();
        m_peak = 0;
        m_stop = false;
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_peak = std::max(m_peak.load(), sample() - m_base);
                ::usleep(1000);
            }
        });
    }
    // the most held, bytes
    qint64 Stop()
    {
        m_stop = true;
        m_thread.join();
        return m_peak;
    }

private:
    qint64 sample() const
    {
        qint64 bytes = 0;
        std::set<ino_t> seen;
        if (DIR *fds = ::opendir("/proc/self/fd")) {
            while (const dirent *e = ::readdir(fds)) {
                char link[4096];
                const QByteArray fd = QByteArray("/proc/self/fd/") + e->d_name;
                const ssize_t n = ::readlink(fd.constData(), link, sizeof link - 1);
                struct stat st{};
                if (n <= 0 || !QByteArray(link, int(n)).startsWith(m_folder) || ::stat(fd.constData(), &st) != 0 ||
                    !S_ISREG(st.st_mode) || !seen.insert(st.st_ino).second)
                    continue;
                bytes += qint64(st.st_blocks) * 512;
            }
            ::closedir(fds);
        }
        if (DIR *dir = ::opendir(m_folder.constData())) {
            while (const dirent *e = ::readdir(dir)) {
                struct stat st{};
                if (::stat((m_folder + e->d_name).constData(), &st) == 0 && S_ISREG(st.st_mode) && seen.insert(st.st_ino).second)
                    bytes += qint64(st.st_blocks) * 512;
            }
            ::closedir(dir);
        }
        return bytes;
    }

    QByteArray m_folder;
    qint64 m_base = 0;
    std::atomic<qint64> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct XlsxFigure : Figure
{
    qint64 bytes = -1, folderPeak = -1, roomNeeded = -1;
};

XlsxFigure toXlsx(Host &host, const QDate &a, const QDate &b)
{
    choose(host, a, b);
    QFile::remove(Report_::ExcelFileName);
    FolderUse folder(QDir::currentPath());
    EventWatch watch;
    folder.Start();
    watch.Start();
    Report_::ExportExcell(host);
    XlsxFigure f;
    f.ms = QFileInfo::exists(Report_::ExcelFileName) ? watch.Now() : -1;
    f.gapMs = watch.LongestGap();
    f.folderPeak = folder.Stop();
    f.bytes = QFileInfo(Report_::ExcelFileName).size();
    // the room the folder needs for it, as a refusal would name it (what it holds at
    // most, which the sampling may miss: the rows' file goes as soon as the workbook
    // is written)
    Report_::TXlsxBook book(Report_::ExcelSheetName, QDir::currentPath());
    host.StartProgress();
    if (Report_::BuildExcelSheet(host, book) && book.Complete(QDir::current().absoluteFilePath(QStringLiteral("again.xlsx"))))
        f.roomNeeded = book.RoomNeeded();
    host.StopProgress();
    return f;
}

QString DbPath;
QByteArray childRun(const QString &how)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--db"), DbPath, QStringLiteral("--only"), how});
    p.waitForFinished(1800000);
    return p.readAllStandardOutput();
}
double childValue(const QByteArray &out, const char *key)
{
    for (const QByteArray &l : out.split('\n'))
        if (l.startsWith(key))
            return l.mid(qstrlen(key)).toDouble();
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void line(const char *what, double ms, const char *refName, double refMs)
{
    std::printf("%-52s %9.0f ms   %-30s %8.0f ms   ratio %5.2f\n", what, ms, refName, refMs, refMs > 0 ? ms / refMs : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QX_7M_"));
    dlg::InstallDialogLayer();
    // the boxes ("создан файл …") answered at once, the workbook only written
    dlg::SetPresenters([](const dlg::BoxRequest &box) { return box.closeValue; }, {}, {});
    dlg::SetDocumentOpener([](const QString &) { return true; });
    const QStringList args = app.arguments();
    auto option = [&](const char *name) {
        const int i = int(args.indexOf(QLatin1String(name)));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const QString only = option("--only");
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    DbPath = option("--db");
    const bool written = !DbPath.isEmpty() && QFileInfo::exists(DbPath);
    if (!written) {
        if (DbPath.isEmpty())
            DbPath = dir.filePath(QStringLiteral("ArchQX.db"));
        QFile(DbPath).open(QIODevice::WriteOnly);
    }
    TDM_ dm;
    if (!dm.Open(DbPath)) {
        std::printf("cannot open %s\n", qPrintable(DbPath));
        return 1;
    }
    if (!written) {
        QElapsedTimer fill;
        fill.start();
        fillTables(dm);
        std::printf("tables: ten years of hourly and daily rows, four heat systems, 10000 events, written in %lld ms\n",
                    fill.elapsed());
    }
    Report_::CurrentHeatSystem = 0;
    GraphArch::Attr.FormulaText[0] = QStringLiteral("1-1 ");
    for (int i = 0; i < Conf::TParams::FlagCount; ++i)
        Conf::AvailableParams[0].flag(i) = Conf::ReportColumns[0].flag(i) = 1;
    Host host(dm);
    host.settings.Key = Key;
    host.settings.DeviceType = QStringLiteral("Теплосчётчик");
    Rave::PrepareFonts();
    dlg::PreparePreview();

    if (only.startsWith(QLatin1String("export"))) {
        QString file;
        const Figure f = exportYears(dm, only.mid(6).toInt(), &file);
        // "--out FILE": the exported file kept there (to compare two builds' files)
        if (!option("--out").isEmpty()) {
            QFile::remove(option("--out"));
            QFile::copy(file, option("--out"));
        }
        std::printf("ms=%.1f\ngap=%.1f\n", f.ms, f.gapMs);
        return 0;
    }
    if (only == u"preview10" || only == u"pdf10") {
        // a month's report first, as the report window would have made one
        toPreview(host, QDate(2016, 12, 1), QDate(2016, 12, 31));
        const Figure f = only == u"preview10" ? toPreview(host, FirstDay, LastDay)
                                              : toPdf(host, FirstDay, LastDay, dir.filePath(QStringLiteral("ten.pdf")));
        std::printf("ms=%.1f\ngap=%.1f\n", f.ms, f.gapMs);
        return 0;
    }
    if (only == u"xlsx1" || only == u"xlsx10") {
        toPreview(host, QDate(2016, 12, 1), QDate(2016, 12, 31));
        const XlsxFigure f = toXlsx(host, firstOf(only == u"xlsx1" ? 1 : 10), LastDay);
        std::printf("ms=%.1f\ngap=%.1f\nbytes=%lld\nfolder=%lld\nroom=%lld\n", f.ms, f.gapMs, f.bytes, f.folderPeak,
                    f.roomNeeded);
        return 0;
    }
    if (only == u"pdfmemory") {
        toPreview(host, QDate(2016, 12, 1), QDate(2016, 12, 31));
        Report_::GiveBackMemory();
        std::printf("start=%.1f\n", rssMiB());
        for (int years : {1, 5, 10}) {
            double before = -1;
            const double command = rssMiB();
            const QString pdf = dir.filePath(QStringLiteral("memory.pdf"));
            const Figure f = toPdf(host, firstOf(years), LastDay, pdf, &before);
            std::printf("command%d=%.1f\nbefore%d=%.1f\nafter%d=%.1f\nheap%d=%.1f\nbytes%d=%.1f\nms%d=%.1f\n", years,
                        command, years, before, years, rssMiB(), years, double(bench::heapKb()) / 1024, years,
                        double(QFileInfo(pdf).size()) / 1048576, years, f.ms);
        }
        return 0;
    }

    // the export, each length in a process of its own, beside the shell
    for (int years : {1, 5, 10}) {
        std::vector<double> ms, gaps, shell;
        for (int i = 0; i < 3; ++i) {
            const QByteArray out = childRun(QStringLiteral("export%1").arg(years));
            ms.push_back(childValue(out, "ms="));
            gaps.push_back(childValue(out, "gap="));
            shell.push_back(shellRead(DbPath, years));
        }
        const QByteArray what = QByteArray::number(years) + (years == 1 ? " year's export to a .qx7 file" : " years' export to a .qx7 file");
        line(what.constData(), median(ms), "sqlite3 shell, the same rows", median(shell));
        const QByteArray gap = QByteArray::number(years) + (years == 1 ? " year's export, longest stretch without events" : " years' export, longest stretch without events");
        line(gap.constData(), *std::max_element(gaps.begin(), gaps.end()), "sqlite3 shell, the same rows", median(shell));
    }
    // ten years in one report, each figure in a process of its own
    std::vector<double> reads;
    for (int i = 0; i < 3; ++i)
        reads.push_back(readPeriod(dm, FirstDay, LastDay));
    const double read = median(reads);
    const QByteArray preview = childRun(QStringLiteral("preview10"));
    line("ten years, \"Отчёт\" to the first page shown", childValue(preview, "ms="), "read of ten years", read);
    line("  longest stretch without events (aim: 500)", childValue(preview, "gap="), "read of ten years", read);
    const QByteArray pdf = childRun(QStringLiteral("pdf10"));
    line("ten years, \"Отчёт\" to the written PDF", childValue(pdf, "ms="), "read of ten years", read);
    line("  longest stretch without events (aim: 500)", childValue(pdf, "gap="), "read of ten years", read);
    const QByteArray xlsx = childRun(QStringLiteral("xlsx10"));
    line("ten years, \"Экспорт в Excel\" to the written workbook", childValue(xlsx, "ms="), "read of ten years", read);
    line("  longest stretch without events (aim: 500)", childValue(xlsx, "gap="), "read of ten years", read);
    // the room the workbook's folder held for it
    const QByteArray xlsx1 = childRun(QStringLiteral("xlsx1"));
    for (const QByteArray *out : {&xlsx1, &xlsx}) {
        const double bytes = childValue(*out, "bytes="), folder = childValue(*out, "folder="), room = childValue(*out, "room=");
        std::printf("%s workbook: %.2f MB; its folder held at most %.2f MB for it as sampled, the room it needs %.2f MB "
                    "(%.1f times the workbook)\n",
                    out == &xlsx1 ? "one year's" : "ten years'", bytes / 1e6, folder / 1e6, room / 1e6,
                    bytes > 0 ? room / bytes : 0.0);
    }
    // what a PDF leaves in memory
    const QByteArray memory = childRun(QStringLiteral("pdfmemory"));
    std::printf("PDFs one after the other: resident %.0f MiB at the start\n", childValue(memory, "start="));
    for (int years : {1, 5, 10}) {
        const QByteArray y = QByteArray::number(years);
        const auto value = [&](const char *what) { return childValue(memory, (what + y + "=").constData()); };
        std::printf("  %2d year%s PDF (%3.0f MiB): resident %4.0f MiB at \"Отчёт\", %4.0f MiB with its pages made, "
                    "%4.0f MiB after it (%+.0f MiB against \"Отчёт\"; aim: within a few), heap %4.0f MiB\n",
                    years, years == 1 ? "'s" : "s'", value("bytes"), value("command"), value("before"), value("after"),
                    value("after") - value("command"), value("heap"));
    }
    return 0;
}
