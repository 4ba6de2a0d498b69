// The sale screen over a stock file of 100,000 items: the time to open it, the
// time per scanned barcode (lookup, line insert, totals) over 1,000 scans into one
// sale, and the peak memory; beside the bare fetch of the same rows through the
// MariaDB C library, timed in the same run. Run with bash scripts/bench.sh.

#include "core/Database.h"
#include "core/Login.h"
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

#include <mysql.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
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
    std::vector<double> scans;
    scans.reserve(kScans);
    for (int i = 0; i < kScans; ++i) {
        const QString code = QStringLiteral("60%1").arg((i * 97) % kItems);
        form.Edit1->setText(code);
        t.restart();
        QTest::keyClick(form.Edit1, Qt::Key_Return);
        scans.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    QApplication::processEvents();
    std::sort(scans.begin(), scans.end());
    const int lines = session.dm->InvoiceItemTable.recordCount();
    std::printf("bare C library fetch of the stock rows: %.3f s\n", bare);
    std::printf("open sale screen (loads the stock rows): %.3f s  (%.2fx the bare fetch; target within 2x)\n", openSecs,
                openSecs / bare);
    std::printf("scans: %d, lines in the sale: %d, total %s\n", kScans, lines, qPrintable(form.Total->text()));
    std::printf("time per scan: median %.2f ms, 99th percentile %.2f ms, max %.2f ms\n", scans[scans.size() / 2],
                scans[scans.size() * 99 / 100], scans.back());
    std::printf("peak memory: %ld MiB (before opening the screen: %ld MiB)\n", peakKilobytes() / 1024, rssBefore / 1024);
    const bool ok = lines == kScans && session.prompt.told.isEmpty();
    if (!ok)
        std::printf("FAILED: %d lines, messages: %s\n", lines, qPrintable(session.prompt.told.join(QLatin1Char('|'))));
    return ok ? 0 : 1;
}
