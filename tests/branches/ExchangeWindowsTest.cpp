// The lists window's two head-office runs as a branch's user starts them: the
// buttons pressed, the real message boxes answered, the progress window watched,
// the head office reached the way the program reaches it (the reachability test
// and the second connection, built from the settings), and both databases read
// afterwards. The branch is a schema on the local test server, its head office
// the schema of the same name on the head-office test server.
#include "HeadOfficeTwin.h"

#include "branches/ui/BranchScreens.h"
#include "branches/ui/ListsMnu.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/SettingsKeys.h"
#include "schema/Installer.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/ProgressWatch.h"
#include "support/TestEnv.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kPing = QStringLiteral("Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds");
const QString kSendQuestion = QStringLiteral("Are you sure you want to send Invoices, ARE YOUR INTERNET CONNECTION ACTIVE!");
const QString kTakeQuestion = QStringLiteral("Are you sure you want to get Stock, ARE YOUR INTERNET CONNECTION ACTIVE!");
const QString kNoRights = QStringLiteral("You don't have permision to go in here!");
const QString kSendButton = QStringLiteral("Send Transactions to HQ");
const QString kTakeButton = QStringLiteral("Stock from HQ");
constexpr int kBranch = 3;

class ExchangeWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    HeadOfficeTwin headOffice{s.schema.name(), QStringLiteral("exchange_hq")};
    QSqlDatabase &hq = headOffice.db;
    TDataForm hqModule;
    DeskPrompt prompt;
    std::unique_ptr<TListsMenu> menu;
    int today = TodayCode();

    void SetUp() override
    {
        const TestServers &srv = TestServers::get();
        RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name, StartInvNo, Created) VALUES (?, 'Three', 1, 20250101)"), {kBranch});
        s.loginAs(5);
        s.settings().writeString(Keys::HQAddress, srv.hqHost);
        s.settings().writeString(Keys::BranchNo, QString::number(kBranch));
        s.settings().writeBool(Keys::LayBuyEnable, true);

        menu = std::make_unique<TListsMenu>(*s.dm, prompt);
        const ListsMenuLinks links = HeadOfficeRuns(*s.dm, hqModule, prompt);
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            menu->setOpener(it.key(), it.value());
        prompt.setParent(menu.get());
        menu->show();
        menu->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(menu.get()));
    }
    void TearDown() override { menu.reset(); }

    QSqlDatabase branch() { return s.dm->database(); }
    static QString text(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
    {
        return SqlValue(db, sql, values).toString();
    }

    // Presses a button of the lists window; returns what the progress window showed
    // meanwhile: each caption in turn with the last position it reached
    // ("Invoices:2 / 2").
    QStringList press(const QString &caption)
    {
        QStringList shown;
        {
            ProgressWatch watch;
            QPushButton *button = menu->button(caption);
            EXPECT_TRUE(button->isEnabled()) << caption.toStdString();
            QTest::mouseClick(button, Qt::LeftButton);
            shown = watch.shown;
        }
        EXPECT_TRUE(WaitForDesk());
        return shown;
    }

    // A branch document of this branch, with its lines (code, quantity).
    qlonglong addDocument(int invNo, const QString &state, const QString &total, const QVariant &cuSet,
                          const QList<std::pair<QString, QString>> &lines = {})
    {
        const qlonglong nr = RunSql(branch(), QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, InvTotal, AmmTendered, CUSet, BranchNo, "
                                                             "ClientName, InvDate, InvBy, InvoiceType) VALUES (?, ?, ?, ?, ?, ?, 'Cash', ?, 'mary', 'Cash')"),
                                    {invNo, state, total, total, cuSet, kBranch, today})
                                 .lastInsertId().toLongLong();
        for (const auto &[code, qty] : lines)
            RunSql(branch(), QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price, Description, Discount, CostPrice) "
                                            "VALUES (?, ?, ?, '20.00', ?, '0.00', '5.00')"),
                   {nr, code, qty, QStringLiteral("Item ") + code});
        return nr;
    }
    // What the head office holds of this branch's documents: "InvNo:state:lines".
    QString hqDocuments()
    {
        return text(hq, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(i.InvNo, ':', i.InvClose, ':', "
                                       "(SELECT COUNT(*) FROM invoiceitem_db l WHERE l.LinkId = i.Nr)) ORDER BY i.InvNo) "
                                       "FROM invoice_db i WHERE i.BranchNo = ?"),
                    {kBranch});
    }
    int unsent()
    {
        return text(branch(), QStringLiteral("SELECT (SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL AND InvClose <> 'Open') + "
                                             "(SELECT COUNT(*) FROM cashup_db WHERE SyncHQ IS NULL) + "
                                             "(SELECT COUNT(*) FROM trans_db WHERE SyncHQ IS NULL)"))
            .toInt();
    }
};

} // namespace

// A cashed-up sale, a lay-buy, the cash-up and a lay-buy payment go to the head
// office after the ping's result and the question; the open sale stays home.
TEST_F(ExchangeWindowsTest, SendingTransactionsCopiesTheBranchsRecordsAndMarksThem)
{
    RunSql(branch(), QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty, CostPrice, SalesPrice) VALUES ('K1', 'Item K1', '10.00', '5.00', '20.00')"));
    const qlonglong cashUp = RunSql(branch(), QStringLiteral("INSERT INTO cashup_db (Date, User, RealCashTotal, CountCashTotal, TotalInvoices, TimeStamp, CUClosed) "
                                                             "VALUES (?, 'mary', '40.00', '40.00', 1, '10:00:00', 'True')"),
                                    {today})
                                 .lastInsertId().toLongLong();
    addDocument(101, QStringLiteral("Close"), QStringLiteral("40.00"), cashUp, {{QStringLiteral("K1"), QStringLiteral("1.50")}, {QStringLiteral("K1"), QStringLiteral("0.50")}});
    addDocument(102, QStringLiteral("LaybO"), QStringLiteral("300.00"), QVariant(), {{QStringLiteral("K1"), QStringLiteral("1.00")}});
    addDocument(103, QStringLiteral("Open"), QStringLiteral("0.00"), QVariant(), {{QStringLiteral("K1"), QStringLiteral("4.00")}});
    RunSql(branch(), QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, PaymentType, PaymentBy, BranchNo) "
                                    "VALUES ('Deposit', '100.00', ?, 102, 'Cash', 'mary', ?)"),
           {today, kBranch});

    MessageBoxes boxes;
    boxes.answer(true);
    const QStringList progress = press(kSendButton);
    EXPECT_EQ(boxes.texts(), (QStringList{kPing, kSendQuestion, QStringLiteral("Finished sending Invoices / Transactions!")}));
    EXPECT_EQ(progress, (QStringList{QStringLiteral("Invoices:2 / 2"), QStringLiteral("Cash Up:1 / 1"),
                                     QStringLiteral("Lay buy Payments:1 / 1")}));

    // The head office: both documents with their lines, the sale on the head
    // office's cash-up, the payment, and this branch's copy of the item lowered by
    // the three sold.
    EXPECT_EQ(hqDocuments(), QStringLiteral("101:Close:2,102:LaybO:1"));
    const QString hqCashUp = text(hq, QStringLiteral("SELECT Nr FROM cashup_db WHERE User = 'mary' AND RealCashTotal = 40"));
    ASSERT_FALSE(hqCashUp.isEmpty());
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(CUSet, ' ', SyncHQ) FROM invoice_db WHERE InvNo = 101 AND BranchNo = ?"), {kBranch}),
              QStringLiteral("%1 %2").arg(hqCashUp).arg(today));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Ammount, ' ', LinkID, ' ', BranchNo) FROM trans_db")), QStringLiteral("100.00 102 3"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Qty, ' ', COUNT(*)) FROM stock_db WHERE LMStockNo = 'K1' AND BranchNo = ?"), {kBranch}),
              QStringLiteral("7.00 1"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db l JOIN stock_db s ON s.Nr = l.StockNo WHERE s.BranchNo = ?"), {kBranch}),
              QStringLiteral("3"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT LastSync FROM branch_db WHERE Nr = ?"), {kBranch}), QString::number(today));

    // The branch: everything sent carries today's mark, the open sale none.
    EXPECT_EQ(unsent(), 0);
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT GROUP_CONCAT(DISTINCT SyncHQ) FROM invoice_db WHERE InvNo IN (101, 102)")), QString::number(today));
    EXPECT_TRUE(SqlValue(branch(), QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE InvNo = 103")).isNull());
    EXPECT_FALSE(hqModule.connected());

    // Nothing new: a second press sends nothing and the head office is unchanged.
    boxes.clear();
    boxes.answer(true);
    EXPECT_TRUE(press(kSendButton).isEmpty());
    EXPECT_EQ(boxes.texts(), (QStringList{kPing, kSendQuestion, QStringLiteral("Finished sending Invoices / Transactions!")}));
    EXPECT_EQ(hqDocuments(), QStringLiteral("101:Close:2,102:LaybO:1"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT COUNT(*) FROM cashup_db")), QStringLiteral("1"));
    EXPECT_TRUE(boxes.idle());
}

// Each refusal ends the run before anything reaches the head office, with the
// box the user sees and nothing after it.
TEST_F(ExchangeWindowsTest, SendingIsRefusedWithoutCashUpRightsOrAYes)
{
    struct Case {
        const char *name;
        QString uncashedTotal; // a sale not cashed up with this total (empty: none)
        int rights;
        bool yes; // answer to the question, when asked
        QStringList boxes;
    };
    const QList<Case> cases{
        {"a sale not cashed up", QStringLiteral("12.00"), 5, true, {QStringLiteral("Cash up first!")}},
        {"rights below 3", QString(), 2, true, {kNoRights}},
        {"No to the question", QString(), 3, false, {kPing, kSendQuestion}},
    };
    // Sent only when nothing refuses: a cashed-up sale.
    addDocument(201, QStringLiteral("Close"), QStringLiteral("20.00"), 1, {{QStringLiteral("Z1"), QStringLiteral("1.00")}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RunSql(branch(), QStringLiteral("DELETE FROM invoice_db WHERE InvNo = 202"));
        if (!c.uncashedTotal.isEmpty())
            addDocument(202, QStringLiteral("Close"), c.uncashedTotal, QVariant());
        s.loginAs(c.rights);
        MessageBoxes boxes;
        if (c.boxes.contains(kSendQuestion))
            boxes.answer(c.yes);
        EXPECT_TRUE(press(kSendButton).isEmpty());
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_TRUE(boxes.idle());
        EXPECT_EQ(hqDocuments(), QString());
        EXPECT_TRUE(SqlValue(branch(), QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE InvNo = 201")).isNull());
        EXPECT_FALSE(hqModule.connected());
    }
    // A sale of total 0 not cashed up does not hold the run back.
    RunSql(branch(), QStringLiteral("DELETE FROM invoice_db WHERE InvNo = 202"));
    addDocument(202, QStringLiteral("Close"), QStringLiteral("0.00"), QVariant());
    MessageBoxes boxes;
    boxes.answer(true);
    press(kSendButton);
    EXPECT_EQ(boxes.texts().constLast(), QStringLiteral("Finished sending Invoices / Transactions!"));
    EXPECT_EQ(hqDocuments(), QStringLiteral("201:Close:1,202:Close:0"));
}

// The head office's closed transfer reaches the branch's stock: the known item
// brought up to the head office's prices with the quantity added, the unknown one
// made; the lines and the transfer stamped. A second run finds nothing to take.
TEST_F(ExchangeWindowsTest, StockFromHqAppliesTheClosedTransfersLinesAtTheBranch)
{
    const qlonglong k1 = RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, Qty, CostPrice, SalesPrice, SalesPrice2, AlertQty, NonStockItem) "
                                                   "VALUES ('K1', 'Kettle', '6001', '80.00', '1234.50', '1999.99', '1899.00', '2.00', 'False')"))
                             .lastInsertId().toLongLong();
    const qlonglong a2 = RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, Qty, CostPrice, SalesPrice, SalesPrice2, AlertQty, NonStockItem) "
                                                   "VALUES ('A2', 'Anvil', '6002', '9.00', '50.00', '75.00', '70.00', '1.00', 'False')"))
                             .lastInsertId().toLongLong();
    // The branch knows the kettle by the head office's number, at old prices.
    RunSql(branch(), QStringLiteral("INSERT INTO stock_db (Nr, LMStockNo, Description, Barcode, Qty, StartingQty, CostPrice, SalesPrice, SalesPrice2, AlertQty, NonStockItem) "
                                    "VALUES (?, 'K1', 'Old kettle', '6001', '5.00', '5.00', '1200.00', '1999.99', '1899.00', '2.00', 'False')"),
           {k1});
    const qlonglong transfer = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20250601, 'True')"), {kBranch})
                                   .lastInsertId().toLongLong();
    const qlonglong open = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20250602, 'False')"), {kBranch})
                               .lastInsertId().toLongLong();
    for (const auto &[link, nr, code, qty] : {std::tuple{transfer, k1, "K1", "4.00"}, std::tuple{transfer, a2, "A2", "3.00"},
                                              std::tuple{open, k1, "K1", "50.00"}})
        RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Description, Qty, BeforeQty) VALUES (?, ?, ?, 'x', ?, '0.00')"),
               {link, nr, QString::fromLatin1(code), QString::fromLatin1(qty)});

    MessageBoxes boxes;
    boxes.answer(true);
    const QStringList progress = press(kTakeButton);
    EXPECT_EQ(boxes.texts(), (QStringList{kTakeQuestion, kPing, QStringLiteral("Finished with Sync")}));
    EXPECT_EQ(progress, QStringList{QStringLiteral("Stock from HQ:2 / 2")});

    const auto item = [&](const QString &code) {
        return text(branch(), QStringLiteral("SELECT CONCAT_WS(' ', Description, Qty, StartingQty, CostPrice, SalesPrice, SalesPrice2, AlertQty, DateChanged) "
                                             "FROM stock_db WHERE LMStockNo = ? AND BranchNo IS NULL"),
                    {code});
    };
    EXPECT_EQ(item(QStringLiteral("K1")), QStringLiteral("Kettle 9.00 5.00 1234.50 1999.99 1899.00 2.00 %1").arg(today));
    EXPECT_EQ(item(QStringLiteral("A2")), QStringLiteral("Anvil 3.00 3.00 50.00 75.00 70.00 1.00 %1").arg(today));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(DISTINCT IFNULL(Transfered, 0)) FROM stocktrnsferitem_db WHERE LinkID = ?"), {transfer}),
              QString::number(today));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT Sync FROM stocktrnsfer_db WHERE Nr = ?"), {transfer}), QString::number(today));
    EXPECT_TRUE(SqlValue(hq, QStringLiteral("SELECT Sync FROM stocktrnsfer_db WHERE Nr = ?"), {open}).isNull());
    EXPECT_FALSE(hqModule.connected());

    boxes.clear();
    boxes.answer(true);
    press(kTakeButton);
    EXPECT_EQ(boxes.texts(), (QStringList{kTakeQuestion, kPing, QStringLiteral("Finished with Sync")}));
    EXPECT_EQ(item(QStringLiteral("K1")), QStringLiteral("Kettle 9.00 5.00 1234.50 1999.99 1899.00 2.00 %1").arg(today));
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT COUNT(*) FROM stock_db")), QStringLiteral("2"));
    EXPECT_TRUE(boxes.idle());
}

// Rights below 3 are refused before the question; No to the question takes nothing.
TEST_F(ExchangeWindowsTest, StockFromHqIsRefusedBelowRightsThreeAndOnNo)
{
    const qlonglong k1 = RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty) VALUES ('K1', 'Kettle', '8.00')")).lastInsertId().toLongLong();
    const qlonglong transfer = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20250601, 'True')"), {kBranch})
                                   .lastInsertId().toLongLong();
    RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Description, Qty) VALUES (?, ?, 'K1', 'Kettle', '2.00')"),
           {transfer, k1});
    struct Case {
        const char *name;
        int rights;
        QStringList boxes;
    };
    for (const Case &c : {Case{"rights below 3", 2, {kNoRights}}, Case{"No to the question", 3, {kTakeQuestion}}}) {
        SCOPED_TRACE(c.name);
        s.loginAs(c.rights);
        MessageBoxes boxes;
        if (c.boxes.contains(kTakeQuestion))
            boxes.answer(false);
        EXPECT_TRUE(press(kTakeButton).isEmpty());
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_TRUE(boxes.idle());
        EXPECT_EQ(text(branch(), QStringLiteral("SELECT COUNT(*) FROM stock_db")), QStringLiteral("0"));
        EXPECT_TRUE(SqlValue(hq, QStringLiteral("SELECT Sync FROM stocktrnsfer_db WHERE Nr = ?"), {transfer}).isNull());
        EXPECT_TRUE(SqlValue(hq, QStringLiteral("SELECT Transfered FROM stocktrnsferitem_db WHERE LinkID = ?"), {transfer}).isNull());
    }
}

// A head office that refuses the login: each run says so, then shows the
// server's own text, and leaves both databases as they were.
TEST_F(ExchangeWindowsTest, AHeadOfficeRefusingTheLoginIsToldAndNothingChanges)
{
    addDocument(301, QStringLiteral("Close"), QStringLiteral("20.00"), 1);
    const qlonglong transfer = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20250601, 'True')"), {kBranch})
                                   .lastInsertId().toLongLong();
    RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Description, Qty) VALUES (?, 1, 'K1', 'Kettle', '2.00')"),
           {transfer});
    s.settings().writeString(Keys::LoginUserName, QStringLiteral("nobody_here"));
    struct Case {
        QString button;
        QStringList boxes; // before the server's text
    };
    const QList<Case> cases{{kSendButton, {kPing, kSendQuestion, QStringLiteral("Can't connect to HQ, Please try again later!")}},
                            {kTakeButton, {kTakeQuestion, kPing, QStringLiteral("Unable to connect to HQ, make sure Address is correct")}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        MessageBoxes boxes;
        boxes.answer(true);
        EXPECT_TRUE(press(c.button).isEmpty());
        ASSERT_EQ(boxes.texts().size(), c.boxes.size() + 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(boxes.texts().mid(0, c.boxes.size()), c.boxes);
        ASSERT_EQ(boxes.errors().size(), 1);
        EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("nobody_here"))) << boxes.errors()[0].toStdString();
        EXPECT_TRUE(boxes.idle());
        EXPECT_FALSE(hqModule.connected());
    }
    EXPECT_EQ(hqDocuments(), QString());
    EXPECT_TRUE(SqlValue(branch(), QStringLiteral("SELECT SyncHQ FROM invoice_db WHERE InvNo = 301")).isNull());
    EXPECT_TRUE(SqlValue(hq, QStringLiteral("SELECT Sync FROM stocktrnsfer_db WHERE Nr = ?"), {transfer}).isNull());
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT COUNT(*) FROM stock_db")), QStringLiteral("0"));
}
