// The QX-7M panel and its settings window against a meter that answers every
// request from 1.0x to 3x the item's time-out (300 ms) after it took it up, one
// request at a time, two attempts a request: the heat systems' values, the mode
// write, the clock read and set, the service key, the restart and the display text.
// Every value shown is the meter's own, every write and command reaches the meter once
// (counted as its frames arrive). Driven by clicks and keys on the controls, the
// dialogs answered by the responder kit.
#include <QtTest>

#include "common/Messages.h"
#include "common/forms/Dialogs.h"
#include "console/devices/QX7M_Frm_Proto.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/MyChkLst.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7M.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/SessionRig.h"

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

constexpr int kTimeoutMs = 300;

} // namespace

class TestConsoleQX7MLateMeter : public ctk::TSessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The QX-7M in session, identified and showing its display, the meter answering
    // at once; one heat system in use (formula code 07), the others not.
    bool start()
    {
        emu::Options o;
        o.model = emu::Model::QX7M;
        o.number = QStringLiteral("12345678");
        startEmulator(o, [] { return QX7M_Form ? QX7M_Form->StaticText1->text() : QString(); });
        const quint8 codes[4] = {0x3F, 0x07, 0x3F, 0x3F};
        for (int s = 0; s < 4; ++s)
            m_emu->device().setFormulaCode(s, codes[s]);
        openSession(9, 0x12345678, 2, kTimeoutMs);
        if (QTest::currentTestFailed())
            return false;
        return ctk::waitUntil([] { return QX7M_Form->ModelST->text() == QStringLiteral("QX-7M")
                                          && QX7M_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")); },
                              qxt::scaled(5000));
    }

    bool answersOut() { return owedAnswersOut(qxt::scaled(20000)); }

    // The service spot's menu (a middle click on the picture) and its item.
    bool serviceCommand(QAction *item)
    {
        QTest::mouseRelease(QX7M_Form->imgQX_7M, Qt::MiddleButton, {}, QPoint(70, 45));
        QMenu *menu = QX7M_Form->PopupMenu2;
        if (!ctk::waitUntil([menu] { return menu->isVisible(); }, qxt::scaled(3000)))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        return true;
    }

    static void moments() { ctk::lateAnswerMoments(kTimeoutMs); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
        dlg::InstallDialogLayer();
    }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // "Считать" of the heat systems' page: every value shown is the meter's own
    // (the sum of its two floats for parameters 0..6), none another request's.
    void heatSystemValues_data()
    {
        QTest::addColumn<int>("answerMs");
        for (double x : {1.0, 2.0, 3.0})
            QTest::addRow("%.1fx", x) << int(x * kTimeoutMs);
    }
    void heatSystemValues()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        TStatQX7M_Form *w = ctk::qx7mSettingsOnPage(0);
        QVERIFY(w);
        answerLate(answerMs);
        QTest::mouseClick(w->ReadFromQX7Btn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([w] { return w->Data().ReadTag == 0; }, qxt::scaled(120000)));
        QStringList wrong;
        int compared = 0;
        for (int s = 0; s < 4; ++s) {
            if (!QX7M_Frm::SystemInUse(w->Data().FFormulaCode[size_t(s)]))
                continue;
            for (int p = 0; p < QX7M_Frm::ParamCount; ++p) {
                const int k = StatQX7M_Frm::Index(s, p);
                if (w->Data().FParamState[size_t(k)] != StatQX7M_Frm::psRead)
                    continue;
                double own = double(m_emu->device().currentValue(s, p, 0));
                if (p < 7)
                    own += double(m_emu->device().currentValue(s, p, 1));
                ++compared;
                if (w->Data().FParamValue[size_t(k)] != own)
                    wrong << QStringLiteral("%1.%2=%3 (%4)").arg(s).arg(p).arg(w->Data().FParamValue[size_t(k)]).arg(own);
            }
        }
        QCOMPARE(compared, QX7M_Frm::ParamCount);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
        QCOMPARE(w->Data().FFormulaCode[1], quint8(0x07));
    }

    // The mode boxes ticked with the keyboard and "Записать": one mode write with
    // the boxes, and the state read after it shows what the meter now holds.
    void modeWrite_data() { moments(); }
    void modeWrite()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        emu::setQx7mState(m_emu->device(), 0x13, 0x81);
        TStatQX7M_Form *w = ctk::qx7mSettingsOnPage(1);
        QVERIFY(w);
        QTest::mouseClick(w->ReadFromQX7Btn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([w] { return w->Data().ReadTag == 0 && w->SaveToQX7Btn->isEnabled(); }, qxt::scaled(10000)));
        QCOMPARE(w->WriteStateByte6->LongMask(), 0x0Bu);
        answerLate(answerMs);
        // items 1 and 2 toggled: monitoring off, calibration on
        for (int item : {1, 2}) {
            TMyCheckList *list = w->WriteStateByte6;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(item)).center());
            QTest::keyClick(list, Qt::Key_Space);
        }
        QCOMPARE(w->WriteStateByte6->LongMask(), 0x0Du);
        const qsizetype from = m_frames.size();
        QTest::mouseClick(w->SaveToQX7Btn, Qt::LeftButton);
        QVERIFY2(ctk::waitUntil([w] { return w->StateByte6->LongMask() == 0x0Du; }, qxt::scaled(60000)),
                 qPrintable(QString::number(w->StateByte6->LongMask(), 16)));
        QVERIFY(answersOut());
        QList<QByteArray> writes;
        for (const QByteArray &f : framesStarting("0D04", from))
            if (quint8(f.at(6)) != 0x80)
                writes << f;
        QCOMPARE(writes.size(), 1);
        QCOMPARE(quint8(writes.first().at(6)), quint8(0x0D));
        QCOMPARE(emu::qx7mStateByte(m_emu->device(), 6), quint8(0x15));
        QCOMPARE(w->StateByte7->LongMask(), 0x81u);
    }

    // "Считать" of the clock page shows the meter's clock; "Установить текущее время"
    // sets it once to the PC's, and the labels show what the meter answered.
    void clock_data() { moments(); }
    void clock()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        const QDateTime meterClock(QDate(2021, 5, 6), QTime(7, 8, 9));
        m_emu->device().setClock(meterClock);
        TStatQX7M_Form *w = ctk::qx7mSettingsOnPage(2);
        QVERIFY(w);
        answerLate(answerMs);
        w->DateLabel->clear();
        QTest::mouseClick(w->ReadFromQX7Btn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([w] { return w->Data().ReadTag == 0; }, qxt::scaled(30000)));
        QCOMPARE(w->DateLabel->text(), QX7M_Frm::DateCaption(meterClock));
        QVERIFY(QX7M_Form->FMeterClock.secsTo(meterClock) <= 0 && QX7M_Form->FMeterClock.secsTo(meterClock) > -30);

        const QString clock = qx7mClockSetOnce(w, qxt::scaled(30000));
        QVERIFY2(clock.isEmpty(), qPrintable(clock));
    }

    // The service menu's "Сервисный режим" and "Перезагрузка", and a text sent to the
    // meter's display: each reaches the meter once, and the display shows the
    // meter's own screen after each.
    void commands_data()
    {
        QTest::addColumn<int>("answerMs");
        for (double x : {1.6, 3.0})
            QTest::addRow("%.1fx", x) << int(x * kTimeoutMs);
    }
    void commands()
    {
        QFETCH(int, answerMs);
        QVERIFY(start());
        answerLate(answerMs);
        qsizetype from = m_frames.size();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("На дисплей"), dlg::IDOK, QStringLiteral("Привет"));
            QX7M_Form->StaticText1DblClick();   // bound to no control
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QVERIFY2(ctk::waitUntil([] { return QX7M_Form->StaticText1->text() == QStringLiteral("Привет          "); },
                                qxt::scaled(30000)),
                 qPrintable(QX7M_Form->StaticText1->text()));
        QVERIFY(answersOut());
        QCOMPARE(framesStarting("0D02", from).size(), 1);
        QCOMPARE(emu::qx7mDisplayText(m_emu->device()), QStringLiteral("Привет          "));

        from = m_frames.size();
        QVERIFY(serviceCommand(QX7M_Form->Master1));
        QVERIFY2(ctk::waitUntil([] { return QX7M_Form->StaticText1->text() == QStringLiteral("СЕРВИСНЫЙ РЕЖИМ "); },
                                qxt::scaled(30000)),
                 qPrintable(QX7M_Form->StaticText1->text()));
        QVERIFY(answersOut());
        QCOMPARE(framesStarting("0D010E", from).size(), 1);

        from = m_frames.size();
        QVERIFY(serviceCommand(QX7M_Form->Reset1));
        QVERIFY(ctk::waitUntil([&] { return !framesStarting("0D0D", from).isEmpty(); }, qxt::scaled(30000)));
        // the display read again after the restart's pause
        QVERIFY(ctk::waitUntil([&] {
            const QList<QByteArray> after = framesStarting("0D0D", from);
            return !after.isEmpty() && framesStarting("0D00", m_frames.indexOf(after.first())).size() >= 2;
        }, qxt::scaled(60000)));
        QVERIFY(answersOut());
        QCOMPARE(framesStarting("0D0D", from).size(), 1);
        QCOMPARE(QX7M_Form->StaticText1->text(), emu::qx7mDisplayText(m_emu->device()));
    }
};

QTEST_MAIN(TestConsoleQX7MLateMeter)
#include "test_console_qx7m_late_meter.moc"
