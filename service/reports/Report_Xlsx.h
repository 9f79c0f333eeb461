#pragma once
// One worksheet built cell by cell as the Excel report addresses it (rows and
// columns from 1, properties set one by one on cells and ranges), written as a .xlsx
// workbook through libxlsxwriter as its rows are finished (the library's constant
// memory mode: a finished row is written and dropped), so that what is held does not
// grow with the rows. The rows go, compressed as they come, into a file of the
// workbook's folder; the library packs the other parts (in memory, from files of that
// folder), and the workbook is written beside its place with the rows joined to the
// library's sheet, read back whole and only then put in place. So the folder holds
// the compressed rows and one workbook at most, every write is checked, a failure
// names its cause and leaves an older file as it was, and a folder without room is
// told how much the workbook needs.
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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

// The rows of the sheet from FirstRow() on; those before it have been written.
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
    // The cell at row, col; null when nothing was set on it (or its row is written).
    const TXlsxCell *At(int row, int col) const;
    // The first row held: the rows before it are written and gone.
    int FirstRow() const { return m_first; }
    // The last row held with a cell set (FirstRow() - 1 when none); columns of a
    // row up to its last cell.
    int LastRow() const { return m_first + int(m_rows.size()) - 1; }
    int LastColumn(int row) const;
    // The ranges merged since the last call, handed over (the workbook merges them
    // once it writes their last row).
    std::vector<TXlsxRange> TakeMerges() { return std::exchange(m_merges, {}); }
    const std::map<int, double> &ColumnWidths() const { return m_widths; }
    // A cell of a written row was set (what it was set to is lost).
    bool WrittenRowTouched() const { return m_late; }

    // The rows before row dropped (they are written).
    void DropRowsBefore(int row);

private:
    TXlsxCell &cell(int row, int col);
    template <class F> void each(const TXlsxRange &r, F f);

    // row by row from m_first, each row's cells from column 1 up to its last one set
    std::deque<std::vector<TXlsxCell>> m_rows;
    int m_first = 1;
    std::vector<TXlsxRange> m_merges;
    std::map<int, double> m_widths;
    TXlsxCell m_scratch;   // takes what is set on a written row
    bool m_late = false;
};

// Whether a cell of this number format stores the text as a number.
bool XlsxNumberText(const QString &text, double *value = nullptr);

// A workbook of one sheet, written as its rows are finished: the sheet holds the rows
// not written yet; WriteRowsBefore hands the finished ones to the workbook, Complete
// writes it beside its place and PutInPlace puts it there.
class TXlsxBook
{
public:
    // The rows and the library's temporary files go into tempFolder (the current
    // directory when empty; the workbook's own), which must take files: else Ok() is
    // false and Error() says why. A folder without room still takes the rows: they are
    // counted, and Complete tells the room the workbook needs.
    explicit TXlsxBook(const QString &sheetName, const QString &tempFolder = QString());
    ~TXlsxBook();
    TXlsxBook(const TXlsxBook &) = delete;
    TXlsxBook &operator=(const TXlsxBook &) = delete;

    // false when the workbook could not be started (the reason in Error()).
    bool Ok() const;
    QString Error() const;
    TXlsxSheet &Sheet() { return m_sheet; }

    // The sheet's rows before row are finished: written and dropped. false (the
    // reason in Error()) when the workbook refused one.
    bool WriteRowsBefore(int row);
    // Writes the rest of the sheet, completes the workbook and writes it beside path
    // (in the same folder), then reads it back: every part whole, the sheet with every
    // row and merged range written. That takes a while: it runs on a thread of its own
    // while the window's messages are served. false with a reason in error when it
    // failed (nothing is left beside path then); a folder without room for it says so
    // and how much room the workbook needs (RoomNeeded).
    bool Complete(const QString &path, QString *error = nullptr);
    // The workbook Complete wrote put in place of path's file. false with a reason in
    // error when it could not be; the file at path is then untouched and no temporary
    // file is left.
    bool PutInPlace(QString *error = nullptr);
    // The room the workbook's folder needs free for it, in bytes (whole blocks of its
    // file system): the compressed rows beside the largest of the library's files of
    // parts, then beside the workbook. Known once Complete ran; 0 before.
    qint64 RoomNeeded() const;

    // Cells written so far (with a text or a property).
    qint64 CellsWritten() const { return m_cells; }

private:
    struct Data;
    std::unique_ptr<Data> d;
    TXlsxSheet m_sheet;
    qint64 m_cells = 0;
};

// A size as the user reads it: whole kilobytes below a megabyte, else megabytes or
// gigabytes with one decimal after a comma ("640 КБ", "3,2 МБ"); rounded up (room
// needed) or down (room there is).
QString RoomText(qint64 bytes, bool roundUp);

// What a completed workbook must hold: the parts the library writes, each a whole XML
// document, and a sheet holding the rows' text (rowsBytes long at least), rows rows
// and merges merged ranges. false with the reason in why; fd is the workbook's file.
bool XlsxBookWhole(int fd, qint64 rowsBytes, qint64 rows, qint64 merges, QString *why);

} // namespace Report_
