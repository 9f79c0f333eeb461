// Parameter map: the printed page's lines with their places, a page that is full
// going on to a second one, and the document written as an OpenDocument text.
// Expected texts are written out from the map's templates.
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Map.h"
#include "service/config/Conf_Model.h"
#include "service/config/Rave.h"
#include "tests/config/ToolOutput.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Conf;

using testtools::toolOutput;

namespace {

// Rows 0 to 7 as joinedRows gives them for the state baseModel sets, before any heat system. Tests
// copy the list and replace single rows by index, so its order matters: row 6 carries the T3
// indication, row 3 the exchange speed. The heat systems' rows are appended from index 8 on.
const QStringList kHeader = {
    QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М"),
    QStringLiteral("Номер вычислителя QX-7М: 00012345 в.M01.02"),
    QStringLiteral("Общие параметры"),
    QStringLiteral("Обмен УПД  | 19200 | Периферия  | АТЧВ"),
    QStringLiteral("Часовой архив  | выкл | Расход  | Объёмный"),
    QStringLiteral("Архив событий  | вкл | Tа  | Встроен в ВУ"),
    QStringLiteral("Плотность  | 0.998200 | Индикация T3  | выкл"),
    QStringLiteral("Параметры тепловых систем"),
};
// Printed as one text, so it makes a row of its own, right under each heat system title.
const QString kSeparator = QString(125, QLatin1Char('-'));

// Puts a transducer into a slot counted from 0 and marks it in LufMask. The bits add up: slots 1,
// 4 and 6 give 0x02 | 0x10 | 0x40 = 0x52. The slot must stay within 0 to 7, since the quint8 cast
// drops higher bits. The caller runs CompactLufList once all slots are filled.
void present(int slot, const QString &serial, float gmin, float gmax)
{
    LufSlots[slot].Create(slot, serial);
    LufSlots[slot].GMin = gmin;
    LufSlots[slot].GMax = gmax;
    LufMask |= quint8(1u << slot);
}

// Transducers in slots 1, 4 and 6 (list positions 0, 1, 2); the free slots carry
// ranges of their own, which the map must never print.
void baseModel()
{
    // The configuration lives in globals that every test changes, so it is built anew from here.
    Conf::Reset();
    InitConfig();
    // The expected texts have a point in their numbers; fixing the separator keeps them
    // independent of the system's locale.
    common::SetDecimalSeparator(QLatin1Char('.'));
    ConfName = QStringLiteral("00012345");
    FirmwareVersion = QStringLiteral("M01.02");
    UpdSpeed = 1;
    Periphery = 0;
    PeripheryMode = 1;
    // The fields ending in Off are inverted: 1 prints "выкл", 0 prints "вкл".
    HourlyOff = 1;
    EventsOff = 0;
    Ro = 0.9982f;
    T3IndicationOff = 1;
    ImmersionOff = 0;
    TaByte = 0xFF;
    // All eight slots get the odd range first and present() then overwrites three of them. A map
    // that took a list position for a slot number would show it: position 0 means slot 1 with 0.1
    // to 10, while slot 0 holds 9.9 to 99.
    for (int i = 0; i < 8; ++i) {
        LufSlots[i].GMin = 9.9f;
        LufSlots[i].GMax = 99.0f;
    }
    present(1, QStringLiteral("11111111"), 0.1f, 10.0f);
    present(4, QStringLiteral("44444444"), 0.4f, 40.0f);
    present(6, QStringLiteral("66666666"), 0.6f, 60.0f);
    // Must follow the present() calls: the GSource, TSource and PSource values in the tests are
    // positions in the compacted list, not slot numbers.
    CompactLufList();
}

// Heat system j with formula 1-8 on the three transducers.
void threeProbeSystem(int j, int immersionOff, int calcA)
{
    // A global and not part of the system: it changes the map for the whole configuration,
    // whatever j is.
    ImmersionOff = immersionOff;
    TConfQ &q = ConfQ[j];
    // FormulaNo is a running number, printed as group and number: 8 is 1-8, 14 is 1-14 and 28 is
    // 3-6.
    q.FormulaNo = 8;
    q.CalcA = calcA;
    // Kind 0 names a transducer, kind 1 prints "откл.". So only v1 shows a serial number, although
    // all three sources are 0.
    q.GKind = {0, 1, 1};
    q.GSource = {0, 0, 0};
    q.GWord = 0x0820;
    // With this formula the limit arrays hold different things by index. The first pair prints as
    // whole numbers, 2.4 as "Gдн: 2" and 39.6 as "Gдв: 40"; the second is Gmin and Gmax with two
    // decimals; GLower[2] is d, where 0.375 becomes 0.38.
    q.GLower = {2.4f, 0.25f, 0.375f};
    q.GUpper = {39.6f, 20.5f, 0.5f};
    q.G0 = 0.75f;
    q.D = 50.0f;
    // Printed in three different lines, as MxA, Inc and TBeg, and only when ImmersionOff is 1.
    q.MxA = {1.5f, 2.5f, 3.5f};
    q.YCoef = {0.5f, 0.6f, 0.7f};
    q.HCoef = {52.4f, 51.4f, 50.4f};
    q.TxProg = 1;
    q.TxValue = -10;
    q.TMin[0] = -5;
    q.TMax[0] = 140;
    q.TLow[0] = -40;
    q.THigh[0] = 130;
    q.PxValue = 3;
    q.PProg = 1;
    // List position 1 is slot 4 and channel 1 is the second one, hence "44444444p2" in the P1
    // line.
    q.PSource[0] = 1;
    q.PChannel[0] = 1;
    q.PType[0] = 2;
    // The limit is a signed byte: 200 does not fit and becomes 200 - 256 = -56, and the map has to
    // print "-56атм".
    q.PMin[0] = qint8(200);
    q.PMax[0] = -16;
    q.PLow[0] = 7;
    q.PHigh[0] = 20;
}

// Heat system j with formula 1-1 and every channel in use.
void fullSystem(int j)
{
    // Sets only the formula and the sources; the limits stay as baseModel left them. With three
    // transducers the fourth temperature goes back to position 0.
    TConfQ &q = ConfQ[j];
    q.FormulaNo = 1;
    q.GSource = {0, 1, 2};
    q.TSource = {0, 1, 2, 0};
    q.PSource = {0, 1, 2};
}

// One line of the printed map, put together again from its separate texts. texts and lefts run in
// parallel: lefts[i] is the place of texts[i].
struct PrintedRow
{
    // Position in the print order, counted from 0.
    int page;
    double top;
    QStringList texts;
    QList<double> lefts;
    QString joined() const { return texts.join(QStringLiteral(" | ")); }
};

// The printed texts in page order, one row per line (texts of the same top).
QList<PrintedRow> printedRows(const Rave::TRaveReport &report)
{
    QList<PrintedRow> rows;
    const QList<Rave::TRavePage *> pages = report.PrintOrder();
    for (int p = 0; p < pages.size(); ++p) {
        for (const auto &t : pages[p]->componentsOf<Rave::TRaveText>()) {
            // A text is compared with the last row only, so the texts of a line must follow one
            // another among the page's components. The page is checked too, or a line at the top
            // of page 2 could join one of the same height on page 1. Nothing is sorted by Left, so
            // a wrong item order shows up in the comparison.
            if (rows.isEmpty() || rows.last().page != p || !qFuzzyCompare(rows.last().top, t->Top))
                rows.append(PrintedRow{p, t->Top, {}, {}});
            rows.last().texts.append(t->Text);
            rows.last().lefts.append(t->Left);
        }
    }
    return rows;
}

QStringList joinedRows(const QList<PrintedRow> &rows)
{
    // Drops the places, so that a test can compare the wording first and check the places by row
    // index afterwards.
    QStringList out;
    for (const PrintedRow &r : rows)
        out.append(r.joined());
    return out;
}

// Places in inches, kept as single-precision floats.
bool near(const QList<double> &got, const QList<double> &want)
{
    if (got.size() != want.size())
        return false;
    // A float cannot hold 6.9 exactly; between 4 and 8 it is off by up to about 2.4e-7. A limit of
    // 1e-6 lets that pass and still catches any real shift.
    for (int i = 0; i < got.size(); ++i)
        if (qAbs(got[i] - want[i]) > 1e-6)
            return false;
    return true;
}

// Turns each run of blanks and line breaks into one blank, since text taken from a PDF need not
// keep the spacing. Both sides of a comparison must go through it: "100П  (НСХ=1,391)" has two
// blanks in the map and one afterwards.
QString squeezed(QString s)
{
    return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

// One paragraph of the document: its text (tabs as \t) and the properties of its
// paragraph style and of its text.
struct Paragraph
{
    QString text;
    QMap<QString, QString> block;
    // Taken from the paragraph's text:span; with several spans the last one counts, and without a
    // span the map stays empty.
    QMap<QString, QString> chars;
};

// Reads content.xml in one pass. This works because OpenDocument puts the automatic styles before
// the body: when a paragraph names its style, the properties are already collected. A style not
// met by then gives an empty map.
QList<Paragraph> paragraphs(const QByteArray &contentXml)
{
    QMap<QString, QMap<QString, QString>> styles;
    QList<Paragraph> out;
    QXmlStreamReader xml(contentXml);
    // Name of the style opened last; the property elements nested in it are filed under this name.
    QString style;
    // Text counts only between the start and the end of a text:p, which leaves out white space
    // between other elements.
    bool inParagraph = false;
    // atEnd() is also true after a parse error, so malformed XML ends the loop with the paragraphs
    // read so far, and the comparison of the texts then fails.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.qualifiedName().toString();
            const auto attrs = xml.attributes();
            if (name == QLatin1String("style:style")) {
                style = attrs.value(QStringLiteral("style:name")).toString();
            } else if (name == QLatin1String("style:paragraph-properties") || name == QLatin1String("style:text-properties")) {
                for (const auto &a : attrs)
                    styles[style].insert(a.qualifiedName().toString(), a.value().toString());
            } else if (name == QLatin1String("text:p")) {
                out.append(Paragraph());
                out.last().block = styles.value(attrs.value(QStringLiteral("text:style-name")).toString());
                inParagraph = true;
            } else if (name == QLatin1String("text:span") && inParagraph) {
                out.last().chars = styles.value(attrs.value(QStringLiteral("text:style-name")).toString());
            } else if (name == QLatin1String("text:tab") && inParagraph) {
                out.last().text += QLatin1Char('\t');
            } else if (name == QLatin1String("text:s") && inParagraph) {
                // OpenDocument collapses runs of blanks, so further ones are stored as text:s with
                // their number in text:c; without that attribute it stands for one blank.
                const int n = attrs.hasAttribute(QStringLiteral("text:c")) ? attrs.value(QStringLiteral("text:c")).toInt() : 1;
                out.last().text += QString(n, QLatin1Char(' '));
            }
        } else if (xml.isEndElement() && xml.qualifiedName() == QLatin1String("text:p")) {
            inParagraph = false;
        } else if (xml.isCharacters() && inParagraph) {
            // Appended and not assigned: tabs, spans and blanks split a paragraph's text into
            // several pieces.
            out.last().text += xml.text().toString();
        }
    }
    return out;
}

} // namespace

// Each test changes the global configuration, has the map built from it and reads the result back:
// from the report's pages through printedRows, from MapLines directly, or from the written
// document through paragraphs.
class TestConfigMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so changes made by
    // one variant do not reach the next.
    void init() { baseModel(); }

    // Without a heat system the map is the header and the common parameters.
    void headerAndCommonLines_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QStringList>("changed");   // "line:text"
        QTest::newRow("as set") << 0 << QStringList();
        QTest::newRow("version a blank") << 1 << QStringList{QStringLiteral("1:Номер вычислителя QX-7М: 00012345")};
        QTest::newRow("LON, protocol 2") << 2
                                         << QStringList{QStringLiteral("3:Обмен УПД  | 19200 | Периферия  | LON"),
                                                        QStringLiteral("4:Часовой архив  | выкл | Протокол  | LON2")};
        // The name and serial number come from slot 2, which is not among the present transducers.
        QTest::newRow("Ta on a transducer")
            << 3 << QStringList{QStringLiteral("5:Архив событий  | вкл | Tа  | 00012345t1 1 Pt100 (НСХ=1,385)")};
        QTest::newRow("speed off the list") << 4 << QStringList{QStringLiteral("3:Обмен УПД  |  | Периферия  | АТЧВ")};
        QTest::newRow("archives on, mass flow")
            << 5 << QStringList{QStringLiteral("4:Часовой архив  | вкл | Расход  | Массовый")};
    }
    void headerAndCommonLines()
    {
        QFETCH(int, variant);
        QFETCH(QStringList, changed);
        switch (variant) {
        // A version of blanks drops the whole " в." part of the number line, not just the digits.
        case 1: FirmwareVersion = QStringLiteral(" "); break;
        // PeripheryMode stays 1 but now has another meaning: with Periphery 0 it selects the flow
        // kind ("Объёмный"), with 1 the protocol, printed as LON2.
        case 2: Periphery = 1; break;
        case 3:
            TaByte = 0x02;
            // A slot number, unlike the sources of a heat system: list position 2 would be slot 6
            // and print 66666666.
            TaSlot = 2;
            TaChannel = 0;
            LufSlots[2].SerialText = QStringLiteral("00012345");
            LufSlots[2].ChannelTypes[0] = 1;
            break;
        // An unknown speed prints an empty text; the row still has its four items, so the columns
        // after it do not move.
        case 4: UpdSpeed = 3; break;
        case 5: HourlyOff = 0; PeripheryMode = 0; break;
        default: break;
        }
        Rave::TRaveReport report(QStringLiteral("Map"), QStringLiteral("Map"));
        // The result is the number of pages filled.
        QCOMPARE(FillMapReport(report), 1);
        QStringList expected = kHeader;
        // The number before the first colon is the row's index in kHeader. Everything after it is
        // the new text, further colons included: "1:Номер вычислителя QX-7М: 00012345" replaces
        // row 1 and keeps its inner colon.
        for (const QString &c : changed)
            expected[c.section(QLatin1Char(':'), 0, 0).toInt()] = c.section(QLatin1Char(':'), 1);
        QCOMPARE(joinedRows(printedRows(report)), expected);

        const QList<PrintedRow> rows = printedRows(report);
        // Parameter rows are 0.16 apart; the rows after a heading, and the heading after the
        // parameters, stand 0.20 below the one before. The comparison above has already ensured
        // that there are eight rows to index.
        const double tops[] = {0.5, 0.78, 0.98, 1.18, 1.34, 1.50, 1.66, 1.86};
        for (int i = 0; i < 8; ++i)
            QVERIFY2(qAbs(rows[i].top - tops[i]) < 1e-4, qPrintable(rows[i].joined()));
        QVERIFY(near(rows[0].lefts, {1.3}));
        QVERIFY(near(rows[1].lefts, {0.7}));
        QVERIFY(near(rows[2].lefts, {2.4}));
        QVERIFY(near(rows[3].lefts, {0.7, 1.8, 3.0, 4.1}));
        QVERIFY(near(rows[7].lefts, {2.16}));
        const auto texts = report.FirstPage()->componentsOf<Rave::TRaveText>();
        const auto &title = texts.front();
        QCOMPARE(title->FontSize, 13.0);
        QVERIFY(title->Bold);
    }

    // Formula 1-8: v instead of G, the two-sided limits, Alpha or xeff, the h line,
    // and the immersion-off coefficients only when the sensors are full-bore.
    void threeProbeLines_data()
    {
        QTest::addColumn<int>("immersionOff");
        QTest::addColumn<int>("calcA");
        QTest::addColumn<QStringList>("flow");
        // The two settings act on different items. calcA 1 gives "конст." with Alpha, 0 gives
        // "расч." with xeff; immersionOff 1 adds MxA, Inc and TBeg at the ends of their lines.
        QTest::newRow("full-bore, alpha constant")
            << 1 << 1
            << QStringList{QStringLiteral("v1: 11111111элм | Gдн: 2 | Gдв: 40 | Альфа: конст. | Alpha: 0.5000 | G0: 0.7500"),
                           QStringLiteral("v2: откл. | Gmin: 0.25 | Gmax: 20.50 | d: 0.38 | D: 50.00 | MxA: 1.500000"),
                           QStringLiteral("v3: откл. | Y1: 0.50 | Y2: 0.60 | Y3: 0.70 | Inc: 2.500000"),
                           QStringLiteral("h1: 52.40 | h2: 51.40 | h3: 50.40 | TBeg: 3.500000")};
        QTest::newRow("immersion, alpha computed")
            << 0 << 0
            << QStringList{QStringLiteral("v1: 11111111элм | Gдн: 2 | Gдв: 40 | Альфа: расч. | xeff: 0.5 | G0: 0.7500"),
                           QStringLiteral("v2: откл. | Gmin: 0.25 | Gmax: 20.50 | d: 0.38 | D: 50.00"),
                           QStringLiteral("v3: откл. | Y1: 0.50 | Y2: 0.60 | Y3: 0.70"),
                           QStringLiteral("h1: 52.40 | h2: 51.40 | h3: 50.40")};
    }
    void threeProbeLines()
    {
        QFETCH(int, immersionOff);
        QFETCH(int, calcA);
        QFETCH(QStringList, flow);
        threeProbeSystem(0, immersionOff, calcA);
        Rave::TRaveReport report(QStringLiteral("Map"), QStringLiteral("Map"));
        QCOMPARE(FillMapReport(report), 1);
        const QList<PrintedRow> rows = printedRows(report);
        QStringList expected = kHeader;
        expected << QStringLiteral("Тепловая система 1 Форм. (1-8) Трехзондовый счетчик-расходомер") << kSeparator << flow
                 << QStringLiteral("tх прогр.: вкл. | tх: -10гр.C")
                 << QStringLiteral("t1: 11111111t1 0 100П  (НСХ=1,391) | t1min: -5гр.C | t1max: 140гр.C | t1дн: -40гр.C | t1дв: 130гр.C")
                 << QStringLiteral("Pх прогр.: выкл. | Pх: 3атм | P: прогр.")
                 << QStringLiteral("P1: 44444444p2 2 1.0МПа(10.197атм) | P1min: -56атм | P1max: -16атм | P1дн: 7атм | P1дв: 20атм");
        QCOMPARE(joinedRows(rows), expected);

        // Only this variant has MxA, Inc and TBeg; all three stand at 6.9, one under another, even
        // where the column at 5.75 is empty.
        if (immersionOff == 1) {
            QVERIFY(near(rows[10].lefts, {0.7, 2.3, 3.45, 4.6, 5.75, 6.9}));
            QVERIFY(near(rows[12].lefts, {0.7, 2.3, 3.45, 4.6, 6.9}));     // Inc 2.3 further
            QVERIFY(near(rows[13].lefts, {2.3, 3.45, 4.6, 6.9}));          // h line, TBeg
        }
        QVERIFY(near(rows[14].lefts, {0.7, 1.85}));
        QVERIFY(near(rows[15].lefts, {0.7, 3.2, 4.25, 5.3, 6.35}));
        QVERIFY(near(rows[16].lefts, {0.7, 1.85, 3.0}));
        QVERIFY(near(rows[17].lefts, {0.7, 3.2, 4.15, 5.1, 6.05}));
        // The separator follows its title by 0.10 and the lines by 0.16; the tх and Pх lines,
        // which open a new group, come after 0.21.
        const double tops[] = {2.10, 2.20, 2.36, 2.52, 2.68, 2.84, 3.05, 3.21, 3.42, 3.58};
        for (int i = 0; i < 10; ++i)
            QVERIFY2(qAbs(rows[8 + i].top - tops[i]) < 1e-4, qPrintable(rows[8 + i].joined()));
        for (const auto &t : report.FirstPage()->componentsOf<Rave::TRaveText>()) {
            // 2.0 lies between the last common row at 1.86 and the first title at 2.10, so this
            // picks the texts of the heat system.
            if (t->Top > 2.0)
                QCOMPARE(t->FontSize, 10.0);
        }
    }

    // Ranges come from the slot the source names, whatever slots are free; a
    // circuit with bit 15 prints alone; a formula without a parameter set prints
    // only what does not need one; t3 shows with its indication when the formula has it.
    void slotsKindsAndFormulasWithoutSet()
    {
        T3IndicationOff = 0;
        // ConfQ[0] gets no formula in this test, and the map starts with system 2: an unused
        // system leaves no title behind.
        TConfQ &q = ConfQ[1];
        q.FormulaNo = 28;     // 3-6
        q.GKind = {0, 2, 0};
        // G1 uses list position 1, which is slot 4, so 0.4 to 40 is expected. Read as a slot
        // number it would give slot 1 with 0.1 to 10. For G2, of kind 2, the line is just "контур
        // 3".
        q.GSource = {1, 2, 0};
        // The shift binds tighter than the or, so the value is 0x8100.
        q.GWord = 0x8000 | 1 << 8;
        q.GLower[0] = 1;
        q.GUpper[0] = 10;
        q.HeatMode = 2;
        q.TxValue = 5;
        // Only dtmin and dtдн follow the fields. dtmax is 150 in systems 3 and 4 too, where no
        // limit is set, so it does not come from TMax.
        q.DtMin = 3;
        q.DtLow = 1;
        // Source and channel differ from line to line, so a mix-up of the two shows: t2 is the
        // second channel of 44444444, t3 the third of 66666666. t4 prints its sensor without
        // limits.
        q.TSource = {0, 1, 2, 0};
        q.TChannel = {0, 1, 2, 0};
        q.TType = {1, 0, 1, 0};
        q.TMin = {1, 2, 3};
        q.TMax = {150, 151, 152};
        q.THigh = {149, 148, 147};
        q.PxProg = 1;
        q.PxValue = 16;
        q.PSource = {0, 1, 2};
        q.PChannel = {0, 1, 0};
        // Type 3 prints as a free configuration, without a pressure range of its own; the limits
        // follow as for the other types.
        q.PType = {0, 1, 3};
        q.PMin = {0, 1, 2};
        q.PMax = {16, 17, 18};
        q.PLow = {9, 9, 9};
        q.PHigh = {16, 16, 16};
        ConfQ[2].FormulaNo = 14;  // 1-14: no parameter set
        ConfQ[3].FormulaNo = 5;   // 1-5: t3 for indication
        ConfQ[3].GSource[0] = 2;

        Rave::TRaveReport report(QStringLiteral("Map"), QStringLiteral("Map"));
        QCOMPARE(FillMapReport(report), 1);
        QStringList expected = kHeader;
        expected[6] = QStringLiteral("Плотность  | 0.998200 | Индикация T3  | вкл");
        expected << QStringLiteral("Тепловая система 2 Форм. (3-6) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)") << kSeparator
                 << QStringLiteral("G1: 44444444элм | G1min: 0.4000 | G1max: 40.0000 | G1дн: 1 | G1дв: 10 | Режим: ЛЕТО1")
                 << QStringLiteral("G2: контур 3")
                 << QStringLiteral("tх прогр.: выкл. | tх: 5гр.C")
                 << QStringLiteral("dtmin: 3гр.C | dtmax: 150гр.C | dtдн: 1гр.C")
                 << QStringLiteral("t1: 11111111t1 1 Pt100 (НСХ=1,385) | t1min: 1гр.C | t1max: 150гр.C | t1дн: 0гр.C | t1дв: 149гр.C")
                 << QStringLiteral("t2: 44444444t2 0 100П  (НСХ=1,391) | t2min: 2гр.C | t2max: 151гр.C | t2дн: 0гр.C | t2дв: 148гр.C")
                 << QStringLiteral("t3: 66666666t3 1 Pt100 (НСХ=1,385) | t3min: 3гр.C | t3max: 152гр.C | t3дн: 0гр.C | t3дв: 147гр.C")
                 << QStringLiteral("t4: 11111111t1 0 100П  (НСХ=1,391)")
                 << QStringLiteral("Pх прогр.: вкл. | Pх: 16атм | P: измер.")
                 << QStringLiteral("P1: 11111111p1 0 1.6МПа(16.317атм) | P1min: 0атм | P1max: 16атм | P1дн: 9атм | P1дв: 16атм")
                 << QStringLiteral("P2: 44444444p2 1 2.0МПа(20.339атм) | P2min: 1атм | P2max: 17атм | P2дн: 9атм | P2дв: 16атм")
                 << QStringLiteral("P3: 66666666p1 3 свободн. конф.    | P3min: 2атм | P3max: 18атм | P3дн: 9атм | P3дв: 16атм")
                 << QStringLiteral("Тепловая система 3 Форм. (1-14) Трехканальный счетчик-расходомер") << kSeparator
                 << QStringLiteral("tх прогр.: выкл. | tх: 0гр.C")
                 << QStringLiteral("dtmin: 0гр.C | dtmax: 150гр.C | dtдн: 0гр.C")
                 << QStringLiteral("Pх прогр.: выкл. | Pх: 0атм | P: измер.")
                 << QStringLiteral("Тепловая система 4 Форм. (1-5) Q=M1*(h1-h2)") << kSeparator
                 << QStringLiteral("G1: 66666666элм | G1min: 0.6000 | G1max: 60.0000 | G1дн: 0 | G1дв: 0")
                 << QStringLiteral("tх прогр.: выкл. | tх: 0гр.C")
                 << QStringLiteral("dtmin: 0гр.C | dtmax: 150гр.C | dtдн: 0гр.C")
                 << QStringLiteral("t1: 11111111t1 0 100П  (НСХ=1,391) | t1min: 0гр.C | t1max: 0гр.C | t1дн: 0гр.C | t1дв: 0гр.C")
                 << QStringLiteral("t2: 11111111t1 0 100П  (НСХ=1,391) | t2min: 0гр.C | t2max: 0гр.C | t2дн: 0гр.C | t2дв: 0гр.C")
                 << QStringLiteral("t3: 11111111t1 0 100П  (НСХ=1,391) | t3min: 0гр.C | t3max: 0гр.C | t3дн: 0гр.C | t3дв: 0гр.C")
                 << QStringLiteral("Pх прогр.: выкл. | Pх: 0атм | P: измер.")
                 << QStringLiteral("P1: 11111111p1 0 1.6МПа(16.317атм) | P1min: 0атм | P1max: 0атм | P1дн: 0атм | P1дв: 0атм")
                 << QStringLiteral("P2: 11111111p1 0 1.6МПа(16.317атм) | P2min: 0атм | P2max: 0атм | P2дн: 0атм | P2дв: 0атм");
        const QList<PrintedRow> rows = printedRows(report);
        QCOMPARE(joinedRows(rows), expected);
        QVERIFY(qAbs(rows[10].lefts.last() - 6.9) < 1e-6);    // Режим after the range items

        // T3 indication off: the 1-5 system has no t3 line.
        T3IndicationOff = 1;
        // MapLines builds the lines from the globals again, so the new setting takes effect
        // without a report. The search includes the serial number because system 2 has a t3 line
        // of its own, on 66666666, which must not count here.
        const QList<TMapLine> lines = MapLines();
        QVERIFY(std::none_of(lines.begin(), lines.end(), [](const TMapLine &l) {
            return !l.Items.isEmpty() && l.Items[0].Text.startsWith(QStringLiteral("t3: 11111111"));
        }));
    }

    // Four heat systems with every line do not fit one page: the map goes on to a
    // second page, chained to the first, and nothing is lost or below the margin.
    void fullSystemsContinueOnSecondPage()
    {
        for (int j = 0; j < 4; ++j)
            fullSystem(j);
        Rave::TRvProject project;
        Rave::TRaveReport *report = project.NewReport();
        QCOMPARE(FillMapReport(*report), 2);
        const QList<Rave::TRavePage *> order = report->PrintOrder();
        QCOMPARE(order.size(), 2);
        // Printing follows this link from page to page; a second page that is not linked would not
        // be in the print order.
        QCOMPARE(report->FirstPage()->GotoPage, order[1]);

        // MapLines also returns lines meant for the document only; those have Printed unset and
        // are left out. Equal counts show that no text got lost or was placed twice at the page
        // break.
        int items = 0;
        for (const TMapLine &l : MapLines())
            items += l.Printed ? int(l.Items.size()) : 0;
        int placed = 0;
        for (Rave::TRavePage *p : order) {
            for (const auto &t : p->componentsOf<Rave::TRaveText>()) {
                ++placed;
                QVERIFY2(t->Top + t->extent().height() <= p->PageHeight - MapBottomMargin, qPrintable(t->Text));
            }
        }
        QCOMPARE(placed, items);
        const QList<PrintedRow> rows = printedRows(*report);
        const auto second = std::find_if(rows.begin(), rows.end(), [](const PrintedRow &r) { return r.page == 1; });
        QVERIFY(second != rows.end());
        QCOMPARE(second->top, MapTop);
        // Together with the next check this fixes where the page breaks: the title of system 4 is
        // still on the first page, so the break falls inside that system, between its t2 and t3.
        QVERIFY(second->texts.first().startsWith(QStringLiteral("t3: ")));
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const PrintedRow &r) {
            return r.page == 0 && r.texts.first().startsWith(QStringLiteral("Тепловая система 4"));
        }));
        QVERIFY(rows.last().texts.first().startsWith(QStringLiteral("P3: ")));

        // The PDF: two pages with every printed text.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("map.pdf"));
        QVERIFY(report->WritePdf(pdf));
        // The word boundary keeps a count such as 20 from matching.
        QVERIFY(toolOutput(QStringLiteral("pdfinfo"), {pdf}).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b"))));
        // The final "-" sends the text to standard output, and UTF-8 keeps the Cyrillic letters
        // comparable.
        const QString text = squeezed(toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                                                                          QStringLiteral("-")}));
        for (const PrintedRow &r : rows) {
            for (const QString &t : r.texts) {
                if (t != kSeparator)
                    QVERIFY2(text.contains(squeezed(t)), qPrintable(t));
            }
        }
        // The heading "Параметры тепловых систем" does not match this text, so the count covers
        // the four titles alone.
        QCOMPARE(text.count(QStringLiteral("Тепловая система ")), 4);
    }

    // A heat system whose title would be the last line of a page starts on the next.
    void titleStaysWithItsLines()
    {
        for (int j = 0; j < 4; ++j)
            fullSystem(j);
        // Formula 1-7 (one flow, t1, P1) on system 2 and 1-1 elsewhere moves the
        // titles against the bottom; wherever a title lands, its separator and first
        // line are on the same page.
        for (int formula : {1, 7, 14, 30}) {
            // Systems 2 and 3 take the formula while 1 and 4 keep 1-1. Fewer lines in the middle
            // move the later titles up or down the page.
            ConfQ[1].FormulaNo = formula;
            ConfQ[2].FormulaNo = formula;
            // A new report for each formula, so that no pages of the round before are left in it.
            Rave::TRaveReport report(QStringLiteral("Map"), QStringLiteral("Map"));
            FillMapReport(report);
            const QList<PrintedRow> rows = printedRows(report);
            for (int i = 0; i < rows.size(); ++i) {
                if (!rows[i].texts.first().startsWith(QStringLiteral("Тепловая система")))
                    continue;
                // Even formula 1-14, which has no flow lines, has the tх line after its separator,
                // so two rows must follow any title.
                QVERIFY(i + 2 < rows.size());
                QCOMPARE(rows[i + 1].page, rows[i].page);
                QCOMPARE(rows[i + 2].page, rows[i].page);
            }
        }
    }

    // The document: the same lines typed with tabs, the title bold 14 pt centred
    // with 15 and 5 points around it, the other paragraphs 0 and 3.
    void documentHoldsTheLines()
    {
        // Full-bore sensors and a constant alpha bring in the most items, MxA, Inc and TBeg
        // included.
        threeProbeSystem(0, 1, 1);
        QTemporaryDir dir;
        const QString odt = dir.filePath(QStringLiteral("map.odt"));
        QVERIFY(WriteMapDocument(odt));
        // An OpenDocument file is a zip archive whose mimetype entry tells what kind of document
        // it is; "unzip -p" writes that entry to standard output.
        QCOMPARE(toolOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), odt, QStringLiteral("mimetype")}),
                 QStringLiteral("application/vnd.oasis.opendocument.text"));
        const QByteArray content = toolOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), odt, QStringLiteral("content.xml")}).toUtf8();
        const QList<Paragraph> ps = paragraphs(content);

        // Differs from the printed page in more than the tabs: there is no separator row, "гр.C"
        // follows the sensor in the t1 line, two headings end in a colon or a blank, and empty
        // paragraphs close the temperatures and the pressures. Two tabs in a row skip a column or
        // carry a short text to the next one.
        const QStringList expected = {
            QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М"),
            QStringLiteral("Номер вычислителя QX-7М: 00012345 в.M01.02"),
            QStringLiteral("\t\tОбщие параметры: "),
            QStringLiteral("Обмен УПД \t19200\t\tПериферия \tАТЧВ"),
            QStringLiteral("Часовой архив \tвыкл\t\tРасход \t\tОбъёмный"),
            QStringLiteral("Архив событий \tвкл\t\tTа \t\tВстроен в ВУ"),
            QStringLiteral("Плотность \t0.998200\tИндикация T3 \tвыкл"),
            QStringLiteral("\t\tПараметры тепловых систем "),
            QStringLiteral("Тепловая система 1 Форм. (1-8) Трехзондовый счетчик-расходомер"),
            QStringLiteral("v1: 11111111элм\tGдн: 2\tGдв: 40\tАльфа: конст.\tAlpha: 0.5000\t   G0: 0.7500"),
            QStringLiteral("v2: откл.\t\tGmin: 0.25\tGmax: 20.50\td: 0.38\t   D: 50.00\tMxA: 1.500000"),
            QStringLiteral("v3: откл.\t\tY1: 0.50\tY2: 0.60\tY3: 0.70\t\tInc: 2.500000"),
            QStringLiteral("\t\t\th1: 52.40\th2: 51.40\th3: 50.40\t\tTBeg: 3.500000"),
            QStringLiteral("tх прогр.: вкл.\ttх: -10гр.C"),
            QStringLiteral("t1: 11111111t1 0 100П  (НСХ=1,391)гр.C\tt1min: -5гр.C\tt1max: 140гр.C\tt1дн: -40гр.C\tt1дв: 130гр.C"),
            QString(),
            QStringLiteral("Pх прогр.: выкл.\tPх: 3атм\tP: прогр."),
            QStringLiteral("P1: 44444444p2 2 1.0МПа(10.197атм)\tP1min: -56атм\tP1max: -16атм\tP1дн: 7атм\tP1дв: 20атм"),
            QString(),
            QString(),
        };
        QStringList texts;
        for (const Paragraph &p : ps)
            texts.append(p.text);
        // Comes before the style checks, because they pick paragraphs by index and need all 20 in
        // place.
        QCOMPARE(texts, expected);

        const Paragraph &title = ps[0];
        QCOMPARE(title.block.value(QStringLiteral("fo:text-align")), QStringLiteral("center"));
        QCOMPARE(title.block.value(QStringLiteral("fo:margin-top")), QStringLiteral("15pt"));
        QCOMPARE(title.block.value(QStringLiteral("fo:margin-bottom")), QStringLiteral("5pt"));
        QCOMPARE(title.chars.value(QStringLiteral("fo:font-weight")), QStringLiteral("bold"));
        QCOMPARE(title.chars.value(QStringLiteral("fo:font-size")), QStringLiteral("14pt"));
        // One sample of each kind: the number line (1), the two headings (2 and 7), a parameter
        // row (3), a system title (8) and a flow line (9).
        const struct
        {
            int index;
            const char *size;
            bool bold;
            const char *underline;
        } fonts[] = {{1, "11pt", false, "none"}, {2, "13pt", true, "none"},  {3, "10pt", false, "none"},
                     {7, "13pt", true, "none"},  {8, "10pt", true, "solid"}, {9, "10pt", false, "none"}};
        for (const auto &f : fonts) {
            const Paragraph &p = ps[f.index];
            QCOMPARE(p.block.value(QStringLiteral("fo:text-align")), QStringLiteral("start"));
            QCOMPARE(p.block.value(QStringLiteral("fo:margin-top")), QStringLiteral("0pt"));
            QCOMPARE(p.block.value(QStringLiteral("fo:margin-bottom")), QStringLiteral("3pt"));
            QCOMPARE(p.chars.value(QStringLiteral("fo:font-size")), QLatin1String(f.size));
            // Compared as yes or no, so a missing weight counts as not bold. The underline must be
            // written out, even when it is "none".
            QCOMPARE(p.chars.value(QStringLiteral("fo:font-weight")) == QLatin1String("bold"), f.bold);
            QCOMPARE(p.chars.value(QStringLiteral("style:text-underline-style")), QLatin1String(f.underline));
        }

        // Written in one step: a folder that cannot take it keeps nothing half-written.
        QVERIFY(!WriteMapDocument(dir.filePath(QStringLiteral("missing/map.odt"))));
    }
};

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestConfigMap)
#include "test_config_map.moc"
