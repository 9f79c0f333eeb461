/*
 * Turns a raw byte stream into the replies of one of three meters. feed repeats one cycle until no
 * complete request is left: a cut method takes a request off the front of the caller's buffer, the
 * matching answer method builds the reply from session state, clock and options, and the faults
 * then drop or spoil it. An empty reply means silence, and such a request is not listed in the
 * statistics. VIST screens and VKT-7 reads need a session opened first; TSRV needs none. Waiting
 * is left to the caller, which asks answerIn.
 */
#include "emulator/ForeignMeters.h"

#include "emulator/FaultCount.h"

#include <QStringEncoder>

#include <cstring>

namespace emu {

namespace {

// Works low bit first, so the register shifts right and 0xA001 is the polynomial 0x8005 with its
// bits reversed. Empty data gives the start value 0xFFFF.
quint16 crc16(const QByteArray &data)
{
    quint16 crc = 0xFFFF;
    for (char ch : data) {
        crc ^= quint8(ch);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc.encode(text);
}

// Writes the sign and exponent byte first: 70.5 is 0x428D0000 and is stored as 42 8D 00 00. The
// four bytes from at must already exist in b.
void putBigSingle(QByteArray &b, int at, float v)
{
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((bits >> (24 - 8 * i)) & 0xFF);
}

quint8 u8(const QByteArray &b, int i)
{
    return quint8(b.at(i));
}

quint16 be16(const QByteArray &b, int i)
{
    return quint16(u8(b, i) << 8 | u8(b, i + 1));
}

// VIST key codes.
constexpr int KeyLeft = 75, KeyRight = 77, KeyUp = 72, KeyDown = 80, KeyEsc = 15;
constexpr int VistScreens = 4;

} // namespace

// kind is written only on a match, so the caller's earlier value survives unknown text.
bool parseForeignKind(const QString &text, ForeignKind &kind)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("vist"))
        kind = ForeignKind::Vist;
    else if (t == QLatin1String("vkt7") || t == QLatin1String("vkt-7"))
        kind = ForeignKind::Vkt7;
    else if (t == QLatin1String("tsrv"))
        kind = ForeignKind::Tsrv;
    else
        return false;
    return true;
}

QByteArray withModbusCrc(const QByteArray &frame)
{
    const quint16 crc = crc16(frame);
    QByteArray out = frame;
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

bool modbusCrcOk(const QByteArray &frame)
{
    // Two check bytes need at least one byte before them.
    if (frame.size() < 3)
        return false;
    const quint16 crc = crc16(frame.left(frame.size() - 2));
    return u8(frame, int(frame.size()) - 2) == (crc & 0xFF) && u8(frame, int(frame.size()) - 1) == (crc >> 8);
}

ForeignMeter::ForeignMeter(const ForeignOptions &options)
    : m_options(options)
{
    m_clockStart = options.clockStart.isValid() ? options.clockStart : QDateTime::currentDateTime();
    m_since.start();
}

QDateTime ForeignMeter::clock() const
{
    return m_clockStart.addMSecs(m_since.elapsed());
}

int ForeignMeter::answerIn()
{
    // The order of the test matters: with no delay set, takeFault is not reached and delayCount
    // stays as it was.
    const bool late = m_faults.delayMs > 0 && takeFault(m_faults.delayCount);
    return m_busy.answerIn(late ? m_faults.delayMs : 0, m_faults.busy);
}

QList<QByteArray> ForeignMeter::feed(QByteArray &buffer)
{
    QList<QByteArray> answers;
    for (;;) {
        QByteArray request;
        bool got = false;
        switch (m_options.kind) {
        case ForeignKind::Vist: got = cutVist(buffer, request); break;
        case ForeignKind::Vkt7: got = cutVkt7(buffer, request); break;
        case ForeignKind::Tsrv: got = cutTsrv(buffer, request); break;
        }
        if (!got)
            break;
        QByteArray answer;
        switch (m_options.kind) {
        case ForeignKind::Vist: answer = answerVist(request); break;
        case ForeignKind::Vkt7: answer = answerVkt7(request); break;
        case ForeignKind::Tsrv: answer = answerTsrv(request); break;
        }
        // Silence for this request only; the loop goes on with whatever follows it in the buffer.
        if (answer.isEmpty())
            continue;
        // Listed before the drop fault, so a request that is deliberately left unanswered still
        // shows in the statistics, without an answer beside it.
        m_stats.requests.append(request);
        if (takeFault(m_faults.dropCount))
            continue;
        answer = applyFaults(answer, m_options.kind != ForeignKind::Vist);
        m_stats.answers.append(answer);
        answers.append(answer);
    }
    return answers;
}

QByteArray ForeignMeter::applyFaults(const QByteArray &answer, bool modbus)
{
    QByteArray a = answer;
    // Shortening comes before the check fault, so when both strike one answer the spoiled byte
    // belongs to the frame that is really sent.
    if (takeFault(m_faults.shortCount)) {
        const int keep = qMax(0, m_faults.shortTo);
        if (!modbus) {
            // The screen's text cut, its length byte telling the truth.
            const QByteArray text = a.mid(9).left(keep);
            a = vistFrame(a.mid(4, 5), text);
        } else if (a.size() >= 5 && (u8(a, 1) == 0x03 || u8(a, 1) == 0x04 || u8(a, 1) == 0x11)) {
            // Only replies with a data count at byte 2 are cut, then given a new count and CRC.
            // With shortTo 2, a TSRV answer of 44 data bytes shrinks from 49 bytes to 7: address,
            // function, count, two data bytes, CRC. Exceptions and the VKT-7 session start pass
            // unchanged.
            QByteArray data = a.mid(3, u8(a, 2)).left(keep);
            QByteArray f = a.left(2);
            f.append(char(data.size()));
            f += data;
            a = withModbusCrc(f);
        }
    }
    if (takeFault(m_faults.badCrcCount) && a.size() > 3) {
        if (modbus)
            a[a.size() - 1] = char(u8(a, int(a.size()) - 1) ^ 0x5A);
        else
            a[3] = char(u8(a, 3) + 1);
    }
    return a;
}

// The function comes back with its high bit set, so a refused 0x03 is answered as 0x83.
QByteArray ForeignMeter::exception(quint8 address, quint8 function, quint8 code) const
{
    QByteArray f;
    f.append(char(address));
    f.append(char(function | 0x80));
    f.append(char(code));
    return withModbusCrc(f);
}

// ---- VIST

QList<QByteArray> ForeignMeter::vistScreenLines(int screen) const
{
    // screen counts from 0 but is shown from 1. An index outside 0..2 gives the clock screen.
    const QString n = QString::number(screen + 1);
    const QByteArray arrows = QByteArray("\x02 ") + n.toLatin1() + QByteArray(" \x0b");
    switch (screen) {
    case 0:
        return {cp1251(QStringLiteral("ВИСТ-Т  N%1").arg(m_options.address, 3, 10, QLatin1Char('0'))),
                cp1251(QStringLiteral("Q = 1234.567 Гкал")), arrows};
    case 1:
        return {cp1251(QStringLiteral("ТЕМПЕРАТУРЫ")), cp1251(QStringLiteral("t1= 70.50 t2= 45.25")), arrows};
    case 2:
        return {cp1251(QStringLiteral("РАСХОДЫ")), cp1251(QStringLiteral("G1= 12.50 т/ч")), arrows};
    default:
        return {cp1251(QStringLiteral("ВРЕМЯ")), clock().toString(QStringLiteral("dd.MM.yy hh:mm:ss")).toLatin1(),
                arrows};
    }
}

QByteArray ForeignMeter::vistFrame(const QByteArray &head, const QByteArray &text) const
{
    // "HPT", the count of the bytes after the first four, a five-byte head, the text.
    const QByteArray t = text.left(250);
    QByteArray f("HPT");
    f.append(char(5 + t.size()));
    f += head.leftJustified(5, ' ', true);
    f += t;
    return f;
}

bool ForeignMeter::cutVist(QByteArray &buffer, QByteArray &line)
{
    const int cr = int(buffer.indexOf('\r'));
    if (cr < 0) {
        // A line this long without a CR is taken as noise and counted as one bad frame, which also
        // keeps the buffer from growing without end.
        if (buffer.size() > 256) {
            buffer.clear();
            ++m_stats.badFrames;
        }
        return false;
    }
    line = buffer.left(cr + 1);
    buffer.remove(0, cr + 1);
    return true;
}

// END and CALL are handled before the session check, since they work without one; the display
// commands stay silent until a CALL has matched. CALL 255 reaches a meter of any number, and the
// reply still names its own: address 7 answers "HL0[007]}>".
QByteArray ForeignMeter::answerVist(const QByteArray &request)
{
    const QByteArray line = request.trimmed().toUpper();
    if (line == "END") {
        m_called = false;
        return QByteArray("END}>");
    }
    if (line.startsWith("CALL ")) {
        bool ok = false;
        const quint32 n = line.mid(5).trimmed().toUInt(&ok);
        if (!ok || (n != m_options.address && n != 255)) {
            ++m_stats.badFrames;
            return QByteArray();   // another meter is called
        }
        m_called = true;
        return QStringLiteral("HL0[%1]}>").arg(m_options.address, 3, 10, QLatin1Char('0')).toLatin1();
    }
    if (!m_called) {
        ++m_stats.badFrames;
        return QByteArray();
    }
    if (line == "/DU A") {
        QByteArray text;
        const QList<QByteArray> lines = vistScreenLines(m_screen);
        // Lines are parted by LF and the last one ends in a zero byte, so three lines go out as A,
        // LF, B, LF, C, 0.
        for (int i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() ? '\n' : '\0');
        return vistFrame("DU A ", text);
    }
    if (line.startsWith("/DU K ")) {
        bool ok = false;
        const int key = line.mid(6).trimmed().toInt(&ok);
        if (!ok)
            return QByteArray();
        // Recorded before it is interpreted, so codes that move nothing are listed as well.
        m_keys.append(key);
        // The screens form a ring. Adding VistScreens first keeps the backward step from going
        // negative: from screen 0, (0 + 4 - 1) % 4 = 3.
        if (key == KeyRight || key == KeyDown)
            m_screen = (m_screen + 1) % VistScreens;
        else if (key == KeyLeft || key == KeyUp)
            m_screen = (m_screen + VistScreens - 1) % VistScreens;
        else if (key == KeyEsc)
            m_screen = 0;
        // The reply has no text; the console must send "/DU A" to see the new screen.
        return vistFrame("DU K ", QByteArray());
    }
    ++m_stats.badFrames;
    return QByteArray();
}

// ---- VKT-7

bool ForeignMeter::cutVkt7(QByteArray &buffer, QByteArray &frame)
{
    // Brings FF FF to the front, dropping and counting one byte at a time. A single FF at the end
    // stays, as its partner may still come.
    while (buffer.size() >= 2 && !(u8(buffer, 0) == 0xFF && u8(buffer, 1) == 0xFF)) {
        buffer.remove(0, 1);
        ++m_stats.badFrames;
    }
    // The shortest run after FF FF whose CRC checks is the request.
    for (int end = 2 + 4; end <= buffer.size(); ++end) {
        // The search begins at six bytes: the prefix, address, function and two check bytes. No
        // length field is read; the CRC alone marks the end.
        if (modbusCrcOk(buffer.mid(2, end - 2))) {
            frame = buffer.left(end);
            buffer.remove(0, end);
            return true;
        }
    }
    // With this much data and no matching CRC, the prefix is given up so that a later feed can
    // look for the next one.
    if (buffer.size() > 64) {
        buffer.remove(0, 2);
        ++m_stats.badFrames;
    }
    return false;
}

QByteArray ForeignMeter::answerVkt7(const QByteArray &request)
{
    // Leaves out the two prefix bytes and the two check bytes. The replies are built from body, so
    // they carry no FF FF.
    const QByteArray body = request.mid(2, request.size() - 4);
    const quint8 a = u8(body, 0);
    const quint8 f = u8(body, 1);
    if (a != quint8(m_options.address % 100)) {
        ++m_stats.badFrames;
        return QByteArray();
    }
    // Comes before any command is carried out, so a session start refused here does not open the
    // session.
    if (takeFault(m_faults.exceptionCount))
        return exception(a, f, m_faults.exceptionCode);
    QByteArray out = body.left(2);
    if (f == 0x10 && body.size() >= 6) {
        m_vktOpen = true;
        // Repeats the register and count of the request, as a Modbus write answer does.
        out += body.mid(2, 4);
        return withModbusCrc(out);
    }
    if (f != 0x03 || body.size() < 6)
        return exception(a, f, 0x01);
    if (!m_vktOpen)
        return exception(a, f, 0x05);
    const quint16 reg = be16(body, 2);
    if (reg == 0x3FF9) {
        // Fixed layout of 18 bytes: version at 0, serial at 5 to 12. The serial is padded or cut
        // to 8 so that replace can't change the size.
        QByteArray data(18, '\0');
        data[0] = char(m_options.vkt7Version);
        const QByteArray serial = m_options.serial.leftJustified(8, ' ', true);
        data.replace(5, 8, serial);
        data[14] = char(25);   // report day
        data[15] = char(2);    // model
        out.append(char(data.size()));
        out += data;
        return withModbusCrc(out);
    }
    if (reg == 0x3FF6) {
        const QDateTime c = clock();
        QByteArray data(9, '\0');
        data[4] = char(c.date().day());
        data[5] = char(c.date().month());
        data[6] = char(c.date().year() % 100);
        data[7] = char(c.time().hour());
        data[8] = char(c.time().minute());
        out.append(char(data.size()));
        out += data;
        return withModbusCrc(out);
    }
    return exception(a, f, 0x02);
}

// ---- TSRV

bool ForeignMeter::cutTsrv(QByteArray &buffer, QByteArray &frame)
{
    while (buffer.size() >= 2) {
        const quint8 f = u8(buffer, 1);
        // The function decides the length: 0x11 has only address, function and CRC, the others add
        // two 16-bit fields.
        const int len = f == 0x11 ? 4 : (f == 0x03 || f == 0x04 || f == 0x06) ? 8 : 0;
        if (len == 0) {
            buffer.remove(0, 1);
            ++m_stats.badFrames;
            continue;
        }
        if (buffer.size() < len)
            return false;
        const QByteArray candidate = buffer.left(len);
        if (!modbusCrcOk(candidate)) {
            // Only one byte is dropped, since a real request may begin inside the noise. A frame
            // with a good CRC but another address is removed whole instead.
            buffer.remove(0, 1);
            ++m_stats.badFrames;
            continue;
        }
        buffer.remove(0, len);
        if (u8(candidate, 0) != quint8(m_options.address)) {
            ++m_stats.badFrames;
            continue;
        }
        frame = candidate;
        return true;
    }
    return false;
}

QByteArray ForeignMeter::answerTsrv(const QByteArray &request)
{
    const quint8 a = u8(request, 0);
    const quint8 f = u8(request, 1);
    if (takeFault(m_faults.exceptionCount))
        return exception(a, f, m_faults.exceptionCode);
    QByteArray out = request.left(2);
    auto withData = [&](const QByteArray &data) {
        out.append(char(data.size()));
        out += data;
        return withModbusCrc(out);
    };
    if (f == 0x11)
        return withData(cp1251(m_options.maker + QLatin1Char(' ') + m_options.version) + '\0');
    // Must come after 0x11 is handled: that request has only 4 bytes, so these fields would lie
    // partly outside it.
    const quint16 reg = be16(request, 2);
    const quint16 count = be16(request, 4);
    if (f == 0x03) {
        if ((reg == 0x8002 && count == 0x20) || (reg == 0x8010 && count == 0x02)) {
            QByteArray data(count * 2, '\0');
            const QDateTime c = clock();
            // The meter's local date and time are read as if UTC, so no zone shift enters: 01:00
            // on 1 January 1970 gives 3600.
            const quint32 secs = quint32(QDateTime(c.date(), c.time(), Qt::UTC).toSecsSinceEpoch());
            for (int i = 0; i < 4; ++i)
                data[i] = char((secs >> (24 - 8 * i)) & 0xFF);
            return withData(data);
        }
        return exception(a, f, 0x02);
    }
    if (f == 0x04) {
        if (reg == 0xC000 && count == 0x16) {
            // The size comes from the options, not from the count asked; at most 250 fits the
            // one-byte count.
            QByteArray data(qBound(0, m_options.valueBytes, 250), '\0');
            // Offsets count from the start of the answer, where data begins at 3. A value that
            // doesn't fit whole is left out: with 44 bytes mass2 at 43 ends exactly at 44, while
            // volume1 at 51 would need 52.
            auto put = [&](int answerOffset, float v) {
                if (answerOffset - 3 + 4 <= data.size())
                    putBigSingle(data, answerOffset - 3, v);
            };
            put(3, m_values.t1);
            put(7, m_values.t2);
            put(27, m_values.power1);
            put(31, m_values.power2);
            put(39, m_values.mass1);
            put(43, m_values.mass2);
            put(51, m_values.volume1);
            put(55, m_values.volume2);
            return withData(data);
        }
        return exception(a, f, 0x02);
    }
    // 0x06 ends here too: it is cut as a valid frame, then refused as an unsupported function.
    return exception(a, f, 0x01);
}

} // namespace emu
