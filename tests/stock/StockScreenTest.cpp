// The stock screen driven through its controls (clicks on buttons,
// titles and rows, keys typed into the edits) on a fresh schema; the database is
// read back after every action.

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/ExtractList.h"
#include "core/SettingsKeys.h"
#include "core/ui/DBGrid.h"
#include "core/print/PrintTarget.h"
#include "core/ui/MainFrm.h"
#include "stock/ui/StockFrm.h"
#include "stock/ui/StockScreens.h"
#include "support/PosSession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the stock form as a user would and checks each step three ways: what the controls show,
// what the current record of s.dm->StockTable holds, and what a separate query finds in stock_db.
// The fixture's helpers insert rows directly, so a test adds its items and settings first and then
// calls open(), which builds and activates the form. Messages, questions and errors end up in
// s.prompt, where a test sets the answer before the action that asks. The last test goes through
// the main window instead and reaches the modal form by means of a timer.
const QString kNoPermission = QStringLiteral("You don't have permission to go in here!");
const QString kDeleteAll = QStringLiteral("Are you sure you want to Delete ALL THE STOCK!!!!");
const QString kDeleteOne = QStringLiteral("Are you sure you want to Delete the selected Stock Item!");

// Members are destroyed in reverse order, so the form goes first, while the session, the prompt
// and the PDF target it was given by reference still exist. Keep form declared last.
class StockScreenTest : public ::testing::Test {
protected:
    PosSession s;
    QTemporaryDir dir;
    // Built from dir, so dir has to be declared above it.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("labels.pdf"))};
    std::unique_ptr<TStockForm> form;

    // Level 5 is what deleting and clearing require; tests about lower levels log in again as 4.
    void SetUp() override { s.loginAs(5); }

    QSqlDatabase db() { return s.dm->database(); }

    // Inserts a row behind the form's back and returns its Nr. Without a branchNo the row gets a
    // NULL BranchNo, which is what makes it a head office item and visible in the grid. The stock
    // number is made up to differ from a generated one, such as "LA-OLD" for "Lamp", so a test can
    // tell whether a save replaced it.
    qlonglong addItem(const QString &description, const QString &qty = QStringLiteral("1.00"),
                      const QVariant &branchNo = QVariant(), const QString &costPrice = QStringLiteral("0.00"))
    {
        RunSql(db(), QStringLiteral("INSERT INTO stock_db (Description, Qty, CostPrice, BranchNo, LMStockNo, DateCreated, "
                                    "DateChanged, NonStockItem) VALUES (?, ?, ?, ?, ?, 20080210, 20080210, 'False')"),
               {description, qty, costPrice, branchNo.isValid() ? branchNo : QVariant(QMetaType::fromType<int>()),
                description.left(2).toUpper() + QStringLiteral("-OLD")});
        // LAST_INSERT_ID() belongs to the connection, so it has to be read on the same one before
        // another insert.
        return SqlValue(db(), QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }

    // Every column of every row, so that "nothing else changed" can be checked.
    QStringList dump()
    {
        // Rows come in Nr order whatever the grid's sorting, so two dumps can be compared directly
        // and an item can be picked out by its order of insertion.
        QStringList rows;
        QSqlQuery q = RunSql(db(), QStringLiteral("SELECT * FROM stock_db ORDER BY Nr"));
        while (q.next()) {
            QStringList cells;
            // NULL gets its own mark because toString() would make it look like an empty text, and
            // a change from one to the other would go unnoticed.
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    QVariant column(qlonglong nr, const char *field)
    {
        // The field name is pasted in because a placeholder can't stand for a column; the
        // backquotes are needed for Group, a reserved word. For an Nr that no longer exists the
        // result is an invalid QVariant, which the delete test relies on.
        return SqlValue(db(), QStringLiteral("SELECT `%1` FROM stock_db WHERE Nr = ?").arg(QLatin1String(field)), {nr});
    }

    TStockForm &open()
    {
        // The new form is constructed before the assignment destroys the previous one, so for a
        // moment both exist on the same StockTable. Close the old form before calling this again,
        // and don't use a reference from an earlier call afterwards.
        form = std::make_unique<TStockForm>(*s.dm, s.prompt, pdf);
        form->show();
        form->activateWindow();
        // Keyboard focus exists only in an active window; without this wait
        // QApplication::focusWidget() could be null in the tests that type or tab.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }

    // A check box takes clicks on its box and caption only, at its left, however wide the window made it.
    void click(QAbstractButton *b)
    {
        // A null QPoint makes QTest click the centre of the widget, which on a wide check box lies
        // beyond the caption. Half the height from the left and from the top lands on the box
        // itself.
        const bool box = qobject_cast<QCheckBox *>(b) != nullptr;
        QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(b->height() / 2, b->height() / 2) : QPoint());
    }
    void type(QLineEdit *e, const QString &text)
    {
        // Selecting first makes the keys replace the old text. Real key events are sent, rather
        // than setText(), because the form reacts to typing: the first key is what takes the
        // record out of Browse.
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Key by key, letters outside ASCII included (as a keyboard layout would send them).
    void typeAnyText(QLineEdit *e, const QString &text)
    {
        // Unlike type(), this selects nothing and so adds to the text already there. It goes by
        // UTF-16 unit, and a unit outside ASCII is sent as an event that carries its text with no
        // key code.
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(e, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void clickTitle(int col)
    {
        // Mouse events for a header go to its viewport. The section position used is relative to
        // that viewport, so it stays right when the grid is scrolled sideways.
        QHeaderView *h = form->JvDBGrid1->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
    }
    void clickRow(int row)
    {
        // The row is a position in the present sort order, not an Nr, so the same number can mean
        // another item after a title click or a rename.
        DBGrid *g = form->JvDBGrid1;
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
    }
    QStringList gridColumn(int col)
    {
        // Reads the model rather than the painted cells, so rows and columns scrolled out of sight
        // are included.
        QStringList out;
        QAbstractItemModel *m = form->JvDBGrid1->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, col).data().toString();
        return out;
    }
    // Reads the form's own current record, pending changes included, whereas column() asks the
    // database. Comparing the two shows whether something has been saved.
    QString current(const char *field) { return s.dm->StockTable.text(QString::fromLatin1(field)); }
    QList<QLineEdit *> editFields()
    {
        // The stock number, Nr and date edits are left out because the user doesn't fill them in.
        TStockForm &f = *form;
        return {f.DescriptionEdit, f.ExtraDescrEdit, f.CostPriceEdit, f.SalesPriceEdit, f.SalesPrice2Edit, f.QtyEdit,
                f.AlertQtyEdit, f.StartingQtyEdit, f.BarcodeEdit, f.ModelNoEdit};
    }
    // True when every edit field and the "Non Stock Item" box can be changed, false
    // when none can; fails the test when they disagree.
    bool fieldsEditable()
    {
        // The description edit sets the expectation and the others are compared with it, so a
        // field that was forgotten when the fields are switched is reported by name.
        const bool open = !form->DescriptionEdit->isReadOnly();
        for (QLineEdit *e : editFields())
            EXPECT_EQ(!e->isReadOnly(), open) << e->objectName().toStdString();
        EXPECT_EQ(form->NonStockItemCheck->isEnabled(), open);
        return open;
    }
};

QString TodayText()
{
    // The form the screen gives a date; the database holds the same day as a number, as in
    // TodayCode(). The stored 20080210 is shown as 2008/02/10.
    return QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
}

TEST_F(StockScreenTest, ShowsTheHeadOfficeItemsInItsColumnsWithFieldsAtRest)
{
    // Inserted against the alphabet, so that finding Anchor first proves the list is sorted by
    // description rather than by Nr.
    addItem(QStringLiteral("Lamp"));
    addItem(QStringLiteral("Anchor"));
    addItem(QStringLiteral("Branch copy"), QStringLiteral("4.00"), 3);
    TStockForm &f = open();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Stock Administration"));
    EXPECT_EQ(f.width(), f.screen()->availableGeometry().width());

    const QStringList titles = {QStringLiteral("Description"), QStringLiteral("Cost Price"), QStringLiteral("Sales Price 1"),
                                QStringLiteral("Sales Price 2"), QStringLiteral("Qty"), QStringLiteral("Model No"),
                                QStringLiteral("Stock No"), QStringLiteral("No"), QStringLiteral("BranchNo"),
                                QStringLiteral("ExtraDescr"), QStringLiteral("Barcode"), QStringLiteral("Date Created"),
                                QStringLiteral("Date Changed"), QStringLiteral("NonStockItem")};
    QAbstractItemModel *m = f.JvDBGrid1->model();
    QStringList shownTitles;
    for (int c = 0; c < m->columnCount(); ++c) {
        shownTitles << m->headerData(c, Qt::Horizontal).toString();
        const bool editable = m->flags(m->index(0, c)) & Qt::ItemIsEditable;
        // Columns 6, 7, 11 and 12 are the stock number, Nr and the two dates, which the program
        // fills in itself; the other cells can be edited in the grid.
        EXPECT_EQ(editable, c != 6 && c != 7 && c != 11 && c != 12) << c;
    }
    EXPECT_EQ(shownTitles, titles);
    EXPECT_EQ(gridColumn(0), (QStringList{QStringLiteral("Anchor"), QStringLiteral("Lamp")})); // no branch copy
    EXPECT_EQ(gridColumn(4), (QStringList{QStringLiteral("1.00"), QStringLiteral("1.00")}));
    EXPECT_EQ(gridColumn(11).first(), QStringLiteral("2008/02/10"));
    EXPECT_EQ(f.DateCreatedEdit->text(), QStringLiteral("2008/02/10"));
    EXPECT_EQ(f.DescriptionEdit->text(), QStringLiteral("Anchor"));
    EXPECT_EQ(f.LMStockNoEdit->text(), QStringLiteral("AN-OLD"));
    EXPECT_TRUE(f.LMStockNoEdit->font().bold());
    EXPECT_FALSE(fieldsEditable());

    // Present, but waiting for the windows that do their work.
    EXPECT_FALSE(f.JvBitBtn2->isEnabled());
    EXPECT_FALSE(f.Button4->isEnabled());
    // The labels and the import are there.
    EXPECT_TRUE(f.JvSpeedButton2->isEnabled());
    EXPECT_TRUE(f.FullBarcodeList1->isEnabled());
    EXPECT_TRUE(f.ImportStock1->isEnabled());
    EXPECT_FALSE(f.Button3->isVisible());
    EXPECT_EQ(f.JvBitBtn2->text(), QStringLiteral("Update to LM"));
    EXPECT_EQ(f.InsertButton->toolTip(), QStringLiteral("Insert Stock Item"));
    EXPECT_EQ(f.JvSpeedButton1->toolTip(), QStringLiteral("Undo Changes"));

    // A stock search window lent to the screen enables the button; what it chose is current.
    int searched = 0;
    // The callback chooses an item by moving StockTable and returns nothing. The edits and the
    // grid must then follow the table: Lamp is second after Anchor, so row 1.
    f.setStockSearch([&](QWidget *parent) {
        EXPECT_EQ(parent, &f);
        ++searched;
        s.dm->StockTable.locate(QStringLiteral("Description"), QStringLiteral("Lamp"));
    });
    click(f.Button4);
    EXPECT_EQ(searched, 1);
    EXPECT_EQ(f.DescriptionEdit->text(), QStringLiteral("Lamp"));
    EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), 1);
}

TEST_F(StockScreenTest, InsertAndSaveGivesTheStartingValuesAndTheStockCode)
{
    // The code ends in the row's Nr, so fixing the counter makes the codes predictable: the four
    // saves below receive 57 to 60.
    RunSql(db(), QStringLiteral("ALTER TABLE stock_db AUTO_INCREMENT = 57"));
    TStockForm &f = open();
    struct Case {
        QString description;
        bool nonStock;
        QString code;
    } cases[] = {
        {QStringLiteral("ab lamp"), false, QStringLiteral("AB57")},
        {QStringLiteral("x"), true, QStringLiteral("X58")},
        {QStringLiteral(" b c"), false, QStringLiteral("B59")},
        {QString(), false, QStringLiteral("60")},
    };
    // The items are saved one after another on the same form, so each pass also checks that Insert
    // starts clean, with nothing carried over from the item before, such as the ticked box of X58.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        click(f.InsertButton);
        EXPECT_EQ(s.dm->StockState(), QStringLiteral("Insert"));
        EXPECT_TRUE(fieldsEditable());
        // The focus must already be in the description, because a user starts typing straight
        // after Insert.
        EXPECT_EQ(QApplication::focusWidget(), f.DescriptionEdit);
        EXPECT_EQ(f.QtyEdit->text(), QStringLiteral("0.00"));
        EXPECT_EQ(f.AlertQtyEdit->text(), QStringLiteral("1.00"));
        EXPECT_EQ(f.DateCreatedEdit->text(), TodayText());
        if (!c.description.isEmpty())
            QTest::keyClicks(f.DescriptionEdit, c.description);
        if (c.nonStock)
            click(f.NonStockItemCheck);
        click(f.SaveButton);
        EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
        EXPECT_FALSE(fieldsEditable());

        const qlonglong nr = SqlValue(db(), QStringLiteral("SELECT MAX(Nr) FROM stock_db")).toLongLong();
        EXPECT_EQ(column(nr, "LMStockNo").toString(), c.code);
        // toString() gives an empty text for NULL as well, so for the item without a description
        // this line doesn't tell NULL from ''.
        EXPECT_EQ(column(nr, "Description").toString(), c.description);
        EXPECT_EQ(column(nr, "NonStockItem").toString(), c.nonStock ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_EQ(column(nr, "DateCreated").toInt(), TodayCode());
        EXPECT_EQ(column(nr, "DateChanged").toInt(), TodayCode());
        EXPECT_EQ(column(nr, "Qty").toString(), QStringLiteral("0.00"));
        EXPECT_EQ(column(nr, "AlertQty").toString(), QStringLiteral("1.00"));
        EXPECT_EQ(column(nr, "CostPrice").toString(), QStringLiteral("0.00"));
        EXPECT_EQ(column(nr, "SalesPrice").toString(), QStringLiteral("0.00"));
        EXPECT_EQ(column(nr, "Changed").toString(), QStringLiteral("N"));
        // Fields the user left alone must be stored as NULL, not as '' or 0. For BranchNo this
        // decides whether the item is listed at all, since the list takes rows where it IS NULL.
        for (const char *unset : {"SalesPrice2", "Barcode", "StartingQty", "BranchNo", "BranchMainStockNo", "SyncHQ",
                                  "Group", "ExtraDescr", "ModelNo"})
            EXPECT_TRUE(column(nr, unset).isNull()) << unset;
        // The new item is the current one and shows its code.
        EXPECT_EQ(current("Nr").toLongLong(), nr);
        EXPECT_EQ(f.LMStockNoEdit->text(), c.code);
        EXPECT_EQ(f.NrEdit->text(), QString::number(nr));
        EXPECT_EQ(f.DateChangedEdit->text(), TodayText());
        EXPECT_EQ(f.NonStockItemCheck->isChecked(), c.nonStock);
    }
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), 4);
}

TEST_F(StockScreenTest, TheEditFieldsAreTypedInTheirOrder)
{
    TStockForm &f = open();
    click(f.InsertButton);
    // Starts with the widget that Insert focused, so eleven tabs give the twelve names expected
    // below.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 11; ++i) {
        // The key goes to whichever widget has the focus at that moment, so each tab continues
        // from where the last one led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, (QStringList{QStringLiteral("DescriptionEdit"), QStringLiteral("ExtraDescrEdit"),
                                    QStringLiteral("CostPriceEdit"), QStringLiteral("SalesPriceEdit"),
                                    QStringLiteral("SalesPrice2Edit"), QStringLiteral("QtyEdit"),
                                    QStringLiteral("AlertQtyEdit"), QStringLiteral("StartingQtyEdit"),
                                    QStringLiteral("BarcodeEdit"), QStringLiteral("CheckBox1"),
                                    QStringLiteral("ModelNoEdit"), QStringLiteral("NonStockItemCheck")}));
}

TEST_F(StockScreenTest, SavingAnEditDatesItAndKeepsItsCode)
{
    const qlonglong coded = addItem(QStringLiteral("Lamp"));
    const qlonglong imported = addItem(QStringLiteral("Zinc bucket"));
    // An empty code, not a NULL one, stands for an item that came in without a number.
    RunSql(db(), QStringLiteral("UPDATE stock_db SET LMStockNo = '' WHERE Nr = ?"), {imported});
    TStockForm &f = open();

    // Edit opens the fields; without typing, Save saves nothing.
    click(f.EditButton);
    EXPECT_TRUE(fieldsEditable());
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
    // Edit unlocks the fields but leaves the table in Browse until something is typed. Save
    // therefore has nothing to post and must not put today's date on the item.
    click(f.SaveButton);
    EXPECT_FALSE(fieldsEditable());
    EXPECT_EQ(column(coded, "DateChanged").toInt(), 20080210);

    click(f.Button2); // "Edit"
    type(f.DescriptionEdit, QStringLiteral("Table lamp"));
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Edit"));
    type(f.SalesPriceEdit, QStringLiteral("12.50"));
    click(f.NonStockItemCheck);
    click(f.Button1); // "Save"
    EXPECT_EQ(column(coded, "Description").toString(), QStringLiteral("Table lamp"));
    EXPECT_EQ(column(coded, "SalesPrice").toString(), QStringLiteral("12.50"));
    EXPECT_EQ(column(coded, "NonStockItem").toString(), QStringLiteral("True"));
    // The code isn't derived again when the description changes; "Table lamp" would otherwise have
    // turned LA-OLD into a code beginning with TA.
    EXPECT_EQ(column(coded, "LMStockNo").toString(), QStringLiteral("LA-OLD"));
    EXPECT_EQ(column(coded, "DateCreated").toInt(), 20080210);
    EXPECT_EQ(column(coded, "DateChanged").toInt(), TodayCode());

    // An item that came without a code gets one at its first save.
    clickRow(1);
    // Zinc bucket sorts after both Lamp and Table lamp, so it is row 1 with or without a new sort.
    // The assertion ends the test if another item is current, since the edits below would then go
    // to the wrong one.
    ASSERT_EQ(current("Nr").toLongLong(), imported);
    click(f.EditButton);
    type(f.QtyEdit, QStringLiteral("3"));
    click(f.SaveButton);
    EXPECT_EQ(column(imported, "LMStockNo").toString(), QStringLiteral("ZI%1").arg(imported));
    EXPECT_EQ(column(imported, "Qty").toString(), QStringLiteral("3.00"));
    EXPECT_EQ(column(coded, "Description").toString(), QStringLiteral("Table lamp"));
}

TEST_F(StockScreenTest, UndoDropsThePendingChange)
{
    addItem(QStringLiteral("Lamp"));
    TStockForm &f = open();
    // Taken before the first change, so the comparison at the end covers both undos, including
    // DateChanged and a row that an insert might have left behind.
    const QStringList before = dump();
    click(f.EditButton);
    type(f.DescriptionEdit, QStringLiteral("Changed"));
    click(f.JvSpeedButton1);
    EXPECT_EQ(f.DescriptionEdit->text(), QStringLiteral("Lamp"));
    // Undoing an insert has more to put back than undoing an edit: the new row must leave the grid
    // and the fields must lock again, even though nothing was typed.
    click(f.InsertButton);
    click(f.JvSpeedButton1);
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
    EXPECT_FALSE(fieldsEditable());
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(dump(), before);
}

TEST_F(StockScreenTest, TitleClicksSortAscendingDescendingAscendingOnTheSameItem)
{
    // The costs are chosen so that the two orders differ: by description a, b, c, but by cost a
    // (1.00), c (2.00), b (3.00). The branch item is the cheapest at 0.50 and would come first if
    // the list let it in.
    addItem(QStringLiteral("b"), QStringLiteral("1.00"), QVariant(), QStringLiteral("3.00"));
    addItem(QStringLiteral("a"), QStringLiteral("1.00"), QVariant(), QStringLiteral("1.00"));
    addItem(QStringLiteral("c"), QStringLiteral("1.00"), QVariant(), QStringLiteral("2.00"));
    addItem(QStringLiteral("branch b"), QStringLiteral("1.00"), 2, QStringLiteral("0.50"));
    TStockForm &f = open();
    EXPECT_EQ(gridColumn(0), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    clickRow(1);
    ASSERT_EQ(current("Description"), QStringLiteral("b"));

    struct Step {
        int title;
        const char *clause;
        QStringList order;
    } steps[] = {
        {1, "CostPrice", {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {1, "CostPrice DESC", {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}},
        {1, "CostPrice", {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {1, "CostPrice DESC", {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}},
        {0, "Description", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}, // another title: ascending
        {0, "Description DESC", {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}},
        {0, "Description", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
    };
    // The steps build on each other, since each click starts from the clause the previous one
    // left. Reading the list again must find b by its identity, not its position: it moves from
    // row 1 to 2, then to 0.
    for (const Step &step : steps) {
        clickTitle(step.title);
        EXPECT_EQ(f.sortClause(), QString::fromLatin1(step.clause));
        EXPECT_EQ(gridColumn(0), step.order) << step.clause;
        EXPECT_EQ(current("Description"), QStringLiteral("b")) << step.clause;
        EXPECT_EQ(f.JvDBGrid1->currentIndex().row(), step.order.indexOf(QStringLiteral("b"))) << step.clause;
        EXPECT_EQ(f.DescriptionEdit->text(), QStringLiteral("b"));
    }

    // A change still being typed is posted before the list is read again, as
    // leaving the row would, instead of being lost.
    click(f.EditButton);
    type(f.CostPriceEdit, QStringLiteral("0.75"));
    // The order of work matters here. Posted first, b costs 0.75 and leads the list before a at
    // 1.00; had the list been read before the post, b would still be sorted at 3.00 and come last.
    clickTitle(1);
    EXPECT_EQ(f.sortClause(), QStringLiteral("CostPrice"));
    EXPECT_EQ(gridColumn(0), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(current("Description"), QStringLiteral("b"));
    EXPECT_EQ(SqlValue(db(), QStringLiteral("SELECT CostPrice FROM stock_db WHERE Description = 'b'")).toString(),
              QStringLiteral("0.75"));
}

TEST_F(StockScreenTest, HQQtyLeftCountsClosedTransfersAtTheHeadOfficeOnly)
{
    const qlonglong a = addItem(QStringLiteral("a lamp"), QStringLiteral("10.00"));
    addItem(QStringLiteral("b bulb"), QStringLiteral("7.00"));
    const qlonglong c = addItem(QStringLiteral("c cord"), QStringLiteral("2.00"));
    // Writes a transfer and then its lines, which point to it through LinkID. The transfer's Nr is
    // fetched before the lines are inserted, because a further insert could change what
    // LAST_INSERT_ID() returns.
    const auto transfer = [&](const char *closed, QList<QPair<qlonglong, const char *>> lines) {
        RunSql(db(), QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Closed) VALUES (2, ?)"), {QString::fromLatin1(closed)});
        const qlonglong nr = SqlValue(db(), QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        for (const auto &l : lines)
            RunSql(db(), QStringLiteral("INSERT INTO stocktrnsferitem_db (StockNo, Qty, LinkID) VALUES (?, ?, ?)"),
                   {l.first, QString::fromLatin1(l.second), nr});
    };
    // The lines add up over closed transfers: a has 10.00 less 3.00 and 2.00, which leaves 5, and
    // c has 2.00 less 5.00, which leaves -3. Counting the open transfer too would give 1 for a.
    transfer("True", {{a, "3.00"}, {c, "5.00"}});
    transfer("True", {{a, "2.00"}});
    transfer("False", {{a, "4.00"}}); // an open transfer does not count
    TStockForm &f = open();
    EXPECT_EQ(f.HQQtyLabel->text(), QStringLiteral("HQ Qty Left:"));
    EXPECT_EQ(f.HQQtyLeft->text(), QStringLiteral("5"));
    QTest::keyClick(f.JvDBGrid1, Qt::Key_Down);
    EXPECT_EQ(current("Description"), QStringLiteral("b bulb"));
    EXPECT_EQ(f.HQQtyLeft->text(), QStringLiteral("7")); // no transfers: nothing taken off
    clickRow(2);
    EXPECT_EQ(f.HQQtyLeft->text(), QStringLiteral("-3"));
    // Going back to the first row shows that the value is worked out for the row entered and isn't
    // left over from the last one.
    clickRow(0);
    EXPECT_EQ(f.HQQtyLeft->text(), QStringLiteral("5"));
    click(f.JvBitBtn1);

    // At a branch the caption and the value stay blank.
    s.settings().writeString(Keys::HQAddress, QStringLiteral("127.0.0.22"));
    TStockForm &branch = open();
    EXPECT_EQ(branch.HQQtyLabel->text(), QString());
    EXPECT_EQ(branch.HQQtyLeft->text(), QString());
    clickRow(2);
    QTest::keyClick(branch.JvDBGrid1, Qt::Key_Up);
    EXPECT_EQ(current("Description"), QStringLiteral("b bulb"));
    EXPECT_EQ(branch.HQQtyLeft->text(), QString());
}

TEST_F(StockScreenTest, LedgerKeptStockTurnsTheScreenIntoAViewer)
{
    addItem(QStringLiteral("Lamp"));
    addItem(QStringLiteral("Vase"));
    // Has to be set before open(), so that the form is built with it.
    s.settings().writeBool(Keys::LMStockEnable, true);
    TStockForm &f = open();
    const QStringList before = dump();
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{f.InsertButton, f.EditButton, f.SaveButton,
                                                                     f.Button1, f.Button2}) {
        click(b);
        EXPECT_EQ(s.prompt.told.constLast(), QStringLiteral("Do stock in ledmoor!")) << b->objectName().toStdString();
        EXPECT_FALSE(fieldsEditable());
    }
    // One message for each of the five clicks, so no button both refuses and passes its click on
    // to another.
    EXPECT_EQ(s.prompt.told.size(), 5);
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
    EXPECT_EQ(dump(), before);

    // Deleting is not affected.
    s.prompt.answer(true);
    f.DeleteStockItem1->trigger();
    // Lamp was inserted first and also sorts first, so it is both the current item on opening and
    // the first row of the dump; mid(1) is the table without it.
    EXPECT_EQ(dump(), before.mid(1));
}

TEST_F(StockScreenTest, DeleteAndClearNeedLevelFiveAndAYes)
{
    const qlonglong lamp = addItem(QStringLiteral("Lamp"));
    addItem(QStringLiteral("Anchor"));
    addItem(QStringLiteral("Vase"));
    addItem(QStringLiteral("Branch lamp"), QStringLiteral("2.00"), 4);
    TStockForm &f = open();
    const QStringList before = dump();
    // The order counts: the questions compared below are expected in the same sequence, one for
    // the single item and two for clearing.
    QAction *actions[] = {f.DeleteStockItem1, f.ClearallHQStock1, f.ClearAllStock1};

    // The form stays open while the user changes, so this also shows that the level is looked up
    // when an action is triggered, not when the screen opens.
    s.loginAs(4);
    for (QAction *a : actions) {
        s.prompt.told.clear();
        a->trigger();
        EXPECT_EQ(s.prompt.told, QStringList{kNoPermission}) << a->text().toStdString();
    }
    // The level is checked before the question, so a user who may not delete isn't asked at all.
    EXPECT_TRUE(s.prompt.asked.isEmpty());
    EXPECT_EQ(dump(), before);

    s.loginAs(5);
    for (QAction *a : actions) {
        // The answer has to be ready beforehand, because the prompt is reached while trigger() is
        // still running.
        s.prompt.answer(false);
        a->trigger();
    }
    EXPECT_EQ(s.prompt.asked, (QStringList{kDeleteOne, kDeleteAll, kDeleteAll}));
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), 3);

    // Only the current item goes, even with more rows selected.
    clickRow(2);
    QTest::mouseClick(f.JvDBGrid1->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      f.JvDBGrid1->visualRect(f.JvDBGrid1->model()->index(1, 0)).center());
    ASSERT_EQ(current("Nr").toLongLong(), lamp);
    EXPECT_EQ(f.JvDBGrid1->selectionModel()->selectedRows().size(), 2);
    s.prompt.answer(true);
    f.DeleteStockItem1->trigger();
    // Four rows less Lamp; the branch copy is counted here though the grid doesn't list it.
    EXPECT_EQ(SqlValue(db(), QStringLiteral("SELECT COUNT(*) FROM stock_db")).toInt(), 3);
    EXPECT_FALSE(column(lamp, "Nr").isValid());
    EXPECT_EQ(gridColumn(0), (QStringList{QStringLiteral("Anchor"), QStringLiteral("Vase")}));

    // Clearing the head office's items keeps the branch copies; clearing all does not.
    // An unsaved new item goes with them.
    click(f.InsertButton);
    type(f.DescriptionEdit, QStringLiteral("pending"));
    s.prompt.answer(true);
    f.ClearallHQStock1->trigger();
    EXPECT_EQ(SqlValue(db(), QStringLiteral("SELECT GROUP_CONCAT(Description) FROM stock_db")).toString(),
              QStringLiteral("Branch lamp"));
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), 0);
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
    EXPECT_FALSE(fieldsEditable());
    s.prompt.answer(true);
    // The grid is already empty at this point, so this action has to work on the table itself and
    // not on the listed rows to reach the branch copy.
    f.ClearAllStock1->trigger();
    EXPECT_EQ(SqlValue(db(), QStringLiteral("SELECT COUNT(*) FROM stock_db")).toInt(), 0);
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('|')).toStdString();
}

TEST_F(StockScreenTest, ARefusedPostKeepsTheRecordInItsEditState)
{
    const qlonglong lamp = addItem(QStringLiteral("Lamp"));
    addItem(QStringLiteral("Vase"));
    TStockForm &f = open();
    // Each case exceeds a column limit that the server enforces and the form lets the user type
    // past: 46 characters for a description that holds 45, and amounts with too many digits. One
    // case is an insert, because a refused post must return to Insert rather than Edit.
    struct Case {
        bool insert;
        QLineEdit *edit;
        QString text;
        QString message;
        QString state;
    } cases[] = {
        {false, f.DescriptionEdit, QString(46, QLatin1Char('d')), QStringLiteral("Data too long for column 'Description'"),
         QStringLiteral("Edit")},
        {true, f.CostPriceEdit, QStringLiteral("100000000.00"), QStringLiteral("Out of range value for column 'CostPrice'"),
         QStringLiteral("Insert")},
        {false, f.QtyEdit, QStringLiteral("1000000.00"), QStringLiteral("Out of range value for column 'Qty'"),
         QStringLiteral("Edit")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Makes Lamp current again for each case, as the insert case moves away from it.
        clickRow(0);
        const QStringList before = dump();
        s.prompt.errors.clear();
        click(c.insert ? f.InsertButton : f.EditButton);
        type(c.edit, c.text);
        click(f.SaveButton);
        // Asserted because first() below needs an entry in the list.
        ASSERT_EQ(s.prompt.errors.size(), 1);
        // The server adds the row to its message, so the beginning alone is compared.
        EXPECT_TRUE(s.prompt.errors.first().startsWith(c.message)) << s.prompt.errors.first().toStdString();
        EXPECT_EQ(s.dm->StockState(), c.state);
        EXPECT_TRUE(fieldsEditable());
        // The refused text must stay in the edit, so that the user can correct it instead of
        // typing it again.
        EXPECT_EQ(c.edit->text(), c.text);
        EXPECT_EQ(dump(), before);
        // A second refused save changes nothing either; undo leaves everything as it was.
        click(f.Button1);
        // The error list wasn't emptied between the two saves, so 2 means the second attempt
        // really reached the database and was refused again.
        EXPECT_EQ(s.prompt.errors.size(), 2);
        EXPECT_EQ(dump(), before);
        click(f.JvSpeedButton1);
        EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
        EXPECT_FALSE(fieldsEditable());
        EXPECT_EQ(dump(), before);
    }

    // Put right and saved again, the change is kept.
    clickRow(0);
    click(f.EditButton);
    type(f.DescriptionEdit, QString(46, QLatin1Char('d')));
    click(f.SaveButton);
    // There is no Edit click or undo in between: the correction is typed into the record still
    // pending from the refusal. At 45 characters it fits exactly.
    type(f.DescriptionEdit, QString(45, QLatin1Char('d')));
    click(f.SaveButton);
    EXPECT_EQ(column(lamp, "Description").toString(), QString(45, QLatin1Char('d')));
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Browse"));
    EXPECT_FALSE(fieldsEditable());
}

TEST_F(StockScreenTest, TextWithQuotesBackslashesAndKeywordsIsStoredAsTyped)
{
    TStockForm &f = open();
    // The texts hold what would end or alter a quoted SQL value. They must come back character for
    // character: escaped twice they would gain backslashes, and unescaped they would break the
    // statement. The description is 37 characters long, within the column's 45.
    const QString description = QStringLiteral("O'Neil \"6\\\" x; DROP TABLE stock_db;--");
    // The \\n here is a backslash followed by the letter n, not a line break, and must not turn
    // into one. The accented letter is the reason for typeAnyText().
    const QString extra = QStringLiteral("50% off \\n \\' '' \\\\ `Group` */ /* %_ caf\u00e9");
    const QString barcode = QStringLiteral("' OR '1'='1");
    const QString model = QStringLiteral("\\0\\Z\"); --");
    click(f.InsertButton);
    typeAnyText(f.DescriptionEdit, description);
    typeAnyText(f.ExtraDescrEdit, extra);
    typeAnyText(f.BarcodeEdit, barcode);
    typeAnyText(f.ModelNoEdit, model);
    click(f.SaveButton);
    EXPECT_TRUE(s.prompt.errors.isEmpty()) << s.prompt.errors.join(QLatin1Char('|')).toStdString();
    const qlonglong nr = SqlValue(db(), QStringLiteral("SELECT MAX(Nr) FROM stock_db")).toLongLong();
    // One row shows that the table is still there and that the save made a single insert.
    EXPECT_EQ(SqlValue(db(), QStringLiteral("SELECT COUNT(*) FROM stock_db")).toInt(), 1);
    EXPECT_EQ(column(nr, "Description").toString(), description);
    EXPECT_EQ(column(nr, "ExtraDescr").toString(), extra);
    EXPECT_EQ(column(nr, "Barcode").toString(), barcode);
    EXPECT_EQ(column(nr, "ModelNo").toString(), model);
    // The code takes over the quote from the description, so the generated value has to be stored
    // with the same care as the typed ones.
    EXPECT_EQ(column(nr, "LMStockNo").toString(), QStringLiteral("O'%1").arg(nr));
    EXPECT_EQ(f.DescriptionEdit->text(), description);
}

TEST_F(StockScreenTest, ClosingWithAPendingChangeAsks)
{
    const qlonglong lamp = addItem(QStringLiteral("Lamp"));
    TStockForm &f = open();
    click(f.JvBitBtn1); // nothing pending: no question
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(s.prompt.asked.isEmpty());
    // Closing the window also closes the table, although the form object lives on in the fixture
    // until the next open().
    EXPECT_FALSE(s.dm->StockTable.isActive());

    // A new reference is needed because this call destroys the form that f refers to.
    TStockForm &g = open();
    click(g.EditButton);
    type(g.DescriptionEdit, QStringLiteral("Unsaved"));
    // No must leave everything as it was: the window open, the record in Edit and the typed text
    // in place.
    s.prompt.answer(false);
    click(g.JvBitBtn1);
    EXPECT_EQ(s.prompt.asked, QStringList{QStringLiteral("Do you want to exit without saving?")});
    EXPECT_TRUE(g.isVisible());
    EXPECT_EQ(s.dm->StockState(), QStringLiteral("Edit"));
    EXPECT_EQ(g.DescriptionEdit->text(), QStringLiteral("Unsaved"));

    s.prompt.answer(true);
    // Escape doesn't go through the close button, so the question has to be tied to closing
    // itself. Yes drops the change, and the stored description is still Lamp.
    QTest::keyClick(&g, Qt::Key_Escape); // any way of closing asks
    EXPECT_EQ(s.prompt.asked.size(), 2);
    EXPECT_FALSE(g.isVisible());
    EXPECT_FALSE(s.dm->StockTable.isActive());
    EXPECT_EQ(column(lamp, "Description").toString(), QStringLiteral("Lamp"));
}

// Runs fn on the next modal dialog; closes it afterwards so a failing test cannot hang.
class OnModal {
public:
    // A modal dialog keeps the click that opened it from returning, so the test can't act on it in
    // the next statement. The timer keeps firing inside the dialog's event loop and calls fn from
    // there. Create the object before the click and keep it alive until the click returns. Each
    // object serves one dialog.
    explicit OnModal(std::function<void(QDialog *)> fn) : m_fn(std::move(fn))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // The dialog doesn't exist yet when the timer starts, so the early ticks find nothing
            // and simply wait for the next one.
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before fn runs, since fn may process events and a further tick would then
            // call it a second time.
            m_timer.stop();
            m_ran = true;
            m_fn(dialog);
            // Reached after fn returns, also when a failed ASSERT cut it short, so fn may close
            // the dialog but must not delete it. The closing is queued with the dialog as context,
            // which cancels it if the dialog is destroyed first.
            if (dialog->isVisible())
                QTimer::singleShot(0, dialog, [dialog] { dialog->done(QDialog::Rejected); });
        });
        m_timer.start();
    }
    // Tells that a dialog appeared and fn was started, not that the checks in it passed.
    bool ran() const { return m_ran; }

private:
    std::function<void(QDialog *)> m_fn;
    QTimer m_timer;
    bool m_ran = false;
};

TEST_F(StockScreenTest, StockAdminOpensTheScreenModally)
{
    addItem(QStringLiteral("Lamp"));
    ExtractList extract;
    TMainForm main(*s.dm, s.prompt, extract, s.settingsPath());
    AttachStockScreens(main, *s.dm, s.prompt, pdf);
    main.show();
    // Level 4 may open the screen, although deleting in it takes level 5; the empty list of
    // messages at the end confirms that nobody was turned away.
    s.loginAs(4);
    int seen = 0;
    // The second pass shows that closing leaves things fit for opening again, with Lamp loaded
    // once more. The OnModal is made anew each time because its timer stops after one dialog.
    for (int i = 0; i < 2; ++i) {
        OnModal onModal([&](QDialog *d) {
            ++seen;
            auto *stock = qobject_cast<TStockForm *>(d);
            // Inside the lambda a failed ASSERT leaves only the lambda; the test goes on, and
            // OnModal closes the dialog.
            ASSERT_NE(stock, nullptr);
            EXPECT_EQ(stock->windowTitle(), QStringLiteral("Stock Administration"));
            EXPECT_EQ(stock->DescriptionEdit->text(), QStringLiteral("Lamp"));
            QTest::mouseClick(stock->JvBitBtn1, Qt::LeftButton);
        });
        // Returns once the dialog has been closed, so ran() on the next line is already final. If
        // no dialog had opened, ran() would be false and the checks in the lambda would have been
        // skipped unnoticed.
        QTest::mouseClick(main.launcher(QStringLiteral("Stock Admin")), Qt::LeftButton);
        EXPECT_TRUE(onModal.ran());
    }
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(s.prompt.told.isEmpty()) << s.prompt.told.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(s.dm->StockTable.isActive());
}

} // namespace
