#include "service/config/Conf_Report.h"

#include <QtDebug>

namespace Conf {

namespace {

// Makes a component of kind T without an owner and hands it to Page; none
// without a page.
template<class T>
T *placed(Rave::TRavePage *Page)
{
    if (!Page) {
        qWarning("report element without a page: not made");
        return nullptr;
    }
    auto *c = new T;
    c->setParent(Page);
    return c;
}

// The same, placed at Left, Top and sized Width by Height (inches).
template<class T>
T *placedAt(Rave::TRavePage *Page, float Left, float Top, float Width, float Height)
{
    T *c = placed<T>(Page);
    if (c) {
        c->Left = Left;
        c->Top = Top;
        c->Width = Width;
        c->Height = Height;
    }
    return c;
}

TRepText makeText(const QString &Text, float Left, float Top, Rave::TRavePage *Page, int Size, quint8 Bold)
{
    TRepText r;
    r.Component = placed<Rave::TRaveText>(Page);
    if (!r.Component)
        return r;
    r.Component->Left = Left;
    r.Component->Top = Top;
    // The font before the text, so that the text is sized in its final font.
    if (Bold == 1)
        r.Component->Bold = true;
    r.Component->FontSize = Size;
    r.Component->Text = Text;
    return r;
}

} // namespace

TRepText TRepText::Create(const QString &Text, float Left, float Top, Rave::TRavePage *Page, quint8 Bold)
{
    return makeText(Text, Left, Top, Page, 8, Bold);
}

TRepText TRepText::CreateSized(const QString &Text, float Left, float Top, Rave::TRavePage *Page, int Size,
                               quint8 Bold)
{
    return makeText(Text, Left, Top, Page, Size, Bold);
}

TRepRect TRepRect::Create(Rave::TRavePage *Page, float Left, float Top, float Width, float Height)
{
    TRepRect r;
    r.Component = placedAt<Rave::TRaveRectangle>(Page, Left, Top, Width, Height);
    return r;
}

TRepLine TRepLine::Create(Rave::TRavePage *Page, float Left, float Top, float Height)
{
    TRepLine r;
    r.Component = placedAt<Rave::TRaveLine>(Page, Left, Top, 0, Height);
    return r;
}

TRepLineHoris TRepLineHoris::Create(Rave::TRavePage *Page, float Left, float Top, float Width)
{
    TRepLineHoris r;
    r.Component = placedAt<Rave::TRaveLine>(Page, Left, Top, Width, 0);
    return r;
}

} // namespace Conf
