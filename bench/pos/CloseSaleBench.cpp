// Closing sales of ten lines: through our layers (CloseSale) and, as the floor,
// the same transaction's statements run bare through the MariaDB C library.
// Run with bash scripts/bench.sh (it starts the private servers).

#include "core/Database.h"
#include "core/NativeSql.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QCoreApplication>

#include "BareStatement.h"

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Sets how many stock updates one closing makes, so both benchmarks must draw on sales from
// makeSales to stay comparable.
constexpr int kLines = 10;
// Each iteration uses up one open sale, and docs[i++] has no bounds check, so the iteration count
// registered below must not exceed this.
constexpr int kSalesPerThread = 300;
TestSchema *g_schema = nullptr;

// Open sales with ten lines each, made before the clock starts.
std::vector<qlonglong> makeSales(const QSqlDatabase &db, int count)
{
    std::vector<qlonglong> docs;
    for (int i = 0; i < count; ++i) {
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo) VALUES ('Open', 'Cash', 0)"));
        // LAST_INSERT_ID() is kept per connection, so threads filling the same table at once still
        // get their own sale's number.
        const qlonglong doc = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        QString sql = QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price) VALUES ");
        // Stock numbers wrap within 1 to 50, the rows main inserts: sale 45 takes 46 to 50, then 1
        // to 5. No item repeats within a sale, but neighbouring sales share items.
        for (int l = 0; l < kLines; ++l)
            sql += QStringLiteral("%1(%2, %3, 1, 9.99)").arg(l ? QStringLiteral(",") : QString()).arg(doc).arg(1 + (i + l) % 50);
        RunSql(db, sql);
        docs.push_back(doc);
    }
    return docs;
}

void BM_CloseSale(benchmark::State &state)
{
    // Qt connections are looked up by name and belong to one thread, hence a name per thread.
    const QString name = QStringLiteral("bench_%1").arg(state.thread_index());
    QSqlDatabase db = ConnectAdmin(name, g_schema->host(), g_schema->name());
    const std::vector<qlonglong> docs = makeSales(db, kSalesPerThread);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CloseSale(db, docs[i++], {Money::units(100), Money(), PayCode::Cash}));
    state.SetItemsProcessed(static_cast<int64_t>(i));
    // Lets go of the handle first, since Qt expects no live handle when a named connection is
    // removed.
    db = QSqlDatabase();
    CloseDatabase(name);
}

// --- the floor: the same statements through the C library ----------------------

struct Bare {
    MYSQL *mysql = nullptr;
    ~Bare() { if (mysql) mysql_close(mysql); }
    void query(const char *sql)
    {
        if (mysql_query(mysql, sql) != 0)
            throw std::runtime_error(mysql_error(mysql));
    }
};


void BM_CloseSaleBare(benchmark::State &state)
{
    const QString name = QStringLiteral("bare_%1").arg(state.thread_index());
    std::vector<qlonglong> docs;
    {
        // The inner scope ends this handle before CloseDatabase; only the sale numbers are carried
        // over to the C connection.
        QSqlDatabase db = ConnectAdmin(name, g_schema->host(), g_schema->name());
        docs = makeSales(db, kSalesPerThread);
    }
    CloseDatabase(name);

    const TestServers &s = TestServers::get();
    Bare b;
    b.mysql = mysql_init(nullptr);
    if (!mysql_real_connect(b.mysql, s.localHost.toUtf8().constData(), s.adminUser.toUtf8().constData(),
                            s.adminPassword.toUtf8().constData(), g_schema->name().toUtf8().constData(), 3306, nullptr, 0)) {
        state.SkipWithError(mysql_error(b.mysql));
        return;
    }
    // The statements are declared after b, so they are destroyed before its destructor closes the
    // connection.
    BareStmt head(b.mysql, "SELECT InvClose, InvNo FROM invoice_db WHERE Nr = ? FOR UPDATE");
    // FOR UPDATE holds the one counter row until COMMIT, so concurrent threads take their invoice
    // numbers in turn.
    BareStmt counter(b.mysql, "SELECT InvNo FROM global_db WHERE Nr = 1 FOR UPDATE");
    BareStmt highest(b.mysql, "SELECT InvNo FROM invoice_db WHERE InvClose IN ('Close', 'LaybC', 'LaybO') ORDER BY InvNo DESC LIMIT 1");
    BareStmt raise(b.mysql, "UPDATE global_db SET InvNo = ? WHERE Nr = 1");
    BareStmt close(b.mysql, "UPDATE invoice_db SET InvNo = ?, InvClose = ?, InvTotal = ?, AmmTendered = ?, Premium = ?, "
                            "InvoiceType = ? WHERE Nr = ?");
    BareStmt lines(b.mysql, "SELECT StockNo, Qty FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr");
    BareStmt deduct(b.mysql, "UPDATE stock_db SET Qty = Qty - ? WHERE Nr = ? AND NonStockItem = 'False'");
    size_t i = 0;
    for (auto _ : state) {
        const std::string doc = std::to_string(docs[i++]);
        b.query("BEGIN");
        head.run({doc});
        // The row is fetched though unused, so that the floor pays for reading it too.
        head.rows();
        counter.run({});
        const int c = std::stoi(counter.rows().at(0).at(0));
        highest.run({});
        const auto h = highest.rows();
        // The larger of the two numbers wins: counter 41 and highest 45 give 46. With no closed
        // sale yet, the counter alone decides.
        const int next = std::max(c, h.empty() ? 0 : std::stoi(h[0][0])) + 1;
        raise.run({std::to_string(next)});
        close.run({std::to_string(next), "Close", "100.00", "100.00", "0.00", "Cash", doc});
        lines.run({doc});
        for (const auto &row : lines.rows())
            deduct.run({row[1], row[0]});
        b.query("COMMIT");
    }
    state.SetItemsProcessed(static_cast<int64_t>(i));
}

// Iterations counts per thread, so four threads close 1,200 sales. Real time is used because CPU
// time would leave out the waiting on the server.
BENCHMARK(BM_CloseSale)->Iterations(kSalesPerThread)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseSaleBare)->Iterations(kSalesPerThread)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Must run before any benchmark thread starts, as the library's global initialisation is not
    // thread-safe.
    mysql_library_init(0, nullptr, nullptr);
    TestSchema schema;
    g_schema = &schema;
    {
        QSqlDatabase db = schema.open(QStringLiteral("stock"));
        // At one piece a line, both benchmarks together take 600 of each item, so 100,000 never
        // runs short.
        for (int i = 1; i <= 50; ++i)
            RunSql(db, QStringLiteral("INSERT INTO stock_db (Nr, Description, Qty, NonStockItem) VALUES (?, 'item', 100000, 'False')"), {i});
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
