/*
 * Puts several tills through sales at once and then checks the books they leave.
 * CloseSalesAtOnce() fills the stock and runs one thread per host, each inserting open sales and
 * closing them through CloseSale() on its own connection. ExpectEveryNumberOnceAndStockExact()
 * must run after it on the same schema, with the total of all sales, because it compares numbers,
 * counter and stock with what that many closes must leave. Both use the same constants, so the
 * expected stock follows from the amounts first written.
 */
#include "ConcurrentClose.h"

#include "core/Database.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QThread>

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr int kItems = 5;
constexpr int kStartQty = 5000;
// The fifth failed press is passed on as an error, so a conflict that never clears cannot loop
// forever.
constexpr int kPresses = 5;

} // namespace

void CloseSalesAtOnce(const TestSchema &schema, const QStringList &hosts, int salesEach)
{
    {
        QSqlDatabase setup = ConnectAdmin(QStringLiteral("close_setup"), schema.host(), schema.name());
        for (int i = 1; i <= kItems; ++i)
            RunSql(setup, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (?, 'item', ?, 'False')"),
                   {i, kStartQty});
    }
    // The block above has ended the setup handle; Qt warns when a connection is removed while a
    // QSqlDatabase still refers to it.
    CloseDatabase(QStringLiteral("close_setup"));
    std::atomic<int> failures{0};
    std::atomic<int> pressedAgain{0};
    QList<QThread *> threads;
    for (int w = 0; w < hosts.size(); ++w) {
        threads << QThread::create([&, w] {
            const QString name = QStringLiteral("ws%1").arg(w);
            try {
                // Opened inside the thread because a Qt connection may only be used by the thread
                // that created it.
                QSqlDatabase db = ConnectAdmin(name, hosts.at(w), schema.name());
                for (int n = 0; n < salesEach; ++n) {
                    RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo) VALUES ('Open', 'Cash', 0)"));
                    const qlonglong doc = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
                    // Workstation 0 takes items 1 and 2, then 2 and 5, 3 twice, 4 and 1, 5 and 4.
                    // Rising and falling pairs make the tills need the same rows in different
                    // orders.
                    const int a = 1 + (n + w) % kItems, b = 1 + (n * 3 + w + 1) % kItems;
                    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty) VALUES (?, ?, 1), (?, ?, 2)"),
                           {doc, a, doc, b});
                    // Told the sale's records are busy (on a cluster: the other node's
                    // closes won every attempt), the cashier presses again. Told the
                    // connection went while saving (a node the loaded machine held
                    // up past the read timeout), the till connects again and the
                    // cashier presses again unless the sale was closed after all.
                    for (int press = 1;; ++press) {
                        try {
                            if (!CloseSale(db, doc, {Money::units(3), Money(), PayCode::Cash}))
                                throw std::runtime_error("the sale was refused");
                            break;
                        } catch (const DatabaseError &e) {
                            if (!(e.retryable() || e.connectionLost()) || press == kPresses)
                                throw;
                            ++pressedAgain;
                            if (e.connectionLost()) {
                                db = ConnectAdmin(name, hosts.at(w), schema.name());
                                // The connection can go after the server has committed, so the
                                // sale's own row decides whether another press is needed.
                                if (SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ?"), {doc}).toString()
                                    == QLatin1String("Close"))
                                    break;
                            }
                        }
                    }
                }
                db = QSqlDatabase();
            } catch (const std::exception &e) {
                // An exception leaving the thread's function would end the whole program, so it is
                // counted here and the other workstations go on.
                ++failures;
                ADD_FAILURE() << "workstation " << w << ": " << e.what();
            }
            CloseDatabase(name);
        });
    }
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    EXPECT_EQ(failures, 0);
    std::printf("%d closes pressed again after a busy or lost-connection message\n", pressedAgain.load());
}

void ExpectEveryNumberOnceAndStockExact(const TestSchema &schema, int total)
{
    QSqlDatabase db = ConnectAdmin(QStringLiteral("close_check"), schema.host(), schema.name());
    // On a cluster the checking node waits until it has applied every write.
    if (SqlValue(db, QStringLiteral("SELECT @@wsrep_on")).toInt() == 1)
        RunSql(db, QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'Close' AND InvNo > 0")).toInt(), total);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT COUNT(DISTINCT InvNo) FROM invoice_db")).toInt(), total);
    // With as many distinct numbers as closed sales and the highest equal to that count, the
    // numbers can only be 1 to total.
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT MAX(InvNo) FROM invoice_db")).toInt(), total);
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db")).toInt(), total);
    // every unit sold came off the shelf exactly once
    EXPECT_EQ(SqlValue(db, QStringLiteral("SELECT SUM(Qty) FROM stock_db")).toString(),
              QStringLiteral("%1.00").arg(kItems * kStartQty - total * 3));
    // The grand total could hide one item's loss behind another's surplus, so each item is checked
    // too. The left join keeps items without lines, for which COALESCE makes the sum 0.
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT s.Nr, s.Qty, ? - COALESCE(SUM(l.Qty), 0) FROM stock_db s "
                                            "LEFT JOIN invoiceitem_db l ON l.StockNo = s.Nr GROUP BY s.Nr, s.Qty"), {kStartQty});
    while (q.next())
        EXPECT_EQ(q.value(1).toString(), q.value(2).toString()) << "item " << q.value(0).toInt();
    q = QSqlQuery();
    db = QSqlDatabase();
    CloseDatabase(QStringLiteral("close_check"));
}
