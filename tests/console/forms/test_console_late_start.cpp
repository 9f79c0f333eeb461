// Fresh connections, at the item's time-out of 1500 ms and two attempts a request,
// to meters whose first answers come four times the time-out after they took the
// request up: later than the last attempt of the first request waits; and meters that
// turn so late for the first answers of an operation. The meters take one request at
// a time and answer in time again after those. The QX-7 parameter page read and
// written, one parameter edited, the model dialog, the QX-7M settings window's values,
// headers and clock, and keys of the QX-7, the QX-7M and the VIST pressed while the
// first answers are on their way: every value shown or written is the meter's own or
// the operation says it failed, and what the user chose reaches the meter once
// (counted as its frames arrive). Driven by clicks and keys on the controls, the
// dialogs answered by the responder kit.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Params.h"
#include "console/devices/QX7M_Frm_Proto.h"
#include "console/forms/AnotherFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/ModelFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "emulator/PanelQX7M.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>


namespace {

constexpr int kTimeoutMs = 1500;
constexpr int kLateMs = 4 * kTimeoutMs;
constexpr int kLateAnswers = 2;

} // namespace

class TestConsoleLateStart : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ForeignEmulator> m_vist;

    // The meter's next n answers (to requests with the command byte, -1 any) come
    // kLateMs after it took their requests up, one request at a time.
    void lateNext(int n, int command = -1)
    {
        m_emu->faults().onlyCommand = command;
        m_emu->faults().delayMs = kLateMs;
        m_emu->faults().delayCount = n;
        m_emu->faults().busy = true;
    }

    // ---- QX-7

    // Every parameter of the meter a value of its own, none its neighbour's; the
    // shunting flag stays the meter's (128, which a model byte read one place off shows).
    void distinctParameters()
    {
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n) {
            if (n == 0 || n == 28)
                continue;
            if (n < 32)
                m_emu->device().setOldParam(n, QByteArray(1, char((n * 7 + 3) % 200 + 1)));
            else
                m_emu->device().setOldParam(n, ctk::single(float(n) + 0.75f));
        }
        m_emu->device().setOldParam(28, QByteArray(1, char(0x80)));
    }

    // The QX-7 (type 3, number 12345678, model QX-7-4), the session opened at the
    // time-out; late at the connection's start unless inTime.
    void openQX7(bool inTime = false)
    {
        if (!m_emu) {
            emu::Options o;
            o.model = emu::Model::OldQX7;
            o.number = QStringLiteral("12345678");
            o.oldType = 3;
            startEmulator(o, [] { return QX7_Form ? QX7_Form->StaticText1->text() : QString(); });
            distinctParameters();
        }
        if (!inTime)
            lateNext(kLateAnswers);
        openSession(3, 0x12345678, 2, kTimeoutMs);
        QVERIFY(QX7_Form->isVisible());
    }

    bool identified()
    {
        return ctk::waitUntil([] { return QX7_Form->ModelST->text() == QStringLiteral("QX-7-4"); }, qxt::scaled(90000));
    }

    // The settings window's status once the exchange a click started is over.
    static QString exchangeEnd(TStatQX7Form *w, int withinMs)
    {
        ctk::waitUntil([w] { return ctk::QX7ExchangeEnded(w->StatusBar1->currentMessage()); }, withinMs);
        return w->StatusBar1->currentMessage();
    }

    QStringList shownParameters(TStatQX7Form *w) const
    {
        QStringList l;
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n)
            if (!QX7Panel::HiddenParam(n))
                l << QStringLiteral("%1=%2").arg(n).arg(w->GetParameterText(n));
        return l;
    }

    // Where two lists part, with a few items either side.
    static QString firstOff(const QStringList &got, const QStringList &want)
    {
        qsizetype i = 0;
        while (i < got.size() && i < want.size() && got.at(i) == want.at(i))
            ++i;
        return QStringLiteral("#%1 [%2] instead of [%3]").arg(i).arg(got.mid(qMax(0, i - 1), 4).join(QStringLiteral(", ")),
                                                                 want.mid(qMax(0, i - 1), 4).join(QStringLiteral(", ")));
    }

    bool answersOut() { return owedAnswersOut(qxt::scaled(60000)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
        dlg::InstallDialogLayer();
    }
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanup()
    {
        closeConsole();
        m_vist.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // Parameters shown that are not the meter's own (own), nor after a failed read
    // what the page showed before any read (blank).
    static QStringList wrongParameters(const QStringList &got, const QStringList &own, const QStringList &blank,
                                       bool failed)
    {
        QStringList wrong;
        for (qsizetype i = 0; i < own.size(); ++i) {
            // after a failed read the bit boxes are those of a page never read
            if (failed && QX7Params::MaskIndex(own.at(i).section(QLatin1Char('='), 0, 0).toInt()) >= 0)
                continue;
            if (got.value(i) != own.at(i) && !(failed && got.value(i) == blank.value(i)))
                wrong << got.value(i) + QStringLiteral(" (") + own.at(i).section(QLatin1Char('='), 1) + QLatin1Char(')');
        }
        return wrong;
    }

    // "Считать" of the parameter page at the late start, "Записать" and "Считать"
    // again with the meter turning late for the first answers of each: the reads
    // show every parameter's own value or say they failed; the write sends each
    // parameter once with the meter's own bytes (its table stays as it was, the model
    // byte too) or says it failed.
    void qx7ParameterPage()
    {
        openQX7();
        TStatQX7Form *w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        const QStringList blank = shownParameters(w);
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        const QString lateStart = exchangeEnd(w, qxt::scaled(90000));
        QVERIFY2(ctk::QX7ExchangeEnded(lateStart), qPrintable(lateStart));
        const QStringList first = shownParameters(w);

        QVERIFY(answersOut());
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        QCOMPARE(exchangeEnd(w, qxt::scaled(20000)), ctk::QX7ExchangeDone);
        const QStringList own = shownParameters(w);
        QStringList wrong = wrongParameters(first, own, blank, lateStart == ctk::QX7ExchangeFailed);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong after \"%3\": %4").arg(wrong.size())
                                                 .arg(own.size()).arg(lateStart).arg(wrong.mid(0, 12).join(QLatin1Char(' ')))));
        QByteArray before[QX7Panel::WriteParamEnd];
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            before[n] = m_emu->device().oldParam(n);

        const qsizetype from = m_frames.size();
        lateNext(kLateAnswers, 0x0A);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
            w->StatusBar1->clearMessage();
            QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
            const QString status = exchangeEnd(w, qxt::scaled(90000));
            QVERIFY2(ctk::QX7ExchangeEnded(status), qPrintable(status));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY(answersOut());
            QStringList sent, expected;
            for (const QByteArray &f : framesStarting("0A", from))
                sent << QString::fromLatin1(f.mid(5, 2 + (quint8(f.at(5)) < 32 ? 1 : 4)).toHex(' '));
            for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
                if (!QX7Panel::HiddenParam(n))
                    expected << QString::fromLatin1((QByteArray(1, char(n)) + char(n < 32 ? 1 : 4) + before[n]).toHex(' '));
            const QStringList want = status == ctk::QX7ExchangeDone ? expected : expected.mid(0, sent.size());
            QVERIFY2(sent == want, qPrintable(QStringLiteral("after \"%1\" %2 frames, the first off: %3")
                                                  .arg(status).arg(sent.size()).arg(firstOff(sent, want))));
            for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
                QCOMPARE(m_emu->device().oldParam(n).toHex(), before[n].toHex());
        }

        lateNext(kLateAnswers, 0x0E);
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        const QString status = exchangeEnd(w, qxt::scaled(90000));
        QVERIFY2(ctk::QX7ExchangeEnded(status), qPrintable(status));
        wrong = wrongParameters(shownParameters(w), own, blank, status == ctk::QX7ExchangeFailed);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong after \"%3\": %4").arg(wrong.size())
                                                 .arg(own.size()).arg(status).arg(wrong.mid(0, 12).join(QLatin1Char(' ')))));
    }

    // One parameter edited while the first answers are on their way: the write
    // reaches the meter once at most, and the page says the exchange is over only when
    // it did; the meter holds what the user typed whenever it got it.
    void qx7OneParameter()
    {
        openQX7();
        TStatQX7Form *w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        w->StatusBar1->clearMessage();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Изменение параметра 40"), dlg::mrOk, QStringLiteral("12,5"));
            r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
            ctk::doubleClickCell(w->EEPROM_Grid, 3, 14);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        const QString status = exchangeEnd(w, qxt::scaled(90000));
        QVERIFY2(ctk::QX7ExchangeEnded(status), qPrintable(status));
        QVERIFY(identified());
        QVERIFY(answersOut());
        const QList<QByteArray> writes = framesStarting("0A28", 0);
        QVERIFY2(writes.size() <= 1, qPrintable(QString::number(writes.size())));
        if (status == ctk::QX7ExchangeDone)
            QCOMPARE(writes.size(), 1);
        if (!writes.isEmpty())
            QCOMPARE(m_emu->device().oldParam(40).toHex(), ctk::single(12.5f).toHex());
    }

    // A key pressed while the first answers are on their way reaches the meter once;
    // the model dialog opened once the panel is identified offers the meter's own
    // model, and "Установить" writes the one chosen, once.
    void qx7ModelDialog()
    {
        openQX7();
        QTest::mouseClick(QX7_Form->RightBtn, Qt::LeftButton);
        QVERIFY(identified());
        QX7_Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(QX7_Form));
        QVERIFY(ctk::chooseFromQX7Menu(QX7_Form->NModel));
        QVERIFY(ctk::waitUntil([] { return ModelForm->isVisible() && ModelForm->BitBtn1->isEnabled(); },
                               qxt::scaled(60000)));
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));
        ModelForm->ComboBox1->setFocus();
        QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Up);
        QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Up);
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-2"));
        const qsizetype from = m_frames.size();
        dlg::Responder r;
        r.expect(QStringLiteral("Модель была изменена!"), dlg::mrOk);
        QTest::mouseClick(ModelForm->BitBtn1, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([] { return QX7_Form->ModelST->text() == QStringLiteral("QX-7-2"); }, qxt::scaled(60000)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(answersOut());
        QCOMPARE(framesStarting("0A00", from).size(), 1);
        QCOMPARE(m_emu->device().oldParam(0).toHex(), QByteArray("01"));
        QCOMPARE(framesStarting("0504").size(), 1);
        QCOMPARE(emu::qx7Screen(m_emu->device()), 1);
    }

    // ---- QX-7M

    // A key pressed while the first answers are on their way reaches the meter once;
    // the settings window then shows every heat system's own values under its own
    // header, asks nothing of the system not in use, and after "Установить текущее
    // время" shows the clock the meter answered, set once.
    void qx7mSettingsWindow()
    {
        emu::Options o;
        o.model = emu::Model::QX7M;
        o.number = QStringLiteral("12345678");
        startEmulator(o, [] { return QX7M_Form ? QX7M_Form->StaticText1->text() : QString(); });
        const quint8 codes[4] = {0x00, 0x07, 0x11, 0x3F};
        for (int s = 0; s < 4; ++s)
            m_emu->device().setFormulaCode(s, codes[s]);
        m_emu->device().setClock(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9)));
        lateNext(kLateAnswers);
        openSession(9, 0x12345678, 2, kTimeoutMs);
        QTest::mouseClick(QX7M_Form->RightBtn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([] { return QX7M_Form->ModelST->text() == QStringLiteral("QX-7M"); }, qxt::scaled(90000)));

        TStatQX7M_Form *w = ctk::qx7mSettingsOnPage(0);
        QVERIFY(w);
        QTabBar *tabs = w->PageControl->tabBar();
        QTest::mouseClick(w->ReadFromQX7Btn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([w] { return w->Data().ReadTag == 0; }, qxt::scaled(60000)));
        QStringList wrong;
        for (int s = 0; s < 3; ++s) {
            QCOMPARE(w->Data().FFormulaCode[size_t(s)], codes[s]);
            QCOMPARE(w->Data().Headers[size_t(s)], QX7M_Frm::SystemCaption(s, codes[s]));
            for (int p = 0; p < QX7M_Frm::ParamCount; ++p) {
                double own = double(m_emu->device().currentValue(s, p, 0));
                if (p < 7)
                    own += double(m_emu->device().currentValue(s, p, 1));
                const double shown = w->Data().FParamValue[size_t(StatQX7M_Frm::Index(s, p))];
                if (shown != own)
                    wrong << QStringLiteral("%1.%2=%3 (%4)").arg(s + 1).arg(p).arg(shown).arg(own);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
        QCOMPARE(framesStarting("100003").size(), 0);

        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
        const QString clock = qx7mClockSetOnce(w, qxt::scaled(60000));
        QVERIFY2(clock.isEmpty(), qPrintable(clock));
        QCOMPARE(framesStarting("0D0104").size(), 1);
    }

    // ---- VIST

    // The VIST's answers turn late for two of them once its screen shows: a key
    // pressed then reaches it once and its next screen shows.
    void vistKey()
    {
        emu::ForeignOptions o;
        o.kind = emu::ForeignKind::Vist;
        o.address = 17;
        m_vist = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_vist->listenTcp());
        m_vist->faults().busy = true;
        ctk::extendedConsole(10, 17, kTimeoutMs, m_vist->tcpPort());
        ctk::connectAndStart(10);
        const auto display = [] { return Another_Form->memDisplay->toPlainText(); };
        const QString screen1 = QStringLiteral("ВИСТ-Т  N017\nQ = 1234.567 Гкал\n< 1 >");
        const QString screen2 = QStringLiteral("ТЕМПЕРАТУРЫ\nt1= 70.50 t2= 45.25\n< 2 >");
        QVERIFY2(ctk::waitUntil([&] { return display() == screen1; }, qxt::scaled(20000)), qPrintable(display()));
        m_vist->faults().delayMs = kLateMs;
        m_vist->faults().delayCount = kLateAnswers;
        QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);
        QVERIFY2(ctk::waitUntil([&] { return display() == screen2; }, qxt::scaled(90000)), qPrintable(display()));
        QCOMPARE(m_vist->meter().vistKeys(), QList<int>{77});
        QCOMPARE(m_vist->stats().requests.count("/DU K 77\r"), 1);
    }
};

QTEST_MAIN(TestConsoleLateStart)
#include "test_console_late_start.moc"
