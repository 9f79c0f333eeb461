// The monitoring's poll cycle without a window, against a bus of emulated meters:
// finding the meters, the baud question, the cycle and its log files, link failures,
// the period kept on a slow line and its panel, the clock command and closing the link.
#include "MonitRig.h"

#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/SysUtils.h"
#include "service/link/Monitoring.h"
#include "service/link/SeriesColors.h"

#include <QSignalSpy>
#include <QtEndian>
#include <functional>

using namespace monittest;
namespace M = Monitoring;


namespace {

// Records what the cycle shows.
class View : public M::MonitView
{
public:
    QStringList waitTexts;
    QList<int> found;
    int cyclesEnded = 0;
    QList<bool> linkError;       // every ShowLinkError
    QList<QPair<int, bool>> polled;
    QList<int> overruns;
    bool timer = false;
    QList<int> shownValues;      // system * 100 + j of every ShowValue
    QList<int> progress;         // every ShowProgress
    std::function<void(int meter)> onClock;
    // After each value, clock or tатм shown: where the cycle waits for the next answer.
    std::function<void()> onStep;
    std::function<void()> onCycleStarted;
    std::function<void(bool running)> onTimer;

    void WaitText(const QString &t) override { waitTexts << t; }
    void MeterFound(int m) override { found << m; }
    void MeterRead(int) override {}
    void ShowProgress(int percent) override { progress << percent; }
    void ShowClock(int m) override
    {
        if (onClock)
            onClock(m);
        step();
    }
    void ShowValue(int, int k, int j) override
    {
        shownValues << k * 100 + j;
        step();
    }
    void ShowTatm(int) override { step(); }
    void TatmAbsent(int) override { step(); }
    void CycleStarted(const M::Range &) override
    {
        if (onCycleStarted)
            onCycleStarted();
    }
    void CycleEnded() override { ++cyclesEnded; }
    void MeterPolled(int m, bool ok) override { polled << qMakePair(m, ok); }
    void ShowLinkError(bool v) override { linkError << v; }
    void SetTimer(bool running) override
    {
        timer = running;
        if (onTimer)
            onTimer(running);
    }
    void PeriodOverrun(int period) override { overruns << period; }

private:
    void step()
    {
        if (onStep)
            onStep();
    }
};

// Timer1 on a driven clock: time passes only where the test or the cycle's waits let
// it, and the timer's ticks come at their seconds, also while a cycle waits (its waits
// let window messages through), as the window's timer does. Time that passes without
// messages flowing (the thread held) delays the tick due meanwhile to its end; the
// timer then goes on a second after that tick, as Qt's timers do.
class DrivenTimer
{
public:
    explicit DrivenTimer(M::Poll &poll, View &view) : m_poll(poll)
    {
        poll.Clock = [this] { return now; };
        view.onTimer = [this](bool on) {
            running = on;
            if (on)
                m_next = now + 1000;
        };
    }

    // ms pass; flowing: whether window messages (the timer's ticks) get through.
    void pass(qint64 ms, bool flowing = true)
    {
        const qint64 end = now + ms;
        if (!flowing)
            now = end;
        while (running && m_next <= end) {
            now = std::max(now, m_next);
            m_next += 1000;
            if (m_next < now)
                m_next = now + 1000;
            m_poll.Tick();
        }
        now = std::max(now, end);
    }

    qint64 now = 0;
    bool running = false;

private:
    M::Poll &m_poll;
    qint64 m_next = 0;
};

// Expects the file dialog of each meter's log and answers it with its path.
void expectLogs(dlg::Responder &r, const BusRig &rig, std::initializer_list<int> numbers)
{
    for (int n : numbers)
        r.expect(QStringLiteral("Monit%1.txt").arg(numberOf(n)), 0, rig.logPath(n));
}

// The log files' save dialogs answered and the pages made for the meters given.
bool pagesFor(M::Poll &poll, dlg::Responder &r, const BusRig &rig, std::initializer_list<int> meters)
{
    expectLogs(r, rig, meters);
    QStringList numbers;
    for (int n : meters)
        numbers << numberOf(n);
    return poll.CreatePagesMonitor(numbers);
}

// Meter time of a log line's date and time fields ("dd-mm-yy  ", "hh:mm:ss").
QDateTime timeOfLine(const QStringList &f)
{
    const QDate d = QDate::fromString(f.value(2).trimmed(), QStringLiteral("dd-MM-yy")).addYears(100);
    const QTime t = QTime::fromString(f.value(3), QStringLiteral("hh:mm:ss"));
    return QDateTime(d, t);
}

// Value parameter numbers asked of meter number n, in order (command 0x10, sub 0).
QList<int> paramsAsked(const BusRig &rig, int n)
{
    QList<int> out;
    quint8 addr[4];
    Prot_::NumberToBCD(numberOf(n), addr);
    for (const QByteArray &f : rig.frames)
        if (std::memcmp(f.constData(), addr, 4) == 0 && quint8(f[4]) == 0x10 && quint8(f[5]) == 0)
            out << quint8(f[7]) + quint8(f[6]) * 100;
    return out;
}

} // namespace

class TestMonitoring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void displayTable_data();
    void displayTable();
    void logHeader();
    void visibleRange_data();
    void visibleRange();
    void seriesColors();
    void threeCycles();
    void failingMeter();
    void dropFromCycle();
    void baudQuestion_data();
    void baudQuestion();
    void missingMeter();
    void tickedOnly();
    void periodOverrun();
    void takePeriod_data();
    void takePeriod();
    void clockOfShownMeter();
    void closingClosesLink_data();
    void closingClosesLink();
    void slowMeter_data();
    void slowMeter();
    void periodKept_data();
    void periodKept();
};

void TestMonitoring::init()
{
    common::SetDecimalSeparator(QLatin1Char(','));
}

void TestMonitoring::displayTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("j");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("colourCell");
    QTest::addColumn<uint>("colour");
    QTest::addColumn<bool>("flowPair");
    // Colours as RGB: fuchsia FF00FF, maroon 800000, blue 0000FF, purple 800080, green 008000.
    QTest::newRow("G1v: colour of G1 only") << 0x00 << 0 << -1 << 0 << 0xFF00FFu << false;
    QTest::newRow("G2v") << 0x11 << 1 << -1 << 1 << 0xFF00FFu << false;
    QTest::newRow("t1") << 0x00 << 3 << 3 << 3 << 0x800000u << false;
    QTest::newRow("t1-t2") << 0x00 << 5 << 5 << 5 << 0x0000FFu << false;
    QTest::newRow("t4") << 0x00 << 7 << 7 << 7 << 0x800000u << false;
    QTest::newRow("P3") << 0x00 << 10 << 10 << 10 << 0x0000FFu << false;
    QTest::newRow("W") << 0x00 << 11 << 11 << 11 << 0x800080u << false;
    QTest::newRow("G2m: flow pair of G2") << 0x00 << 13 << 1 << -1 << 0u << true;
    QTest::newRow("code 7 G2v in v2") << 0x07 << 1 << 2 << 2 << 0x008000u << false;
    QTest::newRow("code 7 G3v in v3") << 0x07 << 2 << 3 << 3 << 0x008000u << false;
    QTest::newRow("code 7 t1 in t1") << 0x07 << 3 << 4 << 4 << 0x008000u << false;
    QTest::newRow("code 7 t2 in v1") << 0x07 << 4 << 1 << 1 << 0x800000u << false;
    QTest::newRow("code 7 t3 hidden") << 0x07 << 6 << -1 << -1 << 0x800000u << false;
    QTest::newRow("code 7 P2 hidden") << 0x07 << 9 << -1 << -1 << 0x0000FFu << false;
    QTest::newRow("code 7 G1m") << 0x07 << 12 << 0 << -1 << 0u << true;
    QTest::newRow("code 7 skips G2m") << 0x07 << 13 << -1 << -1 << 0u << false;
}

void TestMonitoring::displayTable()
{
    QFETCH(int, code);
    QFETCH(int, j);
    const M::Display d = M::DisplayOf(quint8(code), j);
    QTEST(d.cell, "cell");
    QTEST(d.colourCell, "colourCell");
    if (d.colourCell >= 0 || d.cell >= 0)
        QTEST(uint(d.colour), "colour");
    QTEST(d.flowPair, "flowPair");
}

void TestMonitoring::logHeader()
{
    const QStringList f = M::LogHeaderFields({0x00, 0x11, 0x07, 0xFF});
    QCOMPARE(f.size(), 4 + 60 + 1);
    QCOMPARE(f.mid(0, 4), (QStringList{QString(), "Nit", "Дата", "Время"}));
    QCOMPARE(f.mid(4, 15), (QStringList{"1G1v", "1G2v", "1G3v", "1t1", "1t2", "1t1-t2", "1t3", "1t4", "1P1", "1P2",
                                        "1P3", "1W,Гкал/ч", "1G1m", "1G2m", "1G3m"}));
    // Code 7 names its values as its block shows them.
    QCOMPARE(f.mid(34, 15), (QStringList{"3G1v", "3v2", "3v3", "3t1", "3v1", "3t1-t2", "3u1", "3t4", "3P1", "3P2",
                                         "3P3", "3W,Гкал/ч", "3G1m", "3u2", "3u3"}));
    QCOMPARE(f.last(), QStringLiteral("tатм"));
    QCOMPARE(M::LogLine({QString(), "1", "x"}), QStringLiteral("\r\n\t1\tx\t"));
    const quint8 addr[4] = {0x78, 0x56, 0x34, 0x12};
    QCOMPARE(M::LogFileName(addr), QStringLiteral("Monit12345678.txt"));
    // Blocks, cells and graphs of a code-7 heat system; absent systems.
    QCOMPARE(M::FormulaCaption(0x11), QStringLiteral("2-2"));
    QCOMPARE(M::FormulaCaption(0x36), QStringLiteral("4-7"));
    QCOMPARE(M::CellCaption(1, 0x07), QStringLiteral("v1"));
    QCOMPARE(M::CellCaption(4, 0x07), QStringLiteral("t1"));
    QCOMPARE(M::CellCaption(4, 0x00), QStringLiteral("t2"));
    QCOMPARE(M::GraphOfCell(3, 0x07), 1);
    QCOMPARE(M::GraphOfCell(4, 0x07), 2);
    QCOMPARE(M::GraphOfCell(9, 0x00), 3);
    QVERIFY(M::CellHidden(5, 0x07) && M::CellHidden(10, 0x07) && !M::CellHidden(8, 0x07));
    QVERIFY(M::SystemAbsent(0xFF) && M::SystemAbsent(0x3F) && M::SystemAbsent(0x7F) && !M::SystemAbsent(0x36));
}

void TestMonitoring::visibleRange_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("start") << 1 << 0.0 << 3600.0;
    QTest::newRow("one hour") << 3600 << 0.0 << 3600.0;
    QTest::newRow("later") << 5000 << 1400.0 << 5000.0;
    QTest::newRow("after two days") << 172800 + 100 << 0.0 << 3600.0;
}

void TestMonitoring::visibleRange()
{
    QFETCH(int, counter);
    const M::Range r = M::VisibleRange(counter);
    QTEST(r.min, "min");
    QTEST(r.max, "max");
}

void TestMonitoring::seriesColors()
{
    // BGR words: maroon 0x000080, clInfoText, teal 0x808000, blue 0xFF0000, yellow 0x00FFFF.
    QCOMPARE(SeriesColors::SeriesColors[0], 0x800000u);
    QCOMPARE(SeriesColors::SeriesColors[1], 0xFF00FFu);
    QCOMPARE(SeriesColors::SeriesColors[2], 0x000000u);
    QCOMPARE(SeriesColors::SeriesColors[12], 0x008080u);
    QCOMPARE(SeriesColors::SeriesColors[13], 0x0000FFu);
    QCOMPARE(SeriesColors::SeriesColors[15], 0xFFFF00u);
    QCOMPARE(SeriesColors::BgrToRgb(0xFF00000A), SeriesColors::SystemColorRgb(SeriesColors::clActiveBorder));
}

void TestMonitoring::threeCycles()
{
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0x11, 0x07, 0xFF}, true);
    rig.add(2, {0x00, 0x11, 0x07, 0xFF}, false);
    QVERIFY(rig.listen());
    rig.record();
    Unit6::DiscrMonitor = 10;
    dlg::Responder r;
    expectLogs(r, rig, {1, 2});

    View view;
    M::Poll poll(view);
    QVERIFY(poll.CreatePagesMonitor({numberOf(1), numberOf(2)}));
    QCOMPARE(poll.Meters.size(), 2);
    QCOMPARE(poll.Meters[0].codes, (std::array<quint8, 4>{0x00, 0x11, 0x07, 0xFF}));
    QVERIFY(poll.Meters[0].hasTatm);
    QVERIFY(!poll.Meters[1].hasTatm);
    rig.frames.clear();

    poll.Start(); // a cycle at once...
    QVERIFY(view.timer);
    int cyclesRun = 0;
    for (int s = 0; s < 19; ++s) // ...and at seconds 10 and 20
        cyclesRun += poll.Tick() ? 1 : 0;
    QCOMPARE(cyclesRun, 2);
    QCOMPARE(view.cyclesEnded, 3);
    QCOMPARE(r.failures(), QStringList());

    for (int n : {1, 2}) {
        const QStringList lines = logLines(rig.logPath(n));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], M::LogLine(M::LogHeaderFields({0x00, 0x11, 0x07, 0xFF})).mid(2));
        for (int c = 0; c < 3; ++c) {
            QStringList f = lines[c + 1].split(QLatin1Char('\t'));
            QCOMPARE(f.size(), 4 + 60 + 1 + 1); // every field ends with a tab
            QCOMPARE(f.takeLast(), QString());
            QCOMPARE(f[0], QString());
            // Running numbers shared by both meters: 1, 3, 5 and 2, 4, 6.
            QCOMPARE(f[1], QString::number(2 * c + n));
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d-\\d\\d-\\d\\d  $")).match(f[2]).hasMatch(), qPrintable(f[2]));
            const QDateTime t = timeOfLine(f);
            QVERIFY(t.isValid());
            for (int k = 0; k < 4; ++k) {
                for (int j = 0; j < 15; ++j) {
                    const int param = M::ParamNumbers[size_t(j)];
                    float v = 0; // a heat system without formula keeps zero
                    if (k < 3) {
                        v = param >= 0 ? emu::MeterBus::value(quint32(n), k, param, 0, t)
                                       : emu::MeterBus::value(quint32(n), k, 11, 0, t)
                                             - emu::MeterBus::value(quint32(n), k, 12, 0, t);
                    }
                    QCOMPARE(f[4 + 15 * k + j], common::FloatToStr(double(v)));
                }
            }
            QCOMPARE(f[64], n == 1 ? common::FloatToStr(double(emu::MeterBus::value(1, 0, 21, 0, t))) : QStringLiteral("-"));
        }
    }
    // The file is CP1251 and every line begins with CR LF.
    QFile f(rig.logPath(1));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(QByteArray("\r\n\tNit\t\xC4\xE0\xF2\xE0\t\xC2\xF0\xE5\xEC\xFF\t1G1v\t")));

    // Per cycle and meter: no request for parameter 255, none for the system
    // without formula: 14 values of each of three systems.
    const QList<int> asked = paramsAsked(rig, 1);
    QCOMPARE(asked.size(), 3 * (1 + 3 * 14)); // tатм and the values
    QVERIFY(!asked.contains(255) && !asked.contains(355));
    for (int p : asked)
        QVERIFY2(p / 100 != 3, "the heat system without formula was polled");
}

void TestMonitoring::failingMeter()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(2));
    Unit6::DiscrMonitor = 10;
    dlg::Responder r;
    View view;
    M::Poll poll(view);
    QVERIFY(pagesFor(poll, r, rig, {1, 2}));
    poll.Start();
    QVERIFY(!poll.Meters[1].failed);
    QCOMPARE(poll.Meters[1].lastGood, 1);

    rig.bus.faults(1).silent = true;
    for (int s = 0; s < 9; ++s)
        poll.Tick();
    QVERIFY(poll.Meters[1].failed);
    QVERIFY(!poll.Meters[0].failed);
    QCOMPARE(view.linkError.last(), true);
    QCOMPARE(poll.Meters[1].lastGood, 1);
    QCOMPARE(logLines(rig.logPath(1)).size(), 3);
    QCOMPARE(logLines(rig.logPath(2)).size(), 2); // nothing for the failed cycle

    rig.bus.faults(1).silent = false;
    for (int s = 0; s < 10; ++s)
        poll.Tick();
    QVERIFY(!poll.Meters[1].failed);
    QCOMPARE(view.linkError.last(), false);
    QCOMPARE(poll.Meters[1].lastGood, 20);
    QCOMPARE(logLines(rig.logPath(2)).size(), 3);
    // A failed cycle still takes its running number: B's lines carry 2 and 6.
    QCOMPARE(logLines(rig.logPath(2))[2].split('\t').value(1), QStringLiteral("6"));
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::dropFromCycle()
{
    // Meter 2 answers nothing from its 3rd clock reading to the one before its 5th
    // (the first reading is the one of the search).
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF});
    rig.add(2, {0x00, 0xFF, 0xFF, 0xFF});
    rig.bus.faults(1).dropFrom = 3;
    rig.bus.faults(1).dropUntil = 5;
    QVERIFY(rig.listen());
    Unit6::DiscrMonitor = 1;
    dlg::Responder r;
    View view;
    M::Poll poll(view);
    QVERIFY(pagesFor(poll, r, rig, {1, 2}));
    poll.Start();
    QList<bool> failed{poll.Meters[1].failed};
    for (int c = 0; c < 3; ++c) {
        poll.Tick();
        failed << poll.Meters[1].failed;
        QVERIFY(!poll.Meters[0].failed); // the other meter goes on
    }
    QCOMPARE(failed, (QList<bool>{false, true, true, false}));
    QCOMPARE(rig.bus.cycles(1), 5);
    QCOMPARE(logLines(rig.logPath(2)).size(), 1 + 2);
    QCOMPARE(logLines(rig.logPath(1)).size(), 1 + 4);
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::baudQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("baudAfter");
    QTest::newRow("yes: to 9600") << int(dlg::IDYES) << 9600;
    QTest::newRow("no: polled at 19200") << int(dlg::IDNO) << 19200;
}

void TestMonitoring::baudQuestion()
{
    QFETCH(int, answer);
    QFETCH(int, baudAfter);
    BusRig rig(LinkKind::Serial);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF}, true, 19200);
    rig.add(2, {0x00, 0xFF, 0xFF, 0xFF}, true, 9600);
    QVERIFY(rig.listen());
    rig.record();
    dlg::Responder r;
    r.expect(QStringLiteral("Скорость вычислителя 19200 бод. Перевести на 9600 бод?"), answer);
    expectLogs(r, rig, {1, 2});
    View view;
    M::Poll poll(view);
    poll.PortName = QStringLiteral("COM7");
    poll.LogDir = rig.dir.path() + QLatin1Char('/');
    QVERIFY(poll.CreatePagesMonitor({numberOf(1), numberOf(2)}));
    QCOMPARE(r.shown().first().caption, QStringLiteral("Сообщение"));
    QVERIFY(view.waitTexts.contains(QStringLiteral("Поиск прибора 00000001 (19200 бод)")));
    QCOMPARE(poll.Meters[0].baud, baudAfter);
    QCOMPARE(rig.bus.device(0).baud(), baudAfter);

    QList<QByteArray> control;
    for (const QByteArray &f : rig.frames)
        if (quint8(f[4]) == 0x0D && quint8(f[5]) == 0x11)
            control << f;
    if (answer == dlg::IDYES) {
        // Control 0x11 with baud index 0: address, 0D 11, 00 00 and four zero bytes.
        QCOMPARE(control.size(), 1);
        QCOMPARE(control[0], withCheckWord(QByteArray::fromHex("01000000" "0D" "11" "0000" "00000000" "0000")));
    } else {
        QCOMPARE(control.size(), 0);
    }
    // Both meters answer a cycle, each at its own baud.
    poll.Start();
    QCOMPARE(view.polled, (QList<QPair<int, bool>>{{0, true}, {1, true}}));
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::missingMeter()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1));
    Unit6::AddrList[0] = numberOf(9);
    Unit6::AddrList[1] = numberOf(1);
    dlg::Responder r;
    r.expect(QStringLiteral("Отсутствует связь прибором 00000009"));
    expectLogs(r, rig, {1});
    View view;
    M::Poll poll(view);
    QVERIFY(poll.CreatePagesMonitor({numberOf(9), numberOf(1)}));
    QCOMPARE(poll.Meters.size(), 1);
    QCOMPARE(poll.Meters[0].number, numberOf(1));
    // The numbers found come first.
    QCOMPARE(Unit6::AddrList[0], numberOf(1));
    QCOMPARE(Unit6::AddrList[1], numberOf(9));
    QCOMPARE(r.failures(), QStringList());

    // None found: false; a refused log file: false.
    BusRig empty(LinkKind::Tcp);
    QVERIFY(empty.listen());
    dlg::Responder r2;
    r2.expect(QStringLiteral("Отсутствует связь прибором 00000005"));
    M::Poll none(view);
    QVERIFY(!none.CreatePagesMonitor({numberOf(5)}));
    QCOMPARE(r2.failures(), QStringList());
}

void TestMonitoring::tickedOnly()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(1, {0x00, 0x07, 0xFF, 0xFF}));
    rig.record();
    dlg::Responder r;
    View view;
    M::Poll poll(view);
    QVERIFY(pagesFor(poll, r, rig, {1}));
    poll.TickedOnly = true;
    poll.Meters[0].ticked[0][5] = true; // t1-t2 of system 1: t1 and t2 are asked
    poll.Meters[0].ticked[0][8] = true; // P1
    poll.Meters[0].ticked[1][2] = true; // code 7: "v2" shows G2v (parameter 8)
    poll.Meters[0].ticked[1][1] = true; // code 7: "v1" shows t2 (parameter 12)
    rig.frames.clear();
    poll.Start();
    QCOMPARE(paramsAsked(rig, 1), (QList<int>{21, 11, 12, 14, 108, 112}));
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::periodOverrun()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(10, {0xFF, 0xFF, 0xFF, 0xFF}));
    Unit6::DiscrMonitor = 1;
    dlg::Responder r;
    for (int n = 1; n <= 10; ++n)
        r.expect(QStringLiteral("Monit%1.txt").arg(numberOf(n)), 0, rig.logPath(n));
    View view;
    M::Poll poll(view);
    QVERIFY(poll.CreatePagesMonitor([] {
        QStringList l;
        for (int n = 1; n <= 10; ++n)
            l << numberOf(n);
        return l;
    }()));
    QCOMPARE(poll.Meters.size(), 10);
    // The timer ticks while the cycle waits for meter 6.
    view.onClock = [&](int m) {
        if (m == 5)
            poll.Tick();
    };
    poll.Start();
    QCOMPARE(view.overruns, QList<int>{1});
    QVERIFY(!view.timer);
    QCOMPARE(view.cyclesEnded, 1); // the cycle went on to its end
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::takePeriod_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("message");
    QTest::newRow("20") << "20" << true << 20 << QString();
    QTest::newRow("0 refused") << "0" << false << 10 << "число должно быть не меньше 1";
    QTest::newRow("-5 refused") << "-5" << false << 10 << "число должно быть не меньше 1";
    QTest::newRow("text refused") << "abc" << false << 10 << "Значение 'abc' недопустимо: это не целое число";
}

void TestMonitoring::takePeriod()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(int, period);
    QFETCH(QString, message);
    BusRig rig(LinkKind::Tcp);
    Unit6::DiscrMonitor = 10;
    dlg::Responder r;
    if (!taken)
        r.expect(message);
    View view;
    M::Poll poll(view);
    QCOMPARE(poll.TakePeriod(text), taken);
    QCOMPARE(Unit6::DiscrMonitor, period);
    QCOMPARE(view.timer, taken);
    if (taken) {
        Unit6::Reset();
        Unit6::ReadIni();
        QCOMPARE(Unit6::DiscrMonitor, period); // saved with the settings
    }
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::clockOfShownMeter()
{
    BusRig rig(LinkKind::Tcp);
    QVERIFY(rig.listenTo(2, {0xFF, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    View view;
    M::Poll poll(view);
    QVERIFY(pagesFor(poll, r, rig, {1, 2}));
    // Meter 2 was addressed last; the clock of meter 1 is set.
    const QDateTime t(QDate(2021, 3, 4), QTime(5, 6, 7));
    QVERIFY(poll.SetClock(0, t));
    QVERIFY(qAbs(rig.bus.device(0).clock().secsTo(t)) <= 1);
    QVERIFY(qAbs(rig.bus.device(1).clock().secsTo(t)) > 3600);

    rig.bus.faults(1).silent = true;
    r.expect(QStringLiteral("Сбой при смене Даты/Времи"));
    QVERIFY(!poll.SetClock(1, t));
    QCOMPARE(r.failures(), QStringList());
}

void TestMonitoring::closingClosesLink_data()
{
    QTest::addColumn<common::LinkKind>("kind");
    QTest::newRow("tcp") << LinkKind::Tcp;
    QTest::newRow("broker") << LinkKind::Broker;
    QTest::newRow("serial") << LinkKind::Serial;
}

void TestMonitoring::closingClosesLink()
{
    QFETCH(common::LinkKind, kind);
    BusRig rig(kind);
    QVERIFY(rig.listenTo(1, {0x00, 0xFF, 0xFF, 0xFF}));
    dlg::Responder r;
    expectLogs(r, rig, {1});
    View view;
    M::Poll poll(view);
    poll.PortName = QStringLiteral("COM7");
    QVERIFY(poll.CreatePagesMonitor({numberOf(1)}));
    poll.Start();
    QCOMPARE(view.polled.last(), qMakePair(0, true));
    QVERIFY(Connection::SockConnected || Connection::PortHandle != -1);
    poll.Stop();
    QVERIFY(!Connection::SockConnected);
    QCOMPARE(Connection::PortHandle, qintptr(-1));
    QVERIFY(!view.timer);
    QCOMPARE(r.failures(), QStringList());
}

// A meter that answers every request late, 1 to 4 times the time-out by a table of
// delays, one request at a time, on each link kind (and the same meter in time): the
// search, the first reading and three cycles. Every value a cycle logs is the meter's
// of that cycle's clock reading; a cycle that could not be read shows the link error
// and logs nothing.
void TestMonitoring::slowMeter_data()
{
    QTest::addColumn<common::LinkKind>("kind");
    QTest::addColumn<bool>("late");
    for (LinkKind k : {LinkKind::Serial, LinkKind::Tcp, LinkKind::Broker}) {
        const char *name = k == LinkKind::Serial ? "serial" : k == LinkKind::Tcp ? "tcp" : "broker";
        QTest::addRow("%s, in time", name) << k << false;
        QTest::addRow("%s, 1.0 to 4 times the time-out", name) << k << true;
    }
}

void TestMonitoring::slowMeter()
{
    QFETCH(common::LinkKind, kind);
    QFETCH(bool, late);
    BusRig rig(kind);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF}, true);
    QVERIFY(rig.listen());
    rig.record();
    const int t = 50;
    Connection::DelAnswer = t;
    Connection::NReq = 3;
    if (late)
        rig.bus.faults(0).delays = {t, t * 13 / 10, t * 2, t * 27 / 10, t * 33 / 10, t * 4, t * 17 / 10, t * 3};
    Unit6::DiscrMonitor = 1;
    dlg::Responder r;
    expectLogs(r, rig, {1});
    View view;
    int failedCycles = 0;
    M::Poll poll(view);
    poll.PortName = QStringLiteral("COM7");
    QVERIFY(poll.CreatePagesMonitor({numberOf(1)}));
    QCOMPARE(poll.Meters.size(), 1);
    QCOMPARE(poll.Meters[0].codes, (std::array<quint8, 4>{0x00, 0xFF, 0xFF, 0xFF}));
    poll.Start();
    failedCycles += poll.Meters[0].failed ? 1 : 0;
    for (int c = 0; c < 2; ++c) {
        QVERIFY(poll.Tick());
        failedCycles += poll.Meters[0].failed ? 1 : 0;
    }
    QCOMPARE(view.cyclesEnded, 3);
    QCOMPARE(r.failures(), QStringList());

    // A value whose request got no answer stays as it was (the last cycle's, zero at
    // first); every other value is the meter's of its cycle's clock reading (the
    // meter's values follow its last clock reading, and a repeat of that reading,
    // going out while the first one's answer is late, may come a second later).
    const QStringList lines = logLines(rig.logPath(1));
    QCOMPARE(lines.size(), 1 + 3 - failedCycles);
    QStringList before(15, common::FloatToStr(0.0));
    int kept = 0;
    for (int c = 1; c < lines.size(); ++c) {
        QStringList f = lines[c].split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 4 + 60 + 1 + 1);
        const QDateTime at = timeOfLine(f);
        QVERIFY(at.isValid());
        auto meters = [&](int param, int later = 0) {
            return common::FloatToStr(double(emu::MeterBus::value(1, 0, param, 0, at.addSecs(later))));
        };
        for (int j = 0; j < 15; ++j) {
            const int param = M::ParamNumbers[size_t(j)];
            const QString shown = f[4 + j];
            if (param < 0) { // t1 - t2 of the values shown
                const float t1 = float(common::StrToFloat(f[4 + M::T1]));
                const float t2 = float(common::StrToFloat(f[4 + M::T2]));
                QCOMPARE(shown, common::FloatToStr(double(t1 - t2)));
                continue;
            }
            const QString own = meters(param);
            if (shown == own || shown == meters(param, 1))
                continue;
            QVERIFY2(shown == before[j], qPrintable(QStringLiteral("cycle %1, value %2: %3, the meter's %4, before %5")
                                                        .arg(c).arg(j).arg(shown, own, before[j])));
            ++kept;
        }
        QVERIFY2(f[64] == meters(21) || f[64] == meters(21, 1), qPrintable(f[64]));
        before = f.mid(4, 15);
    }
    if (!late) {
        QCOMPARE(kept, 0);
        QCOMPARE(failedCycles, 0);
        // one frame per request: the search, the first reading, three cycles of 16
        QCOMPARE(rig.frames.size(), 1 + 6 + 3 * 16);
    }
    // what the meter got: nothing but reads, and every cycle's clock reading
    for (const QByteArray &fr : std::as_const(rig.frames))
        QVERIFY2(quint8(fr[4]) == 0x00 || quint8(fr[4]) == 0x10 || (quint8(fr[4]) == 0x0D && fr[5] == 0x03),
                 qPrintable(fr.toHex()));
    qInfo("%d of 3 cycles failed, %d values kept from the cycle before, %d frames", failedCycles, kept,
          int(rig.frames.size()));
}

// Cycles of a given length against the period, on the driven clock (the meter answers
// in time; the length is the clock's, passed while the cycle waits for its answers).
// The seconds count on while a cycle runs, also past a wait that holds the thread
// beyond a second, so the timer's k-th cycle starts when the counter reaches
// k × period, k × period - 1 s after "Запуск" (the counter starts at 1 there, so the
// first period is a second short): to the millisecond with ticks on time, less than a
// second late after a tick held up, and never later for the cycles after it. A period
// that comes round while a cycle is still in progress shows the period panel once,
// that period's cycle is not run, and the timer stands until "Ok" takes a new period,
// whose cycles then start on it.
void TestMonitoring::periodKept_data()
{
    QTest::addColumn<int>("period");      // s
    QTest::addColumn<int>("firstMs");     // the cycle of "Запуск"
    QTest::addColumn<int>("cycleMs");     // the cycles the timer starts
    QTest::addColumn<int>("heldMs");      // one wait of each of those holds the thread this long
    QTest::addColumn<int>("overrunAt");   // the second counter at the panel (0: none)
    QTest::newRow("period 1 s, cycles of 0.2 s") << 1 << 200 << 200 << 0 << 0;
    QTest::newRow("period 10 s, cycles of 0.5 s") << 10 << 500 << 500 << 0 << 0;
    QTest::newRow("period 10 s, cycles of 8.5 s") << 10 << 8500 << 8500 << 0 << 0;
    QTest::newRow("period 10 s, a first cycle of 8.5 s, then of 9.5 s") << 10 << 8500 << 9500 << 0 << 0;
    QTest::newRow("period 150 s, cycles of 87 s") << 150 << 87000 << 87000 << 0 << 0;
    QTest::newRow("period 5 s, cycles of 3.5 s, held 2.3 s") << 5 << 500 << 3500 << 2300 << 0;
    QTest::newRow("period 10 s, cycles of 12 s") << 10 << 12000 << 12000 << 0 << 10;
    QTest::newRow("period 150 s, a cycle of 160 s after a quick one") << 150 << 500 << 160000 << 0 << 300;
    QTest::newRow("period 5 s, a cycle of 5.5 s held 2.5 s after a quick one") << 5 << 500 << 5500 << 2500 << 10;
}

void TestMonitoring::periodKept()
{
    QFETCH(int, period);
    QFETCH(int, firstMs);
    QFETCH(int, cycleMs);
    QFETCH(int, heldMs);
    QFETCH(int, overrunAt);
    BusRig rig(LinkKind::Tcp);
    rig.add(1, {0x00, 0xFF, 0xFF, 0xFF}, true);
    QVERIFY(rig.listen());
    Unit6::DiscrMonitor = period;
    dlg::Responder r;
    View view;
    M::Poll poll(view);
    QVERIFY(pagesFor(poll, r, rig, {1}));
    DrivenTimer timer(poll, view);

    // A cycle shows 17 things (clock, tатм, 15 values), each after a wait for its answer.
    constexpr int Steps = 17;
    struct Start
    {
        qint64 at;
        int counter;
    };
    QList<Start> starts;
    int stepOfCycle = 0, progressInCycles = 0, secondsInCycles = 0, counterAtStart = 0;
    view.onCycleStarted = [&] {
        starts << Start{timer.now, poll.SecondCounter};
        stepOfCycle = 0;
        counterAtStart = poll.SecondCounter;
    };
    view.onStep = [&] {
        const bool first = starts.size() == 1;
        const int length = first ? firstMs : cycleMs;
        const int held = first ? 0 : heldMs;
        const int progressBefore = int(view.progress.size());
        if (held > 0 && stepOfCycle == Steps / 2)
            timer.pass(held, false);
        else
            timer.pass((length - held) / (held > 0 ? Steps - 1 : Steps));
        progressInCycles += int(view.progress.size()) - progressBefore;
        ++stepOfCycle;
        if (stepOfCycle == Steps)
            secondsInCycles += poll.SecondCounter - counterAtStart;
    };

    const int cycles = 4; // of the timer, after the first
    poll.Start();
    while (starts.size() < cycles + 1 && view.overruns.isEmpty() && timer.now < qint64(cycles + 2) * period * 1000)
        timer.pass(1000);
    QCOMPARE(r.failures(), QStringList());
    // The seconds went on through the cycles, the progress bar with them.
    QCOMPARE(progressInCycles, secondsInCycles);
    QVERIFY(view.cyclesEnded == starts.size());

    // Ticks on time start each cycle on its second; a tick held up by the thread puts
    // the timer behind by less than a second, which the next ticks never add to.
    const qint64 slack = heldMs > 0 ? 999 : 0;
    auto expectStarts = [&](const QList<Start> &got, qint64 from, int counterFrom, int p) {
        for (int k = 0; k < got.size(); ++k) {
            const int counter = (counterFrom / p + k + 1) * p;
            const qint64 due = from + qint64(counter - counterFrom) * 1000;
            QCOMPARE(got[k].counter, counter);
            QVERIFY2(got[k].at >= due && got[k].at <= due + slack,
                     qPrintable(QStringLiteral("cycle %1 at %2 ms, due at %3").arg(k + 1).arg(got[k].at).arg(due)));
        }
    };
    QCOMPARE(starts.value(0).at, 0);
    if (overrunAt == 0) {
        QVERIFY(view.overruns.isEmpty());
        QCOMPARE(starts.size(), cycles + 1);
        expectStarts(starts.mid(1), 0, 1, period);
        if (QTest::currentTestFailed())
            return;
        // Not a second lost: the counter is the clock's (behind it by the timer's lag
        // after a held tick, until the next tick).
        const int clockSecond = int(timer.now / 1000) + 1;
        QVERIFY2(poll.SecondCounter == clockSecond || (slack > 0 && poll.SecondCounter == clockSecond - 1),
                 qPrintable(QStringLiteral("%1 at %2 ms").arg(poll.SecondCounter).arg(timer.now)));
        return;
    }

    // The panel, once, in the cycle that outlasted the period; the cycles due before
    // it on their seconds.
    QCOMPARE(view.overruns, QList<int>{period});
    QCOMPARE(poll.SecondCounter, overrunAt);
    QVERIFY(!timer.running);
    expectStarts(starts.mid(1), 0, 1, period);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(starts.last().counter, overrunAt == period ? 1 : overrunAt - period);
    const int startsBefore = int(starts.size());
    QCOMPARE(view.cyclesEnded, startsBefore);  // it went on to its end
    timer.pass(qint64(10) * period * 1000);    // the timer stands until "Ok"
    QCOMPARE(int(starts.size()), startsBefore);
    QCOMPARE(poll.SecondCounter, overrunAt);

    // "Ok" with a period twice as long: its cycles start on it, counted from the panel's
    // second.
    firstMs = cycleMs = 500;
    heldMs = 0;
    const qint64 ok = timer.now;
    QVERIFY(poll.TakePeriod(QString::number(2 * period)));
    QVERIFY(timer.running);
    while (starts.size() < startsBefore + 2 && timer.now < ok + qint64(10) * period * 1000)
        timer.pass(1000);
    QCOMPARE(int(starts.size()), startsBefore + 2);
    expectStarts(starts.mid(startsBefore), ok, overrunAt, 2 * period);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(view.overruns.size(), 1);
    QCOMPARE(r.failures(), QStringList());
}

QTEST_GUILESS_MAIN(TestMonitoring)
#include "test_monitoring.moc"
