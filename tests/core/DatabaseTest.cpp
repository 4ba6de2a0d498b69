#include "core/Database.h"
#include "core/Errors.h"
#include "support/TestEnv.h"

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

TEST(QuoteIdentifier, DoublesBackquotes)
{
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("vorpell")), QStringLiteral("`vorpell`"));
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("a`b")), QStringLiteral("`a``b`"));
}

} // namespace
