// The report layer: elements placed on their pages as made, pages turned and chained,
// the project's reports and parameters, packed pages printing as their objects do,
// elements drawn at their inches on paper and in the PDF, and the engine run through
// the dialog layer, with and without its set-up.
#include "common/Messages.h"
#include "service/config/Conf_Report.h"
#include "service/config/Rave.h"
#include "tests/config/ToolOutput.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <typeinfo>

using namespace Conf;
using namespace Rave;

using testtools::toolOutput;

namespace {

QString pdfText(const QString &file)
{
    return toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
}

// The box of the first word equal to word in pdftotext's word boxes, in points.
QRectF wordBox(const QString &file, const QString &word)
{
    const QString html = toolOutput(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    const QRegularExpression re(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(5) == word)
            return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    return QRectF();
}

// Page sizes in points as pdfinfo reports them.
QList<QSizeF> pageSizes(const QString &file)
{
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                             QStringLiteral("99"), file});
    const QRegularExpression re(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    QList<QSizeF> out;
    for (auto it = re.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        out << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return out;
}

bool dark(const QImage &img, int x, int y)
{
    return qGray(img.pixel(x, y)) < 128;
}

// A report of two pages: a title, a table cell and a page label "of N" made while
// the report had one page; the second page is turned.
TRaveReport *twoPageReport(TRvProject &project)
{
    TRaveReport *r = project.NewReport();
    TRavePage *first = r->FirstPage();
    TRepText::CreateSized(QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М"), 1.3f, 0.5f, first, 13, 1);
    TRepText::CreateSized(QStringLiteral("Номер вычислителя QX-7М: 00012345 в.M01.02"), 0.7f, 0.78f, first, 11, 0);
    TRepRect::Create(first, 0.63f, 2.0f, 0.44f, 0.15f);
    TRepText::Create(QStringLiteral("Итого"), 0.68f, 2.02f, first, 0);
    TRepText::Create(QStringLiteral("Страница 1 из "), 6.27f, 0.15f, first, 0).Component->AppendTotalPages = true;
    TRavePage *second = r->CreatePage();
    second->setOrientation(poLandscape);
    first->GotoPage = second;
    TRepText::Create(QStringLiteral("Страница 2 из "), 6.27f, 0.25f, second, 0).Component->AppendTotalPages = true;
    TRepText::Create(QStringLiteral("Подпитка"), 1.0f, 1.0f, second, 0);
    return r;
}

} // namespace

class TestReportLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each element lands on its page with the geometry, font size and style that
    // its maker gives; only Bold 1 is bold.
    void elementsArePlacedAsMade_data()
    {
        QTest::addColumn<int>("maker");
        QTest::addColumn<int>("bold");
        QTest::addColumn<QRectF>("geometry");   // left, top, width, height
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<bool>("isBold");
        QTest::newRow("text regular") << 0 << 0 << QRectF(0.68, 2.02, 0, 0) << 8.0 << false;
        QTest::newRow("text bold 2 is regular") << 0 << 2 << QRectF(0.68, 2.02, 0, 0) << 8.0 << false;
        QTest::newRow("text bold") << 0 << 1 << QRectF(0.68, 2.02, 0, 0) << 8.0 << true;
        QTest::newRow("sized regular") << 1 << 0 << QRectF(1.3, 0.5, 0, 0) << 12.0 << false;
        QTest::newRow("sized bold") << 1 << 1 << QRectF(1.3, 0.5, 0, 0) << 12.0 << true;
        QTest::newRow("rectangle") << 2 << 0 << QRectF(0.63, 2.0, 0.44, 0.15) << 0.0 << false;
        QTest::newRow("vertical line") << 3 << 0 << QRectF(0.63, 2.0, 0, 0.15) << 0.0 << false;
        QTest::newRow("horizontal line") << 4 << 0 << QRectF(0.63, 2.0, 4.8, 0) << 0.0 << false;
    }
    void elementsArePlacedAsMade()
    {
        QFETCH(int, maker);
        QFETCH(int, bold);
        QFETCH(QRectF, geometry);
        QFETCH(double, fontSize);
        QFETCH(bool, isBold);
        TRaveReport report(QStringLiteral("R"), QStringLiteral("R"));
        TRavePage *page = report.FirstPage();
        const float l = float(geometry.left()), t = float(geometry.top());
        const float w = float(geometry.width()), h = float(geometry.height());
        TRaveComponent *c = nullptr;
        switch (maker) {
        case 0: c = TRepText::Create(QStringLiteral("Итого"), l, t, page, quint8(bold)).Component; break;
        case 1: c = TRepText::CreateSized(QStringLiteral("Итого"), l, t, page, 12, quint8(bold)).Component; break;
        case 2: c = TRepRect::Create(page, l, t, w, h).Component; break;
        case 3: c = TRepLine::Create(page, l, t, h).Component; break;
        case 4: c = TRepLineHoris::Create(page, l, t, w).Component; break;
        }
        QVERIFY(c);
        QCOMPARE(c->Parent(), page);
        QCOMPARE(page->ComponentCount(), 1);
        // what the page shows of it is a copy, on no page
        const auto seen = page->Component(0);
        QVERIFY(seen && seen.get() != c && !seen->Parent());
        QCOMPARE(typeid(*seen).name(), typeid(*c).name());
        QCOMPARE(QRectF(seen->Left, seen->Top, seen->Width, seen->Height), QRectF(c->Left, c->Top, c->Width, c->Height));
        QVERIFY(!page->Component(1));
        // Single-precision inches, kept as the engine's doubles.
        QCOMPARE(float(c->Left), l);
        QCOMPARE(float(c->Top), t);
        if (maker >= 2) {
            QCOMPARE(float(c->Width), w);
            QCOMPARE(float(c->Height), h);
        }
        if (auto *text = dynamic_cast<TRaveText *>(c)) {
            QCOMPARE(text->FontSize, fontSize);
            QCOMPARE(text->Bold, isBold);
            QCOMPARE(text->Text, QStringLiteral("Итого"));
        } else {
            QVERIFY(maker >= 2);
        }
        QCOMPARE(dynamic_cast<TRaveRectangle *>(c) != nullptr, maker == 2);
        QCOMPARE(dynamic_cast<TRaveLine *>(c) != nullptr, maker >= 3);
    }

    // An empty text is still an element; no page, no element; elements keep their
    // order and a page owns them.
    void emptyTextsAndMissingPages()
    {
        TRaveReport report(QStringLiteral("R"), QStringLiteral("R"));
        TRavePage *page = report.FirstPage();
        const TRepText empty = TRepText::Create(QString(), 1, 1, page, 0);
        QVERIFY(empty.Component);
        QCOMPARE(empty.Component->extent().width(), 0.0);
        QVERIFY(!TRepText::Create(QStringLiteral("x"), 1, 1, nullptr, 0).Component);
        QVERIFY(!TRepLine::Create(nullptr, 1, 1, 1).Component);
        TRepLineHoris::Create(page, 0, 0, 1);
        QCOMPARE(page->ComponentCount(), 2);
        QCOMPARE(int(page->componentsOf<TRaveText>().size()), 1);
        QCOMPARE(int(page->componentsOf<TRaveLine>().size()), 1);

        // Moving an element to another page.
        TRavePage *other = report.CreatePage();
        empty.Component->setParent(other);
        QCOMPARE(page->ComponentCount(), 1);
        QCOMPARE(other->ComponentCount(), 1);
        QCOMPARE(empty.Component->Parent(), other);
    }

    // Turning swaps width and height; printing follows the go-to chain from the
    // first page, without pages off the chain, repeats or other reports' pages.
    void pagesTurnAndChain()
    {
        TRaveReport report(QStringLiteral("R"), QStringLiteral("R"));
        TRavePage *p0 = report.FirstPage();
        QCOMPARE(p0->PageWidth, 8.27);
        QCOMPARE(p0->PageHeight, 11.69);
        p0->setOrientation(poLandscape);
        QCOMPARE(p0->PageWidth, 11.69);
        QCOMPARE(p0->PageHeight, 8.27);
        p0->setOrientation(poLandscape);
        QCOMPARE(p0->PageWidth, 11.69);
        p0->setOrientation(poPortrait);
        QCOMPARE(p0->PageHeight, 11.69);

        TRavePage *p1 = report.CreatePage();
        TRavePage *p2 = report.CreatePage();
        TRavePage *loose = report.CreatePage();
        Q_UNUSED(loose);
        QCOMPARE(report.PrintOrder(), QList<TRavePage *>{p0});
        p0->GotoPage = p1;
        p1->GotoPage = p2;
        QCOMPARE(report.PrintOrder(), (QList<TRavePage *>{p0, p1, p2}));
        QCOMPARE(report.Document().pageCount, 3);
        p2->GotoPage = p0;
        QCOMPARE(report.PrintOrder().size(), 3);
        TRaveReport another(QStringLiteral("A"), QStringLiteral("A"));
        p2->GotoPage = another.FirstPage();
        QCOMPARE(report.PrintOrder().size(), 3);
        QCOMPARE(report.PageCount(), 4);
    }

    // The project holds "Report" and "Map_Report", makes reports at run time,
    // keeps parameters and unloads its run-time reports on closing.
    void projectReportsAndParameters()
    {
        TRvProject project;
        QVERIFY(!project.Active());
        QVERIFY(project.SelectReport(QStringLiteral("Report"), true));
        QVERIFY(project.Active());
        QCOMPARE(project.ActiveReport()->Name, QStringLiteral("Report"));
        QVERIFY(project.SelectReport(QStringLiteral("Map_Report"), false));
        QVERIFY(!project.SelectReport(QStringLiteral("Другой"), true));
        QCOMPARE(project.ActiveReport()->Name, QStringLiteral("Map_Report"));
        TRaveReport *a = project.NewReport();
        TRaveReport *b = project.NewReport();
        QCOMPARE(project.ActiveReport(), b);
        QVERIFY(a->Name != b->Name && a->Name != QStringLiteral("Report"));
        QCOMPARE(b->PageCount(), 1);
        QCOMPARE(project.ReportCount(), 4);
        project.SetParam(QStringLiteral("NPr"), QStringLiteral("00012345"));
        project.SetParam(QStringLiteral("NSys"), QStringLiteral("2"));
        QCOMPARE(project.GetParam(QStringLiteral("NPr")), QStringLiteral("00012345"));
        QCOMPARE(project.GetParam(QStringLiteral("Vers")), QString());
        project.Close();
        QVERIFY(!project.Active());
        QCOMPARE(project.ReportCount(), 0);
        QVERIFY(!project.ActiveReport());
        QVERIFY(!project.Execute());
        QVERIFY(project.SelectReport(QStringLiteral("Report"), true));
        QCOMPARE(project.ReportCount(), 2);
    }

    // A packed page prints as it did with its components as objects, pixel for
    // pixel and in the PDF, and shows them whole when asked, as copies, staying
    // packed: texts of several faces, sizes, colours and "of N", rectangles and
    // lines; a component a float cannot place exactly, and every one after it, stays
    // an object; components added after packing (as objects or as values) print
    // after the packed ones.
    void packedPagePrintsTheSame()
    {
        TRaveReport report(QStringLiteral("R"), QStringLiteral("R"));
        TRavePage *page = report.FirstPage();
        TRaveReport second(QStringLiteral("S"), QStringLiteral("S"));
        TRavePage *other = second.FirstPage();
        auto fill = [](TRavePage *p) {
            TRepText::Create(QStringLiteral("Итого"), 0.63f, 0.5f, p, 1);
            TRepText::CreateSized(QStringLiteral("Times"), 1.5f, 1.0f, p, 14, 0).Component->FontName =
                QStringLiteral("Times New Roman");
            TRepText::Create(QStringLiteral("Страница 1 из "), 6.27f, 0.25f, p, 0).Component->AppendTotalPages = true;
            TRepText red = TRepText::Create(QStringLiteral("красный"), 2.0f, 2.0f, p, 0);
            red.Component->FontColor = QColor(200, 0, 0);
            TRepRect::Create(p, 0.63f, 3.0f, 2.5f, 0.47f).Component->BorderWidth = 2;
            TRepLine::Create(p, 3.13f, 3.0f, 0.15f);
            TRepLineHoris::Create(p, 0.63f, 3.6f, 4.8f).Component->LineColor = Qt::blue;
            TRepText::Create(QString(), 1.0f, 4.0f, p, 0);
            auto *odd = TRepText::Create(QStringLiteral("0,1 дюйма"), 1.0f, 4.5f, p, 0).Component;
            odd->Left = 0.1;   // no float holds it
            TRepRect::Create(p, 1.0f, 5.0f, 1.0f, 1.0f);
        };
        fill(page);
        fill(other);
        const QImage before = report.RenderPage(0, 150);
        page->Pack();
        QVERIFY(page->Packed());
        QCOMPARE(page->ComponentCount(), other->ComponentCount());
        QCOMPARE(page->TextCount(), 6);
        QCOMPARE(report.RenderPage(0, 150), before);
        // more after packing, on both
        page->AddText(QStringLiteral("после"), 1.0f, 6.5f, 8, true);
        TRepText::Create(QStringLiteral("после"), 1.0f, 6.5f, other, 1);
        page->AddLine(1.0f, 7.0f, 0, 0.15f);
        TRepLine::Create(other, 1.0f, 7.0f, 0.15f);
        QCOMPARE(report.RenderPage(0, 150), second.RenderPage(0, 150));
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.pdf")), b = dir.filePath(QStringLiteral("b.pdf"));
        QVERIFY(report.WritePdf(a) && second.WritePdf(b));
        QCOMPARE(pdfText(a), pdfText(b));
        // shown as objects, field for field, in the order made
        QCOMPARE(page->ComponentCount(), other->ComponentCount());
        for (int i = 0; i < other->ComponentCount(); ++i) {
            const auto x = page->Component(i), y = other->Component(i);
            QCOMPARE(typeid(*x).name(), typeid(*y).name());
            QVERIFY(!x->Parent());
            QCOMPARE(QRectF(x->Left, x->Top, x->Width, x->Height), QRectF(y->Left, y->Top, y->Width, y->Height));
            if (auto *t = dynamic_cast<const TRaveText *>(x.get())) {
                auto *u = static_cast<const TRaveText *>(y.get());
                QCOMPARE(t->Text, u->Text);
                QCOMPARE(t->FontName, u->FontName);
                QCOMPARE(t->FontSize, u->FontSize);
                QCOMPARE(t->Bold, u->Bold);
                QCOMPARE(t->FontColor, u->FontColor);
                QCOMPARE(t->AppendTotalPages, u->AppendTotalPages);
            }
        }
        QCOMPARE(int(page->componentsOf<TRaveText>().size()), page->TextCount());
        // looking left the page as it was
        QVERIFY(page->Packed());
        QCOMPARE(page->ComponentCount(), other->ComponentCount());
        QCOMPARE(report.RenderPage(0, 150), second.RenderPage(0, 150));
    }

    // A page placed as values holds what a page of objects holds, and paints and
    // shows the same: more styles than its records number (those after become
    // objects), hundreds of places, Latin-1 texts given as such and as QString,
    // texts beyond Latin-1, an empty text.
    void packedPageOfManyStylesAndPlaces()
    {
        TRaveReport values(QStringLiteral("V"), QStringLiteral("V"));
        TRaveReport objects(QStringLiteral("O"), QStringLiteral("O"));
        TRavePage *v = values.FirstPage(), *o = objects.FirstPage();
        const QString latin1 = QStringLiteral("25,5 \u00b0C \u00e9t\u00e9");
        const QByteArray latin1Bytes = latin1.toLatin1();
        for (int i = 0; i < 700; ++i) {
            const float x = 0.2f + float(i % 97) * 0.0731f, y = 0.3f + float(i) * 0.0157f;
            // 280 styles of texts
            const int size = 4 + i % 140;
            const bool bold = (i / 140) % 2 == 1;
            const QString text = i % 5 == 0 ? QStringLiteral("Итого %1").arg(i)
                                 : i % 5 == 1 ? latin1
                                 : i % 5 == 2 ? QString()
                                              : QString::number(i * 0.25, 'f', 2);
            if (i % 5 == 1 && i % 2)
                v->AddText(QLatin1StringView(latin1Bytes), x, y, size, bold);
            else
                v->AddText(text, x, y, size, bold);
            TRepText::CreateSized(text, x, y, o, size, bold ? 1 : 0);
            if (i % 4 == 0) {
                v->AddLine(x, y, 0, 0.15f + float(i) * 1e-4f);
                TRepLine::Create(o, x, y, 0.15f + float(i) * 1e-4f);
            } else if (i % 4 == 1) {
                v->AddRectangle(x, y, 0.73f, 0.15f);
                TRepRect::Create(o, x, y, 0.73f, 0.15f);
            }
        }
        QCOMPARE(v->ComponentCount(), o->ComponentCount());
        QCOMPARE(v->TextCount(), o->TextCount());
        QVERIFY(v->Packed());
        QCOMPARE(values.RenderPage(0, 20), objects.RenderPage(0, 20));
        v->Pack();
        QCOMPARE(v->ComponentCount(), o->ComponentCount());
        for (int i = 0; i < o->ComponentCount(); ++i) {
            const auto x = v->Component(i), y = o->Component(i);
            QCOMPARE(typeid(*x).name(), typeid(*y).name());
            QCOMPARE(QRectF(x->Left, x->Top, x->Width, x->Height), QRectF(y->Left, y->Top, y->Width, y->Height));
            if (auto *t = dynamic_cast<const TRaveText *>(x.get())) {
                auto *u = static_cast<const TRaveText *>(y.get());
                QCOMPARE(t->Text, u->Text);
                QCOMPARE(t->FontSize, u->FontSize);
                QCOMPARE(t->Bold, u->Bold);
            }
        }
        // the page of objects packed holds the same again
        o->Pack();
        QVERIFY(o->Packed());
        QCOMPARE(objects.RenderPage(0, 20), values.RenderPage(0, 20));
    }

    // The reports made at run time go with their pages; the project's own stay.
    void madeReportsAreDropped()
    {
        TRvProject project;
        QVERIFY(project.SelectReport(QStringLiteral("Report"), true));
        project.NewReport();
        project.NewReport()->CreatePage();
        QCOMPARE(project.ReportCount(), 4);
        project.DropMadeReports();
        QCOMPARE(project.ReportCount(), 2);
        QVERIFY(!project.ActiveReport());
        QVERIFY(project.SelectReport(QStringLiteral("Map_Report"), true));
        project.DropMadeReports();
        QCOMPARE(project.ActiveReport()->Name, QStringLiteral("Map_Report"));
        QVERIFY(project.NewReport()->Name != QStringLiteral("Report"));
    }

    // On paper: a line, a horizontal line, a rectangle and a text's top stand
    // where their inches say, at 100 dots per inch.
    void elementsDrawAtTheirInches()
    {
        TRaveReport report(QStringLiteral("R"), QStringLiteral("R"));
        TRavePage *page = report.FirstPage();
        TRepLine::Create(page, 1.0f, 1.0f, 0.5f);
        TRepLineHoris::Create(page, 2.0f, 3.0f, 1.0f);
        TRepRect::Create(page, 4.0f, 4.0f, 1.0f, 0.5f);
        TRepText::CreateSized(QStringLiteral("Ш"), 1.0f, 5.0f, page, 36, 1);
        const QImage img = report.RenderPage(0, 100);
        QCOMPARE(img.size(), QSize(827, 1169));
        QVERIFY(dark(img, 100, 110) && dark(img, 100, 145) && !dark(img, 100, 160) && !dark(img, 104, 120));
        QVERIFY(dark(img, 210, 300) && dark(img, 295, 300) && !dark(img, 250, 304) && !dark(img, 310, 300));
        QVERIFY(dark(img, 400, 420) && dark(img, 500, 420) && dark(img, 450, 400) && dark(img, 450, 450));
        QVERIFY(!dark(img, 450, 425));
        // The letter: ink within its line, from its top down, none above.
        int inkRows = 0, above = 0;
        for (int x = 100; x < 160; ++x) {
            for (int y = 480; y < 500; ++y)
                above += dark(img, x, y);
            for (int y = 500; y < 560; ++y)
                inkRows += dark(img, x, y);
        }
        QCOMPARE(above, 0);
        QVERIFY(inkRows > 200);
    }

    // The PDF holds the texts where they were placed, in the Liberation faces, on
    // pages of the right size and turn, with "of N" filled in after the layout.
    void pdfHoldsWhatWasLaidOut()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("map.pdf"));
        TRvProject project;
        TRaveReport *r = twoPageReport(project);
        QVERIFY(r->WritePdf(file));
        const QString text = pdfText(file);
        QVERIFY2(text.contains(QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Номер вычислителя QX-7М: 00012345 в.M01.02")));
        QVERIFY(text.contains(QStringLiteral("Страница 1 из 2")));
        QVERIFY(text.contains(QStringLiteral("Страница 2 из 2")));
        QVERIFY(text.contains(QStringLiteral("Итого")));

        const QRectF title = wordBox(file, QStringLiteral("КАРТА"));
        QVERIFY(qAbs(title.left() - 1.3 * 72) < 1.0);
        QVERIFY(qAbs(title.top() - 0.5 * 72) < 2.5);
        QVERIFY(qAbs(title.height() - 13 * 1.15) < 3);
        const QRectF cell = wordBox(file, QStringLiteral("Итого"));
        QVERIFY(qAbs(cell.left() - 0.68 * 72) < 1.0);

        const QList<QSizeF> sizes = pageSizes(file);
        QCOMPARE(sizes.size(), 2);
        QVERIFY(qAbs(sizes[0].width() - 595.3) < 1.5 && qAbs(sizes[0].height() - 841.9) < 1.5);
        QVERIFY(qAbs(sizes[1].width() - 841.9) < 1.5 && qAbs(sizes[1].height() - 595.3) < 1.5);

        const QString fonts = toolOutput(QStringLiteral("pdffonts"), {file});
        QVERIFY2(fonts.contains(QStringLiteral("LiberationSans-Bold")), qPrintable(fonts));
        QVERIFY(fonts.contains(QRegularExpression(QStringLiteral("LiberationSans(-Regular)?\\s"))));
    }

    // The engine runs a report through the dialog layer: set-up, then file,
    // preview (printed from into a file) or printer, with its events; cancelling,
    // a refused printer and an unwritable file are told apart.
    void engineRunsThroughTheDialogs_data()
    {
        // Each dialog in turn: the fragment it shows, the answer, whether the answer
        // names the output file.
        QTest::addColumn<QStringList>("fragments");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<bool>>("named");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("events");   // b before printing, a after, p preview
        const QString setup = QStringLiteral("Параметры печати");
        const QString preview = QStringLiteral("Предварительный просмотр");
        const QString status = QStringLiteral("Идёт печать");
        QTest::newRow("file") << QStringList{setup} << QList<int>{dlg::pdFile} << QList<bool>{true} << true << "ba";
        QTest::newRow("preview printed to a file")
            << QStringList{setup, preview} << QList<int>{dlg::pdPreview, 0} << QList<bool>{false, true} << true << "p";
        QTest::newRow("proposed destination")
            << QStringList{setup, preview} << QList<int>{0, 0} << QList<bool>{false, true} << true << "p";
        QTest::newRow("printer") << QStringList{setup, status} << QList<int>{dlg::pdPrinter, 0}
                                 << QList<bool>{false, true} << true << "ba";
        QTest::newRow("cancelled") << QStringList{setup} << QList<int>{dlg::IDCANCEL} << QList<bool>{false} << false
                                   << "";
        QTest::newRow("printer refused")
            << QStringList{setup, status, QStringLiteral("Принтер недоступен")}
            << QList<int>{dlg::pdPrinter, dlg::IDCANCEL, 0} << QList<bool>{false, false, false} << false << "ba";
        QTest::newRow("file name asked for") << QStringList{setup, setup} << QList<int>{dlg::pdFile, 0}
                                             << QList<bool>{false, true} << true << "ba";
    }
    void engineRunsThroughTheDialogs()
    {
        QFETCH(QStringList, fragments);
        QFETCH(QList<int>, answers);
        QFETCH(QList<bool>, named);
        QFETCH(bool, result);
        QFETCH(QString, events);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.pdf"));
        TRvProject project;
        TRvSystem engine;
        engine.TitleSetup = QStringLiteral("Параметры печати");
        engine.TitlePreview = QStringLiteral("Предварительный просмотр");
        engine.TitleStatus = QStringLiteral("Идёт печать");
        QString seen;
        engine.OnBeforePrint = [&] { seen += QLatin1Char('b'); };
        engine.OnAfterPrint = [&] { seen += QLatin1Char('a'); };
        engine.OnPreviewShow = [&] { seen += QLatin1Char('p'); };
        project.Engine = &engine;
        twoPageReport(project);
        const bool fileMade = named.contains(true);
        {
            dlg::Responder responder;
            for (qsizetype i = 0; i < fragments.size(); ++i)
                responder.expect(fragments[i], answers[i], named[i] ? file : QString());
            QCOMPARE(project.Execute(), result);
            QVERIFY2(responder.failures().isEmpty(), qPrintable(responder.failures().join(QLatin1Char('\n'))));
            QCOMPARE(responder.shown().front().kind, dlg::Shown::Print);
            if (QTest::currentDataTag() == QByteArray("printer")) {
                QCOMPARE(responder.shown()[1].kind, dlg::Shown::Printing);
                QVERIFY(responder.shown()[1].text.startsWith(QStringLiteral("default printer: ")));
            }
            if (QTest::currentDataTag() == QByteArray("file name asked for"))
                QCOMPARE(responder.shown()[1].kind, dlg::Shown::SaveFile);
        }
        QCOMPARE(seen, events);
        QCOMPARE(QFile::exists(file), fileMade);
        if (fileMade)
            QVERIFY(pdfText(file).contains(QStringLiteral("Страница 2 из 2")));
    }

    // Without the set-up the proposed destination runs at once: the parameter
    // map's maximised preview under the engine's own title; a file that cannot be
    // written is told.
    void engineWithoutSetup()
    {
        TRvProject project;
        twoPageReport(project);
        TRvSystem engine;
        engine.AllowSetup = false;
        engine.PreviewMaximized = true;
        project.Engine = &engine;
        {
            dlg::Responder responder;
            responder.expect(QStringLiteral("Report Preview"));
            QVERIFY(project.Execute());
            QVERIFY(responder.failures().isEmpty());
            QCOMPARE(responder.shown().front().kind, dlg::Shown::Preview);
        }
        engine.DefaultDest = dlg::pdFile;
        engine.OutputFileName = QStringLiteral("/nonexistent-folder/x.pdf");
        {
            dlg::Responder responder;
            responder.expect(QStringLiteral("Не удалось записать файл /nonexistent-folder/x.pdf"));
            QVERIFY(!project.Execute());
            QVERIFY(responder.failures().isEmpty());
        }
    }
};

QTEST_MAIN(TestReportLayer)
#include "test_report_layer.moc"
