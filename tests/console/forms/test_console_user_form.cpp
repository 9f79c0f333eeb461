// The device list: its cells and colours, the list file written and read back, a
// current item beyond the list, deleting and adding items (cancelled, saved, refused
// fields), the cause of a link that cannot be opened, the poll thread's pauses, and
// the sibling programs started with the selected item's line.
#include <QtTest>

#include "ConsoleWindowsFixture.h" // tests/console/forms

#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/TermFrm.h"
#include "console/forms/UserFrm.h"
#include "console/widgets/HexEdits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTimer>

#include <functional>

using cwin::Console;
using cwin::describe;
using common::LinkKind;
using ConnectFrm::TConnectionSettings;

namespace {

TUserItem item(LinkKind kind, qint32 netAddr, const QString &comment)
{
    TUserItem it;
    it.typeOfConnect = quint8(common::toInt(kind));
    it.NetAddr = netAddr;
    it.SubNetAddr = -1;
    it.Port = kind == LinkKind::Serial ? 3 : 10001;
    it.Baud = 3;
    it.IP_Addr = QStringLiteral("127.0.0.1");
    it.timeOut = 1500;
    it.Comments = comment;
    return it;
}

// Four items as the list file holds them.
const QByteArray kFourItems = common::toCp1251(QStringLiteral(
    "[Users]\r\nCount=4\r\nCurrent=0\r\n"
    "[User_0]\r\ntypeOfUnit=0\r\nNetAddr=256\r\nSubNetAddr=-1\r\nPort=3\r\nBaud=37\r\nComments=Котельная №1\r\n"
    "[User_1]\r\ntypeOfUnit=9\r\ntypeOfConnect=1\r\nNetAddr=-1\r\nSubNetAddr=-1\r\nIP_Addr=10.0.0.9\r\nPort=4001\r\n"
    "[User_2]\r\ntypeOfUnit=25\r\ntypeOfConnect=2\r\nNetAddr=18\r\nIP_Addr=10.0.0.5\r\nPort=10002\r\n"
    "Hardware_ID=1234\r\nDK_Port=3\r\nBaud=2\r\n"
    "[User_3]\r\ntypeOfUnit=50\r\nNetAddr=3\r\nSubNetAddr=-1\r\nComments=ЦТП\r\n"));

// Runs act once the connection window is up as a modal dialog. The polling timer
// belongs to the application and goes once act has run.
void whenConnectFormModal(std::function<void()> act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (!(ConnectForm && ConnectForm->isVisible() && QApplication::activeModalWidget() == ConnectForm))
            return;
        poll->stop();
        poll->deleteLater();
        act();
    });
    poll->start();
}

// An executable shell script standing in for a sibling program.
void writeScript(const QString &path, const QByteArray &body)
{
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n" + body);
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void focusRow(int row)
{
    UserForm->GridView1->setCurrentCell(row, 0);
}

// The user clicks a row of the device list (the window shown).
void clickRow(int row)
{
    QTableWidget *g = UserForm->GridView1;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
    QCOMPARE(g->currentRow(), row);
}

} // namespace

class TestConsoleUserForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { KorvexIni::Reset(); }

    void deviceListCells();
    void deviceListSurvivesWriteAndRead();
    void currentOutOfRange();
    void deleteItems();
    void addCancelled();
    void addAfterCancelledAddStartsFromTheDefaults();
    void addSavedConnectsTheNewItem();
    void storeItemKeepsItemOnBadField();
    void saveAfterRefusedFieldStaysInWindow();
    void openingFailureNamesItsCause_data();
    void openingFailureNamesItsCause();
    void pollPausesStayBalanced();
    void selectingDoesNotChangeItems();
    void siblingProgramGetsOneArgument();
    void siblingNotStartedOnBadRate();
    void siblingArgsOfListItems();
};

// ---- the list

void TestConsoleUserForm::deviceListCells()
{
    Console c(kFourItems);
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 4);
    QCOMPARE(UserForm->GridView1->rowCount(), 5);
    auto cell = [](int col, int row) { return UserForm->GridView1GetCellText(col, row); };
    QCOMPARE(cell(0, 0), QStringLiteral("1"));
    QCOMPARE(cell(1, 0), QStringLiteral("QX-7-1"));
    QCOMPARE(cell(2, 0), QStringLiteral("00000100"));
    QCOMPARE(cell(3, 0), QStringLiteral("COM3 (19200,odd)"));
    QCOMPARE(cell(5, 0), QStringLiteral("Котельная №1"));
    QCOMPARE(cell(1, 1), QStringLiteral("QX-7M"));
    QCOMPARE(cell(2, 1), QStringLiteral("FFFFFFFF"));
    QCOMPARE(cell(3, 1), QStringLiteral("TCP/IP 10.0.0.9:4001"));
    QCOMPARE(cell(2, 2), QStringLiteral("00000012/0"));   // no SubNetAddr key: sub-address 0
    QCOMPARE(cell(3, 2), QStringLiteral("Zandor Брокер 10.0.0.5:10002 (ID:1234 Console: 9600)"));
    QCOMPARE(cell(1, 3), QString());                        // model outside the list
    QCOMPARE(cell(4, 3), QStringLiteral("0"));
    QCOMPARE(cell(0, 4), QString());                        // the empty last row

    TUserItem modem = item(LinkKind::Serial, 1, QString());
    modem.modem = true;
    modem.telnum = QStringLiteral("+79001234567");
    modem.Baud = 0xB3;   // parity index beyond the list
    QCOMPARE(UserItem::ConnectionText(modem), QStringLiteral("Модем(+79001234567) COM3 (9600,?)"));

    QCOMPARE(UserForm->GridView1GetCellColors(0), QColor(0x80, 0xFF, 0x80));
    focusRow(2);
    QCOMPARE(UserForm->GridView1GetCellColors(2), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(UserForm->GridView1GetCellColors(1), QColor(Qt::white));
}

void TestConsoleUserForm::deviceListSurvivesWriteAndRead()
{
    QList<TUserItem> items = {item(LinkKind::Serial, 0x100, QStringLiteral("Котельная «Северная», ввод №2")),
                              item(LinkKind::Tcp, -1, QStringLiteral("ЦТП-5; корпус Б = узел учёта")),
                              item(LinkKind::Broker, 0x12345678, QString())};
    items[0].modem = true;
    items[0].telnum = QStringLiteral("89001234567");
    items[0].Baud = 0x25;
    items[1].typeOfUnit = 25;
    items[2].typeOfUnit = -1;
    items[2].Hardware_ID = -5;
    items[2].DK_Port = 3;
    items[2].Baud = 7;
    auto same = [](const TUserItem &a, const TUserItem &b) {
        QCOMPARE(describe(a), describe(b));
        QCOMPARE(a.Comments, b.Comments);
        QCOMPARE(a.modem, b.modem);
        QCOMPARE(a.telnum, b.telnum);
    };

    Console c(QByteArray("[Users]\r\nCount=3\r\nCurrent=1\r\n"));
    {
        TIniFile ini(c.iniPath());
        for (int i = 0; i < 3; ++i)
            QVERIFY(UserItem::Write(ini, i, items[i]));
    }
    const QString text = c.fileText();
    QVERIFY(text.contains(QStringLiteral("NetAddr=256\r\n")));
    QVERIFY(text.contains(QStringLiteral("NetAddr=-1\r\n")));
    QVERIFY(text.contains(QStringLiteral("Comments=Котельная «Северная», ввод №2\r\n")));
    {
        const TIniFile ini(c.iniPath());
        for (int i = 0; i < 3; ++i)
            same(UserItem::Read(ini, i), items[i]);
    }

    // Through the window: loaded, written at the end of the run, loaded again.
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 3);
    QCOMPARE(UserForm->Current(), 1);
    c.reopen();
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 3);
    QCOMPARE(UserForm->Current(), 1);
    for (int i = 0; i < 3; ++i)
        same(UserForm->Items()[i], items[i]);
}

void TestConsoleUserForm::currentOutOfRange()
{
    QByteArray ini = kFourItems;
    ini.replace("Count=4\r\nCurrent=0", "Count=3\r\nCurrent=5");
    Console c(ini);
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 3);
    QCOMPARE(UserForm->Current(), 5);
    QVERIFY(!UserForm->btnConnect->isEnabled());
    QVERIFY(!ConnectForm->Connected());
    for (int r = 0; r < 4; ++r)
        QCOMPARE(UserForm->GridView1GetCellColors(r) == QColor(0x80, 0xFF, 0x80), false);

    // User_3 lies beyond Count: neither read nor removed.
    c.close();
    const TIniFile file(c.iniPath());
    QCOMPARE(file.ReadString("User_3", "Comments", QString()), QStringLiteral("ЦТП"));
    QCOMPARE(file.ReadInteger("Users", "Count", -1), 3);
    QCOMPARE(file.ReadInteger("Users", "Current", -1), 5);
}

void TestConsoleUserForm::deleteItems()
{
    Console c(kFourItems);
    UserForm->LoadList();
    const QList<TUserItem> before = UserForm->Items();

    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    clickRow(1);
    QTest::mouseClick(UserForm->btnSub, Qt::LeftButton);   // no question asked; the last item takes its place
    QCOMPARE(UserForm->Count(), 3);
    QCOMPARE(UserForm->GridView1->rowCount(), 4);
    QCOMPARE(describe(UserForm->Items()[1]), describe(before[3]));
    QCOMPARE(UserForm->Items()[1].Comments, QStringLiteral("ЦТП"));
    QCOMPARE(UserForm->Current(), 1);

    clickRow(2);               // the last item: the list only gets shorter
    QTest::mouseClick(UserForm->btnSub, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 2);
    QCOMPARE(describe(UserForm->Items()[0]), describe(before[0]));
    QCOMPARE(describe(UserForm->Items()[1]), describe(before[3]));

    clickRow(2);               // the empty row: nothing to delete
    QTest::mouseClick(UserForm->btnSub, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 2);
}

void TestConsoleUserForm::addCancelled()
{
    Console c(kFourItems);
    UserForm->LoadList();
    const QList<TUserItem> before = UserForm->Items();
    whenConnectFormModal([] {
        ConnectForm->NetAddr->SetValue(0x777);
        ConnectForm->BitBtn2Click();
    });
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    QTest::mouseClick(UserForm->btnAdd, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(describe(UserForm->Items()[i]), describe(before[i]));
}

// "Добавить" cancelled after the user typed an address on the first page and chose
// TCP/IP on the second: the next "Добавить" shows the window's defaults from its
// first page, and saves what the user gives it, not the cancelled address. The
// cancelled one leaves the window with the device it showed before.
void TestConsoleUserForm::addAfterCancelledAddStartsFromTheDefaults()
{
    Console c(kFourItems);
    UserForm->LoadList();
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    QTabBar *pages = ConnectForm->PageControl1->tabBar();
    const TConnectionSettings shown = ConnectForm->ConnectionSettings();   // item 0's
    QCOMPARE(shown.netAddr, 0x100);
    whenConnectFormModal([pages] {
        QCOMPARE(ConnectForm->PageControl1->currentIndex(), 0);
        ConnectForm->NetAddr->setFocus();
        ConnectForm->NetAddr->selectAll();
        QTest::keyClicks(ConnectForm->NetAddr, QStringLiteral("12345678"));
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(1).center());
        QTest::mouseClick(ConnectForm->findChild<QRadioButton *>(QStringLiteral("rbTypeOfConnection1")), Qt::LeftButton);
        QCOMPARE(ConnectForm->NetAddrValue(), 0x12345678);
        QCOMPARE(ConnectForm->ConnectionKind(), LinkKind::Tcp);
        QTest::mouseClick(ConnectForm->BitBtn2, Qt::LeftButton);
    });
    QTest::mouseClick(UserForm->btnAdd, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 4);
    QCOMPARE(ConnectForm->NetAddrValue(), shown.netAddr);
    QCOMPARE(ConnectForm->ConnectionKind(), shown.kind);

    TConnectionSettings opened;
    int pageOpened = -1;
    whenConnectFormModal([&opened, &pageOpened, pages] {
        opened = ConnectForm->ConnectionSettings();
        pageOpened = ConnectForm->PageControl1->currentIndex();
        QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(1).center());
        QTest::mouseClick(ConnectForm->findChild<QRadioButton *>(QStringLiteral("rbTypeOfConnection1")), Qt::LeftButton);
        ConnectForm->TCPPort_Number->setValue(1);   // nothing listens: the connect fails at once
        QTest::mouseClick(ConnectForm->StartBtn, Qt::LeftButton);
    });
    dlg::Responder r;
    r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
    QTest::mouseClick(UserForm->btnAdd, Qt::LeftButton);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(pageOpened, 0);
    const TConnectionSettings defaults;
    QCOMPARE(opened.netAddr, defaults.netAddr);
    QCOMPARE(opened.kind, defaults.kind);
    QCOMPARE(opened.comPort, QStringLiteral("COM1"));
    QCOMPARE(opened.timeout, defaults.timeout);
    QCOMPARE(opened.comment, QString());
    QCOMPARE(UserForm->Count(), 5);
    QCOMPARE(describe(UserForm->Items()[4]), QStringLiteral("unit=0 kind=tcp ip=127.0.0.1 port=1 to=1500 addr=0 sub=-1"));
    QCOMPARE(TIniFile(c.iniPath()).ReadInteger("User_4", "NetAddr", -1), 0);
}

void TestConsoleUserForm::addSavedConnectsTheNewItem()
{
    Console c(kFourItems);
    UserForm->LoadList();
    focusRow(0);
    whenConnectFormModal([] {
        ConnectForm->SetConnectionKind(LinkKind::Tcp);
        ConnectForm->TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        ConnectForm->TCPPort_Number->setValue(1);   // nothing listens: the connect fails at once
        ConnectForm->NetAddr->SetValue(0x777);
        ConnectForm->Memo1->setPlainText(QStringLiteral("Новый узел"));
        ConnectForm->StartBtnClick();
    });
    dlg::Responder r;
    r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
    UserForm->btnAddClick();
    QCOMPARE(r.pending(), 0);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(UserForm->Count(), 5);
    QCOMPARE(UserForm->Current(), 4);
    QCOMPARE(UserForm->Items()[4].NetAddr, 0x777);
    QCOMPARE(UserForm->Items()[4].Comments, QStringLiteral("Новый узел"));
    const TIniFile file(c.iniPath());   // the save button wrote the list
    QCOMPARE(file.ReadInteger("Users", "Count", -1), 5);
    QCOMPARE(file.ReadString("User_4", "Comments", QString()), QStringLiteral("Новый узел"));
}

void TestConsoleUserForm::storeItemKeepsItemOnBadField()
{
    Console c(kFourItems);
    UserForm->LoadList();
    UserForm->SelectItem(2);
    const TUserItem before = UserForm->Items()[2];
    ConnectForm->NetAddr->SetValue(0x4321);
    ConnectForm->Memo1->setPlainText(QStringLiteral("новый комментарий"));
    ConnectForm->NODX_ID->setText(QStringLiteral("12x"));
    {
        dlg::Responder r;
        r.expect(QStringLiteral("Значение '12x' недопустимо: это не целое число"), dlg::IDOK);
        QVERIFY(!UserForm->StoreItem());
        QCOMPARE(r.pending(), 0);
    }
    QCOMPARE(describe(UserForm->Items()[2]), describe(before));
    QCOMPARE(UserForm->Items()[2].Comments, before.Comments);

    ConnectForm->NODX_ID->setText(QStringLiteral("4321"));
    QVERIFY(UserForm->StoreItem());
    QCOMPARE(UserForm->Items()[2].NetAddr, 0x4321);
    QCOMPARE(UserForm->Items()[2].Hardware_ID, 4321);
    QCOMPARE(UserForm->Items()[2].Comments, QStringLiteral("новый комментарий"));
}

// "Сохранить" with a field the item cannot take: the error is shown, the window
// stays with what was typed, nothing is written or connected; once the field is
// mended the same button saves.
void TestConsoleUserForm::saveAfterRefusedFieldStaysInWindow()
{
    Console c(kFourItems);
    UserForm->LoadList();
    dlg::Responder r;
    r.expect(QStringLiteral("Значение '12x' недопустимо: это не целое число"), dlg::IDOK);
    r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
    whenConnectFormModal([&c, &r] {
        ConnectForm->SetConnectionKind(LinkKind::Broker);
        ConnectForm->ZANDORBROKER_IP->setText(QStringLiteral("127.0.0.1"));
        ConnectForm->ZANDORBROKER_Port->setValue(1);   // nothing listens: the connect fails at once
        ConnectForm->NetAddr->SetValue(0x777);
        ConnectForm->Memo1->setPlainText(QStringLiteral("Узел 7"));
        ConnectForm->NODX_ID->setText(QStringLiteral("12x"));
        ConnectForm->StartBtnClick();
        QCOMPARE(r.pending(), 1);   // the conversion error was shown
        QVERIFY(ConnectForm->isVisible());
        QCOMPARE(ConnectForm->NODX_ID->text(), QStringLiteral("12x"));
        QCOMPARE(ConnectForm->NetAddrValue(), 0x777);
        QCOMPARE(ConnectForm->ConnectionKind(), LinkKind::Broker);
        QCOMPARE(ConnectForm->Memo1->toPlainText(), QStringLiteral("Узел 7"));
        QVERIFY(!c.fileText().contains(QStringLiteral("User_4")));

        ConnectForm->NODX_ID->setText(QStringLiteral("4321"));
        ConnectForm->StartBtnClick();
    });
    UserForm->btnAddClick();
    QCOMPARE(r.pending(), 0);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QVERIFY(!ConnectForm->isVisible());
    QCOMPARE(UserForm->Count(), 5);
    QCOMPARE(describe(UserForm->Items()[4]),
             QStringLiteral("unit=0 kind=broker ip=127.0.0.1 port=1 hw=4321 dk=0 baud=255 to=1500 addr=777 sub=-1"));
    const TIniFile file(c.iniPath());
    QCOMPARE(file.ReadInteger("Users", "Count", -1), 5);
    QCOMPARE(file.ReadInteger("User_4", "Hardware_ID", -1), 4321);
    QCOMPARE(file.ReadString("User_4", "Comments", QString()), QStringLiteral("Узел 7"));
}

// A link that cannot be opened, set up and connected by the user as an edit of the
// device list's item saved with "Сохранить": the box names the port or address, the
// terminal's status line says why, in Russian whatever the port or socket said.
void TestConsoleUserForm::openingFailureNamesItsCause_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("port");      // the port's name, or the TCP port ("free": where nothing listens)
    QTest::addColumn<QString>("device");    // serial: what the name is mapped to ("dir": the test's folder)
    QTest::addColumn<QString>("box");       // "%1": the TCP port
    QTest::addColumn<QString>("cause");
    QTest::newRow("serial port that does not exist")
        << 0 << "COM7" << "no-such-tty" << "Ошибка открытия порта COM7" << "Порт не найден";
    QTest::newRow("serial name of a folder") << 0 << "COM8" << "dir" << "Ошибка открытия порта COM8" << "Это каталог";
    QTest::newRow("serial name of a device that is no port")
        << 0 << "COM9" << "/dev/null" << "Ошибка открытия порта COM9" << "Операция не поддерживается портом";
    QTest::newRow("TCP port nobody listens on")
        << 1 << "free" << "" << "Ошибка открытия порта 127.0.0.1:%1" << "В соединении отказано";
    QTest::newRow("broker port nobody listens on")
        << 2 << "free" << "" << "Ошибка открытия порта 127.0.0.1:%1" << "В соединении отказано";
}

void TestConsoleUserForm::openingFailureNamesItsCause()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(QString, box);
    QFETCH(QString, cause);
    Console c(QByteArray("[Users]\r\nCount=1\r\nCurrent=0\r\n[User_0]\r\ntypeOfUnit=3\r\nNetAddr=1\r\nPort=3\r\n"));
    if (kind == 0) {
        const QString path = device == QLatin1String("dir") ? c.dir.path()
                             : device.startsWith(QLatin1Char('/')) ? device
                                                                   : c.dir.filePath(device);
        QVERIFY(TIniFile(c.iniPath()).WriteString(QStringLiteral("Ports"), port, path));
    } else {
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        port = QString::number(s.serverPort());   // free again once s has gone
        box = box.arg(port);
    }
    UserForm->LoadList();
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    QTest::mouseClick(UserForm->btnShowTerm, Qt::LeftButton);
    QVERIFY(TermForm->isVisible());
    clickRow(0);
    QTest::mouseClick(UserForm->btnEdit, Qt::LeftButton);
    TConnectForm *f = ConnectForm;
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QTabBar *pages = f->PageControl1->tabBar();
    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(1).center());
    QTest::mouseClick(f->findChild<QRadioButton *>(QStringLiteral("rbTypeOfConnection%1").arg(kind)), Qt::LeftButton);
    QCOMPARE(int(f->ConnectionKind()), kind);
    const auto typeInto = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    };
    switch (kind) {
    case 0: typeInto(f->ComPort_Number->lineEdit(), port); break;
    case 1:
        typeInto(f->TCPPort_IP, QStringLiteral("127.0.0.1"));
        typeInto(f->TCPPort_Number, port);
        break;
    default:
        typeInto(f->ZANDORBROKER_IP, QStringLiteral("127.0.0.1"));
        typeInto(f->ZANDORBROKER_Port, port);
        break;
    }
    dlg::Responder r;
    r.expect(box, dlg::mrOk);
    QTest::mouseClick(f->StartBtn, Qt::LeftButton);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.shown().size(), 1);
    QCOMPARE(r.shown().first().text, box);
    QCOMPARE(r.shown().first().caption, QStringLiteral("Error"));
    QCOMPARE(TermForm->PanelText(1), cause);
    QVERIFY(!f->Connected());
    QVERIFY(UserForm->isVisible());
}

// The poll thread holds one pause while the link is closed and none while it is
// open, whatever path led there: adding and saving an item, connecting again,
// closing twice, the terminal's switches.
void TestConsoleUserForm::pollPausesStayBalanced()
{
    QTcpServer device;   // accepts the connection; nothing more is needed here
    QVERIFY(device.listen(QHostAddress::LocalHost));
    Console c(kFourItems);
    UserForm->LoadList();
    TConnectLink *link = ConnectForm->Link();
    QCOMPARE(link->PollSuspendCount(), 1);

    dlg::Responder r;
    r.expect(QStringLiteral("не поддерживается"), dlg::mrOk);   // no device window serves the QX-9
    whenConnectFormModal([&device] {
        ConnectForm->SetModelIndex(8);
        ConnectForm->SetConnectionKind(LinkKind::Tcp);
        ConnectForm->TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        ConnectForm->TCPPort_Number->setValue(device.serverPort());
        ConnectForm->StartBtnClick();
    });
    UserForm->btnAddClick();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QVERIFY(ConnectForm->Connected());
    QCOMPARE(link->PollSuspendCount(), 0);

    ConnectForm->btnConnectClick();   // opening again: closed and opened once more
    QVERIFY(ConnectForm->Connected());
    QCOMPARE(link->PollSuspendCount(), 0);
    TermForm->AutoRequestChk->click();   // auto-poll off: one pause
    TermForm->ScreenMonitorChk->click();
    QCOMPARE(link->PollSuspendCount(), 1);
    TermForm->AutoRequestChk->click();
    TermForm->ScreenMonitorChk->click();
    QCOMPARE(link->PollSuspendCount(), 0);

    ConnectForm->btnDisconnectClick();
    ConnectForm->btnDisconnectClick();
    QCOMPARE(link->PollSuspendCount(), 1);
    TermForm->ScreenMonitorChk->click();   // auto-poll is on already: nothing to resume
    QCOMPARE(link->PollSuspendCount(), 1);

    // A failed opening keeps the one pause.
    ConnectForm->TCPPort_Number->setValue(1);
    r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
    ConnectForm->btnConnectClick();
    QCOMPARE(r.pending(), 0);
    QVERIFY(!ConnectForm->Connected());
    QCOMPARE(link->PollSuspendCount(), 1);
}

void TestConsoleUserForm::selectingDoesNotChangeItems()
{
    Console c(kFourItems);
    UserForm->LoadList();
    StartForm->SetExtended(true);
    const QList<TUserItem> before = UserForm->Items();
    ConnectForm->show();
    for (int i : {1, 2, 0, 3, 2})
        UserForm->SelectItem(i);
    ConnectForm->hide();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(describe(UserForm->Items()[i]), describe(before[i]));
        QCOMPARE(UserForm->Items()[i].Comments, before[i].Comments);
    }
    QCOMPARE(ConnectForm->ZANDORBROKER_IP->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(ConnectForm->NODX_Port->currentIndex(), 3);
    QCOMPARE(ConnectForm->NODX_Baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(ConnectForm->cbModelExt->currentIndex(), 25);
}

// ---- sibling programs

void TestConsoleUserForm::siblingProgramGetsOneArgument()
{
    Console c(kFourItems);
    // A folder name with a blank and a quote: a shell string would split it.
    const QString dir = c.dir.filePath(QStringLiteral("sib 'dir"));
    QVERIFY(QDir().mkpath(dir));
    const QString out = c.dir.filePath(QStringLiteral("args.txt"));
    writeScript(dir + QStringLiteral("/zupal"), "printf '%s\\n' \"$#\" \"$@\" > \"$SIBLING_OUT\"\n");
    qputenv("SIBLING_OUT", out.toLocal8Bit());
    TUserForm::SetProgramDir(dir);

    UserForm->LoadList();
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    clickRow(1);
    QVERIFY(UserForm->btnZUPAL->isHidden());   // model 9 is not read by the archive reader
    clickRow(0);
    QVERIFY(!UserForm->btnZUPAL->isHidden());
    QVERIFY(UserForm->btnLintra->isHidden());  // no such program in the folder

    UserForm->btnZUPALClick();
    QVERIFY(!ConnectForm->Connected());
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(result.readAll()), QStringLiteral("1\n-l:00000100:C:3:192:0\n"));

    UserForm->btnLintraClick();   // missing program: nothing starts, nothing is asked
    TUserForm::SetProgramDir(QString());
}

void TestConsoleUserForm::siblingNotStartedOnBadRate()
{
    QByteArray ini = kFourItems;
    ini.replace("DK_Port=3\r\nBaud=2", "DK_Port=3\r\nBaud=9");   // no NODX rate of that index
    Console c(ini);
    const QString dir = c.dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(dir));
    const QString marker = c.dir.filePath(QStringLiteral("started"));
    writeScript(dir + QStringLiteral("/Lintra"), QStringLiteral("touch '%1'\n").arg(marker).toLocal8Bit());
    TUserForm::SetProgramDir(dir);

    UserForm->LoadList();
    UserForm->show();
    QVERIFY(!UserForm->btnLintra->isHidden());
    focusRow(2);
    {
        dlg::Responder r;
        r.expect(QStringLiteral("Значение '' недопустимо: это не целое число"), dlg::IDOK);
        UserForm->btnLintraClick();
        QCOMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }
    QVERIFY(!QFile::exists(marker));

    focusRow(1);   // a TCP item starts it
    UserForm->btnLintraClick();
    QVERIFY(QFile::exists(marker));
    TUserForm::SetProgramDir(QString());
}

void TestConsoleUserForm::siblingArgsOfListItems()
{
    Console c(kFourItems);
    UserForm->LoadList();
    const QStringList expected = {QStringLiteral("-l:00000100:C:3:192:0"),
                                  QStringLiteral("-l:FFFFFFFF:E:4001::0:10.0.0.9"),
                                  QStringLiteral("-l:00000012:B:s:96:0:10.0.0.5:1234:3")};
    for (int i = 0; i < expected.size(); ++i) {
        UserForm->SelectItem(i);
        QCOMPARE(UserForm->BuildSiblingArgs(), expected[i]);
    }
}

QTEST_MAIN(TestConsoleUserForm)
#include "test_console_user_form.moc"
