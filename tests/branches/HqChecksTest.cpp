// A branch checked against its head office: the invoice comparison's fault list,
// the stock correction's figures, and a transfer reset at the head office
// applied at the branch once more, and once only.
#include "ExchangeFixture.h"

#include "branches/HqChecks.h"
#include "branches/RepairRuns.h"
#include "branches/StockFromHq.h"
#include "branches/StockTransfers.h"
#include "branches/ExchangeSql.h"
#include "core/Database.h"
#include "core/Errors.h"
#include "core/ExtractList.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class HqChecksTest : public ::testing::Test, public ExchangeFixture {
protected:
    ScriptedPrompt prompt;
    ExtractList faults;
    QTemporaryDir folder;

    // A document of this branch marked sent (or not: sent 0).
    qlonglong sent(int invNo, int lines, const QString &state = QStringLiteral("Close"), int sentOn = kToday)
    {
        const qlonglong nr = addDocument(invNo, state, QStringLiteral("10.00"));
        RunSql(branch, QStringLiteral("UPDATE invoice_db SET SyncHQ = ? WHERE Nr = ?"), {sentOn == 0 ? QVariant() : QVariant(sentOn), nr});
        for (int i = 0; i < lines; ++i)
            addLine(nr, QStringLiteral("K1"), QStringLiteral("1.00"), QStringLiteral("5.00"));
        return nr;
    }
    // Its copy at the head office: by source key, or (sourceNr 0) as copies were
    // made before documents carried one.
    void copy(int invNo, qlonglong sourceNr, int lines, int branchNo = kBranch, const QString &state = QStringLiteral("Close"))
    {
        const qlonglong nr = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, InvClose, BranchNo, SourceBranch, SourceNr) VALUES (?, ?, ?, ?, ?)"),
                                    {invNo, state, branchNo, sourceNr ? QVariant(branchNo) : QVariant(), sourceNr ? QVariant(sourceNr) : QVariant()})
                                 .lastInsertId().toLongLong();
        for (int i = 0; i < lines; ++i)
            RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkID, LMStockNo, Qty) VALUES (?, 'K1', '1.00')"), {nr});
    }
    int compare()
    {
        HqLink l = link();
        return CompareInvoicesWithHq(site(), l, prompt, faults);
    }
    QString file(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<none>");
    }
};

} // namespace

// One line per fault, in the order of the documents, saved where the user chose;
// documents found once with their lines, or not marked sent, give none.
TEST_F(HqChecksTest, TheComparisonListsMissingDoubledAndShortDocuments)
{
    const qlonglong fine = sent(1041, 2);
    copy(1041, fine, 2);
    sent(1042, 1);                               // missing
    sent(1043, 1);                               // doubled: two copies from before source keys
    copy(1043, 0, 1);
    copy(1043, 0, 1);
    const qlonglong shortDoc = sent(1044, 3);    // short: the head office holds two lines
    copy(1044, shortDoc, 2);
    sent(1045, 1, QStringLiteral("Close"), 0);   // not marked sent: not looked for
    sent(1046, 1);                               // only under another branch's number
    copy(1046, 0, 1, 7);
    // A purchase invoice of this branch with a sale's number: a document of its
    // own, neither a second copy of the sale nor the sale's copy.
    const qlonglong purchase = sent(1041, 1, QStringLiteral("PurcC"));
    copy(1041, purchase, 1, kBranch, QStringLiteral("PurcC"));
    sent(1047, 1);                               // one copy from before source keys
    copy(1047, 0, 1);

    const QString path = folder.filePath(QStringLiteral("faults.csv"));
    prompt.chooseFile(path);
    EXPECT_EQ(compare(), 4);
    const QString expected = QStringLiteral("\"Inv No\",\"Description\"\n"
                                            "1042,\"Invoice not at HQ marked as send!\"\n"
                                            "1043,\"Multiple Invoices found at HQ!\"\n"
                                            "1044,\"Items Count doesn't match on Invoice HQ!\"\n"
                                            "1046,\"Invoice not at HQ marked as send!\"\n");
    EXPECT_EQ(file(path), expected);
    ASSERT_EQ(prompt.fileChoices.size(), 1);
    EXPECT_EQ(prompt.fileChoices[0].title, QStringLiteral("Csv Extraction"));
    EXPECT_EQ(prompt.fileChoices[0].fileName, QStringLiteral("FaultsHQInv.csv"));
    EXPECT_EQ(prompt.fileChoices[0].defaultSuffix, QStringLiteral("csv"));
    EXPECT_TRUE(prompt.fileChoices[0].confirmOverwrite);
    EXPECT_TRUE(faults.lines().isEmpty());
    EXPECT_TRUE(prompt.told.isEmpty());

    // Cancelling the dialog writes nothing and still empties the list.
    QFile::remove(path);
    prompt.chooseFile(QString());
    EXPECT_EQ(compare(), 4);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(faults.lines().isEmpty());
}

// On the head office the checks refuse; a head office that cannot be reached is
// told, the error goes on, and no list is offered.
TEST_F(HqChecksTest, TheChecksRefuseOnTheHeadOfficeAndTellAFailedConnection)
{
    sent(1042, 1);
    HqLink l = link();
    EXPECT_EQ(CompareInvoicesWithHq(site(0), l, prompt, faults), -1);
    EXPECT_EQ(FixStockAtHq(site(0), l, prompt), -1);
    EXPECT_EQ(prompt.told, (QStringList{kAddBranchDetail, kAddBranchDetail}));
    EXPECT_EQ(opened, 0);

    prompt = ScriptedPrompt();
    bool closed = false;
    HqLink down;
    down.ping = [](const QList<HqAddress> &) { return QList<AddressPing>(); };
    down.open = [](const HqAddress &) -> QSqlDatabase { throw DatabaseError(QStringLiteral("Can't connect to server")); };
    down.close = [&closed] { closed = true; };
    EXPECT_THROW(CompareInvoicesWithHq(site(), down, prompt, faults), DatabaseError);
    EXPECT_TRUE(closed);
    closed = false;
    EXPECT_THROW(FixStockAtHq(site(), down, prompt), DatabaseError);
    EXPECT_TRUE(closed);
    EXPECT_EQ(prompt.told, (QStringList{kFaultListDidntConnect, kFaultListDidntConnect}));
    EXPECT_TRUE(prompt.fileChoices.isEmpty());
}

// Received twice (10 and 5 in taken transfers), sold three times in closed sales
// and completed lay-buys: 12 at the head office and on the branch's rows here.
// Open sales, quotes, open lay-buys, transfers not taken and another branch's
// transfers do not count; a code without a copy at the head office gets one.
TEST_F(HqChecksTest, TheStockCorrectionSetsReceivedLessSold)
{
    addItem(branch, QStringLiteral("K1"), QStringLiteral("99.00"));
    addItem(branch, QStringLiteral("N1"), QStringLiteral("4.00"));        // no copy at the head office yet
    addItem(branch, QStringLiteral("K1"), QStringLiteral("50.00"), kBranch); // a row of this branch's number here
    addItem(branch, QString(), QStringLiteral("1.00"));                  // no code: nothing to correct
    addItem(hq, QStringLiteral("K1"), QStringLiteral("500.00"));          // the head office's own
    addItem(hq, QStringLiteral("K1"), QStringLiteral("77.00"), kBranch);  // this branch's copy
    addItem(hq, QStringLiteral("K1"), QStringLiteral("33.00"), 7);        // another branch's copy

    const auto transfer = [&](int branchNo, const QVariant &sync, const QList<std::pair<QString, QString>> &lines) {
        const qlonglong t = RunSql(hq, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, Date, Closed, Sync) VALUES (?, ?, 'True', ?)"),
                                   {branchNo, kToday, sync})
                                .lastInsertId().toLongLong();
        for (const auto &[code, qty] : lines)
            RunSql(hq, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, LMStockNo, Qty) VALUES (?, ?, ?)"), {t, code, qty});
    };
    transfer(kBranch, kToday, {{QStringLiteral("K1"), QStringLiteral("10.00")}, {QStringLiteral("N1"), QStringLiteral("2.50")}});
    transfer(kBranch, kToday, {{QStringLiteral("K1"), QStringLiteral("5.00")}});
    transfer(kBranch, QVariant(), {{QStringLiteral("K1"), QStringLiteral("40.00")}}); // not taken yet
    transfer(7, kToday, {{QStringLiteral("K1"), QStringLiteral("8.00")}});

    const auto sale = [&](int invNo, const QString &state, const QString &qty) {
        addLine(addDocument(invNo, state, QStringLiteral("10.00")), QStringLiteral("K1"), qty, QStringLiteral("5.00"));
    };
    sale(1, QStringLiteral("Close"), QStringLiteral("2.00"));
    sale(2, QStringLiteral("LaybC"), QStringLiteral("1.00"));
    sale(3, QStringLiteral("Open"), QStringLiteral("4.00"));
    sale(4, QStringLiteral("Quote"), QStringLiteral("5.00"));
    sale(5, QStringLiteral("LaybO"), QStringLiteral("6.00"));

    HqLink l = link();
    EXPECT_EQ(FixStockAtHq(site(), l, prompt), 4);
    const auto qty = [&](const QSqlDatabase &db, const QString &code, const QString &where) {
        return text(db, QStringLiteral("SELECT GROUP_CONCAT(Qty ORDER BY Nr) FROM stock_db WHERE LMStockNo = ? AND ") + where, {code});
    };
    EXPECT_EQ(qty(hq, QStringLiteral("K1"), QStringLiteral("BranchNo = 3")), QStringLiteral("12.00"));
    EXPECT_EQ(qty(hq, QStringLiteral("K1"), QStringLiteral("BranchNo IS NULL")), QStringLiteral("500.00"));
    EXPECT_EQ(qty(hq, QStringLiteral("K1"), QStringLiteral("BranchNo = 7")), QStringLiteral("33.00"));
    EXPECT_EQ(qty(hq, QStringLiteral("N1"), QStringLiteral("BranchNo = 3")), QStringLiteral("2.50"));
    EXPECT_EQ(qty(branch, QStringLiteral("K1"), QStringLiteral("BranchNo = 3")), QStringLiteral("12.00"));
    EXPECT_EQ(qty(branch, QStringLiteral("K1"), QStringLiteral("BranchNo IS NULL")), QStringLiteral("99.00"));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM stock_db WHERE LMStockNo = ''")), 0);
    EXPECT_EQ(prompt.progressCaptions, QStringList{QStringLiteral("Fix Stock at HQ")});
    EXPECT_TRUE(prompt.told.isEmpty());
}

// A transfer taken by the branch, then reset at the head office and closed
// again: the branch applies it once more; further runs, and a run that finds the
// line's stamp lost, apply nothing.
TEST_F(HqChecksTest, AResetTransferIsAppliedOnceMoreAndOnceOnly)
{
    const qlonglong item = addItem(hq, QStringLiteral("K1"), QStringLiteral("100.00"));
    // The branch knows the item by the head office's number.
    RunSql(branch, QStringLiteral("INSERT INTO stock_db (Nr, LMStockNo, Description, Qty) VALUES (?, 'K1', 'Item K1', '0.00')"), {item});
    const qlonglong t = CreateTransfer(hq, kBranch, kToday);
    const Refusable<qlonglong> line = AddTransferLine(hq, t, item);
    ASSERT_TRUE(line);
    ASSERT_TRUE(SetTransferLineQty(hq, *line, QStringLiteral("4.00")));
    ASSERT_TRUE(CloseTransfer(hq, t, kToday));
    const auto take = [&] {
        prompt = ScriptedPrompt();
        prompt.answer(true);
        HqLink l = link();
        return TakeStockFromHeadOffice(site(), l, prompt).lines;
    };
    const auto stock = [&] { return text(branch, QStringLiteral("SELECT GROUP_CONCAT(Qty) FROM stock_db WHERE LMStockNo = 'K1'")); };
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(stock(), QStringLiteral("4.00"));

    ResetTransfers(hq);
    EXPECT_EQ(take(), 0); // open again: nothing to take until it is closed
    EXPECT_EQ(stock(), QStringLiteral("4.00"));
    ASSERT_TRUE(CloseTransfer(hq, t, kToday));
    EXPECT_EQ(take(), 1);
    EXPECT_EQ(stock(), QStringLiteral("8.00"));
    EXPECT_EQ(take(), 0);

    // The stamps lost after the branch applied the line: only the stamps come back.
    RunSql(hq, QStringLiteral("UPDATE stocktrnsferitem_db SET Transfered = NULL"));
    RunSql(hq, QStringLiteral("UPDATE stocktrnsfer_db SET Sync = NULL"));
    EXPECT_EQ(take(), 0);
    EXPECT_EQ(stock(), QStringLiteral("8.00"));
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Transfered, ':', Generation) FROM stocktrnsferitem_db WHERE Nr = ?"), {*line}),
              QStringLiteral("%1:1").arg(kToday));
    EXPECT_EQ(text(branch, QStringLiteral("SELECT GROUP_CONCAT(CONCAT(LineNr, ':', Generation) ORDER BY Generation) FROM transfertaken_db")),
              QStringLiteral("%1:0,%1:1").arg(*line));
}

// A head office whose transfer lines carry no reset count yet is told to be upgraded.
TEST_F(HqChecksTest, StockFromAnOlderHeadOfficeIsRefused)
{
    RunSql(hq, QStringLiteral("ALTER TABLE stocktrnsferitem_db DROP COLUMN Generation"));
    prompt.answer(true);
    HqLink l = link();
    EXPECT_EQ(TakeStockFromHeadOffice(site(), l, prompt).lines, 0);
    EXPECT_TRUE(prompt.told.contains(kHqSchemaOld));
}
