// The console against the slow and lossy lines its link was made for, through its
// windows: the panel's poll of a QX-7 over a line that loses every 5th answer and
// brings stray bytes, in time and with a meter answering in 150 ms; a QX-7 turning
// 40 times its 300 ms time-out late (beyond the bound) while its parameter page reads;
// and fresh connections to a QX-7 and a QX-7M that answer every request 10 times the
// item's time-out late (the default 1500 ms divided by three, and so the lateness).
// What reaches the meter is counted as its frames arrive.
#include <QtTest>

#include "common/AnswerDesk.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/QX7SessionRig.h"

#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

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

    // How often the frame that came most often came, of those from `from` on whose
    // data begin with hexHead.
    int mostTimes(const char *hexHead, qsizetype from) const
    {
        QHash<QByteArray, int> times;
        int most = 0;
        for (const QByteArray &f : framesStarting(hexHead, from))
            most = std::max(most, ++times[f]);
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

    // "Считать" of the parameter page while the QX-7 turns 12 s late against the
    // item's 300 ms (beyond the bound of 16 × (300 + 400) ms), one request at a time:
    // within 40 s the read has ended, no parameter shows another's value (each is the
    // meter's own or blank; all blank, the buttons back, where the read failed). Until
    // the first late answer the line looks as if it lost answers: the read asked anew
    // goes out at doubling spans (at 0, 3, 7 and 15 waits, each asking its two attempts
    // at most), so within the 12 s its request reaches the meter eight times at most
    // (not once a wait), every other once.
    void pageBeyondTheBound()
    {
        open();
        ConnectForm->TimeOutEdt->setValue(300);
        QVERIFY(ctk::waitUntil([this] { return qx7Shown(); }, qxt::scaled(5000)));
        for (int n = 1; n <= QX7Panel::LastReadParam; ++n)
            if (n != 28)
                m_emu->device().setOldParam(n, n < 32 ? QByteArray(1, char((n * 7 + 3) % 200 + 1))
                                                      : ctk::single(float(n) + 0.75f));
        TStatQX7Form *w = ctk::qx7SettingsOnPage(TQX7SettingsView::pgParam);
        QVERIFY(w);
        QStringList blank;
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n)
            blank << w->GetParameterText(n);
        QVERIFY(owedAnswersOut(qxt::scaled(5000)));
        m_emu->faults().delayMs = 12000;
        m_emu->faults().busy = true;
        const qsizetype from = m_frames.size();
        w->StatusBar1->clearMessage();
        // a read still running at 40 s is stopped as the user would, so that the test ends
        bool stopped = false;
        QTimer stop;
        stop.setSingleShot(true);
        connect(&stop, &QTimer::timeout, w, [w, &stopped] {
            if (w->CancelBtn->isVisible()) {
                stopped = true;
                QTest::mouseClick(w->CancelBtn, Qt::LeftButton);
            }
        });
        stop.start(qxt::scaled(40000));
        // the moment the read ends, as the status line shows it (the poll's next tick may
        // hold the test's own wait a while longer)
        QElapsedTimer clock;
        clock.start();
        qint64 endedAfter = -1;
        connect(w->StatusBar1, &QStatusBar::messageChanged, &stop, [&](const QString &s) {
            if (endedAfter < 0 && ctk::QX7ExchangeEnded(s))
                endedAfter = clock.elapsed();
        });
        QTest::mouseClick(w->ReadFromQX7YBtn, Qt::LeftButton);
        ctk::waitUntil([&] { return ctk::QX7ExchangeEnded(w->StatusBar1->currentMessage()); }, qxt::scaled(40000));
        const QString status = w->StatusBar1->currentMessage();
        QVERIFY2(!stopped, "the read had not ended after 40 s");
        // it fails with the second late answer, the first beyond the longest wait
        QVERIFY2(endedAfter >= 0 && endedAfter <= 2 * 12000 + qxt::scaled(3000), qPrintable(QString::number(endedAfter)));
        QStringList wrong;
        for (int n = 0; n <= QX7Panel::LastReadParam; ++n) {
            // the flags show what the identification read, until the page clears them
            if (QX7Panel::HiddenParam(n) || n == 28)
                continue;
            const QString shown = w->GetParameterText(n);
            if (shown == blank.at(n))
                continue;
            const QByteArray own = m_emu->device().oldParam(n);
            const QString ownText = n < 32 ? QString::number(quint8(own.at(0)))
                                           : QString::number(double(*reinterpret_cast<const float *>(own.constData())));
            if (!shown.startsWith(ownText))
                wrong << QStringLiteral("%1=%2").arg(n).arg(shown);
        }
        qInfo("\"%s\" after %lld ms, %d requests, the most of one %d", qPrintable(status), endedAfter,
              int(framesStarting("0E", from).size()), mostTimes("0E", from));
        QVERIFY2(ctk::QX7ExchangeEnded(status), qPrintable(status));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char(' '))));
        if (status == ctk::QX7ExchangeFailed) {
            for (int n = 0; n <= QX7Panel::LastReadParam; ++n)
                QVERIFY2(n == 28 || w->GetParameterText(n) == blank.at(n), qPrintable(QString::number(n)));
        }
        QVERIFY(w->ReadFromQX7YBtn->isEnabled());
        QVERIFY2(mostTimes("0E", from) <= 8, qPrintable(QString::number(mostTimes("0E", from))));
        QHash<QByteArray, int> times;
        for (const QByteArray &f : framesStarting("0E", from))
            ++times[f];
        QVERIFY2(std::count_if(times.cbegin(), times.cend(), [](int n) { return n > 1; }) <= 1,
                 "more than one request went out again");
        QVERIFY(mostTimes("04", from) <= 2);
    }

    // A fresh connection (two attempts, the item's time-out 500 ms) to a QX-7 and a
    // QX-7M that answer every request 5 s late, one at a time. Before the first answer
    // the first tick asks the version and the display their two attempts each (four
    // answers of the meter's work); every answer that then comes is used, none asked
    // for again: the QX-7M is shown with the third answer (the version's second, the
    // display's first), the QX-7 once identification, flags and display have each gone
    // once more (seven). The version, both of whose answers come, is not asked a third
    // time, and a key pressed then reaches the meter once, within about one answer time
    // (behind the display's copy still owed).
    void freshConnection_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("answers");
        QTest::newRow("QX-7") << 3 << 7;
        QTest::newRow("QX-7M") << 9 << 3;
    }
    void freshConnection()
    {
        QFETCH(int, model);
        QFETCH(int, answers);
        const int late = 5000;
        emu::Options o;
        o.number = QStringLiteral("12345678");
        if (model == 3) {
            o.model = emu::Model::OldQX7;
            o.oldType = 3;
            startEmulator(o, [] { return QX7_Form ? QX7_Form->StaticText1->text() : QString(); });
        } else {
            o.model = emu::Model::QX7M;
            startEmulator(o, [] { return QX7M_Form ? QX7M_Form->StaticText1->text() : QString(); });
        }
        m_emu->faults().delayMs = late;
        m_emu->faults().busy = true;
        QElapsedTimer clock;
        clock.start();
        openSession(model, 0x12345678, 2, 500);
        const auto shown = [model, this] {
            return model == 3 ? qx7Shown()
                              : QX7M_Form->ModelST->text() == QStringLiteral("QX-7M")
                                    && !QX7M_Form->StaticText1->text().trimmed().isEmpty();
        };
        QVERIFY(ctk::waitUntil(shown, qxt::scaled(60000)));
        const qint64 shownAfter = clock.elapsed();
        const qsizetype from = m_frames.size();
        const int versions = int(framesStarting(model == 3 ? "09" : "0D00").size());
        const char *keyHead = model == 3 ? "05" : "0D01";
        // the key's moment at the meter, as the rig recorded its frame (the poll step that
        // sends it returns only with the key's answer)
        const qint64 clickAt = m_clock.elapsed();
        QTest::mouseClick(model == 3 ? QX7_Form->RightBtn : QX7M_Form->RightBtn, Qt::LeftButton);
        QVERIFY(ctk::waitUntil([&] { return !framesStarting(keyHead, from).isEmpty(); }, qxt::scaled(60000)));
        qsizetype keyAt = from;
        while (!m_frames.at(keyAt).mid(4).startsWith(QByteArray::fromHex(keyHead)))
            ++keyAt;
        const qint64 keyAfter = m_frameTimes.at(keyAt) - clickAt;
        QVERIFY(owedAnswersOut(qxt::scaled(60000)));
        qInfo("shown after %lld ms, the version asked %d times, the key at the meter after %lld ms (the meter %d ms late)",
              shownAfter, versions, keyAfter, late);
        QCOMPARE(versions, 2);
        QVERIFY2(shownAfter <= answers * late + late / 2 + qxt::scaled(1000), qPrintable(QString::number(shownAfter)));
        QVERIFY2(keyAfter <= late + late / 2 + qxt::scaled(1000), qPrintable(QString::number(keyAfter)));
        QCOMPARE(framesStarting(keyHead, from).size(), 1);
    }
};

QTEST_MAIN(TestConsoleLateCases)
#include "test_console_late_cases.moc"
