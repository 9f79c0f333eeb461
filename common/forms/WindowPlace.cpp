#include "common/forms/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QPoint KeptWhole(const QPoint &wanted, const QSize &frame, const QRect &area)
{
    int left = wanted.x();
    int top = wanted.y();
    if (left + frame.width() > area.left() + area.width())
        left = area.left() + area.width() - frame.width();
    if (top + frame.height() > area.top() + area.height())
        top = area.top() + area.height() - frame.height();
    return QPoint(std::max(left, area.left()), std::max(top, area.top()));
}

QRect WorkAreaAt(const QPoint &at)
{
    if (const QScreen *s = QGuiApplication::screenAt(at))
        return s->availableGeometry();
    if (const QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect();
}

namespace {

// The frame's size: the window's with the frame's margins (none known before the
// window was first shown).
QSize frameSize(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return window->size() + QSize(frame.width() - inner.width(), frame.height() - inner.height());
}

// A window larger than area is made smaller, down to its minimum size.
void fitInto(QWidget *window, const QRect &area)
{
    const QSize margins = frameSize(window) - window->size();
    const int w = std::min(window->width(), std::max(window->minimumWidth(), area.width() - margins.width()));
    const int h = std::min(window->height(), std::max(window->minimumHeight(), area.height() - margins.height()));
    if (w != window->width() || h != window->height())
        window->resize(w, h);
}

// Moves window's frame to topLeft. A window placed while it is being shown (from its
// show handler) already has its native window, made at the size the window had before
// its first layout and not yet told of the size and place it has now; a message pump
// before the showing ends would let the window system's report of that first size
// win. So the native window is given them at once.
void moveFrame(QWidget *window, const QPoint &topLeft)
{
    window->move(topLeft);
    QWindow *native = window->windowHandle();
    if (native && !native->isVisible() && native->geometry() != window->geometry())
        native->setGeometry(window->geometry());
}

bool inside(const QPoint &topLeft, const QSize &frame, const QRect &area)
{
    return area.contains(QRect(topLeft, frame));
}

// Moves window's frame as near to wanted as keeps it whole in area (made smaller
// first when larger than it); to wanted itself when there is no area.
void placeIn(QWidget *window, const QPoint &wanted, const QRect &area)
{
    if (area.isEmpty()) {
        window->move(wanted);
        return;
    }
    fitInto(window, area);
    moveFrame(window, KeptWhole(wanted, frameSize(window), area));
}

} // namespace

void PlaceWhole(QWidget *window, const QPoint &wanted)
{
    if (window)
        placeIn(window, wanted, WorkAreaAt(wanted));
}

bool IsWhole(const QWidget *window)
{
    const QRect frame(window->pos(), frameSize(window));
    return WorkAreaAt(frame.center()).contains(frame);
}

void KeepWhole(QWidget *window)
{
    if (window && !IsWhole(window))
        PlaceWhole(window, window->pos());
}

void PlaceBeside(QWidget *window, const QWidget *anchor)
{
    if (!window || !anchor) {
        KeepWhole(window);
        return;
    }
    const QRect panel(anchor->pos(), frameSize(anchor));
    const QRect area = WorkAreaAt(panel.center());
    if (area.isEmpty()) {
        window->move(panel.left() + panel.width(), panel.top());
        return;
    }
    fitInto(window, area);
    const QSize frame = frameSize(window);
    const QPoint right(panel.left() + panel.width(), panel.top());
    const QPoint left(panel.left() - frame.width(), panel.top());
    const QPoint level(0, KeptWhole(right, frame, area).y() - panel.top());
    QPoint at = right;
    if (!inside(right + level, frame, area)) {
        // the side with the room, or else the one with the more of it
        const int roomRight = area.left() + area.width() - (panel.left() + panel.width());
        const int roomLeft = panel.left() - area.left();
        at = inside(left + level, frame, area) || roomLeft > roomRight ? left : right;
    }
    moveFrame(window, KeptWhole(at, frame, area));
}

void PlaceCentred(QWidget *window, const QRect &over)
{
    if (window)
        placeIn(window, over.center() - window->rect().center(), WorkAreaAt(over.center()));
}

void PlaceCentred(QWidget *window, const QScreen *screen)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        PlaceCentred(window, screen->availableGeometry());
}
