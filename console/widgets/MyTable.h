#pragma once
#include "console/widgets/StrGrid.h"

#include <QColor>
#include <QWidget>
#include <functional>

// String grid with a read/write cursor (RW_Col, RW_Row) drawn in ColorCell, its row
// and column highlighted in ColorSelected, typed access to the cursor cell and a
// numeric sort of the rows by one column.
class TMyTable : public TStringGrid
{
    Q_OBJECT
public:
    explicit TMyTable(QWidget *parent = nullptr);

    bool Active() const { return m_active; }
    void SetActive(bool on) { m_active = on; }
    QColor AddColor() const { return m_addColor; }   // not used by the control
    void SetAddColor(const QColor &c) { m_addColor = c; }
    QColor ColorCell() const { return m_colorCell; }
    void SetColorCell(const QColor &c);
    QColor ColorSelected() const { return m_colorSelected; }
    void SetColorSelected(const QColor &c);
    // The grid's own colour (Color).
    QColor Color() const { return m_color; }
    void SetColor(const QColor &c);

    int S_Row() const { return m_sRow; }
    void SetS_Row(int v);          // 0..RowCount-1, at most 255
    int S_Col() const { return m_sCol; }
    void SetS_Col(int v);          // 0..ColCount-1, at most 255
    int RW_Pos() const { return m_rwPos; }
    void SetRW_Pos(int v) { m_rwPos = v; }
    int RW_Col() const { return m_rwCol; }
    void SetRW_Col(int v);
    int RW_Row() const { return m_rwRow; }
    void SetRW_Row(int v);         // 0..RowCount-1, at most 255; also S_Row
    quint8 RW_Digits() const { return m_rwDigits; }
    void SetRW_Digits(quint8 v);
    QChar RW_ElementSeparator() const { return m_separator; }
    void SetRW_ElementSeparator(QChar c) { m_separator = c; }

    // The cursor cell, the cursor first following (S_Col, S_Row).
    QString RW_Text();
    void SetRW_Text(const QString &text);
    // Its number ('.' becomes the process-wide decimal separator; 0 when empty or not a number).
    float RW_Value();
    // Written as "%8.<RW_Digits>f".
    void SetRW_Value(float v);
    // Element RW_Pos (from 1) of the cursor text cut at RW_ElementSeparator; the last
    // element when there are fewer; 0 for RW_Pos <= 0, an empty text or element, or
    // one that is not a number.
    float RW_PosValue();
    // 1 + the separators in the cursor text.
    int RW_PosCount();

    int SortedCol() const { return m_sortedCol; }
    void SetSortedCol(int col);    // sorts while Sorted
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool on) { m_sorted = on; }
    QString Section() const { return m_section; }
    void SetSection(const QString &s) { m_section = s; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &s) { m_fileName = s; }
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &s) { m_directory = s; }
    bool LockUpdate() const { return m_lockUpdate; }
    void SetLockUpdate(bool on);

    // Ascending by SortedCol over the data rows; a cell that is not a number ends it.
    void Sort();

    // The cell the user last selected.
    int FLastSelCol() const { return m_lastSelCol; }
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
    QColor m_addColor = Qt::black;
    QColor m_colorCell = QColor(192, 192, 192);   // clSilver
    QColor m_colorSelected = QColor(0xF0, 0xF0, 0xF0);   // clBtnFace
    QColor m_color = Qt::white;
    int m_sRow = 0;
    int m_sCol = 0;
    int m_rwPos = 0;
    int m_rwCol = 0;
    int m_rwRow = 0;
    quint8 m_rwDigits = 2;
    QChar m_separator = QLatin1Char(' ');
    int m_sortedCol = 1;
    bool m_sorted = false;
    QString m_section = QStringLiteral("Section");
    QString m_fileName;
    QString m_directory;
    bool m_lockUpdate = false;
    int m_lastSelCol = 0;
    int m_lastSelRow = 0;
};
