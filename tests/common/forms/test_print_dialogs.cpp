#include <QtTest>

#include "common/forms/Dialogs.h"
#include "tests/common/forms/NextDialog.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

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

bool isPdf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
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
            QCOMPARE(r.failures().size(), 1);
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
            QCOMPARE(r.failures().size(), 1);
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

    // A failed write keeps no part of a file; an empty document writes none.
    void pdfWritingFailures()
    {
        QTemporaryDir dir;
        QVERIFY(!WritePdf(PrintDocument(), dir.filePath(QStringLiteral("empty.pdf"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("empty.pdf"))));
        QVERIFY(!WritePdf(twoPages(), dir.filePath(QStringLiteral("no/such/folder.pdf"))));
        const QString older = dir.filePath(QStringLiteral("older.pdf"));
        QVERIFY(WritePdf(twoPages(), older));
        QVERIFY(isPdf(older));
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

    // The real preview shows every page under its caption; an unknown printer
    // prints nothing.
    void realPreviewAndPrinter()
    {
        QList<int> painted;
        const PrintDocument doc = twoPages(&painted);
        QString title;
        bool isPreview = false;
        onNextDialog([&](QWidget *w) {
            title = w->windowTitle();
            isPreview = qobject_cast<QPrintPreviewDialog *>(w) != nullptr;
            QTimer::singleShot(50, w, [w] { static_cast<QDialog *>(w)->reject(); });
        });
        PrintPreview(QStringLiteral("Предварительный просмотр"), doc, true);
        QCOMPARE(title, QStringLiteral("Предварительный просмотр"));
        QVERIFY(isPreview);
        QVERIFY(painted.contains(0) && painted.contains(1));

        PrintSetup s;
        s.printerName = QStringLiteral("no printer of this name");
        QVERIFY(!PrintToPrinter(QStringLiteral("Идёт печать"), doc, s));
    }
};

QTEST_MAIN(TestPrintDialogs)
#include "test_print_dialogs.moc"
