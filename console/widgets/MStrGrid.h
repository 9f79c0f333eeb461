#pragma once
#include "console/widgets/StrGrid.h"

#include <QColor>
#include <QWidget>
#include <functional>

class TMStrGrid;

// Font and brush colours of a cell (or of one line of a fixed cell), asked for as it is drawn.
using TOnGetColorCell = std::function<void(TMStrGrid *Sender, int ACol, int ARow, QColor &FontColor,
                                           QColor &BrushColor)>;

// String grid whose fixed cells hold several bold lines, cut at SeparatorChar and
// centred, and whose cells take their colours from OnGetColorCell. With AutoWidth a
// column widens to the widest text it draws; a fixed row grows to its lines.
class TMStrGrid : public TStringGrid
{
    Q_OBJECT
public:
    explicit TMStrGrid(QWidget *parent = nullptr);

    TOnGetColorCell OnGetColorCell;
    void SetAutoWidth(bool on);

    // The lines of a fixed cell's text, each trimmed.
    QStringList Pieces(const QString &text) const;

    void DrawCell(QPainter &p, int col, int row, const QRect &rect, const TDrawState &state) override;
    // A fixed cell's widest line in bold, another cell's text.
    int CellTextWidth(int col, int row) const override;

private:
    void widen(int col, const QFont &font, const QString &text);

    bool m_autoWidth = false;
};
