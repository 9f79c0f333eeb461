// The event diagram in the window, on a database made by the import: per line a step
// series raised exactly over the stored begin … end events (read back from the
// chart), its dashed baseline, colour and label, the list (nine objects of one code
// all there), the expanded list, a zoom redrawn for the zoomed span and "Исходный
// просмотр", the controls scaled with the width and "Исходный размер окна", the list's
// page when printing, and the picture file with the overwrite question.
#include "service/link/SeriesColors.h"
#include "service/reports/Report_EvGraph.h"
#include "service/reports/forms/GraphArch.h"
#include "tests/reports/EvGraphFixture.h"
#include "GraphArchWatch.h" // tests/reports/forms

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

using namespace reptest;

namespace {

// Active slots of (code, object) over begin … end from the stored rows: a begin
// event opens, an end event closes (from the span's start when nothing opened),
// one still open runs to the end.
Report_::TEvTimeline expectedSlots(const QList<StoredEv> &stored, int code, int object, const QDateTime &begin,
                                   const QDateTime &end)
{
    Report_::TEvTimeline t{};
    QDateTime from = begin, lastEnd = begin;
    for (int i = stored.size() - 1; i >= 0; --i) {
        const StoredEv &e = stored[i];
        if (e.code % 128 != code || e.object != object || e.at < begin || e.at > end)
            continue;
        if (e.code & 128) {
            from = e.at;
        } else {
            lastEnd = e.at;
            for (int s = evSlot(from, begin, end); s <= evSlot(e.at, begin, end); ++s)
                t[size_t(s)] = 1;
        }
    }
    if (lastEnd < from)
        for (int s = evSlot(from, begin, end); s < Report_::EvSlots; ++s)
            t[size_t(s)] = 1;
    return t;
}

// The slots a step series shows: the last point at each x is that slot's level.
QString readSlots(const QLineSeries *main, double up, const QDateTime &begin, const QDateTime &end, Report_::TEvTimeline &out)
{
    out = {};
    const QList<QPointF> pts = main->points();
    int slot = -1;
    qreal lastX = -1;
    for (const QPointF &p : pts) {
        if (p.x() != lastX) {
            ++slot;
            lastX = p.x();
            if (slot >= Report_::EvSlots)
                return QStringLiteral("more than 1024 slots");
            const QDateTime want = begin.addMSecs(qint64(double(begin.msecsTo(end)) * slot / 1024.0));
            if (qAbs(QDateTime::fromMSecsSinceEpoch(qint64(p.x())).msecsTo(want)) > 1000)
                return QStringLiteral("slot %1 at %2").arg(slot).arg(QDateTime::fromMSecsSinceEpoch(qint64(p.x())).toString());
        }
        out[size_t(slot)] = p.y() == up ? 1 : 0;
    }
    return slot == Report_::EvSlots - 1 ? QString() : QStringLiteral("%1 slots").arg(slot + 1);
}

// Runs "График" of the event kind and acts on the window while it is shown.
bool runEv(TestHost &host, QWidget &owner, const std::function<void(TGraphArch *)> &whileShown)
{
    return whileGraphShown(owner, [&] { Report_::MakeEvGraph(host); }, whileShown);
}

int bmpBits(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray h = f.read(30);
    return h.size() == 30 && h.startsWith("BM") ? int(uchar(h[28])) | int(uchar(h[29])) << 8 : -1;
}

} // namespace

class TestGraphArchEvents : public QObject
{
    Q_OBJECT

    void checkLines(TGraphArch *w, const QList<StoredEv> &stored, const QDateTime &begin, const QDateTime &end)
    {
        const QList<QAbstractSeries *> series = w->Chart1->series();
        QCOMPARE(series.size(), 2 * w->EvGraphCount);
        for (int n = 0; n < w->EvGraphCount; ++n) {
            const TGraphArch::TEvGraph &g = w->EvGraphs[size_t(n)];
            QCOMPARE(series[2 * n], g.MainSeries);
            QCOMPARE(series[2 * n + 1], g.Baseline);
            const double up = w->EvGraphCount - n, down = up - 0.5;
            Report_::TEvTimeline shown;
            const QString bad = readSlots(g.MainSeries, up, begin, end, shown);
            QVERIFY2(bad.isEmpty(), qPrintable(bad));
            for (const QPointF &p : g.MainSeries->points())
                QVERIFY(p.y() == up || p.y() == down);
            QVERIFY2(shown == expectedSlots(stored, g.Code, g.Object, begin, end),
                     qPrintable(QStringLiteral("line %1 (%2/%3) over %4").arg(n).arg(g.Code).arg(g.Object).arg(begin.toString())));
            QCOMPARE(g.Baseline->count(), Report_::EvSlots);
            for (const QPointF &p : g.Baseline->points())
                QCOMPARE(p.y(), down);
        }
    }

private Q_SLOTS:
    void diagramWindow()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(evFile(evSpecs())));
        TestHost host(b.dm);
        evSetUp(host);
        const QList<StoredEv> stored = storedEvents(b.dm);
        const QDateTime begin(EvDay, QTime(0, 0)), end(EvDay.addDays(1), QTime(0, 0));
        QWidget owner;
        InstallGraphArch(&owner);
        const QString pdf = b.dir.filePath(QStringLiteral("events.pdf"));
        const QString bmp = b.dir.filePath(QStringLiteral("events.bmp"));
        dlg::Responder r;
        TGraphArch *window = nullptr;
        const bool seen = runEv(host, owner, [&](TGraphArch *w) {
            window = w;
            QCOMPARE(w->Capt_->text(), QStringLiteral("График событий/ошибок QX-7M № 00345678 за 04.03.2016"));
            QVERIFY(w->Capt_->isVisible());
            QVERIFY(w->ToolButton5->isVisible());
            QVERIFY(!w->ToolButton5->isEnabled());
            QVERIFY(!w->Chart1->legend()->isVisible());

            // twelve lines: code 122 for three objects, code 10 for all nine
            QCOMPARE(w->EvGraphCount, 12);
            QStringList list;
            for (int i = 0; i < w->EventNameList->count(); ++i)
                list << w->EventNameList->item(i)->text();
            QStringList want{QStringLiteral(" 122.1: Сбой питания "), QStringLiteral(" 122.2: Сбой питания "),
                             QStringLiteral(" 122.3: Сбой питания ")};
            for (int k = 0; k < 9; ++k)
                want << QStringLiteral("  10.%1: Функциональный отказ ТК%2").arg(k + 1).arg(9 - k);
            QCOMPARE(list, want);
            for (int n = 0; n < 12; ++n) {
                const TGraphArch::TEvGraph &g = w->EvGraphs[size_t(n)];
                QCOMPARE(g.MainSeries->pen().color(), QColor::fromRgb(SeriesColors::ColorOf(n % 15)));
                QCOMPARE(g.MainSeries->pen().width(), 2);
                QCOMPARE(g.Baseline->pen().style(), Qt::DashLine);
                QCOMPARE(g.Label->text(), want[n].section(QLatin1Char(':'), 0, 0));
            }
            checkLines(w, stored, begin, end);

            // the labels once the chart settled: at the left, the top line's shown
            QTRY_VERIFY(w->LabelsReady);
            QTRY_VERIFY(w->EvGraphs[0].Label->isVisible());
            QCOMPARE(w->EvGraphs[0].Label->x(), 0);

            // a double click expands the list over the chart and back
            w->EventNameListDblClick();
            QVERIFY(w->ListExpanded);
            QCOMPARE(w->EventNameList->geometry(), QRect(230, 47, 470, 12 * 15));
            w->EventNameListDblClick();
            QVERIFY(!w->ListExpanded);
            QCOMPARE(w->EventNameList->width(), 697);

            // a zoom to the first hours redraws the lines over the zoomed span
            const QRectF plot = w->Chart1->plotArea();
            w->Chart1->zoomIn(QRectF(plot.left(), plot.top(), plot.width() / 4, plot.height()));
            QTRY_VERIFY(w->ToolButton5->isEnabled());
            auto *x = qobject_cast<QDateTimeAxis *>(w->Chart1->axes(Qt::Horizontal).value(0));
            QVERIFY(x);
            QVERIFY(x->max() < begin.addSecs(7 * 3600));
            checkLines(w, stored, x->min(), x->max());
            w->ToolButton5Click();
            QVERIFY(!w->ToolButton5->isEnabled());
            QCOMPARE(x->min(), begin);
            QCOMPARE(x->max(), end);
            checkLines(w, stored, begin, end);

            // twice as wide: fonts and the label column follow; back to the first size
            const int w0 = w->width();
            const qreal f0 = w->EventNameList->font().pointSizeF();
            w->resize(2 * w0, w->height());
            QTRY_COMPARE(w->width(), 2 * w0);
            QVERIFY(qAbs(w->EventNameList->font().pointSizeF() - 2 * f0) < 0.01);
            QTRY_COMPARE(w->EvGraphs[0].Label->x(), 16);
            w->ToolButton3Click();
            QTRY_COMPARE(w->width(), w0);
            QVERIFY(qAbs(w->EventNameList->font().pointSizeF() - f0) < 0.01);

            // printing: the picture, then the whole list on a second page
            r.expect(QString(), dlg::IDOK, pdf);
            w->PrintGraph();
            QVERIFY(w->EventNameList->isVisible());
            QVERIFY(!w->ListExpanded);

            // the picture file: the window with the list below it, 24 bits
            r.expect(QString(), dlg::IDOK, bmp);
            w->ToolButton2Click();
            QImage img(bmp);
            QCOMPARE(bmpBits(bmp), 24);
            QCOMPARE(img.width(), w->width());
            QCOMPARE(img.height(), w->height() + int(std::nearbyint(12 * 13.5)));
            QVERIFY(w->EventNameList->isVisible());

            // saving over it: "Да" keeps it and asks for a name again, "Нет" writes
            QFile junk(bmp);
            QVERIFY(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
            junk.write("old");
            junk.close();
            r.expect(QString(), dlg::IDOK, bmp);
            r.expect(QStringLiteral("уже есть. Оставить записанное ранее?"), dlg::IDYES);
            r.expect(QString(), dlg::IDCANCEL);
            w->ToolButton2Click();
            QCOMPARE(QFileInfo(bmp).size(), 3);
            r.expect(QString(), dlg::IDOK, bmp);
            r.expect(QStringLiteral("Файл ") + bmp + QStringLiteral(" уже есть. Оставить записанное ранее?"), dlg::IDNO);
            w->ToolButton2Click();
            QCOMPARE(bmpBits(bmp), 24);
        });
        QVERIFY(seen);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.pending(), 0);
        const QString pages = toolOutput(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(pages));
        // closing drops the lines
        QVERIFY(window);
        QCOMPARE(window->EvGraphCount, 0);
        QVERIFY(window->Chart1->series().isEmpty());
        QVERIFY(!host.busy);
        QVERIFY(host.enabled);

        // the time diagram's picture is the window alone
        GraphArch::ReportKind = 0;
        Report_::TGraphData none;
        none.Title = QStringLiteral("t");
        window->ShowData(none);
        QVERIFY(!window->EventNameList->isVisible());
        dlg::Responder s;
        s.expect(QString(), dlg::IDOK, bmp);
        s.expect(QStringLiteral("уже есть"), dlg::IDNO);
        window->ToolButton2Click();
        QVERIFY2(s.failures().isEmpty(), qPrintable(s.failures().join(QLatin1Char('\n'))));
        QCOMPARE(QImage(bmp).height(), window->height());
        QCOMPARE(bmpBits(bmp), 24);
    }
};

QTEST_MAIN(TestGraphArchEvents)
#include "test_graph_arch_events.moc"
