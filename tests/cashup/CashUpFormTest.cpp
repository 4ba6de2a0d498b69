// The cash-up window driven through its controls with the program's own
// message boxes, answered as a cashier or a manager answers them: counting a
// shift, what a cashier may see, closing with a started cash-up, the range's
// rights, and the end of shift with its progress window and error list.
#include "Boxes.h"
#include "ShiftFixture.h"

#include "cashup/ui/CashUpFrm.h"
#include "core/Database.h"
#include "core/SettingsKeys.h"
#include "core/ui/ProgressFrm.h"
#include "core/ui/QtPrompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Works the TCashUpForm window by mouse and keyboard and checks the outcome in the widgets, in the
// texts of the boxes that came up and in the database rows. A test prepares users, sales and
// settings, calls open(), and queues its answers in a Boxes object before the click that raises a
// box, because a modal box holds that click until it is answered. Boxes hands out its answers in
// the order they were queued and notes a box without a fitting answer in unexpected, which has to
// stay empty.
const QByteArray kEpson("\x1B\x70\x00\x19\xFA", 5);

class CashUpFormTest : public ::testing::Test, public ShiftFixture {
protected:
    QtPrompt prompt;
    // Declared after prompt, so it is destroyed before the prompt it was given. The fixture's
    // objects live in a base class and go later still.
    std::unique_ptr<TCashUpForm> form;
    QString drawer = s.folder.filePath(QStringLiteral("drawer.bin"));

    // Writes the settings before a test can open the window. The port is a plain file, so the
    // bytes sent to the drawer can be read back, and the fourth payment kind gets the name
    // Voucher.
    void SetUp() override
    {
        s.settings().writeString(Keys::Comport, drawer);
        s.settings().writeString(Keys::Printer, QStringLiteral("EPSON"));
        s.settings().writeString(Keys::OtherDescr, QStringLiteral("Voucher"));
    }
    // Builds the window for the user who is logged in at this moment. On a second call the new
    // window is built first and then the old one is deleted, so a reference from an earlier open()
    // must not be used afterwards.
    TCashUpForm &open()
    {
        form = std::make_unique<TCashUpForm>(*s.dm, *lm, prompt, errors);
        form->show();
        form->activateWindow();
        // Key presses need an active window with a focused field, so typing waits for this. A
        // failure is recorded but does not end the test.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    // Selecting everything first makes the typed keys replace the old amount instead of adding to
    // it. The Tab leaves the field, which ends the edit before the test reads a difference.
    static void typeOver(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    // A click on the box of a check box (its text may end well before the widget does).
    static void tick(QCheckBox *box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }
    // Returns the entries in their order, so comparing with a list of one name also proves that no
    // other name is offered.
    static QStringList items(QComboBox *box)
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // A file that was never written gives an empty array, so a drawer that did not open fails the
    // comparison instead of stopping the test.
    QByteArray drawerBytes()
    {
        QFile f(drawer);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int cashups() { return value(QStringLiteral("SELECT COUNT(*) FROM cashup_db")).toInt(); }
};

} // namespace

// A cashier counts their own shift: the drawer opens, the counted amounts are
// typed, and accepting stores them against the system's totals it never sees.
TEST_F(CashUpFormTest, ACashierCountsTheirOwnShiftWithoutSeeingTheSystemsTotals)
{
    s.loginAs(3);
    // A split sale of 100.00: the premium of 40.00 is the card part and the remaining 60.00 is
    // cash. With the payment of 50.00 the system's cash comes to 110.00.
    const qlonglong sold = addSale({.type = QStringLiteral("DoubleCR"), .tendered = QStringLiteral("70.00"),
                                    .premium = QStringLiteral("40.00"), .by = QStringLiteral("level3")});
    addPayment(1, QStringLiteral("50.00"), 20240110, QStringLiteral("level3"));
    TCashUpForm &f = open();
    EXPECT_EQ(items(f.DBLookupComboBox1), QStringList{QStringLiteral("level3")});
    EXPECT_FALSE(f.RealTotals->isVisible());
    EXPECT_FALSE(f.CountedTotals->isVisible());
    EXPECT_FALSE(f.Differences->isVisible());
    EXPECT_FALSE(f.EndOfShiftAllButton->isEnabled());
    EXPECT_FALSE(f.EndOfShiftDate->isEnabled());
    EXPECT_EQ(f.CountOtherLabel->text(), QStringLiteral("Voucher"));

    Boxes boxes;
    boxes.yes();
    QTest::mouseClick(f.StartCashUpButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Are you sure you want to do cash up for user level3")});
    EXPECT_TRUE(f.CountedTotals->isVisible());
    EXPECT_FALSE(f.RealTotals->isVisible());
    // The third byte of the command is zero, which is why kEpson is built with its length of 5;
    // without it the array would end after two bytes.
    EXPECT_EQ(drawerBytes(), kEpson);
    // The state is Insert from the start of a cash-up until it is accepted or dropped, and Browse
    // otherwise.
    EXPECT_EQ(s.dm->CashUpState(), QStringLiteral("Insert"));

    typeOver(f.CountCashEdit, QStringLiteral("105.50"));
    typeOver(f.CountCreditCardEdit, QStringLiteral("40"));
    // The difference is the system's amount minus the counted one, 110.00 - 105.50 = 4.50, so a
    // shortage is positive.
    EXPECT_EQ(f.CashDiffEdit->text(), QStringLiteral("4.50")); // 60 + 50 counted as 105.50
    QTest::mouseClick(f.AcceptCashUpButton, Qt::LeftButton);
    // Accepting has no answer queued, so a box raised by it would be listed here.
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(s.dm->CashUpState(), QStringLiteral("Browse"));
    QSqlQuery row = run(QStringLiteral("SELECT Nr, RealCashTotal, RealCreditCardTotal, CountCashTotal, CountCreditCardTotal, `User` FROM cashup_db"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("110.00"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("40.00"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("105.50"));
    EXPECT_EQ(row.value(4).toString(), QStringLiteral("40.00"));
    EXPECT_EQ(row.value(5).toString(), QStringLiteral("level3"));
    // The sale is marked with the number of the cash-up that counted it, which ties the invoice to
    // its row in cashup_db.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSet FROM invoice_db WHERE Nr = ?"), {sold}).toLongLong(), row.value(0).toLongLong());
    EXPECT_EQ(s.dm->CashUpTable.integer(QStringLiteral("Nr")), row.value(0).toLongLong());
    // Once accepted the counted amounts are no longer open to typing.
    EXPECT_TRUE(f.CountCashEdit->isReadOnly());
}

// A manager sees the totals and the differences as they type; a user with
// nothing to count is told so; closing a started cash-up asks first.
TEST_F(CashUpFormTest, AManagerSeesTheDifferencesAndClosingAStartedCashUpAsksFirst)
{
    // The user exists before the window opens, so her name can be in its list. The sale added with
    // default values is hers: 100.00 in cash on one invoice.
    s.addUser(QStringLiteral("mary"), QStringLiteral("pw"), 3);
    const qlonglong sold = addSale({});
    TCashUpForm &f = open();
    EXPECT_TRUE(items(f.DBLookupComboBox1).contains(QStringLiteral("mary")));
    EXPECT_TRUE(f.RealTotals->isVisible());
    EXPECT_TRUE(f.Differences->isVisible());

    Boxes boxes;
    // Both boxes come out of one click, so both answers are queued beforehand: yes to the
    // question, then ok to the message that level5 has nothing to count.
    boxes.yes();
    boxes.ok();
    f.DBLookupComboBox1->setCurrentText(QStringLiteral("level5"));
    QTest::mouseClick(f.StartCashUpButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Are you sure you want to do cash up for user level5"),
                                        QStringLiteral("There is nothing to cashup!")}));
    EXPECT_EQ(s.dm->CashUpState(), QStringLiteral("Browse"));

    boxes.yes();
    f.DBLookupComboBox1->setCurrentText(QStringLiteral("mary"));
    QTest::mouseClick(f.StartCashUpButton, Qt::LeftButton);
    EXPECT_EQ(f.RealCashEdit->text(), QStringLiteral("100.00"));
    EXPECT_EQ(f.TotalInvoicesEdit->text(), QStringLiteral("1"));
    typeOver(f.CountCashEdit, QStringLiteral("90"));
    // 100.00 from the system minus 90 counted.
    EXPECT_EQ(f.CashDiffEdit->text(), QStringLiteral("10.00"));

    // The end of shift waits for the cash-up.
    boxes.ok();
    // The cash-up for mary is still in its Insert state, so the end of shift is refused. The
    // refusal leaves the cash-up as it was, and closing the window below still asks about it.
    QTest::mouseClick(f.EndOfShiftUserButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("Accept Cash Up First!"));

    // No keeps the window open with the cash-up still started, so the second click on Close asks
    // the same question again.
    boxes.no();
    f.CloseButton->click();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("Do you want to exit without saving?"));
    boxes.yes();
    f.CloseButton->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(cashups(), 0);
    // Leaving without saving writes no cash-up row and leaves the sale unmarked, so a later
    // cash-up can still count it.
    EXPECT_TRUE(value(QStringLiteral("SELECT CUSet FROM invoice_db WHERE Nr = ?"), {sold}).isNull());
}

// Level 4 is refused the range but may pick a specific day; level 5 may use the range without a
// box coming up.
TEST_F(CashUpFormTest, TheRangeNeedsTheHighestRightsAndTheSpecificDayItsTick)
{
    s.loginAs(4);
    TCashUpForm &f = open();
    EXPECT_FALSE(f.RangeBegin->isEnabled());
    EXPECT_EQ(f.RangeBegin->date().day(), 1);
    // The day after the range's end is the first of a month, so the end is the last day of a month
    // whatever its length, 28 to 31 days.
    EXPECT_EQ(f.RangeEnd->date().addDays(1).day(), 1);
    Boxes boxes;
    boxes.ok();
    tick(f.RangeCheck);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("You don't have permision to go in here!")});
    // The refused tick is taken back, so the box does not show a range that is not in force.
    EXPECT_FALSE(f.RangeCheck->isChecked());
    EXPECT_FALSE(f.RangeEnd->isEnabled());
    EXPECT_FALSE(f.EndOfShiftDate->isEnabled());
    tick(f.EnableEndofShiftDate);
    EXPECT_TRUE(f.EndOfShiftDate->isEnabled());
    EXPECT_EQ(f.EndOfShiftDate->date(), QDate::currentDate());
    // No cash-up was started, so closing asks nothing; a question here would show up in
    // boxes.unexpected.
    f.close();

    s.loginAs(5);
    TCashUpForm &g = open();
    tick(g.RangeCheck);
    EXPECT_TRUE(g.RangeCheck->isChecked());
    EXPECT_TRUE(g.RangeBegin->isEnabled() && g.RangeEnd->isEnabled());
    EXPECT_TRUE(boxes.unexpected.isEmpty());
}

// The end of shift from the window: the question, the progress window with
// "n / total", the error list offered for saving, and the last message.
TEST_F(CashUpFormTest, EndOfShiftForAUserShowsItsProgressAndOffersTheErrorList)
{
    s.addUser(QStringLiteral("mary"), QStringLiteral("pw"), 3);
    for (int i = 1; i <= 40; ++i)
        addSale({.invNo = i});
    addSale({.invNo = 41, .by = QStringLiteral("admin")}); // another user's: not in this end of shift
    // Also one of mary's, but its debtor has no ledger account. The run therefore handles 41
    // invoices, her 40 good ones and this one, and leaves out the admin's.
    addSale({.invNo = 42, .debtor = QStringLiteral("NOSUCH")});
    TCashUpForm &f = open();
    f.DBLookupComboBox1->setCurrentText(QStringLiteral("mary"));

    // What the progress window shows while the run goes on.
    QStringList progress;
    // With an interval of 0 the timer fires whenever events are processed, so it reads the
    // progress window while the click below is still inside the run. The same text can be sampled
    // many times, which is why the checks use contains().
    QTimer sampler;
    sampler.setInterval(0);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<TProgressForm *>(w); p && p->isVisible())
                progress << p->windowTitle() + QLatin1Char(':') + p->ProgressText->text();
    });
    sampler.start();
    Boxes boxes;
    const QString list = s.folder.filePath(QStringLiteral("shift errors.csv"));
    // One click raises all three dialogs, so the answers stand in their order: the question, the
    // file name for the error list, the closing message.
    boxes.yes();
    boxes.file(list);
    boxes.ok();
    QTest::mouseClick(f.EndOfShiftUserButton, Qt::LeftButton);
    sampler.stop();
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Are you sure you want to do a end of Shift for user mary"),
                                        QStringLiteral("Csv Extraction"), QStringLiteral("Finished with End of Shift!")}));
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(progress.contains(QStringLiteral("End of Shift Progress:20 / 41"))) << progress.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(progress.contains(QStringLiteral("End of Shift Progress:40 / 41")));
    // The 40 good sales are marked. The skipped invoice 42 and the admin's 41 keep an empty mark.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet <> ''")).toInt(), 40);
    QFile saved(list);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("\"Inv No\",\"Description\"\n\"0/42\",\"LM Account Not Found!, Invoice skipped\",\"mary\"\n"));
    EXPECT_TRUE(errors.lines().isEmpty());
}

TEST_F(CashUpFormTest, EndOfShiftRefusals)
{
    s.loginAs(3);
    addSale({.by = QStringLiteral("level3")});
    TCashUpForm &f = open();
    Boxes boxes;
    boxes.ok();
    QTest::mouseClick(f.EndOfShiftUserButton, Qt::LeftButton);
    boxes.ok();
    // A mouse click on a disabled button does nothing, so the handler is called directly to show
    // that it checks the rights itself.
    f.EndOfShiftAllClick(); // its button is disabled for a cashier
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Cash up first!"), QStringLiteral("Manager should End Shift!")}));
    f.close();

    // Without the ledger's folder neither run can be started.
    s.settings().writeString(Keys::LMPath, s.folder.filePath(QStringLiteral("no such folder")));
    // Logged in with the highest level, so the disabled buttons come from the folder setting and
    // not from missing rights.
    s.loginAs(5);
    TCashUpForm &g = open();
    EXPECT_FALSE(g.EndOfShiftUserButton->isEnabled());
    EXPECT_FALSE(g.EndOfShiftAllButton->isEnabled());
    EXPECT_FALSE(g.SendPurchaseButton->isEnabled());
    EXPECT_TRUE(boxes.unexpected.isEmpty());
}

// "Send Purchase Inv to LM": the question, the purchases posted under "P" and
// their number, the error list offered for saving.
TEST_F(CashUpFormTest, SendPurchaseInvToLMPostsTheClosedPurchases)
{
    s.settings().writeString(Keys::LMInputTaxId, QStringLiteral("8"));
    run(QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, SalesPrice, SalesPrice2, Qty, NonStockItem) "
                       "VALUES ('Kettle', 'KET200', 114.00, 108.30, 0, 'False')"));
    run(QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvDate, InvBy, InvClose, GLDebNo, ClientName, ShiftSet, InvTotal) "
                       "VALUES (21, 0, 20240115, 'mary', 'PurcC', 'CAB001', 'Cabinet Makers', '', 10.00)"));
    // Read before the invoice line is inserted, because that insert can change what
    // LAST_INSERT_ID() returns.
    const qlonglong nr = value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, LMStockNo, Description, Qty, CostPrice, Price, Price2, Discount) "
                       "VALUES (?, 1, 'KET200', 'Kettle', 1, 10.00, 114.00, 108.30, 0)"),
        {nr});
    TCashUpForm &f = open();
    ASSERT_TRUE(f.SendPurchaseButton->isEnabled());
    Boxes boxes;
    const QString list = s.folder.filePath(QStringLiteral("purchase errors.csv"));
    boxes.yes();
    boxes.file(list);
    QTest::mouseClick(f.SendPurchaseButton, Qt::LeftButton);
    // Unlike the end of shift, this run ends with no message box, so the file dialog is the last
    // one answered. The wait returns at once if that has already happened and gives up after ten
    // seconds.
    EXPECT_TRUE(boxes.waitAnswered());
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Are you sure you want to Close all Purchase invoices! (NOT REVERSABLE)"),
                                        QStringLiteral("Csv Extraction")}));
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join(QLatin1Char('|')).toStdString();
    // The mark is the letter P followed by the invoice number, 21.
    EXPECT_EQ(value(QStringLiteral("SELECT ShiftSet FROM invoice_db WHERE Nr = ?"), {nr}).toString(), QStringLiteral("P21"));
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("WTypeID")).toInt(), 12);
    QFile saved(list);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The list is offered even when nothing went wrong; it then holds just its heading line.
    EXPECT_EQ(saved.readAll(), QByteArray("\"Inv No\",\"Description\"\n"));
}
