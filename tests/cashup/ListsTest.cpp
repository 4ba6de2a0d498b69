// The cash-up and invoice lists' figures, and the per-user report of shorts
// and overs written byte for byte.
#include "cashup/CashupLists.h"
#include "cashup/InvoiceLists.h"
#include "core/Database.h"
#include "core/ExtractList.h"
#include "core/SettingsKeys.h"
#include "support/PosSession.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Calls the list functions directly on the database, with no window and no login, so the figures
// can be checked before rounding and formatting for print. The helpers insert one row each, and
// their amounts are bound as text, so a value such as 10.01 reaches the server without passing
// through a double.
class ListsTest : public ::testing::Test {
protected:
    PosSession s;
    void SetUp() override { s.connect(); }
    QSqlDatabase db() { return s.dm->database(); }
    // Returns the header's Nr for use with line(). No InvTotal is stored, so the amounts in a list
    // must come from the invoice's lines.
    qlonglong document(const char *state, qlonglong invNo, int date, const QString &by = QStringLiteral("mary"))
    {
        RunSql(db(), QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose, InvDate, InvBy, ClientName, RefNo) "
                                    "VALUES (?, 0, ?, ?, ?, 'Abbey', 'R9')"),
               {invNo, QLatin1String(state), date, by});
        return SqlValue(db(), QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
    void line(qlonglong nr, const char *price, const char *qty, const char *discount, const char *cost = "0")
    {
        RunSql(db(), QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Price, Qty, Discount, CostPrice) VALUES (?, ?, ?, ?, ?)"),
               {nr, QLatin1String(price), QLatin1String(qty), QLatin1String(discount), QLatin1String(cost)});
    }
    // Credit cards are fixed at 10 both recorded and counted, so a difference can come from cash
    // alone.
    void cashup(const char *user, int date, const char *real, const char *counted)
    {
        RunSql(db(), QStringLiteral("INSERT INTO cashup_db (`Date`, `User`, RealCashTotal, RealChequesTotal, RealCreditCardTotal, "
                                    "RealOtherTotal, CountCashTotal, CountChequesTotal, CountCreditCardTotal, CountOtherTotal, `TimeStamp`) "
                                    "VALUES (?, ?, ?, 0, 10, 0, ?, 0, 10, 0, 'x')"),
               {date, QLatin1String(user), QLatin1String(real), QLatin1String(counted)});
    }
};

} // namespace

TEST_F(ListsTest, InvoiceListsUseAFixedFourteenPercent)
{
    // A setting of 15 that must have no effect: the figures below are worked out with 14.
    s.settings().writeString(Keys::Vat, QStringLiteral("15"));
    line(document("Close", 1, 20240110), "114.00", "1", "0");
    line(document("Close", 2, 20240111), "114.00", "1", "0");
    line(document("Close", 3, 20240110, QStringLiteral("john")), "50.00", "1", "0");
    // Of the three sales, one is on another day and one is john's, so a single row is left.
    const InvoiceList day = DailyInvoiceList(db(), QStringLiteral("mary"), 20240110);
    EXPECT_EQ(day.title, QStringLiteral("Daily Invoices for: mary and for Date: 2024/01/10"));
    ASSERT_EQ(day.rows.size(), 1u);
    EXPECT_NEAR(double(day.rows[0].excl), 100.0, 1e-9);
    EXPECT_NEAR(double(day.rows[0].vat), 14.0, 1e-9);
    EXPECT_NEAR(double(day.rows[0].incl), 114.0, 1e-9);
    // Payments belong to the lay-buy lists; in a sales list the value stays unset and must not be
    // dereferenced.
    EXPECT_FALSE(day.rows[0].payed.has_value());

    // A purchase of 10.01: VAT 1.40 and 11.41 on its line, the summary adds 1.4014 and 11.4114.
    line(document("PurcC", 4, 20240112), "0", "1", "0", "10.01");
    const InvoiceList purchases = MonthlyInvoiceList(db(), PeriodInvoiceList::Purchases, 20240101, 20240131);
    EXPECT_EQ(purchases.title, QStringLiteral("Monthly Purchase Invoices from: 2024/01/01 to: 2024/01/31"));
    ASSERT_EQ(purchases.rows.size(), 1u);
    EXPECT_NEAR(double(purchases.rows[0].vat), 1.40, 1e-9);
    EXPECT_NEAR(double(purchases.rows[0].incl), 11.41, 1e-9);
    // The sums add the unrounded amounts: 10.01 x 0.14 = 1.4014, though the row shows 1.40. Adding
    // up the rows can therefore give a slightly different total.
    EXPECT_NEAR(double(purchases.sumVat), 1.4014, 1e-9);
    EXPECT_NEAR(double(purchases.sumIncl), 11.4114, 1e-9);

    // A lay-buy of 300.00 with payments of 100.00 and 50.00.
    const qlonglong lb = document("LaybO", 5, 20240113);
    // The line takes the Nr returned above, while the payments below take InvNo 5.
    line(lb, "150.00", "2", "0");
    RunSql(db(), QStringLiteral("INSERT INTO trans_db (Ammount, LinkID, `Date`) VALUES (100, 5, 20240113), (50, 5, 20240120)"));
    const InvoiceList open = MonthlyInvoiceList(db(), PeriodInvoiceList::OpenLayBuys, 20240101, 20240131);
    ASSERT_EQ(open.rows.size(), 1u);
    EXPECT_NEAR(double(*open.rows[0].payed), 150.0, 1e-9);
    EXPECT_NEAR(double(*open.rows[0].owed), 150.0, 1e-9);
    // The lay-buy is still open, so the closed list for the same period has to be empty.
    EXPECT_TRUE(MonthlyInvoiceList(db(), PeriodInvoiceList::ClosedLayBuys, 20240101, 20240131).rows.empty());

    // The month's sales ordered by branch and number, with their running sums;
    // a discounted line is worth its amount less the discount, to the server's decimals.
    line(document("Close", 6, 20240131), "9.99", "3", "12.5");
    const InvoiceList month = MonthlyInvoiceList(db(), PeriodInvoiceList::Sales, 20240101, 20240131);
    // The sales 1, 2, 3 and 6, john's included, since the period list doesn't filter by user.
    // Purchase 4 and lay-buy 5 are left out, and number 6 shows that the last day of the period
    // counts.
    ASSERT_EQ(month.rows.size(), 4u);
    EXPECT_EQ(month.rows[3].invNo, 6);
    // 9.99 x 3 = 29.97, less 12.5 percent (3.74625), gives 26.22375; a sales row is not rounded to
    // cents.
    EXPECT_NEAR(double(month.rows[3].incl), 26.22375, 1e-9);
    EXPECT_NEAR(double(month.sumIncl), 114 + 114 + 50 + 26.22375, 1e-9);
    // The prices include VAT, so its share is 14/114 of the sum.
    EXPECT_NEAR(double(month.sumVat), (114 + 114 + 50 + 26.22375) * 14 / 114, 1e-9);
}

TEST_F(ListsTest, CashupListsAndTheirTwelveTotals)
{
    cashup("mary", 20240110, "100.00", "90.00");
    cashup("mary", 20240111, "50.00", "55.00");
    cashup("john", 20240110, "20.00", "20.00");
    const CashupList day = DailyCashupList(db(), QStringLiteral("mary"), 20240110);
    EXPECT_EQ(day.title, QStringLiteral("Daily Cash up for: mary and for Date: 2024/01/10"));
    ASSERT_EQ(day.rows.size(), 1u);
    // Index 0 is cash, recorded less counted: 100 - 90 = 10.
    EXPECT_EQ(day.rows[0].diff(0), Money::units(10));
    const CashupList month = PeriodCashupList(db(), 20240101, 20240131);
    EXPECT_EQ(month.title, QStringLiteral("Monthly Cash up from: 2024/01/01 to: 2024/01/31"));
    // Positions 0 to 3 hold the recorded amounts, 4 to 7 the counted ones and 8 to 11 the
    // differences, with cash first and credit card second in each group. Recorded cash is 100 + 50
    // + 20 = 170 and counted cash 90 + 55 + 20 = 165.
    const std::array<Money, 12> t = month.totals();
    EXPECT_EQ(t[0], Money::units(170));
    EXPECT_EQ(t[1], Money::units(30));
    EXPECT_EQ(t[4], Money::units(165));
    // Differences of opposite sign cancel out: 10 - 5 + 0 = 5.
    EXPECT_EQ(t[8], Money::units(5));
    EXPECT_EQ(t[9], Money());
}

// The report as a file, byte for byte: a group per user with its total line.
TEST_F(ListsTest, PerUserReportOfShortsAndOvers)
{
    ExtractList list;
    const QString file = s.folder.filePath(QStringLiteral("report.csv"));
    const auto write = [&](const QStringList &lines) {
        // The same list serves both reports, so without this the second file would begin with the
        // lines of the first.
        list.clear();
        for (const QString &l : lines)
            list.append(l);
        list.saveTo(file);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    // With no cash-ups in the period the report still has its headings and one total line of
    // zeros.
    EXPECT_EQ(write(PerUserCashupReport(db(), 20240101, 20240131, QStringLiteral("2024/02/01"))),
              QByteArray("\"Shorts and Overs\",,,\"2024/02/01\"\n"
                         "\n"
                         "\"User\",\"Shift Date\",\"Total System Sales\",\"Cash Count\",\"Credit Card Count\",\"Cheques Count\","
                         "\"Other Count\",\"Total Counted\",\"Cash (Short) / Over\"\n"
                         "\"Total\",,0,0,0,0,0,0,0\n"));
    // Put in out of order on purpose of the check: the report must sort by user and then by date,
    // with john before mary and the 10th before the 11th.
    cashup("mary", 20240111, "50.50", "55.00");
    cashup("mary", 20240110, "100.00", "90.00");
    cashup("john", 20240110, "20.00", "20.00");
    cashup("mary", 20240201, "1.00", "1.00"); // outside the period
    // On the 11th mary has 50.50 + 10 = 60.5 recorded and 55 + 10 = 65 counted, so -4.5; with the
    // 10 of the day before, her total is 5.5. The cash-up of 1 February adds nothing to it.
    EXPECT_EQ(write(PerUserCashupReport(db(), 20240101, 20240131, QStringLiteral("2024/02/01"))),
              QByteArray("\"Shorts and Overs\",,,\"2024/02/01\"\n"
                         "\n"
                         "\"User\",\"Shift Date\",\"Total System Sales\",\"Cash Count\",\"Credit Card Count\",\"Cheques Count\","
                         "\"Other Count\",\"Total Counted\",\"Cash (Short) / Over\"\n"
                         "\"john\",\"2024/01/10\",30,20,10,0,0,30,0\n"
                         "\"Total\",,30,20,10,0,0,30,0\n"
                         "\n"
                         "\"mary\",\"2024/01/10\",110,90,10,0,0,100,10\n"
                         "\"mary\",\"2024/01/11\",60.5,55,10,0,0,65,-4.5\n"
                         "\"Total\",,170.5,145,20,0,0,165,5.5\n"));
}
