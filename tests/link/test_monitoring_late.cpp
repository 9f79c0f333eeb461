// The monitoring's cycles with three attempts a request over TCP, two meters, the
// first turning late mid-cycle (5 times the time-out; with QX_LATE_ALL also 8.3
// times), one request at a time, the time-out scaled as tests/common/LateScale.h says,
// each cycle a period after the one before (the meter has answered what it was asked
// by then): the cycle the meter turned in may fail, every later one reads both meters
// whole at the late meter's pace, and every value logged is the meter's own of its
// cycle's clock reading.
#include "MonitRig.h"

#include "common/Messages.h"
#include "common/NumberText.h"
#include "service/link/Monitoring.h"
#include "tests/common/LateScale.h"

#include <QElapsedTimer>

using namespace monittest;
namespace M = Monitoring;

namespace {

class View : public monittest::QuietMonitView
{
public:
    int cyclesEnded = 0;
    QList<QPair<int, bool>> polled;

    void CycleEnded() override { ++cyclesEnded; }
    void MeterPolled(int m, bool ok) override { polled << qMakePair(m, ok); }
};

// Meter time of a log line's date and time fields ("dd-mm-yy  ", "hh:mm:ss").
QDateTime timeOfLine(const QStringList &f)
{
    const QDate d = QDate::fromString(f.value(2).trimmed(), QStringLiteral("dd-MM-yy")).addYears(100);
    const QTime t = QTime::fromString(f.value(3), QStringLiteral("hh:mm:ss"));
    return QDateTime(d, t);
}

} // namespace

class TestMonitoringLate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void meterTurningLate_data();
    void meterTurningLate();
};

void TestMonitoringLate::meterTurningLate_data()
{
    QTest::addColumn<int>("late10");   // tenths of the time-out
    QTest::newRow("5x") << 50;
    if (qxt::lateAll())
        QTest::newRow("8.3x") << 83;
}

void TestMonitoringLate::meterTurningLate()
{
    QFETCH(int, late10);
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0x11, 0xFF, 0xFF}, true);
    rig.add(2, {0x00, 0xFF, 0xFF, 0xFF}, false);
    QVERIFY(rig.listen());
    const int t = qxt::lateScaled(300);
    const int late = t * late10 / 10;
    Connection::DelAnswer = t;
    Connection::NReq = 3;
    Unit6::DiscrMonitor = 1;
    dlg::Responder r;
    for (int n : {1, 2})
        r.expect(QStringLiteral("Monit%1.txt").arg(numberOf(n)), 0, rig.logPath(n));
    View view;
    M::Poll poll(view);
    QVERIFY(poll.CreatePagesMonitor({numberOf(1), numberOf(2)}));
    QCOMPARE(poll.Meters.size(), 2);

    // the first meter turns late at its 9th request of the second cycle
    int framesOfFirst = 0;
    int turnAt = -1;
    QObject::connect(&rig.bus, &emu::MeterBus::frameReceived, &rig.bus, [&](int meter, const QByteArray &) {
        if (meter != 0 || view.cyclesEnded < 1 || turnAt >= 0)
            return;
        if (++framesOfFirst == 9) {
            turnAt = view.cyclesEnded;
            rig.bus.faults(0).delays = {late};
        }
    });
    const int cycles = 5;
    poll.Start();
    QElapsedTimer clock;
    QList<qint64> cycleMs;
    int framesIn = 0, answersOut = 0;
    QObject::connect(&rig.bus, &emu::MeterBus::frameReceived, &rig.bus, [&](int, const QByteArray &) { ++framesIn; });
    QObject::connect(&rig.bus, &emu::MeterBus::answerSent, &rig.bus, [&](int, const QByteArray &) { ++answersOut; });
    while (view.cyclesEnded < cycles) {
        // the next cycle a period later: the late meter has answered what it was asked
        QVERIFY(QTest::qWaitFor([&] { return answersOut >= framesIn; }, 40 * late));
        clock.restart();
        const int before = view.cyclesEnded;
        QVERIFY(poll.Tick() || view.cyclesEnded > before);
        cycleMs << clock.elapsed();
    }
    QCOMPARE(turnAt, 1);
    QCOMPARE(r.failures(), QStringList());

    // per cycle, whether each meter's poll succeeded
    QList<bool> ok1, ok2;
    for (const auto &p : std::as_const(view.polled))
        (p.first == 0 ? ok1 : ok2) << p.second;
    QCOMPARE(ok1.size(), cycles);
    QCOMPARE(ok2, QList<bool>(cycles, true));
    QStringList ms;
    for (qint64 v : std::as_const(cycleMs))
        ms << QString::number(v);
    qInfo("time-out %d ms, meter %d ms late from cycle %d: %d cycle(s) failed, cycles took %s ms", t, late, turnAt + 1,
          int(ok1.count(false)), qPrintable(ms.join(QLatin1Char(' '))));
    QVERIFY(ok1.at(0));
    QVERIFY2(!ok1.mid(2).contains(false), qPrintable(QStringLiteral("cycles after the turn: %1").arg(
                                               QString::number(int(ok1.mid(2).count(false))))));
    const int failed = int(ok1.count(false));

    // every line logged is the meter's of its clock reading (or a second later: a
    // repeat of that reading may come after the meter's clock went on)
    const QStringList lines = logLines(rig.logPath(1));
    QCOMPARE(lines.size(), 1 + cycles - failed);
    for (int c = 1; c < lines.size(); ++c) {
        const QStringList f = lines[c].split(QLatin1Char('\t'));
        const QDateTime at = timeOfLine(f);
        QVERIFY(at.isValid());
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 15; ++j) {
                const int param = M::ParamNumbers[size_t(j)];
                if (param < 0)
                    continue;
                const QString shown = f[4 + 15 * k + j];
                auto meters = [&](int later) {
                    return common::FloatToStr(double(emu::MeterBus::value(1, k, param, 0, at.addSecs(later))));
                };
                QVERIFY2(shown == meters(0) || shown == meters(1),
                         qPrintable(QStringLiteral("line %1, system %2, value %3: %4, the meter's %5")
                                        .arg(c).arg(k).arg(j).arg(shown, meters(0))));
            }
    }
    // the cycles after the one it turned in at the late meter's pace: its requests
    // one at a time (a cycle of the first meter: its clock, tатм and 28 values)
    const qint64 pace = qint64(1 + 1 + 2 * 14) * late;
    for (int c = turnAt + 2; c < cycleMs.size(); ++c)
        QVERIFY2(cycleMs.at(c) <= pace * 13 / 10 + 2 * qint64(late) + 500,
                 qPrintable(QStringLiteral("cycle %1: %2 ms, the meter's pace %3 ms").arg(c).arg(cycleMs.at(c)).arg(pace)));
}

QTEST_GUILESS_MAIN(TestMonitoringLate)
#include "test_monitoring_late.moc"
