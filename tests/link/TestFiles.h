#pragma once
// Small file and byte helpers the tests share.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <bit>

namespace testfiles {

// The whole file, or empty when it cannot be read.
inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A float as the meter stores it: four bytes, low byte first.
inline QByteArray floatBytes(float v)
{
    QByteArray b(4, '\0');
    const quint32 u = std::bit_cast<quint32>(v);
    for (int i = 0; i < 4; ++i)
        b[i] = char(u >> (8 * i));
    return b;
}

} // namespace testfiles
