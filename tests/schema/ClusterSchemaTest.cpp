// The schema on a three-node cluster in its strict mode (every table InnoDB with
// a primary key, nothing the cluster refuses or does not replicate): installed
// by the real dbsetup through one node, complete on all three; every table's
// rows replicated; the maintenance runs (backup, restore, rebuild, clear)
// through any node.
#include "DbsetupRun.h"
#include "SchemaShape.h"

#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/Maintenance.h"
#include "core/SettingsKeys.h"
#include "support/PosSession.h"
#include "support/TestCluster.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// Works on one schema with a name of its own, through one connection per node, named node0 to
// node2. Nodes are numbered from 0 here and from 1 in the messages of a failed test.
class ClusterSchemaTest : public ::testing::Test {
protected:
    const TestCluster &cluster = TestCluster::get();
    QTemporaryDir folder;
    QString schema = UniqueSchemaName(QStringLiteral("cl"));

    QSqlDatabase node(int n) { return ConnectNode(QStringLiteral("node%1").arg(n), n); }
    QString table(const char *name) const { return QuoteIdentifier(schema) + QLatin1Char('.') + QLatin1String(name); }
    // IF EXISTS matters: a test may stop before its install, and the backup test works in the
    // schema of its PosSession, not in this one. The drop goes through one node and is left to
    // replicate.
    void TearDown() override
    {
        RunSql(node(0), QStringLiteral("DROP DATABASE IF EXISTS ") + QuoteIdentifier(schema));
        for (int n = 0; n < 3; ++n)
            CloseDatabase(QStringLiteral("node%1").arg(n));
    }
    // Installs into the fixture's schema with settings and key in the given work folder, so a run
    // with another folder starts without what an earlier one wrote. The password goes in as a line
    // on standard input.
    ProgramRun install(int throughNode, const QString &work)
    {
        const TestServers &s = TestServers::get();
        QDir().mkpath(work);
        return RunDbsetup(work, {QStringLiteral("--unattended"), QStringLiteral("--login"), s.adminUser, QStringLiteral("--ip"),
                                 cluster.nodes.at(throughNode), QStringLiteral("--schema"), schema},
                          s.adminPassword.toUtf8() + "\n");
    }
};

// Installs through the second node, checks all three, and installs again through the third. Then
// it writes through the third node and reads through the first, so a row found there must have
// come by replication.
TEST_F(ClusterSchemaTest, InstalledThroughOneNodeTheSchemaIsCompleteOnAllThreeAndEveryTableReplicates)
{
    const ProgramRun first = install(1, folder.filePath(QStringLiteral("n2")));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("node " + std::to_string(n + 1));
        ExpectCurrentShape(node(n), schema); // InnoDB and a primary key, table by table
        // Rows gives a line per row with the columns joined by |, here the login and the rights 5
        // of the first user.
        EXPECT_EQ(Rows(node(n), QStringLiteral("SELECT UserName, Rights FROM %1").arg(table("user_db"))),
                  Lines{TestServers::get().adminUser.toStdString() + "|5"});
        EXPECT_EQ(Rows(node(n), QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM %1").arg(table("global_db"))), Lines{"1|0|0"});
    }
    // Run again through another node: nothing is added, nothing fails.
    const ProgramRun again = install(2, folder.filePath(QStringLiteral("n3")));
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(Rows(node(0), QStringLiteral("SELECT COUNT(*) FROM %1").arg(table("user_db"))), Lines{"1"});

    // A row written to every table through the third node is on the first.
    const std::map<std::string, QString> writes{
        {"branch_db", QStringLiteral("INSERT INTO %1 (Name) VALUES ('b')")},
        {"cashup_db", QStringLiteral("INSERT INTO %1 (User) VALUES ('u')")},
        {"global_db", QStringLiteral("UPDATE %1 SET InvNo = 41 WHERE Nr = 1")},
        {"invoice_db", QStringLiteral("INSERT INTO %1 (InvNo) VALUES (41)")},
        {"invoiceitem_db", QStringLiteral("INSERT INTO %1 (LinkId) VALUES (1)")},
        {"notes_db", QStringLiteral("INSERT INTO %1 (Description) VALUES ('n')")},
        {"stock_db", QStringLiteral("INSERT INTO %1 (Description) VALUES ('s')")},
        {"stocktrnsfer_db", QStringLiteral("INSERT INTO %1 (Branch_no) VALUES (1)")},
        {"stocktrnsferitem_db", QStringLiteral("INSERT INTO %1 (LinkID) VALUES (1)")},
        {"trans_db", QStringLiteral("INSERT INTO %1 (LinkID) VALUES (41)")},
        {"transfertaken_db", QStringLiteral("INSERT INTO %1 (LineNr, TransferNr, Taken) VALUES (1, 1, 1)")},
        {"user_db", QStringLiteral("INSERT INTO %1 (UserName) VALUES ('second')")},
    };
    // The loop goes over the expected shape, not over the statements above, so a table new in the
    // shape fails here until a statement for it is added.
    for (const auto &[name, cols] : ExpectedShape().columns) {
        SCOPED_TRACE(name);
        const auto write = writes.find(name);
        ASSERT_NE(write, writes.end()) << "no row written to " << name;
        RunSql(node(2), write->second.arg(table(name.c_str())));
        // global_db already has its one row and gets an update, so the changed value is looked for
        // instead of a new row. user_db comes to 2 with the installer's user.
        const QString changed = name == "global_db" ? QStringLiteral("SELECT COUNT(*) FROM %1 WHERE InvNo = 41")
                                                    : QStringLiteral("SELECT COUNT(*) FROM %1");
        EXPECT_EQ(Rows(node(0), changed.arg(table(name.c_str()))), Lines{name == "user_db" ? "2" : "1"});
    }
}

// Dumps one stock item and one invoice with a line, rebuilds, clears, and restores through another
// node. The steps build on each other: the clear must be seen to empty the tables, or the rows
// found at the end would prove nothing.
TEST_F(ClusterSchemaTest, BackupRestoreRebuildAndClearRunThroughAnyNode)
{
    PosSession s(cluster.nodes.at(0)); // its schema installed through the first node
    s.loginAs(5);
    ExtractList extract;
    Maintenance m{*s.dm, s.prompt, extract};
    const QSqlDatabase &db = s.dm->database();
    RunSql(db, QStringLiteral("INSERT INTO stock_db (Description, Qty) VALUES ('kettle', 2.5)"));
    RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, InvTotal) VALUES (7, 'Close', 12.34)"));
    // LAST_INSERT_ID() belongs to the connection and its latest insert, so this must come right
    // after the invoice. It makes LinkId the invoice's Nr, which the join at the end needs.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (LAST_INSERT_ID(), 'x', 1, 12.34)"));
    const QString dump = folder.filePath(QStringLiteral("backup.sql"));
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Backup();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Finished!")});
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("LOCK TABLES")); // a table lock on one node stops it applying the others' writes
    EXPECT_TRUE(text.contains("kettle"));

    // A new prompt empties told, so the next comparison sees the rebuild's message alone.
    s.prompt = ScriptedPrompt();
    s.prompt.answer(true);
    m.RebuildTables();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished!")});
    s.prompt.answer(true);
    m.ClearProgram();
    const QString where = QuoteIdentifier(s.schema.name()) + QStringLiteral(".");
    // The three counts are added up, so 0 means that all three tables are empty on that node.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Rows(ConnectNode(QStringLiteral("node%1").arg(n), n),
                       QStringLiteral("SELECT (SELECT COUNT(*) FROM %1stock_db) + (SELECT COUNT(*) FROM %1invoice_db) + "
                                      "(SELECT COUNT(*) FROM %1invoiceitem_db)").arg(where)),
                  Lines{"0"}) << "node " << n + 1;

    // Restored through the second node, back on all three.
    s.settings().writeString(Keys::LoginIp, cluster.nodes.at(1));
    s.prompt = ScriptedPrompt();
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    bool exited = false;
    // The callback just notes that it was called, so the test goes on and can look at the rows.
    m.Restore([&] { exited = true; });
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(exited);
    // One row in each table gives exactly one line. A row restored twice would give two, and a
    // lost link between invoice and line none.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(Rows(ConnectNode(QStringLiteral("node%1").arg(n), n),
                       QStringLiteral("SELECT s.Description, i.InvTotal, l.Description FROM %1stock_db s, %1invoice_db i "
                                      "JOIN %1invoiceitem_db l ON l.LinkId = i.Nr").arg(where)),
                  Lines{"kettle|12.34|x"}) << "node " << n + 1;
}

} // namespace
