#include "service/reports/Report_Xlsx.h"

#include "common/FileWrite.h"
#include "service/config/Rave.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zlib.h>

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

// The cause of a failed write of the library's temporary files: the error number the
// failing call left, else the failure itself.
QString tempCause(int err)
{
    return err != 0 ? common::SystemCause(err) : QStringLiteral("Не удалось записать временный файл книги");
}

// The folder takes a file and its bytes (a file without a name where the file system
// allows it, else one that goes at once): false with the cause in why.
bool folderTakesFiles(const QByteArray &folder, QString *why)
{
    errno = 0;
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = folder + "/.Report.xlsx.XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0) {
        *why = common::SystemCause(errno);
        return false;
    }
    const char byte = 0;
    errno = 0;
    const bool ok = ::write(fd, &byte, 1) == 1;
    const int err = errno;
    ::close(fd);
    if (!ok)
        *why = tempCause(err);
    return ok;
}

// Why the folder cannot take a file of bytes more (no room, a file size limit);
// empty when it can as far as can be told.
QString roomFor(const QByteArray &folder, qint64 bytes)
{
    struct statvfs v{};
    if (::statvfs(folder.constData(), &v) == 0 && qint64(v.f_bavail) * qint64(v.f_frsize) < bytes)
        return common::SystemCause(ENOSPC);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && qint64(limit.rlim_cur) < bytes)
        return common::SystemCause(EFBIG);
    return QString();
}

} // namespace

// The workbook being written into a file kept in memory (a memfd), never on the
// target's disk, so that a full disk is met by the checked write that puts it in
// place; the library's temporary files in the folder given; one format per distinct
// style.
struct TXlsxBook::Data
{
    int fd = -1;
    QByteArray tmpdir;          // kept while the library may use it
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    QString error;
    bool completed = false;
    // what the sheet's part must hold: rows with a cell, merged ranges
    qint64 rowsFilled = 0, rangesMerged = 0;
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

TXlsxBook::TXlsxBook(const QString &sheetName, const QString &tempFolder) : d(std::make_unique<Data>())
{
    // the library's files of rows and parts: in the folder chosen, which must take
    // them (the library would go on to the system's temporary folder unasked)
    d->tmpdir = QFile::encodeName(QDir(tempFolder.isEmpty() ? QDir::currentPath() : tempFolder).absolutePath());
    if (!folderTakesFiles(d->tmpdir, &d->error))
        return;
    d->fd = memfd_create("Report.xlsx", MFD_CLOEXEC);
    if (d->fd < 0) {
        d->error = common::SystemCause(errno);
        return;
    }
    lxw_workbook_options options{};
    // a finished row goes to the library's file at once; texts are then written in
    // their cells instead of a table of shared strings
    options.constant_memory = LXW_TRUE;
    options.tmpdir = d->tmpdir.data();
    d->book = workbook_new_opt(QFile::encodeName(QStringLiteral("/proc/self/fd/%1").arg(d->fd)).constData(), &options);
    if (d->book)
        d->sheet = workbook_add_worksheet(d->book, sheetName.toUtf8().constData());
    if (!d->sheet) {
        d->error = QStringLiteral("Не удалось начать книгу");
        return;
    }
    // the file of rows is in the folder given
    struct stat folder{}, rows{};
    if (!d->sheet->optimize_tmpfile || ::stat(d->tmpdir.constData(), &folder) != 0 ||
        ::fstat(::fileno(d->sheet->optimize_tmpfile), &rows) != 0 || folder.st_dev != rows.st_dev)
        d->error = lxwText(LXW_ERROR_CREATING_TMPFILE);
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
    // the library's file of rows: a write it could not make stays marked on it
    FILE *rowsFile = d->sheet->optimize_tmpfile;
    bool rowsFileOk = true;
    int rowsFileErr = 0;
    for (int row = m_sheet.FirstRow(); row < before && e == LXW_NO_ERROR && rowsFileOk; ++row) {
        errno = 0;
        // whether the row holds a cell in the workbook
        bool filled = false;
        // the cell's own text and style; else, inside a merged range, a blank of
        // the range's first cell's style, as merging leaves its cells
        auto put = [&](int col) -> lxw_error {
            const TXlsxCell *c = m_sheet.At(row, col);
            if (c && hasContent(*c)) {
                ++m_cells;
                filled = true;
                return d->writeCell(row, col, *c, d->format(c->Style));
            }
            for (const Data::Pending &m : d->merges)
                if (row >= m.range.Row1 && row <= m.range.Row2 && col >= m.range.Col1 && col <= m.range.Col2) {
                    lxw_format *f = d->format(m.style);
                    filled = filled || f;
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
        // the row before this one went into the file of rows as this one began
        rowsFileOk = !(rowsFile && std::ferror(rowsFile));
        rowsFileErr = rowsFileOk ? 0 : errno;
        if (!endsHere || e != LXW_NO_ERROR || !rowsFileOk) {
            d->rowsFilled += filled ? 1 : 0;
            continue;
        }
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
            if (e == LXW_NO_ERROR) {
                ++d->rangesMerged;
                filled = filled || m.Row1 == row;
            }
            for (int col = m.Col1; col <= m.Col2 && e == LXW_NO_ERROR; ++col)
                e = put(col);
            it = d->merges.erase(it);
        }
        m_cells = cells;
        d->rowsFilled += filled ? 1 : 0;
    }
    m_sheet.DropRowsBefore(before);
    if (!rowsFileOk)
        d->error = tempCause(rowsFileErr);
    else if (e == LXW_NO_ERROR && m_sheet.WrittenRowTouched())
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
    // The library writes the last row into its file of rows as it completes the
    // workbook, and never looks at a write of that file again: the row goes there
    // now, and the file is flushed and checked, so that the sheet is made of rows
    // every byte of which is on the disk.
    FILE *rowsFile = d->sheet->optimize_tmpfile;
    errno = 0;
    lxw_worksheet_write_single_row(d->sheet);
    if (rowsFile && (std::fflush(rowsFile) != 0 || std::ferror(rowsFile)))
        return fail(tempCause(errno));
    const qint64 rowsBytes = rowsFile ? qint64(::ftello(rowsFile)) : 0;
    // The sheet's part is made of the rows' text in a file of its own beside them,
    // with the merged ranges after it (the other parts are small): without room for
    // it the workbook would come out cut.
    const QString room = roomFor(d->tmpdir, rowsBytes + d->rangesMerged * 32 + 64 * 1024);
    if (!room.isEmpty())
        return fail(room);
    // Packing the workbook takes a while (the sheet's text is compressed): it runs on
    // a thread of its own, which alone touches the workbook meanwhile. The library
    // does not check the writes of the parts' temporary files either: the workbook is
    // read back, every part whole, its sheet with every row and range.
    int cause = 0;
    bool whole = false;
    QString notWhole;
    lxw_workbook *book = std::exchange(d->book, nullptr);
    Rave::RunAside([&] {
        errno = 0;
        e = workbook_close(book);
        // a failed file operation leaves the system's cause in errno
        cause = errno;
        if (e == LXW_NO_ERROR)
            whole = XlsxBookWhole(d->fd, rowsBytes, d->rowsFilled, d->rangesMerged, &notWhole);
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
    if (!whole) {
        // a part cut short: by what the failing write left, else by what is missing
        d->error = cause != 0 ? common::SystemCause(cause) : notWhole;
        return fail(d->error);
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

namespace {

quint16 le16(const uchar *p) { return quint16(p[0] | p[1] << 8); }
quint32 le32(const uchar *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

bool readAt(int fd, qint64 at, void *to, qint64 n)
{
    auto *p = static_cast<char *>(to);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, size_t(n), off_t(at));
        if (got <= 0)
            return false;
        p += got;
        at += got;
        n -= got;
    }
    return true;
}

// One part of the workbook read through: its size and CRC as the zip's directory
// gives them, what it holds counted as it is inflated.
class TPartReader
{
public:
    explicit TPartReader(std::vector<std::string_view> counted) : m_counted(std::move(counted)), m_counts(m_counted.size())
    {
        for (std::string_view c : m_counted)
            m_keep = std::max(m_keep, c.size());
    }
    // The part's bytes in order.
    void Feed(const char *p, std::size_t n)
    {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(p), uInt(n));
        m_size += qint64(n);
        if (m_head.size() < 512)
            m_head.append(p, std::min(n, 512 - m_head.size()));
        // what is counted may lie across two pieces: the end of the last one goes first
        m_window.assign(m_carry);
        m_window.append(p, n);
        for (std::size_t i = 0; i < m_counted.size(); ++i) {
            const std::string_view what = m_counted[i];
            for (std::size_t at = m_window.find(what); at != std::string::npos; at = m_window.find(what, at + 1))
                if (at + what.size() > m_carry.size())   // not counted with the last piece
                    ++m_counts[i];
        }
        const std::size_t keep = std::min(m_window.size(), std::max<std::size_t>(m_keep, 64));
        m_carry.assign(m_window, m_window.size() - keep, keep);
    }
    quint32 Crc() const { return quint32(m_crc); }
    qint64 Size() const { return m_size; }
    qint64 Count(std::size_t i) const { return m_counts[i]; }
    // The document ends with the end tag of its first element.
    bool Closed() const
    {
        std::size_t at = 0;
        if (m_head.compare(0, 5, "<?xml") == 0) {
            at = m_head.find("?>");
            if (at == std::string::npos)
                return false;
            at += 2;
        }
        at = m_head.find('<', at);
        if (at == std::string::npos)
            return false;
        std::size_t end = at + 1;
        while (end < m_head.size() && m_head[end] != ' ' && m_head[end] != '>' && m_head[end] != '/' &&
               m_head[end] != '\r' && m_head[end] != '\n')
            ++end;
        const std::string close = "</" + m_head.substr(at + 1, end - at - 1) + ">";
        std::string tail = m_carry;
        while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
            tail.pop_back();
        return end > at + 1 && tail.size() >= close.size() && tail.compare(tail.size() - close.size(), close.size(), close) == 0;
    }

private:
    std::vector<std::string_view> m_counted;
    std::vector<qint64> m_counts;
    std::size_t m_keep = 0;
    uLong m_crc = crc32(0, nullptr, 0);
    qint64 m_size = 0;
    std::string m_head, m_carry, m_window;
};

// The part stored at offset (its local header) inflated into reader; false when its
// bytes do not inflate to their stored size.
bool readPart(int fd, qint64 fileSize, qint64 offset, int method, qint64 packed, qint64 size, TPartReader &reader)
{
    uchar local[30];
    if (offset < 0 || offset + 30 > fileSize || !readAt(fd, offset, local, 30) || le32(local) != 0x04034b50)
        return false;
    qint64 at = offset + 30 + le16(local + 26) + le16(local + 28);
    if (at + packed > fileSize)
        return false;
    constexpr qint64 Piece = 1 << 18;
    std::vector<char> in(static_cast<std::size_t>(Piece)), out(static_cast<std::size_t>(Piece));
    if (method == 0) {
        for (qint64 left = packed; left > 0;) {
            const qint64 n = std::min(left, Piece);
            if (!readAt(fd, at, in.data(), n))
                return false;
            reader.Feed(in.data(), std::size_t(n));
            at += n;
            left -= n;
        }
        return packed == size;
    }
    if (method != Z_DEFLATED)
        return false;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return false;
    int rc = Z_OK;
    for (qint64 left = packed; rc == Z_OK;) {
        if (z.avail_in == 0) {
            const qint64 n = std::min(left, Piece);
            if (n == 0 || !readAt(fd, at, in.data(), n))
                break;
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = uInt(n);
            at += n;
            left -= n;
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(Piece);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        reader.Feed(out.data(), std::size_t(Piece - z.avail_out));
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && reader.Size() == size;
}

} // namespace

bool XlsxBookWhole(int fd, qint64 rowsBytes, qint64 rows, qint64 merges, QString *why)
{
    auto fail = [&](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const QString cut = QStringLiteral("Книга записана не полностью");
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return fail(cut);
    const qint64 fileSize = qint64(st.st_size);
    // the end of the zip's directory: the record at the end (the library writes no comment)
    uchar end[22];
    if (!readAt(fd, fileSize - 22, end, 22) || le32(end) != 0x06054b50)
        return fail(cut);
    const int entries = le16(end + 10);
    const qint64 dirSize = le32(end + 12), dirAt = le32(end + 16);
    if (dirAt + dirSize > fileSize - 22)
        return fail(cut);
    std::vector<uchar> dir(static_cast<std::size_t>(dirSize));
    if (!readAt(fd, dirAt, dir.data(), dirSize))
        return fail(cut);
    // the parts the library writes for a workbook of one sheet
    const std::vector<std::string> wanted = {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                             "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/theme/theme1.xml",
                                             "xl/styles.xml", "xl/worksheets/sheet1.xml"};
    std::vector<bool> found(wanted.size());
    std::size_t at = 0;
    for (int i = 0; i < entries; ++i) {
        if (at + 46 > dir.size() || le32(dir.data() + at) != 0x02014b50)
            return fail(cut);
        const uchar *e = dir.data() + at;
        const int method = le16(e + 10);
        const quint32 crc = le32(e + 16);
        const qint64 packed = le32(e + 20), size = le32(e + 24);
        const std::size_t nameLen = le16(e + 28), extra = le16(e + 30), comment = le16(e + 32);
        const qint64 local = le32(e + 42);
        if (at + 46 + nameLen > dir.size())
            return fail(cut);
        const std::string name(reinterpret_cast<const char *>(e + 46), nameLen);
        at += 46 + nameLen + extra + comment;
        const bool sheet = name == "xl/worksheets/sheet1.xml";
        TPartReader reader(sheet ? std::vector<std::string_view>{"<row ", "<mergeCell "} : std::vector<std::string_view>{});
        if (!readPart(fd, fileSize, local, method, packed, size, reader) || reader.Crc() != crc || !reader.Closed())
            return fail(cut);
        if (sheet && (size < rowsBytes || reader.Count(0) != rows || reader.Count(1) != merges))
            return fail(cut);
        const auto w = std::find(wanted.begin(), wanted.end(), name);
        if (w != wanted.end())
            found[std::size_t(w - wanted.begin())] = true;
    }
    if (std::find(found.begin(), found.end(), false) != found.end())
        return fail(cut);
    return true;
}

} // namespace Report_
