#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class TIniFile;

// One device of the console's list, as kept in section "User_<i>".
struct TUserItem
{
    qint8 typeOfUnit = 0;       // model index; -1 when none was chosen
    quint8 typeOfConnect = 0;   // 0 serial, 1 TCP, 2 broker
    bool modem = false;
    QString telnum;
    QString IP_Addr;
    quint16 Port = 0;           // COM number, TCP port or broker port
    quint8 DK_Port = 0;         // NODX port index
    quint8 Baud = 0;            // serial: rate index | parity << 4; broker: NODX rate index
    qint32 Hardware_ID = 0;     // NODX identifier
    quint16 timeOut = 0;        // ms
    qint32 NetAddr = 0;
    qint32 SubNetAddr = 0;      // below 0: none
    QString Comments;
};

namespace UserItem {

// Texts of the rate, parity and NODX lists by index.
extern const QStringList SerialRates;   // "1200" .. "256000"
extern const QStringList Parities;      // "none", "even", "odd"
extern const QStringList NodxRates;     // "2400" .. "256000"
extern const QStringList NodxPorts;     // "RS485", "RS232", "Ethernet", "Console"

// Section and key names of the list in the console's settings file.
QString SectionName(int index);         // "User_<index>"

// Reads one item; missing keys take the list's defaults, each number is cut to
// its field's width.
TUserItem Read(const TIniFile &ini, int index);
// Writes one item in the list's key order; false when the file cannot be written.
bool Write(TIniFile &ini, int index, const TUserItem &item);

// The device's link as column "Подключение" of the list shows it.
QString ConnectionText(const TUserItem &item);
// Column "Сетевой адрес": eight hexadecimal digits, "/sub" when a sub-address is set.
QString AddressText(const TUserItem &item);

// Deletes item index as the list does: the last item moves into its place.
void RemoveByLast(QList<TUserItem> &items, int index);

} // namespace UserItem
