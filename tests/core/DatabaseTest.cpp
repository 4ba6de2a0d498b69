#include "core/Database.h"
#include "core/Dataset.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "support/TestEnv.h"

#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace {

TEST(TestServers, BothPrivateServersAnswerThroughQMysql)
{
    const TestServers &s = TestServers::get();
    ASSERT_FALSE(s.adminPassword.isEmpty());
    for (const QString &host : {s.localHost, s.hqHost}) {
        {
        QSqlDatabase db = ConnectAdmin(QStringLiteral("harness_") + host, host);
        EXPECT_TRUE(SqlValue(db, QStringLiteral("SELECT VERSION()")).toString().contains(QStringLiteral("MariaDB")));
        EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT @@bind_address")).toString(), host);
        EXPECT_TRUE(SqlValue(db, QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(QStringLiteral("STRICT_ALL_TABLES")));
        // no anonymous and no password-less logins
        EXPECT_EQ(SqlValue(db, QStringLiteral(
                      "SELECT COUNT(*) FROM mysql.global_priv WHERE User = '' OR "
                      "(JSON_VALUE(Priv, '$.plugin') IN ('', 'mysql_native_password') "
                      "AND JSON_VALUE(Priv, '$.authentication_string') = '' "
                      "AND COALESCE(JSON_VALUE(Priv, '$.account_locked'), '0') NOT IN ('1', 'true'))")).toInt(), 0);
        }
        CloseDatabase(QStringLiteral("harness_") + host);
    }
}

TEST(TestServers, WrongPasswordIsRefused)
{
    const TestServers &s = TestServers::get();
    EXPECT_THROW(OpenDatabase(QStringLiteral("wrong"), BuildConnectionParams(s.localHost, QString(), s.adminUser,
                                                                             s.adminPassword + QStringLiteral("x"))),
                 DatabaseError);
    CloseDatabase(QStringLiteral("wrong"));
}

class DatabaseTest : public ::testing::Test {
protected:
    QString schema = UniqueSchemaName(QStringLiteral("db"));
    QSqlDatabase db;
    void SetUp() override
    {
        QSqlDatabase admin = ConnectAdmin(QStringLiteral("setup"), TestServers::get().localHost);
        RunSql(admin, QStringLiteral("CREATE DATABASE ") + QuoteIdentifier(schema));
        CloseDatabase(QStringLiteral("setup"));
        db = ConnectAdmin(QStringLiteral("work"), TestServers::get().localHost, schema);
        RunSql(db, QStringLiteral("CREATE TABLE t (Nr INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                  "Name VARCHAR(5), Amount DECIMAL(10,2)) ENGINE=InnoDB"));
    }
    void TearDown() override
    {
        RunSql(db, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(schema));
        db = QSqlDatabase();
        CloseDatabase(QStringLiteral("work"));
    }
    int rows() { return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM t")).toInt(); }
};

TEST_F(DatabaseTest, OversizedValuesAreErrorsNotCut)
{
    EXPECT_THROW(RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES (?)"), {QStringLiteral("toolong")}), DatabaseError);
    EXPECT_THROW(RunSql(db, QStringLiteral("INSERT INTO t (Amount) VALUES (?)"), {QStringLiteral("100000000.00")}), DatabaseError);
    EXPECT_EQ(rows(), 0);
}

TEST_F(DatabaseTest, BoundValuesStayValues)
{
    const QString nasty = QStringLiteral("a'\\;");
    RunSql(db, QStringLiteral("INSERT INTO t (Name, Amount) VALUES (?, ?)"), {nasty, QStringLiteral("12.34")});
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Name FROM t WHERE Name = ?"), {nasty}).toString(), nasty);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Amount FROM t")).toString(), QStringLiteral("12.34")); // exact
}

TEST_F(DatabaseTest, TransactionRollsBackOutOfScopeAndRefusesNesting)
{
    {
        Transaction t(db);
        RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES ('a')"));
        EXPECT_THROW(Transaction inner(db), DatabaseError);
        EXPECT_TRUE(t.active()); // the refused inner begin left the outer one alone
    }
    EXPECT_EQ(rows(), 0);
    {
        Transaction t(db);
        RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES ('b')"));
        t.commit();
    }
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(Transaction::isOpenOn(db));
}

// The server drops the connection (KILL from another session, as a restart or a
// watchdog would): the next statement outside a unit of work opens it again with
// the same settings, whichever way it is run; inside one it fails instead.
TEST_F(DatabaseTest, ADroppedConnectionIsOpenedAgainOnlyOutsideAUnitOfWork)
{
    QSqlDatabase killer = ConnectAdmin(QStringLiteral("killer"), TestServers::get().localHost);
    const auto drop = [&] {
        const qlonglong id = SqlValue(db, QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
        RunSql(killer, QStringLiteral("KILL CONNECTION ?"), {id});
        QThread::msleep(50);
    };
    const quint64 first = ConnectionGeneration(QStringLiteral("work"));
    const std::function<void()> runs[] = {
        [&] { EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 0); },
        [&] { EXPECT_EQ(NativeSql::exec(db, QStringLiteral("INSERT INTO t (Name) VALUES (?)"), {QStringLiteral("a")}), 1u); },
        [&] {
            Dataset ds(QStringLiteral("t"));
            ds.setDatabase(QStringLiteral("work"));
            ds.setTable(QStringLiteral("t"));
            ds.open();
            EXPECT_EQ(ds.recordCount(), 1);
        },
        [&] {
            Transaction t(db);
            RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES ('b')"));
            t.commit();
        },
    };
    quint64 expected = first;
    for (const auto &run : runs) {
        drop();
        run();
        EXPECT_EQ(ConnectionGeneration(QStringLiteral("work")), ++expected);
        EXPECT_TRUE(SqlValue(db, QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(QStringLiteral("STRICT_ALL_TABLES")));
        EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")).toInt(),
                  TimeoutsOf(SessionKind::Till).lockWaitSeconds);
    }
    {
        Transaction t(db);
        RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES ('c')"));
        drop();
        try {
            RunSql(db, QStringLiteral("INSERT INTO t (Name) VALUES ('d')"));
            ADD_FAILURE() << "went on in a unit of work the server had dropped";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        }
        EXPECT_EQ(ConnectionGeneration(QStringLiteral("work")), expected);
    }
    EXPECT_EQ(rows(), 2); // 'a' and 'b'; the dropped unit left nothing
    EXPECT_EQ(ConnectionGeneration(QStringLiteral("work")), expected + 1);
    killer = QSqlDatabase();
    CloseDatabase(QStringLiteral("killer"));
}

TEST_F(DatabaseTest, MaintenanceStatementsWaitLongerOnAConnectionOfTheirOwn)
{
    const MaintenanceConnection maintenance(QStringLiteral("work"));
    EXPECT_EQ(SqlValue(maintenance.database(), QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")).toInt(),
              TimeoutsOf(SessionKind::Maintenance).lockWaitSeconds);
    EXPECT_EQ(SqlValue(maintenance.database(), QStringLiteral("SELECT DATABASE()")).toString(), schema);
    EXPECT_TRUE(SqlValue(maintenance.database(), QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(QStringLiteral("STRICT_ALL_TABLES")));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")).toInt(),
              TimeoutsOf(SessionKind::Till).lockWaitSeconds);
}

TEST(QuoteIdentifier, DoublesBackquotes)
{
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("vorpell")), QStringLiteral("`vorpell`"));
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
}

} // namespace
