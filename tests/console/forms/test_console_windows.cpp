/*
 * Drives the console's real windows through Qt Test: settings, command line, device list, sibling
 * programs and terminal. A test usually builds a Console, which points the settings at an ini file
 * in a temporary folder and creates the global forms, then acts on those forms by clicks or direct
 * handler calls. Results are read back from the widgets, from the list items through describe(),
 * and from the ini file once the forms have written it. Modal windows block the caller, so answers
 * are arranged beforehand: whenConnectFormModal() for the connection window, dlg::Responder for
 * message boxes. The forms are globals, so one set must be freed before the next is created.
 */
#include <QtTest>

#include "common/CodePages.h"
#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "console/Korvex.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/TermFrm.h"
#include "console/forms/UserFrm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/HexEdits.h"
#include "tests/common/TimeScale.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <QTcpServer>

#include <functional>

using common::LinkKind;
using ConnectFrm::TConnectionSettings;

namespace {

// The console's windows on a settings file of their own, created as the program
// creates them; the start sequence is left to the test.
class Console
{
public:
    // An empty iniText writes no file at all, which is how a test asks for the built-in defaults.
    // The file and its name have to be in place before CreateForms(), because the forms take their
    // settings from it while they are created. Timer2 is stopped at once so that the start
    // sequence cannot run in the middle of a test that spins the event loop.
    explicit Console(const QByteArray &iniText = QByteArray())
    {
        if (!iniText.isEmpty())
            writeFile(iniText);
        KorvexIni::SetFileName(iniPath());
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetArguments({});
    }
    ~Console() { close(); }

    // Freeing the forms is what writes the settings back, so tests call this before they read the
    // file. It may run twice, once from the test and once from the destructor; the check on
    // StartForm makes the second call do nothing.
    void close()
    {
        if (StartForm)
            Korvex::FreeForms();
    }
    void reopen()
    {
        // The old forms must go first: this writes their state to the ini file, and the new set
        // then reads it from there. Pointers to forms, links or threads taken before a reopen are
        // no longer valid after it. The device list has to be loaded again by the test.
        close();
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetArguments({});
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("Korvex.INI")); }
    void writeFile(const QByteArray &text)
    {
        // The bytes go out unchanged, with no text mode, so the CR LF ends and the CP1251 letters
        // reach the file exactly as the test gives them. QVERIFY in a helper returns from the
        // helper only; the test is marked failed but carries on.
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString fileText() const
    {
        // A file that cannot be opened gives a null string, so a contains() check on it simply
        // fails.
        QFile f(iniPath());
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return common::fromCp1251(f.readAll());
    }

    // Members are destroyed after the destructor's body, so the folder still exists while close()
    // lets the forms write their settings into it.
    QTemporaryDir dir;
};

// Turns an item into one line that QCOMPARE can show and compare. Only the fields that matter for
// the item's link kind are included, so a stale IP address in a serial item makes no difference.
// Comments, modem and telnum are left out; tests that care compare them separately.
QString describe(const TUserItem &it)
{
    // Indexed by the number of the link kind, so the order must stay 0 serial, 1 tcp, 2 broker.
    static const char *const kinds[] = {"serial", "tcp", "broker"};
    const LinkKind kind = common::linkKindFromInt(it.typeOfConnect);
    QString s = QStringLiteral("unit=%1 kind=%2").arg(it.typeOfUnit).arg(QLatin1String(kinds[common::toInt(kind)]));
    switch (kind) {
    // The serial rate is printed in hex because it packs two indexes: 37 from the file shows as
    // 25, parity index 2 and rate index 5.
    case LinkKind::Serial: s += QStringLiteral(" port=%1 baud=%2").arg(it.Port).arg(it.Baud, 0, 16); break;
    case LinkKind::Tcp: s += QStringLiteral(" ip=%1 port=%2").arg(it.IP_Addr).arg(it.Port); break;
    case LinkKind::Broker:
        s += QStringLiteral(" ip=%1 port=%2 hw=%3 dk=%4 baud=%5")
                 .arg(it.IP_Addr).arg(it.Port).arg(it.Hardware_ID).arg(it.DK_Port).arg(it.Baud);
        break;
    }
    // The address is signed in the item but printed as unsigned hex, so -1 reads as ffffffff and
    // 256 as 100.
    return s + QStringLiteral(" to=%1 addr=%2 sub=%3")
                   .arg(it.timeOut).arg(quint32(it.NetAddr), 0, 16).arg(it.SubNetAddr);
}

// Builds an item with usable values for the given kind. Port has two meanings: the COM number for
// a serial link (3 is COM3), the TCP port for the other two. SubNetAddr -1 stands for no
// sub-address. typeOfUnit is left as TUserItem sets it, and tests change it where they need
// another model.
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
    // A modal window runs its own event loop inside the click that opens it, so the test cannot go
    // on until the window closes. A timer still fires in that inner loop, which is why this must
    // be called before the click. The action has to close the window itself, or the click never
    // returns.
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        // Being visible is not enough: the window must also be the active modal one, since it can
        // be shown without being modal.
        if (!(ConnectForm && ConnectForm->isVisible() && QApplication::activeModalWidget() == ConnectForm))
            return;
        // The timer stops before act runs, because act may open message boxes with event loops of
        // their own, and a further tick there would start act a second time. deleteLater() only
        // queues the deletion, so the lambda and the act it holds are still alive for the call
        // below.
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
    // Closing flushes the buffered text and releases the file before it is made executable, so a
    // program start finds a complete script.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Moves the current cell directly, so it works with the window hidden too, unlike clickRow().
void focusRow(int row)
{
    UserForm->GridView1->setCurrentCell(row, 0);
}

// The user clicks a row of the device list (the window shown).
void clickRow(int row)
{
    // A table gets its mouse events on the viewport, and visualRect() gives coordinates in that
    // same viewport, so the two fit together without conversion. The check at the end makes sure
    // that the click really landed on the row wanted.
    QTableWidget *g = UserForm->GridView1;
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
    QCOMPARE(g->currentRow(), row);
}

} // namespace

// Qt Test calls the private slots one after another, and runs a slot once for each row that its
// _data partner adds. No state is meant to pass between them: a test makes its own forms and its
// own settings file.
class TestConsoleWindows : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every test function and every data row. The test's local Console
    // has gone by then, so the forms have written their settings before the ini state is reset.
    void cleanup() { KorvexIni::Reset(); }

    void settingsReadAndClamped_data();
    void settingsReadAndClamped();
    void settingsLiveChanges();
    void commandLineStart_data();
    void commandLineStart();
    void startSequenceRunsBeforeTheWindowHides();
    void commandLineFailedConnectEnds();
    void commandLineRateNotInList();
    void startWithoutParameters();
    void aboutText();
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
    void terminalHexToBytes_data();
    void terminalHexToBytes();
    void terminalLogLines();
    void terminalLogLimit_data();
    void terminalLogLimit();
    void terminalHiddenLog();
    void terminalStateAndAutoPoll();
};

// ---- settings window

void TestConsoleWindows::settingsReadAndClamped_data()
{
    QTest::addColumn<QByteArray>("ini");
    // The two rows with numbers in the file show both ends of the ranges: repeats 0 to 10, period
    // 10 to 100000, lastbyte 1 to 1500, priority 0 to 5. For example a period of 5 is raised to 10
    // and one of 200000 is cut to 100000.
    QTest::addColumn<QList<int>>("values");   // repeats, period, lastbyte, priority
    QTest::addColumn<bool>("switches");

    QTest::newRow("no file: defaults") << QByteArray() << QList<int>{2, 1000, 100, 3} << false;
    QTest::newRow("out of range") << QByteArray("[COMMON]\r\nrepeats=25\r\nperiod=5\r\nlastbyte=0\r\npriority=9\r\n")
                                  << QList<int>{10, 10, 1, 5} << false;
    QTest::newRow("upper ends") << QByteArray("[COMMON]\r\nrepeats=-3\r\nperiod=200000\r\nlastbyte=9999\r\n"
                                              "priority=-1\r\nautoread=1\r\nautoident=1\r\ndebug=1\r\n"
                                              "extendver=1\r\n[Users]\r\nExtended=1\r\n")
                                << QList<int>{0, 100000, 1500, 0} << true;
}

void TestConsoleWindows::settingsReadAndClamped()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<int>, values);
    QFETCH(bool, switches);

    Console c(ini);
    QCOMPARE(DopSetForm->windowTitle(), QStringLiteral("Дополнительные настройки"));
    QCOMPARE(DopSetForm->RepratsEdt->value(), values[0]);
    QCOMPARE(DopSetForm->PeriodEdt->value(), values[1]);
    QCOMPARE(DopSetForm->LastByteTimeEdt->value(), values[2]);
    QCOMPARE(DopSetForm->PriorityEdt->value(), values[3]);
    QCOMPARE(DopSetForm->edtInitModemStr->text(), QString());
    // The five boxes share one expected value: without keys in the file they are off, and the last
    // row turns them on together.
    for (QCheckBox *b : {DopSetForm->CheckBox1, DopSetForm->CheckBox2, DopSetForm->chkDebug,
                         DopSetForm->RequestExtVerChk, DopSetForm->ExtChk})
        QCOMPARE(b->isChecked(), switches);
    QCOMPARE(StartForm->Extended(), switches);

    // What the window shows is what is written back.
    c.close();
    // The fallback -100 lies outside the range of these settings, and the fallback for the
    // switches is the opposite of what is expected. A key that was never written therefore fails
    // the comparison instead of passing by luck.
    const TIniFile file(c.iniPath());
    QCOMPARE(file.ReadInteger("COMMON", "repeats", -100), values[0]);
    QCOMPARE(file.ReadInteger("COMMON", "period", -100), values[1]);
    QCOMPARE(file.ReadInteger("COMMON", "lastbyte", -100), values[2]);
    QCOMPARE(file.ReadInteger("COMMON", "priority", -100), values[3]);
    QCOMPARE(file.ReadBool("COMMON", "debug", !switches), switches);
    QCOMPARE(file.ReadBool("Users", "Extended", !switches), switches);
}

void TestConsoleWindows::settingsLiveChanges()
{
    Console c;
    TTimerWorkThread *th = ConnectForm->Link()->FWorkThread;
    QVERIFY(th);
    DopSetForm->PeriodEdt->setValue(100000);
    QCOMPARE(th->FInterval.load(), 100000u);
    // The count is taken as it stands and compared with itself later, since a closed link already
    // holds a pause of its own.
    const int pauses = th->SuspendCount();
    DopSetForm->PriorityEdt->setValue(5);
    QCOMPARE(th->PriorityIndex(), 5);
    QCOMPARE(th->SuspendCount(), pauses);   // paused and resumed around the change

    // click() toggles the box as the user would and emits clicked, which setChecked() does not.
    DopSetForm->ExtChk->click();
    QVERIFY(StartForm->Extended());
    // isHidden() is used because the connection window is not on screen: isVisible() would be
    // false for both lists, while isHidden() tells which one has been hidden on purpose.
    QVERIFY(!ConnectForm->cbModelExt->isHidden() && ConnectForm->cbModel->isHidden());
    DopSetForm->ExtChk->click();
    QVERIFY(!StartForm->Extended());
    QVERIFY(ConnectForm->cbModelExt->isHidden() && !ConnectForm->cbModel->isHidden());
}

// ---- start window and command line

void TestConsoleWindows::commandLineStart_data()
{
    // The fields are separated by colons: an optional model after t, the hex address and an
    // optional sub-address; then C serial, E TCP or B broker; port; rate; time-out; and for
    // network links the IP address, followed for a broker by its ID and port. Rate and time-out
    // are in hundreds, so 96 is 9600 baud and 15 is 1500 ms. Without a model the unit is 0,
    // without a sub-address it is -1.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");

    QTest::newRow("serial") << "-l:00012345:C:3:96:15" << "unit=0 kind=serial port=3 baud=3 to=1500 addr=12345 sub=-1";
    // The letter s in place of a port keeps the window's own one, here 10002 for a broker and
    // 10001 for TCP in the next row. The broker's rate list has its own numbering: 96 gives index
    // 2 here, but index 3 on a serial link.
    QTest::newRow("broker")
        << "-l:t25/0001A2B3:B:s:96:15:10.0.0.5:1234:2"
        << "unit=25 kind=broker ip=10.0.0.5 port=10002 hw=1234 dk=2 baud=2 to=1500 addr=1a2b3 sub=-1";
    QTest::newRow("TCP with sub-address") << "-l:t9/00012345/2:E:s::15:127.0.0.1"
                                          << "unit=9 kind=tcp ip=127.0.0.1 port=10001 to=1500 addr=12345 sub=2";
    // The address in this line has 16 characters, and only the first 15, the longest dotted IPv4
    // form, are kept: 192.168.100.2009 becomes 192.168.100.200.
    QTest::newRow("TCP own port") << "-l:00000001:E:4001::20:192.168.100.2009"
                                  << "unit=0 kind=tcp ip=192.168.100.200 port=4001 to=2000 addr=1 sub=-1";
    // Design settings of the connection window.
    QTest::newRow("file name") << "archive.qx7" << "unit=0 kind=serial port=1 baud=3 to=1500 addr=0 sub=-1";
    // Fields that are missing at the end count as not given, so rate index 3 and 1500 ms stay as
    // the window had them.
    QTest::newRow("line that ends early") << "-l:000000A1:C:7" << "unit=0 kind=serial port=7 baud=3 to=1500 addr=a1 sub=-1";
    // Bad fields leave the window's values; the good ones still count.
    QTest::newRow("model beyond the list: none") << "-l:t99/00012345:C:3:96:15"
                                                 << "unit=-1 kind=serial port=3 baud=3 to=1500 addr=12345 sub=-1";
    // 99999999 hundreds of milliseconds would be 9999999900, more than a 32-bit integer holds. The
    // value is refused and 1500 stays.
    QTest::newRow("time-out too large") << "-l:00000001:C:1:96:99999999"
                                        << "unit=0 kind=serial port=1 baud=3 to=1500 addr=1 sub=-1";
    // Fields are judged one by one: the rate is refused and index 3 stays, but the time-out of 20
    // after it still becomes 2000.
    QTest::newRow("rate too large") << "-l:00000001:C:1:99999999:20"
                                    << "unit=0 kind=serial port=1 baud=3 to=2000 addr=1 sub=-1";
    // 70000 is above 65535, the highest TCP port, so the window's 10001 stays while the address
    // and the time-out are taken.
    QTest::newRow("TCP port out of range") << "-l:00000001:E:70000::20:10.1.1.1"
                                           << "unit=0 kind=tcp ip=10.1.1.1 port=10001 to=2000 addr=1 sub=-1";
}

void TestConsoleWindows::commandLineStart()
{
    QFETCH(QString, line);
    QFETCH(QString, stored);

    // The file says two items and extended off, so the test can tell both results apart: extended
    // must be switched on by the command line, and the count of 2 must survive although the list
    // in memory has one item.
    Console c(QByteArray("[Users]\r\nCount=2\r\nExtended=0\r\n"));
    StartForm->SetArguments({line});
    // Parsing is called on its own, without Timer2Timer(), so no connection is tried and the
    // stored item can be examined.
    StartForm->ParseCommandLine();
    QVERIFY(StartForm->CmdLineMode());
    QVERIFY(StartForm->Extended());
    QVERIFY(!ConnectForm->cbModelExt->isHidden());
    QCOMPARE(UserForm->Count(), 1);
    QCOMPARE(UserForm->Current(), 0);
    QCOMPARE(describe(UserForm->Items().first()), stored);

    // A command-line start writes the settings (extended on) but not the list.
    c.close();
    const TIniFile file(c.iniPath());
    QVERIFY(file.ReadBool("Users", "Extended", false));
    QCOMPARE(file.ReadInteger("Users", "Count", -1), 2);
}

// The start sequence with the program's own timers. However the one-second timer
// and the progress bar's timer fall (here the bar is full at once, so its timer
// comes first), the list is loaded before the start window goes.
void TestConsoleWindows::startSequenceRunsBeforeTheWindowHides()
{
    // Console is not used here because it stops Timer2, and this test is about that very timer.
    // The folder and the file are therefore set up by hand.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Korvex.INI"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Users]\r\nCount=0\r\n");
    }
    KorvexIni::SetFileName(ini);
    Korvex::CreateForms();
    // Frees the forms also when a failed check returns early. Locals are destroyed in reverse
    // order: first the event filter below, then the forms, and last the folder, which the forms
    // still need for writing.
    const auto freeForms = qScopeGuard([] { Korvex::FreeForms(); });
    // Whatever hides the start window, the device list is loaded by then.
    struct HideWatch : QObject
    {
        int hides = 0;
        bool beforeLoad = false;
        // Returning false lets the event go on to the window, so watching does not change what
        // happens. The beforeLoad flag is sticky: a single hide before the list was loaded keeps
        // it true whatever follows.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide) {
                ++hides;
                beforeLoad = beforeLoad || UserForm->NotLoaded();
            }
            return false;
        }
    } watch;
    StartForm->installEventFilter(&watch);
    StartForm->SetArguments({});
    QVERIFY(StartForm->isVisible());
    QVERIFY(StartForm->Timer2->isActive());
    // The progress bar runs out first, however late a busy machine fires the timers:
    // the start sequence is held back until the bar's timer has stopped.
    StartForm->Timer2->stop();
    // With the bar already full, the next tick of HideTimer finds nothing left to count and the
    // timer stops.
    StartForm->ProgressBar1->setValue(StartForm->ProgressBar1->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(!StartForm->HideTimer->isActive(), qxt::scaled(10000));
    QVERIFY(StartForm->isVisible());   // the progress timer has run out; the window waits
    QCOMPARE(watch.hides, 0);
    // Only now may the start sequence run. It loads the list, and as the list is empty, the device
    // list appears in place of the start window.
    StartForm->Timer2->start();
    QTRY_VERIFY_WITH_TIMEOUT(UserForm->isVisible(), qxt::scaled(10000));   // an empty list: the device list
    QVERIFY(!UserForm->NotLoaded());
    QVERIFY(!StartForm->isVisible());
    QVERIFY(!StartForm->Timer2->isActive());
    // Exactly one hide: neither the progress timer nor the start sequence may hide the window a
    // second time.
    QCOMPARE(watch.hides, 1);
    QVERIFY(!watch.beforeLoad);
    StartForm->removeEventFilter(&watch);
}

void TestConsoleWindows::commandLineFailedConnectEnds()
{
    Console c;
    // Port 1 of the loopback address: nothing listens there.
    StartForm->SetArguments({QStringLiteral("-l:00012345:E:1::15:127.0.0.1")});
    {
        // The responder must exist before the call, because the message box is modal and
        // Timer2Timer() returns only after it is answered. pending() counts the expected boxes
        // that have not come yet, and failures() holds what went wrong with those that did.
        dlg::Responder r;
        r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
        StartForm->Timer2Timer();
        QCOMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }
    // The program's end is requested through a timer, not carried out on the spot, so the test can
    // still look at the forms. Until then the start window is disabled and the device list stays
    // out of sight.
    QVERIFY(StartForm->ExitTimer->isActive());
    QVERIFY(!StartForm->isEnabled());
    QVERIFY(!UserForm->isVisible());
}

void TestConsoleWindows::commandLineRateNotInList()
{
    Console c;
    // The starting rate is deliberately not the default one. The line's 13 would mean 1300 baud,
    // which the list lacks, and only with 19200 preset can keeping the old choice be told from
    // falling back to 9600. The fields around the bad one must still be taken.
    ConnectForm->cbBaud->setCurrentIndex(5);   // 19200
    StartForm->SetArguments({QStringLiteral("-l:00012345:C:3:13:15")});
    StartForm->ParseCommandLine();
    QCOMPARE(ConnectForm->cbBaud->currentText(), QStringLiteral("19200"));
    QCOMPARE(ConnectForm->TimeOutEdt->value(), 1500);
    QCOMPARE(ConnectForm->ComPort_Number->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ConnectForm->NetAddrValue(), 0x12345);
}

void TestConsoleWindows::startWithoutParameters()
{
    Console c(QByteArray("[Users]\r\nCount=0\r\nExtended=1\r\n"));
    // No box is expected here; the responder is present only to record one if it should appear.
    dlg::Responder r;
    StartForm->Timer2Timer();
    QVERIFY(r.shown().isEmpty());
    QVERIFY(!StartForm->CmdLineMode());
    QVERIFY(StartForm->Extended());
    QVERIFY(!StartForm->isVisible());
    QVERIFY(UserForm->isVisible());   // an empty list: the device list is shown
    QVERIFY(!UserForm->btnConnect->isEnabled());
    QVERIFY(!ConnectForm->Connected());

    // Closing the list with no device window on screen ends the program.
    StartForm->ExitTimer->stop();
    UserForm->btnExitClick();
    QVERIFY(StartForm->ExitTimer->isActive());
}

void TestConsoleWindows::aboutText()
{
    Console c;
    StartForm->SetExtended(false);
    const QStringList plain = StartForm->AboutText().split(QStringLiteral("\r\n"));
    QCOMPARE(plain.size(), 6);   // five lines, each ended by CR LF
    QCOMPARE(plain[1], QStringLiteral("          Поддерживаются следующие типы приборов:"));
    // The last letter is written as an escape because the Cyrillic letter looks just like the
    // Latin M, and a mix-up would be invisible in the source. The 27 blanks belong to the short
    // list only: in the extended text the line starts with the names.
    QCOMPARE(plain[2], QString(27, ' ') + QStringLiteral(u"QX7,DR7,QX7\u041C"));
    QCOMPARE(plain[3], QStringLiteral("                  Версия 2.16 от 01.08.2016     "));
    StartForm->SetExtended(true);
    const QStringList ext = StartForm->AboutText().split(QStringLiteral("\r\n"));
    QVERIFY(ext[2].startsWith(QStringLiteral(u"QX7,DR7,QX7\u041C,ТСРВ-22,23,31,33,34,ВИСТ-Т(")));
    QVERIFY(ext[2].endsWith(QStringLiteral("),ВКТ7")));

    dlg::Responder r;
    // A part of the text is enough for expect(), so the whole About text need not be repeated.
    r.expect(QStringLiteral("Поддерживаются"), dlg::mrOk);
    StartForm->ShowAbout();
    QCOMPARE(r.pending(), 0);
    QCOMPARE(r.shown().first().caption, QStringLiteral("Information"));
}

// ---- device list

void TestConsoleWindows::deviceListCells()
{
    Console c(kFourItems);
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 4);
    // The grid has one row more than the list has items; that last row is empty and stands for no
    // device.
    QCOMPARE(UserForm->GridView1->rowCount(), 5);
    auto cell = [](int col, int row) { return UserForm->GridView1GetCellText(col, row); };
    QCOMPARE(cell(0, 0), QStringLiteral("1"));
    QCOMPARE(cell(1, 0), QStringLiteral("QX-7-1"));
    QCOMPARE(cell(2, 0), QStringLiteral("00000100"));
    // Baud=37 is 0x25: the low half, 5, picks 19200 and the high half, 2, picks odd parity. Below,
    // 0xB3 gives 3 for 9600 and 11 for the parity, which the list does not have, so a question
    // mark is shown.
    QCOMPARE(cell(3, 0), QStringLiteral("COM3 (19200,odd)"));
    QCOMPARE(cell(5, 0), QStringLiteral("Котельная №1"));
    QCOMPARE(cell(1, 1), QStringLiteral("QX-7M"));
    // Addresses are shown as eight hex digits, so -1 becomes FFFFFFFF. A sub-address of -1 adds
    // nothing, while 0 is a real one and is appended after a slash.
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

    // Green marks the current item, which is item 0 by the file. Grey marks the row in focus and
    // white the others, so the focus is moved to row 2 to see the three colours side by side.
    QCOMPARE(UserForm->GridView1GetCellColors(0), QColor(0x80, 0xFF, 0x80));
    focusRow(2);
    QCOMPARE(UserForm->GridView1GetCellColors(2), QColor(0xC0, 0xC0, 0xC0));
    QCOMPARE(UserForm->GridView1GetCellColors(1), QColor(Qt::white));
}

void TestConsoleWindows::deviceListSurvivesWriteAndRead()
{
    // The values are chosen to strain the ini format: quotes, a number sign, a semicolon and an
    // equals sign inside comments, an address of -1, an address using the upper bytes, an empty
    // comment, and below a negative model and a negative hardware ID.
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
    // Adds the comment, modem and telnum to what describe() covers, so a field lost on the way
    // cannot go unnoticed.
    auto same = [](const TUserItem &a, const TUserItem &b) {
        QCOMPARE(describe(a), describe(b));
        QCOMPARE(a.Comments, b.Comments);
        QCOMPARE(a.modem, b.modem);
        QCOMPARE(a.telnum, b.telnum);
    };

    // The count is put in the file beforehand because UserItem::Write() is called here for single
    // items, and LoadList() further down needs to know how many there are.
    Console c(QByteArray("[Users]\r\nCount=3\r\nCurrent=1\r\n"));
    {
        TIniFile ini(c.iniPath());
        for (int i = 0; i < 3; ++i)
            QVERIFY(UserItem::Write(ini, i, items[i]));
    }
    const QString text = c.fileText();
    // Addresses are stored as signed decimal numbers: 0x100 as 256, and the address shown as
    // FFFFFFFF as -1.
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
    // Closing writes the loaded list and the new forms start without it, so what is compared
    // afterwards has passed through the file and not through memory.
    c.reopen();
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 3);
    QCOMPARE(UserForm->Current(), 1);
    for (int i = 0; i < 3; ++i)
        same(UserForm->Items()[i], items[i]);
}

void TestConsoleWindows::currentOutOfRange()
{
    // A copy is changed, so the shared constant stays as it is for the other tests. The section
    // User_3 remains in the file although the count no longer reaches it.
    QByteArray ini = kFourItems;
    ini.replace("Count=4\r\nCurrent=0", "Count=3\r\nCurrent=5");
    Console c(ini);
    UserForm->LoadList();
    QCOMPARE(UserForm->Count(), 3);
    // The bad index is kept as read, not pulled into the range, and is written back unchanged at
    // the end. It simply selects no device: connecting is disabled and no row is green.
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

void TestConsoleWindows::deleteItems()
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
    // The gap is filled by the last item instead of moving the rest up: items 0, 1, 2, 3 become 0,
    // 3, 2. The order of the list is therefore not kept, and the current index 1 now means the
    // item that was moved in.
    QCOMPARE(describe(UserForm->Items()[1]), describe(before[3]));
    QCOMPARE(UserForm->Items()[1].Comments, QStringLiteral("ЦТП"));
    QCOMPARE(UserForm->Current(), 1);

    clickRow(2);               // the last item: the list only gets shorter
    QTest::mouseClick(UserForm->btnSub, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 2);
    // After the second deletion the items 0 and 3 of the original list remain, in that order.
    QCOMPARE(describe(UserForm->Items()[0]), describe(before[0]));
    QCOMPARE(describe(UserForm->Items()[1]), describe(before[3]));

    clickRow(2);               // the empty row: nothing to delete
    QTest::mouseClick(UserForm->btnSub, Qt::LeftButton);
    QCOMPARE(UserForm->Count(), 2);
}

void TestConsoleWindows::addCancelled()
{
    Console c(kFourItems);
    UserForm->LoadList();
    const QList<TUserItem> before = UserForm->Items();
    // The action is armed before the click on the add button, since that click does not return
    // until the window is closed. The address is changed first, so that an edit leaking into the
    // list would show in the comparison.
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
void TestConsoleWindows::addAfterCancelledAddStartsFromTheDefaults()
{
    Console c(kFourItems);
    UserForm->LoadList();
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    QTabBar *pages = ConnectForm->PageControl1->tabBar();
    // These are the values the cancelled window has to bring back, so they are taken before it is
    // opened.
    const TConnectionSettings shown = ConnectForm->ConnectionSettings();   // item 0's
    QCOMPARE(shown.netAddr, 0x100);
    whenConnectFormModal([pages] {
        QCOMPARE(ConnectForm->PageControl1->currentIndex(), 0);
        // The address is typed key by key and the page and the link kind are chosen with the
        // mouse, so the change goes through the same signals as a user's. The digit in the radio
        // button's name is the number of the link kind, 1 for TCP.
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
    // Cancelling restores the address and the link kind of the device shown before.
    QCOMPARE(ConnectForm->NetAddrValue(), shown.netAddr);
    QCOMPARE(ConnectForm->ConnectionKind(), shown.kind);

    // The action fills these two by reference. That works because the click below returns only
    // after the action has run, while both are still in scope.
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
    // A freshly constructed settings object serves as the yardstick for what an untouched window
    // must show.
    const TConnectionSettings defaults;
    QCOMPARE(opened.netAddr, defaults.netAddr);
    QCOMPARE(opened.kind, defaults.kind);
    QCOMPARE(opened.comPort, QStringLiteral("COM1"));
    QCOMPARE(opened.timeout, defaults.timeout);
    QCOMPARE(opened.comment, QString());
    QCOMPARE(UserForm->Count(), 5);
    // The address is 0, the default, and not the 12345678 typed before the cancel. The fallback -1
    // in the next check tells a stored 0 from a missing key.
    QCOMPARE(describe(UserForm->Items()[4]), QStringLiteral("unit=0 kind=tcp ip=127.0.0.1 port=1 to=1500 addr=0 sub=-1"));
    QCOMPARE(TIniFile(c.iniPath()).ReadInteger("User_4", "NetAddr", -1), 0);
}

void TestConsoleWindows::addSavedConnectsTheNewItem()
{
    Console c(kFourItems);
    UserForm->LoadList();
    // The focus is on the first row on purpose: the new item must still go to the end of the list.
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
    // The new item becomes the current one even though its connection failed; saving does not
    // depend on the link opening.
    QCOMPARE(UserForm->Current(), 4);
    QCOMPARE(UserForm->Items()[4].NetAddr, 0x777);
    QCOMPARE(UserForm->Items()[4].Comments, QStringLiteral("Новый узел"));
    const TIniFile file(c.iniPath());   // the save button wrote the list
    QCOMPARE(file.ReadInteger("Users", "Count", -1), 5);
    QCOMPARE(file.ReadString("User_4", "Comments", QString()), QStringLiteral("Новый узел"));
}

void TestConsoleWindows::storeItemKeepsItemOnBadField()
{
    Console c(kFourItems);
    UserForm->LoadList();
    // Item 2 is the broker item, the kind that uses the hardware ID, so a bad text in that field
    // matters when it is stored.
    UserForm->SelectItem(2);
    const TUserItem before = UserForm->Items()[2];
    // Address and comment are valid edits beside the bad ID. None of them may reach the item when
    // one field is refused: storing is all or nothing.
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

    // Only the bad field is mended; the address and the comment are still in the window from
    // before and are stored now.
    ConnectForm->NODX_ID->setText(QStringLiteral("4321"));
    QVERIFY(UserForm->StoreItem());
    QCOMPARE(UserForm->Items()[2].NetAddr, 0x4321);
    QCOMPARE(UserForm->Items()[2].Hardware_ID, 4321);
    QCOMPARE(UserForm->Items()[2].Comments, QStringLiteral("новый комментарий"));
}

// "Сохранить" with a field the item cannot take: the error is shown, the window
// stays with what was typed, nothing is written or connected; once the field is
// mended the same button saves.
void TestConsoleWindows::saveAfterRefusedFieldStaysInWindow()
{
    Console c(kFourItems);
    UserForm->LoadList();
    dlg::Responder r;
    // The boxes are expected in this order: first the refused number, then the failed connection
    // of the second, successful save. A pending count of 1 inside the action shows that only the
    // first has come so far.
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
        // The forms are still alive here, so this looks at what the save button itself has
        // written: nothing for the new item while a field is bad.
        QVERIFY(!c.fileText().contains(QStringLiteral("User_4")));

        // The window stayed open, so the second press happens within the same modal run. It saves
        // and closes the window, which lets btnAddClick() below return.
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
void TestConsoleWindows::openingFailureNamesItsCause_data()
{
    // The first column is the number of the link kind and also the digit in the name of the radio
    // button that selects it.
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

void TestConsoleWindows::openingFailureNamesItsCause()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(QString, box);
    QFETCH(QString, cause);
    Console c(QByteArray("[Users]\r\nCount=1\r\nCurrent=0\r\n[User_0]\r\ntypeOfUnit=3\r\nNetAddr=1\r\nPort=3\r\n"));
    if (kind == 0) {
        // There are three cases for a serial device: the word dir stands for the test's folder, a
        // text starting with a slash is used as a full path, and any other name is a file in the
        // test's folder. The name no-such-tty is never created, so that port cannot be found.
        const QString path = device == QLatin1String("dir") ? c.dir.path()
                             : device.startsWith(QLatin1Char('/')) ? device
                                                                   : c.dir.filePath(device);
        // The [Ports] section maps a COM name to a device path. The entry must be written before
        // the port is opened further down.
        QVERIFY(TIniFile(c.iniPath()).WriteString(QStringLiteral("Ports"), port, path));
    } else {
        // Listening without a port number makes the system pick a free one. The server closes at
        // the end of the block, so the number stays known but a connection to it is refused.
        QTcpServer s;
        QVERIFY(s.listen(QHostAddress::LocalHost));
        port = QString::number(s.serverPort());   // free again once s has gone
        box = box.arg(port);
    }
    UserForm->LoadList();
    UserForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    // The terminal is opened first because its status line is where the cause of the failure is
    // read.
    QTest::mouseClick(UserForm->btnShowTerm, Qt::LeftButton);
    QVERIFY(TermForm->isVisible());
    clickRow(0);
    // Editing opens the connection window without blocking, so the test goes on directly and needs
    // no timer as adding does.
    QTest::mouseClick(UserForm->btnEdit, Qt::LeftButton);
    TConnectForm *f = ConnectForm;
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QTabBar *pages = f->PageControl1->tabBar();
    QTest::mouseClick(pages, Qt::LeftButton, {}, pages->tabRect(1).center());
    QTest::mouseClick(f->findChild<QRadioButton *>(QStringLiteral("rbTypeOfConnection%1").arg(kind)), Qt::LeftButton);
    QCOMPARE(int(f->ConnectionKind()), kind);
    // Select all, then type: the new text replaces the old one instead of being added to it, as a
    // user would do it.
    const auto typeInto = [](QWidget *w, const QString &text) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w, text);
    };
    switch (kind) {
    // The COM list can be edited, so the keys go to its inner line edit. This lets a name be typed
    // that the list may not offer.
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
    // The box names only the port or address; the reason stands in panel 1 of the terminal.
    QCOMPARE(TermForm->PanelText(1), cause);
    QVERIFY(!f->Connected());
    QVERIFY(UserForm->isVisible());
}

// The poll thread holds one pause while the link is closed and none while it is
// open, whatever path led there: adding and saving an item, connecting again,
// closing twice, the terminal's switches.
void TestConsoleWindows::pollPausesStayBalanced()
{
    QTcpServer device;   // accepts the connection; nothing more is needed here
    QVERIFY(device.listen(QHostAddress::LocalHost));
    Console c(kFourItems);
    UserForm->LoadList();
    TConnectLink *link = ConnectForm->Link();
    // The link is closed at this point, and its one pause is the base that the later numbers are
    // compared with.
    QCOMPARE(link->PollSuspendCount(), 1);

    dlg::Responder r;
    // This box follows a successful connection: the link opens, then no device window is found for
    // model index 8. The link nevertheless stays connected, as checked below.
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
    // Two switches were clicked but the count is 1, not 2: with auto-poll already off, the second
    // one adds no pause of its own. Switching both back removes just that one.
    QCOMPARE(link->PollSuspendCount(), 1);
    TermForm->AutoRequestChk->click();
    TermForm->ScreenMonitorChk->click();
    QCOMPARE(link->PollSuspendCount(), 0);

    ConnectForm->btnDisconnectClick();
    ConnectForm->btnDisconnectClick();
    // Two disconnects must not add up. With a count of 2, the next opening would take back one
    // pause and the polling would stay stopped.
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

void TestConsoleWindows::selectingDoesNotChangeItems()
{
    Console c(kFourItems);
    UserForm->LoadList();
    // In extended mode the long model list is the one in use, and model 25 is looked up in it at
    // the end.
    StartForm->SetExtended(true);
    const QList<TUserItem> before = UserForm->Items();
    ConnectForm->show();
    // The order passes through the three link kinds and through item 3, whose model 50 is not in
    // the list. It ends on item 2, so the window can be checked against known values. Filling the
    // window must not be taken for an edit and stored in the items.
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

void TestConsoleWindows::siblingProgramGetsOneArgument()
{
    Console c(kFourItems);
    // A folder name with a blank and a quote: a shell string would split it.
    const QString dir = c.dir.filePath(QStringLiteral("sib 'dir"));
    QVERIFY(QDir().mkpath(dir));
    const QString out = c.dir.filePath(QStringLiteral("args.txt"));
    // The script writes the number of its arguments and then one argument per line. A command line
    // split at a blank would show up as a number other than 1.
    writeScript(dir + QStringLiteral("/zupal"), "printf '%s\\n' \"$#\" \"$@\" > \"$SIBLING_OUT\"\n");
    qputenv("SIBLING_OUT", out.toLocal8Bit());
    // The folder is set on the class and not on the window, so it would outlive this Console. It
    // is put back to empty at the end of the test.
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
    // The output is read straight after the click, which works only because the click returns
    // after the program has finished.
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLocal8Bit(result.readAll()), QStringLiteral("1\n-l:00000100:C:3:192:0\n"));

    UserForm->btnLintraClick();   // missing program: nothing starts, nothing is asked
    TUserForm::SetProgramDir(QString());
}

void TestConsoleWindows::siblingNotStartedOnBadRate()
{
    QByteArray ini = kFourItems;
    ini.replace("DK_Port=3\r\nBaud=2", "DK_Port=3\r\nBaud=9");   // no NODX rate of that index
    Console c(ini);
    const QString dir = c.dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(dir));
    const QString marker = c.dir.filePath(QStringLiteral("started"));
    // The script leaves a marker file, so whether the program was started can be seen without any
    // output.
    writeScript(dir + QStringLiteral("/Lintra"), QStringLiteral("touch '%1'\n").arg(marker).toLocal8Bit());
    TUserForm::SetProgramDir(dir);

    UserForm->LoadList();
    UserForm->show();
    QVERIFY(!UserForm->btnLintra->isHidden());
    // Item 2 now has rate index 9. No text belongs to it, so the number conversion meets an empty
    // string, reports it, and the start is given up before the program is run.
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

void TestConsoleWindows::siblingArgsOfListItems()
{
    Console c(kFourItems);
    UserForm->LoadList();
    // This is the layout ParseCommandLine() reads, one line for each link kind. Rates are in
    // hundreds, so 19200 becomes 192. The broker's port 10002 is written as s, while 4001 is
    // spelled out. The model is not passed on.
    const QStringList expected = {QStringLiteral("-l:00000100:C:3:192:0"),
                                  QStringLiteral("-l:FFFFFFFF:E:4001::0:10.0.0.9"),
                                  QStringLiteral("-l:00000012:B:s:96:0:10.0.0.5:1234:3")};
    for (int i = 0; i < expected.size(); ++i) {
        UserForm->SelectItem(i);
        QCOMPARE(UserForm->BuildSiblingArgs(), expected[i]);
    }
}

// ---- terminal

void TestConsoleWindows::terminalHexToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("blank and underscore") << "01 03_0A" << QByteArray::fromHex("01030A");
    // A digit followed by a separator makes a byte by itself, but a single digit at the very end
    // is dropped: 1 and 2 give 01 02 and the 3 is lost. In the next row the final A goes the same
    // way.
    QTest::newRow("single digits") << "1 2 3" << QByteArray::fromHex("0102");
    QTest::newRow("run of digits") << "0103A" << QByteArray::fromHex("0103");
    // Reading ends at the first bad pair, keeping the bytes before it; the valid 02 behind it is
    // not looked at.
    QTest::newRow("bad pair stops") << "01 ZZ 02" << QByteArray::fromHex("01");
    // General number conversions accept a leading plus sign, so this row makes sure that +F is not
    // read as 0F.
    QTest::newRow("sign is no digit") << "01 +F 02" << QByteArray::fromHex("01");
    QTest::newRow("lower case") << "ff_a0" << QByteArray::fromHex("FFA0");
    QTest::newRow("repeated separators") << "  01__02  " << QByteArray::fromHex("0102");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestConsoleWindows::terminalHexToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TTermForm::HexToBytes(text), bytes);
}

void TestConsoleWindows::terminalLogLines()
{
    const QTime t(12, 0, 1, 7);
    const QByteArray req = QByteArray::fromHex("0102A0FF");
    // The three switches are time, milliseconds and hex, in that order. Milliseconds are padded to
    // three digits, so 7 becomes .007. They count only together with the time: the last call below
    // has them on but the time off, and neither is printed.
    QCOMPARE(TTermForm::LogLine("<< ", req, t, true, true, true), QStringLiteral("<< 12:00:01.007  0102A0FF"));
    QCOMPARE(TTermForm::LogLine(">> ", req, QTime(9, 5, 3, 120), true, true, true),
             QStringLiteral(">> 09:05:03.120  0102A0FF"));
    QCOMPARE(TTermForm::LogLine("<< ", req, t, true, false, true), QStringLiteral("<< 12:00:01  0102A0FF"));
    QCOMPARE(TTermForm::LogLine("<< ", common::toCp1251(QStringLiteral("ATD123 Тест")), t, false, true, false),
             QStringLiteral("<<   ATD123 Тест"));

    Console c;
    TermForm->LogReceived(QByteArray());   // an empty answer adds no line
    QCOMPARE(TermForm->LogLines(), QStringList());
    TermForm->LogSent(req);
    TermForm->LogReceived(QByteArray::fromHex("AA"));
    const QStringList lines = TermForm->LogLines();
    QCOMPARE(lines.size(), 2);
    // The time in the middle comes from the clock, so only the direction mark and the data are
    // compared.
    QVERIFY(lines[0].startsWith(QStringLiteral("<< ")) && lines[0].endsWith(QStringLiteral("  0102A0FF")));
    QVERIFY(lines[1].startsWith(QStringLiteral(">> ")) && lines[1].endsWith(QStringLiteral("  AA")));
    QCOMPARE(ConnectForm->Link()->StatusText(), QStringLiteral("Получено 1 байт"));
    QCOMPARE(TermForm->PanelText(1), QStringLiteral("Получено 1 байт"));
    QCOMPARE(TermForm->PanelText(4), ConnectForm->Link()->QualityText());
    QVERIFY(TermForm->PanelText(4).startsWith(QStringLiteral("0/0 Качество ")));
    TermForm->show();   // the window shows the lines as logged
    QCOMPARE(TermForm->InBuff->toPlainText(), lines.join(QLatin1Char('\n')));
}

void TestConsoleWindows::terminalLogLimit_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden") << false;
    QTest::newRow("shown") << true;
}

void TestConsoleWindows::terminalLogLimit()
{
    QFETCH(bool, shown);
    Console c;
    if (shown)
        TermForm->show();
    // the log as kept, and, in the shown window, as the memo has it
    const auto lines = [shown] {
        // Returns the number of lines, or -1 if the shown window differs from the kept log. One
        // comparison thus checks both the count and the contents.
        const QStringList kept = TermForm->LogLines();
        if (shown && TermForm->InBuff->toPlainText() != kept.join(QLatin1Char('\n')))
            return -1;
        return int(kept.size());
    };
    TermForm->MaxStrEdt->setValue(100);
    for (int i = 0; i < 100; ++i)
        TermForm->LogSent(QByteArray(1, char(i)));
    QCOMPARE(lines(), 100);
    // The log is not trimmed line by line but by a block of 100 once the limit is passed. With 101
    // lines only the newest remains, the byte 100, which is 64 in hex.
    TermForm->LogSent(QByteArray(1, char(100)));   // the 101st line: the oldest 100 go
    QCOMPARE(lines(), 1);
    QVERIFY(TermForm->LogLines().constFirst().endsWith(QStringLiteral("  64")));

    TermForm->ScrollChk->setChecked(false);   // without scrolling the lines still come in
    TermForm->LogSent(QByteArray(1, char(0x65)));
    QCOMPARE(lines(), 2);
}

// A hidden terminal keeps its log without a text document: the lines logged while it
// is hidden are in its memo once it is shown, at their end, limit kept; hidden again,
// the memo lets its text go and gets it back on the next show.
void TestConsoleWindows::terminalHiddenLog()
{
    Console c;
    TermForm->MaxStrEdt->setValue(1000);
    for (int i = 0; i < 1050; ++i)
        TermForm->LogSent(QByteArray::number(i));
    QVERIFY(TermForm->InBuff->document()->isEmpty());
    QCOMPARE(TermForm->LogLines().size(), 950);   // at the 1001st line the oldest 100 went

    TermForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(TermForm));
    QStringList lines = TermForm->InBuff->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 950);
    // The numbers were logged as text and the log prints bytes in hex, so 100 appears as 313030.
    QVERIFY(lines.constFirst().endsWith(QStringLiteral("  ") + QString::fromLatin1(QByteArray("100").toHex().toUpper())));
    QVERIFY(lines.constLast().endsWith(QStringLiteral("  ") + QString::fromLatin1(QByteArray("1049").toHex().toUpper())));
    QScrollBar *bar = TermForm->InBuff->verticalScrollBar();
    // Without this check the next one would prove nothing: in a memo that needs no scrolling both
    // values are 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());   // "Скроллинг": the newest lines in sight

    TermForm->hide();
    QVERIFY(TermForm->InBuff->document()->isEmpty());
    // This line arrives while the memo is empty, so it can only reach the window from the kept log
    // on the next show. That makes 951 lines.
    TermForm->LogSent(QByteArray("end"));
    TermForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(TermForm));
    lines = TermForm->InBuff->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines, TermForm->LogLines());
    QCOMPARE(lines.size(), 951);
    QVERIFY(lines.constLast().endsWith(QString::fromLatin1(QByteArray("end").toHex().toUpper())));
}

void TestConsoleWindows::terminalStateAndAutoPoll()
{
    Console c;
    QCOMPARE(TermForm->windowTitle(), QStringLiteral("Терминал"));
    TermForm->cbHex->setChecked(false);
    TermForm->MaxStrEdt->setValue(300);
    // Both values were changed away from their defaults beforehand, so finding them in the new
    // forms shows that they went through the file.
    c.reopen();
    QVERIFY(!TermForm->cbHex->isChecked());
    QCOMPARE(TermForm->MaxStrEdt->value(), 300);
    QVERIFY(c.fileText().contains(QStringLiteral("[TERM]")));

    // The thread is fetched only after the reopen, because the earlier link was freed along with
    // its forms.
    TTimerWorkThread *th = ConnectForm->Link()->FWorkThread;
    const int pauses = th->SuspendCount();
    TermForm->AutoRequestChk->click();
    // The closed link already holds a pause, and switching auto-poll off adds one more; the two
    // are counted separately. Switching it on again takes back only its own.
    QCOMPARE(th->SuspendCount(), pauses + 1);
    QCOMPARE(ConnectForm->Link()->StatusText(), QStringLiteral("Автоопрос отключен!"));
    QVERIFY(TermForm->ScreenMonitorChk->isHidden());
    QVERIFY(!TermForm->SendStrBtn->isEnabled());   // the link is closed
    TermForm->AutoRequestChk->click();
    QCOMPARE(th->SuspendCount(), pauses);
    QVERIFY(!TermForm->ScreenMonitorChk->isHidden());

    ConnectForm->Link()->SetNoWaitAnswer(true);
    QCOMPARE(TermForm->windowTitle(), QStringLiteral("FNoWaitAnswer=True"));
    ConnectForm->Link()->SetNoWaitAnswer(false);
}

// Creates the QApplication that widgets need and runs the tests. The moc file is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestConsoleWindows)
#include "test_console_windows.moc"
