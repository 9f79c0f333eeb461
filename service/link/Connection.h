#pragma once
// Link transport of the service program: the request and answer areas, the serial
// port, the direct TCP link and the broker link.
//
// Everything runs on the UI thread. The port or socket delivers bytes through its
// readyRead signal into RxBuf while an exchange waits in 50 ms slices of a nested
// event loop, so window messages keep flowing. One exchange at a time: while one
// waits, a second one started from a handler is refused (returns false, sends
// nothing). There are no reader threads; the "reader" of a link is the collecting
// state below (running while an exchange or the terminal takes bytes).
#include "common/BrokerEnvelope.h"
#include "common/LinkKind.h"

#include <QString>
#include <QtGlobal>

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
// pumping window messages.
bool ConnectTCP(const QString &Address, const QString &PortText);
extern int ConnectTimeoutMs; // 5000
// Closes the socket and clears SockLibStarted and SockConnected.
void CloseTCP();

// One exchange: send the first Len bytes of the frame (TxFrame from byte 10; for the
// broker the first EnvLen bytes of TxFrame from byte 0) and wait for Expected answer
// bytes (stored in RxBuf from byte 10; broker from byte 0). True when Expected bytes
// came in before the time-out (DelAnswer, taken up to the next multiple of 50 ms).
// Bytes that arrived late for an earlier request are dropped before sending, and a
// request is held back while a late answer it could be taken for may still come
// (below). False when "Прервать" comes while it is held back; false at once when
// another exchange is under way, when the link is not open or the lengths do not
// fit the areas. A serial write failure shows "Ошибка при записи в
// порт" (caption "Ошибка").
bool ComRequest(int Len, quint32 Expected);
bool TcpRequest(int Len, quint32 Expected);
bool BrokerRequest(int EnvLen, quint32 Expected);

// The answer of the last exchange is not its request's (a wrong check word, or
// echoed fields that do not fit the request): the request's own answer may still
// come, so it is waited out as after a time-out (below).
void AnswerRefused();

// Late answers: after an attempt that got no good answer, a request whose answer
// could be taken for the late one (same answer length, same meter address or "QRST")
// is sent only when the time-out plus the time-out again plus 200 ms have passed
// since the failed request went out, and once the line is quiet; what comes
// meanwhile is dropped. A repeat of the same request goes out at once. Another link
// (port, baud, connection, the broker's controller or baud) owes nothing.

// The decimal Text as a 32-bit little-endian number. A text that is no number
// throws common::EConvertError.
void IdToBytes(const QString &Text, quint8 Id[4]);

// ---- what the terminal and Request use in place of the reader threads ----
// Drops what waits in the serial port in both directions. False when no port is open.
bool PurgePort();
// Serial "reader": while resumed, bytes arriving on the serial port are appended to
// RxBuf from byte 10 (up to the 74 bytes of the frame area) and counted in RecvCount.
// False, and nothing changes, while an exchange waits.
bool ResumeSerialReader();
void SuspendSerialReader();
// Stops taking bytes on the TCP/broker socket (late bytes are dropped before the next
// exchange).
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

// The exchanges without the guard, for a caller that already holds an ExchangeLock.
namespace detail {
bool comRequest(int Len, quint32 Expected);
bool tcpRequest(int Len, quint32 Expected);
bool brokerRequest(int EnvLen, quint32 Expected);
} // namespace detail

// Closes the links and puts every global of the unit back to its start-up value,
// the settings file included (tests).
void Reset();

} // namespace Connection
