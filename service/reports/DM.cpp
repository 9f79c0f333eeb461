#include "service/reports/DM.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <utility>

TDM_ *DM_ = nullptr;

namespace {

int nextConnection = 0;

QString withStatement(const QString &text, const QString &sql)
{
    return sql.isEmpty() ? text : text + QStringLiteral(" (") + sql.left(200) + QLatin1Char(')');
}

// What a failure of the database means, in the words of the user's other messages:
// by its result code, and for a statement the database refuses (a table or column
// missing, a name taken) by what the database says of it.
QString databaseText(int code, const QString &said)
{
    // a failure the driver reports without its code (a failed COMMIT) by its words
    if ((code & 0xFF) == SQLITE_OK || (code & 0xFF) == SQLITE_ERROR)
        for (int c : {SQLITE_PERM, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_NOMEM, SQLITE_READONLY, SQLITE_INTERRUPT,
                      SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_NOTADB, SQLITE_TOOBIG})
            if (said == QLatin1String(sqlite3_errstr(c)))
                code = c;
    switch (code & 0xFF) {
    case SQLITE_PERM:
    case SQLITE_AUTH: return QStringLiteral("Нет доступа к базе данных");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("База данных занята другой программой");
    case SQLITE_NOMEM: return QStringLiteral("Не хватает памяти");
    case SQLITE_READONLY: return QStringLiteral("База данных доступна только для чтения");
    case SQLITE_INTERRUPT: return QStringLiteral("Обращение к базе данных прервано");
    case SQLITE_IOERR: return QStringLiteral("Ошибка ввода/вывода при обращении к базе данных");
    case SQLITE_CORRUPT: return QStringLiteral("Файл базы данных повреждён");
    case SQLITE_FULL: return QStringLiteral("База данных или диск переполнены");
    case SQLITE_CANTOPEN: return QStringLiteral("Не удалось открыть файл базы данных");
    case SQLITE_NOTADB: return QStringLiteral("Файл не является базой данных");
    case SQLITE_CONSTRAINT: return QStringLiteral("Запись нарушает ограничение таблицы");
    case SQLITE_TOOBIG: return QStringLiteral("Значение слишком велико для базы данных");
    default: break;
    }
    static const QRegularExpression noTable(QStringLiteral("^no such table: (.+)$"));
    static const QRegularExpression noColumn(QStringLiteral("^no such column: (.+)$"));
    static const QRegularExpression taken(QStringLiteral("^(?:table|view|index|trigger) (.+) already exists$"));
    static const QRegularExpression syntax(QStringLiteral("^near (.+): syntax error$"));
    if (const QRegularExpressionMatch m = noTable.match(said); m.hasMatch())
        return QStringLiteral("В базе данных нет таблицы %1").arg(m.captured(1));
    if (const QRegularExpressionMatch m = noColumn.match(said); m.hasMatch())
        return QStringLiteral("В базе данных нет столбца %1").arg(m.captured(1));
    if (const QRegularExpressionMatch m = taken.match(said); m.hasMatch())
        return QStringLiteral("Имя %1 в базе данных уже занято").arg(m.captured(1));
    if (const QRegularExpressionMatch m = syntax.match(said); m.hasMatch())
        return QStringLiteral("Ошибка в тексте запроса около %1").arg(m.captured(1));
    return said.isEmpty() ? QStringLiteral("Ошибка базы данных") : QStringLiteral("Ошибка базы данных: ") + said;
}

QString errorText(const QSqlError &e, const QString &sql)
{
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    return withStatement(databaseText(e.nativeErrorCode().toInt(), t), sql);
}

// The same of the last failure on an SQLite handle.
QString handleText(sqlite3 *db)
{
    return databaseText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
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
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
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
        throw EDatabaseError(QStringLiteral("Транзакция уже открыта"));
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

void TDM_::Savepoint(const QString &name)
{
    Exec(QStringLiteral("SAVEPOINT ") + Quote(name));
}

void TDM_::Release(const QString &name)
{
    Exec(QStringLiteral("RELEASE ") + Quote(name));
}

void TDM_::RollbackTo(const QString &name)
{
    Exec(QStringLiteral("ROLLBACK TO ") + Quote(name));
    Release(name);
}

sqlite3 *TDM_::Handle() const
{
    if (!IsOpen())
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
    const QVariant h = Connection().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QStringLiteral("Драйвер базы данных не даёт доступа к SQLite"));
    sqlite3 *db = *static_cast<sqlite3 *const *>(h.constData());
    if (!db)
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
    return db;
}

// ---- statements on the SQLite handle ------------------------------------------------------

TSqlStatement::TSqlStatement(TDM_ &dm, const QString &sql) : m_db(dm.Handle()), m_sql(sql)
{
    const QByteArray text = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        const QString e = withStatement(handleText(m_db), m_sql);
        finalize();
        throw EDatabaseError(e);
    }
}

TSqlStatement::~TSqlStatement()
{
    finalize();
}

TSqlStatement::TSqlStatement(TSqlStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_sql(std::move(other.m_sql))
{
}

TSqlStatement &TSqlStatement::operator=(TSqlStatement &&other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

void TSqlStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void TSqlStatement::check(int rc, const char *what)
{
    if (rc == SQLITE_OK)
        return;
    if (!m_stmt)
        throw EDatabaseError(QStringLiteral("Запрос не подготовлен"));
    throw EDatabaseError(withStatement(handleText(m_db) + QStringLiteral(" (") +
                                           QLatin1String(what) + QLatin1Char(')'),
                                       m_sql));
}

void TSqlStatement::BindNull(int column)
{
    check(m_stmt ? sqlite3_bind_null(m_stmt, column + 1) : SQLITE_MISUSE, "bind");
}

void TSqlStatement::BindInt(int column, qint64 value)
{
    check(m_stmt ? sqlite3_bind_int64(m_stmt, column + 1, value) : SQLITE_MISUSE, "bind");
}

void TSqlStatement::BindText(int column, const char *utf8, qsizetype size)
{
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, utf8, int(size), SQLITE_STATIC) : SQLITE_MISUSE, "bind");
}

void TSqlStatement::BindString(int column, const QString &value)
{
    if (value.isNull()) {
        BindNull(column);
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
                 : SQLITE_MISUSE,
          "bind");
}

void TSqlStatement::BindDate(int column, const QDate &date)
{
    if (!date.isValid()) {
        BindNull(column);
        return;
    }
    if (date.year() < 1000 || date.year() > 9999) {
        BindString(column, date.toString(Qt::ISODate));
        return;
    }
    char text[10];
    const int y = date.year(), m = date.month(), d = date.day();
    text[0] = char('0' + y / 1000);
    text[1] = char('0' + y / 100 % 10);
    text[2] = char('0' + y / 10 % 10);
    text[3] = char('0' + y % 10);
    text[4] = '-';
    text[5] = char('0' + m / 10);
    text[6] = char('0' + m % 10);
    text[7] = '-';
    text[8] = char('0' + d / 10);
    text[9] = char('0' + d % 10);
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, text, 10, SQLITE_TRANSIENT) : SQLITE_MISUSE, "bind");
}

void TSqlStatement::Exec()
{
    if (!m_stmt)
        check(SQLITE_MISUSE, "step");
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        stepFailed();
    sqlite3_reset(m_stmt);
}

bool TSqlStatement::Next()
{
    if (!m_stmt)
        check(SQLITE_MISUSE, "step");
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    stepFailed();
}

void TSqlStatement::stepFailed()
{
    const QString e = withStatement(handleText(m_db), m_sql);
    sqlite3_reset(m_stmt);
    throw EDatabaseError(e);
}

void TSqlStatement::Reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

bool TSqlStatement::IsNull(int column) const
{
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

bool TSqlStatement::IsText(int column) const
{
    return m_stmt && sqlite3_column_type(m_stmt, column) == SQLITE_TEXT;
}

int TSqlStatement::ColumnCount() const
{
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString TSqlStatement::ColumnName(int column) const
{
    const char *name = m_stmt ? sqlite3_column_name(m_stmt, column) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

qint64 TSqlStatement::Int(int column) const
{
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

QByteArrayView TSqlStatement::Text(int column) const
{
    if (!m_stmt)
        return {};
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

QString TSqlStatement::String(int column) const
{
    if (IsNull(column))
        return QString();
    const QByteArrayView t = Text(column);
    return QString::fromUtf8(t.data(), t.size());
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
