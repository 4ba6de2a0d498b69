/*
 * Turns the lines of a purchase document into stock changes and closes the document around them.
 * ApplyLinesToStock looks each line up by stock code and either updates the item found or creates
 * one; it opens no transaction itself, so its caller must hold one. closeOnce is such a caller: it
 * locks the document, then the purchase counter, then the stock items, and writes number, state
 * and total last. ClosePurchaseDocument repeats or reports failed attempts, and its result feeds
 * AfterClose and PostingRequestOf.
 */
#include "PurchaseClosing.h"

#include "PurchaseDocuments.h"

#include "pos/DocumentCodes.h"
#include "pos/Numbering.h"
#include "stock/StockCode.h"

#include "core/Database.h"
#include "core/DateCodes.h"
#include "core/DocumentWrites.h"
#include "core/Errors.h"
#include "core/Money.h"
#include "core/NativeSql.h"
#include "core/UnitOfWork.h"

namespace {

// A new item's cost includes the VAT that purchase costs leave out.
Money costWithVat(Money cost)
{
    // Cents times (100 + percent) is divided by 100 for the percentage and by 100 again to reach
    // whole currency units, which Money::rounded takes. At 14 percent, a cost of 10.00 is 1000 x
    // 114 / 10000 = 11.40.
    return Money::rounded(static_cast<long double>(cost.cents()) * (100 + kVatPercent) / 10000.0L);
}

QVariant money(Money m)
{
    return QVariant::fromValue(m);
}

// "Compared as texts with exactly two decimals": a null price reads as 0.00.
bool sameMoney(const QVariant &stored, Money line)
{
    return Money::fromVariant(stored) == line;
}

// Writes the code along with the number, because CreateStockFromLine may just have generated a
// code that the stored line lacks.
void linkLine(const QSqlDatabase &db, const PurchaseLine &line)
{
    NativeSql::exec(db, QStringLiteral("UPDATE invoiceitem_db SET StockNo = ?, LMStockNo = ? WHERE Nr = ?"),
                    {line.stockNo, line.lmStockNo, line.nr});
}

} // namespace

QList<PurchaseLine> LoadPurchaseLines(const QSqlDatabase &db, qlonglong documentNr)
{
    NativeStatement &q = NativeSql::statement(db, QStringLiteral(
        "SELECT Nr, StockNo, LMStockNo, Description, ExtraDescr, Barcode, ModelNo, Qty, CostPrice, Price, Price2 "
        "FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"));
    q.exec({documentNr});
    QList<PurchaseLine> lines;
    while (q.next()) {
        PurchaseLine l;
        l.nr = q.value(0).toLongLong();
        l.stockNo = q.value(1).toLongLong(); // null: not linked
        l.lmStockNo = q.value(2).toString();
        l.description = q.value(3);
        l.extraDescr = q.value(4);
        l.barcode = q.value(5);
        l.modelNo = q.value(6);
        l.qty = Money::fromVariant(q.value(7));
        l.costPrice = Money::fromVariant(q.value(8));
        l.price = Money::fromVariant(q.value(9));
        l.price2 = Money::fromVariant(q.value(10));
        lines.append(l);
    }
    return lines;
}

std::optional<qlonglong> FindStockItem(const QSqlDatabase &db, const QString &lmStockNo)
{
    // Where several head-office items share a code, the lowest Nr wins, so repeated lookups settle
    // on the same item.
    const QVariant nr = NativeSql::value(
        db, QStringLiteral("SELECT Nr FROM stock_db WHERE LMStockNo = ? AND BranchNo IS NULL ORDER BY Nr LIMIT 1"),
        {lmStockNo});
    if (!nr.isValid() || nr.isNull())
        return std::nullopt;
    return nr.toLongLong();
}

// Works on copies of the item's values: each field is compared and replaced in memory, then one
// UPDATE writes them all, and only if something differed. The quantity is the exception, added by
// the server rather than computed here.
bool UpdateStockFromLine(const QSqlDatabase &db, qlonglong itemNr, PurchaseLine &line, StockSource source)
{
    // Locked until the close commits: the values compared are the ones replaced.
    NativeStatement &item = NativeSql::statement(db, QStringLiteral(
        "SELECT CostPrice, SalesPrice, SalesPrice2, Description, ExtraDescr FROM stock_db WHERE Nr = ? FOR UPDATE"));
    item.exec({itemNr});
    // FindStockItem reads without a lock, so the item can be deleted between that lookup and this
    // one. The line is then left unlinked if it was so before.
    if (!item.next())
        return false;
    QVariant cost = item.value(0), price = item.value(1), price2 = item.value(2);
    QVariant description = item.value(3), extraDescr = item.value(4);
    // Runs the result to its end before other statements use the connection. The values were
    // copied out above because reading on leaves the row behind.
    while (item.next()) {
    }

    bool changed = false;
    // The line's cost goes in as it is: an existing item's cost is not given VAT.
    if (!sameMoney(cost, line.costPrice)) {
        cost = money(line.costPrice);
        changed = true;
    }
    if (!sameMoney(price, line.price)) {
        price = money(line.price);
        changed = true;
    }
    // On a goods received notice Price2 is a quantity. Without the source test, receiving 12
    // pieces would set the item's second sales price to 12.00.
    if (source == StockSource::PurchaseInvoice && !sameMoney(price2, line.price2)) {
        price2 = money(line.price2);
        changed = true;
    }
    // A null text from the line reads as empty, so it too leaves the item's text alone.
    const auto text = [&changed](QVariant &stored, const QVariant &fromLine) {
        const QString t = fromLine.toString();
        if (!t.isEmpty() && t != stored.toString()) {
            stored = t;
            changed = true;
        }
    };
    text(description, line.description);
    text(extraDescr, line.extraDescr);
    // A quantity alone is reason enough to write, even with equal prices and texts. A negative one
    // counts as well and lowers the stock: -2 on an item holding 5 leaves 3.
    const Money added = line.stockQty(source);
    if (added != Money())
        changed = true;

    if (changed) {
        // The quantity goes up by the line's, whatever the tills sold meanwhile; an item
        // without a quantity (the stock import leaves it empty) counts from 0.
        NativeSql::exec(db, QStringLiteral("UPDATE stock_db SET CostPrice = ?, SalesPrice = ?, SalesPrice2 = ?, "
                                           "Description = ?, ExtraDescr = ?, Qty = COALESCE(Qty, 0) + ? WHERE Nr = ?"),
                        {cost, price, price2, description, extraDescr, money(added), itemNr});
    }
    // A line that already has a link keeps it, even if the lookup by code led to an item with
    // another number. The code needs no writing, since it is what matched.
    if (line.stockNo == 0) {
        line.stockNo = itemNr;
        NativeSql::exec(db, QStringLiteral("UPDATE invoiceitem_db SET StockNo = ? WHERE Nr = ?"), {itemNr, line.nr});
    }
    return true;
}

// Inserts the item before settling its code, because a generated code is built from the item's new
// number. The line object is updated along with the tables, so the caller sees the final code and
// link.
qlonglong CreateStockFromLine(const QSqlDatabase &db, PurchaseLine &line, StockSource source, int todayCode)
{
    NativeStatement &insert = NativeSql::statement(db, QStringLiteral(
        "INSERT INTO stock_db (Description, DateCreated, DateChanged, CostPrice, SalesPrice, SalesPrice2, Barcode, "
        "Qty, AlertQty, NonStockItem, StartingQty, LMStockNo, Changed, ExtraDescr, ModelNo) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, 'False', 0, ?, 'N', ?, ?)"));
    // For a goods received notice the second sales price is stored as null, since the line's
    // Price2 goes into Qty through stockQty instead.
    insert.exec({line.description, todayCode, todayCode, money(costWithVat(line.costPrice)), money(line.price),
                 source == StockSource::GoodsReceived ? QVariant() : money(line.price2), line.barcode,
                 money(line.stockQty(source)), line.lmStockNo, line.extraDescr, line.modelNo});
    const qlonglong nr = static_cast<qlonglong>(insert.insertId());
    // Until this update the new row carries the line's empty code. Both steps must share the
    // caller's transaction, or a failure between them would leave an item without a code.
    if (line.lmStockNo.isEmpty()) {
        line.lmStockNo = StockCodeFor(line.description.toString(), nr);
        NativeSql::exec(db, QStringLiteral("UPDATE stock_db SET LMStockNo = ? WHERE Nr = ?"), {line.lmStockNo, nr});
    }
    line.stockNo = nr;
    linkLine(db, line);
    return nr;
}

void ApplyLinesToStock(const QSqlDatabase &db, qlonglong documentNr, StockSource source, int todayCode,
                       QStringList &warnings, const std::function<void(int, int)> &afterLine)
{
    // All lines are read up front because the loop rewrites rows of the same table. The total
    // given to afterLine is therefore fixed from the start.
    QList<PurchaseLine> lines = LoadPurchaseLines(db, documentNr);
    const int total = static_cast<int>(lines.size());
    int done = 0;
    for (PurchaseLine &line : lines) {
        // The lookup is made per line, not once for the whole document, so a line can find an item
        // created by an earlier one. Two lines with the same new code and quantities 2 and 3
        // create the item with 2 and then raise it to 5.
        if (const std::optional<qlonglong> item = FindStockItem(db, line.lmStockNo)) {
            // A vanished item does not stop the close: the remaining lines are still applied and
            // the document still gets its closed state.
            if (!UpdateStockFromLine(db, *item, line, source))
                warnings << kStockUpdateWentWrong;
        } else {
            CreateStockFromLine(db, line, source, todayCode);
        }
        // Called while the transaction is open and its locks are held, so a slow callback keeps
        // other tills waiting. An exception from it would leave before the commit.
        if (afterLine)
            afterLine(++done, total);
    }
}

namespace {

// One attempt at the close. The result is built afresh each time, so a number or warning from an
// attempt that was rolled back does not reach the caller.
PurchaseCloseResult closeOnce(const QSqlDatabase &db, qlonglong documentNr, const QString &closedState,
                              const std::function<void(int, int)> &afterLine)
{
    Transaction t(db);
    NativeStatement &head = NativeSql::statement(db, QStringLiteral(
        "SELECT InvClose, InvNo, BranchNo, InvDate, ShiftSet FROM invoice_db WHERE Nr = ? FOR UPDATE"));
    head.exec({documentNr});
    if (!head.next())
        throw DatabaseError(QStringLiteral("The document no longer exists."));
    PurchaseCloseResult r;
    const QString state = head.value(0).toString();
    r.invNo = head.value(1).toLongLong();
    r.branchNo = head.value(2).toLongLong();
    r.invDate = head.value(3).toInt();
    r.shiftSet = head.value(4).toString();
    while (head.next()) {
    }
    // The stored state decides which close this is: a requisition's close takes a
    // requisition, a purchase invoice's a purchase invoice, never another kind.
    const QStringList takes = closedState == DocState::RecqC ? QStringList{DocState::RecqO, DocState::RecqC}
                                                             : QStringList{DocState::PurcO, DocState::PurcC};
    if (!takes.contains(state))
        throw WriteRefused(DocumentClosedElsewhere(DocumentTable::Invoice, state));

    // Only an open purchase invoice raises stock. A requisition gets a number and a state, and an
    // invoice already closed passes the check above but skips the lines, which makes closing again
    // harmless to the stock.
    const bool toStock = state == DocState::PurcO;
    // Closes that number a document or raise stock take turns through the counter
    // row (sales take it too), so their stock updates never cross each other.
    if (toStock || r.invNo == 0) {
        // The counter is locked even when the invoice already has its number, for the sake of the
        // turn-taking; it is raised only for a document still at 0. The document row is locked
        // before it, an order to keep in other code that takes both.
        const qlonglong counter = LockCounter(db, Counter::Purchase);
        if (r.invNo == 0)
            r.invNo = RaiseCounter(db, Counter::Purchase, counter);
    }
    if (toStock) {
        ApplyLinesToStock(db, documentNr, StockSource::PurchaseInvoice, TodayCode(), r.warnings, afterLine);
        r.stockApplied = true;
    }
    r.state = state == DocState::PurcC ? state : closedState;
    // Computed from the stored lines on each close, including that of a closed invoice, then
    // brought from four decimals to cents: 12.3456 is stored as 12.35.
    r.total = ComputePurchaseTotal(db, documentNr).stored();
    NativeSql::exec(db, QStringLiteral("UPDATE invoice_db SET InvNo = ?, InvClose = ?, InvTotal = ? WHERE Nr = ?"),
                    {r.invNo, r.state, money(r.total), documentNr});
    t.commit();
    return r;
}

} // namespace

PurchaseCloseResult ClosePurchaseDocument(const QSqlDatabase &db, qlonglong documentNr, const QString &closedState,
                                          const std::function<void(int, int)> &afterLine)
{
    // Told as what is being closed: a purchase invoice, or a branch's requisition.
    const QString what = closedState == DocState::RecqC ? QStringLiteral("requisition") : QStringLiteral("purchase invoice");
    // The four texts cover, in order, a connection lost before saving, one lost during it, a lock
    // held elsewhere, and other failures. In the last, arg fills both markers in one pass, so the
    // "%1" put in place of %2 survives as a placeholder for the reason.
    return RunUnitOfWork([&] { return closeOnce(db, documentNr, closedState, afterLine); },
                         {QStringLiteral("The database connection was lost; the %1 was not closed. Try again.").arg(what),
                          QStringLiteral("The database connection was lost while the %1 was being saved; it may have been "
                                         "closed. Close it again: its lines never go into stock twice.").arg(what),
                          QStringLiteral("Another till or window is holding a record this %1 needs; it was not closed. "
                                         "Try again.").arg(what),
                          QStringLiteral("The %1 was not closed: %2").arg(what, QStringLiteral("%1"))});
}

// A posted purchase invoice gives AlreadyPosted whether or not the ledger folder exists; the
// folder matters only for one not yet posted. A closed requisition gives Nothing even if it has a
// posting reference.
AfterPurchaseClose AfterClose(const PurchaseCloseResult &result, bool ledgerFolderExists)
{
    if (!result.shiftSet.isEmpty() || result.state != DocState::PurcC)
        return result.state == DocState::PurcC ? AfterPurchaseClose::AlreadyPosted : AfterPurchaseClose::Nothing;
    return ledgerFolderExists ? AfterPurchaseClose::OfferPosting : AfterPurchaseClose::Nothing;
}

// Takes the number from the close's result, because a document numbered by that close still had 0
// before it.
PurchasePostingRequest PostingRequestOf(qlonglong documentNr, const PurchaseCloseResult &result)
{
    return {documentNr, PurchasePostingReference(result.branchNo, result.invNo), CodeToDate(result.invDate)};
}
