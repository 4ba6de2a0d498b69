#include "SaleClosing.h"

#include "DocumentCodes.h"
#include "Documents.h"
#include "Numbering.h"

#include "core/Database.h"
#include "core/Errors.h"

namespace {

SaleCloseResult closeOnce(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &v)
{
    Transaction t(db);
    // Closes are taken one at a time through the counter row, so their stock
    // updates never cross; a number already given (a quote) keeps it.
    const QVariant state = SqlValue(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ? FOR UPDATE"), {documentNr});
    if (!state.isValid())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    const QString code = state.toString();
    SaleCloseResult r;
    if (code == DocState::Close || code == DocState::LaybC || code == DocState::LaybO) {
        r.invNo = SqlValue(db, QStringLiteral("SELECT InvNo FROM invoice_db WHERE Nr = ?"), {documentNr}).toInt();
        return r;
    }
    SqlValue(db, QStringLiteral("SELECT InvNo FROM global_db WHERE Nr = 1 FOR UPDATE"));
    r.invNo = AssignInvoiceNumber(db, documentNr);
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ?, InvTotal = ?, AmmTendered = ?, Premium = ?, "
                              "InvoiceType = ? WHERE Nr = ?"),
           {DocState::Close, v.total.toString(), v.firstTender.toString(), v.secondTender.toString(), v.payCode,
            documentNr});
    DeductInvoiceStock(db, documentNr);
    t.commit();
    r.closed = true;
    return r;
}

} // namespace

SaleCloseResult CloseSale(const QSqlDatabase &db, qlonglong documentNr, const SaleCloseValues &values)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return closeOnce(db, documentNr, values);
        } catch (const DatabaseError &e) {
            if (!e.retryable() || attempt >= 5)
                throw;
        }
    }
}
