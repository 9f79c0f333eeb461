#include "console/link/ConnectionSettings.h"

#include "console/link/DeviceModels.h"
#include "console/link/UserItem.h"

namespace ConnectFrm {

namespace {

QString entry(const QStringList &list, int index)
{
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

} // namespace

const QStringList &LinkKindCaptions()
{
    static const QStringList captions = {QStringLiteral("Последовательный"), QStringLiteral("TCP/IP"),
                                         QStringLiteral("Zandor Брокер")};
    return captions;
}

const QStringList &ParityCaptions()
{
    static const QStringList captions = {QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")};
    return captions;
}

const QStringList &NodxPortCaptions()
{
    static const QStringList captions = {QStringLiteral("RS485"), QStringLiteral("RS232"),
                                         QStringLiteral("Ethernet"), QStringLiteral("CONSOLE")};
    return captions;
}

qint32 TConnectionSettings::NodxIdValue() const
{
    bool ok = false;
    const qint32 v = nodxId.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QString TConnectionSettings::BaudText() const
{
    return entry(UserItem::SerialRates, baud);
}

QString TConnectionSettings::ParityText() const
{
    return entry(ParityCaptions(), parity);
}

QString TConnectionSettings::NodxPortText() const
{
    return entry(NodxPortCaptions(), nodxPort);
}

QString TConnectionSettings::NodxBaudText() const
{
    return entry(UserItem::NodxRates, nodxBaud);
}

QString TConnectionSettings::KindCaption() const
{
    return entry(LinkKindCaptions(), common::toInt(kind));
}

void ApplyLinkLine(const CmdLine::LinkLine &l, TConnectionSettings &s)
{
    using common::LinkKind;
    s.subNetAddr = l.subNetAddr.value_or(-1);
    s.useSubNetAddr = s.subNetAddr >= 0;
    if (l.netAddr)
        s.netAddr = qint32(*l.netAddr);
    if (l.model)   // an index beyond the list chooses no model
        s.modelExt = *l.model < ModelCount ? *l.model : -1;
    if (l.brokerPort)
        s.brokerPort = *l.brokerPort;
    if (l.comPort)
        s.comPort = *l.comPort;
    if (l.tcpPort)
        s.tcpPort = *l.tcpPort;
    if (l.kind)
        s.kind = *l.kind;
    if (l.rate) {
        // A rate that is not in the list leaves the choice as it is.
        const QString text = QString::number(*l.rate);
        if (l.kind == LinkKind::Broker) {
            if (const int i = int(UserItem::NodxRates.indexOf(text)); i >= 0)
                s.nodxBaud = i;
        } else if (l.kind == LinkKind::Serial) {
            if (const int i = int(UserItem::SerialRates.indexOf(text)); i >= 0)
                s.baud = i;
        }
    }
    if (l.timeout)
        s.timeout = *l.timeout;
    if (l.tcpIp)
        s.tcpIp = *l.tcpIp;
    if (l.brokerIp)
        s.brokerIp = *l.brokerIp;
    if (l.nodxId)
        s.nodxId = *l.nodxId;
    if (l.nodxPort && *l.nodxPort < NodxPortCaptions().size())
        s.nodxPort = *l.nodxPort;
}

CmdLine::LinkSettings SiblingSettings(const TConnectionSettings &s)
{
    CmdLine::LinkSettings l;
    l.netAddr = s.netAddr;
    l.kind = s.kind;
    l.portText = s.comPort;
    l.baudText = s.BaudText();
    l.timeout = s.timeout;
    l.tcpPort = s.tcpPort;
    l.tcpIp = s.tcpIp;
    l.brokerPort = s.brokerPort;
    l.nodxBaudText = s.NodxBaudText();
    l.brokerIp = s.brokerIp;
    l.nodxId = s.nodxId;
    l.nodxPort = qMax(0, s.nodxPort);
    return l;
}

} // namespace ConnectFrm
