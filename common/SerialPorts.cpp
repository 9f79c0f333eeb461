#include "common/SerialPorts.h"

#include "common/IniFile.h"

namespace common {

namespace {

// n of "COMn", 0 when the name is not of that form.
int comNumber(const QString &comName)
{
    const QString t = comName.trimmed();
    if (t.size() < 4 || !t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const QStringView digits = QStringView(t).mid(3);
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    const int n = digits.toInt(&ok);
    return (ok && n >= 1 && n <= 256) ? n : 0;
}

} // namespace

QString serialDeviceFor(const QString &comName, const QString &settingsFile)
{
    const int n = comNumber(comName);
    if (n == 0)
        return QString();
    if (!settingsFile.isEmpty()) {
        const TIniFile ini(settingsFile);
        const QString mapped = ini.ReadString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n), QString());
        if (!mapped.isEmpty())
            return mapped;
    }
#ifdef Q_OS_WIN
    return QStringLiteral("\\\\.\\COM%1").arg(n);
#else
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
#endif
}

bool openSerial(QSerialPort &port, const QString &comName, int baud, const QString &settingsFile)
{
    if (port.isOpen())
        port.close();
    const QString device = serialDeviceFor(comName, settingsFile);
    // A name that is not COMn fails to open under its own name, with the system's reason.
    port.setPortName(device.isEmpty() ? comName : device);
    port.setBaudRate(baud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite))
        return false;
    // Pseudo-terminals have no modem lines: failing here is not a failure to open.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();
    return true;
}

} // namespace common
