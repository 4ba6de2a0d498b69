/*
 * Closes an open goods received notice by raising stock and changing its state in one transaction.
 * Each attempt locks the document and checks its stored state, then has ApplyLinesToStock work
 * through the lines with the received quantities, and writes the new state last. That check under
 * the lock is what keeps a second close from raising the stock again.
 */
#include "GoodsReceived.h"

#include "PurchaseClosing.h"

#include "pos/DocumentCodes.h"

#include "core/Database.h"
#include "core/DocumentWrites.h"
#include "core/UnitOfWork.h"

namespace {

Refusable<QStringList> CloseOnce(const QSqlDatabase &db, qlonglong nr, int todayCode, const std::function<void(int, int)> &afterLine)
{
    Transaction t(db);
    const StoredDocument stored = LockDocument(db, {DocumentTable::Invoice, nr});
    if (!stored.exists)
        return Refusal{DocumentGoneElsewhere(DocumentTable::Invoice)};
    // Every state but GRNO ends here, before anything is written.
    if (stored.state != DocState::GRNO)
        return Refusal{kGrnAlreadyClosed};
    // Local to the attempt, so a repeated attempt does not carry over warnings from the one rolled
    // back. afterLine has no such reset: its count can start from 1 again.
    QStringList warnings;
    ApplyLinesToStock(db, nr, StockSource::GoodsReceived, todayCode, warnings, afterLine);
    // The state goes with the stock: a notice is never left open with its stock raised.
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ? WHERE Nr = ?"), {DocState::GRNC, nr});
    t.commit();
    return warnings;
}

} // namespace

Refusable<QStringList> CloseGoodsReceived(const QSqlDatabase &db, qlonglong noticeNr, int todayCode,
                                          const std::function<void(int, int)> &afterLine)
{
    return RunUnitOfWork([&] { return CloseOnce(db, noticeNr, todayCode, afterLine); },
                         {kGrnDidNotClose + QStringLiteral(" The database connection was lost; nothing was changed."),
                          kGrnDidNotClose + QStringLiteral(" The database connection was lost while it was being saved; it may "
                                                           "have closed. Close it again: its stock is never raised twice."),
                          kGrnDidNotClose + QStringLiteral(" Another till or window is holding a record it needs; try again."),
                          kGrnDidNotClose + QStringLiteral(" %1")});
}
