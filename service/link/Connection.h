#pragma once
// Link transport of the service program: the request and answer areas, the serial
// port, the direct TCP link and the broker link.
//
// Everything runs on the UI thread. The port or socket delivers bytes through its
// readyRead signal; an exchange waits in slices of at most 50 ms of a nested event
// loop, so window messages keep flowing, and ends by the clock. One exchange at a time: while one
// waits, a second one started from a handler is refused (returns false, sends
// nothing). There are no reader threads; the "reader" of a link is the collecting
// state below (running while an exchange or the terminal takes bytes).
#include "common/BrokerEnvelope.h"
#include "common/LinkKind.h"
#include "common/AnswerDesk.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace Connection {

// ---- request and answer areas ----
inline constexpr int AreaSize = 84;   // both areas
inline constexpr int FrameOffset = broker::HeadSize; // meter frame starts here (10: the broker head before it)
inline constexpr int FrameRoom = 74;   // bytes of the frame area (AreaSize - FrameOffset)

// Request area: bytes 0..9 the broker envelope head (common/BrokerEnvelope.h: 0x01,
// 0x41, controller id, payload length, controller port index, controller baud
// index), the meter frame from byte 10, on a broker link followed by the envelope's
// CRC.
extern quint8 TxFrame[AreaSize];
// Answer area: on serial and TCP links the answer frame from byte 10; on a broker
// link the whole answer envelope from byte 0, so that the frame again starts at 10.
extern quint8 RxBuf[AreaSize];
extern qint32 RecvCount;   // answer bytes stored for the current request
extern quint32 WaitCount;  // answer bytes expected for the current request

// Frames sent (every link) and answers with a right check word (counted by Request).
extern qint32 Attempts;
extern qint32 GoodAnswers;

// Flags of long operations: the main window's "Прервать", the archive windows'
// stop and skip buttons.
extern bool LinkAbort;
extern bool ReadStop;
extern bool ReadSkip;

// ---- settings of the link (read from the settings file by Unit6::ReadIni) ----
// Their values before the settings file is read, and of keys it does not have.
inline constexpr int DefaultDelAnswer = 500;
inline constexpr int DefaultNReq = 1;
inline const QString DefaultIP = QStringLiteral("127.0.0.1"); // IP and IP_Broker
inline const QString DefaultPort = QStringLiteral("10001");   // IP_Port and Port_Broker
inline const QString DefaultID_NODX = QStringLiteral("0");
extern common::LinkKind LinkMode; // [Connect] TCP: 0 serial, 1 direct TCP, 2 broker (others: serial)
extern int DelAnswer;     // [Connect] DelAnswer: answer time-out, ms (default 500)
extern int NReq;          // [Connect] NReq: attempts per request (default 1)
extern QString IP;        // [Connect] IP (default loopback)
extern QString IP_Port;   // [Connect] IP_Port (default "10001")
extern QString IP_Broker; // [Connect] IP_Broker (default loopback)
extern QString Port_Broker; // [Connect] Port_Broker (default "10001")
extern QString ID_NODX;   // [Connect] ID_NODX: controller identifier, decimal (default "0")

// ---- serial port choices kept for the search ----
inline constexpr int PortCount = 60;
extern int BaudList[3];          // 9600, 19200, 38400
extern int CurrentBaud;          // baud of the next serial opening and of the broker baud index
extern QString PortNames[PortCount]; // "COM1".."COM60"
extern bool PortExists[PortCount];   // could be opened at start-up
extern QString PortName;         // port on which the meter was found ("COM1" until then)

// ---- link state ----
extern qintptr PortHandle;   // handle of the open serial port, -1 when closed
extern bool SockLibStarted;  // a socket exists (ConnectTCP ran)
extern bool SockConnected;   // the socket has been connected

// Settings file whose [Ports] section maps "COMn" to devices. Defaults to the
// program's own settings file ("QX_7M_.INI"); tests point it elsewhere.
QString SettingsFile();
void SetSettingsFile(const QString &path);

// ---- routines ----
// Opens the serial port PortName ("COM1".."COM60") at Baud, 8 data bits, one stop
// bit, no parity, no flow control; DTR and RTS on only for DtrRts = 1. Closes the
// port open before. Purges both directions. False, without a message, when the port
// cannot be opened or set up.
bool OpenPort(const QString &PortName, int Baud, quint8 DtrRts);
void ClosePort();
// Closes the serial port and stops taking bytes on the TCP and broker links.
void StopReadThreads();
// Connects the socket to Address:PortText (a new socket each time). A PortText that
// is no port number shows "Некорректные параметры IP,порт" and gives false; a
// failed connection gives false without a message. Waits at most ConnectTimeoutMs,
// pumping window messages, with the hourglass from ConnectSignMs on.
bool ConnectTCP(const QString &Address, const QString &PortText);
extern int ConnectTimeoutMs; // 5000
inline constexpr int ConnectSignMs = 1000;
// Closes the socket and clears SockLibStarted and SockConnected.
void CloseTCP();

// ---- exchanges ----
//
// A meter answers the requests it receives in order, one answer each, however late,
// and takes one at a time. What comes on the link is the desk's (common::AnswerDesk:
// its header states the rule): every byte with the moment it came, delimited into
// answers (by the length expected, on a broker link also a shorter stated length of
// the envelope, a 16-byte status frame, or the line gone quiet after a piece), each
// given to the oldest owed attempt whose request it fits. It says when a request goes
// out, when the answers owed to other requests are waited for, when an attempt
// listens for its own request's answer instead of sending, and when the attempts are
// used up. Another link (port or its opening, baud, connection, the broker's controller
// or baud) owes nothing.

// What the caller makes of an answer taken for its request, as it lies in RxBuf.
enum class Verdict {
    Good,      // the request's answer: the exchange ends with it
    Damaged,   // a wrong check word: the meter had the request; a read goes again
    Refusal,   // an error status: not carried out; it goes again at once
};
// One request with its attempts.
struct Transaction
{
    // What the user asked for, when the meter carries the request out each time it
    // comes (a write, a command): a number from NewOrigin(), the same for every attempt
    // of it; it goes out once, its further attempts listen for its answer. 0: a read.
    quint64 origin = 0;
    int attempts = 1;                   // none for 0 or less
    common::AnswerDesk::Test fits;      // the answer frame fits the request; none: any does
    std::function<Verdict()> judge;     // none: every whole answer is good
    int *attemptNo = nullptr;           // the attempt under way (0 for the first), for progress
    bool eachAsking = false;            // every asking goes out (the link test), see AnswerDesk
    // An answer this many bytes shorter than expected is whole too, when another owed
    // request's answer test made it so (the identification of an older meter, answered
    // by a newer one asked the same before): 0, none.
    int alsoWholeShortBy = 0;
};
inline constexpr int SerialPauseMs = 200;   // after a serial attempt that got no good answer

// One attempt of the request: send the first Len bytes of the frame (TxFrame from
// byte 10; for the broker the first EnvLen bytes of TxFrame from byte 0) and wait for
// Expected answer bytes (stored in RxBuf from byte 10; broker from byte 0). True when
// Expected bytes came. False at once while another exchange is under way; as
// detail::transact otherwise (no purge).
bool ComRequest(int Len, quint32 Expected, quint64 Origin = 0);
bool TcpRequest(int Len, quint32 Expected, quint64 Origin = 0);
bool BrokerRequest(int EnvLen, quint32 Expected, quint64 Origin = 0);

// A number for a new request that the meter carries out each time it comes.
quint64 NewOrigin();

// Answers that came with nothing owed but fitting several requests answered before
// (the line delivered an answer twice): an answer taken since may have been another
// request's. An operation over answers that carry nothing of their request compares
// it at its start and, after SettleLine, at its end.
quint64 Doubts();
// Bytes read off the links since Reset, taken as answers or dropped (for tests that
// wait until a meter's late answers have all come in).
qint64 BytesReceived();
// Waits, window messages flowing, until nothing more can come of what was asked (the
// owed answers and the wait after the last one). False when "Прервать" came or another
// exchange is under way.
bool SettleLine();
// The end of such an operation: the line settled (SettleLine) and Doubts() still what
// it was at the start. False also when "Прервать" came or another exchange is under way.
bool AnswersSure(quint64 doubtsAtStart);

// The decimal Text as a 32-bit little-endian number. A text that is no number
// throws common::EConvertError.
void IdToBytes(const QString &Text, quint8 Id[4]);

// ---- what the terminal and Request use in place of the reader threads ----
// Drops what waits to go out on the serial port; what came in is the desk's (the
// terminal's: dropped). False when no port is open.
bool PurgePort();
// Serial "reader" of the terminal: while resumed, bytes arriving on the serial port
// are appended to RxBuf from byte 10 (up to the 74 bytes of the frame area) and
// counted in RecvCount; while suspended they wait in the port for it, until the next
// exchange. The terminal takes the line: nothing is owed on it any more. False, and
// nothing changes, while an exchange waits.
bool ResumeSerialReader();
void SuspendSerialReader();
// Nothing to stop: what comes on the TCP/broker socket is always the desk's.
void SuspendTcpReader();
// Writes the first Len bytes of the frame area (TxFrame from byte 10) to the serial
// port; shows "Ошибка при записи в порт" (caption "Ошибка") and gives false on failure.
// False without a message while an exchange waits.
bool WritePort(int Len);

// True while an exchange waits (or a connection is being made). Routines that would
// start another exchange refuse while this holds.
bool ExchangeBusy();

// Holds the one-exchange-at-a-time guard for its lifetime when it was free.
class ExchangeLock
{
public:
    ExchangeLock();
    ~ExchangeLock();
    ExchangeLock(const ExchangeLock &) = delete;
    ExchangeLock &operator=(const ExchangeLock &) = delete;
    bool owned() const { return m_owned; }

private:
    bool m_owned;
};

namespace detail {
// The exchange, for a caller that holds an ExchangeLock (Prot_::Request): sends the
// frame of Len bytes in TxFrame (on a broker link the envelope around it, whose length
// byte and CRC the caller has set) and takes an answer of Expected frame bytes, up to
// t.attempts attempts. A serial port is purged first (false at once when that fails).
// Each attempt's answer is waited for DelAnswer (taken up to the next 50 ms), or longer
// once the meter has come late; the answers of other requests still owed are waited
// for before it goes out. True for an answer judged good; the last answer (or piece)
// stays in RxBuf. False at once when the link is not open or the lengths do not fit
// the areas; false when "Прервать" comes before an attempt or while it holds or
// listens. A serial write failure shows "Ошибка при записи в порт" (caption "Ошибка").
bool transact(int Len, quint32 Expected, const Transaction &t);
} // namespace detail

// Closes the links and puts every global of the unit back to its start-up value,
// the settings file included (tests).
void Reset();

} // namespace Connection
