// The sale screen on an X server, with the program's real message boxes, while
// its database server restarts, stops answering or another till holds a row it
// needs, and when an error escapes a handler. Runs against a server of its own,
// with the session's waits shortened so the suite stays fast.
#include "SaleScreenFixture.h"

#include "core/ui/GuardedApplication.h"
#include "pos/DocumentCodes.h"
#include "support/PrivateServer.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <QToolButton>

namespace {

constexpr SessionTimeouts kShortWaits{2, 3, 1}; // connect, read/write, lock wait (seconds)

const QString kNotClosed = QStringLiteral("The database connection was lost; the sale was not closed. Try again.");
const QString kHeld =
    QStringLiteral("Another till or window is holding a record this sale needs; the sale was not closed. Try again.");

std::string Str(const QStringList &texts)
{
    return texts.join(QLatin1Char('|')).toStdString();
}

class SaleScreenFaultTest : public SaleScreenFixture {
protected:
    static inline PrivateServer *db = nullptr;
    static inline SessionTimeouts saved;

    static void SetUpTestSuite()
    {
        saved = TimeoutsOf(SessionKind::Till);
        SetTimeoutsOf(SessionKind::Till, kShortWaits);
        db = new PrivateServer(QStringLiteral("screenfault"), QStringLiteral("127.0.0.25"));
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
        SetTimeoutsOf(SessionKind::Till, saved);
    }

    SaleScreenFaultTest() : SaleScreenFixture(db ? db->host() : QString()) {}

    void SetUp() override
    {
        ASSERT_TRUE(db && db->running());
        s.connect();
        RunSql(s.dm->database(), QStringLiteral("INSERT INTO stock_db (Nr, Description, Barcode, CostPrice, SalesPrice, Qty, NonStockItem) "
                                                "VALUES (1, 'Ten', '10', 5.00, 10.00, 50, 'False'), "
                                                "(2, 'Tea', '4', 10.00, 17.49, 20, 'False')"));
    }

    // Seen from a connection of its own: each document's state and number with
    // its lines, the stock of both items and the counter.
    QString ledger()
    {
        QSqlDatabase o = s.schema.open(QStringLiteral("observer"));
        QStringList docs;
        QSqlQuery q = RunSql(o, QStringLiteral("SELECT d.InvClose, d.InvNo, (SELECT COUNT(*) FROM invoiceitem_db i WHERE i.LinkId = d.Nr) "
                                               "FROM invoice_db d ORDER BY d.Nr"));
        while (q.next())
            docs << QStringLiteral("%1 #%2 lines=%3").arg(q.value(0).toString()).arg(q.value(1).toLongLong()).arg(q.value(2).toInt());
        return QStringLiteral("%1; stock=%2 counter=%3")
            .arg(docs.join(QStringLiteral(", ")),
                 SqlValue(o, QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM stock_db")).toString())
            .arg(SqlValue(o, QStringLiteral("SELECT InvNo FROM global_db")).toLongLong());
    }
    quint64 generation() const { return ConnectionGeneration(TDataForm2::kConnectionName); }

    // F2 and Enter on the cash edit with the total it offers; no receipt wanted.
    void closeWithCash()
    {
        PressKey(Qt::Key_F2);
        EXPECT_EQ(focused(), form->CashEdit);
        boxes.answer(false);
        PressKey(Qt::Key_Return);
    }
};

TEST_F(SaleScreenFaultTest, ServerRestartUnderAnOpenSaleTheNextScanReconnectsAndTheSaleGoesOn)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    const quint64 before = generation();

    db->restart();
    // While the till was cut off the head office lowered the tea's price.
    RunSql(s.schema.open(QStringLiteral("office")), QStringLiteral("UPDATE stock_db SET SalesPrice = 15.00 WHERE Nr = 2"));

    scan(QStringLiteral("4"));
    EXPECT_TRUE(boxes.texts().isEmpty()) << Str(boxes.texts());
    EXPECT_EQ(generation(), before + 1);
    // The screen read its rows again over the new connection: the new price, both lines.
    ASSERT_EQ(lines().recordCount(), 2);
    EXPECT_EQ(f.DescDisp->text(), QStringLiteral("Tea R 15.00"));
    EXPECT_EQ(f.Total->text(), QStringLiteral("Total: R 25.00"));
    EXPECT_EQ(ledger(), QStringLiteral("Open #0 lines=2; stock=50.00,20.00 counter=0"));

    closeWithCash();
    EXPECT_EQ(boxes.asked(), QStringList{QStringLiteral("Do you want to print the Receipt?")}) << Str(boxes.texts());
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close"));
    EXPECT_EQ(ledger(), QStringLiteral("Close #1 lines=2; stock=49.00,19.00 counter=1"));
    EXPECT_EQ(generation(), before + 1); // no needless reopening
}

TEST_F(SaleScreenFaultTest, ServerStoppedDuringACloseGivesAClearMessageAndTheTillGoesOnAfterItResumes)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10"), QStringLiteral("4")});
    PressKey(Qt::Key_F2);
    ASSERT_EQ(focused(), f.CashEdit);
    boxes.answer(false); // the receipt question, once the sale closes

    db->pause();
    QElapsedTimer stopped;
    stopped.start();
    PressKey(Qt::Key_Return);
    const qint64 waited = stopped.elapsed();
    EXPECT_EQ(boxes.errors(), QStringList{kNotClosed}) << Str(boxes.texts());
    EXPECT_GE(waited, kShortWaits.readWriteSeconds * 1000 - 100);
    EXPECT_LE(waited, (kShortWaits.readWriteSeconds + 2) * 1000);
    EXPECT_EQ(boxes.pendingAnswers(), 1); // no receipt was offered
    // Stopped for longer than the read timeout, then going again.
    QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, kShortWaits.readWriteSeconds * 1000 + 500 - stopped.elapsed())));
    db->resume();
    EXPECT_EQ(ledger(), QStringLiteral("Open #0 lines=2; stock=50.00,20.00 counter=0"));

    // The cashier presses Enter again: the till reconnects by itself and closes the sale once.
    boxes.clear();
    EXPECT_EQ(focused(), f.CashEdit);
    PressKey(Qt::Key_Return);
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Close"));
    EXPECT_EQ(ledger(), QStringLiteral("Close #1 lines=2; stock=49.00,19.00 counter=1"));

    // and the next sale is rung up and closed as ever
    boxes.clear();
    newSale({QStringLiteral("10")});
    closeWithCash();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(ledger(), QStringLiteral("Close #1 lines=2, Close #2 lines=1; stock=48.00,19.00 counter=2"));
}

TEST_F(SaleScreenFaultTest, RowHeldByAnotherTillEndsTheCloseWithinTheLockWaitAndTheScreenWorksOn)
{
    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    const quint64 before = generation();
    QSqlDatabase other = s.schema.open(QStringLiteral("other_till"));
    {
        // Another till is in the middle of a close of its own: it holds the counter row.
        Transaction held(other);
        RunSql(other, QStringLiteral("SELECT InvNo FROM global_db WHERE Nr = 1 FOR UPDATE"));
        QElapsedTimer clock;
        clock.start();
        closeWithCash();
        EXPECT_EQ(boxes.errors(), QStringList{kHeld}) << Str(boxes.texts());
        EXPECT_GE(clock.elapsed(), kShortWaits.lockWaitSeconds * 1000 - 100);
        EXPECT_LT(clock.elapsed(), kShortWaits.readWriteSeconds * 1000);
        EXPECT_EQ(boxes.pendingAnswers(), 1); // no receipt was offered
        EXPECT_EQ(f.StatusLabel->text(), QStringLiteral("Inv Status: Open"));
        // The same connection works on while the lock is still held.
        scan(QStringLiteral("4"));
        EXPECT_EQ(f.Total->text(), QStringLiteral("Total: R 27.49"));
        EXPECT_EQ(ledger(), QStringLiteral("Open #0 lines=2; stock=50.00,20.00 counter=0"));
    }
    boxes.clear();
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_Return); // the answer queued above is still waiting
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(ledger(), QStringLiteral("Close #1 lines=2; stock=49.00,19.00 counter=1"));
    EXPECT_EQ(generation(), before);
}

// The program's last line of defence: an error no handler caught is shown in a
// real box, the pending edits are given up, and the screen works on.
TEST_F(SaleScreenFaultTest, AnErrorEscapingAHandlerIsShownAndTheScreenWorksOn)
{
    auto *app = static_cast<GuardedApplication *>(QCoreApplication::instance());
    const SafetyNet net(*app, prompt, *s.dm); // as the program sets it up
    const int escapedBefore = app->escapedErrors();

    TInvoiceForm &f = open();
    newSale({QStringLiteral("10")});
    // A handler that lets the server's refusal through: a name longer than its
    // column, which the server refuses under strict mode.
    const QMetaObject::Connection injected = QObject::connect(f.JvSpeedButton3, &QToolButton::clicked, [this] {
        invoice().edit();
        invoice().setValue(QStringLiteral("ClientName"), QString(300, QLatin1Char('x')));
        invoice().post();
    });
    click(f.JvSpeedButton3);
    QObject::disconnect(injected);

    EXPECT_EQ(app->escapedErrors(), escapedBefore + 1);
    ASSERT_EQ(boxes.errors().size(), 1) << Str(boxes.texts());
    EXPECT_TRUE(boxes.errors().constFirst().contains(QStringLiteral("ClientName"))) << Str(boxes.texts());
    EXPECT_EQ(invoice().state(), Dataset::State::Browse); // the refused edit was given up
    EXPECT_EQ(invoice().text(QStringLiteral("ClientName")), QStringLiteral("Cash"));

    boxes.clear();
    scan(QStringLiteral("4"));
    closeWithCash();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Do you want to print the Receipt?")});
    EXPECT_EQ(ledger(), QStringLiteral("Close #1 lines=2; stock=49.00,19.00 counter=1"));
}

} // namespace
