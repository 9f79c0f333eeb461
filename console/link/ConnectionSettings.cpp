/*
 * Keeps the captions and rates the connection window lists, and moves a connection's settings in
 * from a "-l:" line and out to the sibling programs. List choices are stored as indexes, so an
 * entry's place in its list is its meaning; the text getters turn an index back into the entry
 * through one bounds-checked lookup. ApplyLinkLine goes the other way and finds a rate's index
 * from its text. SiblingSettings then passes rates on as text and the port as an index.
 */
#include "console/link/ConnectionSettings.h"

#include "console/link/DeviceModels.h"

namespace ConnectFrm {

namespace {

// An index outside the list gives an empty string, so -1 (nothing chosen) needs no check in the
// callers.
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

// TConnectionSettings::baud is an index here and starts at 3, which is 9600. Inserting or
// reordering entries changes what that default and every held index mean.
const QStringList &SerialRates()
{
    static const QStringList rates = {
        QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
        QStringLiteral("9600"),  QStringLiteral("14400"), QStringLiteral("19200"),
        QStringLiteral("38400"), QStringLiteral("56000"), QStringLiteral("57600"),
        QStringLiteral("115200"), QStringLiteral("256000"),
    };
    return rates;
}

// Starts at 2400, so an index here names another rate than in SerialRates(): 2 is 9600 in this
// list and 4800 in that one.
const QStringList &NodxRates()
{
    static const QStringList rates = {
        QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
        QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
        QStringLiteral("115200"), QStringLiteral("256000"),
    };
    return rates;
}

// Spaces around the number are dropped, so " 12 " gives 12. Empty text, "0x1F" or a number too
// large for 32 bits gives 0, which a caller can't tell from an entered "0".
qint32 TConnectionSettings::NodxIdValue() const
{
    bool ok = false;
    const qint32 v = nodxId.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QString TConnectionSettings::BaudText() const
{
    return entry(SerialRates(), baud);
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
    return entry(NodxRates(), nodxBaud);
}

QString TConnectionSettings::KindCaption() const
{
    return entry(LinkKindCaptions(), common::toInt(kind));
}

void ApplyLinkLine(const CmdLine::LinkLine &l, TConnectionSettings &s)
{
    using common::LinkKind;
    // Only what the line gives changes.
    const auto take = [](auto &field, const auto &given) {
        if (given)
            field = *given;
    };
    // The sub-address is set on every call: a line without one puts it at -1, which also turns
    // useSubNetAddr off in the next statement.
    s.subNetAddr = l.subNetAddr.value_or(-1);
    s.useSubNetAddr = s.subNetAddr >= 0;
    if (l.netAddr)
        s.netAddr = qint32(*l.netAddr);
    if (l.model)   // an index beyond the list chooses no model
        s.modelExt = *l.model < ModelCount ? *l.model : -1;
    take(s.brokerPort, l.brokerPort);
    take(s.comPort, l.comPort);
    take(s.tcpPort, l.tcpPort);
    take(s.kind, l.kind);
    // The rate goes by the kind given on the line, not by s.kind, so a rate on a line without a
    // kind changes neither list. For example, 9600 sets baud to 3 with Serial and nodxBaud to 2
    // with Broker, while 1200 with Broker changes nothing.
    if (l.rate) {
        // A rate that is not in the list leaves the choice as it is.
        const QString text = QString::number(*l.rate);
        const auto choose = [&text](int &field, const QStringList &rates) {
            if (const int i = int(rates.indexOf(text)); i >= 0)
                field = i;
        };
        if (l.kind == LinkKind::Broker)
            choose(s.nodxBaud, NodxRates());
        else if (l.kind == LinkKind::Serial)
            choose(s.baud, SerialRates());
    }
    take(s.timeout, l.timeout);
    take(s.tcpIp, l.tcpIp);
    take(s.brokerIp, l.brokerIp);
    take(s.nodxId, l.nodxId);
    // A port index of 4 or more keeps the former choice, unlike the model above, which falls to
    // -1.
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
    // No chosen port (-1) goes out as 0, the RS485 entry. The rate texts have no such default and
    // are empty for -1.
    l.nodxPort = qMax(0, s.nodxPort);
    return l;
}

} // namespace ConnectFrm
