/*
 * Builds the starting values of a sale and carries out the database work done on whole documents:
 * marking sales for the end-of-shift run, lowering stock, and deleting one document or all of
 * them. Rows are tied together in two ways, and mixing them up breaks deletes: lines point at the
 * document's key Nr, payments at its InvNo together with its branch. Functions that change several
 * rows do so inside a transaction, either one opened here or the caller's. ApplyPickedDate is the
 * exception, as it changes only the current row of a Dataset.
 */
#include "Documents.h"

#include "DocumentCodes.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/Dataset.h"
#include "core/DocumentWrites.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/IniFile.h"


// A setting that does not read as a whole number gives 0, the same value as the head office, so a
// mistyped branch is not reported here.
int BranchNumber(const IniFile &settings)
{
    int n = 0;
    return IniFile::parseInteger(settings.readString(Keys::BranchNo), &n) ? n : 0;
}

// Only builds the values and writes nothing. InvNo is not among them, so a sale starts without a
// number from here.
QVariantHash NewSaleValues(const IniFile &settings, const QString &userName)
{
    return {{QStringLiteral("InvClose"), DocState::Open},
            {QStringLiteral("InvDate"), TodayCode()},
            {QStringLiteral("ClientName"), QStringLiteral("Cash")},
            {QStringLiteral("GLDebNo"), settings.readString(Keys::LMCashDebNo)},
            {QStringLiteral("InvBy"), userName},
            {QStringLiteral("BranchNo"), BranchNumber(settings)},
            {QStringLiteral("ShiftSet"), QStringLiteral("")}}; // empty text, not NULL: the end-of-shift run looks for ''
}

int MarkUnshiftedSalesEmpty(const QSqlDatabase &db)
{
    QSqlQuery q = RunSql(db, QStringLiteral("SELECT Nr FROM invoice_db WHERE ShiftSet IS NULL "
                                            "AND InvClose IN ('Open', 'Close', 'LaybO', 'LaybC')"));
    QVariantList keys;
    while (q.next())
        keys << q.value(0);
    int changed = 0;
    constexpr int kChunk = 500;
    // Works in blocks of 500 so that no statement carries more than 500 placeholders and locks are
    // held briefly. With 1200 keys the blocks are 500, 500 and 200, and each is committed before
    // the next starts.
    for (qsizetype at = 0; at < keys.size(); at += kChunk) {
        const QVariantList chunk = keys.mid(at, kChunk);
        const QString marks = QStringList(chunk.size(), QStringLiteral("?")).join(QLatin1Char(','));
        // Rows another till or window holds are left for a later opening: never waited for.
        Transaction t(db);
        // Asks for ShiftSet IS NULL again because the keys were read without locks: a row marked
        // in the meantime must not be set back to empty.
        QSqlQuery free = RunSql(db, QStringLiteral("SELECT Nr FROM invoice_db WHERE ShiftSet IS NULL AND Nr IN (%1) "
                                                   "FOR UPDATE SKIP LOCKED").arg(marks),
                                chunk);
        QVariantList locked;
        while (free.next())
            locked << free.value(0);
        if (!locked.isEmpty())
            changed += RunSql(db, QStringLiteral("UPDATE invoice_db SET ShiftSet = '' WHERE Nr IN (%1)")
                                      .arg(QStringList(locked.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                              locked)
                           .numRowsAffected();
        t.commit();
    }
    return changed;
}

void DeductInvoiceStock(const QSqlDatabase &db, qlonglong documentNr)
{
    // The lines are collected first and the updates run afterwards, so no update is sent while
    // this result is still being read.
    NativeStatement &lines = NativeSql::statement(db, QStringLiteral("SELECT StockNo, Qty FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"));
    lines.exec({documentNr});
    QList<QPair<QVariant, QVariant>> todo;
    while (lines.next())
        todo.append({lines.value(0), lines.value(1)});
    // Two lines of one item each take their own share: 10 on hand with lines of 2 and 3 leaves 5.
    for (const auto &[stockNo, qty] : todo) {
        if (stockNo.isNull() || qty.isNull())
            continue; // a line without a quantity sells none
        // An item without a quantity (the stock import leaves it empty) counts as 0 on hand.
        NativeSql::exec(db, QStringLiteral("UPDATE stock_db SET Qty = COALESCE(Qty, 0) - ? WHERE Nr = ? AND NonStockItem = 'False'"),
                        {qty, stockNo});
    }
}

Refusable<> DeleteDocument(const QSqlDatabase &db, qlonglong documentNr, const WriteRights &rights)
{
    return WriteDocument(db, {DocumentTable::Invoice, documentNr}, DocumentWrite::Delete, rights, [&] {
        // The number and branch must be read before anything is deleted, because the payment rows
        // can be found only through them.
        QSqlQuery head = RunSql(db, QStringLiteral("SELECT InvNo, BranchNo FROM invoice_db WHERE Nr = ?"), {documentNr});
        if (!head.next())
            return;
        const qlonglong invNo = head.value(0).toLongLong();
        // Payments point at the document's number; an unnumbered document has none.
        if (invNo != 0)
            RunSql(db, QStringLiteral("DELETE FROM trans_db WHERE LinkID = ? AND COALESCE(BranchNo, 0) = ?"),
                   {invNo, head.value(1).isNull() ? 0 : head.value(1).toInt()});
        RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE LinkId = ?"), {documentNr});
        RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {documentNr});
    });
}

// Holds the whole transaction in one function, so that a retry after a deadlock repeats both
// deletes and not just the one that failed.
static void ClearAllDocumentsOnce(const QSqlDatabase &db)
{
    Transaction t(db);
    RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db"));
    RunSql(db, QStringLiteral("DELETE FROM invoice_db"));
    t.commit();
}

bool ApplyPickedDate(Dataset &document, const QDate &picked)
{
    // The dates are compared as yyyy/MM/dd text, so this relies on CodeToText writing that same
    // form. The new value goes into the Dataset row only; posting it is left to the caller.
    const QString stored = CodeToText(document.integer(QStringLiteral("InvDate")));
    const QString text = picked.toString(QStringLiteral("yyyy/MM/dd"));
    if (text == stored || text == QLatin1String("1899/12/30"))
        return false;
    document.edit();
    document.setValue(QStringLiteral("InvDate"), DateToCode(picked));
    return true;
}

// Run again when the server rolled it back as a deadlock's victim (on a cluster:
// when it lost to another node's write).
void ClearAllDocuments(const QSqlDatabase &db)
{
    return RetryAfterDeadlock([&] { return ClearAllDocumentsOnce(db); });
}
