// The end of shift killed (SIGKILL) at random points, before a random write to
// a file or after a random time, again and again until a run finishes; then
// every document is in the books exactly once and marked, every payment posted
// once, every batch balanced with its one control row, the account totals moved
// by exactly the lines in the books, and every table read whole by plain pxlib.
// Once with sales that are never posted (every rerun selects something) and
// once without (a rerun may find nothing new to select and must still finish
// what the killed run left). And killed before every write of the run's tail
// (the last batch's closing and the lay-buy payment run), each followed by an
// end of shift with no new sale to select.
#include "ShiftFixture.h"

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "ledger/PostingJournal.h"
#include "ledger/tools/LedgerBooks.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <set>

namespace {

constexpr int kSales = 300;
constexpr int kPayments = 40;

// What one run of the helper came to, and the phase it was in when it died.
struct HelperRun {
    bool killed = false;
    bool finished = false;
    QString phase;
    QString output;
};

class ShiftFaultTest : public ::testing::TestWithParam<bool>, public ShiftFixture {
protected:
    // Sales of three months: cash sales of one to three lines, debtor invoices
    // with and without money taken, completed lay-buys with their payments, and
    // a few that are always skipped.
    void makeShift()
    {
        for (int i = 1; i <= kSales; ++i) {
            NewSale sale;
            sale.invNo = i;
            sale.date = 20240101 + (i % 3) * 100 + i % 28; // January to March
            sale.by = i % 2 ? QStringLiteral("mary") : QStringLiteral("admin");
            const int lines = 1 + i % 3;
            Money total;
            for (int l = 0; l < lines; ++l) {
                const Money price = Money::fromCents(1000 + 37 * i + 11 * l);
                sale.lines.push_back({l % 2 ? QStringLiteral("TOA100") : QStringLiteral("KET200"), QStringLiteral("1"), price.toString(),
                                   QStringLiteral("0"), QStringLiteral("Item %1.%2").arg(i).arg(l)});
                total += price;
            }
            sale.total = total.toString();
            sale.tendered = total.toString();
            if (i % 10 == 3) {
                sale.debtor = QStringLiteral("ABB001");
                sale.tendered = (i % 20 == 3) ? QStringLiteral("0.00") : Money::fromCents(total.cents() / 2).toString();
            } else if (i % 10 == 7) {
                sale.state = QStringLiteral("LaybC");
                sale.type = QStringLiteral("LayBuy");
            } else if (i % 50 == 9 && GetParam()) {
                sale.by = QStringLiteral("nobody"); // never posted: no ledger user
            }
            addSale(sale);
        }
        for (int p = 0; p < kPayments; ++p)
            addPayment(7 + 10 * (p % 30), Money::fromCents(2500 + 13 * p).toString(), 20240105 + 100 * (p % 3) + p % 20,
                       p % 3 ? QStringLiteral("mary") : QStringLiteral("john"));
    }

    QString helper() const { return QStringLiteral(SHIFT_HELPER); }

    QString host() const { return s.schema.host().isEmpty() ? TestServers::get().localHost : s.schema.host(); }

    // One run of the helper, killed one of three ways: before one of its first
    // 200 writes, at a random moment up to 30 ms after it selected
    // its work, or before one of the first 80 writes of its tail (the last
    // batch's closing and the payments run).
    HelperRun killedRun(std::mt19937 &random, int way)
    {
        switch (way % 3) {
        case 0:
            return runHelper({QString::number(1 + random() % 200)});
        case 1:
            return runHelper({QStringLiteral("0")}, int(random() % 30));
        default:
            return runHelper({QString::number(1 + random() % 80), QStringLiteral("tail")});
        }
    }

    // The helper with the kill arguments; killAfterMs >= 0: killed from here that
    // long after it selected its work.
    HelperRun runHelper(const QStringList &kill, int killAfterMs = -1)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(helper(), QStringList{s.schema.name(), host(), s.settingsPath()} + kill);
        EXPECT_TRUE(p.waitForStarted());
        if (killAfterMs >= 0) {
            p.waitForReadyRead(20000);
            QThread::msleep(killAfterMs);
            ::kill(pid_t(p.processId()), SIGKILL);
        }
        EXPECT_TRUE(p.waitForFinished(120000));
        HelperRun r;
        r.output = QString::fromUtf8(p.readAll());
        r.finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && r.output.contains(QStringLiteral("done"));
        r.killed = p.exitStatus() == QProcess::CrashExit;
        for (const QString &line : r.output.split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("phase ")))
                r.phase = line.mid(6);
        if (p.exitStatus() == QProcess::NormalExit && !r.finished)
            ADD_FAILURE() << "the run failed: " << r.output.toStdString();
        return r;
    }

    // Every batch of the books sums to zero and has exactly one control row; no
    // control row without lines.
    void expectBatchesClosed()
    {
        const PxTable con = table("BatCon.DB");
        std::map<int, int> controls;
        for (size_t r = 0; r < con.values.size(); ++r)
            ++controls[con.value(int(r), QStringLiteral("WBatchID")).toInt()];
        const std::map<int, double> sums = batchSums();
        for (const auto &[batch, sum] : sums) {
            EXPECT_NEAR(sum, 0.0, 1e-6) << "batch " << batch;
            EXPECT_EQ(controls[batch], 1) << "batch " << batch;
        }
        EXPECT_EQ(controls.size(), sums.size());
    }

    static void report(const char *what, const std::map<QString, int> &phases)
    {
        std::cout << what;
        for (const auto &[phase, n] : phases)
            std::cout << ' ' << phase.toStdString() << ": " << n;
        std::cout << std::endl;
    }
};

} // namespace

TEST_P(ShiftFaultTest, KilledRunsAreFinishedByTheNextAndPostEverythingOnce)
{
    makeShift();
    std::random_device seed;
    const unsigned s0 = qEnvironmentVariableIsSet("SHIFT_FAULT_SEED") ? qEnvironmentVariable("SHIFT_FAULT_SEED").toUInt() : seed();
    SCOPED_TRACE("seed " + std::to_string(s0));
    std::mt19937 random(s0);
    // Kills early in runs: three at moments, then at writes until ten landed; then
    // runs killed in their tail until four landed there or one got through;
    // then a run to the end.
    int kills = 0;
    bool finished = false;
    std::map<QString, int> landed;
    const auto count = [&](const HelperRun &r) {
        if (r.killed) {
            ++kills;
            ++landed[r.phase];
        }
        return r.killed;
    };
    for (int attempt = 0; attempt < 100 && kills < 10; ++attempt)
        count(killedRun(random, attempt < 3 ? 1 : 0));
    for (int tail = 0, attempt = 0; attempt < 20 && tail < 4; ++attempt) {
        if (!count(killedRun(random, 2)))
            break;
        ++tail;
    }
    for (int attempt = 0; attempt < 5 && !finished; ++attempt)
        finished = runHelper({QStringLiteral("0")}).finished;
    report("kills landed in", landed);
    ASSERT_TRUE(finished);
    EXPECT_GE(kills, 11);
    EXPECT_GE(landed[QStringLiteral("sales")], 1);
    EXPECT_GE(landed[QStringLiteral("sales-close")] + landed[QStringLiteral("payments")] + landed[QStringLiteral("payments-close")], 1);
    // The next shift's sale carries the payments a run that posted no sale left
    // (they wait for a shift with sales); then a last run finds only the
    // documents it always skips.
    const int nobody = GetParam() ? kSales / 50 : 0;
    addSale({.invNo = kSales + 1, .date = 20240320});
    EXPECT_TRUE(runHelper({QStringLiteral("0")}).finished);
    {
        const HelperRun last = runHelper({QStringLiteral("0")});
        EXPECT_TRUE(last.output.contains(QStringLiteral("selected %1 0").arg(nobody)) && last.finished) << last.output.toStdString();
    }

    expectTablesWhole();
    EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());

    // Every document exactly once, with its lines and total, and marked.
    const PxTable head = table("DocHead.DB");
    const PxTable lines = table("DocLine.DB");
    std::map<QString, int> docs;
    std::map<int, int> linesOf;
    std::map<int, double> amountOf;
    for (size_t r = 0; r < head.values.size(); ++r) {
        ++docs[head.value(int(r), QStringLiteral("SDocNo")).toString()];
        amountOf[head.value(int(r), QStringLiteral("WDocID")).toInt()] = head.value(int(r), QStringLiteral("FDocAmount")).toDouble();
    }
    for (size_t r = 0; r < lines.values.size(); ++r)
        ++linesOf[lines.value(int(r), QStringLiteral("WDocID")).toInt()];
    QSqlQuery q = run(QStringLiteral("SELECT i.InvNo, i.InvBy, i.ShiftSet, i.InvTotal, (SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = i.Nr) "
                                     "FROM invoice_db i"));
    int posted = 0;
    while (q.next()) {
        const QString ref = QStringLiteral("N0%1").arg(q.value(0).toLongLong());
        if (q.value(1).toString() == QLatin1String("nobody")) {
            EXPECT_EQ(docs.count(ref), 0u) << ref.toStdString();
            EXPECT_EQ(q.value(2).toString(), QString());
            continue;
        }
        ++posted;
        EXPECT_EQ(docs[ref], 1) << ref.toStdString();
        EXPECT_EQ(q.value(2).toString(), ref);
    }
    EXPECT_EQ(posted, kSales + 1 - nobody);
    EXPECT_EQ(int(docs.size()), posted);
    for (size_t r = 0; r < head.values.size(); ++r) {
        const int doc = head.value(int(r), QStringLiteral("WDocID")).toInt();
        const qlonglong invNo = head.value(int(r), QStringLiteral("SDocNo")).toString().mid(2).toLongLong();
        EXPECT_EQ(linesOf[doc], value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db t JOIN invoice_db i ON i.Nr = t.LinkId WHERE i.InvNo = ?"), {invNo}).toInt());
        EXPECT_NEAR(amountOf[doc], value(QStringLiteral("SELECT InvTotal FROM invoice_db WHERE InvNo = ?"), {invNo}).toDouble(), 1e-9);
    }

    // Every payment once, marked; every identifier used once.
    const PxTable trans = table("TransAct.DB");
    std::map<QString, int> references;
    std::set<int> transactionIds;
    for (size_t r = 0; r < trans.values.size(); ++r) {
        ++references[trans.value(int(r), QStringLiteral("SReference")).toString()];
        EXPECT_TRUE(transactionIds.insert(trans.value(int(r), QStringLiteral("WTransactionID")).toInt()).second);
    }
    QSqlQuery pays = run(QStringLiteral("SELECT Nr, LinkID, ShiftSet FROM trans_db"));
    int payments = 0;
    while (pays.next()) {
        ++payments;
        EXPECT_EQ(references[QStringLiteral("LB%1-%2").arg(pays.value(0).toLongLong()).arg(pays.value(1).toLongLong())], 1);
        EXPECT_FALSE(pays.value(2).isNull());
    }
    EXPECT_EQ(payments, kPayments);
    const PxTable messages = table("message.DB");
    std::set<int> messageIds;
    for (size_t r = 0; r < messages.values.size(); ++r)
        EXPECT_TRUE(messageIds.insert(messages.value(int(r), QStringLiteral("WMessageID")).toInt()).second);
    for (size_t r = 0; r < trans.values.size(); ++r)
        EXPECT_TRUE(messageIds.count(trans.value(int(r), QStringLiteral("WDescriptionID")).toInt()));
    for (size_t r = 0; r < lines.values.size(); ++r)
        EXPECT_TRUE(messageIds.count(lines.value(int(r), QStringLiteral("WDescriptionID")).toInt()));

    // Every batch balanced, with exactly one control row; no control row without lines.
    expectBatchesClosed();

    // The totals moved by exactly the lines in the books (and the control accounts with them).
    std::map<std::pair<int, int>, double> expected;
    std::map<int, int> types;
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts)
        types[a.id] = a.type;
    for (size_t r = 0; r < trans.values.size(); ++r) {
        const int account = trans.value(int(r), QStringLiteral("WAccountID")).toInt();
        const int period = trans.value(int(r), QStringLiteral("WPeriodID")).toInt();
        const double amount = trans.value(int(r), QStringLiteral("FAmount")).toDouble();
        std::vector<int> moved{account};
        if (types[account] == 1)
            moved.push_back(4);
        if (types[account] == 2)
            moved.push_back(5);
        for (const int a : moved) {
            expected[{a, period}] += amount;
            expected[{a, 0}] += amount;
        }
    }
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts)
        for (int period = 0; period <= 13; ++period)
            EXPECT_NEAR(total(a.id, period), (expected[{a.id, period}]), 1e-6) << "account " << a.id << " period " << period;
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSalesThatAreNeverPosted, ShiftFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "WithUnpostable" : "AllPostable"; });

// The run killed before each write of its tail, one after the other: the last
// batch's closing (its balancing line, control row, totals and the run's end)
// and the lay-buy payment run. Every sale is marked by then, so the end of
// shift after each kill has no new sale to select; it finishes the killed run
// all the same: every batch balanced and closed, every payment in the books once.
TEST_P(ShiftFaultTest, KilledInTheLastBatchCloseOrThePaymentsRunWithNothingNewToSelect)
{
    if (GetParam())
        GTEST_SKIP() << "one case is enough";
    std::map<QString, int> landed;
    int iteration = 0;
    for (int k = 1; k <= 400; ++k) {
        SCOPED_TRACE("kill before write " + std::to_string(k) + " of the tail");
        // Each round its own sales and payments (of a completed lay-buy).
        const int base = 1000 * ++iteration;
        addSale({.invNo = base + 1});
        addSale({.invNo = base + 2, .type = QStringLiteral("LayBuy"), .state = QStringLiteral("LaybC")});
        addSale({.invNo = base + 3, .total = QStringLiteral("40.00"), .tendered = QStringLiteral("20.00"), .debtor = QStringLiteral("ABB001")});
        addPayment(base + 2, QStringLiteral("30.00"), 20240111);
        addPayment(base + 2, QStringLiteral("12.50"), 20240112, QStringLiteral("john"));
        const HelperRun r = runHelper({QString::number(k), QStringLiteral("tail")});
        if (!r.killed) {
            ASSERT_TRUE(r.finished) << r.output.toStdString();
            break; // the tail has fewer writes than k
        }
        ++landed[r.phase];
        EXPECT_TRUE(ShiftInvoices(db(), std::nullopt, std::nullopt).empty());
        s.prompt.told.clear();
        endOfShift();
        expectBatchesClosed();
        EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());
        // A payment is in the books once and marked, or (the run died before
        // its journal held anything of it) neither, waiting for a shift with sales.
        std::map<QString, int> references;
        const PxTable trans = table("TransAct.DB");
        for (size_t row = 0; row < trans.values.size(); ++row)
            ++references[trans.value(int(row), QStringLiteral("SReference")).toString()];
        QSqlQuery pays = run(QStringLiteral("SELECT Nr, LinkID, ShiftSet FROM trans_db"));
        while (pays.next()) {
            const int inBooks = references[QStringLiteral("LB%1-%2").arg(pays.value(0).toLongLong()).arg(pays.value(1).toLongLong())];
            EXPECT_EQ(inBooks, pays.value(2).isNull() ? 0 : 1) << "payment " << pays.value(0).toLongLong();
        }
    }
    report("kills landed in", landed);
    EXPECT_GE(landed[QStringLiteral("sales-close")], 5);
    EXPECT_GE(landed[QStringLiteral("payments")], 5);
    EXPECT_GE(landed[QStringLiteral("payments-close")], 5);
    // The next shift with a sale posts whatever payments waited.
    addSale({.invNo = 999999});
    endOfShift();
    expectTablesWhole();
    expectBatchesClosed();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE ShiftSet IS NULL")).toInt(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE ShiftSet = ''")).toInt(), 0);
    std::map<QString, int> docs;
    const PxTable head = table("DocHead.DB");
    for (size_t row = 0; row < head.values.size(); ++row)
        EXPECT_EQ(++docs[head.value(int(row), QStringLiteral("SDocNo")).toString()], 1);
    EXPECT_EQ(int(docs.size()), value(QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt());
}
