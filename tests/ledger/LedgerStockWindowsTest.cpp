// "Update to LM" of the stock screen, pressed as a manager does, with the
// program's own boxes answered by the test; the ledger item read back with
// plain pxlib.
#include "ledger/PurchaseFixture.h"

#include "core/Database.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "core/ui/QtPrompt.h"
#include "ledger/StockSync.h"
#include "stock/ui/StockFrm.h"
#include "support/MessageBoxes.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kQuestion = QStringLiteral("Are you sure you want to Update to ledmoor. this will only update Description, Extra descr and Sales prices!");

// Members are destroyed in reverse order, so the form goes before the print target, the prompt and
// the fixture's data module it was built with. Keep `form` last.
class LedgerStockWindowsTest : public ::testing::Test, public PurchaseFixture {
protected:
    QtPrompt prompt;
    MessageBoxes answers;
    QTemporaryDir dir;
    // The path comes from `dir`, which therefore has to be declared above it.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    std::unique_ptr<TStockForm> form;

    // Each call builds a new window, which takes over the pointer and deletes the one before. A
    // reference from an earlier call dangles from then on.
    TStockForm &open()
    {
        form = std::make_unique<TStockForm>(*s.dm, prompt, pdf);
        form->setLedgerUpdate([this](qlonglong nr) { UpdateLedgerStockItem(*lm, db(), prompt, nr); });
        prompt.setParent(form.get());
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }
    // Opens the ledger's own table anew, so the price comes from the file and not from anything
    // the program holds. The code must exist there, because the first match is taken unchecked.
    double ledgerPrice(const QString &code)
    {
        const PxTable stock = table("Stock.DB");
        return stock.value(rowsWhere(stock, QStringLiteral("SStockCode"), code).at(0), QStringLiteral("FSellingPrice1")).toDouble();
    }
};

} // namespace

TEST_F(LedgerStockWindowsTest, UpdateToLMSendsTheCurrentItemAndTellsWhenTheLedgerLacksIt)
{
    run(QStringLiteral("UPDATE stock_db SET SalesPrice = 125.40 WHERE LMStockNo = 'KET200'"));
    const qlonglong local = addStock(QStringLiteral("NOTINLM"), QStringLiteral("Local only"), QStringLiteral("1.00"), QStringLiteral("1.00"));
    TStockForm &f = open();
    ASSERT_TRUE(f.JvBitBtn2->isEnabled());
    // The button acts on the current row of the shared stock table, so moving that row selects the
    // item to send.
    ASSERT_TRUE(s.dm->StockTable.locate(QStringLiteral("LMStockNo"), QStringLiteral("KET200")));
    answers.answer(true);
    QTest::mouseClick(f.JvBitBtn2, Qt::LeftButton);
    EXPECT_TRUE(answers.idle());
    EXPECT_EQ(answers.texts(), QStringList{kQuestion});
    // The shop price includes VAT and the ledger price does not: 125.40 / 1.14 = 110.00.
    EXPECT_NEAR(ledgerPrice(QStringLiteral("KET200")), 110.0, 1e-9);

    ASSERT_TRUE(s.dm->StockTable.locate(QStringLiteral("Nr"), local));
    answers.clear();
    answers.answer(true); // the message is answered with Enter
    QTest::mouseClick(f.JvBitBtn2, Qt::LeftButton);
    EXPECT_EQ(answers.texts(), (QStringList{kQuestion, QStringLiteral("Ledmoor stock item not found, You can't create a LM stock item "
                                                                      "from here create a purchase invoice")}));
    EXPECT_TRUE(answers.idle());

    // Without the ledger's folder the button is off.
    f.close();
    // The folder is never created. The path is changed before the second window is built, and that
    // window's button is the one checked.
    s.settings().writeString(Keys::LMPath, dir.filePath(QStringLiteral("no such folder")));
    EXPECT_FALSE(open().JvBitBtn2->isEnabled());
}
