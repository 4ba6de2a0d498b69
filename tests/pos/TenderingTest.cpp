// Tendering and closing on the sale screen, through its real controls.
#include "core/Database.h"
#include "core/Errors.h"
#include "core/ui/DBGrid.h"
#include "pos/DocumentCodes.h"
#include "core/print/PrintTarget.h"
#include "pos/ui/InvoiceFrm.h"
#include "support/PosSession.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TenderingTest : public ::testing::Test {
protected:
    PosSession s;
    std::unique_ptr<TInvoiceForm> form;
    QStringList outputs; // what was handed to the drawer and the printers, in order
    QTemporaryDir dir;
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};

    void SetUp() override
    {
        s.connect();
        RunSql(s.dm->database(), QStringLiteral(
            "INSERT INTO stock_db (Nr, Description, Barcode, CostPrice, SalesPrice, Qty, NonStockItem) VALUES "
            "(1, 'Ten', '10', 5.00, 10.00, 50, 'False'), (2, 'Cheap', '2', 8.00, 9.00, 0, 'False')"));
    }
    void TearDown() override { form.reset(); }

    TInvoiceForm &open(int rights = 3)
    {
        s.loginAs(rights);
        form = std::make_unique<TInvoiceForm>(*s.dm, s.prompt, pdf);
        form->setOutputs({[this](qlonglong, const PrintInputs &in, bool print) {
                              outputs << QStringLiteral("%1 paid %2").arg(print ? QStringLiteral("receipt") : QStringLiteral("drawer only"),
                                                                        (in.firstTender + in.secondTender).toString());
                          },
                          [this](qlonglong, const PrintInputs &) { outputs << QStringLiteral("quote"); }});
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    void newSale(const QStringList &codes)
    {
        form->Button4->click();
        for (const QString &c : codes) {
            form->Edit1->setFocus();
            QTest::keyClicks(form->Edit1, c);
            QTest::keyClick(form->Edit1, Qt::Key_Return);
        }
    }
    // Focus a tender edit (entering fills or keeps it), type an amount over it.
    void type(QLineEdit *edit, const QString &amount)
    {
        edit->setFocus();
        QApplication::processEvents();
        edit->selectAll();
        QTest::keyClicks(edit, amount);
    }
    QVariant head(const char *field)
    {
        return SqlValue(s.dm->database(), QStringLiteral("SELECT %1 FROM invoice_db ORDER BY Nr DESC LIMIT 1").arg(QString::fromLatin1(field)));
    }
};

TEST_F(TenderingTest, CashShortByLessThanOneIsAcceptedByOneIsRefused)
{
    struct Case {
        const char *tendered;
        bool closes;
    } cases[] = {{"9.00", false}, {"9.01", true}};
    TInvoiceForm &f = open();
    for (const Case &c : cases) {
        s.prompt.told.clear();
        newSale({QStringLiteral("10")});
        QTest::keyClick(f.Edit1, Qt::Key_F2);
        EXPECT_TRUE(f.CashEdit->hasFocus());
        EXPECT_EQ(f.CashEdit->text(), QStringLiteral("10.00")); // a cash sale offers its total
        if (c.closes)
            s.prompt.answer(false); // no receipt
        type(f.CashEdit, QString::fromLatin1(c.tendered));
        QTest::keyClick(f.CashEdit, Qt::Key_Return);
        EXPECT_EQ(head("InvClose").toString(), c.closes ? DocState::Close : DocState::Open) << c.tendered;
        if (!c.closes) {
            EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Money is not enough!")});
        }
    }
    EXPECT_EQ(head("InvNo").toInt(), 1);
    EXPECT_EQ(head("InvTotal").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("9.01"));
    EXPECT_EQ(head("Premium").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(head("InvoiceType").toString(), PayCode::Cash);
    EXPECT_EQ(f.Change->text(), QStringLiteral("Change -R 0.99"));
    EXPECT_EQ(s.prompt.asked.constLast(), QStringLiteral("Do you want to print the Receipt?"));
    EXPECT_EQ(outputs, QStringList{QStringLiteral("drawer only paid 9.01")}); // no receipt wanted
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("49.00"));
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close"));
}

TEST_F(TenderingTest, DebtorSaleClosesOnNothingTendered)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    s.dm->InvoiceTable.edit();
    s.dm->InvoiceTable.setValue(QStringLiteral("GLDebNo"), QStringLiteral("D001"));
    f.SaveHeader();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Debtor Invoice (Cash)"));
    f.CashEdit->setFocus();
    EXPECT_EQ(f.CashEdit->text(), QStringLiteral("0.00")); // not filled for a debtor
    s.prompt.answer(true);
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("0.00"));
    EXPECT_EQ(head("InvoiceType").toString(), PayCode::Cash);
    EXPECT_TRUE(f.Change->text().isEmpty());
    EXPECT_EQ(outputs, QStringList{QStringLiteral("receipt paid 0.00")});
}

// Split payments: amounts typed into edits after Page Down in the cash edit, Enter in the last.
TEST_F(TenderingTest, SplitPairsInTheirOrder)
{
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
        newSale({QStringLiteral("10")});
        f.CashEdit->setFocus();
        QTest::keyClick(f.CashEdit, Qt::Key_PageDown);
        f.CashEdit->setText(QString::fromLatin1(c.cash));
        f.CreditCardEdit->setFocus(); // leaving the cash edit in split mode keeps its amount
        f.CreditCardEdit->setText(QString::fromLatin1(c.card));
        f.ChequesEdit->setFocus();
        f.ChequesEdit->setText(QString::fromLatin1(c.cheques));
        f.OtherEdit->setFocus();
        f.OtherEdit->setText(QString::fromLatin1(c.other));
        s.prompt.answer(false);
        QTest::keyClick(f.OtherEdit, Qt::Key_Return);
        EXPECT_EQ(head("InvClose").toString(), DocState::Close) << c.payCode;
        EXPECT_EQ(head("InvoiceType").toString(), QString::fromLatin1(c.payCode));
        EXPECT_EQ(head("AmmTendered").toString(), QString::fromLatin1(c.first)) << c.payCode;
        EXPECT_EQ(head("Premium").toString(), QString::fromLatin1(c.second)) << c.payCode;
    }
}

TEST_F(TenderingTest, SplitWithEnterInTheCashEditTakesNothing)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    f.CashEdit->setFocus();
    QTest::keyClick(f.CashEdit, Qt::Key_PageDown);
    f.CashEdit->setText(QStringLiteral("10"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Money is not enough!")});
    EXPECT_EQ(head("InvClose").toString(), DocState::Open);
}

TEST_F(TenderingTest, ChecksBeforeClosing)
{
    s.settings().writeInteger(Keys::MinimumMarkup, 25);
    s.settings().writeBool(Keys::NegQty, true);
    TInvoiceForm &f = open(4);
    newSale({QStringLiteral("2")}); // 9.00 below 8.00 x 1.25, and none in stock
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(s.prompt.told, (QStringList{QStringLiteral("One Item is below Minimum Sales Price Fix Item!"),
                                          QStringLiteral("Trying to sell a zero Qty Stock Item!")}));
    EXPECT_TRUE(f.JvDBGrid1->hasFocus());
    s.settings().writeInteger(Keys::MinimumMarkup, 0);
    s.prompt.told.clear();
    QTest::mouseClick(f.Button1, Qt::LeftButton);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Trying to sell a zero Qty Stock Item!")});
    form.reset();
    // an administrator may sell what is not on the shelf; no tender is still refused
    open(5);
    s.prompt.told.clear();
    newSale({QStringLiteral("2")});
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("No Ammount Added press \"ENTER\" on payment!")});
    EXPECT_TRUE(form->CashEdit->hasFocus());
}

TEST_F(TenderingTest, LettersOrNegativeAmountsAreRefused)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    for (const char *bad : {"abc", "-5"}) {
        s.prompt.told.clear();
        type(f.CashEdit, QString::fromLatin1(bad));
        QTest::keyClick(f.CashEdit, Qt::Key_Return);
        ASSERT_EQ(s.prompt.told.size(), 1) << bad;
        EXPECT_TRUE(s.prompt.told[0].contains(QString::fromLatin1(bad)));
        EXPECT_EQ(head("InvClose").toString(), DocState::Open);
    }
    EXPECT_TRUE(f.PayCode.isEmpty());
}

TEST_F(TenderingTest, EnterOnAClosedSaleReprintsWithoutChangingIt)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    s.prompt.answer(false);
    type(f.CashEdit, QStringLiteral("20"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    ASSERT_EQ(head("InvClose").toString(), DocState::Close);
    outputs.clear();
    s.prompt.answer(true);
    type(f.CashEdit, QStringLiteral("50"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    EXPECT_EQ(outputs, QStringList{QStringLiteral("receipt paid 50.00")});
    EXPECT_EQ(head("AmmTendered").toString(), QStringLiteral("20.00"));
    EXPECT_EQ(head("InvNo").toInt(), 1);
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("49.00"));
}

// The workstation's own outputs: the drawer command and the receipt on the receipt
// printer's device (a plain file here), the A4 document on the printer (a PDF here).
TEST_F(TenderingTest, DrawerAndReceiptReachTheReceiptPort)
{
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
    s.settings().writeString(Keys::Comport, port);
    s.settings().writeString(Keys::Printer, QStringLiteral("EPSON"));
    TInvoiceForm &f = open();
    f.setOutputs(PosSaleOutputs(*s.dm, pdf));
    newSale({QStringLiteral("10")});
    s.prompt.answer(true);
    type(f.CashEdit, QStringLiteral("20"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('|'));
    QFile written(port);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1b\x70\x00\x19\xfa", 5))); // the drawer before the receipt
    EXPECT_TRUE(bytes.contains("RETAIN AS PROOF OF PAYMENT\r\n"));
    EXPECT_TRUE(bytes.contains("Change: R 10.00\r\n"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("printed.pdf"))));

    // the A4 document on the printer; a missing footer loses the printout, not the sale
    s.settings().writeString(Keys::Comport, QStringLiteral("Driver A4"));
    newSale({QStringLiteral("10")});
    s.prompt.answer(true);
    type(f.CashEdit, QStringLiteral("10"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("printed.pdf"))));
    QFile::remove(s.folder.filePath(QStringLiteral("footer.txt")));
    newSale({QStringLiteral("10")});
    s.prompt.answer(true);
    type(f.CashEdit, QStringLiteral("10"));
    QTest::keyClick(f.CashEdit, Qt::Key_Return);
    ASSERT_FALSE(s.prompt.errors.isEmpty());
    EXPECT_TRUE(s.prompt.errors.constLast().contains(QStringLiteral("footer.txt"))) << s.prompt.errors.constLast();
    EXPECT_EQ(head("InvClose").toString(), DocState::Close);
    EXPECT_EQ(head("InvNo").toInt(), 3);
}

TEST_F(TenderingTest, NothingToCloseOrPrint)
{
    TInvoiceForm &f = open();
    f.Button4->click();
    QTest::mouseClick(f.CloseInvButton, Qt::LeftButton);
    f.PayCode = PayCode::Cash;
    f.PrintButtonClick();
    EXPECT_EQ(s.prompt.told, (QStringList{QStringLiteral("No Items in invoice!"), QStringLiteral("Add Products First!")}));
}

} // namespace
