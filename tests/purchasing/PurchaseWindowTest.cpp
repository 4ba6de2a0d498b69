// The purchase window driven through its controls with the program's real
// message boxes answered by the test: the four modes control by control,
// documents and lines, the total and caption, closing, deleting by rights,
// transfers, the stock search and creditor picker, the spreadsheet page,
// printing, and opening from the main window's purchase panel.
#include "PdfText.h"
#include "PurchaseData.h"
#include "XlsWriter.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "shell/MainFrm.h"
#include "core/ui/QtPrompt.h"
#include "ledger/DatasetDocument.h"
#include "ledger/LMDataMod.h"
#include "ledger/tools/LedgerBooks.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/LedgerGrid.h"
#include "pos/StockSearch.h"
#include "pos/ui/StockSearchFrm.h"
#include "purchasing/ui/PurchaseFrm.h"
#include "app/Screens.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// The program's prompt, with a moment of the test's own: what another workstation
// does right when a long run of this one (its progress) has ended.
class DeskPromptWithAMoment : public QtPrompt {
public:
    // Runs once, when the next progress ends. Set it just before the click that starts the long
    // run, or an earlier run will use it up.
    std::function<void()> afterProgress;
    void progressDone() override
    {
        // The base class goes first, so that the function finds the progress already ended.
        QtPrompt::progressDone();
        // The member is emptied before the call. If the function itself led to another
        // progressDone(), or a later run ended, it would not run a second time.
        if (const std::function<void()> fn = std::exchange(afterProgress, {}))
            fn();
    }
};

// Gives each test a connected session, a purchase window and scripted answers for the modal boxes
// it raises. A test queues its answers first, then clicks or types, then calls settle() and reads
// the outcome from the controls, from answers.texts() and, through data, from the database. The
// members are destroyed in reverse order, so the session, the prompt and the print target, which
// the window is given by reference, must stay declared above form.
class PurchaseWindowTest : public ::testing::Test {
protected:
    PosSession s;
    DeskPromptWithAMoment prompt;
    MessageBoxes answers;
    QTemporaryDir dir;
    // Its path is built from dir, so dir has to be declared before it.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    std::unique_ptr<PurchaseData> data;
    std::unique_ptr<TLMData> lm;
    std::unique_ptr<TPurchaseForm> form;
    // The posting requests the window handed over, in order. The link only records them, so no
    // ledger is written to.
    QList<PurchasePostingRequest> posted;

    void SetUp() override
    {
        // The connection comes before PurchaseData, which is given the session's database.
        s.connect();
        data = std::make_unique<PurchaseData>(s.dm->database());
        lm = std::make_unique<TLMData>(s.settings());
    }

    void TearDown() override
    {
        // A window that the test itself rejected is hidden and needs no closing.
        if (form && form->isVisible()) {
            answers.answer(true); // "Do you want to exit without saving?", if asked
            form->reject();
            // Drops the answer again in case the window closed without asking.
            answers.forgetAnswers();
        }
        form.reset();
    }

    // Builds the functions through which the purchase window reaches the other screens. They
    // capture the fixture, so the window must not outlive it. Without withPosting the posting link
    // stays empty, which the window takes as having no posting routines.
    PurchaseScreenLinks links(bool withPosting = false)
    {
        PurchaseScreenLinks l;
        l.stockSearch = [this](QWidget *parent, const std::function<void()> &focusLines) {
            // The search lives for one call: exec() returns when it is closed, so a test must
            // script that closing before it clicks the button.
            TStockSearchForm search(*s.dm, prompt, parent);
            search.SearchMode = StockSearchMode::Purchases;
            search.setFocusPurchaseGrid(focusLines);
            search.exec();
        };
        l.creditorSearch = [this](QWidget *parent) {
            // Wraps the current invoice record, so that the account picked in the ledger lands in
            // that document's creditor fields.
            DatasetDocument document(s.dm->InvoiceTable);
            RunAccountPicker(*lm, prompt, QStringLiteral("WAccountTypeID=2"), QStringLiteral("Purchases"), 0,
                             {nullptr, &document, {}}, parent);
        };
        if (withPosting)
            l.postPurchase = [this](const PurchasePostingRequest &r, QWidget *) { posted << r; };
        return l;
    }

    // Logs in with the given rights and then builds and shows the window. The new window is
    // constructed before the assignment destroys the old one, so a test that opens a second one
    // should reject the first beforehand. The reference returned is valid until the next open() or
    // form.reset().
    TPurchaseForm &open(int rights, const QString &tag = QString(), bool withPosting = false)
    {
        s.loginAs(rights);
        form = std::make_unique<TPurchaseForm>(*s.dm, prompt, pdf, tag, links(withPosting));
        // The prompt outlives the windows, so each new window has to be made the parent of its
        // boxes.
        prompt.setParent(form.get());
        form->show();
        form->activateWindow();
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    // Waits until every scripted answer was used (the boxes are answered from the event loop).
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(answers.idle(), 5000);
    }

    void click(QAbstractButton *b)
    {
        // A mouse event sent to a hidden or disabled button would have no effect and the test
        // would fail somewhere later; this names the button at once. The ASSERT leaves click()
        // alone, not the calling test.
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Types into a cell of the line grid as a person does: the first key opens the
    // cell's editor, the rest goes to it, Enter takes the value (on the view's next turn).
    void typeCell(const QString &field, const QString &text)
    {
        DBGrid *g = form->JvDBGrid1;
        g->setFocus();
        g->focusField(field);
        QTest::keyClicks(g, text.left(1));
        // The opened editor has taken the keyboard focus. If the focus is still on the grid, the
        // cell did not open and the remaining keys would go astray.
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, g);
        QTest::keyClicks(editor, text.mid(1));
        QTest::keyClick(editor, Qt::Key_Return);
        // The value is taken on a later turn of the event loop, so without this the next cell or
        // check could come before it.
        QApplication::processEvents();
    }

    // The number of the record the session's invoice dataset stands on, which is the document the
    // window shows.
    qlonglong current() const { return s.dm->InvoiceTable.integer(QStringLiteral("Nr")); }

    // A file of the test's folder holding the bytes; its path.
    QString fileWith(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        // The file is closed, and so written out, when f goes out of scope on return. The caller
        // can hand the path straight to the window.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

// --- the modes ---------------------------------------------------------------------

struct Look {
    const char *name;
    const char *caption; // nullptr: not checked
    bool visible;
    // Compared only for a visible button; in the rows of hidden buttons it is not checked.
    bool enabled;
};

TEST_F(PurchaseWindowTest, EveryModeSetsItsControlsOneByOne)
{
    struct Mode {
        const char *tag;
        bool branch;
        const char *page;
        bool importPage;
        bool transfer;
        bool creditorNo;
        bool price2;
        QList<Look> buttons;
    };
    // The modes as an empty database shows them. Requisitions come twice with the same page title:
    // the head office cannot create one but can turn it into an invoice or an order (JvBitBtn15
    // and JvBitBtn16), whereas a branch can create and process one and has neither of those
    // buttons. The creditor search, where shown, is disabled because no header is being edited.
    const QList<Mode> modes{
        {"", false, "Purchase Inv Details", true, true, true, true,
         {{"JvBitBtn2", "Create Purchase Inv.", true, true}, {"JvBitBtn3", "Edit Purchase Inv.", true, true},
          {"JvBitBtn4", "Save Pruchase Inv Changes", true, true}, {"JvBitBtn11", "Close Purchase Inv", true, true},
          {"JvBitBtn17", "Print Purchase Inv", true, true}, {"JvBitBtn5", "Search for LM Creditor", true, false},
          {"JvBitBtn10", nullptr, false, true}, {"JvBitBtn15", nullptr, false, true}, {"JvBitBtn16", nullptr, false, true}}},
        {"orders", false, "Order Details", false, true, true, false,
         {{"JvBitBtn2", nullptr, false, true}, {"JvBitBtn3", "Edit Order", true, true},
          {"JvBitBtn4", "Save Order Changes", true, true}, {"JvBitBtn11", "Close Order", true, true},
          {"JvBitBtn17", "Print Order", true, true}, {"JvBitBtn5", "Search for LM Creditor", true, false},
          {"JvBitBtn10", nullptr, false, true}, {"JvBitBtn15", nullptr, false, true}, {"JvBitBtn16", nullptr, false, true}}},
        {"hqrecq", false, "Stock Requisition Details", false, false, false, true,
         {{"JvBitBtn2", "Create Stock Recq", true, false}, {"JvBitBtn3", "Edit Stock Recq", true, false},
          {"JvBitBtn4", "Save Stock Recq Changes", true, false}, {"JvBitBtn11", nullptr, false, true},
          {"JvBitBtn17", "Print Request", true, true}, {"JvBitBtn5", nullptr, false, false},
          {"JvBitBtn10", nullptr, false, true}, {"JvBitBtn15", "Create a Purch Inv from Req.", true, true},
          {"JvBitBtn16", "Create a Order from Req.", true, true}}},
        {"", true, "Stock Requisition Details", false, false, false, true,
         {{"JvBitBtn2", "Create Stock Recq", true, true}, {"JvBitBtn3", "Edit Stock Recq", true, false},
          {"JvBitBtn4", "Save Stock Recq Changes", true, false}, {"JvBitBtn11", "Process Stock Recq", true, true},
          {"JvBitBtn17", "Print Request", true, true}, {"JvBitBtn5", nullptr, false, false},
          {"JvBitBtn10", nullptr, false, true}, {"JvBitBtn15", nullptr, false, true}, {"JvBitBtn16", nullptr, false, true}}},
        {"GRN", true, "GRN Details", false, false, false, false,
         {{"JvBitBtn2", nullptr, false, true}, {"JvBitBtn3", "Edit GRN", true, false},
          {"JvBitBtn4", "Save GRN", true, false}, {"JvBitBtn11", "Close GRN", true, true},
          {"JvBitBtn17", nullptr, false, true}, {"JvBitBtn5", nullptr, false, false},
          {"JvBitBtn10", "Input GRN Qty's", true, true}, {"JvBitBtn15", nullptr, false, true},
          {"JvBitBtn16", nullptr, false, true}}},
    };
    for (const Mode &m : modes) {
        SCOPED_TRACE(std::string(m.page) + (m.branch ? " at a branch" : ""));
        // Must be written before open(), which passes the window a tag but no branch; the window
        // learns from the settings where it stands.
        s.settings().writeString(Keys::BranchNo, m.branch ? QStringLiteral("3") : QStringLiteral("0"));
        TPurchaseForm &f = open(5, QString::fromLatin1(m.tag));
        EXPECT_EQ(f.PageControl1->tabText(f.PageControl1->indexOf(f.TabSheet2)), QString::fromLatin1(m.page));
        EXPECT_EQ(f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.TabSheet1)), m.importPage);
        EXPECT_TRUE(f.PageControl1->isTabVisible(f.PageControl1->indexOf(f.TabSheet3)));
        EXPECT_EQ(f.TransferGroup->isVisible(), m.transfer);
        EXPECT_EQ(f.GLDebNoEdit->isEnabled(), m.creditorNo);
        // The grid is asked whether the column is hidden, hence the negation.
        EXPECT_EQ(f.JvDBGrid1->isColumnHidden(f.JvDBGrid1->columnOfField(QStringLiteral("Price2"))), !m.price2);
        for (const Look &l : m.buttons) {
            SCOPED_TRACE(l.name);
            auto *b = f.findChild<QPushButton *>(QString::fromLatin1(l.name));
            // Stops before the pointer is used if a button was renamed, and the traces above tell
            // which mode and which button.
            ASSERT_NE(b, nullptr);
            if (l.caption) {
                EXPECT_EQ(b->text(), QString::fromLatin1(l.caption));
            }
            EXPECT_EQ(b->isVisible(), l.visible);
            if (l.visible) {
                EXPECT_EQ(b->isEnabled(), l.enabled);
            }
        }
        // Without documents the caption is the status of none.
        EXPECT_EQ(f.windowTitle(), m.branch ? QStringLiteral("Stock Requisition Status (HQ Accepted Requisition)")
                                            : QStringLiteral("Stock Requisition Status (Purchase Inv Created)"));
        // The window goes entirely before the next pass changes the branch number, so no two modes
        // exist side by side.
        form->reject();
        form.reset();
    }
}

// --- documents, lines and totals -------------------------------------------------------

TEST_F(PurchaseWindowTest, CreateEditAndSaveTheHeaderThenLinesWithTheirTotal)
{
    // Follows one invoice from Create to the deletion of its only line. After each step the
    // controls are compared with the database, because a value shown in the window may not have
    // been stored yet.
    TPurchaseForm &f = open(5);
    click(f.JvBitBtn2);
    // Create stores the new record at once and leaves the dataset in Browse, which is why the
    // defaults below can already be read from the database.
    ASSERT_EQ(s.dm->InvoiceState(), QStringLiteral("Browse"));
    const qlonglong doc = current();
    EXPECT_EQ(data->head(doc, "InvClose").toString(), QStringLiteral("PurcO"));
    EXPECT_EQ(data->head(doc, "ClientName").toString(), QStringLiteral("Creditor Name"));
    EXPECT_EQ(data->head(doc, "InvBy").toString(), QStringLiteral("level5"));
    EXPECT_EQ(data->head(doc, "InvDate").toInt(), TodayCode());
    EXPECT_EQ(data->head(doc, "InvNo").toInt(), 0);
    EXPECT_EQ(QApplication::focusWidget(), f.ClientNameEdit);
    // The default name is selected, so the keys typed below replace it instead of adding to it.
    EXPECT_EQ(f.ClientNameEdit->selectedText(), QStringLiteral("Creditor Name"));
    EXPECT_FALSE(f.ClientNameEdit->isReadOnly());
    EXPECT_TRUE(f.InvByEdit->isReadOnly());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Purchase Inv Status (Purchase inv Open)"));

    // The ampersand and the single quotes must come back unchanged from the database, which the
    // check after saving shows.
    QTest::keyClicks(f.ClientNameEdit, QStringLiteral("Timber & Co 'Ltd'"));
    QTest::keyClicks(f.RefNoEdit, QStringLiteral("DN-4411"));
    // A leap day, stored as the code 20240229.
    f.DateTimePicker1->setDate(QDate(2024, 2, 29));
    click(f.JvBitBtn4);
    EXPECT_TRUE(f.ClientNameEdit->isReadOnly());
    EXPECT_FALSE(f.DateTimePicker1->isEnabled());
    EXPECT_EQ(data->head(doc, "ClientName").toString(), QStringLiteral("Timber & Co 'Ltd'"));
    EXPECT_EQ(data->head(doc, "RefNo").toString(), QStringLiteral("DN-4411"));
    EXPECT_EQ(data->head(doc, "InvDate").toInt(), 20240229);

    // Lines: 3 at 10.00 with 10 % off.
    click(f.JvBitBtn6); // "Next"
    ASSERT_EQ(f.PageControl1->currentWidget(), f.TabSheet3);
    click(f.JvBitBtn9);
    // The line exists only in the dataset until it is saved, here by "Previous".
    ASSERT_EQ(s.dm->PurchaseItemState(), QStringLiteral("Insert"));
    EXPECT_EQ(s.dm->PurchaseItemTable.money(QStringLiteral("Qty")), Money::units(1)); // a new line starts with 1
    typeCell(QStringLiteral("Description"), QStringLiteral("Pine plank"));
    typeCell(QStringLiteral("CostPrice"), QStringLiteral("10"));
    typeCell(QStringLiteral("Qty"), QStringLiteral("3"));
    typeCell(QStringLiteral("Discount"), QStringLiteral("10"));
    click(f.JvBitBtn8); // "Previous" saves the line
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet2);
    EXPECT_EQ(data->value(QStringLiteral("SELECT CONCAT(Description, '|', CostPrice, '|', Qty, '|', Discount) "
                                         "FROM invoiceitem_db WHERE LinkId = ?"),
                          {doc})
                  .toString(),
              QStringLiteral("Pine plank|10.00|3.00|10.00"));
    // 3 x 10.00 = 30.00, less 10 % is 27.00; with 14 % VAT that is 27.00 x 1.14 = 30.78.
    EXPECT_EQ(f.ExclLabel->text(), QStringLiteral("R 27.00"));
    EXPECT_EQ(f.InclLabel->text(), QStringLiteral("R 30.78"));

    // Undo drops a change being typed; Delete asks first.
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    // The cell's value is taken but the line is not saved yet, so Undo can still bring back the
    // stored description.
    typeCell(QStringLiteral("Description"), QStringLiteral("Oak plank"));
    click(f.JvSpeedButton1);
    EXPECT_EQ(s.dm->PurchaseItemTable.text(QStringLiteral("Description")), QStringLiteral("Pine plank"));
    // Answers are queued before the key or click that raises the box, as the box is modal and is
    // answered while the event loop runs.
    answers.answer(false);
    f.JvDBGrid1->setFocus();
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Delete);
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("Are you sure you want to delete line Pine plank"));
    EXPECT_EQ(data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(), 1);
    answers.answer(true);
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Delete);
    settle();
    EXPECT_EQ(data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(), 0);
    EXPECT_EQ(f.ExclLabel->text(), QStringLiteral("R 0.00"));
}

TEST_F(PurchaseWindowTest, ClosingThroughTheButtonAndWhatAClosedInvoiceRefuses)
{
    // The item starts with 4 in stock. The line below names it by its code DR1 and buys 2, so
    // closing must raise it to 6.
    const qlonglong drill = data->item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong doc = data->document();
    data->line(doc, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1"), .qty = QStringLiteral("2"),
                     .cost = QStringLiteral("100")});
    TPurchaseForm &f = open(5);
    ASSERT_EQ(current(), doc); // the newest document is current
    EXPECT_EQ(f.ExclLabel->text(), QStringLiteral("R 200.00"));

    // First the question is answered with no: the document must keep its state.
    answers.answer(false);
    click(f.JvBitBtn11);
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("Are you sure you want to close this Purchase Invoice?"));
    EXPECT_EQ(data->head(doc, "InvClose").toString(), QStringLiteral("PurcO"));

    answers.answer(true);
    click(f.JvBitBtn11);
    settle();
    EXPECT_EQ(data->head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
    // The number is given at closing; a newly created invoice has 0. The label further down shows
    // branch and number together, "0 / 1".
    EXPECT_EQ(data->head(doc, "InvNo").toInt(), 1);
    EXPECT_EQ(data->head(doc, "InvTotal").toString(), QStringLiteral("200.00"));
    EXPECT_EQ(data->stock(drill, "Qty").toString(), QStringLiteral("6.00"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Purchase Inv Status (Purchase inv Closed)"));
    EXPECT_EQ(f.InvNoLabel->text(), QStringLiteral("0 / 1"));
    EXPECT_EQ(answers.texts().size(), 2); // no ledger folder: nothing offered

    // A closed invoice takes no lines and loses none.
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    // Asks the model directly whether the cell may be edited, without typing into it.
    EXPECT_FALSE(f.JvDBGrid1->model()->flags(f.JvDBGrid1->model()->index(0, f.JvDBGrid1->columnOfField(QStringLiteral("Qty"))))
                 & Qt::ItemIsEditable);
    // The button stays enabled on a closed invoice; the refusal comes as a box. No answer is
    // scripted for boxes that only tell something, yet texts() records them as well.
    click(f.JvBitBtn9);
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("Create new Invoice First!"));
    f.JvDBGrid1->setFocus();
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Delete);
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("You can't delete an item on an closed Purchase Invoice!"));
    EXPECT_EQ(data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(), 1);

    // Posted meanwhile: closing again says so and raises nothing.
    RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ShiftSet = 'P01' WHERE Nr = ?"), {doc});
    // The usual question still comes first, so it needs its answer before the refusal can appear.
    answers.answer(true);
    click(f.JvBitBtn11);
    settle();
    // The refusal follows the question box, so it may not be there yet when the answer has been
    // used.
    QTRY_COMPARE(answers.texts().constLast(), QStringLiteral("Invoice already send into Ledmor!"));
    // Still 4 + 2 = 6. A second close that went through would have made it 8.
    EXPECT_EQ(data->stock(drill, "Qty").toString(), QStringLiteral("6.00"));
}

TEST_F(PurchaseWindowTest, WithALedgerFolderTheCloseOffersPostingOnlyWhenTheRoutinesAreThere)
{
    // Setting a folder is enough for the offer; this one holds no ledger books.
    s.settings().writeString(Keys::LMPath, dir.path());
    const qlonglong first = data->document();
    TPurchaseForm &f = open(5, QString(), true);
    ASSERT_EQ(current(), first);
    // Two boxes follow one click, and the answers are used in the order in which they were queued.
    answers.answer(true);
    answers.answer(true); // "Do you want to send the Purchase inv into Ledmoor now?"
    click(f.JvBitBtn11);
    settle();
    EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("Are you sure you want to close this Purchase Invoice?"),
                                          QStringLiteral("Do you want to send the Purchase inv into Ledmoor now?")}));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].documentNr, first);
    // Branch 0 and the first invoice number, 1, give P01, built when the invoice is closed.
    EXPECT_EQ(posted[0].reference, QStringLiteral("P01"));
    EXPECT_EQ(posted[0].date, QDate(2024, 3, 15));
    form->reject();

    // Without the ledger's posting routines nothing is offered.
    const qlonglong second = data->document();
    // Empties the recorded texts, so that the list compared at the end holds the second window's
    // boxes alone.
    answers.clear();
    form = std::make_unique<TPurchaseForm>(*s.dm, prompt, pdf, QString(), links(false));
    prompt.setParent(form.get());
    form->show();
    ASSERT_EQ(current(), second);
    answers.answer(true);
    click(form->JvBitBtn11);
    settle();
    // A box that must not come cannot be waited for. The short wait gives an unwanted offer time
    // to show up before the texts are compared.
    QTest::qWait(50);
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("Are you sure you want to close this Purchase Invoice?")});
    EXPECT_EQ(data->head(second, "InvClose").toString(), QStringLiteral("PurcC"));
}

// An item from the stock import has no quantity (NULL): the purchase of 12
// closed through the window leaves it at 12, not NULL.
TEST_F(PurchaseWindowTest, AnItemWithoutAQuantityGetsThePurchasedQuantity)
{
    const qlonglong lamp = data->item(QStringLiteral("Lamp"), QStringLiteral("LA1"));
    // In SQL NULL + 12 is NULL, so closing has to count the absent quantity as 0 to arrive at
    // 12.00.
    RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = NULL WHERE Nr = ?"), {lamp});
    const qlonglong doc = data->document();
    data->line(doc, {.description = QStringLiteral("Lamp"), .lmStockNo = QStringLiteral("LA1"), .qty = QStringLiteral("12"),
                     .cost = QStringLiteral("10")});
    TPurchaseForm &f = open(5);
    answers.answer(true);
    click(f.JvBitBtn11);
    settle();
    EXPECT_EQ(data->head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
    EXPECT_EQ(data->stock(lamp, "Qty").toString(), QStringLiteral("12.00"));
}

// Another workstation closes the invoice this window shows open: a line typed
// here, a line deleted, lines imported from a file and deleting the document are
// each refused with what happened, nothing reaches the closed invoice, and the
// window reads it again.
TEST_F(PurchaseWindowTest, AnInvoiceClosedAtAnotherWorkstationTakesNothingFromAStaleWindow)
{
    const QString closedElsewhere = QStringLiteral("This purchase invoice was closed at another workstation; it was read again.");
    data->item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong doc = data->document();
    data->line(doc, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1"), .qty = QStringLiteral("2"),
                     .cost = QStringLiteral("100")});
    // A connection of its own plays the second workstation: what it changes reaches the database
    // but not the rows the window has already read.
    QSqlDatabase other = s.schema.open(QStringLiteral("other workstation"));
    // Uses the program's own closing routine on the document the window stands on, so state, total
    // and stock change as in a real close. It reads current() at the moment it is called, and so
    // serves each document in turn.
    const auto closeElsewhere = [&] {
        ClosePurchaseDocument(other, current(), QStringLiteral("PurcC"));
    };
    const auto lineCount = [&] { return data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(); };
    const QString csv = fileWith(QStringLiteral("delivery.csv"),
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\r\n"
        "Saw,60,55,30,S24,2,,SA1,,\r\n");

    // a line typed into "Insert New Stock Item", saved by "Previous"
    TPurchaseForm &f = open(4);
    ASSERT_EQ(current(), doc);
    click(f.JvBitBtn6); // "Next": the lines
    // The order matters: the window reads the invoice as open and shows its lines, and only then
    // is it closed elsewhere. Closed any earlier, the window would show it as closed from the
    // start.
    closeElsewhere();
    click(f.JvBitBtn9);
    typeCell(QStringLiteral("Description"), QStringLiteral("Hammer"));
    click(f.JvBitBtn8);
    settle();
    EXPECT_EQ(answers.texts(), QStringList{closedElsewhere});
    EXPECT_EQ(lineCount(), 1);
    // 2 x 100 from the drill line alone. The refused hammer is in neither the lines nor the total.
    EXPECT_EQ(data->head(doc, "InvTotal").toString(), QStringLiteral("200.00"));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Purchase Inv Status (Purchase inv Closed)")); // read again
    EXPECT_EQ(s.dm->PurchaseItemTable.recordCount(), 1);

    // a line deleted with the Delete key, the document deleted, the file imported:
    // each on an invoice of its own that is closed elsewhere after the window read it
    // (in a window opened anew for each)
    struct Step {
        const char *what;
        // Works through form and not through f, because each pass of the loop opens a new window
        // and f then refers to one that is gone.
        std::function<void()> run;
        // All the texts expected, in order: the question, where there is one, and then the
        // refusal. The import asks nothing first.
        QStringList boxes;
    };
    const QString deleteLine = QStringLiteral("Are you sure you want to delete line Nail");
    const QString deleteDocument = QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice?");
    const QList<Step> steps = {
        {"delete a line",
         [&] {
             form->PageControl1->setCurrentWidget(form->TabSheet3);
             answers.answer(true);
             form->JvDBGrid1->setFocus();
             QTest::keyClick(form->JvDBGrid1, Qt::Key_Delete);
         },
         {deleteLine, closedElsewhere}},
        {"delete the document",
         [&] {
             // The question is answered with yes, so the refusal comes from the check made at
             // deleting and not from the user backing out.
             answers.answer(true);
             form->DeleteselectedPurchaseInv1->trigger();
         },
         {deleteDocument, closedElsewhere}},
        {"import a file",
         [&] {
             form->PageControl1->setCurrentWidget(form->TabSheet1);
             answers.chooseFile(csv);
             click(form->Button1);
             // The file must be loaded before the import button is clicked, otherwise there would
             // be no rows to refuse.
             settle();
             click(form->JvBitBtn12);
         },
         {closedElsewhere}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // Made while the previous window is still open; the window opened below starts on the
        // newest document, which the ASSERT confirms.
        const qlonglong next = data->document();
        data->line(next, {.description = QStringLiteral("Nail"), .qty = QStringLiteral("3")});
        form->reject();
        answers.clear();
        // Level 4 may delete an open invoice, so the question does appear and the refusal is due
        // to the close elsewhere, not to the rights.
        open(4);
        ASSERT_EQ(current(), next);
        closeElsewhere();
        step.run();
        settle();
        EXPECT_EQ(answers.texts(), step.boxes);
        EXPECT_EQ(data->head(next, "InvClose").toString(), QStringLiteral("PurcC"));
        // One expected value covers the three steps: the nail line was not deleted, the document
        // still exists, and the saw from the file was not added.
        EXPECT_EQ(data->value(QStringLiteral("SELECT GROUP_CONCAT(Description) FROM invoiceitem_db WHERE LinkId = ?"), {next}).toString(),
                  QStringLiteral("Nail"));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Purchase Inv Status (Purchase inv Closed)"));
    }
}

// Closed while the "Items" page is shown: its grid opens no editor any more.
TEST_F(PurchaseWindowTest, AnInvoiceClosedFromTheItemsPageHasLinesThatCannotBeTyped)
{
    data->item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong doc = data->document();
    data->line(doc, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1"), .qty = QStringLiteral("2")});
    TPurchaseForm &f = open(5);
    click(f.JvBitBtn6);
    // The close has to happen with this page in front, so that the grid already on screen must
    // turn read-only without the page being changed.
    ASSERT_EQ(f.PageControl1->currentWidget(), f.TabSheet3);
    answers.answer(true);
    click(f.JvBitBtn11);
    settle();
    ASSERT_EQ(data->head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
    DBGrid *g = f.JvDBGrid1;
    g->setFocus();
    g->focusField(QStringLiteral("Qty"));
    // On an open invoice a key typed on the cell opens its editor, as typeCell() relies on.
    QTest::keyClicks(g, QStringLiteral("5"));
    EXPECT_FALSE(g->isEditing());
    // The centre of the cell in the viewport's coordinates, for the double click as the second way
    // into an editor.
    const QPoint cell = g->visualRect(g->model()->index(0, g->columnOfField(QStringLiteral("Qty")))).center();
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_FALSE(g->isEditing());
    QWidget *typedInto = QApplication::focusWidget() ? QApplication::focusWidget() : g; // an editor, had one opened
    QTest::keyClicks(typedInto, QStringLiteral("7"));
    QTest::keyClick(typedInto, Qt::Key_Return);
    // If any of the keys had reached the record, this would write it to the database and the
    // quantity below would not be 2.00.
    click(f.JvBitBtn8); // "Previous" saves a pending line
    settle();
    EXPECT_EQ(data->value(QStringLiteral("SELECT Qty FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toString(), QStringLiteral("2.00"));
    // The table holds a single item, so the inner query finds the drill: 4 + 2 = 6.00.
    EXPECT_EQ(data->stock(data->value(QStringLiteral("SELECT Nr FROM stock_db")).toLongLong(), "Qty").toString(), QStringLiteral("6.00"));
}

// Posting is offered for the document just closed, whichever document the list
// stands on once it has been read again: here another workstation removed the
// closed invoice from the list the moment the close ended, so the re-read list
// stands on another document.
TEST_F(PurchaseWindowTest, PostingIsOfferedForTheDocumentJustClosed)
{
    s.settings().writeString(Keys::LMPath, dir.path());
    const qlonglong older = data->document(QStringLiteral("PurcO"), 0, 0, QStringLiteral("Older Supplier"));
    // Created last, so the window opens on this one. The test therefore has to move to the older
    // document first.
    const qlonglong newer = data->document(QStringLiteral("PurcO"), 0, 0, QStringLiteral("Newer Supplier"));
    TPurchaseForm &f = open(5, QString(), true);
    ASSERT_TRUE(s.dm->InvoiceTable.locate(QStringLiteral("Nr"), older));
    // locate() moves the dataset without any click in the list, so the list's selection handler is
    // called by hand.
    f.JvDBGrid2Select();
    QSqlDatabase other = s.schema.open(QStringLiteral("other workstation"));
    // Deletes the invoice as soon as the closing progress ends. A window that asked the list for
    // the document's number only after reading it again would post the newer invoice.
    prompt.afterProgress = [&] { RunSql(other, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {older}); };
    answers.answer(true);
    answers.answer(true); // "Do you want to send the Purchase inv into Ledmoor now?"
    click(f.JvBitBtn11);
    settle();
    ASSERT_EQ(current(), newer); // the list read again stands elsewhere
    ASSERT_EQ(posted.size(), 1);
    // Number and reference must both belong to the invoice that was closed, although its record is
    // no longer there to be read.
    EXPECT_EQ(posted[0].documentNr, older);
    EXPECT_EQ(posted[0].reference, QStringLiteral("P01"));
}

TEST_F(PurchaseWindowTest, DeletingByRightsLeavesTheStockRaised)
{
    // The item stands at 4 and must still do so at the end. Deleting a closed invoice takes
    // nothing back from stock.
    const qlonglong drill = data->item(QStringLiteral("Drill"), QStringLiteral("DR1"), QStringLiteral("4"));
    const qlonglong closed = data->document(QStringLiteral("PurcC"), 3);
    data->line(closed, {.description = QStringLiteral("Drill"), .lmStockNo = QStringLiteral("DR1")});
    const qlonglong open4 = data->document();
    data->line(open4, {.description = QStringLiteral("Other")});

    TPurchaseForm &f = open(4);
    ASSERT_TRUE(s.dm->InvoiceTable.locate(QStringLiteral("Nr"), closed));
    // Level 4 on a closed invoice: the refusal comes without any question before it, so no answer
    // is queued.
    f.DeleteselectedPurchaseInv1->trigger();
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("You don't have permission to go in here!"));
    EXPECT_FALSE(data->head(closed, "Nr").isNull());

    ASSERT_TRUE(s.dm->InvoiceTable.locate(QStringLiteral("Nr"), open4));
    answers.answer(true);
    f.DeleteselectedPurchaseInv1->trigger();
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice?"));
    EXPECT_TRUE(data->head(open4, "Nr").isNull());
    // The lines go with their document.
    EXPECT_EQ(data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {open4}).toInt(), 0);
    form->reject();
    // The first window is removed before the next one is opened with other rights. From here on f
    // must not be used.
    form.reset();

    TPurchaseForm &g = open(5);
    ASSERT_TRUE(s.dm->InvoiceTable.locate(QStringLiteral("Nr"), closed));
    answers.answer(true);
    g.DeleteselectedPurchaseInv1->trigger();
    settle();
    EXPECT_EQ(answers.texts().constLast(), QStringLiteral("Are you sure you want to Delete the Selected Purchase Invoice? "
                                                        "It is closed: its stock quantities stay raised."));
    EXPECT_TRUE(data->head(closed, "Nr").isNull());
    EXPECT_EQ(data->stock(drill, "Qty").toString(), QStringLiteral("4.00"));
    EXPECT_EQ(g.windowTitle(), QStringLiteral("Stock Requisition Status (Purchase Inv Created)")); // none left
}

TEST_F(PurchaseWindowTest, ATransferToTheChosenBranch)
{
    // The branches must be in the table before the window opens and fills its list. Their numbers
    // 2 and 5 differ from their places in the list, so a position stored by mistake would show.
    RunSql(s.dm->database(), QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (2, 'Harbour'), (5, 'Hillcrest')"));
    const qlonglong doc = data->document();
    data->line(doc, {.description = QStringLiteral("Rope"), .lmStockNo = QStringLiteral("RO1"), .qty = QStringLiteral("7")});
    TPurchaseForm &f = open(5);
    EXPECT_FALSE(f.JvBitBtn13->isEnabled()); // no branch chosen yet
    f.JvDBLookupCombo1->setCurrentIndex(f.JvDBLookupCombo1->findText(QStringLiteral("Hillcrest")));
    // The question about the transfer comes first and the check for a closed invoice after it.
    // That is why the refusal is the last text and the question the one before it.
    answers.answer(true);
    click(f.JvBitBtn13);
    settle();
    QTRY_COMPARE(answers.texts().constLast(), QStringLiteral("Close Purchase Inv first!"));
    EXPECT_EQ(answers.texts().value(answers.texts().size() - 2),
              QStringLiteral("Are you sure you want to Create a Branch stock transfer for Hillcrest!"));
    // A refused transfer leaves no header record behind.
    EXPECT_EQ(data->count(QStringLiteral("stocktrnsfer_db")), 0);

    answers.answer(true);
    click(f.JvBitBtn11);
    settle();
    answers.answer(true);
    click(f.JvBitBtn13);
    settle();
    // 5 is Hillcrest's own number from the branch table, and the new transfer starts out not
    // closed.
    EXPECT_EQ(data->value(QStringLiteral("SELECT CONCAT(Branch_no, '|', Closed) FROM stocktrnsfer_db")).toString(),
              QStringLiteral("5|False"));
    EXPECT_EQ(data->value(QStringLiteral("SELECT CONCAT(Qty, '|', Description, '|', LMStockNo) FROM stocktrnsferitem_db")).toString(),
              QStringLiteral("7.00|Rope|RO1"));
}

TEST_F(PurchaseWindowTest, LinesFromTheStockSearchAndTheSupplierFromTheLedger)
{
    // Writes a small set of ledger books into a subfolder for the current year; the creditor
    // CAB001 picked further down comes from them.
    CreateLedgerBooks(dir.filePath(QStringLiteral("books")), QDate::currentDate().year());
    s.settings().writeString(Keys::LMPath, dir.filePath(QStringLiteral("books")));
    // The third figure, 114.00, is a cost with VAT. The purchase line stores it without: 114.00 /
    // 1.14 = 100.00, while both selling prices are taken over as they are.
    const qlonglong drill = data->item(QStringLiteral("Cordless drill"), QStringLiteral("CD1"), QStringLiteral("3"),
                                       QStringLiteral("114.00"), QStringLiteral("199.00"), QStringLiteral("179.00"));
    const qlonglong doc = data->document();
    TPurchaseForm &f = open(5);

    f.PageControl1->setCurrentWidget(f.TabSheet3);
    // The handler is set before the click because the search runs modally: the click returns only
    // once the window has been closed, here by taking the item with Enter.
    answers.onWindow([](QWidget *w) {
        auto *search = qobject_cast<TStockSearchForm *>(w);
        ASSERT_NE(search, nullptr);
        QTest::keyClick(search->JvDBGrid1, Qt::Key_Enter);
    });
    click(f.JvBitBtn7);
    settle();
    EXPECT_EQ(data->value(QStringLiteral("SELECT CONCAT(Description, '|', CostPrice, '|', Price, '|', Price2, '|', Qty, '|', "
                                         "StockNo, '|', LMStockNo) FROM invoiceitem_db WHERE LinkId = ?"),
                          {doc})
                  .toString(),
              QStringLiteral("Cordless drill|100.00|199.00|179.00|1.00|%1|CD1").arg(drill));
    EXPECT_EQ(f.ExclLabel->text(), QStringLiteral("R 100.00"));

    f.PageControl1->setCurrentWidget(f.TabSheet2);
    EXPECT_FALSE(f.JvBitBtn5->isEnabled()); // until "Edit"
    click(f.JvBitBtn3);
    answers.onWindow([this](QWidget *w) {
        auto *picker = qobject_cast<TAccountSearchForm *>(w);
        ASSERT_NE(picker, nullptr);
        // Moves the ledger dataset to the account, so that Return in the picker takes this row.
        ASSERT_TRUE(lm->tblAccount.locate(QStringLiteral("SAccountCode"), QStringLiteral("CAB001")));
        QTest::keyClick(picker->DBGrid1, Qt::Key_Return);
    });
    click(f.JvBitBtn5);
    settle();
    // The picker fills the fields of the document being edited; the database is compared only
    // after the save that follows.
    EXPECT_EQ(f.ClientNameEdit->text(), QStringLiteral("Cabinet Makers"));
    EXPECT_EQ(f.GLDebNoEdit->text(), QStringLiteral("CAB001"));
    click(f.JvBitBtn4);
    EXPECT_EQ(data->head(doc, "ClientName").toString(), QStringLiteral("Cabinet Makers"));
    EXPECT_EQ(data->head(doc, "GLDebNo").toString(), QStringLiteral("CAB001"));
}

// --- the spreadsheet page ---------------------------------------------------------------

TEST_F(PurchaseWindowTest, ImportingACsvFileAndAWorkbookThroughThePage)
{
    const qlonglong saw = data->item(QStringLiteral("Saw"), QStringLiteral("SA1"));
    // The first row carries a comma and doubled quotes inside quoted fields, which must reach the
    // stored line as plain text.
    const QString csv = fileWith(QStringLiteral("delivery.csv"),
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\r\n"
        "\"Saw, 24 inch\",60,55,30,S24,2,\"the \"\"good\"\" one\",SA1,,\r\n"
        "New lamp,25,,10,,3,,LA9,,\r\n");
    const qlonglong doc = data->document();
    TPurchaseForm &f = open(5);
    f.PageControl1->setCurrentWidget(f.TabSheet1);
    answers.chooseFile(csv);
    click(f.Button1);
    settle();
    EXPECT_EQ(f.ExcelFileEdit->text(), csv);
    // A CSV file has no sheets, so there is nothing to choose from.
    EXPECT_FALSE(f.ComboBox1->isEnabled());
    ASSERT_EQ(f.JvDBGrid3->model()->rowCount(), 2);
    EXPECT_EQ(f.JvDBGrid3->model()->index(0, 0).data().toString(), QStringLiteral("Saw, 24 inch"));
    // Without a ledger folder rows are matched by "Stock No": both are new here.
    EXPECT_EQ(f.newItemRows(), (std::vector<bool>{true, true}));
    // Green marks a row whose item is not in stock yet. Row 1, column 3 is a cell in the middle of
    // the second row, so the colour is not confined to the first column.
    EXPECT_EQ(f.JvDBGrid3->model()->index(1, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::green));

    click(f.JvBitBtn12);
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet3);
    EXPECT_EQ(data->value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(Description, '|', COALESCE(ExtraDescr, ''), '|', Qty) ORDER BY Nr "
                                         "SEPARATOR '/') FROM invoiceitem_db WHERE LinkId = ?"),
                          {doc})
                  .toString(),
              QStringLiteral("Saw, 24 inch|the \"good\" one|2.00/New lamp||3.00"));
    // 2 x 30 + 3 x 10 = 90.00, from the "Cost Excl" column.
    EXPECT_EQ(f.ExclLabel->text(), QStringLiteral("R 90.00"));
    EXPECT_EQ(f.JvDBGrid3->model()->rowCount(), 0); // the file is let go

    // A workbook with its sheets to choose from; with the ledger folder rows match by code.
    s.settings().writeString(Keys::LMPath, dir.path());
    const QString xls = dir.filePath(QStringLiteral("supplier.xls"));
    // The data lies on the second sheet, so the right one has to be chosen. An empty QVariant is
    // an empty cell, and this sheet has no "Stock No" column, which the import must accept.
    WriteXlsWorkbook(xls, {XlsSheet{QStringLiteral("Cover"), {{QStringLiteral("Prices 2024")}}},
                           XlsSheet{QStringLiteral("Price list"),
                                    {{QStringLiteral("Description"), QStringLiteral("Price 1 Incl"), QStringLiteral("Price 2 Incl"),
                                      QStringLiteral("Cost Excl"), QStringLiteral("Model No"), QStringLiteral("Qty"),
                                      QStringLiteral("ExtraDescr"), QStringLiteral("Lm Stock No"), QStringLiteral("Barcode")},
                                     {QStringLiteral("Saw blade"), 12.5, 11, 6.25, QVariant(), 10, QVariant(), QStringLiteral("SA1"),
                                      QVariant()}}}});
    f.PageControl1->setCurrentWidget(f.TabSheet1);
    answers.chooseFile(xls);
    click(f.Button1);
    settle();
    EXPECT_TRUE(f.ComboBox1->isEnabled());
    EXPECT_EQ(f.ComboBox1->count(), 2);
    EXPECT_EQ(f.ComboBox1->itemText(1), QStringLiteral("Price list"));
    // Choosing a sheet is not enough; its rows are read when Button3 is clicked.
    f.ComboBox1->setCurrentIndex(1);
    click(f.Button3);
    ASSERT_EQ(f.JvDBGrid3->model()->rowCount(), 1);
    // The code SA1 now finds the saw, so the row is not new and gets no background colour. The
    // saved line then carries the saw's number as StockNo.
    EXPECT_EQ(f.newItemRows(), std::vector<bool>{false});
    EXPECT_FALSE(f.JvDBGrid3->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
    click(f.JvBitBtn12);
    // The document already has the two lines from the CSV file; the highest Nr is the line just
    // imported.
    EXPECT_EQ(data->value(QStringLiteral("SELECT CONCAT(Description, '|', CostPrice, '|', Qty, '|', StockNo) FROM invoiceitem_db "
                                         "WHERE LinkId = ? ORDER BY Nr DESC LIMIT 1"),
                          {doc})
                  .toString(),
              QStringLiteral("Saw blade|6.25|10.00|%1").arg(saw));
}

TEST_F(PurchaseWindowTest, BadFilesAreToldAndNothingIsAppended)
{
    const qlonglong doc = data->document();
    // The extension says workbook but the content is plain text, so the failure arises on reading
    // and not on choosing the file.
    const QString fake = fileWith(QStringLiteral("fake.xls"), "this is no workbook");
    const QString bad = fileWith(QStringLiteral("bad.csv"),
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\n"
        "Fine,1,1,1,,1,,C1,,\nBroken,1,1,1,,3 pcs,,C2,,\n");
    TPurchaseForm &f = open(5);
    f.PageControl1->setCurrentWidget(f.TabSheet1);
    answers.chooseFile(fake);
    click(f.Button1);
    settle();
    // Two boxes follow one another: a general one that names the file, then one with the cause.
    QTRY_COMPARE(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts()[0], QStringLiteral("Unable to connect to Excel, make sure the workbook ") + fake + QStringLiteral(" exist!"));
    EXPECT_EQ(answers.texts()[1], QStringLiteral("Cannot read the workbook \"%1\". It is not an Excel 97-2003 workbook.").arg(fake));
    EXPECT_FALSE(f.ComboBox1->isEnabled());

    answers.chooseFile(bad);
    click(f.Button1);
    settle();
    // The file loads without complaint, because the cells are checked as numbers only when the
    // import is started.
    click(f.JvBitBtn12);
    QTRY_COMPARE(answers.texts().size(), 3);
    // Rows count from the header as 1, so "Broken" is row 3. Row 2 is valid and still is not
    // appended: one bad cell refuses the whole file.
    EXPECT_EQ(answers.texts()[2], QStringLiteral("Nothing was imported: row 3, column \"Qty\" holds \"3 pcs\", which is not a number."));
    EXPECT_EQ(data->value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {doc}).toInt(), 0);
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet1);

    // An upper-case extension is not taken.
    const QString upper = dir.filePath(QStringLiteral("UPPER.CSV"));
    QFile::copy(bad, upper);
    answers.chooseFile(upper);
    click(f.Button1);
    settle();
    EXPECT_EQ(f.JvDBGrid3->model()->rowCount(), 0);
    // No box is shown for this file; the count stays at the 3 from before.
    EXPECT_EQ(answers.texts().size(), 3);
}

TEST_F(PurchaseWindowTest, PrintingTheCurrentDocument)
{
    QFile client(s.dm->StartFolder + QStringLiteral("/client.txt"));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    client.write("Mostrel Hardware\n");
    // Closing writes the text out, so that printing, which reads the file later, finds it.
    client.close();
    QFile footer(s.dm->StartFolder + QStringLiteral("/footer.txt"));
    ASSERT_TRUE(footer.open(QIODevice::WriteOnly));
    // The footer file exists but is empty; the printout must manage without footer text.
    footer.close();
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::gray);
    ASSERT_TRUE(logo.save(s.dm->StartFolder + QStringLiteral("/logo.bmp"), "BMP"));
    // An open order, because the window opened with the "orders" tag lists the order states and
    // would not show a purchase invoice.
    const qlonglong doc = data->document(QStringLiteral("OrdrO"), 12, 4, QStringLiteral("Paint Suppliers"));
    data->line(doc, {.description = QStringLiteral("Undercoat 5 l"), .qty = QStringLiteral("2"), .cost = QStringLiteral("150")});
    TPurchaseForm &f = open(5, QStringLiteral("orders"));
    click(f.JvBitBtn17);
    // The pages are joined with form feeds, so one search covers the document wherever the page
    // breaks fall.
    const QString text = PdfPages(pdf.path()).join(QLatin1Char('\f'));
    EXPECT_TRUE(HasLine(text, {QStringLiteral("ORDER")})) << text;
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Name:"), QStringLiteral("Paint Suppliers")}));
    // 2 x 150 = 300.00 without VAT and 300.00 x 1.14 = 342.00 with it; the difference is the 42.00
    // printed next to the total.
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Undercoat 5 l"), QStringLiteral("300.00"), QStringLiteral("342.00")}));
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Order Total: R 300.00"), QStringLiteral("VAT: R 42.00")}));
}

// --- the main window ---------------------------------------------------------------------

TEST_F(PurchaseWindowTest, TheMainWindowsPurchasePanelOpensTheWindowByRights)
{
    // This test leaves the fixture's form empty: the main window creates the purchase windows
    // itself, through the links attached below, so TearDown has nothing to close.
    ExtractList extract;
    TMainForm main(*s.dm, prompt, extract, s.settingsPath());
    AttachPurchaseScreens(main, *s.dm, prompt, pdf, links());
    prompt.setParent(&main);
    main.show();
    // The login changes while the main window is already showing, so the rights must be looked up
    // at the click and not when the window is built.
    s.loginAs(3);
    answers.clear();
    QTest::mouseClick(main.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
    settle();
    QTRY_COMPARE(answers.texts().size(), 1);
    EXPECT_EQ(answers.texts()[0], QStringLiteral("You don't have permission to go in here!"));

    s.loginAs(4);
    QTest::mouseClick(main.launcher(QStringLiteral("Purchase Invoices")), Qt::LeftButton);
    ASSERT_TRUE(main.PurchasePanel->isVisible());
    EXPECT_EQ(main.findChild<QPushButton *>(QStringLiteral("JvBitBtn8")), main.PurchaseInvButton);
    struct Case {
        QPushButton *button;
        const char *detailsPage;
    };
    for (const Case &c : {Case{main.PurchaseInvButton, "Purchase Inv Details"}, Case{main.RequisitionsButton, "Stock Requisition Details"},
                          Case{main.OrdersButton, "Order Details"}}) {
        // Starts empty in each pass. If no purchase window opens, it stays empty and the
        // comparison below fails.
        QString seen;
        answers.onWindow([&seen](QWidget *w) {
            auto *f = qobject_cast<TPurchaseForm *>(w);
            ASSERT_NE(f, nullptr);
            // The title is copied out while the window is open, since it can no longer be read
            // after the click that closes it.
            seen = f->PageControl1->tabText(0);
            // Closes the purchase window from inside its modal run; otherwise the mouse click
            // below would not return.
            f->JvBitBtn1->click();
        });
        QTest::mouseClick(c.button, Qt::LeftButton);
        settle();
        EXPECT_EQ(seen, QString::fromLatin1(c.detailsPage));
    }
    EXPECT_FALSE(s.dm->InvoiceTable.isActive()); // the window closed its datasets
    main.hide();
}

} // namespace
