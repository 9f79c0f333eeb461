// The main window's commands for the test window, the terminal and the
// data-transfer device's archives, and the modem question when it closes.
#include "ShellFixture.h"

#include "emulator/EmuArchiveUpd.h"
#include "service/link/TermUnit_Term.h"
#include "service/link/TestLink_Tests.h"
#include "service/link/forms/TermUnit.h"
#include "service/link/forms/TestLink.h"
#include "service/link/forms/UPD_ARCH.h"
#include "tests/common/TimeScale.h"
#include "tests/link/PtyPeer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

using namespace shelltest;
namespace C = Connection;
namespace P = Prot_;

namespace {

// The main window with the test window and the terminal the main block gives it.
struct Windows
{
    explicit Windows(Fixture &f) : w(f.window())
    {
        w->AttachTestWindows(&tests, &terminal);
    }
    ~Windows()
    {
        if (Form8) {
            Form8->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    std::unique_ptr<TForm1> w;
    TForm5 tests;
    TForm7 terminal;
};

// Runs fn once the modal window is up (after `after` ms, when its showing asks the
// meter), then closes it; a window that never shows is closed anyway so that
// nothing waits. looked, when given, tells that the look has been taken.
void whileShown(QDialog *d, std::function<void()> fn, bool *shown, int after = 0, bool *looked = nullptr)
{
    *shown = false;
    if (looked)
        *looked = false;
    QTimer::singleShot(after, d, [=] {
        if (looked)
            *looked = true;
        *shown = d->isVisible();
        if (*shown)
            fn();
        d->reject();
    });
}

emu::Options updOptions()
{
    emu::Options o;
    o.model = emu::Model::UPD;
    o.number = QStringLiteral("90000001");
    o.updCapacity = 8;
    o.prepare = [](emu::Device &d) {
        emu::UpdCopy c;
        c.sectors = {1};
        c.meter.number = QStringLiteral("12345678");
        emu::writeUpdCopy(d, c);
    };
    return o;
}

} // namespace

class TestShellTests : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        QX_7M::Reset();
        TestLink::Reset();
    }

    void testWindow()
    {
        Fixture f;
        auto e = f.emulator(Link::Tcp);
        f.settingsFor(Link::Tcp, e.get());
        Windows ws(f);
        QVERIFY(ws.w->InitPort());
        QVERIFY(ws.w->N7->isEnabled() && ws.w->Flash1->isEnabled());

        dlg::Responder r;
        r.expect(QStringLiteral("Тест прошел успешно."));
        bool shown = false;
        whileShown(&ws.tests, [&] {
            QCOMPARE(ws.tests.windowTitle(), QStringLiteral("Тест связи"));
            QVERIFY(ws.tests.isModal());
            ws.tests.Button1->click();
            QCOMPARE(ws.tests.Label3->text(), QStringLiteral("100"));
        }, &shown);
        ws.w->N7->trigger();
        QVERIFY(shown);
        QCOMPARE(QX_7M::TestMode, 0);

        whileShown(&ws.tests, [&] {
            QCOMPARE(ws.tests.windowTitle(), QStringLiteral("Тест Flash"));
            QCOMPARE(ws.tests.Label3->text(), QStringLiteral("16"));
        }, &shown, qxt::scaled(300));
        ws.w->Flash1->trigger();
        QVERIFY(shown);
        QCOMPARE(QX_7M::TestMode, 1);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));

        // nothing while an archive window is open
        QX_7M::ArchBusy = true;
        const int frames = e->stats().framesReceived;
        bool looked = false;
        whileShown(&ws.tests, [] {}, &shown, 0, &looked);
        ws.w->N7Click();
        ws.w->Flash1Click();
        ws.w->ToolButton3Click();
        QTRY_VERIFY(looked);
        QVERIFY(!shown);
        QCOMPARE(e->stats().framesReceived, frames);
    }

    // The terminal takes the main window's port; its mode is ASCII again after it.
    void terminalOnTheMainWindowsPort()
    {
        Fixture f;
        auto e = f.emulator(Link::Serial);
        f.settingsFor(Link::Serial, e.get());
        Windows ws(f);
        QVERIFY(ws.w->InitPort());
        QCOMPARE(ws.w->Port->currentText(), QStringLiteral("COM7"));
        bool shown = false;
        whileShown(&ws.terminal, [&] {
            QCOMPARE(ws.terminal.portText(), QStringLiteral("COM7"));
            ws.terminal.RadioButton2->setChecked(true);
        }, &shown);
        ws.w->ToolButton3->click();
        QVERIFY(shown);
        QVERIFY(ws.terminal.RadioButton1->isChecked());
        // the port stays the one the meter answers on
        QVERIFY(P::ReadIdent());
    }

    // With the data-transfer device: the terminal only after the question; the
    // database command opens the device-archive window, or says the link failed.
    void dataTransferDevice()
    {
        Fixture f;
        const QString oldCwd = QDir::currentPath();
        QDir::setCurrent(f.dir.path());
        auto e = f.emulator(Link::Tcp, updOptions());
        f.settingsFor(Link::Tcp, e.get());
        Windows ws(f);
        QVERIFY(ws.w->InitPort());
        QVERIFY(P::DevUPD);
        QCOMPARE(P::UpdCapacity, 8);
        QVERIFY(ws.w->N6->isEnabled() && ws.w->N7->isEnabled());

        dlg::Responder r;
        r.expect(QStringLiteral("Подключено устройство УПД! Работать с терминалом?"), dlg::IDNO);
        bool shown = false, looked = false;
        whileShown(&ws.terminal, [] {}, &shown, 0, &looked);
        ws.w->ToolButton3->click();
        QTRY_VERIFY(looked);
        QVERIFY(!shown);
        QCOMPARE(r.shown().last().caption, QStringLiteral("Сообщение"));

        ws.w->ToolButton1Click();
        QVERIFY(Form8);
        QVERIFY(QX_7M::ArchBusy);
        QCOMPARE(Form8->ListView1->topLevelItemCount(), 8);
        QCOMPARE(Form8->ListView1->topLevelItem(1)->text(3), QStringLiteral("QX-7M №12345678"));
        // a list that cannot be read again closes the window and says so here
        e->faults().dropCount = -1;
        Form8->BackListClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form8 && !QX_7M::ArchBusy);
        QCOMPARE(ws.w->PanelText(1), QStringLiteral("Загрузка архива прервана!"));

        ws.w->ToolButton1Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form8 && !QX_7M::ArchBusy);
        QCOMPARE(ws.w->PanelText(1), QStringLiteral("Сбой связи с прибором"));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QDir::setCurrent(oldCwd);
    }

    // Closing with a port in the terminal's box offers the modem's hang-up.
    void closingHangsUpTheModem_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << int(dlg::IDYES);
        QTest::newRow("no") << int(dlg::IDNO);
    }
    void closingHangsUpTheModem()
    {
        QFETCH(int, answer);
        Fixture f;
        linktest::PtyPeer peer;
        QVERIFY(peer.ok());
        f.settingsFor(Link::Tcp, nullptr);
        f.set(QStringLiteral("COM7"), peer.path(), QStringLiteral("Ports"));
        Windows ws(f);
        ws.terminal.setPortText(QStringLiteral("COM7"));
        ws.terminal.ComboBox1Change();
        QVERIFY(ws.terminal.Timer1->isActive());

        dlg::Responder r;
        r.expect(QStringLiteral("Оключить сеанс связи по модему?"), answer);
        QByteArray escape;
        if (answer == dlg::IDYES) {
            r.expect(QStringLiteral("Отключен")).onShow([&](const dlg::Shown &s) {
                if (s.text == QStringLiteral("Отключен"))
                    escape = peer.read(3);
            });
        }
        ws.w->N13->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QVERIFY(!ws.terminal.Timer1->isActive());
        if (answer == dlg::IDYES) {
            QCOMPARE(escape, QByteArray("+++"));
            QCOMPARE(peer.read(4), QByteArray("ATH\r"));
        } else {
            // bytes written next on the port (nothing purged) are the first the modem gets
            QVERIFY(TermUnit::ReadTerm(QStringLiteral("41 54 0d"), true));
            QVERIFY(Connection::WritePort(TermUnit::TermLen));
            QCOMPARE(peer.read(3), QByteArray("AT\r"));
        }
    }

    void closingWithoutTerminalPort()
    {
        Fixture f;
        f.settingsFor(Link::Tcp, nullptr);
        Windows ws(f);
        dlg::Responder r;
        ws.w->N13->trigger();
        QVERIFY(r.shown().isEmpty());
    }
};

QTEST_MAIN(TestShellTests)
#include "test_shell_tests.moc"
