#include "console/Korvex.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Only the start window's closing ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    Korvex::CreateForms();
    const int code = app.exec();
    Korvex::FreeForms();
    return code;
}
