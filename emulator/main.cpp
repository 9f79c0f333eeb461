// meter-emulator: a QX-7 family meter for the service program and the console,
// on a TCP port, as a broker and on a pseudo-terminal.
#include "emulator/EmuCli.h"
#include "emulator/MeterBus.h"
#include "emulator/MeterEmulator.h"

#include <QCoreApplication>
#include <QFile>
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
    parser.process(app);

    emu::CliConfig config;
    QString error;
    if (!emu::applyOptions(parser, config, error)) {
        std::fprintf(stderr, "meter-emulator: %s\n", qPrintable(error));
        return 2;
    }
    if (emu::busConfig().wanted)
        return emu::runBus(config);

    emu::MeterEmulator emulator(config.options);
    emulator.faults() = config.faults;
    if (config.verbose) {
        QObject::connect(&emulator, &emu::MeterEmulator::frameReceived, [](const QByteArray &f) {
            std::printf("<- %s\n", f.toHex(' ').constData());
            std::fflush(stdout);
        });
        QObject::connect(&emulator, &emu::MeterEmulator::answerSent, [](const QByteArray &f) {
            std::printf("-> %s\n", f.toHex(' ').constData());
            std::fflush(stdout);
        });
    }
    // Opens one TCP transport and prints where it listens.
    auto serve = [&](const char *name, bool (emu::MeterEmulator::*listen)(const QHostAddress &, quint16),
                     quint16 (emu::MeterEmulator::*port)() const, const QHostAddress &address, quint16 wanted) {
        if (!(emulator.*listen)(address, wanted)) {
            std::fprintf(stderr, "meter-emulator: cannot listen on %s:%u\n", qPrintable(address.toString()),
                         unsigned(wanted));
            return false;
        }
        std::printf("%s: %s:%u\n", name, qPrintable(address.toString()), unsigned((emulator.*port)()));
        return true;
    };
    if (config.tcp
        && !serve("tcp", &emu::MeterEmulator::listenTcp, &emu::MeterEmulator::tcpPort, config.tcpAddress, config.tcpPort))
        return 1;
    if (config.broker
        && !serve("broker", &emu::MeterEmulator::listenBroker, &emu::MeterEmulator::brokerPort, config.brokerAddress,
                  config.brokerPort))
        return 1;
    if (config.pty) {
        const QString path = emulator.openPty();
        if (path.isEmpty()) {
            std::fprintf(stderr, "meter-emulator: cannot open a pseudo-terminal\n");
            return 1;
        }
        if (!config.ptyLink.isEmpty()) {
            QFile::remove(config.ptyLink);
            if (!QFile::link(path, config.ptyLink))
                std::fprintf(stderr, "meter-emulator: cannot make the link %s\n", qPrintable(config.ptyLink));
        }
        std::printf("pty: %s\n", qPrintable(path));
    }
    std::printf("model: %s  number: %s  baud: %d\n", qPrintable(emu::modelName(config.options.model)),
                qPrintable(config.options.number), config.options.baud);
    std::fflush(stdout);
    return app.exec();
}
