// The event diagram in the window, on a database made by the import: per line a step
// series raised exactly over the stored begin … end events (read back from the
// chart), its dashed baseline, colour and label, the list (nine objects of one code
// all there), the expanded list, a zoom redrawn for the zoomed span and "Исходный
// просмотр", the controls scaled with the width and "Исходный размер окна", the list's
// page when printing, and the picture file with the overwrite question. Forty lines
// zoomed to six scrolled by the right-button drag and the wheel, the labels following;
// "Прервать" while the lines are drawn, in the report window.
#include "service/link/SeriesColors.h"
#include "service/reports/Report_EvGraph.h"
#include "service/reports/forms/GraphArch.h"
#include "tests/common/SmallDisk.h"
#include "tests/reports/EvGraphFixture.h"
#include "GraphArchWatch.h" // tests/reports/forms
#include "ReportWindowFixture.h" // tests/reports/forms

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QStyle>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QValueAxis>
#include <QWheelEvent>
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

// The lines whose labels are shown, and the lines whose baseline (count − n − 0.5)
// lies within lo … hi.
QList<int> shownLabels(const TGraphArch *w)
{
    QList<int> out;
    for (const TGraphArch::TEvGraph &g : w->EvGraphs)
        if (g.Label->isVisible())
            out << g.Index;
    return out;
}
QList<int> linesWithin(int count, double lo, double hi)
{
    QList<int> out;
    for (int n = 0; n < count; ++n)
        if (count - n - 0.5 >= lo && count - n - 0.5 <= hi)
            out << n;
    return out;
}

// The plot area in the chart view's viewport.
QRectF plotInView(const TGraphArch *w)
{
    return w->Chart1View->mapFromScene(w->Chart1->mapToScene(w->Chart1->plotArea())).boundingRect();
}

// A drag with the right button over the chart: pressed at from, moved through path.
void rightDrag(TGraphArch *w, QPointF from, const QList<QPointF> &path)
{
    QWidget *vp = w->Chart1View->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, from, vp->mapToGlobal(from), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    for (const QPointF &p : path) {
        QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &move);
        from = p;
    }
    QMouseEvent release(QEvent::MouseButtonRelease, from, vp->mapToGlobal(from), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
}

// The wheel over the chart; 120 is one notch away from the user.
void wheel(TGraphArch *w, int angle)
{
    QWidget *vp = w->Chart1View->viewport();
    const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
    QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
}

QValueAxis *leftAxis(const TGraphArch *w)
{
    return qobject_cast<QValueAxis *>(w->Chart1->axes(Qt::Vertical).value(0));
}

bool near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

int bmpBits(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray h = f.read(30);
    return h.size() == 30 && h.startsWith("BM") ? int(uchar(h[28])) | int(uchar(h[29])) << 8 : -1;
}

// The list's lines of the day: code 122 for three objects, code 10 for all nine.
QStringList dayList()
{
    QStringList want{QStringLiteral(" 122.1: Сбой питания "), QStringLiteral(" 122.2: Сбой питания "),
                     QStringLiteral(" 122.3: Сбой питания ")};
    for (int k = 0; k < 9; ++k)
        want << QStringLiteral("  10.%1: Функциональный отказ ТК%2").arg(k + 1).arg(9 - k);
    return want;
}

// The day's events imported and set up for "График" of the event kind, the window's
// owner, the files a case writes and the responder that answers its dialogs.
struct DayDiagram
{
    Base b;
    const bool ready = b.ok && b.import(evFile(evSpecs()));
    TestHost host{b.dm};
    QList<StoredEv> stored;
    const QDateTime begin{EvDay, QTime(0, 0)};
    const QDateTime end{EvDay.addDays(1), QTime(0, 0)};
    QWidget owner;
    const QString pdf = b.dir.filePath(QStringLiteral("events.pdf"));
    const QString bmp = b.dir.filePath(QStringLiteral("events.bmp"));
    dlg::Responder r;
    TGraphArch *window = nullptr;   // once shown

    DayDiagram()
    {
        evSetUp(host);
        stored = storedEvents(b.dm);
        InstallGraphArch(&owner);
    }

    // Shows the diagram, acts on it while it is shown and closes it: what went amiss
    // (no events, the window not shown, a dialog unasked or unanswered), empty when
    // nothing did.
    QString show(const std::function<void(TGraphArch *)> &whileShown = {})
    {
        if (!ready)
            return QStringLiteral("the day's events were not imported");
        const bool seen = runEv(host, owner, [&](TGraphArch *w) {
            window = w;
            if (whileShown)
                whileShown(w);
        });
        QStringList amiss = r.failures();
        if (!seen)
            amiss.prepend(QStringLiteral("the diagram was not shown"));
        if (r.pending() > 0)
            amiss << QStringLiteral("%1 expected dialogs did not come").arg(r.pending());
        return amiss.join(QLatin1Char('\n'));
    }

    // The diagram shown and closed, then a time diagram with no curves in the same
    // window, as "График" of an archive kind shows it: what went amiss, as show() says.
    QString thenTimeDiagram()
    {
        const QString amiss = show();
        if (!amiss.isEmpty())
            return amiss;
        Report_::TGraphData none;
        none.Title = QStringLiteral("t");
        window->ShowData(none);
        return QString();
    }

    // Something at bmp already, as an older picture would be: three bytes.
    bool olderPicture() const
    {
        QFile old(bmp);
        if (!old.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return old.write("old") == 3;
    }
};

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
    // The window as it opens: the title, in line with the list and off the window's
    // edge, "Исходный просмотр" shown but not usable, no legend.
    void diagramTitleAndTools()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) {
            QCOMPARE(w->Capt_->text(), QStringLiteral("График событий/ошибок QX-7M № 00345678 за 04.03.2016"));
            QVERIFY(w->Capt_->isVisible());
            // the title keeps off the window's edge, its text in line with the list's
            const int captLeft = w->Capt_->geometry().left() + w->Capt_->contentsRect().left() + std::max(0, w->Capt_->indent());
            QVERIFY2(captLeft >= w->EventNameList->geometry().left() && captLeft > 0, qPrintable(QString::number(captLeft)));
            QVERIFY(w->ToolButton5->isVisible());
            QVERIFY(!w->ToolButton5->isEnabled());
            QVERIFY(!w->Chart1->legend()->isVisible());
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // A line for every code and object of the day, in the list's order: its colour,
    // width, dashed baseline and label, raised exactly over the stored events.
    void diagramLinesOverTheStoredEvents()
    {
        DayDiagram d;
        const QString amiss = d.show([&](TGraphArch *w) {
            // twelve lines: code 122 for three objects, code 10 for all nine
            QCOMPARE(w->EvGraphCount, 12);
            QStringList list;
            for (int i = 0; i < w->EventNameList->count(); ++i)
                list << w->EventNameList->item(i)->text();
            const QStringList want = dayList();
            QCOMPARE(list, want);
            for (int n = 0; n < 12; ++n) {
                const TGraphArch::TEvGraph &g = w->EvGraphs[size_t(n)];
                QCOMPARE(g.MainSeries->pen().color(), QColor::fromRgb(SeriesColors::ColorOf(n % 15)));
                QCOMPARE(g.MainSeries->pen().width(), 2);
                QCOMPARE(g.Baseline->pen().style(), Qt::DashLine);
                QCOMPARE(g.Label->text(), want[n].section(QLatin1Char(':'), 0, 0));
            }
            checkLines(w, d.stored, d.begin, d.end);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // The list in two columns of whole texts, already at its first drawing.
    void diagramListInTwoColumnsOfWholeTexts()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) {
            const int inside = w->EventNameList->contentsRect().width();
            QVERIFY2(w->EventNameList->gridSize().width() * 2 <= inside &&
                         w->EventNameList->gridSize().width() * 2 >= inside - 3,
                     qPrintable(QStringLiteral("grid %1 in %2").arg(w->EventNameList->gridSize().width()).arg(inside)));
            for (const QString &t : dayList())
                QVERIFY2(w->EventNameList->fontMetrics().horizontalAdvance(t) < w->EventNameList->gridSize().width(),
                         qPrintable(t));
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // The labels once the chart settled: at the left, the top line's shown.
    void diagramLabelsAtTheLeftOnceSettled()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) {
            QTRY_VERIFY(w->LabelsReady);
            QTRY_VERIFY(w->EvGraphs[0].Label->isVisible());
            QCOMPARE(w->EvGraphs[0].Label->x(), 0);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // A double click on a line expands the list over the chart, another one puts it back.
    void diagramDoubleClickExpandsTheList()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) {
            const auto dblClickLine = [&](int row) {
                QListWidget *list = w->EventNameList;
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
            };
            dblClickLine(0);
            QVERIFY(w->ListExpanded);
            QCOMPARE(w->EventNameList->geometry(), QRect(230, 47, 470, 12 * 15));
            dblClickLine(11);
            QVERIFY(!w->ListExpanded);
            QCOMPARE(w->EventNameList->width(), 697);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // A zoom to the first hours redraws the lines over the zoomed span; "Исходный
    // просмотр" the whole day again.
    void diagramZoomRedrawsTheZoomedSpan()
    {
        DayDiagram d;
        const QString amiss = d.show([&](TGraphArch *w) {
            const QRectF plot = w->Chart1->plotArea();
            w->Chart1->zoomIn(QRectF(plot.left(), plot.top(), plot.width() / 4, plot.height()));
            QTRY_VERIFY(w->ToolButton5->isEnabled());
            auto *x = qobject_cast<QDateTimeAxis *>(w->Chart1->axes(Qt::Horizontal).value(0));
            QVERIFY(x);
            QVERIFY(x->max() < d.begin.addSecs(7 * 3600));
            checkLines(w, d.stored, x->min(), x->max());
            w->ToolButton5Click();
            QVERIFY(!w->ToolButton5->isEnabled());
            QCOMPARE(x->min(), d.begin);
            QCOMPARE(x->max(), d.end);
            checkLines(w, d.stored, d.begin, d.end);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // Twice as wide: the fonts and the label column follow; "Исходный размер окна"
    // gives the first size back.
    void diagramControlsScaleWithTheWidth()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) {
            QTRY_VERIFY(w->LabelsReady);
            const int w0 = w->width();
            const qreal f0 = w->EventNameList->font().pointSizeF();
            w->resize(2 * w0, w->height());
            QTRY_COMPARE(w->width(), 2 * w0);
            QVERIFY(qAbs(w->EventNameList->font().pointSizeF() - 2 * f0) < 0.01);
            QTRY_COMPARE(w->EvGraphs[0].Label->x(), 16);
            w->ToolButton3Click();
            QTRY_COMPARE(w->width(), w0);
            QVERIFY(qAbs(w->EventNameList->font().pointSizeF() - f0) < 0.01);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // Printing: the picture, then the whole list on a second page; what is printed as
    // text stays text.
    void diagramPrintsTheListOnASecondPage()
    {
        DayDiagram d;
        const QString amiss = d.show([&](TGraphArch *w) {
            d.r.expect(QString(), dlg::IDOK, d.pdf);
            w->PrintGraph();
            QVERIFY(w->EventNameList->isVisible());
            QVERIFY(!w->ListExpanded);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        const QString pages = toolOutput(QStringLiteral("pdfinfo"), {d.pdf});
        QVERIFY2(pages.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))), qPrintable(pages));
        // the printed texts are texts: the caption, the time axis, the lines' labels
        // and the list of the second page
        const QString text = toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), d.pdf,
                                                                      QStringLiteral("-")});
        for (const QString &t : {QStringLiteral("График событий/ошибок QX-7M № 00345678 за 04.03.2016"),
                                 QStringLiteral("04.03.2016 / 00:00:00"), QStringLiteral("04.03.2016 / 12:00:00"),
                                 QStringLiteral("05.03.2016 / 00:00:00"), QStringLiteral("122.3"),
                                 QStringLiteral("10.9: Функциональный отказ ТК1")})
            QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" in ") + text));
    }

    // The picture file: the window with the list below it, 24 bits, the list 13.5
    // pixels a line or as high as its rows where they are taller, its lines drawn as
    // the expanded list shows them, every one whole.
    void diagramPictureHasTheListBelow()
    {
        DayDiagram d;
        const QString amiss = d.show([&](TGraphArch *w) {
            d.r.expect(QString(), dlg::IDOK, d.bmp);
            w->ToolButton2Click();
            QImage img(d.bmp);
            QCOMPARE(bmpBits(d.bmp), 24);
            QCOMPARE(img.width(), w->width());
            const int rowsHigh = 12 * w->EventNameList->sizeHintForRow(0) + 2 * w->EventNameList->frameWidth();
            QCOMPARE(img.height(), w->height() + std::max(int(std::nearbyint(12 * 13.5)), rowsHigh));
            QVERIFY(w->EventNameList->isVisible());
            w->EventNameListDblClick();
            const QImage expanded = w->EventNameList->grab().toImage().convertToFormat(QImage::Format_RGB32);
            w->EventNameListDblClick();
            const QImage saved = img.copy(0, w->height(), expanded.width(), rowsHigh - 1).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(saved, expanded.copy(0, 0, expanded.width(), rowsHigh - 1));
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // Saving over an older picture: "Да" keeps it and asks for a name again, "Нет"
    // writes.
    void diagramPictureOverAnOlderOneAsksFirst()
    {
        DayDiagram d;
        const QString amiss = d.show([&](TGraphArch *w) {
            QVERIFY(d.olderPicture());
            d.r.expect(QString(), dlg::IDOK, d.bmp);
            d.r.expect(QStringLiteral("уже есть. Оставить записанное ранее?"), dlg::IDYES);
            d.r.expect(QString(), dlg::IDCANCEL);
            w->ToolButton2Click();
            QCOMPARE(QFileInfo(d.bmp).size(), 3);
            d.r.expect(QString(), dlg::IDOK, d.bmp);
            d.r.expect(QStringLiteral("Файл ") + d.bmp + QStringLiteral(" уже есть. Оставить записанное ранее?"), dlg::IDNO);
            w->ToolButton2Click();
            QCOMPARE(bmpBits(d.bmp), 24);
        });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
    }

    // Closing the window drops its lines and gives the report its buttons back.
    void diagramClosingDropsTheLines()
    {
        DayDiagram d;
        const QString amiss = d.show([](TGraphArch *w) { QCOMPARE(w->EvGraphCount, 12); });
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        QVERIFY(d.window);
        QCOMPARE(d.window->EvGraphCount, 0);
        QVERIFY(d.window->Chart1->series().isEmpty());
        QVERIFY(!d.host.busy);
        QVERIFY(d.host.enabled);
    }

    // After the event diagram, the time diagram's picture is the window alone.
    void timeDiagramPictureIsTheWindowAlone()
    {
        DayDiagram d;
        const QString amiss = d.thenTimeDiagram();
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        QVERIFY(!d.window->EventNameList->isVisible());
        QVERIFY(d.olderPicture());
        dlg::Responder s;
        s.expect(QString(), dlg::IDOK, d.bmp);
        s.expect(QStringLiteral("уже есть"), dlg::IDNO);
        d.window->ToolButton2Click();
        QVERIFY2(s.failures().isEmpty(), qPrintable(s.failures().join(QLatin1Char('\n'))));
        QCOMPARE(QImage(d.bmp).height(), d.window->height());
        QCOMPARE(bmpBits(d.bmp), 24);
    }

    // A disk with no room for the picture: the cause is named, the older picture stays.
    void pictureOnAFullDiskKeepsTheOlderOne()
    {
        DayDiagram d;
        const QString amiss = d.thenTimeDiagram();
        QVERIFY2(amiss.isEmpty(), qPrintable(amiss));
        dlg::Responder s;
        s.expect(QString(), dlg::IDOK, d.bmp);
        d.window->ToolButton2Click();
        QCOMPARE(bmpBits(d.bmp), 24);
        SmallDisk disk(4 * int(QFileInfo(d.bmp).size() / 1024) + 64);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        const QString full = disk.filePath(QStringLiteral("events.bmp"));
        QVERIFY(QFile::copy(d.bmp, full));
        const qint64 size = QFileInfo(full).size();
        QVERIFY(disk.leaveFree(4096));
        s.expect(QString(), dlg::IDOK, full);
        s.expect(QStringLiteral("уже есть"), dlg::IDNO);
        s.expect(QStringLiteral("Не удалось записать файл ") + full + QStringLiteral("\nНет свободного места на устройстве"));
        d.window->ToolButton2Click();
        QVERIFY2(s.failures().isEmpty(), qPrintable(s.failures().join(QLatin1Char('\n'))));
        QCOMPARE(QFileInfo(full).size(), size);
        QCOMPARE(bmpBits(full), 24);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("events.bmp")});
    }

    // Drawn after a time diagram, the event diagram keeps nothing of it: no left axis,
    // no number of the curves' scale on the chart, only the lines' labels at the left.
    void afterTimeDiagram()
    {
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(evFile(evSpecs())));
        TestHost host(b.dm);
        QWidget owner;
        InstallGraphArch(&owner);
        Report_::TGraphData curves;
        curves.Title = QStringLiteral("t");
        Report_::TGraphSeries big;
        big.Title = QStringLiteral("1Q,Гкалл");
        for (int j = 0; j < 24; ++j)
            big.Points << Report_::TGraphPoint{double(j), 123456.0 + j, QStringLiteral("04.03.2016 / %1:00").arg(j + 1), 0};
        curves.Series << big;
        // the time diagram in the same window, as "График" of an archive kind shows it
        const Report_::GraphPresenter present = Report_::SetGraphPresenter({});
        Report_::SetGraphPresenter(present);
        QVERIFY(whileGraphShown(owner, [&] { present(curves); }, [](TGraphArch *) { QApplication::processEvents(); }));
        evSetUp(host);
        const bool seen = runEv(host, owner, [&](TGraphArch *g) {
            QTRY_VERIFY(g->LabelsReady);
            QCOMPARE(g->Chart1->axes().size(), 2);
            for (QAbstractAxis *a : g->Chart1->axes(Qt::Vertical))
                QVERIFY(!a->isVisible());
            QVERIFY(!g->Chart1->legend()->isVisible());
            QVERIFY(g->Chart1->title().isEmpty());
        });
        QVERIFY(seen);
    }

    // The list above the chart gives its lines the room their texts need: nine lines,
    // the transducers' ones long with their serials, are all in sight and whole at the
    // window's first size and at its smallest (wrapped where need be); the chart below
    // keeps the room of its whole time labels, and the lines' labels at its left edge
    // are whole.
    void listShowsWholeTexts()
    {
        QList<EvSpec> specs;
        const int codes[9] = {17, 120, 118, 103, 114, 13, 14, 15, 16};
        for (int i = 0; i < 9; ++i)
            specs << EvSpec{QTime(1 + i, 0), 128 + codes[i], codes[i] == 103 ? 255 : i % 8}
                  << EvSpec{QTime(1 + i, 30), codes[i], codes[i] == 103 ? 255 : i % 8};
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(evFile(specs)));
        // the transducers' serials, as the event table's first row holds them
        b.dm.Exec(QStringLiteral("UPDATE \"События345678\" SET \"ИБ1\" = 'AB123456', \"ИБ2\" = 'CD234567', \"ИБ3\" = "
                                 "'EF345678', \"ИБ4\" = 'GH456789', \"ИБ5\" = 'IJ567890', \"ИБ6\" = 'KL678901', "
                                 "\"ИБ7\" = 'MN789012', \"ИБ8\" = 'OP890123' WHERE \"Код\" = (SELECT min(\"Код\") FROM "
                                 "\"События345678\")"));
        TestHost host(b.dm);
        evSetUp(host);
        QWidget owner;
        InstallGraphArch(&owner);
        dlg::Responder r;
        // every line's text drawn whole in its cell; inSight: the cell inside the list's view
        auto check = [](TGraphArch *w, bool inSight) {
            QStringList cut;
            QTRY_VERIFY2(([&] {
                cut.clear();
                for (QGraphicsItem *item : w->Chart1->scene()->items())
                    if (auto *t = dynamic_cast<QGraphicsTextItem *>(item);
                        t && t->isVisible() && t->rotation() != 0 && t->toPlainText().endsWith(QStringLiteral("...")))
                        cut << t->toPlainText();
                return cut.isEmpty();
            }()), qPrintable(QStringLiteral("time labels cut at %1 × %2, chart %3 high, labels %4 pt: ")
                                 .arg(w->width()).arg(w->height()).arg(w->Chart1View->height())
                                 .arg(w->Chart1->axes(Qt::Horizontal).value(0)->labelsFont().pointSizeF()) + cut.join(QLatin1Char(' '))));
            QListWidget *list = w->EventNameList;
            const QFontMetrics fm(list->font());
            const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                const QRect cell = list->visualItemRect(item);
                const QRect text = fm.boundingRect(QRect(0, 0, cell.width() - margin, 100000),
                                                   list->wordWrap() ? int(Qt::TextWordWrap) : 0, item->text());
                QVERIFY2(text.width() <= cell.width() - margin && text.height() <= cell.height(),
                         qPrintable(QStringLiteral("%1 at %2 × %3: text %4 × %5 in a cell of %6 × %7")
                                        .arg(item->text()).arg(w->width()).arg(w->height()).arg(text.width())
                                        .arg(text.height()).arg(cell.width()).arg(cell.height())));
                if (inSight)
                    QVERIFY2(list->viewport()->rect().contains(cell),
                             qPrintable(QStringLiteral("%1 out of sight at %2 × %3: %4 of %5 lines shown")
                                            .arg(item->text()).arg(w->width()).arg(w->height()).arg(i)
                                            .arg(list->count())));
            }
            QTRY_VERIFY(w->EvGraphs[0].Label->isVisible());
            const QRect view = w->Chart1View->viewport()->rect();
            for (const TGraphArch::TEvGraph &g : w->EvGraphs) {
                if (!g.Label->isVisible())
                    continue;
                const int text = g.Label->fontMetrics().horizontalAdvance(g.Label->text());
                QVERIFY2(g.Label->x() >= 0 && g.Label->geometry().right() <= view.right() && g.Label->width() >= text,
                         qPrintable(QStringLiteral("label \"%1\" at %2 × %3: %4 wide at x %5, its text %6")
                                        .arg(g.Label->text()).arg(w->width()).arg(w->height()).arg(g.Label->width())
                                        .arg(g.Label->x()).arg(text)));
            }
        };
        const bool seen = runEv(host, owner, [&](TGraphArch *w) {
            QCOMPARE(w->EventNameList->count(), 9);
            QVERIFY(!w->EventNameList->findItems(QStringLiteral("преобр. (AB123456)"), Qt::MatchEndsWith).isEmpty());
            QTRY_VERIFY(w->LabelsReady);
            check(w, true);
            // the smallest size the window takes (the narrower, the less high its list)
            QTRY_VERIFY(([&] {
                w->resize(1, 1);
                return w->size() == w->minimumSize();
            }()));
            QCOMPARE(w->width(), 480);
            QTRY_VERIFY(w->EventNameList->width() < 697);
            check(w, true);
            w->ToolButton3Click();
        });
        QVERIFY(seen);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // Forty lines: zoomed to six, a drag with the right button and the wheel move the
    // left axis only (by whole lines for the wheel), kept within the lines, and the
    // labels follow; "Исходный просмотр" shows them all again. The archive curves pan
    // the same way.
    void scrollLines()
    {
        Base b;
        QVERIFY(b.ok);
        QList<EvSpec> specs;
        for (int k = 0; k < 40; ++k)
            specs << EvSpec{QTime(0, 0).addSecs(k * 600), 128 + 10, k} << EvSpec{QTime(0, 0).addSecs(k * 600 + 300), 10, k};
        QVERIFY(b.import(evFile(specs)));
        TestHost host(b.dm);
        evSetUp(host);
        QWidget owner;
        InstallGraphArch(&owner);
        TGraphArch *window = nullptr;
        const bool seen = runEv(host, owner, [&](TGraphArch *w) {
            window = w;
            QCOMPARE(w->EvGraphCount, 40);
            QValueAxis *y = leftAxis(w);
            QVERIFY(y);
            auto *x = qobject_cast<QDateTimeAxis *>(w->Chart1->axes(Qt::Horizontal).value(0));
            QVERIFY(x);
            QCOMPARE(y->min(), 0.0);
            QCOMPARE(y->max(), 40.5);
            QTRY_VERIFY(w->LabelsReady);
            QTRY_COMPARE(shownLabels(w), linesWithin(40, 0, 40.5));
            // every line shown: nothing to scroll
            wheel(w, 120);
            rightDrag(w, plotInView(w).center(), {plotInView(w).center() + QPointF(0, 80)});
            QCOMPARE(y->min(), 0.0);
            QCOMPARE(y->max(), 40.5);

            // the user's zoom on six lines of the first hours
            const QRectF plot = w->Chart1->plotArea();
            const double unit = plot.height() / 40.5;
            w->Chart1->zoomIn(QRectF(plot.left(), plot.top() + 0.25 * unit, plot.width() / 2, 6 * unit));
            QTRY_VERIFY(w->ToolButton5->isEnabled());
            QVERIFY2(near(y->min(), 34.25) && near(y->max(), 40.25), qPrintable(QStringLiteral("%1 … %2").arg(y->min()).arg(y->max())));
            QTRY_COMPARE(shownLabels(w), linesWithin(40, 34.25, 40.25));
            QCOMPARE(shownLabels(w), (QList<int>{0, 1, 2, 3, 4, 5}));
            const QDateTime x0 = x->min(), x1 = x->max();

            // dragged up by ten lines, a line at a time: the lines below come in
            const QRectF view = plotInView(w);
            const double pitch = w->Chart1->plotArea().height() / 6;   // one line of the zoomed view
            QList<QPointF> path;
            for (int k = 1; k <= 10; ++k)
                path << view.center() - QPointF(0, k * pitch);
            rightDrag(w, view.center(), path);
            QVERIFY2(near(y->min(), 24.25) && near(y->max(), 30.25), qPrintable(QStringLiteral("%1 … %2").arg(y->min()).arg(y->max())));
            QCOMPARE(shownLabels(w), (QList<int>{10, 11, 12, 13, 14, 15}));
            // vertical only, and the release is no zoom out
            QCOMPARE(x->min(), x0);
            QCOMPARE(x->max(), x1);
            QVERIFY(w->EvGraphs[12].Label->y() > w->EvGraphs[11].Label->y());
            QVERIFY(view.contains(QPointF(view.center().x(), w->EvGraphs[10].Label->y())));

            // the wheel: a notch is one line up; half a notch waits for the other half
            wheel(w, 120);
            QVERIFY(near(y->min(), 25.25) && near(y->max(), 31.25));
            QCOMPARE(shownLabels(w), (QList<int>{9, 10, 11, 12, 13, 14}));
            wheel(w, 60);
            QVERIFY(near(y->min(), 25.25));
            wheel(w, 60);
            QVERIFY(near(y->min(), 26.25) && near(y->max(), 32.25));
            QCOMPARE(shownLabels(w), (QList<int>{8, 9, 10, 11, 12, 13}));

            // kept within the lines at both ends
            wheel(w, 20 * 120);
            QVERIFY(near(y->min(), 34.5) && near(y->max(), 40.5));
            rightDrag(w, view.center(), {view.center() - QPointF(0, 100 * pitch)});
            QVERIFY(near(y->min(), 0) && near(y->max(), 6));
            QCOMPARE(shownLabels(w), linesWithin(40, 0, 6));
            QCOMPARE(shownLabels(w), (QList<int>{34, 35, 36, 37, 38, 39}));
            QCOMPARE(x->min(), x0);

            // back to the whole diagram
            w->ToolButton5Click();
            QCOMPARE(y->min(), 0.0);
            QCOMPARE(y->max(), 40.5);
            QTRY_COMPARE(shownLabels(w), linesWithin(40, 0, 40.5));
        });
        QVERIFY(seen);

        // the archive curves: zoomed, the wheel moves a tenth of the view, kept within
        QVERIFY(window);
        Report_::TGraphData data;
        data.Title = QStringLiteral("t");
        Report_::TGraphSeries s;
        s.Title = QStringLiteral("1Q");
        for (int j = 0; j <= 10; ++j)
            s.Points << Report_::TGraphPoint{double(j), double(j * 10), QString(), s.Color};
        data.Series << s;
        window->ShowData(data);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        QValueAxis *y = leftAxis(window);
        QVERIFY(y);
        const double lo = y->min(), hi = y->max();
        const QRectF plot = window->Chart1->plotArea();
        window->Chart1->zoomIn(QRectF(plot.left(), plot.top() + plot.height() / 2, plot.width(), plot.height() / 4));
        const double span = y->max() - y->min(), from = y->min();
        QVERIFY(span < (hi - lo) / 3);
        wheel(window, 120);
        QVERIFY(near(y->min(), from + span / 10));
        QVERIFY(near(y->max() - y->min(), span));
        rightDrag(window, plotInView(window).center(), {plotInView(window).center() + QPointF(0, 100 * plot.height())});
        QVERIFY(near(y->max(), hi));
        window->hide();
    }

    // "Прервать" of the report window while the lines are drawn: the diagram is not
    // shown, no line of it stays, the report window is usable again, and the next
    // "График" draws every line whole.
    void abortWhileDrawing()
    {
        Base b;
        Window win(b);
        QVERIFY(win.ok);
        TReport *w = win.w;
        win.open(evFile(evSpecs()));
        w->Events_->click();
        w->HBeg->setDate(EvDay);
        w->HEnd->setDate(EvDay);
        auto graph = [&](const std::function<void(TGraphArch *)> &whileShown) {
            dlg::Responder r;
            const bool seen = whileGraphShown(*w, [&] { w->Button7->click(); }, whileShown);
            if (!r.failures().isEmpty())
                qWarning() << r.failures();
            return seen && r.failures().isEmpty();
        };
        auto whole = [](TGraphArch *g) {
            QCOMPARE(g->EvGraphCount, 12);
            QCOMPARE(g->Chart1->series().size(), 24);
            QCOMPARE(g->EventNameList->count(), 12);
            for (const TGraphArch::TEvGraph &l : g->EvGraphs) {
                QCOMPARE(l.Baseline->count(), Report_::EvSlots);
                QVERIFY(l.MainSeries->count() >= Report_::EvSlots);
            }
            QVERIFY(!g->WaitUpdate_->isVisible());
        };
        // the first "График" makes the window
        QVERIFY(graph(whole));
        auto *g = w->findChild<TGraphArch *>(QStringLiteral("GraphArch"));
        QVERIFY(g);

        // pressed once the second line is drawn
        bool pressed = false, panelShown = false, waitShown = false;
        int drawnLines = 0;
        const QMetaObject::Connection hook = QObject::connect(g->ProgressBar1, &QProgressBar::valueChanged, [&](int v) {
            if (pressed || v <= 0)
                return;
            pressed = true;
            panelShown = w->WCreate->isVisible() && w->Button11->isVisible() && w->Button11->isEnabled();
            waitShown = !g->WaitUpdate_->isHidden();
            for (const TGraphArch::TEvGraph &l : g->EvGraphs)
                drawnLines += l.Baseline->count() > 0 ? 1 : 0;
            w->Button11->click();
        });
        dlg::Responder r;
        const bool seen = whileGraphShown(*w, [&] { w->Button7->click(); }, {});
        QObject::disconnect(hook);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 0);
        QVERIFY(pressed);
        QVERIFY(panelShown);
        QVERIFY(waitShown);
        QCOMPARE(drawnLines, 2);
        QVERIFY(!seen);
        QVERIFY(!g->isVisible());
        QCOMPARE(g->EvGraphCount, 0);
        QVERIFY(g->EvGraphs.empty());
        QVERIFY(g->Chart1->series().isEmpty());
        QCOMPARE(g->EventNameList->count(), 0);
        QVERIFY(g->Chart1View->viewport()->findChildren<QLabel *>().isEmpty());
        QVERIFY(g->WaitUpdate_->isHidden());
        QCOMPARE(g->ProgressBar1->value(), 0);
        QVERIFY(!w->Busy());
        QVERIFY(!w->WCreate->isVisible());
        for (QWidget *c : std::initializer_list<QWidget *>{w->Events_, w->Button9, w->Button6, w->Button7})
            QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(w->StatusPanel0->text().isEmpty());

        QVERIFY(graph(whole));
    }
};

QTEST_MAIN(TestGraphArchEvents)
#include "test_graph_arch_events.moc"
