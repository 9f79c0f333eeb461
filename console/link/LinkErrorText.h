#pragma once
// The causes of a failed serial port or socket in the words the console's other
// messages use. Qt's own texts are English (or whatever translation is loaded), so
// the error's code decides the words; where the code says no more than "some error"
// the system's cause is named, when Qt's text is the system's text of an error
// number, in Russian as common::SystemCause names it.
#include <QAbstractSocket>
#include <QSerialPort>
#include <QString>

namespace LinkErrorText {

// The cause of a serial port's error; qtText is the port's errorString(). Empty for
// NoError.
QString SerialCause(QSerialPort::SerialPortError code, const QString &qtText);
// The cause of a socket's error; qtText is the socket's errorString().
QString SocketCause(QAbstractSocket::SocketError code, const QString &qtText);

} // namespace LinkErrorText
