// The console's transaction over the answer desk (common/DeskTransaction.h)
// under a clock the test drives, with the QX-7's and the QX-7M's own answer tests,
// against the emulated meter's device on a simulated line. The meter answers the
// requests it receives in order, one answer each, one at a time: answer i goes out
// delay(i) after the later of its request's coming and answer i-1's going. The line
// may lose a request or an answer, deliver an answer a second time after the next
// request went out, bring another meter's answer or noise.
//
// The operations are the windows': a page of reads (the QX-7's parameters, the
// QX-7M's values), which is good when every read took an answer and no surplus answer
// showed one of them may have been another's (the link settled first, as
// TSureAnswers does); a key and a parameter write, marked as carried out each time
// they come. Swept over the lateness, from the first exchange on, starting and ending
// mid-page, random, with 1-3 attempts: every answer a good page took is its own
// request's (the meter's answer to that request), no answer is taken for another
// request at all unless the line made a copy, keys and writes reach the meter once,
// the desk never owes fewer answers than are on their way, the link catches up once
// the meter is in time again, and the learned wait stays within its bound and comes
// down.
#include <QtTest>

#include "console/devices/QX7M_Device.h"
#include "console/devices/QX7M_Frm_Proto.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "common/DeskTransaction.h"
#include "console/link/LinkPort.h"
#include "emulator/EmuDevice.h"
#include "emulator/PanelQX7.h"
#include "tests/common/AnswerWorld.h"

#include <QRandomGenerator>

#include <algorithm>
#include <optional>

using common::AnswerDesk;

namespace {

constexpr int kTimeoutMs = 1500;                 // the item's time-out
constexpr int kWaitMs = kTimeoutMs + 200;        // an attempt's wait for the first byte
constexpr int kQuietMs = 100;                    // lastbyte
constexpr int kInTimeMs = 40;                    // a meter in time answers this long after

// The meter, the line and the clock: the queueing meter of the desk's own tests, its
// answers the emulated device's.
class World : public answerworld::World
{
public:
    explicit World(const emu::Options &o) : m_device(o)
    {
        delay = [](int) { return kInTimeMs; };
        answer = [this](const QByteArray &frame) {
            const std::optional<QByteArray> a = m_device.handle(frame);
            m_device.applyPending();
            return a;
        };
        before = [this](int answerIndex, const QByteArray &a) {
            if (!foreignBefore.contains(answerIndex))
                return QByteArray();
            QByteArray other = a;
            other[0] = char(quint8(other[0]) + 1);
            emu::setCheckWord(other);
            return other;
        };
    }

    QList<int> foreignBefore;   // another meter's answer just before it

    emu::Device &device() { return m_device; }
    // The frames the meter received that begin, after the address, with head.
    int received(const char *hexHead) const
    {
        const QByteArray h = QByteArray::fromHex(hexHead);
        return int(std::count_if(receivedFrames.cbegin(), receivedFrames.cend(),
                                 [&](const QByteArray &f) { return f.mid(4).startsWith(h); }));
    }
    void send(const QByteArray &frame) { answerworld::World::send(frame, 0); }

private:
    emu::Device m_device;
};

// The console's transaction on the simulated line: a request goes out when the desk
// says so, every other step lets the clock run; an answer taken is the device's
// complete answer to the request (whole and fitting) or it is rejected.
class ModelLine : public common::DeskLine
{
public:
    ModelLine(World &w, AnswerDesk &desk) : m_world(w), m_desk(desk) {}

    // The tests of the device window dev and its frames' completeness test.
    template <class Device>
    void testWith(Device &dev, bool (*isComplete)(const QByteArray &answer, int rxCount, const QByteArray &request))
    {
        whole = [&dev](const QByteArray &r) { return dev.AnswerTestFor(r); };
        fits = [&dev](const QByteArray &r) { return dev.AnswerFitsFor(r); };
        complete = [isComplete](const QByteArray &a, const QByteArray &r) { return isComplete(a, int(a.size()), r); };
    }

    QByteArray request;
    QByteArray taken;   // the answer the transaction took last
    // the device window's tests
    std::function<AnswerDesk::Test(const QByteArray &request)> whole, fits;
    std::function<bool(const QByteArray &answer, const QByteArray &request)> complete;
    bool fellBehind = false;
    qint64 longestStep = 0;   // the longest hold or listen asked for
    qint64 longestWait = 0;   // the longest wait the desk learned

    qint64 LineNow() const override { return m_world.now; }
    bool LineSend() override
    {
        m_world.send(request);
        return true;
    }
    bool LineListen(qint64 until, bool) override { return run(until); }
    bool LineHold(qint64 until) override { return run(until); }
    Verdict LineJudge(const QByteArray &answer, bool whole) override
    {
        taken = answer;
        // as the console's link: what is not the device's complete answer is damaged
        return whole && complete(answer, request) ? Verdict::Good : Verdict::Damaged;
    }

    // The link settles (TLinkPort::Settle): until no answer the meter was asked for
    // can still come.
    void settle() { common::SettleDesk(m_desk, *this); }
    // The line brings what is still on it.
    void drainWorld()
    {
        for (int guard = 0; guard < 100000 && !m_world.lineEmpty(); ++guard)
            m_world.runTo(m_world.now + 1000, m_desk);
        m_world.runTo(m_world.now + AnswerDesk::BoundMs(kWaitMs), m_desk);
    }

private:
    bool run(qint64 until)
    {
        fellBehind = fellBehind || m_world.toCome() > m_desk.Owed();
        longestStep = std::max(longestStep, until - m_world.now);
        longestWait = std::max(longestWait, m_desk.WaitMs(kWaitMs));
        m_world.runTo(std::max(until, m_world.now + 1), m_desk);
        fellBehind = fellBehind || m_world.toCome() > m_desk.Owed();
        return true;
    }

    World &m_world;
    AnswerDesk &m_desk;
};

// The lateness of a row: the answers from `from` on, `count` of them (-1: all), come
// `times` the time-out after their request; the others in time. random: 0.2-3x.
struct Lateness
{
    double times = 0;
    int from = 0;
    int count = -1;
    bool random = false;
};

struct LineFaults
{
    QList<int> loseRequests, loseAnswers, copyAnswers, foreignBefore;
    QList<qint64> noiseAt;   // a few stray bytes on the line then
};

std::function<int(int)> delays(const Lateness &l)
{
    if (l.random) {
        auto table = std::make_shared<QList<int>>();
        QRandomGenerator rng(quint32(l.times * 1000) + 7);
        for (int i = 0; i < 400; ++i)
            table->append(i >= l.from && (l.count < 0 || i < l.from + l.count)
                              ? int(kTimeoutMs * (0.2 + 2.8 * rng.generateDouble()))
                              : kInTimeMs);
        return [table](int i) { return table->value(i, kInTimeMs); };
    }
    return [l](int i) {
        const bool late = l.times > 0 && i >= l.from && (l.count < 0 || i < l.from + l.count);
        return late ? int(l.times * kTimeoutMs) : kInTimeMs;
    };
}

// The meter late as l says, the line with faults f.
void setLine(World &w, const Lateness &l, const LineFaults &f)
{
    w.delay = delays(l);
    w.loseRequests = f.loseRequests;
    w.loseAnswers = f.loseAnswers;
    w.copyAnswers = f.copyAnswers;
    w.foreignBefore = f.foreignBefore;
    for (qint64 at : f.noiseAt)
        w.strays.insert({at, QByteArray::fromHex("00ff5a")});
}

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

} // namespace

Q_DECLARE_METATYPE(Lateness)
Q_DECLARE_METATYPE(LineFaults)

class TestConsoleLinkModel : public QObject
{
    Q_OBJECT

    struct Page
    {
        bool good = false;
        QStringList wrong;   // reads that took another request's answer
        int failedAt = -1;   // the read that got no answer
        qint64 ms = 0;       // how long it took
    };

    // A page of reads over the desk: good when every read took an answer and no
    // surplus answer came by the time the link settled.
    static Page readPage(AnswerDesk &desk, ModelLine &line, const QList<QByteArray> &requests,
                         const QList<QByteArray> &own, int attempts)
    {
        Page p;
        const qint64 start = line.LineNow();
        const quint64 doubts = desk.Doubts();
        bool all = true;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            const std::optional<QByteArray> a = exchange(desk, line, requests.at(i), 0, attempts);
            if (!a) {
                p.failedAt = int(i);
                all = false;
                break;
            }
            if (*a != own.at(i))
                p.wrong << QString::number(i);
        }
        line.settle();
        p.good = all && desk.Doubts() == doubts;
        p.ms = line.LineNow() - start;
        return p;
    }

    static std::optional<QByteArray> exchange(AnswerDesk &desk, ModelLine &line, const QByteArray &request,
                                              quint64 origin, int attempts)
    {
        AnswerDesk::Request r;
        r.bytes = request;
        r.origin = origin;
        r.timeoutMs = kWaitMs;
        r.attempts = attempts;
        r.whole = line.whole(request);
        r.fits = line.fits(request);
        line.request = request;
        if (!common::RunDeskTransaction(desk, r, line))
            return std::nullopt;
        return line.taken;
    }

    static void addRows(bool withLineFaults)
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<Lateness>("lateness");
        QTest::addColumn<LineFaults>("faults");
        for (int attempts : {1, 2, 3}) {
            // the very first exchange late, for the first answers
            for (double x : {1.0, 1.3, 2.0, 2.5, 2.9, 3.0, 3.3, 3.6, 4.0, 5.0, 7.0, 10.0})
                for (int count : {1, 2, 5, 12})
                    QTest::addRow("%d attempts, first %d answers %.1fx", attempts, count, x)
                        << attempts << Lateness{x, 0, count} << LineFaults{};
            // turning late in the middle of a page, and in time again in the middle of one
            for (double x : {1.5, 3.2, 4.0, 8.0}) {
                QTest::addRow("%d attempts, answers 13-40 %.1fx", attempts, x)
                    << attempts << Lateness{x, 13, 28} << LineFaults{};
                QTest::addRow("%d attempts, answers 40-47 %.1fx", attempts, x)
                    << attempts << Lateness{x, 40, 8} << LineFaults{};
            }
            for (int seed = 1; seed <= 4; ++seed)
                QTest::addRow("%d attempts, random 0.2-3x, seed %d", attempts, seed)
                    << attempts << Lateness{double(seed), 0, 60, true} << LineFaults{};
            if (!withLineFaults)
                continue;
            QTest::addRow("%d attempts, request 7 lost", attempts) << attempts << Lateness{} << LineFaults{{7}};
            QTest::addRow("%d attempts, answer 7 lost", attempts) << attempts << Lateness{} << LineFaults{{}, {7}};
            QTest::addRow("%d attempts, answer 7 lost, late 3.5x", attempts)
                << attempts << Lateness{3.5, 0, 12} << LineFaults{{}, {7}};
            QTest::addRow("%d attempts, answer 7 twice", attempts) << attempts << Lateness{} << LineFaults{{}, {}, {7}};
            QTest::addRow("%d attempts, every 7th answer twice", attempts)
                << attempts << Lateness{} << LineFaults{{}, {}, {7, 14, 21, 28, 35, 42, 49, 56}};
            QTest::addRow("%d attempts, answer 7 twice, late 2x", attempts)
                << attempts << Lateness{2.0, 0, 12} << LineFaults{{}, {}, {7}};
            QTest::addRow("%d attempts, another meter's answers", attempts)
                << attempts << Lateness{} << LineFaults{{}, {}, {}, {3, 9, 30}};
            QTest::addRow("%d attempts, another meter's answers, late 4x", attempts)
                << attempts << Lateness{4.0, 0, 5} << LineFaults{{}, {}, {}, {1, 3}};
            QTest::addRow("%d attempts, noise", attempts)
                << attempts << Lateness{} << LineFaults{{}, {}, {}, {}, {30, 2500, 9000, 20000}};
        }
    }

    // The learned wait within its bound at every step and down to the time-out once
    // the meter answered a page in time; a meter never late never made a wait longer
    // than an attempt's (stray bytes, another meter's answers, a lost answer teach
    // nothing).
    static void waitBounded(const ModelLine &line, const AnswerDesk &desk, bool late)
    {
        QVERIFY2(line.longestWait <= AnswerDesk::BoundMs(kWaitMs), qPrintable(QString::number(line.longestWait)));
        if (!late)
            QVERIFY2(line.longestStep <= kWaitMs + kQuietMs, qPrintable(QString::number(line.longestStep)));
        QCOMPARE(desk.WaitMs(kWaitMs), qint64(kWaitMs));
    }

    // The meter in time again, the line sound: a page is good and right.
    static void caughtUp(World &w, AnswerDesk &desk, ModelLine &line, const QList<QByteArray> &reads,
                         const QList<QByteArray> &own, int attempts)
    {
        w.delay = [](int) { return kInTimeMs; };
        w.loseRequests.clear();
        w.loseAnswers.clear();
        w.copyAnswers.clear();
        w.foreignBefore.clear();
        const Page last = readPage(desk, line, reads, own, attempts);
        QVERIFY2(last.good && last.wrong.isEmpty(), qPrintable(QStringLiteral("read %1 failed, %2 wrong")
                                                                   .arg(last.failedAt).arg(last.wrong.join(QLatin1Char(' ')))));
    }

private Q_SLOTS:
    void qx7_data() { addRows(true); }

    // The QX-7 (whose parameter answers carry no number): a page of 30 parameters,
    // a key, a parameter write, the page again, then once the meter is in time the page
    // a third time.
    void qx7()
    {
        QFETCH(int, attempts);
        QFETCH(Lateness, lateness);
        QFETCH(LineFaults, faults);
        emu::Options o;
        o.model = emu::Model::OldQX7;
        o.oldType = 3;
        World w(o);
        for (int n = 0; n < 32; ++n)
            w.device().setOldParam(n, QByteArray(1, char(n * 7 + 3)));
        for (int n = 32; n < 40; ++n)
            w.device().setOldParam(n, single(float(n) + 0.75f));
        const bool copies = !faults.copyAnswers.isEmpty();
        AnswerDesk desk;
        desk.SetQuietMs(kQuietMs);
        ModelLine line(w, desk);
        TQX7Device dev;
        line.testWith(dev, QX7_Frm::IsAnswerComplete);
        const quint32 address = 0x12345678u;
        QList<QByteArray> reads, own;
        for (int n = 2; n < 32 + 8; n += n < 30 ? 1 : 2) {
            reads << QX7_Frm::BuildFrame(address, QX7_Frm::ReadParamBlock(quint8(n)), false);
            own << *w.device().handle(reads.last());
        }
        setLine(w, lateness, faults);

        const auto checkPage = [&](const Page &p, const char *which) {
            if (p.good || !copies)
                QVERIFY2(p.wrong.isEmpty(), qPrintable(QStringLiteral("%1 page, %2 good: reads %3 took another's answer")
                                                           .arg(QLatin1String(which)).arg(p.good)
                                                           .arg(p.wrong.join(QLatin1Char(' ')))));
        };
        const Page first = readPage(desk, line, reads, own, attempts);
        checkPage(first, "first");
        // a line fault costs the lost answer's attempt at most, never the page's pace
        if (lateness.times == 0)
            QVERIFY2(first.ms <= reads.size() * (kInTimeMs + 10) + 2 * (kWaitMs + kQuietMs),
                     qPrintable(QString::number(first.ms)));
        const int screen = emu::qx7Screen(w.device());
        exchange(desk, line, QX7_Frm::BuildFrame(address, QX7_Frm::KeyBlock(QX7_Frm::keyRight), false),
                 TLinkPort::NewOrigin(), attempts);
        exchange(desk, line, QX7_Frm::BuildFrame(address, QX7_Frm::WriteParamBlock(1, 77), false),
                 TLinkPort::NewOrigin(), attempts);
        checkPage(readPage(desk, line, reads.mid(2), own.mid(2), attempts), "second");
        line.drainWorld();
        const bool keyLost = faults.loseRequests.contains(30) || faults.loseRequests.contains(31);
        QVERIFY(w.received("05") <= 1);
        QVERIFY(w.received("0a") <= 1);
        if (!keyLost) {
            QCOMPARE(w.received("05"), 1);
            QCOMPARE(emu::qx7Screen(w.device()), screen + 1);
            QCOMPARE(w.received("0a"), 1);
            QCOMPARE(w.device().oldParam(1).toHex(), QByteArray("4d"));
        }
        caughtUp(w, desk, line, reads, own, attempts);
        if (!copies)
            QVERIFY(!line.fellBehind);
        waitBounded(line, desk, lateness.times > 0);
    }

    // A meter that never answers: every read makes its attempts, each the time-out
    // plus 200 ms, and the next request goes at once after the last (nothing waits
    // for the given-up attempts' answers); a key goes out once and listens as long.
    void silentMeter_data()
    {
        QTest::addColumn<int>("attempts");
        for (int attempts : {1, 2, 3})
            QTest::addRow("%d attempts", attempts) << attempts;
    }
    void silentMeter()
    {
        QFETCH(int, attempts);
        emu::Options o;
        o.model = emu::Model::OldQX7;
        World w(o);
        for (int i = 0; i < 100; ++i)
            w.loseAnswers << i;
        AnswerDesk desk;
        desk.SetQuietMs(kQuietMs);
        ModelLine line(w, desk);
        TQX7Device dev;
        line.testWith(dev, QX7_Frm::IsAnswerComplete);
        const quint32 address = 0x12345678u;
        for (int n = 2; n < 6; ++n) {
            const qint64 start = w.now;
            QVERIFY(!exchange(desk, line, QX7_Frm::BuildFrame(address, QX7_Frm::ReadParamBlock(quint8(n)), false), 0,
                              attempts));
            QVERIFY2(w.now - start <= attempts * (kWaitMs + 1), qPrintable(QString::number(w.now - start)));
            QVERIFY(w.now - start >= attempts * kWaitMs);
        }
        QCOMPARE(w.received("0e"), 4 * attempts);
        const qint64 start = w.now;
        QVERIFY(!exchange(desk, line, QX7_Frm::BuildFrame(address, QX7_Frm::KeyBlock(QX7_Frm::keyRight), false),
                          TLinkPort::NewOrigin(), attempts));
        QVERIFY2(w.now - start <= attempts * (kWaitMs + 1), qPrintable(QString::number(w.now - start)));
        QCOMPARE(w.received("05"), 1);
    }

    void qx7m_data() { addRows(true); }

    // The QX-7M (whose value answers echo the heat system and the parameter): a page
    // of values of three heat systems, the keys in between; a copy of an answer is
    // told apart, so every page is good but where the line lost its answers.
    void qx7m()
    {
        QFETCH(int, attempts);
        QFETCH(Lateness, lateness);
        QFETCH(LineFaults, faults);
        emu::Options o;
        o.model = emu::Model::QX7M;
        World w(o);
        AnswerDesk desk;
        desk.SetQuietMs(kQuietMs);
        ModelLine line(w, desk);
        TQX7MDevice dev;
        line.testWith(dev, QX7M_Frm::IsAnswerComplete);
        const quint32 address = 0x12345678u;
        QList<QByteArray> reads, own;
        for (int s = 0; s < 3; ++s)
            for (int p = 0; p < QX7M_Frm::ParamCount; p += 2) {
                reads << QX7M_Frm::BuildFrame(address, QX7M_Frm::ValueBlock(s, p));
                own << *w.device().handle(reads.last());
            }
        setLine(w, lateness, faults);
        const bool lost = !faults.loseAnswers.isEmpty() || !faults.loseRequests.isEmpty();

        const Page first = readPage(desk, line, reads, own, attempts);
        QVERIFY2(first.wrong.isEmpty(), qPrintable(first.wrong.join(QLatin1Char(' '))));
        if (lateness.times == 0)
            QVERIFY2(first.ms <= reads.size() * (kInTimeMs + 10) + 2 * (kWaitMs + kQuietMs),
                     qPrintable(QString::number(first.ms)));
        const QByteArray key = QX7M_Frm::BuildFrame(address, QX7M_Frm::KeyBlock(QX7M_Frm::keyRight));
        exchange(desk, line, key, TLinkPort::NewOrigin(), attempts);
        const Page second = readPage(desk, line, reads, own, attempts);
        QVERIFY2(second.wrong.isEmpty(), qPrintable(second.wrong.join(QLatin1Char(' '))));
        if (lateness.times == 0 && !lost && attempts > 1)
            QVERIFY(first.good && second.good);
        line.drainWorld();
        QVERIFY(w.received("0d01") <= 1);
        if (!lost)
            QCOMPARE(w.received("0d01"), 1);
        caughtUp(w, desk, line, reads, own, attempts);
        QVERIFY(!line.fellBehind);
        waitBounded(line, desk, lateness.times > 0);
    }
};

QTEST_MAIN(TestConsoleLinkModel)
#include "test_console_link_model.moc"
