// The till's stock file brought in line with the ledger's ("Stock from
// Ledmoor"), and one item pushed the other way ("Update to LM"), against books
// made by lmbooks and a real database.
#include "ledger/PurchaseFixture.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/SettingsKeys.h"
#include "ledger/StockSync.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

namespace {

// Each test prepares two sides: addLedgerItem() writes into the books, while addStock() and plain
// SQL write the till's rows. local() then reads back what the till holds after the run.
class StockSyncTest : public ::testing::Test, public PurchaseFixture {
protected:
    // A ledger stock item as Ledmoor writes one.
    void addLedgerItem(int id, const QString &code, const QString &description, double price1, double price2, double cost,
                       double qty, double reorder = 0)
    {
        lm->OpenLedgerConnection();
        ParadoxTable &t = lm->LMStockTable;
        t.open();
        t.append();
        t.setValue(QStringLiteral("WStockID"), id);
        t.setValue(QStringLiteral("SStockCode"), code);
        t.setValue(QStringLiteral("SDescription"), description);
        t.setValue(QStringLiteral("FSellingPrice1"), price1);
        t.setValue(QStringLiteral("FSellingPrice2"), price2);
        t.setValue(QStringLiteral("FUnitCost"), cost);
        t.setValue(QStringLiteral("FQtyOnHand"), qty);
        t.setValue(QStringLiteral("FReorderQty"), reorder);
        t.post();
        lm->CloseLedgerConnection();
    }
    // The head-office rows of a code.
    std::vector<QSqlRecord> local(const QString &code)
    {
        std::vector<QSqlRecord> out;
        QSqlQuery q = run(QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL AND LMStockNo = ? ORDER BY Nr"), {code});
        while (q.next())
            out.push_back(q.record());
        return out;
    }
    // Five is enough to run the sync and three is refused, so a test that is not about rights
    // leaves the argument out.
    StockSyncResult sync(int rights = 5) { return SyncStockFromLedger(sources(), rights); }
};

} // namespace

// One run covers an item that matches, one that differs, ledger items the till lacks and a till
// item the ledger lacks. Ledger prices are without VAT and the till's include it, so each expected
// amount is the ledger's times 1.14: for KET200, 100.00 x 1.14 = 114.00, 95.00 x 1.14 = 108.30 and
// 60.00 x 1.14 = 68.40.
TEST_F(StockSyncTest, LocalItemsFollowTheLedgerFieldByField)
{
    // KET200 in the books: 100.00 / 95.00 without VAT, cost 60.00, 12 on hand.
    run(QStringLiteral("UPDATE stock_db SET Description = 'Kettle (K200)', SalesPrice = 114.00, SalesPrice2 = 108.30, CostPrice = 68.40, "
                       "Qty = 12, StartingQty = 12, AlertQty = 2, Barcode = '6001234500017', ExtraDescr = 'Ledmoor item', ModelNo = 'K200', "
                       "DateChanged = 20200101 "
                       "WHERE LMStockNo = 'KET200'"));
    // TOA100: 250.00 / 240.00, cost 150.00, 5 on hand; the till's differs in price, quantity and text.
    run(QStringLiteral("UPDATE stock_db SET SalesPrice = 290.00, Qty = 7.5, StartingQty = 1, Description = 'Old toaster' WHERE LMStockNo = 'TOA100'"));
    addStock(QStringLiteral("LOCAL1"), QStringLiteral("Only here"), QStringLiteral("9.99"), QStringLiteral("9.99"));
    // The awkward decimals feed the rounding checks below: quantity 3.456 becomes 3.46, and
    // reorder 2.005 becomes 2.01 in the till's AlertQty.
    addLedgerItem(20, QStringLiteral("LMP300"), QStringLiteral("Desk Lamp (L300) white"), 87.71929824561403, 0.1, 1000.0, 3.456, 2.005);
    addLedgerItem(21, QStringLiteral("MAT010"), QStringLiteral("Door mat"), 10.0, 10.0, 5.0, 0);
    addLedgerItem(22, QStringLiteral("CBL001"), QStringLiteral("Cable (2m"), 1.0, 1.0, 0.5, 1);

    const StockSyncResult r = sync();
    EXPECT_EQ(s.prompt.progressCaptions, QStringList{QStringLiteral("Syncing LM Stock")});
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished with Sync")});
    // Six is KET200, TOA100 and IRN050 plus the three added. Created and updated add up to only
    // five, because an item that already matches counts in neither.
    EXPECT_EQ(r.ledgerItems, 6);
    EXPECT_EQ(r.created, 4); // IRN050 and the three added
    EXPECT_EQ(r.updated, 1); // TOA100; KET200 already matches

    const QSqlRecord kettle = local(QStringLiteral("KET200")).at(0);
    // The old date works as a marker: an update stamps today's date, as TOA100 shows below, so a
    // needless write to this row would be seen here.
    EXPECT_EQ(kettle.value(QStringLiteral("DateChanged")).toInt(), 20200101); // unchanged: nothing differed
    const QSqlRecord toaster = local(QStringLiteral("TOA100")).at(0);
    EXPECT_EQ(toaster.value(QStringLiteral("SalesPrice")).toString(), QStringLiteral("285.00"));
    EXPECT_EQ(toaster.value(QStringLiteral("SalesPrice2")).toString(), QStringLiteral("273.60"));
    EXPECT_EQ(toaster.value(QStringLiteral("CostPrice")).toString(), QStringLiteral("171.00"));
    EXPECT_EQ(toaster.value(QStringLiteral("Qty")).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(toaster.value(QStringLiteral("StartingQty")).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(toaster.value(QStringLiteral("Description")).toString(), QStringLiteral("Toaster"));
    EXPECT_EQ(toaster.value(QStringLiteral("DateChanged")).toInt(), TodayCode());

    const QSqlRecord lamp = local(QStringLiteral("LMP300")).at(0);
    EXPECT_EQ(lamp.value(QStringLiteral("Description")).toString(), QStringLiteral("Desk Lamp (L300) white"));
    EXPECT_EQ(lamp.value(QStringLiteral("ModelNo")).toString(), QStringLiteral("L300"));
    EXPECT_EQ(lamp.value(QStringLiteral("SalesPrice")).toString(), QStringLiteral("100.00")); // many decimals, x 1.14
    // The nearest cent to 0.114 would be 0.11, so RoundToPlaces cannot be swapped for ordinary
    // rounding without changing stored prices.
    EXPECT_EQ(lamp.value(QStringLiteral("SalesPrice2")).toString(), QStringLiteral("0.12")); // 0.114 by RoundToPlaces
    EXPECT_EQ(lamp.value(QStringLiteral("CostPrice")).toString(), QStringLiteral("1140.00"));
    EXPECT_EQ(lamp.value(QStringLiteral("Qty")).toString(), QStringLiteral("3.46"));
    EXPECT_EQ(lamp.value(QStringLiteral("StartingQty")).toString(), QStringLiteral("3.46"));
    EXPECT_EQ(lamp.value(QStringLiteral("AlertQty")).toString(), QStringLiteral("2.01"));
    EXPECT_EQ(lamp.value(QStringLiteral("NonStockItem")).toString(), QStringLiteral("False"));
    EXPECT_EQ(lamp.value(QStringLiteral("Changed")).toString(), QStringLiteral("N"));
    EXPECT_EQ(lamp.value(QStringLiteral("DateCreated")).toInt(), TodayCode());
    EXPECT_TRUE(local(QStringLiteral("MAT010")).at(0).value(QStringLiteral("ModelNo")).isNull());
    EXPECT_TRUE(local(QStringLiteral("CBL001")).at(0).value(QStringLiteral("ModelNo")).isNull()); // "(" without ")"
    EXPECT_EQ(local(QStringLiteral("IRN050")).size(), 1u);
    EXPECT_EQ(local(QStringLiteral("LOCAL1")).at(0).value(QStringLiteral("Description")).toString(), QStringLiteral("Only here"));

    // Again: nothing differs any more.
    const StockSyncResult again = sync();
    // This holds only if amounts are compared after rounding. The lamp's ledger quantity is still
    // 3.456 against 3.46 in the till, and a raw comparison would update it on each run.
    EXPECT_EQ(again.updated, 0);
    EXPECT_EQ(again.created, 0);
}

// Codes the till holds more than once: all of them go and one item is made
// afresh from the ledger, its quantity its starting quantity. Codes match
// exactly; a ledger item without a code takes nothing.
TEST_F(StockSyncTest, DuplicatedCodesAreMadeAfreshAndCodesMatchExactly)
{
    addStock(QStringLiteral("TOA100"), QStringLiteral("Second toaster"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    // Differs from the ledger's code by case alone, so it is neither a duplicate nor a match and
    // must survive.
    addStock(QStringLiteral("toa100"), QStringLiteral("Lower case"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    // Two till rows share the empty code, and the ledger gets an item without one. If blank codes
    // were matched, both rows would be taken for duplicates and deleted.
    addStock(QStringLiteral(""), QStringLiteral("No code one"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    addStock(QStringLiteral(""), QStringLiteral("No code two"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    addLedgerItem(30, QString(), QStringLiteral("Nameless"), 1.0, 1.0, 1.0, 1);
    const StockSyncResult r = sync();
    EXPECT_EQ(r.duplicatesRemoved, 2);
    EXPECT_EQ(r.withoutCode, 1);
    const std::vector<QSqlRecord> toasters = local(QStringLiteral("TOA100"));
    // BINARY compares byte by byte; under a case-insensitive collation a plain comparison would
    // count the toa100 row too.
    ASSERT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = BINARY 'TOA100'")).toInt(), 1);
    QSqlQuery q = run(QStringLiteral("SELECT Description, Qty, StartingQty FROM stock_db WHERE LMStockNo = BINARY 'TOA100'"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("Toaster"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(value(QStringLiteral("SELECT Description FROM stock_db WHERE LMStockNo = BINARY 'toa100'")).toString(), QStringLiteral("Lower case"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = ''")).toInt(), 2);
}

// A sync can end early in three ways, each with its own message: too few rights, no path to the
// books, or a database error midway. The message list is cleared between them because each check
// compares it whole.
TEST_F(StockSyncTest, RefusalsAndAnErrorOnTheWay)
{
    sync(3);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("You don't have permision to go in here!")});
    s.settings().writeString(Keys::LMPath, QString());
    s.prompt.told.clear();
    sync();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("No Ledmoor path!")});
    s.settings().writeString(Keys::LMPath, books.path());

    // A quantity the till cannot hold stops the run; what came before it stays.
    addLedgerItem(40, QStringLiteral("AAA001"), QStringLiteral("Fine"), 1.0, 1.0, 1.0, 2);
    // AAA001 comes before BIG001 both by id and by code, so the good item is reached first in
    // either order.
    addLedgerItem(41, QStringLiteral("BIG001"), QStringLiteral("Too many"), 1.0, 1.0, 1.0, 12345678.0);
    s.prompt.told.clear();
    EXPECT_THROW(sync(), DatabaseError);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Stock Sync didn't finish, with an error, Please Try Again or contact support!")});
    // The good item staying shows that the run is not one transaction; a rollback of the whole
    // would have taken it away too.
    EXPECT_EQ(local(QStringLiteral("AAA001")).size(), 1u);
    EXPECT_EQ(local(QStringLiteral("BIG001")).size(), 0u);
}

// "Update to LM": the item's texts and prices onto its ledger item (without
// VAT), only when something differs; an item the ledger lacks is not made.
TEST_F(StockSyncTest, UpdateToLedmoorWritesOnlyWhatDiffers)
{
    const QString path = books.file(QStringLiteral("Stock.DB"));
    const qlonglong kettle = local(QStringLiteral("KET200")).at(0).value(QStringLiteral("Nr")).toLongLong();
    // The texts are set equal to the ledger's, which leaves the prices to decide: 114.00 / 1.14 =
    // 100.00 and 108.30 / 1.14 = 95.00, so nothing differs.
    run(QStringLiteral("UPDATE stock_db SET Description = 'Kettle (K200)', ExtraDescr = 'Ledmoor item' WHERE Nr = ?"), {kettle});
    const QByteArray before = FileBytes(path);
    EXPECT_FALSE(UpdateLedgerStockItem(*lm, db(), s.prompt, kettle)); // 114.00 and 108.30 are 100.00 and 95.00
    // Comparing the whole file also catches a change to another item or to the table's header.
    EXPECT_EQ(FileBytes(path), before);

    run(QStringLiteral("UPDATE stock_db SET Description = 'Kettle 2L', ExtraDescr = 'steel', SalesPrice = 115.00 WHERE Nr = ?"), {kettle});
    EXPECT_TRUE(UpdateLedgerStockItem(*lm, db(), s.prompt, kettle));
    const PxTable stock = table("Stock.DB");
    const int row = rowsWhere(stock, QStringLiteral("SStockCode"), QStringLiteral("KET200")).at(0);
    EXPECT_EQ(stock.value(row, QStringLiteral("SDescription")).toString(), QStringLiteral("Kettle 2L"));
    EXPECT_EQ(stock.value(row, QStringLiteral("SExtraDesc")).toString(), QStringLiteral("steel"));
    // The price goes over unrounded: 115.00 / 1.14 is about 100.8772, and a value rounded to
    // 100.88 would miss the 1e-9 tolerance.
    EXPECT_NEAR(stock.value(row, QStringLiteral("FSellingPrice1")).toDouble(), 115.0 / 1.14, 1e-9);
    // Quantity and cost stay as the books had them, because only texts and selling prices travel
    // in this direction.
    EXPECT_NEAR(stock.value(row, QStringLiteral("FQtyOnHand")).toDouble(), 12.0, 1e-9);
    EXPECT_NEAR(stock.value(row, QStringLiteral("FUnitCost")).toDouble(), 60.0, 1e-9);

    const qlonglong other = addStock(QStringLiteral("NOTINLM"), QStringLiteral("Local"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    const QByteArray now = FileBytes(path);
    EXPECT_FALSE(UpdateLedgerStockItem(*lm, db(), s.prompt, other));
    EXPECT_EQ(s.prompt.told.last(), QStringLiteral("Ledmoor stock item not found, You can't create a LM stock item from here create a purchase invoice"));
    EXPECT_EQ(FileBytes(path), now);
}

// The text runs from the last opening parenthesis to the last closing one, each looked for on its
// own. If either is absent there is no model number.
TEST(ModelNumber, TheTextBetweenTheLastParentheses)
{
    EXPECT_EQ(ModelNumberOf(QStringLiteral("Kettle (K200)")), std::optional<QString>(QStringLiteral("K200")));
    EXPECT_EQ(ModelNumberOf(QStringLiteral("Kettle")), std::nullopt);
    EXPECT_EQ(ModelNumberOf(QStringLiteral("Kettle (K200")), std::nullopt);
    EXPECT_EQ(ModelNumberOf(QStringLiteral("Kettle K200)")), std::nullopt);
    // Both characters occur, but the last ")" stands before the last "(", so the result is an
    // empty string and not nullopt.
    EXPECT_EQ(ModelNumberOf(QStringLiteral("a (b) c (d")), std::optional<QString>(QString()));
    // The last "(" is the one before b and the last ")" ends the text, so the inner ")" stays in
    // the result.
    EXPECT_EQ(ModelNumberOf(QStringLiteral("x (a (b) c)")), std::optional<QString>(QStringLiteral("b) c")));
}
