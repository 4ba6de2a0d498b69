#include "SaleClosing.h"

#include "DocumentCodes.h"
#include "Documents.h"
#include "Numbering.h"

#include "core/Database.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/UnitOfWork.h"

namespace {

SaleCloseResult closeOnce(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &v)
{
    Transaction t(db);
    NativeStatement &head = NativeSql::statement(db, QStringLiteral("SELECT InvClose, InvNo FROM invoice_db WHERE Nr = ? FOR UPDATE"));
    head.exec({documentNr});
    if (!head.next())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    const QString state = head.value(0).toString();
    SaleCloseResult r;
    r.invNo = head.value(1).toLongLong();
    while (head.next()) {
    }
    if (state == DocState::Close || state == DocState::LaybC || state == DocState::LaybO)
        return r; // a closed sale or a lay-buy is never closed again
    // Closes are taken one at a time through the counter row, so their stock updates
    // never cross each other; a number already given (a quote) is kept.
    const qlonglong counter = LockCounter(db, Counter::Sales);
    if (r.invNo == 0)
        r.invNo = RaiseCounter(db, Counter::Sales, counter);
    NativeSql::exec(db, QStringLiteral("UPDATE invoice_db SET InvNo = ?, InvClose = ?, InvTotal = ?, AmmTendered = ?, "
                                       "Premium = ?, InvoiceType = ? WHERE Nr = ?"),
                    {r.invNo, DocState::Close, QVariant::fromValue(v.total), QVariant::fromValue(v.firstTender),
                     QVariant::fromValue(v.secondTender), v.payCode, documentNr});
    DeductInvoiceStock(db, documentNr);
    t.commit();
    r.closed = true;
    return r;
}

} // namespace

SaleCloseResult CloseSale(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &values)
{
    // Closing again is safe: a closed sale is never closed twice.
    return RunUnitOfWork([&] { return closeOnce(db, documentNr, values); },
                         {QStringLiteral("The database connection was lost; the sale was not closed. Try again."),
                          QStringLiteral("The database connection was lost while the sale was being saved; "
                                         "it may have been closed. Try again: a closed sale is not closed twice."),
                          QStringLiteral("Another till or window is holding a record this sale needs; "
                                         "the sale was not closed. Try again."),
                          {}});
}
