#pragma once
// Command line of meter-emulator.
//
// Adding an option: declare it in addOptions() and read it in applyOptions()
// (EmuCli.cpp); options of other files can be hooked in with addCliExtension().
#include "emulator/MeterEmulator.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QString>
#include <functional>

namespace emu {

struct CliConfig
{
    Options options;
    Faults faults;
    bool tcp = false;
    QHostAddress tcpAddress = QHostAddress::LocalHost;
    quint16 tcpPort = 10001;
    bool broker = false;
    QHostAddress brokerAddress = QHostAddress::LocalHost;
    quint16 brokerPort = 10002;
    bool pty = false;
    QString ptyLink;  // symbolic link made to the pseudo-terminal's path
    bool verbose = false;
};

void addOptions(QCommandLineParser &parser);
// Fills config from the parsed options; false with error set for a bad value.
bool applyOptions(const QCommandLineParser &parser, CliConfig &config, QString &error);

// Options added by other files: add declares them, apply reads them.
struct CliExtension
{
    std::function<void(QCommandLineParser &)> add;
    std::function<bool(const QCommandLineParser &, CliConfig &, QString &error)> apply;
};
void addCliExtension(CliExtension extension);

// "127.0.0.1:10001", "10001" or ":10001".
bool parseHostPort(const QString &text, QHostAddress &address, quint16 &port);

// Opens the transports the command line asked for (TCP, broker, pseudo-terminal and
// its link) and prints where each is; false after printing why one did not open.
bool serveTransports(EmuListener &listener, const CliConfig &config);

} // namespace emu
