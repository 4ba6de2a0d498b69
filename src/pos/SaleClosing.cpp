#include "SaleClosing.h"

#include "DocumentCodes.h"
#include "Documents.h"
#include "Numbering.h"
#include "SaleChecks.h"
#include "SaleRules.h"

#include "core/Database.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/UnitOfWork.h"

namespace {

Refusable<SaleCloseResult> closeOnce(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &v)
{
    Transaction t(db);
    NativeStatement &head = NativeSql::statement(
        db, QStringLiteral("SELECT InvClose, InvNo, InvTotal, InvoiceType, GLDebNo FROM invoice_db WHERE Nr = ? FOR UPDATE"));
    head.exec({documentNr});
    if (!head.next())
        return Refusal{DocumentGoneElsewhere(DocumentTable::Invoice)};
    SaleCloseResult r;
    r.storedState = head.value(0).toString();
    r.invNo = head.value(1).toLongLong();
    r.total = Money::fromVariant(head.value(2));
    const QString invoiceType = head.value(3).toString();
    const QString debtor = head.value(4).toString();
    while (head.next()) {
    }
    if (r.storedState == DocState::Close || r.storedState == DocState::LaybC || r.storedState == DocState::LaybO)
        return r; // a closed sale or a lay-buy is never closed again
    // Every write of a line takes the document's lock first (DocumentWrites.h): the
    // lines added up here are the ones that stay with the closed sale.
    r.total = SaleTotal(db, documentNr);
    if (v.cashDebtorCode) {
        const Refusable<> enough = CheckEnoughMoney(r.total, v.firstTender, v.secondTender, invoiceType, debtor == *v.cashDebtorCode);
        if (!enough)
            return Refusal{enough.refusal()};
    }
    // Closes are taken one at a time through the counter row, so their stock updates
    // never cross each other; a number already given (a quote) is kept.
    const qlonglong counter = LockCounter(db, Counter::Sales);
    if (r.invNo == 0)
        r.invNo = RaiseCounter(db, Counter::Sales, counter);
    NativeSql::exec(db, QStringLiteral("UPDATE invoice_db SET InvNo = ?, InvClose = ?, InvTotal = ?, AmmTendered = ?, "
                                       "Premium = ?, InvoiceType = ? WHERE Nr = ?"),
                    {r.invNo, DocState::Close, QVariant::fromValue(r.total), QVariant::fromValue(v.firstTender),
                     QVariant::fromValue(v.secondTender), v.payCode, documentNr});
    DeductInvoiceStock(db, documentNr);
    t.commit();
    r.closed = true;
    return r;
}

} // namespace

Refusable<SaleCloseResult> CloseSale(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &values)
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
