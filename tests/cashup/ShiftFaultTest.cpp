// The end of shift killed (SIGKILL) at random points, before a random write to
// a file or after a random time, again and again until a run finishes; then
// every document is in the books exactly once and marked, every payment posted
// once, every batch balanced with its one control row, the account totals moved
// by exactly the lines in the books, and every table read whole by plain pxlib.
#include "ShiftFixture.h"

#include "core/Database.h"
#include "ledger/PostingJournal.h"
#include "ledger/tools/LedgerBooks.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>

namespace {

constexpr int kSales = 300;
constexpr int kPayments = 40;

class ShiftFaultTest : public ::testing::Test, public ShiftFixture {
protected:
    // Sales of three months: cash sales of one to three lines, debtor invoices
    // with and without money taken, completed lay-buys with their payments, and
    // a few that are always skipped.
    void makeShift()
    {
        for (int i = 1; i <= kSales; ++i) {
            NewSale sale;
            sale.invNo = i;
            sale.date = 20240101 + (i % 3) * 100 + i % 28; // January to March
            sale.by = i % 2 ? QStringLiteral("mary") : QStringLiteral("admin");
            const int lines = 1 + i % 3;
            Money total;
            for (int l = 0; l < lines; ++l) {
                const Money price = Money::fromCents(1000 + 37 * i + 11 * l);
                sale.lines.push_back({l % 2 ? QStringLiteral("TOA100") : QStringLiteral("KET200"), QStringLiteral("1"), price.toString(),
                                   QStringLiteral("0"), QStringLiteral("Item %1.%2").arg(i).arg(l)});
                total += price;
            }
            sale.total = total.toString();
            sale.tendered = total.toString();
            if (i % 10 == 3) {
                sale.debtor = QStringLiteral("ABB001");
                sale.tendered = (i % 20 == 3) ? QStringLiteral("0.00") : Money::fromCents(total.cents() / 2).toString();
            } else if (i % 10 == 7) {
                sale.state = QStringLiteral("LaybC");
                sale.type = QStringLiteral("LayBuy");
            } else if (i % 50 == 9) {
                sale.by = QStringLiteral("nobody"); // never posted: no ledger user
            }
            addSale(sale);
        }
        for (int p = 0; p < kPayments; ++p)
            addPayment(7 + 10 * (p % 30), Money::fromCents(2500 + 13 * p).toString(), 20240105 + 100 * (p % 3) + p % 20,
                       p % 3 ? QStringLiteral("mary") : QStringLiteral("john"));
    }

    QString helper() const { return QStringLiteral(SHIFT_HELPER); }

    // One run of the helper; true when it died of SIGKILL.
    // byWrite: dies before one of its first 400 writes; else is killed from here
    // a random moment after it selected its work.
    bool killedRun(std::mt19937 &random, bool byWrite, bool *finished)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        const int killAt = byWrite ? int(1 + random() % 400) : 0;
        p.start(helper(), {s.schema.name(), s.schema.host().isEmpty() ? TestServers::get().localHost : s.schema.host(),
                           s.settingsPath(), QString::number(killAt)});
        EXPECT_TRUE(p.waitForStarted());
        if (!byWrite) {
            // Wait until it has selected its work, then kill it a little later.
            p.waitForReadyRead(20000);
            QThread::msleep(random() % 200);
            ::kill(pid_t(p.processId()), SIGKILL);
        }
        EXPECT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        *finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && out.contains(QStringLiteral("done"));
        if (p.exitStatus() == QProcess::NormalExit && !*finished)
            ADD_FAILURE() << "the run failed: " << out.toStdString();
        return p.exitStatus() == QProcess::CrashExit;
    }
};

} // namespace

TEST_F(ShiftFaultTest, KilledRunsAreFinishedByTheNextAndPostEverythingOnce)
{
    makeShift();
    std::random_device seed;
    const unsigned s0 = qEnvironmentVariableIsSet("SHIFT_FAULT_SEED") ? qEnvironmentVariable("SHIFT_FAULT_SEED").toUInt() : seed();
    SCOPED_TRACE("seed " + std::to_string(s0));
    std::mt19937 random(s0);
    // Ten kills at writes (a full run makes thousands), then kills at random
    // moments until a run gets through.
    int kills = 0;
    bool finished = false;
    for (int attempt = 0; attempt < 10; ++attempt)
        if (killedRun(random, true, &finished))
            ++kills;
    for (int attempt = 0; attempt < 200 && !finished; ++attempt)
        if (killedRun(random, attempt % 2 == 1, &finished))
            ++kills;
    ASSERT_TRUE(finished);
    EXPECT_GE(kills, 10);
    // A last run finds only the documents it always skips.
    {
        QProcess p;
        p.start(helper(), {s.schema.name(), TestServers::get().localHost, s.settingsPath(), QStringLiteral("0")});
        ASSERT_TRUE(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAll());
        EXPECT_TRUE(out.contains(QStringLiteral("selected %1 0").arg(kSales / 50)) && out.contains(QStringLiteral("done"))) << out.toStdString();
    }

    // Every table whole for plain pxlib.
    for (const QString &file : LedgerBooks::Files()) {
        if (!file.endsWith(QLatin1String(".DB"), Qt::CaseInsensitive) && !file.endsWith(QLatin1String(".db")))
            continue;
        const PxTable t = ReadWithPxlib(books.file(file));
        EXPECT_TRUE(t.error.isEmpty() && t.warnings.isEmpty()) << file.toStdString() << ": " << t.error.toStdString() << t.warnings.toStdString();
    }
    EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());

    // Every document exactly once, with its lines and total, and marked.
    const PxTable head = table("DocHead.DB");
    const PxTable lines = table("DocLine.DB");
    std::map<QString, int> docs;
    std::map<int, int> linesOf;
    std::map<int, double> amountOf;
    for (size_t r = 0; r < head.values.size(); ++r) {
        ++docs[head.value(int(r), QStringLiteral("SDocNo")).toString()];
        amountOf[head.value(int(r), QStringLiteral("WDocID")).toInt()] = head.value(int(r), QStringLiteral("FDocAmount")).toDouble();
    }
    for (size_t r = 0; r < lines.values.size(); ++r)
        ++linesOf[lines.value(int(r), QStringLiteral("WDocID")).toInt()];
    QSqlQuery q = run(QStringLiteral("SELECT i.InvNo, i.InvBy, i.ShiftSet, i.InvTotal, (SELECT COUNT(*) FROM invoiceitem_db WHERE LinkId = i.Nr) "
                                     "FROM invoice_db i"));
    int posted = 0;
    while (q.next()) {
        const QString ref = QStringLiteral("N0%1").arg(q.value(0).toLongLong());
        if (q.value(1).toString() == QLatin1String("nobody")) {
            EXPECT_EQ(docs.count(ref), 0u) << ref.toStdString();
            EXPECT_EQ(q.value(2).toString(), QString());
            continue;
        }
        ++posted;
        EXPECT_EQ(docs[ref], 1) << ref.toStdString();
        EXPECT_EQ(q.value(2).toString(), ref);
    }
    EXPECT_EQ(posted, kSales - kSales / 50);
    EXPECT_EQ(int(docs.size()), posted);
    for (size_t r = 0; r < head.values.size(); ++r) {
        const int doc = head.value(int(r), QStringLiteral("WDocID")).toInt();
        const qlonglong invNo = head.value(int(r), QStringLiteral("SDocNo")).toString().mid(2).toLongLong();
        EXPECT_EQ(linesOf[doc], value(QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db t JOIN invoice_db i ON i.Nr = t.LinkId WHERE i.InvNo = ?"), {invNo}).toInt());
        EXPECT_NEAR(amountOf[doc], value(QStringLiteral("SELECT InvTotal FROM invoice_db WHERE InvNo = ?"), {invNo}).toDouble(), 1e-9);
    }

    // Every payment once, marked; every identifier used once.
    const PxTable trans = table("TransAct.DB");
    std::map<QString, int> references;
    std::set<int> transactionIds;
    for (size_t r = 0; r < trans.values.size(); ++r) {
        ++references[trans.value(int(r), QStringLiteral("SReference")).toString()];
        EXPECT_TRUE(transactionIds.insert(trans.value(int(r), QStringLiteral("WTransactionID")).toInt()).second);
    }
    QSqlQuery pays = run(QStringLiteral("SELECT Nr, LinkID, ShiftSet FROM trans_db"));
    int payments = 0;
    while (pays.next()) {
        ++payments;
        EXPECT_EQ(references[QStringLiteral("LB%1-%2").arg(pays.value(0).toLongLong()).arg(pays.value(1).toLongLong())], 1);
        EXPECT_FALSE(pays.value(2).isNull());
    }
    EXPECT_EQ(payments, kPayments);
    const PxTable messages = table("message.DB");
    std::set<int> messageIds;
    for (size_t r = 0; r < messages.values.size(); ++r)
        EXPECT_TRUE(messageIds.insert(messages.value(int(r), QStringLiteral("WMessageID")).toInt()).second);
    for (size_t r = 0; r < trans.values.size(); ++r)
        EXPECT_TRUE(messageIds.count(trans.value(int(r), QStringLiteral("WDescriptionID")).toInt()));
    for (size_t r = 0; r < lines.values.size(); ++r)
        EXPECT_TRUE(messageIds.count(lines.value(int(r), QStringLiteral("WDescriptionID")).toInt()));

    // Every batch balanced, with exactly one control row; no control row without lines.
    const PxTable con = table("BatCon.DB");
    std::map<int, int> controls;
    for (size_t r = 0; r < con.values.size(); ++r)
        ++controls[con.value(int(r), QStringLiteral("WBatchID")).toInt()];
    const std::map<int, double> sums = batchSums();
    for (const auto &[batch, sum] : sums) {
        EXPECT_NEAR(sum, 0.0, 1e-6) << "batch " << batch;
        EXPECT_EQ(controls[batch], 1) << "batch " << batch;
    }
    EXPECT_EQ(controls.size(), sums.size());

    // The totals moved by exactly the lines in the books (and the control accounts with them).
    std::map<std::pair<int, int>, double> expected;
    std::map<int, int> types;
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts)
        types[a.id] = a.type;
    for (size_t r = 0; r < trans.values.size(); ++r) {
        const int account = trans.value(int(r), QStringLiteral("WAccountID")).toInt();
        const int period = trans.value(int(r), QStringLiteral("WPeriodID")).toInt();
        const double amount = trans.value(int(r), QStringLiteral("FAmount")).toDouble();
        std::vector<int> moved{account};
        if (types[account] == 1)
            moved.push_back(4);
        if (types[account] == 2)
            moved.push_back(5);
        for (const int a : moved) {
            expected[{a, period}] += amount;
            expected[{a, 0}] += amount;
        }
    }
    for (const LedgerBooks::Account &a : LedgerBooks::Accounts)
        for (int period = 0; period <= 13; ++period)
            EXPECT_NEAR(total(a.id, period), (expected[{a.id, period}]), 1e-6) << "account " << a.id << " period " << period;
}
