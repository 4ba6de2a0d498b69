/*
 * Brings schemas of older shapes up to date through InstallDatabase and checks that their rows
 * survive and the counters are seeded. makeOldSchema builds the starting point, sql() adds rows or
 * takes finished steps away again, and the test then compares the migrations reported, the
 * resulting shape and the counters row. The member schema ties these together: sql() and
 * counters() both read it, so makeOldSchema has to run first.
 */
#include "InstallFixture.h"
#include "SchemaShape.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "schema/Migrations.h"
#include "schema/Tables.h"

#include <functional>

namespace {

// Older schemas are made the way older installers made them: the first shape,
// possibly some of the migrations, and the password column 45 characters wide.
class MigrationTest : public InstallFixture {
protected:
    // Replaced by every makeOldSchema call. The earlier names stay in the fixture's list, so a
    // loop's schemas are all dropped at the end.
    QString schema;

    // migrationsDone is the number of the last migration applied beforehand: 0 leaves the first
    // shape, 1 leaves the migrations from 2 on to be done.
    void makeOldSchema(int migrationsDone, const QByteArray &settings)
    {
        schema = newSchema(QStringLiteral("old"));
        CreateSchema(admin, schema);
        // No file of this name is made, so counters created at this stage start at 0 and not at
        // the 1500 of the real settings file. That is why several cases below expect 1|0|0.
        RunMigrations(admin, schema, IniFile(folder.filePath(QStringLiteral("none.ini"))), migrationsDone);
        // Must follow the migrations, to leave the column narrow whatever they did. It is the
        // reason why 4 turns up in every list expected in these tests.
        sql(QStringLiteral("ALTER TABLE %1.user_db MODIFY COLUMN Password VARCHAR(45) DEFAULT NULL"));
        writeFile(settingsPath(), settings);
    }
public:
    // A statement on the test's schema; %1 stands for its quoted name.
    void sql(const QString &statement, const QVariantList &values = {})
    {
        // The text is copied because replace() works in place. This method is public since the
        // lambdas below call it through a MigrationTest reference from a derived test class, where
        // protected access is refused.
        QString text = statement;
        text.replace(QStringLiteral("%1"), QuoteIdentifier(schema));
        RunSql(admin, text, values);
    }
protected:
    // One line for each row, such as 1|1500|7 for Nr, InvNo and PurchaseInvNo; an empty list if
    // the row is missing.
    Lines counters()
    {
        return Rows(admin, QStringLiteral("SELECT Nr, InvNo, PurchaseInvNo FROM ") + QuoteIdentifier(schema)
                               + QStringLiteral(".global_db"));
    }
};

TEST_F(MigrationTest, OldestSchemaIsBroughtUpKeepingItsRowsAndSeedsTheCounters)
{
    // Carriage returns are used here on purpose: the number must be read correctly past them, and
    // the file is later compared byte by byte.
    const QByteArray settings = "[Invoice]\r\nInvNo=1500\r\n";
    makeOldSchema(0, settings);
    // 999.99 is the largest value a DECIMAL(5,2) holds. The next one, 1000.00, is refused before
    // the run and accepted after it, which proves that the column really was widened.
    sql(QStringLiteral("INSERT INTO %1.invoiceitem_db (LinkId, Qty) VALUES (7, 999.99)"));
    sql(QStringLiteral("INSERT INTO %1.user_db (UserName, Password, Rights) VALUES ('old', 'x', 3)"));
    sql(QStringLiteral("INSERT INTO %1.invoice_db (InvNo, BranchNo, InvClose, InvTotal, ClientName) VALUES (5, 3, 'Close', '1.25', 'Kept')"));
    EXPECT_THROW(sql(QStringLiteral("INSERT INTO %1.invoiceitem_db (LinkId, Qty) VALUES (8, ?)"),
                     {QStringLiteral("1000.00")}), DatabaseError);

    const InstallOutcome outcome = InstallDatabase(request(schema));
    EXPECT_FALSE(outcome.created);
    EXPECT_EQ(outcome.migrations, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    ExpectCurrentShape(admin, schema);
    // 1500 comes from the file, and the purchase counter is 0 because the file has no key for it.
    EXPECT_EQ(counters(), Lines{"1|1500|0"});
    // Documents keep every value; those of old have no source key.
    EXPECT_EQ(Rows(admin, QStringLiteral("SELECT InvNo, BranchNo, InvClose, InvTotal, ClientName, SourceBranch, SourceNr FROM ")
                              + QuoteIdentifier(schema) + QStringLiteral(".invoice_db")),
              Lines{"5|3|Close|1.25|Kept|<null>|<null>"});

    sql(QStringLiteral("INSERT INTO %1.invoiceitem_db (LinkId, Qty) VALUES (8, ?)"), {QStringLiteral("1000.00")});
    EXPECT_EQ(Rows(admin, QStringLiteral("SELECT LinkId, Qty FROM ") + QuoteIdentifier(schema)
                              + QStringLiteral(".invoiceitem_db ORDER BY Nr")),
              (Lines{"7|999.99", "8|1000.00"}));
    // The schema existed: no new user and no settings written.
    EXPECT_EQ(Rows(admin, QStringLiteral("SELECT UserName FROM ") + QuoteIdentifier(schema) + QStringLiteral(".user_db")),
              Lines{"old"});
    EXPECT_EQ(fileBytes(settingsPath()), settings);
}

TEST_F(MigrationTest, SchemaWithRefNoGetsOnlyTheLaterMigrations)
{
    makeOldSchema(1, "[Invoice]\nInvNo=1500\n");
    const InstallOutcome outcome = InstallDatabase(request(schema));
    EXPECT_EQ(outcome.migrations, (QList<int>{2, 3, 4, 5, 6, 7, 8}));
    ExpectCurrentShape(admin, schema);
    EXPECT_EQ(counters(), Lines{"1|1500|0"});
}

// A run stopped by a failing statement leaves a group half done (the server cannot
// roll back DDL); the next run must finish it, whichever of its steps are missing.
TEST_F(MigrationTest, HalfDoneGroupsAreCompletedByTheNextRun)
{
    struct Case {
        const char *what;
        int migrationsDone;
        // Takes away part of what makeOldSchema built, leaving the state that the text in what
        // describes.
        std::function<void(MigrationTest &)> undo;
        QList<int> expectedMigrations;
        Lines expectedCounters;
    };
    const QList<Case> cases = {
        {"counters table made, its row and trans_db.BranchNo missing", 2,
         [](MigrationTest &t) {
             // With the row gone, the next run seeds it from the settings file written below: 1500
             // and 7 give 1|1500|7.
             t.sql(QStringLiteral("DELETE FROM %1.global_db"));
             t.sql(QStringLiteral("ALTER TABLE %1.trans_db DROP COLUMN BranchNo"));
         },
         {2, 3, 4, 5, 6, 7, 8}, {"1|1500|7"}},
        {"counters row there, trans_db.BranchNo missing", 2,
         [](MigrationTest &t) {
             // A row that is already there wins over the file: 77 and 5 must stay although the
             // file says 1500 and 7.
             t.sql(QStringLiteral("UPDATE %1.global_db SET InvNo = 77, PurchaseInvNo = 5"));
             t.sql(QStringLiteral("ALTER TABLE %1.trans_db DROP COLUMN BranchNo"));
         },
         {2, 3, 4, 5, 6, 7, 8}, {"1|77|5"}},
        {"TestField there, Qty still narrow", 3,
         [](MigrationTest &t) {
             // Narrowing this one column is enough to make 3 due again, so the presence of
             // TestField alone must not count as the whole group.
             t.sql(QStringLiteral("ALTER TABLE %1.invoiceitem_db MODIFY COLUMN Qty DECIMAL(5,2) DEFAULT NULL"));
         },
         {3, 4, 5, 6, 7, 8}, {"1|0|0"}},
        {"the exchange keys of cash-ups made, the rest missing", 5,
         [](MigrationTest &t) {
             // The cash-ups keep their key columns, and yet 5 must be reported, because its other
             // parts are gone.
             t.sql(QStringLiteral("ALTER TABLE %1.trans_db DROP INDEX SourceInd, DROP COLUMN SourceBranch, DROP COLUMN SourceNr"));
             t.sql(QStringLiteral("ALTER TABLE %1.stock_db DROP INDEX LMStockNoInd"));
             t.sql(QStringLiteral("DROP TABLE %1.transfertaken_db"));
         },
         {4, 5, 6, 7, 8}, {"1|0|0"}},
        {"the documents' key columns made, their unique index missing", 6,
         [](MigrationTest &t) { t.sql(QStringLiteral("ALTER TABLE %1.invoice_db DROP INDEX SourceInd")); },
         {4, 6, 7, 8}, {"1|0|0"}},
        {"one of the documents' key columns made", 5,
         [](MigrationTest &t) { t.sql(QStringLiteral("ALTER TABLE %1.invoice_db ADD COLUMN SourceBranch INTEGER UNSIGNED DEFAULT NULL")); },
         {4, 6, 7, 8}, {"1|0|0"}},
        {"the transfer lines' reset count made, the applied lines' missing", 8,
         [](MigrationTest &t) {
             // The primary key includes Generation, so the key and the column are changed in a
             // single statement that leaves LineNr alone as the key.
             t.sql(QStringLiteral("ALTER TABLE %1.transfertaken_db DROP PRIMARY KEY, DROP COLUMN Generation, ADD PRIMARY KEY (LineNr)"));
         },
         {4, 8}, {"1|0|0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new schema and the same settings, so differences in the counters come
        // from the undo step and the migrations already done.
        makeOldSchema(c.migrationsDone, "[Invoice]\nInvNo=1500\nPurchaseInvNo=7\n");
        c.undo(*this);
        const InstallOutcome outcome = InstallDatabase(request(schema));
        EXPECT_EQ(outcome.migrations, c.expectedMigrations);
        ExpectCurrentShape(admin, schema);
        EXPECT_EQ(counters(), c.expectedCounters);
    }
}

} // namespace
