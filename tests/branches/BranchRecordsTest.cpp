// Branch records at the head office: the search, a new record's values and the
// run that deletes a branch's documents.
#include "ExchangeFixture.h"

#include "branches/BranchRecords.h"
#include "core/Database.h"

#include <gtest/gtest.h>

namespace {

class BranchRecordsTest : public ::testing::Test, public ExchangeFixture {};

} // namespace

TEST_F(BranchRecordsTest, SearchByNameOrNumberPrefixIgnoringCase)
{
    // Names come out as Shop_1, Shop_10 and Shop_12, so the number 1 and the name Shop_1 are each
    // also a prefix of a longer one. The underscore, and the percent sign given to 12 below, are
    // SQL wildcards and show whether the search takes them literally.
    for (const int nr : {1, 10, 12})
        RunSql(hq, QStringLiteral("INSERT INTO branch_db (Nr, Name) VALUES (?, ?)"), {nr, QStringLiteral("Shop_%1").arg(nr)});
    RunSql(hq, QStringLiteral("UPDATE branch_db SET Name = 'Zebra 100%' WHERE Nr = 12"));
    struct Case {
        BranchField field;
        QString text;
        qlonglong expected; // 0: "Can't find Branch"
    };
    // Number "1" must give 1 although 10 and 12 begin with it too. "Shop%" must find nothing,
    // since no name holds that percent sign; read as a pattern it would match Shop_1.
    const Case cases[] = {
        {BranchField::Number, QStringLiteral("1"), 1},   {BranchField::Number, QStringLiteral("12"), 12},
        {BranchField::Number, QStringLiteral("4"), 0},   {BranchField::Name, QStringLiteral("shop_1"), 1},
        {BranchField::Name, QStringLiteral("ZEBRA 100%"), 12}, {BranchField::Name, QStringLiteral("Zebra 1000"), 0},
        {BranchField::Name, QStringLiteral("Shop%"), 0},  {BranchField::Name, QStringLiteral("branch t"), kBranch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Refusable<qlonglong> r = FindBranch(hq, c.field, c.text);
        // A refused search compares as -1, so an unexpected refusal fails the check instead of
        // reading a result that isn't there.
        if (c.expected)
            EXPECT_EQ(r ? *r : -1, c.expected);
        else
            EXPECT_EQ(r.refusal(), QStringLiteral("Can't find Branch"));
    }
    // CONCAT gives NULL as soon as one part is NULL, so the expected text also shows that all
    // three columns were filled.
    const qlonglong fresh = InsertBranch(hq, kToday);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT CONCAT(Created, '|', LastSync, '|', StartInvNo) FROM branch_db WHERE Nr = ?"), {fresh}),
              QStringLiteral("%1|0|1").arg(kToday));
}

TEST_F(BranchRecordsTest, DeletingABranchsDocumentsTakesLinesAndItsPaymentsOnly)
{
    // Adds a closed document with one line. The line hangs on the document's Nr, the key returned
    // here, not on its InvNo, which two branches may share.
    auto doc = [&](int invNo, const QVariant &branchNo, const QString &shiftSet = QString()) {
        const qlonglong nr = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose, ShiftSet) VALUES (?, ?, 'Close', ?)"),
                                    {invNo, branchNo, shiftSet.isEmpty() ? QVariant() : QVariant(shiftSet)}).lastInsertId().toLongLong();
        RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Qty) VALUES (?, 1)"), {nr});
        return nr;
    };
    // A payment's LinkID holds the InvNo instead, so the number alone can't tell the two documents
    // 100 apart; the branch columns do. A null source leaves SourceNr null as well.
    auto pay = [&](int invNo, const QVariant &branchNo, const QVariant &source) {
        RunSql(hq, QStringLiteral("INSERT INTO trans_db (LinkID, BranchNo, SourceBranch, SourceNr, Ammount) VALUES (?, ?, ?, ?, 1)"),
               {invNo, branchNo, source, source.isNull() ? QVariant() : QVariant(invNo)});
    };
    doc(100, kBranch);
    doc(101, kBranch);
    const qlonglong other = doc(100, kBranch + 1);
    doc(200, kBranch + 1, QStringLiteral("Delete")); // left by a run that stopped
    pay(100, kBranch, kBranch);
    pay(100, QVariant(), QVariant());           // an old payment without branch: found by number
    pay(100, kBranch + 1, kBranch + 1);         // the other branch's document 100
    ScriptedPrompt prompt;
    // Answering no gives -1, distinct from a run that found nothing to delete, and all four
    // documents stay.
    prompt.answer(false);
    EXPECT_EQ(DeleteBranchDocuments(hq, kBranch, prompt).value(), -1);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 4);
    prompt.answer(true);
    // Three go: 100 and 101 of the branch, and 200, which belongs to the other branch but already
    // carries the "Delete" mark.
    EXPECT_EQ(DeleteBranchDocuments(hq, kBranch, prompt).value(), 3);
    EXPECT_EQ(prompt.asked.constLast(), kDeleteBranchDocumentsQuestion);
    EXPECT_EQ(prompt.progressCaptions, QStringList{QStringLiteral("Processing!!")});
    // Comparing the joined Nrs checks the count and the identity at once: only the other branch's
    // document 100 is left, with its single line.
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(Nr) FROM invoice_db")), QString::number(other));
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), 1);
    EXPECT_EQ(text(hq, QStringLiteral("SELECT GROUP_CONCAT(BranchNo) FROM trans_db")), QString::number(kBranch + 1));
}

// A branch record not saved has no number (null, which a field reads as 0): the
// run is refused before its question, and the head office's own documents
// (branch 0 or none) are never taken for a branch's.
TEST_F(BranchRecordsTest, TheDeleteRunRefusesABranchThatIsNotSaved)
{
    // Two head office documents, one with branch 0 and one with a null branch, each with a line
    // and a payment, so a wrongly matched branch would show in all three tables.
    for (const QVariant &own : {QVariant(0), QVariant()}) {
        const qlonglong nr = RunSql(hq, QStringLiteral("INSERT INTO invoice_db (InvNo, BranchNo, InvClose) VALUES (7, ?, 'Close')"), {own})
                                 .lastInsertId().toLongLong();
        RunSql(hq, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Qty) VALUES (?, 1)"), {nr});
        RunSql(hq, QStringLiteral("INSERT INTO trans_db (LinkID, BranchNo, Ammount) VALUES (7, ?, 1)"), {own});
    }
    // Null, zero and empty text all stand for a missing number; kBranch + 40 is a number for which
    // this test stores no branch.
    for (const QVariant &branch : {QVariant(), QVariant(0), QVariant(QStringLiteral("")), QVariant(kBranch + 40)}) {
        SCOPED_TRACE(branch.toString().toStdString());
        // A fresh prompt in each pass keeps the check for questions to that one call.
        ScriptedPrompt prompt;
        const Refusable<int> r = DeleteBranchDocuments(hq, branch, prompt);
        EXPECT_EQ(r.refusal(), kBranchNotSaved);
        EXPECT_TRUE(prompt.asked.isEmpty());
    }
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoice_db")), 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db")), 2);
    EXPECT_EQ(count(hq, QStringLiteral("SELECT COUNT(*) FROM trans_db")), 2);
}
