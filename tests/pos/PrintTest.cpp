// Printed output read back as a person would get it: receipt bytes, and PDF files
// read with pdftotext, pdfinfo and pdftoppm.
#include "PtyPair.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/print/PageWriter.h"
#include "core/print/PrintTarget.h"
#include "pos/Devices.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"
#include "pos/print/PosPrinting.h"
#include "pos/print/ReceiptSlip.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {

// SetUp stores this number as the cash debtor, and Doc uses it as its default debtor. A document
// with another number, such as D100, prints with debtor wording instead.
const QString kCashDebtor = QStringLiteral("CASH01");
// The length is given because the command holds a zero byte. Built from the literal alone, the
// array would end before that byte, after two of its five bytes.
const QByteArray kEpson("\x1B\x70\x00\x19\xFA", 5);

// The defaults describe a closed cash sale of 90.00 paid with 100.00, so a test sets just the
// fields it is about. The text fields without a default stay null.
struct Doc {
    int invNo = 41;
    int branchNo = 2;
    QString state = QStringLiteral("Close");
    QString payCode = QStringLiteral("Cash");
    // Dates are whole numbers in year, month, day order: 20240315 comes out on paper as
    // 2024/03/15.
    int date = 20240315;
    QString by = QStringLiteral("Thandi");
    QString name = QStringLiteral("Cash");
    QString vatNo, adr1, adr2, adr3, pcode, telW, telC;
    QString glDebNo = kCashDebtor;
    // This goes into the row as given and is not worked out from the lines. The sixty-line test
    // leaves it at 90.00 and still expects 60.00 in print, so the printed total there does not
    // come from this column.
    QString total = QStringLiteral("90.00");
    QString tendered = QStringLiteral("100.00");
    QString premium = QStringLiteral("0.00");
};

// Tests fill this with designated initializers, which must follow the order of declaration; moving
// a field breaks those calls. The price is for one unit before discount, and the discount is a
// percentage.
struct Line {
    QString description;
    QString qty = QStringLiteral("1");
    QString price;
    QString discount = QStringLiteral("0");
    QString comment;
    QString lmStockNo;
    QString modelNo;
};

// Bytes are compared as spaced hex so that a failed check shows control bytes legibly.
std::string hex(const QByteArray &bytes)
{
    return bytes.toHex(' ').toStdString();
}

// Runs a tool to its end and returns what it wrote to standard output. A failure is recorded
// without stopping the test, because a function that returns a value cannot use the ASSERT macros;
// the caller then works with whatever output there was.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished is also false when the program could not be started, so a tool that is not
    // installed is reported here as well as one that takes over 30 seconds.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF's text in its layout, blanks run together, pages split at form feeds.
QStringList pdfPages(const QString &pdf)
{
    // The final dash sends the text to standard output, where run picks it up, so no text file is
    // left behind.
    QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // Just blanks and tabs are merged. Line feeds and form feeds have to survive, since they are
    // what separates lines and pages afterwards.
    text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    QStringList pages = text.split(QLatin1Char('\f'));
    // pdftotext ends a page with a form feed, so the split yields an empty piece after the last
    // page. Dropping it keeps the size of the list equal to the number of pages.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString pdfText(const QString &pdf)
{
    // The form feeds go back in between pages, but callers split at line feeds, so the first line
    // of a later page starts with one. findLine is not disturbed by that, as it looks for parts
    // inside a line.
    return pdfPages(pdf).join(QLatin1Char('\f'));
}

int pdfPageCount(const QString &pdf)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {pdf}));
    // The -1 cannot equal a real page count, so output without a page count fails the comparison
    // in the test.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Index of the first text line at or after `from` that contains every part, -1 if none.
int findLine(const QStringList &lines, const QStringList &parts, int from = 0)
{
    // The parts may stand in any order on the line, and each is a case-sensitive substring. A
    // short part is therefore weak: "INVOICE" is also found in "DEBTOR INVOICE", and "A" in any
    // line with a capital A. Passing the index after an earlier hit finds the next one.
    for (int i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const QString &p : parts)
            all = all && lines[i].contains(p);
        if (all)
            return i;
    }
    return -1;
}

// The shared ground for the printing tests: it stores documents, lines and payments straight into
// the tables, puts the side files in the start folder, and leaves printing and reading back to the
// test.
class PrintTest : public ::testing::Test {
protected:
    PosSession s;
    QSqlDatabase db;
    // The folder that holds client.txt, footer.txt and logo.bmp. Tests write or delete those files
    // here to steer what printing finds.
    QString start;
    // The one output path of a test. Where cases run in a loop they share it, so a case has to
    // read its PDF before the next one prints.
    QString pdf;

    // MissingSideFileIsReportedByName calls this again inside a running test to get the deleted
    // files back, so it must stay repeatable: the files are overwritten and the setting is written
    // anew.
    void SetUp() override
    {
        // The connection comes first; the database handle and the start folder are taken from the
        // data module after it.
        s.connect();
        db = s.dm->database();
        start = s.dm->StartFolder;
        pdf = s.folder.filePath(QStringLiteral("out.pdf"));
        s.settings().writeString(Keys::LMCashDebNo, kCashDebtor);
        // This file ends its lines with LF and footer.txt with CR LF. The receipt is expected to
        // have CR LF throughout, so the pair covers both kinds of input.
        writeText(QStringLiteral("client.txt"), "Mostrel Test Shop\n12 Long Street, Cape Town 8001\nVAT No 4123456789\n");
        writeText(QStringLiteral("footer.txt"), "Thank you for shopping with us.\r\nGoods remain ours until paid in full.\r\n");
        writeLogo(200, 100);
    }

    void writeText(const QString &name, const QByteArray &text)
    {
        QFile f(start + QLatin1Char('/') + name);
        // An ASSERT in a helper returns from the helper, not from the test that called it. If the
        // file cannot be opened the failure is recorded and the test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // A logo of the given shape: a red field (so its edges can be found on the page).
    void writeLogo(int w, int h)
    {
        QImage logo(w, h, QImage::Format_RGB32);
        logo.fill(QColor(220, 0, 0));
        ASSERT_TRUE(logo.save(start + QStringLiteral("/logo.bmp"), "BMP"));
    }

    // Inserts the header row and returns its key, Nr, which the print functions take. That key is
    // not the invoice number: InvNo and BranchNo together are what is printed, as in "2 / 41".
    qlonglong document(const Doc &d)
    {
        RunSql(db, QStringLiteral(
            "INSERT INTO invoice_db (InvNo, BranchNo, InvClose, InvoiceType, InvDate, InvBy, ClientName, ClientVatNo, "
            "ClientAdr1, ClientAdr2, ClientAdr3, ClientPCode, ClientTelW, ClientTelC, GLDebNo, InvTotal, AmmTendered, "
            "Premium, ShiftSet) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '')"),
            {d.invNo, d.branchNo, d.state, d.payCode, d.date, d.by, d.name, d.vatNo, d.adr1, d.adr2, d.adr3, d.pcode,
             d.telW, d.telC, d.glDebNo, d.total, d.tendered, d.premium});
        // LAST_INSERT_ID belongs to the connection and its latest insert, so this must run on the
        // same handle with no other insert in between.
        return SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }

    void line(qlonglong doc, const Line &l)
    {
        // Lines hang on the document's key Nr, unlike payments, which are tied to the invoice
        // number and branch.
        RunSql(db, QStringLiteral(
            "INSERT INTO invoiceitem_db (LinkId, Description, Qty, Price, Discount, Comment, LMStockNo, ModelNo) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {doc, l.description, l.qty, l.price, l.discount, l.comment, l.lmStockNo, l.modelNo});
    }

    // A payment is stored under invoice number and branch, not under the document key. Two
    // branches can therefore have payments with the same LinkID, told apart by BranchNo alone.
    void payment(int invNo, int branchNo, const QString &description, const QString &amount, int date)
    {
        RunSql(db, QStringLiteral(
            "INSERT INTO trans_db (Description, Ammount, Date, LinkID, PaymentType, PaymentBy, BranchNo) "
            "VALUES (?, ?, ?, ?, 'Cash', 'Thandi', ?)"), {description, amount, date, invNo, branchNo});
    }

    // A cash sale of one 100.00 line at 10 percent discount: total 90.00.
    qlonglong discountedSale(const Doc &d = {})
    {
        // The line gives 100.00 less 10 percent, 90.00, which matches the default total of Doc. A
        // caller that changes the total in its Doc does not change the line.
        const qlonglong nr = document(d);
        line(nr, {.description = QStringLiteral("Kettle 1.7l"), .price = QStringLiteral("100.00"),
                  .discount = QStringLiteral("10"), .comment = QStringLiteral("Kitchen"),
                  .lmStockNo = QStringLiteral("KET17")});
        return nr;
    }

    // Builds what the till would pass along with a sale: its total and up to two tenders. The
    // results of parse are dereferenced unchecked, so the texts must be valid amounts. Quotations
    // set quoteFlag afterwards.
    static PrintInputs paidWith(const char *total, const char *first, const char *second = "0")
    {
        PrintInputs in;
        in.saleTotal = *Money::parse(QString::fromLatin1(total));
        in.firstTender = *Money::parse(QString::fromLatin1(first));
        in.secondTender = *Money::parse(QString::fromLatin1(second));
        in.printOrigin = PrintFlags::OriginPos;
        return in;
    }
};

TEST_F(PrintTest, ReceiptSlipByteForByte)
{
    s.settings().writeString(Keys::Vat, QStringLiteral("0")); // the receipt keeps its own 14 percent
    // The second address line and the work telephone are left out on purpose of the fields below:
    // the expected slip has no line for them, not even an empty one.
    Doc d;
    d.name = QStringLiteral("Ndlovu Traders");
    d.vatNo = QStringLiteral("4999");
    d.adr1 = QStringLiteral("3 Main Road");
    d.adr3 = QStringLiteral("Durban");
    d.pcode = QStringLiteral("4001");
    d.telC = QStringLiteral("082 555 0101");
    const qlonglong nr = discountedSale(d);
    // Two tenders are used to show that they are added: 60.00 + 40.00 gives the 100.00 paid, and
    // 100.00 - 90.00 the 10.00 change.
    const QByteArray receipt = ReceiptSlip(LoadPrintDocument(db, nr), paidWith("90.00", "60.00", "40.00"), start);
    // The item line shows the amount before discount, 100.00, and the total the amount after it,
    // 90.00. VAT is the part contained in that total: 90.00 x 14 / 114 = 11.05. The run of empty
    // lines at the end is part of the contract too.
    const QByteArray expected =
        "Mostrel Test Shop\r\n"
        "12 Long Street, Cape Town 8001\r\n"
        "VAT No 4123456789\r\n"
        "\r\n"
        "RETAIN AS PROOF OF PAYMENT\r\n"
        "------------------------------\r\n"
        "Name: Ndlovu Traders\r\n"
        "Vat No: 4999\r\n"
        "Address: 3 Main Road\r\n"
        "Durban\r\n"
        "Postal Code: 4001\r\n"
        "Tel (C): 082 555 0101\r\n"
        "Invoice By: Thandi\r\n"
        "------------------------------\r\n"
        "Kettle 1.7l\r\n"
        "Prc R 100.00 Qty 1.00 Tot R 100.00\r\n"
        "----------------------------------\r\n"
        "Total: R 90.00\r\n"
        "VAT: R 11.05\r\n"
        "Paid: R 100.00\r\n"
        "Change: R 10.00\r\n"
        "----------------------------------\r\n"
        "\r\n"
        "Inv Date: 2024/03/15  Inv No: 2 / 41\r\n"
        "\r\n"
        "Thank you for shopping with us.\r\n"
        "Goods remain ours until paid in full.\r\n"
        "\r\n\r\n\r\n\r\n\r\n\r\n";
    EXPECT_EQ(receipt.toStdString(), expected.toStdString());
}

TEST_F(PrintTest, DriverReceiptIsTheReceiptInArialOnARoll)
{
    // This value makes PrintPosInvoice lay out the receipt on the target it is given; without it
    // the other tests get the A4 page.
    s.settings().writeString(Keys::Comport, QStringLiteral("Driver Receipt"));
    const qlonglong nr = discountedSale();
    PdfFileTarget target(pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("90.00", "100.00"), target);
    EXPECT_EQ(target.lastTitle(), QStringLiteral("POS Invoice"));
    const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    EXPECT_GE(findLine(lines, {QStringLiteral("RETAIN AS PROOF OF PAYMENT")}), 0);
    const int name = findLine(lines, {QStringLiteral("Name: Cash")});
    const int by = findLine(lines, {QStringLiteral("Invoice By: Thandi")});
    // Stops here if the line is missing, because the next check counts from its index.
    ASSERT_GE(name, 0);
    EXPECT_EQ(by, name + 2) << "one empty line between the client details and Invoice By";
    EXPECT_GE(findLine(lines, {QStringLiteral("Prc R 100.00 Qty 1.00 Tot R 100.00")}), 0);
    EXPECT_GE(findLine(lines, {QStringLiteral("Total: R 90.00")}), 0);
    EXPECT_GE(findLine(lines, {QStringLiteral("Goods remain ours until paid in full.")}), 0);
    // Arial's metrics: the metric-compatible face is embedded.
    EXPECT_TRUE(run(QStringLiteral("pdffonts"), {pdf}).contains(QStringLiteral("LiberationSans")));
    // pdfinfo gives the size in points, 72 to the inch, so 80 mm is 80 / 25.4 x 72 = 226.8. The
    // height is left out of the check.
    const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x"))
                                             .match(run(QStringLiteral("pdfinfo"), {pdf}));
    ASSERT_TRUE(size.hasMatch());
    EXPECT_NEAR(size.captured(1).toDouble(), 80 / 25.4 * 72, 1.0); // an 80 mm roll
}

TEST_F(PrintTest, A4TitlesAndTotalsByKind)
{
    // One row of the table: the document to store, which print function and flag to use, and what
    // must be readable. The first expected entry is the title and is also compared exactly.
    struct Case {
        const char *kind;
        Doc doc;
        bool quote;
        bool statement;
        QStringList expectedLines; // each entry: parts that must stand on one line, separated by "|"
    };
    // The debtor number differs from the cash debtor, which turns the title into DEBTOR INVOICE.
    // The stored tender of 50.00 leaves 90.00 - 50.00 = 40.00 owing.
    Doc debtor;
    debtor.glDebNo = QStringLiteral("D100");
    debtor.name = QStringLiteral("Ndlovu Traders");
    debtor.tendered = QStringLiteral("50.00");
    Doc layBuy;
    layBuy.state = QStringLiteral("LaybO");
    layBuy.payCode = QStringLiteral("LayBuy");
    Doc open;
    open.state = QStringLiteral("Open");
    Doc debtorOpen = debtor;
    debtorOpen.state = QStringLiteral("Open");
    // For the lay-buy the figures come from the payment rows: 30.00 + 25.00 = 55.00 paid, and
    // 90.00 - 55.00 = 35.00 owing. The tender in the document plays no part in them.
    const Case cases[] = {
        {"cash sale", {}, false, false,
         {"INVOICE", "Invoice By:|Thandi", "Invoice No:|2 / 41", "Invoice Total: R 90.00 VAT: R 11.05|Invoice Accepted",
          "Cash Tendered: R 100.00", "Change: R 10.00|Name:|_____"}},
        {"debtor sale", debtor, false, false,
         {"DEBTOR INVOICE", "Name:|Ndlovu Traders", "Debtor Invoice Total: R 90.00 VAT: R 11.05|Invoice Accepted",
          "Payed: R 50.00", "Owing: R 40.00"}},
        {"quotation", open, true, false,
         {"QUOTATION", "Quote By:|Thandi", "Quote Date:|2024/03/15", "Quote No:|2 / 41",
          "Quote Total: R 90.00 VAT: R 11.05|Quote Accepted"}},
        {"debtor quotation", debtorOpen, true, false,
         {"QUOTATION", "Debtor Quote Total: R 90.00 VAT: R 11.05|Quote Accepted"}},
        {"lay-buy statement", layBuy, false, true,
         {"INVOICE / STATEMENT", "Description|Date|Amount|Nr", "Deposit|2024/03/15|30.00", "Payment|2024/04/15|25.00",
          "Invoice Total: R 90.00 VAT: R 11.05|Invoice Accepted", "Payed: R 55.00", "Owing: R 35.00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const qlonglong nr = discountedSale(c.doc);
        if (c.doc.payCode == QStringLiteral("LayBuy")) {
            // These rows carry the invoice number and branch of the document. The third one
            // differs in the branch alone, so a query that matched just the invoice number would
            // show 999.00 and spoil the sums.
            payment(c.doc.invNo, c.doc.branchNo, QStringLiteral("Deposit"), QStringLiteral("30.00"), 20240315);
            payment(c.doc.invNo, c.doc.branchNo, QStringLiteral("Payment"), QStringLiteral("25.00"), 20240415);
            payment(c.doc.invNo, 7, QStringLiteral("Payment"), QStringLiteral("999.00"), 20240415); // another branch's
        }
        PdfFileTarget target(pdf);
        // The same tender of 100.00 is passed for each invoice and quotation. The debtor sale
        // nevertheless expects 50.00 paid, which shows that its figure is read from the document
        // row.
        PrintInputs in = paidWith("90.00", "100.00");
        if (c.quote)
            in.quoteFlag = PrintFlags::Quote;
        if (c.statement)
            PrintLayBuyStatement(*s.dm, nr, target);
        else
            PrintPosInvoice(*s.dm, nr, in, target);
        const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
        // The title stands on the line above the shop's name, the first line of client.txt. If the
        // name is not found the index becomes -2, and value then gives an empty string instead of
        // reading out of range.
        const QString title = lines.value(findLine(lines, {QStringLiteral("Mostrel Test Shop")}) - 1).trimmed();
        EXPECT_EQ(title, c.expectedLines.first());
        for (const QString &expected : c.expectedLines)
            EXPECT_GE(findLine(lines, expected.split(QLatin1Char('|'))), 0) << expected.toStdString();
        EXPECT_EQ(findLine(lines, {QStringLiteral("999.00")}), -1);
        // The cases share invoice 41 of branch 2, and payments are matched on those numbers, so
        // rows left behind would count for a later case with the same numbers.
        RunSql(db, QStringLiteral("DELETE FROM trans_db"));
    }
}

TEST_F(PrintTest, AcceptedLayBuyOpensTheDrawerAndPrintsTheDepositRow)
{
    // A plain path stands in for the printer port, so what is sent to the device can be read back
    // from an ordinary file.
    const QString drawer = s.folder.filePath(QStringLiteral("lpt1"));
    s.settings().writeString(Keys::Comport, drawer);
    s.settings().writeString(Keys::Printer, QStringLiteral("EPSON"));
    Doc layBuy;
    layBuy.state = QStringLiteral("LaybO");
    layBuy.payCode = QStringLiteral("LayBuy");
    const qlonglong nr = discountedSale(layBuy);
    payment(layBuy.invNo, layBuy.branchNo, QStringLiteral("Deposit"), QStringLiteral("9.00"), 20240315);
    PdfFileTarget target(pdf);
    PrintAcceptedLayBuy(*s.dm, nr, Money::units(90), target);
    QFile f(drawer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison covers the whole content: the device gets the drawer command and no receipt
    // text, while the paper goes to the PDF target.
    EXPECT_EQ(hex(f.readAll()), hex(kEpson));
    const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    EXPECT_GE(findLine(lines, {QStringLiteral("INVOICE")}), 0);
    // Needed beside the check above, because "INVOICE" is also part of "INVOICE / STATEMENT".
    EXPECT_EQ(findLine(lines, {QStringLiteral("STATEMENT")}), -1);
    EXPECT_GE(findLine(lines, {QStringLiteral("Deposit"), QStringLiteral("9.00")}), 0);
    // 90.00 less the deposit of 9.00 leaves 81.00.
    EXPECT_GE(findLine(lines, {QStringLiteral("Owing: R 81.00")}), 0);
}

TEST_F(PrintTest, GroupedLayoutPrintsSubTotalsWhenTheCommentChanges)
{
    // This setting selects the layout that groups by comment, and CommentDescr supplies the
    // heading of the comment column, here "Room".
    s.settings().writeString(Keys::InvoiceItems, QStringLiteral("Comment Cat"));
    s.settings().writeString(Keys::CommentDescr, QStringLiteral("Room"));
    const qlonglong nr = document({});
    line(nr, {.description = QStringLiteral("Tile red"), .qty = QStringLiteral("1"), .price = QStringLiteral("10.00"), .comment = QStringLiteral("A")});
    line(nr, {.description = QStringLiteral("Tile blue"), .qty = QStringLiteral("2"), .price = QStringLiteral("5.00"), .comment = QStringLiteral("A")});
    // A line without a comment does not start a group. Grout is counted with the A lines before
    // it, so the first sub total is 10.00 + 2 x 5.00 + 3.00 = 23.00.
    line(nr, {.description = QStringLiteral("Grout"), .qty = QStringLiteral("1"), .price = QStringLiteral("3.00"), .comment = QString()});
    // The comment changes from A to B here, which closes the first group. The second holds this
    // line alone and ends with the document, so its sub total is 7.00.
    line(nr, {.description = QStringLiteral("Sealant"), .qty = QStringLiteral("1"), .price = QStringLiteral("7.00"), .comment = QStringLiteral("B"),
              .modelNo = QStringLiteral("tube")});
    PdfFileTarget target(pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("30.00", "30.00"), target);
    const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    const int heading = findLine(lines, {QStringLiteral("Room"), QStringLiteral("Description"), QStringLiteral("Unit"), QStringLiteral("Amm Incl")});
    ASSERT_GE(heading, 0);
    // The amount is split into its parts: 10.00 x 14 / 114 = 1.23 VAT, which leaves 8.77 without
    // it.
    const int red = findLine(lines, {QStringLiteral("A"), QStringLiteral("Tile red"), QStringLiteral("8.77"), QStringLiteral("1.23"), QStringLiteral("10.00")}, heading);
    const int blue = findLine(lines, {QStringLiteral("Tile blue"), QStringLiteral("2.00")}, heading);
    const int grout = findLine(lines, {QStringLiteral("Grout"), QStringLiteral("3.00")}, heading);
    const int first = findLine(lines, {QStringLiteral("Sub Total"), QStringLiteral("23.00")}, heading);
    const int sealant = findLine(lines, {QStringLiteral("B"), QStringLiteral("Sealant"), QStringLiteral("tube"), QStringLiteral("7.00")}, heading);
    // The search starts after the first sub total so that it can find only a later one.
    const int second = findLine(lines, {QStringLiteral("Sub Total"), QStringLiteral("7.00")}, first + 1);
    // The chain also catches a missing line: an index of -1 breaks the rising order, and the
    // message shows which one it was.
    EXPECT_TRUE(heading < red && red < blue && blue < grout && grout < first && first < sealant && sealant < second)
        << heading << " " << red << " " << blue << " " << grout << " " << first << " " << sealant << " " << second;
    EXPECT_EQ(lines.filter(QStringLiteral("Sub Total")).size(), 2);
    // Nothing may follow the figure, so the sub total stands in the last column, the one for
    // amounts including VAT.
    EXPECT_TRUE(lines[first].simplified().endsWith(QStringLiteral("Sub Total 23.00"))) << lines[first].toStdString();
}

TEST_F(PrintTest, VatZeroLeavesOneAmountColumnAndNoVatInTheTotals)
{
    // A rate of 0 removes the VAT column and the VAT figure from the A4 page rather than printing
    // zeros. The receipt test sets the same key and still expects 11.05.
    s.settings().writeString(Keys::Vat, QStringLiteral("0"));
    const qlonglong nr = discountedSale();
    PdfFileTarget target(pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("90.00", "100.00"), target);
    const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    const int heading = findLine(lines, {QStringLiteral("Description"), QStringLiteral("LM Stock No"), QStringLiteral("% Disc"), QStringLiteral("Amount"), QStringLiteral("Comment")});
    ASSERT_GE(heading, 0);
    EXPECT_EQ(findLine(lines, {QStringLiteral("Amm Excl")}), -1);
    EXPECT_FALSE(lines[heading].contains(QStringLiteral("VAT")));
    // The amount column shows the line before discount; the total after it.
    EXPECT_GE(findLine(lines, {QStringLiteral("Kettle 1.7l"), QStringLiteral("KET17"), QStringLiteral("1.00"), QStringLiteral("100.00"), QStringLiteral("10.00"), QStringLiteral("Kitchen")}), 0);
    const int total = findLine(lines, {QStringLiteral("Invoice Total: R 90.00")});
    ASSERT_GE(total, 0);
    EXPECT_FALSE(lines[total].contains(QStringLiteral("VAT")));
}

TEST_F(PrintTest, SixtyLinesBreakIntoPagesOf28And29And3)
{
    const qlonglong nr = document({});
    // The numbers are padded to two digits because findLine looks for substrings: "Item 1" would
    // also be found in "Item 10", whereas "Item 01" is found once.
    for (int i = 1; i <= 60; ++i)
        line(nr, {.description = QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), .price = QStringLiteral("1.00")});
    PdfFileTarget target(pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("60.00", "60.00"), target);
    ASSERT_EQ(pdfPageCount(pdf), 3);
    const QStringList pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    // Page p holds the items from firstOnPage[p] up to, but not including, firstOnPage[p + 1].
    // That gives 28, 29 and 3 items; the 61 is just the end mark that bounds the last page.
    const int firstOnPage[] = {1, 29, 58, 61};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p + 1);
        const QStringList lines = pages[p].split(QLatin1Char('\n'));
        EXPECT_GE(findLine(lines, {QStringLiteral("INVOICE")}), 0);
        EXPECT_GE(findLine(lines, {QStringLiteral("Mostrel Test Shop")}), 0);
        EXPECT_GE(findLine(lines, {QStringLiteral("Invoice No:"), QStringLiteral("2 / 41")}), 0);
        EXPECT_GE(findLine(lines, {QStringLiteral("Description"), QStringLiteral("Amm Incl")}), 0);
        for (int i = 1; i <= 60; ++i) {
            const bool here = i >= firstOnPage[p] && i < firstOnPage[p + 1];
            // Checked for all 60 items on each page, so an item repeated across a page break fails
            // as well as one that is lost.
            EXPECT_EQ(findLine(lines, {QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'))}) >= 0, here) << "Item " << i;
        }
        // The total belongs on the last page alone, whereas the title, shop details, document
        // number and column headings are repeated on the three pages.
        EXPECT_EQ(findLine(lines, {QStringLiteral("Invoice Total: R 60.00")}) >= 0, p == 2);
    }
}

TEST_F(PrintTest, PrintQuoteNumbersTheDocumentAndLeavesItOpen)
{
    // The counter holds the last number given out, so 40 makes the next document 41.
    RunSql(db, QStringLiteral("UPDATE global_db SET InvNo = 40"));
    Doc open;
    open.state = QStringLiteral("Open");
    // Zero marks a document that has no number yet; PrintQuote gives it one and stores it in the
    // row.
    open.invNo = 0;
    const qlonglong nr = discountedSale(open);
    PdfFileTarget target(pdf);
    s.settings().writeString(Keys::Comport, QStringLiteral("Driver Receipt")); // a quotation is A4 all the same
    EXPECT_EQ(PrintQuote(*s.dm, nr, paidWith("90.00", "0"), target), 41);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ?"), {nr}).toInt(), 41);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {nr}).toString(), QStringLiteral("Open"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 41);
    const QStringList lines = pdfText(pdf).split(QLatin1Char('\n'));
    EXPECT_GE(findLine(lines, {QStringLiteral("QUOTATION")}), 0);
    EXPECT_GE(findLine(lines, {QStringLiteral("Quote No:"), QStringLiteral("2 / 41")}), 0);
    EXPECT_GE(findLine(lines, {QStringLiteral("Quote Total: R 90.00")}), 0);
    // Printed again: the same number, the counter stays.
    EXPECT_EQ(PrintQuote(*s.dm, nr, paidWith("90.00", "0"), target), 41);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 41);
    // Both calls did print, so the unchanged number is not the result of a second call that did
    // nothing.
    EXPECT_EQ(target.jobs(), 2);
}

TEST_F(PrintTest, LogoTwiceAsWideAsHighFillsTheRectangleFromQuarterToSixInches)
{
    // The same shape as the logo from SetUp but with more pixels, so the place on the page is
    // shown not to follow from the pixel count.
    writeLogo(300, 150);
    const qlonglong nr = discountedSale();
    PdfFileTarget target(pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("90.00", "100.00"), target);
    const QString png = s.folder.filePath(QStringLiteral("page"));
    // With -singlefile the tool adds just ".png" to the given name and no page number, which is
    // why the image can be opened under a fixed name below.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-f"), QStringLiteral("1"),
                                     QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"),
                                     QStringLiteral("-png"), pdf, png});
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    // The bounds start inside out, so the first red pixel sets all four. If there is none, right
    // and bottom stay at -1 and the checks fail.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The limits are looser than the logo's own 220, 0, 0 to allow for rendering, yet
            // exclude white paper and black text.
            if (c.red() > 180 && c.green() < 60 && c.blue() < 60) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    // 100 pixels an inch: (0.75, 0.5) to (6.0, 1.5) inches.
    EXPECT_NEAR(left, 75, 2);
    EXPECT_NEAR(top, 50, 2);
    // right is the last red pixel, so one is added to get the edge. The field spans 525 by 100
    // pixels, which means the logo's 2 to 1 shape is not kept on the page.
    EXPECT_NEAR(right + 1, 600, 2);
    EXPECT_NEAR(bottom + 1, 150, 2);
}

TEST_F(PrintTest, MissingSideFileIsReportedByName)
{
    const qlonglong nr = discountedSale();
    struct Case {
        const char *missing;
        const char *comport;
    } cases[] = {
        {"client.txt", "Driver A4"}, {"footer.txt", "Driver A4"}, {"logo.bmp", "Driver A4"},
        {"client.txt", "Driver Receipt"}, {"footer.txt", "Driver Receipt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.missing) + " / " + c.comport);
        // Also rewrites the settings of SetUp, so it has to come before the file is removed and
        // the port is set. The document stored before the loop is still used afterwards.
        SetUp(); // the side files back
        const QString missing = QString::fromLatin1(c.missing);
        ASSERT_TRUE(QFile::remove(start + QLatin1Char('/') + missing));
        s.settings().writeString(Keys::Comport, QString::fromLatin1(c.comport));
        PdfFileTarget target(pdf);
        try {
            PrintPosInvoice(*s.dm, nr, paidWith("90.00", "100.00"), target);
            ADD_FAILURE() << "no error";
        } catch (const FileError &e) {
            EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
        }
        // The side files must be read before a job counts as printed: an error leaves the count at
        // zero.
        EXPECT_EQ(target.jobs(), 0);
    }
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {nr}).toString(), QStringLiteral("Close"));
}

TEST(PrintTargetTest, NoPrinterOrAnUnwritableFileIsAnError)
{
    // A print server that is not there: the system has no default printer.
    qputenv("CUPS_SERVER", QFile::encodeName(QDir::temp().filePath(QStringLiteral("no-cups-here.sock"))));
    // The variable is set before the target is used, since it decides where the print system is
    // looked for. It stays set for the rest of the process.
    DefaultPrinterTarget printer;
    bool painted = false;
    const auto paint = [&painted](QPagedPaintDevice &) { painted = true; };
    EXPECT_THROW(printer.print(QStringLiteral("POS Invoice"), A4PortraitLayout(), paint), PrintError);
    // The error has to come before the paint callback runs, so nothing is drawn for a printer that
    // does not exist.
    EXPECT_FALSE(painted);

    QTemporaryDir dir;
    PdfFileTarget file(dir.filePath(QStringLiteral("no-such-folder/out.pdf")));
    // Here the folder in the path does not exist, so the file cannot be created. The failure must
    // surface as PrintError although the callback itself has text to draw.
    EXPECT_THROW(file.print(QStringLiteral("POS Invoice"), A4PortraitLayout(), [](QPagedPaintDevice &device) {
                     PageWriter w(device);
                     w.printLeft(1, QStringLiteral("lost"));
                 }),
                 PrintError);
    EXPECT_EQ(file.jobs(), 0);
}

// Adds two pseudo terminals as serial ports, so that raw bytes sent to a receipt printer or a
// drawer can be read back next to the PDF output.
class AfterSaleTest : public PrintTest {
protected:
    // These members are built after the base class, so the folder they are given already exists.
    PtyPair com2{s.folder.path(), QStringLiteral("com2")};
    PtyPair com3{s.folder.path(), QStringLiteral("com3")};

    void SetUp() override
    {
        PrintTest::SetUp();
        ASSERT_TRUE(com2.ready() && com3.ready());
        // Maps the port name used in the settings to the writing end of the pair; the tests read
        // the bytes back through the pair.
        s.settings().writeString(QStringLiteral("ComPortDevices"), QStringLiteral("COM2"), com2.writeEnd());
        s.settings().writeString(QStringLiteral("ComPortDevices"), QStringLiteral("COM3"), com3.writeEnd());
    }
    // The three settings that decide the routing: where the receipt goes, which kind of drawer
    // there is, and the port of a serial drawer. With EPSON the drawer command goes out on the
    // receipt's own port.
    void devices(const char *comport, const char *printer, const char *serialCom)
    {
        s.settings().writeString(Keys::Comport, QString::fromLatin1(comport));
        s.settings().writeString(Keys::Printer, QString::fromLatin1(printer));
        s.settings().writeString(Keys::SerialCom, QString::fromLatin1(serialCom));
    }
};

TEST_F(AfterSaleTest, ReceiptAndDrawerGoWhereTheDeviceSettingsSay)
{
    const qlonglong nr = discountedSale();
    const PrintInputs in = paidWith("90.00", "100.00");
    // The expected receipt comes from ReceiptSlip itself. Its content is checked byte for byte
    // elsewhere; here the question is just where it arrives and what precedes it.
    const QByteArray receipt = ReceiptSlip(LoadPrintDocument(db, nr), in, start);
    enum Job { NoJob, A4Job, ReceiptJob };
    struct Case {
        const char *comport;
        const char *printer;
        const char *serialCom;
        bool print;
        QByteArray atCom2;
        QByteArray atCom3;
        Job job;
    } cases[] = {
        {"COM2", "EPSON", "0", true, kEpson + receipt, {}, NoJob},
        {"COM2", "EPSON", "0", false, kEpson, {}, NoJob},
        {"COM2", "Serial Drawer", "COM3", true, receipt, "\x07", NoJob},
        {"Driver A4", "EPSON", "0", true, {}, {}, A4Job},
        {"Driver A4", "EPSON", "0", false, {}, {}, NoJob},
        {"Driver Receipt", "Serial Drawer", "COM3", true, {}, "\x07", ReceiptJob},
        {"Driver Receipt", "Serial Drawer", "COM3", false, {}, "\x07", NoJob},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.comport) + " / " + c.printer + (c.print ? " / print" : " / no print"));
        devices(c.comport, c.printer, c.serialCom);
        PdfFileTarget target(pdf);
        PrintAfterSale(*s.dm, nr, in, c.print, target);
        // Both ports are read in each case, including those where nothing is expected, so bytes
        // sent to the wrong port are caught.
        EXPECT_EQ(hex(com2.take(c.atCom2.isEmpty() ? 500 : 3000)), hex(c.atCom2));
        EXPECT_EQ(hex(com3.take(c.atCom3.isEmpty() ? 500 : 3000)), hex(c.atCom3));
        EXPECT_EQ(target.jobs(), c.job == NoJob ? 0 : 1);
        if (c.job != NoJob) {
            const QString text = pdfText(pdf);
            // Each phrase belongs to one layout, so the two checks together show which of them was
            // printed, not merely that a job took place.
            EXPECT_EQ(text.contains(QStringLiteral("RETAIN AS PROOF OF PAYMENT")), c.job == ReceiptJob);
            EXPECT_EQ(text.contains(QStringLiteral("Invoice Accepted")), c.job == A4Job);
        }
    }
}

// The receipt goes out as far as it gets: up to the footer, which is read last.
TEST_F(AfterSaleTest, MissingFooterStillOpensTheDrawerAndSendsTheReceiptUpToIt)
{
    const qlonglong nr = discountedSale();
    devices("COM2", "EPSON", "0");
    ASSERT_TRUE(QFile::remove(start + QStringLiteral("/footer.txt")));
    PdfFileTarget target(pdf);
    try {
        PrintAfterSale(*s.dm, nr, paidWith("90.00", "100.00"), true, target);
        ADD_FAILURE() << "no error";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("footer.txt"))) << e.message().toStdString();
    }
    // Read after the error was caught: the exception does not take back what had already gone to
    // the port.
    const QByteArray bytes = com2.take();
    EXPECT_TRUE(bytes.startsWith(kEpson)) << hex(bytes.left(8));
    EXPECT_TRUE(bytes.contains("RETAIN AS PROOF OF PAYMENT\r\n"));
    const QByteArray tail = bytes.mid(bytes.lastIndexOf("Inv No: "));
    // A complete slip would have ten line ends from here: two for the number and its empty line,
    // two for the footer and six for the paper feed.
    EXPECT_EQ(tail.count("\r\n"), 2) << tail.toStdString(); // its line and the empty one; no footer, no paper feed
}

// Stored text never drives the printer: an item whose description holds the
// drawer command (as an old import could store it) and a name holding a line
// break print without them. The drawer opens once, by the command sent first.
TEST_F(AfterSaleTest, ControlCharactersInStoredTextNeverReachThePrinter)
{
    Doc d;
    d.name = QStringLiteral("Cash\r\nCUT");
    d.total = QStringLiteral("100.00");
    const qlonglong nr = document(d);
    // The conversion from Latin-1 turns each byte into one character, zero byte included, so the
    // whole command ends up in the stored description.
    line(nr, {.description = QStringLiteral("Lamp") + QString::fromLatin1(kEpson) + QStringLiteral(" brass\x9B"),
              .price = QStringLiteral("100.00")});
    devices("COM2", "EPSON", "0");
    PdfFileTarget target(pdf);
    PrintAfterSale(*s.dm, nr, paidWith("100.00", "100.00"), true, target);
    const QByteArray bytes = com2.take(3000);
    ASSERT_TRUE(bytes.startsWith(kEpson)) << hex(bytes.left(8));
    const QByteArray receipt = bytes.mid(kEpson.size());
    // Control characters become question marks one for one, while printable bytes stay: of the
    // command's five bytes the p and 0xFA survive, and 0x9B at the end is replaced too.
    EXPECT_TRUE(receipt.contains("\r\nLamp?p??\xFA brass?\r\n")) << hex(receipt);
    // In the name the CR and the LF each become a blank, hence the two blanks. "CUT" stays on the
    // name's line instead of starting one of its own.
    EXPECT_TRUE(receipt.contains("\r\nName: Cash  CUT\r\n")) << hex(receipt);
    // Beyond the CR LF line ends, not one byte a printer takes as a command.
    QByteArray text = receipt;
    text.replace("\r\n", "");
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Allows 0x20 to 0x7E and 0xA0 upwards. The regular line ends had to be taken out first,
        // since CR and LF are themselves below 0x20.
        EXPECT_TRUE(b >= 0x20 && !(b >= 0x7F && b <= 0x9F)) << "byte " << int(b) << " in " << hex(receipt);
    }
}

// A receipt printer that does not answer (a device file with nobody reading it):
// the message comes within the device timeout, the window's thread keeps handling
// its events meanwhile, and the sale stays closed; a printer that comes on line
// within the timeout gets the drawer command and the receipt.
TEST_F(AfterSaleTest, APrinterThatDoesNotAnswerIsToldInTimeAndTheSaleStaysClosed)
{
    const qlonglong nr = discountedSale();
    // The helper stores a sale that is closed already. It is reopened with number 0 so that
    // CloseSale really closes it and gives it a number, the 1 checked below.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = 'Open', InvNo = 0 WHERE Nr = ?"), {nr});
    ASSERT_TRUE(CloseSale(db, nr, {Money::units(100), Money(), PayCode::Cash})->closed);
    const PrintInputs in = paidWith("90.00", "100.00");
    const QByteArray receipt = ReceiptSlip(LoadPrintDocument(db, nr), in, start);
    const QString fifo = s.folder.filePath(QStringLiteral("lp0"));
    // A named pipe without a reader cannot be opened for writing in the normal way, which makes it
    // behave like a printer that is not there, without any hardware.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    devices(fifo.toUtf8().constData(), "EPSON", "0");
    // The timeout is shared beyond this test, so the old value is kept and put back at the end.
    const int savedTimeout = DeviceTimeoutMs();
    SetDeviceTimeoutMs(1500);

    int ticks = 0;
    // The timer fires only when the calling thread handles events, so its ticks show whether the
    // wait kept the event loop running.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    QElapsedTimer clock;
    clock.start();
    PdfFileTarget target(pdf);
    try {
        PrintAfterSale(*s.dm, nr, in, true, target);
        ADD_FAILURE() << "a printer nobody reads took the receipt";
    } catch (const DeviceError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The receipt printer does not answer\n"))) << e.message().toStdString();
    }
    const qint64 waited = clock.elapsed();
    // The lower limit is a little under the 1500 ms timeout to allow for timer inaccuracy; the
    // upper one is wide so that a slow machine does not fail the test.
    EXPECT_GE(waited, 1400);
    EXPECT_LT(waited, 5000);
    // Half the possible ticks are enough: a wait of 1500 ms has room for 30, so 15 are required.
    EXPECT_GE(ticks, static_cast<int>(waited / 50) / 2) << "the calling thread stood still while it waited";
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT CONCAT(InvClose, ' ', InvNo) FROM invoice_db WHERE Nr = ?"), {nr}).toString(),
              QStringLiteral("Close 1"));

    // The printer comes on line while the till waits.
    QByteArray printed;
    // The reader appears after 300 ms, well inside the timeout. readAll returns when the writer
    // closes the pipe, and printed is not touched by the main thread until join.
    std::thread printer([&] {
        QThread::msleep(300);
        QFile port(fifo);
        if (port.open(QIODevice::ReadOnly))
            printed = port.readAll();
    });
    // An exception is caught here so that join is still reached; destroying a thread that has not
    // been joined ends the whole program.
    EXPECT_NO_THROW(PrintAfterSale(*s.dm, nr, in, true, target));
    printer.join();
    EXPECT_EQ(hex(printed), hex(kEpson + receipt));
    SetDeviceTimeoutMs(savedTimeout);
}

// Renders an A4 invoice and a driver receipt to PNG under the build folder, for a
// person to look at; checks that what a customer reads is on them.
TEST_F(PrintTest, ScreenshotsOfAnInvoiceAndAReceipt)
{
    const QString folder = BinaryDir() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // A logo as shops have them: a mark on the left, white to the right.
        QImage logo(400, 200, QImage::Format_RGB32);
        logo.fill(Qt::white);
        QPainter p(&logo);
        p.setBrush(QColor(0, 90, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRect(10, 10, 180, 180));
        p.setPen(Qt::white);
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(90);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(10, 10, 180, 180), Qt::AlignCenter, QStringLiteral("M"));
        // The painter has to finish before the image is saved, as its drawing must be complete on
        // the image by then.
        p.end();
        ASSERT_TRUE(logo.save(start + QStringLiteral("/logo.bmp"), "BMP"));
    }
    Doc d;
    d.glDebNo = QStringLiteral("D100");
    d.name = QStringLiteral("Ndlovu Traders (Pty) Ltd");
    d.vatNo = QStringLiteral("4999012345");
    d.adr1 = QStringLiteral("3 Main Road");
    d.adr2 = QStringLiteral("Berea");
    d.adr3 = QStringLiteral("Durban");
    d.pcode = QStringLiteral("4001");
    d.telW = QStringLiteral("031 555 0100");
    d.telC = QStringLiteral("082 555 0101");
    // This agrees with the lines below: 699.90 + 449.10 (499.00 less 10 percent) + 267.00 + 245.00
    // + 375.00 = 2036.00. Changing a line means changing this and the amounts passed to paidWith.
    d.total = QStringLiteral("2036.00");
    d.tendered = QStringLiteral("1000.00");
    const qlonglong nr = document(d);
    line(nr, {.description = QStringLiteral("Electric kettle 1.7 litre stainless steel"), .qty = QStringLiteral("2"), .price = QStringLiteral("349.95"), .comment = QStringLiteral("Kitchen"), .lmStockNo = QStringLiteral("KET17")});
    line(nr, {.description = QStringLiteral("Toaster 4 slice"), .qty = QStringLiteral("1"), .price = QStringLiteral("499.00"), .discount = QStringLiteral("10"), .comment = QStringLiteral("Kitchen"), .lmStockNo = QStringLiteral("TOA4")});
    line(nr, {.description = QStringLiteral("Extension cord 5 m"), .qty = QStringLiteral("3"), .price = QStringLiteral("89.00"), .lmStockNo = QStringLiteral("EXT5")});
    line(nr, {.description = QStringLiteral("LED bulb 9W warm white"), .qty = QStringLiteral("10"), .price = QStringLiteral("24.50"), .comment = QStringLiteral("Lights"), .lmStockNo = QStringLiteral("LED9W")});
    line(nr, {.description = QStringLiteral("Installation"), .qty = QStringLiteral("1.5"), .price = QStringLiteral("250.00"), .lmStockNo = QStringLiteral("SERV")});

    const QString a4Pdf = folder + QStringLiteral("/invoice-a4.pdf");
    PdfFileTarget a4(a4Pdf);
    PrintPosInvoice(*s.dm, nr, paidWith("2036.00", "1000.00"), a4);
    const QString receiptPdf = folder + QStringLiteral("/receipt.pdf");
    // Set after the A4 page has been printed, because from here on PrintPosInvoice produces the
    // receipt.
    s.settings().writeString(Keys::Comport, QStringLiteral("Driver Receipt"));
    PdfFileTarget receipt(receiptPdf);
    PrintPosInvoice(*s.dm, nr, paidWith("2036.00", "1000.00"), receipt);

    for (const QString &file : {a4Pdf, receiptPdf}) {
        SCOPED_TRACE(file.toStdString());
        const QString text = pdfText(file);
        EXPECT_TRUE(text.contains(QStringLiteral("Mostrel Test Shop")));
        EXPECT_TRUE(text.contains(QStringLiteral("Ndlovu Traders (Pty) Ltd")));
        EXPECT_TRUE(text.contains(QStringLiteral("R 2,036.00"))) << text.toStdString();
        QString base = file;
        // Takes off ".pdf", so that the picture lands beside the PDF under the same name.
        base.chop(4);
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-singlefile"),
                                         QStringLiteral("-png"), file, base});
        const QImage png(base + QStringLiteral(".png"));
        ASSERT_FALSE(png.isNull());
        // Ink right to the last line: the page is not blank and the footer was drawn.
        int inkRows = 0;
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                if (qGray(png.pixel(x, y)) < 128) {
                    // A row counts once however much ink it has: the break leaves just the loop
                    // over its pixels.
                    ++inkRows;
                    break;
                }
        EXPECT_GT(inkRows, 100);
    }
    EXPECT_TRUE(pdfText(a4Pdf).contains(QStringLiteral("Debtor Invoice Total: R 2,036.00")));
}

} // namespace
