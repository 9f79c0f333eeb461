#include "console/link/UserItem.h"

#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "common/SysUtils.h"
#include "console/link/ConnectionSettings.h"
#include "console/link/DeviceModels.h"

#include <type_traits>

namespace UserItem {

const QStringList Parities = {QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd")};
const QStringList NodxPorts = {QStringLiteral("RS485"), QStringLiteral("RS232"),
                               QStringLiteral("Ethernet"), QStringLiteral("Console")};

QString SectionName(int index)
{
    return QStringLiteral("User_%1").arg(index);
}

namespace {

// The numbers of an item that the program can use; a value of the file outside
// them (a hand-edited 300 in a field of eight bits) is not cut to the field's width,
// which would make it another, valid value, but takes `outside`.
struct Limits
{
    int lo;
    int hi;
    int outside;
};
constexpr int IntMin = -2147483647 - 1;
constexpr int IntMax = 2147483647;

// The keys of an item in the list's order, each with its field, default and (numbers)
// limits: what Read and Write both go through. A model index the full list does not
// have is no model (-1); a link kind, NODX port index or 16-bit value out of range
// takes the key's default.
template <class Item, class Visit>
void eachKey(Item &it, Visit &&visit)
{
    visit("typeOfUnit", it.typeOfUnit, 0, Limits{-1, ConnectFrm::ModelCount - 1, -1});
    visit("typeOfConnect", it.typeOfConnect, 0, Limits{0, 2, 0});
    visit("timeOut", it.timeOut, 0, Limits{0, 65535, 0});
    visit("NetAddr", it.NetAddr, 0, Limits{IntMin, IntMax, 0});
    visit("SubNetAddr", it.SubNetAddr, 0, Limits{IntMin, IntMax, 0});
    visit("IP_Addr", it.IP_Addr, QStringLiteral("127.0.0.1"), Limits{});
    visit("Hardware_ID", it.Hardware_ID, 0, Limits{IntMin, IntMax, 0});
    visit("Baud", it.Baud, 3, Limits{0, 255, 3});
    visit("DK_Port", it.DK_Port, 0, Limits{0, 3, 0});
    visit("Port", it.Port, ConnectFrm::DefaultTcpPort, Limits{0, 65535, ConnectFrm::DefaultTcpPort});
    visit("Comments", it.Comments, QString(), Limits{});
    visit("modem", it.modem, false, Limits{});
    visit("telnum", it.telnum, QString(), Limits{});
}

} // namespace

TUserItem Read(const TIniFile &ini, int index)
{
    const QString s = SectionName(index);
    TUserItem it;
    eachKey(it, [&ini, &s](const char *key, auto &field, const auto &def, Limits limits) {
        using T = std::remove_reference_t<decltype(field)>;
        const QString k = QLatin1String(key);
        if constexpr (std::is_same_v<T, QString>) {
            field = ini.ReadString(s, k, def);
        } else if constexpr (std::is_same_v<T, bool>) {
            field = ini.ReadBool(s, k, def);
        } else {
            const int v = ini.ReadInteger(s, k, def);
            field = T(v >= limits.lo && v <= limits.hi ? v : limits.outside);
        }
    });
    return it;
}

bool Write(TIniFile &ini, int index, const TUserItem &it)
{
    const QString s = SectionName(index);
    bool ok = true;
    eachKey(it, [&ini, &s, &ok](const char *key, const auto &field, const auto &, Limits) {
        using T = std::decay_t<decltype(field)>;
        const QString k = QLatin1String(key);
        if constexpr (std::is_same_v<T, QString>)
            ok &= ini.WriteString(s, k, field);
        else if constexpr (std::is_same_v<T, bool>)
            ok &= ini.WriteBool(s, k, field);
        else
            ok &= ini.WriteInteger(s, k, int(field));
    });
    return ok;
}

namespace {
QString listText(const QStringList &list, int index)
{
    // Indices the lists do not hold (a hand-edited file) show as "?".
    return index >= 0 && index < list.size() ? list.at(index) : QStringLiteral("?");
}
} // namespace

QString ConnectionText(const TUserItem &it)
{
    switch (it.typeOfConnect) {
    case common::toInt(common::LinkKind::Serial): {
        QString t;
        if (it.modem)
            t = QStringLiteral("Модем(") + it.telnum + QStringLiteral(") ");
        return t + QStringLiteral("COM") + QString::number(it.Port) + QStringLiteral(" (")
               + listText(ConnectFrm::SerialRates(), it.Baud & 0x0F) + QLatin1Char(',')
               + listText(Parities, it.Baud >> 4) + QLatin1Char(')');
    }
    case common::toInt(common::LinkKind::Tcp):
        return QStringLiteral("TCP/IP ") + it.IP_Addr + QLatin1Char(':') + QString::number(it.Port);
    case common::toInt(common::LinkKind::Broker):
        return QStringLiteral("Zandor Брокер ") + it.IP_Addr + QLatin1Char(':')
               + QString::number(it.Port) + QStringLiteral(" (ID:") + QString::number(it.Hardware_ID)
               + QLatin1Char(' ') + NodxPorts.at(it.DK_Port & 3) + QStringLiteral(": ")
               + ConnectFrm::NodxRates().at(it.Baud & 7) + QLatin1Char(')');
    default:
        return QString();
    }
}

QString AddressText(const TUserItem &it)
{
    QString t = common::IntToHex(quint32(it.NetAddr), 8);
    if (it.SubNetAddr >= 0)
        t += QLatin1Char('/') + QString::number(it.SubNetAddr);
    return t;
}

void RemoveByLast(QList<TUserItem> &items, int index)
{
    if (index < 0 || index >= items.size())
        return;
    if (items.size() > 1 && index != items.size() - 1)
        items[index] = items.last();
    items.removeLast();
}

namespace {

// An index the list holds, else no entry.
int listIndex(int index, int count)
{
    return index >= 0 && index < count ? index : -1;
}

// The COM number of a port text ("COM12" gives 12); 1 when it is not a number.
quint16 comNumber(const QString &portText)
{
    bool ok = false;
    const int n = portText.mid(3).trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 65535 ? quint16(n) : quint16(1);
}

} // namespace

void CopyToConnection(const TUserItem &it, bool extended, ConnectFrm::TConnectionSettings &s)
{
    using common::LinkKind;
    if (extended)
        s.modelExt = listIndex(it.typeOfUnit, ConnectFrm::ModelCount);
    else
        s.model = listIndex(it.typeOfUnit, ConnectFrm::ShortModelCount);
    s.netAddr = it.NetAddr;
    s.subNetAddr = it.SubNetAddr;
    s.useSubNetAddr = it.SubNetAddr >= 0;
    s.kind = common::linkKindFromInt(it.typeOfConnect);
    s.modem = it.modem;
    s.telNum = it.telnum;
    s.timeout = it.timeOut;
    s.comment = it.Comments;
    switch (s.kind) {
    case LinkKind::Serial:
        s.comPort = QStringLiteral("COM") + QString::number(it.Port);
        s.baud = listIndex(it.Baud & 0x0F, int(ConnectFrm::SerialRates().size()));
        s.parity = listIndex(it.Baud >> 4, int(ConnectFrm::ParityCaptions().size()));
        break;
    case LinkKind::Tcp:
        s.tcpIp = it.IP_Addr;
        s.tcpPort = it.Port;
        break;
    case LinkKind::Broker:
        s.brokerIp = it.IP_Addr;
        s.brokerPort = it.Port;
        s.nodxId = QString::number(it.Hardware_ID);
        s.nodxPort = listIndex(it.DK_Port, int(ConnectFrm::NodxPortCaptions().size()));
        s.nodxBaud = listIndex(it.Baud & 0x0F, int(ConnectFrm::NodxRates().size()));
        break;
    }
}

TUserItem FromConnection(const TUserItem &item, const ConnectFrm::TConnectionSettings &s, bool extended)
{
    using common::LinkKind;
    // Every field is taken into a copy first; the item changes only when all are good.
    TUserItem it = item;
    qint32 hardwareId = it.Hardware_ID;
    if (s.kind == LinkKind::Broker)
        hardwareId = common::StrToInt(s.nodxId);
    it.typeOfUnit = qint8(s.ModelIndex(extended));
    it.NetAddr = s.netAddr;
    it.SubNetAddr = s.subNetAddr;
    it.typeOfConnect = quint8(common::toInt(s.kind));
    it.timeOut = quint16(qBound(0, s.timeout, 65535));
    it.Comments = s.comment;
    switch (s.kind) {
    case LinkKind::Serial:
        it.Port = comNumber(s.comPort);
        it.Baud = quint8(qMax(0, s.baud) + qMax(0, s.parity) * 16);
        it.modem = s.modem;
        it.telnum = s.telNum;
        break;
    case LinkKind::Tcp:
        it.IP_Addr = s.tcpIp;
        it.Port = quint16(s.tcpPort);
        break;
    case LinkKind::Broker:
        it.IP_Addr = s.brokerIp;
        it.Port = quint16(s.brokerPort);
        it.Hardware_ID = hardwareId;
        it.DK_Port = quint8(qMax(0, s.nodxPort));
        it.Baud = quint8(s.nodxBaud);   // 0xFF: no rate chosen
        break;
    }
    return it;
}

} // namespace UserItem
