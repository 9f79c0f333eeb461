// The settings window with the main window: a change of the direct TCP link empties
// the number box, and the file written by "Запись" is what the next start-up reads.
#include "common/forms/Dialogs.h"
#include "service/link/Connection.h"
#include "service/link/forms/Unit6.h"
#include "service/shell/QX_7M.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace C = Connection;

namespace {

// Globals set to values no read gives, so that the start-up must read each of them.
void spoilGlobals()
{
    Unit6::AutoScan = true;
    Unit6::AutoConnect = false;
    Unit6::AutoSpeed = true;
    Unit6::DiscrMonitor = 99;
    for (QString &a : Unit6::AddrList)
        a = QStringLiteral("x");
    // The start-up test saves 120 and 5 for these two, so 1 and 9 can survive only if the second
    // main window skips them in the file.
    C::DelAnswer = 1;
    C::NReq = 9;
}

} // namespace

// The tests share one main window and one settings window, built once in initTestCase(), and one
// settings file in a temporary directory. What a test leaves in the windows or globals is
// therefore still there for the next one.
class TestShellSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void numberBoxOnLinkChange_data();
    void numberBoxOnLinkChange();
    void windowFileReadByStartUp();

private:
    QString ini() const { return m_dir.filePath(QStringLiteral("QX_7M_.INI")); }
    QTemporaryDir m_dir;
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
    // QtTest runs init() before each data row too, so no row starts with a file saved by an
    // earlier one.
    QFile::remove(ini());
    m_form->hide();
}

void TestShellSettings::numberBoxOnLinkChange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("emptied");
    // Kind 0 to 1 crosses the direct TCP link, so 12345678 must go; 0 to 2 (broker) must keep it.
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
    // Set after ReadIni(), so that the read cannot replace the row's starting link.
    C::LinkMode = common::linkKindFromInt(from);
    m_main->Adr->setEditText(QStringLiteral("12345678"));
    m_form->show();
    // The row's text must be the object name of a radio button, as findChild() returns null for an
    // unknown name.
    m_form->findChild<QRadioButton *>(to)->setChecked(true);
    m_form->Button1->click();
    QCOMPARE(m_main->Adr->currentText().isEmpty(), emptied);
    QCOMPARE(common::toInt(C::LinkMode), to == QLatin1String("TCP_") ? 1 : to == QLatin1String("BROKER_") ? 2 : 0);
}

void TestShellSettings::windowFileReadByStartUp()
{
    TForm6::ReadIni();
    // Gives 10000000 and 10000001 and eight empty entries, hence the count of 2 below.
    for (int i = 0; i < 10; ++i)
        Unit6::AddrList[i] = i < 2 ? QStringLiteral("1000000%1").arg(i) : QString();
    m_form->show();
    m_form->CheckBox2->setChecked(false);
    // Edit1 goes to DelAnswer, Edit3 to NReq and Edit2 to DiscrMonitor.
    m_form->Edit1->setText(QStringLiteral("120"));
    m_form->Edit3->setText(QStringLiteral("5"));
    m_form->Edit2->setText(QStringLiteral("7"));
    m_form->Button1->click();
    // Has to follow the click: without it the values left in the globals would pass the
    // comparisons with no file read.
    spoilGlobals();
    TForm1 start;
    start.Timer1->stop();
    QCOMPARE(Unit6::AutoSpeed, false);
    QCOMPARE(C::DelAnswer, 120);
    QCOMPARE(C::NReq, 5);
    QCOMPARE(Unit6::DiscrMonitor, 7);
    QCOMPARE(start.Adr->count(), 2);
    QCOMPARE(start.Adr->itemText(1), QStringLiteral("10000001"));
    QVERIFY(start.Adr->currentText().isEmpty());
    // start is destroyed on return, so the global must point at the long-lived window again.
    Form1 = m_main;
}

QTEST_MAIN(TestShellSettings)
#include "test_shell_settings.moc"
