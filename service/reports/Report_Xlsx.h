#pragma once
// One worksheet built cell by cell as the Excel report addresses it (rows and
// columns from 1, properties set one by one on cells and ranges), written as a .xlsx
// workbook through libxlsxwriter. The workbook is made in memory and written whole
// through a checked write (beside the target, then put in place), so a failed write
// names its cause and leaves an older file as it was.
#include <QString>
#include <QtGlobal>
#include <map>
#include <utility>
#include <vector>

namespace Report_ {

// Excel's border weights: 1 hairline, 2 thin, 3 medium, 4 thick; 0 none.
enum : quint8 { bwNone = 0, bwHairline = 1, bwThin = 2, bwMedium = 3, bwThick = 4 };
// Edges as Excel numbers them for a range's Borders item.
enum TXlsxEdge : int { edLeft = 1, edRight = 2, edTop = 3, edBottom = 4 };

struct TXlsxStyle
{
    bool Bold = false;
    bool Wrap = false;
    // the number format; empty is General, "@" keeps the cell's text as text
    QString NumberFormat;
    quint8 Left = bwNone, Right = bwNone, Top = bwNone, Bottom = bwNone;

    bool operator<(const TXlsxStyle &o) const;
    bool operator==(const TXlsxStyle &o) const = default;
};

struct TXlsxCell
{
    QString Text;
    TXlsxStyle Style;
};

struct TXlsxRange
{
    int Row1 = 0, Col1 = 0, Row2 = 0, Col2 = 0;
};

class TXlsxSheet
{
public:
    TXlsxSheet() = default;
    TXlsxSheet(const TXlsxSheet &) = delete;
    TXlsxSheet &operator=(const TXlsxSheet &) = delete;

    // A value as Excel takes a text assigned to a cell: a decimal number (optional
    // minus, digits, optionally a point and digits) becomes a number unless the cell
    // is formatted as text ("@"); anything else stays the text.
    void SetText(int row, int col, const QString &text);
    QString Text(int row, int col) const;

    // Properties set on every cell of the range (a single cell when row2/col2 are 0).
    void SetBorders(const TXlsxRange &r, quint8 weight);             // all edges
    void SetEdge(int row, int col, TXlsxEdge edge, quint8 weight);
    void SetWrap(const TXlsxRange &r, bool wrap = true);
    void SetNumberFormat(const TXlsxRange &r, const QString &format);
    void SetBold(int row, int col, bool bold = true);
    // Merges the range; a single cell is not merged (as Excel leaves it).
    void Merge(const TXlsxRange &r);
    void SetColumnWidth(int col, double width);

    // The cell at row, col, made (with those before it) when not there yet: its
    // text and properties set at once.
    TXlsxCell &Cell(int row, int col) { return cell(row, col); }
    // The cell at row, col; null when nothing was set on it.
    const TXlsxCell *At(int row, int col) const;
    // Rows with a cell set (the last of them); columns of a row up to its last cell.
    int LastRow() const { return int(m_rows.size()); }
    int LastColumn(int row) const;
    // Cells with a text or a property.
    qint64 CellCount() const;
    const std::vector<TXlsxRange> &Merges() const { return m_merges; }
    const std::map<int, double> &ColumnWidths() const { return m_widths; }

private:
    TXlsxCell &cell(int row, int col);
    template <class F> void each(const TXlsxRange &r, F f);

    // row by row from 1, each row's cells from column 1 up to its last one set
    std::vector<std::vector<TXlsxCell>> m_rows;
    std::vector<TXlsxRange> m_merges;
    std::map<int, double> m_widths;
};

// Whether a cell of this number format stores the text as a number.
bool XlsxNumberText(const QString &text, double *value = nullptr);

// Writes the sheet, named sheetName, as the only sheet of a workbook at path. false
// with a reason in error when the file could not be written; the file at path is
// then untouched and no temporary file is left.
bool WriteXlsx(const TXlsxSheet &sheet, const QString &sheetName, const QString &path, QString *error = nullptr);

} // namespace Report_
