// Requisitions, orders and goods received notes between a branch and its head
// office, through the sending run with its order exchange plugged in: orders
// collected as notices (their items found, made or left out; collected again
// without a second notice), notices sent back as purchase invoices with the
// received quantities on the order, sent again (replaced while open, kept once
// closed), a notice whose order is not there left unsent and listed, and a
// converted requisition sent again.
#include "ExchangeFixture.h"

#include "branches/ExchangeSql.h"
#include "branches/OrderExchange.h"
#include "branches/SendToHq.h"
#include "core/Database.h"
#include "purchasing/Requisitions.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Text for TestField, which ties an order to what follows from it. A collected notice can have it
// only from its order, as nothing else in that test writes it at the branch.
const QString kMarker = QStringLiteral("2025/06/09 10:00:00");

// Joins the gtest fixture to the exchange fixture's two databases and helpers. The helpers below
// write rows straight into the tables, so a test can start in the middle of the round trip, for
// instance with a closed notice that no run collected.
class OrderExchangeTest : public ::testing::Test, public ExchangeFixture {
protected:
    // Lives as long as the test, so errors and told messages gather over several runs; a test that
    // looks for a message of one particular run has to clear them first.
    ScriptedPrompt prompt;

    SendReport send()
    {
        // One yes is scripted for each run, before it starts. The run works as bob while the
        // orders are written by anne, so InvBy on a purchase invoice shows whose name was taken.
        prompt.answer(true);
        HqLink l = link();
        const ExchangeSite s = site();
        return SendToHeadOffice(s, l, prompt, OrderExchangeFor(s, QStringLiteral("bob"), prompt));
    }

    // A closed order of the head office for a branch, with its creditor account.
    qlonglong addOrder(int invNo, const QString &state = QStringLiteral("OrdrC"), int branchNo = kBranch,
                       const QString &creditor = QStringLiteral("CR01"))
    {
        // SyncHQ is not set, so the order counts as not yet collected. The creditor goes into
        // GLDebNo; an empty one makes an order the branch must not collect. Returns the order's
        // Nr, which the notice later holds as SourceNr.
        return RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, BranchNo, ClientName, InvDate, InvBy, GLDebNo, TestField, "
                                         "ClientTelW, ShiftSet) VALUES (?, ?, ?, 'Supplier Ltd', 20250601, 'anne', ?, ?, '021 555', 'P9')"),
                      {invNo, state, branchNo, creditor, kMarker})
            .lastInsertId().toLongLong();
    }
    qlonglong addOrderLine(qlonglong order, const QString &code, const QVariant &stockNo, const QString &qty,
                           const QString &description = QString())
    {
        // The stock number is the head office's, not the branch's. Without a description the line
        // gets "Item " and its code, the same default as in addNotice, so an order line and a
        // notice line of one code match by description too.
        return RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, StockNo, Qty, Price, CostPrice, Discount, "
                                         "Description, Comment) VALUES (?, ?, ?, ?, '9.99', '5.00', '0.00', ?, 'c')"),
                      {order, code, stockNo, qty, description.isEmpty() ? QStringLiteral("Item ") + code : description})
            .lastInsertId().toLongLong();
    }
    // The branch's closed notice of an order, with a line (ordered, received, cost).
    qlonglong addNotice(qlonglong orderNr, int invNo, const QString &code, const QString &ordered, const QString &received,
                        const QString &description = QString())
    {
        // The document is made as a plain one first and then turned into the notice of an order by
        // the update: SourceBranch 0 stands for the head office and SourceNr is the order's Nr
        // there, as on a notice that a run collected.
        const qlonglong n = addDocument(invNo, QStringLiteral("GRNC"), QStringLiteral("0.00"), QVariant(), kBranch, QStringLiteral("Supplier Ltd"));
        RunSql(branch, QStringLiteral("UPDATE invoice_db SET TestField = ?, SourceBranch = 0, SourceNr = ? WHERE Nr = ?"), {kMarker, orderNr, n});
        // Qty is what was ordered and Price2 what was received. The cost of 5.50 differs from the
        // order line's 5.00 on purpose: finding 5.50 at the head office proves that the notice's
        // cost was written there.
        RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, StockNo, Qty, Price2, Price, CostPrice, Discount, "
                                      "Description) VALUES (?, ?, 12, ?, ?, '9.99', '5.50', '0.00', ?)"),
               {n, code, ordered, received, description.isEmpty() ? QStringLiteral("Item ") + code : description});
        return n;
    }
    QString notices() const
    {
        // CONCAT_WS leaves out a NULL together with its separator but keeps an empty text, so an
        // expected "||" means that the field is empty and not NULL.
        return text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', InvNo, InvClose, BranchNo, TestField, ShiftSet, ClientTelW, "
                                           "SourceBranch, SourceNr) ORDER BY Nr SEPARATOR ';') FROM invoice_db WHERE InvClose LIKE 'GRN%'"));
    }
};

} // namespace

TEST_F(OrderExchangeTest, ClosedOrdersAreCollectedOnceAsOpenNoticesWithTheirItems)
{
    // The head office's own items; the branch has two items of BR2 and none of HQ1.
    addItem(hq, QStringLiteral("HQ1"), QStringLiteral("70"), QVariant(), QStringLiteral("Head office item"));
    // The head office holds 70 of it and the branch 1 and 2. The branch's item with the lower Nr
    // is the one the notice line must take.
    addItem(hq, QStringLiteral("BR2"), QStringLiteral("70"));
    const qlonglong lowBr2 = addItem(branch, QStringLiteral("BR2"), QStringLiteral("1"));
    addItem(branch, QStringLiteral("BR2"), QStringLiteral("2"));
    // A sale with the same number as the order to come: collecting must not take it for the
    // order's notice. It is marked as sent below, or the run would send it and a second document 7
    // would show up in the head office's list.
    const qlonglong sale = addDocument(7, QStringLiteral("Close"), QStringLiteral("20.00"), 1);
    addLine(sale, QStringLiteral("BR2"), QStringLiteral("1"), QStringLiteral("20.00"));
    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = ? WHERE Nr = ?"), {kToday, sale});

    const qlonglong order = addOrder(7);
    struct Line {
        const char *code;
        QVariant stockNo;     // at the head office
        // Compared as text in the loop below: "new" is the item made by the run, "low" the first
        // BR2 of the branch, and "none" a line without an item, read as 0.
        const char *expected; // the notice line's item: "new", "low", "none"
    };
    // The last two lines stay without an item for different reasons: GONE is a code neither side
    // has, while the second BR2 is known to the branch but carries no head office stock number.
    const QList<Line> lines{{"HQ1", 5, "new"}, {"BR2", 6, "low"}, {"GONE", 8, "none"}, {"BR2", 0, "none"}};
    for (const Line &l : lines)
        addOrderLine(order, QString::fromLatin1(l.code), l.stockNo, QStringLiteral("10"));
    // Not collected: without a creditor account, for another branch, still open.
    addOrder(8, QStringLiteral("OrdrC"), kBranch, QString());
    addOrder(9, QStringLiteral("OrdrC"), 4);
    addOrder(10, QStringLiteral("OrdrO"));

    const SendReport r = send();
    ASSERT_TRUE(prompt.errors.isEmpty()) << prompt.errors.join(QLatin1Char('\n')).toStdString();
    // Orders that are not for collecting are passed over silently; they are not reported as
    // skipped.
    EXPECT_TRUE(r.skipped.isEmpty());
    // The notice takes the order's number, branch, marker and telephone, but not its ShiftSet: P9
    // on the order, empty here.
    EXPECT_EQ(notices(), QStringLiteral("7|GRNO|3|%1||021 555|0|%2").arg(kMarker).arg(order));
    // COALESCE keeps the unmarked orders in the list. CONCAT with a NULL gives NULL, which
    // GROUP_CONCAT drops, so without it orders 8 to 10 would vanish instead of showing "-".
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(InvNo, ':', COALESCE(SyncHQ, '-')) ORDER BY InvNo) FROM invoice_db")),
              QStringLiteral("7:%1,8:-,9:-,10:-").arg(kToday));
    const QString noticeNr = text(branch, QStringLiteral("SELECT Nr FROM invoice_db WHERE InvClose = 'GRNO'"));
    // Read in the order of Nr, which must follow the order's lines, since the loop pairs both
    // lists by index. The size is asserted first so that the index cannot run past the end.
    const QList<qlonglong> items = Numbers(branch, QStringLiteral("SELECT COALESCE(StockNo, 0) FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"), {noticeNr});
    ASSERT_EQ(items.size(), lines.size());
    const qlonglong made = SqlValue(branch, QStringLiteral("SELECT Nr FROM stock_db WHERE LMStockNo = 'HQ1'")).toLongLong();
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].code);
        const QString want = QString::fromLatin1(lines[i].expected);
        EXPECT_EQ(items[i], want == QLatin1String("new") ? made : want == QLatin1String("low") ? lowBr2 : 0);
    }
    // The item the branch never had: the head office's, with nothing in stock.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT CONCAT_WS('|', Description, Qty, CostPrice, SalesPrice, DateCreated) FROM stock_db WHERE Nr = ?"), {made}),
              QStringLiteral("Head office item|0.00|10.00|19.99|%1").arg(kToday));
    // Looks at the first line, HQ1. Price2 is still NULL, because nothing has been received yet;
    // COALESCE makes that visible where CONCAT_WS would drop it.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT CONCAT_WS('|', Description, Qty, Price, CostPrice, Discount, Comment, COALESCE(Price2, 'null')) "
                                          "FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr LIMIT 1"), {noticeNr}),
              QStringLiteral("Item HQ1|10.00|9.99|5.00|0.00|c|null"));

    // Its mark lost at the head office: collected again, the branch still holds one
    // notice, with what was entered in it, and its other document of that number.
    RunSql(branch, QStringLiteral("UPDATE invoiceitem_db SET Price2 = 8 WHERE LinkId = ?"), {noticeNr});
    // With the mark gone the order is collected again. The 8 entered in all four lines shows
    // whether the notice was left alone: lines written anew would have lost it, and the count
    // below would not be 4.
    RunSql(hq, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL WHERE Nr = ?"), {order});
    send();
    EXPECT_EQ(notices(), QStringLiteral("7|GRNO|3|%1||021 555|0|%2").arg(kMarker).arg(order));
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ? AND Price2 = 8"), {noticeNr}), 4);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvNo = 7 AND InvClose = 'Close'")), 1);
    // A second collection must find the item made by the first one instead of making another.
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = 'HQ1'")), 1);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE Nr = ?"), {order}), QString::number(kToday));
}

// Starts with the order already collected and its notice closed, then sends three times: first
// with no purchase invoice there, then with an open one, then with a closed one.
TEST_F(OrderExchangeTest, AClosedNoticeBecomesAPurchaseInvoiceAndTheOrderCarriesWhatCame)
{
    const qlonglong order = addOrder(7);
    const qlonglong byCode = addOrderLine(order, QStringLiteral("W1"), 5, QStringLiteral("10"));
    // Two lines of one code: the description tells them apart.
    const qlonglong byName = addOrderLine(order, QStringLiteral("X1"), 6, QStringLiteral("4"), QStringLiteral("Left"));
    addOrderLine(order, QStringLiteral("X1"), 6, QStringLiteral("4"), QStringLiteral("Right"));
    // Marked as collected, so the run has the notice to send and no order to fetch.
    RunSql(hq, QStringLiteral("UPDATE invoice_db SET SyncHQ = ? WHERE Nr = ?"), {kToday, order});
    const qlonglong notice = addNotice(order, 7, QStringLiteral("W1"), QStringLiteral("10"), QStringLiteral("8"));
    // Received 3 of the 4 ordered, under the description Left. The order has two X1 lines with
    // equal quantities, so a match by code alone could not tell which of them to change.
    RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price2, CostPrice, Description) "
                                  "VALUES (?, 'X1', '4', '3', '2.00', 'Left')"), {notice});

    // Gives one entry for each invoice line, with the head's fields repeated, so a doubled invoice
    // or a doubled line changes the text. PurcO and PurcC both match the pattern.
    const auto purchase = [this] {
        return text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', i.InvNo, i.BranchNo, i.ClientName, i.InvDate, i.GLDebNo, i.TestField, "
                                       "i.InvBy, i.InvClose, i.SourceBranch, i.SourceNr, l.LMStockNo, l.Qty, l.Price2, l.CostPrice, l.StockNo) "
                                       "ORDER BY l.Nr SEPARATOR ';') FROM invoice_db i JOIN invoiceitem_db l ON l.LinkId = i.Nr "
                                       "WHERE i.InvClose LIKE 'Purc%'"));
    };
    const SendReport r = send();
    ASSERT_TRUE(prompt.errors.isEmpty()) << prompt.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.documents, 1);
    // The source pair now points the other way: branch 3 and the notice's Nr, where the notice
    // itself names 0 and the order's Nr.
    const QString head = QStringLiteral("7|3|Supplier Ltd|20250601|CR01|%1|bob|PurcO|3|%2|").arg(kMarker).arg(notice);
    // Ordered, received and cost come from the notice line, but its stock number 12 does not: that
    // is the branch's own number, so the purchase line has 0.
    const QString expected = head + QStringLiteral("W1|10.00|8.00|5.50|0;") + head + QStringLiteral("X1|4.00|3.00|2.00|0");
    EXPECT_EQ(purchase(), expected);
    // The order's quantity is overwritten with what came, 10 becoming 8.00, and its cost goes from
    // 5.00 to 5.50.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Qty, '|', CostPrice) FROM invoiceitem_db WHERE Nr = ?"), {byCode}), QStringLiteral("8.00|5.50"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Qty, '|', CostPrice) FROM invoiceitem_db WHERE Nr = ?"), {byName}), QStringLiteral("3.00|2.00"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Qty) FROM invoiceitem_db WHERE Description = 'Right'")), QStringLiteral("4.00"));
    EXPECT_EQ(text(branch, QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE Nr = ?"), {notice}), QString::number(kToday));

    // Sent again (its mark lost) while the purchase invoice is open: replaced, not doubled.
    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
    send();
    EXPECT_EQ(purchase(), expected);
    // Counts the heads as well, since the joined text above would not show an invoice left without
    // lines.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'PurcO'")), 1);

    // Closed at the head office since: kept as it is, nothing added, listed, marked.
    RunSql(hq, QStringLiteral("UPDATE invoice_db SET InvClose = 'PurcC', InvNo = 55 WHERE InvClose = 'PurcO'"));
    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
    const SendReport again = send();
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose LIKE 'Purc%'")), 1);
    EXPECT_EQ(again.notes, QStringList{QStringLiteral("GRN 7: its purchase invoice at the head office was closed since it was sent; not sent again")});
    EXPECT_TRUE(prompt.told.contains(again.notes.first()));
    // Marked although nothing was sent, so the next run does not take the notice up again.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE Nr = ?"), {notice}), QString::number(kToday));
}

TEST_F(OrderExchangeTest, ANoticeWhoseOrderIsNotThereStaysUnsentAndIsListedWhileTheRunGoesOn)
{
    struct Case {
        const char *name;
        // A function, so that each order is made in its own round; made all at once, they would be
        // wiped by the first round's cleanup.
        std::function<qlonglong()> order; // the order the notice names
    };
    const QList<Case> cases{{"deleted", [this] { return qlonglong(999999); }},
                            {"open again", [this] { return addOrder(7, QStringLiteral("OrdrO")); }},
                            {"of another branch", [this] { return addOrder(7, QStringLiteral("OrdrC"), 4); }}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qlonglong order = c.order();
        // The deleted order has no row, so there is nothing to hang a line on.
        if (order != 999999)
            addOrderLine(order, QStringLiteral("W1"), 5, QStringLiteral("10"));
        // Number of lines and sum of their quantities, taken anew in each round. A purchase line
        // left behind would change the first, an order line set from 10 to 8 the second. COALESCE
        // covers an empty table, whose sum is NULL.
        const QString hqBefore = text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), '|', COALESCE(SUM(Qty), 0)) FROM invoiceitem_db"));
        // Sales sent before and after it, in the same run: the notice's work is
        // rolled back without theirs.
        const qlonglong before = addDocument(5, QStringLiteral("Close"), QStringLiteral("0.00"), 1);
        const qlonglong notice = addNotice(order, 7, QStringLiteral("W1"), QStringLiteral("10"), QStringLiteral("8"));
        const qlonglong sale = addDocument(20, QStringLiteral("Close"), QStringLiteral("0.00"), 1);
        // The message is the same in each round, so one left from an earlier round would let the
        // check below pass.
        prompt.told.clear();
        const SendReport r = send();
        EXPECT_EQ(r.documents, 2); // the sales
        EXPECT_EQ(r.skipped, QStringList{QStringLiteral("GRN 7: Something went wrong contact support! Its closed order is not at the head "
                                                        "office; the notice stays for the next run")});
        EXPECT_TRUE(prompt.told.contains(QStringLiteral("Not sent, these stay for the next run:\n") + r.skipped.first()));
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose LIKE 'Purc%'")), 0);
        EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), '|', COALESCE(SUM(Qty), 0)) FROM invoiceitem_db")), hqBefore);
        EXPECT_EQ(text(branch, QStringLiteral("SELECT COALESCE(SyncHQ, 'unsent') FROM invoice_db WHERE Nr = ?"), {notice}), QStringLiteral("unsent"));
        // GROUP_CONCAT skips NULL, so a sale left unsent would give one date instead of two.
        EXPECT_EQ(text(branch, QStringLiteral("SELECT GROUP_CONCAT(SyncHQ) FROM invoice_db WHERE Nr IN (?, ?)"), {before, sale}),
                  QStringLiteral("%1,%1").arg(kToday));
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'Close'")), 2);
        // The notice is still unsent and would be tried again in the next round, and the sales at
        // the head office would add to its count of 2.
        RunSql(branch, QStringLiteral("DELETE FROM invoice_db WHERE Nr IN (?, ?, ?)"), {before, notice, sale});
        RunSql(hq, QStringLiteral("DELETE FROM invoice_db"));
    }
}

TEST_F(OrderExchangeTest, ARequisitionSentAgainAfterItsConversionKeepsItsConvertedCopy)
{
    const qlonglong req = addDocument(7, QStringLiteral("RecqC"), QStringLiteral("50.00"), QVariant());
    addLine(req, QStringLiteral("W1"), QStringLiteral("10"), QStringLiteral("9.99"));
    send();
    // The head office gives its copy a number of its own, so it is looked up by the branch and the
    // Nr it came from.
    const QVariant atHq = SqlValue(hq, QStringLiteral("SELECT Nr FROM invoice_db WHERE SourceBranch = ? AND SourceNr = ?"), {kBranch, req});
    // Converting leaves the requisition in place as RecqR and makes an open order next to it. That
    // order is not closed, so the second run does not collect it.
    ASSERT_TRUE(ConvertRequisition(hq, atHq.toLongLong(), ConversionTarget::Order, QStringLiteral("anne"), false, QDateTime::currentDateTime()));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {atHq}), QStringLiteral("RecqR"));

    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
    send();
    // One order and one converted requisition, each with one line: sending again neither set the
    // copy back to RecqC nor added a second one, and the order made from it was not touched.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(InvNo, ':', InvClose, ':', (SELECT COUNT(*) FROM invoiceitem_db l "
                                      "WHERE l.LinkId = i.Nr)) ORDER BY InvClose) FROM invoice_db i")),
              QStringLiteral("7:OrdrO:1,7:RecqR:1"));
    EXPECT_EQ(text(branch, QStringLiteral("SELECT COALESCE(SyncHQ, 'unsent') FROM invoice_db WHERE Nr = ?"), {req}), QString::number(kToday));
}
