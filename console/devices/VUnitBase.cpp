/*
 * Keeps the state of a virtual unit that needs no panel: its numbering, its two views, its links
 * to neighbours and its place in the project file. Painting and placing go through virtual methods
 * that a unit with a panel can override. Units form a doubly linked chain, but SetNext and
 * SetPrevious each write only their own side, so a full link takes both calls. Chain notices
 * travel from a unit back through its predecessors to the head.
 */
#include "console/devices/VUnitBase.h"

#include "common/IniFile.h"
#include "common/SysUtils.h"

#include <QSet>
#include <QUuid>

namespace VUnit {

int UnitCounter = 0;

void Reset()
{
    UnitCounter = 0;
}

} // namespace VUnit

// The counter is raised before it is read, so the first unit after Reset has number 1. The
// destructor does not lower it, and a number is not given out again before the next Reset.
TVirtualUnitBase::TVirtualUnitBase()
    : ProcessGUID(QUuid::createUuid().toString(QUuid::WithBraces).toUpper())
{
    ++VUnit::UnitCounter;
    TotalNumber = VUnit::UnitCounter;
}

// The head is looked up first because the walk needs m_previous. Neighbours are cut loose by
// direct assignment, which raises no ChainChanged. A unit with no predecessor has a null head, so
// its removal sends no notice.
TVirtualUnitBase::~TVirtualUnitBase()
{
    TVirtualUnitBase *head = ChainHead();
    if (m_previous)
        m_previous->m_next = nullptr;
    if (m_next)
        m_next->m_previous = nullptr;
    if (head && head != this)
        head->ChainRemoved();
}

void TVirtualUnitBase::SetBtnResult(int v)
{
    m_btnResult = v;
    if (v > 0)
        Tag = 1;
    if (OnBtnChange)
        OnBtnChange(this);
}

void TVirtualUnitBase::SetViewState(TViewState v)
{
    // Without m_withScroll each request ends in the normal view, and OnChangeViewState is not
    // raised.
    if (!m_withScroll) {
        m_viewState = vuNormal;
        ShowNormal();
        return;
    }
    m_viewState = v;
    if (v == vuMaximized)
        ShowMaximized();
    else
        ShowNormal();
    BringToFront();
    if (OnChangeViewState)
        OnChangeViewState(this);
    Repaint();
}

void TVirtualUnitBase::SetHeightMin(int v)
{
    m_heightMin = v;
    Repaint();
}

void TVirtualUnitBase::SetHeightMax(int v)
{
    m_heightMax = v;
    Repaint();
}

void TVirtualUnitBase::SetFramed(bool on)
{
    m_framed = on;
    Repaint();
}

void TVirtualUnitBase::SetComments(const QString &c)
{
    m_comments = c;
    Repaint();
}

// The old follower loses its link back, but u is not told: the caller pairs this with
// u->SetPrevious. A unit cannot be follower and predecessor at once, so the older link gives way.
void TVirtualUnitBase::SetNext(TVirtualUnitBase *u)
{
    if (m_next)
        m_next->m_previous = nullptr;
    m_next = u;
    if (u && u == m_previous)
        m_previous = nullptr;
    if (m_next)
        ChainChanged();
}

// Releasing the old predecessor through SetNext also clears this unit's m_previous. The notice
// comes last, so it already travels along the new link; with a null u it ends at this unit.
void TVirtualUnitBase::SetPrevious(TVirtualUnitBase *u)
{
    if (m_previous)
        m_previous->SetNext(nullptr);
    m_previous = u;
    if (u && u == m_next)
        SetNext(nullptr);
    ChainAttached(this);
}

bool TVirtualUnitBase::AcceptsDrop(const TVirtualUnitBase *source) const
{
    return m_linkEnabled && source && source != this && source != m_previous && source != m_next;
}

void TVirtualUnitBase::LinkDragDrop(TVirtualUnitBase *Sender, TVirtualUnitBase *Source)
{
    if (!m_linkEnabled || !Source || Source == Sender || Source == m_previous || Source == m_next)
        return;
    // Neighbours and heads are read before any link changes, since the calls below overwrite them.
    TVirtualUnitBase *sourceNext = Source->Next();
    TVirtualUnitBase *thisNext = m_next;
    TVirtualUnitBase *sourceHead = Source->ChainHead();
    TVirtualUnitBase *thisHead = ChainHead();
    if (Source->IsInChain(Sender)) {
        // this unit goes right after Source
        Source->SetNext(this);
        SetPrevious(nullptr);
        SetPrevious(Source);
        SetNext(sourceNext);
        if (sourceNext)
            sourceNext->SetPrevious(this);
    } else {
        // Source goes right after this unit
        Source->SetPrevious(this);
        SetNext(Source);
        if (thisNext) {
            thisNext->SetPrevious(Source);
            Source->SetNext(thisNext);
        }
    }
    RepaintParent();
    if (sourceHead)
        sourceHead->ChainRemoved();
    if (thisHead && thisHead != sourceHead)
        thisHead->ChainRemoved();
}

QString TVirtualUnitBase::GetStrName()
{
    const QString s = common::Format(QStringLiteral("№%d %s"), {TotalNumber, Section()});
    SetHintText(s);
    return s;
}

// Zero stands for "not stored yet", so later calls keep the first non-zero place, and a unit
// standing at 0 is read again each time.
void TVirtualUnitBase::StorePositions()
{
    FPositionsStored = true;
    if (TopNormal == 0)
        TopNormal = UnitTop();
    if (TopHigh == 0)
        TopHigh = UnitTop();
    if (LeftNormal == 0)
        LeftNormal = UnitLeft();
    if (LeftHigh == 0)
        LeftHigh = UnitLeft();
}

// The base version of these three notices does nothing but pass them towards the head; a unit
// reacts by overriding them.
void TVirtualUnitBase::ChainChanged()
{
    if (m_previous)
        m_previous->ChainChanged();
}

void TVirtualUnitBase::ChainAttached(TVirtualUnitBase *unit)
{
    if (m_previous)
        m_previous->ChainAttached(unit);
}

void TVirtualUnitBase::ChainRemoved()
{
    if (m_previous)
        m_previous->ChainRemoved();
}

bool TVirtualUnitBase::IsInChain(TVirtualUnitBase *unit)
{
    // This unit or one before it. A chain is walked once even if it were closed.
    QSet<TVirtualUnitBase *> seen;
    for (TVirtualUnitBase *u = this; u && !seen.contains(u); u = u->m_previous) {
        if (u == unit)
            return true;
        seen.insert(u);
    }
    return false;
}

void TVirtualUnitBase::SetResult(int senderTag)
{
    SetBtnResult(senderTag);
    // SetBtnResult sets Tag for positive codes only. For others it changes here, after OnBtnChange
    // has already run.
    Tag = 1;
}

void TVirtualUnitBase::ShowNormal()
{
    SetUnitHeight(m_heightMin);
    if (TopNormal > 0)
        SetUnitTop(TopNormal);
    if (LeftNormal > 0)
        SetUnitLeft(LeftNormal);
    RepaintParent();
}

void TVirtualUnitBase::ShowMaximized()
{
    SetUnitHeight(m_heightMax);
    // With no maximized place remembered, the present one is kept and becomes it.
    if (TopHigh > 0)
        SetUnitTop(TopHigh);
    else
        TopHigh = UnitTop();
    if (LeftHigh > 0)
        SetUnitLeft(LeftHigh);
    else
        LeftHigh = UnitLeft();
}

void TVirtualUnitBase::SaveToIni(TIniFile &file, int n)
{
    const QString section = Section() + QString::number(n);
    // The key X holds the top and Y the left. LoadFromIni reads them the same way round, so the
    // two must change together or saved projects load transposed.
    file.WriteInteger(section, QStringLiteral("X"), UnitTop());
    file.WriteInteger(section, QStringLiteral("Y"), UnitLeft());
    file.WriteString(section, QStringLiteral("Комментарий"), m_comments);
    file.WriteInteger(section, QStringLiteral("Номер"), m_number);
    file.WriteString(section, QStringLiteral("Идентификатор"), ProcessGUID);
}

void TVirtualUnitBase::LoadFromIni(TIniFile &file, int n)
{
    const QString section = Section() + QString::number(n);
    // The number is n while SetUnitTop runs and is then replaced by the saved one, or by 1 if none
    // was saved.
    m_number = n;
    SetUnitTop(file.ReadInteger(section, QStringLiteral("X"), 0));
    m_number = file.ReadInteger(section, QStringLiteral("Номер"), 1);
    SetUnitLeft(file.ReadInteger(section, QStringLiteral("Y"), 0));
    SetComments(file.ReadString(section, QStringLiteral("Комментарий"), QString()));
    // A section without an identifier leaves the one made in the constructor.
    ProcessGUID = file.ReadString(section, QStringLiteral("Идентификатор"), ProcessGUID);
    ++VUnit::UnitCounter;
}

QString TVirtualUnitBase::GetSection() const
{
    return QStringLiteral("Виртуальное устройство");
}

// Returns null, not this, for a unit without a predecessor, so callers test the result. The set of
// seen units ends the walk in a closed chain.
TVirtualUnitBase *TVirtualUnitBase::ChainHead()
{
    if (!m_previous)
        return nullptr;
    QSet<TVirtualUnitBase *> seen{this};
    TVirtualUnitBase *u = m_previous;
    while (u->m_previous && !seen.contains(u->m_previous)) {
        seen.insert(u);
        u = u->m_previous;
    }
    return u;
}

void TVirtualUnitBase::Click()
{
    TakeFocus();
    SetViewState(m_viewState == vuNormal ? vuMaximized : vuNormal);
    RepaintParent();
    if (OnFocusEnabled)
        OnFocusEnabled(this);
    FocusHook();
    // Framing comes last, so the clicked unit ends up framed whatever the handler and the hook did
    // to it.
    SetFramed(true);
}
