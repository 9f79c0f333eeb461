// The main window's commands the meter carries out each time they come (clock setting,
// restart, baud change) against a meter that answers them later than its time-out
// allows, at the default time-out with 2 and 3 attempts: each reaches the meter once,
// and what the window says is what became of it.
#include "ShellFixture.h" // tests/shell
#include "tests/common/TimeScale.h"
#include "tests/link/SlowMeter.h"

#include <QtTest>

using namespace shelltest;
namespace C = Connection;

class TestLateCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QX_7M::Reset(); }

    // "Синхронизировать": with 3 attempts an answer 2.8 times the time-out late is
    // waited for and the clock set once says so; with 2 it comes after the attempts,
    // the window says it failed, and the next setting (the meter in time again) goes
    // out once more and succeeds.
    void clockSetting_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<bool>("inTime");   // the answer comes within the attempts
        QTest::newRow("3 attempts") << 3 << true;
        QTest::newRow("2 attempts") << 2 << false;
    }
    void clockSetting()
    {
        QFETCH(int, attempts);
        QFETCH(bool, inTime);
        Fixture f;
        emu::Options o;
        o.clockStart = QDateTime(QDate(2019, 3, 4), QTime(5, 6, 7));
        auto e = f.emulator(Link::Tcp, o);
        f.settingsFor(Link::Tcp, e.get());
        f.set(QStringLiteral("DelAnswer"), QString::number(C::DefaultDelAnswer));
        f.set(QStringLiteral("NReq"), QString::number(attempts));
        auto w = f.window();
        QVERIFY(w->InitPort());
        QCOMPARE(C::NReq, attempts);
        linktest::SlowMeter slow(*e, {1400});

        dlg::Responder r;
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES)
            .expect(inTime ? QStringLiteral("Дата/Время изменены") : QStringLiteral("Сбой при смене Даты/Времи"));
        w->N21->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(slow.countOf(0x0D, 0x13), 1);
        QVERIFY(linktest::answeredAll(*e, qxt::scaled(10000)));
        QVERIFY(qAbs(e->device().clock().secsTo(QDateTime::currentDateTime())) <= 3);
        if (inTime)
            return;
        slow.setDelays({});
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Дата/Время изменены"));
        w->N21->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(slow.countOf(0x0D, 0x13), 2);
    }

    // "Перезагрузка" with a meter 2.8 times the time-out late, 2 and 3 attempts: it
    // reaches the meter once, and the clock setting after it takes its own answer.
    void restart_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::newRow("2 attempts") << 2;
        QTest::newRow("3 attempts") << 3;
    }
    void restart()
    {
        QFETCH(int, attempts);
        Fixture f;
        auto e = f.emulator(Link::Tcp);
        f.settingsFor(Link::Tcp, e.get());
        f.set(QStringLiteral("DelAnswer"), QString::number(C::DefaultDelAnswer));
        f.set(QStringLiteral("NReq"), QString::number(attempts));
        auto w = f.window();
        QVERIFY(w->InitPort());
        linktest::SlowMeter slow(*e, {1400});
        dlg::Responder r;
        r.expect(QStringLiteral("Выполнить перезагрузку вычислителя?"), dlg::IDYES);
        w->N10->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(slow.countOf(0x0D, 0x0D), 1);
        slow.setDelays({});
        r.expect(QStringLiteral("Синхронизировать"), dlg::IDYES).expect(QStringLiteral("Дата/Время изменены"));
        w->N21->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QVERIFY(linktest::answeredAll(*e, qxt::scaled(10000)));
        QCOMPARE(slow.countOf(0x0D, 0x0D), 1);
        QCOMPARE(slow.countOf(0x0D, 0x13), 1);
    }

    // The baud change on a serial line with a meter that answers it 2.6 times the
    // time-out late, 2 attempts: the change reaches the meter once, and the window
    // ends at the baud the meter answers at.
    void baudChange()
    {
        Fixture f;
        auto e = f.emulator(Link::Serial);
        f.settingsFor(Link::Serial, e.get());
        f.set(QStringLiteral("DelAnswer"), QString::number(C::DefaultDelAnswer));
        f.set(QStringLiteral("NReq"), QStringLiteral("2"));
        auto w = f.window();
        QVERIFY(w->InitPort());
        linktest::SlowMeter slow(*e, {1300});
        QObject::connect(e.get(), &emu::MeterEmulator::frameReceived, e.get(),
                         [&](const QByteArray &frame) {
                             if (quint8(frame[4]) != 0x0D)
                                 slow.setDelays({});   // the search after it: in time
                         });
        dlg::Responder r;
        w->Adr->setEditText(QString());
        w->Baud->setCurrentIndex(2);
        Q_EMIT w->Baud->activated(2);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(slow.countOf(0x0D, 0x11), 1);
        QVERIFY(linktest::answeredAll(*e, qxt::scaled(10000)));
        QCOMPARE(e->device().baud(), 38400);
        QCOMPARE(C::CurrentBaud, 38400);
        QCOMPARE(w->PanelText(1), QStringLiteral("Прибор настроен на скорость 38400 бод"));
    }
};

QTEST_MAIN(TestLateCommands)
#include "test_late_commands.moc"
