#pragma once
// The archive database's data module: one SQLite connection to the database file and
// the queries the report window, the import and the diagrams run on it. Every
// statement goes through Exec/QuerySQLOpen/QuerySQLExec, which bind the values and
// throw EDatabaseError with the driver's text when the statement fails.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class EDatabaseError
{
public:
    explicit EDatabaseError(QString message) : m_message(std::move(message)) {}
    const QString &Message() const { return m_message; }

private:
    QString m_message;
};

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

    // Names of the user tables (the database's own tables left out).
    QStringList TableNames() const;
    // True when a table of exactly this name exists.
    bool TableExists(const QString &name) const;
    // An identifier as a statement writes it (quoted by the driver).
    QString Quote(const QString &identifier) const;

    // Runs one statement with bound values; throws EDatabaseError.
    QSqlQuery Exec(const QString &sql, const QVariantList &binds = {});
    // Prepares once; Run binds by position and executes; throws EDatabaseError.
    QSqlQuery Prepare(const QString &sql);
    static void Run(QSqlQuery &q, const QVariantList &binds = {});

    // One transaction at a time; Commit and Rollback throw when the driver refuses.
    void Begin();
    void Commit();
    void Rollback();   // never throws
    bool InTransaction() const { return m_inTransaction; }

    // The data sets of the report window (general query, totals, second query of
    // the import and the event merge, the meter's Config row during an import).
    QSqlQuery Query;
    QSqlQuery Query_All;
    QSqlQuery Query2;
    QSqlQuery tmp_Date;

private:
    QString m_name;
    QString m_path;
    QString m_error;
    bool m_inTransaction = false;
};

// Clears the query, sets sql as its text and opens it (SELECT); throws EDatabaseError.
void QuerySQLOpen(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});
// The same for a statement without a result set (CREATE, DROP, DELETE, UPDATE).
void QuerySQLExec(QSqlQuery &query, const QString &sql, const QVariantList &binds = {});

// The data module the main block creates once and keeps for the whole run.
extern TDM_ *DM_;
