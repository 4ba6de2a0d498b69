/*
 * Covers the calculated fields, defaults and queries of the data module on a live session, and
 * apart from that the table of rights. The data module tests insert rows with plain SQL, open the
 * tables and compare field values, so the expected figures follow from the inserted numbers.
 * Document tables are opened before their line tables, and the lines shown depend on the current
 * document. The rights test needs no database: it calls Admit with a scripted prompt that records
 * what the user is told.
 */
#include "core/Errors.h"
#include "core/Database.h"
#include "core/Rights.h"
#include "support/PosSession.h"

#include <gtest/gtest.h>

namespace {

class DataForm2Test : public ::testing::Test {
protected:
    PosSession s;
    // Bound to the data module that the session owns, so s has to be declared first: members are
    // initialised in order of declaration.
    TDataForm2 &dm = *s.dm;
    void SetUp() override { s.connect(); }
};

TEST_F(DataForm2Test, LineAmountAndLineNumbersFollowTheDocument)
{
    dm.execSql(QStringLiteral("INSERT INTO invoice_db (Nr, ClientName) VALUES (1, 'Cash'), (2, 'Other')"));
    // Document 1 gets two lines and document 2 gets one, so a wrong link shows up in the record
    // counts below.
    dm.execSql(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price) VALUES "
                              "(1, 'Bread', 0.50, 2.01), (1, 'Milk', 3, 1.10), (2, 'Tea', 1, 5)"));
    dm.InvoiceTable.open();
    dm.InvoiceItemTable.open();
    ASSERT_EQ(dm.InvoiceItemTable.recordCount(), 2);
    // 0.50 x 2.01 = 1.005, which is rounded half up to 1.01. Cutting it off would give 1.00.
    EXPECT_EQ(dm.InvoiceItemTable.text(QStringLiteral("SellingPrice")), QStringLiteral("1.01"));
    EXPECT_EQ(dm.InvoiceItemTable.integer(QStringLiteral("DBGLineNo")), 1);
    dm.InvoiceItemTable.next();
    EXPECT_EQ(dm.InvoiceItemTable.text(QStringLiteral("SellingPrice")), QStringLiteral("3.30"));
    EXPECT_EQ(dm.InvoiceItemTable.integer(QStringLiteral("DBGLineNo")), 2);
    // Moving to document 2 is enough to change the lines; the item table is not opened again.
    dm.InvoiceTable.next();
    EXPECT_EQ(dm.InvoiceItemTable.recordCount(), 1);
    dm.InvoiceItemTable.append();
    // The document already has one line, but a line still being inserted is expected to show 1,
    // not 2.
    EXPECT_EQ(dm.InvoiceItemTable.integer(QStringLiteral("DBGLineNo")), 1);
    EXPECT_EQ(dm.InvoiceItemState(), QStringLiteral("Insert"));
    dm.InvoiceItemTable.cancel();
    EXPECT_EQ(dm.InvoiceItemState(), QStringLiteral("Browse"));
}

TEST_F(DataForm2Test, PurchaseLineDefaultsAndCostsAtTheFixedFourteenPercent)
{
    // Set to a rate other than 14 on purpose: a cost of 10.00 would become 11.50 at this setting,
    // while 11.40 is expected below.
    s.settings().writeFloat(Keys::Vat, 15);
    dm.execSql(QStringLiteral("INSERT INTO invoice_db (Nr, InvClose, ClientName) VALUES (1, 'PurcO', 'Supplier')"));
    dm.InvoiceTable.open();
    dm.PurchaseItemTable.open();
    // The values checked next are there straight after append, before anything is typed or posted.
    dm.PurchaseItemTable.append();
    EXPECT_EQ(dm.PurchaseItemTable.money(QStringLiteral("Qty")), Money::units(1));
    for (const char *f : {"Price", "Price2", "CostPrice", "Discount"})
        EXPECT_EQ(dm.PurchaseItemTable.money(QString::fromLatin1(f)), Money()) << f;
    EXPECT_EQ(dm.PurchaseItemTable.integer(QStringLiteral("StockNo")), 0);
    // Taken from the current invoice, whose key is 1 because it is the first row of the table.
    EXPECT_EQ(dm.PurchaseItemTable.integer(QStringLiteral("LinkId")), 1);
    dm.PurchaseItemTable.setValue(QStringLiteral("CostPrice"), QStringLiteral("10.00"));
    dm.PurchaseItemTable.setValue(QStringLiteral("Qty"), 2);
    // 10.00 x 1.14 = 11.40, and twice that is 22.80. Both follow the new values at once, while the
    // line is still being inserted.
    EXPECT_EQ(dm.PurchaseItemTable.money(QStringLiteral("CostIncl")), Money::fromCents(1140));
    EXPECT_EQ(dm.PurchaseItemTable.money(QStringLiteral("TotalCost")), Money::fromCents(2280));
    dm.PurchaseItemTable.setValue(QStringLiteral("CostPrice"), QStringLiteral("10.01"));
    dm.PurchaseItemTable.setValue(QStringLiteral("Qty"), 3);
    // These costs keep four decimals: 10.01 x 1.14 = 11.4114, and 3 x 11.4114 = 34.2342. Rounding
    // to cents first would give 34.23.
    EXPECT_EQ(dm.PurchaseItemTable.text(QStringLiteral("CostIncl")), QStringLiteral("11.4114"));
    EXPECT_EQ(dm.PurchaseItemTable.text(QStringLiteral("TotalCost")), QStringLiteral("34.2342"));
    dm.PurchaseItemTable.post();
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("3.00"));
}

TEST_F(DataForm2Test, CashUpDifferencesAndTransferDefault)
{
    dm.execSql(QStringLiteral("INSERT INTO cashup_db (RealCashTotal, CountCashTotal, RealChequesTotal, CountChequesTotal, "
                              "RealCreditCardTotal, CountCreditCardTotal, RealOtherTotal, CountOtherTotal) "
                              "VALUES (100, 90, 5, 7.5, 0, 0, 1.01, 1)"));
    dm.CashUpTable.open();
    // Each difference is the real total minus the counted one: 100 - 90 = 10.00. It goes negative
    // when more was counted, as with the cheques: 5 - 7.5 = -2.50.
    EXPECT_EQ(dm.CashUpTable.text(QStringLiteral("CashDiff")), QStringLiteral("10.00"));
    EXPECT_EQ(dm.CashUpTable.text(QStringLiteral("ChequesDiff")), QStringLiteral("-2.50"));
    EXPECT_EQ(dm.CashUpTable.text(QStringLiteral("CreditCardDiff")), QStringLiteral("0.00"));
    EXPECT_EQ(dm.CashUpTable.text(QStringLiteral("OtherDiff")), QStringLiteral("0.01"));
    dm.StockTrnsferTable.open();
    dm.StockTrnsferTable.append();
    // The default is the word False as text, present before the post and stored with the row
    // afterwards.
    EXPECT_EQ(dm.StockTrnsferTable.text(QStringLiteral("Closed")), QStringLiteral("False"));
    dm.StockTrnsferTable.setValue(QStringLiteral("Branch_no"), 2);
    dm.StockTrnsferTable.post();
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT Closed FROM stocktrnsfer_db")).toString(), QStringLiteral("False"));
}

TEST_F(DataForm2Test, InvoiceExportOrdersOnlyByItsColumns)
{
    // Invoice 2 drops out because it is open and invoice 4 because it is dated after the range.
    // Invoice 3 lies exactly on the first day, so the lower bound is inclusive.
    dm.execSql(QStringLiteral("INSERT INTO invoice_db (InvNo, InvDate, InvClose, CUSet, InvoiceType) VALUES "
                              "(3, 20260101, 'Close', 2, 'Cash'), (1, 20260102, 'Close', 1, 'Cheques'), "
                              "(2, 20260103, 'Open', 1, 'Cash'), (4, 20260201, 'Close', 1, 'Cash')"));
    dm.openInvoiceExport(20260101, 20260131, QStringLiteral("Close"), {QStringLiteral("CUSet"), QStringLiteral("InvoiceType")});
    QList<qlonglong> numbers;
    for (dm.InvoiceExportQuery.first(); !dm.InvoiceExportQuery.eof(); dm.InvoiceExportQuery.next())
        numbers << dm.InvoiceExportQuery.integer(QStringLiteral("InvNo"));
    // CUSet decides first: invoice 1 has 1 and invoice 3 has 2. Sorting by InvoiceType first would
    // turn them round, since Cash comes before Cheques.
    EXPECT_EQ(numbers, (QList<qlonglong>{1, 3}));
    // A column name in ORDER BY cannot be bound like a value, so a name that is not one of the
    // columns has to be refused.
    EXPECT_THROW(dm.openInvoiceExport(0, 1, QStringLiteral("Close"), {QStringLiteral("InvNo; DROP TABLE x")}), MostrelError);
}

// The rights table: which levels each guarded action admits, and its message.
TEST(RightsTable, LevelsAndMessages)
{
    // The message is given per row because it does not follow from the level: Stock Admin and
    // Purchase Invoices both need 4 but refuse with different texts.
    struct Case {
        const char *screen;
        const char *action;
        int minimum;
        const QString &message;
    } cases[] = {
        {"Main", "Point of Sale", 3, kNoPermisionA},        {"Main", "Lay Buy", 3, kNoPermisionA},
        {"Main", "Various Lists or Runs", 3, kNoPermisionA}, {"Main", "Purchase Invoices", 4, kNoPermissionB},
        {"Main", "Stock Admin", 4, kNoPermisionA},          {"Main", "Branch Admin", 4, kNoPermisionA},
        {"Main", "Raridad Plugin", 4, kNoPermisionA},       {"Main", "Orders", 4, kNoPermisionA},
        {"Main", "Setup", 5, kNoPermissionB},               {"Main", "Backup", 3, kNoPermisionA},
        {"Main", "Restore", 5, kNoPermisionA},              {"Main", "Clear Program", 5, kNoPermisionA},
        {"Lists", "Send Transactions to HQ", 3, kNoPermisionA}, {"Lists", "Stock from Ledmoor", 4, kNoPermisionA},
        {"Lists", "Mark Purchases  as not sent to Ledmoor", 5, kNoPermisionA},
        {"Stock", "Full Barcode List", 3, kNoPermissionB},  {"Stock", "Update to LM", 4, kNoPermissionB},
        {"Stock", "Clear all HQ Stock", 5, kNoPermissionB}, {"Purchase", "Delete selected Purchase Inv", 5, kNoPermissionB},
        {"Sale", "Clear all invoices", 5, kNoPermissionB},  {"Sale", "Debtor Account", 3, kNoPermisionA},
    };
    for (const Case &c : cases) {
        for (int level = 1; level <= 5; ++level) {
            // A new prompt for each level, so that told holds the messages of this one call.
            ScriptedPrompt prompt;
            const bool admitted = Admit(true, level, QString::fromLatin1(c.screen), QString::fromLatin1(c.action), prompt);
            EXPECT_EQ(admitted, level >= c.minimum) << c.action << " at " << level;
            // A refusal tells the user exactly one message and an admission tells nothing. With a
            // minimum of 4, levels 1 to 3 are told and 4 and 5 are not.
            EXPECT_EQ(prompt.told, admitted ? QStringList() : QStringList{c.message}) << c.action;
        }
        ScriptedPrompt prompt; // nobody logged in: refused whatever the row says
        EXPECT_FALSE(Admit(false, 5, QString::fromLatin1(c.screen), QString::fromLatin1(c.action), prompt));
    }
}

} // namespace
