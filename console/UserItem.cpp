/*
 * Turns one device of the list into settings-file keys and back, and into the texts the list
 * shows. Read and Write go through the same section name and the same keys, so a key changed in
 * one must change in the other. The text functions work on a filled item alone and look codes up
 * in the four lists, whose positions are the numbers kept in the file. RemoveByLast edits the list
 * in memory only; the caller has to write the moved item back under its new index.
 */
#include "console/UserItem.h"

#include "common/IniFile.h"
#include "common/SysUtils.h"

namespace UserItem {

// The low four bits of a serial item's Baud are a position in this list, so new rates belong at
// the end: inserting one would change the meaning of saved files.
const QStringList SerialRates = {
    QStringLiteral("1200"),  QStringLiteral("2400"),  QStringLiteral("4800"),
    QStringLiteral("9600"),  QStringLiteral("14400"), QStringLiteral("19200"),
    QStringLiteral("38400"), QStringLiteral("56000"), QStringLiteral("57600"),
    QStringLiteral("115200"), QStringLiteral("256000"),
};
const QStringList Parities = {QStringLiteral("none"), QStringLiteral("even"), QStringLiteral("odd")};
// Exactly eight entries, so the mask Baud & 7 in ConnectionText cannot run past the end.
const QStringList NodxRates = {
    QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
    QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
    QStringLiteral("115200"), QStringLiteral("256000"),
};
// Exactly four entries, matching the mask DK_Port & 3.
const QStringList NodxPorts = {QStringLiteral("RS485"), QStringLiteral("RS232"),
                               QStringLiteral("Ethernet"), QStringLiteral("Console")};

QString SectionName(int index)
{
    return QStringLiteral("User_%1").arg(index);
}

TUserItem Read(const TIniFile &ini, int index)
{
    const QString s = SectionName(index);
    TUserItem it;
    // The casts keep only the low bits: a stored 255 becomes -1 here, and a Port of 70000 would
    // become 4464.
    it.typeOfUnit = qint8(ini.ReadInteger(s, QStringLiteral("typeOfUnit"), 0));
    it.typeOfConnect = quint8(ini.ReadInteger(s, QStringLiteral("typeOfConnect"), 0));
    it.timeOut = quint16(ini.ReadInteger(s, QStringLiteral("timeOut"), 0));
    it.NetAddr = qint32(ini.ReadInteger(s, QStringLiteral("NetAddr"), 0));
    it.SubNetAddr = qint32(ini.ReadInteger(s, QStringLiteral("SubNetAddr"), 0));
    it.IP_Addr = ini.ReadString(s, QStringLiteral("IP_Addr"), QStringLiteral("127.0.0.1"));
    it.Hardware_ID = qint32(ini.ReadInteger(s, QStringLiteral("Hardware_ID"), 0));
    // Default 3 means 9600 without parity on a serial line, but 19200 for a broker, as the two
    // rate lists differ.
    it.Baud = quint8(ini.ReadInteger(s, QStringLiteral("Baud"), 3));
    it.DK_Port = quint8(ini.ReadInteger(s, QStringLiteral("DK_Port"), 0));
    it.Port = quint16(ini.ReadInteger(s, QStringLiteral("Port"), 10001));
    it.Comments = ini.ReadString(s, QStringLiteral("Comments"), QString());
    it.modem = ini.ReadBool(s, QStringLiteral("modem"), false);
    it.telnum = ini.ReadString(s, QStringLiteral("telnum"), QString());
    return it;
}

bool Write(TIniFile &ini, int index, const TUserItem &it)
{
    const QString s = SectionName(index);
    bool ok = true;
    // The &= does not short-circuit, so the remaining keys are still written after one fails, and
    // ok stays false.
    ok &= ini.WriteInteger(s, QStringLiteral("typeOfUnit"), it.typeOfUnit);
    ok &= ini.WriteInteger(s, QStringLiteral("typeOfConnect"), it.typeOfConnect);
    ok &= ini.WriteInteger(s, QStringLiteral("timeOut"), it.timeOut);
    ok &= ini.WriteInteger(s, QStringLiteral("NetAddr"), it.NetAddr);
    ok &= ini.WriteInteger(s, QStringLiteral("SubNetAddr"), it.SubNetAddr);
    ok &= ini.WriteString(s, QStringLiteral("IP_Addr"), it.IP_Addr);
    ok &= ini.WriteInteger(s, QStringLiteral("Hardware_ID"), it.Hardware_ID);
    ok &= ini.WriteInteger(s, QStringLiteral("Baud"), it.Baud);
    ok &= ini.WriteInteger(s, QStringLiteral("DK_Port"), it.DK_Port);
    ok &= ini.WriteInteger(s, QStringLiteral("Port"), it.Port);
    ok &= ini.WriteString(s, QStringLiteral("Comments"), it.Comments);
    ok &= ini.WriteBool(s, QStringLiteral("modem"), it.modem);
    ok &= ini.WriteString(s, QStringLiteral("telnum"), it.telnum);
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
    case 0: {
        QString t;
        if (it.modem)
            t = QStringLiteral("Модем(") + it.telnum + QStringLiteral(") ");
        // A Baud of 0x13 splits into rate 3 and parity 1, which reads "(9600,even)". Rate values
        // 11 to 15 have no entry and show as "?".
        return t + QStringLiteral("COM") + QString::number(it.Port) + QStringLiteral(" (")
               + listText(SerialRates, it.Baud & 0x0F) + QLatin1Char(',')
               + listText(Parities, it.Baud >> 4) + QLatin1Char(')');
    }
    case 1:
        return QStringLiteral("TCP/IP ") + it.IP_Addr + QLatin1Char(':') + QString::number(it.Port);
    case 2:
        return QStringLiteral("Zandor Брокер ") + it.IP_Addr + QLatin1Char(':')
               + QString::number(it.Port) + QStringLiteral(" (ID:") + QString::number(it.Hardware_ID)
               + QLatin1Char(' ') + NodxPorts.at(it.DK_Port & 3) + QStringLiteral(": ")
               + NodxRates.at(it.Baud & 7) + QLatin1Char(')');
    default:
        return QString();
    }
}

QString AddressText(const TUserItem &it)
{
    // The unsigned cast keeps a negative address to its 32 bits. Address 18 with sub-address 5
    // gives "00000012/5"; sub-address 0 counts as set and shows "/0".
    QString t = common::IntToHex(quint32(it.NetAddr), 8);
    if (it.SubNetAddr >= 0)
        t += QLatin1Char('/') + QString::number(it.SubNetAddr);
    return t;
}

// Does not keep the order: removing index 1 from A, B, C, D leaves A, D, C. An index outside the
// list changes nothing.
void RemoveByLast(QList<TUserItem> &items, int index)
{
    if (index < 0 || index >= items.size())
        return;
    if (items.size() > 1 && index != items.size() - 1)
        items[index] = items.last();
    items.removeLast();
}

} // namespace UserItem
