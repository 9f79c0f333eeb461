#pragma once
// Reading a QX-7M's archives into an archive file (.qx7): the choice of the file,
// the header with the current values, the clock and the configuration block, the
// five archive areas (all records, only a period, or merged into the older file of
// the same meter) and the ending of the read. No widgets: the window that shows a
// read implements ReadProgress; its stop and skip buttons set Connection::ReadStop
// and Connection::ReadSkip, which the read looks at between two requests; questions
// and errors go through the dialog layer. The data-transfer device's archives and
// the export write the same file with the same routines.
#include "service/link/ArchFile.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace Arhiv {

// One row of the archive state table (filled by the archive list of the meter, or
// by the device-archive window from the data-transfer device).
struct ArchStateRow
{
    quint16 flags = 0;   // 0x20 the archive holds data, 0x80 it has wrapped
    quint16 oldest = 0;
    quint16 newest = 0;
    quint16 count = 0;
    quint16 work = 0;    // index being read
};
inline constexpr quint16 FlagData = 0x20;
inline constexpr quint16 FlagWrapped = 0x80;
extern ArchStateRow ArchState[ArchFile::ArchiveCount];

// "Часовой", "Суточный", "Месячный", "Годовой", "Событий".
extern const QString ArchNames[ArchFile::ArchiveCount];

// Header of the file being written; the identification puts in the model text,
// model character, meter number and firmware version (SetHeaderIdent), the reads
// fill the rest. It stays in memory between reads.
extern ArchFile::Header ArchHeader;
// Presets ArchHeader for an identified QX-7M or ЭВК: "QX-7M", the identify answer's
// model character, the meter's address and its six version characters.
void SetHeaderIdent(const quint8 addr[4], quint8 modelChar, const QByteArray &version);

// "Повторов: " with the frames sent again since the counters were cleared and their
// share of all frames sent (0% while none was sent).
QString RepeatText();

// Time the last read spent in meter commands: sending, waiting for and taking the
// answers.
extern qint64 LinkNanos;

// Oldest index of a listed archive from the state answer's newest and top indexes.
quint16 OldestIndex(int archive, bool wrapped, quint16 newest, quint16 top);

// Current-value names, rows 0..20 of the value table.
QStringList CurrentValueNames();

// The six date-and-time bytes at p (day, month, year, hour, minute, second) as
// "dd-mm-yy" gap "hh:mm:ss".
QString DateTimeText(const quint8 *p, const char *gap);

// The state table, the header and the time counter as at start-up (tests).
void Reset();

// What a read shows while it runs; the archive window implements it.
class ReadProgress
{
public:
    virtual ~ReadProgress() = default;
    // The file is chosen and the read begins.
    virtual void ReadStarted() = 0;
    // Caption of the stage ("Загрузка заголовка архива", "Загрузка архива") and
    // whether skipping the archive in hand is offered.
    virtual void ReadCaption(const QString &caption, bool skipAllowed) = 0;
    // The progress value alone (0..100).
    virtual void SetProgress(double value) = 0;
    // The progress value, the date and time of the entry in hand, the stage and the
    // repeats; window messages are pumped.
    virtual void UpdateFormLoad(double value, const QString &timeText, const QString &stageText,
                                const QString &repeatText) = 0;
    // The header read ended: the repeats shown, the progress back to 0 and "0%".
    virtual void HeadEnded(const QString &repeatText) = 0;
    // Status panel text: 0 the stage of the read, 1 its outcome.
    virtual void ShowStatus(const QString &text, int panel) = 0;
};

// A copy of a meter's archives held elsewhere (the data-transfer device's sectors):
// a read from it takes the header's formula codes and date and time and every entry
// from here instead of asking the meter. Each call is one step of the read and may
// make several requests; false: a request failed (the read ends as on a link
// failure).
class CopySource
{
public:
    virtual ~CopySource() = default;
    virtual bool ReadFormulaCodes(quint8 codes[4]) = 0;
    // Date and time of the copy: day, month, year, hour, minute, second, binary.
    virtual bool ReadCopyDateTime(quint8 dateTime[6]) = 0;
    // Date and time of archive a's newest entry (invalid when it holds none).
    virtual QDateTime NewestDate(int a) const = 0;
    // Record `index` of archive a (0 the oldest): 512 bytes.
    virtual bool ReadRecord(int a, int index, quint8 *record) = 0;
    // n (1 or 8) events from `index` on, oldest first: 8 bytes each.
    virtual bool ReadEvents(int index, int n, quint8 *events) = 0;
    // Date and time at p as a value (the merge test of a copy).
    virtual QDateTime DateTimeOf(const quint8 *p) const = 0;
};

// The meter and its archives as a read takes them.
struct ReadSource
{
    std::array<quint8, 4> addr{};    // meter number (packed BCD): file name and header
    bool withConfig = true;          // a whole read writes the configuration block (a QX-7M)
    ArchStateRow *rows = ArchState;  // the archives' state; `work` follows the read
    CopySource *copy = nullptr;      // a copy to read instead of the meter (no configuration block)
    // The archive file; empty: "<six digits>.qx7" (a range read: with the start
    // date) in the current directory, which becomes ArchDir.
    QString fileName;
};

// One read at a time; the object keeps the texts shown between reads.
class ArchRead
{
public:
    explicit ArchRead(ReadProgress &progress);
    ~ArchRead();
    ArchRead(const ArchRead &) = delete;
    ArchRead &operator=(const ArchRead &) = delete;

    // A whole read: FileUse, then the header and the areas, then the ending. False
    // when the file was refused (nothing was read).
    bool ReadWhole(const ReadSource &source);
    // A read of the period beg..end: CreateDiapArchFile, then the ending. False when
    // the file was refused.
    bool ReadRange(const ReadSource &source, const QDate &beg, const QDate &end);

    // ---- the routines of a read ----
    // Chooses and prepares the file of a whole read; asks about an existing one
    // (extend it, replace it, or no read). False when no read takes place.
    bool FileUse(const ReadSource &source);
    // Chooses and prepares the file of a range read (asks about an existing one) and
    // reads header and areas. False when no read takes place.
    bool CreateDiapArchFile(const ReadSource &source, const QDate &beg, const QDate &end);
    bool Fill_Head_Mass();       // header; the configuration block for a QX-7M
    bool Fill_Head_Mass_Diap();  // header, always with the configuration block
    bool Fill_Body_Mass();       // the five areas, whole or merged
    bool Fill_Body_Mass_Diap();  // the five areas, only the period
    // Merge: the older file's offset, count and newest date of archive a; its area
    // appended to the new file (the entries, -1 when the new file failed).
    void FindPrevEnd(int a);
    qint64 MoveRecords(int a);
    // The ending: the complete file replaces the older one; after a stop, a link
    // failure or a write error the user is told and asked what to keep.
    void EndRead();

    // File of the last read, its full name.
    QString fileName() const { return m_fileName; }

private:
    void begin();
    bool readHead(bool withConfig);
    bool readCopyHead();
    // Record head (the 36 bytes) and, with parts, the heat-system blocks of record w
    // of archive a: from the meter or the copy. skipped: the skip button was pressed
    // between two parts.
    bool fetchRecord(int a, int w, quint8 *rec, bool parts, bool &skipped);
    bool fetchEvents(int w, bool one, quint8 *got);
    bool readBody(bool range);
    // Reads up to `steps` records of archive a from index `start` towards the oldest,
    // ending before index stopAt; in merge mode the older file's area follows.
    // Returns the entries written.
    qint64 walkRecords(int a, int start, int steps, int stopAt, bool merge);
    qint64 walkRange(int a);
    qint64 walkEvents(int count);
    // Runs one meter command; a failure marks the link as failed.
    bool request(const std::function<bool()> &command);
    bool writeOut(const void *data, qint64 len);
    void setProgress(double value);
    void update(double value, const QString &stageText);
    void showProgress(bool always, int percent, const quint8 *dateTime, int a, int left);
    void appendOlderRest();
    // A merged file in which the meter's newest records are followed by the older
    // file's with records between left out (a skip, or a kept partial read): the
    // user is told which archives.
    void tellGaps();
    // The file name of the rule, or the source's; sets ArchDir. name: its base name.
    QString chooseFile(const QString &suffix, QString &name);

    ReadProgress &m_show;
    ReadSource m_source;
    ArchFile::Writer m_out;
    ArchFile::OlderFile m_older;
    QString m_fileName;
    bool m_merge = false;
    bool m_linkFailed = false;
    bool m_headDone = false;
    bool m_refused = false;    // the older file is newer than the copy: nothing is written
    // Record answers carry nothing of the record asked for: an answer the line delivered
    // twice is taken for the next request's, which shows itself as an answer with
    // nothing owed (Connection::Doubts). Any record may then be another's: none is kept.
    quint64 m_doubts = 0;      // Connection::Doubts() when the read began
    bool m_doubted = false;
    QDate m_rangeBeg;          // period of a range read, taken when it starts
    QDate m_rangeEnd;
    double m_progress = 0;
    QString m_timeText;        // date and time of the entry last shown
    QElapsedTimer m_shown;     // when the progress texts last changed
    bool m_done[ArchFile::ArchiveCount] = {};
    bool m_gap[ArchFile::ArchiveCount] = {};
};

} // namespace Arhiv
