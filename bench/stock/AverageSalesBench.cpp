// The average sales report's figures over 100,000 head-office items and
// 1,000,000 sale lines (LoadAverageSales), beside one grouped query for the same
// sums run bare through the MariaDB C library, on the same schema in the same run.
// For scale, the sum of one item taken alone (a pass over the lines each).
// Target: the report within 2 times the bare grouped query.
// Run with bash scripts/bench.sh (it starts the private servers).

#include "core/Database.h"
#include "stock/StockReports.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QCoreApplication>
#include <QHash>

#include "BareStatement.h"

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kItems = 100000;
constexpr int kDocuments = 100000;
constexpr int kLines = 1000000;
constexpr int kFrom = 20240101;
constexpr int kTo = 20240131;

const char *kGroupedSql =
    "SELECT i.LMStockNo, SUM(i.Qty) FROM invoiceitem_db i INNER JOIN invoice_db d ON d.Nr = i.LinkId "
    "WHERE d.InvClose IN ('Close', 'LaybC') AND d.InvDate BETWEEN ? AND ? GROUP BY i.LMStockNo";

std::unique_ptr<TestSchema> g_schema;

// Items, documents in every state over two months, and lines spread over the items
// (the sequence engine makes the rows on the server).
void fill(const QSqlDatabase &db)
{
    RunSql(db, QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, CostPrice, NonStockItem) "
                              "SELECT CONCAT('Item ', seq), CONCAT('IT', seq), seq % 50, 10.25, 'False' "
                              "FROM seq_1_to_%1").arg(kItems));
    RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, InvDate, InvNo, BranchNo, ClientName) "
                              "SELECT ELT(1 + seq % 5, 'Close', 'LaybC', 'Open', 'LaybO', 'Close'), "
                              "IF(seq % 59 <= 30, 20240101 + seq % 59, 20240201 + seq % 59 - 31), seq, seq % 3, 'Cash' "
                              "FROM seq_1_to_%1").arg(kDocuments));
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Description, StockNo, Price) "
                              "SELECT 1 + seq % %1, CONCAT('IT', 1 + (seq * 7919) % %2), 1 + seq % 3, 'line', 0, 1 "
                              "FROM seq_1_to_%3").arg(kDocuments).arg(kItems).arg(kLines));
}

void BM_AverageSalesReport(benchmark::State &state)
{
    QSqlDatabase db = g_schema->open(QStringLiteral("bench_report"));
    qint64 rows = 0;
    for (auto _ : state) {
        const QList<AverageSalesRow> report = LoadAverageSales(db, kFrom, kTo);
        rows += report.size();
        benchmark::DoNotOptimize(report.constData());
    }
    state.SetItemsProcessed(rows);
}

void BM_GroupedQueryBare(benchmark::State &state)
{
    const TestServers &s = TestServers::get();
    MYSQL *m = mysql_init(nullptr);
    if (!mysql_real_connect(m, s.localHost.toUtf8().constData(), s.adminUser.toUtf8().constData(),
                            s.adminPassword.toUtf8().constData(), g_schema->name().toUtf8().constData(), 3306, nullptr, 0)) {
        state.SkipWithError(mysql_error(m));
        mysql_close(m);
        return;
    }
    {
        BareStmt grouped(m, kGroupedSql);
        for (auto _ : state) {
            grouped.run({std::to_string(kFrom), std::to_string(kTo)});
            const auto sums = grouped.rows();
            benchmark::DoNotOptimize(sums.data());
        }
    }
    mysql_close(m);
}

// One item's sum on its own: a pass over every line, as a sum per item would make
// for each of the 100,000 items.
void BM_OneItemSumBare(benchmark::State &state)
{
    QSqlDatabase db = g_schema->open(QStringLiteral("bench_one"));
    int n = 0;
    for (auto _ : state) {
        const QVariant sum = SqlValue(db, QStringLiteral("SELECT SUM(i.Qty) FROM invoiceitem_db i INNER JOIN invoice_db d "
                                                         "ON d.Nr = i.LinkId WHERE i.LMStockNo = ? AND d.InvClose IN "
                                                         "('Close', 'LaybC') AND d.InvDate BETWEEN ? AND ?"),
                                      {QStringLiteral("IT%1").arg(1 + (n++ * 37) % kItems), kFrom, kTo});
        benchmark::DoNotOptimize(sum);
    }
}

// The report's figures are the grouped query's: checked once before timing.
bool sameFigures(const QSqlDatabase &db)
{
    QHash<QString, Money> grouped;
    QSqlQuery q = RunSql(db, QString::fromLatin1(kGroupedSql), {kFrom, kTo});
    while (q.next())
        grouped.insert(q.value(0).toString(), Money::fromVariant(q.value(1)));
    Money total;
    for (const AverageSalesRow &r : LoadAverageSales(db, kFrom, kTo)) {
        if (r.sold != grouped.value(r.lmStockNo))
            return false;
        total += r.sold;
    }
    return total.cents() > 0;
}

BENCHMARK(BM_AverageSalesReport)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupedQueryBare)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneItemSumBare)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mysql_library_init(0, nullptr, nullptr);
    g_schema = std::make_unique<TestSchema>();
    {
        QSqlDatabase db = g_schema->open(QStringLiteral("bench_fill"));
        fill(db);
        if (!sameFigures(db)) {
            fprintf(stderr, "the report's sums differ from the grouped query's\n");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_schema.reset();
    return 0;
}
