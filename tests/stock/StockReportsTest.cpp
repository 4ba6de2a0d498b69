// The stock reports: months of a period, the stock list and out-of-stock list by
// branch and with zero stock left out, the head office's quantity left after
// closed transfers, the average sales of closed documents only, and the reports
// printed to PDF and read back.

#include "StockData.h"

#include "core/print/PrintTarget.h"
#include "purchasing/PdfText.h"
#include "stock/StockReports.h"
#include "stock/print/StockReportPrint.h"
#include "support/QtPrinters.h"
#include "support/TestSchema.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The expected values go by the length of the period, not by calendar months: the 30 days of April
// give 0 while the 31 days of January give 1. A divisor of exactly 30 would not fit the whole
// suite, since the 91 days of January to March 2024 must still give 2 in the average sales test
// below, and 90.99 / 30 is already above 3.
TEST(StockReportRulesTest, MonthsOfAPeriod)
{
    struct Case {
        QDate from;
        QDate to;
        int months;
    } cases[] = {
        {{2024, 1, 1}, {2024, 1, 31}, 1},  // a month of 31 days
        {{2023, 2, 1}, {2023, 2, 28}, 0},  // February
        {{2024, 2, 1}, {2024, 2, 29}, 0},  // February of a leap year
        {{2023, 1, 1}, {2023, 3, 31}, 2},  // 89.99 days, not 3
        {{2024, 4, 1}, {2024, 4, 30}, 0},  // 30 days
        {{2024, 1, 1}, {2024, 12, 31}, 12},
        {{2024, 3, 5}, {2024, 3, 5}, 0},
        {{2024, 3, 5}, {2024, 3, 4}, 0},   // ends before it begins
    };
    // The dates are streamed into the failure message because every case shares this one
    // assertion, and the message is what tells them apart.
    for (const Case &c : cases)
        EXPECT_EQ(MonthsInPeriod(c.from, c.to), c.months) << c.from.toString().toStdString() << " - "
                                                          << c.to.toString().toStdString();
}

TEST(StockReportRulesTest, FiguresAsPrinted)
{
    // The parse result is dereferenced without a check, so m may only be given texts that
    // Money::parse accepts.
    const auto m = [](const char *t) { return *Money::parse(QString::fromLatin1(t)); };
    // An endless fraction is cut at 15 significant digits, while 7 / 2 prints as 3.5 with no
    // trailing zeros.
    EXPECT_EQ(AverageSalesText(m("10"), 3), QStringLiteral("3.33333333333333"));
    EXPECT_EQ(AverageSalesText(m("7"), 2), QStringLiteral("3.5"));
    EXPECT_EQ(AverageSalesText(m("7"), 1), QStringLiteral("7"));
    EXPECT_EQ(AverageSalesText(m("7.5"), 0), QStringLiteral("7.5")); // undivided
    EXPECT_EQ(AverageSalesText(m("0"), 0), QStringLiteral("0"));
    EXPECT_EQ(AverageSalesText(m("-4"), 2), QStringLiteral("-2"));
    EXPECT_EQ(GeneralNumberText(12.0), QStringLiteral("12"));
    EXPECT_EQ(GeneralNumberText(0.25), QStringLiteral("0.25"));
    // The expected figures are the cost times 1.14 with two decimals always shown, so 100 gives
    // 114.00 and 0 gives 0.00.
    EXPECT_EQ(LatestCostText(m("100")), QStringLiteral("114.00"));
    EXPECT_EQ(LatestCostText(m("0.25")), QStringLiteral("0.29")); // 0.285, half a cent up
    EXPECT_EQ(LatestCostText(m("10.10")), QStringLiteral("11.51")); // 11.514
    // Halves round away from zero on both sides: -0.25 gives -0.285 and prints as -0.29, mirroring
    // the positive case.
    EXPECT_EQ(LatestCostText(m("-0.25")), QStringLiteral("-0.29"));
    EXPECT_EQ(LatestCostText(m("0")), QStringLiteral("0.00"));
}

// GoogleTest builds a new fixture object for each test. The members depend on their order: they
// are constructed top to bottom, so schema must precede db, db must precede data, and dir must
// precede pdf, whose path lies inside it. Destruction runs the other way, so data and db go before
// the schema.
class StockReportTest : public ::testing::Test {
protected:
    TestSchema schema;
    QSqlDatabase db = schema.open();
    StockData data{db};
    QTemporaryDir dir;
    // Every print in a test goes to this one path, and a later report takes the place of the
    // earlier one. Pages must therefore be read back before the next print.
    PdfFileTarget pdf{dir.filePath(QStringLiteral("report.pdf"))};

    // Only fills in a spec; nothing is stored until it is passed to data.item. Leaving branch out
    // keeps it a null QVariant, which makes the item a head-office one, and qty is a QVariant so
    // that a test can store an item with no quantity at all. The barcode follows from the code:
    // LA2 gives BC-LA2.
    ItemSpec stockItem(const QString &name, const QString &code, const QVariant &qty, const QString &alert = QStringLiteral("0"),
                  const QVariant &branch = QVariant())
    {
        ItemSpec s;
        s.description = name;
        s.lmStockNo = code;
        s.barcode = QStringLiteral("BC-") + code;
        s.qty = qty;
        s.alertQty = alert;
        s.branch = branch;
        return s;
    }

    // Returns the descriptions, not numbers, in row order, so one comparison with a QStringList
    // checks both which items were listed and how they were sorted.
    static QStringList numbers(const QList<StockListRow> &rows)
    {
        QStringList out;
        for (const StockListRow &r : rows)
            out << r.description;
        return out;
    }
};

TEST_F(StockReportTest, StockListByBranchWithZeroStockLeftOut)
{
    const qlonglong branch = data.branch(QStringLiteral("North"));
    const qlonglong other = data.branch(QStringLiteral("South"));
    // The stock number is kept because the transfer lines below refer to the item by it.
    const qlonglong lamp = data.item(stockItem(QStringLiteral("Lamp"), QStringLiteral("LA2"), QStringLiteral("10")));
    data.item(stockItem(QStringLiteral("Bulb"), QStringLiteral("BU1"), QStringLiteral("0")));
    data.item(stockItem(QStringLiteral("Shade"), QStringLiteral("AA9"), QStringLiteral("-2.5")));
    // A null quantity, as opposed to the stored zero of Bulb. Both drop out when zero stock is
    // left out, and both are listed otherwise.
    data.item(stockItem(QStringLiteral("Imported"), QStringLiteral("IM5"), QVariant()));
    // The branch copies reuse the head-office codes LA2 and BU1, so a list that ignored the branch
    // would show extra rows.
    data.item(stockItem(QStringLiteral("North lamp"), QStringLiteral("LA2"), QStringLiteral("4"), QStringLiteral("0"), branch));
    data.item(stockItem(QStringLiteral("North bulb"), QStringLiteral("BU1"), QStringLiteral("0"), QStringLiteral("0"), branch));
    data.item(stockItem(QStringLiteral("South lamp"), QStringLiteral("LA2"), QStringLiteral("3"), QStringLiteral("0"), other));
    // Closed transfers count; an open one does not.
    const qlonglong t1 = data.transfer(branch, true);
    data.transferLine(t1, lamp, QStringLiteral("2.5"));
    const qlonglong t2 = data.transfer(other, true);
    data.transferLine(t2, lamp, QStringLiteral("3"));
    // Large enough to be unmistakable: if this open transfer were counted, the quantity left would
    // be 10 - 5.5 - 100 = -95.5 instead of 4.5.
    const qlonglong open = data.transfer(branch, false);
    data.transferLine(open, lamp, QStringLiteral("100"));

    // The three values select head office, a branch number that is 0 here, and whether zero stock
    // is left out.
    QList<StockListRow> rows = LoadStockList(db, {true, 0, true});
    // Shade stays although its stock is -2.5, because only zero and empty quantities are dropped,
    // not negative ones.
    EXPECT_EQ(numbers(rows), (QStringList{QStringLiteral("Shade"), QStringLiteral("Lamp")})); // by LMStockNo
    EXPECT_EQ(rows[1].hqQtyLeft, QStringLiteral("5")); // 10 - 5.5 = 4.5, no decimals
    // -2.5 becomes -3 and 4.5 becomes 5, so halves round away from zero; rounding to even would
    // give -2 and 4.
    EXPECT_EQ(rows[0].hqQtyLeft, QStringLiteral("-3"));
    EXPECT_EQ(rows[1].qty.toString(), QStringLiteral("10.00"));
    EXPECT_EQ(rows[1].barcode, QStringLiteral("BC-LA2"));

    rows = LoadStockList(db, {true, 0, false});
    EXPECT_EQ(numbers(rows), (QStringList{QStringLiteral("Shade"), QStringLiteral("Bulb"), QStringLiteral("Imported"),
                                          QStringLiteral("Lamp")}));
    // With zero stock kept, index 1 is now Bulb, as BU1 sorts between AA9 and IM5.
    EXPECT_EQ(rows[1].hqQtyLeft, QStringLiteral("0"));

    // A branch's list shows its copies without the quantity left.
    rows = LoadStockList(db, {false, branch, false});
    EXPECT_EQ(numbers(rows), (QStringList{QStringLiteral("North bulb"), QStringLiteral("North lamp")}));
    for (const StockListRow &r : rows)
        EXPECT_TRUE(r.hqQtyLeft.isEmpty());
    EXPECT_EQ(numbers(LoadStockList(db, {false, branch, true})), QStringList{QStringLiteral("North lamp")});
}

// An item is listed when its quantity is strictly below its re-order level, so 5 of 5 is left out
// while 3 of 5 is listed. An empty quantity is compared as zero, which puts "Empty of two" on the
// list.
TEST_F(StockReportTest, OutOfStockListsStockItemsBelowTheirReorderLevel)
{
    const qlonglong branch = data.branch(QStringLiteral("North"));
    data.item(stockItem(QStringLiteral("Three of five"), QStringLiteral("A1"), QStringLiteral("3"), QStringLiteral("5")));
    data.item(stockItem(QStringLiteral("Five of five"), QStringLiteral("A2"), QStringLiteral("5"), QStringLiteral("5")));
    data.item(stockItem(QStringLiteral("None of two"), QStringLiteral("A3"), QStringLiteral("0"), QStringLiteral("2")));
    data.item(stockItem(QStringLiteral("Empty of two"), QStringLiteral("A4"), QVariant(), QStringLiteral("2")));
    // With 0 in stock against a level of 5 this item would qualify by quantity; the nonStock flag
    // alone keeps it off the list.
    ItemSpec service = stockItem(QStringLiteral("Service"), QStringLiteral("A5"), QStringLiteral("0"), QStringLiteral("5"));
    service.nonStock = QStringLiteral("True");
    data.item(service);
    // Shares code A1 with "Three of five", yet must appear only in the list of its own branch.
    data.item(stockItem(QStringLiteral("Branch short"), QStringLiteral("A1"), QStringLiteral("1"), QStringLiteral("5"), branch));

    QList<StockListRow> rows = LoadOutOfStockList(db, {true, 0, false});
    EXPECT_EQ(numbers(rows), (QStringList{QStringLiteral("Three of five"), QStringLiteral("None of two"),
                                          QStringLiteral("Empty of two")}));
    for (const StockListRow &r : rows)
        EXPECT_TRUE(r.hqQtyLeft.isEmpty());
    // Zero stock left out even below its re-order level; an empty quantity is no stock.
    EXPECT_EQ(numbers(LoadOutOfStockList(db, {true, 0, true})), QStringList{QStringLiteral("Three of five")});
    EXPECT_EQ(numbers(LoadOutOfStockList(db, {false, branch, true})), QStringList{QStringLiteral("Branch short")});
}

// Sold quantities are summed per head-office item over documents in state Close or LaybC, whatever
// branch the document belongs to. Both ends of the period count: Lamp gets 2 on 1 January, 4 on
// the 15th and 1.5 on the 31st, 7.5 in all.
TEST_F(StockReportTest, AverageSalesCountClosedSalesAndCompletedLayBuysInThePeriod)
{
    const qlonglong lamp = data.item(stockItem(QStringLiteral("Lamp"), QStringLiteral("LA1"), QStringLiteral("7")));
    ItemSpec bulbSpec = stockItem(QStringLiteral("Bulb"), QStringLiteral("BU1"), QStringLiteral("2"));
    bulbSpec.cost = QStringLiteral("10.10");
    const qlonglong bulb = data.item(bulbSpec);
    data.item(stockItem(QStringLiteral("Unsold"), QStringLiteral("UN1"), QStringLiteral("1")));
    data.item(stockItem(QStringLiteral("Branch lamp"), QStringLiteral("LA1"), QStringLiteral("1"), QStringLiteral("0"), 4));

    // Creates a document holding a single line. The date is a number in the form yyyymmdd, so
    // 20240131 is 31 January 2024.
    const auto sale = [&](const char *state, int date, int branch, qlonglong stockNo, const char *code, const char *qty) {
        data.line(data.document(QString::fromLatin1(state), date, branch), stockNo, QString::fromLatin1(code),
                  QString::fromLatin1(qty));
    };
    sale("Close", 20240101, 0, lamp, "LA1", "2");
    sale("Close", 20240131, 3, lamp, "la1", "1.5"); // another branch; the code as the server compares it
    sale("LaybC", 20240115, 0, lamp, "LA1", "4");
    // The lines that must not count carry 100 each, so a single one let in by mistake would swamp
    // the expected 7.5.
    sale("Open", 20240110, 0, lamp, "LA1", "100");  // open sale
    sale("LaybO", 20240110, 0, lamp, "LA1", "100"); // open lay-buy
    sale("Close", 20231231, 0, lamp, "LA1", "100"); // before the period
    sale("Close", 20240201, 0, lamp, "LA1", "100"); // after it
    sale("PurcC", 20240110, 0, lamp, "LA1", "100"); // a purchase
    sale("Close", 20240120, 0, bulb, "BU1", "3");
    sale("LaybO", 20240120, 0, bulb, "BU1", "9");

    const QList<AverageSalesRow> rows = LoadAverageSales(db, 20240101, 20240131);
    // ASSERT rather than EXPECT, because the indexes below need all three rows to exist. "Branch
    // lamp" is the item left out.
    ASSERT_EQ(rows.size(), 3); // head-office items only
    EXPECT_EQ(rows[0].description, QStringLiteral("Bulb"));
    EXPECT_EQ(rows[0].sold.toString(), QStringLiteral("3.00"));
    EXPECT_EQ(rows[1].description, QStringLiteral("Lamp"));
    EXPECT_EQ(rows[1].sold.toString(), QStringLiteral("7.50"));
    EXPECT_EQ(rows[2].description, QStringLiteral("Unsold"));
    // An item without sales keeps its row with a sum of zero.
    EXPECT_EQ(rows[2].sold.toString(), QStringLiteral("0.00"));

    // The report: the shop's lines, the heading, six columns; the default month is 1 month.
    PrintAverageSales(pdf, rows, MonthsInPeriod({2024, 1, 1}, {2024, 1, 31}), {QStringLiteral("Lamp Shop"), QStringLiteral("1 Main Road")});
    const QStringList pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 1);
    const QString &p = pages[0];
    EXPECT_TRUE(p.contains(QStringLiteral("Lamp Shop"))) << p;
    EXPECT_TRUE(p.contains(QStringLiteral("Print average sales per month"))) << p;
    EXPECT_TRUE(HasLine(p, {QStringLiteral("Stock No"), QStringLiteral("LM Stock No"), QStringLiteral("Description"),
                            QStringLiteral("Average Sales per Mnth"), QStringLiteral("Stock Level"), QStringLiteral("Latest Cost")}))
        << p;
    // With a period of 1 month the average equals the sum, 3 / 1. The cost of 10.10 comes out as
    // 11.514 and prints as 11.51.
    EXPECT_TRUE(HasLine(p, {QString::number(bulb), QStringLiteral("BU1"), QStringLiteral("Bulb"), QStringLiteral(" 3 "),
                            QStringLiteral(" 2 "), QStringLiteral("11.51")}))
        << p;
    // No cost was set for Lamp, hence the 0.00 in the last column.
    EXPECT_TRUE(HasLine(p, {QString::number(lamp), QStringLiteral("LA1"), QStringLiteral("Lamp"), QStringLiteral("7.5"),
                            QStringLiteral(" 7 "), QStringLiteral("0.00")}))
        << p;

    // A quarter of 1 January to 31 March is 2 months.
    PrintAverageSales(pdf, LoadAverageSales(db, 20240101, 20240331), MonthsInPeriod({2024, 1, 1}, {2024, 3, 31}), {});
    // The longer period takes in the sale of 1 February, which raises the sum from 7.5 to 107.5.
    // value(0) gives an empty string if no page was read, so the check fails instead of indexing
    // out of range.
    EXPECT_TRUE(HasLine(PdfPages(pdf.path()).value(0), {QStringLiteral("Lamp"), QStringLiteral("53.75")}))
        << PdfPages(pdf.path()).value(0); // (7.5 + 100) / 2
}

// The rows are built in memory, so only the printing is under test. 130 rows split into 62, 62 and
// 6, and the checks look at the codes on either side of each break.
TEST_F(StockReportTest, AverageSalesBreakPagesEvery62Rows)
{
    QList<AverageSalesRow> rows;
    // The number is padded to three digits so that no code is the beginning of another; unpadded,
    // a search for C6 would also find C62.
    for (int i = 1; i <= 130; ++i)
        rows.append({i, QStringLiteral("C%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(i), {}, {}, {}});
    PrintAverageSales(pdf, rows, 1, {QStringLiteral("Lamp Shop")});
    const QStringList pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("C062")));
    EXPECT_FALSE(pages[0].contains(QStringLiteral("C063")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("C063")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("C124")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("C125")));
    // Later pages carry neither the heading nor the column titles.
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Latest Cost")));
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Lamp Shop")));
}

// The database holds 81 items, enough to run onto a second page. LA2 sorts before the ZZ codes, so
// Lamp belongs on the first page and Filler 80, the last row, on the second.
TEST_F(StockReportTest, ListsOnPaper)
{
    const qlonglong branch = data.branch(QStringLiteral("North"));
    // The re-order level of 20 against a stock of 10 puts Lamp on the out-of-stock list too. The
    // fillers have 1 in stock and a level of 0, so they stay off it.
    const qlonglong lamp = data.item(stockItem(QStringLiteral("Lamp"), QStringLiteral("LA2"), QStringLiteral("10"), QStringLiteral("20")));
    data.transferLine(data.transfer(branch, true), lamp, QStringLiteral("4"));
    for (int i = 1; i <= 80; ++i)
        data.item(stockItem(QStringLiteral("Filler %1").arg(i), QStringLiteral("ZZ%1").arg(i, 3, 10, QLatin1Char('0')),
                       QStringLiteral("1")));

    PrintStockList(pdf, LoadStockList(db, {true, 0, true}), false, QStringLiteral("2024/03/15"));
    EXPECT_EQ(pdf.lastTitle(), QStringLiteral("Stock List"));
    QStringList pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Stock List for 2024/03/15"))) << pages[0];
    EXPECT_TRUE(HasLine(pages[0], {QStringLiteral("Stock No"), QStringLiteral("LM Stock No"), QStringLiteral("Stock Description"),
                                   QStringLiteral("Barcode"), QStringLiteral("Qty"), QStringLiteral("HQ Qty Left")}));
    // The closed transfer of 4 leaves 10 - 4 = 6 at head office, printed as a whole number, while
    // the quantity itself keeps its two decimals.
    EXPECT_TRUE(HasLine(pages[0], {QString::number(lamp), QStringLiteral("LA2"), QStringLiteral("Lamp"),
                                   QStringLiteral("BC-LA2"), QStringLiteral("10.00"), QStringLiteral(" 6")}))
        << pages[0];
    // The title only on the first page; the headings on each.
    EXPECT_FALSE(pages[1].contains(QStringLiteral("Stock List for")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("HQ Qty Left")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Filler 80")));

    // The flag true switches the heading to the out-of-stock one and drops the HQ Qty Left column.
    // The pages have to be read again afterwards, since the file now holds this report: one row on
    // one page.
    PrintStockList(pdf, LoadOutOfStockList(db, {true, 0, true}), true, QStringLiteral("2024/03/15"));
    pages = PdfPages(pdf.path());
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Out of stock List for 2024/03/15"))) << pages[0];
    EXPECT_FALSE(pages[0].contains(QStringLiteral("HQ Qty Left")));
    EXPECT_TRUE(HasLine(pages[0], {QStringLiteral("LA2"), QStringLiteral("Lamp"), QStringLiteral("10.00")})) << pages[0];
    EXPECT_FALSE(pages[0].contains(QStringLiteral("Filler")));
}

} // namespace
