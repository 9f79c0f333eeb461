// The older QX-7 / DR-7 as the telemetry console speaks to it. Identify (00),
// version (09) and parameter reads (0E) are shared with the service program's
// command set (EmuCommands.cpp); the commands below are the console's own.
#include "emulator/PanelQX7.h"

#include "common/Bcd.h"
#include "emulator/EmuCli.h"
#include "emulator/PanelQX7Mon.h"
#include "emulator/EmuSeed.h"

#include <cstring>

namespace emu {

namespace {

// A character's code is its table's base plus its place in the string: capitals from 11, signs
// from 43, kLatin from 64, kSmall from 75, kSmallLatin from 108. The bases follow each other
// without a gap (32 capitals fill 11 to 42), so a character added to or moved in a table shifts
// codes and runs into the next range.
const QString kCapitals = QStringLiteral("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
const QString kSigns = QStringLiteral("DF!%{)*+,-./:;<=>?NS«");
// Latin capitals that look like Cyrillic ones (A, B, C, E, H, K and so on) are in none of the
// tables and come out blank, so display texts have to spell them with the Cyrillic letters.
const QString kLatin = QStringLiteral("GIJLRUVWYZQ");
const QString kSmall = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя");
const QString kSmallLatin = QStringLiteral("bdfghijklmnqrstuvwz");

// Keys into Device::extra(), which holds this panel's state per device. An absent key means the
// default given at the place of reading.
const QString kScreen = QStringLiteral("qx7.screen");
const QString kCursor = QStringLiteral("qx7.cursor");
const QString kCounting = QStringLiteral("qx7.counting");
const QString kPrepared = QStringLiteral("qx7.prepared");
const QString kPointCount = QStringLiteral("qx7.points");
const QString kState1 = QStringLiteral("qx7.state1");
const QString kState2 = QStringLiteral("qx7.state2");
const QString kSilentParam = QStringLiteral("qx7.silentParam");
// Start values the command line gives every device.
qint64 g_state1 = -1;   // -1: from the counting and shunting state
// Used as defaults when a device is read, not copied into it, so a value set on the device itself
// wins over the command line.
quint32 g_state2 = 0;
int g_silentParam = -1;
constexpr int kScreens = 3;

// Bytes past the end read as 0, so a handler can look at a short request without checking its
// length first.
quint8 byteAt(const QByteArray &f, int i)
{
    return i >= 0 && i < f.size() ? quint8(f[i]) : 0;
}

int extraInt(Device &d, const QString &key, int def)
{
    return d.extra().value(key, def).toInt();
}

// Deterministic value in 0..scale from the seed.
float seeded(Device &d, quint32 salt, float scale)
{
    // The remainder runs from 0 to 99999, so scale itself is not reached: remainder 25000 with
    // scale 50 gives 12.5. Callers put their command byte in the top byte of salt, which keeps the
    // values of different commands apart for the same seed.
    return float(mix(d.options().seed, salt) % 100000u) / 100000.0f * scale;
}

QString pointKey(int point)
{
    return QStringLiteral("qx7.point.%1").arg(point);
}

// Gi, Ge, Shs of a calibration point.
QByteArray point(Device &d, int index)
{
    // A point nobody wrote is made up again on each read and not stored. Point 3 gives Gi 30, Ge
    // from 30 up to 31 and Shs 1; the seed keeps the answers the same between reads.
    QByteArray p = d.extra().value(pointKey(index)).toByteArray();
    if (p.size() == 12)
        return p;
    p = QByteArray(12, '\0');
    const float v[3] = {float(index) * 10.0f, float(index) * 10.0f + seeded(d, 0x2B000000u + quint32(index), 1.0f),
                        1.0f};
    std::memcpy(p.data(), v, 12);
    return p;
}

// Stores n bytes of the request from byte 6 on into calibration point req[5] at
// offset at (0 Gi and Ge, 8 Shs).
Answer writePointBytes(Device &d, const QByteArray &req, int at, int n)
{
    // Read, patch, store: the 12 bytes are fetched whole first, so writing Gi and Ge leaves Shs as
    // it was and the other way round. The two callers pass 0 with 8 bytes and 8 with 4 bytes,
    // which just fills the point.
    const int index = byteAt(req, 5);
    QByteArray p = point(d, index);
    std::memcpy(p.data() + at, req.constData() + 6, size_t(n));
    d.extra().insert(pointKey(index), p);
    return makeAnswer(req, 16);
}

// ---- handlers

std::optional<Answer> adcCodes(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 32);
    for (int i = 0; i < 12; ++i) {
        // Channels count from 1 for qx7AdcCode, whose value, if there is one, replaces the made-up
        // code. Those codes are spread by channel: 1000 to 1049 for the first, 2221 to 2270 for
        // the twelfth.
        const quint16 code = qx7AdcCode(d, i + 1).value_or(
            quint16(1000 + 111 * i + (mix(d.options().seed, 0x03000000u + quint32(i)) % 50)));
        a[5 + 2 * i] = quint8(code >> 8);   // high byte first
        a[6 + 2 * i] = quint8(code);
    }
    // The twelve codes fill bytes 5 to 28, so this is the first byte after them.
    a[29] = qx7NextAdcSequence(d);
    return a;
}

std::optional<Answer> display(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 32);
    // The codes take bytes 5 to 20; the cursor column follows at 22, not directly behind them.
    a.put(5, qx7DisplayCodes(qx7DisplayText(d)));
    a[22] = quint8(extraInt(d, kCursor, 0));
    return a;
}

std::optional<Answer> key(Device &d, const QByteArray &req)
{
    int screen = qx7Screen(d);
    switch (byteAt(req, 5)) {
    // Adding kScreens - 1 instead of subtracting 1 keeps the remainder from going negative: from
    // screen 0 this gives 2.
    case 1: screen = (screen + kScreens - 1) % kScreens; break;   // left
    case 4: screen = (screen + 1) % kScreens; break;              // right
    case 2:
    case 10: screen = 0; break;                                   // down, Sys
    // Only the cursor changes here. It stays at 9 through screen changes until Esc puts it back to
    // 0.
    case 12: d.extra().insert(kCursor, 9); break;                 // Enter: edit
    case 9: d.extra().insert(kCursor, 0); break;                  // Esc
    default: break;
    }
    d.extra().insert(kScreen, screen);
    return makeAnswer(req, 16);
}

std::optional<Answer> writePointCount(Device &d, const QByteArray &req)
{
    d.extra().insert(kPointCount, int(byteAt(req, 5)));
    return makeAnswer(req, 16);
}

std::optional<Answer> readPointCount(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 16);
    // The default of 10 is repeated in qx7PointCount(); change both together.
    a[5] = quint8(extraInt(d, kPointCount, 10));
    return a;
}

std::optional<Answer> state(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 16);
    const bool counting = qx7Counting(d);
    // The shunting control is the top bit of the first byte of parameter 28.
    const QByteArray flags = d.oldParam(28);
    const bool shunting = !flags.isEmpty() && (quint8(flags.at(0)) & 0x80);
    // A word of 0 or more replaces both the counting bit and the shunting bit; a negative one has
    // them worked out from the device. The 17 bits are split: 0x10001 goes out as 0x0001 in bytes
    // 6 and 7 and as 1 in byte 13. Byte 8 follows the real counting state even when the word is
    // set.
    const qint64 word1 = qx7StateWord1(d);
    a[5] = 1;                                  // calculation mode
    a.putU16(6, word1 >= 0 ? quint16(word1 & 0xFFFF) : counting ? 0x0001 : 0x0000);   // state word 1
    a[8] = counting ? 1 : 0;                   // current mode
    a.putU32(9, qx7StateWord2(d));             // state word 2
    // bit 16 of state word 1: electrodes shunted
    a[13] = word1 >= 0 ? quint8((word1 >> 16) & 1) : shunting ? 1 : 0;
    return a;
}

std::optional<Answer> writeParam(Device &d, const QByteArray &req)
{
    const int index = byteAt(req, 5);
    // Only a length byte of exactly 4 writes four bytes; any other value writes one.
    const int count = byteAt(req, 6) == 4 ? 4 : 1;
    d.setOldParam(index, req.mid(7, count));
    return makeAnswer(req, 16);
}

std::optional<Answer> prepareRun(Device &d, const QByteArray &req)
{
    // results() reports a run count of 0 until this flag is set.
    d.extra().insert(kPrepared, true);
    return makeAnswer(req, 16);
}

std::optional<Answer> writeShs(Device &d, const QByteArray &req)
{
    return writePointBytes(d, req, 8, 4);
}

// Clock broadcast: set, never answered.
std::optional<Answer> setClock(Device &d, const QByteArray &req)
{
    // Day, month and year are in bytes 7, 8 and 9, then hour, minute and second: 25 12 24 in
    // hexadecimal is 25 December 2024.
    const auto bcd = [&req](int i) { return common::fromBcd(byteAt(req, i)); };
    const QDate date(2000 + bcd(9), bcd(8), bcd(7));
    const QTime time(bcd(10), bcd(11), bcd(12));
    // A date or time that does not exist leaves the clock as it was.
    if (date.isValid() && time.isValid())
        d.setClock(QDateTime(date, time));
    return std::nullopt;
}

std::optional<Answer> startCount(Device &d, const QByteArray &req)
{
    d.extra().insert(kCounting, true);
    return makeAnswer(req, 16);
}

std::optional<Answer> writePoint(Device &d, const QByteArray &req)
{
    return writePointBytes(d, req, 0, 8);
}

std::optional<Answer> readPoint(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 32);
    // The index is echoed at byte 5, so the point starts at 6, the same place where the write
    // commands carry their data.
    a[5] = byteAt(req, 5);
    a.put(6, point(d, byteAt(req, 5)));
    return a;
}

std::optional<Answer> monitor(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 72);
    // Sixteen floats fill bytes 5 to 68. Values from qx7MonitorValue come first; the made-up ones
    // stay below 50 for the first three and below 100 for the rest.
    for (int k = 1; k <= 16; ++k)
        a.putFloat(5 + 4 * (k - 1),
                   qx7MonitorValue(d, k).value_or(seeded(d, 0x7B000000u + quint32(k), k <= 3 ? 50.0f : 100.0f)));
    return a;
}

std::optional<Answer> extVersion(Device &d, const QByteArray &req)
{
    Q_UNUSED(d);
    Answer a = makeAnswer(req, 32);
    a.put(27, QByteArrayLiteral(".07"));
    return a;
}

std::optional<Answer> results(Device &d, const QByteArray &req)
{
    Answer a = makeAnswer(req, 72);
    // Without a prepared run the count is 0, which also makes the made-up values below 0, as they
    // are multiplied by it. With the default count of 4 the last value is 3600. Values from
    // qx7RunValue go out unscaled, prepared or not.
    const int count = d.extra().value(kPrepared).toBool() ? qx7RunCount(d).value_or(4) : 0;
    for (int j = 0; j < 15; ++j)
        a.putFloat(5 + 4 * j, qx7RunValue(d, j).value_or(
                                  count * (j == 14 ? 900.0f : 1.0f + seeded(d, 0x7E000000u + quint32(j), 10.0f))));
    a.putU16(68, quint16(count));
    return a;
}

// ЛУФ frame: address, "1", the first nine bytes of the block. The answer is the
// ordinary one with "1" put in after the address (its last data byte gives way).
std::optional<Answer> lufFrame(Device &d, const QByteArray &req)
{
    // Rebuilds an ordinary 16-byte request: 4 address bytes, 9 bytes of the block, a zero for the
    // data byte that had no room, and two zeros in place of the check word. The handler is called
    // directly, so that check word is not looked at here.
    QByteArray inner = req.left(4) + req.mid(5, 9);
    inner.append('\0');
    inner.append(2, '\0');
    const Command *c = CommandTable::instance().find(Model::OldQX7, byteAt(inner, 4));
    if (!c || !c->handler)
        return std::nullopt;
    std::optional<Answer> plain = c->handler(d, inner);
    // A command without an answer, such as the clock broadcast, stays unanswered in this form too.
    if (!plain)
        return std::nullopt;
    // The length stays the same. Of a 32-byte answer, bytes 4 to 28 move to 5 to 29, byte 29 is
    // dropped and the two check bytes are left zero. For the ADC codes the dropped byte is the
    // sequence number.
    const int n = int(plain->bytes.size());
    Answer a;
    a.bytes = QByteArray(n, '\0');
    std::memcpy(a.bytes.data(), plain->bytes.constData(), 4);
    a[4] = '1';
    std::memcpy(a.bytes.data() + 5, plain->bytes.constData() + 4, size_t(n - 7));
    return a;
}

} // namespace

QByteArray qx7DisplayCodes(const QString &text)
{
    // Code 10 is the blank, so short texts are padded by the initial fill, and text past 16
    // characters is ignored.
    QByteArray codes(16, char(10));
    for (int i = 0; i < 16 && i < text.size(); ++i) {
        const QChar c = text.at(i);
        int code = 10;
        qsizetype k;
        // isDigit() also accepts digits of other scripts; the limit of 128 keeps those from giving
        // a code outside 0 to 9.
        if (c.isDigit() && c.unicode() < 128)
            code = c.unicode() - '0';
        else if ((k = kCapitals.indexOf(c)) >= 0)
            code = 11 + int(k);
        else if ((k = kSigns.indexOf(c)) >= 0)
            code = 43 + int(k);
        else if ((k = kLatin.indexOf(c)) >= 0)
            code = 64 + int(k);
        else if ((k = kSmall.indexOf(c)) >= 0)
            code = 75 + int(k);
        else if ((k = kSmallLatin.indexOf(c)) >= 0)
            code = 108 + int(k);
        codes[i] = char(code);
    }
    return codes;
}

int qx7Screen(Device &d)
{
    return extraInt(d, kScreen, 0);
}

QString qx7DisplayText(Device &d)
{
    QString t;
    switch (qx7Screen(d)) {
    case 0: {
        const float q = seeded(d, 0x04000000u, 10000.0f);
        // Five letters and a number right-justified to 11 make the 16 positions: 123.4 shows as
        // 123,40 after five blanks.
        t = QStringLiteral("ТЕПЛО") + QString::number(double(q), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')).rightJustified(11);
        break;
    }
    case 1:
        t = QStringLiteral("ВРЕМЯ   ") + d.clock().time().toString(QStringLiteral("HH:mm:ss"));
        break;
    default:
        // A short number is padded with zeros on the left, a long one keeps its last eight
        // characters: 1234 shows as 00001234.
        t = QStringLiteral("НОМЕР   ") + d.options().number.rightJustified(8, QLatin1Char('0')).right(8);
        break;
    }
    return t.leftJustified(16).left(16);
}

bool qx7Counting(Device &d)
{
    return d.extra().value(kCounting).toBool();
}

bool qx7RunPrepared(Device &d)
{
    return d.extra().value(kPrepared).toBool();
}

qint64 qx7StateWord1(Device &d)
{
    // Storing a negative word brings the worked-out state back, even if the command line gave a
    // word.
    return d.extra().value(kState1, g_state1).toLongLong();
}

void setQx7StateWord1(Device &d, qint64 word)
{
    d.extra().insert(kState1, word);
}

quint32 qx7StateWord2(Device &d)
{
    return d.extra().value(kState2, g_state2).toUInt();
}

void setQx7StateWord2(Device &d, quint32 word)
{
    d.extra().insert(kState2, word);
}

void setQx7Point(Device &d, int index, float gi, float ge, float shs)
{
    // Same layout as point() reads: three floats in the order Gi, Ge, Shs, 12 bytes in all.
    // Another size would be taken there as not set.
    QByteArray p(12, '\0');
    const float v[3] = {gi, ge, shs};
    std::memcpy(p.data(), v, 12);
    d.extra().insert(pointKey(index), p);
}

void setQx7PointCount(Device &d, int count)
{
    d.extra().insert(kPointCount, count);
}

int qx7PointCount(Device &d)
{
    return extraInt(d, kPointCount, 10);
}

int qx7SilentParam(Device &d)
{
    return d.extra().value(kSilentParam, g_silentParam).toInt();
}

void setQx7SilentParam(Device &d, int num)
{
    d.extra().insert(kSilentParam, num);
}

namespace {

void addPanelOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("qx7-state1"),
                      QStringLiteral("Older QX-7: state word 1 in hexadecimal (17 bits; bit 16: electrodes shunted)."),
                      QStringLiteral("hex")});
    parser.addOption({QStringLiteral("qx7-state2"),
                      QStringLiteral("Older QX-7: state word 2 in hexadecimal (1, 2: lock switches; 40: summation "
                                     "ready, 20040: summing)."),
                      QStringLiteral("hex")});
    parser.addOption({QStringLiteral("qx7-silent-param"),
                      QStringLiteral("Older QX-7: never answer reads of parameter n."), QStringLiteral("n")});
}

bool applyPanelOptions(const QCommandLineParser &parser, CliConfig &, QString &error)
{
    bool ok = true;
    if (parser.isSet(QStringLiteral("qx7-state1"))) {
        const uint w = parser.value(QStringLiteral("qx7-state1")).trimmed().toUInt(&ok, 16);
        // 0x1FFFF is the largest 17-bit value; g_state1 is wider and signed so that -1 stays free
        // for "not set".
        if (!ok || w > 0x1FFFF) {
            error = QStringLiteral("--qx7-state1: expected a hexadecimal word of 17 bits");
            return false;
        }
        g_state1 = w;
    }
    if (parser.isSet(QStringLiteral("qx7-state2"))) {
        g_state2 = parser.value(QStringLiteral("qx7-state2")).trimmed().toUInt(&ok, 16);
        if (!ok) {
            error = QStringLiteral("--qx7-state2: expected a hexadecimal word");
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("qx7-silent-param"))) {
        g_silentParam = parser.value(QStringLiteral("qx7-silent-param")).trimmed().toInt(&ok);
        if (!ok || g_silentParam < 0 || g_silentParam > 255) {
            error = QStringLiteral("--qx7-silent-param: expected 0 to 255");
            return false;
        }
    }
    return true;
}

struct PanelCliRegistrar
{
    PanelCliRegistrar() { addCliExtension({addPanelOptions, applyPanelOptions}); }
};
// Constructing this object during static initialisation is what registers the options, so nothing
// has to call into this file for them.
const PanelCliRegistrar panelCliRegistrar;

} // namespace

QX_EMU_REGISTER(consoleQX7)
{
    CommandTable &t = CommandTable::instance();
    t.add(Model::OldQX7, 0x03, {adcCodes, {}});
    t.add(Model::OldQX7, 0x04, {display, {}});
    t.add(Model::OldQX7, 0x05, {key, {}});
    t.add(Model::OldQX7, 0x06, {writePointCount, {}});
    t.add(Model::OldQX7, 0x07, {readPointCount, {}});
    t.add(Model::OldQX7, 0x08, {state, {}});
    t.add(Model::OldQX7, 0x0A, {writeParam, {}});
    t.add(Model::OldQX7, 0x0F, {prepareRun, {}});
    t.add(Model::OldQX7, 0x16, {writeShs, {}});
    t.add(Model::OldQX7, 0x26, {setClock, {}});
    t.add(Model::OldQX7, 0x29, {startCount, {}});
    t.add(Model::OldQX7, 0x2A, {writePoint, {}});
    t.add(Model::OldQX7, 0x2B, {readPoint, {}});
    // The "1" of a ЛУФ frame is byte 4, where an ordinary frame has its command byte. Its ASCII
    // code 0x31 therefore selects the handler, which then looks up the real command in this same
    // table.
    t.add(Model::OldQX7, 0x31, {lufFrame, {}});
    t.add(Model::OldQX7, 0x7B, {monitor, {}});
    t.add(Model::OldQX7, 0x7C, {extVersion, {}});
    t.add(Model::OldQX7, 0x7E, {results, {}});
}

} // namespace emu
