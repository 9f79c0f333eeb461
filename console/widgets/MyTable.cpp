/*
 * Keeps a selection (m_sCol, m_sRow) and a read/write cursor (m_rwCol, m_rwRow) over a string grid
 * and colours both while the table is active. Callers place the selection, then read or write; the
 * text and number accessors first move the cursor onto it. Numeric reads share cellNumber and set
 * '.' as the process-wide separator beforehand. Painting goes from DrawCell to CellColor, which
 * works from the same two positions.
 */
#include "console/widgets/MyTable.h"

#include "common/SysUtils.h"
#include "console/devices/TableSort.h"
#include "console/link/NormalizeDecimalSeparator.h"

#include <QPainter>

namespace {

constexpr int kMaxIndex = 255;
// The column Sort orders by, and what cuts the cursor text into elements.
constexpr int kSortedCol = 1;
constexpr QChar kElementSeparator = QLatin1Char(' ');

// A cell's number: separators normalised, 0 when empty or not a number.
bool cellNumber(const QString &text, double &v)
{
    v = 0;
    if (text.trimmed().isEmpty())
        return false;
    return common::TryStrToFloat(NormalizeDecimalSeparator(text), v);
}

} // namespace

TMyTable::TMyTable(QWidget *parent)
    : TStringGrid(parent)
{
}

void TMyTable::repaintIfActive()
{
    if (m_active)
        viewport()->update();
}

QColor TMyTable::ColorCell() const
{
    return QColor(192, 192, 192);   // clSilver
}

QColor TMyTable::ColorSelected() const
{
    return QColor(0xF0, 0xF0, 0xF0);   // clBtnFace
}

QColor TMyTable::Color() const
{
    return Qt::white;
}

void TMyTable::SetS_Row(int v)
{
    // A rejected index leaves the old selection in place. With 300 rows, 255 is accepted and 256
    // is ignored.
    if (v < 0 || v >= RowCount() || v > kMaxIndex)
        return;
    m_sRow = v;
    repaintIfActive();
}

void TMyTable::SetS_Col(int v)
{
    if (v < 0 || v >= ColCount() || v > kMaxIndex)
        return;
    m_sCol = v;
    repaintIfActive();
}

void TMyTable::SetRW_Col(int v)
{
    m_rwCol = v;
    repaintIfActive();
}

void TMyTable::SetRW_Row(int v)
{
    if (v < 0 || v >= RowCount() || v > kMaxIndex)
        return;
    m_rwRow = v;
    // The selection row moves too; otherwise followSelection would pull the cursor back to the old
    // row on the next RW_Text.
    m_sRow = v;
    repaintIfActive();
}

void TMyTable::SetRW_Digits(quint8 v)
{
    m_rwDigits = v;
    repaintIfActive();
}

void TMyTable::followSelection()
{
    if (m_sCol >= 0 && m_sCol != m_rwCol)
        SetRW_Col(m_sCol);
    if (m_sRow >= 0 && m_sRow != m_rwRow)
        SetRW_Row(m_sRow);
}

QString TMyTable::RW_Text()
{
    followSelection();
    return Cells(m_rwCol, m_rwRow);
}

void TMyTable::SetRW_Text(const QString &text)
{
    if (m_sCol >= 0)
        m_rwCol = m_sCol;
    if (m_sRow >= 0)
        m_rwRow = m_sRow;
    SetCells(m_rwCol, m_rwRow, text);
}

float TMyTable::RW_Value()
{
    common::SetDecimalSeparator(QLatin1Char('.'));
    if (m_sCol >= 0)
        SetRW_Col(m_sCol);
    if (m_sRow >= 0)
        SetRW_Row(m_sRow);
    double v = 0;
    cellNumber(Cells(m_rwCol, m_rwRow), v);
    return float(v);
}

void TMyTable::SetRW_Value(float v)
{
    SetRW_Text(common::Format(QStringLiteral("%8.") + QString::number(m_rwDigits) + QStringLiteral("f"),
                              {double(v)}));
}

float TMyTable::RW_PosValue()
{
    common::SetDecimalSeparator(QLatin1Char('.'));
    const QString t = RW_Text();
    if (m_rwPos <= 0 || t.isEmpty())
        return 0;
    const QStringList parts = t.split(kElementSeparator);
    // Positions are capped at the last element: for "7 8 9" and m_rwPos 5, qMin gives 3 and index
    // 2 picks "9".
    const QString element = parts.at(qMin<qsizetype>(m_rwPos, parts.size()) - 1);
    double v = 0;
    cellNumber(element, v);
    return float(v);
}

int TMyTable::RW_PosCount()
{
    return 1 + int(RW_Text().count(kElementSeparator));
}

void TMyTable::Sort()
{
    common::SetDecimalSeparator(QLatin1Char('.'));
    // Row 0 stays out of the sort. Moving row + 1 to row swaps two neighbouring rows.
    TableSort::Rising(
        1, RowCount() - 1, [this](int row, double &v) { return cellNumber(Cells(kSortedCol, row), v); },
        [this](int row) { MoveRow(row + 1, row); });
}

QColor TMyTable::CellColor(int col, int row) const
{
    if (!m_active)
        return Color();
    // Tested before the selection, since the cursor cell often lies in the selected row or column
    // too and would take ColorSelected.
    if (col == m_rwCol && row == m_rwRow)
        return ColorCell();
    if (col == m_sCol || row == m_sRow)
        return ColorSelected();
    return Color();
}

void TMyTable::DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state)
{
    TStringGrid::DrawCell(p, col, row, rect, state);
    if (OnDrawCell)
        OnDrawCell(p, col, row, rect);
    if (state.fixed || state.focused)
        return;
    // Covers the base painting, selection highlight and first OnDrawCell output included, so the
    // text and the hook have to run again. Fixed and current cells have returned above and keep
    // the base look.
    p.fillRect(rect, CellColor(col, row));
    p.setPen(palette().color(QPalette::Text));
    DrawCellText(p, rect, Cells(col, row));
    if (OnDrawCell)
        OnDrawCell(p, col, row, rect);
}

void TMyTable::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Stored before the signal, so a handler of OnSelectCell already reads the new row; an invalid
    // index keeps the last one.
    if (current.isValid())
        m_lastSelRow = current.row();
    TStringGrid::currentChanged(current, previous);
    if (current.isValid())
        Q_EMIT OnSelectCell(current.column(), current.row());
}
