// The bulk purchase posting killed (SIGKILL) again and again at random writes,
// over 120 purchase invoices with new creditors and new stock items and an end
// of shift left with its batch open, then run to completion: every purchase in
// the books once with its lines and marked, every creditor once with its
// details and totals, every new item once, the open batch balanced and closed,
// every table read whole by plain pxlib. The test reports where the kills
// landed. And a purchase posting killed in the middle of a document is finished
// by the next end of shift, even one that selects nothing.
#include "ledger/PurchaseFixture.h"

#include "cashup/CashUp.h"
#include "core/Database.h"
#include "ledger/LedgerError.h"
#include "ledger/PostingJournal.h"
#include "ledger/tools/LedgerBooks.h"
#include "support/TestEnv.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <set>

namespace {

constexpr int kPurchases = 120;
constexpr int kNewItems = 25;

struct HelperRun {
    bool killed = false;
    bool finished = false;
    QString landed; // the part of the run the kill landed in
    QString output;
};

// The kind of a journal record of a unit: a batch's closing, a new creditor, a document.
QString UnitKind(const QString &head)
{
    if (head.contains(QRegularExpression(QStringLiteral("\"c\":[1-9]"))))
        return QStringLiteral("batch");
    return head.contains(QLatin1String("tblAccount")) ? QStringLiteral("creditor") : QStringLiteral("document");
}

// Which part of a run a kill landed in, from the file it was writing, the first
// bytes of that write and the last unit the journal took before it.
QString Part(const QString &killLine, const QString &unitLine)
{
    const QString rest = killLine.mid(6);
    const int space = rest.indexOf(QLatin1Char(' '));
    const QString file = QFileInfo(space < 0 ? rest : rest.left(space)).fileName();
    const QString head = space < 0 ? QString() : rest.mid(space + 1);
    const QString unit = unitLine.mid(6);
    if (file == PostingJournal::FileName()) {
        if (head.startsWith(QLatin1String("{\"u\"")))
            return UnitKind(head);
        if (head.startsWith(QLatin1String("{\"m\"")) || head.startsWith(QLatin1String("{\"hm\"")))
            return QStringLiteral("marks");
        if (head.startsWith(QLatin1String("{\"tb\"")))
            return QStringLiteral("batch");
        if (head.startsWith(QLatin1String("{\"d\"")))
            return UnitKind(unit);
        return QStringLiteral("run's end");
    }
    if (file == QLatin1String("Global.DB"))
        return QStringLiteral("numbers");
    return unit.isEmpty() ? QStringLiteral("before the first unit") : UnitKind(unit);
}

class PurchaseFaultTest : public ::testing::Test, public PurchaseFixture {
protected:
    HelperRun runHelper(int killAt, const QString &from = QString())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{s.schema.name(), s.schema.host().isEmpty() ? TestServers::get().localHost : s.schema.host(),
                         s.settingsPath(), QString::number(killAt)};
        if (!from.isEmpty())
            args << from;
        p.start(QStringLiteral(PURCHASE_HELPER), args);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(120000));
        HelperRun r;
        r.output = QString::fromUtf8(p.readAll());
        r.killed = p.exitStatus() == QProcess::CrashExit;
        r.finished = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && r.output.contains(QStringLiteral("done"));
        const QStringList lines = r.output.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(QLatin1String("kill: ")))
                r.landed = Part(lines[i], i + 1 < lines.size() ? lines[i + 1] : QString());
        if (p.exitStatus() == QProcess::NormalExit && !r.finished)
            ADD_FAILURE() << "the run failed: " << r.output.toStdString();
        return r;
    }

};

// A prompt that stops an end of shift after its second sale, leaving the batch open.
class StopAfterTwo : public ScriptedPrompt {
public:
    void progress(const QString &caption, int done, int total) override
    {
        ScriptedPrompt::progress(caption, done, total);
        if (done >= 2)
            throw LedgerError(QStringLiteral("stopped for the test"));
    }
};

} // namespace

TEST_F(PurchaseFaultTest, BulkPostingKilledAgainAndAgainPostsEveryPurchaseAndCreditorOnce)
{
    // An end of shift stopped with its batch open: the first purchase run finishes it.
    for (int i = 1; i <= 4; ++i)
        addSale({.invNo = i, .total = QStringLiteral("%1.00").arg(20 * i), .tendered = QStringLiteral("%1.00").arg(20 * i)});
    {
        StopAfterTwo stopping;
        EXPECT_THROW(PostShiftToLedger({db(), s.settings(), *lm, stopping, errors}, everything(), {}), LedgerError);
    }
    ASSERT_NE(FileBytes(books.file(PostingJournal::FileName())), QByteArray());

    for (int n = 0; n < kNewItems; ++n)
        addStock(QStringLiteral("N%1").arg(n, 3, 10, QLatin1Char('0')), QStringLiteral("New item %1").arg(n), QStringLiteral("22.80"),
                 QStringLiteral("21.66"));
    std::map<qlonglong, Money> totalOf;
    std::map<qlonglong, int> linesOf;
    std::set<qlonglong> needCreditor;
    for (int i = 1; i <= kPurchases; ++i) {
        NewPurchase p;
        p.invNo = i;
        p.date = 20240102 + (i % 3) * 100 + i % 27;
        p.by = i == 60 ? QStringLiteral("nobody") : (i % 2 ? QStringLiteral("mary") : QStringLiteral("admin"));
        if (i % 3 == 0) {
            p.glDebNo = QString();
            p.supplier = QStringLiteral("%1 Supplier %2").arg(i % 6 ? QStringLiteral("ab") : QStringLiteral("Z")).arg(i);
            needCreditor.insert(i);
        } else {
            p.glDebNo = i % 3 == 1 ? QStringLiteral("CAB001") : QStringLiteral("PAI001");
        }
        Money total;
        for (int l = 0; l < 1 + i % 3; ++l) {
            const QString code = l == 0 ? QStringLiteral("N%1").arg(i % kNewItems, 3, 10, QLatin1Char('0'))
                                        : (l == 1 ? QStringLiteral("KET200") : QStringLiteral("TOA100"));
            const Money cost = Money::fromCents(500 + 7 * i + l);
            const Money qty = Money::units(1 + l);
            p.lines.push_back({code, qty.toString(), cost.toString(), QStringLiteral("22.80"), QStringLiteral("21.66"),
                               QStringLiteral("Line %1.%2").arg(i).arg(l)});
            total += Money::rounded(qty.times(cost) * 114 / 100);
        }
        totalOf[i] = total;
        linesOf[i] = int(p.lines.size());
        addPurchase(p);
    }

    // Kills: early ones (the open batch), most at random writes, a few at the end.
    std::random_device seed;
    const unsigned s0 = qEnvironmentVariableIsSet("PURCHASE_FAULT_SEED") ? qEnvironmentVariable("PURCHASE_FAULT_SEED").toUInt() : seed();
    SCOPED_TRACE("seed " + std::to_string(s0));
    std::mt19937 random(s0);
    std::map<QString, int> landed;
    int kills = 0;
    const auto count = [&](const HelperRun &r) {
        if (r.killed) {
            ++kills;
            ++landed[r.landed];
        }
        return r.killed;
    };
    // Write by write from the start until a kill lands in the open batch's closing.
    for (int k = 1; k <= 40 && landed[QStringLiteral("batch")] < 1; ++k)
        count(runHelper(k));
    for (int attempt = 0; attempt < 100 && kills < 12; ++attempt)
        count(runHelper(int(1 + random() % 300)));
    for (int k = 1; k <= 3; ++k)
        count(runHelper(k, QStringLiteral("end")));
    bool finished = false;
    for (int attempt = 0; attempt < 3 && !finished; ++attempt)
        finished = runHelper(0).finished;
    std::cout << "kills landed in";
    for (const auto &[part, n] : landed)
        std::cout << ' ' << part.toStdString() << ": " << n;
    std::cout << std::endl;
    ASSERT_TRUE(finished);
    EXPECT_GE(kills, 12);
    for (const char *part : {"creditor", "document"})
        EXPECT_GE(landed[QLatin1String(part)], 1) << part;
    EXPECT_GE(landed[QStringLiteral("batch")], 1);
    EXPECT_GE(landed[QStringLiteral("marks")] + landed[QStringLiteral("run's end")] + landed[QStringLiteral("numbers")], 1);

    expectTablesWhole();
    EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());

    // Every purchase once, with its lines and total, marked; the creditor of each
    // that had none made once, with its details and totals.
    const PxTable head = table("DocHead.DB");
    const PxTable lines = table("DocLine.DB");
    const PxTable accounts = table("Account.DB");
    const PxTable creditors = table("creditor.DB");
    const PxTable totals = table("Totals.DB");
    std::map<QString, int> docs;
    std::map<int, int> docLines;
    std::set<int> docIds;
    for (size_t r = 0; r < lines.values.size(); ++r)
        ++docLines[lines.value(int(r), QStringLiteral("WDocID")).toInt()];
    std::map<QString, std::vector<int>> accountsByCode;
    for (size_t r = 0; r < accounts.values.size(); ++r)
        accountsByCode[accounts.value(int(r), QStringLiteral("SAccountCode")).toString()].push_back(accounts.value(int(r), QStringLiteral("WAccountID")).toInt());
    for (size_t r = 0; r < head.values.size(); ++r) {
        const QString docNo = head.value(int(r), QStringLiteral("SDocNo")).toString();
        EXPECT_TRUE(docIds.insert(head.value(int(r), QStringLiteral("WDocID")).toInt()).second);
        if (!docNo.startsWith(QLatin1Char('P')))
            continue;
        ++docs[docNo];
        const qlonglong invNo = docNo.mid(1).toLongLong();
        EXPECT_EQ(docLines[head.value(int(r), QStringLiteral("WDocID")).toInt()], linesOf[invNo]) << docNo.toStdString();
        EXPECT_NEAR(head.value(int(r), QStringLiteral("FDocAmount")).toDouble(), totalOf[invNo].toDouble(), 1e-9) << docNo.toStdString();
        const QString code = value(QStringLiteral("SELECT GLDebNo FROM invoice_db WHERE InvNo = ? AND InvClose = 'PurcC'"), {invNo}).toString();
        ASSERT_EQ(accountsByCode[code].size(), 1u) << code.toStdString();
        EXPECT_EQ(head.value(int(r), QStringLiteral("WAccountID")).toInt(), accountsByCode[code].front());
    }
    QSqlQuery q = run(QStringLiteral("SELECT InvNo, ShiftSet, GLDebNo, InvBy FROM invoice_db WHERE InvClose = 'PurcC'"));
    int posted = 0;
    std::set<QString> newCodes;
    while (q.next()) {
        const qlonglong invNo = q.value(0).toLongLong();
        const QString ref = QStringLiteral("P%1").arg(invNo);
        if (q.value(3).toString() == QLatin1String("nobody")) {
            EXPECT_EQ(docs.count(ref), 0u);
            EXPECT_EQ(q.value(1).toString(), QString());
        } else {
            ++posted;
            EXPECT_EQ(docs[ref], 1) << ref.toStdString();
            EXPECT_EQ(q.value(1).toString(), ref);
        }
        if (needCreditor.count(invNo)) {
            EXPECT_FALSE(q.value(2).toString().isEmpty()) << invNo;
            EXPECT_TRUE(newCodes.insert(q.value(2).toString()).second) << "a code twice: " << q.value(2).toString().toStdString();
        }
    }
    EXPECT_EQ(posted, kPurchases - 1);
    EXPECT_EQ(int(docs.size()), posted);
    int creditorAccounts = 0;
    for (size_t r = 0; r < accounts.values.size(); ++r)
        creditorAccounts += accounts.value(int(r), QStringLiteral("WAccountTypeID")).toInt() == 2;
    EXPECT_EQ(creditorAccounts, 3 + int(needCreditor.size()));
    for (const QString &code : newCodes) {
        ASSERT_EQ(accountsByCode[code].size(), 1u) << code.toStdString();
        const int id = accountsByCode[code].front();
        EXPECT_EQ(rowsWhere(creditors, QStringLiteral("WAccountID"), qlonglong(id)).size(), 1u) << code.toStdString();
        EXPECT_EQ(int(rowsWhere(totals, QStringLiteral("WAccountID"), qlonglong(id)).size()), LedgerBooks::TotalsPerAccount) << code.toStdString();
    }
    // Every new item once.
    const PxTable stock = table("Stock.DB");
    std::map<QString, int> codes;
    for (size_t r = 0; r < stock.values.size(); ++r)
        ++codes[stock.value(int(r), QStringLiteral("SStockCode")).toString()];
    for (int n = 0; n < kNewItems; ++n)
        EXPECT_EQ(codes[QStringLiteral("N%1").arg(n, 3, 10, QLatin1Char('0'))], 1) << n;

    // The end of shift's batch balanced and closed, its two sales in the books.
    const PxTable con = table("BatCon.DB");
    EXPECT_EQ(con.values.size(), 1u);
    for (const auto &[batch, sum] : batchSums())
        EXPECT_NEAR(sum, 0.0, 1e-6) << "batch " << batch;
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvClose = 'Close' AND ShiftSet <> ''")).toInt(), 2);
}

// A purchase posting killed inside its document, then an end of shift that has
// no sale to select: it finishes the document (lines, header, mark) all the same.
TEST_F(PurchaseFaultTest, AKilledPurchasePostingIsFinishedByAnEndOfShiftWithNothingSelected)
{
    const qlonglong nr = addPurchase({.invNo = 7, .lines = {{QStringLiteral("KET200")}, {QStringLiteral("TOA100")}}});
    int k = 1;
    for (; k < 60; ++k) {
        const HelperRun r = runHelper(k);
        ASSERT_TRUE(r.killed) << "the run got through";
        const QByteArray journal = FileBytes(books.file(PostingJournal::FileName()));
        if (journal.contains("tblDocHeader") && !journal.contains("{\"d\""))
            break; // the document's unit begun, not done
    }
    ASSERT_LT(k, 60);
    EXPECT_EQ(purchaseField(nr, QStringLiteral("ShiftSet")), QString());
    ASSERT_TRUE(ShiftInvoices(db(), std::nullopt, std::nullopt).empty());

    s.prompt.told.clear();
    endOfShift();
    EXPECT_EQ(s.prompt.told, QStringList{QStringLiteral("Finished with End of Shift!")});
    expectTablesWhole();
    EXPECT_EQ(FileBytes(books.file(PostingJournal::FileName())), QByteArray());
    const PxTable head = table("DocHead.DB");
    ASSERT_EQ(head.values.size(), 1u);
    EXPECT_EQ(head.value(0, QStringLiteral("SDocNo")).toString(), QStringLiteral("P7"));
    EXPECT_EQ(table("DocLine.DB").values.size(), 2u);
    EXPECT_EQ(purchaseField(nr, QStringLiteral("ShiftSet")), QStringLiteral("P7"));
    EXPECT_EQ(table("TransAct.DB").values.size(), 0u); // nothing of a batch
}
