/*
 * Holds the column definitions of the program's tables and creates a database from them.
 * CreateSchema builds the tables of the first shape; the counters table and the record of taken
 * transfer lines are defined here too, but RunMigrations creates them, through the same
 * CreateTableSql. Migrations then alter what was made, so a definition here need not be the final
 * shape of its table: RefNo and SourceBranch, for example, appear only in the migrations. For a
 * database that already exists, IsOurSchema has to be asked before CreateSchema, and it recognises
 * an earlier install by the same table names.
 */
#include "Tables.h"

#include "Migrations.h"
#include "SchemaName.h"
#include "core/Database.h"
#include "core/Passwords.h"

// Each body is the text between the brackets of CREATE TABLE. Changing one affects only tables
// still to be created, since CreateSchema skips those that exist; a change meant for existing
// databases needs a migration step as well. That is why invoiceitem_db still starts with Qty as
// DECIMAL(5,2) and gets its 8 digits from migration 3. In user_db the markers stand out of order:
// chained arg() calls fill the lowest number first, so %1 takes the password width and %2 the user
// name width.
const QList<TableDefinition> &FirstShapeTables()
{
    // The password column is created wide enough for an Argon2id string at once:
    // the first user is inserted before the migrations run. Older schemas made
    // with 45 characters are widened by a migration.
    static const QList<TableDefinition> tables = {
        {QStringLiteral("user_db"), QStringLiteral(
             "`Nr` int(10) unsigned NOT NULL auto_increment,"
             "`UserName` varchar(%2) NOT NULL default '',"
             "`Password` varchar(%1) default NULL,"
             "`Rights` int(10) unsigned default NULL,"
             "PRIMARY KEY (`Nr`)").arg(kPasswordColumnWidth).arg(kUserNameWidth)},
        {QStringLiteral("notes_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Date` INTEGER(10) UNSIGNED,"
             "`LinkID` INTEGER UNSIGNED NOT NULL DEFAULT 0,"
             "`FromWhere` CHAR NOT NULL DEFAULT '',"
             "`Description` VARCHAR(150),"
             "`AttentionDate` INTEGER(10) UNSIGNED,"
             "`NoteBy` VARCHAR(45),"
             "`Completed` VARCHAR(5) NOT NULL DEFAULT 'False',"
             "`AttentionTime` VARCHAR(10),"
             "PRIMARY KEY (`Nr`),"
             "UNIQUE INDEX `LinkInd` (`LinkID`, `FromWhere`, `Nr`)")},
        {QStringLiteral("stock_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Description` VARCHAR(45),"
             "`DateCreated` INTEGER UNSIGNED,"
             "`DateChanged` INTEGER UNSIGNED,"
             "`CostPrice` DECIMAL(10,2),"
             "`SalesPrice` DECIMAL(10,2),"
             "`SalesPrice2` DECIMAL(10,2),"
             "`Barcode` VARCHAR(30),"
             "`Qty` DECIMAL(8,2),"
             "`AlertQty` DECIMAL(8,2),"
             "`NonStockItem` VARCHAR(5),"
             "`StartingQty` DECIMAL(8,2),"
             "`LMStockNo` VARCHAR(20),"
             "`Changed` CHAR,"
             "`BranchNo` INTEGER,"
             "`SyncHQ` INTEGER,"
             "`BranchMainStockNo` INTEGER UNSIGNED,"
             "`Group` VARCHAR(20),"
             "`ExtraDescr` VARCHAR(255),"
             "`ModelNo` VARCHAR(20),"
             "PRIMARY KEY (`Nr`),"
             "INDEX `BarcodeInd` (`Barcode`),"
             "INDEX `DescriptionInd` (`Description`)")},
        {QStringLiteral("invoice_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL auto_increment,"
             "`ClientName` varchar(30) default NULL,"
             "`ClientTelW` varchar(20) default NULL,"
             "`ClientTelC` varchar(20) default NULL,"
             "`ClientAdr1` varchar(30) default NULL,"
             "`ClientAdr2` varchar(30) default NULL,"
             "`ClientAdr3` varchar(30) default NULL,"
             "`ClientPCode` varchar(4) default NULL,"
             "`ClientVatNo` varchar(30) default NULL,"
             "`InvDate` int(10) unsigned default NULL,"
             "`InvBy` varchar(45) default NULL,"
             "`MemLink` int(10) unsigned default NULL,"
             "`InvClose` varchar(5) default NULL,"
             "`AmmTendered` decimal(10,2) default NULL,"
             "`InvoiceType` varchar(15) default NULL,"
             "`GLDebNo` varchar(20) default NULL,"
             "`CUSet` int(11) default NULL,"
             "`InvTotal` decimal(10,2) default NULL,"
             "`ShiftSet` varchar(20) default NULL,"
             "`InvNo` int(10) unsigned NOT NULL default '0',"
             "`ClientEMail` VARCHAR(30) default NULL,"
             "`BranchNo` INTEGER default NULL,"
             "`SyncHQ` INTEGER default NULL,"
             "`Days30` decimal(10,2) default NULL,"
             "`Days60` decimal(10,2) default NULL,"
             "`Days90` decimal(10,2) default NULL,"
             "`Days120` decimal(10,2) default NULL,"
             "`TermMonths` INTEGER UNSIGNED,"
             "`Premium` decimal(10,2) default NULL,"
             "PRIMARY KEY (`Nr`),"
             "INDEX `InvNoInd` (`InvNo`, `BranchNo`)")},
        {QStringLiteral("invoiceitem_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Description` VARCHAR(45),"
             "`Price` DECIMAL(10,2),"
             "`Qty` DECIMAL(5,2) DEFAULT NULL,"
             "`StockNo` INTEGER UNSIGNED,"
             "`LinkId` INTEGER UNSIGNED NOT NULL,"
             "`Discount` DECIMAL(10,2),"
             "`CostPrice` DECIMAL(10,2),"
             "`Price2` DECIMAL(10,2),"
             "`Barcode` VARCHAR(30),"
             "`LMStockNo` VARCHAR(20),"
             "`ExtraDescr` VARCHAR(255),"
             "`ModelNo` VARCHAR(20),"
             "`Comment` VARCHAR(10),"
             "PRIMARY KEY (`Nr`),"
             "INDEX `LinkInd` (`LinkId`)")},
        {QStringLiteral("cashup_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Date` INTEGER UNSIGNED,"
             "`User` VARCHAR(30),"
             "`RealCashTotal` DECIMAL(10,2),"
             "`RealChequesTotal` DECIMAL(10,2),"
             "`RealCreditCardTotal` DECIMAL(10,2),"
             "`RealOtherTotal` Decimal(10,2),"
             "`CountCashTotal` DECIMAL(10,2),"
             "`CountChequesTotal` DECIMAL(10,2),"
             "`CountCreditCardTotal` DECIMAL(10,2),"
             "`CountOtherTotal` Decimal(10,2),"
             "`TotalInvoices` INTEGER UNSIGNED,"
             "`CUClosed` VARCHAR(5),"
             "`SyncHQ` INTEGER UNSIGNED,"
             "`RealLayBuys` DECIMAL(10,2),"
             "`CountLayBuys` DECIMAL(10,2),"
             "`TotalLayBuys` INTEGER UNSIGNED,"
             "`TimeStamp` VARCHAR(20),"
             "PRIMARY KEY (`Nr`)")},
        {QStringLiteral("branch_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Name` VARCHAR(30),"
             "`Tel` VARCHAR(20),"
             "`Adr1` VARCHAR(30),"
             "`Adr2` VARCHAR(30),"
             "`Adr3` VARCHAR(30),"
             "`PCode` VARCHAR(5),"
             "`Contact` VARCHAR(30),"
             "`LastSync` INTEGER UNSIGNED,"
             "`Created` INTEGER UNSIGNED,"
             "`StartInvNo` INTEGER UNSIGNED,"
             "PRIMARY KEY (`Nr`)")},
        {QStringLiteral("stocktrnsfer_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Branch_no` INTEGER UNSIGNED,"
             "`Date` INTEGER UNSIGNED,"
             "`Sync` INTEGER UNSIGNED,"
             "`Closed` VARCHAR(5) NOT NULL DEFAULT 'False',"
             "PRIMARY KEY (`Nr`)")},
        {QStringLiteral("stocktrnsferitem_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`StockNo` INTEGER UNSIGNED,"
             "`Qty` DECIMAL(10,2),"
             "`BeforeQty` DECIMAL(10,2),"
             "`Description` VARCHAR(30),"
             "`LinkID` INTEGER UNSIGNED,"
             "`LMStockNo` VARCHAR(20),"
             "`Transfered` INTEGER UNSIGNED,"
             "PRIMARY KEY (`Nr`),"
             "INDEX `LinkIDInd` (`LinkID`),"
             "INDEX `StockNoInd` (`StockNo`)")},
        {QStringLiteral("trans_db"), QStringLiteral(
             "`Nr` INTEGER UNSIGNED NOT NULL AUTO_INCREMENT,"
             "`Description` VARCHAR(30),"
             "`Ammount` DECIMAL(10,2),"
             "`Date` INTEGER UNSIGNED,"
             "`LinkID` INTEGER UNSIGNED NOT NULL,"
             "`ShiftSet` INTEGER UNSIGNED,"
             "`SyncHQ` INTEGER UNSIGNED,"
             "`PaymentType` VARCHAR(15),"
             "`CUSet` INTEGER UNSIGNED,"
             "`PaymentBy` VARCHAR(45),"
             "PRIMARY KEY (`Nr`),"
             "INDEX `LinkIDInd` (`LinkID`)")},
    };
    // Callers share this one constant list. MissingParts copies it before adding two more tables,
    // so those never turn up in CreateSchema's loop.
    return tables;
}

// Kept out of FirstShapeTables because migration 2 creates it, for new and older databases alike.
// Nr does not count up by itself: the migration writes the row with Nr 1, and it must supply both
// numbers, as neither column has a default or accepts NULL.
const TableDefinition &CountersTable()
{
    static const TableDefinition table{QStringLiteral("global_db"), QStringLiteral(
        "`Nr` INTEGER UNSIGNED NOT NULL,"
        "`InvNo` INTEGER UNSIGNED NOT NULL,"
        "`PurchaseInvNo` INTEGER UNSIGNED NOT NULL,"
        "PRIMARY KEY (`Nr`)")};
    return table;
}

const TableDefinition &TransferTakenTable()
{
    static const TableDefinition table{QStringLiteral("transfertaken_db"), QStringLiteral(
        "`LineNr` INTEGER UNSIGNED NOT NULL,"
        "`TransferNr` INTEGER UNSIGNED NOT NULL,"
        "`Taken` INTEGER UNSIGNED NOT NULL,"
        "PRIMARY KEY (`LineNr`)")};
    return table;
}

// Both markers are filled by a single arg() call on purpose. A schema name may contain a percent
// sign, and with two chained calls a schema named a%2 would have the table body inserted into its
// name.
QString CreateTableSql(const QString &schema, const TableDefinition &table)
{
    // The engine is named so that transactions and row locks do not depend on the server's
    // default. There is no IF NOT EXISTS, so the caller has to test for the table first or the
    // statement fails.
    return QStringLiteral("CREATE TABLE %1 (%2) ENGINE=InnoDB").arg(QualifiedTable(schema, table.name), table.body);
}

// Works on an absent, half-made or complete database, adding only what is missing. It does not
// check whose database it is: InstallOn asks IsOurSchema first, as otherwise these tables would be
// added to a database of some other program. It must also come before RunMigrations, whose ALTER
// statements need the tables made here.
void CreateSchema(const QSqlDatabase &db, const QString &schema)
{
    // Names, addresses and descriptions in any language: the character set is not
    // left to the server's configuration. The comment marks the database as ours,
    // so a run that stopped before its first table can be finished.
    if (!SchemaExists(db, schema))
        RunSql(db, QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci COMMENT '%2'")
                       .arg(QuoteIdentifier(schema), kSchemaComment));
    // The server commits each CREATE TABLE by itself, so a failure keeps the tables made before
    // it. After a stop behind notes_db, the next run skips user_db and notes_db and goes on with
    // stock_db. Only the name is tested; a table that exists keeps its columns as they are.
    for (const TableDefinition &table : FirstShapeTables())
        if (!TableExists(db, schema, table.name))
            RunSql(db, CreateTableSql(schema, table));
}

// Either of two signs is enough: the comment that CreateSchema puts on the database, or at least
// one table with a name from the list. The first covers a run that stopped before its first table,
// the second a database without that comment. An empty database created by hand shows neither, so
// InstallOn refuses it.
bool IsOurSchema(const QSqlDatabase &db, const QString &schema)
{
    // The comparison is exact, so after a change of kSchemaComment a database made earlier is
    // recognised by its tables alone.
    if (SqlValue(db, QStringLiteral("SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                 {schema}).toString() == kSchemaComment)
        return true;
    // Values are bound by position, so marks and values must grow in step. The ten first-shape
    // tables give ten marks; with the schema name in front and the counters table behind, twelve
    // values meet the twelve marks of the query.
    QStringList names;
    QVariantList values{schema};
    for (const TableDefinition &table : FirstShapeTables()) {
        names << QStringLiteral("?");
        values << table.name;
    }
    // Belongs to the fixed question mark at the end of the IN list, so it has to be added last.
    values << CountersTable().name;
    // Only question marks are inserted into the text by arg(); the names themselves travel as
    // bound values.
    return SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? "
                                       "AND TABLE_NAME IN (%1, ?)").arg(names.join(QStringLiteral(", "))),
                    values).toInt() > 0;
}
