// The branch screen and the stock transfer screen at the head office, driven
// through their controls with the program's own message boxes: search, a new
// branch, the delete run, the arrows between branches; creating a transfer,
// adding lines, typing a quantity, removing, closing, the closed transfer's
// refusals, the transmittal sheet in PDF, the labels' rights and the list of
// transfers not yet taken; the stock grid's keys, the search edits, the undo
// button and the transfer's date edited in the list.
#include "branches/ui/BranchFrm.h"
#include "branches/ui/StockTransferFrm.h"
#include "core/DataFrm2.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "pos/StockSearch.h"
#include "pos/ui/StockSearchFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QHeaderView>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class BranchWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    DeskPrompt prompt;
    QTemporaryDir out;
    PdfFileTarget pdf{out.filePath(QStringLiteral("sheet.pdf"))};
    qlonglong branch = 0;

    void SetUp() override
    {
        s.connect();
        s.loginAs(5);
        branch = RunSql(db(), QStringLiteral("INSERT INTO branch_db (Name, StartInvNo, Created) VALUES ('North', 1, 20250101)"))
                     .lastInsertId().toLongLong();
        for (const char *code : {"K1", "A2", "M3"})
            RunSql(db(), QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, Qty) VALUES (?, ?, ?, '50.00')"),
                   {QString::fromLatin1(code), QStringLiteral("Item %1").arg(QString::fromLatin1(code)),
                    QStringLiteral("600%1").arg(QString::fromLatin1(code))});
        QFile client(QDir(s.folder.path()).filePath(QStringLiteral("client.txt")));
        ASSERT_TRUE(client.open(QIODevice::WriteOnly));
        client.write("Mostrel Traders\nMain Road 1\n");
        client.close();
        s.dm->StartFolder = s.folder.path();
    }
    QSqlDatabase db() { return s.dm->database(); }
    QString value(const QString &sql, const QVariantList &v = {}) { return SqlValue(db(), sql, v).toString(); }
    template <typename Form>
    void show(Form &form)
    {
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    QString pdfText()
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.path(), QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
        return text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    }
};

} // namespace

TEST_F(BranchWindowsTest, ATransferIsMadeFilledClosedAndPrinted)
{
    TStockTransferForm form(*s.dm, prompt, pdf, branch, QStringLiteral("North"));
    qlonglong labelsFor = 0;
    form.setLabelPrinting([&](qlonglong nr) { labelsFor = nr; });
    prompt.setParent(&form); // as the program's boxes stand over its windows
    show(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Stock Transfer of North"));
    MessageBoxes boxes;

    boxes.answer(true);
    QTest::mouseClick(form.JvBitBtn8, Qt::LeftButton);
    const qlonglong t = form.currentTransfer();
    ASSERT_NE(t, 0);
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Are you sure you want to create a new Transfer for Branch North!")});
    EXPECT_EQ(form.DateEdit->text(), CodeToText(TodayCode()));

    // The stock sorted by code; "M3" chosen and sent with Transfer, its quantity typed.
    QTest::mouseClick(form.JvDBGrid2->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(form.JvDBGrid2->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(s.dm->StockTable.text(QStringLiteral("LMStockNo")), QStringLiteral("A2"));
    s.dm->StockTable.locate(QStringLiteral("LMStockNo"), QStringLiteral("M3"));
    QTest::mouseClick(form.JvBitBtn5, Qt::LeftButton);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_TRUE(form.JvDBGrid3->hasFocus());
    TypeKeys(QStringLiteral("4.5"));
    PressKey(Qt::Key_Return);
    form.JvDBGrid2->setFocus();
    QTest::qWait(50);
    EXPECT_EQ(value(QStringLiteral("SELECT CONCAT(LMStockNo, ' ', Qty, ' ', BeforeQty) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}),
              QStringLiteral("M3 4.50 50.00"));

    // All adds every item at 0; one of them removed again.
    QTest::mouseClick(form.JvBitBtn13, Qt::LeftButton);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}), QStringLiteral("4"));
    s.dm->StocktrnsferItemTable.locate(QStringLiteral("LMStockNo"), QStringLiteral("K1"));
    boxes.answer(true);
    QTest::mouseClick(form.JvBitBtn6, Qt::LeftButton);
    EXPECT_EQ(boxes.asked().constLast(), QStringLiteral("Are you sure you want to remove Stock Item Item K1!"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}), QStringLiteral("3"));

    // Closed: the branch's copies made, and the transfer refuses more lines.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LMStockNo, '=', Qty) ORDER BY LMStockNo) FROM stock_db WHERE BranchNo = ?"), {branch}),
              QStringLiteral("A2=0.00,M3=4.50"));
    EXPECT_EQ(s.dm->StockTrnsferTable.text(QStringLiteral("Closed")), QStringLiteral("True"));
    QTest::mouseClick(form.JvBitBtn5, Qt::LeftButton);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("Transfer already closed!"));

    // The transmittal sheet.
    QTest::mouseClick(form.JvBitBtn11, Qt::LeftButton);
    const QString sheet = pdfText();
    for (const QString &line : {QStringLiteral("Mostrel Traders"), QStringLiteral("Branch Stock Transmittal sheet"),
                                QStringLiteral("For Branch North on Date %1").arg(TodayCode()),
                                QStringLiteral("Stock No LM Stock No Description"), QStringLiteral("M3 Item M3 4.5"),
                                QStringLiteral("Signed HQ ________________"), QStringLiteral("Received Branch ________________")})
        EXPECT_TRUE(sheet.contains(line)) << line.toStdString() << "\n" << sheet.toStdString();

    // Labels: rights first.
    s.loginAs(2);
    QTest::mouseClick(form.JvBitBtn12, Qt::LeftButton);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("You don't have permission to go in here!"));
    EXPECT_EQ(labelsFor, 0);
    s.loginAs(5);
    QTest::mouseClick(form.JvBitBtn12, Qt::LeftButton);
    EXPECT_EQ(labelsFor, t);

    // Taken by the branch: listed without the tick, gone from the list with it.
    RunSql(db(), QStringLiteral("UPDATE stocktrnsfer_db SET Sync = 20250102 WHERE Nr = ?"), {t});
    EXPECT_TRUE(form.ViewOnlyNotSync1->isChecked());
    form.ViewOnlyNotSync1->trigger();
    EXPECT_EQ(s.dm->StockTrnsferTable.recordCount(), 1);
    form.ViewOnlyNotSync1->trigger();
    EXPECT_EQ(s.dm->StockTrnsferTable.recordCount(), 0);
    form.ViewOnlyNotSync1->trigger();
    ASSERT_EQ(form.currentTransfer(), t);

    // Deleting the closed transfer needs rights 5.
    s.loginAs(4);
    QTest::mouseClick(form.JvBitBtn9, Qt::LeftButton);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("Transfer already closed call Manager!"));
    s.loginAs(5);
    boxes.answer(true);
    QTest::mouseClick(form.JvBitBtn9, Qt::LeftButton);
    EXPECT_EQ(boxes.asked().constLast(), QStringLiteral("Are you sure you want to remove Transfer for North!"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db")), QStringLiteral("0"));
    EXPECT_EQ(boxes.pendingAnswers(), 0);
}

TEST_F(BranchWindowsTest, TheBranchScreenFindsInsertsOpensTransfersAndDeletesDocuments)
{
    TBranchForm form(*s.dm, prompt);
    QString transferFor;
    form.setTransferScreen([&](qlonglong nr, const QString &name, QWidget *) { transferFor = QStringLiteral("%1 %2").arg(nr).arg(name); });
    prompt.setParent(&form);
    show(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Branch Setup"));
    MessageBoxes boxes;

    const qlonglong south = RunSql(db(), QStringLiteral("INSERT INTO branch_db (Name) VALUES ('South')")).lastInsertId().toLongLong();
    s.dm->BranchTable.requery();
    QTest::keyClicks(form.JvEdit1, QStringLiteral("sou"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.Name->text(), QStringLiteral("South"));
    form.JvEdit1->setText(QStringLiteral("99"));
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Can't find Branch")});
    QTest::mouseClick(form.Button6, Qt::LeftButton);
    EXPECT_EQ(transferFor, QStringLiteral("%1 South").arg(south));

    // A new branch: typed and saved, then read-only.
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    EXPECT_TRUE(form.Name->hasFocus());
    QTest::keyClicks(form.Name, QStringLiteral("East "));
    QKeyEvent shop(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\xF0\x9F\x8F\xAA")); // beyond the keyboard's letters
    QApplication::sendEvent(form.Name, &shop);
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    EXPECT_TRUE(form.Name->isReadOnly());
    EXPECT_EQ(value(QStringLiteral("SELECT CONCAT(Created, '|', LastSync, '|', StartInvNo) FROM branch_db WHERE Name = ?"),
                    {QStringLiteral("East \xF0\x9F\x8F\xAA")}),
              QStringLiteral("%1|0|1").arg(TodayCode()));

    // A new branch not saved yet: the delete run is refused, nothing asked, and
    // the head office's own documents (branch 0) stay.
    RunSql(db(), QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose) VALUES (9, 0, 'Close')"));
    QTest::mouseClick(form.Button5, Qt::LeftButton);
    form.DeleteAllInvoices1->trigger();
    ASSERT_TRUE(WaitForDesk());
    EXPECT_EQ(boxes.told().constLast(), QStringLiteral("Save the branch first: documents are deleted only for a saved branch."));
    EXPECT_TRUE(boxes.asked().isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE BranchNo = 0")), QStringLiteral("1"));
    s.dm->BranchTable.cancel();

    // The delete run for South's documents, after its question.
    RunSql(db(), QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose) VALUES (1, ?, 'Close'), (2, ?, 'Close')"), {south, branch});
    form.JvEdit1->setText(QStringLiteral("South"));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    boxes.answer(true);
    form.DeleteAllInvoices1->trigger();
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral(
        "Are you sure you want to DELETE all Branch Invoices and Purchase orders! (NOT REVERSABLE)")});
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(BranchNo ORDER BY BranchNo) FROM invoice_db")), QStringLiteral("0,%1").arg(branch));
}

// The stock grid answers keys as a clerk uses them: a letter jumps to the first
// item whose search field begins with it (in any case), Enter adds the item; the
// search edits walk the list; the undo button drops a quantity being typed; the
// transfer's date is edited in the list and saved.
TEST_F(BranchWindowsTest, TheTransferScreensKeysSearchesUndoAndDateEditing)
{
    for (const char *row : {"Z9|apple juice|700Z9", "B5|Bread|800B5"}) {
        const QStringList f = QString::fromLatin1(row).split(QLatin1Char('|'));
        RunSql(db(), QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Barcode, Qty) VALUES (?, ?, ?, '5.00')"), {f[0], f[1], f[2]});
    }
    const qlonglong t = RunSql(db(), QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, 20250105, 'False')"), {branch})
                            .lastInsertId().toLongLong();
    TStockTransferForm form(*s.dm, prompt, pdf, branch, QStringLiteral("North"));
    prompt.setParent(&form);
    show(form);
    MessageBoxes boxes;
    const QString searchField = TStockSearchForm::SearchField;
    const auto code = [&] { return s.dm->StockTable.text(QStringLiteral("LMStockNo")); };

    // Letters typed into the stock grid (sorted by description).
    struct Jump {
        QString field; // the stock search window's search field (empty: its default)
        QString typed;
        QString expected;
    };
    const QList<Jump> jumps{{QString(), QStringLiteral("b"), QStringLiteral("B5")},
                            {QString(), QStringLiteral("A"), QStringLiteral("Z9")},
                            {QString(), QStringLiteral("i"), QStringLiteral("A2")},
                            {QString(), QStringLiteral("q"), QStringLiteral("A2")}, // nothing begins with it: stays
                            {StockSearchColumn::Barcode, QStringLiteral("8"), QStringLiteral("B5")},
                            {StockSearchColumn::LMStockNo, QStringLiteral("m"), QStringLiteral("M3")}};
    form.JvDBGrid2->setFocus();
    for (const Jump &j : jumps) {
        TStockSearchForm::SearchField = j.field;
        TypeKeys(j.typed);
        EXPECT_EQ(code(), j.expected) << j.typed.toStdString() << " in " << j.field.toStdString();
        EXPECT_TRUE(form.JvDBGrid2->hasFocus());
        EXPECT_FALSE(form.JvDBGrid2->isEditing());
    }
    TStockSearchForm::SearchField = searchField;

    // Enter adds the item under the cursor (M3) and hands over to its quantity.
    PressKey(Qt::Key_Return);
    EXPECT_EQ(value(QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LMStockNo, ' ', Qty)) FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}),
              QStringLiteral("M3 1.00"));
    ASSERT_TRUE(form.JvDBGrid3->hasFocus());
    EXPECT_EQ(form.JvDBGrid3->fieldOfColumn(form.JvDBGrid3->currentIndex().column()), QStringLiteral("Qty"));

    // A quantity typed, taken by Enter or still in its editor, is dropped by the
    // undo button; leaving the lines afterwards writes nothing.
    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "after Enter" : "in the editor");
        form.JvDBGrid3->setFocus();
        form.JvDBGrid3->focusField(QStringLiteral("Qty"));
        TypeKeys(QStringLiteral("7"));
        if (enter)
            PressKey(Qt::Key_Return);
        QTest::mouseClick(form.UndoButton, Qt::LeftButton);
        EXPECT_EQ(s.dm->StocktrnsferItemTable.text(QStringLiteral("Qty")), QStringLiteral("1.00"));
        EXPECT_FALSE(form.JvDBGrid3->isEditing());
        form.JvDBGrid2->setFocus();
        QTest::qWait(50);
        EXPECT_EQ(value(QStringLiteral("SELECT Qty FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}), QStringLiteral("1.00"));
        EXPECT_EQ(form.JvDBGrid3->model()->index(0, 1).data().toString(), QStringLiteral("1.00"));
    }

    // A quantity that is no number: one error box, the text kept in its cell to be
    // corrected, or dropped with the undo button.
    form.JvDBGrid3->setFocus();
    form.JvDBGrid3->focusField(QStringLiteral("Qty"));
    TypeKeys(QStringLiteral("abc"));
    PressKey(Qt::Key_Return);
    ASSERT_TRUE(WaitForDesk());
    ASSERT_EQ(boxes.errors().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes.errors()[0].contains(QStringLiteral("abc"))) << boxes.errors()[0].toStdString();
    EXPECT_TRUE(form.JvDBGrid3->isEditing());
    QTest::mouseClick(form.UndoButton, Qt::LeftButton);
    EXPECT_FALSE(form.JvDBGrid3->isEditing());
    form.JvDBGrid2->setFocus();
    QTest::qWait(50);
    EXPECT_EQ(value(QStringLiteral("SELECT Qty FROM stocktrnsferitem_db WHERE LinkID = ?"), {t}), QStringLiteral("1.00"));
    EXPECT_EQ(boxes.texts().size(), 1);
    boxes.clear();

    // The search edits: the first description containing the text, the next one,
    // and the barcode search; no match stops on the last item.
    struct Search {
        QLineEdit *edit;
        QPushButton *button;
        QString text;
        QString expected;
    };
    const QList<Search> searches{{form.DescSearchEdit, form.Button5, QStringLiteral("ITEM"), QStringLiteral("A2")},
                                 {form.DescSearchEdit, form.Button7, QStringLiteral("ITEM"), QStringLiteral("K1")},
                                 {form.DescSearchEdit, form.Button7, QStringLiteral("ITEM"), QStringLiteral("M3")},
                                 {form.DescSearchEdit, form.Button5, QStringLiteral("juice"), QStringLiteral("Z9")},
                                 {form.BarcSearchEdit, form.Button6, QStringLiteral("00b"), QStringLiteral("B5")},
                                 {form.BarcSearchEdit, form.Button8, QStringLiteral("00"), QStringLiteral("A2")},
                                 {form.BarcSearchEdit, form.Button6, QStringLiteral("999"), QStringLiteral("M3")}};
    for (const Search &c : searches) {
        c.edit->clear();
        c.edit->setFocus();
        TypeKeys(c.text);
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(code(), c.expected) << c.button->text().toStdString() << " " << c.text.toStdString();
        EXPECT_TRUE(form.JvDBGrid2->hasFocus());
    }

    // The transfer's date typed in the list and saved; the group shows it.
    EXPECT_EQ(form.DateEdit->text(), QStringLiteral("2025/01/05"));
    form.JvDBGrid1->setFocus();
    form.JvDBGrid1->focusField(QStringLiteral("Date"));
    TypeKeys(QStringLiteral("20250115"));
    PressKey(Qt::Key_Return);
    QTest::mouseClick(form.JvBitBtn10, Qt::LeftButton);
    EXPECT_EQ(value(QStringLiteral("SELECT Date FROM stocktrnsfer_db WHERE Nr = ?"), {t}), QStringLiteral("20250115"));
    EXPECT_EQ(form.DateEdit->text(), QStringLiteral("2025/01/15"));
    EXPECT_EQ(form.JvDBGrid1->model()->index(0, 0).data().toString(), QStringLiteral("2025/01/15"));
    // typed as the list shows it
    form.JvDBGrid1->setFocus();
    form.JvDBGrid1->focusField(QStringLiteral("Date"));
    TypeKeys(QStringLiteral("2025/01/20"));
    PressKey(Qt::Key_Return);
    EXPECT_EQ(form.DateEdit->text(), QStringLiteral("2025/01/20"));
    QTest::mouseClick(form.JvBitBtn10, Qt::LeftButton);
    EXPECT_EQ(value(QStringLiteral("SELECT Date FROM stocktrnsfer_db WHERE Nr = ?"), {t}), QStringLiteral("20250120"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The arrows walk the branch records and the fields follow; a change typed into
// a branch is kept when the arrow moves off it.
TEST_F(BranchWindowsTest, TheBranchScreensArrowsMoveBetweenBranches)
{
    const qlonglong south = RunSql(db(), QStringLiteral("INSERT INTO branch_db (Name, Contact, Tel, StartInvNo) VALUES ('South', 'Sam', '021 555', 5000)"))
                                .lastInsertId().toLongLong();
    const qlonglong east = RunSql(db(), QStringLiteral("INSERT INTO branch_db (Name, Contact, Tel, StartInvNo) VALUES ('East', 'Eve', '031 777', 9000)"))
                               .lastInsertId().toLongLong();
    TBranchForm form(*s.dm, prompt);
    prompt.setParent(&form);
    show(form);
    MessageBoxes boxes;
    const auto shown = [&] {
        return QStringList{form.Name->text(), form.Contact->text(), form.Tel->text(), form.Nr->text(), form.StartInvNo->text()}
            .join(QLatin1Char('|'));
    };
    const QString north = QStringLiteral("North|||%1|1").arg(branch);
    const QString southShown = QStringLiteral("South|Sam|021 555|%1|5000").arg(south);
    const QString eastShown = QStringLiteral("East|Eve|031 777|%1|9000").arg(east);
    EXPECT_EQ(shown(), north);
    struct Step {
        QPushButton *arrow;
        QString expected;
    };
    const QList<Step> steps{{form.NextButton, southShown}, {form.NextButton, eastShown},
                            {form.NextButton, eastShown}, // the last stays
                            {form.PriorButton, southShown}, {form.PriorButton, north},
                            {form.PriorButton, north}}; // the first stays
    for (const Step &step : steps) {
        QTest::mouseClick(step.arrow, Qt::LeftButton);
        EXPECT_EQ(shown(), step.expected) << step.arrow->objectName().toStdString();
    }

    // Typed into North's contact, then the arrow: North keeps it, South shows its own.
    form.Contact->setFocus();
    TypeKeys(QStringLiteral("Nina"));
    QTest::mouseClick(form.NextButton, Qt::LeftButton);
    EXPECT_EQ(shown(), southShown);
    EXPECT_EQ(value(QStringLiteral("SELECT Contact FROM branch_db WHERE Nr = ?"), {branch}), QStringLiteral("Nina"));
    QTest::mouseClick(form.PriorButton, Qt::LeftButton);
    EXPECT_EQ(shown(), QStringLiteral("North|Nina||%1|1").arg(branch));
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}
