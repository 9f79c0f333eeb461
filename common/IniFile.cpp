/*
 * Reads and writes an ini file through an in-memory list of its lines. The public calls first go
 * through refresh(), which re-reads the file when its stamp has changed, and then search the list
 * by section and key. A change edits the list and goes through changed(), which rewrites the file
 * at once or, inside a batch, leaves that to EndUpdate(). Lines that no call touches keep their
 * raw text, so comments, blank lines and odd spacing survive a rewrite. Typed reads and writes are
 * conversions on top of ReadString and WriteString.
 */
#include "common/IniFile.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/SysUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// Other is text that fits no form, such as a word without '='; searches pass over it, but it is
// still written back.
enum class LineKind { Other, Blank, Comment, Section, Key };

struct Line
{
    // What save() writes; name and value serve searching and reading only, so an edit has to
    // rebuild the whole Line through parseLine.
    QString raw;
    LineKind kind = LineKind::Other;
    QString name;  // section name or key name, trimmed
    QString value; // key value, trimmed
};

// Sorts one line, without its line break, into a kind. The order of the tests matters: "; a=b"
// must be a comment before the '=' is looked at, and "[a=b]" a section.
Line parseLine(const QString &raw)
{
    Line l;
    l.raw = raw;
    const QString t = raw.trimmed();
    if (t.isEmpty()) {
        l.kind = LineKind::Blank;
    } else if (t.startsWith(QLatin1Char(';'))) {
        l.kind = LineKind::Comment;
    } else if (t.startsWith(QLatin1Char('[')) && t.lastIndexOf(QLatin1Char(']')) > 0) {
        l.kind = LineKind::Section;
        // Up to the last ']', so "[Main] x" is section "Main" and "[a]b]" is section "a]b".
        l.name = t.mid(1, t.lastIndexOf(QLatin1Char(']')) - 1).trimmed();
    } else if (t.indexOf(QLatin1Char('=')) > 0) {
        // The first '=' splits, so "a = b=c" gives name "a" and value "b=c". A line beginning with
        // '=' has no name and stays Other.
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        l.kind = LineKind::Key;
        l.name = t.left(eq).trimmed();
        l.value = t.mid(eq + 1).trimmed();
    }
    return l;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// What is compared to tell whether the file was changed since it was read. A missing file keeps
// the defaults, so two stamps of a missing file are equal and it is not loaded again at each call.
struct Stamp
{
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp &o) const
    {
        return exists == o.exists && size == o.size && modified == o.modified;
    }
};

Stamp stampOf(const QString &fileName)
{
    // A new QFileInfo each time, as one object may answer from what it cached earlier.
    QFileInfo fi(fileName);
    Stamp s;
    s.exists = fi.exists();
    if (s.exists) {
        s.size = fi.size();
        s.modified = fi.lastModified();
    }
    return s;
}

} // namespace

struct TIniFile::Data
{
    QString fileName;
    QList<Line> lines;
    Stamp stamp;
    bool loaded = false;
    // How many BeginUpdate calls are open; above 0 nothing is written.
    int updateDepth = 0;
    // Memory holds a change that is not on disk yet; EndUpdate skips the write when it is false.
    bool dirty = false;
    bool unreadable = false; // the file exists but could not be read: never overwrite it
    QString lastError;

    // The file may have been changed by another TIniFile or program since it was
    // read: read it again then, as the profile functions do.
    void refresh()
    {
        // A batch works on what it began with: a reload here would throw away changes that are not
        // written yet.
        if (updateDepth > 0 && loaded)
            return;
        const Stamp now = stampOf(fileName);
        if (loaded && now == stamp)
            return;
        load(now);
    }

    void load(const Stamp &now)
    {
        lines.clear();
        // The stamp was taken before the reading, so a change made to the file meanwhile shows as
        // a difference at the next refresh.
        stamp = now;
        loaded = true;
        dirty = false;
        unreadable = false;
        if (!now.exists)
            return;
        QFile f(fileName);
        // Cleared so that FileCause does not report an error number left by an earlier call.
        errno = 0;
        if (!f.open(QIODevice::ReadOnly)) {
            lastError = QStringLiteral("Не удалось прочитать файл %1: %2").arg(fileName, common::FileCause(f, errno));
            // The list is empty now, though the file is not known to be; save() refuses on this
            // flag, or one write would replace the contents with a single entry.
            unreadable = true;
            return;
        }
        QByteArray bytes = f.readAll();
        QString text;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            text = QString::fromUtf8(bytes.mid(3));
        } else if (common::looksLikeUtf8(bytes)) {
            text = QString::fromUtf8(bytes);
        } else {
            text = common::fromCp1251(bytes);
        }
        qsizetype start = 0;
        const qsizetype n = text.size();
        // CR LF, a lone CR and a lone LF each end a line; the LF of a pair is skipped so that it
        // does not add a blank one.
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                lines.append(parseLine(text.mid(start, i - start)));
                if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                    ++i;
                start = i + 1;
            }
        }
        // Only a last line without a break is left over here. Text that ends in a break adds no
        // empty line, so repeated saves do not lengthen the file.
        if (start < n)
            lines.append(parseLine(text.mid(start)));
    }

    // Writes the whole list. On failure dirty and stamp stay as they were, so the changes remain
    // in memory for as long as the file itself does not change.
    bool save()
    {
        if (unreadable) {
            lastError = QStringLiteral("Не удалось записать файл %1: его прежнее содержимое не прочитано").arg(fileName);
            return false;
        }
        QString text;
        for (const Line &l : std::as_const(lines)) {
            text += l.raw;
            text += QLatin1String("\r\n");
        }
        // Code page 1251 as the program's files always were; a text with characters
        // 1251 has no form for stays UTF-8, which the reading takes back as it was.
        const QByteArray bytes = common::fitsCp1251(text) ? common::toCp1251(text) : text.toUtf8();
        QString why;
        if (!common::WriteWholeFile(fileName, bytes, &why)) {
            lastError = QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, why);
            return false;
        }
        // Taken after the write, or the next refresh would take our own write for a foreign one
        // and load the file again.
        stamp = stampOf(fileName);
        dirty = false;
        return true;
    }

    // Writes now, or at EndUpdate inside a batch.
    bool changed()
    {
        dirty = true;
        if (updateDepth > 0)
            return true;
        return save();
    }

    // Index of the first header of section, -1 when there is none.
    qsizetype findSection(const QString &section) const
    {
        // Headers are stored trimmed, so the name asked for is trimmed as well.
        const QString s = section.trimmed();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).kind == LineKind::Section && sameName(lines.at(i).name, s))
                return i;
        return -1;
    }

    // End (exclusive) of the section whose header is at index header.
    qsizetype sectionEnd(qsizetype header) const
    {
        qsizetype i = header + 1;
        while (i < lines.size() && lines.at(i).kind != LineKind::Section)
            ++i;
        return i;
    }

    // The first match in the first section of that name wins; a later section with the same name
    // is not searched.
    qsizetype findKey(const QString &section, const QString &key) const
    {
        const qsizetype h = findSection(section);
        if (h < 0)
            return -1;
        const QString k = key.trimmed();
        const qsizetype end = sectionEnd(h);
        for (qsizetype i = h + 1; i < end; ++i)
            if (lines.at(i).kind == LineKind::Key && sameName(lines.at(i).name, k))
                return i;
        return -1;
    }

    // Refuses names that could not be found again once written: key "a=b" with value 1 would
    // become "a=b=1" and be read back as key "a", and a key starting with ';' would become a
    // comment.
    bool validNames(const QString &section, const QString &key)
    {
        auto hasBreak = [](const QString &s) {
            return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'));
        };
        const QString s = section.trimmed();
        const QString k = key.trimmed();
        if (s.isEmpty() || s.contains(QLatin1Char(']')) || hasBreak(s)) {
            lastError = QStringLiteral("Недопустимое имя раздела '%1'").arg(section);
            return false;
        }
        if (k.isEmpty() || k.contains(QLatin1Char('=')) || hasBreak(k) || k.startsWith(QLatin1Char('['))
            || k.startsWith(QLatin1Char(';'))) {
            lastError = QStringLiteral("Недопустимое имя ключа '%1'").arg(key);
            return false;
        }
        return true;
    }
};

// Does not touch the disk; the file is read at the first call that needs its lines.
TIniFile::TIniFile(const QString &fileName) : d(std::make_unique<Data>())
{
    d->fileName = fileName;
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const
{
    return d->fileName;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    d->refresh();
    const qsizetype i = d->findKey(section, key);
    if (i < 0)
        return def;
    QString v = d->lines.at(i).value;
    // A value in matching quotes is read without them.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
        && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    return common::StrToIntDef(ReadString(section, key, QString()), def);
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    // The number decides: 0 is false, 5 or -1 is true. The default passes through as 1 or 0.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    return common::StrToFloatDef(ReadString(section, key, QString()), def);
}

bool TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    d->refresh();
    if (!d->validNames(section, key))
        return false;
    // A line break would split the entry; the value stays on its line.
    QString v = value;
    // The pair goes first, so that CR LF turns into one blank and not two.
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));

    const qsizetype k = d->findKey(section, key);
    if (k >= 0) {
        Line &l = d->lines[k];
        // Keeps the spelling of the name found in the file, not the caller's; blanks around '='
        // are dropped.
        l = parseLine(l.name + QLatin1Char('=') + v);
        return d->changed();
    }
    const Line entry = parseLine(key.trimmed() + QLatin1Char('=') + v);
    const qsizetype h = d->findSection(section);
    if (h < 0) {
        d->lines.append(parseLine(QLatin1Char('[') + section.trimmed() + QLatin1Char(']')));
        d->lines.append(entry);
        return d->changed();
    }
    // After the section's last line that is not blank, so blank separators stay.
    qsizetype at = d->sectionEnd(h);
    // With the header at 0, a key at 1, a blank line at 2 and the next header at 3, at goes from 3
    // to 2 and the entry lands above the blank line.
    while (at > h + 1 && d->lines.at(at - 1).kind == LineKind::Blank)
        --at;
    d->lines.insert(at, entry);
    return d->changed();
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    return WriteString(section, key, common::FloatToStr(value));
}

bool TIniFile::SectionExists(const QString &section) const
{
    // A header with no keys under it counts as no section.
    return !ReadSection(section).isEmpty();
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    d->refresh();
    return d->findKey(section, key) >= 0;
}

QStringList TIniFile::ReadSections() const
{
    d->refresh();
    QStringList out;
    // A repeated header is listed once, in the spelling met first.
    for (const Line &l : std::as_const(d->lines))
        if (l.kind == LineKind::Section && !out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    return out;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    d->refresh();
    QStringList out;
    const qsizetype h = d->findSection(section);
    if (h < 0)
        return out;
    const qsizetype end = d->sectionEnd(h);
    for (qsizetype i = h + 1; i < end; ++i) {
        const Line &l = d->lines.at(i);
        if (l.kind == LineKind::Key && !out.contains(l.name, Qt::CaseInsensitive))
            out.append(l.name);
    }
    return out;
}

bool TIniFile::EraseSection(const QString &section)
{
    d->refresh();
    bool any = false;
    // Repeats until no header of that name is left, so repeated sections go too, each with its
    // comments and blank lines up to the next header.
    for (qsizetype h = d->findSection(section); h >= 0; h = d->findSection(section)) {
        d->lines.remove(h, d->sectionEnd(h) - h);
        any = true;
    }
    // Nothing found is a success and causes no write.
    return any ? d->changed() : true;
}

bool TIniFile::DeleteKey(const QString &section, const QString &key)
{
    d->refresh();
    const qsizetype k = d->findKey(section, key);
    if (k < 0)
        return true;
    d->lines.remove(k);
    return d->changed();
}

void TIniFile::BeginUpdate()
{
    // Before the depth is raised, because refresh() does no re-reading inside a batch.
    d->refresh();
    ++d->updateDepth;
}

bool TIniFile::EndUpdate()
{
    if (d->updateDepth == 0)
        return true;
    // Batches may nest; the outermost EndUpdate writes, and only if something changed.
    if (--d->updateDepth > 0 || !d->dirty)
        return true;
    return d->save();
}

QString TIniFile::lastError() const
{
    // Not cleared by a later success, so it tells something about a call only after that call
    // failed. A failed reading is reported here too, as the Read* calls just give the default.
    return d->lastError;
}
