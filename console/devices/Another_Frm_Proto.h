#pragma once
// Other makers' meters as the console speaks to them: VIST text commands, VKT-7
// frames with a CRC and TSRV meters over Modbus RTU. Frames, answer tests, the
// protocol steps the window runs one per poll tick, what each step shows, the keys'
// effect on the steps and the VIST address search. The front-panel window builds
// on TAnotherDevice.
#include "console/devices/PendingKeys.h"
#include "console/link/DeviceWindow.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TLinkPort;
class TStatQX7MView;

namespace Another_Frm {

// How the window speaks to a meter: VIST text commands, VKT-7 frames, TSRV over
// Modbus RTU with the clock as its one page (TSRV-22/23) or with the value pages
// after the clock (TSRV-03x).
enum class TProtocol : quint8 { None, Vist, Vkt7, Tsrv, TsrvPaged };
// The protocol of a model index (a kind); None for the kinds the window does not
// serve. The kinds served are those of the table in Another_Frm_Proto.cpp.
TProtocol ProtocolOf(int kind);
// One of the served kinds (the kind taken as a signed byte, so 128 and more are not).
bool IsServedKind(int kind);
bool IsTsrv03xKind(int kind);   // the ones with value pages

// Key tags of the window's buttons.
enum TKeyTag : int { tagLeft = 1, tagDown = 2, tagRight = 4, tagEsc = 9, tagUp = 10, tagEnter = 12 };

// ---- frames

// CRC-16/MODBUS of the bytes before the last two equals those two, low byte first.
// False for fewer than two bytes.
bool CheckCRC(const QByteArray &answer);
// The request as it goes on the wire: VIST Command + CR; VKT-7 FF FF, address
// (NetAddr mod 100), Command, CRC; TSRV address (low byte), Command, CRC. Empty for
// other kinds.
QByteArray BuildRequest(int kind, qint32 netAddr, const QByteArray &command);
quint8 Vkt7Address(qint32 netAddr);
quint8 TsrvAddress(qint32 netAddr);

// Whether an answer is whole: VIST by step (0 any data, 1 "}>", 2 and 3 an "HPT"
// answer of byte 3 + 4 bytes); VKT-7 and TSRV by their CRC.
bool IsAnswerWhole(int kind, int step, const QByteArray &answer, int rxCount);
// Whether a whole answer is request's (both as on the wire): VKT-7 and TSRV from the
// meter asked and to the function asked (or its exception answer); a VIST's text
// tells nothing more than its step's test.
bool AnswerFits(int kind, const QByteArray &answer, const QByteArray &request);
// Whole, and request's.
bool IsAnswerComplete(int kind, int step, const QByteArray &answer, int rxCount, const QByteArray &request);

// ---- VIST

// Key code of the "/DU K" command for a key tag; other tags keep previous.
quint8 VistKeyCode(int tag, quint8 previous);
// Display lines of a "/DU A" answer: bytes 9 .. (answer byte 3 - 5 of them), 0 or 10
// ending a line, 2 shown as "<" and 11 as ">"; a line no 0 or 10 ends is dropped.
QStringList VistDisplayLines(const QByteArray &answer);
// The address in an answer to "CALL 255": the digits right after "HL0[" (0 when they
// do not make a number); none without "HL0[" or digits.
std::optional<qint32> VistSearchAddress(const QByteArray &answer);

// ---- VKT-7

// Command of a step (0 opens the session, 1 service data, 2 clock).
QByteArray Vkt7Command(int step);
struct TVkt7Service
{
    QString VerST;
    QString NumST;
    QStringList lines;
};
// Service data of an answer longer than 20 bytes.
std::optional<TVkt7Service> Vkt7ServiceData(const QByteArray &answer);
// Clock lines of an answer longer than 11 bytes.
std::optional<QStringList> Vkt7ClockLines(const QByteArray &answer);

// ---- TSRV (Modbus RTU)

QByteArray TsrvIdentCommand();                  // 11, report slave id
QByteArray TsrvClockCommand(int kind);          // 03 80 02 00 20 or 03 80 10 00 02
QByteArray TsrvValuesCommand();                 // 04 C0 00 00 16

// The data bytes of an answer to request (both as on the wire, CRC included): the
// CRC checks, address and function are the request's (an exception answer is not),
// and for the functions with a byte count it matches the answer's length. Empty
// otherwise; minData more data bytes are required.
std::optional<QByteArray> TsrvAnswerData(const QByteArray &answer, const QByteArray &request, int minData = 0);

struct TTsrvIdent
{
    QString NumST;      // "Производитель " + maker
    QString VerST;      // "Версия ПО " + version
    QStringList lines;
};
// Identification from the data bytes of a report-slave-id answer.
TTsrvIdent TsrvIdentification(const QByteArray &data);

// Seconds since 1970 (big-endian, 4 bytes) as a date-time, no time zone.
QDateTime UnixToDateTime(quint32 seconds);
quint32 SwapBytes32(quint32 v);
// Clock of a clock answer's data (none when shorter than 4 bytes).
std::optional<QDateTime> TsrvClock(const QByteArray &data);
QStringList TsrvClockLines(const QDateTime &clock);

// Values of a read of the input registers; a field beyond the data is absent.
struct TTsrvValues
{
    std::optional<float> T1, T2, Power1, Power2, MassFlow1, MassFlow2, VolumeFlow1, VolumeFlow2;
};
// Data bytes a values answer must hold (22 registers).
constexpr int TsrvValuesMinData = 44;
// Big-endian single at offset of the whole answer (bytes 3.. are the data).
std::optional<float> TsrvSingle(const QByteArray &data, int answerOffset);
TTsrvValues TsrvValues(const QByteArray &data);
// Lines of a value page (2 temperatures, 3 powers, 4 mass flows, 5 volume flows);
// an absent value reads "нет данных".
QStringList TsrvPageLines(int step, const TTsrvValues &v);

// ---- keys

// The step after a key with tag on a kind; the VIST key code goes to vistKey.
// Kinds without keys keep the step.
int KeyStep(int kind, int step, int tag, quint8 &vistKey);

// "МОДЕЛЬ " + model and "не поддерживается".
QStringList UnsupportedLines(const QString &model);

} // namespace Another_Frm

// The other makers' window's side of the request/answer contract, over the link it
// is given: the kind and step, the three protocols, the display as lines, the labels.
// The window shows what it holds and passes on its keys.
class TAnotherDevice : public TDeviceWindow
{
public:
    explicit TAnotherDevice(TLinkPort *link = nullptr);

    TLinkPort *Link() const { return m_link; }
    void SetLink(TLinkPort *link) { m_link = link; }

    quint8 FKind = 0;
    qint32 FStep = 0;
    qint32 FPollBusy = 0;
    quint8 FVistKey = 0;            // the code of the last VIST key
    TPendingKeys FVistKeys;         // VIST key codes waiting to be sent, in the order pressed
    QDateTime FDeviceClock;
    Another_Frm::TTsrvValues FValues;
    QString FSavedDisplay;   // never assigned

    // Extended mode and a served kind.
    bool Supported() const;
    static bool SupportedKind(int kind);
    // FKind, FStep 0, the model label; an unsupported kind is reported.
    void SetKind(quint8 kind);
    void ShowUnsupported();
    void SetStep(int step) { FStep = step; }

    // Frames Command for the kind and runs one transaction; the display turns
    // yellow after a good one and silver after a failed one.
    bool SendRequest(const QByteArray &Command);
    bool IsAnswerValid() override;
    // The test of the step the request goes out in; a VIST's answer to "END" ends
    // where the line goes quiet (its own test takes any byte).
    common::AnswerDesk::Test AnswerTestFor(const QByteArray &request) const override;
    common::AnswerDesk::Test AnswerFitsFor(const QByteArray &request) const override;
    void AnswerFinished() override;
    void SearchMeter() override;
    void SearchVist();
    void ShowDisplayText(const QString &text) override;
    bool Serves(int modelIndex) const override { return SupportedKind(modelIndex); }
    void ReportNotServed(int modelIndex) override;
    void StartSession() override;

    // One protocol step per poll tick.
    void TimerWorkTimer(QObject *Sender);
    void PollVist();
    void PollVkt7();
    void PollTsrv();
    // A key of the panel (only while the link is open). A key pressed while a step
    // is under way acts on the step that one leads to, once it has ended.
    void KeyPressed(int tag);
    // Ten seconds after the session started: a display still connecting shows the error.
    void ConnectTimeout();
    // The exit command: ends the VIST session.
    void EndSession();

    // The display, the panel's colour and the labels.
    const QStringList &DisplayLines() const { return m_lines; }
    QString DisplayText() const { return m_lines.join(QLatin1Char('\n')); }
    void SetDisplay(const QStringList &lines);
    bool DisplayGood() const { return m_displayGood; }
    QString ModelText() const { return m_model; }
    QString NumText() const { return m_num; }
    QString VerText() const { return m_ver; }
    bool Starting() const { return m_starting; }

    // The model index the session opens with (the connection window's list).
    std::function<int()> ModelSource;
    // The QX-7M settings window, whose formula codes a session resets.
    void SetQX7MSettingsView(TStatQX7MView *view) { m_qx7mSettings = view; }

protected:
    virtual void DisplayChanged() {}
    virtual void LabelsChanged() {}
    // StartSession's window steps: the device list for a kind not served, showing
    // the window, the connection window when the link is closed, the 10 s timer.
    virtual void ShowDeviceList() {}
    virtual void ShowWindow() {}
    virtual void ShowConnection() {}
    virtual void StartConnectTimer() {}

private:
    void setLabels(const QString &model, const QString &num, const QString &ver);
    void addLines(const QStringList &lines);
    void applyKey(int tag);

    TLinkPort *m_link = nullptr;
    TStatQX7MView *m_qx7mSettings = nullptr;
    QStringList m_lines;
    bool m_displayGood = true;
    bool m_starting = false;
    // The step a request went out in: its answer is checked for that step.
    qint32 m_requestStep = 0;
    // Keys pressed while a step ran, by their tags, in the order pressed: applied
    // once the step has ended.
    TPendingKeys m_keysInStep;
    QString m_model;
    QString m_num;
    QString m_ver;
};
