// The QX-7M's console side: display, keys, display text, state bytes and mode bits,
// and the command-line options that set the formula codes and the state bytes.
#include "emulator/PanelQX7M.h"

#include "common/CodePages.h"
#include "emulator/EmuCli.h"

#include <QStringList>

namespace emu {

namespace {

const QString kScreen = QStringLiteral("qx7m.screen");
const QString kEditing = QStringLiteral("qx7m.editing");
const QString kService = QStringLiteral("qx7m.service");
const QString kText = QStringLiteral("qx7m.text");
const QString kState6 = QStringLiteral("qx7m.state6");
const QString kState7 = QStringLiteral("qx7m.state7");
// The presence of this key, like that of kText, is itself the switch: when absent, the normal
// value is shown. It has to be removed, not set to 0 or an empty text.
const QString kClockMonth = QStringLiteral("qx7m.clockMonth");
constexpr int kScreens = 4;
constexpr int kEditColumn = 9;    // the cursor under the first digit of a value
constexpr quint8 kState6Default = 0x02;   // monitoring mode
constexpr quint8 kState7Default = 0x41;   // counting, display light

quint8 byteAt(const QByteArray &f, int i)
{
    return i >= 0 && i < f.size() ? quint8(f[i]) : 0;
}

int screen(Device &d)
{
    return d.extra().value(kScreen, 0).toInt();
}

bool editing(Device &d)
{
    return d.extra().value(kEditing, false).toBool();
}

Answer answerOf(Device &d, const QByteArray &req, int len)
{
    // The address comes from the device, not from the request, so the answer names this meter
    // whatever address it was asked under. Byte 5 repeats the sub-command.
    Answer a = makeAnswer(req, len);
    for (int i = 0; i < 4; ++i)
        a[i] = d.address()[size_t(i)];
    a[5] = byteAt(req, 5);
    return a;
}

// ---- handlers (0D sub-commands)

std::optional<Answer> display(Device &d, const QByteArray &req)
{
    Answer a = answerOf(d, req, 32);
    // The text starts at byte 5 and so overwrites the sub-command that answerOf() put there. CP866
    // has one byte per character, so the 16 characters end at byte 20.
    a.put(5, common::toCp866(qx7mDisplayText(d)));
    a[22] = quint8(qx7mCursor(d));
    a[23] = quint8(qx7mCursorMode(d));
    return a;
}

std::optional<Answer> key(Device &d, const QByteArray &req)
{
    int s = screen(d);
    // Byte 5 holds the sub-command here, so the key code is one byte further on than in the older
    // meter's key command.
    const quint8 k = byteAt(req, 6);
    // Done before the key is looked at, so even an unknown key ends the text sent with 0D 02.
    d.extra().remove(kText);
    switch (k) {
    case 1: s = (s + kScreens - 1) % kScreens; break;   // left
    case 4: s = (s + 1) % kScreens; break;              // right
    case 2: s = (s + 1) % kScreens; break;              // down: the next item
    // System goes to the first screen but leaves editing and service mode on; only Esc ends them.
    case 10: s = 0; break;                              // system
    case 12: d.extra().insert(kEditing, true); break;   // Enter: edit the value
    case 9:                                             // Esc
        d.extra().insert(kEditing, false);
        d.extra().insert(kService, false);
        break;
    case 14: d.extra().insert(kService, true); break;   // service mode
    default: break;
    }
    // The screen is kept even in service mode, where it does not show; it appears once Esc ends
    // that mode.
    d.extra().insert(kScreen, s);
    return answerOf(d, req, 16);
}

// 0D 02: 16 characters from byte 6 on; shown until the next key.
std::optional<Answer> text(Device &d, const QByteArray &req)
{
    d.extra().insert(kText, common::fromCp866(req.mid(6, 16)));
    return answerOf(d, req, 16);
}

std::optional<Answer> state(Device &d, const QByteArray &req)
{
    const quint8 b = byteAt(req, 6);
    Answer a = answerOf(d, req, 16);
    // 0x80 asks for the state, anything else sets it. The low three bits replace those of byte 6
    // and bit 3 becomes bit 0 of byte 7; the other bits stay. From the defaults 02 and 41, a
    // request byte of 04 gives 04 and 40. The answer to a setting does not carry the new bytes.
    if (b != 0x80) {
        const quint8 b6 = quint8((qx7mStateByte(d, 6) & ~0x07) | (b & 0x07));
        const quint8 b7 = quint8((qx7mStateByte(d, 7) & ~0x01) | ((b >> 3) & 0x01));
        setQx7mState(d, b6, b7);
        return a;
    }
    a[6] = qx7mStateByte(d, 6);
    a[7] = qx7mStateByte(d, 7);
    return a;
}

// 0D 03: the service program's clock command; a month byte set by option or test
// goes in place of the clock's own (a meter whose clock reads nonsense).
std::optional<Answer> clock(Device &d, const QByteArray &req)
{
    // Looked up without a sub-command, this finds the general 0D handler, not this function, which
    // is registered under sub-command 03.
    const Command *plain = CommandTable::instance().find(Model::QX7M, 0x0D);
    if (!plain || !plain->handler)
        return std::nullopt;
    std::optional<Answer> a = plain->handler(d, req);
    // Only a full clock answer gets the month byte; a shorter one or one with another command byte
    // passes through unchanged.
    if (a && a->bytes.size() >= 16 && byteAt(a->bytes, 4) == 0x0D && d.extra().contains(kClockMonth))
        (*a)[7] = quint8(d.extra().value(kClockMonth).toUInt());
    return a;
}

// "00,07,3F,11": the four formula codes in hexadecimal.
bool parseBytes(const QString &text, int count, QList<quint8> &out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // Counting the parts first refuses lists that are too short or too long. An empty part, as in
    // "00,,3F,11", passes here but fails the number conversion below.
    if (parts.size() != count)
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        const uint v = p.trimmed().toUInt(&ok, 16);
        if (!ok || v > 0xFF)
            return false;
        // Values are appended as they are read, so out may hold a few of them when a later part
        // fails. The callers give up in that case and do not use it.
        out << quint8(v);
    }
    return true;
}

} // namespace

QString qx7mDisplayText(Device &d)
{
    QString t;
    // The order sets what wins: a text sent by command, then the service mode title, then the
    // chosen screen.
    if (d.extra().contains(kText)) {
        t = d.extra().value(kText).toString();
    } else if (qx7mServiceMode(d)) {
        t = QStringLiteral("СЕРВИСНЫЙ РЕЖИМ");
    } else {
        switch (screen(d)) {
        case 0: {
            const float q = d.currentValue(0, 0, 0) + d.currentValue(0, 0, 1);
            t = QStringLiteral("ТЕПЛО") + QString::number(double(q), 'f', 3).rightJustified(11);
            break;
        }
        case 1:
            t = QStringLiteral("ВРЕМЯ   ") + d.clock().time().toString(QStringLiteral("HH:mm:ss"));
            break;
        case 2:
            t = QStringLiteral("ДАТА    ") + d.clock().date().toString(QStringLiteral("dd.MM.yy"));
            break;
        default:
            t = QStringLiteral("НОМЕР   ") + d.options().number.rightJustified(8, QLatin1Char('0')).right(8);
            break;
        }
    }
    // The last argument cuts longer texts, so the result has exactly 16 characters, as display()
    // needs to keep the text clear of the cursor bytes.
    return t.leftJustified(16, QLatin1Char(' '), true);
}

int qx7mCursor(Device &d)
{
    // Service mode hides the cursor without ending the editing; qx7mCursorMode() uses the same
    // condition, so column and mode agree.
    return editing(d) && !qx7mServiceMode(d) ? kEditColumn : 0;
}

int qx7mCursorMode(Device &d)
{
    return editing(d) && !qx7mServiceMode(d) ? 2 : 0;
}

bool qx7mServiceMode(Device &d)
{
    return d.extra().value(kService, false).toBool();
}

quint8 qx7mStateByte(Device &d, int which)
{
    // Any number other than 6 returns byte 7.
    if (which == 6)
        return quint8(d.extra().value(kState6, kState6Default).toUInt());
    return quint8(d.extra().value(kState7, kState7Default).toUInt());
}

void setQx7mState(Device &d, quint8 byte6, quint8 byte7)
{
    d.extra().insert(kState6, uint(byte6));
    d.extra().insert(kState7, uint(byte7));
}

void setQx7mClockMonth(Device &d, int month)
{
    // A negative month removes the key and gives the clock its own month back. 0 is a real
    // override and goes out as a zero byte.
    if (month < 0)
        d.extra().remove(kClockMonth);
    else
        d.extra().insert(kClockMonth, uint(month & 0xFF));
}

QX_EMU_REGISTER(consoleQX7M)
{
    CommandTable &t = CommandTable::instance();
    // The text request is longer than the others: its 16 characters run from byte 6 to 21, so its
    // length is given as 32.
    const auto len32 = [](const QByteArray &) { return 32; };
    t.add(Model::QX7M, 0x0D, {display, {}}, 0x00);
    t.add(Model::QX7M, 0x0D, {key, {}}, 0x01);
    t.add(Model::QX7M, 0x0D, {text, len32}, 0x02);
    t.add(Model::QX7M, 0x0D, {clock, {}}, 0x03);
    t.add(Model::QX7M, 0x0D, {state, {}}, 0x04);

    addCliExtension({
        [](QCommandLineParser &parser) {
            parser.addOption({QStringLiteral("qx7m-formulas"),
                              QStringLiteral("QX-7M formula codes of the four heat systems, hexadecimal "
                                             "(e.g. 00,07,3F,11)."),
                              QStringLiteral("codes")});
            parser.addOption({QStringLiteral("qx7m-state"),
                              QStringLiteral("QX-7M state bytes 6 and 7, hexadecimal (e.g. 13,81)."),
                              QStringLiteral("bytes")});
            parser.addOption({QStringLiteral("qx7m-clock-month"),
                              QStringLiteral("QX-7M clock answers carry this month byte (e.g. 13)."),
                              QStringLiteral("n")});
        },
        [](const QCommandLineParser &parser, CliConfig &config, QString &error) {
            // Everything is parsed into locals first, so a bad option returns an error before
            // config is touched. An empty list, or a month of -1, then means the option was not
            // given.
            QList<quint8> formulas;
            QList<quint8> state;
            if (parser.isSet(QStringLiteral("qx7m-formulas"))
                && !parseBytes(parser.value(QStringLiteral("qx7m-formulas")), 4, formulas)) {
                error = QStringLiteral("--qx7m-formulas needs four hexadecimal bytes, e.g. 00,07,3F,11");
                return false;
            }
            if (parser.isSet(QStringLiteral("qx7m-state"))
                && !parseBytes(parser.value(QStringLiteral("qx7m-state")), 2, state)) {
                error = QStringLiteral("--qx7m-state needs two hexadecimal bytes, e.g. 13,81");
                return false;
            }
            int month = -1;
            if (parser.isSet(QStringLiteral("qx7m-clock-month"))) {
                bool ok = false;
                month = parser.value(QStringLiteral("qx7m-clock-month")).toInt(&ok);
                if (!ok || month < 0 || month > 255) {
                    error = QStringLiteral("--qx7m-clock-month needs a byte, 0 to 255");
                    return false;
                }
            }
            if (formulas.isEmpty() && state.isEmpty() && month < 0)
                return true;
            // Keeps the hook that was there, since prepare is about to be replaced. It runs first,
            // so the values given here win where both set the same thing. All captures are by
            // value because the hook is run after this function has returned.
            auto before = config.options.prepare;
            config.options.prepare = [before, formulas, state, month](Device &d) {
                if (before)
                    before(d);
                // parseBytes() let through four codes or none, so the index is the heat system
                // from 0 to 3, and without the option the loop does nothing.
                for (int s = 0; s < formulas.size(); ++s)
                    d.setFormulaCode(s, formulas[s]);
                if (state.size() == 2)
                    setQx7mState(d, state[0], state[1]);
                // Runs with -1 too when only the other options were given, which clears a month
                // override set by the earlier hook.
                setQx7mClockMonth(d, month);
            };
            return true;
        },
    });
}

} // namespace emu
