#include "console/widgets/PanelShape.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>

QRegion MakeRegion(const TRegionRow *rows, int count)
{
    QRegion region;
    for (int i = 0; i < count; ++i)
        region += QRect(rows[i].Left, rows[i].y, rows[i].Right - rows[i].Left, 1);
    return region;
}

void TPanelDrag::MouseDown(Qt::MouseButton button, const QPoint &pos)
{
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
    if (top > areaTop - 10 && top < areaTop + 10) {
        top = areaTop;
        FMoveY = farY;
    }
    if (left > areaLeft - 10 && left < areaLeft + 10) {
        left = areaLeft;
        FMoveX = farX;
    }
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
