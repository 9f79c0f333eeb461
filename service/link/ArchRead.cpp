/*
 * Reads the archives of a meter, or of a copy, into a .qx7 file, whole or for a span of dates. A
 * read clears its flags in begin(), creates the file, reads the header, walks the archives back
 * from their newer entries and ends in EndRead(), which commits or drops the new file. When an
 * older file is extended, a walk stops at the record that file already has and the older area is
 * appended. The steps signal each other through ReadStop, ReadSkip, m_linkFailed, m_doubted,
 * m_done and m_gap, while ArchHeader collects the header.
 */
#include "service/link/ArchRead.h"

#include "common/Bcd.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/link/QX_7M_State.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

using namespace ArchFile;

namespace Arhiv {

ArchStateRow ArchState[ArchiveCount];
const QString ArchNames[ArchiveCount] = {
    QStringLiteral("Часовой"), QStringLiteral("Суточный"), QStringLiteral("Месячный"),
    QStringLiteral("Годовой"), QStringLiteral("Событий"),
};
Header ArchHeader;
qint64 LinkNanos = 0;

// Fills bytes 0..21 apart from the formula codes. The head reads clear only from byte 22 on, so
// these stay, and FileUse() compares them with an older file; they therefore have to be set before
// a read starts.
void SetHeaderIdent(const quint8 addr[4], quint8 modelChar, const QByteArray &version)
{
    ArchHeader.setModel("QX-7M");
    ArchHeader.data()[5] = 0;
    ArchHeader.setModelChar(modelChar);
    ArchHeader.data()[7] = 0;
    ArchHeader.setMeterNumber(addr);
    ArchHeader.setVersion(version.left(6));
}

QString RepeatText()
{
    // Attempts that brought no good answer: 10 attempts with 8 good answers give 2 repeats, 20%.
    // Without attempts the percentage is 0 instead of a division by zero.
    const qint64 repeats = qint64(Connection::Attempts) - Connection::GoodAnswers;
    const qint64 percent = Connection::Attempts > 0 ? repeats * 100 / Connection::Attempts : 0;
    return QStringLiteral("Повторов: %1    %2%").arg(repeats).arg(percent);
}

quint16 OldestIndex(int archive, bool wrapped, quint16 newest, quint16 top)
{
    if (!wrapped)
        return 0;
    if (archive == Events) {
        // events are kept in blocks of 32: the oldest is the start of the next block
        const quint32 next = (quint32(newest) + 31) & 0xFFE0;
        return next > top ? 0 : quint16(next);
    }
    // In a wrapped ring the slot after the newest holds the oldest record: newest 5 with top 9
    // gives 6, newest 9 gives 0.
    return newest == top ? 0 : quint16(newest + 1);
}

QStringList CurrentValueNames()
{
    if (QX_7M::CurrentValueNames.size() == 21)
        return QX_7M::CurrentValueNames;
    return QX_7M::StandardValueNames();
}

QString DateTimeText(const quint8 *p, const char *gap)
{
    return QString::asprintf("%.2d-%.2d-%.2d%s%.2d:%.2d:%.2d", p[0], p[1], p[2], gap, p[3], p[4], p[5]);
}

void Reset()
{
    std::fill(std::begin(ArchState), std::end(ArchState), ArchStateRow());
    ArchHeader = Header();
    LinkNanos = 0;
}

namespace {

// Answer byte n (of the meter frame).
const quint8 *ans(int n)
{
    return Prot_::AnswerFrame() + n;
}
quint8 ansByte(int n)
{
    return *ans(n);
}

QString stageText(int a, int left)
{
    return QStringLiteral("Архив - ") + ArchNames[a] + QLatin1Char(' ') + QString::number(left)
           + QStringLiteral(" зап. осталось.");
}

} // namespace

// ---- a read ---------------------------------------------------------------------

ArchRead::ArchRead(ReadProgress &progress) : m_show(progress)
{
}

ArchRead::~ArchRead() = default;

// The doubt counter noted here is what request() compares with after each command, so this has to
// run before the first one.
void ArchRead::begin()
{
    LinkNanos = 0;
    m_merge = false;
    m_linkFailed = false;
    m_headDone = false;
    m_refused = false;
    m_doubts = Connection::Doubts();
    m_doubted = false;
    std::fill(std::begin(m_done), std::end(m_done), false);
    std::fill(std::begin(m_gap), std::end(m_gap), false);
}

// False means only that no file was set up for the read. A read that broke off still gives true;
// EndRead() has then told the user and dealt with the file.
bool ArchRead::ReadWhole(const ReadSource &source)
{
    begin();
    const bool took = FileUse(source);
    if (took) {
        m_show.ReadStarted();
        if (Fill_Head_Mass()) {
            m_headDone = true;
            Fill_Body_Mass();
        }
        EndRead();
    }
    m_older.close();
    return took;
}

bool ArchRead::ReadRange(const ReadSource &source, const QDate &beg, const QDate &end)
{
    begin();
    const bool took = CreateDiapArchFile(source, beg, end);
    if (took)
        EndRead();
    m_older.close();
    return took;
}

// Returns the full path, puts the base name for messages into name and, as a side effect, sets
// QX_7M::ArchDir to the file's folder. The suffix counts only when the source names no file:
// number bytes 56 34 12 00 with an empty suffix then give "123456.qx7" in the current directory.
QString ArchRead::chooseFile(const QString &suffix, QString &name)
{
    if (m_source.fileName.isEmpty()) {
        name = FileBaseName(m_source.addr.data()) + suffix;
        QX_7M::ArchDir = QDir::currentPath() + QLatin1Char('/');
        return QX_7M::ArchDir + name + Extension;
    }
    const QFileInfo fi(m_source.fileName);
    name = fi.completeBaseName();
    QX_7M::ArchDir = fi.absolutePath() + QLatin1Char('/');
    return fi.absoluteFilePath();
}

// Sets up m_out and, for a merge, m_older. Yes extends the existing file, No lets a new one
// replace it, and any other answer ends the read with nothing touched. After a false return
// m_older is closed and m_merge is false.
bool ArchRead::FileUse(const ReadSource &source)
{
    m_source = source;
    QString name;
    m_fileName = chooseFile(QString(), name);
    m_merge = false;
    if (QFileInfo::exists(m_fileName)) {
        const int r = dlg::MessageBox(QStringLiteral("Файл архива прибора №") + name + QStringLiteral(" уже сущесвует! ")
                                          + QStringLiteral("\r")
                                          + QStringLiteral("Да - дополнить новыми записями. Нет - удалить и создать новый"),
                                      QStringLiteral("Сообщение"), dlg::MB_YESNOCANCEL | dlg::MB_ICONQUESTION);
        if (r != dlg::IDYES && r != dlg::IDNO)
            return false;
        if (r == dlg::IDYES) {
            // the older file must be whole and of this meter before it is extended
            if (!m_older.open(m_fileName)) {
                dlg::MessageBox(m_older.error() + QStringLiteral(" Дополнение файла невозможно."),
                                QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
                return false;
            }
            if (!m_older.fitsMeter(m_source.addr.data(), ArchHeader)) {
                const QString other = common::bcd4ToText(m_older.reader().header().meterNumber());
                m_older.close();
                dlg::MessageBox(QStringLiteral("Файл ") + m_fileName + QStringLiteral(" содержит архив другого прибора (№")
                                    + other + QStringLiteral("). Дополнение файла невозможно."),
                                QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
                return false;
            }
            m_merge = true;
        }
    }
    // After either answer the existing file is still in place; it is replaced only at commit(), so
    // a merge can go on reading it meanwhile.
    if (!m_out.create(m_fileName)) {
        m_older.close();
        m_merge = false;
        dlg::MessageBox(m_out.error(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    return true;
}

// A range file is not merged: an existing one is replaced or the read is given up. The result
// tells whether the file was created, not whether the reading succeeded.
bool ArchRead::CreateDiapArchFile(const ReadSource &source, const QDate &beg, const QDate &end)
{
    m_source = source;
    m_rangeBeg = beg;
    m_rangeEnd = end;
    QString name;
    m_fileName = chooseFile(RangeSuffix(m_rangeBeg), name);
    m_merge = false;
    if (QFileInfo::exists(m_fileName)) {
        const int r = dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(".qx7 ") + QStringLiteral("уже сушествует. Продолжить?"),
                                      QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION);
        if (r != dlg::IDYES)
            return false;
    }
    if (!m_out.create(m_fileName)) {
        dlg::MessageBox(m_out.error(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    m_show.ReadStarted();
    if (Fill_Head_Mass_Diap()) {
        m_headDone = true;
        Fill_Body_Mass_Diap();
    }
    return true;
}

// Runs one link command and adds its time to LinkNanos. A command that succeeded still counts as
// failed when the doubt counter has moved since begin(). m_doubts is not brought up to date, so
// later requests fail as well. Callers just return on false; EndRead() finds the cause in
// m_linkFailed and m_doubted.
bool ArchRead::request(const std::function<bool()> &command)
{
    QElapsedTimer t;
    t.start();
    bool ok = command();
    LinkNanos += t.nsecsElapsed();
    if (ok && Connection::Doubts() != m_doubts) {
        m_doubted = true;
        ok = false;
    }
    if (!ok)
        m_linkFailed = true;
    return ok;
}

bool ArchRead::writeOut(const void *data, qint64 len)
{
    return m_out.write(data, len);
}

void ArchRead::setProgress(double value)
{
    m_progress = value;
    m_show.SetProgress(value);
}

void ArchRead::update(double value, const QString &stageText)
{
    m_progress = value;
    m_show.UpdateFormLoad(value, m_timeText, stageText, RepeatText());
}

bool ArchRead::Fill_Head_Mass()
{
    return m_source.copy ? readCopyHead() : readHead(m_source.withConfig);
}

bool ArchRead::Fill_Head_Mass_Diap()
{
    return readHead(true);
}

// The header goes out twice: first as a placeholder that takes up 256 bytes, so that the
// configuration lands behind it, and again once the offset of the first record is known. False
// covers a lost link, a stop and a write error alike.
bool ArchRead::readHead(bool withConfig)
{
    m_show.ShowStatus(QString(), 0);
    m_linkFailed = false;
    Connection::ReadStop = false;
    Connection::ReadSkip = false;
    Connection::Attempts = 0;
    Connection::GoodAnswers = 0;
    m_show.ReadCaption(QStringLiteral("Загрузка заголовка архива"), false);
    setProgress(0);
    // Drops the date, offsets, areas and current values of an earlier read; the identification
    // lies before byte 22 and stays.
    ArchHeader.clearFrom(22);
    // the file is this meter's whatever the identification left in the header
    ArchHeader.setMeterNumber(m_source.addr.data());
    if (ArchHeader.model().isEmpty())
        ArchHeader.setModel("QX-7M");

    auto finish = [this](bool result) {
        m_progress = 0;
        m_show.HeadEnded(RepeatText());
        return result;
    };
    auto step = [this](double add, const QString &stage) {
        update(m_progress + add, stage);
        return !Connection::ReadStop;
    };

    for (int k = 0; k < HeatSystems; ++k) {
        if (!request([&] { return Prot_::ReadCurrent(Prot_::CurFormula, k, 0); }))
            return finish(false);
        ArchHeader.setFormula(k, ansByte(7));
        for (int i = 0; i < CurrentParams; ++i) {
            if (!request([&] { return Prot_::ReadCurrent(Prot_::CurValue, k, i); }))
                return finish(false);
            ArchHeader.setCurrentValue(k, i, GetFloat(ans(8)));
            // The steps add up to about 100 with the configuration: 44 values at 1.14, the clock
            // at 2 and 40 blocks at 1.2 make 50.16 + 2 + 48.
            if (!step(1.14, QStringLiteral("Читаем текущие мгновенные значения")))
                return finish(false);
        }
    }
    const quint8 zeros[6] = {};
    if (!request([&] { return Prot_::Control(Prot_::CtlClock, zeros); }))
        return finish(false);
    ArchHeader.setDateTime(ans(6));
    if (!step(2, QStringLiteral("Читаем дату-время")))
        return finish(false);

    if (!writeOut(ArchHeader.data(), HeaderSize))
        return finish(false);
    if (withConfig) {
        for (int addr = 0; addr < ConfigSize; addr += 16) {
            if (!request([&] { return Prot_::ReadMem(16, quint32(addr)); }))
                return finish(false);
            if (!writeOut(ans(5), 16))
                return finish(false);
            if (!step(1.2, QStringLiteral("Читаем конфигурацию вычислителя")))
                return finish(false);
        }
    }
    // The position tells where records begin: 256 + 640 = 896 with the configuration, 256 without
    // it, and hasConfig() goes by this value.
    ArchHeader.setFirstRecordOffset(quint16(m_out.pos()));
    if (!m_out.writeHeader(ArchHeader))
        return finish(false);
    m_show.ShowStatus(QStringLiteral("Заголовок архива считан"), 0);
    return finish(true);
}

bool ArchRead::readCopyHead()
{
    CopySource &copy = *m_source.copy;
    if (m_merge) {
        // an older file whose newest hourly record is not older than the copy's is
        // not extended with it
        FindPrevEnd(Hourly);
        if (m_older.prevCount(Hourly) > 0) {
            const QByteArray newest = m_older.reader().entry(Hourly, 1);
            const QDateTime had = copy.DateTimeOf(reinterpret_cast<const quint8 *>(newest.constData()));
            const QDateTime copyNewest = copy.NewestDate(Hourly);
            // Equal dates refuse too, as the copy then has no newer hourly record, and so does an
            // invalid date, since the order is then unknown.
            if (newest.size() < 6 || !had.isValid() || !copyNewest.isValid() || had >= copyNewest) {
                dlg::ShowMessage(QStringLiteral("Уже считан более поздний архив. Посмотрите другие сектора УПД"));
                m_refused = true;
                return false;
            }
        }
    }
    m_show.ShowStatus(QString(), 0);
    m_linkFailed = false;
    Connection::ReadStop = false;
    Connection::ReadSkip = false;
    m_show.ReadCaption(QStringLiteral("Загрузка заголовка архива"), false);
    setProgress(0);
    // the presets of the copy stay; what the read writes starts empty
    ArchHeader.clearFrom(22);
    ArchHeader.setMeterNumber(m_source.addr.data());

    auto finish = [this](bool result) {
        m_progress = 0;
        m_show.HeadEnded(RepeatText());
        return result;
    };
    quint8 codes[HeatSystems];
    if (!request([&] { return copy.ReadFormulaCodes(codes); }))
        return finish(false);
    for (int k = 0; k < HeatSystems; ++k)
        ArchHeader.setFormula(k, codes[k]);
    update(50, QStringLiteral("Читаем коды формул в каждом контуре"));
    quint8 dt[6];
    if (!request([&] { return copy.ReadCopyDateTime(dt); }))
        return finish(false);
    ArchHeader.setDateTime(dt);
    update(100, QStringLiteral("Читаем дату-время"));
    if (!writeOut(ArchHeader.data(), HeaderSize))
        return finish(false);
    ArchHeader.setFirstRecordOffset(FirstRecordNoConfig);
    if (!m_out.writeHeader(ArchHeader))
        return finish(false);
    m_show.ShowStatus(QStringLiteral("Заголовок архива считан"), 0);
    return finish(true);
}

void ArchRead::FindPrevEnd(int a)
{
    m_older.FindPrevEnd(a);
}

qint64 ArchRead::MoveRecords(int a)
{
    return m_older.MoveRecords(a, m_out);
}

bool ArchRead::Fill_Body_Mass()
{
    return readBody(false);
}

bool ArchRead::Fill_Body_Mass_Diap()
{
    return readBody(true);
}

// Takes the archives in file order and notes where each area starts and how many entries it got. A
// stop, a lost link or a failed write ends the loop, yet the header is written after it, so a
// partial file describes what it holds.
bool ArchRead::readBody(bool range)
{
    m_show.ReadCaption(QStringLiteral("Загрузка архива"), true);
    m_show.ShowStatus(QString(), 0);
    Connection::ReadStop = false;
    m_linkFailed = false;

    for (int a = 0; a < ArchiveCount; ++a) {
        // Events are not merged: when the meter has some, the older file's events are not appended
        // here.
        const bool merge = m_merge && a < Events;
        if (m_merge)
            FindPrevEnd(a);
        const ArchStateRow &st = m_source.rows[a];
        const qint64 areaStart = m_out.pos();
        qint64 written = 0;
        if ((st.flags & FlagData) && st.count > 0) {
            if (range)
                written = walkRange(a);
            else if (a == Events)
                written = walkEvents(st.count);
            else
                written = walkRecords(a, st.newest, st.count, -1, merge);
        } else {
            // With nothing to ask for, the archive counts as finished. A failed copy of the older
            // area gives -1 and counts as no entries; m_out has failed then and the loop ends
            // below.
            m_done[a] = true;
            // the meter has nothing of this archive: the older file's entries stay
            if (m_merge)
                written = qMax<qint64>(0, MoveRecords(a));
        }
        Connection::ReadSkip = false;
        ArchHeader.setArea(a, written > 0 ? quint32(areaStart) : 0, quint32(written));
        if (Connection::ReadStop || m_linkFailed || m_out.failed())
            break;
    }
    m_out.writeHeader(ArchHeader);
    return !Connection::ReadStop;
}

// Goes through the ring of count slots from start towards older ones, at most steps of them, and
// ends before slot stopAt (-1: no such slot). With count 10, start 2 and stopAt 8 it reads 2, 1,
// 0, 9. The result includes the older records a merge moved in. An early return leaves m_done[a]
// false, by which appendOlderRest() knows the archive is unfinished.
qint64 ArchRead::walkRecords(int a, int start, int steps, int stopAt, bool merge)
{
    using Connection::ReadSkip;
    using Connection::ReadStop;
    ArchStateRow &st = m_source.rows[a];
    const int count = st.count;
    quint8 rec[RecordSize];
    qint64 written = 0;
    bool skippedRest = false; // the meter's older records of this archive are left out
    int w = start;
    for (int n = 0; n < steps; ++n) {
        if (ReadStop)
            return written;
        if (ReadSkip) {
            skippedRest = true;
            break;
        }
        st.work = quint16(w);
        bool skipped = false;
        // The head alone is fetched first: its date is enough to find the joint with the older
        // file, which saves eight more commands to the meter for a record already there.
        if (!fetchRecord(a, w, rec, false, skipped))
            return written;
        // the older file goes on from here; this record is already in it
        if (merge && m_older.MatchesNewest(a, rec))
            break;
        showProgress(n == 0 || n + 1 == steps, n * 100 / steps, rec, a, steps - n);
        // showProgress() may let window messages run, so a stop or skip can have arrived since the
        // top of the loop.
        if (ReadStop)
            return written;
        if (ReadSkip) {
            skippedRest = true;
            break;
        }
        if (!fetchRecord(a, w, rec, true, skipped))
            return written;
        if (skipped) {
            skippedRest = true;
            break; // the record in hand is left out whole
        }
        if (!writeOut(rec, RecordSize))
            return written;
        ++written;
        const int next = w == 0 ? count - 1 : w - 1;
        if (next == stopAt)
            break;
        w = next;
    }
    m_done[a] = true;
    if (merge) {
        const qint64 moved = MoveRecords(a);
        // the older file's records follow the meter's newest with those between left out
        if (moved > 0 && written > 0 && skippedRest)
            m_gap[a] = true;
        if (moved > 0)
            written += moved;
    }
    return written;
}

// A record takes two calls: parts false for the head, then parts true for the blocks. A copy gives
// all 512 bytes in the first call, so the second has nothing to do. From a meter each of the four
// blocks comes in answers of 61 and 58 bytes: 36 + 4 * 119 = 512 fills rec without a gap.
bool ArchRead::fetchRecord(int a, int w, quint8 *rec, bool parts, bool &skipped)
{
    if (m_source.copy) // one step gives the whole record
        return parts || request([&] { return m_source.copy->ReadRecord(a, w, rec); });
    if (!parts) {
        if (!request([&] { return Prot_::ReadArchRecord(a, w, Prot_::PartHead); }))
            return false;
        std::memcpy(rec, ans(5), RecordHeadSize);
        return true;
    }
    for (int k = 0; k < HeatSystems && !skipped; ++k) {
        quint8 *block = rec + BlockOffset(k);
        if (!request([&] { return Prot_::ReadArchRecord(a, w, Prot_::PartFirst + k); }))
            return false;
        std::memcpy(block, ans(5), BlockFirstPart);
        if (!request([&] { return Prot_::ReadArchRecord(a, w, Prot_::PartSecond + k); }))
            return false;
        std::memcpy(block + BlockFirstPart, ans(5), BlockSecondPart);
        if (Connection::ReadStop)
            return false;
        skipped = Connection::ReadSkip;
    }
    return true;
}

// Puts event w, or the eight of the block at w, into got, newest first; got needs room for 64
// bytes in the second case.
bool ArchRead::fetchEvents(int w, bool one, quint8 *got)
{
    const int n = one ? 1 : 8;
    quint8 copied[8 * EventSize];
    const quint8 *from = copied;
    if (m_source.copy) {
        if (!request([&] { return m_source.copy->ReadEvents(w, n, copied); }))
            return false;
    } else {
        if (!request([&] { return Prot_::ReadArchRecord(Events, w, one ? Prot_::PartHead : Prot_::PartEvents); }))
            return false;
        from = ans(5);
    }
    // eight events come oldest first: newest first in the file
    for (int i = 0; i < n; ++i)
        std::memcpy(got + EventSize * i, from + EventSize * (n - 1 - i), EventSize);
    return true;
}

void ArchRead::showProgress(bool always, int percent, const quint8 *dateTime, int a, int left)
{
    // the texts follow at most every 40 ms (and at an archive's first and last entry):
    // painting them for every record would take longer than reading it
    if (always || !m_shown.isValid() || m_shown.elapsed() >= 40) {
        m_timeText = DateTimeText(dateTime, "    ");
        update(percent, stageText(a, left));
        m_shown.restart();
    } else {
        common::ProcessMessages();
    }
}

// Two searches turn the dates into slots, and the walk runs from the end slot e back to the stop
// slot s. A non-zero answer byte 5 means nothing was found: the archive then counts as finished
// without records and the read goes on with the next one. A failed command returns 0 with
// m_done[a] still false.
qint64 ArchRead::walkRange(int a)
{
    const ArchStateRow &st = m_source.rows[a];
    const QDate beg = m_rangeBeg;
    if (!request([&] { return Prot_::FindArchByDate(a, beg.day(), beg.month(), beg.year() % 2000); }))
        return 0;
    if (a == Events) {
        // the event archive is asked like the others but always read whole
        const QDate end = m_rangeEnd;
        if (!request([&] { return Prot_::FindArchByDate(a, end.day(), end.month(), end.year() % 2000); }))
            return 0;
        return walkEvents(st.count);
    }
    if (ansByte(5) != 0) {
        dlg::ShowMessage(QStringLiteral("Не найдена запись начала диапазона."));
        m_done[a] = true;
        return 0;
    }
    int s = GetU16(ans(6));
    const QDate startDate(2000 + ansByte(10), ansByte(9), ansByte(8));
    // walkRecords() ends before its stop slot, so s moves one slot older to keep the found record
    // in: 7 becomes 6. Slot 0 becomes the last slot of a wrapped ring, otherwise -1, which matches
    // no slot.
    if (a == Hourly || a == Daily)
        s = s > 0 ? s - 1 : ((st.flags & FlagWrapped) ? st.count - 1 : -1);

    // For the hourly archive the day after the range is searched and e is then moved one slot
    // back, so the walk starts at the record just before the one found.
    const QDate end = a == Hourly ? m_rangeEnd.addDays(1) : m_rangeEnd;
    if (!request([&] { return Prot_::FindArchByDate(a, end.day(), end.month(), end.year() % 2000); }))
        return 0;
    if (ansByte(5) != 0) {
        dlg::ShowMessage(QStringLiteral("Не найдена запись конца диапазона."));
        m_done[a] = true;
        return 0;
    }
    int e = GetU16(ans(6));
    if (a == Hourly)
        e = e > 0 ? e - 1 : st.count - 1;
    if (m_rangeEnd < startDate || e >= st.count) {
        m_done[a] = true;
        return 0;
    }
    // records outside the period are not asked for: walk from e towards the oldest
    const int fromNewest = (int(st.newest) - e + st.count) % st.count;
    return walkRecords(a, e, st.count - fromNewest, s, false);
}

// Reads events singly from the newest down to a slot divisible by 8, then in blocks of eight. With
// newest 10 and count 96 it takes 10, 9 and 8 singly, then block 0, then blocks 88 down to 8.
qint64 ArchRead::walkEvents(int count)
{
    using Connection::ReadSkip;
    using Connection::ReadStop;
    ArchStateRow &st = m_source.rows[Events];
    qint64 written = 0;
    int w = st.newest;
    bool single = true;
    quint8 got[8 * EventSize];
    for (int n = 0; n < count;) {
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        st.work = quint16(w);
        const bool one = single || w % 8 != 0;
        if (!fetchEvents(w, one, got))
            return written;
        // never more than the archive holds
        const int take = one ? 1 : qMin(8, count - n);
        showProgress(n == 0 || n + (one ? 1 : 8) >= count, n * 100 / count, got, Events, count - n);
        if (ReadStop)
            return written;
        if (ReadSkip)
            break;
        // got is newest first, so a cut block loses its oldest events. In the example above, block
        // 8 comes when 91 are written and gives only 15 to 11; 10 to 8 went in singly at the
        // start.
        if (!writeOut(got, qint64(take) * EventSize))
            return written;
        written += take;
        n += one ? 1 : 8;
        if (w == 0) {
            // Below slot 0 the ring goes on with its last eight slots; a count under 8 stays at 0.
            w = qMax(0, count - 8);
            single = false;
        } else if (w % 8 == 0) {
            w -= 8;
            single = false;
        } else {
            w -= 1;
        }
    }
    m_done[Events] = true;
    return written;
}

// Relies on the read having stopped inside one archive: the areas after it are still empty, so
// only the last area written can be partial, and m_out stands right at its end, where the older
// records have to go.
void ArchRead::appendOlderRest()
{
    // a kept partial merge: the older file's records of every archive the read did
    // not finish follow what was read, so none of them is lost; its events stand in
    // when none of the meter's were read
    for (int a = 0; a < ArchiveCount; ++a) {
        if (m_done[a] || (a == Events && ArchHeader.areaCount(a) > 0))
            continue;
        FindPrevEnd(a);
        const quint32 had = ArchHeader.areaCount(a);
        // A partial area keeps its start and grows: 5 records read and 100 older ones give a count
        // of 105. An archive without records starts at the current end of the file.
        const qint64 start = had > 0 ? ArchHeader.areaOffset(a) : m_out.pos();
        const qint64 moved = MoveRecords(a);
        if (moved < 0)
            return;
        // The walk broke off before it met the older file's newest record, so records between the
        // two may be missing.
        if (had > 0 && moved > 0 && a != Events)
            m_gap[a] = true;
        if (had + moved > 0)
            ArchHeader.setArea(a, quint32(start), quint32(had + moved));
        m_done[a] = true;
    }
}

void ArchRead::tellGaps()
{
    QStringList names;
    for (int a = 0; a < ArchiveCount; ++a)
        if (m_gap[a])
            names << ArchNames[a];
    if (names.isEmpty())
        return;
    dlg::MessageBox(QStringLiteral("В файле архива между записями, считанными из прибора, и записями прежнего файла "
                                   "пропущены записи (")
                        + (names.size() == 1 ? QStringLiteral("архив: ") : QStringLiteral("архивы: "))
                        + names.join(QStringLiteral(", ")) + QStringLiteral(")."),
                    QStringLiteral("Сообщение"), dlg::MB_OK | dlg::MB_ICONWARNING);
}

// The first case that holds decides: a refused copy, a doubtful link, a failed write, a complete
// read, a partial one. Only the last two can replace an existing file, and a partial read does so
// only when its header was read and the user agrees.
void ArchRead::EndRead()
{
    const QString writeFailText = QStringLiteral("Ошибка записи файла архива.");
    auto writeFailed = [&]() {
        const QString why = m_out.error();
        m_out.discard();
        m_older.close();
        m_show.ShowStatus(writeFailText, 1);
        dlg::MessageBox(why, QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    };
    auto commit = [&]() {
        // In a merge this is the very file being replaced, and on Windows an open file can block
        // its replacement.
        m_older.close();
        if (!m_out.commit()) {
            writeFailed();
            return false;
        }
        return true;
    };

    // A last check of the answers as a whole, made only for a meter read that ran to its end; a
    // copy is exempt.
    if (!m_refused && !m_out.failed() && !Connection::ReadStop && !m_linkFailed && !m_source.copy
        && !Connection::AnswersSure(m_doubts))
        m_doubted = true;
    if (m_refused) {
        // nothing was read: the file that was there stays
        m_out.discard();
        m_older.close();
    } else if (m_doubted && !m_out.failed()) {
        // a record may be another's: nothing of this read is kept
        m_show.ShowStatus(QStringLiteral("Сбой по связи."), 1);
        m_out.discard();
        m_older.close();
    } else if (m_out.failed()) {
        writeFailed();
    } else if (!Connection::ReadStop && !m_linkFailed) {
        if (commit()) {
            m_show.ShowStatus(QStringLiteral("Данные архива считаны"), 1);
            tellGaps();
        }
    } else {
        const QString text = Connection::ReadStop ? QStringLiteral("Загрузка архива прервана.")
                                                  : QStringLiteral("Сбой по связи.");
        m_show.ShowStatus(text, 1);
        if (!m_headDone) {
            // nothing of the archives was read: the file that was there stays
            m_out.discard();
            m_older.close();
        } else if (dlg::MessageBox(text + QStringLiteral(" Записи архива считаны не полностью. Сохранить?"),
                                   QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION)
                   == dlg::IDYES) {
            // The new file will replace the older one, so the older records of unfinished archives
            // have to go in first; the areas change with that and the header is written again.
            if (m_merge) {
                appendOlderRest();
                m_out.writeHeader(ArchHeader);
            }
            if (m_out.failed())
                writeFailed();
            else if (commit())
                tellGaps();
        } else {
            m_out.discard();
            m_older.close();
        }
    }
    m_merge = false;
}

} // namespace Arhiv
