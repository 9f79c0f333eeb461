// The older QX-7's live values that tests and the command line set: ADC codes and
// their sequence byte, monitor values.
#include "emulator/PanelQX7Mon.h"

#include "emulator/EmuCli.h"

namespace emu {

namespace {

// These keys live in each device's extra() map, so two devices count their ADC sequence apart.
// kAdcGiven holds how many answers have already carried the byte stored under kAdcSeq.
const QString kAdcSeq = QStringLiteral("qx7.adcSeq");
const QString kAdcRepeat = QStringLiteral("qx7.adcRepeat");
const QString kAdcGiven = QStringLiteral("qx7.adcGiven");

QString adcKey(int channel)
{
    return QStringLiteral("qx7.adc.%1").arg(channel);
}

QString monitorKey(int channel)
{
    return QStringLiteral("qx7.mon.%1").arg(channel);
}

// Start values the command line gives every device.
int g_adcRepeat = 1;
// Read only when a device has no entry of its own; every device in the process falls back to the
// same tables.
QHash<int, quint16> g_adcCodes;
QHash<int, float> g_monitor;

} // namespace

// The device's own entry wins, then the command line's code, then nullopt. isValid() tests
// presence, not value, so a code of 0 set on the device still hides the command line's.
std::optional<quint16> qx7AdcCode(Device &d, int channel)
{
    const QVariant v = d.extra().value(adcKey(channel));
    if (v.isValid())
        return quint16(v.toUInt());
    if (g_adcCodes.contains(channel))
        return g_adcCodes.value(channel);
    return std::nullopt;
}

void setQx7AdcCode(Device &d, int channel, quint16 code)
{
    d.extra().insert(adcKey(channel), uint(code));
}

// With repeat 2 the calls return 1, 1, 2, 2, 3: the first finds seq 1 and given 0, the third finds
// given 2 and steps on to 2. Each call changes the stored state, so call it once per answer.
quint8 qx7NextAdcSequence(Device &d)
{
    // setQx7AdcRepeat stores n unchecked; 0 or a negative number is read here as 1.
    const int repeat = qMax(1, d.extra().value(kAdcRepeat, g_adcRepeat).toInt());
    int seq = d.extra().value(kAdcSeq, 1).toInt();
    int given = d.extra().value(kAdcGiven, 0).toInt();
    if (given >= repeat) {
        // The mask keeps one byte: 255 is followed by 0, not by the starting 1.
        seq = (seq + 1) & 0xFF;
        given = 0;
    }
    d.extra().insert(kAdcSeq, seq);
    d.extra().insert(kAdcGiven, given + 1);
    return quint8(seq);
}

void setQx7AdcRepeat(Device &d, int n)
{
    d.extra().insert(kAdcRepeat, n);
}

std::optional<float> qx7MonitorValue(Device &d, int channel)
{
    const QVariant v = d.extra().value(monitorKey(channel));
    if (v.isValid())
        return v.toFloat();
    if (g_monitor.contains(channel))
        return g_monitor.value(channel);
    return std::nullopt;
}

void setQx7MonitorValue(Device &d, int channel, float value)
{
    d.extra().insert(monitorKey(channel), value);
}

// There is no command line fallback here. j only forms the key, so an index that was never set
// gives nullopt.
std::optional<float> qx7RunValue(Device &d, int j)
{
    const QVariant v = d.extra().value(QStringLiteral("qx7.run.%1").arg(j));
    return v.isValid() ? std::optional<float>(v.toFloat()) : std::nullopt;
}

void setQx7RunValue(Device &d, int j, float value)
{
    d.extra().insert(QStringLiteral("qx7.run.%1").arg(j), value);
}

std::optional<int> qx7RunCount(Device &d)
{
    const QVariant v = d.extra().value(QStringLiteral("qx7.runCount"));
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
}

void setQx7RunCount(Device &d, int count)
{
    d.extra().insert(QStringLiteral("qx7.runCount"), count);
}

namespace {

void addOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("qx7-adc-repeat"),
                      QStringLiteral("Older QX-7: every ADC sequence byte is given in n answers in a row."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("qx7-adc-code"),
                      QStringLiteral("Older QX-7: ADC code of a channel, channel=code (1..12, code in hexadecimal); "
                                     "may be repeated."),
                      QStringLiteral("ch=hex")});
    parser.addOption({QStringLiteral("qx7-monitor"),
                      QStringLiteral("Older QX-7: monitor value of a channel, channel=value (1..16); may be "
                                     "repeated."),
                      QStringLiteral("ch=value")});
}

// Splits at the first '=': "3=1F" gives channel 3 and value "1F". An empty value still passes and
// is left to the caller's number conversion to refuse.
bool pairOf(const QString &text, int maxChannel, int &channel, QString &value)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    bool ok = false;
    channel = text.left(eq).trimmed().toInt(&ok);
    value = text.mid(eq + 1).trimmed();
    return ok && channel >= 1 && channel <= maxChannel;
}

bool applyOptions(const QCommandLineParser &parser, CliConfig &, QString &error)
{
    bool ok = true;
    if (parser.isSet(QStringLiteral("qx7-adc-repeat"))) {
        g_adcRepeat = parser.value(QStringLiteral("qx7-adc-repeat")).trimmed().toInt(&ok);
        if (!ok || g_adcRepeat < 1 || g_adcRepeat > 255) {
            error = QStringLiteral("--qx7-adc-repeat: expected 1 to 255");
            return false;
        }
    }
    for (const QString &s : parser.values(QStringLiteral("qx7-adc-code"))) {
        int ch = 0;
        QString v;
        uint code = 0;
        if (pairOf(s, 12, ch, v))
            code = v.toUInt(&ok, 16);
        // ok alone cannot tell a bad pair, since it keeps its earlier true when the conversion is
        // skipped; hence the second pairOf. The limit is tested before the cast to quint16, which
        // would turn 10000 hex into 0.
        if (!pairOf(s, 12, ch, v) || !ok || code > 0xFFFF) {
            error = QStringLiteral("--qx7-adc-code: expected channel=code, channel 1 to 12, code 0 to FFFF");
            return false;
        }
        // A channel given twice keeps its last code.
        g_adcCodes.insert(ch, quint16(code));
    }
    for (const QString &s : parser.values(QStringLiteral("qx7-monitor"))) {
        int ch = 0;
        QString v;
        float value = 0;
        if (pairOf(s, 16, ch, v))
            value = v.toFloat(&ok);
        if (!pairOf(s, 16, ch, v) || !ok) {
            error = QStringLiteral("--qx7-monitor: expected channel=value, channel 1 to 16");
            return false;
        }
        g_monitor.insert(ch, value);
    }
    return true;
}

struct Registrar
{
    // Runs during static initialization, so both option functions are registered without main
    // naming them. Unqualified lookup finds the pair in this unnamed namespace before emu's
    // functions of the same names.
    Registrar() { addCliExtension({addOptions, applyOptions}); }
};
const Registrar registrar;

} // namespace

} // namespace emu
