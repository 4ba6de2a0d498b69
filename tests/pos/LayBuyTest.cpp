// The lay-buy screen driven through its real controls on an X server with the
// program's real message boxes, in both of its modes, with the drawer written to a
// file and the printouts to a PDF read back with pdftotext.
#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "pos/DocumentCodes.h"
#include "pos/LayBuys.h"
#include "pos/SaleRules.h"
#include "pos/ui/InvoiceFrm.h"
#include "pos/ui/LayBuyFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The length is spelled out because the command contains a zero byte.
const QByteArray kEpson("\x1B\x70\x00\x19\xFA", 5);
const QString kTooMuch = QStringLiteral("You paying of too much for this Lay Buy account!");
// Dates are stored as whole numbers in year, month, day order, so this is 10 January 2024.
constexpr int kSaleDate = 20240110;

// A test puts a sale or lay-buy into the database, opens the form with open(), works its controls
// with typeOver(), choose() and pay(), and then compares the screen with the stored rows. Message
// boxes, drawer bytes and printed pages are gathered on the side by boxes, the drawer file and
// pdf. In POS mode saleScreenList() has to run before open(), so that the form finds the sale
// current.
class LayBuyTest : public ::testing::Test {
protected:
    PosSession s;
    DeskPrompt prompt;
    MessageBoxes boxes;
    QTemporaryDir out;
    PdfFileTarget pdf{out.filePath(QStringLiteral("printed.pdf"))};
    // SetUp gives this plain path as the receipt port, so the drawer command can be read back as a
    // file.
    QString drawer = out.filePath(QStringLiteral("drawer.bin"));
    std::unique_ptr<TLayBuyForm> form;

    void SetUp() override
    {
        s.connect();
        s.loginAs(3);
        IniFile &ini = s.settings();
        ini.writeBool(Keys::LayBuyEnable, true);
        // Ten percent of the usual 1000.00 is 100.00 down, and 900.00 over 6 months makes the
        // premium of 150.00 that the tests expect.
        ini.writeString(Keys::LayBuyDeposit, QStringLiteral("10"));
        ini.writeString(Keys::LayBuyTerm, QStringLiteral("6"));
        ini.writeString(Keys::Comport, drawer);
        ini.writeString(Keys::Printer, QStringLiteral("EPSON"));
        writeSideFile(QStringLiteral("client.txt"), "Mostrel Test Shop\n12 Long Street\n");
        writeSideFile(QStringLiteral("footer.txt"), "Goods remain ours until paid in full.\n");
        QImage logo(40, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(s.folder.filePath(QStringLiteral("logo.bmp")), "BMP"));
        // A couch sold twice and a delivery that is no stock item: 2 x 450.00 + 100.00.
        run(QStringLiteral("INSERT INTO stock_db (Nr, Description, Barcode, CostPrice, SalesPrice, Qty, NonStockItem) VALUES "
                           "(1, 'Couch', '100', 300.00, 450.00, 10, 'False'), (2, 'Delivery', '200', 0, 100.00, 0, 'True')"));
    }
    // The form goes first because it was built on the session's data module, the prompt and the
    // PDF target.
    void TearDown() override { form.reset(); }

    void writeSideFile(const QString &name, const QByteArray &text)
    {
        QFile f(s.folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QSqlQuery run(const QString &sql, const QVariantList &v = {}) { return RunSql(s.dm->database(), sql, v); }
    // This asks the database itself and not the shared dataset, so it proves that a change was
    // stored.
    QVariant server(const QString &sql, const QVariantList &v = {}) { return SqlValue(s.dm->database(), sql, v); }
    // A column name cannot be bound as a parameter, so it is put into the text; callers pass fixed
    // names.
    QString head(qlonglong nr, const char *field)
    {
        return server(QStringLiteral("SELECT %1 FROM invoice_db WHERE Nr = ?").arg(QString::fromLatin1(field)), {nr}).toString();
    }
    int transRows() { return server(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(); }

    // An "Open" sale of 1000.00 as the sale screen leaves it.
    qlonglong addSale(int date = kSaleDate, const QString &name = QStringLiteral("Cash"))
    {
        run(QStringLiteral("INSERT INTO invoice_db (InvClose, InvDate, ClientName, InvBy, BranchNo, GLDebNo, ShiftSet) "
                           "VALUES ('Open', ?, ?, 'level3', 0, '', '')"),
            {date, name});
        // The id is taken before the item rows are inserted, as a later insert could replace it.
        const qlonglong nr = server(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        run(QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Description, Qty, Price, Discount) VALUES "
                           "(?, 1, 'Couch', 2, 450.00, 0), (?, 2, 'Delivery', 1, 100.00, 0)"),
            {nr, nr});
        return nr;
    }
    // An accepted lay-buy of 1000.00: its Nr.
    qlonglong addLayBuy(Money deposit = Money::units(100), int term = 6, const QString &name = QStringLiteral("Cash"))
    {
        // The lay-buy is accepted through the rule and not the screen, so no drawer command or
        // printout is left behind. With the defaults 900.00 is owing.
        const qlonglong nr = addSale(kSaleDate, name);
        const Refusable<LayBuyAccepted> r =
            AcceptLayBuy(s.dm->database(), nr, {deposit, term, QStringLiteral("Cash"), QStringLiteral("level3")});
        // The function returns a value, so a refusal is reported with EXPECT and the test goes on.
        EXPECT_TRUE(r && r->made) << r.refusal().toStdString();
        return nr;
    }
    // The sale screen's list with the newest sale current, as "Lay Buy (F6)" finds it.
    void saleScreenList()
    {
        const InvoiceListQuery q = BuildInvoiceList(5, QString(), false, true, QDate::currentDate());
        // The dataset is closed before its statement is replaced, and opened again before a row
        // can be made current.
        s.dm->InvoiceTable.close();
        s.dm->InvoiceTable.setSql(q.sql, q.values);
        s.dm->InvoiceTable.open();
        s.dm->InvoiceTable.last();
        s.dm->InvoiceItemTable.open();
    }
    TLayBuyForm &open(const QString &mode, std::optional<Money> saleTotal = std::nullopt)
    {
        // The new form is built before the old one is released, so tests that open several call
        // form.reset() in between.
        form = std::make_unique<TLayBuyForm>(*s.dm, prompt, pdf, mode);
        prompt.setParent(form.get());
        // The sale's total is handed over before the form is shown; in MAIN mode there is none to
        // hand over.
        if (saleTotal)
            form->preparePos(*saleTotal);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    // Each waits first until no box is open and the window is back in front of the cashier.
    static void typeOver(QLineEdit *edit, const QString &text)
    {
        EXPECT_TRUE(WaitForDesk());
        edit->setFocus();
        // Selecting the old text makes the typed keys replace it. Key presses are used so that the
        // field handles them as it would a cashier's.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Picks a payment type; leaving the box (the next click elsewhere) marks it chosen.
    static void choose(QComboBox *box, const QString &type)
    {
        EXPECT_TRUE(WaitForDesk());
        box->setFocus();
        // findText gives -1 for an unknown type, which leaves the box with nothing selected.
        box->setCurrentIndex(box->findText(type));
    }
    // Enters the payments page afresh (a refresh: no type chosen yet, today's date), then pays.
    void pay(const QString &amount, const QString &type = QStringLiteral("Cash"), const QDate &date = QDate())
    {
        EXPECT_TRUE(WaitForDesk());
        // Selecting the page that is already current changes nothing, so the way leads over
        // another page to make sure the payments page is entered anew.
        form->PageControl1->setCurrentWidget(form->TabSheet1);
        form->PageControl1->setCurrentWidget(form->TabSheet3);
        // The date is set after the page change, which would put today's date back. An invalid
        // date leaves the page's own.
        if (date.isValid())
            form->DateTimePicker2->setDate(date);
        typeOver(form->Edit4, amount);
        // The type comes last, so the click on the payment button is what takes the focus out of
        // the box. An empty type leaves the choice unmade.
        if (!type.isEmpty())
            choose(form->JvComboBox1, type);
        QTest::mouseClick(form->DoPaymentButton, Qt::LeftButton);
    }
    // A missing file reads as empty, so a test can delete the file and then see just the next
    // command.
    QByteArray drawerBytes()
    {
        QFile f(drawer);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The printed PDF's lines, blanks run together.
    QStringList printedLines()
    {
        QProcess p;
        // The dash sends the text to standard output, and -layout keeps what stands side by side
        // on one line, which hasLine() depends on.
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf.path(), QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
        // Column gaps vary in width, so they are reduced to one blank and a test can look for
        // "Owing: R 900.00" as it stands.
        text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
        return text.split(QLatin1Char('\n'));
    }
    // The parts must occur in the same line, in whatever order; a deposit's name on one line and
    // its amount on another do not count.
    static bool hasLine(const QStringList &lines, const QStringList &parts)
    {
        for (const QString &l : lines) {
            bool all = true;
            for (const QString &p : parts)
                all = all && l.contains(p);
            if (all)
                return true;
        }
        return false;
    }
    QList<qlonglong> listedInvNos()
    {
        QList<qlonglong> n;
        Dataset &inv = s.dm->InvoiceTable;
        const int f = inv.fieldIndex(QStringLiteral("InvNo"));
        // Cells are read by row and field number, so the dataset's current row stays where the
        // test left it.
        for (int r = 0; r < inv.recordCount(); ++r)
            n << inv.value(r, f).toLongLong();
        return n;
    }
    void clickTitle(DBGrid *grid, const QString &title)
    {
        QHeaderView *h = grid->horizontalHeader();
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            if (grid->model()->headerData(c, Qt::Horizontal).toString() != title)
                continue;
            // The header is a scroll area whose viewport receives the mouse, so the click goes to
            // the middle of the column in viewport coordinates.
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                              QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2));
            return;
        }
        // Reaching this point means that the loop found no such title, so a renamed column is
        // reported instead of silently not clicked.
        ADD_FAILURE() << "no column " << title.toStdString();
    }
};

TEST_F(LayBuyTest, PosAcceptTurnsTheSaleIntoALayBuyWithItsDepositRow)
{
    const qlonglong nr = addSale();
    // rows that point at no numbered document are no payments of this unnumbered sale
    run(QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, BranchNo) VALUES ('Payment', 75.00, 20240101, 0, 0)"));
    // The sale must be the current row before the form opens in POS mode.
    saleScreenList();
    TLayBuyForm &f = open(QStringLiteral("POS"), SaleTotal(s.dm->database(), nr));
    // The sale has no number yet and the stray row has LinkID 0; matching on the number alone
    // would show 75.00 as paid.
    EXPECT_EQ(f.PayedLabel->text(), QStringLiteral("0.00"));
    EXPECT_EQ(f.JvDBGrid3->model()->rowCount(), 0);
    // The stray row is removed so that the later checks find the deposit as the one row in the
    // table.
    run(QStringLiteral("DELETE FROM trans_db"));
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet4);
    EXPECT_EQ(f.TotalLabel->text(), QStringLiteral("1000.00")); // beside "Lay Buy Inv Total: R"
    EXPECT_EQ(f.Edit1->text(), QStringLiteral("100"));
    EXPECT_EQ(f.Edit2->text(), QStringLiteral("6"));
    // The premium stays blank until the button is pressed, although deposit and term are already
    // filled in.
    EXPECT_TRUE(f.PremiumLabel->text().isEmpty());
    // The date offered is the sale's own, not today's.
    EXPECT_EQ(f.DateTimePicker3->date(), QDate(2024, 1, 10));
    QTest::mouseClick(f.CalculatePremiumButton, Qt::LeftButton);
    EXPECT_EQ(f.PremiumLabel->text(), QStringLiteral("R 150.00"));

    choose(f.JvComboBox2, QStringLiteral("Cash"));
    // The answer is laid ready before the click, because the question appears while the click is
    // still being handled.
    boxes.answer(true);
    QTest::mouseClick(f.AcceptButton, Qt::LeftButton);
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Are all the client detail filled out!")});
    EXPECT_TRUE(boxes.told().isEmpty() && boxes.errors().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // A successful acceptance closes the form; the refusal test further down expects it to stay
    // open.
    EXPECT_FALSE(f.isVisible());

    // The number is 1 because the counter in global_db stood at 0, and the date is still that of
    // the sale.
    const struct {
        const char *field, *value;
    } stored[] = {{"InvClose", "LaybO"}, {"InvNo", "1"},     {"InvTotal", "1000.00"},   {"AmmTendered", "1000.00"},
                  {"Premium", "150.00"}, {"TermMonths", "6"}, {"InvoiceType", "LayBuy"}, {"InvDate", "20240110"}};
    for (const auto &c : stored)
        EXPECT_EQ(head(nr, c.field), QString::fromLatin1(c.value)) << c.field;
    QSqlQuery t = run(QStringLiteral("SELECT Description, Ammount, Date, LinkID, PaymentType, PaymentBy, BranchNo FROM trans_db"));
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.value(0).toString(), QStringLiteral("Deposit"));
    EXPECT_EQ(t.value(1).toString(), QStringLiteral("100.00"));
    EXPECT_EQ(t.value(2).toInt(), kSaleDate);
    // The deposit is linked by the invoice number just given out, not by Nr.
    EXPECT_EQ(t.value(3).toInt(), 1);
    EXPECT_EQ(t.value(4).toString(), QStringLiteral("Cash"));
    EXPECT_EQ(t.value(5).toString(), QStringLiteral("level3"));
    EXPECT_EQ(t.value(6).toInt(), 0);
    // No second row may follow, so the deposit was written once.
    EXPECT_FALSE(t.next());
    EXPECT_EQ(server(QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 1);
    // no stock moves until it is paid up
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("10.00"));
    // the shared dataset shows the sale as a lay-buy to the sale screen
    EXPECT_EQ(s.dm->InvoiceTable.text(QStringLiteral("InvClose")), DocState::LaybO);

    EXPECT_EQ(drawerBytes().toHex(' '), kEpson.toHex(' '));
    EXPECT_EQ(pdf.jobs(), 1);
    const QStringList lines = printedLines();
    EXPECT_TRUE(hasLine(lines, {QStringLiteral("INVOICE")}));
    // The paper of an acceptance has the plain heading; the statement printed in MAIN mode adds
    // the word STATEMENT.
    EXPECT_FALSE(hasLine(lines, {QStringLiteral("STATEMENT")}));
    EXPECT_TRUE(hasLine(lines, {QStringLiteral("Deposit"), QStringLiteral("2024/01/10"), QStringLiteral("100.00")}));
    EXPECT_TRUE(hasLine(lines, {QStringLiteral("Owing: R 900.00")}));
}

// The sale screen's "Lay Buy (F6)" hands its sale over; the cashier changes the
// term, the customer's name and the date before accepting.
TEST_F(LayBuyTest, SaleScreenHandsItsSaleToThePosMode)
{
    // This test builds its own two forms and leaves the fixture's form empty.
    TInvoiceForm sale(*s.dm, prompt, pdf);
    prompt.setParent(&sale);
    // Another day of this month, so the sale stays in the sale screen's list.
    const QDate today = QDate::currentDate();
    // On the 1st the 2nd is picked, on other days the 1st, so the date differs from today but
    // stays in the month.
    const QDate picked = today.day() == 1 ? today.addDays(1) : QDate(today.year(), today.month(), 1);
    // The lay-buy form lives inside the callback, so its texts are copied here to be checked after
    // it has closed.
    QString seenDeposit, seenTerm, seenTotal, seenPremium;
    sale.setLayBuyScreen([&] {
        TLayBuyForm layBuy(*s.dm, prompt, pdf, QStringLiteral("POS"), &sale);
        layBuy.preparePos(sale.SaleTotal);
        // exec() blocks until the form closes, so the steps are queued first and run inside its
        // event loop.
        QTimer::singleShot(0, [&] {
            layBuy.activateWindow();
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &layBuy; }));
            seenDeposit = layBuy.Edit1->text();
            seenTerm = layBuy.Edit2->text();
            seenTotal = layBuy.TotalLabel->text();
            // A term of 10 instead of 6 turns the remaining 900.00 into a premium of 90.00.
            typeOver(layBuy.Edit2, QStringLiteral("10"));
            QTest::mouseClick(layBuy.CalculatePremiumButton, Qt::LeftButton);
            seenPremium = layBuy.PremiumLabel->text();
            // The name and the date are changed without a separate save, so the stored values
            // checked below must come from accepting.
            typeOver(layBuy.DBEdit12, QStringLiteral("Thandi Mokoena"));
            layBuy.DateTimePicker3->setDate(picked);
            choose(layBuy.JvComboBox2, QStringLiteral("CreditCard"));
            boxes.answer(true);
            QTest::mouseClick(layBuy.AcceptButton, Qt::LeftButton);
            if (layBuy.isVisible())
                layBuy.reject(); // keeps a failure from hanging the run
        });
        layBuy.exec();
    });
    sale.show();
    sale.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sale));
    QTest::mouseClick(sale.Button4, Qt::LeftButton);
    // Two couches at 450.00 and a delivery at 100.00 make the 1000.00 that the rest of the test
    // counts on.
    for (const char *code : {"100", "100", "200"}) {
        sale.Edit1->setFocus();
        QTest::keyClicks(sale.Edit1, QString::fromLatin1(code));
        QTest::keyClick(sale.Edit1, Qt::Key_Return);
    }
    ASSERT_EQ(sale.SaleTotal, Money::units(1000));
    // This answers the sale screen's question; the one for the customer's details is laid ready
    // inside the callback, when the lay-buy form is open.
    boxes.answer(true);
    QTest::keyClick(sale.Edit1, Qt::Key_F6);

    EXPECT_TRUE(boxes.told().isEmpty() && boxes.errors().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.asked(), (QStringList{QStringLiteral("Are you sure you want to convert to a lay buy account"),
                                           QStringLiteral("Are all the client detail filled out!")}));
    EXPECT_EQ(seenTotal, QStringLiteral("1000.00"));
    EXPECT_EQ(seenDeposit, QStringLiteral("100"));
    EXPECT_EQ(seenTerm, QStringLiteral("6"));
    EXPECT_EQ(seenPremium, QStringLiteral("R 90.00"));
    const qlonglong nr = server(QStringLiteral("SELECT MAX(Nr) FROM invoice_db")).toLongLong();
    // The sale screen must still stand on the same sale after the other form has used the shared
    // dataset.
    EXPECT_EQ(s.dm->InvoiceTable.integer(QStringLiteral("Nr")), nr);
    EXPECT_EQ(head(nr, "InvClose"), DocState::LaybO);
    EXPECT_EQ(head(nr, "TermMonths"), QStringLiteral("10"));
    EXPECT_EQ(head(nr, "Premium"), QStringLiteral("90.00"));
    EXPECT_EQ(head(nr, "ClientName"), QStringLiteral("Thandi Mokoena"));
    EXPECT_EQ(head(nr, "InvDate").toInt(), DateToCode(picked));
    EXPECT_EQ(server(QStringLiteral("SELECT CONCAT(Description, ' ', Ammount, ' ', Date, ' ', PaymentType) FROM trans_db")).toString(),
              QStringLiteral("Deposit 100.00 %1 CreditCard").arg(DateToCode(picked)));
    // The label must have been refreshed after the lay-buy form closed, since the sale was open
    // when F6 was pressed.
    EXPECT_EQ(sale.StatusLabel->text(), QStringLiteral("Inv Status: LaybO"));
    // The file holds one command, so the drawer was opened once for the whole handover.
    EXPECT_EQ(drawerBytes().toHex(' '), kEpson.toHex(' '));
}

TEST_F(LayBuyTest, AcceptRefusalsWriteNothing)
{
    // The cases show the order of the checks: a missing payment type stops before the question,
    // while a bad term or deposit is reported after it was answered with Yes. Answering No ends
    // the attempt without a message.
    struct Case {
        const char *what;
        const char *term, *deposit;
        bool chooseType;
        int answer; // -1: no question expected, 0: No, 1: Yes
        QString message;
    } cases[] = {
        {"no payment type", "6", "100", false, -1, QStringLiteral("Choose Payment Type first!")},
        {"details not filled out", "6", "100", true, 0, QString()},
        {"term 0", "0", "100", true, 1, QStringLiteral("The term must be a whole number of months above 0 (\"0\").")},
        {"negative term", "-3", "100", true, 1, QStringLiteral("The term must be a whole number of months above 0 (\"-3\").")},
        {"letters for a term", "six", "100", true, 1, QStringLiteral("The term must be a whole number of months above 0 (\"six\").")},
        {"letters for a deposit", "6", "1OO", true, 1, QStringLiteral("\"1OO\" is not an amount. Type an amount such as 150.00.")},
        {"negative deposit", "6", "-100", true, 1, QStringLiteral("An amount may not be negative (\"-100\").")},
        {"deposit above the total", "6", "1000.01", true, 1, kTooMuch},
    };
    // All cases share one sale, which works because a refusal leaves it open and without a number.
    const qlonglong nr = addSale();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The list is loaded again for each form, so the sale is current when it opens.
        saleScreenList();
        boxes.clear();
                TLayBuyForm &f = open(QStringLiteral("POS"), Money::units(1000));
        typeOver(f.Edit2, QString::fromLatin1(c.term));
        typeOver(f.Edit1, QString::fromLatin1(c.deposit));
        if (c.chooseType)
            choose(f.JvComboBox2, QStringLiteral("Other"));
        if (c.answer >= 0)
            boxes.answer(c.answer == 1);
        QTest::mouseClick(f.AcceptButton, Qt::LeftButton);
        // An empty message stands for no box at all, as when the cashier answers No.
        EXPECT_EQ(boxes.told(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(boxes.asked().size(), c.answer >= 0 ? 1 : 0);
        EXPECT_TRUE(f.isVisible());
        // State, invoice number, payment rows, number counter and drawer are checked in turn, so a
        // refusal that came halfway through the work would be noticed.
        EXPECT_EQ(head(nr, "InvClose"), DocState::Open);
        EXPECT_EQ(head(nr, "InvNo"), QStringLiteral("0"));
        EXPECT_EQ(transRows(), 0);
        EXPECT_EQ(server(QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 0);
        EXPECT_TRUE(drawerBytes().isEmpty());
        // The old form goes before the next pass builds another one.
        form.reset();
    }
    // "Calculate Premium" with a term of 0 explains instead of dividing by it
    saleScreenList();
    boxes.clear();
    TLayBuyForm &f = open(QStringLiteral("POS"), Money::units(1000));
    typeOver(f.Edit2, QStringLiteral("0"));
    QTest::mouseClick(f.CalculatePremiumButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("The term must be a whole number of months above 0 (\"0\").")});
    // The label stays blank, so no stale or partial premium is shown beside the message.
    EXPECT_TRUE(f.PremiumLabel->text().isEmpty());
}

TEST_F(LayBuyTest, UnreadableSettingsAreExplained)
{
    // Each setting is judged by itself: a bad one leaves its own field empty with one message,
    // while the other is still filled in. In the last two cases 12.5 percent of 1000.00 gives 125.
    struct Case {
        const char *deposit, *term;
        QString edit1, edit2;
        QStringList told;
    } cases[] = {
        {"ten", "6", QString(), QStringLiteral("6"),
         {QStringLiteral("The lay-buy deposit in the settings (LayBuySetup/Deposit = \"ten\") is not a number.")}},
        {"12.5", "six", QStringLiteral("125"), QString(),
         {QStringLiteral("The lay-buy term in the settings (LayBuySetup/Term = \"six\") is not a whole number.")}},
        {"12.5", "3", QStringLiteral("125"), QStringLiteral("3"), {}},
    };
    addSale();
    for (const Case &c : cases) {
        // The settings are changed before the form is built, so that it opens with the case's
        // values.
        s.settings().writeString(Keys::LayBuyDeposit, QString::fromLatin1(c.deposit));
        s.settings().writeString(Keys::LayBuyTerm, QString::fromLatin1(c.term));
        boxes.clear();
        saleScreenList();
        TLayBuyForm &f = open(QStringLiteral("POS"), Money::units(1000));
        EXPECT_EQ(f.Edit1->text(), c.edit1) << c.deposit;
        EXPECT_EQ(f.Edit2->text(), c.edit2) << c.term;
        EXPECT_EQ(boxes.told(), c.told);
        form.reset();
    }
}

// Six premiums pay the lay-buy up: "LaybC" with today's date, its stock taken once.
TEST_F(LayBuyTest, SixPaymentsCompleteTheLayBuyAndTakeItsStockOnce)
{
    const qlonglong nr = addLayBuy();
    TLayBuyForm &f = open(QStringLiteral("MAIN"));
    // TabSheet4, the page that POS mode opens on, is still in the tab control but hidden in MAIN
    // mode.
    EXPECT_EQ(f.PageControl1->indexOf(f.TabSheet4), 3);
    EXPECT_FALSE(f.PageControl1->isTabVisible(3));
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    EXPECT_EQ(f.Edit4->text(), QStringLiteral("150.00")); // the premium is offered
    EXPECT_EQ(f.LayBuyTotalLabel->text(), QStringLiteral("1000.00"));
    EXPECT_EQ(f.PayedLabel->text(), QStringLiteral("100.00"));
    EXPECT_EQ(f.OwingLabel->text(), QStringLiteral("900.00"));

    // Cheques occurs once, so the second payment can be found later by its type.
    const QStringList types = {QStringLiteral("Cash"), QStringLiteral("Cheques"), QStringLiteral("CreditCard"),
                               QStringLiteral("Other"), QStringLiteral("Cash"), QStringLiteral("Cash")};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        // The file is removed before each payment, so the bytes found afterwards belong to that
        // payment.
        QFile::remove(drawer);
        // The second payment gets a date of its own, and the others keep the date the page offers.
        pay(QStringLiteral("150.00"), types[i], i == 1 ? QDate(2024, 2, 15) : QDate());
        EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(drawerBytes().toHex(' '), kEpson.toHex(' '));
        // The first payment leaves 750.00 and the sixth leaves 0.00.
        EXPECT_EQ(f.OwingLabel->text(), Money::units(750 - 150 * i).toString());
        EXPECT_EQ(head(nr, "InvClose"), i < 5 ? DocState::LaybO : DocState::LaybC);
        // The two couches leave the shelf with the last payment, from 10 to 8, and not gradually
        // with the earlier ones.
        EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(),
                  i < 5 ? QStringLiteral("10.00") : QStringLiteral("8.00"));
    }
    EXPECT_EQ(pdf.jobs(), 0); // no receipt for a payment
    // Completion replaces the sale date of 10 January 2024 with today's.
    EXPECT_EQ(head(nr, "InvDate").toInt(), TodayCode());
    EXPECT_EQ(f.PayedLabel->text(), QStringLiteral("1000.00"));
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 2")).toString(), QStringLiteral("0.00")); // no stock item
    QSqlQuery cheque = run(QStringLiteral("SELECT Description, Ammount, Date, LinkID, PaymentBy, BranchNo FROM trans_db "
                                          "WHERE PaymentType = 'Cheques'"));
    ASSERT_TRUE(cheque.next());
    EXPECT_EQ(cheque.value(0).toString(), QStringLiteral("Payment"));
    EXPECT_EQ(cheque.value(1).toString(), QStringLiteral("150.00"));
    EXPECT_EQ(cheque.value(2).toInt(), 20240215); // the payment date picked
    EXPECT_EQ(cheque.value(3).toInt(), 1);
    EXPECT_EQ(cheque.value(4).toString(), QStringLiteral("level3"));
    EXPECT_EQ(cheque.value(5).toInt(), 0);
    // Six payments less the one with its own date leaves five for today.
    EXPECT_EQ(server(QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE Description = 'Payment' AND Date = ?"), {TodayCode()}).toInt(), 5);

    // nothing is owed any more: a cent is too much; a payment of nothing takes no stock again
    QFile::remove(drawer);
    pay(QStringLiteral("0.01"));
    EXPECT_EQ(boxes.told(), QStringList{kTooMuch});
    // The seven rows are the deposit and the six payments; the refused cent added none.
    EXPECT_EQ(transRows(), 7);
    EXPECT_TRUE(drawerBytes().isEmpty());
    // A payment of 0.00 is accepted and adds an eighth row, but the lay-buy was complete before
    // it, so the stock stays at 8.
    pay(QStringLiteral("0.00"));
    EXPECT_EQ(transRows(), 8);
    EXPECT_EQ(server(QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(), QStringLiteral("8.00"));
    EXPECT_EQ(head(nr, "InvClose"), DocState::LaybC);
}

TEST_F(LayBuyTest, PaymentRefusalsWriteNothing)
{
    // The limit is what is owing, here 150.00, so 150.01 is one cent too much. An amount with
    // three decimals is refused as no amount instead of being rounded.
    struct Case {
        const char *amount;
        const char *type; // empty: none chosen
        QString message;
    } cases[] = {
        {"200.00", "Cash", kTooMuch},
        {"150.01", "Cash", kTooMuch},
        {"150.00", "", QStringLiteral("Choose Payment type first!")},
        {"abc", "Cash", QStringLiteral("\"abc\" is not an amount. Type an amount such as 150.00.")},
        {"-5", "Cash", QStringLiteral("An amount may not be negative (\"-5\").")},
        {"1.234", "Cash", QStringLiteral("\"1.234\" is not an amount. Type an amount such as 150.00.")},
    };
    // A deposit of 850.00 leaves 150.00, which puts the limit within reach of a single payment.
    const qlonglong nr = addLayBuy(Money::units(850)); // 150.00 owing
    TLayBuyForm &f = open(QStringLiteral("MAIN"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        boxes.clear();
        pay(QString::fromLatin1(c.amount), QString::fromLatin1(c.type));
        EXPECT_EQ(boxes.told(), QStringList{c.message});
        // The one row is the deposit, so the refused payment wrote nothing.
        EXPECT_EQ(transRows(), 1);
        EXPECT_EQ(f.OwingLabel->text(), QStringLiteral("150.00"));
        EXPECT_TRUE(drawerBytes().isEmpty());
    }
    // a type chosen once does not carry over to the next payment after a refresh
    pay(QStringLiteral("50.00"), QStringLiteral("Cash"));
    // This payment is taken, which makes two rows and refreshes the page.
    EXPECT_EQ(transRows(), 2);
    boxes.clear();
    // pay() is not used here because it would enter the page afresh; the page is already current,
    // so what counts is the refresh made by the payment itself.
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    typeOver(f.Edit4, QStringLiteral("50.00"));
    QTest::mouseClick(f.DoPaymentButton, Qt::LeftButton);
    EXPECT_EQ(boxes.told(), QStringList{QStringLiteral("Choose Payment type first!")});
    // 100.00 is still owing, so the lay-buy stays open.
    EXPECT_EQ(head(nr, "InvClose"), DocState::LaybO);
}

TEST_F(LayBuyTest, ListSortsByTitleAndFindsByNumberNameAndRef)
{
    // The open sale and the closed one have names and references that would match the searches,
    // but they are no lay-buys and must not be listed. Upper and lower case are mixed to show that
    // sorting and searching ignore it.
    struct Doc {
        int invNo;
        const char *state, *name, *ref, *total;
    } docs[] = {
        {3, "LaybO", "Smith", "R-200", "300.00"}, {7, "LaybC", "adams", "X1", "100.00"},
        {5, "LaybO", "Smyth", "r-100", "200.00"}, {0, "Open", "Smart", "R-1", "0"},
        {9, "Close", "Sm-closed", "R-1", "50.00"},
    };
    for (const Doc &d : docs)
        run(QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, ClientName, ClientVatNo, InvTotal, InvDate, BranchNo) "
                           "VALUES (?, ?, ?, ?, ?, 20240301, 0)"),
            {d.invNo, QString::fromLatin1(d.state), QString::fromLatin1(d.name), QString::fromLatin1(d.ref),
             QString::fromLatin1(d.total)});
    run(QStringLiteral("INSERT INTO trans_db (Description, Ammount, Date, LinkID, BranchNo) VALUES ('Deposit', 60.00, 20240301, 5, 0), "
                       "('Deposit', 99.00, 20240301, 5, 4)")); // the second is another branch's lay-buy 5
    TLayBuyForm &f = open(QStringLiteral("MAIN"));
    // The list starts out ordered by number, without the documents 0 and 9.
    EXPECT_EQ(listedInvNos(), (QList<qlonglong>{3, 5, 7}));

    // The clicks build on one another: the second click on Name reverses the first, and the column
    // that does not sort leaves both the sort and the order as they were. Inv No starts ascending
    // although the direction had been changed before on another column.
    struct Click {
        const char *title;
        const char *sort;
        QList<qlonglong> order;
    } clicks[] = {
        {"Name", "ClientName", {7, 3, 5}},
        {"Name", "ClientName DESC", {5, 3, 7}},
        {"End of Shifted", "ClientName DESC", {5, 3, 7}}, // does not sort
        {"Inv Total", "InvTotal", {7, 5, 3}},
        {"Ref", "ClientVatNo", {5, 3, 7}},
        {"Inv No", "InvNo", {3, 5, 7}},
        {"Inv No", "InvNo DESC", {7, 5, 3}},
        {"Inv No", "InvNo", {3, 5, 7}},
    };
    for (const Click &c : clicks) {
        clickTitle(f.JvDBGrid2, QString::fromLatin1(c.title));
        EXPECT_EQ(f.LayBuySort, QString::fromLatin1(c.sort)) << c.title;
        EXPECT_EQ(listedInvNos(), c.order) << c.title;
    }

    // The searches also run in sequence. A name or reference matches from its beginning, a number
    // must match whole, and a search without a hit leaves the list where it stood: 99 stays on 7,
    // and the closed sale's name stays on 5.
    struct Search {
        QPushButton *button;
        const char *text;
        int invNo; // where the list stands afterwards
    } searches[] = {
        {f.SearchNameButton, "sm", 3}, {f.SearchRefButton, "R-1", 5}, {f.SearchInvNoButton, "7", 7},
        {f.SearchInvNoButton, "99", 7}, {f.SearchInvNoButton, "5 OR 1=1", 7}, {f.SearchNameButton, "SMY", 5},
        {f.SearchNameButton, "Sm-c", 5}, // a closed sale is no lay-buy
    };
    for (const Search &c : searches) {
        typeOver(f.Edit3, QString::fromLatin1(c.text));
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(s.dm->InvoiceTable.integer(QStringLiteral("InvNo")), c.invNo) << c.text;
    }
    // the search refreshed the payments: only this branch's rows of lay-buy 5
    EXPECT_EQ(s.dm->TransQuery.recordCount(), 1);
    EXPECT_EQ(f.PayedLabel->text(), QStringLiteral("60.00"));
    // Lay-buy 5 totals 200.00 with 60.00 paid; counting the other branch's 99.00 would leave
    // 41.00.
    EXPECT_EQ(f.OwingLabel->text(), QStringLiteral("140.00"));
    // moving in the list by key refreshes too
    f.JvDBGrid2->setFocus();
    // The list is in number order again, so one step down from 5 leads to 7.
    QTest::keyClick(f.JvDBGrid2, Qt::Key_Down);
    EXPECT_EQ(s.dm->InvoiceTable.integer(QStringLiteral("InvNo")), 7);
    EXPECT_EQ(f.PayedLabel->text(), QStringLiteral("0.00"));
    // Lay-buy 7 has no payment rows, so the labels must fall back to 0.00 paid and the full total
    // owing.
    EXPECT_EQ(f.OwingLabel->text(), QStringLiteral("100.00"));
}

TEST_F(LayBuyTest, DetailsAreEditedOnlyAfterEditAndSaved)
{
    const qlonglong nr = addLayBuy(Money::units(100), 6, QStringLiteral("J Ngcobo"));
    TLayBuyForm &f = open(QStringLiteral("MAIN"));
    EXPECT_EQ(f.DBEdit1->text(), QStringLiteral("J Ngcobo"));
    EXPECT_EQ(f.LayBuyNoEdit->text(), QStringLiteral("1"));
    // The fields start out locked, so nothing can be changed before the edit button is pressed.
    EXPECT_TRUE(f.DBEdit1->isReadOnly());
    EXPECT_FALSE(f.DateTimePicker1->isEnabled());
    EXPECT_EQ(f.DateTimePicker1->date(), QDate(2024, 1, 10));

    QTest::mouseClick(f.EditLayBuyButton, Qt::LeftButton);
    EXPECT_FALSE(f.DBEdit1->isReadOnly());
    // The lay-buy number stays locked during editing; payments are linked by it.
    EXPECT_TRUE(f.LayBuyNoEdit->isReadOnly());
    typeOver(f.DBEdit1, QStringLiteral("Jabu Ngcobo"));
    typeOver(f.DBEdit2, QStringLiteral("ACC-77"));
    typeOver(f.DBEdit10, QStringLiteral("8001015009087"));
    f.DateTimePicker1->setDate(QDate(2024, 3, 1));
    // The typed changes are held in the dataset at this point, which is why its state is checked
    // before saving.
    EXPECT_EQ(s.dm->InvoiceState(), QStringLiteral("Edit"));
    QTest::mouseClick(f.SaveLayBuyButton, Qt::LeftButton);
    EXPECT_TRUE(f.DBEdit1->isReadOnly());
    EXPECT_FALSE(f.DateTimePicker1->isEnabled());
    // Saving must lock the fields and also end the dataset's edit.
    EXPECT_EQ(s.dm->InvoiceState(), QStringLiteral("Browse"));
    // The stored columns are read one by one to show which field writes where; the second edit
    // field goes to ClientVatNo and the tenth to RefNo.
    EXPECT_EQ(head(nr, "ClientName"), QStringLiteral("Jabu Ngcobo"));
    EXPECT_EQ(head(nr, "ClientVatNo"), QStringLiteral("ACC-77"));
    EXPECT_EQ(head(nr, "RefNo"), QStringLiteral("8001015009087"));
    EXPECT_EQ(head(nr, "InvDate"), QStringLiteral("20240301"));
    EXPECT_EQ(s.dm->InvoiceTable.text(QStringLiteral("ClientName")), QStringLiteral("Jabu Ngcobo")); // list re-read

    // "Next" saves a change being typed before it turns the page
    QTest::mouseClick(f.EditLayBuyButton, Qt::LeftButton);
    typeOver(f.DBEdit8, QStringLiteral("082 555 0101"));
    QTest::mouseClick(f.NextButton1, Qt::LeftButton);
    EXPECT_EQ(f.PageControl1->currentWidget(), f.TabSheet2);
    // The save button was not pressed, so the stored number proves that turning the page did the
    // saving.
    EXPECT_EQ(head(nr, "ClientTelC"), QStringLiteral("082 555 0101"));
    // The two rows are the sale's couch line and its delivery line.
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), 2);
    EXPECT_EQ(f.PremiumEdit->text(), QStringLiteral("150.00"));
}

TEST_F(LayBuyTest, MainModeStatementListsEveryPaymentAndClosingReleasesTheDatasets)
{
    const qlonglong nr = addLayBuy();
    // The payments are made through the rule, which gives them fixed dates and leaves the drawer
    // file untouched by the screen.
    TakeLayBuyPayment(s.dm->database(), nr, Money::units(150), QStringLiteral("Cash"), QStringLiteral("level3"), 20240210);
    TakeLayBuyPayment(s.dm->database(), nr, Money::fromCents(12345), QStringLiteral("Cheques"), QStringLiteral("level3"), 20240310);
    // The name is changed before the form opens, so the statement must show what the form then
    // reads.
    run(QStringLiteral("UPDATE invoice_db SET ClientName = 'Lerato Dube' WHERE Nr = ?"), {nr});
    TLayBuyForm &f = open(QStringLiteral("MAIN"));
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    QTest::mouseClick(f.PrintStatementButton, Qt::LeftButton);
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pdf.jobs(), 1);
    EXPECT_TRUE(drawerBytes().isEmpty()); // a statement opens no drawer
    const QStringList lines = printedLines();
    // 100.00, 150.00 and 123.45 add up to 373.45, which leaves 626.55 of the 1000.00. A payment
    // missing from the sum would show in both totals.
    for (const QStringList &parts : QList<QStringList>{
             {QStringLiteral("INVOICE / STATEMENT")},
             {QStringLiteral("Lerato Dube")},
             {QStringLiteral("Deposit"), QStringLiteral("2024/01/10"), QStringLiteral("100.00")},
             {QStringLiteral("Payment"), QStringLiteral("2024/02/10"), QStringLiteral("150.00")},
             {QStringLiteral("Payment"), QStringLiteral("2024/03/10"), QStringLiteral("123.45")},
             {QStringLiteral("Payed: R 373.45")},
             {QStringLiteral("Owing: R 626.55")}})
        EXPECT_TRUE(hasLine(lines, parts)) << parts.join(QLatin1Char(' ')).toStdString();

    // The three datasets belong to the session's data module and outlive the form, so closing it
    // has to close them as well.
    f.reject();
    EXPECT_FALSE(s.dm->InvoiceTable.isActive());
    EXPECT_FALSE(s.dm->InvoiceItemTable.isActive());
    EXPECT_FALSE(s.dm->TransQuery.isActive());
    // The statement is put back without the lay-buy filter and sort, so the next user of the
    // dataset does not inherit them.
    EXPECT_EQ(s.dm->InvoiceTable.sql(), QStringLiteral("select * from invoice_db"));
}

} // namespace
