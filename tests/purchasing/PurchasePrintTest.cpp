// Purchase invoices, requisitions and orders printed to PDF and read back.
#include "PdfText.h"
#include "PurchaseData.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "purchasing/print/PurchasePrint.h"
#include "support/PosSession.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Prints purchase documents to a PDF file and checks the text read back from it. SetUp() connects
// the session first, then writes the shop heading, the footer and a logo into the start folder. A
// test stores a document with supplierDocument(), adds lines through data, and calls print(),
// which returns the pages joined by form feeds; HasLine() then looks for the expected words in
// that text. Prints go to one path, so each text is read back before the next print.
class PurchasePrintTest : public ::testing::Test {
protected:
    PosSession s;
    QString pdf;
    // A pointer, because the database is taken from the session only after s.connect() in SetUp().
    std::unique_ptr<PurchaseData> data;

    void SetUp() override
    {
        s.connect();
        data = std::make_unique<PurchaseData>(s.dm->database());
        pdf = s.folder.filePath(QStringLiteral("purchase.pdf"));
        write(QStringLiteral("client.txt"), "Mostrel Hardware HQ\n1 Main Road\n");
        write(QStringLiteral("footer.txt"), "Goods received in good order.\n");
        QImage logo(200, 100, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        ASSERT_TRUE(logo.save(s.dm->StartFolder + QStringLiteral("/logo.bmp"), "BMP"));
    }

    void write(const QString &name, const QByteArray &text)
    {
        QFile f(s.dm->StartFolder + QLatin1Char('/') + name);
        // A failed ASSERT leaves only this function, so SetUp() would carry on without the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    qlonglong supplierDocument(const QString &state, qlonglong invNo, int branch)
    {
        const qlonglong doc = data->document(state, invNo, branch, QStringLiteral("Acme Supplies"));
        // Fills in what document() does not take as arguments. ClientAdr3 and ClientPCode are
        // expected on one printed line, "Durban 4001".
        RunSql(s.dm->database(), QStringLiteral("UPDATE invoice_db SET ClientVatNo = '4990011', ClientAdr1 = '5 Dock Road', "
                                                "ClientAdr3 = 'Durban', ClientPCode = '4001', ClientTelW = '031 555 0101' "
                                                "WHERE Nr = ?"),
               {doc});
        return doc;
    }

    QString print(qlonglong doc, PurchasePrintKind kind)
    {
        PdfFileTarget target(pdf);
        PrintPurchaseDocument(*s.dm, doc, kind, target);
        // The job title is the same for the three kinds, whatever heading is on the page.
        EXPECT_EQ(target.lastTitle(), QStringLiteral("POS Invoice"));
        return PdfPages(pdf).join(QLatin1Char('\f'));
    }
};

TEST_F(PurchasePrintTest, EachKindWithItsTitleSupplierLineAndTotals)
{
    struct Case {
        PurchasePrintKind kind;
        const char *state;
        int branch;
        QStringList words; // title, by, date, number, total
    };
    const QList<Case> cases{
        {PurchasePrintKind::PurchaseInvoice, "PurcC", 0,
         {"PURCHASE INVOICE", "Purchase Inv By:", "Purchase Inv Date:", "Purchase Inv No:", "Purchase Inv Total: R 90.00"}},
        {PurchasePrintKind::Request, "RecqC", 3, {"REQUISITION", "Request By:", "Request Date:", "Request No:", "Request Total: R 90.00"}},
        {PurchasePrintKind::Order, "OrdrO", 3, {"ORDER", "Order By:", "Order Date:", "Order No:", "Order Total: R 90.00"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.first().toStdString());
        const qlonglong doc = supplierDocument(QString::fromLatin1(c.state), 17, c.branch);
        // Cost 100.00 with 10 % off: the row shows the full cost, the total the discounted one.
        data->line(doc, {.description = QStringLiteral("Angle grinder"), .lmStockNo = QStringLiteral("AG-115"),
                         .qty = QStringLiteral("1"), .cost = QStringLiteral("100.00"), .discount = QStringLiteral("10")});
        const QString text = print(doc, c.kind);
        EXPECT_TRUE(HasLine(text, {c.words[0]})) << text;
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Mostrel Hardware HQ")}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Name:"), QStringLiteral("Acme Supplies")}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Vat No:"), QStringLiteral("4990011")}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Address:"), QStringLiteral("5 Dock Road")}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Durban 4001")}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Tel (W):"), QStringLiteral("031 555 0101")}));
        EXPECT_TRUE(HasLine(text, {c.words[1], QStringLiteral("buyer")}));
        EXPECT_TRUE(HasLine(text, {c.words[2], QStringLiteral("2024/03/15")}));
        EXPECT_TRUE(HasLine(text, {c.words[3], QStringLiteral("%1 / 17").arg(c.branch)}));
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Description"), QStringLiteral("LM Stock No"), QStringLiteral("Unit Cost"),
                                   QStringLiteral("Cost Excl"), QStringLiteral("VAT"), QStringLiteral("Cost Incl")}));
        // The row works on the full cost at 14 % VAT: 100.00 + 14.00 = 114.00.
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Angle grinder"), QStringLiteral("AG-115"), QStringLiteral("1.00"),
                                   QStringLiteral("100.00"), QStringLiteral("14.00"), QStringLiteral("114.00")}))
            << text;
        // The total works on the discounted cost: 100.00 less 10 % is 90.00, and 14 % of that is
        // 12.60.
        EXPECT_TRUE(HasLine(text, {c.words[4], QStringLiteral("VAT: R 12.60")})) << text;
        EXPECT_TRUE(HasLine(text, {QStringLiteral("Goods received in good order.")}));
    }
}

TEST_F(PurchasePrintTest, VatRatesChangeTheColumnsButNotTheValuesPrinted)
{
    const qlonglong doc = supplierDocument(QStringLiteral("PurcO"), 0, 0);
    data->line(doc, {.description = QStringLiteral("Chisel"), .qty = QStringLiteral("2"), .cost = QStringLiteral("10.00")});
    // The rate has to take effect at print time: the same session prints the same document twice
    // with different rates. At 0 the heading is "Cost", not "Cost Incl".
    s.settings().writeFloat(Keys::Vat, 0);
    QString text = print(doc, PurchasePrintKind::PurchaseInvoice);
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Unit Cost"), QStringLiteral("Cost")})) << text;
    EXPECT_FALSE(HasLine(text, {QStringLiteral("Cost Incl")}));
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Chisel"), QStringLiteral("2.00 10.00 20.00 0.00 20.00")})) << text;
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Purchase Inv Total: R 20.00 VAT: R 0.00")})) << text;

    s.settings().writeFloat(Keys::Vat, 15);
    text = print(doc, PurchasePrintKind::PurchaseInvoice);
    // 2 x 10.00 = 20.00, with 15 % VAT of 3.00, so 23.00; the cost figures are those printed at
    // rate 0.
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Chisel"), QStringLiteral("2.00 10.00 20.00 3.00 23.00")})) << text;
    EXPECT_TRUE(HasLine(text, {QStringLiteral("Purchase Inv Total: R 20.00 VAT: R 3.00")})) << text;
}

TEST_F(PurchasePrintTest, SixtyLinesGoOnThreePagesEachWithTheHeader)
{
    const qlonglong doc = supplierDocument(QStringLiteral("PurcO"), 5, 0);
    // Padded to two digits so that no name is the beginning of another, as "Part 1" would be of
    // "Part 10".
    for (int i = 1; i <= 60; ++i)
        data->line(doc, {.description = QStringLiteral("Part %1").arg(i, 2, 10, QLatin1Char('0')), .cost = QStringLiteral("1.00")});
    print(doc, PurchasePrintKind::PurchaseInvoice);
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 3);
    // First line number of each page, so the pages hold 28, 29 and 3 lines. The 61 is no page; it
    // closes the range of the last one.
    const int firstOnPage[] = {1, 29, 58, 61};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p + 1);
        EXPECT_TRUE(HasLine(pages[p], {QStringLiteral("PURCHASE INVOICE")}));
        // (pdftotext may run the number's glyphs together)
        EXPECT_TRUE(QString(pages[p]).remove(QLatin1Char(' ')).contains(QStringLiteral("PurchaseInvNo:0/5"))) << pages[p];
        for (int i = 1; i <= 60; ++i) {
            const bool here = i >= firstOnPage[p] && i < firstOnPage[p + 1];
            EXPECT_EQ(HasLine(pages[p], {QStringLiteral("Part %1").arg(i, 2, 10, QLatin1Char('0'))}), here) << i;
        }
        // Sixty lines at 1.00 with the default quantity 1 make 60.00, which may stand on the last
        // page only.
        EXPECT_EQ(HasLine(pages[p], {QStringLiteral("Purchase Inv Total: R 60.00")}), p == 2);
    }
}

TEST_F(PurchasePrintTest, AMissingSideFileStopsBeforeAnythingPrints)
{
    const qlonglong doc = supplierDocument(QStringLiteral("PurcO"), 0, 0);
    // Taken before the attempt, so the comparison at the end shows that a failed print changes
    // nothing in the table.
    const QStringList before = data->dump(QStringLiteral("invoice_db"));
    QFile::remove(s.dm->StartFolder + QStringLiteral("/footer.txt"));
    PdfFileTarget target(pdf);
    try {
        PrintPurchaseDocument(*s.dm, doc, PurchasePrintKind::PurchaseInvoice, target);
        ADD_FAILURE() << "printed without footer.txt";
    } catch (const FileError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("footer.txt"))) << e.message();
    }
    // The missing file has to be noticed before the job starts: no job is counted and no PDF is
    // left behind.
    EXPECT_EQ(target.jobs(), 0);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(data->dump(QStringLiteral("invoice_db")), before);
}

} // namespace
