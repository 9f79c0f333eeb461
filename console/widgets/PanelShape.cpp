/*
 * Builds window shapes from row tables, fits label text to its room and runs frameless device
 * windows that are dragged by a picture. TPanelWindow filters the picture's mouse events into its
 * TPanelDrag: a press records the start point, a move yields a snapped top-left for the window and
 * then places the companion, a release ends the drag. Snapping relies on FWorkArea, which is read
 * when the window is shown. Released keyboard keys are mapped to panel buttons and handed to
 * PanelKeyClick.
 */
#include "console/widgets/PanelShape.h"

#include "common/forms/WindowPlace.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

QRegion MakeRegion(const TRegionRow *rows, int count)
{
    QRegion region;
    // Right is the first column outside, so Left 10 and Right 14 give a width of 4, columns 10 to
    // 13. A row with Left equal to Right adds nothing.
    for (int i = 0; i < count; ++i)
        region += QRect(rows[i].Left, rows[i].y, rows[i].Right - rows[i].Left, 1);
    return region;
}

QFont TPanelLabel::ShownFont() const
{
    QFont f = font();
    const int room = contentsRect().width();
    const QString t = text();
    if (t.isEmpty() || room <= 0 || QFontMetrics(f).horizontalAdvance(t) <= room)
        return f;
    // QFontInfo gives the real pixel size even when the font was set in points, where pixelSize()
    // would return -1. A base of 16 gives 11.2, rounded up to 12, so sizes 15 down to 12 are
    // tried.
    const int base = QFontInfo(f).pixelSize();
    const int least = std::max(1, int(std::ceil(base * MinScale)));
    for (int px = base - 1; px >= least; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(t) <= room)
            return f;
    }
    f.setPixelSize(least);
    return f;
}

QString TPanelLabel::ShownText() const
{
    return QFontMetrics(ShownFont()).elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TPanelLabel::paintEvent(QPaintEvent *event)
{
    // Calls the frame's painting and not QLabel's, which would draw the full text under the fitted
    // one.
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setFont(ShownFont());
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

void TPanelDrag::MouseDown(Qt::MouseButton button, const QPoint &pos)
{
    // Override cursors form a stack. m_cursorSet keeps a second press from pushing another one, so
    // the single restore in MouseUp is enough.
    if (button == Qt::LeftButton && !m_cursorSet) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        m_cursorSet = true;
    }
    FMoveX = FMoveY = FMoving = 1;
    FDownX = pos.x();
    FDownY = pos.y();
}

QPoint TPanelDrag::MouseMove(const QPoint &topLeft, int width, const QPoint &pos)
{
    // pos is relative to the picture, which moves with the window, so pos minus the press point is
    // the step still to make and not the whole travel. A press at x 40 and a move to x 45 shift
    // the window by 5.
    if (!FMoving)
        return topLeft;
    int left = topLeft.x();
    int top = topLeft.y();
    if (FMoveX)
        left += pos.x() - FDownX;
    if (FMoveY)
        top += pos.y() - FDownY;
    const int areaTop = FWorkArea.top();
    const int areaLeft = FWorkArea.left();
    const int areaRight = FWorkArea.left() + FWorkArea.width();
    const bool farX = std::abs(pos.x() - FDownX) > 10;
    const bool farY = std::abs(pos.y() - FDownY) > 10;
    // Within 9 pixels either side the edge snaps, and the axis is then frozen unless the mouse is
    // more than 10 pixels from the press point. After a press at y 12, a move to y 22 keeps it
    // frozen; y 23 frees it for the next move.
    if (top > areaTop - 10 && top < areaTop + 10) {
        top = areaTop;
        FMoveY = farY;
    }
    if (left > areaLeft - 10 && left < areaLeft + 10) {
        left = areaLeft;
        FMoveX = farX;
    }
    // With an area from 0 to 1920 and a window 400 wide, lefts from 1511 to 1529 become 1520.
    if (left > areaRight - width - 10 && left < areaRight - width + 10) {
        left = areaRight - width;
        FMoveX = farX;
    }
    return QPoint(left, top);
}

void TPanelDrag::MouseUp()
{
    if (m_cursorSet) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    FMoving = 0;
}

bool TPanelDrag::DragWindow(QWidget *window, const QPoint &pos)
{
    if (!FMoving || !window)
        return false;
    window->move(MouseMove(window->pos(), window->width(), pos));
    return true;
}

QToolButton *TPanelKeys::ForKey(int key) const
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return Enter;
    case Qt::Key_Escape: return Esc;
    case Qt::Key_Space: return Sys;
    case Qt::Key_Left: return Left;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    default: return nullptr;
    }
}

TPanelWindow::TPanelWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
}

void TPanelWindow::SetPicture(QWidget *picture)
{
    // The old picture loses its filter, so only the current one drags the window; null turns
    // dragging off.
    if (m_picture)
        m_picture->removeEventFilter(this);
    m_picture = picture;
    if (m_picture)
        m_picture->installEventFilter(this);
}

void TPanelWindow::FormShow()
{
    if (const QScreen *s = screen())
        FDrag.FWorkArea = s->availableGeometry();
}

void TPanelWindow::FormKeyUp(QKeyEvent *event)
{
    // While a menu is open no key is looked up, so the event is ignored like one for an unmapped
    // key.
    QToolButton *const b = FMenuOpen ? nullptr : KeyButton(event->key());
    if (!b) {
        event->ignore();
        return;
    }
    PanelKeyClick(b);
    event->accept();
}

void TPanelWindow::PictureMouseDown(QMouseEvent *event)
{
    FDrag.MouseDown(event->button(), event->position().toPoint());
}

void TPanelWindow::PictureMouseMove(QMouseEvent *event)
{
    if (FDrag.DragWindow(this, event->position().toPoint()))
        PlaceCompanions();
}

void TPanelWindow::PictureMouseUp(QMouseEvent *)
{
    FDrag.MouseUp();
}

void TPanelWindow::PlaceCompanions()
{
    // The companion is held in a QPointer, so one that has been deleted reads as null and is
    // skipped.
    if (m_companion)
        PlaceBeside(m_companion, this);
}

void TPanelWindow::ShowPressed(QToolButton *key)
{
    key->setDown(true);
    // Paints at once: the sleep blocks the event loop, so a queued update would not show the
    // pressed state in time.
    key->repaint();
    QThread::msleep(100);
    key->setDown(false);
}

void TPanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TPanelWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and does not
    // count as the program hiding the window.
    if (!event->spontaneous())
        FormHide();
}

void TPanelWindow::keyReleaseEvent(QKeyEvent *event)
{
    FormKeyUp(event);
}

void TPanelWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // Without a loop of its own, as the panels' own menus: a right click handled while
    // a poll step waits for its answer must not hold that step until the menu closes.
    if (QMenu *menu = ContextMenu())
        menu->popup(event->globalPos());
}

bool TPanelWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The handlers only watch: returning false lets the picture still receive its own mouse
    // events.
    if (watched == m_picture && m_picture) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: PictureMouseDown(static_cast<QMouseEvent *>(event)); return false;
        case QEvent::MouseMove: PictureMouseMove(static_cast<QMouseEvent *>(event)); return false;
        case QEvent::MouseButtonRelease: PictureMouseUp(static_cast<QMouseEvent *>(event)); return false;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
