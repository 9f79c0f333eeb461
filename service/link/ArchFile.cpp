/*
 * Encodes and decodes the archive file's header and fields, and reads, writes and merges such
 * files. A Reader checks the header against the file size once, in open(), and then hands out
 * entries by position. A Writer fills a temporary file that takes the target's place in commit();
 * its first error lasts until the next create() and blocks further writing. An OlderFile links the
 * two: FindPrevEnd() notes where an archive's area lies, and MoveRecords() then appends that area
 * to a Writer.
 */
#include "service/link/ArchFile.h"

#include "common/FileWrite.h"

#include <cerrno>
#include <cstring>

namespace ArchFile {

// ---- fields -------------------------------------------------------------------

quint16 GetU16(const quint8 *p)
{
    return quint16(p[0] | p[1] << 8);
}

quint32 GetU32(const quint8 *p)
{
    // Each byte is widened before its shift; as a plain int, p[3] << 24 could reach the sign bit.
    // Bytes 78 56 34 12 give 0x12345678.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

float GetFloat(const quint8 *p)
{
    const quint32 u = GetU32(p);
    float f;
    // Copies the bit pattern, not the value; a pointer cast in its place would break the
    // language's aliasing rules.
    std::memcpy(&f, &u, 4);
    return f;
}

void PutU16(quint8 *p, quint16 v)
{
    p[0] = quint8(v);
    p[1] = quint8(v >> 8);
}

void PutU32(quint8 *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = quint8(v >> (8 * i));
}

void PutFloat(quint8 *p, float v)
{
    quint32 u;
    std::memcpy(&u, &v, 4);
    PutU32(p, u);
}

bool IsMissing(const quint8 *p)
{
    // The eight exponent bits are the low seven of p[3] and the top one of p[2]. Sign and fraction
    // are not looked at, so infinities count as missing along with NaNs: 00 00 80 7F is missing.
    return (p[3] & 0x7F) == 0x7F && (p[2] & 0x80) == 0x80;
}

bool MemCmp(const void *x, const void *y, int n)
{
    return std::memcmp(x, y, size_t(n)) == 0;
}

// ---- header -------------------------------------------------------------------

namespace {
QByteArray textField(const quint8 *p, int len)
{
    // The text ends at the first zero or at the field's end, so a field filled to its last byte
    // needs no terminator.
    int n = 0;
    while (n < len && p[n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char *>(p), n);
}

void putText(quint8 *p, int len, const QByteArray &text)
{
    // Longer text is cut at len and shorter text is padded with zeros, so nothing of an earlier
    // value remains.
    for (int i = 0; i < len; ++i)
        p[i] = i < text.size() ? quint8(text[i]) : 0;
}
} // namespace

QByteArray Header::model() const
{
    return textField(bytes.data(), 5);
}

void Header::setModel(const QByteArray &text)
{
    putText(bytes.data(), 5, text);
}

void Header::setMeterNumber(const quint8 addr[4])
{
    std::memcpy(bytes.data() + 8, addr, 4);
}

QByteArray Header::version() const
{
    return textField(bytes.data() + 16, 6);
}

void Header::setVersion(const QByteArray &text)
{
    putText(bytes.data() + 16, 6, text);
}

void Header::setDateTime(const quint8 dt[6])
{
    std::memcpy(bytes.data() + 24, dt, 6);
}

void Header::setArea(int a, quint32 offset, quint32 count)
{
    PutU32(bytes.data() + 32 + 8 * a, offset);
    PutU32(bytes.data() + 36 + 8 * a, count);
}

void Header::clearFrom(int from)
{
    std::fill(bytes.begin() + from, bytes.end(), quint8(0));
}

// ---- names --------------------------------------------------------------------

QString FileBaseName(const quint8 addr[4])
{
    // addr[3], the most significant pair, is left out: bytes 56 34 12 00 give "123456".
    return QString::asprintf("%02X%02X%02X", addr[2], addr[1], addr[0]);
}

QString RangeSuffix(const QDate &start)
{
    return QString::asprintf("_%2d_%2d_%4d", start.day(), start.month(), start.year());
}

// ---- reader -------------------------------------------------------------------

namespace {
const char *const ArchiveNames[ArchiveCount] = {"Часовой", "Суточный", "Месячный", "Годовой", "Событий"};
}

bool Reader::fail(const QString &text)
{
    m_error = text;
    m_file.close();
    return false;
}

bool Reader::open(const QString &path)
{
    close();
    m_error.clear();
    m_file.setFileName(path);
    errno = 0;
    if (!m_file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Файл %1 не открывается: %2").arg(path, common::FileCause(m_file, errno)));
    m_size = m_file.size();
    if (m_size < HeaderSize)
        return fail(QStringLiteral("Файл %1 короче заголовка архива.").arg(path));
    errno = 0;
    if (m_file.read(reinterpret_cast<char *>(m_header.data()), HeaderSize) != HeaderSize)
        return fail(QStringLiteral("Файл %1 не читается: %2").arg(path, common::FileCause(m_file, errno)));
    const qint64 dataStart = m_header.hasConfig() ? FirstRecordWithConfig : FirstRecordNoConfig;
    if (m_size < dataStart)
        return fail(QStringLiteral("Файл %1 короче блока конфигурации.").arg(path));
    for (int a = 0; a < ArchiveCount; ++a) {
        const quint64 count = m_header.areaCount(a);
        // An empty area is skipped whatever its offset says, since no entry will be read from it.
        if (count == 0)
            continue;
        const quint64 off = m_header.areaOffset(a);
        // In 64 bits a 32-bit count times 512 cannot wrap, so a damaged count does not slip past
        // the check. Three hourly records at 896 end at 896 + 3 * 512 = 2432, which must not
        // exceed the file size.
        const quint64 end = off + count * quint64(EntrySize(a));
        if (off < quint64(dataStart) || end > quint64(m_size))
            return fail(QStringLiteral("Файл %1 повреждён: архив %2 (%3 зап. с позиции %4) не умещается в файле длиной %5 байт.")
                            .arg(path, QString::fromUtf8(ArchiveNames[a]))
                            .arg(count).arg(off).arg(m_size));
    }
    return true;
}

void Reader::close()
{
    m_file.close();
    m_header = Header();
    m_size = 0;
}

QByteArray Reader::read(qint64 offset, qint64 len)
{
    // A range outside the file gives an empty array and leaves error() as it was; only a read that
    // comes up short sets a message.
    if (!m_file.isOpen() || offset < 0 || len < 0 || offset + len > m_size || !m_file.seek(offset))
        return {};
    errno = 0;
    QByteArray b = m_file.read(len);
    if (b.size() != len) {
        m_error = QStringLiteral("Файл %1 не читается: %2").arg(m_file.fileName(), common::FileCause(m_file, errno));
        return {};
    }
    return b;
}

QByteArray Reader::config()
{
    return hasConfig() ? read(ConfigOffset, ConfigSize) : QByteArray();
}

QByteArray Reader::entry(int a, quint32 slot)
{
    if (a < 0 || a >= ArchiveCount || slot < 1 || slot > count(a))
        return {};
    // Slots count from 1, so slot 3 of the hourly archive starts 1024 bytes into its area.
    return read(qint64(offset(a)) + qint64(slot - 1) * EntrySize(a), EntrySize(a));
}

// ---- writer -------------------------------------------------------------------

Writer::Writer() = default;

Writer::~Writer()
{
    discard();
}

bool Writer::fail(const QString &text)
{
    // Keeps the first message, the real cause: failed() is just a non-empty m_error, and later
    // calls fail because of it.
    if (m_error.isEmpty())
        m_error = text;
    return false;
}

bool Writer::create(const QString &path)
{
    discard();
    m_error.clear();
    m_path = path;
    m_file = std::make_unique<QSaveFile>(path);
    QString why;
    if (!common::OpenSaveFile(*m_file, &why)) {
        m_file.reset();
        return fail(QStringLiteral("Ошибка создания файла %1: %2").arg(path, why));
    }
    return true;
}

bool Writer::isOpen() const
{
    return m_file && m_file->isOpen();
}

bool Writer::write(const void *data, qint64 len)
{
    if (failed())
        return false;
    if (!isOpen())
        return fail(QStringLiteral("Файл архива не открыт."));
    QString why;
    if (!common::WriteAll(*m_file, static_cast<const char *>(data), len, &why))
        return fail(QStringLiteral("Ошибка записи в файл %1: %2").arg(m_path, why));
    return true;
}

bool Writer::seek(qint64 offset)
{
    if (failed())
        return false;
    if (!isOpen())
        return fail(QStringLiteral("Файл архива не открыт."));
    // a seek writes out what is buffered: its failure is the write's
    QString why;
    if (!common::FlushFile(*m_file, &why))
        return fail(QStringLiteral("Ошибка записи в файл %1: %2").arg(m_path, why));
    errno = 0;
    if (!m_file->seek(offset))
        return fail(QStringLiteral("Ошибка записи в файл %1: %2").arg(m_path, common::FileCause(*m_file, errno)));
    return true;
}

bool Writer::writeAt(qint64 offset, const void *data, qint64 len)
{
    return seek(offset) && write(data, len);
}

bool Writer::writeHeader(const Header &h)
{
    // The position is noted and restored so that the header can be rewritten while records are
    // still being appended.
    const qint64 here = pos();
    return writeAt(0, h.data(), HeaderSize) && seek(here);
}

qint64 Writer::pos() const
{
    return isOpen() ? m_file->pos() : 0;
}

bool Writer::copyFrom(QFile &src, qint64 offset, qint64 len)
{
    if (failed())
        return false;
    // a source that ends early is shorter than its header says
    const auto unread = [&](int err) {
        // Neither a system error nor a file error means that the read simply met the end of the
        // file.
        const QString cause = err == 0 && src.error() == QFileDevice::NoError
                                  ? QStringLiteral("Файл короче, чем указано в его заголовке")
                                  : common::FileCause(src, err);
        return fail(QStringLiteral("Файл %1 не читается: %2").arg(src.fileName(), cause));
    };
    errno = 0;
    if (!src.seek(offset))
        return unread(errno);
    char buf[RecordSize];
    while (len > 0) {
        // The last piece may be shorter: 100 events, 800 bytes, go as 512 and 288.
        const qint64 n = qMin<qint64>(len, RecordSize);
        errno = 0;
        if (src.read(buf, n) != n)
            return unread(errno);
        if (!write(buf, n))
            return false;
        len -= n;
    }
    return true;
}

bool Writer::commit()
{
    if (!m_file)
        return fail(QStringLiteral("Файл архива не открыт."));
    // A file with a failed write is dropped here, so a caller may leave single write results
    // unchecked until commit().
    if (failed()) {
        discard();
        return false;
    }
    // a cut file never replaces the older one
    QString why;
    if (!common::CommitFile(*m_file, &why)) {
        m_file->cancelWriting();
        m_file.reset();
        return fail(QStringLiteral("Ошибка записи в файл %1: %2").arg(m_path, why));
    }
    m_file.reset();
    return true;
}

void Writer::discard()
{
    // m_error is kept, so the reason can still be read after the file is dropped.
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset(); // without commit the temporary file goes away
    }
}

// ---- older file ---------------------------------------------------------------

bool OlderFile::sameMeter(const quint8 addr[4]) const
{
    return MemCmp(m_reader.header().meterNumber(), addr, 4);
}

bool OlderFile::namesNoMeter() const
{
    const quint8 *n = m_reader.header().meterNumber();
    static const quint8 zeros[4] = {0, 0, 0, 0};
    static const quint8 blank[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    return MemCmp(n, zeros, 4) || MemCmp(n, blank, 4);
}

bool OlderFile::fitsMeter(const quint8 addr[4], const Header &meter) const
{
    // A number in the file decides alone, for or against; the checks below are reached only by a
    // file without one.
    if (sameMeter(addr))
        return true;
    if (!namesNoMeter())
        return false;
    // No number, as in an ЭВК's file: the rest of the header must not speak against
    // the meter.
    const Header &h = m_reader.header();
    const QByteArray model = h.model();
    if (!model.isEmpty() && model != QByteArrayLiteral("QX-7M"))
        return false;
    // A zero on either side skips the comparison, so an absent character does not reject the file.
    if (h.modelChar() != 0 && meter.modelChar() != 0 && h.modelChar() != meter.modelChar())
        return false;
    // The version's second character is '2' exactly for an ЭВК.
    const QByteArray v = h.version();
    const QByteArray mv = meter.version();
    // Only whether the character is '2' counts: "12" and "22" agree, "12" and "11" do not.
    if (v.size() >= 2 && mv.size() >= 2 && (v.at(1) == '2') != (mv.at(1) == '2'))
        return false;
    return true;
}

void OlderFile::FindPrevEnd(int a)
{
    Prev &p = m_table[a];
    p = Prev();
    p.offset = m_reader.offset(a);
    p.count = m_reader.count(a);
    if (p.count == 0)
        return;
    // The area is newest first, and records and events both begin with their date and time, so its
    // first six bytes serve for either kind.
    const QByteArray dt = m_reader.read(p.offset, 6);
    if (dt.size() == 6)
        std::memcpy(p.newest, dt.constData(), 6);
    else
        p.count = 0;
}

bool OlderFile::MatchesNewest(int a, const quint8 *dt) const
{
    return m_table[a].count > 0 && MemCmp(m_table[a].newest, dt, 6);
}

qint64 OlderFile::MoveRecords(int a, Writer &out)
{
    const Prev &p = m_table[a];
    if (p.count == 0)
        return 0;
    // The area goes over as one block, which keeps its newest-first order, and lands at out's
    // current position, right behind what was written last.
    if (!out.copyFrom(m_reader.file(), p.offset, qint64(p.count) * EntrySize(a)))
        return -1;
    return p.count;
}

} // namespace ArchFile
