/*
 * Checks a branch's documents and stock quantities against the head office. Both checks hand their
 * work as a lambda to RunCheck, which refuses to run without a branch number, opens the link,
 * passes in the head-office database and closes the link afterwards. The invoice comparison
 * collects faults in the caller's list and offers the file once the link is closed. The stock fix
 * works out quantities from sales and transfers and writes them to both databases item by item.
 */
#include "HqChecks.h"

#include "ExchangeSql.h"
#include "HqConnection.h"
#include "SendToHq.h"
#include "core/Database.h"
#include "core/Errors.h"
#include "core/ExtractList.h"
#include "core/HqAddresses.h"
#include "core/Money.h"
#include "core/Prompt.h"

#include <QSqlQuery>

namespace {

// Runs a check on the open head-office link; an error closes the progress, says
// the check did not get through, and goes on to the caller. The link is closed
// however the check ends.
template <typename Check>
int RunCheck(const ExchangeSite &site, HqLink &link, Prompt &prompt, Check &&check)
{
    // Returns before the session exists, so the link is neither opened nor closed and the check's
    // lambda never starts.
    if (site.branchNumber() == 0) {
        prompt.tell(kAddBranchDetail);
        return -1;
    }
    // Made before the connection is opened, so the link is closed even when opening fails. It
    // outlives the catch block, so the closing comes after the message.
    HqSession session(link);
    try {
        // The first of the head office's addresses that answers.
        const Refusable<QList<HqAddress>> addresses = ReadHqAddresses(site.hqAddress);
        // A refused address list is thrown as an error so that it takes the same way out as a
        // failed connection.
        if (!addresses)
            throw MostrelError(addresses.refusal());
        HqConnection node(link, *addresses);
        node.open();
        // The check uses the connection directly and not through HqConnection::run(), so a
        // deadlock or a lost node is not retried here but ends the check.
        const int result = check(node.database());
        prompt.progressDone();
        return result;
    } catch (const MostrelError &) {
        prompt.progressDone();
        prompt.tell(kFaultListDidntConnect);
        throw;
    }
}

QString FaultLine(const QVariant &invNo, const QString &message)
{
    // The message is put between the quotes as it stands, so it must contain no double quote
    // itself; the fault texts in the header have none.
    return invNo.toString() + QStringLiteral(",\"") + message + QLatin1Char('"');
}

} // namespace

int CompareInvoicesWithHq(const ExchangeSite &site, HqLink &link, Prompt &prompt, ExtractList &faults)
{
    const int branch = site.branchNumber();
    const QString caption = QStringLiteral("Compare Invoice's to HQ");
    const int found = RunCheck(site, link, prompt, [&](const QSqlDatabase &hq) {
        // Emptied inside the check, so the caller's list is left as it was when there is no branch
        // number or no connection.
        faults.clear();
        faults.append(kFaultHeader);
        struct Sent {
            qlonglong nr;
            QVariant invNo;
        };
        QList<Sent> sent;
        QSqlQuery q = RunSql(site.local, QStringLiteral("SELECT `Nr`, `InvNo` FROM invoice_db WHERE `SyncHQ` IS NOT NULL AND `SyncHQ` <> 0 "
                                                        "ORDER BY `Nr`"));
        while (q.next())
            sent << Sent{q.value(0).toLongLong(), q.value(1)};
        int count = 0;
        int done = 0;
        prompt.progress(caption, 0, int(sent.size()));
        // For branch 4, a document with Nr 120 and number 1043 matches the copy with source key
        // 4/120, and also a copy numbered 1043 without a SourceNr. A copy numbered 1043 with
        // SourceNr 121 is passed over.
        for (const Sent &doc : sent) {
            // Its copy by source key, and copies from before documents carried
            // one by what identified them then. Another document of this branch
            // with the same number (a purchase invoice beside a sale) is not it.
            const QList<qlonglong> copies = Numbers(hq, QStringLiteral("SELECT `Nr` FROM invoice_db WHERE `BranchNo` = ? AND "
                                                                       "((`SourceBranch` = ? AND `SourceNr` = ?) OR (`SourceNr` IS NULL AND `InvNo` = ?)) "
                                                                       "ORDER BY `Nr`"),
                                                    {branch, branch, doc.nr, doc.invNo});
            QString fault;
            // A document gets one fault at most. Lines are compared only when exactly one copy is
            // found, since otherwise there is no single copy to compare with.
            if (copies.isEmpty()) {
                fault = kNotAtHq;
            } else if (copies.size() > 1) {
                fault = kMultipleAtHq;
            } else {
                // LinkID holds the document's Nr in its own database, so the head office is asked
                // with the copy's Nr and the local database with doc.nr.
                const QVariant theirs = SqlValue(hq, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE `LinkID` = ?"), {copies.first()});
                const QVariant ours = SqlValue(site.local, QStringLiteral("SELECT COUNT(*) FROM invoiceitem_db WHERE `LinkID` = ?"), {doc.nr});
                if (theirs.toLongLong() != ours.toLongLong())
                    fault = kItemsCountDiffers;
            }
            if (!fault.isEmpty()) {
                faults.append(FaultLine(doc.invNo, fault));
                ++count;
            }
            prompt.progress(caption, ++done, int(sent.size()));
        }
        return count;
    });
    // A check that did not run offers no file. One that found 0 faults still does, with the header
    // alone.
    if (found < 0)
        return found;
    const QString path = prompt.chooseSaveFile(ExtractList::SaveChoice(QStringLiteral("FaultsHQInv.csv")));
    // An empty path skips the saving, and the number of faults is returned all the same.
    if (!path.isEmpty()) {
        try {
            faults.saveTo(path);
        } catch (const FileError &) {
            // The list is emptied on a failed save too, before the error goes on. RunCheck has
            // already returned, so this error is not reported as a failed connection.
            faults.clear();
            throw;
        }
    }
    faults.clear();
    return found;
}

int FixStockAtHq(const ExchangeSite &site, HqLink &link, Prompt &prompt)
{
    const int branch = site.branchNumber();
    const QString caption = QStringLiteral("Fix Stock at HQ");
    return RunCheck(site, link, prompt, [&](const QSqlDatabase &hq) {
        QStringList codes;
        QSqlQuery q = RunSql(site.local, QStringLiteral("SELECT `LMStockNo` FROM stock_db ORDER BY `Nr`"));
        while (q.next())
            codes << q.value(0).toString();
        int done = 0;
        prompt.progress(caption, 0, int(codes.size()));
        for (const QString &code : codes) {
            // An item without a code has no copy at the head office to correct.
            if (code.trimmed().isEmpty()) {
                // A skipped item still counts in done, so the progress reaches its total and the
                // returned number includes it.
                prompt.progress(caption, ++done, int(codes.size()));
                continue;
            }
            // Sold: closed sales and completed lay-buys of this workstation.
            const Money sold = Money::fromVariant(SqlValue(site.local, QStringLiteral(
                "SELECT COALESCE(SUM(l.`Qty`), 0) FROM invoiceitem_db l JOIN invoice_db d ON d.`Nr` = l.`LinkID` "
                "WHERE l.`LMStockNo` = ? AND d.`InvClose` IN ('Close', 'LaybC')"), {code}));
            // The transaction covers the head office only. A copy made for a missing item and its
            // new quantity are committed together, and FindHqBranchStock comes first so that the
            // UPDATE below has a row to change.
            Transaction t(hq);
            FindHqBranchStock(site.local, hq, branch, code, site.today);
            // Received: the lines of the transfers this branch has taken.
            const Money received = Money::fromVariant(SqlValue(hq, QStringLiteral(
                "SELECT COALESCE(SUM(l.`Qty`), 0) FROM stocktrnsferitem_db l JOIN stocktrnsfer_db t ON t.`Nr` = l.`LinkID` "
                "WHERE l.`LMStockNo` = ? AND t.`Branch_No` = ? AND t.`Sync` IS NOT NULL"), {code, branch}));
            // The old quantity plays no part, so a repeated run does not add up. Received 20 and
            // sold 13 give 7; received 3 and sold 5 give -2, as nothing holds the result at 0.
            const QString qty = (received - sold).toString();
            RunSql(hq, QStringLiteral("UPDATE stock_db SET `Qty` = ? WHERE `LMStockNo` = ? AND `BranchNo` = ?"), {qty, code, branch});
            t.commit();
            // Written after the head office has committed. If this statement fails, the head
            // office keeps the new quantity and the local row the old one; a later run computes
            // and sets both again.
            RunSql(site.local, QStringLiteral("UPDATE stock_db SET `Qty` = ? WHERE `LMStockNo` = ? AND `BranchNo` = ?"), {qty, code, branch});
            prompt.progress(caption, ++done, int(codes.size()));
        }
        return done;
    });
}
