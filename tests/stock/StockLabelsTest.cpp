// Barcode labels: copies per quantity, the limit, the three fields by the
// settings, the three sources (with a range, missing items, branch copies), the
// layout files, and labels printed to PDF whose texts are read back and whose
// bars are decoded from the rendered page.

#include "PdfBarcodes.h"
#include "StockData.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "purchasing/PdfText.h"
#include "stock/BarcodeLabels.h"
#include "stock/LabelLayout.h"
#include "stock/print/LabelPrint.h"
#include "support/QtPrinters.h"
#include "support/TestSchema.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The parse result is used without a check, so the text must be a number that Money::parse
// accepts. item() uses it for prices as well.
Money qty(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

// The default settings are the two-column ones, with the barcode as the code and the price shown.
// Tests that call this rest on those defaults.
LabelSettings twoColumns()
{
    return {};
}

LabelSettings oneColumn()
{
    LabelSettings s;
    s.twoColumns = false;
    return s;
}

// The two codes of an item differ by the "LM-" prefix, so the text on a label shows which of them
// the settings chose.
LabelItem item(const QString &barcode, const QString &name = QStringLiteral("Lamp"), const char *price = "12.5")
{
    LabelItem i;
    i.barcode = barcode;
    i.lmStockNo = QStringLiteral("LM-") + barcode;
    i.description = name;
    i.salesPrice = qty(price);
    return i;
}

// Takes one code from each planned row. With two columns a code therefore stands for a row of two
// labels, not for a single label.
QStringList codes(const QList<LabelFields> &rows)
{
    QStringList out;
    for (const LabelFields &f : rows)
        out << f.barcode1;
    return out;
}

TEST(LabelRulesTest, CopiesRoundHalvesAwayFromZeroAndHalveForTwoColumns)
{
    // For two columns the quantity is halved first and rounded afterwards: 5 gives 2.5 and so 3
    // rows, 1 gives 0.5 and so 1. The case 0.99 fixes that order: halved it is 0.495 and gives 0,
    // while rounding first would give 1. Negative quantities give 0, not a negative count.
    struct Case {
        const char *qty;
        bool two;
        int copies;
    } cases[] = {
        {"5", true, 3},   {"4", true, 2},    {"1", true, 1},   {"0.99", true, 0}, {"3", true, 2},
        {"2.5", false, 3}, {"2.4", false, 2}, {"5", false, 5},  {"0.5", false, 1}, {"0.49", false, 0},
        {"0", false, 0},  {"-1", false, 0},   {"-3", true, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LabelCopies(qty(c.qty), c.two), c.copies) << c.qty << (c.two ? " two" : " one");
}

TEST(LabelRulesTest, FieldsFollowTheSettings)
{
    LabelItem i = item(QStringLiteral("6001"), QStringLiteral("Desk lamp"), "12.5");
    EXPECT_EQ(LabelFieldsOf(i, twoColumns()),
              (LabelFields{QStringLiteral("6001"), QStringLiteral("Desk lamp"), QStringLiteral("R 12.50")}));
    LabelSettings s;
    // With both settings on, the code comes from the ledger code and the price is an empty text,
    // while the name stays.
    s.codeIsLMStockNo = true;
    s.hidePrice = true;
    EXPECT_EQ(LabelFieldsOf(i, s), (LabelFields{QStringLiteral("LM-6001"), QStringLiteral("Desk lamp"), QString()}));
    // A price of zero is still printed as "R 0.00". Only the setting leaves the price empty.
    i.salesPrice = Money();
    EXPECT_EQ(LabelFieldsOf(i, twoColumns()).price, QStringLiteral("R 0.00"));
}

TEST(LabelRulesTest, TheLimitCountsRowsAcrossItems)
{
    // Three items of four labels each make 12 rows in one column and 6 in two, so the limits below
    // cut at different places.
    const QList<LabelEntry> entries = {{qty("4"), item(QStringLiteral("A"))},
                                       {qty("4"), item(QStringLiteral("B"))},
                                       {qty("4"), item(QStringLiteral("C"))}};
    // The limit runs on across the items: 4 of A, 4 of B and the 2 of C that are left make 10.
    EXPECT_EQ(codes(PlanLabelRows(entries, oneColumn(), 10)).join(QString()), QStringLiteral("AAAABBBBCC"));
    EXPECT_EQ(PlanLabelRows(entries, oneColumn(), 0).size(), 12); // 0 prints all
    // The limit can also fall within the first item, and then the others get no row.
    EXPECT_EQ(codes(PlanLabelRows(entries, oneColumn(), 3)).join(QString()), QStringLiteral("AAA"));
    // Two columns: rows, not labels, are counted.
    EXPECT_EQ(codes(PlanLabelRows(entries, twoColumns(), 5)).join(QString()), QStringLiteral("AABBC"));
    // A line whose item is gone prints nothing and counts nothing; the next goes on.
    const QList<LabelEntry> withGap = {{qty("2"), item(QStringLiteral("A"))}, {qty("5"), std::nullopt},
                                       {qty("2"), item(QStringLiteral("C"))}};
    // A takes 2 of the 3 rows and C the last one. If the missing item's 5 were counted, nothing
    // would be left for C.
    EXPECT_EQ(codes(PlanLabelRows(withGap, oneColumn(), 3)).join(QString()), QStringLiteral("AAC"));
}

TEST(LabelRulesTest, SettingsChooseTheProjectAndTheCode)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("vorpellPOS.ini")));
    LabelSettings s = ReadLabelSettings(ini); // nothing set: two columns, barcode, price shown
    EXPECT_TRUE(s.twoColumns);
    EXPECT_FALSE(s.codeIsLMStockNo);
    EXPECT_FALSE(s.hidePrice);
    EXPECT_EQ(LabelProjectName(s), QStringLiteral("Barcode.rav"));
    // Only exactly "-1" is the two-column project.
    for (const char *text : {"1", "True", "0", " -1x"}) {
        // The texts include ones that could pass for true or for a number, such as "True" and "
        // -1x". The setting is compared as text, so they all choose the single column.
        ini.writeString(Keys::Barcodetype, QString::fromLatin1(text));
        EXPECT_FALSE(ReadLabelSettings(ini).twoColumns) << text;
        EXPECT_EQ(LabelProjectName(ReadLabelSettings(ini)), QStringLiteral("BarcodeSingle.rav"));
    }
    // These two settings are read as booleans, unlike the column setting above, which is compared
    // with one exact text.
    ini.writeBool(Keys::LMStockNoBarcode, true);
    ini.writeBool(Keys::Barcodeprice, true);
    s = ReadLabelSettings(ini);
    EXPECT_TRUE(s.codeIsLMStockNo);
    EXPECT_TRUE(s.hidePrice);
}

TEST(LabelRulesTest, EanCodesNeedTheirCheckDigit)
{
    // The check digit brings the weighted sum to a multiple of ten. With weights 1 and 3 in turn,
    // the first twelve digits here add up to 89, so the last one must be 1; ending in 2 the code
    // is refused below.
    EXPECT_TRUE(IsEanCode(QStringLiteral("4006381333931")));
    EXPECT_TRUE(IsEanCode(QStringLiteral("036000291452"))); // UPC-A
    EXPECT_FALSE(IsEanCode(QStringLiteral("4006381333932")));
    EXPECT_FALSE(IsEanCode(QStringLiteral("036000291453")));
    // Twelve digits have the length of a UPC-A code, but the first eleven add up to 80, which
    // calls for a check digit of 0 and not 3.
    EXPECT_FALSE(IsEanCode(QStringLiteral("400638133393")));
    EXPECT_FALSE(IsEanCode(QStringLiteral("400638133393A")));
    EXPECT_FALSE(IsEanCode(QStringLiteral("6001")));
    EXPECT_FALSE(IsEanCode(QString()));

    QString notice;
    // One notice is passed to the calls in turn, so the checks after each call depend on their
    // order.
    EXPECT_EQ(EncodeBarcode(QStringLiteral("4006381333931"), LabelSymbology::Auto, &notice).kind, QStringLiteral("EAN-13"));
    EXPECT_TRUE(notice.isEmpty());
    // Under Auto a wrong check digit quietly gives Code 128. There is no notice, because no layout
    // asked for EAN-13.
    EXPECT_EQ(EncodeBarcode(QStringLiteral("4006381333932"), LabelSymbology::Auto, &notice).kind, QStringLiteral("Code 128"));
    EXPECT_TRUE(notice.isEmpty());
    // A layout that asks for EAN-13 gets Code 128 for a code EAN-13 refuses, and says so.
    const BarcodeSymbol s = EncodeBarcode(QStringLiteral("LAMP-01"), LabelSymbology::Ean13, &notice);
    EXPECT_EQ(s.kind, QStringLiteral("Code 128"));
    EXPECT_FALSE(s.bars.isEmpty());
    EXPECT_TRUE(notice.contains(QStringLiteral("\"LAMP-01\" cannot be drawn as EAN-13"))) << notice;
    // A control character would reach the till as a key when scanned: no bars.
    EXPECT_FALSE(EncodeBarcode(QStringLiteral("6001\r"), LabelSymbology::Auto, &notice).drawn());
    // In the notice the carriage return appears as a space, so the message does not carry the
    // control character itself.
    EXPECT_EQ(notice, QStringLiteral("The barcode \"6001 \" holds a control character, which a scanner would type as a "
                                     "key; its labels were printed without bars."));
    // Code 128 takes Latin-1 only; an empty code has no bars at all.
    EXPECT_FALSE(EncodeBarcode(QStringLiteral("\u4E00\u4E01"), LabelSymbology::Auto, &notice).drawn());
    EXPECT_TRUE(notice.contains(QStringLiteral("printed without bars"))) << notice;
    // An empty code gives no bars even when Code 128 is asked for by name, and this is reported as
    // well.
    EXPECT_FALSE(EncodeBarcode(QString(), LabelSymbology::Code128, &notice).drawn());
    EXPECT_FALSE(notice.isEmpty());
}

// --- layout files ------------------------------------------------------------------------

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // A failed ASSERT leaves only this helper, and the calling test goes on with the failure
    // recorded. Truncate lets a test write one path again and again without remains of a longer
    // text.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

TEST(LabelLayoutTest, AMissingFileGivesTheBuiltInLayoutAndSaysSo)
{
    QTemporaryDir dir;
    // The folder is empty, so the layout comes from the last argument, which asks for two columns.
    // The name is used for the notice.
    const LabelLayoutChoice two = ChooseLabelLayout(dir.path(), QStringLiteral("Barcode.rav"), true);
    EXPECT_EQ(two.layout.columns, 2);
    EXPECT_EQ(two.layout.labelWidth, 50);
    EXPECT_EQ(two.layout.labelHeight, 25);
    EXPECT_EQ(two.layout.pageWidth, 210);
    // A4 is 297 mm high and 297 / 25 is 11.88, so eleven whole rows fit on a page.
    EXPECT_EQ(two.layout.rowsPerPage(), 11);
    EXPECT_TRUE(two.notice.startsWith(QStringLiteral("\"Barcode.rav\" is not in "))) << two.notice;
    EXPECT_TRUE(two.notice.contains(QStringLiteral("two columns of 50 x 25 mm labels on A4"))) << two.notice;
    const LabelLayoutChoice one = ChooseLabelLayout(dir.path(), QStringLiteral("BarcodeSingle.rav"), false);
    EXPECT_EQ(one.layout.columns, 1);
    EXPECT_TRUE(one.notice.contains(QStringLiteral("one column"))) << one.notice;
}

TEST(LabelLayoutTest, AFileSetsWhatItNamesAndKeepsTheRest)
{
    QTemporaryDir dir;
    // The text mixes what a hand-written file may hold: comment lines, a comment behind a value,
    // CR LF ends, and section, key and symbology names in lower case.
    writeFile(dir.filePath(QStringLiteral("BarcodeSingle.rav")),
              "; a roll of labels\r\n[Page]\r\nWidth=60 ; mm\r\nHeight=30\r\nLeft=5\r\nTop=2.5\r\n"
              "[labels]\r\ncolumns=1\r\nWidth=50\r\nHeight=25\r\n"
              "[Barcode1]\r\nSymbology=code128\r\nShowCode=0\r\n[Name]\r\nFont=DejaVu Sans\r\nSize=10\r\nBold=1\r\nAlign=Left\r\n");
    const LabelLayoutChoice c = ChooseLabelLayout(dir.path(), QStringLiteral("BarcodeSingle.rav"), false);
    EXPECT_TRUE(c.notice.isEmpty());
    const LabelLayout &l = c.layout;
    EXPECT_EQ(l.pageWidth, 60);
    EXPECT_EQ(l.pageHeight, 30);
    EXPECT_EQ(l.top, 2.5);
    // A row of 25 mm below a top margin of 2.5 mm ends at 27.5 mm, and a second would pass the
    // page height of 30 mm.
    EXPECT_EQ(l.rowsPerPage(), 1); // a label printer: one row a page
    EXPECT_EQ(l.symbology, LabelSymbology::Code128);
    EXPECT_FALSE(l.showCode);
    EXPECT_EQ(l.name.font, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(l.name.points, 10);
    EXPECT_TRUE(l.name.bold);
    EXPECT_EQ(l.name.align, Qt::AlignLeft);
    // The file has no [Price] section, so its type size stays that of the built-in single-column
    // layout.
    EXPECT_EQ(l.price.points, DefaultLabelLayout(false).price.points);
}

TEST(LabelLayoutTest, BadValuesAreRefusedNamingFileSectionAndKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Barcode.rav"));
    // Boxes are checked by their far edge: 40 + 44 mm passes a width of 50, and 22 + 4.5 mm a
    // height of 25. In the last case 17 + 3.6 mm is 20.6 mm, which would fit the built-in height
    // of 25 but not the 20 the file sets, so the check must use the values after the whole file is
    // read.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"[Labels]\nWidth=fifty\n", "[Labels] Width: \"fifty\" is not a number"},
        {"[Labels]\nColumns=0\n", "[Labels] Columns: 0 is not between 1 and 10"},
        {"[Labels]\nColumns=5\n", "5 labels of 50 mm do not fit across a page of 210 mm"},
        {"[Barcode1]\nSymbology=QR\n", "[Barcode1] Symbology: \"QR\" is not one of Auto, Code128, EAN13"},
        {"[Name]\nWidth=80\n", "[Name] Width: 80 is not between 0 and 48"},
        {"[Price]\nBold=yes\n", "[Price] Bold: \"yes\" is not one of 0, 1, -1"},
        // A box is checked as drawn, also with the keys the file does not name.
        {"[Barcode1]\nLeft=40\n", "[Barcode1] Left: the box from 40 mm, 44 mm wide, runs past the label's width of 50 mm"},
        {"[Name]\nTop=22\n", "[Name] Top: the box from 22 mm, 4.5 mm high, runs past the label's height of 25 mm"},
        {"[Labels]\nHeight=20\n[Price]\nTop=17\n", "[Price] Top: the box from 17 mm, 3.6 mm high, runs past the label's height of 20 mm"},
    };
    for (const Case &c : cases) {
        // Each case overwrites the same file, since the path is part of what the message must
        // name.
        writeFile(path, c.text);
        try {
            ChooseLabelLayout(dir.path(), QStringLiteral("Barcode.rav"), true);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const FileError &e) {
            // Besides the section and key, the message must hold the full path, so a user can find
            // the file to correct.
            EXPECT_TRUE(e.message().contains(path)) << e.message();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.expected))) << e.message();
        }
    }
}

// --- the sources, on the test server -------------------------------------------------------

class LabelSourceTest : public ::testing::Test {
protected:
    // The order matters: the schema opens the connection, and the row helper takes it.
    TestSchema schema;
    QSqlDatabase db = schema.open();
    StockData data{db};
};

TEST_F(LabelSourceTest, TheFullListTakesStockedItemsWithABarcodeAndARange)
{
    // Five items qualify: Bolt, Cap, Drill, Eye and the branch copy. The others each fail on one
    // point, namely a quantity of 0 or below, being a non-stock item, or having no barcode.
    data.item({QStringLiteral("Bolt"), QStringLiteral("B100"), {}, QStringLiteral("2")});
    data.item({QStringLiteral("Cap"), QStringLiteral("C100"), {}, QStringLiteral("1")});
    data.item({QStringLiteral("Drill"), QStringLiteral("D"), {}, QStringLiteral("1")});
    data.item({QStringLiteral("Eye"), QStringLiteral("E100"), {}, QStringLiteral("3")});
    data.item({QStringLiteral("No stock"), QStringLiteral("C200"), {}, QStringLiteral("0")});
    data.item({QStringLiteral("Negative"), QStringLiteral("C300"), {}, QStringLiteral("-2")});
    data.item({QStringLiteral("Service"), QStringLiteral("C400"), {}, QStringLiteral("5"), QStringLiteral("0"),
               QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("True")});
    data.item({QStringLiteral("No barcode"), QString(), {}, QStringLiteral("5")});
    data.item({QStringLiteral("Null barcode"), {}, {}, QStringLiteral("5")});
    const qlonglong copy = data.item({QStringLiteral("Branch cap"), QStringLiteral("C500"), {}, QStringLiteral("1"),
                                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
                                      QStringLiteral("False"), 3});

    // The numbers are gathered instead of the barcodes, so the branch copy can be looked for as a
    // row of its own.
    QList<qlonglong> all;
    for (const LabelItem &i : LoadFullBarcodeList(db, {}, false))
        all << i.nr;
    EXPECT_EQ(all.size(), 5);
    EXPECT_TRUE(all.contains(copy)); // branch copies are in the full list

    // From B to D: C is printed, E is not; "D" itself is an end of the range.
    const QList<LabelFields> rows =
        LabelRowsFor(db, LabelSources::StockA, 0, {true, QStringLiteral("B"), QStringLiteral("D")}, oneColumn(), 0);
    // The ends are compared as text, so "C500" lies between B and D, and a code such as "D1" would
    // come after "D" and fall outside. Bolt comes twice for its quantity of 2. The rows follow the
    // order in which the items were added, not their barcodes.
    EXPECT_EQ(codes(rows), (QStringList{QStringLiteral("B100"), QStringLiteral("B100"), QStringLiteral("C100"),
                                        QStringLiteral("D"), QStringLiteral("C500")}));
    // Two columns: Bolt's 2 make one row.
    EXPECT_EQ(LabelRowsFor(db, LabelSources::StockA, 0, {true, QStringLiteral("B"), QStringLiteral("C9")}, twoColumns(), 0)
                  .size(),
              3);
}

TEST_F(LabelSourceTest, TheRangeUsesTheLedgerCodeWhenItIsTheBarcode)
{
    // The barcodes Z1 and A1 both lie outside B to D, so a range on the barcode would find
    // nothing. On the ledger code C-1 is inside and E-1 is not.
    data.item({QStringLiteral("Bolt"), QStringLiteral("Z1"), QStringLiteral("C-1"), QStringLiteral("1")});
    data.item({QStringLiteral("Cap"), QStringLiteral("A1"), QStringLiteral("E-1"), QStringLiteral("1")});
    LabelSettings s = oneColumn();
    s.codeIsLMStockNo = true;
    const QList<LabelFields> rows = LabelRowsFor(db, LabelSources::StockA, 0, {true, QStringLiteral("B"), QStringLiteral("D")}, s, 0);
    EXPECT_EQ(codes(rows), QStringList{QStringLiteral("C-1")});
}

TEST_F(LabelSourceTest, TransferLinesInOrderSkippingItemsThatAreGone)
{
    const qlonglong branch = data.branch(QStringLiteral("North"));
    // The items that remain have no stock at all, so every label printed must come from the
    // quantity on a transfer line.
    const qlonglong bolt = data.item({QStringLiteral("Bolt"), QStringLiteral("B1"), {}, QStringLiteral("0")});
    const qlonglong cap = data.item({QStringLiteral("Cap"), QStringLiteral("C1"), {}, QStringLiteral("0")});
    const qlonglong gone = data.item({QStringLiteral("Gone"), QStringLiteral("G1"), {}, QStringLiteral("9")});
    const qlonglong eye = data.item({QStringLiteral("Eye"), QStringLiteral("E1"), {}, QStringLiteral("0")});
    const qlonglong transfer = data.transfer(branch, false);
    data.transferLine(transfer, cap, QStringLiteral("2"));
    data.transferLine(transfer, gone, QStringLiteral("3"));
    // A quantity of 1.5 rounds up to two labels.
    data.transferLine(transfer, bolt, QStringLiteral("1.5"));
    data.transferLine(transfer, eye, QStringLiteral("1"));
    data.transferLine(transfer, cap, QStringLiteral("1"));
    // A second transfer shows that its lines do not get into the labels of the first.
    const qlonglong other = data.transfer(branch, true);
    data.transferLine(other, bolt, QStringLiteral("7"));
    // The item is deleted after its line was written, so the line points to a stock number that no
    // longer exists.
    RunSql(db, QStringLiteral("DELETE FROM stock_db WHERE Nr = ?"), {gone});

    // The line's quantity counts, not the item's; the item that is gone prints nothing.
    EXPECT_EQ(codes(LabelRowsFor(db, LabelSources::StockT, transfer, {}, oneColumn(), 0)),
              (QStringList{QStringLiteral("C1"), QStringLiteral("C1"), QStringLiteral("B1"), QStringLiteral("B1"),
                           QStringLiteral("E1"), QStringLiteral("C1")}));
    // The range is added to the lookup of each line's item.
    EXPECT_EQ(codes(LabelRowsFor(db, LabelSources::StockT, transfer, {true, QStringLiteral("C"), QStringLiteral("E1")},
                                 oneColumn(), 4)),
              (QStringList{QStringLiteral("C1"), QStringLiteral("C1"), QStringLiteral("E1"), QStringLiteral("C1")}));
    // A transfer number that does not exist gives an empty list and no error.
    EXPECT_TRUE(LabelRowsFor(db, LabelSources::StockT, 999999, {}, oneColumn(), 0).isEmpty());
}

TEST_F(LabelSourceTest, SaleLinesWithNothingOrLessPrintNoLabel)
{
    // The price is set on the item, while the document line below is written with a price of 1.
    // The check for "R 19.99" thus shows that a label takes its price from the stock item.
    const qlonglong lamp = data.item({QStringLiteral("Lamp"), QStringLiteral("L1"), {}, QStringLiteral("0"),
                                      QStringLiteral("19.99")});
    // The quantities 0 and -1 on this item's lines must print nothing, and its last line of 1 must
    // still print, so a skipped line does not end the run.
    const qlonglong shade = data.item({QStringLiteral("Shade"), QStringLiteral("S1")});
    const qlonglong doc = data.document(QStringLiteral("Open"), 20240315);
    data.line(doc, lamp, {}, QStringLiteral("2"));
    data.line(doc, shade, {}, QStringLiteral("0"));
    data.line(doc, shade, {}, QStringLiteral("-1"));
    data.line(doc, 0, {}, QStringLiteral("3")); // a typed line with no item
    data.line(doc, shade, {}, QStringLiteral("1"));
    const QList<LabelFields> rows = LabelRowsFor(db, LabelSources::InvItem, doc, {}, oneColumn(), 0);
    // The item's own stock does not count here either: the lamp has 0 in stock and gets two labels
    // from its line.
    EXPECT_EQ(codes(rows), (QStringList{QStringLiteral("L1"), QStringLiteral("L1"), QStringLiteral("S1")}));
    EXPECT_EQ(rows.first().price, QStringLiteral("R 19.99"));
    // Any other source text reads the document's lines too.
    EXPECT_EQ(LabelRowsFor(db, QStringLiteral("Other"), doc, {}, oneColumn(), 0).size(), 3);
}

// --- on paper --------------------------------------------------------------------------------

class LabelPrintTest : public ::testing::Test {
protected:
    // The folder must be declared before the PDF target, whose path is made from it. The tests
    // also pass it as the layout folder, so the built-in layout is used unless a test writes a
    // .rav file there.
    QTemporaryDir dir;
    PdfFileTarget pdf{dir.filePath(QStringLiteral("labels.pdf"))};
};

TEST_F(LabelPrintTest, LabelsCarryTheirFieldsAndScannableBars)
{
    // The codes cover the three kinds Auto has to tell apart: EAN-13, a text for Code 128, and
    // UPC-A. The empty price stands for a label printed with prices hidden.
    const QList<LabelFields> rows = {
        {QStringLiteral("4006381333931"), QStringLiteral("Desk lamp"), QStringLiteral("R 12.50")},
        {QStringLiteral("LAMP-01"), QStringLiteral("Lamp shade"), QString()},
        {QStringLiteral("036000291452"), QStringLiteral("Bulb"), QStringLiteral("R 3.00")},
    };
    const QStringList notices = PrintLabels(pdf, dir.path(), twoColumns(), rows).notices;
    // The folder holds no layout file, yet notices stays empty: the list is for problems with the
    // codes, and the layout has a notice of its own.
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('|'));
    ASSERT_EQ(pdf.jobs(), 1);
    const QStringList pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 1);
    // Both columns of a row carry the same item.
    EXPECT_TRUE(HasLine(pages[0], {QStringLiteral("Desk lamp"), QStringLiteral("Desk lamp")})) << pages[0];
    EXPECT_TRUE(HasLine(pages[0], {QStringLiteral("R 12.50"), QStringLiteral("R 12.50")})) << pages[0];
    // The code is also printed as text with its bars, once in each column.
    EXPECT_TRUE(HasLine(pages[0], {QStringLiteral("LAMP-01"), QStringLiteral("LAMP-01")})) << pages[0];
    // Two rows with a price in two columns make four.
    EXPECT_EQ(pages[0].count(QStringLiteral("R ")), 4) << pages[0]; // the shade's price is empty
    // (The scanner reports each code once per page, however often it is printed.)
    EXPECT_EQ(PdfBarcodes(pdf.path()), (QStringList{QStringLiteral("CODE-128:LAMP-01"), QStringLiteral("EAN-13:0036000291452"),
                                                    QStringLiteral("EAN-13:4006381333931")}));
}

TEST_F(LabelPrintTest, RowsFillAPageAndGoOnToTheNext)
{
    QList<LabelFields> rows;
    // Twelve rows are one more than a page of the built-in layout holds.
    for (int i = 1; i <= 12; ++i)
        rows.append({QStringLiteral("CODE%1").arg(i), QStringLiteral("Item %1").arg(i), QStringLiteral("R 1.00")});
    PrintLabels(pdf, dir.path(), oneColumn(), rows);
    const QStringList pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 2); // eleven rows of 25 mm on a page
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Item 11")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Item 12")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Item 12")));
    // Decoding page 2 alone shows that the bars moved to the next page together with their texts.
    EXPECT_EQ(PdfBarcodes(pdf.path(), 2), QStringList{QStringLiteral("CODE-128:CODE12")});
}

TEST_F(LabelPrintTest, ALayoutFileDecidesPaperSymbologyAndTexts)
{
    // A roll of single labels, one a page, bars forced to EAN-13.
    writeFile(dir.filePath(QStringLiteral("BarcodeSingle.rav")),
              "[Page]\nWidth=54\nHeight=29\nLeft=2\nTop=2\n[Labels]\nColumns=1\n[Barcode1]\nSymbology=EAN13\n"
              "[Name]\nLeft=15\nWidth=20\n");
    // The first code is a valid EAN-13 and the second is not, so the forced symbology works for
    // one and falls back for the other. The name box is cut to 20 mm by the file, too narrow for
    // the long description.
    const QList<LabelFields> rows = {
        {QStringLiteral("5901234123457"), QStringLiteral("Kettle"), QStringLiteral("R 199.00")},
        // 45 characters, as long as a description can be: smaller type, then cut.
        {QStringLiteral("KETTLE-2"), QStringLiteral("Stainless steel kettle with a whistle and lid"),
         QStringLiteral("R 5.00")},
    };
    const LabelRun run = PrintLabels(pdf, dir.path(), oneColumn(), rows);
    // A layout file was found, so there is nothing to say about the layout. The single notice
    // below concerns the code alone.
    EXPECT_TRUE(run.layoutNotice.isEmpty());
    ASSERT_EQ(run.notices.size(), 1);
    EXPECT_TRUE(run.notices[0].contains(QStringLiteral("\"KETTLE-2\" cannot be drawn as EAN-13"))) << run.notices[0];
    EXPECT_TRUE(run.notices[0].contains(QStringLiteral("printed as Code 128"))) << run.notices[0];
    const QStringList pages = PdfPages(pdf.path());
    // The page is 29 mm high and a label row ends at 2 + 25 mm, so each of the two rows gets its
    // own page.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Kettle")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Stainless steel"))) << pages[1];
    // The character is an ellipsis, which marks where the text was cut.
    EXPECT_TRUE(pages[1].contains(QChar(0x2026))) << pages[1]; // cut to the label's width
    EXPECT_EQ(PdfBarcodes(pdf.path(), 1), QStringList{QStringLiteral("EAN-13:5901234123457")});
    // The fallback is really drawn as Code 128 and can be read, not merely announced.
    EXPECT_EQ(PdfBarcodes(pdf.path(), 2), QStringList{QStringLiteral("CODE-128:KETTLE-2")});
}

// A code of 20 characters squeezed into the built-in 44 mm box prints bars of
// about 0.2 mm, which a 203 dpi label printer cannot print for a scanner to read:
// the run names the item and the box that would do; a layout with that box
// prints bars a scanner reads at 203 dpi. Codes as long as the barcode field
// (30) need a label of a hundred millimetres.
TEST_F(LabelPrintTest, BarsTooNarrowToScanAreNamedAndAWiderBoxPrintsThem)
{
    const QString twenty = QStringLiteral("ABCDEFGHIJ0123456789");
    const QString thirty = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    const QList<LabelFields> rows = {
        {twenty, QStringLiteral("Desk lamp"), QStringLiteral("R 1.00")},
        {QStringLiteral("LAMP-01"), QStringLiteral("Lamp shade"), QStringLiteral("R 2.00")},
        {thirty, QStringLiteral("Floor lamp"), QStringLiteral("R 3.00")},
    };
    QString notice;
    const BarcodeSymbol widest = EncodeBarcode(thirty, LabelSymbology::Auto, &notice);
    // The bars widen in step with their box, so the width needed is the present one times the
    // limit over the present bar. Taking the limit as 0.25 mm, as the notice words it, a bar of
    // 0.11 mm in a 44 mm box would need 44 * 0.25 / 0.11 = 100 mm.
    const double needed = 44 * kNarrowestScannableBarMm / NarrowestBarMm(widest, 44);
    EXPECT_GT(needed, 90);
    // These two checks make sure that the sample codes lie on either side of the limit in the 44
    // mm box. Without them the notice tests below could pass or fail for the wrong reason.
    EXPECT_LT(NarrowestBarMm(EncodeBarcode(twenty, LabelSymbology::Auto, &notice), 44), kNarrowestScannableBarMm);
    EXPECT_GE(NarrowestBarMm(EncodeBarcode(QStringLiteral("LAMP-01"), LabelSymbology::Auto, &notice), 44),
              kNarrowestScannableBarMm);

    // This call takes no print target: the narrow bars are already known from the prepared run,
    // before anything goes to paper.
    const LabelRun narrow = PrepareLabels(dir.path(), oneColumn(), rows);
    EXPECT_TRUE(narrow.narrowBars.startsWith(QStringLiteral("The bars of these items are narrower than 0.25 mm")))
        << narrow.narrowBars;
    // The pattern stops after "0.", so the test asks for a bar width below 1 mm without fixing its
    // decimals.
    EXPECT_TRUE(narrow.narrowBars.contains(QStringLiteral("\"Desk lamp\" (%1, 0.").arg(twenty))) << narrow.narrowBars;
    EXPECT_TRUE(narrow.narrowBars.contains(QStringLiteral("\"Floor lamp\" (%1, 0.").arg(thirty))) << narrow.narrowBars;
    EXPECT_FALSE(narrow.narrowBars.contains(QStringLiteral("Lamp shade"))) << narrow.narrowBars;
    // One width is named for the whole run, the one the longest code needs. It is rounded up, as
    // rounding down would name a box that is still too narrow.
    EXPECT_TRUE(narrow.narrowBars.contains(QStringLiteral("at least %1 mm wide").arg(std::ceil(needed)))) << narrow.narrowBars;

    // A roll of 100 mm labels whose bar box is wide enough.
    writeFile(dir.filePath(QStringLiteral("BarcodeSingle.rav")),
              QStringLiteral("[Page]\nWidth=104\nHeight=29\nLeft=2\nTop=2\n[Labels]\nColumns=1\nWidth=100\nHeight=25\n"
                             "[Barcode1]\nLeft=2\nWidth=%1\n[Name]\nWidth=96\n[Price]\nWidth=96\n")
                  .arg(std::ceil(needed))
                  .toLatin1());
    // The file just written replaces the built-in layout. Its bar box starts at 2 mm on a label of
    // 100 mm, so the width worked out above may be at most 98 mm, or the layout would be refused.
    const LabelRun wide = PrintLabels(pdf, dir.path(), oneColumn(), rows);
    EXPECT_TRUE(wide.narrowBars.isEmpty()) << wide.narrowBars;
    // The page height leaves room for one row, so page 1 holds the code of twenty characters and
    // page 3 the one of thirty. Rendering at 203 dpi instead of the usual 300 tests the bars at
    // the resolution of a label printer.
    EXPECT_EQ(PdfBarcodes(pdf.path(), 1, 203), QStringList{QStringLiteral("CODE-128:") + twenty});
    EXPECT_EQ(PdfBarcodes(pdf.path(), 3, 203), QStringList{QStringLiteral("CODE-128:") + thirty});
}

// No stored text reaches the label printer with its control characters, and a
// code holding one is printed without bars (a scanner would type it as a key).
TEST_F(LabelPrintTest, ControlCharactersNeverReachTheLabel)
{
    // The rows carry a carriage return inside a code, an escape and a line feed inside a name, and
    // the control character U+0085, which lies above the ASCII range.
    const QList<LabelFields> rows = {
        {QStringLiteral("LAMP\r01"), QStringLiteral("Desk\x1B" "p lamp\nbrass"), QStringLiteral("R 1.00")},
        {QStringLiteral("LAMP-02"), QStringLiteral("Shade\x85plain"), QStringLiteral("R 2.00")},
    };
    const LabelRun run = PrintLabels(pdf, dir.path(), oneColumn(), rows);
    // Only the code gives a notice. The names are cleaned without one, as their texts can still be
    // printed.
    ASSERT_EQ(run.notices.size(), 1);
    EXPECT_TRUE(run.notices[0].contains(QStringLiteral("\"LAMP 01\" holds a control character"))) << run.notices[0];
    // If no page was printed, value(0) gives an empty string, and the checks fail instead of
    // reading past the list.
    const QString page = PdfPages(pdf.path()).value(0);
    // The escape becomes a question mark and the line feed a space, so the name stays on one line.
    EXPECT_TRUE(page.contains(QStringLiteral("Desk?p lamp brass"))) << page;
    EXPECT_TRUE(page.contains(QStringLiteral("Shade plain"))) << page;
    // The first label is printed with its texts but no bars, so the scanner finds the second code
    // alone.
    EXPECT_EQ(PdfBarcodes(pdf.path()), QStringList{QStringLiteral("CODE-128:LAMP-02")});
}

} // namespace
