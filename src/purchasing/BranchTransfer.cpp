/*
 * Copies a closed purchase invoice into a new transfer for a branch, all in one transaction. The
 * invoice row is locked and its stored state tested first; the transfer's head is inserted next,
 * because its generated number links the lines, and the lines follow. The public entry point wraps
 * this single attempt in a deadlock retry, so an attempt keeps its working data in its own locals.
 */
#include "BranchTransfer.h"

#include "pos/DocumentCodes.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"

#include <QSqlQuery>

namespace {

// A transfer line's description holds fewer characters than a purchase line's.
constexpr int kTransferDescriptionWidth = 30;

} // namespace

QString BranchTransferQuestion(const QString &branchName)
{
    return QStringLiteral("Are you sure you want to Create a Branch stock transfer for ") + branchName
        + QStringLiteral("!");
}

static Refusable<BranchTransfer> CreateTransferFromPurchaseOnce(const QSqlDatabase &db, qlonglong documentNr, qlonglong branchNr,
                                                     int todayCode)
{
    BranchTransfer r;
    Transaction t(db);
    // The lock holds the state still until the transaction ends, so the invoice cannot change
    // between this test and the copying. A null state reads as empty text and is refused.
    const QVariant state = SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ? FOR UPDATE"),
                                    {documentNr});
    if (state.toString() != DocState::PurcC)
        return Refusal{kClosePurchaseInvFirst};
    RunSql(db, QStringLiteral("INSERT INTO stocktrnsfer_db (Branch_no, `Date`, Closed) VALUES (?, ?, 'False')"),
           {branchNr, todayCode});
    // Read before the line inserts, which could replace it. The server keeps this value per
    // connection, so another till's insert does not disturb it.
    r.transferNr = SqlValue(db, QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    QSqlQuery lines = RunSql(db, QStringLiteral("SELECT StockNo, Qty, Description, LMStockNo FROM invoiceitem_db "
                                                "WHERE LinkId = ? ORDER BY Nr"),
                             {documentNr});
    QList<QVariantList> rows;
    while (lines.next()) {
        QVariant description = lines.value(2);
        // A null description is passed over because toString would turn it into empty text.
        if (!description.isNull())
            description = description.toString().left(kTransferDescriptionWidth);
        rows.append({r.transferNr, lines.value(0), lines.value(1), lines.value(1), description, lines.value(3)});
    }
    for (const QVariantList &row : rows)
        RunSql(db, QStringLiteral("INSERT INTO stocktrnsferitem_db (LinkID, StockNo, BeforeQty, Qty, Description, "
                                  "LMStockNo) VALUES (?, ?, ?, ?, ?, ?)"),
               row);
    t.commit();
    r.lines = static_cast<int>(rows.size());
    return r;
}

// Run again when the server rolled it back as a deadlock's victim (on a cluster:
// when it lost to another node's write).
Refusable<BranchTransfer> CreateTransferFromPurchase(const QSqlDatabase &db, qlonglong documentNr, qlonglong branchNr,
                                                     int todayCode)
{
    return RetryAfterDeadlock([&] { return CreateTransferFromPurchaseOnce(db, documentNr, branchNr, todayCode); });
}
