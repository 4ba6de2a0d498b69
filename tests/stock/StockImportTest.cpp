// The stock import: supplier files in the shapes suppliers send (quoted names and
// fields, commas and quotes inside fields, CR LF, a byte order mark, Windows-1252),
// every row checked before anything is added, the items added in supplier-code
// order with their values and codes, and nothing added when the server refuses
// a row halfway.

#include "StockData.h"

#include "core/CsvReader.h"
#include "core/Database.h"
#include "core/DateCodes.h"
#include "stock/StockImport.h"
#include "support/QtPrinters.h"
#include "support/TestSchema.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The column names are row 1 of a file, so the first item below them is row 2 in the refusal
// messages. The line ends with its own CR LF, and tests append rows straight to it.
const QByteArray kHeader = "\"SuppCode\",\"Description\",\"MatlCat\",\"MatID\",\"CostPrice1\",\"ReorderLevel\",\"Notes\"\r\n";

// The members are built in the order they are declared: the schema opens the database, and the row
// helper takes that connection. Changing the order would hand out a connection before it is open.
class StockImportTest : public ::testing::Test {
protected:
    TestSchema schema;
    QSqlDatabase db = schema.open();
    StockData data{db};
    QTemporaryDir dir;

    // Writes the bytes untouched under a new name, supplier1.csv, supplier2.csv and so on, so a
    // test can make several files. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value. The file is closed when the function returns, before the caller reads it.
    QString file(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("supplier%1.csv").arg(++m_files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Reads and checks without importing, so a test can look at the refusal or pass the accepted
    // rows on to ImportStockItems().
    Refusable<StockImportRows> check(const QByteArray &bytes) { return CheckStockImport(ReadCsvFile(file(bytes))); }

    // The column name is put into the text, as it cannot be bound. The backquotes are needed for
    // "Group", which is a reserved word in SQL.
    QVariant field(qlonglong nr, const char *name)
    {
        return data.value(QStringLiteral("SELECT `%1` FROM stock_db WHERE Nr = ?").arg(QLatin1String(name)), {nr});
    }

private:
    int m_files = 0;
};

TEST_F(StockImportTest, ItemsComeInSupplierCodeOrderWithTheirValuesAndCodes)
{
    // A byte order mark, quoted names, a comma and doubled quotes inside fields, CR LF lines.
    const QByteArray csv = "\xEF\xBB\xBF" + kHeader
        + "\"S2\",\"Lamp, brass\",\"Lights\",\"6001\",\"12.5\",\"2\",\"x\"\r\n"
          "\"S1\",\"ab \"\"super\"\" bulb\",\"Bulbs\",\"6002\",\"0.999\",\"10\",\"\"\r\n"
          "\"S2\",\"\",\"Lights\",\"\",\"0\",\"0\",\"no description\"\r\n"
          "S1,Plain shade,Shades,6004,7,1.5,\r\n";
    const Refusable<StockImportRows> c = check(csv);
    ASSERT_TRUE(c.accepted()) << c.refusal().toStdString();
    ASSERT_EQ(c->size(), 4);

    // The file holds S2, S1, S2, S1, and the items come back as S1, S1, S2, S2. So added[0] is the
    // bulb, added[1] the plain shade, added[2] the brass lamp and added[3] the row with no
    // description.
    const QList<qlonglong> added = ImportStockItems(db, *c, 20240315);
    ASSERT_EQ(added.size(), 4);
    // Grouped by supplier code, each group in file order.
    QStringList order;
    for (qlonglong nr : added)
        order << field(nr, "Description").toString();
    EXPECT_EQ(order, (QStringList{QStringLiteral("ab \"super\" bulb"), QStringLiteral("Plain shade"),
                                  QStringLiteral("Lamp, brass"), QString()}));
    // Rising numbers show that the rows were also inserted in this order, not merely returned in
    // it.
    EXPECT_TRUE(std::is_sorted(added.begin(), added.end()));

    const qlonglong bulb = added[0];
    EXPECT_EQ(field(bulb, "Group").toString(), QStringLiteral("Bulbs"));
    EXPECT_EQ(field(bulb, "Barcode").toString(), QStringLiteral("6002"));
    EXPECT_EQ(field(bulb, "CostPrice").toString(), QStringLiteral("1.00")); // 0.999 to the cent
    EXPECT_EQ(field(bulb, "AlertQty").toString(), QStringLiteral("10.00"));
    EXPECT_EQ(field(bulb, "DateCreated").toInt(), 20240315);
    EXPECT_EQ(field(bulb, "NonStockItem").toString(), QStringLiteral("False"));
    // The code is the first two letters of the description in capitals, followed by the item's own
    // number: "ab ..." with number 7 would give AB7.
    EXPECT_EQ(field(bulb, "LMStockNo").toString(), QStringLiteral("AB%1").arg(bulb));
    // Nothing else is filled: no quantity, prices or change date; a head-office item.
    for (const char *empty : {"Qty", "SalesPrice", "SalesPrice2", "DateChanged", "BranchNo", "StartingQty", "Changed",
                              "ExtraDescr", "ModelNo", "BranchMainStockNo", "SyncHQ"})
        EXPECT_TRUE(field(bulb, empty).isNull()) << empty;
    EXPECT_EQ(field(added[2], "CostPrice").toString(), QStringLiteral("12.50"));
    EXPECT_EQ(field(added[1], "AlertQty").toString(), QStringLiteral("1.50"));
    EXPECT_EQ(field(added[1], "LMStockNo").toString(), QStringLiteral("PL%1").arg(added[1]));
    // An empty description gives the number alone.
    EXPECT_EQ(field(added[3], "LMStockNo").toString(), QString::number(added[3]));

    // The same file again makes every item again.
    EXPECT_EQ(ImportStockItems(db, *check(csv), 20240316).size(), 4);
    // Four items from the first import and four from the second: neither codes nor barcodes
    // already present stop an import.
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), 8);
}

TEST_F(StockImportTest, AWindows1252FileReadsItsLetters)
{
    // The byte E9 followed by a space is not valid UTF-8, so the file has to be read as
    // Windows-1252. There 96 is an en dash and 80 the euro sign; Latin-1 has control characters at
    // both places.
    const QByteArray csv = kHeader + QByteArray("S1,Caf\xE9 cr\xE8me \x96 \x80 3,Food,7001,3,1,\r\n");
    const Refusable<StockImportRows> c = check(csv);
    ASSERT_TRUE(c.accepted()) << c.refusal().toStdString();
    const QList<qlonglong> added = ImportStockItems(db, *c, 20240315);
    EXPECT_EQ(field(added[0], "Description").toString(), QStringLiteral("Caf\u00E9 cr\u00E8me \u2013 \u20AC 3"));
    EXPECT_EQ(field(added[0], "LMStockNo").toString(), QStringLiteral("CA%1").arg(added[0]));
}

TEST_F(StockImportTest, ABadRowRefusesTheWholeFileNamingRowAndColumn)
{
    // The lengths go one past their limits, 46 for 45 and 31 for 30. In the number cases good rows
    // come before the bad one, so the row named in the message is really counted: the third item
    // stands in row 4.
    struct Case {
        QByteArray csv;
        const char *refusal;
    } cases[] = {
        {"\"SuppCode\",\"Description\",\"MatID\",\"CostPrice1\",\"ReorderLevel\"\r\nS1,Lamp,6001,1,1\r\n",
         "Nothing was imported: row 2 needs the column \"MatlCat\", which the file does not have."},
        {"Code,Name\r\nS1,Lamp\r\n", "Nothing was imported: row 2 needs the column \"SuppCode\", which the file does not have."},
        {kHeader + "S1,Lamp,L,6001,1,1,\r\nS1,Bulb,L,6002,1,1,\r\nS1,Shade,L,6003,\"12,50\",1,\r\n",
         "Nothing was imported: row 4, column \"CostPrice1\" holds \"12,50\", which is not a number."},
        {kHeader + "S1,Lamp,L,6001,1,1,\r\nS1,Bulb,L,6002,1,ten,\r\n",
         "Nothing was imported: row 3, column \"ReorderLevel\" holds \"ten\", which is not a number."},
        {kHeader + "S1,Lamp,L,6001,99999999999,1,\r\n",
         "Nothing was imported: row 2, column \"CostPrice1\" holds \"99999999999\", which is too large."},
        {kHeader + "S1," + QByteArray(46, 'x') + ",L,6001,1,1,\r\n",
         "Nothing was imported: row 2, column \"Description\" is longer than 45 characters."},
        {kHeader + "S1,Lamp,L," + QByteArray(31, '7') + ",1,1,\r\n",
         "Nothing was imported: row 2, column \"MatID\" is longer than 30 characters."},
        {kHeader, "Nothing was imported: the file has no rows below its column names."},
        {"", "Nothing was imported: the file is empty."},
    };
    for (const Case &c : cases) {
        const Refusable<StockImportRows> result = check(c.csv);
        // An accepted file ends the test here, before its refusal is read.
        ASSERT_FALSE(result.accepted()) << c.refusal;
        EXPECT_EQ(result.refusal(), QString::fromLatin1(c.refusal));
    }
    // The checks on their own write nothing to the stock table.
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), 0);
}

TEST_F(StockImportTest, AServerRefusalHalfwayAddsNothing)
{
    // One row is there beforehand, so the test also sees whether existing data is left as it was.
    data.item({QStringLiteral("Already here")});
    // Every row and column, summed up by the server.
    const auto checksum = [this] {
        // The server answers with the table's name in column 0 and the checksum in column 1.
        QSqlQuery q = RunSql(db, QStringLiteral("CHECKSUM TABLE stock_db"));
        return q.next() ? q.value(1).toString() : QString();
    };
    const QString before = checksum();
    // The server refuses the third item of the file.
    QSqlQuery trigger(db);
    // The supplier codes S1, S2 and S3 keep the file's order, so two inserts have succeeded when
    // the trigger raises its error on the third. A refusal on the first row would not show that
    // earlier ones are undone.
    ASSERT_TRUE(trigger.exec(QStringLiteral("CREATE TRIGGER refuse_third BEFORE INSERT ON stock_db FOR EACH ROW "
                                            "IF NEW.Description = 'Third' THEN SIGNAL SQLSTATE '45000' "
                                            "SET MESSAGE_TEXT = 'refused by the test'; END IF")))
        << trigger.lastError().text().toStdString();
    QList<qint64> progress;
    const Refusable<StockImportRows> c = check(kHeader + "S1,First,L,1,1,1,\r\nS2,Second,L,2,1,1,\r\nS3,Third,L,3,1,1,\r\n");
    ASSERT_TRUE(c.accepted());
    try {
        ImportStockItems(db, *c, 20240315, [&](qint64 done, qint64) { progress << done; });
        ADD_FAILURE() << "the import went through";
    } catch (const DatabaseError &e) {
        // The server's own text must come through in the exception. It also proves that the
        // trigger, and not some other database error, stopped the import.
        EXPECT_TRUE(e.message().contains(QStringLiteral("refused by the test"))) << e.message();
    }
    // An equal checksum means that the first two items were taken back and the existing row was
    // not altered.
    EXPECT_EQ(checksum(), before);
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), 1);
    // A transaction left open after the error would take in whatever is written next on this
    // connection.
    EXPECT_FALSE(Transaction::isOpenOn(db));
}

TEST_F(StockImportTest, ManyRowsReportProgressAndGoInTogether)
{
    QByteArray csv = kHeader;
    // The supplier codes run from S0 to S6 over and over, so the import has to regroup the rows.
    // Every description begins with "Item", which gives every code the letters IT.
    for (int i = 0; i < 1000; ++i)
        csv += QStringLiteral("S%1,Item %2,G,%3,1.25,2,\r\n").arg(i % 7).arg(i).arg(100000 + i).toLatin1();
    const Refusable<StockImportRows> c = check(csv);
    ASSERT_TRUE(c.accepted());
    QList<qint64> progress;
    const QList<qlonglong> added = ImportStockItems(db, *c, 20240315, [&](qint64 done, qint64 total) {
        EXPECT_EQ(total, 1000);
        progress << done;
    });
    EXPECT_EQ(added.size(), 1000);
    EXPECT_EQ(progress.last(), 1000);
    // The number of reports is only bounded from below, so the import may change how often it
    // reports. The total must stay 1000 throughout, and the last report must reach it.
    EXPECT_GE(progress.size(), 5);
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = CONCAT('IT', Nr)")).toInt(), 1000);
    // 1000 items at 1.25 make 1250.00, so no cost was lost or rounded to whole units.
    EXPECT_EQ(data.value(QStringLiteral("SELECT SUM(CostPrice) FROM stock_db")).toString(), QStringLiteral("1250.00"));
}

} // namespace
