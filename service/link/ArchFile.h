#pragma once
// The archive file (.qx7) of a QX-7M: a 256-byte header, the 640-byte configuration
// image (absent in files made from the data-transfer device), then the hourly, daily,
// monthly, yearly and event areas, each newest first. Little-endian throughout;
// floats are IEEE single precision. No widgets here: the archive windows, the import
// and the export all read and write through this module.
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

namespace ArchFile {

inline constexpr int HeaderSize = 256;
inline constexpr int ConfigOffset = 256;
inline constexpr int ConfigSize = 640;
inline constexpr int FirstRecordWithConfig = ConfigOffset + ConfigSize; // 896
inline constexpr int FirstRecordNoConfig = HeaderSize;                  // 256
inline constexpr int RecordSize = 512;
inline constexpr int RecordHeadSize = 36;
inline constexpr int BlockSize = 119;      // one heat system's block of a record
inline constexpr int BlockFirstPart = 61;  // block bytes 0..60: record part 8 + k
inline constexpr int BlockSecondPart = 58; // block bytes 61..118: record part 4 + k
inline constexpr int EventSize = 8;
inline constexpr int HeatSystems = 4;
inline constexpr int CurrentParams = 11;   // current values kept per heat system

// Archives in file order.
enum Archive : int { Hourly = 0, Daily = 1, Monthly = 2, Yearly = 3, Events = 4 };
inline constexpr int ArchiveCount = 5;
constexpr int EntrySize(int a) { return a == Events ? EventSize : RecordSize; }

// Offsets in a record head.
enum HeadField : int { HeadDateTime = 0, HeadTatm = 6, HeadTu = 24 };
// Offsets in a heat-system block (block k of a record starts at 36 + 119 * k).
enum BlockField : int {
    FieldM1 = 0, FieldM2 = 4, FieldM3 = 8, FieldV1 = 12, FieldV2 = 16, FieldErrors = 20,
    FieldQ = 21, FieldTp = 29, FieldTe = 33, FieldTdt = 37, FieldTgu = 41, FieldTgd = 45,
    FieldM1_M2 = 49, FieldM2_M1 = 53, FieldT1 = 61, FieldT2 = 65, FieldT3 = 69,
    FieldP1 = 73, FieldP2 = 77, FieldP3 = 81, FieldT4 = 85,
};
constexpr int BlockOffset(int k) { return RecordHeadSize + BlockSize * k; }
// Offsets in an event: its date and time (six bytes as in a record head), the object,
// and the code (bit 7 set when the event begins).
enum EventField : int { EventDateTime = 0, EventObject = 6, EventCode = 7 };
// Where a value lies in a record: a head field at its own offset, a block field in
// heat system 1's block (heat system k's lies BlockSize * k further on).
constexpr int RecordByte(HeadField f) { return f; }
constexpr int RecordByte(BlockField f) { return BlockOffset(0) + f; }

// Little-endian fields.
quint16 GetU16(const quint8 *p);
quint32 GetU32(const quint8 *p);
float GetFloat(const quint8 *p);
void PutU16(quint8 *p, quint16 v);
void PutU32(quint8 *p, quint32 v);
void PutFloat(quint8 *p, float v);
// A float whose exponent bits are all ones: the value is missing.
bool IsMissing(const quint8 *p);

// The 256-byte header.
class Header
{
public:
    Header() { bytes.fill(0); }

    quint8 *data() { return bytes.data(); }
    const quint8 *data() const { return bytes.data(); }

    // 0..4 model text ("QX-7M"), 6 model character, 8..11 meter number (packed BCD,
    // least significant pair first), 12..15 formula codes, 16..21 firmware version.
    QByteArray model() const;
    void setModel(const QByteArray &text);
    quint8 modelChar() const { return bytes[6]; }
    void setModelChar(quint8 c) { bytes[6] = c; }
    const quint8 *meterNumber() const { return bytes.data() + 8; }
    void setMeterNumber(const quint8 addr[4]);
    quint8 formula(int k) const { return bytes[12 + k]; }
    void setFormula(int k, quint8 code) { bytes[12 + k] = code; }
    QByteArray version() const;
    void setVersion(const QByteArray &text); // six bytes, zero-padded

    // 22..23 first-record offset; the configuration block is present unless it is 256.
    quint16 firstRecordOffset() const { return GetU16(bytes.data() + 22); }
    void setFirstRecordOffset(quint16 v) { PutU16(bytes.data() + 22, v); }
    bool hasConfig() const { return firstRecordOffset() != FirstRecordNoConfig; }

    // 24..29 date and time: day, month, year (two digits), hour, minute, second.
    const quint8 *dateTime() const { return bytes.data() + 24; }
    void setDateTime(const quint8 dt[6]);

    // 32 + 8a offset, 36 + 8a count of archive a's area.
    quint32 areaOffset(int a) const { return GetU32(bytes.data() + 32 + 8 * a); }
    quint32 areaCount(int a) const { return GetU32(bytes.data() + 36 + 8 * a); }
    void setArea(int a, quint32 offset, quint32 count);

    // 80 + 4 (11k + i): current value of heat system k, parameter i.
    float currentValue(int k, int i) const { return GetFloat(bytes.data() + 80 + 4 * (11 * k + i)); }
    void setCurrentValue(int k, int i, float v) { PutFloat(bytes.data() + 80 + 4 * (11 * k + i), v); }

    // Zeroes bytes from..255.
    void clearFrom(int from);

    std::array<quint8, HeaderSize> bytes;
};

// File name of a meter's archive: the last six digits of the meter number with
// leading zeros (BCD bytes 2, 1, 0 as hexadecimal pairs), without extension.
QString FileBaseName(const quint8 addr[4]);
// Suffix of a range read's file: "_%2d_%2d_%4d" of the start date
// (5 March 2016 gives "_ 5_ 3_2016").
QString RangeSuffix(const QDate &start);
inline const QString Extension = QStringLiteral(".qx7");

// Reading an archive file. open() checks the header against the file size: every
// area that has entries must lie after the header (and the configuration block,
// when present) and end inside the file.
class Reader
{
public:
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_file.isOpen(); }
    QString error() const { return m_error; }  // why open() or a read failed

    const Header &header() const { return m_header; }
    qint64 size() const { return m_size; }
    bool hasConfig() const { return m_header.hasConfig(); }
    QByteArray config();                        // the 640 bytes, empty without a block
    quint32 count(int a) const { return m_header.areaCount(a); }
    quint32 offset(int a) const { return m_header.areaOffset(a); }
    // Entry `slot` (1 = newest) of archive a: 512 or 8 bytes; empty when out of range.
    QByteArray entry(int a, quint32 slot);
    // Len bytes at an absolute offset; empty when they are not all in the file.
    QByteArray read(qint64 offset, qint64 len);
    QFile &file() { return m_file; }

private:
    bool fail(const QString &text);
    QFile m_file;
    Header m_header;
    qint64 m_size = 0;
    QString m_error;
};

// Writing an archive file. The new content goes to a temporary file beside the target
// and replaces the target only at commit(), so the file that was there stays whole
// until the new one is complete. Every write is checked; after the first failure all
// further writes fail and error() says why.
class Writer
{
public:
    Writer();
    ~Writer();
    bool create(const QString &path);
    bool isOpen() const;
    QString fileName() const { return m_path; }

    bool write(const void *data, qint64 len);             // at the current position
    bool write(const QByteArray &b) { return write(b.constData(), b.size()); }
    bool writeAt(qint64 offset, const void *data, qint64 len); // position ends after it
    bool writeHeader(const Header &h);                    // at 0, position kept
    bool seek(qint64 offset);
    qint64 pos() const;
    // Appends len bytes of src from offset, RecordSize at a time.
    bool copyFrom(QFile &src, qint64 offset, qint64 len);

    bool commit();   // puts the new file in place of the target
    void discard();  // drops the new file; the target is left as it was
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    bool fail(const QString &text);
    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    QString m_error;
};

// The older file of a merge: the file of the same meter that a read extends.
class OlderFile
{
public:
    bool open(const QString &path) { return m_reader.open(path); }
    void close() { m_reader.close(); }
    bool isOpen() const { return m_reader.isOpen(); }
    QString error() const { return m_reader.error(); }
    Reader &reader() { return m_reader; }
    bool sameMeter(const quint8 addr[4]) const;
    // Its number field is empty (zero or blank bytes), as an ЭВК's file has it.
    bool namesNoMeter() const;
    // The file may be extended with the records of the meter addr, identified as
    // `meter` (its model character and version): it names that meter, or names none
    // and, where it has them, its model text is "QX-7M" and its model character and
    // kind of version (ЭВК or not) are the meter's.
    bool fitsMeter(const quint8 addr[4], const Header &meter) const;

    // Reads archive a's offset, count and the date and time of its newest entry.
    void FindPrevEnd(int a);
    quint32 prevCount(int a) const { return m_table[a].count; }
    // True when the six date-and-time bytes at dt equal those of archive a's newest
    // record (never when the older file holds no record of a).
    bool MatchesNewest(int a, const quint8 *dt) const;
    // Appends the older file's area of archive a (as FindPrevEnd read it) to out;
    // the number of entries, or -1 when out failed.
    qint64 MoveRecords(int a, Writer &out);

private:
    struct Prev { quint32 offset = 0; quint32 count = 0; quint8 newest[6] = {}; };
    Reader m_reader;
    Prev m_table[ArchiveCount];
};

// True when the n bytes at x and y are equal.
bool MemCmp(const void *x, const void *y, int n);

} // namespace ArchFile
