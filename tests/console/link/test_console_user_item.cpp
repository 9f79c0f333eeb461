// The device list's values as the settings file holds them: every number at the ends
// of what the program can use is read as written, one beyond takes the key's default
// (a model index the model list does not have: no model), instead of being cut to
// the field's width into another, valid value.
#include "common/IniFile.h"
#include "console/link/DeviceModels.h"
#include "console/link/UserItem.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The item's field named like its key, as an int.
int field(const TUserItem &it, const QString &key)
{
    // Returning through int widens the narrower fields, so a row is compared with the number the
    // field really holds after reading.
    if (key == QLatin1String("typeOfUnit")) return it.typeOfUnit;
    if (key == QLatin1String("typeOfConnect")) return it.typeOfConnect;
    if (key == QLatin1String("timeOut")) return it.timeOut;
    if (key == QLatin1String("NetAddr")) return it.NetAddr;
    if (key == QLatin1String("SubNetAddr")) return it.SubNetAddr;
    if (key == QLatin1String("Hardware_ID")) return it.Hardware_ID;
    if (key == QLatin1String("Baud")) return it.Baud;
    if (key == QLatin1String("DK_Port")) return it.DK_Port;
    if (key == QLatin1String("Port")) return it.Port;
    // No row expects this number, so a key added to the table without a branch here fails its
    // comparison instead of passing by chance.
    return -12345;
}

} // namespace

class TestConsoleUserItem : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesAtAndBeyondTheBounds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("read");
        // Taken from the model list, so the rows at its end move along when models are added. The
        // rows for 256 and 300 expect no model and hold only while the list has at most 256
        // entries.
        const int lastModel = ConnectFrm::ModelCount - 1;
        QTest::newRow("model: none") << "typeOfUnit" << "-1" << -1;
        QTest::newRow("model: first") << "typeOfUnit" << "0" << 0;
        QTest::newRow("model: last") << "typeOfUnit" << QString::number(lastModel) << lastModel;
        QTest::newRow("model: one past the list") << "typeOfUnit" << QString::number(lastModel + 1) << -1;
        QTest::newRow("model: 300 (44 when cut to 8 bits)") << "typeOfUnit" << "300" << -1;
        QTest::newRow("model: 256 (0 when cut)") << "typeOfUnit" << "256" << -1;
        QTest::newRow("model: -2") << "typeOfUnit" << "-2" << -1;
        QTest::newRow("link: broker") << "typeOfConnect" << "2" << 2;
        QTest::newRow("link: 3") << "typeOfConnect" << "3" << 0;
        // 257 - 256 = 1 is a valid link, so a cut would give 1 here and only a check of the whole
        // number gives the default 0.
        QTest::newRow("link: 257 (1 when cut)") << "typeOfConnect" << "257" << 0;
        QTest::newRow("link: -1") << "typeOfConnect" << "-1" << 0;
        QTest::newRow("time-out: 65535") << "timeOut" << "65535" << 65535;
        QTest::newRow("time-out: 65536 (0 when cut)") << "timeOut" << "65536" << 0;
        // 70000 - 65536 = 4464, so this row tells the default from a cut, whereas 65536 gives 0
        // either way.
        QTest::newRow("time-out: 70000") << "timeOut" << "70000" << 0;
        QTest::newRow("time-out: -1") << "timeOut" << "-1" << 0;
        QTest::newRow("baud: 255") << "Baud" << "255" << 255;
        QTest::newRow("baud: 256 (0 when cut)") << "Baud" << "256" << 3;
        QTest::newRow("baud: -1") << "Baud" << "-1" << 3;
        QTest::newRow("NODX port: Console") << "DK_Port" << "3" << 3;
        QTest::newRow("NODX port: 4") << "DK_Port" << "4" << 0;
        QTest::newRow("NODX port: 259 (3 when cut)") << "DK_Port" << "259" << 0;
        QTest::newRow("port: 65535") << "Port" << "65535" << 65535;
        // Zero is read as written and not taken for a missing port, which would give 10001.
        QTest::newRow("port: 0") << "Port" << "0" << 0;
        QTest::newRow("port: 65536 (0 when cut)") << "Port" << "65536" << 10001;
        QTest::newRow("port: -1") << "Port" << "-1" << 10001;
        // Unlike the port and the time-out, the address takes negative numbers.
        QTest::newRow("address: -1 kept") << "NetAddr" << "-1" << -1;
        QTest::newRow("address: the highest int") << "NetAddr" << "2147483647" << 2147483647;
        QTest::newRow("address: beyond an int") << "NetAddr" << "4294967296" << 0;
        QTest::newRow("sub-address: none") << "SubNetAddr" << "-1" << -1;
        // Written as a subtraction because 2147483648 does not fit an int, so the plain literal
        // with a minus sign would have a wider type.
        QTest::newRow("identifier: the lowest int") << "Hardware_ID" << "-2147483648" << int(-2147483647 - 1);
    }
    void valuesAtAndBeyondTheBounds()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, read);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Korvex.INI"));
        {
            // The inner scope closes the file, and so writes it out, before the settings are read
            // from the same path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Only the key under test is written, so every other field has to come from its
            // default. The section's number is the index given to Read below.
            f.write("[User_0]\r\n" + key.toLatin1() + '=' + text.toLatin1() + "\r\n");
        }
        const TIniFile ini(path);
        const TUserItem it = UserItem::Read(ini, 0);
        QCOMPARE(field(it, key), read);
        // the other keys keep their defaults
        QCOMPARE(it.IP_Addr, QStringLiteral("127.0.0.1"));
        // The row's own key is left out, as its value may rightly differ: the row with Baud 255
        // would fail here.
        if (key != QLatin1String("Baud"))
            QCOMPARE(int(it.Baud), 3);
        if (key != QLatin1String("Port"))
            QCOMPARE(int(it.Port), 10001);
    }
};

// Nothing here needs a widget or a screen, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestConsoleUserItem)
#include "test_console_user_item.moc"
