// The stock-code rule, the order of the list after title clicks, the list
// statement (which takes no outside text), and the "HQ Qty Left" text.

#include "core/Errors.h"
#include "core/Money.h"
#include "stock/StockCode.h"
#include "stock/StockFile.h"

#include <gtest/gtest.h>

namespace {

// Runs tables of inputs through the stock module's free functions and compares the texts they
// return, with no window and no database. The sort cases and the statement cases belong together:
// what StockSortAfterTitleClick returns has the form StockListSql accepts, a grid field name alone
// or followed by " DESC". A change to that form has to be made in both functions.
TEST(StockCodeTest, FirstTwoCharactersUpperCasedWithoutBlanksThenTheNumber)
{
    // The two characters are cut first and blanks dropped afterwards, which is why " lamp" gives "
    // l" and then L4, while "  lamp" is cut to two blanks and leaves the number alone. Line breaks
    // count as blanks.
    struct Case {
        QString description;
        qlonglong nr;
        QString code;
    } cases[] = {
        {QStringLiteral("ab lamp"), 57, QStringLiteral("AB57")},
        {QStringLiteral("a lamp"), 8, QStringLiteral("A8")},
        {QStringLiteral("x"), 12, QStringLiteral("X12")},
        {QStringLiteral("  lamp"), 3, QStringLiteral("3")},        // two leading blanks leave nothing
        {QStringLiteral(" lamp"), 4, QStringLiteral("L4")},
        {QStringLiteral("\r\nlamp"), 5, QStringLiteral("5")},
        {QString(), 6, QStringLiteral("6")},
        {QStringLiteral("\u00e9t\u00e9"), 7, QStringLiteral("\u00c9T7")},
        {QStringLiteral("O'Neil"), 9, QStringLiteral("O'9")},
        {QStringLiteral("\U0001F600x"), 10, QStringLiteral("\U0001F600X10")}, // a character, not half of one
        {QStringLiteral("9mm bolt"), 4294967295LL, QStringLiteral("9M4294967295")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StockCodeFor(c.description, c.nr), c.code) << c.description.toStdString();
}

TEST(StockSortTest, SameTitleTogglesAndAnotherTitleStartsAscending)
{
    // The current clause and the clicked column together decide the next clause: column 1 after
    // "CostPrice" gives "CostPrice DESC", but after "Description" it gives plain "CostPrice". An
    // index outside the list returns the current clause unchanged.
    struct Case {
        QString current;
        int column;
        QString next;
    } cases[] = {
        {QStringLiteral("Description"), 0, QStringLiteral("Description DESC")},
        {QStringLiteral("Description DESC"), 0, QStringLiteral("Description")},
        {QStringLiteral("Description"), 1, QStringLiteral("CostPrice")},
        {QStringLiteral("CostPrice"), 1, QStringLiteral("CostPrice DESC")},
        {QStringLiteral("CostPrice DESC"), 1, QStringLiteral("CostPrice")},
        {QStringLiteral("CostPrice DESC"), 4, QStringLiteral("Qty")},
        {QStringLiteral("Qty"), 6, QStringLiteral("LMStockNo")},
        {QStringLiteral("Qty"), 7, QStringLiteral("Nr")},
        {QStringLiteral("Nr"), 13, QStringLiteral("NonStockItem")},
        {QStringLiteral("NonStockItem"), 11, QStringLiteral("DateCreated")},
        {QStringLiteral("DateCreated"), 12, QStringLiteral("DateChanged")},
        {QStringLiteral("Qty"), 14, QStringLiteral("Qty")}, // no such column
        {QStringLiteral("Qty"), -1, QStringLiteral("Qty")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StockSortAfterTitleClick(c.current, c.column), c.next) << c.current.toStdString() << " " << c.column;
    // Valid columns are therefore 0 to 13, which makes 14 in the table above the first index past
    // the end.
    EXPECT_EQ(StockSortFields().size(), 14);
}

TEST(StockSortTest, ListStatementTakesOnlyTheGridFields)
{
    // The backquotes enclose the field name alone; DESC has to stay outside them or it would
    // become part of the name.
    EXPECT_EQ(StockListSql(QStringLiteral("Description")),
              QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL ORDER BY `Description`"));
    EXPECT_EQ(StockListSql(QStringLiteral("SalesPrice2 DESC")),
              QStringLiteral("SELECT * FROM stock_db WHERE BranchNo IS NULL ORDER BY `SalesPrice2` DESC"));
    // The match is exact, so a different case, a spelled-out ASC and a doubled DESC are refused.
    // Group is a column of stock_db but not one of the grid's sort fields.
    for (const QString &bad : {QStringLiteral("Description; DROP TABLE stock_db"), QStringLiteral("Group"),
                               QStringLiteral("description"), QStringLiteral("Nr DESC DESC"), QStringLiteral("Nr ASC"),
                               QStringLiteral("(SELECT 1)"), QString()})
        EXPECT_THROW(StockListSql(bad), MostrelError) << bad.toStdString();
}

TEST(HQQtyLeftTest, QuantityLessTransferredWithoutDecimals)
{
    // The parse result is dereferenced without a check, so pass this helper well-formed amounts.
    const auto m = [](const char *t) { return *Money::parse(QString::fromLatin1(t)); };
    EXPECT_EQ(HQQtyLeftText(m("10.00"), m("5.00")), QStringLiteral("5"));
    EXPECT_EQ(HQQtyLeftText(m("7"), Money()), QStringLiteral("7"));
    EXPECT_EQ(HQQtyLeftText(m("2"), m("5")), QStringLiteral("-3"));
    // Halves round away from zero: 3.75 less 1.00 is 2.75 and shows 3, 2.50 shows 3 and -2.50
    // shows -3.
    EXPECT_EQ(HQQtyLeftText(m("3.75"), m("1.00")), QStringLiteral("3"));
    EXPECT_EQ(HQQtyLeftText(m("3.25"), Money()), QStringLiteral("3"));
    EXPECT_EQ(HQQtyLeftText(m("2.50"), Money()), QStringLiteral("3"));
    EXPECT_EQ(HQQtyLeftText(m("-2.50"), Money()), QStringLiteral("-3"));
    // The difference is -0.40, which rounds to zero and must not keep its minus sign.
    EXPECT_EQ(HQQtyLeftText(m("0.40"), m("0.80")), QStringLiteral("0"));
}

} // namespace
