// A requisition's round trip with its exchange runs killed (SIGKILL) again and
// again, each run then completed: requisitions sent, the orders made of them
// collected as goods received notices, the notices closed and sent back. After
// each stage the invariants hold: the head office holds each requisition once,
// the branch one notice per order, the head office one purchase invoice per
// notice, every order line carries its received quantity, the branch's stock
// went up once by what was received, and everything is marked exactly when the
// other side holds it.
//
// Each stage strikes its runs in every phase they have: at a random record of
// the part being sent or collected (its progress), while marking what was sent
// (the test holds a branch document the run is about to mark) or collected (an
// order at the head office), and at the run's very end (the head office's branch
// record held). The test prints where its kills landed.
#include "ExchangeFixture.h"
#include "HelperRun.h"

#include "branches/ExchangeSql.h"
#include "core/Database.h"
#include "purchasing/GoodsReceived.h"
#include "purchasing/Requisitions.h"
#include "support/TestEnv.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

constexpr int kRequisitions = 40;
constexpr int kCodes = 12;

QString Code(int i)
{
    return QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
}

enum class Where { Sending, SendMarks, Collecting, CollectMarks, End };

const char *WhereName(Where w)
{
    switch (w) {
    case Where::Sending: return "sending";
    case Where::SendMarks: return "marking what was sent";
    case Where::Collecting: return "collecting orders";
    case Where::CollectMarks: return "marking orders collected";
    case Where::End: return "the very end";
    }
    return "";
}

class OrderFaultTest : public ::testing::Test, public ExchangeFixture {
protected:
    std::mt19937 random{std::random_device{}()};
    std::map<std::pair<int, Where>, int> landed; // (stage, where) -> kills
    std::set<std::pair<int, Where>> aimed;       // every place a stage strikes
    int kills = 0;

    void SetUp() override
    {
        // Half the codes are at the branch already; the head office has all of them.
        for (int c = 0; c < kCodes; ++c) {
            addItem(hq, Code(c), QStringLiteral("500"));
            if (c % 2 == 0)
                addItem(branch, Code(c), QStringLiteral("3"));
        }
        for (int r = 1; r <= kRequisitions; ++r) {
            const qlonglong doc = addDocument(r, QStringLiteral("RecqC"), QStringLiteral("0.00"), QVariant(), kBranch, QStringLiteral("Supplier"));
            for (int l = 0; l < 2; ++l)
                RunSql(branch, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, StockNo, Qty, Price, CostPrice, Description) "
                                              "VALUES (?, ?, 1, ?, '9.99', '5.00', ?)"),
                       {doc, Code((r + l) % kCodes), 5 + (r + l) % 7, QStringLiteral("Item ") + Code((r + l) % kCodes)});
        }
    }
    void TearDown() override
    {
        for (const char *name : {"holder_hq", "holder_branch"})
            CloseDatabase(QString::fromLatin1(name));
    }

    QProcess *startHelper()
    {
        auto *p = new QProcess;
        p->setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("EXCHANGE_HELPER_PROGRESS"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(EXCHANGE_HELPER), {QStringLiteral("send"), branchSchema.name(), hqSchema.name(), QString::number(kBranch)});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    QSqlDatabase holder(bool atHeadOffice)
    {
        const QString name = atHeadOffice ? QStringLiteral("holder_hq") : QStringLiteral("holder_branch");
        if (!QSqlDatabase::contains(name) || !QSqlDatabase::database(name, false).isOpen())
            ConnectAdmin(name, atHeadOffice ? TestServers::get().hqHost : TestServers::get().localHost);
        return QSqlDatabase::database(name, false);
    }

    // Starts a sending run and kills it at `where` once it is there; false when
    // the run never got there (it finished first). Then waits for it to end.
    bool strike(int stage, Where where, const QString &pending, const QString &caption)
    {
        std::optional<Transaction> hold;
        QString waited;
        QString schema;
        QSqlDatabase server;
        if (where == Where::SendMarks || where == Where::CollectMarks || where == Where::End) {
            const bool atHq = where != Where::SendMarks;
            server = holder(atHq);
            schema = atHq ? hqSchema.name() : branchSchema.name();
            const QString table = QuoteIdentifier(schema) + QStringLiteral(".invoice_db");
            qlonglong row = kBranch;
            if (where != Where::End) {
                const QList<qlonglong> next = Numbers(server, QStringLiteral("SELECT Nr FROM %1 WHERE %2 ORDER BY Nr").arg(table, pending));
                if (next.isEmpty())
                    return false;
                row = next.at(qsizetype(random() % next.size()));
            }
            hold.emplace(server);
            RunSql(server, where == Where::End ? QStringLiteral("SELECT Nr FROM %1.branch_db WHERE Nr = ? FOR UPDATE").arg(QuoteIdentifier(schema))
                                               : QStringLiteral("SELECT Nr FROM %1 WHERE Nr = ? FOR UPDATE").arg(table),
                   {row});
            waited = where == Where::End ? QStringLiteral("UPDATE branch_db SET `LastSync`%") : QStringLiteral("UPDATE invoice_db SET `SyncHQ`%");
        }
        HelperRun run{std::unique_ptr<QProcess>(startHelper())};
        bool there = false;
        if (waited.isEmpty()) {
            int at = -1;
            there = run.waitUntil([&] {
                if (run.caption != caption)
                    return false;
                if (at < 0)
                    at = 1 + int(random() % unsigned(std::max(1, run.total / 2)));
                return run.done >= at;
            });
        } else {
            there = run.waitUntil([&] {
                return SqlValue(server, QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ? AND "
                                                       "ID <> CONNECTION_ID() AND INFO LIKE ?"), {schema, waited}).toInt() > 0;
            });
        }
        if (there && run.connected && run.kill()) {
            ++kills;
            ++landed[{stage, where}];
        }
        if (hold)
            hold->rollback();
        EXPECT_TRUE(run.waitEnd(120000));
        return there;
    }

    // Runs to completion (a few tries: a run may meet a lock a killed one left for a moment).
    void finish()
    {
        for (int i = 0; i < 5; ++i) {
            HelperRun run{std::unique_ptr<QProcess>(startHelper())};
            EXPECT_TRUE(run.waitEnd(300000));
            if (run.finishedRun())
                return;
        }
        FAIL() << "the run never got through";
    }

    // Strikes a stage in each of its phases, twice over; work the kills left
    // done is made to be done again (its marks cleared), so every strike finds some.
    void strikeStage(int stage, const QList<std::pair<Where, QString>> &phases, const std::function<void()> &again)
    {
        for (int round = 0; round < 2; ++round)
            for (const auto &[where, caption] : phases) {
                again();
                aimed.insert({stage, where});
                const QString pending = where == Where::CollectMarks ? QStringLiteral("InvClose = 'OrdrC' AND SyncHQ IS NULL")
                                                                     : QStringLiteral("SyncHQ IS NULL");
                EXPECT_TRUE(strike(stage, where, pending, caption)) << "stage " << stage << " never got to " << WhereName(where);
            }
        finish();
    }

};

} // namespace

TEST_F(OrderFaultTest, TheRoundTripKilledAtRandomPointsEndsWithEverythingOnce)
{
    const QList<std::pair<Where, QString>> sending{{Where::Sending, QStringLiteral("Invoices")},
                                                   {Where::SendMarks, QString()},
                                                   {Where::End, QString()}};
    // Stage 1: the requisitions go to the head office.
    strikeStage(1, sending, [&] {
        if (count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")) < kRequisitions / 2)
            RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL"));
    });
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'RecqC'")), kRequisitions);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(DISTINCT SourceNr) FROM invoice_db WHERE SourceBranch = 3")), kRequisitions);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), 2 * kRequisitions);

    // At the head office: an order of each, given its creditor and closed.
    for (const qlonglong r : Numbers(hq, QStringLiteral("SELECT Nr FROM invoice_db WHERE InvClose = 'RecqC' ORDER BY Nr"))) {
        const Refusable<Conversion> c = ConvertRequisition(hq, r, ConversionTarget::Order, QStringLiteral("anne"), false, QDateTime::currentDateTime());
        ASSERT_TRUE(c && c->made);
        RunSql(hq, QStringLiteral("UPDATE invoice_db SET GLDebNo = 'CR01' WHERE Nr = ?"), {c->nr});
        ASSERT_TRUE(CloseOrder(hq, c->nr));
    }

    // The head office's items picked for the orders' lines (as "Insert From Stock" does).
    RunSql(hq, QStringLiteral("UPDATE invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId JOIN stock_db s ON s.LMStockNo = l.LMStockNo "
                              "AND s.BranchNo IS NULL SET l.StockNo = s.Nr WHERE i.InvClose = 'OrdrC'"));

    // Stage 2: the branch collects the orders.
    strikeStage(2, {{Where::Collecting, QStringLiteral("Requisitions")}, {Where::CollectMarks, QString()}, {Where::End, QString()}}, [&] {
        if (count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'OrdrC' AND SyncHQ IS NULL")) < kRequisitions / 2)
            RunSql(hq, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL WHERE InvClose = 'OrdrC'"));
    });
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'GRNO'")), kRequisitions);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(DISTINCT SourceNr) FROM invoice_db WHERE InvClose = 'GRNO' AND SourceBranch = 0")),
              kRequisitions);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId WHERE i.InvClose = 'GRNO'")),
              2 * kRequisitions);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'OrdrC' AND SyncHQ IS NULL")), 0);
    // Every item of the orders is at the branch once: half of them made with nothing in stock.
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE BranchNo IS NULL")), kCodes);

    // The branch receives two less than ordered of each line and closes the notices.
    const QString stockBefore = text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LMStockNo, ':', Qty) ORDER BY LMStockNo) FROM stock_db"));
    RunSql(branch, QStringLiteral("UPDATE invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId SET l.Price2 = l.Qty - 2 WHERE i.InvClose = 'GRNO'"));
    for (const qlonglong n : Numbers(branch, QStringLiteral("SELECT Nr FROM invoice_db WHERE InvClose = 'GRNO' ORDER BY Nr")))
        ASSERT_TRUE(CloseGoodsReceived(branch, n, kToday));
    const QString expectedStock = text(branch, QStringLiteral(
        "SELECT GROUP_CONCAT(CONCAT(s.LMStockNo, ':', s.Qty) ORDER BY s.LMStockNo) FROM stock_db s"));
    EXPECT_NE(expectedStock, stockBefore);
    // Raised by what was received, once.
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM stock_db s WHERE s.Qty <> (CASE WHEN s.DateCreated IS NULL THEN 3 ELSE 0 END) + "
                                            "(SELECT SUM(l.Price2) FROM invoiceitem_db l WHERE l.LMStockNo = s.LMStockNo)")),
              0);

    // Stage 3: the notices go back as purchase invoices.
    strikeStage(3, sending, [&] {
        if (count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'GRNC' AND SyncHQ IS NULL")) < kRequisitions / 2)
            RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = NULL WHERE InvClose = 'GRNC'"));
    });
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'PurcO'")), kRequisitions);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(DISTINCT i.SourceNr) FROM invoice_db i WHERE i.InvClose = 'PurcO' AND i.SourceBranch = 3")),
              kRequisitions);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), '|', SUM(l.Qty), '|', SUM(l.Price2)) FROM invoiceitem_db l JOIN invoice_db i "
                                      "ON i.Nr = l.LinkId WHERE i.InvClose = 'PurcO'")),
              text(branch, QStringLiteral("SELECT CONCAT(COUNT(*), '|', SUM(l.Qty), '|', SUM(l.Price2)) FROM invoiceitem_db l JOIN invoice_db i "
                                          "ON i.Nr = l.LinkId WHERE i.InvClose = 'GRNC'")));
    // Every order line carries its received quantity.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT SUM(l.Qty) FROM invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId WHERE i.InvClose = 'OrdrC'")),
              text(branch, QStringLiteral("SELECT SUM(l.Price2) FROM invoiceitem_db l JOIN invoice_db i ON i.Nr = l.LinkId WHERE i.InvClose = 'GRNC'")));
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 0);
    // The stock stayed as the closes left it.
    EXPECT_EQ(text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(s.LMStockNo, ':', s.Qty) ORDER BY s.LMStockNo) FROM stock_db s")),
              expectedStock);

    std::printf("kills: %d;", kills);
    for (const auto &[key, n] : landed)
        std::printf(" stage %d %s %d,", key.first, WhereName(key.second), n);
    std::printf("\n");
    EXPECT_GE(kills, 12);
    for (const auto &key : aimed)
        EXPECT_GE(landed[key], 1) << "stage " << key.first << " " << WhereName(key.second);
}
