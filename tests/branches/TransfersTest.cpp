// Stock transfers at the head office and their taking down at the branch: each
// closed line raises the branch's stock exactly once, whatever stopped a run.
#include "ExchangeFixture.h"

#include "branches/StockFromHq.h"
#include "branches/StockTransfers.h"
#include "core/Database.h"
#include "support/TestEnv.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives stock transfers through both ends and reads the resulting quantities and stamps back with
// plain SQL. Transfers are built and closed in the hq schema, which raises the branch's copies
// there; a take then carries the closed lines into the branch schema's own stock and stamps them
// at the head office. closedTransfer prepares the first half and take() runs the second, in that
// order, because an open transfer is not taken. The tests then clear stamps, rename or delete
// items, or hold a transaction open between the steps, to show that a repeated or interrupted run
// neither loses nor doubles a quantity.
class TransfersTest : public ::testing::Test, public ExchangeFixture {
protected:
    // Starts with a fresh prompt, so prompt.told holds the messages of the latest run alone and
    // tests may compare the whole list. One yes is queued for the run's question.
    TakeReport take()
    {
        prompt = ScriptedPrompt();
        prompt.answer(true);
        HqLink l = link();
        return TakeStockFromHeadOffice(site(), l, prompt);
    }
    // A closed transfer of the items with the quantities.
    qlonglong closedTransfer(const QList<std::pair<qlonglong, QString>> &lines)
    {
        const qlonglong t = CreateTransfer(hq, kBranch, kToday);
        for (const auto &[item, qty] : lines) {
            // The result carries the new line's number, which the quantity call needs; the
            // transfer's number would not do there.
            const Refusable<qlonglong> line = AddTransferLine(hq, t, item);
            EXPECT_TRUE(line);
            EXPECT_TRUE(SetTransferLineQty(hq, *line, qty));
        }
        EXPECT_TRUE(CloseTransfer(hq, t, kToday));
        return t;
    }
    ScriptedPrompt prompt;
};

} // namespace

// Covers the three cases of a close by the number of copies the branch already has: none (A, one
// is made), one (A in the second transfer, added to) and several (B, a new one is made beside
// them).
TEST_F(TransfersTest, ClosingAddsToTheBranchCopyOrMakesOneAndRefusesAfterwards)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong b = addItem(hq, QStringLiteral("B"), QStringLiteral("100.00"));
    const qlonglong c = addItem(hq, QStringLiteral("C"), QStringLiteral("100.00"));
    addItem(hq, QStringLiteral("B"), QStringLiteral("1.00"), kBranch);
    addItem(hq, QStringLiteral("B"), QStringLiteral("2.00"), kBranch); // two copies: a third is made

    const qlonglong t = closedTransfer({{a, QStringLiteral("4.00")}, {b, QStringLiteral("3.50")}});
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE LMStockNo = 'A' AND BranchNo = ?"), {kBranch}), QStringLiteral("4.00"));
    // B's 3.50 stands as a row of its own; the copies of 1.00 and 2.00 keep their quantities, as
    // the close does not choose between them.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM stock_db WHERE LMStockNo = 'B' AND BranchNo = ?"), {kBranch}),
              QStringLiteral("1.00,2.00,3.50"));
    // The new copy points back at the head office's own item through BranchMainStockNo.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT BranchMainStockNo FROM stock_db WHERE LMStockNo = 'A' AND BranchNo = ?"), {kBranch}),
              QString::number(a));
    // Closing raises the branch's copy without lowering the head office's own item.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {a}), QStringLiteral("100.00"));
    // A closed transfer refuses every change: its quantities went into the branch's stock.
    const QString closedElsewhere = QStringLiteral("This transfer was closed at another workstation; it was read again.");
    // The line calls take a line number, so the lowest one, A's line of 4.00, is fetched. They
    // refuse with a message of their own, while the calls that take the transfer's number give
    // kTransferClosed.
    const qlonglong line = count(hq, QStringLiteral("SELECT MIN(Nr) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t});
    EXPECT_EQ(SetTransferLineQty(hq, line, QStringLiteral("9")).refusal(), closedElsewhere);
    EXPECT_EQ(RemoveTransferLine(hq, line).refusal(), closedElsewhere);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}),
              QStringLiteral("4.00,3.50"));
    EXPECT_EQ(AddTransferLine(hq, t, c).refusal(), kTransferClosed);
    EXPECT_EQ(AddAllTransferLines(hq, t).refusal(), kTransferClosed);
    EXPECT_EQ(RemoveAllTransferLines(hq, t).refusal(), kTransferClosed);
    EXPECT_EQ(CloseTransfer(hq, t, kToday).refusal(), kTransferClosed);
    // The last argument decides whether a closed transfer may be deleted: 4 is refused here, and 5
    // deletes the same transfer at the end of this test.
    EXPECT_EQ(DeleteTransfer(hq, t, 4).refusal(), QStringLiteral("Transfer already closed call Manager!"));

    // A second transfer adds to the one copy of A; "All" lines left at 0 make copies of 0.
    const qlonglong t2 = CreateTransfer(hq, kBranch, kToday);
    const Refusable<int> all = AddAllTransferLines(hq, t2);
    ASSERT_TRUE(all);
    // One line for each of the head office's own items A, B and C. The branch's copies, by now one
    // of A and three of B, sit in the same table but get no lines.
    EXPECT_EQ(*all, 3);
    RunSql(hq, QStringLiteral("UPDATE stocktrnsferitem_db SET Qty = 6 WHERE LinkID = ? AND StockNo = ?"), {t2, a});
    ASSERT_TRUE(CloseTransfer(hq, t2, kToday));
    // 4.00 from the first transfer plus 6 from this one, still in a single row.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE LMStockNo = 'A' AND BranchNo = ?"), {kBranch}), QStringLiteral("10.00"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE LMStockNo = 'C' AND BranchNo = ?"), {kBranch}), QStringLiteral("0.00"));
    EXPECT_TRUE(DeleteTransfer(hq, t, 5));
    // Deleting the transfer takes its lines along, so none stay behind pointing at a number that
    // is gone.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}), 0);
}

// A close is all or nothing: A's line could be applied alone, but the missing item of the other
// line refuses the whole transfer.
TEST_F(TransfersTest, AClosingWithAMissingItemAppliesNoLine)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong gone = addItem(hq, QStringLiteral("G"), QStringLiteral("100.00"));
    const qlonglong t = CreateTransfer(hq, kBranch, kToday);
    ASSERT_TRUE(AddTransferLine(hq, t, a));
    ASSERT_TRUE(AddTransferLine(hq, t, gone));
    // The item goes only after its line was added, so the close meets a line whose StockNo leads
    // nowhere.
    RunSql(hq, QStringLiteral("DELETE FROM stock_db WHERE Nr = ?"), {gone});
    EXPECT_EQ(CloseTransfer(hq, t, kToday).refusal(), QStringLiteral("Run exits with error!"));
    // The count spans the branch's whole stock at the head office, so a copy of A left over from a
    // half-done close would show here.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE BranchNo = ?"), {kBranch}), 0);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Closed FROM stocktrnsfer_db WHERE Nr = ?"), {t}), QStringLiteral("False"));
}

TEST_F(TransfersTest, TakingAppliesEachLineOnceUpdatesItemsAndMakesMissingOnes)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong b = addItem(hq, QStringLiteral("B"), QStringLiteral("100.00"));
    // Cost and description are made to differ from the branch's row, so that the take's update of
    // them can be told apart from its change of quantity.
    RunSql(hq, QStringLiteral("UPDATE stock_db SET CostPrice = '1234.50', Description = 'Toaster \xF0\x9F\x8D\x9E' WHERE Nr = ?"), {a});
    // The branch's copy of A keeps the head office's number.
    RunSql(branch, QStringLiteral("INSERT INTO stock_db (Nr, LMStockNo, Description, Qty, CostPrice, SalesPrice) "
                                  "VALUES (?, 'A', 'old', '2.00', '1200.00', '19.99')"), {a});
    closedTransfer({{a, QStringLiteral("5.00")}, {b, QStringLiteral("3.00")}});
    // A line of quantity 0.00 moves no stock but is still taken, counted and stamped like the
    // others.
    const qlonglong zero = closedTransfer({{a, QStringLiteral("0.00")}});
    const qlonglong open = CreateTransfer(hq, kBranch, kToday); // not closed: not taken
    ASSERT_TRUE(AddTransferLine(hq, open, a));

    TakeReport r = take();
    EXPECT_EQ(r.transfers, 2);
    // Two lines of the first transfer and the zero line of the second; the open transfer adds
    // nothing to either count.
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(prompt.told.constLast(), QStringLiteral("Finished with Sync"));
    // The quantity is added to (2.00 + 5.00 + 0.00 = 7.00), while cost and description are
    // replaced by the head office's values.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT CONCAT(Qty, '|', CostPrice, '|', Description, '|', DateChanged) FROM stock_db WHERE Nr = ?"), {a}),
              QStringLiteral("7.00|1234.50|Toaster \xF0\x9F\x8D\x9E|%1").arg(kToday));
    // The branch had no B, so the item is made with the transferred 3.00 as both its quantity and
    // its starting quantity.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT CONCAT(Qty, '|', StartingQty, '|', Changed) FROM stock_db WHERE LMStockNo = 'B'")),
              QStringLiteral("3.00|3.00|N"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db WHERE Sync = ?"), {kToday}), 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE Transfered = ?"), {kToday}), 3);
    Q_UNUSED(zero);

    // Taken twice: nothing more.
    r = take();
    EXPECT_EQ(r.lines, 0);
    EXPECT_EQ(prompt.told, (QStringList{QStringLiteral("Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds"),
                                        QStringLiteral("Finished with Sync")}));

    // The stamps lost after the branch's commit: the rerun stamps without applying again.
    RunSql(hq, QStringLiteral("UPDATE stocktrnsferitem_db SET Transfered = NULL"));
    RunSql(hq, QStringLiteral("UPDATE stocktrnsfer_db SET Sync = NULL"));
    r = take();
    EXPECT_EQ(r.lines, 0);
    // Lines count what was applied to stock and transfers count what was finished, so a run that
    // only restores stamps reports 0 and 2.
    EXPECT_EQ(r.transfers, 2);
    EXPECT_EQ(text(branch, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {a}), QStringLiteral("7.00"));
    EXPECT_EQ(text(branch, QStringLiteral("SELECT Qty FROM stock_db WHERE LMStockNo = 'B'")), QStringLiteral("3.00"));
}

TEST_F(TransfersTest, ATransferWithAMissingHeadOfficeItemIsTakenUpAgainLater)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong b = addItem(hq, QStringLiteral("B"), QStringLiteral("100.00"));
    const qlonglong c = addItem(hq, QStringLiteral("C"), QStringLiteral("100.00"));
    const qlonglong t = closedTransfer({{a, QStringLiteral("1.00")}, {b, QStringLiteral("2.00")}, {c, QStringLiteral("3.00")}});
    // The update names no branch, so it renames both the head office's item and the branch copy
    // the close made. The line still says C and finds no item.
    RunSql(hq, QStringLiteral("UPDATE stock_db SET LMStockNo = 'C-gone' WHERE LMStockNo = 'C'"));
    TakeReport r = take();
    EXPECT_EQ(r.lines, 2);
    // The lines of A and B are applied and kept, but the transfer stays without its Sync stamp,
    // which is what brings it up again in the next run.
    EXPECT_EQ(r.transfers, 0);
    EXPECT_TRUE(prompt.told.contains(QStringLiteral("Can't find HQ Stock item, this transfer skipped")));
    EXPECT_TRUE(prompt.told.contains(QStringLiteral("A stock transfer did not finish, reconnect to internet and run again!")));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db WHERE Nr = ? AND Sync IS NULL"), {t}), 1);

    RunSql(hq, QStringLiteral("UPDATE stock_db SET LMStockNo = 'C' WHERE LMStockNo = 'C-gone'"));
    r = take();
    // Only C is left to apply; A and B are not added a second time, as the quantities below show.
    EXPECT_EQ(r.lines, 1);
    EXPECT_EQ(r.transfers, 1);
    EXPECT_EQ(text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LMStockNo, '=', Qty) ORDER BY LMStockNo) FROM stock_db")),
              QStringLiteral("A=1.00,B=2.00,C=3.00"));
}

// A send of the branch may be making the branch's copy of an item while the head
// office closes a transfer of it: the close waits for it and adds to that copy
// instead of making a second one.
TEST_F(TransfersTest, ClosingWaitsForACopyASendIsMaking)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong t = CreateTransfer(hq, kBranch, kToday);
    SetTransferLineQty(hq, *AddTransferLine(hq, t, a), QStringLiteral("4.00"));
    // The sender needs a connection of its own, since an open transaction belongs to one
    // connection and the close must run outside it.
    QSqlDatabase sender = ConnectAdmin(QStringLiteral("sender"), TestServers::get().hqHost, hqSchema.name());
    {
        Transaction making(sender);
        // Not committed yet: a close that did not wait would miss this row and make a second copy.
        addItem(sender, QStringLiteral("A"), QStringLiteral("7.00"), kBranch);
        QString closed;
        // The closer opens its connection inside the thread, because Qt allows a connection to be
        // used only in the thread that created it.
        std::thread closing([&] {
            QSqlDatabase closer = ConnectAdmin(QStringLiteral("closer"), TestServers::get().hqHost, hqSchema.name());
            const Refusable<> r = CloseTransfer(closer, t, kToday);
            closed = r ? QStringLiteral("closed") : r.refusal();
            // The handle is let go before the connection is closed by name, as Qt wants no copy of
            // it in use when a connection is removed.
            closer = QSqlDatabase();
            CloseDatabase(QStringLiteral("closer"));
        });
        // Gives the closer time to connect and reach the point where it has to wait.
        QThread::msleep(500);
        // The commit must come before the join: the closer waits for this transaction, so joining
        // first would leave each side waiting for the other.
        making.commit();
        closing.join();
        EXPECT_EQ(closed, QStringLiteral("closed"));
    }
    // 7.00 from the sender plus 4.00 from the transfer in one row; a second copy would appear as a
    // list of two quantities.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Qty) FROM stock_db WHERE LMStockNo = 'A' AND BranchNo = ?"), {kBranch}),
              QStringLiteral("11.00"));
    sender = QSqlDatabase();
    CloseDatabase(QStringLiteral("sender"));
}

// A line the branch applied keeps its record there even when its stamp at the
// head office was lost and its head-office item has gone since: the next run
// stamps it and takes the transfer without looking for the item.
TEST_F(TransfersTest, AnAppliedLineWhoseItemWasRemovedIsOnlyStamped)
{
    const qlonglong a = addItem(hq, QStringLiteral("A"), QStringLiteral("100.00"));
    const qlonglong b = addItem(hq, QStringLiteral("B"), QStringLiteral("100.00"));
    const qlonglong t = closedTransfer({{a, QStringLiteral("1.00")}, {b, QStringLiteral("2.00")}});
    // The rest depends on both lines having been applied, because the branch's record of them is
    // what the rerun relies on.
    ASSERT_EQ(take().lines, 2);
    // Only A's stamp is cleared and B keeps its own, so A is the one line the next run has to
    // settle.
    RunSql(hq, QStringLiteral("UPDATE stocktrnsferitem_db SET Transfered = NULL WHERE LMStockNo = 'A'"));
    RunSql(hq, QStringLiteral("UPDATE stocktrnsfer_db SET Sync = NULL"));
    RunSql(hq, QStringLiteral("DELETE FROM stock_db WHERE LMStockNo = 'A'"));
    const TakeReport r = take();
    EXPECT_EQ(r.lines, 0);
    EXPECT_EQ(r.transfers, 1);
    EXPECT_FALSE(prompt.told.contains(QStringLiteral("Can't find HQ Stock item, this transfer skipped")));
    // B's stamp from the first run and A's restored one.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE LinkID = ? AND Transfered = ?"), {t, kToday}), 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db WHERE Nr = ? AND Sync = ?"), {t, kToday}), 1);
    EXPECT_EQ(text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LMStockNo, '=', Qty) ORDER BY LMStockNo) FROM stock_db")),
              QStringLiteral("A=1.00,B=2.00"));
}

// Each refusal must come before any contact with the head office. Comparing the whole message list
// shows that no ping report or second message went along with it.
TEST_F(TransfersTest, TakingRefusesWithoutRightsOrSetup)
{
    ExchangeSite s = site();
    s.rights = 2;
    HqLink l = link();
    (void)TakeStockFromHeadOffice(s, l, prompt);
    EXPECT_EQ(prompt.told, QStringList{QStringLiteral("You don't have permision to go in here!")});
    s = site(0);
    prompt = ScriptedPrompt();
    prompt.answer(true);
    (void)TakeStockFromHeadOffice(s, l, prompt);
    EXPECT_EQ(prompt.told, QStringList{QStringLiteral("No Branch no in setup!")});
    // A fresh site brings the branch number back, so that the empty address is the only thing
    // wrong.
    s = site();
    s.hqAddress.clear();
    prompt = ScriptedPrompt();
    prompt.answer(true);
    (void)TakeStockFromHeadOffice(s, l, prompt);
    EXPECT_EQ(prompt.told, QStringList{QStringLiteral("No HQ Address in setup!")});
    // Port 0 lies just below the allowed range. One bad entry refuses the whole list, even with a
    // well-formed address after it.
    s.hqAddress = QStringLiteral("127.0.0.22:0,127.0.0.23");
    prompt = ScriptedPrompt();
    prompt.answer(true);
    (void)TakeStockFromHeadOffice(s, l, prompt);
    EXPECT_EQ(prompt.told, QStringList{QStringLiteral("The HQ Address \"127.0.0.22:0\" has a bad port: write it after a colon "
                                                      "as a number from 1 to 65535 (as in 10.0.0.5:3306).")});
    // The counter runs across all four attempts, so none of them opened a connection.
    EXPECT_EQ(opened, 0);
}
