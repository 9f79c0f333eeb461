#include "service/reports/Report_Xlsx.h"

#include "common/FileWrite.h"
#include "service/config/Rave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <sys/mman.h>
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

// The cause of a failed write of the workbook's temporary files: the error number the
// failing call left, else the failure itself.
QString tempCause(int err)
{
    return err != 0 ? common::SystemCause(err) : QStringLiteral("Не удалось записать временный файл книги");
}

const QString NotWhole = QStringLiteral("Книга записана не полностью");

bool outOfRoom(int err)
{
#ifdef EDQUOT
    if (err == EDQUOT)
        return true;
#endif
    return err == ENOSPC;
}

// A folder's file system: the room a file may still take there (-1 when it cannot be
// told) and the block a file takes whole.
struct TRoom
{
    qint64 free = -1;
    qint64 block = 4096;
};

TRoom roomOf(const QByteArray &folder)
{
    TRoom r;
    struct statvfs v{};
    if (::statvfs(folder.constData(), &v) == 0) {
        r.free = qint64(v.f_bavail) * qint64(v.f_frsize);
        if (v.f_frsize > 0)
            r.block = qint64(v.f_frsize);
    }
    return r;
}

qint64 inBlocks(qint64 bytes, qint64 block) { return (bytes + block - 1) / block * block; }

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

// A piece of a part's text compressed as the library compresses the parts (raw
// deflate, its default level); flush Z_FULL_FLUSH ends it at a byte boundary for
// another piece to follow, Z_FINISH ends the part.
std::string deflatePiece(std::string_view text, int flush)
{
    z_stream z{};
    std::string out;
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
    z.avail_in = uInt(text.size());
    char buf[1 << 14];
    do {
        z.next_out = reinterpret_cast<Bytef *>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    deflateEnd(&z);
    return out;
}

} // namespace

QString RoomText(qint64 bytes, bool roundUp)
{
    constexpr qint64 KB = 1024, MB = KB * KB, GB = MB * KB;
    bytes = std::max<qint64>(bytes, 0);
    // in units of unit / parts
    const auto in = [&](qint64 unit, qint64 parts) {
        return roundUp ? (bytes * parts + unit - 1) / unit : bytes * parts / unit;
    };
    const qint64 kb = in(KB, 1);
    if (kb < 1024)
        return QStringLiteral("%1 КБ").arg(kb);
    // tenths of the unit, a decimal comma
    const qint64 mb = in(MB, 10);
    if (mb < 10240)
        return QStringLiteral("%1,%2 МБ").arg(mb / 10).arg(mb % 10);
    const qint64 gb = in(GB, 10);
    return QStringLiteral("%1,%2 ГБ").arg(gb / 10).arg(gb % 10);
}

namespace {

// The level the rows are compressed at. The sheet's rows are mostly the same markup
// over and over: at 5 they take some 1.5 % more than at the library's 6 and a third
// less time (of the export's CPU a tenth), where 4 and below take a fifth more.
constexpr int RowsLevel = 5;

// The sheet's rows as the library writes them in its constant memory mode, into a
// stream of ours put in place of its file of rows: compressed as they come (raw
// deflate, as the library compresses its parts, at RowsLevel), into a file without a
// name in the workbook's folder.
// They are the middle piece of the sheet's part in the workbook, taken as they are: a
// compressed piece that ends at a byte boundary, unfinished, joins the library's head
// of the sheet before it and its tail after it, so the sheet's text is never held
// whole, on the disk or in memory. A folder that runs out of room keeps nothing of
// them: they are then only counted, so that the room the workbook needs is known.
class TRowsFile
{
public:
    TRowsFile() = default;
    ~TRowsFile()
    {
        if (m_stream)
            std::fclose(m_stream);
        if (m_zOpen)
            deflateEnd(&m_z);
    }
    TRowsFile(const TRowsFile &) = delete;
    TRowsFile &operator=(const TRowsFile &) = delete;

    // A file of the folder's that takes bytes (a folder without room counts them);
    // false with the cause in why.
    bool Open(const QByteArray &folder, QString *why);
    FILE *Stream() const { return m_stream; }
    // The rows are all written: the compressed piece ends at a byte boundary. false
    // when a write failed.
    bool Finish();
    // the rows' text: its length and checksum; its length compressed
    qint64 Text() const { return m_text; }
    quint32 Crc() const { return quint32(m_crc); }
    qint64 Packed() const { return m_packed; }
    // The error number of the write that stopped the rows, 0 while none did; a
    // folder out of room does not stop them.
    int Cause() const { return m_cause; }
    bool NoRoom() const { return m_noRoom; }
    // Written to after Finish (the sheet's rows would lack it).
    bool Late() const { return m_late; }
    // n compressed bytes from offset at.
    bool Read(qint64 at, char *to, qint64 n) const { return readAt(int(m_file.handle()), at, to, n); }
    // The room the file takes given back to the folder.
    void Release()
    {
        if (m_file.isOpen())
            m_file.resize(0);
    }

private:
    static ssize_t write(void *cookie, const char *p, size_t n);
    static ssize_t read(void *, char *, size_t) { return 0; }
    static int seek(void *cookie, off64_t *pos, int whence);
    static int close(void *cookie);
    bool deflateSome(int flush);
    bool put(const char *p, qint64 n);

    QFile m_file;
    FILE *m_stream = nullptr;
    z_stream m_z{};
    bool m_zOpen = false, m_finished = false, m_noRoom = false, m_late = false;
    int m_cause = 0;
    qint64 m_text = 0, m_packed = 0;
    uLong m_crc = crc32(0, nullptr, 0);
    std::vector<char> m_out;
};

bool TRowsFile::Open(const QByteArray &folder, QString *why)
{
    // a file without a name where the file system allows it, else one that goes at once
    errno = 0;
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = folder + "/.Report.xlsx.XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0 && !outOfRoom(errno)) {
        *why = common::SystemCause(errno);
        return false;
    }
    if (fd < 0) {
        m_noRoom = true;
    } else if (!m_file.open(fd, QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        *why = common::FileCause(m_file, errno);
        ::close(fd);
        return false;
    } else {
        // the folder takes bytes: one whose files end at once says so now
        const char byte = 0;
        QString cause;
        int err = 0;
        if (!common::WriteAll(m_file, &byte, 1, &cause, &err) && !outOfRoom(err)) {
            *why = cause;
            return false;
        }
        m_noRoom = err != 0;
        m_file.resize(0);
        m_file.seek(0);
    }
    if (deflateInit2(&m_z, RowsLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *why = QStringLiteral("Не хватает памяти");
        return false;
    }
    m_zOpen = true;
    m_out.resize(1 << 18);
    m_stream = fopencookie(this, "w+", cookie_io_functions_t{&TRowsFile::read, &TRowsFile::write, &TRowsFile::seek,
                                                              &TRowsFile::close});
    if (!m_stream) {
        *why = common::SystemCause(errno);
        return false;
    }
    std::setvbuf(m_stream, nullptr, _IOFBF, 1 << 16);
    return true;
}

bool TRowsFile::put(const char *p, qint64 n)
{
    m_packed += n;
    if (m_noRoom)
        return true;
    QString why;
    int err = 0;
    if (common::WriteAll(m_file, p, n, &why, &err))
        return true;
    if (outOfRoom(err)) {
        // counted from here on; what the file holds is of no use any more
        m_noRoom = true;
        Release();
        return true;
    }
    m_cause = err != 0 ? err : EIO;
    return false;
}

bool TRowsFile::deflateSome(int flush)
{
    do {
        m_z.next_out = reinterpret_cast<Bytef *>(m_out.data());
        m_z.avail_out = uInt(m_out.size());
        if (deflate(&m_z, flush) == Z_STREAM_ERROR) {
            m_cause = EIO;
            return false;
        }
        const qint64 have = qint64(m_out.size() - m_z.avail_out);
        if (have > 0 && !put(m_out.data(), have))
            return false;
    } while (m_z.avail_out == 0);
    return true;
}

ssize_t TRowsFile::write(void *cookie, const char *p, size_t n)
{
    auto *self = static_cast<TRowsFile *>(cookie);
    if (self->m_finished)
        self->m_late = true;
    if (self->m_finished || self->m_cause != 0) {
        errno = self->m_cause != 0 ? self->m_cause : EIO;
        return -1;
    }
    for (size_t done = 0; done < n;) {
        const uInt piece = uInt(std::min<size_t>(n - done, 1u << 30));
        self->m_crc = crc32(self->m_crc, reinterpret_cast<const Bytef *>(p + done), piece);
        self->m_text += qint64(piece);
        self->m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p + done));
        self->m_z.avail_in = piece;
        if (!self->deflateSome(Z_NO_FLUSH)) {
            errno = self->m_cause;
            return -1;
        }
        done += piece;
    }
    return ssize_t(n);
}

// The library rewinds the stream to copy the rows into the sheet's part: there is
// nothing to copy, the rows join the part in the workbook.
int TRowsFile::seek(void *cookie, off64_t *pos, int whence)
{
    if (*pos != 0 || (whence != SEEK_SET && whence != SEEK_CUR)) {
        errno = ESPIPE;
        return -1;
    }
    *pos = whence == SEEK_CUR ? static_cast<TRowsFile *>(cookie)->m_text : 0;
    return 0;
}

int TRowsFile::close(void *cookie)
{
    static_cast<TRowsFile *>(cookie)->m_stream = nullptr;
    return 0;
}

bool TRowsFile::Finish()
{
    if (!m_finished && m_cause == 0) {
        m_z.next_in = nullptr;
        m_z.avail_in = 0;
        deflateSome(Z_FULL_FLUSH);
    }
    m_finished = true;
    if (m_zOpen) {
        deflateEnd(&m_z);
        m_zOpen = false;
    }
    return m_cause == 0;
}

// One entry of a zip's central directory.
struct TZipEntry
{
    std::string name;
    quint16 made = 20, needed = 20, flags = 0, method = 0, time = 0, date = 0, internal = 0;
    quint32 crc = 0, external = 0;
    qint64 packed = 0, size = 0, local = 0;
};

quint16 le16(const uchar *p) { return quint16(p[0] | p[1] << 8); }
quint32 le32(const uchar *p) { return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24; }

// The entries of the zip in fd as the library writes it (no comment, no zip64); false
// when its directory is not whole.
bool readZipDirectory(int fd, std::vector<TZipEntry> &entries)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return false;
    const qint64 fileSize = qint64(st.st_size);
    uchar end[22];
    if (!readAt(fd, fileSize - 22, end, 22) || le32(end) != 0x06054b50)
        return false;
    const int count = le16(end + 10);
    const qint64 dirSize = le32(end + 12), dirAt = le32(end + 16);
    if (dirAt + dirSize > fileSize - 22)
        return false;
    std::vector<uchar> dir(static_cast<std::size_t>(dirSize));
    if (!readAt(fd, dirAt, dir.data(), dirSize))
        return false;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > dir.size() || le32(dir.data() + at) != 0x02014b50)
            return false;
        const uchar *e = dir.data() + at;
        TZipEntry z;
        z.made = le16(e + 4);
        z.needed = le16(e + 6);
        z.flags = le16(e + 8);
        z.method = le16(e + 10);
        z.time = le16(e + 12);
        z.date = le16(e + 14);
        z.crc = le32(e + 16);
        z.packed = le32(e + 20);
        z.size = le32(e + 24);
        const std::size_t nameLen = le16(e + 28), extra = le16(e + 30), comment = le16(e + 32);
        z.internal = le16(e + 36);
        z.external = le32(e + 38);
        z.local = le32(e + 42);
        if (at + 46 + nameLen > dir.size())
            return false;
        z.name.assign(reinterpret_cast<const char *>(e + 46), nameLen);
        at += 46 + nameLen + extra + comment;
        entries.push_back(std::move(z));
    }
    return true;
}

// Where the entry's packed bytes start in the zip in fd (its local header skipped); -1
// when its header is not there.
qint64 dataOffset(int fd, qint64 fileSize, const TZipEntry &e)
{
    uchar local[30];
    if (e.local < 0 || e.local + 30 > fileSize || !readAt(fd, e.local, local, 30) || le32(local) != 0x04034b50)
        return -1;
    const qint64 at = e.local + 30 + le16(local + 26) + le16(local + 28);
    return at + e.packed <= fileSize ? at : -1;
}

const std::string SheetPart = "xl/worksheets/sheet1.xml";

} // namespace

// The workbook being made: the library's (its sheet without the rows) in a file kept
// in memory (a memfd), the rows compressed in a file of the folder given, one format
// per distinct style; then the workbook written beside its place.
struct TXlsxBook::Data
{
    int fd = -1;                // the library's workbook, the sheet's rows left out
    QByteArray tmpdir;          // kept while the library may use it
    TRowsFile rows;
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    QString error;
    bool completed = false;
    // the room the workbook's folder needs; the workbook written beside its place
    qint64 roomNeeded = 0;
    std::unique_ptr<QSaveFile> out;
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
            // not completed: nothing is written. The stream of rows is ours (closed
            // with the rows), never the library's to close.
            if (sheet) {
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
    // the rows and the parts the library packs: in the folder chosen, which must take
    // files (the library would go on to the system's temporary folder unasked)
    d->tmpdir = QFile::encodeName(QDir(tempFolder.isEmpty() ? QDir::currentPath() : tempFolder).absolutePath());
    if (!d->rows.Open(d->tmpdir, &d->error))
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
    // the rows go into our stream instead of the library's file of rows, which is the
    // file it writes them into
    if (!d->sheet->optimize_tmpfile || d->sheet->file != d->sheet->optimize_tmpfile) {
        d->error = lxwText(LXW_ERROR_CREATING_TMPFILE);
        return;
    }
    std::fclose(d->sheet->optimize_tmpfile);
    d->sheet->optimize_tmpfile = d->sheet->file = d->rows.Stream();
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
    // the file of rows: a write that failed stops the rows (a folder out of room
    // does not: the rows are counted)
    int rowsFileErr = 0;
    for (int row = m_sheet.FirstRow(); row < before && e == LXW_NO_ERROR && rowsFileErr == 0; ++row) {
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
        rowsFileErr = d->rows.Cause();
        if (!endsHere || e != LXW_NO_ERROR || rowsFileErr != 0) {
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
    if (rowsFileErr != 0)
        d->error = tempCause(rowsFileErr);
    else if (e == LXW_NO_ERROR && m_sheet.WrittenRowTouched())
        d->error = QStringLiteral("Изменена уже записанная строка книги");
    else if (e != LXW_NO_ERROR)
        d->error = lxwText(e);
    return Ok();
}

namespace {

// A part's packed bytes at offset at (stored, or raw deflate as the library packs
// them) handed to feed in order as they inflate; false when they do not inflate to
// size bytes.
template <class Feed>
bool inflateAt(int fd, qint64 at, int method, qint64 packed, qint64 size, Feed &&feed)
{
    constexpr qint64 Piece = 1 << 18;
    std::vector<char> in(static_cast<std::size_t>(Piece)), out(static_cast<std::size_t>(Piece));
    if (method == 0) {
        for (qint64 left = packed; left > 0;) {
            const qint64 n = std::min(left, Piece);
            if (!readAt(fd, at, in.data(), n))
                return false;
            feed(in.data(), std::size_t(n));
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
    qint64 total = 0;
    for (qint64 left = packed; rc == Z_OK && total <= size;) {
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
        const std::size_t n = std::size_t(Piece - z.avail_out);
        feed(out.data(), n);
        total += qint64(n);
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && total == size;
}

void putLe16(QByteArray &b, quint32 v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

void putLe32(QByteArray &b, quint32 v)
{
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}

// The library's workbook with the sheet's rows joined to its sheet: the parts as the
// library packed them, the sheet's of its head, the rows and its tail.
struct TJoined
{
    std::vector<TZipEntry> entries;   // the library's, in its order (the sheet's joined)
    std::vector<qint64> at;           // where each one's packed bytes start in the library's file
    std::size_t sheet = SIZE_MAX;     // the joined sheet's entry
    std::string head, tail;           // the sheet's head and tail, compressed
    qint64 size = 0;                  // the workbook's bytes
    qint64 largestPart = 0;           // the largest of the files of parts the library wrote
};

// The workbook joined from the library's in fd and the rows; false when the library's
// is not whole or the workbook would be larger than a zip without its 64-bit extension
// holds (error says which).
bool joinRows(int fd, const TRowsFile &rows, TJoined &j, QString *error)
{
    *error = NotWhole;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !readZipDirectory(fd, j.entries))
        return false;
    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        TZipEntry &e = j.entries[i];
        const qint64 at = dataOffset(fd, qint64(st.st_size), e);
        if (at < 0)
            return false;
        j.at.push_back(at);
        j.largestPart = std::max(j.largestPart, e.size);
        if (e.name != SheetPart || rows.Text() == 0)
            continue;
        // the library's sheet without its rows, which go between "<sheetData>" and
        // "</sheetData>"
        std::string text;
        if (e.method != Z_DEFLATED || e.size > (qint64(1) << 30))
            return false;
        text.reserve(std::size_t(e.size));
        if (!inflateAt(fd, at, e.method, e.packed, e.size, [&](const char *p, std::size_t n) { text.append(p, n); }))
            return false;
        const std::size_t open = text.find("<sheetData>");
        const std::size_t close = open == std::string::npos ? open : text.find("</sheetData>", open);
        if (close == std::string::npos)
            return false;
        const std::string_view head(text.data(), open + 11), tail(text.data() + close, text.size() - close);
        j.head = deflatePiece(head, Z_FULL_FLUSH);
        j.tail = deflatePiece(tail, Z_FINISH);
        uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(head.data()), uInt(head.size()));
        crc = crc32_combine(crc, rows.Crc(), z_off_t(rows.Text()));
        crc = crc32_combine(crc, crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(tail.data()), uInt(tail.size())),
                            z_off_t(tail.size()));
        e.crc = quint32(crc);
        e.size = qint64(head.size()) + rows.Text() + qint64(tail.size());
        e.packed = qint64(j.head.size()) + rows.Packed() + qint64(j.tail.size());
        j.sheet = i;
    }
    j.size = 22;
    for (const TZipEntry &e : j.entries) {
        j.size += 30 + 46 + 2 * qint64(e.name.size()) + e.packed;
        if (e.size > 0xFFFFFFFFLL || e.packed > 0xFFFFFFFFLL) {
            *error = QStringLiteral("Книга больше 4 ГБ");
            return false;
        }
    }
    if (j.size > 0xFFFFFFFFLL) {
        *error = QStringLiteral("Книга больше 4 ГБ");
        return false;
    }
    error->clear();
    return true;
}

// Writes the joined workbook into out. false with the cause in why and its error
// number in err.
bool writeJoined(QFileDevice &out, int fd, const TRowsFile &rows, const TJoined &j, QString *why, int *err)
{
    std::vector<char> buf(1 << 20);
    qint64 at = 0;
    auto put = [&](const char *p, qint64 n) {
        if (!common::WriteAll(out, p, n, why, err))
            return false;
        at += n;
        return true;
    };
    // n bytes from offset from, read by read, written on
    auto copy = [&](auto &&read, qint64 from, qint64 n) {
        while (n > 0) {
            const qint64 k = std::min<qint64>(n, qint64(buf.size()));
            errno = 0;
            if (!read(from, buf.data(), k)) {
                *err = errno != 0 ? errno : EIO;
                *why = tempCause(*err);
                return false;
            }
            if (!put(buf.data(), k))
                return false;
            from += k;
            n -= k;
        }
        return true;
    };
    QByteArray dir;
    for (std::size_t i = 0; i < j.entries.size(); ++i) {
        const TZipEntry &e = j.entries[i];
        // sizes and checksum in the header: no descriptor after the data
        const quint16 flags = e.flags & ~quint16(0x0008);
        QByteArray h;
        putLe32(h, 0x04034b50);
        for (quint32 v : {quint32(e.needed), quint32(flags), quint32(e.method), quint32(e.time), quint32(e.date)})
            putLe16(h, v);
        for (quint32 v : {e.crc, quint32(e.packed), quint32(e.size)})
            putLe32(h, v);
        putLe16(h, quint32(e.name.size()));
        putLe16(h, 0);
        h.append(e.name.data(), qsizetype(e.name.size()));
        putLe32(dir, 0x02014b50);
        for (quint32 v : {quint32(e.made), quint32(e.needed), quint32(flags), quint32(e.method), quint32(e.time), quint32(e.date)})
            putLe16(dir, v);
        for (quint32 v : {e.crc, quint32(e.packed), quint32(e.size)})
            putLe32(dir, v);
        for (quint32 v : {quint32(e.name.size()), 0u, 0u, 0u, quint32(e.internal)})
            putLe16(dir, v);
        putLe32(dir, e.external);
        putLe32(dir, quint32(at));
        dir.append(e.name.data(), qsizetype(e.name.size()));
        if (!put(h.constData(), h.size()))
            return false;
        const bool ok = i == j.sheet
                            ? put(j.head.data(), qint64(j.head.size())) &&
                                  copy([&](qint64 a, char *to, qint64 n) { return rows.Read(a, to, n); }, 0, rows.Packed()) &&
                                  put(j.tail.data(), qint64(j.tail.size()))
                            : copy([&](qint64 a, char *to, qint64 n) { return readAt(fd, a, to, n); }, j.at[i], e.packed);
        if (!ok)
            return false;
    }
    const qint64 dirAt = at;
    QByteArray end;
    putLe32(end, 0x06054b50);
    for (quint32 v : {0u, 0u, quint32(j.entries.size()), quint32(j.entries.size())})
        putLe16(end, v);
    putLe32(end, quint32(dir.size()));
    putLe32(end, quint32(dirAt));
    putLe16(end, 0);
    return put(dir.constData(), dir.size()) && put(end.constData(), end.size()) && common::FlushFile(out, why, err);
}

// A folder without room for the workbook, in the words of the other messages: the
// cause, then the room it needs and the room there is.
QString noRoomText(qint64 need, qint64 free)
{
    QString t = common::SystemCause(ENOSPC) + QStringLiteral("\nДля записи отчёта нужно ") + RoomText(need, true) +
                QStringLiteral(" свободного места");
    if (free >= 0)
        t += QStringLiteral(", а свободно ") + RoomText(free, false);
    return t + QLatin1Char('.');
}

} // namespace

bool TXlsxBook::Complete(const QString &path, QString *error)
{
    auto fail = [&](const QString &why) {
        if (d->error.isEmpty())
            d->error = why.isEmpty() ? NotWhole : why;
        if (error)
            *error = d->error;
        if (d->out) {
            d->out->cancelWriting();
            d->out.reset();
        }
        return false;
    };
    if (d->completed)
        return d->out ? true : fail(QString());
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
    // The library writes the last row into its stream of rows as it completes the
    // workbook, and never looks at a write of it again: the row goes there now, and
    // the rows' compressed piece is ended.
    lxw_worksheet_write_single_row(d->sheet);
    std::fflush(d->rows.Stream());
    if (!d->rows.Finish())
        return fail(tempCause(d->rows.Cause()));

    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The library writes its parts into files of the folder one after the other
    // (merged ranges and column widths make the sheet's, formats the styles'), which
    // it does not check: without room for them the workbook cannot be written. Its
    // parts then go to the system's temporary folder, only to tell the room the
    // workbook would need.
    const qint64 parts = std::max({qint64(16 * 1024), 4096 + 64 * qint64(m_sheet.ColumnWidths().size()) + 56 * d->rangesMerged,
                                   4096 + 256 * qint64(d->formats.size())});
    const TRoom room = roomOf(d->tmpdir);
    const bool noRoom = d->rows.NoRoom() || (room.free >= 0 && room.free < inBlocks(parts, room.block));
    if (noRoom) {
        d->rows.Release();
        std::free(d->book->options.tmpdir);
        d->book->options.tmpdir = ::strdup(QFile::encodeName(QDir::tempPath()).constData());
    } else {
        d->out = std::make_unique<QSaveFile>(path);
    }
    // Packing the library's parts, joining the rows to its sheet and reading the
    // workbook back take a while: on a thread of their own, which alone touches the
    // workbook meanwhile.
    int cause = 0, writeErr = 0;
    bool written = false, whole = false, full = false;
    QString why;
    TJoined joined;
    lxw_workbook *book = std::exchange(d->book, nullptr);
    d->sheet = nullptr;
    d->completed = true;
    Rave::RunAside([&] {
        errno = 0;
        e = workbook_close(book);
        // a failed file operation leaves the system's cause in errno
        cause = errno;
        if (e != LXW_NO_ERROR || !joinRows(d->fd, d->rows, joined, &why) || noRoom)
            return;
        // a folder that could take the rows and parts but not the workbook beside them
        const TRoom target = roomOf(folder);
        full = target.free >= 0 && target.free < inBlocks(joined.size, target.block);
        if (full || !common::OpenSaveFile(*d->out, &why))
            return;
        written = writeJoined(*d->out, d->fd, d->rows, joined, &why, &writeErr);
        full = !written && outOfRoom(writeErr);
        if (!written)
            return;
        d->rows.Release();
        // the workbook read back before anything replaces the older file: every part
        // whole, the sheet with every row and merged range written
        const int back = ::open(QFile::encodeName(QStringLiteral("/proc/self/fd/%1").arg(d->out->handle())).constData(),
                                O_RDONLY | O_CLOEXEC);
        whole = back >= 0 && XlsxBookWhole(back, d->rows.Text(), d->rowsFilled, d->rangesMerged, &why);
        if (back >= 0)
            ::close(back);
        else
            why = common::SystemCause(errno);
    });
    // (without room the workbook is refused all the same, measured or not)
    if (e != LXW_NO_ERROR && !noRoom) {
        why = lxwText(e);
        if (cause != 0)
            why += QStringLiteral(": ") + common::SystemCause(cause);
        return fail(why);
    }
    const bool joinedWhole = joined.size > 0;
    if (!joinedWhole && !noRoom)
        return fail(why);
    if (d->rows.Late())
        return fail(NotWhole);
    // The room the folder needs: the rows and, beside them, the largest of the
    // library's files of parts, then the workbook; a block more for the workbook's
    // time stamps, which change its size by a byte now and then; and no less than
    // the room asked for the parts before they were written. (Parts the system's
    // temporary folder could not hold either count as much as they may take.)
    const TRoom target = roomOf(folder);
    const qint64 size = joinedWhole ? joined.size : d->rows.Packed() + parts;
    const qint64 largest = joinedWhole ? joined.largestPart : parts;
    const qint64 rowsRoom = inBlocks(d->rows.Packed(), target.block);
    d->roomNeeded = rowsRoom + std::max({inBlocks(size, target.block) + target.block, inBlocks(largest, target.block) + target.block,
                                         inBlocks(parts, target.block)});
    if (noRoom || full) {
        if (d->out) {
            d->out->cancelWriting();
            d->out.reset();
        }
        d->rows.Release();
        return fail(noRoomText(d->roomNeeded, roomOf(folder).free));
    }
    if (!written || !whole)
        return fail(why);
    return true;
}

bool TXlsxBook::PutInPlace(QString *error)
{
    QString why = d->error.isEmpty() ? NotWhole : d->error;
    bool ok = false;
    if (d->out) {
        // the commit waits for the disk to hold every byte: on a thread of its own
        Rave::RunAside([&] {
            ok = common::CommitFile(*d->out, &why);
            if (!ok)
                d->out->cancelWriting();
        });
        d->out.reset();
    }
    if (!ok && error)
        *error = why;
    return ok;
}

qint64 TXlsxBook::RoomNeeded() const { return d->roomNeeded; }

namespace {

// One part of the workbook read through: its CRC, for the zip's directory's, and what
// it holds, counted as it is inflated.
class TPartReader
{
public:
    explicit TPartReader(std::vector<std::string_view> counted) : m_counted(std::move(counted)), m_counts(m_counted.size())
    {
        for (std::string_view c : m_counted) {
            m_keep = std::max(m_keep, c.size());
            m_searchers.emplace_back(c.begin(), c.end());
        }
    }
    // The part's bytes in order.
    void Feed(const char *p, std::size_t n)
    {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(p), uInt(n));
        if (m_head.size() < 512)
            m_head.append(p, std::min(n, 512 - m_head.size()));
        for (std::size_t i = 0; i < m_counted.size(); ++i) {
            const std::string_view what = m_counted[i];
            // one that begins in the end of the last piece and ends in this one
            if (!m_carry.empty() && what.size() > 1) {
                m_seam.assign(m_carry);
                m_seam.append(p, std::min(n, what.size() - 1));
                for (std::size_t at = m_seam.find(what); at != std::string::npos; at = m_seam.find(what, at + 1))
                    if (at < m_carry.size() && at + what.size() > m_carry.size())
                        ++m_counts[i];
            }
            // and those in this piece (the markup repeats: a search that skips)
            for (const char *at = p, *end = p + n; (at = std::search(at, end, m_searchers[i])) != end; ++at)
                ++m_counts[i];
        }
        // the end of the text so far: for a seam, and for the end tag
        const std::size_t keep = std::max<std::size_t>(m_keep, 64);
        if (n >= keep) {
            m_carry.assign(p + n - keep, keep);
        } else {
            m_carry.append(p, n);
            if (m_carry.size() > keep)
                m_carry.erase(0, m_carry.size() - keep);
        }
    }
    quint32 Crc() const { return quint32(m_crc); }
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
    std::vector<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> m_searchers;
    std::vector<qint64> m_counts;
    std::size_t m_keep = 0;
    uLong m_crc = crc32(0, nullptr, 0);
    std::string m_head, m_carry, m_seam;
};

} // namespace

bool XlsxBookWhole(int fd, qint64 rowsBytes, qint64 rows, qint64 merges, QString *why)
{
    auto fail = [&] {
        if (why)
            *why = NotWhole;
        return false;
    };
    struct stat st{};
    std::vector<TZipEntry> entries;
    if (::fstat(fd, &st) != 0 || !readZipDirectory(fd, entries))
        return fail();
    // the parts the library writes for a workbook of one sheet
    const std::vector<std::string> wanted = {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                             "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/theme/theme1.xml",
                                             "xl/styles.xml", SheetPart};
    std::vector<bool> found(wanted.size());
    for (const TZipEntry &e : entries) {
        const bool sheet = e.name == SheetPart;
        TPartReader reader(sheet ? std::vector<std::string_view>{"<row ", "<mergeCell "} : std::vector<std::string_view>{});
        const qint64 at = dataOffset(fd, qint64(st.st_size), e);
        if (at < 0 || !inflateAt(fd, at, e.method, e.packed, e.size, [&](const char *p, std::size_t n) { reader.Feed(p, n); }) ||
            reader.Crc() != e.crc || !reader.Closed())
            return fail();
        if (sheet && (e.size < rowsBytes || reader.Count(0) != rows || reader.Count(1) != merges))
            return fail();
        const auto w = std::find(wanted.begin(), wanted.end(), e.name);
        if (w != wanted.end())
            found[std::size_t(w - wanted.begin())] = true;
    }
    if (std::find(found.begin(), found.end(), false) != found.end())
        return fail();
    return true;
}

} // namespace Report_
