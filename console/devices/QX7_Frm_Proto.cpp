/*
 * Builds the request frames for the meter, judges its answers and runs the session steps on the
 * link. A builder makes a block of fixed length, BuildFrame puts the address before it and the
 * check word behind it, and SendRequest hands the frame to the link, whose FAnswer, FRxCount and
 * FRequest are what IsAnswerValid reads. MeterAddress is a global that SendRequest puts into each
 * frame, so it has to be set before anything is sent; StartSession takes it from the link's number
 * after suspending the poll.
 */
#include "console/devices/QX7_Frm_Proto.h"

#include "common/Bcd.h"
#include "common/PumpWait.h"
#include "console/devices/QX7Params.h"
#include "console/link/LinkPort.h"

#include <cmath>
#include <cstring>

namespace QX7_Frm {

quint32 MeterAddress = 0;
QString ProgramFolder;

void Reset()
{
    MeterAddress = 0;
    ProgramFolder.clear();
}

namespace {

// The last two decimal digits of v in packed BCD (a year before 2000 wraps).
quint8 bcd(int v)
{
    return common::toBcd(((v % 100) + 100) % 100);
}

void putSingle(QByteArray &b, int at, float v)
{
    // Low byte first whatever the host's byte order: 1.0 goes out as 00 00 80 3F. The block must
    // already reach at + 4 bytes.
    quint32 bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((bits >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray CommandBlock(const QByteArray &bytes)
{
    QByteArray b = bytes.left(BlockSize);
    b.append(BlockSize - b.size(), '\0');
    return b;
}

QByteArray CommandBlock(std::initializer_list<quint8> bytes)
{
    QByteArray b;
    for (quint8 v : bytes)
        b.append(char(v));
    return CommandBlock(b);
}

QByteArray KeyBlock(quint8 key)
{
    return CommandBlock({cmdKey, key});
}

QByteArray ReadParamBlock(quint8 index)
{
    // The third byte is the parameter's length: index 31 asks for 1 byte, index 32 for 4.
    return CommandBlock({cmdReadParam, index, quint8(index < 32 ? 1 : 4)});
}

QByteArray WriteParamBlock(quint8 index, double value)
{
    // The value's bytes as the parameter file and the window's writes make them.
    const QByteArray raw = QX7Params::RawOfValue(index, value);
    // Callers have to test for the empty result, because BuildFrame would pad it to a block of
    // zeros.
    return raw.isEmpty() ? QByteArray() : WriteParamRawBlock(index, raw);
}

QByteArray WriteParamRawBlock(quint8 index, const QByteArray &raw)
{
    const int count = index < 32 ? 1 : 4;
    QByteArray b = CommandBlock({cmdWriteParam, index, quint8(count)});
    for (int i = 0; i < count && i < raw.size(); ++i)
        b[3 + i] = raw.at(i);
    return b;
}

QByteArray WritePointCountBlock(quint8 count)
{
    return CommandBlock({cmdWritePointCount, count});
}

QByteArray ReadPointBlock(quint8 point)
{
    return CommandBlock({cmdReadPoint, point});
}

QByteArray WritePointBlock(quint8 point, float gi, float ge)
{
    QByteArray b = CommandBlock({cmdWritePoint, point});
    putSingle(b, 2, gi);
    putSingle(b, 6, ge);
    return b;
}

QByteArray WriteShsBlock(quint8 point, float shs)
{
    QByteArray b = CommandBlock({cmdWriteShs, point});
    putSingle(b, 2, shs);
    return b;
}

QByteArray ExtVersionBlock()
{
    return CommandBlock({cmdExtVersion, 0x01});
}

QByteArray ClockBlock(const QDateTime &now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    int minute = t.minute();
    int second = t.second();
    // The time sent is one second ahead: 12:34:59 goes out as 12:35:00. In the last second of an
    // hour it is left unchanged, so the hour and the date never need a carry.
    if (second != 59) {
        ++second;
    } else if (minute < 59) {
        ++minute;
        second = 0;
    }
    return CommandBlock({cmdSetClock, 0, 0, bcd(d.day()), bcd(d.month()), bcd(d.year() - 2000),
                         bcd(t.hour()), bcd(minute), bcd(second), 0});
}

QByteArray BuildFrame(quint32 address, const QByteArray &block, bool lufMode)
{
    QByteArray f;
    for (int i = 0; i < AddressSize; ++i)
        f.append(char((address >> (8 * i)) & 0xFF));
    const QByteArray b = CommandBlock(block);
    // LufMark takes the first place of the block and the block's last byte is dropped, so both
    // kinds of frame have the same length.
    if (lufMode) {
        f.append(LufMark);
        f.append(b.left(BlockSize - 1));
    } else {
        f.append(b);
    }
    QX7Frame::AppendCheckWord(f);
    return f;
}

bool IsAnswerWhole(const QByteArray &answer, int rxCount)
{
    const int n = rxCount;
    return (n == AnswerShort || n == AnswerMedium || n == AnswerLong) && QX7Frame::CheckWord(answer, n);
}

bool AnswerFits(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    const int n = rxCount;
    // The size tests stand before the indexing, so a short answer or request is refused without
    // reading past its end.
    if (n <= EchoOffset || answer.size() < n || request.size() <= EchoOffset || answer[EchoOffset] != request[EchoOffset])
        return false;
    // A ЛУФ transducer frames its answer in its own way: only its echo is known.
    return request[EchoOffset] == LufMark || QX7Frame::AddressEchoed(answer, n, request);
}

bool IsAnswerComplete(const QByteArray &answer, int rxCount, const QByteArray &request)
{
    return IsAnswerWhole(answer, rxCount) && AnswerFits(answer, rxCount, request);
}

} // namespace QX7_Frm

using namespace QX7_Frm;

TQX7Device::TQX7Device(TLinkPort *link)
    : m_link(link)
{
}

bool TQX7Device::LinkOpen() const
{
    return m_link && m_link->Connected();
}

bool TQX7Device::SendRequest(const QByteArray &block)
{
    if (!m_link)
        return false;
    const bool luf = LufMode();
    const bool result = m_link->Exchange(BuildFrame(MeterAddress, block, luf));
    if (result && luf && m_link->FAnswer.size() > 1)
        m_link->FAnswer.remove(0, 1);
    ShowErrLab(m_link->FTimeoutCount > 0);
    return result;
}

bool TQX7Device::SendCommand(const QByteArray &block, quint64 origin)
{
    if (m_link)
        m_link->SetOrigin(origin);
    return SendRequest(block);
}

bool TQX7Device::IsAnswerValid()
{
    if (!m_link)
        return false;
    return IsAnswerComplete(m_link->FAnswer, m_link->FRxCount, m_link->FRequest);
}

common::AnswerDesk::Test TQX7Device::AnswerTestFor(const QByteArray &) const
{
    return [](const QByteArray &answer) { return IsAnswerWhole(answer, int(answer.size())); };
}

common::AnswerDesk::Test TQX7Device::AnswerFitsFor(const QByteArray &request) const
{
    // The request is captured by copy, as the test may be run after the argument has gone.
    return [request](const QByteArray &answer) { return AnswerFits(answer, int(answer.size()), request); };
}

void TQX7Device::SearchMeter()
{
    MeterAddress = BroadcastAddress;
    // m_link is touched only after SendRequest has returned true, which it does not do without a
    // link. The number is taken only from an answer of AnswerMedium length.
    if (SendRequest(CommandBlock({cmdIdentify})) && m_link->FRxCount == AnswerMedium)
        m_link->SetNetAddrValue(qint32(AnswerU32(m_link->FAnswer, NumberOffset)));
}

void TQX7Device::SyncMeterTime(const QDateTime &now)
{
    if (!m_link)
        return;
    // The time goes to the broadcast address without waiting for an answer. SendRequest reads the
    // shared MeterAddress, so the old value is put back; otherwise later requests would go out as
    // broadcasts too.
    const quint32 saved = MeterAddress;
    MeterAddress = BroadcastAddress;
    m_link->SetNoWaitAnswer(true);
    SendRequest(ClockBlock(now));
    MeterAddress = saved;
}

bool TQX7Device::Serves(int modelIndex) const
{
    Q_UNUSED(modelIndex);
    return false;   // no front-panel window yet
}

void TQX7Device::BindPollThread()
{
    BindPoll(m_link, [this](QObject *Sender) { TimerWorkTimer(Sender); });
}

void TQX7Device::ResumeForSession()
{
    if (!m_link)
        return;
    MeterAddress = quint32(m_link->NetAddrValue());
    for (int i = 0; i < 3; ++i) {
        m_link->ResumePoll();
        common::ProcessMessages();
    }
}

void TQX7Device::StartSession()
{
    // The poll is resumed only after the address is set and the handler is bound, so that no step
    // starts with the previous ones.
    if (m_link)
        m_link->SuspendPoll();
    const bool open = LinkOpen();
    if (open)
        MeterAddress = quint32(m_link->NetAddrValue());
    // The device list is asked for in two cases, a closed link and an open link with number 0;
    // only the latter goes on to ResumeForSession.
    bool needList = !open;
    if (!open)
        ShowDisplayText(QStringLiteral("НУЖНА НАСТРОЙКА."));
    else if (m_link->NetAddrValue() != 0)
        ShowDisplayText(QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
    else {
        ShowDisplayText(QStringLiteral("ЗАДАЙТЕ НОМЕР QX"));
        needList = true;
    }
    BindPollThread();
    if (m_link)
        m_link->ResumePoll();
    if (needList && OnDeviceListWanted)
        OnDeviceListWanted();
    if (open)
        ResumeForSession();
}
