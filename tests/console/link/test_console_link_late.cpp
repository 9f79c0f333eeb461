// The console's link against a meter that answers every request, in order, but
// later than the item's time-out, and takes one request at a time (a repeat sent while
// it is busy is answered later still), on every link: every answer is taken for its
// own request, and a request the meter carries out each time it comes reaches it once.
// What reaches the meter is counted as its frames arrive.
#include <QtTest>

#include "console/devices/QX7_Frm_Proto.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConsoleState.h"
#include "console/link/KorvexIni.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/EmulatorLinks.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

using namespace QX7_Frm;

namespace {

constexpr int kTimeoutMs = 300;

QByteArray byteValue(int v)
{
    return QByteArray(1, char(v));
}

} // namespace

class TestConsoleLinkLate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::MeterEmulator> m_emu;
    std::unique_ptr<TConnectLink> m_link;
    TQX7Device m_dev;
    // what reached the meter, in order, as the frames came
    QList<QByteArray> m_frames;

    KorvexIni::TCommonSettings &settings() { return ConsoleState::Settings(); }

    bool connectLink(const QString &link)
    {
        ConnectFrm::TConnectionSettings s = m_link->Settings();
        s.timeout = kTimeoutMs;
        return ctk::reopenLink(*m_link, ctk::emulatorLink(s, link, ctk::everyLinkPorts(*m_emu))) && m_link->Connected();
    }

    bool send(const QByteArray &block, bool carriedOut = false)
    {
        MeterAddress = 0x12345678u;
        if (carriedOut)
            m_link->SetOrigin(TLinkPort::NewOrigin());
        return m_dev.SendRequest(block);
    }

    int framesOf(quint8 command) const
    {
        int n = 0;
        for (const QByteArray &f : m_frames)
            n += quint8(f.at(4)) == command;
        return n;
    }

    // Every answer the meter made has gone out and the link has received it.
    bool answersOut() { return ctk::answersReceived(*m_emu, *m_link, qxt::scaled(10000)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
    }

    void init()
    {
        ConsoleState::Reset();
        QX7_Frm::Reset();
        m_link = std::make_unique<TConnectLink>();
        m_dev.SetLink(m_link.get());
        m_link->RegisterDeviceWindow(TDeviceFamily::QX7, &m_dev);
        m_emu = ctk::emulatorOnEveryLink(emu::Model::OldQX7);
        QVERIFY(m_emu);
        m_frames.clear();
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, this, [this](const QByteArray &f) { m_frames << f; });
        for (int p = 0; p < 4; ++p)
            m_emu->device().setOldParam(p, byteValue(0x11 * (p + 1)));
    }

    void cleanup()
    {
        m_link.reset();
        m_emu.reset();
        m_dev.SetLink(nullptr);
    }

    // The emulated meter that takes one request at a time: two requests sent
    // together are answered one delay and two delays after they came; without the
    // busy fault both answers wait the delay alone. Every frame is counted by its
    // command as it arrives.
    void busyMeterAnswersOneAtATime_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("busy") << true;
        QTest::newRow("not busy") << false;
    }
    void busyMeterAnswersOneAtATime()
    {
        QFETCH(bool, busy);
        constexpr int kDelay = 300;
        m_emu->faults().delayMs = kDelay;
        m_emu->faults().busy = busy;
        // the emulator runs on this thread: the socket is read as its events come
        QTcpSocket s;
        QElapsedTimer t;
        QList<qint64> at;
        QByteArray got;
        connect(&s, &QTcpSocket::readyRead, this, [&] {
            const qsizetype before = got.size();
            got += s.readAll();
            for (qsizetype n = before / 32 + 1; n <= got.size() / 32; ++n)
                at << t.elapsed();
        });
        s.connectToHost(QHostAddress::LocalHost, m_emu->tcpPort());
        QVERIFY(QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, qxt::scaled(3000)));
        t.start();
        MeterAddress = 0x12345678u;
        s.write(BuildFrame(MeterAddress, ReadParamBlock(0), false) + BuildFrame(MeterAddress, ReadParamBlock(1), false));
        QVERIFY(QTest::qWaitFor([&] { return got.size() >= 64; }, qxt::scaled(5000)));
        QCOMPARE(got.size(), qsizetype(64));
        QCOMPARE(m_emu->stats().commands.value(cmdReadParam), 2);
        QCOMPARE(quint8(got.at(5)), quint8(0x11));
        QCOMPARE(quint8(got.at(32 + 5)), quint8(0x22));
        QVERIFY2(at.at(0) >= kDelay - 10 && at.at(0) < kDelay + qxt::scaled(150), qPrintable(QString::number(at.at(0))));
        const qint64 second = busy ? 2 * kDelay : kDelay;
        QVERIFY2(at.at(1) >= second - 10 && at.at(1) < second + qxt::scaled(150), qPrintable(QString::number(at.at(1))));
    }

    // Reads, keys and a parameter write in turn, the meter answering each request at
    // a moment from 1.0x to 3x the time-out after it took it up, two attempts a
    // request: each read shows the meter's own value (the parameters' answers carry
    // no number), each key and the write reach the meter once and are answered.
    void readsKeysAndWrites_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("delayMs");
        for (double x : {1.0, 1.7, 2.2, 2.6, 3.0})
            QTest::addRow("tcp %.1fx", x) << QStringLiteral("tcp") << int(x * kTimeoutMs);
        for (const char *link : {"serial", "broker"})
            for (double x : {1.0, 2.2, 3.0})
                QTest::addRow("%s %.1fx", link, x) << QString::fromLatin1(link) << int(x * kTimeoutMs);
    }
    void readsKeysAndWrites()
    {
        QFETCH(QString, link);
        QFETCH(int, delayMs);
        settings().repeats = 2;
        QVERIFY(connectLink(link));
        m_emu->faults().delayMs = delayMs;
        m_emu->faults().busy = true;
        const auto readIs = [this](int param, int value) {
            if (!send(ReadParamBlock(quint8(param))))
                return QStringLiteral("parameter %1 not read").arg(param);
            const int got = m_link->FAnswer.size() > 5 ? quint8(m_link->FAnswer.at(5)) : -1;
            return got == value ? QString() : QStringLiteral("parameter %1 read %2, the meter holds %3").arg(param).arg(got).arg(value);
        };
        QCOMPARE(readIs(0, 0x11), QString());
        QCOMPARE(readIs(1, 0x22), QString());
        QVERIFY(send(KeyBlock(keyRight), true));
        QCOMPARE(readIs(2, 0x33), QString());
        QVERIFY(send(WriteParamBlock(3, 0x55), true));
        QCOMPARE(readIs(3, 0x55), QString());
        QVERIFY(send(KeyBlock(keyLeft), true));
        QCOMPARE(readIs(0, 0x11), QString());
        QVERIFY(answersOut());
        QCOMPARE(framesOf(cmdKey), 2);
        QCOMPARE(framesOf(cmdWriteParam), 1);
        QCOMPARE(m_emu->device().oldParam(3), byteValue(0x55));
    }

    // A lost request costs once, one wait: its repeat's answer may be the first
    // attempt's late one, and the next parameter's answer, alike, tells within the wait
    // it would teach (the time-out's: the meter answers in time), never the bound. The
    // reads after it, and reads with another meter's answer and stray bytes after every
    // answer, take their own answers about as fast as the meter gives them, and the
    // wait stays the time-out's.
    void lineFaultsTeachNoLateness()
    {
        settings().repeats = 2;
        QVERIFY(connectLink(QStringLiteral("tcp")));
        const auto reads = [this](int count, QList<qint64> &took) {
            for (int i = 0; i < count; ++i) {
                QElapsedTimer t;
                t.start();
                if (!send(ReadParamBlock(quint8(i % 4))))
                    return QStringLiteral("read %1 failed").arg(i);
                took << t.elapsed();
                if (m_link->FAnswer.mid(5, 1) != byteValue(0x11 * (i % 4 + 1)))
                    return QStringLiteral("read %1 took %2").arg(i).arg(QString::fromLatin1(m_link->FAnswer.toHex()));
            }
            return QString();
        };
        const auto slow = [](const QList<qint64> &took) {
            return int(std::count_if(took.cbegin(), took.cend(), [](qint64 ms) { return ms >= qxt::scaled(300); }));
        };
        m_emu->faults().dropCount = 1;
        QVERIFY(send(ReadParamBlock(1)));
        QCOMPARE(framesOf(cmdReadParam), 2);
        QList<qint64> took;
        QCOMPARE(reads(6, took), QString());
        const int wait = kTimeoutMs + ConnectFrm::FirstByteMargin;
        QVERIFY2(took.first() < wait + qxt::scaled(300), qPrintable(QString::number(took.first())));
        QCOMPARE(slow(took.mid(1)), 0);

        QByteArray other = *m_emu->device().handle(BuildFrame(0x12345678u, ReadParamBlock(2), false));
        other[0] = char(quint8(other[0]) + 1);
        emu::setCheckWord(other);
        m_emu->faults().trailing = other + QByteArray::fromHex("00ff5a");
        took.clear();
        QCOMPARE(reads(8, took), QString());
        QCOMPARE(slow(took), 0);
        QCOMPARE(m_link->Desk().WaitMs(wait), qint64(wait));
        QVERIFY(answersOut());
    }
};

QTEST_MAIN(TestConsoleLinkLate)
#include "test_console_link_late.moc"
