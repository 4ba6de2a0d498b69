// A till that outlives its database server: the server restarted under an open
// sale, stopped during a close for longer than the read timeout, and a row held by
// another connection while a till closes. Runs against a server of its own, with
// the session's waits shortened so the suite stays fast.
#include "core/DataFrm2.h"
#include "core/Database.h"
#include "pos/DocumentCodes.h"
#include "pos/Documents.h"
#include "pos/LayBuys.h"
#include "pos/SaleClosing.h"
#include "pos/SaleRules.h"
#include "support/PosSession.h"
#include "support/PrivateServer.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr SessionTimeouts kShortWaits{2, 3, 1}; // connect, read/write, lock wait (seconds)

const QString kNotClosed = QStringLiteral("The database connection was lost; the sale was not closed. Try again.");

std::string Str(const QString &s)
{
    return s.toStdString();
}

class ConnectionFaultTest : public ::testing::Test {
protected:
    static inline PrivateServer *server = nullptr;

    static void SetUpTestSuite()
    {
        server = new PrivateServer(QStringLiteral("fault"), QStringLiteral("127.0.0.24"));
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(server && server->running());
        m_saved = TimeoutsOf(SessionKind::Till);
        SetTimeoutsOf(SessionKind::Till, kShortWaits);
    }
    void TearDown() override { SetTimeoutsOf(SessionKind::Till, m_saved); }

    SessionTimeouts m_saved;
};

// The shop's stock and an open sale with one line, as the sale screen holds them.
struct OpenSale {
    PosSession &s;
    qlonglong nr = 0;

    explicit OpenSale(PosSession &session) : s(session)
    {
        s.loginAs(3);
        TDataForm2 &dm = *s.dm;
        RunSql(dm.database(), QStringLiteral("INSERT INTO stock_db (Description, Barcode, SalesPrice, CostPrice, Qty, NonStockItem) "
                                             "VALUES ('Tea', '6001', 12.50, 8.00, 100, 'False'), "
                                             "('Milk', '6002', 3.25, 2.00, 100, 'False')"));
        dm.StockTable.close();
        dm.StockTable.open();
        dm.InvoiceTable.close();
        dm.InvoiceTable.open();
        dm.InvoiceItemTable.close();
        dm.InvoiceItemTable.open();
        dm.InvoiceTable.append();
        const QVariantHash values = NewSaleValues(dm.settings(), dm.LoginUserName);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            dm.InvoiceTable.setValue(it.key(), it.value());
        dm.InvoiceTable.post();
        nr = dm.InvoiceTable.integer(QStringLiteral("Nr"));
        scan(QStringLiteral("6001"));
    }

    // What the sale screen does for a scanned barcode: find the item in the loaded
    // stock, add the line, total the sale.
    Money scan(const QString &barcode)
    {
        TDataForm2 &dm = *s.dm;
        EXPECT_TRUE(dm.StockTable.locate(QStringLiteral("Barcode"), barcode));
        Dataset &lines = dm.InvoiceItemTable;
        lines.append();
        lines.setValue(QStringLiteral("Description"), dm.StockTable.value(QStringLiteral("Description")));
        lines.setValue(QStringLiteral("StockNo"), dm.StockTable.value(QStringLiteral("Nr")));
        lines.setValue(QStringLiteral("LinkId"), nr);
        lines.setValue(QStringLiteral("Qty"), 1);
        lines.setValue(QStringLiteral("Price"), dm.StockTable.value(QStringLiteral("SalesPrice")));
        lines.setValue(QStringLiteral("CostPrice"), dm.StockTable.value(QStringLiteral("CostPrice")));
        lines.setValue(QStringLiteral("Discount"), 0);
        lines.post();
        return SaleTotal(dm.database(), nr);
    }

    // "Close Inv" with the total the screen already shows, paid in cash.
    SaleCloseResult close(Money shown)
    {
        const Refusable<SaleCloseResult> r = CloseSale(s.dm->database(), nr, {shown, Money(), PayCode::Cash});
        EXPECT_TRUE(r.accepted()) << r.refusal().toStdString();
        return r.accepted() ? *r : SaleCloseResult();
    }
    SaleCloseResult close() { return close(total()); }
    Money total() { return SaleTotal(s.dm->database(), nr); }
};

// Seen from a connection of its own: the sale's state, its number, its lines, the
// stock of both items and the counter.
QString Ledger(PosSession &s, qlonglong nr)
{
    QSqlDatabase db = s.schema.open(QStringLiteral("observer"));
    QSqlQuery h = RunSql(db, QStringLiteral("SELECT InvClose, InvNo FROM invoice_db WHERE Nr = ?"), {nr});
    if (!h.next())
        return QStringLiteral("missing");
    return QStringLiteral("%1 #%2 lines=%3 stock=%4 counter=%5")
        .arg(h.value(0).toString())
        .arg(h.value(1).toLongLong())
        .arg(SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = ?"), {nr}).toInt())
        .arg(SqlValue(db, QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM stock_db")).toString())
        .arg(SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db")).toLongLong());
}

TEST(SessionTimeouts, TheLockWaitEndsBeforeTheReadTimeout)
{
    // A statement waiting on a row lock must fail on its own before the client
    // gives up on the server and drops the connection.
    for (SessionKind kind : {SessionKind::Till, SessionKind::Maintenance}) {
        const SessionTimeouts t = TimeoutsOf(kind);
        EXPECT_LT(t.lockWaitSeconds, t.readWriteSeconds);
    }
    EXPECT_GT(TimeoutsOf(SessionKind::Maintenance).readWriteSeconds, TimeoutsOf(SessionKind::Till).readWriteSeconds);
}

TEST_F(ConnectionFaultTest, ServerRestartUnderAnOpenSaleTheNextScanReconnectsAndNothingIsLostOrDoubled)
{
    PosSession s(server->host());
    OpenSale sale(s);
    TDataForm2 &dm = *s.dm;
    const quint64 generation = ConnectionGeneration(TDataForm2::kConnectionName);
    // The cashier is typing the customer's name when the server goes down and up.
    dm.InvoiceTable.edit();
    dm.InvoiceTable.setValue(QStringLiteral("ClientName"), QStringLiteral("Mrs Ndlovu"));

    server->restart();

    EXPECT_EQ(sale.scan(QStringLiteral("6002")), Money::fromCents(1575));
    EXPECT_EQ(ConnectionGeneration(TDataForm2::kConnectionName), generation + 1);
    dm.InvoiceTable.post(); // the typed name was kept in the edit buffer
    EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Open #0 lines=2 stock=100.00,100.00 counter=0"));
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT ClientName FROM invoice_db WHERE Nr = ?"), {sale.nr}).toString(),
              QStringLiteral("Mrs Ndlovu"));
    // The session came back with its safety settings.
    EXPECT_EQ(SqlValue(dm.database(), QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")).toInt(),
              kShortWaits.lockWaitSeconds);
    EXPECT_TRUE(SqlValue(dm.database(), QStringLiteral("SELECT @@SESSION.sql_mode")).toString().contains(QStringLiteral("STRICT_ALL_TABLES")));

    const SaleCloseResult r = sale.close();
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Close #1 lines=2 stock=99.00,99.00 counter=1"));
    EXPECT_EQ(ConnectionGeneration(TDataForm2::kConnectionName), generation + 1); // no needless reopening
}

TEST_F(ConnectionFaultTest, ServerRestartInsideAUnitOfWorkIsReportedNotReconnectedSilently)
{
    PosSession s(server->host());
    OpenSale sale(s);
    const quint64 generation = ConnectionGeneration(TDataForm2::kConnectionName);
    {
        Transaction t(s.dm->database());
        RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = Qty - 1 WHERE Barcode = '6001'"));
        server->restart();
        try {
            RunSql(s.dm->database(), QStringLiteral("UPDATE stock_db SET Qty = Qty - 1 WHERE Barcode = '6002'"));
            FAIL() << "a statement ran inside a unit of work on a connection the server had dropped";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.connectionLost()) << Str(e.message());
        }
        EXPECT_EQ(ConnectionGeneration(TDataForm2::kConnectionName), generation);
    }
    // The server rolled the first update back; the next statement outside works.
    EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Open #0 lines=1 stock=100.00,100.00 counter=0"));
    EXPECT_EQ(sale.close().invNo, 1);
    EXPECT_EQ(ConnectionGeneration(TDataForm2::kConnectionName), generation + 1);
}

TEST_F(ConnectionFaultTest, ServerStoppedDuringACloseGivesAClearMessageAndTheSaleIsClosedOnceOrNotAtAll)
{
    PosSession s(server->host());
    OpenSale sale(s);
    const Money shown = sale.scan(QStringLiteral("6002"));
    QStringList outcomes;
    // The server stops at a different moment of each close: before it, in the
    // middle of its statements, around its commit.
    for (int delayMs : {0, 1, 2, 4}) {
        QThread *stopper = QThread::create([delayMs] {
            QThread::usleep(static_cast<unsigned long>(delayMs) * 1000 + QRandomGenerator::global()->bounded(1000));
            server->pause();
        });
        QElapsedTimer clock;
        clock.start();
        stopper->start();
        QString message;
        try {
            sale.close(shown);
        } catch (const DatabaseError &e) {
            message = e.message();
        }
        stopper->wait();
        delete stopper;
        const qint64 waited = clock.elapsed();
        QThread::sleep(static_cast<unsigned long>(kShortWaits.readWriteSeconds)); // stopped for longer than the read timeout
        server->resume();
        if (message.isEmpty()) { // the close finished before the server stopped
            outcomes << QStringLiteral("closed before the stop");
            continue;
        }
        outcomes << message;
        EXPECT_LE(waited, (kShortWaits.readWriteSeconds + 2) * 1000) << Str(message);
        EXPECT_TRUE(message == kNotClosed || message.contains(QStringLiteral("it may have been closed"))) << Str(message);
        // Closed once or not at all, never half.
        const QString state = Ledger(s, sale.nr);
        EXPECT_TRUE(state == QStringLiteral("Open #0 lines=2 stock=100.00,100.00 counter=0")
                    || state == QStringLiteral("Close #1 lines=2 stock=99.00,99.00 counter=1"))
            << Str(state);
        if (state.startsWith(QStringLiteral("Close")))
            break;
    }
    // After the server resumed the till goes on without a restart: the close is
    // finished (or found done), once.
    sale.close();
    EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Close #1 lines=2 stock=99.00,99.00 counter=1")) << Str(outcomes.join(QLatin1Char('|')));
    EXPECT_FALSE(sale.close().closed);
    EXPECT_EQ(SqlValue(s.dm->database(), QStringLiteral("SELECT COUNT(*) FROM invoice_db")).toInt(), 1);
}

TEST_F(ConnectionFaultTest, RowHeldByAnotherTillEndsTheCloseWithinTheLockWaitAndTheConnectionLivesOn)
{
    PosSession s(server->host());
    OpenSale sale(s);
    const quint64 generation = ConnectionGeneration(TDataForm2::kConnectionName);
    QSqlDatabase other = s.schema.open(QStringLiteral("other_till"));
    {
        // Another till is in the middle of a close of its own: it holds the counter row.
        Transaction held(other);
        RunSql(other, QStringLiteral("SELECT InvNo FROM global_db WHERE Nr = 1 FOR UPDATE"));
        QElapsedTimer clock;
        clock.start();
        try {
            sale.close();
            FAIL() << "closed past a held lock";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Another till or window is holding a record this sale needs; "
                                                  "the sale was not closed. Try again."));
        }
        EXPECT_GE(clock.elapsed(), kShortWaits.lockWaitSeconds * 1000 - 100);
        EXPECT_LT(clock.elapsed(), kShortWaits.readWriteSeconds * 1000);
        // The same connection goes on working while the lock is still held.
        EXPECT_EQ(sale.total(), Money::fromCents(1250));
        EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Open #0 lines=1 stock=100.00,100.00 counter=0"));
    }
    EXPECT_TRUE(sale.close().closed);
    EXPECT_EQ(Ledger(s, sale.nr), QStringLiteral("Close #1 lines=1 stock=99.00,100.00 counter=1"));
    EXPECT_EQ(ConnectionGeneration(TDataForm2::kConnectionName), generation);
}

// A lay-buy payment told in the lay-buy's words: the server stopped (the
// connection given up after the read timeout) and the document held by another
// till; either way nothing was taken, and after it the payment is taken once.
TEST_F(ConnectionFaultTest, ALayBuyPaymentCutOffOrHeldElsewhereIsToldAsNotTakenAndTakenOnceAfter)
{
    PosSession s(server->host());
    OpenSale sale(s);
    const QSqlDatabase db = s.dm->database();
    const Refusable<LayBuyAccepted> made =
        AcceptLayBuy(db, sale.nr, {Money::units(2), 6, QStringLiteral("Cash"), QStringLiteral("ann")});
    ASSERT_TRUE(made.accepted()) << Str(made.refusal());
    const auto pay = [&] { return TakeLayBuyPayment(db, sale.nr, Money::units(1), QStringLiteral("Cash"), QStringLiteral("ann"), 20240201); };
    const auto payments = [&] {
        return SqlValue(s.schema.open(QStringLiteral("observer")), QStringLiteral("SELECT COUNT(*) FROM trans_db")).toInt();
    };
    const int before = payments();

    server->pause();
    try {
        (void)pay();
        ADD_FAILURE() << "a payment was taken from a server that does not answer";
    } catch (const DatabaseError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The database connection was lost; the payment was not taken. Try again."));
    }
    server->resume();
    EXPECT_EQ(payments(), before);

    {
        QSqlDatabase other = s.schema.open(QStringLiteral("other_till"));
        Transaction held(other);
        RunSql(other, QStringLiteral("SELECT Nr FROM invoice_db WHERE Nr = ? FOR UPDATE"), {sale.nr});
        try {
            (void)pay();
            ADD_FAILURE() << "paid past a held lock";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Another till or window is holding a record this lay-buy needs; "
                                                  "the payment was not taken. Try again."));
        }
    }
    EXPECT_EQ(payments(), before);
    const Refusable<LayBuyPayment> paid = pay();
    ASSERT_TRUE(paid.accepted()) << Str(paid.refusal());
    EXPECT_EQ(paid->owingBefore - paid->owingAfter, Money::units(1));
    EXPECT_EQ(payments(), before + 1);
}

} // namespace
