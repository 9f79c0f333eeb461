// Serial ports: a COM name to its device, through the [Ports] mapping of the settings
// file or by its number, a mapped pseudo-terminal opened and carrying bytes both ways,
// and a port that does not open.
#include <QtTest>

#include "common/IniFile.h"
#include "common/SerialPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// The master side of a pseudo-terminal pair; the slave is what the program opens.
class PtyPair
{
public:
    PtyPair()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt. If a step fails m_slave stays
        // empty, which the test checks before using it. ptsname returns a buffer that a later call
        // may overwrite, so the name is copied at once.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PtyPair()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString slave() const { return m_slave; }
    // True only when the whole array went out in one call; a partial write counts as failure.
    bool write(const QByteArray &bytes) { return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size(); }
    QByteArray read(int expected, int timeoutMs)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Polls in slices of 20 ms so that the time limit is looked at between them. The result
        // can be shorter than expected when time runs out, or longer, since one read takes up to
        // 256 bytes.
        while (out.size() < expected && t.elapsed() < timeoutMs) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buf[256];
                const ssize_t n = ::read(m_master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, n);
            }
        }
        return out;
    }

private:
    int m_master = -1;
    QString m_slave;
};

} // namespace

class TestSerialPorts : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Each call overwrites the same file, so only the latest mapping is in force. The caller's
    // lines go last and therefore fall under [Ports]. The file is closed when f is destroyed on
    // return, before the caller uses the path.
    QString settings(const QByteArray &ports)
    {
        const QString p = m_dir.filePath(QStringLiteral("QX_7M_.INI"));
        QFile f(p);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Main]\r\nCom=COM1\r\n[Ports]\r\n" + ports);
        return p;
    }

private Q_SLOTS:
    void deviceFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        QTest::newRow("unmapped COM1") << "COM1" << "/dev/ttyS0";
        // Device numbers start at 0 and COM numbers at 1, so COM60 becomes ttyS59.
        QTest::newRow("unmapped COM60") << "COM60" << "/dev/ttyS59";
        QTest::newRow("mapped") << "COM3" << "/dev/ttyUSB0";
        QTest::newRow("mapped, name in lower case") << "com3" << "/dev/ttyUSB0";
        // Its line is "com5 = /dev/pts/7": neither the case of the key nor the blanks around the
        // equals sign may matter.
        QTest::newRow("mapped key in other case") << "COM5" << "/dev/pts/7";
        QTest::newRow("empty mapping falls back") << "COM4" << "/dev/ttyS3";
        QTest::newRow("not COMn") << "LPT1" << "";
        QTest::newRow("no number") << "COM" << "";
        // Counting down from 0 would give device -1, so the name is refused with an empty result.
        QTest::newRow("zero") << "COM0" << "";
        QTest::newRow("letters after COM") << "COM1a" << "";
        QTest::newRow("device path") << "/dev/ttyS0" << "";
    }
    void deviceFor()
    {
        QFETCH(QString, name);
        QFETCH(QString, device);
        const QString ini = settings("COM3=/dev/ttyUSB0\r\ncom5 = /dev/pts/7\r\nCOM4=\r\n");
        QCOMPARE(common::serialDeviceFor(name, ini), device);
    }

    void deviceWithoutSettingsFile()
    {
        QCOMPARE(common::serialDeviceFor(QStringLiteral("COM2"), QString()), QStringLiteral("/dev/ttyS1"));
        // A path to a file that does not exist counts as having no mapping, not as an error.
        QCOMPARE(common::serialDeviceFor(QStringLiteral("COM2"), m_dir.filePath(QStringLiteral("missing.ini"))),
                 QStringLiteral("/dev/ttyS1"));
    }

    // A pseudo-terminal reached through the [Ports] mapping opens (its missing modem
    // lines do not matter) and carries bytes both ways.
    void opensMappedPseudoTerminal()
    {
        PtyPair pty;
        QVERIFY(!pty.slave().isEmpty());
        const QString ini = settings(("COM7=" + pty.slave() + "\r\n").toLocal8Bit());
        QSerialPort port;
        QVERIFY2(common::openSerial(port, QStringLiteral("COM7"), 19200, ini), qPrintable(port.errorString()));
        // portName leaves out the leading /dev/, hence the comparison of the ends only.
        QVERIFY(pty.slave().endsWith(port.portName()));
        QCOMPARE(port.baudRate(), 19200);
        QCOMPARE(port.dataBits(), QSerialPort::Data8);
        QCOMPARE(port.parity(), QSerialPort::NoParity);
        QCOMPARE(port.stopBits(), QSerialPort::OneStop);
        QCOMPARE(port.flowControl(), QSerialPort::NoFlowControl);
        QCOMPARE(port.error(), QSerialPort::NoError);

        // Values that a terminal in line mode could swallow or change: 03 is the usual interrupt
        // character. They arrive intact only if the port was set to raw mode.
        QVERIFY(pty.write(QByteArray::fromHex("0003ff")));
        QByteArray got;
        // The three bytes may come in pieces, so reading goes on until all are there or a second
        // passes without more.
        while (got.size() < 3 && port.waitForReadyRead(1000))
            got += port.readAll();
        QCOMPARE(got, QByteArray::fromHex("0003ff"));

        QCOMPARE(port.write(QByteArray::fromHex("78563412")), 4);
        // write only queues the bytes; with no event loop running, this wait is what pushes them
        // out to the device.
        QVERIFY(port.waitForBytesWritten(1000));
        QCOMPARE(pty.read(4, 1000), QByteArray::fromHex("78563412"));

        // Opening again on an open port starts afresh.
        QVERIFY(common::openSerial(port, QStringLiteral("COM7"), 9600, ini));
        QCOMPARE(port.baudRate(), 9600);
    }

    void openFailureIsReported()
    {
        const QString ini = settings("COM8=/dev/does-not-exist\r\n");
        QSerialPort port;
        QVERIFY(!common::openSerial(port, QStringLiteral("COM8"), 9600, ini));
        QVERIFY(!port.isOpen());
        QVERIFY(!port.errorString().isEmpty());
        // Here the name itself gives no device, whereas COM8 above maps to one that is absent;
        // both must end with a false result and a closed port.
        QVERIFY(!common::openSerial(port, QStringLiteral("nonsense"), 9600, ini));
        QVERIFY(!port.isOpen());
    }
};

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "test_serialports.moc"
