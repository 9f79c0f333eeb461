// The data-transfer device's sectors and copies without a window, against the
// emulated device over loopback TCP: the sector rows, a copy's head and archive list,
// the pages on the wire, indexes from the device that must not be used, the
// conversion into an archive file (also merged into an older file), clearing and
// the start date.
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "service/link/UPD_ARCH_Copy.h"
#include "tests/link/UpdRig.h"

#include <QtTest>

using namespace ArchFile;
using namespace updtest;
using UPD_ARCH::UpdCopy;

namespace {

// What a conversion showed.
class Shown : public Arhiv::ReadProgress
{
public:
    QString caption;
    QStringList stages;
    QString status[2];
    void ReadStarted() override {}
    void ReadCaption(const QString &text, bool) override { caption = text; }
    void SetProgress(double) override {}
    void UpdateFormLoad(double, const QString &, const QString &stage, const QString &) override
    {
        if (stages.isEmpty() || stages.last() != stage)
            stages << stage;
        common::ProcessMessages();
    }
    void HeadEnded(const QString &) override {}
    void ShowStatus(const QString &text, int panel) override { status[panel] = text; }
};

// Counts in a head: archive a's descriptor at 68 + 24a, flags at 0, count at 16.
void setDescriptor(QByteArray &head, int a, quint8 flags, quint32 count)
{
    head[68 + 24 * a] = char(flags);
    for (int i = 0; i < 4; ++i)
        head[68 + 24 * a + 16 + i] = char(count >> (8 * i));
}

struct Conversion
{
    Shown shown;
    Arhiv::ArchRead read{shown};
    UpdCopy copy;
    bool listed = false;
    bool took = false;

    // The archive list of the copy in `selected`, then its conversion.
    void run(int selected, int capacity = 8)
    {
        copy.setCapacity(capacity);
        listed = copy.ReadHead(selected) == UpdCopy::Ok;
        if (!listed)
            return;
        copy.PresetHeader();
        listed = copy.ReadArchives({}, {}) == UpdCopy::Ok;
        if (!listed)
            return;
        Arhiv::ReadSource s;
        took = copy.ReadNumber(s.addr);
        if (!took)
            return;
        s.withConfig = false;
        s.copy = &copy;
        took = read.ReadWhole(s);
    }
};

} // namespace

class TestUpdCopy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void convertDateTime_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QDateTime>("value");
        const QDate d(2016, 3, 5);
        QTest::newRow("plain") << QByteArray::fromHex("05031011070a") << QDateTime(d, QTime(17, 7, 10));
        QTest::newRow("second 60") << QByteArray::fromHex("0503100b1e3c") << QDateTime(d, QTime(11, 30, 59));
        QTest::newRow("minute 60") << QByteArray::fromHex("0503100b3c05") << QDateTime(d, QTime(11, 59, 59));
        QTest::newRow("hour 24") << QByteArray::fromHex("050310181e05") << QDateTime(d, QTime(23, 59, 59));
        QTest::newRow("no date") << QByteArray::fromHex("000310181e05") << QDateTime();
    }
    void convertDateTime()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QDateTime, value);
        QCOMPARE(UPD_ARCH::ConvertDateTime(reinterpret_cast<const quint8 *>(bytes.constData())), value);
    }

    // Every kind of row the sector list shows.
    void sectorRows()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::Device &d = rig.device();
        d.updMemory()[4 + 0] = char(0xFF);
        d.updMemory()[4 + 1] = char(0xFE);
        d.updMemory()[4 + 2] = char(0x7F);
        emu::writeUpdCopy(d, copyOf({3}));
        d.updMemory()[4 + 3] = char(0x12);
        emu::UpdCopy older = copyOf({4});
        older.modelCode = 3;
        emu::writeUpdCopy(d, older);
        emu::UpdCopy unknown = copyOf({5});
        unknown.modelCode = 9;
        emu::writeUpdCopy(d, unknown);
        emu::UpdCopy noMark = copyOf({6});
        noMark.mark = 0x00;
        emu::writeUpdCopy(d, noMark);
        emu::damageUpdHead(d, 7, 0x01);

        struct Row { int image; QStringList texts; };
        const QList<Row> rows = {
            {1, {"Очищен"}},
            {2, {"Свободен"}},
            {1, {"Испорчен"}},
            {0, {"Занят: 12", "05-03-16", "QX-7M №12345678"}},
            {0, {"Занят: 01", "05-03-16", "QX-7 №12345678"}},
            {0, {"Занят: 01", "05-03-16", "???? №12345678"}},
            {0, {"Занят: 01", "05-03-16", "???? №12345678"}}, // code 7 without the 0x5A mark
            {20, {"Занят: 01", "Испорчен"}},
        };
        for (int s = 0; s < 8; ++s) {
            UPD_ARCH::SectorRow row;
            QVERIFY(UPD_ARCH::ReadSectorRow(s, row));
            QCOMPARE(row.image, rows[s].image);
            QCOMPARE(row.texts, rows[s].texts);
        }
        // free and cleared sectors: their heads are not asked for
        QCOMPARE(rig.selectedSectors(), (QSet<int>{3, 4, 5, 6, 7}));
    }

    // The copy's head, its archive list and the pages of its entries on the wire.
    void headListAndPages()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        // 520 hourly records and 70 events: the copy runs into its third sector
        emu::UpdCopy c = copyOf({2, 5, 6}, {520, 10, 3, 1, 70});
        emu::writeUpdCopy(rig.device(), c);
        UpdCopy copy(8);
        rig.clearWire();
        QCOMPARE(copy.ReadHead(5), UpdCopy::Ok);
        // the list of the selected sector, then the first sector's list and head
        QCOMPARE(rig.selected, (QList<QPair<int, int>>{{5, 0}, {2, 0}}));
        QCOMPARE(rig.bufReads, (QList<QPair<int, int>>{{8, 48}, {8, 48}, {50, 0}}));
        QCOMPARE(copy.sectors(), (QList<int>{2, 5, 6}));
        QCOMPARE(copy.MeterNumber(), QStringLiteral("12345678"));
        QCOMPARE(copy.StatusText(), QStringLiteral("Архив QX-7М №12345678 Версия ПО: 01.01  Модель: B"));

        QList<UpdCopy::ArchiveRow> rows;
        QCOMPARE(copy.ReadArchives({}, [&](int, const UpdCopy::ArchiveRow &r) { rows << r; }), UpdCopy::Ok);
        QCOMPARE(rows.size(), 5);
        const QByteArray whole = wholeReadFile(c);
        const int counts[5] = {520, 10, 3, 1, 70};
        int at = FirstRecordWithConfig;
        for (int a = 0; a < 5; ++a) {
            const int n = counts[a], size = EntrySize(a);
            const QByteArray newest = whole.mid(at, 6), oldest = whole.mid(at + (n - 1) * size, 6);
            at += n * size;
            QCOMPARE(rows[a].image, 14);
            QCOMPARE(rows[a].count, QString::number(n));
            QCOMPARE(rows[a].first, Arhiv::DateTimeText(reinterpret_cast<const quint8 *>(oldest.constData()), " "));
            QCOMPARE(rows[a].last, Arhiv::DateTimeText(reinterpret_cast<const quint8 *>(newest.constData()), " "));
            QCOMPARE(Arhiv::ArchState[a].count, quint16(n));
            QCOMPARE(Arhiv::ArchState[a].newest, quint16(n - 1));
            QCOMPARE(copy.NewestDate(a), UPD_ARCH::ConvertDateTime(reinterpret_cast<const quint8 *>(newest.constData())));
        }

        // linear page 300 is page 46 of sector 5, read in eight pieces of 60 and one of 48
        rig.clearWire();
        QVERIFY(copy.GetPageUPD(300, 520, 520, Hourly));
        QCOMPARE(rig.selected, (QList<QPair<int, int>>{{5, 46}}));
        QCOMPARE(rig.bufReads, (QList<QPair<int, int>>{{60, 0}, {60, 15}, {60, 30}, {60, 45}, {60, 60},
                                                       {60, 75}, {60, 90}, {60, 105}, {48, 120}}));
        // events 64..69 lie on the page after the one of events 0..63 (linear 534, 535)
        rig.clearWire();
        QVERIFY(copy.GetPageUPD(69, 70, 534 + 70, Events));
        QCOMPARE(rig.selected, (QList<QPair<int, int>>{{6, 535 - 510 + 1}}));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy.page()) + 8 + 8 * 5, 8), whole.right(70 * 8).left(8));
    }

    // Indexes the device gives are checked before they address anything.
    void badIndexes_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("selected sector names 0xFF first") << 0;
        QTest::newRow("first sector beyond the capacity") << 1;
        QTest::newRow("a listed sector beyond the capacity") << 2;
        QTest::newRow("the selected sector is not in the copy") << 3;
        QTest::newRow("a sector listed twice") << 4;
        QTest::newRow("counts beyond the copy's sectors") << 5;
        QTest::newRow("a count beyond 16 bits") << 6;
    }
    void badIndexes()
    {
        QFETCH(int, fault);
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::Device &d = rig.device();
        emu::writeUpdCopy(d, copyOf({2, 5}));
        QByteArray h2 = d.updPage(2, 0), h5 = d.updPage(5, 0);
        switch (fault) {
        case 0: h5.replace(192, 8, QByteArray(8, char(0xFF))); break;
        case 1: h5[192] = char(9); break;
        case 2: h2[193] = char(8); h5[193] = char(8); break;
        case 3: h2.replace(192, 8, QByteArray::fromHex("0206ffffffffffff")); break;
        case 4: h2.replace(192, 8, QByteArray::fromHex("020502ffffffffff")); break;
        case 5: setDescriptor(h2, Hourly, 0x20, 600); break; // 600 records need three sectors
        case 6: setDescriptor(h2, Events, 0x20, 0x10000); break;
        }
        d.setUpdPage(2, 0, h2);
        d.setUpdPage(5, 0, h5);
        rig.clearWire();
        Conversion run;
        run.run(5);
        QVERIFY(!run.listed);
        QVERIFY(run.copy.indexFault());
        // nothing outside the copy was asked for, and no file was written
        QVERIFY2((rig.selectedSectors() - QSet<int>{2, 5}).isEmpty(), qPrintable(QString::number(rig.selected.size())));
        QVERIFY(!QFileInfo::exists(rig.path()));
    }

    // An archive that holds no entries is listed as such and never asked for.
    void emptyArchives()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::UpdCopy c = copyOf({1}, {5, 0, 0, 2, 3});
        emu::writeUpdCopy(rig.device(), c);
        QByteArray h = rig.device().updPage(1, 0);
        setDescriptor(h, Monthly, 0x20, 0); // the data flag with a count of 0
        rig.device().setUpdPage(1, 0, h);
        UpdCopy copy(8);
        QCOMPARE(copy.ReadHead(1), UpdCopy::Ok);
        QList<UpdCopy::ArchiveRow> rows;
        QCOMPARE(copy.ReadArchives({}, [&](int, const UpdCopy::ArchiveRow &r) { rows << r; }), UpdCopy::Ok);
        for (int a : {Daily, Monthly}) {
            QCOMPARE(rows[a].image, 12);
            QCOMPARE(rows[a].count, QStringLiteral("0"));
            QVERIFY(rows[a].first.isEmpty() && rows[a].last.isEmpty());
            QCOMPARE(Arhiv::ArchState[a].count, quint16(0));
        }
        QVERIFY(!copy.NewestDate(Daily).isValid());
    }

    // A conversion gives the whole read's entries, newest first, behind the header
    // of a file from the device; with a wrapped hourly archive too.
    void conversion_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("plain") << false;
        QTest::newRow("hourly wrapped in the calculator") << true;
    }
    void conversion()
    {
        QFETCH(bool, wrapped);
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::UpdCopy c = copyOf({4});
        if (wrapped) {
            c.layout = [](emu::ArchiveStore &s) {
                layoutOf(SmallCounts)(s);
                s.setCapacity(Hourly, 40);
                s.setArchive(Hourly, 0, true, 12);
            };
        }
        emu::writeUpdCopy(rig.device(), c);
        dlg::Responder r;
        Conversion run;
        run.run(4);
        QVERIFY(run.listed && run.took);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(Arhiv::ArchState[Hourly].flags & Arhiv::FlagWrapped, wrapped ? Arhiv::FlagWrapped : 0);
        const QByteArray file = fileBytes(rig.path());
        const QByteArray want = expectedCopyFile(c);
        QCOMPARE(file.size(), want.size());
        QCOMPARE(file.left(HeaderSize).toHex(), want.left(HeaderSize).toHex());
        QVERIFY(file == want);
        QCOMPARE(run.shown.stages.mid(0, 2), (QStringList{QStringLiteral("Читаем коды формул в каждом контуре"),
                                                         QStringLiteral("Читаем дату-время")}));
        QCOMPARE(run.shown.status[1], QStringLiteral("Данные архива считаны"));
        QCOMPARE(rig.files(), QStringList{QStringLiteral("345678.qx7")});
    }

    // Merge into an older file of the meter: refused when the older file's newest
    // hourly record is not older than the copy's, else the copy's newer records go
    // before the older file's area.
    void merge_data()
    {
        QTest::addColumn<int>("olderNewest"); // the copy's hourly record (0 the newest) the older file ends with
        QTest::addColumn<bool>("refused");
        QTest::newRow("older file ends with the copy's third-newest hour") << 2 << false;
        QTest::newRow("older file as new as the copy") << 0 << true;
        QTest::newRow("older file newer than the copy") << -1 << true;
    }
    void merge()
    {
        QFETCH(int, olderNewest);
        QFETCH(bool, refused);
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::UpdCopy c = copyOf({0});
        emu::writeUpdCopy(rig.device(), c);
        const QByteArray whole = wholeReadFile(c);
        const auto record = [&](int i) { return whole.mid(FirstRecordWithConfig + RecordSize * i, RecordSize); };
        QByteArray newestHour = olderNewest >= 0 ? record(olderNewest).left(6) : record(0).left(6);
        if (olderNewest < 0)
            newestHour[3] = char(quint8(newestHour[3]) + 1); // an hour later than the copy's newest
        const QList<QByteArray> older[5] = {{archtestRecord(newestHour, 'a'), archtestRecord(whole.mid(0, 0), 'b')},
                                            {}, {}, {}, {QByteArray(8, 'e')}};
        const QByteArray olderFile = makeOlder(older);
        {
            QFile f(rig.path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(olderFile);
        }
        dlg::Responder r;
        r.expect(QStringLiteral("Файл архива прибора №345678 уже сущесвует! \rДа - дополнить новыми записями."), dlg::IDYES);
        if (refused)
            r.expect(QStringLiteral("Уже считан более поздний архив. Посмотрите другие сектора УПД"));
        Conversion run;
        run.run(0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(rig.files(), QStringList{QStringLiteral("345678.qx7")});
        const QByteArray file = fileBytes(rig.path());
        if (refused) {
            QVERIFY(file == olderFile);
            return;
        }
        Reader rd;
        QVERIFY(rd.open(rig.path()));
        QCOMPARE(rd.count(Hourly), quint32(2 + 2));
        QVERIFY(rd.entry(Hourly, 1) == record(0));
        QVERIFY(rd.entry(Hourly, 2) == record(1));
        QVERIFY(rd.entry(Hourly, 3) == older[0][0]);
        QVERIFY(rd.entry(Hourly, 4) == older[0][1]);
        // the events are the copy's only
        QCOMPARE(rd.count(Events), quint32(20));
    }

    // A link failure in the middle of a conversion ends it as on the meter's read.
    void linkFailure()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::writeUpdCopy(rig.device(), copyOf({3}));
        int frames = 0;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(), [&](const QByteArray &) {
            if (++frames == 200)
                rig.emulator().faults().dropCount = -1;
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Сбой по связи. Записи архива считаны не полностью. Сохранить?"), dlg::IDNO);
        Conversion run;
        run.run(3);
        QVERIFY(run.listed);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QVERIFY(!QFileInfo::exists(rig.path()));
        QVERIFY(rig.files().isEmpty());
    }

    // Clearing a sector and the start date, as the device memory shows them.
    void clearAndStartDate()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::Device &d = rig.device();
        emu::writeUpdCopy(d, copyOf({6}));
        QList<QByteArray> frames;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(),
                         [&](const QByteArray &f) { frames << f.mid(4, 6); });
        QElapsedTimer t;
        t.start();
        QVERIFY(UPD_ARCH::ClearSector(6));
        QVERIFY(t.elapsed() >= 100);
        QCOMPARE(quint8(d.updMemory()[4 + 6]), quint8(0xFF));
        QCOMPARE(d.updPage(6, 0), QByteArray(528, char(0xFF)));
        // the clear command, then 0xFF into the state byte at 4 + 6
        QCOMPARE(frames, (QList<QByteArray>{QByteArray::fromHex("7f0506000000"), QByteArray::fromHex("7f03010a00ff")}));

        QVERIFY(UPD_ARCH::WriteStartDate(QDate(2016, 3, 5)));
        QCOMPARE(d.updMemory().mid(0xF4, 4), QByteArray::fromHex("05031601"));
        QVERIFY(UPD_ARCH::EraseStartDate());
        QCOMPARE(d.updMemory().mid(0xF4, 4), QByteArray::fromHex("ffffffff"));
        rig.emulator().faults().dropCount = -1;
        QVERIFY(!UPD_ARCH::WriteStartDate(QDate(2016, 3, 5)));
        QVERIFY(!UPD_ARCH::ClearSector(6));
    }

private:
    static QByteArray archtestRecord(const QByteArray &dateTime, char fill)
    {
        QByteArray r(RecordSize, fill);
        r.replace(0, dateTime.size(), dateTime);
        return r;
    }
    // An older file of meter 12345678 made from the device (first record at 256).
    static QByteArray makeOlder(const QList<QByteArray> areas[5])
    {
        Header h;
        h.setModel("QX-7M");
        const quint8 addr[4] = {0x78, 0x56, 0x34, 0x12};
        h.setMeterNumber(addr);
        h.setFirstRecordOffset(FirstRecordNoConfig);
        QByteArray body;
        for (int a = 0; a < ArchiveCount; ++a) {
            if (!areas[a].isEmpty())
                h.setArea(a, quint32(HeaderSize + body.size()), quint32(areas[a].size()));
            for (const QByteArray &e : areas[a])
                body += e;
        }
        return QByteArray(reinterpret_cast<const char *>(h.data()), HeaderSize) + body;
    }
};

QTEST_MAIN(TestUpdCopy)
#include "test_upd_copy.moc"
