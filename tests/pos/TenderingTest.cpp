// Tendering and closing on the sale screen, through its real controls on an X
// server with the program's real message boxes: the focus a box takes and hands
// back is what the cashier's next key meets.
#include "SaleScreenFixture.h"

#include "core/Errors.h"
#include "pos/DocumentCodes.h"
#include "pos/Tendering.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// Rings up small sales on the sale screen, pays them by keys and clicks, and compares what the
// cashier sees with what the database holds afterwards. Most tests open the form, start a sale by
// barcode, put an amount in a payment edit and press Enter, then read the invoice head, the
// message boxes and the recorded outputs. The products put in by SetUp are shared by all of the
// tests, and their prices and stock are the source of the totals expected below. An answer to the
// receipt question has to be given before the key that brings the question up.
class TenderingTest : public SaleScreenFixture {
protected:
    void SetUp() override
    {
        // The connection comes first, as the insert runs on its database. Each product has its
        // purpose: "Cheap" has a thin margin and no stock for the checks before closing, while
        // "Kettle" at 139.97 and "Tea" at 17.49 give totals with cents.
        s.connect();
        RunSql(s.dm->database(), QStringLiteral(
            "INSERT INTO stock_db (Nr, Description, Barcode, CostPrice, SalesPrice, Qty, NonStockItem) VALUES "
            "(1, 'Ten', '10', 5.00, 10.00, 50, 'False'), (2, 'Cheap', '2', 8.00, 9.00, 0, 'False'), "
            "(3, 'Kettle', '3', 90.00, 139.97, 20, 'False'), (4, 'Tea', '4', 10.00, 17.49, 20, 'False')"));
    }
    // Reads the quantity from the server and not from the form, so a sale that changed just the
    // screen would not pass. The result is text with two decimals, such as "49.00".
    QString stockQty(int nr)
    {
        return server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = ?"), {nr}).toString();
    }
};

// The limit is a shortfall of one whole unit: on a total of 10.00, a tender of 9.00 is 1.00 short
// and refused, while 9.01 is 0.99 short and closes the sale.
TEST_F(TenderingTest, CashShortByLessThanOneIsAcceptedByOneIsRefused)
{
    struct Case {
        const char *tendered;
        bool closes;
    } cases[] = {{"9.00", false}, {"9.01", true}};
    TInvoiceForm &f = open();
    for (const Case &c : cases) {
        // Drops the boxes of the pass before, so that the checks after the loop see just those of
        // the sale that closed.
        boxes.clear();
        newSale({QStringLiteral("10")});
        PressKey(Qt::Key_F2);
        EXPECT_EQ(focused(), f.CashEdit);
        EXPECT_EQ(f.CashEdit->text(), QStringLiteral("10.00")); // a cash sale offers its total
        // The refused tender does not reach the receipt question, so an answer is given for the
        // closing case alone.
        if (c.closes)
            boxes.answer(false); // no receipt
        typeOver(QString::fromLatin1(c.tendered));
        PressKey(Qt::Key_Return);
        EXPECT_EQ(head("InvClose").toString(), c.closes ? DocState::Close : DocState::Open) << c.tendered;
        if (!c.closes) {
            EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Money is not enough!")});
        }
    }
    // The refused sale used up no invoice number: the second sale closes as number 1.
    EXPECT_EQ(head("InvNo").toInt(), 1);
    EXPECT_EQ(head("InvTotal").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("9.01"));
    EXPECT_EQ(head("Premium").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(head("InvoiceType").toString(), PayCode::Cash);
    // The accepted shortfall shows as negative change: 9.01 - 10.00 = -0.99.
    EXPECT_EQ(f.Change->text(), QStringLiteral("Change -R 0.99"));
    // the receipt question: captioned "Confirm", No pressed by Enter
    ASSERT_EQ(boxes.asked(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(boxes.boxes.constLast().caption, QStringLiteral("Confirm"));
    EXPECT_EQ(boxes.boxes.constLast().defaultButton, QMessageBox::No);
    // Declining the receipt still leaves one output, the drawer, with the amount tendered.
    EXPECT_EQ(outputs, QStringList{QStringLiteral("drawer only paid 9.01")}); // no receipt wanted
    // One of the 50 is gone, for the closed sale; the refused one took nothing from stock.
    EXPECT_EQ(stockQty(1), QStringLiteral("49.00"));
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close"));
    EXPECT_EQ(focused(), f.Button4);
}

// The box closing hands the focus back to the cash edit; that is no entering:
// the short amount stays, and Enter refuses it again.
TEST_F(TenderingTest, AShortTenderIsRefusedAgainAfterItsBox)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("3")});
    PressKey(Qt::Key_F2);
    EXPECT_EQ(f.CashEdit->text(), QStringLiteral("139.97"));
    typeOver(QStringLiteral("50"));
    // The one key press covers both the refusal and the closing of its box, so the focus checked
    // next is the focus after the box.
    PressKey(Qt::Key_Return); // the box is answered with Enter
    EXPECT_EQ(focused(), f.CashEdit);
    EXPECT_EQ(f.CashEdit->text(), QStringLiteral("50"));
    PressKey(Qt::Key_Return);
    // Two equal entries, one for each Enter: the second press was judged on the 50 still in the
    // edit. Had the edit been filled again with 139.97, the sale would have closed here.
    EXPECT_EQ(boxes.told(), QStringList(2, QStringLiteral("Money is not enough!")));
    EXPECT_EQ(head("InvClose").toString(), DocState::Open);
    // A refused amount is not written to the invoice head.
    EXPECT_EQ(head("AmmTendered").toDouble(), 0.0);

    typeOver(QStringLiteral("150"));
    boxes.answer(false);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    EXPECT_EQ(head("InvTotal").toString(), QStringLiteral("139.97"));
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("150.00"));
    // 150.00 - 139.97 = 10.03.
    EXPECT_EQ(f.Change->text(), QStringLiteral("Change R 10.03"));
}

// Split: the box over the second tender edit neither resets it nor refills it.
TEST_F(TenderingTest, ASplitPaidShortKeepsItsAmountsAfterTheBox)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("3")});
    PressKey(Qt::Key_F2);
    // Page Down in the cash edit starts the split, so the 100 typed next stays when the focus
    // moves on to the card edit.
    PressKey(Qt::Key_PageDown);
    typeOver(QStringLiteral("100"));
    click(f.CreditCardEdit);
    typeOver(QStringLiteral("20"));
    // Both amounts are added up before the comparison, and 120.00 is 19.97 short, well past the
    // shortfall that is let through.
    PressKey(Qt::Key_Return); // cash and card: 120.00 of 139.97
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Money is not enough!")});
    EXPECT_EQ(focused(), f.CreditCardEdit);
    EXPECT_EQ(f.CreditCardEdit->text(), QStringLiteral("20"));
    EXPECT_EQ(f.CashEdit->text(), QStringLiteral("100"));
    // The pay code of the pair is already set although the sale was refused.
    EXPECT_EQ(f.tendering().PayCode, PayCode::DoubleCR);
    // The first Enter ended the split, so this one weighs 20 against 139.97 and is refused as
    // well.
    PressKey(Qt::Key_Return); // no longer splitting: the card alone
    EXPECT_EQ(boxes.told(), QStringList(2, QStringLiteral("Money is not enough!")));
    EXPECT_EQ(head("InvClose").toString(), DocState::Open);

    // The split can be started again from the card edit. The 100 still in the cash edit counts
    // once more, and 100.00 + 39.97 = 139.97 pays the sale exactly.
    PressKey(Qt::Key_PageDown);
    typeOver(QStringLiteral("39.97"));
    boxes.answer(false);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    EXPECT_EQ(head("InvoiceType").toString(), PayCode::DoubleCR);
    // In a split, AmmTendered holds the first amount of the pair and Premium the second, not the
    // sum.
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("100.00"));
    EXPECT_EQ(head("Premium").toString(), QStringLiteral("39.97"));
}

// A quantity typed into its cell is charged, whichever way the cashier leaves
// the grid and closes the sale.
TEST_F(TenderingTest, AQuantityTypedInItsCellIsCharged)
{
    enum class Way { Mouse, Keyboard };
    // Both ways run on one form, so the second also shows that the first left nothing behind that
    // disturbs the next sale.
    for (const Way way : {Way::Mouse, Way::Keyboard}) {
        SCOPED_TRACE(way == Way::Mouse ? "mouse" : "keyboard");
        // Opens the form on the first pass and takes the same one on the second.
        TInvoiceForm &f = form ? *form : open();
        newSale({QStringLiteral("4")});
        if (way == Way::Mouse) {
            doubleClickCell(0, QStringLiteral("Qty"));
            ASSERT_TRUE(f.JvDBGrid1->isEditing());
            // No Enter follows, so the 3 is still in the cell's editor when the click takes the
            // focus away. If leaving the editor did not save it, the sale would be charged for one
            // item, 17.49.
            typeOver(QStringLiteral("3"));
            click(f.CashEdit); // straight out of the cell's editor
        } else {
            PressKey(Qt::Key_F4);
            TypeKeys(QStringLiteral("3"));
            PressKey(Qt::Key_Return); // one Enter saves the line
            EXPECT_EQ(focused(), f.Edit1);
            PressKey(Qt::Key_F2);
        }
        EXPECT_EQ(focused(), f.CashEdit);
        // 3 x 17.49 = 52.47, which shows that the total was worked out again before the cash edit
        // was filled.
        EXPECT_EQ(f.CashEdit->text(), QStringLiteral("52.47"));
        boxes.answer(false);
        PressKey(Qt::Key_Return);
        EXPECT_EQ(head("InvClose").toString(), DocState::Close);
        EXPECT_EQ(head("InvTotal").toString(), QStringLiteral("52.47"));
        EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("52.47"));
        // The highest Nr is the line added last, which is the one of this pass.
        EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db ORDER BY Nr DESC LIMIT 1")).toString(),
                  QStringLiteral("3.00"));
    }
    // Two passes of three each: 20 - 3 - 3 = 14.
    EXPECT_EQ(stockQty(4), QStringLiteral("14.00"));
    // The boxes are not cleared between the passes, so this covers both ways.
    EXPECT_TRUE(boxes.told().isEmpty() && boxes.errors().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// A sale of 10.00 with a debtor number closes with 0.00 tendered, where a cash sale would be
// refused as short.
TEST_F(TenderingTest, DebtorSaleClosesOnNothingTendered)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    // The debtor number is set on the table directly, and SaveHeader then stores it and brings the
    // window title up to date. Both have to happen before the cash edit is entered, as that is
    // when a cash sale gets its total filled in.
    s.dm->InvoiceTable.edit();
    s.dm->InvoiceTable.setValue(QStringLiteral("GLDebNo"), QStringLiteral("D001"));
    f.SaveHeader();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Debtor Invoice (Cash)"));
    click(f.CashEdit);
    EXPECT_EQ(f.CashEdit->text(), QStringLiteral("0.00")); // not filled for a debtor
    boxes.answer(true);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(head("InvoiceType").toString(), PayCode::Cash);
    // No change is shown, not even the negative 10.00 that the sum would give.
    EXPECT_TRUE(f.Change->text().isEmpty());
    EXPECT_EQ(outputs, QStringList{QStringLiteral("receipt paid 0.00")});
}

// Split payments: amounts typed into the edits after Page Down in the cash edit, Enter in the last.
TEST_F(TenderingTest, SplitPairsInTheirOrder)
{
    // The amounts are listed in the order in which pairs are formed: cash, card, cheques, other.
    // The first two that are not zero make the pair and its pay code. With 5, 0, 6 and 7 that is
    // cash 5.00 and cheques 6.00, which at 11.00 also cover the 10.00 due.
    struct Case {
        const char *cash, *card, *cheques, *other;
        const char *payCode, *first, *second;
    } cases[] = {
        {"50", "30", "0", "0", "DoubleCR", "50.00", "30.00"},
        {"50", "0", "30", "0", "DoubleCH", "50.00", "30.00"},
        {"50", "0", "0", "30", "DoubleCO", "50.00", "30.00"},
        {"0", "50", "30", "0", "DoubleRH", "50.00", "30.00"},
        {"0", "50", "0", "30", "DoubleRO", "50.00", "30.00"},
        {"0", "0", "50", "30", "DoubleHO", "50.00", "30.00"},
        {"5", "0", "6", "7", "DoubleCH", "5.00", "6.00"},   // the other amount is ignored
        {"20", "0", "0", "0", "Double", "20.00", "0.00"},   // no pair: the cash kept from leaving its edit
    };
    TInvoiceForm &f = open();
    for (const Case &c : cases) {
        // Every case is paid on a new sale of 10.00, which the amounts of each row cover, so none
        // is refused as short.
        newSale({QStringLiteral("10")});
        click(f.CashEdit);
        PressKey(Qt::Key_PageDown);
        typeOver(QString::fromLatin1(c.cash));
        click(f.CreditCardEdit); // leaving the cash edit in split mode keeps its amount
        typeOver(QString::fromLatin1(c.card));
        click(f.ChequesEdit);
        typeOver(QString::fromLatin1(c.cheques));
        // The other edit comes last even when its amount is 0, because Enter has to be pressed
        // there to take the split as a whole.
        click(f.OtherEdit);
        typeOver(QString::fromLatin1(c.other));
        boxes.answer(false);
        PressKey(Qt::Key_Return);
        EXPECT_EQ(head("InvClose").toString(), DocState::Close) << c.payCode;
        EXPECT_EQ(head("InvoiceType").toString(), QString::fromLatin1(c.payCode));
        // The first amount of the pair is checked in AmmTendered and the second in Premium.
        // Without a pair, Premium is "0.00".
        EXPECT_EQ(head("AmmTendered").toString(), QString::fromLatin1(c.first)) << c.payCode;
        EXPECT_EQ(head("Premium").toString(), QString::fromLatin1(c.second)) << c.payCode;
    }
}

// The 10 typed would pay the 10.00 sale in full, yet Enter in the cash edit during a split is
// refused as too little. The sale stays open.
TEST_F(TenderingTest, SplitWithEnterInTheCashEditTakesNothing)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    click(f.CashEdit);
    PressKey(Qt::Key_PageDown);
    typeOver(QStringLiteral("10"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Money is not enough!")});
    EXPECT_EQ(head("InvClose").toString(), DocState::Open);
}

TEST_F(TenderingTest, ChecksBeforeClosing)
{
    // A markup of 25 percent on the cost of 8.00 asks for at least 10.00, so the price of 9.00
    // falls below it. Both settings are written before the form is opened.
    s.settings().writeInteger(Keys::MinimumMarkup, 25);
    s.settings().writeBool(Keys::NegQty, true);
    TInvoiceForm &f = open(4);
    newSale({QStringLiteral("2")}); // 9.00 below 8.00 x 1.25, and none in stock
    click(f.Button1);
    // One click reports both problems, the price first and the stock second, so the order of the
    // list matters.
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("One Item is below Minimum Sales Price Fix Item!"),
                                         QStringLiteral("Trying to sell a zero Qty Stock Item!")}));
    // The focus may be on the grid itself or on a widget inside it, such as a cell's editor;
    // either lets the cashier correct the line.
    EXPECT_TRUE(f.JvDBGrid1->isAncestorOf(focused()) || focused() == f.JvDBGrid1);
    // The open form takes up the new setting at the next click. With no markup asked for, 9.00 on
    // a cost of 8.00 passes and the stock message is left alone.
    s.settings().writeInteger(Keys::MinimumMarkup, 0);
    boxes.clear();
    click(f.Button1);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Trying to sell a zero Qty Stock Item!")});
    // The reference f is dangling from here on, as its form is destroyed. The rest of the test
    // therefore goes through form, which the next open fills again.
    form.reset();
    // an administrator may sell what is not on the shelf; no tender is still refused
    open(5);
    boxes.clear();
    newSale({QStringLiteral("2")});
    click(form->Button1);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("No Ammount Added press \"ENTER\" on payment!")});
    EXPECT_EQ(focused(), form->CashEdit);
}

// The refusal quotes the text as it was typed, and nothing of it is kept as a payment.
TEST_F(TenderingTest, LettersOrNegativeAmountsAreRefused)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    click(f.CashEdit);
    for (const char *bad : {"abc", "-5"}) {
        boxes.clear();
        typeOver(QString::fromLatin1(bad));
        PressKey(Qt::Key_Return);
        // Stops the test when there is no box, since the next line reads the first entry.
        ASSERT_EQ(boxes.told().size(), 1) << bad;
        EXPECT_TRUE(boxes.told()[0].contains(QString::fromLatin1(bad)));
        EXPECT_EQ(head("InvClose").toString(), DocState::Open);
    }
    // The pay code is still empty after both attempts: a refused text does not choose a way of
    // paying.
    EXPECT_TRUE(f.tendering().PayCode.isEmpty());
}

// Enter on a closed sale prints the receipt with the amount now in the edit, while the stored
// tender, invoice number and stock stay as the first Enter left them.
TEST_F(TenderingTest, EnterOnAClosedSaleReprintsWithoutChangingIt)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    click(f.CashEdit);
    boxes.answer(false);
    typeOver(QStringLiteral("20"));
    PressKey(Qt::Key_Return);
    ASSERT_EQ(head("InvClose").toString(), DocState::Close);
    // Removes the drawer entry of the first closing, so that the list below holds the reprint
    // alone.
    outputs.clear();
    click(f.CashEdit);
    boxes.answer(true);
    typeOver(QStringLiteral("50"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(outputs, QStringList{QStringLiteral("receipt paid 50.00")});
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("20.00"));
    EXPECT_EQ(head("InvNo").toInt(), 1);
    // Still 49.00; a second closing would have made it 48.00.
    EXPECT_EQ(stockQty(1), QStringLiteral("49.00"));
}

// The sale is closed; the list read again afterwards fails: that is reported, and
// the receipt question and the drawer still follow.
TEST_F(TenderingTest, AClosedSaleWhoseListCannotBeReadAgainStillGetsItsReceipt)
{
    open();
    newSale({QStringLiteral("10")});
    // The query is broken after the sale has been started, because starting it needs a working
    // list. The unknown column makes the next reading fail, and its name in the error tells that
    // failure from others.
    s.dm->InvoiceTable.setSql(QStringLiteral("SELECT * FROM invoice_db WHERE NoSuchColumn = 1"));
    PressKey(Qt::Key_F2);
    boxes.answer(true);
    typeOver(QStringLiteral("10"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("NoSuchColumn"))) << boxes.errors()[0].toStdString();
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(outputs, QStringList{QStringLiteral("receipt paid 10.00")});
}

// The workstation's own outputs: the drawer command and the receipt on the receipt
// printer's device (a plain file here), the A4 document on the printer (a PDF here).
TEST_F(TenderingTest, DrawerAndReceiptReachTheReceiptPort)
{
    // An ASSERT needs a function without a return value and leaves just that function, here the
    // lambda and not the test.
    const auto put = [&](const char *name, const QByteArray &text) {
        QFile f(s.folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    put("client.txt", "Corner Shop\n");
    put("footer.txt", "Thank you\n");
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(s.folder.filePath(QStringLiteral("logo.bmp")), "BMP"));
    const QString port = dir.filePath(QStringLiteral("receipt-printer"));
    // Gives back empty bytes when the file cannot be opened, so a missing printout fails the
    // checks on its contents.
    const auto written = [&] {
        QFile w(port);
        return w.open(QIODevice::ReadOnly) ? w.readAll() : QByteArray();
    };
    // Each call is one whole sale of 10.00 with the receipt wanted. It does no checks itself, as
    // the expected errors differ from sale to sale.
    const auto sell = [&](const QString &tendered) {
        newSale({QStringLiteral("10")});
        PressKey(Qt::Key_F2);
        boxes.answer(true);
        typeOver(tendered);
        PressKey(Qt::Key_Return);
    };
    // The port is an ordinary path in the test's own folder, so what is sent to the receipt
    // printer can be read back as a file.
    s.settings().writeString(Keys::Comport, port);
    s.settings().writeString(Keys::Printer, QStringLiteral("EPSON"));
    open(3, false);
    sell(QStringLiteral("20"));
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(QLatin1Char('|'));
    QByteArray bytes = written();
    // The length is given because one of the bytes is zero, where a plain C string would end.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1b\x70\x00\x19\xfa", 5))); // the drawer before the receipt
    EXPECT_TRUE(bytes.contains("RETAIN AS PROOF OF PAYMENT\r\n"));
    EXPECT_TRUE(bytes.contains("Change: R 10.00\r\n"));
    // The footer was written with a bare line feed and comes out with carriage return and line
    // feed, followed by six empty lines.
    EXPECT_TRUE(bytes.endsWith("Thank you\r\n" + QByteArray("\r\n").repeated(6)));
    // With a port set, the receipt does not go to the printer as well.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("printed.pdf"))));

    // without "footer.txt" the receipt still goes out up to its footer, and the file is named
    QFile::rename(s.folder.filePath(QStringLiteral("footer.txt")), s.folder.filePath(QStringLiteral("footer.old")));
    sell(QStringLiteral("10"));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("footer.txt"))) << boxes.errors()[0];
    bytes = written();
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1b\x70\x00\x19\xfa", 5)));
    EXPECT_TRUE(bytes.contains("Change: R 0.00\r\n"));
    // The text breaks off right where the footer would begin. The 2 is the number of this second
    // sale.
    EXPECT_TRUE(bytes.endsWith(QByteArray("Inv No: 0 / 2\r\n\r\n"))) << bytes.right(40).toStdString();
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    QFile::rename(s.folder.filePath(QStringLiteral("footer.old")), s.folder.filePath(QStringLiteral("footer.txt")));

    // the A4 document on the printer; a missing footer loses the printout, not the sale
    s.settings().writeString(Keys::Comport, QStringLiteral("Driver A4"));
    sell(QStringLiteral("10"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("printed.pdf"))));
    QFile::remove(s.folder.filePath(QStringLiteral("footer.txt")));
    // The error of the sale without a footer is still in the list, and the check below expects
    // exactly one.
    boxes.clear();
    sell(QStringLiteral("10"));
    ASSERT_EQ(boxes.errors().size(), 1);
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("footer.txt"))) << boxes.errors()[0];
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    // Four sales, four numbers: the two with a missing footer kept theirs.
    EXPECT_EQ(head("InvNo").toInt(), 4);
}

// No sale is started here, so each step meets an empty form. The three steps together bring up
// just the two messages listed, in that order.
TEST_F(TenderingTest, NothingToCloseOrPrint)
{
    TInvoiceForm &f = open();
    click(f.Button4);
    click(f.CloseInvButton);
    // The pay code is set by hand because no payment was entered, and the print handler is called
    // directly and not through its button.
    f.tendering().PayCode = PayCode::Cash;
    f.PrintButtonClick();
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("No Items in invoice!"), QStringLiteral("Add Products First!")}));
}

} // namespace
