// "Special Purch Fix": the lines of one purchase invoice within a code range
// added to the stock here and in the ledger books, the invoice and the range
// taken from the settings (by default the one shop's invoice 518, MR0083 to
// MR0573).
#include "ledger/PurchaseFixture.h"

#include "core/Database.h"
#include "core/SettingsKeys.h"
#include "ledger/PurchaseStockFix.h"

#include <gtest/gtest.h>

namespace {

class PurchaseStockFixTest : public ::testing::Test, public PurchaseFixture {
protected:
    void line(qlonglong doc, const QString &code, const QString &qty)
    {
        run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Description, Qty) VALUES (?, ?, 'x', ?)"), {doc, code, qty});
    }
    // The quantity here of the head office's item and of this code's branch copies.
    QString local(const QString &code)
    {
        return value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(IFNULL(BranchNo, '-'), ':', Qty) ORDER BY Nr) FROM stock_db WHERE LMStockNo = ?"),
                     {code})
            .toString();
    }
    double ledger(const QString &code)
    {
        const PxTable stock = table("Stock.DB");
        return stock.value(rowsWhere(stock, QStringLiteral("SStockCode"), code).at(0), QStringLiteral("FQtyOnHand")).toDouble();
    }
    PurchaseStockFixResult fix() { return FixPurchaseStock(*lm, db(), s.settings(), s.prompt); }
};

} // namespace

// With the settings of another shop: its invoice and range. Lines out of the
// range and other invoices' lines are left; missing items are told, and the
// run goes on to "finished".
TEST_F(PurchaseStockFixTest, TheInvoicesLinesInTheRangeRaiseStockHereAndInTheBooks)
{
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, BranchNo) VALUES ('Kettle', 'KET200', 40, 3)"));
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty) VALUES ('Lamp', 'LAM300', 1)")); // not in the books
    const qlonglong doc = addPurchase({.invNo = 77, .lines = {{QStringLiteral("ABC100")}}});
    line(doc, QStringLiteral("KET200"), QStringLiteral("3.00"));
    line(doc, QStringLiteral("MIS500"), QStringLiteral("1.00")); // nowhere
    line(doc, QStringLiteral("TOA100"), QStringLiteral("2.50"));
    line(doc, QStringLiteral("LAM300"), QStringLiteral("4.00"));
    line(doc, QStringLiteral("TOA101"), QStringLiteral("9.00")); // past the range
    const qlonglong other = addPurchase({.invNo = 78});
    line(other, QStringLiteral("KET200"), QStringLiteral("50.00"));
    IniFile &ini = s.settings();
    ini.writeInteger(Keys::SpecialPurchDocNr, int(doc));
    ini.writeString(Keys::SpecialPurchFirstCode, QStringLiteral("KET200"));
    ini.writeString(Keys::SpecialPurchLastCode, QStringLiteral("TOA100"));

    const PurchaseStockFixResult r = fix();
    EXPECT_EQ(r.lines, 4);
    EXPECT_EQ(r.localItems, 3);
    EXPECT_EQ(r.ledgerItems, 2);
    EXPECT_EQ(local(QStringLiteral("KET200")), QStringLiteral("-:3.00,3:40.00"));
    EXPECT_EQ(local(QStringLiteral("TOA100")), QStringLiteral("-:2.50"));
    EXPECT_EQ(local(QStringLiteral("LAM300")), QStringLiteral("-:5.00"));
    EXPECT_DOUBLE_EQ(ledger(QStringLiteral("KET200")), 15.0);
    EXPECT_DOUBLE_EQ(ledger(QStringLiteral("TOA100")), 7.5);
    EXPECT_EQ(s.prompt.told, (QStringList{QStringLiteral("POS Stock item not found"), QStringLiteral("Ledmoor Stock item not found"),
                                          QStringLiteral("finished")}));
    expectTablesWhole();
}

// The defaults: only invoice 518, only codes MR0083 to MR0573.
TEST_F(PurchaseStockFixTest, TheDefaultsAreTheOneShopsInvoiceAndRange)
{
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty) VALUES ('Mirror', 'MR0100', 1)"));
    run(QStringLiteral("INSERT INTO invoice_db (Nr, InvNo, InvClose) VALUES (518, 518, 'PurcC')"));
    line(518, QStringLiteral("MR0100"), QStringLiteral("3.00"));
    line(518, QStringLiteral("KET200"), QStringLiteral("5.00"));
    line(518, QStringLiteral("MR0574"), QStringLiteral("1.00"));
    const qlonglong other = addPurchase({.invNo = 519});
    line(other, QStringLiteral("MR0100"), QStringLiteral("7.00"));

    const PurchaseStockFixResult r = fix();
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(local(QStringLiteral("MR0100")), QStringLiteral("-:4.00"));
    EXPECT_EQ(local(QStringLiteral("KET200")), QStringLiteral("-:0.00"));
    EXPECT_DOUBLE_EQ(ledger(QStringLiteral("KET200")), 12.0);
    EXPECT_EQ(s.prompt.told, (QStringList{QStringLiteral("Ledmoor Stock item not found"), QStringLiteral("finished")}));
}
