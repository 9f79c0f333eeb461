#pragma once
// What the console's borderless device windows (QX-7, QX-7M, other makers) share:
// their shape, a union of one rectangle per pixel row, and dragging by the picture
// with snapping to the desktop work area.
#include <QPoint>
#include <QRect>
#include <QRegion>

class QToolButton;
class QWidget;

// The six keys of a QX-7 family front panel and the keyboard key each answers to.
struct TPanelKeys
{
    QToolButton *Enter = nullptr; // Return, Enter
    QToolButton *Esc = nullptr;   // Escape
    QToolButton *Sys = nullptr;   // Space
    QToolButton *Left = nullptr;
    QToolButton *Right = nullptr;
    QToolButton *Down = nullptr;

    // The panel key of a keyboard key, or nullptr.
    QToolButton *ForKey(int key) const;
};

// Row y of the shape covers the columns Left .. Right - 1.
struct TRegionRow
{
    int y;
    int Left;
    int Right;
};

// The union of the rows' one-pixel rectangles.
QRegion MakeRegion(const TRegionRow *rows, int count);

// Dragging a window by its picture: any button starts it, the window follows the
// mouse, and an edge that comes within 10 pixels of the work area's top, left or
// right edge snaps to it and stays until the mouse has moved more than 10 pixels
// from where the drag began.
class TPanelDrag
{
public:
    quint8 FMoving = 0;
    quint8 FMoveX = 0;
    quint8 FMoveY = 0;
    int FDownX = 0;
    int FDownY = 0;
    // The desktop work area; its right edge is left + width (the first column outside).
    QRect FWorkArea;

    // A press at pos (picture coordinates); the left button shows the hand cursor.
    void MouseDown(Qt::MouseButton button, const QPoint &pos);
    // The window's new top-left for a move to pos while dragging (unchanged when not dragging).
    QPoint MouseMove(const QPoint &topLeft, int width, const QPoint &pos);
    void MouseUp();

    // Moves window by a mouse move at pos; true when it was dragged.
    bool DragWindow(QWidget *window, const QPoint &pos);

private:
    bool m_cursorSet = false;
};
