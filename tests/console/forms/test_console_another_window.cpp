// Other makers' front panel and the GSM modem window as the console runs them,
// against the emulated meters over loopback TCP and a modem on a pseudo-terminal:
// the session texts and labels on the poll thread's pacing, keys on the wire, the
// window's shape, an unsupported kind, the exit command; the modem's call from the
// connection window to "Завершить" and a refused dial. Frames are written out from
// the protocols' tables.
#include <QtTest>

#include "common/AnswerDesk.h"
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "common/Messages.h"
#include "console/Korvex.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/CSDFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/TermFrm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "emulator/ForeignModem.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/SessionRig.h"
#include "tests/console/ShownWhole.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

// Hands each event of the watched object to a function.
class TEventProbe : public QObject
{
public:
    explicit TEventProbe(std::function<void(QEvent *)> f) : m_f(std::move(f)) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        m_f(e);
        return false;
    }

private:
    std::function<void(QEvent *)> m_f;
};

// Counts a window's Show events while it lives.
class TShowCounter : public QObject
{
public:
    explicit TShowCounter(QWidget *w) : m_window(w) { w->installEventFilter(this); }
    ~TShowCounter() override { m_window->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show)
            ++count;
        return false;
    }

private:
    QWidget *m_window;
};

class TestConsoleAnotherWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ForeignEmulator> m_emu;
    std::unique_ptr<emu::ModemEmulator> m_modem;
    QString m_displayAtFirstAnswer;

    void startMeter(emu::ForeignKind kind, quint32 address, const QString &maker = QString(),
                    const QString &version = QString())
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        if (!maker.isEmpty())
            o.maker = maker;
        if (!version.isEmpty())
            o.version = version;
        o.clockStart = QDateTime(QDate(2024, 3, 15), QTime(9, 23, 45));
        m_emu = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_emu->listenTcp());
        m_displayAtFirstAnswer.clear();
        connect(m_emu.get(), &emu::ForeignEmulator::answerSent, this, [this] {
            if (m_displayAtFirstAnswer.isEmpty() && Another_Form)
                m_displayAtFirstAnswer = Another_Form->memDisplay->toPlainText();
        });
    }

    // The console in extended mode with the model and address on the meter's TCP.
    void createConsole(int model, qint32 address)
    {
        ctk::extendedConsole(model, address, 200, m_emu ? m_emu->tcpPort() : 0);
    }

    void openSession(int model, qint32 address)
    {
        createConsole(model, address);
        ctk::connectAndStart(model);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(Another_Form->isVisible());
        QCOMPARE(Another_Form->img_Another->property("Tag").toInt(), 0);
    }

    // The console with a VKT-7 behind a GSM modem on COM6, the device list's item
    // set to reach it.
    void modemConsole()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        emu::ModemOptions mo;
        mo.guardMs = 200;
        m_modem = std::make_unique<emu::ModemEmulator>(mo);
        m_modem->attachMeter(&m_emu->meter());
        const QString pty = m_modem->openPty();
        QVERIFY(!pty.isEmpty());
        QVERIFY(TIniFile(KorvexIni::FileName()).WriteString(QStringLiteral("Ports"), QStringLiteral("COM6"), pty));

        createConsole(11, 23);
        ConsoleState::Settings().modeminit = QStringLiteral("AT+CBST=71,0,1");
        CSDForm->GuardTime = 250;
        TConnectForm &c = *ConnectForm;
        c.SetConnectionKind(common::LinkKind::Serial);
        c.ComPort_Number->setEditText(QStringLiteral("COM6"));
        c.cbModem->setChecked(true);
        c.cbModemClick();
        c.edtTelNum->setText(QStringLiteral("5551234"));
        ctk::storeItem();
    }

    QString display() const { return Another_Form->memDisplay->toPlainText(); }

    // The QX-7M settings window as a session with a QX-7M left it: formula code 7
    // in heat system 1 (its map has no row "Q"), 0x11 to 0x13 in the others.
    static void leaveQX7MCodes()
    {
        const quint8 codes[] = {7, 0x11, 0x12, 0x13};
        for (int s = 0; s < 4; ++s) {
            StatQX7M_Form->Data().FormulaRead(s, codes[s]);
            StatQX7M_Form->FormulaShown(s);
        }
        QCOMPARE(mapCell(0, 0), QString());
    }
    static QString mapCell(int row, int column)
    {
        return StatQX7M_Form->GridView1->model()->index(row, column).data().toString();
    }
    QList<QByteArray> requests() const { return m_emu->stats().requests; }

    // Activates w as the window system does when the user clicks it, after another
    // window, so that it is a change; returns once w has taken the activation (what
    // w does on it may hand the activation on).
    void activate(QWidget *w)
    {
        m_other.show();
        m_other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_other));
        bool activated = false;
        TEventProbe probe([&](QEvent *e) {
            if (e->type() == QEvent::ActivationChange && w->isActiveWindow())
                activated = true;
        });
        w->installEventFilter(&probe);
        w->show();
        w->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(activated, qxt::scaled(3000));
        w->removeEventFilter(&probe);
        QCoreApplication::processEvents();
    }
    QWidget m_other;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
    }
    void cleanup()
    {
        if (StartForm)
            Korvex::FreeForms();
        m_modem.reset();
        m_emu.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // The window's shape row by row, its picture, the controls by name.
    void shapeAndControls()
    {
        createConsole(11, 1);
        TAnother_Form &f = *Another_Form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Сторонние приборы"));
        QCOMPARE(f.size(), QSize(507, 168));
        QCOMPARE(f.img_Another->pixmap().size(), QSize(507, 167));
        const QRegion r = f.mask();
        struct Edge { int y, left, right; } edges[] = {
            {0, 5, 500}, {1, 3, 503}, {2, 1, 504}, {3, 0, 505}, {90, 0, 505}, {164, 0, 505}, {165, 1, 504}, {166, 3, 503}};
        for (const Edge &e : edges) {
            QVERIFY2(r.contains(QPoint(e.left, e.y)), qPrintable(QString::number(e.y)));
            QVERIFY2(r.contains(QPoint(e.right - 1, e.y)), qPrintable(QString::number(e.y)));
            QVERIFY2(!r.contains(QPoint(e.left - 1, e.y)), qPrintable(QString::number(e.y)));
            QVERIFY2(!r.contains(QPoint(e.right, e.y)), qPrintable(QString::number(e.y)));
        }
        for (int x : {0, 250, 504})
            QVERIFY(!r.contains(QPoint(x, 167)));
        // the picture is drawn inside the shape only
        const QImage img = f.img_Another->pixmap().toImage();
        QCOMPARE(qAlpha(img.pixel(4, 0)), 0);
        QVERIFY(qAlpha(img.pixel(250, 80)) > 0);

        const struct { const char *name; int tag; } keys[] = {
            {"LeftBtn", 1}, {"DownBtn", 2}, {"RightBtn", 4}, {"EscBtn", 9}, {"UpBtn", 10}, {"EnterBtn", 12}};
        for (const auto &k : keys) {
            auto *b = f.findChild<QToolButton *>(QLatin1String(k.name));
            QVERIFY2(b, k.name);
            QCOMPARE(b->property("Tag").toInt(), k.tag);
        }
        for (const char *name : {"img_Another", "DisplayPnl", "memDisplay", "ModelST", "NumST", "VerST"})
            QVERIFY2(f.findChild<QWidget *>(QLatin1String(name)), name);
        QCOMPARE(f.ModelST->toolTip(), QStringLiteral("Модель"));
        QCOMPARE(f.NumST->toolTip(), QStringLiteral("Номер прибора"));
        QCOMPARE(f.VerST->toolTip(), QStringLiteral("Версия прошивки "));
        QVERIFY(!f.memDisplay->isEnabled());
        QCOMPARE(f.memDisplay->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(f.memDisplay->font().pixelSize(), 13);
        QVERIFY(f.memDisplay->font().bold());
        QCOMPARE(f.Timer1->interval(), 10000);
        QVERIFY(!f.Timer1->isActive());
        QStringList captions;
        for (QAction *a : f.PopupMenu1->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"Список приборов", "Настройка подключения", "Дополнительные настройки",
                                        "Внутренние настройки", "Терминал", "О программе...", "Выход"}));
        QVERIFY(!f.ParamMnuItem->isVisible());
        QVERIFY(!f.N4->isEnabled());
        // the link finds this window for the other makers' models
        QCOMPARE(ConnectForm->Link()->DeviceWindow(TDeviceFamily::Another), static_cast<TDeviceWindow *>(&f));
    }

    // VKT-7 at 123: the opening frame as the table gives it, the session texts,
    // the version and identifier, then the clock; a key reads the service data again.
    void vkt7Session()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        openSession(11, 123);
        QCOMPARE(Another_Form->ModelST->text(), QStringLiteral("ТСК7"));
        QVERIFY(Another_Form->Timer1->isActive());   // the 10 s connection watch
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"), qxt::scaled(5000));
        QCOMPARE(m_displayAtFirstAnswer, QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        // FF FF, 123 mod 100, 10 3F FF 00 00 CC 80 00 00 00, CRC-16/MODBUS low first
        QCOMPARE(requests().value(0).toHex(' '), QByteArray::fromHex("FFFF17103FFF0000CC800000002AE0").toHex(' '));
        QCOMPARE(Another_Form->NumST->text(), QStringLiteral("ID аб.:00123456"));
        QTRY_VERIFY_WITH_TIMEOUT(display().startsWith(QStringLiteral("Хронометраж:\nДата  15/3/2024\nВремя 9:XX:XX")), qxt::scaled(5000));
        QVERIFY(Another_Form->memDisplay->styleSheet().contains(QStringLiteral("yellow")));
        Another_Form->Timer1Timer();   // ten seconds on: a display past "ПОДКЛЮЧЕНИЕ...." stays
        QVERIFY(!Another_Form->Timer1->isActive());
        QVERIFY(display().startsWith(QStringLiteral("Хронометраж:")));

        // any key: the service data again (03 3F F9 00 00)
        const qsizetype before = requests().size();
        QTest::keyRelease(Another_Form, Qt::Key_Up);
        QTRY_VERIFY_WITH_TIMEOUT(requests().size() > before + 1, qxt::scaled(3000));
        QCOMPARE(requests().at(before).mid(2, 6).toHex(' '), QByteArray::fromHex("17033FF90000").toHex(' '));

        // a silent meter: the panel turns silver, the texts stay
        m_emu->faults().dropCount = -1;
        QTRY_VERIFY_WITH_TIMEOUT(Another_Form->memDisplay->styleSheet().contains(QStringLiteral("silver")), qxt::scaled(5000));
        QCOMPARE(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"));
    }

    // A session of another maker's meter resets the QX-7M settings window's four
    // formula codes: its map shows the plain names again. A kind this window does not
    // serve leaves them.
    void sessionResetsQX7MFormulaCodes()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        createConsole(24, 23);   // ВЖ-4: the device list instead of a session
        leaveQX7MCodes();
        ConnectForm->btnConnectClick();
        Another_Form->StartSession();
        QVERIFY(!Another_Form->isVisible());
        QCOMPARE(StatQX7M_Form->Data().FFormulaCode, (std::array<quint8, 4>{7, 0x11, 0x12, 0x13}));

        ConnectForm->SetModelIndex(11);
        ctk::storeItem();
        QVERIFY(ConnectForm->Link()->StartDeviceSession(11));
        QVERIFY(Another_Form->isVisible());
        QCOMPARE(StatQX7M_Form->Data().FFormulaCode, (std::array<quint8, 4>{0, 0, 0, 0}));
        QVERIFY2(mapCell(0, 0).startsWith(QStringLiteral("Q =")), qPrintable(mapCell(0, 0)));
        QVERIFY(mapCell(2, 0).startsWith(QStringLiteral("M2 =")));
    }

    // Dragging the panel by its picture snaps it to the work area's top and takes the
    // connection window and the QX-7M settings window along beside it.
    void dragPlacesCompanions()
    {
        createConsole(11, 1);
        TAnother_Form &f = *Another_Form;
        f.show();
        StatQX7M_Form->show();
        const QRect area = f.screen()->availableGeometry();
        f.move(area.left() + 100, area.top() + 100);
        QTest::mousePress(f.img_Another, Qt::LeftButton, {}, QPoint(200, 120));
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 120 - 93), f.img_Another->mapToGlobal(QPointF(200, 27)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(f.img_Another, &move);
        QCOMPARE(f.pos(), QPoint(area.left() + 100, area.top()));
        // beside the panel where the screen has the room, whole on it in any case
        for (const QWidget *w : {static_cast<const QWidget *>(StatQX7M_Form), static_cast<const QWidget *>(ConnectForm)}) {
            const QString problem = ctk::besideProblem(w, &f);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        const QPoint placed = StatQX7M_Form->pos();
        QTest::mouseRelease(f.img_Another, Qt::LeftButton, {}, QPoint(200, 27));
        QCOMPARE(f.FDrag.FMoving, quint8(0));
        // no drag after the release: a move leaves every window where it is
        QApplication::sendEvent(f.img_Another, &move);
        QCOMPARE(StatQX7M_Form->pos(), placed);
    }

    // VIST: the screen with its arrows, a key's command once, the exit's "END".
    void vistKeysAndExit()
    {
        startMeter(emu::ForeignKind::Vist, 17);
        openSession(10, 17);
        QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("ВИСТ-Т  N017\nQ = 1234.567 Гкал\n< 1 >"), qxt::scaled(5000));
        QCOMPARE((requests().mid(0, 3)), (QList<QByteArray>{"END\r", "CALL 17\r", "/DU A\r"}));

        Another_Form->RightBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(display().section(QLatin1Char('\n'), 2, 2), QStringLiteral("< 2 >"), qxt::scaled(5000));
        QCOMPARE(m_emu->meter().vistKeys(), QList<int>{77});
        QCOMPARE(requests().count("/DU K 77\r"), 1);

        Another_Form->ExitMnuItem->trigger();
        StartForm->ExitTimer->stop();
        QVERIFY(!Another_Form->isVisible());
        QCOMPARE(requests().last(), QByteArray("END\r"));
        QVERIFY(!StartForm->isEnabled());
    }

    // TSRV-031: identification, the clock, then the value pages by the keys.
    void tsrvPages()
    {
        startMeter(emu::ForeignKind::Tsrv, 0x21);
        openSession(35, 0x121);
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->NumST->text(), QStringLiteral("Производитель Теплоприбор"), qxt::scaled(5000));
        QCOMPARE(Another_Form->VerST->text(), QStringLiteral("Версия ПО 1.07"));
        // 0x121 goes out as its low byte, function 11
        QCOMPARE(requests().value(0).left(2).toHex(' '), QByteArray("21 11"));
        QTRY_VERIFY_WITH_TIMEOUT(display().startsWith(QStringLiteral("Хронометраж:")), qxt::scaled(5000));
        QTest::keyRelease(Another_Form, Qt::Key_Right);   // the right button: next page
        QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("Температуры:\nt1=70.5000°С\nt2=45.2500°С"), qxt::scaled(5000));
        QTest::keyRelease(Another_Form, Qt::Key_Left);    // previous: from page 2 back to 1, the clock
        QTRY_VERIFY_WITH_TIMEOUT(display().startsWith(QStringLiteral("Хронометраж:")), qxt::scaled(5000));
        QTest::keyRelease(Another_Form, Qt::Key_Left);    // from 1 round to 5
        QTRY_COMPARE_WITH_TIMEOUT(display(), QStringLiteral("Объемные расходы:\nGv1=нет данных\nGv2=нет данных"), qxt::scaled(5000));
    }

    // A key clicked while a request waits for a slow meter's answer (300 ms) is
    // carried out as given, at moments spread over the wait and just after it: the
    // answer under way is taken for the request it answers (the request is not sent
    // again), and the key's frame or page follows it. Each case gives a first
    // request, then, the given time after that request reached the meter, the key.
    void keyDuringPendingAnswer_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("afterMs");
        const char *commands[] = {"VIST key during the call", "VIST key during the opening END",
                                  "VIST key after key", "VKT-7 service data again during their read",
                                  "TSRV previous page during identification",
                                  "TSRV identification again during identification"};
        for (const char *c : commands)
            for (int ms : {40, 150, 260, 330})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms").arg(QLatin1String(c)).arg(ms)))
                    << QString::fromLatin1(c) << ms;
    }
    void keyDuringPendingAnswer()
    {
        QFETCH(QString, command);
        QFETCH(int, afterMs);
        const bool vist = command.startsWith(QLatin1String("VIST"));
        const bool vkt7 = command.startsWith(QLatin1String("VKT-7"));
        const int model = vist ? 10 : vkt7 ? 11 : 35;
        const int address = vist ? 17 : vkt7 ? 23 : 0x21;
        startMeter(vist ? emu::ForeignKind::Vist : vkt7 ? emu::ForeignKind::Vkt7 : emu::ForeignKind::Tsrv, address);
        m_emu->faults().delayMs = 300;
        createConsole(model, address);
        ConnectForm->TimeOutEdt->setValue(1500);
        ctk::storeItem();
        const auto vistLine = [](const char *line) {
            const QByteArray l(line);
            return [l](const QByteArray &r) { return r == l; };
        };
        const auto tsrv = [](const char *hex) {
            const QByteArray body = QByteArray::fromHex(hex);
            return [body](const QByteArray &r) { return r.mid(1, body.size()) == body; };
        };
        using Match = std::function<bool(const QByteArray &)>;
        Match first;
        QToolButton *key = nullptr;
        bool keyFirst = false;   // a key gives the first request too
        if (command == QLatin1String("VIST key during the call")) {
            first = vistLine("CALL 17\r");
            key = Another_Form->RightBtn;
        } else if (command == QLatin1String("VIST key during the opening END")) {
            first = vistLine("END\r");
            key = Another_Form->RightBtn;
        } else if (command == QLatin1String("VIST key after key")) {
            first = vistLine("/DU K 77\r");
            key = Another_Form->RightBtn;
            keyFirst = true;
        } else if (vkt7) {
            first = [](const QByteArray &r) { return r.mid(3, 3) == QByteArray::fromHex("033FF9"); };
            key = Another_Form->EnterBtn;   // any key: the service data again
        } else if (command == QLatin1String("TSRV previous page during identification")) {
            first = tsrv("11");
            key = Another_Form->LeftBtn;   // from the identification round to page 5
        } else {
            first = tsrv("11");
            key = Another_Form->EscBtn;    // the identification again
        }
        QObject scope;
        qsizetype firstAt = -1;
        bool given = false;
        connect(m_emu.get(), &emu::ForeignEmulator::requestReceived, &scope, [&](const QByteArray &r) {
            if (firstAt >= 0 || !first(r))
                return;
            firstAt = requests().size() - 1;
            QTimer::singleShot(afterMs, &scope, [&] {
                QTest::mouseClick(key, Qt::LeftButton);
                given = true;
            });
        });
        ConnectForm->btnConnectClick();
        QVERIFY(ConnectForm->Connected());
        QVERIFY(ConnectForm->Link()->StartDeviceSession(model));
        if (keyFirst) {
            QVERIFY2(ctk::waitUntil([&] { return display().endsWith(QStringLiteral("< 1 >")); }, qxt::scaled(5000)),
                     qPrintable(display()));
            QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);
        }
        QVERIFY2(ctk::waitUntil([&] { return given; }, qxt::scaled(5000)), "the first request did not go out");
        // what is asked of the meter after the first request, as the meter took it
        const auto after = [&] { return requests().mid(firstAt + 1); };
        const auto toText = [&] {
            QStringList l;
            for (const QByteArray &r : after())
                l << (vist ? QString::fromLatin1(r.trimmed()) : QString::fromLatin1(r.toHex(' ')));
            return l.join(QStringLiteral(" | "));
        };
        const QByteArray firstRequest = requests().at(firstAt);
        if (vist) {
            // the key's screen comes up: one screen on from where the keys started
            const QString screen = keyFirst ? QStringLiteral("< 3 >") : QStringLiteral("< 2 >");
            QVERIFY2(ctk::waitUntil([&] { return display().endsWith(screen); }, qxt::scaled(3000)),
                     qPrintable(QStringLiteral("the display after the key: \"%1\"; sent after the first: %2")
                                    .arg(display(), toText())));
            QCOMPARE(m_emu->meter().vistKeys(), keyFirst ? (QList<int>{77, 77}) : QList<int>{77});
        } else if (key == Another_Form->LeftBtn) {
            QVERIFY2(ctk::waitUntil([&] { return display().startsWith(QStringLiteral("Объемные расходы:")); },
                                    qxt::scaled(3000)),
                     qPrintable(QStringLiteral("the display after the key: \"%1\"; sent after the first: %2")
                                    .arg(display(), toText())));
        } else {
            // the identification or the service data again, then the clock page
            QVERIFY2(ctk::waitUntil([&] { return after().contains(firstRequest); }, qxt::scaled(3000)),
                     qPrintable(QStringLiteral("not asked again; sent after the first: %1").arg(toText())));
            QVERIFY2(ctk::waitUntil([&] { return display().startsWith(QStringLiteral("Хронометраж:")); },
                                    qxt::scaled(3000)),
                     qPrintable(display()));
        }
        // The answer under way was taken for the request it answers: nothing went
        // out again as a second attempt (after a key, the meter's count of keys says).
        if (!keyFirst && !vkt7 && key != Another_Form->EscBtn)
            QVERIFY2(!after().contains(firstRequest),
                     qPrintable(QStringLiteral("sent again; after the first: %1").arg(toText())));
        QVERIFY(Another_Form->memDisplay->styleSheet().contains(QStringLiteral("yellow")));
    }

    // A VIST key clicked while the meter does not answer the call waits for the
    // call: the panel goes on with its cycle, and once the meter answers, the key goes
    // out and its screen comes up. A meter that never answered may be one answering
    // late: while the calls sent are owed, a later call listens for their answers
    // rather than going out again (no call sent more often than its attempts then), so
    // the meter is called again within the bound of the call's wait after the last
    // call went out, and the key goes once the call is answered.
    void vistKeyBeforeTheCall()
    {
        startMeter(emu::ForeignKind::Vist, 17);
        m_emu->faults().dropCount = -1;
        openSession(10, 17);
        const auto calls = [&] { return requests().count("CALL 17\r"); };
        QVERIFY(ctk::waitUntil([&] { return calls() >= 1; }, qxt::scaled(3000)));
        QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);
        const qsizetype callsAtKey = calls();
        QTest::qWait(qxt::scaled(2000));
        QVERIFY2(calls() <= callsAtKey + qMax(1, DopSetForm->RepratsEdt->value()),
                 qPrintable(QString::fromLatin1(requests().join(QByteArray(" | ")))));
        QVERIFY(m_emu->meter().vistKeys().isEmpty());
        m_emu->faults().dropCount = 0;
        const int wait = ConnectForm->TimeOutEdt->value() + ConnectFrm::FirstByteMargin;
        QVERIFY2(ctk::waitUntil([&] { return display().endsWith(QStringLiteral("< 2 >")); },
                                int(common::AnswerDesk::BoundMs(wait)) + qxt::scaled(15000)),
                 qPrintable(display() + QStringLiteral("; sent: ") + QString::fromLatin1(requests().join(QByteArray(" | ")))));
        QCOMPARE(m_emu->meter().vistKeys(), QList<int>{77});
    }

    // What the meter names itself is shown whole on the panel's labels, in a smaller
    // font where it needs one; only a text too long even for that is shown cut, and
    // then ends in "…".
    void labelsWholeOrCut_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("makerWhole");
        QTest::addColumn<bool>("versionWhole");
        QTest::newRow("short") << "Теплоприбор" << "1.07" << true << true;
        QTest::newRow("TSRV-031 firmware") << "Теплоприбор" << "ТСРВ-031 v03.01" << true << true;
        QTest::newRow("too long for any font") << "ВзлетТеплоКомТехника"
                                               << "ТСРВ-031 v03.01 сборка 2016-08-01 RS485 Modbus RTU" << false
                                               << false;
    }

    void labelsWholeOrCut()
    {
        QFETCH(QString, maker);
        QFETCH(QString, version);
        QFETCH(bool, makerWhole);
        QFETCH(bool, versionWhole);
        startMeter(emu::ForeignKind::Tsrv, 0x21, maker, version);
        openSession(35, 0x21);
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("Версия ПО ") + version, qxt::scaled(5000));
        QCOMPARE(Another_Form->NumST->text(), QStringLiteral("Производитель ") + maker);
        QVERIFY(QTest::qWaitForWindowExposed(Another_Form));
        ctk::shot(Another_Form, QStringLiteral("Another_Form-") + QString::fromLatin1(QTest::currentDataTag()));
        const QList<std::pair<QLabel *, bool>> labels = {{Another_Form->NumST, makerWhole},
                                                         {Another_Form->VerST, versionWhole}};
        for (const auto &[l, whole] : labels) {
            const QString shown = ctk::shownText(l);
            const QFontMetrics fm(ctk::shownFont(l));
            const int room = l->contentsRect().width();
            QVERIFY2(fm.horizontalAdvance(shown) <= room,
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, the label has %4")
                                    .arg(l->objectName(), shown).arg(fm.horizontalAdvance(shown)).arg(room)));
            // legible: at most a third smaller than the label's own font
            QVERIFY(QFontInfo(ctk::shownFont(l)).pixelSize() * 10 >= QFontInfo(l->font()).pixelSize() * 7);
            if (whole) {
                QCOMPARE(shown, l->text());
            } else {
                QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
                QVERIFY(l->text().startsWith(shown.chopped(1)));
            }
        }
    }

    // The keyboard on a TSRV-03x page: Left and Up act as the left button, Down and
    // Enter as the down button, Right and Esc as the right one; other keys pass.
    void keyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("step");
        QTest::newRow("Left") << int(Qt::Key_Left) << 2;
        QTest::newRow("Up") << int(Qt::Key_Up) << 2;
        QTest::newRow("Down") << int(Qt::Key_Down) << 4;
        QTest::newRow("Enter") << int(Qt::Key_Return) << 4;
        QTest::newRow("Right") << int(Qt::Key_Right) << 4;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 4;
        QTest::newRow("Home") << int(Qt::Key_Home) << 3;
    }
    void keyboard()
    {
        QFETCH(int, key);
        QFETCH(int, step);
        startMeter(emu::ForeignKind::Tsrv, 0x21);
        openSession(36, 0x21);
        Another_Form->FStep = 3;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(Another_Form, &release);
        QCOMPARE(Another_Form->FStep, step);
        QCOMPARE(release.isAccepted(), step != 3);
    }

    // A model no window serves in this mode is reported and starts no traffic.
    void unsupportedKind()
    {
        startMeter(emu::ForeignKind::Vkt7, 23);
        createConsole(24, 23);   // ВЖ-4
        ConnectForm->btnConnectClick();
        QVERIFY(ConnectForm->Connected());
        dlg::Responder r;
        r.expect(QStringLiteral("На данный момент тип ВЖ-4 не поддерживается \r\n      Версия "));
        QVERIFY(!ConnectForm->Link()->StartDeviceSession(24));
        QCOMPARE(r.pending(), 0);
        QVERIFY(!Another_Form->isVisible());
        // The session of a kind that is served, started next on the same link: its
        // first request is the first the meter gets.
        ConnectForm->SetModelIndex(11);
        ctk::storeItem();
        ConnectForm->btnConnectClick();
        QVERIFY(ConnectForm->Connected());
        QVERIFY(ConnectForm->Link()->StartDeviceSession(11));
        QTRY_VERIFY_WITH_TIMEOUT(!requests().isEmpty(), qxt::scaled(5000));
        QCOMPARE(requests().first().mid(3, 3).toHex(' '), QByteArray::fromHex("103FFF").toHex(' '));
    }

    // "Поиск" finds a VIST meter's number and keeps the address of kinds without a search.
    void search()
    {
        startMeter(emu::ForeignKind::Vist, 17);
        createConsole(10, 0);
        ConnectForm->btnConnectClick();
        ConnectForm->SearchBtnClick();
        QCOMPARE(ConnectForm->NetAddrValue(), 17);
        QCOMPARE(requests(), (QList<QByteArray>{"END\r", "CALL 255\r", "END\r"}));

        ConnectForm->SetModelIndex(11);
        ConnectForm->SetNetAddrValue(0x55);
        ctk::storeItem();
        ConnectForm->SearchBtnClick();
        QCOMPARE(ConnectForm->NetAddrValue(), 0x55);
        QCOMPARE(requests().size(), 3);
    }

    // The modem window's first activation shows the terminal window once and hides
    // it again when it was hidden; later activations leave it. The panels open no
    // terminal when they are activated; the QX-7 panel's activation ends the menu's
    // hold on the keys.
    void firstActivationAndTheTerminal_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("terminalShown");
        QTest::addColumn<int>("firstShows");
        QTest::newRow("modem, terminal hidden") << QStringLiteral("CSDForm") << false << 1;
        QTest::newRow("modem, terminal shown") << QStringLiteral("CSDForm") << true << 0;
        QTest::newRow("other makers' panel") << QStringLiteral("Another_Form") << false << 0;
        QTest::newRow("QX-7M panel") << QStringLiteral("QX7M_Form") << false << 0;
        QTest::newRow("QX-7 panel") << QStringLiteral("QX7_Form") << false << 0;
    }
    void firstActivationAndTheTerminal()
    {
        QFETCH(QString, window);
        QFETCH(bool, terminalShown);
        QFETCH(int, firstShows);
        createConsole(11, 1);
        UserForm->hide();
        QWidget *w = window == QLatin1String("CSDForm")        ? static_cast<QWidget *>(CSDForm)
                     : window == QLatin1String("Another_Form") ? static_cast<QWidget *>(Another_Form)
                     : window == QLatin1String("QX7M_Form")    ? static_cast<QWidget *>(QX7M_Form)
                                                               : static_cast<QWidget *>(QX7_Form);
        if (terminalShown)
            TermForm->show();
        TShowCounter shows(TermForm);
        if (QX7_Form == w)
            QX7_Form->FMenuOpen = true;

        activate(w);
        QCOMPARE(shows.count, firstShows);
        QCOMPARE(TermForm->isVisible(), terminalShown);
        if (CSDForm == w)
            QCOMPARE(CSDForm->State(), 0);
        if (QX7_Form == w)
            QVERIFY(!QX7_Form->FMenuOpen);

        // the second time nothing of it happens again
        if (QX7_Form == w)
            QX7_Form->FMenuOpen = true;
        activate(w);
        QCOMPARE(shows.count, firstShows);
        QCOMPARE(TermForm->isVisible(), terminalShown);
        if (QX7_Form == w)
            QVERIFY(!QX7_Form->FMenuOpen);   // every activation
        m_other.hide();
    }

    // The dial shows the modem window and moves the state on at once; the first
    // activation's terminal step has run by then, and only once.
    void modemWindowShownByTheDial()
    {
        createConsole(11, 1);
        UserForm->hide();
        QCOMPARE(CSDForm->State(), -1);
        TShowCounter shows(TermForm);
        QVERIFY(!CSDForm->Dial());   // no port open: shown, state 0, nothing sent
        QVERIFY(CSDForm->isVisible());
        QCOMPARE(shows.count, 1);
        QVERIFY(!TermForm->isVisible());
        QCOMPARE(CSDForm->State(), 0);
        activate(CSDForm);
        QCOMPARE(shows.count, 1);
        CSDForm->hide();
    }

    // The window menu's commands show their windows; hiding the panel shows the
    // device list unless the console is ending.
    void menuCommandsAndHide()
    {
        createConsole(11, 1);
        TAnother_Form &f = *Another_Form;
        f.show();
        const struct { QAction *item; QWidget *window; } commands[] = {
            {f.mTypeOfUnit, UserForm}, {f.N2, DopSetForm}, {f.TermMnuItem, TermForm}};
        for (const auto &c : commands) {
            for (const auto &other : commands)
                other.window->hide();
            c.item->trigger();
            for (const auto &other : commands)
                QVERIFY2(other.window->isVisible() == (other.window == c.window), qPrintable(c.item->text()));
        }
        QVERIFY(!f.N4->isEnabled());

        UserForm->hide();
        f.hide();
        QVERIFY(UserForm->isVisible());
        f.show();
        UserForm->hide();
        StartForm->setEnabled(false);   // the console is ending
        f.hide();
        QVERIFY(!UserForm->isVisible());
    }

    // A modem call from the connection window: the init string and the dial, the
    // time running, the meter's frames through the call; "Завершить" hangs up with
    // the escape and "ATH", closes the panel and the link and shows the device list.
    // A busy number is a failure and a TCP session after it works.
    void modemCall()
    {
        modemConsole();
        TConnectForm &c = *ConnectForm;
        c.btnConnectClick();
        QCOMPARE(m_modem->transcript().mid(0, 2), (QStringList{"AT+CBST=71,0,1", "ATD 5551234"}));
        QVERIFY(c.Connected());
        QVERIFY(CSDForm->isVisible());
        QVERIFY(CSDForm->IsConnected());
        QVERIFY(m_modem->transcript().contains(QStringLiteral("ATD 5551234")));
        QVERIFY(!CSDForm->btnHangDown->icon().isNull());
        QCOMPARE(CSDForm->windowTitle(), QStringLiteral("Режим CSD"));
        QCOMPARE(CSDForm->size(), QSize(134, 151));
        QCOMPARE(CSDForm->ImageList1.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(CSDForm->ImageList1.at(i).size(), QSize(128, 122));
            if (i % 2)   // the two blink frames of a state differ
                QVERIFY(CSDForm->ImageList1.at(i).toImage() != CSDForm->ImageList1.at(i - 1).toImage());
        }

        QVERIFY(c.Link()->StartDeviceSession(11));
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"), qxt::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(CSDForm->Panel1->text().startsWith(QStringLiteral("00:00:0")), qxt::scaled(3000));

        UserForm->hide();
        QElapsedTimer t;
        t.start();
        CSDForm->btnHangDown->click();
        QVERIFY(t.elapsed() >= 2 * 250);
        // nothing of the meter's reaches the modem once the call is down
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234", "+++", "ATH"}));
        QCOMPARE(c.Link()->PollSuspendCount(), 1);   // the closed link's pause only
        QVERIFY(!m_modem->callUp());
        QVERIFY(!CSDForm->isVisible());
        QVERIFY(!Another_Form->isVisible());
        QVERIFY(!c.Connected());
        QVERIFY(UserForm->isVisible());

        // a busy number: no call, the window goes; TCP to the same meter works after it
        m_modem->options().dial = emu::ModemOptions::Busy;
        m_modem->clearTranscript();
        c.btnConnectClick();
        QVERIFY(!c.Connected());
        QVERIFY(!CSDForm->IsConnected());
        QVERIFY(!CSDForm->isVisible());
        QVERIFY(m_modem->transcript().contains(QStringLiteral("ATD 5551234")));

        c.cbModem->setChecked(false);
        c.cbModemClick();
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TCPPort_Number->setValue(m_emu->tcpPort());
        ctk::storeItem();
        m_emu->meter().resetStats();
        c.btnConnectClick();
        QVERIFY(c.Connected());
        QVERIFY(c.Link()->StartDeviceSession(11));
        QTRY_VERIFY_WITH_TIMEOUT(display().startsWith(QStringLiteral("Хронометраж:")), qxt::scaled(5000));
    }

    // "Завершить" clicked at moments spread over a poll request's wait for a slow
    // meter (1.3 s answers, as over CSD), from just after the request to just before
    // and just after its answer, also with a time-out shorter than the answer time
    // (the answer comes late): the exchange under way ends with its answer or its
    // time-out and no poll request follows it; the escape finds the line quiet both
    // ways for the guard time, "+++" goes out once and "ATH" after the guard time,
    // the call is down, nobody blames the modem and the device list says the call
    // ended. The next dial is a call of its own, whose commands the modem takes as
    // commands.
    void hangUpDuringPollExchange_data()
    {
        QTest::addColumn<int>("pressMs");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("just after the request") << 20 << 2000;
        QTest::newRow("early in the wait") << 300 << 2000;
        QTest::newRow("mid-wait") << 700 << 2000;
        QTest::newRow("1.1 s into the wait") << 1100 << 2000;
        QTest::newRow("just before the answer") << 1270 << 2000;
        QTest::newRow("just after the answer") << 1340 << 2000;
        QTest::newRow("before the time-out, answer late") << 700 << 1000;
        QTest::newRow("answer later than the time-out") << 1100 << 1000;
        QTest::newRow("after the time-out, answer due") << 1250 << 1000;
    }
    void hangUpDuringPollExchange()
    {
        QFETCH(int, pressMs);
        QFETCH(int, timeoutMs);
        modemConsole();
        // the guard times of a real modem: a second, as long as most of the wait
        // The console waits its second of silence; the modem asks a little less, the
        // margin for bytes still on their way between the two (wider in slower builds,
        // where the console reads what arrived later).
        CSDForm->GuardTime = 1000;
        m_modem->options().guardMs = std::max(400, 1000 - qxt::scaled(100));
        m_emu->meter().faults().delayMs = 1300;
        TConnectForm &c = *ConnectForm;
        c.TimeOutEdt->setValue(timeoutMs);
        ctk::storeItem();
        dlg::Responder noBox;
        c.btnConnectClick();
        QVERIFY(CSDForm->IsConnected());
        QVERIFY(c.Link()->StartDeviceSession(11));
        UserForm->hide();
        QVERIFY(QTest::qWaitForWindowExposed(CSDForm));
        // the meter has answered once: the poll runs on a call that works
        QVERIFY2(ctk::waitUntil([&] { return !m_emu->stats().requests.isEmpty() && m_modem->inDataMode(); }, qxt::scaled(8000)),
                 "no answer of the meter on the call");

        TConnectLink *link = c.Link();
        QObject scope;
        bool clicked = false;
        bool sentAfterClick = false;
        // What the modem had passed on when the first request watched went out (all
        // of it: every request before was answered or waited out), and what the
        // console sent from then until the click. The modem may read a request sent
        // just before the click only after it, so the bytes are counted where they
        // are sent.
        qsizetype dataAtFirst = -1;
        QByteArray sentBeforeClick;
        connect(link, &TLinkPort::SentLogged, &scope, [&](const QByteArray &bytes) {
            if (!m_modem->inDataMode() || CSDForm->InCommand())
                return;   // a modem command, not a request to the meter
            if (clicked) {
                sentAfterClick = true;
                return;
            }
            if (dataAtFirst < 0)
                dataAtFirst = m_modem->dataReceived().size();
            sentBeforeClick += bytes;
            QTimer::singleShot(pressMs, &scope, [&] {
                if (clicked)
                    return;
                clicked = true;
                QTest::mouseClick(CSDForm->btnHangDown, Qt::LeftButton);
            });
        });
        QVERIFY2(ctk::waitUntil([&] { return clicked && !CSDForm->isVisible(); }, qxt::scaled(20000)),
                 "the hang-up did not end the call");
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234", "+++", "ATH"}));
        QVERIFY(!m_modem->callUp());
        // nothing but the request under way reached the meter: no request or attempt
        // after the click, no "+++" and no "ATH" as data
        QVERIFY2(!sentAfterClick, "a request went out after the click");
        QCOMPARE(m_modem->dataReceived().mid(dataAtFirst), sentBeforeClick);
        QVERIFY2(noBox.shown().isEmpty(), qPrintable(noBox.shown().value(0).text));
        QVERIFY(!c.Connected());
        QVERIFY(!Another_Form->isVisible());
        QVERIFY(UserForm->isVisible());
        QCOMPARE(UserForm->StatusBar1->currentMessage(), QStringLiteral("Модем: Соединение закрыто"));

        // Dialled again: the modem hears the commands, nothing goes to the meter as data.
        m_modem->clearTranscript();
        const QByteArray dataBefore = m_modem->dataReceived();
        m_emu->meter().faults().delayMs = 0;
        c.TimeOutEdt->setValue(200);
        c.btnConnectClick();
        QVERIFY(CSDForm->IsConnected());
        QVERIFY(m_modem->callUp());
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234"}));
        QCOMPARE(m_modem->dataReceived(), dataBefore);
        QVERIFY(c.Link()->StartDeviceSession(11));
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"), qxt::scaled(5000));
        CSDForm->EndCall();
    }

    // "Завершить" clicked a second time while the first click's hang-up runs (with
    // a real modem's guard times of a second), at moments over the whole hang-up,
    // the calls made by "Подключиться" in the device list: the call ends once, and
    // the next "Подключиться" dials at once, without an escape or a hang-up to the
    // idle modem and without a box.
    void secondHangUpDuringHangUp_data()
    {
        QTest::addColumn<int>("secondMs");   // after the first click
        for (int ms : {300, 800, 1500, 2500, 3500})
            QTest::addRow("%.1f s", ms / 1000.0) << ms;
    }
    void secondHangUpDuringHangUp()
    {
        QFETCH(int, secondMs);
        modemConsole();
        CSDForm->GuardTime = 1000;
        m_modem->options().guardMs = 900;
        TConnectForm &c = *ConnectForm;
        dlg::Responder noBox;
        const auto connectFromTheList = [&] {
            QVERIFY(QTest::qWaitForWindowExposed(UserForm));
            QVERIFY(UserForm->btnConnect->isEnabled());
            QTest::mouseClick(UserForm->btnConnect, Qt::LeftButton);
            QVERIFY(CSDForm->IsConnected());
            QCOMPARE(UserForm->StatusBar1->currentMessage(), QStringLiteral("Модем: CONNECT 9600"));
            QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"),
                                      qxt::scaled(5000));
        };
        UserForm->show();
        connectFromTheList();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitForWindowExposed(CSDForm));
        QObject scope;
        bool secondWhileHangingUp = false;
        QTimer::singleShot(secondMs, &scope, [&] {
            secondWhileHangingUp = CSDForm->isVisible() && CSDForm->InCommand();
            QTest::mouseClick(CSDForm->btnHangDown, Qt::LeftButton);
        });
        QTest::mouseClick(CSDForm->btnHangDown, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([&] { return !CSDForm->isVisible() && !c.Connected(); }, qxt::scaled(10000)));
        QVERIFY(secondWhileHangingUp);
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234", "+++", "ATH"}));
        QVERIFY(!m_modem->callUp());
        QCOMPARE(UserForm->StatusBar1->currentMessage(), QStringLiteral("Модем: Соединение закрыто"));

        m_modem->clearTranscript();
        connectFromTheList();
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234"}));
        QVERIFY2(noBox.shown().isEmpty(), qPrintable(noBox.shown().value(0).text));
        CSDForm->EndCall();
    }

    // The connected state's picture, on the button that ends the call, is the
    // hang-up: a handset on a red plate, not a green one.
    void hangUpPicture()
    {
        modemConsole();
        for (int state : {4, 5}) {
            const QImage picture = CSDForm->ImageList1.at(state).toImage();
            for (const QPoint p : {QPoint(64, 20), QPoint(40, 95)}) {
                const QColor plate = picture.pixelColor(p);
                QVERIFY2(plate.red() > 180 && plate.green() < 120 && plate.blue() < 120, qPrintable(plate.name()));
            }
        }
    }

    // How a dial ended stands in the device list's status line: the modem's answer,
    // or the time-out when none came.
    void dialEndInDeviceListStatus_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("status");
        QTest::newRow("BUSY") << int(emu::ModemOptions::Busy) << QStringLiteral("Модем: BUSY");
        QTest::newRow("NO ANSWER") << int(emu::ModemOptions::NoAnswer) << QStringLiteral("Модем: NO ANSWER");
        QTest::newRow("NO DIALTONE") << int(emu::ModemOptions::NoDialtone) << QStringLiteral("Модем: NO DIALTONE");
        QTest::newRow("NO CARRIER") << int(emu::ModemOptions::NoCarrier) << QStringLiteral("Модем: NO CARRIER");
        QTest::newRow("silence") << int(emu::ModemOptions::Silence) << QStringLiteral("Модем: Время истекло");
        QTest::newRow("CONNECT") << int(emu::ModemOptions::Connect) << QStringLiteral("Модем: CONNECT 9600");
    }
    void dialEndInDeviceListStatus()
    {
        QFETCH(int, result);
        QFETCH(QString, status);
        modemConsole();
        m_modem->options().dial = emu::ModemOptions::DialResult(result);
        CSDForm->DialTimeout = 400;
        UserForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(UserForm));
        QVERIFY(UserForm->btnConnect->isEnabled());
        QTest::mouseClick(UserForm->btnConnect, Qt::LeftButton);
        QCOMPARE(UserForm->StatusBar1->currentMessage(), status);
        if (CSDForm->IsConnected())
            CSDForm->EndCall();
        CSDForm->hide();
    }

    // The device list's modem steps: a call still up is ended before the next
    // connection dials; a sibling program gets the port with the call up (dialled
    // first when none was) and the call is ended after it.
    void deviceListModemSteps()
    {
        modemConsole();
        TConnectForm &c = *ConnectForm;
        c.btnConnectClick();
        QVERIFY(CSDForm->IsConnected());
        m_modem->clearTranscript();

        UserForm->ConnectSelected();
        QVERIFY(CSDForm->IsConnected());
        QCOMPARE(m_modem->transcript(), (QStringList{"+++", "ATH", "AT+CBST=71,0,1", "ATD 5551234"}));
        QTRY_COMPARE_WITH_TIMEOUT(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"), qxt::scaled(5000));

        // the sibling program: the port is free while it runs, the call is up
        CSDForm->btnHangDownClick();
        QVERIFY(!CSDForm->isVisible());
        m_modem->clearTranscript();
        const QString bin = m_dir.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString probe = m_dir.filePath(QStringLiteral("port"));
        QFile script(bin + QStringLiteral("/zupal"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(probe).toLocal8Bit());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        TUserForm::SetProgramDir(bin);
        bool callUpWhileRunning = false;
        connect(m_modem.get(), &emu::ModemEmulator::commandReceived, this, [&](const QString &command) {
            if (command == QLatin1String("+++"))
                callUpWhileRunning = QFile::exists(probe) && m_modem->callUp();
        });
        UserForm->btnZUPALClick();
        TUserForm::SetProgramDir(QString());
        QVERIFY(QFile::exists(probe));
        QVERIFY(callUpWhileRunning);
        QCOMPARE(m_modem->transcript(), (QStringList{"AT+CBST=71,0,1", "ATD 5551234", "+++", "ATH"}));
        QVERIFY(!m_modem->callUp());
        QVERIFY(!CSDForm->isVisible());
        QVERIFY(!c.Connected());
    }
};

QTEST_MAIN(TestConsoleAnotherWindow)
#include "test_console_another_window.moc"
