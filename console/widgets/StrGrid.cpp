#include "console/widgets/StrGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Hands the painting of every cell to its grid.
class TGridDelegate : public QStyledItemDelegate
{
public:
    explicit TGridDelegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TStringGrid::TDrawState st;
        st.fixed = m_grid->IsFixed(index.column(), index.row());
        st.focused = m_grid->currentIndex() == index;
        st.selected = option.state.testFlag(QStyle::State_Selected);
        painter->save();
        m_grid->DrawCell(*painter, index.column(), index.row(), option.rect, st);
        painter->restore();
    }

private:
    TStringGrid *m_grid;
};

} // namespace

TStringGrid::TStringGrid(QWidget *parent)
    : QTableWidget(5, 5, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TStringGrid::SetColCount(int n)
{
    setColumnCount(qMax(n, 0));
    updateFlags();
}

void TStringGrid::SetRowCount(int n)
{
    setRowCount(qMax(n, 0));
    updateFlags();
}

void TStringGrid::SetFixedCols(int n)
{
    m_fixedCols = qMax(n, 0);
    updateFlags();
    viewport()->update();
}

void TStringGrid::SetFixedRows(int n)
{
    m_fixedRows = qMax(n, 0);
    updateFlags();
    viewport()->update();
}

QString TStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *it = item(row, col);
    return it ? it->text() : QString();
}

void TStringGrid::SetCells(int col, int row, const QString &text)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return;
    QTableWidgetItem *it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem(text);
        if (IsFixed(col, row))
            it->setFlags(Qt::ItemIsEnabled);
        setItem(row, col, it);
    } else {
        it->setText(text);
    }
}

void TStringGrid::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount())
        return;
    QList<QTableWidgetItem *> items;
    for (int c = 0; c < columnCount(); ++c)
        items << takeItem(from, c);
    const int step = from < to ? 1 : -1;
    for (int r = from; r != to; r += step)
        for (int c = 0; c < columnCount(); ++c)
            setItem(r, c, takeItem(r + step, c));
    for (int c = 0; c < columnCount(); ++c)
        setItem(to, c, items.at(c));
}

QColor TStringGrid::FixedColor() const
{
    return QColor(0xF0, 0xF0, 0xF0);
}

QColor TStringGrid::GridColor() const
{
    return palette().color(QPalette::Base);
}

void TStringGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state)
{
    QColor back = state.fixed ? FixedColor() : GridColor();
    QColor fore = palette().color(QPalette::Text);
    if (!state.fixed && state.selected) {
        back = palette().color(QPalette::Highlight);
        fore = palette().color(QPalette::HighlightedText);
    }
    p.fillRect(rect, back);
    p.setPen(fore);
    p.drawText(rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, Cells(col, row));
}

void TStringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    viewport()->update();
}

void TStringGrid::updateFlags()
{
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(r, c)) {
                const Qt::ItemFlags f = IsFixed(c, r) ? Qt::ItemIsEnabled
                                                      : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
                if (it->flags() != f)
                    it->setFlags(f);
            }
}
