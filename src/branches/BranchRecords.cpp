/*
 * Finds a branch by the start of its name or number, inserts branch rows and deletes a branch's
 * documents. The deletion lists the documents, then strips and marks each in its own transaction;
 * a last transaction removes the marked rows. The mark in ShiftSet carries the work from one stage
 * to the next, and from a run that stopped to a later one.
 */
#include "BranchRecords.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/Prompt.h"

#include <QSqlQuery>

namespace {

// The text as a LIKE pattern that matches what begins with it, wildcards taken literally.
QString PrefixPattern(const QString &text)
{
    QString p = text;
    // The backslash is doubled first; done later, it would double the ones put before % and _.
    // "5%_a" becomes "5\%\_a%".
    p.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('%'), QStringLiteral("\\%")).replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return p + QLatin1Char('%');
}

} // namespace

Refusable<qlonglong> FindBranch(const QSqlDatabase &db, BranchField field, const QString &text)
{
    // Only these two fixed expressions are spliced into the statement; the text itself is bound. A
    // number is matched by its digits: with branches 3, 10 and 12, the text "1" finds 10.
    const QString column = field == BranchField::Name ? QStringLiteral("LOWER(`Name`)") : QStringLiteral("CAST(`Nr` AS CHAR)");
    const QVariant nr = SqlValue(db, QStringLiteral("SELECT `Nr` FROM branch_db WHERE ") + column
                                         + QStringLiteral(" LIKE LOWER(?) ORDER BY `Nr` LIMIT 1"), {PrefixPattern(text)});
    if (!nr.isValid())
        return Refusal{QStringLiteral("Can't find Branch")};
    return nr.toLongLong();
}

qlonglong InsertBranch(const QSqlDatabase &db, int today)
{
    return RunSql(db, QStringLiteral("INSERT INTO branch_db (`Created`, `LastSync`, `StartInvNo`) VALUES (?, 0, 1)"), {today})
        .lastInsertId().toLongLong();
}

Refusable<int> DeleteBranchDocuments(const QSqlDatabase &db, const QVariant &branch, Prompt &prompt)
{
    bool number = false;
    // A null skips the conversion, so number stays false and the run is refused, as it is for text
    // that is no number.
    const qlonglong branchNr = branch.isNull() ? 0 : branch.toLongLong(&number);
    if (!number || branchNr <= 0
        || SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM branch_db WHERE `Nr` = ?"), {branchNr}).toInt() == 0)
        return Refusal{kBranchNotSaved};
    if (!prompt.ask(kDeleteBranchDocumentsQuestion))
        return -1;
    QList<std::pair<qlonglong, QVariant>> docs; // Nr, InvNo of the branch's documents
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT `Nr`, `InvNo`, `BranchNo` FROM invoice_db ORDER BY `Nr`"));
    while (q.next()) {
        if (!q.value(2).isNull() && q.value(2).toLongLong() == branchNr)
            docs << std::pair{q.value(0).toLongLong(), q.value(1)};
    }
    int done = 0;
    // Each unit runs again when the server rolled it back as a deadlock's victim.
    for (const auto &[nr, invNo] : docs) {
        RetryAfterDeadlock([&] {
            Transaction t(db);
            // In the payment test SourceBranch counts before BranchNo, and a payment with neither
            // counts as this branch's. For branch 4, a payment with SourceBranch 7 and BranchNo 4
            // stays.
            RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE `LinkId` = ?"), {nr});
            // Payments are linked by document number; those another branch sent keep theirs.
            RunSql(db, QStringLiteral("DELETE FROM trans_db WHERE `LinkID` = ? AND COALESCE(`SourceBranch`, `BranchNo`, ?) = ?"),
                   {invNo, branchNr, branchNr});
            RunSql(db, QStringLiteral("UPDATE invoice_db SET `ShiftSet` = 'Delete' WHERE `Nr` = ?"), {nr});
            t.commit();
        });
        prompt.progress(QStringLiteral("Processing!!"), ++done, int(docs.size()));
    }
    // Every document marked for deletion goes, with any lines it still has.
    const int deleted = RetryAfterDeadlock([&] {
        Transaction t(db);
        // Lines go before documents, because the join needs the marked rows to find them. The
        // sweep is not limited to this branch: 5 documents now and 2 left marked earlier return 7.
        RunSql(db, QStringLiteral("DELETE l FROM invoiceitem_db l JOIN invoice_db i ON i.`Nr` = l.`LinkId` WHERE i.`ShiftSet` = 'Delete'"));
        const int rows = RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE `ShiftSet` = 'Delete'")).numRowsAffected();
        t.commit();
        return rows;
    });
    prompt.progressDone();
    return deleted;
}
