// The Excel report from databases made by the import of emulated archive files,
// read back from the written Report.xlsx (a zip of XML, through unzip): cell types,
// merged ranges, medium borders, number formats and column widths of the head, the
// body and the bottom; totals and time balance against the printed report of the
// same period; three empty rows between blocks; "Прервать"; failed writes that keep
// the older file and leave no half file behind.
#include "service/config/Conf_Model.h"
#include "service/reports/Report_Excel.h"
#include "service/reports/Report_Print.h"
#include "service/reports/Report_Totals.h"
#include "tests/reports/ReportHost.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/SmallDisk.h"
#include "tests/reports/ReportsFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <csignal>
#include <malloc.h>
#include <map>
#include <optional>
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace reptest;
using emu::ArchiveFileEdit;

namespace {

constexpr int Hourly = 0, Daily = 1;
const QString Key = QStringLiteral("345678");

// ---- the workbook as Excel reads it ----

struct XCell
{
    QString type;        // "n", "s" (a text, shared or in its cell), "str"; empty for a blank cell
    QString text;        // the value, shared strings resolved
    bool bold = false, wrap = false;
    QString numFmt;      // format code; "General" for the default
    QString left, right, top, bottom;   // border styles ("medium"), empty for none
};

QString colName(int c)
{
    QString s;
    for (; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}
QString ref(int row, int col) { return colName(col) + QString::number(row); }

class XlsxBook
{
public:
    explicit XlsxBook(const QString &file) : m_file(file)
    {
        readStrings();
        readStyles();
        readSheet();
        eachStart(QStringLiteral("xl/workbook.xml"), [&](QXmlStreamReader &, const QXmlStreamAttributes &a, QStringView n) {
            if (n == u"sheet")
                sheets << a.value(QStringLiteral("name")).toString();
        });
    }

    QStringList sheets;
    std::map<QString, XCell> cells;           // by reference "B12"
    QStringList merges;                       // "A5:A7"
    std::map<int, double> widths;             // by column number
    int lastRow = 0;

    XCell at(int row, int col) const
    {
        const auto it = cells.find(ref(row, col));
        return it == cells.end() ? XCell() : it->second;
    }
    QString text(int row, int col) const { return at(row, col).text; }
    double number(int row, int col) const { return at(row, col).text.toDouble(); }
    // The merged range that starts at the cell, else the cell's own reference.
    QString rangeAt(int row, int col) const
    {
        const QString r = ref(row, col);
        for (const QString &m : merges)
            if (m.startsWith(r + QLatin1Char(':')))
                return m;
        return r;
    }
    // The first row at or after from whose column A text starts with prefix; 0 when none.
    int findRow(const QString &prefix, int from = 1) const
    {
        for (int r = from; r <= lastRow; ++r)
            if (text(r, 1).startsWith(prefix))
                return r;
        return 0;
    }
    bool rowEmpty(int row) const
    {
        for (const auto &[k, c] : cells)
            if (rowOf(k) == row && !c.text.isEmpty())
                return false;
        return true;
    }

private:
    static int rowOf(const QString &ref)
    {
        int i = 0;
        while (i < ref.size() && ref[i].isLetter())
            ++i;
        return ref.mid(i).toInt();
    }
    static int colOf(const QString &ref)
    {
        int c = 0;
        for (QChar ch : ref) {
            if (!ch.isLetter())
                break;
            c = c * 26 + (ch.unicode() - u'A' + 1);
        }
        return c;
    }
    QByteArray part(const QString &name) const
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), m_file, name});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    }
    void readStrings()
    {
        QXmlStreamReader x(part(QStringLiteral("xl/sharedStrings.xml")));
        QString cur;
        bool in = false;
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::StartElement && x.name() == u"si") {
                cur.clear();
                in = true;
            } else if (t == QXmlStreamReader::StartElement && x.name() == u"t" && in) {
                cur += x.readElementText();
            } else if (t == QXmlStreamReader::EndElement && x.name() == u"si") {
                m_strings << cur;
                in = false;
            }
        }
    }
    struct Xf { int numFmt = 0, font = 0, border = 0; bool wrap = false; };
    struct Border { QString left, right, top, bottom; };
    // Calls f(reader, attributes, name) at every start element of the part.
    template <class F>
    void eachStart(const QString &name, F f) const
    {
        QXmlStreamReader x(part(name));
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement)
                f(x, x.attributes(), x.name());
    }
    void readStyles()
    {
        QString section;
        Border *border = nullptr;
        eachStart(QStringLiteral("xl/styles.xml"), [&](QXmlStreamReader &, const QXmlStreamAttributes &a, QStringView n) {
            if (n == u"numFmts" || n == u"fonts" || n == u"borders" || n == u"cellXfs" || n == u"cellStyleXfs")
                section = n.toString();
            else if (n == u"numFmt")
                m_numFmts[a.value(QStringLiteral("numFmtId")).toInt()] = a.value(QStringLiteral("formatCode")).toString();
            else if (n == u"font" && section == u"fonts")
                m_bold << false;
            else if (n == u"b" && section == u"fonts")
                m_bold.last() = true;
            else if (n == u"border" && section == u"borders") {
                m_borders.push_back({});
                border = &m_borders.back();
            } else if (border && section == u"borders" && (n == u"left" || n == u"right" || n == u"top" || n == u"bottom")) {
                const QString s = a.value(QStringLiteral("style")).toString();
                (n == u"left" ? border->left : n == u"right" ? border->right : n == u"top" ? border->top : border->bottom) = s;
            } else if (n == u"xf" && section == u"cellXfs") {
                m_xfs.push_back({a.value(QStringLiteral("numFmtId")).toInt(), a.value(QStringLiteral("fontId")).toInt(),
                                 a.value(QStringLiteral("borderId")).toInt(), false});
            } else if (n == u"alignment" && section == u"cellXfs" && !m_xfs.empty()) {
                m_xfs.back().wrap = a.value(QStringLiteral("wrapText")) == u"1";
            }
        });
    }
    void readSheet()
    {
        XCell *cur = nullptr;
        bool inlineText = false;
        eachStart(QStringLiteral("xl/worksheets/sheet1.xml"), [&](QXmlStreamReader &x, const QXmlStreamAttributes &a,
                                                                  QStringView n) {
            if (n == u"col") {
                for (int c = a.value(QStringLiteral("min")).toInt(); c <= a.value(QStringLiteral("max")).toInt(); ++c)
                    widths[c] = a.value(QStringLiteral("width")).toDouble();
            } else if (n == u"mergeCell") {
                merges << a.value(QStringLiteral("ref")).toString();
            } else if (n == u"c") {
                const QString r = a.value(QStringLiteral("r")).toString();
                XCell c;
                c.type = a.hasAttribute(QStringLiteral("t")) ? a.value(QStringLiteral("t")).toString() : QString();
                // a text in the cell itself (a workbook written row by row keeps no
                // table of shared strings) is the same cell as a shared one
                inlineText = c.type == u"inlineStr";
                if (inlineText)
                    c.type = QStringLiteral("s");
                const int s = a.value(QStringLiteral("s")).toInt();
                if (s >= 0 && s < int(m_xfs.size())) {
                    const Xf &xf = m_xfs[std::size_t(s)];
                    c.wrap = xf.wrap;
                    c.bold = xf.font < m_bold.size() && m_bold[xf.font];
                    c.numFmt = xf.numFmt == 0 ? QStringLiteral("General") : xf.numFmt == 49 ? QStringLiteral("@")
                                                                                              : m_numFmts.value(xf.numFmt);
                    if (xf.border < int(m_borders.size())) {
                        const Border &b = m_borders[std::size_t(xf.border)];
                        c.left = b.left, c.right = b.right, c.top = b.top, c.bottom = b.bottom;
                    }
                } else {
                    c.numFmt = QStringLiteral("General");
                }
                cur = &(cells[r] = c);
                lastRow = std::max(lastRow, rowOf(r));
                Q_UNUSED(colOf(r));
            } else if (n == u"v" && cur) {
                const QString v = x.readElementText();
                if (cur->type.isEmpty())
                    cur->type = QStringLiteral("n");
                cur->text = cur->type == u"s" ? m_strings.value(v.toInt()) : v;
            } else if (n == u"t" && cur && inlineText) {
                cur->text = x.readElementText();
            }
        });
    }

    QString m_file;
    QStringList m_strings;
    QMap<int, QString> m_numFmts;
    QList<bool> m_bold;
    std::vector<Border> m_borders;
    std::vector<Xf> m_xfs;
};

bool allMedium(const XCell &c) { return c.left == u"medium" && c.right == u"medium" && c.top == u"medium" && c.bottom == u"medium"; }

// ---- the database and the choices ----

QByteArray meterFile(emu::Device &d, int hourly, int daily)
{
    d.archives().setArchive(Hourly, hourly);
    d.archives().setArchive(Daily, daily);
    ArchiveFileEdit f(golden(d));
    f.writeMeterValues(Hourly);
    f.writeMeterValues(Daily);
    return f.bytes();
}

void chooseMeter(Base &b, TestHost &host, Report_::TReportKind kind, const QList<int> &columns)
{
    chooseArchiveReport(host, b.config(QStringLiteral("formula0")).toString(), kind, columns);
    GraphArch::Attr.FormulaTitle[0] = QStringLiteral("Формула");
}

struct StoredRow
{
    QDate date;
    QString time, q;
};
QList<StoredRow> stored(TDM_ &dm, const QString &table)
{
    QList<StoredRow> out;
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT \"Дата\",\"Время\",Q FROM %1 ORDER BY \"Код\"").arg(dm.Quote(table)));
    while (q.next())
        out << StoredRow{QDate::fromString(q.value(0).toString().left(10), Qt::ISODate), q.value(1).toString(),
                         q.value(2).toString()};
    return out;
}
double num(const QString &t) { return t.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); }

// The printed report of the same choices, as PDF text per page.
QStringList printed(Base &b, TestHost &host, const QStringList &messages = {})
{
    const QString pdf = b.dir.filePath(QStringLiteral("printed.pdf"));
    dlg::Responder r;
    for (const QString &m : messages)
        r.expect(m);
    r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
    Report_::ResetPrint();
    if (!Report_::BuildAndRunReport(host) || !r.failures().isEmpty())
        return {QStringLiteral("<printing failed: %1>").arg(r.failures().join(QLatin1Char(';')))};
    return pdfPages(pdf);
}

// The page's line that starts with prefix, split at blanks.
QStringList pdfLine(const QString &page, const QString &prefix)
{
    for (const QString &l : page.split(QLatin1Char('\n')))
        if (l.startsWith(prefix))
            return l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {};
}

// The printed number and the cell's agree to the printed digits.
bool sameNumber(const QString &printedText, double cell)
{
    const int point = printedText.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : int(printedText.size() - point - 1);
    return std::abs(printedText.toDouble() - cell) <= 0.5 * std::pow(10.0, -decimals) + 1e-9;
}

// Runs the export with every dialog answered as listed, the document opened.
QString exportBook(TestHost &host, const QStringList &messages, QStringList *failures = nullptr)
{
    dlg::Responder r;
    for (const QString &m : messages)
        r.expect(m);
    r.expect(Report_::ExcelFileName);
    Report_::ExportExcell(host);
    if (failures)
        *failures = r.failures();
    for (const dlg::Shown &s : r.shown())
        if (s.kind == dlg::Shown::Document)
            return s.text;
    return QString();
}

// A meter of 1500 hours imported, every hourly column of the whole stored period
// chosen and written with room everywhere: a workbook of some 300 KB whose sheet's
// text is over a megabyte. Its path, or nothing when the import failed.
QString longPeriodBook(Base &b, TestHost &host)
{
    emu::Device d(options());
    d.archives().setCapacity(Hourly, 1500);
    if (!b.import(meterFile(d, 1500, 10)))
        return {};
    QList<int> every;
    for (int c = Report_::rcQ; c <= Report_::rcTp; ++c)
        every << c;
    chooseMeter(b, host, Report_::TReportKind::Hourly, every);
    const QList<StoredRow> all = stored(b.dm, table(0, Hourly));
    host.settings.PeriodBeg = all.first().date;
    host.settings.PeriodEnd = all.last().date;
    return exportBook(host, {});
}

QByteArray sheetOf(const QString &book)
{
    return toolOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), book, QStringLiteral("xl/worksheets/sheet1.xml")}).toUtf8();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// An export into a folder of the small disk with free bytes left: the boxes shown, the
// documents opened, the folder's files after it (the filler not counted).
struct TExportOutcome
{
    bool roomLeft = false;
    QStringList boxes, opened, files;
};
TExportOutcome exportWithRoom(SmallDisk &disk, TestHost &host, qint64 free)
{
    TExportOutcome o;
    o.roomLeft = disk.leaveFree(free);
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(disk.path());
    {
        dlg::Responder r;
        r.allow(QString());
        r.onShow([&](const dlg::Shown &s) { (s.kind == dlg::Shown::Document ? o.opened : o.boxes) << s.text; });
        Report_::ExportExcell(host);
    }
    QDir::setCurrent(cwd);
    o.files = disk.files();
    return o;
}

// The room a refusal names ("… нужно 324 КБ свободного места, а свободно 4 КБ."), in
// bytes; -1 when the boxes are not that one refusal of the workbook at path.
qint64 roomTold(const QStringList &boxes, const QString &path, qint64 *free = nullptr)
{
    static const QRegularExpression told(QStringLiteral(
        "^Отчёт не сохранён\nОшибка записи в файл (.+): Нет свободного места на устройстве\n"
        "Для записи отчёта нужно (\\d+) КБ свободного места, а свободно (\\d+) КБ\\.$"));
    const QRegularExpressionMatch m = boxes.size() == 1 ? told.match(boxes[0]) : QRegularExpressionMatch();
    if (!m.hasMatch() || m.captured(1) != path)
        return -1;
    if (free)
        *free = m.captured(3).toLongLong() * 1024;
    return m.captured(2).toLongLong() * 1024;
}

} // namespace

class TestReportsExcel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Report_::ResetPrint();
        Report_::ResetTotals();
    }

    void convFloat_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("comma") << "12,5" << "12.5";
        QTest::newRow("first comma only") << "1,5,7" << "1.5,7";
        QTest::newRow("no value") << " ---- " << " ---- ";
        QTest::newRow("empty") << "" << " ---- ";
        QTest::newRow("after the last blank") << "1 234,5" << "234.5";
        QTest::newRow("fixed width") << "  9.500000" << "9.500000";
    }
    void convFloat()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Report_::ConvFloat(in), out);
    }

    // An hourly report of three days, the last after the newest record: three
    // blocks, their pages, the head's shape, body cells, the totals and balance
    // equal to the printed report's, three empty rows between blocks.
    void hourlyBlocks()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 200, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Hourly, {Report_::rcQ, Report_::rcM1, Report_::rct1, Report_::rct2, Report_::rcTp});
        host.settings.PeriodBeg = QDate(2016, 3, 4);
        host.settings.PeriodEnd = QDate(2016, 3, 6);
        const QString empty = QStringLiteral("Отсутствуют записи за 06-03-2016");
        const QStringList pages = printed(b, host, {empty});
        QCOMPARE(pages.size(), 3);

        QStringList failures;
        const QString file = exportBook(host, {empty}, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(file, b.dir.filePath(QStringLiteral("Report.xlsx")));
        QCOMPARE(host.buttons, (QList<bool>{false, true}));
        QVERIFY(!host.waiting && !host.busy);
        // no temporary file is left beside it
        QCOMPARE(QDir(b.dir.path()).entryList({QStringLiteral("*Report*")}, QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Report.xlsx")});

        const XlsxBook x(file);
        QCOMPARE(x.sheets, QStringList{QStringLiteral("Лист1")});
        const QList<StoredRow> all = stored(b.dm, table(0, Hourly));
        const int bodyRows[3] = {24, 13, 0};
        int R = 1;
        for (int blk = 0; blk < 3; ++blk) {
            const QDate day = QDate(2016, 3, 4).addDays(blk);
            QCOMPARE(x.findRow(QStringLiteral("Организация: "), R), R);
            QCOMPARE(x.text(R, 1), QStringLiteral("Организация: Теплосеть Абонент: Дом 1     Дата: 05.03.2016     Страница %1 из 3")
                                       .arg(blk + 1));
            QCOMPARE(x.text(R + 1, 1), QStringLiteral("QX-7М    № 00345678   Версия: 1.0   Тепловая система №: 1     Формула: ") +
                                           GraphArch::Attr.FormulaText[0] + QStringLiteral("   Формула"));
            // no flow figures: the title two rows under the meter's line, bold
            QVERIFY(x.rowEmpty(R + 2));
            QCOMPARE(x.text(R + 3, 1), QStringLiteral("Почасовая ведомость учёта параметров теплопотребления за ") +
                                           day.toString(QStringLiteral("dd.MM.yyyy")));
            QVERIFY(x.at(R + 3, 1).bold);
            const int H = R + 4;
            const QStringList head{x.rangeAt(H, 1) + QStringLiteral("=") + x.text(H, 1),
                                   x.rangeAt(H, 2) + QStringLiteral("=") + x.text(H, 2),
                                   x.rangeAt(H, 3) + QStringLiteral("=") + x.text(H, 3),
                                   x.rangeAt(H, 4) + QStringLiteral("=") + x.text(H, 4),
                                   ref(H + 2, 4) + QStringLiteral("=") + x.text(H + 2, 4),
                                   ref(H + 2, 5) + QStringLiteral("=") + x.text(H + 2, 5),
                                   x.rangeAt(H, 6) + QStringLiteral("=") + x.text(H, 6),
                                   x.rangeAt(H, 7) + QStringLiteral("=") + x.text(H, 7)};
            QCOMPARE(head, (QStringList{ref(H, 1) + ":" + ref(H + 2, 1) + "=Время", ref(H, 2) + ":" + ref(H + 2, 2) + "=Тепло, Гкал Q",
                                        ref(H, 3) + ":" + ref(H + 2, 3) + "=Масса, Тонн M1",
                                        ref(H, 4) + ":" + ref(H + 1, 5) + "=Темпер.,гр.C", ref(H + 2, 4) + "=t1",
                                        ref(H + 2, 5) + "=t2", ref(H, 6) + ":" + ref(H + 2, 6) + "=Нараб.,час Tp",
                                        ref(H, 7) + ":" + ref(H + 2, 7) + "=Классификация ошибок"}));
            for (int r = H; r <= H + 2; ++r)
                for (int c = 1; c <= 7; ++c)
                    QVERIFY2(allMedium(x.at(r, c)) && x.at(r, c).wrap, qPrintable(ref(r, c)));

            // the body: time as text, values as numbers, right edges medium
            QList<StoredRow> rows;
            for (const StoredRow &s : all)
                if (s.date == day && s.time != QLatin1String("0:00"))
                    rows << s;
            QCOMPARE(rows.size(), bodyRows[blk]);
            float q = 0;
            for (int i = 0; i < rows.size(); ++i) {
                const int r = H + 3 + i;
                const XCell t = x.at(r, 1);
                QCOMPARE(t.type, QStringLiteral("s"));
                QCOMPARE(t.numFmt, QStringLiteral("@"));
                QCOMPARE(t.text, QStringLiteral("%1:00").arg(rows[i].time.section(QLatin1Char(':'), 0, 0).toInt(), 2, 10, QLatin1Char('0')));
                QVERIFY(t.left == u"medium" && t.right == u"medium" && t.top.isEmpty());
                const XCell v = x.at(r, 2);
                if (rows[i].q == QLatin1String(" ---- ")) {
                    QCOMPARE(v.type, QStringLiteral("s"));
                    QCOMPARE(v.text, QStringLiteral(" ---- "));
                } else {
                    QCOMPARE(v.type, QStringLiteral("n"));
                    QCOMPARE(v.text.toDouble(), num(rows[i].q));
                    q = float(double(q) + num(rows[i].q));
                }
                QCOMPARE(v.numFmt, QStringLiteral("General"));
                QVERIFY(v.left.isEmpty() && v.right == u"medium");
            }

            // the bottom: totals as the printed report's, framed
            const int T = H + 3 + int(rows.size());
            QCOMPARE(x.text(T, 1), QStringLiteral("Итого"));
            for (int c = 1; c <= 7; ++c)
                QVERIFY2(allMedium(x.at(T, c)), qPrintable(ref(T, c)));
            for (int c = 2; c <= 7; ++c)
                QCOMPARE(x.at(T, c).type, QStringLiteral("n"));
            QCOMPARE(float(x.number(T, 2)), q);
            const QStringList tot = pdfLine(pages[blk], QStringLiteral("Итого "));
            QCOMPARE(tot.size(), 7);
            for (int c = 2; c <= 7; ++c)
                QVERIFY2(sameNumber(tot[c - 1], x.number(T, c)), qPrintable(tot[c - 1] + " / " + x.text(T, c)));
            QCOMPARE(x.text(T + 2, 1), QStringLiteral("Показания интеграторов"));
            QCOMPARE(x.text(T + 3, 1) + "|" + x.text(T + 3, 2) + "|" + x.text(T + 3, 3) + "|" + x.text(T + 3, 4) + "|" +
                         x.text(T + 3, 5),
                     QStringLiteral("Дата|Время|Q, Гкал|M1, Тонн|Tp, час"));
            // end and start readings as text dates and times with edges; then the totals of the readings
            const XCell endDate = x.at(T + 4, 1);
            QCOMPARE(endDate.numFmt, QStringLiteral("@"));
            QVERIFY(endDate.left == u"medium" && endDate.right == u"medium");
            QVERIFY(x.at(T + 4, 3).left.isEmpty() && x.at(T + 4, 3).right == u"medium");
            if (!rows.isEmpty()) {
                QCOMPARE(endDate.text, day.toString(QStringLiteral("dd.MM")));
                QCOMPARE(x.at(T + 4, 2).type, QStringLiteral("s"));
                QCOMPARE(x.text(T + 4, 2), rows.last().time);
                QCOMPARE(x.text(T + 5, 2), rows.first().time);
                const double end = x.number(T + 4, 3);
                QVERIFY2(qAbs(x.number(T + 5, 3) + double(q) - end) <= 1e-3 + 1e-6 * end, qPrintable(x.text(T + 4, 3)));
            }
            QCOMPARE(x.text(T + 6, 1), QStringLiteral("Итого"));
            QVERIFY(x.text(T + 6, 2).isEmpty());
            QCOMPARE(float(x.number(T + 6, 3)), q);
            QCOMPARE(x.text(T + 8, 1), QStringLiteral("Классификация ошибок:"));
            QCOMPARE(x.text(T + 12, 1), QStringLiteral("c-отключение счёта"));
            QCOMPARE(x.text(T + 14, 1), QStringLiteral("Tотч.    = Tнараб. +    Tсб.пит. +  Tф.отк. +      Tdt<min + TG<min +  TG>max"));
            if (rows.isEmpty())
                QCOMPARE(x.text(T + 15, 1), QStringLiteral("   0.00 =      0.00 +        0.00 +      0.00 +       0.00 +       0.00 +       0.00"));
            else
                QVERIFY2(pages[blk].contains(x.text(T + 15, 1).simplified()), qPrintable(x.text(T + 15, 1) + "\n" + pages[blk]));
            QCOMPARE(x.text(T + 16, 1), QStringLiteral("Qпотр. = Qнараб. +    Qсб.пит. + Qф.отк. +      Qdt<min + QG<min + GG>max"));
            QCOMPARE(x.text(T + 17, 1), QStringLiteral(" . . .     = %1 +   . . .        +   . . .       +     . . .        +    . . .      +   .  .  .  ")
                                            .arg(double(q), 9, 'f', 3));
            QVERIFY(x.text(T + 19, 1).startsWith(QStringLiteral("Представитель абонента:")));
            // three empty rows, then the next block
            for (int r = T + 20; r <= T + 22; ++r)
                QVERIFY2(x.rowEmpty(r), qPrintable(QString::number(r)));
            R = T + 23;
        }
        QCOMPARE(x.lastRow, R - 4);
        // widths: time 6, values 12, temperatures 7, Tp 6, errors Excel's own
        QVERIFY(x.widths.size() == 6 && !x.widths.count(7));
        const double want[6] = {6, 12, 12, 7, 7, 6};
        for (int c = 1; c <= 6; ++c)
            QVERIFY2(x.widths.at(c) >= want[c - 1] && x.widths.at(c) < want[c - 1] + 1, qPrintable(QString::number(c)));
    }

    // The head for column choices and meters: groups, lone members, the velocity
    // group of formula 1-8, the "P" meter's captions, the width-6 column, a chosen
    // column the meter does not provide.
    void headShapes_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QList<int>>("unavailable");
        QTest::addColumn<QStringList>("head");    // range=caption, left to right
        QTest::addColumn<QList<int>>("widths");   // per column, 0 none
        using namespace Report_;
        QTest::newRow("formula 1-8")
            << "1-8 " << "3" << QList<int>{rcM1, rcM2, rcM3, rcV1, rcV2, rcV2_V1} << QList<int>{}
            << QStringList{"A1:A3=Дата", "B1:B3=Масса, Тонн M1", "C1:C3=Объём, м3", "D1:D3=Подмес,м3   V2-V1",
                           "E1:G2=Скор.,м/с", "E3=v_1", "F3=v_2", "G3=v_3", "H1:H3=Классификация ошибок"}
            << QList<int>{6, 12, 12, 12, 12, 12, 12, 6};
        QTest::newRow("formula 1-8, v_3 alone")
            << "1-8 " << "3" << QList<int>{rcM3, rcTp} << QList<int>{}
            << QStringList{"A1:A3=Дата", "B1:B2=Скор.,м/с", "B3=v_3", "C1:C3=Нараб.,час Tp", "D1:D3=Классификация ошибок"}
            << QList<int>{6, 12, 6, 0};
        QTest::newRow("M2 alone")
            << "1-1 " << "3" << QList<int>{rcM2, rcP1, rcP2} << QList<int>{}
            << QStringList{"A1:A3=Дата", "B1:B3=Масса, Тонн M2", "C1:D2=Давление,атм.", "C3=P1", "D3=P2",
                           "E1:E3=Классификация ошибок"}
            << QList<int>{6, 12, 7, 7, 6};
        QTest::newRow("meter P")
            << "1-1 " << "P" << QList<int>{rcV1, rcV2, rct1, rct2, rct1_t2, rcP2} << QList<int>{}
            << QStringList{"A1:A3=Дата", "B1:C2=Объём, м3", "B3=V1", "C3=V1н", "D1:F2=Темпер.,гр.C", "D3=t1", "E3=tk",
                           "F3=t1-tk", "G1:G3=Давление,атм. P2", "H1:H3=Классификация ошибок"}
            << QList<int>{6, 12, 12, 7, 7, 7, 7, 6};
        QTest::newRow("M1 chosen, not provided")
            << "1-1 " << "3" << QList<int>{rcQ, rcM1, rct2} << QList<int>{rcM1}
            << QStringList{"A1:A3=Дата", "B1:B3=Тепло, Гкал Q", "C1:C3=Темпер.,гр.C t2", "D1:D3=Классификация ошибок"}
            << QList<int>{6, 12, 7, 6};
    }
    void headShapes()
    {
        QFETCH(QString, formula);
        QFETCH(QString, kod);
        QFETCH(QList<int>, columns);
        QFETCH(QList<int>, unavailable);
        QFETCH(QStringList, head);
        QFETCH(QList<int>, widths);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 48, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Daily, columns);
        GraphArch::Attr.FormulaText[0] = formula;
        GraphArch::MeterKod = kod;
        for (int i = 0; i < Conf::TParams::FlagCount; ++i)
            Conf::AvailableParams[0].flag(i) = unavailable.contains(i) ? 0 : 1;
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 3);
        QStringList failures;
        const QString file = exportBook(host, {}, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        const XlsxBook x(file);
        const int H = x.findRow(QStringLiteral("Посуточная ведомость")) + 1;
        QVERIFY(H > 1);
        // the head's cells, addressed as if the head began in row 1
        QStringList got;
        for (int c = 1; c <= int(widths.size()); ++c)
            for (int r = H; r <= H + 2; ++r) {
                const QString t = x.text(r, c);
                if (t.isEmpty())
                    continue;
                QString range = x.rangeAt(r, c);
                static const QRegularExpression rowNo(QStringLiteral("[0-9]+"));
                QString moved;
                int last = 0;
                for (auto it = rowNo.globalMatch(range); it.hasNext();) {
                    const auto m = it.next();
                    moved += range.mid(last, m.capturedStart() - last) + QString::number(m.captured().toInt() - H + 1);
                    last = m.capturedEnd();
                }
                got << moved + QLatin1Char('=') + t;
            }
        QCOMPARE(got, head);
        for (int c = 1; c <= int(widths.size()); ++c) {
            const int w = widths[c - 1];
            if (w == 0)
                QVERIFY2(!x.widths.count(c), qPrintable(QString::number(c)));
            else
                QVERIFY2(x.widths.count(c) && x.widths.at(c) >= w && x.widths.at(c) < w + 1, qPrintable(QString::number(c)));
        }
        // day and month as text in the first column, three rows, the totals under them
        QCOMPARE(x.text(H + 3, 1), QStringLiteral("01.03"));
        QCOMPARE(x.at(H + 3, 1).type, QStringLiteral("s"));
        QCOMPARE(x.text(H + 5, 1), QStringLiteral("03.03"));
        QCOMPARE(x.text(H + 6, 1), QStringLiteral("Итого"));
        // formula 1-8: the velocities' totals are the means of their rows
        if (formula == u"1-8 " && columns.contains(Report_::rcV2_V1)) {
            for (int c = 5; c <= 7; ++c) {
                double sum = 0;
                int n = 0;
                for (int r = H + 3; r <= H + 5; ++r)
                    if (x.at(r, c).type == u"n") {
                        sum += x.number(r, c);
                        ++n;
                    }
                QVERIFY(n > 0);
                QVERIFY2(qAbs(x.number(H + 6, c) - sum / n) <= 1e-5 * qAbs(sum / n) + 1e-6, qPrintable(ref(H + 6, c)));
            }
        }
        // the idle time under the errors' column
        QCOMPARE(x.at(H + 6, int(widths.size())).type, QStringLiteral("n"));
        QVERIFY(x.text(H + 6, int(widths.size()) + 1).isEmpty());
    }

    // Flow figures in the header: G1, and G2 for a formula with M2, put the title
    // lower; a shift of one night is titled with its first day.
    void headerFlowLines()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 200, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Shift, {Report_::rcQ});
        GraphArch::Attr.FormulaText[0] = QStringLiteral("1-1 ");
        host.settings.Organization.clear();
        host.settings.Abonent[0].clear();
        host.settings.Gmin[0] = QStringLiteral("0.5");
        host.settings.Gmax[0] = QStringLiteral("10");
        host.settings.D1[0] = QStringLiteral("25");
        host.settings.G2min[0] = QStringLiteral("0.4");
        host.settings.G2max[0] = QStringLiteral("8");
        host.settings.D2[0] = QStringLiteral("20");
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 2);
        host.settings.ShiftBeg = QTime(20, 0);
        host.settings.ShiftEnd = QTime(0, 0);
        const int ps = Conf::FindFormType(QStringLiteral("1-1 "));
        QVERIFY(ps >= 0 && ps != 11 && Conf::ParamSets[std::size_t(ps)].M2.Flag);
        QStringList failures;
        const XlsxBook x(exportBook(host, {}, &failures));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(x.text(1, 1), QStringLiteral("Организация: ") + QString(18, QLatin1Char(' ')) + QStringLiteral(" Абонент: ") +
                                   QString(20, QLatin1Char(' ')) + QStringLiteral("     Дата: 05.03.2016     Страница 1 из 1"));
        QCOMPARE(x.text(3, 6), QStringLiteral("G1: 0.5 - 10 м3/ч  Ду= 25 мм"));
        QCOMPARE(x.at(3, 6).type, QStringLiteral("s"));
        QCOMPARE(x.text(4, 6), QStringLiteral("G2: 0.4 - 8 м3/ч  Ду= 20 мм"));
        QCOMPARE(x.text(5, 1), QStringLiteral("Смена 1: Почасовая ведомость учёта параметров теплопотребления за 01.03.2016"));
        QCOMPARE(x.rangeAt(6, 1), QStringLiteral("A6:A8"));
        // the hours 20 to 24 of the first day: the records 21:00 to 24:00
        QCOMPARE(x.text(9, 1), QStringLiteral("21:00"));
        QCOMPARE(x.text(12, 1), QStringLiteral("24:00"));
        QCOMPARE(x.text(13, 1), QStringLiteral("Итого"));
    }

    // A meter that stamps the hour before midnight 23:59 (stored as 24:00), so every
    // day holds 1:00 … 24:00: a shift from 8 to 8 holds the 24 records 09:00 …
    // 24:00, 01:00 … 08:00 (each closes its hour) in the printed report and the
    // workbook alike, and the next day's shift none of them.
    void shiftsOfConsecutiveDays()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setArchive(Hourly, 200);
        d.archives().setArchive(Daily, 10);
        ArchiveFileEdit f(golden(d));
        f.writeMeterValues(Hourly);
        f.writeMeterValues(Daily);
        for (int slot = 1; slot <= f.count(Hourly); ++slot) {
            const QByteArray e = f.entry(Hourly, slot);
            if (e[3] == 0 && e[4] == 0)
                f.setTime(Hourly, slot, QDateTime(QDate(2000 + e[2], e[1], e[0]).addDays(-1), QTime(23, 59)));
        }
        QVERIFY(b.import(f.bytes()));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Shift, {Report_::rcQ, Report_::rcTp});
        host.settings.ShiftBeg = host.settings.ShiftEnd = QTime(8, 0);
        QStringList hours;
        for (int h : {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 1, 2, 3, 4, 5, 6, 7, 8})
            hours << QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
        const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d "));
        for (int day : {1, 2}) {
            host.settings.PeriodBeg = QDate(2016, 3, day);
            host.settings.PeriodEnd = QDate(2016, 3, day + 1);
            const QStringList lines = printed(b, host).join(QLatin1Char('\n')).split(QLatin1Char('\n'));
            QStringList printedHours;
            for (const QString &l : lines)
                if (time.match(l).hasMatch())
                    printedHours << l.left(5);
            QCOMPARE(printedHours, hours);
            QVERIFY(!lines.filter(QRegularExpression(QStringLiteral("^24\\.00 = 24\\.00 \\+"))).isEmpty());

            QStringList failures;
            const XlsxBook x(exportBook(host, {}, &failures));
            QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
            const int H = x.findRow(QStringLiteral("Время"));
            QVERIFY(H > 0);
            QStringList sheetHours;
            for (int r = H + 3; r <= x.lastRow && x.text(r, 1) != QStringLiteral("Итого"); ++r)
                sheetHours << x.text(r, 1);
            QVERIFY2(sheetHours == hours, qPrintable(sheetHours.join(QLatin1Char(' '))));
            QVERIFY(x.text(x.findRow(QStringLiteral("Tотч.")) + 1, 1).startsWith(QStringLiteral("  24.00 =     24.00 +")));
        }
    }

    // Daily rows across 1 January without Q: four reading lines (end, new year, year
    // end, start) with the printed report's readings, everything below them two rows
    // lower, no heat balance.
    void yearEndReadings()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options(1, QDateTime(QDate(2016, 1, 10), QTime(13, 0))));
        QVERIFY(b.import(meterFile(d, 48, 40)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Daily, {Report_::rcM1, Report_::rcTp});
        const QList<StoredRow> all = stored(b.dm, table(0, Daily));
        QVERIFY(all.size() >= 30);
        host.settings.PeriodBeg = all.first().date;
        host.settings.PeriodEnd = all.last().date;
        const QString text = printed(b, host).join(QLatin1Char('\n'));
        QStringList failures;
        const XlsxBook x(exportBook(host, {}, &failures));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        const int T = x.findRow(QStringLiteral("Итого"));
        QCOMPARE(T, 8 + int(all.size()));
        QCOMPARE(x.text(T + 3, 1) + "|" + x.text(T + 3, 2) + "|" + x.text(T + 3, 3) + "|" + x.text(T + 3, 4),
                 QStringLiteral("Дата|Время|M1, Тонн|Tp, час"));
        const QStringList dates{all.last().date.toString(QStringLiteral("dd.MM")), QStringLiteral("01.01"),
                                QStringLiteral("31.12"), all.first().date.toString(QStringLiteral("dd.MM"))};
        for (int i = 0; i < 4; ++i) {
            const int r = T + 4 + i;
            QCOMPARE(x.text(r, 1), dates[i]);
            QCOMPARE(x.at(r, 2).type, QStringLiteral("s"));
            // the printed line of the same reading: date, time, M1, Tp
            QStringList line;
            for (const QString &l : text.split(QLatin1Char('\n')))
                if (l.startsWith(dates[i] + QLatin1Char(' ') + x.text(r, 2) + QLatin1Char(' ')))
                    line = l.split(QLatin1Char(' '));
            QVERIFY2(line.size() >= 4, qPrintable(dates[i] + QLatin1Char(' ') + x.text(r, 2)));
            QVERIFY2(sameNumber(line[2], x.number(r, 3)), qPrintable(line.join(QLatin1Char(' ')) + " / " + x.text(r, 3)));
            QVERIFY2(sameNumber(line[3], x.number(r, 4)), qPrintable(line.join(QLatin1Char(' ')) + " / " + x.text(r, 4)));
        }
        QCOMPARE(x.text(T + 8, 1), QStringLiteral("Итого"));
        QCOMPARE(x.at(T + 8, 1).numFmt, QStringLiteral("@"));
        QCOMPARE(x.text(T + 10, 1), QStringLiteral("Классификация ошибок:"));
        QVERIFY(text.contains(x.text(T + 17, 1).simplified()));
        QVERIFY(x.rowEmpty(T + 18));
        QVERIFY(x.text(T + 19, 1).startsWith(QStringLiteral("Представитель абонента:")));
        QCOMPARE(x.lastRow, T + 19);
    }

    // The rows go into the workbook as they are finished: at the last row of half a
    // year of hours, every column chosen, the heap holds no more than it did after the
    // first month (a sheet held whole grows by some 3 KB a row).
    void heapDoesNotGrowWithTheRows()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        d.archives().setCapacity(Hourly, 4400);
        QVERIFY(b.import(meterFile(d, 4400, 10)));
        TestHost host(b.dm);
        QList<int> every;
        for (int c = Report_::rcQ; c <= Report_::rcTp; ++c)
            every << c;
        chooseMeter(b, host, Report_::TReportKind::Hourly, every);
        const QList<StoredRow> all = stored(b.dm, table(0, Hourly));
        QVERIFY(all.size() >= 4000);
        host.settings.PeriodBeg = all.first().date;
        host.settings.PeriodEnd = all.last().date;
        std::vector<qint64> heap;
        host.onStep = [&](const QString &) {
            const struct mallinfo2 m = mallinfo2();
            heap.push_back(qint64(m.uordblks + m.hblkhd));
        };
        QStringList failures;
        const QString file = exportBook(host, {}, &failures);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(heap.size() >= 4000);
        const qint64 month = heap[720];
        const qint64 most = *std::max_element(heap.begin() + 720, heap.end());
        QVERIFY2(most - month < 2 * 1024 * 1024, qPrintable(QStringLiteral("%1 KB more").arg((most - month) / 1024)));
        // the workbook holds every row
        QVERIFY(XlsxBook(file).lastRow > int(all.size()));
    }

    // "Прервать" during the rows: nothing written, nothing opened.
    void abortWritesNothing()
    {
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 200, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Hourly, {Report_::rcQ});
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 3);
        host.abortAt = 30;   // the sixth row of the second day
        const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(); };
        const qsizetype files = openFiles();
        dlg::Responder r;
        Report_::ExportExcell(host);
        QVERIFY(r.shown().isEmpty());
        // nothing of the unfinished workbook is left open
        QCOMPARE(openFiles(), files);
        QVERIFY(Report_::OperationAborted);
        QCOMPARE(host.steps.size(), 30);
        QVERIFY(!QFileInfo::exists(b.dir.filePath(QStringLiteral("Report.xlsx"))));
        QCOMPARE(host.buttons, (QList<bool>{false, true}));
        QVERIFY(!host.busy && !host.waiting);
    }

    // Report.xlsx on a nearly full disk (4 KB free): "Отчёт не сохранён" with the
    // cause the system gives, the older workbook whole, nothing left beside it.
    void nearlyFullDisk()
    {
        SmallDisk disk;
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 200, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Hourly, {Report_::rcQ, Report_::rcM1, Report_::rcTp});
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 3);
        const QString path = disk.filePath(QStringLiteral("Report.xlsx"));
        QVERIFY(save(path, "older report"));
        QVERIFY(disk.leaveFree(4096));
        const QStringList before = QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(disk.path()));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Отчёт не сохранён\nОшибка записи в файл ") + path + QStringLiteral(": Нет свободного места на устройстве"));
            Report_::ExportExcell(host);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.pending(), 0);
        }
        QDir::setCurrent(cwd);
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("older report"));
    }

    // The room a workbook needs, told when the folder lacks it, is the room it takes:
    // a folder with that much free writes it whole; with two blocks less (the rows
    // fit, the workbook beside them does not) and with almost none (the rows are only
    // counted) the older file stays byte for byte, nothing is left beside it, and the
    // refusal names the same room. The folder holds the compressed rows and one
    // workbook, no more: the room is at most twice the workbook (and a few blocks),
    // though the sheet's text is four times the workbook and more.
    void roomTheWorkbookNeeds()
    {
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        const QString whole = longPeriodBook(b, host);
        QVERIFY(QFileInfo::exists(whole));
        const qint64 bookBytes = QFileInfo(whole).size();
        const QByteArray sheet = sheetOf(whole);
        QVERIFY2(sheet.size() > 4 * bookBytes, qPrintable(QStringLiteral("%1 %2").arg(sheet.size()).arg(bookBytes)));

        SmallDisk disk(8192);
        if (!disk.ok())
            QSKIP(qPrintable(disk.why()));
        const QString path = disk.filePath(Report_::ExcelFileName);
        QVERIFY(save(path, "older report"));
        const QStringList files = disk.files();

        // nearly full: the rows are only counted
        const TExportOutcome full = exportWithRoom(disk, host, 4096);
        QVERIFY(full.roomLeft);
        qint64 free = -1;
        const qint64 need = roomTold(full.boxes, path, &free);
        QVERIFY2(need > 0, qPrintable(full.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(free, qint64(4096));
        QVERIFY(full.opened.isEmpty());
        QCOMPARE(full.files, files);
        QCOMPARE(contents(path), QByteArray("older report"));
        QVERIFY2(need >= bookBytes && need <= 2 * bookBytes + 16 * 1024,
                 qPrintable(QStringLiteral("%1 KB for a workbook of %2 KB").arg(need / 1024).arg(bookBytes / 1024)));

        // two blocks short: the rows fit, the workbook beside them does not; the room
        // named again (a block either way: the workbook's time stamps)
        const TExportOutcome shortOf = exportWithRoom(disk, host, need - 8192);
        QVERIFY(shortOf.roomLeft);
        const qint64 again = roomTold(shortOf.boxes, path);
        QVERIFY2(again > 0 && std::abs(again - need) <= 4096, qPrintable(shortOf.boxes.join(QLatin1Char('\n'))));
        QVERIFY(shortOf.opened.isEmpty());
        QCOMPARE(shortOf.files, files);
        QCOMPARE(contents(path), QByteArray("older report"));

        // just enough
        const TExportOutcome enough = exportWithRoom(disk, host, std::max(need, again));
        QVERIFY(enough.roomLeft);
        QVERIFY2(enough.boxes.isEmpty(), qPrintable(enough.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(enough.opened, QStringList{path});
        QCOMPARE(enough.files, files);
        QCOMPARE(sheetOf(path), sheet);
        QCOMPARE(host.buttons.last(), true);
        QVERIFY(!host.busy && !host.waiting);
    }

    // What does not decide where the workbook's files go, or stops them: the system's
    // temporary folder without room (the workbook's folder takes them), a folder with
    // room for the sheet's whole text (far more than it needs); a file size limit
    // below the compressed rows, which "Отчёт не сохранён" names, the older workbook
    // whole and nothing left beside it. Without the superuser only the limit runs.
    void whereTheFilesGo_data()
    {
        QTest::addColumn<QString>("where");     // "system": TMPDIR on the small disk; "target": the workbook's folder
        QTest::addColumn<int>("freeKb");        // room left on the small disk; -1: a file size limit instead;
                                                // -2: room for the sheet's text and a little more
        QTest::addColumn<QString>("cause");     // empty: the workbook is written whole
        QTest::newRow("system's temporary folder, no room") << "system" << 0 << "";
        QTest::newRow("system's temporary folder, a little room") << "system" << 200 << "";
        QTest::newRow("the workbook's folder, room for the sheet's text") << "target" << -2 << "";
        QTest::newRow("files end at 64 KB") << "target" << -1 << "Файл слишком велик";
    }
    void whereTheFilesGo()
    {
        QFETCH(QString, where);
        QFETCH(int, freeKb);
        QFETCH(QString, cause);
        Base b;
        QVERIFY(b.ok);
        TestHost host(b.dm);
        // the workbook written with room everywhere: its sheet is what the others must hold
        const QString whole = longPeriodBook(b, host);
        QVERIFY(QFileInfo::exists(whole));
        const QByteArray sheet = sheetOf(whole);
        // the rows of the sheet are far more than the room, the workbook more than the limit
        QVERIFY2(sheet.size() > 1024 * 1024, qPrintable(QString::number(sheet.size())));
        QVERIFY2(QFileInfo(whole).size() > 128 * 1024, qPrintable(QString::number(QFileInfo(whole).size())));

        std::optional<SmallDisk> disk;
        if (freeKb != -1) {
            disk.emplace(8192);
            if (!disk->ok())
                QSKIP(qPrintable(disk->why()));
        }
        const QString folder = where == u"target" && disk ? disk->path() : b.dir.path();
        const QString path = QDir(folder).filePath(Report_::ExcelFileName);
        QVERIFY(save(path, "older report"));
        if (disk)
            QVERIFY(disk->leaveFree(freeKb >= 0 ? qint64(freeKb) * 1024 : sheet.size() + 64 * 1024));
        const auto entries = [](const QString &dir) {
            return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries(folder);
        const QStringList diskBefore = disk ? entries(disk->path()) : QStringList();
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
        const QByteArray tmpdir = qgetenv("TMPDIR");
        if (where == u"system")
            qputenv("TMPDIR", QFile::encodeName(disk->path()));
        QStringList boxes, opened;
        {
            std::optional<FileSizeLimit> limit;
            if (freeKb == -1)
                limit.emplace(64 * 1024);
            dlg::Responder r;
            r.onShow([&](const dlg::Shown &s) { (s.kind == dlg::Shown::Document ? opened : boxes) << s.text; });
            if (cause.isEmpty())
                r.expect(Report_::ExcelFileName);
            else
                r.expect(QStringLiteral("Отчёт не сохранён"));
            Report_::ExportExcell(host);
        }
        if (tmpdir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmpdir);
        QDir::setCurrent(cwd);
        if (cause.isEmpty()) {
            // the workbook whole; a small disk that is not its folder untouched
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('\n'))));
            QCOMPARE(opened, QStringList{path});
            QCOMPARE(sheetOf(path), sheet);
            QCOMPARE(entries(folder), before);
            if (where == u"system")
                QCOMPARE(entries(disk->path()), diskBefore);
        } else {
            QVERIFY(opened.isEmpty());
            QCOMPARE(boxes, QStringList{QStringLiteral("Отчёт не сохранён\nОшибка записи в файл ") + path + QStringLiteral(": ") + cause});
            QCOMPARE(entries(folder), before);
            QCOMPARE(contents(path), QByteArray("older report"));
        }
        QCOMPARE(host.buttons.last(), true);
        QVERIFY(!host.busy && !host.waiting);
    }

    // The library does not check the writes of its files of parts: a part it packed
    // cut short (here the sheet's, whose merged ranges outgrow a file size limit that
    // the rows, the library's workbook and the workbook itself stay under) makes a
    // workbook that is refused when it is read back, before it replaces the older
    // file, which stays byte for byte with nothing left beside it.
    void partCutShortIsRefused()
    {
        Base b;
        QVERIFY(b.ok);
        const QString path = b.dir.filePath(Report_::ExcelFileName);
        QVERIFY(save(path, "older report"));
        const auto entries = [&] { return QDir(b.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
        const QStringList before = entries();
        // a workbook of these rows: the sheet's part the library writes holds the
        // merged ranges (3000 of 27 bytes and more: over 80 KB), everything else is
        // less than 56 KB
        const auto fill = [](Report_::TXlsxBook &book) {
            Report_::TXlsxSheet &sh = book.Sheet();
            for (int r = 1; r <= 3000; ++r) {
                sh.Merge({r, 1, r, 2});
                sh.SetText(r, 1, QStringLiteral("Итого"));
                sh.SetBorders({r, 1, r, 2}, Report_::bwMedium);
            }
            return book.WriteRowsBefore(3001);
        };
        {
            Report_::TXlsxBook book(Report_::ExcelSheetName, b.dir.path());
            QVERIFY2(book.Ok() && fill(book), qPrintable(book.Error()));
            const QString whole = b.dir.filePath(QStringLiteral("whole.xlsx"));
            QString why;
            QVERIFY2(book.Complete(whole, &why) && book.PutInPlace(&why), qPrintable(why));
            QVERIFY2(QFileInfo(whole).size() < 56 * 1024, qPrintable(QString::number(QFileInfo(whole).size())));
            QVERIFY2(sheetOf(whole).size() > 300 * 1024, qPrintable(QString::number(sheetOf(whole).size())));
            QVERIFY(QFile::remove(whole));
        }
        Report_::TXlsxBook book(Report_::ExcelSheetName, b.dir.path());
        QVERIFY2(book.Ok() && fill(book), qPrintable(book.Error()));
        QString why;
        bool completed = false, placed = false;
        {
            FileSizeLimit limit(64 * 1024);
            QVERIFY(limit.ok());
            completed = book.Complete(path, &why);
            placed = completed && book.PutInPlace(&why);
        }
        QVERIFY(!completed && !placed);
        QCOMPARE(why, QStringLiteral("Книга записана не полностью"));
        QCOMPARE(contents(path), QByteArray("older report"));
        QCOMPARE(entries(), before);
    }

    // Sizes as a refusal names them: whole kilobytes below a megabyte, then one
    // decimal after a comma; the room needed rounded up, the room there is down.
    void roomText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::newRow("none") << qint64(0) << "0 КБ" << "0 КБ";
        QTest::newRow("a byte") << qint64(1) << "1 КБ" << "0 КБ";
        QTest::newRow("a block") << qint64(4096) << "4 КБ" << "4 КБ";
        QTest::newRow("a byte under a megabyte") << qint64(1024 * 1024 - 1) << "1,0 МБ" << "1023 КБ";
        QTest::newRow("3.21 MB") << qint64(3.21 * 1024 * 1024) << "3,3 МБ" << "3,2 МБ";
        QTest::newRow("1.5 GB") << qint64(1536) * 1024 * 1024 << "1,5 ГБ" << "1,5 ГБ";
    }
    void roomText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QCOMPARE(Report_::RoomText(bytes, true), up);
        QCOMPARE(Report_::RoomText(bytes, false), down);
    }

    // A completed workbook is read back before it is put in place: each part whole
    // and unchanged (its bytes inflate to its size and checksum), the sheet with the
    // rows and merged ranges written; a workbook that lacks any of it is refused.
    void completedWorkbookReadBack_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("whole");
        QTest::newRow("as written") << "" << true;
        QTest::newRow("a row fewer than written") << "row" << false;
        QTest::newRow("a merged range fewer") << "merge" << false;
        QTest::newRow("rows' text longer than the sheet") << "bytes" << false;
        QTest::newRow("a byte of the sheet changed") << "byte" << false;
        QTest::newRow("the file cut short") << "cut" << false;
    }
    void completedWorkbookReadBack()
    {
        QFETCH(QString, fault);
        QFETCH(bool, whole);
        Base b;
        QVERIFY(b.ok);
        const QString path = b.dir.filePath(QStringLiteral("book.xlsx"));
        {
            Report_::TXlsxBook book(Report_::ExcelSheetName, b.dir.path());
            QVERIFY2(book.Ok(), qPrintable(book.Error()));
            Report_::TXlsxSheet &sh = book.Sheet();
            for (int r = 1; r <= 400; ++r)
                sh.SetText(r, 1 + r % 3, QString::number(r * 1.5));
            sh.Merge({401, 1, 402, 2});
            sh.SetText(401, 1, QStringLiteral("Итого"));
            sh.SetBorders({401, 1, 402, 2}, Report_::bwMedium);
            QVERIFY(book.WriteRowsBefore(403));
            QString why;
            QVERIFY2(book.Complete(path, &why), qPrintable(why));
            QVERIFY2(book.PutInPlace(&why), qPrintable(why));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        if (fault == u"byte") {
            // in the middle of the sheet's packed bytes
            const qsizetype name = bytes.indexOf("xl/worksheets/sheet1.xml");
            QVERIFY(name > 30);
            const qsizetype data = name + 24 + qsizetype(uchar(bytes[name - 2]) | uchar(bytes[name - 1]) << 8);
            const qsizetype packed = qsizetype(uchar(bytes[name - 12]) | uchar(bytes[name - 11]) << 8);
            bytes[data + packed / 2] = char(bytes[data + packed / 2] ^ 0x20);
        } else if (fault == u"cut") {
            bytes.chop(bytes.size() / 3);
        }
        QVERIFY(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size() && f.flush());
        const qint64 rows = fault == u"row" ? 403 : 402, merges = fault == u"merge" ? 2 : 1;
        const qint64 rowsBytes = fault == u"bytes" ? 1 << 24 : 1000;
        QString why;
        QCOMPARE(Report_::XlsxBookWhole(int(f.handle()), rowsBytes, rows, merges, &why), whole);
        QCOMPARE(why, whole ? QString() : QStringLiteral("Книга записана не полностью"));
    }

    // The read-back counts the sheet's rows and merged ranges as the sheet inflates,
    // piece by piece: one whose markup lies across two pieces counts once. Sheets of
    // some 600 KB of text (rows of a number merged with the cell beside it, then the
    // ranges: each well past where the pieces part), the first row's text a character
    // longer each time, so that every place within a row's markup and a range's meets
    // the places where the pieces part.
    void readBackCountsMarkupAcrossPieces()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        constexpr int rows = 7000;
        // longer than a row's markup (some 60 bytes) and a range's (some 30)
        for (int longer = 0; longer < 64; ++longer) {
            Report_::TXlsxBook book(Report_::ExcelSheetName, dir.path());
            QVERIFY2(book.Ok(), qPrintable(book.Error()));
            Report_::TXlsxSheet &sh = book.Sheet();
            sh.SetText(1, 1, QString(longer + 1, QLatin1Char('x')));
            // each row handed over once it is finished, as the report's are
            for (int r = 2; r <= rows; ++r) {
                sh.Merge({r, 1, r, 2});
                sh.SetText(r, 1, QStringLiteral("1"));
                QVERIFY(book.WriteRowsBefore(r));
            }
            QVERIFY(book.WriteRowsBefore(rows + 1));
            const QString path = dir.filePath(QStringLiteral("book.xlsx"));
            QString why;
            // completing reads it back: as many rows and ranges as were written
            QVERIFY2(book.Complete(path, &why), qPrintable(QStringLiteral("%1 longer: %2").arg(longer).arg(why)));
            QVERIFY2(book.PutInPlace(&why), qPrintable(why));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(Report_::XlsxBookWhole(int(f.handle()), 0, rows, rows - 1, &why));
            QVERIFY(!Report_::XlsxBookWhole(int(f.handle()), 0, rows - 1, rows - 1, &why));
            QVERIFY(!Report_::XlsxBookWhole(int(f.handle()), 0, rows, rows, &why));
        }
    }

    // A write that fails keeps what was there and leaves no half file; only then
    // "Отчёт не сохранён". A file the desktop cannot open is named instead.
    void failedWrites_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");   // as the message names it
        QTest::newRow("the name is a folder") << "folder" << "Это каталог";
        QTest::newRow("the disk refuses the bytes") << "size" << "Файл слишком велик";
        QTest::newRow("the desktop cannot open it") << "open" << "";
    }
    void failedWrites()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        Base b;
        QVERIFY(b.ok);
        emu::Device d(options());
        QVERIFY(b.import(meterFile(d, 48, 10)));
        TestHost host(b.dm);
        chooseMeter(b, host, Report_::TReportKind::Daily, {Report_::rcQ, Report_::rcTp});
        host.settings.PeriodBeg = QDate(2016, 3, 1);
        host.settings.PeriodEnd = QDate(2016, 3, 3);
        const QString path = b.dir.filePath(QStringLiteral("Report.xlsx"));
        if (fault == u"folder") {
            QVERIFY(QDir(b.dir.path()).mkpath(QStringLiteral("Report.xlsx/inside")));
        } else {
            QVERIFY(save(path, "older report"));
        }
        const QStringList before = QDir(b.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList opened, boxes;
        if (fault == u"open") {
            // the desktop's opener fails; the boxes are shown by a presenter that notes them
            const dlg::DocumentOpener previous = dlg::SetDocumentOpener([&](const QString &p) {
                opened << p;
                return false;
            });
            dlg::SetPresenters([&](const dlg::BoxRequest &box) {
                boxes << box.text;
                return box.closeValue;
            }, {}, {});
            Report_::ExportExcell(host);
            dlg::SetPresenters({}, {}, {});
            dlg::SetDocumentOpener(previous);
            QCOMPARE(opened, QStringList{path});
            QCOMPARE(boxes, QStringList{QStringLiteral("Отчёт сохранён в файле ") + path});
        } else {
            dlg::Responder r;
            r.expect(QStringLiteral("Отчёт не сохранён"));
            r.onShow([&](const dlg::Shown &shown) { boxes << shown.text; });
#ifdef Q_OS_UNIX
            rlimit old{};
            if (fault == u"size") {
                // files may grow to 4 KiB, far less than a workbook: writing fails with EFBIG
                std::signal(SIGXFSZ, SIG_IGN);
                getrlimit(RLIMIT_FSIZE, &old);
                rlimit small = old;
                small.rlim_cur = 4096;
                QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
            }
            Report_::ExportExcell(host);
            if (fault == u"size")
                setrlimit(RLIMIT_FSIZE, &old);
#else
            if (fault == u"size")
                QSKIP("needs a file size limit");
            Report_::ExportExcell(host);
#endif
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.pending(), 0);
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes[0].contains(path + QStringLiteral(": ")) && boxes[0].contains(cause), qPrintable(boxes[0]));
        }
        const QStringList after = QDir(b.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(after, before);
        QCOMPARE(host.buttons, (QList<bool>{false, true}));
        if (fault == u"size") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("older report"));
        } else if (fault == u"open") {
            QCOMPARE(XlsxBook(path).text(4, 1), QStringLiteral("Посуточная ведомость учёта параметров теплопотребления за период с 01.03.2016 по 03.03.2016"));
        }
    }
};

QTEST_MAIN(TestReportsExcel)
#include "test_reports_excel.moc"
