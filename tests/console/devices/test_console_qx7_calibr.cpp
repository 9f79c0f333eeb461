// The QX-7 calibration page without its window: the calibration file byte for byte,
// its reader, the numbered backups, the editing commands, the deviation columns,
// the Gi corrections and the translation test.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7Y.h"

#include <QTemporaryDir>

using namespace QX7Calibr;

namespace {

// A calibration table of (Gi, Ge[, Shs]) texts.
TCells table(const QList<QStringList> &rows, bool shs = false)
{
    // One row more than the data, because row 0 is the header row. Each list goes to row r + 1
    // behind an empty text for column 0, so Gi lands in column 1, Ge in 2 and Shs, if given, in 3.
    // Two pairs give a table of three rows with the points in rows 1 and 2.
    TCells t(CalibrColumns(shs), int(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r)
        t.SetRow(r + 1, QStringList{QString()} + rows.at(r));
    return t;
}

// Reads from row 1, so the header text stays out of comparisons and a table with only its header
// row gives an empty list. It compares exact cell texts; values() is the one to use when only the
// numbers matter.
QStringList column(const TCells &t, int col)
{
    QStringList c;
    for (int r = 1; r < t.RowCount(); ++r)
        c << t.Cell(col, r);
    return c;
}

// Goes through CellValue, so a test can compare numbers without depending on how a command
// formatted them: "-2.000000E+000" and "-2" both count as -2.
QList<double> values(const TCells &t, int col)
{
    QList<double> v;
    for (int r = 1; r < t.RowCount(); ++r)
        v << CellValue(t.Cell(col, r));
    return v;
}

// "градуировочные пары для прошивки в прибор" in code page 866.
const QByteArray kTitle = QByteArray::fromHex(
    "A3E0A0A4E3A8E0AEA2AEE7ADEBA520AFA0E0EB20A4ABEF20AFE0AEE8A8A2AAA820A220AFE0A8A1AEE0");

// A file that cannot be opened reads as empty bytes. The comparisons against a non-empty expected
// text still fail then, but this helper cannot tell a missing file from an empty one.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes are written without text translation, so the CR LF pairs in the test data reach the
// disk unchanged. A failed QVERIFY here marks the test as failed but returns only from this
// helper; the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Drives one TCalibrPage without a window. Qt Test runs init() before each test function and again
// before each of its data rows, so a test starts from a fresh page, an empty folder and zeroed
// counters, and may change all of them freely. Questions and messages that the page raises are
// answered by a dlg::Responder set up inside the test.
class TestConsoleQX7Calibr : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the tests and replaced in init(). The OnCheckTable callback placed on it captures
    // this object and feeds the two counters below.
    TCalibrPage m_page;
    // m_checks counts the OnCheckTable calls and m_warnChecks those made with true, so the
    // difference is the number of calls made with false.
    int m_checks = 0, m_warnChecks = 0;

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // QDir name filters ignore case unless told otherwise, so "*.da?" would also match a "t.DAT"
    // written by a test. A test that counts backups must therefore not write a .DAT file into the
    // same folder.
    QStringList backups() const { return QDir(m_dir.path()).entryList({"*.da?"}, QDir::Files, QDir::Name); }

private Q_SLOTS:
    void init()
    {
        // The separator is a global setting and fileLayout() switches it to a comma, so it has to
        // be put back before the next test or data row formats a number.
        common::SetDecimalSeparator(QLatin1Char('.'));
        // Backup names depend on the backups already in the folder. A file left by an earlier test
        // would move the next one away from 1A.da0 and upset the counts.
        for (const QString &f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(path(f));
        // This assignment resets the whole page, including folder, address and callback, so it
        // must come before the lines that set them. A test that assigns a new page again, as
        // roundTrip() does, loses all three.
        m_page = TCalibrPage();
        m_page.BackupFolder = m_dir.path();
        // The address appears in the backup names in hexadecimal, which is why the tests look for
        // "1A.da0" and its successors.
        m_page.NetAddr = 0x1A;
        m_checks = m_warnChecks = 0;
        m_page.OnCheckTable = [this](bool warn) {
            ++m_checks;
            // A bool adds as 0 or 1, so only calls with warn set raise this counter.
            m_warnChecks += warn;
        };
    }

    // ---- the calibration file

    void fileLayout_data()
    {
        QTest::addColumn<bool>("shs");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QByteArray>("body");
        // N in the file counts from 0 while table rows count from 1: row 1 is written as N 0. Gi
        // 0.0025 becomes 2.500000e-03, with six decimals and a signed exponent of two digits.
        QTest::newRow("two points") << false << QList<QStringList>{{"0.001", "0"}, {"0.0025", "1.5"}}
                                    << QByteArray(" N       Gi            Ge\r\n"
                                                  "  0   1.000000e-03    0.000000e+00\r\n"
                                                  "  1   2.500000e-03    1.500000e+00\r\n");
        // fileLayout() runs with a comma as the separator, yet this row mixes "2,5" and "12.25".
        // Both have to be read as numbers, and both are written with a point.
        QTest::newRow("shs, non-negative exponents")
            << true << QList<QStringList>{{"2,5", "12.25", "1"}}
            << QByteArray(" N       Gi            Ge            Shs\r\n"
                          "  0   2.500000e+00    1.225000e+01    1.000000e+00\r\n");
        // a row that is not a number is left out, N keeps its row
        QTest::newRow("gap") << false << QList<QStringList>{{"abc", "1"}, {"1", ""}, {"-3E-12", "-20"}}
                             << QByteArray(" N       Gi            Ge\r\n"
                                           "  2   -3.000000e-12    -2.000000e+01\r\n");
        // The letter depends on the exponent's length: two digits go with a small e, three digits
        // with a capital E. Both values here need three digits, so both columns show the capital
        // form.
        QTest::newRow("exponent of three digits") << false << QList<QStringList>{{"1e-150", "1e+120"}}
                                                  << QByteArray(" N       Gi            Ge\r\n"
                                                                "  0   1.000000E-150    1.000000E+120\r\n");
    }
    void fileLayout()
    {
        QFETCH(bool, shs);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QByteArray, body);
        common::SetDecimalSeparator(QLatin1Char(','));   // the file keeps '.'
        QVERIFY(SaveCalibrationFile(path("t.DAT"), table(rows, shs), shs));
        QCOMPARE(readFile(path("t.DAT")), kTitle + "\r\n" + body);
    }

    void fileWithoutDataRowIsNotCreated()
    {
        // A table with only its header row counts as success although nothing is written, so a
        // caller cannot conclude from true that the file exists.
        QVERIFY(SaveCalibrationFile(path("none.DAT"), TCells(4, 1), false));
        QVERIFY(!QFile::exists(path("none.DAT")));
        QString error;
        // The folder "missing" does not exist, so opening the file fails. The call must return
        // false and also fill the error text.
        QVERIFY(!SaveCalibrationFile(path("missing/x.DAT"), table({{"1", "1"}}), false, &error));
        QVERIFY(!error.isEmpty());
    }

    void roundTrip()
    {
        // cells as the window writes them: Gi "%9.7e", Ge "%8.8f"
        const TCells t = table({{GiText(0.001, true), GeText(0)}, {GiText(0.0025, true), GeText(1.5)}});
        QVERIFY(SaveCalibrationFile(path("t.DAT"), t, false));
        QVERIFY(m_page.LoadCalibrationFile(path("t.DAT")));
        QCOMPARE(m_page.Calibr, t);
        // The cell shows three exponent digits and a capital E, while the file holds 1.000000e-03.
        // The load has to rebuild the window's form from the number, not copy the file's text, or
        // the comparison with t would fail.
        QCOMPARE(m_page.Calibr.Cell(1, 1), QStringLiteral("1.000000E-003"));
        // with shunting control on: the same points, Shs 0
        m_page = TCalibrPage();
        m_page.Shs = true;
        m_page.Calibr = TCells(5, 2);
        // Starts as true so that the false checked after the load proves the call wrote it. The
        // file has no Shs heading, which is what the flag reports.
        bool shsOn = true;
        QVERIFY(m_page.LoadCalibrationFile(path("t.DAT"), &shsOn));
        QVERIFY(!shsOn);
        QCOMPARE(column(m_page.Calibr, 1), column(t, 1));
        QCOMPARE(column(m_page.Calibr, 2), column(t, 2));
        QCOMPARE(column(m_page.Calibr, 3), QStringList(2, QStringLiteral("0.00000000")));
        QVERIFY(!m_page.LoadCalibrationFile(path("absent.DAT")));
    }

    void shsHeaderTurnsShsOn()
    {
        writeFile(path("s.DAT"), kTitle + "\r\n N       Gi            Ge            Shs\r\n"
                                          "  0   1.000000e-03    2.000000e+00    3.000000e+00\r\n"
                                          "  1   4.000000e-03    5.000000e+00    6.000000e+00\r\n");
        // The page starts with four columns, one point and Shs off. The load has to widen the
        // table to five columns, name the new one and replace the old point, not add to it.
        m_page.Calibr = table({{"9", "9"}});
        bool shsOn = false;
        QVERIFY(m_page.LoadCalibrationFile(path("s.DAT"), &shsOn));
        QVERIFY(shsOn);
        QVERIFY(m_page.Shs);
        QCOMPARE(m_page.Calibr.ColCount(), 5);
        QCOMPARE(m_page.Calibr.Cell(3, 0), QStringLiteral("Shs - внутр. зн."));
        QCOMPARE(column(m_page.Calibr, 1), (QStringList{"1.000000E-003", "4.000000E-003"}));
        QCOMPARE(column(m_page.Calibr, 2), (QStringList{"2.00000000", "5.00000000"}));
        QCOMPARE(column(m_page.Calibr, 3), (QStringList{"3.00000000", "6.00000000"}));
    }

    void reader_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QList<int>>("n");
        QTest::addColumn<QList<double>>("ge");
        // Only the pair of zeros at N 0 is dropped. The same zeros at N 5 are kept, and the points
        // stay in file order without being sorted by N, hence {5, 1}.
        QTest::newRow("zero point dropped, N 5 shown")
            << QByteArray("  0   0    0\r\n  5   0    0\r\n  1   1e-3    2\r\n") << QList<int>{5, 1}
            << QList<double>{0, 2};
        // The reader takes both the window's form, 1.5E-003, and the file's form, 1e-3, and
        // accepts a line that ends in a bare line feed.
        QTest::newRow("both exponent forms") << QByteArray("0 1.5E-003 2.5E+001\r\n1 1e-3 3e+00\n")
                                             << QList<int>{0, 1} << QList<double>{25, 3};
        // a line short of a value or with one too many is skipped, never shifted
        QTest::newRow("damaged lines") << QByteArray("  0   1e-3\r\n  1   1e-3   2   7\r\n  2   x   3\r\n"
                                                     "\r\n  3   2e-3   4\r\n")
                                       << QList<int>{3} << QList<double>{4};
        QTest::newRow("empty file body") << QByteArray() << QList<int>{} << QList<double>{};
    }
    void reader()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QList<int>, n);
        QFETCH(QList<double>, ge);
        const TFileContents c = ParseCalibrationFile(kTitle + "\r\n N       Gi            Ge\r\n" + lines);
        QVERIFY(!c.ShsHeader);
        QList<int> gotN;
        QList<double> gotGe;
        for (const TFilePoint &p : c.Points) {
            gotN << p.N;
            gotGe << p.Ge;
        }
        QCOMPARE(gotN, n);
        QCOMPARE(gotGe, ge);
    }

    void readerStopsAt25Points()
    {
        QByteArray body = kTitle + "\r\n N       Gi            Ge\r\n";
        // Gi runs from 1, so the first line is not a zero pair and is not dropped. Of the 30 lines
        // the first 25 stay, which makes the last Gi 25, and with the header row the table has 26
        // rows.
        for (int i = 0; i < 30; ++i)
            body += QByteArray::number(i) + " " + QByteArray::number(i + 1) + " " + QByteArray::number(i) + "\r\n";
        writeFile(path("big.DAT"), body);
        // The responder stands in for the user: expect() pairs a fragment of the dialog's text
        // with the answer to give. At the end failures() must be empty and pending() must be 0,
        // which shows that the dialogs came as announced and none of them was left out.
        dlg::Responder r;
        r.expect(QStringLiteral("более 25 точек"), dlg::mrOk);
        QVERIFY(m_page.LoadCalibrationFile(path("big.DAT")));
        QCOMPARE(m_page.Calibr.RowCount(), 26);
        QCOMPARE(CellValue(m_page.Calibr.Cell(1, 25)), 25.0);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    // ---- backups

    void backupNames_data()
    {
        QTest::addColumn<int>("addr");
        QTest::addColumn<QString>("name");
        // The name is the address in capital hexadecimal without leading zeros: 0x100 gives
        // "100.da0" and 0 gives "0.da0", not "00.da0".
        QTest::newRow("1A") << 0x1A << "1A.da0";
        QTest::newRow("100") << 0x100 << "100.da0";
        QTest::newRow("0") << 0 << "0.da0";
    }
    void backupNames()
    {
        QFETCH(int, addr);
        QFETCH(QString, name);
        QCOMPARE(QFileInfo(BackupFileName(m_dir.path(), addr)).fileName(), name);
    }

    void backupRotation()
    {
        m_page.Calibr = table({{"1", "1"}, {"2", "2"}});
        // Nine backups fill .da0 to .da8, one short of the last name, so the two that follow show
        // both the first use of .da9 and its overwriting.
        for (int k = 0; k < 9; ++k)
            QVERIFY(m_page.BackupCalibrationTable());
        QCOMPARE(backups(), (QStringList{"1A.da0", "1A.da1", "1A.da2", "1A.da3", "1A.da4", "1A.da5", "1A.da6",
                                         "1A.da7", "1A.da8"}));
        const QByteArray first = readFile(path("1A.da0"));
        // the tenth and every later one rewrite .da9; .da0 stays
        m_page.Calibr = table({{"3", "3"}, {"4", "4"}});
        QVERIFY(m_page.BackupCalibrationTable());
        m_page.Calibr = table({{"5", "5"}, {"6", "6"}});
        QVERIFY(m_page.BackupCalibrationTable());
        QCOMPARE(backups().size(), 10);
        QCOMPARE(readFile(path("1A.da0")), first);
        // .da9 has to hold the table with 5 and 6, not the one with 3 and 4 written just before
        // it, so the newest state replaces the older one.
        QCOMPARE(readFile(path("1A.da9")), CalibrationFileBytes(m_page.Calibr, false));
    }

    void backupFailureIsReportedAndStopsTheCommand()
    {
        // The folder does not exist, so the backup cannot be written after the user has already
        // agreed to the deletion.
        m_page.BackupFolder = path("no-such-folder");
        m_page.Calibr = table({{"0", "0"}, {"1", "10"}, {"2", "20"}});
        m_page.FCalibrRow = 1;
        const TCells before = m_page.Calibr;
        dlg::Responder r;
        // The order of the two expectations is the order inside the command: first the question,
        // then the backup with its error message. The row is removed only after a successful
        // backup, so the table must equal its copy from before.
        r.expect(QStringLiteral("Удалить текущую точку?"), dlg::mrYes).expect(QStringLiteral("Ошибка записи файла"), dlg::mrOk);
        QVERIFY(!m_page.DeleteCalibrPoint());
        QCOMPARE(m_page.Calibr, before);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    // Every editing command writes one backup of the table as it stood; a "Нет"
    // or a cancel before it writes none.
    void oneBackupPerCommand_data()
    {
        // The number selects the case in the switch of oneBackupPerCommand(); both lists have to
        // be kept in step when a command is added.
        QTest::addColumn<int>("command");
        QTest::addColumn<QStringList>("answers");   // fragment=answer
        QTest::addColumn<int>("written");
        const QString yes = QString::number(dlg::mrYes), no = QString::number(dlg::mrNo);
        QTest::newRow("delete, no") << 0 << QStringList{"Удалить текущую точку?=" + no} << 0;
        QTest::newRow("delete, yes") << 0 << QStringList{"Удалить текущую точку?=" + yes} << 1;
        QTest::newRow("add, cancel") << 1 << QStringList{"Добавляемое значение Ge=" + QString::number(dlg::mrCancel)} << 0;
        // One backup is expected although the user refuses the point: this command writes it after
        // the Ge input and before it proposes a Gi. Cancelling the input, as in the row above,
        // stops the command earlier and leaves no file.
        QTest::newRow("add, proposal refused") << 1 << QStringList{"Добавляемое значение Ge=1", "Добавить точку?=" + no} << 1;
        QTest::newRow("negative branch, no") << 2 << QStringList{"отрицательную ветвь=" + no} << 0;
        QTest::newRow("negative branch") << 2 << QStringList{"отрицательную ветвь=" + yes} << 1;
        QTest::newRow("copy with clear, no") << 3 << QStringList{"Перенести данные=" + no} << 0;
        QTest::newRow("copy with clear") << 3 << QStringList{"Перенести данные=" + yes} << 1;
        QTest::newRow("copy selected row") << 4 << QStringList{} << 1;
        QTest::newRow("copy all rows") << 5 << QStringList{} << 1;
        QTest::newRow("correct point") << 6 << QStringList{"Коррекция показания=1"} << 1;
        QTest::newRow("correct all, cancel") << 7 << QStringList{"Коррекция показания=" + QString::number(dlg::mrCancel)} << 0;
        QTest::newRow("correct all") << 7 << QStringList{"Коррекция показания=1"} << 1;
        QTest::newRow("shift all") << 8 << QStringList{"Сдвиг показания=1"} << 1;
    }
    void oneBackupPerCommand()
    {
        QFETCH(int, command);
        QFETCH(QStringList, answers);
        QFETCH(int, written);
        m_page.Calibr = table({{"0", "0"}, {"1", "10"}, {"2", "20"}});
        // Three computed rows under the header row, (1.5, 15), (3, 30) and (4.5, 45), so that the
        // copy commands have filled rows to take.
        m_page.Result = TCells(5, 4);
        for (int r = 1; r <= 3; ++r) {
            m_page.Result.SetCell(1, r, QString::number(r * 1.5));
            m_page.Result.SetCell(2, r, QString::number(r * 15));
        }
        // Both selections are set because deleting and copying a single row act on them; without a
        // selection the delete command would end before its question and backup.
        m_page.FCalibrRow = 2;
        m_page.FResultRow = 1;
        dlg::Responder r;
        for (const QString &a : answers) {
            // The text before the first equals sign is the dialog fragment and the rest is the
            // answer, so a fragment must not contain that sign itself.
            const QString fragment = a.section(QLatin1Char('='), 0, 0);
            const QString value = a.section(QLatin1Char('='), 1);
            // These fragments belong to input dialogs, which need a button and a typed text; the
            // others are plain questions where the number is the button. An input whose text
            // equals the number of mrCancel is taken as a cancel, so that number cannot serve as a
            // typed value here.
            if (fragment.contains(QStringLiteral("значение Ge")) || fragment.contains(QStringLiteral("показания")))
                r.expect(fragment, value == QString::number(dlg::mrCancel) ? dlg::mrCancel : dlg::mrOk, value);
            else
                r.expect(fragment, value.toInt());
        }
        switch (command) {
        case 0: m_page.DeleteCalibrPoint(); break;
        case 1: m_page.InsertCalibrPoint(); break;
        case 2: m_page.ReverseTable(); break;
        case 3: m_page.CopyComputedToCalibration(); break;
        case 4: m_page.CopySelectedResultRow(); break;
        case 5: m_page.CopyAllResultRows(); break;
        case 6: m_page.CorrectPoint(2); break;
        case 7: m_page.CorrectAll(); break;
        case 8: m_page.ShiftAll(); break;
        }
        QCOMPARE(backups().size(), written);
        if (written)   // the table before the change
            QCOMPARE(readFile(path("1A.da0")),
                     CalibrationFileBytes(table({{"0", "0"}, {"1", "10"}, {"2", "20"}}), false));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
    }

    // ---- table commands

    void deleteMovesShsWithItsPoint()
    {
        m_page.Shs = true;
        // Shs is a hundred times Gi, so a shift in the wrong column would show: after row 1 goes,
        // Gi 2 and 3 must still stand beside 200 and 300.
        m_page.Calibr = table({{"1", "10", "100"}, {"2", "20", "200"}, {"3", "30", "300"}}, true);
        m_page.FCalibrRow = 1;
        dlg::Responder r;
        r.expect(QStringLiteral("Удалить текущую точку?"), dlg::mrYes);
        QVERIFY(m_page.DeleteCalibrPoint());
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{2, 3}));
        QCOMPARE(values(m_page.Calibr, 3), (QList<double>{200, 300}));
        // The deletion asks for one table check with warn false, unlike the copying and adding
        // commands, which pass true.
        QCOMPARE(m_checks - m_warnChecks, 1);
        // one data row left... and the last one cannot go
        m_page.FCalibrRow = 1;
        r.expect(QStringLiteral("Удалить текущую точку?"), dlg::mrYes);
        QVERIFY(m_page.DeleteCalibrPoint());
        QCOMPARE(m_page.Calibr.RowCount(), 2);
        // With one data row left the command returns false without a question. No further answer
        // is queued, so a dialog here would show up in failures().
        QVERIFY(!m_page.DeleteCalibrPoint());
        QCOMPARE(r.pending(), 0);
        // nothing selected: nothing asked
        m_page.FCalibrRow = 0;
        m_page.Calibr = table({{"1", "10"}, {"2", "20"}});
        QVERIFY(!m_page.DeleteCalibrPoint());
        QVERIFY(r.failures().isEmpty());
    }

    void copiesKeepShs()
    {
        m_page.Shs = true;
        m_page.Calibr = table({{"5", "50", "500"}}, true);
        // With Shs on, the computed table is one column wider and carries Shs in column 3, the
        // same place as in the calibration table.
        m_page.Result = TCells(6, 3);
        m_page.Result.SetRow(1, {"", "2", "20", "200", "0.1"});
        m_page.Result.SetRow(2, {"", "1", "10", "100", "0.2"});
        QVERIFY(m_page.CopyAllResultRows());
        // The rows with Gi 2 and 1 join the existing 5 and the table is sorted by Gi afterwards,
        // with each Shs following its point. The selection ends on the last copied row, and the
        // two rows together cause a single check.
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{1, 2, 5}));
        QCOMPARE(values(m_page.Calibr, 3), (QList<double>{100, 200, 500}));
        QCOMPARE(m_page.FResultRow, 2);
        QCOMPARE(m_warnChecks, 1);
    }

    void copySelectedBeforeSelectionCopiesNothing()
    {
        m_page.Calibr = table({{"2", "20"}, {"1", "10"}});
        m_page.Result = TCells(5, 2);
        m_page.Result.SetRow(1, {"", "3", "30"});
        // No computed row is selected, so nothing is copied and the result is false. The rest of
        // the command still runs: the backup is written, the existing points are sorted and the
        // check is requested.
        QVERIFY(!m_page.CopySelectedResultRow());
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{1, 2}));   // sorted
        QCOMPARE(backups().size(), 1);
        QCOMPARE(m_warnChecks, 1);
    }

    void copyComputedOverCalibration()
    {
        m_page.Calibr = table({{"9", "90"}, {"8", "80"}, {"7", "70"}, {"6", "60"}});
        // Five data rows of which 3 and 4 stay empty. The copy has to pass over the gap and still
        // take row 5, then sort: Gi 3, 1, 2 becomes 1, 2, 3, and the four old points are gone.
        m_page.Result = TCells(5, 6);
        m_page.Result.SetRow(1, {"", "3", "30", "0.5"});
        m_page.Result.SetRow(2, {"", "1", "10", "0.6"});
        m_page.Result.SetRow(5, {"", "2", "20", "0.7"});
        dlg::Responder r;
        r.expect(QStringLiteral("старые значения"), dlg::mrYes);
        QVERIFY(m_page.CopyComputedToCalibration());
        QCOMPARE(column(m_page.Calibr, 1), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(m_page.Calibr, 2), (QStringList{"10", "20", "30"}));
        // no filled computed row: one empty data row
        m_page.Result = TCells(5, 3);
        r.expect(QStringLiteral("старые значения"), dlg::mrYes);
        QVERIFY(m_page.CopyComputedToCalibration());
        QCOMPARE(m_page.Calibr.RowCount(), 2);
        QVERIFY(HasEmptyCalibrationCells(m_page.Calibr));
        QVERIFY(r.failures().isEmpty());
    }

    void negativeBranch()
    {
        m_page.Calibr = table({{"0", "0"}, {"1", "10"}, {"2", "20"}});
        m_page.FCalibrRow = 2;
        dlg::Responder r;
        r.expect(QStringLiteral("Сформировать отрицательную ветвь ?"), dlg::mrYes);
        QVERIFY(m_page.ReverseTable());
        // Each point except the zero one is mirrored with both signs changed, so three rows become
        // five and zero is not doubled. The new Gi is formatted anew as -2.000000E+000, while the
        // new Ge keeps the short form -20.
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{-2, -1, 0, 1, 2}));
        QCOMPARE(values(m_page.Calibr, 2), (QList<double>{-20, -10, 0, 10, 20}));
        QCOMPARE(m_page.Calibr.Cell(1, 1), QStringLiteral("-2.000000E+000"));
        QCOMPARE(m_page.Calibr.Cell(2, 1), QStringLiteral("-20"));
        // The rows have moved, so the old selection of row 2 would point at another point; both
        // the selection and the highlight are cleared.
        QCOMPARE(m_page.FCalibrRow, 0);
        QCOMPARE(m_page.CalibrHighlight, 0);
        // no Ge = 0 row: the warning, no change
        m_page.Calibr = table({{"1", "10"}, {"2", "20"}});
        // The question comes before the search for the zero row, so the user agrees first and only
        // then sees the warning.
        r.expect(QStringLiteral("отрицательную ветвь"), dlg::mrYes)
            .expect(QStringLiteral("Не найдена пара значений c нулевым расходом (Ge = 0)"), dlg::mrOk);
        QVERIFY(!m_page.ReverseTable());
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{1, 2}));
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    void addPointProposal_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("ge");
        QTest::addColumn<double>("gi");
        // the last two rows are the pair: E1, I1 then E2, I2
        const QList<QStringList> rising{{"0", "0"}, {"1", "10"}, {"2", "20"}};
        // The pair is (Ge 10, Gi 1) and (Ge 20, Gi 2). For 15 the line gives 1 + (15 - 10) * (2 -
        // 1) / (20 - 10) = 1.5; the next two rows extend the same line to 3.0 at 30 and to 0.5 at
        // 5.
        QTest::newRow("between, rising") << rising << "15" << 1.5;
        QTest::newRow("above, rising") << rising << "30" << 3.0;
        QTest::newRow("below, rising") << rising << "5,0" << 0.5;
        const QList<QStringList> falling{{"4", "40"}, {"2", "20"}};
        QTest::newRow("between, falling") << falling << "30" << 5.0;
        QTest::newRow("above, falling") << falling << "50" << 3.0;
    }
    void addPointProposal()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, ge);
        QFETCH(double, gi);
        m_page.Calibr = table(rows);
        // Turned off so that the new Gi is stored as %8.8f, the format in which the search below
        // looks for it.
        m_page.CompatFormats = false;
        dlg::Responder r;
        r.expect(QStringLiteral("Добавляемое значение Ge"), dlg::mrOk, ge)
            .expect(common::Format(QStringLiteral("Gi = %8.8f   Добавить точку?"), {gi}), dlg::mrYes);
        QVERIFY(m_page.InsertCalibrPoint());
        // The header row, the old points and the new one.
        QCOMPARE(m_page.Calibr.RowCount(), rows.size() + 2);
        bool found = false;
        for (int row = 1; row < m_page.Calibr.RowCount(); ++row)
            found |= m_page.Calibr.Cell(2, row) == GeText(CellValue(ge))
                     && m_page.Calibr.Cell(1, row) == common::Format(QStringLiteral("%8.8f"), {gi});
        QVERIFY(found);
        // Compares the Gi column with a sorted copy of itself, which holds only if the new point
        // was put in its place by Gi.
        QCOMPARE(values(m_page.Calibr, 1), [&] {
            QList<double> v = values(m_page.Calibr, 1);
            std::sort(v.begin(), v.end());
            return v;
        }());
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(m_warnChecks, 1);
    }

    void addPointGuards()
    {
        dlg::Responder r;
        // a text that is not a number: silently nothing
        m_page.Calibr = table({{"1", "10"}, {"2", "20"}});
        r.expect(QStringLiteral("Добавляемое значение Ge"), dlg::mrOk, QStringLiteral("abc"));
        QVERIFY(!m_page.InsertCalibrPoint());
        QCOMPARE(m_page.Calibr.RowCount(), 3);
        // 25 points: refused before anything is asked
        QList<QStringList> full;
        // Fills the table up to MaxPoints, so one more point would exceed the limit. The only
        // dialog queued is the refusal; a Ge input appearing first would not match it.
        for (int i = 0; i < MaxPoints; ++i)
            full << QStringList{QString::number(i), QString::number(i)};
        m_page.Calibr = table(full);
        r.expect(QStringLiteral("25 точек"), dlg::mrOk);
        QVERIFY(!m_page.InsertCalibrPoint());
        QCOMPARE(m_page.Calibr.RowCount(), 26);
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(r.pending(), 0);
    }

    void editSortsOnCommit()
    {
        m_page.Calibr = table({{"1", "10"}, {"2", "20"}, {"3", "30"}});
        // The typed text keeps its comma in the cell, but sorting goes by its value: 2.5 belongs
        // between 2 and 3, so the row moves from first to second and takes its Ge 10 along.
        QVERIFY(m_page.EditCalibrCell(1, 1, QStringLiteral("2,5")));
        QCOMPARE(column(m_page.Calibr, 1), (QStringList{"2", "2,5", "3"}));
        QCOMPARE(column(m_page.Calibr, 2), (QStringList{"20", "10", "30"}));
    }

    void checks_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("tooMany");
        // Writing to the meter needs 2 to 15 points, a narrower range than the 25 the table can
        // hold. TooManyPoints receives a table with a header row, so 15 points are 16 rows and
        // still pass.
        QTest::newRow("1") << 1 << false << false;
        QTest::newRow("2") << 2 << true << false;
        QTest::newRow("15") << 15 << true << false;
        QTest::newRow("16") << 16 << false << true;
    }
    void checks()
    {
        QFETCH(int, points);
        QFETCH(bool, writable);
        QFETCH(bool, tooMany);
        QCOMPARE(CanWriteToMeter(points), writable);
        QCOMPARE(TooManyPoints(TCells(4, points + 1)), tooMany);
        QVERIFY(HasEmptyCalibrationCells(table({{"1", "1"}, {"", "2"}})));
        QVERIFY(!HasEmptyCalibrationCells(table({{"1", "1"}, {"2", "2"}})));
    }

    void tableGoesIntoTheModel()
    {
        TQX7Y model;
        // Rows go to the arrays in table order without sorting, row 1 to index 0. The text "x"
        // becomes Gi 0, but its row still counts and keeps its Ge 2, so the points behind it would
        // not shift.
        TableToModel(table({{"0.5", "5", "7"}, {"0.1", "1", "8"}, {"x", "2", "9"}}, true), true, model);
        QCOMPARE(model.CountOfTable(), 3);
        QCOMPARE(model.Gi[0], 0.5f);
        QCOMPARE(model.Gi[1], 0.1f);
        QCOMPARE(model.Gi[2], 0.0f);
        QCOMPARE(model.Ge[2], 2.0f);
        QCOMPARE(model.Shs[1], 8.0f);
    }

    // ---- deviations

    void deviations_data()
    {
        QTest::addColumn<bool>("modeA");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QList<int>>("graphRows");
        // Deviations are measured against the line through zero and the point with the largest Ge,
        // here (2.5, 20). At Gi 1 that line gives 20 / 2.5 = 8 instead of 10, so -20 %. The zero
        // row has no deviation in this mode and is not plotted, which leaves rows 3 and 1 in order
        // of Ge.
        QTest::newRow("A") << true << int(fiAll) << QStringList{"0.00", "", "-20.00"} << QList<int>{3, 1};
        QTest::newRow("B") << false << int(fiAll) << QStringList{"0.00", "-100.00", "0.00"} << QList<int>{2, 3, 1};
        QTest::newRow("no filter item") << false << int(fiNone) << QStringList{"", "", ""} << QList<int>{};
    }
    void deviations()
    {
        QFETCH(bool, modeA);
        QFETCH(int, filter);
        QFETCH(QStringList, cells);
        QFETCH(QList<int>, graphRows);
        // rows out of Ge order: the graph's points follow Ge and carry their rows
        TCells calibr = table({{"2.5", "20"}, {"0", "0"}, {"1", "10"}});
        // A leftover text in the zero row: in the cases where that row gets no deviation the cell
        // must be emptied, not left with the old value.
        calibr.SetCell(3, 2, QStringLiteral("old"));
        TCells result(5, 2);
        const TDeviations d = RecomputeDeviations(calibr, result, false, modeA, filter);
        QCOMPARE(column(calibr, 3), cells);
        QList<int> rows;
        for (const TGraphPoint &p : d.Calibr)
            rows << p.Row;
        QCOMPARE(rows, graphRows);
        QCOMPARE(d.CalibrMax.MaxGe, 20.0);
        QCOMPARE(d.CalibrMax.MaxGeRow, 1);
        QCOMPARE(d.Window.MaxGe, modeA ? 20.0 : 0.0);   // mode B leaves the computed table's (one empty row)
    }

    void deviationOfTheSpecimen()
    {
        TCells calibr = table({{"0", "0"}, {"1", "10"}, {"2.1", "20"}});
        TCells result(5, 2);
        RecomputeDeviations(calibr, result, false, true, fiAll);
        // The reference point is (2.1, 20): at Gi 1 the line gives 9.5238, which is 4.76 % below
        // 10.
        QCOMPARE(column(calibr, 3), (QStringList{"", "-4.76", "0.00"}));
    }

    void deviationFilterDropsNegativeBranch()
    {
        TCells calibr = table({{"-2", "-20"}, {"-1", "-10"}, {"0", "0"}, {"1", "10"}, {"2.2", "20"}});
        TCells result(5, 2);
        result.SetRow(1, {"", "1", "10"});
        // The filter leaves out the two negative rows, and the zero row stays blank as well, so
        // two points are plotted: 20 / 2.2 = 9.0909 against 10 gives -9.09. The computed table is
        // measured against its own largest point, so its single row shows 0.00.
        const TDeviations d = RecomputeDeviations(calibr, result, false, true, fiNonNegative);
        QCOMPARE(column(calibr, 3), (QStringList{"", "", "", "-9.09", "0.00"}));
        QCOMPARE(d.Calibr.size(), 2);
        QCOMPARE(column(result, 4), QStringList{"0.00"});
        QCOMPARE(d.Result.size(), 1);
    }

    void dragEditsItsOwnRow()
    {
        TCells calibr = table({{"2", "20"}, {"1", "10"}});
        // The new Gi is 2 * (1 - 10 / 100) = 1.8. The table is left unsorted, so the dragged point
        // keeps its row and the neighbour its original text.
        DragPoint(calibr, 1, 0.0, 10.0, false);   // the point rose by 10 %: Gi 10 % lower
        QCOMPARE(calibr.Cell(1, 1), QStringLiteral("1.80000000"));
        QCOMPARE(calibr.Cell(1, 2), QStringLiteral("1"));
        QCOMPARE(DragStep(1.0f, 100, 90, 2), 1.2f);
        QCOMPARE(DragStep(1.0f, 100, 90, 0), 1.0f);
    }

    // ---- corrections

    void correctPointGi_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("zero");
        QTest::addColumn<double>("expected");   // NaN: not corrected
        // The neighbour on the side of the zero row is the fixed end, and the distance to it
        // shrinks by the given 10 %: 1 + (2 - 1) * 0.9 = 1.9.
        QTest::newRow("above zero") << 3 << 1 << 1.0 + (2.0 - 1.0) * 0.9;
        // The zero row is passed as 3, not looked up in the table, so row 1 lies below it and its
        // neighbour is row 2: 1 - (1 - 0) * 0.9 = 0.1.
        QTest::newRow("below zero") << 1 << 3 << 1.0 - (1.0 - 0.0) * 0.9;
        QTest::newRow("the zero row") << 2 << 2 << qQNaN();
        QTest::newRow("no zero row") << 2 << 0 << qQNaN();
    }
    void correctPointGi()
    {
        QFETCH(int, row);
        QFETCH(int, zero);
        QFETCH(double, expected);
        TCells calibr = table({{"0", "-10"}, {"1", "0"}, {"2", "10"}});
        const auto v = CorrectPointGi(calibr, row, zero, 10, false);
        // NaN stands for an empty result. It needs its own branch because NaN compares unequal to
        // itself, and here the table must also be unchanged.
        if (qIsNaN(expected)) {
            QVERIFY(!v);
            QCOMPARE(values(calibr, 1), (QList<double>{0, 1, 2}));
        } else {
            QVERIFY(v);
            QCOMPARE(*v, expected);
            QCOMPARE(calibr.Cell(1, row), common::Format(QStringLiteral("%8.4e"), {expected}));
        }
    }

    void correctionsOfTheWholeTable()
    {
        dlg::Responder r;
        // the zero-flow row keeps its Gi; every row uses its neighbour from before
        m_page.CompatFormats = false;
        m_page.Calibr = table({{"-2", "-20"}, {"-1", "-10"}, {"0", "0"}, {"1", "10"}, {"3", "20"}});
        r.expect(QStringLiteral("Коррекция показания,%"), dlg::mrOk, QStringLiteral("50"));
        QVERIFY(m_page.CorrectAll());
        // At 50 % each distance to the neighbour nearer zero is halved. Gi 3 becomes 1 + (3 - 1) *
        // 0.5 = 2, using the old 1; with the already corrected 0.5 it would come out as 1.75.
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{-1.5, -0.5, 0, 0.5, 2}));
        QCOMPARE(m_page.FLastPercent, 50.0);
        // no Ge = 0 row: the last row acts as the zero-flow row
        QCOMPARE(FindZeroFlowRow(table({{"1", "1"}, {"2", "2"}, {"3", "3"}})), 3);
        // With only the header row there is no last row to fall back on, so the result is -1.
        QCOMPARE(FindZeroFlowRow(TCells(4, 1)), -1);
        // shift: every Gi divided by 1.1; the default is the last percentage
        m_page.Calibr = table({{"1.1", "1"}, {"2.2", "2"}});
        // The hook looks at the dialog while it is shown, to check the caption that the
        // expectation does not cover. It stays set for the later dialogs, so it filters on the
        // shift input.
        r.onShow([](const dlg::Shown &s) {
            if (s.kind == dlg::Shown::Input && s.text.contains(QStringLiteral("Сдвиг")))
                QCOMPARE(s.caption, QStringLiteral("Вся характеристика"));
        });
        r.expect(QStringLiteral("Сдвиг показания,%"), dlg::mrOk, QStringLiteral("10"));
        QVERIFY(m_page.ShiftAll());
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{1, 2}));
        // correcting the zero-flow row leaves the table as it was
        m_page.Calibr = table({{"0", "0"}, {"1", "10"}});
        r.expect(QStringLiteral("Коррекция показания,%"), dlg::mrOk, QStringLiteral("10"));
        // Row 1 is the zero-flow row, so nothing is corrected, yet the command counts as carried
        // out and returns true. A missing selection, below, returns false.
        QVERIFY(m_page.CorrectPoint(1));
        QCOMPARE(values(m_page.Calibr, 1), (QList<double>{0, 1}));
        // nothing selected: nothing asked
        QVERIFY(!m_page.CorrectPoint(0));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
    }

    // ---- translation

    void translation_data()
    {
        QTest::addColumn<bool>("fromGi");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::addColumn<int>("point");
        // Both segments of the test table have the slope 10, so an extrapolated value is the same
        // whichever one is used. Only the point number tells which segment was chosen.
        QTest::newRow("Gi on a point") << true << 0.3 << 3.0 << 1;
        QTest::newRow("Gi inside") << true << 0.2 << 2.0 << 1;
        QTest::newRow("Gi above the table") << true << 0.4 << 4.0 << 0;   // the segment found last
        QTest::newRow("Gv inside") << false << 0.5 << 0.05 << 0;
        QTest::newRow("Gv on a point") << false << 3.0 << 0.3 << 1;
        // Gi 0 gives flow 0 and the point number -1, so a caller must not use that number as an
        // index unchecked.
        QTest::newRow("Gi 0") << true << 0.0 << 0.0 << -1;
    }
    void translation()
    {
        QFETCH(bool, fromGi);
        QFETCH(double, x);
        QFETCH(double, expected);
        QFETCH(int, point);
        const float gi[] = {0.0f, 0.1f, 0.3f};
        const float ge[] = {0.0f, 1.0f, 3.0f};
        TTranslation t;
        if (fromGi) {
            GiToGv(gi, ge, 3, x, t);
            // The table holds floats and 0.3f is not exactly the double 0.3, so a small difference
            // is allowed.
            QVERIFY(qAbs(t.Gv - expected) < 1e-6);
        } else {
            GvToGi(gi, ge, 3, x, t);
            QVERIFY(qAbs(t.Gi - expected) < 1e-6);
        }
        QCOMPARE(t.PointNumber(), point);
        // a point's internal value gives its flow exactly
        GiToGv(gi, ge, 3, double(gi[2]), t);
        QCOMPARE(t.Gv, double(ge[2]));
    }

    void translationEqualNeighbours()
    {
        // Both points coincide, so interpolating would divide by a difference of zero. The value
        // of the point is returned instead, whatever the input: 2 for Gi 0.5 and 1 for Gv 2.5.
        const float gi[] = {1.0f, 1.0f};
        const float ge[] = {2.0f, 2.0f};
        TTranslation t;
        GiToGv(gi, ge, 2, 0.5, t);
        QCOMPARE(t.Gv, 2.0);
        GvToGi(gi, ge, 2, 2.5, t);
        QCOMPARE(t.Gi, 1.0);
    }
};

// Starts the tests with a QCoreApplication and no GUI, so a real dialog could not be shown. The
// .moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestConsoleQX7Calibr)
#include "test_console_qx7_calibr.moc"
