// Several workstations closing sales at the same moment against one server.
#include "core/Database.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QSet>
#include <QThread>

#include <atomic>
#include <gtest/gtest.h>

namespace {

constexpr int kWorkstations = 4;
constexpr int kSalesEach = 250;
constexpr int kItems = 5;

TEST(ConcurrentClose, EveryNumberOnceAndNoLostStockUpdate)
{
    TestSchema schema;
    QSqlDatabase setup = schema.open(QStringLiteral("setup"));
    for (int i = 1; i <= kItems; ++i)
        RunSql(setup, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (?, 'item', 5000, 'False')"), {i});

    std::atomic<int> failures{0};
    QList<QThread *> threads;
    for (int w = 0; w < kWorkstations; ++w) {
        threads << QThread::create([&, w] {
            const QString name = QStringLiteral("ws%1").arg(w);
            try {
                QSqlDatabase db = ConnectAdmin(name, schema.host(), schema.name());
                for (int n = 0; n < kSalesEach; ++n) {
                    RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo) VALUES ('Open', 'Cash', 0)"));
                    const qlonglong doc = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
                    // two lines on items chosen so that workstations cross each other's rows
                    const int a = 1 + (n + w) % kItems, b = 1 + (n * 3 + w + 1) % kItems;
                    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty) VALUES (?, ?, 1), (?, ?, 2)"),
                           {doc, a, doc, b});
                    if (!CloseSale(db, doc, {Money::units(3), Money(), PayCode::Cash}))
                        throw std::runtime_error("the sale was refused");
                }
                db = QSqlDatabase();
            } catch (const std::exception &e) {
                ++failures;
                ADD_FAILURE() << e.what();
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
    ASSERT_EQ(failures, 0);

    const int total = kWorkstations * kSalesEach;
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'Close' AND InvNo > 0")).toInt(), total);
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT COUNT(DISTINCT InvNo) FROM invoice_db")).toInt(), total);
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT MAX(InvNo) FROM invoice_db")).toInt(), total);
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT InvNo FROM global_db")).toInt(), total);
    // every unit sold came off the shelf exactly once
    EXPECT_EQ(SqlValue(setup, QStringLiteral("SELECT SUM(Qty) FROM stock_db")).toString(),
              QStringLiteral("%1.00").arg(kItems * 5000 - total * 3));
    QSqlQuery q = RunSql(setup, QStringLiteral("SELECT s.Nr, s.Qty, 5000 - COALESCE(SUM(l.Qty), 0) FROM stock_db s "
                                               "LEFT JOIN invoiceitem_db l ON l.StockNo = s.Nr GROUP BY s.Nr, s.Qty"));
    while (q.next())
        EXPECT_EQ(q.value(1).toString(), q.value(2).toString()) << "item " << q.value(0).toInt();
}

} // namespace
