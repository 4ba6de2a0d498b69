// Closing a purchase invoice of 500 lines, half of them new items: through the
// purchasing logic (ClosePurchaseDocument) and, as the floor, the same unit of
// work's statements run bare through the MariaDB C library. Each runs on a schema
// of its own with the same starting stock, so both scan the same stock file.
// Target: the close within 1.5 times the bare statements.
// Run with bash scripts/bench.sh (it starts the private servers).

#include "core/Database.h"
#include "purchasing/PurchaseClosing.h"
#include "stock/StockCode.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QCoreApplication>

#include "BareStatement.h"

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// An even count, and makeInvoices alternates the two kinds, so each invoice has 250 lines on
// existing items and 250 on new ones.
constexpr int kLines = 500;
// Must stay a multiple of 500: fillStock always writes whole batches of 500 rows. makeInvoices
// takes its codes modulo this number, so they stay within IT0 to IT4999.
constexpr int kStock = 5000;
// Also the iteration count of both benchmarks, so docs[i++] never runs past the vector and every
// iteration gets an invoice that is still open.
constexpr int kInvoices = 8;

void fillStock(const QSqlDatabase &db)
{
    for (int from = 0; from < kStock; from += 500) {
        QString sql = QStringLiteral("INSERT INTO stock_db (Description, LMStockNo, Qty, CostPrice, SalesPrice, SalesPrice2, "
                                     "NonStockItem, Changed) VALUES ");
        // %1 is the comma that separates rows, left out for the first row of each batch, and %2 is
        // the item number, used twice: i = 501 gives ",('Item 501', 'IT501', ...".
        for (int i = from; i < from + 500; ++i)
            sql += QStringLiteral("%1('Item %2', 'IT%2', 100, 10, 20, 18, 'False', 'N')").arg(i == from ? QString() : QStringLiteral(",")).arg(i);
        RunSql(db, sql);
    }
}

// Open invoices, made before the clock starts: even lines on existing items, odd
// lines on codes no item has yet.
std::vector<qlonglong> makeInvoices(const QSqlDatabase &db)
{
    std::vector<qlonglong> docs;
    for (int n = 0; n < kInvoices; ++n) {
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo, InvNo, InvDate) VALUES ('PurcO', 'Supplier', 0, 0, 20240315)"));
        // LAST_INSERT_ID() belongs to the connection, so it is read on the same db and before the
        // lines go in, whose insert would replace it.
        const qlonglong doc = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
        QString sql = QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, LMStockNo, Qty, CostPrice, Price, Price2, "
                                     "Discount, StockNo) VALUES ");
        for (int l = 0; l < kLines; ++l) {
            const QString code = l % 2 == 0 ? QStringLiteral("IT%1").arg((n * 97 + l * 13) % kStock)
                                            : QStringLiteral("NEW%1-%2").arg(n).arg(l);
            sql += QStringLiteral("%1(%2, 'Line %3', '%4', 2, 10.5, 21, 19, 0, 0)")
                       .arg(l ? QStringLiteral(",") : QString()).arg(doc).arg(l).arg(code);
        }
        RunSql(db, sql);
        docs.push_back(doc);
    }
    return docs;
}

void BM_ClosePurchase(benchmark::State &state)
{
    TestSchema schema;
    QSqlDatabase db = schema.open(QStringLiteral("bench_close"));
    fillStock(db);
    const std::vector<qlonglong> docs = makeInvoices(db);
    size_t i = 0;
    for (auto _ : state)
        ClosePurchaseDocument(db, docs[i++], QStringLiteral("PurcC"));
    // Counted in lines, not invoices: eight closes make 4000 items, so the reported rate is lines
    // per second and compares directly with the bare run.
    state.SetItemsProcessed(static_cast<int64_t>(i) * kLines);
}

// --- the floor: the same statements through the C library ---------------------------


void BM_ClosePurchaseBare(benchmark::State &state)
{
    TestSchema schema;
    std::vector<qlonglong> docs;
    {
        // The Qt handle only prepares the data and leaves scope before the C connection opens;
        // schema and docs stay alive, as the bare loop needs both.
        QSqlDatabase db = schema.open(QStringLiteral("bench_bare"));
        fillStock(db);
        docs = makeInvoices(db);
    }
    const TestServers &s = TestServers::get();
    MYSQL *m = mysql_init(nullptr);
    // The toUtf8() temporaries live until the whole condition has been evaluated, so the pointers
    // from constData() hold for the length of the call.
    if (!mysql_real_connect(m, s.localHost.toUtf8().constData(), s.adminUser.toUtf8().constData(),
                            s.adminPassword.toUtf8().constData(), schema.name().toUtf8().constData(), 3306, nullptr, 0)) {
        // The error text is read from m, so this comes before mysql_close.
        state.SkipWithError(mysql_error(m));
        mysql_close(m);
        return;
    }
    {
        // The statement objects are built once, outside the timed loop, and the enclosing block
        // destroys them before mysql_close(m). FOR UPDATE locks the invoice row until COMMIT.
        BareStmt head(m, "SELECT InvClose, InvNo, BranchNo, InvDate, ShiftSet FROM invoice_db WHERE Nr = ? FOR UPDATE");
        // Locking the counter row makes a second close wait here until the first commits, so two
        // cannot draw the same number.
        BareStmt counter(m, "SELECT PurchaseInvNo FROM global_db WHERE Nr = 1 FOR UPDATE");
        BareStmt highest(m, "SELECT InvNo FROM invoice_db WHERE InvClose IN ('PurcC', 'PurcO') ORDER BY InvNo DESC LIMIT 1");
        BareStmt raise(m, "UPDATE global_db SET PurchaseInvNo = ? WHERE Nr = 1");
        BareStmt lines(m, "SELECT Nr, StockNo, LMStockNo, Description, ExtraDescr, Barcode, ModelNo, Qty, CostPrice, Price, "
                          "Price2 FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr");
        BareStmt find(m, "SELECT Nr FROM stock_db WHERE LMStockNo = ? AND BranchNo IS NULL ORDER BY Nr LIMIT 1");
        BareStmt item(m, "SELECT CostPrice, SalesPrice, SalesPrice2, Description, ExtraDescr FROM stock_db WHERE Nr = ? FOR UPDATE");
        BareStmt update(m, "UPDATE stock_db SET CostPrice = ?, SalesPrice = ?, SalesPrice2 = ?, Description = ?, "
                           "ExtraDescr = ?, Qty = Qty + ? WHERE Nr = ?");
        BareStmt link(m, "UPDATE invoiceitem_db SET StockNo = ? WHERE Nr = ?");
        BareStmt insert(m, "INSERT INTO stock_db (Description, DateCreated, DateChanged, CostPrice, SalesPrice, SalesPrice2, "
                           "Barcode, Qty, AlertQty, NonStockItem, StartingQty, LMStockNo, Changed, ExtraDescr, ModelNo) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 'False', 0, ?, 'N', ?, ?)");
        BareStmt linkCode(m, "UPDATE invoiceitem_db SET StockNo = ?, LMStockNo = ? WHERE Nr = ?");
        // An aggregate without GROUP BY returns one row even when nothing matches, and COALESCE
        // turns its NULL into 0. Here every line is 2 at 10.5 without discount, 21 each, so 500
        // lines come to 10500.
        BareStmt total(m, "SELECT ROUND(COALESCE(SUM(ROUND(CostPrice * Qty, 2) - CASE WHEN Discount IS NULL OR Discount = 0 "
                          "THEN 0 ELSE ROUND(CostPrice * Qty, 2) * Discount / 100 END), 0), 4) FROM invoiceitem_db WHERE LinkId = ?");
        BareStmt close(m, "UPDATE invoice_db SET InvNo = ?, InvClose = ?, InvTotal = ? WHERE Nr = ?");
        size_t i = 0;
        for (auto _ : state) {
            const std::string doc = std::to_string(docs[i++]);
            mysql_query(m, "BEGIN");
            head.run({doc});
            // The row is not used further; it is fetched so that reading the result counts towards
            // the time.
            head.rows();
            counter.run({});
            const long long c = std::stoll(counter.rows().at(0).at(0));
            highest.run({});
            const auto h = highest.rows();
            // The next number follows the larger of the counter and the highest invoice number: a
            // counter of 7 and a highest of 9 give 10. No invoice at all counts as 0.
            const std::string number = std::to_string(std::max(c, h.empty() ? 0LL : std::stoll(h[0][0])) + 1);
            raise.run({number});
            lines.run({doc});
            // The indexes into l follow the column order of the lines query: 0 is Nr, 2 LMStockNo,
            // 3 Description, 7 Qty, 8 CostPrice, 9 Price and 10 Price2. Changing that SELECT means
            // changing them too.
            for (const auto &l : lines.rows()) {
                find.run({l[2]});
                const auto found = find.rows();
                if (!found.empty()) {
                    item.run({found[0][0]});
                    const auto it = item.rows();
                    // The item takes the line's prices and description but keeps its own
                    // ExtraDescr (it[0][4]). The quantity is added, so an item still at 100 goes
                    // to 102.
                    update.run({l[8], l[9], l[10], l[3], it[0][4], l[7], found[0][0]});
                    link.run({found[0][0], l[0]});
                } else {
                    // The dates and the cost are fixed texts here, so the floor spends no time
                    // working them out.
                    insert.run({l[3], "20240315", "20240315", "11.97", l[9], l[10], l[5], l[7], l[2], l[4], l[6]});
                    linkCode.run({std::to_string(insert.insertId()), l[2], l[0]});
                }
            }
            total.run({doc});
            const auto t = total.rows();
            // Cuts the last two of the four decimals, so 10500.0000 is stored as 10500.00.
            close.run({number, "PurcC", t.at(0).at(0).substr(0, t[0][0].size() - 2), doc});
            mysql_query(m, "COMMIT");
        }
        state.SetItemsProcessed(static_cast<int64_t>(i) * kLines);
    }
    mysql_close(m);
}

// Real time is measured because the server does its work in another process, which this one's CPU
// time would leave out.
BENCHMARK(BM_ClosePurchase)->Iterations(kInvoices)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClosePurchaseBare)->Iterations(kInvoices)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Called while there is still one thread, as the library's initialisation is not thread-safe.
    mysql_library_init(0, nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
