// Main-window commands against the emulator: clock synchronisation, baud change,
// restart, console start, user guide, about box and settings window, network address
// list, closing.
#include "ShellFixture.h"

#include "emulator/EmuArchiveGolden.h"
#include "service/link/forms/Arhiv.h"
#include "service/link/forms/MonitMeas.h"
#include "service/link/forms/Unit6.h"
#include "service/link/forms/Version.h"
#include "service/link/forms/ListPanel.h"
#include "tests/common/TimeScale.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

using namespace shelltest;
namespace C = Connection;
namespace P = Prot_;

namespace {

// Frames the emulator took with command 0x0D and the given sub-command.
QList<QByteArray> controlFrames(const QSignalSpy &spy, quint8 sub)
{
    QList<QByteArray> out;
    for (const QList<QVariant> &args : spy) {
        const QByteArray f = args.at(0).toByteArray();
        // The size is tested before the bytes are indexed. 16 bytes also cover offsets 6 to 11,
        // which callers cut out as the command's data without testing the size again.
        if (f.size() >= 16 && quint8(f[4]) == 0x0D && quint8(f[5]) == sub)
            out << f;
    }
    return out;
}

// The six data bytes of the clock command, as plain binary numbers and with the year reduced to
// two digits: 4 March 2019, 05:06:07 gives 4, 3, 19, 5, 6, 7.
QByteArray clockBytes(const QDateTime &t)
{
    const char b[6] = {char(t.date().day()), char(t.date().month()), char(t.date().year() % 100),
                       char(t.time().hour()), char(t.time().minute()), char(t.time().second())};
    // The length is given because a zero byte, such as the hour after midnight, would otherwise
    // end the array early.
    return QByteArray(b, 6);
}

// A stand-in console: records its arguments and working folder into a file.
void writeConsole(const QString &folder, const QString &marker)
{
    QFile f(folder + QStringLiteral("/Korvex"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Each start appends one line, so the number of lines is the number of starts. A line begins
    // with the argument count: "0 " means the program was called without arguments. The single
    // quotes keep a marker path with spaces in one piece.
    f.write("#!/bin/sh\necho \"$# $PWD\" >> '" + marker.toLocal8Bit() + "'\n");
    f.close();
    QVERIFY(f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser));
}

} // namespace

// Each test builds its own Fixture, which resets the shared link and settings state and names a
// settings file in a new temporary folder. The order inside a test matters: the emulator opens
// first because its port goes into the settings, and the window comes last because it reads them
// as it is made.
class TestShellCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void clockSync_data();
    void clockSync();
    void baudChange_data();
    void baudChange();
    void baudChangeMeterSilent();
    void baudChangeMeterIgnoresIt();
    void baudChangeAborted();
    void restartKeepsLinkUsable_data();
    void restartKeepsLinkUsable();
    void consoleStart();
    void consoleNotStarted_data();
    void consoleNotStarted();
    void userGuide();
    void aboutBoxAndSettings();
    void archiveWindow_data();
    void archiveWindow();
    void networkList();
    void monitoringCommand();
    void closingAsksNothing();
    void statusText();
};

// Qt Test calls this after each data row, also after one that a failed check ended before its own
// closing lines, so a changed QX_7M state does not reach the next row.
void TestShellCommands::cleanup()
{
    QX_7M::Reset();
}

void TestShellCommands::clockSync_data()
{
    linkRows();
}

// Three passes in one window: confirmed, declined, and confirmed with a silent meter. The frame
// spy lives through all of them, so its counts add up from block to block.
void TestShellCommands::clockSync()
{
    QFETCH(Link, link);
    Fixture f;
    emu::Options o;
    // A start years in the past makes the closing two-second comparison meaningful: it can hold
    // only if the meter took the computer's time.
    o.clockStart = QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7));
    auto e = f.emulator(link, o);
    f.settingsFor(link, e.get());
    auto w = f.window();
    // The clock command becomes available once a meter is identified, so the search has to succeed
    // before N21 can be triggered.
    QVERIFY(w->InitPort());
    QVERIFY(w->N21->isEnabled());
    QSignalSpy frames(e.get(), &emu::MeterEmulator::frameReceived);

    {
        dlg::Responder r;
        r.expect(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), dlg::IDYES)
            .expect(QStringLiteral("Дата/Время изменены"));
        // The program reads the clock somewhere between these two readings, and a second may turn
        // over meanwhile. With 10:59:59 before and 11:00:00 after, a frame with either time is
        // accepted.
        const QDateTime before = QDateTime::currentDateTime();
        w->N21->trigger();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().first().caption, QStringLiteral("Сообщение"));
        const QList<QByteArray> sent = controlFrames(frames, 0x13);
        QCOMPARE(sent.size(), 1);
        // Bytes 4 and 5 are the command and sub-command that controlFrames matched; the data
        // starts right behind them.
        const QByteArray data = sent.first().mid(6, 6);
        QVERIFY2(data == clockBytes(before) || data == clockBytes(after), data.toHex().constData());
        QVERIFY(qAbs(e->device().clock().secsTo(QDateTime::currentDateTime())) <= 2);
    }
    {
        // "No": nothing is sent.
        dlg::Responder r;
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDNO);
        w->N21->trigger();
        QVERIFY(r.failures().isEmpty());
        // Still the one frame of the confirmed pass above.
        QCOMPARE(controlFrames(frames, 0x13).size(), 1);
    }
    {
        // From here on the meter stays silent. The question still comes first, because the loss
        // shows only once the command has been sent.
        e->faults().dropCount = -1;
        dlg::Responder r;
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Сбой при смене Даты/Времи"));
        w->N21->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }
}

void TestShellCommands::baudChange_data()
{
    // The column "item" is the row of the baud box and the index into BaudList, and it is also the
    // value sent to the meter. Row 0 is 9600, row 1 is 19200 and row 2 is 38400.
    QTest::addColumn<Link>("link");
    QTest::addColumn<int>("item");
    QTest::newRow("serial to 38400") << Link::Serial << 2;
    // Choosing the baud already in use is no shortcut: the test expects the command frame and the
    // new identification here as well.
    QTest::newRow("serial, baud in use") << Link::Serial << 0;
    QTest::newRow("broker to 19200") << Link::Broker << 1;
}

void TestShellCommands::baudChange()
{
    QFETCH(Link, link);
    QFETCH(int, item);
    Fixture f;
    auto e = f.emulator(link);
    f.settingsFor(link, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    QSignalSpy frames(e.get(), &emu::MeterEmulator::frameReceived);
    // Emptied so that the number found in the box later must come from the identification at the
    // new baud and not from InitPort.
    w->Adr->setEditText(QString());
    const int baud = C::BaudList[item];

    dlg::Responder r;
    w->Baud->setCurrentIndex(item);
    // QComboBox emits activated only when a user picks a row. setCurrentIndex alone would change
    // the text and leave the command unstarted, so the signal is sent by hand.
    Q_EMIT w->Baud->activated(item);
    QVERIFY2(r.shown().isEmpty(), qPrintable(r.failures().join('\n')));

    const QList<QByteArray> told = controlFrames(frames, 0x11);
    QCOMPARE(told.size(), 1);
    // The first of the six data bytes holds the row and the rest are zero: row 2 is sent as 02 00
    // 00 00 00 00.
    QCOMPARE(told.first().mid(6, 6), QByteArray::fromHex("000000000000").replace(0, 1, QByteArray(1, char(item))));
    // The meter, the status text, the link's own baud and the box must all agree. A difference
    // between any two would leave the next command talking at the wrong speed or the user
    // misinformed.
    QCOMPARE(e->device().baud(), baud);
    QCOMPARE(w->PanelText(1), QStringLiteral("Прибор настроен на скорость %1 бод").arg(baud));
    QCOMPARE(C::CurrentBaud, baud);
    QCOMPARE(w->Baud->currentText(), QString::number(baud));
    QCOMPARE(w->Adr->currentText(), QStringLiteral("12345678"));
    if (link == Link::Broker)
        QCOMPARE(int(C::TxFrame[9]), item + 2);
    QVERIFY(commandsEnabled(*w));
    QVERIFY(!w->Panel1->isVisible());

    // The meter is reached at its new baud.
    r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Дата/Время изменены"));
    w->N21->trigger();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
}

void TestShellCommands::baudChangeMeterSilent()
{
    Fixture f;
    auto e = f.emulator(Link::Serial);
    f.settingsFor(Link::Serial, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    // Silenced only after InitPort, so the window starts from an identified meter and the checks
    // below show that the failure clears that state again.
    e->faults().dropCount = -1;
    dlg::Responder r;
    r.expect(QStringLiteral("Устройство не обнаружено! Повторите попытку, нажав Enter при активном поле <№>."));
    w->Baud->setCurrentIndex(1);
    Q_EMIT w->Baud->activated(1);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(w->PanelText(1), QStringLiteral("Настройка на скорость не прошла"));
    QCOMPARE(w->PanelText(0), QString());
    QVERIFY(w->Adr->currentText().isEmpty());
    QVERIFY(!w->N21->isEnabled());
    // The port is not kept after the failure, yet the commands are enabled again, so the user can
    // retry as the message says.
    QCOMPARE(C::PortHandle, qintptr(-1));
    QVERIFY(commandsEnabled(*w));
}

void TestShellCommands::baudChangeMeterIgnoresIt()
{
    // A meter that keeps its 9600 baud: the program keeps 9600, not the baud it asked for.
    Fixture f;
    auto e = f.emulator(Link::Serial);
    f.settingsFor(Link::Serial, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    // The timer fires inside the activated call below, which lets events run while it waits for
    // answers. The 200 ms must fall after the meter has taken the new baud and before the program
    // has finished trying it: earlier, the command would override the 9600 set here; later, the
    // program would already have settled on 38400.
    QTimer::singleShot(200, e.get(), [&] { e->device().setBaud(9600); });
    dlg::Responder r;
    w->Baud->setCurrentIndex(2);
    Q_EMIT w->Baud->activated(2);
    QVERIFY(r.shown().isEmpty());
    QCOMPARE(C::CurrentBaud, 9600);
    QCOMPARE(w->Baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(w->PanelText(1), QStringLiteral("Прибор настроен на скорость 9600 бод"));
}

void TestShellCommands::baudChangeAborted()
{
    // "Прервать" while the last baud is tried: back to no connection, no message.
    Fixture f;
    auto e = f.emulator(Link::Serial);
    f.settingsFor(Link::Serial, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    // Connected after InitPort, whose own identify frames would otherwise press the button too
    // early. The baud command has 0x0D in byte 4 and passes by untouched, so the abort comes when
    // the meter has already switched. With the window as context object the connection ends when
    // the window is destroyed.
    QObject::connect(e.get(), &emu::MeterEmulator::frameReceived, w.get(), [&](const QByteArray &frame) {
        if (quint8(frame[4]) == 0x00) { // the identify at the new baud
            // Silence is set before the click, so that no answer to this identify can complete the
            // change after all.
            e->faults().dropCount = -1;
            w->DisConnect->click();
        }
    });
    dlg::Responder r;
    w->Baud->setCurrentIndex(2);
    Q_EMIT w->Baud->activated(2);
    QVERIFY2(r.shown().isEmpty(), qPrintable(r.failures().join('\n')));
    // The abort undoes nothing in the meter: it stays at the baud it was told, and only the
    // program's side returns to the unconnected state.
    QCOMPARE(e->device().baud(), 38400);
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    QVERIFY(w->Adr->currentText().isEmpty() && !w->N21->isEnabled());
    QVERIFY(commandsEnabled(*w));
}

void TestShellCommands::restartKeepsLinkUsable_data()
{
    linkRows();
}

void TestShellCommands::restartKeepsLinkUsable()
{
    QFETCH(Link, link);
    Fixture f;
    emu::Options o;
    // Different from the 9600 expected after the restart, so that the change can be seen.
    o.baud = 19200;
    auto e = f.emulator(link, o);
    f.settingsFor(link, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    // On TCP the box shows 9600 although the meter is set to 19200. For that row only the meter's
    // own baud, checked below, shows the effect of the restart.
    QCOMPARE(w->Baud->currentText(), link == Link::Tcp ? QStringLiteral("9600") : QStringLiteral("19200"));
    QSignalSpy frames(e.get(), &emu::MeterEmulator::frameReceived);

    dlg::Responder r;
    r.expect(QStringLiteral("Выполнить перезагрузку вычислителя?"), dlg::IDYES);
    w->N10->trigger();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    // The second argument is the sub-command in byte 5. Here it happens to have the same value as
    // the command in byte 4.
    QCOMPARE(controlFrames(frames, 0x0D).size(), 1);
    QCOMPARE(e->device().baud(), 9600);
    QCOMPARE(w->Baud->currentText(), QStringLiteral("9600"));
    if (link == Link::Tcp)
        QVERIFY(C::SockConnected);

    // The next command reaches the restarted meter on the same link.
    r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Дата/Время изменены"));
    // No InitPort in between: the link that carried the restart has to go on working, already at
    // the 9600 the meter fell back to.
    w->N21->trigger();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));

    // "No" restarts nothing.
    r.expect(QStringLiteral("Выполнить перезагрузку"), dlg::IDNO);
    w->N10->trigger();
    // Still the first restart's frame. The clock command sent meanwhile has another sub-command
    // and is not counted.
    QCOMPARE(controlFrames(frames, 0x0D).size(), 1);
}

void TestShellCommands::consoleStart()
{
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    const QString programDir = f.dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(programDir));
    const QString marker = f.dir.filePath(QStringLiteral("started"));
    writeConsole(programDir, marker);
    QX_7M::SetProgramDir(programDir);
    auto w = f.window();

    dlg::Responder r;
    w->ToolButton6->click();
    QVERIFY2(r.shown().isEmpty(), qPrintable(r.failures().join('\n')));
    // The console is a process of its own and the click does not wait for its output. The shell
    // creates the marker before it writes to it, so existence alone could be seen too early and
    // the size is tested too. A new QFileInfo in each round avoids a remembered size.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, qxt::scaled(5000));
    QFile m(marker);
    QVERIFY(m.open(QIODevice::ReadOnly));
    QVERIFY(m.readAll().startsWith("0 ")); // no arguments
    // The link is handed over: no connection in the main window, socket closed.
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    QVERIFY(!C::SockConnected);
    QVERIFY(commandsEnabled(*w));
}

void TestShellCommands::consoleNotStarted_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("message");
    QTest::newRow("only in the current folder") << "cwd" << "Файл <Korvex> не подключён";
    QTest::newRow("not executable") << "plain" << "Файл <Korvex> не подключён";
    QTest::newRow("no meter") << "silent" << "Устройство не обнаружено!";
    // An empty message stands for a command that is ignored without a dialog.
    QTest::newRow("archive window open") << "busy" << "";
}

// Two attempts in one window: the first meets the obstacle named by the row, the second comes
// after it is removed. This shows both that the obstacle stops the start and that nothing else
// did.
void TestShellCommands::consoleNotStarted()
{
    QFETCH(QString, why);
    QFETCH(QString, message);
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get(), false);
    const QString programDir = f.dir.filePath(QStringLiteral("bin"));
    const QString other = f.dir.filePath(QStringLiteral("cwd"));
    QVERIFY(QDir().mkpath(programDir) && QDir().mkpath(other));
    const QString marker = f.dir.filePath(QStringLiteral("started"));
    if (why == QLatin1String("cwd")) {
        // A runnable console of the right name lies in the working folder only. It must not be
        // started, since the program looks in its own folder.
        writeConsole(other, marker);
    } else {
        writeConsole(programDir, marker);
        if (why == QLatin1String("plain"))
            QFile::setPermissions(programDir + QStringLiteral("/Korvex"), QFile::ReadOwner | QFile::WriteOwner);
    }
    if (why == QLatin1String("silent"))
        e->faults().dropCount = -1;
    if (why == QLatin1String("busy"))
        QX_7M::ArchBusy = true;
    QX_7M::SetProgramDir(programDir);
    // The working folder belongs to the whole process. It is put back right after the command and
    // before the checks, because a failing check leaves the function at once and would carry the
    // temporary folder into later tests.
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(other);
    auto w = f.window();

    dlg::Responder r;
    if (!message.isEmpty())
        r.expect(message);
    w->N16->trigger();
    QDir::setCurrent(oldCwd);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    // Also secures the first() below, which needs at least one recorded dialog.
    QCOMPARE(r.shown().size(), message.isEmpty() ? 0 : 1);
    if (why == QLatin1String("cwd") || why == QLatin1String("plain"))
        QCOMPARE(r.shown().first().caption, QStringLiteral("Ошибка"));

    // Once the cause is gone the command starts the console; it is the only start.
    if (why == QLatin1String("cwd"))
        writeConsole(programDir, marker);
    if (why == QLatin1String("plain"))
        QFile::setPermissions(programDir + QStringLiteral("/Korvex"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Done for every row: where the fault or the flag was not set, this changes nothing.
    e->faults().dropCount = 0;
    QX_7M::ArchBusy = false;
    w->N16->trigger();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker) && QFileInfo(marker).size() > 0, qxt::scaled(5000));
    QFile m(marker);
    QVERIFY(m.open(QIODevice::ReadOnly));
    // One line for one start. Had the first attempt run the script in spite of its message, there
    // would be two.
    QCOMPARE(m.readAll().count('\n'), 1);
}

void TestShellCommands::userGuide()
{
    Fixture f;
    // Without an emulator no port is written. The guide has to open with no meter connected.
    f.settingsFor(Link::Tcp, nullptr);
    QX_7M::SetProgramDir(f.dir.path());
    auto w = f.window();
    {
        dlg::Responder r;
        r.expect(QStringLiteral("INDEX.HTM> не найден"));
        w->N11->trigger();
        QVERIFY(r.failures().isEmpty());
        // An opened document is recorded by the responder as well, so a count of one means the
        // message stood alone.
        QCOMPARE(r.shown().size(), 1);   // nothing opened
    }
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("DOC")));
    QFile guide(f.dir.filePath(QStringLiteral("DOC/INDEX.HTM")));
    QVERIFY(guide.open(QIODevice::WriteOnly));
    // An empty file will do, as the responder records the request to open it and the content plays
    // no part here.
    guide.close();
    dlg::Responder r;
    r.expect(guide.fileName());
    w->N11->trigger();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    QCOMPARE(r.shown().size(), 1);
    QCOMPARE(r.shown().first().kind, dlg::Shown::Document);
    QCOMPARE(r.shown().first().text, guide.fileName());

    // The build puts the guide beside the program.
    QFile shipped(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/DOC/INDEX.HTM"));
    // This last part reads the build tree and not the temporary folder: the guide is expected in
    // bin/DOC, next to the folder this test program runs from.
    QVERIFY2(shipped.open(QIODevice::ReadOnly), qPrintable(shipped.fileName()));
    QVERIFY(QString::fromUtf8(shipped.readAll()).contains(QStringLiteral("Руководство пользователя"), Qt::CaseInsensitive));
}

// "О программе" and "Параметры" show the windows the main block handed in, the
// about box modeless and the settings window modally (not while an archive window
// is open); a main window without them makes none of its own.
void TestShellCommands::aboutBoxAndSettings()
{
    Fixture f;
    f.settingsFor(Link::Tcp, nullptr);
    auto w = f.window();
    w->N12->trigger();
    w->N8->trigger();
    QVERIFY(w->findChildren<TForm9 *>().isEmpty());
    QVERIFY(w->findChildren<TForm6 *>().isEmpty());
    // Both commands were triggered with no window handed in. They must neither fail nor create
    // one, as a window made here would hide a missing hand-over in the main block.
    QVERIFY(!Form9 && !Form6);

    // as the main block makes and hands them in
    Form9 = new TForm9(w.get());
    w->AttachAboutBox(Form9);
    auto *settings = new TForm6(w.get());
    w->AttachSettingsWindow(settings);

    w->N12->trigger();
    QVERIFY(Form9->isVisible());
    QVERIFY(!Form9->isModal());
    QCOMPARE(Form9->windowTitle(), QStringLiteral("О программе"));
    QCOMPARE(Form9->Label5->text(), QStringLiteral("Версия 05.08.16"));
    // Kept to show that the second command brings back the same box and does not make another.
    TForm9 *first = Form9;
    Form9->Button1->click();
    QVERIFY(!Form9->isVisible());
    w->N12->trigger();
    QCOMPARE(Form9, first);
    QVERIFY(Form9->isVisible());
    QCOMPARE(w->findChildren<TForm9 *>().size(), 1);

    // Tells whether the settings command really opened its window. The command blocks while the
    // modal window is open, so the look is queued beforehand: it runs inside the modal loop, notes
    // the state and rejects the window, which lets trigger() return. When the command is refused,
    // the look runs in processEvents and finds the window hidden. It must run before the lambda
    // ends, since it writes to the local variable shown.
    const auto settingsShown = [&] {
        bool shown = false;
        QTimer::singleShot(0, settings, [&] {
            shown = settings->isVisible() && QApplication::activeModalWidget() == settings;
            settings->reject();
        });
        w->N8->trigger();
        // a refused command leaves the look for the next event loop
        QCoreApplication::processEvents();
        return shown;
    };
    QVERIFY(settingsShown());
    QCOMPARE(settings->windowTitle(), QStringLiteral("Настройка параметров"));
    QX_7M::ArchBusy = true;
    QVERIFY(!settingsShown());
    QX_7M::ArchBusy = false;
    QCOMPARE(w->findChildren<TForm6 *>().size(), 1);

    // The box goes with the main window, and so does the pointer to it.
    w.reset();
    // Deleting the main window deleted its children, so first and settings are dangling from here
    // on and must not be used.
    QVERIFY(!Form9);
}

// "База данных": the window opens for the identified meter (its header preset by
// the identification, the ЭВК's too) and keeps the search out.
void TestShellCommands::archiveWindow_data()
{
    QTest::addColumn<int>("model");
    QTest::newRow("QX-7M") << int(emu::Model::QX7M);
    QTest::newRow("ЭВК") << int(emu::Model::EVK);
}

void TestShellCommands::archiveWindow()
{
    QFETCH(int, model);
    Fixture f;
    const QString oldCwd = QDir::currentPath();
    // The archive file is written to the working folder and is looked for in the temporary folder
    // below, so the two have to be the same.
    QDir::setCurrent(f.dir.path());
    emu::Options o;
    o.model = emu::Model(model);
    o.clockStart = QDateTime(QDate(2016, 3, 5), QTime(13, 30, 0));
    auto e = f.emulator(Link::Tcp, o);
    f.settingsFor(Link::Tcp, e.get(), false);
    dlg::Responder r;
    auto w = f.window();
    w->ToolButton2Click();
    QVERIFY(P::DevQX7M);
    QCOMPARE(P::DevEVK, model == int(emu::Model::EVK));
    const QByteArray head(reinterpret_cast<const char *>(Arhiv::ArchHeader.data()), 22);
    // The explicit length is needed because the literal holds zero bytes: five letters, a zero,
    // "B", another zero and four bytes of the number make 12. The number 12345678 is stored two
    // digits to a byte, lowest pair first: 78 56 34 12.
    QCOMPARE(head.left(12), QByteArray("QX-7M\0" "B\0\x78\x56\x34\x12", 12));
    QCOMPARE(head.mid(16, 6), e->device().version());

    w->ToolButton1Click();
    QVERIFY(Form4);
    QCOMPARE(Form4->windowTitle(), QStringLiteral("Архив ВУ 12345678"));
    QVERIFY(QX_7M::ArchBusy);
    // Taken after the window has opened, so that an unchanged count proves the refused search sent
    // nothing.
    const int frames = e->stats().framesReceived;
    w->ToolButton2Click(); // the search stays out while the window is open
    QVERIFY(!w->InitPort());
    QCOMPARE(e->stats().framesReceived, frames);

    Form4->GetBdClick();
    // The file is named after the last six digits of the number: 12345678 gives 345678.
    QFile read(f.dir.filePath(QStringLiteral("345678.qx7")));
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QByteArray file = read.readAll();
    // Bytes 24 to 29 are taken from the file itself and handed to the golden builder, so the
    // comparison does not depend on a value fixed only when the file was read.
    QVERIFY(file == emu::goldenArchiveFile(e->device(), file.mid(24, 6)));

    Form4->BExitClick();
    // Deletions put off with deleteLater wait for an event loop, which this test does not enter.
    // Sending them by hand finishes the closing, after which the pointer and the busy flag must be
    // clear.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!Form4 && !QX_7M::ArchBusy);
    w->ToolButton2Click();
    // With the window gone the search talks to the meter again.
    QVERIFY(e->stats().framesReceived > frames);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QDir::setCurrent(oldCwd);
}

void TestShellCommands::networkList()
{
    Fixture f;
    f.settingsFor(Link::Tcp, nullptr);
    f.set(QStringLiteral("AddrList1"), QStringLiteral("00000005"), QStringLiteral("Adress"));
    f.set(QStringLiteral("AddrList2"), QStringLiteral("00000007"), QStringLiteral("Adress"));
    auto w = f.window();
    QCOMPARE(w->Adr->count(), 2);
    // Changed in the file since start-up: the list re-reads it.
    f.set(QStringLiteral("AddrList3"), QStringLiteral("00000009"), QStringLiteral("Adress"));
    w->Button1->click();
    TListPanel *p = w->ListPanel;
    QVERIFY(p && p->isVisible());
    QCOMPARE(p->pos(), QPoint(130, 5));
    QCOMPARE(p->Numbers(), (QStringList{"00000005", "00000007", "00000009"}));
    // Every control shows whole: the panel inside the window and clear of the status
    // bar, each control inside the panel and apart from the others, no caption cut.
    QTRY_VERIFY2(w->centralWidget()->rect().contains(p->geometry()),
                 qPrintable(QStringLiteral("window %1x%2").arg(w->width()).arg(w->height())));
    // The panel and the status bar have different parents, so the panel's bottom row is mapped to
    // window coordinates before the two are compared.
    QVERIFY(p->mapTo(w.get(), QPoint(0, p->height() - 1)).y() < w->StatusBar1->geometry().top());
    // Only direct children: inner widgets, such as the viewport of the list, lie over their own
    // parent and would count as overlaps.
    const QList<QWidget *> parts = p->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *c : parts) {
        QVERIFY2(p->contentsRect().contains(c->geometry()), qPrintable(c->objectName()));
        if (qobject_cast<QLabel *>(c) || qobject_cast<QPushButton *>(c))
            QVERIFY2(c->width() >= c->sizeHint().width(), qPrintable(c->objectName() + QStringLiteral(" cut")));
        for (QWidget *o : parts)
            QVERIFY2(o == c || !o->geometry().intersects(c->geometry()),
                     qPrintable(c->objectName() + QStringLiteral(" over ") + o->objectName()));
    }

    dlg::Responder r;
    r.expect(QStringLiteral("Номер: 7 уже введён!")).expect(QStringLiteral("Неправильный код"));
    // Three entries but two messages. "42" is accepted and filled up to 00000042, "7" is refused
    // as the 00000007 already listed although typed without zeros, and "4x" is no number. The
    // entry box is emptied in all three cases.
    for (const char *entry : {"42", "7", "4x"}) {
        p->Entry->setText(QLatin1String(entry));
        p->AddButton->click();
        QVERIFY(p->Entry->text().isEmpty());
    }
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    // Row 0 is 00000005. The remaining numbers close up and keep their order, with the added one
    // last.
    p->List->setCurrentRow(0);
    p->DelButton->click();
    QCOMPARE(p->Numbers(), (QStringList{"00000007", "00000009", "00000042"}));

    // A period of 0 is refused and nothing is stored.
    p->Period->setText(QStringLiteral("0"));
    r.expect(QStringLiteral("Значение '0' недопустимо: число должно быть не меньше 1"));
    p->WriteButton->click();
    QVERIFY(r.failures().isEmpty());
    QVERIFY(p->isVisible());
    // The refused entry has not reached the setting either, and the panel stays open for a
    // correction.
    QCOMPARE(Unit6::DiscrMonitor, 10);

    p->Period->setText(QStringLiteral("25"));
    p->WriteButton->click();
    QVERIFY(!p->isVisible());
    TIniFile ini(C::SettingsFile());
    QCOMPARE(ini.ReadString(QStringLiteral("Adress"), QStringLiteral("AddrList3"), QString()), QStringLiteral("00000042"));
    // The default "?" tells a missing key from an empty one: an empty result means the unused
    // place was written as blank, so no older number could survive there.
    QCOMPARE(ini.ReadString(QStringLiteral("Adress"), QStringLiteral("AddrList4"), QStringLiteral("?")), QString());
    QCOMPARE(ini.ReadInteger(QStringLiteral("Connect"), QStringLiteral("DiscrMonitor"), 0), 25);
    // The main window's box is refilled from the stored list without a restart.
    QCOMPARE(w->Adr->count(), 3);
    QCOMPARE(w->Adr->itemText(2), QStringLiteral("00000042"));

    // A double click in the number box brings the panel back.
    QTest::mouseDClick(w->Adr->lineEdit(), Qt::LeftButton);
    QVERIFY(p->isVisible());
    // The reopened panel shows each number once and does not add to its earlier rows.
    QCOMPARE(p->List->count(), 3);
}

void TestShellCommands::monitoringCommand()
{
    Fixture f;
    f.settingsFor(Link::Tcp, nullptr);
    f.set(QStringLiteral("AddrList1"), QStringLiteral("00000005"), QStringLiteral("Adress"));
    auto w = f.window();
    // Entered here to be found again in the monitoring window's poll, which takes over the port
    // shown in the main window.
    w->Port->setEditText(QStringLiteral("COM3"));

    // While an archive window is open: nothing.
    QX_7M::ArchBusy = true;
    // A click on a disabled button does nothing. Enabled by hand, the button passes the click on,
    // so it is the busy flag that keeps the window shut.
    w->ToolButton4->setEnabled(true);
    w->ToolButton4->click();
    QVERIFY(!TMonitMeas::MonitMeas);
    QX_7M::ArchBusy = false;

    // The window is modal, with the address panel and the port of the port box; it
    // is forgotten once closed.
    bool seen = false;
    // N17Click returns only when the modal window closes, so the checks are queued first and run
    // inside its event loop. A failed check leaves just this lambda, before seen is set.
    QTimer::singleShot(0, [&] {
        TMonitMeas *m = TMonitMeas::MonitMeas;
        QVERIFY(m && m->isModal() && m->isVisible());
        QVERIFY(m->ListPanel->isVisible());
        QCOMPARE(m->ListPanel->Numbers(), QStringList{QStringLiteral("00000005")});
        QCOMPARE(m->Poll.PortName, QStringLiteral("COM3"));
        seen = true;
        // Cancelling the address panel closes the monitoring window too, which ends the modal loop
        // and lets N17Click return.
        m->ListPanel->CancelButton->click();
    });
    w->N17Click();
    QVERIFY(seen);
    QVERIFY(!TMonitMeas::MonitMeas);
}

void TestShellCommands::closingAsksNothing()
{
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    dlg::Responder r;
    w->N13->trigger();
    QVERIFY(!w->isVisible());
    QVERIFY(r.shown().isEmpty());
    // The link was open when the window closed, so the socket must have been shut as part of
    // closing.
    QVERIFY(!C::SockConnected);
}

void TestShellCommands::statusText()
{
    Fixture f;
    f.settingsFor(Link::Tcp, nullptr);
    auto w = f.window();
    // A time of -1 leaves the text standing until something replaces it. The last argument is the
    // panel the text goes to.
    w->TimeTextStatus(QStringLiteral("Запись"), -1, 0);
    QCOMPARE(w->PanelText(0), QStringLiteral("Запись"));
    // Shown for a second while other work goes on, then cleared.
    bool ranInside = false;
    // Can become true only if the timed call below handles events while it waits and has its text
    // on show 200 ms in.
    QTimer::singleShot(200, w.get(), [&] { ranInside = w->PanelText(1) == QStringLiteral("Ждите"); });
    QElapsedTimer t;
    t.start();
    w->TimeTextStatus(QStringLiteral("Ждите"), 1, 1);
    // The 5 percent below a full second leaves room for Qt's coarse timers, which may fire that
    // much early.
    QVERIFY(t.elapsed() >= 950);
    QVERIFY(ranInside);
    QCOMPARE(w->PanelText(1), QString());
    // The timed text clears its own panel only; the lasting text in the other one remains.
    QCOMPARE(w->PanelText(0), QStringLiteral("Запись"));
}

// The windows under test are widgets, so they need the application object that this macro creates
// before running the tests.
QTEST_MAIN(TestShellCommands)
#include "test_shell_commands.moc"
