// Configuration memory from the command line (--conf-file, --old-param) and the
// configuration file bound to a device.
#include "emulator/EmuConfigCli.h"

#include "emulator/EmuCli.h"
#include "emulator/EmuConfig.h"
#include "emulator/EmuDevice.h"

#include <QFile>
#include <QStringList>

#include <cstring>

namespace emu {

namespace {

// The file a device's memory is written back into (Device::extra).
const QString kConfFile = QStringLiteral("conf.file");

// Runs after each reported memory write and looks the path up afresh, so a file bound later takes
// over. An empty path or a failed open ends it silently.
void writeBack(Device &d)
{
    const QString path = d.extra().value(kConfFile).toString();
    QFile f(path);
    // ReadWrite does not truncate, so a firmware text behind the memory part survives; WriteOnly
    // alone would cut it off.
    if (path.isEmpty() || !f.open(QIODevice::ReadWrite))
        return;
    f.write(d.memory().left(ConfMemorySize));
}

} // namespace

bool useConfFile(Device &d, const QString &path, QString &error)
{
    QByteArray memory, version;
    // Reads into locals first, so on failure the device keeps its memory and its bound file.
    if (!readConfFile(path, memory, version, error))
        return false;
    d.memory().replace(0, ConfMemorySize, memory);
    // Must be asked before the insert below. Only the first call registers an observer; a second
    // call just changes the path, and the file is still written once per change.
    const bool first = !d.extra().contains(kConfFile);
    d.extra().insert(kConfFile, path);
    if (first) {
        Device *self = &d; // the observer lives as long as the device
        d.onMemoryWritten([self](int, int) { writeBack(*self); });
    }
    return true;
}

namespace {

void addConfOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("conf-file"),
                      QStringLiteral("QX-7M configuration memory 0..2511 from a configuration file (2512 or 2518 "
                                     "bytes), written back into it after every memory write; its firmware text, "
                                     "unless --firmware is given, becomes the meter's."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("old-param"),
                      QStringLiteral("Older QX-7 parameters with chosen values, e.g. 5=7,68=12.5 (0..31 one byte, "
                                     "32 and up a float)."),
                      QStringLiteral("list")});
}

bool applyConfOptions(const QCommandLineParser &parser, CliConfig &config, QString &error)
{
    Options &o = config.options;
    if (parser.isSet(QStringLiteral("conf-file"))) {
        const QString path = parser.value(QStringLiteral("conf-file"));
        QByteArray memory, version;
        // Read here to report a bad file and to get the firmware text; the hook below reads it
        // again into the device.
        if (!readConfFile(path, memory, version, error)) {
            error = QStringLiteral("--conf-file: ") + error;
            return false;
        }
        if (!parser.isSet(QStringLiteral("firmware")) && !version.isEmpty())
            o.version = version;
        // The earlier hook is kept and run first, so hooks chain instead of replacing each other.
        // Captures are by value because the hook runs after this function has returned.
        const std::function<void(Device &)> before = o.prepare;
        o.prepare = [before, path](Device &d) {
            if (before)
                before(d);
            QString ignored;
            useConfFile(d, path, ignored);
        };
    }
    if (parser.isSet(QStringLiteral("old-param"))) {
        QList<QPair<int, QByteArray>> values;
        // Empty parts are skipped, so "5=7," is accepted.
        for (const QString &part : parser.value(QStringLiteral("old-param")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList nv = part.split(QLatin1Char('='));
            bool okN = false, okV = false;
            // okN stays false unless there is exactly one '=', which also guards the nv[1]
            // accesses below.
            const int n = nv.size() == 2 ? nv[0].trimmed().toInt(&okN) : -1;
            QByteArray bytes;
            // The number decides the form: 5=7 gives the single byte 07, 68=12.5 the four bytes of
            // a float. 5=256 fails the range test, and a number outside 0..255 enters neither
            // branch, so okV stays false.
            if (okN && n >= 0 && n < 32) {
                const int v = nv[1].trimmed().toInt(&okV);
                okV = okV && v >= 0 && v <= 255;
                bytes = QByteArray(1, char(v));
            } else if (okN && n >= 32 && n <= 255) {
                const float v = nv[1].trimmed().toFloat(&okV);
                bytes = QByteArray(4, '\0');
                std::memcpy(bytes.data(), &v, 4);
            }
            if (!okN || !okV) {
                error = QStringLiteral("--old-param: expected number=value (a byte for 0..31, a float from 32), not %1")
                            .arg(part);
                return false;
            }
            values.append({n, bytes});
        }
        const std::function<void(Device &)> before = o.prepare;
        o.prepare = [before, values](Device &d) {
            if (before)
                before(d);
            // Applied in the order given, so the last value wins when a number is repeated.
            for (const auto &[n, bytes] : values)
                d.setOldParam(n, bytes);
        };
    }
    return true;
}

// The constructor of the static object below registers both functions during static
// initialisation, so no other code has to name them.
struct ConfCliRegistrar
{
    ConfCliRegistrar() { addCliExtension({addConfOptions, applyConfOptions}); }
};
const ConfCliRegistrar confCliRegistrar;

} // namespace

} // namespace emu
