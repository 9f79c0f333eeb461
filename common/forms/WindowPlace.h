#pragma once
// Where a window goes on the desktop: whole on its screen (the screen's available
// geometry, the desktop without its panels), beside another window, or centred over
// a window or a screen. Every window that places itself does it here. A window
// with a frame is whole with its frame once it is placed from its show handler or
// later: before it is first shown the frame's margins are not known.
#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

// The top-left nearest wanted at which a frame of the given size lies inside area; a
// frame larger than the area keeps its left and top edges on the area's.
QPoint KeptWhole(const QPoint &wanted, const QSize &frame, const QRect &area);
// The available geometry of the screen that holds at; the primary screen's when none does.
QRect WorkAreaAt(const QPoint &at);
// Moves window's frame to wanted, or as near to it as keeps the window whole on the
// screen that holds wanted; a window larger than that screen's area is made smaller
// first, down to its minimum size.
void PlaceWhole(QWidget *window, const QPoint &wanted);
// Leaves window where it is when it is whole on its screen, else moves it in.
void KeepWhole(QWidget *window);
// Whether window's frame lies inside the available geometry of its screen.
bool IsWhole(const QWidget *window);
// Puts window beside anchor: its left edge at anchor's right edge, its top level with
// anchor's; on anchor's left when it is whole there but not on the right; whole on
// anchor's screen in any case.
void PlaceBeside(QWidget *window, const QWidget *anchor);
// Puts window's centre on the centre of over (a window's geometry, a screen's area),
// whole on the screen that holds it.
void PlaceCentred(QWidget *window, const QRect &over);
// Centres window on screen's available geometry (the primary screen when null).
void PlaceCentred(QWidget *window, const QScreen *screen);
