// Other makers' meters and the GSM modem against the emulator: VKT-7, TSRV and VIST
// steps over TCP, the broker and a pseudo-terminal through the console's link, with
// the emulator's faults; the modem's dial, data mode and hang-up on a
// pseudo-terminal with a meter behind the call.
#include <QtTest>

#include "common/IniFile.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/Another_Frm_Proto.h"
#include "console/devices/CSDFrm_Modem.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "emulator/ForeignModem.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/EmulatorLinks.h"

#include <QTemporaryDir>

#include <memory>

using namespace Another_Frm;

namespace {

QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

const QDateTime kClock(QDate(2024, 3, 15), QTime(9, 23, 45));

// The modem's core as its window would be, its visibility and pictures seen.
struct ProbeModem : TCSDModem
{
    using TCSDModem::TCSDModem;
    int closed = 0;
    void CloseWindow() override
    {
        ++closed;
        TCSDModem::CloseWindow();
    }
};

} // namespace

class TestConsoleAnotherLink : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ForeignEmulator> m_emu;
    std::unique_ptr<emu::ModemEmulator> m_modemEmu;
    std::unique_ptr<TConnectLink> m_link;
    std::unique_ptr<TAnotherDevice> m_dev;
    std::unique_ptr<ProbeModem> m_modem;
    int m_kind = 0;

    KorvexIni::TCommonSettings &settings() { return ConsoleState::Settings(); }

    void startMeter(emu::ForeignKind kind, quint32 address)
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        o.clockStart = kClock;
        o.nodxId = 77;
        m_emu = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_emu->listenTcp());
        QVERIFY(m_emu->listenBroker());
        const QString pty = m_emu->openPty();
        QVERIFY(!pty.isEmpty());
        TIniFile ini(KorvexIni::FileName());
        QVERIFY(ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM4"), pty));
    }

    bool open(const QString &link, int kind, qint32 address)
    {
        m_kind = kind;
        m_dev->FKind = quint8(kind);
        m_dev->FStep = 0;
        ConnectFrm::TConnectionSettings s = m_link->Settings();
        s.modelExt = kind;
        s.netAddr = address;
        s.timeout = 150;
        s.modem = false;
        const ctk::TEmulatorPorts at{QStringLiteral("COM4"), m_emu->tcpPort(), m_emu->brokerPort(), QStringLiteral("77")};
        return ctk::reopenLink(*m_link, ctk::emulatorLink(s, link, at));
    }

    // One poll tick, as the poll thread runs it.
    void tick() { m_dev->TimerWorkTimer(nullptr); }

    // The meter's requests without the FF FF lead-in and CRC, as the meter reads them.
    QList<QByteArray> requests() const { return m_emu->stats().requests; }

    // A modem on its own pseudo-terminal (COM6) with the meter behind its calls.
    void startModem(const emu::ModemOptions &mo)
    {
        m_modemEmu = std::make_unique<emu::ModemEmulator>(mo);
        m_modemEmu->attachMeter(&m_emu->meter());
        const QString pty = m_modemEmu->openPty();
        QVERIFY(!pty.isEmpty());
        TIniFile ini(KorvexIni::FileName());
        QVERIFY(ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM6"), pty));
    }

    bool dialLink(const QString &number = QStringLiteral("5551234"))
    {
        m_kind = ConnectFrm::ModelVkt7;
        m_dev->FKind = ConnectFrm::ModelVkt7;
        m_dev->FStep = 0;
        ConnectFrm::TConnectionSettings s = m_link->Settings();
        s.kind = common::LinkKind::Serial;
        s.comPort = QStringLiteral("COM6");
        s.baud = 3;
        s.modem = true;
        s.telNum = number;
        s.modelExt = ConnectFrm::ModelVkt7;
        s.netAddr = 23;
        s.timeout = 300;
        return ctk::reopenLink(*m_link, s);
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
        ConsoleState::SetExtended(true);
        settings().repeats = 2;
        settings().lastbyte = 60;
        m_link = std::make_unique<TConnectLink>();
        m_dev = std::make_unique<TAnotherDevice>(m_link.get());
        m_dev->ModelSource = [this] { return m_kind; };
        m_link->RegisterDeviceWindow(TDeviceFamily::Another, m_dev.get());
        m_link->SetKindSource([this] { return m_kind; });
        m_modem = std::make_unique<ProbeModem>(m_link.get());
        m_modem->PortOpen = [this] { return m_link->SerialPortOpen(); };
        m_modem->OpenPort = [this] { return m_link->OpenSerialPort(); };
        m_modem->TelNum = [this] { return m_link->Settings().telNum; };
        m_modem->GuardTime = 250;
        m_link->RegisterModem(m_modem.get());
    }

    void cleanup()
    {
        m_link->RegisterModem(nullptr);
        m_link->Close();
        m_modem.reset();
        m_link.reset();
        m_dev.reset();
        m_modemEmu.reset();
        m_emu.reset();
    }

    // VKT-7 at 123: the first frame on the wire, the session texts, the service
    // data, then the clock on every tick; over every link.
    void vkt7Session_data()
    {
        QTest::addColumn<QString>("link");
        for (const char *l : {"tcp", "broker", "serial"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }
    void vkt7Session()
    {
        QFETCH(QString, link);
        startMeter(emu::ForeignKind::Vkt7, 23);
        QVERIFY(open(link, ConnectFrm::ModelVkt7, 123));
        tick();
        QCOMPARE(requests().value(0).toHex(' '), hex("FFFF17103FFF0000CC800000002AE0").toHex(' '));
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Прибор ВКТ7"), QStringLiteral("Связь установлена.")}));
        tick();
        QCOMPARE(m_dev->VerText(), QStringLiteral("номер версии ПО:2.3"));
        QCOMPARE(m_dev->NumText(), QStringLiteral("ID аб.:00123456"));
        QCOMPARE(m_dev->DisplayLines().value(2), QStringLiteral(" отчет 25 числа"));
        const QStringList clock{QStringLiteral("Хронометраж:"), QStringLiteral("Дата  15/3/2024"),
                                QStringLiteral("Время 9:XX:XX")};
        for (int i = 0; i < 3; ++i) {
            m_dev->SetDisplay({});
            tick();
            QCOMPARE(m_dev->DisplayLines(), clock);
        }
        QCOMPARE(requests().size(), 5);
        QCOMPARE(requests().last().left(8).toHex(' '), hex("FFFF17033FF60000").toHex(' '));
        QVERIFY(m_dev->DisplayGood());
    }

    // A short answer changes nothing; a bad CRC fails the exchange and the step is
    // sent again on the next tick.
    void vkt7Faults()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        QVERIFY(open(QStringLiteral("tcp"), ConnectFrm::ModelVkt7, 123));
        tick();
        m_emu->faults().shortCount = 1;
        m_emu->faults().shortTo = 10;
        tick();
        QCOMPARE(m_dev->FStep, 1);
        QVERIFY(m_dev->VerText().isEmpty());
        QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("Прибор ВКТ7"));

        m_emu->faults().badCrcCount = 2;   // both attempts
        tick();
        QCOMPARE(m_dev->FStep, 1);
        QVERIFY(!m_dev->DisplayGood());
        QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("Прибор ВКТ7"));
        QCOMPARE(requests().size(), 4);
        QCOMPARE(requests().at(2), requests().at(3));

        tick();   // the same step again, now answered
        QCOMPARE(requests().size(), 5);
        QCOMPARE(requests().at(4), requests().at(1));
        QCOMPARE(m_dev->FStep, 2);
        QVERIFY(m_dev->DisplayGood());
        QCOMPARE(m_dev->VerText(), QStringLiteral("номер версии ПО:2.3"));
    }

    // TSRV: the identification from the answer's data, the clock on every tick, the
    // values page after a key; an exception and a short answer change nothing.
    void tsrvSession_data()
    {
        QTest::addColumn<QString>("link");
        for (const char *l : {"tcp", "broker", "serial"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }
    void tsrvSession()
    {
        QFETCH(QString, link);
        startMeter(emu::ForeignKind::Tsrv, 0x21);
        QVERIFY(open(link, ConnectFrm::ModelTsrv031, 0x121));
        tick();
        QCOMPARE(requests().value(0).toHex(' '), QByteArray("21 11 ") + requests().value(0).right(2).toHex(' '));
        QCOMPARE(m_dev->NumText(), QStringLiteral("Производитель Теплоприбор"));
        QCOMPARE(m_dev->VerText(), QStringLiteral("Версия ПО 1.07"));
        QCOMPARE(m_dev->DisplayLines(),
                 (QStringList{QStringLiteral("Общая информация:"), QStringLiteral("Производитель Теплоприбор "),
                              QStringLiteral(" 1.07")}));
        const QString date = common::FormatDateTime(common::ShortDateFormat(), kClock);
        for (int i = 0; i < 2; ++i) {
            tick();
            QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("Хронометраж:"));
            QCOMPARE(m_dev->DisplayLines().value(1), QStringLiteral("Дата: ") + date);
            QVERIFY(m_dev->DisplayLines().value(2).startsWith(QStringLiteral("Время: 09:2")));
        }
        QCOMPARE(m_dev->FStep, 1);

        m_dev->KeyPressed(tagRight);
        tick();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Температуры:"), QStringLiteral("t1=70.5000°С"),
                                                     QStringLiteral("t2=45.2500°С")}));
        m_dev->KeyPressed(tagDown);
        tick();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Мощности:"), QStringLiteral("w =0.2986 Гкал/ч"),
                                                     QStringLiteral("w2=0.1791 Гкал/ч")}));
        const QStringList powers = m_dev->DisplayLines();

        // A failed page is added below, with the values kept from the last answer.
        m_emu->faults().exceptionCount = 1;
        tick();
        QCOMPARE(m_dev->DisplayLines(), powers + powers);
        QVERIFY(!m_dev->DisplayGood());
        m_emu->faults().shortCount = 1;
        tick();
        QCOMPARE(m_dev->DisplayLines(), powers + powers + powers);
        QVERIFY(!m_dev->DisplayGood());

        // The volume flows lie beyond the 22 registers the meter answers.
        m_dev->FStep = 5;
        tick();
        QCOMPARE(m_dev->DisplayLines(), (QStringList{QStringLiteral("Объемные расходы:"), QStringLiteral("Gv1=нет данных"),
                                                     QStringLiteral("Gv2=нет данных")}));
        QVERIFY(m_dev->DisplayGood());
    }

    // VIST: END, CALL n, then "/DU A" on every tick; the emulator's screen with its
    // arrows; a key goes out once; the search finds the address.
    void vistSession()
    {
        startMeter(emu::ForeignKind::Vist, 17);
        QVERIFY(open(QStringLiteral("tcp"), ConnectFrm::ModelVist, 17));
        for (int i = 0; i < 4; ++i)
            tick();
        QCOMPARE(requests(), (QList<QByteArray>{"END\r", "CALL 17\r", "/DU A\r", "/DU A\r"}));
        QCOMPARE(m_dev->DisplayLines(),
                 (QStringList{QStringLiteral("ВИСТ-Т  N017"), QStringLiteral("Q = 1234.567 Гкал"), QStringLiteral("< 1 >")}));

        m_dev->KeyPressed(tagRight);
        tick();
        tick();
        QCOMPARE(requests().mid(4), (QList<QByteArray>{"/DU K 77\r", "/DU A\r"}));
        QCOMPARE(m_emu->meter().vistKeys(), QList<int>{77});
        QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("ТЕМПЕРАТУРЫ"));
        QCOMPARE(m_dev->DisplayLines().value(2), QStringLiteral("< 2 >"));

        // The search: the single meter answers the broadcast call with its number.
        m_link->SetNetAddrValue(0);
        m_emu->meter().resetStats();
        m_dev->SearchMeter();
        QCOMPARE(m_link->NetAddrValue(), 17);
        QCOMPARE(requests(), (QList<QByteArray>{"END\r", "CALL 255\r", "END\r"}));
        QCOMPARE(m_dev->FStep, 0);
    }

    // A modem call: the init string and the dial in the transcript, "CONNECT" puts the
    // call up and the time running, the meter's frames pass both ways, and the
    // hang-up is the escape between guard times, then "ATH".
    void modemCall()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        emu::ModemOptions mo;
        mo.guardMs = 200;
        startModem(mo);
        settings().modeminit = QStringLiteral("AT+CBST=71,0,1");
        QVERIFY(dialLink());
        QVERIFY(m_modem->IsConnected());
        QVERIFY(m_modem->FConnected);
        QVERIFY(m_modem->IsVisible());
        QCOMPARE(m_modemEmu->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234"}));
        QCOMPARE(m_link->FTimeoutOverride, 0);

        tick();
        tick();
        QCOMPARE(m_dev->VerText(), QStringLiteral("номер версии ПО:2.3"));
        QCOMPARE(requests().size(), 2);

        const quint16 before = m_modem->FSeconds;
        QTRY_VERIFY_WITH_TIMEOUT(m_modem->FSeconds > before, qxt::scaled(2500));
        QVERIFY(m_modem->IsConnected());

        QElapsedTimer t;
        t.start();
        QVERIFY(m_modem->HangUp());
        // the guard times after the escape and after "ATH"; the one before the escape
        // had passed already on the quiet line
        QVERIFY(t.elapsed() >= 2 * 250);
        QCOMPARE(m_modemEmu->transcript().mid(2), (QStringList{"+++", "ATH"}));
        QVERIFY(!m_modemEmu->callUp());
        QCOMPARE(m_modem->State(), -1);
        QVERIFY(!m_modem->FConnected);
        QCOMPARE(m_link->FTimeoutOverride, 0);
    }

    // Only "CONNECT" puts a call up: refusals close the window; a dial that gets no
    // answer leaves it dialling. Either way the next session, on TCP or through
    // the modem, works.
    void failedDials_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("windowClosed");
        QTest::newRow("BUSY") << int(emu::ModemOptions::Busy) << true;
        QTest::newRow("NO CARRIER") << int(emu::ModemOptions::NoCarrier) << true;
        QTest::newRow("NO ANSWER") << int(emu::ModemOptions::NoAnswer) << true;
        QTest::newRow("NO DIALTONE") << int(emu::ModemOptions::NoDialtone) << true;
        QTest::newRow("ERROR") << int(emu::ModemOptions::Error) << true;
        QTest::newRow("silence") << int(emu::ModemOptions::Silence) << false;
    }
    void failedDials()
    {
        QFETCH(int, result);
        QFETCH(bool, windowClosed);
        settings().repeats = 1;
        startMeter(emu::ForeignKind::Vkt7, 23);
        emu::ModemOptions mo;
        mo.dial = emu::ModemOptions::DialResult(result);
        mo.guardMs = 200;
        startModem(mo);
        m_modem->DialTimeout = 800;
        QVERIFY(!dialLink());
        QVERIFY(!m_link->Connected());
        QVERIFY(!m_modem->FConnected);
        QCOMPARE(m_modem->closed, windowClosed ? 1 : 0);
        QCOMPARE(m_modem->IsVisible(), !windowClosed);
        QCOMPARE(m_modem->TopLine(), QStringLiteral("Время истекло"));
        QVERIFY(!m_modem->InCommand());
        QCOMPARE(m_link->FTimeoutOverride, 0);

        // The meter's binary answers on TCP are the device's to judge.
        QVERIFY(open(QStringLiteral("tcp"), ConnectFrm::ModelVkt7, 23));
        tick();
        tick();
        QCOMPARE(m_dev->VerText(), QStringLiteral("номер версии ПО:2.3"));

        // And the modem dials again.
        m_modemEmu->options().dial = emu::ModemOptions::Connect;
        QVERIFY(dialLink());
        QVERIFY(m_modem->IsConnected());
        QCOMPARE(m_modemEmu->transcript(), (QStringList{"ATD 5551234", "ATD 5551234"}));
        tick();
        QCOMPARE(m_dev->DisplayLines().value(0), QStringLiteral("Прибор ВКТ7"));
    }

    // An empty number is not dialled; an init string the modem refuses still lets
    // the dial follow.
    void dialInputs()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        startModem(emu::ModemOptions());
        {
            dlg::Responder responder;
            responder.expect(QStringLiteral("номер телефона"));
            QVERIFY(!dialLink(QStringLiteral("  ")));
            QCOMPARE(responder.pending(), 0);
        }
        QVERIFY(m_modemEmu->transcript().isEmpty());
        QVERIFY(!m_modem->IsVisible());

        m_modemEmu->options().errorPrefixes = {QStringLiteral("AT+CBST")};
        settings().modeminit = QStringLiteral("AT+CBST=71");
        QVERIFY(dialLink());
        QCOMPARE(m_modemEmu->transcript(), (QStringList{"AT+CBST=71", "ATD 5551234"}));
    }

    // A modem that does not confirm the hang-up is reported.
    void hangUpUnconfirmed()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        emu::ModemOptions mo;
        mo.guardMs = 200;
        startModem(mo);
        QVERIFY(dialLink());
        m_modemEmu->options().errorPrefixes = {QStringLiteral("ATH")};
        dlg::Responder responder;
        responder.expect(QStringLiteral("Модем не подтвердил разъединение"));
        QVERIFY(!m_modem->HangUp());
        QCOMPARE(responder.pending(), 0);
        QCOMPARE(m_modem->State(), -1);
    }

    // The top line of each state; the connected time as a time of day.
    void stateTexts()
    {
        QCOMPARE(CSDFrm::StateText(0, 0), QStringLiteral("Соединение закрыто"));
        QCOMPARE(CSDFrm::StateText(3, 0), QStringLiteral("Подключение..."));
        QCOMPARE(CSDFrm::StateText(5, 3725), QStringLiteral("01:02:05"));
        QVERIFY(CSDFrm::StateText(-1, 0).isEmpty());
        // The pictures blink within their pair; the counter runs only while connected.
        m_modem->SetState(2);
        m_modem->Timer1Timer();
        QCOMPARE(m_modem->State(), 3);
        QCOMPARE(m_modem->FSeconds, quint16(0));
        m_modem->FConnected = true;
        m_modem->SetState(5);
        m_modem->Timer1Timer();
        QCOMPARE(m_modem->State(), 4);
        QCOMPARE(m_modem->FSeconds, quint16(1));
        QCOMPARE(m_modem->TopLine(), QStringLiteral("00:00:01"));
        m_modem->SetState(-1);
        m_modem->Timer1Timer();
        QVERIFY(!m_modem->Timer1->isActive());
    }
};

QTEST_GUILESS_MAIN(TestConsoleAnotherLink)
#include "test_console_another_link.moc"
