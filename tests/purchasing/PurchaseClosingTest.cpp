// Closing purchase invoices against a fresh schema: numbering, the stock steps
// for existing and new items, the total, closing again, a close that fails part
// way, the goods received variant of the steps, transfers and deleting.
#include "PurchaseData.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "purchasing/BranchTransfer.h"
#include "purchasing/PurchaseClosing.h"
#include "purchasing/PurchaseDocuments.h"
#include "support/QtPrinters.h"
#include "support/TestSchema.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so the document numbers, counters and
// stock one test leaves behind never reach the next. That is why a test may expect the first close
// to give number 1.
class PurchaseClosingTest : public ::testing::Test {
protected:
    // The order of these three members matters: db is initialised from schema.open() and data from
    // db, and members are built in the order they are declared. They are destroyed in reverse, so
    // the schema object outlives the other two.
    TestSchema schema;
    QSqlDatabase db = schema.open();
    PurchaseData data{db};

    // Closes into the state PurcC without a progress callback. The test of the failing close calls
    // ClosePurchaseDocument directly, because it needs the callback.
    PurchaseCloseResult close(qlonglong doc) { return ClosePurchaseDocument(db, doc, QStringLiteral("PurcC")); }
    QString text(const QVariant &v) { return v.isNull() ? QStringLiteral("<null>") : v.toString(); }
};

// Works in ten-thousandths so that the rounding steps stay visible. 3 x 10.00 less 10 % is 27.00,
// held as 270000, and the inclusive text adds 14 %: 27.00 x 1.14 = 30.78.
TEST_F(PurchaseClosingTest, TotalIsLinesLessDiscountsToFourPlaces)
{
    const qlonglong doc = data.document();
    // A document without lines has to compare equal to a default-built PurchaseTotal, so callers
    // get a plain zero and need no special case.
    EXPECT_EQ(ComputePurchaseTotal(db, doc), PurchaseTotal()); // no lines
    data.line(doc, {.description = QStringLiteral("Saw"), .qty = QStringLiteral("3"), .cost = QStringLiteral("10.00"),
                    .discount = QStringLiteral("10")});
    PurchaseTotal t = ComputePurchaseTotal(db, doc);
    EXPECT_EQ(t.tenThousandths(), 270000);
    EXPECT_EQ(t.exclText(), QStringLiteral("R 27.00"));
    EXPECT_EQ(t.inclText(), QStringLiteral("R 30.78"));

    // A null discount counts as none; each line's amount is rounded to the cent
    // before its discount (0.335 x 3 = 1.005 -> 1.01), the discount kept to four places.
    const qlonglong l2 = data.line(doc, {.description = QStringLiteral("Pin"), .qty = QStringLiteral("3"),
                                         .cost = QStringLiteral("0.34")});
    // The null is written afterwards with SQL because PurchaseData::line binds the discount as it
    // is given, without the orNull step used for the codes and texts. The line then counts in
    // full: 3 x 0.34 = 1.02.
    RunSql(db, QStringLiteral("UPDATE invoiceitem_db SET Discount = NULL WHERE Nr = ?"), {l2});
    data.line(doc, {.description = QStringLiteral("Tack"), .qty = QStringLiteral("1"), .cost = QStringLiteral("10.01"),
                    .discount = QStringLiteral("33.33")});
    t = ComputePurchaseTotal(db, doc);
    // 27.00 + 1.02 + (10.01 - 3.336333) = 34.693667 -> 34.6937
    EXPECT_EQ(t.tenThousandths(), 346937);
    // Only the stored form goes down to cents: 34.6937 becomes 34.69, which is 3469 cents. The
    // four-place value above is unaffected, so the two checks together show where the last
    // rounding takes place.
    EXPECT_EQ(t.stored(), Money::fromCents(3469));
}

// An empty invoice still goes through the whole close: it takes a number, changes state and
// reports its stock steps as applied, although there was no line to apply.
TEST_F(PurchaseClosingTest, ClosingWithoutLinesNumbersItWithTotalZero)
{
    const qlonglong doc = data.document();
    // A wrong total is planted first, so that the 0.00 read back later proves the close wrote the
    // total and did not just leave a default in place.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvTotal = 5 WHERE Nr = ?"), {doc});
    const PurchaseCloseResult r = close(doc);
    EXPECT_EQ(r.invNo, 1);
    EXPECT_EQ(r.state, QStringLiteral("PurcC"));
    EXPECT_TRUE(r.stockApplied);
    EXPECT_EQ(data.head(doc, "InvNo").toInt(), 1);
    EXPECT_EQ(data.head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
    EXPECT_EQ(data.head(doc, "InvTotal").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), 1);
    EXPECT_EQ(data.value(QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 0); // the sales counter is not touched
}

// The next number comes from the purchase documents already stored, not from the counter alone: 41
// is the highest among them, so the close gives 42 and then brings PurchaseInvNo up to it. Were
// the sale's 500 counted, the result would be 501.
TEST_F(PurchaseClosingTest, NumbersFollowTheHighestStoredPurchaseNumber)
{
    data.document(QStringLiteral("PurcC"), 41);
    data.document(QStringLiteral("Close"), 500); // a sale's number does not count
    const qlonglong doc = data.document();
    EXPECT_EQ(close(doc).invNo, 42);
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), 42);
    // A document with a number (made from a requisition) keeps it; the counter stays.
    const qlonglong numbered = data.document(QStringLiteral("PurcO"), 7, 3);
    const PurchaseCloseResult r = close(numbered);
    EXPECT_EQ(r.invNo, 7);
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), 42);
    // The posting reference is built from the document as well as the close result: P, then branch
    // 3, then number 7.
    EXPECT_EQ(PostingRequestOf(numbered, r).reference, QStringLiteral("P37"));
}

// Covers the update path, where LMStockNo finds an item already in stock. The seeded drill differs
// from its line in cost, prices and description, so each check can tell an overwritten field from
// one left alone.
TEST_F(PurchaseClosingTest, AnExistingItemTakesPricesAndTextsAndItsQuantityGoesUp)
{
    const qlonglong drill = data.item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"),
                                      QStringLiteral("11.40"), QStringLiteral("99.00"), QStringLiteral("89.00"));
    const qlonglong saw = data.item(QStringLiteral("Saw"), QStringLiteral("SA1"), QStringLiteral("2"),
                                    QStringLiteral("5.00"), QStringLiteral("20.00"), QStringLiteral("18.00"));
    const qlonglong doc = data.document();
    // Cost 10.00 goes in as it is (no VAT added for an existing item).
    const qlonglong l1 = data.line(doc, {.description = QStringLiteral("Drill 18V"), .lmStockNo = QStringLiteral("DR1"),
                                         .qty = QStringLiteral("6"), .cost = QStringLiteral("10.00"),
                                         .price = QStringLiteral("109.00"), .price2 = QStringLiteral("99.50"),
                                         .extraDescr = QStringLiteral("two batteries")});
    // Qty 0 and an empty description: prices change, the quantity and the texts stay.
    const qlonglong l2 = data.line(doc, {.description = QString(), .lmStockNo = QStringLiteral("SA1"),
                                         .qty = QStringLiteral("0"), .cost = QStringLiteral("5.00"),
                                         .price = QStringLiteral("22.00"), .price2 = QStringLiteral("18.00"),
                                         .extraDescr = QString()});
    // Read before the close so that the later check compares the same column before and after,
    // whatever form the driver returns the date in.
    const QVariant created = data.stock(drill, "DateCreated");
    close(doc);

    // The line's quantity is added to the stock, 4 + 6 = 10, while cost and prices are replaced
    // outright: 11.40 gives way to the line's 10.00.
    EXPECT_EQ(data.stock(drill, "Qty").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(data.stock(drill, "CostPrice").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(data.stock(drill, "SalesPrice").toString(), QStringLiteral("109.00"));
    EXPECT_EQ(data.stock(drill, "SalesPrice2").toString(), QStringLiteral("99.50"));
    EXPECT_EQ(data.stock(drill, "Description").toString(), QStringLiteral("Drill 18V"));
    EXPECT_EQ(data.stock(drill, "ExtraDescr").toString(), QStringLiteral("two batteries"));
    // Untouched by a purchase.
    EXPECT_EQ(data.stock(drill, "DateChanged").toInt(), 20200101);
    EXPECT_EQ(data.stock(drill, "DateCreated"), created);
    EXPECT_EQ(data.stock(drill, "AlertQty").toString(), QStringLiteral("2.00"));
    EXPECT_EQ(data.stock(drill, "LMStockNo").toString(), QStringLiteral("DR1"));

    // The saw's line has quantity 0, so 2.00 stays, yet its price still moves from 20.00 to 22.00.
    // The empty description and missing extra text must not blank what the item already has.
    EXPECT_EQ(data.stock(saw, "Qty").toString(), QStringLiteral("2.00"));
    EXPECT_EQ(data.stock(saw, "SalesPrice").toString(), QStringLiteral("22.00"));
    EXPECT_EQ(data.stock(saw, "Description").toString(), QStringLiteral("Saw"));
    EXPECT_EQ(data.stock(saw, "ExtraDescr").toString(), QStringLiteral("old extra"));

    // Closing writes the number of the matched item into each line's StockNo. Later steps can then
    // follow the line to its item without searching by code again.
    EXPECT_EQ(data.lineField(l1, "StockNo").toLongLong(), drill);
    EXPECT_EQ(data.lineField(l2, "StockNo").toLongLong(), saw);
    // 6 x 10.00 for the drill plus 0 x 5.00 for the saw. The total uses the lines' costs, not
    // their selling prices.
    EXPECT_EQ(data.head(doc, "InvTotal").toString(), QStringLiteral("60.00"));
}

// Covers the insert path, taken when no item matches the line. Unlike an update, it adds 14 % to
// the cost, sets the fixed starting fields and stamps both dates with today's code.
TEST_F(PurchaseClosingTest, AMissingItemIsCreatedAndACodelessLineGetsItsCodeBack)
{
    const int today = TodayCode();
    const qlonglong doc = data.document();
    const qlonglong l1 = data.line(doc, {.description = QStringLiteral("Lamp"), .lmStockNo = QStringLiteral("LA-NEW"),
                                         .qty = QStringLiteral("3"), .cost = QStringLiteral("10.00"),
                                         .price = QStringLiteral("25.00"), .price2 = QStringLiteral("23.00"),
                                         .barcode = QStringLiteral("600100"), .modelNo = QStringLiteral("L-1")});
    // An invalid QVariant reaches the table as null through orNull, so this line has no code to
    // search by and the close has to make one.
    const qlonglong l2 = data.line(doc, {.description = QStringLiteral("hand saw"), .lmStockNo = QVariant(),
                                         .qty = QStringLiteral("1"), .cost = QStringLiteral("10.01")});
    close(doc);

    const qlonglong lamp = data.lineField(l1, "StockNo").toLongLong();
    // A hard stop, because every check on the lamp below reads the stock row by this number and
    // would say nothing useful if the line had not been linked.
    ASSERT_GT(lamp, 0);
    EXPECT_EQ(data.stock(lamp, "LMStockNo").toString(), QStringLiteral("LA-NEW"));
    EXPECT_EQ(data.stock(lamp, "CostPrice").toString(), QStringLiteral("11.40")); // the line's cost x 1.14
    EXPECT_EQ(data.stock(lamp, "Qty").toString(), QStringLiteral("3.00"));
    EXPECT_EQ(data.stock(lamp, "AlertQty").toString(), QStringLiteral("1.00"));
    EXPECT_EQ(data.stock(lamp, "SalesPrice").toString(), QStringLiteral("25.00"));
    EXPECT_EQ(data.stock(lamp, "SalesPrice2").toString(), QStringLiteral("23.00"));
    EXPECT_EQ(data.stock(lamp, "Barcode").toString(), QStringLiteral("600100"));
    EXPECT_EQ(data.stock(lamp, "ModelNo").toString(), QStringLiteral("L-1"));
    EXPECT_EQ(data.stock(lamp, "StartingQty").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(data.stock(lamp, "NonStockItem").toString(), QStringLiteral("False"));
    EXPECT_EQ(data.stock(lamp, "Changed").toString(), QStringLiteral("N"));
    EXPECT_EQ(data.stock(lamp, "DateCreated").toInt(), today);
    EXPECT_EQ(data.stock(lamp, "DateChanged").toInt(), today);
    EXPECT_TRUE(data.stock(lamp, "BranchNo").isNull());

    const qlonglong saw = data.lineField(l2, "StockNo").toLongLong();
    // The code made for a codeless line is the first two letters of the description in capitals
    // followed by the new item's own number, so hand saw as item 12 would be HA12. The number
    // exists only once the row is inserted, so the test builds its expectation from the link on
    // the line.
    const QString code = QStringLiteral("HA%1").arg(saw);
    EXPECT_EQ(data.stock(saw, "LMStockNo").toString(), code);
    // The new code must also go back to the invoice line; otherwise the line would stay without a
    // code while its item has one.
    EXPECT_EQ(data.lineField(l2, "LMStockNo").toString(), code);
    EXPECT_EQ(data.stock(saw, "CostPrice").toString(), QStringLiteral("11.41")); // 11.4114
}

// Lines are applied one after another, and the second must find the item the first has just
// created. The first inserts VI1 with quantity 2, the second takes the update path and adds 5,
// giving 7.
TEST_F(PurchaseClosingTest, TheSameCodeTwiceCreatesOnceAndAddsTheSecond)
{
    // A branch's copy with the code is not the head office's item.
    const qlonglong copy = data.item(QStringLiteral("Vice"), QStringLiteral("VI1"), QStringLiteral("9"),
                                     QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), 2);
    const qlonglong doc = data.document();
    const qlonglong l1 = data.line(doc, {.description = QStringLiteral("Vice"), .lmStockNo = QStringLiteral("VI1"),
                                         .qty = QStringLiteral("2"), .cost = QStringLiteral("50")});
    const qlonglong l2 = data.line(doc, {.description = QStringLiteral("Vice"), .lmStockNo = QStringLiteral("VI1"),
                                         .qty = QStringLiteral("5"), .cost = QStringLiteral("50")});
    close(doc);
    const qlonglong vice = data.lineField(l1, "StockNo").toLongLong();
    EXPECT_NE(vice, copy);
    EXPECT_EQ(data.lineField(l2, "StockNo").toLongLong(), vice);
    // Counts only rows with a null BranchNo, which is how a head office item is told from a
    // branch's copy. The copy in branch 2 shares the code and must be neither matched nor changed.
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = 'VI1' AND BranchNo IS NULL")).toInt(), 1);
    EXPECT_EQ(data.stock(vice, "Qty").toString(), QStringLiteral("7.00"));
    // created at 57.00 (50 x 1.14), then the second line's cost as it is
    EXPECT_EQ(data.stock(vice, "CostPrice").toString(), QStringLiteral("50.00"));
    EXPECT_EQ(data.stock(copy, "Qty").toString(), QStringLiteral("9.00"));
}

// Once an invoice is closed, a second close may refresh its total but must not add the quantities
// again or use up another number. Without that rule the drill would go from 6 to 8.
TEST_F(PurchaseClosingTest, ClosingAgainWritesOnlyTheTotal)
{
    const qlonglong drill = data.item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong doc = data.document();
    const qlonglong l = data.line(doc, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1"),
                                        .qty = QStringLiteral("2"), .cost = QStringLiteral("10")});
    close(doc);
    ASSERT_EQ(data.stock(drill, "Qty").toString(), QStringLiteral("6.00"));
    // Posted meanwhile, and a line changed behind the window's back.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET ShiftSet = 'P01' WHERE Nr = ?"), {doc});
    // The changed cost makes the rewritten total recognisable: 2 x 12 = 24.00 in place of the
    // first close's 20.00. The same change must not reach the item's cost price.
    RunSql(db, QStringLiteral("UPDATE invoiceitem_db SET CostPrice = 12 WHERE Nr = ?"), {l});
    // Whole tables are compared rather than chosen fields, so a stray write to any column or row
    // of the stock or the counter would show.
    const QStringList stockBefore = data.dump(QStringLiteral("stock_db"));
    const QStringList counterBefore = data.dump(QStringLiteral("global_db"));

    const PurchaseCloseResult r = close(doc);
    EXPECT_FALSE(r.stockApplied);
    EXPECT_EQ(r.invNo, 1);
    // The ShiftSet value written above is what marks the invoice as posted. The second close has
    // to pick it up from the table and leave it as it is, so that no second posting follows.
    EXPECT_EQ(AfterClose(r, false), AfterPurchaseClose::AlreadyPosted);
    EXPECT_EQ(data.dump(QStringLiteral("stock_db")), stockBefore);
    EXPECT_EQ(data.dump(QStringLiteral("global_db")), counterBefore);
    EXPECT_EQ(data.head(doc, "InvTotal").toString(), QStringLiteral("24.00"));
    EXPECT_EQ(data.head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
    EXPECT_EQ(data.head(doc, "ShiftSet").toString(), QStringLiteral("P01"));
}

// The close is all or nothing. The four lines are chosen so that an update and an insert have
// already succeeded when the third line fails, and both must be undone together with the number
// and the state.
TEST_F(PurchaseClosingTest, AFailureAtTheThirdLineLeavesEverythingAsItWas)
{
    const qlonglong a = data.item(QStringLiteral("Alpha"), QStringLiteral("A1"), QStringLiteral("1"));
    const qlonglong full = data.item(QStringLiteral("Full"), QStringLiteral("F1"), QStringLiteral("999999.00"));
    // A stored invoice numbered 8 makes the next number 9. The retry at the end can then show that
    // the failed attempt did not use a number up.
    data.document(QStringLiteral("PurcC"), 8);
    const qlonglong doc = data.document();
    data.line(doc, {.description = QStringLiteral("Alpha"), .lmStockNo = QStringLiteral("A1"), .qty = QStringLiteral("2"),
                    .price = QStringLiteral("3.00")});
    data.line(doc, {.description = QStringLiteral("Brand new"), .lmStockNo = QStringLiteral("NEW1"), .qty = QStringLiteral("2")});
    // 999999.00 + 5 does not fit the quantity column: the server refuses the third line.
    const qlonglong third = data.line(doc, {.description = QStringLiteral("Full"), .lmStockNo = QStringLiteral("F1"),
                                            .qty = QStringLiteral("5")});
    data.line(doc, {.description = QStringLiteral("Never reached"), .lmStockNo = QStringLiteral("NR1")});
    const QStringList tables{QStringLiteral("stock_db"), QStringLiteral("invoice_db"), QStringLiteral("invoiceitem_db"),
                             QStringLiteral("global_db")};
    // Taken after all the seeding and just before the close, since every row present at this point
    // must be found again unchanged.
    QList<QStringList> before;
    for (const QString &t : tables)
        before << data.dump(t);

    int linesDone = 0;
    try {
        // The callback reports finished lines, so the last value it leaves is 2: Alpha and the new
        // item were done, and the third line threw before it could be counted. This shows the
        // failure came part way and not before the first line.
        ClosePurchaseDocument(db, doc, QStringLiteral("PurcC"), [&](int done, int) { linesDone = done; });
        ADD_FAILURE() << "the close went through";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The purchase invoice was not closed: "))) << e.message();
    }
    EXPECT_EQ(linesDone, 2);
    for (int i = 0; i < tables.size(); ++i)
        EXPECT_EQ(data.dump(tables[i]), before[i]) << tables[i];
    // A transaction left open after the error would swallow the statements that follow, and the
    // retry below would not start from a clean state.
    EXPECT_FALSE(Transaction::isOpenOn(db));

    // Mended, the same invoice closes once, with the next number.
    RunSql(db, QStringLiteral("UPDATE invoiceitem_db SET Qty = 0.5 WHERE Nr = ?"), {third});
    // The retry applies every line exactly once. Alpha goes from 1 to 3, not to 5, the full item
    // reaches 999999.50, which still fits, and NEW1 and NR1 each exist once.
    EXPECT_EQ(close(doc).invNo, 9);
    EXPECT_EQ(data.stock(a, "Qty").toString(), QStringLiteral("3.00"));
    EXPECT_EQ(data.stock(full, "Qty").toString(), QStringLiteral("999999.50"));
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo IN ('NEW1', 'NR1')")).toInt(), 2);
}

// In goods received lines Price2 holds the received quantity, not a second price. The stock
// therefore rises by 6, from 10 to 16, and not by the ordered 8, and the item's own second price
// of 1.80 must survive.
TEST_F(PurchaseClosingTest, GoodsReceivedRaiseByTheReceivedQuantityAndKeepPriceTwo)
{
    const qlonglong bolt = data.item(QStringLiteral("Bolt"), QStringLiteral("BO1"), QStringLiteral("10"),
                                     QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1.80"));
    const qlonglong grn = data.document(QStringLiteral("GRNO"), 4, 2);
    // Ordered 8, received 6 (in Price2); and a new item ordered 3, received 0.
    const qlonglong l1 = data.line(grn, {.description = QStringLiteral("Bolt"), .lmStockNo = QStringLiteral("BO1"),
                                         .qty = QStringLiteral("8"), .cost = QStringLiteral("1.50"),
                                         .price = QStringLiteral("2.50"), .price2 = QStringLiteral("6")});
    const qlonglong l2 = data.line(grn, {.description = QStringLiteral("Nut"), .lmStockNo = QStringLiteral("NU1"),
                                         .qty = QStringLiteral("3"), .cost = QStringLiteral("1.00"),
                                         .price2 = QStringLiteral("0")});
    QStringList warnings;
    {
        // ApplyLinesToStock is called directly here, so the test opens and commits the transaction
        // itself. The inner block ends it before the results are read.
        Transaction t(db);
        ApplyLinesToStock(db, grn, StockSource::GoodsReceived, 20240401, warnings);
        t.commit();
    }
    EXPECT_TRUE(warnings.isEmpty());
    EXPECT_EQ(data.stock(bolt, "Qty").toString(), QStringLiteral("16.00"));
    EXPECT_EQ(data.stock(bolt, "SalesPrice").toString(), QStringLiteral("2.50"));
    EXPECT_EQ(data.stock(bolt, "SalesPrice2").toString(), QStringLiteral("1.80"));
    EXPECT_EQ(data.lineField(l1, "StockNo").toLongLong(), bolt);
    const qlonglong nut = data.lineField(l2, "StockNo").toLongLong();
    // Nothing was received of the new item, yet it is created all the same, with quantity 0 rather
    // than the ordered 3. Its second price stays null, because the 0 in Price2 is a quantity. The
    // creation date is the one passed in, not today's.
    EXPECT_EQ(data.stock(nut, "Qty").toString(), QStringLiteral("0.00"));
    EXPECT_TRUE(data.stock(nut, "SalesPrice2").isNull());
    EXPECT_EQ(data.stock(nut, "DateCreated").toInt(), 20240401);
}

// Calls the update step alone with an item number that is not in the table, as if the item had
// been deleted after it was looked up. The step answers false, does not link the line and does not
// create an item instead.
TEST_F(PurchaseClosingTest, AnItemGoneBeforeItsUpdateIsReported)
{
    const qlonglong doc = data.document();
    const qlonglong l = data.line(doc, {.description = QStringLiteral("Ghost"), .lmStockNo = QStringLiteral("GH1"),
                                        .qty = QStringLiteral("2")});
    QList<PurchaseLine> lines = LoadPurchaseLines(db, doc);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_FALSE(UpdateStockFromLine(db, 987654, lines[0], StockSource::PurchaseInvoice));
    EXPECT_EQ(data.lineField(l, "StockNo").toLongLong(), 0);
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), 0);
}

// A transfer needs a closed invoice, since it is the close that gives each line its item number.
// Refused on the open document, the call must leave no transfer row behind.
TEST_F(PurchaseClosingTest, ATransferToABranchCopiesTheLinesOfAClosedInvoice)
{
    RunSql(db, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (3, 'Northside')"));
    const qlonglong doc = data.document();
    data.line(doc, {.description = QStringLiteral("An item with a description well over thirty"),
                    .lmStockNo = QStringLiteral("LONG1"), .qty = QStringLiteral("4")});
    data.line(doc, {.description = QStringLiteral("Short"), .lmStockNo = QStringLiteral("SH1"), .qty = QStringLiteral("1.5")});
    EXPECT_EQ(BranchTransferQuestion(QStringLiteral("Northside")),
              QStringLiteral("Are you sure you want to Create a Branch stock transfer for Northside!"));

    EXPECT_EQ(CreateTransferFromPurchase(db, doc, 3, 20240402).refusal(), QStringLiteral("Close Purchase Inv first!"));
    EXPECT_EQ(data.count(QStringLiteral("stocktrnsfer_db")), 0);

    close(doc);
    const Refusable<BranchTransfer> r = CreateTransferFromPurchase(db, doc, 3, 20240402);
    ASSERT_TRUE(r) << r.refusal().toStdString();
    EXPECT_EQ(r->lines, 2);
    EXPECT_EQ(data.dump(QStringLiteral("stocktrnsfer_db")),
              QStringList{QStringLiteral("%1|3|20240402|<null>|False").arg(r->transferNr)});
    // The join follows the StockNo of each transfer line to its item, so equal codes in the last
    // two columns prove that the right item was linked. The description is cut to 30 characters,
    // which is why the long one ends in wel.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT i.StockNo, i.Qty, i.BeforeQty, i.Description, i.LMStockNo, s.LMStockNo "
                                            "FROM stocktrnsferitem_db i JOIN stock_db s ON s.Nr = i.StockNo "
                                            "WHERE i.LinkID = ? ORDER BY i.Nr"),
                         {r->transferNr});
    QStringList rows;
    while (q.next())
        rows << QStringList{q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                            q.value(5).toString()}
                    .join(QLatin1Char('|'));
    EXPECT_EQ(rows, (QStringList{QStringLiteral("4.00|4.00|An item with a description wel|LONG1|LONG1"),
                                 QStringLiteral("1.50|1.50|Short|SH1|SH1")}));
    // Each use makes another transfer.
    EXPECT_TRUE(CreateTransferFromPurchase(db, doc, 3, 20240402));
    EXPECT_EQ(data.count(QStringLiteral("stocktrnsfer_db")), 2);
    EXPECT_EQ(data.count(QStringLiteral("stocktrnsferitem_db")), 4);
}

// Deleting removes the document and its lines but does not reverse the purchase: the drill stays
// at 4 + 2 = 6.
TEST_F(PurchaseClosingTest, DeletingAClosedInvoiceLeavesTheStockAndOtherDocumentsPayments)
{
    const qlonglong drill = data.item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong doc = data.document();
    data.line(doc, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1"), .qty = QStringLiteral("2")});
    close(doc);
    // A lay-buy of the same number and branch has its payments.
    const qlonglong layBuy = data.document(QStringLiteral("LaybO"), 1, 0, QStringLiteral("Cash"));
    // The payment refers to its document by number and branch, here 1 and 0, which the closed
    // purchase invoice shares. Deleting payments by those two values alone would take the
    // lay-buy's deposit as well.
    RunSql(db, QStringLiteral("INSERT INTO trans_db (Description, Ammount, LinkID, BranchNo) VALUES ('Deposit', 10, 1, 0)"));
    const qlonglong other = data.document();
    data.line(other, {.description = QStringLiteral("Other")});

    // closed: only above level 4
    EXPECT_EQ(DeletePurchaseDocument(db, doc, 4).refusal(),
              QStringLiteral("This purchase invoice was closed at another workstation; it was read again."));
    // The refusal at level 4 must leave the row in place; the same call at level 5 then succeeds.
    // The column Nr serves as the test of existence, as reading it for a deleted row gives null.
    EXPECT_FALSE(data.head(doc, "Nr").isNull());
    EXPECT_TRUE(DeletePurchaseDocument(db, doc, 5).accepted());
    EXPECT_TRUE(data.head(doc, "Nr").isNull());
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(), 0);
    EXPECT_EQ(data.stock(drill, "Qty").toString(), QStringLiteral("6.00"));
    EXPECT_EQ(data.count(QStringLiteral("trans_db")), 1);
    EXPECT_EQ(data.head(layBuy, "InvClose").toString(), QStringLiteral("LaybO"));
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {other}).toInt(), 1);
}

} // namespace
