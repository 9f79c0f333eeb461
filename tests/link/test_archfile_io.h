/*
 * Loads and saves whole files in one call each and concatenates byte arrays, keeping no state.
 */
#pragma once
// Small file helpers of the archive-file and archive-window tests.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QTest>

namespace archtest {

// A file that cannot be opened gives an empty array, just as an empty file does.
inline QByteArray load(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed check returns from this helper only; the calling test function runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline QByteArray join(const QList<QByteArray> &l)
{
    QByteArray b;
    for (const QByteArray &x : l)
        b += x;
    return b;
}

} // namespace archtest
