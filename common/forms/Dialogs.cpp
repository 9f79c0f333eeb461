/*
 * Puts real Qt windows behind the hooks of common/Messages.h: InstallDialogLayer hands the run
 * functions over, and calls for a message, input, file or print dialog then arrive here as
 * requests and leave as plain results. Without a QApplication those functions answer as cancelled
 * and open no window. Printing takes two paths. A whole PrintDocument goes through runPrintSetup,
 * runPreview or runPrinter, which paint it through its callbacks; a window that paints its own
 * pages takes a choice from runPrintDialog to a PrintJob, paints on Device(), ends its painter and
 * then calls Finish().
 */
#include "common/forms/Dialogs.h"

#include "common/FileWrite.h"
#include "common/forms/FormKit.h"
#include "common/forms/PreviewWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QUrl>
#include <QWidget>
#include <QtDebug>

#include <utility>
#include <vector>

namespace dlg {

namespace {

// The cast gives null both with no application object and with a plain QCoreApplication, so
// activeWindow() is asked only where widgets exist. The result can still be null when no window of
// the program is active; the dialog then has no parent.
QWidget *activeParent()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) ? QApplication::activeWindow() : nullptr;
}

bool canShowWidgets()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    qWarning("dialog without a QApplication; answered as cancelled");
    return false;
}

QMessageBox::Icon qtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// Shows a box with the given buttons; returns the id of the one pressed, or the
// close value when the box was closed otherwise.
int runBox(const BoxRequest &req)
{
    if (!canShowWidgets())
        return req.closeValue;
    // The window named in the request wins over the active one as the box's parent.
    QMessageBox box(req.centreOn ? req.centreOn : activeParent());
    box.setIcon(qtIcon(req.icon));
    box.setWindowTitle(req.caption);
    box.setText(req.text);
    // With added buttons the value of exec() does not tell which one was pressed, so each button
    // is remembered with its id and looked up afterwards.
    std::vector<std::pair<QAbstractButton *, int>> map;
    for (qsizetype i = 0; i < req.buttons.size(); ++i) {
        const BoxButton &b = req.buttons[i];
        // The role decides where the platform's style places the button. An id other than cancel,
        // abort, no and yes gets the accept role; the result depends on the id alone.
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (b.id == IDCANCEL || b.id == IDABORT)
            role = QMessageBox::RejectRole;
        else if (b.id == IDNO)
            role = QMessageBox::NoRole;
        else if (b.id == IDYES)
            role = QMessageBox::YesRole;
        QPushButton *pb = box.addButton(b.text, role);
        map.emplace_back(pb, b.id);
        if (int(i) == req.defaultIndex)
            box.setDefaultButton(pb);
        // Escape and the title bar's close box then press this button, so they give the same
        // answer as the button itself.
        if (b.id == req.closeValue)
            box.setEscapeButton(pb);
    }
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const auto &[button, id] : map)
        if (button == clicked)
            return id;
    // Reached when no button of the map was clicked; the caller gets the same value as for a
    // closed box.
    return req.closeValue;
}

// value goes in as the starting text and is overwritten only on OK, so a cancelled box leaves the
// caller's text as it was.
bool runInput(const QString &caption, const QString &prompt, QString &value)
{
    if (!canShowWidgets())
        return false;
    QInputDialog d(activeParent());
    d.setWindowTitle(caption);
    d.setLabelText(prompt);
    d.setTextValue(value);
    d.setOkButtonText(QStringLiteral("OK"));
    d.setCancelButtonText(QStringLiteral("Cancel"));
    if (d.exec() != QDialog::Accepted)
        return false;
    value = d.textValue();
    return true;
}

} // namespace

// ---- file dialogs --------------------------------------------------------------

QString qtFileFilter(const QString &filter)
{
    // Parts are taken two at a time, so a last name without masks is dropped and an empty filter
    // gives an empty result. "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All
    // (*)": the bracket at the end of the first name is cut off and the masks of the second part
    // are put in its place.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts.at(i).trimmed();
        QStringList masks;
        for (const QString &m : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = m.trimmed();
            // As a wildcard "*.*" matches only names with a dot, while in these filters it stands
            // for all files, hence "*".
            if (!t.isEmpty())
                masks.append(t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (masks.isEmpty())
            masks.append(QStringLiteral("*"));
        // "Text files (*.txt)": the masks in the name are shown once.
        if (name.endsWith(QLatin1Char(')'))) {
            const qsizetype open = name.lastIndexOf(QLatin1Char('('));
            if (open >= 0)
                name = name.left(open).trimmed();
        }
        // A pair without a name is shown by its masks: "|*.txt" gives "*.txt (*.txt)".
        if (name.isEmpty())
            name = masks.join(QLatin1Char(' '));
        // Both texts go in with one arg call, so a "%2" inside the name is not mistaken for the
        // place of the masks.
        out.append(QStringLiteral("%1 (%2)").arg(name, masks.join(QLatin1Char(' '))));
    }
    return out.join(QLatin1String(";;"));
}

namespace {

// An empty string means that nothing was chosen: the dialog was cancelled or could not be shown.
QString runFileDialog(const FileRequest &req)
{
    if (!canShowWidgets())
        return QString();
    const QString filters = qtFileFilter(req.filter);
    QFileDialog d(req.parent ? req.parent : activeParent(), req.title, req.start, filters);
    const QStringList names = filters.split(QLatin1String(";;"));
    // filterIndex counts from 1, so 2 selects names[1]. Zero or a number past the end selects
    // nothing here and leaves the dialog's own choice.
    if (req.filterIndex >= 1 && req.filterIndex <= names.size())
        d.selectNameFilter(names.at(req.filterIndex - 1));
    d.setAcceptMode(req.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Opening accepts only a file that exists; saving must also accept a new name.
    d.setFileMode(req.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QString ext = req.defaultExt;
    // ".pdf" and "pdf" both end as the suffix "pdf", which the dialog adds to a name typed without
    // one.
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!ext.isEmpty())
        d.setDefaultSuffix(ext);
    if (d.exec() != QDialog::Accepted)
        return QString();
    return d.selectedFiles().value(0);
}

} // namespace

// ---- print dialogs ---------------------------------------------------------------

namespace {

// Checked before the preview or a printer is set up, since both call pageSize and paintPage
// without testing them again.
bool usable(const PrintDocument &doc)
{
    return doc.pageCount > 0 && doc.pageSize && doc.paintPage;
}

// Paints every page of doc on printer. A printer keeps its paper for the whole
// job, so a page turned the other way is painted turned on it. The paper is the
// first page's unless the user chose another (in the preview).
bool paintDocument(QPrinter &printer, const PrintDocument &doc, bool ownPaper, QProgressDialog *progress = nullptr)
{
    printer.setFullPage(true);
    // The layout is set before begin() so that the first sheet already has it. With ownPaper false
    // the printer keeps the layout it came with.
    if (ownPaper)
        printer.setPageLayout(pageLayoutOf(doc, 0));
    // Read once, after the layout is settled: this is the orientation of every sheet in the job,
    // and each page is compared with it below.
    const QPageLayout::Orientation sheet = printer.pageLayout().orientation();
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    bool ok = true;
    for (int i = 0; i < doc.pageCount && ok; ++i) {
        // begin() has already opened the first sheet, so newPage() is asked for only from the
        // second page on; otherwise the job would start with a blank sheet.
        if (i > 0)
            ok = printer.newPage();
        // Saved and restored around each page so that the turn below, and the pen, font or
        // transform paintPage leaves behind, do not reach the next page.
        painter.save();
        if (pageLayoutOf(doc, i).orientation() != sheet) {
            const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
            // Moves the origin to the top right corner and turns clockwise, so a page point (x, y)
            // lands at (paper width - y, x). On paper 2480 by 3508 pixels, the far corner (3508,
            // 2480) of a landscape page comes to (0, 3508), the sheet's bottom left.
            painter.translate(paper.width(), 0);
            painter.rotate(90);
        }
        doc.paintPage(painter, i);
        painter.restore();
        if (progress)
            progress->setValue(i + 1);
    }
    // end() stands first so that the painter is ended even after a failed page; with ok in front,
    // && would skip it.
    return painter.end() && ok;
}

// setup supplies the starting values and takes the user's choices only on OK; after false it is
// unchanged.
bool runPrintSetup(const QString &caption, const PrintDocument &doc, PrintSetup &setup)
{
    if (!canShowWidgets())
        return false;
    QDialog d(activeParent());
    d.setObjectName(QLatin1String(printsetup::Dialog));
    d.setWindowTitle(caption);
    auto *outer = new QVBoxLayout(&d);

    QGroupBox *dest = fk::make<QGroupBox>(&d, "DestinationGroup", QStringLiteral("Вывод отчёта"));
    auto *destLayout = new QHBoxLayout(dest);
    QRadioButton *toPrinter = fk::make<QRadioButton>(dest, printsetup::DestPrinter, QStringLiteral("Принтер"));
    QRadioButton *toPreview = fk::make<QRadioButton>(dest, printsetup::DestPreview, QStringLiteral("Просмотр"));
    QRadioButton *toFile = fk::make<QRadioButton>(dest, printsetup::DestFile, QStringLiteral("Файл"));
    destLayout->addWidget(toPrinter);
    destLayout->addWidget(toPreview);
    destLayout->addWidget(toFile);
    outer->addWidget(dest);

    auto *grid = new QGridLayout;
    QComboBox *printers = fk::make<QComboBox>(&d, printsetup::PrinterBox);
    const QStringList names = QPrinterInfo::availablePrinterNames();
    printers->addItems(names);
    // A remembered printer that is no longer installed is not in names, and the box then stays on
    // its first entry.
    const QString preferred = setup.printerName.isEmpty() ? QPrinterInfo::defaultPrinterName() : setup.printerName;
    if (names.contains(preferred))
        printers->setCurrentText(preferred);
    QSpinBox *copies = fk::make<QSpinBox>(&d, printsetup::CopiesBox);
    copies->setRange(1, 999);
    // A count outside the box's range is pulled into it: 0 becomes 1 and 1200 becomes 999.
    copies->setValue(qBound(1, setup.copies, 999));
    QLineEdit *file = fk::make<QLineEdit>(&d, printsetup::FileEdit, setup.fileName);
    QPushButton *browse = fk::make<QPushButton>(&d, printsetup::FileButton, QStringLiteral("..."));
    grid->addWidget(fk::make<QLabel>(&d, "PrinterLabel", QStringLiteral("Принтер:")), 0, 0);
    grid->addWidget(printers, 0, 1, 1, 2);
    grid->addWidget(fk::make<QLabel>(&d, "CopiesLabel", QStringLiteral("Копий:")), 1, 0);
    grid->addWidget(copies, 1, 1);
    grid->addWidget(fk::make<QLabel>(&d, "FileLabel", QStringLiteral("Файл PDF:")), 2, 0);
    grid->addWidget(file, 2, 1);
    grid->addWidget(browse, 2, 2);
    outer->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    QPushButton *ok = fk::make<QPushButton>(&d, printsetup::OkButton, QStringLiteral("ОК"));
    QPushButton *cancel = fk::make<QPushButton>(&d, printsetup::CancelButton, QStringLiteral("Отмена"));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);

    // Without a printer the printer choice is not offered.
    toPrinter->setEnabled(!names.isEmpty());
    // A remembered printer destination turns into the preview when there are no printers, since
    // its button is disabled. A value that is neither printer nor file also selects the preview.
    int destination = setup.destination;
    if (destination == pdPrinter && names.isEmpty())
        destination = pdPreview;
    (destination == pdPrinter ? toPrinter : destination == pdFile ? toFile : toPreview)->setChecked(true);
    // This lambda and the ones below hold references to locals of this function. That works
    // because exec() blocks until the dialog is closed; a dialog left open after the return would
    // use dead variables.
    const auto enable = [&]() {
        printers->setEnabled(toPrinter->isChecked());
        copies->setEnabled(toPrinter->isChecked());
        file->setEnabled(toFile->isChecked());
        browse->setEnabled(toFile->isChecked());
    };
    // Called by hand because the button was checked before the signals are connected.
    enable();
    // The preview button needs no connection: the three buttons exclude one another, so choosing
    // it switches off the printer or file button, and that one's toggled signal runs enable.
    QObject::connect(toPrinter, &QRadioButton::toggled, &d, enable);
    QObject::connect(toFile, &QRadioButton::toggled, &d, enable);
    const auto askFile = [&]() {
        const QString name = SaveFileName(&d, caption, file->text(), QStringLiteral("PDF (*.pdf)|*.pdf"),
                                          QStringLiteral("pdf"));
        if (!name.isEmpty())
            file->setText(name);
    };
    QObject::connect(browse, &QPushButton::clicked, &d, askFile);
    QObject::connect(cancel, &QPushButton::clicked, &d, &QDialog::reject);
    // OK with the file destination and a blank name first asks for a name. If that is cancelled
    // too, the dialog stays open, so a file destination is not returned without a name.
    QObject::connect(ok, &QPushButton::clicked, &d, [&]() {
        if (toFile->isChecked() && file->text().trimmed().isEmpty())
            askFile();
        if (toFile->isChecked() && file->text().trimmed().isEmpty())
            return;
        d.accept();
    });
    Q_UNUSED(doc);
    if (d.exec() != QDialog::Accepted)
        return false;
    // The printer, copies and file are stored whatever the destination, so a later dialog given
    // the same setup starts from them.
    setup.destination = toPrinter->isChecked() ? pdPrinter : toFile->isChecked() ? pdFile : pdPreview;
    setup.printerName = printers->currentText();
    setup.copies = copies->value();
    setup.fileName = file->text().trimmed();
    return true;
}

void runPreview(const QString &caption, const PrintDocument &doc, bool maximised)
{
    if (!canShowWidgets() || !usable(doc))
        return;
    PreviewWindow d(caption, doc, activeParent());
    if (maximised)
        d.setWindowState(d.windowState() | Qt::WindowMaximized);
    d.exec();
}

// False covers a missing QApplication, a document that cannot be painted, an unknown printer and a
// failed job alike; the caller learns no cause.
bool runPrinter(const QString &statusCaption, const PrintDocument &doc, const PrintSetup &setup)
{
    if (!canShowWidgets() || !usable(doc))
        return false;
    const QPrinterInfo info =
        setup.printerName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(setup.printerName);
    // Null when no installed printer has the given name, or when no name was given and the system
    // has no default printer.
    if (info.isNull())
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(doc.title);
    printer.setCopyCount(qMax(1, setup.copies));
    QProgressDialog *status =
        fk::make<QProgressDialog>(activeParent(), "PrintStatus", statusCaption, QString(), 0, doc.pageCount);
    status->setWindowTitle(statusCaption);
    // Without this the progress dialog waits for some seconds and may not appear at all for a
    // short job.
    status->setMinimumDuration(0);
    const bool ok = paintDocument(printer, doc, true, status);
    // Deleted here and not left to the parent, which would keep it until that window goes, or
    // which may be null.
    delete status;
    return ok;
}

} // namespace

namespace {

// Only asks: nothing is printed here, and the temporary QPrinter serves to carry the dialog's
// settings into the returned choice. On cancel the choice comes back as it was constructed.
PrintChoice runPrintDialog(const PrintRequest &request)
{
    PrintChoice choice;
    if (!canShowWidgets())
        return choice;
    QPrinter printer;
    printer.setPageOrientation(request.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, request.parent ? request.parent : activeParent());
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    if (dialog.exec() != QDialog::Accepted)
        return choice;
    choice.accepted = true;
    // The dialog sets an output file name only for printing to a file, so a name that is not empty
    // tells the two cases apart.
    choice.toFile = !printer.outputFileName().isEmpty();
    choice.fileName = printer.outputFileName();
    choice.printerName = printer.printerName();
    // Read back from the printer, not from the request, since the user can change the orientation
    // in the dialog.
    choice.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    return choice;
}

} // namespace

void ApplyPrintChoice(QPrinter &printer, const PrintChoice &choice)
{
    // The format is set explicitly because setOutputFileName switches to PDF by itself only for a
    // name ending in ".pdf".
    if (choice.toFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(choice.fileName);
    } else if (!choice.printerName.isEmpty()) {
        printer.setPrinterName(choice.printerName);
    }
}

// The order of the members matters: pdf writes into buffer, and as the later member it is
// destroyed first, while the buffer still exists.
struct PrintJob::Data
{
    QPrinter printer{QPrinter::HighResolution};
    QString file;
    QBuffer buffer;
    std::unique_ptr<QPdfWriter> pdf;
};

PrintJob::PrintJob(const PrintChoice &choice, QPageLayout::Orientation orientation) : d(std::make_unique<Data>())
{
    // The printer is set up for a file job too, because the PDF writer takes its resolution and
    // page layout from it. The orientation therefore has to be set before the layout is copied.
    ApplyPrintChoice(d->printer, choice);
    d->printer.setPageOrientation(orientation);
    if (choice.toFile) {
        // the paper and resolution the printer would write the file with
        d->file = choice.fileName;
        d->buffer.open(QIODevice::WriteOnly);
        d->pdf = std::make_unique<QPdfWriter>(&d->buffer);
        d->pdf->setResolution(d->printer.resolution());
        d->pdf->setPageLayout(d->printer.pageLayout());
        d->pdf->setCreator(QCoreApplication::applicationName());
    }
}

// Defined here, where Data is complete; the unique_ptr in the header could not delete it.
PrintJob::~PrintJob() = default;

// Finish destroys the PDF writer, so a reference taken for a file job must not be used after it.
QPagedPaintDevice &PrintJob::Device()
{
    if (d->pdf)
        return *d->pdf;
    return d->printer;
}

bool PrintJob::Finish()
{
    if (!d->pdf)
        return true;
    // The writer is gone before the buffer is read, so the bytes can no longer change. A painter
    // still active on it would be left without its device.
    d->pdf.reset();
    // This text is the cause shown when the buffer is empty. The write is then skipped, so an
    // existing file is not replaced by an empty one.
    QString why = QStringLiteral("Ничего не напечатано");
    if (d->buffer.data().isEmpty() || !common::WriteWholeFile(d->file, d->buffer.data(), &why)) {
        ShowMessage(QStringLiteral("Не удалось записать файл ") + d->file + QLatin1Char('\n') + why);
        return false;
    }
    return true;
}

void PreparePreview()
{
    // Set only once a QApplication is there, so a call that comes too early does not use up the
    // single run.
    static bool done = false;
    if (done || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    done = true;
    PrintDocument blank;
    blank.pageCount = 1;
    // In inches: PreviewWindow multiplies page sizes by dots per inch.
    blank.pageSize = [](int) { return QSizeF(8.27, 11.69); };
    blank.paintPage = [](QPainter &, int) {};
    PreviewWindow w(QString(), blank);
    // Polishing resolves the style, palette and font of each control, work that otherwise falls on
    // the first show. The window itself is destroyed on return.
    w.ensurePolished();
    for (QWidget *c : w.findChildren<QWidget *>())
        c->ensurePolished();
}

// The first two calls install the functions that answer a whole request, up to painting a
// PrintDocument; runPrintDialog only returns a choice and leaves the painting to its caller.
void InstallDialogLayer()
{
    SetPresenters(runBox, runInput, runFileDialog);
    SetPrintPresenters(runPrintSetup, runPreview, runPrinter);
    SetPrintPresenter(runPrintDialog);
}

} // namespace dlg
