/*
 * Builds a tab sheet of four stacked editors, each holding a reference to one element of ConfQ,
 * and keeps the lists and the model in step. ShowConf carries the model to the screen: it blanks
 * the rows, asks the chosen formula which rows exist, then fills those and the parameter boxes.
 * Picks travel back through a bound Store or a select handler, and the handlers set ConfModified.
 * Temperature and pressure picks also run a callback, since channel types are held per transducer
 * in LufSlots. Bit 15 of the G word must be current before ShowGParams reads it.
 */
#include "service/config/forms/Conf_PageQ.h"

#include "common/forms/FormKit.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Model.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace Conf {

namespace {

// The text colours tell the channel groups apart: fuchsia for flow, maroon for temperature and
// green for pressure. Sky blue fills the parameter groups.
const QColor kFuchsia(0xFF, 0x00, 0xFF);
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kSkyBlue(0xA6, 0xCA, 0xF0);

// Used to lay out the four group boxes; the sheet itself is not resized to it.
constexpr int kSheetWidth = 782;
constexpr int kSheetHeight = 556;

// The two captions double as the open or closed state of the parameter panel: ParamsClick compares
// the button's text with kParamsOpen.
const QString kParamsOpen = QStringLiteral("Параметры >>");
const QString kParamsClose = QStringLiteral("<< Свернуть");

// Sets both palette roles, because it depends on the widget style and on whether the box is
// editable which of them a combo box paints its text with.
void colour(TComboBoxs &list, const QColor &c)
{
    QPalette p = list.Box->palette();
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    list.Box->setPalette(p);
}

// Joins a Latin-1 prefix and a number, so num("GSource", 1) gives "GSource1". Cyrillic cannot pass
// through the Latin-1 prefix, which is why captions such as "G1дв" append that part as a
// QStringLiteral.
QString num(const char *name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

QString fixed(const char *fmt, float v)
{
    return common::Format(QLatin1String(fmt), {double(v)});
}

QString integer(int v)
{
    return QString::number(v);
}

QLabel *headLabel(QWidget *sheet, const char *name, int left, int top, int size, const QString &text)
{
    QLabel *l = fk::make<QLabel>(sheet, name, text);
    QFont f = l->font();
    f.setPointSize(size);
    l->setFont(f);
    // The size is taken after the font is set; measured earlier it would fit the default font and
    // could clip the text.
    l->adjustSize();
    l->move(left, top);
    return l;
}

} // namespace

// ---- TCont ----

TCont::TCont(int index, QGroupBox *group)
    : Index(index), Q(ConfQ[index]), Group(group)
{
    buildRows();
    buildParams();
}

void TCont::buildRows()
{
    QWidget *g = Group;
    Formula = std::make_unique<TComboBoxs>(170, 9, 473, g, QStringLiteral("Формула:"), QStringLiteral("FormulaNo"));
    QStringList texts;
    // The position in this list is the formula number itself, with 0 standing for no formula.
    // FormTypes has no entry for that, so item 3 belongs to FormTypes[2], and the order of the two
    // tables must stay matched.
    for (const TFormulList &row : FormulaCatalog)
        texts.append(row.Text);
    Formula->SetItems(texts);
    Formula->OnSelect = [this](int item) { FormulaSelect(item); };

    // Flow and pressure use the first three tops; the fourth serves t4 alone.
    const int rowTops[4] = {40, 60, 80, 100};
    for (int n = 0; n < 3; ++n) {
        GSource[n] = std::make_unique<TComboBoxs>(40, rowTops[n], 73, g, num("G", n + 1), num("GSource", n + 1));
        // A source pick needs no follow-up, so it is bound straight to the model. The kind next to
        // it goes through a handler, because it decides which names the source list offers.
        GSource[n]->Store = bindTo(Q.GSource[n]);
        GKind[n] = std::make_unique<TComboBoxs>(120, rowTops[n], 48, g, QString(), num("GKind", n + 1));
        // The row number is captured by value, so each list keeps reporting its own row after the
        // loop has moved on.
        GKind[n]->OnSelect = [this, n](int item) { GKindSelect(n, item); };
        // A right click on a kind list empties the kinds of the rows without a source.
        GKind[n]->Box->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(GKind[n]->Box, &QWidget::customContextMenuRequested, GKind[n]->Box,
                         [this] { ClearUnusedGKinds(); });
        colour(*GSource[n], kFuchsia);
        colour(*GKind[n], kFuchsia);
    }
    for (int n = 0; n < 4; ++n) {
        TSource[n] = std::make_unique<TComboBoxs>(195, rowTops[n], 73, g, num("t", n + 1), num("TSource", n + 1));
        TSource[n]->OnSelect = [this, n](int item) { TSourceSelect(n, item); };
        TChannel[n] = std::make_unique<TComboBoxs>(266, rowTops[n], 34, g, QString(), num("TChannel", n + 1));
        TChannel[n]->OnSelect = [this, n](int item) { TChannelSelect(n, item); };
        TType[n] = std::make_unique<TComboBoxs>(297, rowTops[n], 140, g, QString(), num("TType", n + 1));
        TType[n]->OnSelect = [this, n](int item) { TTypeSelect(n, item); };
        for (auto *l : {TSource[n].get(), TChannel[n].get(), TType[n].get()})
            colour(*l, kMaroon);
    }
    for (int n = 0; n < 3; ++n) {
        PSource[n] = std::make_unique<TComboBoxs>(466, rowTops[n], 73, g, num("P", n + 1), num("PSource", n + 1));
        PSource[n]->OnSelect = [this, n](int item) { PSourceSelect(n, item); };
        PChannel[n] = std::make_unique<TComboBoxs>(537, rowTops[n], 34, g, QString(), num("PChannel", n + 1));
        PChannel[n]->OnSelect = [this, n](int item) { PChannelSelect(n, item); };
        PType[n] = std::make_unique<TComboBoxs>(569, rowTops[n], 140, g, QString(), num("PType", n + 1));
        PType[n]->OnSelect = [this, n](int item) { PRangeSelect(n, item); };
        for (auto *l : {PSource[n].get(), PChannel[n].get(), PType[n].get()})
            colour(*l, kGreen);
    }

    // The button spans 8 to 28 vertically and the panel it opens begins at 28, so it stays
    // reachable for closing the panel again.
    Params = fk::place<QPushButton>(g, "Params", QRect(670, 8, 99, 20), kParamsOpen);
    QObject::connect(Params, &QPushButton::clicked, Params, [this] { ParamsClick(); });
}

void TCont::buildParams()
{
    // Lies over the channel rows when shown, leaving the formula line above it free.
    ParamsPanel = fk::place<QFrame>(Group, "ParamsPanel", QRect(2, 28, 770, 100));
    ParamsPanel->setFrameShape(QFrame::StyledPanel);
    // Without its own background the panel would let the row lists beneath show through.
    ParamsPanel->setAutoFillBackground(true);
    ParamsPanel->hide();

    ParamsG = fk::place<QPushButton>(ParamsPanel, "ParamsG", QRect(695, 10, 72, 20), QStringLiteral("Парам.G"));
    ParamsT = fk::place<QPushButton>(ParamsPanel, "ParamsT", QRect(695, 30, 72, 20), QStringLiteral("Парам.T"));
    ParamsP = fk::place<QPushButton>(ParamsPanel, "ParamsP", QRect(695, 50, 72, 20), QStringLiteral("Парам.P"));
    QObject::connect(ParamsG, &QPushButton::clicked, ParamsG, [this] { ShowParamGroup(1); });
    QObject::connect(ParamsT, &QPushButton::clicked, ParamsT, [this] { ShowParamGroup(2); });
    QObject::connect(ParamsP, &QPushButton::clicked, ParamsP, [this] { ShowParamGroup(3); });

    // The three groups share one rectangle and are swapped by ShowParamGroup. Their width of 685
    // leaves the strip from 695 on to the three buttons. The palette colour takes effect as a fill
    // through setAutoFillBackground.
    auto group = [this](const char *name, const QString &title) {
        QGroupBox *b = fk::place<QGroupBox>(ParamsPanel, name, QRect(0, 0, 685, 100), title);
        QPalette p = b->palette();
        p.setColor(QPalette::Window, kSkyBlue);
        b->setPalette(p);
        b->setAutoFillBackground(true);
        return b;
    };
    auto edit = [](int left, int top, int width, QWidget *parent, const QString &caption, const QString &name) {
        return std::make_unique<TEdits>(left, top, width, parent, caption, 9, name);
    };
    const int tops[3] = {20, 44, 68};

    // ---- G ----
    GroupG = group("GroupG", QStringLiteral("Параметры G"));
    for (int k = 0; k < 3; ++k) {
        // The captions given to these boxes are starting values; ShowGParams replaces those of the
        // limits, and of the coefficients where needed, to suit the formula.
        GUpper[k] = edit(42, tops[k], 75, GroupG, num("G", k + 1) + QStringLiteral("дв"), num("GUpper", k + 1));
        GLower[k] = edit(162, tops[k], 75, GroupG, num("G", k + 1) + QStringLiteral("дн"), num("GLower", k + 1));
        YCoef[k] = edit(395, tops[k], 75, GroupG, num("Y", k + 1), num("YCoef", k + 1));
        HCoef[k] = edit(498, tops[k], 60, GroupG, num("h", k + 1), num("HCoef", k + 1));
        MxA[k] = edit(605, tops[k], 60, GroupG, num("MxA", k + 1), num("MxA", k + 1));
    }
    // CalcA and HeatMode overlap on the sheet. ShowGParams shows the first for "1-8 " and "1-16"
    // and the second for "3-2 ", "3-5 ", "3-6 " and "4-1 ", so the two sets of codes must stay
    // disjoint.
    CalcA = std::make_unique<TComboBoxs>(275, 20, 90, GroupG, QStringLiteral("A:"), QStringLiteral("CalcA"));
    CalcA->SetItems({QStringLiteral("Расчёт"), QStringLiteral("Константа")});
    CalcA->OnSelect = [this](int item) { CalcASelect(item); };
    HeatMode = std::make_unique<TComboBoxs>(295, 20, 90, GroupG, QStringLiteral("Режим:"), QStringLiteral("HeatMode"));
    HeatMode->SetItems({QStringLiteral("АВТО"), QStringLiteral("Основной"), QStringLiteral("ЛЕТО1"),
                        QStringLiteral("ЛЕТО2"), QStringLiteral("ЛЕТО3")});
    HeatMode->Store = bindTo(Q.HeatMode);
    G0 = edit(275, 44, 75, GroupG, QStringLiteral("G0"), QStringLiteral("G0"));
    D = edit(275, 68, 75, GroupG, QStringLiteral("D"), QStringLiteral("D"));

    // ---- T ----
    GroupT = group("GroupT", QStringLiteral("Параметры T"));
    TxProg = std::make_unique<TComboBoxs>(67, 20, 60, GroupT, QStringLiteral("tх прогр:"), QStringLiteral("TxProg"));
    TxProg->SetItems({QStringLiteral("выкл."), QStringLiteral("вкл.")});
    TxProg->Store = bindTo(Q.TxProg);
    TxValue = edit(67, 48, 40, GroupT, QStringLiteral("tх"), QStringLiteral("TxValue"));
    // Limits exist for t1 to t3; the fourth temperature row has a source, a channel and a type but
    // no limit boxes here.
    for (int k = 0; k < 3; ++k) {
        const QString t = num("t", k + 1);
        TMin[k] = edit(176, tops[k], 40, GroupT, t + QStringLiteral("min"), num("TMin", k + 1));
        TMax[k] = edit(265, tops[k], 40, GroupT, t + QStringLiteral("max"), num("TMax", k + 1));
        TLow[k] = edit(354, tops[k], 40, GroupT, t + QStringLiteral("дн"), num("TLow", k + 1));
        THigh[k] = edit(443, tops[k], 40, GroupT, t + QStringLiteral("дв"), num("THigh", k + 1));
    }
    DtMin = edit(532, 20, 75, GroupT, QStringLiteral("dtmin"), QStringLiteral("DtMin"));
    DtLow = edit(532, 48, 75, GroupT, QStringLiteral("dtдн"), QStringLiteral("DtLow"));

    // ---- P ----
    GroupP = group("GroupP", QStringLiteral("Параметры P"));
    PProg = std::make_unique<TComboBoxs>(72, 20, 70, GroupP, QStringLiteral("P:"), QStringLiteral("PProg"));
    PProg->SetItems({QStringLiteral("измер."), QStringLiteral("прогр.")});
    PProg->Store = bindTo(Q.PProg);
    PxProg = std::make_unique<TComboBoxs>(72, 44, 60, GroupP, QStringLiteral("Pх прогр:"), QStringLiteral("PxProg"));
    PxProg->SetItems({QStringLiteral("выкл."), QStringLiteral("вкл.")});
    PxProg->Store = bindTo(Q.PxProg);
    PxValue = edit(72, 68, 40, GroupP, QStringLiteral("Pх"), QStringLiteral("PxValue"));
    for (int k = 0; k < 3; ++k) {
        const QString p = num("P", k + 1);
        PMin[k] = edit(191, tops[k], 40, GroupP, p + QStringLiteral("min"), num("PMin", k + 1));
        PMax[k] = edit(280, tops[k], 40, GroupP, p + QStringLiteral("max"), num("PMax", k + 1));
        PLow[k] = edit(369, tops[k], 40, GroupP, p + QStringLiteral("дн"), num("PLow", k + 1));
        PHigh[k] = edit(458, tops[k], 40, GroupP, p + QStringLiteral("дв"), num("PHigh", k + 1));
    }
    // The group boxes were created after the buttons and so stack above them; raising the buttons
    // keeps them on top should a group ever reach that strip.
    ParamsG->raise();
    ParamsT->raise();
    ParamsP->raise();
    // Needs all three groups and buttons to exist, hence its place at the end.
    ShowParamGroup(1);
}

// Formula numbers count from 1, so number 1 reads FormTypes[0]; 0 or a number past the table gives
// an empty string. Codes are compared with their padding to four characters: "1-8 " needs its
// trailing space, while "1-16" fills the width.
QString TCont::CodeText() const
{
    if (Q.FormulaNo <= 0 || Q.FormulaNo > int(FormTypes.size()))
        return QString();
    return FormTypes[Q.FormulaNo - 1].CodeText;
}

// A result of 0 or more also proves that FormulaNo is within FormTypes, because CodeText returns
// an empty string otherwise. TRowExists relies on this when it indexes the table without a check
// of its own.
int TCont::ParamSetIndex() const
{
    const QString code = CodeText();
    return code.isEmpty() ? -1 : FindFormType(code);
}

// Whether a row exists comes from the parameter set of the formula, while the visibility of the
// parameter boxes comes from the Flags of its FormTypes entry. The two are looked up separately.
bool TCont::GRowExists(int n) const
{
    const int set = ParamSetIndex();
    if (set < 0)
        return false;
    const TParams &p = ParamSets[set];
    const quint8 flags[3] = {p.M1.Flag, p.M2.Flag, p.M3.Flag};
    return flags[n] != 0;
}

bool TCont::TRowExists(int n) const
{
    const int set = ParamSetIndex();
    if (set < 0)
        return false;
    const TParams &p = ParamSets[set];
    const quint8 flags[4] = {p.t1, p.t2, p.t3, p.t4};
    if (flags[n] != 0)
        return true;
    // The third temperature row can also exist for indication alone: the formula must carry the
    // flag and T3IndicationOff must be 0. Changing that setting therefore changes the rows at the
    // next ShowConf.
    return n == 2 && FormTypes[Q.FormulaNo - 1].Flags[ffT3Indication] != 0 && T3IndicationOff == 0;
}

bool TCont::PRowExists(int n) const
{
    const int set = ParamSetIndex();
    if (set < 0)
        return false;
    const TParams &p = ParamSets[set];
    const quint8 flags[3] = {p.P1, p.P2, p.P3};
    return flags[n] != 0;
}

bool TCont::GUndefined(int n) const
{
    // Both conditions count: a kind above 1 with bit 15 still clear is not reported, so
    // updateGBit15 has to run after a change of kind and before this is asked.
    return (Q.GWord & 0x8000) != 0 && Q.GKind[n] > 1;
}

// Redraws the whole editor from the model, and also writes to it: the list positions in GSource,
// TSource and PSource are worked out again from the G word and the slot fields for each existing
// row. Those fields are the starting point, so positions held before the call are replaced.
void TCont::ShowConf()
{
    // All rows are blanked first, because the loops below skip rows the formula lacks, and those
    // would otherwise keep the previous formula's contents.
    for (int n = 0; n < 3; ++n) {
        GSource[n]->Clear();
        GKind[n]->Clear();
        PSource[n]->Clear();
        PChannel[n]->Clear();
        PType[n]->Clear();
    }
    for (int n = 0; n < 4; ++n) {
        TSource[n]->Clear();
        TChannel[n]->Clear();
        TType[n]->Clear();
    }
    Formula->Select(0);
    ParamsPanel->hide();
    Params->setText(kParamsOpen);
    // These states last while the panel is hidden; opening it runs ShowParamGroup(1), which sets
    // all three again.
    ParamsG->setEnabled(true);
    ParamsT->setEnabled(false);
    ParamsP->setEnabled(false);

    // Without a formula there is no entry in FormTypes to show, so the rows stay blank and the
    // panel cannot be opened.
    if (Q.FormulaNo == 0) {
        Params->setEnabled(false);
        return;
    }
    Params->setEnabled(true);
    Formula->Select(Q.FormulaNo);

    const bool dual1_8 = CodeText() == QLatin1String("1-8 ");
    for (int n = 0; n < 3; ++n) {
        if (!GRowExists(n))
            continue;
        // The G word holds a three-bit source per row, five bits apart: bits 0-2, 5-7 and 10-12.
        // For 0x0C40 the rows give 0, then 0x62 & 7 = 2, then 3.
        const int field = (Q.GWord >> (5 * n)) & 7;
        // For kind 0 the field is a transducer slot and has to be turned into a position in the
        // list. For the other kinds the field is the position already.
        Q.GSource[n] = Q.GKind[n] == 0 ? LufListPosOf(field) : field;
        FillGRow(n, Q.GSource[n], Q.GKind[n]);
        if (dual1_8)
            GSource[n]->SetCaption(num("v", n + 1));
    }
    for (int n = 0; n < 4; ++n) {
        if (!TRowExists(n))
            continue;
        FillTRow(n);
        Q.TSource[n] = LufListPosOf(Q.TSlot[n]);
        // A slot without a transducer leaves the source unselected, yet its channel and type are
        // still shown from the model.
        if (LufPresent(Q.TSlot[n]))
            TSource[n]->Select(Q.TSource[n]);
        TChannel[n]->Select(Q.TChannel[n]);
        TType[n]->Select(Q.TType[n]);
    }
    for (int n = 0; n < 3; ++n) {
        if (!PRowExists(n))
            continue;
        FillPRow(n);
        Q.PSource[n] = LufListPosOf(Q.PSlot[n]);
        if (LufPresent(Q.PSlot[n]))
            PSource[n]->Select(Q.PSource[n]);
        PChannel[n]->Select(Q.PChannel[n]);
        PType[n]->Select(Q.PType[n]);
    }
    ShowGParams();
    ShowTParams();
    ShowPParams();
}

// Kind 0 offers transducers, kind 1 pulse inputs and any other kind circuits. The source is a
// position in the list that belongs to the kind, so the same number names something else once the
// kind changes.
void TCont::FillGRow(int n, int source, int kind)
{
    const QStringList &items = kind == 0 ? LufList : kind == 1 ? PulseInputNames : CircuitNames;
    // The first entry of each name list is dropped, so position 0 is the list's second entry.
    // Positions in Q.GSource count from there.
    GSource[n]->SetItems(items.mid(1));
    // NoSource and above mean nothing is chosen, and the list is left without a selection.
    if (source < NoSource)
        GSource[n]->Select(source);
    GKind[n]->SetItems(GKindNames);
    GKind[n]->Select(kind);
}

void TCont::FillTRow(int n)
{
    TSource[n]->SetItems(LufList.mid(1));
    TChannel[n]->SetItems(ChannelNames);
    TType[n]->SetItems(TSensorNames);
}

void TCont::FillPRow(int n)
{
    PSource[n]->SetItems(LufList.mid(1));
    // Pressure offers the first two channel names, matching the two indices PRangeSelect accepts.
    PChannel[n]->SetItems(ChannelNames.mid(0, 2));
    PType[n]->SetItems(PRangeNames);
}

// Sets captions, values and visibility of the flow parameters for the current formula and kinds.
// It has to be called again after a change of either, since the undefined state of a row depends
// on its kind.
void TCont::ShowGParams()
{
    if (Q.FormulaNo <= 0 || Q.FormulaNo > int(FormTypes.size()))
        return;
    const TFormType &type = FormTypes[Q.FormulaNo - 1];
    const QString code = type.CodeText;
    // These codes and the pulse codes below pick the caption column and are repeated elsewhere:
    // FormulaSelect tests the same three pulse codes, so a new one must be added in both places.
    const bool dual = code == QLatin1String("1-8 ") || code == QLatin1String("1-16");
    const bool pulse = code == QLatin1String("4-2 ") || code == QLatin1String("4-3 ") || code == QLatin1String("4-6 ");

    // Indexed by row, then by column: 0 for ordinary formulas, 1 for pulse and 2 for dual. Formula
    // "4-3 " takes column 1, so its first row reads "G1mx" and "Ки1". The third dual caption
    // follows CalcA by the rule CalcASelect repeats.
    const QString upper[3][3] = {{QStringLiteral("G1дв"), QStringLiteral("G1mx"), QStringLiteral("Gдв")},
                                 {QStringLiteral("G2дв"), QStringLiteral("G2mx"), QStringLiteral("Gmax")},
                                 {QStringLiteral("G3дв"), QStringLiteral("G3дв"),
                                  Q.CalcA == 1 ? QStringLiteral("Alpha") : QStringLiteral("xeff")}};
    const QString lower[3][3] = {{QStringLiteral("G1дн"), QStringLiteral("Ки1"), QStringLiteral("Gдн")},
                                 {QStringLiteral("G2дн"), QStringLiteral("Ки2"), QStringLiteral("Gmin")},
                                 {QStringLiteral("G3дн"), QStringLiteral("G3дн"), QStringLiteral("d")}};
    const int col = dual ? 2 : pulse ? 1 : 0;
    for (int k = 0; k < 3; ++k) {
        // Adding the row to the first flag works because the flags of the three rows are expected
        // to be consecutive.
        const bool upperOn = type.Flags[ffG1Upper + k] != 0;
        const bool lowerOn = type.Flags[ffG1Lower + k] != 0;
        // A flow of a pressure kind has no limits to show: the upper box carries the word instead
        // of a number and the lower one is hidden. Captions and values return through the normal
        // branch once the kind is changed back.
        if (GUndefined(k)) {
            GUpper[k]->SetCaption(num("G", k + 1));
            GUpper[k]->Show(QStringLiteral("неопред."));
            GUpper[k]->SetVisible(upperOn);
            GLower[k]->SetVisible(false);
            continue;
        }
        GUpper[k]->SetCaption(upper[k][col]);
        GLower[k]->SetCaption(lower[k][col]);
        GUpper[k]->Show(fixed("%0.4f", Q.GUpper[k]));
        GLower[k]->Show(fixed("%0.4f", Q.GLower[k]));
        GUpper[k]->SetVisible(upperOn);
        GLower[k]->SetVisible(lowerOn);
    }

    CalcA->SetVisible(dual);
    CalcA->Select(Q.CalcA);
    HeatMode->SetVisible(code == QLatin1String("3-2 ") || code == QLatin1String("3-5 ")
                         || code == QLatin1String("3-6 ") || code == QLatin1String("4-1 "));
    HeatMode->Select(Q.HeatMode);

    const bool is1_8 = code == QLatin1String("1-8 ");
    const bool is1_16 = code == QLatin1String("1-16");
    D->SetVisible(is1_8);
    G0->SetVisible(is1_8);
    D->Show(fixed("%0.4f", Q.D));
    G0->Show(fixed("%0.4f", Q.G0));
    // Formula "1-16" has these boxes unconditionally, "1-8 " just while ImmersionOff is 1. For
    // "1-8 " the same three fields are captioned MxA, Inc and Tbeg.
    const bool mxa = is1_16 || (is1_8 && ImmersionOff == 1);
    const char *mxaNames[3] = {"MxA", "Inc", "Tbeg"};
    for (int k = 0; k < 3; ++k) {
        YCoef[k]->SetVisible(dual);
        HCoef[k]->SetVisible(dual);
        MxA[k]->SetVisible(mxa);
        if (is1_8) {
            YCoef[k]->SetCaption(num("Y", k + 1));
            MxA[k]->SetCaption(QLatin1String(mxaNames[k]));
        } else if (is1_16) {
            YCoef[k]->SetCaption(num("D", k + 1));
            MxA[k]->SetCaption(num("MxA", k + 1));
        }
        HCoef[k]->SetCaption(num("h", k + 1));
        HCoef[k]->Show(fixed("%0.4f", Q.HCoef[k]));
        // The values are refreshed for the dual formulas alone, as the boxes are hidden for the
        // rest. MxA is shown with six decimals, the others with four.
        if (dual) {
            YCoef[k]->Show(fixed("%0.4f", Q.YCoef[k]));
            MxA[k]->Show(fixed("%0.6f", Q.MxA[k]));
        }
    }
}

void TCont::ShowTParams()
{
    if (Q.FormulaNo <= 0 || Q.FormulaNo > int(FormTypes.size()))
        return;
    const TFormType &type = FormTypes[Q.FormulaNo - 1];
    TxProg->Select(Q.TxProg);
    TxValue->Show(integer(Q.TxValue));
    for (int k = 0; k < 3; ++k) {
        TMin[k]->Show(integer(Q.TMin[k]));
        TMax[k]->Show(integer(Q.TMax[k]));
        TLow[k]->Show(integer(Q.TLow[k]));
        THigh[k]->Show(integer(Q.THigh[k]));
        // The first row is shown whatever its flag says; rows two and three follow theirs.
        // ShowPParams uses the same rule.
        const bool on = k == 0 || type.Flags[ffT1Row + k] != 0;
        for (TEdits *e : {TMin[k].get(), TMax[k].get(), TLow[k].get(), THigh[k].get()})
            e->SetVisible(on);
    }
    DtMin->Show(integer(Q.DtMin));
    DtLow->Show(integer(Q.DtLow));
    DtMin->SetVisible(type.Flags[ffDtLimits] != 0);
    DtLow->SetVisible(type.Flags[ffDtLimits] != 0);
}

void TCont::ShowPParams()
{
    if (Q.FormulaNo <= 0 || Q.FormulaNo > int(FormTypes.size()))
        return;
    const TFormType &type = FormTypes[Q.FormulaNo - 1];
    PProg->Select(Q.PProg);
    PxProg->Select(Q.PxProg);
    PxValue->Show(integer(Q.PxValue));
    for (int k = 0; k < 3; ++k) {
        PMin[k]->Show(integer(Q.PMin[k]));
        PMax[k]->Show(integer(Q.PMax[k]));
        PLow[k]->Show(integer(Q.PLow[k]));
        PHigh[k]->Show(integer(Q.PHigh[k]));
        const bool on = k == 0 || type.Flags[ffP1Row + k] != 0;
        for (TEdits *e : {PMin[k].get(), PMax[k].get(), PLow[k].get(), PHigh[k].get()})
            e->SetVisible(on);
    }
}

namespace {

// Bit 15 of a G word: set while any of its kinds is "p1" or "p2", as the encoder writes it.
void updateGBit15(TConfQ &q)
{
    // All three kinds count, even for rows the formula does not show. With 0x0C40 and one kind at
    // 2 the word becomes 0x8C40, and it returns to 0x0C40 when no kind exceeds 1; the source
    // fields are untouched.
    const bool pressure = q.GKind[0] > 1 || q.GKind[1] > 1 || q.GKind[2] > 1;
    q.GWord = pressure ? (q.GWord | 0x8000) : (q.GWord & 0x7FFF);
}

} // namespace

// Takes the list position as the formula number. ShowConf runs first because it rebuilds the rows
// from the stored kinds; the pulse formulas then override the kind of their rows, which would be
// lost the other way round.
void TCont::FormulaSelect(int item)
{
    Q.FormulaNo = item;
    ShowConf();
    const QString code = CodeText();
    if (Q.FormulaNo > 0
        && (code == QLatin1String("4-2 ") || code == QLatin1String("4-3 ") || code == QLatin1String("4-6 "))) {
        // Formula "4-3 " has two pulse flows, "4-2 " and "4-6 " one. Further rows keep their kind.
        const int rows = code == QLatin1String("4-3 ") ? 2 : 1;
        for (int n = 0; n < rows; ++n) {
            Q.GKind[n] = 1;
            FillGRow(n, Q.GSource[n], 1);
        }
        // Forcing a kind to 1 may have removed the last pressure kind, so the bit is refreshed and
        // the limits are drawn again.
        updateGBit15(Q);
        ShowGParams();
    }
    ConfModified = true;
}

void TCont::CalcASelect(int item)
{
    Q.CalcA = item;
    GUpper[2]->SetCaption(item == 1 ? QStringLiteral("Alpha") : QStringLiteral("xeff"));
    ConfModified = true;
}

// The source position is kept and selected again in the new kind's list. Bit 15 is updated before
// ShowGParams, which would otherwise judge the row by the old bit.
void TCont::GKindSelect(int n, int item)
{
    Q.GKind[n] = item;
    FillGRow(n, Q.GSource[n], item);
    updateGBit15(Q);
    ShowGParams();
    ConfModified = true;
}

// The new source may have another sensor type on the same channel, so the callback is run to
// refresh the types. It is tested first because calling an empty std::function throws.
void TCont::TSourceSelect(int n, int item)
{
    Q.TSource[n] = item;
    if (TTypesChanged)
        TTypesChanged();
    ConfModified = true;
}

void TCont::TChannelSelect(int n, int item)
{
    Q.TChannel[n] = item;
    if (TTypesChanged)
        TTypesChanged();
    ConfModified = true;
}

void TCont::TTypeSelect(int n, int item)
{
    Q.TType[n] = item;
    // The type belongs to the transducer's channel, not to the heat system.
    const int slot = FindLufSlot(Q.TSource[n]);
    if (slot < NoSource && Q.TChannel[n] >= 0 && Q.TChannel[n] < 3)
        LufSlots[slot].ChannelTypes[Q.TChannel[n]] = item;
    if (TTypesChanged)
        TTypesChanged();
    ConfModified = true;
}

void TCont::PSourceSelect(int n, int item)
{
    Q.PSource[n] = item;
    if (PTypesChanged)
        PTypesChanged();
    ConfModified = true;
}

void TCont::PChannelSelect(int n, int item)
{
    Q.PChannel[n] = item;
    if (PTypesChanged)
        PTypesChanged();
    ConfModified = true;
}

// ChannelTypes keeps the temperature channels at 0 to 2 and the pressure channels after them, so
// pressure channel 1 is entry 4. The slot is written before the callback, which refreshes the
// lists from the model.
void TCont::PRangeSelect(int n, int item)
{
    Q.PType[n] = item;
    const int slot = FindLufSlot(Q.PSource[n]);
    if (slot < NoSource && Q.PChannel[n] >= 0 && Q.PChannel[n] < 2)
        LufSlots[slot].ChannelTypes[3 + Q.PChannel[n]] = item;
    if (PTypesChanged)
        PTypesChanged();
    ConfModified = true;
}

// Goes by what the source list displays, not by the position in Q.GSource.
void TCont::ClearUnusedGKinds()
{
    for (int n = 0; n < 3; ++n) {
        if (!GSource[n]->ShowsText())
            GKind[n]->Clear();
    }
}

// The caption is the state, so whoever hides the panel must also put the caption back, as ShowConf
// does; otherwise the next click would close a panel that is already hidden.
void TCont::ParamsClick()
{
    if (Params->text() == kParamsOpen) {
        Params->setText(kParamsClose);
        ParamsPanel->raise();
        ParamsPanel->show();
        ShowParamGroup(1);
    } else {
        Params->setText(kParamsOpen);
        ParamsPanel->hide();
    }
}

// The button of the visible group is disabled, which marks the current choice and leaves the other
// two to switch to.
void TCont::ShowParamGroup(int k)
{
    GroupG->setVisible(k == 1);
    GroupT->setVisible(k == 2);
    GroupP->setVisible(k == 3);
    ParamsG->setEnabled(k != 1);
    ParamsT->setEnabled(k != 2);
    ParamsP->setEnabled(k != 3);
}

// ---- TPageConfQ ----

TPageConfQ::TPageConfQ(QTabWidget *pages)
{
    // Created without a parent; addTab hands it to the tab widget, which owns it from then on.
    Sheet = fk::make<QWidget>(nullptr, "ConfQ");
    pages->addTab(Sheet, QStringLiteral("Конфигурация Q"));

    headLabel(Sheet, "FlowChannels", 55, 0, 10, QStringLiteral("Каналы расхода:"));
    headLabel(Sheet, "FlowLuf", 55, 15, 8, QStringLiteral("№ ЛУФ"));
    headLabel(Sheet, "FlowType", 125, 15, 8, QStringLiteral("Тип ПП"));
    headLabel(Sheet, "TempChannels", 195, 0, 10, QStringLiteral("Каналы температуры:"));
    headLabel(Sheet, "TempLuf", 195, 15, 8, QStringLiteral("№ ЛУФ"));
    headLabel(Sheet, "TempChannel", 260, 15, 8, QStringLiteral("Кан."));
    headLabel(Sheet, "TempType", 304, 15, 8, QStringLiteral("Тип"));
    headLabel(Sheet, "PressChannels", 460, 0, 10, QStringLiteral("Каналы давления:"));
    headLabel(Sheet, "PressLuf", 460, 15, 8, QStringLiteral("№ ЛУФ"));
    headLabel(Sheet, "PressChannel", 535, 15, 8, QStringLiteral("Кан."));
    headLabel(Sheet, "PressType", 565, 15, 8, QStringLiteral("Тип"));

    // The height is (556 - 23) / 4 = 133. Boxes are placed 132 apart from 26 down, so neighbouring
    // frames share a pixel line and the last one spans 422 to 555, inside the sheet height.
    const int height = (kSheetHeight - 23) / 4;
    for (int i = 0; i < 4; ++i) {
        auto *box = fk::place<QGroupBox>(Sheet, QStringLiteral("Cont%1").arg(i + 1),
                                         QRect(0, i * (height - 1) + 26, kSheetWidth, height));
        Cont[i] = std::make_unique<TCont>(i, box);
    }
}

} // namespace Conf
