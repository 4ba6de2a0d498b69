/*
 * Checks the conversions between QDate, the whole-number date code yyyymmdd and its text in the
 * current short date format. That format is state held outside the tests, so each test that sets
 * it does so through a guard that puts the old one back on leaving scope. The parameterised test
 * runs one case both ways under one format; the plain tests cover zero, impossible dates, short
 * codes and a format that cannot be converted.
 */
#include "core/DateCodes.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

namespace {

struct FormatGuard {
    // The initialiser reads the old format before the body sets the new one; the destructor then
    // restores it even when an exception leaves the scope.
    explicit FormatGuard(const QString &f) : saved(ShortDateFormat()) { SetShortDateFormat(f); }
    ~FormatGuard() { SetShortDateFormat(saved); }
    QString saved;
};

struct DateCase {
    const char *format;
    QDate date;
    // Both the result expected from date and the input to CodeToText, so it need not match date:
    // 31/12/99 gives 20991231, whose text is 31/12/99 again.
    int code;
    const char *text;
};

class DateCodeFormats : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateCodeFormats, CodeAndTextBothWays)
{
    const DateCase &c = GetParam();
    FormatGuard guard(QString::fromLatin1(c.format));
    EXPECT_EQ(DateToCode(c.date), c.code);
    EXPECT_EQ(CodeToText(c.code), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(
    ThreeShortFormats, DateCodeFormats,
    ::testing::Values(DateCase{"yyyy/MM/dd", QDate(2008, 2, 10), 20080210, "2008/02/10"},
                      DateCase{"dd/MM/yy", QDate(2008, 2, 10), 20080210, "10/02/08"},
                      DateCase{"dd/MM/yyyy", QDate(2008, 2, 10), 20080210, "10/02/2008"},
                      DateCase{"yyyy/MM/dd", QDate(1999, 12, 31), 19991231, "1999/12/31"},
                      DateCase{"dd/MM/yyyy", QDate(2024, 2, 29), 20240229, "29/02/2024"},
                      // two-digit years are read back as 20yy, whatever the century
                      DateCase{"dd/MM/yy", QDate(1999, 12, 31), 20991231, "31/12/99"}));

TEST(CodeToText, NoDateAndInvalidDatesGiveEmptyText)
{
    for (const char *fmt : {"yyyy/MM/dd", "dd/MM/yy", "dd/MM/yyyy"}) {
        FormatGuard guard(QString::fromLatin1(fmt));
        EXPECT_EQ(CodeToText(0), QString());
        EXPECT_EQ(CodeToText(20080230), QString()) << fmt; // no 30 February
        EXPECT_EQ(CodeToText(20070229), QString()) << fmt; // 2007 is no leap year
        EXPECT_EQ(CodeToText(20081301), QString()) << fmt;
        EXPECT_EQ(CodeToText(20080100), QString()) << fmt;
    }
}

TEST(CodeToText, CodeWithFewerThanEightDigitsIsAConversionError)
{
    // Seven digits throw, whereas an impossible date of eight digits gives empty text. Zero is the
    // exception among short codes: it means no date.
    EXPECT_THROW(CodeToText(2008021), ConversionError);
    EXPECT_THROW(CodeToText(5), ConversionError);
}

TEST(DateToCode, FormatOfAnotherShapeIsAConversionError)
{
    FormatGuard guard(QStringLiteral("d MMMM yyyy"));
    EXPECT_THROW(DateToCode(QDate(2008, 2, 10)), ConversionError);
}

TEST(CodeToDate, InverseOfDateToCode)
{
    EXPECT_EQ(CodeToDate(20080210), QDate(2008, 2, 10));
    EXPECT_FALSE(CodeToDate(0).isValid());
    EXPECT_FALSE(CodeToDate(20080230).isValid());
}

TEST(IsValidDayMonthYear, Bounds)
{
    EXPECT_TRUE(IsValidDayMonthYear(1, 1, 1));
    EXPECT_TRUE(IsValidDayMonthYear(9999, 12, 31));
    EXPECT_TRUE(IsValidDayMonthYear(2000, 2, 29));
    // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 divides by 400 and has
    // one.
    EXPECT_FALSE(IsValidDayMonthYear(1900, 2, 29));
    EXPECT_FALSE(IsValidDayMonthYear(0, 1, 1));
    EXPECT_FALSE(IsValidDayMonthYear(10000, 1, 1));
    EXPECT_FALSE(IsValidDayMonthYear(2008, 0, 1));
    EXPECT_FALSE(IsValidDayMonthYear(2008, 4, 31));
    EXPECT_FALSE(IsValidDayMonthYear(2008, 4, 0));
}

} // namespace
