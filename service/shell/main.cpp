// Main block of the service program: creates the windows and runs the message loop.
#include "service/config/forms/Conf.h"
#include "service/link/forms/Connection_Form.h"
#include "service/link/forms/TermUnit.h"
#include "service/link/forms/TestLink.h"
#include "service/link/forms/Unit6.h"
#include "service/link/forms/Version.h"
#include "service/reports/DM.h"
#include "service/reports/forms/ExportToQX7_.h"
#include "service/shell/QX_7M.h"
#include "common/forms/Dialogs.h"
#include "common/forms/Translations.h"

#include <QApplication>

// Builds the main window first because the windows after it take it in their constructors, hands
// most of them back through its Attach calls, then runs the event loop and returns its exit code.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QX_7M_"));
    dlg::InstallQtTranslations();
    dlg::InstallDialogLayer();

    // The windows, in this order.
    Form1 = new TForm1;
    Form5 = new TForm5(Form1);
    Form6 = new TForm6(Form1);
    Form1->AttachSettingsWindow(Form6);
    Form7 = new TForm7(Form1);
    // Takes both windows in one call, so it has to wait until Form7 exists as well.
    Form1->AttachTestWindows(Form5, Form7);
    Form9 = new TForm9(Form1);
    Form1->AttachAboutBox(Form9);
    Config = new TConfig(Form1);
    Form1->AttachConfigWindow(Config);
    // Made before the export window, whose constructor takes it.
    DM_ = new TDM_;
    Connection::Connect_ = new Connection::TConnect_;
    ExportToQX7 = new TExportToQX7(Form1, DM_);
    Form1->AttachExportWindow(ExportToQX7);

    Form1->show();
    const int rc = app.exec();
    // Widgets must be gone before app is destroyed on return, so the main window is deleted here,
    // ahead of DM_, which the export window was given.
    delete Form1;
    delete Connection::Connect_;
    delete DM_;
    return rc;
}
