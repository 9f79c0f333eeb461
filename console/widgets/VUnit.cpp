/*
 * Paints a unit's panel and turns mouse input into either a click or a link drag. A press arms the
 * gesture; moving far enough starts a drag, while releasing inside the panel counts as a click.
 * The drag carries the source widget's address as decimal text, and the receiving panel turns it
 * back into a unit before asking AcceptsDrop and linking.
 */
#include "console/widgets/VUnit.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {

const char kUnitMime[] = "application/x-korvex-virtual-unit";

TVirtualUnit *unitOf(const QMimeData *data)
{
    if (!data || !data->hasFormat(QLatin1String(kUnitMime)))
        return nullptr;
    // Text that is no number gives 0, which matches no widget. The address is compared with the
    // live widgets before use, so a unit deleted during the drag is not dereferenced.
    const quintptr p = data->data(QLatin1String(kUnitMime)).toULongLong();
    // Only units of this program put their address into the drag.
    for (QWidget *w : QApplication::allWidgets())
        if (quintptr(w) == p)
            return qobject_cast<TVirtualUnit *>(w);
    return nullptr;
}

} // namespace

TVirtualUnit::TVirtualUnit(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    resize(60, HeightMin());
    setMouseTracking(false);
}

void TVirtualUnit::SetLinkEnabled(bool on)
{
    TVirtualUnitBase::SetLinkEnabled(on);
    setAcceptDrops(on);
}

void TVirtualUnit::RepaintParent()
{
    if (parentWidget())
        parentWidget()->update();
}

void TVirtualUnit::paintEvent(QPaintEvent *)
{
    if (!parentWidget())
        return;
    if (!FPositionsStored)
        StorePositions();
    QPainter p(this);
    p.setPen(QColor(0, 0, 255));
    p.drawText(QRect(10, 1, width() - 13, HeightMin() - 4), Qt::AlignLeft | Qt::AlignTop, StrName());
    if (!Comments().isEmpty()) {
        p.setPen(QColor(0, 128, 0));
        p.drawText(QRect(10, 14, width() - 13, height() - 14), Qt::AlignLeft | Qt::AlignTop, Comments());
    }
    // A height set outside the maximized view becomes the new minimum height.
    if (ViewState() != vuMaximized && height() != HeightMin())
        SetHeightMin(height());
}

void TVirtualUnit::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    m_pressAt = event->position().toPoint();
}

void TVirtualUnit::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPoint pos = event->position().toPoint();
    if (LinkEnabled() && (pos - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Disarmed before exec(), which runs its own event loop, so that the end of the drag does
        // not count as a click too.
        m_pressed = false;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setData(QLatin1String(kUnitMime), QByteArray::number(quintptr(this)));
        drag->setMimeData(data);
        drag->exec(Qt::LinkAction);
    }
}

void TVirtualUnit::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pressed && rect().contains(event->position().toPoint()))
        Click();
    m_pressed = false;
}

void TVirtualUnit::dragEnterEvent(QDragEnterEvent *event)
{
    if (AcceptsDrop(unitOf(event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TVirtualUnit::dropEvent(QDropEvent *event)
{
    // For foreign data unitOf gives null, and AcceptsDrop is asked with that null.
    if (TVirtualUnit *source = unitOf(event->mimeData()); AcceptsDrop(source)) {
        LinkDragDrop(this, source);
        event->acceptProposedAction();
    }
}
