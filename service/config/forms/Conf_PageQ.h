#pragma once
// The sheet "Конфигурация Q": four heat-system editors TCont, one above the other,
// each showing and editing one heat system of the model (Conf::ConfQ).
#include "service/config/forms/Conf_Controls.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>

class QFrame;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QWidget;

namespace Conf {

struct TConfQ;

// One heat system's editor. Its controls lie in the group box Group (objectName
// "Cont1".."Cont4"); every list and box is named after the model field it shows
// ("FormulaNo", "GSource1", "TType2", "GUpper1", "TMin3", "PxValue"...), its caption
// label after it with "Label".
class TCont
{
public:
    TCont(int index, QGroupBox *group);
    TCont(const TCont &) = delete;
    TCont &operator=(const TCont &) = delete;

    int Index;              // heat system 0..3
    TConfQ &Q;              // the heat system it shows
    QGroupBox *Group;

    // ---- rows ----
    std::unique_ptr<TComboBoxs> Formula;
    std::array<std::unique_ptr<TComboBoxs>, 3> GSource, GKind;
    std::array<std::unique_ptr<TComboBoxs>, 4> TSource, TChannel, TType;
    std::array<std::unique_ptr<TComboBoxs>, 3> PSource, PChannel, PType;

    // ---- parameters ----
    QPushButton *Params;            // "Параметры >>" / "<< Свернуть"
    QFrame *ParamsPanel;
    QPushButton *ParamsG, *ParamsT, *ParamsP;   // "Парам.G", "Парам.T", "Парам.P"
    QGroupBox *GroupG, *GroupT, *GroupP;        // "Параметры G", "Параметры T", "Параметры P"
    std::array<std::unique_ptr<TEdits>, 3> GUpper, GLower, YCoef, HCoef, MxA;
    std::unique_ptr<TEdits> G0, D;
    std::unique_ptr<TComboBoxs> CalcA, HeatMode;
    std::unique_ptr<TComboBoxs> TxProg;
    std::unique_ptr<TEdits> TxValue;
    std::array<std::unique_ptr<TEdits>, 3> TMin, TMax, TLow, THigh;
    std::unique_ptr<TEdits> DtMin, DtLow;
    std::unique_ptr<TComboBoxs> PProg, PxProg;
    std::unique_ptr<TEdits> PxValue;
    std::array<std::unique_ptr<TEdits>, 3> PMin, PMax, PLow, PHigh;

    // ---- what the heat system's formula gives ----
    QString CodeText() const;       // "1-8 "; empty without a formula
    int ParamSetIndex() const;      // FindFormType of the code text; -1 none
    bool GRowExists(int n) const;   // n 0..2
    bool TRowExists(int n) const;   // n 0..3
    bool PRowExists(int n) const;   // n 0..2
    bool GUndefined(int n) const;   // bit 15 of the G word and kind "p1"/"p2"

    void ShowConf();
    void FillGRow(int n, int source, int kind);   // n 0..2
    void FillTRow(int n);
    void FillPRow(int n);
    void ShowGParams();
    void ShowTParams();
    void ShowPParams();

    void FormulaSelect(int item);
    void CalcASelect(int item);
    void GKindSelect(int n, int item);
    void TSourceSelect(int n, int item);
    void TChannelSelect(int n, int item);
    void TTypeSelect(int n, int item);
    void PSourceSelect(int n, int item);
    void PChannelSelect(int n, int item);
    void PRangeSelect(int n, int item);
    void ClearUnusedGKinds();
    void ParamsClick();
    void ShowParamGroup(int k);     // 1 G, 2 T, 3 P

    // Run after a channel's type changed in the model (the window refreshes every
    // editor's type lists and the Ta type).
    std::function<void()> TTypesChanged, PTypesChanged;

private:
    void buildRows();
    void buildParams();
};

class TPageConfQ
{
public:
    explicit TPageConfQ(QTabWidget *pages);
    TPageConfQ(const TPageConfQ &) = delete;
    TPageConfQ &operator=(const TPageConfQ &) = delete;

    QWidget *Sheet;                                 // "Конфигурация Q" (objectName "ConfQ")
    std::array<std::unique_ptr<TCont>, 4> Cont;

    // The sheet's show event: rebuilds the lists after a change of the transducer list.
    std::function<void()> SheetShow;
};

} // namespace Conf
