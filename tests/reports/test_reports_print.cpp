// The printed archive reports from databases made by the import of emulated archive
// files, printed to PDF through the print set-up dialog: per day the totals, the time
// balance and the readings computed here from the stored rows, "из N" against the
// real page count, rows inside the printable area, the shift's hours, "Прервать"
// and a database error.
#include "common/SysUtils.h"
#include "service/config/Conf_Model.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_Totals.h"
#include "tests/reports/ReportHost.h"
#include "tests/common/SmallDisk.h"
#include "tests/reports/ReportsFixture.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <sqlite3.h>
#include <utility>

using namespace reptest;
using emu::ArchiveFileEdit;

namespace {

constexpr int Hourly = 0, Daily = 1;   // the records' kinds
using Report_::TReportKind;
// The report of the records of kind k.
TReportKind reportOf(int k)
{
    return k == Daily ? TReportKind::Daily : TReportKind::Hourly;
}
const QString Key = QStringLiteral("345678");

// The number as the report writes integrator values: ten characters, fewer
// decimals for larger values.
QString meas(float v)
{
    const double d = v;
    const int dec = d < 10 ? 6 : d < 100 ? 5 : d < 1000 ? 4 : d < 10000 ? 3 : d < 100000 ? 2 : 1;
    return QString::number(d, 'f', dec);
}
QString fixed2(double v) { return QString::number(v, 'f', 2); }

struct StoredRow
{
    int code;
    QDate date;
    QString time;
    QString q, tp, tu, te, tgd, tgu, tdt;
};

QList<StoredRow> stored(TDM_ &dm, const QString &table)
{
    QList<StoredRow> out;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT \"Код\",\"Дата\",\"Время\",Q,Tp,Tu,Te,Tgd,Tgu,Tdt FROM %1 ORDER BY \"Код\"").arg(dm.Quote(table)));
    while (q.next())
        out << StoredRow{q.value(0).toInt(), QDate::fromString(q.value(1).toString().left(10), Qt::ISODate),
                         q.value(2).toString(), q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                         q.value(6).toString(), q.value(7).toString(), q.value(8).toString(), q.value(9).toString()};
    return out;
}

// An hourly table's name and its code, date and time columns, quoted for SQL.
struct HourlyNames
{
    QString t, code, date, time;
};
HourlyNames hourlyNames(TDM_ &dm, const QString &table)
{
    return {dm.Quote(table), dm.Quote(QStringLiteral("Код")), dm.Quote(QStringLiteral("Дата")),
            dm.Quote(QStringLiteral("Время"))};
}

float num(const QString &t) { return float(t.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble()); }
bool missing(const QString &t) { return t == QLatin1String(" ---- "); }

// The time balance of a block by the rules: hours, the six sums (Tu and Te without
// the 1:00 row), the gap put into the first time that may take it.
struct Balance { float hours, tp, tu, te, tgd, tgu, tdt, idle; };
Balance balanceOf(const QList<StoredRow> &rows, bool daily)
{
    Balance b{float(rows.size()) * (daily ? 24.0f : 1.0f), 0, 0, 0, 0, 0, 0, 0};
    for (const StoredRow &r : rows) {
        if (missing(r.tp))
            continue;
        b.tp += num(r.tp);
        if (r.time != QLatin1String("1:00")) {
            b.tu += num(r.tu);
            b.te += num(r.te);
        }
        b.tgd += num(r.tgd);
        b.tgu += num(r.tgu);
        b.tdt += num(r.tdt);
    }
    const float d = b.hours - (b.tp + b.tu + b.te + b.tgd + b.tgu + b.tdt);
    if (d > 0.005f) {
        float *to = b.te > 0 ? &b.te : b.tdt > b.tgd ? &b.tdt : b.tgd > b.tgu ? &b.tgd : b.tgu > 0 ? &b.tgu : b.tu > 0 ? &b.tu : &b.te;
        *to += d;
    }
    b.idle = b.tu + b.te + b.tgd + b.tgu + b.tdt;
    return b;
}

QString balanceLine(const Balance &b)
{
    return QStringLiteral("%1 = %2 + %3 + %4 + %5 + %6 + %7")
        .arg(fixed2(b.hours), fixed2(b.tp), fixed2(b.tu), fixed2(b.te), fixed2(b.tdt), fixed2(b.tgd), fixed2(b.tgu));
}

// The meter's state as the report window leaves it after choosing the meter and
// the columns: heat system 1, the formula of the stored configuration.
void chooseMeter(Base &b, TestHost &host, TReportKind kind, const QList<int> &columns)
{
    chooseArchiveReport(host, b.config(QStringLiteral("formula0")).toString(), kind, columns);
}

QByteArray meterFile(emu::Device &d, int hourly, int daily, const std::function<void(ArchiveFileEdit &)> &edit = {})
{
    d.archives().setArchive(Hourly, hourly);
    d.archives().setArchive(Daily, daily);
    ArchiveFileEdit f(golden(d));
    f.writeMeterValues(Hourly);
    f.writeMeterValues(Daily);
    if (edit)
        edit(f);
    return f.bytes();
}

int pdfPageCount(const QString &file)
{
    const QString info = toolOutput(QStringLiteral("pdfinfo"), {file});
    for (const QString &l : info.split(QLatin1Char('\n')))
        if (l.startsWith(QLatin1String("Pages:")))
            return l.mid(6).trimmed().toInt();
    return -1;
}

const QList<int> SomeColumns{Report_::rcQ, Report_::rcM1, Report_::rct1, Report_::rct2, Report_::rcTp};

// Stores the file in b and chooses report `kind` of heat system 1 with `columns`.
bool storeAndChoose(Base &b, TestHost &host, const QByteArray &file, TReportKind kind, const QList<int> &columns = SomeColumns)
{
    if (!b.import(file))
        return false;
    chooseMeter(b, host, kind, columns);
    return true;
}

// Five years of rows (2012 … 2016) written straight into the table of heat system 1:
// hourly (24 a day, "1:00" … "24:00") or daily ("24:00"); Q and M1 vary, a value in 37
// is " ---- ", the rows of every 29th day's hours 5 to 8 were never recorded (the
// codes jump), and one day's rows came in a later import (codes after the last).
void writeFiveYears(TDM_ &dm, const QString &table, bool daily)
{
    QStringList defs{dm.Quote(QStringLiteral("Код")) + QStringLiteral(" INTEGER"),
                     dm.Quote(QStringLiteral("Дата")) + QStringLiteral(" DATETIME"),
                     dm.Quote(QStringLiteral("Время")) + QStringLiteral(" TEXT(255)")};
    QStringList marks{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")};
    for (int c = 0; c < Report_::RowColumnCount; ++c) {
        defs << dm.Quote(Report_::RowColumnName(c)) + QStringLiteral(" TEXT(255)");
        marks << QStringLiteral("?");
    }
    dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(dm.Quote(table), defs.join(QLatin1Char(','))));
    dm.Begin();
    TSqlStatement ins(dm, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(dm.Quote(table), marks.join(QLatin1Char(','))));
    const QDate first(2012, 1, 1), last(2016, 12, 31), late(2014, 6, 3);
    int code = 0;
    auto row = [&](int c, const QDate &d, int hour) {
        ins.BindInt(0, c);
        ins.BindDate(1, d);
        ins.BindString(2, QStringLiteral("%1:00").arg(hour));
        for (int k = 0; k < Report_::RowColumnCount; ++k) {
            const bool none = k != Report_::rcTp && (c + k) % 37 == 0;
            ins.BindString(3 + k, k == Report_::rcErrors ? QString()
                                  : none                 ? Report_::NoValue
                                  : k >= Report_::rcTp   ? QStringLiteral("1")
                                                         : QString::number(0.013 * ((c * 7 + k) % 101) + 0.25, 'f', 6));
        }
        ins.Exec();
    };
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        for (int h = daily ? 24 : 1; h <= 24; ++h) {
            ++code;
            if (d == late || (!daily && first.daysTo(d) % 29 == 11 && h >= 5 && h <= 8))
                continue;
            row(code, d, h);
        }
    }
    for (int h = daily ? 24 : 1; h <= 24; ++h)
        row(++code, late, h);
    dm.Commit();
}

} // namespace

class TestReportsPrint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { Report_::ResetPrint(); }

    // February 2016 hour by hour, with holes on two days: a page per day, each
    // with the day's totals, balance and readings.
    void monthOfHours()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        // newest record 5 March 13:00; 900 hours reach back into January
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 900, 40, [](ArchiveFileEdit &f) { f.removeSlots(Hourly, {300, 301, 302, 500}); }), TReportKind::Hourly));
        host.settings.PeriodBeg = QDate(2016, 2, 1);
        host.settings.PeriodEnd = QDate(2016, 2, 29);
        const QString pdf = b.dir.filePath(QStringLiteral("month.pdf"));
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        Report_::MakeReport(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(host.buttons, (QList<bool>{false, true}));
        QVERIFY(!host.busy);

        const QStringList pages = pdfPages(pdf);
        QCOMPARE(pdfPageCount(pdf), 29);
        QCOMPARE(pages.size(), 29);
        const QList<StoredRow> all = stored(b.dm, table(0, Hourly));
        int gapDays = 0;
        for (int i = 0; i < 29; ++i) {
            const QDate day = QDate(2016, 2, 1).addDays(i);
            const QString &page = pages[i];
            QVERIFY2(page.contains(QStringLiteral("Страница %1 из 29").arg(i + 1)), qPrintable(page.left(300)));
            QVERIFY2(page.contains(QStringLiteral("Почасовая ведомость учёта параметров теплопотребления за ") +
                                  day.toString(QStringLiteral("dd.MM.yyyy"))), qPrintable(page));
            // the day's rows; the integrator before them counts every earlier record
            QList<StoredRow> rows;
            for (const StoredRow &s : all)
                if (s.date == day && s.time != QLatin1String("0:00"))
                    rows << s;
            float before = 0;
            for (const StoredRow &s : all)
                if (s.code < rows.first().code && !missing(s.q))
                    before = float(double(before) + num(s.q));
            QCOMPARE(rows.size(), 24);
            float q = 0;
            for (const StoredRow &s : rows)
                if (!missing(s.q))
                    q = float(double(q) + num(s.q));
            const Balance bal = balanceOf(rows, false);
            if (bal.te >= 2)
                ++gapDays;   // the holes' hours, besides the day's last
            QVERIFY2(page.contains(QStringLiteral("Итого ") + meas(q)), qPrintable(QStringLiteral("%1: %2").arg(day.toString(), meas(q))));
            QVERIFY2(page.contains(balanceLine(bal)), qPrintable(day.toString() + QStringLiteral(": ") + balanceLine(bal)));
            // end reading first, start reading second
            const QString end = day.toString(QStringLiteral("dd.MM")) + QStringLiteral(" 24:00 ") + meas(float(double(before) + q));
            const QString start = day.toString(QStringLiteral("dd.MM")) + QStringLiteral(" 1:00 ") + meas(before);
            QVERIFY2(page.contains(end), qPrintable(end + QLatin1Char('\n') + page.right(900)));
            QVERIFY2(page.contains(start), qPrintable(start));
            QVERIFY(page.indexOf(end) < page.indexOf(start));
            QVERIFY(page.contains(QStringLiteral("Предствитель теплоснабжающей организации")));
        }
        QCOMPARE(gapDays, 2);
    }

    // Daily rows from 1 December to 9 January: the year change's readings, and the
    // pages that the rows need, each row inside the printable area.
    void daysAcrossTheYearEnd()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(1, QDateTime(QDate(2016, 1, 10), QTime(13, 0))));
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 48, 40), TReportKind::Daily));
        const QList<StoredRow> all = stored(b.dm, table(0, Daily));
        QVERIFY(all.size() >= 30);
        host.settings.PeriodBeg = all.first().date;
        host.settings.PeriodEnd = all.last().date;
        QVERIFY(host.settings.PeriodEnd > QDate(2016, 1, 1));
        const QString pdf = b.dir.filePath(QStringLiteral("days.pdf"));
        // every element on its page's paper, the rows above the bottom margin
        int laidOut = 0, offPaper = 0;
        beforePrint(host, [&](const Rave::TRaveReport &rep) {
            const QList<Rave::TRavePage *> order = rep.PrintOrder();
            laidOut = int(order.size());
            for (Rave::TRavePage *p : order)
                for (int i = 0; i < p->ComponentCount(); ++i) {
                    const auto c = p->Component(i);
                    offPaper += !(c->Top >= 0 && c->Top + c->Height <= p->PageHeight - 0.3);
                }
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QVERIFY(Report_::BuildAndRunReport(host));
        QVERIFY(r.failures().isEmpty());
        const QString text = pdfPages(pdf).join(QLatin1Char('\n'));
        float yearEnd = 0, newYear = 0;
        for (const StoredRow &s : all)
            (s.date < QDate(2016, 1, 1) ? yearEnd : newYear) += num(s.q);
        const QString last = all.last().date.toString(QStringLiteral("dd.MM"));
        QVERIFY2(text.contains(last + QStringLiteral(" 24:00 ") + meas(newYear)), qPrintable(text.right(1500)));
        QVERIFY(text.contains(QStringLiteral("01.01 00:00 ") + meas(0)));
        QVERIFY(text.contains(QStringLiteral("31.12 24:00 ") + meas(yearEnd)));
        QVERIFY(text.contains(all.first().date.toString(QStringLiteral("dd.MM")) + QStringLiteral(" 00:00 ") + meas(0)));
        QVERIFY(text.contains(QStringLiteral("Посуточная ведомость учёта параметров теплопотребления за период с ")));
        const Balance bal = balanceOf(all, true);
        QVERIFY2(text.contains(balanceLine(bal)), qPrintable(balanceLine(bal)));

        QCOMPARE(laidOut, pdfPageCount(pdf));
        QCOMPARE(offPaper, 0);
    }

    // A day whose Tu reads as erased flash (FF FF FF FF, not a number): the report
    // prints, that day adds no Tu to the balance.
    void erasedTimeCounterPrints()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        const QByteArray file = meterFile(d, 48, 10, [](ArchiveFileEdit &f) {
            for (int i = 0; i < 4; ++i)
                f.setByte(Daily, 3, 24 + i, 0xFF);
        });
        QVERIFY(storeAndChoose(b, host, file, TReportKind::Daily));
        const QList<StoredRow> all = stored(b.dm, table(0, Daily));
        int erased = -1;
        for (int i = 0; i < all.size(); ++i)
            if (missing(all[i].tu))
                erased = i;
        QVERIFY(erased >= 0);
        host.settings.PeriodBeg = all.first().date;
        host.settings.PeriodEnd = all.last().date;
        const QString pdf = b.dir.filePath(QStringLiteral("erased.pdf"));
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QVERIFY(Report_::BuildAndRunReport(host));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        const QString text = pdfPages(pdf).join(QLatin1Char('\n'));
        QVERIFY(text.contains(QStringLiteral("\n") + all[erased].date.toString(QStringLiteral("dd.MM")) + QLatin1Char(' ')));
        const Balance bal = balanceOf(all, true);
        QVERIFY2(text.contains(balanceLine(bal)), qPrintable(balanceLine(bal)));

        // a table that holds the text of the NaN itself prints the same
        b.dm.Exec(QStringLiteral("UPDATE %1 SET Tu = 'NAN' WHERE %2 = ?").arg(b.dm.Quote(table(0, Daily)), b.dm.Quote(QStringLiteral("Код"))),
                  {all[erased].code});
        const QString pdf2 = b.dir.filePath(QStringLiteral("nan.pdf"));
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf2);
        QVERIFY(Report_::BuildAndRunReport(host));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 2);
        QVERIFY(pdfPages(pdf2).join(QLatin1Char('\n')).contains(balanceLine(bal)));
    }

    void manyDaysTurnNoPageAway()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        // every column: the pages turn to landscape
        QList<int> every;
        for (int i = 0; i < 20; ++i)
            every << i;
        QVERIFY(storeAndChoose(b, host, meterFile(d, 48, 200), TReportKind::Daily, every));
        const QList<StoredRow> all = stored(b.dm, table(0, Daily));
        host.settings.PeriodBeg = all.first().date;
        host.settings.PeriodEnd = all.last().date;
        const QString pdf = b.dir.filePath(QStringLiteral("many.pdf"));
        int portrait = 0, below = 0;
        beforePrint(host, [&](const Rave::TRaveReport &rep) {
            for (Rave::TRavePage *p : rep.PrintOrder()) {
                portrait += p->Orientation() != Rave::poLandscape;
                for (int i = 0; i < p->ComponentCount(); ++i)
                    below += p->Component(i)->Top + p->Component(i)->Height > p->PageHeight - 0.3;
            }
        });
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QVERIFY(Report_::BuildAndRunReport(host));
        QVERIFY(Report_::ReportLandscape);
        const QStringList pages = pdfPages(pdf);
        const int n = pdfPageCount(pdf);
        QVERIFY2(n >= 4, qPrintable(QString::number(n) + pages.value(0).right(600)));
        for (int i = 1; i < n; ++i)
            QVERIFY2(pages[i].contains(QStringLiteral("Страница %1 из %2").arg(i + 1).arg(n)), qPrintable(pages[i].left(200)));
        QCOMPARE(portrait, 0);
        QCOMPARE(below, 0);
        // every stored day is printed once
        const QString text = pages.join(QLatin1Char('\n'));
        for (const StoredRow &s : all)
            QVERIFY(text.contains(QStringLiteral("\n") + s.date.toString(QStringLiteral("dd.MM")) + QLatin1Char(' ')));
    }

    // Every body cell's text is the one its column's format gives the stored text:
    // numbers with blanks, signs, commas, exponents, many digits, half-way points of
    // the printed decimals, values of a million and more, a no-break space, " ---- ",
    // times written oddly and error letters in Cyrillic, under '.' and ',' as the
    // decimal separator; a stored text that is no number ends the report with its
    // message.
    void bodyCellsAsTheirFormats()
    {
        const QChar was = common::DecimalSeparator();
        const QStringList odd{QStringLiteral("0.518000"), QStringLiteral(" 21.45 "), QStringLiteral("1,25"),
                              QStringLiteral("-0.04"), QStringLiteral("+3.5"), QStringLiteral("1.5E-3"),
                              QStringLiteral("0.0000005"), QStringLiteral("2.675"), QStringLiteral("9.9999996"),
                              QStringLiteral("1234567.891"), QStringLiteral("0.12345678901234567"),
                              QStringLiteral("\u00a01.5"), QStringLiteral("-0"), QStringLiteral("99999.995"),
                              QStringLiteral("96201503561400.1"), QStringLiteral("7"), Report_::NoValue};
        const QStringList times{QStringLiteral("1:00"), QStringLiteral("5:7"), QStringLiteral(" 6:00"),
                                QStringLiteral("10:00"), QStringLiteral("24:00")};
        for (const QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
            common::SetDecimalSeparator(sep);
            Base b;
            QVERIFY(b.ok);
            TestHost host(b.dm);
            QList<int> every;
            for (int i = 0; i < 20; ++i)
                every << i;
            chooseArchiveReport(host, QStringLiteral("1-1 "), TReportKind::Hourly, every);
            const QString t = table(0, Hourly);
            QStringList defs{b.dm.Quote(QStringLiteral("Код")) + QStringLiteral(" INTEGER"),
                             b.dm.Quote(QStringLiteral("Дата")) + QStringLiteral(" DATETIME"),
                             b.dm.Quote(QStringLiteral("Время")) + QStringLiteral(" TEXT(255)")};
            for (int c = 0; c < Report_::RowColumnCount; ++c)
                defs << b.dm.Quote(Report_::RowColumnName(c)) + QStringLiteral(" TEXT(255)");
            b.dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(b.dm.Quote(t), defs.join(QLatin1Char(','))));
            const QDate day(2016, 3, 1);
            const int rows = int(times.size());
            for (int r = 0; r < rows; ++r) {
                QVariantList v{r + 1, day.toString(Qt::ISODate), times[r]};
                for (int c = 0; c < Report_::RowColumnCount; ++c)
                    v << (c == Report_::rcErrors ? (r % 2 ? QStringLiteral("Ё2 ") : QString())
                          : c > Report_::rcTp    ? QStringLiteral("0")
                                                 : odd[(r * 7 + c) % odd.size()]);
                QStringList marks;
                for (int i = 0; i < v.size(); ++i)
                    marks << QStringLiteral("?");
                b.dm.Exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(b.dm.Quote(t), marks.join(QLatin1Char(','))), v);
            }
            host.settings.PeriodBeg = host.settings.PeriodEnd = day;
            QStringList printed;
            beforePrint(host, [&](const Rave::TRaveReport &rep) {
                for (const auto &x : rep.FirstPage()->componentsOf<Rave::TRaveText>())
                    printed << x->Text;
            });
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, b.dir.filePath(QStringLiteral("odd.pdf")));
            QVERIFY(Report_::BuildAndRunReport(host));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));

            // the texts each stored text gives in its column
            using namespace Report_;
            const QList<int> shown{rcQ, rcM1, rcM2, rcM3, rcV1, rcV2, rcM1_M2, rcM2_M1, rcV1_V2, rcV2_V1,
                                   rct1, rct2, rct1_t2, rct3, rct4, rctatm, rcP1, rcP2, rcP3, rcTp};
            QStringList expected;
            for (int row = 0; row < rows; ++row) {
                const QStringList hm = times[row].split(QLatin1Char(':'));
                expected << QStringLiteral("%1:%2").arg(common::StrToInt(hm[0]), 2, 10, QLatin1Char('0'))
                                .arg(common::StrToInt(hm[1]), 2, 10, QLatin1Char('0'));
                for (int c : shown) {
                    const QString text = odd[(row * 7 + c) % odd.size()];
                    const int width = c == rcQ ? 13 : c <= rcV2_V1 ? 12 : 5;
                    if (text == NoValue) {
                        expected << text.rightJustified(width);
                        continue;
                    }
                    const double v = common::StrToFloat(text);
                    expected << (c <= rcV2_V1  ? PrintMeas(float(v)).rightJustified(width)
                                 : c >= rcP1   ? common::FloatToStrFixed(v, 2).rightJustified(5)
                                               : common::FloatToStrFixed(v, 1).rightJustified(5));
                }
                expected << (row % 2 ? QStringLiteral("Ё2 ") : QString());
            }
            const qsizetype at = printed.indexOf(expected.first());
            QVERIFY2(at >= 0, qPrintable(printed.join(QLatin1Char('|'))));
            QCOMPARE(printed.mid(at, expected.size()), expected);
        }
        // a stored text that is no number
        {
            Base b;
            QVERIFY(b.ok);
            TestHost host(b.dm);
            chooseArchiveReport(host, QStringLiteral("1-1 "), TReportKind::Hourly, {Report_::rct4});
            const QString t = table(0, Hourly);
            QStringList defs{b.dm.Quote(QStringLiteral("Код")) + QStringLiteral(" INTEGER"),
                             b.dm.Quote(QStringLiteral("Дата")) + QStringLiteral(" DATETIME"),
                             b.dm.Quote(QStringLiteral("Время")) + QStringLiteral(" TEXT(255)")};
            QStringList marks{QStringLiteral("?"), QStringLiteral("?"), QStringLiteral("?")};
            QVariantList v{1, QStringLiteral("2016-03-01"), QStringLiteral("1:00")};
            for (int c = 0; c < Report_::RowColumnCount; ++c) {
                defs << b.dm.Quote(Report_::RowColumnName(c)) + QStringLiteral(" TEXT(255)");
                marks << QStringLiteral("?");
                v << (c == Report_::rct4 ? QStringLiteral("21,5°") : QStringLiteral("0"));
            }
            b.dm.Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(b.dm.Quote(t), defs.join(QLatin1Char(','))));
            b.dm.Exec(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(b.dm.Quote(t), marks.join(QLatin1Char(','))), v);
            host.settings.PeriodBeg = host.settings.PeriodEnd = QDate(2016, 3, 1);
            dlg::Responder r;
            r.expect(QStringLiteral("Ошибка"), dlg::IDOK);
            QVERIFY(!Report_::BuildAndRunReport(host));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.pending(), 0);
        }
        common::SetDecimalSeparator(was);
    }

    // A report reads the running values of its readings from the last 1 January
    // before its period on, not the whole table: on five years of rows each day's
    // readings, codes and dates are those the whole table gives, bit for bit, for
    // periods at the table's start, across year ends, from 1 January, across the
    // later-imported day and at the end, hourly and daily.
    void readingsFromThePeriodOnly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("less");   // fewer rows read than the table holds
        QTest::newRow("hourly, the first days") << Hourly << QDate(2012, 1, 1) << QDate(2012, 1, 3) << true;
        QTest::newRow("hourly, across a year end") << Hourly << QDate(2013, 12, 30) << QDate(2014, 1, 2) << true;
        QTest::newRow("hourly, from 1 January") << Hourly << QDate(2015, 1, 1) << QDate(2015, 1, 4) << true;
        QTest::newRow("hourly, the later-imported day") << Hourly << QDate(2014, 6, 2) << QDate(2014, 6, 4) << true;
        QTest::newRow("hourly, the last month") << Hourly << QDate(2016, 12, 1) << QDate(2016, 12, 31) << true;
        QTest::newRow("daily, five years") << Daily << QDate(2012, 1, 1) << QDate(2016, 12, 31) << false;
        QTest::newRow("daily, across a year end") << Daily << QDate(2015, 12, 1) << QDate(2016, 2, 29) << true;
    }
    void readingsFromThePeriodOnly()
    {
        QFETCH(int, kind);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, less);
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        chooseArchiveReport(host, QStringLiteral("1-1 "), reportOf(kind), {Report_::rcQ, Report_::rcM1, Report_::rcTp});
        const QString t = table(0, kind);
        writeFiveYears(b.dm, t, kind == Daily);
        host.settings.PeriodBeg = from;
        host.settings.PeriodEnd = to;
        Report_::TReportRows rows;
        rows.Read(b.dm, 0, host.settings);
        Report_::TArchTable whole, period;
        whole.Load(b.dm, t, kind == Daily);
        rows.LoadTable(b.dm, t, period);
        QCOMPARE(period.RowCount() < whole.RowCount(), less);
        int blocks = 0;
        for (QDate d = from; d <= to; d = d.addDays(kind == Hourly ? 1 : 1000000)) {
            const Report_::TReportBlock &block = rows.Block(d);
            QVERIFY(!block.Rows.empty());
            Report_::TBlockContext ctx;
            ctx.Kind = reportOf(kind);
            ctx.PeriodBeg = kind == Hourly ? d : from;
            ctx.PeriodEnd = kind == Hourly ? d : to;
            ctx.FormulaText = QStringLiteral("1-1 ");
            Conf::TParams a = Conf::AvailableParams[0], p = a;
            Report_::TTotal ta, tp;
            Report_::Integrators(block, ctx, whole, ta, a);
            const std::array<int, 4> codesA{Report_::FirstCode, Report_::LastCode, Report_::YearEndCode, Report_::NewYearCode};
            Report_::Integrators(block, ctx, period, tp, p);
            const std::array<int, 4> codesP{Report_::FirstCode, Report_::LastCode, Report_::YearEndCode, Report_::NewYearCode};
            QCOMPARE(codesP, codesA);
            QCOMPARE(QStringList({tp.StartDate, tp.StartTime, tp.YearEndDate, tp.NewYearDate, tp.EndDate, tp.EndTime}),
                     QStringList({ta.StartDate, ta.StartTime, ta.YearEndDate, ta.NewYearDate, ta.EndDate, ta.EndTime}));
            const std::array<Conf::TMeas Conf::TParams::*, 7> meas{&Conf::TParams::Q,  &Conf::TParams::M1, &Conf::TParams::M2,
                                                                  &Conf::TParams::M3, &Conf::TParams::V1, &Conf::TParams::V2,
                                                                  &Conf::TParams::Tp};
            for (auto m : meas) {
                const Conf::TMeas &x = p.*m, &y = a.*m;
                // bit for bit, not within a tolerance
                QVERIFY2(std::memcmp(&x.StartValue, &y.StartValue, sizeof(float)) == 0 &&
                             std::memcmp(&x.EndValue, &y.EndValue, sizeof(float)) == 0 &&
                             std::memcmp(&x.YearEndValue, &y.YearEndValue, sizeof(float)) == 0 &&
                             std::memcmp(&x.NewYearValue, &y.NewYearValue, sizeof(float)) == 0,
                         qPrintable(d.toString(Qt::ISODate)));
            }
            ++blocks;
        }
        QVERIFY(blocks > 0);
    }

    // Once the report has been written, printed or shown, or its set-up dialog
    // cancelled, the report and its pages are gone at once (the page count kept),
    // its memory given back; until then the set-up dialog and the preview had it
    // whole.
    void everyRunGivesTheReportBack_data()
    {
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("then");   // the dialog after the set-up dialog
        QTest::newRow("PDF file") << int(dlg::pdFile) << QString();
        QTest::newRow("printer") << int(dlg::pdPrinter) << QStringLiteral("Идёт печать");
        QTest::newRow("preview") << int(dlg::pdPreview) << QStringLiteral("Предварительный просмотр");
        QTest::newRow("set-up cancelled") << int(dlg::IDCANCEL) << QString();
    }
    void everyRunGivesTheReportBack()
    {
        QFETCH(int, destination);
        QFETCH(QString, then);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 10), TReportKind::Hourly));
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 4);
        const QString pdf = b.dir.filePath(QStringLiteral("report.pdf"));
        int atSetUp = -1, atThen = -1;
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), destination, destination == dlg::pdFile ? pdf : QString());
        if (!then.isEmpty())
            r.expect(then);
        r.onShow([&](const dlg::Shown &s) {
            const Rave::TRaveReport *report = host.project.ActiveReport();
            const int pages = report ? int(report->PrintOrder().size()) : 0;
            (s.kind == dlg::Shown::Print ? atSetUp : atThen) = pages;
        });
        QVERIFY(Report_::BuildAndRunReport(host));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        const int pages = Report_::RavePageTable.PageCount;
        QVERIFY(pages >= 4);
        QCOMPARE(atSetUp, pages);
        if (!then.isEmpty())
            QCOMPARE(atThen, pages);
        if (destination == dlg::pdFile)
            QCOMPARE(pdfPageCount(pdf), pages);
        QCOMPARE(host.project.ReportCount(), 2);
        QVERIFY(!host.project.ActiveReport());
        QVERIFY(Report_::RavePageTable.Pages.empty());
        QVERIFY(!Report_::RavePageTable.RaveReport);
    }

    // A database read slowly (a millisecond every twenty steps of its statements, as
    // on a slow disk): while a report reads its period and the table's running
    // values, the window's events go on, the hourly kind's and the daily kind's alike.
    void slowReadKeepsTheWindowAlive_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("hourly") << Hourly;
        QTest::newRow("daily") << Daily;
    }
    void slowReadKeepsTheWindowAlive()
    {
        QFETCH(int, kind);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 150), reportOf(kind)));
        const QString t = table(0, kind);
        const QList<StoredRow> all = stored(b.dm, t);
        QVERIFY(all.size() > 100);
        host.settings.PeriodBeg = all[all.size() / 2].date;
        host.settings.PeriodEnd = all.last().date;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(0);
        sqlite3_progress_handler(
            b.dm.Handle(), 20,
            [](void *) {
                QThread::msleep(1);
                return 0;
            },
            nullptr);
        Report_::TReportRows rows;
        rows.Read(b.dm, 0, host.Settings());
        const int whileRead = std::exchange(ticks, 0);
        Report_::TArchTable running;
        rows.LoadTable(b.dm, t, running);
        const int whileLoaded = ticks;
        sqlite3_progress_handler(b.dm.Handle(), 0, nullptr, nullptr);
        tick.stop();
        QVERIFY2(whileRead >= 5 && whileLoaded >= 5, qPrintable(QStringLiteral("%1, %2").arg(whileRead).arg(whileLoaded)));
        // what they read is what the table holds
        QVERIFY(running.RowCount() > 0);
        const Report_::TReportBlock &block = rows.Block(host.settings.PeriodEnd);
        QVERIFY(!block.Rows.empty());
        QCOMPARE(block.Rows.back().Date, host.settings.PeriodEnd);
    }

    // The hourly report reads its period once and splits it by day: each day's block
    // holds the rows, in Код order, that the day's own query selects, also when a
    // later import put a day's records after the next day's (codes out of day order)
    // and for a date stored in another form, which no day's query matches.
    void periodSplitByDay()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 10), TReportKind::Hourly));
        const auto [t, code, date, time] = hourlyNames(b.dm, table(0, Hourly));
        b.dm.Exec(QStringLiteral("UPDATE %1 SET %2 = %2 + 100000 WHERE %3 = '2016-03-02' AND %4 IN ('3:00', '4:00', '17:00')")
                      .arg(t, code, date, time));
        b.dm.Exec(QStringLiteral("UPDATE %1 SET %2 = '2016-03-03 00:00' WHERE %2 = '2016-03-03' AND %3 = '5:00'").arg(t, date, time));
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 4);
        Report_::TReportRows rows;
        rows.Read(b.dm, 0, host.settings);
        // the days one after another, as the layout asks for them
        int lowest = std::numeric_limits<int>::max(), highest = 0;
        for (QDate day = host.settings.PeriodBeg; day <= host.settings.PeriodEnd; day = day.addDays(1)) {
            const Report_::TArchQuery own = Report_::ArchiveQuery(b.dm, TReportKind::Hourly, 0, Key, day, day);
            QSqlQuery q = b.dm.Exec(own.Sql, own.Binds);
            QList<int> want, got;
            while (q.next())
                want << q.value(0).toInt();
            const Report_::TReportBlock &block = rows.Block(day);
            // asked again, the same block
            QCOMPARE(&rows.Block(day), &block);
            for (const Report_::TReportRow &r : block.Rows) {
                got << r.Code;
                lowest = std::min(lowest, r.Code);
                highest = std::max(highest, r.Code);
            }
            QVERIFY(!want.isEmpty());
            QCOMPARE(got, want);
            QVERIFY(block.Has[Report_::rcQ] && block.Has[Report_::rcTdt]);
            if (day == QDate(2016, 3, 2))
                QCOMPARE(block.Rows.back().Code > 100000, true);
            if (day == QDate(2016, 3, 3))
                QCOMPARE(int(block.Rows.size()), 23);
        }
        int first = 0, last = 0;
        QVERIFY(rows.Codes(first, last));
        QVERIFY(first <= lowest && last == highest && last > 100000);
        // a day without rows: an empty block of the query's columns
        QVERIFY(rows.Block(QDate(2016, 4, 1)).Rows.empty());
        QVERIFY(rows.Block(QDate(2016, 4, 1)).Has[Report_::rcTp]);
    }

    // Read ahead (a day read while the one before is laid out), the days give the
    // rows the plain reading gives them: one after another, a day without rows, the
    // same day again, a day passed over, days out of the period; a read ahead that
    // fails fails the Block that takes it, and nothing is left running.
    void readAheadGivesEachDayItsRows()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 400, 10), TReportKind::Hourly));
        const QList<StoredRow> all = stored(b.dm, table(0, Hourly));
        QVERIFY(all.size() > 300);
        // the last nine days, their first and last stored whole
        const QDate last = all.last().date.addDays(-1), first = last.addDays(-8);
        const auto dayText = [](const QDate &day) { return day.toString(Qt::ISODate); };
        const auto [t, code, date, time] = hourlyNames(b.dm, table(0, Hourly));
        // a day's hours later in code order than the next day's, a day without rows
        b.dm.Exec(QStringLiteral("UPDATE %1 SET %2 = %2 + 100000 WHERE %3 = ? AND %4 IN ('3:00', '17:00')").arg(t, code, date, time),
                  {dayText(first.addDays(1))});
        b.dm.Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(t, date), {dayText(first.addDays(3))});
        host.settings.PeriodBeg = first;
        host.settings.PeriodEnd = last;
        const QList<QDate> asked{first, first.addDays(1), first.addDays(2), first.addDays(3), first.addDays(3),
                                 first.addDays(5), first.addDays(6), last, last.addDays(3)};
        // a day's codes and Q texts
        const auto rowsOf = [](const Report_::TReportBlock &block) {
            QStringList out;
            for (const Report_::TReportRow &r : block.Rows)
                out << QStringLiteral("%1 %2").arg(r.Code).arg(r.Text[Report_::rcQ]);
            return out;
        };
        QList<QStringList> plain;
        {
            Report_::TReportRows rows;
            rows.Read(b.dm, 0, host.settings);
            for (const QDate &day : asked)
                plain << rowsOf(rows.Block(day));
        }
        QVERIFY(plain[1].size() == 24 && plain[1].last().section(QLatin1Char(' '), 0, 0).toInt() > 100000);
        QVERIFY(plain[3].isEmpty() && plain[8].isEmpty() && !plain[5].isEmpty());
        {
            Report_::TReportRows rows;
            rows.SetReadAhead(true);
            rows.Read(b.dm, 0, host.settings);
            const Report_::TReportBlock *last = nullptr;
            for (int i = 0; i < int(asked.size()); ++i) {
                const Report_::TReportBlock &block = rows.Block(asked[i]);
                QCOMPARE(rowsOf(block), plain[i]);
                if (i > 0 && asked[i] == asked[i - 1])
                    QCOMPARE(&block, last);
                last = &block;
            }
        }

        // the read of the day after the first interrupted
        static std::atomic<bool> armed{false};
        static Qt::HANDLE windowThread = nullptr;
        windowThread = QThread::currentThreadId();
        sqlite3_progress_handler(
            b.dm.Handle(), 1, [](void *) { return armed && QThread::currentThreadId() != windowThread ? 1 : 0; }, nullptr);
        {
            Report_::TReportRows rows;
            rows.SetReadAhead(true);
            rows.Read(b.dm, 0, host.settings);
            armed = true;
            QCOMPARE(rowsOf(rows.Block(asked[0])), plain[0]);
            QVERIFY_THROWS_EXCEPTION(EDatabaseError, rows.Block(asked[1]));
        }
        armed = false;
        sqlite3_progress_handler(b.dm.Handle(), 0, nullptr, nullptr);
    }

    // Shift hours: which stored (day, hour) rows the shift's query selects.
    void shiftHours_data()
    {
        QTest::addColumn<QDate>("d2");
        QTest::addColumn<int>("tb");
        QTest::addColumn<int>("te");
        QTest::addColumn<QStringList>("want");   // "d:h" first day 1, second 2
        auto hours = [](int day, int from, int to) {
            QStringList l;
            for (int h = from; h <= to; ++h)
                l << QStringLiteral("%1:%2").arg(day).arg(h);
            return l;
        };
        // a record closes its hour: the first day's record of the start hour is the
        // hour before the shift
        QTest::newRow("8 to 8 next day") << QDate(2016, 3, 2) << 8 << 8 << QStringList{"1:0"} + hours(1, 9, 24) + hours(2, 1, 8);
        QTest::newRow("8 to 20 one day") << QDate(2016, 3, 1) << 8 << 20 << hours(1, 9, 20);
        QTest::newRow("20 to midnight") << QDate(2016, 3, 2) << 20 << 0 << hours(1, 21, 24);
        QTest::newRow("23 to 1 next day") << QDate(2016, 3, 2) << 23 << 1 << QStringList{"1:0", "1:24", "2:1"};
        // a shift from midnight keeps the whole first day
        QTest::newRow("midnight to 8") << QDate(2016, 3, 2) << 0 << 8 << QStringList{"1:0"} + hours(1, 1, 24) + hours(2, 1, 8);
        QTest::newRow("midnight one day") << QDate(2016, 3, 1) << 0 << 12 << hours(1, 1, 12);
    }
    void shiftHours()
    {
        QFETCH(QDate, d2);
        QFETCH(int, tb);
        QFETCH(int, te);
        QFETCH(QStringList, want);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 10), TReportKind::Shift));
        const Report_::TArchQuery aq = Report_::ArchiveQuery(b.dm, TReportKind::Shift, 0, Key, QDate(2016, 3, 1), d2,
                                                             QString::number(tb), QString::number(te));
        QSqlQuery q = b.dm.Exec(aq.Sql, aq.Binds);
        QStringList got;
        while (q.next()) {
            const QDate day = QDate::fromString(q.value(1).toString().left(10), Qt::ISODate);
            got << QStringLiteral("%1:%2").arg(QDate(2016, 3, 1).daysTo(day) + 1).arg(q.value(2).toString().section(QLatin1Char(':'), 0, 0));
        }
        QVERIFY2(got == want, qPrintable(got.join(QLatin1Char(' '))));
    }

    void shiftReportPrints()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 10), TReportKind::Shift));
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 2);
        host.settings.ShiftBeg = QTime(20, 0);
        host.settings.ShiftEnd = QTime(0, 0);
        const QString pdf = b.dir.filePath(QStringLiteral("shift.pdf"));
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QVERIFY(Report_::BuildAndRunReport(host));
        const QString text = pdfPages(pdf).join(QLatin1Char('\n'));
        QVERIFY(text.contains(QStringLiteral("Смена 1: Почасовая ведомость учёта параметров теплопотребления за 01.03.2016")));
        QVERIFY(text.contains(QStringLiteral("Страница 1 из 1")));
        // the records 21:00 to 24:00, the last a gap row
        QVERIFY2(text.contains(QStringLiteral("4.00 = 3.00 + 0.00 + 1.00")), qPrintable(text));
    }

    // "Прервать" on the second day of an hourly report, and during the rows of a
    // daily one: nothing is printed.
    void abortPrintsNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("abortAt");
        QTest::newRow("hourly, second day") << 0 << 2;
        QTest::newRow("daily") << 1 << 1;
    }
    void abortPrintsNothing()
    {
        QFETCH(int, kind);
        QFETCH(int, abortAt);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 200, 10), reportOf(kind)));
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 3);
        host.abortAt = abortAt;
        dlg::Responder r;
        Report_::MakeReport(host);
        QVERIFY(r.shown().isEmpty());
        QVERIFY(Report_::OperationAborted);
        QVERIFY(!host.busy);
        QCOMPARE(host.buttons, (QList<bool>{false, true}));
    }

    // A month of hours printed to a PDF file on a nearly full disk (4 KB free): the
    // older PDF stays whole and the message names the cause.
    void pdfOnNearlyFullDisk()
    {
        SmallDisk disk(4096);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 900, 40), TReportKind::Hourly));
        host.settings.PeriodBeg = QDate(2016, 2, 1);
        host.settings.PeriodEnd = QDate(2016, 2, 29);
        const QString pdf = disk.filePath(QStringLiteral("month.pdf"));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
            QVERIFY(Report_::BuildAndRunReport(host));
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray older = f.readAll();
        f.close();
        QCOMPARE(pdfPageCount(pdf), 29);
        QVERIFY(disk.leaveFree(4096));
        const QStringList files = QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf)
                .expect(QStringLiteral("Не удалось записать файл ") + pdf + QStringLiteral("\nНет свободного места на устройстве"));
            Report_::MakeReport(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.pending(), 0);
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), older);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
    }

    void databaseErrorIsShown()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        TestHost host(b.dm);
        QVERIFY(storeAndChoose(b, host, meterFile(d, 48, 10), TReportKind::Hourly));
        host.settings.Key = QStringLiteral("999");
        host.settings.PeriodBeg = host.settings.PeriodEnd = QDate(2016, 3, 1);
        dlg::Responder r;
        r.expect(QStringLiteral("В базе данных нет таблицы 1Часовая999"), dlg::IDOK);
        Report_::MakeReport(host);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().value(0).caption, QStringLiteral("Ошибка"));
        QVERIFY(!host.busy);
        QCOMPARE(host.started, 1);
        QVERIFY(host.enabled);
    }

    void tableWidthTurnsThePage()
    {
        Conf::Reset();
        GraphArch::Reset();
        GraphArch::Attr.FormulaText[0] = QStringLiteral("1-1 ");
        for (int c : SomeColumns)
            Conf::ReportColumns[0].flag(c) = 1;
        QCOMPARE(Report_::CountZise(0), 4.35f);
        for (int i = 0; i < 20; ++i)
            Conf::ReportColumns[0].flag(i) = 1;
        QVERIFY(qAbs(Report_::CountZise(0) - 13.06f) < 1e-4f);
        GraphArch::Attr.FormulaText[0] = QStringLiteral("1-8 ");
        QVERIFY(qAbs(Report_::CountZise(0) - (13.06f - 3 * 0.73f + 3 * 0.71f)) < 1e-4f);
    }
};

QTEST_MAIN(TestReportsPrint)
#include "test_reports_print.moc"
