/*
 * Reads the whole file at once and drops a line that fails a check instead of stopping there.
 */
#include "console/devices/QX7ComputedFile.h"

#include "console/devices/QX7Numbers.h"

#include <QFile>
#include <QRegularExpression>

namespace QX7ComputedFile {

QList<TRecord> Read(const QString &file, bool withShs)
{
    QList<TRecord> records;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return records;
    const QList<QByteArray> lines = f.readAll().split('\n');
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Starting at index 2 passes over the headings; a shorter file never enters the loop.
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QStringList t = QString::fromLatin1(lines.at(i)).trimmed().split(blanks, Qt::SkipEmptyParts);
        const qsizetype need = withShs ? 4 : 3;
        // Surplus fields are tolerated: without withShs a fourth column is never parsed.
        if (t.size() < need)
            continue;
        bool ok = false;
        t.at(0).toInt(&ok);
        double gi = 0, ge = 0, shs = 0;
        if (!ok || !QX7Numbers::TryStrictFloat(t.at(1), gi) || !QX7Numbers::TryStrictFloat(t.at(2), ge)
            || (withShs && !QX7Numbers::TryStrictFloat(t.at(3), shs)))
            continue;
        const TRecord r{float(gi), float(ge), float(shs)};
        // Tested after narrowing to float, so a Gi of 1e-60 becomes 0 and is dropped too.
        if (r.Gi != 0)
            records << r;
    }
    return records;
}

} // namespace QX7ComputedFile
