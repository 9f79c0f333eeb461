// The print dialogs: the set-up, preview and printer answered by tests, documents
// opened, PDF writes that fail or meet a nearly full disk leaving the older file
// whole, a window's own print job to a file, and the real set-up dialog and preview.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "common/forms/PreviewWindow.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/SmallDisk.h"
#include "tests/common/forms/NextDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace dlg;

namespace {

using testkit::onNextDialog;

// Two pages, the second turned; painted pages are counted.
PrintDocument twoPages(QList<int> *painted = nullptr)
{
    PrintDocument doc;
    doc.title = QStringLiteral("Отчёт");
    doc.pageCount = 2;
    doc.pageSize = [](int page) { return page == 0 ? QSizeF(8.27, 11.69) : QSizeF(11.69, 8.27); };
    doc.paintPage = [painted](QPainter &p, int page) {
        if (painted)
            painted->append(page);
        const double dpi = p.device()->logicalDpiX();
        p.drawRect(QRectF(dpi, dpi, dpi, dpi));
        p.drawText(QPointF(dpi, 3 * dpi), QStringLiteral("Страница %1").arg(page + 1));
    };
    return doc;
}

// n pages, each with enough text that its PDF is far larger than a few kilobytes.
PrintDocument manyPages(int n, QList<int> *painted = nullptr)
{
    PrintDocument doc;
    doc.title = QStringLiteral("Отчёт");
    doc.pageCount = n;
    doc.pageSize = [](int) { return QSizeF(8.27, 11.69); };
    doc.paintPage = [painted, n](QPainter &p, int page) {
        if (painted)
            painted->append(page);
        const double dpi = p.device()->logicalDpiX();
        for (int line = 0; line < 60; ++line)
            p.drawText(QPointF(dpi / 2, dpi / 2 + line * dpi / 6),
                       QStringLiteral("Страница %1 из %2, строка %3").arg(page + 1).arg(n).arg(line));
    };
    return doc;
}

bool isPdf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
}

QByteArray contents(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestPrintDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setApplicationDisplayName(QStringLiteral("QX_7M_"));
        InstallDialogLayer();
    }

    // A test answers the set-up with a destination (0: the proposed one) and a
    // file or printer name; a wrong answer is a failure; Cancel is false.
    void setupAnsweredByTests()
    {
        const PrintDocument doc = twoPages();
        {
            Responder r;
            r.expect(QStringLiteral("Параметры печати"))
                .expect(QStringLiteral("Отчёт"), pdFile, QStringLiteral("/tmp/a.pdf"))
                .expect(QStringLiteral("Отчёт"), pdPrinter, QStringLiteral("Office"))
                .expect(QStringLiteral("Отчёт"), IDCANCEL);
            PrintSetup s;
            s.destination = pdPreview;
            QVERIFY(PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
            QCOMPARE(s.destination, int(pdPreview));
            QVERIFY(PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
            QCOMPARE(s.destination, int(pdFile));
            QCOMPARE(s.fileName, QStringLiteral("/tmp/a.pdf"));
            QVERIFY(PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
            QCOMPARE(s.destination, int(pdPrinter));
            QCOMPARE(s.printerName, QStringLiteral("Office"));
            QVERIFY(!PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
            QVERIFY(r.failures().isEmpty());
            QCOMPARE(r.shown().size(), 4);
            QCOMPARE(r.shown().front().kind, Shown::Print);
            QCOMPARE(r.shown().front().text, QStringLiteral("Отчёт"));
        }
        {
            Responder r;
            r.expect(QStringLiteral("Отчёт"), IDYES);
            PrintSetup s;
            QVERIFY(!PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
            QCOMPARE(r.takeFailures().size(), 1);
        }
    }

    // Preview and printer answered with a file write what they show as PDF; an
    // unanswered printer is a failure; documents opened are seen with their path.
    void previewPrinterAndDocuments()
    {
        QTemporaryDir dir;
        const QString fromPreview = dir.filePath(QStringLiteral("preview.pdf"));
        const QString fromPrinter = dir.filePath(QStringLiteral("printer.pdf"));
        QList<int> painted;
        const PrintDocument doc = twoPages(&painted);
        {
            Responder r;
            r.expect(QStringLiteral("Предварительный просмотр"), 0, fromPreview)
                .expect(QStringLiteral("Идёт печать"), 0, fromPrinter)
                .expect(QStringLiteral("/tmp/Карта.odt"));
            PrintPreview(QStringLiteral("Предварительный просмотр"), doc, true);
            PrintSetup s;
            s.printerName = QStringLiteral("Office");
            QVERIFY(PrintToPrinter(QStringLiteral("Идёт печать"), doc, s));
            QCOMPARE(r.shown()[1].text, QStringLiteral("Office: Отчёт"));
            QVERIFY(OpenDocument(QStringLiteral("/tmp/Карта.odt")));
            QCOMPARE(r.shown()[2].kind, Shown::Document);
            QVERIFY(!PrintToPrinter(QStringLiteral("Идёт печать"), doc, s));
            QCOMPARE(r.takeFailures().size(), 1);
        }
        {
            // a document the desktop could not open
            Responder r;
            r.expect(QStringLiteral("/tmp/Карта.odt"), IDCANCEL);
            QVERIFY(!OpenDocument(QStringLiteral("/tmp/Карта.odt")));
        }
        QVERIFY(isPdf(fromPreview));
        QVERIFY(isPdf(fromPrinter));
        QCOMPARE(painted, (QList<int>{0, 1, 0, 1}));

        // Without a responder the opener in place opens documents.
        QStringList opened;
        const DocumentOpener previous = SetDocumentOpener([&opened](const QString &path) {
            opened << path;
            return true;
        });
        QVERIFY(previous);
        QVERIFY(OpenDocument(QStringLiteral("/tmp/Report.xlsx")));
        QCOMPARE(opened, QStringList{QStringLiteral("/tmp/Report.xlsx")});
        SetDocumentOpener(previous);
    }

    // A failed write keeps no part of a file and names its cause; an empty document
    // writes none. A write that the disk cuts short (here a file size limit, as a
    // nearly full disk) leaves the older file whole.
    void pdfWritingFailures()
    {
        QTemporaryDir dir;
        QString why;
        QVERIFY(!WritePdf(PrintDocument(), dir.filePath(QStringLiteral("empty.pdf"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.pdf"))));
        QVERIFY(!WritePdf(twoPages(), dir.filePath(QStringLiteral("no/such/folder.pdf")), &why));
        QVERIFY2(why.contains(QStringLiteral("Файл или каталог не существует")), qPrintable(why));
        const QString older = dir.filePath(QStringLiteral("older.pdf"));
        QVERIFY(WritePdf(twoPages(), older));
        QVERIFY(isPdf(older));
        const QByteArray before = contents(older);
        const QStringList files = entries(dir);
        {
            FileSizeLimit limit(4096);
            QVERIFY(limit.ok());
            QVERIFY(!WritePdf(manyPages(20), older, &why));
        }
        QVERIFY2(why.contains(QStringLiteral("Файл слишком велик")), qPrintable(why));
        QCOMPARE(contents(older), before);
        QCOMPARE(entries(dir), files);
    }

    // On a nearly full disk (4 KB free) the PDF is not written: the cause is named
    // and the older file stays whole (no cut file put in its place).
    void pdfOnNearlyFullDisk()
    {
        SmallDisk disk;
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        const QString older = disk.filePath(QStringLiteral("report.pdf"));
        QVERIFY(WritePdf(twoPages(), older));
        const QByteArray before = contents(older);
        QVERIFY(disk.leaveFree(4096));
        const QStringList files = QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QString why;
        QVERIFY(!WritePdf(manyPages(20), older, &why));
        QVERIFY2(why.contains(QStringLiteral("Нет свободного места на устройстве")), qPrintable(why));
        QCOMPARE(contents(older), before);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
    }

    // A window's own print job: to a file it paints on a PDF with the printer's
    // paper and resolution, written whole when the job ends; a write the disk cuts
    // short says so and keeps the older file.
    void printJobToFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("chart.pdf"));
        PrintChoice choice;
        choice.accepted = choice.toFile = true;
        choice.fileName = file;
        auto paint = [](QPagedPaintDevice &device, int pages) {
            QPainter p;
            if (!p.begin(&device))
                return false;
            for (int i = 0; i < pages; ++i) {
                if (i > 0)
                    device.newPage();
                for (int line = 0; line < 60; ++line)
                    p.drawText(100, 100 + line * 150, QStringLiteral("Прибор №%1, строка %2").arg(i).arg(line));
            }
            return p.end();
        };
        {
            Responder r;
            PrintJob job(choice, QPageLayout::Landscape);
            QPrinter printer(QPrinter::HighResolution);
            ApplyPrintChoice(printer, choice);
            printer.setPageOrientation(QPageLayout::Landscape);
            QCOMPARE(job.Device().width(), printer.width());
            QCOMPARE(job.Device().height(), printer.height());
            QCOMPARE(job.Device().logicalDpiX(), printer.logicalDpiX());
            QVERIFY(paint(job.Device(), 2));
            QVERIFY(job.Finish());
            QVERIFY(r.shown().isEmpty());
        }
        QVERIFY(isPdf(file));
        const QByteArray before = contents(file);
        const QStringList files = entries(dir);
        {
            Responder r;
            r.expect(QStringLiteral("Не удалось записать файл ") + file + QStringLiteral("\nФайл слишком велик"));
            PrintJob job(choice, QPageLayout::Landscape);
            QVERIFY(paint(job.Device(), 20));
            FileSizeLimit limit(4096);
            QVERIFY(limit.ok());
            QVERIFY(!job.Finish());
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.pending(), 0);
        }
        QCOMPARE(contents(file), before);
        QCOMPARE(entries(dir), files);
    }

    // The real set-up dialog: its captions and controls, the file choice, Cancel.
    void realSetupDialog()
    {
        const PrintDocument doc = twoPages();
        const QString file = QDir::temp().filePath(QStringLiteral("setup.pdf"));
        bool printerOffered = false;
        QString title;
        onNextDialog([&](QWidget *w) {
            title = w->windowTitle();
            auto *printer = w->findChild<QRadioButton *>(QLatin1String(printsetup::DestPrinter));
            printerOffered = printer && printer->isEnabled();
            w->findChild<QRadioButton *>(QLatin1String(printsetup::DestFile))->click();
            w->findChild<QLineEdit *>(QLatin1String(printsetup::FileEdit))->setText(file);
            w->findChild<QPushButton *>(QLatin1String(printsetup::OkButton))->click();
        });
        PrintSetup s;
        QVERIFY(PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
        QCOMPARE(title, QStringLiteral("Параметры печати"));
        QCOMPARE(s.destination, int(pdFile));
        QCOMPARE(s.fileName, file);
        QCOMPARE(printerOffered, !QPrinterInfo::availablePrinterNames().isEmpty());

        onNextDialog([](QWidget *w) { w->findChild<QPushButton *>(QLatin1String(printsetup::CancelButton))->click(); });
        QVERIFY(!PrintSetupDialog(QStringLiteral("Параметры печати"), doc, s));
    }

    // The page box names the page on screen from the moment the preview is up, for
    // documents of one, two (the second turned) and many pages, in a window of its
    // own size and maximised; and the view stays on that page when the user makes
    // the window taller or narrower (its pages are laid out anew).
    void previewOpensOnFirstPage_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QSize>("resized"); // the window's size after opening; none kept
        QTest::newRow("one page") << 1 << false << QSize();
        QTest::newRow("two pages") << 2 << false << QSize();
        QTest::newRow("two pages, maximised") << 2 << true << QSize();
        QTest::newRow("sixty pages") << 60 << false << QSize();
        QTest::newRow("sixty pages, maximised") << 60 << true << QSize();
        QTest::newRow("two pages, made taller") << 2 << false << QSize(300, 1400);
        QTest::newRow("sixty pages, made taller") << 60 << false << QSize(300, 2000);
        QTest::newRow("sixty pages, made narrower") << 60 << false << QSize(200, 500);
    }
    void previewOpensOnFirstPage()
    {
        QFETCH(int, pages);
        QFETCH(bool, maximised);
        QFETCH(QSize, resized);
        const PrintDocument doc = pages == 2 ? twoPages() : manyPages(pages);
        int boxAtOpening = 0, box = 0, current = -1;
        bool firstTopInSight = false;
        QString count;
        onNextDialog([&](QWidget *w) {
            auto *preview = dynamic_cast<PreviewWindow *>(w);
            if (!preview) {
                static_cast<QDialog *>(w)->reject();
                return;
            }
            auto *pageBox = w->findChild<QSpinBox *>(QLatin1String(preview::PageBox));
            boxAtOpening = pageBox->value();
            QTRY_VERIFY(!preview->Painted().empty());
            if (resized.isValid()) {
                // first a width the pages fit at the same zoom, then the new size
                w->resize(resized.width(), w->height());
                QTest::qWait(20);
                w->resize(resized);
            }
            // what the window's layout passes change
            QTest::qWait(50);
            box = pageBox->value();
            current = preview->CurrentPage();
            auto *scroll = w->findChild<QScrollArea *>(QLatin1String(preview::Scroll));
            const QWidget *first = w->findChild<QWidget *>(QLatin1String(preview::PagePrefix) + QLatin1Char('1'));
            firstTopInSight = scroll->viewport()->rect().contains(first->mapTo(scroll->viewport(), QPoint(0, 0)));
            count = w->findChild<QLabel *>(QLatin1String(preview::PageCount))->text().trimmed();
            preview->reject();
        });
        PrintPreview(QStringLiteral("Предварительный просмотр"), doc, maximised);
        InstallDialogLayer();
        QCOMPARE(count, QStringLiteral("из %1").arg(pages));
        QCOMPARE(boxAtOpening, 1);
        QVERIFY(firstTopInSight);
        QCOMPARE(current, 0);
        QCOMPARE(box, 1);
    }

    // The real preview shows the first page at once and paints a page only when it
    // comes into sight, "из N" beside the page number; the tool bar moves between
    // pages; printing from it to a file paints every page. An unknown printer
    // prints nothing.
    void realPreviewAndPrinter()
    {
        QTemporaryDir dir;
        const QString fromPreview = dir.filePath(QStringLiteral("from-preview.pdf"));
        QList<int> painted;
        const PrintDocument doc = manyPages(60, &painted);
        // "Печать" in the preview: the print dialog answered with a file
        SetPrintPresenter([&](const PrintRequest &) {
            PrintChoice c;
            c.accepted = c.toFile = true;
            c.fileName = fromPreview;
            return c;
        });
        QString title, count;
        std::vector<int> onOpening, afterLast;
        QList<int> beforePrint;
        int pageShown = 0;
        onNextDialog([&](QWidget *w) {
            title = w->windowTitle();
            auto *preview = dynamic_cast<PreviewWindow *>(w);
            if (!preview) {
                static_cast<QDialog *>(w)->reject();
                return;
            }
            QTRY_VERIFY(!preview->Painted().empty());
            onOpening = preview->Painted();
            count = w->findChild<QLabel *>(QLatin1String(preview::PageCount))->text().trimmed();
            // a page number typed into the box goes to that page
            auto *box = w->findChild<QSpinBox *>(QLatin1String(preview::PageBox));
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QStringLiteral("30"));
            QTest::keyClick(box, Qt::Key_Return);
            QTRY_VERIFY(std::find(preview->Painted().begin(), preview->Painted().end(), 29) != preview->Painted().end());
            QCOMPARE(preview->CurrentPage(), 29);
            QTest::mouseClick(w->findChild<QToolButton *>(QLatin1String(preview::Last)), Qt::LeftButton);
            QTRY_VERIFY(std::find(preview->Painted().begin(), preview->Painted().end(), 59) != preview->Painted().end());
            afterLast = preview->Painted();
            pageShown = w->findChild<QSpinBox *>(QLatin1String(preview::PageBox))->value();
            beforePrint = painted;
            QTest::mouseClick(w->findChild<QToolButton *>(QLatin1String(preview::Print)), Qt::LeftButton);
            preview->reject();
        });
        PrintPreview(QStringLiteral("Предварительный просмотр"), doc, true);
        InstallDialogLayer();
        QCOMPARE(title, QStringLiteral("Предварительный просмотр"));
        QCOMPARE(count, QStringLiteral("из 60"));
        QVERIFY2(!onOpening.empty() && onOpening.front() == 0 && onOpening.size() <= 2,
                 qPrintable(QString::number(onOpening.size())));
        QVERIFY2(afterLast.size() > onOpening.size() + 1 && afterLast.size() <= onOpening.size() + 5,
                 qPrintable(QString::number(afterLast.size())));
        QCOMPARE(pageShown, 60);
        // what was painted for the screen is all the preview painted; the print all pages
        QCOMPARE(beforePrint.size(), qsizetype(afterLast.size()));
        QList<int> printed = painted.mid(beforePrint.size());
        std::sort(printed.begin(), printed.end());
        QCOMPARE(printed.size(), 60);
        QCOMPARE(printed.front(), 0);
        QCOMPARE(printed.back(), 59);
        QVERIFY(isPdf(fromPreview));

        PrintSetup s;
        s.printerName = QStringLiteral("no printer of this name");
        QVERIFY(!PrintToPrinter(QStringLiteral("Идёт печать"), doc, s));
    }
};

QTEST_MAIN(TestPrintDialogs)
#include "test_print_dialogs.moc"
