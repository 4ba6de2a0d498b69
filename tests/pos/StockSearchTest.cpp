// The stock search window, driven through its controls on an X server over a stock
// file in a fresh schema: quick searches and scans, title-click order, the row
// colours of short stock and open lay-buys, the function keys and the hand-over
// of the chosen item to the sale screen and to the purchase lines.

#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "core/ui/DBGrid.h"
#include "pos/DocumentCodes.h"
#include "pos/StockSearch.h"
#include "pos/ui/StockSearchFrm.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "support/OnModal.h"

#include <gtest/gtest.h>

#include <functional>

namespace {


// One row for addItem. Barcode, code and extra description are variants so that a test can store
// SQL NULL in them, and the default quantity of 1 keeps an item clear of the out-of-stock colour
// unless a test asks for it.
struct Item {
    QString description;
    QVariant barcode;
    QVariant lmStockNo;
    QVariant extra;
    QString qty = QStringLiteral("1");
    // A typed null, bound as SQL NULL. NULL, not 0, marks the workstation's own items, because the
    // lists are filtered with "BranchNo is null".
    QVariant branchNo = QVariant(QMetaType::fromType<int>());
};

// Each test gets a fresh fixture object, so session, prompt and boxes start anew.
// TStockSearchForm::SearchField is static and would outlive them, which is why it is cleared on
// both sides of each test.
class StockSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.connect();
        TStockSearchForm::SearchField.clear(); // as at program start
    }
    // A test that ends on a barcode search would otherwise make a later window open in the barcode
    // edit instead of the description edit.
    void TearDown() override { TStockSearchForm::SearchField.clear(); }

    TDataForm2 &dm() { return *session.dm; }
    IniFile &settings() { return session.settings(); }

    // Returns the key of the new row. The values are bound by position, so their order must match
    // the column list.
    qlonglong addItem(const Item &i)
    {
        RunSql(dm().database(),
               QStringLiteral("insert into stock_db (Description, Barcode, LMStockNo, ExtraDescr, Qty, BranchNo, "
                              "NonStockItem) values (?, ?, ?, ?, ?, ?, 'False')"),
               {i.description, i.barcode, i.lmStockNo, i.extra, i.qty, i.branchNo});
        // last_insert_id() belongs to the connection, so this has to run on the same database
        // handle, before another insert.
        return SqlValue(dm().database(), QStringLiteral("select last_insert_id()")).toLongLong();
    }

    // The search fixture; stored in this order, so the list as the sale screen
    // loads it (no order clause) is not alphabetical.
    void addSearchItems()
    {
        // Each sort gives another sequence: stored order starts with Screwdriver set, description
        // order with Apple juice, and barcode order with SCALE kitchen (600050). Changing a value
        // here shifts the expected rows in several tests.
        addItem({QStringLiteral("Screwdriver set"), QStringLiteral("600100"), QStringLiteral("SC1"), QStringLiteral("red handle")});
        addItem({QStringLiteral("Apple juice"), QStringLiteral("600300"), QStringLiteral("AJ1"), QStringLiteral("1 litre")});
        // "Disc" holds "sc" in the middle, so a scan for "sc" finds it while a search by beginning
        // passes it over.
        addItem({QStringLiteral("Disc brake"), QStringLiteral("600200"), QStringLiteral("DB1"), QStringLiteral("Front SCREWS incl")});
        // The lower-case code is there for the case-insensitive comparisons, and the null extra
        // description sorts ahead of the texts in ascending order.
        addItem({QStringLiteral("SCALE kitchen"), QStringLiteral("600050"), QStringLiteral("sk2"), QVariant(QMetaType::fromType<QString>())});
        addItem({QStringLiteral("Zip ties"), QStringLiteral("700000"), QStringLiteral("ZT1"), QStringLiteral("pack of 100")});
        // The only item with a branch number. It has the lowest barcode and also begins with "sc",
        // so it would surface in the expected lists and searches if a query lost its branch
        // filter.
        addItem({QStringLiteral("Scissors"), QStringLiteral("600000"), QStringLiteral("SX9"), QStringLiteral("branch copy"),
                 QStringLiteral("4"), 3});
    }

    // As the sale screen loads it: the workstation's own items, read-only, stored order.
    void openStock()
    {
        // A window that sorted the list leaves its own query and position in the shared table.
        // Closing and opening it with this SQL puts the cursor back on the first stored item,
        // Screwdriver set in the search fixture.
        dm().StockTable.close();
        dm().StockTable.setSql(QStringLiteral("select * from stock_db where BranchNo is null"));
        dm().StockTable.setReadOnly(true);
        dm().StockTable.open();
    }

    QString current() { return dm().StockTable.text(QStringLiteral("Description")); }

    // Reads the texts from the grid's model rather than from the dataset, so the checks cover what
    // the list displays. Column 0 is the description, 1 the barcode, 2 the accounting code and 3
    // the extra description.
    QStringList listed(TStockSearchForm &f, int column = 0)
    {
        QStringList out;
        for (int r = 0; r < f.JvDBGrid1->model()->rowCount(); ++r)
            out << f.JvDBGrid1->model()->index(r, column).data().toString();
        return out;
    }

    // Clicks the middle of the title. The events go to the header's viewport because a QHeaderView
    // is a scroll area, and sectionViewportPosition already allows for horizontal scrolling.
    void clickTitle(TStockSearchForm &f, int column)
    {
        QHeaderView *h = f.JvDBGrid1->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    }

    // ASSERT_TRUE needs a void function and leaves only this helper when it fails; the calling
    // test carries on with its next statement.
    void doubleClickCurrent(TStockSearchForm &f)
    {
        // Aims at the row the dataset stands on, so the first press does not move the cursor to
        // another item and the double click chooses the current one.
        const QRect cell = f.JvDBGrid1->visualRect(f.JvDBGrid1->model()->index(dm().StockTable.currentRow(), 0));
        ASSERT_TRUE(cell.isValid());
        // A real double click: press and release, then the second press as a double click.
        QTest::mouseClick(f.JvDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(f.JvDBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Members are destroyed in reverse order, so the database session outlives the prompt and the
    // message box helper.
    PosSession session;
    DeskPrompt prompt; // the program's message boxes, answered by `boxes`
    MessageBoxes boxes;
};

// --- searching ------------------------------------------------------------------

TEST_F(StockSearchTest, TypedDescriptionFindsItsBeginningInAnyCaseAndTheScansFindItAnywhere)
{
    addSearchItems();
    openStock();
    TStockSearchForm f(dm(), prompt);
    f.show();
    EXPECT_EQ(f.SearchField, QStringLiteral("Description"));
    // QWidget::focusWidget() names the child that last took the focus within the window, so these
    // checks do not depend on the window being active on the X server.
    EXPECT_EQ(f.focusWidget(), f.DescriptionSearch);
    EXPECT_EQ(f.highlightedColumn(), 0);

    clickTitle(f, 1); // another order first: typing a description puts the list back in description order
    ASSERT_EQ(f.SearchOrder, QStringLiteral("Barcode"));
    // The keys arrive one at a time, so the search runs for "s" and then for "sc". In description
    // order SCALE kitchen is the first match for both, although Screwdriver set was stored
    // earlier.
    QTest::keyClicks(f.DescriptionSearch, QStringLiteral("sc"));
    EXPECT_EQ(f.SearchField, QStringLiteral("Description"));
    EXPECT_EQ(f.SearchOrder, QStringLiteral("Description"));
    EXPECT_EQ(listed(f), (QStringList{"Apple juice", "Disc brake", "SCALE kitchen", "Screwdriver set", "Zip ties"}));
    EXPECT_EQ(current(), QStringLiteral("SCALE kitchen"));

    QTest::keyClick(f.DescriptionSearch, 'q'); // "scq": nothing begins so, the cursor stays
    EXPECT_EQ(current(), QStringLiteral("SCALE kitchen"));
    // Takes the text back to "sc", which the scan buttons below read from the edit.
    QTest::keyClick(f.DescriptionSearch, Qt::Key_Backspace);

    // The scans look for the text anywhere, from the first item or the next one.
    QTest::mouseClick(f.Button5, Qt::LeftButton);
    // From the top of the description order, Apple juice has no "sc" and Disc brake has it inside
    // the word, so the scan stops there, ahead of the item that the typed search found.
    EXPECT_EQ(current(), QStringLiteral("Disc brake"));
    EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);
    // The scan moves the dataset; the grid's own current row has to follow, or a later key or
    // click would act on a different row from the highlighted one.
    EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), dm().StockTable.currentRow());
    QTest::mouseClick(f.Button7, Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("SCALE kitchen"));
    QTest::mouseClick(f.Button7, Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set"));
    // No further match: the walk ends on the last item, and stays there.
    QTest::mouseClick(f.Button7, Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("Zip ties"));
    QTest::mouseClick(f.Button7, Qt::LeftButton);
    EXPECT_EQ(current(), QStringLiteral("Zip ties"));
    EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), 4);
    // A search without a match must stay silent: no message box may have come up during the whole
    // walk.
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(StockSearchTest, BarcodeSearchesUseTheAccountingCodeWhenItServesAsBarcode)
{
    // The same text is tried twice in one window: first typed, which compares beginnings, then
    // with the scan button, which looks anywhere in the value.
    struct Case {
        bool lmStockNoBarcode;
        QString typed;
        QString quickFound;  // after typing
        QString scanFound;   // "First Barc" with the same text
        QString field;
    };
    // In the last case no code begins with "1", so the cursor stays on Screwdriver set even though
    // the list is sorted again. The scan then starts at the top of the code order AJ1, DB1, SC1,
    // sk2, ZT1 and stops at AJ1, Apple juice.
    const QList<Case> cases{
        {false, QStringLiteral("6002"), QStringLiteral("Disc brake"), QStringLiteral("Disc brake"), QStringLiteral("Barcode")},
        // No barcode begins with "sk": the cursor stays; none contains it: the scan ends on the last item.
        {false, QStringLiteral("sk"), QStringLiteral("Screwdriver set"), QStringLiteral("Zip ties"), QStringLiteral("Barcode")},
        {true, QStringLiteral("SK"), QStringLiteral("SCALE kitchen"), QStringLiteral("SCALE kitchen"), QStringLiteral("LMStockNo")},
        {true, QStringLiteral("1"), QStringLiteral("Screwdriver set"), QStringLiteral("Apple juice"), QStringLiteral("LMStockNo")},
    };
    addSearchItems();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The setting picks the column behind the barcode edit: LMStockNo when it is on, Barcode
        // when it is off. SearchField and SearchOrder must both name that column.
        settings().writeBool(Keys::LMStockNoBarcode, c.lmStockNoBarcode);
        // The window of the round before left its search column in the static field, and the table
        // sorted and on another item. Both are reset so that each case starts from Screwdriver
        // set.
        TStockSearchForm::SearchField.clear();
        openStock();
        TStockSearchForm f(dm(), prompt);
        f.show();
        QTest::keyClicks(f.Barcodesearch, c.typed);
        EXPECT_EQ(f.SearchField, c.field);
        EXPECT_EQ(f.SearchOrder, c.field);
        EXPECT_EQ(current(), c.quickFound);
        QTest::mouseClick(f.Button6, Qt::LeftButton);
        EXPECT_EQ(current(), c.scanFound);
    }
}

TEST_F(StockSearchTest, TypingInTheListJumpsByTheFirstLetterOfTheSearchColumn)
{
    addSearchItems();
    openStock();
    TStockSearchForm f(dm(), prompt);
    f.show();
    // Showing set the order to "Description" without reading the list again,
    // so the first click on that title sorts descending.
    clickTitle(f, 0);
    ASSERT_EQ(f.SearchOrder, QStringLiteral("Description DESC"));
    QTest::keyClick(f.JvDBGrid1, 'd');
    EXPECT_EQ(current(), QStringLiteral("Disc brake"));
    // Descending order puts Screwdriver set ahead of SCALE kitchen, so "s" lands on the item that
    // ascending order would have placed second.
    QTest::keyClick(f.JvDBGrid1, 's');
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set"));
    QTest::keyClick(f.JvDBGrid1, 'c'); // each key on its own: no item begins with "c"
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set"));
    // The click changes the search column as well as the order, so the next letters are compared
    // with the extra description: "F" meets "Front SCREWS incl" and "P" meets "pack of 100",
    // whatever the case.
    clickTitle(f, 3); // extra description
    QTest::keyClick(f.JvDBGrid1, 'F');
    EXPECT_EQ(current(), QStringLiteral("Disc brake"));
    QTest::keyClick(f.JvDBGrid1, 'P');
    EXPECT_EQ(current(), QStringLiteral("Zip ties"));
    EXPECT_EQ(dm().StockTable.state(), Dataset::State::Browse); // typing never edits the stock file
}

// --- order ----------------------------------------------------------------------

TEST_F(StockSearchTest, TitleClicksSortAscendingDescendingAscendingAndTheSearchColumnOutlivesTheWindow)
{
    addSearchItems();
    openStock();
    {
        TStockSearchForm f(dm(), prompt);
        f.show();
        // Puts the cursor on an item whose row changes with the order: Apple juice is row 3 by
        // ascending barcode and row 1 by descending. The checks below can then tell keeping the
        // item from keeping the row number.
        dm().StockTable.locate(QStringLiteral("Description"), QStringLiteral("Apple juice"));
        clickTitle(f, 1);
        EXPECT_EQ(f.SearchOrder, QStringLiteral("Barcode"));
        EXPECT_EQ(listed(f, 1), (QStringList{"600050", "600100", "600200", "600300", "700000"})); // no branch copy
        clickTitle(f, 1);
        EXPECT_EQ(f.SearchOrder, QStringLiteral("Barcode DESC"));
        EXPECT_EQ(listed(f, 1), (QStringList{"700000", "600300", "600200", "600100", "600050"}));
        EXPECT_EQ(current(), QStringLiteral("Apple juice")); // the same item stays current
        EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), 1);
        EXPECT_EQ(f.SearchField, QStringLiteral("Barcode"));
        EXPECT_EQ(f.highlightedColumn(), 1);
        // The highlight takes the tool tip colour of the running palette, so it is read from there
        // instead of being written as a fixed value.
        const QColor tip = QApplication::palette().color(QPalette::ToolTipBase);
        EXPECT_EQ(f.JvDBGrid1->model()->index(0, 1).data(Qt::BackgroundRole).value<QColor>(), tip);
        // Other columns return an invalid variant, which leaves the background to the view's
        // default.
        EXPECT_FALSE(f.JvDBGrid1->model()->index(0, 0).data(Qt::BackgroundRole).isValid());
        clickTitle(f, 1);
        EXPECT_EQ(f.SearchOrder, QStringLiteral("Barcode"));
        clickTitle(f, 2);
        EXPECT_EQ(f.SearchOrder, QStringLiteral("LMStockNo")); // another column always starts ascending
        // After another column was sorted, the first click here is ascending again and the second
        // descending. This also leaves Barcode as the search column for the windows that follow.
        clickTitle(f, 1);
        clickTitle(f, 1);
        EXPECT_EQ(f.SearchOrder, QStringLiteral("Barcode DESC"));
        // Column 2 was highlighted two clicks ago; the mark must move with the search column and
        // not pile up.
        EXPECT_FALSE(f.JvDBGrid1->model()->index(0, 2).data(Qt::BackgroundRole).isValid());
    }

    // The search column lives on; the next window starts in the barcode edit.
    struct Next {
        // With -1 no window is opened in between, so the first case starts from what the block
        // above left in SearchField.
        int title;  // clicked in the window before
        // A pointer to a member, so one table can name the edit expected in a window that does not
        // exist yet; it is applied below as f.*n.edit.
        QLineEdit *TStockSearchForm::*edit;
        int highlighted;
    };
    // A click on the accounting code title also leads to the barcode edit, and the next window
    // highlights column 1, not the column 2 that was clicked.
    const QList<Next> next{{-1, &TStockSearchForm::Barcodesearch, 1},
                           {2, &TStockSearchForm::Barcodesearch, 1},
                           {3, &TStockSearchForm::ExtDSearch, 3},
                           {0, &TStockSearchForm::DescriptionSearch, 0}};
    for (const Next &n : next) {
        SCOPED_TRACE(n.title);
        if (n.title >= 0) {
            // Lives only inside this block, so the clicked column reaches the next window through
            // the static field alone.
            TStockSearchForm before(dm(), prompt);
            before.show();
            clickTitle(before, n.title);
        }
        TStockSearchForm f(dm(), prompt);
        f.show();
        EXPECT_EQ(f.focusWidget(), f.*n.edit);
        EXPECT_EQ(f.highlightedColumn(), n.highlighted);
    }
}

// A column name cannot be bound as a query parameter, so the order becomes part of the SQL text.
// StockSearchSql therefore accepts only an exact column name of the list, optionally followed by "
// DESC", and throws for the rest.
TEST_F(StockSearchTest, TheListOrderIsBuiltFromTheFourColumnsOnly)
{
    EXPECT_EQ(StockSearchSql(QStringLiteral("ExtraDescr DESC")),
              QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL ORDER BY `ExtraDescr` DESC"));
    // "Nr" is a real column but not one of the four, and "Barcode desc" shows that the direction
    // is matched with its case. A second DESC or a second column is refused too.
    for (const char *bad : {"Nr", "", "Description;drop table stock_db", "Barcode desc", "Barcode DESC DESC",
                            "(select 1)", "LMStockNo,Nr"})
        EXPECT_THROW(StockSearchSql(QString::fromLatin1(bad)), MostrelError) << bad;
}

// --- colours --------------------------------------------------------------------

TEST_F(StockSearchTest, RowsAreLimeWhenOutOfStockAndFuchsiaWhenOpenLayBuysHoldTheStock)
{
    // Stores a document in the given state and returns its key for the lines; the state alone
    // decides whether its quantities count as held.
    const auto doc = [&](const QString &state) {
        RunSql(dm().database(), QStringLiteral("insert into invoice_db (InvClose, InvNo) values (?, 0)"), {state});
        return SqlValue(dm().database(), QStringLiteral("select last_insert_id()")).toLongLong();
    };
    const auto line = [&](qlonglong docNr, const QString &code, const QString &qty) {
        RunSql(dm().database(), QStringLiteral("insert into invoiceitem_db (LinkId, LMStockNo, Qty) values (?, ?, ?)"),
               {docNr, code, qty});
    };
    const QString empty;
    // Stock against held quantity: Nothing 0 and 0, Held 0 and 1, Plenty 5 and 2, Exact 2 and 2,
    // Negative -3 and 0, Sliver 0.01 and 0. Only Plenty and Sliver have more than is held.
    addItem({QStringLiteral("Nothing"), empty, QStringLiteral("N0"), empty, QStringLiteral("0")});
    addItem({QStringLiteral("Held"), empty, QStringLiteral("H1"), empty, QStringLiteral("0")});
    addItem({QStringLiteral("Plenty"), empty, QStringLiteral("PL1"), empty, QStringLiteral("5")});
    addItem({QStringLiteral("Exact"), empty, QStringLiteral("EX1"), empty, QStringLiteral("2")});
    addItem({QStringLiteral("Negative"), empty, QStringLiteral("NG1"), empty, QStringLiteral("-3")});
    addItem({QStringLiteral("Sliver"), empty, QStringLiteral("SL1"), empty, QStringLiteral("0.01")});
    // Two open lay-buys, so that Plenty's held quantity of 1 + 1 = 2 has to be added up across
    // documents.
    const qlonglong lay1 = doc(DocState::LaybO), lay2 = doc(DocState::LaybO);
    line(lay1, QStringLiteral("H1"), QStringLiteral("1"));
    line(lay1, QStringLiteral("PL1"), QStringLiteral("1"));
    line(lay2, QStringLiteral("PL1"), QStringLiteral("1"));
    line(lay2, QStringLiteral("ex1 "), QStringLiteral("2")); // the server's comparison: any case, trailing blanks
    line(doc(DocState::LaybC), QStringLiteral("PL1"), QStringLiteral("10")); // paid up: not held any more
    line(doc(DocState::Open), QStringLiteral("PL1"), QStringLiteral("10"));  // a sale, not a lay-buy
    openStock();

    const QColor none, lime(0, 255, 0), fuchsia(255, 0, 255);
    struct Case {
        bool negQty;
        bool layBuys;
        // The colours stand in the order in which the items were stored, because the list is
        // loaded without an order clause and showing the window does not read it again.
        QList<QColor> colours; // Nothing, Held, Plenty, Exact, Negative, Sliver
    };
    // Nothing turns fuchsia without a single lay-buy line, since 0 is not above a held total of 0.
    // Sliver stays plain because 0.01 is above zero, which would fail if quantities were cut to
    // whole numbers.
    const QList<Case> cases{
        {false, false, {none, none, none, none, none, none}},
        {true, false, {lime, lime, none, none, lime, none}},
        {false, true, {fuchsia, fuchsia, none, fuchsia, fuchsia, none}},
        {true, true, {fuchsia, fuchsia, none, fuchsia, fuchsia, none}},
    };
    TStockSearchForm f(dm(), prompt);
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("NegQty %1, lay-buys %2").arg(c.negQty).arg(c.layBuys).toStdString());
        settings().writeBool(Keys::NegQty, c.negQty);
        settings().writeBool(Keys::LayBuyEnable, c.layBuys);
        f.show(); // colours and the label follow the settings at each showing
        EXPECT_EQ(f.LayBuyLabel->isVisible(), c.layBuys);
        EXPECT_EQ(f.LayBuyLabel->text(), QStringLiteral("This color has Lay Buy Items"));
        EXPECT_EQ(f.LayBuyLabel->palette().color(QPalette::WindowText), fuchsia);
        for (int row = 0; row < c.colours.size(); ++row)
            for (int column : {0, 3}) {
                // A row without a colour gives an invalid variant, turned into an invalid QColor
                // here to compare equal to "none". Columns 0 and 3 are both read because the
                // colour belongs to the whole row.
                const QVariant v = f.JvDBGrid1->model()->index(row, column).data(Qt::ForegroundRole);
                EXPECT_EQ(v.isValid() ? v.value<QColor>() : QColor(), c.colours[row])
                    << f.JvDBGrid1->model()->index(row, 0).data().toString().toStdString() << " column " << column;
            }
        // Showing a window that is already visible does nothing, so it is hidden to make the next
        // show() pick up the new settings.
        f.hide();
    }

    // The open lay-buy quantities are read again at the next showing.
    line(lay2, QStringLiteral("PL1"), QStringLiteral("3"));
    // Plenty is now held 1 + 1 + 3 = 5 times against a stock of 5, which is no longer more than is
    // held. The lay-buy setting is still on from the last case.
    f.show();
    EXPECT_EQ(f.JvDBGrid1->model()->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), fuchsia);
}

// --- keys -----------------------------------------------------------------------

TEST_F(StockSearchTest, EveryControlPassesTheFunctionKeysToOneHandler)
{
    addSearchItems();
    openStock();
    TStockSearchForm f(dm(), prompt);
    f.show();
    // The texts are set, not typed, and the F2 check below counts on the list still being in
    // stored order. "sc", "00" and "a" are the texts the three pairs of scan keys look for.
    f.DescriptionSearch->setText(QStringLiteral("sc"));
    f.Barcodesearch->setText(QStringLiteral("00"));
    f.ExtDSearch->setText(QStringLiteral("a"));

    // Delivers the key straight to the given control, whichever one has the focus, so each key can
    // be sent from a different control.
    const auto send = [](QWidget *from, Qt::Key key) { QTest::keyClick(from, key); };

    send(f.JvDBGrid1, Qt::Key_F1);
    EXPECT_EQ(f.focusWidget(), f.DescriptionSearch);
    // The text comes up selected, so the next typed character replaces the old search instead of
    // adding to it.
    EXPECT_EQ(f.DescriptionSearch->selectedText(), QStringLiteral("sc"));
    send(f.Button5, Qt::Key_F5);
    EXPECT_EQ(f.focusWidget(), f.Barcodesearch);
    EXPECT_EQ(f.Barcodesearch->selectedText(), QStringLiteral("00"));
    send(f.JvBitBtn3, Qt::Key_F9);
    EXPECT_EQ(f.focusWidget(), f.ExtDSearch);
    EXPECT_EQ(f.ExtDSearch->selectedText(), QStringLiteral("a"));
    send(f.ExtDSearch, Qt::Key_F4);
    EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);
    EXPECT_TRUE(f.isVisible());

    // The scans: F2/F3 description (the list still in stored order), F6/F7
    // barcode, F10/F12 extra description (each read again in its column's order).
    send(f.Barcodesearch, Qt::Key_F2);
    // In stored order Screwdriver set comes first and matches at once; F3 then passes Apple juice
    // and stops at Disc brake. The same text found Disc brake first when the list was in
    // description order.
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set"));
    EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);
    send(f.JvBitBtn1, Qt::Key_F3);
    EXPECT_EQ(current(), QStringLiteral("Disc brake"));
    send(f.DescriptionSearch, Qt::Key_F6);
    EXPECT_EQ(f.SearchOrder, QStringLiteral("Barcode"));
    EXPECT_EQ(current(), QStringLiteral("SCALE kitchen")); // 600050
    send(f.Button8, Qt::Key_F7);
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set")); // 600100
    send(f.Button6, Qt::Key_F10);
    EXPECT_EQ(f.SearchOrder, QStringLiteral("ExtraDescr"));
    EXPECT_EQ(current(), QStringLiteral("Zip ties")); // "pack of 100" after the null and "1 litre"
    send(f.Button7, Qt::Key_F12);
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set")); // "red handle"
    send(f.JvBitBtn2, Qt::Key_F12);
    EXPECT_EQ(current(), QStringLiteral("Screwdriver set")); // no more: the last item
    EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);

    // Enter in a search edit goes to the list.
    f.DescriptionSearch->setFocus();
    // SearchMode is not set here, so Return has nothing to hand over. The window must also stay
    // open, though Return in a QDialog can otherwise press a default button.
    QTest::keyClick(f.DescriptionSearch, Qt::Key_Return);
    EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);
    EXPECT_TRUE(f.isVisible());
}

// --- showing --------------------------------------------------------------------

TEST_F(StockSearchTest, TheWindowShowsItsCaptionsAtTheLeftFourHundredPixelsAboveTheBottom)
{
    openStock();
    TStockSearchForm f(dm(), prompt);
    f.show();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Stock Search (F4 for List focus)"));
    // The position is taken from the full screen geometry, including its origin, so it also holds
    // on a second monitor. On a screen 768 pixels high at the origin the window stands at (10,
    // 368).
    const QRect screen = f.screen()->geometry();
    EXPECT_EQ(f.pos(), QPoint(screen.x() + 10, screen.y() + screen.height() - 400));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    // The ampersands are part of what text() returns; they mark the Alt shortcut letter and are
    // not drawn as such.
    const QList<QPair<const char *, QString>> captions{
        {"Label1", "Desc. search (F1):"}, {"Button5", "First Desc (F2)"}, {"Button7", "Next Desc (F3)"},
        {"Label2", "Barc. search (F5):"}, {"Button6", "First Barc(F6)"}, {"Button8", "Next Barc (F7)"},
        {"Label3", "Extra D search (F9)"}, {"JvBitBtn1", "First E&xt D"}, {"JvBitBtn2", "Next &Ext D"}};
    for (const auto &[name, caption] : captions) {
        QWidget *w = f.findChild<QWidget *>(QLatin1String(name));
        ASSERT_NE(w, nullptr) << name;
        // The table holds labels and push buttons only; a name of another widget type would make
        // the second cast null.
        const QString text = qobject_cast<QLabel *>(w) ? qobject_cast<QLabel *>(w)->text() : qobject_cast<QPushButton *>(w)->text();
        EXPECT_EQ(text, caption) << name;
    }
    for (const char *name : {"DescriptionSearch", "Barcodesearch", "ExtDSearch", "JvDBGrid1", "JvBitBtn3"})
        EXPECT_NE(f.findChild<QWidget *>(QLatin1String(name)), nullptr) << name;
    QStringList titles;
    for (int c = 0; c < 4; ++c)
        titles << f.JvDBGrid1->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"Description", "Barcode", "Stock No", "ExtraDescr"}));
    QTest::mouseClick(f.JvBitBtn3, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
}

// The list starts at the typed code only when the code serves as barcode, the mode is Invoice and
// an item's code begins with the text. In the other cases it stays on the first stored item,
// Screwdriver set.
TEST_F(StockSearchTest, FromTheSaleScreenTheTypedAccountingCodeIsWhereTheListStarts)
{
    struct Case {
        bool lmStockNoBarcode;
        QString mode;
        QString typed;
        QString current;
    };
    const QList<Case> cases{
        {true, StockSearchMode::Invoice, QStringLiteral("db"), QStringLiteral("Disc brake")},
        {true, StockSearchMode::Invoice, QStringLiteral("SK"), QStringLiteral("SCALE kitchen")},
        {true, StockSearchMode::Invoice, QStringLiteral("QQ"), QStringLiteral("Screwdriver set")}, // no such code
        {true, StockSearchMode::Invoice, QString(), QStringLiteral("Screwdriver set")},
        {false, StockSearchMode::Invoice, QStringLiteral("db"), QStringLiteral("Screwdriver set")},
        {true, StockSearchMode::Purchases, QStringLiteral("db"), QStringLiteral("Screwdriver set")},
    };
    addSearchItems();
    for (const Case &c : cases) {
        SCOPED_TRACE((c.mode + QLatin1Char(' ') + c.typed).toStdString());
        settings().writeBool(Keys::LMStockNoBarcode, c.lmStockNoBarcode);
        openStock();
        TStockSearchForm f(dm(), prompt);
        // The callback and the mode are set before show(), because the starting item is looked up
        // while the window is being shown.
        f.setSaleBarcodeText([&] { return c.typed; });
        f.SearchMode = c.mode;
        f.show();
        EXPECT_EQ(current(), c.current);
        EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), dm().StockTable.currentRow());
    }
}

// --- handing over ---------------------------------------------------------------

TEST_F(StockSearchTest, TheSaleScreenGetsTheChosenItemAndWithEnterItsBarcodeEditBack)
{
    addSearchItems();
    openStock();
    TStockSearchForm f(dm(), prompt);
    QStringList inserted;
    int focusBack = 0;
    // Records the item that is current at the moment of the call, which shows that the cursor
    // already stands on the chosen item when the sale screen is asked to insert it.
    f.setInsertProduct([&] { inserted << current(); });
    f.setFocusSaleBarcode([&] { ++focusBack; });

    f.SearchMode = StockSearchMode::Invoice;
    // exec() does not return until the window closes, so the keys are prepared beforehand and sent
    // from inside its event loop. enter.ran() below confirms that they really were.
    OnModal enter([&](QDialog *) {
        QTest::keyClicks(f.DescriptionSearch, QStringLiteral("zi"));
        QTest::keyClick(f.DescriptionSearch, Qt::Key_Return);
        EXPECT_EQ(f.focusWidget(), f.JvDBGrid1);
        QTest::keyClick(f.JvDBGrid1, Qt::Key_Return);
    });
    EXPECT_EQ(f.exec(), QDialog::Accepted);
    EXPECT_TRUE(enter.ran());
    EXPECT_EQ(inserted, QStringList{"Zip ties"});
    EXPECT_EQ(focusBack, 1);
    // A choice clears the mode, so the caller has to set it again before each showing, as the next
    // step does.
    EXPECT_TRUE(f.SearchMode.isEmpty());

    // A double click adds the item too, but leaves the focus alone.
    f.SearchMode = StockSearchMode::Invoice;
    OnModal dbl([&](QDialog *) {
        QTest::keyClick(f.JvDBGrid1, 'a');
        doubleClickCurrent(f);
    });
    EXPECT_EQ(f.exec(), QDialog::Accepted);
    EXPECT_EQ(inserted, (QStringList{"Zip ties", "Apple juice"}));
    EXPECT_EQ(focusBack, 1);

    // Any other mode: a choice does nothing.
    for (const QString &mode : {QString(), QStringLiteral("Stock")}) {
        // Neither mode belongs to a screen that takes an item: the window stays open, the mode is
        // left as it was, and no item or purchase line is added.
        f.SearchMode = mode;
        f.show();
        QTest::keyClick(f.JvDBGrid1, Qt::Key_Return);
        doubleClickCurrent(f);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.SearchMode, mode);
        f.hide();
    }
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_FALSE(dm().PurchaseItemTable.isActive());
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The window fills a new line from the current stock item but does not post it, so that the user
// can complete it. Each case therefore posts the line itself and reads it back from the table.
TEST_F(StockSearchTest, PurchasesGetANewLineWithQuantityOneOnlyWithEnter)
{
    RunSql(dm().database(),
           QStringLiteral("insert into stock_db (Description, Barcode, LMStockNo, ExtraDescr, ModelNo, Qty, CostPrice, "
                          "SalesPrice, SalesPrice2) values ('Cordless drill', '6001234', 'CD1', '18 V, two batteries', "
                          "'XR-18', 3, 0.45, 1.99, 1.79)"));
    const qlonglong drill = SqlValue(dm().database(), QStringLiteral("select last_insert_id()")).toLongLong();
    RunSql(dm().database(), QStringLiteral("insert into invoice_db (InvClose, InvNo) values (?, 0)"), {DocState::PurcO});
    const qlonglong document = SqlValue(dm().database(), QStringLiteral("select last_insert_id()")).toLongLong();
    // Opened on this one document, so that it is the current one; the new line has to carry its
    // key in LinkId.
    dm().InvoiceTable.setSql(QStringLiteral("select * from invoice_db where Nr = ?"), {document});
    dm().InvoiceTable.open();
    dm().PurchaseItemTable.open();
    dm().StockTable.setSql(QStringLiteral("select * from stock_db where BranchNo is null"));
    dm().StockTable.open();

    struct Case {
        bool enter;
        bool lineDefaults; // the data module's defaults of new purchase lines
        QVariant qty;
    };
    // The cases without defaults must stay last: the handler removed for them is not put back, so
    // a later case would run without it too.
    const QList<Case> cases{
        {true, true, QStringLiteral("1.00")},
        {false, true, QStringLiteral("1.00")}, // the quantity new lines start with
        {true, false, QStringLiteral("1.00")},
        {false, false, QVariant()},            // the double click itself sets no quantity
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("enter %1, defaults %2").arg(c.enter).arg(c.lineDefaults).toStdString());
        if (!c.lineDefaults)
            dm().PurchaseItemTable.setOnNewRecord({});
        TStockSearchForm f(dm(), prompt);
        int gridFocused = 0;
        // Counts the calls and checks the state at that moment: the grid may get the focus only
        // once the new line has been started.
        f.setFocusPurchaseGrid([&] {
            ++gridFocused;
            EXPECT_EQ(dm().PurchaseItemTable.state(), Dataset::State::Insert); // the line is there to be completed
        });
        f.SearchMode = StockSearchMode::Purchases;
        f.show();
        if (c.enter)
            QTest::keyClick(f.JvDBGrid1, Qt::Key_Enter);
        else
            doubleClickCurrent(f);
        EXPECT_FALSE(f.isVisible());
        EXPECT_TRUE(f.SearchMode.isEmpty());
        EXPECT_EQ(gridFocused, 1);

        Dataset &lines = dm().PurchaseItemTable;
        ASSERT_EQ(lines.state(), Dataset::State::Insert);
        lines.post();
        QSqlQuery q = RunSql(dm().database(),
                                     QStringLiteral("select LinkId, StockNo, Description, Price, Price2, CostPrice, Barcode, "
                                                    "LMStockNo, ExtraDescr, ModelNo, Qty from invoiceitem_db where Nr = ?"),
                                     {lines.value(QStringLiteral("Nr"))});
        // Stops here when the line was not stored, since the values of a query without a row would
        // say nothing about the copy.
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toLongLong(), document);
        EXPECT_EQ(q.value(1).toLongLong(), drill);
        EXPECT_EQ(q.value(2).toString(), QStringLiteral("Cordless drill"));
        EXPECT_EQ(q.value(3).toString(), QStringLiteral("1.99"));
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("1.79"));
        EXPECT_EQ(q.value(5).toString(), QStringLiteral("0.40")); // 0.45 x 100 / 114 = 0.3947, nudged up to 0.40
        EXPECT_EQ(q.value(6).toString(), QStringLiteral("6001234"));
        EXPECT_EQ(q.value(7).toString(), QStringLiteral("CD1"));
        EXPECT_EQ(q.value(8).toString(), QStringLiteral("18 V, two batteries"));
        EXPECT_EQ(q.value(9).toString(), QStringLiteral("XR-18"));
        // Both null or both set. Without the defaults only Enter gives a quantity, so after a
        // double click the column must really be NULL and not 0.
        EXPECT_EQ(q.value(10).isNull(), c.qty.isNull());
        if (!c.qty.isNull()) {
            EXPECT_EQ(q.value(10).toString(), c.qty.toString());
        }
    }
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(StockSearchTest, APurchaseLineCostsTheStockCostWithoutTheFourteenPercent)
{
    // 11.40 x 100 / 114 is exactly 10.00. Of the uneven results, 8.7719 becomes 8.77 and 0.0439
    // becomes 0.04, but 0.3947 becomes 0.40, so plain rounding to cents would not pass. Zero and
    // negative costs go through the same sum.
    const QList<QPair<QString, QString>> cases{
        {"11.40", "10.00"}, {"10.00", "8.77"}, {"0.45", "0.40"}, {"0.05", "0.04"}, {"0.00", "0.00"}, {"-2.28", "-2.00"}};
    for (const auto &[cost, expected] : cases)
        EXPECT_EQ(PurchaseCostFromStock(*Money::parse(cost)).toString(), expected) << cost.toStdString();
}

} // namespace
