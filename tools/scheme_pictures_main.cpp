// Writes the scheme pictures of the configuration wizard into a folder:
//   scheme-pictures <folder>
#include "tools/SchemePictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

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
    if (!dir.mkpath(QStringLiteral("."))) {
        err << "cannot create " << dir.path() << "\n";
        return 1;
    }
    for (int scheme : wmfgen::schemeNumbers()) {
        QSaveFile f(dir.filePath(wmfgen::schemeFileName(scheme)));
        if (!f.open(QIODevice::WriteOnly) || f.write(wmfgen::schemePicture(scheme)) < 0 || !f.commit()) {
            err << "cannot write " << f.fileName() << "\n";
            return 1;
        }
    }
    return 0;
}
