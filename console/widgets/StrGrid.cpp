/*
 * Puts a (column, row) string grid on top of QTableWidget, with its own painting, column fitting
 * and in-place editing. The delegate sends each cell's painting to the virtual DrawCell and tags
 * each editor with its cell, which commitData and closeEditor read back to emit their signals.
 * Cell texts live in items created on first write; a model change then reaches widenFor when
 * fitting is on. The fixed row and column counts decide item flags, colours and editability, so
 * updateFlags has to run after they change.
 */
#include "console/widgets/StrGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// The cell an editor edits, and whether its text was changed or taken.
const char *const kEditCol = "qxEditCol";
const char *const kEditRow = "qxEditRow";
// An editor with kEdited but without kCommitted was given up; closeEditor then sends the cell's
// own text to the listeners.
const char *const kEdited = "qxEdited";
const char *const kCommitted = "qxCommitted";

// Hands the painting of every cell to its grid; its editors report every change
// of their text to the grid.
class TGridDelegate : public QStyledItemDelegate
{
public:
    explicit TGridDelegate(TStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TStringGrid::TDrawState st;
        st.fixed = m_grid->IsFixed(index.column(), index.row());
        // Taken from the grid's current index and not from the style option, so the cell stays
        // marked when the grid loses keyboard focus.
        st.focused = m_grid->currentIndex() == index;
        st.selected = option.state.testFlag(QStyle::State_Selected);
        // DrawCell may change the pen and other painter state; restoring it keeps that out of the
        // next cell.
        painter->save();
        m_grid->DrawCell(*painter, index.column(), index.row(), option.rect, st);
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *e = new QLineEdit(parent);
        e->setFrame(false);
        const int col = index.column(), row = index.row();
        e->setProperty(kEditCol, col);
        e->setProperty(kEditRow, row);
        TStringGrid *grid = m_grid;
        // the user's changes only: the text the editor starts with is the cell's
        QObject::connect(e, &QLineEdit::textEdited, grid, [grid, e, col, row](const QString &text) {
            e->setProperty(kEdited, true);
            Q_EMIT grid->OnSetEditText(col, row, text);
        });
        return e;
    }

private:
    TStringGrid *m_grid;
};

bool editorCell(const QWidget *editor, int &col, int &row)
{
    // Fails for a widget the delegate did not create and for an editor whose tag closeEditor has
    // already cleared.
    if (!editor || !editor->property(kEditCol).isValid())
        return false;
    col = editor->property(kEditCol).toInt();
    row = editor->property(kEditRow).toInt();
    return true;
}

} // namespace

TStringGrid::TStringGrid(QWidget *parent)
    : QTableWidget(5, 5, parent)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setDefaultSectionSize(64);
    verticalHeader()->setDefaultSectionSize(24);
    // setItemDelegate takes no ownership; the delegate is freed because the grid is its parent.
    setItemDelegate(new TGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TStringGrid::SetColCount(int n)
{
    setColumnCount(qMax(n, 0));
    updateFlags();
    // Added columns start at the default width, so they are fitted here.
    if (m_fitColumns)
        FitAllColumns();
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
    // Cells without an item have no flags to change and announce nothing, so the repaint is asked
    // for explicitly.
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
    // QTableWidget takes the row first, the reverse of this class. A cell never written has no
    // item and reads as an empty string.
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
        // A new item is selectable and editable by default, so one in a fixed cell is cut down
        // before it enters the table.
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
    // takeItem hands the items over without deleting them, which leaves the source row free to be
    // filled.
    for (int c = 0; c < columnCount(); ++c)
        items << takeItem(from, c);
    const int step = from < to ? 1 : -1;
    // Each step fills the row just emptied from its neighbour towards the target. Moving 4 to 1
    // puts row 3 into 4, 2 into 3 and 1 into 2, then the saved items into 1. Row heights stay with
    // their positions, as only items move.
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
    // Fixed cells keep the header colour even when the view reports them as selected.
    if (!state.fixed && state.selected) {
        back = palette().color(QPalette::Highlight);
        fore = palette().color(QPalette::HighlightedText);
    }
    p.fillRect(rect, back);
    p.setPen(fore);
    DrawCellText(p, rect, Cells(col, row));
}

QString TStringGrid::FittedText(const QFontMetrics &fm, const QString &text, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    // The width can be negative in a very narrow column, hence the lower bound of 0.
    return fm.elidedText(text, Qt::ElideRight, qMax(0, width));
}

void TStringGrid::DrawCellText(QPainter &p, const QRect &rect, const QString &text)
{
    const QRect r = rect.adjusted(2, 2, 0, 0);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop, FittedText(p.fontMetrics(), text, r.width()));
}

// ---- column widths

void TStringGrid::SetFitColumns(bool on)
{
    // Connected once and left in place when fitting is turned off; widenFor checks m_fitColumns
    // itself. Without the flag, turning fitting on again would add a second connection.
    if (on && !m_fitConnected) {
        connect(model(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &tl, const QModelIndex &br) { widenFor(tl, br); });
        m_fitConnected = true;
    }
    m_fitColumns = on;
    if (on)
        FitAllColumns();
}

void TStringGrid::SetColumnSample(int col, const QString &sample)
{
    // value() also returns a default string for a column with no sample yet, so contains() is
    // needed to tell the two apart.
    if (m_samples.value(col) == sample && m_samples.contains(col))
        return;
    m_samples.insert(col, sample);
    // A shorter sample may make the column narrower, unlike a changed cell text.
    if (m_fitColumns)
        fitColumn(col, true);
}

int TStringGrid::CellTextWidth(int col, int row) const
{
    const QString text = Cells(col, row);
    return text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text);
}

int TStringGrid::ColumnNeed(int col) const
{
    // Starts from the sample and takes the widest text if that is larger: a sample of 50 px and a
    // text of 62 px give 62 + 7 = 69. A column without either needs just the padding.
    int need = 0;
    const auto sample = m_samples.constFind(col);
    if (sample != m_samples.constEnd())
        need = fontMetrics().horizontalAdvance(*sample);
    for (int r = 0; r < rowCount(); ++r)
        need = qMax(need, CellTextWidth(col, r));
    return need + CellPadding;
}

// With the grid shown, a 64 px column leaves 64 - 1 - 2 = 61 px, so a text of 62 px counts as cut.
bool TStringGrid::CellTextCut(int col, int row) const
{
    // the cell's rectangle leaves out the grid line; the text starts 2 px in
    return CellTextWidth(col, row) > columnWidth(col) - (showGrid() ? 1 : 0) - 2;
}

void TStringGrid::fitColumn(int col, bool narrower)
{
    if (col < 0 || col >= columnCount())
        return;
    const int need = ColumnNeed(col);
    // Setting the width only when it differs avoids a needless relayout.
    if (need > columnWidth(col) || (narrower && need != columnWidth(col)))
        setColumnWidth(col, need);
}

void TStringGrid::FitAllColumns()
{
    for (int c = 0; c < columnCount(); ++c)
        fitColumn(c, true);
}

void TStringGrid::widenFor(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Measures just the changed cells and only ever widens, so a shorter text leaves the width
    // alone until FitAllColumns or a new sample refits the column.
    if (!m_fitColumns || !topLeft.isValid() || !bottomRight.isValid())
        return;
    for (int c = topLeft.column(); c <= bottomRight.column(); ++c) {
        int need = 0;
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
            need = qMax(need, CellTextWidth(c, r));
        if (need + CellPadding > columnWidth(c))
            setColumnWidth(c, need + CellPadding);
    }
}

void TStringGrid::changeEvent(QEvent *event)
{
    QTableWidget::changeEvent(event);
    // A new font changes text widths without any change in the model, so widenFor would not notice
    // it.
    if (m_fitColumns && event->type() == QEvent::FontChange)
        FitAllColumns();
}

// ---- editing in place

void TStringGrid::SetCanEditCell(std::function<bool(int, int)> canEdit)
{
    m_canEdit = std::move(canEdit);
    // Tests the stored member, since the argument has been moved from. An empty function turns the
    // triggers off again.
    setEditTriggers(m_canEdit ? QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                                    | QAbstractItemView::DoubleClicked
                              : QAbstractItemView::NoEditTriggers);
}

bool TStringGrid::CellEditable(int col, int row) const
{
    // The callback comes last, so it is asked only about existing cells outside the fixed area.
    return m_canEdit && col >= 0 && row >= 0 && col < columnCount() && row < rowCount() && !IsFixed(col, row)
           && m_canEdit(col, row);
}

bool TStringGrid::CommitEdit()
{
    for (QLineEdit *e : viewport()->findChildren<QLineEdit *>(Qt::FindDirectChildrenOnly))
        if (e->property(kEditCol).isValid()) {
            // The commit must come before the close: it sets kCommitted, without which closeEditor
            // would treat an edited text as given up.
            commitData(e);
            closeEditor(e, QAbstractItemDelegate::NoHint);
            return true;
        }
    return false;
}

bool TStringGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // The gate for starting an edit: a cell refused by CellEditable opens no editor here, whatever
    // the trigger.
    if (!index.isValid() || !CellEditable(index.column(), index.row()))
        return false;
    return QTableWidget::edit(index, trigger, event);
}

void TStringGrid::commitData(QWidget *editor)
{
    // The base call writes the editor's text into the cell first, so the signal below carries what
    // the cell really holds.
    QTableWidget::commitData(editor);
    int col = 0, row = 0;
    if (!editorCell(editor, col, row))
        return;
    editor->setProperty(kCommitted, true);
    Q_EMIT OnEditCommitted(col, row, Cells(col, row));
}

void TStringGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    int col = 0, row = 0;
    // Given up: whoever followed the editor's text follows the cell's again.
    if (editorCell(editor, col, row) && editor->property(kEdited).toBool() && !editor->property(kCommitted).toBool())
        Q_EMIT OnSetEditText(col, row, Cells(col, row));
    // Cleared before the base call, so a later commitData or closeEditor for this editor emits
    // nothing, and CommitEdit passes it by while it waits for deletion.
    if (editor)
        editor->setProperty(kEditCol, QVariant());   // reported once
    QTableWidget::closeEditor(editor, hint);
}

void TStringGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableWidget::currentChanged(current, previous);
    // The focused state in TDrawState follows the current cell, so both the old and the new cell
    // need drawing again.
    viewport()->update();
}

void TStringGrid::updateFlags()
{
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(r, c)) {
                // Fixed cells are only enabled; the others can also be selected and edited. Flags
                // are set only when they differ, because each setFlags reports a model change,
                // which would also run widenFor.
                const Qt::ItemFlags f = IsFixed(c, r) ? Qt::ItemIsEnabled
                                                      : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
                if (it->flags() != f)
                    it->setFlags(f);
            }
}
