// The causes of a failed serial port or socket in Russian where the error's code
// alone does not say it: by the system's error number where Qt's text is the
// system's, and by Qt's own text (English or as Qt's Russian translation gives it)
// where one code has several causes.
#include "console/link/LinkErrorText.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <QtTest>

#include <cerrno>

class TestConsoleLinkErrors : public QObject
{
    Q_OBJECT

    QTranslator m_qtRussian;
    // Stays false unless the translation was both loaded and installed; causes() then skips the
    // "tr:" rows.
    bool m_translated = false;

private Q_SLOTS:
    void initTestCase()
    {
        // A missing translation does not fail the run, as the other rows work without it. The
        // translator is a member because installing it does not pass ownership, and it must live
        // as long as the tests use it.
        m_translated = m_qtRussian.load(QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                                            .filePath(QStringLiteral("qtbase_ru.qm")))
                       && QCoreApplication::installTranslator(&m_qtRussian);
    }

    void causes_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("qtText");   // "tr:" + English: as Qt's translation gives it
        QTest::addColumn<QString>("cause");
        // The expected input is asked of the system at run time, so it matches whatever wording
        // the platform uses. This row and the next share one code and differ only in that text.
        QTest::newRow("port refused") << true << int(QSerialPort::PermissionError) << qt_error_string(EACCES)
                                      << "Доступ к порту запрещён";
        QTest::newRow("port held by another program")
            << true << int(QSerialPort::PermissionError) << qt_error_string(EBUSY) << "Порт занят";
        QTest::newRow("port, system cause") << true << int(QSerialPort::UnknownError) << qt_error_string(EISDIR)
                                            << "Это каталог";
        // The text matches no known cause, so the general port text is expected. The last row
        // gives the same words to a socket and expects the network's own general text.
        QTest::newRow("port, no cause known")
            << true << int(QSerialPort::UnknownError) << "Unknown error" << "Неизвестная ошибка порта";
        // No error gives an empty cause, not the general text.
        QTest::newRow("port, no error") << true << int(QSerialPort::NoError) << "" << "";
        QTest::newRow("network unreachable")
            << false << int(QAbstractSocket::NetworkError) << "Network unreachable" << "Сеть недоступна";
        QTest::newRow("network unreachable, translated")
            << false << int(QAbstractSocket::NetworkError) << "tr:Network unreachable" << "Сеть недоступна";
        QTest::newRow("host unreachable, translated")
            << false << int(QAbstractSocket::NetworkError) << "tr:Host unreachable" << "Узел недоступен";
        QTest::newRow("network, system cause")
            << false << int(QAbstractSocket::NetworkError) << qt_error_string(EIO) << "Ошибка ввода/вывода";
        QTest::newRow("network, no cause known")
            << false << int(QAbstractSocket::NetworkError) << "Network error" << "Ошибка сети";
        QTest::newRow("socket, no cause known")
            << false << int(QAbstractSocket::UnknownSocketError) << "Unknown error" << "Неизвестная ошибка сети";
    }
    void causes()
    {
        QFETCH(bool, serial);
        QFETCH(int, code);
        QFETCH(QString, qtText);
        QFETCH(QString, cause);
        if (qtText.startsWith(QLatin1String("tr:"))) {
            // Skips only the current row; the English and system-text rows still run.
            if (!m_translated)
                QSKIP("Qt's Russian translation is not installed");
            // Drops the three characters of "tr:". The bytes are kept in a variable because
            // constData() points into them.
            const QByteArray english = qtText.mid(3).toLatin1();
            qtText = QCoreApplication::translate("QNativeSocketEngine", english.constData());
            // translate() returns its source text when it finds no translation; without this check
            // the row would only repeat the English case.
            QVERIFY2(qtText != QLatin1String(english), "the translation has no text for it");
        }
        // The code travels as an int so that one column can serve both enums; the serial flag
        // decides which one it is cast back to.
        const QString got = serial ? LinkErrorText::SerialCause(QSerialPort::SerialPortError(code), qtText)
                                   : LinkErrorText::SocketCause(QAbstractSocket::SocketError(code), qtText);
        QCOMPARE(got, cause);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLinkErrors)
#include "test_console_link_errors.moc"
