// Settings file and settings window: reading with defaults, writing every key,
// "Запись" with its conversion errors, "Отмена", the port list and the link panels.
#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "service/link/Connection.h"
#include "service/link/Unit6.h"
#include "service/shell/QX_7M.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace C = Connection;

namespace {

// Globals as the program starts with them, before anything is read.
void resetGlobals()
{
    Unit6::AutoScan = true;
    Unit6::AutoConnect = false;
    Unit6::AutoSpeed = false;
    for (bool &b : Unit6::ScanCom)
        b = true;
    Unit6::DiscrMonitor = 99;
    for (QString &a : Unit6::AddrList)
        a = QStringLiteral("x");
    C::DelAnswer = 1;
    C::NReq = 9;
    C::LinkMode = 5;
    C::IP = C::IP_Port = C::IP_Broker = C::Port_Broker = C::ID_NODX = QStringLiteral("?");
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestShellSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void readDefaults();
    void readWrongValues_data();
    void readWrongValues();
    void writeEveryKeyAndReadBack();
    void writeFailureReported();

    void showPicksPanel_data();
    void showPicksPanel();
    void recordTakesOverAndWrites();
    void recordRefusals_data();
    void recordRefusals();
    void numberBoxOnLinkChange_data();
    void numberBoxOnLinkChange();
    void cancelDiscards();
    void portListExpandsAndCollapses();
    void windowFileReadByStartUp();

private:
    QString ini() const { return m_dir.filePath(QStringLiteral("QX_7M_.INI")); }
    void writeFile(const QByteArray &text)
    {
        QFile f(ini());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QTemporaryDir m_dir;
    dlg::Responder m_unexpected; // answers any dialog a test does not expect
    TForm1 *m_main = nullptr;
    TForm6 *m_form = nullptr;
};

void TestShellSettings::initTestCase()
{
    QVERIFY(m_dir.isValid());
    C::SetSettingsFile(ini());
    m_main = new TForm1;
    m_main->Timer1->stop();
    m_form = new TForm6(m_main);
    m_main->AttachSettingsWindow(m_form); // as the main block wires it
    Form6 = m_form;
}

void TestShellSettings::cleanupTestCase()
{
    delete m_main;
}

void TestShellSettings::init()
{
    C::SetSettingsFile(ini());
    QFile::remove(ini());
    m_form->hide();
}

void TestShellSettings::readDefaults()
{
    resetGlobals();
    TForm6::ReadIni();
    QCOMPARE(Unit6::AutoScan, false);
    QCOMPARE(Unit6::AutoConnect, true);
    QCOMPARE(Unit6::AutoSpeed, true);
    for (bool b : Unit6::ScanCom)
        QCOMPARE(b, false);
    QCOMPARE(C::DelAnswer, 500);
    QCOMPARE(C::NReq, 1);
    QCOMPARE(int(C::LinkMode), 0);
    QCOMPARE(C::IP, QStringLiteral("127.0.0.1"));
    QCOMPARE(C::IP_Port, QStringLiteral("10001"));
    QCOMPARE(C::IP_Broker, QStringLiteral("127.0.0.1"));
    QCOMPARE(C::Port_Broker, QStringLiteral("10001"));
    QCOMPARE(C::ID_NODX, QStringLiteral("0"));
    QCOMPARE(Unit6::DiscrMonitor, 10);
    for (const QString &a : Unit6::AddrList)
        QVERIFY(a.isEmpty());
}

void TestShellSettings::readWrongValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("global");
    QTest::addColumn<int>("expected");
    QTest::newRow("time-out no number") << QByteArray("DelAnswer=abc") << "DelAnswer" << 500;
    QTest::newRow("time-out zero kept") << QByteArray("DelAnswer=0") << "DelAnswer" << 0;
    QTest::newRow("attempts zero") << QByteArray("NReq=0") << "NReq" << 1;
    QTest::newRow("attempts negative") << QByteArray("NReq=-3") << "NReq" << 1;
    QTest::newRow("attempts three") << QByteArray("nreq = 3") << "NReq" << 3;
    QTest::newRow("period zero") << QByteArray("DiscrMonitor=0") << "DiscrMonitor" << 10;
    QTest::newRow("period text") << QByteArray("DiscrMonitor=ten") << "DiscrMonitor" << 10;
    QTest::newRow("link kind broker") << QByteArray("TCP=2") << "LinkMode" << 2;
    QTest::newRow("boolean text") << QByteArray("AutoSpeed=yes") << "AutoSpeed" << 1;
    QTest::newRow("boolean zero") << QByteArray("AutoSpeed=0") << "AutoSpeed" << 0;
}

void TestShellSettings::readWrongValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, global);
    QFETCH(int, expected);
    writeFile("[Connect]\r\n" + line + "\r\n");
    resetGlobals();
    dlg::Responder r;
    TForm6::ReadIni();
    QVERIFY2(r.shown().isEmpty(), "wrong values are no read error");
    const QHash<QString, int> got = {
        {QStringLiteral("DelAnswer"), C::DelAnswer},   {QStringLiteral("NReq"), C::NReq},
        {QStringLiteral("DiscrMonitor"), Unit6::DiscrMonitor}, {QStringLiteral("LinkMode"), C::LinkMode},
        {QStringLiteral("AutoSpeed"), Unit6::AutoSpeed},
    };
    QCOMPARE(got.value(global), expected);
}

void TestShellSettings::writeEveryKeyAndReadBack()
{
    // A section the program does not write stays in the file.
    writeFile("[Ports]\r\nCOM3=/dev/ttyUSB0\r\n");
    Unit6::AutoScan = true;
    Unit6::AutoConnect = false;
    Unit6::AutoSpeed = false;
    for (int n = 0; n < 60; ++n)
        Unit6::ScanCom[n] = n % 7 == 2;
    C::NReq = 3;
    C::DelAnswer = 250;
    C::LinkMode = 2;
    C::IP = QStringLiteral("10.0.0.5");
    C::IP_Port = QStringLiteral("4001");
    C::IP_Broker = QStringLiteral("192.168.1.9");
    C::Port_Broker = QStringLiteral("5005");
    C::ID_NODX = QStringLiteral("123456");
    Unit6::DiscrMonitor = 30;
    for (int i = 0; i < 10; ++i)
        Unit6::AddrList[i] = i < 3 ? QStringLiteral("0000000%1").arg(i + 1) : QString();
    QVERIFY(TForm6::WriteIni());

    const QByteArray bytes = fileBytes(ini());
    QVERIFY(bytes.contains("[Connect]\r\nAutoScan=1\r\nAutoConnect=0\r\nAutoSpeed=0\r\nScanCom1=0\r\nScanCom2=0\r\nScanCom3=1\r\n"));
    QVERIFY(bytes.contains("ScanCom60=0\r\nNReq=3\r\nDelAnswer=250\r\nTCP=2\r\nIP=10.0.0.5\r\nIP_Port=4001\r\n"
                           "IP_Broker=192.168.1.9\r\nPort_Broker=5005\r\nID_NODX=123456\r\nDiscrMonitor=30\r\n"));
    QVERIFY(bytes.contains("[Adress]\r\nAddrList1=00000001\r\nAddrList2=00000002\r\nAddrList3=00000003\r\nAddrList4=\r\n"));
    QVERIFY(bytes.contains("COM3=/dev/ttyUSB0"));

    resetGlobals();
    TForm6::ReadIni();
    QCOMPARE(Unit6::AutoScan, true);
    QCOMPARE(Unit6::AutoConnect, false);
    QCOMPARE(Unit6::AutoSpeed, false);
    for (int n = 0; n < 60; ++n)
        QCOMPARE(Unit6::ScanCom[n], n % 7 == 2);
    QCOMPARE(C::NReq, 3);
    QCOMPARE(C::DelAnswer, 250);
    QCOMPARE(int(C::LinkMode), 2);
    QCOMPARE(C::IP, QStringLiteral("10.0.0.5"));
    QCOMPARE(C::IP_Port, QStringLiteral("4001"));
    QCOMPARE(C::IP_Broker, QStringLiteral("192.168.1.9"));
    QCOMPARE(C::Port_Broker, QStringLiteral("5005"));
    QCOMPARE(C::ID_NODX, QStringLiteral("123456"));
    QCOMPARE(Unit6::DiscrMonitor, 30);
    QCOMPARE(Unit6::AddrList[2], QStringLiteral("00000003"));
    QVERIFY(Unit6::AddrList[3].isEmpty());
}

void TestShellSettings::writeFailureReported()
{
    C::SetSettingsFile(m_dir.filePath(QStringLiteral("missing/folder/QX_7M_.INI")));
    TForm6::ReadIni();
    m_form->show();
    m_form->Edit1->setText(QStringLiteral("321"));
    dlg::Responder r;
    r.expect(QStringLiteral("Ошибка записи в INI файл"));
    m_form->Button1->click();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.pending(), 0);
    QCOMPARE(C::DelAnswer, 321); // the globals keep the new values
}

void TestShellSettings::showPicksPanel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("panel");
    QTest::newRow("serial") << 0 << "RS232_" << "Panel1";
    QTest::newRow("tcp") << 1 << "TCP_" << "TCP_Panel_";
    QTest::newRow("broker") << 2 << "BROKER_" << "BROKER_Panel_";
    QTest::newRow("other value") << 7 << "RS232_" << "Panel1";
}

void TestShellSettings::showPicksPanel()
{
    QFETCH(int, mode);
    QFETCH(QString, checked);
    QFETCH(QString, panel);
    // The window was last shown with another kind, so the switch is seen.
    C::LinkMode = mode == 1 ? 2 : 1;
    m_form->show();
    m_form->hide();
    C::LinkMode = quint8(mode);
    m_form->show();
    QVERIFY(m_form->findChild<QRadioButton *>(checked)->isChecked());
    QVERIFY(!m_form->BROKER_->isVisible());
    for (const char *p : {"TCP_Panel_", "BROKER_Panel_"})
        QCOMPARE(m_form->findChild<QFrame *>(QLatin1String(p))->isVisible(), panel == QLatin1String(p));
    QVERIFY(m_form->Panel1->isVisible());
    m_form->hide();
}

void TestShellSettings::recordTakesOverAndWrites()
{
    TForm6::ReadIni();
    m_form->show();
    m_form->CheckBox1->setChecked(true);
    m_form->CheckBox2->setChecked(false);
    m_form->Com[0]->setChecked(false);
    m_form->Com[4]->setChecked(true);
    m_form->Edit1->setText(QStringLiteral("150"));
    m_form->Edit3->setText(QStringLiteral("2"));
    m_form->TCP_->setChecked(true);
    m_form->IP_Addr->setText(QStringLiteral("127.0.0.2"));
    m_form->IP_Port_->setText(QStringLiteral("10005"));
    m_form->Edit2->setText(QStringLiteral("15"));
    dlg::Responder r;
    m_form->Button1->click();
    QVERIFY2(r.shown().isEmpty(), "no message");
    QVERIFY(!m_form->isVisible());
    QCOMPARE(Unit6::AutoScan, true);
    QCOMPARE(Unit6::AutoSpeed, false);
    QCOMPARE(Unit6::ScanCom[0], false);
    QCOMPARE(Unit6::ScanCom[4], true);
    QCOMPARE(C::DelAnswer, 150);
    QCOMPARE(C::NReq, 2);
    QCOMPARE(int(C::LinkMode), 1);
    QCOMPARE(C::IP, QStringLiteral("127.0.0.2"));
    QCOMPARE(Unit6::DiscrMonitor, 15);
    TIniFile file(ini());
    QCOMPARE(file.ReadInteger(QStringLiteral("Connect"), QStringLiteral("DelAnswer"), 0), 150);
    QCOMPARE(file.ReadString(QStringLiteral("Connect"), QStringLiteral("IP_Port"), QString()), QStringLiteral("10005"));
    QCOMPARE(file.ReadString(QStringLiteral("connect"), QStringLiteral("scancom5"), QString()), QStringLiteral("1"));
    QCOMPARE(file.ReadInteger(QStringLiteral("Connect"), QStringLiteral("DiscrMonitor"), 0), 15);
}

void TestShellSettings::recordRefusals_data()
{
    // Edit, text typed, whether the time-out (taken before attempts) has its new value,
    // whether the address texts (taken before the period) have theirs.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("delAnswerTaken");
    QTest::addColumn<bool>("addressTaken");
    QTest::newRow("time-out no number") << "Edit1" << "12a" << false << false;
    QTest::newRow("attempts empty") << "Edit3" << "" << true << false;
    QTest::newRow("attempts zero") << "Edit3" << "0" << true << false;
    QTest::newRow("attempts negative") << "Edit3" << "-1" << true << false;
    QTest::newRow("period zero") << "Edit2" << "0" << true << true;
    QTest::newRow("period negative") << "Edit2" << "-10" << true << true;
    QTest::newRow("period no number") << "Edit2" << "1,5" << true << true;
}

void TestShellSettings::recordRefusals()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(bool, delAnswerTaken);
    QFETCH(bool, addressTaken);
    TForm6::ReadIni(); // defaults: no file
    m_form->show();
    m_form->CheckBox1->setChecked(true);
    m_form->Edit1->setText(QStringLiteral("300"));
    m_form->Edit3->setText(QStringLiteral("4"));
    m_form->Edit2->setText(QStringLiteral("20"));
    m_form->IP_Addr->setText(QStringLiteral("10.1.1.1"));
    m_form->findChild<QLineEdit *>(edit)->setText(text);
    dlg::Responder r;
    r.expect(QStringLiteral("is not a valid integer value"));
    m_form->Button1->click();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.pending(), 0);
    QVERIFY(m_form->isVisible());
    QVERIFY(!QFile::exists(ini()));
    QCOMPARE(Unit6::AutoScan, true); // taken before the numbers
    QCOMPARE(C::DelAnswer, delAnswerTaken ? 300 : 500);
    QCOMPARE(C::NReq, delAnswerTaken && edit != QLatin1String("Edit3") ? 4 : 1);
    QCOMPARE(C::IP, addressTaken ? QStringLiteral("10.1.1.1") : QStringLiteral("127.0.0.1"));
    QCOMPARE(Unit6::DiscrMonitor, 10); // never a refused value
    m_form->hide();
}

void TestShellSettings::numberBoxOnLinkChange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("emptied");
    QTest::newRow("serial to tcp") << 0 << "TCP_" << true;
    QTest::newRow("tcp to serial") << 1 << "RS232_" << true;
    QTest::newRow("serial to broker") << 0 << "BROKER_" << false;
    QTest::newRow("serial stays") << 0 << "RS232_" << false;
    QTest::newRow("tcp stays") << 1 << "TCP_" << false;
}

void TestShellSettings::numberBoxOnLinkChange()
{
    QFETCH(int, from);
    QFETCH(QString, to);
    QFETCH(bool, emptied);
    TForm6::ReadIni();
    C::LinkMode = quint8(from);
    m_main->Adr->setEditText(QStringLiteral("12345678"));
    m_form->show();
    m_form->findChild<QRadioButton *>(to)->setChecked(true);
    m_form->Button1->click();
    QCOMPARE(m_main->Adr->currentText().isEmpty(), emptied);
    QCOMPARE(int(C::LinkMode), to == QLatin1String("TCP_") ? 1 : to == QLatin1String("BROKER_") ? 2 : 0);
}

void TestShellSettings::cancelDiscards()
{
    TForm6::ReadIni();
    m_form->show();
    m_form->Edit1->setText(QStringLiteral("999"));
    m_form->CheckBox1->setChecked(true);
    m_form->Com[10]->setChecked(true);
    m_form->TCP_->setChecked(true);
    m_form->Button2->click();
    QVERIFY(!m_form->isVisible());
    QCOMPARE(C::DelAnswer, 500);
    QCOMPARE(Unit6::AutoScan, false);
    QCOMPARE(Unit6::ScanCom[10], false);
    QCOMPARE(int(C::LinkMode), 0);
    QVERIFY(!QFile::exists(ini()));
    // The next opening shows the globals again.
    m_form->show();
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("500"));
    QVERIFY(!m_form->CheckBox1->isChecked());
    QVERIFY(!m_form->Com[10]->isChecked());
    QVERIFY(m_form->RS232_->isChecked());
    QVERIFY(!m_form->TCP_Panel_->isVisible());
    m_form->hide();
}

void TestShellSettings::portListExpandsAndCollapses()
{
    m_form->show();
    QCOMPARE(m_form->GroupBox2->geometry(), QRect(3, 16, 368, 92));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 50, 377, 169));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("Показать все COM >>"));
    m_form->Panel2->click();
    QCOMPARE(m_form->GroupBox2->x(), 0);
    QCOMPARE(m_form->GroupBox2->size(), QSize(375, 382));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 0, 377, 384));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("<< Свернуть"));
    // Every port box is reachable when expanded.
    QVERIFY(m_form->Com[59]->geometry().bottom() < m_form->GroupBox2->height());
    m_form->Panel2->click();
    QCOMPARE(m_form->GroupBox2->geometry(), QRect(3, 16, 368, 92));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 50, 377, 169));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("Показать все COM >>"));
    m_form->hide();
}

void TestShellSettings::windowFileReadByStartUp()
{
    TForm6::ReadIni();
    for (int i = 0; i < 10; ++i)
        Unit6::AddrList[i] = i < 2 ? QStringLiteral("1000000%1").arg(i) : QString();
    m_form->show();
    m_form->CheckBox2->setChecked(false);
    m_form->Edit1->setText(QStringLiteral("120"));
    m_form->Edit3->setText(QStringLiteral("5"));
    m_form->Edit2->setText(QStringLiteral("7"));
    m_form->Button1->click();
    resetGlobals();
    TForm1 start;
    start.Timer1->stop();
    QCOMPARE(Unit6::AutoSpeed, false);
    QCOMPARE(C::DelAnswer, 120);
    QCOMPARE(C::NReq, 5);
    QCOMPARE(Unit6::DiscrMonitor, 7);
    QCOMPARE(start.Adr->count(), 2);
    QCOMPARE(start.Adr->itemText(1), QStringLiteral("10000001"));
    QVERIFY(start.Adr->currentText().isEmpty());
    Form1 = m_main;
}

QTEST_MAIN(TestShellSettings)
#include "test_shell_settings.moc"
