// The ledger settings window and the pickers, driven offscreen through their
// controls: keys typed into the edits, "..." buttons clicked, a choice made in
// the picker with Enter or a double click, and the field and the settings file
// checked afterwards.

#include "LedgerFixture.h"
#include "support/ScriptedPrompt.h"

#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "ledger/Pxlib.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/BatchTypeFrm.h"
#include "ledger/ui/LMsettingsFrm.h"
#include "ledger/ui/LedgerGrid.h"
#include "ledger/ui/PeriodFrm.h"
#include "ledger/tools/LedgerBooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "support/OnModal.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {


// Gives the column as displayed, top to bottom, so a comparison with a list checks the filter and
// the sort order together.
QStringList GridColumn(LedgerGrid *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

// Only the row comes from the cursor. The column is the caller's, whichever cell of that row is
// current.
QString CurrentText(LedgerGrid *grid, int column)
{
    return grid->model()->index(grid->currentIndex().row(), column).data().toString();
}

void TypeKey(QWidget *w, char c)
{
    QTest::keyClick(w, c);
}

// The order of the members matters: the settings file lies in `home`, the data module is built on
// `settings`, and the form is given all of them. A member moved above one it uses would be built
// from an object that does not exist yet.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is written before the form is built and shown, so the window starts with the
        // test books as its ledger.
        settings.writeString(Keys::LMPath, books.path());
        form = std::make_unique<TLMSettingsForm>(settings, lm, prompt);
        form->show();
    }
    void TearDown() override { form.reset(); }

    // Reads the file from disk and not through `settings`, which proves that a change has reached
    // the file. A file that can't be opened gives an empty text, so the checks for a key in it
    // fail.
    QString iniText() const
    {
        QFile f(settings.path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Goes through real key events, because the tests are about what the window does on each
    // keystroke. Backspace removes the selected text; with an empty `text` that is the only
    // change, which is how a field is cleared. Retyping also passes through every partial value:
    // "12" is "1" first.
    void retype(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // A picker has to leave nothing behind in the shared data module. A filter left on the account
    // table would narrow the list of the next picker, so it is checked along with the connection
    // and the table.
    void expectLedgerClosed()
    {
        EXPECT_FALSE(lm.LedmoorDb.isConnected());
        EXPECT_FALSE(lm.tblAccount.isActive());
        EXPECT_FALSE(lm.tblAccount.isFiltered());
    }

    TestBooks books;
    QTemporaryDir home;
    IniFile settings{home.filePath(QStringLiteral("vorpellPOS.ini"))};
    TLMData lm{settings};
    ScriptedPrompt prompt;
    std::unique_ptr<TLMSettingsForm> form;
};

} // namespace

TEST_F(WindowsTest, TheSettingsWindowShowsTheKeysAndWritesEveryChangeAtOnce)
{
    // The window is hidden while the file is changed behind its back. Showing it again must load
    // the new values, since the form object itself stays the same.
    form->hide();
    QFile f(settings.path());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The lines carry no section header, so they belong to whichever section ends the file. This
    // works as long as that is the section these keys are read from.
    f.write("LMCashDebNo=CASH01\nLMStockEnable=-1\nLMDateFormat=dd/MM/yyyy\n");
    f.close();
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ledmoor Settings"));
    EXPECT_EQ(form->JvDirectoryEdit1->text(), books.path());
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("CASH01"));
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("dd/MM/yyyy"));
    // -1 in the file is a ticked box. CheckBox1 has no key in the file yet and comes up clear.
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    // The edits must also be reachable by object name, not only through the form's members.
    for (const char *name : {"JvDirectoryEdit1", "Edit1", "Edit3", "Edit14", "Edit15", "Edit16", "Edit17", "Edit19",
                             "Edit2", "Edit7", "Edit8", "Edit9", "Edit10", "Edit4"})
        EXPECT_NE(form->findChild<QLineEdit *>(QLatin1String(name)), nullptr) << name;

    // Every keystroke is written, under the key's written spelling.
    form->Edit16->setFocus();
    QTest::keyClick(form->Edit16, '1');
    // The line end is part of the text sought: without it "LMBatchTypeID=1" would also match
    // "LMBatchTypeID=15", and the two steps could not be told apart.
    EXPECT_TRUE(iniText().contains(QLatin1String("LMBatchTypeID=1\n"))) << iniText().toStdString();
    QTest::keyClick(form->Edit16, '5');
    EXPECT_TRUE(iniText().contains(QLatin1String("LMBatchTypeID=15\n")));
    EXPECT_EQ(settings.readString(Keys::LMBatchTypeId), QStringLiteral("15"));
    retype(form->Edit8, QStringLiteral("12"));
    EXPECT_TRUE(iniText().contains(QLatin1String("LMSalesAccountID=12\n")));
    EXPECT_EQ(settings.readString(Keys::LMSalesAccountId), QStringLiteral("12"));
    retype(form->Edit1, QString()); // clearing the field writes the empty value at once
    // A cleared field keeps its key with nothing after the equals sign; the line is not removed.
    EXPECT_TRUE(iniText().contains(QLatin1String("LMCashDebNo=\n")));
    retype(form->JvDirectoryEdit1, QStringLiteral("/books"));
    EXPECT_EQ(settings.readString(Keys::LMPath), QStringLiteral("/books"));

    QTest::mouseClick(form->CheckBox1, Qt::LeftButton);
    // Ticking stores -1 and clearing stores 0, the same values the window reads back when it is
    // shown.
    EXPECT_EQ(settings.readString(Keys::LMStockNoBarcode), QStringLiteral("-1"));
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    EXPECT_EQ(settings.readString(Keys::LMStockEnable), QStringLiteral("0"));
    EXPECT_TRUE(prompt.errors.isEmpty());
}

TEST_F(WindowsTest, TheOutputTaxPickerStandsOnTheFieldsAccountAndEnterWritesItBack)
{
    retype(form->Edit2, QStringLiteral("7"));
    // The handler has to be armed before the click, because the click does not return until the
    // picker has closed. The lambda runs while the dialog is up, and `ran()` afterwards tells
    // whether a dialog came at all.
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Account Search"));
        EXPECT_EQ(p->mode(), QStringLiteral("OutputTax"));
        // The picker sits 10 pixels from the left and 400 above the bottom of its screen: on a
        // screen 1080 high its top is at 680.
        EXPECT_EQ(p->pos(), QPoint(10, p->screen()->geometry().height() - 400));
        EXPECT_EQ(p->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("SAccountCode"));
        EXPECT_EQ(p->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("SDescription"));
        EXPECT_EQ(GridColumn(p->DBGrid1, 0), (QStringList{"850000", "860000"})); // tax accounts, code order
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("850000"));         // account number 7
        // The table's own cursor stands on the same row as the grid's, and the chosen account can
        // be read from it.
        EXPECT_EQ(lm.tblAccount.integer(QStringLiteral("WAccountID")), 7);
        QTest::keyClick(p->DBGrid1, Qt::Key_Down);
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
        EXPECT_FALSE(p->isVisible());
    });
    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    EXPECT_TRUE(picker.ran());
    // Down moved from account 7 to 860000, which is number 8. The field takes the number and not
    // the code shown in the grid.
    EXPECT_EQ(form->Edit2->text(), QStringLiteral("8"));
    EXPECT_EQ(settings.readString(Keys::LMTaxId), QStringLiteral("8"));
    expectLedgerClosed();

    // The field now holds 8, so the picker must open on 860000. Choosing the account already in
    // the field is a normal choice: it leaves the value alone and raises no error.
    OnModal again([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("860000"));
        QTest::keyClick(p->DBGrid1, Qt::Key_Enter); // the same account again
    });
    QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(settings.readString(Keys::LMTaxId), QStringLiteral("8"));
    EXPECT_TRUE(prompt.errors.isEmpty());
}

TEST_F(WindowsTest, TheCashDebtorPickerGoesByCodeAndWritesTheCodeNotTheNumber)
{
    // Here the field holds an account code, so the starting row is found by code where the tax
    // picker finds it by number.
    retype(form->Edit1, QStringLiteral("CASH01"));
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        EXPECT_EQ(p->mode(), QStringLiteral("CashDebAcc"));
        EXPECT_EQ(GridColumn(p->DBGrid1, 0), (QStringList{"ABB001", "BRO001", "CASH01", "LAY001"}));
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("CASH01"));
        // A lower-case key finds an upper-case code: "l" goes from CASH01 to LAY001, the only
        // debtor that begins with it.
        TypeKey(p->DBGrid1, 'l');
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
    });
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(picker.ran());
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("LAY001"));
    EXPECT_EQ(settings.readString(Keys::LMCashDebNo), QStringLiteral("LAY001"));
}

TEST_F(WindowsTest, TypeAheadSearchesOneKeyAtATimeInTheOrderOfTheClickedTitle)
{
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        LedgerGrid *grid = p->DBGrid1;
        // Lay-buy credit: debtors and creditors both.
        EXPECT_EQ(GridColumn(grid, 0), (QStringList{"ABB001", "BRO001", "CAB001", "CASH01", "LAY001", "LBD001", "PAI001"}));
        EXPECT_EQ(p->sortField(), QStringLiteral("SAccountCode"));
        EXPECT_EQ(grid->currentIndex().row(), 0); // no number in the field: the first account
        TypeKey(grid, 'c');
        EXPECT_EQ(CurrentText(grid, 0), QStringLiteral("CAB001"));
        TypeKey(grid, 'a'); // not "ca": each key searches alone
        // The match lies above the current row, so the search covers the whole list and not just
        // the rows below the cursor.
        EXPECT_EQ(CurrentText(grid, 0), QStringLiteral("ABB001"));
        TypeKey(grid, 'B');
        EXPECT_EQ(CurrentText(grid, 0), QStringLiteral("BRO001"));
        TypeKey(grid, 'z'); // nothing begins with z: stays
        EXPECT_EQ(CurrentText(grid, 0), QStringLiteral("BRO001"));

        QHeaderView *header = grid->horizontalHeader();
        // The section's position is taken from the header, so the click lands 5 pixels inside the
        // title whatever the column widths are.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
        EXPECT_EQ(p->sortField(), QStringLiteral("SDescription"));
        // The accounts are the same seven, now ordered by description. Sorting again also puts the
        // cursor back on the first row.
        EXPECT_EQ(GridColumn(grid, 1), (QStringList{"Abbey Builders", "Brown & Sons", "Cabinet Makers", "Cash Sales",
                                                    "Lay-Buy Debtors", "Lay-Buy Deposits", "Paint Suppliers"}));
        EXPECT_EQ(grid->currentIndex().row(), 0);
        TypeKey(grid, 'p');
        EXPECT_EQ(CurrentText(grid, 1), QStringLiteral("Paint Suppliers"));
        TypeKey(grid, 'L');
        // Two descriptions begin with "Lay-Buy"; the first in the current order wins. The key now
        // searches descriptions because the sort field decides which column is searched.
        EXPECT_EQ(CurrentText(grid, 1), QStringLiteral("Lay-Buy Debtors"));

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 5, 5));
        EXPECT_EQ(p->sortField(), QStringLiteral("SAccountCode"));
        EXPECT_EQ(grid->currentIndex().row(), 0);
        TypeKey(grid, 'l');
        // Back in code order, "l" has LAY001 and LBD001 to choose from and stops at the first.
        EXPECT_EQ(CurrentText(grid, 0), QStringLiteral("LAY001"));
        QTest::mouseClick(p->BitBtn1, Qt::LeftButton); // closes without choosing
    });
    QTest::mouseClick(form->SpeedButton14, Qt::LeftButton);
    EXPECT_TRUE(picker.ran());
    EXPECT_TRUE(form->Edit14->text().isEmpty());
    // Closing without a choice must not even write an empty value, so the check is that the key is
    // absent. Reading it as a string could not show the difference.
    EXPECT_FALSE(settings.hasKey(QStringLiteral("LMSetup"), QStringLiteral("LMLayBuyCredAccNo")));
    expectLedgerClosed();
}

TEST_F(WindowsTest, ADoubleClickChoosesInTheBankPicker)
{
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        LedgerGrid *grid = p->DBGrid1;
        EXPECT_EQ(GridColumn(grid, 0), (QStringList{"100000", "200000", "300000", "400000", "500000", "800000", "810000"}));
        // The row is looked up by its code, so the click still hits the right account if the books
        // gain others above it.
        const int row = int(GridColumn(grid, 0).indexOf(QStringLiteral("810000")));
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        // The single click makes the row current first, as with a real mouse, and the double click
        // then chooses it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    EXPECT_TRUE(picker.ran());
    // 810000 is the code, 16 the account number; the bank field stores the number.
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("16"));
    EXPECT_EQ(settings.readString(Keys::LMBankNo), QStringLiteral("16"));
}

TEST_F(WindowsTest, TheBatchTypePickerStandsOnTheFieldsTypeAndADoubleClickWritesAnother)
{
    retype(form->Edit16, QStringLiteral("3"));
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TBatchTypeForm *>(d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Batch Type Search"));
        EXPECT_EQ(p->mode(), QStringLiteral("BatchType"));
        EXPECT_EQ(p->pos(), QPoint(10, p->screen()->geometry().height() - 400));
        EXPECT_EQ(p->DBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Batch Type ID"));
        EXPECT_EQ(p->DBGrid1->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Description"));
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("3"));
        TypeKey(p->DBGrid1, 'P'); // no key handling here
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
        // Enter closes the account picker with a choice but does nothing here, so the window stays
        // open on type 3.
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("3"));
        // Row 0 holds type 1, a different one from the 3 in the field, so the new value can only
        // come from the double click.
        const QRect cell = p->DBGrid1->visualRect(p->DBGrid1->model()->index(0, 1));
        QTest::mouseClick(p->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(p->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_FALSE(p->isVisible());
    });
    QTest::mouseClick(form->SpeedButton16, Qt::LeftButton);
    EXPECT_TRUE(picker.ran());
    EXPECT_EQ(form->Edit16->text(), QStringLiteral("1"));
    EXPECT_TRUE(iniText().contains(QLatin1String("LMBatchTypeID=1\n")));
    // This picker uses the batch type table and not the account table, so `expectLedgerClosed`
    // would not cover it.
    EXPECT_FALSE(lm.LMBatTypes.isActive());
    EXPECT_FALSE(lm.LedmoorDb.isConnected());
}

TEST_F(WindowsTest, AButtonThatCannotOpenItsPickerSaysWhyAndOpensNone)
{
    // Stays armed for the whole test, so a picker opened by any of the three clicks is reported
    // with its title.
    OnModal unexpected([](QDialog *d) { ADD_FAILURE() << "a picker opened: " << d->windowTitle().toStdString(); });
    // This field holds an account number, and the picker needs it as an integer to find its
    // starting row. Text that does not convert is reported and ends the attempt.
    retype(form->Edit9, QStringLiteral("abc"));
    QTest::mouseClick(form->SpeedButton9, Qt::LeftButton);
    EXPECT_EQ(prompt.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});

    // The checks compare the whole error list, so what the previous case left has to go first.
    prompt.errors.clear();
    retype(form->JvDirectoryEdit1, home.filePath(QStringLiteral("nowhere")));
    QTest::mouseClick(form->SpeedButton17, Qt::LeftButton);
    EXPECT_EQ(prompt.errors, QStringList{QStringLiteral("The ledger folder \"%1\" does not exist.").arg(home.filePath(QStringLiteral("nowhere")))});

    prompt.errors.clear();
    QTemporaryDir empty;
    // This folder exists but holds no tables, so the failure comes one step later than above: at
    // the table and not at the folder.
    retype(form->JvDirectoryEdit1, empty.path());
    QTest::mouseClick(form->SpeedButton16, Qt::LeftButton);
    ASSERT_EQ(prompt.errors.size(), 1);
    // Only the beginning is fixed here; the message may go on after it.
    EXPECT_TRUE(prompt.errors.first().startsWith(QLatin1String("Table \"BatTypes.DB\" does not exist")));
    // Lets the event loop run for a moment, so that a picker opened late would still be caught
    // before `ran()` is read.
    QTest::qWait(50);
    EXPECT_FALSE(unexpected.ran());
    // The failed attempt must close the connection too, not just a picker that ran to its end.
    EXPECT_FALSE(lm.LedmoorDb.isConnected());
}

TEST_F(WindowsTest, TheSaleScreensDebtorPickerCopiesAndSavesOrStaysOpenWhenTheSaveFails)
{
    form->hide();
    MemoryDocument doc;
    doc.fields = {{"GLDebNo", "CASH01"}, {"ClientName", "Cash"}};
    // Makes the first save fail, which takes the picker down its error path.
    doc.refuseSave = true;
    QString caption;
    AccountPickerTarget target;
    // The target holds a plain pointer to the document, and the caption lambda refers to a local.
    // Both have to outlive the picker call.
    target.document = &doc;
    target.setCaption = [&](const QString &c) { caption = c; };
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("ABB001")); // the first debtor
        // Enter copies the account into the document and then tries to save it. The refusal undoes
        // nothing: the copied fields stay and the document remains in Edit.
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
        EXPECT_TRUE(p->isVisible()); // the save failed: the picker stays
        EXPECT_EQ(doc.state, QStringLiteral("Edit"));
        // Chosen again, the account is already the document's: nothing more to save here.
        doc.refuseSave = false;
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
        EXPECT_FALSE(p->isVisible());
    });
    // The call returns true although nothing was saved, so its result is no proof of a save.
    // `posts` and `state` show that.
    EXPECT_TRUE(OpenAccountPicker(lm, prompt, 1, QStringLiteral("InvDebAcc"), 0, target));
    EXPECT_EQ(prompt.errors, QStringList{QStringLiteral("Lock wait timeout exceeded; try restarting transaction")});
    // The caption carries the name of the chosen account, not the "Cash" the document had before.
    EXPECT_EQ(caption, QStringLiteral("Debtor Invoice (Abbey Builders)"));
    EXPECT_EQ(doc.posts, 0);
    EXPECT_EQ(doc.state, QStringLiteral("Edit"));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("ABB001"));
    EXPECT_EQ(doc.fields.value("ClientAdr1"), QStringLiteral("12 Quarry Road"));

    // The same choice on a document that accepts the save: one post, and the document ends in
    // Browse. The target is reused with only its document changed.
    MemoryDocument fresh;
    fresh.fields = {{"GLDebNo", "CASH01"}};
    target.document = &fresh;
    OnModal second([&](QDialog *d) { QTest::keyClick(qobject_cast<TAccountSearchForm *>(d)->DBGrid1, Qt::Key_Return); });
    EXPECT_TRUE(OpenAccountPicker(lm, prompt, 1, QStringLiteral("InvDebAcc"), 0, target));
    EXPECT_EQ(fresh.posts, 1);
    EXPECT_EQ(fresh.state, QStringLiteral("Browse"));
    expectLedgerClosed();
}

TEST_F(WindowsTest, ThePeriodPickerIsCentredAndItsChoiceIsTheRowUnderTheCursor)
{
    form->hide();
    // Unlike the account pickers, the period form leaves the ledger to its caller: the test opens
    // the connection and the table, sets the starting row, and closes the connection at the end.
    lm.OpenLedgerConnection();
    lm.LMPeriod.open();
    ASSERT_TRUE(lm.LMPeriod.locate(QStringLiteral("WPeriodID"), 3));
    TPeriodForm periods(lm);
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TPeriodForm *>(d);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->windowTitle(), QStringLiteral("PeriodForm"));
        // Centring by whole pixels can be off by a little, so the two centres may differ by up to
        // 4 pixels, across and down added together.
        EXPECT_LE((p->frameGeometry().center() - p->screen()->geometry().center()).manhattanLength(), 4);
        QStringList titles;
        for (int c = 0; c < p->DBGrid1->model()->columnCount(); ++c)
            titles << p->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles.mid(0, 3), (QStringList{"WPeriodID", "DStartDate", "DEndDate"}));
        EXPECT_EQ(CurrentText(p->DBGrid1, 0), QStringLiteral("3"));
        EXPECT_EQ(CurrentText(p->DBGrid1, 1), QStringLiteral("2024/03/01"));
        // Rows count from 0, so row 5 is period 6, June.
        const QRect cell = p->DBGrid1->visualRect(p->DBGrid1->model()->index(5, 0));
        QTest::mouseClick(p->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(p->BitBtn1, Qt::LeftButton);
    });
    periods.exec();
    EXPECT_TRUE(picker.ran());
    // The choice is not returned by `exec()`; it is the row on which the table's cursor stands
    // after the window closes. The caller must read it before closing the ledger.
    EXPECT_EQ(lm.LMPeriod.integer(QStringLiteral("WPeriodID")), 6);
    EXPECT_EQ(lm.LMPeriod.date(QStringLiteral("DEndDate")), QDate(2024, 6, 30));
    lm.CloseLedgerConnection();
}

TEST_F(WindowsTest, EverySettingsButtonOpensItsModeWithItsAccountTypesAndWritesItsValue)
{
    // Pointers to members let one loop drive every button with its edit. `types` is the exact set
    // of account types the list must show, no more and no fewer.
    struct Case {
        QPushButton *TLMSettingsForm::*button;
        QLineEdit *TLMSettingsForm::*edit;
        const char *mode;
        std::set<int> types;
        const SettingKey *key;
    };
    const Case cases[] = {
        {&TLMSettingsForm::SpeedButton1, &TLMSettingsForm::Edit1, "CashDebAcc", {1}, &Keys::LMCashDebNo},
        {&TLMSettingsForm::SpeedButton3, &TLMSettingsForm::Edit3, "BankAcc", {0, 3}, &Keys::LMBankNo},
        {&TLMSettingsForm::SpeedButton14, &TLMSettingsForm::Edit14, "LBCredAcc", {1, 2}, &Keys::LMLayBuyCredAccNo},
        {&TLMSettingsForm::SpeedButton15, &TLMSettingsForm::Edit15, "LBdebAcc", {1}, &Keys::LMLayBuyDebAccNo},
        {&TLMSettingsForm::SpeedButton17, &TLMSettingsForm::Edit17, "DebCntrlAcc", {0}, &Keys::LMDebCntrlAccID},
        {&TLMSettingsForm::SpeedButton19, &TLMSettingsForm::Edit19, "CrdCntrlAcc", {0}, &Keys::LMCrdCntrlAccID},
        {&TLMSettingsForm::SpeedButton2, &TLMSettingsForm::Edit2, "OutputTax", {4}, &Keys::LMTaxId},
        {&TLMSettingsForm::SpeedButton7, &TLMSettingsForm::Edit7, "InputTax", {4}, &Keys::LMInputTaxId},
        {&TLMSettingsForm::SpeedButton8, &TLMSettingsForm::Edit8, "SalesAccount", {0}, &Keys::LMSalesAccountId},
        {&TLMSettingsForm::SpeedButton9, &TLMSettingsForm::Edit9, "CostofSales", {0}, &Keys::LMCostofSalesId},
        {&TLMSettingsForm::SpeedButton10, &TLMSettingsForm::Edit10, "StockControl", {0}, &Keys::LMStockControlId},
    };
    // The type of each account comes from the list the books are made from, not from the picker
    // under test. `at` throws on a code that list does not have, so a stray account can't pass
    // unnoticed.
    std::map<QString, int> typeOfCode;
    for (const auto &a : LedgerBooks::Accounts)
        typeOfCode[QLatin1String(a.code)] = a.type;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Declared outside the handler, because the value is compared after the picker has closed.
        QString chosen;
        OnModal picker([&](QDialog *d) {
            auto *p = qobject_cast<TAccountSearchForm *>(d);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->mode(), QLatin1String(c.mode));
            std::set<int> types;
            for (const QString &code : GridColumn(p->DBGrid1, 0))
                types.insert(typeOfCode.at(code));
            EXPECT_EQ(types, c.types);
            // The edits start empty, so the picker opens on its first row and Down reaches the
            // second. Each list therefore needs at least two accounts in the test books.
            QTest::keyClick(p->DBGrid1, Qt::Key_Down); // the second account of the list
            EXPECT_EQ(p->DBGrid1->currentIndex().row(), 1);
            // Only the cash debtor is stored by its code; the other modes store the account
            // number. It is read before Enter, while the table is still open.
            chosen = QLatin1String(c.mode) == QLatin1String("CashDebAcc")
                ? lm.tblAccount.text(QStringLiteral("SAccountCode"))
                : QString::number(lm.tblAccount.integer(QStringLiteral("WAccountID")));
            QTest::keyClick(p->DBGrid1, Qt::Key_Return);
        });
        QTest::mouseClick(form.get()->*(c.button), Qt::LeftButton);
        EXPECT_TRUE(picker.ran());
        // Without this check, a picker that never ran would leave both `chosen` and the field
        // empty, and the comparison below would pass.
        EXPECT_FALSE(chosen.isEmpty());
        EXPECT_EQ((form.get()->*(c.edit))->text(), chosen);
        EXPECT_EQ(settings.readString(*c.key), chosen);
        // Checked in every round, so a ledger left open is reported under the mode that caused it.
        expectLedgerClosed();
    }
    EXPECT_TRUE(prompt.errors.isEmpty());
}

TEST_F(WindowsTest, ThePurchaseScreensCreditorPickerCopiesWithoutSaving)
{
    form->hide();
    MemoryDocument doc;
    doc.fields = {{"GLDebNo", ""}, {"ClientName", "Walk-in supplier"}};
    AccountPickerTarget target;
    // No caption function is set here, so the picker has to manage without one.
    target.document = &doc;
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TAccountSearchForm *>(d);
        EXPECT_EQ(p->mode(), QStringLiteral("Purchases"));
        EXPECT_EQ(GridColumn(p->DBGrid1, 0), (QStringList{"CAB001", "LBD001", "PAI001"}));
        TypeKey(p->DBGrid1, 'c');
        QTest::keyClick(p->DBGrid1, Qt::Key_Return);
    });
    // This entry takes the filter itself, here type 2, the creditors, so the debtors of the books
    // stay out of the list.
    EXPECT_TRUE(RunAccountPicker(lm, prompt, QStringLiteral("WAccountTypeID=2"), QStringLiteral("Purchases"), 0, target));
    EXPECT_EQ(doc.fields.value("GLDebNo"), QStringLiteral("CAB001"));
    EXPECT_EQ(doc.fields.value("ClientName"), QStringLiteral("Cabinet Makers"));
    EXPECT_EQ(doc.fields.value("ClientTelW"), QStringLiteral("011 555 0130"));
    // The fields are copied, but the document is left in Edit with no post: in this mode saving is
    // up to the purchase screen. In the debtor mode above the picker posts by itself.
    EXPECT_EQ(doc.posts, 0);
    EXPECT_EQ(doc.state, QStringLiteral("Edit"));
    expectLedgerClosed();
}

TEST_F(WindowsTest, ThePeriodPickerShowsFieldsOfUnknownTypesAsNotShownAndReadingThemByNameRefuses)
{
    form->hide();
    // The books' own table is replaced before the connection opens, so the module first meets the
    // file with the extra fields.
    QFile::remove(books.file("Periods.DB"));
    CreatePxTable(books.file("Periods.DB"), {{"WPeriodID", pxfLong, 4}, {"DStartDate", pxfDate, 4}, {"DEndDate", pxfDate, 4},
                                             {"XFlags", pxfBytes, 4}, {"MNotes", pxfMemoBLOb, 11}, {"SName", pxfAlpha, 20}});
    lm.OpenLedgerConnection();
    lm.LMPeriod.open();
    for (int m = 1; m <= 3; ++m) {
        lm.LMPeriod.append();
        lm.LMPeriod.setValue(QStringLiteral("WPeriodID"), m);
        lm.LMPeriod.setValue(QStringLiteral("DStartDate"), QDate(2024, m, 1));
        // A month's last day is the first of the next month less one day: for February 2024 that
        // is 1 March less one, the 29th.
        lm.LMPeriod.setValue(QStringLiteral("DEndDate"), QDate(2024, m, 1).addMonths(1).addDays(-1));
        lm.LMPeriod.setValue(QStringLiteral("SName"), QStringLiteral("Month %1").arg(m));
        lm.LMPeriod.post();
    }
    // Appending leaves the cursor on the new row. Going back to the first makes the later move to
    // period 2 the work of the click.
    lm.LMPeriod.first();
    TPeriodForm periods(lm);
    OnModal picker([&](QDialog *d) {
        auto *p = qobject_cast<TPeriodForm *>(d);
        ASSERT_NE(p, nullptr);
        QStringList titles;
        for (int c = 0; c < p->DBGrid1->model()->columnCount(); ++c)
            titles << p->DBGrid1->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(titles, (QStringList{"WPeriodID", "DStartDate", "DEndDate", "XFlags", "MNotes", "SName"}));
        // The unread fields keep their columns and show a placeholder in every row, so the columns
        // after them do not shift: SName is still column 5 and readable.
        EXPECT_EQ(GridColumn(p->DBGrid1, 3), (QStringList{"(not shown)", "(not shown)", "(not shown)"}));
        EXPECT_EQ(GridColumn(p->DBGrid1, 4), (QStringList{"(not shown)", "(not shown)", "(not shown)"}));
        EXPECT_EQ(GridColumn(p->DBGrid1, 5), (QStringList{"Month 1", "Month 2", "Month 3"}));
        // Grabbing the viewport forces it to paint, which runs the drawing code for the
        // placeholder cells as well.
        EXPECT_FALSE(p->DBGrid1->viewport()->grab().isNull()); // every cell painted
        // The click is on a placeholder cell of the second row. It must select that row like any
        // other cell, which gives period 2.
        const QRect cell = p->DBGrid1->visualRect(p->DBGrid1->model()->index(1, 3));
        QTest::mouseClick(p->DBGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseClick(p->BitBtn1, Qt::LeftButton);
    });
    periods.exec();
    EXPECT_TRUE(picker.ran());
    EXPECT_EQ(lm.LMPeriod.integer(QStringLiteral("WPeriodID")), 2);

    // The grid tolerates such a field, but reading or writing it by name throws, and the message
    // names the table, the field and its type.
    const QString unread = QStringLiteral("Table \"Periods.DB\", field \"XFlags\" is type 0x18, which the program does not read.");
    try {
        lm.LMPeriod.value(QStringLiteral("XFlags"));
        ADD_FAILURE() << "read a field of an unknown type";
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), unread);
    }
    // The row is put into edit first, so the refusal that follows is about the field's type and
    // not about a table that is not being edited.
    lm.LMPeriod.edit();
    try {
        lm.LMPeriod.setValue(QStringLiteral("XFlags"), QByteArray("\x01\x02\x03\x04"));
        ADD_FAILURE() << "wrote a field of an unknown type";
    } catch (const LedgerError &e) {
        EXPECT_EQ(e.message(), unread);
    }
    // Drops the edit begun for the refused write, so nothing is pending when the connection
    // closes.
    lm.LMPeriod.cancel();
    lm.CloseLedgerConnection();
}
