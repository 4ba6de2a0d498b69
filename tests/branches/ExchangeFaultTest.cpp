// The exchange runs struck in every phase of a run, again and again, then run to
// completion: the head office holds every record exactly once, totals per branch
// equal to the cent, the stock copies equal start less sold, the branch marks
// exactly what the head office holds, and every transfer line raised the
// branch's stock exactly once.
//
// A sending run is struck (killed with SIGKILL, its connections dropped by the
// server, or its head office paused with SIGSTOP) only once it is connected, in
// each of its phases in turn: in the middle of its documents, cash-ups and
// payments (a random record in), in the branch's marking of what the head office
// committed (the test holds a row the run is about to mark, so the run waits in
// that very statement), and at its very end (the head office's branch record
// held, so the run waits in its last statement). Each test prints where its
// strikes landed.
#include "ExchangeRuns.h"

#include "branches/ExchangeSql.h"
#include "branches/StockTransfers.h"
#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "support/PrivateServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <random>

namespace {

// Where in a sending run a strike landed.
enum class Phase { Documents, DocumentMarks, CashUps, CashUpMarks, Payments, PaymentMarks, End };
constexpr Phase kPhases[] = {Phase::Documents, Phase::DocumentMarks, Phase::CashUps, Phase::CashUpMarks,
                             Phase::Payments,  Phase::PaymentMarks,  Phase::End};

const char *PhaseName(Phase p)
{
    switch (p) {
    case Phase::Documents: return "documents";
    case Phase::DocumentMarks: return "document marks";
    case Phase::CashUps: return "cash-ups";
    case Phase::CashUpMarks: return "cash-up marks";
    case Phase::Payments: return "payments";
    case Phase::PaymentMarks: return "payment marks";
    case Phase::End: return "the very end";
    }
    return "";
}

// The branch table of the phase's records and the progress caption of its part.
QString TableOf(Phase p)
{
    switch (p) {
    case Phase::Documents: case Phase::DocumentMarks: return QStringLiteral("invoice_db");
    case Phase::CashUps: case Phase::CashUpMarks: return QStringLiteral("cashup_db");
    default: return QStringLiteral("trans_db");
    }
}

QString CaptionOf(Phase p)
{
    switch (p) {
    case Phase::Documents: return QStringLiteral("Invoices");
    case Phase::CashUps: return QStringLiteral("Cash Up");
    case Phase::Payments: return QStringLiteral("Lay buy Payments");
    default: return QString();
    }
}

bool IsMarks(Phase p)
{
    return p == Phase::DocumentMarks || p == Phase::CashUpMarks || p == Phase::PaymentMarks;
}

std::optional<Phase> PhaseOfCaption(const QString &caption)
{
    for (const Phase p : kPhases)
        if (!CaptionOf(p).isEmpty() && CaptionOf(p) == caption)
            return p;
    return std::nullopt;
}

void Report(const char *what, const std::map<Phase, int> &landed)
{
    QStringList parts;
    for (const Phase p : kPhases)
        parts << QStringLiteral("%1 %2").arg(QString::fromLatin1(PhaseName(p))).arg(landed.count(p) ? landed.at(p) : 0);
    std::printf("%s after the run connected: %s\n", what, qPrintable(parts.join(QStringLiteral(", "))));
}

// The connection a struck run waits on, when it waits in a statement held by the test.
struct Blocked {
    qlonglong id = 0;
    QSqlDatabase server; // a connection of the test on the server it waits on
};

struct Struck {
    std::optional<Phase> landed; // empty: the run never got there
    QString output;
};

class ExchangeFaultTest : public ExchangeRunsTest {
protected:
    // Connections of the test that hold rows while a run waits for them; they
    // name no default database, so the runs' connections are told apart by theirs.
    QSqlDatabase holder(bool atHeadOffice)
    {
        const QString name = atHeadOffice ? QStringLiteral("holder_hq") : QStringLiteral("holder_branch");
        if (!QSqlDatabase::contains(name) || !QSqlDatabase::database(name, false).isOpen())
            ConnectAdmin(name, atHeadOffice ? hqHost() : TestServers::get().localHost);
        return QSqlDatabase::database(name, false);
    }

    // A phase with too little left to strike in gets its records sent again.
    void keepWorkFor(Phase target)
    {
        if (target == Phase::End)
            return;
        const QString table = TableOf(target);
        const int minimum = table == QLatin1String("invoice_db") ? 50 : 10;
        if (count(branch, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SyncHQ IS NULL").arg(table)) < minimum)
            RunSql(branch, QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(table));
    }

    // Starts a sending run and strikes it in the target phase once it is there
    // (see the top of the file); then waits for the run to end.
    Struck strikeIn(Phase target, const std::function<void(HelperRun &, const Blocked &)> &strike)
    {
        keepWorkFor(target);
        // For a mark or the end: the row the run will write, held by the test.
        std::optional<Transaction> hold;
        QString waitedStatement;
        QString waitedSchema;
        QSqlDatabase server;
        if (IsMarks(target)) {
            server = holder(false);
            const QString table = QuoteIdentifier(branchSchema.name()) + QLatin1Char('.') + TableOf(target);
            const QList<qlonglong> next = Numbers(server, QStringLiteral("SELECT Nr FROM %1 WHERE SyncHQ IS NULL ORDER BY %2 LIMIT %3")
                                                              .arg(table, target == Phase::DocumentMarks ? QStringLiteral("InvNo, Nr") : QStringLiteral("Nr"))
                                                              .arg(target == Phase::CashUpMarks ? 30 : 150));
            hold.emplace(server);
            RunSql(server, QStringLiteral("SELECT Nr FROM %1 WHERE Nr = ? FOR UPDATE").arg(table), {next.at(qsizetype(random() % next.size()))});
            waitedStatement = QStringLiteral("UPDATE ") + TableOf(target) + QStringLiteral(" SET `SyncHQ`%");
            waitedSchema = branchSchema.name();
        } else if (target == Phase::End) {
            server = holder(true);
            hold.emplace(server);
            RunSql(server, QStringLiteral("SELECT Nr FROM %1.branch_db WHERE Nr = ? FOR UPDATE").arg(QuoteIdentifier(hqName())), {kBranch});
            waitedStatement = QStringLiteral("UPDATE branch_db SET `LastSync`%");
            waitedSchema = hqName();
        }
        HelperRun run(std::unique_ptr<QProcess>(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch, true)));
        Blocked blocked;
        bool there = false;
        if (waitedStatement.isEmpty()) {
            int at = -1; // a random record into the part
            there = run.waitUntil([&] {
                if (run.caption != CaptionOf(target))
                    return false;
                if (at < 0)
                    at = 1 + int(random() % unsigned(std::max(1, run.total / 4)));
                return run.done >= at;
            });
        } else {
            blocked.server = server;
            there = run.waitUntil([&] {
                blocked.id = SqlValue(server, QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID() "
                                                             "AND INFO LIKE ? LIMIT 1"), {waitedSchema, waitedStatement}).toLongLong();
                return blocked.id != 0;
            });
        }
        Struck struck;
        if (there && run.connected) {
            struck.landed = waitedStatement.isEmpty() ? PhaseOfCaption(run.caption) : std::optional<Phase>(target);
            strike(run, blocked);
        }
        if (hold)
            hold->rollback();
        EXPECT_TRUE(run.waitEnd(300000));
        struck.output = run.output;
        return struck;
    }

    void TearDown() override
    {
        for (const char *name : {"holder_hq", "holder_branch"})
            CloseDatabase(QString::fromLatin1(name));
    }
};

} // namespace

TEST_F(ExchangeFaultTest, SendingKilledInEveryPhaseFinishesWithEveryRecordOnce)
{
    makeBranch(branch, kBranch, 2000, 500);
    std::map<Phase, int> landed;
    int kills = 0;
    for (int round = 0; round < 4; ++round)
        for (const Phase target : kPhases) {
            const Struck s = strikeIn(target, [&](HelperRun &r, const Blocked &) { r.kill(); });
            ASSERT_TRUE(s.landed) << "never got to " << PhaseName(target) << ":" << s.output.toStdString();
            ++landed[*s.landed];
            ++kills;
        }
    Report("kills", landed);
    for (const Phase p : kPhases)
        EXPECT_GE(landed[p], 3) << PhaseName(p);
    EXPECT_GE(kills, 20);
    finish();
    checkSent(branch, kBranch, 2000, 500);
}

TEST_F(ExchangeFaultTest, SendingCutOffInEveryPhaseFinishesWithEveryRecordOnce)
{
    makeBranch(branch, kBranch, 2000, 500);
    // The server drops the run's connections: its head-office ones in the middle
    // of a part, the one that waits in a mark or in the last statement there.
    const auto cut = [&](HelperRun &, const Blocked &b) {
        QList<qlonglong> ids{b.id};
        QSqlDatabase on = b.server;
        if (!b.id) {
            on = hq;
            ids = Numbers(hq, QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()"),
                          {hqSchema.name()});
        }
        for (const qlonglong id : ids) {
            try {
                RunSql(on, QStringLiteral("KILL CONNECTION %1").arg(id));
            } catch (const DatabaseError &) { // gone already
            }
        }
    };
    std::map<Phase, int> landed;
    for (int round = 0; round < 2; ++round)
        for (const Phase target : kPhases) {
            const Struck s = strikeIn(target, cut);
            ASSERT_TRUE(s.landed) << "never got to " << PhaseName(target) << ":" << s.output.toStdString();
            ++landed[*s.landed];
        }
    Report("cuts", landed);
    for (const Phase p : kPhases)
        EXPECT_GE(landed[p], 2) << PhaseName(p);
    finish();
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

    for (const Phase target : {Phase::Documents, Phase::CashUps, Phase::Payments, Phase::End}) {
        SCOPED_TRACE(PhaseName(target));
        qint64 gaveUpAfter = -1;
        const Struck s = strikeIn(target, [&](HelperRun &r, const Blocked &) {
            server.pause();
            QElapsedTimer hung;
            hung.start();
            if (r.waitEnd(60000))
                gaveUpAfter = hung.elapsed();
            server.resume();
        });
        ASSERT_TRUE(s.landed) << s.output.toStdString();
        ASSERT_GE(gaveUpAfter, 0) << "the run hung on the paused head office";
        EXPECT_TRUE(s.output.contains(QStringLiteral("error:"))) << s.output.toStdString();
        EXPECT_FALSE(s.output.contains(QStringLiteral("\ndone"))) << s.output.toStdString();
        std::printf("paused in %s: the run gave up after %lld ms\n", PhaseName(*s.landed), static_cast<long long>(gaveUpAfter));
    }
    finish();
    checkSent(branch, kBranch, 2000, 500);
    CloseDatabase(QStringLiteral("holder_hq"));
    hq = QSqlDatabase(); // its schema's connection closes with it
}

// Two workstations of one branch send at once while the head office closes a
// transfer of the branch's items: the same records meet in the same locks, and
// the server picks deadlock victims, which run again. Each round ends within its
// waits with both runs through, and every record is at the head office once.
TEST_F(ExchangeFaultTest, TwoWorkstationsOfOneBranchSendingAtOnceNeverHang)
{
    makeBranch(branch, kBranch, 200, 50);
    std::map<QString, qlonglong> items; // the head office's own, for its transfers
    for (int c = 0; c < kCodes; ++c)
        items[Code(c)] = addItem(hq, Code(c), QStringLiteral("1000.00"));
    std::map<QString, qlonglong> transferred;
    unsigned long long retries = 0;
    qint64 slowest = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const char *table : {"invoice_db", "cashup_db", "trans_db"})
            RunSql(branch, QStringLiteral("UPDATE %1 SET SyncHQ = NULL").arg(QLatin1String(table)));
        QElapsedTimer took;
        took.start();
        HelperRun first(std::unique_ptr<QProcess>(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch, true)));
        HelperRun second(std::unique_ptr<QProcess>(startHelper(QStringLiteral("send"), branchSchema.name(), kBranch, true)));
        first.waitUntil([&] { return first.caption == QLatin1String("Invoices"); }, 30000);
        const qlonglong transfer = CreateTransfer(hq, kBranch, kToday);
        for (int l = 0; l < 3; ++l) {
            const QString code = Code((round * 7 + l * 5) % kCodes);
            const qlonglong cents = 100 * (1 + (round + l) % 4) + 25;
            SetTransferLineQty(hq, *AddTransferLine(hq, transfer, items[code]), QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100));
            transferred[code] += cents;
        }
        const Refusable<> closed = RetryAfterDeadlock([&] { return CloseTransfer(hq, transfer, kToday); });
        EXPECT_TRUE(closed) << closed.refusal().toStdString();
        for (HelperRun *r : {&first, &second}) {
            ASSERT_TRUE(r->waitEnd(120000)) << "a run hung";
            EXPECT_TRUE(r->finishedRun()) << r->output.toStdString();
            retries += Retries(r->output);
        }
        slowest = std::max(slowest, took.elapsed());
    }
    std::printf("20 rounds of two senders and a transfer: %llu units of work run again after a deadlock, slowest round %lld ms\n",
                retries, static_cast<long long>(slowest));
    EXPECT_GT(retries, 0u) << "no deadlock met: the rounds tested no retry";
    checkSent(branch, kBranch, 200, 50, transferred);
}

TEST_F(ExchangeFaultTest, TakingTransfersKilledAtRandomMomentsRaisesStockOnce)
{
    // 100 closed transfers of 10 lines over 20 items, half of them known at the branch.
    std::map<QString, int> cents; // expected quantity per code, in cents
    makeItemsToTake(cents);
    makeTransfers(0, 100, cents);
    int kills = 0;
    for (int i = 0; i < 60 && kills < 25; ++i)
        run(QStringLiteral("take"), int(1 + random() % 30), &kills);
    ASSERT_TRUE(run(QStringLiteral("take"), 0, &kills));
    EXPECT_GE(kills, 20);
    checkTaken(cents, 1000);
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
    unsigned long long retries = 0;
    for (int b = 0; b < 4; ++b) {
        if (runs[size_t(b)]->state() != QProcess::NotRunning) {
            ASSERT_TRUE(runs[size_t(b)]->waitForFinished(300000));
        }
        const QString out = QString::fromUtf8(runs[size_t(b)]->readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("\ndone"))) << out.toStdString();
        retries += Retries(out);
    }
    std::printf("four branches at once: %llu units of work run again after a deadlock\n", retries);
    for (int b = 0; b < 4; ++b)
        checkSent(dbs[size_t(b)], kBranch + 10 + b, 300, 50);
}
