#pragma once
// The four elements that the program's own report pages are made of: a line of
// text, a rectangle, a vertical and a horizontal line, each placed on a report
// page in inches from its top-left corner. The callers compute every position.
#include "service/config/Rave.h"

#include <QString>
#include <QtGlobal>

namespace Conf {

// One line of text. Bold: only 1 gives bold.
class TRepText
{
public:
    // Font size 8.
    static TRepText Create(const QString &Text, float Left, float Top, Rave::TRavePage *Page, quint8 Bold);
    // Font size Size (points).
    static TRepText CreateSized(const QString &Text, float Left, float Top, Rave::TRavePage *Page, int Size,
                                quint8 Bold);

    Rave::TRaveText *Component = nullptr;   // owned by its page
};

// A rectangle of Width × Height.
class TRepRect
{
public:
    static TRepRect Create(Rave::TRavePage *Page, float Left, float Top, float Width, float Height);

    Rave::TRaveRectangle *Component = nullptr;
};

// A vertical line from (Left, Top) down to (Left, Top + Height).
class TRepLine
{
public:
    static TRepLine Create(Rave::TRavePage *Page, float Left, float Top, float Height);

    Rave::TRaveLine *Component = nullptr;
};

// A horizontal line from (Left, Top) right to (Left + Width, Top).
class TRepLineHoris
{
public:
    static TRepLineHoris Create(Rave::TRavePage *Page, float Left, float Top, float Width);

    Rave::TRaveLine *Component = nullptr;
};

} // namespace Conf
