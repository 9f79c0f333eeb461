// The QX-7M settings window's state without widgets: the parameter map's texts and
// the switching of parameters and heat systems, the trend's depth and table texts,
// the value slice at the chart cursor and the trend table file.
#include <QtTest>

#include "common/CodePages.h"
#include "common/SysUtils.h"
#include "console/devices/StatQX7M_Model.h"

#include <QTemporaryDir>

using namespace StatQX7M_Frm;

namespace {

std::array<double, SeriesCount> valuesOf(double base)
{
    std::array<double, SeriesCount> v{};
    for (int k = 0; k < SeriesCount; ++k)
        v[size_t(k)] = base + k;
    return v;
}

// A plot from pixel 100 to 500 showing times 0 .. 4000 ms.
double xAt(int px) { return (px - 100) * 10.0; }
int colOf(double ms) { return qRound(100 + ms / 10.0); }

} // namespace

class TestConsoleQX7MModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { common::SetDecimalSeparator(QLatin1Char(',')); }

    // GridView1's texts: the name with its blank, "=", the value in 8 characters
    // with 4 decimals, a blank and the unit; the second set for code 7, whose
    // parameters without a name show nothing and have no trend column.
    void cellTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("param");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("G1") << 0x11 << 7 << 12.5 << QStringLiteral("G1 = 12,5000 м3/ч");
        QTest::newRow("Траб") << 0x00 << 6 << 1234.56789 << QStringLiteral("Траб =1234,5679 час");
        QTest::newRow("wide value") << 0x00 << 0 << 123456.0 << QStringLiteral("Q =123456,0000 Гкал");
        QTest::newRow("code 7, v2") << 0x07 << 8 << -1.0 << QStringLiteral("v2 = -1,0000 м/c");
        QTest::newRow("code 7, Инт. v1") << 0x07 << 5 << 2.0 << QStringLiteral("Инт. v1 =  2,0000 м");
        for (int p : {0, 10, 15, 16, 20})
            QTest::addRow("code 7, row %d empty", p) << 0x07 << p << 1.0 << QString();
    }
    void cellTexts()
    {
        QFETCH(int, code);
        QFETCH(int, param);
        QFETCH(double, value);
        QFETCH(QString, text);
        TStatQX7MData d;
        d.StartSession();
        d.FormulaRead(2, quint8(code));
        d.FParamValue[size_t(Index(2, param))] = value;
        QCOMPARE(d.CellText(2, param), text);
        QCOMPARE(d.TrendColumnVisible(Index(2, param)), !text.isEmpty());
    }

    // The formula code sets columns, captions and states of its system.
    void formulaRead()
    {
        TStatQX7MData d;
        d.StartSession();
        QCOMPARE(d.Headers[3], QStringLiteral("Тепловая система 4"));
        d.FormulaRead(0, 0x00);
        d.FormulaRead(1, 0x07);
        d.FormulaRead(2, 0x3F);
        d.FormulaRead(3, 0xFF);
        QCOMPARE(d.Headers[0], QStringLiteral("Тепловая система 1\r\nФормула 1-1"));
        QCOMPARE(d.Headers[1], QStringLiteral("Тепловая система 2\r\nФормула 1-8"));
        QCOMPARE(d.Headers[2], QStringLiteral("Тепловая система 3\r\nФормула 4-16"));
        QCOMPARE(d.ColumnVisible, (std::array<bool, 4>{true, true, false, false}));
        QCOMPARE(d.SeriesTitles[0], QStringLiteral("TC1 Q "));
        QCOMPARE(d.SeriesTitles[size_t(Index(1, 0))], QStringLiteral("TC2 "));
        for (int p = 0; p < ParamCount; ++p) {
            QCOMPARE(d.FParamState[size_t(Index(0, p))], quint8(psRead));
            QCOMPARE(d.FParamState[size_t(Index(2, p))], quint8(psAbsent));
            QCOMPARE(d.FParamState[size_t(Index(3, p))], quint8(psAbsent));
        }
        QCOMPARE(d.ReferenceSeries(), 0);
    }

    // A cell click swaps read and switched off, never an absent one; a header click
    // toggles each of its 21 parameters on its own, twice restores them; a section
    // that is no heat system does nothing.
    void toggling()
    {
        TStatQX7MData d;
        d.StartSession();
        d.FormulaRead(0, 0x00);
        d.FormulaRead(1, 0x3F);
        d.ToggleParam(1, 4);
        QCOMPARE(d.FParamState[size_t(Index(1, 4))], quint8(psAbsent));
        d.ToggleParam(0, 2);
        d.ToggleParam(0, 5);
        QCOMPARE(d.FParamState[size_t(Index(0, 2))], quint8(psOff));
        QVERIFY(!d.SeriesActive(Index(0, 2)));
        const auto before = d.FParamState;
        d.ToggleSystem(0);
        for (int p = 0; p < ParamCount; ++p)
            QCOMPARE(d.FParamState[size_t(Index(0, p))], quint8(p == 2 || p == 5 ? psRead : psOff));
        QCOMPARE(d.ReferenceSeries(), Index(0, 2));
        d.ToggleSystem(0);
        QCOMPARE(d.FParamState, before);
        for (int i : {-1, 4, 5, 84}) {
            d.ToggleSystem(i);
            QCOMPARE(d.FParamState, before);
        }
        // Nothing active: the last series is the reference.
        TStatQX7MData none;
        none.FParamState.fill(psAbsent);
        QCOMPARE(none.ReferenceSeries(), SeriesCount - 1);
    }

    // A new session drops the previous meter's values, bits, clock texts and
    // headers, and a pending write.
    void sessionClears()
    {
        TStatQX7MData d;
        d.FormulaRead(3, 0x3F);
        d.FParamValue[5] = 3.0;
        d.StateRead(0x17, 0xFF);
        d.DateLabel = QStringLiteral("Дата:01.01.2020");
        d.SaveTag = 1;
        d.ReadTag = 1;
        d.StartSession();
        QCOMPARE(d.FFormulaCode, (std::array<quint8, 4>{}));
        QCOMPARE(d.FParamValue[5], 0.0);
        QCOMPARE(d.ModeBits(), quint8(0));
        QVERIFY(!d.StateReadInSession);
        QCOMPARE(d.StateByte7, (std::array<bool, 8>{}));
        QCOMPARE(d.DateLabel, QStringLiteral("Дата:"));
        QCOMPARE(d.Headers[3], QStringLiteral("Тепловая система 4"));
        QCOMPARE(d.ColumnVisible[3], true);
        QCOMPARE(d.SaveTag, 0);
        QCOMPARE(d.ReadTag, 1);
    }

    void trendColours()
    {
        const auto rgb = [](int k) {
            const TRgb c = TrendColor(k);
            return QList<int>{c.r, c.g, c.b};
        };
        QCOMPARE(rgb(0), (QList<int>{128, 0, 0}));
        QCOMPARE(rgb(20), (QList<int>{128, 128, 255}));
        QCOMPARE(rgb(21), (QList<int>{128, 0, 0}));
        QCOMPARE(rgb(22), (QList<int>{160, 160, 164}));
        QCOMPARE(rgb(83), (QList<int>{128, 128, 255}));
    }

    // Depth 3: four points, then the oldest goes; the table stops at four rows.
    void trendDepth()
    {
        TQX7MTrend t;
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(t.Add(1000.0 * i, valuesOf(i), 3), i == 4);
            QCOMPARE(t.Count(), qMin(i + 1, 4));
        }
        QCOMPARE(t.Rows(), 4);
        QCOMPARE(t.Time(0), 1000.0);
        QCOMPARE(t.Value(83, 3), 4.0 + 83);
        QCOMPARE(t.Values(0).size(), size_t(4));
        // A smaller depth later drops one per read, never more.
        t.Add(5000.0, valuesOf(5), 1);
        QCOMPARE(t.Count(), 4);
        QCOMPARE(t.Rows(), 4);
    }

    void trendTable_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        const QDateTime t0(QDate(2024, 3, 5), QTime(9, 5, 7));
        QTest::newRow("time") << 0 << 1 << common::FormatDateTime(QStringLiteral("tt"), t0.addSecs(1));
        QTest::newRow("first series") << 1 << 0 << QStringLiteral("  0,2500");
        QTest::newRow("last series") << 84 << 1 << QStringLiteral(" 84,2500");
        QTest::newRow("the extra column") << 85 << 0 << QString();
        QTest::newRow("row past the points") << 0 << 2 << QString();
        QTest::newRow("value past the points") << 5 << 2 << QString();
    }
    void trendTable()
    {
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(QString, text);
        const QDateTime t0(QDate(2024, 3, 5), QTime(9, 5, 7));
        TQX7MTrend t;
        QCOMPARE(t.CellText(0, 0), QString());
        t.Add(double(t0.toMSecsSinceEpoch()), valuesOf(0.25), 1000);
        t.Add(double(t0.addSecs(1).toMSecsSinceEpoch()), valuesOf(1.25), 1000);
        QCOMPARE(t.CellText(column, row), text);
    }

    // The slice: points at 1000, 2000 and 3000 ms (pixels 200, 300, 400).
    void slice_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("line");
        QTest::addColumn<float>("value0");     // series 0 holds 10, 20, 40
        QTest::addColumn<float>("value83");    // series 83 holds 0, 100, 50
        QTest::newRow("on the left edge") << 100 << false << -1.0f << -1.0f;
        QTest::newRow("one pixel from the right edge") << 499 << false << -1.0f << -1.0f;
        QTest::newRow("before the first point") << 150 << true << -1.0f << -1.0f;
        QTest::newRow("a quarter on") << 225 << true << 12.5f << 25.0f;
        QTest::newRow("on a point") << 300 << true << 20.0f << 100.0f;
        QTest::newRow("half way in the second pair") << 350 << true << 30.0f << 75.0f;
        QTest::newRow("after the last point") << 450 << true << -1.0f << -1.0f;
    }
    void slice()
    {
        QFETCH(int, x);
        QFETCH(bool, line);
        QFETCH(float, value0);
        QFETCH(float, value83);
        TQX7MTrend t;
        const double y0[3] = {10, 20, 40};
        const double y83[3] = {0, 100, 50};
        for (int i = 0; i < 3; ++i) {
            std::array<double, SeriesCount> v{};
            v[0] = y0[i];
            v[83] = y83[i];
            t.Add(1000.0 * (i + 1), v, 1000);
        }
        std::array<float, SeriesCount> values;
        values.fill(-1.0f);
        const TSlice s = SliceAtCursor(t, 0, x, 100, 500, xAt, colOf, values);
        QCOMPARE(s.lineDrawn, line);
        QCOMPARE(s.timeText.isEmpty(), !line);
        if (line)
            QCOMPARE(s.timeText, common::FormatDateTime(QStringLiteral("c"), QDateTime::fromMSecsSinceEpoch(qint64(xAt(x)))));
        QCOMPARE(values[0], value0);
        QCOMPARE(values[83], value83);
        QCOMPARE(values[1], value0 < 0 ? -1.0f : 0.0f);
    }

    // Points in one pixel column: the fraction of the last pair whose columns differ.
    void sliceSameColumn()
    {
        TQX7MTrend t;
        for (int i = 0; i < 4; ++i) {
            std::array<double, SeriesCount> v{};
            v[0] = 10.0 * i;
            t.Add(i < 2 ? 1000.0 * (i + 1) : 2000.0 + i, v, 1000);   // 1000, 2000, 2002, 2003
        }
        std::array<float, SeriesCount> values{};
        // Cursor at 2001 ms (pixel 300): the first later point is 2002 (column 300,
        // as its predecessor); the pair before it, 1000..2000, gives the fraction 1.
        SliceAtCursor(t, 0, 300, 100, 500, [](int) { return 2001.0; }, colOf, values);
        QCOMPARE(values[0], 20.0f);
    }

    // The trend file: title line, header of the active series, one line per point,
    // code page 1251 and CR LF.
    void saveTable()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("12345678.txt"));
        TStatQX7MData d;
        d.StartSession();
        d.FormulaRead(0, 0x11);
        for (int s = 1; s < 4; ++s)
            d.FormulaRead(s, 0x3F);
        for (int p = 2; p < ParamCount; ++p)
            d.ToggleParam(0, p);
        d.SeriesTitles[1] = QStringLiteral("NoBlank");
        const QDateTime now(QDate(2024, 3, 5), QTime(10, 0, 0));
        const QDateTime t0(QDate(2024, 3, 5), QTime(9, 59, 58));
        TQX7MTrend t;
        QString error;
        QVERIFY(SaveTrendTable(name, d, t, now, &error));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString title = QStringLiteral("Таблица ") + name + QStringLiteral(" сохранена 05.03.2024 10:00:00\r\n");
        QCOMPARE(f.readAll(), common::toCp1251(title));
        f.close();

        t.Add(double(t0.toMSecsSinceEpoch()), valuesOf(0.5), 1000);
        t.Add(double(t0.addSecs(1).toMSecsSinceEpoch()), valuesOf(-12.25), 1000);
        QVERIFY(SaveTrendTable(name, d, t, now, &error));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString expected = title
            + QStringLiteral("Дата и время \tTC1_Q \tNoBlank\r\n")
            + QStringLiteral("05.03.2024 9:59:58 \t   0,5000\t   1,5000\r\n")
            + QStringLiteral("05.03.2024 9:59:59 \t -12,2500\t -11,2500\r\n");
        QCOMPARE(f.readAll(), common::toCp1251(expected));
        f.close();

        // A file that cannot be written: false with the reason, nothing left behind.
        QVERIFY(!SaveTrendTable(dir.filePath(QStringLiteral("no/such/folder.txt")), d, t, now, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleQX7MModel)
#include "test_console_qx7m_model.moc"
