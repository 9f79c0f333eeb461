#include "service/reports/Report_Xlsx.h"

#include "common/FileWrite.h"

#include <QFile>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>
#include <xlsxwriter.h>

namespace Report_ {

bool TXlsxStyle::operator<(const TXlsxStyle &o) const
{
    return std::tie(Bold, Wrap, NumberFormat, Left, Right, Top, Bottom) <
           std::tie(o.Bold, o.Wrap, o.NumberFormat, o.Left, o.Right, o.Top, o.Bottom);
}

bool XlsxNumberText(const QString &text, double *value)
{
    // an optional minus, digits, optionally a point and digits
    const qsizetype n = text.size();
    char digits[64];
    if (n == 0 || n >= qsizetype(sizeof digits))
        return false;
    qsizetype i = 0;
    if (text[0] == QLatin1Char('-'))
        ++i;
    const qsizetype first = i;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
        ++i;
    if (i == first)
        return false;
    if (i < n && text[i] == QLatin1Char('.')) {
        const qsizetype point = ++i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        if (i == point)
            return false;
    }
    if (i != n)
        return false;
    for (qsizetype k = 0; k < n; ++k)
        digits[k] = char(text[k].unicode());
    double v = 0;
    if (std::from_chars(digits, digits + n, v).ec != std::errc())
        return false;
    if (value)
        *value = v == 0 ? 0.0 : v;   // "-0.00" is stored as 0, as Excel does
    return true;
}

template <class F> void TXlsxSheet::each(const TXlsxRange &r, F f)
{
    const int r2 = r.Row2 > 0 ? r.Row2 : r.Row1, c2 = r.Col2 > 0 ? r.Col2 : r.Col1;
    for (int row = r.Row1; row <= r2; ++row)
        for (int col = r.Col1; col <= c2; ++col)
            f(cell(row, col));
}

TXlsxCell &TXlsxSheet::cell(int row, int col)
{
    if (std::size_t(row) > m_rows.size())
        m_rows.resize(std::size_t(row));
    std::vector<TXlsxCell> &cells = m_rows[std::size_t(row - 1)];
    if (std::size_t(col) > cells.size())
        cells.resize(std::size_t(col));
    return cells[std::size_t(col - 1)];
}

const TXlsxCell *TXlsxSheet::At(int row, int col) const
{
    if (row < 1 || col < 1 || std::size_t(row) > m_rows.size())
        return nullptr;
    const std::vector<TXlsxCell> &cells = m_rows[std::size_t(row - 1)];
    return std::size_t(col) > cells.size() ? nullptr : &cells[std::size_t(col - 1)];
}

int TXlsxSheet::LastColumn(int row) const
{
    return row < 1 || std::size_t(row) > m_rows.size() ? 0 : int(m_rows[std::size_t(row - 1)].size());
}

qint64 TXlsxSheet::CellCount() const
{
    qint64 n = 0;
    for (const std::vector<TXlsxCell> &cells : m_rows)
        for (const TXlsxCell &c : cells)
            n += !c.Text.isEmpty() || !(c.Style == TXlsxStyle());
    return n;
}

void TXlsxSheet::SetText(int row, int col, const QString &text) { cell(row, col).Text = text; }

QString TXlsxSheet::Text(int row, int col) const
{
    const TXlsxCell *c = At(row, col);
    return c ? c->Text : QString();
}

void TXlsxSheet::SetBorders(const TXlsxRange &r, quint8 weight)
{
    each(r, [&](TXlsxCell &c) { c.Style.Left = c.Style.Right = c.Style.Top = c.Style.Bottom = weight; });
}

void TXlsxSheet::SetEdge(int row, int col, TXlsxEdge edge, quint8 weight)
{
    TXlsxStyle &s = cell(row, col).Style;
    switch (edge) {
    case edLeft: s.Left = weight; break;
    case edRight: s.Right = weight; break;
    case edTop: s.Top = weight; break;
    case edBottom: s.Bottom = weight; break;
    }
}

void TXlsxSheet::SetWrap(const TXlsxRange &r, bool wrap)
{
    each(r, [&](TXlsxCell &c) { c.Style.Wrap = wrap; });
}

void TXlsxSheet::SetNumberFormat(const TXlsxRange &r, const QString &format)
{
    each(r, [&](TXlsxCell &c) { c.Style.NumberFormat = format; });
}

void TXlsxSheet::SetBold(int row, int col, bool bold) { cell(row, col).Style.Bold = bold; }

void TXlsxSheet::Merge(const TXlsxRange &r)
{
    const int r2 = r.Row2 > 0 ? r.Row2 : r.Row1, c2 = r.Col2 > 0 ? r.Col2 : r.Col1;
    if (r2 == r.Row1 && c2 == r.Col1)
        return;
    m_merges.push_back({r.Row1, r.Col1, r2, c2});
}

void TXlsxSheet::SetColumnWidth(int col, double width) { m_widths[col] = width; }


namespace {

quint8 lxwBorder(quint8 weight)
{
    switch (weight) {
    case bwHairline: return LXW_BORDER_HAIR;
    case bwThin: return LXW_BORDER_THIN;
    case bwMedium: return LXW_BORDER_MEDIUM;
    case bwThick: return LXW_BORDER_THICK;
    default: return LXW_BORDER_NONE;
    }
}

// The workbook being written, with one format per distinct style.
class Book
{
public:
    explicit Book(const QByteArray &file) : m_book(workbook_new(file.constData())) {}
    ~Book()
    {
        if (m_book)
            lxw_workbook_free(m_book);   // a failure before Close: nothing is written
    }
    Book(const Book &) = delete;
    Book &operator=(const Book &) = delete;

    lxw_workbook *get() const { return m_book; }
    lxw_format *format(const TXlsxStyle &s)
    {
        if (s == TXlsxStyle())
            return nullptr;
        // cells of one kind come in runs
        if (m_lastFormat && s == m_lastStyle)
            return m_lastFormat;
        m_lastStyle = s;
        const auto it = m_formats.find(s);
        if (it != m_formats.end())
            return m_lastFormat = it->second;
        lxw_format *f = workbook_add_format(m_book);
        if (s.Bold)
            format_set_bold(f);
        if (s.Wrap)
            format_set_text_wrap(f);
        if (!s.NumberFormat.isEmpty())
            format_set_num_format(f, s.NumberFormat.toUtf8().constData());
        format_set_left(f, lxwBorder(s.Left));
        format_set_right(f, lxwBorder(s.Right));
        format_set_top(f, lxwBorder(s.Top));
        format_set_bottom(f, lxwBorder(s.Bottom));
        m_formats.emplace(s, f);
        return m_lastFormat = f;
    }
    lxw_error Close()
    {
        const lxw_error e = workbook_close(m_book);
        m_book = nullptr;
        return e;
    }

private:
    lxw_workbook *m_book;
    std::map<TXlsxStyle, lxw_format *> m_formats;
    TXlsxStyle m_lastStyle;
    lxw_format *m_lastFormat = nullptr;
};

QString lxwText(lxw_error e) { return QString::fromUtf8(lxw_strerror(e)); }

lxw_error writeCell(lxw_worksheet *ws, int row, int col, const TXlsxCell &c, lxw_format *f)
{
    const lxw_row_t r = lxw_row_t(row - 1);
    const lxw_col_t k = lxw_col_t(col - 1);
    double v = 0;
    if (c.Text.isEmpty())
        return f ? worksheet_write_blank(ws, r, k, f) : LXW_NO_ERROR;
    if (c.Style.NumberFormat != QLatin1String("@") && XlsxNumberText(c.Text, &v))
        return worksheet_write_number(ws, r, k, v, f);
    return worksheet_write_string(ws, r, k, c.Text.toUtf8().constData(), f);
}

// Writes the whole workbook into file; the reason of a failure in error.
bool writeBook(const TXlsxSheet &sheet, const QString &sheetName, const QString &file, QString &error)
{
    Book book(QFile::encodeName(file));
    if (!book.get()) {
        error = QStringLiteral("cannot start the workbook");
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(book.get(), sheetName.toUtf8().constData());
    if (!ws) {
        error = QStringLiteral("cannot add the sheet");
        return false;
    }
    lxw_error e = LXW_NO_ERROR;
    for (const auto &[col, width] : sheet.ColumnWidths())
        if (e == LXW_NO_ERROR)
            e = worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
    // merges first: merging writes its range, the cells then take their own values
    for (const TXlsxRange &m : sheet.Merges()) {
        if (e != LXW_NO_ERROR)
            break;
        const TXlsxCell *first = sheet.At(m.Row1, m.Col1);
        const TXlsxStyle style = first ? first->Style : TXlsxStyle();
        e = worksheet_merge_range(ws, lxw_row_t(m.Row1 - 1), lxw_col_t(m.Col1 - 1), lxw_row_t(m.Row2 - 1),
                                  lxw_col_t(m.Col2 - 1), "", book.format(style));
    }
    for (int row = 1; row <= sheet.LastRow() && e == LXW_NO_ERROR; ++row)
        for (int col = 1; col <= sheet.LastColumn(row) && e == LXW_NO_ERROR; ++col) {
            const TXlsxCell &c = *sheet.At(row, col);
            e = writeCell(ws, row, col, c, book.format(c.Style));
        }
    if (e != LXW_NO_ERROR) {
        error = lxwText(e);
        return false;
    }
    errno = 0;
    e = book.Close();
    if (e != LXW_NO_ERROR) {
        // a failed file operation leaves the system's cause in errno
        const int cause = errno;
        error = lxwText(e);
        if (cause != 0)
            error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(cause));
        return false;
    }
    return true;
}

// The workbook's bytes: libxlsxwriter writes into a file of its own, kept in memory
// (a memfd), never on the target's disk, so a full disk is met by the checked write.
bool bookBytes(const TXlsxSheet &sheet, const QString &sheetName, QByteArray &bytes, QString &why)
{
    const int fd = memfd_create("Report.xlsx", MFD_CLOEXEC);
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    bool ok = writeBook(sheet, sheetName, QStringLiteral("/proc/self/fd/%1").arg(fd), why);
    if (ok) {
        QFile in;
        ok = in.open(fd, QIODevice::ReadOnly) && in.seek(0);
        if (ok)
            bytes = in.readAll();
        if (!ok || bytes.isEmpty()) {
            ok = false;
            why = in.errorString();
        }
    }
    ::close(fd);
    return ok;
}

} // namespace

bool WriteXlsx(const TXlsxSheet &sheet, const QString &sheetName, const QString &path, QString *error)
{
    QString why;
    QByteArray bytes;
    const bool ok = bookBytes(sheet, sheetName, bytes, why) && common::WriteWholeFile(path, bytes, &why);
    if (error)
        *error = why;
    return ok;
}

} // namespace Report_
