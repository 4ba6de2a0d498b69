// Purchase lines from spreadsheets and CSV files: reading real .xls workbooks
// (made by the test) and CSV files, the green marks, appending all rows in one
// unit, and bad files and rows refused with nothing appended.
#include "PurchaseData.h"
#include "XlsWriter.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/CsvReader.h"
#include "purchasing/PurchaseImport.h"
#include "purchasing/XlsReader.h"
#include "support/QtPrinters.h"
#include "support/TestSchema.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs supplier price lists through the import, from file to stored invoice lines. CSV text, CSV
// files and .xls sheets are all read into a SheetTable; MarkNewStockRows() tells which rows match
// no stock item, and the fixture's import() checks the whole table before it appends a line. The
// tests then read the lines back from the database as joined strings, or compare the refusal text.
// How an item is found depends on one flag: true looks it up by code, false by stock number.
const QStringList kHeader{"Description", "Price 1 Incl", "Price 2 Incl", "Cost Excl", "Model No",
                          "Qty", "ExtraDescr", "Lm Stock No", "Barcode", "Stock No"};

class PurchaseImportTest : public ::testing::Test {
protected:
    TestSchema schema;
    // Members are built in the order they stand here: schema must exist before it is opened, and
    // data takes the open connection.
    QSqlDatabase db = schema.open();
    PurchaseData data{db};
    QTemporaryDir dir;

    QString writeCsv(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, which would need a function returning void. The file is
        // closed when f goes out of scope, so its text is written out before a caller reads it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The lines of a document as "description|code|qty|cost|price|price2|stockNo|model|extra|barcode".
    QStringList lines(qlonglong doc)
    {
        QStringList out;
        QSqlQuery q = RunSql(db, QStringLiteral("SELECT Description, LMStockNo, Qty, CostPrice, Price, Price2, StockNo, "
                                                "ModelNo, ExtraDescr, Barcode, Discount FROM invoiceitem_db "
                                                "WHERE LinkId = ? ORDER BY Nr"),
                             {doc});
        while (q.next()) {
            QStringList cells;
            // The last of the eleven is Discount, seen in the tests as a closing "0.00". A null
            // cell becomes an empty string.
            for (int i = 0; i < 11; ++i)
                cells << q.value(i).toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Returns the number of lines appended, or -1 with the reason in refusal when either step
    // declines. The check sees the whole table before the first write.
    int import(qlonglong doc, const SheetTable &t, bool codeKey, QString *refusal = nullptr)
    {
        const Refusable<QList<ImportedLine>> lines = CheckPurchaseImport(t, codeKey);
        if (!lines) {
            if (refusal)
                *refusal = lines.refusal();
            return -1;
        }
        const Refusable<int> appended = AppendImportedLines(db, doc, *lines);
        if (!appended && refusal)
            *refusal = appended.refusal();
        return appended ? *appended : -1;
    }
};

TEST_F(PurchaseImportTest, ACsvFileWithQuotedFieldsBecomesLinesLinkedByCode)
{
    const qlonglong drill = data.item(QStringLiteral("Drill"), QStringLiteral("DR1"));
    // A branch's copy of the item carries its code too: the head office's item is the one linked.
    data.item(QStringLiteral("Drill"), QStringLiteral("GR1"), QStringLiteral("0"), QStringLiteral("0"),
              QStringLiteral("0"), QStringLiteral("0"), 4);
    // Created after the branch's copy, so simply taking the first GR1 stored would link the wrong
    // item.
    const qlonglong grinderHQ = data.item(QStringLiteral("Grinder"), QStringLiteral("GR1"));
    // Quoted commas, doubled quotes, a row with no description, and a text that reads like SQL and
    // must be stored as plain data.
    const QString path = writeCsv(QStringLiteral("delivery.csv"),
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\r\n"
        "\"Drill, 18 V\",109.00,99,80.5,XR-18,2,\"with \"\"two\"\" batteries\",dr1,6001,\r\n"
        ",1,1,1,,1,,SKIP,,\r\n"
        "\"O'Brien's grinder; DROP TABLE stock_db; --\",12.345,,7,G1,1.5,\"line, and \"\"more\"\"\",GR1,,999\r\n"
        "Brand new lamp,25,,10,,3,,LA-NEW,,\r\n");
    const SheetTable t = ReadCsvFile(path);
    ASSERT_EQ(t.rowCount(), 4);
    // dr1 counts as known although the stock code is DR1. The second row is marked new even though
    // the import will skip it.
    EXPECT_EQ(MarkNewStockRows(db, t, true), (std::vector<bool>{false, true, false, true}));

    const qlonglong doc = data.document();
    EXPECT_EQ(import(doc, t, true), 3); // the row without a description is skipped
    // 12.345 is rounded to 12.35 and an empty price becomes 0.00. The 999 in the file is ignored,
    // as the code decides the link.
    EXPECT_EQ(lines(doc),
              (QStringList{QStringLiteral("Drill, 18 V|dr1|2.00|80.50|109.00|99.00|%1|XR-18|with \"two\" batteries|6001|0.00").arg(drill),
                           QStringLiteral("O'Brien's grinder; DROP TABLE stock_db; --|GR1|1.50|7.00|12.35|0.00|%1|G1|line, and \"more\"||0.00")
                               .arg(grinderHQ),
                           QStringLiteral("Brand new lamp|LA-NEW|3.00|10.00|25.00|0.00|0||||0.00")}));
    // Two head-office items and the branch's copy: importing creates no item for LA-NEW, whose
    // line keeps stock number 0.
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), 3);

    // The same file again appends the lines again.
    EXPECT_EQ(import(doc, t, true), 3);
    EXPECT_EQ(lines(doc).size(), 6);
}

TEST_F(PurchaseImportTest, WithoutTheLedgerFolderItemsAreFoundByStockNumber)
{
    const qlonglong drill = data.item(QStringLiteral("Drill"), QStringLiteral("DR1"));
    const SheetTable t = ParseCsv(QStringLiteral(
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\n"
        "By number,1,1,1,,1,,ZZ9,,%1\n"
        "Unknown number,1,1,1,,1,,DR1,,987654\n"
        "No number,1,1,1,,1,,DR1,,\n").arg(drill));
    // The third row is new although DR1 exists, because codes are not looked up in this mode.
    EXPECT_EQ(MarkNewStockRows(db, t, false), (std::vector<bool>{false, true, true}));
    const qlonglong doc = data.document();
    ASSERT_EQ(import(doc, t, false), 3);
    const QStringList l = lines(doc);
    // Fields count from 0 in the joined line: 1 is the code and 6 the stock number.
    EXPECT_EQ(l[0].section(QLatin1Char('|'), 1, 1), QStringLiteral("ZZ9")); // the code is still copied
    EXPECT_EQ(l[0].section(QLatin1Char('|'), 6, 6).toLongLong(), drill);
    EXPECT_EQ(l[1].section(QLatin1Char('|'), 6, 6), QStringLiteral("0"));
    EXPECT_EQ(l[2].section(QLatin1Char('|'), 6, 6), QStringLiteral("0"));
    // Without the ledger folder a missing "Stock No" column is needed.
    const SheetTable noNumber = ParseCsv(QStringLiteral(
        "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode\nA,1,1,1,,1,,C1,\n"));
    QString refusal;
    EXPECT_EQ(import(doc, noNumber, false, &refusal), -1);
    // The header is row 1, so the first row of data is row 2, as a spreadsheet shows it.
    EXPECT_EQ(refusal, QStringLiteral("Nothing was imported: row 2 needs the column \"Stock No\", which the file does not have."));
    EXPECT_EQ(import(doc, noNumber, true), 1); // found by code, no stock number needed
}

TEST_F(PurchaseImportTest, AWorkbookMadeHereIsReadBySheet)
{
    const qlonglong saw = data.item(QStringLiteral("Saw"), QStringLiteral("SA1"));
    const QString path = dir.filePath(QStringLiteral("supplier.xls"));
    QList<XlsSheet> sheets;
    QList<QVariantList> rows{QVariantList(kHeader.cbegin(), kHeader.cend())};
    rows << QVariantList{QStringLiteral("Hand saw"), 59.99, 55, 30.5, QStringLiteral("HS-1"), 4, QStringLiteral("fine teeth"),
                         QStringLiteral("SA1"), QStringLiteral("600200"), QVariant()};
    // Cells without a value and a third decimal: further down, 80.125 is stored as 80.13 and the
    // missing second price as 0.00.
    rows << QVariantList{QStringLiteral("Mitre box"), 120, QVariant(), 80.125, QVariant(), 1, QVariant(),
                         QStringLiteral("MB1"), QVariant(), QVariant()};
    // Sheets before and after the price list show that the position picks the sheet; both are also
    // used below as sheets that must be refused.
    sheets << XlsSheet{QStringLiteral("Notes"), {{QStringLiteral("nothing here")}}};
    sheets << XlsSheet{QStringLiteral("Price list"), rows};
    sheets << XlsSheet{QStringLiteral("Empty"), {}};
    WriteXlsWorkbook(path, sheets);

    XlsWorkbook book(path);
    EXPECT_EQ(book.sheetNames(), (QStringList{"Notes", "Price list", "Empty"}));
    const SheetTable t = book.readSheet(1);
    EXPECT_EQ(t.columns, kHeader);
    ASSERT_EQ(t.rowCount(), 2);
    // Number cells come back as short text, 55 and not 55.00, and an empty cell as an empty
    // string.
    EXPECT_EQ(t.row(0), (QStringList{"Hand saw", "59.99", "55", "30.5", "HS-1", "4", "fine teeth", "SA1", "600200", ""}));
    EXPECT_EQ(MarkNewStockRows(db, t, true), (std::vector<bool>{false, true}));
    const qlonglong doc = data.document();
    ASSERT_EQ(import(doc, t, true), 2);
    EXPECT_EQ(lines(doc), (QStringList{QStringLiteral("Hand saw|SA1|4.00|30.50|59.99|55.00|%1|HS-1|fine teeth|600200|0.00").arg(saw),
                                       QStringLiteral("Mitre box|MB1|1.00|80.13|120.00|0.00|0||||0.00")}));

    QString refusal;
    EXPECT_EQ(import(doc, book.readSheet(2), true, &refusal), -1);
    EXPECT_EQ(refusal, QStringLiteral("Nothing was imported: the file or sheet is empty."));
    // Its only cell is taken as the header, so the complaint is about the missing column and not
    // about an empty sheet.
    EXPECT_EQ(import(doc, book.readSheet(0), true, &refusal), -1);
    EXPECT_EQ(refusal, QStringLiteral("Nothing was imported: the file has no column \"Description\"."));
}

TEST_F(PurchaseImportTest, FilesThatAreNoWorkbookOrAreLockedAreRefusedClearly)
{
    // Named .xls but plain text, so the content has to decide and not the ending.
    const QString text = writeCsv(QStringLiteral("notes.xls"), "Description,Qty\nThis is text,1\n");
    const QString locked = dir.filePath(QStringLiteral("locked.xls"));
    WriteXlsWorkbook(locked, {XlsSheet{QStringLiteral("Sheet1"), {{QStringLiteral("Description")}}}}, true);
    struct Case {
        QString path;
        QString says;
    };
    for (const Case &c : {Case{text, QStringLiteral("It is not an Excel 97-2003 workbook.")},
                          Case{locked, QStringLiteral("It is protected by a password: save it without one and try again.")},
                          Case{dir.filePath(QStringLiteral("gone.xls")), QStringLiteral("The file does not exist.")}}) {
        try {
            XlsWorkbook book(c.path);
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const FileError &e) {
            // Both values go into one arg() call, so a % sign with a digit in the path could not
            // be taken for a placeholder.
            EXPECT_EQ(e.message(), QStringLiteral("Cannot read the workbook \"%1\". %2").arg(c.path, c.says));
        }
    }
    EXPECT_THROW(ReadCsvFile(dir.filePath(QStringLiteral("gone.csv"))), FileError);
}

TEST_F(PurchaseImportTest, ABadRowAnywhereRefusesTheWholeFileNamingRowAndColumn)
{
    const QByteArray head = "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\n";
    // Two valid rows put a bad row after them at row 4, counting the header; the too-large
    // quantity stands before them and is therefore row 2.
    const QByteArray good = "Good,1,1,1,M,1,E,C1,B,\nAlso good,2,2,2,M,2,E,C2,B,\n";
    struct Case {
        QByteArray rows;
        const char *refusal;
    };
    // Lengths are one over the limit: 46 characters for 45, and 21 letters for 20. A wrong stock
    // number is refused even though this run finds items by code.
    const QList<Case> cases{
        {good + "Bad qty,1,1,1,M,12abc,E,C3,B,\n", R"(Nothing was imported: row 4, column "Qty" holds "12abc", which is not a number.)"},
        {good + "Separator,\"1,234.50\",1,1,M,1,E,C3,B,\n",
         R"(Nothing was imported: row 4, column "Price 1 Incl" holds "1,234.50", which is not a number.)"},
        {"Too big,1,1,1,M,1000000,E,C3,B,\n" + good,
         R"(Nothing was imported: row 2, column "Qty" holds "1000000", which is too large.)"},
        {good + QByteArray("Long,1,1,1,M,1,E,C3,B,\n").replace("Long", QByteArray(46, 'x')),
         R"(Nothing was imported: row 4, column "Description" is longer than 45 characters.)"},
        {good + "Code,1,1,1,M,1,E,ABCDEFGHIJKLMNOPQRSTU,B,\n",
         R"(Nothing was imported: row 4, column "Lm Stock No" is longer than 20 characters.)"},
        {good + "Number,1,1,1,M,1,E,,B,twelve\n",
         R"(Nothing was imported: row 4, column "Stock No" holds "twelve", which is not a stock number.)"},
    };
    const qlonglong doc = data.document();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        QString refusal;
        EXPECT_EQ(import(doc, ParseCsv(QString::fromUtf8(head + c.rows)), true, &refusal), -1);
        EXPECT_EQ(refusal, QString::fromUtf8(c.refusal));
        // Checked after each case on the same document, so one good row slipping through would
        // show.
        EXPECT_TRUE(lines(doc).isEmpty());
    }
    QString refusal;
    EXPECT_EQ(import(doc, ParseCsv(QStringLiteral("Description,Qty\nA,1\n")), true, &refusal), -1);
    EXPECT_EQ(refusal, QStringLiteral("Nothing was imported: row 2 needs the column \"Price 1 Incl\", which the file does not have."));
    EXPECT_TRUE(lines(doc).isEmpty());
}

TEST_F(PurchaseImportTest, ATenMegabyteFileIsReadWithProgressAndChecked)
{
    QByteArray csv = "Description,Price 1 Incl,Price 2 Incl,Cost Excl,Model No,Qty,ExtraDescr,Lm Stock No,Barcode,Stock No\r\n";
    const QByteArray extra(60, 'e');
    int rows = 0;
    while (csv.size() < 10 * 1024 * 1024) {
        csv += "\"Item " + QByteArray::number(rows) + ", boxed\",12.50,11.00,8.75,MOD-" + QByteArray::number(rows % 97)
            + ",3," + extra + ",CODE" + QByteArray::number(rows) + ",600" + QByteArray::number(rows) + ",\r\n";
        ++rows;
    }
    csv += "Last row,1,1,1,M,x1,E,C,B,\r\n"; // one bad row at the very end
    const QString path = writeCsv(QStringLiteral("big.csv"), csv);
    int reports = 0;
    qint64 lastDone = 0;
    // Progress may stand still between two reports but must not go back or pass the total.
    const SheetTable t = ReadCsvFile(path, [&](qint64 done, qint64 total) {
        ++reports;
        EXPECT_GE(done, lastDone);
        EXPECT_LE(done, total);
        lastDone = done;
    });
    EXPECT_EQ(t.rowCount(), rows + 1);
    EXPECT_GT(reports, 10);
    // The header is row 1 and the good rows are 2 to rows + 1, which puts the bad one at rows + 2.
    EXPECT_EQ(CheckPurchaseImport(t, true).refusal(), QStringLiteral("Nothing was imported: row %1, column \"Qty\" holds \"x1\", which is not a number.")
                                 .arg(rows + 2));
}

} // namespace
