// Cash-ups against a real database: the totals per payment kind with split
// tenders and the "Other" word, accepting marks exactly what was counted, two
// workstations cashing up one cashier, and the selections of the end of shift.
#include "cashup/CashUp.h"
#include "core/Database.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>

namespace {

// Calls the cash-up functions directly on a MySQL database, without a window. StartCashUp reads a
// cashier's uncounted sales and payments into a CashUpStart and marks nothing; AcceptCashUp later
// stores that snapshot with the counted amounts and marks the rows it was made from. Several tests
// change the tables between these two calls, because that gap is where another till or a new sale
// can come in. The remaining tests cover which invoices, payments and users are selected. The
// helpers insert rows and return their numbers, so a test can look up the mark on each one.
class CashUpTest : public ::testing::Test {
protected:
    PosSession s;
    void SetUp() override { s.connect(); }
    // The returned handle shares the one connection of the session, so LAST_INSERT_ID() in the
    // helpers sees the insert made just before it.
    QSqlDatabase db() { return s.dm->database(); }
    QVariant value(const QString &sql, const QVariantList &v = {}) { return SqlValue(db(), sql, v); }

    // CUSet is left out and so stays null, which is what makes the sale uncounted. The amounts are
    // bound as text, so they never pass through a floating-point number.
    qlonglong sale(const QString &type, const char *total, const char *tendered, const char *premium,
                   const QString &by = QStringLiteral("mary"), const QString &state = QStringLiteral("Close"))
    {
        RunSql(db(), QStringLiteral("INSERT INTO invoice_db (InvBy, InvClose, InvoiceType, InvTotal, AmmTendered, Premium, ShiftSet, InvDate) "
                                    "VALUES (?, ?, ?, ?, ?, ?, '', 20240110)"),
               {by, state, type, QLatin1String(total), QLatin1String(tendered), QLatin1String(premium)});
        return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    qlonglong payment(const QString &type, const char *amount, const QString &by = QStringLiteral("mary"))
    {
        RunSql(db(), QStringLiteral("INSERT INTO trans_db (Description, Ammount, `Date`, LinkID, PaymentType, PaymentBy) "
                                    "VALUES ('Payment', ?, 20240110, 1, ?, ?)"),
               {QLatin1String(amount), type, by});
        return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    // The parse result is used without a check, so the text must be a valid amount.
    static Money m(const char *text) { return *Money::parse(QLatin1String(text)); }
};

} // namespace

TEST_F(CashUpTest, TotalsPerKindWithSplitTendersAndTheOtherWord)
{
    sale(QStringLiteral("DoubleCR"), "100.00", "70.00", "40.00"); // 60 cash (30 change out), 40 card
    // A cash sale counts with its total of 50.00, not with the 60.00 handed over.
    sale(QStringLiteral("Cash"), "50.00", "60.00", "0.00");
    sale(QStringLiteral("CreditCard"), "30.00", "30.00", "0.00");
    sale(QStringLiteral("Cheques"), "20.00", "20.00", "0.00");
    sale(QStringLiteral("Voucher"), "10.00", "10.00", "0.00");     // the fourth kind is called "Voucher" here
    sale(QStringLiteral("Other"), "7.00", "7.00", "0.00");          // no kind under that name: counted nowhere
    sale(QStringLiteral("DoubleHO"), "25.00", "15.00", "10.00");   // 15 cheques, 10 other
    sale(QStringLiteral("DoubleRH"), "12.00", "5.00", "7.00");     // 5 card, 7 cheques
    // This sale and the next two must be left out: one belongs to another cashier, one is still
    // open, and one already carries the mark of a cash-up.
    sale(QStringLiteral("Cash"), "99.00", "99.00", "0.00", QStringLiteral("john"));
    sale(QStringLiteral("Cash"), "98.00", "98.00", "0.00", QStringLiteral("mary"), QStringLiteral("Open"));
    const qlonglong taken = sale(QStringLiteral("Cash"), "97.00", "97.00", "0.00");
    RunSql(db(), QStringLiteral("UPDATE invoice_db SET CUSet = 1 WHERE Nr = ?"), {taken});
    payment(QStringLiteral("Cash"), "50.00");
    payment(QStringLiteral("Other"), "5.00");   // lay-buy payments count as other only under "Other"
    payment(QStringLiteral("Voucher"), "3.00");
    payment(QStringLiteral("Cheques"), "4.00", QStringLiteral("john"));

    const CashUpStart c = StartCashUp(db(), QStringLiteral("mary"), QStringLiteral("Voucher"), 20240110);
    // Cash is 60 from the split sale, 50 from the cash sale and 50 from the payment.
    EXPECT_EQ(c.totals.cash, m("160.00"));
    // Card is 40 + 30 + 5, the last from the DoubleRH sale.
    EXPECT_EQ(c.totals.creditCard, m("75.00"));
    // Cheques are 20 + 15 + 7; the payment of 4.00 is john's and stays out.
    EXPECT_EQ(c.totals.cheques, m("42.00"));
    // Other is 10 from the Voucher sale, 10 from the DoubleHO sale and 5 from the payment under
    // "Other". The Voucher payment of 3.00 is in none of the four totals.
    EXPECT_EQ(c.totals.other, m("25.00"));
    // The sale typed "Other" adds to no amount, but it is one of the 8 invoices and is marked with
    // them. In the same way the Voucher payment is among the 3 payments.
    EXPECT_EQ(c.totals.invoices, 8);
    EXPECT_EQ(c.sales.size(), 8u);
    EXPECT_EQ(c.payments.size(), 3u);
    // A user without sales gets an empty cash-up with zero totals, not an error.
    EXPECT_TRUE(StartCashUp(db(), QStringLiteral("nobody"), QStringLiteral("Other"), 20240110).totals.isZero());
}

// Accepting stores the row and marks exactly what was counted: a sale closed
// after the start waits for the next cash-up.
TEST_F(CashUpTest, AcceptMarksExactlyWhatWasCounted)
{
    const qlonglong a = sale(QStringLiteral("Cash"), "100.00", "100.00", "0.00");
    const qlonglong p = payment(QStringLiteral("Cash"), "50.00");
    const CashUpStart c = StartCashUp(db(), QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
    // Closed between the start and the acceptance, so this sale and the payment after it are not
    // in c and must stay unmarked.
    const qlonglong later = sale(QStringLiteral("Cash"), "30.00", "30.00", "0.00");
    const qlonglong laterPayment = payment(QStringLiteral("Cash"), "5.00");
    // The counted amounts begin with cash and credit card. They differ from the system's totals,
    // 140.00 against 150.00 in cash, and are stored all the same.
    const Refusable<qlonglong> r = AcceptCashUp(db(), c, {m("140.00"), m("1.00"), Money(), Money()},
                                                QStringLiteral("2024/01/10 17:05:09"), 20240111, QStringLiteral("Other"));
    ASSERT_TRUE(r.accepted()) << r.refusal().toStdString();
    // An accepted result holds the number of the new cash-up row, and that number is the mark on
    // the invoice.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSet FROM invoice_db WHERE Nr = ?"), {a}).toLongLong(), *r);
    EXPECT_TRUE(value(QStringLiteral("SELECT CUSet FROM invoice_db WHERE Nr = ?"), {later}).isNull());
    // A payment is marked with the date given to AcceptCashUp, not with the cash-up's number as an
    // invoice is.
    EXPECT_EQ(value(QStringLiteral("SELECT CUSet FROM trans_db WHERE Nr = ?"), {p}).toInt(), 20240111);
    EXPECT_TRUE(value(QStringLiteral("SELECT CUSet FROM trans_db WHERE Nr = ?"), {laterPayment}).isNull());
    QSqlQuery row = RunSql(db(), QStringLiteral("SELECT `Date`, `User`, RealCashTotal, CountCashTotal, CountCreditCardTotal, "
                                                "TotalInvoices, `TimeStamp`, CUClosed FROM cashup_db WHERE Nr = ?"),
                           {*r});
    ASSERT_TRUE(row.next());
    // The row keeps the date given at the start, 20240110, although it was accepted with 20240111.
    EXPECT_EQ(row.value(0).toInt(), 20240110);
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("mary"));
    EXPECT_EQ(row.value(2).toString(), QStringLiteral("150.00"));
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("140.00"));
    EXPECT_EQ(row.value(4).toString(), QStringLiteral("1.00"));
    EXPECT_EQ(row.value(5).toInt(), 1);
    EXPECT_EQ(row.value(6).toString(), QStringLiteral("2024/01/10 17:05:09"));
    EXPECT_TRUE(row.value(7).isNull());

    // The next cash-up takes what came after.
    const CashUpStart next = StartCashUp(db(), QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
    // 30.00 from the later sale and 5.00 from the later payment; the 150.00 already accepted does
    // not come back.
    EXPECT_EQ(next.totals.cash, m("35.00"));
}

// A counted sale changed meanwhile (a supervisor edits its total): nothing is saved.
TEST_F(CashUpTest, ACountedRowChangedMeanwhileRefusesTheAcceptance)
{
    const qlonglong a = sale(QStringLiteral("Cash"), "100.00", "100.00", "0.00");
    const CashUpStart c = StartCashUp(db(), QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
    // The cash-up was started with 100.00 for this sale, so storing it now would not agree with
    // the invoice.
    RunSql(db(), QStringLiteral("UPDATE invoice_db SET InvTotal = 90.00 WHERE Nr = ?"), {a});
    EXPECT_EQ(AcceptCashUp(db(), c, {}, QStringLiteral("t"), 20240110, QStringLiteral("Other")).refusal(), kCashUpChangedMeanwhile);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM cashup_db")).toInt(), 0);
    // A refusal leaves the sale unmarked as well, so a fresh start can count it at its new total.
    EXPECT_TRUE(value(QStringLiteral("SELECT CUSet FROM invoice_db WHERE Nr = ?"), {a}).isNull());
}

// Two workstations start a cash-up of the same cashier; the first to accept
// takes the takings, the second is refused and writes nothing.
TEST_F(CashUpTest, TwoWorkstationsCashingUpOneCashierCountTheTakingsOnce)
{
    sale(QStringLiteral("Cash"), "100.00", "100.00", "0.00");
    payment(QStringLiteral("Cash"), "50.00");
    // A second connection to the same schema stands for the other workstation.
    QSqlDatabase other = s.schema.open(QStringLiteral("second_till"));
    const CashUpStart first = StartCashUp(db(), QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
    // Starting reserves nothing, so both cash-ups hold the same sale and payment. Only the
    // acceptance decides who gets them.
    const CashUpStart second = StartCashUp(other, QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
    EXPECT_TRUE(AcceptCashUp(db(), first, {}, QStringLiteral("t1"), 20240110, QStringLiteral("Other")).accepted());
    EXPECT_EQ(AcceptCashUp(other, second, {}, QStringLiteral("t2"), 20240110, QStringLiteral("Other")).refusal(),
              kCashUpChangedMeanwhile);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM cashup_db")).toInt(), 1);
}

// The same at full speed: two threads (two workstations) start and accept at
// the same moment, round after round, while the cashier goes on selling. Every
// sale is counted by at most one cash-up, and the stored totals add up to
// exactly the sales and payments they marked.
TEST_F(CashUpTest, ConcurrentCashUpsNeverCountASaleTwice)
{
    const QString host = s.schema.host().isEmpty() ? TestServers::get().localHost : s.schema.host();
    constexpr int kRounds = 15;
    std::barrier sync(2);
    std::atomic<int> accepted{0};
    std::atomic<bool> failed{false};
    // Runs in each thread and opens a connection of its own, because a Qt database connection may
    // only be used in the thread that created it.
    const auto till = [&](int n) {
        const QString name = QStringLiteral("till_%1").arg(n);
        {
            // The inner block ends the life of tdb before CloseDatabase(name) is called, so this
            // handle no longer uses the connection when it is closed.
            QSqlDatabase tdb = ConnectAdmin(name, host, s.schema.name());
            try {
                for (int round = 0; round < kRounds; ++round) {
                    // The amount grows with the round, from 10.00 in the first to 24.00 in the
                    // last.
                    RunSql(tdb, QStringLiteral("INSERT INTO invoice_db (InvBy, InvClose, InvoiceType, InvTotal, AmmTendered, Premium) "
                                               "VALUES ('mary', 'Close', 'Cash', ?, ?, 0)"),
                           {QStringLiteral("%1.00").arg(10 + round), QStringLiteral("%1.00").arg(10 + round)});
                    // Both tills have inserted their sale before either starts its cash-up, so the
                    // two starts read overlapping takings.
                    sync.arrive_and_wait();
                    const CashUpStart c = StartCashUp(tdb, QStringLiteral("mary"), QStringLiteral("Other"), 20240110);
                    // Both have read before either accepts, which makes them compete for the same
                    // rows. Nothing waits after the acceptance, so the next sale of one till can
                    // arrive while the other is still accepting.
                    sync.arrive_and_wait();
                    if (!c.totals.isZero()
                        && AcceptCashUp(tdb, c, {}, QStringLiteral("t"), 20240110, QStringLiteral("Other")).accepted())
                        ++accepted;
                }
            } catch (const MostrelError &e) {
                // ADD_FAILURE only records the error, so this flag tells the main thread to stop
                // before it checks the sums.
                failed = true;
                ADD_FAILURE() << e.message().toStdString();
            }
        }
        CloseDatabase(name);
    };
    QThread *a = QThread::create(till, 1);
    QThread *b = QThread::create(till, 2);
    a->start();
    b->start();
    // The threads use sync, accepted, failed and host by reference, so both must have ended before
    // this function goes on to read the results or returns.
    a->wait();
    b->wait();
    delete a;
    delete b;
    ASSERT_FALSE(failed);
    // In each round at least one of the two must get through, which gives 15 acceptances or more.
    EXPECT_GE(accepted.load(), kRounds);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM cashup_db")).toInt(), accepted.load());
    // What the cash-ups stored is exactly what they marked, each sale once.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(RealCashTotal) FROM cashup_db")).toString(),
              value(QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db WHERE CUSet IS NOT NULL")).toString());
    // A sale counted by two cash-ups would add 2 to the stored numbers but be one marked invoice,
    // so the two sides would differ. The cash sums above work the same way.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(TotalInvoices) FROM cashup_db")).toInt(),
              value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE CUSet IS NOT NULL")).toInt());
    // Looks for marked sales whose mark does not lead to exactly one cash-up row, such as a mark
    // left by a refused acceptance.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db i WHERE CUSet IS NOT NULL AND "
                                   "(SELECT COUNT(*) FROM cashup_db c WHERE c.Nr = i.CUSet) <> 1")).toInt(), 0);
}

TEST_F(CashUpTest, EndOfShiftSelections)
{
    const auto add = [&](const char *state, int date, const QVariant &shiftSet, const QString &by = QStringLiteral("mary")) {
        RunSql(db(), QStringLiteral("INSERT INTO invoice_db (InvBy, InvClose, InvDate, ShiftSet) VALUES (?, ?, ?, ?)"),
               {by, QLatin1String(state), date, shiftSet});
        return value(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    };
    // QString("") is empty but not null, so an empty mark is stored; a default QString() would be
    // bound as NULL. The latest date is inserted first, so the order of the result has to come
    // from the date and not from the row number.
    const qlonglong late = add("Close", 20240131, QString(""));
    const qlonglong first = add("Close", 20240101, QString(""));
    const qlonglong layBuy = add("LaybC", 20240115, QString(""));
    add("LaybO", 20240115, QString(""));
    add("Close", 20240110, QVariant());                 // a null mark is never taken
    add("Close", 20240110, QStringLiteral("N01"));      // posted
    add("Close", 20240201, QString(""));                // after the range
    const qlonglong johns = add("Close", 20240110, QString(""), QStringLiteral("john"));
    // Both ends of the range belong to it: the sales of 1 and 31 January are taken, and the closed
    // lay-buy between them counts as well.
    EXPECT_EQ(ShiftInvoices(db(), QStringLiteral("mary"), DateRange{20240101, 20240131}), (std::vector<qlonglong>{first, layBuy, late}));
    const std::vector<qlonglong> all = ShiftInvoices(db(), std::nullopt, std::nullopt);
    // Without a user or a range these are mary's three, her sale of 1 February and john's. The
    // open lay-buy, the null mark and the posted one stay out.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_NE(std::find(all.begin(), all.end(), johns), all.end());

    // For payments it is the null mark that means not yet posted, the opposite of the invoices
    // above.
    RunSql(db(), QStringLiteral("INSERT INTO trans_db (Ammount, `Date`, LinkID, PaymentBy, ShiftSet) VALUES "
                                "(1, 20240105, 1, 'mary', NULL), (2, 20240103, 1, 'mary', NULL), (3, 20240101, 1, 'mary', 20240102), "
                                "(4, 20240101, 1, 'john', NULL)"));
    const std::vector<qlonglong> pays = ShiftPayments(db(), QStringLiteral("mary"));
    ASSERT_EQ(pays.size(), 2u);
    // The payment of 2.00 is dated 3 January and comes before the one of 1.00 from 5 January,
    // although it was inserted after it.
    EXPECT_EQ(value(QStringLiteral("SELECT Ammount FROM trans_db WHERE Nr = ?"), {pays[0]}).toString(), QStringLiteral("2.00"));
    EXPECT_EQ(ShiftPayments(db(), std::nullopt).size(), 3u);
}

// Level 3 gets just the name passed in, while level 4 gets the other users too. The last lines
// show that a single closed, unmarked sale is enough for HasUncashedSales.
TEST_F(CashUpTest, ACashierIsOfferedOnlyTheirOwnName)
{
    s.addUser(QStringLiteral("mary"), QStringLiteral("pw"), 3);
    s.addUser(QStringLiteral("boss"), QStringLiteral("pw"), 5);
    EXPECT_EQ(CashUpUsers(db(), 3, QStringLiteral("mary")), QStringList{QStringLiteral("mary")});
    const QStringList all = CashUpUsers(db(), 4, QStringLiteral("boss"));
    EXPECT_TRUE(all.contains(QStringLiteral("mary")) && all.contains(QStringLiteral("boss")));
    EXPECT_TRUE(HasUncashedSales(db(), QStringLiteral("mary")) == false);
    sale(QStringLiteral("Cash"), "1.00", "1.00", "0.00");
    EXPECT_TRUE(HasUncashedSales(db(), QStringLiteral("mary")));
}
