// The QX-7 parameter table without its window: the 91 rows and the places of the
// parameter numbers, the texts of a value, the raw bytes of the meter, the check of
// an edited value and the parameter file (.EEP).
#include <QtTest>

#include <limits>

#include "common/CodePages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Params.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/devices/QX7ComputedFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using namespace QX7Params;

namespace {

// Copies the float's memory as it lies, so the expected bytes follow the byte order of the machine
// that runs the test: 12.5f is 00 00 48 41 on a little-endian one.
QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// A file that cannot be opened reads as empty, just like an empty one, so compare the result with
// non-empty content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so a file left under the same name is replaced whole. The
// destructor of f closes it, and the content is on disk for the code under test once this returns.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace

// The file tests share one temporary directory, removed with the object; each uses its own file
// name, so they do not depend on the order they run in.
class TestConsoleQX7Params : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // QtTest calls this before each test function and each data row. It undoes the comma that
    // decimalSeparator() leaves behind, which would otherwise turn an expected "3.0" into "3,0".
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }

    // Rows 1..91 hold parameters 0, 1, 26, 27, 31..117; each row's number finds the row.
    void rowsAndPlaces()
    {
        const auto &rows = Rows();
        QCOMPARE(int(rows.size()), 91);
        QList<int> numbers;
        for (const TParamRow &r : rows)
            numbers << r.Number;
        // Four single numbers and the 87 of 31..117 make the 91 rows.
        QList<int> expected{0, 1, 26, 27};
        for (int n = 31; n <= 117; ++n)
            expected << n;
        QCOMPARE(numbers, expected);
        // Grid rows count from 1, one more than the index in Rows(), which leaves 0 free to mean
        // "no row".
        for (int i = 0; i < 91; ++i)
            QCOMPARE(GridRow(rows[size_t(i)].Number), i + 1);
        QCOMPARE(QString::fromUtf8(rows[5].Name), QStringLiteral("dtmn, Нижний предел разности температур dt"));
        QCOMPARE(QString::fromUtf8(rows[88].Factory), QStringLiteral("0.000019"));
        QCOMPARE(QString::fromUtf8(rows[17].Name), QStringLiteral("P2а2, Коэффициенты полинома P2  <a2>"));
        // Numbers from the gaps between the rows, and one beyond each end.
        for (int n : {7, 25, 2, 6, 28, 30, 118, -1})
            QCOMPARE(GridRow(n), 0);
        // The mask parameters form two runs, 2..6 at places 0..4 and 28..30 at places 5..7. They
        // have no grid row, and a number outside both runs gives -1.
        QCOMPARE(MaskIndex(2), 0);
        QCOMPARE(MaskIndex(6), 4);
        QCOMPARE(MaskIndex(28), 5);
        QCOMPARE(MaskIndex(30), 7);
        for (int n : {1, 7, 26, 31})
            QCOMPARE(MaskIndex(n), -1);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(MaskIndex(MaskParam(i)), i);
    }

    void rowTexts_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("flagsP");
        QTest::addColumn<QString>("text");
        // The text rounds 2.5 up to 3, while RawOfValue() in rawBytes() rounds 2.5 to the even 2:
        // the two roundings differ on exact halves.
        QTest::newRow("byte row: whole, half away from zero") << 26 << 2.5 << 0 << "3";
        QTest::newRow("float: one decimal at least") << 32 << 3.0 << 0 << "3.0";
        QTest::newRow("float: five at most") << 38 << 50.98580169677734 << 0 << "50.9858";
        // At five decimals 0.000019 becomes 0.00002, so the text alone cannot give back the value;
        // TParamStore keeps the bytes read for that reason.
        QTest::newRow("1.9e-5 shows rounded") << 115 << double(1.9e-5f) << 0 << "0.00002";
        QTest::newRow("below 5e-6 shows 0.0") << 113 << 3e-6 << 0 << "0.0";
        QTest::newRow("negative") << 39 << -4.07886 << 0 << "-4.07886";
        // Rounding leaves a zero that still carries the minus sign, and the text must drop it.
        QTest::newRow("tiny negative is not -0.0") << 39 << -1e-7 << 0 << "0.0";
        // 0x7F sets every flag but the top one and 0x80 the top one alone, so the pair shows that
        // bit 7 by itself decides whether row 117 shows its value.
        QTest::newRow("117 without shunting") << 117 << 12.5 << 0x7F << "0";
        QTest::newRow("117 with shunting") << 117 << 12.5 << 0x80 << "12.5";
    }
    void rowTexts()
    {
        QFETCH(int, n);
        QFETCH(double, x);
        QFETCH(int, flagsP);
        QFETCH(QString, text);
        QCOMPARE(RowText(n, x, quint8(flagsP)), text);
    }

    void decimalSeparator()
    {
        common::SetDecimalSeparator(QLatin1Char(','));
        QCOMPARE(RowText(40, 1.5, 0), QStringLiteral("1,5"));
        double v = 0;
        // The separator governs the text shown, not what may be typed: a dot is still accepted
        // while the comma is set.
        QCOMPARE(CheckEdit(40, QStringLiteral("1.25"), &v), TEditCheck::Ok);
        QCOMPARE(v, 1.25);
    }

    void colours()
    {
        // Texts are compared as numbers, so a different count of decimals is no difference.
        QVERIFY(!ValuesDiffer(QStringLiteral("3.0"), QStringLiteral("3")));
        QVERIFY(ValuesDiffer(QStringLiteral("3.0"), QStringLiteral("6.0")));
        QVERIFY(!ValuesDiffer(QStringLiteral("3.0"), QString()));        // nothing read: white
        QVERIFY(ValuesDiffer(QStringLiteral("1.0"), QStringLiteral("x")));  // "x" counts as 0
        QVERIFY(!ValuesDiffer(QStringLiteral("0.0"), QStringLiteral("x")));
    }

    void rawBytes()
    {
        // char(200) is negative where char is signed; the result must still be 200, not -56.
        QCOMPARE(ValueOfRaw(5, QByteArray(1, char(200))), 200.0);
        QCOMPARE(ValueOfRaw(115, single(1.9e-5f)), double(1.9e-5f));
        QCOMPARE(RawOfValue(5, 2.5), QByteArray(1, 2));   // halves to even
        QCOMPARE(RawOfValue(5, 3.5), QByteArray(1, 4));
        QCOMPARE(RawOfValue(40, 12.5), single(12.5f));
        QCOMPARE(RawOfValue(115, 1.9e-5), single(1.9e-5f));
    }

    // Values no parameter holds, from a file or a computation: no undefined
    // conversion; shown in the general format, no bytes to send, out of range.
    void valuesBeyondTheParameters_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("text");     // the table's text of a byte parameter
        QTest::addColumn<QByteArray>("raw");   // hex; empty: nothing to send
        QTest::addColumn<bool>("inRange");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("byte 1e300") << 5 << 1e300 << "1E300" << QByteArray() << false;
        QTest::newRow("byte -1e300") << 5 << -1e300 << "-1E300" << QByteArray() << false;
        QTest::newRow("byte infinity") << 0 << inf << "INF" << QByteArray() << false;
        // 1e20 is a multiple of 256, so its low 8 bits are 0. It fits a single and therefore
        // yields a byte, unlike 1e300.
        QTest::newRow("byte beyond 64 bits, a single") << 1 << 1e20 << "1E20" << QByteArray("00") << false;
        // 300 is 0x12C, of which 2c remains. Bytes can come out although InRange() is false, so a
        // non-empty result does not prove that the value fits.
        QTest::newRow("byte 300.4: its low 8 bits") << 26 << 300.4 << "300" << QByteArray("2c") << false;
        QTest::newRow("byte -1") << 27 << -1.0 << "-1" << QByteArray("ff") << false;
        QTest::newRow("byte 255.4") << 27 << 255.4 << "255" << QByteArray("ff") << true;
        QTest::newRow("float beyond the single") << 40 << 1e39 << QString() << QByteArray() << false;
        QTest::newRow("float near the single's end") << 40 << 3e38 << QString() << single(3e38f).toHex() << true;
    }
    void valuesBeyondTheParameters()
    {
        QFETCH(int, n);
        QFETCH(double, x);
        QFETCH(QString, text);
        QFETCH(QByteArray, raw);
        QFETCH(bool, inRange);
        // Float rows leave the text column empty, so only byte parameters are compared.
        if (IsByte(n))
            QCOMPARE(RowText(n, x, 0), text);
        QCOMPARE(RawOfValue(n, x).toHex(), raw);
        QCOMPARE(InRange(n, x), inRange);
        // the command block of the parameter write carries the same bytes, or is none
        const QByteArray block = QX7_Frm::WriteParamBlock(quint8(n), x);
        QCOMPARE(block.isEmpty(), raw.isEmpty());
        // The value starts at byte 3 of the block; raw holds two hex digits per byte, hence the
        // halved length.
        if (!raw.isEmpty())
            QCOMPARE(block.mid(3, raw.size() / 2).toHex(), raw);
    }

    void editChecks_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("check");
        QTest::newRow("float") << 40 << "12.5" << int(TEditCheck::Ok);
        QTest::newRow("comma") << 40 << "12,5" << int(TEditCheck::Ok);
        QTest::newRow("letters") << 40 << "abc" << int(TEditCheck::NotNumber);
        QTest::newRow("empty") << 40 << "" << int(TEditCheck::NotNumber);
        QTest::newRow("beyond a single") << 40 << "1e39" << int(TEditCheck::OutOfRange);
        QTest::newRow("byte 255") << 26 << "255" << int(TEditCheck::Ok);
        // Rounding comes before the range test: 255.4 counts as 255.
        QTest::newRow("byte 255.4 rounds in") << 26 << "255.4" << int(TEditCheck::Ok);
        QTest::newRow("byte 300") << 26 << "300" << int(TEditCheck::OutOfRange);
        QTest::newRow("byte -1") << 1 << "-1" << int(TEditCheck::OutOfRange);
    }
    void editChecks()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QFETCH(int, check);
        QCOMPARE(int(CheckEdit(n, text)), check);
    }

    // The bytes read go back while the text is the one shown for them.
    void storeKeepsBytesWhileTextUnchanged()
    {
        TParamStore s;
        s.SetRead(115, single(1.9e-5f), QStringLiteral("0.00002"));
        // Encoding the text "0.00002" anew would give another single than the 1.9e-5 that was
        // read.
        QCOMPARE(s.RawFor(115, QStringLiteral("0.00002")), single(1.9e-5f));
        QVERIFY(s.RawFor(115, QStringLiteral("0.00003")).isEmpty());
        QVERIFY(s.RawFor(40, QStringLiteral("1.0")).isEmpty());
        s.SetRead(200, single(1), QStringLiteral("1.0"));   // no such parameter
        QVERIFY(!s.HasRead(200));
        s.Clear();
        QVERIFY(s.RawFor(115, QStringLiteral("0.00002")).isEmpty());
    }

    // The section is written whole in key order; other sections stay; CR LF, code page 1251.
    void writeFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("w.EEP"));
        QVERIFY(writeAll(path, common::toCp1251(QStringLiteral("[Прибор]\r\nИмя=QX-7\r\n[EEPROM]\r\nPAR_7=5\r\n"
                                                                "PAR_40=1\r\nPAR_117=3\r\n"))));
        // An empty text means that the parameter gets no line in the file.
        const auto text = [](int n) {
            if (n == 2)
                return QStringLiteral("192");
            if (n == 40)
                return QStringLiteral("9.0");
            if (n == 115)
                return QStringLiteral("0.00002");
            return QString();
        };
        QString error;
        QVERIFY2(WriteEepFile(path, text, &error), qPrintable(error));
        // PAR_7 and PAR_117 are gone because the old section is not merged: the callback gives 117
        // no text, and 7 is no parameter of the table.
        QCOMPARE(readAll(path), common::toCp1251(QStringLiteral("[Прибор]\r\nИмя=QX-7\r\n[EEPROM]\r\nPAR_2=192\r\n"
                                                                 "PAR_40=9.0\r\nPAR_115=0.00002\r\n")));
        QVERIFY(!WriteEepFile(m_dir.filePath(QStringLiteral("no/such/dir/x.EEP")), text, &error));
        QVERIFY(!error.isEmpty());
    }

    void readFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("r.EEP"));
        QVERIFY(writeAll(path, "[EEPROM]\r\nPAR_0=4\r\nPAR_40=1,5\r\nPAR_41=1.5\r\nPAR_42=abc\r\nPAR_43=\r\n"
                               "PAR_117=7\r\nPAR_200=1\r\n[OTHER]\r\nPAR_44=2\r\n"));
        const QMap<int, double> v = ReadEepFile(path);
        // Skipped are texts that are no number, the unknown 200 and the key of another section,
        // and also 117, although its text is a number. Comma and dot both read as 1.5.
        QCOMPARE(v, (QMap<int, double>{{0, 4.0}, {40, 1.5}, {41, 1.5}}));
        QVERIFY(ReadEepFile(m_dir.filePath(QStringLiteral("missing.EEP"))).isEmpty());
    }

    // The computed table's file: two heading lines, records with Gi not 0.
    void computedFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("c.DAT"));
        QVERIFY(writeAll(path, "head 1\r\nhead 2\r\n1 0.5 10.0 0.25\r\n2 0 20.0 1\r\nbad line\r\n3 1,5 30 2\r\n"));
        const QList<QX7ComputedFile::TRecord> r = QX7ComputedFile::Read(path, false);
        // The record with Gi 0 and the line that is no record drop out, so r[1] is the line
        // numbered 3.
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].Gi, 0.5f);
        QCOMPARE(r[1].Ge, 30.0f);
        QCOMPARE(QX7ComputedFile::Read(path, true).at(1).Shs, 2.0f);
        QVERIFY(writeAll(path, "h\r\nh\r\n1 0 1\r\n2 0 2\r\n"));
        QVERIFY(QX7ComputedFile::Read(path, false).isEmpty());
    }
};

// Runs with a QCoreApplication, so the test needs no display and must not create widgets.
QTEST_GUILESS_MAIN(TestConsoleQX7Params)
#include "test_console_qx7_params.moc"
