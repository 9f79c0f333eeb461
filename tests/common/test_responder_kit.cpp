// The responder kit: every test program fails a test whose dialogs went otherwise than
// it expected. Runs the probe program, whose functions fail on purpose, and reads what
// Qt Test says of each.
#include <QtTest>

#include <QProcess>

namespace {

// Runs a separate probe program for the functions named, gathers its output and end state in a
// Run, and checks what Qt Test printed about them. The outcomes wanted are mostly failures, so
// they have to happen in a child process: provoked here, they would fail this program instead.
// runProbe delivers the result, verdict picks one line out of its text, and the slots compare exit
// code, verdict and message.
struct Run
{
    // Stays -1 when the probe did not start or finish in time, which matches neither the 0 nor the
    // 1 the tests compare with.
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

Run runProbe(const QStringList &functions)
{
    QProcess p;
    // Verdicts and anything written to standard error end up in one text, so a single search
    // covers both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/responder_kit_probe"), functions);
    Run run;
    // False for a failed start as well as after two minutes. The defaults are returned then, and a
    // probe still running is killed when p is destroyed.
    if (!p.waitForFinished(120000))
        return run;
    run.crashed = p.exitStatus() == QProcess::CrashExit;
    run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(p.readAll());
    return run;
}

// The line Qt Test gave the function (with its data row), or empty.
QString verdict(const QString &output, const QString &function)
{
    // The parenthesis after the name keeps a function from matching a longer name that begins with
    // it. The first matching line wins.
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("ResponderProbe::") + function + QLatin1Char('(')))
            return line.trimmed();
    return QString();
}

} // namespace

class TestResponderKit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyPlaceFailsItsOwnTest_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("said");
        QTest::newRow("test function, unexpected") << "unexpectedInFunction" << "unexpected message box \"Ошибка\": unexpected box";
        QTest::newRow("test function, unmet") << "unmetInFunction" << "expected dialog not shown: \"never shown\"";
        QTest::newRow("no responder") << "noResponder" << "message dialog \"Error\": nobody answers shown with no responder";
        QTest::newRow("made in init, ended in cleanup") << "madeInInit" << "seen by init's responder";
        QTest::newRow("within init") << "dialogInInit" << "shown by init";
        QTest::newRow("within cleanup") << "dialogInCleanup" << "never shown in cleanup";
        QTest::newRow("fixture") << "inFixture" << "seen by the fixture";
        QTest::newRow("one data row") << "dataRows:shows" << "shown by one row";
    }
    void everyPlaceFailsItsOwnTest()
    {
        QFETCH(QString, function);
        QFETCH(QString, said);
        const Run run = runProbe({function});
        QVERIFY2(!run.crashed, qPrintable(run.output));
        QCOMPARE(run.exitCode, 1); // one test failed
        // A single row is asked for as function:row but printed as function(row), so
        // "dataRows:shows" is cut to "dataRows" before the search.
        const QString line = verdict(run.output, function.section(QLatin1Char(':'), 0, 0));
        QVERIFY2(line.startsWith(QStringLiteral("FAIL!")), qPrintable(run.output));
        QVERIFY2(line.contains(said), qPrintable(line));
        // Qt Test names the place the responder was made (one made by
        // std::optional::emplace is named by the library's line)
        if (function != QLatin1String("noResponder") && function != QLatin1String("madeInInit"))
            QVERIFY2(run.output.contains(QStringLiteral("responder_kit_probe.cpp")), qPrintable(run.output));
    }

    void answeredDialogsPass()
    {
        const Run run = runProbe({QStringLiteral("expectedPasses"), QStringLiteral("takenPasses"),
                                  QStringLiteral("dataRows:quiet")});
        QCOMPARE(run.exitCode, 0);
        for (const QString &f : {QStringLiteral("expectedPasses"), QStringLiteral("takenPasses"),
                                 QStringLiteral("dataRows")})
            QVERIFY2(verdict(run.output, f).startsWith(QStringLiteral("PASS")), qPrintable(run.output));
    }

    void failureAfterEveryTestStopsTheProgram()
    {
        const Run run = runProbe({QStringLiteral("outlivesEveryTest")});
        // A probe that never ran gets past this with its -1, but its output is empty and the next
        // check fails.
        QVERIFY2(run.crashed || run.exitCode != 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("left to the end")), qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("outside every test function")), qPrintable(run.output));
    }
};

QTEST_GUILESS_MAIN(TestResponderKit)
#include "test_responder_kit.moc"
