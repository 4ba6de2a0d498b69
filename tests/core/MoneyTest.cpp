/*
 * Pins down how amounts are rounded to cents, multiplied, parsed and printed. The rounding cases
 * go through both Money::rounded and RoundToPlaces, so the two must agree. Results are compared as
 * whole cents where possible, which avoids comparing binary fractions.
 */
#include "core/Money.h"

#include <gtest/gtest.h>

namespace {

struct RoundCase {
    long double x;
    qint64 cents;
};

class RoundToCents : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToCents, NudgedHalfEven)
{
    const RoundCase &c = GetParam();
    EXPECT_EQ(Money::rounded(c.x).cents(), c.cents) << static_cast<double>(c.x);
    // RoundToPlaces returns a floating-point number, so it is compared within a small tolerance.
    EXPECT_NEAR(static_cast<double>(RoundToPlaces(-2, c.x)), static_cast<double>(c.cents) / 100.0, 1e-9);
}

// The expected values follow from adding 0.001 and then rounding half to even. 2.3449 becomes
// 2.3459 and gives 235, while 2.344 becomes 2.345, a tie that goes to the even 234. The nudge is
// upward for negative amounts too: -2.345 becomes -2.344 and gives -234.
INSTANTIATE_TEST_SUITE_P(Examples, RoundToCents,
                         ::testing::Values(RoundCase{2.345L, 235}, RoundCase{2.344L, 234},
                                           RoundCase{2.3449L, 235}, RoundCase{2.3439L, 234},
                                           RoundCase{0.0049L, 1}, RoundCase{0.125L, 13},
                                           RoundCase{-2.345L, -234}, RoundCase{1.005L, 101},
                                           RoundCase{0.0L, 0}, RoundCase{1234567.891L, 123456789}));

// The first argument is the power of ten to round to: 1 for tens, 0 for units, -4 for four
// decimals. The nudge stays 0.001 whatever the power, so 0.12345 becomes 0.12445 before rounding.
TEST(RoundToPlaces, OtherPowers)
{
    EXPECT_NEAR(static_cast<double>(RoundToPlaces(0, 2.5L)), 3.0, 1e-12);   // 2.501 rounds up
    EXPECT_NEAR(static_cast<double>(RoundToPlaces(0, 3.4989L)), 3.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(RoundToPlaces(-4, 0.12345L)), 0.1244, 1e-12); // 1244.5: half to even
    EXPECT_NEAR(static_cast<double>(RoundToPlaces(1, 1234.0L)), 1230.0, 1e-9);
}

TEST(Money, LineAmountOfHalfAUnitAtTwoOhOne)
{
    // 0.50 x 2.01 = 1.005 exactly; the nudge takes it to 1.01
    EXPECT_EQ(Money::rounded(Money::fromCents(50).times(Money::fromCents(201))).cents(), 101);
}

// A comma works as the decimal sign, and blanks around the number are ignored. A third decimal
// passes if it is zero, as in 1.250, but 1.255 is refused rather than rounded.
TEST(Money, ParseAndPrint)
{
    struct {
        const char *text;
        std::optional<qint64> cents;
    } cases[] = {{"12.34", 1234}, {"12.3", 1230}, {"7", 700}, {"-0.05", -5}, {"+3.10", 310},
                 {" 1.250 ", 125}, {".5", 50}, {"1,25", 125}, {"1.255", std::nullopt},
                 {"abc", std::nullopt}, {"", std::nullopt}, {"1.2.3", std::nullopt},
                 {"-", std::nullopt}, {"12a", std::nullopt}};
    for (const auto &c : cases) {
        const auto m = Money::parse(QString::fromLatin1(c.text));
        ASSERT_EQ(m.has_value(), c.cents.has_value()) << c.text;
        if (m) {
            EXPECT_EQ(m->cents(), *c.cents) << c.text;
        }
    }
    EXPECT_EQ(Money::fromCents(123450).toString(), QStringLiteral("1234.50"));
    EXPECT_EQ(Money::fromCents(-5).toString(), QStringLiteral("-0.05"));
    EXPECT_EQ(Money::fromVariant(QVariant(QStringLiteral("99999999.99"))).cents(), 9999999999LL);
    // An empty variant, such as a database null, counts as zero.
    EXPECT_EQ(Money::fromVariant(QVariant()).cents(), 0);
}

} // namespace
