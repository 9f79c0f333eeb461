// The console against the lossy lines its link was made for, through its windows: the
// panel's poll of a QX-7 over a line that loses every 5th answer and brings stray
// bytes, in time and with a meter answering in 150 ms. What reaches the meter is
// counted as its frames arrive.
#include <QtTest>

#include "common/AnswerDesk.h"
#include "common/SysUtils.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/QX7SessionRig.h"

#include <QLabel>
#include <QTemporaryDir>


class TestConsoleLateCases : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;

    bool qx7Shown() const
    {
        return QX7_Form && QX7_Form->ModelST->text() == QStringLiteral("QX-7-4")
               && QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО"));
    }

    // The longest time between two frames reaching the meter from frame `from` on.
    qint64 longestGap(qsizetype from) const
    {
        qint64 most = 0;
        for (qsizetype i = from + 1; i < m_frameTimes.size(); ++i)
            most = std::max(most, m_frameTimes.at(i) - m_frameTimes.at(i - 1));
        return most;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // The panel's poll (every 200 ms, two attempts, time-out 300 ms) over a line that
    // loses every 5th answer and brings stray bytes ahead of every 7th: no stop between
    // two requests is longer than the poll's period, an attempt's wait and one learned
    // wait (the time-out's with its first-byte margin: the losses teach no lateness) with
    // the meter's answer time and some slack for the line's quiet times and the load,
    // and the panel keeps showing the meter's display.
    void pollOverLossyLine_data()
    {
        QTest::addColumn<int>("answerMs");
        QTest::newRow("in time") << 0;
        QTest::newRow("150 ms") << 150;
    }
    void pollOverLossyLine()
    {
        QFETCH(int, answerMs);
        open();
        ConnectForm->TimeOutEdt->setValue(300);
        DopSetForm->PeriodEdt->setValue(200);
        QVERIFY(ctk::waitUntil([this] { return qx7Shown(); }, qxt::scaled(5000)));
        emu::Faults &f = m_emu->faults();
        f.delayMs = answerMs;
        f.dropAt = 5;
        f.dropEvery = 5;
        f.strayAt = 3;
        f.strayEvery = 7;
        f.strayBytes = QByteArray::fromHex("00ff5a17");
        const int sentBefore = m_emu->stats().answersSent;
        const qsizetype from = m_frames.size();
        QVERIFY(ctk::waitUntil([&] { return m_frames.size() >= from + 40; }, qxt::scaled(60000)));
        const qint64 wait = 300 + ConnectFrm::FirstByteMargin;
        const qint64 gap = longestGap(from);
        const int lost = int(m_frames.size() - from) - (m_emu->stats().answersSent - sentBefore);
        qInfo("answers in %d ms: %d requests, about %d answers lost, the longest stop %lld ms", answerMs,
              int(m_frames.size() - from), lost, gap);
        QVERIFY(lost >= 5);
        QVERIFY2(gap <= 200 + 2 * wait + answerMs + qxt::scaled(600), qPrintable(QString::number(gap)));
        QCOMPARE(ConnectForm->Link()->Desk().WaitMs(int(wait)), wait);
        QVERIFY(qx7Shown());
    }
};

QTEST_MAIN(TestConsoleLateCases)
#include "test_console_late_cases.moc"
