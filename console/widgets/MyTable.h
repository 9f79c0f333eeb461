#pragma once
#include "console/widgets/StrGrid.h"

#include <QColor>
#include <QWidget>
#include <functional>

// String grid with a read/write cursor (RW_Col, RW_Row) drawn in ColorCell, its row
// and column highlighted in ColorSelected, typed access to the cursor cell and a
// numeric sort of the rows by their first data column.
class TMyTable : public TStringGrid
{
    Q_OBJECT
public:
    explicit TMyTable(QWidget *parent = nullptr);

    // When on, the cursor cell and its row and column are drawn in their colours.
    void SetActive(bool on) { m_active = on; }
    // The cursor cell's colour (clSilver), its row's and column's (clBtnFace) and
    // the other cells' (the grid's own colour, white).
    QColor ColorCell() const;
    QColor ColorSelected() const;
    QColor Color() const;

    int S_Row() const { return m_sRow; }
    void SetS_Row(int v);          // 0..RowCount-1, at most 255
    int S_Col() const { return m_sCol; }
    void SetS_Col(int v);          // 0..ColCount-1, at most 255
    void SetRW_Pos(int v) { m_rwPos = v; }
    int RW_Col() const { return m_rwCol; }
    void SetRW_Col(int v);
    int RW_Row() const { return m_rwRow; }
    void SetRW_Row(int v);         // 0..RowCount-1, at most 255; also S_Row
    void SetRW_Digits(quint8 v);

    // The cursor cell, the cursor first following (S_Col, S_Row).
    QString RW_Text();
    void SetRW_Text(const QString &text);
    // Its number ('.' becomes the process-wide decimal separator; 0 when empty or not a number).
    float RW_Value();
    // Written as "%8.<RW_Digits>f".
    void SetRW_Value(float v);
    // Element RW_Pos (from 1) of the cursor text cut at each blank (empty elements
    // count); the last element when there are fewer; 0 for RW_Pos <= 0, an empty
    // text or element, or one that is not a number.
    float RW_PosValue();
    // 1 + the blanks in the cursor text.
    int RW_PosCount();

    // Ascending by column 1 over the data rows; a cell that is not a number ends it.
    void Sort();

    // The row of the cell the user last selected.
    int FLastSelRow() const { return m_lastSelRow; }

    // Called by the inherited painting and once more after the table's own.
    std::function<void(QPainter &, int col, int row, const QRect &)> OnDrawCell;

    void DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state) override;
    // Background of a data cell as the table paints it.
    QColor CellColor(int col, int row) const;

Q_SIGNALS:
    void OnSelectCell(int col, int row);

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void repaintIfActive();
    void followSelection();

    bool m_active = false;
    int m_sRow = 0;
    int m_sCol = 0;
    int m_rwPos = 0;
    int m_rwCol = 0;
    int m_rwRow = 0;
    quint8 m_rwDigits = 2;
    int m_lastSelRow = 0;
};
