/*
 * Runs the archive database over one named Qt connection and, through TSqlStatement, directly on
 * the SQLite handle beneath it. Failures on both paths pass through databaseError, which turns
 * result codes and SQLite's own wording into an EDatabaseError. Open has to succeed before
 * Prepare, Exec or Handle, which otherwise throw. m_inTransaction records whether Begin is still
 * pending, and Commit, Rollback and Close act on it. A TSqlStatement only borrows the handle, so
 * it must be gone before the connection is closed.
 */
#include "service/reports/DM.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <utility>

TDM_ *DM_ = nullptr;

namespace {

// Qt registers connections by name, so each TDM_ takes its own number: DM_1, then DM_2.
int nextConnection = 0;

// What a failure of the database means, in the words of the user's other messages:
// by its result code, and for a statement the database refuses (a table or column
// missing, a name taken) by what the database says of it. open: the failure came
// while the database was opened, not from a statement of an open one.
EDatabaseError databaseError(int code, const QString &said, bool open = false)
{
    // a failure the driver reports without its code (a failed COMMIT) by its words
    if ((code & 0xFF) == SQLITE_OK || (code & 0xFF) == SQLITE_ERROR)
        for (int c : {SQLITE_PERM, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_NOMEM, SQLITE_READONLY, SQLITE_INTERRUPT,
                      SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_FULL, SQLITE_CANTOPEN, SQLITE_NOTADB, SQLITE_TOOBIG})
            if (said == QLatin1String(sqlite3_errstr(c)))
                code = c;
    // The low byte of an extended code is the primary one: SQLITE_READONLY_DIRECTORY is 1544, and
    // 1544 & 0xFF gives 8, SQLITE_READONLY.
    const int primary = code & 0xFF;
    auto cause = [&](const QString &text) { return EDatabaseError(text, primary); };
    // Tested before the switch, where its primary code would give the message for a read-only
    // database instead.
    if (code == SQLITE_READONLY_DIRECTORY)
        return cause(QStringLiteral("Папка базы данных недоступна для записи"));
    switch (primary) {
    case SQLITE_PERM:
    case SQLITE_AUTH: return cause(QStringLiteral("Нет доступа к базе данных"));
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return cause(QStringLiteral("База данных занята другой программой"));
    case SQLITE_NOMEM: return cause(QStringLiteral("Не хватает памяти"));
    case SQLITE_READONLY: return cause(QStringLiteral("База данных доступна только для чтения"));
    case SQLITE_INTERRUPT: return cause(QStringLiteral("Обращение к базе данных прервано"));
    case SQLITE_IOERR: return cause(QStringLiteral("Ошибка ввода/вывода при обращении к базе данных"));
    case SQLITE_CORRUPT: return cause(QStringLiteral("Файл базы данных повреждён"));
    case SQLITE_FULL: return cause(QStringLiteral("База данных или диск переполнены"));
    // an open database fails so when the file it needs beside it (the journal) cannot
    // be made
    case SQLITE_CANTOPEN:
        return cause(open ? QStringLiteral("Не удалось открыть файл базы данных")
                          : QStringLiteral("Папка базы данных недоступна для записи"));
    case SQLITE_NOTADB: return cause(QStringLiteral("Файл не является базой данных"));
    case SQLITE_CONSTRAINT: return cause(QStringLiteral("Запись нарушает ограничение таблицы"));
    case SQLITE_TOOBIG: return cause(QStringLiteral("Значение слишком велико для базы данных"));
    default: break;
    }
    // Generic errors carry their detail only in the text. For "no such table: main.Config" the
    // optional group drops the schema and captures Config.
    static const QRegularExpression noTable(QStringLiteral("^no such table: (?:main\\.)?(.+)$"));
    static const QRegularExpression noColumn(QStringLiteral("^no such column: (.+)$"));
    static const QRegularExpression taken(QStringLiteral("^(?:table|view|index|trigger) (.+) already exists$"));
    static const QRegularExpression syntax(QStringLiteral("^near (.+): syntax error$"));
    // The one branch that fills MissingTable(), so a caller can tell an absent table from other
    // failures.
    if (const QRegularExpressionMatch m = noTable.match(said); m.hasMatch())
        return EDatabaseError(QStringLiteral("В базе данных нет таблицы %1").arg(m.captured(1)), primary, m.captured(1));
    if (const QRegularExpressionMatch m = noColumn.match(said); m.hasMatch())
        return cause(QStringLiteral("В базе данных нет столбца %1").arg(m.captured(1)));
    if (const QRegularExpressionMatch m = taken.match(said); m.hasMatch())
        return cause(QStringLiteral("Имя %1 в базе данных уже занято").arg(m.captured(1)));
    if (const QRegularExpressionMatch m = syntax.match(said); m.hasMatch())
        return cause(QStringLiteral("Ошибка в тексте запроса около %1").arg(m.captured(1)));
    return cause(said.isEmpty() ? QStringLiteral("Ошибка базы данных") : QStringLiteral("Ошибка базы данных: ") + said);
}

// The SQLite handle under a driver, null when it has none.
sqlite3 *handleOf(const QSqlDriver *driver)
{
    // The variant stores the pointer itself, so constData() is the address of a sqlite3* and is
    // dereferenced once. The type name is compared first because the cast checks nothing.
    const QVariant h = driver ? driver->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

// The driver's error; its handle, when it has one, gives the extended code of the
// same failure.
EDatabaseError driverError(const QSqlError &e, const QSqlDriver *driver, bool open = false)
{
    // SQLite's own message is preferred, since databaseError matches its exact wording; the
    // driver's text is a fallback.
    QString t = e.databaseText().trimmed();
    if (t.isEmpty())
        t = e.driverText().trimmed();
    int code = e.nativeErrorCode().toInt();
    // The handle reports its most recent call, which may not be the one that failed, so its code
    // is taken only when the primary bytes agree: a native 8 with 1544 on the handle becomes 1544.
    if (sqlite3 *db = handleOf(driver); db && code != 0 && (sqlite3_extended_errcode(db) & 0xFF) == (code & 0xFF))
        code = sqlite3_extended_errcode(db);
    return databaseError(code, t, open);
}

// Binds by position: the first value goes to the first placeholder, so the list must follow the
// order of the statement.
void bindAll(QSqlQuery &q, const QVariantList &binds)
{
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds.at(i));
}

} // namespace

QString DatabaseFailure(const EDatabaseError &e, const QString &stopped)
{
    return e.Message() + QStringLiteral(": ") + stopped;
}

// Call it straight after the failure: the next call on the handle may overwrite both the code and
// the message.
EDatabaseError HandleError(sqlite3 *db)
{
    return databaseError(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

TDM_::TDM_() : m_name(QStringLiteral("DM_%1").arg(++nextConnection))
{
}

TDM_::~TDM_()
{
    Close();
    // Close() has already emptied the query members; Qt warns when a connection is removed while
    // queries still use it.
    QSqlDatabase::removeDatabase(m_name);
}

bool TDM_::Open(const QString &path)
{
    // The old database goes first, so a failed Open leaves nothing open and FileName() empty.
    Close();
    m_error.clear();
    // Checked here because SQLite would otherwise create a missing file as a new, empty database.
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("Отсутствует файл ") + QFileInfo(path).fileName();
        return false;
    }
    // A later Open reuses the registered connection; false stops database() from opening it with
    // its previous path.
    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    if (!db.open()) {
        m_error = driverError(db.lastError(), db.driver(), true).Message();
        return false;
    }
    // a file that is no database fails at its first statement
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        m_error = driverError(probe.lastError(), db.driver(), true).Message();
        // Drops the probe's statement before the connection under it is closed.
        probe = QSqlQuery();
        db.close();
        return false;
    }
    // Debian's SQLite zeroes every page a statement frees, and keeps a copy of it for
    // a rollback: a replaced or deleted meter's tables would cost their whole size
    // twice over in writes. Cells deleted from pages written anyway are still zeroed.
    probe.exec(QStringLiteral("PRAGMA secure_delete = FAST"));
    probe = QSqlQuery();
    m_path = path;
    // The public queries are bound to the connection only now; Close() replaces them with empty
    // ones, so they must not be used in between.
    Query = QSqlQuery(db);
    Query_All = QSqlQuery(db);
    Query2 = QSqlQuery(db);
    tmp_Date = QSqlQuery(db);
    return true;
}

void TDM_::Close()
{
    // Must come while the connection is still open; changes not committed are lost.
    if (m_inTransaction)
        Rollback();
    Query = QSqlQuery();
    Query_All = QSqlQuery();
    Query2 = QSqlQuery();
    tmp_Date = QSqlQuery();
    // Nothing is registered until the first Open gets past its file check, and Close() also runs
    // before that. The name stays registered for the next Open.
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
    // The returned object is a light copy that shares the connection; false means that asking for
    // it never opens the database.
    return QSqlDatabase::database(m_name, false);
}

QStringList TDM_::TableNames() const
{
    // A closed database gives an empty list here, not an exception, so TableExists is then false
    // too.
    if (!IsOpen())
        return {};
    // the driver's own list says nothing of a database that cannot be read
    QSqlQuery q(Connection());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' UNION ALL "
                               "SELECT name FROM sqlite_temp_master WHERE type = 'table'")))
        throw driverError(q.lastError(), q.driver());
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// SQLite ignores the case of ASCII letters in table names, so with a table Config this is false
// for config, though a statement naming config would find it.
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
    // The query is returned already executed and placed before its first row, so the caller calls
    // next() before reading.
    QSqlQuery q = Prepare(sql);
    bindAll(q, binds);
    if (!q.exec())
        throw driverError(q.lastError(), q.driver());
    return q;
}

QSqlQuery TDM_::Prepare(const QString &sql)
{
    if (!IsOpen())
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
    QSqlQuery q(Connection());
    // Set before the statement runs, so Qt need not cache rows already passed; the result can be
    // read only once, forwards.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw driverError(q.lastError(), q.driver());
    return q;
}

void TDM_::Begin()
{
    // SQLite does not nest BEGIN; a step to be undone separately inside a transaction uses
    // Savepoint.
    if (m_inTransaction)
        throw EDatabaseError(QStringLiteral("Транзакция уже открыта"));
    if (!Connection().transaction())
        throw driverError(Connection().lastError(), Connection().driver());
    m_inTransaction = true;
}

void TDM_::Commit()
{
    if (!m_inTransaction)
        return;
    if (!Connection().commit()) {
        // The error is copied before Rollback(), which could replace it. The rollback is needed
        // because a failed COMMIT, for example on a busy database, can leave the transaction open.
        const EDatabaseError e = driverError(Connection().lastError(), Connection().driver());
        Rollback();
        throw e;
    }
    m_inTransaction = false;
}

void TDM_::Rollback()
{
    if (!m_inTransaction)
        return;
    // The result is ignored and the flag cleared regardless, so Close() and the destructor can
    // rely on this call not throwing.
    Connection().rollback();
    m_inTransaction = false;
}

// Call Begin first: outside a transaction SQLite lets SAVEPOINT start one itself, and
// m_inTransaction would not know of it.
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
    // ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack; the release
    // removes it. With row A written, Savepoint p, then row B, RollbackTo p keeps A and drops B.
    Release(name);
}

sqlite3 *TDM_::Handle() const
{
    if (!IsOpen())
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
    const QVariant h = Connection().driver()->handle();
    // Tested apart from handleOf, which returns null for both causes, so that a foreign driver
    // gets its own message.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        throw EDatabaseError(QStringLiteral("Драйвер базы данных не даёт доступа к SQLite"));
    sqlite3 *db = handleOf(Connection().driver());
    if (!db)
        throw EDatabaseError(QStringLiteral("База данных не открыта"));
    return db;
}

// ---- statements on the SQLite handle ------------------------------------------------------

TSqlStatement::TSqlStatement(TDM_ &dm, const QString &sql) : m_db(dm.Handle())
{
    const QByteArray text = sql.toUtf8();
    // Only the first statement of the text is compiled; the null last argument discards the rest.
    // An empty text succeeds but leaves m_stmt null, and the first bind or step then throws.
    const int rc = sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        const EDatabaseError e = HandleError(m_db);
        // A constructor that throws does not get its destructor run, so the cleanup is done here.
        finalize();
        throw e;
    }
}

TSqlStatement::~TSqlStatement()
{
    finalize();
}

// The source is left with null pointers, so its destructor does not finalize the statement a
// second time.
TSqlStatement::TSqlStatement(TSqlStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

TSqlStatement &TSqlStatement::operator=(TSqlStatement &&other) noexcept
{
    // Without this test a self-assignment would finalize the very statement it should keep.
    if (this != &other) {
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void TSqlStatement::finalize()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void TSqlStatement::check(int rc)
{
    if (rc == SQLITE_OK)
        return;
    // Callers pass SQLITE_MISUSE when there is no statement. That case is answered before
    // HandleError, because m_db is null in a default-constructed object.
    if (!m_stmt)
        throw EDatabaseError(QStringLiteral("Запрос не подготовлен"));
    throw HandleError(m_db);
}

void TSqlStatement::BindNull(int column)
{
    // SQLite numbers parameters from 1, so column 0 here is its parameter 1.
    check(m_stmt ? sqlite3_bind_null(m_stmt, column + 1) : SQLITE_MISUSE);
}

void TSqlStatement::BindInt(int column, qint64 value)
{
    check(m_stmt ? sqlite3_bind_int64(m_stmt, column + 1, value) : SQLITE_MISUSE);
}

void TSqlStatement::BindText(int column, const char *utf8, qsizetype size)
{
    // The size counts bytes, so the text needs no terminating zero. A null pointer binds NULL, not
    // an empty text.
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, utf8, int(size), SQLITE_STATIC) : SQLITE_MISUSE);
}

void TSqlStatement::BindString(int column, const QString &value)
{
    // Null and empty stay distinct: a null QString is stored as NULL, an empty one as ''.
    if (value.isNull()) {
        BindNull(column);
        return;
    }
    // The converted bytes die with this function, hence SQLITE_TRANSIENT, which makes SQLite take
    // its own copy.
    const QByteArray utf8 = value.toUtf8();
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
                 : SQLITE_MISUSE);
}

void TSqlStatement::BindDate(int column, const QDate &date)
{
    if (!date.isValid()) {
        BindNull(column);
        return;
    }
    // The buffer below has room for exactly four year digits; other years are left to Qt's
    // formatting.
    if (date.year() < 1000 || date.year() > 9999) {
        BindString(column, date.toString(Qt::ISODate));
        return;
    }
    char text[10];
    const int y = date.year(), m = date.month(), d = date.day();
    // Digits are cut out by division: 2034 gives 2, 20 % 10 = 0, 203 % 10 = 3 and 4; month 7
    // becomes 0 and 7.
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
    check(m_stmt ? sqlite3_bind_text(m_stmt, column + 1, text, 10, SQLITE_TRANSIENT) : SQLITE_MISUSE);
}

void TSqlStatement::Exec()
{
    if (!m_stmt)
        check(SQLITE_MISUSE);
    const int rc = sqlite3_step(m_stmt);
    // A row is accepted too, as some statements return one; it is discarded, and no further step
    // is made.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW)
        stepFailed();
    // Reset keeps the bound values, so a parameter not bound again reuses the one from the
    // previous run.
    sqlite3_reset(m_stmt);
}

bool TSqlStatement::Next()
{
    if (!m_stmt)
        check(SQLITE_MISUSE);
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    // The end of the rows does not reset the statement; call Reset before binding new values, or
    // SQLite refuses them.
    if (rc == SQLITE_DONE)
        return false;
    stepFailed();
}

void TSqlStatement::stepFailed()
{
    // Copied before the reset, as the error belongs to the step just made.
    const EDatabaseError e = HandleError(m_db);
    sqlite3_reset(m_stmt);
    throw e;
}

void TSqlStatement::Reset()
{
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

bool TSqlStatement::IsNull(int column) const
{
    // Ask for the type before reading the value: after a conversion by Text or Int, SQLite leaves
    // the reported type undefined.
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
    // NULL also reads as 0; IsNull tells the two apart.
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

QByteArrayView TSqlStatement::Text(int column) const
{
    if (!m_stmt)
        return {};
    // The text is fetched before its length, because the fetch may convert the value and the byte
    // count must be that of the UTF-8 result.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(m_stmt, column)) : QByteArrayView();
}

QString TSqlStatement::String(int column) const
{
    // Mirrors BindString: NULL comes back as a null QString, a stored empty text as an empty one.
    if (IsNull(column))
        return QString();
    const QByteArrayView t = Text(column);
    return QString::fromUtf8(t.data(), t.size());
}

void QuerySQLOpen(QSqlQuery &query, const QString &sql, const QVariantList &binds)
{
    // Releases the previous result, since the same query object is opened again and again. Unlike
    // Prepare, this does not set forward-only mode, so the query's own setting stays in force.
    query.finish();
    if (!query.prepare(sql))
        throw driverError(query.lastError(), query.driver());
    bindAll(query, binds);
    if (!query.exec())
        throw driverError(query.lastError(), query.driver());
}
