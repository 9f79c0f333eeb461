// The configuration window opened from the main window: "Конфигурация" and its tool
// button, nothing while an archive window is open.
#include "common/forms/Dialogs.h"
#include "service/config/Conf_Model.h"
#include "service/config/forms/Conf.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"
#include "service/shell/QX_7M.h"

#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Issues the main window's configuration command, from the menu and from the tool button, and
// checks whether the configuration window comes up. One main window and one configuration window
// are built before the first row and serve all the rows, so each row sets the device flags and
// QX_7M::ArchBusy again before it acts. A queued callback looks at the window while the command
// may still be running, and the checks compare what it saw.
class TestShellConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commandsOpenTheWindow_data();
    void commandsOpenTheWindow();

private:
    QTemporaryDir m_dir;
    TForm1 *m_main = nullptr;
    TConfig *m_config = nullptr;
};

void TestShellConfig::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Connection::SetSettingsFile(m_dir.filePath(QStringLiteral("QX_7M_.INI")));
    m_main = new TForm1;
    m_main->Timer1->stop();
    m_config = new TConfig(m_main);
    m_main->AttachConfigWindow(m_config);   // as the main block wires it
    Config = m_config;
}

void TestShellConfig::cleanupTestCase()
{
    delete m_main;
}

void TestShellConfig::commandsOpenTheWindow_data()
{
    QTest::addColumn<bool>("toolButton");
    QTest::addColumn<bool>("archBusy");
    QTest::newRow("menu") << false << false;
    QTest::newRow("tool button") << true << false;
    QTest::newRow("menu, archive window open") << false << true;
}

void TestShellConfig::commandsOpenTheWindow()
{
    QFETCH(bool, toolButton);
    QFETCH(bool, archBusy);
    Prot_::Reset();
    Prot_::DevQX7M = true;
    QX_7M::ArchBusy = archBusy;
    bool shown = false;
    bool meterButton = false;
    bool looked = false;
    // Queued before the command is issued, so that an event loop entered by the command can run it
    // with the window up. If the command returns at once, QTRY_VERIFY below runs it instead. It
    // writes to locals by reference, so it must have fired before this function ends.
    QTimer::singleShot(0, m_config, [&] {
        looked = true;
        shown = m_config->isVisible();
        meterButton = shown && m_config->Button4->isEnabled();
        m_config->N6->trigger();
    });
    if (toolButton) {
        // click() does nothing on a disabled button, so the button is enabled by hand first.
        m_main->ToolButton5->setEnabled(true);
        m_main->ToolButton5->click();
    } else {
        m_main->N15->trigger();
    }
    QTRY_VERIFY(looked);   // with the window up, or once the command refused it
    QCOMPARE(shown, !archBusy);
    QCOMPARE(meterButton, !archBusy);
    QVERIFY(!m_config->isVisible());
    QX_7M::ArchBusy = false;
}

QTEST_MAIN(TestShellConfig)
#include "test_shell_config.moc"
