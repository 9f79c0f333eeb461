/*
 * Looks up and deletes meters by their Приборы text in Config. Queries bind that text as a
 * parameter, so any key works there, but table names are built from it, so DelQX touches tables
 * only once ValidKey accepts the key. Nothing is cached between calls.
 */
#include "service/reports/Report_Meters.h"
#include "service/reports/Tables.h"

namespace Report_ {

bool ValidKey(const QString &key)
{
    // The loop below would let an empty key through.
    if (key.isEmpty())
        return false;
    for (QChar c : key)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QStringList MeterKeys(TDM_ &dm)
{
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM Config").arg(dm.Quote(QStringLiteral("Приборы"))));
    QStringList keys;
    while (q.next())
        keys << q.value(0).toString();
    return keys;
}

qint64 StoredNumber(TDM_ &dm, const QString &key)
{
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT number_ FROM Config WHERE %1 = ?").arg(dm.Quote(QStringLiteral("Приборы"))),
                          {key});
    // A NULL number_ counts as absent; toLongLong would turn it into 0.
    if (!q.next() || q.value(0).isNull())
        return -1;
    return q.value(0).toLongLong();
}

void DelQX(TDM_ &dm, const QString &key)
{
    dm.Begin();
    try {
        dm.Exec(QStringLiteral("DELETE FROM Config WHERE %1 = ?").arg(dm.Quote(QStringLiteral("Приборы"))), {key});
        // With any other key, only the Config row goes.
        if (ValidKey(key)) {
            const QStringList list = dm.TableNames();
            QStringList names;
            for (int k = 1; k <= 4; ++k) {
                names << Tables::ArchTable(k - 1, false, key);
                names << Tables::ArchTable(k - 1, true, key);
            }
            names << Tables::EventTable(key);
            // DROP TABLE fails on a missing table, which would roll back the whole deletion.
            for (const QString &n : names)
                if (list.contains(n, Qt::CaseSensitive))
                    dm.Exec(QStringLiteral("DROP TABLE ") + dm.Quote(n));
        }
        dm.Commit();
    } catch (const EDatabaseError &e) {
        dm.Rollback();
        // Code and missing table are carried over, so callers can still tell failures apart.
        throw EDatabaseError(DatabaseFailure(e, QStringLiteral("архив прибора №") + key + QStringLiteral(" не удалён")),
                             e.Code(), e.MissingTable());
    } catch (...) {
        dm.Rollback();
        throw;
    }
}

} // namespace Report_
