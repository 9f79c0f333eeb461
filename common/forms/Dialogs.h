#pragma once
// The dialog layer of both programs: it shows the message boxes, input boxes, file
// dialogs and print dialogs that common/Messages.h declares. Nothing else shows a
// QMessageBox, QInputDialog, QFileDialog, QPrintDialog or a print preview, so
// tests answer every dialog through a dlg::Responder.
#include "common/Messages.h"

#include <QPageLayout>
#include <QString>

#include <memory>

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace dlg {

// Makes the dialogs appear as real windows. Each
// program's main block calls it once, before the first window.
void InstallDialogLayer();

// Makes the preview's controls once without showing them, so that the first preview
// of a session opens as fast as the next; called while a window that prints is idle.
void PreparePreview();

// Names of the print set-up dialog's controls (objectName), for tests.
namespace printsetup {
inline constexpr char Dialog[] = "PrintSetupDialog";
inline constexpr char DestPrinter[] = "DestPrinter";
inline constexpr char DestPreview[] = "DestPreview";
inline constexpr char DestFile[] = "DestFile";
inline constexpr char PrinterBox[] = "PrinterBox";
inline constexpr char CopiesBox[] = "CopiesBox";
inline constexpr char FileEdit[] = "FileEdit";
inline constexpr char FileButton[] = "FileButton";
inline constexpr char OkButton[] = "OkButton";
inline constexpr char CancelButton[] = "CancelButton";
} // namespace printsetup

// Points a printer at what the print dialog chose: a PDF file, or the named
// printer (none named: the default one). A window that paints a file itself uses
// PrintJob, which checks the write.
void ApplyPrintChoice(QPrinter &printer, const PrintChoice &choice);

// A print job on the print dialog's choice, for a window that paints its own pages.
// On a printer it paints on the QPrinter; for "print to file" on a PDF in memory
// with the printer's paper, margins and resolution, which Finish writes whole
// through a checked write: a file that cannot be written (a full disk) is an error
// with its cause, and an older file stays as it was.
class PrintJob
{
public:
    PrintJob(const PrintChoice &choice, QPageLayout::Orientation orientation);
    ~PrintJob();
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;

    // What to paint on, between QPainter::begin and end.
    QPagedPaintDevice &Device();
    // Once the painter has ended: the file written (nothing to do on a printer);
    // false, with "Не удалось записать файл " and the file's name and cause shown,
    // when it could not be.
    bool Finish();

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// A filter of caption and mask pairs, "Text|*.txt;*.log|All|*.*", in Qt's form
// "Text (*.txt *.log);;All (*)".
QString qtFileFilter(const QString &filter);

} // namespace dlg
