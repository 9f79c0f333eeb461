// The windows the device list opens ("Добавить", "Редактировать", the settings, the
// terminal, and the modem window of a call), each at its first opening after the
// console's start: whole on a 1280 x 1024 and on a 1024 x 768 screen. The sizes and
// places come from the X window system, a virtual X server of the test's own without
// a window manager for each screen (the offscreen platform only imitates what the
// window system reports while a window is being shown).
#include <QtTest>

#include "common/IniFile.h"
#include "console/Korvex.h"
#include "console/forms/CSDFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/TermFrm.h"
#include "console/forms/UserFrm.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignModem.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ShownWhole.h"

#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace {

// The screen size this run was given ("1280x1024").
QSize askedScreen()
{
    const QStringList wh = qEnvironmentVariable("QX_TEST_SCREEN").split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh.at(0).toInt(), wh.at(1).toInt()) : QSize();
}

// Empty when the window, once in sight, is where the window system has it and whole
// on its screen; else what is wrong.
QString notWhole(QWidget *w)
{
    if (!QTest::qWaitForWindowExposed(w, qxt::scaled(5000)))
        return w->objectName() + QStringLiteral(" did not come into sight");
    // what the window system says of the showing has come in
    QWindow *native = w->windowHandle();
    if (!QTest::qWaitFor([&] { return native->geometry() == w->geometry(); }, qxt::scaled(2000)))
        return ctk::describeFrame(w) + QStringLiteral(", the window system has %1,%2 %3x%4")
                                           .arg(native->x()).arg(native->y())
                                           .arg(native->width()).arg(native->height());
    QTest::qWait(50);
    if (!ctk::frameWhole(w))
        return ctk::describeFrame(w) + QStringLiteral(" is not whole");
    return QString();
}

} // namespace

class TestConsoleFirstOpening : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ModemEmulator> m_modem;

    // The user clicks a row of the device list.
    static void clickRow(int row)
    {
        QTableWidget *g = UserForm->GridView1;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
        QCOMPARE(g->currentRow(), row);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), askedScreen());
    }

    // The console as it starts: a list of two devices, a QX-7 on a serial port and
    // one behind the GSM modem (an emulated one on a pseudo-terminal, no meter behind
    // it), the device list in sight.
    void init()
    {
        m_modem = std::make_unique<emu::ModemEmulator>();
        const QString pty = m_modem->openPty();
        QVERIFY(!pty.isEmpty());
        QFile f(KorvexIni::FileName());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Users]\r\nCount=2\r\nCurrent=0\r\n"
                "[User_0]\r\ntypeOfUnit=0\r\nNetAddr=256\r\nSubNetAddr=-1\r\nPort=3\r\nBaud=3\r\ntimeOut=1500\r\n"
                "[User_1]\r\ntypeOfUnit=0\r\nNetAddr=257\r\nSubNetAddr=-1\r\nPort=6\r\nBaud=3\r\ntimeOut=1500\r\n"
                "modem=1\r\ntelnum=5551234\r\n"
                "[Ports]\r\nCOM6=" + QFile::encodeName(pty) + "\r\n");
        f.close();
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        UserForm->LoadList();
        UserForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(UserForm));
    }
    void cleanup()
    {
        if (StartForm)
            Korvex::FreeForms();
        m_modem.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    void wholeAtFirstOpening_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("Добавить") << QStringLiteral("add");
        QTest::newRow("Редактировать") << QStringLiteral("edit");
        QTest::newRow("Дополнительные настройки") << QStringLiteral("settings");
        QTest::newRow("Терминал") << QStringLiteral("terminal");
        QTest::newRow("Режим CSD of a call") << QStringLiteral("modem");
    }
    void wholeAtFirstOpening()
    {
        QFETCH(QString, window);
        QString problem = QStringLiteral("not opened");
        if (window == QLatin1String("add")) {
            // a modal window: looked at while it is up, then cancelled
            QTimer user;
            connect(&user, &QTimer::timeout, this, [&] {
                if (!(ConnectForm->isVisible() && QApplication::activeModalWidget() == ConnectForm))
                    return;
                user.stop();
                problem = notWhole(ConnectForm);
                QTest::mouseClick(ConnectForm->BitBtn2, Qt::LeftButton);
            });
            user.start(5);
            QTest::mouseClick(UserForm->btnAdd, Qt::LeftButton);
        } else if (window == QLatin1String("edit")) {
            clickRow(0);
            QTest::mouseClick(UserForm->btnEdit, Qt::LeftButton);
            problem = notWhole(ConnectForm);
        } else if (window == QLatin1String("settings")) {
            QTest::mouseClick(UserForm->btnShowDopSet, Qt::LeftButton);
            problem = notWhole(DopSetForm);
        } else if (window == QLatin1String("terminal")) {
            QTest::mouseClick(UserForm->btnShowTerm, Qt::LeftButton);
            problem = notWhole(TermForm);
        } else {
            // "Подключиться" on the modem's device: the dial shows the window
            clickRow(1);
            QTest::mouseClick(UserForm->btnConnect, Qt::LeftButton);
            QVERIFY(m_modem->callUp());
            problem = notWhole(CSDForm);
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

namespace {

// Runs this program's tests on a virtual X server with one screen of the size
// ("1280x1024"); the program's exit code, or -1 when the server did not start.
int runOnScreen(const QString &size, const QStringList &arguments)
{
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    // the server picks a free display and writes its number on its standard output
    server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                                          QStringLiteral("tcp")});
    QByteArray display;
    while (!display.endsWith('\n') && server.waitForReadyRead(qxt::scaled(10000)))
        display += server.readAllStandardOutput();
    if (!display.endsWith('\n')) {
        std::fprintf(stderr, "Xvfb did not start for %s: %s\n", qPrintable(size),
                     server.readAllStandardError().constData());
        return -1;
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_TEST_SCREEN"), size);
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // no session bus on this server: without the word, D-Bus would try to start one
    // through it (and its library keeps what it allocated for that)
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), arguments);
    run.waitForFinished(-1);
    server.terminate();
    server.waitForFinished(qxt::scaled(5000));
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (askedScreen().isEmpty()) {
        QCoreApplication core(argc, argv);
        const QStringList arguments = core.arguments().mid(1);
        int failed = 0;
        for (const char *size : {"1280x1024", "1024x768"})
            failed += runOnScreen(QLatin1String(size), arguments) != 0 ? 1 : 0;
        return failed;
    }
    QApplication app(argc, argv);
    TestConsoleFirstOpening test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_console_first_opening.moc"
