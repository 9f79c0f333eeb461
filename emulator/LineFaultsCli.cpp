// Command-line options of meter-emulator for what the line does besides the meter:
//
//   meter-emulator --tcp 10001 --copy-at 5 --copy-every 7      (an answer comes twice)
//   meter-emulator --tcp 10001 --lose-at 3                     (a request never arrives)
//   meter-emulator --tcp 10001 --stray-at 2 --stray-every 10   (another meter's answer)
//   meter-emulator --tcp 10001 --stray-at 1 --stray-bytes 00ff55
#include "emulator/EmuCli.h"

namespace emu {

namespace {

// Ties an option's name and help to the Faults counter it sets, through a pointer to member, so
// one loop can register the options and another can store them.
struct LineOption
{
    const char *name;
    const char *help;
    int Faults::*target;
};

// A further count option needs a row here and an int field in Faults; both loops below then pick
// it up.
const LineOption LineOptions[] = {
    {"copy-at", "The n-th answer comes a second time, after the next request came (counted from 1).",
     &Faults::copyAt},
    {"copy-every", "And every n-th answer after it.", &Faults::copyEvery},
    {"lose-at", "The n-th request is lost on the way: the meter never has it.", &Faults::loseAt},
    {"lose-every", "And every n-th request after it.", &Faults::loseEvery},
    {"stray-at", "Before the n-th answer the line brings another meter's answer (or --stray-bytes).",
     &Faults::strayAt},
    {"stray-every", "And before every n-th answer after it.", &Faults::strayEvery},
};

void addLineOptions(QCommandLineParser &parser)
{
    for (const LineOption &o : LineOptions)
        parser.addOption({QString::fromLatin1(o.name), QString::fromLatin1(o.help), QStringLiteral("n")});
    parser.addOption({QStringLiteral("stray-bytes"),
                      QStringLiteral("What the line brings instead of another meter's answer, in hex."),
                      QStringLiteral("hex")});
}

// Copies the options that were given into config.faults and leaves the fields of absent ones
// alone. The first bad value ends it with false and a message in error; values stored before it
// stay stored.
bool applyLineOptions(const QCommandLineParser &parser, CliConfig &config, QString &error)
{
    for (const LineOption &o : LineOptions) {
        const QString key = QString::fromLatin1(o.name);
        if (!parser.isSet(key))
            continue;
        bool ok = false;
        const int n = parser.value(key).toInt(&ok);
        // An empty, non-numeric or overflowing value clears ok; 0 passes.
        if (!ok || n < 0) {
            error = QStringLiteral("--%1: not a count: %2").arg(key, parser.value(key));
            return false;
        }
        config.faults.*o.target = n;
    }
    if (parser.isSet(QStringLiteral("stray-bytes"))) {
        const QByteArray hex = parser.value(QStringLiteral("stray-bytes")).toLatin1();
        const auto bytes = QByteArray::fromHex(hex);
        // fromHex skips characters that are not hex digits, so the bytes are turned back into hex
        // and compared: 00FF55 passes, while "00 ff" returns as 00ff and is refused, as is an odd
        // number of digits.
        if (bytes.isEmpty() || bytes.toHex() != hex.toLower()) {
            error = QStringLiteral("--stray-bytes: expected hex bytes, e.g. 00ff55");
            return false;
        }
        config.faults.strayBytes = bytes;
    }
    return true;
}

struct LineCliRegistrar
{
    LineCliRegistrar() { addCliExtension({addLineOptions, applyLineOptions}); }
};
// Its constructor registers both functions during static initialization.
const LineCliRegistrar lineCliRegistrar;

} // namespace

} // namespace emu
