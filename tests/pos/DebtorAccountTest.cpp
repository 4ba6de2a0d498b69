// The sale screen's debtor button with the ledger's account picker, on an X server
// with the program's real message boxes.
#include "core/Database.h"
#include "core/print/PrintTarget.h"
#include "ledger/LMDataMod.h"
#include "ledger/tools/LedgerBooks.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/LedgerGrid.h"
#include "ledger/ui/SaleDebtorPicker.h"
#include "pos/DocumentCodes.h"
#include "pos/ui/InvoiceFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each test drives a real sale form over its own session, with ledger books built in a temporary
// folder. SetUp prepares the books, the settings and one stock item; open() must come next, since
// it logs in and builds the form, and newSale() works on the form that open() left.
class DebtorAccountTest : public ::testing::Test {
protected:
    PosSession s;
    DeskPrompt prompt;
    MessageBoxes boxes;
    QTemporaryDir dir;
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    std::unique_ptr<TLMData> lm;
    std::unique_ptr<TInvoiceForm> form;

    void SetUp() override
    {
        // The books and the two ledger settings are written before TLMData is built from those
        // settings at the end of SetUp.
        CreateLedgerBooks(dir.filePath(QStringLiteral("books")), QDate::currentDate().year());
        s.settings().writeString(Keys::LMPath, dir.filePath(QStringLiteral("books")));
        s.settings().writeString(Keys::LMCashDebNo, QStringLiteral("CASH01"));
        s.connect();
        // Barcode 10 is the code newSale() types, so the two must stay the same.
        RunSql(s.dm->database(), QStringLiteral("INSERT INTO stock_db (Nr, Description, Barcode, SalesPrice, Qty, NonStockItem) "
                                                "VALUES (1, 'Ten', '10', 10, 5, 'False')"));
        lm = std::make_unique<TLMData>(s.settings());
    }
    // The form was given s, prompt and pdf, so it is destroyed while they are still alive.
    void TearDown() override { form.reset(); }
    TInvoiceForm &open(int rights)
    {
        // The login comes before the form is built, so the form starts out under the rights being
        // tested.
        s.loginAs(rights);
        form = std::make_unique<TInvoiceForm>(*s.dm, prompt, pdf);
        prompt.setParent(form.get());
        // The lambda runs when the button is pressed and reads form then, so the picker gets the
        // current form as its parent.
        form->setDebtorPicker([this] { PickSaleDebtor(*lm, prompt, s.dm->InvoiceTable, form.get()); });
        form->show();
        form->activateWindow();
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    void newSale()
    {
        form->Button4->click();
        form->Edit1->setFocus();
        QTest::keyClicks(form->Edit1, QStringLiteral("10"));
        QTest::keyClick(form->Edit1, Qt::Key_Return);
    }
};

TEST_F(DebtorAccountTest, ChosenDebtorMakesADebtorSale)
{
    TInvoiceForm &f = open(3);
    newSale();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Point of Sale"));
    bool picked = false;
    // The timer is set before the click because the picker is modal and the click does not return
    // until it closes. A failed ASSERT leaves just the lambda, so picked tells the test whether
    // the steps were completed.
    QTimer::singleShot(0, [&] {
        auto *picker = qobject_cast<TAccountSearchForm *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        ASSERT_TRUE(lm->tblAccount.locate(QStringLiteral("SAccountCode"), QStringLiteral("ABB001")));
        QTest::keyClick(picker->DBGrid1, Qt::Key_Return);
        picked = true;
    });
    QTest::mouseClick(f.JvSpeedButton8, Qt::LeftButton);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(boxes.errors().isEmpty()) << boxes.errors().join(QLatin1Char('|'));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Debtor Invoice (Abbey Builders)"));
    const QVariant nr = s.dm->InvoiceTable.value(QStringLiteral("Nr"));
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT GLDebNo FROM invoice_db WHERE Nr = ?"), {nr}).toString(),
              QStringLiteral("ABB001"));
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT ClientName FROM invoice_db WHERE Nr = ?"), {nr}).toString(),
              QStringLiteral("Abbey Builders"));
    EXPECT_FALSE(lm->LedmoorDb.isConnected());
}

TEST_F(DebtorAccountTest, RefusedBelowLevelThreeAndOnAClosedSale)
{
    TInvoiceForm &f = open(2);
    newSale();
    QTest::mouseClick(f.JvSpeedButton8, Qt::LeftButton);
    // This destroys the level 2 form before the next is built; f must not be used from here on.
    form.reset();
    TInvoiceForm &g = open(3);
    newSale();
    // The sale is closed behind the dataset's back, so the requery is what lets the form see the
    // new state.
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'Close'"));
    s.dm->InvoiceTable.requery();
    QTest::mouseClick(g.JvSpeedButton8, Qt::LeftButton);
    // One list collects the messages of both forms, so their order is checked too.
    EXPECT_EQ(boxes.told(), (QStringList{QStringLiteral("You don't have permision to go in here!"),
                                          QStringLiteral("Invoice already closed!")}));
}

} // namespace
