/*
 * Runs the closing, numbering and deletion of documents against a live SQL database and checks
 * what is left in the tables. A test inserts rows with plain SQL, calls the functions under test
 * on the same connection, and reads headers, stock, payments and the number counters back. The
 * counters in global_db and the numbers stored in invoice_db together decide the next number, so
 * the order of inserts, counter updates and closes within a test matters.
 */
#include "core/Database.h"
#include "core/Errors.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/Numbering.h"
#include "pos/SaleClosing.h"
#include "support/PosSession.h"

#include <gtest/gtest.h>

namespace {

// The test framework builds a new fixture object for each test. The expected values also need
// empty document and stock tables and counters at zero after connect(): the first number is 1, and
// several queries have no WHERE.
class NumberingTest : public ::testing::Test {
protected:
    PosSession s;
    QSqlDatabase db;
    void SetUp() override
    {
        s.connect();
        // Until this assignment db is a default, invalid handle, so the helpers below work only
        // after SetUp has run.
        db = s.dm->database();
    }
    // Adds a header without lines and returns its key Nr, which is not its document number InvNo;
    // an InvNo of 0 means not numbered yet. LAST_INSERT_ID() belongs to the connection, so it must
    // be read through the same db directly after the insert.
    qlonglong newDocument(const QString &state = DocState::Open, int invNo = 0)
    {
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvNo, ClientName) VALUES (?, ?, 'Cash')"), {state, invNo});
        return SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    // Goes through toInt, so it suits only numbers up to 2147483647; the range test reads its
    // large values with toLongLong instead.
    int counter() { return SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db")).toInt(); }
    int numberOf(qlonglong nr) { return SqlValue(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ?"), {nr}).toInt(); }
    // Tenders 10 in cash, enough for a document without lines or with a total up to 10. A
    // DatabaseError passes through to the caller.
    SaleCloseResult close(qlonglong nr)
    {
        const Refusable<SaleCloseResult> r = CloseSale(db, nr, {Money::units(10), Money(), PayCode::Cash});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. After a refusal the test goes on with a default result.
        EXPECT_TRUE(r.accepted()) << r.refusal().toStdString();
        return r.accepted() ? *r : SaleCloseResult();
    }
};

TEST_F(NumberingTest, FirstSaleOfAnEmptyDatabaseIsOne)
{
    const qlonglong doc = newDocument();
    // 2 x 5.00 = 10.00, exactly what close() tenders.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Qty, Price, Discount) VALUES (?, 2, 5.00, 0)"), {doc});
    const SaleCloseResult r = close(doc);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.invNo, 1);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {doc}).toString(), DocState::Close);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvTotal FROM invoice_db WHERE Nr = ?"), {doc}).toString(), QStringLiteral("10.00"));
    EXPECT_EQ(r.total, Money::units(10)); // the total of the stored lines
}

// The close adds up the lines as stored, whatever total the screen showed, and
// refuses a cash sale paid short of that total.
TEST_F(NumberingTest, TheCloseAddsUpTheStoredLinesAndRefusesACashSaleShortOfThem)
{
    RunSql(db, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (1, 'Lamp', 2, 'False')"));
    const qlonglong doc = newDocument();
    RunSql(db, QStringLiteral("UPDATE invoice_db SET GLDebNo = 'CASH' WHERE Nr = ?"), {doc});
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price, Discount) VALUES (?, 1, 3, 17.49, 0)"), {doc});
    // 34.98 pays for two lamps at 17.49, while the stored line has three.
    const SaleCloseValues paid{Money::fromCents(3498), Money(), PayCode::Cash, QStringLiteral("CASH")};
    EXPECT_EQ(CloseSale(db, doc, paid).refusal(), QStringLiteral("Money is not enough!")); // 52.47 stored
    // The refused close must not use up a number.
    EXPECT_EQ(numberOf(doc), 0);
    RunSql(db, QStringLiteral("UPDATE invoiceitem_db SET Qty = 2 WHERE LinkId = ?"), {doc});
    const Refusable<SaleCloseResult> r = CloseSale(db, doc, paid);
    ASSERT_TRUE(r.accepted()) << r.refusal().toStdString();
    EXPECT_EQ(r->total, Money::fromCents(3498));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT CONCAT(InvTotal, ' ', AmmTendered) FROM invoice_db WHERE Nr = ?"), {doc}).toString(),
              QStringLiteral("34.98 34.98"));
    // 2 in stock less 2 sold. Had the refused attempt also lowered the stock by its 3, this would
    // be -3.00.
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db")).toString(), QStringLiteral("0.00"));
    // a debtor sale may be paid short
    const qlonglong debtor = newDocument();
    RunSql(db, QStringLiteral("UPDATE invoice_db SET GLDebNo = 'D100' WHERE Nr = ?"), {debtor});
    // (a line stored without a discount has none: it counts in full)
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Qty, Price) VALUES (?, 1, 50)"), {debtor});
    // Nothing is paid against 50.00, and the account passed here is still CASH: the D100 stored in
    // the header is what lets the sale through.
    EXPECT_TRUE(CloseSale(db, debtor, {Money(), Money(), PayCode::Cash, QStringLiteral("CASH")}).accepted());
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvTotal FROM invoice_db WHERE Nr = ?"), {debtor}).toString(), QStringLiteral("50.00"));
    // a sale deleted meanwhile
    EXPECT_EQ(CloseSale(db, 424242, paid).refusal(), QStringLiteral("This document was deleted at another workstation; it was read again."));
}

TEST_F(NumberingTest, CounterBehindTheStoredDocumentsIsLifted)
{
    newDocument(DocState::LaybO, 40);
    newDocument(DocState::PurcC, 900); // other counters' states do not count
    newDocument(DocState::Open, 700);  // nor do open sales (quotes)
    RunSql(db, QStringLiteral("UPDATE global_db SET InvNo = 12"));
    // One above the larger of the counter and the highest number that counts: 12 against 40 gives
    // 41. Counting the purchase would give 901, counting the open sale 701.
    EXPECT_EQ(close(newDocument()).invNo, 41);
    EXPECT_EQ(counter(), 41);
}

// The number columns are unsigned: numbering goes past 2,147,483,647 up to the
// column's end, where it stops with a clear error and closes nothing.
TEST_F(NumberingTest, NumbersRunThroughTheColumnsUnsignedRange)
{
    RunSql(db, QStringLiteral("UPDATE global_db SET InvNo = 2147483647"));
    EXPECT_EQ(close(newDocument()).invNo, 2147483648LL);
    // Leaves exactly one number free, 4294967295.
    RunSql(db, QStringLiteral("UPDATE global_db SET InvNo = 4294967294"));
    const qlonglong last = newDocument();
    EXPECT_EQ(close(last).invNo, 4294967295LL);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ?"), {last}).toLongLong(), 4294967295LL);
    const qlonglong beyond = newDocument();
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too.
    try {
        close(beyond);
        ADD_FAILURE() << "numbered past the column's range";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The document numbers are used up"))) << e.message().toStdString();
    }
    // State and number are read together: the failed close must have changed neither.
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT CONCAT(InvClose, ' ', InvNo) FROM invoice_db WHERE Nr = ?"), {beyond}).toString(),
              QStringLiteral("Open 0"));
}

TEST_F(NumberingTest, QuoteKeepsItsNumberAndDeletedQuotesAreNotReused)
{
    const qlonglong quote = newDocument();
    EXPECT_EQ(AssignInvoiceNumber(db, quote), 1);
    EXPECT_EQ(AssignInvoiceNumber(db, quote), 1); // numbered once
    const qlonglong deleted = newDocument();
    EXPECT_EQ(AssignInvoiceNumber(db, deleted), 2);
    EXPECT_TRUE(DeleteDocument(db, deleted, {}).accepted()); // an open sale: anyone
    // Closing keeps the number the quote already had, so the counter stays at 2.
    EXPECT_EQ(close(quote).invNo, 1);
    EXPECT_EQ(counter(), 2);
    // Number 2 is gone from invoice_db, but the counter remembers it. Going by the stored
    // documents alone would hand out 2 again.
    EXPECT_EQ(close(newDocument()).invNo, 3);
    // A second close is accepted, not refused, but reports closed as false and takes no number.
    EXPECT_FALSE(close(quote).closed); // already closed: left as it is
    EXPECT_EQ(counter(), 3);
}

TEST_F(NumberingTest, PurchaseCounterIsSeparate)
{
    newDocument(DocState::PurcC, 15);
    const qlonglong purchase = newDocument(DocState::PurcO);
    // The counter has not seen number 15, so 16 comes from the stored purchase, as with sales.
    EXPECT_EQ(AssignPurchaseNumber(db, purchase), 16);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), 16);
    EXPECT_EQ(counter(), 0);
}

TEST_F(NumberingTest, StockLoweredPerLineLeavingNonStockItemsAlone)
{
    // item 4 came from the stock import without a quantity: it counts from 0
    RunSql(db, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES "
                              "(1, 'Bread', 1, 'False'), (2, 'Service', 5, 'True'), (3, 'Milk', 10, 'False'), (4, 'Imported', NULL, 'False')"));
    const qlonglong doc = newDocument();
    // Item 3 is on two lines, and both must count: 10 - 1 - 0.25 = 8.75. Item 1 goes from 1 to
    // -1.50, so a shortage does not stop the sale. The line without a stock number changes no
    // item.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty) VALUES (?, 1, 2.5), (?, 2, 1), (?, 3, 1), (?, 3, 0.25), "
                              "(?, NULL, 4), (?, 4, 3)"),
           {doc, doc, doc, doc, doc, doc});
    close(doc);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 4")).toString(), QStringLiteral("-3.00"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("-1.50"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 2")).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 3")).toString(), QStringLiteral("8.75"));
}

TEST_F(NumberingTest, DeleteTakesLinesAndPaymentsOfThatDocumentOnly)
{
    const qlonglong doc = newDocument(DocState::LaybO, 5);
    const qlonglong other = newDocument(DocState::LaybO, 6);
    RunSql(db, QStringLiteral("UPDATE invoice_db SET BranchNo = 0"));
    // A line's LinkId holds the header's key Nr, whereas a payment's LinkID below holds the
    // document number, 5 or 6.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Qty) VALUES (?, 1), (?, 1)"), {doc, other});
    // Numbers can repeat between branches, so a payment belongs to a document only if BranchNo
    // matches too; hence both headers were put in branch 0.
    RunSql(db, QStringLiteral("INSERT INTO trans_db (LinkID, Ammount, BranchNo) VALUES (5, 10, 0), (5, 3, 2), (6, 1, 0)"));
    // a lay-buy only with the right to delete a closed document
    EXPECT_EQ(DeleteDocument(db, doc, {}).refusal(), QStringLiteral("This invoice was closed at another workstation; it was read again."));
    // The refused deletion must leave all three payments in place.
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(), 3);
    EXPECT_TRUE(DeleteDocument(db, doc, {.deleteClosed = true}).accepted());
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 1);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")).toInt(), 1);
    // the payment of another branch's document 5 stays
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT GROUP_CONCAT(Ammount ORDER BY Nr) FROM trans_db")).toString(),
              QStringLiteral("3.00,1.00"));
}

TEST_F(NumberingTest, FailedCloseLeavesNeitherNumberNorStock)
{
    RunSql(db, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (1, 'Bread', 5, 'False')"));
    const qlonglong doc = newDocument();
    // lines whose total the column cannot hold: the server refuses the header update
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price, Discount) VALUES (?, 1, 2, 99999999.99, 0)"), {doc});
    EXPECT_THROW(CloseSale(db, doc, {Money(), Money(), PayCode::Cash}), DatabaseError);
    // The close is all or nothing: after the error the counter, the header and the stock must read
    // as before, with 5.00 in stock and not 3.00.
    EXPECT_EQ(counter(), 0);
    EXPECT_EQ(numberOf(doc), 0);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT Qty FROM stock_db")).toString(), QStringLiteral("5.00"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db")).toString(), DocState::Open);
}

} // namespace
