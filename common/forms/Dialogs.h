#pragma once
// The dialog layer of both programs: it shows the message boxes, input boxes, file
// dialogs and print dialogs that common/Messages.h declares. Nothing else shows a
// QMessageBox, QInputDialog, QFileDialog, QPrintDialog or QPrintPreviewDialog, so
// tests answer every dialog through a dlg::Responder.
#include "common/Messages.h"

#include <QString>

class QPrinter;
class QWidget;

namespace dlg {

// Makes the dialogs appear as real windows. Each
// program's main block calls it once, before the first window.
void InstallDialogLayer();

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
// printer (none named: the default one).
void ApplyPrintChoice(QPrinter &printer, const PrintChoice &choice);

// The class library's filter "Text|*.txt;*.log|All|*.*" in Qt's form
// "Text (*.txt *.log);;All (*)".
QString qtFileFilter(const QString &filter);

} // namespace dlg
