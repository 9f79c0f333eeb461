#include "service/reports/DM.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>

TDM_ *DM_ = nullptr;

namespace {

int nextConnection = 0;

QString errorText(const QSqlError &e, const QString &sql)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    if (t.isEmpty())
        t = QStringLiteral("database error");
    return sql.isEmpty() ? t : t + QStringLiteral(" (") + sql.left(200) + QLatin1Char(')');
}

void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds.at(i));
}

} // namespace

TDM_::TDM_() : m_name(QStringLiteral("DM_%1").arg(++nextConnection))
{
}

TDM_::~TDM_()
{
    Close();
    QSqlDatabase::removeDatabase(m_name);
}

bool TDM_::Open(const QString &path)
{
    Close();
    m_error.clear();
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("Отсутствует файл ") + QFileInfo(path).fileName();
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    if (!db.open()) {
        m_error = errorText(db.lastError(), QString());
        return false;
    }
    // a file that is no database fails at its first statement
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        m_error = errorText(probe.lastError(), QString());
        probe = QSqlQuery();
        db.close();
        return false;
    }
    probe = QSqlQuery();
    m_path = path;
    Query = QSqlQuery(db);
    Query_All = QSqlQuery(db);
    Query2 = QSqlQuery(db);
    tmp_Date = QSqlQuery(db);
    return true;
}

void TDM_::Close()
{
    if (m_inTransaction)
        Rollback();
    Query = QSqlQuery();
    Query_All = QSqlQuery();
    Query2 = QSqlQuery();
    tmp_Date = QSqlQuery();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    m_path.clear();
}

bool TDM_::IsOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase TDM_::Connection() const
{
    return QSqlDatabase::database(m_name, false);
}

QStringList TDM_::TableNames() const
{
    return IsOpen() ? Connection().tables(QSql::Tables) : QStringList();
}

bool TDM_::TableExists(const QString &name) const
{
    // exactly, character for character
    return TableNames().contains(name, Qt::CaseSensitive);
}

QString TDM_::Quote(const QString &identifier) const
{
    return Connection().driver()->escapeIdentifier(identifier, QSqlDriver::TableName);
}

QSqlQuery TDM_::Exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = Prepare(sql);
    bindAll(q, binds);
    if (!q.exec())
        throw EDatabaseError(errorText(q.lastError(), sql));
    return q;
}

QSqlQuery TDM_::Prepare(const QString &sql)
{
    if (!IsOpen())
        throw EDatabaseError(QStringLiteral("The database is not open"));
    QSqlQuery q(Connection());
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw EDatabaseError(errorText(q.lastError(), sql));
    return q;
}

void TDM_::Run(QSqlQuery &q, const QVariantList &binds)
{
    bindAll(q, binds);
    if (!q.exec())
        throw EDatabaseError(errorText(q.lastError(), q.lastQuery()));
}

void TDM_::Begin()
{
    if (m_inTransaction)
        throw EDatabaseError(QStringLiteral("A transaction is already open"));
    if (!Connection().transaction())
        throw EDatabaseError(errorText(Connection().lastError(), QStringLiteral("BEGIN")));
    m_inTransaction = true;
}

void TDM_::Commit()
{
    if (!m_inTransaction)
        return;
    if (!Connection().commit()) {
        const QString text = errorText(Connection().lastError(), QStringLiteral("COMMIT"));
        Rollback();
        throw EDatabaseError(text);
    }
    m_inTransaction = false;
}

void TDM_::Rollback()
{
    if (!m_inTransaction)
        return;
    Connection().rollback();
    m_inTransaction = false;
}

void QuerySQLOpen(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    query.finish();
    if (!query.prepare(sql))
        throw EDatabaseError(errorText(query.lastError(), sql));
    bindAll(query, binds);
    if (!query.exec())
        throw EDatabaseError(errorText(query.lastError(), sql));
}

void QuerySQLExec(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    QuerySQLOpen(query, sql, binds);
    query.finish();
}
