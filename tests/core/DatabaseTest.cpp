#include "core/Database.h"
#include "core/Dataset.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/UnitOfWork.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <functional>
#include <thread>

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

// Statements kept for reuse (NativeSql) whose run failed part-way: the server had
// sent the result's columns when the lock wait ended in an error. Run again, such
// a statement must answer at once; left as it was, the client library waited for
// the rest of the old result until the read timeout and reported the server gone.
class KeptStatementTest : public DatabaseTest {
protected:
    const SessionTimeouts saved = TimeoutsOf(SessionKind::Till);
    QSqlDatabase waiter;
    // A range read: the server sends the columns before it waits for the rows' locks.
    const QString lockRows = QStringLiteral("SELECT Nr, Name FROM t WHERE Nr <= ? FOR UPDATE");

    void SetUp() override
    {
        DatabaseTest::SetUp();
        RunSql(db, QStringLiteral("INSERT INTO t (Nr, Name) VALUES (1, 'a'), (2, 'b')"));
        SetTimeoutsOf(SessionKind::Till, {5, 6, 2}); // a hang shows as a lost connection after 6 s
        waiter = ConnectAdmin(QStringLiteral("waiter"), TestServers::get().localHost, schema);
    }
    void TearDown() override
    {
        waiter = QSqlDatabase();
        CloseDatabase(QStringLiteral("waiter"));
        SetTimeoutsOf(SessionKind::Till, saved);
        DatabaseTest::TearDown();
    }
    // The kept statement's rows as "1a2b".
    QString lockedRows(qlonglong upTo)
    {
        NativeStatement &s = NativeSql::statement(waiter, lockRows);
        s.exec({upTo});
        QString rows;
        while (s.next())
            rows += s.value(0).toString() + s.value(1).toString();
        return rows;
    }
};

TEST_F(KeptStatementTest, RunsAgainAtOnceAfterALockWaitGaveUp)
{
    QSqlDatabase holder = ConnectAdmin(QStringLiteral("holder"), TestServers::get().localHost, schema);
    {
        Transaction held(holder);
        RunSql(holder, QStringLiteral("SELECT Nr FROM t WHERE Nr = 1 FOR UPDATE"));
        Transaction t(waiter);
        try {
            lockedRows(2);
            ADD_FAILURE() << "the row held by another session was read";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.lockWaitTimeout()) << e.message().toStdString();
        }
        held.commit();
    }
    QElapsedTimer timer;
    timer.start();
    {
        Transaction t(waiter);
        EXPECT_EQ(lockedRows(2), QStringLiteral("1a2b"));
        t.commit();
    }
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(SqlValue(waiter, QStringLiteral("SELECT COUNT(*) FROM t")).toInt(), 2); // the session lives on
    holder = QSqlDatabase();
    CloseDatabase(QStringLiteral("holder"));
}

// Two sessions lock two rows in opposite orders; the server picks this one (the
// lighter) as the deadlock's victim inside the kept statement, and the unit of
// work run again completes within its waits.
TEST_F(KeptStatementTest, ADeadlockVictimRunAgainCompletesWithinItsWaits)
{
    RunSql(db, QStringLiteral("CREATE TABLE heavy (Nr INT UNSIGNED NOT NULL PRIMARY KEY) ENGINE=InnoDB"));
    QSemaphore holdsRowOne, mayAskRowTwo;
    QString otherFailed;
    std::thread other([&] {
        // A session of its own, on this thread, made heavier by its inserts (the
        // server picks the lighter transaction as the victim).
        try {
            QSqlDatabase o = ConnectAdmin(QStringLiteral("other"), TestServers::get().localHost, schema);
            Transaction t(o);
            RunSql(o, QStringLiteral("INSERT INTO heavy (Nr) SELECT seq FROM seq_1_to_200"));
            RunSql(o, QStringLiteral("SELECT Nr FROM t WHERE Nr = 1 FOR UPDATE"));
            holdsRowOne.release();
            mayAskRowTwo.acquire();
            RunSql(o, QStringLiteral("SELECT Nr FROM t WHERE Nr = 2 FOR UPDATE")); // waits for the victim to give way
            QThread::msleep(300);
            t.commit();
        } catch (const DatabaseError &e) {
            otherFailed = e.message();
            holdsRowOne.release();
        }
        CloseDatabase(QStringLiteral("other"));
    });
    holdsRowOne.acquire();
    int attempts = 0;
    QElapsedTimer timer;
    timer.start();
    QString rows;
    try {
        rows = RetryAfterDeadlock([&] {
            ++attempts;
            Transaction t(waiter);
            RunSql(waiter, QStringLiteral("SELECT Nr FROM t WHERE Nr = 2 FOR UPDATE"));
            if (attempts == 1) {
                mayAskRowTwo.release();
                QThread::msleep(300); // the other session now waits for row 2
            }
            const QString r = lockedRows(1);
            t.commit();
            return r;
        });
    } catch (const DatabaseError &e) {
        ADD_FAILURE() << "after " << attempts << " attempts: " << e.message().toStdString();
    }
    other.join();
    EXPECT_TRUE(otherFailed.isEmpty()) << otherFailed.toStdString();
    EXPECT_EQ(rows, QStringLiteral("1a"));
    EXPECT_EQ(attempts, 2);
    EXPECT_LT(timer.elapsed(), 4000);
}

TEST(QuoteIdentifier, DoublesBackquotes)
{
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("vorpell")), QStringLiteral("`vorpell`"));
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
}

} // namespace
