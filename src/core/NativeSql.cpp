/*
 * Runs prepared statements through the MySQL client library and keeps them for reuse, by
 * connection name and then by SQL text. NativeSql::statement finds or prepares one; exec on it
 * sends the values as text and stores a select's whole result on the client, and next() and
 * value() then read it row by row. The same text on the same connection gives the same object, so
 * running it again discards rows still being read. The mutex guards the cache only, not a
 * statement in use.
 */
#include "NativeSql.h"

#include "Database.h"
#include "Errors.h"
#include "Money.h"

#include <QHash>
#include <QMutex>
#include <QSqlDriver>

#include <mysql.h>

#include <cstring>
#include <map>

namespace {

// The handle is the one the statements were prepared on. A different handle under the same
// connection name tells statement() that they can no longer be used.
struct Cache {
    MYSQL *handle = nullptr;
    std::map<QString, std::unique_ptr<NativeStatement>> statements;
};

QMutex g_mutex;
std::map<QString, Cache> g_caches; // by connection name

// Qt hands out the driver's handle as a QVariant, whose type name is compared before the cast,
// since another driver would hold another pointer type. Both spellings of the MySQL type are
// accepted. A closed connection or a missing driver raises DatabaseError.
MYSQL *handleOf(const QSqlDatabase &db)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    const char *type = h.metaType().name();
    if (!db.isOpen() || !type || (qstrcmp(type, "MYSQL*") != 0 && qstrcmp(type, "st_mysql*") != 0))
        throw DatabaseError(QStringLiteral("The connection to the database is not open."));
    return *static_cast<MYSQL *const *>(h.constData());
}

// Reads the message and number out of the statement, so it must be called before the statement is
// closed.
DatabaseError stmtError(const QString &connectionName, MYSQL_STMT *stmt)
{
    return StatementError(connectionName,
                          QStringLiteral("%1 (%2)").arg(QString::fromUtf8(mysql_stmt_error(stmt))).arg(mysql_stmt_errno(stmt)),
                          static_cast<int>(mysql_stmt_errno(stmt)));
}

// Each value that is not null travels as UTF-8 text. Money goes through its own toString, which
// keeps the two decimals exact, and a double gets 17 significant digits, enough to read the same
// double back.
QByteArray textOf(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>().toString().toUtf8();
    if (v.typeId() == QMetaType::Double)
        return QByteArray::number(v.toDouble(), 'g', 17);
    return v.toString().toUtf8();
}

} // namespace

// The bind structures hold raw pointers into the neighbouring vectors. Those vectors must keep
// their size and their buffers from binding until the statement has run or its rows have been
// read; resizing one in between would leave the client library with dangling pointers.
struct NativeStatement::Impl {
    QString connection;
    MYSQL_STMT *stmt = nullptr;
    std::vector<QByteArray> params;       // text of each bound value
    std::vector<MYSQL_BIND> paramBinds;
    std::vector<my_bool> paramNull;
    unsigned columns = 0;
    std::vector<MYSQL_BIND> resultBinds;
    std::vector<QByteArray> resultBuffers;
    std::vector<unsigned long> resultLengths;
    std::vector<my_bool> resultNull;
    std::vector<my_bool> resultError;
    bool hasRow = false;
    // The last run failed after the request went out. The server may have sent the
    // result's columns before the error (a lock wait given up, a deadlock's victim
    // chosen while reading rows): the client library then still counts the old
    // result as pending and, at the next run, waits for its rows until the read
    // timeout. A reset puts the statement back to prepared first.
    bool failed = false;

    // For errors from the execute call onwards. Errors before it, such as a failed bind of the
    // values, are thrown directly, as no request has gone out and no reset is needed.
    [[noreturn]] void fail(const QString &connectionName)
    {
        failed = true;
        throw stmtError(connectionName, stmt);
    }
};

NativeStatement::NativeStatement(void *mysql, const QString &connectionName, const QString &sql)
    : d(std::make_unique<Impl>())
{
    d->connection = connectionName;
    d->stmt = mysql_stmt_init(static_cast<MYSQL *>(mysql));
    if (!d->stmt)
        throw DatabaseError(QStringLiteral("Out of memory preparing a statement."));
    const QByteArray text = sql.toUtf8();
    if (mysql_stmt_prepare(d->stmt, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        // The error is copied out first because closing frees the text it comes from. The close
        // has to happen here: a constructor that throws never gets its destructor run.
        const DatabaseError e = stmtError(d->connection, d->stmt);
        mysql_stmt_close(d->stmt);
        d->stmt = nullptr;
        throw e;
    }
    d->columns = mysql_stmt_field_count(d->stmt);
    // Makes mysql_stmt_store_result work out the longest value of each column, from which exec
    // sizes its buffers. It has to be set before the result is stored.
    const my_bool updateMax = 1;
    mysql_stmt_attr_set(d->stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMax);
}

NativeStatement::~NativeStatement()
{
    if (d->stmt)
        mysql_stmt_close(d->stmt);
}

void NativeStatement::exec(const QVariantList &values)
{
    if (static_cast<unsigned long>(values.size()) != mysql_stmt_param_count(d->stmt))
        throw DatabaseError(QStringLiteral("The statement takes %1 values, %2 given.")
                                .arg(mysql_stmt_param_count(d->stmt)).arg(values.size()));
    if (d->failed) {
        if (mysql_stmt_reset(d->stmt) != 0)
            throw stmtError(d->connection, d->stmt);
        d->failed = false;
    }
    // Drops the result of the previous run. Clearing hasRow with it keeps value() from handing out
    // a row of that run.
    mysql_stmt_free_result(d->stmt);
    d->hasRow = false;
    const size_t n = static_cast<size_t>(values.size());
    // All three vectors get their full size before the loop takes addresses in them.
    d->params.assign(n, QByteArray());
    d->paramBinds.assign(n, MYSQL_BIND{});
    d->paramNull.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const QVariant &v = values[static_cast<qsizetype>(i)];
        MYSQL_BIND &b = d->paramBinds[i];
        if (v.isNull() || !v.isValid()) {
            d->paramNull[i] = 1;
            b.buffer_type = MYSQL_TYPE_NULL;
            b.is_null = &d->paramNull[i];
            continue;
        }
        d->params[i] = textOf(v);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = d->params[i].data();
        b.buffer_length = static_cast<unsigned long>(d->params[i].size());
    }
    if (n && mysql_stmt_bind_param(d->stmt, d->paramBinds.data()) != 0)
        throw stmtError(d->connection, d->stmt);
    if (mysql_stmt_execute(d->stmt) != 0)
        d->fail(d->connection);
    if (d->columns == 0)
        return;
    // Brings all rows to the client, so the connection is free for other statements while these
    // are read.
    if (mysql_stmt_store_result(d->stmt) != 0)
        d->fail(d->connection);
    d->resultBinds.assign(d->columns, MYSQL_BIND{});
    d->resultBuffers.assign(d->columns, QByteArray());
    d->resultLengths.assign(d->columns, 0);
    d->resultNull.assign(d->columns, 0);
    d->resultError.assign(d->columns, 0);
    MYSQL_RES *meta = mysql_stmt_result_metadata(d->stmt);
    const MYSQL_FIELD *fields = meta ? mysql_fetch_fields(meta) : nullptr;
    for (unsigned c = 0; c < d->columns; ++c) {
        // Room for the longest value plus one byte: a longest value of 5 bytes gives 6, a column
        // of empty values gives 2. Without metadata each column gets 256.
        const unsigned long size = fields ? std::max<unsigned long>(fields[c].max_length, 1) + 1 : 256;
        d->resultBuffers[c] = QByteArray(static_cast<qsizetype>(size), '\0');
        MYSQL_BIND &b = d->resultBinds[c];
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = d->resultBuffers[c].data();
        b.buffer_length = size;
        b.length = &d->resultLengths[c];
        b.is_null = &d->resultNull[c];
        b.error = &d->resultError[c];
    }
    // The field array belongs to the metadata, so this waits until the sizes have been read.
    if (meta)
        mysql_free_result(meta);
    if (mysql_stmt_bind_result(d->stmt, d->resultBinds.data()) != 0)
        d->fail(d->connection);
}

qulonglong NativeStatement::affectedRows() const
{
    return mysql_stmt_affected_rows(d->stmt);
}

qulonglong NativeStatement::insertId() const
{
    return mysql_stmt_insert_id(d->stmt);
}

bool NativeStatement::next()
{
    if (d->columns == 0)
        return false;
    const int rc = mysql_stmt_fetch(d->stmt);
    // A truncated row still counts as a row. The end of the rows leaves hasRow false without an
    // error; only a return of 1 is a failure.
    d->hasRow = rc == 0 || rc == MYSQL_DATA_TRUNCATED;
    if (rc == 1)
        d->fail(d->connection);
    return d->hasRow;
}

QVariant NativeStatement::value(int column) const
{
    if (!d->hasRow || column < 0 || static_cast<unsigned>(column) >= d->columns)
        return QVariant();
    const auto c = static_cast<size_t>(column);
    // A null column gives a null QString variant, which is still valid, while a missing row or a
    // column out of range gives an invalid one. Callers can tell the two apart.
    if (d->resultNull[c])
        return QVariant(QMetaType::fromType<QString>());
    // The reported length is that of the full value and may exceed the buffer, so the smaller of
    // the two is used.
    return QVariant(QString::fromUtf8(d->resultBuffers[c].constData(),
                                      static_cast<qsizetype>(std::min<unsigned long>(d->resultLengths[c],
                                                                                     static_cast<unsigned long>(d->resultBuffers[c].size())))));
}

NativeStatement &NativeSql::statement(const QSqlDatabase &db, const QString &sql)
{
    // This may open the connection again and so change the handle, which is why the handle is
    // fetched afterwards.
    EnsureConnection(db);
    MYSQL *handle = handleOf(db);
    QMutexLocker lock(&g_mutex);
    Cache &cache = g_caches[db.connectionName()];
    if (cache.handle != handle) { // the connection was opened again: old statements are gone
        cache.statements.clear();
        cache.handle = handle;
    }
    auto it = cache.statements.find(sql);
    // The statement is prepared before it enters the map, so a failed prepare leaves no entry
    // behind. The reference returned stays valid until the connection gets a new handle or is
    // forgotten.
    if (it == cache.statements.end())
        it = cache.statements.emplace(sql, std::make_unique<NativeStatement>(handle, db.connectionName(), sql)).first;
    return *it->second;
}

// Destroys the connection's statements, which closes them on the server; call it while the handle
// is still open. References from statement() are dead afterwards.
void NativeSql::forget(const QString &connectionName)
{
    QMutexLocker lock(&g_mutex);
    g_caches.erase(connectionName);
}

qulonglong NativeSql::exec(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    NativeStatement &s = statement(db, sql);
    s.exec(values);
    return s.affectedRows();
}

QVariant NativeSql::value(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    NativeStatement &s = statement(db, sql);
    s.exec(values);
    // The value is a copy of its own, so reading on through the remaining rows does not change it.
    QVariant v = s.next() ? s.value(0) : QVariant();
    while (s.next()) {
    }
    return v;
}
