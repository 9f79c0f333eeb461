// The console on a slow line, as over a CSD or GPRS call, against the emulated
// meters over loopback TCP, the times scaled down (the item's time-out 300 or 600 ms
// where a call has 1500 ms): keys clicked 0.1 to 0.18 s apart while the poll waits for
// a meter that answers within its time-out, or up to three times later, and takes one
// request at a time, reach the meter once each, in the order clicked, on the QX-7,
// QX-7M and VIST panels, and a TSRV key clicked during the identification steps the
// page; a meter that answers after the item's time-out never has an answer taken for
// another request's (the QX-7 model dialog and parameter page, the QX-7M state page);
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
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/UserFrm.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MyChkLst.h"
#include "emulator/ForeignLink.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7M.h"
#include "emulator/PanelQX7Mon.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/QX7SessionRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

using Match = std::function<bool(const QByteArray &)>;

// The item's time-out: a call's 1500 ms scaled down by five.
constexpr int kTimeoutMs = 300;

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

    // The QX-7 (of type oldType, 3 "QX-7-4" unless given; number 12345678) or the
    // QX-7M in session, identified and showing its display, the meter answering at
    // once; two attempts a request, the item's time-out timeoutMs.
    void openQX(emu::Model model, int oldType = 3, int timeoutMs = kTimeoutMs)
    {
        emu::Options o;
        o.model = model;
        o.number = QStringLiteral("12345678");
        o.oldType = oldType;
        const bool qx7 = model == emu::Model::OldQX7;
        startEmulator(o, [qx7] {
            QLabel *l = qx7 ? (QX7_Form ? QX7_Form->StaticText1 : nullptr) : (QX7M_Form ? QX7M_Form->StaticText1 : nullptr);
            return l ? l->text() : QString();
        });
        openSession(qx7 ? 3 : 9, 0x12345678, 2, timeoutMs);
        if (QTest::currentTestFailed())
            return;
        QLabel *modelLabel = qx7 ? QX7_Form->ModelST : QX7M_Form->ModelST;
        QLabel *display = qx7 ? QX7_Form->StaticText1 : QX7M_Form->StaticText1;
        const QString name = qx7 ? QX7Panel::ModelList1().at(oldType) : QStringLiteral("QX-7M");
        QVERIFY(ctk::waitUntil([&] { return modelLabel->text() == name && display->text().startsWith(QStringLiteral("ТЕПЛО")); },
                               qxt::scaled(5000)));
    }

    // Another maker's meter (extended mode) answering in delayMs, one request at a
    // time, the device list's item set to reach it with the time-out given; the
    // session is started by start().
    void createForeign(emu::ForeignKind kind, int model, quint32 address, int delayMs, int timeoutMs = kTimeoutMs)
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        m_foreign = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_foreign->listenTcp());
        m_foreign->faults().delayMs = delayMs;
        m_foreign->faults().busy = true;
        ctk::extendedConsole(model, qint32(address), timeoutMs, m_foreign->tcpPort());
    }
    void startForeign(int model) { ctk::connectAndStart(model); }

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

    // The answers the meter owed a moment ago have all been written out (later ones
    // answer requests sent since), and the console has had their events.
    bool answersOut() { return owedAnswersOut(qxt::scaled(10000)); }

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
    // within the item's time-out (0.8x of 600 ms: the keys, a click holding its button
    // down 100 ms, are all clicked within that wait, with room for a busy machine), or
    // after it, up to three times the time-out of 300 ms, the first 40 ms into that
    // wait, the next ones the given time apart: each reaches the meter once, in the
    // order clicked, and the display is read again only once all of them are out.
    void keysReachTheMeterInOrder_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<int>("timeoutMs");
        const struct { const char *keys; int gap; double x; int timeout; } cases[] = {
            {"→←", 100, 0.8, 600},  {"→←", 180, 0.8, 600}, {"→→", 120, 0.8, 600}, {"→↓←", 100, 0.8, 600},
            {"→↓←", 180, 0.8, 600}, {"→↓←", 120, 1.6, 300}, {"→↓←", 120, 2.2, 300}, {"→↓←", 120, 3.0, 300}};
        for (const char *panel : {"QX-7", "QX-7M", "VIST"})
            for (const auto &c : cases)
                QTest::addRow("%s %s %d ms apart, meter in %.1fx of %d ms", panel, c.keys, c.gap, c.x, c.timeout)
                    << QString::fromLatin1(panel) << QString::fromUtf8(c.keys) << c.gap << int(c.x * c.timeout)
                    << c.timeout;
    }
    void keysReachTheMeterInOrder()
    {
        QFETCH(QString, panel);
        QFETCH(QString, keys);
        QFETCH(int, gapMs);
        QFETCH(int, answerMs);
        QFETCH(int, timeoutMs);
        const int kAnswerMs = answerMs;
        // a meter later than the time-out takes two attempts and a wait for the
        // late answer a request
        const int slow = answerMs > timeoutMs ? 3 : 1;
        const bool vist = panel == QLatin1String("VIST");
        const bool qx7 = panel == QLatin1String("QX-7");
        QWidget *window = nullptr;
        // what the meter received, in order; which of it is a display read, a key and
        // its code
        std::function<QList<QByteArray>()> wire;
        Match isDisplayRead, isKey;
        std::function<int(const QByteArray &)> keyCode;
        if (vist) {
            createForeign(emu::ForeignKind::Vist, 10, 17, kAnswerMs, timeoutMs);
            if (QTest::currentTestFailed())
                return;
            startForeign(10);
            QVERIFY2(ctk::waitUntil([&] { return foreignDisplay().endsWith(QStringLiteral("< 1 >")); },
                                    qxt::scaled(15000 * slow)),
                     qPrintable(foreignDisplay()));
            window = Another_Form;
            wire = [this] { return foreignRequests(); };
            isDisplayRead = [](const QByteArray &r) { return r == "/DU A\r"; };
            isKey = [](const QByteArray &r) { return r.startsWith("/DU K "); };
            keyCode = [](const QByteArray &r) { return r.mid(6).trimmed().toInt(); };
        } else {
            openQX(qx7 ? emu::Model::OldQX7 : emu::Model::QX7M, 3, timeoutMs);
            if (QTest::currentTestFailed())
                return;
            m_emu->faults().delayMs = kAnswerMs;
            m_emu->faults().busy = true;
            window = qx7 ? static_cast<QWidget *>(QX7_Form) : static_cast<QWidget *>(QX7M_Form);
            wire = [this] { return m_frames; };
            isDisplayRead = qx7 ? head("04") : head("0D00");
            isKey = qx7 ? head("05") : head("0D01");
            const int codeAt = qx7 ? 5 : 6;
            keyCode = [codeAt](const QByteArray &f) { return int(quint8(f.at(codeAt))); };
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

        // The clicks, timed from the next display read the meter receives.
        QObject scope;
        qsizetype armedAt = -1;   // that read's place on the wire
        int clicked = 0;
        const auto arm = [&](const QByteArray &request) {
            if (armedAt >= 0 || !isDisplayRead(request))
                return;
            armedAt = wire().size() - 1;   // the request is on the list already
            for (int i = 0; i < keys.size(); ++i)
                QTimer::singleShot(40 + i * gapMs, &scope, [&, i] {
                    QTest::mouseClick(button(keys.at(i)), Qt::LeftButton);
                    ++clicked;
                });
        };
        if (vist)
            connect(m_foreign.get(), &emu::ForeignEmulator::requestReceived, &scope, arm);
        else
            connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, arm);
        QVERIFY2(ctk::waitUntil([&] { return clicked == keys.size(); }, qxt::scaled(10000 * slow)),
                 "the keys were not clicked");
        QVERIFY(armedAt >= 0 && isDisplayRead(wire().at(armedAt)));
        // from the read the keys were clicked in on: D a display read, a key by its code
        const auto since = [&] {
            QStringList l;
            for (const QByteArray &r : wire().mid(armedAt))
                l << (isKey(r) ? QString::number(keyCode(r)) : isDisplayRead(r) ? QStringLiteral("D") : QStringLiteral("?"));
            return l;
        };
        const auto sent = [&] {
            QList<int> codes;
            for (const QByteArray &r : wire().mid(armedAt))
                if (isKey(r))
                    codes << keyCode(r);
            return codes;
        };
        const auto readsAfterKeys = [&] {
            const QStringList l = since();
            int n = 0;
            for (qsizetype i = l.size() - 1; i >= 0 && l.at(i) == QLatin1String("D"); --i)
                ++n;
            return sent().size() >= expected.size() ? n : 0;
        };
        // the keys go out, then the display is read again, twice, and no key more goes out
        QVERIFY2(ctk::waitUntil([&] { return readsAfterKeys() >= 2; }, qxt::scaled(30000 * slow)),
                 qPrintable(since().join(QLatin1Char(' '))));
        QCOMPARE(sent(), expected);
        // the poll's own reads waited behind the keys: before them only the read under
        // way when they were clicked (on a meter later than its time-out, its repeat
        // too, sent while the link had not seen an answer come late yet), none
        // between them
        QStringList expectedOrder{QStringLiteral("D")};
        if (slow > 1 && since().value(1) == QLatin1String("D"))
            expectedOrder << QStringLiteral("D");
        for (int k : expected)
            expectedOrder << QString::number(k);
        QCOMPARE(since().mid(0, expectedOrder.size()), expectedOrder);
    }

    // TSRV-031 answering in 480 ms (the item's time-out 600 ms): keys clicked during
    // the session's identification step the pages from the clock page the
    // identification leads to.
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
        createForeign(emu::ForeignKind::Tsrv, 35, 0x21, 480, 600);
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
                QTimer::singleShot(40 + 120 * i, &scope, [&, i] {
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

    // The model dialog with a QX-7 that answers from 1.0x to 3x the item's time-out
    // after it took a request up, one at a time (two attempts a request): the dialog
    // comes on showing the meter's own model and keeps it while the late answers
    // come, "Установить" writes what the user left or picked, once, and nothing else,
    // the box says the model was changed, and the panel shows the new model.
    void modelDialogWithLateAnswers_data()
    {
        QTest::addColumn<int>("meter");  // the meter's model, a list 1 index
        QTest::addColumn<int>("pick");   // -1: the model shown is set again
        QTest::addColumn<int>("answerMs");
        for (double x : {1.0, 2.1, 3.0})
            QTest::addRow("QX-7-2, the model shown, %.1fx", x) << 1 << -1 << int(x * kTimeoutMs);
        for (double x : {1.6, 2.6})
            QTest::addRow("QX-7-4, QX-7-2 picked, %.1fx", x) << 3 << 1 << int(x * kTimeoutMs);
        QTest::newRow("QX-7-1, the model shown, 2.1x") << 0 << -1 << int(2.1 * kTimeoutMs);
    }
    void modelDialogWithLateAnswers()
    {
        QFETCH(int, meter);
        QFETCH(int, pick);
        QFETCH(int, answerMs);
        openQX(emu::Model::OldQX7, meter);
        if (QTest::currentTestFailed())
            return;
        m_emu->faults().delayMs = answerMs;
        m_emu->faults().busy = true;
        QX7_Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(QX7_Form));
        QSet<QString> shownOn;   // what the list showed while it took input
        const auto look = [&] {
            if (ModelForm->isVisible() && ModelForm->ComboBox1->isEnabled())
                shownOn << ModelForm->ComboBox1->currentText();
        };
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, look);
        watch.start(20);
        QVERIFY(ctk::chooseFromQX7Menu(QX7_Form->NModel));
        QVERIFY2(ctk::waitUntil([&] { return ModelForm->isVisible() && ModelForm->BitBtn1->isEnabled(); },
                                qxt::scaled(30000)),
                 qPrintable(QStringLiteral("the dialog did not come on; sent: %1").arg(framesText(0))));
        const QString own = QX7Panel::ModelList1().at(meter);
        QCOMPARE(ModelForm->ComboBox1->currentText(), own);
        // the answers still on their way change nothing
        QVERIFY(answersOut());
        look();
        QCOMPARE(ModelForm->ComboBox1->currentText(), own);
        QCOMPARE(shownOn, QSet<QString>{own});
        watch.stop();

        int index = meter;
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
        QVERIFY(answersOut());
        const QList<QByteArray> writes = framesOf(head("0a"));
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().mid(4, 4).toHex(' '), write.toHex(' '));
        QVERIFY2(ctk::waitUntil([&] { return QX7_Form->ModelST->text() == QX7Panel::ModelList1().at(index); },
                                qxt::scaled(30000)),
                 qPrintable(QX7_Form->ModelST->text()));
    }

    // The QX-7's parameter page read from a meter that answers at moments spread over
    // the wait and beyond the time-out (the first byte may come up to 200 ms after
    // it), up to three times it, also one that takes one request at a time, two
    // attempts a request; the user stops the read once the fifth parameter is asked
    // for. The parameters read show the meter's own values, the answers still on
    // their way change none of them, and the page says the read did not get all.
    void parameterReadWithLateAnswers_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<bool>("busy");
        QTest::newRow("in time") << 300 << 180 << false;
        QTest::newRow("within the first byte's margin") << 300 << 440 << false;
        QTest::newRow("just after the time-out") << 300 << 560 << false;
        QTest::newRow("well after the time-out") << 300 << 720 << false;
        QTest::newRow("3x the time-out") << 300 << 900 << false;
        for (double x : {1.0, 2.2, 3.0})
            QTest::addRow("one request at a time, %.1fx", x) << 300 << int(x * 300) << true;
    }
    void parameterReadWithLateAnswers()
    {
        QFETCH(int, timeoutMs);
        QFETCH(int, answerMs);
        QFETCH(bool, busy);
        constexpr int kRead = 4;
        openQX(emu::Model::OldQX7);
        if (QTest::currentTestFailed())
            return;
        TStatQX7Form *w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        ConnectForm->TimeOutEdt->setValue(timeoutMs);
        m_emu->faults().delayMs = answerMs;
        m_emu->faults().busy = busy;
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
        QCOMPARE(w->StatusBar1->currentMessage(), QStringLiteral("Ошибка обмена данных! Повторите операцию."));
        QVERIFY(answersOut());
        QCOMPARE(shown(), expected);
    }

    // The QX-7M's state page read over and over from a meter that answers from 1.6x
    // to 3x the item's time-out after it took a request up, one at a time (two
    // attempts), the display mirrored, and two keys clicked while a state read waits.
    // The key, display and state answers share their command byte, so no answer
    // test tells them apart: the page shows the meter's state bytes (13 and 81) from
    // the first read on, no late answer of a key or display read is ever shown as the
    // state, and the keys reach the meter once each, in order.
    void qx7mStateWithLateAnswers_data()
    {
        QTest::addColumn<int>("answerMs");
        for (double x : {1.6, 3.0})
            QTest::addRow("%.1fx", x) << int(x * kTimeoutMs);
    }
    void qx7mStateWithLateAnswers()
    {
        QFETCH(int, answerMs);
        openQX(emu::Model::QX7M);
        if (QTest::currentTestFailed())
            return;
        emu::setQx7mState(m_emu->device(), 0x13, 0x81);
        m_emu->faults().delayMs = answerMs;
        m_emu->faults().busy = true;
        QTest::mouseClick(QX7M_Form->menu_Btn, Qt::LeftButton);
        TStatQX7M_Form *w = StatQX7M_Form;
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTabBar *tabs = w->PageControl->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QCOMPARE(w->PageControl->currentIndex(), 1);
        // every state the page shows, in turn
        using Shown = QPair<quint32, quint32>;
        const Shown meter{0x0B, 0x81};   // bits 0, 1, 4 of byte 6 are items 0, 1, 3
        QList<Shown> shown{{w->StateByte6->LongMask(), w->StateByte7->LongMask()}};
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const Shown now{w->StateByte6->LongMask(), w->StateByte7->LongMask()};
            if (now != shown.last())
                shown << now;
        });
        watch.start(10);
        QTest::mouseClick(w->RepeatBtn, Qt::LeftButton);
        QVERIFY(w->RepeatBtn->isChecked());
        QVERIFY2(ctk::waitUntil([&] { return shown.last() == meter; }, qxt::scaled(60000)),
                 qPrintable(QStringLiteral("no state shown; sent: %1").arg(framesText(0))));

        // → and ← clicked 0.12 s apart, the first 40 ms after a state read went out
        const Match stateRead = head("0D0480");
        const Match key = head("0D01");
        const qsizetype keysFrom = m_frames.size();
        QObject scope;
        bool armed = false;
        int clicked = 0;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (armed || !stateRead(f))
                return;
            armed = true;
            QTimer::singleShot(40, &scope, [&] {
                QTest::mouseClick(QX7M_Form->RightBtn, Qt::LeftButton);
                ++clicked;
            });
            QTimer::singleShot(160, &scope, [&] {
                QTest::mouseClick(QX7M_Form->LeftBtn, Qt::LeftButton);
                ++clicked;
            });
        });
        QVERIFY(ctk::waitUntil([&] { return clicked == 2; }, qxt::scaled(30000)));
        const auto keysSent = [&] {
            QList<int> codes;
            for (qsizetype i = keysFrom; i < m_frames.size(); ++i)
                if (key(m_frames.at(i)))
                    codes << quint8(m_frames.at(i).at(6));
            return codes;
        };
        QVERIFY2(ctk::waitUntil([&] { return keysSent().size() >= 2; }, qxt::scaled(60000)),
                 qPrintable(framesText(keysFrom)));
        // two state reads after the keys: the first one's answer has been dealt with
        const qsizetype afterKeys = m_frames.size();
        const auto statesSince = [&] {
            int n = 0;
            for (qsizetype i = afterKeys; i < m_frames.size(); ++i)
                n += stateRead(m_frames.at(i));
            return n;
        };
        QVERIFY2(ctk::waitUntil([&] { return statesSince() >= 2; }, qxt::scaled(60000)),
                 qPrintable(framesText(afterKeys)));
        QTest::mouseClick(w->RepeatBtn, Qt::LeftButton);
        QVERIFY(answersOut());
        watch.stop();
        QCOMPARE(keysSent(), (QList<int>{4, 1}));
        // what the page showed: nothing before the first read, then the meter's state
        QCOMPARE(shown.mid(shown.indexOf(meter)), QList<Shown>{meter});
        QVERIFY2(shown.indexOf(meter) <= 1, "another state was shown before the meter's");
    }

    // Commands of the settings window and the model dialog given while an
    // operation's request waits for a meter that answers in 300 ms (the item's
    // time-out), at moments spread over the wait: the operation ends with its answer,
    // and the command is carried out after it.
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
            giveFirst = [&] { QVERIFY(ctk::chooseFromQX7Menu(QX7_Form->NModel)); };
            giveSecond = [&] {
                QTest::mouseClick(ModelForm->BitBtn2, Qt::LeftButton);
                QVERIFY(ctk::chooseFromQX7Menu(QX7_Form->NModel));
            };
        } else {
            w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgGrade);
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
