// Device search of the main window against the emulator: over TCP, the broker and a
// pseudo-terminal, the baud fallback, the texts of every device kind, nothing
// answering, "Прервать", a refused connection and a bad number box.
#include "ShellFixture.h"

#include "common/forms/Dialogs.h"
#include "service/config/Conf_Model.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace shelltest;
namespace C = Connection;
namespace P = Prot_;

// Runs the device search of a real main window against emulated meters and checks what the user
// would see: status panels, boxes, enabled commands and messages. A test usually writes the link
// settings first, then creates the window and starts the search with InitPort, which returns when
// the search is over, so results are read straight after it. The emulator's frame counters tell
// what was really asked on the line. The search leaves its result in the global state of
// Connection, Prot_ and QX_7M too, and several tests read or change it there.
class TestShellSearch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsMeter_data();
    void findsMeter();
    void numberBoxAsksOneMeter();
    void secondSearchReplacesDevice();
    void serialBaudFallback();
    void deviceTexts_data();
    void deviceTexts();
    void typeBox_data();
    void typeBox();
    void nothingAnswers_data();
    void nothingAnswers();
    void abortShowsNoMessage_data();
    void abortShowsNoMessage();
    void connectionRefused();
    void searchRefusals_data();
    void searchRefusals();
    void badNumberBox_data();
    void badNumberBox();
    void badBaudBox();
    void startUpSearch_data();
    void startUpSearch();
    void hints();
    void enterInNumberBox();
};

void TestShellSearch::findsMeter_data()
{
    linkRows();
}

// The number is compared as text with its leading zeros: "00012345" must appear in the box and the
// list as it is, not as 12345.
void TestShellSearch::findsMeter()
{
    QFETCH(Link, link);
    Fixture f;
    emu::Options o;
    o.number = QStringLiteral("00012345");
    o.version = "01.234";
    o.modelChar = '5';
    auto e = f.emulator(link, o);
    f.settingsFor(link, e.get());
    auto w = f.window();
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    if (link == Link::Serial)
        QCOMPARE(w->Port->currentText(), QStringLiteral("COM7"));

    dlg::Responder r;
    QVERIFY(w->InitPort());
    QVERIFY2(r.shown().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(w->PanelText(0), deviceText(QStringLiteral("QX-7М"), QStringLiteral("01.234"), QStringLiteral("5")));
    QCOMPARE(w->PanelText(1), QStringLiteral("Соединение установлено"));
    QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("QX-7М"));
    QCOMPARE(w->Adr->currentText(), QStringLiteral("00012345"));
    QCOMPARE(w->Adr->findText(QStringLiteral("00012345")), 0);
    QCOMPARE(w->Adr->count(), 1);
    QVERIFY(P::DevQX7M);
    // The port box stays usable only on the serial link; after a search over TCP or the broker it
    // must be disabled.
    QCOMPARE(w->Port->isEnabled(), link == Link::Serial);
    QCOMPARE(w->Baud->currentText(), QStringLiteral("9600"));
    for (QAction *a : {w->N6, w->N10, w->N21, w->N7, w->Flash1, w->N17})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    QVERIFY(w->ToolButton1->isEnabled() && w->ToolButton5->isEnabled());
    QVERIFY(commandsEnabled(*w));
    QVERIFY(w->centralWidget()->toolTip().isEmpty());

    // A second search of the same meter: its number is in the list once.
    QVERIFY(w->InitPort());
    QCOMPARE(w->Adr->count(), 1);
}

// The emulator keeps its default number, 12345678. Asked for 87654321 it must stay silent and the
// search must fail; asked for its own number, the same window must then find it, so a failed
// search may leave nothing behind that blocks the next one.
void TestShellSearch::numberBoxAsksOneMeter()
{
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    auto w = f.window();
    dlg::Responder r;
    r.expect(QStringLiteral("Устройство не обнаружено!"));
    w->Adr->setEditText(QStringLiteral("87654321"));
    QVERIFY(!w->InitPort());
    QVERIFY(r.failures().isEmpty());
    QCOMPARE(e->stats().framesReceived, 0); // asked by number, not "QRST"

    w->Adr->setEditText(QStringLiteral("12345678"));
    QVERIFY(w->InitPort());
    // The number travels as packed decimal digits, lowest pair first: "12345678" becomes 78 56 34
    // 12, followed by a zero byte. The explicit length 5 is needed because that zero would
    // otherwise end the literal and drop out of the comparison.
    QCOMPARE(QByteArray(e->stats().lastRequest.left(5)), QByteArray("\x78\x56\x34\x12\x00", 5));
    QCOMPARE(w->Adr->currentText(), QStringLiteral("12345678"));
}

// Two emulators run at once and the window is switched from one to the other without being
// rebuilt. The second search must take back the flags and commands set for the first device, while
// the number list keeps both: 11111111 at index 0 and 22222222 at index 1.
void TestShellSearch::secondSearchReplacesDevice()
{
    Fixture f;
    emu::Options a;
    a.number = QStringLiteral("11111111");
    a.version = "01.111";
    emu::Options b;
    b.model = emu::Model::UPD;
    b.number = QStringLiteral("22222222");
    b.version = "05.55";
    auto ea = f.emulator(Link::Tcp, a);
    auto eb = f.emulator(Link::Tcp, b);
    f.settingsFor(Link::Tcp, ea.get());
    auto w = f.window();
    QVERIFY(w->InitPort());
    QCOMPARE(w->PanelText(0), deviceText(QStringLiteral("QX-7М"), QStringLiteral("01.111"), QStringLiteral("B")));
    // The window already exists, so the new port is put straight into the global link settings
    // that the next search uses.
    C::IP_Port = QString::number(eb->tcpPort());
    w->Adr->setEditText(QString()); // else the first meter's number is asked for
    QVERIFY(w->InitPort());
    QCOMPARE(w->PanelText(0), deviceText(QStringLiteral("УПД-32"), QStringLiteral("05.55"), QStringLiteral("УПД-32")));
    QVERIFY(P::DevUPD && !P::DevQX7M);
    // The QX-7M commands are gone with the QX-7M; the link test stays for the device.
    QVERIFY(!w->N10->isEnabled() && !w->N21->isEnabled() && w->N7->isEnabled());
    QCOMPARE(w->Adr->count(), 2);
    QCOMPARE(w->Adr->itemText(1), QStringLiteral("22222222"));
}

// The emulator talks at 19200 only and the baud box starts empty, so the search has to find the
// speed itself. It must then publish it in two places, the box and Connection::CurrentBaud.
void TestShellSearch::serialBaudFallback()
{
    Fixture f;
    emu::Options o;
    o.baud = 19200;
    auto e = f.emulator(Link::Serial, o);
    f.settingsFor(Link::Serial, e.get(), true);
    auto w = f.window();
    QVERIFY(w->Baud->currentText().isEmpty());
    QVERIFY(w->InitPort());
    QCOMPARE(w->Baud->currentText(), QStringLiteral("19200"));
    QCOMPARE(C::CurrentBaud, 19200);
    QCOMPARE(w->PanelText(1), QStringLiteral("Соединение установлено"));

    // Without AutoSpeed only the baud of the box is tried.
    Unit6::AutoSpeed = false;
    // 9600 does not match the emulator's 19200, so with the fallback off the meter that was just
    // found must now be missed.
    w->Baud->setEditText(QStringLiteral("9600"));
    dlg::Responder r;
    r.expect(QStringLiteral("Устройство не обнаружено!"));
    QVERIFY(!w->InitPort());
    QVERIFY(r.failures().isEmpty());
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
}

// For the older device the type byte picks the text: 0 gives QX-1 and 3 gives QX-4, one more than
// the byte. With 128 added the family changes, so 131 (128 + 3) gives ЛУФ-4, but 128 alone gives
// an empty text. Type 20 is a DR-7, where the extra value chooses the medium, 0 for air and 2 for
// steam. For the УПД rows the extra value is the capacity shown in the name.
void TestShellSearch::deviceTexts_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("text");
    // QtTest requires a streamed value to have exactly the type of its column, so the enum is
    // turned into int here and back in the test.
    const auto M = [](emu::Model m) { return int(m); };
    QTest::newRow("QX-7 type 3") << M(emu::Model::OldQX7) << 3 << 0 << deviceText("QX-7", "03.05", "QX-4");
    QTest::newRow("QX-7 type 0") << M(emu::Model::OldQX7) << 0 << 0 << deviceText("QX-7", "03.05", "QX-1");
    QTest::newRow("QX-7 type 131") << M(emu::Model::OldQX7) << 131 << 0 << deviceText("QX-7", "03.05", "ЛУФ-4");
    QTest::newRow("QX-7 type 128") << M(emu::Model::OldQX7) << 128 << 0 << deviceText("QX-7", "03.05", "");
    QTest::newRow("DR-7 air") << M(emu::Model::OldQX7) << 20 << 0 << deviceText("DR-7-ПГ", "03.05", "Воздух");
    QTest::newRow("DR-7 steam") << M(emu::Model::OldQX7) << 20 << 2 << deviceText("DR-7-ПГ", "03.05", "Пар");
    QTest::newRow("ЭВК") << M(emu::Model::EVK) << 0 << 0 << deviceText("ЭВК", "02.007", "B");
    QTest::newRow("device 64") << M(emu::Model::UPD) << 0 << 64 << deviceText("УПД-64", "01.02", "УПД-64");
    QTest::newRow("device 16") << M(emu::Model::UPD) << 0 << 16 << deviceText("УПД-16", "01.02", "УПД-16");
    QTest::newRow("device no bit") << M(emu::Model::UPD) << 0 << 0 << deviceText("УПД-0", "01.02", "УПД-0");
}

void TestShellSearch::deviceTexts()
{
    QFETCH(int, model);
    QFETCH(int, typeByte);
    QFETCH(int, extra);
    QFETCH(QString, text);
    Fixture f;
    emu::Options o;
    o.model = emu::Model(model);
    o.oldType = typeByte;
    // One column feeds both options, since no row needs a medium and a capacity together: type 20
    // rows use it as the medium, УПД rows as the capacity.
    o.medium = extra;
    o.updCapacity = extra;
    auto e = f.emulator(Link::Tcp, o);
    f.settingsFor(Link::Tcp, e.get(), false);
    auto w = f.window();
    dlg::Responder r;
    QVERIFY(w->InitPort());
    QVERIFY(r.shown().isEmpty());
    QCOMPARE(w->PanelText(0), text);
    QCOMPARE(w->Adr->currentText(), QStringLiteral("12345678"));
    QCOMPARE(P::DevEVK, o.model == emu::Model::EVK);
    // Only a QX-7M (or ЭВК) gets the clock, restart and configuration commands.
    const bool qx7m = o.model == emu::Model::EVK;
    QCOMPARE(w->N21->isEnabled(), qx7m);
    QCOMPARE(w->N10->isEnabled(), qx7m);
    QCOMPARE(w->Flash1->isEnabled(), qx7m);
    // The link test is offered to more devices than the commands above: УПД gets it as well, the
    // older QX-7 and DR-7 do not.
    QCOMPARE(w->N7->isEnabled(), qx7m || o.model == emu::Model::UPD);
    QVERIFY(w->N6->isEnabled());
}

void TestShellSearch::typeBox_data()
{
    // The data-transfer device answers the plain identify too; the type decides the
    // length of the answer awaited.
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("found");
    QTest::newRow("its own type") << "УПД" << true;
    QTest::newRow("older QX-7 chosen") << "QX-7" << false;
    QTest::newRow("letter case differs: all types") << "qx-7" << true;
    QTest::newRow("unknown text: all types") << "QX7" << true;
}

void TestShellSearch::typeBox()
{
    QFETCH(QString, type);
    QFETCH(bool, found);
    Fixture f;
    emu::Options o;
    o.model = emu::Model::UPD;
    auto e = f.emulator(Link::Tcp, o);
    f.settingsFor(Link::Tcp, e.get(), false);
    auto w = f.window();
    w->ComboBox1->setEditText(type);
    dlg::Responder r;
    if (!found)
        r.expect(QStringLiteral("Устройство не обнаружено!"));
    QCOMPARE(w->InitPort(), found);
    QVERIFY(r.failures().isEmpty());
    // On success the box shows the name of the device found, УПД-32, whatever text was typed. A
    // failed search empties the box (see nothingAnswers), so the user's choice is looked for in
    // QX_7M::SelectedType instead.
    if (found)
        QCOMPARE(w->ComboBox1->currentText(), QStringLiteral("УПД-32"));
    else
        QCOMPARE(QX_7M::SelectedType, type);
}

void TestShellSearch::nothingAnswers_data()
{
    linkRows();
}

void TestShellSearch::nothingAnswers()
{
    QFETCH(Link, link);
    Fixture f;
    auto e = f.emulator(link);
    // With -1 the emulator leaves every request unanswered, so the link opens normally and only
    // the meter is silent.
    e->faults().dropCount = -1;
    f.settingsFor(link, e.get(), false);
    auto w = f.window();
    // Number and type are filled in first so that the check for empty boxes below proves that the
    // failed search cleared them.
    w->Adr->setEditText(QStringLiteral("12345678"));
    w->ComboBox1->setEditText(QStringLiteral("QX-7М"));
    dlg::Responder r;
    r.expect(QStringLiteral("Устройство не обнаружено!"));
    QVERIFY(!w->InitPort());
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    // Exactly one message for the whole search, not one for each attempt.
    QCOMPARE(r.shown().size(), 1);
    QCOMPARE(r.shown().first().caption, QStringLiteral("Сообщение"));
    // The no-connection state, with every command back.
    QCOMPARE(w->PanelText(0), QString());
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    QVERIFY(w->Adr->currentText().isEmpty() && w->Port->currentText().isEmpty() && w->ComboBox1->currentText().isEmpty());
    QVERIFY(!w->N6->isEnabled() && !w->N7->isEnabled() && !w->N10->isEnabled() && !w->N21->isEnabled());
    QVERIFY(commandsEnabled(*w));
    QVERIFY(!w->centralWidget()->toolTip().isEmpty());
    // -1 is the value of a closed port: a failed search must not keep the link open.
    QCOMPARE(C::PortHandle, qintptr(-1));
}

void TestShellSearch::abortShowsNoMessage_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Прервать") << false;
    QTest::newRow("window closed during the search") << true;
}

void TestShellSearch::abortShowsNoMessage()
{
    QFETCH(bool, closeWindow);
    Fixture f;
    auto e = f.emulator(Link::Serial);
    e->faults().dropCount = -1;
    f.settingsFor(Link::Serial, e.get(), true);
    // Sets the three attempts counted in the sum below: 3 x 4 x 3 makes 36 requests if nothing
    // stops the search.
    f.set(QStringLiteral("NReq"), QStringLiteral("3"));
    auto w = f.window();
    // The first request is out: a second search is refused; the next one: the user
    // stops the search.
    int requests = 0, framesAtStop = -1;
    // This slot runs while InitPort below is still waiting for an answer, which is how the test
    // acts as a user in the middle of a search. A QVERIFY that fails in here leaves only the
    // lambda, though the test is still marked as failed.
    connect(e.get(), &emu::MeterEmulator::frameReceived, w.get(), [&](const QByteArray &) {
        ++requests;
        if (requests == 1) {
            QVERIFY(!w->ToolButton2->isEnabled());
            // Enter in the number box and a direct call must both be turned away while the first
            // search goes on undisturbed; the second request arriving later shows that it did.
            QTest::keyClick(w->Adr->lineEdit(), Qt::Key_Return);
            QVERIFY(!w->InitPort());
        } else if (requests == 2) {
            QVERIFY(w->Panel1->isVisible());
            QVERIFY(w->DisConnect->hasFocus());
            // Taken before the stop, so the limit below allows one more frame, the one that may
            // already be on its way.
            framesAtStop = e->stats().framesReceived;
            if (closeWindow)
                w->close();
            else
                w->DisConnect->click();
        }
    });
    dlg::Responder r;
    QVERIFY(!w->InitPort());
    QVERIFY2(r.shown().isEmpty(), "no message after Прервать");
    // 3 types x 4 bauds x 3 attempts were to come: none but the one under way when
    // the user stopped goes out.
    QVERIFY(framesAtStop > 0);
    QVERIFY2(e->stats().framesReceived <= framesAtStop + 1, qPrintable(QString::number(e->stats().framesReceived)));
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    QVERIFY(commandsEnabled(*w));
}

void TestShellSearch::connectionRefused()
{
    Fixture f;
    // The emulator lives only inside this block, to obtain a port number from the system. Once it
    // is destroyed nothing listens on that port, and connecting to it is refused.
    quint16 freePort = 0;
    {
        auto e = f.emulator(Link::Tcp);
        freePort = e->tcpPort();
    }
    f.settingsFor(Link::Tcp, nullptr);
    f.set(QStringLiteral("IP_Port"), QString::number(freePort));
    auto w = f.window();
    dlg::Responder r;
    // Two messages in this order: the link reports its own failure first, then the search ends
    // with the usual one.
    r.expect(QStringLiteral("Связь по TCP/IP не установилась!")).expect(QStringLiteral("Устройство не обнаружено!"));
    QVERIFY(!w->InitPort());
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QVERIFY(!w->Panel2->isVisible());
    QVERIFY(commandsEnabled(*w));
}

void TestShellSearch::searchRefusals_data()
{
    // What the search says before it asks any meter; each ends in the no-connection
    // state with the usual "nothing found".
    QTest::addColumn<Link>("link");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("messages");
    const QString none = QStringLiteral("Устройство не обнаружено!");
    QTest::newRow("serial, type chosen, no port") << Link::Serial << "" << ""
                                                  << QStringList{"Выберите COM порт", none};
    QTest::newRow("broker, controller id no number") << Link::Broker << "ID_NODX" << "12a"
                                                     << QStringList{"Error!!!", none};
    // The port text holds a letter O among the digits. The complaint about the parameters does not
    // end the search by itself; the failed connection is reported after it, and then the usual
    // result.
    QTest::newRow("tcp, port text no number")
        << Link::Tcp << "IP_Port" << "10O01"
        << QStringList{"Некорректные параметры IP,порт", "Связь по TCP/IP не установилась!", none};
}

void TestShellSearch::searchRefusals()
{
    QFETCH(Link, link);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, messages);
    Fixture f;
    // Stays null for the serial row, which has no port to attach an emulator to; the frame count
    // is therefore checked only when there is one.
    std::unique_ptr<emu::MeterEmulator> e;
    if (link != Link::Serial)
        e = f.emulator(link);
    f.settingsFor(link, e.get());
    // An empty key means that the row changes no setting and the refusal comes from the empty port
    // box alone.
    if (!key.isEmpty())
        f.set(key, value);
    auto w = f.window();
    w->ComboBox1->setEditText(QStringLiteral("QX-7М"));
    QVERIFY(w->Port->currentText().isEmpty());
    dlg::Responder r;
    for (const QString &m : messages)
        r.expect(m);
    QVERIFY(!w->InitPort());
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    // The counts must agree as well, so that a message beyond the listed ones is noticed.
    QCOMPARE(r.shown().size(), messages.size());
    if (e)
        QCOMPARE(e->stats().framesReceived, 0);
    QCOMPARE(w->PanelText(1), QStringLiteral("Отсутствует соединение"));
    QVERIFY(commandsEnabled(*w));
}

// "-1" and "123456789" are both valid integers, so converting the text is not enough to refuse
// them: only digits may be accepted, and at most eight of them.
void TestShellSearch::badNumberBox_data()
{
    QTest::addColumn<QString>("number");
    QTest::newRow("letters") << "12A45";
    QTest::newRow("nine digits") << "123456789";
    QTest::newRow("sign") << "-1";
    QTest::newRow("inner blank") << "12 34";
}

// A refused number stays in the box, unlike in nothingAnswers, where a search that ran and failed
// clears it. No request may go out before the number has been accepted.
void TestShellSearch::badNumberBox()
{
    QFETCH(QString, number);
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    auto w = f.window();
    w->Adr->setEditText(number);
    dlg::Responder r;
    r.expect(QStringLiteral("не более чем из восьми цифр"));
    QVERIFY(!w->InitPort());
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(e->stats().framesReceived, 0);
    QVERIFY(commandsEnabled(*w));
    QCOMPARE(w->Adr->currentText(), number); // kept for correcting
}

// The text has two letters O in place of zeros. The baud box is checked even though the link is
// TCP, and before any request is sent.
void TestShellSearch::badBaudBox()
{
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    auto w = f.window();
    w->Baud->setEditText(QStringLiteral("96OO"));
    dlg::Responder r;
    r.expect(QStringLiteral("Значение '96OO' недопустимо: это не целое число"));
    QVERIFY(!w->InitPort());
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(e->stats().framesReceived, 0);
    QVERIFY(commandsEnabled(*w));
}

void TestShellSearch::startUpSearch_data()
{
    QTest::addColumn<bool>("autoScan");
    QTest::newRow("AutoScan on") << true;
    QTest::newRow("AutoScan off") << false;
}

// InitPort is not called here: the window's own Timer1 has to start the search, or skip it when
// AutoScan is 0. In both cases the timer must end up stopped, so that the start-up step does not
// repeat.
void TestShellSearch::startUpSearch()
{
    QFETCH(bool, autoScan);
    Fixture f;
    auto e = f.emulator(Link::Tcp);
    f.settingsFor(Link::Tcp, e.get());
    f.set(QStringLiteral("AutoScan"), autoScan ? QStringLiteral("1") : QStringLiteral("0"));
    dlg::Responder r;
    // Set before the window is created, because creating it is what must clear the flag.
    Conf::LufListChanged = true; // left over from an earlier configuration
    TForm1 w;
    w.show();
    QVERIFY(!Conf::LufListChanged); // the configuration model starts empty
    QVERIFY(w.Timer1->isActive());
    if (autoScan) {
        // The search starts from the event loop after the window is shown, so the result has to be
        // waited for.
        QTRY_COMPARE(w.PanelText(1), QStringLiteral("Соединение установлено"));
    } else {
        QTRY_VERIFY(!w.Timer1->isActive());   // the start-up step has run
        QCOMPARE(e->stats().framesReceived, 0);
        QCOMPARE(w.PanelText(1), QStringLiteral("Отсутствует соединение"));
    }
    QVERIFY(!w.Timer1->isActive());
    QVERIFY(r.shown().isEmpty());
}

void TestShellSearch::hints()
{
    Fixture f;
    f.settingsFor(Link::Serial, nullptr);
    auto w = f.window();
    dlg::Responder r;
    // No port yet: the type only moves the focus to the number box.
    w->ComboBox1->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // sends the signal itself.
    Q_EMIT w->ComboBox1->activated(1);
    QVERIFY(r.shown().isEmpty());
    // A port with an empty number box: the hint, and monitoring becomes possible.
    const QString hint = QStringLiteral("Войдите в поле <№>. Если подключено более одного прибора, задайте номер прибора. Нажмите Enter.");
    // Expected twice: once for choosing the port and once for choosing the type while the number
    // box is still empty.
    r.expect(hint).expect(hint);
    // Disabled by hand so that the check below shows that choosing a port enables it.
    w->ToolButton4->setEnabled(false);
    w->Port->setEditText(QStringLiteral("COM2"));
    Q_EMIT w->Port->activated(0);
    QVERIFY(w->ToolButton4->isEnabled() && w->N17->isEnabled());
    Q_EMIT w->ComboBox1->activated(1);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.shown().size(), 2);
    // With a number nothing is asked.
    w->Adr->setEditText(QStringLiteral("1"));
    Q_EMIT w->Port->activated(0);
    // The total is still 2: choosing the port again with "1" in the number box added no hint.
    QCOMPARE(r.shown().size(), 2);
}

// As a user does it: the number box gets the focus, the number is typed and Enter
// pressed, each key going where the window system sends it (the focus widget).
void TestShellSearch::enterInNumberBox()
{
    Fixture f;
    emu::Options o;
    o.number = QStringLiteral("00012345");
    auto e = f.emulator(Link::Tcp, o);
    f.settingsFor(Link::Tcp, e.get());
    auto w = f.window();
    w->activateWindow();
    // Without an active window QApplication::focusWidget() may be null and the keys would have no
    // receiver, so activation and focus are both waited for before typing.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->Adr->setFocus();
    QTRY_VERIFY(w->Adr->hasFocus());
    dlg::Responder r;
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12345"));
    QCOMPARE(w->Adr->currentText(), QStringLiteral("12345"));
    // The search runs to its end inside this key press, so the checks that follow need no waiting.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY2(r.shown().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(w->PanelText(1), QStringLiteral("Соединение установлено"));
    // One frame is enough: the very first request already carries the right number and gets its
    // answer.
    QCOMPARE(e->stats().framesReceived, 1);
    // asked by its number, not "QRST"
    QCOMPARE(e->stats().lastRequest.left(4).toHex(), QByteArray("45230100"));
    QCOMPARE(w->Adr->currentText(), QStringLiteral("00012345"));
}

QTEST_MAIN(TestShellSearch)
#include "test_shell_search.moc"
