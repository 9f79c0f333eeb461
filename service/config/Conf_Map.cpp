/*
 * Lays the configuration out as one list of lines and renders that list twice, as pages of a print
 * report and as a text document. MapLines collects the title, the common settings and a block for
 * each heat system with a formula. An item carries a printed text with its x position in inches
 * and a typed text that brings its own tabs. FillMapReport takes the lines marked Printed and
 * breaks the pages itself; BuildMapDocument takes those marked Typed and ignores the positions.
 * The model is read and not changed, so its sources must have been derived before.
 */
#include "service/config/Conf_Map.h"

#include "common/FileWrite.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Model.h"
#include "service/config/Conf_Report.h"
#include "service/config/Rave.h"

#include <QBuffer>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>

#include <algorithm>

namespace Conf {

namespace {

const QStringList kHeatModes = {QStringLiteral("АВТО"), QStringLiteral("Основной"), QStringLiteral("ЛЕТО1"),
                                QStringLiteral("ЛЕТО2"), QStringLiteral("ЛЕТО3")};
const QStringList kProgOnOff = {QStringLiteral("выкл."), QStringLiteral("вкл.")};
const QStringList kPressureProg = {QStringLiteral("измер."), QStringLiteral("прогр.")};
// Index 0 is "on" here because the values shown with it count the off state: HourlyOff, EventsOff
// and T3IndicationOff. kProgOnOff has the opposite order for flags that count the on state.
const QStringList kOnOff = {QStringLiteral("вкл"), QStringLiteral("выкл")};

QString fmt(const QString &format, const QVariantList &args)
{
    return common::Format(format, args);
}

// A caption of a value that may lie outside its list: empty then.
QString pick(const QStringList &list, int index)
{
    return index >= 0 && index < list.size() ? list.at(index) : QString();
}

// The serial of the present transducer at list position pos; empty for none.
QString lufAt(int pos)
{
    // Item 0 of the list is "-", so position 0 is item 1. The test also covers the list that is
    // still empty at start.
    return pos >= 0 && pos + 1 < LufList.size() ? LufList.at(pos + 1) : QString();
}

// A line being built: its first item at 0.7, range items from 2.3 on.
class Row
{
public:
    explicit Row(TMapLine::Kind kind) { m_line.LineKind = kind; }

    // Items are typed in the order they are added, whatever their x, so they must be added from
    // left to right. Returning the row allows chained calls.
    Row &at(double x, const QString &text, const QString &typed)
    {
        m_line.Items.append({text, x, typed});
        return *this;
    }
    Row &first(const QString &text, const QString &typed)
    {
        return at(0.7, text, typed);
    }
    Row &first(const QString &text)
    {
        return first(text, text);
    }
    // The next range item, step inches right of the one before (the first at 2.3).
    Row &next(const QString &text, const QString &typed, double step = 1.15)
    {
        // A negative m_x means that no range item exists yet, and step is ignored for the first
        // one. With the normal step the items stand at 2.3, 3.45, 4.6, 5.75 and 6.9.
        m_x = m_x < 0 ? 2.3 : m_x + step;
        return at(m_x, text, typed);
    }
    Row &next(const QString &text)
    {
        return next(text, QStringLiteral("\t") + text);
    }
    bool hasRanges() const { return m_x >= 0; }
    double lastX() const { return m_x; }

    TMapLine line(double before = 0) const
    {
        TMapLine l = m_line;
        l.Before = before;
        return l;
    }

private:
    TMapLine m_line;
    double m_x = -1;
};

// A blank paragraph for the document; print gets its distances from Before, After and the gap
// lines instead.
TMapLine typedEmpty()
{
    TMapLine l;
    l.LineKind = TMapLine::Empty;
    l.Printed = false;
    return l;
}

// The counterpart for print: without items it just moves the next line down.
TMapLine printedGap(double inches)
{
    TMapLine l;
    l.LineKind = TMapLine::Gap;
    l.Typed = false;
    l.After = inches;
    return l;
}

TMapLine heading(TMapLine::Kind kind, const QString &text, double x, int size, int typedSize, const QString &typed,
                 double after, bool bold)
{
    TMapLine l;
    l.LineKind = kind;
    l.Items.append({text, x, typed});
    l.Size = size;
    l.TypedSize = typedSize;
    l.Bold = bold;
    // Measured from the top of this line to the top of the next, because FillMapReport does not
    // add the text height. A value below the text height would make lines overlap.
    l.After = after;
    return l;
}

// One common line: a label and its value, twice.
TMapLine commonLine(const QString &label1, const QString &typed1, const QString &value1, const QString &label2,
                    const QString &typed2, const QString &value2, double after)
{
    Row r(TMapLine::Common);
    r.at(0.7, label1, typed1).at(1.8, value1, value1).at(3.0, label2, typed2).at(4.1, value2, value2);
    TMapLine l = r.line();
    l.After = after;
    return l;
}

void addCommon(QList<TMapLine> &out)
{
    const QString speed = pick(SpeedNames, UpdSpeed);
    // A value other than 0 and 1 gives an empty caption, as pick() does for the lists.
    const QString periphery = Periphery == 0 ? QStringLiteral("АТЧВ") : Periphery == 1 ? QStringLiteral("LON") : QString();
    out.append(commonLine(QStringLiteral("Обмен УПД "), QStringLiteral("Обмен УПД \t"), speed,
                          QStringLiteral("Периферия "), QStringLiteral("\t\tПериферия \t"), periphery, 0.16));

    const QString hourly = pick(kOnOff, HourlyOff);
    // The same PeripheryMode is a flow mode for Periphery 0 and a LON protocol otherwise, so
    // caption and list have to change together.
    if (Periphery == 0)
        out.append(commonLine(QStringLiteral("Часовой архив "), QStringLiteral("Часовой архив \t"), hourly,
                              QStringLiteral("Расход "), QStringLiteral("\t\tРасход \t\t"),
                              pick(FlowModeNames, PeripheryMode), 0.16));
    else
        out.append(commonLine(QStringLiteral("Часовой архив "), QStringLiteral("Часовой архив \t"), hourly,
                              QStringLiteral("Протокол "), QStringLiteral("\t\tПротокол \t"),
                              pick(LonProtocolNames, PeripheryMode), 0.16));

    QString ta = QStringLiteral("Встроен в ВУ");
    if (TaByte != 0xFF) {
        // The bounds keep both array accesses valid when the model holds a slot or channel outside
        // the tables.
        const int slot = qBound(0, TaSlot, 7);
        const int channel = qBound(0, TaChannel, 4);
        ta = fmt(QStringLiteral("%st%d %s"), {LufSlots[slot].SerialText, TaChannel + 1,
                                              pick(TSensorNames, LufSlots[slot].ChannelTypes[channel])});
    }
    out.append(commonLine(QStringLiteral("Архив событий "), QStringLiteral("Архив событий \t"), pick(kOnOff, EventsOff),
                          QStringLiteral("Tа "), QStringLiteral("\t\tTа \t\t"), ta, 0.16));

    out.append(commonLine(QStringLiteral("Плотность "), QStringLiteral("Плотность \t"),
                          fmt(QStringLiteral("%0.6f"), {double(Ro)}), QStringLiteral("Индикация T3 "),
                          QStringLiteral("\tИндикация T3 \t"), pick(kOnOff, T3IndicationOff), 0.2));
}

bool isCode(const QString &code, std::initializer_list<const char *> codes)
{
    // The comparison is exact. Codes with a one-digit number end in a blank, and a code listed
    // without it would not match.
    return std::any_of(codes.begin(), codes.end(), [&code](const char *c) { return code == QLatin1String(c); });
}

// The flow line of channel k (0..2) of a heat system.
void addFlow(QList<TMapLine> &out, const TConfQ &q, const QString &code, int k)
{
    // These formulas use GUpper, GLower, YCoef, HCoef and MxA for values of their own, so what a
    // field means depends on the code and the channel together. The caption chosen below has to
    // fit both.
    const bool is1_8 = code == QLatin1String("1-8 ");
    const bool is1_16 = code == QLatin1String("1-16");
    const bool pulse = isCode(code, {"4-2 ", "4-3 ", "4-6 "});
    const QString n = QString::number(k + 1);
    const QString prefix = is1_8 ? QStringLiteral("v") : QStringLiteral("G");
    const int kind = q.GKind[k];

    Row r(TMapLine::Flow);
    if (kind == 0) {
        r.first(fmt(prefix + n + QStringLiteral(": %sэлм"), {lufAt(q.GSource[k])}));
    } else if (kind == 1 && is1_8) {
        // Kind 1 depends on the formula: under 1-8 the channel is switched off, under the pulse
        // codes the source is the number of a pulse input, counted from 0 and printed from 1.
        const QString off = QStringLiteral("v") + n + QStringLiteral(": откл.");
        r.first(off, off + QStringLiteral("\t"));
    } else if (kind == 1 && pulse) {
        r.first(fmt(QStringLiteral("G") + n + QStringLiteral(": импульсный вход %d"), {q.GSource[k] + 1}));
    } else if (kind == 1) {
        r.first(fmt(QStringLiteral("G") + n + QStringLiteral(": %sимп"), {lufAt(q.GSource[k])}));
    } else {
        r.first(fmt(QStringLiteral("G") + n + QStringLiteral(": контур %d"), {q.GSource[k] + 1}));
    }

    // PackConfImage sets bit 15 when a channel has a kind above 1. Both parts are needed: the bit
    // belongs to the whole word, and a transducer channel beside a circuit still has its ranges.
    const bool ranges = !((q.GWord & 0x8000) && kind >= 2);
    if (ranges) {
        // For the first two channels of the pulse codes GLower holds the value printed as Ки and
        // not a lower limit. The third channel goes on to the general case at the end.
        if (pulse && k < 2) {
            r.next(fmt(QStringLiteral("G") + n + QStringLiteral("mx: %0.2f"), {double(q.GUpper[k])}));
            r.next(fmt(QStringLiteral("Ки") + n + QStringLiteral(": %0.2f"), {double(q.GLower[k])}));
        } else if ((is1_8 || is1_16) && k == 0) {
            r.next(fmt(QStringLiteral("Gдн: %0.0f"), {double(q.GLower[0])}));
            r.next(fmt(QStringLiteral("Gдв: %0.0f"), {double(q.GUpper[0])}));
            // GUpper[2] is read in two ways: as a constant alpha when CalcA is 1, as xeff
            // otherwise. A new configuration has CalcA 0 and 2 in this field and so prints "xeff:
            // 2.0".
            if (q.CalcA == 1) {
                r.next(QStringLiteral("Альфа: конст."), QStringLiteral("\tАльфа: конст.\t"));
                const QString alpha = fmt(QStringLiteral("Alpha: %0.4f"), {double(q.GUpper[2])});
                r.next(alpha, alpha);
            } else {
                r.next(QStringLiteral("Альфа: расч."), QStringLiteral("\tАльфа: расч.\t"));
                const QString xeff = fmt(QStringLiteral("xeff: %0.1f"), {double(q.GUpper[2])});
                r.next(xeff, xeff);
            }
            if (is1_8) {
                const QString g0 = fmt(QStringLiteral("G0: %0.4f"), {double(q.G0)});
                r.next(g0, QStringLiteral("\t   ") + g0);
            }
        } else if ((is1_8 || is1_16) && k == 1) {
            r.next(fmt(QStringLiteral("Gmin: %0.2f"), {double(q.GLower[1])}));
            r.next(fmt(QStringLiteral("Gmax: %0.2f"), {double(q.GUpper[1])}));
            // The third element of GLower is printed in the row of the second channel; a new
            // configuration shows 37.00 here.
            r.next(fmt(QStringLiteral("d: %0.2f"), {double(q.GLower[2])}));
            if (is1_8) {
                const QString d = fmt(QStringLiteral("D: %0.2f"), {double(q.D)});
                r.next(d, QStringLiteral("\t   ") + d);
                if (ImmersionOff == 1)
                    r.next(fmt(QStringLiteral("MxA: %0.6f"), {double(q.MxA[0])}));
            } else {
                // Under 1-16 the three MxA values are printed whatever ImmersionOff says, one at
                // the end of each row, at 5.75 inches.
                r.next(fmt(QStringLiteral("MxA1: %0.6f"), {double(q.MxA[0])}));
            }
        } else if ((is1_8 || is1_16) && k == 2) {
            const QString y = is1_8 ? QStringLiteral("Y") : QStringLiteral("D");
            for (int c = 0; c < 3; ++c)
                r.next(fmt(y + QString::number(c + 1) + QStringLiteral(": %0.2f"), {double(q.YCoef[c])}));
            if (is1_8 && ImmersionOff == 1) {
                const QString inc = fmt(QStringLiteral("Inc: %0.6f"), {double(q.MxA[1])});
                // The three coefficients end at 4.6 inches. The double step puts this item at 6.9,
                // below the MxA of the row before, and TBeg in the h row lands there too.
                r.next(inc, QStringLiteral("\t\t") + inc, 2.3);
            } else if (is1_16) {
                r.next(fmt(QStringLiteral("MxA2: %0.6f"), {double(q.MxA[1])}));
            }
        } else {
            // The range of the transducer in the slot the source names, none without one.
            const int slot = FindLufSlot(q.GSource[k]);
            if (slot < 8) {
                r.next(fmt(QStringLiteral("G") + n + QStringLiteral("min: %0.4f"), {double(LufSlots[slot].GMin)}));
                r.next(fmt(QStringLiteral("G") + n + QStringLiteral("max: %0.4f"), {double(LufSlots[slot].GMax)}));
            }
            r.next(fmt(QStringLiteral("G") + n + QStringLiteral("дн: %0.0f"), {double(q.GLower[k])}));
            r.next(fmt(QStringLiteral("G") + n + QStringLiteral("дв: %0.0f"), {double(q.GUpper[k])}));
        }
    }
    if (k == 0 && isCode(code, {"3-2 ", "3-5 ", "3-6 ", "4-1 "})) {
        const QString mode = fmt(QStringLiteral("Режим: %s"), {pick(kHeatModes, q.HeatMode)});
        // The mode follows the last range item: after four of them, ending at 5.75, it stands at
        // 6.9. A row without ranges has no position to count from and uses 3.45.
        r.at(r.hasRanges() ? r.lastX() + 1.15 : 3.45, mode, QStringLiteral("\t") + mode);
    }
    out.append(r.line());

    // The third channel closes the flow block, with an h row for 1-8 and 1-16 and a blank
    // paragraph for other codes. addSystem skips channels that the parameter set lacks, so without
    // M3 neither is added.
    if (k != 2)
        return;
    if (!is1_8 && !is1_16) {
        out.append(typedEmpty());
        return;
    }
    Row h(TMapLine::H);
    const QString h1 = fmt(QStringLiteral("h1: %0.2f"), {double(q.HCoef[0])});
    h.next(h1, QStringLiteral("\t\t\t") + h1);
    h.next(fmt(QStringLiteral("h2: %0.2f"), {double(q.HCoef[1])}));
    h.next(fmt(QStringLiteral("h3: %0.2f"), {double(q.HCoef[2])}));
    if (is1_16) {
        h.next(fmt(QStringLiteral("MxA3: %0.6f"), {double(q.MxA[2])}));
    } else if (ImmersionOff == 1) {
        const QString beg = fmt(QStringLiteral("TBeg: %0.6f"), {double(q.MxA[2])});
        h.next(beg, QStringLiteral("\t\t") + beg, 2.3);
    }
    out.append(h.line());
}

void addSystem(QList<TMapLine> &out, int n, const TConfQ &q)
{
    // FormulaNo must be 1..35, which MapLines checks before the call. The formula types have no
    // row for "no formula", hence the - 1, while the catalogue is indexed by the number itself.
    const TFormType &type = FormTypes[size_t(q.FormulaNo - 1)];
    const QString code = type.CodeText;
    const int setIndex = FindFormType(code);
    // "1-14" and "1-15" have no parameter set: none of their channels is printed.
    const TParams *set = setIndex >= 0 && setIndex < int(ParamSets.size()) ? &ParamSets[size_t(setIndex)] : nullptr;

    const QString title = QStringLiteral("Тепловая система ") + QString::number(n) + QStringLiteral(" Форм. ")
                          + FormulaCatalog[size_t(q.FormulaNo)].Text;
    TMapLine t = heading(TMapLine::SystemTitle, title, 0.7, 10, 10, title, 0.1, true);
    t.Underline = true;
    out.append(t);
    TMapLine sep = heading(TMapLine::Separator, QString(125, QLatin1Char('-')), 0.7, 10, 10, QString(), 0.16, true);
    // The dashes are a rule for print; the document gets the underlined title alone.
    sep.Typed = false;
    out.append(sep);

    // Without a parameter set the flags are 0 and no flow row appears. The title and the common tх
    // and Pх rows are still added.
    const quint8 flows[3] = {quint8(set ? set->M1.Flag : 0), quint8(set ? set->M2.Flag : 0), quint8(set ? set->M3.Flag : 0)};
    for (int k = 0; k < 3; ++k) {
        if (flows[k] == 1)
            addFlow(out, q, code, k);
    }

    Row tx(TMapLine::Tx);
    tx.first(fmt(QStringLiteral("tх прогр.: %s"), {pick(kProgOnOff, q.TxProg)}));
    const QString txValue = fmt(QStringLiteral("tх: %dгр.C"), {int(q.TxValue)});
    tx.at(1.85, txValue, QStringLiteral("\t") + txValue);
    out.append(tx.line(0.05));

    if (type.Flags[ffDtLimits] == 1) {
        Row dt(TMapLine::Dt);
        const QString dtMin = fmt(QStringLiteral("dtmin: %dгр.C"), {int(q.DtMin)});
        // The upper limit is fixed text and not a value of the model.
        const QString dtMax = QStringLiteral("dtmax: 150гр.C");
        const QString dtLow = fmt(QStringLiteral("dtдн: %dгр.C"), {int(q.DtLow)});
        dt.at(3.2, dtMin, QStringLiteral("\t\t\t\t\t") + dtMin)
            .at(4.25, dtMax, QStringLiteral("\t") + dtMax)
            .at(5.3, dtLow, QStringLiteral("\t") + dtLow + QStringLiteral("  "));
        out.append(dt.line());
    }

    // t3 has two ways in: the parameter set provides it, or the formula type allows its indication
    // and the indication is switched on. In the second case the set need not contain it.
    const bool temps[4] = {set && set->t1 == 1, set && set->t2 == 1,
                           (set && set->t3 == 1) || (type.Flags[ffT3Indication] == 1 && T3IndicationOff == 0),
                           set && set->t4 == 1};
    for (int c = 0; c < 4; ++c) {
        if (!temps[c])
            continue;
        const QString n1 = QString::number(c + 1);
        Row r(TMapLine::Temperature);
        const QString first = fmt(QStringLiteral("t") + n1 + QStringLiteral(": %st%d %s"),
                                  {lufAt(q.TSource[c]), q.TChannel[c] + 1, pick(TSensorNames, q.TType[c])});
        r.first(first, first + QStringLiteral("гр.C"));
        // The limit arrays hold three channels, so t4 gets its sensor but no limits; index 3 would
        // lie outside them.
        if (c < 3) {
            const QString limits[4] = {QStringLiteral("min: %dгр.C"), QStringLiteral("max: %dгр.C"),
                                       QStringLiteral("дн: %dгр.C"), QStringLiteral("дв: %dгр.C")};
            const int values[4] = {q.TMin[c], q.TMax[c], q.TLow[c], q.THigh[c]};
            const double xs[4] = {3.2, 4.25, 5.3, 6.35};
            for (int i = 0; i < 4; ++i) {
                // The channel digit is joined to the format before the value is filled in: for t2,
                // "min: %dгр.C" and 5 give "t2min: 5гр.C".
                const QString text = fmt(QStringLiteral("t") + n1 + limits[i], {values[i]});
                r.at(xs[i], text, QStringLiteral("\t") + text);
            }
        }
        out.append(r.line());
    }
    out.append(typedEmpty());

    Row pc(TMapLine::PressureCommon);
    // This row comes without a condition, even when none of the three pressures is printed below
    // it.
    pc.first(fmt(QStringLiteral("Pх прогр.: %s"), {pick(kProgOnOff, q.PxProg)}));
    const QString px = fmt(QStringLiteral("Pх: %dатм"), {int(q.PxValue)});
    const QString p = fmt(QStringLiteral("P: %s"), {pick(kPressureProg, q.PProg)});
    pc.at(1.85, px, QStringLiteral("\t") + px).at(3.0, p, QStringLiteral("\t") + p);
    out.append(pc.line(0.05));

    const bool pressures[3] = {set && set->P1 == 1, set && set->P2 == 1, set && set->P3 == 1};
    for (int c = 0; c < 3; ++c) {
        if (!pressures[c])
            continue;
        const QString n1 = QString::number(c + 1);
        Row r(TMapLine::Pressure);
        r.first(fmt(QStringLiteral("P") + n1 + QStringLiteral(": %sp%d %s"),
                    {lufAt(q.PSource[c]), q.PChannel[c] + 1, pick(PRangeNames, q.PType[c])}));
        const QString limits[4] = {QStringLiteral("min: %dатм"), QStringLiteral("max: %dатм"),
                                   QStringLiteral("дн: %dатм"), QStringLiteral("дв: %dатм")};
        const int values[4] = {q.PMin[c], q.PMax[c], q.PLow[c], q.PHigh[c]};
        const double xs[4] = {3.2, 4.15, 5.1, 6.05};
        for (int i = 0; i < 4; ++i) {
            const QString text = fmt(QStringLiteral("P") + n1 + limits[i], {values[i]});
            r.at(xs[i], text, QStringLiteral("\t") + text);
        }
        out.append(r.line());
    }
    // Each output sees one of these two lines: the document a blank paragraph, print a gap of 0.1
    // inch.
    out.append(typedEmpty());
    out.append(printedGap(0.1));
}

// Height of a printed line's text, inches.
double textHeight(const TMapLine &l)
{
    // A point is 1/72 inch, and 15 percent is added for the line height: a 10-point line takes
    // about 0.16 inch.
    return l.Items.isEmpty() ? 0 : l.Size / 72.0 * 1.15;
}

// Lines kept on one page with the line after them.
bool keptWithNext(const TMapLine &l)
{
    // The title holds on to the separator and the separator to the first row after it, so a title
    // does not end a page on its own.
    return l.LineKind == TMapLine::SystemTitle || l.LineKind == TMapLine::Separator;
}

} // namespace

QString TMapLine::TypedText() const
{
    QString s;
    // The texts are joined without anything between them, since the typed texts bring their own
    // tabs.
    for (const TMapItem &i : Items)
        s += i.Typed;
    return s;
}

// Reads the model anew on each call, so every output shows the configuration as it is at that
// moment.
QList<TMapLine> MapLines()
{
    QList<TMapLine> out;
    const QString title = QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М");
    out.append(heading(TMapLine::Title, title, 1.3, 13, 14, title, 0.28, true));

    QString calc = QStringLiteral("Номер вычислителя QX-7М: ") + ConfName;
    // CreateConf sets the version to a single blank, which has to count as unknown; the trimming
    // does that.
    if (!FirmwareVersion.trimmed().isEmpty())
        calc += QStringLiteral(" в.") + FirmwareVersion;
    out.append(heading(TMapLine::Calculator, calc, 0.7, 11, 11, calc, 0.2, false));

    out.append(heading(TMapLine::Section, QStringLiteral("Общие параметры"), 2.4, 12, 13,
                       QStringLiteral("\t\tОбщие параметры: "), 0.2, true));
    addCommon(out);
    out.append(heading(TMapLine::Section, QStringLiteral("Параметры тепловых систем"), 2.16, 12, 13,
                       QStringLiteral("\t\tПараметры тепловых систем "), 0.24, true));

    for (int j = 0; j < 4; ++j) {
        const TConfQ &q = ConfQ[size_t(j)];
        // addSystem indexes the formula tables without a test of its own and relies on this one. A
        // heat system that is skipped does not shift the numbers of the others.
        if (q.FormulaNo <= 0 || q.FormulaNo >= int(FormulaCatalog.size()))
            continue;
        if (FormulaCatalog[size_t(q.FormulaNo)].Text == QLatin1String("-"))
            continue;
        addSystem(out, j + 1, q);
    }
    return out;
}

// Fills the report from its first page on, which must exist, adds pages as needed and returns how
// many were used, at least 1.
int FillMapReport(Rave::TRaveReport &report)
{
    const QList<TMapLine> lines = MapLines();
    Rave::TRavePage *page = report.FirstPage();
    int pages = 1;
    double y = MapTop;
    bool pageEmpty = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TMapLine &l = lines.at(i);
        if (!l.Printed)
            continue;
        // A gap moves y and starts no page. If it runs past the bottom, the next line with text
        // makes the break.
        if (l.Items.isEmpty()) {
            y += l.Before + l.After;
            continue;
        }
        // Room for the line and for the lines it is kept with.
        double need = l.Before + textHeight(l);
        const TMapLine *last = &l;
        for (qsizetype j = i + 1; keptWithNext(*last) && j < lines.size(); ++j) {
            if (!lines.at(j).Printed)
                continue;
            // need runs to the bottom of the last line taken in. To go one line further, the
            // height of that line is replaced by its After, the real distance to the next top. Two
            // 10-point lines with After 0.1 and no Before need 0.16 - 0.16 + 0.1 + 0.16 = 0.26
            // inch.
            need += last->After - textHeight(*last) + lines.at(j).Before + textHeight(lines.at(j));
            last = &lines.at(j);
        }
        // pageEmpty is true until the first text is placed, so the report does not open with a
        // blank page even when the first lines need more than a page. Later pages get their line
        // in the same pass and are not empty at this test.
        if (!pageEmpty && y + need > page->PageHeight - MapBottomMargin) {
            Rave::TRavePage *more = report.CreatePage();
            // The old page has to be linked before the variable moves on to the new one, as it is
            // not reached again afterwards.
            page->GotoPage = more;
            page = more;
            ++pages;
            // The space before a line is dropped at the top of a page.
            y = MapTop;
        } else {
            y += l.Before;
        }
        for (const TMapItem &item : l.Items)
            TRepText::CreateSized(item.Text, float(item.X), float(y), page, l.Size, l.Bold ? 1 : 0);
        pageEmpty = false;
        y += l.After;
    }
    return pages;
}

void BuildMapDocument(QTextDocument &doc)
{
    doc.clear();
    doc.setDefaultFont(QFont(QStringLiteral("Times New Roman"), 12));
    QTextCursor cursor(&doc);

    // Paragraph spacing in points; the document counts 96 units an inch.
    const auto points = [](double pt) { return pt * 96.0 / 72.0; };
    QTextBlockFormat title;
    title.setAlignment(Qt::AlignHCenter);
    // 15 points are 20 units and 5 points about 6.7.
    title.setTopMargin(points(15));
    title.setBottomMargin(points(5));
    QTextBlockFormat body;
    body.setAlignment(Qt::AlignLeft);
    body.setTopMargin(0);
    body.setBottomMargin(points(3));

    bool firstBlock = true;
    QTextCharFormat font;
    for (const TMapLine &l : MapLines()) {
        if (!l.Typed)
            continue;
        font.setFontFamilies({QStringLiteral("Times New Roman")});
        // The document writer names the face of the single-family property only.
        font.setProperty(QTextFormat::FontFamily, QStringLiteral("Times New Roman"));
        font.setFontPointSize(l.TypedSize);
        font.setFontWeight(l.Bold ? QFont::Bold : QFont::Normal);
        font.setFontUnderline(l.Underline);
        const QTextBlockFormat &block = l.LineKind == TMapLine::Title ? title : body;
        // A cleared document already holds one empty block. The first line takes it over;
        // inserting a block for it would leave a blank paragraph above the title.
        if (firstBlock) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(font);
            firstBlock = false;
        } else {
            cursor.insertBlock(block, font);
        }
        cursor.insertText(l.TypedText(), font);
    }
    // Typing ends with a paragraph mark: the cursor stands in an empty paragraph.
    cursor.insertBlock(body, font);
}

// Returns false when the document cannot be composed or the file cannot be written. The file is
// not touched before the whole document is in memory, so a failed composition leaves an existing
// file as it was.
bool WriteMapDocument(const QString &fileName, QString *why)
{
    QTextDocument doc;
    BuildMapDocument(doc);
    // The writer closes the device it writes to and does not see a write cut short:
    // it writes into memory, the file then takes the bytes in one checked step.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QTextDocumentWriter writer(&buffer, QByteArrayLiteral("odf"));
    if (!writer.write(&doc)) {
        // The caller may pass no string when the reason is not wanted.
        if (why)
            *why = QStringLiteral("Не удалось составить документ OpenDocument");
        return false;
    }
    return common::WriteWholeFile(fileName, buffer.data(), why);
}

} // namespace Conf
