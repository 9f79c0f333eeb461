/*
 * Holds the tables that describe the meter's calculation formulas and the texts of its option
 * lists, with small lookups over them. A code from the meter leads through FormulaByMeterCode to a
 * row of FormulaCatalog; a code text such as "2-3 " leads through FindFormType to an index into
 * ParamSets, whose twenty flags mark the parameters of that formula. The tables refer to each
 * other by position, so their order is part of the data. AvailableParams, ReportColumns and
 * LufList are the changeable state, and resetFormulaState puts them back to their starting values.
 */
#include "service/config/Conf_Formulas.h"

namespace Conf {

namespace {

// A parameter set from its twenty flags, in the order of TParams::flag.
TParams makeSet(std::initializer_list<int> flags)
{
    // The number of flags is not checked: a shorter list leaves the remaining flags as TParams
    // initializes them, and from the twentieth value on each one lands in Tp.Flag, the last one
    // winning.
    TParams p;
    int i = 0;
    for (int f : flags)
        p.flag(i++) = quint8(f);
    return p;
}

// Names the seven members that carry a ColumnName beside their Flag; the flags themselves stay as
// TParams initializes them.
TParams withColumnNames()
{
    TParams p;
    p.Q.ColumnName = QStringLiteral("Q");
    p.M1.ColumnName = QStringLiteral("M1");
    p.M2.ColumnName = QStringLiteral("M2");
    p.M3.ColumnName = QStringLiteral("M3");
    p.V1.ColumnName = QStringLiteral("V1");
    p.V2.ColumnName = QStringLiteral("V2");
    p.Tp.ColumnName = QStringLiteral("Tp");
    return p;
}

} // namespace

// Gives the twenty flags one numbering although some sit inside a column member (Q.Flag) and
// others are plain bytes (t1). The rows of ParamSets are written in this order, so changing a case
// shifts the meaning of each row. It returns a reference, which lets makeSet assign through it.
// Index 19 is served by default, as is an index outside 0 to 19, so callers must keep to that
// range.
quint8 &TParams::flag(int index)
{
    switch (index) {
    case 0: return Q.Flag;
    case 1: return M1.Flag;
    case 2: return M2.Flag;
    case 3: return M3.Flag;
    case 4: return M1_M2;
    case 5: return M2_M1;
    case 6: return V1.Flag;
    case 7: return V2.Flag;
    case 8: return V1_V2;
    case 9: return V2_V1;
    case 10: return t1;
    case 11: return t2;
    case 12: return t1_t2;
    case 13: return t3;
    case 14: return t4;
    case 15: return Tatm;
    case 16: return P1;
    case 17: return P2;
    case 18: return P3;
    default: return Tp.Flag;
    }
}

// Reuses the switch above instead of repeating it. The cast is harmless because the reference is
// only read and the flag goes back by value.
quint8 TParams::flag(int index) const
{
    return const_cast<TParams *>(this)->flag(index);
}

// A row's Number equals its position, 0 to 35, and row 0 stands for no formula. The last number of
// a row follows from the code in the text: (group - 1) * 16 + (formula - 1). For (3-2) that is 2 *
// 16 + 1 = 33, for (4-7) 3 * 16 + 6 = 54. The groups therefore leave gaps, such as 22 to 31 after
// (2-6).
const std::array<TFormulList, 36> FormulaCatalog = {{
    {0, QStringLiteral("-"), 255, 255},
    {1, QStringLiteral("(1-1) Q=M1*h1-M2*h2-Mп*h"), 2, 0},
    {2, QStringLiteral("(1-2) Q=M1*(h1-hx)-M2*(h2-hx)"), 6, 1},
    {3, QStringLiteral("(1-3) Q=M1*(h1-h2)+Mп*(h2-hx)"), 4, 2},
    {4, QStringLiteral("(1-4) Q=M2*(h1-h2)+Mп*(h1-hx)"), 255, 3},
    {5, QStringLiteral("(1-5) Q=M1*(h1-h2)"), 255, 4},
    {6, QStringLiteral("(1-6) Q=M2*(h1-h2)"), 255, 5},
    {7, QStringLiteral("(1-7) Одноканальный счетчик-расходомер"), 255, 6},
    {8, QStringLiteral("(1-8) Трехзондовый счетчик-расходомер"), 0, 7},
    {9, QStringLiteral("(1-9) Q=M1*(h1-h2)+Mп*(h2-hx) с регистрацией расхода на обратке"), 2, 8},
    {10, QStringLiteral("(1-10) Q=M1*(h1-hx)-M2*(h2-hx) с регистрацией расхода подпитки"), 2, 9},
    {11, QStringLiteral("(1-11) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)с регистрацией расхода подпитки"), 2, 10},
    {12, QStringLiteral("(1-12) Q=M1*(h1-h2) регистрацией расхода на обратке и на подпитке"), 2, 11},
    {13, QStringLiteral("(1-13) Q=M2*(h1-h2)+Mп*(h1-hx) с регистрацией расхода на прямом"), 255, 12},
    {14, QStringLiteral("(1-14) Трехканальный счетчик-расходомер"), 255, 13},
    {15, QStringLiteral("(1-15) Двухканальный счетчик-расходомер "), 255, 14},
    {16, QStringLiteral("(1-16) Трехканальный однозондовый счетчик-расходомер"), 255, 15},
    {17, QStringLiteral("(2-1) Q=M1*(h1-h2)"), 255, 16},
    {18, QStringLiteral("(2-2) Q=M2*(h1-h2)"), 255, 17},
    {19, QStringLiteral("(2-3) Q=M1*(h1-h2) с регистрацией расхода на обратке"), 255, 18},
    {20, QStringLiteral("(2-4) Q=M1*(h1-h2)+Mп*(h2-hx)"), 255, 19},
    {21, QStringLiteral("(2-5) Q=M2*(h1-h2)+Mп*(h2-hx)"), 255, 20},
    {22, QStringLiteral("(2-6) Q=M1*(h1-h2)+Mп*(h2-hx) с регистрацией расхода на обратке"), 255, 21},
    {23, QStringLiteral("(3-1) Q=M1*(h1-hx)"), 255, 32},
    {24, QStringLiteral("(3-2) Q=M1*(h1-hx)-M2*(h2-hx)"), 255, 33},
    {25, QStringLiteral("(3-3) Q=M1*(h1-h2)+Mгв*(h3-hx)"), 255, 34},
    {26, QStringLiteral("(3-4) Q=M1*(h1-h2)+Mп*(h2-hx)+Mгв*(h3-hx)"), 255, 35},
    {27, QStringLiteral("(3-5) Q=M1*(h1-hx)-M2*(h2-hx)+Mп*(h2-hx)"), 255, 36},
    {28, QStringLiteral("(3-6) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)"), 6, 37},
    {29, QStringLiteral("(4-1) Q=M1*(h1-hx)-M2*(h2-hx), Qгвс=(M1-M2)*(h3-hx)"), 255, 48},
    {30, QStringLiteral("(4-2) Одноканальный счетчик-расходомер на встроенном имп.входе"), 255, 49},
    {31, QStringLiteral("(4-3) Двухканальный счетчик-расходомер на встроенных имп.входах"), 255, 50},
    {32, QStringLiteral("(4-4) Q=M1*(h1-h2) - дополнение формулы 2-1 с реверсивным потоком"), 255, 51},
    {33, QStringLiteral("(4-5) Q=M1*(h1-hx) - дополнение формулы 3-1 с реверсивным потоком"), 255, 52},
    {34, QStringLiteral("(4-6) Q=M1*(h1-hx) - аналог формулы 3-1 на встроенных импудьсных входах"), 255, 53},
    {35, QStringLiteral("(4-7) Q=M1*h1-M2*h2-(M1-M2)*hx"), 255, 54},
}};

// The sizes add up to 35, the length of FormTypes and of the catalog without its row 0. Group 3
// thus starts at 16 + 6 = 22 in FormTypes and at 23 in FormulaCatalog.
const std::array<int, 4> FormulaGroupSizes = {16, 6, 6, 7};

// Same order as the catalog without its row 0: entry i here belongs to catalog row i + 1. The code
// texts are padded with a blank to four characters, "1-1 " beside "1-10", and FindFormType
// compares them with the blank. The number after the formula text is the index into ParamSets; -1,
// at 1-14 and 1-15, means that there is none.
const std::array<TFormType, 35> FormTypes = {{
    {QStringLiteral("1-1 "), QStringLiteral("Q=M1*h1-M2*h2-Mn*hx"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-2 "), QStringLiteral("Q=M1*(h1-hx)-M2*(h2-hx)"), 8, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-3 "), QStringLiteral("Q=M1*(h1-h2)-Mn*(h2-hx)"), 13, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-4 "), QStringLiteral("Q=M2*(h1-h2)+Mn*(h1-hx)"), 13, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-5 "), QStringLiteral("Q=M1*(h1-h2)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1}},
    {QStringLiteral("1-6 "), QStringLiteral("Q=M2*(h1-h2)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1}},
    {QStringLiteral("1-7 "), QStringLiteral("Q=не расчитывается"), 0, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    {QStringLiteral("1-8 "), QStringLiteral("Q=не расчитывается"), 11, {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0}},
    {QStringLiteral("1-9 "), QStringLiteral("Q=M1*(h1-h2)+Mn*(h2-hx)"), 7, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-10"), QStringLiteral("Q=M1*(h1-hx)-M2*(h2-hx)"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-11"), QStringLiteral("Q=M1*(h1-h2)+(M1-M2)*(h2-hx)"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-12"), QStringLiteral("Q=M1*(h1-h2)"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-13"), QStringLiteral("Q=M2*(h1-h2)+Mn*(h1-hx)"), 7, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-14"), QStringLiteral("Q=не расчитывается"), -1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("1-15"), QStringLiteral("Q=не расчитывается"), -1, {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0}},
    {QStringLiteral("1-16"), QStringLiteral("Q=не расчитывается"), 12, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("2-1 "), QStringLiteral("Q=M1*(h1-h2)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1}},
    {QStringLiteral("2-2 "), QStringLiteral("Q=M2*(h1-h2)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 1}},
    {QStringLiteral("2-3 "), QStringLiteral("Q=M1*(h1-h2)"), 3, {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1}},
    {QStringLiteral("2-4 "), QStringLiteral("Q=M1*(h1-h2)+Mn*(h2-hx)"), 5, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("2-5 "), QStringLiteral("Q=M2*(h1-h2)+Mn*(h2-hx)"), 5, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("2-6 "), QStringLiteral("Q=M1*(h1-h2)+Mn*(h2-hx)"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("3-1 "), QStringLiteral("Q=M1*(h1-hx)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0}},
    {QStringLiteral("3-2 "), QStringLiteral("Q=M1*(h1-hx)-M2*(h2-hx)"), 8, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("3-3 "), QStringLiteral("Q=M1*(h1-h2)+Mгв*(h3-hx)"), 5, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("3-4 "), QStringLiteral("Q=M1*(h1-h2)+Mn*(h2-hx)+Mгв*(h3-hx)"), 7, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("3-5 "), QStringLiteral("Q=M1*(h1-hx)-M2*(h2-hx)+Mn*(h2-hx)"), 6, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("3-6 "), QStringLiteral("Q=M1*(h1-h2)+(M1-M2)*(h2-hx)"), 8, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("4-1 "), QStringLiteral("Q=M1*(h1-hx)-M2*(h2-hx) Qгвс=(M1-M2)*(h3-hx)"), 5, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
    {QStringLiteral("4-2 "), QStringLiteral("Q=не расчитывается"), 1, {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    {QStringLiteral("4-3 "), QStringLiteral("Q=не расчитывается"), 9, {1, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
    {QStringLiteral("4-4 "), QStringLiteral("Q=M1*(h1-h2)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0}},
    {QStringLiteral("4-5 "), QStringLiteral("Q=M1*(h1-hx)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0}},
    {QStringLiteral("4-6 "), QStringLiteral("Q=M1*(h1-hx)"), 2, {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0}},
    {QStringLiteral("4-7 "), QStringLiteral("Q=M1*h1-M2*h2-(M1-M2)*hx"), 8, {1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0}},
}};

// FormTypes refers to these rows by position, so a new set belongs at the end. Row 0, used by 1-7,
// has ones at positions 1, 6, 10, 15, 16 and 19, which TParams::flag maps to M1, V1, t1, Tatm, P1
// and Tp. Row 6 has all twenty set.
const std::array<TParams, 14> ParamSets = {
    makeSet({0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1}),
    makeSet({0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}),
    makeSet({1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1}),
    makeSet({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1}),
    makeSet({1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1}),
    makeSet({1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}),
    makeSet({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
    makeSet({1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}),
    makeSet({1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
    makeSet({0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}),
    makeSet({1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}),
    makeSet({0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1}),
    makeSet({0, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}),
    makeSet({1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}),
};

// The same starting value is written again in resetFormulaState; the two must be changed together.
std::array<TParams, 4> AvailableParams = {withColumnNames(), withColumnNames(), withColumnNames(), withColumnNames()};
// Unlike AvailableParams, these start without the column names from withColumnNames.
std::array<TParams, 4> ReportColumns;

// Brings back the start-up state of the changeable tables; the other tables here are const and
// need no reset. Whatever was added to LufList is lost, so it has to be filled again afterwards.
void detail::resetFormulaState()
{
    AvailableParams = {withColumnNames(), withColumnNames(), withColumnNames(), withColumnNames()};
    ReportColumns = {};
    LufList.clear();
}

const QStringList GKindNames = {QStringLiteral("элм"), QStringLiteral("имп"), QStringLiteral("p1"), QStringLiteral("p2")};
const QStringList ChannelNames = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
// The digit that opens each text is its position in the list, so reordering would make text and
// index disagree. The same holds for PRangeNames.
const QStringList TSensorNames = {QStringLiteral("0 100П  (НСХ=1,391)"), QStringLiteral("1 Pt100 (НСХ=1,385)")};
const QStringList PRangeNames = {QStringLiteral("0 1.6МПа(16.317атм)"), QStringLiteral("1 2.0МПа(20.339атм)"), QStringLiteral("2 1.0МПа(10.197атм)"), QStringLiteral("3 свободн. конф.   ")};
// Empty at start and after resetFormulaState; until it is filled, OptionText answers with the bare
// index for it.
QStringList LufList;
const QStringList SpeedNames = {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")};
// Index 0 is "on" and 1 is "off", the reverse of a usual boolean.
const QStringList OnOffNames = {QStringLiteral("вкл."), QStringLiteral("выкл.")};
const QStringList PeripheryNames = {QStringLiteral("АТЧВ"), QStringLiteral("LON ")};
const QStringList FlowModeNames = {QStringLiteral("Массовый"), QStringLiteral("Объёмный")};
const QStringList LonProtocolNames = {QStringLiteral("LON1"), QStringLiteral("LON2")};
const QStringList PeripheryModeCaptions = {QStringLiteral("Расход:"), QStringLiteral("Протокол:")};
// The blank at position 0 makes index n show input n. CircuitNames is built the same way, whereas
// ChannelNames has no blank and shows "1" at index 0.
const QStringList PulseInputNames = {QStringLiteral(" "), QStringLiteral("1"), QStringLiteral("2")};
const QStringList CircuitNames = {QStringLiteral(" "), QStringLiteral("ТК1"), QStringLiteral("ТК2"), QStringLiteral("ТК3"), QStringLiteral("ТК4")};

// Scans for the first row with this code: 33 gives 24, the row of (3-2).
int FormulaByMeterCode(quint8 code)
{
    for (const TFormulList &row : FormulaCatalog) {
        if (row.Code == code)
            return row.Number;
    }
    // A code in one of the gaps, 22 for instance, ends here and gets row 0, "-". Code 255 gives 0
    // as well, but by matching that row, so the result does not tell the two apart.
    return 0;
}

// The text must match with its padding: "2-3 " gives 3, while "2-3" without the blank gives -1.
// Since 1-14 and 1-15 also hold -1, that result means either an unknown code or a formula without
// a set, and it must be tested before it is used to index ParamSets.
int FindFormType(const QString &codeText)
{
    for (const TFormType &t : FormTypes) {
        if (t.CodeText == codeText)
            return t.ParamSet;
    }
    return -1;
}

// An index outside the list is shown as its number instead of failing, so an unexpected value
// stays visible: with SpeedNames, 1 gives "19200", 7 gives "7" and -1 gives "-1".
QString OptionText(const QStringList &list, int index)
{
    if (index >= 0 && index < list.size())
        return list.at(index);
    return QString::number(index);
}

} // namespace Conf
