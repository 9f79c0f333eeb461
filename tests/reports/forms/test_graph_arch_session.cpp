// Diagrams one after another in one session of the report window, as the user makes
// them: the curves chosen in "Параметры графика", the kind and the period typed, then
// "График", each diagram printed and closed; an hourly diagram, two daily ones over
// other periods and the event diagram. Each chart shows, on screen (the label items
// the chart view draws) and in its printed PDF, only the axis texts of its own rows.
#include "service/reports/forms/GraphArch.h"
#include "tests/reports/EvGraphFixture.h"
#include "GraphArchWatch.h" // tests/reports/forms
#include "ReportWindowFixture.h" // tests/reports/forms

#include <QCheckBox>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QEventLoop>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QToolButton>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>

using namespace reptest;

namespace {

const QString Key = QStringLiteral("345678");

const QRegularExpression ValueText(QStringLiteral("^-?\\d+\\.\\d\\d$"));
// "дата / время" of an archive row, and the event diagram's time labels
const QRegularExpression RowTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} / \\d{1,2}:\\d\\d$"));
const QRegularExpression EventTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} / \\d\\d:\\d\\d:\\d\\d$"));

// Runs fn inside an event loop, as a running program handles each of the user's actions.
void asUser(const std::function<void()> &fn)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        fn();
        loop.quit();
    });
    loop.exec();
}

void click(QWidget *w)
{
    QVERIFY2(w && w->isVisible() && w->isEnabled(), qPrintable(w ? w->objectName() : QStringLiteral("no widget")));
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Types a date into a picker: a click into its day, then the keys.
void typeDate(QDateEdit *e, const QDate &d)
{
    QLineEdit *line = e->findChild<QLineEdit *>();
    QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
    QTest::keyClicks(e, d.toString(QStringLiteral("dd.MM.yyyy")));
    QCOMPARE(e->date(), d);
}

// The texts the chart view shows: visible text items of its scene inside the view.
struct AxisTexts
{
    QStringList values;   // numbers as the left axis writes them
    QStringList times;    // the turned labels of the bottom axis
};
AxisTexts shownTexts(TGraphArch *w)
{
    AxisTexts out;
    QChartView *view = w->Chart1View;
    const QRectF seen = view->mapToScene(view->viewport()->rect()).boundingRect();
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *t = dynamic_cast<QGraphicsTextItem *>(item);
        if (!t || !t->isVisible() || t->effectiveOpacity() <= 0 || !seen.intersects(t->sceneBoundingRect()))
            continue;
        const QString s = t->toPlainText();
        if (ValueText.match(s).hasMatch())
            out.values << s;
        else if (t->rotation() != 0 && !s.isEmpty())
            out.times << s;
    }
    return out;
}

// The lines of the PDF's text, blanks trimmed.
QStringList pdfLines(const QString &pdf)
{
    QStringList out;
    const QString text = toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                                  QStringLiteral("-")});
    for (const QString &l : text.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l.trimmed();
    return out;
}

// The rows of heat system 1 a time diagram of the kind shows over from … to: their
// "дата / время" and the values of Q, t1 and t2.
struct OwnRows
{
    QSet<QString> labels;
    double lo = 0, hi = 0;
};
OwnRows ownRows(TDM_ &dm, Report_::TReportKind kind, const QDate &from, const QDate &to)
{
    OwnRows r;
    const QString table = QStringLiteral("1") + (kind == Report_::TReportKind::Daily ? QStringLiteral("Суточная") : QStringLiteral("Часовая")) + Key;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT \"Дата\",\"Время\",\"Q\",\"t1\",\"t2\" FROM %1 ORDER BY \"Код\"").arg(dm.Quote(table)));
    bool first = true;
    while (q.next()) {
        const QDate d = QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
        const QString time = q.value(1).toString();
        if (d < from || d > to || time == QLatin1String("0:00"))
            continue;
        r.labels.insert(d.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" / ") + time);
        for (int c = 2; c <= 4; ++c) {
            bool ok = false;
            const double v = q.value(c).toString().toDouble(&ok);
            if (!ok)
                continue;
            r.lo = first ? v : std::min(r.lo, v);
            r.hi = first ? v : std::max(r.hi, v);
            first = false;
        }
    }
    return r;
}

// The left axis's labels as it writes them.
QStringList tickTexts(const QValueAxis *y)
{
    QStringList out;
    for (int i = 0; i < y->tickCount(); ++i)
        out << QString::asprintf("%.2f", y->min() + (y->max() - y->min()) * i / (y->tickCount() - 1));
    return out;
}

QString joined(const QStringList &l)
{
    return l.join(QStringLiteral(" | "));
}

} // namespace

class TestGraphArchSession : public QObject
{
    Q_OBJECT

    // "График" pressed in the report window, the diagram checked and printed to pdf
    // while it is shown, then closed.
    void drawAndPrint(TReport *w, const QString &pdf, const std::function<void(TGraphArch *)> &check)
    {
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK, pdf);
        bool seen = false;
        asUser([&] {
            seen = whileGraphShown(*w, [&] { click(w->Button7); }, [&](TGraphArch *g) {
                check(g);
                click(g->ToolButton1);
            });
        });
        QVERIFY(seen);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.pending(), 0);
    }

    // A time diagram of heat system 1's Q, t1 and t2 over from … to: its left axis
    // writes its own ticks, over the range of its rows, its bottom axis only its rows'
    // "дата / время", on screen and printed.
    void timeDiagram(Base &b, TReport *w, QPushButton *kind, const QDate &from, const QDate &to, const QString &pdf)
    {
        click(kind);
        typeDate(w->HBeg, from);
        typeDate(w->HEnd, to);
        const OwnRows own = ownRows(b.dm, w->Settings().Kind, from, to);
        QVERIFY(own.labels.size() >= 2);
        QStringList ticks;
        drawAndPrint(w, pdf, [&](TGraphArch *g) {
            auto *y = qobject_cast<QValueAxis *>(g->Chart1->axes(Qt::Vertical).value(0));
            QVERIFY(y);
            QVERIFY2(y->min() <= own.lo && y->max() >= own.hi,
                     qPrintable(QStringLiteral("%1 … %2 for %3 … %4").arg(y->min()).arg(y->max()).arg(own.lo).arg(own.hi)));
            ticks = tickTexts(y);
            AxisTexts shown;
            // once the window placed the time labels that fit, and the chart drew them
            auto *x = qobject_cast<QCategoryAxis *>(g->Chart1->axes(Qt::Horizontal).value(0));
            QVERIFY(x);
            QTRY_VERIFY2(([&] {
                shown = shownTexts(g);
                QStringList placed = x->categoriesLabels(), drawn = shown.times;
                placed.sort();
                drawn.sort();
                return !placed.isEmpty() && drawn == placed && !shown.values.isEmpty();
            }()), qPrintable(QStringLiteral("time labels drawn: ") + joined(shown.times)));
            QStringList values = shown.values;
            values.sort();
            QStringList want = ticks;
            want.sort();
            QVERIFY2(values == want, qPrintable(QStringLiteral("left axis shows %1, its ticks are %2").arg(joined(values), joined(want))));
            for (const QString &t : shown.times)
                QVERIFY2(own.labels.contains(t), qPrintable(QStringLiteral("bottom axis shows %1, not a row of %2 … %3: %4")
                                                                .arg(t, from.toString(), to.toString(), joined(shown.times))));
        });
        QStringList printedValues, printedTimes;
        for (const QString &l : pdfLines(pdf)) {
            if (ValueText.match(l).hasMatch())
                printedValues << l;
            else if (RowTime.match(l).hasMatch() || EventTime.match(l).hasMatch())
                printedTimes << l;
        }
        printedValues.sort();
        ticks.sort();
        QVERIFY2(printedValues == ticks, qPrintable(QStringLiteral("printed %1, ticks %2").arg(joined(printedValues), joined(ticks))));
        QVERIFY(!printedTimes.isEmpty());
        for (const QString &t : printedTimes)
            QVERIFY2(own.labels.contains(t), qPrintable(QStringLiteral("printed %1 of another diagram").arg(t)));
    }

private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
    }

    void eachDiagramItsOwnAxes()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(evFile(evSpecs()));
        QCOMPARE(w->NPr->text(), Key);
        // the curves Q, t1 and t2 of heat system 1
        click(w->HReport);
        click(w->Button4);
        for (const char *name : {"Q_g1", "t1_g1", "t2_g1"}) {
            auto *box = w->findChild<QCheckBox *>(QLatin1String(name));
            QVERIFY(box && box->isVisible() && box->isEnabled());
            if (!box->isChecked())
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QVERIFY(box->isChecked());
        }
        click(w->Button12);
        QVERIFY(!QTest::currentTestFailed());

        timeDiagram(b, w, w->HReport, QDate(2016, 3, 3), QDate(2016, 3, 4), b.dir.filePath(QStringLiteral("hourly.pdf")));
        QVERIFY(!QTest::currentTestFailed());
        timeDiagram(b, w, w->DReport, QDate(2016, 2, 24), QDate(2016, 3, 4), b.dir.filePath(QStringLiteral("daily.pdf")));
        QVERIFY(!QTest::currentTestFailed());
        timeDiagram(b, w, w->DReport, QDate(2016, 2, 27), QDate(2016, 3, 2), b.dir.filePath(QStringLiteral("daily2.pdf")));
        QVERIFY(!QTest::currentTestFailed());

        // the event diagram: no left axis, and its bottom axis the times of its period
        click(w->Events_);
        typeDate(w->HBeg, QDate(2016, 3, 3));
        typeDate(w->HEnd, QDate(2016, 3, 4));
        const QDateTime begin(QDate(2016, 3, 3), QTime(0, 0)), end(QDate(2016, 3, 5), QTime(0, 0));
        auto inPeriod = [&](const QString &t) {
            const QDateTime at = QDateTime::fromString(t, QStringLiteral("dd.MM.yyyy / hh:mm:ss"));
            return EventTime.match(t).hasMatch() && at >= begin && at <= end;
        };
        const QString pdf = b.dir.filePath(QStringLiteral("events.pdf"));
        drawAndPrint(w, pdf, [&](TGraphArch *g) {
            QTRY_VERIFY(g->LabelsReady);
            AxisTexts shown;
            QTRY_VERIFY2(([&] {
                shown = shownTexts(g);
                return !shown.times.isEmpty();
            }()), "no time labels drawn");
            QVERIFY2(shown.values.isEmpty(), qPrintable(QStringLiteral("the event diagram shows values ") + joined(shown.values)));
            for (const QString &t : shown.times)
                QVERIFY2(inPeriod(t), qPrintable(QStringLiteral("the event diagram shows %1: %2").arg(t, joined(shown.times))));
        });
        bool anyTime = false;
        for (const QString &l : pdfLines(pdf)) {
            QVERIFY2(!ValueText.match(l).hasMatch(), qPrintable(QStringLiteral("printed value ") + l));
            QVERIFY2(!RowTime.match(l).hasMatch(), qPrintable(QStringLiteral("printed row time ") + l));
            if (EventTime.match(l).hasMatch()) {
                QVERIFY2(inPeriod(l), qPrintable(QStringLiteral("printed ") + l));
                anyTime = true;
            }
        }
        QVERIFY(anyTime);
    }
};

QTEST_MAIN(TestGraphArchSession)
#include "test_graph_arch_session.moc"
