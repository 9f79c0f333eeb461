#pragma once
// The table of a program's file writers on a full and on a read-only disk: each
// writer writes over an older file of its name on a small disk of the test's own
// with 0, 4, 40 and 60 KB left, and on the same disk made read-only. Either the
// whole new file is in place (what the writer puts there on a roomy disk) and the
// writer says so, or it fails naming the system's cause while the older file is as
// it was and nothing else is left behind.
#include "tests/common/SmallDisk.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

namespace writers {

inline constexpr qint64 Page = 4096;

inline qint64 pages(qint64 bytes)
{
    return (bytes + Page - 1) / Page;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A zip file (an OpenDocument text) with the modification times of its entries
// cleared: they carry the moment of writing, in two-second steps, so two writes a
// moment apart differ only there.
inline QByteArray withoutZipTimes(QByteArray b)
{
    if (!b.startsWith("PK\x03\x04"))
        return b;
    const auto clear = [&](const char *signature, int at) {
        for (qsizetype i = b.indexOf(signature); i >= 0 && i + at + 4 <= b.size(); i = b.indexOf(signature, i + 4))
            for (int k = 0; k < 4; ++k)
                b[i + at + k] = 0;
    };
    clear("PK\x03\x04", 10);   // local header: time, date
    clear("PK\x01\x02", 12);   // central directory: time, date
    return b;
}

// Two pages all but 100 bytes: what a log adds needs a page more.
inline QByteArray oldContents()
{
    QByteArray b;
    while (b.size() < 2 * Page - 100)
        b += "an older file that must stay whole\r\n";
    return b.left(2 * Page - 100);
}

// A writer: writes its file at path, true when it says it did; the reason of a
// failure (or what it showed) in *why.
using TWriter = std::function<bool(const QString &path, QString *why)>;

struct TWriterRow
{
    const char *name;
    std::function<QString()> file;   // the file's name
    TWriter write;
    bool appends = false;            // the new bytes go at the end of the older file
    // Files the writer expects beside its own (in the folder given).
    std::function<void(const QString &folder)> prepare = {};
};

// Rows "writer" (index into the table) and "freeKb" (-1: read-only).
inline void addRows(const QList<TWriterRow> &table)
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("freeKb");
    for (int i = 0; i < table.size(); ++i)
        for (int free : {0, 4, 40, 60, -1})
            QTest::addRow("%s, %s", table.at(i).name,
                          free < 0 ? "read-only" : qPrintable(QStringLiteral("%1 KB free").arg(free)))
                << i << free;
}

// What a writer puts at its path on a roomy disk, the older file there first; a file
// that names itself (in its title) is given the name of `like`.
inline QByteArray reference(const TWriterRow &w, const QString &like)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(w.file());
    if (w.prepare)
        w.prepare(dir.path());
    writeFile(path, oldContents());
    QString why;
    if (!w.write(path, &why))
        return QByteArray();
    return readFile(path).replace(QFile::encodeName(QDir::toNativeSeparators(path)),
                                  QFile::encodeName(QDir::toNativeSeparators(like)));
}

// One row of the table.
inline void check(const TWriterRow &w, int freeKb)
{
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(w.file());
    const QByteArray whole = reference(w, path);
    QVERIFY2(!whole.isEmpty() && whole != oldContents(), "the writer writes nothing on a roomy disk");
    if (w.prepare)
        w.prepare(disk.path());
    QVERIFY(writeFile(path, oldContents()));
    const QStringList before = disk.files();
    const qint64 free = qint64(std::max(freeKb, 0)) * 1024;
    QVERIFY(disk.leaveFree(free));
    if (freeKb < 0)
        QVERIFY(disk.setReadOnly(true));
    const auto writable = qScopeGuard([&] { disk.setReadOnly(false); });

    QString why;
    const bool ok = w.write(path, &why);
    // A new file is written beside the older one and needs pages of its own; an
    // appended line only the pages it adds.
    const qint64 needs = w.appends ? (pages(whole.size()) - pages(oldContents().size())) * Page
                                   : pages(whole.size()) * Page;
    const bool fits = freeKb >= 0 && needs <= free;
    QVERIFY2(ok == fits, qPrintable(QStringLiteral("written: %1, needs %2 bytes, %3 free; %4")
                                        .arg(ok).arg(needs).arg(free).arg(why)));
    const QByteArray now = readFile(path);
    if (ok) {
        // appended lines may carry values of the moment: the older file, then more
        if (w.appends)
            QVERIFY(now.startsWith(oldContents()) && now.size() > oldContents().size());
        else
            QCOMPARE(withoutZipTimes(now), withoutZipTimes(whole));
    } else {
        QVERIFY2(why.contains(freeKb < 0 ? QStringLiteral("Файловая система доступна только для чтения")
                                         : QStringLiteral("Нет свободного места на устройстве")),
                 qPrintable(why));
        QCOMPARE(now, oldContents());
    }
    QCOMPARE(disk.files(), before);
}

} // namespace writers
