// The time limits on the test's side as a test program keeps them (TestLimit.cpp,
// TimeScale.h), run in a child of this test with a limit and a machine's slowness of
// its own: the program's limit ends a program that runs past it, times the slowness;
// the limits inside a test grow by the slowness.
#include "tests/common/TimeScale.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// The child: sleeps the seconds of its argument, or prints qxt::scaled(100).
constexpr char ChildSwitch[] = "--limit-child";

int child(const char *what)
{
    if (std::strcmp(what, "scaled") == 0) {
        std::printf("%d\n", qxt::scaled(100));
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(what)));
    return 0;
}

struct Run
{
    bool crashed = false;
    int code = 0;
    QString out, err;
};

// The child with QX_TEST_TIMEOUT seconds and the slowness measured at its start.
Run runChild(const QString &what, int limitS, const QString &slowness)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_TEST_TIMEOUT"), QString::number(limitS));
    env.insert(QStringLiteral("QX_TEST_MACHINE_SLOWNESS"), slowness);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildSwitch), what});
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.crashed = true;
        r.err = QStringLiteral("the child did not end");
        return r;
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

} // namespace

class TestTestLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A program that runs past its limit times the largest slowness a limit takes
    // is ended with the message; one within its limit times the slowness measured at
    // its start ends as it would.
    void programLimit_data()
    {
        QTest::addColumn<int>("runsMs");
        QTest::addColumn<int>("limitS");
        QTest::addColumn<QString>("slowness");
        QTest::addColumn<bool>("ended");
        QTest::newRow("within the limit") << 300 << 1 << "1" << false;
        QTest::newRow("past the limit at any slowness") << 10000 << 1 << "1" << true;
        QTest::newRow("past the limit, within it on a busy machine") << 2500 << 1 << "4" << false;
    }
    void programLimit()
    {
        QFETCH(int, runsMs);
        QFETCH(int, limitS);
        QFETCH(QString, slowness);
        QFETCH(bool, ended);
        const Run r = runChild(QString::number(runsMs), limitS, slowness);
        QCOMPARE(r.crashed, ended);
        QCOMPARE(r.err.contains(QStringLiteral("Time limit passed")), ended);
        if (!ended)
            QCOMPARE(r.code, 0);
    }

    // A limit inside a test grows by the build's factor and the machine's slowness.
    void limitsInside()
    {
        const Run r = runChild(QStringLiteral("scaled"), 60, QStringLiteral("2.5"));
        QVERIFY2(!r.crashed && r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString::number(250 * qxt::buildScale()));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], ChildSwitch) == 0)
        return child(argv[2]);
    QCoreApplication app(argc, argv);
    TestTestLimit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_test_limit.moc"
