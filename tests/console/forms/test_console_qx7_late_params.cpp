// The QX-7 settings window's parameter page against a meter that answers every
// request 650 ms after it took it up, against the item's time-out of 300 ms, and
// takes one request at a time (two attempts a request): "Считать" shows every
// parameter's own value and says the exchange is over, "Записать" sends every
// parameter once with the meter's own bytes. And the page read over a line that
// brings other meters' answers, noise or copies, or loses an answer. What reaches the
// meter is counted as its frames arrive; the buttons are clicked as a user does.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Params.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/QX7SessionRig.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstring>

namespace {

constexpr int kTimeoutMs = 300;
constexpr int kLateMs = 650;

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

bool shownOnPage(int n)
{
    return !QX7Panel::HiddenParam(n);
}

} // namespace

class TestConsoleQX7LateParams : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Every parameter of the meter a value of its own, none its neighbour's: a value
    // shown one place off is seen. salt gives another such table.
    void distinctParameters(int salt)
    {
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n) {
            if (n == 28)
                continue;   // the shunting flag stays the meter's
            if (n < 32)
                m_emu->device().setOldParam(n, QByteArray(1, char((n * 7 + salt) % 200 + 1)));
            else
                m_emu->device().setOldParam(n, single(float(n) + 0.25f * float(salt % 4 + 1)));
        }
    }

    QStringList shown(TStatQX7Form *w) const
    {
        QStringList l;
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n)
            if (shownOnPage(n))
                l << QStringLiteral("%1=%2").arg(n).arg(w->GetParameterText(n));
        return l;
    }

    // The session with the time-out the tests need, the settings window opened from
    // the panel's key and its parameter page chosen by its tab.
    TStatQX7Form *parameterPage()
    {
        open();
        if (QTest::currentTestFailed())
            return nullptr;
        ConnectForm->TimeOutEdt->setValue(kTimeoutMs);
        if (!ctk::waitUntil([] { return QX7_Form->ModelST->text() == QStringLiteral("QX-7-4"); }, qxt::scaled(5000)))
            return nullptr;
        return ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
    }

    // "Считать" clicked; the status line once the read is over.
    QString readPage(TStatQX7Form *w, int withinMs)
    {
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        ctk::waitUntil([w] { return w->ReadFromQX7YBtn->isEnabled() && !w->StatusBar1->currentMessage().isEmpty()
                                    && w->StatusBar1->currentMessage() != QStringLiteral("Идет чтение данных из прибора"); },
                       withinMs);
        return w->StatusBar1->currentMessage();
    }

    // The answers the meter owed a moment ago have all gone out (the poll's later
    // requests have theirs still to come), and the console has had their events.
    bool answersOut() { return owedAnswersOut(qxt::scaled(20000)); }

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

    // The page read from the late meter shows what a read from a meter in time
    // shows, every parameter its own value, over another table shown before.
    void pageReadFromALateMeter()
    {
        TStatQX7Form *w = parameterPage();
        QVERIFY(w);
        distinctParameters(3);
        QCOMPARE(readPage(w, qxt::scaled(20000)), QStringLiteral("Обмен данными завершен"));
        const QStringList own = shown(w);
        distinctParameters(5);
        QCOMPARE(readPage(w, qxt::scaled(20000)), QStringLiteral("Обмен данными завершен"));
        QVERIFY(shown(w) != own);
        distinctParameters(3);

        m_emu->faults().delayMs = kLateMs;
        m_emu->faults().busy = true;
        const QString status = readPage(w, qxt::scaled(240000));
        QStringList wrong;
        const QStringList got = shown(w);
        for (qsizetype i = 0; i < own.size(); ++i)
            if (got.value(i) != own.at(i))
                wrong << got.value(i) + QStringLiteral(" (") + own.at(i).section(QLatin1Char('='), 1) + QLatin1Char(')');
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong: %3").arg(wrong.size()).arg(own.size())
                                                 .arg(wrong.mid(0, 12).join(QLatin1Char(' ')))));
        QCOMPARE(status, QStringLiteral("Обмен данными завершен"));
        QVERIFY(answersOut());
        QCOMPARE(shown(w), own);
    }

    // The page read over a line that brings, after the meter's parameter answers,
    // another meter's answer or a few stray bytes, or that loses one answer: every
    // parameter its own value and the exchange is over, within the time the lost
    // answer's attempt takes. Over a line that brings a copy of one parameter's answer
    // after each, whose copies look like any parameter's answer: the read says it
    // failed and every parameter shows the meter's own value or what the page showed
    // before any read.
    void pageReadOverAFaultyLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("good");
        QTest::newRow("another meter's answers") << QStringLiteral("foreign") << true;
        QTest::newRow("stray bytes") << QStringLiteral("noise") << true;
        QTest::newRow("one answer lost") << QStringLiteral("lost") << true;
        QTest::newRow("copies of an answer") << QStringLiteral("copies") << false;
    }
    void pageReadOverAFaultyLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, good);
        TStatQX7Form *w = parameterPage();
        QVERIFY(w);
        const QStringList blank = shown(w);   // as the page shows no meter's values
        distinctParameters(3);
        QCOMPARE(readPage(w, qxt::scaled(20000)), QStringLiteral("Обмен данными завершен"));
        const QStringList own = shown(w);
        // the meter's answer to parameter 40 (a float), as another meter or as a copy
        QByteArray answer = *m_emu->device().handle(QX7_Frm::BuildFrame(0x12345678u, QX7_Frm::ReadParamBlock(40), false));
        emu::Faults &f = m_emu->faults();
        f.onlyCommand = QX7_Frm::cmdReadParam;
        if (line == QLatin1String("foreign")) {
            answer[0] = char(quint8(answer[0]) + 1);
            emu::setCheckWord(answer);
            f.trailing = answer;
        } else if (line == QLatin1String("noise")) {
            f.trailing = QByteArray::fromHex("00ff5a");
        } else if (line == QLatin1String("lost")) {
            f.dropCount = 1;
        } else {
            f.trailing = answer;
        }
        QElapsedTimer t;
        t.start();
        const QString status = readPage(w, qxt::scaled(60000));
        QVERIFY2(t.elapsed() < qxt::scaled(12000), qPrintable(QString::number(t.elapsed())));
        QStringList wrong;
        const QStringList got = shown(w);
        for (qsizetype i = 0; i < own.size(); ++i) {
            // after a failed read the bit boxes are those of a page never read
            if (!good && QX7Params::MaskIndex(own.at(i).section(QLatin1Char('='), 0, 0).toInt()) >= 0)
                continue;
            if (got.value(i) != own.at(i) && (good || got.value(i) != blank.value(i)))
                wrong << got.value(i) + QStringLiteral(" (") + own.at(i).section(QLatin1Char('='), 1) + QLatin1Char(')');
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 wrong: %3").arg(wrong.size()).arg(own.size())
                                                 .arg(wrong.mid(0, 12).join(QLatin1Char(' ')))));
        QCOMPARE(status, good ? QStringLiteral("Обмен данными завершен")
                              : QStringLiteral("Ошибка обмена данных! Повторите операцию."));
        QCOMPARE(w->SaveToQX7YBtn->isEnabled(), good);   // nothing read to write back
        f = emu::Faults();
        QVERIFY(answersOut());
    }

    // The page written to the late meter: every parameter once, in order, with the
    // bytes the meter gave (its table stays as it was), and the exchange is over.
    void pageWriteToALateMeter()
    {
        TStatQX7Form *w = parameterPage();
        QVERIFY(w);
        distinctParameters(3);
        QByteArray before[QX7Panel::WriteParamEnd];
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            before[n] = m_emu->device().oldParam(n);
        QCOMPARE(readPage(w, qxt::scaled(20000)), QStringLiteral("Обмен данными завершен"));

        m_emu->faults().delayMs = kLateMs;
        m_emu->faults().busy = true;
        QList<QByteArray> writes;   // as they reach the meter
        QObject scope;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (quint8(f.at(4)) == 0x0A)
                writes << f;
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w->StatusBar1->clearMessage();
        QTest::mouseClick(w->SaveToQX7YBtn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([w] { return w->SaveToQX7YBtn->isEnabled() && w->ReadFromQX7YBtn->isEnabled(); },
                               qxt::scaled(240000)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"));
        QVERIFY(answersOut());
        QStringList sent, expected;
        for (const QByteArray &f : writes)
            sent << QString::fromLatin1(f.mid(5, 1 + 1 + (quint8(f.at(5)) < 32 ? 1 : 4)).toHex(' '));
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            if (shownOnPage(n))
                expected << QString::fromLatin1((QByteArray(1, char(n)) + char(n < 32 ? 1 : 4) + before[n]).toHex(' '));
        QCOMPARE(sent, expected);
        for (int n = 0; n < QX7Panel::WriteParamEnd; ++n)
            QCOMPARE(m_emu->device().oldParam(n).toHex(), before[n].toHex());
    }
};

QTEST_MAIN(TestConsoleQX7LateParams)
#include "test_console_qx7_late_params.moc"
