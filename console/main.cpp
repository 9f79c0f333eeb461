/*
 * Sets up Qt, its translations and the dialog layer before creating the forms, and frees the forms
 * while app still exists.
 */
#include "console/Korvex.h"

#include "common/forms/Dialogs.h"
#include "common/forms/Translations.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    dlg::InstallQtTranslations();
    dlg::InstallDialogLayer();
    // Only the start window's closing ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Korvex::CreateForms();
    const int code = app.exec();
    Korvex::FreeForms();
    return code;
}
