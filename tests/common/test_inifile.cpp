// The settings file: lines as a hand-edited file has them, rewrites that keep the
// lines they do not touch, code page 1251 and UTF-8, typed reads and defaults, failed
// and cut writes named by their cause, lists and deletions, batched writes, a file
// shared with another writer, and texts that would break the file.
#include <QtTest>

#include "common/CodePages.h"
#include "common/IniFile.h"
#include "FileSizeLimit.h"
#include "common/SysUtils.h"

namespace {

// Opens the file without text mode, so the CR LF pairs reach the comparisons as stored. A file
// that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// QVERIFY returns from the function it stands in, so a failed open leaves only this helper: the
// failure is recorded and the calling test goes on. The QFile closes on return, so the bytes are
// in the file before a test makes its TIniFile.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A hand-edited settings file: lines before any section, comments, blanks,
// duplicates, blanks in keys, '=' in values, a quoted value, a line that is no entry.
const QByteArray kFixture =
    "; settings of the service program\r\n"
    "Orphan=1\r\n"
    "\r\n"
    "[Main]\r\n"
    "Port=COM1\r\n"
    "  Com Port  =  COM 2  \r\n"
    "Port=COM9\r\n"
    "Cmd=a=b\r\n"
    "; a comment inside\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Empty=\r\n"
    "just a line\r\n"
    "\r\n"
    "[TCP]\r\n"
    "Host=127.0.0.1\r\n"
    "[main]\r\n"
    "Late=1\r\n";

} // namespace

// The test functions share one temporary folder, so each works on its own file name. A test that
// counts on a file being absent at first either removes it or names a path nothing creates.
// Data-driven tests write their file anew for each row.
class TestIniFile : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Only joins the names; neither the file nor a subfolder in the name is created. The tests of
    // missing folders rest on that.
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The decimal separator is
    // state of the whole program, and the float tests expect a point in the written text, as in
    // K=0.125.
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }

    // "<def>" is the default handed to ReadString and occurs nowhere in the fixture, so a row
    // expecting it proves that the key was not found. The "plain" row also settles duplicates:
    // Port stands twice in [Main], and the first, COM1, wins over COM9.
    void readsProfileLines_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Main" << "Port" << "COM1";
        QTest::newRow("case-insensitive") << "MAIN" << "port" << "COM1";
        QTest::newRow("blanks in key and around value") << "main" << "com port" << "COM 2";
        QTest::newRow("argument blanks ignored") << " Main " << " Com Port " << "COM 2";
        QTest::newRow("'=' inside value") << "Main" << "Cmd" << "a=b";
        QTest::newRow("matching quotes dropped") << "Main" << "Quoted" << "  spaced  ";
        // A key with nothing after '=' gives the empty text, not the default: present but empty
        // differs from missing.
        QTest::newRow("empty value is a value") << "Main" << "Empty" << "";
        QTest::newRow("line without '=' is no key") << "Main" << "just a line" << "<def>";
        QTest::newRow("comment is no key") << "Main" << "; a comment inside" << "<def>";
        QTest::newRow("line before sections unreachable") << "" << "Orphan" << "<def>";
        // Late stands under the second header, [main]. Names compare without case, so the search
        // ends in the first [Main] and never gets to it.
        QTest::newRow("second section of same name unreachable") << "Main" << "Late" << "<def>";
        QTest::newRow("other section") << "tcp" << "HOST" << "127.0.0.1";
        QTest::newRow("missing section") << "Nope" << "Port" << "<def>";
        // Port exists in [Main] but not in [TCP]; a search must stop at the end of its section and
        // not run on into another.
        QTest::newRow("missing key") << "TCP" << "Port" << "<def>";
    }
    void readsProfileLines()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const QString p = path(QStringLiteral("fixture.ini"));
        writeAll(p, kFixture);
        const TIniFile ini(p);
        QCOMPARE(ini.ReadString(section, key, QStringLiteral("<def>")), expected);
    }

    // Rewriting keeps every line it does not touch, in place, and the first duplicate changes.
    void writeKeepsUnknownLines()
    {
        const QString p = path(QStringLiteral("rewrite.ini"));
        writeAll(p, kFixture);
        TIniFile ini(p);
        // The asked names differ in case from the stored ones. The line keeps its own spelling,
        // Port, and only its value changes; the later Port=COM9 stays.
        QVERIFY(ini.WriteString(QStringLiteral("MAIN"), QStringLiteral("port"), QStringLiteral("COM3")));
        QVERIFY(ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Baud"), 19200));
        QVERIFY(ini.WriteString(QStringLiteral("Новая"), QStringLiteral("Ключ"), QStringLiteral("Значение")));
        QByteArray expected = kFixture;
        expected.replace("Port=COM1\r\n", "Port=COM3\r\n");
        // A new key goes after the last line of the first [Main] that is not blank, so the blank
        // line before [TCP] still parts the sections. It does not go to the second [main], where
        // reads would not find it.
        expected.replace("just a line\r\n", "just a line\r\nBaud=19200\r\n");
        // A section not there yet is added at the end of the file. The fixture is plain ASCII, the
        // same bytes in 1251, so only the added part needs converting.
        expected += common::toCp1251(QStringLiteral("[Новая]\r\nКлюч=Значение\r\n"));
        QCOMPARE(readAll(p), expected);
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Port"), QString()), QStringLiteral("COM3"));
    }

    void roundTripCyrillicIn1251()
    {
        const QString p = path(QStringLiteral("cyr.ini"));
        QFile::remove(p);
        {
            // The block ends this object before the file is read back, so the later reads by a new
            // TIniFile can only come from the disk.
            TIniFile ini(p);
            QVERIFY(ini.WriteString(QStringLiteral("Прибор"), QStringLiteral("Имя"), QStringLiteral("Ёлка №5 — тест")));
            QVERIFY(ini.WriteBool(QStringLiteral("Прибор"), QStringLiteral("Флаг"), true));
            QVERIFY(ini.WriteFloat(QStringLiteral("Прибор"), QStringLiteral("K"), 0.125));
        }
        const QByteArray bytes = readAll(p);
        QCOMPARE(bytes, common::toCp1251(QStringLiteral("[Прибор]\r\nИмя=Ёлка №5 — тест\r\nФлаг=1\r\nK=0.125\r\n")));
        // The stored Cyrillic bytes must not pass for UTF-8, or the two encodings could not be
        // told apart by content.
        QVERIFY(!common::looksLikeUtf8(bytes));
        const TIniFile ini(p);
        // Section and key are asked for in lower case here and in capitals on the next read:
        // ignoring case has to work for Cyrillic letters as well as for ASCII ones.
        QCOMPARE(ini.ReadString(QStringLiteral("прибор"), QStringLiteral("имя"), QString()), QStringLiteral("Ёлка №5 — тест"));
        QCOMPARE(ini.ReadBool(QStringLiteral("ПРИБОР"), QStringLiteral("ФЛАГ"), false), true);
        QCOMPARE(ini.ReadFloat(QStringLiteral("Прибор"), QStringLiteral("K"), 0), 0.125);
    }

    void utf8InputAccepted()
    {
        const QString p = path(QStringLiteral("utf8.ini"));
        writeAll(p, QStringLiteral("[Связь]\nПорт=COM2\nИмя=Котельная\n").toUtf8());
        TIniFile ini(p);
        QCOMPARE(ini.ReadString(QStringLiteral("СВЯЗЬ"), QStringLiteral("имя"), QString()), QStringLiteral("Котельная"));
        // Rewritten in the program's own form.
        QVERIFY(ini.WriteString(QStringLiteral("Связь"), QStringLiteral("Порт"), QStringLiteral("COM4")));
        // Both the encoding and the line ends change: the UTF-8 input had bare LF, and the
        // rewritten file has CR LF on the untouched lines too.
        QCOMPARE(readAll(p), common::toCp1251(QStringLiteral("[Связь]\r\nПорт=COM4\r\nИмя=Котельная\r\n")));
    }

    // Characters code page 1251 has no form for keep the file in UTF-8; once every
    // character fits again it is 1251 as before.
    void charactersOutside1251Kept()
    {
        const QString p = path(QStringLiteral("utf8-keep.ini"));
        writeAll(p, QStringLiteral("[Связь]\nDir=/home/jürgen/daten\nИмя=Котельная\n").toUtf8());
        {
            TIniFile ini(p);
            QVERIFY(ini.WriteString(QStringLiteral("Связь"), QStringLiteral("Порт"), QStringLiteral("COM4")));
        }
        // One letter, the ü in Dir, keeps the whole file in UTF-8, Cyrillic lines included; the
        // encoding is never mixed within a file. The line ends still become CR LF.
        QCOMPARE(readAll(p), QStringLiteral("[Связь]\r\nDir=/home/jürgen/daten\r\nИмя=Котельная\r\nПорт=COM4\r\n").toUtf8());
        {
            const TIniFile ini(p);
            QCOMPARE(ini.ReadString(QStringLiteral("Связь"), QStringLiteral("Dir"), QString()), QStringLiteral("/home/jürgen/daten"));
            QCOMPARE(ini.ReadString(QStringLiteral("Связь"), QStringLiteral("Имя"), QString()), QStringLiteral("Котельная"));
        }
        // A 1251 file that gets such a value typed in.
        const QString q = path(QStringLiteral("cp1251-keep.ini"));
        writeAll(q, common::toCp1251(QStringLiteral("[Связь]\r\nИмя=Котельная\r\n")));
        {
            TIniFile ini(q);
            QVERIFY(ini.WriteString(QStringLiteral("Связь"), QStringLiteral("Note"), QStringLiteral("Zoë ✓")));
            // A temporary second object reads the file while ini is still alive, so the check sees
            // what was stored and not what ini holds in memory.
            QCOMPARE(TIniFile(q).ReadString(QStringLiteral("Связь"), QStringLiteral("Note"), QString()), QStringLiteral("Zoë ✓"));
            QCOMPARE(TIniFile(q).ReadString(QStringLiteral("Связь"), QStringLiteral("Имя"), QString()), QStringLiteral("Котельная"));
            // Note held the only characters outside 1251. With it gone, the file must return to
            // the very bytes it began with.
            QVERIFY(ini.DeleteKey(QStringLiteral("Связь"), QStringLiteral("Note")));
        }
        QCOMPARE(readAll(q), common::toCp1251(QStringLiteral("[Связь]\r\nИмя=Котельная\r\n")));
    }

    // A write cut short (as by a full disk) names its cause, not "Неизвестная ошибка", and
    // leaves the older file as it was.
    void cutWriteNamesItsCause()
    {
        const QString p = path(QStringLiteral("cut.ini"));
        writeAll(p, "[S]\r\nK=old\r\n");
        TIniFile ini(p);
        bool written = true;
        {
            // The new text has over 20000 characters against a limit of 4000, so the write cannot
            // complete. The limit object lives only in this block, and the checks that follow run
            // after it is gone.
            FileSizeLimit limit(4000);
            QVERIFY(limit.ok());
            written = ini.WriteString(QStringLiteral("S"), QStringLiteral("Big"), QString(20000, QLatin1Char('x')));
        }
        QVERIFY(!written);
        QVERIFY2(ini.lastError().contains(QStringLiteral("Файл слишком велик")), qPrintable(ini.lastError()));
        QVERIFY(!ini.lastError().contains(QStringLiteral("Неизвестная ошибка")));
        // Neither a part of the long value nor an emptied file may be left: the old bytes are
        // still there, although the write had failed midway.
        QCOMPARE(readAll(p), QByteArray("[S]\r\nK=old\r\n"));
    }

    // Each text is read as all three types. A text that one type cannot take gives that type's
    // default and does not disturb the others: "$1F" is 31 as an integer but -1.5 as a float.
    void typedReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("integer");
        QTest::addColumn<bool>("boolean");
        QTest::addColumn<double>("real");
        // defaults: integer -1, Boolean true, float -1.5
        QTest::newRow("decimal") << "12" << 12 << true << 12.0;
        // The row where the stored text overrides the Boolean default of true: 0 reads as false.
        QTest::newRow("zero") << "0" << 0 << false << 0.0;
        QTest::newRow("negative") << "-3" << -3 << true << -3.0;
        QTest::newRow("$ hex") << "$1F" << 31 << true << -1.5;
        QTest::newRow("0x hex") << "0x1F" << 31 << true << -1.5;
        QTest::newRow("not a number") << "abc" << -1 << true << -1.5;
        QTest::newRow("empty") << "" << -1 << true << -1.5;
        // With the separator set to a point by init(), a comma is still read as a decimal mark.
        // The integer read does not cut 2.5 down to 2 but gives its default, -1.
        QTest::newRow("comma decimal") << "2,5" << -1 << true << 2.5;
        QTest::newRow("point decimal") << "2.5" << -1 << true << 2.5;
    }
    void typedReads()
    {
        QFETCH(QString, text);
        QFETCH(int, integer);
        QFETCH(bool, boolean);
        QFETCH(double, real);
        const QString p = path(QStringLiteral("typed.ini"));
        writeAll(p, ("[S]\r\nV=" + text + "\r\n").toLatin1());
        const TIniFile ini(p);
        QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("V"), -1), integer);
        QCOMPARE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("V"), true), boolean);
        QCOMPARE(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("V"), -1.5), real);
        // The default here is false, unlike the read above, so a missing key is shown to return
        // whatever the caller passed.
        QCOMPARE(ini.ReadBool(QStringLiteral("S"), QStringLiteral("missing"), false), false);
    }

    void missingFileGivesDefaults()
    {
        // Neither the folder nor the file exists. For reading, that counts as a settings file with
        // no sections.
        const TIniFile ini(path(QStringLiteral("none/missing.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("B"), 7), 7);
        QVERIFY(ini.ReadSections().isEmpty());
        QVERIFY(!ini.SectionExists(QStringLiteral("A")));
    }

    void writeFailureReported()
    {
        // The folder does not exist: nothing can be written there.
        TIniFile ini(path(QStringLiteral("no-such-folder/x.ini")));
        QVERIFY(!ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v")));
        QVERIFY(!ini.lastError().isEmpty());
        // The text stays in memory.
        QCOMPARE(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("v"));
        ini.BeginUpdate();
        // Inside a batch a write only changes the text in memory, so it succeeds even though the
        // folder is missing. The failure comes out at EndUpdate, whose result callers therefore
        // have to check.
        QVERIFY(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("N"), 1));
        QVERIFY(!ini.EndUpdate());
    }

    // A settings file that cannot be read (a folder has its name): the reads give the
    // defaults, the cause is named, and nothing is written over what could not be read.
    void unreadableFileNamed()
    {
        const QString p = path(QStringLiteral("folder.ini"));
        // Makes a folder under the settings file's own name, so the path exists but cannot be read
        // as a file. That differs from a missing file, over which a write may go ahead.
        QVERIFY(QDir().mkpath(p));
        TIniFile ini(p);
        QCOMPARE(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 7), 7);
        QCOMPARE(ini.lastError(), QStringLiteral("Не удалось прочитать файл %1: Это каталог").arg(p));
        // Writing now would replace contents the object never saw, so the write is refused, and
        // lastError changes from the read's cause to the refusal's.
        QVERIFY(!ini.WriteInteger(QStringLiteral("S"), QStringLiteral("K"), 8));
        QCOMPARE(ini.lastError(), QStringLiteral("Не удалось записать файл %1: его прежнее содержимое не прочитано").arg(p));
        QVERIFY(QFileInfo(p).isDir());
    }

    void listsAndDeletes()
    {
        const QString p = path(QStringLiteral("lists.ini"));
        writeAll(p, "[A]\r\nx=1\r\ny=2\r\nX=3\r\n\r\n[Empty]\r\n[B]\r\nz=1\r\n[a]\r\nw=1\r\n");
        TIniFile ini(p);
        // [A] and [a] count as one section, listed once in its first spelling. ReadSection treats
        // keys likewise: X=3 repeats x, and w from the second [a] is left out.
        QCOMPARE(ini.ReadSections(), (QStringList{"A", "Empty", "B"}));
        QCOMPARE(ini.ReadSection(QStringLiteral("a")), (QStringList{"x", "y"}));
        QVERIFY(ini.SectionExists(QStringLiteral("b")));
        QVERIFY(!ini.SectionExists(QStringLiteral("Empty"))); // a section without keys
        QVERIFY(ini.ValueExists(QStringLiteral("A"), QStringLiteral("Y")));
        QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("z")));

        // Removes just the first match, x=1. The duplicate X=3 stays in the file and from then on
        // answers for that key.
        QVERIFY(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("X")));
        // Deleting a key that is not there counts as success, and the file's lines stay as they
        // are.
        QVERIFY(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("absent")));
        QVERIFY(ini.EraseSection(QStringLiteral("B")));
        QCOMPARE(readAll(p), QByteArray("[A]\r\ny=2\r\nX=3\r\n\r\n[Empty]\r\n[a]\r\nw=1\r\n"));
        // Both sections named A go: the second one must not surface afterwards.
        QVERIFY(ini.EraseSection(QStringLiteral("A")));
        // The blank line after X=3 belonged to [A] and goes with it, so [Empty] becomes the first
        // line.
        QCOMPARE(readAll(p), QByteArray("[Empty]\r\n"));
        QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("w")));
    }

    void batchWritesOnce()
    {
        const QString p = path(QStringLiteral("batch.ini"));
        QFile::remove(p);
        TIniFile ini(p);
        ini.BeginUpdate();
        for (int i = 0; i < 5; ++i)
            QVERIFY(ini.WriteInteger(QStringLiteral("ScanCom"), QStringLiteral("ScanCom%1").arg(i + 1), i % 2));
        // Batches nest: each BeginUpdate needs its own EndUpdate, and only the outermost one
        // writes. The inner EndUpdate below returns true, yet the file still does not exist.
        ini.BeginUpdate(); // nested
        QVERIFY(ini.WriteString(QStringLiteral("Main"), QStringLiteral("Com"), QStringLiteral("COM1")));
        QVERIFY(ini.EndUpdate());
        QVERIFY(!QFile::exists(p));
        // Reads inside a batch must see the pending values, although there is no file yet.
        // ScanCom2 was written with i = 1, so it holds 1 % 2 = 1.
        QCOMPARE(ini.ReadInteger(QStringLiteral("ScanCom"), QStringLiteral("ScanCom2"), -1), 1);
        QVERIFY(ini.EndUpdate());
        QCOMPARE(readAll(p), QByteArray("[ScanCom]\r\nScanCom1=0\r\nScanCom2=1\r\nScanCom3=0\r\nScanCom4=1\r\nScanCom5=0\r\n"
                                        "[Main]\r\nCom=COM1\r\n"));
    }

    // Another writer's change is seen and is not overwritten by a later write.
    void sharedFileStaysCurrent()
    {
        const QString p = path(QStringLiteral("shared.ini"));
        QFile::remove(p);
        TIniFile a(p);
        QVERIFY(a.WriteString(QStringLiteral("S"), QStringLiteral("A"), QStringLiteral("1")));
        {
            TIniFile b(p);
            QVERIFY(b.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("two-longer")));
        }
        // Object a last saw the file with only A=1 in it, so it can find B only by taking up the
        // changed file again.
        QCOMPARE(a.ReadString(QStringLiteral("S"), QStringLiteral("B"), QString()), QStringLiteral("two-longer"));
        // The write has to start from the current file as well: built on the older text of a, it
        // would drop the line B.
        QVERIFY(a.WriteString(QStringLiteral("S"), QStringLiteral("C"), QStringLiteral("3")));
        QCOMPARE(readAll(p), QByteArray("[S]\r\nA=1\r\nB=two-longer\r\nC=3\r\n"));
    }

    // Names that would break the file are refused; a line break never splits a value.
    void unsafeTextsKeepTheFileWhole()
    {
        const QString p = path(QStringLiteral("unsafe.ini"));
        QFile::remove(p);
        TIniFile ini(p);
        // A CR LF pair and a lone LF each become one blank. Written as they are, the breaks would
        // put [Evil] on a line of its own, and the next read would take it for a section header.
        QVERIFY(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("one\r\n[Evil]\ntwo")));
        QCOMPARE(readAll(p), QByteArray("[S]\r\nK=one [Evil] two\r\n"));
        // A line is split at its first '=', so "a=b=v" would come back as key a with the value
        // "b=v". The ']' in the next name would likewise end the section header early.
        QVERIFY(!ini.WriteString(QStringLiteral("S"), QStringLiteral("a=b"), QStringLiteral("v")));
        QVERIFY(!ini.WriteString(QStringLiteral("S]x"), QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!ini.WriteString(QStringLiteral("S"), QString(), QStringLiteral("v")));
        QVERIFY(!ini.lastError().isEmpty());
        // The three refused writes left the file exactly as the first write made it.
        QCOMPARE(readAll(p), QByteArray("[S]\r\nK=one [Evil] two\r\n"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below has to
// stay, because a class with Q_OBJECT declared in a source file needs its generated code compiled
// in here.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
