#pragma once
// The dialog layer of both programs: it shows the message boxes, input boxes and
// file dialogs that common/Messages.h declares. Nothing else shows a QMessageBox,
// QInputDialog or QFileDialog, so tests answer every dialog through a dlg::Responder.
#include "common/Messages.h"

#include <QString>

class QWidget;

namespace dlg {

// Makes the dialogs appear as real windows. Each
// program's main block calls it once, before the first window.
void InstallDialogLayer();

// The class library's filter "Text|*.txt;*.log|All|*.*" in Qt's form
// "Text (*.txt *.log);;All (*)".
QString qtFileFilter(const QString &filter);

} // namespace dlg
