/*
 * Turns the command line of the emulator into a CliConfig and opens the transports it names.
 * addOptions() declares the options, the caller's parser reads the arguments, applyOptions()
 * checks the values and fills the config, and serveTransports() acts on it, so they must run in
 * that order. Options from other files come in through a shared list that addCliExtension() fills;
 * it has to be complete before addOptions() runs. Bad values are reported through an error text
 * and a false result, while transport failures are printed to stderr.
 */
#include "emulator/EmuCli.h"

#include <QFile>
#include <QList>

#include <cstdio>

namespace emu {

namespace {

// The list is a local static, built on first use, because other files register from static
// constructors and the order in which files are initialized is not fixed. A plain global could be
// used before it exists.
QList<CliExtension> &extensions()
{
    static QList<CliExtension> list;
    return list;
}

// A 0x prefix is taken only in base 16, where it is optional: "0x0E" and "0E" both give 14. On
// failure v no longer holds its earlier value, so the result has to be checked.
bool toInt(const QString &text, int &v, int base = 10)
{
    bool ok = false;
    const QString t = text.trimmed();
    if (base == 16 && (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))))
        v = t.mid(2).toInt(&ok, 16);
    else
        v = t.toInt(&ok, base);
    return ok;
}

bool toUInt(const QString &text, quint32 &v)
{
    bool ok = false;
    v = text.trimmed().toUInt(&ok, 10);
    return ok;
}

// Bauds a meter of the family speaks that the pseudo-terminal and the broker know.
bool knownBaud(int baud)
{
    // The message for --baud in applyOptions() repeats these values; change both together.
    for (int b : {2400, 4800, 9600, 19200, 38400, 57600, 115200})
        if (b == baud)
            return true;
    return false;
}

} // namespace

// Extensions are applied in the order they were registered, and one registered after addOptions()
// has run would be applied without its options having been declared.
void addCliExtension(CliExtension extension)
{
    extensions().append(std::move(extension));
}

// Splits at the last colon. With no host, as in "10001" or ":10001", address keeps what the caller
// put there, which is how the defaults of CliConfig survive. The host must be a numeric address,
// because setAddress() does not resolve names: "localhost:10001" is refused.
bool parseHostPort(const QString &text, QHostAddress &address, quint16 &port)
{
    QString host;
    QString portText = text.trimmed();
    const int colon = portText.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = portText.left(colon);
        portText = portText.mid(colon + 1);
    }
    bool ok = false;
    const uint p = portText.toUInt(&ok);
    // Going through the wider uint catches numbers such as 65536, which would wrap to 0 in a
    // quint16. Port 0 passes.
    if (!ok || p > 65535)
        return false;
    if (!host.isEmpty() && !address.setAddress(host))
        return false;
    port = quint16(p);
    return true;
}

// The defaults named in the help texts are only words to the parser. The real ones are the initial
// values of CliConfig, Options and Faults, so a changed default has to be changed in both places.
void addOptions(QCommandLineParser &parser)
{
    // Transports.
    parser.addOption({QStringLiteral("tcp"), QStringLiteral("Serve bare frames over TCP (default 127.0.0.1:10001)."),
                      QStringLiteral("[host:]port")});
    parser.addOption({QStringLiteral("broker"), QStringLiteral("Serve as a broker: frames in the controller envelope."),
                      QStringLiteral("[host:]port")});
    parser.addOption({QStringLiteral("pty"), QStringLiteral("Serve on a pseudo-terminal; its path is printed.")});
    parser.addOption({QStringLiteral("pty-link"), QStringLiteral("Make a symbolic link to the pseudo-terminal."),
                      QStringLiteral("path")});
    // The device.
    parser.addOption({QStringLiteral("model"), QStringLiteral("qx7m, evk, qx7, dr7 or upd (default qx7m)."),
                      QStringLiteral("model")});
    parser.addOption({QStringLiteral("number"), QStringLiteral("Meter number, up to 8 digits (default 12345678)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Seed of memory, archives and clock (default 1)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("baud"), QStringLiteral("Baud the meter listens at (default 9600)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("write-protect"), QStringLiteral("Memory writes answer 0xF0.")});
    parser.addOption({QStringLiteral("old-type"), QStringLiteral("Type byte of an older QX-7 (default 3; 20 DR-7)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("medium"), QStringLiteral("DR-7 medium: 0 air, 1 gas, 2 steam."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("capacity"), QStringLiteral("Data-transfer device sectors: 64, 32, 16, 8 or 0."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("firmware"), QStringLiteral("Firmware version text."), QStringLiteral("text")});
    parser.addOption({QStringLiteral("model-char"), QStringLiteral("QX-7M model character (default B)."),
                      QStringLiteral("c")});
    parser.addOption({QStringLiteral("nodx-id"), QStringLiteral("Controller identifier the broker serves (default 0)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("flash-type"), QStringLiteral("Flash chip type code 4, 5 or 6 (default 5)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("no-tatm"), QStringLiteral("The QX-7M has no atmospheric temperature.")});
    parser.addOption({QStringLiteral("clock"), QStringLiteral("Meter clock at start, \"yyyy-MM-dd hh:mm:ss\"."),
                      QStringLiteral("time")});
    // Faults of the answers.
    parser.addOption({QStringLiteral("error-status"), QStringLiteral("Status put in answers, e.g. 0xFF or 0xFE."),
                      QStringLiteral("hex")});
    parser.addOption({QStringLiteral("error-count"), QStringLiteral("Answers that get the status (-1 all, default)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("drop"), QStringLiteral("Answers not sent (-1 all)."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("delay"), QStringLiteral("Delay of every answer, ms."), QStringLiteral("ms")});
    parser.addOption({QStringLiteral("delay-from"),
                      QStringLiteral("The delay applies from the n-th answer on (counted from 1; default: all)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("delay-count"),
                      QStringLiteral("The delay applies to this many answers, then the meter answers in time "
                                     "again (-1 all, default)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("busy"),
                      QStringLiteral("The meter takes one request at a time: an answer waits for the one before "
                                     "it to go out, then its delay.")});
    parser.addOption({QStringLiteral("split"), QStringLiteral("Send answers in two pieces, the first of n bytes."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("split-gap"), QStringLiteral("Pause between the pieces, ms (default 20)."),
                      QStringLiteral("ms")});
    parser.addOption({QStringLiteral("corrupt"), QStringLiteral("Answers with a wrong check word (-1 all)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("truncate"), QStringLiteral("Cut answers to n bytes."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("only-command"), QStringLiteral("Faults only for this command byte."),
                      QStringLiteral("hex")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print every frame.")});
    // More options: add them above and read them in applyOptions(), or register a
    // CliExtension from another file.
    for (const CliExtension &e : std::as_const(extensions()))
        if (e.add)
            e.add(parser);
}

// Value options that are absent leave the config's field alone, so it must come in holding the
// defaults; plain switches are assigned either way. On a false result the config may be partly
// filled.
bool applyOptions(const QCommandLineParser &parser, CliConfig &config, QString &error)
{
    Options &o = config.options;
    Faults &f = config.faults;
    // An absent option counts as success and leaves the target untouched. That lets calls be
    // joined with || so that the first bad value stops the chain with its own message.
    auto intOption = [&](const char *name, int &target, int base = 10) {
        const QString key = QString::fromLatin1(name);
        if (!parser.isSet(key))
            return true;
        if (!toInt(parser.value(key), target, base)) {
            error = QStringLiteral("--%1: not a number: %2").arg(key, parser.value(key));
            return false;
        }
        return true;
    };

    if (parser.isSet(QStringLiteral("tcp"))) {
        config.tcp = true;
        if (!parseHostPort(parser.value(QStringLiteral("tcp")), config.tcpAddress, config.tcpPort)) {
            error = QStringLiteral("--tcp: expected [host:]port");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("broker"))) {
        config.broker = true;
        if (!parseHostPort(parser.value(QStringLiteral("broker")), config.brokerAddress, config.brokerPort)) {
            error = QStringLiteral("--broker: expected [host:]port");
            return false;
        }
    }
    // Asking for the link alone is enough to open the pseudo-terminal as well.
    config.pty = parser.isSet(QStringLiteral("pty")) || parser.isSet(QStringLiteral("pty-link"));
    config.ptyLink = parser.value(QStringLiteral("pty-link"));
    if (!config.tcp && !config.broker && !config.pty)
        config.tcp = true; // 127.0.0.1:10001

    if (parser.isSet(QStringLiteral("model"))) {
        const QString name = parser.value(QStringLiteral("model"));
        const auto m = modelFromName(name);
        if (!m) {
            error = QStringLiteral("--model: unknown model %1").arg(name);
            return false;
        }
        o.model = *m;
        // A name starting with "dr" also sets the type byte to 20. It has to happen before
        // --old-type is read below, so that an explicit type still wins.
        if (name.trimmed().toLower().startsWith(QLatin1String("dr")))
            o.oldType = 20;
    }
    if (parser.isSet(QStringLiteral("number"))) {
        const QString n = parser.value(QStringLiteral("number")).trimmed();
        // Spaces around the number are trimmed before the length is checked, and leading zeros
        // stay because the number is kept as text.
        bool digits = !n.isEmpty() && n.size() <= 8;
        for (QChar c : n)
            digits = digits && c.isDigit();
        if (!digits) {
            error = QStringLiteral("--number: expected up to 8 digits");
            return false;
        }
        o.number = n;
    }
    auto uintOption = [&](const char *name, quint32 &target) {
        const QString key = QString::fromLatin1(name);
        if (parser.isSet(key) && !toUInt(parser.value(key), target)) {
            error = QStringLiteral("--%1: not a number: %2").arg(key, parser.value(key));
            return false;
        }
        return true;
    };
    // Meant to stand after intOption() in an || chain: it runs only when the number could be read,
    // so it cannot replace the "not a number" message. It also tests values that were not given,
    // so the defaults must satisfy the same ranges.
    auto fails = [&](bool bad, const QString &message) {
        if (bad)
            error = message;
        return bad;
    };

    if (!uintOption("seed", o.seed))
        return false;
    if (!intOption("baud", o.baud)
        || fails(!knownBaud(o.baud), QStringLiteral("--baud: expected 2400, 4800, 9600, 19200, 38400, 57600 or 115200")))
        return false;
    o.writeProtect = parser.isSet(QStringLiteral("write-protect"));
    if (!intOption("old-type", o.oldType) || fails(o.oldType < 0 || o.oldType > 255, QStringLiteral("--old-type: expected 0 to 255"))
        || !intOption("medium", o.medium))
        return false;
    if (!intOption("capacity", o.updCapacity)
        || fails(o.updCapacity != 64 && o.updCapacity != 32 && o.updCapacity != 16 && o.updCapacity != 8
                     && o.updCapacity != 0,
                 QStringLiteral("--capacity: expected 64, 32, 16, 8 or 0")))
        return false;
    // The geometry lookup doubles as the check: a type code without a geometry is refused, so the
    // flash size is known for whatever passes.
    if (!intOption("flash-type", o.flashType)
        || fails(!flashGeometry(o.flashType), QStringLiteral("--flash-type: expected 4, 5 or 6")))
        return false;
    if (parser.isSet(QStringLiteral("firmware")))
        o.version = parser.value(QStringLiteral("firmware")).toLatin1();
    if (parser.isSet(QStringLiteral("model-char"))) {
        const QString c = parser.value(QStringLiteral("model-char"));
        // An empty value and a longer one such as "BC" are both refused, since the field holds a
        // single char.
        if (c.size() != 1) {
            error = QStringLiteral("--model-char: expected one character");
            return false;
        }
        o.modelChar = char(c.at(0).toLatin1());
    }
    if (!uintOption("nodx-id", o.nodxId))
        return false;
    // The switch names the absence, so the flag is stored inverted: without --no-tatm the meter
    // has the temperature.
    o.hasTatm = !parser.isSet(QStringLiteral("no-tatm"));
    if (parser.isSet(QStringLiteral("clock"))) {
        o.clockStart = QDateTime::fromString(parser.value(QStringLiteral("clock")), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (!o.clockStart.isValid()) {
            error = QStringLiteral("--clock: expected \"yyyy-MM-dd hh:mm:ss\"");
            return false;
        }
    }

    // Zero stands for no error status, and it is what remains when the option is absent. The value
    // is read as hexadecimal with or without the prefix, so "FE" and "0xFE" both give 254.
    int status = 0;
    if (!intOption("error-status", status, 16)
        || fails(status < 0 || status > 255, QStringLiteral("--error-status: expected a byte, e.g. 0xFF")))
        return false;
    f.errorStatus = quint8(status);
    // A status given alone applies to all answers. This must precede the reading of --error-count,
    // which then narrows it: 0xFF with a count of 3 ends as 3, not -1.
    f.errorCount = status != 0 ? -1 : 0;
    // These numbers go in without range checks; -1 is a valid entry for the counts. Only the
    // command byte is read as hexadecimal, so "10" there means 16.
    if (!intOption("error-count", f.errorCount) || !intOption("drop", f.dropCount) || !intOption("delay", f.delayMs)
        || !intOption("delay-from", f.delayFrom) || !intOption("delay-count", f.delayCount)
        || !intOption("split", f.splitAt) || !intOption("split-gap", f.splitGapMs)
        || !intOption("corrupt", f.corruptCount) || !intOption("truncate", f.truncateTo)
        || !intOption("only-command", f.onlyCommand, 16))
        return false;
    f.busy = parser.isSet(QStringLiteral("busy"));
    config.verbose = parser.isSet(QStringLiteral("verbose"));

    // Extensions come last because they build on the finished options; the copy options, for
    // instance, take over the seed and the clock start read above. A failing extension sets error
    // itself.
    for (const CliExtension &e : std::as_const(extensions()))
        if (e.apply && !e.apply(parser, config, error))
            return false;
    return true;
}

// Opens TCP, broker and pseudo-terminal in that order and stops at the first failure. Transports
// opened before it are not closed here; that is left to the caller and the listener.
bool serveTransports(EmuListener &listener, const CliConfig &config)
{
    // Wraps listenAndShow() so that both network transports report a failure in the same words,
    // with the address and port that could not be used.
    auto serve = [&](bool broker, const char *name, const QHostAddress &address, quint16 port) {
        if (listenAndShow(listener, broker, name, address, port))
            return true;
        std::fprintf(stderr, "meter-emulator: cannot listen on %s:%u\n", qPrintable(address.toString()), unsigned(port));
        return false;
    };
    if (config.tcp && !serve(false, "tcp", config.tcpAddress, config.tcpPort))
        return false;
    if (config.broker && !serve(true, "broker", config.brokerAddress, config.brokerPort))
        return false;
    if (config.pty) {
        const QString path = listener.openPty();
        // An empty path is the sign that no terminal could be opened.
        if (path.isEmpty()) {
            std::fprintf(stderr, "meter-emulator: cannot open a pseudo-terminal\n");
            return false;
        }
        if (!config.ptyLink.isEmpty()) {
            // Making a link fails when the name already exists, so a link left by an earlier run
            // has to go first. If linking still fails, only a warning is printed, since the
            // terminal can be reached by its own path.
            QFile::remove(config.ptyLink);
            if (!QFile::link(path, config.ptyLink))
                std::fprintf(stderr, "meter-emulator: cannot make the link %s\n", qPrintable(config.ptyLink));
        }
        std::printf("pty: %s\n", qPrintable(path));
    }
    return true;
}

} // namespace emu
