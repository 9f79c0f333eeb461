#pragma once
#include "common/LinkKind.h"
#include "console/link/LinkDefaults.h"

#include <QString>
#include <optional>

// The "-l:" connection line that the console takes as its first parameter and
// hands to the sibling programs:
//   -l:[t<model>/]<hex address>[/<sub-address>]:<C|E|B>:<fields...>
// Serial:  C:<COM number>:<baud/100>:<time-out/100>
// TCP:     E:<port|s>::<time-out/100>:<IP address>
// Broker:  B:<port|s>:<NODX baud/100>:<time-out/100>:<broker IP>:<NODX id>:<NODX port>
namespace CmdLine {

// What a line sets; an empty optional leaves the connection window's value.
struct LinkLine
{
    bool isLinkLine = false;            // the parameter begins with "-l"
    std::optional<int> model;           // model index (0 without the model part)
    std::optional<quint32> netAddr;
    std::optional<int> subNetAddr;      // -1 unless the line has one
    std::optional<common::LinkKind> kind;
    std::optional<QString> comPort;     // "COM3"
    std::optional<int> tcpPort;
    std::optional<int> brokerPort;
    std::optional<int> rate;            // baud; serial or NODX rate by the kind
    std::optional<int> timeout;         // ms
    std::optional<QString> tcpIp;       // at most 15 characters
    std::optional<QString> brokerIp;
    std::optional<QString> nodxId;      // decimal text
    std::optional<int> nodxPort;        // 0..3
};

// Reads the first parameter. Positions are never read past the end: a line that
// ends early, or a field that is empty, not a number or too large for its value,
// leaves that field (and, for an early end, every later one) unset. A port out of
// its range is refused; the fields after it are still read.
LinkLine Parse(const QString &param);

// The connection as the device list writes it for the sibling programs.
struct LinkSettings
{
    qint32 netAddr = 0;
    common::LinkKind kind = common::LinkKind::Serial;
    QString portText;        // "COM3"
    QString baudText;        // serial rate, "9600"
    double timeout = 0;      // ms
    int tcpPort = ConnectFrm::DefaultTcpPort;
    QString tcpIp;
    int brokerPort = ConnectFrm::DefaultBrokerPort;
    QString nodxBaudText;    // "9600"
    QString brokerIp;
    QString nodxId;
    int nodxPort = 0;
};

// Builds the line (never with the model part or a sub-address). A rate text that
// is not a number throws common::EConvertError with the conversion message.
QString Build(const LinkSettings &s);

} // namespace CmdLine
