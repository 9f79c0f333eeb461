// The QX-7 settings window's parameter page: "Записать" pressed at moments from 0 to
// 2 s after the Yes of a one-parameter edit, with the poll running, against a meter in
// time and one that answers 2.2 or 10 times the item's time-out (300 ms) late over the
// edit's wait and the page's start. The edit reaches the meter once, then the page,
// each parameter once with the value the page shows, within the row's time budget. A
// page write whose window is closed before or while it runs gives the window its
// buttons back and says the write did not take place; two parameters confirmed before
// the poll's next step both go, once each. The edits come while a poll step waits for
// the meter's answer, as a user's clicks do; what reaches the meter is counted as its
// frames arrive.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

constexpr int kTimeoutMs = 300;
constexpr int kLateMs = 650;        // about twice the time-out
constexpr int kLateAnswers = 12;    // the edit's step, the wait, the edit and the page's start
constexpr int kVeryLateMs = 3000;   // ten times the time-out
constexpr int kVeryLateAnswers = 4; // the edit's step (the whole sweep), the edit, the page's start
constexpr int kDtmnRow = 6;         // parameter 32
constexpr int kP1Row = 7;           // parameter 33

const QString &kDone = ctk::QX7ExchangeDone;
const QString &kFailed = ctk::QX7ExchangeFailed;
using ctk::single;

// A write of parameter n as the meter sees it: command, number, size, value.
QString write(int n, const QByteArray &value)
{
    return QString::fromLatin1((QByteArray::fromHex("0A") + char(n) + char(n < 32 ? 1 : 4) + value).toHex(' '));
}

} // namespace

class TestConsoleQX7WriteAfterEdit : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_meter[QX7Panel::WriteParamEnd];   // the meter's parameters as read

    // In session, the settings window on its parameter page (opened and chosen by
    // clicks), the page read from the meter.
    TStatQX7Form *readPage()
    {
        open();
        if (QTest::currentTestFailed())
            return nullptr;
        ConnectForm->TimeOutEdt->setValue(kTimeoutMs);
        if (!ctk::waitUntil([] { return QX7_Form->ModelST->text() == QStringLiteral("QX-7-4"); }, qxt::scaled(5000)))
            return nullptr;
        TStatQX7Form *w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        if (!w)
            return nullptr;
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        if (!ctk::waitUntil([w] { return w->ReadFromQX7YBtn->isEnabled() && w->StatusBar1->currentMessage() == kDone; },
                            qxt::scaled(20000)))
            return nullptr;
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            m_meter[n] = m_emu->device().oldParam(n);
        return w;
    }

    // The page's writes as the meter must see them, the edited values given.
    QStringList pageWrites(const QMap<int, QByteArray> &edited) const
    {
        QStringList l;
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            if (!QX7Panel::HiddenParam(n))
                l << write(n, edited.value(n, m_meter[n]));
        return l;
    }

    // The writes that reached the meter since from, as write() gives them.
    QStringList writesSince(qsizetype from) const
    {
        QStringList l;
        for (qsizetype i = from; i < m_frames.size(); ++i) {
            const QByteArray &f = m_frames.at(i);
            if (quint8(f.at(4)) == 0x0A)
                l << QString::fromLatin1(f.mid(4, 3 + (quint8(f.at(5)) < 32 ? 1 : 4)).toHex(' '));
        }
        return l;
    }

    // act runs once, right after the next frame that match takes arrives at the meter:
    // inside the poll step that waits for its answer.
    void onNextFrame(QObject *scope, std::function<bool(const QByteArray &)> match, std::function<void()> act)
    {
        auto done = std::make_shared<bool>(false);
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, scope, [=](const QByteArray &f) {
            if (*done || !match(f))
                return;
            *done = true;
            QTimer::singleShot(0, scope, act);
        });
    }
    static bool displayRequest(const QByteArray &f) { return quint8(f.at(4)) == 0x04; }

    // From now on the meter answers lateMs after it took a request up, one at a time;
    // for count answers (-1: all), then in time again.
    void lateFor(int count, int lateMs = kLateMs)
    {
        answerLate(lateMs);
        m_emu->faults().delayCount = count;
    }

    // The window's state after the write: each line what is wrong, empty when the
    // window has its buttons and pages back and says status.
    static QStringList windowBack(TStatQX7Form *w, const QString &status)
    {
        QStringList wrong;
        if (!w->ReadFromQX7YBtn->isEnabled())
            wrong << QStringLiteral("\"Считать\" disabled");
        if (!w->SaveToQX7YBtn->isEnabled())
            wrong << QStringLiteral("\"Записать\" disabled");
        if (!w->PageControl1->isEnabled())
            wrong << QStringLiteral("the pages disabled");
        if (w->StatusBar1->currentMessage() != status)
            wrong << QStringLiteral("the status says \"%1\"").arg(w->StatusBar1->currentMessage());
        return wrong;
    }

    // "Записать" clicked and confirmed on w, the meter in time: the whole page once
    // each, the window back; empty when so, else what went wrong.
    QString writeWholePage(TStatQX7Form *w, const QMap<int, QByteArray> &edited)
    {
        const qsizetype from = m_frames.size();
        const int writes = int(pageWrites(edited).size());
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
        ctk::waitUntil([&] { return writesSince(from).size() >= writes && windowBack(w, kDone).isEmpty(); },
                       qxt::scaled(20000));
        if (!owedAnswersOut(qxt::scaled(20000)) || !pollsPassed())
            return QStringLiteral("the meter's answers did not come");
        if (writesSince(from) != pageWrites(edited))
            return QStringLiteral("the page went as %1 writes").arg(writesSince(from).size());
        return windowBack(w, kDone).join(QStringLiteral(", "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
        dlg::InstallDialogLayer();
    }
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // dtmn edited to 5.5 and confirmed while a poll step waits for the meter, then
    // "Записать" pressed and confirmed pressMs later: the edit reaches the meter once,
    // then every parameter of the page once, in order, dtmn with 5.5 and the others
    // with the bytes the meter gave; the window has its buttons back and says the
    // exchange is over, within the row's budget.
    void pageWriteAfterAnEdit_data()
    {
        QTest::addColumn<int>("pressMs");
        QTest::addColumn<int>("lateMs");
        QTest::addColumn<int>("lateAnswers");
        QTest::addColumn<int>("budgetMs");
        for (int ms : {0, 50, 200, 500, 1000, 2000})
            QTest::addRow("in time, pressed %d ms after", ms) << ms << 0 << 0 << ms + 10000;
        for (int ms : {0, 50, 200, 500, 1000, 2000})
            QTest::addRow("2.2x late, pressed %d ms after", ms) << ms << kLateMs << kLateAnswers << ms + 30000;
        for (int ms : {0, 1000, 2000})
            QTest::addRow("10x late, pressed %d ms after", ms) << ms << kVeryLateMs << kVeryLateAnswers << ms + 40000;
    }
    void pageWriteAfterAnEdit()
    {
        QFETCH(int, pressMs);
        QFETCH(int, lateMs);
        QFETCH(int, lateAnswers);
        QFETCH(int, budgetMs);
        TStatQX7Form *w = readPage();
        QVERIFY(w);
        const QMap<int, QByteArray> edited{{32, single(5.5f)}};
        const QStringList expected = QStringList{write(32, single(5.5f))} + pageWrites(edited);
        const qsizetype from = m_frames.size();
        if (lateAnswers)
            lateFor(lateAnswers, lateMs);
        dlg::Responder r;
        r.expect(QStringLiteral("Изменение параметра 32"), dlg::mrOk, QStringLiteral("5.5"));
        r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QObject scope;
        bool pressed = false;
        QElapsedTimer clock;
        clock.start();
        onNextFrame(&scope, displayRequest, [&] {
            ctk::doubleClickCell(w->EEPROM_Grid, 3, kDtmnRow);
            QTimer::singleShot(pressMs, &scope, [&] {
                QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
                pressed = true;
            });
        });
        ctk::waitUntil([&] { return pressed && writesSince(from).size() >= expected.size()
                                    && windowBack(w, kDone).isEmpty(); },
                       qxt::scaled(budgetMs));
        const qint64 took = clock.elapsed();
        qInfo("the edit and the page written in %lld ms", took);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(pressed);
        const QStringList early = writesSince(from);
        QVERIFY2(early.size() >= expected.size(),
                 qPrintable(QStringLiteral("%1 of %2 writes reached the meter in %3 ms; window: %4")
                                .arg(early.size()).arg(expected.size()).arg(took)
                                .arg(windowBack(w, kDone).join(QStringLiteral(", ")))));
        QVERIFY2(windowBack(w, kDone).isEmpty(), qPrintable(windowBack(w, kDone).join(QStringLiteral(", "))));
        // nothing more on its way
        QVERIFY(owedAnswersOut(qxt::scaled(20000)));
        QVERIFY(pollsPassed());
        QCOMPARE(writesSince(from), expected);
        QCOMPARE(m_emu->device().oldParam(32), single(5.5f));
        QCOMPARE(w->GetParameterText(32), QStringLiteral("5.5"));
    }

    // "Записать" confirmed and the window closed with the panel's menu key before the
    // write's step came, or while the write runs (it runs on to parameter 32, the first
    // that looks at the stop): opened again, the window has its buttons and pages and
    // says the write did not take place; nothing of the page went before it began, and
    // "Записать" then sends the whole page once.
    void pageWriteClosed_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("closed before its step came") << false;
        QTest::newRow("closed while it runs") << true;
    }
    void pageWriteClosed()
    {
        QFETCH(bool, running);
        TStatQX7Form *w = readPage();
        QVERIFY(w);
        const qsizetype from = m_frames.size();
        lateFor(-1);
        QObject scope;
        bool closed = false;
        const auto close = [&] {
            QTest::mouseClick(QX7_Form->menu_Btn, Qt::LeftButton);
            closed = !w->isVisible();
        };
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        if (running) {
            onNextFrame(&scope, [](const QByteArray &f) { return quint8(f.at(4)) == 0x0A; }, close);
            QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
        } else {
            onNextFrame(&scope, displayRequest, [&] {
                QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
                close();
            });
        }
        QVERIFY(ctk::waitUntil([&] { return closed && w->SaveToQX7YBtn->isEnabled(); }, qxt::scaled(30000)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(owedAnswersOut(qxt::scaled(20000)));
        QVERIFY(pollsPassed());
        const QStringList page = pageWrites({});
        const QStringList before32 = page.mid(0, page.indexOf(write(32, m_meter[32])) + 1);
        QCOMPARE(writesSince(from), running ? before32 : QStringList());

        m_emu->faults() = emu::Faults();
        QVERIFY(owedAnswersOut(qxt::scaled(20000)));
        w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        const QStringList back = windowBack(w, kFailed);
        QVERIFY2(back.isEmpty(), qPrintable(back.join(QStringLiteral(", "))));
        const QString again = writeWholePage(w, {});
        QVERIFY2(again.isEmpty(), qPrintable(again));
    }

    // dtmn and P1дн edited one after the other, both confirmed while a poll step waits
    // for the meter (the second at once or secondMs later): each reaches the meter
    // once, in the order edited, with its new value.
    void twoEditsBeforeTheirStep_data()
    {
        QTest::addColumn<int>("secondMs");
        QTest::addColumn<int>("lateAnswers");
        for (int late : {0, kLateAnswers})
            for (int ms : {0, 300})
                QTest::addRow("%s, second edit %d ms after", late ? "late meter" : "in time", ms) << ms << late;
    }
    void twoEditsBeforeTheirStep()
    {
        QFETCH(int, secondMs);
        QFETCH(int, lateAnswers);
        TStatQX7Form *w = readPage();
        QVERIFY(w);
        const qsizetype from = m_frames.size();
        if (lateAnswers)
            lateFor(lateAnswers);
        dlg::Responder r;
        r.expect(QStringLiteral("Изменение параметра 32"), dlg::mrOk, QStringLiteral("5.5"));
        r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
        r.expect(QStringLiteral("Изменение параметра 33"), dlg::mrOk, QStringLiteral("7.25"));
        r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
        QObject scope;
        bool second = false;
        onNextFrame(&scope, displayRequest, [&] {
            ctk::doubleClickCell(w->EEPROM_Grid, 3, kDtmnRow);
            QTimer::singleShot(secondMs, &scope, [&] {
                ctk::doubleClickCell(w->EEPROM_Grid, 3, kP1Row);
                second = true;
            });
        });
        const QStringList expected{write(32, single(5.5f)), write(33, single(7.25f))};
        QVERIFY(ctk::waitUntil([&] { return second && writesSince(from).size() >= 2; },
                               qxt::scaled(lateAnswers ? 20000 : 5000)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(owedAnswersOut(qxt::scaled(20000)));
        QVERIFY(pollsPassed());
        QCOMPARE(writesSince(from), expected);
        QCOMPARE(m_emu->device().oldParam(32), single(5.5f));
        QCOMPARE(m_emu->device().oldParam(33), single(7.25f));
        QVERIFY(ctk::waitUntil([w] { return w->StatusBar1->currentMessage() == kDone; }, qxt::scaled(5000)));
    }
};

QTEST_MAIN(TestConsoleQX7WriteAfterEdit)
#include "test_console_qx7_write_after_edit.moc"
