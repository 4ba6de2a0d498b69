/*
 * Moves requisitions and orders from state to state in invoice_db and makes new documents out of
 * requisitions. ConvertRequisition runs ConvertOnce inside RunUnitOfWork, which is given the texts
 * for a failed attempt; ProcessRequisition leaves its work to ClosePurchaseDocument, and
 * CloseOrder changes the state alone. Conversion and closing lock the row first and judge the
 * state read with that lock, and leaving before the commit keeps nothing.
 */
#include "Requisitions.h"

#include "pos/DocumentCodes.h"

#include "core/Database.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/UnitOfWork.h"

#include <QSqlQuery>

namespace {

// Filled by position, so the order must follow the fields of UnitOfWorkTexts. The first text says
// that nothing was converted, the second that the outcome is unknown; swapping them would mislead
// the user about trying again.
const UnitOfWorkTexts kConversionTexts{
    QStringLiteral("The database connection was lost; the requisition was not converted. Try again."),
    QStringLiteral("The database connection was lost while the requisition was being converted; it may have been "
                   "converted. Look at the requisition's state before trying again."),
    QStringLiteral("Another workstation is holding this requisition; it was not converted. Try again."),
    QStringLiteral("The requisition was not converted: %1")};

// Held as QVariant so that a NULL column reaches the new header as NULL, not as 0 or empty text.
struct RequisitionHead {
    QVariant clientName, invDate, branchNo, glDebNo, invNo;
};

// Expects the row to exist: ConvertOnce has locked it and tested that before calling.
RequisitionHead ReadHead(const QSqlDatabase &db, qlonglong nr)
{
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT ClientName, InvDate, BranchNo, GLDebNo, InvNo FROM invoice_db WHERE Nr = ?"), {nr});
    q.next();
    return {q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
}

// The first second from `from` on that no document of the number and branch carries as its marker.
QString FreeMarker(const QSqlDatabase &db, const RequisitionHead &h, QDateTime from)
{
    for (;; from = from.addSecs(1)) {
        const QString marker = MarkerText(from);
        // <=> also treats two NULLs as equal. With a plain =, a requisition without a number or
        // branch would match no row, and a marker in use would look free.
        if (SqlValue(db, QStringLiteral("SELECT COUNT(*) FROM invoice_db WHERE InvNo <=> ? AND BranchNo <=> ? AND TestField = ?"),
                     {h.invNo, h.branchNo, marker}).toInt() == 0)
            return marker;
    }
}

Refusable<Conversion> ConvertOnce(const QSqlDatabase &db, qlonglong requisitionNr, ConversionTarget target,
                                  const QString &userName, bool anotherOrder, const QDateTime &now)
{
    Transaction t(db);
    const StoredDocument stored = LockDocument(db, {DocumentTable::Invoice, requisitionNr});
    if (!stored.exists)
        return Refusal{DocumentGoneElsewhere(DocumentTable::Invoice)};
    const bool converted = stored.state == DocState::RecqR;
    if (!converted && stored.state != DocState::RecqC && stored.state != DocState::RecqO)
        return Refusal{DocumentClosedElsewhere(DocumentTable::Invoice, stored.state)};
    // This is a result, not a refusal: made stays false and nr stays 0, so a caller must test made
    // before using nr.
    if (converted && target == ConversionTarget::PurchaseInvoice)
        return Conversion{};
    if (converted && !anotherOrder)
        return Refusal{DocumentClosedElsewhere(DocumentTable::Invoice, stored.state)};

    const RequisitionHead h = ReadHead(db, requisitionNr);
    const QString state = target == ConversionTarget::Order ? DocState::OrdrO : DocState::PurcO;
    Conversion c;
    c.made = true;
    c.marker = FreeMarker(db, h, now);
    RunSql(db, QStringLiteral("INSERT INTO invoice_db (ClientName, InvDate, BranchNo, GLDebNo, InvNo, InvBy, InvClose, TestField) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {h.clientName, h.invDate, h.branchNo, h.glDebNo, h.invNo, userName, state, c.marker});
    // The state belongs in the search because the requisition itself has the same number and
    // branch. FreeMarker picked a marker unused for that pair, so one row is expected.
    QSqlQuery found = RunSql(db, QStringLiteral("SELECT Nr FROM invoice_db WHERE InvNo <=> ? AND BranchNo <=> ? AND InvClose = ? "
                                                "AND TestField = ?"),
                             {h.invNo, h.branchNo, state, c.marker});
    int rows = 0;
    while (found.next()) {
        c.nr = found.value(0).toLongLong();
        ++rows;
    }
    // With two matches c.nr would hold whichever row came last, and the lines could be attached to
    // the wrong document.
    if (rows != 1)
        return Refusal{kSomethingWentWrong}; // rolled back: nothing stays
    // The first bound value is the new document's number, selected as a constant in place of the
    // old LinkId; the second picks the lines to copy. The requisition keeps its own lines.
    RunSql(db, QStringLiteral("INSERT INTO invoiceitem_db (LinkId, Description, CostPrice, Price, Price2, Qty, ExtraDescr, StockNo, "
                              "LMStockNo, Barcode, ModelNo, Discount) SELECT ?, Description, CostPrice, Price, Price2, Qty, "
                              "ExtraDescr, StockNo, LMStockNo, Barcode, ModelNo, Discount FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"),
           {c.nr, requisitionNr});
    // When another order is made the requisition is already "RecqR", so only the first conversion
    // writes its state.
    if (!converted)
        RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ? WHERE Nr = ?"), {DocState::RecqR, requisitionNr});
    t.commit();
    return c;
}

} // namespace

QString MarkerText(const QDateTime &at)
{
    // The text stops at whole seconds, which is why FreeMarker moves on by a full second: if
    // 10:00:00 and 10:00:01 are taken, it returns 10:00:02.
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

PurchaseCloseResult ProcessRequisition(const QSqlDatabase &db, qlonglong requisitionNr, const std::function<void(int, int)> &afterLine)
{
    return ClosePurchaseDocument(db, requisitionNr, DocState::RecqC, afterLine);
}

Refusable<Conversion> ConvertRequisition(const QSqlDatabase &db, qlonglong requisitionNr, ConversionTarget target,
                                         const QString &userName, bool anotherOrder, const QDateTime &now)
{
    return RunUnitOfWork([&] { return ConvertOnce(db, requisitionNr, target, userName, anotherOrder, now); }, kConversionTexts);
}

Refusable<> CloseOrder(const QSqlDatabase &db, qlonglong orderNr)
{
    Transaction t(db);
    const StoredDocument stored = LockDocument(db, {DocumentTable::Invoice, orderNr});
    if (!stored.exists)
        return Refusal{DocumentGoneElsewhere(DocumentTable::Invoice)};
    // Every state but open is refused, so a second close from another workstation writes nothing.
    if (stored.state != DocState::OrdrO)
        return Refusal{kOrderAlreadyClosed};
    RunSql(db, QStringLiteral("UPDATE invoice_db SET InvClose = ? WHERE Nr = ?"), {DocState::OrdrC, orderNr});
    t.commit();
    return {};
}
