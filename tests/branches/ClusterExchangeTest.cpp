// The exchange with a head office on the three-node cluster, each branch's run
// in a process of its own with the nodes as its address list: four branches
// sending at once, each to a different first node; the same with a node killed
// (SIGKILL) or paused (SIGSTOP) and resumed while the runs on it are in each of
// their phases in turn; two workstations of one branch on different nodes making
// the branch's stock copies at once while the head office closes a transfer on
// the third; a branch taking its transfers with a node killed, then paused; a
// document the head office refuses, its group of documents left out whole.
// After each, every invariant of a finished send holds (ExchangeRuns.h):
// nothing doubled, nothing lost, totals to the cent, marks equal to what the
// head office holds.
#include "ExchangeRuns.h"

#include "branches/SendToHq.h"
#include "branches/StockTransfers.h"
#include "core/Database.h"
#include "core/Ping.h"
#include "support/TestCluster.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

namespace {

// How long a run's statement waits for an answer: a run on a paused node gives
// it up after this and goes on with the next node. Longer than the cluster takes
// to declare a node gone (while it does, the other nodes' commits wait).
constexpr int kWaitSeconds = 10;

class ClusterExchangeTest : public ExchangeRunsTest {
protected:
    ClusterExchangeTest() : ExchangeRunsTest(TestCluster::get().nodes.at(0))
    {
        // The checks read through the first node what runs wrote through the others.
        RunSql(hq, QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
        helperHq = {hqSchema.name(), cluster.addressList(0), QString::number(kWaitSeconds)};
    }
    void TearDown() override
    {
        // The next test finds all three nodes up and synced, whatever this one did.
        for (int n : paused)
            cluster.resume(n);
        for (int n : killed)
            cluster.restart(n);
        cluster.waitSynced();
    }

    struct Branch {
        std::unique_ptr<TestSchema> schema;
        QSqlDatabase db;
        int number = 0;
    };

    // Branches of their own, the same document numbers in each.
    void makeBranches(int count, int documents, int payments)
    {
        for (int b = 0; b < count; ++b) {
            Branch made;
            made.number = kBranch + 10 + b;
            RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (?, 'Cluster')"), {made.number});
            made.schema = std::make_unique<TestSchema>();
            made.db = made.schema->open();
            makeBranch(made.db, made.number, documents, payments);
            branches.push_back(std::move(made));
        }
    }
    // A send of every branch at once, branch b to node b % 3 first.
    std::vector<std::unique_ptr<HelperRun>> sendAll()
    {
        std::vector<std::unique_ptr<HelperRun>> runs;
        for (size_t b = 0; b < branches.size(); ++b)
            runs.push_back(std::make_unique<HelperRun>(std::unique_ptr<QProcess>(
                startHelper(QStringLiteral("send"), branches[b].schema->name(), branches[b].number, true,
                            cluster.addressList(int(b % 3))))));
        return runs;
    }
    // Where each run was, for the report: "Invoices 312/1500".
    static QString Where(const std::vector<std::unique_ptr<HelperRun>> &runs)
    {
        QStringList at;
        for (auto &r : runs) {
            r->read(0);
            at << QStringLiteral("%1 %2/%3").arg(r->caption).arg(r->done).arg(r->total);
        }
        return at.join(QStringLiteral(", "));
    }
    // Waits for every run to end and expects each to have finished its run;
    // returns the units of work run again and the node switches of all.
    std::pair<unsigned long long, int> expectAllFinished(std::vector<std::unique_ptr<HelperRun>> &runs)
    {
        unsigned long long retries = 0;
        int switches = 0;
        for (auto &r : runs) {
            EXPECT_TRUE(r->waitEnd(300000)) << "a run hung";
            EXPECT_TRUE(r->finishedRun()) << r->output.toStdString();
            retries += Retries(r->output);
            switches += Switches(r->output);
        }
        return {retries, switches};
    }
    void checkAll(int documents, int payments)
    {
        for (const Branch &b : branches)
            checkSent(b.db, b.number, documents, payments);
    }

    const TestCluster &cluster = TestCluster::get();
    std::vector<Branch> branches;
    std::vector<int> killed; // nodes to start again, paused ones to resume, should the test stop early
    std::vector<int> paused;
};

} // namespace

TEST_F(ClusterExchangeTest, FourBranchesSendingToDifferentNodesAtOnceMixNothingUp)
{
    makeBranches(4, 300, 50);
    auto runs = sendAll();
    const auto [retries, switches] = expectAllFinished(runs);
    for (size_t b = 0; b < runs.size(); ++b)
        EXPECT_EQ(runs[b]->connections.value(0), cluster.nodes.at(int(b % 3))) << "branch " << b;
    std::printf("four branches on three nodes: %llu units of work run again after a conflict, %d node switches\n", retries, switches);
    EXPECT_EQ(switches, 0);
    checkAll(300, 50);
}

// On a cluster documents go up to kSendGroup to a transaction: a document the
// head office refuses stops the run with its whole group left out (the documents
// before it in the group too), the groups before it there and marked; the next
// run sends the rest once.
TEST_F(ClusterExchangeTest, ADocumentTheHeadOfficeRefusesLeavesItsWholeGroupForTheNextRun)
{
    expectRefusedDocumentStopsTheRun(2 * kSendGroup + 5, kSendGroup + 5, kSendGroup);
}

// Nodes struck in the middle of four runs, a round for each: killed (SIGKILL)
// or paused (SIGSTOP) while the runs that name it first are in their documents,
// their cash-ups, their payments and at their very end (the last payment sent,
// the marks and the close to come). The runs on the struck node go on with the
// next node, the record cut off there sent again; a killed node's address is
// reported as not answering while it is down; a paused one's runs give up
// waiting and go on with the next. Every round sends every record again (each
// copy replaced) and ends with every invariant of a finished send.
TEST_F(ClusterExchangeTest, RunsGoOnWithTheNextNodeWhenOneIsKilledOrPausedInAnyPhase)
{
    constexpr int kDocuments = 1000;
    constexpr int kPayments = 100;
    makeBranches(4, kDocuments, kPayments);
    const struct {
        bool kill;
        int node; // 0-based; the first node of runs node and node + 3
        const char *caption; // the phase its first run is in when struck
        bool atEnd;
    } strikes[] = {
        {true, 0, "Invoices", false},         {false, 1, "Invoices", false},  {true, 2, "Cash Up", false},
        {false, 0, "Lay buy Payments", false}, {true, 1, "Lay buy Payments", true},
    };
    QStringList landed;
    for (const auto &strike : strikes) {
        const QString what = QStringLiteral("node %1 %2").arg(strike.node + 1).arg(strike.kill ? "killed" : "paused");
        SCOPED_TRACE(what.toStdString());
        for (const Branch &b : branches)
            for (const char *table : {"invoice_db", "cashup_db", "trans_db"})
                RunSql(b.db, QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(QLatin1String(table)));
        auto runs = sendAll();
        HelperRun &struck = *runs[size_t(strike.node)];
        const QString caption = QString::fromLatin1(strike.caption);
        ASSERT_TRUE(struck.waitUntil([&] { return struck.caption == caption && struck.done > 0; })) << struck.output.toStdString();
        // A random record in its first half, or the last one.
        const int at = strike.atEnd ? struck.total : 1 + int(random() % unsigned(std::max(1, struck.total / 2)));
        ASSERT_TRUE(struck.waitUntil([&] { return struck.caption != caption || struck.done >= at; })) << struck.output.toStdString();
        const bool wasRunning = struck.running();
        const QString where = Where(runs);
        QElapsedTimer since;
        since.start();
        if (strike.kill) {
            cluster.kill(strike.node);
            killed.push_back(strike.node);
        } else {
            cluster.pause(strike.node);
            paused.push_back(strike.node);
        }
        landed << QStringLiteral("%1 with its first run at %2 %3/%4%5").arg(what, struck.caption).arg(struck.done).arg(struck.total)
                      .arg(wasRunning ? QString() : QStringLiteral(" (finished)"));
        std::printf("%s with the runs at: %s\n", qPrintable(what), qPrintable(where));

        if (strike.kill && strike.node == 0) {
            // While it is down: the ping says so.
            const QList<AddressPing> pings = PingAddresses(*ReadHqAddresses(cluster.addressList(0)));
            const QString ping = QStringLiteral("Hq Ping returned 5 / 5 Packets, each packet of 1044 bytes was waited for 3000 Milliseconds");
            EXPECT_EQ(PingMessage(pings),
                      QStringLiteral("%1: %2; its database does not answer\n%3: %2; its database answers\n%4: %2; its database answers")
                          .arg(cluster.nodes.at(0), ping, cluster.nodes.at(1), cluster.nodes.at(2)));
            EXPECT_EQ(BestReplies(pings), 5);
        }
        // Back once the struck run has gone on with another node (or ended).
        struck.waitUntil([&] { return struck.connections.size() > 1; }, 60000);
        if (struck.connections.size() > 1)
            std::printf("  its first run went on with %s after %lld ms\n", qPrintable(struck.connections.value(1)),
                        static_cast<long long>(since.elapsed()));
        if (strike.kill) {
            cluster.restart(strike.node);
            killed.clear();
        } else {
            cluster.resume(strike.node);
            paused.clear();
        }
        const auto [retries, switches] = expectAllFinished(runs);
        // A run struck in the middle of its records must have gone on elsewhere.
        if (wasRunning && !strike.atEnd) {
            EXPECT_GE(Switches(struck.output), 1) << struck.output.toStdString();
        }
        std::printf("  then: %llu units of work run again, %d node switches\n", retries, switches);
        cluster.waitSynced();
        checkAll(kDocuments, kPayments);
    }
    std::printf("strikes: %s\n", qPrintable(landed.join(QStringLiteral("; "))));
}

// Two workstations of one branch sending at once through different nodes while
// the head office closes a transfer of the branch's items on the third. Each
// round the branch's copies of half the items are gone at the head office, so
// both senders make them at the same moment on different nodes: the copies are
// counted on the branch's row, so one of the two makers loses, runs again and
// finds the other's copy. Never two copies of an item, every quantity exact.
TEST_F(ClusterExchangeTest, TwoWorkstationsOfOneBranchOnDifferentNodesMakeEachStockCopyOnce)
{
    makeBranch(branch, kBranch, 100, 20);
    std::map<QString, qlonglong> items; // the head office's own, for its transfers
    for (int c = 0; c < kCodes; ++c)
        items[Code(c)] = addItem(hq, Code(c), QStringLiteral("1000.00"));
    QSqlDatabase closer = ConnectNode(QStringLiteral("closer"), 2, hqSchema.name());
    std::map<QString, qlonglong> transferred;
    unsigned long long retries = 0;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char *table : {"invoice_db", "cashup_db", "trans_db"})
            RunSql(branch, QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(QLatin1String(table)));
        // Items I10..I19 are never transferred: their copies go, and are made again
        // from the branch's items as the documents are sent again.
        RunSql(hq, QStringLiteral("DELETE FROM stock_db WHERE BranchNo = ? AND LMStockNo >= 'I10'"), {kBranch});
        HelperRun first(std::unique_ptr<QProcess>(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch, true, cluster.addressList(0))));
        HelperRun second(std::unique_ptr<QProcess>(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch, true, cluster.addressList(1))));
        first.waitUntil([&] { return first.caption == QLatin1String("Invoices"); }, 30000);
        const qlonglong transfer = CreateTransfer(closer, kBranch, kToday);
        for (int l = 0; l < 3; ++l) {
            const QString code = Code((round * 7 + l * 3) % 10);
            const qlonglong cents = 100 * (1 + (round + l) % 4) + 25;
            SetTransferLineQty(closer, *AddTransferLine(closer, transfer, items[code]), QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100));
            transferred[code] += cents;
        }
        const Refusable<> closed = CloseTransfer(closer, transfer, kToday);
        EXPECT_TRUE(closed) << closed.refusal().toStdString();
        for (HelperRun *r : {&first, &second}) {
            ASSERT_TRUE(r->waitEnd(120000)) << "a run hung";
            EXPECT_TRUE(r->finishedRun()) << r->output.toStdString();
            retries += Retries(r->output);
        }
    }
    std::printf("5 rounds of two senders on two nodes and a transfer on the third: %llu units of work run again after a conflict\n",
                retries);
    EXPECT_GT(retries, 0u) << "no conflict met: the rounds tested no retry";
    checkSent(branch, kBranch, 100, 20, transferred);
    closer = QSqlDatabase();
    CloseDatabase(QStringLiteral("closer"));
}

// A branch taking its transfers down from the cluster, its first node killed in
// the middle of the run and, on the next run, its first node paused: the run
// goes on with the next node, and every transfer line raises the branch's stock
// exactly once and is stamped at the head office.
TEST_F(ClusterExchangeTest, TakingTransfersWithANodeKilledOrPausedRaisesStockOnce)
{
    std::map<QString, int> cents; // expected quantity per code, in cents
    makeItemsToTake(cents);
    constexpr int kTransfers = 60;
    int lines = 0;
    for (const bool kill : {true, false}) {
        const int node = kill ? 0 : 1;
        const QString what = QStringLiteral("node %1 %2").arg(node + 1).arg(kill ? "killed" : "paused");
        SCOPED_TRACE(what.toStdString());
        makeTransfers(kill ? 0 : kTransfers, kTransfers, cents);
        lines += kTransfers * 10;
        HelperRun run(std::unique_ptr<QProcess>(startHelper(QStringLiteral("take"), branchSchema.name(), kBranch, true, cluster.addressList(node))));
        // A random transfer in the first half of the run.
        const int at = 2 + int(random() % unsigned(kTransfers / 2));
        const QString started = QStringLiteral("progress|Stock from HQ|0|10");
        ASSERT_TRUE(run.waitUntil([&] { return run.output.count(started) >= at; })) << run.output.toStdString();
        QElapsedTimer since;
        since.start();
        if (kill) {
            cluster.kill(node);
            killed.push_back(node);
        } else {
            cluster.pause(node);
            paused.push_back(node);
        }
        std::printf("%s with the taking run in transfer %lld of %d\n", qPrintable(what), static_cast<long long>(run.output.count(started)),
                    kTransfers);
        run.waitUntil([&] { return run.connections.size() > 1; }, 60000);
        std::printf("  it went on with %s after %lld ms\n", qPrintable(run.connections.value(1)), static_cast<long long>(since.elapsed()));
        if (kill) {
            cluster.restart(node);
            killed.clear();
        } else {
            cluster.resume(node);
            paused.clear();
        }
        ASSERT_TRUE(run.waitEnd(300000)) << "the run hung";
        EXPECT_TRUE(run.finishedRun()) << run.output.toStdString();
        EXPECT_GE(Switches(run.output), 1) << run.output.toStdString();
        cluster.waitSynced();

        checkTaken(cents, lines);
    }
}
