/*
 * Makes a branch's data by fixed formulas, runs the exchange in a helper process that can be
 * killed midway, and compares the two databases afterwards. A send goes through makeBranch(), the
 * runs and checkSent(); taking stock goes through makeItemsToTake(), makeTransfers(), the runs and
 * checkTaken(), with the expected stock gathered in a map of cents. The checks repeat some of the
 * formulas, so a change to the made data must be carried over to them.
 */
#include "ExchangeRuns.h"

#include "branches/ExchangeSql.h"
#include "core/Database.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>

#include <csignal>

QString Code(int i)
{
    return QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0'));
}

// The leading newline ties the match to the start of a line. Output without that line, as from a
// run killed early, gives 0.
unsigned long long Retries(const QString &output)
{
    return QRegularExpression(QStringLiteral("\nretries (\\d+)")).match(output).captured(1).toULongLong();
}

int Switches(const QString &output)
{
    return QRegularExpression(QStringLiteral("\nswitched (\\d+)")).match(output).captured(1).toInt();
}

// Nr equals InvNo, so lines can link to documents without reading numbers back. Document 7 gets 1
// + 7 % 3 = 2 lines at 1.49 and 1.50, a total of 2.99 (prices only, quantities left out), cash-up
// 1 and state LaybC. documents should be a multiple of 10: with 25, two cash-ups are made but
// documents 21 to 25 name a third.
void ExchangeRunsTest::makeBranch(const QSqlDatabase &db, int branchNo, int documents, int payments)
{
    QVariantList items;
    for (int c = 0; c < kCodes; ++c) {
        items << Code(c) << QStringLiteral("Item \xF0\x9F\x93\xA6 '%1'").arg(c) << QString::number(kStart);
        RunSql(hq, QStringLiteral("INSERT INTO stock_db (LMStockNo, Qty, BranchNo) VALUES (?, ?, ?)"), {Code(c), kStart, branchNo});
    }
    RunSql(db, QStringLiteral("INSERT INTO stock_db (LMStockNo, Description, Qty) VALUES ") + RowPlaceholders(kCodes, 3), items);
    for (int u = 1; u <= documents / 10; ++u)
        RunSql(db, QStringLiteral("INSERT INTO cashup_db (Nr, Date, User, RealCashTotal, TotalInvoices, TimeStamp) "
                                  "VALUES (?, ?, 'mary', ?, 10, '17:00:00')"), {u, kToday, QStringLiteral("%1.%2").arg(u).arg(u % 100)});
    // Blocks of 200 documents limit the values bound in one statement. lineRows is counted apart
    // from n because a document has one to three lines and the placeholders must match the values.
    for (int start = 1; start <= documents; start += 200) {
        QVariantList docs;
        QVariantList lines;
        int n = 0;
        int lineRows = 0;
        for (int i = start; i < start + 200 && i <= documents; ++i, ++n) {
            const int count = 1 + i % 3;
            int cents = 0;
            for (int l = 0; l < count; ++l) {
                const int price = 100 + 7 * i + l;
                cents += price;
                lines << i << Code((i + l) % kCodes) << QStringLiteral("%1.%2").arg(1 + l).arg((i % 2) * 5) << price / 100.0
                      << QStringLiteral("O'Line \xF0\x9F\x98\x80 %1").arg(l);
                ++lineRows;
            }
            docs << i << i << QStringLiteral("%1.%2").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0')) << (i - 1) / 10 + 1 << branchNo
                 << (i % 7 == 0 ? QStringLiteral("LaybC") : QStringLiteral("Close"));
        }
        RunSql(db, QStringLiteral("INSERT INTO invoice_db (Nr, InvNo, InvTotal, CUSet, BranchNo, InvClose) VALUES ") + RowPlaceholders(n, 6), docs);
        RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, LMStockNo, Qty, Price, Description) VALUES ") + RowPlaceholders(lineRows, 5), lines);
    }
    QVariantList pays;
    for (int p = 1; p <= payments; ++p)
        pays << QStringLiteral("Pay \xF0\x9F\x92\xB0") << QStringLiteral("%1.%2").arg(p).arg(p % 100, 2, 10, QLatin1Char('0')) << p % 900 + 1 << branchNo;
    RunSql(db, QStringLiteral("INSERT INTO trans_db (Description, Ammount, LinkID, BranchNo) VALUES ") + RowPlaceholders(payments, 4), pays);
}

// The caller owns the process. The helper accepts four or six arguments, so helperHq must be empty
// or hold schema, addresses and wait: mid(1) then adds nothing or the last two.
QProcess *ExchangeRunsTest::startHelper(const QString &mode, const QString &branchSchemaName, int branchNo, bool progress,
                                        const QString &hqAddresses)
{
    auto *p = new QProcess;
    p->setProcessChannelMode(QProcess::MergedChannels);
    if (progress) {
        // Setting an environment replaces the inherited one, so the variable is added to a copy of
        // it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("EXCHANGE_HELPER_PROGRESS"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
    }
    QStringList args{mode, branchSchemaName, hqName(), QString::number(branchNo)};
    if (!hqAddresses.isEmpty())
        args << hqAddresses << helperHq.value(2, QStringLiteral("30"));
    else
        args << helperHq.mid(1);
    p->start(QStringLiteral(EXCHANGE_HELPER), args);
    EXPECT_TRUE(p->waitForStarted());
    return p;
}

// The time to the kill counts from the helper's first output, so its start-up does not use it up.
// With killAfterMs 0 nothing is killed and kills is not touched.
bool ExchangeRunsTest::run(const QString &mode, int killAfterMs, int *kills)
{
    std::unique_ptr<QProcess> p(startHelper(mode, branchSchema.name(), kBranch));
    if (killAfterMs > 0)
        p->waitForReadyRead(10000); // "started"
    if (killAfterMs > 0 && !p->waitForFinished(killAfterMs)) {
        ::kill(pid_t(p->processId()), SIGKILL);
        ++*kills;
    }
    if (p->state() != QProcess::NotRunning) {
        EXPECT_TRUE(p->waitForFinished(300000));
    }
    const QString out = QString::fromUtf8(p->readAll());
    // A killed process has no normal exit, and a run that printed "stopped" or an error exits
    // normally but without this line.
    const bool done = p->exitStatus() == QProcess::NormalExit && out.contains(QStringLiteral("\ndone"));
    // A run that was not killed must get through.
    if (killAfterMs == 0) {
        EXPECT_TRUE(done) << out.toStdString();
    }
    return done;
}

void ExchangeRunsTest::checkSent(const QSqlDatabase &db, int branchNo, int documents, int payments,
                                 const std::map<QString, qlonglong> &transferred)
{
    SCOPED_TRACE("branch " + std::to_string(branchNo));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE BranchNo = ?"), {branchNo}), documents);
    // A document sent twice would raise the row count above but not this one.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(DISTINCT SourceNr) FROM invoice_db WHERE SourceBranch = ?"), {branchNo}), documents);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db WHERE BranchNo = ?"), {branchNo}),
              text(db, QStringLiteral("SELECT SUM(InvTotal) FROM invoice_db")));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(l.Qty), ' ', SUM(l.Price)) FROM invoiceitem_db l "
                                      "JOIN invoice_db i ON i.Nr = l.LinkId WHERE i.BranchNo = ?"), {branchNo}),
              text(db, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(Qty), ' ', SUM(Price)) FROM invoiceitem_db")));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(RealCashTotal)) FROM cashup_db WHERE SourceBranch = ?"), {branchNo}),
              text(db, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(RealCashTotal)) FROM cashup_db")));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(COUNT(*), ' ', SUM(Ammount)) FROM trans_db WHERE SourceBranch = ?"), {branchNo}),
              QStringLiteral("%1 %2").arg(payments).arg(text(db, QStringLiteral("SELECT SUM(Ammount) FROM trans_db"))));
    // The stock copies, one per item: start less sold, plus what transfers added.
    std::map<QString, qlonglong> expected;
    // Worked in cents: an item with 12.50 sold must stand at 1000000 - 1250 = 998750. Only sold
    // codes get an entry, while every copy is read below, so the documents must sell each code at
    // least once; 20 documents do.
    QSqlQuery sold = RunSql(db, QStringLiteral("SELECT LMStockNo, CAST(? * 100 - SUM(Qty) * 100 AS SIGNED) FROM invoiceitem_db GROUP BY LMStockNo"),
                            {kStart});
    while (sold.next())
        expected[sold.value(0).toString()] = sold.value(1).toLongLong();
    for (const auto &[code, cents] : transferred)
        expected[code] += cents;
    std::map<QString, qlonglong> held;
    QSqlQuery copies = RunSql(hq, QStringLiteral("SELECT LMStockNo, CAST(Qty * 100 AS SIGNED) FROM stock_db WHERE BranchNo = ?"), {branchNo});
    while (copies.next()) {
        // Looked for before the assignment, which would overwrite the first copy and hide the
        // second.
        EXPECT_FALSE(held.count(copies.value(0).toString())) << "two copies of " << copies.value(0).toString().toStdString();
        held[copies.value(0).toString()] = copies.value(1).toLongLong();
    }
    EXPECT_EQ(held, expected);
    // Every document's cash-up is the head office's number of its branch cash-up.
    std::map<int, int> source; // head-office cash-up -> branch cash-up
    QSqlQuery c = RunSql(hq, QStringLiteral("SELECT Nr, SourceNr FROM cashup_db WHERE SourceBranch = ?"), {branchNo});
    while (c.next())
        source[c.value(0).toInt()] = c.value(1).toInt();
    // Document 25 belongs to branch cash-up (25 - 1) / 10 + 1 = 3, as in makeBranch(). A cash-up
    // missing from the map reads as 0, which no document expects, so it counts as a mismatch.
    int mismatched = 0;
    QSqlQuery d = RunSql(hq, QStringLiteral("SELECT InvNo, CUSet FROM invoice_db WHERE BranchNo = ?"), {branchNo});
    while (d.next())
        if (source[d.value(1).toInt()] != (d.value(0).toInt() - 1) / 10 + 1)
            ++mismatched;
    EXPECT_EQ(mismatched, 0);
    // The branch marks exactly what the head office holds: here, everything.
    EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE SyncHQ IS NULL")), 0);
    EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM cashup_db WHERE SyncHQ IS NULL")), 0);
    EXPECT_EQ(count(db, QStringLiteral("SELECT COUNT(*) FROM trans_db WHERE SyncHQ IS NULL")), 0);
}

// The assertion leaves only this function, so the caller goes on to its next step even when no try
// finished.
void ExchangeRunsTest::finish()
{
    int unused = 0;
    bool finished = false;
    for (int i = 0; i < 5 && !finished; ++i)
        finished = run(QStringLiteral("send"), 0, &unused);
    ASSERT_TRUE(finished);
}

// Even codes exist at the branch under the head office's number; odd ones are left for the run to
// make. cents is set here, not added to, so this must come before makeTransfers().
void ExchangeRunsTest::makeItemsToTake(std::map<QString, int> &cents)
{
    // Items the run makes take numbers the head office's never reach.
    RunSql(branch, QStringLiteral("ALTER TABLE stock_db AUTO_INCREMENT = 100000"));
    for (int c = 0; c < kCodes; ++c) {
        const qlonglong nr = addItem(hq, Code(c), QStringLiteral("1000.00"));
        if (c % 2 == 0) {
            RunSql(branch, QStringLiteral("INSERT INTO stock_db (Nr, LMStockNo, Qty) VALUES (?, ?, '5.00')"), {nr, Code(c)});
            cents[Code(c)] = 500;
        }
    }
}

void ExchangeRunsTest::makeTransfers(int first, int count, std::map<QString, int> &cents)
{
    for (int t = first; t < first + count; ++t) {
        const qlonglong transfer = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed) VALUES (?, ?, 'True')"),
                                          {kBranch, kToday}).lastInsertId().toLongLong();
        for (int l = 0; l < 10; ++l) {
            const QString code = Code((t + 3 * l) % kCodes);
            const int q = 100 + t * 10 + l;
            // BranchNo IS NULL keeps out branch copies with the same code. Without a matching item
            // no line is written, yet cents still rises, so the head office's items must be there
            // first.
            RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, LMStockNo, Qty) "
                                      "SELECT ?, Nr, LMStockNo, ? FROM stock_db WHERE LMStockNo = ? AND BranchNo IS NULL"),
                   {transfer, q / 100.0, code});
            cents[code] += q;
        }
    }
}

// An odd code that no transfer carried must be missing from both maps, not present as 0. lines is
// ten for each transfer made.
void ExchangeRunsTest::checkTaken(const std::map<QString, int> &cents, int lines)
{
    std::map<QString, int> held;
    QSqlQuery q = RunSql(branch, QStringLiteral("SELECT LMStockNo, CAST(SUM(Qty) * 100 AS SIGNED) FROM stock_db GROUP BY LMStockNo"));
    while (q.next())
        held[q.value(0).toString()] = q.value(1).toInt();
    EXPECT_EQ(held, cents);
    EXPECT_EQ(count(branch, QStringLiteral("SELECT COUNT(*) FROM transfertaken_db")), lines);
    // These counts have no filter on branch or state, so they hold only if each transfer in the
    // schema was one for this branch to take.
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsferitem_db WHERE Transfered IS NULL OR Transfered = 0")), 0);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stocktrnsfer_db WHERE Sync IS NULL")), 0);
}
