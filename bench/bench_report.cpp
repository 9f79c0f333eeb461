// What the user of the report window waits for, on a database of twenty meters with
// five years of hourly rows a heat system, shaped as a meter's import leaves them
// (error codes, gap rows, hours never recorded, " ---- " cells), every column chosen
// (offscreen, the dialog layer installed):
//  - "Отчёт" to the first page shown in the preview, a month and a year of hours;
//  - "Отчёт" to the written PDF file, a month and a year;
//  - the Excel export of a year to the written workbook;
//  - the first report of the session against the next ones;
//  - five years in one report: to its first page in sight, with the longest stretch
//    without a repaint of a window that asks for one every 10 ms until then, the
//    resident memory before, its peak and what stays after the preview closed
//    (/proc/self/status); in pairs beside the reference (--pairs, 3), and with
//    "--against PROGRAM" beside another build's first page, the two in turn;
//  - five years to a PDF file through the print set-up dialog: from its "ОК" to the
//    first repaint of a window that asks to be repainted every 10 ms, the longest
//    stretch without one while the file is written, and to the written file;
//  - five years' Excel workbook: its wall and CPU time (every thread), its peak memory
//    and what stays after the "saved" moment (the file handed to the desktop); with
//    "--against PROGRAM" (another build's bench_report) the same figures of that
//    build's workbook, the two run in turn on the same database, pair by pair.
// Each figure stands beside a reference measured in the same run, with the ratio:
// the plain read of the period's rows (what the data costs), a PDF of as many pages,
// texts and lines drawn straight onto a QPdfWriter (whole, and one page of it), and
// libxlsxwriter writing as many cells (in its constant memory mode, and holding them
// all). At the end a check that the running values the readings come from equal a
// walk from the table's first row, bit for bit.
// Under valgrind --tool=callgrind --instr-atstart=no only what the user waits for in
// the five-year figures (from "Отчёт" or "Экспорт в Excel") is counted.
#include "common/forms/Dialogs.h"
#include "service/config/Conf_Model.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Excel.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/Report_Totals.h"

#include "ProcMemory.h" // bench

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <xlsxwriter.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_START() CALLGRIND_START_INSTRUMENTATION
#define BENCH_COUNT_STOP() CALLGRIND_STOP_INSTRUMENTATION
#else
#define BENCH_COUNT_START() (void)0
#define BENCH_COUNT_STOP() (void)0
#endif

namespace {

const QString Table = QStringLiteral("1Часовая345678");
const QString PreviewTitle = QStringLiteral("Предварительный просмотр");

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

using bench::resetPeak;
using bench::statusMiB;
double rssMiB() { return statusMiB("VmRSS:"); }
double peakMiB() { return statusMiB("VmHWM:"); }

// CPU time of the process, every thread, in ms.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

const QDate FirstDay(2012, 1, 1), LastDay(2016, 12, 31);

// Five years of hourly rows as a meter's import leaves them: integrating values that
// vary, every 50th hour an error code, a day in 61 with a gap of four hours written
// as gap rows (" ---- " in every value, the time counters included), a day in 97
// whose hours 10 to 13 the meter never recorded (the codes jump), and a " ---- " in
// one column here and there. Heat systems 1 to 4 of the meter reported on, heat
// system 1 of nineteen more meters (copies), so the database holds twenty meters.
int fillTables(TDM_ &dm)
{
    QStringList cols{QStringLiteral("Код"), QStringLiteral("Дата"), QStringLiteral("Время")};
    for (int c = 0; c < Report_::RowColumnCount; ++c)
        cols << Report_::RowColumnName(c);
    QStringList defs;
    for (const QString &c : cols)
        defs << dm.Quote(c) + (c == u"Код"    ? QStringLiteral(" INTEGER")
                               : c == u"Дата" ? QStringLiteral(" DATETIME")
                                              : QStringLiteral(" TEXT(255)"));
    dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(dm.Quote(Table), defs.join(QLatin1Char(','))));
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    dm.Begin();
    TSqlStatement ins(dm, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(dm.Quote(Table), marks.join(QLatin1Char(','))));
    int code = 0, rows = 0;
    for (QDate d = FirstDay; d <= LastDay; d = d.addDays(1)) {
        const int day = int(FirstDay.daysTo(d));
        for (int h = 1; h <= 24; ++h) {
            ++code;
            if (day % 97 == 5 && h >= 10 && h <= 13)
                continue;
            const bool gap = day % 61 == 7 && h >= 3 && h <= 6;
            ins.BindInt(0, code);
            ins.BindDate(1, d);
            ins.BindString(2, QStringLiteral("%1:00").arg(h));
            for (int c = 0; c < Report_::RowColumnCount; ++c) {
                QString v;
                if (c == Report_::rcErrors)
                    v = code % 50 == 0 ? QStringLiteral("E%1 ").arg(code % 7 + 1) : QString();
                else if (gap || (c != Report_::rcTp && (code + c) % 613 == 0))
                    v = Report_::NoValue;
                else if (c == Report_::rcTp)
                    v = code % 50 == 0 ? QStringLiteral("0.5") : QStringLiteral("1");
                else if (c >= Report_::rcTu)
                    v = code % 50 == 0 && c == Report_::rcTe ? QStringLiteral("0.5") : QStringLiteral("0");
                else
                    v = QString::number(0.01 * ((code + 7 * c) % 97) + 0.5 + 0.1 * c, 'f', 6);
                ins.BindString(3 + c, v);
            }
            ins.Exec();
            ++rows;
        }
    }
    for (int k = 2; k <= 4; ++k)
        dm.Exec(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2")
                    .arg(dm.Quote(QString::number(k) + QStringLiteral("Часовая345678")), dm.Quote(Table)));
    for (int m = 0; m < 19; ++m)
        dm.Exec(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2")
                    .arg(dm.Quote(QStringLiteral("1Часовая%1").arg(345600 + m)), dm.Quote(Table)));
    dm.Commit();
    return rows;
}

// ---- references ----

// One query over the period, every value read as text.
double readPeriod(TDM_ &dm, const QDate &a, const QDate &b)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT * FROM %1 WHERE %2 >= ? AND %2 <= ? ORDER BY %3")
                              .arg(dm.Quote(Table), dm.Quote(QStringLiteral("Дата")), dm.Quote(QStringLiteral("Код"))),
                          {a, b});
    qint64 chars = 0;
    const int n = q.record().count();
    while (q.next())
        for (int i = 0; i < n; ++i)
            chars += q.value(i).toString().size();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (chars == 0)
        std::printf("no rows read\n");
    return ms;
}

struct PageCounts
{
    int pages = 0;
    qint64 texts = 0, lines = 0;
};

PageCounts countsOf(const Rave::TRaveReport &report)
{
    PageCounts c;
    for (const Rave::TRavePage *p : report.PrintOrder()) {
        ++c.pages;
        const int texts = p->TextCount();
        c.texts += texts;
        c.lines += p->ComponentCount() - texts;
    }
    return c;
}

// As many pages, texts and lines drawn straight onto a PDF in memory.
double plainPdf(const PageCounts &c, bool landscape)
{
    QElapsedTimer t;
    t.start();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF()));
    QPainter p(&writer);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPointSizeF(8);
    p.setFont(f);
    const qint64 texts = c.texts / std::max(1, c.pages), lines = c.lines / std::max(1, c.pages);
    for (int page = 0; page < c.pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (qint64 i = 0; i < texts; ++i)
            p.drawText(QPointF(double(i % 20) * 600 + 700, double(i / 20) * 180 + 600),
                       QString::number(0.5 + double(i) * 0.001, 'f', 6));
        for (qint64 i = 0; i < lines; ++i) {
            const double x = double(i % 20) * 600 + 700, y = double(i / 20) * 180 + 600;
            p.drawLine(QPointF(x, y), QPointF(x, y + 180));
        }
    }
    p.end();
    return double(t.nsecsElapsed()) / 1e6;
}

// As many cells written by libxlsxwriter, numbers and texts in turn, with one format;
// row by row in its constant memory mode, or held until the end.
double plainXlsx(qint64 cells, const QString &file, bool constantMemory = false)
{
    QElapsedTimer t;
    t.start();
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(book, nullptr);
    lxw_format *f = workbook_add_format(book);
    format_set_border(f, LXW_BORDER_MEDIUM);
    for (qint64 i = 0; i < cells; ++i) {
        const lxw_row_t r = lxw_row_t(i / 25);
        const lxw_col_t c = lxw_col_t(i % 25);
        if (i % 2)
            worksheet_write_number(ws, r, c, 0.5 + double(i % 977) * 0.001, f);
        else
            worksheet_write_string(ws, r, c, QByteArray::number(i % 97).constData(), f);
    }
    workbook_close(book);
    return double(t.nsecsElapsed()) / 1e6;
}

// ---- what the user waits for ----

// Catches the preview: the time its first page is painted, then closes it.
class PreviewWatch : public QObject
{
public:
    QElapsedTimer clock;
    double shownMs = -1;

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (shownMs >= 0 || e->type() != QEvent::Paint || !o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        auto *d = qobject_cast<QDialog *>(w->window());
        if (!d || d->windowTitle() != PreviewTitle || !isPage(w))
            return false;
        shownMs = double(clock.nsecsElapsed()) / 1e6;
        // once this page is painted
        QTimer::singleShot(0, d, &QDialog::reject);
        return false;
    }

private:
    static bool isPage(QWidget *w)
    {
        if (w->objectName().startsWith(QLatin1String("PreviewPage")))
            return true;
        // Qt's own preview: its view's viewport holds the pages
        auto *view = qobject_cast<QGraphicsView *>(w->parentWidget());
        return view && w == view->viewport() && qobject_cast<QPrintPreviewWidget *>(view->parentWidget());
    }
};

void choose(Host &host, const QDate &a, const QDate &b)
{
    host.settings.Kind = Report_::TReportKind::Hourly;
    host.settings.PeriodBeg = a;
    host.settings.PeriodEnd = b;
}

struct Run
{
    double ms = 0;
    int pages = 0;
    PageCounts counts;   // of a PDF's pages, counted before they are written
};

Run toPreview(Host &host, const QDate &a, const QDate &b)
{
    choose(host, a, b);
    host.system.DefaultDest = dlg::pdPreview;
    PreviewWatch watch;
    qApp->installEventFilter(&watch);
    watch.clock.start();
    Report_::MakeReport(host);
    qApp->removeEventFilter(&watch);
    Run r;
    r.ms = watch.shownMs;
    r.pages = Report_::RavePageTable.PageCount;
    return r;
}

Run toPdf(Host &host, const QDate &a, const QDate &b, const QString &file)
{
    choose(host, a, b);
    QFile::remove(file);
    host.system.DefaultDest = dlg::pdFile;
    host.system.OutputFileName = file;
    Run r;
    // once written the report goes with its pages
    host.system.OnBeforePrint = [&] { r.counts = countsOf(*host.project.ActiveReport()); };
    QElapsedTimer t;
    t.start();
    Report_::MakeReport(host);
    host.system.OnBeforePrint = nullptr;
    r.ms = double(t.nsecsElapsed()) / 1e6;
    r.pages = Report_::RavePageTable.PageCount;
    if (!QFileInfo::exists(file))
        r.ms = -1;
    return r;
}

// A window that asks to be repainted every 10 ms (the report window's busy panel does
// every 50): the moments of its paint events from the start of the clock on.
class AliveWindow : public QWidget
{
public:
    AliveWindow()
    {
        resize(240, 80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
        m_timer.start(10);
        show();
    }
    void Start()
    {
        paints.clear();
        clock.start();
    }
    // The longest stretch without a repaint from Start to now (ms); the first repaint
    // in firstMs.
    double LongestGap(double *firstMs = nullptr) const
    {
        const double end = double(clock.nsecsElapsed()) / 1e6;
        double last = 0, gap = 0;
        if (firstMs)
            *firstMs = paints.empty() ? -1 : paints.front();
        for (double t : paints) {
            gap = std::max(gap, t - last);
            last = t;
        }
        return std::max(gap, end - last);
    }
    QElapsedTimer clock;
    std::vector<double> paints;   // ms from Start

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (clock.isValid())
            paints.push_back(double(clock.nsecsElapsed()) / 1e6);
    }

private:
    QTimer m_timer;
};

struct PdfRun
{
    double firstRepaintMs = -1;   // from "ОК"
    double longestGapMs = -1;     // without a repaint until the file was written
    double ms = -1;               // from "ОК" to the written file
    int pages = 0;
    PageCounts counts;            // counted before the pages are written
};

// "Отчёт" with the print set-up dialog, its "ОК" pressed on the file it proposes.
PdfRun toPdfFromSetup(Host &host, const QDate &a, const QDate &b, const QString &file)
{
    choose(host, a, b);
    QFile::remove(file);
    host.system.AllowSetup = true;
    host.system.DefaultDest = dlg::pdFile;
    host.system.OutputFileName = file;
    AliveWindow window;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String(dlg::printsetup::Dialog))
                if (auto *ok = w->findChild<QAbstractButton *>(QLatin1String(dlg::printsetup::OkButton))) {
                    press.stop();
                    window.Start();
                    ok->click();
                    return;
                }
    });
    press.start(5);
    PdfRun r;
    // once written the report goes with its pages
    host.system.OnBeforePrint = [&] { r.counts = countsOf(*host.project.ActiveReport()); };
    Report_::MakeReport(host);
    host.system.OnBeforePrint = nullptr;
    r.pages = Report_::RavePageTable.PageCount;
    host.system.AllowSetup = false;
    if (!QFileInfo::exists(file) || !window.clock.isValid())
        return r;
    r.ms = double(window.clock.nsecsElapsed()) / 1e6;
    r.longestGapMs = window.LongestGap(&r.firstRepaintMs);
    return r;
}

double toExcel(Host &host, const QDate &a, const QDate &b)
{
    choose(host, a, b);
    QFile::remove(Report_::ExcelFileName);
    QElapsedTimer t;
    t.start();
    Report_::ExportExcell(host);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    return QFileInfo::exists(Report_::ExcelFileName) ? ms : -1;
}

// The session's first report: this program again (or another build's, program), in
// a process of its own, on the database already written.
QString DbPath;
QByteArray childRun(const QString &how, const QStringList &more = {}, const QString &program = QString())
{
    QProcess p;
    p.start(program.isEmpty() ? QCoreApplication::applicationFilePath() : program,
            QStringList{QStringLiteral("--db"), DbPath, QStringLiteral("--only"), how} + more);
    p.waitForFinished(600000);
    return p.readAllStandardOutput();
}
double childValue(const QByteArray &out, const char *key)
{
    for (const QByteArray &l : out.split('\n'))
        if (l.startsWith(key))
            return l.mid(qstrlen(key)).toDouble();
    return -1;
}
double firstReport(const QString &how)
{
    return childValue(childRun(how), "ms=");
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double largest(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// One figure: what the user waits for, its aim (0: none set), the reference and the ratio.
void line(const char *what, double ms, double aimMs, const char *refName, double refMs)
{
    const QByteArray aim = aimMs > 0 ? QByteArray("(aim: under ") + QByteArray::number(aimMs, 'f', 0) + " ms)" : QByteArray();
    std::printf("%-44s %9.0f ms  %-22s  %-22s %7.0f ms  ratio %6.1f\n", what, ms, aim.constData(), refName, refMs,
                refMs > 0 ? ms / refMs : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QX_7M_"));
    dlg::InstallDialogLayer();
    // the workbook is not opened: only written
    dlg::SetDocumentOpener([](const QString &) { return true; });
    const QStringList args = app.arguments();
    auto option = [&](const char *name) {
        const int i = int(args.indexOf(QLatin1String(name)));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    // "--only preview|pdf|excel" runs the year's figure alone (for a profiler);
    // "--only first" the month's preview as the session's first report, "--only
    // prepared" the same after what the report window prepares when it opens, "--only
    // five" the five years' preview with the memory around it, "--only fivepdf" the
    // five years to PDF through the set-up dialog, "--only fivexlsx" the five years'
    // workbook with the memory around it, "--only fivepairs" the five years' first
    // page beside its reference and "--only fivexlsxpairs" the five years' workbook
    // beside the plain one and the other build's (--pairs, --against), "--only
    // plainxlsx|heldxlsx --cells N" the
    // plain workbook of N cells in constant memory or held whole (the run below
    // starts itself for these, each in a fresh process on the database it wrote:
    // "--db FILE")
    const QString only = option("--only");
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    // "--db FILE" of a file not there yet: the tables are written into it and kept
    DbPath = option("--db");
    const bool child = !DbPath.isEmpty() && QFileInfo::exists(DbPath);
    if (!child) {
        if (DbPath.isEmpty())
            DbPath = dir.filePath(QStringLiteral("ArchQX.db"));
        QFile(DbPath).open(QIODevice::WriteOnly);
    }
    TDM_ dm;
    if (!dm.Open(DbPath)) {
        std::printf("cannot open %s\n", qPrintable(DbPath));
        return 1;
    }
    if (!child) {
        QElapsedTimer fill;
        fill.start();
        const int rows = fillTables(dm);
        std::printf("tables: %d hourly rows of five years a heat system, 4 heat systems of the meter and 19 more "
                    "meters, written in %lld ms\n",
                    rows, fill.elapsed());
    }

    Report_::CurrentHeatSystem = 0;
    GraphArch::Attr.FormulaText[0] = QStringLiteral("1-1 ");
    for (int i = 0; i < Conf::TParams::FlagCount; ++i)
        Conf::AvailableParams[0].flag(i) = Conf::ReportColumns[0].flag(i) = 1;
    Host host(dm);
    host.settings.Key = QStringLiteral("345678");
    host.settings.DeviceType = QStringLiteral("Теплосчётчик");
    const QDate monthA(2016, 12, 2), monthB(2016, 12, 31), yearA(2016, 1, 1), yearB(2016, 12, 31);

    // "--pairs N": the five-year figures run N times (3), each run beside its
    // reference; "--against PROGRAM": another build's bench_report, whose five-year
    // first page and workbook are made in turn with this build's, pair by pair
    const int pairs = std::max(1, option("--pairs").isEmpty() ? 3 : option("--pairs").toInt());
    const QString against = option("--against");
    // five years in one report, each in a fresh process that has made a month's
    // report first, as the report window would have, beside a read of the period here
    const auto fiveFirstPages = [&] {
        std::vector<double> ms, refs, gaps, ratios, theirMs, theirRatios;
        QByteArray out;
        for (int i = 0; i < pairs; ++i) {
            refs.push_back(readPeriod(dm, FirstDay, LastDay));
            // with another build, each build first in every other pair
            for (int k = 0; k < 2; ++k) {
                const bool mine = (i + k) % 2 == 0;
                if (mine) {
                    out = childRun(QStringLiteral("five"));
                    ms.push_back(childValue(out, "ms="));
                    gaps.push_back(childValue(out, "gap="));
                    ratios.push_back(ms.back() / refs.back());
                } else if (!against.isEmpty()) {
                    theirMs.push_back(childValue(childRun(QStringLiteral("five"), {}, against), "ms="));
                    theirRatios.push_back(theirMs.back() / refs.back());
                }
            }
        }
        std::printf("five years: %.0f pages; medians of %d pairs (aim: within 2.5 times the read; the pairs' ratios "
                    "%.2f to %.2f, median %.2f)\n",
                    childValue(out, "pages="), pairs, *std::min_element(ratios.begin(), ratios.end()), largest(ratios),
                    median(ratios));
        line("five years, \"Отчёт\" to the first page in sight", median(ms), 3000, "read of five years", median(refs));
        line("  longest stretch unrepainted until then", largest(gaps), 500, "read of five years", median(refs));
        if (!against.isEmpty()) {
            std::printf("the other build (%s): the pairs' ratios %.2f to %.2f, median %.2f\n", qPrintable(against),
                        *std::min_element(theirRatios.begin(), theirRatios.end()), largest(theirRatios),
                        median(theirRatios));
            line("  five years' first page, this build", median(ms), 0, "the other build's", median(theirMs));
        }
        return out;
    };
    // five years' workbook (its wall and CPU time, the medians of the pairs) beside the
    // plain workbook of as many cells (row by row) and, when given, the other build's
    QByteArray PlainCm;
    const auto fiveWorkbooks = [&] {
        std::vector<double> ms, cpu, theirMs, theirCpu;
        QByteArray out, theirs;
        for (int i = 0; i < pairs; ++i)
            // each build first in every other pair
            for (int k = 0; k < 2; ++k) {
                const bool mine = (i + k) % 2 == 0;
                if (!mine && against.isEmpty())
                    continue;
                QByteArray &o = mine ? out : theirs;
                o = childRun(QStringLiteral("fivexlsx"), {}, mine ? QString() : against);
                (mine ? ms : theirMs).push_back(childValue(o, "ms="));
                (mine ? cpu : theirCpu).push_back(childValue(o, "cpu="));
            }
        const QString cells = QString::number(qint64(childValue(out, "cells=")));
        PlainCm = childRun(QStringLiteral("plainxlsx"), {QStringLiteral("--cells"), cells});
        std::printf("five years' workbook: %s cells, %.0f bytes; medians of %d runs\n", qPrintable(cells),
                    childValue(out, "bytes="), pairs);
        line("five years, Excel export to the workbook", median(ms), 0, "plain workbook", childValue(PlainCm, "ms="));
        line("  its CPU time, every thread", median(cpu), 0, "plain workbook", childValue(PlainCm, "ms="));
        // (the longest is the read of the period's rows, before the first row is written)
        line("  longest stretch unrepainted", childValue(out, "gap="), 0, "plain workbook", childValue(PlainCm, "ms="));
        if (!against.isEmpty()) {
            std::printf("the other build (%s): workbook of %.0f bytes\n", qPrintable(against), childValue(theirs, "bytes="));
            line("  five years' workbook, this build's wall", median(ms), 0, "the other build's", median(theirMs));
            line("  five years' workbook, this build's CPU", median(cpu), 0, "the other build's", median(theirCpu));
        }
        return out;
    };
    if (only == u"fivepairs") {
        fiveFirstPages();
        return 0;
    }
    if (only == u"fivexlsxpairs") {
        fiveWorkbooks();
        return 0;
    }

    if (only == u"first" || only == u"prepared") {
        if (only == u"prepared") {
            Rave::PrepareFonts();
            dlg::PreparePreview();
        }
        std::printf("ms=%.1f\n", toPreview(host, monthA, monthB).ms);
        return 0;
    }
    if (only == u"plainxlsx" || only == u"heldxlsx") {
        const double before = rssMiB();
        resetPeak();
        const double ms = plainXlsx(option("--cells").toLongLong(), dir.filePath(QStringLiteral("plain.xlsx")),
                                    only == u"plainxlsx");
        std::printf("ms=%.1f\nbefore=%.1f\npeak=%.1f\nafter=%.1f\n", ms, before, peakMiB(), rssMiB());
        return 0;
    }
    if (only == u"five" || only == u"fivepdf" || only == u"fivexlsx") {
        // what the report window holds when it is ready: fonts and preview prepared,
        // a first report made and closed
        Rave::PrepareFonts();
        dlg::PreparePreview();
        toPreview(host, monthA, monthB);
        const double before = rssMiB();
        resetPeak();
        if (only == u"fivexlsx") {
            AliveWindow window;
            window.Start();
            const double cpu = cpuMs();
            BENCH_COUNT_START();
            const double ms = toExcel(host, FirstDay, LastDay);
            BENCH_COUNT_STOP();
            const double used = cpuMs() - cpu;
            const double gap = window.LongestGap();
            // the moment of the "saved" message: the file handed to the desktop
            const double peak = peakMiB(), after = rssMiB();
            Report_::TXlsxBook book(Report_::ExcelSheetName);
            choose(host, FirstDay, LastDay);
            host.StartProgress();
            Report_::BuildExcelSheet(host, book);
            host.StopProgress();
            std::printf("ms=%.1f\ncpu=%.1f\ngap=%.1f\ncells=%lld\nbytes=%lld\nbefore=%.1f\npeak=%.1f\nafter=%.1f\n", ms,
                        used, gap, book.CellsWritten(), QFileInfo(Report_::ExcelFileName).size(), before, peak, after);
            return 0;
        }
        if (only == u"fivepdf") {
            const PdfRun r = toPdfFromSetup(host, FirstDay, LastDay, dir.filePath(QStringLiteral("five.pdf")));
            const double peak = peakMiB(), after = rssMiB();
            const double plain = plainPdf(r.counts, Report_::ReportLandscape);
            std::printf("ms=%.1f\nfirst=%.1f\ngap=%.1f\npages=%d\nplain=%.1f\nbefore=%.1f\npeak=%.1f\nafter=%.1f\n", r.ms,
                        r.firstRepaintMs, r.longestGapMs, r.pages, plain, before, peak, after);
            return 0;
        }
        AliveWindow window;
        window.Start();
        BENCH_COUNT_START();
        const Run r = toPreview(host, FirstDay, LastDay);
        BENCH_COUNT_STOP();
        // until the first page was in sight
        double gap = 0, last = 0;
        for (double t : window.paints)
            if (t <= r.ms) {
                gap = std::max(gap, t - last);
                last = t;
            }
        gap = std::max(gap, r.ms - last);
        std::printf("ms=%.1f\ngap=%.1f\npages=%d\nbefore=%.1f\npeak=%.1f\nafter=%.1f\n", r.ms, gap, r.pages, before,
                    peakMiB(), rssMiB());
        return 0;
    }
    if (!only.isEmpty()) {
        const double ms = only == u"preview" ? toPreview(host, yearA, yearB).ms
                          : only == u"pdf"   ? toPdf(host, yearA, yearB, dir.filePath(QStringLiteral("year.pdf"))).ms
                                             : toExcel(host, yearA, yearB);
        std::printf("%s of a year: %.0f ms\n", qPrintable(only), ms);
        return 0;
    }
    // the first report of a session, in fresh processes
    std::vector<double> cold, prepared;
    for (int i = 0; i < 3; ++i) {
        cold.push_back(firstReport(QStringLiteral("first")));
        prepared.push_back(firstReport(QStringLiteral("prepared")));
    }
    // the first in this process only readies it for the figures below
    const Run warmup = toPreview(host, monthA, monthB);
    std::vector<double> next;
    for (int i = 0; i < 3; ++i)
        next.push_back(toPreview(host, monthA, monthB).ms);
    const double month = median(next);
    const Run year = toPreview(host, yearA, yearB);

    std::vector<double> monthPdfs;
    Run monthPdf;
    for (int i = 0; i < 3; ++i) {
        monthPdf = toPdf(host, monthA, monthB, dir.filePath(QStringLiteral("month.pdf")));
        monthPdfs.push_back(monthPdf.ms);
    }
    const PageCounts monthCounts = monthPdf.counts;
    const Run yearPdf = toPdf(host, yearA, yearB, dir.filePath(QStringLiteral("year.pdf")));
    const PageCounts yearCounts = yearPdf.counts;
    const double excel = toExcel(host, yearA, yearB);
    const qint64 workbookBytes = QFileInfo(Report_::ExcelFileName).size();
    qint64 cells = 0;
    {
        Report_::TXlsxBook book(Report_::ExcelSheetName);
        choose(host, yearA, yearB);
        host.StartProgress();
        Report_::BuildExcelSheet(host, book);
        host.StopProgress();
        cells = book.CellsWritten();
    }

    std::vector<double> monthData, yearData;
    for (int i = 0; i < 3; ++i) {
        monthData.push_back(readPeriod(dm, monthA, monthB));
        yearData.push_back(readPeriod(dm, yearA, yearB));
    }
    const double monthRef = median(monthData), yearRef = median(yearData);
    const double monthPdfRef = plainPdf(monthCounts, Report_::ReportLandscape);
    const double yearPdfRef = plainPdf(yearCounts, Report_::ReportLandscape);
    const double xlsxRef = plainXlsx(cells, dir.filePath(QStringLiteral("plain.xlsx")));

    std::printf("month: %d pages; year: %d pages, %lld texts, %lld lines; workbook: %lld cells, %lld bytes\n", warmup.pages,
                year.pages, yearCounts.texts, yearCounts.lines, cells, workbookBytes);
    line("month, first report of a session", median(cold), 500, "read of the month", monthRef);
    line("month, first report, the window prepared", median(prepared), 0, "read of the month", monthRef);
    line("month of hours, \"Отчёт\" to the shown preview", month, 500, "read of the month", monthRef);
    line("year of hours, \"Отчёт\" to the shown preview", year.ms, 2000, "read of the year", yearRef);
    line("month of hours, \"Отчёт\" to the written PDF", median(monthPdfs), 0, "plain PDF of the month", monthPdfRef);
    line("year of hours, \"Отчёт\" to the written PDF", yearPdf.ms, 3000, "plain PDF of the year", yearPdfRef);
    line("year of hours, Excel export to the workbook", excel, 1000, "plain workbook", xlsxRef);
    const QByteArray five = fiveFirstPages();
    std::printf("five years' preview: resident %.0f MiB before, peak %.0f MiB (aim: under 150), %.0f MiB after it "
                "closed (aim: within 50 of before)\n",
                childValue(five, "before="), childValue(five, "peak="), childValue(five, "after="));
    // five years to a PDF file: "ОК" of the set-up dialog to the first repaint, beside
    // one page of the plain PDF of as many pages, texts and lines
    const QByteArray fivePdf = childRun(QStringLiteral("fivepdf"));
    const double plainFive = childValue(fivePdf, "plain="), fivePages = childValue(fivePdf, "pages=");
    const double plainPage = fivePages > 0 ? plainFive / fivePages : 0;
    line("five years' PDF, \"ОК\" to the first repaint", childValue(fivePdf, "first="), 100, "plain PDF, one page",
         plainPage);
    line("five years' PDF, longest stretch unrepainted", childValue(fivePdf, "gap="), 100, "plain PDF, one page",
         plainPage);
    line("five years, \"ОК\" to the written PDF", childValue(fivePdf, "ms="), 0, "plain PDF, all pages", plainFive);
    std::printf("five years' PDF: %.0f pages; resident %.0f MiB before, peak %.0f MiB, %.0f MiB after\n", fivePages,
                childValue(fivePdf, "before="), childValue(fivePdf, "peak="), childValue(fivePdf, "after="));
    const QByteArray fiveXlsx = fiveWorkbooks();
    const QString fiveCells = QString::number(qint64(childValue(fiveXlsx, "cells=")));
    const QByteArray plainHeld = childRun(QStringLiteral("heldxlsx"), {QStringLiteral("--cells"), fiveCells});
    const auto memory = [](const char *what, const QByteArray &out) {
        std::printf("%-44s resident %4.0f MiB before, peak %4.0f MiB (%+4.0f), %4.0f MiB after\n", what,
                    childValue(out, "before="), childValue(out, "peak="), childValue(out, "peak=") - childValue(out, "before="),
                    childValue(out, "after="));
    };
    memory("five years' workbook (aim: peak under 150)", fiveXlsx);
    memory("plain workbook, row by row", PlainCm);
    memory("plain workbook, every cell held", plainHeld);
    std::printf("resident now %.0f MiB, peak of this process %.0f MiB\n", rssMiB(), peakMiB());
    std::printf("first report's extra cost: %.0f ms, %.0f ms once the report window has prepared the fonts and the "
                "preview\n",
                median(cold) - month, median(prepared) - month);

    // what every report reads besides its period: the whole table, for the readings
    Report_::TArchTable arch;
    std::vector<double> loads;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        arch.Load(dm, Table, false);
        loads.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("the table's running values (%d rows), read by every report: %.0f ms\n", arch.RowCount(), median(loads));
    bool same = true;
    for (int m = 0; m < 7; ++m)
        for (int i = 0; i < arch.RowCount(); i += 997)
            same = same && arch.Running(m, i) == arch.Walk(m, i);
    std::printf("running values equal a walk from the first row: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
