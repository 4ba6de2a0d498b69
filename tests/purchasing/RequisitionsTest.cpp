// Requisitions, orders and goods received notices against a fresh schema:
// processing a branch's requisition, converting one at the head office into a
// purchase invoice or an order (markers, twice, refused, failing half-way),
// closing orders, and closing goods received notices (received quantities,
// closed twice, failing half-way).
#include "PurchaseData.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "purchasing/GoodsReceived.h"
#include "purchasing/Requisitions.h"
#include "support/TestSchema.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Fixed clock handed to each conversion. A document's marker is this time written as "2025/06/10
// 14:33:05", so the tests can spell out the marker they expect, and a marker moved on by a second
// shows as :06 or :07.
const QDateTime kNow(QDate(2025, 6, 10), QTime(14, 33, 5));

class RequisitionsTest : public ::testing::Test {
protected:
    // These three members depend on their order: db is opened from schema, and data is built on
    // db. GoogleTest constructs a new fixture for each test, so no rows or triggers carry over
    // from one test to the next.
    TestSchema schema;
    QSqlDatabase db = schema.open();
    PurchaseData data{db};

    // A requisition of branch 3 received at the head office, with two lines.
    qlonglong requisition(const QString &state = QStringLiteral("RecqC"), qlonglong invNo = 7)
    {
        const qlonglong r = data.document(state, invNo, 3, QStringLiteral("Branch Three"));
        // The date is set apart from the day in kNow (1 June against 10 June), so a conversion
        // that stamped the current day instead of copying InvDate would be noticed.
        RunSql(db, QStringLiteral("UPDATE invoice_db SET InvDate = 20250601, GLDebNo = 'CR01' WHERE Nr = ?"), {r});
        // The two lines fill different columns: this one has a price and a stock number, the next
        // a discount. Between them a column dropped while copying shows up in lines().
        data.line(r, {.description = QStringLiteral("Widget"), .lmStockNo = QStringLiteral("W1"), .qty = QStringLiteral("10"),
                      .cost = QStringLiteral("5.00"), .price = QStringLiteral("9.99"), .stockNo = 44});
        data.line(r, {.description = QStringLiteral("Gadget"), .lmStockNo = QStringLiteral("G1"), .qty = QStringLiteral("2"),
                      .cost = QStringLiteral("1.25"), .discount = QStringLiteral("10")});
        return r;
    }

    // Makes the database itself reject a chosen write, which forces a failure in the middle of an
    // operation. The condition is raw SQL over the NEW row. The trigger is named after the table,
    // so a test can install only one per table. The ASSERT inside returns from this helper only,
    // not from the calling test.
    void refuse(const QString &table, const QString &event, const QString &condition)
    {
        QSqlQuery trigger(db);
        ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %2 ON %1 FOR EACH ROW IF %3 THEN "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF")
                                     .arg(table, event, condition)))
            << trigger.lastError().text().toStdString();
    }

    // Every row of the documents, lines and stock.
    QStringList everything() const
    {
        // Two equal snapshots mean that nothing in these four tables changed. global_db is
        // included because it holds the purchase number counter, so a number used up by a failed
        // or refused call would show as well.
        return data.dump(QStringLiteral("invoice_db")) + data.dump(QStringLiteral("invoiceitem_db")) + data.dump(QStringLiteral("stock_db"))
               + data.dump(QStringLiteral("global_db"));
    }

    // Flattens a document's lines into one string in Nr order, so two documents can be compared
    // with a single EXPECT_EQ. Nr and LinkId are left out because they differ between a
    // requisition and its copy. CONCAT_WS skips NULL columns, so they leave no empty slot in the
    // text.
    QString lines(qlonglong doc) const
    {
        return data.value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', Description, CostPrice, Price, Price2, Qty, StockNo, LMStockNo, "
                                         "Discount) ORDER BY Nr SEPARATOR ';') FROM invoiceitem_db WHERE LinkId = ?"),
                          {doc})
            .toString();
    }
};

TEST_F(RequisitionsTest, ProcessingNumbersAfterTheHighestPurchaseNumberAndTouchesNoStock)
{
    // The counter lags behind a purchase invoice numbered elsewhere.
    data.document(QStringLiteral("PurcC"), 41);
    const qlonglong item = data.item(QStringLiteral("Widget"), QStringLiteral("W1"), QStringLiteral("3"));
    // Number 0 stands for a requisition that has not been numbered yet; processing has to give it
    // one.
    const qlonglong r = data.document(QStringLiteral("RecqO"), 0, 3);
    data.line(r, {.description = QStringLiteral("Widget"), .lmStockNo = QStringLiteral("W1"), .qty = QStringLiteral("10"),
                  .cost = QStringLiteral("5.00")});
    const PurchaseCloseResult done = ProcessRequisition(db, r);
    // The highest purchase number in use is 41, so the next is 42, and the counter in global_db is
    // brought up to the same value below.
    EXPECT_EQ(done.invNo, 42);
    EXPECT_EQ(data.head(r, "InvClose").toString(), QStringLiteral("RecqC"));
    // One line of 10 at a cost of 5.00 gives 50.00. The stock of the matching item stays at 3.00,
    // since a requisition only asks for goods.
    EXPECT_EQ(data.head(r, "InvTotal").toString(), QStringLiteral("50.00"));
    EXPECT_EQ(data.stock(item, "Qty").toString(), QStringLiteral("3.00"));
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), 42);

    // Processed again: the same number. A purchase invoice is no requisition.
    EXPECT_EQ(ProcessRequisition(db, r).invNo, 42);
    const qlonglong purchase = data.document(QStringLiteral("PurcO"));
    // A document of the wrong kind raises an exception here, unlike ConvertRequisition, which
    // reports it as a refusal in its result.
    EXPECT_THROW(ProcessRequisition(db, purchase), WriteRefused);
    EXPECT_EQ(data.head(purchase, "InvClose").toString(), QStringLiteral("PurcO"));
}

TEST_F(RequisitionsTest, ConvertingMakesTheDocumentWithTheRequisitionsHeaderAndLines)
{
    struct Case {
        const char *name;
        ConversionTarget target;
        const char *state;
    };
    for (const Case &c : {Case{"purchase invoice", ConversionTarget::PurchaseInvoice, "PurcO"},
                          Case{"order", ConversionTarget::Order, "OrdrO"}}) {
        SCOPED_TRACE(c.name);
        // Each round needs a new requisition, because converting one moves it from RecqC to RecqR.
        const qlonglong r = requisition();
        const Refusable<Conversion> made = ConvertRequisition(db, r, c.target, QStringLiteral("anne"), false, kNow);
        ASSERT_TRUE(made) << made.refusal().toStdString();
        // Two separate checks: the result converts to true when the call was not refused, while
        // the inner flag tells whether a document was actually created.
        ASSERT_TRUE(made->made);
        EXPECT_EQ(made->marker, QStringLiteral("2025/06/10 14:33:05"));
        const qlonglong doc = made->nr;
        // Name, date, branch, GLDebNo and number come from the requisition, InvBy from the user
        // argument, InvClose from the target, and TestField holds the marker.
        EXPECT_EQ(data.value(QStringLiteral("SELECT CONCAT_WS('|', ClientName, InvDate, BranchNo, GLDebNo, InvNo, InvBy, InvClose, TestField) "
                                            "FROM invoice_db WHERE Nr = ?"), {doc}).toString(),
                  QStringLiteral("Branch Three|20250601|3|CR01|7|anne|%1|2025/06/10 14:33:05").arg(QString::fromLatin1(c.state)));
        EXPECT_EQ(lines(doc), lines(r));
        EXPECT_EQ(data.head(r, "InvClose").toString(), QStringLiteral("RecqR"));
        // Clears the first round's document, whose marker would otherwise still occupy :05 and
        // push the second round's marker to :06.
        RunSql(db, QStringLiteral("DELETE FROM invoice_db"));
        RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db"));
    }
}

TEST_F(RequisitionsTest, AConvertedRequisitionGivesAnotherOrderOnlyWhenAskedAndNoSecondPurchaseInvoice)
{
    const qlonglong r = requisition();
    ASSERT_TRUE(ConvertRequisition(db, r, ConversionTarget::PurchaseInvoice, QStringLiteral("anne"), false, kNow));
    const QStringList once = everything();
    // A purchase invoice a second time: nothing happens.
    const Refusable<Conversion> again = ConvertRequisition(db, r, ConversionTarget::PurchaseInvoice, QStringLiteral("anne"), false, kNow);
    // Not a refusal: the call succeeds but reports that it made nothing.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->made);
    // An order without the second question answered (converted at another workstation meanwhile): refused.
    EXPECT_EQ(ConvertRequisition(db, r, ConversionTarget::Order, QStringLiteral("anne"), false, kNow).refusal(),
              QStringLiteral("This requisition was closed at another workstation; it was read again."));
    // One snapshot covers both calls above, the one that did nothing and the one that was refused.
    EXPECT_EQ(everything(), once);

    // Two more orders in the same second: each its own marker, each found again.
    const Refusable<Conversion> first = ConvertRequisition(db, r, ConversionTarget::Order, QStringLiteral("anne"), true, kNow);
    const Refusable<Conversion> second = ConvertRequisition(db, r, ConversionTarget::Order, QStringLiteral("anne"), true, kNow);
    ASSERT_TRUE(first && second);
    // Both calls pass the same kNow, so each marker moves on to the next second not yet taken: :05
    // is used, giving :06, and then :07.
    EXPECT_EQ(first->marker, QStringLiteral("2025/06/10 14:33:06")); // the purchase invoice holds :05
    EXPECT_EQ(second->marker, QStringLiteral("2025/06/10 14:33:07"));
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'OrdrO' AND InvNo = 7")).toInt(), 2);
    EXPECT_EQ(data.head(r, "InvClose").toString(), QStringLiteral("RecqR"));
}

TEST_F(RequisitionsTest, WhatIsNoRequisitionOrIsGoneIsRefused)
{
    // The order is passed with the repeat flag set to true, so the refusal comes from the
    // document's state and not from an unanswered question.
    const qlonglong order = data.document(QStringLiteral("OrdrO"), 7, 3);
    const qlonglong r = requisition();
    // Only the header is deleted; the lines stay behind. The snapshot is taken afterwards so that
    // this deletion is not counted as a change.
    RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {r});
    const QStringList before = everything();
    EXPECT_EQ(ConvertRequisition(db, order, ConversionTarget::Order, QStringLiteral("anne"), true, kNow).refusal(),
              QStringLiteral("This order was closed at another workstation; it was read again."));
    EXPECT_EQ(ConvertRequisition(db, r, ConversionTarget::PurchaseInvoice, QStringLiteral("anne"), false, kNow).refusal(),
              QStringLiteral("This document was deleted at another workstation; it was read again."));
    EXPECT_EQ(everything(), before);
}

TEST_F(RequisitionsTest, AConversionFailingHalfWayLeavesNothing)
{
    const qlonglong r = requisition();
    // The Widget line passes the trigger and the Gadget line is rejected, so the conversion breaks
    // while copying lines.
    refuse(QStringLiteral("invoiceitem_db"), QStringLiteral("INSERT"), QStringLiteral("NEW.Description = 'Gadget'"));
    const QStringList before = everything();
    EXPECT_THROW(ConvertRequisition(db, r, ConversionTarget::Order, QStringLiteral("anne"), false, kNow), DatabaseError);
    EXPECT_EQ(everything(), before);
    // Still RecqC, so the requisition can be converted later.
    EXPECT_EQ(data.head(r, "InvClose").toString(), QStringLiteral("RecqC"));
}

TEST_F(RequisitionsTest, AnOrderClosesOnce)
{
    const qlonglong order = data.document(QStringLiteral("OrdrO"), 7, 3);
    const qlonglong item = data.item(QStringLiteral("Widget"), QStringLiteral("W1"), QStringLiteral("3"));
    data.line(order, {.description = QStringLiteral("Widget"), .lmStockNo = QStringLiteral("W1"), .qty = QStringLiteral("10")});
    EXPECT_TRUE(CloseOrder(db, order));
    EXPECT_EQ(data.head(order, "InvClose").toString(), QStringLiteral("OrdrC"));
    EXPECT_EQ(data.head(order, "InvNo").toInt(), 7);
    // The order has a line for 10 Widgets, yet stock stays at 3.00: closing an order does not
    // receive goods.
    EXPECT_EQ(data.stock(item, "Qty").toString(), QStringLiteral("3.00"));
    EXPECT_EQ(CloseOrder(db, order).refusal(), kOrderAlreadyClosed);
}

TEST_F(RequisitionsTest, ClosingAGoodsReceivedNoticeRaisesStockByWhatWasReceivedOnce)
{
    // Cost and second price differ from what the notice carries, so the test can tell which values
    // closing overwrites (4.00 becomes 5.00) and which it keeps (8.50).
    const qlonglong widget = data.item(QStringLiteral("Widget"), QStringLiteral("W1"), QStringLiteral("2"), QStringLiteral("4.00"),
                                       QStringLiteral("9.00"), QStringLiteral("8.50"));
    const qlonglong gadget = data.item(QStringLiteral("Gadget"), QStringLiteral("G1"), QStringLiteral("5"));
    const qlonglong grn = data.document(QStringLiteral("GRNO"), 7, 3);
    struct Line {
        const char *code;
        const char *ordered;
        const char *received; // nullptr: left empty
    };
    // Received less than ordered; nothing received (empty); a new item received.
    const Line kLines[] = {{"W1", "10", "8"}, {"G1", "4", nullptr}, {"N1", "6", "6"}};
    for (const Line &l : kLines) {
        // On a goods received line Qty is the quantity ordered and Price2 the quantity received.
        const qlonglong nr = data.line(grn, {.description = QStringLiteral("Item ") + QString::fromLatin1(l.code),
                                             .lmStockNo = QString::fromLatin1(l.code), .qty = QString::fromLatin1(l.ordered),
                                             .cost = QStringLiteral("5.00"), .price = QStringLiteral("9.99"),
                                             .price2 = l.received ? QString::fromLatin1(l.received) : QStringLiteral("0")});
        // The helper is given "0" for the empty case, and the column is then set to NULL to
        // represent a quantity nobody filled in.
        if (!l.received)
            RunSql(db, QStringLiteral("UPDATE invoiceitem_db SET Price2 = NULL WHERE Nr = ?"), {nr});
    }
    const Refusable<QStringList> closed = CloseGoodsReceived(db, grn, 20250612);
    ASSERT_TRUE(closed) << closed.refusal().toStdString();
    EXPECT_EQ(data.head(grn, "InvClose").toString(), QStringLiteral("GRNC"));
    // 2 in stock plus 8 received is 10.00; adding the 10 ordered would have given 12.00.
    EXPECT_EQ(data.stock(widget, "Qty").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(data.stock(widget, "CostPrice").toString(), QStringLiteral("5.00"));
    EXPECT_EQ(data.stock(widget, "SalesPrice2").toString(), QStringLiteral("8.50")); // kept
    EXPECT_EQ(data.stock(gadget, "Qty").toString(), QStringLiteral("5.00"));
    // The description is taken over from the line even though none of this item was received.
    EXPECT_EQ(data.stock(gadget, "Description").toString(), QStringLiteral("Item G1"));
    // COALESCE spells out a missing second price, which CONCAT_WS would otherwise drop. The new
    // item is created with a cost of 5.70 from a line cost of 5.00, whereas the existing Widget
    // took 5.00 unchanged. DateCreated is the date passed to the close.
    const QVariant created = data.value(QStringLiteral("SELECT CONCAT_WS('|', Qty, AlertQty, CostPrice, SalesPrice, "
                                                       "COALESCE(SalesPrice2, 'null'), DateCreated) FROM stock_db WHERE LMStockNo = 'N1'"));
    EXPECT_EQ(created.toString(), QStringLiteral("6.00|1.00|5.70|9.99|null|20250612"));

    // Closed again (another workstation had it open): refused, stock raised once.
    const QStringList after = everything();
    // A second close that went through would have raised Widget from 10.00 to 18.00.
    EXPECT_EQ(CloseGoodsReceived(db, grn, 20250612).refusal(), kGrnAlreadyClosed);
    EXPECT_EQ(everything(), after);
}

TEST_F(RequisitionsTest, AGoodsReceivedCloseFailingHalfWayLeavesTheNoticeOpenAndTheStockAsItWas)
{
    data.item(QStringLiteral("Widget"), QStringLiteral("W1"), QStringLiteral("2"));
    const qlonglong grn = data.document(QStringLiteral("GRNO"), 7, 3);
    data.line(grn, {.description = QStringLiteral("Widget"), .lmStockNo = QStringLiteral("W1"), .qty = QStringLiteral("10"),
                    .price2 = QStringLiteral("8")});
    data.line(grn, {.description = QStringLiteral("Refused"), .lmStockNo = QStringLiteral("R1"), .qty = QStringLiteral("1"),
                    .price2 = QStringLiteral("1")});
    // W1 is already in stock and only needs an update, while R1 is unknown and has to be inserted,
    // so just the second line trips this trigger.
    refuse(QStringLiteral("stock_db"), QStringLiteral("INSERT"), QStringLiteral("NEW.Description = 'Refused'"));
    const QStringList before = everything();
    // A try block is used in place of EXPECT_THROW because the message is checked too: it must
    // begin with kGrnDidNotClose.
    try {
        (void)CloseGoodsReceived(db, grn, 20250612);
        ADD_FAILURE() << "the close went through";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().startsWith(kGrnDidNotClose)) << e.message().toStdString();
    }
    // Widget must be back at 2 and not at 10, which shows that the stock changes and the notice's
    // state are undone together.
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(data.head(grn, "InvClose").toString(), QStringLiteral("GRNO"));
}

} // namespace
