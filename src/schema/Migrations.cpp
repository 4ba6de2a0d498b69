/*
 * Brings an existing schema up to date by walking an ordered list of steps, each pairing a test of
 * its own effect with the statement that produces it. The tests read information_schema, except
 * for the counters row, which is looked up in its own table. RunMigrations builds the list on each
 * call, then tests and applies one step at a time, so a later test sees what earlier steps
 * changed. The tables of the first shape must exist beforehand, because most steps alter them;
 * CreateSchema makes them.
 */
#include "Migrations.h"

#include "SchemaName.h"
#include "Tables.h"
#include "core/Database.h"
#include "core/IniFile.h"
#include "core/Passwords.h"
#include "core/SettingsKeys.h"

#include <functional>

namespace {

// done is called right before apply, not while the list is built, so it may query a table that an
// earlier step creates. Steps can share a migration number and are still tested one by one.
struct Step {
    int migration;
    std::function<bool()> done;
    std::function<void()> apply;
};

// Precision of a DECIMAL column or width of a text column; 0 when the column is missing.
int ColumnSize(const QSqlDatabase &db, const QString &schema, const QString &table, const QString &column)
{
    // A DECIMAL column has a numeric precision and a text column a character length, so COALESCE
    // picks the one that applies. Precision counts all digits: DECIMAL(5,2) gives 5, not the 3
    // before the point.
    return SqlValue(db, QStringLiteral(
        "SELECT COALESCE(NUMERIC_PRECISION, CHARACTER_MAXIMUM_LENGTH) FROM information_schema.COLUMNS "
        "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"), {schema, table, column}).toInt();
}

// STATISTICS holds one row for each column of an index, so a complete SourceInd counts 2, not 1;
// anything above 0 means the index is there.
bool IndexExists(const QSqlDatabase &db, const QString &schema, const QString &table, const QString &index)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS "
                                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = ?"),
                    {schema, table, index}).toInt() > 0;
}

// Needed where the index name alone proves nothing: transfertaken_db has a PRIMARY key both before
// and after migration 8, and only its columns differ.
bool IndexHasColumn(const QSqlDatabase &db, const QString &schema, const QString &table, const QString &index,
                    const QString &column)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.STATISTICS "
                                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND INDEX_NAME = ? AND COLUMN_NAME = ?"),
                    {schema, table, index, column}).toInt() > 0;
}

} // namespace

bool SchemaExists(const QSqlDatabase &db, const QString &schema)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                    {schema}).toInt() > 0;
}

bool TableExists(const QSqlDatabase &db, const QString &schema, const QString &table)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES "
                                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?"), {schema, table}).toInt() > 0;
}

// A missing table has no rows in COLUMNS either, so the answer is then false and not an SQL error.
bool ColumnExists(const QSqlDatabase &db, const QString &schema, const QString &table, const QString &column)
{
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.COLUMNS "
                                       "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ? AND COLUMN_NAME = ?"),
                    {schema, table, column}).toInt() > 0;
}

QList<int> RunMigrations(const QSqlDatabase &db, const QString &schema, const IniFile &settings, int lastMigration)
{
    // Identifiers cannot be bound as parameters, so the statements use these quoted names, while
    // the tests below pass the bare names as values.
    const QString invoice = QualifiedTable(schema, QStringLiteral("invoice_db"));
    const QString item = QualifiedTable(schema, QStringLiteral("invoiceitem_db"));
    const QString trans = QualifiedTable(schema, QStringLiteral("trans_db"));
    const QString counters = QualifiedTable(schema, QStringLiteral("global_db"));
    const QString users = QualifiedTable(schema, QStringLiteral("user_db"));
    const QString cashups = QualifiedTable(schema, QStringLiteral("cashup_db"));
    const QString stock = QualifiedTable(schema, QStringLiteral("stock_db"));
    const QString transferLines = QualifiedTable(schema, QStringLiteral("stocktrnsferitem_db"));
    const QString transfersTaken = QualifiedTable(schema, QStringLiteral("transfertaken_db"));
    const QString branches = QualifiedTable(schema, QStringLiteral("branch_db"));
    // One ALTER per table: the columns and their unique key arrive together, and
    // whichever part an interrupted run left missing is added.
    const QString sourceKey = QStringLiteral(
        " ADD COLUMN IF NOT EXISTS `SourceBranch` INTEGER UNSIGNED DEFAULT NULL,"
        " ADD COLUMN IF NOT EXISTS `SourceNr` INTEGER UNSIGNED DEFAULT NULL,"
        " ADD UNIQUE INDEX IF NOT EXISTS `SourceInd` (`SourceBranch`, `SourceNr`)");
    // Returns a test to be run later. If only SourceInd is missing, the test fails and the ALTER
    // runs with its two column clauses doing nothing. The inner lambda keeps a pointer to the
    // table name, so pass string literals; db and schema are held by reference, which is enough
    // because the list ends with this call.
    auto hasSourceKey = [&db, &schema](const char *table) {
        return [&db, &schema, table] {
            const QString t = QString::fromLatin1(table);
            return ColumnExists(db, schema, t, QStringLiteral("SourceBranch")) && ColumnExists(db, schema, t, QStringLiteral("SourceNr"))
                   && IndexExists(db, schema, t, QStringLiteral("SourceInd"));
        };
    };
    auto column = [&](const char *table, const char *name) {
        return [&db, &schema, table, name] {
            return ColumnExists(db, schema, QString::fromLatin1(table), QString::fromLatin1(name));
        };
    };
    // The SQL text is copied into the closure while the list is built, also for steps that are
    // then skipped; nothing reaches the server until apply is called.
    auto run = [&db](QString sql) { return [&db, sql] { RunSql(db, sql); }; };

    // The order matters: global_db must exist before its row is counted, TestField is placed after
    // the RefNo of migration 1, and migration 8 changes the key of the table that migration 5
    // creates. For widths the test is a minimum: Qty starts as DECIMAL(5,2), reads as 5 and is
    // modified; at 8 or more it is left alone.
    const QList<Step> steps = {
        {1, column("invoice_db", "RefNo"),
         run(QStringLiteral("ALTER TABLE ") + invoice + QStringLiteral(" ADD COLUMN `RefNo` VARCHAR(15) AFTER `Premium`"))},

        {2, [&] { return TableExists(db, schema, QStringLiteral("global_db")); },
         run(CreateTableSql(schema, CountersTable()))},
        // The counters row is seeded from the settings only when it is missing;
        // afterwards the row alone decides the numbers.
        {2, [&] { return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM ") + counters + QStringLiteral(" WHERE `Nr` = 1")).toInt() > 0; },
         [&] {
             // Nr has no auto_increment, so the 1 that the test looks for is written explicitly,
             // and the primary key refuses a second such row.
             RunSql(db, QStringLiteral("INSERT INTO ") + counters
                            + QStringLiteral(" (`Nr`, `InvNo`, `PurchaseInvNo`) VALUES (1, ?, ?)"),
                    {settings.readInteger(Keys::InvNo), settings.readInteger(Keys::PurchaseInvNo)});
         }},
        {2, column("trans_db", "BranchNo"),
         run(QStringLiteral("ALTER TABLE ") + trans + QStringLiteral(" ADD COLUMN `BranchNo` INTEGER UNSIGNED AFTER `PaymentBy`"))},

        {3, [&] { return ColumnSize(db, schema, QStringLiteral("invoiceitem_db"), QStringLiteral("Qty")) >= 8; },
         run(QStringLiteral("ALTER TABLE ") + item + QStringLiteral(" MODIFY COLUMN `Qty` DECIMAL(8,2) DEFAULT NULL"))},
        {3, column("invoice_db", "TestField"),
         run(QStringLiteral("ALTER TABLE ") + invoice + QStringLiteral(" ADD COLUMN `TestField` VARCHAR(20) AFTER `RefNo`"))},

        {4, [&] { return ColumnSize(db, schema, QStringLiteral("user_db"), QStringLiteral("Password")) >= kPasswordColumnWidth; },
         run(QStringLiteral("ALTER TABLE ") + users
             + QStringLiteral(" MODIFY COLUMN `Password` VARCHAR(%1) DEFAULT NULL").arg(kPasswordColumnWidth))},

        {5, hasSourceKey("cashup_db"), run(QStringLiteral("ALTER TABLE ") + cashups + sourceKey)},
        {5, hasSourceKey("trans_db"), run(QStringLiteral("ALTER TABLE ") + trans + sourceKey)},
        {5, [&] { return IndexExists(db, schema, QStringLiteral("stock_db"), QStringLiteral("LMStockNoInd")); },
         run(QStringLiteral("ALTER TABLE ") + stock + QStringLiteral(" ADD INDEX `LMStockNoInd` (`LMStockNo`, `BranchNo`)"))},
        {5, [&] { return TableExists(db, schema, QStringLiteral("transfertaken_db")); },
         run(CreateTableSql(schema, TransferTakenTable()))},

        {6, hasSourceKey("invoice_db"), run(QStringLiteral("ALTER TABLE ") + invoice + sourceKey)},

        {7, column("branch_db", "StockCopies"),
         run(QStringLiteral("ALTER TABLE ") + branches + QStringLiteral(" ADD COLUMN `StockCopies` INTEGER UNSIGNED NOT NULL DEFAULT 0"))},

        {8, column("stocktrnsferitem_db", "Generation"),
         run(QStringLiteral("ALTER TABLE ") + transferLines
             + QStringLiteral(" ADD COLUMN `Generation` INTEGER UNSIGNED NOT NULL DEFAULT 0"))},
        // The column and the key that takes it in one statement.
        {8, [&] { return IndexHasColumn(db, schema, QStringLiteral("transfertaken_db"), QStringLiteral("PRIMARY"), QStringLiteral("Generation")); },
         run(QStringLiteral("ALTER TABLE ") + transfersTaken
             + QStringLiteral(" ADD COLUMN IF NOT EXISTS `Generation` INTEGER UNSIGNED NOT NULL DEFAULT 0,"
                              " DROP PRIMARY KEY, ADD PRIMARY KEY (`LineNr`, `Generation`)"))},
    };

    QList<int> ran;
    for (const Step &step : steps) {
        // The number is compared first, so steps beyond lastMigration cost no query: with 4, the
        // steps of migrations 5 to 8 are passed over untested.
        if (step.migration > lastMigration || step.done())
            continue;
        step.apply();
        // Lists a number once even when several of its steps ran. A database fresh from
        // CreateSchema yields 1, 2, 3, 5, 6, 7, 8; 4 is absent because the password column was
        // created at full width.
        if (!ran.contains(step.migration))
            ran << step.migration;
    }
    return ran;
}
