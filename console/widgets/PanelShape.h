#pragma once
// What the console's borderless device windows (QX-7, QX-7M, other makers) share:
// their shape, a union of one rectangle per pixel row, dragging by the picture with
// snapping to the desktop work area, and the window frame that does both.
#include "console/widgets/RegionRow.h"

#include <QLabel>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QToolButton;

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

// A label of a panel's face for what the meter says (model, number, version): the
// text is drawn whole, in a smaller font when it is wider than the label (down to
// MinScale of the label's font), and only a text too long even for that is drawn
// cut, ending in "…". text() is always the whole text.
class TPanelLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
    static constexpr double MinScale = 0.7;
    // The font the text is drawn in.
    QFont ShownFont() const;
    // The text as drawn: the whole text, or its start and "…".
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A device window in its panel's shape, dragged by its picture: the work area is read
// when it is shown (FormShow), a drag moves the window and the windows beside it, a
// keyboard key clicks the panel key it answers to, and hiding by the program calls
// FormHide.
class TPanelWindow : public QWidget
{
    Q_OBJECT
public:
    // What every panel's face has (each window builds them).
    QFrame *DisplayPnl = nullptr;     // the display
    QLabel *ModelST = nullptr;        // hint "Модель"
    QLabel *NumST = nullptr;          // hint "Номер прибора"
    QLabel *VerST = nullptr;          // hint "Версия прошивки "
    QToolButton *LeftBtn = nullptr;
    QToolButton *DownBtn = nullptr;
    QToolButton *RightBtn = nullptr;
    QMenu *PopupMenu1 = nullptr;      // the window menu, on a right click

    TPanelDrag FDrag;   // FMoving, FMoveX, FMoveY, FDownX, FDownY, FWorkArea
    bool FMenuOpen = false;

    // The window that follows the panel while it is dragged, beside it
    // (PlaceBeside: at Left + Width, Top when it is whole there); none when null.
    void SetCompanion(QWidget *window) { m_companion = window; }
    QWidget *Companion() const { return m_companion; }

protected:
    explicit TPanelWindow(QWidget *parent = nullptr);

    // The picture the window is dragged by, and the keys the keyboard reaches.
    void SetPicture(QWidget *picture);
    void SetKeys(const TPanelKeys &keys) { m_keys = keys; }

    void FormShow();
    virtual void FormHide() {}
    // A released key clicks its panel key (PanelKeyClick), unless a menu is open.
    virtual void FormKeyUp(QKeyEvent *event);
    virtual QToolButton *KeyButton(int key) const { return m_keys.ForKey(key); }
    virtual void PanelKeyClick(QToolButton *key) = 0;
    // The picture's mouse: any button starts a drag, a move drags the window and
    // places the windows beside it, a release ends the drag.
    virtual void PictureMouseDown(QMouseEvent *event);
    virtual void PictureMouseMove(QMouseEvent *event);
    virtual void PictureMouseUp(QMouseEvent *event);
    // After a drag step: the companion to the panel's right edge.
    virtual void PlaceCompanions();
    // The context menu of a right click, or nullptr.
    virtual QMenu *ContextMenu() const { return PopupMenu1; }

    // A panel key shown pressed for 100 ms.
    static void ShowPressed(QToolButton *key);

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_picture = nullptr;
    TPanelKeys m_keys;
    QPointer<QWidget> m_companion;
};
