// The start window and the command line: a device given on the command line stored as
// the list's only item, the start sequence with the program's own timers, a failed
// connection or a rate outside the list, a start without parameters, and the "About"
// text.
#include <QtTest>

#include "ConsoleWindowsFixture.h" // tests/console/forms

#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/UserFrm.h"
#include "tests/common/TimeScale.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using cwin::Console;
using cwin::describe;

class TestConsoleStartForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { KorvexIni::Reset(); }

    void commandLineStart_data();
    void commandLineStart();
    void startSequenceRunsBeforeTheWindowHides();
    void commandLineFailedConnectEnds();
    void commandLineRateNotInList();
    void startWithoutParameters();
    void aboutText();
};

void TestConsoleStartForm::commandLineStart_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stored");

    QTest::newRow("serial") << "-l:00012345:C:3:96:15" << "unit=0 kind=serial port=3 baud=3 to=1500 addr=12345 sub=-1";
    QTest::newRow("broker")
        << "-l:t25/0001A2B3:B:s:96:15:10.0.0.5:1234:2"
        << "unit=25 kind=broker ip=10.0.0.5 port=10002 hw=1234 dk=2 baud=2 to=1500 addr=1a2b3 sub=-1";
    QTest::newRow("TCP with sub-address") << "-l:t9/00012345/2:E:s::15:127.0.0.1"
                                          << "unit=9 kind=tcp ip=127.0.0.1 port=10001 to=1500 addr=12345 sub=2";
    QTest::newRow("TCP own port") << "-l:00000001:E:4001::20:192.168.100.2009"
                                  << "unit=0 kind=tcp ip=192.168.100.200 port=4001 to=2000 addr=1 sub=-1";
    // Design settings of the connection window.
    QTest::newRow("file name") << "archive.qx7" << "unit=0 kind=serial port=1 baud=3 to=1500 addr=0 sub=-1";
    QTest::newRow("line that ends early") << "-l:000000A1:C:7" << "unit=0 kind=serial port=7 baud=3 to=1500 addr=a1 sub=-1";
    // Bad fields leave the window's values; the good ones still count.
    QTest::newRow("model beyond the list: none") << "-l:t99/00012345:C:3:96:15"
                                                 << "unit=-1 kind=serial port=3 baud=3 to=1500 addr=12345 sub=-1";
    QTest::newRow("time-out too large") << "-l:00000001:C:1:96:99999999"
                                        << "unit=0 kind=serial port=1 baud=3 to=1500 addr=1 sub=-1";
    QTest::newRow("rate too large") << "-l:00000001:C:1:99999999:20"
                                    << "unit=0 kind=serial port=1 baud=3 to=2000 addr=1 sub=-1";
    QTest::newRow("TCP port out of range") << "-l:00000001:E:70000::20:10.1.1.1"
                                           << "unit=0 kind=tcp ip=10.1.1.1 port=10001 to=2000 addr=1 sub=-1";
}

void TestConsoleStartForm::commandLineStart()
{
    QFETCH(QString, line);
    QFETCH(QString, stored);

    Console c(QByteArray("[Users]\r\nCount=2\r\nExtended=0\r\n"));
    StartForm->SetArguments({line});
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
void TestConsoleStartForm::startSequenceRunsBeforeTheWindowHides()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Korvex.INI"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Users]\r\nCount=0\r\n");
    }
    KorvexIni::SetFileName(ini);
    Korvex::CreateForms();
    const auto freeForms = qScopeGuard([] { Korvex::FreeForms(); });
    // Whatever hides the start window, the device list is loaded by then.
    struct HideWatch : QObject
    {
        int hides = 0;
        bool beforeLoad = false;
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
    StartForm->ProgressBar1->setValue(StartForm->ProgressBar1->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(!StartForm->HideTimer->isActive(), qxt::scaled(10000));
    QVERIFY(StartForm->isVisible());   // the progress timer has run out; the window waits
    QCOMPARE(watch.hides, 0);
    StartForm->Timer2->start();
    QTRY_VERIFY_WITH_TIMEOUT(UserForm->isVisible(), qxt::scaled(10000));   // an empty list: the device list
    QVERIFY(!UserForm->NotLoaded());
    QVERIFY(!StartForm->isVisible());
    QVERIFY(!StartForm->Timer2->isActive());
    QCOMPARE(watch.hides, 1);
    QVERIFY(!watch.beforeLoad);
    StartForm->removeEventFilter(&watch);
}

void TestConsoleStartForm::commandLineFailedConnectEnds()
{
    Console c;
    // Port 1 of the loopback address: nothing listens there.
    StartForm->SetArguments({QStringLiteral("-l:00012345:E:1::15:127.0.0.1")});
    {
        dlg::Responder r;
        r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:1"), dlg::mrOk);
        StartForm->Timer2Timer();
        QCOMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }
    QVERIFY(StartForm->ExitTimer->isActive());
    QVERIFY(!StartForm->isEnabled());
    QVERIFY(!UserForm->isVisible());
}

void TestConsoleStartForm::commandLineRateNotInList()
{
    Console c;
    ConnectForm->cbBaud->setCurrentIndex(5);   // 19200
    StartForm->SetArguments({QStringLiteral("-l:00012345:C:3:13:15")});
    StartForm->ParseCommandLine();
    QCOMPARE(ConnectForm->cbBaud->currentText(), QStringLiteral("19200"));
    QCOMPARE(ConnectForm->TimeOutEdt->value(), 1500);
    QCOMPARE(ConnectForm->ComPort_Number->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ConnectForm->NetAddrValue(), 0x12345);
}

void TestConsoleStartForm::startWithoutParameters()
{
    Console c(QByteArray("[Users]\r\nCount=0\r\nExtended=1\r\n"));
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

void TestConsoleStartForm::aboutText()
{
    Console c;
    StartForm->SetExtended(false);
    const QStringList plain = StartForm->AboutText().split(QStringLiteral("\r\n"));
    QCOMPARE(plain.size(), 6);   // five lines, each ended by CR LF
    QCOMPARE(plain[1], QStringLiteral("          Поддерживаются следующие типы приборов:"));
    QCOMPARE(plain[2], QString(27, ' ') + QStringLiteral(u"QX7,DR7,QX7\u041C"));
    QCOMPARE(plain[3], QStringLiteral("                  Версия 2.16 от 01.08.2016     "));
    StartForm->SetExtended(true);
    const QStringList ext = StartForm->AboutText().split(QStringLiteral("\r\n"));
    QVERIFY(ext[2].startsWith(QStringLiteral(u"QX7,DR7,QX7\u041C,ТСРВ-22,23,31,33,34,ВИСТ-Т(")));
    QVERIFY(ext[2].endsWith(QStringLiteral("),ВКТ7")));

    dlg::Responder r;
    r.expect(QStringLiteral("Поддерживаются"), dlg::mrOk);
    StartForm->ShowAbout();
    QCOMPARE(r.pending(), 0);
    QCOMPARE(r.shown().first().caption, QStringLiteral("Information"));
}

QTEST_MAIN(TestConsoleStartForm)
#include "test_console_start_form.moc"
