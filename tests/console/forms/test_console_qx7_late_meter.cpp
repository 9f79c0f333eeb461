// The QX-7 panel and its settings window against a meter that answers every request
// from 1.0x to 3x the item's time-out (300 ms) after it took it up, one request at a
// time, two attempts a request: the calibration table read and written, one edited
// parameter written, the clock set and the count start. Every value shown is the
// meter's own, every write and command reaches the meter once (counted as its frames
// arrive), and the windows say the exchange is over. Driven by clicks and keys on the
// controls, the dialogs answered by the responder kit.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MyChkLst.h"
#include "console/widgets/MyTable.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"

#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstring>

namespace {

constexpr int kTimeoutMs = 300;

struct TPoint
{
    float gi, ge, shs;
};

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The frames of a write of the table: the count, then each point and its Shs.
QList<QByteArray> tableWrite(const QList<TPoint> &points)
{
    QList<QByteArray> out{ctk::withCheckWord(QByteArray::fromHex("7856341206") + char(points.size()) + QByteArray(8, '\0'))};
    for (int i = 0; i < points.size(); ++i) {
        const TPoint &p = points.at(i);
        out << ctk::withCheckWord(QByteArray::fromHex("785634122A") + char(i) + single(p.gi) + single(p.ge));
        out << ctk::withCheckWord(QByteArray::fromHex("7856341216") + char(i) + single(p.shs) + QByteArray(4, '\0'));
    }
    return out;
}

QStringList hex(const QList<QByteArray> &frames)
{
    QStringList l;
    for (const QByteArray &f : frames)
        l << QString::fromLatin1(f.toHex(' '));
    return l;
}

} // namespace

class TestConsoleQX7LateMeter : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    TStatQX7Form *w() { return QX7_Form->SettingsForm(); }

    // In session (the meter answering at once), the item's time-out kTimeoutMs, the
    // panel identified and showing its display.
    bool start()
    {
        open();
        if (QTest::currentTestFailed())
            return false;
        ConnectForm->TimeOutEdt->setValue(kTimeoutMs);
        return ctk::waitUntil([] { return QX7_Form->ModelST->text() == QStringLiteral("QX-7-4")
                                          && QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")); },
                              qxt::scaled(5000));
    }

    // The settings window from the panel's key, on page.
    bool settingsOn(int page)
    {
        QTest::mouseClick(QX7_Form->menu_Btn, Qt::LeftButton);
        if (!w() || !w()->isVisible())
            return false;
        QTabBar *tabs = w()->PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        return w()->PageControl1->currentIndex() == page;
    }

    // A toolbar command clicked; the status line once its exchange is over.
    QString exchange(QToolButton *button, int withinMs)
    {
        w()->StatusBar1->clearMessage();
        QTest::mouseClick(button, Qt::LeftButton);
        const auto over = [this] {
            const QString s = w()->StatusBar1->currentMessage();
            return s == QStringLiteral("Обмен данными завершен") || s == QStringLiteral("Ошибка обмена данных! Повторите операцию.");
        };
        ctk::waitUntil(over, withinMs);
        return w()->StatusBar1->currentMessage();
    }

    // The user opens the panel's context menu with a right click and chooses item.
    bool chooseFromPanelMenu(QAction *item)
    {
        QX7_Form->activateWindow();
        if (!QTest::qWaitForWindowExposed(QX7_Form))
            return false;
        return ctk::chooseFromQX7Menu(item);
    }

    // The answers the meter owed a moment ago have gone out (the poll's later ones
    // have theirs still to come) and the console has had their events.
    bool answersOut() { return owedAnswersOut(qxt::scaled(20000)); }

    QList<QByteArray> framesOf(std::initializer_list<int> commands, qsizetype from = 0) const
    {
        QList<QByteArray> out;
        for (qsizetype i = from; i < m_frames.size(); ++i)
            for (int c : commands)
                if (quint8(m_frames.at(i).at(4)) == c)
                    out << m_frames.at(i);
        return out;
    }

    static void moments() { ctk::lateAnswerMoments(kTimeoutMs); }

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

    // "Считать" of the calibration page shows the late meter's table, over another
    // one read before; "Записать" of it sends the count, every point and its Shs once,
    // in order, and the meter holds the same table after.
    void calibrationTable_data() { moments(); }
    void calibrationTable()
    {
        QFETCH(int, answerMs);
        const QList<TPoint> before{{0, 0, 0.5f}, {100, 10, 1.25f}, {200, 20, 2.5f}, {300, 30, 3.75f}};
        const QList<TPoint> meter{{0, 0, 0.75f}, {110, 11, 1.5f}, {220, 22, 2.75f}, {330, 33, 4.0f}, {440, 44, 5.25f}};
        const auto hold = [this](const QList<TPoint> &t) {
            emu::setQx7PointCount(m_emu->device(), int(t.size()));
            for (int i = 0; i < t.size(); ++i)
                emu::setQx7Point(m_emu->device(), i, t.at(i).gi, t.at(i).ge, t.at(i).shs);
        };
        QVERIFY(start());
        hold(before);
        QVERIFY(settingsOn(TQX7SettingsView::pgGrade));
        QCOMPARE(exchange(w()->ReadFromQX7YBtn, qxt::scaled(15000)), QStringLiteral("Обмен данными завершен"));
        QCOMPARE(w()->CountOfPointEdt->value(), 4);

        hold(meter);
        answerLate(answerMs);
        QCOMPARE(exchange(w()->ReadFromQX7YBtn, qxt::scaled(60000)), QStringLiteral("Обмен данными завершен"));
        // the points as the table shows them: Gi, Ge, Shs
        const auto shown = [this] {
            QStringList l;
            for (int r = 1; r < w()->Calibr_Grid->RowCount(); ++r) {
                QStringList v;
                for (int c = 1; c <= 3; ++c)
                    v << QString::number(double(QX7Y::StrToFloatSafe(w()->Calibr_Grid->Cells(c, r))));
                l << v.join(QLatin1Char('/'));
            }
            return l;
        };
        QStringList own;
        for (const TPoint &p : meter)
            own << QStringLiteral("%1/%2/%3").arg(double(p.gi)).arg(double(p.ge)).arg(double(p.shs));
        QCOMPARE(shown(), own);
        QVERIFY(answersOut());
        QCOMPARE(shown(), own);

        const qsizetype from = m_frames.size();
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        QCOMPARE(exchange(w()->SaveToQX7YBtn, qxt::scaled(60000)), QStringLiteral("Обмен данными завершен"));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(answersOut());
        QCOMPARE(hex(framesOf({0x06, 0x2A, 0x16}, from)), hex(tableWrite(meter)));
        QCOMPARE(emu::qx7PointCount(m_emu->device()), int(meter.size()));
    }

    // One parameter edited on the page goes to the late meter once, the page says
    // the exchange is over and the meter holds the new value.
    void oneParameter_data() { moments(); }
    void oneParameter()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        QVERIFY(settingsOn(TQX7SettingsView::pgParam));
        QCOMPARE(exchange(w()->ReadFromQX7YBtn, qxt::scaled(15000)), QStringLiteral("Обмен данными завершен"));
        answerLate(answerMs);
        const qsizetype from = m_frames.size();
        w()->StatusBar1->clearMessage();
        {
            // the user double-clicks parameter 40's value
            dlg::Responder r;
            r.expect(QStringLiteral("Изменение параметра 40"), dlg::mrOk, QStringLiteral("12,5"));
            r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
            ctk::doubleClickCell(w()->EEPROM_Grid, 3, 14);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QVERIFY(ctk::waitUntil([this] { return !w()->StatusBar1->currentMessage().isEmpty()
                                               && !w()->StatusBar1->currentMessage().startsWith(QStringLiteral("Идет")); },
                               qxt::scaled(30000)));
        QCOMPARE(w()->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"));
        QVERIFY(answersOut());
        const QList<QByteArray> writes = framesOf({0x0A}, from);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().mid(5, 6).toHex(' '), (QByteArray::fromHex("2804") + single(12.5f)).toHex(' '));
        QCOMPARE(m_emu->device().oldParam(40), single(12.5f));
    }

    // "Запуск счета" and "Синхронизация времени" from the panel's menu while the poll
    // waits for the late meter: each goes out once (the clock as the broadcast that
    // gets no answer), the meter counts and keeps the PC's time, and the state page
    // read after shows the meter's own state word with counting on.
    void countStartAndClock_data() { moments(); }
    void countStartAndClock()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        m_emu->device().setClock(QDateTime::currentDateTime().addDays(-3));
        answerLate(answerMs);
        const qsizetype from = m_frames.size();
        QVERIFY(chooseFromPanelMenu(QX7_Form->NStartCounters));
        QVERIFY(ctk::waitUntil([&] { return !framesOf({0x29}, from).isEmpty(); }, qxt::scaled(20000)));
        QVERIFY(chooseFromPanelMenu(QX7_Form->N1));
        QVERIFY(ctk::waitUntil([&] { return !framesOf({0x26}, from).isEmpty(); }, qxt::scaled(20000)));
        QVERIFY(answersOut());
        QVERIFY(framesPassed([](const QByteArray &f) { return quint8(f.at(4)) == 0x04; }, 2));
        QCOMPARE(framesOf({0x29}, from).size(), 1);
        QCOMPARE(framesOf({0x26}, from).size(), 1);
        QVERIFY(emu::qx7Counting(m_emu->device()));
        QVERIFY(qAbs(m_emu->device().clock().secsTo(QDateTime::currentDateTime())) <= 5);

        QVERIFY(settingsOn(TQX7SettingsView::pgState));
        QCOMPARE(exchange(w()->ReadFromQX7YBtn, qxt::scaled(30000)), QStringLiteral("Обмен данными завершен"));
        const quint32 shown = w()->Monitor_StateWord1->LongMask();
        QVERIFY(shown & 1);
        // the same as a read from the meter in time shows
        QVERIFY(answersOut());
        m_emu->faults().delayMs = 0;
        QCOMPARE(exchange(w()->ReadFromQX7YBtn, qxt::scaled(30000)), QStringLiteral("Обмен данными завершен"));
        QCOMPARE(w()->Monitor_StateWord1->LongMask(), shown);
    }
};

QTEST_MAIN(TestConsoleQX7LateMeter)
#include "test_console_qx7_late_meter.moc"
