#pragma once
#include <QTableWidget>

#include <QHash>
#include <functional>

class QPainter;

// A string grid: cells addressed (column, row), the
// first FixedRows rows and FixedCols columns fixed (drawn as headers, not
// selectable), every cell painted by DrawCell. Row and column counts include the
// fixed ones; Qt's own headers are not shown.
//
// A cell's text is drawn whole or, when its column is too narrow, cut with an
// ellipsis at its end. With FitColumns on, a column is at least as wide as its
// widest text and its sample (the widest value the column is meant to show).
// With CanEditCell set, the cells it allows are edited in place: a printable key
// starts the editor with that key, F2 and a double click start it with the cell's
// text; OnSetEditText follows every change of the editor's text, OnEditCommitted
// the text the cell took when the editor closed.
class TStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);

    int ColCount() const { return columnCount(); }
    void SetColCount(int n);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int n);
    void SetFixedCols(int n);
    void SetFixedRows(int n);

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    int ColWidths(int col) const { return columnWidth(col); }
    void SetColWidths(int col, int w) { setColumnWidth(col, w); }
    int RowHeights(int row) const { return rowHeight(row); }
    void SetRowHeights(int row, int h) { setRowHeight(row, h); }
    // Moves row from to position to; the rows between shift by one.
    void MoveRow(int from, int to);

    bool IsFixed(int col, int row) const { return row < m_fixedRows || col < m_fixedCols; }

    // ---- column widths
    void SetFitColumns(bool on);
    // The widest value column col is meant to show (its width's lower bound).
    void SetColumnSample(int col, const QString &sample);
    // Every column as wide as its widest text or sample (columns may get narrower).
    void FitAllColumns();
    // Width a column needs for its texts and sample.
    int ColumnNeed(int col) const;
    // Width of a cell's text as DrawCell writes it.
    virtual int CellTextWidth(int col, int row) const;
    // Whether the cell's text is cut where the cell is drawn now.
    bool CellTextCut(int col, int row) const;

    // ---- editing in place
    // Cells the user may edit (null: none).
    void SetCanEditCell(std::function<bool(int col, int row)> canEdit);
    bool CellEditable(int col, int row) const;
    // Takes the text of an open editor into its cell and closes the editor, as
    // leaving the cell does; false without one.
    bool CommitEdit();

    struct TDrawState
    {
        bool fixed = false;
        bool focused = false;    // the current cell
        bool selected = false;
    };
    // Paints one cell: background and text 2 px right of and 2 px below its corner.
    virtual void DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state);
    // Writes a cell's text 2 px right of and 2 px below the rectangle's corner, cut
    // with an ellipsis when it does not fit.
    static void DrawCellText(QPainter &p, const QRect &rect, const QString &text);
    // The text as it fits into width pixels: whole, or cut with an ellipsis.
    static QString FittedText(const QFontMetrics &fm, const QString &text, int width);

    // Free room in a column beside its widest text: the 2 px before the text, a
    // few after it and the grid line.
    static constexpr int CellPadding = 7;

Q_SIGNALS:
    void OnSetEditText(int col, int row, const QString &text);
    void OnEditCommitted(int col, int row, const QString &text);

protected:
    // Colours: fixed cells the button face (clBtnFace), cells the grid's colour.
    QColor FixedColor() const;
    QColor GridColor() const;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void commitData(QWidget *editor) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TGridDelegate;
    void updateFlags();
    void widenFor(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void fitColumn(int col, bool narrower);

    int m_fixedCols = 1;
    int m_fixedRows = 1;
    bool m_fitColumns = false;
    bool m_fitConnected = false;
    QHash<int, QString> m_samples;
    std::function<bool(int, int)> m_canEdit;
};
