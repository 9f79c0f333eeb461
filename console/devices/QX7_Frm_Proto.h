#pragma once
// The older QX-7 family (QX-7 calculators, DR-7 flow meters, ЛУФ transducers) as the
// console speaks to it: the 16-byte request frame, the answer-complete test, the
// meter search and the clock broadcast. The front-panel window builds on TQX7Device.
#include "console/devices/QX7Frame.h"
#include "console/link/DeviceWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>
#include <initializer_list>

class TLinkPort;

namespace QX7_Frm {

using QX7Frame::BroadcastAddress;   // "QRST"

// Address put in front of every request (memory order, least significant byte first).
extern quint32 MeterAddress;
// The program's folder with its trailing separator (the monitoring logs go there).
extern QString ProgramFolder;
// Start-up values of the unit's globals.
void Reset();

enum TQX7Command : quint8 {
    cmdIdentify = 0x00,
    cmdAdcCodes = 0x03,
    cmdDisplay = 0x04,
    cmdKey = 0x05,
    cmdWritePointCount = 0x06,
    cmdReadPointCount = 0x07,
    cmdState = 0x08,
    cmdVersion = 0x09,
    cmdWriteParam = 0x0A,
    cmdReadParam = 0x0E,
    cmdPrepareRun = 0x0F,
    cmdWriteShs = 0x16,
    cmdSetClock = 0x26,
    cmdStartCount = 0x29,
    cmdWritePoint = 0x2A,
    cmdReadPoint = 0x2B,
    cmdMonitor = 0x7B,
    cmdExtVersion = 0x7C,
    cmdResults = 0x7E,
};

// Front-panel key codes of command 05.
enum TQX7Key : quint8 { keyLeft = 1, keyDown = 2, keyRight = 4, keyEsc = 9, keySys = 10, keyEnter = 12 };

constexpr int BlockSize = 10;
constexpr int FrameSize = 16;
constexpr int AddressSize = 4;
constexpr int EchoOffset = 4;          // the command code in a request and its answer
constexpr char LufMark = '1';          // in place of the command code in ЛУФ mode
// Answer lengths: short, identification and display, long.
constexpr int AnswerShort = 16;
constexpr int AnswerMedium = 32;
constexpr int AnswerLong = 72;
constexpr int NumberOffset = 5;        // the meter number in the identification answer

using QX7Frame::CalcCheckWord;

// The 10-byte command block: the bytes given, zero-filled (longer input is cut).
QByteArray CommandBlock(std::initializer_list<quint8> bytes);
QByteArray CommandBlock(const QByteArray &bytes);
// Blocks of the commands that carry data.
QByteArray KeyBlock(quint8 key);
QByteArray ReadParamBlock(quint8 index);                 // 0E: byte below 32, single float from 32
// 0A: below 32 the single's nearest integer's low 8 bits, from 32 the single; empty
// (nothing to send) for a value no single holds.
QByteArray WriteParamBlock(quint8 index, double value);
// 0A with the value's bytes as given (one below 32, a single's four from 32).
QByteArray WriteParamRawBlock(quint8 index, const QByteArray &raw);
QByteArray WritePointCountBlock(quint8 count);
QByteArray ReadPointBlock(quint8 point);
QByteArray WritePointBlock(quint8 point, float gi, float ge);
QByteArray WriteShsBlock(quint8 point, float shs);
QByteArray ExtVersionBlock();
// Clock broadcast block for the moment now: 26 00 00 dd mm yy hh nn ss 00 in packed BCD,
// one second ahead without carrying past the minute's or the hour's end.
QByteArray ClockBlock(const QDateTime &now);

// The 16-byte frame: address, block, check word; in ЛУФ mode the address, "1" and the
// block's first nine bytes.
QByteArray BuildFrame(quint32 address, const QByteArray &block, bool lufMode);

// A whole answer: 16, 32 or 72 bytes received and the check word right. Never reads
// past what was received.
bool IsAnswerWhole(const QByteArray &answer, int rxCount);
// A whole answer is request's own: byte 4 echoes the request's byte 4 and, outside
// the ЛУФ mode, bytes 0..3 its address (any address for "QRST"). Nothing else in an
// answer tells whose it is: the answers to two parameter reads, or to two points,
// look alike but for their values.
bool AnswerFits(const QByteArray &answer, int rxCount, const QByteArray &request);
// A complete, correct answer: whole, and request's own.
bool IsAnswerComplete(const QByteArray &answer, int rxCount, const QByteArray &request);

using QX7Frame::AnswerSingle;
using QX7Frame::AnswerU16;
using QX7Frame::AnswerU32;

} // namespace QX7_Frm

// The QX-7 window's side of the request/answer contract, over the link it is given.
// Without the front-panel window it serves the requests, the answer test and the
// search; it opens no session.
class TQX7Device : public TDeviceWindow
{
public:
    explicit TQX7Device(TLinkPort *link = nullptr);

    TLinkPort *Link() const { return m_link; }
    void SetLink(TLinkPort *link) { m_link = link; }
    // Asked for when a session needs the device list (no link, no address).
    std::function<void()> OnDeviceListWanted;

    // Frames the block, runs one transaction; the answer is then in the link's FAnswer
    // (in ЛУФ mode without its first byte).
    bool SendRequest(const QByteArray &block);
    // The same for a request the meter carries out each time it comes (a key, a
    // write, a command): origin names what the user asked for (TLinkPort::SetOrigin),
    // the same for every retry of it.
    bool SendCommand(const QByteArray &block, quint64 origin);
    void SearchMeter() override;
    void SyncMeterTime(const QDateTime &now = QDateTime::currentDateTime());
    bool LinkOpen() const;

    bool IsAnswerValid() override;
    common::AnswerDesk::Test AnswerTestFor(const QByteArray &request) const override;
    common::AnswerDesk::Test AnswerFitsFor(const QByteArray &request) const override;
    void AnswerFinished() override {}
    void StartSession() override;
    void ShowDisplayText(const QString &text) override { m_displayText = text; }
    bool Serves(int modelIndex) const override;

    // ЛУФ frame mode (the window's menu tick).
    virtual bool LufMode() const { return m_lufMode; }
    void SetLufMode(bool on) { m_lufMode = on; }
    QString DisplayText() const { return m_displayText; }

protected:
    // Binds the poll thread to this window's poll step with the settings' period and
    // priority; then, when the link is open, addresses the device and resumes the thread.
    void BindPollThread();
    void ResumeForSession();
    virtual void TimerWorkTimer(QObject *Sender) { Q_UNUSED(Sender); }
    // The settings window's time-out label.
    virtual void ShowErrLab(bool visible) { Q_UNUSED(visible); }

private:
    TLinkPort *m_link = nullptr;
    bool m_lufMode = false;
    QString m_displayText;
};
