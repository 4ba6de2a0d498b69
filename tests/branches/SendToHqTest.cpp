// Sending a branch's documents, cash-ups and payments to the head office: the
// copies, the stock copies they lower, resends that replace, and the records
// that stay unsent with the reason listed.
#include "ExchangeFixture.h"

#include "branches/SendToHq.h"
#include "core/Database.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

class SendToHqTest : public ::testing::Test, public ExchangeFixture {
protected:
    SendReport send(const ExchangeSite &s)
    {
        HqLink l = link();
        return SendToHeadOffice(s, l, prompt);
    }
    SendReport send() { return send(site()); }
    // The answers of a run that gets through its questions.
    void willSend() { prompt.answer(true); }
    ScriptedPrompt prompt;
};

} // namespace

TEST_F(SendToHqTest, DocumentsCashUpsAndPaymentsReachTheHeadOfficeOnceAndAreMarked)
{
    addItem(branch, QStringLiteral("A1"), QStringLiteral("50.00"));
    const qlonglong hqItem = addItem(hq, QStringLiteral("A1"), QStringLiteral("500.00"));
    const qlonglong copy = addItem(hq, QStringLiteral("A1"), QStringLiteral("40.00"), kBranch);
    const qlonglong cashUp = addCashUp(QStringLiteral("mary"), QStringLiteral("30.50"), 2);
    // Quotes and a character outside the basic plane in every copied text.
    const QString client = QStringLiteral("O'Brien \"\xF0\x9F\x98\x80\" \\");
    const qlonglong d1 = addDocument(101, QStringLiteral("Close"), QStringLiteral("20.50"), cashUp, kBranch, client);
    addLine(d1, QStringLiteral("A1"), QStringLiteral("2.00"), QStringLiteral("10.25"), client.left(20));
    const qlonglong d2 = addDocument(102, QStringLiteral("LaybC"), QStringLiteral("10.00"), cashUp);
    addLine(d2, QStringLiteral("A1"), QStringLiteral("1.50"), QStringLiteral("10.00"));
    addLine(d2, QStringLiteral("A1"), QStringLiteral("0.50"), QStringLiteral("0.00"));
    addDocument(103, QStringLiteral("Open"), QStringLiteral("5.00"));  // never sent
    addDocument(104, QStringLiteral("Quote"), QStringLiteral("5.00")); // never sent
    addPayment(102, QStringLiteral("4.99"));

    willSend();
    const SendReport r = send();
    EXPECT_EQ(r.documents, 2);
    EXPECT_EQ(r.cashUps, 1);
    EXPECT_EQ(r.payments, 1);
    EXPECT_TRUE(r.skipped.isEmpty());
    EXPECT_EQ(prompt.told.constLast(), QStringLiteral("Finished sending Invoices / Transactions!"));
    EXPECT_EQ(prompt.asked, QStringList{QStringLiteral("Are you sure you want to send Invoices, ARE YOUR INTERNET CONNECTION ACTIVE!")});

    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 2);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT ClientName FROM invoice_db WHERE InvNo = 101 AND BranchNo = ?"), {kBranch}), client);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Description FROM invoiceitem_db WHERE Qty = 2")), client.left(20));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db")), QStringLiteral("30.50"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE StockNo = ?"), {copy}), 3);
    // The branch's copy lowered by what was sold; the head office's own item untouched.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("36.00"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {hqItem}), QStringLiteral("500.00"));
    // Both documents point at the head office's number of their cash-up.
    const QString hqCashUp = text(hq, QStringLiteral("SELECT Nr FROM cashup_db WHERE SourceBranch = ? AND SourceNr = ?"), {kBranch, cashUp});
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE CUSet = ?"), {hqCashUp}), 2);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT RealCashTotal FROM cashup_db")), QStringLiteral("30.50"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Ammount, ' ', LinkID, ' ', SyncHQ) FROM trans_db")),
              QStringLiteral("4.99 102 %1").arg(kToday));
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ = ?"), {kToday}), 2);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM cashup_db WHERE SyncHQ = ?"), {kToday}), 1);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE SyncHQ = ?"), {kToday}), 1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT LastSync FROM branch_db WHERE Nr = ?"), {kBranch}), kToday);

    // Marks cleared (a lost mark): the resend replaces every copy, and the stock
    // copy is lowered once in all.
    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
    RunSql(branch, QStringLiteral("UPDATE cashup_db SET SyncHQ = NULL"));
    RunSql(branch, QStringLiteral("UPDATE trans_db SET SyncHQ = NULL"));
    willSend();
    const SendReport again = send();
    EXPECT_EQ(again.documents, 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), 3);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM cashup_db")), 1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM trans_db")), 1);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("36.00"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE CUSet = ?"), {hqCashUp}), 2);
}

// Sales and requisitions are numbered from counters of their own, so a sale and
// a requisition of one branch share numbers: each keeps its own copy, and a
// resend replaces only its own.
TEST_F(SendToHqTest, DocumentsOfDifferentKindsSharingANumberKeepACopyEach)
{
    addItem(branch, QStringLiteral("A1"), QStringLiteral("50.00"));
    const qlonglong copy = addItem(hq, QStringLiteral("A1"), QStringLiteral("40.00"), kBranch);
    const qlonglong cashUp = addCashUp(QStringLiteral("mary"), QStringLiteral("10.00"), 1);
    const qlonglong sale = addDocument(5, QStringLiteral("Close"), QStringLiteral("10.00"), cashUp);
    addLine(sale, QStringLiteral("A1"), QStringLiteral("2.00"), QStringLiteral("5.00"));
    const qlonglong req = addDocument(5, QStringLiteral("RecqC"), QStringLiteral("0.00"), QVariant());
    addLine(req, QStringLiteral("A1"), QStringLiteral("9.00"), QStringLiteral("0.00"));
    const QString copies = QStringLiteral(
        "SELECT GROUP_CONCAT(CONCAT(i.InvClose, ':', i.SourceNr, ':', COALESCE(i.CUSet = c.Nr, 'none'), ':', "
        "(SELECT GROUP_CONCAT(l.Qty) FROM invoiceitem_db l WHERE l.LinkId = i.Nr)) ORDER BY i.InvClose) "
        "FROM invoice_db i LEFT JOIN cashup_db c ON c.SourceNr = ? WHERE i.InvNo = 5");
    const QString expected = QStringLiteral("Close:%1:1:2.00,RecqC:%2:none:9.00").arg(sale).arg(req);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "resent" : "sent");
        RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
        RunSql(branch, QStringLiteral("UPDATE cashup_db SET SyncHQ = NULL"));
        willSend();
        EXPECT_EQ(send().documents, 2);
        EXPECT_EQ(text(hq, copies, {cashUp}), expected);
        EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("38.00"));
        EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ = ?"), {kToday}), 2);
    }
}

// The head office turns a branch's requisition into an order of its own, which
// keeps the requisition's number and branch; a sale of that number sent later
// leaves the order and the requisition alone.
TEST_F(SendToHqTest, ASaleLeavesTheHeadOfficesOrderOfTheSameNumberAlone)
{
    const qlonglong req = addDocument(7, QStringLiteral("RecqC"), QStringLiteral("0.00"), QVariant());
    addLine(req, QStringLiteral("A1"), QStringLiteral("3.00"), QStringLiteral("0.00"));
    willSend();
    ASSERT_EQ(send().documents, 1);
    // At the head office: the requisition converted, and the order made from it.
    RunSql(hq, QStringLiteral("UPDATE invoice_db SET InvClose = 'RecqR' WHERE InvNo = 7"));
    const qlonglong order = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose, InvTotal) VALUES (7, ?, 'OrdrC', '30.00')"),
                                   {kBranch}).lastInsertId().toLongLong();
    RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price) VALUES (?, 'A1', '3.00', '10.00')"), {order});

    const qlonglong sale = addDocument(7, QStringLiteral("Close"), QStringLiteral("10.00"));
    addLine(sale, QStringLiteral("A1"), QStringLiteral("1.00"), QStringLiteral("10.00"));
    willSend();
    EXPECT_EQ(send().documents, 1);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(i.InvClose, ':', (SELECT GROUP_CONCAT(l.Qty) FROM invoiceitem_db l "
                                      "WHERE l.LinkId = i.Nr)) ORDER BY i.InvClose) FROM invoice_db i WHERE i.InvNo = 7 AND i.BranchNo = ?"),
                   {kBranch}),
              QStringLiteral("Close:1.00,OrdrC:3.00,RecqR:3.00"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE Nr = ?"), {order}), 1);
}

// Copies an older program sent carry no source key. A resend finds such a copy
// once by number, branch and kind, and replaces it with a keyed copy (its stock
// given back first); a cash-up sent now points a keyless copy at its head-office
// number the same way. The head office's own documents of that number stay.
TEST_F(SendToHqTest, CopiesMadeBeforeTheSourceKeyAreFoundOnceByNumberBranchAndKind)
{
    addItem(branch, QStringLiteral("A1"), QStringLiteral("50.00"));
    const qlonglong copy = addItem(hq, QStringLiteral("A1"), QStringLiteral("38.00"), kBranch); // sale 9's 2.00 taken
    const qlonglong cashUp = addCashUp(QStringLiteral("mary"), QStringLiteral("25.00"), 2);
    const qlonglong sale = addDocument(9, QStringLiteral("Close"), QStringLiteral("10.00"), cashUp);
    addLine(sale, QStringLiteral("A1"), QStringLiteral("2.00"), QStringLiteral("5.00"));
    const qlonglong req = addDocument(9, QStringLiteral("RecqC"), QStringLiteral("0.00"), QVariant());
    addLine(req, QStringLiteral("A1"), QStringLiteral("5.00"), QStringLiteral("0.00"));
    const qlonglong earlier = addDocument(8, QStringLiteral("Close"), QStringLiteral("15.00"), cashUp); // sent before, marked
    RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = ? WHERE Nr = ?"), {kToday - 1, earlier});
    auto keyless = [&](int invNo, const QString &state, const QVariant &cuSet, const QVariant &stockNo, const QString &qty) {
        const qlonglong nr = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose, CUSet, InvTotal) VALUES (?, ?, ?, ?, '1.00')"),
                                    {invNo, kBranch, state, cuSet}).lastInsertId().toLongLong();
        RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, StockNo) VALUES (?, 'A1', ?, ?)"), {nr, qty, stockNo});
        return nr;
    };
    keyless(9, QStringLiteral("Close"), cashUp, copy, QStringLiteral("2.00"));
    keyless(9, QStringLiteral("RecqC"), QVariant(), QVariant(), QStringLiteral("5.00"));
    const qlonglong order = keyless(9, QStringLiteral("OrdrC"), QVariant(), QVariant(), QStringLiteral("5.00"));
    const qlonglong old8 = keyless(8, QStringLiteral("Close"), cashUp, QVariant(), QStringLiteral("3.00")); // its cash-up not sent yet

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round ? "resent" : "sent");
        RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL WHERE Nr <> ?"), {earlier});
        RunSql(branch, QStringLiteral("UPDATE cashup_db SET SyncHQ = NULL"));
        willSend();
        const SendReport r = send();
        EXPECT_EQ(r.documents, 2);
        EXPECT_EQ(r.cashUps, 1);
        EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(InvClose, ':', COALESCE(SourceNr, '-')) ORDER BY InvClose) "
                                          "FROM invoice_db WHERE InvNo = 9")),
                  QStringLiteral("Close:%1,OrdrC:-,RecqC:%2").arg(sale).arg(req));
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {order}), 1);
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), 4);
        EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {copy}), QStringLiteral("38.00"));
        // Both documents of the cash-up, keyed and keyless, point at its head-office number.
        const QString hqCashUp = text(hq, QStringLiteral("SELECT Nr FROM cashup_db WHERE SourceBranch = ? AND SourceNr = ?"), {kBranch, cashUp});
        EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(InvNo, ':', CUSet) ORDER BY InvNo) FROM invoice_db "
                                          "WHERE InvClose = 'Close'")),
                  QStringLiteral("8:%1,9:%1").arg(hqCashUp));
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE Nr = ? AND SourceNr IS NULL"), {old8}), 1);
    }
}

TEST_F(SendToHqTest, StockCopiesAreMadeFromTheBranchItemAndSeveralCopiesBecomeOne)
{
    const qlonglong main = addItem(hq, QStringLiteral("NEW"), QStringLiteral("900.00"));
    addItem(branch, QStringLiteral("NEW"), QStringLiteral("12.00"), {}, QStringLiteral("Kettle \xF0\x9F\x98\x80"));
    addItem(branch, QStringLiteral("TWO"), QStringLiteral("7.00"));
    addItem(hq, QStringLiteral("TWO"), QStringLiteral("3.00"), kBranch);
    addItem(hq, QStringLiteral("TWO"), QStringLiteral("4.00"), kBranch);
    addItem(hq, QStringLiteral("TWO"), QStringLiteral("9.00"), kBranch + 1); // another branch's: left alone
    const qlonglong d = addDocument(1, QStringLiteral("Close"), QStringLiteral("3.00"));
    addLine(d, QStringLiteral("NEW"), QStringLiteral("2.00"), QStringLiteral("1.00"));
    addLine(d, QStringLiteral("two"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    const qlonglong req = addDocument(2, QStringLiteral("RecqC"), QStringLiteral("0.00"));
    addLine(req, QStringLiteral("NEW"), QStringLiteral("5.00"), QStringLiteral("0.00"));

    willSend();
    EXPECT_EQ(send().documents, 2);
    // Made from the branch's item (its quantity, less what this document sold).
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Qty, '|', Description, '|', BranchMainStockNo, '|', DateCreated) FROM stock_db "
                                      "WHERE LMStockNo = 'NEW' AND BranchNo = ?"), {kBranch}),
              QStringLiteral("10.00|Kettle \xF0\x9F\x98\x80|%1|%2").arg(main).arg(kToday));
    // Two copies replaced by one fresh copy from the branch's item.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Qty) FROM stock_db WHERE LMStockNo = 'TWO' AND BranchNo = ?"), {kBranch}),
              QStringLiteral("6.00"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE LMStockNo = 'TWO' AND BranchNo = ?"), {kBranch + 1}),
              QStringLiteral("9.00"));
    // The completed requisition: lines without stock numbers, no quantity moved.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId "
                                       "WHERE i.InvClose = 'RecqC' AND l.StockNo IS NULL")), 1);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {main}), QStringLiteral("900.00"));
}

TEST_F(SendToHqTest, RecordsTheHeadOfficeCannotHoldStayUnsentAndListed)
{
    addDocument(7, QStringLiteral("Close"), QStringLiteral("1.00"), 1, QVariant());   // no branch number
    addDocument(8, QStringLiteral("Close"), QStringLiteral("1.00"), 1, kBranch + 1);  // another branch's number
    addDocument(9, QStringLiteral("Close"), QStringLiteral("1.00"));
    addDocument(10, QStringLiteral("GRNC"), QStringLiteral("1.00"));                  // waits for the goods-received exchange
    ExchangeSite s = site();
    s.layBuys = false;
    addPayment(9, QStringLiteral("1.00"));
    willSend();
    const SendReport r = send(s);
    EXPECT_EQ(r.documents, 1);
    EXPECT_EQ(r.waiting, 1);
    EXPECT_EQ(r.payments, 0);
    EXPECT_EQ(r.skipped, (QStringList{QStringLiteral("Invoice skipped something went wrong 7"),
                                      QStringLiteral("Invoice skipped something went wrong 8")}));
    EXPECT_TRUE(prompt.told.contains(QStringLiteral("Not sent, these stay for the next run:\n"
                                                    "Invoice skipped something went wrong 7\nInvoice skipped something went wrong 8")));
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 3);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE SyncHQ IS NULL")), 1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM trans_db")), 0);
}

TEST_F(SendToHqTest, RefusalsAndQuestionsBeforeAnythingIsSent)
{
    struct Case {
        const char *name;
        std::function<void(ExchangeSite &)> setUp;
        std::vector<bool> answers;
        QString told; // the last message
        bool connects;
    };
    const std::vector<Case> cases = {
        {"not cashed up", [this](ExchangeSite &) { addDocument(50, QStringLiteral("Close"), QStringLiteral("9.00"), QVariant()); },
         {}, QStringLiteral("Cash up first!"), false},
        {"rights", [](ExchangeSite &s) { s.rights = 2; }, {}, QStringLiteral("You don't have permision to go in here!"), false},
        {"head office", [](ExchangeSite &s) { s.branchNo = QStringLiteral("0"); }, {}, QStringLiteral("Add Branch Detail in setup!"), false},
        {"slow, stop", [this](ExchangeSite &) { replies = 2; }, {false},
         QStringLiteral("Hq Ping returned 2 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds"), false},
        {"not sure", [](ExchangeSite &) {}, {false}, QStringLiteral(""), false},
        {"branch not at the head office", [](ExchangeSite &s) { s.branchNo = QStringLiteral("77"); }, {true},
         QStringLiteral("Branch 77 is not in the head office's branch list: add it there first."), true},
        // A head-office address list that cannot be used: refused before the ping, nothing sent.
        {"an empty entry", [](ExchangeSite &s) { s.hqAddress += QStringLiteral(",,127.0.0.23"); }, {},
         QStringLiteral("The HQ Address has an empty entry (number 2 of 3): separate the head office's addresses with one "
                        "comma each, as in 10.0.0.5,10.0.0.6,10.0.0.7."), false},
        {"a blank inside", [](ExchangeSite &s) { s.hqAddress = QStringLiteral("127.0.0. 22"); }, {},
         QStringLiteral("The HQ Address \"127.0.0. 22\" holds a blank: write the addresses without blanks, separated by "
                        "commas, as in 10.0.0.5,10.0.0.6,10.0.0.7."), false},
        {"a bad port", [](ExchangeSite &s) { s.hqAddress += QStringLiteral(",127.0.0.23:99999"); }, {},
         QStringLiteral("The HQ Address \"127.0.0.23:99999\" has a bad port: write it after a colon as a number from 1 to "
                        "65535 (as in 10.0.0.5:3306)."), false},
        {"a host that does not resolve", [](ExchangeSite &s) { s.hqAddress += QStringLiteral(",hq-two.invalid"); }, {},
         QStringLiteral("The HQ Address \"hq-two.invalid\" cannot be found: the name \"hq-two.invalid\" does not resolve to an "
                        "address. Check it, or give the server's IP address."), false},
        {"the same host twice", [](ExchangeSite &s) { s.hqAddress += QLatin1Char(',') + s.hqAddress; }, {},
         QStringLiteral("The HQ Address names \"%1\" twice. Give each head-office server once.").arg(TestServers::get().hqHost), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExchangeSite s = site();
        replies = 5;
        c.setUp(s);
        prompt = ScriptedPrompt();
        for (const bool a : c.answers)
            prompt.answer(a);
        const int before = opened;
        const SendReport r = send(s);
        EXPECT_EQ(r.documents, 0);
        EXPECT_EQ(opened - before, c.connects ? 1 : 0);
        if (!c.told.isEmpty()) {
            EXPECT_EQ(prompt.told.value(prompt.told.size() - 1), c.told);
        }
        EXPECT_TRUE(prompt.answers.empty());
        RunSql(branch, QStringLiteral("DELETE FROM invoice_db"));
    }
}

TEST_F(SendToHqTest, AHeadOfficeOutOfReachOrOlderSaysSoAndMarksNothing)
{
    addDocument(1, QStringLiteral("Close"), QStringLiteral("1.00"));
    {
        HqLink l = link();
        l.open = [](const HqAddress &) { return ConnectAdmin(QStringLiteral("hqlink"), QStringLiteral("127.0.0.99"), QStringLiteral("none")); };
        prompt.answer(true);
        const SendReport r = SendToHeadOffice(site(), l, prompt);
        EXPECT_FALSE(r.ran);
        EXPECT_TRUE(prompt.told.contains(QStringLiteral("Can't connect to HQ, Please try again later!")));
        EXPECT_EQ(prompt.errors.size(), 1);
    }
    // A head office without the documents' key (before the sixth migration), or
    // without a payment's, or without the branches' count of stock copies (the seventh).
    for (const char *older : {"ALTER TABLE branch_db DROP COLUMN StockCopies",
                              "ALTER TABLE invoice_db DROP INDEX SourceInd, DROP COLUMN SourceNr",
                              "ALTER TABLE trans_db DROP INDEX SourceInd, DROP COLUMN SourceNr"}) {
        SCOPED_TRACE(older);
        RunSql(hq, QString::fromLatin1(older));
        prompt = ScriptedPrompt();
        willSend();
        send();
        EXPECT_EQ(prompt.told.constLast(), QStringLiteral(
            "The head office's database is older than this program: upgrade it with dbsetup, then run again."));
    }
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 0);
}

// To one server each document goes in a transaction of its own: a document the
// head office refuses stops the run naming it, the documents before it there and
// marked, nothing of it; the next run sends the rest once.
TEST_F(SendToHqTest, ADocumentTheHeadOfficeRefusesStopsTheRunAndTheNextSendsTheRest)
{
    expectRefusedDocumentStopsTheRun(25, 15, 14);
}

// A list of addresses is tried in the order given: a first one where no server
// answers is passed over, and the run goes on with the next.
TEST_F(SendToHqTest, AListOfAddressesIsTriedInOrderAndEachIsPinged)
{
    addDocument(1, QStringLiteral("Close"), QStringLiteral("1.00"));
    ExchangeSite s = site();
    s.hqAddress = QStringLiteral("127.0.0.98:3307, ") + TestServers::get().hqHost;
    willSend();
    const SendReport r = send(s);
    EXPECT_EQ(r.documents, 1);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(r.nodeSwitches, 0); // the connect's own choice is no switch
    const QString ping = QStringLiteral("Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds; "
                                        "its database answers");
    EXPECT_EQ(prompt.told.value(0), QStringLiteral("127.0.0.98:3307: ") + ping + QStringLiteral("\n") + TestServers::get().hqHost
                                         + QStringLiteral(": ") + ping);
    EXPECT_EQ(prompt.told.constLast(), QStringLiteral("Finished sending Invoices / Transactions!"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 1);
}
