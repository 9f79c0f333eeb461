#include "service/reports/Report_Xlsx.h"

#include "common/FileWrite.h"
#include "service/config/Rave.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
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
    if (row < m_first) {
        // the row is in the workbook already
        m_late = true;
        m_scratch = TXlsxCell();
        return m_scratch;
    }
    const std::size_t i = std::size_t(row - m_first);
    if (i >= m_rows.size())
        m_rows.resize(i + 1);
    std::vector<TXlsxCell> &cells = m_rows[i];
    if (std::size_t(col) > cells.size())
        cells.resize(std::size_t(col));
    return cells[std::size_t(col - 1)];
}

const TXlsxCell *TXlsxSheet::At(int row, int col) const
{
    if (row < m_first || col < 1 || row > LastRow())
        return nullptr;
    const std::vector<TXlsxCell> &cells = m_rows[std::size_t(row - m_first)];
    return std::size_t(col) > cells.size() ? nullptr : &cells[std::size_t(col - 1)];
}

int TXlsxSheet::LastColumn(int row) const
{
    return row < m_first || row > LastRow() ? 0 : int(m_rows[std::size_t(row - m_first)].size());
}

void TXlsxSheet::DropRowsBefore(int row)
{
    while (m_first < row) {
        if (!m_rows.empty())
            m_rows.pop_front();
        ++m_first;
    }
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
    if (r.Row1 < m_first)
        m_late = true;
    else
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

// What the library's failure means for the user, in the words of the other messages.
QString lxwText(lxw_error e)
{
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("Не хватает памяти");
    case LXW_ERROR_CREATING_XLSX_FILE: return QStringLiteral("Не удалось создать файл книги");
    case LXW_ERROR_CREATING_TMPFILE: return QStringLiteral("Не удалось создать временный файл книги");
    case LXW_ERROR_READING_TMPFILE: return QStringLiteral("Не удалось прочитать временный файл книги");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return QStringLiteral("Не удалось упаковать книгу");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return QStringLiteral("Текст ячейки длиннее, чем допускает книга");
    default: return QStringLiteral("Ошибка записи книги (код %1)").arg(int(e));
    }
}

bool hasContent(const TXlsxCell &c) { return !c.Text.isEmpty() || !(c.Style == TXlsxStyle()); }

} // namespace

// The workbook being written into a file kept in memory (a memfd), never on the
// target's disk, so that a full disk is met by the checked write that puts it in
// place; one format per distinct style.
struct TXlsxBook::Data
{
    int fd = -1;
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    QString error;
    bool completed = false;
    std::map<TXlsxStyle, lxw_format *> formats;
    TXlsxStyle lastStyle;
    lxw_format *lastFormat = nullptr;
    // merged ranges not yet in the workbook, each with its first cell's style once
    // its first row is written (the style of the cells of the range left unset)
    struct Pending
    {
        TXlsxRange range;
        TXlsxStyle style;
    };
    std::vector<Pending> merges;

    ~Data()
    {
        if (book) {
            // not completed: nothing is written. The library closes a sheet's file of
            // written rows only when it completes the workbook; freed without, it would
            // keep the file (deleted, with the rows in it) open until the program ends.
            if (sheet && sheet->optimize_tmpfile) {
                std::fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
                sheet->file = nullptr;
            }
            lxw_workbook_free(book);
        }
        if (fd >= 0)
            ::close(fd);
    }

    lxw_format *format(const TXlsxStyle &s)
    {
        if (s == TXlsxStyle())
            return nullptr;
        // cells of one kind come in runs
        if (lastFormat && s == lastStyle)
            return lastFormat;
        lastStyle = s;
        const auto it = formats.find(s);
        if (it != formats.end())
            return lastFormat = it->second;
        lxw_format *f = workbook_add_format(book);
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
        formats.emplace(s, f);
        return lastFormat = f;
    }

    lxw_error writeCell(int row, int col, const TXlsxCell &c, lxw_format *f)
    {
        const lxw_row_t r = lxw_row_t(row - 1);
        const lxw_col_t k = lxw_col_t(col - 1);
        double v = 0;
        if (c.Text.isEmpty())
            return f ? worksheet_write_blank(sheet, r, k, f) : LXW_NO_ERROR;
        if (c.Style.NumberFormat != QLatin1String("@") && XlsxNumberText(c.Text, &v))
            return worksheet_write_number(sheet, r, k, v, f);
        return worksheet_write_string(sheet, r, k, c.Text.toUtf8().constData(), f);
    }
};

TXlsxBook::TXlsxBook(const QString &sheetName) : d(std::make_unique<Data>())
{
    d->fd = memfd_create("Report.xlsx", MFD_CLOEXEC);
    if (d->fd < 0) {
        d->error = common::SystemCause(errno);
        return;
    }
    lxw_workbook_options options{};
    // a finished row goes to the library's file at once; texts are then written in
    // their cells instead of a table of shared strings
    options.constant_memory = LXW_TRUE;
    d->book = workbook_new_opt(QFile::encodeName(QStringLiteral("/proc/self/fd/%1").arg(d->fd)).constData(), &options);
    if (d->book)
        d->sheet = workbook_add_worksheet(d->book, sheetName.toUtf8().constData());
    if (!d->sheet)
        d->error = QStringLiteral("Не удалось начать книгу");
}

TXlsxBook::~TXlsxBook() = default;

bool TXlsxBook::Ok() const { return d->error.isEmpty() && (d->sheet || d->completed); }

QString TXlsxBook::Error() const { return d->error; }

bool TXlsxBook::WriteRowsBefore(int before)
{
    if (!Ok() || d->completed)
        return false;
    for (const TXlsxRange &m : m_sheet.TakeMerges())
        d->merges.push_back({m, TXlsxStyle()});
    lxw_error e = LXW_NO_ERROR;
    for (int row = m_sheet.FirstRow(); row < before && e == LXW_NO_ERROR; ++row) {
        // the cell's own text and style; else, inside a merged range, a blank of
        // the range's first cell's style, as merging leaves its cells
        auto put = [&](int col) -> lxw_error {
            const TXlsxCell *c = m_sheet.At(row, col);
            if (c && hasContent(*c)) {
                ++m_cells;
                return d->writeCell(row, col, *c, d->format(c->Style));
            }
            for (const Data::Pending &m : d->merges)
                if (row >= m.range.Row1 && row <= m.range.Row2 && col >= m.range.Col1 && col <= m.range.Col2) {
                    lxw_format *f = d->format(m.style);
                    return f ? worksheet_write_blank(d->sheet, lxw_row_t(row - 1), lxw_col_t(col - 1), f) : LXW_NO_ERROR;
                }
            return LXW_NO_ERROR;
        };
        int last = m_sheet.LastColumn(row);
        bool endsHere = false;
        for (Data::Pending &m : d->merges) {
            if (m.range.Row1 == row) {
                const TXlsxCell *first = m_sheet.At(row, m.range.Col1);
                m.style = first ? first->Style : TXlsxStyle();
            }
            if (row >= m.range.Row1 && row <= m.range.Row2)
                last = std::max(last, m.range.Col2);
            endsHere = endsHere || m.range.Row2 == row;
        }
        for (int col = 1; col <= last && e == LXW_NO_ERROR; ++col)
            e = put(col);
        if (!endsHere || e != LXW_NO_ERROR)
            continue;
        // A range goes into the workbook with its last row, the row being written.
        // Merging also writes blanks into the range's cells: the library refuses
        // those of the rows above (written already, each as it should be) and still
        // keeps the range, and this row's it overwrites, so they are written again.
        // No row is thus written out of turn.
        const qint64 cells = m_cells;
        for (auto it = d->merges.begin(); it != d->merges.end() && e == LXW_NO_ERROR;) {
            if (it->range.Row2 != row) {
                ++it;
                continue;
            }
            const TXlsxRange &m = it->range;
            e = worksheet_merge_range(d->sheet, lxw_row_t(m.Row1 - 1), lxw_col_t(m.Col1 - 1), lxw_row_t(m.Row2 - 1),
                                      lxw_col_t(m.Col2 - 1), "", d->format(it->style));
            for (int col = m.Col1; col <= m.Col2 && e == LXW_NO_ERROR; ++col)
                e = put(col);
            it = d->merges.erase(it);
        }
        m_cells = cells;
    }
    m_sheet.DropRowsBefore(before);
    if (e == LXW_NO_ERROR && m_sheet.WrittenRowTouched())
        d->error = QStringLiteral("Изменена уже записанная строка книги");
    else if (e != LXW_NO_ERROR)
        d->error = lxwText(e);
    return Ok();
}

bool TXlsxBook::Complete(QString *error)
{
    auto fail = [&](const QString &why) {
        if (d->error.isEmpty())
            d->error = why;
        if (error)
            *error = d->error;
        return false;
    };
    if (d->completed && Ok())
        return true;
    if (!Ok())
        return fail(QString());
    lxw_error e = LXW_NO_ERROR;
    for (const auto &[col, width] : m_sheet.ColumnWidths())
        if (e == LXW_NO_ERROR)
            e = worksheet_set_column(d->sheet, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr);
    if (e != LXW_NO_ERROR)
        return fail(lxwText(e));
    if (!WriteRowsBefore(m_sheet.LastRow() + 1))
        return fail(QString());
    // Packing the workbook takes a while (the sheet's text is compressed): it runs on
    // a thread of its own, which alone touches the workbook meanwhile.
    int cause = 0;
    lxw_workbook *book = std::exchange(d->book, nullptr);
    Rave::RunAside([&] {
        errno = 0;
        e = workbook_close(book);
        // a failed file operation leaves the system's cause in errno
        cause = errno;
    });
    d->sheet = nullptr;
    d->completed = true;
    if (e != LXW_NO_ERROR) {
        QString why = lxwText(e);
        if (cause != 0)
            why += QStringLiteral(": ") + common::SystemCause(cause);
        d->error = why;
        return fail(why);
    }
    return true;
}

bool TXlsxBook::PutInPlace(const QString &path, QString *error)
{
    QString why;
    auto fail = [&] {
        if (error)
            *error = why;
        return false;
    };
    if (!Complete(&why))
        return fail();
    // the bytes go over in pieces, so the whole file is never held at once, and on a
    // thread of their own (the disk is waited for)
    bool ok = false;
    Rave::RunAside([&] {
        QFile in;
        errno = 0;
        if (!in.open(d->fd, QIODevice::ReadOnly) || !in.seek(0) || in.size() <= 0) {
            why = common::FileCause(in, errno);
            return;
        }
        QSaveFile out(path);
        if (!common::OpenSaveFile(out, &why))
            return;
        ok = true;
        while (ok && !in.atEnd()) {
            errno = 0;
            const QByteArray piece = in.read(1 << 20);
            ok = !piece.isEmpty();
            if (!ok)
                why = common::FileCause(in, errno);
            else
                ok = common::WriteAll(out, piece.constData(), piece.size(), &why);
        }
        ok = ok && common::CommitFile(out, &why);
        if (!ok)
            out.cancelWriting();
    });
    return ok || fail();
}

} // namespace Report_
