/*
 * Runs a change to a sale's lines only while the stored sale is open, holding the document's row
 * lock from the state check to the commit.
 */
#include "SaleLines.h"

#include "DocumentCodes.h"

#include "core/Database.h"

Refusable<> ChangeOpenSaleLines(const QSqlDatabase &db, qlonglong documentNr, LineChange change,
                                const std::function<void()> &apply)
{
    Transaction t(db);
    QSqlQuery head = RunSql(db, QStringLiteral("SELECT InvClose FROM invoice_db WHERE Nr = ? FOR UPDATE"), {documentNr});
    // A document that is gone yields an empty state and is refused like a closed one.
    const QString state = head.next() ? head.value(0).toString() : QString();
    if (state != DocState::Open)
        return Refusal{change == LineChange::Add ? QStringLiteral("Create new Invoice First!")
                                                 : QStringLiteral("You can't delete an item on an closed Invoice!")};
    apply();
    t.commit();
    return {};
}
