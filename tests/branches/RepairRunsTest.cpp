// The lists window's repair runs on a workstation's database: what each changes
// and what it leaves, and that each is one unit: a row the server refuses
// half-way leaves every record as it was.
#include "ExchangeFixture.h"

#include "branches/RepairRuns.h"
#include "core/Database.h"
#include "core/Errors.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the branch's repair routines on a real database and checks their effect by comparing the
// tables as text. The helpers insert documents, payments and stock transfers with plain SQL. The
// snapshot methods then fold a table into one string in Nr order, so a single comparison covers
// the changed rows as well as the untouched ones. For the failure test, refuse() plants a trigger
// that rejects one chosen row, and allowAll() must drop it before the next run. Expected strings
// therefore depend on the order in which a test inserts its rows.
class RepairRunsTest : public ::testing::Test, public ExchangeFixture {
protected:
    // Handed to the runs that report progress; it records their captions, which the tests compare.
    ScriptedPrompt prompt;

    // A document with a posting mark and lines linked to stock item 7.
    qlonglong doc(int invNo, const QString &state, int lines = 1, const QVariant &shiftSet = 20250101, int date = kToday)
    {
        // The key Nr is not the invoice number: document lines point to Nr through LinkID, so it
        // is kept for the inserts below.
        const qlonglong nr = addDocument(invNo, state, QStringLiteral("10.00"));
        // The mark and date are set afterwards because addDocument() is not given them. The
        // default date kToday appears as 20250610 in the expected strings.
        RunSql(branch, QStringLiteral("UPDATE invoice_db SET ShiftSet = ?, InvDate = ? WHERE Nr = ?"), {shiftSet, date, nr});
        for (int i = 0; i < lines; ++i)
            RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkID, LMStockNo, Qty, StockNo) VALUES (?, 'K1', '1.00', 7)"), {nr});
        return nr;
    }
    // Unlike a document line, a payment stores the invoice number in LinkID, not the document's
    // Nr. The number alone does not tell branches apart, so BranchNo is stored with it and can be
    // overridden.
    qlonglong payment(int invNo, int date, const QVariant &branchNo = kBranch)
    {
        // The posting mark is fixed at 20250101 so that a run which clears it shows up in
        // payments() as a dash.
        return RunSql(branch, QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, PaymentType, BranchNo, ShiftSet) "
                                             "VALUES ('Payment', '5.00', ?, ?, 'Cash', ?, 20250101)"),
                      {date, invNo, branchNo})
            .lastInsertId().toLongLong();
    }
    // The same sync value goes into the transfer's Sync and into Transfered on its lines, so a
    // null makes a transfer that is untaken throughout, and a date makes one that is taken with
    // its lines applied.
    qlonglong transfer(const QString &closed, const QVariant &sync, int lines)
    {
        const qlonglong t = RunSql(branch, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed, Sync) VALUES (?, ?, ?, ?)"),
                                   {kBranch, kToday, closed, sync})
                                .lastInsertId().toLongLong();
        for (int i = 0; i < lines; ++i)
            RunSql(branch, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Qty, Transfered) VALUES (?, 1, 'K1', '2.00', ?)"),
                   {t, sync});
        return t;
    }
    // Everything the runs may touch, row by row.
    QString rows(const QString &sql) { return text(branch, QStringLiteral("SELECT GROUP_CONCAT(") + sql); }
    // The text given to rows() closes the GROUP_CONCAT parenthesis itself, which lets it carry its
    // own ORDER BY. IFNULL is needed because CONCAT_WS skips nulls: a null mark would give
    // "1:Close:20250610" and look like a missing field. An empty mark differs again and gives
    // "1:Close::20250610".
    QString documents() { return rows(QStringLiteral("CONCAT_WS(':', InvNo, InvClose, IFNULL(ShiftSet, '-'), InvDate) ORDER BY Nr) FROM invoice_db")); }
    // A line reads as LinkID:StockNo, so "2:0" is a line of document Nr 2 that has lost its stock
    // item.
    QString lines() { return rows(QStringLiteral("CONCAT_WS(':', LinkID, StockNo) ORDER BY Nr) FROM invoiceitem_db")); }
    // Shows the marks alone, in order of insertion; a dash is a null mark.
    QString payments() { return rows(QStringLiteral("IFNULL(ShiftSet, '-') ORDER BY Nr) FROM trans_db")); }
    // Transfers come before the bar and their lines after it. One open transfer with one line that
    // was reset once reads "False:-|-:1".
    QString transfers()
    {
        return rows(QStringLiteral("CONCAT_WS(':', Closed, IFNULL(Sync, '-')) ORDER BY Nr) FROM stocktrnsfer_db")) + QLatin1Char('|')
               + rows(QStringLiteral("CONCAT_WS(':', IFNULL(Transfered, '-'), Generation) ORDER BY Nr) FROM stocktrnsferitem_db"));
    }
    // Joins the four snapshots, so the failure test can prove with one comparison that no table
    // was left partly changed.
    QString everything() { return documents() + QLatin1Char('|') + lines() + QLatin1Char('|') + payments() + QLatin1Char('|') + transfers(); }

    // A trigger refusing a row; CREATE TRIGGER is not a prepared statement.
    void refuse(const QString &table, const QString &event, const QString &condition)
    {
        // The trigger fires before each row and raises an error when the condition holds, which
        // makes the whole statement fail. The condition may use OLD, and for updates NEW. Table
        // and event form the trigger's name, so a second refusal for the same pair needs
        // allowAll() first.
        QSqlQuery q(branch);
        const QString sql = QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 FOR EACH ROW BEGIN IF %3 THEN "
                                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row refused'; END IF; END")
                                .arg(table, event, condition);
        // A failed ASSERT leaves only this helper, not the calling test. The test would go on
        // without a trigger and then report that the refused row went through.
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    void allowAll()
    {
        // Drops every trigger found in the connected schema, whoever created it, not just the ones
        // refuse() made.
        QSqlQuery q(branch);
        q.exec(QStringLiteral("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE()"));
        QStringList names;
        while (q.next())
            names << q.value(0).toString();
        // The names are collected before the first DROP, so no statement is sent while the list is
        // still being read on the same connection.
        for (const QString &n : names)
            QSqlQuery(branch).exec(QStringLiteral("DROP TRIGGER ") + n);
    }
};

} // namespace

// Each marking run resets its own marks and nothing else.
TEST_F(RepairRunsTest, MarkingRunsResetTheirMarksAndNothingElse)
{
    // The count a run returns is compared with the number of documents it resets: the lay-buy run
    // returns 1 although it clears two payments as well.
    struct Case {
        const char *name;
        std::function<int(const QSqlDatabase &)> run;
        int changed;
        QString documents, lines, payments;
    };
    // Six documents with one line each. LinkID matches the invoice number here because both tables
    // start numbering at 1 in each case.
    const QString untouchedLines = QStringLiteral("1:7,2:7,3:7,4:7,5:7,6:7");
    // A reset document mark is an empty string, while a reset payment mark is null. The purchase
    // run also unlinks the line of document 2. The lay-buy run clears the payments of both
    // lay-buys, yet the open lay-buy 4 keeps the mark on its document.
    const QList<Case> cases{
        {"sales", MarkSalesNotPosted, 1,
         QStringLiteral("1:Close::20250610,2:PurcC:20250101:20250610,3:LaybC:20250101:20250610,4:LaybO:20250101:20250610,"
                        "5:PurcO:20250101:20250610,6:Open:20250101:20250610"),
         untouchedLines, QStringLiteral("20250101,20250101")},
        {"purchases", MarkPurchasesNotPosted, 1,
         QStringLiteral("1:Close:20250101:20250610,2:PurcC::20250610,3:LaybC:20250101:20250610,4:LaybO:20250101:20250610,"
                        "5:PurcO:20250101:20250610,6:Open:20250101:20250610"),
         QStringLiteral("1:7,2:0,3:7,4:7,5:7,6:7"), QStringLiteral("20250101,20250101")},
        {"lay-buys", MarkLayBuysNotPosted, 1,
         QStringLiteral("1:Close:20250101:20250610,2:PurcC:20250101:20250610,3:LaybC::20250610,4:LaybO:20250101:20250610,"
                        "5:PurcO:20250101:20250610,6:Open:20250101:20250610"),
         untouchedLines, QStringLiteral("-,-")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(branch, QStringLiteral("DELETE FROM invoice_db"));
        RunSql(branch, QStringLiteral("DELETE FROM invoiceitem_db"));
        RunSql(branch, QStringLiteral("DELETE FROM trans_db"));
        // DELETE does not restart the numbering. Without this the second case's documents would
        // get Nr 7 to 12, and its lines would read "7:7" instead of "1:7". The payments need no
        // restart, since their snapshot shows no key.
        RunSql(branch, QStringLiteral("ALTER TABLE invoice_db AUTO_INCREMENT = 1"));
        RunSql(branch, QStringLiteral("ALTER TABLE invoiceitem_db AUTO_INCREMENT = 1"));
        int invNo = 0;
        // The order of the states fixes the invoice numbers in the expected strings: Close is 1
        // and Open is 6.
        for (const char *state : {"Close", "PurcC", "LaybC", "LaybO", "PurcO", "Open"})
            doc(++invNo, QString::fromLatin1(state));
        // One payment for the completed lay-buy and one for the open one, to show that the lay-buy
        // run clears both.
        payment(3, kToday);
        payment(4, kToday);
        const QString transfersBefore = transfers();
        EXPECT_EQ(c.run(branch), c.changed);
        EXPECT_EQ(documents(), c.documents);
        EXPECT_EQ(lines(), c.lines);
        EXPECT_EQ(payments(), c.payments);
        EXPECT_EQ(transfers(), transfersBefore);
    }
}

// Every closed purchase invoice open again, unposted, its lines unlinked; a
// sale's lines keep their items.
TEST_F(RepairRunsTest, OpeningAllPurchasesLeavesSalesLinked)
{
    doc(1, QStringLiteral("PurcC"), 2);
    doc(2, QStringLiteral("Close"), 1);
    doc(3, QStringLiteral("PurcO"), 1);
    // Only the closed purchase is counted. Document 3 was open already, so it is not in the
    // result, although the next check shows that it loses its posting mark too.
    EXPECT_EQ(OpenAllPurchases(branch), 1);
    EXPECT_EQ(documents(), QStringLiteral("1:PurcO::20250610,2:Close:20250101:20250610,3:PurcO::20250610"));
    // Both lines of the reopened purchase are unlinked, but the line of document 3, open from the
    // start, keeps item 7.
    EXPECT_EQ(lines(), QStringLiteral("1:0,1:0,2:7,3:7"));
}

// Every transfer open and not taken, every line not applied and one
// generation further.
TEST_F(RepairRunsTest, ResettingTransfersOpensThemAndCountsTheReset)
{
    transfer(QStringLiteral("True"), kToday, 2);
    transfer(QStringLiteral("False"), QVariant(), 1);
    // Confirms the starting point: one taken transfer with two lines and one open transfer with a
    // single line, all at generation 0.
    EXPECT_EQ(transfers(), QStringLiteral("True:20250610,False:-|20250610:0,20250610:0,-:0"));
    ResetTransfers(branch);
    // The line of the transfer that was already open moves to generation 1 as well, so the count
    // does not depend on whether there was anything to undo.
    EXPECT_EQ(transfers(), QStringLiteral("False:-,False:-|-:1,-:1,-:1"));
    // A second reset finds nothing left to open, yet the generation still goes from 1 to 2.
    ResetTransfers(branch);
    EXPECT_EQ(transfers(), QStringLiteral("False:-,False:-|-:2,-:2,-:2"));
}

// Only documents in the state as stored go, with their lines; a document that
// happens to carry the "Delete" mark stays, and so do the other states.
TEST_F(RepairRunsTest, RemovingOpenDocumentsTakesOnlyThoseInTheState)
{
    struct Case {
        QString state;
        QString documents;
        QString lines;
    };
    // Eight lines are inserted in total. Removing the Open documents 1 and 5 takes three of them
    // and leaves five; removing the PurcO document 4 takes two and leaves six.
    const QList<Case> cases{
        {QStringLiteral("Open"), QStringLiteral("2:Close:Delete:20250610,3:LaybO:20250101:20250610,4:PurcO:20250101:20250610,6:PurcC:20250101:20250610"),
         QStringLiteral("2:7,3:7,4:7,4:7,6:7")},
        {QStringLiteral("PurcO"), QStringLiteral("1:Open:20250101:20250610,2:Close:Delete:20250610,3:LaybO:20250101:20250610,5:Open:20250101:20250610,"
                                                  "6:PurcC:20250101:20250610"),
         QStringLiteral("1:7,1:7,2:7,3:7,5:7,6:7")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state.toStdString());
        RunSql(branch, QStringLiteral("DELETE FROM invoice_db"));
        RunSql(branch, QStringLiteral("DELETE FROM invoiceitem_db"));
        RunSql(branch, QStringLiteral("ALTER TABLE invoice_db AUTO_INCREMENT = 1"));
        doc(1, QStringLiteral("Open"), 2);
        doc(2, QStringLiteral("Close"), 1, QStringLiteral("Delete"));
        doc(3, QStringLiteral("LaybO"));
        doc(4, QStringLiteral("PurcO"), 2);
        doc(5, QStringLiteral("Open"));
        doc(6, QStringLiteral("PurcC"));
        // A new prompt for each case keeps the captions of the previous run out of the comparison
        // with a single caption below.
        prompt = ScriptedPrompt();
        EXPECT_EQ(RemoveOpenDocuments(branch, c.state, prompt), c.state == QLatin1String("Open") ? 2 : 1);
        EXPECT_EQ(prompt.progressCaptions, QStringList{QStringLiteral("Processing!!")});
        EXPECT_EQ(documents(), c.documents);
        // Lines are shown by the invoice number of their document, so this check does not depend
        // on the keys the lines received.
        EXPECT_EQ(rows(QStringLiteral("CONCAT_WS(':', d.InvNo, l.StockNo) ORDER BY l.Nr) FROM invoiceitem_db l JOIN invoice_db d ON d.Nr = l.LinkID")),
                  c.lines);
        // The join above cannot see lines whose document is gone. Counting the table itself
        // catches such leftovers: four commas in the expected text mean five lines.
        EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), c.lines.count(QLatin1Char(',')) + 1);
    }
}

// A completed lay-buy takes the date of its last payment; one without payments
// keeps its date, an open one is left, and a payment of another branch's
// lay-buy of the same number does not count.
TEST_F(RepairRunsTest, CompletedLayBuysTakeTheDateOfTheirLastPayment)
{
    doc(1, QStringLiteral("LaybC"), 1, 20250101, 20250105);
    // The latest payment is neither the first nor the last one inserted, so taking a date by row
    // order instead of by value would give the wrong result.
    payment(1, 20250301);
    payment(1, 20250420);
    payment(1, 20250210);
    // Later than all of this branch's payments, so matching on the invoice number alone would give
    // 20251201 instead of 20250420.
    payment(1, 20251201, 9); // another branch's lay-buy 1
    doc(2, QStringLiteral("LaybC"), 1, 20250101, 20250105);
    doc(3, QStringLiteral("LaybO"), 1, 20250101, 20250105);
    payment(3, 20250301);
    // This lay-buy already carries the date of its last payment. It is not counted as changed,
    // which is why the run returns 1 and not 2.
    doc(4, QStringLiteral("LaybC"), 1, 20250101, 20250420);
    payment(4, 20250420);
    EXPECT_EQ(FixLayBuyDates(branch, prompt), 1);
    EXPECT_EQ(rows(QStringLiteral("CONCAT(InvNo, ':', InvDate) ORDER BY Nr) FROM invoice_db")),
              QStringLiteral("1:20250420,2:20250105,3:20250105,4:20250420"));
    EXPECT_EQ(prompt.progressCaptions, QStringList{QStringLiteral("Processing!!")});
}

// Each run meets a row the server refuses after it has changed others: it
// fails with the server's text and every record is as before.
TEST_F(RepairRunsTest, ARunFailingHalfWayChangesNothing)
{
    // The kinds of document come in pairs, so that a refusal aimed at the second leaves a first
    // one the run can already have changed.
    doc(1, QStringLiteral("Close"));
    doc(2, QStringLiteral("Close"));
    doc(3, QStringLiteral("PurcC"), 2);
    doc(4, QStringLiteral("PurcC"), 2);
    doc(5, QStringLiteral("LaybC"), 1, 20250101, 20250105);
    doc(6, QStringLiteral("LaybC"), 1, 20250101, 20250105);
    doc(7, QStringLiteral("Open"), 2);
    doc(8, QStringLiteral("Open"), 2);
    doc(9, QStringLiteral("PurcO"), 1);
    doc(10, QStringLiteral("PurcO"), 1);
    payment(5, 20250301);
    payment(6, 20250302);
    // The refusal for transfers names LinkID 2, so these two must be the first rows of their table
    // and receive Nr 1 and 2.
    transfer(QStringLiteral("True"), kToday, 2);
    transfer(QStringLiteral("True"), kToday, 2);
    // Taken once for all cases. This works because each case must bring the records back to
    // exactly this state before the next one starts.
    const QString before = everything();

    struct Case {
        const char *name;
        QString table, event, condition; // the refused row
        std::function<void()> run;
    };
    // Conditions on document lines look up the Nr of a document by its invoice number, while the
    // one on payments can use invoice number 6 directly, as payments link by number. For opening
    // purchases, NEW.InvClose limits the refusal to an update that leaves document 4 in the state
    // PurcO.
    const QList<Case> cases{
        {"sales marks", QStringLiteral("invoice_db"), QStringLiteral("UPDATE"), QStringLiteral("OLD.InvNo = 2"),
         [&] { MarkSalesNotPosted(branch); }},
        {"purchase marks: their lines", QStringLiteral("invoiceitem_db"), QStringLiteral("UPDATE"),
         QStringLiteral("OLD.LinkID = (SELECT Nr FROM invoice_db WHERE InvNo = 4)"), [&] { MarkPurchasesNotPosted(branch); }},
        {"lay-buy marks: the payments", QStringLiteral("trans_db"), QStringLiteral("UPDATE"), QStringLiteral("OLD.LinkID = 6"),
         [&] { MarkLayBuysNotPosted(branch); }},
        {"transfers: the lines", QStringLiteral("stocktrnsferitem_db"), QStringLiteral("UPDATE"), QStringLiteral("OLD.LinkID = 2"),
         [&] { ResetTransfers(branch); }},
        {"opening purchases: the second document", QStringLiteral("invoice_db"), QStringLiteral("UPDATE"),
         QStringLiteral("OLD.InvNo = 4 AND NEW.InvClose = 'PurcO'"), [&] { OpenAllPurchases(branch); }},
        {"removing open sales: the second", QStringLiteral("invoice_db"), QStringLiteral("DELETE"), QStringLiteral("OLD.InvNo = 8"),
         [&] { RemoveOpenDocuments(branch, QStringLiteral("Open"), prompt); }},
        {"removing open purchases: the second's lines", QStringLiteral("invoiceitem_db"), QStringLiteral("DELETE"),
         QStringLiteral("OLD.LinkID = (SELECT Nr FROM invoice_db WHERE InvNo = 10)"),
         [&] { RemoveOpenDocuments(branch, QStringLiteral("PurcO"), prompt); }},
        {"lay-buy dates: the second", QStringLiteral("invoice_db"), QStringLiteral("UPDATE"), QStringLiteral("OLD.InvNo = 6"),
         [&] { FixLayBuyDates(branch, prompt); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        refuse(c.table, c.event, c.condition);
        try {
            c.run();
            // ADD_FAILURE does not leave the test, so the trigger is still removed and the
            // remaining cases still run.
            ADD_FAILURE() << "the refused row went through";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("row refused"))) << e.message().toStdString();
        }
        // A transaction left open would not stay harmless: dropping the trigger commits it
        // implicitly, and the half-made changes would become permanent.
        EXPECT_FALSE(Transaction::isOpenOn(branch));
        EXPECT_EQ(everything(), before);
        // Must come before the next case, or this refusal could stop a run that is meant to fail
        // at another row.
        allowAll();
    }
    // Without the refusal each run goes through (the trigger was what stopped it).
    MarkSalesNotPosted(branch);
    // Clearing the marks of documents 1 and 2 is enough to make the text differ, which also shows
    // that the comparison above can detect a change.
    EXPECT_NE(everything(), before);
}
