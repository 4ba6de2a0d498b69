// The exchange runs killed (SIGKILL) at random moments, or cut off by the head
// office dropping their connections, again and again, then run to completion:
// the head office holds every record exactly once, totals per branch equal to
// the cent, the stock copies equal start less sold, the branch marks exactly
// what the head office holds, and every transfer line raised the branch's stock
// exactly once. A head office that stops answering in the middle of a run makes
// the run give up within its waits, and the next runs complete the job. Four
// branches sending at once mix nothing up.
#include "ExchangeFixture.h"

#include "branches/ExchangeSql.h"
#include "core/Database.h"
#include "support/PrivateServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <random>

namespace {

constexpr int kCodes = 20;
constexpr int kStart = 10000;

QString Code(int i)
{
    return QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0'));
}

class ExchangeFaultTest : public ::testing::Test, public ExchangeFixture {
protected:
    // A branch's month: documents of one to three lines, a cash-up per ten
    // documents, lay-buy payments; the head office holds a copy of every item.
    void makeBranch(const QSqlDatabase &db, int branchNo, int documents, int payments)
    {
        QVariantList items;
        for (int c = 0; c < kCodes; ++c) {
            items << Code(c) << QStringLiteral("Item \xF0\x9F\x93\xA6 '%1'").arg(c) << QString::number(kStart);
            RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Qty, BranchNo) VALUES (?, ?, ?)"), {Code(c), kStart, branchNo});
        }
        RunSql(db, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty) VALUES ") + RowPlaceholders(kCodes, 3), items);
        for (int u = 1; u <= documents / 10; ++u)
            RunSql(db, QStringLiteral("INSERT INTO cashup_db (Nr, Date, User, RealCashTotal, TotalInvoices, TimeStamp) "
                                      "VALUES (?, ?, 'mary', ?, 10, '17:00:00')"), {u, kToday, QStringLiteral("%1.%2").arg(u).arg(u % 100)});
        for (int start = 1; start <= documents; start += 200) {
            QVariantList docs;
            QVariantList lines;
            int n = 0;
            int lineRows = 0;
            for (int i = start; i < start + 200 && i <= documents; ++i, ++n) {
                const int count = 1 + i % 3;
                int cents = 0;
                for (int l = 0; l < count; ++l) {
                    const int price = 100 + 7 * i + l;
                    cents += price;
                    lines << i << Code((i + l) % kCodes) << QStringLiteral("%1.%2").arg(1 + l).arg((i % 2) * 5) << price / 100.0
                          << QStringLiteral("O'Line \xF0\x9F\x98\x80 %1").arg(l);
                    ++lineRows;
                }
                docs << i << i << QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')) << (i - 1) / 10 + 1 << branchNo
                     << (i % 7 == 0 ? QStringLiteral("LaybC") : QStringLiteral("Close"));
            }
            RunSql(db, QStringLiteral("INSERT INTO invoice_db (Nr, InvNo, InvTotal, CUSet, BranchNo, InvClose) VALUES ") + RowPlaceholders(n, 6), docs);
            RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price, Description) VALUES ") + RowPlaceholders(lineRows, 5), lines);
        }
        QVariantList pays;
        for (int p = 1; p <= payments; ++p)
            pays << QStringLiteral("Pay \xF0\x9F\x92\xB0") << QStringLiteral("%1.%2").arg(p).arg(p % 100, 2, 10, QLatin1Char('0')) << p % 900 + 1 << branchNo;
        RunSql(db, QStringLiteral("INSERT INTO trans_db (Description, Ammount, LinkID, BranchNo) VALUES ") + RowPlaceholders(payments, 4), pays);
    }


    QProcess *startHelper(const QString &mode, const QString &branchSchemaName, int branchNo)
    {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(EXCHANGE_HELPER), QStringList{mode, branchSchemaName, helperHq.isEmpty() ? hqSchema.name() : helperHq.first(),
                                                               QString::number(branchNo)} + helperHq.mid(1));
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    // Runs the helper, killed killAfterMs after it has connected to the branch
    // (when not 0); true when it finished its run.
    bool run(const QString &mode, int killAfterMs, int *kills)
    {
        std::unique_ptr<QProcess> p(startHelper(mode, branchSchema.name(), kBranch));
        if (killAfterMs > 0)
            p->waitForReadyRead(10000); // "started"
        if (killAfterMs > 0 && !p->waitForFinished(killAfterMs)) {
            ::kill(pid_t(p->processId()), SIGKILL);
            ++*kills;
        }
        if (p->state() != QProcess::NotRunning) {
            EXPECT_TRUE(p->waitForFinished(300000));
        }
        const QString out = QString::fromUtf8(p->readAll());
        const bool done = p->exitStatus() == QProcess::NormalExit && out.contains(QStringLiteral("\ndone"));
        // A run that was not killed must get through.
        if (killAfterMs == 0) {
            EXPECT_TRUE(done) << out.toStdString();
        }
        return done;
    }

    // Every invariant of a finished send for one branch.
    void checkSent(const QSqlDatabase &db, int branchNo, int documents, int payments)
    {
        SCOPED_TRACE("branch " + std::to_string(branchNo));
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE BranchNo = ?"), {branchNo}), documents);
        EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(DISTINCT InvNo) FROM invoice_db WHERE BranchNo = ?"), {branchNo}), documents);
        EXPECT_EQ(text(hq, QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db WHERE BranchNo = ?"), {branchNo}),
                  text(db, QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db")));
        EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(l.Qty), ' ', SUM(l.Price)) FROM invoiceitem_db l "
                                          "JOIN invoice_db i ON i.Nr = l.LinkId WHERE i.BranchNo = ?"), {branchNo}),
                  text(db, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(Qty), ' ', SUM(Price)) FROM invoiceitem_db")));
        EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(RealCashTotal)) FROM cashup_db WHERE SourceBranch = ?"), {branchNo}),
                  text(db, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(RealCashTotal)) FROM cashup_db")));
        EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(Ammount)) FROM trans_db WHERE SourceBranch = ?"), {branchNo}),
                  QStringLiteral("%1 %2").arg(payments).arg(text(db, QStringLiteral("SELECT SUM(Ammount) FROM trans_db"))));
        // The stock copies: start less sold.
        std::map<QString, QString> expected;
        QSqlQuery sold = RunSql(db, QStringLiteral("SELECT LMStockNo, ? - SUM(Qty) FROM invoiceitem_db GROUP BY LMStockNo"), {kStart});
        while (sold.next())
            expected[sold.value(0).toString()] = sold.value(1).toString();
        std::map<QString, QString> held;
        QSqlQuery copies = RunSql(hq, QStringLiteral("SELECT LMStockNo, Qty FROM stock_db WHERE BranchNo = ?"), {branchNo});
        while (copies.next())
            held[copies.value(0).toString()] = copies.value(1).toString();
        EXPECT_EQ(held, expected);
        // Every document's cash-up is the head office's number of its branch cash-up.
        std::map<int, int> source; // head-office cash-up -> branch cash-up
        QSqlQuery c = RunSql(hq, QStringLiteral("SELECT Nr, SourceNr FROM cashup_db WHERE SourceBranch = ?"), {branchNo});
        while (c.next())
            source[c.value(0).toInt()] = c.value(1).toInt();
        int mismatched = 0;
        QSqlQuery d = RunSql(hq, QStringLiteral("SELECT InvNo, CUSet FROM invoice_db WHERE BranchNo = ?"), {branchNo});
        while (d.next())
            if (source[d.value(1).toInt()] != (d.value(0).toInt() - 1) / 10 + 1)
                ++mismatched;
        EXPECT_EQ(mismatched, 0);
        // The branch marks exactly what the head office holds: here, everything.
        EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 0);
        EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM cashup_db WHERE SyncHQ IS NULL")), 0);
        EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE SyncHQ IS NULL")), 0);
    }

    std::mt19937 random{std::random_device{}()};
    // Schema, host and waits of a head office other than the fixture's, for the helper.
    QStringList helperHq;
};

} // namespace

TEST_F(ExchangeFaultTest, SendingKilledAtRandomMomentsFinishesWithEveryRecordOnce)
{
    makeBranch(branch, kBranch, 2000, 500);
    int kills = 0;
    // Each run gets a little further in before it is killed (a run marks what it
    // sent at least every tenth of a second).
    for (int i = 0; i < 60 && kills < 25; ++i)
        run(QStringLiteral("send"), int(1 + random() % (50 + 12 * i)), &kills);
    // The killed runs got somewhere (and their work survived them).
    const int markedByKilledRuns = count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NOT NULL"));
    EXPECT_GT(markedByKilledRuns, 0);
    std::printf("%d kills, %d documents marked before the last run\n", kills, markedByKilledRuns);
    bool finished = false;
    for (int i = 0; i < 10 && !finished; ++i)
        finished = run(QStringLiteral("send"), 0, &kills);
    ASSERT_TRUE(finished);
    EXPECT_GE(kills, 20);
    checkSent(branch, kBranch, 2000, 500);
}

TEST_F(ExchangeFaultTest, SendingCutOffByTheHeadOfficeFinishesWithEveryRecordOnce)
{
    makeBranch(branch, kBranch, 2000, 500);
    int cuts = 0;
    for (int round = 0; round < 60 && cuts < 8; ++round) {
        std::unique_ptr<QProcess> p(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch));
        // Once the run is connected to the head office, drop its connections
        // from the server's side a random moment later.
        const QString others = QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()");
        QElapsedTimer waited;
        waited.start();
        while (p->state() != QProcess::NotRunning && waited.elapsed() < 10000
               && count(hq, QStringLiteral("SELECT COUNT(*) FROM (") + others + QStringLiteral(") c"), {hqSchema.name()}) == 0)
            p->waitForFinished(2);
        if (p->state() != QProcess::NotRunning && !p->waitForFinished(int(random() % 15))) {
            QSqlQuery q = RunSql(hq, others, {hqSchema.name()});
            while (q.next()) {
                try {
                    RunSql(hq, QStringLiteral("KILL CONNECTION %1").arg(q.value(0).toLongLong()));
                    ++cuts;
                } catch (const DatabaseError &) { // gone already
                }
            }
        }
        if (p->state() != QProcess::NotRunning) {
            ASSERT_TRUE(p->waitForFinished(300000));
        }
        // A run that got through before enough cuts: its marks lost, so the
        // next runs send (and replace) everything again.
        if (QString::fromUtf8(p->readAll()).contains(QStringLiteral("\ndone")) && cuts < 8)
            for (const char *table : {"invoice_db", "cashup_db", "trans_db"})
                RunSql(branch, QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(QLatin1String(table)));
    }
    EXPECT_GE(cuts, 5);
    int kills = 0;
    ASSERT_TRUE(run(QStringLiteral("send"), 0, &kills));
    checkSent(branch, kBranch, 2000, 500);
}

TEST_F(ExchangeFaultTest, SendingToAHeadOfficeThatStopsAnsweringGivesUpAndFinishesLater)
{
    // The head office on a server of this test's own, paused (SIGSTOP) in the
    // middle of a run: it keeps the run's session but answers nothing.
    PrivateServer server(QStringLiteral("hqpause"), QStringLiteral("127.0.0.26"));
    TestSchema pausedHq(server.host());
    hq = pausedHq.open();
    RunSql(hq, QStringLiteral("INSERT INTO branch_db (`Nr`, `Name`) VALUES (?, 'Branch Three')"), {kBranch});
    constexpr int kWaitSeconds = 3;
    helperHq = QStringList{pausedHq.name(), server.host(), QString::number(kWaitSeconds)};
    makeBranch(branch, kBranch, 2000, 500);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("pause " + std::to_string(round));
        const int before = count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db"));
        std::unique_ptr<QProcess> p(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch));
        // Paused a random moment after the run's first documents arrived.
        QElapsedTimer waited;
        waited.start();
        while (p->state() != QProcess::NotRunning && waited.elapsed() < 20000
               && count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")) == before)
            p->waitForFinished(5);
        ASSERT_NE(p->state(), QProcess::NotRunning) << p->readAll().toStdString();
        p->waitForFinished(int(random() % 40));
        server.pause();
        QElapsedTimer hung;
        hung.start();
        const bool ended = p->waitForFinished(60000);
        const qint64 gaveUpAfter = hung.elapsed();
        server.resume();
        ASSERT_TRUE(ended) << "the run hung on the paused head office";
        const QString out = QString::fromUtf8(p->readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("error:"))) << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("\ndone"))) << out.toStdString();
        std::printf("pause %d: the run gave up after %lld ms\n", round, static_cast<long long>(gaveUpAfter));
    }
    int kills = 0;
    bool finished = false;
    for (int i = 0; i < 5 && !finished; ++i)
        finished = run(QStringLiteral("send"), 0, &kills);
    ASSERT_TRUE(finished);
    checkSent(branch, kBranch, 2000, 500);
    hq = QSqlDatabase(); // its schema's connection closes with it
}

TEST_F(ExchangeFaultTest, TakingTransfersKilledAtRandomMomentsRaisesStockOnce)
{
    // 100 closed transfers of 10 lines over 20 items, half of them known at the branch.
    std::map<QString, int> cents; // expected quantity per code, in cents
    // Items the run makes take numbers the head office's never reach.
    RunSql(branch, QStringLiteral("ALTER TABLE stock_db AUTO_INCREMENT = 100000"));
    for (int c = 0; c < kCodes; ++c) {
        const qlonglong nr = addItem(hq, Code(c), QStringLiteral("1000.00"));
        if (c % 2 == 0) {
            RunSql(branch, QStringLiteral("INSERT INTO stock_db (Nr, LMStockNo, Qty) VALUES (?, ?, '5.00')"), {nr, Code(c)});
            cents[Code(c)] = 500;
        }
    }
    for (int t = 0; t < 100; ++t) {
        const qlonglong transfer = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, ?, 'True')"),
                                          {kBranch, kToday}).lastInsertId().toLongLong();
        for (int l = 0; l < 10; ++l) {
            const QString code = Code((t + 3 * l) % kCodes);
            const int q = 100 + t * 10 + l;
            RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Qty) "
                                      "SELECT ?, Nr, LMStockNo, ? FROM stock_db WHERE LMStockNo = ? AND BranchNo IS NULL"),
                   {transfer, q / 100.0, code});
            cents[code] += q;
        }
    }
    int kills = 0;
    for (int i = 0; i < 60 && kills < 25; ++i)
        run(QStringLiteral("take"), int(1 + random() % 30), &kills);
    ASSERT_TRUE(run(QStringLiteral("take"), 0, &kills));
    EXPECT_GE(kills, 20);
    std::map<QString, int> held;
    QSqlQuery q = RunSql(branch, QStringLiteral("SELECT LMStockNo, CAST(SUM(Qty) * 100 AS SIGNED) FROM stock_db GROUP BY LMStockNo"));
    while (q.next())
        held[q.value(0).toString()] = q.value(1).toInt();
    EXPECT_EQ(held, cents);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM transfertaken_db")), 1000);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE Transfered IS NULL OR Transfered = 0")), 0);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db WHERE Sync IS NULL")), 0);
}

TEST_F(ExchangeFaultTest, FourBranchesSendingAtOnceMixNothingUp)
{
    std::vector<std::unique_ptr<TestSchema>> schemas;
    std::vector<QSqlDatabase> dbs;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int b = 0; b < 4; ++b) {
        const int branchNo = kBranch + 10 + b;
        RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (?, 'Four')"), {branchNo});
        schemas.push_back(std::make_unique<TestSchema>());
        dbs.push_back(schemas.back()->open());
        makeBranch(dbs.back(), branchNo, 300, 50); // the same document numbers in every branch
    }
    for (int b = 0; b < 4; ++b)
        runs.emplace_back(startHelper(QStringLiteral("send"), schemas[size_t(b)]->name(), kBranch + 10 + b));
    for (int b = 0; b < 4; ++b) {
        if (runs[size_t(b)]->state() != QProcess::NotRunning) {
            ASSERT_TRUE(runs[size_t(b)]->waitForFinished(300000));
        }
        const QString out = QString::fromUtf8(runs[size_t(b)]->readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("\ndone"))) << out.toStdString();
    }
    for (int b = 0; b < 4; ++b)
        checkSent(dbs[size_t(b)], kBranch + 10 + b, 300, 50);
}
