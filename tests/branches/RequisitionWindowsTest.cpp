// A requisition's whole road through the windows, with the program's real
// message boxes on the X server: made and processed at the branch in the
// purchase window, sent with the lists window's "Send Transactions to HQ",
// turned into an order and closed at the head office, collected by the branch as
// a goods received notice, its received quantity entered in "Goods Received
// Notice", closed (the branch's stock raised), and sent back. The main window's
// branch captions open the purchase window in the branch's two modes.
//
// One data module plays both workstations: connected to the branch's schema on
// the local test server with a branch's settings, or to the schema of the same
// name on the head-office test server with the head office's.
#include "app/Screens.h"
#include "branches/ui/BranchScreens.h"
#include "branches/ui/ListsMnu.h"
#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/Login.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "purchasing/ui/GrnFrm.h"
#include "purchasing/ui/PurchaseFrm.h"
#include "schema/Installer.h"
#include "shell/MainFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Plays the exchange between branch and head office with real mouse clicks and key presses, and
// checks the outcome with SQL. One data module is reconnected from one server to the other, while
// two separate connections read both databases whichever side is being played. Answers to message
// boxes and handlers for windows are set up before the click that brings them up, and settle()
// then waits until they are used. The first test is a chain in which each step needs the records
// left by the one before: RecqC, RecqR with OrdrO, OrdrC, GRNO, then PurcO at the head office. The
// second starts at the notice with rows it inserts itself.
constexpr int kBranch = 3;
// Looked for among the boxes a sending shows; the tests require that it is there, not that it is
// the only one.
const QString kFinished = QStringLiteral("Finished sending Invoices / Transactions!");

// The order of the members matters, since they are built from top to bottom and destroyed in
// reverse. The purchase window comes after the session, prompt and print target it is built with,
// so it goes before them.
class RequisitionWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    // A second data module, handed to the head-office runs of the lists window; the session's own
    // module stays connected to the branch meanwhile.
    TDataForm hqModule;
    DeskPrompt prompt;
    MessageBoxes answers;
    QTemporaryDir dir;
    // Takes its path from dir, which must therefore be declared before it.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    // The tests' own view of the head office, independent of the server the data module is
    // connected to.
    QSqlDatabase hq;
    std::unique_ptr<TPurchaseForm> form;
    // Key of the branch's own Widget row, whose quantity shows whether goods were booked in.
    qlonglong branchItem = 0;

    void SetUp() override
    {
        const TestServers &srv = TestServers::get();
        // Creates the schema on the head-office server under the name the session uses at the
        // branch, so switching sides changes the host and not the schema.
        InstallDatabase({srv.adminUser, srv.adminPassword, s.schema.name(), srv.hqHost, dir.filePath(QStringLiteral("hq.ini"))});
        hq = ConnectAdmin(QStringLiteral("requisition_hq"), srv.hqHost, s.schema.name());
        RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name, StartInvNo, Created) VALUES (?, 'Three', 1, 20250101)"), {kBranch});
        RunSql(hq, QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, CostPrice, SalesPrice) VALUES ('Widget', 'RT1', 100, 4, 9.99)"));
        // The returned handle is dropped on purpose: branch() finds the connection again by its
        // name.
        ConnectAdmin(QStringLiteral("local_branch_reader"), srv.localHost, s.schema.name());
        atBranch();
        // The branch starts with 2 widgets. Receiving 8 must give 10, a figure the first test
        // checks after closing the notice and again after a second attempt.
        branchItem = RunSql(branch(), QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, CostPrice, SalesPrice) "
                                                     "VALUES ('Widget', 'RT1', 2, 4, 9.99)")).lastInsertId().toLongLong();
    }
    void TearDown() override
    {
        // Goes first, because the window still works with the data module that is disconnected
        // below.
        closeForm();
        // Qt expects no handle to a connection to remain when it is removed, so the member is
        // emptied before the connection is closed.
        hq = QSqlDatabase();
        CloseDatabase(QStringLiteral("requisition_hq"));
        s.dm->closeConnection();
        {
            // The handle lives in a block of its own so that it is gone before its connection is
            // closed. The other connections to the head-office schema are closed by now, so none
            // is using it when it is dropped.
            QSqlDatabase h = ConnectAdmin(QStringLiteral("requisition_hq_drop"), TestServers::get().hqHost);
            RunSql(h, QStringLiteral("DROP DATABASE ") + QuoteIdentifier(s.schema.name()));
        }
        CloseDatabase(QStringLiteral("requisition_hq_drop"));
        CloseDatabase(QStringLiteral("local_branch_reader"));
    }

    // Turns the one data module into a workstation of either side. The settings are written after
    // connecting and before the login, so the login takes place with the new branch number in
    // place. The head office goes by number 0.
    void connectTo(const QString &host, const QString &branchNo)
    {
        const TestServers &srv = TestServers::get();
        s.dm->closeConnection();
        ConnectDatabase(*s.dm, srv.adminUser, srv.adminPassword, host);
        s.settings().writeString(Keys::BranchNo, branchNo);
        s.settings().writeString(Keys::HQAddress, srv.hqHost);
        s.loginAs(5);
    }
    void atBranch() { connectTo(TestServers::get().localHost, QString::number(kBranch)); }
    void atHeadOffice() { connectTo(TestServers::get().hqHost, QStringLiteral("0")); }
    // Passing false returns the connection as it stands without trying to open it. The handle is
    // fetched anew at each call, so there is no member to empty in TearDown().
    QSqlDatabase branch() const { return QSqlDatabase::database(QStringLiteral("local_branch_reader"), false); }

    static QString text(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
    {
        // Values are compared as text, so expected decimals must carry their scale, as in "10.00".
        return SqlValue(db, sql, values).toString();
    }

    // The tag picks what the window works on: empty for the branch's requisitions, then "hqrecq",
    // "orders" and "GRN". The returned reference is valid until the next openForm(), closeForm()
    // or sendToHq(), all of which destroy the window.
    TPurchaseForm &openForm(const QString &tag)
    {
        closeForm();
        answers.clear();
        form = std::make_unique<TPurchaseForm>(*s.dm, prompt, pdf, tag);
        // The prompt follows the current window, so its boxes belong to the window on screen.
        prompt.setParent(form.get());
        form->show();
        form->activateWindow();
        // Typing into a grid relies on the application's focus widget, which exists only once a
        // window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    void closeForm()
    {
        // Leaves through the window's own button, as a user would, and lets any box this raises be
        // dealt with before the object is destroyed. With no window open it does nothing.
        if (form && form->isVisible()) {
            QTest::mouseClick(form->JvBitBtn1, Qt::LeftButton);
            settle();
        }
        form.reset();
    }
    // Keeps the event loop running while it waits, for up to ten seconds, until no queued answer
    // or window handler is outstanding.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(answers.idle(), 10000); }
    void click(QAbstractButton *b)
    {
        // Qt ignores a click on a disabled button without a word; checking first turns that into a
        // failure that names the button.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks with a Yes queued for its question; the boxes shown.
    QStringList clickYes(QAbstractButton *b)
    {
        // Earlier boxes are cleared so that the returned list holds those of this click alone. The
        // Yes is queued before clicking because the question comes up while the click is being
        // handled.
        answers.clear();
        answers.answer(true);
        click(b);
        settle();
        EXPECT_TRUE(WaitForDesk()) << b->objectName().toStdString() << " " << b->text().toStdString();
        return answers.texts();
    }
    // A cell typed as a person types it: the first key opens the editor, Enter takes the value.
    static void typeCell(DBGrid *g, const QString &field, const QString &value)
    {
        // The first character goes to the grid and the rest to the editor it opens: for "Widget",
        // W and then "idget". A single character such as "8" leaves nothing more to type but
        // Enter. The value must not be empty, or no editor opens and the check below fails.
        g->setFocus();
        g->focusField(field);
        QTest::keyClicks(g, value.left(1));
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, g);
        QTest::keyClicks(editor, value.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    // "Send Transactions to HQ" of the lists window at the branch; the boxes shown.
    QStringList sendToHq()
    {
        // Destroys the purchase window, so references from openForm() must not be used after a
        // sending.
        closeForm();
        TListsMenu menu(*s.dm, prompt);
        const ListsMenuLinks links = HeadOfficeRuns(*s.dm, hqModule, prompt);
        // The window is given its runs from outside, by caption; the button clicked below is found
        // by the same caption.
        for (auto it = links.constBegin(); it != links.constEnd(); ++it)
            menu.setOpener(it.key(), it.value());
        prompt.setParent(&menu);
        menu.show();
        menu.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&menu));
        // A sending works in both directions: in the first test the second one brings the closed
        // order to the branch as a notice.
        const QStringList shown = clickYes(menu.button(QStringLiteral("Send Transactions to HQ")));
        menu.hide();
        // The menu is a local object, so the prompt must let go of it before it is destroyed at
        // the end of this method.
        prompt.setParent(nullptr);
        return shown;
    }
};

TEST_F(RequisitionWindowsTest, ARequisitionBecomesAnOrderAndComesBackAsGoodsReceived)
{
    // The main window's branch captions: "Stock Recq." gives the requisitions, "GRN" the goods received.
    {
        // The block ends the main window's life before the purchase windows of the later steps are
        // opened.
        ExtractList extract;
        TMainForm main(*s.dm, prompt, extract, s.settingsPath());
        AttachPurchaseScreens(main, *s.dm, prompt, pdf, {});
        prompt.setParent(&main);
        main.show();
        s.loginAs(5);
        QTest::mouseClick(main.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
        // The captions, not the button names, tell what opens here: PurchaseInvButton gives the
        // requisitions, and RequisitionsButton the goods received.
        for (const auto &[button, mode] : {std::pair{main.PurchaseInvButton, PurchaseMode::Requisitions},
                                           std::pair{main.RequisitionsButton, PurchaseMode::GoodsReceived}}) {
            // Stays empty if no purchase window appears, so the comparison below fails instead of
            // passing on a default mode.
            std::optional<PurchaseMode> seen;
            // Registered before the click, since the handler both notes the mode and closes the
            // window that the click opens.
            answers.onWindow([&seen](QWidget *w) {
                auto *f = qobject_cast<TPurchaseForm *>(w);
                ASSERT_NE(f, nullptr);
                seen = f->mode();
                f->JvBitBtn1->click();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            EXPECT_EQ(seen, mode) << button->text().toStdString();
        }
        EXPECT_EQ(main.PurchaseInvButton->text(), QStringLiteral("Stock Recq."));
        EXPECT_EQ(main.RequisitionsButton->text(), QStringLiteral("GRN"));
        main.hide();
        prompt.setParent(nullptr);
    }

    // The branch asks for 10 widgets and processes the requisition.
    TPurchaseForm &r = openForm(QString());
    click(r.JvBitBtn2);
    // An ASSERT, because the grid typed into below can only be reached if the window has moved to
    // this page.
    ASSERT_EQ(r.PageControl1->currentWidget(), r.TabSheet3);
    click(r.JvBitBtn9);
    typeCell(r.JvDBGrid1, QStringLiteral("Description"), QStringLiteral("Widget"));
    // Ten at 5.00 each make the total of 50.00 that is checked after closing.
    typeCell(r.JvDBGrid1, QStringLiteral("Qty"), QStringLiteral("10"));
    typeCell(r.JvDBGrid1, QStringLiteral("CostPrice"), QStringLiteral("5.00"));
    typeCell(r.JvDBGrid1, QStringLiteral("LMStockNo"), QStringLiteral("RT1"));
    EXPECT_EQ(clickYes(r.JvBitBtn11), QStringList{QStringLiteral("Are you sure you want to close this Requisition?")});
    // RecqC marks the requisition as closed at the branch; the window title confirms that it has
    // not been sent yet.
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT CONCAT_WS('|', InvNo, InvClose, InvTotal, BranchNo) FROM invoice_db")),
              QStringLiteral("1|RecqC|50.00|3"));
    EXPECT_EQ(r.windowTitle(), QStringLiteral("Stock Requisition Status (Closed Requisition order not send to hq.)"));

    EXPECT_TRUE(sendToHq().contains(kFinished));
    // Reads through the head office's own connection. The number 1 and branch 3 travel with the
    // document, so it can be traced back to its sender.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT_WS('|', i.InvNo, i.InvClose, i.BranchNo, l.Qty, l.LMStockNo) FROM invoice_db i "
                                      "JOIN invoiceitem_db l ON l.LinkId = i.Nr")),
              QStringLiteral("1|RecqC|3|10.00|RT1"));

    // The head office makes an order of it, gives it its supplier's account and closes it.
    atHeadOffice();
    TPurchaseForm &h = openForm(QStringLiteral("hqrecq"));
    EXPECT_EQ(clickYes(h.JvBitBtn16), QStringList{QStringLiteral("Are you sure you want to Convert this Requisition to a order inv!")});
    // Converting keeps the requisition, now RecqR, and adds the order as a second document in
    // state OrdrO.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(InvClose ORDER BY Nr) FROM invoice_db")), QStringLiteral("RecqR,OrdrO"));
    // Asked again, the extra question; No makes nothing.
    answers.clear();
    // The answers are used in the order they are queued: Yes to the conversion, then No to making
    // another order. clickYes() queues a single answer and would not do here.
    answers.answer(true);
    answers.answer(false);
    click(h.JvBitBtn16);
    settle();
    // Index 1 is the second question. value() returns an empty string if it was never asked, so
    // the check fails without reading past the end.
    EXPECT_EQ(answers.asked().value(1), QStringLiteral("This Requisition is already a order do you want to create another order"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'OrdrO'")), QStringLiteral("1"));

    TPurchaseForm &o = openForm(QStringLiteral("orders"));
    click(o.JvBitBtn3);
    // The account is typed between the clicks on JvBitBtn3 and JvBitBtn4; the query below shows
    // that CR01 was stored with the order.
    o.GLDebNoEdit->setFocus();
    QTest::keyClicks(o.GLDebNoEdit, QStringLiteral("CR01"));
    click(o.JvBitBtn4);
    EXPECT_EQ(clickYes(o.JvBitBtn11), QStringList{QStringLiteral("Are you sure you want to close this Order?")});
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT_WS('|', InvNo, BranchNo, GLDebNo, InvClose) FROM invoice_db WHERE InvClose LIKE 'Ordr%'")),
              QStringLiteral("1|3|CR01|OrdrC"));
    // Closing again asks the same question, and the Yes leads to a notice. One queued answer is
    // enough, as the second box only informs.
    EXPECT_EQ(clickYes(o.JvBitBtn11), (QStringList{QStringLiteral("Are you sure you want to close this Order?"),
                                                  QStringLiteral("Order already closed!")}));

    // The branch collects it as a goods received notice: 8 of the 10 came.
    atBranch();
    // Before this the order existed at the head office alone. The sending creates the branch's
    // open notice, GRNO, with the supplier's account taken along.
    EXPECT_TRUE(sendToHq().contains(kFinished));
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT CONCAT_WS('|', InvNo, InvClose, GLDebNo) FROM invoice_db WHERE InvClose LIKE 'GRN%'")),
              QStringLiteral("1|GRNO|CR01"));
    TPurchaseForm &g = openForm(QStringLiteral("GRN"));
    // Filled inside the handler and compared after it, so the list stays empty and the check fails
    // if the window never opens.
    QStringList grnColumns;
    // Must be in place before JvBitBtn10 is clicked, because that click opens the window the
    // handler types into and closes.
    answers.onWindow([&](QWidget *w) {
        auto *grn = qobject_cast<TGrnForm *>(w);
        ASSERT_NE(grn, nullptr);
        EXPECT_EQ(grn->windowTitle(), QStringLiteral("Goods Received Notice"));
        for (int c = 0; c < grn->JvDBGrid1->model()->columnCount(); ++c)
            if (!grn->JvDBGrid1->isColumnHidden(c))
                grnColumns << grn->JvDBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        // The received quantity is kept in the field Price2, shown as "Qty Received". Qty keeps
        // the ordered amount, so the line ends up with 10 ordered and 8 received.
        typeCell(grn->JvDBGrid1, QStringLiteral("Price2"), QStringLiteral("8"));
        QTest::mouseClick(grn->JvBitBtn1, Qt::LeftButton);
    });
    click(g.JvBitBtn10);
    settle();
    EXPECT_EQ(grnColumns, (QStringList{QStringLiteral("Stock No"), QStringLiteral("Description"), QStringLiteral("Qty Ordered"),
                                       QStringLiteral("Qty Received"), QStringLiteral("Cost Price (Excl)")}));
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT CONCAT_WS('|', Qty, Price2, CostPrice) FROM invoiceitem_db l JOIN invoice_db i "
                                            "ON i.Nr = l.LinkId WHERE i.InvClose = 'GRNO'")),
              QStringLiteral("10.00|8.00|5.00"));
    EXPECT_EQ(clickYes(g.JvBitBtn11), QStringList{QStringLiteral("Are you sure you want to close this Goods Received Notice (GRN)?")});
    // The stock of 2 rises by the 8 received, not by the 10 ordered, which would give 12.
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {branchItem}), QStringLiteral("10.00"));
    answers.clear();
    click(g.JvBitBtn10);
    settle();
    EXPECT_TRUE(WaitForDesk());
    // On a closed notice the same button gives a message instead of the entry window, so no
    // handler is registered this time.
    EXPECT_EQ(answers.told(), QStringList{QStringLiteral("GRN already closed!")});
    EXPECT_EQ(clickYes(g.JvBitBtn11), (QStringList{QStringLiteral("Are you sure you want to close this Goods Received Notice (GRN)?"),
                                                  QStringLiteral("GRN already closed!")}));
    // The second attempt must leave the stock alone; booking the 8 once more would give 18.
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {branchItem}), QStringLiteral("10.00"));

    // Sent back: an open purchase invoice at the head office, and the order carries what came.
    EXPECT_TRUE(sendToHq().contains(kFinished));
    // The purchase invoice carries both figures, 10 ordered in Qty and 8 received in Price2.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT_WS('|', i.InvNo, i.BranchNo, i.GLDebNo, l.Qty, l.Price2, l.LMStockNo) FROM invoice_db i "
                                      "JOIN invoiceitem_db l ON l.LinkId = i.Nr WHERE i.InvClose = 'PurcO'")),
              QStringLiteral("1|3|CR01|10.00|8.00|RT1"));
    // On the order itself the quantity is replaced: its Qty of 10 becomes 8.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT l.Qty FROM invoice_db i JOIN invoiceitem_db l ON l.LinkId = i.Nr WHERE i.InvClose = 'OrdrC'")),
              QStringLiteral("8.00"));
    // A null SyncHQ would mark a document still waiting to be sent; after the last sending the
    // branch has none.
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), QStringLiteral("0"));
}

TEST_F(RequisitionWindowsTest, ReceivedQuantitiesAreRefusedOnANoticeClosedAtAnotherWorkstation)
{
    // A notice the branch collected, open in this window and closed at another workstation.
    const qlonglong notice = RunSql(branch(), QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, BranchNo, ClientName, InvDate) "
                                                             "VALUES (4, 'GRNO', ?, 'Supplier', 20250601)"), {kBranch})
                                 .lastInsertId().toLongLong();
    // Nothing received yet: Price2 starts at 0, so a refused entry can be recognised by the value
    // staying 0.00.
    RunSql(branch(), QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Description, Qty, Price2, CostPrice) "
                                    "VALUES (?, 'RT1', 'Widget', 10, 0, 5)"), {notice});
    TPurchaseForm &g = openForm(QStringLiteral("GRN"));
    answers.onWindow([&](QWidget *w) {
        auto *grn = qobject_cast<TGrnForm *>(w);
        ASSERT_NE(grn, nullptr);
        // The state changes behind the window's back, after it has opened and over another
        // connection, so the window still takes the notice to be open when the quantity is typed.
        RunSql(branch(), QStringLiteral("UPDATE invoice_db SET InvClose = 'GRNC' WHERE Nr = ?"), {notice});
        // Typed from the window's own event loop: the refusal's box opens there.
        QTimer::singleShot(0, grn, [grn] {
            // Using grn as the timer's context means this is skipped if the window is destroyed
            // before the timer fires.
            typeCell(grn->JvDBGrid1, QStringLiteral("Price2"), QStringLiteral("8"));
            QTest::mouseClick(grn->JvBitBtn1, Qt::LeftButton);
        });
    });
    click(g.JvBitBtn10);
    settle();
    EXPECT_TRUE(WaitForDesk());
    // Other boxes may appear as well, so the check asks for this message among them and prints the
    // whole list on failure.
    EXPECT_TRUE(answers.told().contains(QStringLiteral("This goods received note was closed at another workstation; it was read again.")))
        << answers.texts().join(QLatin1Char('|')).toStdString();
    // Neither the line nor the stock may change: the typed 8 is not stored, and the branch still
    // holds its 2 widgets.
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT Price2 FROM invoiceitem_db WHERE LinkId = ?"), {notice}), QStringLiteral("0.00"));
    EXPECT_EQ(text(branch(), QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {branchItem}), QStringLiteral("2.00"));
}

} // namespace
