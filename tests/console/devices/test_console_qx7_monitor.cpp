// The QX-7 monitoring without widgets: the value table's texts, states and colours
// from the values, limits and state words; the trend's trimming and slice; the
// monitor and ADC log files byte for byte; the ADC code lines with their half-period
// and spread columns; the measurement run's arithmetic and its copy into the
// computed table.
#include <QtTest>

#include "common/CodePages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Monitor.h"
#include "tests/console/devices/ProbeSettingsView.h"

#include <QTemporaryDir>

using namespace QX7Monitor;

// Known values, state words and ADC codes go into the monitoring classes, and the resulting texts,
// colours, numbers and file bytes are compared with literals. The tests do not depend on one
// another: each makes its own table, trend, code buffer or window, and the decimal separator set
// once at the start is what they share. Within a test the order often matters, because the table,
// the trend and the ADC codes keep state from one call to the next. The declaration below lets a
// colour be a column of a data table.
Q_DECLARE_METATYPE(QX7Monitor::TRgb)

namespace {

// The file is opened without text mode, so "\r\n" reaches the comparison unchanged on each
// platform. A file that cannot be opened gives an empty array, and the comparison then fails.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Both colours of a cell, the grid's own (none) as (-1,-1,-1).
QString colours(const TMonitorRows &rows, int col, int row)
{
    const TCellColors c = rows.Colors(col, row);
    // A colour that is not set becomes "-", so "128,0,0/-" is a maroon font on the grid's own
    // background.
    const auto t = [](const std::optional<TRgb> &v) {
        return v ? QStringLiteral("%1,%2,%3").arg(v->r).arg(v->g).arg(v->b) : QStringLiteral("-");
    };
    return t(c.Font) + QLatin1Char('/') + t(c.Brush);
}

} // namespace

class TestConsoleQX7Monitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test; the value texts below are expected with a point whatever
    // the locale.
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }

    void limits_data()
    {
        QTest::addColumn<float>("lo");
        QTest::addColumn<float>("hi");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("stateNo");
        QTest::addColumn<QString>("colour");
        // Font first, then background: black on white.
        const QString normal = QStringLiteral("0,0,0/255,255,255");
        // Values have four decimals and are padded on the left to eight characters.
        QTest::newRow("inside") << 1.0f << 160.0f << 65.0 << " 65.0000" << "Норма" << 0 << normal;
        QTest::newRow("above") << 1.0f << 160.0f << 170.0 << "170.0000" << "> макс" << 2 << "255,255,255/255,0,0";
        QTest::newRow("below") << 1.0f << 160.0f << 0.5 << "  0.5000" << "< мин" << 1 << "255,255,0/255,0,0";
        // Both limits belong to the allowed range: 1.0 and 160.0 themselves are normal.
        QTest::newRow("at the lower limit") << 1.0f << 160.0f << 1.0 << "  1.0000" << "Норма" << 0 << normal;
        QTest::newRow("at the upper limit") << 1.0f << 160.0f << 160.0 << "160.0000" << "Норма" << 0 << normal;
        // With both limits 0 the check is off; otherwise -50 would count as below the minimum.
        QTest::newRow("limits not read") << 0.0f << 0.0f << -50.0 << "-50.0000" << "Норма" << 0 << normal;
        // a channel without an upper limit in the meter: both -1e10
        QTest::newRow("no limits in the meter") << -1e10f << -1e10f << 12.5 << " 12.5000" << "Норма" << 0 << normal;
    }
    void limits()
    {
        QFETCH(float, lo);
        QFETCH(float, hi);
        QFETCH(double, value);
        QFETCH(QString, valueText);
        QFETCH(QString, state);
        QFETCH(int, stateNo);
        QFETCH(QString, colour);
        TMonitorRows rows;
        // The limits go in before the value, because Update works out the state from the limits
        // known at that moment.
        rows.SetLimit(4, false, lo);
        rows.SetLimit(4, true, hi);
        QVERIFY(rows.Update(4, value));
        QCOMPARE(rows.Cell(1, 4), valueText);
        QCOMPARE(rows.Cell(4, 4), state);
        QCOMPARE(rows.Channel(4).State, stateNo);
        QCOMPARE(colours(rows, 1, 4), colour);
        QCOMPARE(colours(rows, 4, 4), colour);
        // the same value again needs no repaint; the limits survive a reset
        QVERIFY(!rows.Update(4, value));
        // Reset puts the value back to -1 and empties the state text.
        rows.Reset();
        QCOMPARE(rows.Channel(4).Value, -1.0f);
        QCOMPARE(rows.Cell(4, 4), QString());
        QCOMPARE(rows.Channel(4).MinLimit, lo);
        QCOMPARE(rows.Channel(4).MaxLimit, hi);
    }

    // Row 0 is the header and column 0 has the names. The names checked here pin the row order, on
    // which the row numbers in the other tests depend.
    void fixedColours()
    {
        TMonitorRows rows;
        QCOMPARE(colours(rows, 3, 0), QStringLiteral("128,0,0/-"));   // header: maroon
        QCOMPARE(colours(rows, 2, 5), QStringLiteral("0,0,0/-"));     // lower limit: black
        QCOMPARE(colours(rows, 3, 5), QStringLiteral("-/-"));
        QCOMPARE(colours(rows, 0, 5), QStringLiteral("-/-"));
        QCOMPARE(rows.Cell(0, 0), QStringLiteral("Параметр"));
        QCOMPARE(rows.Cell(4, 0), QStringLiteral("Состояние"));
        QCOMPARE(rows.Cell(0, 1), QStringLiteral("G1 т/ч"));
        QCOMPARE(rows.Cell(0, 16), QStringLiteral("tгвс"));
        QCOMPARE(rows.Cell(0, 33), QStringLiteral("ПЗУ"));
    }

    // Channels 17 and 18 deliver state words 1 and 2, and the row a bit appears in is not the
    // channel's own: word 1 fills rows 19 to 26, word 2 fills rows 17, 18 and 27 to 33.
    void stateWords_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<quint32>("word");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("w1 bit 2 set") << 17 << 0x00004u << 19 << "Пустая" << 3;
        QTest::newRow("w1 bit 2 clear") << 17 << 0x00008u << 19 << "Заполн" << 0;
        QTest::newRow("w1 bit 3") << 17 << 0x00008u << 20 << "Пустая" << 3;
        QTest::newRow("w1 bit 10") << 17 << 0x00400u << 23 << "Да" << 3;
        QTest::newRow("w1 bit 14") << 17 << 0x04000u << 24 << "Да" << 3;
        QTest::newRow("w1 bit 11") << 17 << 0x00800u << 25 << "Неиспр" << 3;
        QTest::newRow("w1 bit 15") << 17 << 0x08000u << 26 << "Неиспр" << 3;
        // The top bit of word 1 must not disturb the reading of the lower ones.
        QTest::newRow("w1 bit 16 beside bit 2") << 17 << 0x10004u << 19 << "Пустая" << 3;
        QTest::newRow("w1 bits 8, 9 clear") << 17 << 0u << 21 << "Норма" << 0;
        QTest::newRow("w1 bit 8") << 17 << 0x00100u << 21 << "I < допуст" << 3;
        QTest::newRow("w1 bit 9") << 17 << 0x00200u << 21 << "I > допуст" << 3;
        // Bits 8 and 9 share row 21, and bit 8 wins when both are set.
        QTest::newRow("w1 bits 8 and 9") << 17 << 0x00300u << 21 << "I < допуст" << 3;
        QTest::newRow("w1 bit 13") << 17 << 0x02000u << 22 << "I > допуст" << 3;
        QTest::newRow("w2 bit 2") << 18 << 0x4u << 17 << "Да" << 3;
        QTest::newRow("w2 bit 3 clear") << 18 << 0x4u << 18 << "Нет" << 0;
        // Rows 27 and 28 work the other way round: a clear bit gives the highlighted "On" with
        // state 3, a set bit gives "Off" with state 0.
        QTest::newRow("w2 bit 0 clear") << 18 << 0x0u << 27 << "On" << 3;
        QTest::newRow("w2 bit 0 set") << 18 << 0x1u << 27 << "Off" << 0;
        QTest::newRow("w2 bit 1 clear") << 18 << 0x1u << 28 << "On" << 3;
        QTest::newRow("w2 bit 5") << 18 << 0x20u << 29 << "Ошибка" << 3;
        QTest::newRow("w2 bit 20") << 18 << 0x100000u << 32 << "Ошибка" << 3;
        QTest::newRow("w2 bit 23") << 18 << 0x800000u << 33 << "Ошибка" << 3;
        // above bit 23 a single-precision value would lose bit 0
        QTest::newRow("w2 bit 24 with bit 0") << 18 << 0x1000001u << 27 << "Off" << 0;
        // Bits 12 and 13 share row 30, the first for a read error and the second for a write
        // error.
        QTest::newRow("w2 bit 12") << 18 << 0x1000u << 30 << "Ош.чтения" << 3;
        QTest::newRow("w2 bit 13") << 18 << 0x2000u << 30 << "Ош.записи" << 3;
        QTest::newRow("w2 bit 14") << 18 << 0x4000u << 31 << "Ош.чтения" << 3;
        QTest::newRow("w2 bits clear") << 18 << 0u << 31 << "Исправн." << 0;
    }
    void stateWords()
    {
        QFETCH(int, channel);
        QFETCH(quint32, word);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(int, state);
        TMonitorRows rows;
        // The word passes as a double, which holds 32-bit numbers exactly. As a float, 0x1000001
        // would become 0x1000000, and row 27 would show "On" instead of "Off".
        QVERIFY(rows.Update(channel, double(word)));
        QCOMPARE(rows.Cell(1, row), text);
        QCOMPARE(rows.Cell(4, row), text);
        QCOMPARE(rows.Channel(row).State, state);
        // State 3 is black on yellow, while state 0 keeps the white background.
        QCOMPARE(colours(rows, 4, row), state ? QStringLiteral("0,0,0/255,255,0") : QStringLiteral("0,0,0/255,255,255"));
    }

    // A cleared bit must take back both the text and the state, so the same table gets a word with
    // the bit set and then one without it.
    void stateWordChanges()
    {
        TMonitorRows rows;
        rows.Update(18, double(0x20));
        QCOMPARE(rows.Cell(4, 29), QStringLiteral("Ошибка"));
        rows.Update(18, 0);
        QCOMPARE(rows.Cell(4, 29), QStringLiteral("Исправн"));
        QCOMPARE(rows.Channel(29).State, 0);
        rows.Update(17, double(0x100));
        rows.Update(17, 0);
        QCOMPARE(rows.Cell(1, 21), QStringLiteral("Норма"));
        QCOMPARE(rows.Channel(21).State, 0);
    }

    void trimTrend()
    {
        TTrend t;
        // The period is in minutes, while the time stamps are in days; one minute is therefore
        // 1/1440.
        t.Period = 2;
        const double now = 46000.5, minute = 1.0 / 1440;
        // Add counts channels from 1 and Series from 0, so channel 1 is Series[0].
        t.Add(1, now - 3 * minute, 1);
        t.Add(1, now - 2 * minute, 2);   // exactly at the cutoff: gone
        t.Add(1, now - minute, 3);
        t.Add(2, now - 5 * minute, 7);
        const auto removed = t.Trim(now);
        // The counts are per series: the points three and two minutes old leave the first series,
        // the one five minutes old leaves the second.
        QCOMPARE(removed[0], 2);
        QCOMPARE(removed[1], 1);
        QCOMPARE(t.Series[0].Points.size(), 1);
        QCOMPARE(t.Series[0].Points.first().y(), 3.0);
        // an emptied series keeps its title and stays in the chart
        QVERIFY(t.Series[1].Points.isEmpty());
        QCOMPARE(t.Series[1].Title, QStringLiteral("G2"));
        QCOMPARE(t.Series[3].Unit, QStringLiteral("°C"));
        QCOMPARE(t.Series[7].Unit, QStringLiteral("Атм."));
        QCOMPARE(t.Series[10].Unit, QStringLiteral("Гкал/ч"));
    }

    void slice()
    {
        TTrend t;
        for (int i = 0; i < 3; ++i) {
            t.Add(1, i, 10 * i);        // 0, 10, 20
            t.Add(2, i, 100 - 10 * i);  // 100, 90, 80
        }
        t.Add(3, 0, 5);   // one point only
        // Maps time to pixels at 100 per unit, so the time 1.5 and the pixel 150 passed below mean
        // the same place.
        const auto px = [](double x) { return 100 * x; };
        QVERIFY(t.TakeSlice(1.5, 150, px));
        // Values between two points are interpolated: halfway from 10 to 20 is 15, and halfway
        // from 90 to 80 is 85.
        QCOMPARE(t.Slice[0], 15.0f);
        QCOMPARE(t.Slice[1], 85.0f);
        QCOMPARE(t.Slice[2], 5.0f);   // its first value
        QCOMPARE(t.Slice[3], 0.0f);   // no points
        QCOMPARE(t.SliceText(0), QStringLiteral("G1  15.00000 м3/ч"));
        // before the first point: the values stay
        QVERIFY(!t.TakeSlice(-0.5, 0, px));
        QCOMPARE(t.Slice[0], 15.0f);
        // the slice follows the first active series; with none, the last
        t.Series[0].Active = false;
        // The result counts from 0: 1 is the second series, now the first active one, and 15 is
        // the sixteenth.
        QCOMPARE(t.SliceSeries(), 1);
        for (auto &s : t.Series)
            s.Active = false;
        QCOMPARE(t.SliceSeries(), 15);
    }

    // The curves' colours: Windows colour words (BGR, 0xFF0000nn system colours) as RGB.
    void seriesColours_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<TRgb>("rgb");
        // Maroon and navy mirror each other, as do red and blue below: taking the word's bytes in
        // the wrong order would turn one into the other.
        QTest::newRow("1 maroon") << 1 << TRgb{128, 0, 0};
        QTest::newRow("3 clInfoText") << 3 << TRgb{0, 0, 0};
        // System colours are expected as fixed values, so the curves do not change with the
        // desktop theme.
        QTest::newRow("4 clMenuHighlight") << 4 << TRgb{51, 153, 255};
        QTest::newRow("5 red") << 5 << TRgb{255, 0, 0};
        QTest::newRow("6 olive") << 6 << TRgb{128, 128, 0};
        QTest::newRow("10 navy") << 10 << TRgb{0, 0, 128};
        QTest::newRow("12 clGradientActiveCaption") << 12 << TRgb{185, 209, 234};
        QTest::newRow("14 blue") << 14 << TRgb{0, 0, 255};
        QTest::newRow("15 aqua") << 15 << TRgb{0, 255, 255};
        QTest::newRow("16 yellow") << 16 << TRgb{255, 255, 0};
    }
    void seriesColours()
    {
        QFETCH(int, k);
        QFETCH(TRgb, rgb);
        QCOMPARE(SeriesColor(k), rgb);
    }

    // The chart's right margin in percent leaves about 148 pixels for the slice box.
    void rightMargin()
    {
        QCOMPARE(RightMarginPercent(800), 19);    // trunc(18.5) + 1
        // 148 of 1480 is exactly 10 percent and still gives 11: one is added after the cut, which
        // is not the same as rounding up.
        QCOMPARE(RightMarginPercent(1480), 11);
        // The result is not capped at 100.
        QCOMPARE(RightMarginPercent(100), 149);
        // The width is the divisor, so 0 needs a case of its own.
        QCOMPARE(RightMarginPercent(0), 1);       // a chart not laid out yet
    }

    // The spans the automatic axes take: every curve's time, the ticked curves' values.
    void trendSpans()
    {
        TTrend t;
        double a = 0, b = 0;
        // Without points both calls return false, and a caller must not use the two numbers.
        QVERIFY(!t.TimeSpan(a, b));
        QVERIFY(!t.ValueSpan(a, b));
        t.Add(1, 10, 5);
        t.Add(1, 12, -3);
        t.Add(2, 9, 100);
        t.Add(3, 13, 1);
        // The ends come from different curves: 9 from the second and 13 from the third, each with
        // a single point.
        QVERIFY(t.TimeSpan(a, b));
        QCOMPARE(a, 9.0);
        QCOMPARE(b, 13.0);
        t.Series[1].Active = false;   // its 100 is not shown
        // The active curves hold 5, -3 and 1, which gives -3 to 5; with the second curve counted
        // the upper end would be 100.
        QVERIFY(t.ValueSpan(a, b));
        QCOMPARE(a, -3.0);
        QCOMPARE(b, 5.0);
    }

    void monitorLine()
    {
        // Day 5 and month 12 differ, so swapping them would show, and the one-digit parts show the
        // leading zeros.
        const QDateTime at(QDate(2026, 12, 5), QTime(7, 3, 9));
        QCOMPARE(MonitorLine(at, QStringLiteral("x")), QStringLiteral("05.12.26   07:03:09      x"));
    }

    void logs()
    {
        QTemporaryDir dir;
        const QString monitor = LogFileName(dir.path() + QLatin1Char('/'), QStringLiteral("Monitor_"),
                                            QStringLiteral("12345678"));
        QCOMPARE(monitor, dir.path() + QStringLiteral("/Monitor_12345678.mon"));
        // The first call creates the file and writes the header before the line. The second finds
        // the file and adds its line alone, which is why the header is expected once.
        QVERIFY(AppendLog(monitor, MonitorLogHeader(), QStringLiteral("строка 1")));
        QVERIFY(AppendLog(monitor, MonitorLogHeader(), QStringLiteral("строка 2")));
        const QByteArray header = common::toCp1251(QStringLiteral(
            " Дата       Время        G1,т/ч        G2,т/ч      t1,град.С     t2,град.С     tx,град.С      P1,атм   "
            "     P2,атм       W,ГКал/ч      Tпр,град.С"));
        // Lines end in "\r\n" and the text is in code page 1251, one byte for each Cyrillic
        // letter.
        QCOMPARE(readAll(monitor), header + "\r\n" + common::toCp1251(QStringLiteral("строка 1\r\nстрока 2\r\n")));

        const QString adc = LogFileName(dir.path() + QLatin1Char('/'), QStringLiteral("ADC_"), QStringLiteral("1F"));
        QVERIFY(AppendLog(adc, AdcLogHeader(), QStringLiteral("1\t2\t")));
        QCOMPARE(readAll(adc), common::toCp1251(QStringLiteral(
                                   "№     \tUG  \tUGo  \tGi  \tF,%  \tIG  \ts  \ttоп  \tt1  \tt2  \tt3  \ttпр  \t"
                                   "P1  \tP2  \tta  \tДПТа  \tДПТ  \tПТ\r\n1\t2\t\r\n")));
        // a file that cannot be written is skipped
        QVERIFY(!AppendLog(dir.path() + QStringLiteral("/none/ADC_1.mon"), AdcLogHeader(), QStringLiteral("x")));
        // the number stays a file name in the folder
        QCOMPARE(LogFileName(QStringLiteral("/p/"), QStringLiteral("ADC_"), QStringLiteral("../x")),
                 QStringLiteral("/p/ADC_..x.mon"));
    }

    void formatAdcChannel_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("micro");
        QTest::addColumn<QString>("text");
        QTest::newRow("0100 on 3, volts") << 0x0100 << 3 << true << "4.88\t";
        // In hex mode the code is written without leading zeros and followed by "00": 100 becomes
        // 10000, and AB becomes AB00.
        QTest::newRow("0100 on 3, hex") << 0x0100 << 3 << false << "10000\t";
        QTest::newRow("00AB on 5, hex") << 0x00AB << 5 << false << "AB00\t";
        // A negative code is shown as its 16-bit pattern: -256 is FF00, and the added "00" makes
        // FF0000.
        QTest::newRow("negative on 4, hex") << -256 << 4 << false << "FF0000\t";
        QTest::newRow("negative on 4, volts") << -256 << 4 << true << "-4.88\t";
        // Channels 11 and 12 have a larger factor: 512 gives 44.88 here, where the factor of
        // channel 3 would give 9.77.
        QTest::newRow("0200 on 11") << 0x0200 << 11 << true << "44.88\t";
        QTest::newRow("0200 on 12") << 0x0200 << 12 << true << "44.88\t";
        // Channel 13 is a plain unsigned number in both modes: -1 reads 65535, and 2 gets no added
        // zeros.
        QTest::newRow("flag unsigned") << -1 << 13 << true << "65535\t";
        QTest::newRow("flag 2") << 2 << 13 << false << "2\t";
    }
    void formatAdcChannel()
    {
        QFETCH(int, code);
        QFETCH(int, channel);
        QFETCH(bool, micro);
        QFETCH(QString, text);
        TAdcCodes a;
        a.Microvolts = micro;
        QCOMPARE(a.FormatAdcChannel(qint16(code), channel), text);
    }

    // Channel 1 yields four columns: the voltage, the mean of the two half periods, the flow from
    // their difference, and F in percent. Channel 2 yields two, the voltage and the spread of the
    // codes so far.
    void flowColumns()
    {
        TAdcCodes a;
        // channel 1: 0x0200 -> 44.879 µV; e = 512 / 1000 / 16; odd sequence byte
        a.FLastSeq = 3;
        // The other half period is still 0, so the mean is 44.88 / 2, shown as 22.
        QCOMPARE(a.FormatAdcChannel(0x0200, 1), QStringLiteral("44.88\t     22\t  16000\t   1.56\t"));
        // a negative voltage gives a positive F
        TAdcCodes n;
        n.FLastSeq = 3;
        // The first three columns change sign with the code, while F is taken from the magnitude.
        QCOMPARE(n.FormatAdcChannel(-512, 1), QStringLiteral("-44.88\t    -22\t -16000\t   1.56\t"));
        // F from Gi: |g| / 267708
        TAdcCodes g;
        g.TypeF = true;
        g.FLastSeq = 3;
        // TypeF changes the last column alone: 16000 / 267708 is 5.98 percent.
        QCOMPARE(g.FormatAdcChannel(0x0200, 1), QStringLiteral("44.88\t     22\t  16000\t   5.98\t"));
        // channel 2: the spread of 1000, 1000 is 0, of 1000, 1000, 1100 not
        TAdcCodes s;
        QCOMPARE(s.FormatAdcChannel(1000, 2), QStringLiteral("19.07\t    0\t"));
        QCOMPARE(s.FormatAdcChannel(1000, 2), QStringLiteral("19.07\t    0\t"));
        QCOMPARE(s.FRefCode, 1000.0f);
        // The spread is in the units of the voltage: 19.07, 19.07 and 20.98 have the mean 19.71,
        // and their root mean square deviation from it is 0.9.
        QCOMPARE(s.FormatAdcChannel(1100, 2), QStringLiteral("20.98\t  0.9\t"));
    }

    // Element 0 is the sequence byte, 1 to 12 are the measured channels and 13 is the flag. The
    // calls form one session whose outcome depends on the bytes before them, so the steps cannot
    // be reordered.
    void addAdcLine()
    {
        TAdcCodes a;
        a.FAdcCodes[1] = 0x0200;
        a.FAdcCodes[2] = 1000;
        // The part after channel 1: two columns for channel 2, one each for channels 3 to 12, and
        // the flag. With the sequence byte and the four columns of channel 1 a line has 18 fields,
        // as many as the log header names.
        const QString rest = QStringLiteral("19.07\t    0\t") + QStringLiteral("0.00\t").repeated(10) + QStringLiteral("2\t");
        a.FAdcCodes[0] = 1;
        QVERIFY(!a.AddAdcLine(0));   // the first sample only starts the count
        a.FAdcCodes[0] = 3;
        // If no line comes back, value_or supplies an empty text, so the comparison fails instead
        // of reading an empty optional.
        QCOMPARE(a.AddAdcLine(0).value_or(QString()),
                 QStringLiteral("3\t44.88\t     22\t  16000\t   1.56\t") + rest);
        QVERIFY(!a.AddAdcLine(0));   // the same sequence byte again
        a.FAdcCodes[0] = 4;          // even: against the odd half before it, the same code
        // Equal halves give a mean of 44.88, shown as 45, and a difference of 0, so no flow. The
        // 24 characters compared end just before F.
        QCOMPARE(a.AddAdcLine(0).value_or(QString()).left(24), QStringLiteral("4\t44.88\t     45\t      0\t"));
        a.FAdcCodes[0] = 5;          // odd: against the even half
        QVERIFY(a.AddAdcLine(0).value_or(QString()).startsWith(QStringLiteral("5\t44.88\t     45\t      0\t")));
        // The byte differs from the last one, 5, so it is not the repeat check that drops this
        // sample.
        a.FAdcCodes[0] = 1;          // the first sample's byte is skipped
        QVERIFY(!a.AddAdcLine(0));
        a.FAdcCodes[0] = 6;          // a calibration read pending
        QVERIFY(!a.AddAdcLine(1));
        // The sample is used up even though no line was made: its byte becomes the last one seen.
        QCOMPARE(a.FLastSeq, quint8(6));

        // a new session starts afresh: first sample, half periods and spread
        a.Reset();
        QCOMPARE(a.FCount, 0);
        QCOMPARE(a.FAdcCodes[13], 2);
        a.FAdcCodes[1] = 0x0200;
        a.FAdcCodes[2] = 1000;
        a.FAdcCodes[0] = 7;
        QVERIFY(!a.AddAdcLine(0));
        a.FAdcCodes[0] = 9;
        // The line equals the first one of the earlier session. Had the old half period survived
        // Reset, the mean would be 45 and the flow 0.
        QCOMPARE(a.AddAdcLine(0).value_or(QString()),
                 QStringLiteral("9\t44.88\t     22\t  16000\t   1.56\t") + rest);
    }

    void runArithmetic_data()
    {
        QTest::addColumn<double>("getalon");
        QTest::addColumn<double>("ge");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("vetalon");
        QTest::addColumn<double>("pogr");   // NaN: emptied
        // A volume is flow times seconds over 3600: 9.9 * 900 / 3600 is 2.475, and the reference
        // gives 2.5. The error is (10 - 9.9) / 10, or 1 percent.
        QTest::newRow("run of 900 s") << 10.0 << 9.9 << 900.0 << 2.475 << 2.5 << 1.0;
        // A meter that reads above the reference has a negative error: (4 - 5) / 4 is -25 percent.
        QTest::newRow("meter above") << 4.0 << 5.0 << 3600.0 << 5.0 << 4.0 << -25.0;
        QTest::newRow("no reference") << 0.0 << 5.0 << 3600.0 << 5.0 << 0.0 << qQNaN();
        // The volumes are still worked out, but a reference of zero or below leaves no error
        // value.
        QTest::newRow("negative reference") << -1.0 << 5.0 << 3600.0 << 5.0 << -1.0 << qQNaN();
    }
    void runArithmetic()
    {
        QFETCH(double, getalon);
        QFETCH(double, ge);
        QFETCH(double, t);
        QFETCH(double, v);
        QFETCH(double, vetalon);
        QFETCH(double, pogr);
        TRunEdits e;
        // An old error is put in first, so a row that expects none proves that it was removed.
        e.Pogr = 123;
        e.Getalon = getalon;
        e.Ge = ge;
        e.T = t;
        FlowChanged(e);
        QCOMPARE(e.V, v);
        QCOMPARE(e.Vetalon, vetalon);
        // Whether there is an error is compared first, because the value may be read only when
        // there is one.
        QCOMPARE(e.Pogr.has_value(), !qIsNaN(pogr));
        if (e.Pogr)
            QVERIFY(qAbs(*e.Pogr - pogr) < 1e-9);
    }

    // The opposite direction to FlowChanged: the reference flow follows from the reference volume,
    // 2.5 * 3600 / 900 = 10, and the error is worked out from it again.
    void volumeChanged()
    {
        TRunEdits e;
        e.Ge = 9.9;
        e.Vetalon = 2.5;
        e.Getalon = 7;
        // The time is the divisor, so without it the reference flow of 7 has to stay.
        VolumeChanged(e);   // no measuring time: nothing changes
        QCOMPARE(e.Getalon, 7.0);
        QVERIFY(!e.Pogr);
        e.T = 900;
        VolumeChanged(e);
        QCOMPARE(e.Getalon, 10.0);
        QVERIFY(qAbs(*e.Pogr - 1.0) < 1e-9);
        // A reference volume of 0 gives a flow of 0, and the earlier error is removed because
        // there is nothing to divide by.
        e.Vetalon = 0;
        VolumeChanged(e);
        QCOMPARE(e.Getalon, 0.0);
        QVERIFY(!e.Pogr);
    }

    void copyToComputed()
    {
        TProbeSettingsView w;
        // The return value is the row really used, which differs from the 0 passed in.
        QCOMPARE(CopyToComputed(w, 0, 1234.5, 10.0, 0.25, false), 1);   // none selected: row 1
        QCOMPARE(w.result.value({1, 1}), QStringLiteral("1.234500E+003"));
        QCOMPARE(w.result.value({2, 1}), QStringLiteral("10.00000000"));
        // The last argument decides whether the error is copied; with false, column 3 gets no
        // entry although 0.25 was passed.
        QVERIFY(!w.result.contains({3, 1}));
        QCOMPARE(w.resultRows, 9);
        // a row past the table's end is added
        w.resultRows = 3;
        // Row 4 needs a row count of 5, since rows count from 0 and the points start at 1.
        QCOMPARE(CopyToComputed(w, 4, 1.5, 2.0, 0.25, true), 4);
        QCOMPARE(w.resultRows, 5);
        QCOMPARE(w.result.value({3, 4}), QStringLiteral("0.25000000"));
    }
};

QTEST_GUILESS_MAIN(TestConsoleQX7Monitor)
#include "test_console_qx7_monitor.moc"
