#pragma once
// One virtual device as the console numbers and chains it: running number and
// identifier, the user's number and comment, a value with its range, the last key
// pressed, the normal and maximized view, the chain links to other units and the
// unit's section of the project file. The panel control TVirtualUnit
// (console/widgets/VUnit.h) shows it; the QX-7 model TQX7Y is one without a panel.
#include <QString>
#include <functional>

class TIniFile;

namespace VUnit {

// Units created so far (a project load counts its units once more).
extern int UnitCounter;
void Reset();

} // namespace VUnit

enum TViewState { vuNormal, vuMaximized };

class TVirtualUnitBase;
using TUnitNotify = std::function<void(TVirtualUnitBase *Sender)>;

class TVirtualUnitBase
{
public:
    TVirtualUnitBase();
    virtual ~TVirtualUnitBase();
    TVirtualUnitBase(const TVirtualUnitBase &) = delete;
    TVirtualUnitBase &operator=(const TVirtualUnitBase &) = delete;

    int Tag = 0;   // the component's Tag

    int BtnResult() const { return m_btnResult; }
    // Stores the code; a positive one sets Tag to 1; raises OnBtnChange.
    void SetBtnResult(int v);
    TUnitNotify OnBtnChange;

    TViewState ViewState() const { return m_viewState; }
    void SetViewState(TViewState v);
    TUnitNotify OnChangeViewState;
    int HeightMin() const { return m_heightMin; }
    void SetHeightMin(int v);
    int HeightMax() const { return m_heightMax; }
    void SetHeightMax(int v);
    void SetWithScroll(bool on) { m_withScroll = on; }   // the views may change

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &c) { m_caption = c; }
    int Number() const { return m_number; }
    void SetNumber(int n) { m_number = n; }
    float Min = 0;
    float Max = 0;
    bool VarValueMustInRange = false;

    QString Section() const { return GetSection(); }
    TUnitNotify OnFocusEnabled;
    bool Framed() const { return m_framed; }
    void SetFramed(bool on);

    TVirtualUnitBase *Next() const { return m_next; }
    void SetNext(TVirtualUnitBase *u);
    TVirtualUnitBase *Previous() const { return m_previous; }
    void SetPrevious(TVirtualUnitBase *u);
    bool LinkEnabled() const { return m_linkEnabled; }
    virtual void SetLinkEnabled(bool on) { m_linkEnabled = on; }

    QString ProcessGUID;
    QString StrName() { return GetStrName(); }
    int TotalNumber = 0;
    QString Comments() const { return m_comments; }
    void SetComments(const QString &c);
    int TopHigh = 0;
    int TopNormal = 0;
    int LeftHigh = 0;
    int LeftNormal = 0;
    bool FPositionsStored = false;

    // ---- the unit's operations, which each device unit may override
    virtual void LinkDragDrop(TVirtualUnitBase *Sender, TVirtualUnitBase *Source);
    virtual QString GetStrName();   // Format("№%d %s", TotalNumber, Section); also the hint
    virtual void StorePositions();
    virtual void FocusHook() {}
    virtual void ChainChanged();
    virtual void ChainAttached(TVirtualUnitBase *unit);
    virtual void ChainRemoved();
    virtual bool IsInChain(TVirtualUnitBase *unit);
    virtual void SetResult(int senderTag);   // BtnResult := the key's Tag; Tag := 1
    virtual void ShowNormal();
    virtual void ShowMaximized();
    virtual void SaveToIni(TIniFile &file, int n);
    virtual void LoadFromIni(TIniFile &file, int n);
    virtual QString GetSection() const;
    virtual TVirtualUnitBase *ChainHead();

    // A unit may be dropped on this one to link them.
    bool AcceptsDrop(const TVirtualUnitBase *source) const;
    // A click on the unit: the other view, Framed.
    void Click();

    // ---- the unit's place; a unit without a panel keeps it here
    virtual int UnitTop() const { return m_top; }
    virtual int UnitLeft() const { return m_left; }
    virtual int UnitHeight() const { return m_height; }
    virtual void SetUnitTop(int v) { m_top = v; }
    virtual void SetUnitLeft(int v) { m_left = v; }
    virtual void SetUnitWidth(int) {}   // only a panel has a width
    virtual void SetUnitHeight(int v) { m_height = v; }
    virtual void Repaint() {}
    virtual void RepaintParent() {}
    virtual void BringToFront() {}
    virtual void SetHintText(const QString &) {}
    virtual void TakeFocus() {}

private:
    int m_btnResult = 0;
    TViewState m_viewState = vuNormal;
    int m_heightMin = 25;
    int m_heightMax = 60;
    bool m_withScroll = false;
    QString m_caption;
    int m_number = 0;
    bool m_framed = false;
    TVirtualUnitBase *m_next = nullptr;
    TVirtualUnitBase *m_previous = nullptr;
    bool m_linkEnabled = false;
    QString m_comments;
    int m_top = 0;
    int m_left = 0;
    int m_height = 25;
};
