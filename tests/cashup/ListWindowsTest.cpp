// The lists window and the two list windows driven through their controls with
// the program's own message boxes: the buttons and their rights, the ageing of
// lay-buys, the lists printed to PDF and read back with pdftotext, the per-user
// report and the grid export files byte for byte.
#include "Boxes.h"

#include "branches/ui/ListsMnu.h"
#include "branches/ui/ListsScreens.h"
#include "cashup/ui/CashupListFrm.h"
#include "cashup/ui/InvoiceListsFrm.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "core/ui/MainFrm.h"
#include "core/ui/ProgressFrm.h"
#include "core/ui/QtPrompt.h"
#include "stock/ui/GridExportFrm.h"
#include "support/PosSession.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Gives each test its own till session: a connected database, a logged-in user of level 5, a
// prompt and a temporary folder for the PDF and CSV files. The tests put rows straight into the
// tables, click a window's buttons and then read back what the click wrote. Every print goes to
// the same list.pdf, so a result has to be read with pdfLines() before the next print button is
// clicked.
class ListWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    QtPrompt prompt;
    ExtractList extract;
    // Has to stand before pdf: members are initialised in the order of their declaration, and pdf
    // asks this folder for its path. Destruction runs the other way, so the folder is removed
    // after the target is gone.
    QTemporaryDir out;
    PdfFileTarget pdf{out.filePath(QStringLiteral("list.pdf"))};

    // Level 5 passes the rights checks of the lists window, and the user logged in here is called
    // level5, the name document() books to by default.
    void SetUp() override
    {
        s.connect();
        s.loginAs(5);
    }
    QSqlQuery run(const QString &sql, const QVariantList &v = {}) { return RunSql(s.dm->database(), sql, v); }
    QVariant value(const QString &sql, const QVariantList &v = {}) { return SqlValue(s.dm->database(), sql, v); }
    // Inserts an invoice header and returns its key Nr, which is not the InvNo passed in. Lines in
    // invoiceitem_db hang on Nr but payments in trans_db hang on InvNo, so a test that adds both
    // needs both numbers. The date is a plain number, 20240110 for 10 January 2024. The state goes
    // into InvClose: Close for a sale, PurcC for a purchase, LaybO and LaybC for an open and a
    // closed lay-buy.
    qlonglong document(const char *state, qlonglong invNo, int date, const char *total = "0", const QString &by = QStringLiteral("level5"))
    {
        run(QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose, InvDate, InvBy, ClientName, RefNo, InvTotal, InvoiceType, "
                           "ShiftSet) VALUES (?, 0, ?, ?, ?, 'Abbey \"A\"', 'R9', ?, 'Cash', '')"),
            {invNo, QLatin1String(state), date, by, QLatin1String(total)});
        // LAST_INSERT_ID() belongs to the connection, so it must be asked on the one that did the
        // insert and before another insert replaces it.
        return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    // Runs pdftotext on the last printed list, with "-" sending the text to standard output. The
    // -layout switch keeps a table row on one line, which is what lets a test compare a whole row.
    QStringList pdfLines()
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.path(), QStringLiteral("-")});
        // The function returns a value, so an ASSERT, which returns nothing, would not compile
        // here. After a failed run the lines come back empty and the caller's checks fail too.
        EXPECT_TRUE(p.waitForFinished(30000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The gaps between columns depend on the widths of the texts, so each run of spaces and
        // tabs becomes one space. Line ends stay, because the split below needs them.
        text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
        return text.split(QLatin1Char('\n'));
    }
    // Compares whole lines, trimmed of the indent the layout leaves, so an additional column or a
    // changed amount in a row is a failure and not a partial match.
    static bool hasLine(const QStringList &lines, const QString &text)
    {
        for (const QString &l : lines)
            if (l.trimmed() == text)
                return true;
        return false;
    }
    // A file that can't be opened gives an empty array, which then fails the caller's byte
    // comparison.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    template <typename Form>
    void show(Form &form)
    {
        // Clicks are sent once the window is active; the wait runs the event loop until then or
        // until it times out.
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Opens the grid export window from a button and exports its list to `file`.
    void exportFrom(QPushButton *button, const QString &file, Boxes &boxes)
    {
        QStringList shown;
        QStringList progress; // the progress window's captions while it writes
        QTimer sampler;
        // A timer with interval 0 fires whenever the event loop has nothing else waiting, so it
        // looks at the windows as often as the export lets events through.
        sampler.setInterval(0);
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            // Hidden windows are passed over and a caption already noted is not added again, so
            // the list holds each different caption once, however many samples see it.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<TProgressForm *>(w); p && p->isVisible() && !progress.contains(p->windowTitle()))
                    progress << p->windowTitle();
        });
        sampler.start();
        // Has to be queued before the click below: the export window is modal, so the click
        // doesn't return until that window is closed. This callback runs inside the window's own
        // event loop and does the work there.
        QTimer::singleShot(0, [&] {
            auto *grid = qobject_cast<TGridExportForm *>(QApplication::activeModalWidget());
            // Inside the lambda this leaves the callback alone and not the test; shown then stays
            // empty and the header check at the end fails as well.
            ASSERT_NE(grid, nullptr);
            EXPECT_EQ(grid->windowTitle(), QStringLiteral("Grid Export"));
            for (int c = 0; c < grid->JvDBGrid1->model()->columnCount(); ++c)
                shown << grid->JvDBGrid1->model()->headerData(c, Qt::Horizontal).toString();
            // The answer to the file dialog is set before the click that raises it, since that
            // click waits for the dialog.
            boxes.file(file);
            QTest::mouseClick(grid->JvBitBtn2, Qt::LeftButton);
            // Ends the modal loop, so that the click that opened the window can return and the
            // checks after it can run.
            grid->CloseButton->click();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one caption is expected, so the progress window must have been visible during at
        // least one sample and must not have shown another title in any of them.
        EXPECT_EQ(progress, QStringList{QStringLiteral("Exporting to CSV/Text...")});
        // The columns are compared in order, the same order as the heading line of the exported
        // file.
        EXPECT_EQ(shown, (QStringList{QStringLiteral("InvNo"), QStringLiteral("CUSet"), QStringLiteral("InvDate"), QStringLiteral("Invclose"),
                                      QStringLiteral("InvTotal"), QStringLiteral("InvoiceType"), QStringLiteral("InvBy"),
                                      QStringLiteral("ShiftSet")}));
    }
};

} // namespace

TEST_F(ListWindowsTest, TheListsWindowsButtonsFollowTheirLinksSettingsAndRights)
{
    // Written before the window is built, so the setting is in place when the buttons get their
    // state.
    s.settings().writeString(Keys::LMPath, out.path());
    QStringList opened;
    TListsMenu menu(*s.dm, prompt);
    // Each opener stands in for a real screen and just notes its caption. The caption is captured
    // by value because the loop variable is gone when the button is clicked; the list is captured
    // by reference and is declared before the menu, so it outlives it.
    for (const QString &c : {QStringLiteral("Cash Up / End of Shift"), QStringLiteral("Invoice Lists"), QStringLiteral("Cashup Lists"),
                             QStringLiteral("Stock from HQ")})
        menu.setOpener(c, [&opened, c](QWidget *) { opened << c; });
    show(menu);
    EXPECT_EQ(menu.windowTitle(), QStringLiteral("To do Menu"));
    // Stops the test at a caption without a button, since the checks that follow use the pointers
    // directly.
    for (const QString &c : TListsMenu::kLeftButtons + TListsMenu::kRightButtons)
        ASSERT_NE(menu.button(c), nullptr) << c.toStdString();
    const QStringList menus{menu.MainMenu1->actions()[0]->text(), menu.MainMenu1->actions()[1]->text()};
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Extra Runs"), QStringLiteral("One Time Fixes")}));
    // Enabled: what has its screen, and the ageing run; the head office's runs
    // stay off without its address, the ledger's without its folder.
    EXPECT_TRUE(menu.button(QStringLiteral("Cash Up / End of Shift"))->isEnabled());
    EXPECT_TRUE(menu.button(QStringLiteral("Aging Run"))->isEnabled());
    EXPECT_FALSE(menu.button(QStringLiteral("Stock Reports"))->isEnabled());
    EXPECT_FALSE(menu.button(QStringLiteral("Stock from Ledmoor"))->isEnabled());
    // This one was given an opener above and is still off, so an opener alone doesn't enable a
    // head office run.
    EXPECT_FALSE(menu.button(QStringLiteral("Stock from HQ"))->isEnabled());
    EXPECT_FALSE(menu.button(QStringLiteral("Send Transactions to HQ"))->isEnabled());

    QTest::mouseClick(menu.button(QStringLiteral("Cashup Lists")), Qt::LeftButton);
    // The user changes while the window stays open, so the clicks after this show that rights are
    // checked at the click and not when the window is built.
    s.loginAs(3);
    Boxes boxes;
    boxes.ok();
    QTest::mouseClick(menu.button(QStringLiteral("Invoice Lists")), Qt::LeftButton);
    // No answer is set for this click: level 3 may open the cash-up, so no message is expected.
    QTest::mouseClick(menu.button(QStringLiteral("Cash Up / End of Shift")), Qt::LeftButton);
    boxes.ok();
    QTest::mouseClick(menu.button(QStringLiteral("Aging Run")), Qt::LeftButton);
    // Invoice Lists is absent because level 3 was refused. The ageing run was refused before its
    // question, so the texts hold two refusals and no "Are you sure".
    EXPECT_EQ(opened, (QStringList{QStringLiteral("Cashup Lists"), QStringLiteral("Cash Up / End of Shift")}));
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("You don't have permision to go in here!"),
                                        QStringLiteral("You don't have permision to go in here!")}));
    EXPECT_TRUE(boxes.unexpected.isEmpty());
}

// Each run moves a lay-buy's outstanding amount one bucket on; with the buckets
// empty it starts again from the amount after the deposit.
TEST_F(ListWindowsTest, TheAgingRunMovesTheOutstandingAmountOneBucketPerRun)
{
    const qlonglong lb = document("LaybO", 5, 20240110, "1000.00");
    const qlonglong closed = document("LaybC", 6, 20240110, "500.00");
    // LinkID 5 is the lay-buy's InvNo. The deposit of 200 leaves 800 of the 1000; the payment of
    // 100 is there to show that it doesn't lower the amount aged.
    run(QStringLiteral("INSERT INTO trans_db (Description, Ammount, LinkID) VALUES ('Deposit', 200, 5), ('Payment', 100, 5)"));
    TListsMenu menu(*s.dm, prompt);
    show(menu);
    Boxes boxes;
    // The buckets are 30, 60, 90 and 120 days. After the fourth run the 800 stands in the last
    // one, and the fifth starts again with 800 in the first. Days120 keeps its amount then, so it
    // is the first three buckets that must be empty for a new start.
    const QStringList expected{QStringLiteral("800.00 0.00 0.00 0.00"), QStringLiteral("0.00 800.00 0.00 0.00"),
                               QStringLiteral("0.00 0.00 800.00 0.00"), QStringLiteral("0.00 0.00 0.00 800.00"),
                               QStringLiteral("800.00 0.00 0.00 800.00")};
    for (const QString &buckets : expected) {
        // Every run asks for confirmation, so each round needs its own answer.
        boxes.yes();
        QTest::mouseClick(menu.button(QStringLiteral("Aging Run")), Qt::LeftButton);
        // The bucket columns are NULL before they are first written, as the closed lay-buy shows
        // below, and IFNULL turns that into a zero for the comparison.
        QSqlQuery q = run(QStringLiteral("SELECT IFNULL(Days30, 0), IFNULL(Days60, 0), IFNULL(Days90, 0), IFNULL(Days120, 0) FROM invoice_db WHERE Nr = ?"), {lb});
        ASSERT_TRUE(q.next());
        EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()),
                  buckets);
    }
    EXPECT_EQ(boxes.texts.first(), QStringLiteral("Are you sure you want to Age all the Lay Buys!"));
    // Still NULL and not 0: the runs didn't write to the closed lay-buy at all.
    EXPECT_TRUE(value(QStringLiteral("SELECT Days30 FROM invoice_db WHERE Nr = ?"), {closed}).isNull());
    EXPECT_TRUE(boxes.unexpected.isEmpty());
}

// The launcher "Various Lists or Runs" opens the lists window.
TEST_F(ListWindowsTest, TheMainWindowsLauncherOpensTheListsWindow)
{
    ExtractList list;
    TMainForm main(*s.dm, s.prompt, list, s.settingsPath());
    AttachListsMenu(main, *s.dm, prompt, {});
    s.dm->LoginRights = 5;
    QString title;
    // Queued before launch(), which returns after the modal window is closed. If another window
    // came up, title would stay empty and the check below would fail.
    QTimer::singleShot(0, [&] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *menu = qobject_cast<TListsMenu *>(w)) {
            title = menu->windowTitle();
            menu->CloseButton->click();
        }
    });
    main.launch(QStringLiteral("Various Lists or Runs"));
    EXPECT_EQ(title, QStringLiteral("To do Menu"));
}

TEST_F(ListWindowsTest, CashupListsPrintedReportedAndExported)
{
    s.addUser(QStringLiteral("mary"), QStringLiteral("pw"), 3);
    // The rows are dated by the server's clock while the expected text further down uses the local
    // one, so both must give the same day.
    const int today = value(QStringLiteral("SELECT CAST(DATE_FORMAT(CURDATE(), '%Y%m%d') AS UNSIGNED)")).toInt();
    // For mary 1234.50 in cash was recorded and 1200 counted, a difference of 34.50; level5 has no
    // difference. The columns go in as cash, cheques, credit card, other, but the lists print
    // credit card second, which is why the 20 moves up one place.
    run(QStringLiteral("INSERT INTO cashup_db (`Date`, `User`, RealCashTotal, RealChequesTotal, RealCreditCardTotal, RealOtherTotal, "
                       "CountCashTotal, CountChequesTotal, CountCreditCardTotal, CountOtherTotal, `TimeStamp`) VALUES "
                       "(?, 'mary', 1234.50, 0, 20, 0, 1200, 0, 20, 0, '2024/01/10 17:05:09'), (?, 'level5', 10, 0, 0, 0, 10, 0, 0, 0, 'x')"),
        {today, today});
    const qlonglong sale = document("Close", 7, today, "12.50", QStringLiteral("mary"));
    // CUSet comes back as "1" in the second column of the exported row.
    run(QStringLiteral("UPDATE invoice_db SET CUSet = 1 WHERE Nr = ?"), {sale});
    TCashupListForm form(*s.dm, prompt, extract, pdf);
    show(form);
    EXPECT_EQ(form.DBLookupComboBox1->currentText(), QStringLiteral("level5"));
    // Picking a user also moves the shared User_db table to that user's record, as the next check
    // shows; closing the form at the end puts it back on level5.
    form.DBLookupComboBox1->setCurrentText(QStringLiteral("mary"));
    EXPECT_EQ(s.dm->User_db.text(QStringLiteral("UserName")), QStringLiteral("mary"));

    QTest::mouseClick(form.DailyPrintButton, Qt::LeftButton);
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    QStringList lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Daily Cash up for: mary and for Date: ") + day)) << lines.join(QLatin1Char('\n')).toStdString();
    // Four recorded amounts, four counted ones and four differences, recorded less counted:
    // 1,234.50 - 1,200.00 = 34.50. The time stamp is printed as the text that was stored.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("1 %1 mary R 1,234.50 R 20.00 R 0.00 R 0.00 R 1,200.00 R 20.00 R 0.00 R 0.00 "
                                              "R 34.50 R 0.00 R 0.00 R 0.00 2024/01/10 17:05:09").arg(day)))
        << lines.join(QLatin1Char('\n')).toStdString();
    // The totals line has the same twelve columns, but without the R and without the comma for
    // thousands.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("1234.50 20.00 0.00 0.00 1200.00 20.00 0.00 0.00 34.50 0.00 0.00 0.00")));
    QTest::mouseClick(form.MonthlyPrintButton, Qt::LeftButton);
    lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Monthly Cash up from: %1 to: %1").arg(day)));
    // The period list takes in all users, so level5's 10 is added: 1234.50 + 10 = 1244.50 and 1200
    // + 10 = 1210, with the difference still 34.50.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("1244.50 20.00 0.00 0.00 1210.00 20.00 0.00 0.00 34.50 0.00 0.00 0.00")));

    Boxes boxes;
    const QString report = out.filePath(QStringLiteral("users.csv"));
    // One click raises two boxes, the file dialog and then the closing message, so both answers
    // are set beforehand and in that order.
    boxes.file(report);
    boxes.ok();
    QTest::mouseClick(form.PerUserReportButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, (QStringList{QStringLiteral("Csv Extraction"), QStringLiteral("Finished with Cashup Report!")}));
    // For mary the sales are 1234.50 + 20 = 1254.5 and the count is 1200 + 20 = 1220, which leaves
    // 34.5. Amounts are written without trailing zeros, and a blank line parts one user's group
    // from the next.
    EXPECT_EQ(fileBytes(report), QStringLiteral("\"Shorts and Overs\",,,\"%1\"\n\n"
                                                "\"User\",\"Shift Date\",\"Total System Sales\",\"Cash Count\",\"Credit Card Count\","
                                                "\"Cheques Count\",\"Other Count\",\"Total Counted\",\"Cash (Short) / Over\"\n"
                                                "\"level5\",\"%1\",10,10,0,0,0,10,0\n\"Total\",,10,10,0,0,0,10,0\n\n"
                                                "\"mary\",\"%1\",1254.5,1200,20,0,0,1220,34.5\n\"Total\",,1254.5,1200,20,0,0,1220,34.5\n")
                                     .arg(day)
                                     .toUtf8());

    const QString exported = out.filePath(QStringLiteral("cashed up.csv"));
    exportFrom(form.InvCashupExcelButton, exported, boxes);
    // The heading is written bare, while each value in a row is quoted and followed by a comma,
    // the last one included. The date stays the stored number.
    EXPECT_EQ(fileBytes(exported), QStringLiteral("InvNo,CUSet,InvDate,Invclose,InvTotal,InvoiceType,InvBy,ShiftSet\n"
                                                  "\"7\",\"1\",\"%1\",\"Close\",\"12.50\",\"Cash\",\"mary\",\"\",\n")
                                       .arg(today)
                                       .toUtf8());
    // The query belongs to the shared data module, so it must be closed again once the export
    // window is gone.
    EXPECT_FALSE(s.dm->InvoiceExportQuery.isActive());
    EXPECT_TRUE(boxes.unexpected.isEmpty()) << boxes.unexpected.join(QLatin1Char('|')).toStdString();
    form.close();
    EXPECT_EQ(s.dm->User_db.text(QStringLiteral("UserName")), QStringLiteral("level5"));
}

TEST_F(ListWindowsTest, InvoiceListsPrintedAndExported)
{
    // Differs from the 14 percent the lists use: 114.00 must still split into 100.00 and 14.00,
    // where 15 percent would give 99.13.
    s.settings().writeString(Keys::Vat, QStringLiteral("15"));
    const QDate today = QDate::currentDate();
    // Builds the stored form of a date: for 10 January 2024, 20240000 + 100 + 10 = 20240110.
    const int code = today.year() * 10000 + today.month() * 100 + today.day();
    const auto line = [&](qlonglong nr, const char *price, const char *qty, const char *cost = "0") {
        run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Price, Qty, Discount, CostPrice) VALUES (?, ?, ?, 0, ?)"),
            {nr, QLatin1String(price), QLatin1String(qty), QLatin1String(cost)});
    };
    line(document("Close", 1, code, "114.00"), "114.00", "1");
    line(document("Close", 2, code, "57.00"), "57.00", "1");
    // A purchase is valued by its cost price with VAT put on top, so the selling price can be 0:
    // 10.01 + 1.40 = 11.41.
    line(document("PurcC", 3, code), "0", "1", "10.01");
    const qlonglong lb = document("LaybC", 4, code, "300.00");
    line(lb, "300.00", "1");
    // Payments point to InvNo 4, whereas the line above points to the header's Nr.
    run(QStringLiteral("INSERT INTO trans_db (Ammount, LinkID) VALUES (100, 4), (50, 4)"));
    TInvoiceListsForm form(*s.dm, prompt, pdf);
    show(form);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Invoice Lists"));
    EXPECT_EQ(form.Fromdate->date(), QDate(today.year(), today.month(), 1));
    // The day after the preset end date is a first, so the end date is the last day of a month
    // whatever its length.
    EXPECT_EQ(form.ToDate->date().addDays(1).day(), 1);
    const QString d = today.toString(QStringLiteral("yyyy/MM/dd"));
    const QString from = form.Fromdate->date().toString(QStringLiteral("yyyy/MM/dd"));
    const QString to = form.ToDate->date().toString(QStringLiteral("yyyy/MM/dd"));

    QTest::mouseClick(form.DailyPrintButton, Qt::LeftButton);
    QStringList lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Daily Invoices for: level5 and for Date: ") + d));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("0/1 %1 level5 Abbey \"A\" R 100.00 R 14.00 R 114.00 R9").arg(d)))
        << lines.join(QLatin1Char('\n')).toStdString();
    // The two sales alone: 114 + 57 = 171, of which 21 is VAT. The purchase and the lay-buy of the
    // same day and user stay out.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Total: R 150.00 R 21.00 R 171.00")));

    QTest::mouseClick(form.PurchaseListButton, Qt::LeftButton);
    lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Monthly Purchase Invoices from: %1 to: %2").arg(from, to)));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("0/3 %1 level5 Abbey \"A\" R 10.01 R 1.40 R 11.41 R9").arg(d)));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Total: R 10.01 R 1.40 R 11.41")));

    QTest::mouseClick(form.ClosedLayBuyButton, Qt::LeftButton);
    lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Monthly Closed Lay Buys from: %1 to: %2").arg(from, to)));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Brnch/Inv No Inv Date. Inv By. Inv Name. Total Excl. VAT. Total Incl. Payed Owed Ref No")));
    // 300.00 / 1.14 = 263.16, leaving 36.84 of VAT. The payments of 100 and 50 make 150.00 payed
    // and leave 150.00 owed.
    EXPECT_TRUE(hasLine(lines, QStringLiteral("0/4 %1 level5 Abbey \"A\" R 263.16 R 36.84 R 300.00 R 150.00 R 150.00 R9").arg(d)));

    QTest::mouseClick(form.InvoiceListButton, Qt::LeftButton);
    lines = pdfLines();
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Monthly Invoices from: %1 to: %2").arg(from, to)));
    EXPECT_TRUE(hasLine(lines, QStringLiteral("Total: R 150.00 R 21.00 R 171.00")));

    Boxes boxes;
    const QString exported = out.filePath(QStringLiteral("sales.csv"));
    exportFrom(form.InvExportButton, exported, boxes);
    // The amounts here are the InvTotal stored in the headers. CUSet was not set by document() and
    // comes out as an empty quoted value.
    EXPECT_EQ(fileBytes(exported), QStringLiteral("InvNo,CUSet,InvDate,Invclose,InvTotal,InvoiceType,InvBy,ShiftSet\n"
                                                  "\"1\",\"\",\"%1\",\"Close\",\"114.00\",\"Cash\",\"level5\",\"\",\n"
                                                  "\"2\",\"\",\"%1\",\"Close\",\"57.00\",\"Cash\",\"level5\",\"\",\n")
                                       .arg(code)
                                       .toUtf8());
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Export Grid")});
    EXPECT_TRUE(boxes.unexpected.isEmpty());
}
