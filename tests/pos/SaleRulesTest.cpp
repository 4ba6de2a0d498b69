// The sale screen's rules without a window: the tender edits, the checks before
// closing, the line colours.
#include "pos/DocumentCodes.h"
#include "pos/SaleChecks.h"
#include "pos/Tendering.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid amounts.
Money m(const char *text)
{
    return *Money::parse(QString::fromLatin1(text));
}

// A cashier's moves through the tender edits and where they leave the amounts taken.
TEST(Tendering, MovesThroughTheEditsAsTheCashierMakesThem)
{
    const Money total = m("139.97");
    const QString other = QStringLiteral("Voucher");
    struct Case {
        const char *what;
        std::function<void(SaleTendering &, QStringList &)> moves; // notes what the edits show
        QString payCode;
        const char *first, *second;
        QStringList shown;
    } cases[] = {
        {"entering the cash edit of a cash sale offers the total",
         [&](SaleTendering &t, QStringList &n) {
             // After the tender, enter() takes whether the sale is closed, whether it is a cash
             // sale, and the total. The fill it returns is empty when nothing is offered, noted
             // here as "-".
             const auto e = t.enter(Tender::Cash, false, true, total);
             n << (e.fill ? e.fill->toString() : QStringLiteral("-"));
         },
         QString(), "0.00", "0.00", {QStringLiteral("139.97")}},
        {"a debtor sale or a closed one is offered nothing",
         [&](SaleTendering &t, QStringList &n) {
             // One condition is broken at a time: first an open debtor sale, then a closed cash
             // sale. Neither may offer the total.
             n << (t.enter(Tender::Cash, false, false, total).fill ? QStringLiteral("filled") : QStringLiteral("-"));
             n << (t.enter(Tender::Cheques, true, true, total).fill ? QStringLiteral("filled") : QStringLiteral("-"));
         },
         QString(), "0.00", "0.00", {QStringLiteral("-"), QStringLiteral("-")}},
        {"Enter takes the edit's amount under its pay code",
         [&](SaleTendering &t, QStringList &) {
             t.enter(Tender::Other, false, true, total);
             // The four texts are the contents of the edits, cash first, the credit card second
             // and Other last. Only the edit being taken counts here, so the empty ones do no
             // harm, and 150 is accepted although the total is 139.97.
             EXPECT_TRUE(t.take(Tender::Other, {QString(), QString(), QString(), QStringLiteral("150")}, other).accepted());
         },
         other, "150.00", "0.00", {}},
        {"leaving an edit that was not taken sets it back to 0.00; a taken one stays",
         [&](SaleTendering &t, QStringList &n) {
             t.enter(Tender::CreditCard, false, true, total);
             // leave() returns true when the edit has to go back to 0.00. The card was entered but
             // never taken, so its 139.97 must not stay on the screen.
             n << (t.leave(Tender::CreditCard, QStringLiteral("139.97"), false, other) ? QStringLiteral("reset") : QStringLiteral("kept"));
             t.enter(Tender::Cash, false, true, total);
             EXPECT_TRUE(t.take(Tender::Cash, {QStringLiteral("50"), {}, {}, {}}, other).accepted());
             n << (t.leave(Tender::Cash, QStringLiteral("50"), false, other) ? QStringLiteral("reset") : QStringLiteral("kept"));
             // The two Cheques calls differ only in the third argument: false resets the untaken
             // 7, true keeps it. Neither disturbs the 50.00 already taken as cash.
             n << (t.leave(Tender::Cheques, QStringLiteral("7"), false, other) ? QStringLiteral("reset") : QStringLiteral("kept"));
             n << (t.leave(Tender::Cheques, QStringLiteral("7"), true, other) ? QStringLiteral("reset") : QStringLiteral("kept"));
         },
         PayCode::Cash, "50.00", "0.00", {QStringLiteral("reset"), QStringLiteral("kept"), QStringLiteral("reset"), QStringLiteral("kept")}},
        {"splitting: leaving the cash edit keeps its amount, entering another edit changes nothing",
         [&](SaleTendering &t, QStringList &n) {
             t.enter(Tender::Cash, false, true, total);
             // pageDown() switches to splitting. From then on leaving the cash edit records its
             // amount as the first tender without Enter, which is where the 100.00 expected below
             // comes from.
             t.pageDown();
             EXPECT_FALSE(t.leave(Tender::Cash, QStringLiteral("100"), false, other));
             // Outside splitting, entering an edit starts a new tender. Here it must not act, or
             // the 100.00 in cash would be lost before the card's 39.97 completes the 139.97.
             n << (t.enter(Tender::CreditCard, false, true, total).acts ? QStringLiteral("acts") : QStringLiteral("nothing"));
             EXPECT_TRUE(t.take(Tender::CreditCard, {QStringLiteral("100"), QStringLiteral("39.97"), QStringLiteral("0"), QStringLiteral("0")}, other)
                             .accepted());
         },
         PayCode::DoubleCR, "100.00", "39.97", {QStringLiteral("nothing")}},
        {"splitting without a pair keeps the cash from leaving its edit",
         [&](SaleTendering &t, QStringList &) {
             t.enter(Tender::Cash, false, true, total);
             t.pageDown();
             t.leave(Tender::Cash, QStringLiteral("20"), false, other);
             // Cash with Other and a zero amount gives no combined code such as DoubleCR. The code
             // stays at plain Double, with the 20.00 as first tender and nothing as second.
             EXPECT_TRUE(t.take(Tender::Other, {QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}, other).accepted());
         },
         PayCode::Double, "20.00", "0.00", {}},
        {"entering the cash edit starts over, even while splitting",
         [&](SaleTendering &t, QStringList &) {
             t.pageDown();
             t.leave(Tender::Cash, QStringLiteral("20"), false, other);
             // Going back to cash drops both the split and the 20.00 recorded on leaving, so the
             // pay code is empty again and both tenders are zero.
             t.enter(Tender::Cash, false, true, total);
         },
         QString(), "0.00", "0.00", {}},
        {"an amount that is no amount takes nothing",
         [&](SaleTendering &t, QStringList &n) {
             t.enter(Tender::Cash, false, true, total);
             // Letters, a negative amount and a third decimal are each refused, and the refusal
             // quotes the text as typed.
             for (const char *bad : {"abc", "-5", "1.234"}) {
                 const Refusable<> r = t.take(Tender::Cash, {QString::fromLatin1(bad), {}, {}, {}}, other);
                 n << r.refusal();
             }
             t.pageDown();
             // While splitting, one bad edit refuses the whole take: the valid 10 beside the x is
             // not recorded either, so the first tender stays at 0.00 while the code reads Double.
             n << t.take(Tender::Cash, {QStringLiteral("10"), QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("0")}, other).refusal();
         },
         PayCode::Double, "0.00", "0.00",
         {QStringLiteral("'abc' is not a valid amount"), QStringLiteral("'-5' is not a valid amount"),
          QStringLiteral("'1.234' is not a valid amount"), QStringLiteral("'x' is not a valid amount")}},
    };
    for (const Case &c : cases) {
        // Some moves contain expectations of their own, and the trace names the case for those as
        // well.
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh object, so no pay code or amount carries over from the one
        // before.
        SaleTendering t;
        QStringList shown;
        c.moves(t, shown);
        EXPECT_EQ(t.PayCode, c.payCode);
        EXPECT_EQ(t.FirstTender, m(c.first));
        EXPECT_EQ(t.SecondTender, m(c.second));
        EXPECT_EQ(shown, c.shown);
    }
}

// Change is both tenders less the total, so 8.00 and 5.00 against 10.00 give 3.00. A cash sale
// shows it even when negative, with the minus before the R; a debtor sale shows it only when
// overpaid, and an exact payment leaves the text empty.
TEST(Tendering, ChangeShownAfterClosing)
{
    struct Case {
        const char *total, *first, *second;
        bool cashSale;
        QString shown;
    } cases[] = {
        {"10.00", "20.00", "0.00", true, QStringLiteral("Change R 10.00")},
        {"10.00", "9.01", "0.00", true, QStringLiteral("Change -R 0.99")},
        {"10.00", "0.00", "0.00", false, QString()},          // a debtor sale not overpaid
        {"10.00", "10.00", "0.00", false, QString()},
        {"10.00", "8.00", "5.00", false, QStringLiteral("Change R 3.00")},
    };
    for (const Case &c : cases) {
        SaleTendering t;
        t.FirstTender = m(c.first);
        t.SecondTender = m(c.second);
        EXPECT_EQ(t.changeText(m(c.total), c.cashSale), c.shown) << c.total << " " << c.first;
    }
}

TEST(SaleChecks, MinimumPriceAndStockOnHandBothChecked)
{
    // A line holds the item number, quantity, price and cost. At 25 percent markup a cost of 8.00
    // asks for at least 10.00, so 9.99 fails by one cent and the 10.00 of the next line just
    // passes.
    const SaleLine cheap{1, m("1.00"), m("9.99"), m("8.00")};  // below 8.00 x 1.25
    const SaleLine fine{2, m("2.00"), m("10.00"), m("8.00")};
    const SaleLine many{3, m("3.00"), m("5.00"), m("1.00")};   // 3 wanted, 2 on hand
    // Maps item numbers to the quantity on hand. Item 9 is left out on purpose, for the case of an
    // item without a stock row.
    const StockOnHand onHand{{1, 10}, {2, 10}, {3, 2}};
    const QString below = QStringLiteral("One Item is below Minimum Sales Price Fix Item!");
    const QString zero = QStringLiteral("Trying to sell a zero Qty Stock Item!");
    struct Case {
        const char *what;
        QList<SaleLine> lines;
        int markup;
        // True means the stock check applies; false allows negative stock and leaves only the
        // price check.
        bool negQty;
        bool lifted;
        QStringList refusals;
    } cases[] = {
        {"both refuse, in order", {fine, cheap, many}, 25, true, false, {below, zero}},
        {"markup off", {cheap, many}, 0, true, false, {zero}},
        {"negative stock allowed", {cheap, many}, 25, false, false, {below}},
        {"stock check lifted by rights or the supervisor", {cheap, many}, 25, true, true, {below}},
        {"10.00 is exactly cost x 1.25", {fine}, 25, true, false, {}},
        {"an item of no stock row is not checked", {SaleLine{9, m("50.00"), m("1.00"), m("0.00")}}, 5, true, false, {}},
        {"no lines", {}, 25, true, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CloseCheckRefusals(c.lines, c.markup, c.negQty, onHand, c.lifted), c.refusals) << c.what;
}

// A quantity equal to the stock is still plain, while 1.01 against 1 is over. That line is also
// priced below its minimum of 10.00, which shows that the stock colour takes precedence.
TEST(SaleChecks, LineColours)
{
    const StockOnHand onHand{{1, 1}};
    struct Case {
        const char *what;
        SaleLine line;
        int markup;
        bool negQty;
        LineColour colour;
    } cases[] = {
        {"plain", {1, m("1.00"), m("10.00"), m("8.00")}, 25, true, LineColour::Plain},
        {"below the minimum price", {1, m("1.00"), m("9.99"), m("8.00")}, 25, true, LineColour::BelowMinimumPrice},
        {"markup off", {1, m("1.00"), m("1.00"), m("8.00")}, 0, true, LineColour::Plain},
        {"over the stock on hand wins", {1, m("1.01"), m("1.00"), m("8.00")}, 25, true, LineColour::OverStockOnHand},
        {"over the stock while negative stock is allowed", {1, m("5.00"), m("10.00"), m("8.00")}, 25, false, LineColour::Plain},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SaleLineColour(c.line, c.markup, c.negQty, onHand), c.colour) << c.what;
}

// A cash sale may fall short by less than one rand: 9.01 against 10.00 passes, 9.00 is refused.
// Both tenders count together, so 100.00 and 20.00 leave 139.97 short by 19.97.
TEST(SaleChecks, EnoughMoneyAndATenderTaken)
{
    struct Case {
        const char *total, *first, *second;
        QString storedType;
        bool cashSale;
        bool refused;
    } cases[] = {
        {"10.00", "9.01", "0.00", QString(), true, false},
        {"10.00", "9.00", "0.00", QString(), true, true},
        {"139.97", "100.00", "20.00", QString(), true, true},
        {"139.97", "100.00", "39.97", QString(), true, false},
        {"10.00", "0.00", "0.00", QString(), false, false},    // a debtor sale may be short
        {"10.00", "0.00", "0.00", PayCode::LayBuy, true, false}, // so may a lay-buy
    };
    for (const Case &c : cases) {
        const Refusable<> r = CheckEnoughMoney(m(c.total), m(c.first), m(c.second), c.storedType, c.cashSale);
        EXPECT_EQ(!r, c.refused) << c.total << " " << c.first << " " << c.second;
        // The refusal text is read only when there is one; accepted cases end with the check
        // above.
        if (!r) {
            EXPECT_EQ(r.refusal(), QStringLiteral("Money is not enough!"));
        }
    }
    // An empty pay code means that no tender was taken, whatever the edits show.
    EXPECT_EQ(CheckTenderTaken(QString()).refusal(), QStringLiteral("No Ammount Added press \"ENTER\" on payment!"));
    EXPECT_TRUE(CheckTenderTaken(PayCode::Double).accepted());
}

} // namespace
