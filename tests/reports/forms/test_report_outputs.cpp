// The report window's long outputs as the user meets them, with the print set-up
// dialog shown: "Отчёт" to a PDF file ("Файл", then "ОК") keeps the window alive while
// the pages are written, its busy panel counting the pages, and "Прервать" stops the
// writing with the older file kept; the Excel export keeps it alive until the workbook
// is complete, and "Прервать" then drops it. The written PDF is the one the report's
// pages make.
#include "common/forms/Dialogs.h"
#include "service/link/Prot_.h"
#include "service/reports/Report_Excel.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_State.h"
#include "service/reports/forms/Report_.h"
#include "ReportWindowFixture.h" // tests/reports/forms
#include "tests/common/TimeScale.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace reptest;

namespace {

// The dialog layer as the program installs it, the boxes noted instead of shown.
struct ShownDialogs
{
    ShownDialogs()
    {
        dlg::InstallDialogLayer();
        dlg::SetPresenters([this](const dlg::BoxRequest &box) {
            boxes << box.text;
            return box.closeValue;
        }, {}, {});
    }
    ~ShownDialogs()
    {
        dlg::SetPresenters({}, {}, {});
        dlg::SetPrintPresenters({}, {}, {});
        dlg::SetPrintPresenter({});
    }
    QStringList boxes;
};

// What the window shows at one pass of its messages.
struct Moment
{
    bool panel = false;
    QString step;
    int progress = 0;
};

// Watches the window at every pass of its messages from Start on, and counts the
// paint events of its busy panel's label and bar.
class WindowWatch : public QObject
{
public:
    explicit WindowWatch(TReport *w) : m_w(w)
    {
        m_w->W_Current->installEventFilter(this);
        m_w->WProgress->installEventFilter(this);
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
            moments.push_back({m_w->WCreate->isVisible(), m_w->W_Current->text(), m_w->WProgress->value()});
            if (onMoment)
                onMoment(moments.back());
        });
    }
    void Start() { m_tick.start(); }
    void Stop() { m_tick.stop(); }

    std::vector<Moment> moments;
    int paints = 0;
    std::function<void(const Moment &)> onMoment;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && m_tick.isActive())
            ++paints;
        return false;
    }

private:
    TReport *m_w;
    QTimer m_tick;
};

// Once the print set-up dialog is up: "Файл", the file's name typed into its field,
// "ОК", each with the mouse or the keyboard; then then() runs. beforeOk, when given,
// runs while the dialog is up, before "ОК".
void answerSetup(const QString &file, std::function<void()> then, std::function<void()> beforeOk = {})
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    auto *waited = new QElapsedTimer;
    waited->start();
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        QWidget *d = QApplication::activeModalWidget();
        const bool up = d && d->objectName() == QLatin1String(dlg::printsetup::Dialog);
        if (!up && waited->elapsed() < qxt::scaled(30000))
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (!up)
            return;
        QTest::mouseClick(d->findChild<QRadioButton *>(QLatin1String(dlg::printsetup::DestFile)), Qt::LeftButton);
        auto *edit = d->findChild<QLineEdit *>(QLatin1String(dlg::printsetup::FileEdit));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, file);
        if (beforeOk)
            beforeOk();
        QTest::mouseClick(d->findChild<QPushButton *>(QLatin1String(dlg::printsetup::OkButton)), Qt::LeftButton);
        then();
    });
    poll->start();
}

// The page numbers of the busy panel's "Страница n из N" moments, N in total.
QList<int> pagesShown(const std::vector<Moment> &moments, int *total = nullptr)
{
    static const QRegularExpression page(QStringLiteral("^Страница (\\d+) из (\\d+)$"));
    QList<int> out;
    for (const Moment &m : moments) {
        const QRegularExpressionMatch match = page.match(m.step);
        if (!match.hasMatch() || !m.panel)
            continue;
        out << match.captured(1).toInt();
        if (total)
            *total = match.captured(2).toInt();
    }
    return out;
}

// A PDF's bytes with its moment of making and its identifier left out.
QByteArray withoutStamps(QByteArray pdf)
{
    static const QRegularExpression stamps(QStringLiteral("/CreationDate \\([^)]*\\)|/ID \\[[^\\]]*\\]"));
    return QString::fromLatin1(pdf).remove(stamps).toLatin1();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The window on three months of hourly records, the hourly kind chosen (the period:
// every stored day), with the dialogs as the program shows them.
struct HoursWindow
{
    HoursWindow() : win(b), w(win.w), watch(w)
    {
        win.open(bigFile());
        QTest::mouseClick(w->HReport, Qt::LeftButton);
    }
    // "Отчёт", the set-up dialog answered with "Файл", the file's name and "ОК"; the
    // window watched from "ОК" on. false when the dialog did not come.
    bool printToFile(const QString &file, std::function<void()> beforeOk = {})
    {
        bool pressed = false;
        answerSetup(
            file,
            [&] {
                pressed = true;
                watch.Start();
            },
            std::move(beforeOk));
        QTest::mouseClick(w->Button6, Qt::LeftButton);
        watch.Stop();
        return pressed;
    }
    QStringList files() const { return QDir(b.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    Base b;
    Window win;
    TReport *w;
    ShownDialogs dialogs;
    WindowWatch watch;
};

} // namespace

class TestReportOutputs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        Prot_::Reset();
    }

    // "Отчёт" of three months of hours, "Файл" and "ОК" in the set-up dialog: while
    // the pages are written the window handles its messages and repaints, its busy
    // panel shows the page being written of all and the bar moves on; at the end the
    // panel is gone, the buttons are back and the file holds the report's pages as
    // its document writes them at once, every byte.
    void pdfWrittenWithTheWindowAlive()
    {
        HoursWindow h;
        const QString pdf = h.b.dir.filePath(QStringLiteral("report.pdf"));
        // the pages as the report's document writes them in one go, while the set-up
        // dialog is up (once written the report goes)
        const QString whole = h.b.dir.filePath(QStringLiteral("whole.pdf"));
        bool wholeWritten = false;
        QVERIFY(h.printToFile(pdf, [&] {
            const Rave::TRaveReport *report = h.w->RvProject1.ActiveReport();
            wholeWritten = report && dlg::WritePdf(report->Document(), whole);
        }));
        QVERIFY2(h.dialogs.boxes.isEmpty(), qPrintable(h.dialogs.boxes.join(QLatin1Char('\n'))));
        const int pages = Report_::RavePageTable.PageCount;
        QVERIFY(pages > 60);

        int total = 0;
        const QList<int> shown = pagesShown(h.watch.moments, &total);
        QCOMPARE(total, pages);
        // the pages counted as they went, from the first up to the last
        QVERIFY2(shown.size() >= 10, qPrintable(QString::number(shown.size())));
        QCOMPARE(shown.first(), 1);
        QCOMPARE(shown.last(), pages);
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        QVERIFY2(QSet<int>(shown.begin(), shown.end()).size() >= 5, "the count stood still");
        // the bar moves with them
        QList<int> bar;
        for (const Moment &m : h.watch.moments)
            if (m.panel && m.step.startsWith(QStringLiteral("Страница ")))
                bar << m.progress;
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        QVERIFY2(bar.first() < 10 && bar.last() > bar.first(), qPrintable(QStringLiteral("%1 … %2").arg(bar.first()).arg(bar.last())));
        // repainted while it went
        QVERIFY2(h.watch.paints >= 5, qPrintable(QString::number(h.watch.paints)));

        TReport *w = h.w;
        QVERIFY(!w->WCreate->isVisible());
        QVERIFY(!w->Busy() && w->Button6->isEnabled() && w->Button14->isEnabled());
        QVERIFY(!Report_::OperationAborted);
        QVERIFY(wholeWritten);
        // the report and its pages gone once the file is written
        QVERIFY(!w->RvProject1.ActiveReport());
        QVERIFY(Report_::RavePageTable.Pages.empty());
        const QByteArray written = contents(pdf);
        QVERIFY(written.trimmed().endsWith("%%EOF"));
        QCOMPARE(withoutStamps(written), withoutStamps(contents(whole)));
    }

    // "Прервать" while the pages are written: the writing stops there, nothing is
    // said, the file that was there stays as it was and nothing is left beside it;
    // the window is as before the command.
    void pdfStoppedByAbort()
    {
        HoursWindow h;
        TReport *w = h.w;
        const QString pdf = h.b.dir.filePath(QStringLiteral("report.pdf"));
        QVERIFY(save(pdf, "older report"));
        const QStringList before = h.files();
        // "Прервать" once the pages are being written
        int stoppedAt = 0;
        h.watch.onMoment = [&](const Moment &) {
            const QList<int> shown = pagesShown(h.watch.moments);
            if (stoppedAt == 0 && !shown.isEmpty() && shown.last() >= 2) {
                stoppedAt = shown.last();
                QTest::mouseClick(w->Button11, Qt::LeftButton);
            }
        };
        QVERIFY(h.printToFile(pdf));
        QVERIFY(stoppedAt > 0);
        QVERIFY2(h.dialogs.boxes.isEmpty(), qPrintable(h.dialogs.boxes.join(QLatin1Char('\n'))));
        QVERIFY(Report_::OperationAborted);
        // the count stopped with it
        QCOMPARE(pagesShown(h.watch.moments).last(), stoppedAt);
        QCOMPARE(contents(pdf), QByteArray("older report"));
        QCOMPARE(h.files(), before);
        QVERIFY(!w->WCreate->isVisible());
        QVERIFY(!w->Busy() && w->Button6->isEnabled() && w->Button14->isEnabled());
    }

    // "Экспорт в Excel" of three months of hours: the window handles its messages
    // while the rows are written, the busy panel showing the record's day and the bar
    // the share of the period's days written, and also while the workbook is
    // completed after the last row, until it is opened.
    void workbookWrittenWithTheWindowAlive()
    {
        HoursWindow h;
        TReport *w = h.w;
        const QDate first = w->HBeg->date();
        const int period = int(first.daysTo(w->HEnd->date())) + 1;
        const QString lastDay = w->HEnd->date().toString(QStringLiteral("dd.MM.yyyy"));
        // the passes of the messages since the last record's day was shown
        int sinceLastDay = -1, whenOpened = -1;
        QStringList days;
        // the bar as each day went by: never ahead of the days written up to it, never
        // going back
        QStringList ahead;
        int bar = 0, lastBar = 0;
        h.watch.onMoment = [&](const Moment &m) {
            static const QRegularExpression day(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
            if (m.panel && day.match(m.step).hasMatch()) {
                if (days.isEmpty() || days.last() != m.step)
                    days << m.step;
                sinceLastDay = m.step == lastDay ? 0 : -1;
                const int upTo = int(first.daysTo(QDate::fromString(m.step, QStringLiteral("dd.MM.yyyy")))) + 1;
                if (m.progress > upTo * 100 / period + 1 || m.progress < lastBar)
                    ahead << QStringLiteral("%1: %2%").arg(m.step).arg(m.progress);
                lastBar = m.progress;
                bar = std::max(bar, m.progress);
            } else if (sinceLastDay >= 0) {
                ++sinceLastDay;
            }
        };
        dlg::Responder r;
        r.expect(Report_::ExcelFileName);
        r.onShow([&](const dlg::Shown &s) {
            if (s.kind == dlg::Shown::Document)
                whenOpened = sinceLastDay;
        });
        h.watch.Start();
        QTest::mouseClick(w->Button14, Qt::LeftButton);
        h.watch.Stop();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(QFileInfo::exists(h.b.dir.filePath(Report_::ExcelFileName)));
        // the days went by in the panel, each in turn, the bar with them up to the end
        QVERIFY2(days.size() > 60, qPrintable(days.join(QLatin1Char(' '))));
        QCOMPARE(days.last(), lastDay);
        QVERIFY2(ahead.isEmpty(), qPrintable(ahead.mid(0, 10).join(QStringLiteral(", "))));
        QVERIFY2(bar > 0, "the bar stood still");
        // the window was served while the workbook was completed
        QVERIFY2(whenOpened >= 10, qPrintable(QString::number(whenOpened)));
        QVERIFY(!w->WCreate->isVisible());
        QVERIFY(!w->Busy() && w->Button14->isEnabled());
    }

    // "Прервать" while the workbook is completed after its last row: nothing is
    // written or opened, the older workbook stays, the window is as before.
    void workbookStoppedWhileCompleted()
    {
        HoursWindow h;
        TReport *w = h.w;
        const QString xlsx = h.b.dir.filePath(Report_::ExcelFileName);
        QVERIFY(save(xlsx, "older workbook"));
        const QStringList before = h.files();
        bool stopped = false;
        h.watch.onMoment = [&](const Moment &m) {
            if (!stopped && m.panel && m.step == Report_::ExcelFileName) {
                stopped = true;
                QTest::mouseClick(w->Button11, Qt::LeftButton);
            }
        };
        dlg::Responder r;
        h.watch.Start();
        QTest::mouseClick(w->Button14, Qt::LeftButton);
        h.watch.Stop();
        QVERIFY(stopped);
        QVERIFY2(r.shown().isEmpty(), qPrintable(r.shown().value(0).text));
        QVERIFY(Report_::OperationAborted);
        QCOMPARE(contents(xlsx), QByteArray("older workbook"));
        QCOMPARE(h.files(), before);
        QVERIFY(!w->WCreate->isVisible());
        QVERIFY(!w->Busy() && w->Button14->isEnabled());
    }
};

QTEST_MAIN(TestReportOutputs)
#include "test_report_outputs.moc"
