// The ledger runs other windows start, pressed as a manager does with the
// program's own boxes answered by the test: "Stock from Ledmoor" of the lists
// window and "Purchase invoices from Ledmoor" with its period picker.
#include "ledger/PurchaseFixture.h"

#include "branches/ui/ListsMnu.h"
#include "core/Database.h"
#include "core/ui/ProgressFrm.h"
#include "core/ui/QtPrompt.h"
#include "ledger/StockSync.h"
#include "ledger/ui/LedgerGrid.h"
#include "ledger/ui/LedgerPurchaseRuns.h"
#include "ledger/ui/PeriodFrm.h"
#include "support/ProgressWatch.h"
#include "support/MessageBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString kStockFromLedmoor = QStringLiteral("Stock from Ledmoor");

class LedgerRunsWindowsTest : public ::testing::Test, public PurchaseFixture {
protected:
    QtPrompt prompt;
    MessageBoxes answers;
    std::unique_ptr<TListsMenu> menu;

    PostingSources windowSources() { return {db(), s.settings(), *lm, prompt, errors}; }

    // The lists window with "Stock from Ledmoor" lent as the program lends it.
    TListsMenu &openLists(int rights)
    {
        s.loginAs(rights);
        menu = std::make_unique<TListsMenu>(*s.dm, prompt);
        menu->setOpener(kStockFromLedmoor, [this](QWidget *) { SyncStockFromLedger(windowSources(), s.dm->UserRights()); });
        prompt.setParent(menu.get());
        menu->show();
        menu->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(menu.get()));
        return *menu;
    }
    // Presses a button; returns each caption the progress window showed with the
    // last position it reached ("Syncing LM Stock:3 / 3").
    QStringList press(QPushButton *button)
    {
        ProgressWatch watch;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(WaitForDesk());
        return watch.shown;
    }
    QString stockText(const QString &code, const QString &column)
    {
        return value(QStringLiteral("SELECT %1 FROM stock_db WHERE BranchNo IS NULL AND LMStockNo = ?").arg(column), {code}).toString();
    }
};

} // namespace

TEST_F(LedgerRunsWindowsTest, StockFromLedmoorBringsTheStockFileInLineWithProgressAndRefusesBelowLevelFour)
{
    const int ledgerItems = [&] {
        lm->OpenLedgerConnection();
        lm->LMStockTable.open();
        const int n = lm->LMStockTable.recordCount();
        lm->CloseLedgerConnection();
        return n;
    }();
    ASSERT_GT(ledgerItems, 0);
    run(QStringLiteral("UPDATE stock_db SET SalesPrice = 1.00, Description = 'Stale' WHERE LMStockNo = 'KET200'"));

    TListsMenu &lists = openLists(5);
    QPushButton *button = lists.button(kStockFromLedmoor);
    ASSERT_TRUE(button->isEnabled());
    const QStringList progress = press(button);
    EXPECT_EQ(progress, QStringList{QStringLiteral("Syncing LM Stock:%1 / %1").arg(ledgerItems)});
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Finished with Sync")});
    EXPECT_TRUE(answers.idle());
    // KET200 sells at 100.00 without VAT in the books.
    EXPECT_EQ(stockText(QStringLiteral("KET200"), QStringLiteral("SalesPrice")), QStringLiteral("114.00"));
    EXPECT_NE(stockText(QStringLiteral("KET200"), QStringLiteral("Description")), QStringLiteral("Stale"));
    EXPECT_EQ(QApplication::activeWindow(), &lists);

    // A till user of level 3 is turned away before anything is read or written.
    menu.reset();
    run(QStringLiteral("UPDATE stock_db SET SalesPrice = 1.00 WHERE LMStockNo = 'KET200'"));
    answers.clear();
    TListsMenu &again = openLists(3);
    EXPECT_EQ(press(again.button(kStockFromLedmoor)), QStringList());
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("You don't have permision to go in here!")});
    EXPECT_EQ(stockText(QStringLiteral("KET200"), QStringLiteral("SalesPrice")), QStringLiteral("1.00"));
}

TEST_F(LedgerRunsWindowsTest, PurchaseInvoicesFromLedmoorAsksForThePeriodThenImportsItOnce)
{
    WriteLedgerPurchase(*lm, 1, QStringLiteral("PI000042"), QDate(2024, 1, 20), 13, {{1, 2.0, 55.555, 0.0}});
    WriteLedgerPurchase(*lm, 2, QStringLiteral("PI000044"), QDate(2024, 2, 1), 13, {{1, 1.0, 60.0, 0.0}}); // February
    // The purchase window stands in as a window with a control in focus.
    QWidget desk;
    QLineEdit reference(&desk);
    reference.setFocus();
    prompt.setParent(&desk);
    desk.show();
    desk.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&desk));

    // The picker opens on the periods; the first (January) is chosen with its button.
    const auto pickJanuary = [](QWidget *w) {
        auto *picker = qobject_cast<TPeriodForm *>(w);
        ASSERT_NE(picker, nullptr);
        const QRect cell = picker->DBGrid1->visualRect(picker->DBGrid1->model()->index(0, 0));
        QTest::mouseClick(picker->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(picker->BitBtn1, Qt::LeftButton);
    };
    const QString question = QStringLiteral("Are you sure you want to Import Ledmoor purchase invoices for period 1?");

    // No at the question: nothing is imported.
    answers.onWindow(pickJanuary);
    answers.answer(false);
    RunLedgerPurchaseImport(windowSources(), &desk);
    EXPECT_TRUE(answers.idle());
    EXPECT_EQ(answers.texts(), QStringList{question});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 0);

    answers.clear();
    answers.onWindow(pickJanuary);
    answers.answer(true);
    RunLedgerPurchaseImport(windowSources(), &desk);
    EXPECT_TRUE(answers.idle());
    EXPECT_EQ(answers.texts(), (QStringList{question, QStringLiteral("1 purchase invoices imported from Ledmoor.")}));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvNo = 42 AND InvClose = 'PurcC'")).toInt(), 1);

    // The same period again adds nothing and says so.
    answers.clear();
    answers.onWindow(pickJanuary);
    answers.answer(true);
    RunLedgerPurchaseImport(windowSources(), &desk);
    EXPECT_EQ(answers.texts().value(1), QStringLiteral("0 purchase invoices imported from Ledmoor. 1 imported before were skipped."));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 1);
    EXPECT_TRUE(WaitForDesk());
    EXPECT_EQ(QApplication::focusWidget(), &reference);
}
