/*
 * Opens, watches and reopens named MySQL connections, and runs statements and units of work on
 * them. OpenDatabase sets up a session and then records its login in g_registry; EnsureConnection,
 * called before each statement of RunSql and at the start of a Transaction, polls the socket and
 * reopens a dropped session from that record. StatementError marks a connection lost when the
 * error code says so, which makes the next check reopen it. While a unit of work is open nothing
 * is reopened: the work fails instead. Each of the two mutexes guards its own shared state, and
 * neither is held while connecting.
 */
#include "Database.h"

#include "NativeSql.h"
#include "UnitOfWork.h"

#include <QMutex>
#include <QSet>
#include <QSqlDriver>

#include <mysql.h>
#include <poll.h>
#include <sodium.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

QMutex g_openMutex;
QSet<QString> g_openTransactions; // connection names with a transaction in progress

// A password kept for opening a dropped connection again: in memory of its own
// that is locked out of swap and readable only while a connection is being opened.
class GuardedText {
public:
    explicit GuardedText(const QString &text)
    {
        // sodium_init has to succeed before the other calls; it returns 1 when already started, so
        // only a negative result is a failure.
        if (sodium_init() < 0)
            throw DatabaseError(QStringLiteral("The cryptography library cannot be started."));
        const QByteArray bytes = text.toUtf8();
        m_size = static_cast<size_t>(bytes.size());
        // The extra byte keeps the request above zero for an empty password.
        m_data = static_cast<char *>(sodium_malloc(m_size + 1));
        if (!m_data)
            throw DatabaseError(QStringLiteral("Out of memory keeping the database login."));
        std::memcpy(m_data, bytes.constData(), m_size);
        sodium_mprotect_noaccess(m_data);
    }
    ~GuardedText() { sodium_free(m_data); }
    GuardedText(const GuardedText &) = delete;
    GuardedText &operator=(const GuardedText &) = delete;

    QString text() const
    {
        sodium_mprotect_readonly(m_data);
        const QString t = QString::fromUtf8(m_data, static_cast<qsizetype>(m_size));
        sodium_mprotect_noaccess(m_data);
        return t;
    }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
};

struct Registered {
    ConnectionParams params; // without the password
    // Shared, because entries are copied out of the registry and a GuardedText cannot be copied.
    std::shared_ptr<GuardedText> password;
    SessionKind kind = SessionKind::Till;
    bool lost = false;
    // Goes up by one with each reopen, and OpenDatabase carries it on while the name is still
    // registered.
    quint64 generation = 0;
};

QMutex g_registryMutex;
std::map<QString, Registered> g_registry; // connections opened by OpenDatabase, by name
SessionTimeouts g_timeouts[2] = {{10, 30, 20}, {10, 3600, 600}};

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (!e.nativeErrorCode().isEmpty())
        text += QStringLiteral(" (%1)").arg(e.nativeErrorCode());
    return text;
}

void markLost(const QString &connectionName)
{
    QMutexLocker lock(&g_registryMutex);
    const auto it = g_registry.find(connectionName);
    if (it != g_registry.end())
        it->second.lost = true;
}

MYSQL *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    // The driver hands its handle over as a QVariant; the cast below holds only for this exact
    // pointer type, so its name is checked first, in both spellings.
    const QVariant h = db.driver()->handle();
    const char *type = h.metaType().name();
    if (!type || (qstrcmp(type, "MYSQL*") != 0 && qstrcmp(type, "st_mysql*") != 0))
        return nullptr;
    return *static_cast<MYSQL *const *>(h.constData());
}

// Between statements nothing is due from the server: a socket with something to
// read (end of file after a restart, an error packet) belongs to a dead session.
bool looksAlive(const QSqlDatabase &db)
{
    MYSQL *m = handleOf(db);
    if (!m)
        return false;
    const my_socket fd = mysql_get_socket(m);
    if (fd == MARIADB_INVALID_SOCKET)
        return false;
    pollfd p{static_cast<int>(fd), static_cast<short>(POLLIN | POLLRDHUP), 0};
    // A timeout of 0 makes this a glance that never waits: 0 means nothing has arrived and the
    // session counts as alive, as it does when poll itself fails.
    return ::poll(&p, 1, 0) <= 0;
}

// Opens db with the login and the session settings of its kind.
void openSession(QSqlDatabase &db, const ConnectionParams &p, const QString &password, SessionKind kind)
{
    NativeSql::forget(db.connectionName());
    if (db.isOpen())
        db.close();
    const SessionTimeouts t = TimeoutsOf(kind);
    db.setHostName(p.server);
    db.setPort(p.port);
    db.setDatabaseName(p.database);
    db.setUserName(p.uid);
    db.setPassword(password);
    // Automatic reconnecting is off because a silently replaced session would lose the settings
    // made below and any open transaction. The second value serves both the read and the write
    // timeout.
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=0;MYSQL_OPT_CONNECT_TIMEOUT=%1;"
                                        "MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
                             .arg(t.connectSeconds)
                             .arg(t.readWriteSeconds));
    // Decimal columns then arrive as text instead of passing through double, which cannot hold
    // every amount exactly.
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    const bool opened = db.open();
    db.setPassword(QString()); // the driver does not keep it longer than the connect
    if (!opened)
        throw DatabaseError(errorText(db.lastError()), db.lastError().nativeErrorCode().toInt());
    QSqlQuery q(db);
    // These settings belong to the session and vanish with it, so every reopen comes through here
    // again. The one lock wait applies to row locks and to table metadata locks.
    const QString setup = QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
                                         "NO_ZERO_IN_DATE,NO_ZERO_DATE,NO_ENGINE_SUBSTITUTION', "
                                         "innodb_lock_wait_timeout = %1, lock_wait_timeout = %1")
                              .arg(t.lockWaitSeconds);
    // Only exchange sessions change the isolation level; the empty string of the others is skipped
    // in the loop.
    const QStringList statements{setup, kind == SessionKind::Exchange
                                            ? QStringLiteral("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED")
                                            : QString()};
    for (const QString &statement : statements) {
        if (!statement.isEmpty() && !q.exec(statement)) {
            // The error is copied before the close, and the session is closed so that none runs
            // with half its settings.
            const DatabaseError e(errorText(q.lastError()), q.lastError().nativeErrorCode().toInt());
            db.close();
            throw e;
        }
    }
}

// Opens the registered connection again after the server dropped it.
void reopen(const QSqlDatabase &db)
{
    // The entry is copied under the lock and the lock released before connecting, because
    // openSession calls TimeoutsOf, which takes the same non-recursive mutex. If connecting fails,
    // the entry stays as it was and the next check tries again.
    const QString name = db.connectionName();
    Registered r;
    {
        QMutexLocker lock(&g_registryMutex);
        r = g_registry.at(name);
    }
    QSqlDatabase handle = db;
    try {
        openSession(handle, r.params, r.password ? r.password->text() : QString(), r.kind);
    } catch (const DatabaseError &e) {
        throw DatabaseError(QStringLiteral("The database connection was lost and cannot be opened again: %1").arg(e.message()),
                            e.code());
    }
    QMutexLocker lock(&g_registryMutex);
    Registered &now = g_registry.at(name);
    now.lost = false;
    ++now.generation;
}

} // namespace

namespace {

// Every kind but Maintenance shares slot 0, so SetTimeoutsOf for a till changes the exchange
// sessions too.
int TimeoutsSlot(SessionKind kind)
{
    return kind == SessionKind::Maintenance ? 1 : 0;
}

} // namespace

SessionTimeouts TimeoutsOf(SessionKind kind)
{
    QMutexLocker lock(&g_registryMutex);
    return g_timeouts[TimeoutsSlot(kind)];
}

void SetTimeoutsOf(SessionKind kind, const SessionTimeouts &timeouts)
{
    QMutexLocker lock(&g_registryMutex);
    g_timeouts[TimeoutsSlot(kind)] = timeouts;
}

QSqlDatabase OpenDatabase(const QString &connectionName, const ConnectionParams &p, SessionKind kind)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    quint64 generation = 0;
    {
        // Until it is open again the connection is not reopened behind anyone's back.
        QMutexLocker lock(&g_registryMutex);
        const auto it = g_registry.find(connectionName);
        if (it != g_registry.end()) {
            generation = it->second.generation;
            g_registry.erase(it);
        }
    }
    // If this throws, the name stays unregistered, and EnsureConnection then leaves the connection
    // alone.
    openSession(db, p, p.pwd, kind);
    Registered r;
    r.params = p;
    r.params.pwd.clear();
    r.password = std::make_shared<GuardedText>(p.pwd);
    r.kind = kind;
    r.generation = generation + 1;
    QMutexLocker lock(&g_registryMutex);
    g_registry[connectionName] = r;
    return db;
}

QSqlDatabase OpenDatabase(const QString &connectionName, const QString &connectionString)
{
    return OpenDatabase(connectionName, ParseConnectionString(connectionString));
}

void CloseDatabase(const QString &connectionName)
{
    {
        QMutexLocker lock(&g_registryMutex);
        g_registry.erase(connectionName);
    }
    if (!QSqlDatabase::contains(connectionName))
        return;
    NativeSql::forget(connectionName);
    {
        // The handle lives in a block of its own because Qt requires that none is left in use when
        // removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void EnsureConnection(const QSqlDatabase &db)
{
    bool lost = false;
    {
        QMutexLocker lock(&g_registryMutex);
        const auto it = g_registry.find(db.connectionName());
        // Connections that OpenDatabase did not register have no stored login to reopen with, so
        // they are not checked.
        if (it == g_registry.end())
            return;
        lost = it->second.lost;
    }
    if (!lost && looksAlive(db))
        return;
    // The server rolls back the unit's earlier statements with the old session; going on in a new
    // one would save only the rest. Marking the connection lost lets rollback skip the dead
    // session and the next check reopen it.
    if (Transaction::isOpenOn(db)) {
        markLost(db.connectionName());
        throw DatabaseError(QStringLiteral("The database connection was lost; the work in progress was not saved. Try again."),
                            2013);
    }
    reopen(db);
}

quint64 ConnectionGeneration(const QString &connectionName)
{
    QMutexLocker lock(&g_registryMutex);
    const auto it = g_registry.find(connectionName);
    return it == g_registry.end() ? 0 : it->second.generation;
}

DatabaseError StatementError(const QString &connectionName, const QString &serverText, int code)
{
    if (DatabaseError::IsConnectionLostCode(code)) {
        markLost(connectionName);
        return DatabaseError(QStringLiteral("The database connection was lost (%1). Try again.").arg(serverText), code);
    }
    // 1205 is the server's code for a lock wait that ran out, the wait that openSession sets.
    if (code == 1205)
        return DatabaseError(QStringLiteral("A record this needs is held by another till or window (%1). Try again.")
                                 .arg(serverText),
                             code);
    return DatabaseError(serverText, code);
}

DatabaseError StatementError(const QSqlDatabase &db, const QSqlError &error)
{
    return StatementError(db.connectionName(), errorText(error), error.nativeErrorCode().toInt());
}

namespace {

QSqlQuery RunSqlOnce(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    EnsureConnection(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw StatementError(db, q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw StatementError(db, q.lastError());
    return q;
}

} // namespace

QSqlQuery RunSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    // A statement of its own (no unit of work open) that the server chose as a
    // deadlock's victim, or that lost to another node's write on a cluster, was
    // rolled back whole: it is simply run again. Inside a unit of work the whole
    // unit is run again by its runner.
    if (Transaction::isOpenOn(db))
        return RunSqlOnce(db, sql, values);
    return RetryAfterDeadlock([&] { return RunSqlOnce(db, sql, values); });
}

QVariant SqlValue(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q = RunSql(db, sql, values);
    // No row gives an invalid QVariant, while a NULL in the row gives a valid one that is null.
    return q.next() ? q.value(0) : QVariant();
}

QString QuoteIdentifier(const QString &name)
{
    // A backtick inside the name is doubled so that it cannot end the quoted name early: a`b
    // becomes `a``b`.
    QString q = name;
    q.replace(QStringLiteral("`"), QStringLiteral("``"));
    return QLatin1Char('`') + q + QLatin1Char('`');
}

MaintenanceConnection::MaintenanceConnection(const QString &connectionName)
    : m_name(connectionName + QStringLiteral(".maintenance"))
{
    Registered r;
    {
        QMutexLocker lock(&g_registryMutex);
        const auto it = g_registry.find(connectionName);
        if (it == g_registry.end())
            throw DatabaseError(QStringLiteral("The connection to the database is not open."));
        r = it->second;
    }
    ConnectionParams p = r.params;
    p.pwd = r.password ? r.password->text() : QString();
    // OpenDatabase takes the registry lock itself, so the entry was copied out above in a block
    // that releases it. The new session has its own name, such as local.maintenance, and so stands
    // outside any transaction of the first.
    OpenDatabase(m_name, p, SessionKind::Maintenance);
}

MaintenanceConnection::~MaintenanceConnection()
{
    CloseDatabase(m_name);
}

QSqlDatabase MaintenanceConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db))
{
    {
        QMutexLocker lock(&g_openMutex);
        if (g_openTransactions.contains(m_db.connectionName()))
            throw DatabaseError(QStringLiteral("A unit of work is already in progress on this connection."));
    }
    EnsureConnection(m_db); // the safe point: nothing is in progress yet
    {
        QMutexLocker lock(&g_openMutex);
        // The name goes in only after EnsureConnection, which refuses to reopen a connection whose
        // name is in the set.
        g_openTransactions.insert(m_db.connectionName());
    }
    // A constructor that throws gets no destructor call, so the name has to be taken out here, or
    // the connection would count as busy from then on.
    if (!m_db.transaction()) {
        {
            QMutexLocker lock(&g_openMutex);
            g_openTransactions.remove(m_db.connectionName());
        }
        throw StatementError(m_db, m_db.lastError());
    }
    m_active = true;
}

Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

void Transaction::commit()
{
    if (!m_active)
        throw DatabaseError(QStringLiteral("No unit of work is in progress."));
    const bool ok = m_db.commit();
    const QSqlError error = ok ? QSqlError() : m_db.lastError();
    // Cleared before anything below can throw, so the destructor does not roll back a second time.
    m_active = false;
    {
        QMutexLocker lock(&g_openMutex);
        g_openTransactions.remove(m_db.connectionName());
    }
    if (ok)
        return;
    const DatabaseError e = StatementError(m_db, error);
    // A connection lost during commit leaves the outcome unknown, unlike any other failure, which
    // is rolled back below; running the work again could store it twice.
    if (e.connectionLost())
        throw DatabaseError(QStringLiteral("The database connection was lost while the work was being saved; "
                                           "it may or may not have been saved (%1).").arg(errorText(error)),
                            e.code(), true);
    m_db.rollback();
    throw e;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    bool lost = false;
    {
        QMutexLocker lock(&g_registryMutex);
        const auto it = g_registry.find(m_db.connectionName());
        lost = it != g_registry.end() && it->second.lost;
    }
    if (!lost) // on a dropped connection the server has already rolled back
        m_db.rollback();
    m_active = false;
    QMutexLocker lock(&g_openMutex);
    g_openTransactions.remove(m_db.connectionName());
}

bool Transaction::isOpenOn(const QSqlDatabase &db)
{
    QMutexLocker lock(&g_openMutex);
    // Matched by connection name, so every copy of the QSqlDatabase handle gives the same answer.
    return g_openTransactions.contains(db.connectionName());
}
