// The configuration window's commands with the meter, from a main window that found
// the emulated meter: the read into "<number>.cfg", the write of an edited
// configuration with the clock question and the restart on each link kind, write
// protection, zeroing, a meter changed by another window, closing during a transfer;
// and the older meters' parameter panel on the main window.
#include "ShellFixture.h"
#include "tests/common/LateScale.h"
#include "tests/common/TimeScale.h"
#include "tests/link/SlowMeter.h"
#include "tests/link/SpyFrames.h"
#include "tests/link/TestFiles.h"

#include <memory>

#include "service/config/Conf_Image.h"
#include "service/config/forms/Conf.h"
#include "service/config/forms/Conf_ParamQX7.h"
#include "service/link/QX_7M_State.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>

#include <bit>

using namespace shelltest;
using namespace testfiles;
namespace C = Connection;
namespace P = Prot_;

namespace {

using spyframes::withCommand;

// The default image, byte for byte from the table of the configuration image.
QByteArray defaultImageFromTable()
{
    // The image is 640 bytes, 40 blocks of 16. It starts as 0xFF everywhere, so a byte that no
    // later line touched would still read as unset; the explicit 0xFF ranges below keep the table
    // complete from 0 to 639.
    QByteArray b(640, char(0xFF));
    // Both ends are included: fill(16, 17, 0) clears two bytes.
    auto fill = [&](int from, int to, quint8 v) {
        for (int i = from; i <= to; ++i)
            b[i] = char(v);
    };
    // Takes a start and a number of 16-bit values, not an end, and stores the low byte first:
    // words(64, 8, 0x0049) writes 49 00 eight times over bytes 64 to 79.
    auto words = [&](int from, int count, quint16 v) {
        for (int i = 0; i < count; ++i) {
            b[from + 2 * i] = char(v);
            b[from + 2 * i + 1] = char(v >> 8);
        }
    };
    // Copies four bytes per value just as given, low byte first. The bytes are indexed and never
    // measured as a string, so the zeros inside the literals do no harm.
    auto floats = [&](int from, int count, const char bytes[4]) {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 4; ++k)
                b[from + 4 * i + k] = bytes[k];
    };
    fill(0, 15, 0xFF);
    fill(16, 17, 0);
    fill(18, 18, 0xFF);
    fill(19, 19, 2);
    fill(20, 31, 0xFF);
    fill(32, 63, 0);
    words(64, 8, 0x0049);
    fill(80, 127, 0xFF);
    floats(128, 8, "\x00\x00\x80\x3f");     // 1.0
    // Four records of 9 bytes fill 160 to 195. The length 9 must be given because the literal
    // holds zero bytes, and replacing 9 bytes by 9 keeps the array at 640.
    for (int j = 0; j < 4; ++j)
        b.replace(160 + 9 * j, 9, QByteArray("\xff\x00\x00\x80\x40\x00\x01\x04\xff", 9));
    fill(196, 243, 0xFF);
    fill(244, 247, 1);
    words(248, 4, 10);
    fill(256, 267, 0xFF);
    fill(268, 279, 16);
    fill(280, 283, 9);
    fill(284, 291, 5);
    fill(292, 303, 16);
    words(304, 12, 1);
    words(328, 12, 150);
    fill(352, 399, 0xFF);
    words(400, 4, 2);
    fill(408, 415, 0xFF);
    // 24 values of 4 bytes end at 511, right before the last 0xFF range.
    floats(416, 24, "\x00\x00\x80\xbf");    // -1.0
    fill(512, 639, 0xFF);
    return b;
}

// A main window that found the emulated meter, with the configuration window wired
// to it as the main block wires it; the current directory is the test's folder.
class Rig
{
public:
    // beforeSearch: what the settings and the meter are before the main window's search
    Rig(Link link, const emu::Options &o = emu::Options(),
        const std::function<void(Fixture &, emu::MeterEmulator &)> &beforeSearch = {})
    {
        // The old directory is kept for the destructor. The change comes before the window is
        // made, so that the files the program puts in its working directory land in the test's
        // folder.
        m_oldDir = QDir::currentPath();
        QDir::setCurrent(f.dir.path());
        // The order matters: the settings are made for an existing emulator, beforeSearch may then
        // override them or slow the meter down, and only after that is the window made and its
        // search run.
        e = f.emulator(link, o);
        f.settingsFor(link, e.get());
        if (beforeSearch)
            beforeSearch(f, *e);
        w = f.window();
        // The rig keeps a plain pointer and never deletes the window itself; the global Config
        // must point to the same object as the one attached to the main window.
        cfg = new TConfig(w.get());
        w->AttachConfigWindow(cfg);
        Config = cfg;
        // The search runs here. A constructor cannot return its result, so it is kept for ok(),
        // which a test checks before anything else it asks of the window.
        m_ok = w->InitPort();
        // Made after the search, so sent() starts empty and a test can compare exact numbers of
        // requests. It is also connected before any test's own handler, and Qt calls handlers in
        // the order of connection: in such a handler spy->size() already includes the current
        // frame.
        spy = std::make_unique<QSignalSpy>(e.get(), &emu::MeterEmulator::frameReceived);
    }
    ~Rig()
    {
        // The spy and the main window go while the emulator still exists, then the global pointer
        // is cleared, and the old directory is back before the member f is destroyed.
        spy.reset();
        w.reset();
        Config = nullptr;
        QDir::setCurrent(m_oldDir);
    }
    bool ok() const { return m_ok; }
    QString path(const QString &name) const { return f.dir.filePath(name); }
    // The frames received by the meter since the search or since the last spy->clear().
    QList<QByteArray> sent() const { return spyframes::framesOf(*spy); }

    // The window as "Конфигурация" opens it, without its modal loop.
    bool open()
    {
        // A refusal to prepare leaves the window hidden and fails the test's QVERIFY. The plain
        // show() returns at once, so the test can go on to click the buttons itself.
        if (!cfg->PrepareSetup())
            return false;
        cfg->show();
        return true;
    }

    // "Считать конфигурацию с прибора" with its success message.
    bool read()
    {
        // The responder has to exist before the click, because the click returns only after the
        // whole read and its message box. Success needs both the expected message and page 3, the
        // editor.
        dlg::Responder r;
        r.expect(QStringLiteral("Конфигурация считана в файл 12345678.cfg"));
        cfg->Button4->click();
        const bool good = r.failures().isEmpty() && cfg->WizardPage == 3;
        if (!good)
            qWarning("%s", qPrintable(r.failures().join('\n')));
        return good;
    }

    // Next on the editor: accepted and saved as "12345678_2.cfg" when modified.
    bool toFinish(bool modified)
    {
        // Three dialogs in this order when the configuration was edited: the question, the file
        // dialog that is given the new path, and the notice that the file was made. An unedited
        // one goes to page 4, from which Button10 writes, with no dialog expected.
        dlg::Responder r;
        if (modified)
            r.expect(QStringLiteral("Принять?"), dlg::IDYES)
                .expect(QStringLiteral("12345678_2.cfg"), dlg::IDOK, path(QStringLiteral("12345678_2.cfg")))
                .expect(QStringLiteral("Создан файл конфигурации"));
        cfg->Button2->click();
        const bool good = r.failures().isEmpty() && cfg->WizardPage == 4;
        if (!good)
            qWarning("%s", qPrintable(r.failures().join('\n')));
        return good;
    }

    // The field is looked for inside the group box of its heat system, "Cont1" for system 1, so
    // the same field name can be used for each system. Gives null when the box or the field is
    // missing.
    QLineEdit *edit(int hs, const char *name)
    {
        auto *box = cfg->findChild<QGroupBox *>(QStringLiteral("Cont%1").arg(hs));
        return box ? box->findChild<QLineEdit *>(QLatin1String(name)) : nullptr;
    }

    // On the editor, "TMax2" of heat system 1 set to -300 and Next clicked: the file
    // saved as "12345678_2.cfg" (empty when the field or the save failed).
    QByteArray saveEditedTMax2()
    {
        // QVERIFY returns without a value and cannot be used in a function that returns one, so
        // failures here are logged and an empty array is returned, which the caller's comparison
        // with the expected bytes then rejects.
        QLineEdit *tmax = edit(1, "TMax2");
        if (!tmax) {
            qWarning("no TMax2 on the editor");
            return {};
        }
        tmax->setText(QStringLiteral("-300"));
        if (!toFinish(true))
            return {};
        return readAll(path(QStringLiteral("12345678_2.cfg")));
    }

    // Declared in order of dependence: members are destroyed in reverse, so the fixture with its
    // folder goes last and the emulator outlives the window.
    Fixture f;
    std::unique_ptr<emu::MeterEmulator> e;
    std::unique_ptr<TForm1> w;
    // Not owned by the rig; valid as long as the main window is there.
    TConfig *cfg = nullptr;
    std::unique_ptr<QSignalSpy> spy;

private:
    QString m_oldDir;
    // Stays false unless the search in the constructor succeeded.
    bool m_ok = false;
};

// A macro and not a function, so that a failure returns from the test itself and is reported at
// the test's line. It fits only functions that return void.
#define RESPONDED(r) QVERIFY2((r).failures().isEmpty(), qPrintable((r).failures().join('\n')))

} // namespace

// Each test builds its own Rig, with a new folder, emulator and windows. The state in the
// namespaces Conf, Connection, Prot_ and QX_7M is global to the process and outlives a rig, so a
// test sets the values it depends on after its rig is built or through the settings before the
// search.
class TestShellConfTransfer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readFromMeter_data();
    void readFromMeter();
    void readRefusedOrFailed_data();
    void readRefusedOrFailed();
    void writeEditedConfiguration_data();
    void writeEditedConfiguration();
    void writeRefusedOrFailed_data();
    void writeRefusedOrFailed();
    void zeroing();
    void closeDuringWrite_data();
    void closeDuringWrite();
    void paramPanel_data();
    void paramPanel();
    void paramPanelFailuresAndFile();
    void paramPanelOneAtATime();
    void slowMeterReadAndWrite_data();
    void slowMeterReadAndWrite();
    void lateBlockAtDefaultTimeOut_data();
    void lateBlockAtDefaultTimeOut();
    void lateFromTheSearchOn_data();
    void lateFromTheSearchOn();
};

void TestShellConfTransfer::readFromMeter_data()
{
    QTest::addColumn<Link>("link");
    // The model travels as an int and is cast back in the test, so the enumeration needs no
    // meta-type declaration for the data table.
    QTest::addColumn<int>("model");
    QTest::newRow("tcp") << Link::Tcp << int(emu::Model::QX7M);
    QTest::newRow("broker") << Link::Broker << int(emu::Model::QX7M);
    QTest::newRow("serial") << Link::Serial << int(emu::Model::QX7M);
    QTest::newRow("ЭВК, tcp") << Link::Tcp << int(emu::Model::EVK);
}

void TestShellConfTransfer::readFromMeter()
{
    QFETCH(Link, link);
    QFETCH(int, model);
    emu::Options o;
    o.model = emu::Model(model);
    o.seed = 5;
    Rig rig(link, o);
    QVERIFY(rig.ok());
    QVERIFY(rig.open());
    QVERIFY(rig.cfg->Button4->isEnabled());
    // a file opened since the search names another firmware; the file read names the meter's
    Conf::FirmwareVersion = QStringLiteral("7M-2.4");

    dlg::Responder r;
    r.expect(QStringLiteral("Конфигурация считана в файл 12345678.cfg"));
    bool hourglass = false;
    QString status;
    // The cursor and the status text must be sampled while the message box is up: by the time
    // click() returns both have been put back, as the checks below require.
    r.onShow([&](const dlg::Shown &) {
        hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        status = rig.cfg->StatusPanel->text();
    });
    rig.cfg->Button4->click();
    RESPONDED(r);
    QVERIFY(hourglass);
    QCOMPARE(status, QStringLiteral("Конфигурация считана"));
    QVERIFY(!QApplication::overrideCursor());

    const QByteArray file = readAll(rig.path(QStringLiteral("12345678.cfg")));
    // 2512 bytes of memory and 6 of firmware version make 2518.
    QCOMPARE(file.size(), 2518);
    QCOMPARE(file.left(2512), rig.e->device().memory().left(2512));
    // A version shorter than 6 characters is padded with blanks on the right, so the file's size
    // does not depend on it.
    QCOMPARE(file.mid(2512), rig.e->device().version().leftJustified(6, ' '));
    // The ЭВК model is read by another command code; the block count and the file are the same for
    // both.
    const quint8 code = model == int(emu::Model::EVK) ? 0x82 : 0x04;
    // 2512 bytes in blocks of 16 are 157 requests. The next line finds the same total, so no block
    // was asked twice and no other command was sent.
    QCOMPARE(withCommand(rig.sent(), code).size(), 157);
    QCOMPARE(rig.sent().size(), 157);

    // the editor shows it, the path starts there
    QCOMPARE(rig.cfg->WizardPage, 3);
    // Back is disabled because the editor is now the first page of this path, while writing
    // (Button10) is already offered here without going on to page 4.
    QCOMPARE(rig.cfg->WizardFirstPage, 3);
    QVERIFY(!rig.cfg->Button1->isEnabled());
    QVERIFY(rig.cfg->Button2->isEnabled());
    QVERIFY(rig.cfg->Button10->isEnabled());
    QCOMPARE(rig.cfg->EditPages->currentWidget()->objectName(), QStringLiteral("ConfQ"));
    QCOMPARE(rig.cfg->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор 12345678"));
    QCOMPARE(Conf::ConfFileName, rig.path(QStringLiteral("12345678.cfg")));
    QCOMPARE(Conf::FirmwareVersion, QString::fromLatin1(rig.e->device().version()));
    QCOMPARE(Conf::ConfQ[0].FormulaNo, 1);
    // After the transfer the status is empty, the abort button is off, the progress is back at
    // zero and the commands are enabled again, ready for another transfer.
    QCOMPARE(rig.cfg->StatusPanel->text(), QString());
    QVERIFY(!rig.cfg->Button5->isEnabled());
    QCOMPARE(rig.cfg->ProgressBar1->value(), 0);
    QVERIFY(rig.cfg->Button4->isEnabled() && rig.cfg->Button3->isEnabled() && rig.cfg->Button6->isEnabled()
            && rig.cfg->Button8->isEnabled());
    // The full listing shows that the read leaves no temporary or partial file beside the
    // configuration and the settings.
    QCOMPARE(QDir(rig.f.dir.path()).entryList(QDir::Files),
             QStringList({QStringLiteral("12345678.cfg"), QStringLiteral("QX_7M_.INI")}));
}

void TestShellConfTransfer::readRefusedOrFailed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("no to the overwrite question") << "no";
    QTest::newRow("link fails at block 50") << "fail";
    QTest::newRow("Прервать at block 50") << "abort";
    QTest::newRow("window closed at block 50") << "close";
}

void TestShellConfTransfer::readRefusedOrFailed()
{
    QFETCH(QString, how);
    Rig rig(Link::Tcp);
    QVERIFY(rig.ok());
    const QString path = rig.path(QStringLiteral("12345678.cfg"));
    // The same size as a real configuration file, so only its content can tell whether it was
    // replaced.
    const QByteArray older = QByteArray(2518, 'o');
    QVERIFY(writeAll(path, older));
    QVERIFY(rig.open());
    bool visibleAfterClose = false;
    bool abortEnabled = false;
    // Connected after the rig's spy, which the count below relies on. The interruption happens
    // inside the transfer, while the Button4 click further down has not yet returned.
    connect(rig.e.get(), &emu::MeterEmulator::frameReceived, this, [&] {
        if (rig.spy->size() != 50)      // the spy has counted this frame already
            return;
        abortEnabled = rig.cfg->Button5->isEnabled();
        if (how == "fail") {
            // A dropCount of -1 drops without end, where a positive number drops that many; the
            // link stays dead for the rest of the read.
            rig.e->faults().dropCount = -1;
        } else if (how == "abort") {
            rig.cfg->Button5->click();
        } else if (how == "close") {
            // Closing in the middle of a transfer is only remembered: the window must still be
            // visible right after close() returns, and disappear once the read has stopped.
            rig.cfg->close();
            visibleAfterClose = rig.cfg->isVisible();
        }
    });

    dlg::Responder r;
    // The question comes before the first request, so a "no" costs no traffic at all; the request
    // count below checks this.
    r.expect(QStringLiteral("Файл 12345678.cfg уже есть в рабочей директории. Перезаписать?"),
             how == "no" ? dlg::IDNO : dlg::IDYES);
    // Only a failed link is reported. Aborting and closing are the user's own wish and bring no
    // message.
    if (how == "fail")
        r.expect(QStringLiteral("Конфигурация не считана"));
    rig.cfg->Button4->click();
    RESPONDED(r);

    // The older file must survive although overwriting was agreed to: it may be replaced only by a
    // complete read, never by the first 49 blocks of one.
    QCOMPARE(readAll(path), older);
    // In the three interrupted cases the count stays at 50: after the block where it happened
    // nothing more is received.
    QCOMPARE(rig.sent().size(), how == "no" ? 0 : 50);
    QCOMPARE(QDir(rig.f.dir.path()).entryList(QDir::Files),
             QStringList({QStringLiteral("12345678.cfg"), QStringLiteral("QX_7M_.INI")}));
    QCOMPARE(rig.cfg->WizardPage, 0);
    QVERIFY(rig.cfg->Button4->isEnabled());
    QVERIFY(!rig.cfg->Button5->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    // The abort button must have been usable during the read. With "no" the handler never reaches
    // frame 50, so there is nothing to check.
    if (how != "no")
        QVERIFY(abortEnabled);
    if (how == "close") {
        QVERIFY(visibleAfterClose);     // the read first stops...
        QVERIFY(!rig.cfg->isVisible()); // ...then the window closes
        // The title no longer names a meter after the window has closed.
        QCOMPARE(rig.cfg->windowTitle(), QStringLiteral("Настройка конфигурации."));
    } else {
        QVERIFY(rig.cfg->isVisible());
    }
}

void TestShellConfTransfer::writeEditedConfiguration_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<bool>("setClock");
    QTest::newRow("tcp, clock kept") << Link::Tcp << false;
    QTest::newRow("tcp, clock set") << Link::Tcp << true;
    QTest::newRow("broker at 19200") << Link::Broker << false;
    QTest::newRow("serial at 19200, clock set") << Link::Serial << true;
}

void TestShellConfTransfer::writeEditedConfiguration()
{
    QFETCH(Link, link);
    QFETCH(bool, setClock);
    emu::Options o;
    // The restart brings the meter to 9600 baud. The broker and serial rows start at 19200, so
    // their link has to change speed to follow it.
    o.baud = link == Link::Tcp ? 9600 : 19200;
    // A date years away from the computer's makes a clock that was set easy to tell from one that
    // was kept.
    o.clockStart = QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7));
    Rig rig(link, o);
    QVERIFY(rig.ok());
    QCOMPARE(rig.w->Baud->currentText(), QString::number(o.baud));
    QVERIFY(rig.open());
    QVERIFY(rig.read());

    const QByteArray saved = rig.saveEditedTMax2();
    QCOMPARE(saved.size(), 2518);
    const QByteArray before = rig.e->device().memory();
    // Guards the check after the write: if the edit had not changed the image, the memory would
    // equal the saved file even with nothing written.
    QVERIFY(saved.left(640) != before.left(640));
    // Drops the 157 read requests, so that the indexes below count from the first block written.
    rig.spy->clear();

    dlg::Responder r;
    r.expect(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"),
             setClock ? dlg::IDYES : dlg::IDNO);
    // Taken before the click; the clock check allows 3 seconds for the time the write itself
    // takes.
    const QDateTime now = QDateTime::currentDateTime();
    rig.cfg->Button10->click();
    RESPONDED(r);

    const QByteArray mem = rig.e->device().memory();
    // Only the first 640 bytes are written. The remaining 1872 were read into the file too but
    // must stay untouched in the meter.
    QCOMPARE(mem.left(640), saved.left(640));
    QCOMPARE(mem.mid(640, 2512 - 640), before.mid(640, 2512 - 640));
    const QList<QByteArray> sent = rig.sent();
    // 40 blocks and the restart make 41 requests; setting the clock adds one.
    QCOMPARE(sent.size(), setClock ? 42 : 41);
    for (int k = 0; k < 40; ++k) {
        QCOMPARE(sent[k].size(), 32);
        QCOMPARE(quint8(sent[k][4]), quint8(0x03));
        QCOMPARE(quint8(sent[k][5]), quint8(16));
        // The address is sent low byte first: for block 20 it is 320, or 0x0140, so byte 6 is 0x40
        // and byte 7 is 0x01. The blocks must go in ascending order without gaps.
        QCOMPARE(quint8(sent[k][6]) | quint8(sent[k][7]) << 8, 16 * k);
    }
    if (setClock) {
        // The clock is set after the last block and before the restart, hence index 40.
        QCOMPARE(quint8(sent[40][4]), quint8(0x0D));
        QCOMPARE(quint8(sent[40][5]), quint8(0x03));
        QVERIFY(qAbs(rig.e->device().clock().secsTo(now)) <= 3);
    } else {
        QCOMPARE(rig.e->device().clock().date(), QDate(2012, 3, 4));
    }
    // The restart is the last request, whatever the clock answer was. The length 8 is given
    // because of the zeros in the literal.
    QCOMPARE(sent.last().mid(4, 8), QByteArray("\x0d\x0d\0\0\0\0\0\0", 8));

    // the window closes; the link follows the meter to 9600 baud
    QVERIFY(!rig.cfg->isVisible());
    QCOMPARE(rig.e->device().baud(), 9600);
    QCOMPARE(rig.w->Baud->currentText(), QStringLiteral("9600"));
    QCOMPARE(C::CurrentBaud, 9600);
    if (link == Link::Tcp)
        QVERIFY(C::SockConnected);
    // The broker is told the meter's speed inside each frame, so the index in the frame buffer
    // must change along with the speed.
    if (link == Link::Broker)
        QCOMPARE(int(C::TxFrame[broker::BaudOffset]), broker::baudIndex(9600));
    // One more command from the main window shows that the link really works after the restart,
    // not just that the speed is displayed right.
    r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Дата/Время изменены"));
    rig.w->N21->trigger();
    RESPONDED(r);
}

void TestShellConfTransfer::writeRefusedOrFailed_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("write-protected") << "protected";
    QTest::newRow("link fails after 11 of 40 blocks") << "fail";
    QTest::newRow("another window addressed another meter") << "other meter";
    QTest::newRow("clock request fails") << "clock";
}

void TestShellConfTransfer::writeRefusedOrFailed()
{
    QFETCH(QString, how);
    emu::Options o;
    o.writeProtect = how == "protected";
    Rig rig(Link::Tcp, o);
    QVERIFY(rig.ok());
    QVERIFY(rig.open());
    QVERIFY(rig.read());
    // Nothing was edited, so no file is saved and the image on page 4 is the one just read.
    QVERIFY(rig.toFinish(false));
    // the image written differs from the meter's memory
    Conf::ConfImage[300] = quint8(Conf::ConfImage[300] ^ 0xFF);
    const QByteArray before = rig.e->device().memory();
    rig.spy->clear();
    // Runs on each frame after the spy has counted it. The failure strikes at frame 12, the block
    // with index 11; in the clock case just one drop is set, so that the restart after it can
    // still get through.
    connect(rig.e.get(), &emu::MeterEmulator::frameReceived, this, [&](const QByteArray &f) {
        if (how == "fail" && rig.spy->size() == 12)
            rig.e->faults().dropCount = -1;   // the link drops after 11 of the 40 blocks
        if (how == "clock" && quint8(f[4]) == 0x0D && quint8(f[5]) == 0x03)
            rig.e->faults().dropCount = 1;
    });
    // Changes the shared address as another window would, after the configuration was read from
    // 12345678. The write has to notice this before sending anything.
    if (how == "other meter")
        P::NumberToBCD(QStringLiteral("87654321"), P::DevAddr);

    dlg::Responder r;
    if (how == "protected")
        r.expect(QStringLiteral("Снимите защиту от записи и повторите."));
    else if (how == "fail")
        // the meter holds blocks of both configurations now
        r.expect(QStringLiteral("Конфигурация не записана\nПрибор может содержать часть новой и часть прежней "
                                "конфигурации. Запишите конфигурацию ещё раз, прежде чем пользоваться прибором."));
    else if (how == "other meter")
        r.expect(QStringLiteral("адрес прибора 12345678 изменён другим окном на 87654321"));
    else
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Сбой при смене Даты/Времи"));
    rig.cfg->Button10->click();
    RESPONDED(r);

    const QList<QByteArray> sent = rig.sent();
    if (how == "clock") {
        // A failed clock request does not undo the blocks already written, so the meter is still
        // restarted and the window closes as after a full write.
        QCOMPARE(withCommand(sent, 0x0D, 0x0D).size(), 1);     // the restart follows all the same
        QVERIFY(!rig.cfg->isVisible());
        return;
    }
    // A protected meter is asked once and the rest is not tried; the failed link shows the 11
    // accepted blocks and the one that got no answer; a changed address lets nothing out.
    QCOMPARE(sent.size(), how == "protected" ? 1 : how == "fail" ? 12 : 0);
    if (how == "protected")   // refused at the first block: nothing of the new one is in
        QCOMPARE(r.shown().last().text, QStringLiteral("Снимите защиту от записи и повторите."));
    // Neither the clock nor the restart may follow an incomplete write.
    QCOMPARE(withCommand(sent, 0x0D).size(), 0);
    // This holds for the failed link as well: the changed byte 300 lies in the block with index 18
    // (300 / 16), which was never reached, and the 11 blocks written before equal what the meter
    // already held.
    QCOMPARE(rig.e->device().memory(), before);
    // The window stays on page 4 with its controls enabled and the progress cleared, so the user
    // can correct the cause and write again.
    QVERIFY(rig.cfg->isVisible());
    QCOMPARE(rig.cfg->WizardPage, 4);
    QVERIFY(rig.cfg->ConfPage6->isEnabled());
    QVERIFY(rig.cfg->Button1->isEnabled());
    QCOMPARE(rig.cfg->ProgressBar2->value(), 0);
    QCOMPARE(rig.cfg->StatusPanel->text(), QString());
}

void TestShellConfTransfer::zeroing()
{
    Rig rig(Link::Tcp);
    QVERIFY(rig.ok());
    QVERIFY(rig.open());
    // Kept to show later that zeroing the meter leaves the configuration in the program's own
    // model alone.
    const int formula = Conf::ConfQ[0].FormulaNo;
    {
        // The scope ends this responder before the one for the second attempt is made.
        dlg::Responder r;
        r.expect(QStringLiteral("При обнулении данные конфигурации будут потеряны. Выполнить?"), dlg::IDNO);
        rig.cfg->Button6->click();
        RESPONDED(r);
        // Refusing the question must leave the meter untouched and the page usable.
        QCOMPARE(rig.sent().size(), 0);
        QVERIFY(rig.cfg->ConfPage1->isEnabled());
    }
    const QByteArray before = rig.e->device().memory();
    dlg::Responder r;
    // A part of the message is enough for a match: the first text is the beginning of the question
    // given in full above. After the agreement zeroing goes the same way as a write, clock
    // question and restart included.
    r.expect(QStringLiteral("При обнулении"), dlg::IDYES).expect(QStringLiteral("Синхронизировать"), dlg::IDNO);
    rig.cfg->Button6->click();
    RESPONDED(r);
    const QByteArray mem = rig.e->device().memory();
    // Compared with bytes written out in this test and not with the program's own default image,
    // so an error in that image cannot hide itself.
    QCOMPARE(mem.left(640), defaultImageFromTable());
    // Memory above the configuration, from byte 640 on, is kept.
    QCOMPARE(mem.mid(640), before.mid(640));
    QCOMPARE(withCommand(rig.sent(), 0x03).size(), 40);
    QCOMPARE(withCommand(rig.sent(), 0x0D, 0x0D).size(), 1);
    QCOMPARE(Conf::ConfQ[0].FormulaNo, formula);     // the model is not changed
    QVERIFY(!rig.cfg->isVisible());
    // every heat system of the meter now has no formula
    for (int j = 0; j < 4; ++j)
        QCOMPARE(rig.e->device().formulaCode(j), quint8(0xFF));
}

void TestShellConfTransfer::closeDuringWrite_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("write goes on to the restart") << false;
    QTest::newRow("write fails after the close") << true;
}

void TestShellConfTransfer::closeDuringWrite()
{
    QFETCH(bool, fails);
    Rig rig(Link::Tcp);
    QVERIFY(rig.ok());
    QVERIFY(rig.open());
    QVERIFY(rig.read());
    QVERIFY(rig.toFinish(false));
    rig.spy->clear();
    bool visibleAfterClose = false;
    // The close comes at the fourth block. Unlike a read, a write is not cut short by it, since
    // the meter would be left with parts of two configurations; the drop at frame 10 therefore
    // hits a write that is still going on.
    connect(rig.e.get(), &emu::MeterEmulator::frameReceived, this, [&] {
        if (rig.spy->size() == 4) {
            rig.cfg->close();
            visibleAfterClose = rig.cfg->isVisible();
        }
        if (fails && rig.spy->size() == 10)
            rig.e->faults().dropCount = -1;
    });
    dlg::Responder r;
    // Even with the close already asked for, a failure is still reported and the clock question
    // still put.
    if (fails)
        r.expect(QStringLiteral("Конфигурация не записана"));
    else
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDNO);
    rig.cfg->Button10->click();
    RESPONDED(r);
    QVERIFY(visibleAfterClose);
    // The postponed close takes effect in both cases. Without a close request a failed write
    // leaves the window open, as writeRefusedOrFailed checks.
    QVERIFY(!rig.cfg->isVisible());
    const QList<QByteArray> sent = rig.sent();
    QCOMPARE(withCommand(sent, 0x03).size(), fails ? 10 : 40);
    QCOMPARE(withCommand(sent, 0x0D, 0x0D).size(), fails ? 0 : 1);
}

void TestShellConfTransfer::paramPanel_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("rows");
    // Bytes in the dump file. For type 3 each line takes 20 bytes, so 98 rows give 1960; type 20
    // has shorter lines for three-digit numbers, so its 930 is less than 55 times 20.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("archBusy");
    QTest::newRow("DR-7 (type 20)") << 20 << 55 << 930 << false;
    QTest::newRow("QX-7 type 3, archive window open") << 3 << 98 << 1960 << true;
}

void TestShellConfTransfer::paramPanel()
{
    QFETCH(int, type);
    QFETCH(int, rows);
    QFETCH(int, size);
    QFETCH(bool, archBusy);
    emu::Options o;
    o.model = emu::Model::OldQX7;
    o.oldType = type;
    Rig rig(Link::Tcp, o);
    // The search is over by now, but the panel reads the parameters only on the command below, so
    // setting them here is early enough. Parameter 5 is checked for type 3, and 29, 70 and 117 for
    // type 20.
    rig.e->device().setOldParam(5, QByteArray(1, 7));
    rig.e->device().setOldParam(29, QByteArray(1, 7));
    rig.e->device().setOldParam(117, floatBytes(12.5f));
    rig.e->device().setOldParam(70, floatBytes(-1.5f));
    rig.e->device().setOldParam(101, QByteArray("\xDE\xDE\xDE\x44", 4));   // "222 222 222 68 "
    QVERIFY(rig.ok());
    QVERIFY(P::DevOldQX7);
    // Stands for an open archive window, which must not keep the parameters from being read. The
    // flag is global and outlives the rig, so it is cleared again after the read.
    QX_7M::ArchBusy = archBusy;
    // The command borrows the status bar for its waiting text. Both texts are kept here to check
    // that they come back.
    const QString panel0 = rig.w->PanelText(0);
    const QString panel1 = rig.w->PanelText(1);
    rig.spy->clear();

    dlg::Responder r;
    QString statusWhileReading;
    r.expect(QStringLiteral("Параметры успешно считаны"));
    // Sampled while the success message is up, since the old text is back once the command has
    // returned.
    r.onShow([&](const dlg::Shown &) { statusWhileReading = rig.w->PanelText(1); });
    rig.w->N15->trigger();
    RESPONDED(r);
    QX_7M::ArchBusy = false;
    // For an older meter the command shows the panel on the main window and leaves the
    // configuration window closed.
    QVERIFY(!rig.cfg->isVisible());
    QCOMPARE(statusWhileReading, QStringLiteral("Считываются параметры. Ждите..."));
    QCOMPARE(rig.w->PanelText(0), panel0);
    QCOMPARE(rig.w->PanelText(1), panel1);

    TParamQX7 *p = rig.w->ParamQX7.get();
    QVERIFY(p && p->Shown());
    QCOMPARE(p->Panel->geometry(), QRect(10, 30, 440, 165));
    QCOMPARE(p->Label->text(), QStringLiteral("Параметры прибора QX-7(DR-7))"));
    QCOMPARE(p->ListView->headerItem()->text(0), QStringLiteral("№ пар"));
    QCOMPARE(p->ListView->headerItem()->text(1), QStringLiteral("Значение пар"));
    QCOMPARE(p->ListView->headerItem()->text(2), QStringLiteral("Байты"));
    // every header's text whole: its column as wide as the text and the margins the
    // style draws it within
    const int margin = p->ListView->header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, p->ListView->header());
    for (int i = 0; i < 3; ++i) {
        // Measured with the header's own font, which may differ from that of the rows.
        const int text = p->ListView->header()->fontMetrics().horizontalAdvance(p->ListView->headerItem()->text(i));
        QVERIFY2(p->ListView->columnWidth(i) >= text + 2 * margin,
                 qPrintable(QStringLiteral("column %1: %2 for %3").arg(i).arg(p->ListView->columnWidth(i)).arg(text)));
    }
    QCOMPARE(p->ListView->topLevelItemCount(), rows);
    // every value whole: its column as wide as the widest text shown in it and the
    // margins the style draws an item's text within
    const int itemMargin = 2 * (p->ListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, p->ListView) + 1);
    // The values set above include the long byte text of parameter 101, so the third column is
    // tested with wide content. The widest text is remembered to name it if the check fails.
    for (int i = 0; i < 3; ++i) {
        int widest = 0;
        QString which;
        for (int r = 0; r < p->ListView->topLevelItemCount(); ++r) {
            const QString t = p->ListView->topLevelItem(r)->text(i);
            const int w = p->ListView->fontMetrics().horizontalAdvance(t);
            if (w > widest) {
                widest = w;
                which = t;
            }
        }
        QVERIFY2(p->ListView->columnWidth(i) >= widest + itemMargin,
                 qPrintable(QStringLiteral("column %1: %2 for \"%3\" (%4)").arg(i).arg(p->ListView->columnWidth(i)).arg(which).arg(widest)));
    }
    QVERIFY(p->ListView->findItems(QStringLiteral("222 222 222 68 "), Qt::MatchExactly, 2).size() == 1);
    // One request for each row: no parameter is asked twice.
    QCOMPARE(withCommand(rig.sent(), 0x0E).size(), rows);
    QVERIFY(p->ReadButton->isEnabled() && p->CloseButton->isEnabled());
    QCOMPARE(p->ProgressBar->value(), 0);

    const QByteArray dump = readAll(rig.path(QStringLiteral("12345678.cfg")));
    QCOMPARE(dump.size(), size);
    // The first line is parameter 0, whose value is the meter's type.
    QVERIFY(dump.startsWith(QByteArray("0   ") + QByteArray::number(type)));
    // Lines end with "\n" and then "\r", the reverse of the usual order, and the last line has the
    // ending too.
    QVERIFY(dump.endsWith("\n\r"));
    QCOMPARE(dump.count("\n\r"), rows);
    if (type == 20) {
        // The line ending in front anchors the number, so that 29 cannot match the end of a longer
        // one. Short numbers are padded to 18 characters: "29", three blanks, "7" and twelve
        // blanks.
        QVERIFY(dump.contains("\n\r29   7" + QByteArray(12, ' ') + "\n\r"));
        QVERIFY(dump.contains("\n\r70   -1.50" + QByteArray(8, ' ') + "\n\r"));
        QVERIFY(dump.contains("\n\r117   12.50  \n\r"));
        QTreeWidgetItem *row117 = p->ListView->topLevelItem(21);
        QCOMPARE(row117->text(0), QStringLiteral("117"));
        QCOMPARE(row117->text(1), QStringLiteral("12.50"));
        // 12.5 as a float is 0x41480000. The meter sends the low byte first, so the bytes are 0,
        // 0, 0x48 and 0x41, shown in decimal as 72 and 65.
        QCOMPARE(row117->text(2), QStringLiteral("0 0 72 65 "));
    } else {
        QVERIFY(dump.contains("\n\r5   7             \n\r"));    // 5, three blanks, 7, thirteen blanks
        QTreeWidgetItem *row5 = p->ListView->topLevelItem(5);
        QCOMPARE(row5->text(0), QStringLiteral("5"));
        QCOMPARE(row5->text(1), QStringLiteral("7"));
        QCOMPARE(row5->text(2), QStringLiteral("7 "));
        // Cutting at "\r" leaves 18 characters and the "\n" in each piece, 19 in all, and an empty
        // piece after the last ending.
        for (const QByteArray &line : dump.split('\r'))
            QVERIFY(line.isEmpty() || line.size() == 19);
    }
}

void TestShellConfTransfer::paramPanelFailuresAndFile()
{
    emu::Options o;
    o.model = emu::Model::OldQX7;
    o.oldType = 20;
    Rig rig(Link::Tcp, o);
    QVERIFY(rig.ok());
    const QString path = rig.path(QStringLiteral("12345678.cfg"));
    // Any existing file of this name brings up the overwrite question; its content is not looked
    // at.
    QVERIFY(writeAll(path, "older"));
    rig.spy->clear();
    {
        // the file is replaced only when the user agrees
        dlg::Responder r;
        r.expect(QStringLiteral("Файл 12345678.cfg уже есть в рабочей директории. Перезаписать?"), dlg::IDNO);
        rig.w->N15->trigger();
        RESPONDED(r);
        QCOMPARE(readAll(path), QByteArray("older"));
        QCOMPARE(rig.sent().size(), 0);
        // The panel is built before the question is asked, so after a "no" it is there with its
        // read button ready for the next attempt.
        QVERIFY(rig.w->ParamQX7->ReadButton->isEnabled());
    }
    // a parameter that does not come: what was read before stays, in the list and the file
    connect(rig.e.get(), &emu::MeterEmulator::frameReceived, this, [&](const QByteArray &f) {
        // Set anew on each frame: the request for parameter 30 turns the endless drop on, any
        // other request turns it off.
        rig.e->faults().dropCount = quint8(f[4]) == 0x0E && quint8(f[5]) == 30 ? -1 : 0;
    });
    dlg::Responder r;
    r.expect(QStringLiteral("Перезаписать?"), dlg::IDYES).expect(QStringLiteral("Сбой чтения параметрa 30"));
    rig.w->ParamQX7->ReadButton->click();
    RESPONDED(r);
    // Expecting a part of the text would also accept a longer message, so the last one shown is
    // compared whole.
    QCOMPARE(r.shown().last().text, QStringLiteral("Сбой чтения параметрa 30")); // a Latin "a"
    // Parameters 0 and 29 come before 30 in the list of type 20, so two rows remain, and the file
    // holds their two lines of 20 bytes.
    QCOMPARE(rig.w->ParamQX7->ListView->topLevelItemCount(), 2);
    const QByteArray dump = readAll(path);
    QCOMPARE(dump.size(), 40);
    QVERIFY(dump.startsWith("0   20"));
    QVERIFY(dump.mid(20).startsWith("29   "));
    QVERIFY(rig.w->ParamQX7->ReadButton->isEnabled());

    // a value longer than its column is written whole
    rig.e->faults().dropCount = 0;
    // Removes the handler above, which would otherwise turn the drop on again at parameter 30. The
    // rig's spy is another receiver and stays connected.
    rig.e->disconnect(this);
    rig.e->device().setOldParam(150, floatBytes(123456.78f));
    r.expect(QStringLiteral("Перезаписать?"), dlg::IDYES).expect(QStringLiteral("Параметры успешно считаны"));
    rig.w->ParamQX7->ReadButton->click();
    RESPONDED(r);
    const QByteArray whole = readAll(path);
    // "123456.78" has 9 characters where the column gives 7. The value is not cut, so the line and
    // with it the file grow by 2 bytes.
    QCOMPARE(whole.size(), 930 + 2);
    QVERIFY(whole.endsWith("\n\r150   123456.78\n\r"));
}

void TestShellConfTransfer::paramPanelOneAtATime()
{
    emu::Options o;
    o.model = emu::Model::OldQX7;
    o.oldType = 20;
    Rig rig(Link::Tcp, o);
    QVERIFY(rig.ok());
    rig.spy->clear();
    // the command again while the panel reads: refused
    bool again = false;
    connect(rig.e.get(), &emu::MeterEmulator::frameReceived, this, [&](const QByteArray &f) {
        // The flag is set before the trigger, so the command is given a second time just once,
        // from inside the running read at parameter 101.
        if (!again && quint8(f[4]) == 0x0E && quint8(f[5]) == 101) {
            again = true;
            rig.w->N15->trigger();
        }
    });
    dlg::Responder r;
    r.expect(QStringLiteral("Параметры успешно считаны"));
    rig.w->N15->trigger();
    RESPONDED(r);
    QVERIFY(again);
    // 55 requests are a single full read: the second command neither started its own nor made the
    // first begin again.
    QCOMPARE(withCommand(rig.sent(), 0x0E).size(), 55);
    QWidget *central = rig.w->centralWidget();
    // The panel is counted by its object name among the children of the central widget, so a
    // second one laid over the first would be found.
    QCOMPARE(central->findChildren<QFrame *>(QStringLiteral("ParamQX7")).size(), 1);

    // once more: the same panel comes forward and reads again
    QFrame *panel = rig.w->ParamQX7->Panel;
    // The file exists since the first read, so each further read asks before replacing it.
    r.expect(QStringLiteral("Перезаписать?"), dlg::IDYES).expect(QStringLiteral("Параметры успешно считаны"));
    rig.w->N15->trigger();
    RESPONDED(r);
    QCOMPARE(rig.w->ParamQX7->Panel.data(), panel);
    // The spy was not cleared, so this is the sum of two reads of 55.
    QCOMPARE(withCommand(rig.sent(), 0x0E).size(), 110);

    // "Закрыть" frees it; the command builds it anew
    rig.w->ParamQX7->CloseButton->click();
    // The pointer must be empty right after the click, while the widget itself may be deleted
    // later by the event loop; that is why the next line waits instead of comparing once.
    QVERIFY(!rig.w->ParamQX7->Panel);
    QTRY_COMPARE(central->findChildren<QFrame *>(QStringLiteral("ParamQX7")).size(), 0);
    r.expect(QStringLiteral("Перезаписать?"), dlg::IDYES).expect(QStringLiteral("Параметры успешно считаны"));
    rig.w->N15->trigger();
    RESPONDED(r);
    QVERIFY(rig.w->ParamQX7->Shown());
    QCOMPARE(rig.w->ParamQX7->ListView->topLevelItemCount(), 55);
}

// "Считать конфигурацию с прибора", an edit and "Записать конфигурацию в прибор"
// with the clock set, against a meter that answers every request late, 1 to 4
// times the time-out by a table of delays, one request at a time: the file is the
// meter's memory, and every block, the clock set and the restart reach the meter
// once.
void TestShellConfTransfer::slowMeterReadAndWrite_data()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Serial;
    QTest::newRow("broker") << Link::Broker;
}

void TestShellConfTransfer::slowMeterReadAndWrite()
{
    QFETCH(Link, link);
    emu::Options o;
    o.seed = 11;
    Rig rig(link, o);
    QVERIFY(rig.ok());
    // In milliseconds. Time-out and attempts are set directly in the link after the search, so the
    // search itself ran with the usual values against a meter that was not yet slowed.
    const int t = 50;
    C::DelAnswer = t;
    C::NReq = 3;
    // From here on each answer comes late by the next delay of the table. The object must live
    // until the write has ended.
    linktest::SlowMeter slow(*rig.e, linktest::lateTable(t));
    QVERIFY(rig.open());
    QVERIFY(rig.read());
    const QByteArray file = readAll(rig.path(QStringLiteral("12345678.cfg")));
    QCOMPARE(file.size(), 2518);
    // Compared block by block, so that a late answer taken for that of another block shows up with
    // its address.
    for (int at = 0; at < 2512; at += 16)
        QVERIFY2(file.mid(at, 16) == rig.e->device().memory().mid(at, 16), qPrintable(QStringLiteral("block at %1").arg(at)));

    const QByteArray saved = rig.saveEditedTMax2();
    QCOMPARE(saved.size(), 2518);
    // Forgets the requests of the read; the numbers below belong to the write alone.
    slow.clearCounts();
    dlg::Responder r;
    r.expect(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), dlg::IDYES);
    rig.cfg->Button10->click();
    RESPONDED(r);
    QVERIFY(!rig.cfg->isVisible());
    // As hexadecimal text a difference can be read in the failure message.
    QCOMPARE(rig.e->device().memory().left(640).toHex(), saved.left(640).toHex());
    QCOMPARE(slow.countOf(0x03), 40);
    // No block reached the meter twice: a late answer is waited for and not met by sending the
    // same block again.
    QCOMPARE(slow.mostOf(0x03), 1);
    QCOMPARE(slow.countOf(0x0D, 0x03), 1);
    QCOMPARE(slow.countOf(0x0D, 0x0D), 1);
    // 40 blocks, the clock and the restart, and nothing else.
    QCOMPARE(slow.frames().size(), 42);
}

// "Записать конфигурацию в прибор" at the default time-out with 2 and 3 attempts, the
// meter answering one block 2.8 times the time-out late (the others in time): with 3
// attempts the block's late answer is waited for and the configuration written; with
// 2 it comes after the attempts and the write stops there, saying so. Either way every
// block sent reaches the meter once, and the meter holds what was sent.
void TestShellConfTransfer::lateBlockAtDefaultTimeOut_data()
{
    QTest::addColumn<int>("attempts");
    QTest::newRow("3 attempts") << 3;
    QTest::newRow("2 attempts") << 2;
}

void TestShellConfTransfer::lateBlockAtDefaultTimeOut()
{
    QFETCH(int, attempts);
    Rig rig(Link::Tcp);
    QVERIFY(rig.ok());
    QVERIFY(rig.open());
    QVERIFY(rig.read());
    QVERIFY(rig.toFinish(false));
    // Filled after page 4 was reached, so the change brings no question about saving. Only the low
    // byte is kept (i = 20 gives 265, stored as 9). Neighbouring blocks differ, so a block left
    // out or written to the next one's place is noticed.
    for (int i = 0; i < Conf::ConfImageSize; ++i)
        Conf::ConfImage[size_t(i)] = quint8(i * 13 + 5);
    C::DelAnswer = C::DefaultDelAnswer;
    // Three attempts wait up to 3 time-outs and two up to 2; a delay of 2.8 lies between them,
    // which decides how each row ends.
    C::NReq = attempts;
    const int late = 10;   // the block whose answer is late
    // One delay for each of the 40 blocks of the write. Index 10 is the eleventh, so ten blocks
    // are written before it.
    QList<int> delays(40, 0);
    delays[late] = 1400;
    linktest::SlowMeter slow(*rig.e, delays);
    dlg::Responder r;
    if (attempts == 3)
        r.expect(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), dlg::IDNO);
    else
        r.expect(QStringLiteral("Конфигурация не записана\nПрибор может содержать часть новой и часть прежней "
                                "конфигурации. Запишите конфигурацию ещё раз, прежде чем пользоваться прибором."));
    rig.cfg->Button10->click();
    RESPONDED(r);
    // With 2 attempts the write gives up while the meter is still busy with the late block, so the
    // counts are read only after the meter has answered everything.
    QVERIFY(linktest::answeredAll(*rig.e, qxt::scaled(5000)));
    // The late block counts as well: it did reach the meter, only its answer came after the
    // program had stopped waiting. That makes 11 blocks.
    const int blocks = attempts == 3 ? 40 : late + 1;
    QCOMPARE(slow.countOf(0x03), blocks);
    QCOMPARE(slow.mostOf(0x03), 1);
    const QByteArray image(reinterpret_cast<const char *>(Conf::ConfImage.data()), Conf::ConfImageSize);
    // Only the part that was sent is compared: 640 bytes after a full write, 176 after the one
    // that stopped.
    QCOMPARE(rig.e->device().memory().left(16 * blocks).toHex(), image.left(16 * blocks).toHex());
    QCOMPARE(slow.countOf(0x0D, 0x0D), attempts == 3 ? 1 : 0);   // the restart after a write
}

// "Считать конфигурацию с прибора" and "Записать конфигурацию в прибор" with three
// attempts from a meter that answers every request one at a time 8.3 (with
// QX_LATE_ALL also 5) times the time-out late from the main window's search on (the
// program's 300 ms against 2.5 s and 1.5 s, scaled as tests/common/LateScale.h says):
// the search's repeats teach the link the meter's pace; the configuration is read and
// written right, every block once, each within 1.3 times the meter's own time for its
// requests (and what of the search it still works off).
void TestShellConfTransfer::lateFromTheSearchOn_data()
{
    // Tenths keep the delay in whole numbers: before scaling, 300 * 83 / 10 is 2490 ms and 300 *
    // 50 / 10 is 1500 ms.
    QTest::addColumn<int>("late10");   // tenths of the time-out
    QTest::newRow("8.3x") << 83;
    if (qxt::lateAll())
        QTest::newRow("5x") << 50;
}

void TestShellConfTransfer::lateFromTheSearchOn()
{
    QFETCH(int, late10);
    const int t = qxt::lateScaled(300);
    const int delay = t * late10 / 10;
    std::unique_ptr<linktest::SlowMeter> late;   // one request at a time, each `delay` late
    // Both the short time-out and the slow meter have to be in place before the search, so they
    // are set in the callback: the former through the settings, which the program reads itself,
    // the latter on the emulator just made.
    Rig rig(Link::Tcp, emu::Options(), [&](Fixture &f, emu::MeterEmulator &e) {
        f.set(QStringLiteral("DelAnswer"), QString::number(t));
        f.set(QStringLiteral("NReq"), QStringLiteral("3"));
        late = std::make_unique<linktest::SlowMeter>(e, QList<int>{delay});
    });
    QVERIFY(rig.ok());
    // Shows that the settings made in the callback have reached the link.
    QCOMPARE(C::NReq, 3);
    QVERIFY(rig.open());
    linktest::SlowMeter &slow = *late;
    // The search's own requests are not to be counted with those of the read.
    slow.clearCounts();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.read());
    const qint64 readMs = clock.elapsed();
    // The bound on the time uses the number of requests the meter really received, so it stays
    // right if the read needs more than the 157 blocks.
    const int reads = int(slow.frames().size());
    const QByteArray file = readAll(rig.path(QStringLiteral("12345678.cfg")));
    QCOMPARE(file.size(), 2518);
    for (int at = 0; at < 2512; at += 16)
        QVERIFY2(file.mid(at, 16) == rig.e->device().memory().mid(at, 16), qPrintable(QStringLiteral("block at %1").arg(at)));
    const QByteArray saved = rig.saveEditedTMax2();
    slow.clearCounts();
    dlg::Responder r;
    r.expect(QStringLiteral("Синхронизировать <Дату/Время> с <Датой/Время> компьютера?"), dlg::IDNO);
    clock.restart();
    rig.cfg->Button10->click();
    RESPONDED(r);
    const qint64 writeMs = clock.elapsed();
    QCOMPARE(rig.e->device().memory().left(640).toHex(), saved.left(640).toHex());
    QCOMPARE(slow.countOf(0x03), 40);
    QCOMPARE(slow.mostOf(0x03), 1);
    const int writes = int(slow.frames().size());
    // Logged also when the test passes, so that a slowly growing time can be seen before it
    // reaches the bound.
    qInfo("time-out %d ms, meter %d ms late: read %d requests in %lld ms, wrote %d in %lld ms", t, delay, reads,
          readMs, writes, writeMs);
    // the read works off the search's repeats first (the three types' identifications)
    QVERIFY2(readMs <= qint64(reads + 9) * delay * 13 / 10 + qxt::scaled(1000), qPrintable(QString::number(readMs)));
    // Before scaling, 41 requests of 2490 ms may take 41 * 2490 * 1.3, about 132.7 s, and one
    // second more. The 9 extra requests allowed for the read are not needed here, because the
    // search's repeats were worked off before the write began.
    QVERIFY2(writeMs <= qint64(writes) * delay * 13 / 10 + qxt::scaled(1000), qPrintable(QString::number(writeMs)));
}

// The application it makes is the one with widgets, which the windows need. The class with
// Q_OBJECT is in this source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestShellConfTransfer)
#include "test_shell_conf_transfer.moc"
