// The meter-emulator program: its options, and the program itself answering the
// service program's link over TCP and a pseudo-terminal.
#include "LinkFixture.h"

#include "emulator/EmuArchive.h"
#include "emulator/EmuCli.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace linktest;

namespace {

// Parses args as the program does; error is empty when they are accepted.
bool parse(const QStringList &args, emu::CliConfig &config, QString &error)
{
    QCommandLineParser parser;
    emu::addOptions(parser);
    // QCommandLineParser takes the first entry for the program's name and skips it, so a name is
    // put in front. parse() is used because process() would end the test program on an error.
    if (!parser.parse(QStringList{QStringLiteral("meter-emulator")} + args)) {
        error = parser.errorText();
        return false;
    }
    // Errors come from two places: an unknown option is found by the parser above, a value out of
    // range or badly written by applyOptions. Both arrive in the same string.
    return emu::applyOptions(parser, config, error);
}

// Starts the program; returns what it printed up to its model line.
QString startProgram(QProcess &p, const QStringList &args)
{
    p.start(qEnvironmentVariable("QX_EMULATOR"), args);
    if (!p.waitForStarted(3000))
        return QString();
    QString out;
    QElapsedTimer t;
    t.start();
    // Output arrives in pieces, so it is gathered until the model line is there. The wait is cut
    // into steps of 100 ms to notice within the 5 seconds that the process has ended.
    while (!out.contains(QLatin1String("model:")) && t.elapsed() < 5000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    return out;
}

} // namespace

// Tests the emulator on three levels: the options as parsed values, the MeterEmulator and Device
// classes inside this process, and the built program as a process of its own.
class TestMeterEmulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetProgram(); }

    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error"); // fragment of the error; empty: accepted
        QTest::addColumn<QString>("check"); // what an accepted line sets, "field=value"
        // The line is split at blanks, so an argument in these rows cannot contain one. Empty
        // parts are skipped, which makes an empty line mean no arguments at all, as the rows for
        // the defaults need.
        const auto row = [](const char *name, const QString &line, const QString &error, const QString &check) {
            QTest::newRow(name) << line.split(QLatin1Char(' '), Qt::SkipEmptyParts) << error << check;
        };
        row("defaults", QString(), QString(), QStringLiteral("tcp=127.0.0.1:10001"));
        // the model character is a letter, as meters report it
        row("default model character", QString(), QString(), QStringLiteral("model=B"));
        row("model character", QStringLiteral("--model-char C"), QString(), QStringLiteral("model=C"));
        row("run script", QStringLiteral("--tcp 127.0.0.1:10001 --model qx7m"), QString(),
            QStringLiteral("tcp=127.0.0.1:10001"));
        row("port only", QStringLiteral("--tcp 10005"), QString(), QStringLiteral("tcp=127.0.0.1:10005"));
        // A broker given alone also switches the default TCP listener off: the check yields a port
        // only when tcp is not set.
        row("broker only", QStringLiteral("--broker :10009"), QString(), QStringLiteral("broker=10009"));
        row("number", QStringLiteral("--number 00000042"), QString(), QStringLiteral("number=00000042"));
        row("number too long", QStringLiteral("--number 123456789"), QStringLiteral("--number"), QString());
        row("number letters", QStringLiteral("--number 12a"), QStringLiteral("--number"), QString());
        row("baud", QStringLiteral("--baud 19200"), QString(), QStringLiteral("baud=19200"));
        row("baud unknown", QStringLiteral("--baud 12345"), QStringLiteral("--baud"), QString());
        row("baud no number", QStringLiteral("--baud fast"), QStringLiteral("--baud"), QString());
        row("write protection", QStringLiteral("--write-protect"), QString(), QStringLiteral("protect=1"));
        // The status is read as hexadecimal with or without the prefix: 0xFF is 255 and fe is 254.
        // Without a count, errorCount stays at -1.
        row("status 0xFF", QStringLiteral("--error-status 0xFF"), QString(), QStringLiteral("status=255/-1"));
        row("status FE twice", QStringLiteral("--error-status fe --error-count 2"), QString(),
            QStringLiteral("status=254/2"));
        // 0x1FF is 511 and does not fit the one status byte, so it is refused and not cut down to
        // 0xFF.
        row("status too big", QStringLiteral("--error-status 0x1FF"), QStringLiteral("--error-status"), QString());
        // The value begins with a dash and must still be taken as the value of the option, not as
        // another option.
        row("dropped", QStringLiteral("--drop -1"), QString(), QStringLiteral("drop=-1"));
        row("delayed", QStringLiteral("--delay 250"), QString(), QStringLiteral("delay=250"));
        row("delayed from the third answer", QStringLiteral("--delay 250 --delay-from 3"), QString(),
            QStringLiteral("delay=250/3"));
        row("split", QStringLiteral("--split 6 --split-gap 40"), QString(), QStringLiteral("split=6/40"));
        row("corrupted", QStringLiteral("--corrupt 3"), QString(), QStringLiteral("corrupt=3"));
        // The DR-7 and the QX-7 share the model OldQX7 and differ in the type byte: 20 comes with
        // the name dr7, while --old-type sets it directly.
        row("DR-7", QStringLiteral("--model dr7"), QString(), QStringLiteral("old=20"));
        row("older type byte", QStringLiteral("--model qx7 --old-type 131"), QString(), QStringLiteral("old=131"));
        row("type byte too big", QStringLiteral("--old-type 256"), QStringLiteral("--old-type"), QString());
        row("unknown model", QStringLiteral("--model qx9"), QStringLiteral("--model"), QString());
        row("capacity", QStringLiteral("--model upd --capacity 64"), QString(), QStringLiteral("capacity=64"));
        row("capacity odd", QStringLiteral("--capacity 12"), QStringLiteral("--capacity"), QString());
        // The command line refuses type 7, although emu::Options accepts it when a test sets the
        // field itself.
        row("flash type", QStringLiteral("--flash-type 7"), QStringLiteral("--flash-type"), QString());
        // 4294967295 is the largest unsigned 32-bit number. Reading it as a signed int would fail
        // or turn it negative.
        row("controller above signed range", QStringLiteral("--nodx-id 4294967295"), QString(),
            QStringLiteral("nodx=4294967295"));
        row("bad address", QStringLiteral("--tcp host:port"), QStringLiteral("--tcp"), QString());
        row("unknown option", QStringLiteral("--frobnicate"), QStringLiteral("frobnicate"), QString());
        row("copy without number", QStringLiteral("--upd-copy 2,5"), QStringLiteral("--upd-copy"), QString());
        // Sector numbers start at 0, so 64 lies past the end of a device with 64 sectors.
        row("copy sector 64", QStringLiteral("--upd-copy 64:12345678"), QStringLiteral("--upd-copy"), QString());
        // The head of a copy lists its sectors in eight bytes, as updOptions checks, so a ninth
        // has no place.
        row("copy of nine sectors", QStringLiteral("--upd-copy 0,1,2,3,4,5,6,7,8:1"), QStringLiteral("--upd-copy"),
            QString());
        row("state without byte", QStringLiteral("--upd-state 3"), QStringLiteral("--upd-state"), QString());
        row("flash fault no number", QStringLiteral("--flash-fault x"), QStringLiteral("--flash-fault"), QString());
        // The value holds three pairs, each "at/every": answers copied, requests lost, strays.
        // Zeros in the other pairs show that an option does not change its neighbours.
        row("answers copied", QStringLiteral("--copy-at 5 --copy-every 7"), QString(), QStringLiteral("line=5/7 0/0 0/0"));
        row("request lost", QStringLiteral("--lose-at 3"), QString(), QStringLiteral("line=0/0 3/0 0/0"));
        row("another meter's answers", QStringLiteral("--stray-at 2 --stray-every 10"), QString(),
            QStringLiteral("line=0/0 0/0 2/10"));
        row("noise", QStringLiteral("--stray-at 1 --stray-bytes 00FF55"), QString(),
            QStringLiteral("line=0/0 0/0 1/0 00ff55"));
        row("noise no hex", QStringLiteral("--stray-at 1 --stray-bytes 0g"), QStringLiteral("--stray-bytes"), QString());
        row("copy count negative", QStringLiteral("--copy-at -1"), QStringLiteral("--copy-at"), QString());
    }

    // What the line does besides the meter, counted over the meter's requests and
    // answers: a copy of an answer once the next request came, a request lost on the
    // way, another meter's answer or noise ahead of an answer.
    void lineFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QList<int>>("totals");   // bytes received after each of three requests
        // The fault strikes at the second exchange. The copy of the second answer is held back
        // until the third request, so the total grows by 16 and then by 32.
        QTest::newRow("copy") << "copy" << QList<int>{16, 32, 64};
        // The second request gets no answer and the total stays at 16. The third is answered as
        // usual.
        QTest::newRow("lose") << "lose" << QList<int>{16, 16, 32};
        // The other meter's 16 bytes come ahead of the second answer, which adds 32 at once: 16 +
        // 32 = 48.
        QTest::newRow("another meter") << "foreign" << QList<int>{16, 48, 64};
        // Three bytes of noise precede the second answer: 16 + 3 + 16 = 35, then 35 + 16 = 51.
        QTest::newRow("noise") << "noise" << QList<int>{16, 35, 51};
    }
    void lineFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QList<int>, totals);
        emu::MeterEmulator e;
        QVERIFY(e.listenTcp());
        // The "every" fields are left alone, so the fault happens once, at the second request or
        // answer. The counters of 1 checked at the end depend on that.
        emu::Faults &f = e.faults();
        (fault == QLatin1String("copy") ? f.copyAt : fault == QLatin1String("lose") ? f.loseAt : f.strayAt) = 2;
        // Noise and the other meter's answer share strayAt. Setting strayBytes replaces the
        // made-up answer with these bytes.
        if (fault == QLatin1String("noise"))
            f.strayBytes = QByteArray::fromHex("00ff55");
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, e.tcpPort());
        // The emulator lives in this same thread, yet the blocking wait is enough here: the system
        // completes the connection on a listening port before the emulator has accepted it.
        QVERIFY(s.waitForConnected(qxt::scaled(3000)));
        // clock readings: 16 bytes each way
        QByteArray request(16, '\0');
        std::memcpy(request.data(), e.device().address().data(), 4);
        request[4] = char(0x0D);
        request[5] = char(0x03);
        // The check word covers the bytes before it, so it is set last. A change to the request
        // after this would make it wrong.
        emu::setCheckWord(request);
        QByteArray got;
        for (int total : totals) {
            // Lost requests count as well as received ones, so the sum grows by one whatever the
            // fault does. It is taken before the write to be sure the wait below sees this request
            // and not an earlier one.
            const int framesBefore = e.stats().framesReceived + e.stats().requestsLost;
            s.write(request);
            // This wait is needed for the lost request: its expected total is 16 again, which is
            // already true, and the byte count alone would let the next request follow before this
            // one was handled. qWaitFor runs the event loop, which the emulator needs in order to
            // answer.
            QVERIFY(QTest::qWaitFor([&] { return e.stats().framesReceived + e.stats().requestsLost > framesBefore; },
                                    qxt::scaled(3000)));
            QVERIFY(QTest::qWaitFor([&] {
                got += s.readAll();
                return got.size() >= total;
            }, qxt::scaled(3000)));
            // The wait ends at total bytes or more, so the exact comparison is what catches
            // surplus bytes.
            QCOMPARE(got.size(), total);
        }
        if (fault == QLatin1String("copy")) {
            QCOMPARE(got.mid(32, 16), got.mid(16, 16));   // the second answer again, ahead of the third
            QCOMPARE(e.stats().copiesWritten, 1);
        } else if (fault == QLatin1String("lose")) {
            // Two received and one lost make up the three requests sent: a lost request is not
            // counted as received.
            QCOMPARE(e.stats().requestsLost, 1);
            QCOMPARE(e.stats().framesReceived, 2);
        } else if (fault == QLatin1String("noise")) {
            QCOMPARE(got.mid(16, 3), QByteArray::fromHex("00ff55"));
            QCOMPARE(e.stats().straysWritten, 1);
        } else {
            // the same answer from the meter one address on, its check word right
            const QByteArray foreign = got.mid(16, 16);
            // The foreign answer is at 16 to 31 and the meter's own at 32 to 47. The outer cast
            // keeps the sum in a byte, so an address byte of 255 is expected to become 0.
            QCOMPARE(quint8(foreign[0]), quint8(quint8(got[32]) + 1));
            // Bytes 1 to 13 are equal in both. The last two hold the check word, which differs
            // with the address and is checked on its own below.
            QCOMPARE(foreign.mid(1, 13), got.mid(33, 13));
            QVERIFY(emu::checkWordOk(foreign));
        }
    }

    // The data-transfer device's copies, heads and state bytes from the command line,
    // and the QX-7M's flash fault.
    void updOptions()
    {
        emu::CliConfig c;
        QString err;
        // An option may be given twice, as --upd-copy is, or carry a list, as --upd-state does.
        // The parts of a copy are its sectors, its number and further fields, of which the second
        // copy gives one more than the first.
        QVERIFY2(parse(QStringLiteral("--model upd --capacity 8 --upd-copy 2,5,6:12345678:3 --upd-copy 1:00000042:3:2 "
                                      "--upd-damaged-head 4 --upd-state 7:0x7f,3:0xfe --hourly 520")
                           .split(QLatin1Char(' ')),
                       c, err),
                 qPrintable(err));
        emu::Device d(c.options);
        // One state byte per sector, from byte 4 on. Sector 0 is untouched and stays ff, sectors
        // 1, 2, 5 and 6 belong to the copies, 4 has the damaged head, and 3 and 7 take the bytes
        // fe and 7f given for them.
        QCOMPARE(d.updMemory().mid(4, 8).toHex(), QByteArray("ff0101fe0101017f"));
        const QByteArray head = d.updPage(5, 0);
        // After four bytes a5 comes the number with its lowest digits first: 12345678 is stored as
        // 78 56 34 12. Bytes 9 to 11 are taken from the head itself, so they are left out of the
        // comparison.
        QCOMPARE(head.left(12).toHex(), QByteArray("a5a5a5a5785634125a") + head.mid(9, 3).toHex());
        // Byte 12 is 7 when the copy is given without a fourth part. The second copy ends in ":2"
        // and has 2 there.
        QCOMPARE(quint8(head[12]), quint8(7));
        // The list of the copy's sectors, with unused places at ff. It is read here from sector 5,
        // the second of the three, so the head is not limited to the first sector.
        QCOMPARE(head.mid(192, 8).toHex(), QByteArray("020506ffffffffff"));
        QCOMPARE(quint8(d.updPage(1, 0)[12]), quint8(2));
        // A damaged head is one without the opening four bytes a5, although its state byte is the
        // same as that of a good copy.
        QVERIFY(d.updPage(4, 0).left(4) != QByteArray(4, char(0xA5)));
        // 520 hourly records and the rest run into the third sector
        QVERIFY(d.updPage(6, 1) != QByteArray(528, char(0xFF)));
        // Page 255 of the same sector is still erased, so the records end within the third sector.
        QCOMPARE(d.updPage(6, 255), QByteArray(528, char(0xFF)));
        // The start layout is a static setting of ArchiveStore, so it outlives c and d. It is put
        // back here so that a later test does not build its archive with 520 hourly records.
        emu::ArchiveStore::setStartLayout({});

        QVERIFY(parse({QStringLiteral("--flash-fault"), QStringLiteral("17")}, c, err));
        QCOMPARE(c.options.flashFaultPage, 17);
    }
    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QFETCH(QString, check);
        emu::CliConfig c;
        QString err;
        const bool ok = parse(args, c, err);
        QCOMPARE(ok, error.isEmpty());
        if (!ok) {
            // The error must name the option at fault, which is why the rows give the option's
            // name as the fragment.
            QVERIFY2(err.contains(error), qPrintable(err));
            return;
        }
        const emu::Faults &f = c.faults;
        // The part before the first "=" chooses what is read from the configuration, the rest is
        // the expected text. A field with no branch below leaves got empty and the row fails, so a
        // new field needs a branch.
        const QString field = check.section(QLatin1Char('='), 0, 0);
        const QString value = check.section(QLatin1Char('='), 1);
        QString got;
        if (field == QLatin1String("tcp"))
            got = c.tcp ? QStringLiteral("%1:%2").arg(c.tcpAddress.toString()).arg(c.tcpPort) : QString();
        else if (field == QLatin1String("broker"))
            got = c.broker && !c.tcp ? QString::number(c.brokerPort) : QString();
        else if (field == QLatin1String("number"))
            got = c.options.number;
        else if (field == QLatin1String("baud"))
            got = QString::number(c.options.baud);
        else if (field == QLatin1String("protect"))
            got = QString::number(int(c.options.writeProtect));
        else if (field == QLatin1String("status"))
            got = QStringLiteral("%1/%2").arg(f.errorStatus).arg(f.errorCount);
        else if (field == QLatin1String("drop"))
            got = QString::number(f.dropCount);
        else if (field == QLatin1String("delay"))
            got = f.delayFrom > 0 ? QStringLiteral("%1/%2").arg(f.delayMs).arg(f.delayFrom) : QString::number(f.delayMs);
        else if (field == QLatin1String("split"))
            got = QStringLiteral("%1/%2").arg(f.splitAt).arg(f.splitGapMs);
        else if (field == QLatin1String("corrupt"))
            got = QString::number(f.corruptCount);
        else if (field == QLatin1String("old"))
            got = c.options.model == emu::Model::OldQX7 ? QString::number(c.options.oldType) : QString();
        else if (field == QLatin1String("capacity"))
            got = QString::number(c.options.updCapacity);
        else if (field == QLatin1String("model"))
            got = QString(QLatin1Char(c.options.modelChar));
        else if (field == QLatin1String("nodx"))
            got = QString::number(c.options.nodxId);
        else if (field == QLatin1String("line"))
            got = QStringLiteral("%1/%2 %3/%4 %5/%6")
                      .arg(f.copyAt).arg(f.copyEvery).arg(f.loseAt).arg(f.loseEvery).arg(f.strayAt).arg(f.strayEvery)
                  + (f.strayBytes.isEmpty() ? QString() : QStringLiteral(" ") + QString::fromLatin1(f.strayBytes.toHex()));
        // A branch that depends on a switch, such as tcp or old, gives an empty text when the
        // switch is off. The value then differs from the expected one even if the number itself is
        // right.
        QCOMPARE(got, value);
    }

    void programAnswers_data()
    {
        QTest::addColumn<LinkKind>("kind");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status"); // status of the answer left in RxBuf
        // Port 0 lets the system choose a free port, so runs side by side do not collide. The port
        // in use is then read from the program's output.
        QTest::newRow("tcp") << Tcp
                             << QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"),
                                            QStringLiteral("--model"), QStringLiteral("qx7m"),
                                            QStringLiteral("--number"), QStringLiteral("00000042")}
                             << 0;
        // The number is given as 42 here and as 00000042 above, and both rows expect the same four
        // bytes in the answer: a short number is filled up with zeros in front.
        QTest::newRow("tcp status 0xFF") << Tcp
                                         << QStringList{QStringLiteral("--tcp"), QStringLiteral("0"),
                                                        QStringLiteral("--number"), QStringLiteral("42"),
                                                        QStringLiteral("--error-status"), QStringLiteral("0xFF")}
                                         << 0xFF;
        QTest::newRow("pty") << Serial
                             << QStringList{QStringLiteral("--pty"), QStringLiteral("--number"), QStringLiteral("42")}
                             << 0;
    }
    void programAnswers()
    {
        QFETCH(LinkKind, kind);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        // Without a path to the program the row is skipped and not failed, since the other tests
        // here do not need it.
        if (qEnvironmentVariable("QX_EMULATOR").isEmpty())
            QSKIP("QX_EMULATOR names no program");
        QProcess p;
        const QString out = startProgram(p, args);
        // Holds the ports file of the serial row and deletes it at the end of the function, so it
        // has to outlive the opening of the port.
        QTemporaryDir dir;
        Connection::LinkMode = kind;
        if (kind == Tcp) {
            // The pattern wants the loopback address even where the row gives a port alone, so it
            // also checks the default address.
            const auto m = QRegularExpression(QStringLiteral("tcp: 127\\.0\\.0\\.1:(\\d+)")).match(out);
            QVERIFY2(m.hasMatch(), qPrintable(out));
            QVERIFY(Connection::ConnectTCP(QStringLiteral("127.0.0.1"), m.captured(1)));
        } else {
            const auto m = QRegularExpression(QStringLiteral("pty: (\\S+)")).match(out);
            QVERIFY2(m.hasMatch(), qPrintable(out));
            // The program chooses the pseudo-terminal's name, so the file that ties COM7 to it can
            // be written only now, and it must be in place before OpenPort.
            Connection::SetSettingsFile(writePortsIni(dir, m.captured(1)));
            QVERIFY(Connection::OpenPort(QStringLiteral("COM7"), 9600, 0));
        }
        Connection::DelAnswer = 1000;
        clearTxFrame();
        // With status 0xFF the answer does arrive but FindDevice must report failure. The checks
        // of the received bytes below tell this apart from no answer at all.
        QCOMPARE(Prot_::FindDevice(Prot_::TypeQX7M), status == 0);
        QCOMPARE(Connection::RxBuf[14], quint8(status));
        QCOMPARE(Connection::RecvCount, 16);
        // The number is sent with its lowest two digits first, so 00000042 arrives as 42 00 00 00.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Connection::RxBuf + 10), 4), QByteArray::fromHex("42000000"));
        if (status == 0)
            QCOMPARE(char(Connection::RxBuf[10 + 11]), 'B'); // the model a user reads
        resetProgram();
        Connection::SetSettingsFile(QString());
        // The program serves until it is ended from outside. The wait afterwards lets QProcess see
        // the end, since destroying it while the process runs gives a warning and blocks.
        p.kill();
        p.waitForFinished(3000);
    }
};

// As the class is declared in this source file, its moc output has to be included after it.
QTEST_MAIN(TestMeterEmulator)
#include "test_meter_emulator.moc"
