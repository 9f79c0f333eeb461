// Other makers' panel against meters that answer every request from 1.0x to 3x the
// item's time-out (300 ms) after they took it up, one request at a time, two
// attempts a request, over loopback TCP: the VIST's screens and keys, the VKT-7's
// service data and clock, the TSRV's identification and value pages. Every display
// and label shown is the meter's own answer to its own request (watched all along),
// every key reaches the meter once. Driven by clicks and keys on the panel.
#include <QtTest>

#include "console/forms/AnotherFrm.h"
#include "console/forms/ConnectFrm.h"
#include "console/link/KorvexIni.h"
#include "emulator/ForeignLink.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/SessionRig.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

constexpr int kTimeoutMs = 300;

} // namespace

class TestConsoleAnotherLateMeter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::ForeignEmulator> m_emu;
    QStringList m_shown;   // every display the panel showed, in turn
    QTimer m_watch;

    QString display() const { return Another_Form->memDisplay->toPlainText(); }
    QList<QByteArray> requests() const { return m_emu->stats().requests; }

    // The meter answering answerMs after it took a request up, one at a time, and the
    // panel's session with it; what the display shows is watched from the start.
    void start(emu::ForeignKind kind, int model, quint32 address, qint32 netAddr, int answerMs)
    {
        emu::ForeignOptions o;
        o.kind = kind;
        o.address = address;
        o.clockStart = QDateTime(QDate(2024, 3, 15), QTime(9, 23, 45));
        m_emu = std::make_unique<emu::ForeignEmulator>(o);
        QVERIFY(m_emu->listenTcp());
        m_emu->faults().delayMs = answerMs;
        m_emu->faults().busy = true;
        ctk::extendedConsole(model, netAddr, kTimeoutMs, m_emu->tcpPort());
        m_shown.clear();
        m_watch.start();
        ctk::connectAndStart(model);
    }

    bool showing(const QString &text, int withinMs = qxt::scaled(30000))
    {
        return ctk::waitUntil([&] { return display() == text; }, withinMs);
    }

    // Every display shown is one of texts, or matches one of them as a pattern; the
    // empty one the window has before its session is known too.
    QString unexpected(QStringList texts) const
    {
        texts << QString();
        QStringList odd;
        for (const QString &s : m_shown) {
            bool known = false;
            for (const QString &t : texts)
                known = known || s == t
                        || QRegularExpression(QRegularExpression::anchoredPattern(t),
                                              QRegularExpression::DotMatchesEverythingOption)
                               .match(s)
                               .hasMatch();
            if (!known)
                odd << s;
        }
        return odd.join(QStringLiteral(" | "));
    }

    static void moments() { ctk::lateAnswerMoments(kTimeoutMs); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        ctk::useSettingsIn(m_dir);
        m_watch.setInterval(5);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (Another_Form && (m_shown.isEmpty() || m_shown.last() != display()))
                m_shown << display();
        });
    }
    void cleanup()
    {
        m_watch.stop();
        if (StartForm)
            Korvex::FreeForms();
        m_emu.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // VIST: the called session's screen, → and ← clicked: each key once, the screens
    // in turn, nothing else shown.
    void vistScreensAndKeys_data() { moments(); }
    void vistScreensAndKeys()
    {
        QFETCH(int, answerMs);
        start(emu::ForeignKind::Vist, 10, 17, 17, answerMs);
        if (QTest::currentTestFailed())
            return;
        const QString screen1 = QStringLiteral("ВИСТ-Т  N017\nQ = 1234.567 Гкал\n< 1 >");
        const QString screen2 = QStringLiteral("ТЕМПЕРАТУРЫ\nt1= 70.50 t2= 45.25\n< 2 >");
        QVERIFY2(showing(screen1), qPrintable(display()));
        QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);
        QVERIFY2(showing(screen2), qPrintable(display()));
        QTest::mouseClick(Another_Form->LeftBtn, Qt::LeftButton);
        QVERIFY2(showing(screen1), qPrintable(display()));
        QCOMPARE(m_emu->meter().vistKeys(), (QList<int>{77, 75}));
        QCOMPARE(requests().count("/DU K 77\r"), 1);
        QCOMPARE(requests().count("/DU K 75\r"), 1);
        QCOMPARE(unexpected({QStringLiteral("ПОДКЛЮЧЕНИЕ...."), screen1, screen2}), QString());
    }

    // VKT-7: the session's opening, its service data on the labels and the display,
    // then its clock; a key asks for the service data again.
    void vkt7ServiceAndClock_data() { moments(); }
    void vkt7ServiceAndClock()
    {
        QFETCH(int, answerMs);
        start(emu::ForeignKind::Vkt7, 11, 23, 123, answerMs);
        if (QTest::currentTestFailed())
            return;
        const QString clock = QStringLiteral("Хронометраж:\nДата  15/3/2024\nВремя 9:XX:XX");
        QVERIFY2(showing(clock), qPrintable(display()));
        QCOMPARE(Another_Form->VerST->text(), QStringLiteral("номер версии ПО:2.3"));
        QCOMPARE(Another_Form->NumST->text(), QStringLiteral("ID аб.:00123456"));
        const qsizetype before = m_shown.size();
        QTest::keyRelease(Another_Form, Qt::Key_Up);   // any key: the service data again
        QVERIFY(ctk::waitUntil([&] { return m_shown.size() > before + 1 && display() == clock; }, qxt::scaled(30000)));
        const QString service = QStringLiteral("номер версии ПО:2.3\nID аб.:00123456\n отчет \\d+ числа\nмодель исполнения: \\d+");
        QCOMPARE(unexpected({QStringLiteral("ПОДКЛЮЧЕНИЕ...."), QStringLiteral("Прибор ВКТ7\nСвязь установлена."), service,
                             clock}),
                 QString());
        QVERIFY(m_shown.mid(before).join(QLatin1Char('|')).contains(QStringLiteral("ID аб.:00123456")));
    }

    // TSRV-031: identification, the clock page, then the value pages by the keys,
    // each with the meter's own values.
    void tsrvPages_data() { moments(); }
    void tsrvPages()
    {
        QFETCH(int, answerMs);
        start(emu::ForeignKind::Tsrv, 35, 0x21, 0x121, answerMs);
        if (QTest::currentTestFailed())
            return;
        m_emu->meter().tsrvValues().t1 = 61.25f;
        m_emu->meter().tsrvValues().t2 = 43.5f;
        QVERIFY(ctk::waitUntil([&] { return display().startsWith(QStringLiteral("Хронометраж:")); }, qxt::scaled(30000)));
        QCOMPARE(Another_Form->NumST->text(), QStringLiteral("Производитель Теплоприбор"));
        QCOMPARE(Another_Form->VerST->text(), QStringLiteral("Версия ПО 1.07"));
        QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);   // next page
        const QString temperatures = QStringLiteral("Температуры:\nt1=61.2500°С\nt2=43.5000°С");
        QVERIFY2(showing(temperatures), qPrintable(display()));
        QTest::mouseClick(Another_Form->RightBtn, Qt::LeftButton);
        const QString powers = QStringLiteral("Мощности:\nw =%1 Гкал/ч\nw2=%2 Гкал/ч")
                                   .arg(double(1.25f / 4.1868f), 0, 'f', 4)
                                   .arg(double(0.75f / 4.1868f), 0, 'f', 4);
        QVERIFY2(showing(powers), qPrintable(display()));
        QCOMPARE(unexpected({QStringLiteral("ПОДКЛЮЧЕНИЕ...."), QStringLiteral("Общая информация:\nПроизводитель Теплоприбор.*"),
                             QStringLiteral("Хронометраж:\nДата: .*\nВремя: .*"), temperatures, powers}),
                 QString());
    }
};

QTEST_MAIN(TestConsoleAnotherLateMeter)
#include "test_console_another_late_meter.moc"
