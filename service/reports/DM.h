#pragma once
// The archive database's data module: one SQLite connection to the database file and
// the queries the report window, the import and the diagrams run on it. Every
// statement goes through Exec, QuerySQLOpen or TSqlStatement, which bind the values and
// throw EDatabaseError with the cause of the failure in the user's words (never the
// statement's text); the caller that shows it says what the failure stopped.
#include <QByteArrayView>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;

class EDatabaseError
{
public:
    explicit EDatabaseError(QString message, int code = 0, QString missingTable = QString())
        : m_message(std::move(message)), m_code(code), m_missingTable(std::move(missingTable))
    {
    }
    // The cause, as the user reads it ("База данных занята другой программой").
    const QString &Message() const { return m_message; }
    // The database's primary result code (SQLITE_BUSY, SQLITE_CORRUPT, …); 0 for a
    // failure the program found itself.
    int Code() const { return m_code; }
    // The table a statement named that the database does not hold; empty for any
    // other failure.
    const QString &MissingTable() const { return m_missingTable; }

private:
    QString m_message;
    int m_code = 0;
    QString m_missingTable;
};

// "<cause>: <what it stopped>", the words of every database failure shown to the user.
QString DatabaseFailure(const EDatabaseError &e, const QString &stopped);

// The last failure on an SQLite handle of an open database.
EDatabaseError HandleError(sqlite3 *db);

class TDM_
{
public:
    TDM_();
    ~TDM_();
    TDM_(const TDM_ &) = delete;
    TDM_ &operator=(const TDM_ &) = delete;

    // Opens the connection on an existing database file (an empty file is an empty
    // database). False with LastError() when the file is missing or is no database.
    bool Open(const QString &path);
    void Close();
    bool IsOpen() const;
    QString FileName() const { return m_path; }
    QString LastError() const { return m_error; }
    QSqlDatabase Connection() const;

    // Names of the user tables (the database's own tables left out); throws
    // EDatabaseError when the database cannot be read.
    QStringList TableNames() const;
    // True when a table of exactly this name exists; throws as TableNames.
    bool TableExists(const QString &name) const;
    // An identifier as a statement writes it (quoted by the driver).
    QString Quote(const QString &identifier) const;

    // Runs one statement with bound values; throws EDatabaseError.
    QSqlQuery Exec(const QString &sql, const QVariantList &binds = {});
    // Prepares once; throws EDatabaseError.
    QSqlQuery Prepare(const QString &sql);

    // One transaction at a time; Commit throws when the driver refuses (the
    // transaction is then rolled back).
    void Begin();
    void Commit();
    void Rollback();   // never throws
    bool InTransaction() const { return m_inTransaction; }
    // A named point inside the open transaction: RollbackTo undoes what came after it
    // (and ends it), Release keeps it. Both throw EDatabaseError.
    void Savepoint(const QString &name);
    void Release(const QString &name);
    void RollbackTo(const QString &name);

    // The connection's own SQLite handle (the driver links the system's libsqlite3,
    // as this program does); throws EDatabaseError when the database is not open.
    sqlite3 *Handle() const;

    // The data sets of the report window (general query, totals, second query of
    // the import and the event merge, the meter's Config row during an import).
    QSqlQuery Query;       // the general query
    QSqlQuery Query_All;   // the totals
    QSqlQuery Query2;      // the import's and the event merge's second query
    QSqlQuery tmp_Date;    // the meter's Config row during an import

private:
    QString m_name;
    QString m_path;
    QString m_error;
    bool m_inTransaction = false;
};

// One statement on the connection's own SQLite handle, prepared once and run many
// times with typed values: texts go in as UTF-8 without a QVariant or a copy, so the
// many rows of an import cost what SQLite itself needs. The values a statement stores
// are those the Qt driver stores for the same QString, int and QDate (dates as
// "yyyy-MM-dd", a null QString as NULL). Columns count from 0. A failing step throws
// EDatabaseError, as Exec does.
class TSqlStatement
{
public:
    TSqlStatement() = default;
    TSqlStatement(TDM_ &dm, const QString &sql);
    ~TSqlStatement();
    TSqlStatement(TSqlStatement &&other) noexcept;
    TSqlStatement &operator=(TSqlStatement &&other) noexcept;
    TSqlStatement(const TSqlStatement &) = delete;
    TSqlStatement &operator=(const TSqlStatement &) = delete;

    void BindNull(int column);
    void BindInt(int column, qint64 value);
    // The bytes stay with the caller until the statement has run.
    void BindText(int column, const char *utf8, qsizetype size);
    void BindText(int column, QByteArrayView utf8) { BindText(column, utf8.data(), utf8.size()); }
    // A text that the statement copies (for a QString, converted to UTF-8).
    void BindString(int column, const QString &value);
    // "yyyy-MM-dd", or NULL for an invalid date.
    void BindDate(int column, const QDate &date);

    // Runs a statement without result rows, then makes it ready for the next values.
    void Exec();
    // Steps a SELECT: true while a row is there. Reset starts it again.
    bool Next();
    void Reset();

    bool IsNull(int column) const;
    // The value of the current row is a text (not a number, a NULL or a blob).
    bool IsText(int column) const;
    qint64 Int(int column) const;
    // The column's text as UTF-8, valid until the next step.
    QByteArrayView Text(int column) const;
    QString String(int column) const;
    // Columns of the statement's result and their names.
    int ColumnCount() const;
    QString ColumnName(int column) const;

private:
    void check(int rc);
    // Throws EDatabaseError for a step that failed, the statement made ready again.
    [[noreturn]] void stepFailed();
    void finalize();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// Clears the query, sets sql as its text and opens it (SELECT); throws EDatabaseError.
void QuerySQLOpen(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});

// The data module the main block creates once and keeps for the whole run.
extern TDM_ *DM_;
