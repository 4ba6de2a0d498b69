// The sale screen acting on what the server holds, driven as a cashier drives it
// on the X server with the program's real message boxes: the total closed is that
// of the stored lines on every path to the close, a closed sale's lines take no
// editor whatever windows came before, a line the server refused never leaves the
// sale in a broken state, a sale closed on another till is refused and read again,
// and older sales another till holds never hold the screen's opening up.
#include "SaleScreenFixture.h"

#include "core/DateCodes.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace {

const QString kClosedElsewhere = QStringLiteral("This invoice was closed at another workstation; it was read again.");
const QString kPrintQuestion = QStringLiteral("Do you want to print the Receipt?");

class SaleStoredStateTest : public SaleScreenFixture {
protected:
    void SetUp() override
    {
        s.connect();
        RunSql(s.dm->database(), QStringLiteral(
            "INSERT INTO stock_db (Nr, Description, Barcode, LMStockNo, CostPrice, SalesPrice, SalesPrice2, Qty, NonStockItem) VALUES "
            "(1, 'Bread', '6001', 'BR1', 8.00, 10.00, NULL, 50, 'False'), "
            "(2, 'Lamp', '7001', 'LA2', 10.00, 17.49, NULL, 2, 'False')"));
    }
    // A menu item chosen with the mouse: the menu's title on the bar, then the item in the menu.
    void chooseMenu(const QString &menuTitle, const QString &item)
    {
        EXPECT_TRUE(WaitForDesk());
        auto *bar = form->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
        QAction *menuAction = nullptr;
        for (QAction *a : bar->actions())
            if (a->text() == menuTitle)
                menuAction = a;
        ASSERT_NE(menuAction, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menuAction).center());
        QMenu *menu = menuAction->menu();
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QAction *target = menu->findChild<QAction *>(item);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
        QApplication::processEvents();
    }
    QString stored(const char *field, qlonglong nr)
    {
        return server(QStringLiteral("SELECT %1 FROM invoice_db WHERE Nr = ?").arg(QString::fromLatin1(field)), {nr}).toString();
    }
    QString stockOf(int item) { return server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {item}).toString(); }
};

// "Disallow Negative Qty" refuses three of an item with two on hand; the cashier
// types 2 into the line's cell and, with the cell still open, closes through the
// menu (or with the mouse on "Close Inv"). The sale closes with the total of the
// lines as stored: 2 x 17.49, not the 3 x 17.49 on the screen before the line was saved.
TEST_F(SaleStoredStateTest, TheTotalClosedIsThatOfTheStoredLinesOnEveryPath)
{
    s.settings().writeBool(Keys::NegQty, true);
    TInvoiceForm &f = open(3);
    for (const bool byMenu : {true, false}) {
        SCOPED_TRACE(byMenu ? "Edit > Close Invoice" : "Close Inv with the mouse");
        RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = 2 WHERE Nr = 2"));
        newSale({QStringLiteral("7001")});
        const qlonglong nr = invoice().integer(QStringLiteral("Nr"));
        PressKey(Qt::Key_F4);
        TypeKeys(QStringLiteral("3"));
        PressKey(Qt::Key_Return);
        EXPECT_EQ(f.Total->text(), QStringLiteral("Total: R 52.47"));
        PressKey(Qt::Key_F2);
        PressKey(Qt::Key_Return); // the cash edit holds the total: taken, then refused by the stock check
        EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Trying to sell a zero Qty Stock Item!")});
        ASSERT_TRUE(WaitForDesk());
        TypeKeys(QStringLiteral("2")); // into the line's quantity cell, left open
        boxes.answer(false);           // no receipt
        if (byMenu)
            chooseMenu(QStringLiteral("Edit"), QStringLiteral("Close Invoice"));
        else
            click(f.Button1);
        ASSERT_TRUE(WaitForDesk());
        EXPECT_EQ(boxes.asked(), QStringList{kPrintQuestion});
        EXPECT_EQ(stored("InvClose", nr), DocState::Close);
        EXPECT_EQ(stored("InvTotal", nr), QStringLiteral("34.98"));
        EXPECT_EQ(stored("AmmTendered", nr), QStringLiteral("52.47"));
        EXPECT_EQ(server(QStringLiteral("SELECT GROUP_CONCAT(Qty) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toString(),
                  QStringLiteral("2.00"));
        EXPECT_EQ(stockOf(2), QStringLiteral("0.00"));
        EXPECT_EQ(f.Change->text(), QStringLiteral("Change R 17.49"));
        EXPECT_EQ(outputs.constLast(), QStringLiteral("drawer only paid 52.47"));
        boxes.clear();
    }
}

// The stock search opened from the grid (F3) and an item picked with Enter, then
// the sale closed: the focus came back from the search window, yet the closed
// sale's lines open no editor, by double click or by keys.
TEST_F(SaleStoredStateTest, AClosedSalesLinesTakeNoEditorWhateverWindowsCameBefore)
{
    TInvoiceForm &f = open(3);
    newSale({QStringLiteral("6001")});
    const qlonglong nr = invoice().integer(QStringLiteral("Nr"));
    PressKey(Qt::Key_F4);
    boxes.onWindow([](QWidget *search) {
        // the cashier in the search window: to its list, Enter picks the item
        EXPECT_TRUE(search->isActiveWindow());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    PressKey(Qt::Key_F3);
    ASSERT_TRUE(WaitForDesk());
    ASSERT_EQ(lines().recordCount(), 2);
    PressKey(Qt::Key_F2);
    boxes.answer(false);
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForDesk());
    ASSERT_EQ(stored("InvClose", nr), DocState::Close);
    const QString total = stored("InvTotal", nr);

    doubleClickCell(0, QStringLiteral("Qty"));
    EXPECT_FALSE(f.JvDBGrid1->isEditing());
    TypeKeys(QStringLiteral("5"));
    PressKey(Qt::Key_Return);
    f.JvDBGrid1->setFocus();
    PressKey(Qt::Key_F2); // a key that would open the cell's editor
    EXPECT_FALSE(f.JvDBGrid1->isEditing());
    EXPECT_EQ(server(QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toString(),
              QStringLiteral("1.00,1.00"));
    EXPECT_EQ(stored("InvTotal", nr), total);
    EXPECT_EQ(stockOf(1), QStringLiteral("48.00")); // counted once
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// A description too long for the line: the server refuses it. "New Inv" then
// starts no sale over the line that cannot be saved, and the header is never
// left half-made: no empty document is ever stored, before or after the line is
// corrected.
TEST_F(SaleStoredStateTest, ARefusedLineThenNewInvoiceLeavesNoBrokenHeader)
{
    TInvoiceForm &f = open(3);
    newSale({QStringLiteral("6001")});
    const qlonglong nr = invoice().integer(QStringLiteral("Nr"));
    doubleClickCell(0, QStringLiteral("Description"));
    typeOver(QString(50, QLatin1Char('x')));
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForDesk());
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("Data too long"))) << boxes.errors()[0].toStdString();

    click(f.Button4);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.errors().size(), 2) << boxes.texts().join(QLatin1Char('|')).toStdString(); // once, for the click
    EXPECT_EQ(s.dm->InvoiceState(), QStringLiteral("Browse"));
    EXPECT_EQ(invoice().integer(QStringLiteral("Nr")), nr); // still the sale with the line to correct
    EXPECT_EQ(s.dm->InvoiceItemState(), QStringLiteral("Edit"));
    scan(QStringLiteral("6001")); // the line still cannot be saved: nothing else is stored
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 1);

    // corrected, the line is saved and "New Inv" starts a proper sale
    doubleClickCell(0, QStringLiteral("Description"));
    typeOver(QStringLiteral("Brown bread"));
    PressKey(Qt::Key_Return);
    const int errors = boxes.errors().size();
    newSale({QStringLiteral("6001")});
    EXPECT_EQ(boxes.errors().size(), errors);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose IS NULL")).toInt(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT GROUP_CONCAT(InvClose ORDER BY Nr) FROM invoice_db")).toString(), QStringLiteral("Open,Open"));
    EXPECT_EQ(server(QStringLiteral("SELECT Description FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr LIMIT 1"), {nr}).toString(),
              QStringLiteral("Brown bread"));
}

// The cashier is at the tender when another till closes the same sale: the
// tender is refused with what happened, the sale is read again, and neither the
// receipt question nor the drawer follows.
TEST_F(SaleStoredStateTest, ASaleClosedOnAnotherTillIsRefusedReadAgainAndOpensNoDrawer)
{
    TInvoiceForm &f = open(3);
    newSale({QStringLiteral("6001")});
    const qlonglong nr = invoice().integer(QStringLiteral("Nr"));
    PressKey(Qt::Key_F2);
    QSqlDatabase otherTill = s.schema.open(QStringLiteral("other till"));
    ASSERT_TRUE(CloseSale(otherTill, nr, {Money::units(10), Money(), PayCode::Cash}));
    typeOver(QStringLiteral("20"));
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.texts(), QStringList{kClosedElsewhere});
    EXPECT_TRUE(outputs.isEmpty()) << outputs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close"));
    EXPECT_EQ(f.Change->text(), QStringLiteral("Change R 0.00"));
    EXPECT_EQ(stored("AmmTendered", nr), QStringLiteral("10.00"));
    EXPECT_EQ(stockOf(1), QStringLiteral("49.00")); // deducted once, by the other till
}

// Older sales stored without an end-of-shift mark are marked after the screen is
// open; one that another till holds locked is skipped, and the screen opens at once.
TEST_F(SaleStoredStateTest, OlderSalesHeldByAnotherTillNeverHoldTheOpeningUp)
{
    const int today = DateToCode(QDate::currentDate());
    QList<qlonglong> older;
    for (int n = 1; n <= 3; ++n) {
        older << addDocument(DocState::Close, QStringLiteral("level3"), today, n);
        RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ShiftSet = NULL WHERE Nr = ?"), {older.last()});
    }
    QSqlDatabase otherTill = s.schema.open(QStringLiteral("other till"));
    Transaction holding(otherTill);
    RunSql(otherTill, QStringLiteral("SELECT Nr FROM invoice_db WHERE Nr = ? FOR UPDATE"), {older[1]});

    QElapsedTimer opening;
    opening.start();
    TInvoiceForm &f = open(3);
    const auto marked = [&](qlonglong nr) {
        return !server(QStringLiteral("SELECT ShiftSet IS NULL FROM invoice_db WHERE Nr = ?"), {nr}).toBool();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked(older[0]) && marked(older[2]); }, 5000));
    EXPECT_LT(opening.elapsed(), 5000);
    EXPECT_FALSE(marked(older[1]));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(invoice().isActive());
    EXPECT_TRUE(s.dm->StockTable.isActive());
    EXPECT_EQ(f.InvoiceNoLabel->text(), QStringLiteral("Invoice No: 0/3"));
    newSale({QStringLiteral("6001")}); // the screen works
    EXPECT_EQ(lines().recordCount(), 1);
    holding.rollback();
}

} // namespace
