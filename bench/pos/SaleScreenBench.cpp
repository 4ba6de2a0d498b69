// The sale screen over a stock file of 100,000 items: the time to open it, the
// time per scanned barcode (lookup, line insert under the sale's stored-state
// check, stock on hand, totals) over 1,000 scans into one sale, and the peak
// memory; beside, timed in the same run, the bare fetch of the same stock rows
// and the bare floor of a scan: the same item lookup, line insert, stock-on-hand
// read and total update as plain prepared statements in one transaction on the
// MariaDB C library, one floor scan between two of the screen's.
// Run with bash scripts/bench.sh.

#include "core/Database.h"
#include "core/Login.h"
#include "core/SettingsKeys.h"
#include "core/print/PrintTarget.h"
#include "pos/ui/InvoiceFrm.h"
#include "support/PosSession.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "BareStatement.h"

#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kItems = 100000;
constexpr int kScans = 1000;

void fillStock(const QSqlDatabase &db)
{
    for (int start = 0; start < kItems; start += 2000) {
        QString sql = QStringLiteral("INSERT INTO stock_db (Description, Barcode, LMStockNo, CostPrice, SalesPrice, SalesPrice2, "
                                     "Qty, AlertQty, NonStockItem, DateCreated, ExtraDescr, ModelNo) VALUES ");
        for (int i = start; i < start + 2000; ++i)
            sql += QStringLiteral("%1('Stock item number %2 of the shop', '60%2', 'SI%2', 5.00, 9.99, 0, 100, 1, 'False', "
                                  "20260101, 'An extra description of item %2', 'M%2')")
                       .arg(i == start ? QString() : QStringLiteral(","))
                       .arg(i);
        RunSql(db, sql);
    }
}

double bareFetchSeconds(const QString &schema)
{
    const TestServers &s = TestServers::get();
    MYSQL *m = mysql_init(nullptr);
    if (!mysql_real_connect(m, s.localHost.toUtf8().constData(), s.adminUser.toUtf8().constData(),
                            s.adminPassword.toUtf8().constData(), schema.toUtf8().constData(), 3306, nullptr, 0)) {
        std::fprintf(stderr, "connect: %s\n", mysql_error(m));
        return -1;
    }
    QElapsedTimer t;
    t.start();
    mysql_query(m, "select * from stock_db where BranchNo is null");
    MYSQL_RES *res = mysql_store_result(m);
    size_t bytes = 0;
    const unsigned n = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long *len = mysql_fetch_lengths(res);
        for (unsigned i = 0; i < n; ++i)
            bytes += row[i] ? len[i] : 0;
    }
    mysql_free_result(res);
    const double secs = static_cast<double>(t.nsecsElapsed()) / 1e9;
    mysql_close(m);
    std::printf("bare fetch: %zu bytes\n", bytes);
    return secs;
}

MYSQL *bareConnection(const QString &schema)
{
    const TestServers &s = TestServers::get();
    MYSQL *m = mysql_init(nullptr);
    if (!mysql_real_connect(m, s.localHost.toUtf8().constData(), s.adminUser.toUtf8().constData(),
                            s.adminPassword.toUtf8().constData(), schema.toUtf8().constData(), 3306, nullptr, 0))
        throw std::runtime_error(mysql_error(m));
    return m;
}

// The floor of one scan, on a sale of its own: the item found by its barcode, the
// line inserted, the item's stock on hand read, the sale's total brought up to
// date, in one transaction.
class BareScan {
public:
    BareScan(MYSQL *m, unsigned long long sale)
        : m_mysql(m), m_sale(std::to_string(sale)),
          m_lookup(m, "SELECT Nr, Description, SalesPrice, CostPrice, LMStockNo, ModelNo FROM stock_db "
                      "WHERE Barcode = ? AND BranchNo IS NULL"),
          m_insert(m, "INSERT INTO invoiceitem_db (LinkId, StockNo, Description, Qty, Price, CostPrice, Discount, LMStockNo, "
                      "ModelNo) VALUES (?, ?, ?, 1, ?, ?, 0, ?, ?)"),
          m_onHand(m, "SELECT Qty FROM stock_db WHERE Nr = ?"),
          m_total(m, "UPDATE invoice_db SET InvTotal = (SELECT SUM(ROUND(Price * Qty, 2) - ROUND(Price * Qty, 2) * Discount / 100) "
                     "FROM invoiceitem_db WHERE LinkId = ?) WHERE Nr = ?")
    {
    }
    void scan(const std::string &code)
    {
        query("BEGIN");
        m_lookup.run({code});
        const auto item = m_lookup.rows().at(0);
        m_insert.run({m_sale, item[0], item[1], item[2], item[3], item[4], item[5]});
        m_onHand.run({item[0]});
        m_onHand.rows();
        m_total.run({m_sale, m_sale});
        query("COMMIT");
    }

private:
    void query(const char *sql)
    {
        if (mysql_query(m_mysql, sql) != 0)
            throw std::runtime_error(mysql_error(m_mysql));
    }
    MYSQL *m_mysql;
    std::string m_sale;
    BareStmt m_lookup, m_insert, m_onHand, m_total;
};

struct Spread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};
Spread spreadOf(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

long peakKilobytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PosSession session;
    session.connect();
    fillStock(session.dm->database());
    session.loginAs(3);
    // Negative stock disallowed: each scan reads the stock on hand of the sale's items, as the floor does.
    session.settings().writeBool(Keys::NegQty, true);
    std::printf("stock items: %d\n", kItems);

    const double bare = bareFetchSeconds(session.schema.name());
    const long rssBefore = peakKilobytes();

    QElapsedTimer t;
    t.start();
    PdfFileTarget pdf(QStringLiteral("/dev/null"));
    TInvoiceForm form(*session.dm, session.prompt, pdf);
    form.show();
    QApplication::processEvents();
    const double openSecs = static_cast<double>(t.nsecsElapsed()) / 1e9;

    form.Button4->click();
    RunSql(session.dm->database(), QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo, ShiftSet) "
                                                  "VALUES ('Open', 'Cash', 0, '')"));
    MYSQL *bareLink = bareConnection(session.schema.name());
    BareScan floor(bareLink, SqlValue(session.dm->database(), QStringLiteral("SELECT LAST_INSERT_ID()")).toULongLong());
    std::vector<double> scans, floors;
    scans.reserve(kScans);
    floors.reserve(kScans);
    for (int i = 0; i < kScans; ++i) {
        const QString code = QStringLiteral("60%1").arg((i * 97) % kItems);
        t.restart();
        floor.scan(code.toStdString());
        floors.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        form.Edit1->setText(code);
        t.restart();
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        scans.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    mysql_close(bareLink);
    QApplication::processEvents();
    const Spread scan = spreadOf(scans);
    const Spread bareScan = spreadOf(floors);
    const int lines = session.dm->InvoiceItemTable.recordCount();
    std::printf("bare C library fetch of the stock rows: %.3f s\n", bare);
    std::printf("open sale screen (loads the stock rows): %.3f s  (%.2fx the bare fetch; target within 2x)\n", openSecs,
                openSecs / bare);
    std::printf("scans: %d, lines in the sale: %d, total %s\n", kScans, lines, qPrintable(form.Total->text()));
    std::printf("time per scan: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n", scan.median, scan.p99, scan.max);
    std::printf("bare floor of a scan (lookup, line insert, stock on hand, total update in one transaction): "
                "median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n",
                bareScan.median, bareScan.p99, bareScan.max);
    std::printf("scan / floor: median %.2fx, 99th percentile %.2fx (target within 1.5x)\n", scan.median / bareScan.median,
                scan.p99 / bareScan.p99);
    std::printf("peak memory: %ld MiB (before opening the screen: %ld MiB)\n", peakKilobytes() / 1024, rssBefore / 1024);
    const bool ok = lines == kScans && session.prompt.told.isEmpty();
    if (!ok)
        std::printf("FAILED: %d lines, messages: %s\n", lines, qPrintable(session.prompt.told.join(QLatin1Char('|'))));
    return ok ? 0 : 1;
}
