#include "common/forms/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace dlg {

namespace {
const QLocale Russian(QLocale::Russian, QLocale::Russia);
}

QString QtTranslationsFile()
{
    return QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_ru.qm"));
}

bool InstallQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // calendars and month names in Russian, whatever the user's system is set to;
    // numbers in texts follow the program's own decimal separator, not this locale
    QLocale::setDefault(Russian);
    auto *qtbase = new QTranslator(app);
    if (!qtbase->load(QtTranslationsFile())) {
        delete qtbase;
        return false;
    }
    return QCoreApplication::installTranslator(qtbase);
}

} // namespace dlg
