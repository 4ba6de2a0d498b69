#pragma once
// Connections to a MySQL-compatible server and the small helpers every statement
// goes through: bound values only, errors raised as DatabaseError.
//
// A connection that the server drops (restarted, stopped answering, link gone) is
// opened again with the same login and session settings at the next statement
// outside a unit of work. Inside one it is never opened again behind the caller's
// back: the server has rolled the work back, so the statement fails with
// DatabaseError::connectionLost() and the caller reports it.

#include "ConnectionString.h"
#include "Errors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

// How long a session waits. The lock wait stays below the read timeout, so a
// statement waiting on another till's row lock fails with a clear error while the
// connection lives on; a silent server is given up after the read timeout.
struct SessionTimeouts {
    int connectSeconds = 10;
    int readWriteSeconds = 30;
    int lockWaitSeconds = 20;
};

enum class SessionKind {
    Till,        // the program's own connections: every action waits briefly
    Maintenance, // repairs, clearing tables, schema changes: statements that may run long
    // A branch's connection to its head office for the exchange runs: a till's
    // waits, and reads that lock only the rows they find (read committed, no
    // locks on the gaps between rows). On a cluster node a transaction's locks
    // give way to every write the other nodes made (the local transaction is
    // aborted and run again), and the gap locks of a branch's resent documents,
    // whose numbers the other branches share, would make that happen to nearly
    // every record. Copies that must not be made twice are kept apart by unique
    // keys and by the row they write (CountStockCopy), not by gap locks.
    Exchange,
};

// The exchange's sessions wait as a till's do.
SessionTimeouts TimeoutsOf(SessionKind kind);
// Applies to connections opened afterwards (tests shorten them to stay fast).
void SetTimeoutsOf(SessionKind kind, const SessionTimeouts &timeouts);

// Opens (or reopens) the named connection from the connection string's values.
// The session runs in strict SQL mode (an oversized value is an error, never cut),
// never lets the client library reconnect on its own (that would lose an open
// transaction silently), and waits no longer than its kind's timeouts. The login
// is kept, the password in guarded memory, to open the connection again after the
// server dropped it. Raises DatabaseError with the driver's text on failure.
QSqlDatabase OpenDatabase(const QString &connectionName, const ConnectionParams &params,
                          SessionKind kind = SessionKind::Till);
QSqlDatabase OpenDatabase(const QString &connectionName, const QString &connectionString);
// Closes and forgets the named connection (no-op when unknown).
void CloseDatabase(const QString &connectionName);

// Before a statement: opens a dropped connection again when no unit of work is in
// progress on it; inside one raises DatabaseError (connectionLost()). A connection
// this file did not open is left alone.
void EnsureConnection(const QSqlDatabase &db);
// How many times the named connection was opened; a window that shows rows of an
// earlier opening reads them again.
quint64 ConnectionGeneration(const QString &connectionName);

// The error of a failed statement, in words a cashier understands for a dropped
// connection or a lock wait; a dropped connection is marked for opening again.
DatabaseError StatementError(const QString &connectionName, const QString &serverText, int code);
DatabaseError StatementError(const QSqlDatabase &db, const QSqlError &error);

// Prepares the statement, binds the values in order and runs it. Outside a unit
// of work, a statement the server rolled back as a deadlock's victim is run again.
// Raises DatabaseError carrying the server's message.
QSqlQuery RunSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
// The first column of the first row, or an invalid variant when there is no row.
QVariant SqlValue(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});

// "`name`" with backquotes doubled: the one safe way to put an identifier into SQL.
QString QuoteIdentifier(const QString &name);

// A second connection with the login of an open one, with the maintenance
// timeouts, for statements that may run longer than a till waits (repairing or
// clearing tables). Closed when it goes out of scope.
class MaintenanceConnection {
public:
    explicit MaintenanceConnection(const QString &connectionName);
    ~MaintenanceConnection();
    MaintenanceConnection(const MaintenanceConnection &) = delete;
    MaintenanceConnection &operator=(const MaintenanceConnection &) = delete;
    QSqlDatabase database() const;

private:
    QString m_name;
};

// A unit of work: begins at construction, commits on commit(), rolls back if it
// goes out of scope uncommitted. A second transaction on a connection that already
// has one is refused: MariaDB would silently commit the outer work.
class Transaction {
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // A connection lost here raises DatabaseError with duringCommit(): the server
    // may have committed the work or not.
    void commit();
    void rollback();
    bool active() const { return m_active; }
    QSqlDatabase &database() { return m_db; }

    static bool isOpenOn(const QSqlDatabase &db);

private:
    QSqlDatabase m_db;
    bool m_active = false;
};
