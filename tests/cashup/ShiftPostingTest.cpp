// The end of shift into real books: what every kind of document writes, the
// batches per period with their balancing lines and control rows, the totals,
// the skips with their error-list entries, bad settings and tables, and a run
// stopped part-way that the next run finishes. Everything written is read back
// with plain pxlib.
#include "ShiftFixture.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/SettingsKeys.h"
#include "ledger/LedgerError.h"
#include "ledger/LedmoorLockFiles.h"
#include "ledger/PostingJournal.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class ShiftPostingTest : public ::testing::Test, public ShiftFixture {
protected:
    // The rows of a table whose field holds the value.
    static std::vector<int> rowsWhere(const PxTable &t, const QString &field, const QVariant &v)
    {
        std::vector<int> out;
        for (size_t r = 0; r < t.values.size(); ++r)
            if (t.value(int(r), field) == v)
                out.push_back(int(r));
        return out;
    }
    QString message(int id) const
    {
        const PxTable m = table("message.DB");
        const std::vector<int> r = rowsWhere(m, QStringLiteral("WMessageID"), qlonglong(id));
        return r.size() == 1 ? m.value(r[0], QStringLiteral("SDescription")).toString() : QStringLiteral("<%1 rows>").arg(r.size());
    }
    QStringList errorList(const QString &file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString errorsFile() const { return s.folder.filePath(QStringLiteral("errors.csv")); }
    // Every batch of TransAct.DB sums to zero and has one control row.
    void expectBatchesBalancedAndClosed()
    {
        const PxTable con = table("BatCon.DB");
        for (const auto &[batch, sum] : batchSums()) {
            EXPECT_NEAR(sum, 0.0, 1e-9) << "batch " << batch;
            EXPECT_EQ(rowsWhere(con, QStringLiteral("WBatchID"), qlonglong(batch)).size(), 1u) << "batch " << batch;
        }
    }
};

constexpr double kEps = 1e-9;

} // namespace

TEST_F(ShiftPostingTest, CashSaleWritesItsDocumentReceiptBalancingLineControlRowAndTotals)
{
    const qlonglong nr = addSale({});
    endOfShift({}, errorsFile());
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished with End of Shift!")});
    EXPECT_EQ(errorList(errorsFile()), QStringList{QStringLiteral("\"Inv No\",\"Description\"")});
    EXPECT_EQ(shiftSet(nr), QStringLiteral("N01"));

    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("SDocNo")).toString(), QStringLiteral("N01"));
    EXPECT_EQ(head.value(0, QStringLiteral("WTypeID")).toInt(), 10);
    EXPECT_EQ(head.value(0, QStringLiteral("WAccountID")).toInt(), 9);
    EXPECT_EQ(head.value(0, QStringLiteral("WPaymentTypeID")).toInt(), 16);
    EXPECT_EQ(head.value(0, QStringLiteral("WSalesmanID")).toInt(), 1); // the group "mary"
    EXPECT_EQ(head.value(0, QStringLiteral("WUserID")).toInt(), 2);     // the ledger user "mary"
    EXPECT_EQ(head.value(0, QStringLiteral("DDate")).toDate(), QDate(2024, 1, 10));
    EXPECT_EQ(head.value(0, QStringLiteral("SReference")).toString(), QStringLiteral("R-1"));
    EXPECT_NEAR(head.value(0, QStringLiteral("FDocAmount")).toDouble(), 100.0, kEps);
    EXPECT_NEAR(head.value(0, QStringLiteral("FTaxAmount")).toDouble(), 12.28, kEps);
    EXPECT_EQ(message(head.value(0, QStringLiteral("WMessage1ID")).toInt()), QStringLiteral("Cash"));
    EXPECT_EQ(message(head.value(0, QStringLiteral("WPostal1ID")).toInt()), QStringLiteral("1 Main Road"));
    EXPECT_EQ(head.value(0, QStringLiteral("WPostal2ID")).toInt(), 0);
    EXPECT_EQ(message(head.value(0, QStringLiteral("WMessage2ID")).toInt()), QStringLiteral("082 555 0199"));
    EXPECT_EQ(head.value(0, QStringLiteral("WMessage3ID")).toInt(), 0);

    const PxTable lines = table("DocLine.DB");
    ASSERT_EQ(lines.values.size(), 1u);
    EXPECT_EQ(lines.value(0, QStringLiteral("WDocID")), head.value(0, QStringLiteral("WDocID")));
    EXPECT_EQ(lines.value(0, QStringLiteral("WDocLineID")).toInt(), 1);
    EXPECT_EQ(lines.value(0, QStringLiteral("WStockID")).toInt(), 1);
    EXPECT_EQ(lines.value(0, QStringLiteral("WLineTypeID")).toInt(), 94);
    EXPECT_EQ(lines.value(0, QStringLiteral("WTaxID")).toInt(), 7);
    EXPECT_EQ(message(lines.value(0, QStringLiteral("WDescriptionID")).toInt()), QStringLiteral("Kettle"));
    EXPECT_NEAR(lines.value(0, QStringLiteral("FSellingPrice")).toDouble(), 100.0 * 100 / 114, 1e-6);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FInclusiveAmt")).toDouble(), 100.0, kEps);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FExclusiveAmt")).toDouble(), 87.72, kEps);
    EXPECT_NEAR(lines.value(0, QStringLiteral("FTaxAmount")).toDouble(), 12.28, kEps);

    const PxTable trans = table("TransAct.DB");
    ASSERT_EQ(trans.values.size(), 2u);
    EXPECT_EQ(trans.value(0, QStringLiteral("WAccountID")).toInt(), 9);
    EXPECT_NEAR(trans.value(0, QStringLiteral("FAmount")).toDouble(), -100.0, kEps);
    EXPECT_NEAR(trans.value(0, QStringLiteral("FOutstandingAmount")).toDouble(), -100.0, kEps);
    EXPECT_EQ(trans.value(0, QStringLiteral("SReference")).toString(), QString());
    EXPECT_EQ(trans.value(1, QStringLiteral("WAccountID")).toInt(), 6);
    EXPECT_NEAR(trans.value(1, QStringLiteral("FAmount")).toDouble(), 100.0, kEps);
    EXPECT_EQ(trans.value(1, QStringLiteral("SReference")).toString(), QStringLiteral("********"));
    const int batch = trans.value(1, QStringLiteral("WBatchID")).toInt();
    EXPECT_EQ(message(trans.value(1, QStringLiteral("WDescriptionID")).toInt()), QStringLiteral("Batch 2024/01/10-%1").arg(batch));
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(trans.value(r, QStringLiteral("WBatchID")).toInt(), batch);
        EXPECT_EQ(trans.value(r, QStringLiteral("WBatchTypeID")).toInt(), 3);
        EXPECT_EQ(trans.value(r, QStringLiteral("WPeriodID")).toInt(), 1);
        EXPECT_EQ(trans.value(r, QStringLiteral("WLineID")).toInt(), 2);
        EXPECT_EQ(trans.value(r, QStringLiteral("WBalancingAccountID")).toInt(), 6);
        EXPECT_EQ(trans.value(r, QStringLiteral("DDate")).toDate(), QDate(2024, 1, 10));
        EXPECT_EQ(trans.value(r, QStringLiteral("BMultipleItems")).toBool(), true);
        EXPECT_NEAR(trans.value(r, QStringLiteral("FForexAmount")).toDouble(), 1.0, kEps);
    }

    const PxTable con = table("BatCon.DB");
    ASSERT_EQ(con.values.size(), 1u);
    EXPECT_EQ(con.value(0, QStringLiteral("WBatchID")).toInt(), batch);
    EXPECT_EQ(con.value(0, QStringLiteral("SBatchNumber")).toString(), QStringLiteral("QPOS%1").arg(batch));
    EXPECT_EQ(con.value(0, QStringLiteral("SUniqueID")).toString(), QStringLiteral("Un%1").arg(batch));
    EXPECT_EQ(con.value(0, QStringLiteral("SFilename")).toString(), QStringLiteral("FileName%1").arg(batch));
    EXPECT_EQ(con.value(0, QStringLiteral("SAlias")).toString(), QStringLiteral("Receipts"));
    EXPECT_EQ(con.value(0, QStringLiteral("WLineCount")).toInt(), 0);
    EXPECT_EQ(con.value(0, QStringLiteral("WUserID")).toInt(), 2);
    EXPECT_TRUE(con.value(0, QStringLiteral("BPosted")).toBool());
    EXPECT_TRUE(con.value(0, QStringLiteral("BImported")).toBool());

    // The receipt and the balancing line move their accounts, and the debtor's control account.
    for (const int period : {1, 0}) {
        EXPECT_NEAR(total(9, period), -100.0, kEps);
        EXPECT_NEAR(total(4, period), -100.0, kEps);
        EXPECT_NEAR(total(6, period), 100.0, kEps);
    }
    EXPECT_NEAR(total(9, 2), 0.0, kEps);
    // Numbers taken and not used went back; the journal is empty.
    const PxTable global = table("Global.DB");
    EXPECT_EQ(global.value(0, QStringLiteral("WNewDocID")).toInt(), 2);
    EXPECT_EQ(global.value(0, QStringLiteral("WNewTransactionID")).toInt(), 3);
    EXPECT_EQ(global.value(0, QStringLiteral("WNewMessageID")).toInt(), 7);
    // The payment run (nothing to post) took a batch number and never used it.
    EXPECT_EQ(global.value(0, QStringLiteral("WNewBatchID")).toInt(), 3);
    EXPECT_FALSE(QFile::exists(books.file(PostingJournal::FileName())) && QFile(books.file(PostingJournal::FileName())).size() > 0);
}

// Two periods give two batches, each balanced by the cash of its own period and
// dated with its last invoice; a specific day puts everything into one.
class ShiftBatchesTest : public ShiftPostingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShiftBatchesTest, BatchesFollowThePeriodsUnlessASpecificDayIsSet)
{
    const bool specific = GetParam();
    addSale({.invNo = 1, .date = 20240110, .total = QStringLiteral("100.00"), .tendered = QStringLiteral("100.00")});
    addSale({.invNo = 2, .date = 20240125, .total = QStringLiteral("50.00"), .tendered = QStringLiteral("50.00")});
    addSale({.invNo = 3, .date = 20240203, .total = QStringLiteral("20.00"), .tendered = QStringLiteral("20.00")});
    ShiftOptions o;
    o.specificDay = specific;
    o.day = QDate(2024, 3, 15);
    endOfShift(o);
    const PxTable trans = table("TransAct.DB");
    std::vector<std::tuple<double, QDate, int>> balancing;
    for (size_t r = 0; r < trans.values.size(); ++r)
        if (trans.value(int(r), QStringLiteral("SReference")).toString() == QLatin1String("********"))
            balancing.emplace_back(trans.value(int(r), QStringLiteral("FAmount")).toDouble(),
                                   trans.value(int(r), QStringLiteral("DDate")).toDate(),
                                   trans.value(int(r), QStringLiteral("WPeriodID")).toInt());
    if (specific) {
        ASSERT_EQ(balancing.size(), 1u);
        EXPECT_EQ(balancing[0], std::make_tuple(170.0, QDate(2024, 3, 15), 3));
        for (size_t r = 0; r < trans.values.size(); ++r)
            EXPECT_EQ(trans.value(int(r), QStringLiteral("DDate")).toDate(), QDate(2024, 3, 15));
        const PxTable head = table("DocHead.DB");
        for (size_t r = 0; r < head.values.size(); ++r)
            EXPECT_EQ(head.value(int(r), QStringLiteral("DDate")).toDate(), QDate(2024, 3, 15));
        EXPECT_NEAR(total(6, 3), 170.0, kEps);
    } else {
        ASSERT_EQ(balancing.size(), 2u);
        EXPECT_EQ(balancing[0], std::make_tuple(150.0, QDate(2024, 1, 25), 1));
        EXPECT_EQ(balancing[1], std::make_tuple(20.0, QDate(2024, 2, 3), 2));
        EXPECT_NEAR(total(6, 1), 150.0, kEps);
        EXPECT_NEAR(total(6, 2), 20.0, kEps);
        EXPECT_NEAR(total(6, 0), 170.0, kEps);
        EXPECT_NEAR(total(9, 1), -150.0, kEps);
    }
    const std::map<int, double> sums = batchSums();
    EXPECT_EQ(sums.size(), specific ? 1u : 2u);
    expectBatchesBalancedAndClosed();
    EXPECT_EQ(table("BatCon.DB").values.size(), sums.size());
}

INSTANTIATE_TEST_SUITE_P(Dates, ShiftBatchesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "SpecificDay" : "InvoiceDates"; });

// What a debtor invoice's receipt is: the total at most, the tender and the
// premium below it, nothing without a tender.
TEST_F(ShiftPostingTest, DebtorInvoicesReceiveWhatWasTenderedUpToTheirTotal)
{
    struct Case {
        const char *type, *tendered, *premium;
        double receipt; // 0: no receipt line
    };
    const Case cases[] = {
        {"Cash", "120.00", "0.00", 100.0},      // over-tendered: the total
        {"DoubleCR", "50.00", "10.00", 60.0},   // under-tendered: tender and premium
        {"Cash", "0.00", "0.00", 0.0},          // nothing taken: a document, no receipt
        {"DoubleCR", "60.00", "50.00", 100.0},  // split over the total: no more than the total
    };
    qlonglong invNo = 1;
    for (const Case &c : cases)
        addSale({.invNo = invNo++, .type = QLatin1String(c.type), .tendered = QLatin1String(c.tendered),
                 .premium = QLatin1String(c.premium), .debtor = QStringLiteral("ABB001")});
    endOfShift();
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 4u);
    const PxTable trans = table("TransAct.DB");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(head.value(i, QStringLiteral("WAccountID")).toInt(), 10);
        EXPECT_EQ(head.value(i, QStringLiteral("WPaymentTypeID")).toInt(), i % 2 ? 1 : 16);
    }
    std::vector<double> receipts;
    for (size_t r = 0; r < trans.values.size(); ++r)
        if (trans.value(int(r), QStringLiteral("WAccountID")).toInt() == 10)
            receipts.push_back(-trans.value(int(r), QStringLiteral("FAmount")).toDouble());
    EXPECT_EQ(receipts, (std::vector<double>{100.0, 60.0, 100.0}));
    EXPECT_NEAR(total(10, 1), -260.0, kEps);
    EXPECT_NEAR(total(6, 1), 260.0, kEps);
    expectBatchesBalancedAndClosed();
}

// A completed lay-buy: a document on the lay-buy debtor and no receipt; its
// payments go as "LB" lines on the lay-buy account in a batch of their own.
TEST_F(ShiftPostingTest, CompletedLayBuyAndItsPaymentsArePostedApart)
{
    const qlonglong nr = addSale({.invNo = 7, .date = 20240220, .total = QStringLiteral("300.00"), .type = QStringLiteral("LayBuy"),
                                  .tendered = QStringLiteral("300.00"), .premium = QStringLiteral("100.00"), .state = QStringLiteral("LaybC")});
    const qlonglong p1 = addPayment(7, QStringLiteral("100.00"), 20240105);
    const qlonglong p2 = addPayment(7, QStringLiteral("200.00"), 20240220, QStringLiteral("john"));
    endOfShift();
    EXPECT_EQ(shiftSet(nr), QStringLiteral("N07"));
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("WAccountID")).toInt(), 12);
    EXPECT_EQ(head.value(0, QStringLiteral("WPaymentTypeID")).toInt(), 1);

    const PxTable trans = table("TransAct.DB");
    QStringList lines;
    for (size_t r = 0; r < trans.values.size(); ++r)
        lines << QStringLiteral("%1 %2 %3 p%4").arg(trans.value(int(r), QStringLiteral("SReference")).toString())
                     .arg(trans.value(int(r), QStringLiteral("WAccountID")).toInt())
                     .arg(trans.value(int(r), QStringLiteral("FAmount")).toDouble())
                     .arg(trans.value(int(r), QStringLiteral("WPeriodID")).toInt());
    // The sales run's batch holds the document's balancing line of nothing collected;
    // the payments of two periods make two batches of the payment run.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("******** 6 0 p2"), QStringLiteral("LB%1-7 15 -100 p1").arg(p1),
                                  QStringLiteral("******** 6 100 p1"), QStringLiteral("LB%1-7 15 -200 p2").arg(p2),
                                  QStringLiteral("******** 6 200 p2")}));
    EXPECT_EQ(table("BatCon.DB").values.size(), 3u);
    expectBatchesBalancedAndClosed();
    // The payment of "john" (a ledger user) went under his number.
    EXPECT_EQ(trans.value(3, QStringLiteral("WUserID")).toInt(), 3);
    for (const qlonglong p : {p1, p2})
        EXPECT_EQ(value(QStringLiteral("SELECT ShiftSet FROM trans_db WHERE Nr = ?"), {p}).toInt(), TodayCode());
    EXPECT_NEAR(total(15, 0), -300.0, kEps);
    EXPECT_NEAR(total(5, 0), -300.0, kEps); // a creditor: its control account moves too
}

TEST_F(ShiftPostingTest, APostedInvoiceIsRefusedTheSecondTimeEvenWithItsMarkCleared)
{
    const qlonglong nr = addSale({.invNo = 42});
    endOfShift();
    run(QStringLiteral("UPDATE invoice_db SET ShiftSet = '' WHERE Nr = ?"), {nr});
    s.prompt.told.clear();
    endOfShift({}, errorsFile());
    EXPECT_EQ(errorList(errorsFile()), (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                                                    QStringLiteral("\"0/42\",\"Inv already exist in Ledmoor, Invoice skipped\",\"mary\"")}));
    EXPECT_EQ(table("DocHead.DB").values.size(), 1u);
    EXPECT_EQ(table("TransAct.DB").values.size(), 2u);
    EXPECT_EQ(table("BatCon.DB").values.size(), 1u);
    EXPECT_EQ(shiftSet(nr), QString());
}

// Documents that cannot be posted are listed and leave nothing in the books:
// not even the messages of their texts.
TEST_F(ShiftPostingTest, SkippedDocumentsAreListedAndWriteNothing)
{
    using Line = NewSale::Line;
    addSale({.invNo = 1, .total = QStringLiteral("10.01"), .lines = {Line{"KET200", "1", "10.00", "0", "Kettle"}}});
    addSale({.invNo = 2, .total = QStringLiteral("25.00"),
             .lines = {Line{"KET200", "1", "12.50", "0", "Kettle"}, Line{"NOSUCH", "1", "12.50", "0", "Mystery"}}});
    addSale({.invNo = 3, .by = QStringLiteral("nobody")});
    addSale({.invNo = 4, .debtor = QStringLiteral("CAB001")}); // a creditor's code is no debtor
    addSale({.invNo = 5, .by = QStringLiteral("john")});       // a ledger user without a salesman group
    // 3 x 3.33 less 10 %: the database makes 8.991 of it (8.99), the ledger 9.00 (each line rounded).
    addSale({.invNo = 6, .total = QStringLiteral("8.99"),
             .lines = {Line{"KET200", "1", "3.33", "10", "a"}, Line{"KET200", "1", "3.33", "10", "b"}, Line{"KET200", "1", "3.33", "10", "c"}}});
    addSale({.invNo = 7, .date = 20230615}); // no period of the books holds it
    const qlonglong good = addSale({.invNo = 8});
    const int messagesBefore = int(table("message.DB").values.size());
    endOfShift({}, errorsFile());
    EXPECT_EQ(errorList(errorsFile()),
              (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                           QStringLiteral("\"0/7\",\"LM Period Not Found!, Invoice skipped\",\"mary\""),
                           QStringLiteral("\"0/1\",\"Inv Items don't balance, Invoice skipped\",\"mary\""),
                           QStringLiteral("\"0/2\",\"Can't find stock item!, Invoice skipped: LM Stock No NOSUCH\",\"mary\",25.00,20240110"),
                           QStringLiteral("\"0/3\",\"LM User Not Found, Invoice skipped\",\"nobody\""),
                           QStringLiteral("\"0/4\",\"LM Account Not Found!, Invoice skipped\",\"mary\""),
                           QStringLiteral("\"0/5\",\"LM Sales Man Not Found!, Invoice skipped\",\"john\""),
                           QStringLiteral("\"0/6\",\"Inv Items don't balance, Invoice skipped9,8.99\",\"mary\"")}));
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("SDocNo")).toString(), QStringLiteral("N08"));
    EXPECT_EQ(table("DocLine.DB").values.size(), 1u);
    // The posted document's: name, address, cell, line, receipt, balancing line.
    EXPECT_EQ(int(table("message.DB").values.size()), messagesBefore + 6);
    EXPECT_EQ(shiftSet(good), QStringLiteral("N08"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet = ''")).toInt(), 7);
    expectBatchesBalancedAndClosed();
}

// A text the books cannot hold (a character outside their code page) refuses
// the document as a whole; the others are posted.
TEST_F(ShiftPostingTest, ATextTheBooksCannotHoldRefusesItsDocument)
{
    using Line = NewSale::Line;
    addSale({.invNo = 1, .lines = {Line{"KET200", "1", "100.00", "0", QStringLiteral("Kettle \u03a9")}}});
    const qlonglong good = addSale({.invNo = 2});
    const int messages = int(table("message.DB").values.size());
    endOfShift({}, errorsFile());
    const QStringList list = errorList(errorsFile());
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[1].startsWith(QStringLiteral("\"0/1\",\"Ledmoor cannot store this invoice (Table 'message.DB', field 'SDescription'")))
        << list[1].toStdString();
    EXPECT_TRUE(list[1].endsWith(QStringLiteral(", Invoice skipped\",\"mary\""))) << list[1].toStdString();
    EXPECT_EQ(table("DocHead.DB").values.size(), 1u);
    EXPECT_EQ(int(table("message.DB").values.size()), messages + 6); // the posted document's alone
    EXPECT_EQ(shiftSet(good), QStringLiteral("N02"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet = ''")).toInt(), 1);
}

TEST_F(ShiftPostingTest, AnInvoiceWithoutItemsAndTotalIsPostedWithoutLines)
{
    const qlonglong nr = addSale({.total = QStringLiteral("0.00"), .tendered = QStringLiteral("0.00"), .noLines = true});
    endOfShift();
    EXPECT_EQ(shiftSet(nr), QStringLiteral("N01"));
    EXPECT_EQ(table("DocHead.DB").values.size(), 1u);
    EXPECT_EQ(table("DocLine.DB").values.size(), 0u);
}

// Bad input: each is refused with a text naming what is wrong, nothing is
// written, and the run goes through once it is put right.
TEST_F(ShiftPostingTest, BadSettingsAndTablesAreNamedAndNothingIsWritten)
{
    const qlonglong nr = addSale({});
    const QByteArray transBefore = FileBytes(books.file(QStringLiteral("TransAct.DB")));
    struct Case {
        std::function<void()> spoil, mend;
        QString says;
    };
    QByteArray saved;
    const Case cases[] = {
        {[&] { s.settings().writeString(Keys::LMBatchTypeId, QStringLiteral("three")); },
         [&] { s.settings().writeString(Keys::LMBatchTypeId, QStringLiteral("3")); }, QStringLiteral("LMBatchTypeId")},
        {[&] { s.settings().writeString(Keys::LMBankNo, QString()); },
         [&] { s.settings().writeString(Keys::LMBankNo, QStringLiteral("6")); }, QStringLiteral("LMBankNo")},
        {[&] {
             saved = FileBytes(books.file(QStringLiteral("Totals.DB")));
             QFile::remove(books.file(QStringLiteral("Totals.DB")));
         },
         [&] { WriteFileBytes(books.file(QStringLiteral("Totals.DB")), saved); }, QStringLiteral("Totals.DB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        c.spoil();
        s.prompt.told.clear();
        s.prompt.files.clear();
        try {
            PostShiftToLedger(sources(), everything(), {});
            ADD_FAILURE() << "not refused";
        } catch (const MostrelError &e) {
            EXPECT_TRUE(e.message().contains(c.says)) << e.message().toStdString();
        }
        EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("end of shift didn't finish, with an error, Please Try Again or contact support!")});
        EXPECT_EQ(FileBytes(books.file(QStringLiteral("TransAct.DB"))), transBefore);
        EXPECT_EQ(table("DocHead.DB").values.size(), 0u);
        EXPECT_EQ(shiftSet(nr), QString());
        c.mend();
    }
    // The tax account missing from Tax.DB stops the run before it starts.
    s.settings().writeString(Keys::LMTaxId, QStringLiteral("8000"));
    s.prompt.told.clear();
    PostShiftToLedger(sources(), everything(), {});
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("LM Tax ID not found run stopped?")});
    EXPECT_EQ(FileBytes(books.file(QStringLiteral("TransAct.DB"))), transBefore);
    s.settings().writeString(Keys::LMTaxId, QStringLiteral("7"));
    endOfShift();
    EXPECT_EQ(shiftSet(nr), QStringLiteral("N01"));
    expectBatchesBalancedAndClosed();
}

TEST_F(ShiftPostingTest, NothingSelectedOrNoLedgerFolder)
{
    PostShiftToLedger(sources(), {}, {});
    s.settings().writeString(Keys::LMPath, QString());
    addSale({});
    PostShiftToLedger(sources(), everything(), {});
    EXPECT_EQ(s.prompt.told, (QStringList{QStringLiteral("Nothing to end of Shift!"), QStringLiteral("No Ledmoor path!")}));
}

// A user name with quotes is matched as it is and listed as a CSV field.
TEST_F(ShiftPostingTest, QuotesInNamesAndAnInvoiceThatIsGone)
{
    addSale({.invNo = 1, .by = QStringLiteral("O\"Neil")});
    const qlonglong gone = addSale({.invNo = 2});
    const qlonglong kept = addSale({.invNo = 3});
    ShiftSelection sel = everything();
    run(QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {gone});
    s.prompt.chooseFile(errorsFile());
    PostShiftToLedger(sources(), sel, {});
    EXPECT_EQ(errorList(errorsFile()),
              (QStringList{QStringLiteral("\"Inv No\",\"Description\""),
                           QStringLiteral("\"0/1\",\"LM User Not Found, Invoice skipped\",\"O\"\"Neil\""),
                           QStringLiteral("\"Nr %1\",\"Invoice not found?, Invoice skipped\",\"\"").arg(gone)}));
    EXPECT_TRUE(s.prompt.told.contains(QStringLiteral("Invoice not found?")));
    EXPECT_EQ(shiftSet(kept), QStringLiteral("N03"));
    EXPECT_EQ(table("DocHead.DB").values.size(), 1u);
}

// A payment whose user is no ledger user is posted under the user before it,
// and listed; one dated on the range's end is left for a later run.
TEST_F(ShiftPostingTest, PaymentsOfUnknownUsersAndAtTheRangesEnd)
{
    addSale({.invNo = 9, .date = 20240110});
    const qlonglong known = addPayment(9, QStringLiteral("10.00"), 20240111, QStringLiteral("john"));
    const qlonglong unknown = addPayment(9, QStringLiteral("20.00"), 20240112, QStringLiteral("stranger"));
    const qlonglong atEnd = addPayment(9, QStringLiteral("30.00"), 20240131);
    ShiftOptions o;
    o.range = true;
    o.rangeBegin = QDate(2024, 1, 1);
    o.rangeEnd = QDate(2024, 1, 31);
    endOfShift(o, errorsFile());
    EXPECT_TRUE(s.prompt.told.contains(QStringLiteral("LM User Not Found!")));
    EXPECT_EQ(errorList(errorsFile()).last(),
              QStringLiteral("\"0/9\",\"LM User Not Found!, Payment posted under the previous LM User\",\"stranger\""));
    const PxTable trans = table("TransAct.DB");
    std::map<QString, int> users;
    for (size_t r = 0; r < trans.values.size(); ++r)
        users[trans.value(int(r), QStringLiteral("SReference")).toString()] = trans.value(int(r), QStringLiteral("WUserID")).toInt();
    EXPECT_EQ(users[QStringLiteral("LB%1-9").arg(known)], 3);
    EXPECT_EQ(users[QStringLiteral("LB%1-9").arg(unknown)], 3);
    EXPECT_FALSE(users.count(QStringLiteral("LB%1-9").arg(atEnd)));
    EXPECT_TRUE(value(QStringLiteral("SELECT ShiftSet FROM trans_db WHERE Nr = ?"), {atEnd}).isNull());
    expectBatchesBalancedAndClosed();
}

namespace {

// A prompt whose progress stops the run (as an error would) after some rows.
class StoppingPrompt : public ScriptedPrompt {
public:
    int stopAfter = 0;
    void progress(const QString &caption, int done, int total) override
    {
        ScriptedPrompt::progress(caption, done, total);
        if (done >= stopAfter)
            throw LedgerError(QStringLiteral("stopped for the test"));
    }
};

} // namespace

// A run stopped by an error in the middle of a batch leaves its documents
// marked and its batch open; the next run balances and closes that batch and
// posts the rest.
TEST_F(ShiftPostingTest, TheNextRunFinishesARunStoppedByAnError)
{
    for (int i = 1; i <= 5; ++i)
        addSale({.invNo = i, .total = QStringLiteral("%1.00").arg(10 * i), .tendered = QStringLiteral("%1.00").arg(10 * i)});
    StoppingPrompt stopping;
    stopping.stopAfter = 3;
    EXPECT_THROW(PostShiftToLedger({db(), s.settings(), *lm, stopping, errors}, everything(), {}), LedgerError);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet <> ''")).toInt(), 3);
    EXPECT_EQ(table("BatCon.DB").values.size(), 0u);
    EXPECT_NEAR(batchSums().begin()->second, -60.0, kEps); // three receipts, no balancing line yet

    endOfShift({}, errorsFile());
    const QStringList list = errorList(errorsFile());
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[1].endsWith(QStringLiteral("\"Batch of an interrupted end of shift balanced and closed\",\"\""))) << list[1].toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet <> ''")).toInt(), 5);
    EXPECT_EQ(table("DocHead.DB").values.size(), 5u);
    EXPECT_EQ(table("BatCon.DB").values.size(), 2u);
    expectBatchesBalancedAndClosed();
    EXPECT_NEAR(total(6, 1), 150.0, kEps);
    EXPECT_NEAR(total(9, 1), -150.0, kEps);
    EXPECT_NEAR(total(4, 0), -150.0, kEps);
}

namespace {

// A prompt that stops the run (as an error would) as the sales run's last
// batch is about to close, or at a payment of the payments run.
class StopInTheTail : public ScriptedPrompt {
public:
    bool atSalesClose = false;
    int atPayment = 0;
    void progress(const QString &caption, int done, int total) override
    {
        ScriptedPrompt::progress(caption, done, total);
        if (atPayment > 0 && caption.startsWith(QLatin1String("Payments")) && done >= atPayment)
            throw LedgerError(QStringLiteral("stopped for the test"));
    }
    void progressDone() override
    {
        if (atSalesClose && progressCaptions.size() == 1) {
            atSalesClose = false;
            throw LedgerError(QStringLiteral("stopped for the test"));
        }
    }
};

} // namespace

// A run stopped at its last batch's closing or inside the lay-buy payment run
// has marked every sale, so the next end of shift selects none: it finishes the
// run all the same (the open batch balanced and closed, the payments posted)
// instead of "Nothing to end of Shift!".
TEST_F(ShiftPostingTest, AStoppedRunIsFinishedWhenNothingNewIsSelected)
{
    for (const bool salesClose : {true, false}) {
        SCOPED_TRACE(salesClose ? "stopped at the sales' last batch" : "stopped in the payments run");
        const int base = salesClose ? 10 : 20;
        addSale({.invNo = base + 1, .total = QStringLiteral("25.00"), .tendered = QStringLiteral("25.00")});
        addSale({.invNo = base + 2, .type = QStringLiteral("LayBuy"), .state = QStringLiteral("LaybC")});
        addPayment(base + 2, QStringLiteral("30.00"), 20240111);
        addPayment(base + 2, QStringLiteral("12.50"), 20240112);
        StopInTheTail stopping;
        stopping.atSalesClose = salesClose;
        stopping.atPayment = salesClose ? 0 : 1;
        EXPECT_THROW(PostShiftToLedger({db(), s.settings(), *lm, stopping, errors}, everything(), {}), LedgerError);
        EXPECT_TRUE(everything().invoices.empty());
        EXPECT_NE(FileBytes(books.file(PostingJournal::FileName())), QByteArray());

        s.prompt.told.clear();
        endOfShift({}, errorsFile());
        EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished with End of Shift!")});
        const QStringList list = errorList(errorsFile());
        EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const QString &l) {
            return l.endsWith(QStringLiteral("\"Batch of an interrupted end of shift balanced and closed\",\"\""));
        })) << list.join(QLatin1Char('\n')).toStdString();
        expectBatchesBalancedAndClosed();
        EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE ShiftSet IS NULL")).toInt(), 0);
        EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());
    }
    const PxTable trans = table("TransAct.DB");
    EXPECT_EQ(rowsWhere(trans, QStringLiteral("WAccountID"), qlonglong(15)).size(), 4u); // every payment once
    EXPECT_EQ(table("DocHead.DB").values.size(), 4u);
    // With nothing to finish and nothing selected the run says so.
    s.prompt.told.clear();
    endOfShift();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Nothing to end of Shift!")});
}

// One posting run at a time: another run (or program) holding BatCon.DB, or
// Ledmoor's own lock files in the folder, stop the run at its start with
// nothing written; once they are gone it goes through.
TEST_F(ShiftPostingTest, TheBooksHeldElsewhereStopTheRunBeforeItWritesAnything)
{
    const qlonglong nr = addSale({});
    const QByteArray trans = FileBytes(books.file(QStringLiteral("TransAct.DB")));
    const QByteArray global = FileBytes(books.file(QStringLiteral("Global.DB")));
    const QString didntFinish = QStringLiteral("end of shift didn't finish, with an error, Please Try Again or contact support!");
    {
        Helper holder({QStringLiteral("hold-exclusive"), books.path(), QStringLiteral("BatCon.DB")});
        ASSERT_EQ(holder.readLine(), QStringLiteral("ready"));
        EXPECT_THROW(PostShiftToLedger(sources(), everything(), {}), LedgerInUse);
        holder.finish();
    }
    EXPECT_EQ(s.prompt.told, QStringList{didntFinish});
    WriteFileBytes(books.file(QStringLiteral("PDOXUSRS.LCK")), QByteArray(64, '\0'));
    QThread::msleep(LedmoorLockRecheckMs + 20);
    try {
        PostShiftToLedger(sources(), everything(), {});
        ADD_FAILURE() << "not refused";
    } catch (const LedgerInUse &e) {
        EXPECT_EQ(e.message(), LedgerInUse::LedmoorText());
    }
    EXPECT_EQ(FileBytes(books.file(QStringLiteral("TransAct.DB"))), trans);
    EXPECT_EQ(FileBytes(books.file(QStringLiteral("Global.DB"))), global);
    EXPECT_EQ(shiftSet(nr), QString());
    QFile::remove(books.file(QStringLiteral("PDOXUSRS.LCK")));
    QThread::msleep(LedmoorLockRecheckMs + 20);
    endOfShift();
    EXPECT_EQ(shiftSet(nr), QStringLiteral("N01"));
}

// Batch numbers of six digits keep eight characters in the control row's texts.
TEST_F(ShiftPostingTest, LongBatchNumbersAreCutToTheirFields)
{
    lm->OpenLedgerConnection();
    lm->tblGlobal.open();
    lm->tblGlobal.edit();
    lm->tblGlobal.setValue(QStringLiteral("WNewBatchID"), 123456);
    lm->tblGlobal.post();
    lm->CloseLedgerConnection();
    addSale({});
    endOfShift();
    const PxTable con = table("BatCon.DB");
    ASSERT_EQ(con.values.size(), 1u);
    EXPECT_EQ(con.value(0, QStringLiteral("WBatchID")).toInt(), 123456);
    EXPECT_EQ(con.value(0, QStringLiteral("SBatchNumber")).toString(), QStringLiteral("QPOS1234"));
    EXPECT_EQ(con.value(0, QStringLiteral("SUniqueID")).toString(), QStringLiteral("Un123456"));
    EXPECT_EQ(con.value(0, QStringLiteral("SFilename")).toString(), QStringLiteral("FileName123456"));
}

// Marks an interrupted run left to set: one set already (the run died after
// committing it), one still to set, and one of another database posting into
// the same books (no row of this one is that document). The next run sets
// what it can and keeps only the other database's mark in the journal.
TEST_F(ShiftPostingTest, MarksLeftByAnInterruptedRunAreSetOrKeptForTheirDatabase)
{
    run(QStringLiteral("ALTER TABLE invoice_db AUTO_INCREMENT = 120")); // row numbers of three digits
    const qlonglong marked = addSale({.invNo = 1, .shiftSet = QStringLiteral("N01")});
    const qlonglong unmarked = addSale({.invNo = 2});
    {
        PostingJournal journal(books.path());
        journal.open();
        int batch = 90;
        for (const PostingMark &m : {PostingMark{PostingMark::Kind::Invoice, marked, QStringLiteral("N01"), QStringLiteral("N01")},
                                     PostingMark{PostingMark::Kind::Invoice, unmarked, QStringLiteral("N02"), QStringLiteral("N02")},
                                     PostingMark{PostingMark::Kind::Invoice, 777, QStringLiteral("N3777"), QStringLiteral("N3777")}}) {
            LedgerUnit u;
            u.batch = u.closesBatch = ++batch;
            u.mark = m;
            journal.begin(u);
            journal.done(u.id);
        }
    }
    addSale({.invNo = 3});
    endOfShift({}, errorsFile());
    EXPECT_EQ(shiftSet(marked), QStringLiteral("N01"));
    EXPECT_EQ(shiftSet(unmarked), QStringLiteral("N02"));
    // An invoice the journal marked was selected before: the run passes it over.
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("SDocNo")).toString(), QStringLiteral("N03"));
    EXPECT_EQ(errorList(errorsFile()).size(), 1);
    PostingJournal after(books.path());
    after.open();
    ASSERT_EQ(after.found().heldMarks.size(), 1u);
    EXPECT_EQ(after.found().heldMarks[0].identity, QStringLiteral("N3777"));
    EXPECT_TRUE(after.found().units.empty());
}
