/*
 * Polls heat meters of several protocols and shows their answers as display lines. The free
 * functions build request frames, check answers and decode them from their arguments;
 * TAnotherDevice adds the state: the kind, the current step, the waiting keys and the last good
 * values. StartSession sets this up and binds the timer tick, which runs one poll step for the
 * kind's protocol. A step goes through SendRequest, which frames the command and exchanges it over
 * the link, and then decodes the answer the link holds. Keys change the step or queue a key code,
 * and wait while a step is running.
 */
#include "console/devices/Another_Frm_Proto.h"

#include "console/devices/QX7M_Device.h"

#include "common/Checksums.h"
#include "common/CodePages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/link/ConsoleState.h"
#include "console/link/DeviceModels.h"
#include "console/link/LinkPort.h"


#include <cstring>
#include <limits>

namespace Another_Frm {

namespace {

QByteArray bytes(std::initializer_list<quint8> list)
{
    QByteArray b;
    for (quint8 v : list)
        b.append(char(v));
    return b;
}

// The cast keeps bytes from 0x80 up positive where char is signed. The index is not checked here,
// so callers test the size first.
quint8 at(const QByteArray &b, int i)
{
    return quint8(b.at(i));
}

// Covers the bytes from index from to the end and appends the CRC low byte first, as Modbus RTU
// does: 0x1234 goes out as 34 12.
void appendCrc(QByteArray &frame, int from)
{
    const quint16 crc = common::crc16Modbus(reinterpret_cast<const quint8 *>(frame.constData()) + from,
                                            frame.size() - from);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
}

// Modbus functions whose answer carries a byte count in byte 2.
bool hasByteCount(quint8 function)
{
    return function == 0x03 || function == 0x04 || function == 0x11;
}

// A missing value gives the prefix and "нет данных" without the unit, so a page keeps its rows
// when a value could not be read.
QString formatValue(const QString &prefix, const std::optional<float> &v, const QString &unit)
{
    if (!v)
        return prefix + QStringLiteral("нет данных");
    return prefix + common::Format(QStringLiteral("%2.4f"), {double(*v)}) + unit;
}

// The console's time of day: hours, minutes and seconds, two digits each.
const QString kTimeFormat = QStringLiteral("hh:nn:ss");

// The meters the window serves, by model index.
struct TServedModel
{
    int model;
    TProtocol protocol;
};
// The one place that ties a model to a protocol. A model without a row gets TProtocol::None, and
// then no request is built for it.
constexpr TServedModel kServedModels[] = {
    {ConnectFrm::ModelVist, TProtocol::Vist},
    {ConnectFrm::ModelVkt7, TProtocol::Vkt7},
    {ConnectFrm::ModelTsrv22, TProtocol::Tsrv},
    {ConnectFrm::ModelTsrv23, TProtocol::Tsrv},
    {ConnectFrm::ModelTsrv031, TProtocol::TsrvPaged},
    {ConnectFrm::ModelTsrv033, TProtocol::TsrvPaged},
    {ConnectFrm::ModelTsrv034, TProtocol::TsrvPaged},
};

// Both TSRV protocols share the framing and the answer checks; they differ in the clock command,
// the pages and the keys.
bool isTsrv(TProtocol p)
{
    return p == TProtocol::Tsrv || p == TProtocol::TsrvPaged;
}

} // namespace

TProtocol ProtocolOf(int kind)
{
    for (const TServedModel &m : kServedModels)
        if (m.model == kind)
            return m.protocol;
    return TProtocol::None;
}

bool IsServedKind(int kind)
{
    return ProtocolOf(kind) != TProtocol::None;
}

bool IsTsrv03xKind(int kind)
{
    return ProtocolOf(kind) == TProtocol::TsrvPaged;
}

// The CRC covers everything before the last two bytes, starting at byte 0, so an answer must begin
// with the meter's address, without the FF FF that a Vkt7 request carries.
bool CheckCRC(const QByteArray &answer)
{
    if (answer.size() < 2)
        return false;
    const int n = int(answer.size()) - 2;
    const quint16 crc = common::crc16Modbus(reinterpret_cast<const quint8 *>(answer.constData()), n);
    return at(answer, n) == (crc & 0xFF) && at(answer, n + 1) == (crc >> 8);
}

// Keeps the last two decimal digits: 1234 gives 34. Read as unsigned, -1 is 4294967295 and gives
// 95.
quint8 Vkt7Address(qint32 netAddr)
{
    // The address as the unsigned value the window holds.
    return quint8(quint32(netAddr) % 100);
}

// Keeps the low byte, so 300 (0x12C) gives 44.
quint8 TsrvAddress(qint32 netAddr)
{
    return quint8(quint32(netAddr) & 0xFF);
}

// Vist commands are plain text closed by a carriage return, with no address or CRC. The others get
// address, command and CRC: address 1 with command 11 becomes 01 11 and two CRC bytes. An empty
// result means the kind has no protocol, and SendRequest then sends nothing.
QByteArray BuildRequest(int kind, qint32 netAddr, const QByteArray &command)
{
    const TProtocol protocol = ProtocolOf(kind);
    if (protocol == TProtocol::Vist)
        return command + '\r';
    QByteArray frame;
    int from = 0;
    if (protocol == TProtocol::Vkt7) {
        frame = bytes({0xFF, 0xFF, Vkt7Address(netAddr)});
        // The CRC starts at the address; the two leading FF bytes stay outside it.
        from = 2;
    } else if (isTsrv(protocol)) {
        frame = bytes({TsrvAddress(netAddr)});
    } else {
        return QByteArray();
    }
    frame += command;
    appendCrc(frame, from);
    return frame;
}

// Tells whether the bytes received so far form a finished answer. For Vist the test depends on the
// step the request was sent in, so a wrong step would wait for the wrong ending; the binary
// protocols rely on the CRC alone.
bool IsAnswerWhole(int kind, int step, const QByteArray &answer, int rxCount)
{
    const TProtocol protocol = ProtocolOf(kind);
    if (protocol == TProtocol::Vist) {
        switch (step) {
        case 0:
            return !answer.isEmpty();
        case 1:
            return answer.contains("}>");
        case 2:
        case 3:
            // Byte 3 holds the length of what follows it: with 20 there, the answer is finished at
            // 24 received bytes. The size test must stay before the read of byte 3.
            return answer.contains("HPT") && rxCount > 4 && answer.size() > 3 && rxCount == at(answer, 3) + 4;
        default:
            return false;
        }
    }
    return (protocol == TProtocol::Vkt7 || isTsrv(protocol)) && CheckCRC(answer);
}

// Tells whether a finished answer belongs to this request. Vist answers are not compared at all.
// An exception answer, such as 0x83 to a request 0x03, fits too; for TSRV meters TsrvAnswerData
// turns it down later by comparing the whole function byte.
bool AnswerFits(int kind, const QByteArray &answer, const QByteArray &request)
{
    const TProtocol protocol = ProtocolOf(kind);
    if (protocol == TProtocol::Vist)
        return true;
    if (protocol != TProtocol::Vkt7 && !isTsrv(protocol))
        return false;
    // The meter's address and the function come first in the answer as in the
    // request (a VKT-7 request has FF FF before them).
    const int head = protocol == TProtocol::Vkt7 ? 2 : 0;
    if (request.size() < head + 2 || answer.size() < 2)
        return false;
    const quint8 function = at(answer, 1) & 0x7F;   // bit 7: the exception answer
    return answer.at(0) == request.at(head) && function == at(request, head + 1);
}

bool IsAnswerComplete(int kind, int step, const QByteArray &answer, int rxCount, const QByteArray &request)
{
    return IsAnswerWhole(kind, step, answer, rxCount) && AnswerFits(kind, answer, request);
}

// ---- VIST

quint8 VistKeyCode(int tag, quint8 previous)
{
    switch (tag) {
    case tagLeft: return 75;
    case tagDown: return 80;
    case tagRight: return 77;
    case tagEsc: return 15;
    case tagUp: return 72;
    case tagEnter: return 28;
    // An unknown tag gives back the code passed in, so applyKey then queues the previous key's
    // code again.
    default: return previous;
    }
}

// Splits the display text, which starts at byte 9, into lines. Fewer than four bytes give no
// lines, because the length in byte 3 is needed.
QStringList VistDisplayLines(const QByteArray &answer)
{
    QStringList lines;
    if (answer.size() < 4)
        return lines;
    const int count = int(at(answer, 3)) - 5;
    // With 20 in byte 3 the text has 15 bytes and ends at index 24, the size of the whole answer.
    // The limits keep a small length or a short answer from moving the end out of range.
    const int end = qMin<int>(9 + qMax(0, count), int(answer.size()));
    QByteArray line;
    for (int i = 9; i < end; ++i) {
        const quint8 c = at(answer, i);
        // A line enters the list only at a zero or line feed, and empty ones are dropped, so a run
        // of terminators makes no blank rows.
        if (c == 0 || c == 10) {
            if (!line.isEmpty())
                lines << common::fromCp1251(line);
            line.clear();
        } else if (c == 2) {
            line.append('<');
        } else if (c == 11) {
            line.append('>');
        } else {
            line.append(char(c));
        }
    }
    return lines;
}

// Reads the decimal digits right after "HL0[", so "HL0[123" gives 123. No marker or no digits
// gives nullopt, and SearchVist then leaves the address as it is.
std::optional<qint32> VistSearchAddress(const QByteArray &answer)
{
    const int p = int(answer.indexOf("HL0["));
    if (p < 0)
        return std::nullopt;
    QByteArray digits;
    for (int i = p + 4; i < answer.size() && answer.at(i) >= '0' && answer.at(i) <= '9'; ++i)
        digits.append(answer.at(i));
    if (digits.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 v = digits.toLongLong(&ok);
    // Digits beyond the range of qint32, such as 3000000000, give 0 rather than nullopt.
    return ok && v <= std::numeric_limits<qint32>::max() ? qint32(v) : 0;
}

// ---- VKT-7

QByteArray Vkt7Command(int step)
{
    // Commands hold neither address nor CRC, which BuildRequest adds. The first byte must be the
    // function, as AnswerFits compares it with the answer.
    switch (step) {
    case 0: return bytes({0x10, 0x3F, 0xFF, 0x00, 0x00, 0xCC, 0x80, 0x00, 0x00, 0x00});
    case 1: return bytes({0x03, 0x3F, 0xF9, 0x00, 0x00});
    case 2: return bytes({0x03, 0x3F, 0xF6, 0x00, 0x00});
    default: return QByteArray();
    }
}

std::optional<TVkt7Service> Vkt7ServiceData(const QByteArray &answer)
{
    // Byte 18 is the last one read below; with the two CRC bytes after it the answer has at least
    // 21 bytes.
    if (answer.size() <= 20)
        return std::nullopt;
    TVkt7Service s;
    // The two halves of the byte are the parts of the version: 0x25 shows as 2.5 and 0x1A as 1.10.
    const quint8 v = at(answer, 3);
    s.VerST = QStringLiteral("номер версии ПО:") + QString::number(v >> 4) + QLatin1Char('.')
              + QString::number(v & 0x0F);
    s.NumST = QStringLiteral("ID аб.:") + common::fromCp1251(answer.mid(8, 8));
    s.lines << s.VerST << s.NumST << QStringLiteral(" отчет ") + QString::number(at(answer, 17)) + QStringLiteral(" числа")
            << QStringLiteral("модель исполнения: ") + QString::number(at(answer, 18));
    return s;
}

// Needs bytes 7 to 10 and the CRC. The year is sent as an offset from 2000, so 24 shows as 2024.
// Of the time only the hour is taken; XX stands in the text as it is.
std::optional<QStringList> Vkt7ClockLines(const QByteArray &answer)
{
    if (answer.size() <= 11)
        return std::nullopt;
    return QStringList{
        QStringLiteral("Хронометраж:"),
        common::Format(QStringLiteral("Дата  %d/%d/%d"), {at(answer, 7), at(answer, 8), at(answer, 9) + 2000}),
        common::Format(QStringLiteral("Время %d:XX:XX"), {at(answer, 10)}),
    };
}

// ---- TSRV

QByteArray TsrvIdentCommand()
{
    return bytes({0x11});
}

QByteArray TsrvClockCommand(int kind)
{
    // The last two bytes count 16-bit registers: two registers give the four bytes TsrvClock
    // needs. The other meters are asked for 0x20 registers, 64 bytes, of which TsrvClock uses the
    // first four.
    if (IsTsrv03xKind(kind))
        return bytes({0x03, 0x80, 0x10, 0x00, 0x02});
    return bytes({0x03, 0x80, 0x02, 0x00, 0x20});
}

QByteArray TsrvValuesCommand()
{
    return bytes({0x04, 0xC0, 0x00, 0x00, 0x16});
}

// Strips the header and the CRC and returns the data alone, or nullopt if the answer is not a
// proper reply to this request. An empty array is a valid result when minData is 0, so callers
// must test the optional and not the size.
std::optional<QByteArray> TsrvAnswerData(const QByteArray &answer, const QByteArray &request, int minData)
{
    if (answer.size() < 5 || request.size() < 2 || !CheckCRC(answer))
        return std::nullopt;
    if (answer.at(0) != request.at(0) || answer.at(1) != request.at(1))
        return std::nullopt;   // another meter, or an exception answer
    QByteArray data;
    if (hasByteCount(at(answer, 1))) {
        const int count = at(answer, 2);
        // Three header bytes and two CRC bytes surround the data: a clock answer with count 4 must
        // be 9 bytes long.
        if (answer.size() != count + 5)
            return std::nullopt;
        data = answer.mid(3, count);
    } else {
        data = answer.mid(2, answer.size() - 4);
    }
    if (data.size() < minData)
        return std::nullopt;
    return data;
}

// Splits the text at its first blank, up to a zero byte. "ABC 1.2" gives "ABC " and " 1.2"; the
// labels are trimmed, while the display lines keep the blanks.
TTsrvIdent TsrvIdentification(const QByteArray &data)
{
    int pos = 0;
    QByteArray s1;
    for (; pos < data.size(); ++pos) {
        const char c = data.at(pos);
        if (c == '\0')
            break;
        if (c == ' ') {
            s1.append(c);   // the blank ends the maker and begins the version
            break;
        }
        s1.append(c);
    }
    QByteArray s2;
    // Starts at the blank where the first loop stopped. If that loop met a zero byte or the end
    // instead, the version stays empty.
    for (int i = pos; i < data.size() && data.at(i) != '\0'; ++i)
        s2.append(data.at(i));
    const QString maker = common::fromCp1251(s1);
    const QString version = common::fromCp1251(s2);
    TTsrvIdent id;
    id.NumST = QStringLiteral("Производитель ") + maker.trimmed();
    id.VerST = QStringLiteral("Версия ПО ") + version.trimmed();
    id.lines << QStringLiteral("Общая информация:") << QStringLiteral("Производитель ") + maker << version;
    return id;
}

// 0x01020304 becomes 0x04030201.
quint32 SwapBytes32(quint32 v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Takes the UTC date and time over unchanged into a local QDateTime, so the meter's clock shows
// the same digits whatever the computer's time zone: 3600 gives 01:00:00.
QDateTime UnixToDateTime(quint32 seconds)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC);
    return QDateTime(utc.date(), utc.time());
}

// Data 00 00 0E 10 is put together as 0x100E0000 and turned into 0x00000E10, 3600 seconds. Each
// byte is widened to quint32 before its shift, because shifting a promoted int by 24 could reach
// the sign bit.
std::optional<QDateTime> TsrvClock(const QByteArray &data)
{
    if (data.size() < 4)
        return std::nullopt;
    // The word as it lies in memory, then turned: the meter sends it most
    // significant byte first.
    const quint32 v = quint32(at(data, 0)) | quint32(at(data, 1)) << 8 | quint32(at(data, 2)) << 16
                      | quint32(at(data, 3)) << 24;
    return UnixToDateTime(SwapBytes32(v));
}

QStringList TsrvClockLines(const QDateTime &clock)
{
    if (!clock.isValid())   // never read from this meter
        return {QStringLiteral("Хронометраж:"), QStringLiteral("Дата: нет данных"), QStringLiteral("Время: нет данных")};
    return {QStringLiteral("Хронометраж:"),
            QStringLiteral("Дата: ") + common::FormatDateTime(common::ShortDateFormat(), clock),
            QStringLiteral("Время: ") + common::FormatDateTime(kTimeFormat, clock)};
}

// Offsets count from the start of the whole answer, while data begins after its three header
// bytes, so offset 3 is data index 0. The four bytes are a big-endian IEEE single: 41 A0 00 00 is
// 20.0. A value not wholly inside the data gives nullopt.
std::optional<float> TsrvSingle(const QByteArray &data, int answerOffset)
{
    const int off = answerOffset - 3;
    if (off < 0 || off + 4 > data.size())
        return std::nullopt;
    const quint32 bits = quint32(at(data, off)) << 24 | quint32(at(data, off + 1)) << 16
                         | quint32(at(data, off + 2)) << 8 | quint32(at(data, off + 3));
    float v;
    // Copying the bits avoids the undefined behaviour of reading a quint32 through a float
    // pointer.
    std::memcpy(&v, &bits, 4);
    return v;
}

TTsrvValues TsrvValues(const QByteArray &data)
{
    auto power = [&](int offset) -> std::optional<float> {
        const std::optional<float> v = TsrvSingle(data, offset);
        if (!v)
            return std::nullopt;
        // 4.1868 joules make one calorie, so 41.868 becomes 10, which TsrvPageLines labels in
        // Гкал/ч.
        return float(*v / 4.1868);
    };
    TTsrvValues v;
    v.T1 = TsrvSingle(data, 3);
    v.T2 = TsrvSingle(data, 7);
    v.Power1 = power(27);
    v.Power2 = power(31);
    v.MassFlow1 = TsrvSingle(data, 39);
    v.MassFlow2 = TsrvSingle(data, 43);
    v.VolumeFlow1 = TsrvSingle(data, 51);
    v.VolumeFlow2 = TsrvSingle(data, 55);
    return v;
}

QStringList TsrvPageLines(int step, const TTsrvValues &v)
{
    // Pages start at step 2, since step 0 identifies the meter and step 1 shows the clock.
    switch (step) {
    case 2:
        return {QStringLiteral("Температуры:"), formatValue(QStringLiteral("t1="), v.T1, QStringLiteral("°С")),
                formatValue(QStringLiteral("t2="), v.T2, QStringLiteral("°С"))};
    case 3:
        return {QStringLiteral("Мощности:"), formatValue(QStringLiteral("w ="), v.Power1, QStringLiteral(" Гкал/ч")),
                formatValue(QStringLiteral("w2="), v.Power2, QStringLiteral(" Гкал/ч"))};
    case 4:
        return {QStringLiteral("Массовые расходы:"),
                formatValue(QStringLiteral("Gm1="), v.MassFlow1, QStringLiteral(" т/ч")),
                formatValue(QStringLiteral("Gm2="), v.MassFlow2, QStringLiteral(" т/ч"))};
    case 5:
        return {QStringLiteral("Объемные расходы:"),
                formatValue(QStringLiteral("Gv1="), v.VolumeFlow1, QStringLiteral(" м3/ч")),
                formatValue(QStringLiteral("Gv2="), v.VolumeFlow2, QStringLiteral(" м3/ч"))};
    default:
        return {};
    }
}

// ---- keys

int KeyStep(int kind, int step, int tag, quint8 &vistKey)
{
    // Picks the step the next tick will run; nothing is sent from here.
    switch (ProtocolOf(kind)) {
    case TProtocol::Vist:
        vistKey = VistKeyCode(tag, vistKey);
        return 3;
    case TProtocol::Vkt7:
        return 1;
    case TProtocol::Tsrv:
        // Esc and Enter identify the meter again; other keys go to the clock.
        return tag == tagEsc || tag == tagEnter ? 0 : 1;
    case TProtocol::TsrvPaged:
        switch (tag) {
        case tagEsc:
        case tagEnter:
            return 0;
        case tagLeft:
        case tagUp:
            // Steps 1 to 5 form a ring: back from 1 leads to 5, and forward from 5 leads to 1.
            // Step 0 is left out, so only Esc and Enter reach it.
            return step <= 1 ? 5 : step - 1;
        case tagDown:
        case tagRight:
            return step >= 5 ? 1 : step + 1;
        default:
            return 1;
        }
    case TProtocol::None:
        break;
    }
    return step;
}

QStringList UnsupportedLines(const QString &model)
{
    return {QStringLiteral("МОДЕЛЬ ") + model, QStringLiteral("не поддерживается")};
}

} // namespace Another_Frm

using namespace Another_Frm;

TAnotherDevice::TAnotherDevice(TLinkPort *link)
    : m_link(link)
{
}

bool TAnotherDevice::SupportedKind(int kind)
{
    return ConsoleState::Extended() && IsServedKind(kind);
}

bool TAnotherDevice::Supported() const
{
    // FKind is an unsigned byte; read as qint8, 255 becomes -1 again, the value for no chosen
    // model.
    return ConsoleState::Extended() && IsServedKind(qint8(FKind));
}

void TAnotherDevice::setLabels(const QString &model, const QString &num, const QString &ver)
{
    m_model = model;
    m_num = num;
    m_ver = ver;
    LabelsChanged();
}

void TAnotherDevice::SetDisplay(const QStringList &lines)
{
    m_lines = lines;
    DisplayChanged();
}

void TAnotherDevice::addLines(const QStringList &lines)
{
    m_lines += lines;
    DisplayChanged();
}

// Starts the kind from step 0 and drops keys meant for the previous one. The number and version
// labels stay, so StartSession clears them first. FKind must be set before the name and the
// support test, which both use it.
void TAnotherDevice::SetKind(quint8 kind)
{
    FKind = kind;
    FStep = 0;
    FVistKeys.Clear();
    m_keysInStep.Clear();
    setLabels(ConnectFrm::ModelName(FKind), m_num, m_ver);
    if (!Supported())
        ConnectFrm::ReportNotSupported(FKind);
}

void TAnotherDevice::ReportNotServed(int modelIndex)
{
    // The mask keeps the low byte, so -1 is stored as 255.
    SetKind(quint8(modelIndex & 0xFF));
}

void TAnotherDevice::ShowUnsupported()
{
    SetDisplay(UnsupportedLines(m_model));
}

void TAnotherDevice::ShowDisplayText(const QString &text)
{
    SetDisplay({text});
}

// Frames the command for the current kind and address and runs one exchange. False means there is
// no link, no protocol for the kind, or a failed exchange; callers read m_link->FAnswer only after
// true.
bool TAnotherDevice::SendRequest(const QByteArray &Command)
{
    if (!m_link)
        return false;
    const QByteArray request = BuildRequest(FKind, m_link->NetAddrValue(), Command);
    if (request.isEmpty())
        return false;
    // The answer tests use this copy, so they judge the answer by the step its request was sent in
    // even if FStep changes later.
    m_requestStep = FStep;
    const bool ok = m_link->Exchange(request);
    m_displayGood = ok;
    DisplayChanged();
    return ok;
}

bool TAnotherDevice::IsAnswerValid()
{
    return m_link && IsAnswerComplete(FKind, m_requestStep, m_link->FAnswer, m_link->FRxCount, m_link->FRequest);
}

common::AnswerDesk::Test TAnotherDevice::AnswerTestFor(const QByteArray &) const
{
    const int kind = FKind;
    const int step = m_requestStep;
    // In step 0 a Vist gets "END", and no test is handed out for its answer.
    if (ProtocolOf(kind) == TProtocol::Vist && step == 0)
        return {};
    // Kind and step are captured by value, so the test keeps its meaning when the window moves on.
    // Here the answer's own size serves as the received count.
    return [kind, step](const QByteArray &answer) { return IsAnswerWhole(kind, step, answer, int(answer.size())); };
}

common::AnswerDesk::Test TAnotherDevice::AnswerFitsFor(const QByteArray &request) const
{
    const int kind = FKind;
    return [kind, request](const QByteArray &answer) { return AnswerFits(kind, answer, request); };
}

void TAnotherDevice::AnswerFinished()
{
    if (!Supported()) {
        ShowUnsupported();
        return;
    }
    // Puts the saved display back once an exchange has ended after ConnectTimeout showed its
    // error. During StartSession the text being set up is left alone.
    if (!m_starting && DisplayText().contains(QStringLiteral("ОШИБКА СВЯЗИ")))
        SetDisplay({FSavedDisplay});
}

void TAnotherDevice::SearchMeter()
{
    // The kind being searched is the connection window's, which the window's own
    // kind may not have followed yet.
    const int k = ModelSource ? ModelSource() : FKind;
    if (ProtocolOf(k) != TProtocol::Vist)
        return;
    // BuildRequest and the answer tests go by FKind, so the searched kind is put there for the
    // search and the window's own kind is restored afterwards.
    const quint8 saved = FKind;
    FKind = quint8(k);
    SearchVist();
    FKind = saved;
}

// Closes any open session, calls with 255 and takes the address from the reply, then closes the
// session again. FStep is set before each request because it selects the test for the answer; it
// ends at 0, so polling opens a new session.
void TAnotherDevice::SearchVist()
{
    if (!m_link)
        return;
    FStep = 0;
    SendRequest("END");
    FStep = 1;
    if (SendRequest("CALL 255")) {
        if (const std::optional<qint32> a = VistSearchAddress(m_link->FAnswer))
            m_link->SetNetAddrValue(*a);
    }
    FStep = 0;
    SendRequest("END");
}

void TAnotherDevice::StartSession()
{
    const int k = ModelSource ? ModelSource() : FKind;
    if (!SupportedKind(k)) {
        ShowDeviceList();
        return;
    }
    // No tick runs while the session is set up: the first one finds the kind, its
    // first step and the display text in place.
    if (m_link)
        m_link->SuspendPoll();
    ShowWindow();
    // Keeps AnswerFinished from replacing the display until the setup is done.
    m_starting = true;
    // The QX-7M settings window forgets its meter's formula codes.
    if (m_qx7mSettings) {
        m_qx7mSettings->Data().FFormulaCode.fill(0);
        m_qx7mSettings->ValuesShown();
    }
    setLabels(QString(), QString(), QString());
    SetKind(quint8(k & 0xFF));
    // With values and clock emptied, pages show "нет данных" until this meter has answered, not
    // the readings of the one before.
    FValues = {};
    FDeviceClock = QDateTime();
    const bool connected = m_link && m_link->Connected();
    if (Supported()) {
        m_displayGood = true;
        // ConnectTimeout looks for exactly this connecting text, so the two literals must stay the
        // same.
        SetDisplay({connected ? QStringLiteral("ПОДКЛЮЧЕНИЕ....") : QStringLiteral("НУЖНА НАСТРОЙКА")});
    } else {
        ShowUnsupported();
    }
    BindPoll(m_link, [this](QObject *Sender) { TimerWorkTimer(Sender); });
    if (m_link)
        m_link->ResumePoll();
    if (Supported() && !connected)
        ShowConnection();
    if (connected)
        StartConnectTimer();
    m_starting = false;
}

// Runs at most one poll step per tick. A tick that arrives while a step is still in its exchange
// returns at the busy test.
void TAnotherDevice::TimerWorkTimer(QObject *Sender)
{
    Q_UNUSED(Sender);
    common::ProcessMessages();
    if (FPollBusy != 0)
        return;
    FPollBusy = 1;
    // Clears the busy mark on leaving, also when a step throws; if it stayed set, later ticks
    // would return at once.
    struct Release
    {
        qint32 &busy;
        ~Release() { busy = 0; }
    } release{FPollBusy};
    if (m_link && m_link->Connected()) {
        switch (ProtocolOf(FKind)) {
        case TProtocol::Vist: PollVist(); break;
        case TProtocol::Vkt7: PollVkt7(); break;
        case TProtocol::Tsrv:
        case TProtocol::TsrvPaged: PollTsrv(); break;
        case TProtocol::None: break;
        }
    }
    // The keys pressed meanwhile, on the step this one led to.
    FPollBusy = 0;
    while (!m_keysInStep.IsEmpty()) {
        const int tag = m_keysInStep.First();
        // The key is taken out before it is applied, so it is not applied twice.
        m_keysInStep.TakeFirst();
        applyKey(tag);
    }
}

// Step 0 ends an old session, step 1 calls the meter by its address, step 2 refreshes the display
// each tick and step 3 sends waiting keys. Step 0 moves on whatever the reply, while a failed call
// is repeated on the next tick.
void TAnotherDevice::PollVist()
{
    switch (FStep) {
    case 0:
        SendRequest("END");
        FStep = 1;
        break;
    case 1:
        // the keys pressed before the meter was called go out first
        if (SendRequest("CALL " + QByteArray::number(m_link->NetAddrValue())))
            FStep = FVistKeys.IsEmpty() ? 2 : 3;
        break;
    case 2:
        if (SendRequest("/DU A"))
            SetDisplay(VistDisplayLines(m_link->FAnswer));
        break;
    case 3:
        // one key a tick, whatever the meter answers; the display once all are sent
        if (!FVistKeys.IsEmpty()) {
            // the meter takes a key each time it comes: once, whatever its answer
            m_link->SetOrigin(FVistKeys.FirstOrigin());
            SendRequest("/DU K " + QByteArray::number(FVistKeys.First()));
            // Removed only after the exchange. Keys pressed meanwhile go to m_keysInStep, as
            // FPollBusy is set, so they do not disturb this queue.
            FVistKeys.TakeFirst();
        }
        if (FVistKeys.IsEmpty())
            FStep = 2;
        break;
    default:
        break;
    }
}

// Opens the link, reads the service data, then reads the clock on each tick. A failed exchange
// leaves the step as it is, so the same request is repeated on the next tick.
void TAnotherDevice::PollVkt7()
{
    switch (FStep) {
    case 0:
        if (SendRequest(Vkt7Command(0))) {
            SetDisplay({QStringLiteral("Прибор ВКТ7"), QStringLiteral("Связь установлена.")});
            FStep = 1;
        }
        break;
    case 1:
        if (SendRequest(Vkt7Command(1))) {
            // An answer can pass the CRC and still be too short; the step then stays at 1 and the
            // labels keep their text.
            if (const std::optional<TVkt7Service> s = Vkt7ServiceData(m_link->FAnswer)) {
                setLabels(m_model, s->NumST, s->VerST);
                SetDisplay(s->lines);
                FStep = 2;
            }
        }
        break;
    case 2:
        if (SendRequest(Vkt7Command(2))) {
            if (const std::optional<QStringList> lines = Vkt7ClockLines(m_link->FAnswer))
                SetDisplay(*lines);
        }
        break;
    default:
        break;
    }
}

void TAnotherDevice::PollTsrv()
{
    // An answer that does not check (an exception, another meter, a count that does
    // not match its length, too few data) is a failed step: nothing of it is read.
    auto answerData = [this](const QByteArray &command, int minData) -> std::optional<QByteArray> {
        if (!SendRequest(command))
            return std::nullopt;
        std::optional<QByteArray> data = TsrvAnswerData(m_link->FAnswer, m_link->FRequest, minData);
        if (!data) {
            // SendRequest has marked the display good because the exchange itself succeeded, so
            // the mark is taken back here.
            m_displayGood = false;
            DisplayChanged();
        }
        return data;
    };
    if (FStep == 0) {
        // The identification text may have any length, so no minimum is asked for.
        if (const std::optional<QByteArray> data = answerData(TsrvIdentCommand(), 0)) {
            const TTsrvIdent id = TsrvIdentification(*data);
            setLabels(m_model, id.NumST, id.VerST);
            SetDisplay(id.lines);
            ++FStep;
        }
        return;
    }
    // A page is shown after a failed exchange too, with the values kept from the
    // last good one, so the display always says which page the keys are on. The
    // TSRV-03x meters keep what the display held and add the page below it; the
    // TSRV-22/23 clear it for their one page.
    const bool clearOnFailure = !IsTsrv03xKind(FKind);
    const auto showPage = [this, clearOnFailure](bool good, const QStringList &lines) {
        if (good || clearOnFailure)
            SetDisplay(lines);
        else
            addLines(lines);
    };
    if (FStep == 1 || (FStep > 1 && !IsTsrv03xKind(FKind))) {
        const std::optional<QByteArray> data = answerData(TsrvClockCommand(FKind), 4);
        // TsrvClock cannot give nullopt here, as answerData was asked for at least four bytes.
        if (data)
            FDeviceClock = *TsrvClock(*data);
        showPage(bool(data), TsrvClockLines(FDeviceClock));
        return;
    }
    if (FStep >= 2 && FStep <= 5) {
        // Fixed before the exchange, so the page shown is the one the request was made for.
        const int page = FStep;
        const std::optional<QByteArray> data = answerData(TsrvValuesCommand(), TsrvValuesMinData);
        if (data)
            FValues = TsrvValues(*data);
        showPage(bool(data), TsrvPageLines(page, FValues));
    }
}

// Keys count only while the link is connected. During a step they are queued, since the step may
// set FStep itself when it ends and would overwrite the key's effect.
void TAnotherDevice::KeyPressed(int tag)
{
    if (!m_link || !m_link->Connected())
        return;
    if (FPollBusy != 0) {
        m_keysInStep.Press(tag);
        return;
    }
    applyKey(tag);
}

void TAnotherDevice::applyKey(int tag)
{
    if (ProtocolOf(FKind) == TProtocol::Vist) {
        // Every key goes out once, in order. A VIST takes keys only in a called
        // session: before the call the keys wait for it, which the session's opening
        // steps still make.
        FVistKey = VistKeyCode(tag, FVistKey);
        FVistKeys.Press(FVistKey);
        // Before the call, at steps 0 and 1, FStep is left alone: PollVist goes to step 3 by
        // itself when it finds keys waiting after the call.
        if (FStep >= 2)
            FStep = 3;
        return;
    }
    FStep = KeyStep(FKind, FStep, tag, FVistKey);
}

void TAnotherDevice::ConnectTimeout()
{
    common::ProcessMessages();
    if (Supported()) {
        // The error appears only if the connecting text is still shown; once a meter's answer has
        // replaced it, the timeout changes nothing.
        if (DisplayText().contains(QStringLiteral("ПОДКЛЮЧЕНИЕ....")))
            SetDisplay({QStringLiteral(" ОШИБКА СВЯЗИ  ")});
    } else {
        ShowUnsupported();
    }
}

// Only a Vist has a called session to close; the other protocols need no farewell.
void TAnotherDevice::EndSession()
{
    if (m_link && m_link->Connected() && ProtocolOf(FKind) == TProtocol::Vist)
        SendRequest("END");
}
