#pragma once
// Design values of the console's links that several units share.

namespace ConnectFrm {

constexpr int DefaultTcpPort = 10001;      // "s" in the "-l:" line of a TCP link
constexpr int DefaultBrokerPort = 10002;   // "s" in the "-l:" line of a broker link
constexpr int SerialPortListSize = 30;     // "COM1" .. "COM30" without the system's list

} // namespace ConnectFrm
