// The sale screen driven through its real controls.
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ui/DBGrid.h"
#include "pos/DocumentCodes.h"
#include "core/print/PrintTarget.h"
#include "pos/ui/InvoiceFrm.h"
#include "pos/ui/PriceChooseFrm.h"
#include "support/PosSession.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class SaleScreenTest : public ::testing::Test {
protected:
    PosSession s;
    std::unique_ptr<TInvoiceForm> form;
    QTemporaryDir dir;
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};

    void SetUp() override
    {
        s.connect();
        RunSql(s.dm->database(), QStringLiteral(
            "INSERT INTO stock_db (Nr, Description, Barcode, LMStockNo, CostPrice, SalesPrice, SalesPrice2, Qty, NonStockItem) VALUES "
            "(1, 'Bread', '6001', 'BR1', 8.00, 10.00, NULL, 50, 'False'), "
            "(2, 'Milk', '6002', 'MI2', 1.00, 2.50, 2.50, 50, 'False'), "
            "(3, 'Jam', '6003', 'JA3', 3.00, 4.00, 3.50, 50, 'False'), "
            "(4, 'Branch copy', '6004', 'BC4', 1, 1, 0, 5, 'False')"));
        RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET BranchNo = 2 WHERE Nr = 4"));
    }
    void TearDown() override { form.reset(); }

    TInvoiceForm &open(int rights = 3)
    {
        s.loginAs(rights);
        form = std::make_unique<TInvoiceForm>(*s.dm, s.prompt, pdf);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    void scan(const QString &code)
    {
        form->Edit1->setFocus();
        QTest::keyClicks(form->Edit1, code);
        QTest::keyClick(form->Edit1, Qt::Key_Return);
    }
    Dataset &lines() { return s.dm->InvoiceItemTable; }
    Dataset &invoice() { return s.dm->InvoiceTable; }
    QVariant server(const QString &sql, const QVariantList &v = {}) { return SqlValue(s.dm->database(), sql, v); }
    qlonglong addDocument(const QString &state, const QString &by, int date, int invNo = 0)
    {
        RunSql(s.dm->database(), QStringLiteral("INSERT INTO invoice_db (InvClose, InvBy, InvDate, InvNo, ClientName, GLDebNo, BranchNo) "
                                                "VALUES (?, ?, ?, ?, 'Old', '', 0)"),
               {state, by, date, invNo});
        return server(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    // Types into the grid cell of the current line: the first key opens the cell's
    // editor, the rest goes to it, Enter commits (the view commits on its next turn).
    void typeInGrid(const QString &field, const QString &text)
    {
        DBGrid *g = form->JvDBGrid1;
        g->setFocus();
        g->focusField(field);
        QTest::keyClicks(g, text.left(1));
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, g);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }
    static void answerModal(std::function<void(QWidget *)> fn)
    {
        QTimer::singleShot(0, [fn] { fn(QApplication::activeModalWidget()); });
    }
};

TEST_F(SaleScreenTest, RingUpScanningChangeQuantityAndDeleteALine)
{
    TInvoiceForm &f = open();
    QTest::mouseClick(f.Button4, Qt::LeftButton);
    for (const char *code : {"6001", "6002", "6001", "6003"})
        scan(QString::fromLatin1(code));
    EXPECT_TRUE(s.prompt.told.isEmpty()) << s.prompt.told.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(lines().recordCount(), 4);
    EXPECT_EQ(invoice().text(QStringLiteral("InvClose")), DocState::Open);
    EXPECT_EQ(invoice().text(QStringLiteral("ClientName")), QStringLiteral("Cash"));
    EXPECT_EQ(invoice().text(QStringLiteral("InvBy")), QStringLiteral("level3"));
    EXPECT_EQ(f.SaleTotal, Money::fromCents(2650));
    EXPECT_EQ(f.Total->text(), QStringLiteral("Total: R 26.50"));
    EXPECT_EQ(f.VAT->text(), QStringLiteral("VAT: R 3.25"));
    EXPECT_EQ(f.DescDisp->text(), QStringLiteral("Jam R 4.00"));
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Open"));
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {invoice().value(QStringLiteral("Nr"))}).toInt(), 4);
    EXPECT_EQ(server(QStringLiteral("SELECT CostPrice FROM invoiceitem_db WHERE StockNo = 1 LIMIT 1")).toString(), QStringLiteral("8.00"));

    // the grid's cursor starts on the last line; make the Jam three
    QTest::keyClick(f.Edit1, Qt::Key_F4);
    EXPECT_EQ(lines().currentRow(), 3);
    typeInGrid(QStringLiteral("Qty"), QStringLiteral("3"));
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Return);
    EXPECT_EQ(f.SaleTotal, Money::fromCents(3450));
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db WHERE StockNo = 3")).toString(), QStringLiteral("3.00"));

    s.prompt.answer(true);
    f.JvDBGrid1->setFocus();
    lines().moveTo(1);
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Delete);
    EXPECT_EQ(s.prompt.asked, QStringList{QStringLiteral("Are you sure you want to delete line Milk")});
    EXPECT_EQ(lines().recordCount(), 3);
    EXPECT_EQ(f.SaleTotal, Money::fromCents(3200));
    EXPECT_TRUE(f.Edit1->hasFocus());
}

TEST_F(SaleScreenTest, UnknownCodesAreNotFoundWhateverTheyHold)
{
    TInvoiceForm &f = open();
    f.Button4->click();
    for (const QString &code : {QStringLiteral("9999"), QStringLiteral("6001' OR '1'='1"), QStringLiteral(" 6001"),
                                QString(200, QLatin1Char('7')), QStringLiteral("6004")}) // a branch copy is not sold here
        scan(code);
    EXPECT_EQ(s.prompt.told, QStringList(5, QStringLiteral("Can't find product!")));
    EXPECT_EQ(s.prompt.beeps, 5);
    EXPECT_TRUE(f.Edit1->text().isEmpty());
    EXPECT_EQ(lines().recordCount(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM stock_db")).toInt(), 4);
}

TEST_F(SaleScreenTest, LedgerCodeServesAsBarcodeWhenSet)
{
    s.settings().writeBool(Keys::LMStockNoBarcode, true);
    TInvoiceForm &f = open();
    f.Button4->click();
    scan(QStringLiteral("JA3"));
    scan(QStringLiteral("6003"));
    EXPECT_EQ(lines().recordCount(), 1);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Can't find product!")});
}

TEST_F(SaleScreenTest, SecondPriceChooser)
{
    TInvoiceForm &f = open();
    f.EnableSecondPrice->setChecked(true);
    f.Button4->click();
    answerModal([](QWidget *w) {
        auto *chooser = qobject_cast<TPriceChooseForm *>(w);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose Sales Price"));
        EXPECT_EQ(chooser->Price1->text(), QStringLiteral("4.00"));
        EXPECT_EQ(chooser->Price2->text(), QStringLiteral("3.50"));
        chooser->Price2->click();
    });
    scan(QStringLiteral("6003"));
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money::fromCents(350));
    answerModal([](QWidget *w) { w->close(); }); // closed without a choice
    scan(QStringLiteral("6003"));
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money());
    scan(QStringLiteral("6002")); // second price equal to the first: no chooser
    scan(QStringLiteral("6001")); // no second price: no chooser
    EXPECT_EQ(lines().recordCount(), 4);
    EXPECT_EQ(s.prompt.beeps, 2);
    f.EnableSecondPrice->setChecked(false);
    scan(QStringLiteral("6003"));
    EXPECT_EQ(lines().money(QStringLiteral("Price")), Money::fromCents(400));
}

TEST_F(SaleScreenTest, ListFiltersByUserAndMonth)
{
    const QDate today = QDate::currentDate();
    const int first = DateToCode(QDate(today.year(), today.month(), 1));
    const int lastOfPrevious = DateToCode(QDate(today.year(), today.month(), 1).addDays(-1));
    addDocument(DocState::Close, QStringLiteral("level3"), first, 1);
    addDocument(DocState::Close, QStringLiteral("level3"), lastOfPrevious, 2);
    addDocument(DocState::Close, QStringLiteral("other"), first, 3);
    addDocument(DocState::PurcO, QStringLiteral("level3"), first, 4);
    const auto listed = [this] {
        QList<int> n;
        for (int r = 0; r < invoice().recordCount(); ++r)
            n << invoice().value(r, invoice().fieldIndex(QStringLiteral("InvNo"))).toInt();
        return n;
    };
    TInvoiceForm &f = open(3);
    EXPECT_EQ(listed(), QList<int>{1});
    f.ShowAllInvoices->trigger();
    EXPECT_EQ(listed(), (QList<int>{1, 2}));
    form.reset();
    TInvoiceForm &g = open(4);
    EXPECT_EQ(listed(), (QList<int>{1, 3}));
    form.reset();
    s.settings().writeBool(Keys::CurrentUser, true);
    open(4);
    EXPECT_TRUE(listed().isEmpty());
    Q_UNUSED(g);
}

TEST_F(SaleScreenTest, ItemEntryNeedsAnOpenSale)
{
    const QDate today = QDate::currentDate();
    addDocument(DocState::LaybO, QStringLiteral("level3"), DateToCode(today), 7);
    TInvoiceForm &f = open();
    EXPECT_FALSE(f.dataLinksEnabled()); // opened on a lay-buy: nothing shown
    EXPECT_TRUE(f.DBEdit1->text().isEmpty());
    f.Edit1->setFocus();
    QTest::keyClick(f.Edit1, Qt::Key_6);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Create new Invoice First!")});
    QTest::mouseClick(f.SearchButton, Qt::LeftButton);
    EXPECT_EQ(s.prompt.told.size(), 2);
    // a closed sale refuses too, and its lines cannot be deleted
    f.Button4->click();
    scan(QStringLiteral("6001"));
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET InvClose = 'Close' WHERE Nr = ?"), {invoice().value(QStringLiteral("Nr"))});
    invoice().requery();
    f.RefreshInvoiceHeader();
    s.prompt.told.clear();
    scan(QStringLiteral("6001"));
    f.JvDBGrid1->setFocus();
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Delete);
    // every key typed, Enter too, is refused
    EXPECT_EQ(s.prompt.told, QStringList(5, QStringLiteral("Create new Invoice First!"))
                                 << QStringLiteral("You can't delete an item on an closed Invoice!"));
    EXPECT_EQ(lines().recordCount(), 1);
}

TEST_F(SaleScreenTest, GridLocksByRightsAndOverride)
{
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    s.addUser(QStringLiteral("manager"), QStringLiteral("m4n"), 4);
    TInvoiceForm &f = open(3);
    f.Button4->click();
    scan(QStringLiteral("6001"));
    DatasetModel *m = f.JvDBGrid1->datasetModel();
    const auto editable = [&](const char *field) {
        return (m->flags(m->index(0, f.JvDBGrid1->columnOfField(QString::fromLatin1(field)))) & Qt::ItemIsEditable) != 0;
    };
    f.JvDBGrid1->setFocus();
    EXPECT_TRUE(editable("Qty"));
    EXPECT_FALSE(editable("Price"));
    EXPECT_FALSE(editable("Discount"));
    f.Edit1->setFocus();
    // a manager's login is no supervisor; the boss's is
    f.JvSpeedButton5->click();
    f.Edit2->setText(QStringLiteral("manager"));
    QTest::keyClicks(f.Edit3, QStringLiteral("m4n"));
    QTest::keyClick(f.Edit3, Qt::Key_Return);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Wrong Password")});
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    f.Edit2->setText(QStringLiteral("BOSS")); // names match exactly
    f.Edit3->setText(QStringLiteral("b0ss"));
    f.SuConfirmClick();
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    f.Edit2->setText(QStringLiteral("boss"));
    f.Edit3->setText(QStringLiteral("b0ss"));
    f.SuConfirmClick();
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("True"));
    EXPECT_FALSE(f.PasswordPanel->isVisible());
    f.JvDBGrid1->setFocus();
    EXPECT_TRUE(editable("Price"));
    EXPECT_TRUE(editable("Discount"));
    f.Edit1->setFocus();
    QTest::keyClick(f.Edit1, Qt::Key_F9);
    EXPECT_EQ(f.SupervisorOverride, QStringLiteral("False"));
    f.JvDBGrid1->setFocus();
    EXPECT_FALSE(editable("Discount"));
}

TEST_F(SaleScreenTest, OversizedGridValuesAreRefusedAndTheLineStaysEditable)
{
    TInvoiceForm &f = open(4);
    f.Button4->click();
    scan(QStringLiteral("6001"));
    typeInGrid(QStringLiteral("Qty"), QStringLiteral("1000000"));
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Return);
    ASSERT_EQ(s.prompt.errors.size(), 1) << s.prompt.errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(s.prompt.errors[0].contains(QStringLiteral("Qty"))) << s.prompt.errors[0].toStdString();
    EXPECT_EQ(lines().state(), Dataset::State::Edit);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("1.00"));
    typeInGrid(QStringLiteral("Qty"), QStringLiteral("abc")); // not a number: refused as typed
    EXPECT_EQ(s.prompt.errors.size(), 2);
    lines().setValue(QStringLiteral("Qty"), 2);
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Return);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM invoiceitem_db")).toString(), QStringLiteral("2.00"));
    EXPECT_EQ(f.SaleTotal, Money::units(20));
}

TEST_F(SaleScreenTest, LinesBelowTheMarkupAreRedAndOverStockGreen)
{
    s.settings().writeInteger(Keys::MinimumMarkup, 25); // cost 8.00 needs 10.00
    s.settings().writeBool(Keys::NegQty, true);
    RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = 0.4 WHERE Nr = 2"));
    TInvoiceForm &f = open(4);
    f.Button4->click();
    scan(QStringLiteral("6001"));
    scan(QStringLiteral("6002"));
    DatasetModel *m = f.JvDBGrid1->datasetModel();
    EXPECT_FALSE(m->data(m->index(0, 1), Qt::ForegroundRole).isValid()); // 10.00 is allowed
    EXPECT_EQ(m->data(m->index(1, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::darkGreen)); // 1 > 0 on hand
    lines().moveTo(0);
    lines().edit();
    lines().setValue(QStringLiteral("Price"), QStringLiteral("9.99"));
    lines().post();
    EXPECT_EQ(m->data(m->index(0, 1), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
}

TEST_F(SaleScreenTest, BrowsingAndFindingByRights)
{
    const int today = DateToCode(QDate::currentDate());
    addDocument(DocState::Close, QStringLiteral("level2"), today, 11);
    addDocument(DocState::Close, QStringLiteral("level2"), today, 12);
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET BranchNo = 5 WHERE InvNo = 11"));
    addDocument(DocState::Close, QStringLiteral("level2"), today, 11);
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    TInvoiceForm &f = open(2);
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 11);
    QTest::mouseClick(f.JvSpeedButton1, Qt::LeftButton);
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("You don't have permision to go in here!")});
    f.Edit2->setText(QStringLiteral("boss"));
    f.Edit3->setText(QStringLiteral("b0ss"));
    f.SuConfirmClick();
    QTest::mouseClick(f.JvSpeedButton1, Qt::LeftButton);
    EXPECT_EQ(invoice().integer(QStringLiteral("InvNo")), 12);
    EXPECT_TRUE(f.dataLinksEnabled());
    f.FindInvEdit->setText(QStringLiteral("11"));
    f.JvSpinEdit1->setValue(0);
    f.JvBitBtn3->click();
    EXPECT_EQ(invoice().integer(QStringLiteral("BranchNo")), 0);
    f.JvSpinEdit1->setValue(9); // no such branch: the first number 11
    f.JvBitBtn3->click();
    EXPECT_EQ(invoice().integer(QStringLiteral("BranchNo")), 5);
    EXPECT_EQ(f.InvoiceNoLabel->text(), QStringLiteral("Invoice No: 5/11"));
}

TEST_F(SaleScreenTest, SupervisorFunctionsOfTheEditMenu)
{
    const int today = DateToCode(QDate::currentDate());
    const qlonglong closed = addDocument(DocState::Close, QStringLiteral("level3"), today, 20);
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ShiftSet = '20261201' WHERE Nr = ?"), {closed});
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO trans_db (LinkID, Ammount, BranchNo) VALUES (20, 5, 0)"));
    s.addUser(QStringLiteral("boss"), QStringLiteral("b0ss"), 5);
    TInvoiceForm &f = open(3);
    f.MarkNotShiftedAction->trigger();
    f.DeleteInvoiceAction->trigger();
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(s.prompt.told, QStringList(3, QStringLiteral("You don't have permission to go in here!")));
    // with the override: marking and deleting, but never clearing
    f.Edit2->setText(QStringLiteral("boss"));
    f.Edit3->setText(QStringLiteral("b0ss"));
    f.SuConfirmClick();
    s.prompt.told.clear();
    s.prompt.answer(true);
    f.MarkNotShiftedAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {closed}).toString(), QString());
    s.prompt.answer(true);
    f.MarkNotShiftedAction->trigger();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Invoice are already marked not end of shifted, run end of shift again or call support!")});
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(s.prompt.told.constLast(), QStringLiteral("You don't have permission to go in here!"));
    s.prompt.answer(true);
    f.DeleteInvoiceAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(), 0);
    // an open sale may be deleted by anyone
    f.SuDisableClick();
    f.Button4->click();
    scan(QStringLiteral("6001"));
    s.prompt.answer(true);
    f.DeleteInvoiceAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")).toInt(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("50.00"));
}

TEST_F(SaleScreenTest, ClearAllInvoicesByAnAdministrator)
{
    const int today = DateToCode(QDate::currentDate());
    addDocument(DocState::Close, QStringLiteral("x"), today, 1);
    addDocument(DocState::PurcC, QStringLiteral("x"), today, 2);
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO trans_db (LinkID, Ammount) VALUES (1, 5)"));
    TInvoiceForm &f = open(5);
    s.prompt.answer(false);
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 2);
    s.prompt.answer(true);
    f.ClearAllInvoicesAction->trigger();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished with Delete")});
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 0);
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(), 1);
}

TEST_F(SaleScreenTest, ClosingWithUnsavedHeaderAsksFirst)
{
    TInvoiceForm &f = open();
    f.Button4->click();
    QTest::keyClick(f.Edit1, Qt::Key_F12);
    QTest::keyClicks(f.DBEdit1, QStringLiteral("Mrs Smith"));
    EXPECT_EQ(s.dm->InvoiceState(), QStringLiteral("Edit"));
    s.prompt.answer(false);
    f.JvBitBtn2->click();
    EXPECT_TRUE(f.isVisible());
    s.prompt.answer(true);
    f.JvBitBtn2->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(s.prompt.asked, QStringList(2, QStringLiteral("Do you want to exit without saving?")));
    EXPECT_EQ(server(QStringLiteral("SELECT ClientName FROM invoice_db")).toString(), QStringLiteral("Cash"));
    EXPECT_FALSE(s.dm->StockTable.isActive());
    EXPECT_FALSE(s.dm->StockTable.isReadOnly());
}

} // namespace
