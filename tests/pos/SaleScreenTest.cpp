// The sale screen driven through its real controls on an X server, with the
// program's real message boxes.
#include "SaleScreenFixture.h"

#include "core/DateCodes.h"
#include "pos/DocumentCodes.h"
#include "pos/ui/PriceChooseFrm.h"
#include "support/OnModal.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Holds the stock that the tests below sell and two helpers for rights and locks. The screen
// itself is not opened here: a test first writes its settings, users and documents, then calls
// open(), and from there works through the real controls and compares the screen with the rows on
// the server.
class SaleScreenTest : public SaleScreenFixture {
protected:
    // Connects and fills the stock but opens no screen, so that a test can still prepare what the
    // screen reads while it opens.
    void SetUp() override
    {
        s.connect();
        // The prices are picked for the price chooser: Bread has no second price, Milk has one
        // equal to its first, and Jam has a different one (4.00 and 3.50). Changing a price or a
        // cost here shifts the totals and the markup limits worked out in the tests.
        RunSql(s.dm->database(), QStringLiteral(
            "INSERT INTO stock_db (Nr, Description, Barcode, LMStockNo, CostPrice, SalesPrice, SalesPrice2, Qty, NonStockItem) VALUES "
            "(1, 'Bread', '6001', 'BR1', 8.00, 10.00, NULL, 50, 'False'), "
            "(2, 'Milk', '6002', 'MI2', 1.00, 2.50, 2.50, 50, 'False'), "
            "(3, 'Jam', '6003', 'JA3', 3.00, 4.00, 3.50, 50, 'False'), "
            "(4, 'Branch copy', '6004', 'BC4', 1, 1, 0, 5, 'False')"));
        // Moves item 4 to another branch, so that its barcode exists in the table and must still
        // not be found by a scan.
        RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET BranchNo = 2 WHERE Nr = 4"));
    }
    // Asks the grid's model for the cell's flags instead of opening an editor, so the check
    // changes neither focus nor data. The answer depends on the user's rights and the override at
    // that moment, so call it after the step that should lock or unlock the column.
    bool editable(const char *field, int row = 0)
    {
        DatasetModel *m = form->JvDBGrid1->datasetModel();
        return (m->flags(m->index(row, form->JvDBGrid1->columnOfField(QString::fromLatin1(field)))) & Qt::ItemIsEditable) != 0;
    }
    // The name goes to whatever control has the focus after the click, so the button has to leave
    // it in the name edit; the password edit is focused explicitly. Enter submits both. A refused
    // login is not reported here: the caller checks `boxes` or SupervisorOverride.
    void supervisorLogin(const QString &name, const QString &password)
    {
        // click() waits until no message box is open, so a box left from an earlier step cannot
        // swallow the keys that follow.
        click(form->JvSpeedButton5);
        TypeKeys(name);
        form->Edit3->setFocus();
        TypeKeys(password);
        PressKey(Qt::Key_Return);
    }
};

// Follows one sale through its totals, checking the screen and the stored lines after each change.
// The later steps depend on the scan order, as they address lines by row.
TEST_F(SaleScreenTest, RingUpScanningChangeQuantityAndDeleteALine)
{
    TInvoiceForm &f = open();
    // Bread is scanned twice and stays two lines, giving rows 0 Bread, 1 Milk, 2 Bread, 3 Jam.
    newSale({QStringLiteral("6001"), QStringLiteral("6002"), QStringLiteral("6001"), QStringLiteral("6003")});
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(lines().recordCount(), 4);
    EXPECT_EQ(invoice().text(QStringLiteral("InvClose")), DocState::Open);
    EXPECT_EQ(invoice().text(QStringLiteral("ClientName")), QStringLiteral("Cash"));
    EXPECT_EQ(invoice().text(QStringLiteral("InvBy")), QStringLiteral("level3"));
    // 10.00 + 2.50 + 10.00 + 4.00 = 26.50.
    EXPECT_EQ(f.SaleTotal, Money::fromCents(2650));
    EXPECT_EQ(f.Total->text(), QStringLiteral("Total: R 26.50"));
    EXPECT_EQ(f.VAT->text(), QStringLiteral("VAT: R 3.25"));
    EXPECT_EQ(f.DescDisp->text(), QStringLiteral("Jam R 4.00"));
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Open"));
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {invoice().value(QStringLiteral("Nr"))}).toInt(), 4);
    // The cost is copied from the stock item to the line. Two lines hold item 1, hence the LIMIT.
    EXPECT_EQ(server(QStringLiteral("SELECT CostPrice FROM invoiceitem_db WHERE StockNo = 1 LIMIT 1")).toString(), QStringLiteral("8.00"));

    // F4: the grid's cursor on the quantity of the last line; typing opens the cell, one Enter saves it
    PressKey(Qt::Key_F4);
    // Rows count from 0, so 3 is the Jam line, the last of four.
    EXPECT_EQ(lines().currentRow(), 3);
    TypeKeys(QStringLiteral("3"));
    PressKey(Qt::Key_Return);
    // The focus may return to the barcode edit only after further events have run, so it is waited
    // for before the totals are read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Edit1->hasFocus(); }));
    // Three Jam instead of one: 26.50 - 4.00 + 3 x 4.00 = 34.50.
    EXPECT_EQ(f.SaleTotal, Money::fromCents(3450));
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db WHERE StockNo = 3")).toString(), QStringLiteral("3.00"));

    // F4 goes to the last line again, row 3, and two steps up reach row 1, Milk.
    PressKey(Qt::Key_F4);
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Up);
    EXPECT_EQ(lines().currentRow(), 1);
    // The answer is set before the key is pressed, because the question comes up while the key is
    // being handled.
    boxes.answer(true);
    PressKey(Qt::Key_Delete);
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Are you sure you want to delete line Milk")});
    EXPECT_EQ(lines().recordCount(), 3);
    // 34.50 less the Milk line of 2.50 is 32.00.
    EXPECT_EQ(f.SaleTotal, Money::fromCents(3200));
    EXPECT_EQ(focused(), f.Edit1);
}

// A code that matches no item of this branch adds no line, whatever characters it holds.
TEST_F(SaleScreenTest, UnknownCodesAreNotFoundWhateverTheyHold)
{
    TInvoiceForm &f = open();
    click(f.Button4);
    // The codes cover an unknown number, quotes that must be compared as plain text, a leading
    // space that is not trimmed away to find Bread, a text of 200 characters, and an item of
    // branch 2.
    for (const QString &code : {QStringLiteral("9999"), QStringLiteral("6001' OR '1'='1"), QStringLiteral(" 6001"),
                                QString(200, QLatin1Char('7')), QStringLiteral("6004")}) // a branch copy is not sold here
        scan(code);
    // One message and one beep for each of the five codes; the edit is emptied so that the next
    // scan starts clean.
    EXPECT_EQ(boxes.told(), QStringList(5, QStringLiteral("Can't find product!")));
    EXPECT_EQ(prompt.beeps, 5);
    EXPECT_TRUE(f.Edit1->text().isEmpty());
    EXPECT_EQ(lines().recordCount(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM stock_db")).toInt(), 4);
}

TEST_F(SaleScreenTest, LedgerCodeServesAsBarcodeWhenSet)
{
    // With this setting LMStockNo takes the place of the barcode and is not tried in addition to
    // it: JA3 finds Jam, while Jam's own barcode 6003 is then unknown.
    s.settings().writeBool(Keys::LMStockNoBarcode, true);
    open();
    newSale({QStringLiteral("JA3"), QStringLiteral("6003")});
    EXPECT_EQ(lines().recordCount(), 1);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Can't find product!")});
}

TEST_F(SaleScreenTest, SecondPriceChooser)
{
    TInvoiceForm &f = open();
    f.EnableSecondPrice->setChecked(true);
    click(f.Button4);
    {
        // The handler has to exist before the scan, since the chooser is modal and scan() does not
        // return until it is closed. ran() then proves that the chooser really came up; without it
        // the checks inside could be skipped unnoticed.
        OnModal choose([](QDialog *d) {
            auto *chooser = qobject_cast<TPriceChooseForm *>(d);
            ASSERT_NE(chooser, nullptr);
            EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose Sales Price"));
            EXPECT_EQ(chooser->Price1->text(), QStringLiteral("4.00"));
            EXPECT_EQ(chooser->Price2->text(), QStringLiteral("3.50"));
            QTest::mouseClick(chooser->Price2, Qt::LeftButton);
        });
        scan(QStringLiteral("6003"));
        EXPECT_TRUE(choose.ran());
    }
    // The line just added is the current one, so its price is read without moving: the second
    // price, 3.50.
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money::fromCents(350));
    {
        OnModal closeIt([](QDialog *d) { d->close(); }); // closed without a choice
        scan(QStringLiteral("6003"));
        EXPECT_TRUE(closeIt.ran());
    }
    // Closing the chooser without a choice still adds the line, with a price of zero; the record
    // count below includes it.
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money());
    scan(QStringLiteral("6002")); // second price equal to the first: no chooser
    scan(QStringLiteral("6001")); // no second price: no chooser
    EXPECT_EQ(lines().recordCount(), 4);
    // Four scans so far and two beeps, as many as there were choosers.
    EXPECT_EQ(prompt.beeps, 2);
    // With the option off, Jam is sold at its first price again and no chooser is expected.
    f.EnableSecondPrice->setChecked(false);
    scan(QStringLiteral("6003"));
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money::fromCents(400));
}

// The list depends on the user's level, the month, the kind of document and the CurrentUser
// setting. Each of the four documents differs from number 1 in one respect, so a wrong filter
// shows up as a particular number.
TEST_F(SaleScreenTest, ListFiltersByUserAndMonth)
{
    const QDate today = QDate::currentDate();
    const int first = DateToCode(QDate(today.year(), today.month(), 1));
    // The day before the first of the month, taken with addDays so that January leads back into
    // December of the previous year. Together with `first` it tests both sides of the month's
    // boundary.
    const int lastOfPrevious = DateToCode(QDate(today.year(), today.month(), 1).addDays(-1));
    addDocument(DocState::Close, QStringLiteral("level3"), first, 1);
    addDocument(DocState::Close, QStringLiteral("level3"), lastOfPrevious, 2);
    addDocument(DocState::Close, QStringLiteral("other"), first, 3);
    addDocument(DocState::PurcO, QStringLiteral("level3"), first, 4);
    // Collects the document numbers in list order by row index, so the order is compared as well
    // as the contents.
    const auto listed = [this] {
        QList<int> n;
        for (int r = 0; r < invoice().recordCount(); ++r)
            n << invoice().value(r, invoice().fieldIndex(QStringLiteral("InvNo"))).toInt();
        return n;
    };
    TInvoiceForm &f = open(3);
    // Level 3 sees its own sale of this month: 2 is from last month, 3 belongs to another user,
    // and 4 is no sale.
    EXPECT_EQ(listed(), QList<int>{1});
    f.ShowAllInvoices->trigger();
    // Showing all lifts the month but keeps the user and the kind of document, so 2 joins and 3
    // and 4 stay out.
    EXPECT_EQ(listed(), (QList<int>{1, 2}));
    // open() builds the new screen before the old one is released, so the old one is dropped first
    // to keep two screens from sharing the same tables.
    form.reset();
    open(4);
    // Level 4 sees the sales of other users too, but still only this month's.
    EXPECT_EQ(listed(), (QList<int>{1, 3}));
    form.reset();
    s.settings().writeBool(Keys::CurrentUser, true);
    open(4);
    // With CurrentUser on, level 4 is also limited to its own sales, and level4 has made none.
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(SaleScreenTest, ItemEntryNeedsAnOpenSale)
{
    const QDate today = QDate::currentDate();
    // This lay-buy is the only document, so the screen opens on it and there is no open sale to
    // add items to.
    addDocument(DocState::LaybO, QStringLiteral("level3"), DateToCode(today), 7);
    TInvoiceForm &f = open();
    EXPECT_FALSE(f.dataLinksEnabled()); // opened on a lay-buy: nothing shown
    EXPECT_TRUE(f.DBEdit1->text().isEmpty());
    f.Edit1->setFocus();
    // A single key is enough for the refusal; it does not wait for Enter.
    PressKey(Qt::Key_6);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Create new Invoice First!")});
    click(f.SearchButton);
    EXPECT_EQ(boxes.told().size(), 2);
    // a closed sale refuses too, and its lines cannot be deleted
    newSale({QStringLiteral("6001")});
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'Close' WHERE Nr = ?"), {invoice().value(QStringLiteral("Nr"))});
    // Unlike a sale closed behind the screen's back, this one is read again, so the screen itself
    // knows that it is closed and refuses before anything is stored.
    invoice().requery();
    f.RefreshInvoiceHeader();
    boxes.clear();
    // Four digits and Enter make five keys, hence the five refusals expected below; Delete in the
    // grid adds the sixth message, with its own text.
    scan(QStringLiteral("6001"));
    PressKey(Qt::Key_F4);
    PressKey(Qt::Key_Delete);
    // every key typed, Enter too, is refused
    EXPECT_EQ(boxes.told(), QStringList(5, QStringLiteral("Create new Invoice First!"))
                                << QStringLiteral("You can't delete an item on an closed Invoice!"));
    EXPECT_EQ(lines().recordCount(), 1);
}

// Another till closed the sale after this screen read it: the stored sale decides.
TEST_F(SaleScreenTest, ASaleClosedElsewhereTakesNoLineAndGivesNoneUp)
{
    // The stored state is changed by SQL without a requery, which leaves the screen believing that
    // the sale is open. The refusal therefore has to come from checking the server when the line
    // is added or deleted.
    TInvoiceForm &f = open();
    newSale({QStringLiteral("6001"), QStringLiteral("6002")});
    const QVariant nr = invoice().value(QStringLiteral("Nr"));
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'Close', InvNo = 9 WHERE Nr = ?"), {nr});
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Open")); // this screen has not seen it yet

    scan(QStringLiteral("6003"));
    const QString closedElsewhere = QStringLiteral("This invoice was closed at another workstation; it was read again.");
    // One message for the whole scan: the keys were accepted because the screen still showed an
    // open sale, and only storing the line was refused.
    EXPECT_EQ(boxes.told(), QStringList{closedElsewhere});
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toInt(), 2);
    EXPECT_EQ(lines().recordCount(), 2);
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close")); // read again

    // the same for deleting, when the screen still shows the sale open
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'Open' WHERE Nr = ?"), {nr});
    // Makes the screen show the sale as open again; the update after it then changes the stored
    // state to a lay-buy without the screen reading it.
    invoice().requery();
    f.RefreshInvoiceHeader();
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'LaybO' WHERE Nr = ?"), {nr});
    boxes.clear();
    f.Edit1->setFocus();
    PressKey(Qt::Key_F4);
    boxes.answer(true);
    PressKey(Qt::Key_Delete);
    // The question comes first and the refusal after the yes, so the stored state is checked at
    // the moment of deleting. F4 chose the last line, Milk.
    EXPECT_EQ(boxes.texts(), (QStringList{QStringLiteral("Are you sure you want to delete line Milk"), closedElsewhere}));
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toInt(), 2);
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: LaybO"));
}

TEST_F(SaleScreenTest, GridLocksByRightsAndOverride)
{
    // One user on each side of the limit: level 5 may give the override, level 4 may not, even
    // with the right password.
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    s.addUser(QStringLiteral("manager"), QStringLiteral("m4n"), 4);
    TInvoiceForm &f = open(3);
    newSale({QStringLiteral("6001")});
    PressKey(Qt::Key_F4);
    // At level 3 only the quantity of these three columns is open to the cashier.
    EXPECT_TRUE(editable("Qty"));
    EXPECT_FALSE(editable("Price"));
    EXPECT_FALSE(editable("Discount"));
    PressKey(Qt::Key_F1);
    // a manager's login is no supervisor; the boss's is, by exact name only
    supervisorLogin(QStringLiteral("manager"), QStringLiteral("m4n"));
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Wrong Password")});
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    f.Edit2->setFocus();
    // The right password with the name in capitals is refused: the name is compared by case.
    TypeKeys(QStringLiteral("BOSS"));
    f.Edit3->setFocus();
    TypeKeys(QStringLiteral("b0ss"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    f.Edit2->setFocus();
    TypeKeys(QStringLiteral("boss"));
    f.Edit3->setFocus();
    TypeKeys(QStringLiteral("b0ss"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("True"));
    EXPECT_FALSE(f.PasswordPanel->isVisible());

    // into the grid, a discount typed in its cell, out to the cash edit by mouse from the open editor
    f.Edit1->setFocus();
    PressKey(Qt::Key_F4);
    EXPECT_TRUE(editable("Price"));
    EXPECT_TRUE(editable("Discount"));
    doubleClickCell(0, QStringLiteral("Discount"));
    ASSERT_NE(focused(), f.JvDBGrid1); // the cell's editor
    typeOver(QStringLiteral("10"));
    // Leaving the open editor with the mouse has to save the discount without Enter; the next
    // check reads it from the server.
    click(f.CashEdit);
    EXPECT_EQ(server(QStringLiteral("SELECT Discount FROM invoiceitem_db")).toString(), QStringLiteral("10.00"));
    // 10.00 less 10 percent is 9.00.
    EXPECT_EQ(f.SaleTotal, Money::units(9));
    // the override ends; entering the grid again locks the cashier's columns
    f.Edit1->setFocus();
    PressKey(Qt::Key_F9);
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    // Locked as soon as the override ends, before the grid is entered again; the checks after F4
    // make sure that entering it does not open the columns.
    EXPECT_FALSE(editable("Discount"));
    PressKey(Qt::Key_F4);
    EXPECT_FALSE(editable("Discount"));
    EXPECT_FALSE(editable("Price"));
}

// A value the line cannot hold: one error box, the line stays in the grid to be
// corrected, and the focus coming back from the box changes nothing.
TEST_F(SaleScreenTest, ARefusedLineShowsOneErrorAndStaysToBeCorrected)
{
    TInvoiceForm &f = open(4);
    newSale({QStringLiteral("6001")});
    PressKey(Qt::Key_F4);
    // The cell takes this number, but the line cannot be saved with it. The line stays in Edit
    // with the server still holding 1.00.
    TypeKeys(QStringLiteral("1000000"));
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(WaitForDesk());
    ASSERT_EQ(boxes.errors().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("Qty"))) << boxes.errors()[0].toStdString();
    EXPECT_EQ(lines().state(), Dataset::State::Edit);
    // The focus may be on the grid or on an editor inside it; either lets the cashier go on
    // correcting.
    EXPECT_TRUE(f.JvDBGrid1->isAncestorOf(focused()) || focused() == f.JvDBGrid1);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("1.00"));

    // not a number: refused as it is handed over; the cell keeps the text to be corrected
    TypeKeys(QStringLiteral("abc"));
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(WaitForDesk());
    ASSERT_EQ(boxes.errors().size(), 2) << boxes.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.errors()[1].contains(QStringLiteral("abc"))) << boxes.errors()[1].toStdString();
    // Has to hold before the next line, which uses the focused editor without checking the cast
    // for null.
    ASSERT_TRUE(f.JvDBGrid1->isEditing());
    EXPECT_EQ(qobject_cast<QLineEdit *>(focused())->text(), QStringLiteral("abc"));
    // Replaces the rejected text as a whole; typed after it, the 2 could give "abc2". The
    // corrected line saves with no third error and totals 2 x 10.00.
    typeOver(QStringLiteral("2"));
    PressKey(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.Edit1->hasFocus(); }));
    EXPECT_EQ(boxes.errors().size(), 2);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("2.00"));
    EXPECT_EQ(f.SaleTotal, Money::units(20));
}

TEST_F(SaleScreenTest, LinesBelowTheMarkupAreRedAndOverStockGreen)
{
    // The limit is the cost plus 25 percent: 8.00 x 1.25 = 10.00 for Bread and 1.00 x 1.25 = 1.25
    // for Milk, so neither line starts out red.
    s.settings().writeInteger(Keys::MinimumMarkup, 25); // cost 8.00 needs 10.00
    s.settings().writeBool(Keys::NegQty, true);
    RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = 0.4 WHERE Nr = 2"));
    TInvoiceForm &f = open(4);
    newSale({QStringLiteral("6001"), QStringLiteral("6002")});
    DatasetModel *m = f.JvDBGrid1->datasetModel();
    // An invalid value means that the model sets no colour and the grid draws its default one.
    EXPECT_FALSE(m->data(m->index(0, 1), Qt::ForegroundRole).isValid()); // 10.00 is allowed
    EXPECT_EQ(m->data(m->index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen)); // 1 > 0 on hand
    lines().moveTo(0);
    lines().edit();
    // One cent below the limit of 10.00, which shows that the limit itself is allowed and anything
    // less is not.
    lines().setValue(QStringLiteral("Price"), QStringLiteral("9.99"));
    lines().post();
    EXPECT_EQ(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(SaleScreenTest, BrowsingAndFindingByRights)
{
    const int today = DateToCode(QDate::currentDate());
    addDocument(DocState::Close, QStringLiteral("level2"), today, 11);
    addDocument(DocState::Close, QStringLiteral("level2"), today, 12);
    // Has to run before the second number 11 is added, or both would move to branch 5. The order
    // stored is 5/11, 0/12, 0/11.
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET BranchNo = 5 WHERE InvNo = 11"));
    addDocument(DocState::Close, QStringLiteral("level2"), today, 11);
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    TInvoiceForm &f = open(2);
    // The screen opens on the newest document, the 11 of branch 0.
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 11);
    click(f.JvSpeedButton1);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("You don't have permision to go in here!")});
    supervisorLogin(QStringLiteral("boss"), QStringLiteral("b0ss"));
    click(f.JvSpeedButton1);
    // With the override the same button goes one document back, from 0/11 to 0/12.
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 12);
    EXPECT_TRUE(f.dataLinksEnabled());
    click(f.JvSpeedButton10);
    f.FindInvEdit->setFocus();
    TypeKeys(QStringLiteral("11"));
    // Number 11 exists in two branches, so the branch decides: 0 gives the newer one.
    f.JvSpinEdit1->setValue(0);
    click(f.JvBitBtn3);
    EXPECT_EQ(invoice().integer(QStringLiteral("BranchNo")), 0);
    f.JvSpinEdit1->setValue(9); // no such branch: the first number 11
    click(f.JvBitBtn3);
    EXPECT_EQ(invoice().integer(QStringLiteral("BranchNo")), 5);
    EXPECT_EQ(f.InvoiceNoLabel->text(), QStringLiteral("Invoice No: 5/11"));
}

TEST_F(SaleScreenTest, SupervisorFunctionsOfTheEditMenu)
{
    const int today = DateToCode(QDate::currentDate());
    const qlonglong closed = addDocument(DocState::Close, QStringLiteral("level3"), today, 20);
    // A document already given a shift mark, so that marking it as not shifted has something to
    // take away.
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ShiftSet = '20261201' WHERE Nr = ?"), {closed});
    // LinkID 20 is the document's InvNo, not its Nr; deleting the document has to take this row
    // along.
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO trans_db (LinkID, Ammount, BranchNo) VALUES (20, 5, 0)"));
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    TInvoiceForm &f = open(3);
    f.MarkNotShiftedAction->trigger();
    f.DeleteInvoiceAction->trigger();
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(boxes.told(), QStringList(3, QStringLiteral("You don't have permission to go in here!")));
    // with the override: marking and deleting, but never clearing
    supervisorLogin(QStringLiteral("boss"), QStringLiteral("b0ss"));
    boxes.clear();
    boxes.answer(true);
    f.MarkNotShiftedAction->trigger();
    // A NULL would read as an empty string here too, so the next check is needed to tell the two
    // apart.
    EXPECT_EQ(server(QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {closed}).toString(), QString());
    EXPECT_EQ(server(QStringLiteral("SELECT ShiftSet IS NULL FROM invoice_db WHERE Nr = ?"), {closed}).toInt(), 0); // empty, not NULL
    // The question is asked again before the screen says that the mark is already gone, so this
    // call needs an answer as well.
    boxes.answer(true);
    f.MarkNotShiftedAction->trigger();
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Invoice are already marked not end of shifted, run end of shift again or call support!")});
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("You don't have permission to go in here!"));
    boxes.answer(true);
    f.DeleteInvoiceAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(), 0);
    // an open sale may be deleted by anyone
    f.SuDisableClick();
    // The override is off again, so what permits this deletion at level 3 is that the sale is
    // open.
    newSale({QStringLiteral("6001")});
    boxes.answer(true);
    f.DeleteInvoiceAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")).toInt(), 0);
    // The quantity is still the 50 of the start: deleting a sale that was never closed leaves the
    // stock as it was.
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("50.00"));
    // Collected since boxes.clear(): two markings and two deletions. The refused clearing is
    // missing because it stops before its question.
    EXPECT_EQ(boxes.asked(), QStringList(2, QStringLiteral("Are you sure you want to Mark Current invoice as not end of shifted!"))
                                 << QStringLiteral("Are you sure you want to Delete the Selected Invoice!")
                                 << QStringLiteral("Are you sure you want to Delete the Selected Invoice!"));
}

// After "Delete Invoice" the document that took its place is current, so a second
// delete takes that one and never jumps to the oldest of the list.
TEST_F(SaleScreenTest, DeletingLeavesTheNeighbourCurrent)
{
    const int today = DateToCode(QDate::currentDate());
    QList<qlonglong> nr;
    for (int n = 31; n <= 34; ++n)
        nr << addDocument(DocState::Close, QStringLiteral("level5"), today, n);
    TInvoiceForm &f = open(5);
    // The list runs from 31 to 34 and opens on the newest; two steps back reach 32, which has
    // neighbours on both sides.
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 34);
    click(f.JvSpeedButton1);
    click(f.JvSpeedButton1);
    ASSERT_EQ(invoice().integer(QStringLiteral("InvNo")), 32);
    boxes.answer(true);
    f.DeleteInvoiceAction->trigger();
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 33);
    EXPECT_EQ(f.InvoiceNoLabel->text(), QStringLiteral("Invoice No: 0/33"));
    boxes.answer(true);
    f.DeleteInvoiceAction->trigger(); // the neighbour, not the oldest
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 34);
    boxes.answer(true);
    f.DeleteInvoiceAction->trigger(); // the last of the list: its predecessor comes up
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 31);
    EXPECT_EQ(server(QStringLiteral("SELECT GROUP_CONCAT(InvNo) FROM invoice_db")).toString(), QStringLiteral("31"));
}

TEST_F(SaleScreenTest, ClearAllInvoicesByAnAdministrator)
{
    const int today = DateToCode(QDate::currentDate());
    addDocument(DocState::Close, QStringLiteral("x"), today, 1);
    // Clearing takes purchase documents too, not just the sales.
    addDocument(DocState::PurcC, QStringLiteral("x"), today, 2);
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO trans_db (LinkID, Ammount) VALUES (1, 5)"));
    TInvoiceForm &f = open(5);
    boxes.answer(false);
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 2);
    boxes.answer(true);
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Finished with Delete")});
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 0);
    // Clearing leaves the payment rows in place, unlike deleting a single document.
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(), 1);
}

TEST_F(SaleScreenTest, ClosingWithUnsavedHeaderAsksFirst)
{
    TInvoiceForm &f = open();
    click(f.Button4);
    f.Edit1->setFocus();
    // F12 leads to the client name; typing there puts the header into Edit, which is what makes
    // closing ask.
    PressKey(Qt::Key_F12);
    TypeKeys(QStringLiteral("Mrs Smith"));
    EXPECT_EQ(s.dm->InvoiceState(), QStringLiteral("Edit"));
    boxes.answer(false);
    click(f.JvBitBtn2);
    EXPECT_TRUE(f.isVisible());
    boxes.answer(true);
    click(f.JvBitBtn2);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(boxes.asked(), QStringList(2, QStringLiteral("Do you want to exit without saving?")));
    // The yes gives up the typed name, so the stored one is still that of the new sale.
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM invoice_db")).toString(), QStringLiteral("Cash"));
    // The data module outlives the screen, so closing has to leave its stock table closed and no
    // longer read-only.
    EXPECT_FALSE(s.dm->StockTable.isActive());
    EXPECT_FALSE(s.dm->StockTable.isReadOnly());
}

// Esc closes the screen as its close button does: a line changed and not saved
// yet is given up only after the question.
TEST_F(SaleScreenTest, EscAsksBeforeGivingUpAChangedLine)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("6001")});
    PressKey(Qt::Key_F4);
    TypeKeys(QStringLiteral("4"));
    PressKey(Qt::Key_Tab); // the cell takes the value; the line is not saved yet
    EXPECT_EQ(lines().state(), Dataset::State::Edit);
    boxes.answer(false);
    PressKey(Qt::Key_Escape);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(lines().state(), Dataset::State::Edit);
    // Answering no keeps the typed 4 in the line, not just the window on the screen.
    EXPECT_EQ(lines().money(QStringLiteral("Qty")), Money::units(4));
    boxes.answer(true);
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(boxes.asked(), QStringList(2, QStringLiteral("Do you want to exit without saving?")));
    // Answering yes drops the change, and the server keeps the quantity that was scanned.
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("1.00"));

    // with nothing pending, Esc just closes
    open();
    boxes.clear();
    PressKey(Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.texts().isEmpty());
}

// A new sale is stored with the empty end-of-shift mark the end-of-shift run
// looks for; sales an earlier version stored with NULL get it when the screen opens.
TEST_F(SaleScreenTest, SalesCarryAnEmptyEndOfShiftMark)
{
    const int today = DateToCode(QDate::currentDate());
    // The four sale states turn from NULL to empty, an existing mark is kept, and the two other
    // kinds of document stay NULL.
    struct Case {
        QString state;
        QVariant shiftSet;
        QVariant expected; // afterwards; invalid: NULL
    } cases[] = {
        {DocState::Open, QVariant(), QStringLiteral("")},        {DocState::Close, QVariant(), QStringLiteral("")},
        {DocState::LaybO, QVariant(), QStringLiteral("")},       {DocState::LaybC, QVariant(), QStringLiteral("")},
        {DocState::Close, QStringLiteral("20260101"), QStringLiteral("20260101")},
        {DocState::PurcC, QVariant(), QVariant()},               {DocState::RecqO, QVariant(), QVariant()},
    };
    QList<qlonglong> nrs;
    for (const Case &c : cases) {
        const qlonglong nr = addDocument(c.state, QStringLiteral("level3"), today);
        // addDocument() stores an empty mark, so the case's own value is written afterwards; a
        // null QString variant is bound as SQL NULL.
        RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ShiftSet = ? WHERE Nr = ?"),
               {c.shiftSet.isValid() ? c.shiftSet : QVariant(QMetaType::fromType<QString>()), nr});
        nrs << nr;
    }
    open();
    for (int i = 0; i < nrs.size(); ++i) {
        const QVariant stored = server(QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {nrs[i]});
        // Compares NULL with NULL first. The text is compared only where a value is expected,
        // because NULL also reads as an empty string.
        EXPECT_EQ(stored.isNull(), !cases[i].expected.isValid()) << cases[i].state.toStdString();
        if (cases[i].expected.isValid()) {
            EXPECT_EQ(stored.toString(), cases[i].expected.toString()) << cases[i].state.toStdString();
        }
    }
    newSale({QStringLiteral("6001")});
    // head() puts its argument into the SELECT as it stands, so an expression works as well as a
    // field name. The new sale has the highest Nr and is the row read.
    EXPECT_EQ(head("ShiftSet IS NULL").toInt(), 0);
    EXPECT_EQ(head("ShiftSet").toString(), QString());
}

} // namespace
