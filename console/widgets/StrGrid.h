#pragma once
#include <QTableWidget>

class QPainter;

// A string grid as the class library has it: cells addressed (column, row), the
// first FixedRows rows and FixedCols columns fixed (drawn as headers, not
// selectable), every cell painted by DrawCell. Row and column counts include the
// fixed ones; Qt's own headers are not shown.
class TStringGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TStringGrid(QWidget *parent = nullptr);

    int ColCount() const { return columnCount(); }
    void SetColCount(int n);
    int RowCount() const { return rowCount(); }
    void SetRowCount(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);
    int FixedRows() const { return m_fixedRows; }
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

    struct TDrawState
    {
        bool fixed = false;
        bool focused = false;    // the current cell
        bool selected = false;
    };
    // Paints one cell: background and text 2 px right of and 2 px below its corner.
    virtual void DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state);

protected:
    // The class library's colours: fixed cells clBtnFace, cells the grid's colour.
    QColor FixedColor() const;
    QColor GridColor() const;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void updateFlags();

    int m_fixedCols = 1;
    int m_fixedRows = 1;
};
