// The console on a slow line, as over a CSD or GPRS call, against the emulated
// meters over loopback TCP: keys clicked 0.2 to 0.5 s apart while the poll waits for
// a meter that answers in 1.2 s reach the meter once each, in the order clicked, on
// the QX-7, QX-7M and VIST panels, and a TSRV key clicked during the identification
// steps the page; a meter that answers after the item's time-out never has an
// answer taken for another request's (the QX-7 model dialog and parameter page);
// commands of the QX-7 settings window and model dialog given while an operation's
// exchange waits are carried out after it.
#include <QtTest>

#include "common/LinkKind.h"
#include "common/Messages.h"
#include "console/Korvex.h"
#include "console/devices/QX7SettingsView.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/ModelFrm.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7Mon.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/SessionRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

using Match = std::function<bool(const QByteArray &)>;

// A frame whose bytes from 4 on begin with head.
Match head(const char *hex)
{
    const QByteArray h = QByteArray::fromHex(hex);
    return [h](const QByteArray &f) { return f.mid(4).startsWith(h); };
}

} // namespace

class TestConsoleSlowLine : public ctk::TSessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ForeignEmulator> m_foreign;

    // The QX-7 (type 3: "QX-7-4", number 12345678) or the QX-7M in session,
    // identified and showing its display, the meter answering at once; attempts and
    // time-out as the settings have them by default.
    void openQX(emu::Model model)
    {
        emu::Options o;
        o.model = model;
        o.number = QStringLiteral("12345678");
        o.oldType = 3;
        const bool qx7 = model == emu::Model::OldQX7;
        startEmulator(o, [qx7] {
            QLabel *l = qx7 ? (QX7_Form ? QX7_Form->StaticText1 : nullptr) : (QX7M_Form ? QX7M_Form->StaticText1 : nullptr);
            return l ? l->text() : QString();
        });
        openSession(qx7 ? 3 : 9, 0x12345678, 2, 1500);
        if (QTest::currentTestFailed())
            return;
        QLabel *modelLabel = qx7 ? QX7_Form->ModelST : QX7M_Form->ModelST;
        QLabel *display = qx7 ? QX7_Form->StaticText1 : QX7M_Form->StaticText1;
        const QString name = qx7 ? QStringLiteral("QX-7-4") : QStringLiteral("QX-7M");
        QVERIFY(ctk::waitUntil([&] { return modelLabel->text() == name && display->text().startsWith(QStringLiteral("ТЕПЛО")); },
                               qxt::scaled(5000)));
    }

    // Another maker's meter (extended mode) answering in delayMs, the device list's
    // item set to reach it; the session is started by start().
    void createForeign(emu::ForeignKind kind, int model, quint32 address, int delayMs)
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        m_foreign = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_foreign->listenTcp());
        m_foreign->faults().delayMs = delayMs;
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        StartForm->SetExtended(true);
        DopSetForm->PeriodEdt->setValue(10);
        DopSetForm->RepratsEdt->setValue(2);
        TConnectForm &c = *ConnectForm;
        c.SetModelIndex(model);
        c.SetNetAddrValue(qint32(address));
        c.TimeOutEdt->setValue(1500);
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TCPPort_Number->setValue(m_foreign->tcpPort());
        UserForm->SetCount(1);
        UserForm->SetCurrent(0);
        QVERIFY(UserForm->StoreItem());
        UserForm->SelectItem(0);
    }
    void startForeign(int model)
    {
        ConnectForm->btnConnectClick();
        QVERIFY(ConnectForm->Connected());
        QVERIFY(ConnectForm->Link()->StartDeviceSession(model));
    }

    QString foreignDisplay() const { return Another_Form->memDisplay->toPlainText(); }
    QList<QByteArray> foreignRequests() const { return m_foreign->stats().requests; }

    QList<QByteArray> framesOf(const Match &match) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : m_frames)
            if (match(f))
                out << f;
        return out;
    }

    // The frames sent from index from on, by command, for a failure's message.
    QString framesText(qsizetype from) const
    {
        QStringList l;
        for (qsizetype i = qMax<qsizetype>(0, from); i < m_frames.size(); ++i)
            l << QString::fromLatin1(m_frames.at(i).mid(4, 4).toHex(' '));
        return l.join(QStringLiteral(" | "));
    }

    // The user opens the QX-7's context menu with a right click and chooses item.
    bool chooseFromPanelMenu(QAction *item)
    {
        QMenu *menu = QX7_Form->PopupMenu1;
        QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
        if (!ctk::waitUntil([&] { return menu->isVisible(); }, qxt::scaled(5000)))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        return true;
    }

    // The answers the meter owed a moment ago have all been written out (later ones
    // answer requests sent since), and the console has had their events.
    bool answersOut()
    {
        const emu::Stats &s = m_emu->stats();
        const int owed = s.answersSent;
        const bool out = ctk::waitUntil([&] { return s.answersWritten >= owed; }, qxt::scaled(10000));
        QCoreApplication::processEvents();
        return out;
    }

    // The QX-7 settings window from the panel's menu key, on page.
    TStatQX7Form *settingsOnPage(int page)
    {
        QTest::mouseClick(QX7_Form->menu_Btn, Qt::LeftButton);
        TStatQX7Form *w = QX7_Form->SettingsForm();
        if (!w || !w->isVisible())
            return nullptr;
        QTabBar *tabs = w->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        return w->PageControl1->currentIndex() == page ? w : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }
    void cleanup()
    {
        closeConsole();
        m_foreign.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // Keys clicked while the poll waits for a display read of a meter that answers
    // in 1.2 s (the item's time-out 1.5 s), the first 0.1 s into that wait, the next
    // ones the given time apart: each reaches the meter once, in the order clicked,
    // and the display is read again only once all of them are out.
    void keysReachTheMeterInOrder_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("gapMs");
        const struct { const char *keys; int gap; } cases[] = {
            {"→←", 200}, {"→←", 460}, {"→→", 300}, {"→↓←", 250}, {"→↓←", 500}};
        for (const char *panel : {"QX-7", "QX-7M", "VIST"})
            for (const auto &c : cases)
                QTest::addRow("%s %s %d ms apart", panel, c.keys, c.gap)
                    << QString::fromLatin1(panel) << QString::fromUtf8(c.keys) << c.gap;
    }
    void keysReachTheMeterInOrder()
    {
        QFETCH(QString, panel);
        QFETCH(QString, keys);
        QFETCH(int, gapMs);
        constexpr int kAnswerMs = 1200;
        const bool vist = panel == QLatin1String("VIST");
        const bool qx7 = panel == QLatin1String("QX-7");
        QWidget *window = nullptr;
        // what the meter is asked: a display read; the key codes it received
        std::function<bool(const QByteArray &)> isDisplayRead;
        std::function<QList<int>()> keysOnWire;
        std::function<int()> displayReads;
        if (vist) {
            createForeign(emu::ForeignKind::Vist, 10, 17, kAnswerMs);
            if (QTest::currentTestFailed())
                return;
            startForeign(10);
            QVERIFY2(ctk::waitUntil([&] { return foreignDisplay().endsWith(QStringLiteral("< 1 >")); }, qxt::scaled(15000)),
                     qPrintable(foreignDisplay()));
            window = Another_Form;
            isDisplayRead = [](const QByteArray &r) { return r == "/DU A\r"; };
            keysOnWire = [this] { return m_foreign->meter().vistKeys(); };
            displayReads = [this] { return int(foreignRequests().count("/DU A\r")); };
        } else {
            openQX(qx7 ? emu::Model::OldQX7 : emu::Model::QX7M);
            if (QTest::currentTestFailed())
                return;
            m_emu->faults().delayMs = kAnswerMs;
            window = qx7 ? static_cast<QWidget *>(QX7_Form) : static_cast<QWidget *>(QX7M_Form);
            const Match display = qx7 ? head("04") : head("0D00");
            const Match key = qx7 ? head("05") : head("0D01");
            const int codeAt = qx7 ? 5 : 6;
            isDisplayRead = display;
            keysOnWire = [this, key, codeAt] {
                QList<int> codes;
                for (const QByteArray &f : framesOf(key))
                    codes << quint8(f.at(codeAt));
                return codes;
            };
            displayReads = [this, display] { return int(framesOf(display).size()); };
        }
        const auto code = [vist](QChar c) {
            if (c == QChar(0x2192))
                return vist ? 77 : 4;   // →
            if (c == QChar(0x2190))
                return vist ? 75 : 1;   // ←
            return vist ? 80 : 2;       // ↓
        };
        const auto button = [window](QChar c) {
            const char *name = c == QChar(0x2192) ? "RightBtn" : c == QChar(0x2190) ? "LeftBtn" : "DownBtn";
            return window->findChild<QToolButton *>(QLatin1String(name));
        };
        QList<int> expected;
        for (QChar c : keys) {
            expected << code(c);
            QVERIFY(button(c));
        }
        const QList<int> before = keysOnWire();

        // The clicks, timed from the next display read the meter receives.
        QObject scope;
        bool armed = false;
        int clicked = 0;
        const auto arm = [&](const QByteArray &request) {
            if (armed || !isDisplayRead(request))
                return;
            armed = true;
            for (int i = 0; i < keys.size(); ++i)
                QTimer::singleShot(100 + i * gapMs, &scope, [&, i] {
                    QTest::mouseClick(button(keys.at(i)), Qt::LeftButton);
                    ++clicked;
                });
        };
        if (vist)
            connect(m_foreign.get(), &emu::ForeignEmulator::requestReceived, &scope, arm);
        else
            connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, arm);
        QVERIFY2(ctk::waitUntil([&] { return clicked == keys.size(); }, qxt::scaled(10000)), "the keys were not clicked");
        const int readsAtClicks = displayReads();
        const auto sent = [&] { return keysOnWire().mid(before.size()); };
        const auto sentText = [&] {
            QStringList l;
            for (int k : sent())
                l << QString::number(k);
            return l.join(QLatin1Char(' '));
        };
        QVERIFY2(ctk::waitUntil([&] { return sent().size() >= expected.size(); }, qxt::scaled(20000)),
                 qPrintable(QStringLiteral("keys on the wire: %1").arg(sentText())));
        const int readsAtKeys = displayReads();
        // the display is read again after the keys, and no key more went out
        QVERIFY(ctk::waitUntil([&] { return displayReads() >= readsAtKeys + 2; }, qxt::scaled(10000)));
        QCOMPARE(sent(), expected);
        // the poll's own reads waited behind the keys: the read under way when the
        // keys were clicked, none between the keys
        QVERIFY2(readsAtKeys <= readsAtClicks + 1,
                 qPrintable(QStringLiteral("%1 display reads while the keys waited").arg(readsAtKeys - readsAtClicks)));
    }

    // TSRV-031 answering in 1.2 s: keys clicked during the session's identification
    // step the pages from the clock page the identification leads to.
    void tsrvKeysDuringIdentification_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("page");
        QTest::newRow("↓: the temperatures") << QStringLiteral("↓") << QStringLiteral("Температуры:");
        QTest::newRow("↓ ↓: the powers") << QStringLiteral("↓↓") << QStringLiteral("Мощности:");
        QTest::newRow("→ ↓ →: the mass flows") << QStringLiteral("→↓→") << QStringLiteral("Массовые расходы:");
        QTest::newRow("←: round to the volume flows") << QStringLiteral("←") << QStringLiteral("Объемные расходы:");
    }
    void tsrvKeysDuringIdentification()
    {
        QFETCH(QString, keys);
        QFETCH(QString, page);
        createForeign(emu::ForeignKind::Tsrv, 35, 0x21, 1200);
        if (QTest::currentTestFailed())
            return;
        QObject scope;
        int clicked = 0;
        bool armed = false;
        connect(m_foreign.get(), &emu::ForeignEmulator::requestReceived, &scope, [&](const QByteArray &r) {
            if (armed || r.mid(1, 1) != QByteArray::fromHex("11"))
                return;
            armed = true;
            for (int i = 0; i < keys.size(); ++i)
                QTimer::singleShot(200 + 300 * i, &scope, [&, i] {
                    const QChar c = keys.at(i);
                    QToolButton *b = c == QChar(0x2192) ? Another_Form->RightBtn
                                     : c == QChar(0x2190) ? Another_Form->LeftBtn
                                                          : Another_Form->DownBtn;
                    QTest::mouseClick(b, Qt::LeftButton);
                    ++clicked;
                });
        });
        startForeign(35);
        QVERIFY2(ctk::waitUntil([&] { return clicked == keys.size(); }, qxt::scaled(5000)), "the keys were not clicked");
        QVERIFY2(ctk::waitUntil([&] { return foreignDisplay().startsWith(page); }, qxt::scaled(15000)),
                 qPrintable(foreignDisplay()));
        // straight from the identification to the page: the clock was not read
        for (const QByteArray &r : foreignRequests())
            QVERIFY2(r.mid(1, 3) != QByteArray::fromHex("038010"), "the clock page came in between");
    }

    // The model dialog with a QX-7 that answers in 2.5 s, the item's time-out at 1.5 s
    // (two attempts): the dialog comes on showing the meter's own model and keeps
    // it while the late answers come, "Установить" writes what the user left or
    // picked and nothing else, the box says the model was changed, and the panel
    // shows the new model.
    void modelDialogWithLateAnswers_data()
    {
        QTest::addColumn<int>("pick");   // -1: the model shown is set again
        QTest::newRow("the model shown") << -1;
        QTest::newRow("QX-7-2 picked") << 1;
    }
    void modelDialogWithLateAnswers()
    {
        QFETCH(int, pick);
        openQX(emu::Model::OldQX7);
        if (QTest::currentTestFailed())
            return;
        m_emu->faults().delayMs = 2500;
        QX7_Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(QX7_Form));
        QSet<QString> shownOn;   // what the list showed while it took input
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (ModelForm->isVisible() && ModelForm->ComboBox1->isEnabled())
                shownOn << ModelForm->ComboBox1->currentText();
        });
        watch.start(20);
        QVERIFY(chooseFromPanelMenu(QX7_Form->NModel));
        QVERIFY2(ctk::waitUntil([&] { return ModelForm->isVisible() && ModelForm->BitBtn1->isEnabled(); },
                                qxt::scaled(30000)),
                 qPrintable(QStringLiteral("the dialog did not come on; sent: %1").arg(framesText(0))));
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));
        // the answers still on their way change nothing
        QVERIFY(answersOut());
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));
        QCOMPARE(shownOn, QSet<QString>{QStringLiteral("QX-7-4")});
        watch.stop();

        int index = 3;
        if (pick >= 0) {
            ModelForm->ComboBox1->setFocus();
            for (int i = ModelForm->ComboBox1->currentIndex(); i > pick; --i)
                QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Up);
            QCOMPARE(ModelForm->ComboBox1->currentIndex(), pick);
            index = pick;
        }
        dlg::Responder r;
        r.expect(QStringLiteral("Модель была изменена!"), dlg::mrOk);
        const qsizetype framesAtSet = m_frames.size();
        QTest::mouseClick(ModelForm->BitBtn1, Qt::LeftButton);
        QVERIFY(!ModelForm->isVisible());
        QVERIFY2(ctk::waitUntil([&] { return !r.shown().isEmpty(); }, qxt::scaled(20000)),
                 qPrintable(framesText(framesAtSet)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        const QByteArray write = QByteArray::fromHex("0a0001") + char(QX7Panel::ByteOfList1Index(index));
        const QList<QByteArray> writes = framesOf(head("0a"));
        QVERIFY(!writes.isEmpty());
        for (const QByteArray &f : writes)
            QCOMPARE(f.mid(4, 4).toHex(' '), write.toHex(' '));
        QVERIFY2(ctk::waitUntil([&] { return QX7_Form->ModelST->text() == QX7Panel::ModelList1().at(index); },
                                qxt::scaled(30000)),
                 qPrintable(QX7_Form->ModelST->text()));
    }

    // The QX-7's parameter page read from a meter that answers at moments spread over
    // the wait and beyond the time-out (the first byte may come up to 200 ms after
    // it), two attempts a request; the user stops the read once the fifth parameter
    // is asked for. The parameters read show the meter's own values, and the
    // answers still on their way change none of them.
    void parameterReadWithLateAnswers_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("answerMs");
        QTest::newRow("in time") << 300 << 180;
        QTest::newRow("within the first byte's margin") << 300 << 440;
        QTest::newRow("just after the time-out") << 300 << 560;
        QTest::newRow("well after the time-out") << 300 << 720;
        QTest::newRow("2.5 s against 1.5 s") << 1500 << 2500;
    }
    void parameterReadWithLateAnswers()
    {
        QFETCH(int, timeoutMs);
        QFETCH(int, answerMs);
        constexpr int kRead = 4;
        openQX(emu::Model::OldQX7);
        if (QTest::currentTestFailed())
            return;
        TStatQX7Form *w = settingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        ConnectForm->TimeOutEdt->setValue(timeoutMs);
        m_emu->faults().delayMs = answerMs;
        const qsizetype from = m_frames.size();
        // "Прервать операцию" once the read asks for parameter kRead: clicked in the
        // read's own wait
        QObject scope;
        bool stopped = false;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (stopped || f.mid(4, 2) != QByteArray::fromHex("0e") + char(kRead))
                return;
            stopped = true;
            QTimer::singleShot(0, &scope, [w] { QTest::mouseClick(w->CancelBtn, Qt::LeftButton); });
        });
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        QVERIFY2(ctk::waitUntil([&] { return stopped && w->Panel8->isHidden() && w->ReadFromQX7YBtn->isEnabled(); },
                                qxt::scaled(60000)),
                 qPrintable(framesText(from)));
        const auto shown = [w] {
            QStringList l;
            for (int i = 0; i < kRead; ++i)
                l << w->GetParameterText(i);
            return l;
        };
        QStringList expected;
        for (int i = 0; i < kRead; ++i)
            expected << QString::number(quint8(m_emu->device().oldParam(i).at(0)));
        QCOMPARE(shown(), expected);
        QVERIFY(answersOut());
        QCOMPARE(shown(), expected);
    }

    // Commands of the settings window and the model dialog given while an
    // operation's request waits for a meter that answers in 300 ms, at moments spread
    // over the wait: the operation ends with its answer, and the command is carried
    // out after it.
    void commandDuringOperationExchange_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("afterMs");
        for (const char *c : {"results read during the preparation", "preparation during the results read",
                              "model dialog opened again during its read"})
            for (int ms : {40, 150, 260})
                QTest::addRow("%s, %d ms", c, ms) << QString::fromLatin1(c) << ms;
    }
    void commandDuringOperationExchange()
    {
        QFETCH(QString, command);
        QFETCH(int, afterMs);
        openQX(emu::Model::OldQX7);
        if (QTest::currentTestFailed())
            return;
        dlg::Responder r;
        r.allow(QStringLiteral("Подготовить прибор к измерению?"), dlg::mrYes);
        r.allow(QStringLiteral("Считать результаты измерений?"), dlg::mrYes);
        emu::setQx7RunCount(m_emu->device(), 4);
        Match under, next;
        std::function<void()> giveFirst, giveSecond;
        TStatQX7Form *w = nullptr;
        // the run's operation chosen in the box with the keyboard, then "Выполнить"
        const auto runStep = [&](int item) {
            w->OperationBox->setFocus();
            while (w->OperationBox->currentIndex() < item)
                QTest::keyClick(w->OperationBox, Qt::Key_Down);
            while (w->OperationBox->currentIndex() > item)
                QTest::keyClick(w->OperationBox, Qt::Key_Up);
            QTest::mouseClick(w->ExecBtn, Qt::LeftButton);
        };
        if (command.startsWith(QLatin1String("model"))) {
            QX7_Form->activateWindow();
            QVERIFY(QTest::qWaitForWindowExposed(QX7_Form));
            under = head("0e0001");
            next = under;
            giveFirst = [&] { QVERIFY(chooseFromPanelMenu(QX7_Form->NModel)); };
            giveSecond = [&] {
                QTest::mouseClick(ModelForm->BitBtn2, Qt::LeftButton);
                QVERIFY(chooseFromPanelMenu(QX7_Form->NModel));
            };
        } else {
            w = settingsOnPage(TQX7SettingsView::pgGrade);
            QVERIFY(w);
            QTest::mouseClick(w->CalibrPage()->cbOutlay, Qt::LeftButton);
            QVERIFY(w->ExecBtn->isVisible());
            const bool results = command.startsWith(QLatin1String("results"));
            under = results ? head("0f") : head("7e");
            next = results ? head("7e") : head("0f");
            if (!results) {   // a run prepared before
                runStep(0);
                QVERIFY(ctk::waitUntil([&] { return w->OperationBox->currentIndex() == 1; }, qxt::scaled(5000)));
            }
            giveFirst = [&, results] { runStep(results ? 0 : 1); };
            giveSecond = [&, results] { runStep(results ? 1 : 0); };
        }
        if (QTest::currentTestFailed())
            return;
        m_emu->faults().delayMs = 300;
        QObject scope;
        qsizetype underAt = -1;
        bool given = false;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (underAt >= 0 || !under(f))
                return;
            underAt = m_frames.size() - 1;   // the rig's own slot has appended it
            QTimer::singleShot(afterMs, &scope, [&] {
                giveSecond();
                given = true;
            });
        });
        giveFirst();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(ctk::waitUntil([&] { return given; }, qxt::scaled(5000)), "the operation's request did not go out");
        const auto nextCame = [&] {
            for (qsizetype i = underAt + 1; i < m_frames.size(); ++i)
                if (next(m_frames.at(i)))
                    return true;
            return false;
        };
        QVERIFY2(ctk::waitUntil(nextCame, qxt::scaled(5000)),
                 qPrintable(QStringLiteral("the command was not carried out; sent from the operation on: %1")
                                .arg(framesText(underAt))));
        if (command.startsWith(QLatin1String("model"))) {
            QVERIFY(ctk::waitUntil([&] { return ModelForm->BitBtn1->isEnabled(); }, qxt::scaled(5000)));
            QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));
            QTest::mouseClick(ModelForm->BitBtn2, Qt::LeftButton);
        }
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestConsoleSlowLine)
#include "test_console_slow_line.moc"
