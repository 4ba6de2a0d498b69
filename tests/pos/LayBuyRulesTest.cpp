// The lay-buy rules without the window: the premium's arithmetic, the list's sort
// clause, accepting and paying as units of work, the ageing reduction, and two
// workstations paying one lay-buy at the same moment.
#include "core/Database.h"
#include "core/Errors.h"
#include "pos/DocumentCodes.h"
#include "pos/LayBuys.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QThread>

#include <array>
#include <barrier>
#include <gtest/gtest.h>

namespace {

TEST(LayBuyRules, PremiumIsKeptToFourDecimalsAndStoredToTheCent)
{
    // The premium is total less deposit, divided by the term. In the first case 90000 cents over 6
    // months is 15000 cents, or 1500000 ten-thousandths. Rounding happens twice, with different
    // rules: half to even at four decimals, then half away from zero at the cent. So 1 cent over 8
    // months is 12.5 ten-thousandths, kept as 12 and stored as 0.
    struct Case {
        qint64 total, deposit; // cents
        int term;
        qint64 tenThousandths, stored; // premium in ten-thousandths, then in cents
    } cases[] = {
        {100000, 10000, 6, 1500000, 15000},
        {100000, 10000, 10, 900000, 9000},
        {100000, 10000, 7, 1285714, 12857},   // 128.571428... kept as 128.5714
        {100000, 0, 3, 3333333, 33333},
        {99999, 0, 4, 2499975, 25000},        // 249.9975 stores as 250.00
        {10001, 10000, 2, 50, 1},             // 0.0050: the half goes away from zero
        {10009, 10000, 20, 45, 0},            // 0.0045: below the half (a nudge up first would make it 0.01)
        {10000, 10000, 6, 0, 0},              // the deposit pays it all
        {10001, 10000, 8, 12, 0},             // 0.00125 kept as 0.0012 (half to even)
        {10003, 10000, 8, 38, 0},             // 0.00375 kept as 0.0038
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(LayBuyPremiumTenThousandths(Money::fromCents(c.total), Money::fromCents(c.deposit), c.term), c.tenThousandths);
        EXPECT_EQ(LayBuyPremium(Money::fromCents(c.total), Money::fromCents(c.deposit), c.term), Money::fromCents(c.stored));
    }
    // The term is the divisor, so zero and negative terms raise an error from the calculation
    // itself.
    for (int term : {0, -1})
        EXPECT_THROW(LayBuyPremium(Money::units(1000), Money::units(100), term), MostrelError) << term;
}

TEST(LayBuyRules, ProposedDepositAsPlainNumberText)
{
    // The deposit is a percentage of the total, rounded to the cent and written without trailing
    // zeros. For example 12.5 percent of 99.99 is 12.49875, which becomes 12.50 and is shown as
    // 12.5; 10 percent of 0.05 is half a cent and becomes 0.01.
    struct Case {
        double percent;
        qint64 total;
        const char *text;
    } cases[] = {{10, 100000, "100"}, {12.5, 9999, "12.5"}, {0, 100000, "0"}, {33.3, 1000, "3.33"}, {10, 5, "0.01"}, {15, 12345, "18.52"}};
    for (const Case &c : cases)
        EXPECT_EQ(PlainNumberText(ProposedDeposit(c.percent, Money::fromCents(c.total))), QString::fromLatin1(c.text)) << c.percent;
}

TEST(LayBuyRules, ListSortsOnlyByItsFixedColumns)
{
    // Clicking the column in use flips it between ascending and descending, and another column
    // starts ascending whatever the old direction was. A column outside the fixed set gives an
    // empty string, meaning no new sort.
    struct Click {
        const char *current, *column, *next;
    } clicks[] = {{"InvNo", "InvNo", "InvNo DESC"}, {"InvNo DESC", "InvNo", "InvNo"}, {"InvNo", "ClientName", "ClientName"},
                  {"ClientName DESC", "InvClose", "InvClose"}, {"InvNo", "ShiftSet", ""}, {"InvNo", "Nr", ""}};
    for (const Click &c : clicks)
        EXPECT_EQ(NextLayBuySort(QString::fromLatin1(c.current), QString::fromLatin1(c.column)), QString::fromLatin1(c.next)) << c.column;
    // The two states are bound as parameters, but a sort column cannot be bound, so its name goes
    // into the statement's text in backticks.
    EXPECT_EQ(BuildLayBuyList(QStringLiteral("InvTotal DESC")).sql,
              QStringLiteral("select * from invoice_db where InvClose in (?, ?) order by `InvTotal` DESC"));
    // Since the sort becomes part of the statement, it must be one of the known names, matched by
    // case, with at most one DESC after it. An empty sort is refused too.
    for (const char *bad : {"ShiftSet", "InvNo; DROP TABLE invoice_db", "InvNo DESC DESC", "invno", "(select 1)", ""})
        EXPECT_THROW(BuildLayBuyList(QString::fromLatin1(bad)), MostrelError) << bad;
}

// What came of accepting or paying, in words: the refusal's text, or what was done.
QString Outcome(const Refusable<LayBuyAccepted> &r)
{
    // The refusal is tested first because r-> may be used only when there is a result. The made
    // flag then separates a new lay-buy from a repeated acceptance.
    return !r ? r.refusal() : r->made ? QStringLiteral("made") : QStringLiteral("a lay-buy already");
}
QString Outcome(const Refusable<LayBuyPayment> &r)
{
    return r ? QStringLiteral("taken") : r.refusal();
}

// The tests compare these texts letter for letter with the refusals, so a change of wording in the
// rules must be made here too.
const QString kClosed = QStringLiteral("Invoice already closed!");
const QString kNotLayBuy = QStringLiteral("This is not a Lay Buy account!");
const QString kTooMuch = QStringLiteral("You paying of too much for this Lay Buy account!");

// Each test works in a TestSchema of its own and calls the rules directly on its connection.
// sale() makes a document worth 1000.00, accept() turns it into a lay-buy, and value() and rows()
// read back what was stored. The schema is declared before db, which is opened from it and so goes
// first.
class LayBuyDbTest : public ::testing::Test {
protected:
    TestSchema schema;
    QSqlDatabase db = schema.open();

    QVariant value(const QString &sql, const QVariantList &v = {}) { return SqlValue(db, sql, v); }
    qlonglong sale(const QString &state = QStringLiteral("Open"), int invNo = 0)
    {
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvNo, InvDate, BranchNo) VALUES (?, ?, 20240110, 3)"), {state, invNo});
        // The id is read before the item is inserted, because another insert on this connection
        // could change it.
        const qlonglong nr = value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price) VALUES (?, 1, 1, 1000.00)"), {nr});
        return nr;
    }
    // The default of 100.00 down over 6 months leaves 900.00, so the premium is 150.00.
    Refusable<LayBuyAccepted> accept(qlonglong nr, qint64 depositCents = 10000)
    {
        return AcceptLayBuy(db, nr, {Money::fromCents(depositCents), 6, QStringLiteral("Cash"), QStringLiteral("ann")});
    }
    // An accepted lay-buy adds its deposit as one row, so this count shows whether a refused call
    // wrote anything.
    int rows() { return value(QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt(); }
};

TEST_F(LayBuyDbTest, AcceptIsOneUnitAndOnlyForAnOpenSale)
{
    const qlonglong quote = sale(DocState::Open, 41); // printed as a quote: keeps its number
    const Refusable<LayBuyAccepted> r = accept(quote);
    ASSERT_EQ(Outcome(r), QStringLiteral("made"));
    EXPECT_EQ(r->invNo, 41);
    EXPECT_EQ(r->premium, Money::units(150));
    // The deposit row is linked by the invoice number 41, not by Nr, and takes its branch and date
    // from the document.
    EXPECT_EQ(value(QStringLiteral("SELECT CONCAT(LinkID, ' ', BranchNo, ' ', Date) FROM trans_db")).toString(),
              QStringLiteral("41 3 20240110"));
    // a second acceptance changes nothing
    EXPECT_EQ(Outcome(accept(quote)), QStringLiteral("a lay-buy already"));
    EXPECT_EQ(rows(), 1);

    // The last case is one cent above the total of 1000.00. After a refusal the document must
    // still be in the state it started in.
    struct Case {
        QString state;
        qint64 deposit;
        QString outcome;
    } cases[] = {{DocState::Close, 10000, kClosed}, {DocState::LaybC, 10000, kClosed}, {DocState::Open, 100001, kTooMuch}};
    for (const Case &c : cases) {
        const qlonglong nr = sale(c.state);
        EXPECT_EQ(Outcome(accept(nr, c.deposit)), c.outcome) << c.state.toStdString();
        EXPECT_EQ(value(QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {nr}).toString(), c.state);
    }
    EXPECT_EQ(Outcome(accept(424242)), kClosed); // gone
    // A negative deposit and a term of 0 are bad input rather than a refusal, so they throw. Both
    // use a fresh open sale, which leaves the input as the sole reason.
    EXPECT_THROW(accept(sale(), -1), MostrelError);
    EXPECT_THROW(AcceptLayBuy(db, sale(), {Money(), 0, QStringLiteral("Cash"), QStringLiteral("ann")}), MostrelError);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT InvNo FROM global_db")).toInt(), 0); // no refusal took a number
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'LaybO'")).toInt(), 1);
}

TEST_F(LayBuyDbTest, PaymentsOnlyOnLayBuysAndNeverNegative)
{
    const qlonglong open = sale();
    EXPECT_EQ(Outcome(TakeLayBuyPayment(db, open, Money::units(5), QStringLiteral("Cash"), QStringLiteral("ann"), 20240201)),
              kNotLayBuy);
    const qlonglong closed = sale(DocState::Close, 9);
    // With a total of 100.00 the payment of 5.00 would fit, so the refusal must come from the
    // document's state and not from the amount.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvTotal = 100 WHERE Nr = ?"), {closed});
    EXPECT_EQ(Outcome(TakeLayBuyPayment(db, closed, Money::units(5), QStringLiteral("Cash"), QStringLiteral("ann"), 20240201)),
              kNotLayBuy);
    const qlonglong lb = sale();
    accept(lb);
    EXPECT_THROW(TakeLayBuyPayment(db, lb, Money::fromCents(-1), QStringLiteral("Cash"), QStringLiteral("ann"), 20240201), MostrelError);
    // The one row is the deposit written by accept(); the failed payment added none.
    EXPECT_EQ(rows(), 1);
}

TEST_F(LayBuyDbTest, APaymentComesOffTheOldestBucketHoldingMoney)
{
    // Each case pays 150.00, and the whole sum comes off the oldest bucket above 0. With 300 in
    // Days90 and 150 in Days60, Days90 drops to 150 and Days60 stays. With no bucket above 0 it
    // comes off Days30, where NULL counts as 0 and ends at -150.
    struct Case {
        const char *d120, *d90, *d60, *d30; // nullptr: NULL
        const char *after120, *after90, *after60, *after30;
    } cases[] = {
        {"0", "300", "150", "0", "0.00", "150.00", "150.00", "0.00"},
        {"100", "300", "150", "0", "-50.00", "300.00", "150.00", "0.00"}, // the whole amount, even past the bucket
        {"0", "0", "40", "10", "0.00", "0.00", "-110.00", "10.00"},
        {"-20", "0", "0", "10", "-20.00", "0.00", "0.00", "-140.00"},      // none above 0: Days30 may go negative
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "-150.00"},
    };
    // An invalid QVariant is bound as SQL NULL, which lets a case tell an unset bucket from one
    // holding 0.
    const auto v = [](const char *t) { return t ? QVariant(QString::fromLatin1(t)) : QVariant(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.d120 ? c.d120 : "null");
        const qlonglong nr = sale();
        accept(nr);
        // The buckets are set after the acceptance, so the payment is what the case measures.
        RunSql(db, QStringLiteral("UPDATE invoice_db SET Days120 = ?, Days90 = ?, Days60 = ?, Days30 = ? WHERE Nr = ?"),
               {v(c.d120), v(c.d90), v(c.d60), v(c.d30), nr});
        EXPECT_EQ(Outcome(TakeLayBuyPayment(db, nr, Money::units(150), QStringLiteral("Cash"), QStringLiteral("ann"), 20240201)),
                  QStringLiteral("taken"));
        QSqlQuery q = RunSql(db, QStringLiteral("SELECT Days120, Days90, Days60, Days30 FROM invoice_db WHERE Nr = ?"), {nr});
        ASSERT_TRUE(q.next());
        const char *expected[] = {c.after120, c.after90, c.after60, c.after30};
        // NULL is compared as a word, so an untouched NULL that turned into 0.00 would show up as
        // a failure.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(q.value(i).isNull() ? QStringLiteral("null") : q.value(i).toString(),
                      expected[i] ? QString::fromLatin1(expected[i]) : QStringLiteral("null")) << i;
    }
}

// Two tills take the last premium of the same lay-buys at the same moment: the
// document's row lock puts one after the other, so the second reads the balance
// the first left and is refused.
TEST(LayBuyConcurrency, TwoTillsPayingOneLayBuyNeverOverpayIt)
{
    // Several lay-buys give the two tills repeated chances to collide in one run.
    constexpr int kLayBuys = 12;
    TestSchema schema;
    QSqlDatabase setup = schema.open(QStringLiteral("setup"));
    RunSql(setup, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (1, 'Couch', 100, 'False')"));
    QList<qlonglong> docs;
    for (int i = 0; i < kLayBuys; ++i) {
        RunSql(setup, QStringLiteral("INSERT INTO invoice_db (InvClose, InvDate, BranchNo) VALUES ('Open', 20240110, 0)"));
        docs << SqlValue(setup, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        RunSql(setup, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price) VALUES (?, 1, 1, 1000.00)"), {docs.last()});
        // 850.00 down, 150.00 owing
        ASSERT_EQ(Outcome(AcceptLayBuy(setup, docs.last(), {Money::units(850), 6, QStringLiteral("Cash"), QStringLiteral("ann")})),
                  QStringLiteral("made"));
    }

    // Each till appends to its own list and the lists are read after both threads have ended, so
    // they need no lock.
    std::array<QStringList, 2> outcomes;
    // Both tills must arrive before either goes on, so each round's payments start together.
    std::barrier<> together(2);
    QList<QThread *> tills;
    for (int t = 0; t < 2; ++t) {
        // The loop variable t is captured by value because it changes while the threads run; the
        // rest is shared by reference and outlives them.
        tills << QThread::create([&, t] {
            const QString name = QStringLiteral("till%1").arg(t);
            try {
                // A Qt database connection may be used only in the thread that made it, so each
                // till opens its own under its own name.
                QSqlDatabase db = ConnectAdmin(name, schema.host(), schema.name());
                for (qlonglong nr : docs) {
                    together.arrive_and_wait();
                    outcomes[t] << Outcome(TakeLayBuyPayment(db, nr, Money::units(150), QStringLiteral("Cash"), name, 20240301));
                }
                // The handle is let go before CloseDatabase, since Qt wants no copy of a
                // connection in use when it is removed.
                db = QSqlDatabase();
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
                // A till that fails leaves the barrier for good; otherwise the other one would
                // wait for it without end.
                together.arrive_and_drop();
            }
            CloseDatabase(name);
        });
    }
    for (QThread *t : tills)
        t->start();
    for (QThread *t : tills) {
        // The thread must have finished before it is deleted, and waiting also makes its outcomes
        // ready to read.
        t->wait();
        delete t;
    }
    // The sizes are checked before the lists are indexed, because a till that threw has fewer
    // entries.
    ASSERT_EQ(outcomes[0].size(), kLayBuys);
    ASSERT_EQ(outcomes[1].size(), kLayBuys);
    for (int i = 0; i < kLayBuys; ++i) {
        SCOPED_TRACE(i);
        const int taken = (outcomes[0][i] == QLatin1String("taken")) + (outcomes[1][i] == QLatin1String("taken"));
        const int refused = (outcomes[0][i] == kTooMuch) + (outcomes[1][i] == kTooMuch);
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(refused, 1);
        // 1000.00 less the deposit of 850.00 and one payment of 150.00 is 0.00; a second payment
        // would give -150.00.
        EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT i.InvTotal - SUM(t.Ammount) FROM invoice_db i JOIN trans_db t ON t.LinkID = i.InvNo "
                                                 "WHERE i.Nr = ? GROUP BY i.InvTotal"), {docs[i]}).toString(),
                  QStringLiteral("0.00"));
        EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {docs[i]}).toString(), DocState::LaybC);
    }
    // each lay-buy was completed once, so its couch left the shelf once
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT Qty FROM stock_db WHERE Nr = 1")).toString(),
              QStringLiteral("%1.00").arg(100 - kLayBuys));
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE Description = 'Payment'")).toInt(), kLayBuys);
}

} // namespace
