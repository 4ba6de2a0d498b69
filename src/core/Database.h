#pragma once
// Connections to a MySQL-compatible server and the small helpers every statement
// goes through: bound values only, errors raised as DatabaseError.

#include "ConnectionString.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

// Seconds a statement may wait for the server before the till reports it dead.
inline constexpr int kReadWriteTimeoutSeconds = 30;
inline constexpr int kConnectTimeoutSeconds = 10;

// Opens (or reopens) the named connection from the connection string's values.
// The session runs in strict SQL mode (an oversized value is an error, never cut),
// never reconnects behind the program's back (that would lose an open transaction),
// and gives up on a silent server after the timeouts above.
// Raises DatabaseError with the driver's text on failure.
QSqlDatabase OpenDatabase(const QString &connectionName, const ConnectionParams &params);
QSqlDatabase OpenDatabase(const QString &connectionName, const QString &connectionString);
// Closes and forgets the named connection (no-op when unknown).
void CloseDatabase(const QString &connectionName);

// Prepares the statement, binds the values in order and runs it.
// Raises DatabaseError carrying the server's message.
QSqlQuery RunSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
// The first column of the first row, or an invalid variant when there is no row.
QVariant SqlValue(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// "`name`" with backquotes doubled: the one safe way to put an identifier into SQL.
QString QuoteIdentifier(const QString &name);

// A unit of work: begins at construction, commits on commit(), rolls back if it
// goes out of scope uncommitted. A second transaction on a connection that already
// has one is refused: MariaDB would silently commit the outer work.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool active() const { return m_active; }
    QSqlDatabase &database() { return m_db; }

    static bool isOpenOn(const QSqlDatabase &db);

private:
    QSqlDatabase m_db;
    bool m_active = false;
};
