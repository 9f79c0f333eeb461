// The additional settings window ("Дополнительные настройки") as the program makes it:
// its values read from the settings file and kept in their ranges, written back as
// shown, its changes taking effect at once on the poll thread and the connection
// window, and Escape, which closes it as its "OK" does.
#include <QtTest>

#include "ConsoleWindowsFixture.h" // tests/console/forms

#include "common/IniFile.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/WorkThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

using cwin::Console;

class TestConsoleDopSetForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { KorvexIni::Reset(); }

    void settingsReadAndClamped_data();
    void settingsReadAndClamped();
    void settingsLiveChanges();
    void escapeClosesAsOk();
};

void TestConsoleDopSetForm::settingsReadAndClamped_data()
{
    QTest::addColumn<QByteArray>("ini");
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

void TestConsoleDopSetForm::settingsReadAndClamped()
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
    for (QCheckBox *b : {DopSetForm->CheckBox1, DopSetForm->CheckBox2, DopSetForm->chkDebug,
                         DopSetForm->RequestExtVerChk, DopSetForm->ExtChk})
        QCOMPARE(b->isChecked(), switches);
    QCOMPARE(StartForm->Extended(), switches);

    // What the window shows is what is written back.
    c.close();
    const TIniFile file(c.iniPath());
    QCOMPARE(file.ReadInteger("COMMON", "repeats", -100), values[0]);
    QCOMPARE(file.ReadInteger("COMMON", "period", -100), values[1]);
    QCOMPARE(file.ReadInteger("COMMON", "lastbyte", -100), values[2]);
    QCOMPARE(file.ReadInteger("COMMON", "priority", -100), values[3]);
    QCOMPARE(file.ReadBool("COMMON", "debug", !switches), switches);
    QCOMPARE(file.ReadBool("Users", "Extended", !switches), switches);
}

void TestConsoleDopSetForm::settingsLiveChanges()
{
    Console c;
    TTimerWorkThread *th = ConnectForm->Link()->FWorkThread;
    QVERIFY(th);
    DopSetForm->PeriodEdt->setValue(100000);
    QCOMPARE(th->FInterval.load(), 100000u);
    const int pauses = th->SuspendCount();
    DopSetForm->PriorityEdt->setValue(5);
    QCOMPARE(th->PriorityIndex(), 5);
    QCOMPARE(th->SuspendCount(), pauses);   // paused and resumed around the change

    DopSetForm->ExtChk->click();
    QVERIFY(StartForm->Extended());
    QVERIFY(!ConnectForm->cbModelExt->isHidden() && ConnectForm->cbModel->isHidden());
    DopSetForm->ExtChk->click();
    QVERIFY(!StartForm->Extended());
    QVERIFY(ConnectForm->cbModelExt->isHidden() && !ConnectForm->cbModel->isHidden());
}

// Its changes apply as they are typed and its closing writes them, so Escape ends
// nothing here: it closes the window as "OK" does, with the value typed kept.
void TestConsoleDopSetForm::escapeClosesAsOk()
{
    Console c;
    DopSetForm->show();
    DopSetForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(DopSetForm));
    DopSetForm->RepratsEdt->setFocus();
    DopSetForm->RepratsEdt->selectAll();
    QTest::keyClicks(DopSetForm->RepratsEdt, QStringLiteral("7"));
    QTest::keyClick(DopSetForm->RepratsEdt, Qt::Key_Escape);
    QVERIFY(!DopSetForm->isVisible());
    QCOMPARE(ConsoleState::Settings().repeats, 7);
    QCOMPARE(TIniFile(c.iniPath()).ReadInteger("COMMON", "repeats", -100), 7);
}

QTEST_MAIN(TestConsoleDopSetForm)
#include "test_console_dopset_form.moc"
