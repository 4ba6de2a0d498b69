#pragma once
// Prepared statements kept per connection and run straight on the client
// library, for the statements the till runs many times a minute (closing a sale,
// adding a line). Each is prepared once per connection; a run is one round trip
// with its values bound, where a QSqlQuery prepares again and resets first.
// Values are always bound, never pasted into the text. A statement whose run
// failed is reset before it runs again, so running it again after a deadlock or a
// lock wait that gave up (RetryAfterDeadlock) is as safe as its first run.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class NativeStatement;

class NativeSql {
public:
    // The statement prepared on the connection (prepared on first use); a connection
    // the server dropped is opened again first when no unit of work is open on it.
    // Raises DatabaseError.
    static NativeStatement &statement(const QSqlDatabase &db, const QString &sql);
    // Forgets the statements of a connection (its handle is about to close).
    static void forget(const QString &connectionName);

    // Runs a statement with its values; the rows it changed.
    static qulonglong exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
    // The first column of the first row (invalid when there is no row).
    static QVariant value(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
};

class NativeStatement {
public:
    // connectionName: whose errors mark it lost when the server went away.
    NativeStatement(void *mysql, const QString &connectionName, const QString &sql);
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    // Binds the values (text, numbers, Money, null) and runs the statement; a
    // select's rows are then read with next()/value(). Raises DatabaseError.
    void exec(const QVariantList &values);
    qulonglong affectedRows() const;
    qulonglong insertId() const;
    bool next();
    // Column of the current row as text (null stays null).
    QVariant value(int column) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
