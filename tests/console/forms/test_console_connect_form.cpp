// The connection window against the meter emulator: opening a link from the window's
// settings and its errors, the port list, the address search (and Escape while it
// runs), and that showing the window closes the link.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/Peers.h"
#include "console/forms/TermFrm.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"
#include "console/link/DeviceModels.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/HexEdits.h"
#include "emulator/MeterEmulator.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/EmulatorLinks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QTemporaryDir>

#include <memory>

using namespace QX7_Frm;
using common::LinkKind;

class TestConsoleConnectForm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::MeterEmulator> m_emu;
    std::unique_ptr<TConnectForm> m_form;
    std::unique_ptr<TQX7Device> m_dev;
    int m_deviceListShown = 0;
    int m_endProgram = 0;

    void startEmulator(emu::Model model = emu::Model::OldQX7)
    {
        m_emu = ctk::emulatorOnEveryLink(model);
        QVERIFY(m_emu);
    }

    // Fills the link page for the emulator and connects.
    bool connectLink(const QString &link)
    {
        TConnectForm &f = *m_form;
        const ConnectFrm::TConnectionSettings s = ctk::emulatorLink({}, link, ctk::everyLinkPorts(*m_emu));
        f.SetConnectionKind(s.kind);
        if (s.kind == LinkKind::Serial) {
            f.ComPort_Number->setEditText(s.comPort);
            f.cbBaud->setCurrentIndex(s.baud);
        } else if (s.kind == LinkKind::Tcp) {
            f.TCPPort_IP->setText(s.tcpIp);
            f.TCPPort_Number->setValue(s.tcpPort);
        } else {
            f.ZANDORBROKER_IP->setText(s.brokerIp);
            f.ZANDORBROKER_Port->setValue(s.brokerPort);
            f.NODX_ID->setText(s.nodxId);
            f.NODX_Port->setCurrentIndex(s.nodxPort);
            f.NODX_Baud->setCurrentIndex(s.nodxBaud);
        }
        f.btnConnectClick();
        return f.Connected();
    }

    bool connectLinkSerial(const QString &port)
    {
        m_form->SetConnectionKind(LinkKind::Serial);
        m_form->ComPort_Number->setEditText(port);
        m_form->btnConnectClick();
        return m_form->Connected();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }

    void init()
    {
        ConsoleState::Reset();
        Peers::Reset();
        QX7_Frm::Reset();
        m_deviceListShown = 0;
        m_endProgram = 0;
        Peers::TPeers &p = Peers::Get();
        p.ShowDeviceList = [this] { ++m_deviceListShown; };
        p.EndProgram = [this] { ++m_endProgram; };
        m_form = std::make_unique<TConnectForm>();
        m_dev = std::make_unique<TQX7Device>(m_form->Link());
        m_form->Link()->RegisterDeviceWindow(TDeviceFamily::QX7, m_dev.get());
        m_form->TimeOutEdt->setValue(300);
        startEmulator();
    }

    void cleanup()
    {
        m_form->Link()->RegisterDeviceWindow(TDeviceFamily::QX7, nullptr);
        m_dev.reset();
        m_form.reset();
        m_emu.reset();
        Peers::Reset();
    }

    // The window hands every change of its settings to the link at once, as the
    // controls hold them.
    void settingsReachTheLink()
    {
        m_form->SetConnectionKind(LinkKind::Broker);
        m_form->NODX_ID->setText(QStringLiteral("77"));
        m_form->NODX_Baud->setCurrentIndex(4);
        m_form->TimeOutEdt->setValue(2500);
        m_form->NetAddr->SetValue(0x4321);
        const ConnectFrm::TConnectionSettings &s = m_form->Link()->Settings();
        QCOMPARE(s.kind, LinkKind::Broker);
        QCOMPARE(s.NodxIdValue(), 77);
        QCOMPARE(s.NodxBaudText(), QStringLiteral("38400"));
        QCOMPARE(m_form->Link()->TimeoutMs(), 2500);
        QCOMPARE(m_form->Link()->NetAddrValue(), 0x4321);
        QCOMPARE(m_form->Link()->StatusKindText(), QStringLiteral("Zandor Брокер"));

        // Set through the window, a value outside a control's range is what the
        // control makes of it.
        ConnectFrm::TConnectionSettings wide = m_form->ConnectionSettings();
        wide.kind = LinkKind::Tcp;
        wide.tcpPort = 70000;
        wide.timeout = -4;
        m_form->SetConnectionSettings(wide);
        QCOMPARE(m_form->Link()->Settings().tcpPort, 65535);
        QCOMPARE(m_form->Link()->TimeoutMs(), 0);
        QCOMPARE(m_form->pcConnection->currentIndex(), 1);
    }

    void connectErrors()
    {
        // A TCP port where nothing listens.
        quint16 port;
        {
            QTcpServer s;
            QVERIFY(s.listen(QHostAddress::LocalHost));
            port = s.serverPort();
        }
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка открытия порта 127.0.0.1:%1").arg(port), dlg::mrOk);
            m_form->SetConnectionKind(LinkKind::Tcp);
            m_form->TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
            m_form->TCPPort_Number->setValue(port);
            m_form->btnConnectClick();
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
            QCOMPARE(r.shown().first().caption, QStringLiteral("Error"));
        }
        QVERIFY(!m_form->Connected());
        QCOMPARE(m_deviceListShown, 1);
        QVERIFY(m_form->btnConnect->isEnabled());
        QCOMPARE(m_form->Link()->PollSuspendCount(), 1);   // the closed link's one pause

        // A modem link with no modem to dial: an error, never a silent failure.
        m_form->cbModem->setChecked(true);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка открытия порта COM5\r\nСвязь через модем недоступна"), dlg::mrOk);
            QVERIFY(!connectLinkSerial(QStringLiteral("COM5")));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        }
        QCOMPARE(m_deviceListShown, 2);
        m_form->cbModem->setChecked(false);

        // A serial port that cannot be opened: the box names the port and nothing
        // more; in command-line mode the program ends.
        TIniFile ini(KorvexIni::FileName());
        QVERIFY(ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM7"), m_dir.filePath("no-such-tty")));
        ConsoleState::SetCmdLineMode(true);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка открытия порта COM7"), dlg::mrOk);
            QVERIFY(!connectLinkSerial(QStringLiteral("COM7")));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
            QCOMPARE(r.shown().first().text, QStringLiteral("Ошибка открытия порта COM7"));
        }
        QCOMPARE(m_endProgram, 1);
        QCOMPARE(m_deviceListShown, 2);
    }

    void portList()
    {
        QCOMPARE(m_form->ComPort_Number->count(), 30);
        QCOMPARE(m_form->ComPort_Number->itemText(0), QStringLiteral("COM1"));
        QCOMPARE(m_form->ComPort_Number->itemText(29), QStringLiteral("COM30"));
    }

    // The search finds the older QX-7 on every link and leaves the link closed; an
    // answer that is valid but not 32 bytes long (a QX-7M) changes nothing.
    void meterSearch_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("model");
        QTest::addColumn<quint32>("found");
        QTest::newRow("pseudo-terminal") << "serial" << int(emu::Model::OldQX7) << 0x12345678u;
        QTest::newRow("tcp") << "tcp" << int(emu::Model::OldQX7) << 0x12345678u;
        QTest::newRow("broker") << "broker" << int(emu::Model::OldQX7) << 0x12345678u;
        QTest::newRow("16-byte answer") << "tcp" << int(emu::Model::QX7M) << 0u;
    }
    void meterSearch()
    {
        QFETCH(QString, link);
        QFETCH(int, model);
        QFETCH(quint32, found);
        m_emu.reset();
        startEmulator(emu::Model(model));
        QVERIFY(connectLink(link));   // fills the link page
        m_form->btnDisconnectClick();
        m_form->SetNetAddrValue(0x777);
        m_form->SearchBtnClick();
        QCOMPARE(quint32(m_form->NetAddrValue()), found);
        QCOMPARE(quint32(m_form->Link()->NetAddrValue()), found);
        QCOMPARE(MeterAddress, BroadcastAddress);
        QCOMPARE(m_emu->stats().lastRequest.left(5), QByteArray("QRST\x00", 5));
        QVERIFY(!m_form->Connected());
        QVERIFY(m_form->SearchBtn->isEnabled());
    }

    // Escape on the page tab while the search waits for a slow meter: the window stays,
    // and the search ends with the meter's address in it.
    void escapeDuringTheSearch()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_form->btnDisconnectClick();
        m_form->SetNetAddrValue(0x777);
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_emu->faults().delayMs = 200;
        bool pressed = false, searching = false;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, m_form.get(), [&](const QByteArray &) {
            if (pressed)
                return;
            pressed = true;
            QTimer::singleShot(0, m_form.get(), [&] {
                searching = !m_form->SearchBtn->isEnabled();
                m_form->PageControl1->tabBar()->setFocus();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            });
        });
        QTest::mouseClick(m_form->SearchBtn, Qt::LeftButton);
        QVERIFY(pressed && searching);
        QVERIFY(m_form->isVisible());
        QCOMPARE(quint32(m_form->NetAddrValue()), 0x12345678u);
        QVERIFY(m_form->SearchBtn->isEnabled());
        m_form->close();
        QVERIFY(!m_form->isVisible());
    }

    // The terminal with a model whose device window the console does not have (a
    // QX-7M): the answer is taken by its time or envelope length, logged once, and
    // the request is not repeated.
    void terminalWithoutDeviceWindow_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("pseudo-terminal") << "serial";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("broker") << "broker";
    }
    void terminalWithoutDeviceWindow()
    {
        QFETCH(QString, link);
        m_emu.reset();
        startEmulator(emu::Model::QX7M);
        TTermForm term(m_form->Link());
        m_form->cbModel->setCurrentIndex(ConnectFrm::ModelQX7M);
        QVERIFY(!m_form->Link()->DeviceWindowFor(m_form->Link()->CurrentKind()));
        QVERIFY(connectLink(link));
        term.AutoRequestChk->setChecked(false);
        QVERIFY(term.SendStrBtn->isEnabled());
        // Identify, "QRST", command 00, check word XOR 04 / sum 4A.
        term.Memo2->setText(QStringLiteral("51 52 53 54 00 00 00 00 00 00 00 00 00 00 04 4A"));
        term.SendStrBtnClick();
        QCOMPARE(m_emu->stats().framesReceived, 1);
        const QStringList lines = term.LogLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral("  5152535400000000000000000000044A")));
        QVERIFY(lines[1].startsWith(QStringLiteral(">> ")));
        QVERIFY(lines[1].endsWith(QStringLiteral("  ") + QString::fromLatin1(m_emu->stats().lastAnswer.toHex().toUpper())));
        QCOMPARE(m_emu->stats().lastAnswer.size(), 16);
        QCOMPARE(term.PanelText(4), QStringLiteral("1/1 Качество 100.00%"));
    }

    // While the terminal's send waits, "Отправить" is disabled, so a second press
    // sends nothing; afterwards it is enabled again.
    void terminalSendDisabledWhileWaiting()
    {
        TTermForm term(m_form->Link());
        QVERIFY(connectLink(QStringLiteral("tcp")));
        term.AutoRequestChk->setChecked(false);
        m_emu->faults().delayMs = 150;
        term.Memo2->setText(QString::fromLatin1(BuildFrame(0x12345678, CommandBlock({cmdVersion}), false).toHex(' ')));
        bool enabledWhileWaiting = true;
        QTimer::singleShot(60, &term, [&] {
            enabledWhileWaiting = term.SendStrBtn->isEnabled();
            term.SendStrBtn->click();
            QTest::keyClick(term.Memo2, Qt::Key_Return);
        });
        term.SendStrBtn->click();
        QVERIFY(!enabledWhileWaiting);
        QCOMPARE(m_emu->stats().framesReceived, 1);
        QVERIFY(term.SendStrBtn->isEnabled());
        QCOMPARE(m_form->Link()->Requests(), 1);
    }

    // Socket errors of a running session show in the status line (the terminal's
    // panel), which keeps the cause while requests cannot go out; an error the
    // socket reports itself also comes in a box, once per connection.
    void socketErrorsDuringSession()
    {
        TTermForm term(m_form->Link());
        TConnectLink *link = m_form->Link();
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_emu->faults().closeAfterRequest = true;
        MeterAddress = 0x12345678u;
        QVERIFY(!m_dev->SendRequest(CommandBlock({cmdVersion})));
        QVERIFY(!link->Connected());
        const QString cause = QStringLiteral("Удалённый узел закрыл соединение");
        QCOMPARE(link->StatusText(), cause);
        QCOMPARE(term.PanelText(1), cause);
        QVERIFY(!m_dev->SendRequest(CommandBlock({cmdVersion})));   // nothing goes out
        QCOMPARE(link->StatusText(), cause);

        m_emu->faults().closeAfterRequest = false;
        QVERIFY(connectLink(QStringLiteral("tcp")));
        dlg::Responder r;
        r.expect(ConsoleTexts::ProductTitle(), dlg::IDOK);
        Q_EMIT link->ClientSocket1->errorOccurred(QAbstractSocket::NetworkError);
        Q_EMIT link->ClientSocket1->errorOccurred(QAbstractSocket::NetworkError);
        QCOMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(r.shown().first().caption, ConsoleTexts::ProductTitle());
        QCOMPARE(r.shown().first().text, QStringLiteral("Ошибка сети"));
        QCOMPARE(link->StatusText(), r.shown().first().text);
    }

    // Showing the window for editing closes the link.
    void showClosesLink()
    {
        QVERIFY(connectLink(QStringLiteral("tcp")));
        m_form->show();
        QVERIFY(!m_form->Connected());
        m_form->hide();
    }
};

QTEST_MAIN(TestConsoleConnectForm)
#include "test_console_connect_form.moc"
