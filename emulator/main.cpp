// meter-emulator: a QX-7 family meter for the service program and the console,
// on a TCP port, as a broker and on a pseudo-terminal.
#include "emulator/EmuCli.h"
#include "emulator/MeterBus.h"
#include "emulator/MeterEmulator.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("meter-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Emulates a QX-7M (or its EVK variant), an older QX-7 / DR-7 or the data-transfer device.\n"
        "Example: meter-emulator --tcp 127.0.0.1:10001 --model qx7m"));
    parser.addHelpOption();
    emu::addOptions(parser);
    // For --help or an unknown option this prints its text and ends the process itself, so every
    // option must have been added by now.
    parser.process(app);

    emu::CliConfig config;
    QString error;
    // Exit code 2 stands for a refused option value, 1 further down for transports that could not
    // be served.
    if (!emu::applyOptions(parser, config, error)) {
        std::fprintf(stderr, "meter-emulator: %s\n", qPrintable(error));
        return 2;
    }
    // Bus mode returns from here: the single emulator, its faults and its frame trace below are
    // not set up on this path.
    if (emu::busConfig().wanted)
        return emu::runBus(config);

    emu::MeterEmulator emulator(config.options);
    emulator.faults() = config.faults;
    if (config.verbose) {
        QObject::connect(&emulator, &emu::MeterEmulator::frameReceived, [](const QByteArray &f) {
            std::printf("<- %s\n", f.toHex(' ').constData());
            // Redirected output is block-buffered, so without the flush a frame would reach a pipe
            // or log late.
            std::fflush(stdout);
        });
        QObject::connect(&emulator, &emu::MeterEmulator::answerSent, [](const QByteArray &f) {
            std::printf("-> %s\n", f.toHex(' ').constData());
            std::fflush(stdout);
        });
    }
    if (!emu::serveTransports(emulator, config))
        return 1;
    std::printf("model: %s  number: %s  baud: %d\n", qPrintable(emu::modelName(config.options.model)),
                qPrintable(config.options.number), config.options.baud);
    std::fflush(stdout);
    return app.exec();
}
