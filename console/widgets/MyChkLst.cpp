/*
 * Keeps a list of checkable items that can be read and written one at a time or as a whole mask.
 * Single access goes through a stored 1-based index, which Addressed checks again at each use
 * because the list may have changed since. Size hints follow the contents, so adding or renaming
 * an item asks the layout to measure again.
 */
#include "console/widgets/MyChkLst.h"

#include <QScrollBar>

TMyCheckList::TMyCheckList(QWidget *parent)
    : QListWidget(parent)
{
}

QListWidgetItem *TMyCheckList::AddItem(const QString &caption, Qt::CheckState state)
{
    auto *item = new QListWidgetItem(caption, this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(state);
    updateGeometry();
    return item;
}

int TMyCheckList::captionsWidth() const
{
    // the widest item with its check box, the frame and room for the scroll bar
    return qMax(0, sizeHintForColumn(0)) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + 4;
}

QSize TMyCheckList::sizeHint() const
{
    // The first row's height stands for all rows; an empty list falls back on Qt's own hint.
    const int rows = count() > 0 ? count() * qMax(1, sizeHintForRow(0)) : QListWidget::sizeHint().height();
    return QSize(captionsWidth(), rows + 2 * frameWidth());
}

QSize TMyCheckList::minimumSizeHint() const
{
    return QSize(captionsWidth(), QListWidget::minimumSizeHint().height());
}

void TMyCheckList::SetIndexOfItem(int n)
{
    // Zero and negative numbers are stored but address no item: reads then give Unchecked or an
    // empty string, and writes do nothing.
    if (n <= count())
        m_indexOfItem = n;
}

QListWidgetItem *TMyCheckList::Addressed() const
{
    if (m_indexOfItem >= 1 && m_indexOfItem <= count())
        return item(m_indexOfItem - 1);
    return nullptr;
}

Qt::CheckState TMyCheckList::Checked() const
{
    const QListWidgetItem *it = Addressed();
    return it ? it->checkState() : Qt::Unchecked;
}

void TMyCheckList::SetChecked(Qt::CheckState state)
{
    if (QListWidgetItem *it = Addressed())
        it->setCheckState(state);
}

QString TMyCheckList::Caption() const
{
    const QListWidgetItem *it = Addressed();
    return it ? it->text().left(255) : QString();
}

void TMyCheckList::SetCaption(const QString &caption)
{
    if (QListWidgetItem *it = Addressed()) {
        it->setText(caption.left(255));
        updateGeometry();
    }
}

quint32 TMyCheckList::LongMask() const
{
    quint32 m = 0;
    // The limit of 32 matters because shifting a 32-bit value by 32 or more is undefined. Items 0
    // and 2 ticked give 5.
    for (int i = 0; i < count() && i < 32; ++i)
        if (item(i)->checkState() != Qt::Unchecked)
            m |= 1u << i;
    return m;
}

void TMyCheckList::SetLongMask(quint32 mask)
{
    // Items from 32 on have no bit and are unticked.
    for (int i = 0; i < count(); ++i)
        item(i)->setCheckState(i < 32 && (mask & (1u << i)) ? Qt::Checked : Qt::Unchecked);
}
