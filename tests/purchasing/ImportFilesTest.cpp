// The files the two import windows read, through the windows' own steps: the
// file read (CSV, or a sheet of an .xls workbook made by the test's writer), then
// the import's check. One table of the cases a reader must read exactly or
// refuse: cells more or fewer than the column names, empty numbers, blank lines
// and row numbers, encodings, control characters, and .xls number cells.

#include "XlsWriter.h"

#include "core/CsvReader.h"
#include "core/Errors.h"
#include "purchasing/PurchaseImport.h"
#include "purchasing/XlsReader.h"
#include "stock/StockImport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs supplier files through reading and checking as the import windows do, and compares the
// result with a table of cases. A case holds either the bytes of a CSV file or the rows of a
// sheet; run() writes them to a temporary file, reads that into a SheetTable, and hands the table
// to the stock or the purchase check. A refusal can come from the reader as an exception or from
// the check as a return value, and both end up in the same Outcome. Rows that are taken are
// flattened to text, so that one comparison covers all their fields. A second test stops at the
// reader and looks at the cells themselves.
enum class Import { Stock, Purchase };

// Six columns, and lines ended by carriage return and line feed; the purchase names below are ten
// and end in a line feed alone, so both line endings are read. The names are row 1, which makes
// the first row of data row 2 in the messages.
const QByteArray kStockHead = "SuppCode,Description,MatlCat,MatID,CostPrice1,ReorderLevel\r\n";
const QByteArray kPurchaseHead =
    "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\n";
// The same ten names in the same order as in kPurchaseHead, as cells for the sheet cases. The two
// have to be changed together, along with the cell order in purchaseRow.
const QVariantList kPurchaseNames{"Description", "Price 1 Incl", "Price 2 Incl", "Cost Excl", "Model No",
                                  "Qty",         "ExtraDescr",   "Lm Stock No",  "Barcode",   "Stock No"};

// What the window ends with: the refusal it shows, or the rows it takes and the
// notice it shows beside the grid.
struct Outcome {
    QString refusal;     // "%1" stands for the file's path
    QStringList taken;   // stock: "row|description|group|barcode|cost|alert";
                         // purchase: "row|description|model|barcode|price|price2|cost|qty"
    QString notice;      // a part of the notice, empty for none
};

// One row of the table. The expected part is short for most cases: one text in braces is a
// refusal, and empty braces followed by a list mean that the file is accepted with these rows.
struct Case {
    // Shown with a failing check, to tell which case it was.
    const char *what;
    Import import;
    QByteArray csv;               // the file, or
    // When this is empty the case is a CSV file, so a sheet without any rows cannot be expressed
    // here.
    QList<QVariantList> sheet;    // the rows of an .xls sheet
    // A refusal leaves the rows empty; a file is taken whole or not at all.
    Outcome expected;
};

// Joins the fields with bars, so an empty text stays visible as two bars side by side:
// "2||||12.50|0.00" is a row without description, group and barcode. Numbers come out with two
// decimals, so 12.5 in the file is 12.50 here.
QStringList stockRows(const StockImportRows &rows)
{
    QStringList out;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ImportedStockItem it = rows.at(i);
        out << QStringList{QString::number(it.sheetRow), it.description, it.group, it.barcode, it.costPrice.toString(),
                           it.alertQty.toString()}
                   .join(QLatin1Char('|'));
    }
    return out;
}

// The order is the one noted at Outcome, not that of the file's columns: the model number and
// barcode come before the prices, and the quantity is last. An empty number shows as 0.00.
QStringList purchaseRows(const QList<ImportedLine> &lines)
{
    QStringList out;
    for (const ImportedLine &l : lines)
        out << QStringList{QString::number(l.sheetRow), l.description, l.modelNo, l.barcode, l.price.toString(),
                           l.price2.toString(), l.costPrice.toString(), l.qty.toString()}
                   .join(QLatin1Char('|'));
    return out;
}

class ImportFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Counts the files made by one test, so that no case overwrites or reads the file of another.
    int files = 0;

    // Counts up before use, so the first names are supplier1.csv or supplier1.xls.
    QString path(const char *suffix) { return dir.filePath(QStringLiteral("supplier%1.%2").arg(++files).arg(QLatin1String(suffix))); }

    // The window's steps: read the file (a refusal of the reader is the error it
    // shows), show the notice, check the rows.
    Outcome run(const Case &c, QString *file)
    {
        Outcome out;
        SheetTable table;
        try {
            // Either branch sets the path before it reads, so the caller can put it into the
            // expected message even when the reader throws.
            if (c.sheet.isEmpty()) {
                *file = path("csv");
                QFile f(*file);
                // An ASSERT cannot stand here, because this function returns a value.
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(c.csv);
                // Closing writes out what is still buffered; without it the reader could meet a
                // file that is short or empty.
                f.close();
                table = ReadCsvFile(*file);
            } else {
                *file = path("xls");
                WriteXlsWorkbook(*file, {XlsSheet{QStringLiteral("Sheet1"), c.sheet}});
                table = XlsWorkbook(*file).readSheet(0);
            }
        } catch (const FileError &e) {
            // A file that cannot be read has no table, so neither the notice nor the check is
            // reached.
            out.refusal = e.message();
            return out;
        }
        // The notice depends on how the file was read, not on its rows, so it is filled in even
        // when the check then refuses them.
        out.notice = EncodingNotice(table);
        if (c.import == Import::Stock) {
            // Tests as true when the rows were accepted and gives them by dereferencing; otherwise
            // it holds the text of the refusal.
            const Refusable<StockImportRows> rows = CheckStockImport(table);
            if (rows)
                out.taken = stockRows(*rows);
            else
                out.refusal = rows.refusal();
        } else {
            const Refusable<QList<ImportedLine>> lines = CheckPurchaseImport(table, true);
            if (lines)
                out.taken = purchaseRows(*lines);
            else
                out.refusal = lines.refusal();
        }
        return out;
    }
};

// Fills the ten cells in the order of kPurchaseNames. What a case does not vary is fixed: the cost
// is 1, the Lm Stock No is C1, and the second price, the extra description and the stock number
// are empty cells.
QVariantList purchaseRow(const QVariant &description, const QVariant &price, const QVariant &model,
                         const QVariant &qty, const QVariant &barcode)
{
    return {description, price, QVariant(), 1, model, qty, QVariant(), QStringLiteral("C1"), barcode, QVariant()};
}

TEST_F(ImportFilesTest, EachFileIsReadExactlyOrRefusedNamingWhere)
{
    const QString nothing = QStringLiteral("Nothing was imported: ");
    const Case cases[] = {
        // --- cells more or fewer than the column names
        {"an unquoted comma", Import::Stock, kStockHead + "S1,Lamp, brass,Lights,6001,12.5,2\r\n", {},
         {nothing + "row 2 has 7 cells where the row of column names has 6."}},
        {"a line break outside quotes", Import::Stock, kStockHead + "S0,Bulb,L,6000,1,1\r\nS1,Desk\r\nlamp,Lights,6001,12.5,2\r\n", {},
         {nothing + "row 3 has 2 cells where the row of column names has 6."}},
        {"a short row", Import::Stock, kStockHead + "S1,Lamp,Lights,6001,12.5\r\n", {},
         {nothing + "row 2 has 5 cells where the row of column names has 6."}},
        {"a purchase row with a cell too many", Import::Purchase, kPurchaseHead + "Drill, 18 V,109,99,80,XR,2,,DR1,6001,\n", {},
         {nothing + "row 2 has 11 cells where the row of column names has 10."}},
        {"a row of commas only is blank", Import::Stock, kStockHead + ",,,,,\r\nS1,Lamp,L,6001,1,2\r\n", {},
         {{}, {"3|Lamp|L|6001|1.00|2.00"}}},
        // --- empty numbers
        {"an empty cost", Import::Stock, kStockHead + "S1,Lamp,Lights,6001,,2\r\n", {},
         {nothing + "row 2, column \"CostPrice1\" is empty, but it needs a number."}},
        {"an empty re-order level", Import::Stock, kStockHead + "S1,Lamp,Lights,6001,12.5, \r\n", {},
         {nothing + "row 2, column \"ReorderLevel\" is empty, but it needs a number."}},
        {"empty texts stay empty", Import::Stock, kStockHead + "S1,,,,12.5,0\r\n", {}, {{}, {"2||||12.50|0.00"}}},
        {"empty purchase numbers are 0", Import::Purchase, kPurchaseHead + "Drill,,,,,,,DR1,,\n", {},
         {{}, {"2|Drill|||0.00|0.00|0.00|0.00"}}},
        // --- row numbers as an editor shows them
        {"blank lines count", Import::Stock, kStockHead + "\r\nS1,Lamp,L,6001,1,1\r\n\r\n\r\nS2,Bulb,L,6002,x,1\r\n", {},
         {nothing + "row 6, column \"CostPrice1\" holds \"x\", which is not a number."}},
        {"a quoted line break in a column not read moves the next row down", Import::Stock,
         "SuppCode,Description,MatlCat,MatID,CostPrice1,ReorderLevel,Notes\r\n"
         "S1,Lamp,L,6001,1,1,\"two\r\nlines\"\r\n\r\nS2,Bulb,L,6002,1,x,\r\n", {},
         {nothing + "row 5, column \"ReorderLevel\" holds \"x\", which is not a number."}},
        {"blank lines in a purchase file", Import::Purchase, kPurchaseHead + "\nA,1,1,1,M,1,E,C1,B,\n\n\nB,1,1,1,M,1x,E,C2,B,\n", {},
         {nothing + "row 6, column \"Qty\" holds \"1x\", which is not a number."}},
        {"blank sheet rows count", Import::Purchase, {},
         {kPurchaseNames, purchaseRow("A", 1, "M", 1, "B"), {}, {}, purchaseRow("B", 1, "M", "1x", "B")},
         {nothing + "row 5, column \"Qty\" holds \"1x\", which is not a number."}},
        // --- encodings
        {"UTF-8 is read as UTF-8", Import::Stock, kStockHead + "S1,Caf\xC3\xA9 \xE2\x82\xAC 5,L,6001,1,1\r\n", {},
         {{}, {QStringLiteral("2|Caf\u00E9 \u20AC 5|L|6001|1.00|1.00")}}},
        {"a byte order mark is no part of the first name", Import::Stock, "\xEF\xBB\xBF" + kStockHead + "S1,A,L,6001,1,1\r\n", {},
         {{}, {"2|A|L|6001|1.00|1.00"}}},
        {"Windows-1252 is read as such and said", Import::Stock,
         kStockHead + "S1,Lamp,L,6001,1,1\r\nS2,\x80 5 lamp \x96 brass\x92s,L,6002,1,1\r\n", {},
         {{}, {"2|Lamp|L|6001|1.00|1.00", QStringLiteral("3|\u20AC 5 lamp \u2013 brass\u2019s|L|6002|1.00|1.00")},
          QStringLiteral("read as Windows-1252, as it is not UTF-8 text (line 3 is the first line that is not)")}},
        {"UTF-8 with one stray byte is Windows-1252 throughout, and said", Import::Stock,
         kStockHead + "S1,Caf\xC3\xA9,L,6001,1,1\r\nS2,Caf\xE9,L,6002,1,1\r\n", {},
         {{}, {QStringLiteral("2|Caf\u00C3\u00A9|L|6001|1.00|1.00"), QStringLiteral("3|Caf\u00E9|L|6002|1.00|1.00")},
          QStringLiteral("(line 3 is the first line that is not)")}},
        {"neither UTF-8 nor Windows-1252", Import::Stock, kStockHead + "S1,Caf\xE9,L,6001,1,1\r\n\r\nS2,B\x81,L,1,1,1\r\n", {},
         {"Cannot read file \"%1\". It is neither UTF-8 nor Windows-1252 text: line 4 holds the byte 0x81."}},
        {"UTF-16", Import::Purchase, QByteArray("\xFF\xFE" "D\0e\0", 6), {},
         {"Cannot read file \"%1\". It is UTF-16 text: save it as CSV in UTF-8 or Windows' own code page."}},
        // --- control characters
        {"the drawer command in a description", Import::Stock,
         kStockHead + "S1,\"Lamp\x1Bp" + QByteArray(1, '\0') + "\x19\xFA\",L,6001,1,1\r\n", {},
         {nothing + "row 2, column \"Description\" holds the control character 0x1B, which cannot be imported."}},
        {"a line break inside quotes", Import::Stock, kStockHead + "S1,\"Desk\r\nlamp\",L,6001,1,1\r\n", {},
         {nothing + "row 2, column \"Description\" holds the control character 0x0D, which cannot be imported."}},
        {"a tab in a barcode", Import::Stock, kStockHead + "S1,Lamp,L,60\t01,1,1\r\n", {},
         {nothing + "row 2, column \"MatID\" holds the control character 0x09, which cannot be imported."}},
        {"a C1 control in UTF-8", Import::Purchase, kPurchaseHead + "Lamp \xC2\x9B" "0m,1,1,1,M,1,E,C1,B,\n", {},
         {nothing + "row 2, column \"Description\" holds the control character 0x9B, which cannot be imported."}},
        {"DEL in a code", Import::Purchase, kPurchaseHead + "Lamp,1,1,1,M,1,E,C\x7F,B,\n", {},
         {nothing + "row 2, column \"Lm Stock No\" holds the control character 0x7F, which cannot be imported."}},
        {"a control character in a sheet's text cell", Import::Purchase, {},
         {kPurchaseNames, purchaseRow(QStringLiteral("Lamp\x1B" "p"), 1, "M", 1, "B")},
         {nothing + "row 2, column \"Description\" holds the control character 0x1B, which cannot be imported."}},
        // --- malformed quotes
        {"text after a closing quote", Import::Stock, kStockHead + "S1,Lamp,L,6001,\"12\"5,1\r\n", {},
         {"Cannot read file \"%1\". Line 2 has text after the closing quote of a quoted field."}},
        {"a quote never closed", Import::Stock, kStockHead + "S1,Lamp,L,6001,1,1\r\nS2,\"Lamp,L,6001,1,1\r\n", {},
         {"Cannot read file \"%1\". A quoted field that begins on line 3 is never closed."}},
        // --- .xls number cells as the sheet shows them
        {"sheet numbers", Import::Purchase, {},
         {kPurchaseNames, purchaseRow("Big", 5000000, 400000, 100000, 1234567890123.0),
          purchaseRow("Small", 0.1, 12.5, 0.1, 400000)},
         {{}, {"2|Big|400000|1234567890123|5000000.00|0.00|1.00|100000.00", "3|Small|12.5|400000|0.10|0.00|1.00|0.10"}}},
    };
    // All cases run even if one fails, as the loop uses EXPECT throughout.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString file;
        const Outcome got = run(c, &file);
        // The path is put in just where the text has a place for it. Calling arg() on a text
        // without a place marker makes Qt print a warning, and the result is not to be relied on.
        EXPECT_EQ(got.refusal, c.expected.refusal.contains(QLatin1String("%1")) ? c.expected.refusal.arg(file)
                                                                                  : c.expected.refusal);
        // Compared for refused files too, where the expected list is empty: a refusal together
        // with some rows taken would fail here.
        EXPECT_EQ(got.taken, c.expected.taken);
        if (!c.expected.refusal.isEmpty())
            continue; // nothing is shown beside a refused file
        // An empty expectation needs its own check, since every text contains the empty text. This
        // is how a plain UTF-8 file is shown to bring up no notice.
        if (c.expected.notice.isEmpty())
            EXPECT_TRUE(got.notice.isEmpty()) << got.notice.toStdString();
        else
            EXPECT_TRUE(got.notice.contains(c.expected.notice)) << got.notice.toStdString();
    }
}

// The sheet's number cells as texts, also where a text is meant (a model number,
// a barcode), as the spreadsheet shows them.
TEST_F(ImportFilesTest, SheetNumbersReadAsTheSheetShowsThem)
{
    const QString file = path("xls");
    // Whole numbers and floating point numbers are mixed on purpose: 100000 and 400000.0 have to
    // read alike, without a decimal point or an exponent. 1e20 does not fit a 64-bit integer, so
    // it shows that large values are not passed through one.
    WriteXlsWorkbook(file, {XlsSheet{QStringLiteral("Sheet1"),
                                     {{QStringLiteral("n")}, {100000}, {400000.0}, {5000000}, {0.1}, {1234567890123.0},
                                      {12.5}, {-3}, {0.0}, {1e20}}}});
    const SheetTable t = XlsWorkbook(file).readSheet(0);
    QStringList cells;
    // Row 0 is the first row under the column names, so "n" is not among the cells collected.
    for (qsizetype r = 0; r < t.rowCount(); ++r)
        cells << t.cell(r, 0);
    // Nine values give nine texts. 0.1 keeps its short form without binary rounding digits, 0.0
    // becomes "0", and 1e20 is written out as a 1 with twenty zeros.
    EXPECT_EQ(cells, (QStringList{"100000", "400000", "5000000", "0.1", "1234567890123", "12.5", "-3", "0",
                                  "100000000000000000000"}));
}

} // namespace
