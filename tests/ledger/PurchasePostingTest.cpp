// Purchases into real books: the document with its lines, new creditors with
// their totals, new ledger stock items and the local prices and texts on the
// ones the ledger has, the skips with their entries and nothing written, a
// purchase refused the second time under either form of its reference, and
// the purchase window's posting with its messages. Everything read back with
// plain pxlib.
#include "ledger/PurchaseFixture.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/SettingsKeys.h"
#include "ledger/LedgerError.h"
#include "ledger/LedgerPurchaseImport.h"
#include "ledger/PostingJournal.h"
#include "ledger/ShiftPosting.h"
#include "ledger/tools/LedgerBooks.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// GoogleTest builds a new object of this class for each test, so both bases are constructed again
// each time. The tests lean on that: they expect exact row counts in DocHead.DB and fixed next
// numbers for accounts and stock items.
class PurchasePostingTest : public ::testing::Test, public PurchaseFixture {
protected:
    // The ledger's stock item of a code (its row in a plain read).
    int stockRow(const PxTable &stock, const QString &code) const
    {
        // A result of -1 covers both no row and several rows with the code, so a duplicated item
        // fails a check for a row of 0 or more just as a missing one does.
        const std::vector<int> rows = rowsWhere(stock, QStringLiteral("SStockCode"), code);
        return rows.size() == 1 ? rows[0] : -1;
    }
    // Compares whole files with copies the caller took before posting, so even a row rewritten
    // with the same values could show up, which a comparison of fields would miss. The copies must
    // be taken after the set-up and before the run.
    void expectNothingWritten(const QByteArray &head, const QByteArray &lines, const QByteArray &stock)
    {
        EXPECT_EQ(FileBytes(books.file(QStringLiteral("DocHead.DB"))), head);
        EXPECT_EQ(FileBytes(books.file(QStringLiteral("DocLine.DB"))), lines);
        EXPECT_EQ(FileBytes(books.file(QStringLiteral("Stock.DB"))), stock);
    }
};

// Amounts are stored as doubles and a value such as 34.20 has no exact binary form, so they are
// compared within this margin instead of for equality.
constexpr double kEps = 1e-9;

} // namespace

// A supplier without an account: a creditor "C" + "AB" + its number with its
// details and 41 totals, its code in the invoice; then the document on it.
TEST_F(PurchasePostingTest, ASupplierWithoutAnAccountGetsACreditorAndItsDocument)
{
    // With no GLDebNo the posting has to make the creditor first. The invoice number and the next
    // account number are both 17 here but end up in different places: the invoice number in the
    // reference "P17", the account number in the code "CAB17".
    const qlonglong nr = addPurchase({.invNo = 17, .glDebNo = QString(), .supplier = QStringLiteral("ab Traders"),
                                      .lines = {{QStringLiteral("KET200"), QStringLiteral("3"), QStringLiteral("10.00"),
                                                 QStringLiteral("114.00"), QStringLiteral("108.30"), QStringLiteral("Kettle")}}});
    postAll();
    // The list carries its heading line even when nothing went wrong, so a single line means a run
    // without entries.
    EXPECT_EQ(errorList(), QStringList{QStringLiteral("\"Inv No\",\"Description\"")});

    const PxTable accounts = table("Account.DB");
    // The new account takes the ledger's next free number, so it is looked up by that number and
    // not by its code. The size check must come first, because the row index is read from the
    // result.
    const std::vector<int> mine = rowsWhere(accounts, QStringLiteral("WAccountID"), qlonglong(LedgerBooks::NextAccountId));
    ASSERT_EQ(mine.size(), 1u);
    const int a = mine[0];
    EXPECT_EQ(accounts.value(a, QStringLiteral("SAccountCode")).toString(), QStringLiteral("CAB17"));
    // The code is stored three ways: whole, as its letters "CAB" and as its number "17". The two
    // parts put together must give the whole.
    EXPECT_EQ(accounts.value(a, QStringLiteral("SMainAccountCode")).toString(), QStringLiteral("CAB"));
    EXPECT_EQ(accounts.value(a, QStringLiteral("SSubAccountCode")).toString(), QStringLiteral("17"));
    EXPECT_EQ(accounts.value(a, QStringLiteral("SDescription")).toString(), QStringLiteral("ab Traders"));
    EXPECT_EQ(accounts.value(a, QStringLiteral("WAccountTypeID")).toInt(), 2);
    // The new code is written back to the purchase, which had none, so the invoice and the ledger
    // name the same account.
    EXPECT_EQ(purchaseField(nr, QStringLiteral("GLDebNo")), QStringLiteral("CAB17"));

    const PxTable creditors = table("creditor.DB");
    const std::vector<int> details = rowsWhere(creditors, QStringLiteral("WAccountID"), qlonglong(17));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("SPostal1")).toString(), QStringLiteral("7 Mill Street"));
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("SPostalCode")).toString(), QStringLiteral("2093"));
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("STelephone1")).toString(), QStringLiteral("011 555 0200"));
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("STelephone2")).toString(), QStringLiteral("083 555 0201"));
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("SEmail")).toString(), QStringLiteral("sales@supplier.example"));
    EXPECT_EQ(creditors.value(details[0], QStringLiteral("SReference")).toString(), QStringLiteral("4330111222"));

    const PxTable totals = table("Totals.DB");
    // The pairs are gathered in the order of the rows and compared as a whole list, so a missing,
    // extra or misplaced total fails as surely as a wrong one.
    std::vector<std::pair<int, bool>> periods;
    for (const int r : rowsWhere(totals, QStringLiteral("WAccountID"), qlonglong(17))) {
        periods.emplace_back(totals.value(r, QStringLiteral("WPeriodID")).toInt(), totals.value(r, QStringLiteral("BActual")).toBool());
        EXPECT_EQ(totals.value(r, QStringLiteral("FAmount")).toDouble(), 0.0);
    }
    std::vector<std::pair<int, bool>> expected;
    // The 41 totals are 27 actual ones for periods 0 to 26, then 14 that are not actual: period 0
    // and periods 14 to 26. Periods 1 to 13 have no second row.
    for (int p = 0; p <= 26; ++p)
        expected.emplace_back(p, true);
    expected.emplace_back(0, false);
    for (int p = 14; p <= 26; ++p)
        expected.emplace_back(p, false);
    EXPECT_EQ(periods, expected);

    // The document: 3 at 10.00 is 34.20 with 4.20 tax.
    const PxTable head = table("DocHead.DB");
    // The cost on the line is without tax: 3 x 10.00 = 30.00, and 14 % of that is 4.20, which
    // makes 34.20. The count is asserted first because row 0 is read next.
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("SDocNo")).toString(), QStringLiteral("P17"));
    EXPECT_EQ(head.value(0, QStringLiteral("WTypeID")).toInt(), 12);
    EXPECT_EQ(head.value(0, QStringLiteral("WAccountID")).toInt(), 17);
    EXPECT_EQ(head.value(0, QStringLiteral("WUserID")).toInt(), 2);     // ledger user "mary"
    EXPECT_EQ(head.value(0, QStringLiteral("WSalesmanID")).toInt(), 1); // group "mary"
    EXPECT_EQ(head.value(0, QStringLiteral("DDate")).toDate(), QDate(2024, 1, 15));
    EXPECT_NEAR(head.value(0, QStringLiteral("FDocAmount")).toDouble(), 34.20, kEps);
    EXPECT_NEAR(head.value(0, QStringLiteral("FTaxAmount")).toDouble(), 4.20, kEps);
    // The head keeps only the number of a message, so the supplier's name has to be looked up
    // through it. The line's description below works the same way.
    EXPECT_EQ(message(head.value(0, QStringLiteral("WMessage1ID")).toInt()), QStringLiteral("ab Traders"));
    const PxTable lines = table("DocLine.DB");
    ASSERT_EQ(lines.values.size(), 1u);
    EXPECT_EQ(lines.value(0, QStringLiteral("WLineTypeID")).toInt(), 90);
    EXPECT_EQ(lines.value(0, QStringLiteral("WDocLineID")).toInt(), 1);
    EXPECT_EQ(lines.value(0, QStringLiteral("WStockID")).toInt(), 1); // KET200
    EXPECT_EQ(lines.value(0, QStringLiteral("WTaxID")).toInt(), 8);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FQtyShipped")).toDouble(), 3.0, kEps);
    // In a purchase this field holds the cost of 10.00, not the 114.00 the item sells for.
    EXPECT_NEAR(lines.value(0, QStringLiteral("FSellingPrice")).toDouble(), 10.0, kEps);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FInclusiveAmt")).toDouble(), 34.20, kEps);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FExclusiveAmt")).toDouble(), 30.00, kEps);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FTaxAmount")).toDouble(), 4.20, kEps);
    EXPECT_EQ(message(lines.value(0, QStringLiteral("WDescriptionID")).toInt()), QStringLiteral("Kettle"));
    // The reference written to the books also serves as the purchase's posted mark, so a filled
    // ShiftSet says under which document number to find it.
    EXPECT_EQ(purchaseField(nr, QStringLiteral("ShiftSet")), QStringLiteral("P17"));
    // Purchases write no transactions and move no totals.
    EXPECT_EQ(table("TransAct.DB").values.size(), 0u);
    EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());
}

// Codes of new creditors: one letter or none where the name has fewer, and
// never another account's code when six characters cut the number short.
TEST_F(PurchasePostingTest, NewCreditorCodesAreSixCharactersAndNeverTaken)
{
    // Moves the counter for new accounts to 1000, so that "C", two letters and the number come to
    // seven characters, one more than a code may have. The edit must be posted before the
    // connection is closed, or the new counter would not be in the books for the run.
    lm->OpenLedgerConnection();
    lm->tblGlobal.open();
    lm->tblGlobal.edit();
    lm->tblGlobal.setValue(QStringLiteral("WNewAccountID"), 1000);
    lm->tblGlobal.post();
    lm->CloseLedgerConnection();
    // The three names cover different ways to the letters: leading spaces are passed over and
    // small letters raised, the second name starts with the same two letters as the first, and the
    // third has only one letter to give.
    const qlonglong first = addPurchase({.invNo = 1, .glDebNo = QString(), .supplier = QStringLiteral("  ab Traders")});
    const qlonglong second = addPurchase({.invNo = 2, .glDebNo = QString(), .supplier = QStringLiteral("Abbey Wood")});
    const qlonglong third = addPurchase({.invNo = 3, .glDebNo = QString(), .supplier = QStringLiteral("x")});
    postAll();
    EXPECT_EQ(purchaseField(first, QStringLiteral("GLDebNo")), QStringLiteral("CAB100")); // "CAB1000" cut
    // Account 1001 would be "CAB1001", which cut to six is "CAB100" again, the code account 1000
    // has just taken. Giving up a letter instead of a digit makes "CA1001", which fits whole. The
    // third, "CX1002", is six characters from the start.
    EXPECT_EQ(purchaseField(second, QStringLiteral("GLDebNo")), QStringLiteral("CA1001")); // "CAB100" is taken
    EXPECT_EQ(purchaseField(third, QStringLiteral("GLDebNo")), QStringLiteral("CX1002"));
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 3u);
    // Each creditor uses up one number, in the order of the purchases. The clash of codes for the
    // second one does not cost an extra number.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(head.value(r, QStringLiteral("WAccountID")).toInt(), 1000 + r);
}

// A two-line purchase: each ledger item takes its own local item's texts and
// prices (without VAT); quantities, cost and codes stay the ledger's.
TEST_F(PurchasePostingTest, LedgerItemsTakeTheirOwnLocalTextsAndPrices)
{
    run(QStringLiteral("UPDATE stock_db SET Description = 'Kettle 2L', ExtraDescr = 'steel', SalesPrice = 125.40 WHERE LMStockNo = 'KET200'"));
    // One item changes its first price and the other its second, with different texts, so values
    // swapped between the two items or between the two prices would show. Without VAT the new
    // prices are 125.40 / 1.14 = 110.00 and 250.80 / 1.14 = 220.00.
    run(QStringLiteral("UPDATE stock_db SET Description = 'Toaster 4 slice', SalesPrice2 = 250.80 WHERE LMStockNo = 'TOA100'"));
    const PxTable before = table("Stock.DB");
    addPurchase({.lines = {{QStringLiteral("KET200")}, {QStringLiteral("TOA100")}}});
    postAll();
    const PxTable stock = table("Stock.DB");
    // The same number of rows as before means the items were changed in place and none was added
    // beside them.
    ASSERT_EQ(stock.values.size(), before.values.size());
    const int a = stockRow(stock, QStringLiteral("KET200")), b = stockRow(stock, QStringLiteral("TOA100"));
    EXPECT_EQ(stock.value(a, QStringLiteral("SDescription")).toString(), QStringLiteral("Kettle 2L"));
    EXPECT_EQ(stock.value(a, QStringLiteral("SExtraDesc")).toString(), QStringLiteral("steel"));
    EXPECT_NEAR(stock.value(a, QStringLiteral("FSellingPrice1")).toDouble(), 110.0, 1e-9);
    EXPECT_NEAR(stock.value(a, QStringLiteral("FSellingPrice2")).toDouble(), 95.0, 1e-9); // 108.30 / 1.14
    EXPECT_EQ(stock.value(b, QStringLiteral("SDescription")).toString(), QStringLiteral("Toaster 4 slice"));
    EXPECT_NEAR(stock.value(b, QStringLiteral("FSellingPrice1")).toDouble(), 250.0, 1e-9);
    EXPECT_NEAR(stock.value(b, QStringLiteral("FSellingPrice2")).toDouble(), 220.0, 1e-9);
    // The same row index is used in both reads, which holds only while the update leaves the rows
    // in their order. The code and the stock number are among the compared fields, so a shifted
    // row would be noticed.
    for (const int r : {a, b})
        for (const char *kept : {"FQtyOnHand", "FUnitCost", "SStockCode", "SBarCodeNumber", "WStockID"})
            EXPECT_EQ(stock.value(r, QLatin1String(kept)), before.value(r, QLatin1String(kept))) << kept;
    // Items that already match are not written at all.
    const QByteArray file = FileBytes(books.file(QStringLiteral("Stock.DB")));
    // A number of its own gives this purchase a new reference, so it is not turned away as already
    // posted and really reaches the check of the items.
    addPurchase({.invNo = 2, .lines = {{QStringLiteral("KET200")}, {QStringLiteral("TOA100")}}});
    postAll();
    EXPECT_EQ(FileBytes(books.file(QStringLiteral("Stock.DB"))), file);
    // The second document did go in, so the unchanged stock file is not merely the result of a
    // skipped purchase.
    EXPECT_EQ(table("DocHead.DB").values.size(), 2u);
}

// A purchased item the ledger does not know becomes a ledger item made from the
// line; a line without a code takes the new item's, its stock number.
TEST_F(PurchasePostingTest, AnItemTheLedgerLacksIsMadeFromTheLine)
{
    // The prices include VAT, while the ledger's do not: 5.70 / 1.14 = 5.00 and 5.13 / 1.14 = 4.50
    // are what the new ledger item must show.
    addStock(QStringLiteral("KEY001"), QStringLiteral("Key blank"), QStringLiteral("5.70"), QStringLiteral("5.13"));
    addStock(QStringLiteral(""), QStringLiteral("Loose nails"), QStringLiteral("1.14"), QStringLiteral("1.14"));
    // The values of a line are, in order, code, quantity, cost, the two selling prices,
    // description, the text that goes into brackets, extra description, bar code and local stock
    // number. The second line has no code but carries stock number 77.
    const qlonglong nr = addPurchase({.lines = {{QStringLiteral("KEY001"), QStringLiteral("2"), QStringLiteral("3.00"), QStringLiteral("5.70"),
                                                 QStringLiteral("5.13"), QStringLiteral("Key blank"), QStringLiteral("KB-1"),
                                                 QStringLiteral("brass"), QStringLiteral("6009999000011")},
                                                {QString(), QStringLiteral("1"), QStringLiteral("0.50"), QStringLiteral("1.14"),
                                                 QStringLiteral("1.14"), QStringLiteral("Loose nails"), QString(), QString(), QString(), 77}}});
    postAll();
    EXPECT_EQ(errorList().size(), 1) << errorList().join(QLatin1Char('\n')).toStdString();
    const PxTable stock = table("Stock.DB");
    const int key = stockRow(stock, QStringLiteral("KEY001"));
    ASSERT_GE(key, 0);
    // The new item takes the ledger's next free stock number, as a new creditor takes the next
    // account number.
    EXPECT_EQ(stock.value(key, QStringLiteral("WStockID")).toInt(), LedgerBooks::NextStockId);
    // The description is joined from two values of the line, the second in brackets. The brackets
    // stay when that value is missing, as "Loose nails ()" below shows.
    EXPECT_EQ(stock.value(key, QStringLiteral("SDescription")).toString(), QStringLiteral("Key blank (KB-1)"));
    EXPECT_EQ(stock.value(key, QStringLiteral("SExtraDesc")).toString(), QStringLiteral("brass"));
    EXPECT_EQ(stock.value(key, QStringLiteral("SBarCodeNumber")).toString(), QStringLiteral("6009999000011"));
    EXPECT_NEAR(stock.value(key, QStringLiteral("FSellingPrice1")).toDouble(), 5.0, 1e-9);
    EXPECT_NEAR(stock.value(key, QStringLiteral("FSellingPrice2")).toDouble(), 4.5, 1e-9);
    EXPECT_EQ(stock.value(key, QStringLiteral("WCostAccountID")).toInt(), 2);
    // Input tax 8 is the same number the document lines carry in WTaxID. Output tax has a number
    // of its own, so the two must not be mixed up.
    EXPECT_EQ(stock.value(key, QStringLiteral("WInputTaxID")).toInt(), 8);
    EXPECT_EQ(stock.value(key, QStringLiteral("WOutputTaxID")).toInt(), 7);
    EXPECT_EQ(stock.value(key, QStringLiteral("WSalesAccountID")).toInt(), 1);
    EXPECT_EQ(stock.value(key, QStringLiteral("WStockAccountID")).toInt(), 3);
    // The line buys 2, yet the new item starts at zero: posting the purchase document does not
    // itself raise the quantity on hand.
    EXPECT_EQ(stock.value(key, QStringLiteral("FQtyOnHand")).toDouble(), 0.0);
    const int nails = stockRow(stock, QStringLiteral("77"));
    ASSERT_GE(nails, 0);
    EXPECT_EQ(stock.value(nails, QStringLiteral("SDescription")).toString(), QStringLiteral("Loose nails ()"));
    // The code that was made up for the ledger is also stored on the invoice line, so the line and
    // the ledger item can be matched afterwards.
    EXPECT_EQ(value(QStringLiteral("SELECT LMStockNo FROM invoiceitem_db WHERE LinkId = ? AND StockNo = 77"), {nr}).toString(),
              QStringLiteral("77"));
    const PxTable lines = table("DocLine.DB");
    ASSERT_EQ(lines.values.size(), 2u);
    // The document lines must point at the items made in the same run, so the items have to exist
    // before the lines are written. Comparing row by row also checks that the lines keep the order
    // of the purchase.
    EXPECT_EQ(lines.value(0, QStringLiteral("WStockID")), stock.value(key, QStringLiteral("WStockID")));
    EXPECT_EQ(lines.value(1, QStringLiteral("WStockID")), stock.value(nails, QStringLiteral("WStockID")));
}

// Skipped documents: listed with the run's own entry, and nothing of them in
// the books, not even a stock item.
TEST_F(PurchasePostingTest, SkippedPurchasesAreListedAndWriteNothing)
{
    addStock(QStringLiteral("ABCDEFGHIJKLMNOP"), QStringLiteral("Long code"), QStringLiteral("11.40"), QStringLiteral("11.40"));
    // Taken after the local set-up and before the run, so any difference later can come only from
    // the posting.
    const QByteArray head = FileBytes(books.file(QStringLiteral("DocHead.DB")));
    const QByteArray lines = FileBytes(books.file(QStringLiteral("DocLine.DB")));
    const QByteArray stock = FileBytes(books.file(QStringLiteral("Stock.DB")));
    // The first line is a good one and only the second fails. This shows that a purchase is left
    // out whole: the good line must not reach the books before the bad one is found.
    const qlonglong longCode = addPurchase({.invNo = 1, .lines = {{QStringLiteral("KET200")}, {QStringLiteral("ABCDEFGHIJKLMNOP"),
                                                                  QStringLiteral("1"), QStringLiteral("1.00"), QStringLiteral("1.14"),
                                                                  QStringLiteral("1.14"), QStringLiteral("Long code")}}});
    // This code is in neither stock, whereas the long one above exists here and only the ledger
    // lacks it. The two cases give different entries, "Can't find stock item!" and "Can't find LM
    // stock item!".
    addPurchase({.invNo = 2, .lines = {{QStringLiteral("NOSUCH"), QStringLiteral("1"), QStringLiteral("1.00"), QStringLiteral("1.14"),
                                        QStringLiteral("1.14"), QStringLiteral("Ghost")}}});
    addPurchase({.invNo = 3, .by = QStringLiteral("nobody")});
    // A code is given, so no creditor is made for it. An account that is named but not found skips
    // the purchase.
    addPurchase({.invNo = 5, .glDebNo = QStringLiteral("TOOLONG1")});
    postAll();
    // Each skip leaves two entries, first the reason and then the closing "Something went wrong"
    // line. All four purchases are listed, so one skip does not end the run.
    EXPECT_EQ(errorList(), (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                                        QStringLiteral("\"0/1\",\"Can't find LM stock item!, Invoice skipped: Stock Descr Long code\",\"mary\""),
                                        QStringLiteral("\"0/1\",\"Something went wrong Purchase inv skipped\",\"mary\""),
                                        QStringLiteral("\"0/2\",\"Can't find stock item!, Invoice skipped: Stock Descr Ghost\",\"mary\""),
                                        QStringLiteral("\"0/2\",\"Something went wrong Purchase inv skipped\",\"mary\""),
                                        QStringLiteral("\"0/3\",\"LM User Not Found, Invoice skipped\",\"nobody\""),
                                        QStringLiteral("\"0/3\",\"Something went wrong Purchase inv skipped\",\"nobody\""),
                                        QStringLiteral("\"0/5\",\"LM Account Not Found!, Invoice skipped\",\"mary\""),
                                        QStringLiteral("\"0/5\",\"Something went wrong Purchase inv skipped\",\"mary\"")}));
    expectNothingWritten(head, lines, stock);
    // A skipped purchase keeps an empty mark, so a later run can take it up again once its cause
    // is put right.
    EXPECT_EQ(purchaseField(longCode, QStringLiteral("ShiftSet")), QString());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet <> ''")).toInt(), 0);
}

// A purchase posted once is refused the second time, whichever reference form
// either run wrote, and its mark is set so that it is not offered again.
TEST_F(PurchasePostingTest, APostedPurchaseIsRefusedTheSecondTimeInEitherReferenceForm)
{
    const qlonglong a = addPurchase({.invNo = 17});
    const qlonglong b = addPurchase({.invNo = 18});
    // The two ways of posting write different references: the window puts a zero before the number
    // ("P017"), the bulk run does not ("P18"). Posting one purchase each way puts both forms into
    // the books.
    EXPECT_TRUE(postFromWindow(a));
    EXPECT_EQ(purchaseField(a, QStringLiteral("ShiftSet")), QStringLiteral("P017"));
    postAll(); // b as "P18"
    EXPECT_EQ(purchaseField(b, QStringLiteral("ShiftSet")), QStringLiteral("P18"));

    // Both marks lost ("Mark Purchases as not sent", or a crash before the mark).
    run(QStringLiteral("UPDATE invoice_db SET ShiftSet = ''"));
    postAll();
    // A purchase already in the books gets this one entry, without the closing "Something went
    // wrong" line that the other skips have.
    EXPECT_EQ(errorList(), (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                                        QStringLiteral("\"0/17\",\"Inv already exist in Ledmoor, Invoice skipped\",\"mary\""),
                                        QStringLiteral("\"0/18\",\"Inv already exist in Ledmoor, Invoice skipped\",\"mary\"")}));
    // The mark is restored with the reference that stands in the books, not the one this run would
    // have written: the bulk run would form "P17" but finds and keeps "P017".
    EXPECT_EQ(purchaseField(a, QStringLiteral("ShiftSet")), QStringLiteral("P017"));
    EXPECT_EQ(purchaseField(b, QStringLiteral("ShiftSet")), QStringLiteral("P18"));
    run(QStringLiteral("UPDATE invoice_db SET ShiftSet = '' WHERE Nr = ?"), {b});
    // The prompt gathers its messages from call to call, so they are cleared here to compare only
    // those of the next posting.
    s.prompt.told.clear();
    s.prompt.chooseFile(QString());
    EXPECT_FALSE(postFromWindow(b)); // "P018" is not in the books, "P18" is
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Purchase inv sending to LM Failed, save the error log!")});
    // For the window the refusal counts as a failure and brings up the message, yet the mark is
    // still put back, in the form the bulk run wrote.
    EXPECT_EQ(purchaseField(b, QStringLiteral("ShiftSet")), QStringLiteral("P18"));
    // Three refused attempts later, two from the bulk run and one from the window, the books still
    // hold just the two documents.
    EXPECT_EQ(table("DocHead.DB").values.size(), 2u);
}

// The purchase window's posting: the tax account missing or the books held
// elsewhere write nothing; a failure offers the error list; the short date
// format is the program's again afterwards, however it ended.
TEST_F(PurchasePostingTest, ThePurchaseWindowsPostingAndItsMessages)
{
    // This differs from the program's own "yyyy/MM/dd", so a posting that failed to put the format
    // back would be caught by the checks below.
    s.settings().writeString(Keys::LMDateFormat, QStringLiteral("dd/MM/yy"));
    // The supplier has no account, so a run that got past the early checks would have to take a
    // new account number. That makes an unchanged Global.DB a telling sign that it stopped in
    // time.
    const qlonglong nr = addPurchase({.invNo = 5, .glDebNo = QString(), .supplier = QStringLiteral("New Supplier")});
    const QByteArray global = FileBytes(books.file(QStringLiteral("Global.DB")));
    s.settings().writeString(Keys::LMInputTaxId, QStringLiteral("6"));
    EXPECT_FALSE(postFromWindow(nr));
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("LM Tax ID not found run stopped?")});
    s.settings().writeString(Keys::LMInputTaxId, QStringLiteral("8"));
    {
        Helper holder({QStringLiteral("hold-exclusive"), books.path(), QStringLiteral("BatCon.DB")});
        // Waiting for "ready" makes sure the table is held before the posting starts. Without it
        // the posting could get in first and succeed.
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready"));
        s.prompt.told.clear();
        EXPECT_FALSE(postFromWindow(nr));
        EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Table were in use go out of Ledmoor")});
        holder.finish();
    }
    // Checked after both refusals, so neither the wrong tax number nor the held table may have
    // used up an account number.
    EXPECT_EQ(FileBytes(books.file(QStringLiteral("Global.DB"))), global);
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("yyyy/MM/dd"));
    EXPECT_EQ(purchaseField(nr, QStringLiteral("GLDebNo")), QString());

    s.prompt.told.clear();
    EXPECT_TRUE(postFromWindow(nr));
    EXPECT_TRUE(s.prompt.told.isEmpty());
    EXPECT_EQ(purchaseField(nr, QStringLiteral("ShiftSet")), QStringLiteral("P05"));
    // The letters come from "New Supplier", and the number is still 17, the first free one: the
    // two refused attempts took none. That the same purchase now goes through shows they left no
    // mark on it either.
    EXPECT_EQ(purchaseField(nr, QStringLiteral("GLDebNo")), QStringLiteral("CNE17"));
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("yyyy/MM/dd"));

    // A skipped document: the message, the list saved where chosen.
    const qlonglong skipped = addPurchase({.invNo = 6, .by = QStringLiteral("nobody")});
    s.prompt.told.clear();
    // The answer has to be in place before the call, because the question where to save comes up
    // during the posting.
    s.prompt.chooseFile(errorsFile());
    EXPECT_FALSE(postFromWindow(skipped));
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Purchase inv sending to LM Failed, save the error log!")});
    // The window lists only the reason, whereas the bulk run adds its closing line after it.
    EXPECT_EQ(errorList(), (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                                        QStringLiteral("\"0/6\",\"LM User Not Found, Invoice skipped\",\"nobody\"")}));
    // Once saved, the list in memory is empty, so entries of this run do not turn up in the next
    // one.
    EXPECT_TRUE(errors.lines().isEmpty());
    EXPECT_EQ(ShortDateFormat(), QStringLiteral("yyyy/MM/dd"));
}

// The bulk run's refusals, and its range of dates (both days included).
TEST_F(PurchasePostingTest, TheBulkRunsRightsQuestionAndRange)
{
    // The dates sit around the range of 10 to 20 January: two on its very ends, one before it and
    // one a single day after it. The fifth lies inside but is in state "PurcO" and so must be left
    // out for its state alone.
    const qlonglong early = addPurchase({.invNo = 1, .date = 20240105});
    const qlonglong first = addPurchase({.invNo = 2, .date = 20240110});
    const qlonglong last = addPurchase({.invNo = 3, .date = 20240120});
    const qlonglong late = addPurchase({.invNo = 4, .date = 20240121});
    const qlonglong open = addPurchase({.invNo = 5, .date = 20240115, .state = QStringLiteral("PurcO")});
    // Level 4 is turned away before the question is asked, and level 5 below gets as far as the
    // question, so 5 is the lowest level let in.
    PostPurchasesToLedger(sources(), 4, {});
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("You don't have permision to go in here!")});
    s.prompt.answer(false);
    PostPurchasesToLedger(sources(), 5, {});
    EXPECT_EQ(s.prompt.asked, QStringList{QStringLiteral("Are you sure you want to Close all Purchase invoices! (NOT REVERSABLE)")});
    // Covers both calls above: neither the refused user nor the answer "no" may have written a
    // document.
    EXPECT_EQ(table("DocHead.DB").values.size(), 0u);

    // The first value switches the range on; the two dates are its first and last day.
    postAll({true, QDate(2024, 1, 10), QDate(2024, 1, 20)});
    EXPECT_EQ(s.prompt.progressCaptions.last(), QStringLiteral("Closing Purchase orders"));
    EXPECT_EQ(purchaseField(early, QStringLiteral("ShiftSet")), QString());
    EXPECT_EQ(purchaseField(first, QStringLiteral("ShiftSet")), QStringLiteral("P2"));
    EXPECT_EQ(purchaseField(last, QStringLiteral("ShiftSet")), QStringLiteral("P3"));
    EXPECT_EQ(purchaseField(late, QStringLiteral("ShiftSet")), QString());
    EXPECT_EQ(purchaseField(open, QStringLiteral("ShiftSet")), QString());
}

// Texts the books cannot hold: a description longer than 35 characters is cut
// as the ledger keeps it; a supplier's VAT number longer than the creditor's
// reference field refuses the creditor (and so the document) with a clear entry.
TEST_F(PurchasePostingTest, TextsTheBooksCannotHold)
{
    // The text alone is 39 characters, so the bracketed part added to it lies wholly beyond the
    // cut at 35 and none of it is kept.
    const QString longText = QStringLiteral("A very long description of an item sold");
    addStock(QStringLiteral("LNG001"), longText, QStringLiteral("2.28"), QStringLiteral("2.28"));
    addPurchase({.invNo = 1, .lines = {{QStringLiteral("LNG001"), QStringLiteral("1"), QStringLiteral("2.00"), QStringLiteral("2.28"),
                                        QStringLiteral("2.28"), longText, QStringLiteral("M-1")}}});
    const qlonglong vat = addPurchase({.invNo = 2, .glDebNo = QString(), .supplier = QStringLiteral("Vat Heavy")});
    // Twenty digits, twice the length of the number the first test stores in the same creditor
    // field.
    run(QStringLiteral("UPDATE invoice_db SET ClientVatNo = '12345678901234567890' WHERE Nr = ?"), {vat});
    postAll();
    const PxTable stock = table("Stock.DB");
    const int row = stockRow(stock, QStringLiteral("LNG001"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(stock.value(row, QStringLiteral("SDescription")).toString(), (longText + QStringLiteral(" (M-1)")).left(35));
    const QStringList list = errorList();
    // The heading, the reason and the closing line. The item with the cut description adds no
    // entry, so a text cut short is not reported.
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("\"0/2\",\"Ledmoor cannot store this creditor ("))) << list[1].toStdString();
    // No code may be written back for a creditor that was refused, or the purchase would name an
    // account the books do not have.
    EXPECT_EQ(purchaseField(vat, QStringLiteral("GLDebNo")), QString());
    EXPECT_EQ(table("DocHead.DB").values.size(), 1u);
}

namespace {

// A purchase document as Ledmoor writes one, straight into the books.

} // namespace

// The ledger's purchases of one period become closed purchase invoices marked as
// posted; importing the period again adds nothing and says how many it skipped;
// a reference without a number ends the import there, naming it.
TEST_F(PurchasePostingTest, LedgerPurchasesOfAPeriodAreImportedOnce)
{
    // The values are the document's number, its reference, its date and the supplier's account,
    // then for each line the stock number, quantity, cost and discount in per cent. Account 13 is
    // the supplier "CAB001" and 14 is "PAI001".
    WriteLedgerPurchase(*lm, 1, QStringLiteral("PI000042"), QDate(2024, 1, 20), 13, {{1, 2.0, 55.555, 0.0}, {2, 1.0, 150.0, 10.0}});
    // The last day of January still belongs to period 1, and the next document, one day later,
    // does not.
    WriteLedgerPurchase(*lm, 2, QStringLiteral("PI000043"), QDate(2024, 1, 31), 14, {{3, 1.0, 110.0, 0.0}});
    WriteLedgerPurchase(*lm, 3, QStringLiteral("PI000044"), QDate(2024, 2, 1), 13, {{1, 1.0, 60.0, 0.0}}); // February
    LedgerImportResult r = ImportLedgerPurchases(sources(), 1);
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(ImportSummary(r), QStringLiteral("2 purchase invoices imported from Ledmoor."));

    QSqlQuery q = run(QStringLiteral("SELECT Nr, InvNo, InvDate, InvBy, InvClose, GLDebNo, IFNULL(BranchNo, 0), RefNo, ClientName, "
                                     "ClientAdr1, ClientPCode, ClientVatNo, ClientEMail, ShiftSet, InvTotal FROM invoice_db ORDER BY InvNo"));
    ASSERT_TRUE(q.next());
    const qlonglong first = q.value(0).toLongLong();
    // The invoice number is read from characters 3 to 8 of the reference, "000042", and loses its
    // zeros. The whole reference is kept in ShiftSet, which also marks the invoice as posted.
    EXPECT_EQ(q.value(1).toLongLong(), 42);
    EXPECT_EQ(q.value(2).toInt(), 20240120);
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("john"));
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("PurcC"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("CAB001"));
    EXPECT_EQ(q.value(6).toInt(), 0);
    EXPECT_EQ(q.value(7).toString(), QStringLiteral("INV-1"));
    EXPECT_EQ(q.value(8).toString(), QStringLiteral("Cabinet Makers"));
    EXPECT_EQ(q.value(9).toString(), QStringLiteral("4 Timber Lane"));
    EXPECT_EQ(q.value(10).toString(), QStringLiteral("2093"));
    EXPECT_EQ(q.value(11).toString(), QStringLiteral("4220654321"));
    EXPECT_EQ(q.value(12).toString(), QStringLiteral("orders@cabinet.example"));
    EXPECT_EQ(q.value(13).toString(), QStringLiteral("PI000042"));
    // The cost of 55.555 is rounded to 55.56 before it is multiplied: 2 x 55.56 = 111.12, plus
    // 150.00 less 10 % = 135.00, gives 246.12. Rounding only at the end would give 246.11.
    EXPECT_EQ(q.value(14).toString(), QStringLiteral("246.12")); // 2 x 55.56 + 150.00 less 10 %
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toLongLong(), 43);
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("PAI001"));
    EXPECT_EQ(q.value(9).toString(), QString()); // no creditor details in the books
    EXPECT_FALSE(q.next());
    QSqlQuery l = run(QStringLiteral("SELECT Description, Price, Price2, Barcode, LMStockNo, Qty, CostPrice, Discount FROM invoiceitem_db "
                                     "WHERE LinkId = ? ORDER BY Nr"),
                      {first});
    ASSERT_TRUE(l.next());
    EXPECT_EQ(l.value(0).toString(), QStringLiteral("Bought 1.1"));
    EXPECT_EQ(l.value(1).toString(), QStringLiteral("114.00")); // 100 x 1.14
    // The reverse of posting: the ledger's prices are without VAT and the invoice's include it, so
    // 95.00 x 1.14 = 108.30. The cost stays without VAT.
    EXPECT_EQ(l.value(2).toString(), QStringLiteral("108.30"));
    EXPECT_EQ(l.value(3).toString(), QStringLiteral("6001234500017"));
    EXPECT_EQ(l.value(4).toString(), QStringLiteral("KET200"));
    EXPECT_EQ(l.value(5).toString(), QStringLiteral("2.00"));
    EXPECT_EQ(l.value(6).toString(), QStringLiteral("55.56"));
    ASSERT_TRUE(l.next());
    EXPECT_EQ(l.value(4).toString(), QStringLiteral("TOA100"));
    EXPECT_EQ(l.value(7).toString(), QStringLiteral("10.00"));

    // Again: nothing twice; then a reference without a number stops the import.
    WriteLedgerPurchase(*lm, 4, QStringLiteral("PIABC"), QDate(2024, 1, 25), 13, {});
    WriteLedgerPurchase(*lm, 5, QStringLiteral("PI000045"), QDate(2024, 1, 26), 13, {});
    r = ImportLedgerPurchases(sources(), 1);
    EXPECT_EQ(r.imported, 0);
    // "PI000043" of 31 January is counted although "PIABC", where the import stops, is dated the
    // 25th. The documents are therefore not taken in order of date.
    EXPECT_EQ(r.alreadyImported, 2);
    EXPECT_EQ(ImportSummary(r), QStringLiteral("0 purchase invoices imported from Ledmoor. 2 imported before were skipped. The import stopped at the "
                                               "ledger's document \"PIABC\": its characters 3 to 8 are not a number."));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 2);
    // Imported invoices are never posted back.
    postAll();
    // The five are the documents this test wrote into the books itself. A sixth would mean an
    // imported purchase had been posted back.
    EXPECT_EQ(table("DocHead.DB").values.size(), 5u);
}

// A supplier's details longer than the invoice's fields: the document is listed
// and left, the others go in.
TEST_F(PurchasePostingTest, ALedgerPurchaseWhoseSupplierDoesNotFitIsListedAndLeft)
{
    lm->OpenLedgerConnection();
    ParadoxTable &c = lm->creditordetail;
    lm->tblAccount.open();
    c.open();
    // The details are edited without a search of their own, so the account must be located first
    // to bring up the right creditor.
    ASSERT_TRUE(lm->tblAccount.locate(QStringLiteral("WAccountID"), 13));
    c.edit();
    c.setValue(QStringLiteral("SPostalCode"), QStringLiteral("NW1 2AB"));
    c.post();
    lm->CloseLedgerConnection();
    WriteLedgerPurchase(*lm, 1, QStringLiteral("PI000050"), QDate(2024, 1, 5), 13, {{1, 1.0, 10.0, 0.0}});
    WriteLedgerPurchase(*lm, 2, QStringLiteral("PI000051"), QDate(2024, 1, 6), 14, {{1, 1.0, 10.0, 0.0}});
    errors.clear();
    const LedgerImportResult r = ImportLedgerPurchases(sources(), 1);
    // A supplier that does not fit costs only its own document, unlike a reference without a
    // number, which ends the whole import.
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.refused, 1);
    // No invoice exists for this document, so the entry names it by its ledger reference. Quotes
    // inside a text are doubled, as usual in comma-separated files, so the value still reads as
    // one field.
    EXPECT_EQ(errors.lines(), QStringList{QStringLiteral("\"PI000050\",\"Not imported: the supplier's ClientPCode \"\"NW1 2AB\"\" is longer than 4 "
                                                         "characters\",\"john\"")});
    EXPECT_EQ(value(QStringLiteral("SELECT InvNo FROM invoice_db")).toLongLong(), 51);
}
