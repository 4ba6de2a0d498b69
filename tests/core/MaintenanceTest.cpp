#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/Maintenance.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MaintenanceTest : public ::testing::Test {
protected:
    PosSession s;
    TDataForm2 &dm = *s.dm;
    ExtractList extract;
    Maintenance m{dm, s.prompt, extract};
    QTemporaryDir dir;

    int count(const char *table)
    {
        return SqlValue(dm.database(), QStringLiteral("SELECT COUNT(*) FROM ") + QString::fromLatin1(table)).toInt();
    }
};

TEST_F(MaintenanceTest, BackupClearRestoreBringsEveryRowBack)
{
    s.loginAs(5);
    dm.execSql(QStringLiteral("INSERT INTO stock_db (Description, Qty, `Group`) VALUES ('It''s \\\\ a ; test', 2.5, 'g')"));
    dm.execSql(QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, InvTotal) VALUES (7, 'Close', 12.34)"));
    dm.execSql(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES (1, 'x', 1, 12.34)"));
    dm.execSql(QStringLiteral("UPDATE global_db SET InvNo = 7"));
    const QString dump = dir.filePath(QStringLiteral("backup.sql"));

    extract.append(QStringLiteral("old line"));
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Backup();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Backup Finished!")});
    EXPECT_TRUE(extract.lines().isEmpty());
    ASSERT_TRUE(QFile::exists(dump));
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(TestServers::get().adminPassword.toUtf8()));

    s.prompt.answer(true);
    m.ClearProgram();
    for (const char *t : {"stock_db", "invoice_db", "invoiceitem_db"})
        EXPECT_EQ(count(t), 0) << t;
    EXPECT_EQ(count("user_db"), 2); // users and counters survive
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 7);

    bool exited = false;
    s.prompt.told.clear();
    s.prompt.answer(true);
    s.prompt.chooseFile(dump);
    m.Restore([&] { exited = true; });
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Restore Finished program will exit!")});
    EXPECT_TRUE(exited);
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT Description FROM stock_db")).toString(),
              QStringLiteral("It's \\ a ; test"));
    EXPECT_EQ(count("invoice_db"), 1);
    EXPECT_EQ(count("invoiceitem_db"), 1);
    QFile after(dump);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = after.readAll().split('\n');
    EXPECT_EQ(lines.value(1), "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `" + s.schema.name().toUtf8() + "`;");
    EXPECT_EQ(lines.value(2), "USE `" + s.schema.name().toUtf8() + "`;");
}

TEST_F(MaintenanceTest, LevelThreeMayBackUpButNotRestoreRebuildOrClear)
{
    s.loginAs(3);
    s.prompt.answer(true);
    s.prompt.chooseFile(QString()); // cancels the destination dialog: admitted, then stopped
    m.Backup();
    EXPECT_TRUE(s.prompt.told.isEmpty());
    s.prompt.answer(true);
    m.Restore([] {});
    m.RebuildTables();
    m.ClearProgram();
    EXPECT_EQ(s.prompt.told, QStringList(3, QStringLiteral("You don't have permision to go in here!")));
}

TEST_F(MaintenanceTest, RebuildNamesEveryTableButBranches)
{
    s.loginAs(5);
    s.prompt.answer(false);
    m.RebuildTables();
    EXPECT_TRUE(s.prompt.told.isEmpty());
    s.prompt.answer(true);
    m.RebuildTables();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished!")});
}

TEST(DumpHead, RewrittenOnlyWithoutItsUseLine)
{
    QStringList plain{QStringLiteral("-- dump"), QStringLiteral("--"), QStringLiteral("-- Host: x"), QStringLiteral("body")};
    EXPECT_TRUE(Maintenance::RewriteDumpHead(plain, QStringLiteral("shop`x")));
    EXPECT_EQ(plain[1], QStringLiteral("CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop``x`;"));
    EXPECT_EQ(plain[2], QStringLiteral("USE `shop``x`;"));
    EXPECT_EQ(plain[3], QStringLiteral("body"));
    QStringList withUse{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("USE `other`;")};
    EXPECT_FALSE(Maintenance::RewriteDumpHead(withUse, QStringLiteral("shop")));
    EXPECT_EQ(withUse[1], QStringLiteral("b"));
}

} // namespace
