// Export of a stored meter to an archive file without a window: an imported file
// exported for its whole period gives its records, events and configuration fields
// back byte for byte, and importing the export gives the same tables; the header,
// the file name, the formula bytes and error masks, the configuration texts parsed
// back into the image, heat systems aligned by date and time, sums restarting in a
// new year, and the file that an export never leaves half-written.
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "service/reports/ExportToQX7_File.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

#include <sqlite3.h>

#include <cstring>

using namespace reptest;
using emu::ArchiveFileEdit;
using namespace ExportToQX7_;

namespace {

enum : int { Hourly = 0, Daily = 1, Events = 4 };

const QString Key = QStringLiteral("345678");

class View : public ExportView
{
public:
    void ShowWorking(bool shown) override { working << shown; }
    void SetProgress(int v) override { progress << v; }
    QList<bool> working;
    QList<int> progress;
};

quint32 u32(const QByteArray &f, qint64 at)
{
    return ArchFile::GetU32(reinterpret_cast<const quint8 *>(f.constData()) + at);
}
float flt(const QByteArray &f, qint64 at)
{
    return ArchFile::GetFloat(reinterpret_cast<const quint8 *>(f.constData()) + at);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file of the emulated meter with accumulating values, error flags in some
// records and formula 1-8 in heat system 3; edit changes it further.
QByteArray meterFile(emu::Device &d, const std::function<void(ArchiveFileEdit &)> &edit = {})
{
    ArchiveFileEdit f(golden(d));
    f.writeMeterValues(Hourly);
    f.writeMeterValues(Daily);
    const quint8 masks[] = {0x02, 0x04, 0x80, 0x28, 0x50, 0x06};
    for (int i = 0; i < 6; ++i) {
        f.setByte(Hourly, 3 + 4 * i, ArchiveFileEdit::blockField(0, 20), masks[i]);
        f.setByte(Daily, 2 + i, ArchiveFileEdit::blockField(1, 20), masks[i]);
    }
    if (edit)
        edit(f);
    return f.bytes();
}

// The date and hour of a record as the import stores it ("23:59" is the day's 24:00).
qint64 stampOf(const char *rec)
{
    const auto *b = reinterpret_cast<const quint8 *>(rec);
    int hour = b[3];
    if (b[3] == 23 && b[4] == 59)
        hour = 24;
    return QDate(2000 + b[2], b[1], b[0]).toJulianDay() * 100 + hour;
}

struct Exported
{
    ExportResult result = ExportResult::Failed;
    QString name;
    QByteArray bytes;
};

Exported exportMeter(Base &b, const QDate &first, const QDate &last, const QString &key = Key)
{
    Exported e;
    const std::optional<TMeterRow> row = ReadMeterRow(b.dm, key);
    if (!row)
        return e;
    View view;
    dlg::Responder r;
    r.expect(QStringLiteral("создан файл "));
    TExportFile x(b.dm, view);
    e.result = x.CreateFile(*row, first.isValid() ? first : row->DateHomeDay, last.isValid() ? last : row->DateRead);
    e.name = x.FileName();
    e.bytes = readAll(b.dir.filePath(e.name));
    return e;
}

// Byte ranges of a record that the export restores: the head's date (its hour is
// checked apart), tатм and Tu; per heat system with a formula its sums, error mask and own values.
// Zero in the export (not restored): minute and second (4..5), head bytes 10..23 and
// 28..35, block bytes 25..28 and 57..60, the blocks of heat systems without formula.
QList<QPair<int, int>> restoredRanges(const std::array<bool, 4> &used)
{
    QList<QPair<int, int>> r{{0, 3}, {6, 4}, {24, 4}};
    for (int k = 0; k < 4; ++k) {
        if (!used[size_t(k)])
            continue;
        const int b = ArchFile::BlockOffset(k);
        r << qMakePair(b + 0, 25) << qMakePair(b + 29, 28) << qMakePair(b + 61, 28);
    }
    return r;
}

} // namespace

class TestReportsExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        ExportToQX7_::Reset();
    }

    // ---- the round trip ----

    void roundTrip_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("four heat systems, error flags, formula 1-8") << 0;
        QTest::newRow("heat system 1 without formula") << 1;
        QTest::newRow("comma separator") << 2;
    }
    void roundTrip()
    {
        QFETCH(int, which);
        if (which == 2)
            common::SetDecimalSeparator(QLatin1Char(','));
        emu::Device d(options(3));
        QByteArray &m = d.memory();
        // transducers 1 and 3, heat systems 1-1, 2-1, 1-8, 1-3
        m[17] = char(0x05);
        const quint8 serial1[4] = {0x78, 0x56, 0x34, 0x12}, serial3[4] = {0x01, 0x00, 0x00, 0x99};
        for (int i = 0; i < 4; ++i) {
            m[32 + i] = char(serial1[i]);
            m[40 + i] = char(serial3[i]);
        }
        m[64] = char(0x4B);
        m[65] = char(0x12);
        m[68] = char(0x01);
        m[69] = char(0x20);
        const float ki1 = 2.5f, ki3 = 0.125f;
        std::memcpy(m.data() + 128, &ki1, 4);
        std::memcpy(m.data() + 136, &ki3, 4);
        const quint8 desc[4][9] = {{0x00, 0x6A, 0x01, 0x19, 0x00, 0x21, 0x10, 0x04, 0x00},
                                   {0x10, 0x02, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00},
                                   {0x07, 0x22, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00},
                                   {0x02, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 9; ++i)
                m[160 + 9 * j + i] = char(desc[j][i]);
        const QByteArray file = meterFile(d, [&](ArchiveFileEdit &f) {
            f.setFormula(2, 7);
            if (which == 1)
                f.setFormula(0, 255);
        });
        std::array<bool, 4> used{true, true, true, true};
        if (which == 1)
            used[0] = false;

        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(file));
        const Exported e = exportMeter(b, {}, {});
        QCOMPARE(e.result, ExportResult::Written);
        const QByteArray &x = e.bytes;
        QVERIFY(!x.isEmpty());
        QCOMPARE(b.view.asked.size(), 0);

        // header: what a meter writes, but for the fields listed here
        QCOMPARE(x.left(5), QByteArray("QX-7M"));
        QCOMPARE(x.at(5), '\0');
        QCOMPARE(x.at(6), file.at(6));                       // the stored model code
        QCOMPARE(x.mid(8, 4), file.mid(8, 4));                // the meter's number, not the key 345678
        QCOMPARE(x.mid(12, 4), file.mid(12, 4));
        QCOMPARE(x.mid(16, 6), file.mid(16, 6));
        QCOMPARE(ArchFile::GetU16(reinterpret_cast<const quint8 *>(x.constData()) + 22), quint16(896));
        // the read date is kept; the time becomes 24:00:00
        QCOMPARE(x.mid(24, 3), file.mid(24, 3));
        QCOMPARE(x.mid(27, 3), QByteArray("\x18\x00\x00", 3));
        // monthly and yearly archives and the instantaneous values are not stored
        QCOMPARE(u32(x, 52), 0u);
        QCOMPARE(u32(x, 60), 0u);
        QCOMPARE(x.mid(72, 184), QByteArray(184, '\0'));

        // configuration block: the fields its texts carry; every other byte zero
        QCOMPARE(x.at(256 + 17), char(0x05));
        for (int i : {0, 2}) { // the transducers present
            QCOMPARE(x.mid(256 + 32 + 4 * i, 4), file.mid(256 + 32 + 4 * i, 4));
            QCOMPARE(x.mid(256 + 64 + 2 * i, 2), file.mid(256 + 64 + 2 * i, 2));
            QCOMPARE(x.mid(256 + 128 + 4 * i, 4), file.mid(256 + 128 + 4 * i, 4));
        }
        for (int j = 0; j < 4; ++j) // the mode byte (8) is not carried
            QCOMPARE(x.mid(256 + 160 + 9 * j, 8), file.mid(256 + 160 + 9 * j, 8));
        QByteArray rest = x.mid(256, 640);
        for (int i : {17})
            rest[i] = 0;
        for (int i : {32, 33, 34, 35, 40, 41, 42, 43, 64, 65, 68, 69, 128, 129, 130, 131, 136, 137, 138, 139})
            rest[i] = 0;
        for (int i = 160; i < 196; ++i)
            rest[i] = 0;
        QCOMPARE(rest, QByteArray(640, '\0'));

        // records: each exported record is the file's record of the same date and hour
        const model::HeaderInfo hf = model::header(file), hx = model::header(x);
        for (int a : {Hourly, Daily}) {
            QHash<qint64, int> slotOfStamp;
            for (quint32 s = 1; s <= hf.count[a]; ++s)
                slotOfStamp.insert(stampOf(file.constData() + hf.offset[a] + 512 * (s - 1)), int(s));
            // as many as the import stored with a working time
            int stored = 0;
            const int ref = which == 1 ? 1 : 0;
            for (const QStringList &r : b.columns(table(ref, a), {QStringLiteral("Tp")}, QStringLiteral("rowid")))
                stored += r[0] != model::Dash ? 1 : 0;
            QCOMPARE(int(hx.count[a]), stored);
            QVERIFY(hx.count[a] > 5);
            int lastSlot = 0;
            for (quint32 s = 1; s <= hx.count[a]; ++s) {
                const char *rec = x.constData() + hx.offset[a] + 512 * (s - 1);
                const int o = slotOfStamp.value(stampOf(rec), 0);
                QVERIFY2(o > lastSlot, qPrintable(QStringLiteral("archive %1 slot %2").arg(a).arg(s)));
                lastSlot = o;
                const char *orig = file.constData() + hf.offset[a] + 512 * (o - 1);
                for (const auto &[at, len] : restoredRanges(used)) {
                    QVERIFY2(std::memcmp(rec + at, orig + at, size_t(len)) == 0,
                             qPrintable(QStringLiteral("archive %1 slot %2 bytes %3..%4").arg(a).arg(s).arg(at).arg(at + len - 1)));
                }
                // the hour as stored: a record written at 23:59 goes out as hour 24
                const int hour = orig[3] == 23 && orig[4] == 59 ? 24 : orig[3];
                QCOMPARE(int(rec[3]), hour);
                QCOMPARE(QByteArray(rec + 4, 2), QByteArray(2, '\0'));
                if (!used[0])
                    QCOMPARE(QByteArray(rec + 36, 119), QByteArray(119, '\0'));
            }
        }

        // events: all of them, newest first, as the file has them
        QCOMPARE(hx.count[Events], hf.count[Events]);
        QCOMPARE(x.mid(hx.offset[Events], 8 * hx.count[Events]), file.mid(hf.offset[Events], 8 * hf.count[Events]));
        QCOMPARE(x.size(), qsizetype(hx.offset[Events] + 8 * hx.count[Events]));

        // the export imported again gives the same tables
        Base again;
        QVERIFY(again.ok);
        QVERIFY(again.import(x));
        for (int k = 0; k < 4; ++k)
            for (int a : {Hourly, Daily}) {
                if (!used[size_t(k)]) {
                    QVERIFY(!again.dm.TableExists(table(k, a)));
                    continue;
                }
                const QString t = table(k, a);
                const QString where = QStringLiteral("rowid");
                auto withTime = [](QList<QStringList> rows) {
                    QList<QStringList> out;
                    for (QStringList &r : rows)
                        if (r[model::cTp] != model::Dash)
                            out << r.mid(0, model::cCode) + r.mid(model::cCode + 1);
                    return out;
                };
                const QString d = diff(withTime(again.rows(t, where)), withTime(b.rows(t, where)));
                QVERIFY2(d.isEmpty(), qPrintable(t + QStringLiteral(": ") + d));
            }
        const QString dEv = diff(again.rows(QStringLiteral("События") + Key, QStringLiteral("rowid")),
                                 b.rows(QStringLiteral("События") + Key, QStringLiteral("rowid")));
        QVERIFY2(dEv.isEmpty(), qPrintable(dEv));
    }

    // ---- the header and the file name ----

    void fileName_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("six digits") << "123456" << "00123456_01.03.2016_to_31.03.2016.qx7";
        QTest::newRow("eight digits") << "12345678" << "12345678_01.03.2016_to_31.03.2016.qx7";
        QTest::newRow("nine digits") << "123456789" << "123456789_01.03.2016_to_31.03.2016.qx7";
        QTest::newRow("one digit") << "7" << "00000007_01.03.2016_to_31.03.2016.qx7";
    }
    void fileName()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QCOMPARE(FNameCreate(key, QDate(2016, 3, 1), QDate(2016, 3, 31)), name);
    }

    void formulaBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("byte");   // -1: not converted
        QTest::newRow("1-8 ") << "1-8 " << 7;
        QTest::newRow("1-12") << "1-12" << 11;
        QTest::newRow("2-1 ") << "2-1 " << 16;
        QTest::newRow("4-16") << "4-16" << 63;
        QTest::newRow("Нет ") << "Нет " << 255;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "a-b " << -1;
        QTest::newRow("no number") << "1- " << -1;
        QTest::newRow("group 5") << "5-7 " << -1;
        QTest::newRow("text after the blank") << "1-2 x" << -1;
    }
    void formulaBytes()
    {
        QFETCH(QString, text);
        QFETCH(int, byte);
        dlg::Responder r;
        if (byte < 0)
            r.expect(QStringLiteral("Ошибка при конвертировании формул!"));
        QCOMPARE(int(ConvFormToChar(text)), byte < 0 ? int(FormulaConvFailed) : byte);
        QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    void errorMask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mask");
        QTest::newRow("none") << "" << 0;
        QTest::newRow("U E D") << "UED" << 0x07;
        QTest::newRow("g") << "g" << 0x28;
        QTest::newRow("G c") << "Gc" << 0xD0;
        QTest::newRow("lower u, upper C, others") << "uCx1 " << 0;
    }
    void errorMask()
    {
        QFETCH(QString, text);
        QFETCH(int, mask);
        QCOMPARE(int(ConvErrMask(text)), mask);
    }

    // ---- the configuration texts ----

    void configTexts()
    {
        std::array<QString, 52> t;
        t[0] = QStringLiteral("12345678 Тип:t123=311 P12=12 Ки= 2,50000 (л/имп)");
        t[2] = QStringLiteral(" Тип:t123=000 P12=00 Ки= 1.00000 (л/имп)"); // all-zero serial
        t[8] = QStringLiteral("1-12");
        t[9] = QStringLiteral("не определён");
        t[10] = QStringLiteral("1-8 ");
        t[11] = QStringLiteral("2-3 ");
        // Контур<k><channel>: channel c of heat system k at 12 + 4c + k
        auto ch = [&](int c, int k) -> QString & { return t[size_t(12 + 4 * c + k)]; };
        ch(0, 0) = QStringLiteral("G1=2имп");
        ch(1, 0) = QStringLiteral("G2=3элм");
        ch(2, 0) = QStringLiteral("G3=1P2 ");
        ch(3, 0) = QStringLiteral("t1=10");
        ch(6, 0) = QStringLiteral("t4=73");
        ch(7, 0) = QStringLiteral("P1=11");
        ch(9, 0) = QStringLiteral("P3=51");
        ch(2, 3) = QStringLiteral("G3=4P1 ");
        const ConfigBlock im = ParseConfigTexts(t);
        QCOMPARE(int(im[17]), 0x05);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(im.data()) + 32, 4), QByteArray("\x78\x56\x34\x12", 4));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(im.data()) + 40, 4), QByteArray(4, '\0'));
        // t123 = 3, 1, 1 in bits 0..8; P12 = 1, 2 in bits 9..10 and 12..13
        QCOMPARE(ArchFile::GetU16(im.data() + 64), quint16(3 | 1 << 3 | 1 << 6 | 1 << 9 | 2 << 12));
        QCOMPARE(ArchFile::GetFloat(im.data() + 128), 2.5f);
        QCOMPARE(ArchFile::GetFloat(im.data() + 136), 1.0f);
        QCOMPARE(int(im[160]), 11);
        QCOMPARE(int(im[169]), 0x3F);
        QCOMPARE(int(im[178]), 7);
        QCOMPARE(int(im[187]), 18);
        // G word: G1 2 имп, G2 3 элм, G3 1 "P2 " with bit 15
        QCOMPARE(ArchFile::GetU16(im.data() + 161), quint16(2 | 1 << 3 | 3 << 5 | 0 << 8 | 1 << 10 | 3 << 13 | 0x8000));
        QCOMPARE(ArchFile::GetU16(im.data() + 163), quint16(1 | 1 << 3 | 5 << 8 | 1 << 11));
        QCOMPARE(ArchFile::GetU32(im.data() + 165), quint32(1 | 0 << 3 | 7 << 15 | 3 << 18));
        QCOMPARE(ArchFile::GetU16(im.data() + 187 + 1), quint16(4 << 10 | 2 << 13 | 0x8000));
        // nothing else
        ConfigBlock rest = im;
        for (int i : {17, 32, 33, 34, 35, 64, 65, 128, 129, 130, 131, 136, 137, 138, 139})
            rest[size_t(i)] = 0;
        for (int i = 160; i < 196; ++i)
            rest[size_t(i)] = 0;
        QCOMPARE(rest, ConfigBlock{});

        // a text without the form the import writes is a conversion error
        for (const QString &bad : {QStringLiteral("12345678"), QStringLiteral("1234567X Тип:t123=311 P12=12 Ки= 2 (л/имп)"),
                                   QStringLiteral("12345678 Тип:t123=3x1 P12=12 Ки= 2 (л/имп)"),
                                   QStringLiteral("12345678 Тип:t123=311 P12=12 Ки= abc (л/имп)")}) {
            std::array<QString, 52> b{};
            b[0] = bad;
            QVERIFY_THROWS_EXCEPTION(common::EConvertError, ParseConfigTexts(b));
        }
    }

    // The texts come from the table's first row (Код 1) whatever the period; a meter
    // imported without configuration block is exported without one.
    void configFromTheNewestRow()
    {
        emu::Device d(options(3));
        d.memory()[17] = char(0x01);
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(meterFile(d)));
        const std::optional<TMeterRow> row = ReadMeterRow(b.dm, Key);
        QVERIFY(row);
        // a period of the oldest records only
        const Exported e = exportMeter(b, row->DateHomeDay, row->DateHomeDay.addDays(2));
        QCOMPARE(e.result, ExportResult::Written);
        QCOMPARE(ArchFile::GetU16(reinterpret_cast<const quint8 *>(e.bytes.constData()) + 22), quint16(896));
        QCOMPARE(e.bytes.at(256 + 17), char(0x01));

        Base c;
        QVERIFY(c.ok);
        QVERIFY(c.import(meterFile(d, [](ArchiveFileEdit &f) { f.dropConfig(); })));
        const Exported u = exportMeter(c, {}, {});
        QCOMPARE(u.result, ExportResult::Written);
        const model::HeaderInfo h = model::header(u.bytes);
        QCOMPARE(ArchFile::GetU16(reinterpret_cast<const quint8 *>(u.bytes.constData()) + 22), quint16(256));
        QCOMPARE(h.offset[Hourly], 256);
        QVERIFY(h.count[Hourly] > 0);
        ArchFile::Reader rd;
        QVERIFY2(rd.open(c.dir.filePath(u.name)), qPrintable(rd.error()));
        QVERIFY(!rd.hasConfig());
    }

    // ---- heat systems, years and the edge cases ----

    // Heat system 2 misses some hours of heat system 1: its records there repeat its
    // sums and carry missing instantaneous values; the rows after them line up by
    // date and hour.
    void heatSystemsAlignedByTime()
    {
        emu::Device d(options(3));
        Base b;
        QVERIFY(b.ok);
        const QByteArray file = meterFile(d);
        QVERIFY(b.import(file));
        // heat system 2 loses two working hours of its table
        const QList<QStringList> codes = b.columns(table(1, Hourly), {QStringLiteral("Код"), QStringLiteral("Tp")},
                                                   b.dm.Quote(QStringLiteral("Код")));
        QList<int> drop;
        for (const QStringList &r : codes)
            if (r[1] != model::Dash && drop.size() < 2 && r[0].toInt() > 30)
                drop << r[0].toInt();
        QCOMPARE(drop.size(), 2);
        for (int c : drop)
            b.dm.Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(b.dm.Quote(table(1, Hourly)), b.dm.Quote(QStringLiteral("Код"))), {c});
        const Exported e = exportMeter(b, {}, {});
        QCOMPARE(e.result, ExportResult::Written);
        const model::HeaderInfo hx = model::header(e.bytes), hf = model::header(file);
        QHash<qint64, int> slotOfStamp;
        for (quint32 s = 1; s <= hf.count[Hourly]; ++s)
            slotOfStamp.insert(stampOf(file.constData() + hf.offset[Hourly] + 512 * (s - 1)), int(s));
        int holes = 0;
        const int b2 = ArchFile::BlockOffset(1);
        for (quint32 s = 1; s <= hx.count[Hourly]; ++s) {
            const char *rec = e.bytes.constData() + hx.offset[Hourly] + 512 * (s - 1);
            const char *orig = file.constData() + hf.offset[Hourly] + 512 * (slotOfStamp.value(stampOf(rec)) - 1);
            const bool missing = ArchFile::IsMissing(reinterpret_cast<const quint8 *>(rec) + b2 + ArchFile::FieldT1);
            if (missing) {
                ++holes;
                // the sums of the hour before (the next older slot)
                const char *older = rec + 512;
                QCOMPARE(QByteArray(rec + b2, 20), QByteArray(older + b2, 20));
                for (int f : {ArchFile::FieldT2, ArchFile::FieldT3, ArchFile::FieldP1, ArchFile::FieldP2,
                              ArchFile::FieldP3, ArchFile::FieldT4})
                    QVERIFY(ArchFile::IsMissing(reinterpret_cast<const quint8 *>(rec) + b2 + f));
            } else {
                // M1 and t1 are those of the same hour (the sums lack the lost
                // hours' increments only)
                QCOMPARE(QByteArray(rec + b2 + 61, 28), QByteArray(orig + b2 + 61, 28));
            }
            // heat system 1 is whole
            QCOMPARE(QByteArray(rec + 36, 119).mid(0, 20), QByteArray(orig + 36, 20));
        }
        QCOMPARE(holes, 2);
    }

    // The sums restart at the first row of a new year, as the meter's do.
    void sumsRestartInANewYear()
    {
        // daily records over the turn of the year, the meter's totals restarting
        emu::Device d(options(3, QDateTime(QDate(2016, 1, 5), QTime(13, 0))));
        const QByteArray file = meterFile(d, [](ArchiveFileEdit &f) {
            const int n = f.count(Daily);
            float total = 0;
            for (int s = n; s >= 1; --s) {
                const QByteArray &r = f.entry(Daily, s);
                const bool newYear = r.at(2) == 16 && (s == n || f.entry(Daily, s + 1).at(2) == 15);
                total = newYear ? 24 : total + 24;
                f.setFloat(Daily, s, ArchiveFileEdit::blockField(0, 29), total);
                f.setFloat(Daily, s, ArchiveFileEdit::blockField(0, 0), total * 2);
            }
        });
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(file));
        const Exported e = exportMeter(b, {}, {});
        QCOMPARE(e.result, ExportResult::Written);
        const model::HeaderInfo hx = model::header(e.bytes);
        int firstOfYear = 0;
        for (quint32 s = 1; s <= hx.count[Daily]; ++s) {
            const char *rec = e.bytes.constData() + hx.offset[Daily] + 512 * (s - 1);
            if (rec[0] == 1 && rec[1] == 1 && rec[2] == 16) {
                firstOfYear = int(s);
                QCOMPARE(flt(e.bytes, hx.offset[Daily] + 512 * (s - 1) + 36 + 29), 24.0f);
                QCOMPARE(flt(e.bytes, hx.offset[Daily] + 512 * (s - 1) + 36 + 0), 48.0f);
            }
        }
        QVERIFY(firstOfYear > 0);
        QVERIFY(flt(e.bytes, hx.offset[Daily] + 512 * firstOfYear + 36 + 29) > 24.0f * 2); // 31 December
    }

    // A period whose hourly rows have no working time: the hourly archive is empty and
    // the daily one starts at 896; a row with " ---- " in t3 writes 0; a negative
    // M1-M2 adds nothing; formula 1-8 sums M2 times Tp.
    void storedValues()
    {
        emu::Device d(options(3));
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(meterFile(d, [](ArchiveFileEdit &f) { f.setFormula(0, 7); })));
        const QString t = table(0, Daily);
        const QString code = b.dm.Quote(QStringLiteral("Код"));
        // the two oldest rows with data
        QList<int> rows;
        for (const QStringList &r : b.columns(t, {QStringLiteral("Код"), QStringLiteral("Tp")}, code))
            if (r[1] != model::Dash && rows.size() < 2)
                rows << r[0].toInt();
        QCOMPARE(rows.size(), 2);
        auto set = [&](int row, const QString &col, const QString &v) {
            b.dm.Exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(b.dm.Quote(t), b.dm.Quote(col), code), {v, row});
        };
        set(rows[0], QStringLiteral("M2"), QStringLiteral("2.5"));
        set(rows[0], QStringLiteral("Tp"), QStringLiteral("4"));
        set(rows[0], QStringLiteral("M1-M2"), QStringLiteral("3"));
        set(rows[1], QStringLiteral("M2"), QStringLiteral("1"));
        set(rows[1], QStringLiteral("Tp"), QStringLiteral("24"));
        set(rows[1], QStringLiteral("M1-M2"), QStringLiteral("-7"));
        set(rows[1], QStringLiteral("t3"), model::Dash);
        b.dm.Exec(QStringLiteral("UPDATE %1 SET Tp = ?").arg(b.dm.Quote(table(0, Hourly))), {model::Dash});
        const Exported e = exportMeter(b, {}, {});
        QCOMPARE(e.result, ExportResult::Written);
        const model::HeaderInfo hx = model::header(e.bytes);
        QCOMPARE(hx.count[Hourly], 0u);
        QCOMPARE(hx.offset[Daily], 896);
        const qint64 oldest = hx.offset[Daily] + 512LL * (hx.count[Daily] - 1);
        const qint64 second = oldest - 512;
        QCOMPARE(flt(e.bytes, oldest + 36 + 4), 10.0f);           // 2.5 × 4
        QCOMPARE(flt(e.bytes, second + 36 + 4), 34.0f);           // + 1 × 24
        QCOMPARE(flt(e.bytes, oldest + 36 + 29), 4.0f);
        QCOMPARE(flt(e.bytes, second + 36 + 29), 28.0f);
        QCOMPARE(flt(e.bytes, second + 36 + 49), 3.0f);           // -7 adds nothing
        QCOMPARE(flt(e.bytes, second + 36 + 69), 0.0f);           // t3 " ---- "
    }

    // ---- what the user sees ----

    void existingFileAndFailures()
    {
        emu::Device d(options(3));
        Base b;
        QVERIFY(b.ok);
        QVERIFY(b.import(meterFile(d)));
        const std::optional<TMeterRow> row = ReadMeterRow(b.dm, Key);
        QVERIFY(row);
        const QString name = FNameCreate(Key, row->DateHomeDay, row->DateRead);
        const QString path = b.dir.filePath(name);
        QVERIFY(save(path, QByteArray("old")));
        View view;
        {
            // "No" keeps the old file
            dlg::Responder r;
            r.expect(QStringLiteral("Файл ") + name + QStringLiteral(" уже создан. Заменить?"), dlg::IDNO);
            TExportFile x(b.dm, view);
            QCOMPARE(x.CreateFile(*row, row->DateHomeDay, row->DateRead), ExportResult::Declined);
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(readAll(path), QByteArray("old"));
        }
        {
            // a database error while writing: the message, and the old file stays whole
            b.dm.Exec(QStringLiteral("UPDATE %1 SET Tp = 'x1' WHERE %2 = 40")
                          .arg(b.dm.Quote(table(0, Hourly)), b.dm.Quote(QStringLiteral("Код"))));
            dlg::Responder r;
            r.expect(QStringLiteral("Файл ") + name + QStringLiteral(" уже создан. Заменить?"), dlg::IDYES);
            r.expect(QStringLiteral("Значение 'x1' недопустимо: это не число"));
            TExportFile x(b.dm, view);
            QCOMPARE(x.CreateFile(*row, row->DateHomeDay, row->DateRead), ExportResult::Failed);
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(readAll(path), QByteArray("old"));
            QCOMPARE(QDir(b.dir.path()).entryList(QDir::Files).filter(QStringLiteral(".qx7")).size(), 2); // the import's and the old one
        }
        {
            // the database refusing to be read (another program's lock): the cause and
            // the file not made, never the statement; the old file stays whole
            sqlite3 *other = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(b.dm.FileName()).constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
            dlg::Responder r;
            r.expect(QStringLiteral("Файл ") + name + QStringLiteral(" уже создан. Заменить?"), dlg::IDYES);
            r.expect(QStringLiteral("База данных занята другой программой: файл ") + name + QStringLiteral(" не создан"));
            TExportFile x(b.dm, view);
            QCOMPARE(x.CreateFile(*row, row->DateHomeDay, row->DateRead), ExportResult::Failed);
            sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(other);
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().size(), 2);
            QCOMPARE(r.shown()[1].text, QStringLiteral("База данных занята другой программой: файл ") + name +
                                            QStringLiteral(" не создан"));
            QCOMPARE(readAll(path), QByteArray("old"));
        }
        {
            // a formula text that is no code: nothing is written
            TMeterRow bad = *row;
            bad.Formula[2] = QStringLiteral("x");
            QFile::remove(path);
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка при конвертировании формул!"));
            TExportFile x(b.dm, view);
            QCOMPARE(x.CreateFile(bad, row->DateHomeDay, row->DateRead), ExportResult::Declined);
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY(!QFile::exists(path));
        }
        {
            // a key that is not digits never reaches a table name
            TMeterRow bad = *row;
            bad.Key = QStringLiteral("1; DROP TABLE Config");
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка создания файла"), dlg::IDOK);
            TExportFile x(b.dm, view);
            QCOMPARE(x.CreateFile(bad, row->DateHomeDay, row->DateRead), ExportResult::Declined);
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY(b.dm.TableExists(QStringLiteral("Config")));
        }
    }
};

QTEST_GUILESS_MAIN(TestReportsExport)
#include "test_reports_export.moc"
