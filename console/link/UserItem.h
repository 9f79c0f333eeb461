#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class TIniFile;
namespace ConnectFrm {
struct TConnectionSettings;
}

// One device of the console's list, as kept in section "User_<i>".
struct TUserItem
{
    qint8 typeOfUnit = 0;       // model index; -1 when none was chosen
    quint8 typeOfConnect = 0;   // common::LinkKind as its number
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

// Texts of the parity and NODX port lists by index (the rates are
// ConnectFrm::SerialRates and NodxRates).
extern const QStringList Parities;      // "none", "even", "odd"
extern const QStringList NodxPorts;     // "RS485", "RS232", "Ethernet", "Console"

// Section and key names of the list in the console's settings file.
QString SectionName(int index);         // "User_<index>"

// Reads one item; missing keys take the list's defaults; a number outside what the
// program can use of its field takes the key's default (a model index not in the
// full model list: -1, no model).
TUserItem Read(const TIniFile &ini, int index);
// Writes one item in the list's key order; false when the file cannot be written.
bool Write(TIniFile &ini, int index, const TUserItem &item);

// The device's link as column "Подключение" of the list shows it.
QString ConnectionText(const TUserItem &item);
// Column "Сетевой адрес": eight hexadecimal digits, "/sub" when a sub-address is set.
QString AddressText(const TUserItem &item);

// Deletes item index as the list does: the last item moves into its place.
void RemoveByLast(QList<TUserItem> &items, int index);

// The item into the connection settings, as the device list selects it: the model
// into the list shown in the mode (no entry when the list has no such index), the
// address, link kind, modem, time-out and comment, and the fields of the item's link
// kind; the other kinds' fields stay as they are.
void CopyToConnection(const TUserItem &item, bool extended, ConnectFrm::TConnectionSettings &s);
// The connection settings into a copy of item, as the device list stores them: the
// model of the list shown and the fields of the chosen link kind. Throws
// common::EConvertError when a broker link's NODX identifier is not a number.
TUserItem FromConnection(const TUserItem &item, const ConnectFrm::TConnectionSettings &s, bool extended);

} // namespace UserItem
