#pragma once
// One device's settings as the connection window edits them: model, address,
// comment, link kind and the parameters of every link kind. The window's controls
// hold them; the link works with the copy the window hands it after every change.
#include "common/LinkKind.h"
#include "console/link/CmdLine.h"
#include "console/link/LinkDefaults.h"

#include <QString>
#include <QStringList>

namespace ConnectFrm {

// Captions of the link kinds, index = the kind's number.
const QStringList &LinkKindCaptions();     // "Последовательный", "TCP/IP", "Zandor Брокер"
const QStringList &ParityCaptions();       // "NONE", "EVEN", "ODD"
const QStringList &NodxPortCaptions();     // "RS485", "RS232", "Ethernet", "CONSOLE"
// The rates of the serial link and of the NODX port by index.
const QStringList &SerialRates();          // "1200" .. "256000"
const QStringList &NodxRates();            // "2400" .. "256000"

// Combo-box indexes are -1 when no entry is chosen. The initial values are the
// connection window's design values.
struct TConnectionSettings
{
    int modelExt = 0;                 // cbModelExt: index in the full model list
    int model = 0;                    // cbModel: index in the short list
    qint32 netAddr = 0;               // NetAddr
    bool useSubNetAddr = false;       // cbUseSubNetAddr
    int subNetAddr = -1;              // SubNetAddr; below 0 = none
    QString comment;                  // Memo1
    common::LinkKind kind = common::LinkKind::Serial;   // rbTypeOfConnection
    QString comPort;                  // ComPort_Number's text ("COM3")
    int baud = 3;                     // cbBaud: index in SerialRates() (9600)
    int parity = 0;                   // cbParity
    bool modem = false;               // cbModem
    QString telNum;                   // edtTelNum
    QString tcpIp = QStringLiteral("127.0.0.1");       // TCPPort_IP
    int tcpPort = DefaultTcpPort;                      // TCPPort_Number
    QString brokerIp = QStringLiteral("127.0.0.1");    // ZANDORBROKER_IP
    int brokerPort = DefaultBrokerPort;                // ZANDORBROKER_Port
    QString nodxId = QStringLiteral("0");              // NODX_ID, decimal text
    int nodxPort = 0;                 // NODX_Port
    int nodxBaud = -1;                // NODX_Baud: index in NodxRates()
    int timeout = 1500;               // TimeOutEdt, ms

    // The model index chosen in the list shown in the mode.
    int ModelIndex(bool extended) const { return extended ? modelExt : model; }
    // NODX_ID as a decimal number, 0 when it is not one.
    qint32 NodxIdValue() const;
    // The texts the lists show for the indexes; empty for no entry.
    QString BaudText() const;
    QString ParityText() const;
    QString NodxPortText() const;
    QString NodxBaudText() const;
    QString KindCaption() const;
};

// Reads a "-l:" line into the settings; what the line leaves out stays.
void ApplyLinkLine(const CmdLine::LinkLine &line, TConnectionSettings &s);
// The connection as the sibling programs get it on their "-l:" line.
CmdLine::LinkSettings SiblingSettings(const TConnectionSettings &s);

} // namespace ConnectFrm
