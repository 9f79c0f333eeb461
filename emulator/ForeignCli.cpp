// Command-line options of meter-emulator for other makers' meters and the GSM modem:
//
//   meter-emulator --foreign vkt7 --foreign-address 23 --foreign-tcp 127.0.0.1:10011
//   meter-emulator --foreign tsrv --foreign-pty --modem --modem-link /tmp/modem
//   meter-emulator --foreign vist --modem --modem-dial busy --modem-transcript modem.log
//
// The meter serves its own transports; behind --modem the same meter answers in the
// call's data mode.
#include "emulator/EmuCli.h"
#include "emulator/ForeignLink.h"
#include "emulator/ForeignModem.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace emu {

namespace {

// Name, help text and value name (none for a switch).
struct ForeignOption
{
    // Written without the leading dashes; applyForeignOptions looks the option up by this same
    // text, so both places must change together.
    const char *name;
    const char *help;
    // A null pointer makes the option a switch; any text makes the parser demand an argument after
    // it.
    const char *value;
};

// An entry here only makes the parser accept and describe an option. It has no effect until
// applyForeignOptions reads it.
const ForeignOption OptionTable[] = {
    {"foreign", "Another maker's meter: vist, vkt7 or tsrv.", "kind"},
    {"foreign-address", "Its address (VIST: the CALL number; VKT-7: 0-99; TSRV: 1-247).", "n"},
    {"foreign-tcp", "Serve it on TCP with bare frames.", "host:port"},
    {"foreign-broker", "Serve it behind the broker envelope.", "host:port"},
    {"foreign-nodx-id", "The controller identifier the broker knows.", "n"},
    {"foreign-pty", "Serve it on a pseudo-terminal.", nullptr},
    {"foreign-pty-link", "Symbolic link made to its pseudo-terminal.", "path"},
    {"foreign-baud", "Its line rate (pseudo-terminal, broker).", "baud"},
    {"foreign-clock", "Its clock at start, \"yyyy-MM-dd hh:mm:ss\".", "time"},
    {"foreign-values", "TSRV: data bytes of the value answer (44; 56 carries the volume flows).", "n"},
    {"foreign-drop", "Answers not sent (-1: every one).", "n"},
    {"foreign-delay", "Every answer waits this long.", "ms"},
    {"foreign-delay-count", "Only the first n answers wait (-1: every one).", "n"},
    {"foreign-busy", "It takes one request at a time: an answer waits for the one before it to go out.", nullptr},
    {"foreign-bad-crc", "Answers with wrong check bytes (-1: every one).", "n"},
    {"foreign-short", "Short answers with --foreign-short-to data bytes (-1: every one).", "n"},
    {"foreign-short-to", "Data bytes a short answer keeps.", "n"},
    {"foreign-exception", "Modbus exception answers instead (-1: every one).", "n"},
    {"modem", "A GSM modem on a pseudo-terminal; its calls reach the --foreign meter.", nullptr},
    {"modem-link", "Symbolic link made to the modem's pseudo-terminal.", "path"},
    {"modem-dial", "How a dial ends: connect, no-carrier, busy, no-answer, no-dialtone, error, silence.", "result"},
    {"modem-dial-delay", "The network's time to answer a dial.", "ms"},
    {"modem-guard", "Guard time of the \"+++\" escape.", "ms"},
    {"modem-drop-carrier", "The carrier drops this long after CONNECT.", "ms"},
    {"modem-error", "Commands answered ERROR, by prefix, e.g. AT+CBST.", "list"},
    {"modem-echo", "The modem echoes commands.", nullptr},
    {"modem-transcript", "Every command the modem receives is appended to this file.", "file"},
};

void addForeignOptions(QCommandLineParser &parser)
{
    for (const ForeignOption &o : OptionTable) {
        if (o.value)
            parser.addOption({QString::fromLatin1(o.name), QString::fromUtf8(o.help), QString::fromLatin1(o.value)});
        else
            parser.addOption({QString::fromLatin1(o.name), QString::fromUtf8(o.help)});
    }
}

// An option that was not given has an empty value, so an empty link counts as success and callers
// need not test for it.
bool makeLink(const QString &path, const QString &link)
{
    if (link.isEmpty())
        return true;
    // QFile::link fails when the name already exists, so a link left by an earlier run has to go
    // first.
    QFile::remove(link);
    return QFile::link(path, link);
}

// Works in a fixed order: the meter's options, its faults, its transports, then the modem, which
// needs the finished meter. The first failure puts its message in error and returns false. Without
// --foreign and --modem it succeeds and creates nothing.
bool applyForeignOptions(const QCommandLineParser &parser, CliConfig &, QString &error)
{
    const bool foreign = parser.isSet(QStringLiteral("foreign"));
    const bool modem = parser.isSet(QStringLiteral("modem"));
    if (!foreign && !modem)
        return true;
    // Reads one integer option into target. An option that is not set leaves target at its default
    // and counts as success. Both bounds are allowed: --foreign-delay-count takes -1, but -2 gives
    // "--foreign-delay-count: expected -1 to 1000000".
    auto number = [&](const char *name, int &target, int lo, int hi) {
        const QString key = QString::fromLatin1(name);
        if (!parser.isSet(key))
            return true;
        bool ok = false;
        const int v = parser.value(key).trimmed().toInt(&ok);
        if (!ok || v < lo || v > hi) {
            error = QStringLiteral("--%1: expected %2 to %3").arg(key).arg(lo).arg(hi);
            return false;
        }
        target = v;
        return true;
    };

    // Stays null when only --modem is given; the modem then runs with no meter attached.
    ForeignEmulator *meter = nullptr;
    if (foreign) {
        ForeignOptions o;
        if (!parseForeignKind(parser.value(QStringLiteral("foreign")), o.kind)) {
            error = QStringLiteral("--foreign: expected vist, vkt7 or tsrv");
            return false;
        }
        // number() fills an int, so the unsigned fields go through these two and are converted
        // back below. address starts from the default in o and so keeps it when the option is
        // absent, while the controller identifier becomes 0.
        int address = int(o.address), nodx = 0;
        if (!number("foreign-address", address, 0, 1000000) || !number("foreign-nodx-id", nodx, 0, 0x7FFFFFFF)
            || !number("foreign-baud", o.baud, 1200, 115200) || !number("foreign-values", o.valueBytes, 0, 250))
            return false;
        o.address = quint32(address);
        o.nodxId = quint32(nodx);
        if (parser.isSet(QStringLiteral("foreign-clock"))) {
            o.clockStart = QDateTime::fromString(parser.value(QStringLiteral("foreign-clock")),
                                                 QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            // A text that does not match the format yields an invalid time, which is refused here
            // so that a typing error does not pass as a clock that was never set.
            if (!o.clockStart.isValid()) {
                error = QStringLiteral("--foreign-clock: expected \"yyyy-MM-dd hh:mm:ss\"");
                return false;
            }
        }
        // The application object owns the meter, so it outlives this function and goes with the
        // application.
        meter = new ForeignEmulator(o, QCoreApplication::instance());
        // A reference, so number() writes straight into the meter's own fault settings. They are
        // filled before any transport opens, so the first answer already follows them.
        ForeignFaults &f = meter->faults();
        if (!number("foreign-drop", f.dropCount, -1, 1000000) || !number("foreign-delay", f.delayMs, 0, 600000)
            || !number("foreign-delay-count", f.delayCount, -1, 1000000)
            || !number("foreign-bad-crc", f.badCrcCount, -1, 1000000)
            || !number("foreign-short", f.shortCount, -1, 1000000) || !number("foreign-short-to", f.shortTo, 0, 250)
            || !number("foreign-exception", f.exceptionCount, -1, 1000000))
            return false;
        f.busy = parser.isSet(QStringLiteral("foreign-busy"));
        auto listen = [&](const char *name, bool broker) {
            const QString key = QString::fromLatin1(name);
            if (!parser.isSet(key))
                return true;
            QHostAddress address;
            quint16 p = 0;
            if (!parseHostPort(parser.value(key), address, p) || !listenAndShow(*meter, broker, name, address, p)) {
                error = QStringLiteral("--%1: cannot listen on %2").arg(key, parser.value(key));
                return false;
            }
            return true;
        };
        // Both transports may be asked for together; they then serve the same meter.
        if (!listen("foreign-tcp", false) || !listen("foreign-broker", true))
            return false;
        if (parser.isSet(QStringLiteral("foreign-pty"))) {
            const QString path = meter->openPty();
            // A link that cannot be made is an error even though the terminal did open, because
            // whoever asked for the link would look for the terminal there.
            if (path.isEmpty() || !makeLink(path, parser.value(QStringLiteral("foreign-pty-link")))) {
                error = QStringLiteral("--foreign-pty: cannot open a pseudo-terminal or make its link");
                return false;
            }
            std::printf("foreign-pty: %s\n", qPrintable(path));
        }
    }
    if (modem) {
        ModemOptions mo;
        // Without the option mo.dial keeps its default; only a text that was given and not
        // recognised is an error.
        if (parser.isSet(QStringLiteral("modem-dial"))
            && !parseDialResult(parser.value(QStringLiteral("modem-dial")), mo.dial)) {
            error = QStringLiteral("--modem-dial: expected connect, no-carrier, busy, no-answer, no-dialtone, error or silence");
            return false;
        }
        // The carrier limit of 86400000 ms is 24 hours.
        if (!number("modem-dial-delay", mo.dialDelayMs, 0, 600000) || !number("modem-guard", mo.guardMs, 0, 10000)
            || !number("modem-drop-carrier", mo.dropCarrierMs, 0, 86400000))
            return false;
        // Empty parts are skipped because an empty text is a prefix of every command:
        // "AT+CBST,,ATD" gives two prefixes, not three.
        if (parser.isSet(QStringLiteral("modem-error")))
            mo.errorPrefixes = parser.value(QStringLiteral("modem-error")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        mo.echo = parser.isSet(QStringLiteral("modem-echo"));
        auto *m = new ModemEmulator(mo, QCoreApplication::instance());
        // The modem gets a pointer to the meter inside the ForeignEmulator, so calls share its
        // state with the direct transports.
        if (meter)
            m->attachMeter(&meter->meter());
        const QString path = m->openPty();
        if (path.isEmpty() || !makeLink(path, parser.value(QStringLiteral("modem-link")))) {
            error = QStringLiteral("--modem: cannot open a pseudo-terminal or make its link");
            return false;
        }
        if (parser.isSet(QStringLiteral("modem-transcript"))) {
            const QString file = parser.value(QStringLiteral("modem-transcript"));
            // The lambda copies the file name because it runs long after this function has
            // returned. The file is opened and closed for each command, so every line can be read
            // at once and earlier content is kept. If it cannot be opened, that command goes
            // unrecorded.
            QObject::connect(m, &ModemEmulator::commandReceived, m, [file](const QString &command) {
                QFile f(file);
                if (f.open(QIODevice::Append))
                    f.write(command.toLatin1() + '\n');
            });
        }
        std::printf("modem: %s\n", qPrintable(path));
    }
    // Output to a pipe or file is buffered in full, so without the flush a program that started
    // the emulator would wait for the addresses and paths printed above.
    std::fflush(stdout);
    return true;
}

// The constructor hands over the two functions as a pair: one declares the options before parsing,
// the other applies them afterwards.
struct ForeignCliRegistrar
{
    ForeignCliRegistrar() { addCliExtension({addForeignOptions, applyForeignOptions}); }
};
// Nothing refers to this object by name; constructing it during static initialisation is its whole
// use, and without it the --foreign and --modem options would not exist.
const ForeignCliRegistrar foreignCliRegistrar;

} // namespace

} // namespace emu
