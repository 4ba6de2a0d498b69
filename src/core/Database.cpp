#include "Database.h"

#include "Errors.h"
#include "NativeSql.h"

#include <QMutex>
#include <QSet>
#include <QSqlError>

namespace {

QMutex g_openMutex;
QSet<QString> g_openTransactions; // connection names with a transaction in progress

QString errorText(const QSqlError &e)
{
    QString text = e.databaseText();
    if (text.isEmpty())
        text = e.driverText();
    if (!e.nativeErrorCode().isEmpty())
        text += QStringLiteral(" (%1)").arg(e.nativeErrorCode());
    return text;
}

DatabaseError errorOf(const QSqlError &e)
{
    return DatabaseError(errorText(e), e.nativeErrorCode().toInt());
}

} // namespace

QSqlDatabase OpenDatabase(const QString &connectionName, const ConnectionParams &p)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    NativeSql::forget(connectionName);
    if (db.isOpen())
        db.close();
    db.setHostName(p.server);
    db.setPort(p.port);
    db.setDatabaseName(p.database);
    db.setUserName(p.uid);
    db.setPassword(p.pwd);
    db.setConnectOptions(QStringLiteral("MYSQL_OPT_RECONNECT=0;MYSQL_OPT_CONNECT_TIMEOUT=%1;"
                                        "MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
                             .arg(kConnectTimeoutSeconds)
                             .arg(kReadWriteTimeoutSeconds));
    db.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!db.open()) {
        const QString text = errorText(db.lastError());
        db.setPassword(QString());
        throw DatabaseError(text);
    }
    db.setPassword(QString()); // not kept in memory longer than the connect
    RunSql(db, QStringLiteral("SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
                              "NO_ZERO_IN_DATE,NO_ZERO_DATE,NO_ENGINE_SUBSTITUTION'"));
    return db;
}

QSqlDatabase OpenDatabase(const QString &connectionName, const QString &connectionString)
{
    return OpenDatabase(connectionName, ParseConnectionString(connectionString));
}

void CloseDatabase(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    NativeSql::forget(connectionName);
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlQuery RunSql(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw errorOf(q.lastError());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw errorOf(q.lastError());
    return q;
}

QVariant SqlValue(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery q = RunSql(db, sql, values);
    return q.next() ? q.value(0) : QVariant();
}

QString QuoteIdentifier(const QString &name)
{
    QString q = name;
    q.replace(QStringLiteral("`"), QStringLiteral("``"));
    return QLatin1Char('`') + q + QLatin1Char('`');
}

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db))
{
    {
        QMutexLocker lock(&g_openMutex);
        if (g_openTransactions.contains(m_db.connectionName()))
            throw DatabaseError(QStringLiteral("A unit of work is already in progress on this connection."));
        g_openTransactions.insert(m_db.connectionName());
    }
    if (!m_db.transaction()) {
        QMutexLocker lock(&g_openMutex);
        g_openTransactions.remove(m_db.connectionName());
        throw errorOf(m_db.lastError());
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
    m_active = false;
    {
        QMutexLocker lock(&g_openMutex);
        g_openTransactions.remove(m_db.connectionName());
    }
    if (!ok) {
        m_db.rollback();
        throw errorOf(error);
    }
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    m_db.rollback();
    m_active = false;
    QMutexLocker lock(&g_openMutex);
    g_openTransactions.remove(m_db.connectionName());
}

bool Transaction::isOpenOn(const QSqlDatabase &db)
{
    QMutexLocker lock(&g_openMutex);
    return g_openTransactions.contains(db.connectionName());
}
