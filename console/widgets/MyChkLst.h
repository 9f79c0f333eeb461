#pragma once
#include <QListWidget>

// Check list box read and written as a bit mask: item i is bit i. It is never
// narrower than its widest caption, and asks for the height of all its items.
class TMyCheckList : public QListWidget
{
    Q_OBJECT
public:
    explicit TMyCheckList(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Appends a checkable item.
    QListWidgetItem *AddItem(const QString &caption, Qt::CheckState state = Qt::Unchecked);

    // 1-based item that Checked and Caption address; an index above the item
    // count is refused.
    int IndexOfItem() const { return m_indexOfItem; }
    void SetIndexOfItem(int n);

    Qt::CheckState Checked() const;
    void SetChecked(Qt::CheckState state);
    QString Caption() const;
    void SetCaption(const QString &caption);

    // Bit i is set when item i is ticked or greyed (items 0..31).
    quint32 LongMask() const;
    void SetLongMask(quint32 mask);

private:
    QListWidgetItem *Addressed() const;
    int captionsWidth() const;
    int m_indexOfItem = 1;
};
