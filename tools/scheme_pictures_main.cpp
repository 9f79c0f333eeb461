// Writes the scheme pictures of the configuration wizard into a folder:
//   scheme-pictures <folder>
#include "common/FileWrite.h"
#include "tools/SchemePictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// Returns 2 for wrong usage and 1 when the folder or a picture cannot be written.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 2) {
        err << "usage: scheme-pictures <folder>\n";
        return 2;
    }
    const QDir dir(args.at(1));
    // Creates missing parent folders too, and succeeds if the folder already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << dir.path() << "\n";
        return 1;
    }
    for (int scheme : wmfgen::schemeNumbers()) {
        const QString name = dir.filePath(wmfgen::schemeFileName(scheme));
        QString why;
        // The first failure ends the run; pictures written before it stay in the folder.
        if (!common::WriteWholeFile(name, wmfgen::schemePicture(scheme), &why)) {
            err << "cannot write " << name << ": " << why << "\n";
            return 1;
        }
    }
    return 0;
}
