// Closing purchase invoices under faults and contention: a closing process
// killed (SIGKILL) at random points and run again, and two workstations closing
// purchase invoices at the same moment, each with the same new stock code, while
// two tills sell the same items.
#include "PurchaseData.h"

#include "core/Database.h"
#include "pos/DocumentCodes.h"
#include "pos/SaleClosing.h"
#include "purchasing/PurchaseClosing.h"
#include "support/QtPrinters.h"
#include "support/TestEnv.h"
#include "support/TestSchema.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <barrier>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Checks that closing a purchase document is all or nothing, and that no quantity is lost or
// counted twice. One test closes documents in a worker process, kills it after a random number of
// reported lines, looks at what the database holds, and closes the same document again. The other
// runs two buyer threads and two till threads on the same eight items and compares the stock with
// totals kept in atomic counters. Quantities are compared in whole cents, so the result must be
// exact.
constexpr int kItems = 8;
constexpr qint64 kStartCents = 100000; // 1000.00 of every item

// The quantity of each item as cents, by Nr.
QMap<qlonglong, qint64> quantities(const PurchaseData &data)
{
    // Keyed by Nr and compared with ==, so an item that is missing, extra or off by one cent makes
    // two snapshots differ.
    QMap<qlonglong, qint64> q;
    QSqlQuery rows = RunSql(data.db(), QStringLiteral("SELECT Nr, Qty FROM stock_db ORDER BY Nr"));
    while (rows.next())
        q.insert(rows.value(0).toLongLong(), Money::fromVariant(rows.value(1)).cents());
    return q;
}

// What one worker run left behind: killed says only that the signal was sent, and exitCode stays
// -1 unless the process ended normally.
struct KillRun {
    QString output;
    bool killed = false;
    int exitCode = -1;
};

// Runs the worker on the document; with killAfterLines >= 0 kills it (SIGKILL)
// once it has reported that many lines, after a further random pause.
KillRun runWorker(const TestSchema &schema, qlonglong doc, int killAfterLines)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral(PURCHASE_CLOSE_WORKER), {schema.host().isEmpty() ? TestServers::get().localHost : schema.host(),
                                                    schema.name(), QString::number(doc)});
    if (!p.waitForStarted(10000))
        throw std::runtime_error("the worker does not start");
    KillRun r;
    int lines = 0;
    // With 0 the loop is skipped and the kill follows after the pause alone; with -1 there is
    // neither loop nor kill. The loop also ends when the worker exits or says nothing for ten
    // seconds.
    while (killAfterLines >= 0 && lines < killAfterLines && p.state() == QProcess::Running) {
        // Buffered lines are tried first, because waitForReadyRead() waits for new data and would
        // stall on lines that have already arrived.
        if (!p.canReadLine() && !p.waitForReadyRead(10000))
            break;
        // Takes every buffered line, so the count can pass the target: asked for 5 with 8 lines
        // waiting, it kills after 8.
        while (p.canReadLine()) {
            const QString l = QString::fromLocal8Bit(p.readLine());
            r.output += l;
            if (l.startsWith(QStringLiteral("line ")))
                ++lines;
        }
    }
    if (killAfterLines >= 0 && p.state() == QProcess::Running) {
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        r.killed = true;
    }
    p.waitForFinished(60000);
    r.output += QString::fromLocal8Bit(p.readAllStandardOutput());
    r.output += QString::fromLocal8Bit(p.readAllStandardError());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Each round writes a new document, interrupts its close, and accepts just two outcomes: untouched
// or fully closed. The close is then run again to its end, and the stock must equal the running
// total whichever outcome came first.
TEST(PurchaseCloseFault, AKilledCloseAppliesEveryLineOnceWhenRunAgain)
{
    TestSchema schema;
    QSqlDatabase db = schema.open();
    PurchaseData data(db);
    QList<qlonglong> items;
    for (int i = 0; i < kItems; ++i)
        items << data.item(QStringLiteral("Item %1").arg(i), QStringLiteral("IT%1").arg(i), QStringLiteral("1000"));

    constexpr int kRounds = 20;
    constexpr int kLines = 30;
    QMap<qlonglong, qint64> expected = quantities(data);
    int killedMidway = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Two thirds existing items, one third new codes of this round.
        const qlonglong doc = data.document();
        QMap<QString, qint64> newCodes;
        for (int l = 0; l < kLines; ++l) {
            const qint64 qty = 100 + 25 * ((round * 7 + l) % 9); // 1.00 .. 3.00
            const Money m = Money::fromCents(qty);
            if (l % 3 == 2) {
                // Here l % 6 is either 2 or 5, which gives a round two new codes with five lines
                // each; the close must create one item per code, not one per line.
                const QString code = QStringLiteral("N%1-%2").arg(round).arg(l % 6); // repeats once per round
                newCodes[code] += qty;
                data.line(doc, {.description = QStringLiteral("New %1").arg(code), .lmStockNo = code, .qty = m.toString()});
            } else {
                const qlonglong item = items[(round + l) % kItems];
                expected[item] += qty;
                data.line(doc, {.description = QStringLiteral("Item"), .lmStockNo = QStringLiteral("IT%1").arg(items.indexOf(item)),
                                .qty = m.toString()});
            }
        }
        const QMap<qlonglong, qint64> before = quantities(data);
        const QStringList counterBefore = data.dump(QStringLiteral("global_db"));

        // Anywhere from before the first line to after the last.
        const int killAt = static_cast<int>(QRandomGenerator::global()->bounded(kLines + 1));
        const KillRun killed = runWorker(schema, doc, killAt);
        SCOPED_TRACE("killed after " + std::to_string(killAt) + " lines: " + killed.output.toStdString());
        const QString state = data.head(doc, "InvClose").toString();
        // The stored state decides, not killed.killed: the signal may arrive after the close was
        // committed, and then the document is rightly PurcC.
        if (state == QStringLiteral("PurcO")) {
            // Nothing of the close is stored: no quantity, no item, no number.
            EXPECT_EQ(quantities(data), before);
            EXPECT_EQ(data.dump(QStringLiteral("global_db")), counterBefore);
            EXPECT_EQ(data.head(doc, "InvNo").toInt(), 0);
            EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ? AND StockNo <> 0"), {doc}).toInt(), 0);
            if (killed.killed)
                ++killedMidway;
        } else {
            EXPECT_EQ(state, QStringLiteral("PurcC"));
        }

        // Run even when the first worker got through: closing a document that is already PurcC
        // must exit with 0 and change no quantity.
        const KillRun rerun = runWorker(schema, doc, -1);
        ASSERT_EQ(rerun.exitCode, 0) << rerun.output;
        EXPECT_EQ(data.head(doc, "InvClose").toString(), QStringLiteral("PurcC"));
        // Numbers run 1, 2, 3 by round, so an interrupted close must not have used one up.
        EXPECT_EQ(data.head(doc, "InvNo").toInt(), round + 1);
        for (auto it = newCodes.constBegin(); it != newCodes.constEnd(); ++it) {
            EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = ?"), {it.key()}).toInt(), 1)
                << it.key();
            const qlonglong nr = data.value(QStringLiteral("SELECT Nr FROM stock_db WHERE LMStockNo = ?"), {it.key()}).toLongLong();
            // Added only now, because the Nr of a new item exists only after the close; its stock
            // is the sum of its five lines.
            expected.insert(nr, it.value());
        }
        EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ? AND StockNo = 0"), {doc}).toInt(), 0);
        // Every line applied exactly once, to the cent.
        EXPECT_EQ(quantities(data), expected);
    }
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), kRounds);
    // Integer division makes this 6 of 20 rounds in which the signal was sent and the document was
    // still open.
    EXPECT_GE(killedMidway, kRounds / 3); // most kills landed inside a close
}

// Four threads, each with its own connection. The totals in bought, sold and boughtNew are raised
// before each close, so they hold only if every close goes through.
TEST(PurchaseCloseFault, TwoBuyersAndTwoTillsOnTheSameItems)
{
    TestSchema schema;
    QSqlDatabase setup = schema.open(QStringLiteral("setup"));
    PurchaseData data(setup);
    QList<qlonglong> items;
    for (int i = 0; i < kItems; ++i)
        items << data.item(QStringLiteral("Item %1").arg(i), QStringLiteral("IT%1").arg(i), QStringLiteral("1000"));

    constexpr int kInvoicesEach = 25;
    constexpr int kSalesEach = 60;
    std::atomic<int> failures{0};
    std::atomic<qint64> bought[kItems] = {};
    std::atomic<qint64> sold[kItems] = {};
    std::atomic<qint64> boughtNew[kInvoicesEach] = {};
    // The two buyers close their n-th invoices together: both carry the same new
    // code, which neither finds in the stock file when it starts.
    std::barrier together(2);
    QList<QThread *> threads;
    for (int w = 0; w < 2; ++w) {
        threads << QThread::create([&, w] { // a buyer at the head office
            const QString name = QStringLiteral("buyer%1").arg(w);
            try {
                QSqlDatabase db = ConnectAdmin(name, schema.host(), schema.name());
                PurchaseData mine(db);
                for (int n = 0; n < kInvoicesEach; ++n) {
                    const qlonglong doc = mine.document();
                    for (int l = 0; l < 4; ++l) {
                        // For n = 0 one buyer takes items 0, 3, 6, 1 and the other 1, 4, 7, 2:
                        // item 1 comes last for one and first for the other.
                        const int i = (n + 3 * l + w) % kItems;
                        const qint64 qty = 100 * (1 + (n + l) % 3);
                        bought[i] += qty;
                        mine.line(doc, {.description = QStringLiteral("Item"), .lmStockNo = QStringLiteral("IT%1").arg(i),
                                        .qty = Money::fromCents(qty).toString()});
                    }
                    // One buyer brings 1.00 and the other 2.00, so each new item must end at 3.00
                    // whichever of them created it.
                    const qint64 newQty = 100 * (w + 1);
                    boughtNew[n] += newQty;
                    mine.line(doc, {.description = QStringLiteral("New"), .lmStockNo = QStringLiteral("NEW%1").arg(n),
                                    .qty = Money::fromCents(newQty).toString()});
                    together.arrive_and_wait();
                    ClosePurchaseDocument(db, doc, QStringLiteral("PurcC"));
                }
                // Lets go of the connection before CloseDatabase(name), since Qt wants no
                // QSqlDatabase copy in use when a connection is removed; mine ends with the try
                // block.
                db = QSqlDatabase();
            } catch (const std::exception &e) {
                ++failures;
                ADD_FAILURE() << e.what();
                together.arrive_and_drop(); // the other buyer goes on alone
            }
            CloseDatabase(name);
        });
        threads << QThread::create([&, w] { // a till selling the same items
            const QString name = QStringLiteral("till%1").arg(w);
            try {
                QSqlDatabase db = ConnectAdmin(name, schema.host(), schema.name());
                for (int n = 0; n < kSalesEach; ++n) {
                    RunSql(db, QStringLiteral("INSERT INTO invoice_db (InvClose, ClientName, BranchNo) VALUES ('Open', 'Cash', 0)"));
                    const qlonglong doc = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
                    // The two can be equal: till 1 with n = 0 gets 1 and 1, so one sale takes 3.00
                    // from a single item over two lines.
                    const int a = (n + w) % kItems, b = (n * 5 + 1) % kItems;
                    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, StockNo, Qty, Price) VALUES (?, ?, 1, 5), (?, ?, 2, 5)"),
                           {doc, items[a], doc, items[b]});
                    sold[a] += 100;
                    sold[b] += 200;
                    // The cash matches the sale, 1 x 5 + 2 x 5 = 15. A refusal is a return value,
                    // so it is turned into an exception to be counted.
                    if (!CloseSale(db, doc, {Money::units(15), Money(), PayCode::Cash}))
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
    // Stops here after a failure, because the counters may then include documents that were not
    // closed.
    ASSERT_EQ(failures, 0);

    constexpr int invoices = 2 * kInvoicesEach;
    // Fifty distinct numbers with lowest 1 and highest 50 can only be 1 to 50 without a gap or a
    // repeat.
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(DISTINCT InvNo) FROM invoice_db WHERE InvClose = 'PurcC'")).toInt(), invoices);
    EXPECT_EQ(data.value(QStringLiteral("SELECT MIN(InvNo) FROM invoice_db WHERE InvClose = 'PurcC'")).toInt(), 1);
    EXPECT_EQ(data.value(QStringLiteral("SELECT MAX(InvNo) FROM invoice_db WHERE InvClose = 'PurcC'")).toInt(), invoices);
    EXPECT_EQ(data.value(QStringLiteral("SELECT PurchaseInvNo FROM global_db")).toInt(), invoices);
    EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(DISTINCT InvNo) FROM invoice_db WHERE InvClose = 'Close'")).toInt(), 2 * kSalesEach);
    EXPECT_EQ(data.count(QStringLiteral("stock_db")), kItems + kInvoicesEach); // nothing created twice
    const QMap<qlonglong, qint64> q = quantities(data);
    for (int i = 0; i < kItems; ++i)
        EXPECT_EQ(q.value(items[i]), kStartCents + bought[i] - sold[i]) << "item " << i;
    for (int n = 0; n < kInvoicesEach; ++n) {
        const QString code = QStringLiteral("NEW%1").arg(n);
        EXPECT_EQ(data.value(QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = ?"), {code}).toInt(), 1) << code.toStdString();
        EXPECT_EQ(Money::fromVariant(data.value(QStringLiteral("SELECT SUM(Qty) FROM stock_db WHERE LMStockNo = ?"), {code})).cents(),
                  boughtNew[n].load())
            << code.toStdString();
    }
}

} // namespace
