// The chosen meter of the report window without widgets, on databases made by the
// import: its fields and attributes, the address of the main window's commands, the
// provided and chosen columns and curves with the curves kept by position, the
// attribute store, keys that are no meter key; and the rules of the box captions,
// the pickers' period and the shift hours of a day.
#include "service/config/Conf_Formulas.h"
#include "service/link/Prot_.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Columns.h"
#include "service/reports/Report_Period.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

using namespace reptest;
using Report_::TShiftPoint;

namespace {

// The digits end each archive table's name, as in 1Часовая345678. The imported meter's stored
// number is 12345678, two digits longer, and the address tests rely on that difference.
const QString Key = QStringLiteral("345678");

// Formula bytes: (group - 1) * 16 + (number - 1).
constexpr quint8 F1_1 = 0x00, F1_7 = 0x06, F1_8 = 0x07, F2_2 = 0x11, None = 0xFF;

// The column name has to be quoted into the statement because SQL cannot bind an identifier; the
// value is bound. There is no WHERE, so each row of Config gets the value. An invalid QVariant
// stores NULL, which addressFromTheKey() uses.
void setConfig(Base &b, const QString &column, const QVariant &value)
{
    b.dm.Exec(QStringLiteral("UPDATE Config SET %1 = ?").arg(b.dm.Quote(column)), {value});
}

// One Config column of every meter, as the test reads it.
int flag(Base &b, const QString &column)
{
    // toInt() turns NULL into 0 as well, so an expected 0 means "not chosen" and does not prove
    // that a 0 was stored.
    return b.config(column).toInt();
}

QString pointText(const std::optional<TShiftPoint> &p)
{
    return p ? p->Date.toString(QStringLiteral("dd.MM")) + QLatin1Char(' ') + p->Time.toString(QStringLiteral("H:mm"))
             : QStringLiteral("none");
}

} // namespace

// Qt Test runs the private slots and feeds each one from the slot of the same name ending in
// _data. Databases are local to a test, but Prot_::DevAddr, GraphArch and Conf are shared by the
// whole program, so a test fills them through a Report_ call before it reads them.
class TestReportsChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, and again before each data row, so a row never
    // sees the meter address left by the one before.
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        Prot_::Reset();
    }

    // ---- rules ----

    void captions_data()
    {
        // The box number counts from 0 in the order of the names array in storingTheChoices(): 2
        // is M2, 7 is V2, 11 is t2, 17 is P2.
        QTest::addColumn<int>("i");
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("graph");
        // Formula 1-8 renames three boxes in both captions: M2 becomes v2, M3 becomes v3 and V2
        // becomes v1. The numbers do not run in parallel, so V2 must not be expected as v2.
        QTest::newRow("M2 under 1-8") << 2 << "1-8 " << "3" << "v2" << "v2";
        QTest::newRow("M3 under 1-8") << 3 << "1-8 " << "3" << "v3" << "v3";
        QTest::newRow("V2 under 1-8") << 7 << "1-8 " << "3" << "v1" << "v1";
        QTest::newRow("M2 under 1-4") << 2 << "1-4 " << "3" << "M2" << "M2";
        // Formula texts are padded to four characters and compared whole. Without the trailing
        // blank the text is not formula 1-8, and M2 keeps its name.
        QTest::newRow("1-8 written without its blank") << 2 << "1-8" << "3" << "M2" << "M2";
        QTest::newRow("V2 of code P keeps its name") << 7 << "1-4 " << "P" << "V2" << "V2";
        // Code P renames t2, t1-t2 and P2 in the column caption only. The curve's caption is made
        // without the code, so it still reads t2, t1-t2 and P2.
        QTest::newRow("t2 of code P") << 11 << "1-4 " << "P" << "tk" << "t2";
        QTest::newRow("t1-t2 of code P") << 12 << "1-4 " << "P" << "t1-tk" << "t1-t2";
        QTest::newRow("P2 of code P") << 17 << "1-4 " << "P" << "Pk" << "P2";
        QTest::newRow("t4 of code P") << 14 << "1-4 " << "P" << "t4" << "t4";
        QTest::newRow("P3 of code P") << 18 << "1-4 " << "P" << "P3" << "P3";
        // The formula's rule and the code's rule apply side by side: with both present V2 follows
        // the formula and t2, in the next row, follows the code.
        QTest::newRow("V2 under 1-8 and code P") << 7 << "1-8 " << "P" << "v1" << "v1";
        QTest::newRow("t2 under 1-8 and code P") << 11 << "1-8 " << "P" << "tk" << "t2";
        // The code is case-sensitive, so a lower-case p renames nothing.
        QTest::newRow("code p in lower case") << 11 << "1-4 " << "p" << "t2" << "t2";
        QTest::newRow("tатм") << 15 << "Нет " << "" << "tатм" << "tатм";
        // A difference keeps its caption even where formula 1-8 renames M2 itself.
        QTest::newRow("M1-M2") << 4 << "1-8 " << "P" << "M1-M2" << "M1-M2";
    }
    void captions()
    {
        QFETCH(int, i);
        QFETCH(QString, formula);
        QFETCH(QString, kod);
        QFETCH(QString, column);
        QFETCH(QString, graph);
        QCOMPARE(Report_::ColumnBoxCaption(i, formula, kod), column);
        QCOMPARE(Report_::GraphBoxCaption(i, formula), graph);
    }

    void pickPeriod_data()
    {
        // Columns beg and end are what the pickers show, picked tells whether the user chose them,
        // and the last two are the period expected after fitting it to the table.
        QTest::addColumn<QDate>("beg");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<QDate>("wantBeg");
        QTest::addColumn<QDate>("wantEnd");
        // the table holds 3 to 10 March
        const QDate d3(2016, 3, 3), d5(2016, 3, 5), d7(2016, 3, 7), d10(2016, 3, 10);
        // Without a pick the shown dates are ignored, even though 5 to 7 March would fit the
        // table.
        QTest::newRow("not picked: the whole table") << d5 << d7 << false << d3 << d10;
        QTest::newRow("picked inside: kept") << d5 << d7 << true << d5 << d7;
        QTest::newRow("picked from before the first day") << QDate(2016, 2, 1) << d7 << true << d3 << d7;
        QTest::newRow("picked up to after the last day") << d5 << QDate(2016, 4, 1) << true << d5 << d10;
        // Both ends are drawn to the nearest day of the table, so a period wholly outside it
        // shrinks to one day and does not come out reversed.
        QTest::newRow("picked wholly after the table") << QDate(2016, 4, 1) << QDate(2016, 4, 5) << true << d10 << d10;
        QTest::newRow("picked wholly before the table") << QDate(2016, 1, 1) << QDate(2016, 1, 5) << true << d3 << d3;
        // A null QDate sorts before every valid date, so plain clamping would move the end to 3
        // March. The expected end is 10 March: a missing date stands for the table's own limit on
        // its side.
        QTest::newRow("picked, no dates shown") << QDate() << QDate() << true << d3 << d10;
    }
    void pickPeriod()
    {
        QFETCH(QDate, beg);
        QFETCH(QDate, end);
        QFETCH(bool, picked);
        QFETCH(QDate, wantBeg);
        QFETCH(QDate, wantEnd);
        const Report_::TPeriod p = Report_::PickPeriod({beg, end}, picked, QDate(2016, 3, 3), QDate(2016, 3, 10));
        QCOMPARE(p.Beg, wantBeg);
        QCOMPARE(p.End, wantEnd);
    }

    // The shift hours of one day (4 March) from its rows' times in Код order.
    void shiftHours_data()
    {
        // The first pair of expected points belongs to WholeDayShift(), the second to
        // ShiftStartOfDay() and ShiftEndOfDay(). They are separate because the two ways differ at
        // 24:00 and for a day without rows.
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<QString>("wholeBeg");
        QTest::addColumn<QString>("wholeEnd");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QStringList day;
        for (int h = 1; h <= 24; ++h)
            day << QStringLiteral("%1:00").arg(h);
        // 24:00 is midnight at the start of the next day, so the whole-day shift ends at 05.03
        // 0:00. ShiftEndOfDay() stays within the day and gives 23:00.
        QTest::newRow("a whole day up to 24:00") << day << "04.03 1:00" << "05.03 0:00" << "04.03 1:00" << "04.03 23:00";
        QTest::newRow("a day read at 15:00") << QStringList{"14:00", "15:00"} << "04.03 14:00" << "04.03 15:00"
                                            << "04.03 14:00" << "04.03 15:00";
        // With 24:00 as the only row there is no earlier hour to use, so both ends, and the start
        // of the day too, become 05.03 0:00.
        QTest::newRow("a day whose only row is 24:00") << QStringList{"24:00"} << "05.03 0:00" << "05.03 0:00"
                                                      << "05.03 0:00" << "05.03 0:00";
        // No rows means no whole-day shift, yet the start and end of the day still get a value,
        // 1:00, so they cannot be used to tell whether the day has data.
        QTest::newRow("a day without rows") << QStringList{} << "none" << "none" << "04.03 1:00" << "04.03 1:00";
        QTest::newRow("minutes") << QStringList{"7:30", "9:05"} << "04.03 7:30" << "04.03 9:05" << "04.03 7:30"
                                 << "04.03 9:05";
        // The start needs only the first row, so it survives an unreadable last one. The whole-day
        // shift needs both ends and is dropped altogether.
        QTest::newRow("a time that cannot be read last") << QStringList{"7:30", "x"} << "none" << "none" << "04.03 7:30"
                                                        << "none";
        // This row and the two after it mark the limits of a readable time: no hour above 24, no
        // minutes past 24:00, and the minutes must be written.
        QTest::newRow("hour 25") << QStringList{"25:00"} << "none" << "none" << "none" << "none";
        QTest::newRow("24:30") << QStringList{"24:30"} << "none" << "none" << "none" << "none";
        QTest::newRow("a bare hour") << QStringList{"12"} << "none" << "none" << "none" << "none";
    }
    void shiftHours()
    {
        QFETCH(QStringList, times);
        QFETCH(QString, wholeBeg);
        QFETCH(QString, wholeEnd);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QDate day(2016, 3, 4);
        const auto whole = Report_::WholeDayShift(day, times);
        // The optional is tested before Beg is taken from it, and the explicit wrapping gives both
        // branches of the conditional one type.
        QCOMPARE(pointText(whole ? std::optional<TShiftPoint>(whole->Beg) : std::nullopt), wholeBeg);
        QCOMPARE(pointText(whole ? std::optional<TShiftPoint>(whole->End) : std::nullopt), wholeEnd);
        QCOMPARE(pointText(Report_::ShiftStartOfDay(day, times)), start);
        QCOMPARE(pointText(Report_::ShiftEndOfDay(day, times)), end);
    }

    // ---- the chosen meter ----

    // The default file: formulas 1-1, 2-2, 1-16 and none; meter 12345678 in file 345678.qx7.
    void meterFields()
    {
        // One call of GetAttrQX() both returns a TMeterChoice and fills GraphArch::Attr, MeterKod,
        // HeadArch and the device address; this test checks the two results against each other and
        // against Config.
        Base b;
        // 0x0F is 15, which is group 1, number 16, the last number of its group; 0x11 is 17, which
        // is group 2, number 2.
        QVERIFY(b.import(formulaFile({F1_1, F2_2, 0x0F, None})));
        // Only the first and third subscriber are set. The second and fourth stay as imported, to
        // show below that an unset one takes the text of the first.
        setConfig(b, QStringLiteral("Абонент"), QStringLiteral("Дом 1"));
        setConfig(b, QStringLiteral("Абонент3"), QStringLiteral("Дом 3"));
        setConfig(b, QStringLiteral("Организация"), QStringLiteral("Теплосеть"));
        setConfig(b, QStringLiteral("D2_1"), QStringLiteral("80"));
        // Cleared first, so that the bytes checked below can only come from GetAttrQX().
        Prot_::DevAddr[0] = Prot_::DevAddr[1] = Prot_::DevAddr[2] = Prot_::DevAddr[3] = 0;

        const Report_::TMeterChoice c = Report_::GetAttrQX(b.dm, Key);
        const GraphArch::TAttr &a = GraphArch::Attr;
        // the main window's commands reach the meter the file came from, not 00345678
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray("\x78\x56\x34\x12", 4));
        QCOMPARE(a.MeterNumber, QStringLiteral("12345678"));
        QCOMPARE(a.DeviceType, QStringLiteral("Теплосчётчик"));
        QCOMPARE(a.Organization, QStringLiteral("Теплосеть"));
        QCOMPARE(a.Abonent, (std::array<QString, 4>{"Дом 1", "Дом 1", "Дом 3", "Дом 1"}));
        QCOMPARE(a.D2[0], QStringLiteral("80"));
        QCOMPARE(c.Version, b.config(QStringLiteral("version")).toString());
        QCOMPARE(a.Version, c.Version);
        QCOMPARE(c.DateRead, QStringLiteral("05.03.2016"));
        QCOMPARE(a.DateRead, QStringLiteral("05.03.2016"));
        // the daily archive: ten days up to 4 March, each record stamped 23:59 of its day
        QCOMPARE(c.DateHome, QStringLiteral("24.02.2016"));
        QCOMPARE(c.DateEnd, QStringLiteral("04.03.2016"));
        // Each text is four characters long, blank-padded where needed, which is the form
        // ColumnBoxCaption() and GraphBoxCaption() compare with.
        QCOMPARE(a.FormulaText, (std::array<QString, 4>{"1-1 ", "2-2 ", "1-16", "Нет "}));
        QCOMPARE(GraphArch::MeterKod, QStringLiteral("3"));
        QCOMPARE(c.HasFormula, (std::array<bool, 4>{true, true, true, false}));
        // parameter sets 6 and 12 measure M2, set 2 (formula 2-2) does not
        QCOMPARE(c.SecondChannel, (std::array<bool, 4>{true, false, true, false}));
        QVERIFY(c.Hourly && c.Daily && c.Shift && c.Events);
        // The list takes no argument and follows the meter chosen last, so it is valid only after
        // GetAttrQX(). The fourth heat system has no formula and is left out.
        QCOMPARE(Report_::HeatSystemItems(), (QStringList{"1", "2", "3"}));
        // HeadArch holds the dates of the highest heat system's table
        QCOMPARE(GraphArch::HeadArch[0].LastDate.date(), QDate(2016, 3, 5));
        // Entry 0 belongs to the hourly archive, which reaches the reading day, 5 March; entry 1
        // belongs to the daily one, which starts on 24 February.
        QCOMPARE(GraphArch::HeadArch[1].FirstDate.date(), QDate(2016, 2, 24));
    }

    void kindsFollowTheTables()
    {
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, F1_8, None, None})));
        // Checked before any table is dropped, so the result depends on the formula alone.
        QVERIFY(!Report_::GetAttrQX(b.dm, Key).SecondChannel[1]); // parameter set 11
        for (int k = 1; k <= 2; ++k)
            b.dm.Exec(QStringLiteral("DROP TABLE ") + b.dm.Quote(QString::number(k) + QStringLiteral("Часовая") + Key));
        // The event table is emptied but kept. Events count only if there are rows, unlike the
        // archives, for which the table itself is enough.
        b.dm.Exec(QStringLiteral("DELETE FROM ") + b.dm.Quote(QStringLiteral("События") + Key));
        const Report_::TMeterChoice c = Report_::GetAttrQX(b.dm, Key);
        QVERIFY(!c.Hourly);
        // Shift reports are built on the hourly tables, so they disappear together with them.
        QVERIFY(!c.Shift);
        QVERIFY(c.Daily);
        QVERIFY(!c.Events); // an event table without rows
        // an empty table of the kind still counts
        b.dm.Exec(QStringLiteral("DELETE FROM ") + b.dm.Quote(QStringLiteral("1Суточная") + Key));
        QVERIFY(Report_::CheckExistsArch(b.dm, 1, 1, Key));
        // The table that was just found to exist has no dates to give. Existence and a date range
        // are separate questions, and a caller must test the optional.
        QVERIFY(!Report_::DateRange(b.dm, Report_::TReportKind::Daily, 0, Key));
    }

    // Without a stored number the key addresses the meter.
    void addressFromTheKey()
    {
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, None, None, None})));
        // An invalid QVariant clears the stored number to NULL, which leaves the key as the only
        // source of an address.
        setConfig(b, QStringLiteral("number_"), QVariant());
        Report_::GetAttrQX(b.dm, Key);
        // The six digits are padded on the left to 00345678 and stored two digits to a byte,
        // lowest pair first: 78 56 34 00. The explicit length is needed because the last byte is
        // zero and would otherwise end the string early.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray("\x78\x56\x34\x00", 4));
        QCOMPARE(GraphArch::Attr.MeterNumber, QStringLiteral("00345678"));
    }

    // ---- provided and chosen columns and curves ----

    void parameterFlags()
    {
        Base b;
        // The four heat systems get formulas 1-7, 2-2, none and 1-1, and the meter code is P. The
        // empty third one separates what a formula provides from what the user has stored.
        QVERIFY(b.import(formulaFile({F1_7, F2_2, None, F1_1}, 'P')));
        // stored choices, also for the heat system without formula
        setConfig(b, QStringLiteral("Q_param3"), 1);
        setConfig(b, QStringLiteral("Tp_param3"), 1);
        // The curve columns set here are later looked up by position, not by name, which is why
        // heat system 1 gets two neighbouring ones and heat system 3 a third.
        setConfig(b, QStringLiteral("t3_graph1"), 1);
        setConfig(b, QStringLiteral("t4_graph1"), 1);
        setConfig(b, QStringLiteral("t1_t2_graph3"), 1);
        setConfig(b, QStringLiteral("P3_graph4"), 1);
        Report_::GetAttrQX(b.dm, Key);
        QCOMPARE(GraphArch::MeterKod, QStringLiteral("P"));

        const auto &avail = Conf::AvailableParams;
        // code P with parameter set 0 (formula 1-7): V2 although the set has none
        QCOMPARE(Conf::ParamSets[0].V2.Flag, quint8(0));
        QCOMPARE(avail[0].V2.Flag, quint8(1));
        // Code P adds V2, number 7, and nothing else: the other nineteen flags must still equal
        // those of the parameter set.
        for (int p = 0; p < 20; ++p)
            if (p != 7)
                QCOMPARE(avail[0].flag(p), Conf::ParamSets[0].flag(p));
        // formula 2-2 (set 2) shows t3 by its own flag
        QCOMPARE(Conf::ParamSets[2].t3, quint8(0));
        QCOMPARE(avail[1].t3, quint8(1));
        QCOMPARE(GraphArch::ParamFlags[1][13], quint8(1));
        QCOMPARE(GraphArch::Attr.FormulaTitle[1], QStringLiteral("Q=M2*(h1-h2)"));
        // no formula: nothing provided, the stored choice loaded
        for (int p = 0; p < 20; ++p)
            QCOMPARE(avail[2].flag(p), quint8(0));
        for (int i = 0; i < 19; ++i)
            QCOMPARE(GraphArch::ParamFlags[2][size_t(i)], quint8(0));
        // Stored choices are loaded even where the formula provides nothing, so a chosen column is
        // not necessarily an available one.
        QCOMPARE(Conf::ReportColumns[2].Q.Flag, quint8(1));
        QCOMPARE(Conf::ReportColumns[2].Tp.Flag, quint8(1));
        QCOMPARE(Conf::ReportColumns[2].M1.Flag, quint8(0));
        // curves by position: t3_graph holds t1-t2, t4_graph t3, t1_t2_graph t4
        QCOMPARE(GraphArch::GraphFlags[0][12], quint8(1));
        // t4_graph1 was set and appears at position 13. Position 14 is filled from t1_t2_graph1,
        // which was not set, hence the 0 on the next line.
        QCOMPARE(GraphArch::GraphFlags[0][13], quint8(1));
        QCOMPARE(GraphArch::GraphFlags[0][14], quint8(0));
        QCOMPARE(GraphArch::GraphFlags[2][14], quint8(1));
        QCOMPARE(GraphArch::GraphFlags[2][12], quint8(0));
        QCOMPARE(GraphArch::GraphFlags[3][18], quint8(1));
        QVERIFY(Report_::CheckGraphs_());
    }

    void storingTheChoices()
    {
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, F1_1, F1_1, F1_1})));
        // Tp has no place among the nineteen choices passed to StoreReportColumns(). It is set
        // beforehand to show that storing leaves it alone.
        setConfig(b, QStringLiteral("Tp_param2"), 1);
        Report_::GetAttrQX(b.dm, Key);
        // The imported value is remembered instead of assumed, since only a change would be wrong.
        const int otherSystem = flag(b, QStringLiteral("Q_param1"));

        Report_::TChoice columns{};
        columns[0] = columns[12] = columns[18] = true;
        // The heat system counts from 0 here and in ReportColumns, but from 1 in the column names:
        // argument 1 writes the columns ending in _param2.
        Report_::StoreReportColumns(b.dm, Key, 1, columns);
        const char *const names[19] = {"Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
                                       "t1", "t2", "t1_t2", "t3", "t4", "Tatm", "P1", "P2", "P3"};
        // All nineteen are compared, so the sixteen that were not chosen must read as 0 too.
        // Report columns go by name, with t1_t2 at position 12, unlike the curves below.
        for (int i = 0; i < 19; ++i)
            QCOMPARE(flag(b, QLatin1String(names[i]) + QStringLiteral("_param2")), int(columns[size_t(i)]));
        QCOMPARE(flag(b, QStringLiteral("Tp_param2")), 1);
        QCOMPARE(flag(b, QStringLiteral("Q_param1")), otherSystem);
        // The flags in memory follow the store at once; the meter has not been chosen again at
        // this point.
        QCOMPARE(Conf::ReportColumns[1].t1_t2, quint8(1));
        QCOMPARE(Conf::ReportColumns[1].Tp.Flag, quint8(1));

        std::array<Report_::TChoice, 4> curves{};
        curves[0][12] = true;  // t1-t2
        curves[1][14] = true;  // t4
        curves[3][0] = true;   // Q
        Report_::StoreGraphFlags(b.dm, Key, curves);
        // Position 12 goes to t3_graph and position 14 to t1_t2_graph, the same shift that
        // GetAttrQX() undoes on loading. Changing it on one side only would swap the curves of
        // existing databases.
        QCOMPARE(flag(b, QStringLiteral("t3_graph1")), 1);
        QCOMPARE(flag(b, QStringLiteral("t1_t2_graph1")), 0);
        QCOMPARE(flag(b, QStringLiteral("t1_t2_graph2")), 1);
        QCOMPARE(flag(b, QStringLiteral("Q_graph4")), 1);
        // Counting over all 4 x 19 curve columns shows that the three chosen curves are the only
        // ones set, so a curve written to a second column would be noticed.
        int set = 0;
        for (int k = 1; k <= 4; ++k)
            for (const char *g : {"Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1", "t1", "t2", "t3",
                                  "t4", "t1_t2", "Tatm", "P1", "P2", "P3"})
                set += flag(b, QLatin1String(g) + QStringLiteral("_graph") + QString::number(k));
        QCOMPARE(set, 3);

        // choosing the meter again reads back what was stored
        GraphArch::Reset();
        // Both sets of flags are cleared, so the values checked next can only have been read from
        // Config.
        Conf::Reset();
        Report_::GetAttrQX(b.dm, Key);
        QCOMPARE(GraphArch::GraphFlags[0][12], quint8(1));
        QCOMPARE(GraphArch::GraphFlags[1][14], quint8(1));
        QCOMPARE(Conf::ReportColumns[1].P3, quint8(1));

        // a key without a row stores nothing, in the table or in the flags
        Report_::TChoice none{};
        // 999 consists of digits and is a well-formed key; it merely has no row. The choices are
        // all false, so if the flags were written regardless, P3 and the t1-t2 curve would be
        // lost.
        Report_::StoreReportColumns(b.dm, QStringLiteral("999"), 1, none);
        std::array<Report_::TChoice, 4> noCurves{};
        Report_::StoreGraphFlags(b.dm, QStringLiteral("999"), noCurves);
        QCOMPARE(Conf::ReportColumns[1].P3, quint8(1));
        QCOMPARE(GraphArch::GraphFlags[0][12], quint8(1));
    }

    // ---- attributes and keys ----

    void saveAttr()
    {
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, None, None, None})));
        Report_::TAttrTexts t;
        t.DeviceType = QStringLiteral("Счётчик-расходомер");
        // Quotes, a semicolon and a comment mark must come back unchanged, which holds only if the
        // text is passed as a value and not pasted into the statement.
        t.Organization = QStringLiteral("ООО \"Тепло\"'; --");
        // Each text carries its field and its heat system, so a swapped column or an index off by
        // one shows up as a wrong text.
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::number(k + 1);
            t.Abonent[size_t(k)] = QStringLiteral("аб") + n;
            t.D1[size_t(k)] = QStringLiteral("d1-") + n;
            t.Gmax[size_t(k)] = QStringLiteral("gmax") + n;
            t.Gmin[size_t(k)] = QStringLiteral("gmin") + n;
            t.D2[size_t(k)] = QStringLiteral("d2-") + n;
            t.G2max[size_t(k)] = QStringLiteral("g2max") + n;
            t.G2min[size_t(k)] = QStringLiteral("g2min") + n;
        }
        const QStringList before = b.dump();
        Report_::SaveAttr(b.dm, QString(), t); // no meter shown
        QCOMPARE(b.dump(), before);
        Report_::SaveAttr(b.dm, Key, t);
        QCOMPARE(b.config(QStringLiteral("Тип")).toString(), t.DeviceType);
        QCOMPARE(b.config(QStringLiteral("Организация")).toString(), t.Organization);
        QCOMPARE(b.config(QStringLiteral("Абонент")).toString(), QStringLiteral("аб1"));
        QCOMPARE(b.config(QStringLiteral("Абонент4")).toString(), QStringLiteral("аб4"));
        // Column names are irregular: D3 holds the D1 text of heat system 3, while D2_1 holds the
        // D2 text of heat system 1. The first subscriber's column has no digit at all.
        QCOMPARE(b.config(QStringLiteral("D3")).toString(), QStringLiteral("d1-3"));
        QCOMPARE(b.config(QStringLiteral("Gmax2")).toString(), QStringLiteral("gmax2"));
        QCOMPARE(b.config(QStringLiteral("Gmin4")).toString(), QStringLiteral("gmin4"));
        QCOMPARE(b.config(QStringLiteral("D2_1")).toString(), QStringLiteral("d2-1"));
        QCOMPARE(b.config(QStringLiteral("G2max3")).toString(), QStringLiteral("g2max3"));
        QCOMPARE(b.config(QStringLiteral("G2min2")).toString(), QStringLiteral("g2min2"));
        // Saving also updates the attributes in memory; GetAttrQX() is not called in this test.
        QCOMPARE(GraphArch::Attr.Organization, t.Organization);
        QCOMPARE(GraphArch::Attr.G2min[1], QStringLiteral("g2min2"));
    }

    // A key is a value in every statement and part of a table name only as digits.
    void keysThatAreNoMeterKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("quote") << "345678' OR '1'='1";
        QTest::newRow("statement") << "345678; DROP TABLE Config";
        QTest::newRow("bracket") << "345678]";
        QTest::newRow("letters") << "abc";
        QTest::newRow("empty") << "";
    }
    void keysThatAreNoMeterKey()
    {
        QFETCH(QString, key);
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, None, None, None})));
        // The dump is compared again after all the calls below, so neither a changed row nor a
        // dropped table would go unnoticed.
        const QStringList before = b.dump();
        // An empty table name is the sign of a refused key. The existence checks and DateRange()
        // answer such a key with "nothing there".
        QVERIFY(Report_::ArchTableName(0, 0, key).isEmpty());
        QVERIFY(Report_::EventTableName(key).isEmpty());
        QVERIFY(!Report_::CheckExistsArch(b.dm, 0, 1, key));
        QVERIFY(!Report_::CheckExistsEvents(b.dm, key));
        QVERIFY(!Report_::DateRange(b.dm, Report_::TReportKind::Hourly, 0, key));
        // DayTimes() is the exception: it throws, so its callers need a checked key or a handler.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, Report_::DayTimes(b.dm, Report_::TReportKind::Hourly, 0, key, QDate(2016, 3, 4)));
        Report_::TAttrTexts t;
        t.Organization = QStringLiteral("x");
        Report_::SaveAttr(b.dm, key, t);
        // The first choice, Q, is true, so that a write reaching a row could change something.
        Report_::StoreReportColumns(b.dm, key, 0, Report_::TChoice{true});
        // Choosing a meter by such a key does not throw; the result simply has no archives.
        const Report_::TMeterChoice c = Report_::GetAttrQX(b.dm, key);
        QVERIFY(!c.Hourly && !c.Daily && !c.Events);
        QCOMPARE(b.dump(), before);
    }

    // ---- the period ----

    // A stored date reads the same as the database gives it (a text, a date, a date
    // and time, NULL) and from the stored text's bytes: the first ten characters as
    // an ISO date.
    void storedDates_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDate>("date");
        const QDate d(2016, 3, 4);
        QTest::newRow("text") << QVariant(QStringLiteral("2016-03-04")) << d;
        QTest::newRow("text and time") << QVariant(QStringLiteral("2016-03-04T10:00:00")) << d;
        QTest::newRow("text, blank, time") << QVariant(QStringLiteral("2016-03-04 10:00:00.000")) << d;
        // Only the positions of year, month and day matter, not which punctuation stands between
        // them. The digits-only row fails because it lacks those separators.
        QTest::newRow("other punctuation") << QVariant(QStringLiteral("2016.03.04")) << d;
        QTest::newRow("no such day") << QVariant(QStringLiteral("2016-02-30")) << QDate();
        // QDate has no year 0, so the date is invalid even though its form is right.
        QTest::newRow("year 0") << QVariant(QStringLiteral("0000-01-01")) << QDate();
        QTest::newRow("digits only") << QVariant(QStringLiteral("20160304")) << QDate();
        QTest::newRow("empty") << QVariant(QString()) << QDate();
        QTest::newRow("NULL") << QVariant() << QDate();
        QTest::newRow("date") << QVariant(d) << d;
        QTest::newRow("date and time") << QVariant(QDateTime(d, QTime(23, 59))) << d;
    }
    void storedDates()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDate, date);
        QCOMPARE(Report_::StoredDate(stored), date);
        // Only text has bytes to compare. The empty text is still a QString and is checked both
        // ways; NULL and the date types are skipped.
        if (stored.typeId() == QMetaType::QString)
            QCOMPARE(Report_::StoredDate(QByteArrayView(stored.toString().toUtf8())), date);
    }

    void dateRanges()
    {
        Base b;
        QVERIFY(b.import(formulaFile({F1_1, F1_1, None, None})));
        // The expected limits are asked from the database directly, so DateRange() is not checked
        // against itself. An aggregate without GROUP BY returns exactly one row, hence the single
        // next().
        auto minMax = [&](const QString &table) {
            QSqlQuery q = b.dm.Exec(QStringLiteral("SELECT min(%1), max(%1) FROM %2").arg(b.dm.Quote(QStringLiteral("Дата")), b.dm.Quote(table)));
            q.next();
            return QPair<QDate, QDate>(q.value(0).toDate(), q.value(1).toDate());
        };
        // the second heat system's hourly table starts a day later
        b.dm.Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(b.dm.Quote(QStringLiteral("2Часовая345678")), b.dm.Quote(QStringLiteral("Дата"))),
                  {QDate(2016, 3, 3)});
        // DateRange() counts heat systems from 0 while table names count from 1, so argument 1
        // reads 2Часовая345678.
        const auto h1 = Report_::DateRange(b.dm, Report_::TReportKind::Hourly, 0, Key),
                   h2 = Report_::DateRange(b.dm, Report_::TReportKind::Hourly, 1, Key);
        const auto d1 = Report_::DateRange(b.dm, Report_::TReportKind::Daily, 0, Key),
                   ev = Report_::DateRange(b.dm, Report_::TReportKind::Events, 0, Key);
        // QVERIFY leaves the function on failure, so the optionals are dereferenced below only if
        // all four hold a range.
        QVERIFY(h1 && h2 && d1 && ev);
        QCOMPARE(qMakePair(h1->First, h1->Last), minMax(QStringLiteral("1Часовая345678")));
        QCOMPARE(qMakePair(h2->First, h2->Last), minMax(QStringLiteral("2Часовая345678")));
        QCOMPARE(h2->First, QDate(2016, 3, 4));
        QCOMPARE(qMakePair(d1->First, d1->Last), minMax(QStringLiteral("1Суточная345678")));
        QCOMPARE(qMakePair(ev->First, ev->Last), minMax(QStringLiteral("События345678")));
        // the newest day was read at 13:00
        QCOMPARE(h1->LastEnd, h1->Last);
        QVERIFY(!Report_::DateRange(b.dm, Report_::TReportKind::Hourly, 2, Key)); // heat system 3 has no tables

        // a table whose last row ends its day
        b.dm.Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(b.dm.Quote(QStringLiteral("1Часовая345678")), b.dm.Quote(QStringLiteral("Дата"))),
                  {QDate(2016, 3, 5)});
        const auto cut = Report_::DateRange(b.dm, Report_::TReportKind::Hourly, 0, Key);
        QVERIFY(cut);
        QCOMPARE(cut->Last, QDate(2016, 3, 4));
        // The last row of 4 March is 24:00, which is already midnight of the 5th. So Last is 4
        // March while LastEnd, the day on which the data really ends, is 5 March.
        QCOMPARE(Report_::DayTimes(b.dm, Report_::TReportKind::Hourly, 0, Key, QDate(2016, 3, 4)).last(), QStringLiteral("24:00"));
        QCOMPARE(cut->LastEnd, QDate(2016, 3, 5));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that include its meta-object code would be missing at link time.
QTEST_MAIN(TestReportsChoice)
#include "test_reports_choice.moc"
