/*
 * Turns the structure of a schema into plain lines of text and compares them with a list written
 * out by hand. ReadShape asks information_schema for columns, indexes and engines, ExpectedShape
 * holds the same three parts as they should be, and ExpectCurrentShape sets one against the other.
 * Both sides must word and sort their lines in the same way, so a change to the format in
 * ReadShape has to be made in ExpectedShape too. Rows does the reading of plain queries, and the
 * tests use it directly for table contents.
 */
#include "SchemaShape.h"

#include "core/Database.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// A null value becomes an empty text here, so callers that must tell the two apart test isNull
// first.
std::string S(const QVariant &v)
{
    return v.toString().toStdString();
}

} // namespace

// Makes one string of each row, with the columns in the order of the SELECT and a bar between
// them. Bars inside a value are not escaped, so a line can be split again only where the values
// hold none. Without an ORDER BY in the query the lines come as the server sends them.
Lines Rows(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    Lines rows;
    QSqlQuery q = RunSql(db, sql, values);
    while (q.next()) {
        std::string row;
        for (int i = 0; i < q.record().count(); ++i) {
            // The bar goes before every column but the first: 5, null and a give 5|<null>|a.
            if (i)
                row += '|';
            // Null is spelled out to keep it apart from an empty text, which leaves nothing
            // between the bars.
            row += q.value(i).isNull() ? std::string("<null>") : S(q.value(i));
        }
        rows.push_back(row);
    }
    return rows;
}

// Reads the catalogue rather than SHOW CREATE TABLE, so each property can be worded on its own. A
// schema that does not exist gives empty lists and no error of its own; the comparison then shows
// every table as missing.
SchemaShape ReadShape(const QSqlDatabase &db, const QString &schema)
{
    SchemaShape shape;
    // Ordering by position puts the lines of each table in column order. That order is part of the
    // comparison, so a column added in a different place counts as a difference.
    QSqlQuery q = RunSql(db, QStringLiteral(
        "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? ORDER BY TABLE_NAME, ORDINAL_POSITION"), {schema});
    while (q.next()) {
        // The line grows in a fixed order of name, type, NOT NULL, default and extra. For
        // invoice_db.InvNo this gives: InvNo int(10) unsigned NOT NULL DEFAULT 0.
        std::string line = S(q.value(1)) + ' ' + S(q.value(2));
        // Needed twice: for the NOT NULL part, and to tell a default that only says NULL from one
        // worth writing down.
        const bool nullable = q.value(3).toString() == QStringLiteral("YES");
        if (!nullable)
            line += " NOT NULL";
        // A nullable column without a default reports the text NULL; say nothing then.
        if (!q.value(4).isNull() && !(nullable && q.value(4).toString() == QStringLiteral("NULL")))
            line += " DEFAULT " + S(q.value(4));
        // This is where auto_increment is added to the key columns; for ordinary columns the text
        // is empty.
        if (!q.value(5).toString().isEmpty())
            line += ' ' + S(q.value(5));
        // The first column of a table creates its entry, and the following ones are appended to
        // it.
        shape.columns[S(q.value(0))].push_back(line);
    }
    // STATISTICS has one row for each column of an index, and the grouping folds these into one
    // line with the columns in index order. The two rows of InvNoInd become: invoice_db InvNoInd
    // (InvNo,BranchNo). The word UNIQUE appears only where NON_UNIQUE is 0.
    shape.indexes = Rows(db, QStringLiteral(
        "SELECT CONCAT(TABLE_NAME, ' ', INDEX_NAME, IF(NON_UNIQUE = 0, ' UNIQUE', ''), "
        "' (', GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX SEPARATOR ','), ')') "
        "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = ? "
        "GROUP BY TABLE_NAME, INDEX_NAME, NON_UNIQUE"), {schema});
    // CONCAT gives null if one of its parts is null, so an entry without an engine, such as a
    // view, comes out as <null> and fails the comparison.
    shape.engines = Rows(db, QStringLiteral("SELECT CONCAT(TABLE_NAME, ' ', ENGINE) FROM information_schema.TABLES "
                                            "WHERE TABLE_SCHEMA = ?"), {schema});
    // Sorted here and not by the server, whose collation may order names differently from
    // std::string. ExpectedShape sorts its lists the same way.
    std::sort(shape.indexes.begin(), shape.indexes.end());
    std::sort(shape.engines.begin(), shape.engines.end());
    return shape;
}

// Written out by hand and not derived from the installer's own table definitions, so that an
// unintended change there is noticed. An intended one must be entered here as well. Types and
// defaults stand in the server's spelling, with widths as in int(10) and quotes as in DEFAULT
// 'False'; a server that words them otherwise fails even if its tables are equal.
const SchemaShape &ExpectedShape()
{
    // Built on the first call and kept until the program ends, so the reference returned stays
    // valid for every caller.
    static const SchemaShape shape = [] {
        SchemaShape s;
        // Shared by the tables that number their own rows; transfertaken_db and global_db do
        // without it.
        const std::string key = "Nr int(10) unsigned NOT NULL auto_increment";
        // The password column is 128 wide here, against the 45 that the migration tests set for
        // old schemas.
        s.columns["user_db"] = {key, "UserName varchar(45) NOT NULL DEFAULT ''", "Password varchar(128)",
                                "Rights int(10) unsigned"};
        // Completed holds a word and not a number, hence a quoted default. The quotes belong to
        // the text being compared.
        s.columns["notes_db"] = {key,
                                 "Date int(10) unsigned",
                                 "LinkID int(10) unsigned NOT NULL DEFAULT 0",
                                 "FromWhere char(1) NOT NULL DEFAULT ''",
                                 "Description varchar(150)",
                                 "AttentionDate int(10) unsigned",
                                 "NoteBy varchar(45)",
                                 "Completed varchar(5) NOT NULL DEFAULT 'False'",
                                 "AttentionTime varchar(10)"};
        // Group is a reserved word in SQL, but here it stands bare, since the catalogue reports
        // names without quotes.
        s.columns["stock_db"] = {key,
                                 "Description varchar(45)",
                                 "DateCreated int(10) unsigned",
                                 "DateChanged int(10) unsigned",
                                 "CostPrice decimal(10,2)",
                                 "SalesPrice decimal(10,2)",
                                 "SalesPrice2 decimal(10,2)",
                                 "Barcode varchar(30)",
                                 "Qty decimal(8,2)",
                                 "AlertQty decimal(8,2)",
                                 "NonStockItem varchar(5)",
                                 "StartingQty decimal(8,2)",
                                 "LMStockNo varchar(20)",
                                 "Changed char(1)",
                                 "BranchNo int(11)",
                                 "SyncHQ int(11)",
                                 "BranchMainStockNo int(10) unsigned",
                                 "Group varchar(20)",
                                 "ExtraDescr varchar(255)",
                                 "ModelNo varchar(20)"};
        // The last columns follow the order in which migrations add them: RefNo, TestField, then
        // SourceBranch and SourceNr. An upgraded schema has to end up with the same order as a
        // fresh one, so a new column belongs where both put it.
        s.columns["invoice_db"] = {key,
                                   "ClientName varchar(30)",
                                   "ClientTelW varchar(20)",
                                   "ClientTelC varchar(20)",
                                   "ClientAdr1 varchar(30)",
                                   "ClientAdr2 varchar(30)",
                                   "ClientAdr3 varchar(30)",
                                   "ClientPCode varchar(4)",
                                   "ClientVatNo varchar(30)",
                                   "InvDate int(10) unsigned",
                                   "InvBy varchar(45)",
                                   "MemLink int(10) unsigned",
                                   "InvClose varchar(5)",
                                   "AmmTendered decimal(10,2)",
                                   "InvoiceType varchar(15)",
                                   "GLDebNo varchar(20)",
                                   "CUSet int(11)",
                                   "InvTotal decimal(10,2)",
                                   "ShiftSet varchar(20)",
                                   "InvNo int(10) unsigned NOT NULL DEFAULT 0",
                                   "ClientEMail varchar(30)",
                                   "BranchNo int(11)",
                                   "SyncHQ int(11)",
                                   "Days30 decimal(10,2)",
                                   "Days60 decimal(10,2)",
                                   "Days90 decimal(10,2)",
                                   "Days120 decimal(10,2)",
                                   "TermMonths int(10) unsigned",
                                   "Premium decimal(10,2)",
                                   "RefNo varchar(15)",
                                   "TestField varchar(20)",
                                   "SourceBranch int(10) unsigned",
                                   "SourceNr int(10) unsigned"};
        // Qty is decimal(8,2), up to 999999.99, after being widened from a narrower type. LinkId
        // has neither a null nor a default to fall back on, so an insert has to name it.
        s.columns["invoiceitem_db"] = {key,
                                       "Description varchar(45)",
                                       "Price decimal(10,2)",
                                       "Qty decimal(8,2)",
                                       "StockNo int(10) unsigned",
                                       "LinkId int(10) unsigned NOT NULL",
                                       "Discount decimal(10,2)",
                                       "CostPrice decimal(10,2)",
                                       "Price2 decimal(10,2)",
                                       "Barcode varchar(30)",
                                       "LMStockNo varchar(20)",
                                       "ExtraDescr varchar(255)",
                                       "ModelNo varchar(20)",
                                       "Comment varchar(10)"};
        // SourceBranch and SourceNr may be null, as in invoice_db and trans_db, so that rows
        // without a source can stay as they are.
        s.columns["cashup_db"] = {key,
                                  "Date int(10) unsigned",
                                  "User varchar(30)",
                                  "RealCashTotal decimal(10,2)",
                                  "RealChequesTotal decimal(10,2)",
                                  "RealCreditCardTotal decimal(10,2)",
                                  "RealOtherTotal decimal(10,2)",
                                  "CountCashTotal decimal(10,2)",
                                  "CountChequesTotal decimal(10,2)",
                                  "CountCreditCardTotal decimal(10,2)",
                                  "CountOtherTotal decimal(10,2)",
                                  "TotalInvoices int(10) unsigned",
                                  "CUClosed varchar(5)",
                                  "SyncHQ int(10) unsigned",
                                  "RealLayBuys decimal(10,2)",
                                  "CountLayBuys decimal(10,2)",
                                  "TotalLayBuys int(10) unsigned",
                                  "TimeStamp varchar(20)",
                                  "SourceBranch int(10) unsigned",
                                  "SourceNr int(10) unsigned"};
        // StockCopies is NOT NULL with a default of 0, so an insert that leaves it out still gets
        // a number.
        s.columns["branch_db"] = {key,
                                  "Name varchar(30)",
                                  "Tel varchar(20)",
                                  "Adr1 varchar(30)",
                                  "Adr2 varchar(30)",
                                  "Adr3 varchar(30)",
                                  "PCode varchar(5)",
                                  "Contact varchar(30)",
                                  "LastSync int(10) unsigned",
                                  "Created int(10) unsigned",
                                  "StartInvNo int(10) unsigned",
                                  "StockCopies int(10) unsigned NOT NULL DEFAULT 0"};
        // Branch_no is spelled with an underscore, unlike BranchNo elsewhere. The lines are
        // compared letter by letter, so it must stay that way.
        s.columns["stocktrnsfer_db"] = {key,
                                        "Branch_no int(10) unsigned",
                                        "Date int(10) unsigned",
                                        "Sync int(10) unsigned",
                                        "Closed varchar(5) NOT NULL DEFAULT 'False'"};
        // LinkID has a capital D here and LinkId in invoiceitem_db has not. SQL would accept
        // either, but this comparison does not.
        s.columns["stocktrnsferitem_db"] = {key,
                                            "StockNo int(10) unsigned",
                                            "Qty decimal(10,2)",
                                            "BeforeQty decimal(10,2)",
                                            "Description varchar(30)",
                                            "LinkID int(10) unsigned",
                                            "LMStockNo varchar(20)",
                                            "Transfered int(10) unsigned",
                                            "Generation int(10) unsigned NOT NULL DEFAULT 0"};
        // BranchNo is unsigned in this table and a plain int(11) in invoice_db and stock_db, so
        // the entries cannot be copied from one to the other.
        s.columns["trans_db"] = {key,
                                 "Description varchar(30)",
                                 "Ammount decimal(10,2)",
                                 "Date int(10) unsigned",
                                 "LinkID int(10) unsigned NOT NULL",
                                 "ShiftSet int(10) unsigned",
                                 "SyncHQ int(10) unsigned",
                                 "PaymentType varchar(15)",
                                 "CUSet int(10) unsigned",
                                 "PaymentBy varchar(45)",
                                 "BranchNo int(10) unsigned",
                                 "SourceBranch int(10) unsigned",
                                 "SourceNr int(10) unsigned"};
        // No column numbers itself here. The primary key is LineNr together with Generation, so a
        // line can be present once for each generation: (7,0) and (7,1) may both exist, a second
        // (7,0) may not.
        s.columns["transfertaken_db"] = {"LineNr int(10) unsigned NOT NULL", "TransferNr int(10) unsigned NOT NULL",
                                         "Taken int(10) unsigned NOT NULL", "Generation int(10) unsigned NOT NULL DEFAULT 0"};
        // Without auto_increment or defaults, an insert must supply all three values, as in the
        // row 1|0|0 that a fresh install holds.
        s.columns["global_db"] = {"Nr int(10) unsigned NOT NULL", "InvNo int(10) unsigned NOT NULL",
                                  "PurchaseInvNo int(10) unsigned NOT NULL"};
        // SourceInd is unique over two columns that may be null. Rows in which either is null do
        // not collide, so many old documents without a source fit beside each other, while the
        // same branch and number can be entered only once.
        s.indexes = {"branch_db PRIMARY UNIQUE (Nr)",
                     "cashup_db PRIMARY UNIQUE (Nr)",
                     "cashup_db SourceInd UNIQUE (SourceBranch,SourceNr)",
                     "global_db PRIMARY UNIQUE (Nr)",
                     "invoice_db InvNoInd (InvNo,BranchNo)",
                     "invoice_db PRIMARY UNIQUE (Nr)",
                     "invoice_db SourceInd UNIQUE (SourceBranch,SourceNr)",
                     "invoiceitem_db LinkInd (LinkId)",
                     "invoiceitem_db PRIMARY UNIQUE (Nr)",
                     "notes_db LinkInd UNIQUE (LinkID,FromWhere,Nr)",
                     "notes_db PRIMARY UNIQUE (Nr)",
                     "stock_db BarcodeInd (Barcode)",
                     "stock_db DescriptionInd (Description)",
                     "stock_db LMStockNoInd (LMStockNo,BranchNo)",
                     "stock_db PRIMARY UNIQUE (Nr)",
                     "stocktrnsfer_db PRIMARY UNIQUE (Nr)",
                     "stocktrnsferitem_db LinkIDInd (LinkID)",
                     "stocktrnsferitem_db PRIMARY UNIQUE (Nr)",
                     "stocktrnsferitem_db StockNoInd (StockNo)",
                     "trans_db LinkIDInd (LinkID)",
                     "trans_db PRIMARY UNIQUE (Nr)",
                     "trans_db SourceInd UNIQUE (SourceBranch,SourceNr)",
                     "transfertaken_db PRIMARY UNIQUE (LineNr,Generation)",
                     "user_db PRIMARY UNIQUE (Nr)"};
        // The engine lines are made from the table names above, so a new table needs no second
        // entry here. The column lists themselves are not used in this loop.
        for (const auto &[table, cols] : s.columns)
            s.engines.push_back(table + " InnoDB");
        // Both sides must be sorted before they are compared, so the literal list above may be
        // kept in whichever order reads best.
        std::sort(s.indexes.begin(), s.indexes.end());
        std::sort(s.engines.begin(), s.engines.end());
        return s;
    }();
    return shape;
}

// Uses expectations throughout, so that one run reports every difference and the calling test goes
// on. A caller that needs the right shape for its next steps has to check for that itself.
void ExpectCurrentShape(const QSqlDatabase &db, const QString &schema)
{
    const SchemaShape actual = ReadShape(db, schema);
    const SchemaShape &expected = ExpectedShape();
    // The table names are compared on their own first, so a missing or surplus table shows up as a
    // short list of names.
    Lines actualTables, expectedTables;
    for (const auto &entry : actual.columns)
        actualTables.push_back(entry.first);
    for (const auto &entry : expected.columns)
        expectedTables.push_back(entry.first);
    EXPECT_EQ(actualTables, expectedTables);
    for (const auto &[table, cols] : expected.columns) {
        const auto found = actual.columns.find(table);
        // A missing table has already been reported by the comparison of names. Skipping it here
        // keeps found from being read when it points past the end.
        if (found != actual.columns.end()) {
            EXPECT_EQ(found->second, cols) << "columns of " << table;
        }
    }
    // Indexes and engines are compared as whole lists, so a surplus index fails just as a missing
    // one does.
    EXPECT_EQ(actual.indexes, expected.indexes);
    EXPECT_EQ(actual.engines, expected.engines);
}
