// The archive file module: header layout, names, the size checks of the reader, the
// writer that keeps the target whole until commit, and the merge helpers.
#include <QtTest>
#include <QTemporaryDir>

#include "service/link/ArchFile.h"
#include "tests/common/FrozenFolder.h"
#include "test_archfile_io.h"

#include <optional>

using namespace ArchFile;
using archtest::load;
using archtest::save;

namespace {

// Encodes v as the four bytes of a header field through the module's own PutU32, so the rows of
// readerChecks_data can patch a finished file in place without going through Header. The buffer is
// sized to four bytes first because PutU32 writes through a bare pointer.
QByteArray u32(quint32 v)
{
    QByteArray b(4, 0);
    PutU32(reinterpret_cast<quint8 *>(b.data()), v);
    return b;
}

// A file of h hourly records and e events, with or without the configuration block.
// Record r (1 = newest) starts with the bytes r, r, r...; event r likewise.
QByteArray makeFile(int h, int e, bool config = true)
{
    Header hd;
    hd.setModel("QX-7M");
    hd.setModelChar('B');
    const quint8 addr[4] = {0x78, 0x56, 0x34, 0x12};
    hd.setMeterNumber(addr);
    // This offset must agree with whether the block is appended below: with it the records start
    // at 896, without it at 256, right behind the header.
    const quint16 first = config ? FirstRecordWithConfig : FirstRecordNoConfig;
    hd.setFirstRecordOffset(first);
    if (h)
        hd.setArea(Hourly, first, h);
    // Events follow the hourly records directly, so their offset depends on h. An area with no
    // entries is never set here, and its count stays zero.
    if (e)
        hd.setArea(Events, first + h * RecordSize, e);
    QByteArray f(reinterpret_cast<const char *>(hd.data()), HeaderSize);
    if (config)
        f += QByteArray(ConfigSize, char(0xC5));
    for (int r = 1; r <= h; ++r)
        f += QByteArray(RecordSize, char(r));
    // Events count up from 0x81 while hourly records count up from 1, so with the small counts
    // used here a byte tells which area and which entry it came from: event 2 is filled with 0x82.
    for (int r = 1; r <= e; ++r)
        f += QByteArray(EventSize, char(0x80 + r));
    return f;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the slot without it. Tests that touch the disk make their own QTemporaryDir, so no
// files carry over from one test or row to the next.
class TestArchFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerLayout()
    {
        Header h;
        const quint8 addr[4] = {0x01, 0x23, 0x45, 0x67};
        const quint8 dt[6] = {5, 3, 16, 13, 0, 59};
        h.setModel("QX-7M");
        h.setModelChar('B');
        h.setMeterNumber(addr);
        h.setFormula(2, 0x07);
        h.setVersion("01.23");
        h.setFirstRecordOffset(896);
        h.setDateTime(dt);
        h.setArea(Daily, 0x01020304, 0x0A0B0C0D);
        h.setCurrentValue(3, 10, 1.5f);
        const quint8 *b = h.data();
        // The explicit length keeps the zero bytes in the comparison: the model name fills bytes 0
        // to 5 with its terminator, and the model character sits at byte 6.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b), 8), QByteArray("QX-7M\0B\0", 8));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 8), 4), QByteArray::fromHex("01234567"));
        QCOMPARE(int(b[14]), 7);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 16), 6), QByteArray("01.23\0", 6));
        // Multi-byte numbers are stored low byte first: 896 is 0x0380, hence 80 03. The area
        // offset and count at byte 40 follow the same order.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 22), 2), QByteArray::fromHex("8003"));
        // The six date bytes go in unchanged and in the order given: 16 becomes 10, 13 becomes 0d
        // and 59 becomes 3b.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 24), 6), QByteArray::fromHex("0503100d003b"));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 40), 8), QByteArray::fromHex("040302010d0c0b0a"));
        // heat system 3, parameter 10: 80 + 4 * 43 = 252, the header's last float
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + 252), 4), QByteArray::fromHex("0000c03f"));
        QCOMPARE(h.version(), QByteArray("01.23"));
        QCOMPARE(h.areaCount(Daily), 0x0A0B0C0Du);
        // The presence of the configuration block is read from the first record offset alone: 896
        // means there is one, 256 means there is none.
        QVERIFY(h.hasConfig());
        h.setFirstRecordOffset(256);
        QVERIFY(!h.hasConfig());
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("addr");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QString>("name");
        // The address is held low byte first, so 78 56 34 12 reads as 12345678, and the name keeps
        // only the last six digits. Two meters that differ only in the first two digits therefore
        // get the same name.
        QTest::newRow("eight digits") << QByteArray::fromHex("78563412") << QDate() << "345678";
        QTest::newRow("leading zeros") << QByteArray::fromHex("01000000") << QDate() << "000001";
        // Day and month are padded to two places with a space, not a zero, so the name itself
        // contains spaces.
        QTest::newRow("range, one-digit day and month") << QByteArray::fromHex("78563412") << QDate(2016, 3, 5) << "345678_ 5_ 3_2016";
        QTest::newRow("range, two digits") << QByteArray::fromHex("78563412") << QDate(2016, 12, 25) << "345678_25_12_2016";
    }
    void names()
    {
        QFETCH(QByteArray, addr);
        QFETCH(QDate, start);
        QFETCH(QString, name);
        QString n = FileBaseName(reinterpret_cast<const quint8 *>(addr.constData()));
        // An invalid date marks a row without a range, where the base name must stand alone.
        if (start.isValid())
            n += RangeSuffix(start);
        QCOMPARE(n, name);
    }

    void missingValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("missing");
        // Here bit 7 of byte 2 is set, as it is in infinity, but byte 3 is 3f. That bit alone must
        // not make a value missing.
        QTest::newRow("1.0") << QByteArray::fromHex("0000803f") << false;
        QTest::newRow("infinity") << QByteArray::fromHex("0000807f") << true;
        QTest::newRow("all ones") << QByteArray::fromHex("ffffffff") << true;
        QTest::newRow("negative infinity") << QByteArray::fromHex("000080ff") << true;
        // These bytes are the largest finite float. Its exponent is one short of all ones, so it
        // still counts as a value, while infinities of either sign and NaN patterns do not.
        QTest::newRow("byte 2 bit 7 clear") << QByteArray::fromHex("ffff7f7f") << false;
    }
    void missingValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QCOMPARE(IsMissing(reinterpret_cast<const quint8 *>(bytes.constData())), missing);
    }

    // The reader refuses a header whose areas do not fit the file.
    void readerChecks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        const QByteArray good = makeFile(3, 5);
        QTest::newRow("whole file") << good << true;
        QTest::newRow("no configuration block") << makeFile(2, 1, false) << true;
        // Bytes behind the last area are tolerated; only areas that reach past the end are
        // refused.
        QTest::newRow("trailing bytes of a cut record") << good + QByteArray(100, 1) << true;
        QTest::newRow("shorter than the header") << good.left(255) << false;
        QTest::newRow("configuration block cut") << good.left(600) << false;
        QTest::newRow("last event cut") << good.left(good.size() - 1) << false;
        QByteArray inHeader = good;
        // The area table starts at byte 32 with the hourly offset, followed by its count at 36.
        // Offset 100 lies within the 256 header bytes.
        inHeader.replace(32, 4, u32(100));
        QTest::newRow("area inside the header") << inHeader << false;
        QByteArray inConfig = good;
        // Offset 300 is past the header but before 896, so this row is refused only if the check
        // takes the configuration block into account.
        inConfig.replace(32, 4, u32(300));
        QTest::newRow("area inside the configuration block") << inConfig << false;
        QByteArray huge = good;
        // In 32-bit arithmetic this count times RecordSize wraps round to minus RecordSize, and
        // the area would seem to end before it starts. The size check has to hold without such
        // wrapping.
        huge.replace(36, 4, u32(0xFFFFFFFF));
        QTest::newRow("count past the end") << huge << false;
        QByteArray farOff = good;
        // Byte 64 is the offset of the events, the other area that has entries in this file. The
        // value is 16 below 2^32, so adding an area size of 16 or more would wrap in 32 bits.
        farOff.replace(64, 4, u32(0xFFFFFFF0));
        QTest::newRow("offset past the end") << farOff << false;
        QByteArray emptyArea = good;
        emptyArea.replace(48, 4, u32(0xFFFFFFFF)); // monthly: offset without count
        QTest::newRow("offset of an empty area ignored") << emptyArea << true;
    }
    void readerChecks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath("345678.qx7");
        save(path, bytes);
        Reader r;
        QCOMPARE(r.open(path), ok);
        // A refused file must leave an error text and a closed reader, and an accepted one must
        // leave the error empty.
        QCOMPARE(r.error().isEmpty(), ok);
        QCOMPARE(r.isOpen(), ok);
    }

    // A file that cannot be opened is refused with the cause, named in Russian.
    void readerNamesItsCause_data()
    {
        QTest::addColumn<bool>("folder");   // else no such file
        QTest::addColumn<QString>("cause");
        QTest::newRow("no such file") << false << QStringLiteral("Файл или каталог не существует");
        QTest::newRow("a folder of the name") << true << QStringLiteral("Это каталог");
    }
    void readerNamesItsCause()
    {
        QFETCH(bool, folder);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath("345678.qx7");
        if (folder)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("345678.qx7")));
        Reader r;
        QVERIFY(!r.open(path));
        QCOMPARE(r.error(), QStringLiteral("Файл %1 не открывается: %2").arg(path, cause));
        QVERIFY(!r.isOpen());
    }

    void readerEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.qx7");
        save(path, makeFile(3, 2));
        Reader r;
        QVERIFY(r.open(path));
        QCOMPARE(r.config(), QByteArray(ConfigSize, char(0xC5)));
        QCOMPARE(r.entry(Hourly, 1), QByteArray(RecordSize, char(1)));
        QCOMPARE(r.entry(Hourly, 3), QByteArray(RecordSize, char(3)));
        QCOMPARE(r.entry(Events, 2), QByteArray(EventSize, char(0x82)));
        // Entries are numbered from 1. Number 0, a number past the count and any number in an
        // empty area give an empty array instead of bytes from a neighbouring area.
        QVERIFY(r.entry(Hourly, 0).isEmpty());
        QVERIFY(r.entry(Hourly, 4).isEmpty());
        QVERIFY(r.entry(Daily, 1).isEmpty());

        save(path, makeFile(1, 0, false));
        // The same reader is opened again without a close, and nothing of the first file may
        // linger: the configuration must now be empty.
        QVERIFY(r.open(path));
        QVERIFY(r.config().isEmpty());
        QCOMPARE(r.offset(Hourly), 256u);
    }

    // Until commit the file that was there stays as it was; discard leaves it.
    void writerKeepsTargetUntilCommit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("345678.qx7");
        const QByteArray older = makeFile(2, 1);
        save(path, older);

        {
            Writer w;
            QVERIFY(w.create(path));
            QVERIFY(w.write(QByteArray(1000, 'x')));
            QCOMPARE(load(path), older);
            w.discard();
        }
        QCOMPARE(load(path), older);
        // The listing shows the target alone, so the discarded writer has left no working file
        // beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"345678.qx7"});

        { // dropped without commit, as when the program ends in the middle
            Writer w;
            QVERIFY(w.create(path));
            QVERIFY(w.write(QByteArray(10, 'y')));
        }
        QCOMPARE(load(path), older);

        Writer w;
        QVERIFY(w.create(path));
        Header h;
        h.setModel("QX-7M");
        // The header's place is filled with zeros first, because areas are known only once the
        // records are written; writeHeader then fills it in.
        QVERIFY(w.write(QByteArray(HeaderSize, 0)));
        QVERIFY(w.write(QByteArray(10, 'z')));
        h.setArea(Events, HeaderSize, 1);
        QVERIFY(w.writeHeader(h));
        // writeHeader goes back to the start of the file and must return to the end. Otherwise the
        // two bytes written next would land on earlier data instead of making the size HeaderSize
        // + 12.
        QCOMPARE(w.pos(), qint64(HeaderSize + 10));
        QVERIFY(w.write(QByteArray(2, 'q')));
        QVERIFY(w.commit());
        const QByteArray now = load(path);
        QCOMPARE(now.size(), HeaderSize + 12);
        QCOMPARE(now.left(5), QByteArray("QX-7M"));
        QCOMPARE(now.mid(HeaderSize), QByteArray("zzzzzzzzzzqq"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"345678.qx7"});
    }

    void writerFailures()
    {
        QTemporaryDir dir;
        Writer w;
        QVERIFY(!w.create(dir.filePath("no/such/folder/1.qx7")));
        QVERIFY(w.failed());
        QVERIFY(w.error().contains("no/such/folder"));
        QVERIFY(!w.write(QByteArray("a")));
        QVERIFY(!w.commit());

        // a failed step makes every later step and the commit fail
        const QString path = dir.filePath("2.qx7");
        Writer v;
        QVERIFY(v.create(path));
        QVERIFY(v.write(QByteArray("abc")));
        QFile src(dir.filePath("short"));
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write("12");
        src.close();
        QVERIFY(src.open(QIODevice::ReadOnly));
        QVERIFY(!v.copyFrom(src, 0, RecordSize)); // the source ends early
        QVERIFY(v.failed());
        // The error names the source that could not be read, not the target being written.
        QCOMPARE(v.error(), QStringLiteral("Файл %1 не читается: Файл короче, чем указано в его заголовке").arg(src.fileName()));
        QVERIFY(!v.write(QByteArray("d")));
        QVERIFY(!v.commit());
        QVERIFY(!QFile::exists(path));
    }

    // Every record written, and only the rename at the commit fails (nothing in the
    // folder can be changed any more, or the name taken by a folder meanwhile): the
    // commit says so, naming the cause, and what holds the name stays as it was.
    void writerCommitFails_data() { AddFailedRenameRows(); }
    void writerCommitFails()
    {
        QFETCH(bool, frozen);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        const QString path = dir.filePath("345678.qx7");
        const QByteArray older = makeFile(2, 1);
        // Only the frozen case starts with an older file. In the other case the name must stay
        // free so that a folder can take it.
        if (frozen)
            save(path, older);
        Writer w;
        QVERIFY(w.create(path));
        QVERIFY(w.write(QByteArray(HeaderSize, 0)));
        QVERIFY(w.write(QByteArray(5 * RecordSize, 'r')));
        QVERIFY(w.writeHeader(Header()));
        // Set up after every write has succeeded, so that the commit is the only step left to
        // fail.
        FailedRename rename(path, frozen);
        // Where the failure cannot be arranged on this system the row is skipped, not failed.
        if (!rename.ok())
            QSKIP(qPrintable(rename.why()));
        QVERIFY(!w.commit());
        QVERIFY(w.failed());
        QCOMPARE(w.error(), QStringLiteral("Ошибка записи в файл %1: %2").arg(path, cause));
        QVERIFY(!w.isOpen());
        rename.checkNameKept(older);
    }

    void olderFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("345678.qx7");
        QByteArray bytes = makeFile(3, 2);
        const QByteArray newest = QByteArray::fromHex("0102100c0000");
        // The first six bytes of record 1, the newest, become a distinct value for MatchesNewest
        // to find.
        bytes.replace(FirstRecordWithConfig, 6, newest);
        save(path, bytes);

        OlderFile o;
        QVERIFY(o.open(path));
        const quint8 mine[4] = {0x78, 0x56, 0x34, 0x12};
        const quint8 other[4] = {0x79, 0x56, 0x34, 0x12};
        QVERIFY(o.sameMeter(mine));
        QVERIFY(!o.sameMeter(other));

        // FindPrevEnd runs for each area before its count is read or its records are moved; for
        // the hourly area all three records are then counted.
        o.FindPrevEnd(Hourly);
        o.FindPrevEnd(Daily);
        QCOMPARE(o.prevCount(Hourly), 3u);
        QVERIFY(o.MatchesNewest(Hourly, reinterpret_cast<const quint8 *>(newest.constData())));
        // Six bytes of 1 are what record 1 held before the replacement, so a match here would mean
        // the wrong bytes were compared. The temporary array lives until the end of the full
        // expression, which keeps the pointer valid during the call.
        QVERIFY(!o.MatchesNewest(Hourly, reinterpret_cast<const quint8 *>(QByteArray(6, 1).constData())));
        // an empty area of the older file never matches, whatever its offset points at
        QVERIFY(!o.MatchesNewest(Daily, reinterpret_cast<const quint8 *>(QByteArray(6, 0).constData())));

        const QString out = dir.filePath("new.qx7");
        Writer w;
        QVERIFY(w.create(out));
        QVERIFY(w.write(QByteArray("head")));
        // MoveRecords returns the number of records, not bytes, and appends them at the writer's
        // current position, here behind "head". An empty area gives 0 and adds nothing.
        QCOMPARE(o.MoveRecords(Hourly, w), qint64(3));
        QCOMPARE(o.MoveRecords(Daily, w), qint64(0));
        o.close();
        QVERIFY(w.commit());
        QCOMPARE(load(out), QByteArray("head") + bytes.mid(FirstRecordWithConfig, 3 * RecordSize));
    }
};

// The tests need no window, so this main runs without a GUI application. The .moc include after it
// is required because a class with Q_OBJECT is defined in this .cpp.
QTEST_GUILESS_MAIN(TestArchFile)
#include "test_archfile.moc"
