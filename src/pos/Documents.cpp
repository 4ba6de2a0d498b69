#include "Documents.h"

#include "DocumentCodes.h"

#include "core/Database.h"
#include "core/UnitOfWork.h"
#include "core/Dataset.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/NativeSql.h"
#include "core/IniFile.h"

#include <optional>

int BranchNumber(const IniFile &settings)
{
    int n = 0;
    return IniFile::parseInteger(settings.readString(Keys::BranchNo), &n) ? n : 0;
}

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
    for (qsizetype at = 0; at < keys.size(); at += kChunk) {
        const QVariantList chunk = keys.mid(at, kChunk);
        QStringList marks(chunk.size(), QStringLiteral("?"));
        changed += RunSql(db, QStringLiteral("UPDATE invoice_db SET ShiftSet = '' WHERE ShiftSet IS NULL AND Nr IN (%1)")
                                  .arg(marks.join(QLatin1Char(','))),
                          chunk)
                       .numRowsAffected();
    }
    return changed;
}

void DeductInvoiceStock(const QSqlDatabase &db, qlonglong documentNr)
{
    NativeStatement &lines = NativeSql::statement(db, QStringLiteral("SELECT StockNo, Qty FROM invoiceitem_db WHERE LinkId = ? ORDER BY Nr"));
    lines.exec({documentNr});
    QList<QPair<QVariant, QVariant>> todo;
    while (lines.next())
        todo.append({lines.value(0), lines.value(1)});
    for (const auto &[stockNo, qty] : todo) {
        if (stockNo.isNull() || qty.isNull())
            continue;
        NativeSql::exec(db, QStringLiteral("UPDATE stock_db SET Qty = Qty - ? WHERE Nr = ? AND NonStockItem = 'False'"),
                        {qty, stockNo});
    }
}

void DeleteDocument(const QSqlDatabase &db, qlonglong documentNr)
{
    std::optional<Transaction> unit;
    if (!Transaction::isOpenOn(db))
        unit.emplace(db);
    QSqlQuery head = RunSql(db, QStringLiteral("SELECT InvNo, BranchNo FROM invoice_db WHERE Nr = ? FOR UPDATE"), {documentNr});
    if (head.next()) {
        const qlonglong invNo = head.value(0).toLongLong();
        // Payments point at the document's number; an unnumbered document has none.
        if (invNo != 0)
            RunSql(db, QStringLiteral("DELETE FROM trans_db WHERE LinkID = ? AND COALESCE(BranchNo, 0) = ?"),
                   {invNo, head.value(1).isNull() ? 0 : head.value(1).toInt()});
        RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db WHERE LinkId = ?"), {documentNr});
        RunSql(db, QStringLiteral("DELETE FROM invoice_db WHERE Nr = ?"), {documentNr});
    }
    if (unit)
        unit->commit();
}

static void ClearAllDocumentsOnce(const QSqlDatabase &db)
{
    Transaction t(db);
    RunSql(db, QStringLiteral("DELETE FROM invoiceitem_db"));
    RunSql(db, QStringLiteral("DELETE FROM invoice_db"));
    t.commit();
}

bool ApplyPickedDate(Dataset &document, const QDate &picked)
{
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
