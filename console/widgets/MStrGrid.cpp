/*
 * Paints grid cells over what the base class drew, with fixed cells split into stacked bold lines.
 * Colours start from the palette and the grid, and OnGetColorCell may replace them just before a
 * line or cell is filled. Drawing also changes the layout: columns widen if AutoWidth is on, and
 * fixed rows grow to hold their lines. Neither shrinks again here.
 */
#include "console/widgets/MStrGrid.h"

#include <QFontInfo>
#include <QPainter>

namespace {

// What cuts a fixed cell's text into its lines (SeparatorChar).
constexpr QChar kSeparatorChar = QLatin1Char('|');

} // namespace

TMStrGrid::TMStrGrid(QWidget *parent)
    : TStringGrid(parent)
{
}

void TMStrGrid::SetAutoWidth(bool on)
{
    m_autoWidth = on;
    viewport()->update();
}

QStringList TMStrGrid::Pieces(const QString &text) const
{
    QStringList out;
    for (const QString &s : text.split(kSeparatorChar))
        out << s.trimmed();
    return out;
}

void TMStrGrid::widen(int col, const QFont &font, const QString &text)
{
    const int need = QFontMetrics(font).horizontalAdvance(text) + 10;
    if (m_autoWidth && ColWidths(col) < need)
        SetColWidths(col, need);
}

// Fixed cells are measured in bold and piece by piece, as DrawCell paints them; the unsplit text
// would give too large a width.
int TMStrGrid::CellTextWidth(int col, int row) const
{
    if (!IsFixed(col, row))
        return TStringGrid::CellTextWidth(col, row);
    const QString text = Cells(col, row);
    if (text.isEmpty())
        return 0;
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int w = 0;
    for (const QString &piece : Pieces(text))
        w = qMax(w, fm.horizontalAdvance(piece));
    return w;
}

void TMStrGrid::DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state)
{
    TStringGrid::DrawCell(p, col, row, rect, state);
    const QString text = Cells(col, row);
    const QColor baseFont = palette().color(QPalette::Text);
    if (state.fixed) {
        if (text.isEmpty())
            return;
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        const QFontMetrics fm(bold);
        // QFontInfo reports the real pixel size, whereas a font set in points has a pixelSize of
        // -1.
        const int fh = QFontInfo(bold).pixelSize();
        const int middle = rect.left() + rect.width() / 2;
        int top = rect.top();
        int n = 0;
        for (const QString &piece : Pieces(text)) {
            QColor fc = baseFont, bc = FixedColor();
            if (OnGetColorCell)
                OnGetColorCell(this, col, row, fc, bc);
            widen(col, bold, piece);
            // The band reaches down to the cell's bottom, so the next piece paints over its lower
            // part and the last piece's colour fills what remains.
            const QRect clip(rect.left(), top, rect.width(), rect.bottom() - top + 1);
            p.fillRect(clip, bc);
            p.setPen(fc);
            p.setClipRect(clip);
            const QString shown = FittedText(fm, piece, rect.width() - 2);
            p.drawText(qMax(rect.left() + 1, middle - fm.horizontalAdvance(shown) / 2), top + fm.ascent(), shown);
            p.setClipping(false);
            ++n;
            // With 12-pixel type, three lines need 3 * 14 = 42 pixels, while the lines themselves
            // start 13 pixels apart.
            if (RowHeights(row) < n * (fh + 2))
                SetRowHeights(row, n * (fh + 2));
            top += fh + 1;
        }
        return;
    }
    QColor fc = state.selected ? palette().color(QPalette::HighlightedText) : baseFont;
    // The handler gets the selection colours as its starting values, so one that sets colours
    // regardless hides the selection.
    QColor bc = state.selected ? palette().color(QPalette::Highlight) : GridColor();
    if (OnGetColorCell)
        OnGetColorCell(this, col, row, fc, bc);
    widen(col, font(), text);
    p.fillRect(rect, bc);
    p.setPen(fc);
    const QFontMetrics fm(font());
    p.drawText(rect.left() + 2, rect.top() + fm.ascent(), FittedText(fm, text, rect.width() - 2));
}
