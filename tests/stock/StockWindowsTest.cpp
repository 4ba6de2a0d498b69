// The label, stock report and stock import windows and the stock screen's label
// pieces, driven through their controls with the program's real message boxes
// and file dialogs answered by the test; printed output read back from PDF.

#include "PdfBarcodes.h"
#include "StockData.h"

#include "core/Database.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "core/ui/ProgressFrm.h"
#include "core/ui/QtPrompt.h"
#include "purchasing/PdfText.h"
#include "stock/BarcodeLabels.h"
#include "stock/ui/BarcodePrintingFrm.h"
#include "stock/ui/ImportFrm.h"
#include "stock/ui/StockFrm.h"
#include "stock/ui/StockReportsFrm.h"
#include "stock/ui/StockScreens.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Compared in full with what the windows say, spelling included, so it has to match the program's
// text letter for letter.
const QString kNoPermision = QStringLiteral("You don't have permision to go in here!");

// Holds what each window test needs and takes it down in a fixed order. TearDown destroys the
// window first, while the session, prompt and print target it was given still live. The members
// then go in reverse order of declaration, so data goes before s, whose database it was built on.
// A test queues its answers, files and window handlers before the click that needs them, then
// calls settle().
class StockWindowsTest : public ::testing::Test {
protected:
    PosSession s;
    QtPrompt prompt;
    MessageBoxes answers;
    QTemporaryDir dir;
    // Takes its path from dir, so dir has to stay declared above it.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    std::unique_ptr<StockData> data;
    std::unique_ptr<QWidget> window;

    void SetUp() override
    {
        // The connection comes first because StockData is built on the session's database.
        s.connect();
        data = std::make_unique<StockData>(s.dm->database());
    }

    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
    }

    // Takes ownership of w and deletes the window shown before it, so a reference from an earlier
    // show() or labels() call is dead afterwards. The window is activated because MessageBoxes
    // answers a box only once that box is the active window, and a box whose owner was not in
    // front may be left inactive.
    template <typename W>
    W &show(W *w)
    {
        window.reset(w);
        prompt.setParent(w);
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        return *w;
    }

    TBarcodePrintingForm &labels(const QString &source, qlonglong nr = 0)
    {
        return show(new TBarcodePrintingForm(*s.dm, prompt, pdf, source, nr));
    }

    // Boxes are answered from a 5 ms polling timer, so the event loop has to run before
    // answers.texts() can be relied on. This runs it until nothing is pending, for 5 seconds at
    // most.
    void settle() { QTRY_VERIFY_WITH_TIMEOUT(answers.idle(), 5000); }

    // Drives the next modal window that is no message box. The clicks run on the
    // window's own turn, so the message boxes they open are answered as they come.
    template <typename W>
    void onWindow(std::function<void(W *)> drive, bool *opened)
    {
        // The handler is called from inside the polling timer's own slot. Driving the window there
        // would hold up the very poll that answers its message boxes, so the clicks are put off
        // until the slot has returned. drive is copied because this method returns before the
        // window opens, while opened points at a local of the test that has to live until then.
        answers.onWindow([drive, opened](QWidget *w) {
            auto *f = qobject_cast<W *>(w);
            // The assertion leaves only this lambda. opened then stays false, which is how the
            // test body learns that the wrong window came.
            ASSERT_NE(f, nullptr) << w->metaObject()->className();
            *opened = true;
            QTimer::singleShot(0, f, [drive, f] { drive(f); });
        });
    }

    // A mouse click sent to a hidden or disabled button would have no effect, and the test would
    // fail later in a puzzling place, so the state is checked first. The assertion returns from
    // this helper only, and the test goes on.
    void click(QAbstractButton *b)
    {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // A click on the box itself, as a person aims for it.
    void tick(QCheckBox *b)
    {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        // Without a position QTest clicks the middle of the widget, which on a check box wider
        // than its text can lie outside the part that reacts.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    // The old text is selected first so that the first key replaces it. The keys pass through the
    // control's own handling, unlike a call to setText.
    void type(QLineEdit *e, const QString &text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    // Opening with WriteOnly empties an existing file, so a second call replaces the layout. The
    // file is closed when f goes out of scope, so its text is on disk when the caller goes on.
    void layoutFile(const QString &name, const QByteArray &text = "[Labels]\nWidth=50\n")
    {
        QFile f(QDir(s.dm->StartFolder).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Returns the new item's Nr. The stock number is derived from the barcode: "L1" gives "LM-L1",
    // which the report test looks for.
    qlonglong item(const QString &name, const QString &barcode, const QString &qty, const QString &price = QStringLiteral("9.99"))
    {
        ItemSpec fields;
        fields.description = name;
        fields.barcode = barcode;
        fields.lmStockNo = QStringLiteral("LM-") + barcode;
        fields.qty = qty;
        fields.price = price;
        return data->item(fields);
    }
};

// --- labels ---------------------------------------------------------------------------------

TEST_F(StockWindowsTest, FullBarcodeListWithRangeAndLimitFromTheStockScreen)
{
    layoutFile(QStringLiteral("Barcode.rav"));
    item(QStringLiteral("Bolt"), QStringLiteral("B100"), QStringLiteral("4"));
    item(QStringLiteral("Cap"), QStringLiteral("C100"), QStringLiteral("8"));
    item(QStringLiteral("Eye"), QStringLiteral("E100"), QStringLiteral("2"));
    s.loginAs(4);
    TStockForm &stock = show(new TStockForm(*s.dm, prompt, pdf));
    bool opened = false;
    // Queued before the menu action is triggered, because poll() leaves a dialog alone when no
    // handler is waiting for it. The range B to D takes in Bolt and Cap and leaves out Eye.
    onWindow<TBarcodePrintingForm>([&](TBarcodePrintingForm *f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Barcode Printing"));
        EXPECT_EQ(f->LabelSource, LabelSources::StockA);
        EXPECT_FALSE(f->LayoutNotice->isVisible()); // the layout file is there
        type(f->Edit1, QStringLiteral("B"));
        type(f->Edit2, QStringLiteral("D"));
        tick(f->CheckBox1);
        f->JvSpinEdit1->setFocus();
        f->JvSpinEdit1->selectAll();
        QTest::keyClicks(f->JvSpinEdit1, QStringLiteral("3"));
        click(f->JvBitBtn2);
        click(f->JvBitBtn1);
    }, &opened);
    stock.FullBarcodeList1->trigger();
    settle();
    EXPECT_TRUE(opened);
    ASSERT_EQ(pdf.jobs(), 1);
    const QString page = PdfPages(pdf.path()).value(0);
    // Two columns: Bolt's 4 make 2 rows, Cap's 8 would make 4, the limit stops at 3 rows.
    EXPECT_EQ(page.count(QStringLiteral("Bolt")), 4) << page;
    EXPECT_EQ(page.count(QStringLiteral("Cap")), 2) << page;
    EXPECT_FALSE(page.contains(QStringLiteral("Eye"))) << page;
    // Each code is listed once however many labels carry it: six labels here, two entries.
    EXPECT_EQ(PdfBarcodes(pdf.path()), (QStringList{QStringLiteral("CODE-128:B100"), QStringLiteral("CODE-128:C100")}));
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(QLatin1Char('|'));
}

// Bars too narrow for a scanner: the notice line names the items before the
// labels print, and the rest are left out of it.
TEST_F(StockWindowsTest, TheNoticeLineNamesItemsWhoseBarsAreTooNarrowToScan)
{
    layoutFile(QStringLiteral("Barcode.rav"));
    ItemSpec lamp;
    lamp.description = QStringLiteral("Desk lamp");
    // Twenty characters need far more bars than the four of "B100", which is what makes this
    // item's bars too narrow while Bulb's are not.
    lamp.barcode = QStringLiteral("ABCDEFGHIJ0123456789");
    lamp.qty = QStringLiteral("2");
    data->item(lamp);
    item(QStringLiteral("Bulb"), QStringLiteral("B100"), QStringLiteral("2"));
    s.loginAs(3);
    // The job opens the preview: what the window says then is what the person sees
    // while deciding to print.
    struct Watched : PrintTarget {
        PrintTarget &paper;
        // Set only after the window exists, since the window needs the target for its constructor.
        // It has to be set before the first print, as calling an empty std::function throws.
        std::function<void()> opening;
        explicit Watched(PrintTarget &p) : paper(p) {}
        void print(const QString &title, const QPageLayout &layout, const PaintJob &paint) override
        {
            // Runs before the job is passed on, so it sees the notice as it stands when printing
            // begins, not as it is left afterwards.
            opening();
            paper.print(title, layout, paint);
        }
    } watched(pdf);
    TBarcodePrintingForm &f = show(new TBarcodePrintingForm(*s.dm, prompt, watched, LabelSources::StockA));
    EXPECT_FALSE(f.LayoutNotice->isVisible());
    QString noticeWhilePrinting;
    // A hidden notice is recorded as an empty string, so the later comparison with the notice's
    // text also proves that it was visible at that moment.
    watched.opening = [&] { noticeWhilePrinting = f.LayoutNotice->isVisible() ? f.LayoutNotice->text() : QString(); };
    click(f.JvBitBtn2);
    settle();
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(QLatin1Char('|'));
    EXPECT_EQ(noticeWhilePrinting, f.LayoutNotice->text());
    EXPECT_TRUE(f.LayoutNotice->isVisible());
    // Only the leading "0." of the width is compared, which leaves the exact figure free to
    // change.
    EXPECT_TRUE(f.LayoutNotice->text().contains(QStringLiteral("\"Desk lamp\" (ABCDEFGHIJ0123456789, 0.")))
        << f.LayoutNotice->text();
    EXPECT_TRUE(f.LayoutNotice->text().contains(QStringLiteral("[Barcode1] Width"))) << f.LayoutNotice->text();
    EXPECT_FALSE(f.LayoutNotice->text().contains(QStringLiteral("Bulb"))) << f.LayoutNotice->text();
    EXPECT_EQ(pdf.jobs(), 1);
}

TEST_F(StockWindowsTest, TransferLabelsSayOnceThatTheBuiltInLayoutIsUsed)
{
    s.settings().writeBool(Keys::Barcodetype, false);
    s.settings().writeBool(Keys::Barcodeprice, true);
    // The stock quantity is 0 while the transfer line says 2, so the two labels expected below can
    // only come from the line. The barcode is a valid EAN-13: the first twelve digits weigh 20 + 3
    // * 23 = 89, and 1 brings that to 90, so the last digit is 1.
    const qlonglong lamp = item(QStringLiteral("Lamp"), QStringLiteral("4006381333931"), QStringLiteral("0"));
    const qlonglong gone = item(QStringLiteral("Gone"), QStringLiteral("G1"), QStringLiteral("0"));
    const qlonglong transfer = data->transfer(data->branch(QStringLiteral("North")), false);
    data->transferLine(transfer, gone, QStringLiteral("2"));
    data->transferLine(transfer, lamp, QStringLiteral("2"));
    // The item is deleted after its transfer line was written, which leaves a line that points at
    // nothing. It is the first line of the transfer, so printing has to pass over it without a
    // message and still reach Lamp.
    RunSql(s.dm->database(), QStringLiteral("DELETE FROM stock_db WHERE Nr = ?"), {gone});
    s.loginAs(3);
    TBarcodePrintingForm &f = labels(LabelSources::StockT, transfer);
    EXPECT_TRUE(f.LayoutNotice->isVisible());
    EXPECT_TRUE(f.LayoutNotice->text().contains(QStringLiteral("\"BarcodeSingle.rav\" is not in")))
        << f.LayoutNotice->text();
    click(f.JvBitBtn2);
    settle();
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(QLatin1Char('|'));
    const QString page = PdfPages(pdf.path()).value(0);
    EXPECT_EQ(page.count(QStringLiteral("Lamp")), 2) << page;
    EXPECT_FALSE(page.contains(QStringLiteral("R "))) << page; // prices are not shown
    EXPECT_EQ(PdfBarcodes(pdf.path()), QStringList{QStringLiteral("EAN-13:4006381333931")});

    // A transfer without lines has nothing to print.
    TBarcodePrintingForm &empty = labels(LabelSources::StockT, data->transfer(1, false));
    click(empty.JvBitBtn2);
    settle();
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("There are no labels to print.")});
    // Still the one job from the first window: the empty transfer never reached the print target.
    EXPECT_EQ(pdf.jobs(), 1);
}

TEST_F(StockWindowsTest, ADocumentsLabelsFromOneCallAndABadLayoutFile)
{
    const qlonglong lamp = item(QStringLiteral("Lamp"), QStringLiteral("L1"), QStringLiteral("0"), QStringLiteral("12.5"));
    const qlonglong doc = data->document(QStringLiteral("Open"), 20240315);
    // The quantity of 1 still fills a whole row of two labels, which is why the price is expected
    // twice on one line below.
    data->line(doc, lamp, {}, QStringLiteral("1"));
    layoutFile(QStringLiteral("Barcode.rav"), "[Labels]\nColumns=seven\n");
    s.loginAs(3);
    bool opened = false;
    onWindow<TBarcodePrintingForm>([&](TBarcodePrintingForm *f) {
        EXPECT_EQ(f->LabelSource, LabelSources::InvItem);
        click(f->JvBitBtn2); // the file cannot be used: said, nothing printed
        // The file is replaced while the window stays open, so the second press has to read the
        // layout again instead of keeping what the first press found.
        layoutFile(QStringLiteral("Barcode.rav"));
        click(f->JvBitBtn2);
        click(f->JvBitBtn1);
    }, &opened);
    ShowBarcodeLabels(*s.dm, prompt, pdf, LabelSources::InvItem, doc, nullptr);
    settle();
    EXPECT_TRUE(opened);
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("[Labels] Columns: \"seven\" is not a number"))) << answers.texts()[0];
    ASSERT_EQ(pdf.jobs(), 1);
    EXPECT_TRUE(HasLine(PdfPages(pdf.path()).value(0), {QStringLiteral("R 12.50"), QStringLiteral("R 12.50")}));
}

TEST_F(StockWindowsTest, TheStockScreensSingleLabelByItemQuantity)
{
    item(QStringLiteral("Lamp"), QStringLiteral("LAMP-5"), QStringLiteral("5"));
    s.loginAs(4);
    TStockForm &stock = show(new TStockForm(*s.dm, prompt, pdf));
    click(stock.JvSpeedButton2); // one row of two labels; the missing layout file said once
    settle();
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("\"Barcode.rav\" is not in"))) << answers.texts()[0];
    EXPECT_EQ(PdfPages(pdf.path()).value(0).count(QStringLiteral("Lamp")), 2);
    tick(stock.CheckBox1);
    click(stock.JvSpeedButton2); // Qty 5 on two columns: 3 rows
    settle();
    // Still one message in all: the second print does not repeat the notice about the missing
    // file.
    EXPECT_EQ(answers.texts().size(), 1);
    // Three rows of two make 6 labels, one more than the quantity of 5, because a row is always
    // filled. The count is 6 and not 8 because the PDF holds only the latest job.
    EXPECT_EQ(PdfPages(pdf.path()).value(0).count(QStringLiteral("Lamp")), 6);
    EXPECT_EQ(PdfBarcodes(pdf.path()), QStringList{QStringLiteral("CODE-128:LAMP-5")});
    EXPECT_EQ(pdf.jobs(), 2);
}

// --- stock reports ---------------------------------------------------------------------------

TEST_F(StockWindowsTest, StockReportsByRightsBranchAndPeriod)
{
    const qlonglong north = data->branch(QStringLiteral("North"));
    data->branch(QStringLiteral("South"));
    const qlonglong lamp = item(QStringLiteral("Lamp"), QStringLiteral("L1"), QStringLiteral("3"));
    // The same stock number as Lamp but in the North branch, with 2 in stock against an alert
    // quantity of 5, so it belongs on that branch's out-of-stock list.
    ItemSpec copy;
    copy.description = QStringLiteral("North lamp");
    copy.lmStockNo = QStringLiteral("LM-L1");
    copy.qty = QStringLiteral("2");
    copy.alertQty = QStringLiteral("5");
    copy.branch = north;
    data->item(copy);
    // Six sold on 10 January 2024, inside the period that is set further down for the average
    // sales.
    data->line(data->document(QStringLiteral("Close"), 20240110), lamp, QStringLiteral("LM-L1"), QStringLiteral("6"));

    s.loginAs(3);
    TStockReportsForm &f = show(new TStockReportsForm(*s.dm, prompt, pdf));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Stock Reports"));
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_TRUE(f.JvCheckBox1->isChecked());
    EXPECT_FALSE(f.JvDBLookupCombo1->isEnabled());
    const QDate today = QDate::currentDate();
    EXPECT_EQ(f.FromDate->date(), QDate(today.year(), today.month(), 1));
    EXPECT_EQ(f.ToDate->date(), QDate(today.year(), today.month(), today.daysInMonth()));
    for (QPushButton *b : {f.JvBitBtn1, f.JvBitBtn2, f.JvBitBtn5})
        click(b);
    settle();
    EXPECT_EQ(answers.texts(), (QStringList{kNoPermision, kNoPermision, kNoPermision}));
    EXPECT_EQ(pdf.jobs(), 0);
    answers.clear();

    // The login changes while the window stays open, so the rights have to be looked up at each
    // press and not once when the window is made.
    s.loginAs(4);
    click(f.JvBitBtn1);
    EXPECT_EQ(pdf.lastTitle(), QStringLiteral("Stock List"));
    QString page = PdfPages(pdf.path()).value(0);
    EXPECT_TRUE(page.contains(QStringLiteral("Stock List for ") + today.toString(QStringLiteral("yyyy/MM/dd")))) << page;
    // The comparison is case-sensitive, so the "lamp" in "North lamp" cannot satisfy it.
    EXPECT_TRUE(page.contains(QStringLiteral("Lamp"))) << page;
    EXPECT_FALSE(page.contains(QStringLiteral("North lamp"))) << page;

    // The branch's out-of-stock list.
    tick(f.CheckBox1);
    EXPECT_TRUE(f.JvDBLookupCombo1->isEnabled());
    f.JvDBLookupCombo1->setCurrentIndex(f.JvDBLookupCombo1->findText(QStringLiteral("North")));
    click(f.JvBitBtn2);
    page = PdfPages(pdf.path()).value(0);
    EXPECT_TRUE(page.contains(QStringLiteral("Out of stock List for"))) << page;
    EXPECT_TRUE(HasLine(page, {QStringLiteral("LM-L1"), QStringLiteral("North lamp"), QStringLiteral("2.00")})) << page;

    // The average sales need the shop's heading lines.
    f.FromDate->setDate({2024, 1, 1});
    f.ToDate->setDate({2024, 1, 31});
    click(f.JvBitBtn5);
    settle();
    ASSERT_EQ(answers.texts().size(), 1);
    EXPECT_TRUE(answers.texts()[0].contains(QStringLiteral("client.txt"))) << answers.texts()[0];
    QFile client(QDir(s.dm->StartFolder).filePath(QStringLiteral("client.txt")));
    ASSERT_TRUE(client.open(QIODevice::WriteOnly));
    client.write("Lamp Shop\r\n");
    // Closed by hand because client is still in scope at the next click, and the buffered text
    // might not be on disk by then.
    client.close();
    click(f.JvBitBtn5);
    EXPECT_EQ(pdf.lastTitle(), QStringLiteral("Average sales per month"));
    page = PdfPages(pdf.path()).value(0);
    EXPECT_TRUE(page.contains(QStringLiteral("Lamp Shop"))) << page;
    // Six sold over a period of one month gives an average of 6.
    EXPECT_TRUE(HasLine(page, {QString::number(lamp), QStringLiteral("LM-L1"), QStringLiteral("Lamp"), QStringLiteral(" 6 ")}))
        << page;
    EXPECT_EQ(answers.texts().size(), 1);
}

TEST_F(StockWindowsTest, WithoutADefaultPrinterAReportStillOpensInItsPreview)
{
    // A print server that is not there: the system has no default printer.
    qputenv("CUPS_SERVER", QFile::encodeName(dir.filePath(QStringLiteral("no-cups-here.sock"))));
    item(QStringLiteral("Lamp"), QStringLiteral("L1"), QStringLiteral("3"));
    s.loginAs(4);
    DefaultPrinterTarget preview(true);
    TStockReportsForm &f = show(new TStockReportsForm(*s.dm, prompt, preview));
    bool shown = false;
    // Uses MessageBoxes directly because the preview only has to be recognised and dismissed. The
    // rejection is put off to the next turn of the event loop, so that the poll which called this
    // handler can return first.
    answers.onWindow([&](QWidget *w) {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(w);
        ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Stock List"));
        QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    click(f.JvBitBtn1);
    settle();
    // The variable belongs to the whole process, so leaving it set would also take the print
    // server away from the tests that follow.
    qunsetenv("CUPS_SERVER");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(answers.texts().isEmpty()) << answers.texts().join(QLatin1Char('|'));
}

// --- stock import ----------------------------------------------------------------------------

QString writeCsv(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and so works only in
    // void functions.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The data rows in the tests below follow this column order.
const QByteArray kHeader = "\"SuppCode\",\"Description\",\"MatlCat\",\"MatID\",\"CostPrice1\",\"ReorderLevel\"\r\n";

TEST_F(StockWindowsTest, ImportFromTheStockScreenByRightsAndQuestion)
{
    // The comma in "Lamp, brass" stands inside quotes, so it has to stay part of one field and not
    // shift the columns after it.
    const QString csv = writeCsv(dir.filePath(QStringLiteral("supplier.csv")),
                                 kHeader + "\"S2\",\"Lamp, brass\",\"Lights\",\"6001\",\"12.5\",\"2\"\r\n"
                                           "\"S1\",\"Bulb\",\"Bulbs\",\"6002\",\"1\",\"10\"\r\n");
    s.loginAs(4);
    TStockForm &stock = show(new TStockForm(*s.dm, prompt, pdf));
    const int listed = s.dm->StockTable.recordCount();
    bool opened = false;
    onWindow<TImportForm>([&](TImportForm *f) {
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Import CSV Files"));
        answers.chooseFile(csv);
        click(f->JvBitBtn2);
        EXPECT_EQ(f->JvDBGrid1->model()->rowCount(), 2);
        EXPECT_EQ(f->JvDBGrid1->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("SuppCode"));
        EXPECT_EQ(f->JvDBGrid1->model()->index(0, 1).data().toString(), QStringLiteral("Lamp, brass"));
        EXPECT_GE(f->JvDBGrid1->columnWidth(1), 200);
        click(f->JvBitBtn3); // rights 4: refused
        // The open window has to accept the new rights at the next press. One answer is queued for
        // each question: No leaves the stock alone, Yes imports it.
        s.loginAs(5);
        answers.answer(false);
        click(f->JvBitBtn3);
        answers.answer(true);
        click(f->JvBitBtn3);
        click(f->JvBitBtn1);
    }, &opened);
    stock.ImportStock1->trigger();
    settle();
    EXPECT_TRUE(opened);
    // In order: the refusal, the question answered No, the question answered Yes, and the result.
    ASSERT_EQ(answers.texts().size(), 4);
    EXPECT_EQ(answers.texts()[0], kNoPermision);
    EXPECT_TRUE(answers.texts()[1].startsWith(QStringLiteral("Are you sure you want to import the Stock?")));
    EXPECT_TRUE(answers.texts()[1].contains(QStringLiteral("also when the file was imported before")));
    EXPECT_EQ(answers.texts()[3], QStringLiteral("2 stock items were imported."));
    EXPECT_EQ(data->count(QStringLiteral("stock_db")), 2);
    // The file lists the lamp first, yet the bulb gets the lower Nr, so the items do not go in by
    // file order.
    EXPECT_EQ(data->value(QStringLiteral("SELECT GROUP_CONCAT(Description ORDER BY Nr SEPARATOR '|') FROM stock_db")).toString(),
              QStringLiteral("Bulb|Lamp, brass"));
    // The stock screen lists the new items.
    EXPECT_EQ(s.dm->StockTable.recordCount(), listed + 2);
}

// Progress goes in hundredths of the work, whatever the machine's speed, and each
// step lets the window's events through: a timer of the test gets its turn at
// every step, while the file is read (here mostly one field of 3 MB), while it is
// checked and while its items go in. The file is Windows-1252, which the window
// says before anything is imported.
TEST_F(StockWindowsTest, TheImportShowsItsProgressAndStaysResponsiveThroughout)
{
    const QString csv = dir.filePath(QStringLiteral("supplier.csv"));
    constexpr int kRows = 2000;
    {
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\"SuppCode\",\"Description\",\"MatlCat\",\"MatID\",\"CostPrice1\",\"ReorderLevel\",\"Notes\"\r\n");
        // Byte 0x96 is an en dash in Windows-1252 and cannot stand alone in UTF-8, so it settles
        // the encoding. The space after it matters, because a hex escape takes in every hex digit
        // that follows, and the b of "brass" is one.
        f.write("S0,Lamp \x96 brass,Lights,7000000,12.50,1,\"" + QByteArray(3 * 1024 * 1024, 'n') + "\"\r\n");
        // Starts at 1 because the long row above is row 0, which makes kRows rows in all, each
        // with its own MatID.
        for (int i = 1; i < kRows; ++i)
            f.write("S" + QByteArray::number(i % 7) + ",Item " + QByteArray::number(i) + ",G,"
                    + QByteArray::number(7000000 + i) + ",1.25,2,\r\n");
    }
    s.loginAs(5);
    TImportForm &f = show(new TImportForm(*s.dm, prompt));
    // What the progress window shows at each turn the timer gets, by its caption.
    QHash<QString, QSet<int>> seen;
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        // Looked up afresh at every tick, since the progress window need not exist between the
        // phases. The value is turned into whole percent, so 1000 of 2000 is recorded as 50, and a
        // maximum of 0 is raised to 1 to avoid dividing by zero.
        const auto *bar = f.findChild<TProgressForm *>();
        if (bar && bar->isVisible())
            seen[bar->windowTitle()].insert(bar->ProgressBar->value() * 100 / std::max(1, bar->ProgressBar->maximum()));
    });
    // An interval of 0 fires whenever events are processed, so turns counts how often the import
    // let the event loop run.
    ticker.start(0);
    answers.chooseFile(csv);
    click(f.JvBitBtn2);
    EXPECT_EQ(f.JvDBGrid1->model()->rowCount(), kRows);
    EXPECT_TRUE(f.ReadNotice->isVisible());
    EXPECT_TRUE(f.ReadNotice->text().contains(QStringLiteral("read as Windows-1252"))) << f.ReadNotice->text();
    EXPECT_EQ(f.JvDBGrid1->model()->index(0, 1).data().toString(), QStringLiteral("Lamp \u2013 brass"));
    answers.answer(true);
    click(f.JvBitBtn3);
    settle();
    ticker.stop();
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(answers.texts()[1], QStringLiteral("%1 stock items were imported.").arg(kRows));
    EXPECT_EQ(data->count(QStringLiteral("stock_db")), kRows);
    for (const QString &caption : {QStringLiteral("Reading the import file..."), QStringLiteral("Checking the import file..."),
                                   QStringLiteral("Importing the stock...")}) {
        // A caption that never appeared gives an empty set, which fails the checks below with a
        // count of 0 steps.
        const QSet<int> &steps = seen.value(caption);
        // At most 101 different percentages can be seen. Asking for 50 leaves room for steps the
        // ticker misses, while 100 itself must be seen, so each phase has to show its full bar
        // before it goes away.
        EXPECT_GE(steps.size(), 50) << caption.toStdString() << " showed " << steps.size() << " steps";
        EXPECT_TRUE(steps.contains(100)) << caption.toStdString();
    }
    // Three phases of at least 50 steps each.
    EXPECT_GE(turns, 150);
}

// A connection lost while the import is committed: the server may or may not
// have kept it, so the window says just that and how to find out, and counts the
// items with the file's barcodes when "Import Stock QMV" is pressed again.
TEST_F(StockWindowsTest, AnImportWhoseCommitLostTheConnectionSaysItMayOrMayNotBeSaved)
{
    // Shares barcode 6001 with the file's first row, so the count is 1 before the import. A saved
    // import would add 6001 and 6002 and make it 3. The file's third row has no barcode and is not
    // counted.
    item(QStringLiteral("Old lamp"), QStringLiteral("6001"), QStringLiteral("1"));
    const QString csv = writeCsv(dir.filePath(QStringLiteral("supplier.csv")),
                                 kHeader + "S1,Lamp,Lights,6001,12.5,2\r\nS2,Bulb,Bulbs,6002,1,10\r\n"
                                           "S3,Shade,Shades,,3,1\r\n");
    // The program's prompt, which drops the connection once the last row has gone
    // in: right before the commit, as a link that fails there would.
    struct CuttingPrompt : QtPrompt {
        std::function<void()> cut;
        void progress(const QString &caption, int done, int total) override
        {
            QtPrompt::progress(caption, done, total);
            // std::exchange empties cut before the old function runs, so the connection is dropped
            // once only and the second import gets past the same point.
            if (caption == QStringLiteral("Importing the stock...") && done == total && cut)
                std::exchange(cut, nullptr)();
        }
    } cutting;
    // A second connection does the killing, so it outlives the session it ends.
    QSqlDatabase killer = ConnectAdmin(QStringLiteral("import_killer"), TestServers::get().localHost);
    // Read before the import starts, while the program's own session is still there to give its
    // id.
    const qlonglong session = SqlValue(s.dm->database(), QStringLiteral("SELECT CONNECTION_ID()")).toLongLong();
    cutting.cut = [&] { RunSql(killer, QStringLiteral("KILL CONNECTION ?"), {session}); };
    s.loginAs(5);
    // Shown by hand and not through show(), which would make the fixture's prompt the window's
    // child and not the cutting one.
    auto *f = new TImportForm(*s.dm, cutting);
    window.reset(f);
    cutting.setParent(f);
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    answers.chooseFile(csv);
    click(f->JvBitBtn2);
    EXPECT_FALSE(f->ReadNotice->isVisible()); // plain ASCII is UTF-8
    answers.answer(true);
    click(f->JvBitBtn3);
    settle();
    ASSERT_EQ(answers.texts().size(), 2);
    EXPECT_EQ(answers.errors(), QStringList{QStringLiteral(
        "The connection to the database was lost while the import was being saved: it may or may not have been saved.\n"
        "To check, count the stock items with the file's barcodes (MatID): the count was 1 before the import, so 3 "
        "means it was saved and 1 that it was not. Press \"Import Stock QMV\" again to have them counted.")});
    EXPECT_FALSE(answers.texts()[1].contains(QStringLiteral("Nothing was imported")));

    // Pressed again: the count says it was not saved (the server rolled it back),
    // and this time the items go in.
    answers.clear();
    answers.answer(true);
    click(f->JvBitBtn3);
    settle();
    // In order: the result of the count, the import question, and the number imported.
    ASSERT_EQ(answers.texts().size(), 3) << answers.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(answers.texts()[0], QStringLiteral("The stock items with the file's barcodes count 1 now and counted 1 "
                                                 "before the import whose saving was lost: it was not saved."));
    EXPECT_EQ(answers.texts()[2], QStringLiteral("3 stock items were imported."));
    // The old lamp and the three rows of the file, so nothing of the first attempt was kept.
    EXPECT_EQ(data->count(QStringLiteral("stock_db")), 4);
    // Qt expects no handle to a connection to be left when it is removed, so this one is cleared
    // first.
    killer = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("import_killer"));
}

} // namespace
