/*
 * Moves the settings between the INI file and global variables: the search and monitoring values
 * held here and the link values held in Connection. ReadIni and WriteIni go through the same keys,
 * so a key added to one needs its twin in the other, with the same section and number offset. An
 * unusable number from the file is silently replaced by its default, while text typed by the user
 * goes through StrToRange, which throws instead. ListSave is WriteIni with a message on failure.
 */
#include "service/link/Unit6_Settings.h"

#include "common/ConvertText.h"
#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/SysUtils.h"

#include <QRegularExpression>

namespace Unit6 {

bool AutoScan = DefaultAutoScan;
bool AutoConnect = DefaultAutoConnect;
bool AutoSpeed = DefaultAutoSpeed;
bool ScanCom[Connection::PortCount] = {};
int DiscrMonitor = DefaultDiscrMonitor;
QString AddrList[AddrCount];

namespace {

const QString kConnect = QStringLiteral("Connect");
const QString kAdress = QStringLiteral("Adress");

// A number read from the file: outside what the program can use (no attempt at all,
// a request loop that does not end against a silent meter, a monitoring that spins
// or never comes) it takes the default.
int readBounded(const TIniFile &ini, const QString &key, int def, TRange range)
{
    // A missing key yields def as well. DiscrMonitor=90000 lies above 86400 and becomes 10, while
    // 86400 itself is kept, since both ends belong to the range.
    const int v = ini.ReadInteger(kConnect, key, def);
    return range.contains(v) ? v : def;
}

} // namespace

// Returns a number inside the range or throws; it changes no setting, so a caller that assigns its
// result keeps the old value on refusal.
int StrToRange(const QString &text, TRange range)
{
    // The two lambdas only build the exception; the throw stays with the caller, because each is
    // needed both for parsed numbers and for those too long to parse.
    const auto below = [&] {
        return common::EConvertError(
            ConvertText::Refused(text.trimmed(), QStringLiteral("число должно быть не меньше %1").arg(range.lo)));
    };
    const auto above = [&] {
        return common::EConvertError(
            ConvertText::Refused(text.trimmed(), QStringLiteral("число должно быть не больше %1").arg(range.hi)));
    };
    int n = 0;
    if (!common::TryStrToInt(text, n)) {
        // digits beyond what an integer holds are a number outside the range too
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const QString t = text.trimmed();
        if (!digits.match(t).hasMatch())
            throw common::EConvertError(ConvertText::NotInteger(t));
        // The number itself is not available here, so its sign decides: "-99999999999" is reported
        // as below the range and "99999999999" as above it.
        throw t.startsWith(QLatin1Char('-')) ? below() : above();
    }
    if (n < range.lo)
        throw below();
    if (n > range.hi)
        throw above();
    return n;
}

void ReadIni()
{
    namespace C = Connection;
    TIniFile ini(C::SettingsFile());
    AutoScan = ini.ReadBool(kConnect, QStringLiteral("AutoScan"), DefaultAutoScan);
    AutoConnect = ini.ReadBool(kConnect, QStringLiteral("AutoConnect"), DefaultAutoConnect);
    AutoSpeed = ini.ReadBool(kConnect, QStringLiteral("AutoSpeed"), DefaultAutoSpeed);
    // Array index 0 belongs to key ScanCom1, so the key number is the index plus one; AddrList
    // below follows the same rule.
    for (int n = 0; n < C::PortCount; ++n)
        ScanCom[n] = ini.ReadBool(kConnect, QStringLiteral("ScanCom%1").arg(n + 1), false);
    C::DelAnswer = readBounded(ini, QStringLiteral("DelAnswer"), C::DefaultDelAnswer, DelAnswerRange);
    C::NReq = readBounded(ini, QStringLiteral("NReq"), C::DefaultNReq, NReqRange);
    // The link kind is kept as an integer under the key TCP; without the key, 0 is converted.
    C::LinkMode = common::linkKindFromInt(ini.ReadInteger(kConnect, QStringLiteral("TCP"), 0));
    C::IP = ini.ReadString(kConnect, QStringLiteral("IP"), C::DefaultIP);
    C::IP_Port = ini.ReadString(kConnect, QStringLiteral("IP_Port"), C::DefaultPort);
    C::IP_Broker = ini.ReadString(kConnect, QStringLiteral("IP_Broker"), C::DefaultIP);
    C::Port_Broker = ini.ReadString(kConnect, QStringLiteral("Port_Broker"), C::DefaultPort);
    C::ID_NODX = ini.ReadString(kConnect, QStringLiteral("ID_NODX"), C::DefaultID_NODX);
    DiscrMonitor = readBounded(ini, QStringLiteral("DiscrMonitor"), DefaultDiscrMonitor, DiscrMonitorRange);
    for (int i = 0; i < AddrCount; ++i)
        AddrList[i] = ini.ReadString(kAdress, QStringLiteral("AddrList%1").arg(i + 1), QString());
    // Checked once after all the reads, so a failure gives one message and the globals are already
    // assigned by then.
    if (!ini.lastError().isEmpty())
        dlg::ShowMessage(QStringLiteral("Ошибка чтения INI файла\n") + ini.lastError());
}

bool WriteIni(QString *error)
{
    namespace C = Connection;
    TIniFile ini(C::SettingsFile());
    // The writes are grouped up to EndUpdate, whose result is the only one checked for the whole
    // batch.
    ini.BeginUpdate();
    ini.WriteBool(kConnect, QStringLiteral("AutoScan"), AutoScan);
    ini.WriteBool(kConnect, QStringLiteral("AutoConnect"), AutoConnect);
    ini.WriteBool(kConnect, QStringLiteral("AutoSpeed"), AutoSpeed);
    for (int n = 0; n < C::PortCount; ++n)
        ini.WriteBool(kConnect, QStringLiteral("ScanCom%1").arg(n + 1), ScanCom[n]);
    ini.WriteInteger(kConnect, QStringLiteral("NReq"), C::NReq);
    ini.WriteInteger(kConnect, QStringLiteral("DelAnswer"), C::DelAnswer);
    ini.WriteInteger(kConnect, QStringLiteral("TCP"), common::toInt(C::LinkMode));
    ini.WriteString(kConnect, QStringLiteral("IP"), C::IP);
    ini.WriteString(kConnect, QStringLiteral("IP_Port"), C::IP_Port);
    ini.WriteString(kConnect, QStringLiteral("IP_Broker"), C::IP_Broker);
    ini.WriteString(kConnect, QStringLiteral("Port_Broker"), C::Port_Broker);
    ini.WriteString(kConnect, QStringLiteral("ID_NODX"), C::ID_NODX);
    ini.WriteInteger(kConnect, QStringLiteral("DiscrMonitor"), DiscrMonitor);
    // Empty entries are written too, so that a shortened list overwrites the addresses saved
    // earlier under the higher numbers.
    for (int i = 0; i < AddrCount; ++i)
        ini.WriteString(kAdress, QStringLiteral("AddrList%1").arg(i + 1), AddrList[i]);
    const bool ok = ini.EndUpdate();
    // error may be null, which is its default, so the reason is handed over only when asked for.
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

bool ListSave()
{
    QString error;
    if (WriteIni(&error))
        return true;
    dlg::ShowMessage(QStringLiteral("Ошибка записи в INI файл\n") + error);
    return false;
}

// Restores only the variables defined in this unit; the link settings in Connection and the file
// stay as they are.
void Reset()
{
    AutoScan = DefaultAutoScan;
    AutoConnect = DefaultAutoConnect;
    AutoSpeed = DefaultAutoSpeed;
    for (bool &b : ScanCom)
        b = false;
    DiscrMonitor = DefaultDiscrMonitor;
    for (QString &a : AddrList)
        a.clear();
}

} // namespace Unit6
