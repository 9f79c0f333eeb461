/*
 * Turns the error codes of Qt's serial port and sockets into short Russian causes for the user.
 * Most codes have a fixed text. Where a code covers several causes, Qt's own error text decides:
 * it is compared with the socket engine's phrases or traced back to a system error number. What
 * remains unknown gets a general text, so only the serial NoError is answered with an empty string
 * on purpose.
 */
#include "console/link/LinkErrorText.h"

#include "common/FileWrite.h"

#include <QCoreApplication>

#include <cerrno>

namespace LinkErrorText {

namespace {

// The error number whose system text Qt's text is (Qt names a failed system call by
// it), 0 when it is none.
int errorNumberOf(const QString &qtText)
{
    // Empty text names no cause, so the search is skipped.
    if (qtText.isEmpty())
        return 0;
    // Works backwards: it produces the system's text for each number from 1 to 255 and returns the
    // first that equals Qt's text exactly. A text with anything added before or after it matches
    // none and gives 0.
    for (int err = 1; err < 256; ++err)
        if (qt_error_string(err) == qtText)
            return err;
    return 0;
}

// The system's cause in Russian where Qt's text names one, else fallback.
QString systemCauseOr(const QString &qtText, const QString &fallback)
{
    // 0 can serve as "not found" because the search starts at 1.
    const int err = errorNumberOf(qtText);
    return err != 0 ? common::SystemCause(err) : fallback;
}

// Qt's text (as written in Qt or as its loaded translation gives it) for one cause of
// the socket engine's general network error.
bool isEngineText(const QString &qtText, const char *english)
{
    // Both forms are compared because a loaded Qt translation changes the text the socket reports.
    // The English phrase is also the translation key, so it must stay letter for letter as Qt has
    // it, and so must the context name.
    return qtText == QLatin1String(english)
           || qtText == QCoreApplication::translate("QNativeSocketEngine", english);
}

} // namespace

QString SerialCause(QSerialPort::SerialPortError code, const QString &qtText)
{
    // There is no default branch: UnknownError and any code not listed leave the switch and reach
    // the lookup at the end.
    switch (code) {
    case QSerialPort::NoError: return QString();
    case QSerialPort::DeviceNotFoundError: return QStringLiteral("Порт не найден");
    // Only a text that traces back to EBUSY gives "Порт занят". Any other text, an empty one
    // included, gives the refused-access answer.
    case QSerialPort::PermissionError:
        // a port another program holds is refused with this code as well
        return errorNumberOf(qtText) == EBUSY ? QStringLiteral("Порт занят")
                                              : QStringLiteral("Доступ к порту запрещён");
    case QSerialPort::OpenError: return QStringLiteral("Порт уже открыт");
    case QSerialPort::WriteError: return QStringLiteral("Ошибка записи в порт");
    case QSerialPort::ReadError: return QStringLiteral("Ошибка чтения из порта");
    case QSerialPort::ResourceError: return QStringLiteral("Порт недоступен");
    case QSerialPort::UnsupportedOperationError: return QStringLiteral("Операция не поддерживается портом");
    case QSerialPort::TimeoutError: return QStringLiteral("Время ожидания истекло");
    case QSerialPort::NotOpenError: return QStringLiteral("Порт не открыт");
    case QSerialPort::UnknownError: break;
    }
    // Here Qt's text may still name a system error, and its cause is then shown in place of the
    // general wording.
    return systemCauseOr(qtText, QStringLiteral("Неизвестная ошибка порта"));
}

// Works like SerialCause, but has no case for success, so it is meant for a socket that has
// reported an error.
QString SocketCause(QAbstractSocket::SocketError code, const QString &qtText)
{
    switch (code) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("В соединении отказано");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("Удалённый узел закрыл соединение");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("Узел не найден");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("Доступ к сокету запрещён");
    case QAbstractSocket::SocketResourceError: return QStringLiteral("Не хватает ресурсов для сокета");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("Время ожидания истекло");
    case QAbstractSocket::DatagramTooLargeError: return QStringLiteral("Датаграмма слишком велика");
    // The engine's three phrases are tried first, then the system's error texts, and only then
    // does the general "Ошибка сети" apply. A timeout found here reads the same as
    // SocketTimeoutError above.
    case QAbstractSocket::NetworkError:
        // one code for several causes, told apart only by the engine's text
        if (isEngineText(qtText, "Network unreachable"))
            return QStringLiteral("Сеть недоступна");
        if (isEngineText(qtText, "Host unreachable"))
            return QStringLiteral("Узел недоступен");
        if (isEngineText(qtText, "Connection timed out"))
            return QStringLiteral("Время ожидания истекло");
        // Returns from inside the switch, so an unexplained NetworkError keeps its own fallback
        // and doesn't get the "unknown" wording used at the end.
        return systemCauseOr(qtText, QStringLiteral("Ошибка сети"));
    case QAbstractSocket::AddressInUseError: return QStringLiteral("Адрес уже используется");
    case QAbstractSocket::SocketAddressNotAvailableError: return QStringLiteral("Адрес недоступен");
    case QAbstractSocket::UnsupportedSocketOperationError: return QStringLiteral("Операция не поддерживается");
    case QAbstractSocket::UnfinishedSocketOperationError: return QStringLiteral("Предыдущая операция не завершена");
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QStringLiteral("Прокси-сервер требует авторизации");
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("Защищённое соединение не установлено");
    case QAbstractSocket::ProxyConnectionRefusedError: return QStringLiteral("Прокси-сервер отказал в соединении");
    case QAbstractSocket::ProxyConnectionClosedError: return QStringLiteral("Прокси-сервер закрыл соединение");
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QStringLiteral("Время ожидания прокси-сервера истекло");
    case QAbstractSocket::ProxyNotFoundError: return QStringLiteral("Прокси-сервер не найден");
    case QAbstractSocket::ProxyProtocolError: return QStringLiteral("Ошибка протокола прокси-сервера");
    case QAbstractSocket::OperationError: return QStringLiteral("Операция недопустима в этом состоянии соединения");
    case QAbstractSocket::SslInternalError: return QStringLiteral("Внутренняя ошибка защищённого соединения");
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("Неверные данные защищённого соединения");
    case QAbstractSocket::TemporaryError: return QStringLiteral("Временная ошибка");
    case QAbstractSocket::UnknownSocketError: break;
    }
    // Reached by UnknownSocketError and by codes without a case, such as one added by a newer Qt.
    return systemCauseOr(qtText, QStringLiteral("Неизвестная ошибка сети"));
}

} // namespace LinkErrorText
