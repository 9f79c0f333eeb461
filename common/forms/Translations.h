#pragma once
// Qt's own texts in Russian: Qt's Russian translations (qtbase_ru.qm of the Qt
// installation) for the file, print, preview and input dialogs, and the Russian
// locale for calendars and month names, whatever the user's system is set to. The
// programs' own texts are never translated, and the dialog layer sets the message
// boxes' button texts itself, so the system message boxes (dlg::MessageBox) keep
// "ОК", "Да", "Нет", "Отмена" and the message dialogs (dlg::MessageDlg) "OK", "Yes",
// "No", "Cancel".
#include <QString>

namespace dlg {

// Installs the translations on the application (made before); false when the file
// is missing, in which case the standard dialogs stay English.
bool InstallQtTranslations();
// The file it loads.
QString QtTranslationsFile();

} // namespace dlg
