#pragma once
#include <QMetaType>
#include <QtGlobal>

namespace common {

// How a program reaches a meter. The numbers are those of the settings files
// (the service program's [Connect] TCP, the console's typeOfConnect).
enum class LinkKind : quint8 {
    Serial = 0, // serial port
    Tcp = 1,    // direct TCP carrying the bare meter frames
    Broker = 2, // broker service, frames inside the broker envelope
};

// A settings value as a link kind; anything but 1 and 2 is a serial link.
constexpr LinkKind linkKindFromInt(int value)
{
    return value == 1 ? LinkKind::Tcp : value == 2 ? LinkKind::Broker : LinkKind::Serial;
}

constexpr int toInt(LinkKind kind)
{
    return int(kind);
}

} // namespace common

Q_DECLARE_METATYPE(common::LinkKind)
